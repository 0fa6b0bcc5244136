#include "pcl/pcl5e_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/configuration.h"
#include "framework/association_lookup.h"
#include "framework/color_smart_attribute.h"
#include "framework/color_smart_settings.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/value_attribute.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/palette_table.h"
#include "graphics/graphics_ids.h"
#include "graphics/lzw_codec.h"
#include "graphics/mapped_attribute.h"
#include "graphics/paint.h"
#include "graphics/raster_graphic.h"
#include "graphics/state.h"
#include "graphics/transform_attribute.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_ids.h"
#include "runtime/heap.h"

namespace pcl {

namespace {

constexpr int kBitsPerByte = 8;

}  // namespace

bool isEmpty(const GRect16& r) { return r.right <= r.left || r.bottom <= r.top; }

uint16_t pcl5eRasterResolution(uint16_t resolution) {
    if (resolution == 0) return 0;
    uint16_t taken = kRasterResolutions[0];
    for (const uint16_t r : kRasterResolutions)
        if (r <= resolution) taken = r;
    return taken;
}

namespace {

// A palette of the 256 grey levels (i, i, i) in order; null without memory.
GPaletteTable* grayPalette() {
    auto* grays = new GPaletteTable(nullptr, 0);
    if (!grays) return nullptr;
    for (uint32_t i = 0; i < GPcl5ePaletteCopy::kMaxEntries; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        if (!grays->append(GRGBColor(v, v, v, graphics::kOpaque))) {
            delete grays;
            return nullptr;
        }
    }
    return grays;
}

bool containsRect(const GRect16& outer, const GRect16& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A buffer of the driver heap, freed with the holder.
struct HeapBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool allocate(uint32_t bytes) {
        release();
        data = static_cast<uint8_t*>(runtime::malloc(bytes == 0 ? 1 : bytes));
        size = data ? bytes : 0;
        return data != nullptr;
    }
    void release() {
        runtime::free(data);
        data = nullptr;
        size = 0;
    }
    ~HeapBuffer() { release(); }
};

void appendText(HeapBuffer& chunk, uint32_t& length, const char* format, uint32_t value) {
    char text[kRasterRowHeader + 1];
    const int n = std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    if (n <= 0 || length + static_cast<uint32_t>(n) > chunk.size) return;
    std::memcpy(chunk.data + length, text, static_cast<std::size_t>(n));
    length += static_cast<uint32_t>(n);
}

}  // namespace

int32_t pcl5eRasterMethod(int32_t colorMode, int32_t patternMode, uint32_t bitsPerPixel, uint32_t width,
                          int32_t rasterGraphics) {
    if (patternMode) return kMethodNone;
    if (colorMode == kColorModeMonochrome) return kMethodTiff;
    const uint64_t rowBytes = uint64_t{width} * bitsPerPixel / kBitsPerByte;
    if (rowBytes <= kAdaptiveRowLimit && !rasterGraphics) return kMethodAdaptive;
    return bitsPerPixel == 1 ? kMethodTiff : kMethodDeltaRow;
}

namespace {

constexpr uint8_t kFirstImagePalette[] = {4, 5, 6};    // 1, 4, 8 bits
constexpr uint8_t kFirstPatternPalette[] = {7, 8, 9};

int depthIndex(uint32_t bits) { return bits == 1 ? 0 : bits == 4 ? 1 : bits == 8 ? 2 : -1; }

}  // namespace

void pcl5eDownloadPalette(GPcl5e& g, uint32_t bits, uint8_t id, const GPaletteTable* palette) {
    GPcl5eMembers& m = pcl5eMembers(g);
    pcl5eSelectPalette(g, id);
    const uint32_t count = bits >= kBitsPerByte ? GPcl5ePaletteCopy::kMaxEntries : (1u << bits);
    GPcl5ePaletteCopy table;
    table.count = count;
    const uint32_t given = palette ? palette->entries() : 0;
    for (uint32_t j = 0; j < count && j < given; ++j) {
        uint8_t c[3];
        if (!graphics::rgbBytes(palette->entry(j), c)) continue;
        if (m.colorMode == kColorModeGray) {
            const uint8_t gray = (m.grayConversion ? m.grayConversion : defaultGray)(c[0], c[1], c[2]);
            c[0] = c[1] = c[2] = gray;
        }
        std::memcpy(table.rgb[j], c, sizeof c);
    }
    if (table == m.palette && m.paletteSent == m.paletteLoaded) return;
    m.paletteLoaded = m.paletteSent;
    pcl5eLeaveHpgl(g, 0, false);
    m.palette = table;
    for (uint32_t j = 0; j < count; ++j)
        putCommand(g, "#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I",
                   {{'A', table.rgb[j][0]}, {'B', table.rgb[j][1]}, {'C', table.rgb[j][2]},
                    {'D', static_cast<int32_t>(j)}});
}

int32_t pcl5eSelectRasterPalette(GPcl5e& g, const GPaletteTable* palette, uint32_t bits, int32_t patternMode) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool colour = m.colorMode == kColorModeColor || m.colorMode == kColorModeGray;
    GPaletteTable* grays = nullptr;
    if (bits == kBitsPerByte && !palette) {
        // Without it the levels would go out through the 24-bit palette
        // as indexes: nothing is selected, the caller fails.
        palette = grays = grayPalette();
        if (!grays) return -1;
    }
    int32_t used = 0;
    const int depth = depthIndex(bits);
    if (palette && depth >= 0) {
        if (colour) {
            pcl5eLeaveHpgl(g, 0, false);
            pcl5eDownloadPalette(g, bits, patternMode ? kFirstPatternPalette[depth] : kFirstImagePalette[depth],
                                 palette);
        }
        used = 1;
    } else if (colour) {
        pcl5eLeaveHpgl(g, 0, false);
        pcl5eSelectPalette(g, patternMode ? frame::kHpglPalette : frame::kImagePalette);
    }
    delete grays;
    return used;
}

namespace {

// The palettes of the colour set-up: each with its pixel encoding (the
// five bytes after the colour space in the image-data configuration) and
// the object type whose colour-smart choices it follows.
struct PaletteSetUp {
    uint8_t id;
    const char* encoding;
    int objectType;
};
constexpr PaletteSetUp kPaletteSetUps[] = {
    {1, "#03#08#08#08#08", framework::kColorSmartText},     // text and graphics: direct 8/8/8
    {2, "#03#08#08#08#08", framework::kColorSmartGraphics}, // graphics colours, 24-bit patterns
    {3, "#03#08#08#08#08", framework::kColorSmartPhoto},    // 24-bit images
    {4, "#01#01#08#08#08", framework::kColorSmartPhoto},    // 1-bit images: indexed
    {5, "#01#04#08#08#08", framework::kColorSmartPhoto},    // 4-bit images
    {6, "#01#08#08#08#08", framework::kColorSmartPhoto},    // 8-bit images
    {7, "#01#01#08#08#08", framework::kColorSmartGraphics}, // 1-bit patterns
    {8, "#01#04#08#08#08", framework::kColorSmartGraphics}, // 4-bit patterns
    {9, "#01#08#08#08#08", framework::kColorSmartGraphics}, // 8-bit patterns
};
constexpr int32_t kColorSpaceColorimetricRgb = 2;

// The printer's colour capability: the device's answer while a job runs,
// else the chain root's configuration setting above the generator; the
// value held so far when neither tells.
int32_t colorCapability(GPcl5e& g) {
    if (GDevice* device = g.jobDevice()) return device->outputOption();
    GPeripheral* top = &g;
    // A chain is shallow; the bound only guards against a parent cycle.
    for (int depth = 0; depth < 64 && top->parentCount() > 0 && top->parentAt(0); ++depth) top = top->parentAt(0);
    int16_t value = 0;
    if (top != &g && framework::findSettingValue(top->configuration(), driver::setting::kOutputOption, value)) return value;
    return pcl5eMembers(g).colorCapability;
}

}  // namespace

