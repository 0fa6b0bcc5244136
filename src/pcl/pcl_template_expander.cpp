#include "pcl/pcl_template_expander.h"

#include <climits>

#include "pcl/pcl_stream.h"

namespace {

// Longest text one number can produce: a sign, ten digits, a second sign
// for a negative value with integer part 0, a point and four fraction
// digits; the encoded GL/2 number needs at most seven bytes.
constexpr int kScratchSize = 32;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

FLOATOBJ fromLong(LONG v) {
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, v);
    return f;
}

bool isZero(const FLOATOBJ& v) {
    FLOATOBJ zero = fromLong(0);
    return FLOATOBJ_Equal(&v, &zero) != 0;
}

bool isNegative(const FLOATOBJ& v) {
    FLOATOBJ zero = fromLong(0);
    return FLOATOBJ_LessThan(&v, &zero) != 0;
}

// Writes the decimal digits of v (with a minus sign when negative) and
// answers their number.
int decimal(int64_t v, uint8_t* out) {
    uint8_t digits[24];
    int n = 0;
    uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (v < 0) out[length++] = '-';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

// Skips a condition's text. From a false condition (`toElse`) the skip ends
// just after the "%e" of that condition, from an else marker just after the
// "%E"; nested conditions are passed over whole. Answers where expansion
// goes on (the template's end when no marker is found).
const char* skipCondition(const char* p, bool toElse) {
    int level = 0;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        char next = p[1];
        if (next == '%') {
            p += 2;
        } else if (next == 'i') {
            ++level;
            p += 2;
        } else if (next == 'E') {
            p += 2;
            if (level > 0) {
                --level;
            } else if (!toElse) {
                return p;
            }
        } else if (next == 'e') {
            p += 2;
            if (level == 0 && toElse) return p;
        } else {
            ++p;
        }
    }
    return p;
}

}  // namespace

GPclTemplateExpander::GPclTemplateExpander() {
    for (FLOATOBJ& v : stack_) FLOATOBJ_SetLong(&v, 0);
}

void GPclTemplateExpander::setRegister(char letter, int32_t value) {
    int index = letter - 'A';
    if (index >= 0 && index < pcl::kTemplateRegisterCount) registers_[index] = value;
}

int32_t GPclTemplateExpander::registerValue(char letter) const {
    int index = letter - 'A';
    if (index >= 0 && index < pcl::kTemplateRegisterCount) return registers_[index];
    return 0;
}

int32_t GPclTemplateExpander::expand() {
    mode_ = Mode::Stream;
    buffer_ = nullptr;
    capacity_ = 0;
    return run();
}

int32_t GPclTemplateExpander::expand(const char* text) {
    setTemplate(text);
    return expand();
}

int32_t GPclTemplateExpander::expandToBuffer(uint8_t* buffer, int32_t capacity) {
    mode_ = Mode::Buffer;
    buffer_ = buffer;
    capacity_ = buffer != nullptr && capacity > 0 ? capacity : 0;
    return run();
}

int32_t GPclTemplateExpander::outputBound(const char* text) {
    if (text == nullptr) return 0;
    int64_t length = 0;
    while (text[length] != '\0' && length < INT32_MAX) ++length;
    const int64_t bound = length * kScratchSize;
    return bound > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bound);
}

int32_t GPclTemplateExpander::run() {
    count_ = 0;
    depth_ = 0;
    failed_ = false;
    failedAt_ = -1;
    const char* p = template_;
    if (p == nullptr) return 0;
    while (p != nullptr && *p != '\0' && !failed_) {
        const char* start = p;
        p = element(p);
        if (failed_) failedAt_ = static_cast<int32_t>(start - template_);
    }
    return count_;
}

const char* GPclTemplateExpander::fail() {
    failed_ = true;
    return nullptr;
}

void GPclTemplateExpander::emit(const uint8_t* bytes, int length) {
    if (failed_ || length <= 0) return;
    if (mode_ == Mode::Buffer) {
        if (length > capacity_ - count_) {
            fail();
            return;
        }
        for (int i = 0; i < length; ++i) buffer_[count_ + i] = bytes[i];
    } else if (stream_ != nullptr) {
        for (int i = 0; i < length; ++i) pclStreamPutByte(stream_, bytes[i]);
    }
    count_ += length;
}

bool GPclTemplateExpander::push(const FLOATOBJ& value) {
    if (depth_ >= pcl::kTemplateStackSize) return false;
    stack_[depth_++] = value;
    return true;
}

bool GPclTemplateExpander::pop(FLOATOBJ* value) {
    if (depth_ <= 0) return false;
    *value = stack_[--depth_];
    return true;
}

