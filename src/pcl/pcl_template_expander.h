// The command-template expander: turns a PCL 5e or GL/2 command template
// (escape bytes in hexadecimal, literal text, postfix formulas over the
// registers A to H with their output formats, conditions) into bytes, either
// into a byte stream or into a caller's buffer.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_stream.h"

class GPclTemplateExpander {
public:
    GPclTemplateExpander();

    void setStream(GPclStream* stream) { stream_ = stream; }
    GPclStream* stream() const { return stream_; }

    // The NUL-terminated template of the next expansions (null: nothing).
    void setTemplate(const char* text) { template_ = text; }
    const char* templateText() const { return template_; }

    // Registers by letter, 'A' to 'H'; other letters are ignored (set) or
    // read as 0.
    void setRegister(char letter, int32_t value);
    int32_t registerValue(char letter) const;

    // Nonzero selects the base-32 form of format "G", 0 the base-64 form.
    void setBase32(int32_t flag) { base32_ = flag != 0 ? 1 : 0; }
    int32_t base32() const { return base32_; }

    // Expands the template into the stream and answers the number of bytes
    // produced. The template stays set, so the call can be repeated with
    // other register values.
    int32_t expand();
    // Sets the template, then expands it into the stream.
    int32_t expand(const char* text);

    // Expands the template into `buffer`, writing at most `capacity` bytes,
    // and answers the number of bytes written. A number that would not fit
    // whole is not written and ends the expansion as a failure.
    int32_t expandToBuffer(uint8_t* buffer, int32_t capacity);

    // Bytes produced by the current or last expansion.
    int32_t count() const { return count_; }

    // The most bytes an expansion of `text` can produce (no element yields
    // more than one number's text); 0 for no template, INT32_MAX at most.
    static int32_t outputBound(const char* text);

    // True when the last expansion stopped early: a malformed template (a
    // pop from the empty stack, more values than the stack holds, a
    // register after H, a formula or format cut short) or a full buffer.
    // The bytes produced before that point stay produced.
    bool failed() const { return failed_; }
    // Where in the template the element that failed begins (an offset from
    // its start); -1 after an expansion that did not fail.
    int32_t failedAt() const { return failedAt_; }

private:
    enum class Mode { Buffer = 0, Stream = 1 };

    int32_t run();
    const char* element(const char* p);
    const char* formula(const char* p, FLOATOBJ* value);
    const char* format(const char* p, const FLOATOBJ& value, bool silentAllowed, LONG* intValue);
    const char* literal(const char* p, bool allowPoint, FLOATOBJ* value);
    bool push(const FLOATOBJ& value);
    bool pop(FLOATOBJ* value);
    void emit(const uint8_t* bytes, int length);
    const char* fail();

    const char* template_ = nullptr;
    GPclStream* stream_ = nullptr;
    uint8_t* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    Mode mode_ = Mode::Stream;
    int32_t registers_[pcl::kTemplateRegisterCount] = {};
    FLOATOBJ stack_[pcl::kTemplateStackSize] = {};
    int32_t depth_ = 0;
    int32_t base32_ = 0;
    bool failed_ = false;
    int32_t failedAt_ = -1;
};