void pcl5eSetUpColor(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.colorCapability = colorCapability(g);
    GObject* job = g.stateFor(graphics::kDocumentStateId);
    int16_t choice = 0;
    if (framework::findValue(job, driver::kAttrSurfaceColor, choice)) {
        if (choice == kSurfaceColorFull) {
            // A monochrome printer prints what it is sent as one ink: a
            // colour raster would reach it as bytes it cannot show.
            m.colorMode = m.colorCapability == kColorCapabilityMonochrome ? kColorModeMonochrome : kColorModeColor;
        } else if (choice == kSurfaceColorGray) {
            if (m.colorCapability == kColorCapabilityColorAndMonochrome) {
                pcl5eLeaveHpgl(g, 0, false);
                putCommand(g, "#1B&b1M");
                m.colorMode = kColorModeGray;
            } else if (m.colorCapability == kColorCapabilityColor) {
                m.colorMode = kColorModeGray;
            } else {
                m.colorMode = kColorModeMonochrome;
            }
        } else if (choice == kSurfaceColorMonochrome) {
            m.colorMode = kColorModeMonochrome;
        }
    }
    if (m.colorMode != kColorModeColor && m.colorMode != kColorModeGray) return;

    GObject* smartSetting = framework::findSetting(job, objectid::kColorSmartSettings);
    int16_t selector = 0;
    if (framework::findValue(job, objectid::kColorSmartSelector, selector) &&
        selector == (m.pagesStarted == 0 ? kColorSmartAlternateFirstPage : kColorSmartAlternateLaterPages))
        smartSetting = framework::findSetting(job, objectid::kColorSmartAlternate);
    const auto* smart = dynamic_cast<const GColorSmartAttribute*>(smartSetting);
    uint16_t treatment[framework::kColorSmartObjectTypes];
    uint16_t rendering[framework::kColorSmartObjectTypes];
    for (int t = 0; t < framework::kColorSmartObjectTypes; ++t) {
        treatment[t] = rendering[t] = framework::kNoColorSmartSetting;
        uint8_t value = 0;
        if (!smart) continue;
        if (smart->setting(t, framework::kColorSmartColorMapRow, value))
            treatment[t] = framework::findAssociatedValue(objectid::kColorMapCodeList, g.configuration(), value);
        if (smart->setting(t, framework::kColorSmartHalftoneRow, value))
            rendering[t] = framework::findAssociatedValue(objectid::kHalftoneCodeList, g.configuration(), value);
    }
    m.graphicsUsePalette1 = !smart || (treatment[framework::kColorSmartText] == treatment[framework::kColorSmartGraphics] &&
                                       rendering[framework::kColorSmartText] == rendering[framework::kColorSmartGraphics])
                                ? 1
                                : 0;

    pcl5eLeaveHpgl(g, 0, false);
    for (const PaletteSetUp& p : kPaletteSetUps) {
        const std::string text = std::string("#1B&p%fA%A0i6c%fA%A0S#1B*v6W%fB%I1") + p.encoding;
        putCommand(g, text.c_str(), {{'A', p.id}, {'B', kColorSpaceColorimetricRgb}});
        if (smart)
            putCommand(g, "#1B*o3W#06#04%fC%I1#1B*t%fD%A0J",
                       {{'C', treatment[p.objectType]}, {'D', rendering[p.objectType]}});
    }
    m.paletteSent = kNoPalette;
    pcl5eSelectPalette(g, 1);
    GPcl5ePaletteCopy standard;
    standard.count = 2;
    for (uint8_t& c : standard.rgb[0]) c = 255;
    m.palette = standard;
}

GBitmap expandedBitmap(const GBitmap& bitmap, bool* lacksMemory) { return graphics::expandedBitmap(bitmap, lacksMemory); }

namespace {

// A bitmap of grey levels (8 bits without a palette) as an indexed one of
// 256 greys: the monochrome path complements indexed colours before it
// dithers, and would print the levels themselves inverted.
// Null when there was no memory for it.
GBitmap withGrayPalette(const GBitmap& bitmap) {
    if (bitmap.isNull() || bitmap.palette() || bitmap.bitsPerPixel() != kBitsPerByte) return bitmap;
    GPaletteTable* grays = grayPalette();
    if (!grays) return GBitmap();
    // A handle of its own: the caller's bitmap keeps its (absent) palette.
    const GRect16 b = bitmap.bounds();
    auto* data = static_cast<uint8_t*>(runtime::malloc(bitmap.dataSize() ? bitmap.dataSize() : 1));
    if (!data) {
        delete grays;
        return GBitmap();
    }
    std::memcpy(data, bitmap.data(), bitmap.dataSize());
    GBitmap copy(1, data, bitmap.dataSize(), bitmap.rowAlignment(), b.left, b.top, b.right, b.bottom,
                 bitmap.bitsPerSample(), bitmap.planes(), bitmap.colorOrder(), graphics::kCompressionNone, grays,
                 bitmap.isBottomUp(), bitmap.isMirrored(), bitmap.masksGiven(), bitmap.redMask(), bitmap.greenMask(),
                 bitmap.blueMask(), bitmap.segmentStep(), bitmap.rowsPerSegment(), bitmap.layoutValue());
    return copy;
}

}  // namespace

namespace {

// Room for a compression command ("ESC*b#M") in front of a row command.
constexpr uint32_t kMethodSwitchRoom = 8;
constexpr uint32_t kMethodSwitchBytes = 5;

// Row by row, the smallest of the uncompressed, PackBits and delta-row
// forms of a row; changing the method costs its command, so a row keeps
// the method in force unless another one is smaller by more than that.
// The seed row (the last row the printer decoded) is kept for the delta
// rows.
class RowMethodChooser {
public:
    explicit RowMethodChooser(int32_t method) : current_(method) {}
    int32_t current() const { return current_; }

    // The row's smallest form (pointing into the chooser's buffers).
    bool encode(const uint8_t* row, uint32_t length, const uint8_t*& encoded, uint32_t& size, int32_t& method) {
        if (!ensure(length)) return false;
        // The row as it is costs at most `plain`: a form larger than that is
        // never chosen, so it is not encoded past that size, nor at all
        // when its floor is above it (it is then counted as plain + 1).
        const uint32_t plain = length + (current_ == kMethodUncompressed ? 0 : kMethodSwitchBytes);
        const uint32_t packed = graphics::packBitsFloor(row, length) > plain
                                    ? plain + 1
                                    : graphics::packBits(row, length, 0, 0, packed_.data, plain);
        const uint32_t delta = graphics::deltaRowFloor(row, seed_.data, length) > plain
                                   ? plain + 1
                                   : graphics::deltaRow(row, seed_.data, length, 0, delta_.data, plain);
        struct Form {
            int32_t method;
            uint32_t size;
            const uint8_t* data;
        };
        const Form forms[] = {{kMethodTiff, packed, packed_.data},
                              {kMethodDeltaRow, delta, delta_.data},
                              {kMethodUncompressed, length, row}};
        auto cost = [&](const Form& f) {
            return uint64_t{f.size} + (f.method == current_ ? 0 : kMethodSwitchBytes);
        };
        const Form* best = nullptr;
        for (const Form& f : forms)
            if (!best || cost(f) < cost(*best) || (cost(f) == cost(*best) && f.method == current_)) best = &f;
        encoded = best->data;
        size = best->size;
        method = best->method;
        return true;
    }
    // The row was sent with the method: it is the printer's seed row now
    // (a short row is filled up with zeros).
    void accept(const uint8_t* row, uint32_t length, int32_t method) {
        current_ = method;
        std::memcpy(seed_.data, row, length);
        if (seed_.size > length) std::memset(seed_.data + length, 0, seed_.size - length);
    }

private:
    bool ensure(uint32_t length) {
        if (length <= seed_.size && seed_.data) return true;
        HeapBuffer seed;
        if (!seed.allocate(length)) return false;
        std::memset(seed.data, 0, length);
        if (seed_.data) std::memcpy(seed.data, seed_.data, seed_.size);
        std::swap(seed.data, seed_.data);
        std::swap(seed.size, seed_.size);
        return packed_.allocate(graphics::packBitsBound(length)) &&
               delta_.allocate(2 * length + graphics::kDeltaOffsetInline);
    }

    int32_t current_;
    HeapBuffer seed_;
    HeapBuffer packed_;
    HeapBuffer delta_;
};

}  // namespace

namespace {

// The rest of a pattern download whose rows stopped early, as zero bytes:
// the printer takes the declared count as pattern data whatever follows.
void padPattern(GPcl5e& g, uint64_t declared, uint64_t sent) {
    static const uint8_t zeros[256] = {};
    while (sent < declared) {
        const uint64_t left = declared - sent;
        const int32_t n = static_cast<int32_t>(left < sizeof zeros ? left : sizeof zeros);
        pclStreamWrite(g.stream(), zeros, n);
        sent += static_cast<uint64_t>(n);
    }
}

}  // namespace

namespace {

// An image's dots at the job's resolution and at the raster resolution
// its rows go at (pcl5eRasterResolution): the same where the printer takes
// the job's, else its destination and clip box are measured in the
// coarser dots, its edges on the nearest of them, and its place on the
// page (the cursor, in the job's units) taken back from there.
// Deviation: a monochrome image is not sent in the job's dots where PCL 5e
// takes no raster resolution of the job's (1200 dpi): a printer has no
// scaling for it and printed it twice its size; it goes reduced instead.
class RasterGrid {
public:
    explicit RasterGrid(const GPcl5eMembers& m)
        : raster_(pcl5eRasterResolution(m.resolutionY)),
          jobX_(m.resolutionX && raster_ ? m.resolutionX : raster_),
          jobY_(m.resolutionY && raster_ ? m.resolutionY : raster_) {}

