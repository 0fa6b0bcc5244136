/*
 * Writes and reads values as printable text over the byte sink and source held by the base
 * streams. Characters and blocks go out as escaped text folded into lines, with a block between
 * quotes, while numbers go out as decimal tokens that each end in a line feed. The reading side
 * mirrors this: characters and blocks drop line breaks and undo the escapes, and numbers are
 * gathered as whitespace-delimited tokens and then checked. Values carry no type mark, so a reader
 * must ask for them in the order and kinds in which they were written.
 */
#include "classlib/pstream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kQuote = '"';
// Space lies just below this range, so it is written as \x20 and not as itself.
constexpr uint8_t kFirstPlain = 0x21;  // '!'
constexpr uint8_t kLastPlain = 0x7E;   // '~'
// Longest number token: a sign and 20 digits, or a float in "%.9g" form.
constexpr std::size_t kMaxToken = 40;

bool isSpace(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The escape for byte c; answers its length (1..4) and fills out.
std::size_t escapeOf(uint8_t c, char out[4]) {
    char letter = 0;
    switch (c) {
    case '\b': letter = 'b'; break;
    case '\t': letter = 't'; break;
    case '\n': letter = 'n'; break;
    case '\f': letter = 'f'; break;
    case '\r': letter = 'r'; break;
    case '"': letter = '"'; break;
    case '\\': letter = '\\'; break;
    case '{': letter = '['; break;
    case '}': letter = ']'; break;
    default: break;
    }
    if (letter) {
        out[0] = '\\';
        out[1] = letter;
        return 2;
    }
    if (c >= kFirstPlain && c <= kLastPlain) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    static const char hex[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    // High digit first: 0xE9 gives 'e' and then '9', so the text is \xe9.
    out[2] = hex[c >> 4];
    out[3] = hex[c & 0xF];
    return 4;
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Output.

RWpostream::RWpostream(void* buffer, std::size_t capacity)
    : RWvostream(std::make_unique<RWMemorySink>(buffer, capacity)) {}

void RWpostream::putEscaped(uint8_t c) {
    char text[4];
    std::size_t len = escapeOf(c, text);
    // The line is broken before an escape, never inside one: decodeEscape reads the bytes after a
    // backslash without skipping line breaks. With two columns left, a four-character \x escape
    // moves whole to the next line.
    if (column_ + len > maxColumns) {
        writeBytes(&kLineFeed, 1);
        column_ = 0;
    }
    writeBytes(text, len);
    column_ += static_cast<unsigned>(len);
}

RWvostream& RWpostream::putChar(uint8_t c) {
    putEscaped(c);
    return *this;
}

RWvostream& RWpostream::putInteger(int64_t v, unsigned) {
    char text[24];
    // The longest value, -9223372036854775808, takes 20 characters, so with the line feed and the
    // zero it fits in 24. The line feed is what ends the token for getToken.
    int len = std::snprintf(text, sizeof text, "%lld\n", static_cast<long long>(v));
    writeBytes(text, static_cast<std::size_t>(len));
    return *this;
}

RWvostream& RWpostream::putFloat(float v) {
    // Nine significant digits give back the same single on reading.
    char text[kMaxToken];
    int len = std::snprintf(text, sizeof text, "%.9g\n", static_cast<double>(v));
    writeBytes(text, static_cast<std::size_t>(len));
    return *this;
}

void RWpostream::putQuote() {
    if (column_ + 1 > maxColumns) {
        writeBytes(&kLineFeed, 1);
        column_ = 0;
    }
    writeBytes(&kQuote, 1);
    ++column_;
}

RWvostream& RWpostream::putBlock(const char* p, std::size_t n) {
    putQuote();
    // A quote inside the data leaves as \" and so cannot be taken for the closing one. The loop
    // stops early once the stream has failed.
    for (std::size_t i = 0; i < n && good(); ++i) putEscaped(static_cast<uint8_t>(p[i]));
    putQuote();
    return *this;
}

RWvostream& RWpostream::putArray(const void* p, std::size_t n, unsigned bytes, bool isSigned) {
    return RWvostream::putArray(p, n, bytes, isSigned);
}

// ---------------------------------------------------------------------------
// Input.

RWpistream::RWpistream(const void* bytes, std::size_t size)
    : RWvistream(std::make_unique<RWMemorySource>(bytes, size)) {}

// Drops the line breaks that folding put in. No data is lost by this, since a real line feed or
// carriage return in the data travels as \n or \r; spaces and tabs are not skipped.
bool RWpistream::nextSignificant(uint8_t& c) {
    for (;;) {
        if (!readBytes(&c, 1)) return false;
        if (c != kLineFeed && c != kCarriageReturn) return true;
    }
}

bool RWpistream::getEscaped(uint8_t& c) {
    if (!nextSignificant(c)) return false;
    return c != kBackslash || decodeEscape(c);
}

// Expects the backslash to be consumed already. An unknown letter or a bad hex digit fails the
// stream and leaves c as it was; hex digits are accepted in either case.
bool RWpistream::decodeEscape(uint8_t& c) {
    uint8_t e;
    if (!readBytes(&e, 1)) return false;
    switch (e) {
    case 'b': c = '\b'; return true;
    case 't': c = '\t'; return true;
    case 'n': c = '\n'; return true;
    case 'f': c = '\f'; return true;
    case 'r': c = '\r'; return true;
    case '"': c = '"'; return true;
    case '\\': c = '\\'; return true;
    case '[': c = '{'; return true;
    case ']': c = '}'; return true;
    case 'x': {
        uint8_t h[2];
        if (!readBytes(h, 2)) return false;
        int hi = hexValue(h[0]), lo = hexValue(h[1]);
        if (hi < 0 || lo < 0) break;
        c = static_cast<uint8_t>(hi << 4 | lo);
        return true;
    }
    default: break;
    }
    setFail();
    return false;
}

bool RWpistream::getChar(uint8_t& c) { return getEscaped(c); }

// Skips leading whitespace, then consumes the token and the single whitespace byte after it, so
// the next read starts right behind the number. The buffer needs max + 1 bytes, for the closing
// zero.
bool RWpistream::getToken(char* buf, std::size_t max, std::size_t& len) {
    uint8_t c;
    do {
        if (!readBytes(&c, 1)) return false;
    } while (isSpace(c));
    len = 0;
    for (;;) {
        if (len == max) {
            setFail();  // no number is this long
            return false;
        }
        buf[len++] = static_cast<char>(c);
        // The terminator of a number is the line feed after it; the source
        // may also simply end there.
        if (source()->read(&c, 1) != 1 || isSpace(c)) break;
    }
    buf[len] = '\0';
    return true;
}

bool RWpistream::getInteger(int64_t& v, unsigned bytes, bool isSigned) {
    char token[kMaxToken + 1];
    std::size_t len = 0;
    if (!getToken(token, kMaxToken, len)) return false;
    std::size_t i = 0;
    bool negative = false;
    if (token[0] == '-' || token[0] == '+') {
        negative = token[0] == '-';
        i = 1;
    }
    // A sign with no digits after it is not a number.
    if (i == len) {
        setFail();
        return false;
    }
    uint64_t magnitude = 0;
    for (; i < len; ++i) {
        // The bound is tested before multiplying, so magnitude * 10 + 9 cannot wrap around.
        if (token[i] < '0' || token[i] > '9' || magnitude > (UINT64_MAX - 9) / 10) {
            setFail();
            return false;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(token[i] - '0');
    }
    const unsigned bits = 8 * bytes;
    int64_t result;
    if (isSigned) {
        // The negative side reaches one further than the positive: for one byte maxPositive is
        // 127, so -128 is accepted while 128 and -129 fail.
        const uint64_t maxPositive = (uint64_t(1) << (bits - 1)) - 1;
        if (negative ? magnitude > maxPositive + 1 : magnitude > maxPositive) {
            setFail();
            return false;
        }
        result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    } else {
        const uint64_t maxValue = (uint64_t(1) << bits) - 1;
        // A negative number for an unsigned value is taken modulo its width
        // only for -0; anything else is corrupt.
        if (magnitude > maxValue || (negative && magnitude != 0)) {
            setFail();
            return false;
        }
        result = static_cast<int64_t>(magnitude);
    }
    v = result;
    return true;
}

bool RWpistream::getFloat(float& v) {
    char token[kMaxToken + 1];
    std::size_t len = 0;
    if (!getToken(token, kMaxToken, len)) return false;
    char* end = nullptr;
    errno = 0;
    float f = std::strtof(token, &end);
    // The whole token must be used up: for "1.5x" the conversion stops at the x and the read
    // fails, leaving v untouched.
    if (end != token + len) {
        setFail();
        return false;
    }
    v = f;
    return true;
}

// Succeeds only when exactly n bytes stand between the quotes; on failure p may already be partly
// filled.
bool RWpistream::getBlock(char* p, std::size_t n) {
    uint8_t c;
    if (!nextSignificant(c)) return false;
    if (c != kQuote) {
        setFail();
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!nextSignificant(c)) return false;
        // Tested before decoding, so only a raw quote counts as the end; an escaped one begins
        // with a backslash and is stored as data.
        if (c == kQuote) {  // ended early: not the block the caller expects
            setFail();
            return false;
        }
        if (c == kBackslash && !decodeEscape(c)) return false;
        p[i] = static_cast<char>(c);
    }
    if (!nextSignificant(c)) return false;
    if (c != kQuote) {
        setFail();
        return false;
    }
    return true;
}

bool RWpistream::getArray(void* p, std::size_t n, unsigned bytes, bool isSigned) {
    return RWvistream::getArray(p, n, bytes, isSigned);
}
