/*
 * Produces the bitmap and placement of single glyphs and keeps them in a per-manager cache. A
 * render first looks in the cache; on a miss it copies the engine's bits into a heap block with
 * 32-bit rows, optionally emboldens that block, wraps it in a buffer the caller deletes, and
 * caches the result when asked. With no engine font object, as on replay, the cache is the only
 * source, so glyphs needed later must be rendered with caching while that object exists.
 * Emboldening draws shifted copies of the glyph along two rotated offset vectors in an enlarged
 * bitmap. The cache is also what the stored form carries.
 */
#include "fonts/bitmap_font_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fonts/glyph_cache.h"
#include "framework/byte_buffer.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/heap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bytes per stored row of a glyph w pixels wide: whole 32-bit words.
uint64_t rowBytesFor(uint64_t w) { return (w + 31) / 32 * 4; }

// A heap object rather than null, so that callers can read the length and delete the buffer the
// same way whether or not there is a glyph. The last argument makes the buffer own its bytes.
GByteBuffer* emptyBuffer() { return new GByteBuffer(nullptr, 0, true); }

void clearMetrics(GGlyphMetrics& m) { m = GGlyphMetrics{}; }

// |v| without overflow (INT32_MIN included).
int64_t magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// k * d / g rounded to the nearest integer, halves away from zero
// (0 < k <= g <= 2^31, so nothing overflows).
int64_t roundedStep(int64_t k, int32_t d, int64_t g) {
    // The division works on the magnitude because integer division truncates toward zero, which
    // would round negative values differently. For k = 1, d = -3, g = 6: n = -3, a = 3, q = (6 +
    // 6) / 12 = 1, and the answer is -1, the mirror image of the result for d = 3.
    const int64_t n = k * d;
    const int64_t a = n < 0 ? -n : n;
    const int64_t q = (2 * a + g) / (2 * g);
    return n < 0 ? -q : q;
}

// Clears the bits of every row beyond the first `width` pixels.
void clearPadding(uint8_t* bits, uint32_t rowBytes, uint32_t rows, uint32_t width) {
    // Compared in 64 bits because rowBytes * 8 could wrap in 32. A width that fills the row leaves
    // no padding, and the code below would then index past the row's last byte.
    if (static_cast<uint64_t>(width) >= static_cast<uint64_t>(rowBytes) * 8) return;
    const uint32_t full = width / 8;
    const uint32_t rest = width % 8;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* row = bits + static_cast<std::size_t>(r) * rowBytes;
        uint32_t from = full;
        // The leftmost pixel is the high bit. For width 10, full is 1 and rest is 2: byte 1 is
        // masked with 0xC0, keeping its two leading pixels, and the bytes from 2 on are zeroed.
        if (rest) row[from++] &= static_cast<uint8_t>(0xFF << (8 - rest));
        if (from < rowBytes) std::memset(row + from, 0, rowBytes - from);
    }
}

}  // namespace

// --- GBitmapFontManager -------------------------------------------------------

QV_DEFINE_KIND(GBitmapFontManager, GObject, classid::GBitmapFontManager)
QV_DEFINE_STORED_FIELDS(GBitmapFontManager, GObject)

GBitmapFontManager::GBitmapFontManager(const GBitmapFontManager& other) : GObject(other) {
    // The destructor deletes the cache, so the new manager needs one of its own; sharing the
    // pointer would delete it twice.
    if (other.cache_) cache_ = dynamic_cast<GGlyphCache*>(other.cache_->copy());
}

GBitmapFontManager::~GBitmapFontManager() { delete cache_; }

bool GBitmapFontManager::equals(const GObject& other) const {
    if (this == &other) return true;
    if (!GObject::equals(other)) return false;
    const auto* o = dynamic_cast<const GBitmapFontManager*>(&other);
    if (!o) return false;
    // Two managers without a cache are equal through the pointer comparison. One with a cache and
    // one without are different, even when that cache holds no glyphs.
    return cache_ == o->cache_ || (cache_ && o->cache_ && cache_->isEqual(o->cache_));
}