    uint16_t resolution() const { return raster_; }
    bool reduces() const { return jobX_ != raster_ || jobY_ != raster_; }
    // Whether a raster dot holds two of the job's each way (1200 dpi to 600).
    bool halves() const { return jobX_ == 2 * raster_ && jobY_ == 2 * raster_; }
    GRect16 toRaster(const GRect16& r) const {
        return GRect16{along(r.left, raster_, jobX_), along(r.top, raster_, jobY_), along(r.right, raster_, jobX_),
                       along(r.bottom, raster_, jobY_)};
    }
    // The same for an image, which keeps at least a dot of each size it
    // has: where both its edges round to one edge (an image a job's dot
    // wide whose edges fall in a raster dot's middle), the raster dot that
    // holds its middle. The band reduction keeps thin lines the same way.
    GRect16 imageToRaster(const GRect16& r) const {
        GRect16 out = toRaster(r);
        if (r.right > r.left && out.right <= out.left) {
            out.left = middleDot(r.left, r.right, jobX_);
            out.right = static_cast<int16_t>(out.left + 1);
        }
        if (r.bottom > r.top && out.bottom <= out.top) {
            out.top = middleDot(r.top, r.bottom, jobY_);
            out.bottom = static_cast<int16_t>(out.top + 1);
        }
        return out;
    }
    int32_t toJobX(int32_t v) const { return along(v, jobX_, raster_); }
    int32_t toJobY(int32_t v) const { return along(v, jobY_, raster_); }

private:
    // v x to / from, to the nearest whole dot.
    static int16_t along(int32_t v, int32_t to, int32_t from) {
        const double scaled = std::floor(static_cast<double>(v) * to / from + 0.5);
        return graphics::saturate16(static_cast<int32_t>(scaled));
    }
    // The raster dot holding the middle of [a, b) in the job's dots, one
    // below the largest coordinate so that the dot after it is one too.
    int16_t middleDot(int32_t a, int32_t b, int32_t job) const {
        const double dot = std::floor((static_cast<double>(a) + b) / 2 * raster_ / job);
        return graphics::saturate16(static_cast<int32_t>(std::min(dot, 32766.0)));
    }

    uint16_t raster_;
    uint16_t jobX_, jobY_;
};

// A band of a page reduced to the raster resolution: `source`, the band's
// dots, makes `width` x `height` dots. A reduction by two (1200 dpi to
// 600) of a band in the job's dots takes them in the pairs the printer's
// dots hold, from an even one on: `phaseX` (`phaseY`) is 1 where the
// destination starts at an odd dot of the job's, else 0. Deviation: that
// odd dot joins the first output dot, a dot from its place (its own pair's
// raster dot lies before the destination, whose edges round to the
// nearest raster dots); a page's bands start at even dots. Any other
// reduction spreads the source evenly over the output.
struct BandReduction {
    GRect16 source;
    int32_t width = 0;
    int32_t height = 0;
    bool pairs = false;
    int32_t phaseX = 0;
    int32_t phaseY = 0;
};

// A band of `bitsPerPixel` whose source lies within it, reduced to a
// bitmap of some size.
static bool reducible(const GBitmap& band, uint32_t bitsPerPixel, const BandReduction& to) {
    const GRect16& source = to.source;
    return band.bitsPerPixel() == bitsPerPixel && source.right > source.left && source.bottom > source.top &&
           to.width > 0 && to.height > 0 && source.left >= 0 && source.top >= 0 &&
           source.right <= static_cast<int32_t>(band.width()) && source.bottom <= static_cast<int32_t>(band.height());
}

// The source dots [first[o], first[o + 1]) each of `count` output dots
// covers along one axis, from `from` to `to` (see BandReduction). Pairing
// by the ratio of the band's extent to the output's instead paired each
// odd dot with the next even one where that extent is odd (A4's imageable
// width at 1200 dpi): the page moved by a dot, every edge on an even dot
// half a dot wide.
static void coveredSpans(int32_t* first, int32_t from, int32_t to, int32_t count, bool pairs, int32_t phase) {
    const int32_t extent = to - from;
    for (int32_t o = 0; o <= count; ++o)
        first[o] = pairs ? std::clamp(from + 2 * o + phase, from, to)
                         : from + static_cast<int32_t>(int64_t{o} * extent / count);
    first[0] = from;
    first[count] = to;
}

// A one-bit band of a page printed as raster, its ink where its bits are
// 0 (as the band prints unreduced), reduced to one bit in the same sense,
// keeping the ink of every cell of 4 x 4 output dots (a halftone cell of
// the engine's 1200-dpi 8 x 8 matrix): each cell prints as many dots as
// its share of ink adds up to, the remainder carried to the cells around
// it by Floyd and Steinberg's weights (each row of cells the other way),
// on the dots that hold most ink (ties by an ordered matrix). Picking one
// dot of each block instead would lose lines thinner than the reduction
// and turn the engine's halftones black or white; dithering the shares
// with an ordered matrix beat against the engine's own halftone (greys of
// 10 to 90 % printed at a few far-off levels); diffusing each dot's error
// to the dots beside it lost a grey line a dot of 1200 dpi wide running
// along the rows (its share, a quarter of a dot, went into the paper
// below it, where it never added up to a dot) or printed it twice as dark
// where its halftone left every other dot of it empty. A cell never prints
// a dot where its source holds no ink, nor leaves paper where it holds
// nothing else, and the error it carries is held within half a dot.
// Empty without memory.
GBitmap inkKeptByCells(const GBitmap& band, const BandReduction& to) {
    if (!reducible(band, 1, to)) return GBitmap();
    const int32_t width = to.width, height = to.height;
    const GRect16& source = to.source;
    // A dot's ink in 1/16 steps of the 255 levels.
    constexpr int32_t kWhole = 255 * 16;
    constexpr int32_t kHalf = kWhole / 2;
    constexpr int32_t kCell = 4;
    const uint32_t rowBytes = (static_cast<uint32_t>(width) + 7) / kBitsPerByte;
    const std::size_t size = std::size_t{rowBytes} * static_cast<std::size_t>(height);
    auto* bits = static_cast<uint8_t*>(runtime::malloc(size));
    const int32_t cells = (width + kCell - 1) / kCell;
    const auto span = static_cast<uint32_t>(cells + 2);
    HeapBuffer row, inks, errors, columns, rows;
    if (!bits || !row.allocate(band.bytesForSpan(0, band.width()) + 1) ||
        !inks.allocate(static_cast<uint32_t>(kCell * width) * sizeof(int32_t)) ||
        !errors.allocate(2 * span * sizeof(int32_t)) ||
        !columns.allocate((static_cast<uint32_t>(width) + 1) * sizeof(int32_t)) ||
        !rows.allocate((static_cast<uint32_t>(height) + 1) * sizeof(int32_t))) {
        runtime::free(bits);
        return GBitmap();
    }
    // Every dot paper until a cell inks it (index 0 black, 1 white).
    std::memset(bits, 0xFF, size);
    auto* first = reinterpret_cast<int32_t*>(columns.data);
    auto* firstRow = reinterpret_cast<int32_t*>(rows.data);
    coveredSpans(first, source.left, source.right, width, to.pairs, to.phaseX);
    coveredSpans(firstRow, source.top, source.bottom, height, to.pairs, to.phaseY);
    const auto lastOf = [](const int32_t* f, int32_t o) { return std::max(f[o] + 1, f[o + 1]); };
    auto* ink = reinterpret_cast<int32_t*>(inks.data);
    auto* here = reinterpret_cast<int32_t*>(errors.data);
    int32_t* next = here + span;
    std::fill(here, here + 2 * span, 0);
    // The order dots of equal ink take within a cell.
    static constexpr uint8_t kRank[kCell][kCell] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int32_t cy = 0; cy * kCell < height; ++cy) {
        const int32_t oy0 = cy * kCell, down = std::min(kCell, height - oy0);
        // The ink of each output dot of the cells' rows.
        for (int32_t k = 0; k < down; ++k) {
            const int32_t y0 = firstRow[oy0 + k], y1 = lastOf(firstRow, oy0 + k);
            int32_t* line = ink + k * width;
            std::fill(line, line + width, 0);
            for (int32_t y = y0; y < y1; ++y) {
                const uint32_t n =
                    band.readSpan(row.data, 0, band.width(), static_cast<uint32_t>(y), graphics::kSpanGray);
                for (int32_t ox = 0; ox < width; ++ox) {
                    const int32_t x = first[ox], x1 = lastOf(first, ox);
                    if (x1 - x == 2 && x % 2 == 0) {
                        // Two columns a dot, a pair of bits of one byte.
                        static constexpr uint8_t kPairWhite[4] = {0, 1, 1, 2};
                        if (static_cast<uint32_t>(x / 8) < n)
                            line[ox] += kPairWhite[row.data[x / 8] >> (6 - x % 8) & 3];
                        continue;
                    }
                    for (int32_t c = x; c < x1; ++c)
                        if (static_cast<uint32_t>(c / 8) < n && (row.data[c / 8] >> (7 - c % 8) & 1)) ++line[ox];
                }
            }
            // White dots counted, as ink of a whole dot.
            for (int32_t ox = 0; ox < width; ++ox) {
                const auto covered = (lastOf(first, ox) - first[ox]) * (y1 - y0);
                line[ox] = static_cast<int32_t>((int64_t{covered - line[ox]} * kWhole + covered / 2) / covered);
            }
        }
        const int32_t step = cy % 2 ? -1 : 1;
        for (int32_t i = 0; i < cells; ++i) {
            const int32_t cx = step > 0 ? i : cells - 1 - i;
            const int32_t ox0 = cx * kCell, across = std::min(kCell, width - ox0);
            // The cell's dots, the inkiest first.
            struct Dot {
                int32_t ink;
                int32_t rank;
                int32_t x, y;
                bool before(const Dot& o) const { return ink > o.ink || (ink == o.ink && rank < o.rank); }
            };
            Dot dots[kCell * kCell];
            int32_t count = 0, sum = 0, black = 0, inked = 0;
            for (int32_t k = 0; k < down; ++k)
                for (int32_t j = 0; j < across; ++j) {
                    const int32_t v = ink[k * width + ox0 + j];
                    sum += v;
                    black += v == kWhole;
                    inked += v > 0;
                    Dot d{v, kRank[k][j], ox0 + j, oy0 + k};
                    int32_t at = count++;
                    for (; at > 0 && d.before(dots[at - 1]); --at) dots[at] = dots[at - 1];
                    dots[at] = d;
                }
            const int32_t value = sum + here[cx + 1];
            const int32_t printed = std::clamp((std::max(value, 0) + kHalf) / kWhole, black, inked);
            for (int32_t k = 0; k < printed; ++k) {
                uint8_t* out = bits + std::size_t{rowBytes} * static_cast<std::size_t>(dots[k].y);
                out[dots[k].x / 8] = static_cast<uint8_t>(out[dots[k].x / 8] & ~(0x80 >> (dots[k].x % 8)));
            }
            const int32_t error = std::clamp(value - printed * kWhole, 1 - kHalf, kHalf - 1);
            const int32_t ahead = error * 7 / 16, behind = error * 3 / 16, below = error * 5 / 16;
            here[cx + 1 + step] += ahead;
            next[cx + 1 - step] += behind;
            next[cx + 1] += below;
            next[cx + 1 + step] += error - ahead - behind - below;
        }
        std::swap(here, next);
        std::fill(next, next + span, 0);
    }
    // Index 0 black, 1 white, as the band's surface.
    auto* palette = new GPaletteTable(nullptr, 0);
    if (!palette || !palette->append(GRGBColor(0, 0, 0, graphics::kOpaque)) ||
        !palette->append(GRGBColor(0xFF, 0xFF, 0xFF, graphics::kOpaque))) {
        delete palette;
        runtime::free(bits);
        return GBitmap();
    }
    return GBitmap(1, bits, static_cast<uint32_t>(size), 1, 0, 0, static_cast<int16_t>(width),
                   static_cast<int16_t>(height), 1, 1, graphics::kColorOrderRGB, graphics::kCompressionNone, palette,
                   0);
}