// One element of the template at p; answers the position after it, or null
// when the template is malformed.
const char* GPclTemplateExpander::element(const char* p) {
    if (*p == '#') {
        if (p[1] == '\0' || p[2] == '\0') return fail();
        uint8_t byte = static_cast<uint8_t>(hexDigit(p[1]) * 16 + hexDigit(p[2]));
        emit(&byte, 1);
        return p + 3;
    }
    if (*p != '%') {
        uint8_t byte = static_cast<uint8_t>(*p);
        emit(&byte, 1);
        return p + 1;
    }

    char kind = p[1];
    if (kind == '%') {
        uint8_t byte = '%';
        emit(&byte, 1);
        return p + 2;
    }
    if (kind == '0') {
        uint8_t byte = 0;
        emit(&byte, 1);
        return p + 2;
    }
    if (kind == 'f' || kind == 'i') {
        FLOATOBJ value;
        p = formula(p + 2, &value);
        if (p == nullptr) return nullptr;
        LONG intValue = 0;
        p = format(p, value, true, &intValue);
        if (p == nullptr) return nullptr;
        if (kind == 'i' && intValue == 0) return skipCondition(p, true);
        return p;
    }
    if (kind == 'e') return skipCondition(p + 2, false);
    if (kind == 'E') return p + 2;
    if (isUpper(kind) || (isDigit(kind) && kind != '0')) {
        // The direct form: one register or a decimal integer, then the format.
        FLOATOBJ value;
        p += 1;
        if (isUpper(kind)) {
            int index = kind - 'A';
            if (index >= pcl::kTemplateRegisterCount) return fail();
            FLOATOBJ_SetLong(&value, registers_[index]);
            p += 1;
        } else {
            p = literal(p, false, &value);
        }
        if (*p != '%') return fail();
        LONG intValue = 0;
        return format(p + 1, value, false, &intValue);
    }
    // A "%" that opens no element is an ordinary byte.
    uint8_t byte = '%';
    emit(&byte, 1);
    return p + 1;
}

// Reads a decimal literal of digits (and points, where allowed) at p: the
// digits as one integer, divided by 10 to the power of the number of digits
// after the first point.
const char* GPclTemplateExpander::literal(const char* p, bool allowPoint, FLOATOBJ* value) {
    uint64_t integer = 0;
    int fractionDigits = 0;
    bool point = false;
    bool saturated = false;
    for (; isDigit(*p) || (allowPoint && *p == '.'); ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        if (saturated || integer >= UINT64_MAX / 100) {
            // Digits beyond what the integer can hold only shift the point.
            saturated = true;
            if (!point) --fractionDigits;
            continue;
        }
        integer = integer * 10 + static_cast<uint64_t>(*p - '0');
        if (point) ++fractionDigits;
    }
    FLOATOBJ_SetFloat(value, static_cast<float>(integer));
    FLOATOBJ ten = fromLong(10);
    for (; fractionDigits < 0; ++fractionDigits) FLOATOBJ_Mul(value, &ten);
    if (fractionDigits > 0) {
        FLOATOBJ divisor = fromLong(1);
        for (int i = 0; i < fractionDigits; ++i) FLOATOBJ_Mul(&divisor, &ten);
        FLOATOBJ_Div(value, &divisor);
    }
    return p;
}

// Evaluates the postfix formula at p up to its closing "%" and answers the
// position after that "%" with the popped top value, or null when malformed.
const char* GPclTemplateExpander::formula(const char* p, FLOATOBJ* value) {
    for (;;) {
        char c = *p;
        if (c == '\0') return fail();
        if (c == '%') break;
        if (isUpper(c)) {
            int index = c - 'A';
            if (index >= pcl::kTemplateRegisterCount) return fail();
            if (!push(fromLong(registers_[index]))) return fail();
            ++p;
        } else if (isDigit(c)) {
            FLOATOBJ v;
            p = literal(p, true, &v);
            if (!push(v)) return fail();
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '<' || c == '=' || c == '>') {
            FLOATOBJ t, s;
            if (!pop(&t) || !pop(&s)) return fail();
            switch (c) {
            case '+': FLOATOBJ_Add(&s, &t); break;
            case '-': FLOATOBJ_Sub(&s, &t); break;
            case '*': FLOATOBJ_Mul(&s, &t); break;
            case '/':
                // A division by zero yields 0 rather than an infinity.
                if (isZero(t)) {
                    FLOATOBJ_SetLong(&s, 0);
                } else {
                    FLOATOBJ_Div(&s, &t);
                }
                break;
            case '<': s = fromLong(FLOATOBJ_LessThan(&s, &t) ? 1 : 0); break;
            case '=': s = fromLong(FLOATOBJ_Equal(&s, &t) ? 1 : 0); break;
            default: s = fromLong(FLOATOBJ_GreaterThan(&s, &t) ? 1 : 0); break;
            }
            push(s);
            ++p;
        } else if (c == '!' || c == 'i') {
            if (depth_ <= 0) return fail();
            FLOATOBJ& top = stack_[depth_ - 1];
            if (c == '!') {
                top = fromLong(isZero(top) ? 1 : 0);
            } else {
                // Values beyond the 32-bit range are whole numbers already.
                FLOATOBJ limit;
                FLOATOBJ_SetFloat(&limit, 2147483648.0f);
                FLOATOBJ magnitude = top;
                if (isNegative(magnitude)) FLOATOBJ_Neg(&magnitude);
                if (FLOATOBJ_LessThan(&magnitude, &limit) || FLOATOBJ_GetLong(&top) == 0) {
                    top = fromLong(FLOATOBJ_GetLong(&top));
                }
            }
            ++p;
        } else {
            ++p;  // separator
        }
    }
    if (!pop(value)) return fail();
    return p + 1;
}