uint32_t GBitmapFontManager::glyphCount() const { return cache_ ? cache_->entries() : 0; }

// Creates the cache on first use. A null or empty bitmap is still recorded, as a node without
// data, so that its placement can be found later; cachedGlyph then answers an empty buffer for it.
void GBitmapFontManager::cacheGlyph(uint16_t glyph, const GByteBuffer* bitmap, const GGlyphMetrics& metrics) {
    if (!cache_) {
        cache_ = new GGlyphCache;
        if (!cache_) return;
    }
    // A borrowed view: the node takes a copy of the bytes.
    GByteBuffer* copy = bitmap && bitmap->length() ? new GByteBuffer(bitmap->data(), bitmap->length(), false) : nullptr;
    if (bitmap && bitmap->length() && !copy) return;
    auto* node = new GBitmapGlyphCacheNode(copy, metrics);
    if (!node) {
        delete copy;
        return;
    }
    cache_->insert(glyph, node);
}

// The return value, not the bitmap's length, tells a hit from a miss, since a cached glyph may be
// empty. On a miss both outputs are left untouched, which lets renderGlyph go on with its own
// values. The caller deletes the buffer it gets.
int32_t GBitmapFontManager::cachedGlyph(uint16_t glyph, GByteBuffer*& bitmap, GGlyphMetrics& metrics) const {
    auto* node = cache_ ? dynamic_cast<GBitmapGlyphCacheNode*>(cache_->find(glyph)) : nullptr;
    if (!node) return 0;
    GByteBuffer* view = node->dataLength() ? node->dataBlock() : emptyBuffer();
    if (!view) return 0;
    node->metrics(metrics);
    bitmap = view;
    return 1;
}

int32_t GBitmapFontManager::cachedMetrics(uint16_t glyph, GGlyphMetrics& metrics) const {
    auto* node = cache_ ? dynamic_cast<GBitmapGlyphCacheNode*>(cache_->find(glyph)) : nullptr;
    if (!node) return 0;
    node->metrics(metrics);
    return 1;
}

// With a font object the answer is true without asking the engine, so a later render can still
// come back empty. Without one, only a cached glyph counts.
bool GBitmapFontManager::holdsGlyph(FONTOBJ* fontObject, uint16_t glyph) const {
    return fontObject || (cache_ && cache_->find(glyph));
}

// Renders only for the effect on the cache: the request is copied with caching forced on and the
// returned buffer is dropped. The answer is 1 even when no bitmap could be made.
int32_t GBitmapFontManager::ensureGlyph(const GGlyphRenderRequest& request) {
    GGlyphRenderRequest cached = request;
    cached.cache = 1;
    GGlyphMetrics metrics;
    GByteBuffer* bitmap = nullptr;
    renderGlyph(cached, metrics, bitmap);
    delete bitmap;
    return 1;
}

// The fraction is cut off, and the minimum of 1 means that even a zero em height still thickens
// the glyph by a pixel.
int32_t GBitmapFontManager::emboldenAmount(int16_t emHeight) {
    const int32_t d = static_cast<int32_t>(static_cast<float>(emHeight) * fonts::kEmboldenPerEm);
    return d < 1 ? 1 : d;
}

