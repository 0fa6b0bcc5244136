// GSpacingDistributor: spreads extra character spacing and extra break
// spacing over the characters of a text run, as evenly as whole device
// units allow.
//
// Each of its two counters (one for break characters, one for every
// character) holds a base amount, an accumulator, a remainder increment,
// the steps left and a modulus. A step answers the base amount and takes
// the increment off the accumulator; when the accumulator reaches 0 or
// below, the modulus is added back and the step answers one unit more. Over
// n steps a counter thus hands out base x n plus the remainder, the extra
// units falling where the accumulator wraps.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GSpacingDistributor : public GHeapObject {
public:
    struct Counter {
        int16_t base = 0;
        int16_t accumulator = 1;
        int16_t increment = 0;
        int16_t steps = 0;
        int16_t modulus = 0;
    };

    // Both counters idle (base 0, accumulator 1, increment 0, no steps,
    // modulus 0), uniform mode, and break spacing that includes the
    // character spacing.
    GSpacingDistributor() = default;
    // Copies both counters. In uniform mode every character gets the
    // character counter's base amount: its accumulator, steps and modulus
    // become 1 and its increment 0.
    GSpacingDistributor(const Counter& character, const Counter& breaks, int32_t uniform,
                        int32_t breakIncludesCharacterExtra);
    virtual ~GSpacingDistributor();

    // --- Operations, in slot order.
    // A step of the character counter; in uniform mode the counter never
    // runs out of steps.
    virtual int16_t characterExtra();
    // A step of the break counter, plus a character step when break spacing
    // includes the character spacing.
    virtual int16_t breakExtra();
    // One step of the counter (0 once no steps are left).
    virtual int16_t step(Counter& counter);

    // Whether a counter has steps left and a base or an increment.
    bool isActive() const;
    const Counter& characterCounter() const { return character_; }
    const Counter& breakCounter() const { return break_; }

private:
    Counter break_;
    Counter character_;
    int32_t uniform_ = 1;
    int32_t breakIncludesCharacterExtra_ = 1;
};