// A 24-bit band of a page printed as raster reduced to `width` x `height`
// dots of the raster resolution, each the mean colour of the dots it
// covers: the printer halftones the colours itself, and a line thinner
// than the reduction (a hatch's at 1200 dpi is one dot of it) prints at
// its share of ink. Taking one dot of each block instead printed such a
// line in full or not at all by where it fell (hatches at twice their
// darkness or gone). Empty without memory.
GBitmap colourShareAveraged(const GBitmap& band, const BandReduction& reduction) {
    if (!reducible(band, 24, reduction)) return GBitmap();
    const GRect16& source = reduction.source;
    const int32_t width = reduction.width, height = reduction.height;
    const int32_t w = source.right - source.left;
    constexpr uint32_t kChannels = 3;
    const uint32_t rowBytes = static_cast<uint32_t>(width) * kChannels;
    const std::size_t size = std::size_t{rowBytes} * static_cast<std::size_t>(height);
    auto* bits = static_cast<uint8_t*>(runtime::malloc(size));
    HeapBuffer row, sums, columns, rows;
    if (!bits || !row.allocate(band.bytesForSpan(0, band.width()) + kChannels) ||
        !sums.allocate(rowBytes * sizeof(uint32_t)) ||
        !columns.allocate((static_cast<uint32_t>(width) + 1) * sizeof(int32_t)) ||
        !rows.allocate((static_cast<uint32_t>(height) + 1) * sizeof(int32_t))) {
        runtime::free(bits);
        return GBitmap();
    }
    auto* sum = reinterpret_cast<uint32_t*>(sums.data);
    // The source columns and rows an output dot covers, [first[o],
    // lastOf(o)), at least one.
    auto* first = reinterpret_cast<int32_t*>(columns.data);
    auto* firstRow = reinterpret_cast<int32_t*>(rows.data);
    coveredSpans(first, source.left, source.right, width, reduction.pairs, reduction.phaseX);
    coveredSpans(firstRow, source.top, source.bottom, height, reduction.pairs, reduction.phaseY);
    const auto lastOf = [](const int32_t* f, int32_t o) { return std::max(f[o] + 1, f[o + 1]); };
    // The output dots that take two columns each from the source's left
    // edge on (the reduction from 1200 dpi to 600).
    const int32_t halves = reduction.pairs && reduction.phaseX == 0 ? std::min(width, w / 2) : 0;
    for (int32_t oy = 0; oy < height; ++oy) {
        const int32_t y0 = firstRow[oy], y1 = lastOf(firstRow, oy);
        std::fill(sum, sum + rowBytes, 0u);
        for (int32_t y = y0; y < y1; ++y) {
            // The source's columns only, from its left edge on.
            const auto n = static_cast<int32_t>(
                band.readSpan(row.data, static_cast<uint32_t>(source.left), static_cast<uint32_t>(source.right),
                              static_cast<uint32_t>(y), graphics::kSpanRGB) /
                kChannels);
            int32_t ox = 0;
            if (n == w) {
                // Two columns a dot.
                const uint8_t* from = row.data;
                uint32_t* to = sum;
                for (; ox < halves; ++ox, from += 2 * kChannels, to += kChannels) {
                    to[0] += from[0] + from[3];
                    to[1] += from[1] + from[4];
                    to[2] += from[2] + from[5];
                }
            }
            for (; ox < width; ++ox) {
                const int32_t x0 = first[ox] - source.left, x1 = lastOf(first, ox) - source.left;
                const int32_t read = std::min(x1, n);
                uint32_t* to = sum + std::size_t{kChannels} * static_cast<uint32_t>(ox);
                const uint8_t* from = row.data + std::size_t{kChannels} * static_cast<uint32_t>(x0);
                for (int32_t x = x0; x < read; ++x, from += kChannels) {
                    to[0] += from[0];
                    to[1] += from[1];
                    to[2] += from[2];
                }
                // Dots past what was read count as paper.
                if (read < x1) {
                    const auto paper = static_cast<uint32_t>(x1 - std::max(read, x0)) * 255u;
                    for (uint32_t c = 0; c < kChannels; ++c) to[c] += paper;
                }
            }
        }
        uint8_t* out = bits + std::size_t{rowBytes} * static_cast<std::size_t>(oy);
        for (int32_t ox = 0; ox < width; ++ox) {
            const auto covered = static_cast<uint32_t>((lastOf(first, ox) - first[ox]) * (y1 - y0));
            for (uint32_t c = 0; c < kChannels; ++c)
                out[ox * kChannels + c] = static_cast<uint8_t>((sum[ox * kChannels + c] + covered / 2) / covered);
        }
    }
    return GBitmap(1, bits, static_cast<uint32_t>(size), 1, 0, 0, static_cast<int16_t>(width),
                   static_cast<int16_t>(height), 24, 1, graphics::kColorOrderRGB, graphics::kCompressionNone, nullptr,
                   0);
}

