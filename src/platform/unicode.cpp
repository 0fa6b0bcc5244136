/*
 * Converts text between UTF-8 and UTF-16 and copies wide strings. The two codecs in the unnamed
 * namespace are strict: they stop at the first malformed unit and answer false, leaving in the
 * output whatever was converted so far. The public functions therefore convert into a local
 * string, empty it on failure and only then assign the result. No state is kept between calls.
 */
#include "platform/unicode.h"

#include <cstdint>
#include <string>

namespace {

constexpr uint32_t kLastAscii = 0x7F;
constexpr uint32_t kLastTwoByte = 0x7FF;
constexpr uint32_t kLastBmp = 0xFFFF;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kSupplementaryBase = 0x10000;
constexpr uint32_t kSurrogateBits = 10;
constexpr uint32_t kSurrogatePayload = 0x3FF;
constexpr uint32_t kContinuationBits = 6;
constexpr uint32_t kContinuationPayload = 0x3F;
constexpr uint32_t kContinuationTag = 0x80;
constexpr uint32_t kContinuationMask = 0xC0;
constexpr uint32_t kTwoByteLead = 0xC0;
constexpr uint32_t kThreeByteLead = 0xE0;
constexpr uint32_t kFourByteLead = 0xF0;

struct LeadByte {
    uint32_t mask;     // bits that identify the lead byte
    uint32_t tag;      // their value
    unsigned length;   // bytes of the sequence
    // The tag alone would accept C0 80, which decodes to 0; the two-byte minimum of 0x80 rejects
    // it.
    uint32_t minimum;  // smallest code point the length may carry (no overlong forms)
};

// The tags exclude one another, so a byte matches at most one row. Continuation bytes (80 to BF)
// and bytes from F8 up match none and cannot start a sequence.
constexpr LeadByte kLeadBytes[] = {
    {0xE0, kTwoByteLead, 2, kLastAscii + 1},
    {0xF0, kThreeByteLead, 3, kLastTwoByte + 1},
    {0xF8, kFourByteLead, 4, kSupplementaryBase},
};

bool isSurrogate(uint32_t c) { return c >= kHighSurrogateFirst && c <= kLowSurrogateLast; }

// Strict UTF-8 to UTF-16: overlong forms, encoded surrogates, code points
// past U+10FFFF and cut sequences fail.
bool decodeUtf8(const std::string& in, std::u16string& out) {
    out.clear();
    // Enough for the whole result: a sequence never yields more UTF-16 units than it has bytes
    // (four bytes give two units).
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const uint32_t b = static_cast<unsigned char>(in[i]);
        if (b <= kLastAscii) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        const LeadByte* lead = nullptr;
        for (const LeadByte& l : kLeadBytes)
            if ((b & l.mask) == l.tag) lead = &l;
        // The length test must come before the loop below, which reads in[i + k] unchecked. The
        // subtraction cannot wrap because i < in.size() here.
        if (!lead || in.size() - i < lead->length) return false;
        // Keeps the payload bits of the lead byte. E2 82 AC starts with 2, then becomes 0x82 and
        // finally 0x20AC.
        uint32_t c = b & ~lead->mask & 0xFFu;
        for (unsigned k = 1; k < lead->length; ++k) {
            const uint32_t next = static_cast<unsigned char>(in[i + k]);
            if ((next & kContinuationMask) != kContinuationTag) return false;
            c = (c << kContinuationBits) | (next & kContinuationPayload);
        }
        if (c < lead->minimum || c > kLastCodePoint || isSurrogate(c)) return false;
        if (c <= kLastBmp) {
            out += static_cast<char16_t>(c);
        } else {
            // The remaining 20 bits split into two halves of 10: U+1F600 leaves 0xF600, giving
            // D83D and DE00.
            c -= kSupplementaryBase;
            out += static_cast<char16_t>(kHighSurrogateFirst + (c >> kSurrogateBits));
            out += static_cast<char16_t>(kLowSurrogateFirst + (c & kSurrogatePayload));
        }
        i += lead->length;
    }
    return true;
}

// Expects a code point up to U+10FFFF that is no surrogate and checks neither; encodeUtf8
// guarantees both.
void appendUtf8(uint32_t c, std::string& out) {
    if (c <= kLastAscii) {
        out += static_cast<char>(c);
    } else if (c <= kLastTwoByte) {
        out += static_cast<char>(kTwoByteLead | (c >> kContinuationBits));
        out += static_cast<char>(kContinuationTag | (c & kContinuationPayload));
    } else if (c <= kLastBmp) {
        out += static_cast<char>(kThreeByteLead | (c >> (2 * kContinuationBits)));
        out += static_cast<char>(kContinuationTag | ((c >> kContinuationBits) & kContinuationPayload));
        out += static_cast<char>(kContinuationTag | (c & kContinuationPayload));
    } else {
        out += static_cast<char>(kFourByteLead | (c >> (3 * kContinuationBits)));
        out += static_cast<char>(kContinuationTag | ((c >> (2 * kContinuationBits)) & kContinuationPayload));
        out += static_cast<char>(kContinuationTag | ((c >> kContinuationBits) & kContinuationPayload));
        out += static_cast<char>(kContinuationTag | (c & kContinuationPayload));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate fails.
bool encodeUtf8(const std::u16string& in, std::string& out) {
    out.clear();
    // Only a starting size, since one unit can need up to three bytes.
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast) {
            if (i + 1 >= in.size()) return false;
            const uint32_t low = in[i + 1];
            if (low < kLowSurrogateFirst || low > kLowSurrogateLast) return false;
            // D83D DE00 gives 0xF400 | 0x200 = 0xF600, plus 0x10000 = U+1F600. The largest pair
            // gives exactly U+10FFFF, so no range check is needed.
            c = kSupplementaryBase + (((c - kHighSurrogateFirst) << kSurrogateBits) | (low - kLowSurrogateFirst));
            // Steps over the low half, which the next round would otherwise reject as unpaired.
            ++i;
        } else if (c >= kLowSurrogateFirst && c <= kLowSurrogateLast) {
            return false;
        }
        appendUtf8(c, out);
    }
    return true;
}

}  // namespace

int narrowToWide(const RWCString& narrow, RWWString& wide) {
    std::u16string text;
    // Drops the characters decoded before the error, so the caller never gets a truncated name.
    if (!decodeUtf8(narrow.str(), text)) text.clear();
    wide = RWWString(std::move(text));
    return 1;
}

int wideToNarrow(const RWWString& wide, RWCString& narrow) {
    const std::u16string& text = wide.str();
    bool ascii = true;
    for (char16_t c : text)
        if (c > kLastAscii) {
            ascii = false;
            break;
        }
    std::string out;
    if (ascii) {
        out.reserve(text.size());
        // The scan above proved every unit to be at most 0x7F, so the cast loses nothing.
        for (char16_t c : text) out += static_cast<char>(c);
    } else if (!encodeUtf8(text, out)) {
        out.clear();
    }
    narrow = RWCString(std::move(out));
    return 1;
}

int copyWideString(const RWWString& from, RWWString& to) {
    to = from;
    return 1;
}