// Turns the offsets (a, 0) and (0, b) by the angle, counterclockwise with y pointing up. With a =
// b = 2 at 90 degrees they become (0, 2) and (-2, 0).
void GBitmapFontManager::rotateOffsets(const GReal& angle, const GReal& scaleX, const GReal& scaleY, int32_t a,
                                       int32_t b, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    const float degrees = angle.toFloat();
    // The four right angles are matched exactly and give whole offsets without trigonometry, whose
    // rounding could leave a tiny component where zero is meant. The scales enter only in the
    // general case below; 360 or -90 degrees also go there.
    if (degrees == 0.0f) {
        x1 = a, y1 = 0, x2 = 0, y2 = b;
    } else if (degrees == 90.0f) {
        x1 = 0, y1 = a, x2 = -b, y2 = 0;
    } else if (degrees == 180.0f) {
        x1 = -a, y1 = 0, x2 = 0, y2 = -b;
    } else if (degrees == 270.0f) {
        x1 = 0, y1 = -a, x2 = b, y2 = 0;
    } else {
        const double radians = static_cast<double>(degrees) * kPi / 180.0;
        const GReal c(std::cos(radians));
        const GReal s(std::sin(radians));
        const GReal ax = GReal(a) * scaleX;
        const GReal by = GReal(b) * scaleY;
        x1 = (ax * c).toLong();
        y1 = (ax * s).toLong();
        x2 = (-(by * s)).toLong();
        y2 = (by * c).toLong();
    }
}

// ORs a shifted copy of the source into the destination; positive dx moves right, positive dy
// moves up. Pixels pushed over an edge are dropped and do not wrap into the next row. The two
// blocks must be separate, because source bytes are read after earlier destination bytes were
// written.
void GBitmapFontManager::orShifted(const uint8_t* source, uint8_t* destination, uint32_t rowBytes, uint32_t rows,
                                   int32_t dy, int32_t dx) {
    const int64_t bitsPerRow = static_cast<int64_t>(rowBytes) * 8;
    if (rowBytes == 0 || rows == 0 || magnitude(dy) >= static_cast<int64_t>(rows) || magnitude(dx) >= bitsPerRow)
        return;
    // For dx = 10 the byte shift is 1 and the bit shift 2, so output byte i combines in[i - 1] >>
    // 2 with in[i - 2] << 6.
    const int32_t byteShift = static_cast<int32_t>(magnitude(dx) / 8);
    const int32_t bitShift = static_cast<int32_t>(magnitude(dx) % 8);
    for (uint32_t r = 0; r < rows; ++r) {
        // Content moves up by dy: destination row r takes source row r + dy.
        const int64_t from = static_cast<int64_t>(r) + dy;
        if (from < 0 || from >= static_cast<int64_t>(rows)) continue;
        const uint8_t* in = source + static_cast<std::size_t>(from) * rowBytes;
        uint8_t* out = destination + static_cast<std::size_t>(r) * rowBytes;
        for (int64_t i = 0; i < static_cast<int64_t>(rowBytes); ++i) {
            uint8_t v = 0;
            if (dx >= 0) {
                // Right: byte i takes the low bits of byte i - s and the
                // high bits of byte i - s - 1.
                const int64_t j = i - byteShift;
                if (j >= 0) v |= static_cast<uint8_t>(in[j] >> bitShift);
                if (bitShift && j - 1 >= 0) v |= static_cast<uint8_t>(in[j - 1] << (8 - bitShift));
            } else {
                const int64_t j = i + byteShift;
                if (j < static_cast<int64_t>(rowBytes)) v |= static_cast<uint8_t>(in[j] << bitShift);
                if (bitShift && j + 1 < static_cast<int64_t>(rowBytes))
                    v |= static_cast<uint8_t>(in[j + 1] >> (8 - bitShift));
            }
            out[i] |= v;
        }
    }
}

