#include "fonts/symbol_set_coverage.h"

#include <cstring>

#include "fonts/device_font_list.h"
#include "fonts/fonts_ids.h"
#include "platform/code_page_converter.h"
#include "runtime/heap.h"

namespace fonts {

namespace {

// The character set of Unicode text: the font takes the text's own codes.
constexpr uint32_t kUnicodeSet = 16;
// Bytes below the space are control codes in every code page.
constexpr uint32_t kFirstPrintable = 0x20;
constexpr uint32_t kByteValues = 256;
constexpr uint32_t kCodes = 0x10000;
constexpr uint32_t kBitsPerWord = 64;
// Table words: length, language, twice the segment count, the three
// binary-search fields, then the end codes.
constexpr uint32_t kHeaderWords = 6;
constexpr uint32_t kLargestTable = 0xFFFF;

using CodeBits = uint64_t[kCodes / kBitsPerWord];

void mark(CodeBits& bits, uint32_t code) { bits[code / kBitsPerWord] |= uint64_t{1} << (code % kBitsPerWord); }
bool marked(const CodeBits& bits, uint32_t code) { return (bits[code / kBitsPerWord] >> (code % kBitsPerWord)) & 1; }

// Marks the characters of one single-byte character set; false when the
// set has no code page (no byte converts).
bool markSet(GCodePageConverter& converter, uint32_t set, CodeBits& bits) {
    bool any = false;
    for (uint32_t byte = kFirstPrintable; byte < kByteValues; ++byte) {
        const char source = static_cast<char>(byte);
        char16_t wide[2] = {};
        // Two bytes written: one UTF-16 unit.
        if (converter.toUnicode(wide, &source, static_cast<uint16_t>(set), 1) != sizeof(char16_t)) continue;
        mark(bits, wide[0]);
        any = true;
    }
    return any;
}

}  // namespace

SymbolSetCoverage::~SymbolSetCoverage() { clear(); }

void SymbolSetCoverage::clear() {
    runtime::free(table_);
    table_ = nullptr;
}

const uint16_t* SymbolSetCoverage::tableFor(const GDeviceFontDescription& d, uint32_t charSet) {
    clear();
    GCodePageConverter* converter = GCodePageConverter::instance();
    const bool wide = charSet >= uint32_t(kFirstWideCharSet) && charSet <= uint32_t(kLastWideCharSet);
    if (!converter || wide || charSet == kUnicodeSet || !d.hasSymbolSet(charSet)) return nullptr;
    auto* bits = static_cast<CodeBits*>(runtime::malloc(sizeof(CodeBits)));
    if (!bits) return nullptr;
    std::memset(bits, 0, sizeof(CodeBits));
    const bool told = markSet(*converter, charSet, *bits);
    uint32_t segments = 0;
    for (uint32_t code = 0; told && code < kCodes; ++code)
        if (marked(*bits, code) && (code == 0 || !marked(*bits, code - 1))) ++segments;
    const uint32_t words = kHeaderWords + 2 * segments + 1;
    if (!told || segments == 0 || words > kLargestTable) {
        runtime::free(bits);
        return nullptr;
    }
    table_ = static_cast<uint16_t*>(runtime::malloc(words * sizeof(uint16_t)));
    if (!table_) {
        runtime::free(bits);
        return nullptr;
    }
    std::memset(table_, 0, words * sizeof(uint16_t));
    uint32_t power = 1, log = 0;
    while (power * 2 <= segments) power *= 2, ++log;
    table_[0] = static_cast<uint16_t>(words);
    table_[2] = static_cast<uint16_t>(2 * segments);
    table_[3] = static_cast<uint16_t>(2 * power);
    table_[4] = static_cast<uint16_t>(log);
    table_[5] = static_cast<uint16_t>(2 * segments - 2 * power);
    uint16_t* ends = table_ + kHeaderWords;
    uint16_t* starts = ends + segments + 1;
    uint32_t n = 0;
    for (uint32_t code = 0; code < kCodes; ++code) {
        if (!marked(*bits, code)) continue;
        if (code == 0 || !marked(*bits, code - 1)) starts[n] = static_cast<uint16_t>(code);
        if (code + 1 == kCodes || !marked(*bits, code + 1)) ends[n++] = static_cast<uint16_t>(code);
    }
    runtime::free(bits);
    return table_;
}

}  // namespace fonts