// The bitmap a raster is drawn from: expanded when compressed, with a grey
// palette on a monochrome printer, and as format 1 takes it when it is a
// colour or grey pattern. False when nothing is drawn; `status` then says
// whether for want of memory.
bool preparedBitmap(GPcl5eMembers& m, GPcl5eRaster& r, uint16_t& status) {
    status = 0;
    // A compressed bitmap is drawn from its expansion. Deviation: one that
    // does not expand to its own size is not drawn as it is (rows of
    // garbage, too short): its call fails.
    bool lacksMemory = false;
    r.bitmap = expandedBitmap(r.bitmap, &lacksMemory);
    if (lacksMemory) {
        status = kStatusNoMemory;
        return false;
    }
    if (r.bitmap.isCompressed()) {
        status = pipeline::kBadRasterStatus;
        return false;
    }
    if (m.colorMode == kColorModeMonochrome) {
        r.bitmap = withGrayPalette(r.bitmap);
        if (r.bitmap.isNull()) {
            status = kStatusNoMemory;
            return false;
        }
    }
    const bool colourModes = m.colorMode == kColorModeColor || m.colorMode == kColorModeGray;
    if (r.patternMode && colourModes && !(m.colorMode == kColorModeGray && r.bitmap.bitsPerPixel() > kBitsPerByte)) {
        // A grey pipeline makes grey levels of deep pixels itself.
        r.bitmap = pcl5ePatternBitmap(r.bitmap);
        if (r.bitmap.isNull()) return false;
    }
    return true;
}

// How the pipeline treats a raster: resampled or only reduced, cropped to
// the clip or not, and the form of its output pixels.
struct RasterFlags {
    bool resample = true;
    bool crop = true;
    int mode = graphics::kRasterModeGrayComplemented;
};

RasterFlags rasterFlags(const GPcl5eMembers& m, const GPcl5eRaster& r) {
    RasterFlags f;
    const uint32_t bpp = r.bitmap.bitsPerPixel();
    f.resample = !((bpp == 1 || bpp == 4) && r.preScaled);
    if (m.colorMode == kColorModeColor || m.colorMode == kColorModeGray) {
        f.mode = m.colorMode == kColorModeColor ? graphics::kRasterModeRGB : graphics::kRasterModeGray;
        f.resample = false;
        f.crop = r.patternMode != 0;
    } else if (r.preScaled) {
        f.mode = graphics::kRasterModeGrayInverted;
    }
    if (!f.crop && r.clip) {
        GRect16 box;
        if (r.clip->isExclusive() != 0 || (r.clip->boundingRectangle(box) && !containsRect(box, r.destination)))
            f.crop = true;
    }
    return f;
}

// The pipeline from the bitmap to the encoded rows (the adaptive encoder,
// when the method is adaptive, is handed back for its seed row); null
// without memory, also when a stage was left out for want of it: it would
// print other rows (not dithered, not clipped, not encoded).
GRasterPipeline* newRasterPipeline(const GPcl5eMembers& m, const GPcl5eRaster& r, const RasterFlags& f,
                                   GRect16* destination, int32_t method, GAdaptiveEncoder*& adaptive) {
    GScanlineEncoder* encoder = nullptr;
    adaptive = nullptr;
    if (method == kMethodAdaptive)
        encoder = adaptive = new GAdaptiveEncoder(1, 0);
    else
        encoder = new GUncompressedEncoder(1, 0);
    if (!encoder) return nullptr;

    GRasterPipelineSpec spec;
    spec.source = r.source;
    spec.destination = destination;
    spec.clip = f.crop ? r.clip : nullptr;
    // A colour image the printer would scale is resampled here when it is
    // cut: the printer cannot cut a scaled image.
    spec.force = f.crop && spec.clip && !r.patternMode ? 1 : 0;
    spec.bitmap = r.bitmap;
    spec.mode = f.mode;
    spec.policy = f.resample ? graphics::kResampleAlways : graphics::kResampleReduceOnly;
    spec.matrix = m.ditherMatrix;
    spec.last = encoder;
    spec.gray = m.grayConversion ? m.grayConversion : defaultGray;
    GRasterPipeline* pipeline = new GRasterPipeline(spec);
    if (!pipeline) {
        delete encoder;
        return nullptr;
    }
    if (pipeline->lacksMemory()) {
        delete pipeline;
        return nullptr;
    }
    return pipeline;
}

// The commands in front of the rows: a pattern's header, or the cursor
// move, presentation and size of an image and its first compression method.
void startRaster(GPcl5e& g, const GPcl5eRaster& r, const RasterGrid& grid, const GRect16& destination,
                 int32_t width, int32_t height, uint8_t outBits, bool crop, int32_t method) {
    GPcl5eMembers& m = pcl5eMembers(g);
    pcl5eLeaveHpgl(g, 0, false);
    if (r.patternMode) {
        if (m.colorMode == kColorModeMonochrome || (r.uncolouredResolution > 0 && outBits == 1))
            putCommand(g, "#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fD%I2",
                       {{'A', r.patternId},
                        {'B', width},
                        {'C', height},
                        {'D', r.uncolouredResolution > 0 ? r.uncolouredResolution : grid.resolution()}});
        else
            putCommand(g, "#1b*c%fA%A0G#1b*c%fBE*7+8/iC*8+%A0W#01#00%fE%H1#00%fC%I2%fB%I2",
                       {{'A', r.patternId}, {'B', width}, {'C', height}, {'E', outBits}});
        if (r.patternSent) *r.patternSent = 1;
        return;
    }
    // Drawing coordinates count from the imageable area's corner, where
    // the page frame puts GL/2's origin too; the cursor from the logical
    // page's left edge and the sheet's top.
    const int32_t top = m.media ? m.media->imageableOrigin().y() : 0;
    pcl5eMoveCursor(g, grid.toJobX(destination.left) + pcl5eImageableShift(g), grid.toJobY(destination.top) + top,
                    true, true);
    if (m.rasterPresentationPending) {
        putCommand(g, "#1B*r0F");
        m.rasterPresentationPending = 0;
    }
    const Registers size = {{'A', grid.resolution()},
                            {'B', width},
                            {'C', height},
                            {'D', destination.right - destination.left},
                            {'E', destination.bottom - destination.top}};
    if (m.colorMode == kColorModeMonochrome)
        putCommand(g, "#1B*r%fB%A0s1A", size);
    else if (crop)
        putCommand(g, "#1B*r%fB%A0s%fC%A0t1A", size);
    else
        putCommand(g, "#1B*t%f720D*A/%F1h%f720E*A/%F1V#1B*r%fB%A0s%fC%A0t3A", size);
    putCommand(g, method == kMethodAdaptive  ? "#1B*b5M"
                  : method == kMethodDeltaRow ? "#1B*b3M"
                                              : "#1B*b2M");
}

// The rows of one raster, sent in chunks. A row larger than a chunk may
// hold gets a chunk of its own, so that every row makes progress.
class RasterRowSender {
public:
    RasterRowSender(GPcl5e& g, const GPcl5eRaster& r, GRasterPipeline& pipeline, GAdaptiveEncoder* adaptive,
                    int32_t method, int32_t width, int32_t height, uint8_t outBits)
        : g_(g),
          pattern_(r.patternMode != 0),
          pipeline_(pipeline),
          adaptive_(adaptive),
          method_(method),
          height_(height),
          perRow_(method == kMethodTiff || method == kMethodDeltaRow),
          // A pattern row holds exactly the bytes its header counts.
          patternRow_(pattern_ ? (static_cast<uint32_t>(width) * outBits + 7) / kBitsPerByte : 0),
          chooser_(method) {}

    // Sends the rows; false when rows could not be held or encoded for
    // want of memory (the rows so far are sent).
    bool send() {
        const uint32_t rowSize = pipeline_.rowBufferSize();
        const uint32_t chunkRow = rowSize > patternRow_ ? rowSize : patternRow_;
        const uint32_t chunkSize =
            chunkRow + kRasterRowHeader > static_cast<uint32_t>(kRasterChunkLimit + kRasterRowHeader)
                ? chunkRow + kRasterRowHeader
                : static_cast<uint32_t>(kRasterChunkLimit + kRasterRowHeader);
        noMemory_ = !row_.allocate(rowSize) || !chunk_.allocate(chunkSize + kMethodSwitchRoom);
        done_ = noMemory_;
        while (!done_ && sent_ < height_) {
            const uint32_t length = fillChunk();
            if (noMemory_) break;
            if (length == 0) continue;
            if (method_ == kMethodAdaptive) {
                putCommand(g_, "#1B*b%fA%A0W", {{'A', static_cast<int32_t>(length)}});
                if (adaptive_) adaptive_->resetSeedRow();
            }
            pclStreamWrite(g_.stream(), chunk_.data, static_cast<int32_t>(length));
        }
        return !noMemory_;
    }

