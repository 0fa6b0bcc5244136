#include "winnt/text_font_record.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

// The NT font file takes the font object's pvConsumer for its own record.
static_assert(std::is_standard_layout_v<GTextFontRecord> && offsetof(GTextFontRecord, file) == 0);

namespace {

// Word positions in a coverage table.
constexpr uint32_t kLengthWord = 0;
constexpr uint32_t kSegCountX2Word = 2;
constexpr uint32_t kEndCodesWord = 6;
// A binary search pays beyond this many segments.
constexpr uint32_t kLinearSegments = 7;

// The segment count of a table whose words all lie within its stated
// length; 0 for a table that cannot be read.
uint32_t segmentsOf(const uint16_t* table) {
    if (!table) return 0;
    const uint32_t length = table[kLengthWord];
    if (length <= kSegCountX2Word) return 0;
    const uint32_t n = table[kSegCountX2Word] / 2u;
    if (n == 0 || kEndCodesWord + 2 * n + 1 > length) return 0;
    return n;
}

}  // namespace

GTextFontRecord::~GTextFontRecord() { delete[] coverage; }

GTextFontRecord* GTextFontRecord::make() { return new (std::nothrow) GTextFontRecord; }

GTextFontRecord* GTextFontRecord::of(FONTOBJ* font) {
    return font ? static_cast<GTextFontRecord*>(font->pvConsumer) : nullptr;
}

GTextFontRecord* GTextFontRecord::attach(FONTOBJ* font, bool trueType) {
    if (!font) return nullptr;
    GTextFontRecord* record = of(font);
    const bool fresh = record == nullptr;
    if (fresh) {
        record = make();
        if (!record) return nullptr;
        font->pvConsumer = record;
    }
    if (trueType) fonts::renewFontFileView(font, record->file, fresh);
    return record;
}

void GTextFontRecord::release(FONTOBJ* font) {
    if (!font) return;
    delete of(font);
    font->pvConsumer = nullptr;
}

int GTextFontRecord::keepCoverage(const uint16_t* table) {
    if (coverage) return 1;
    if (!segmentsOf(table)) return 0;
    const uint32_t length = table[kLengthWord];
    auto* copy = new (std::nothrow) uint16_t[length];
    if (!copy) return 0;
    std::memcpy(copy, table, length * sizeof(uint16_t));
    coverage = copy;
    return 1;
}

int GTextFontRecord::covers(uint16_t code) const {
    if (!coverage) return 1;
    const uint32_t n = segmentsOf(coverage);
    if (!n) return 0;
    const uint16_t* ends = coverage + kEndCodesWord;
    const uint16_t* starts = ends + n + 1;
    // The first segment whose end code is at least the code.
    uint32_t lo = 0;
    if (n > kLinearSegments) {
        uint32_t hi = n;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (ends[mid] < code)
                lo = mid + 1;
            else
                hi = mid;
        }
    } else {
        while (lo < n && ends[lo] < code) ++lo;
    }
    return lo < n && starts[lo] <= code ? 1 : 0;
}