// Draws the source at every whole step of the line from (0, 0) to (dx, dy), so the copies join
// into one stroke. The source itself may be widened on the way. The returned flag tells whether
// that has happened and is passed to the next call, so that one glyph is widened once at most.
int32_t GBitmapFontManager::smear(uint8_t* source, uint8_t* destination, uint32_t rowBytes, uint32_t rows,
                                  int32_t dx, int32_t dy, int32_t diagonalDone) {
    const std::size_t size = static_cast<std::size_t>(rowBytes) * rows;
    for (std::size_t i = 0; i < size; ++i) destination[i] |= source[i];
    const int64_t longest = magnitude(dx) > magnitude(dy) ? magnitude(dx) : magnitude(dy);
    if (longest == 0) return diagonalDone;
    const int64_t bitsPerRow = static_cast<int64_t>(rowBytes) * 8;
    // The longer axis advances one pixel a step and the other is rounded. For dx = 4, dy = 2 the
    // steps are (1, 1), (2, 1), (3, 2) and (4, 2); the first is a one-pixel diagonal and triggers
    // the widening.
    for (int64_t k = 1; k <= longest; ++k) {
        const int64_t ox = roundedStep(k, dx, longest);
        const int64_t oy = roundedStep(k, dy, longest);
        // The steps only grow: once one leaves the bitmap, so do the rest.
        if ((ox < 0 ? -ox : ox) >= bitsPerRow || (oy < 0 ? -oy : oy) >= static_cast<int64_t>(rows)) break;
        if (!diagonalDone && (ox == 1 || ox == -1) && (oy == 1 || oy == -1)) {
            // A one-pixel diagonal step leaves gaps between the copies:
            // widen the glyph by one pixel first, once.
            orShifted(source, destination, rowBytes, rows, 0, 1);
            for (std::size_t i = 0; i < size; ++i) source[i] |= destination[i];
            diagonalDone = 1;
        }
        orShifted(source, destination, rowBytes, rows, static_cast<int32_t>(oy), static_cast<int32_t>(ox));
    }
    return diagonalDone;
}

// Expects a zeroed work block and a bitmap enlarged by the magnitudes of all four offsets. The
// glyph is first placed so that smearing in any direction stays inside, then smeared along the
// first offset and, from that whole result, along the second. The finished pixels are in result;
// work is scratch.
int32_t GBitmapFontManager::embolden(const uint8_t* glyph, uint32_t rowBytes, uint32_t w, uint32_t h, uint8_t* work,
                                     uint8_t* result, uint32_t newRowBytes, uint32_t newRows, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2, GGlyphMetrics& metrics) {
    (void)w;
    const std::size_t size = static_cast<std::size_t>(newRowBytes) * newRows;
    // The glyph at the left edge with the room for both offsets above it.
    const auto above = static_cast<uint32_t>(magnitude(y1) + magnitude(y2));
    // Rows of the two bitmaps can differ in length, so each is copied on its own, limited to the
    // shorter one.
    const uint32_t copyBytes = rowBytes < newRowBytes ? rowBytes : newRowBytes;
    for (uint32_t r = 0; r < h && r + above < newRows; ++r)
        std::memcpy(work + static_cast<std::size_t>(r + above) * newRowBytes, glyph + static_cast<std::size_t>(r) * rowBytes,
                    copyBytes);
    // m sums the leftward parts of the offsets, f the downward and e the upward ones. The glyph
    // starts at the left edge with all the vertical room above it, so moving it right by m and up
    // by f leaves exactly m columns and e rows for the smears. For (0, 2) and (-2, 0): m = 2, f =
    // 0, e = 2.
    const int32_t m = (x1 < 0 ? -x1 : 0) + (x2 < 0 ? -x2 : 0);
    const int32_t f = (y1 < 0 ? -y1 : 0) + (y2 < 0 ? -y2 : 0);
    const int32_t e = (y1 > 0 ? y1 : 0) + (y2 > 0 ? y2 : 0);
    if (m || f) {
        std::memset(result, 0, size);
        orShifted(work, result, newRowBytes, newRows, f, m);
        std::memcpy(work, result, size);
    }
    // The bitmap's corner moves left by m and up by e, so the origin moves with it and the
    // original pixels keep their place on the page.
    metrics.originX = static_cast<int16_t>(metrics.originX - m);
    metrics.originY = static_cast<int16_t>(metrics.originY + e);
    std::memset(result, 0, size);
    const int32_t k = smear(work, result, newRowBytes, newRows, x1, y1, 0);
    // The second smear must start from the outcome of the first; otherwise only two separate
    // strokes would appear and the area between them would stay open.
    for (std::size_t i = 0; i < size; ++i) work[i] |= result[i];
    smear(work, result, newRowBytes, newRows, x2, y2, k);
    return 1;
}