// Prints `value` in the format at p (a letter and, except for the silent
// format, one digit); answers the position after it, or null when the
// format is missing or cut short. `intValue` receives the integer part.
const char* GPclTemplateExpander::format(const char* p, const FLOATOBJ& value, bool silentAllowed,
                                         LONG* intValue) {
    const LONG integer = FLOATOBJ_GetLong(&value);
    *intValue = integer;
    const char letter = *p;
    if (!isLetter(letter)) return fail();
    if (letter == 's' && silentAllowed) return p + 1;
    if (!isDigit(p[1])) return fail();
    const int n = p[1] - '0';
    p += 2;

    uint8_t out[kScratchSize];
    int length = 0;
    switch (letter) {
    case 'A': {
        if (n > pcl::kDecimalMaxWidth) break;
        uint8_t text[kScratchSize];
        int textLength = decimal(integer, text);
        for (int pad = textLength; pad < n; ++pad) out[length++] = '0';
        for (int i = 0; i < textLength; ++i) out[length++] = text[i];
        break;
    }
    case 'F': {
        if (integer == 0 && isNegative(value)) out[length++] = '-';
        length += decimal(integer, out + length);
        out[length++] = '.';
        FLOATOBJ fraction = value;
        FLOATOBJ whole = fromLong(integer);
        FLOATOBJ_Sub(&fraction, &whole);
        if (isNegative(fraction)) FLOATOBJ_Neg(&fraction);
        FLOATOBJ one = fromLong(1);
        LONG digits = 0;
        // A value outside the 32-bit range has no fraction to print.
        if (FLOATOBJ_LessThan(&fraction, &one)) {
            FLOATOBJ_MulLong(&fraction, pcl::kFixedPointScale);
            digits = FLOATOBJ_GetLong(&fraction);
            if (digits >= pcl::kFixedPointScale) digits = pcl::kFixedPointScale - 1;
            if (digits < 0) digits = 0;
        }
        uint8_t four[pcl::kFixedPointDigits];
        for (int i = pcl::kFixedPointDigits - 1; i >= 0; --i) {
            four[i] = static_cast<uint8_t>('0' + digits % 10);
            digits /= 10;
        }
        int shown = n < pcl::kFixedPointDigits ? n : pcl::kFixedPointDigits;
        for (int i = 0; i < shown; ++i) out[length++] = four[i];
        break;
    }
    case 'G': {
        FLOATOBJ scaled = value;
        if (n > 0) FLOATOBJ_MulLong(&scaled, static_cast<LONG>(1) << n);
        const int64_t v = FLOATOBJ_GetLong(&scaled);
        uint64_t w = v >= 0 ? static_cast<uint64_t>(v) * 2 : static_cast<uint64_t>(-v) * 2 + 1;
        const uint64_t radix = base32_ ? pcl::kBase32Radix : pcl::kBase64Radix;
        const uint64_t terminal = base32_ ? pcl::kBase32TerminalOffset : pcl::kBase64TerminalOffset;
        while (w >= radix) {
            out[length++] = static_cast<uint8_t>(w % radix + pcl::kEncodedDigitOffset);
            w /= radix;
        }
        out[length++] = static_cast<uint8_t>(w + terminal);
        break;
    }
    default: {
        // "I" big-endian, "H" and every other letter little-endian.
        int bytes = n == 0 ? pcl::kBinaryMaxBytes : n;
        if (bytes > pcl::kBinaryMaxBytes) break;
        const uint32_t bits = static_cast<uint32_t>(integer);
        for (int i = 0; i < bytes; ++i) {
            int shift = letter == 'I' ? (bytes - 1 - i) * 8 : i * 8;
            out[length++] = static_cast<uint8_t>((bits >> (shift & 31)) & 0xFF);
        }
        break;
    }
    }
    emit(out, length);
    if (failed_) return nullptr;
    return p;
}
