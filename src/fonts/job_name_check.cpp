/*
 * Checks and converts job names held as UTF-16. One part asks whether a font's character table
 * covers a name, another upper-cases a name and reports characters outside the accepted set, and
 * the last turns UTF-16 into UTF-8 and gives a size for the target. The functions share no state
 * and can be called in any order.
 */
#include "fonts/job_name_check.h"

#include "runtime/byte_order.h"

namespace fonts {

namespace {

// Words of the table before the end codes, and the pad between the end and
// the start codes.
constexpr std::size_t kCmapHeaderWords = 5;
constexpr std::size_t kCmapPadWords = 1;
constexpr std::size_t kSegmentCountWord = 1;

constexpr char16_t kFirstPrintable = 32;
constexpr char16_t kLastPrintable = 126;
constexpr char16_t kDoubleQuote = 34;
constexpr char16_t kCaseDistance = 32;

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kSurrogateBase = 0x10000;
constexpr uint32_t kSurrogateBits = 10;
// The limits of the 1-, 2- and 3-byte forms, and the first-byte marks of the
// 1- to 4-byte forms.
constexpr uint32_t kOneByteLimit = 0x80;
constexpr uint32_t kTwoByteLimit = 0x800;
constexpr uint32_t kThreeByteLimit = 0x10000;
// Indexed by the byte count of the form, so entry 0 is only filler.
constexpr uint8_t kFirstByteMark[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
constexpr uint8_t kContinuationMark = 0x80;
constexpr uint8_t kContinuationBits = 0x3F;

uint16_t word(const uint8_t* table, std::size_t index) { return runtime::getLittleEndian16(table + index * 2); }

}  // namespace

// Answers from the segment ranges alone; glyph ids are not looked at.
int isCodeInCmap(uint16_t code, const uint8_t* table, std::size_t tableLength) {
    if (!table || tableLength < (kSegmentCountWord + 1) * 2) return 0;
    // The table stores twice the segment count, hence the halving.
    const std::size_t segments = word(table, kSegmentCountWord) / 2;
    const std::size_t endsAt = kCmapHeaderWords;
    const std::size_t startsAt = endsAt + segments + kCmapPadWords;
    // With 3 segments the end codes are words 5 to 7, the pad is word 8 and the start codes are
    // words 9 to 11, so at least 12 words are needed. This check keeps the reads below inside the
    // table.
    if (tableLength / 2 < startsAt + segments) return 0;
    // The first segment whose end is at or above the code; a search that
    // narrows the start with the header's search parameters finds the same
    // segment, so the plain walk is used (and never trusts those parameters).
    for (std::size_t s = 0; s < segments; ++s) {
        if (word(table, endsAt + s) < code) continue;
        // With ends 0x7E, 0xFFFF and starts 0x20, 0xFFFF, code 0x41 stops at the first segment and
        // is covered; 0x1F stops there too but lies below its start. Later segments need no look
        // because end codes ascend.
        return word(table, startsAt + s) <= code ? 1 : 0;
    }
    return 0;
}

int isNameCoveredByCmap(std::u16string_view name, const uint8_t* table, std::size_t tableLength) {
    // An empty name is covered by any table, even a null one. Surrogate halves are looked up as
    // separate codes.
    for (std::size_t i = 0; i < name.size() && i < kJobNameUnits && name[i] != 0; ++i)
        if (!isCodeInCmap(static_cast<uint16_t>(name[i]), table, tableLength)) return 0;
    return 1;
}

int normalizeJobName(std::u16string& name) {
    int ok = 1;
    for (std::size_t i = 0; i < name.size() && i < kJobNameUnits; ++i) {
        char16_t& c = name[i];
        // A zero unit is skipped and does not end the walk, so units after it are still changed
        // and checked.
        if (c == 0) continue;
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - kCaseDistance);
        } else if (c < kFirstPrintable || c > kLastPrintable || c == kDoubleQuote) {
            // The character stays in place and the walk goes on, so the rest of the name is
            // upper-cased even when the answer is 0.
            ok = 0;
        }
    }
    return ok;
}

int utf16ToUtf8(const char16_t* sourceStart, const char16_t* sourceEnd, uint8_t* targetStart, uint8_t* targetEnd,
                int flags) {
    const char16_t* source = sourceStart;
    uint8_t* target = targetStart;
    const bool strict = flags == kConvertStrict;
    while (source && source < sourceEnd) {
        uint32_t c = *source++;
        if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast) {
            if (source < sourceEnd) {
                const uint32_t low = *source;
                if (low >= kLowSurrogateFirst && low <= kLowSurrogateLast) {
                    // The pair D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
                    c = ((c - kHighSurrogateFirst) << kSurrogateBits) + (low - kLowSurrogateFirst) + kSurrogateBase;
                    ++source;
                } else if (strict) {
                    return kSourceInvalid;
                }
            }
        } else if (strict && c >= kLowSurrogateFirst && c <= kLowSurrogateLast) {
            return kSourceInvalid;
        }
        const std::size_t bytes = c < kOneByteLimit ? 1 : c < kTwoByteLimit ? 2 : c < kThreeByteLimit ? 3 : 4;
        // The room is checked for the whole character before its first byte is written, so the
        // target never ends in a partial one.
        if (!target || targetEnd < target || static_cast<std::size_t>(targetEnd - target) < bytes) return kTargetTooSmall;
        // Filled from the last byte back, six bits at a time; what is left of c fits beside the
        // first-byte mark. 0x1F600 becomes F0 9F 98 80.
        for (std::size_t k = bytes - 1; k > 0; --k) {
            target[k] = static_cast<uint8_t>(kContinuationMark | (c & kContinuationBits));
            c >>= 6;
        }
        target[0] = static_cast<uint8_t>(kFirstByteMark[bytes] | c);
        target += bytes;
        // A zero unit is written and then ends the conversion. Without one in the source, no
        // terminator is added.
        if (bytes == 1 && target[-1] == 0) break;
    }
    return kConversionDone;
}

std::size_t utf8Length(const char16_t* sourceStart, const char16_t* sourceEnd) {
    std::size_t length = 0;
    // Each unit is counted by itself, so a surrogate pair counts 6 where utf16ToUtf8 writes 4: the
    // result is an upper bound. A zero unit counts 1 and does not stop the count.
    for (const char16_t* p = sourceStart; p && p < sourceEnd; ++p)
        length += *p < kOneByteLimit ? 1 : *p < kTwoByteLimit ? 2 : 3;
    return length;
}

}  // namespace fonts