// Takes over the block: it is either freed once the grown bitmap exists or handed out unemboldened
// in the buffer. On entry size is the block's byte count, on return that of the buffer. The
// block's rows must have the 32-bit length for w, since the row size is derived from w again here.
void GBitmapFontManager::emboldenGlyph(uint8_t* block, uint32_t w, uint32_t h, const GReal& angle,
                                       const GReal& scaleX, const GReal& scaleY, int16_t emHeight,
                                       GGlyphMetrics& metrics, uint32_t& size, GByteBuffer*& bitmap) {
    const int32_t d = emboldenAmount(emHeight);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    rotateOffsets(angle, scaleX, scaleY, d, d, x1, y1, x2, y2);
    // Sizes in 64 bits: huge offsets (a huge em or scale) never wrap; a
    // glyph that would outgrow the placement fields stays as it is.
    const uint64_t newWidth = uint64_t{w} + static_cast<uint64_t>(magnitude(x1)) + static_cast<uint64_t>(magnitude(x2));
    const uint64_t newHeight = uint64_t{h} + static_cast<uint64_t>(magnitude(y1)) + static_cast<uint64_t>(magnitude(y2));
    // The limits are checked before anything is allocated, and the narrowing casts below depend on
    // them. For a 30 by 40 glyph with offsets (2, 0) and (0, 2), the new size is 32 by 42, with 4
    // bytes a row and 168 in all.
    const bool sizesFit = newWidth <= fonts::kMaxGlyphExtent && newHeight <= fonts::kMaxGlyphExtent && h > 0 && w > 0;
    const uint64_t newRowBytes = rowBytesFor(newWidth);
    const uint64_t newSize = newRowBytes * newHeight;
    uint8_t* work = nullptr;
    uint8_t* result = nullptr;
    if (sizesFit) {
        work = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(newSize)));
        result = work ? static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(newSize))) : nullptr;
    }
    GByteBuffer* grown = nullptr;
    if (result) {
        std::memset(work, 0, static_cast<std::size_t>(newSize));
        std::memset(result, 0, static_cast<std::size_t>(newSize));
        // Works on a copy of the placement, so that falling back to the plain glyph leaves the
        // caller's values matching the plain block.
        GGlyphMetrics placed = metrics;
        embolden(block, static_cast<uint32_t>(rowBytesFor(w)), w, h, work, result, static_cast<uint32_t>(newRowBytes),
                 static_cast<uint32_t>(newHeight), x1, y1, x2, y2, placed);
        // Pixels never reach the row padding.
        clearPadding(result, static_cast<uint32_t>(newRowBytes), static_cast<uint32_t>(newHeight),
                     static_cast<uint32_t>(newWidth));
        grown = new GByteBuffer(result, static_cast<uint32_t>(newSize), true);
        if (grown) {
            // The width counts the padded row, not the inked pixels. The advance is not touched by
            // emboldening.
            placed.width = static_cast<int16_t>(newRowBytes * 8);
            placed.height = static_cast<int16_t>(newHeight);
            metrics = placed;
            size = static_cast<uint32_t>(newSize);
            bitmap = grown;
            runtime::free(block);
            runtime::free(work);
            return;
        }
    }
    runtime::free(work);
    runtime::free(result);
    // The unemboldened glyph.
    bitmap = new GByteBuffer(block, size, true);
    if (!bitmap) {
        runtime::free(block);
        size = 0;
    }
}

void GBitmapFontManager::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kBitmapFontManagerVersion);
    out.object(cache_);
}