    // The bytes a pattern's header counts, and those its rows carried.
    uint64_t patternDeclared() const { return uint64_t{patternRow_} * static_cast<uint32_t>(height_); }
    uint64_t patternSent() const { return patternBytes_; }

private:
    // Fills the chunk with rows; its length.
    uint32_t fillChunk() {
        uint32_t length = 0;
        while (sent_ < height_) {
            if (repeatLeft_ == 0) {
                if (length > 0 && uint64_t{row_.size} + length >= static_cast<uint64_t>(kRasterChunkLimit)) break;
                if (!fetch()) break;
                repeatLeft_ = fetched_.repeat == 0 ? 1 : fetched_.repeat;
            }
            const bool added = perRow_ ? addEncodedRow(length) : pattern_ ? addPatternRows(length) : addRow(length);
            if (!added) break;
            sent_ += fetched_.covered;
            --repeatLeft_;
        }
        return length;
    }

    // The pipeline's next row; false at its end or on a failure.
    bool fetch() {
        uint16_t status = pipeline_.fetchRow(row_.data, row_.size, fetched_);
        if (status == graphics::kFetchBufferTooSmall) {
            if (!row_.allocate(pipeline_.rowBufferSize())) {
                noMemory_ = done_ = true;
                return false;
            }
            status = pipeline_.fetchRow(row_.data, row_.size, fetched_);
        }
        if (status != graphics::kFetchOk || fetched_.covered == 0 || fetched_.length > row_.size) {
            done_ = true;
            return false;
        }
        return true;
    }

    // The row in its smallest form, behind a method change when it needs one.
    bool addEncodedRow(uint32_t& length) {
        const uint8_t* encoded = nullptr;
        uint32_t size = 0;
        int32_t rowMethod = 0;
        if (!chooser_.encode(row_.data, fetched_.length, encoded, size, rowMethod)) {
            noMemory_ = done_ = true;
            return false;
        }
        if (length > 0 && uint64_t{length} + kRasterRowHeader + kMethodSwitchRoom + size > chunk_.size) return false;
        if (rowMethod != chooser_.current())
            appendText(chunk_, length, "\033*b%uM", static_cast<uint32_t>(rowMethod));
        appendText(chunk_, length, "\033*b%uW", size);
        std::memcpy(chunk_.data + length, encoded, size);
        length += size;
        chooser_.accept(row_.data, fetched_.length, rowMethod);
        return true;
    }

    // Every output row the sending stands for gets its copy, never more
    // rows than the pattern's header counts.
    bool addPatternRows(uint32_t& length) {
        const uint32_t left = static_cast<uint32_t>(height_ - sent_);
        const uint32_t copies = fetched_.covered < left ? fetched_.covered : left;
        const uint64_t bytes = uint64_t{patternRow_} * copies;
        if (uint64_t{length} + kRasterRowHeader + bytes > chunk_.size) {
            if (length == 0) done_ = true;
            return false;
        }
        for (uint32_t i = 0; i < copies; ++i) {
            const uint32_t given = fetched_.length < patternRow_ ? fetched_.length : patternRow_;
            std::memcpy(chunk_.data + length, row_.data, given);
            std::memset(chunk_.data + length + given, 0, patternRow_ - given);
            length += patternRow_;
        }
        patternBytes_ += bytes;
        return true;
    }

    // The row as the encoder made it.
    bool addRow(uint32_t& length) {
        if (length > 0 && uint64_t{length} + kRasterRowHeader + fetched_.length > chunk_.size) return false;
        std::memcpy(chunk_.data + length, row_.data, fetched_.length);
        length += fetched_.length;
        return true;
    }

    GPcl5e& g_;
    const bool pattern_;
    GRasterPipeline& pipeline_;
    GAdaptiveEncoder* adaptive_;
    const int32_t method_;
    const int32_t height_;
    const bool perRow_;
    const uint32_t patternRow_;
    RowMethodChooser chooser_;
    HeapBuffer row_;
    HeapBuffer chunk_;
    GScanlineRow fetched_;
    int32_t sent_ = 0;
    uint32_t repeatLeft_ = 0;
    uint64_t patternBytes_ = 0;
    bool noMemory_ = false;
    bool done_ = false;
};

}  // namespace

uint16_t pcl5eDrawRaster(GPcl5e& g, const GPcl5eRaster& raster) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (isEmpty(raster.destination) || raster.bitmap.isNull()) return 0;
    GPcl5eRaster r = raster;
    // An image goes in the raster resolution's dots; a pattern is made in
    // them already.
    const RasterGrid grid(m);
    std::optional<GClipToSingleRectangle> gridClip;
    const GRect16 jobDestination = r.destination;
    if (!r.patternMode && grid.reduces()) {
        r.destination = grid.imageToRaster(r.destination);
        if (isEmpty(r.destination)) return 0;
        if (GRect16 box; r.clip && r.clip->boundingRectangle(box)) {
            // A clip's edges on the nearest dots, as the image's: clips
            // side by side (the bands of a clip region) share their edges.
            // One that holds no dot of them draws nothing (its rows are its
            // neighbour's).
            box = grid.toRaster(box);
            if (r.clip->isExclusive() == 0 && isEmpty(box)) return 0;
            gridClip.emplace(box, r.clip->isExclusive(), r.clip->isWinding());
            r.clip = &*gridClip;
        }
    }
    if (uint16_t status = 0; !preparedBitmap(m, r, status)) return status;
    const bool inJobDots = r.source.right - r.source.left == jobDestination.right - jobDestination.left &&
                           r.source.bottom - r.source.top == jobDestination.bottom - jobDestination.top;
    const BandReduction reduction{r.source,
                                  r.destination.right - r.destination.left,
                                  r.destination.bottom - r.destination.top,
                                  grid.halves() && inJobDots,
                                  2 * r.destination.left - jobDestination.left,
                                  2 * r.destination.top - jobDestination.top};
    if (!r.patternMode && grid.reduces() && r.preScaled && m.colorMode == kColorModeMonochrome &&
        r.bitmap.bitsPerPixel() == 1) {
        // A band of the page, in the job's dots: reduced to the raster
        // resolution's as a band of that resolution, sent as it is.
        r.bitmap = inkKeptByCells(r.bitmap, reduction);
        if (r.bitmap.isNull()) return kStatusNoMemory;
        r.source = GRect16{0, 0, static_cast<int16_t>(r.bitmap.width()), static_cast<int16_t>(r.bitmap.height())};
    } else if (!r.patternMode && grid.reduces() && r.preScaled &&
               (m.colorMode == kColorModeColor || m.colorMode == kColorModeGray) && r.bitmap.bitsPerPixel() == 24) {
        // The same for a colour band: its colours averaged.
        r.bitmap = colourShareAveraged(r.bitmap, reduction);
        if (r.bitmap.isNull()) return kStatusNoMemory;
        r.source = GRect16{0, 0, static_cast<int16_t>(r.bitmap.width()), static_cast<int16_t>(r.bitmap.height())};
    }
    const RasterFlags flags = rasterFlags(m, r);

    GDevice* device = g.jobDevice();
    const int32_t method = pcl5eRasterMethod(m.colorMode, r.patternMode, r.bitmap.bitsPerPixel(), r.bitmap.width(),
                                             device && device->rendersAsRaster(0) == 1);
    GRect16 destination = r.destination;
    GAdaptiveEncoder* adaptive = nullptr;
    std::unique_ptr<GRasterPipeline> pipeline(newRasterPipeline(m, r, flags, &destination, method, adaptive));
    if (!pipeline) return kStatusNoMemory;
    const uint8_t outBits = pipeline->bitsPerPixel();
    // Format 1 takes 1 or 8 bits per pixel, format 20 one bit: a pattern of
    // any other depth would be misread, and is not sent.
    const bool colourModes = m.colorMode == kColorModeColor || m.colorMode == kColorModeGray;
    if (r.patternMode && (colourModes ? outBits != 1 && outBits != kBitsPerByte : outBits != 1)) return 0;
    if (colourModes && pcl5eSelectRasterPalette(g, pipeline->palette(), outBits, r.patternMode) < 0)
        return kStatusNoMemory;
    const GRect16 out = pipeline->bounds();
    const int32_t width = out.right - out.left;
    const int32_t height = out.bottom - out.top;
    if (width <= 0 || height <= 0 || outBits == 0) return 0;

    startRaster(g, r, grid, destination, width, height, outBits, flags.crop, method);
    RasterRowSender rows(g, r, *pipeline, adaptive, method, width, height, outBits);
    const bool whole = rows.send();
    // A pattern download carries the bytes its header counts even when its
    // rows stopped early, so that nothing after it is read as pattern data;
    // an image cut short for want of memory ends without the end of the
    // raster, the stream so far a beginning of the whole one.
    if (!whole && !r.patternMode) return kStatusNoMemory;
    if (r.patternMode) padPattern(g, rows.patternDeclared(), rows.patternSent());
    putCommand(g, "#1B*rC");
    m.cursorXUnknown = 1;
    m.cursorYUnknown = 1;
    return whole ? 0 : kStatusNoMemory;
}

}  // namespace pcl

