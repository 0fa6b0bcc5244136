/*
 * Answers a wrapped font's metrics and glyphs multiplied by two factors, and hands its other
 * values through unscaled. The constructor replaces a zero factor with 1, and when both factors
 * are exactly 1 the font's own answers go out untouched. Otherwise glyph() fetches the source
 * bitmap, scales the metrics, and paints each set source pixel as a block into a new bitmap whose
 * rows are whole 32-bit words. Without a font, queries fall back to zero, null or a default value.
 */
#include "fonts/scaled_font.h"

#include <cstring>

#include "fonts/bitmap_font.h"
#include "fonts/bitmap_font_manager.h"
#include "framework/byte_buffer.h"
#include "runtime/heap.h"

namespace {

const GReal kOne(int32_t{1});

bool isExactly(const GReal& value, float f) { return value.toFloat() == f; }

// The truncated product, kept inside the 16-bit range.
int16_t scaled16(int32_t value, const GReal& factor) {
    // The clamp works on the 32-bit product before the cast: 20000 at factor 2 gives 40000, which
    // becomes 32767 instead of wrapping to a negative number.
    const int32_t v = (GReal(value) * factor).toLong();
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// The truncated product j × factor, as a pixel edge inside [0, limit].
uint32_t edge(uint32_t j, const GReal& factor, uint32_t limit) {
    // Neighbouring blocks share an edge, so they meet exactly: at factor 1.5 the edges of three
    // columns are 0, 1, 3 and 4, giving blocks 1, 2 and 1 pixels wide.
    const int32_t v = (GReal(static_cast<int32_t>(j)) * factor).toLong();
    if (v < 0) return 0;
    // The limit is the scaled bitmap's width or height, which keeps the painting loops in glyph()
    // inside the allocated block.
    return static_cast<uint32_t>(v) > limit ? limit : static_cast<uint32_t>(v);
}

// Rows are padded to 32-bit words: 33 pixels take 8 bytes. The sum is made in 64 bits so that a
// huge width cannot wrap.
uint32_t rowBytesFor(uint32_t w) { return static_cast<uint32_t>((uint64_t{w} + 31) / 32 * 4); }

}  // namespace

GScaledFont::GScaledFont(GBitmapFont* font, const GReal& scaleX, const GReal& scaleY)
    : font_(font), scaleX_(isExactly(scaleX, 0.0f) ? kOne : scaleX),
      scaleY_(isExactly(scaleY, 0.0f) ? kOne : scaleY) {}

GScaledFont::~GScaledFont() = default;

bool GScaledFont::unscaled() const { return isExactly(scaleX_, 1.0f) && isExactly(scaleY_, 1.0f); }

GDownloadHandle* GScaledFont::downloadRecord() const { return font_ ? font_->downloadRecord() : nullptr; }
int16_t GScaledFont::resolutionX() const { return font_ ? font_->resolutionX() : 0; }
int16_t GScaledFont::resolutionY() const { return font_ ? font_->resolutionY() : 0; }
uint16_t GScaledFont::firstChar() const { return font_ ? font_->firstChar() : 0; }
uint16_t GScaledFont::lastChar() const { return font_ ? font_->lastChar() : 0; }

const RWCString& GScaledFont::faceName() const {
    static const RWCString kNoName;
    return font_ ? font_->faceName() : kNoName;
}

GReal& GScaledFont::renderAngle(GReal& result) const {
    if (!font_) return result = GReal();
    GReal angle;
    font_->renderAngle(angle);
    return result = angle;
}

int16_t GScaledFont::emHeight() const {
    if (!font_) return 0;
    const int16_t em = font_->emHeight();
    return isExactly(scaleY_, 1.0f) ? em : scaled16(em, scaleY_);
}

int GScaledFont::textMetrics(GTextMetrics& out) const {
    const GTextMetrics* metrics = font_ ? font_->textMetrics() : nullptr;
    if (!metrics) return 0;
    // Fields that are not scaled below keep the font's values from this copy.
    out = *metrics;
    if (unscaled()) return 1;
    out.ascent = scaled16(out.ascent, scaleY_);
    out.internalLeading = scaled16(out.internalLeading, scaleY_);
    out.externalLeading = scaled16(out.externalLeading, scaleY_);
    out.emHeight = scaled16(out.emHeight, scaleY_);
    out.averageCharWidth = scaled16(out.averageCharWidth, scaleX_);
    out.maxCharWidth = scaled16(out.maxCharWidth, scaleX_);
    return 1;
}

void GScaledFont::scaleMetrics(GGlyphMetrics& m) const {
    m.originX = scaled16(m.originX, scaleX_);
    m.originY = scaled16(m.originY, scaleY_);
    int32_t width = scaled16(m.width, scaleX_);
    if (width < 0) width = 0;
    // The width is stored in whole 32-bit words, so 33 becomes 64. Rounding can pass the 16-bit
    // limit (32767 would become 32768); the largest multiple of 32 that fits, 32736, is stored
    // then.
    width = (width + 31) / 32 * 32;
    m.width = static_cast<int16_t>(width > INT16_MAX ? INT16_MAX / 32 * 32 : width);
    m.height = scaled16(m.height, scaleY_);
}

uint32_t GScaledFont::glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap) {
    bitmap = nullptr;
    if (!font_) return 0;
    if (unscaled()) return font_->glyph(code, charSet, metrics, bitmap);
    GByteBuffer* source = nullptr;
    font_->glyph(code, charSet, metrics, source);
    // The source bitmap is laid out by the unscaled size, so that is saved before the metrics are
    // overwritten. The metrics come back scaled even when there is no bitmap.
    const GGlyphMetrics original = metrics;
    scaleMetrics(metrics);
    if (!source || source->length() == 0 || !source->data()) {
        delete source;
        return 0;
    }
    const uint32_t w = original.width > 0 ? static_cast<uint32_t>(original.width) : 0;
    const uint32_t sourceRow = rowBytesFor(w);
    // Only the rows the bitmap really holds are read.
    uint32_t h = original.height > 0 ? static_cast<uint32_t>(original.height) : 0;
    // A zero row size must be caught before the division in the next branch.
    if (sourceRow == 0) h = 0;
    else if (h > source->length() / sourceRow) h = source->length() / sourceRow;
    // The bitmap's size comes from the plain product, not from the rounded metrics: a width of 32
    // at 1.5 gives 48 pixels in 8-byte rows, while the metrics say 64.
    const int32_t scaledW = (GReal(static_cast<int32_t>(w)) * scaleX_).toLong();
    // This uses the stated height, not the rows present, so rows missing from the source stay
    // blank in the result.
    const int32_t scaledH = (GReal(static_cast<int32_t>(original.height > 0 ? original.height : 0)) * scaleY_).toLong();
    uint32_t W = scaledW > 0 ? static_cast<uint32_t>(scaledW) : 0;
    uint32_t H = scaledH > 0 ? static_cast<uint32_t>(scaledH) : 0;
    // Zeroing both sizes sends an oversized glyph through the empty-buffer exit below.
    if (W > fonts::kMaxGlyphExtent || H > fonts::kMaxGlyphExtent) W = H = 0;
    const uint32_t row = rowBytesFor(W);
    const uint64_t size = uint64_t{row} * H;
    if (size == 0) {
        delete source;
        // A buffer without data tells the caller that the glyph scaled to nothing, whereas a null
        // bitmap means there was none to scale.
        bitmap = new GByteBuffer(nullptr, 0, true);
        return 0;
    }
    auto* bits = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(size)));
    // Block edges: column j spans cols[j] .. cols[j + 1], row i rows[i] ..
    // rows[i + 1].
    auto* cols = static_cast<uint32_t*>(runtime::malloc((std::size_t{w} + 1) * sizeof(uint32_t)));
    // There is one more edge than there are rows, because the loops read rows[i + 1] for the last
    // row too.
    auto* rows = static_cast<uint32_t*>(runtime::malloc((std::size_t{h} + 1) * sizeof(uint32_t)));
    if (!bits || !cols || !rows) {
        // Memory ran out: the glyph is skipped.
        runtime::free(bits);
        runtime::free(cols);
        runtime::free(rows);
        delete source;
        return 0;
    }
    // The loops below only set bits, so the background has to start at zero.
    std::memset(bits, 0, static_cast<std::size_t>(size));
    for (uint32_t j = 0; j <= w; ++j) cols[j] = edge(j, scaleX_, W);
    for (uint32_t i = 0; i <= h; ++i) rows[i] = edge(i, scaleY_, H);
    const uint8_t* in = source->data();
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* line = in + std::size_t{i} * sourceRow;
        for (uint32_t j = 0; j < w; ++j) {
            // The leftmost pixel is the top bit of its byte: pixel 10 is mask 0x20 in byte 1.
            if (!(line[j / 8] & (0x80u >> (j % 8)))) continue;
            for (uint32_t y = rows[i]; y < rows[i + 1]; ++y) {
                uint8_t* out = bits + std::size_t{y} * row;
                for (uint32_t x = cols[j]; x < cols[j + 1]; ++x) out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    runtime::free(cols);
    runtime::free(rows);
    delete source;
    bitmap = new GByteBuffer(bits, static_cast<uint32_t>(size), true);
    // Without a buffer to take them over, the bits still belong to this method.
    if (!bitmap) {
        runtime::free(bits);
        return 0;
    }
    return static_cast<uint32_t>(size);
}