// An unknown version leaves the present cache alone. The new cache is installed only after the
// whole read succeeded; a cache read before the stream failed is deleted here because nothing else
// holds it.
void GBitmapFontManager::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kBitmapFontManagerVersion) return;
    GGlyphCache* cache = in.objectAs<GGlyphCache>();
    if (!in.good()) {
        delete cache;
        return;
    }
    // The manager may already have glyphs when it is restored; they are replaced, not merged.
    delete cache_;
    cache_ = cache;
}

// --- GBitmapFontManagerNT ----------------------------------------------------------

QV_DEFINE_PERSISTENT(GBitmapFontManagerNT, GBitmapFontManager, classid::GBitmapFontManagerNT)
QV_DEFINE_STORED_FIELDS(GBitmapFontManagerNT, GBitmapFontManager)

namespace {

// The engine's bits of a glyph, when it has them and their sizes are usable;
// else null.
const GLYPHBITS* engineGlyphBits(FONTOBJ* fontObject, uint16_t glyph) {
    HGLYPH handle = glyph;
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(fontObject, FO_GLYPHBITS, 1, &handle, &data) == 0 || !data) return nullptr;
    const GLYPHBITS* bits = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    if (!bits) return nullptr;
    const LONG cx = bits->sizlBitmap.cx;
    const LONG cy = bits->sizlBitmap.cy;
    // The sign is tested first, as a negative extent would turn into a huge unsigned number. A
    // glyph without pixels, such as a blank, therefore answers null just like a missing one.
    if (cx <= 0 || cy <= 0 || static_cast<uint64_t>(cx) > fonts::kMaxGlyphExtent ||
        static_cast<uint64_t>(cy) > fonts::kMaxGlyphExtent)
        return nullptr;
    return bits;
}

// The engine's bitmap of a glyph, with 32-bit rows, locked for reading.
class EngineGlyphBitmap {
public:
    // Asks the engine for the glyph and copies its rows into a locked
    // engine bitmap; ok() tells whether all of it worked.
    EngineGlyphBitmap(FONTOBJ* fontObject, uint16_t glyph) {
        // Each early return leaves ok_ false, while the destructor still releases whatever was
        // made up to that point.
        const GLYPHBITS* bits = engineGlyphBits(fontObject, glyph);
        if (!bits) return;
        const LONG cx = bits->sizlBitmap.cx;
        const LONG cy = bits->sizlBitmap.cy;
        const uint32_t stride = static_cast<uint32_t>(rowBytesFor(static_cast<uint64_t>(cx)));
        bitmap_ = EngCreateBitmap(SIZEL{cx, cy}, static_cast<LONG>(stride), BMF_1BPP, BMF_TOPDOWN, nullptr);
        if (!bitmap_) return;
        surface_ = EngLockSurface(reinterpret_cast<HSURF>(bitmap_));
        // The row copy below relies on this exact row length and height, so a surface laid out
        // differently is refused rather than written to.
        if (!surface_ || !surface_->pvScan0 || surface_->lDelta != static_cast<LONG>(stride) ||
            surface_->sizlBitmap.cy != cy)
            return;
        // Engine rows are packed to whole bytes, the bitmap's to 32 bits. For cx = 10 each row
        // copies 2 bytes and clears the other 2; leftover bits there would be smeared into the
        // glyph as ink when it is emboldened.
        const uint32_t packed = (static_cast<uint32_t>(cx) + 7) / 8;
        for (LONG r = 0; r < cy; ++r) {
            auto* row = static_cast<uint8_t*>(surface_->pvScan0) + static_cast<std::ptrdiff_t>(r) * surface_->lDelta;
            std::memcpy(row, bits->aj + static_cast<std::size_t>(r) * packed, packed);
            std::memset(row + packed, 0, static_cast<std::size_t>(surface_->lDelta) - packed);
        }
        origin_ = bits->ptlOrigin;
        width_ = cx;
        ok_ = true;
    }
    ~EngineGlyphBitmap() {
        // The surface is unlocked before the bitmap under it is deleted.
        if (surface_) EngUnlockSurface(surface_);
        if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
    }
    EngineGlyphBitmap(const EngineGlyphBitmap&) = delete;
    EngineGlyphBitmap& operator=(const EngineGlyphBitmap&) = delete;