// --- The generator's raster handler -------------------------------------------------------

namespace pcl {

namespace {

// The device dot whose edge lies nearest to `value`: an image's edges fall
// where a fill's with the same bounds do (a fill covers the dots whose
// middles it holds), not up to a dot before them.
int16_t nearestEdge(GReal value) {
    const double v = std::floor(static_cast<double>(value.toFloat()) + 0.5);
    return pcl::saturate16(GReal(v).toLong());
}

void order(GRect16& r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
}

uint16_t drawRasterGraphic(GPcl5e& g, GRasterGraphic& graphic, const GClip* clip) {
    using namespace pcl::frame;
    GPcl5eMembers& m = pcl5eMembers(g);
    pcl5eLeaveHpgl(g, kPendingSourceTransparency | kPendingPatternTransparency | kPendingLogicalOp, false);
    pcl5eActivatePaintKeepPalette(g, m.brushKind, gl2::kPaintIndexBrush);

    // Drawing coordinates land on the cursor's frame through the page's
    // placement (its transform's scale, turn and offset). A pre-scaled
    // graphic (a band of a page printed as raster) stands at its printed
    // size already: only the offset moves it.
    const GPcl5ePlacement page = pcl5ePlacement(g, GPcl5eOrigin::ImageableArea);
    const int32_t preScaled = graphic.isPreScaled();
    GPcl5ePlacement unscaled = page;
    unscaled.scaleX = GReal(int32_t{1});
    unscaled.scaleY = GReal(int32_t{1});
    const GPcl5ePlacement& placement = preScaled ? unscaled : page;
    // The visible part: the imageable area, in drawing coordinates.
    GRect16 visible = pcl5eImageableInDrawing(g, placement);
    GRect16 box;
    if (clip && clip->isExclusive() != 1 && clip->boundingRectangle(box)) {
        visible = graphics::intersection(visible, box);
        if (isEmpty(visible)) return g.takeWriteStatus();
    }
    GClipToRectangle window(&visible, 1, 0, 1);
    GRect16 source, destination;
    // Deviation: where the visible part's edges fall inside source pixels,
    // the whole pixels that hold it keep their own destination (a little
    // beyond the visible part) and the rows are cut to the visible part,
    // instead of those whole pixels being squeezed into the visible part:
    // that printed every cell of a clipped, stretched image narrower than
    // the other page languages and the engine print it.
    const bool exact = graphic.clipRects(&window, source, destination) != 0;
    if (isEmpty(source) || isEmpty(destination)) return g.takeWriteStatus();
    // Into the cursor's frame; the raster's start adds the imageable
    // area's corner back, so it is taken off here.
    const int32_t cornerX = pcl5eImageableShift(g);
    const int32_t cornerY = m.media ? m.media->imageableOrigin().y() : 0;
    auto toDevice = [&](GRect16 r) {
        auto along = [](int16_t v, GReal scale, int32_t origin, int32_t corner) {
            return nearestEdge(GReal(int32_t{v}) * scale + GReal(origin - corner));
        };
        r.left = along(r.left, placement.scaleX, placement.x, cornerX);
        r.right = along(r.right, placement.scaleX, placement.x, cornerX);
        r.top = along(r.top, placement.scaleY, placement.y, cornerY);
        r.bottom = along(r.bottom, placement.scaleY, placement.y, cornerY);
        order(r);
        return r;
    };
    destination = toDevice(destination);
    visible = toDevice(visible);
    if (!isEmpty(visible)) {
        GClipToSingleRectangle cut(visible, 0, 1);
        GPcl5eRaster raster;
        raster.bitmap = graphic.bitmap();
        raster.source = source;
        raster.destination = destination;
        raster.preScaled = preScaled;
        if (!exact) raster.clip = &cut;
        if (const uint16_t drawn = pcl5eDrawRaster(g, raster)) {
            const uint16_t written = g.takeWriteStatus();
            return written ? written : drawn;
        }
    }
    return g.takeWriteStatus();
}

}  // namespace

uint16_t pcl5eRaster(GPcl5e& g, GRasterGraphic& graphic) {
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    const GClip* clip = graphics ? dynamic_cast<const GClip*>(graphics->findById(graphics::kClipId)) : nullptr;
    if (const auto* list = dynamic_cast<const GClipToRectangle*>(clip); list && list->count() != 1) {
        // Each rectangle of a clip list clips one drawing of the raster.
        for (uint32_t i = 0; i < list->count(); ++i) {
            GClipToSingleRectangle one(list->rectangle(i), list->isExclusive(), list->isWinding());
            if (const uint16_t status = drawRasterGraphic(g, graphic, &one)) return status;
        }
        return g.takeWriteStatus();
    }
    return drawRasterGraphic(g, graphic, clip);
}

}  // namespace pcl

void GPcl5e::setUpColor() { pcl::pcl5eSetUpColor(*this); }

uint16_t GPcl5e::onColorMap(GColorMap& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onHalftone(GHalftone& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onRaster(GRasterGraphic& graphic) { return pcl::pcl5eRaster(*this, graphic); }

// --- Raster paints as user patterns -------------------------------------------------------

namespace pcl {

namespace {

// Levels of the fixed palette deep tiles are reduced to.
constexpr uint32_t kRedLevels = 8;
constexpr uint32_t kGreenLevels = 8;
constexpr uint32_t kBlueLevels = 4;

uint8_t levelIndex(uint8_t value, uint32_t levels) {
    return static_cast<uint8_t>((uint32_t{value} * (levels - 1) + 127) / 255);
}

uint8_t levelValue(uint32_t index, uint32_t levels) {
    return static_cast<uint8_t>((index * 255 + (levels - 1) / 2) / (levels - 1));
}

// An 8-bit bitmap of width x height over `indices` (adopted, from the
// driver heap) with the palette (adopted; null for grey levels).
GBitmap indexedBitmap(uint8_t* indices, uint32_t width, uint32_t height, GPaletteTable* palette) {
    return GBitmap(1, indices, width * height, 1, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height),
                   kBitsPerByte, 1, graphics::kColorOrderRGB, graphics::kCompressionNone, palette, 0);
}

int32_t downloadRasterPattern(GPcl5e& g, GRasterPaint& paint, int16_t id, uint8_t& palette);

}  // namespace

GBitmap pcl5ePatternBitmap(const GBitmap& bitmap) {
    const uint32_t bits = bitmap.bitsPerPixel();
    if (bitmap.isNull() || bits == 1 || bits == kBitsPerByte) return bitmap;
    const uint32_t w = bitmap.width();
    const uint32_t h = bitmap.height();
    if (w == 0 || h == 0 || w > kMaxPatternTileSide || h > kMaxPatternTileSide || (bits != 4 && bits != 24))
        return GBitmap();
    HeapBuffer span;
    auto* indices = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(w) * h));
    if (!indices || !span.allocate(bitmap.bytesForSpan(0, w))) {
        runtime::free(indices);
        return GBitmap();
    }
    GPaletteTable* palette = nullptr;
    const GPaletteTable* own = bitmap.palette();
    if (bits == 4) {
        // Nibbles, high one first, become bytes; without a palette the 16
        // indices stand for evenly spaced grey levels.
        if (own) palette = new GPaletteTable(*own);
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t n = bitmap.readSpan(span.data, 0, w, y, graphics::kSpanRGB);
            uint8_t* out = indices + static_cast<std::size_t>(y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t byte = x / 2 < n ? span.data[x / 2] : 0;
                const uint8_t nibble = static_cast<uint8_t>(x % 2 ? byte & 0x0F : byte >> 4);
                out[x] = own ? nibble : static_cast<uint8_t>(nibble * 17);
            }
        }
        if (own && !palette) {
            runtime::free(indices);
            return GBitmap();
        }
    } else {
        palette = new GPaletteTable(nullptr, 0);
        for (uint32_t i = 0; palette && i < kRedLevels * kGreenLevels * kBlueLevels; ++i) {
            const GRGBColor colour(levelValue(i >> 5, kRedLevels), levelValue((i >> 2) & 7, kGreenLevels),
                                   levelValue(i & 3, kBlueLevels), graphics::kOpaque);
            if (!palette->append(colour)) {
                delete palette;
                palette = nullptr;
            }
        }
        if (!palette) {
            runtime::free(indices);
            return GBitmap();
        }
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t n = bitmap.readSpan(span.data, 0, w, y, graphics::kSpanRGB);
            uint8_t* out = indices + static_cast<std::size_t>(y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = span.data + 3 * x;
                out[x] = 3 * x + 2 < n ? static_cast<uint8_t>(levelIndex(p[0], kRedLevels) << 5 |
                                                              levelIndex(p[1], kGreenLevels) << 2 |
                                                              levelIndex(p[2], kBlueLevels))
                                       : 0;
            }
        }
    }
    return indexedBitmap(indices, w, h, palette);
}

