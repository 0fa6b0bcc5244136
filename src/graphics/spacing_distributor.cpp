/*
 * Hands out extra spacing one character or break at a time, carrying the rounding remainder in
 * each counter's accumulator from call to call. Both public operations go through step, and a
 * break may also consume a character step, so the calls must follow the order of the text.
 */
#include "graphics/spacing_distributor.h"

GSpacingDistributor::GSpacingDistributor(const Counter& character, const Counter& breaks, int32_t uniform,
                                         int32_t breakIncludesCharacterExtra)
    : break_(breaks), character_(character), uniform_(uniform),
      breakIncludesCharacterExtra_(breakIncludesCharacterExtra) {
    if (uniform_) {
        character_.accumulator = 1;
        character_.steps = 1;
        // With accumulator 1 and increment 0 the accumulator stays above 0, so no extra unit is
        // ever added.
        character_.modulus = 1;
        character_.increment = 0;
    }
}

GSpacingDistributor::~GSpacingDistributor() = default;

int16_t GSpacingDistributor::step(Counter& counter) {
    if (counter.steps <= 0) return 0;
    int32_t answer = counter.base;
    int32_t accumulator = static_cast<int32_t>(counter.accumulator) - counter.increment;
    // With base 2, accumulator 1, increment 2, modulus 4 and 4 steps, the answers are 3, 2, 3, 2:
    // 10 units in all.
    if (accumulator <= 0) {
        accumulator += counter.modulus;
        ++answer;
    }
    counter.accumulator = static_cast<int16_t>(accumulator);
    --counter.steps;
    return static_cast<int16_t>(answer);
}

int16_t GSpacingDistributor::characterExtra() {
    const int16_t extra = step(character_);
    // Gives back the step just taken, so the count never runs down.
    if (uniform_) ++character_.steps;
    return extra;
}

int16_t GSpacingDistributor::breakExtra() {
    int32_t extra = step(break_);
    if (breakIncludesCharacterExtra_ == 1) extra += characterExtra();
    return static_cast<int16_t>(extra);
}

bool GSpacingDistributor::isActive() const {
    auto active = [](const Counter& c) { return c.steps > 0 && (c.base != 0 || c.increment != 0); };
    return active(character_) || active(break_);
}