    bool ok() const { return ok_; }
    // Valid only when ok() is true, as it reads the locked surface.
    void metrics(GGlyphMetrics& m) const {
        m.originX = static_cast<int16_t>(origin_.x);
        // The engine's y grows downward and the placement's upward: a top edge at -12 becomes an
        // origin of 12.
        m.originY = static_cast<int16_t>(-origin_.y);
        // Width is the padded row in pixels and advance the glyph's real pixel width: for cx = 10
        // they are 32 and 10.
        m.width = static_cast<int16_t>(surface_->lDelta * 8);
        m.height = static_cast<int16_t>(surface_->sizlBitmap.cy);
        m.advance = static_cast<int16_t>(width_);
    }
    const SURFOBJ* surface() const { return surface_; }
    uint32_t width() const { return static_cast<uint32_t>(width_); }

private:
    HBITMAP bitmap_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    POINTL origin_{0, 0};
    LONG width_ = 0;
    bool ok_ = false;
};

}  // namespace

// The bitmap comes back as a buffer even on failure, then empty with cleared metrics and a result
// of 0.
uint32_t GBitmapFontManagerNT::renderGlyph(const GGlyphRenderRequest& request, GGlyphMetrics& metrics,
                                           GByteBuffer*& bitmap) {
    bitmap = nullptr;
    // The lookup uses the glyph index alone. On a hit the request's angle, scales and embolden
    // flag play no part: the glyph comes back as it was first cached.
    if (cachedGlyph(request.glyph, bitmap, metrics)) return bitmap->length();
    clearMetrics(metrics);
    if (!request.fontObject) {
        bitmap = emptyBuffer();
        return 0;
    }
    uint8_t* block = nullptr;
    uint32_t size = 0;
    uint32_t width = 0;
    {
        // The inner scope releases the engine bitmap before emboldening allocates its own blocks;
        // only the copied bytes and the placement live on.
        EngineGlyphBitmap engine(request.fontObject, request.glyph);
        if (engine.ok()) {
            const SURFOBJ* s = engine.surface();
            const uint64_t bytes = static_cast<uint64_t>(s->lDelta) * static_cast<uint64_t>(s->sizlBitmap.cy);
            if (s->cjBits >= bytes && bytes > 0) block = static_cast<uint8_t*>(runtime::malloc(bytes));
            if (block) {
                std::memcpy(block, s->pvScan0, static_cast<std::size_t>(bytes));
                size = static_cast<uint32_t>(bytes);
                // Taken separately because metrics.width holds the padded row width, while
                // emboldening must grow the real one.
                width = engine.width();
                engine.metrics(metrics);
            }
        }
    }
    if (!block) {
        // No glyph, no engine bitmap or no memory: nothing is cached.
        clearMetrics(metrics);
        bitmap = emptyBuffer();
        return 0;
    }
    if (request.embolden == 1) {
        emboldenGlyph(block, width, static_cast<uint32_t>(metrics.height), request.renderAngle, request.scaleX,
                      request.scaleY, request.emHeight, metrics, size, bitmap);
    } else {
        bitmap = new GByteBuffer(block, size, true);
        if (!bitmap) runtime::free(block);
    }
    if (!bitmap) {
        clearMetrics(metrics);
        bitmap = emptyBuffer();
        return 0;
    }
    // Caching comes last, so the stored glyph is the emboldened one with its final placement.
    // Failures returned earlier, so a glyph that could not be had is tried again next time.
    if (request.cache) cacheGlyph(request.glyph, bitmap, metrics);
    return size;
}