int32_t pcl5eDrawRasterPattern(GPcl5e& g, GRasterPaint& paint, int16_t id, uint8_t& palette) {
    // Memory running out anywhere on the way (a reduction, a stage or a
    // buffer left out) would give a pattern other than the tile's, or
    // none: the job fails for want of memory instead, its output ending
    // where it was still right.
    const uint32_t failedBefore = runtime::failedAllocations();
    const int32_t sent = downloadRasterPattern(g, paint, id, palette);
    if (runtime::failedAllocations() != failedBefore && g.writeStatus() == 0)
        g.setWriteState(kStatusNoMemory, 0);
    return sent;
}

namespace {

// A two-colour one-bit hatch tile (lines the 0 bits, in entry 0) turned
// over and made `scale` times larger: the lines its 1 bits, their colour
// entry 1, the ground entry 0. Empty when the ground is not white (a
// pattern whose 0 bits print white or not at all cannot carry another) or
// the tile would not fit a pattern's size.
GBitmap linesAsOnes(const GBitmap& tile, uint32_t scale) {
    const GPaletteTable* palette = tile.palette();
    if (!palette || palette->entries() != 2 || tile.bitsPerPixel() != 1 || !tile.data() || scale == 0) return GBitmap();
    const uint32_t w = tile.width(), h = tile.height();
    if (w == 0 || h == 0 || w * scale > kMaxPatternTileSide || h * scale > kMaxPatternTileSide ||
        tile.dataSize() < uint64_t{tile.stride()} * (h - 1) + (w + 7) / 8)
        return GBitmap();
    const GColor* line = palette->entry(0);
    const GColor* ground = palette->entry(1);
    if (!line || !ground) return GBitmap();
    uint8_t rgb[3];
    if (!graphics::rgbBytes(ground, rgb) || rgb[0] != 0xFF || rgb[1] != 0xFF || rgb[2] != 0xFF) return GBitmap();
    const uint32_t outW = w * scale, outH = h * scale, outStride = (outW + 7) / 8;
    const uint32_t size = outStride * outH;
    auto* bits = static_cast<uint8_t*>(runtime::malloc(size));
    const GColor* colours[2] = {ground, line};
    auto* turned = new GPaletteTable(colours, 2);
    if (!bits || !turned) {
        if (bits) runtime::free(bits);
        delete turned;
        return GBitmap();
    }
    std::memset(bits, 0, size);
    for (uint32_t y = 0; y < outH; ++y) {
        const uint8_t* in = tile.data() + uint64_t{tile.stride()} * (y / scale);
        for (uint32_t x = 0; x < outW; ++x) {
            const uint32_t from = x / scale;
            if (!((in[from / 8] >> (7 - from % 8)) & 1)) bits[y * outStride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return GBitmap(1, bits, size, 1, 0, 0, static_cast<int16_t>(outW), static_cast<int16_t>(outH), 1, 1,
                   graphics::kColorOrderRGB, graphics::kCompressionNone, turned, 0);
}

int32_t downloadRasterPattern(GPcl5e& g, GRasterPaint& paint, int16_t id, uint8_t& palette) {
    GPcl5eMembers& m = pcl5eMembers(g);
    GBitmap tile = paint.bitmap();
    if (tile.isNull()) return 0;
    // Colour patterns print on a coarser grid than the printer's dots: a
    // hatch on a white ground goes as a one-bit pattern at the printer's
    // own resolution instead, the lines its 1 bits, in the pen's colour,
    // its tile scaled by the resolution over 150 as a monochrome printer's:
    // the same size as a colour pattern's at 300 dpi scaled by /300.
    // (Deviation: not sent as a colour pattern, whose lines land on the
    // 300-dpi grid, two dots off the other languages' lines.)
    const bool hatch = paint.hatchFlag() != 0;
    if (hatch && m.colorMode != kColorModeMonochrome) {
        const uint16_t resolution = pcl5eRasterResolution(m.resolutionY);
        const GBitmap lines = linesAsOnes(tile, resolution >= 150 ? resolution / 150 : 1);
        if (!lines.isNull()) {
            int32_t sent = 0;
            GPcl5eRaster raster;
            raster.bitmap = lines;
            raster.source = GRect16{0, 0, static_cast<int16_t>(lines.width()), static_cast<int16_t>(lines.height())};
            raster.destination = raster.source;
            raster.patternMode = 1;
            raster.patternId = id;
            raster.patternSent = &sent;
            raster.uncolouredResolution = resolution;
            // What kept the tile from the printer is kept for the handler.
            if (const uint16_t status = pcl5eDrawRaster(g, raster)) g.keepFailure(status);
            if (!sent) return 0;
            palette = m.paletteSent;
            return kSentUncoloured;
        }
    }
    const uint32_t w = tile.width();
    const uint32_t h = tile.height();
    if (w == 0 || h == 0 || w > kMaxPatternTileSide || h > kMaxPatternTileSide) return 0;
    // Tiles are laid out for a coarser grid than the printer's: hatches
    // always (8-dot lines 32 dots apart at 600 dpi, the same 1.35 mm at any
    // resolution), other tiles when the job asks for scaled patterns.
    // Colour patterns print at 300 dpi, monochrome ones at the printer's
    // resolution. A printer coarser than that grid takes the tile as it
    // is, and no side grows beyond what a pattern's 16-bit size holds.
    // Deviation: scaled for the raster resolution, not the job's, as the
    // pattern's header names it (pcl5eRasterResolution): a 1200-dpi job's
    // patterns are the 600-dpi printer's, which the printer scales.
    uint32_t scale = 1;
    if (hatch || (m.patternScaling == 1 && paint.generatedFlag() == 0))
        scale = pcl5eRasterResolution(m.resolutionY) / (m.colorMode == kColorModeMonochrome ? 150u : 300u);
    const uint32_t longest = w > h ? w : h;
    if (scale * longest > 0x7FFF) scale = 0x7FFF / longest;
    if (scale == 0) scale = 1;
    if (m.colorMode == kColorModeColor && tile.bitsPerPixel() >= kBitsPerByte) {
        GBitmap reduced;
        tile.reduceToPalette(reduced);
        if (!reduced.isNull()) tile = reduced;
    }
    // The whole tile, each side scaled on its own: a tile that is not
    // square keeps its shape.
    const GRect16 source{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    const GRect16 destination{0, 0, static_cast<int16_t>(w * scale), static_cast<int16_t>(h * scale)};
    // A monochrome pattern is dithered: without a matrix of the job's, a
    // one-cell matrix halves the grey levels (dark prints, light does not).
    GDitherMatrix* jobMatrix = m.ditherMatrix;
    const uint8_t midGray = 128;
    GDitherMatrix threshold(1, 1, &midGray, m.resolutionX, 0u);
    if (m.colorMode == kColorModeMonochrome && (!jobMatrix || !jobMatrix->hasCells())) m.ditherMatrix = &threshold;
    const int32_t sent = g.drawRaster(tile, nullptr, source, destination, 1, id, 0);
    m.ditherMatrix = jobMatrix;
    if (!sent) return 0;
    palette = m.paletteSent;
    return 1;
}

}  // namespace

int32_t pcl5eDrawBitmap(GPcl5e& g, GBitmap bitmap, const GClip* clip, GRect16 source, GRect16 destination,
                        int32_t patternMode, int32_t patternId, int32_t preScaled) {
    int32_t sent = 0;
    GPcl5eRaster raster;
    raster.bitmap = bitmap;
    raster.clip = clip;
    raster.source = source;
    raster.destination = destination;
    raster.patternMode = patternMode;
    raster.patternId = static_cast<int16_t>(patternId & 0xFFFF);
    raster.preScaled = preScaled;
    raster.patternSent = &sent;
    // What kept the bitmap from the printer is kept for the next handler
    // to answer.
    if (const uint16_t status = pcl5eDrawRaster(g, raster)) g.keepFailure(status);
    // An image says nothing about what went out: it counts as drawn.
    return patternMode ? sent : 1;
}

}  // namespace pcl

int32_t GPcl5e::drawRaster(GBitmap bitmap, const GClip* clip, GRect16 source, GRect16 destination,
                           int32_t patternMode, int32_t patternId, int32_t preScaled) {
    return pcl::pcl5eDrawBitmap(*this, bitmap, clip, source, destination, patternMode, patternId, preScaled);
}

int32_t GPcl5e::drawRasterPattern(GRasterPaint& paint, int16_t id, uint8_t& palette) {
    return pcl::pcl5eDrawRasterPattern(*this, paint, id, palette);
}