int32_t GBitmapFontManagerNT::glyphMetrics(FONTOBJ* fontObject, uint16_t glyph, uint32_t, uint32_t,
                                           GGlyphMetrics& metrics) {
    // A cached placement comes first: it belongs to the bitmap that renderGlyph would return, and
    // it is the only one available on replay.
    if (cachedMetrics(glyph, metrics)) return 1;
    clearMetrics(metrics);
    if (!fontObject) return 0;
    // The placement alone is read from the engine's glyph record: no copy
    // of the bits into an engine bitmap, as text asks it of every character.
    const GLYPHBITS* bits = engineGlyphBits(fontObject, glyph);
    if (!bits) return 0;
    metrics.originX = static_cast<int16_t>(bits->ptlOrigin.x);
    metrics.originY = static_cast<int16_t>(-bits->ptlOrigin.y);
    metrics.width = static_cast<int16_t>(rowBytesFor(static_cast<uint64_t>(bits->sizlBitmap.cx)) * 8);
    metrics.height = static_cast<int16_t>(bits->sizlBitmap.cy);
    metrics.advance = static_cast<int16_t>(bits->sizlBitmap.cx);
    return 1;
}

// Works from the outline's bounds without rendering anything. On failure the metrics are left
// cleared.
bool fonts::outlineGlyphMetrics(FONTOBJ* fontObject, uint16_t glyph, GGlyphMetrics& metrics) {
    clearMetrics(metrics);
    HGLYPH handle = glyph;
    void* data = nullptr;
    if (!fontObject || FONTOBJ_cGetGlyphs(fontObject, FO_PATHOBJ, 1, &handle, &data) == 0 || !data) return false;
    PATHOBJ* path = static_cast<GLYPHDATA*>(data)->gdf.ppo;
    if (!path) return false;
    RECTFX bounds{};
    PATHOBJ_vGetBounds(path, &bounds);
    // An outline without area, such as that of a space, has no placement. Past this test the
    // rounded width and height are at least 1.
    if (bounds.xRight <= bounds.xLeft || bounds.yBottom <= bounds.yTop) return false;
    // The pixels the outline touches, as a bitmap of it would hold them.
    const int64_t left = bounds.xLeft >> 4, top = bounds.yTop >> 4;
    const int64_t right = (int64_t{bounds.xRight} + 15) >> 4, bottom = (int64_t{bounds.yBottom} + 15) >> 4;
    const uint64_t width = static_cast<uint64_t>(right - left), height = static_cast<uint64_t>(bottom - top);
    if (width > kMaxGlyphExtent || height > kMaxGlyphExtent || left < INT16_MIN || left > INT16_MAX ||
        -top < INT16_MIN || -top > INT16_MAX)
        return false;
    metrics.originX = static_cast<int16_t>(left);
    metrics.originY = static_cast<int16_t>(-top);
    metrics.width = static_cast<int16_t>(rowBytesFor(width) * 8);
    metrics.height = static_cast<int16_t>(height);
    metrics.advance = static_cast<int16_t>(width);
    return true;
}

void GBitmapFontManagerNT::writeOwnFields(GFieldWriter& out) const { out.version(fonts::kBitmapFontManagerNTVersion); }

// This level has no data of its own, but its version must still be read so that whatever follows
// in the stream lines up.
void GBitmapFontManagerNT::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

namespace fonts {

namespace {
const framework::GClassRegistration kBitmapFontManagerClasses[] = {
    {classid::GBitmapFontManagerNT, "GBitmapFontManagerNT", &GBitmapFontManagerNT::createInstance},
};
framework::GClassGroup g_bitmapFontManagerClasses(kBitmapFontManagerClasses);
}  // namespace

// The group object is a template argument here, so it has to stay a namespace-scope object; a
// local one would not compile.
bool registerBitmapFontManagerClasses() { return g_bitmapFontManagerClasses.registerClasses(&framework::unregisterGroup<g_bitmapFontManagerClasses>); }

}  // namespace fonts
