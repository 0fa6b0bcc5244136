// Raster images and patterns of the PostScript generator. A raster graphic
// becomes an image drawn by the standard procset's image procedure; a
// raster paint becomes a tiling pattern. Both go through psWriteRaster, which
// runs the bitmap through the shared scan-line pipeline (clip, reduction,
// dithering, run-length rows), chooses the colour space and writes the
// rows as data blocks in the job's encoding. The printer scales the rows to
// the destination, so rows are only reduced, never enlarged, here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <cstring>
#include <string>
#include <vector>

#include "framework/class_ids.h"
#include "framework/media.h"
#include "graphics/bitmap.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/graphics_ids.h"
#include "graphics/jpeg_encoder.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/lzw_codec.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "graphics/state.h"
#include "graphics/transform_attribute.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_raster.h"
#include "postscript/ps_settings.h"
#include "postscript/ps_vector.h"
#include "runtime/heap.h"

namespace postscript {

namespace {

// Rows go out in blocks of this many bytes.
constexpr uint32_t kBlockSize = 16384;
// Raster operations under which 1-bit images paint through the brush.
constexpr int32_t kMaskRops[] = {34, 136, 184, 186, 226};
// The largest coordinate of the page rectangle.
constexpr int16_t kFarEdge = 32767;

bool isEmpty(const GRect16& r) { return r.right <= r.left || r.bottom <= r.top; }

// The colours of a palette as bytes: grey levels, or red, green and blue;
// padded with zeros to the 2 ^ depth entries the image can index.
std::vector<uint8_t> paletteBytes(GPostScript& g, const GPaletteTable& palette, bool grey, uint32_t depth) {
    const uint32_t slots = depth >= 8 ? 256u : (1u << depth);
    const uint32_t width = grey ? 1 : 3;
    std::vector<uint8_t> bytes(size_t(slots) * width, 0);
    const uint32_t n = std::min(palette.entries(), slots);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        graphics::rgbBytes(palette.entry(i), rgb);
        if (grey)
            bytes[i] = psGrayLevel(g, rgb[0], rgb[1], rgb[2]);
        else
            std::memcpy(&bytes[size_t(i) * 3], rgb, 3);
    }
    return bytes;
}

bool allGrey(const GPaletteTable& palette) {
    if (palette.entries() > 256) return false;
    for (uint32_t i = 0; i < palette.entries(); ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        graphics::rgbBytes(palette.entry(i), rgb);
        if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) return false;
    }
    return true;
}

// A run-length (PackBits) encoding of `count` zero bytes.
void zeroRuns(uint32_t count, std::string& out) {
    while (count > 0) {
        const uint32_t n = std::min<uint32_t>(count, 128);
        out += char(257 - n);
        out += char(0);
        count -= n;
    }
}

// Collects rows into blocks and hands full blocks on.
struct BlockWriter {
    GPslibContext& ps;
    bool pattern;
    int32_t compression;
    int32_t decoder;
    std::string block;
    int32_t blockStart = 0;
    int32_t blockRows = 0;
    int32_t rowsDone = 0;

    void add(const uint8_t* data, uint32_t length) {
        if (!block.empty() && block.size() + length > kBlockSize) flush();
        block.append(reinterpret_cast<const char*>(data), length);
        ++blockRows;
        ++rowsDone;
        // Deviation: a pattern's blocks are strings on the printer, which
        // hold at most 64 KB: a row longer than a block goes in pieces of a
        // block each (the pattern reads its blocks as one stream of rows)
        // rather than whole in a block of its own.
        while (pattern && block.size() > kBlockSize) flushPiece(kBlockSize);
    }
    void flush() {
        if (block.empty() && blockRows == 0) return;
        flushPiece(block.size());
    }
    // The first `length` bytes of the block as one block of data.
    void flushPiece(size_t length) {
        if (pattern) {
            ps.writeInt(blockStart);
            ps.writeInt(blockRows);
            ps.writeInt(compression);
            ps.writeInt(decoder);
            put(ps, "AN");
            ps.writeInt(int32_t(length));
            put(ps, "l");
            ps.beginData(false);
        }
        ps.writeData(reinterpret_cast<const uint8_t*>(block.data()), length);
        if (pattern) ps.endData(compression, true);
        blockStart += blockRows;
        blockRows = 0;
        block.erase(0, length);
    }
};

// The image's place, sizes and kind: the destination's corner, the
// mapping (1: palette indices), the depth, a pattern's transparency, the
// rows' width and height and the destination's size, then the image (or
// pattern) set-up.
void imageHeader(GPslibContext& ps, const GRect16& destination, int32_t mapping, int32_t depth, int32_t width,
                 int32_t height, int32_t pattern, int32_t transparent, const PatternCellUnits* cellUnits = nullptr) {
    ps.writeInt(destination.left);
    ps.writeInt(destination.top);
    put(ps, "Q");
    ps.writeInt(mapping);
    put(ps, "h");
    ps.writeInt(depth);
    put(ps, "i");
    if (pattern) {
        ps.writeInt(transparent ? 1 : 0);
        put(ps, "m");
    }
    ps.writeInt(width);
    put(ps, "j");
    ps.writeInt(height);
    put(ps, "k");
    if (cellUnits) {
        ps.writeReal(cellUnits->width);
        ps.writeReal(cellUnits->height);
    } else {
        ps.writeInt(int32_t(destination.right) - destination.left);
        ps.writeInt(int32_t(destination.bottom) - destination.top);
    }
    put(ps, "g");
    put(ps, pattern ? "AM" : "AP", true);
}

// An image's rows as one block of data: `height` rows in `compression`
// through `decoder`, the data to follow.
void beginImageData(GPslibContext& ps, int32_t height, int32_t compression, int32_t decoder) {
    ps.dataLength = 0;
    ps.writeInt(0);
    ps.writeInt(height);
    ps.writeInt(compression);
    ps.writeInt(decoder);
    put(ps, "AQ");
    ps.writeInt(0);
    put(ps, "l", ps.binary != 0);
    ps.beginData(false);
}

// The most a photograph's JPEG stream may take before its rows go the
// ordinary way (a 600-dpi colour page compresses to a fraction of it).
constexpr uint64_t kJpegLimit = uint64_t{64} << 20;

// A photograph on a colour printer as one DCT-encoded block, the rows made
// at the source's size (never more) and scaled by the printer. The image
// operators read compression 2 through DCTDecode. Deviation: the encoder
// choice sends every PostScript image as rows (run-length at most), but a
// full page of photograph as rows is over a hundred megabytes,
// minutes on a network printer, where PCL XL's JPEG stream of the same
// photograph is a tenth of it. The encoder and its settings are PCL XL's
// (Huffman tables made for the image, 4:2:0) but for the quality:
// `kPostScriptJpegQuality`, lower than PCL XL's, because this printer's
// data is quoted for its channel (ASCII85 a quarter larger than binary)
// and a photograph must not cost the printer more than PCL XL's stream.
// Nothing lossless would close that gap: the tables are already the
// image's own, the photograph is one stream, and the smaller codings of
// the same coefficients (progressive, arithmetic) are not read by a level 2
// DCTDecode. The lower quality prints the photograph very slightly
// otherwise than PCL XL (the figures are in bench/RESULTS.md). False
// (nothing written) when the JPEG stream could not be made (no memory, too
// large, an encoder error): the rows then go the ordinary way.
bool writePhotograph(GPostScript& g, GPslibContext& ps, const GBitmap& bitmap, const GRect16& destinationIn,
                     const GRect16& source) {
    GRect16 destination = destinationIn;
    GRasterPipelineSpec spec;
    spec.source = source;
    spec.destination = &destination;
    spec.bitmap = bitmap;
    spec.mode = graphics::kRasterModeRGB;
    spec.policy = graphics::kResampleReduceOnly;
    spec.gray = psGrayConversion(g);
    auto* encoder = new GJpegEncoder(1, 0, graphics::kPostScriptJpegQuality);
    if (!encoder) return false;
    spec.last = encoder;
    std::unique_ptr<GRasterPipeline> pipeline(new GRasterPipeline(spec));
    if (!pipeline) {
        delete encoder;
        return false;
    }
    if (pipeline->lacksMemory() || pipeline->bitsPerPixel() != 24) return false;
    // The pipeline owns the encoder from here, and deletes it when it
    // cannot start (no memory for its buffers): use it only as the stage
    // the pipeline holds last.
    encoder = pipeline->stageCount() == 0
                  ? nullptr
                  : dynamic_cast<GJpegEncoder*>(pipeline->stage(pipeline->stageCount() - 1));
    if (!encoder) return false;
    const GRect16 out = pipeline->bounds();
    const int32_t width = int32_t(out.right) - out.left;
    const int32_t height = int32_t(out.bottom) - out.top;
    if (width <= 0 || height <= 0) return false;
    const uint32_t room = uint32_t(std::min<uint64_t>(uint64_t(width) * uint64_t(height) * 3, kJpegLimit));
    struct Buffer {
        uint8_t* data;
        ~Buffer() { runtime::free(data); }
    } jpeg{static_cast<uint8_t*>(runtime::malloc(room))};
    if (!jpeg.data) return false;
    encoder->setOutputBuffer(jpeg.data, room);
    std::vector<uint8_t> scratch(std::max<uint32_t>(1, pipeline->rowBufferSize()));
    GScanlineRow row;
    const uint16_t fetched = pipeline->fetchRow(scratch.data(), uint32_t(scratch.size()), row);
    if (fetched != graphics::kFetchOk || row.length == 0 || encoder->overflowed() || encoder->outputLength() == 0)
        return false;

    ps.writeInt(1);
    put(ps, "AK", true);
    imageHeader(ps, destination, 0, 8, width, height, 0, 0);
    constexpr int32_t kCompressionDct = 2;
    beginImageData(ps, height, kCompressionDct, ps.binary ? 0 : ps.ascii85 ? 2 : 1);
    ps.writeData(jpeg.data, encoder->outputLength());
    ps.endData(kCompressionDct, true);
    put(ps, "AR", true);
    return true;
}

// Deviation: under a raster operation that leaves the page as it is
// where the image is white (source AND page: a page drawn as raster is
// painted so), a level 2 printer paints an image of colours opaque, white
// too: what the page held there, application PostScript drawn before it,
// would be covered. Such an image goes as the pieces of it that hold ink:
// strips of rows, each cut into the runs of columns with ink, a run
// ending at a gap of white as wide as a strip is tall. False (nothing written) when the
// image cannot be read so (compressed or segmented rows, or rows scaled to
// their destination): it then goes whole.
constexpr int32_t kPieceRows = 16;
constexpr uint16_t kSourceAnd = 0x88;

bool keepsPageUnderWhite(GPostScript& g) {
    const GPslibContext* ps = g.context();
    return ps && (ps->ropCode & 0xFF) == kSourceAnd;
}

constexpr int32_t kPieceGap = 16;

bool writeInkedPieces(GPostScript& g, const GBitmap& bitmap, const GRect16& destination, const GRect16& source,
                      double printedScale, bool& wrote, uint16_t& status) {
    const int32_t width = int32_t(source.right) - source.left;
    const int32_t height = int32_t(source.bottom) - source.top;
    if (width <= 0 || height <= 0 || width != int32_t(destination.right) - destination.left ||
        height != int32_t(destination.bottom) - destination.top || bitmap.isCompressed() || bitmap.isSegmented() ||
        source.left < 0 || source.top < 0 || uint32_t(source.right) > bitmap.width() ||
        uint32_t(source.bottom) > bitmap.height())
        return false;
    std::vector<uint8_t> row(std::max<size_t>(size_t(width) * 3, bitmap.bytesForSpan(source.left, source.right)) + 4);
    std::vector<uint8_t> inked(static_cast<size_t>(width));
    for (int32_t top = 0; top < height; top += kPieceRows) {
        const int32_t rows = std::min(kPieceRows, height - top);
        std::fill(inked.begin(), inked.end(), 0);
        for (int32_t y = top; y < top + rows; ++y) {
            const uint32_t n = bitmap.readSpan(row.data(), uint32_t(source.left), uint32_t(source.right),
                                               uint32_t(source.top + y), graphics::kSpanRGB);
            if (n < uint32_t(width) * 3) return false;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = &row[size_t(x) * 3];
                if ((p[0] & p[1] & p[2]) != 0xFF) inked[size_t(x)] = 1;
            }
        }
        int32_t x = 0;
        while (x < width) {
            while (x < width && !inked[size_t(x)]) ++x;
            if (x >= width) break;
            int32_t end = x + 1;
            for (int32_t i = x + 1; i < width && i - end < kPieceGap; ++i)
                if (inked[size_t(i)]) end = i + 1;
            const GRect16 from{int16_t(source.left + x), int16_t(source.top + top), int16_t(source.left + end),
                               int16_t(source.top + top + rows)};
            const GRect16 to{int16_t(destination.left + x), int16_t(destination.top + top),
                             int16_t(destination.left + end), int16_t(destination.top + top + rows)};
            bool piece = false;
            const uint16_t written = psWriteRaster(g, bitmap, to, from, 0, 0, piece, printedScale);
            if (written && !status) status = written;
            wrote = wrote || piece;
            x = end;
        }
    }
    return true;
}

// Whether the job's rows are dithered here: grey jobs, but for a printer
// that renders them itself (pre-rendering enhancement, 1200 dpi).
bool dithersRows(const GPostScriptMembers& m) {
    return m.colour == 0 && !m.preRenderingEnhance && m.resolutionX != 1200 && m.resolutionY != 1200 &&
           m.ditherEntry != nullptr;
}

// The most grey dots a pattern's repeated cell may hold (below).
constexpr int64_t kMostRepeatedCellDots = int64_t{16} << 20;

// The page's scale from its units to printer dots on each axis, as a
// size (1 where the page has none, or a scale of 0).
struct PageScale {
    double x = 1;
    double y = 1;
};
PageScale pageScaleOf(GPostScript& g) {
    const pipeline::PageScale page = g.pageScale();
    const double sx = std::fabs(page.x.toFloat()), sy = std::fabs(page.y.toFloat());
    PageScale scale;
    if (std::isfinite(sx)) scale.x = sx;
    if (std::isfinite(sy)) scale.y = sy;
    return scale;
}

// A side of `units` of the page's units in whole printer dots under
// `scale`: one at least, within a rectangle's reach.
int16_t dotsOf(int16_t units, double scale) {
    const double dots = std::round(double(units) * scale);
    if (!(dots >= 1)) return 1;
    return dots >= kFarEdge ? kFarEdge : int16_t(dots);
}

// The grey of each pixel value of rows the pipeline delivers at `bits` a
// pixel through `palette` (or none), as the dither stage takes them.
std::vector<uint8_t> greysOfValues(GPostScript& g, uint32_t bits, const GPaletteTable* palette) {
    const uint32_t levels = 1u << std::min<uint32_t>(bits, 8);
    std::vector<uint8_t> grey(levels, 0);
    for (uint32_t i = 0; i < levels; ++i) {
        if (!palette) {
            grey[i] = static_cast<uint8_t>(i * 255 / (levels - 1));
        } else if (i < palette->entries()) {
            uint8_t rgb[3] = {0, 0, 0};
            if (graphics::rgbBytes(palette->entry(i), rgb)) grey[i] = psGrayLevel(g, rgb[0], rgb[1], rgb[2]);
        }
    }
    return grey;
}

// A block of the driver's heap, freed with its holder.
struct HeapBlock {
    uint8_t* data = nullptr;
    explicit HeapBlock(size_t size) : data(static_cast<uint8_t*>(runtime::malloc(size))) {}
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { runtime::free(data); }
    uint8_t* release() {
        uint8_t* out = data;
        data = nullptr;
        return out;
    }
};

// The greys of `tile` laid over `cell` (the page's units) as the other
// languages lay a tile over its cell, undithered, into rows `stride`
// bytes apart; false when they cannot be had.
bool cellGreys(GPostScript& g, const GBitmap& tile, const GRect16& cell, uint8_t* greys, size_t stride) {
    const int32_t width = int32_t(cell.right) - cell.left, height = int32_t(cell.bottom) - cell.top;
    GRect16 destination = cell;
    GRasterPipelineSpec spec;
    spec.source = tile.bounds();
    spec.destination = &destination;
    spec.bitmap = tile;
    spec.mode = graphics::kRasterModeGray;
    spec.policy = graphics::kResampleReduceOnly;
    spec.force = 1;
    spec.last = new GUncompressedEncoder(1, 0);
    spec.gray = psGrayConversion(g);
    if (!spec.last) return false;
    std::unique_ptr<GRasterPipeline> pipeline(new GRasterPipeline(spec));
    if (!pipeline || pipeline->lacksMemory()) return false;
    const uint32_t bits = pipeline->bitsPerPixel();
    const GRect16 out = pipeline->bounds();
    if ((bits != 1 && bits != 4 && bits != 8) || int32_t(out.right) - out.left != width ||
        int32_t(out.bottom) - out.top != height)
        return false;
    const std::vector<uint8_t> grey = greysOfValues(g, bits, pipeline->palette());
    std::vector<uint8_t> row(std::max<uint32_t>(pipeline->rowBufferSize(), 1));
    int32_t y = 0;
    while (y < height) {
        GScanlineRow fetched;
        uint16_t fetch = pipeline->fetchRow(row.data(), uint32_t(row.size()), fetched);
        if (fetch == graphics::kFetchBufferTooSmall) {
            row.resize(std::max<uint32_t>(pipeline->rowBufferSize(), uint32_t(row.size()) * 2));
            fetch = pipeline->fetchRow(row.data(), uint32_t(row.size()), fetched);
        }
        if (fetch != graphics::kFetchOk || fetched.length == 0 || fetched.length > row.size() ||
            uint64_t{fetched.length} * 8 < uint64_t{uint32_t(width)} * bits)
            return false;
        uint8_t* line = greys + size_t(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t at = uint32_t(x) * bits;
            const uint32_t value = (row[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
            line[x] = grey[value];
        }
        ++y;
        // A row the pipeline repeats stands for as many.
        for (uint32_t i = 1; i < fetched.repeat && y < height; ++i, ++y)
            std::memcpy(greys + size_t(y) * stride, line, size_t(width));
    }
    return true;
}

// How much of each of `from` cells each of `to` cells covers when both
// span one length: for cell i, its first source cell and the share of
// each source cell from there (the shares of a cell sum to 1).
struct Coverage {
    std::vector<uint32_t> first;
    std::vector<std::vector<double>> shares;
};
Coverage coverage(uint32_t from, uint32_t to) {
    Coverage c;
    c.first.resize(to);
    c.shares.resize(to);
    const double step = double(from) / double(to);
    for (uint32_t i = 0; i < to; ++i) {
        const double start = i * step, end = (i + 1) * step;
        uint32_t k = std::min<uint32_t>(from - 1, uint32_t(start));
        c.first[i] = k;
        for (; k < from && double(k) < end; ++k) {
            const double part = std::min(end, double(k + 1)) - std::max(start, double(k));
            c.shares[i].push_back(std::max(0.0, part) / step);
        }
    }
    return c;
}

// Deviation: a pattern is not dithered at its cell's size: there it takes
// only the thresholds of the dither matrix's first rows and columns, so a
// cell smaller than the matrix lost its grey (a 1 x 1 brush of a 75 % grey
// printed white, a 13 x 7 ramp three quarters as dark as on the other
// languages). The cell's greys are made first (its colours kept as an
// image's), repeated over a whole number of the matrix's periods, and that
// is dithered: the pattern prints the dots a dithered fill of the page
// with its colours has, each cell's grey whole. Its dots are dithered
// however few of them the tile has (rows dithered only when the tile's
// bits outnumber the cell's dots, a small tile's cell went undithered, its
// grey to the printer's halftone of a few dots). On a page printed smaller
// or larger the greys are laid over the cell in the page's units, then
// brought to the `printed` size in dots, each dot the mean of the greys it
// covers, so that the cell keeps its grey at any size. An empty bitmap
// when the repeated cell would be too large, or its greys could not be had.
GBitmap cellOverMatrix(GPostScript& g, const GBitmap& tile, const GRect16& cell, const GRect16& printed) {
    const GDitherMatrix* matrix = postScriptMembers(g).ditherEntry;
    const int32_t unitsWide = int32_t(cell.right) - cell.left, unitsTall = int32_t(cell.bottom) - cell.top;
    const int32_t width = int32_t(printed.right) - printed.left, height = int32_t(printed.bottom) - printed.top;
    if (!matrix || !matrix->hasCells() || width <= 0 || height <= 0 || unitsWide <= 0 || unitsTall <= 0)
        return GBitmap();
    const int32_t across = matrix->width() / std::gcd(width, int32_t(matrix->width()));
    const int32_t down = matrix->height() / std::gcd(height, int32_t(matrix->height()));
    if (int64_t{width} * across > kFarEdge || int64_t{height} * down > kFarEdge ||
        int64_t{width} * across * height * down > kMostRepeatedCellDots ||
        int64_t{unitsWide} * unitsTall > kMostRepeatedCellDots)
        return GBitmap();
    const bool resized = unitsWide != width || unitsTall != height;
    HeapBlock units(resized ? size_t(unitsWide) * size_t(unitsTall) : 0);
    if (resized && !units.data) return GBitmap();
    const uint32_t wide = uint32_t(width * across), tall = uint32_t(height * down);
    HeapBlock greys(size_t(wide) * tall);
    if (!greys.data) return GBitmap();
    if (!resized) {
        if (!cellGreys(g, tile, cell, greys.data, wide)) return GBitmap();
    } else {
        if (!cellGreys(g, tile, cell, units.data, size_t(unitsWide))) return GBitmap();
        const Coverage cx = coverage(uint32_t(unitsWide), uint32_t(width));
        const Coverage cy = coverage(uint32_t(unitsTall), uint32_t(height));
        std::vector<double> line(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            std::fill(line.begin(), line.end(), 0.0);
            for (size_t j = 0; j < cy.shares[size_t(y)].size(); ++j) {
                const double wy = cy.shares[size_t(y)][j];
                const uint8_t* from = units.data + size_t(cy.first[size_t(y)] + j) * size_t(unitsWide);
                for (int32_t x = 0; x < width; ++x) {
                    double sum = 0;
                    for (size_t i = 0; i < cx.shares[size_t(x)].size(); ++i)
                        sum += cx.shares[size_t(x)][i] * from[cx.first[size_t(x)] + i];
                    line[size_t(x)] += wy * sum;
                }
            }
            uint8_t* to = greys.data + size_t(y) * wide;
            for (int32_t x = 0; x < width; ++x)
                to[x] = uint8_t(std::clamp(std::lround(line[size_t(x)]), 0L, 255L));
        }
    }
    // The cell repeated across, then down, over whole periods of the matrix.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* line = greys.data + size_t(y) * wide;
        for (int32_t copy = 1; copy < across; ++copy) std::memcpy(line + size_t(copy) * width, line, size_t(width));
    }
    for (uint32_t r = uint32_t(height); r < tall; ++r)
        std::memcpy(greys.data + size_t(r) * wide, greys.data + size_t(r % uint32_t(height)) * wide, wide);
    return GBitmap(1, greys.release(), wide * tall, 1, 0, 0, int16_t(wide), int16_t(tall), 8, 1,
                   graphics::kColorOrderRGB, graphics::kCompressionNone, nullptr, 0);
}

}  // namespace

uint16_t psWriteRaster(GPostScript& g, const GBitmap& original, const GRect16& destinationIn, const GRect16& source,
                       int32_t pattern, int32_t transparent, bool& wrote, double printedScale,
                       const PatternCellUnits* cellUnits) {
    wrote = false;
    GPslibContext* ps = g.context();
    if (!ps) return kStatusNoContext;
    if (original.isNull() || isEmpty(destinationIn) || isEmpty(source)) return 0;
    const GPostScriptMembers& m = postScriptMembers(g);

    // Compressed data that do not expand to the bitmap's rows are not
    // drawn: read as rows they would be garbage, and too short.
    bool lacksMemory = false;
    const GBitmap bitmap = graphics::expandedBitmap(original, &lacksMemory);
    if (lacksMemory) return kStatusNoMemory;
    if (bitmap.isCompressed()) return kStatusBadRaster;

    const bool colour = m.colour != 0;
    if (colour && !pattern && graphics::isPhotograph(bitmap, source, 0) &&
        writePhotograph(g, *ps, bitmap, destinationIn, source)) {
        wrote = true;
        return 0;
    }
    const bool dither = dithersRows(m);
    const bool runLength = !pattern && m.ascii85 != 0;
    const int32_t compression = runLength ? 1 : 0;
    GScanlineEncoder* encoder = runLength ? static_cast<GScanlineEncoder*>(new GTiffEncoder(1, 0))
                                          : static_cast<GScanlineEncoder*>(new GUncompressedEncoder(1, 0));
    if (!encoder) return kStatusNoMemory;
    GRect16 destination = destinationIn;
    // Deviation: dithered rows are made at the size they print in dots,
    // not at the destination's size in the page's units: on a page
    // printed smaller, rows of the destination's size would be shrunk by
    // the printer, a dither sampled below its dot, which prints a grey
    // image as black and white blocks; on a page printed larger (a page
    // fitted to bigger paper) the printer would repeat some of the
    // dither's rows and columns and not others, which makes a grey
    // lighter or darker by where its rows fall.
    GRect16 printed = destination;
    if (dither && !pattern && printedScale > 0 && printedScale != 1) {
        const auto sized = [&](int16_t from, int16_t to) {
            const long side = std::max<long>(1, std::lround((int32_t(to) - from) * printedScale));
            return int16_t(std::min<long>(kFarEdge, from + side));
        };
        printed.right = sized(printed.left, printed.right);
        printed.bottom = sized(printed.top, printed.bottom);
    }
    GRasterPipelineSpec spec;
    spec.source = source;
    spec.destination = &printed;
    spec.bitmap = bitmap;
    spec.mode = colour ? graphics::kRasterModeRGB : graphics::kRasterModeGray;
    spec.policy = dither ? graphics::kResampleWhenSmaller : graphics::kResampleReduceOnly;
    spec.matrix = dither ? m.ditherEntry : nullptr;
    spec.last = encoder;
    spec.gray = psGrayConversion(g);
    std::unique_ptr<GRasterPipeline> pipeline(new GRasterPipeline(spec));
    if (!pipeline) return kStatusNoMemory;
    if (pipeline->lacksMemory()) return kStatusNoMemory;

    const uint32_t bitsPerPixel = pipeline->bitsPerPixel();
    const GRect16 out = pipeline->bounds();
    const int32_t width = int32_t(out.right) - out.left;
    const int32_t height = int32_t(out.bottom) - out.top;
    if (width <= 0 || height <= 0 || bitsPerPixel == 0) return 0;
    const uint32_t depth = bitsPerPixel >= 24 ? 8 : bitsPerPixel;
    const GPaletteTable* palette = bitsPerPixel >= 24 ? nullptr : pipeline->palette();
    const bool greySpace = !colour || (palette && allGrey(*palette)) || (!palette && bitsPerPixel < 24);
    const uint32_t components = greySpace || palette ? 1 : 3;
    const uint64_t rowBytes = (uint64_t(width) * depth * components + 7) / 8;

    // Colour space.
    wrote = true;
    if (palette) {
        const std::vector<uint8_t> bytes = paletteBytes(g, *palette, greySpace, depth);
        ps->writeInt(greySpace ? 0 : 1);
        ps->writeInt(8);
        ps->writeHexBracketed(bytes.data(), bytes.size());
        put(*ps, "AL", true);
    } else {
        ps->writeInt(greySpace ? 0 : 1);
        put(*ps, "AK", true);
    }
    imageHeader(*ps, destination, palette ? 1 : 0, int32_t(depth), width, height, pattern, transparent,
                pattern ? cellUnits : nullptr);
    const int32_t decoder = ps->binary ? 0 : ps->ascii85 ? 2 : 1;
    if (!pattern) beginImageData(*ps, height, compression, decoder);

    // Rows.
    BlockWriter blocks{*ps, pattern != 0, compression, decoder, {}, 0, 0, 0};
    std::vector<uint8_t> row(std::max<uint32_t>(pipeline->rowBufferSize(), 1));
    uint16_t status = 0;
    while (blocks.rowsDone < height) {
        GScanlineRow fetched;
        uint16_t fetch = pipeline->fetchRow(row.data(), uint32_t(row.size()), fetched);
        if (fetch == graphics::kFetchBufferTooSmall) {
            row.resize(std::max<uint32_t>(pipeline->rowBufferSize(), uint32_t(row.size()) * 2));
            fetch = pipeline->fetchRow(row.data(), uint32_t(row.size()), fetched);
        }
        if (fetch != graphics::kFetchOk || fetched.length == 0 || fetched.length > row.size()) break;
        const uint32_t copies = std::max<uint32_t>(fetched.repeat, 1);
        for (uint32_t i = 0; i < copies && blocks.rowsDone < height; ++i) blocks.add(row.data(), fetched.length);
    }
    if (blocks.rowsDone < height) {
        // The printer reads as many rows as the header counts: rows that
        // could not be had go out blank, so that nothing after the image
        // is read as its data.
        status = pipeline->lacksMemory() ? kStatusNoMemory : 0;
        std::string blank;
        if (runLength)
            zeroRuns(uint32_t(rowBytes), blank);
        else
            blank.assign(size_t(rowBytes), '\0');
        while (blocks.rowsDone < height)
            blocks.add(reinterpret_cast<const uint8_t*>(blank.data()), uint32_t(blank.size()));
    }
    blocks.flush();
    if (pattern) {
        put(*ps, "AO", true);
    } else {
        ps->endData(compression, true);
        put(*ps, "AR", true);
    }
    return status;
}

uint16_t psRaster(GPostScript& g, GRasterGraphic& graphic) {
    g.setDrawingMode(1);
    GPostScriptMembers& m = postScriptMembers(g);
    GState* state = g.stateFor(graphics::kGraphicsStateId);
    // The page in drawing coordinates: the media over the page's scale.
    double sx = 1, sy = 1;
    const auto* transform =
        state ? dynamic_cast<const GTransformAttribute*>(state->findByClass(classid::GTransformAttribute)) : nullptr;
    if (transform) {
        sx = transform->scale().x().toFloat();
        sy = transform->scale().y().toFloat();
        if (sx == 0) sx = 1;
        if (sy == 0) sy = 1;
    }
    // A pre-scaled graphic (a band of a page drawn as raster under a
    // scaled page) stands at its printed size already, and so does its
    // clip (the band): both in dots from the page's origin. Under the
    // page's scale the printer would draw it smaller again and cut it to
    // a strip of the band, so it is drawn in a graphics state of its own:
    // the page transform without its scale, the clip replaced by the
    // visible part (the band on the page), which the driver cuts the
    // image to as well. The restore gives the page its transform and clip
    // back.
    const bool preScaled = graphic.isPreScaled() != 0 && transform && (sx != 1 || sy != 1);
    if (preScaled) sx = sy = 1;
    // Deviation: the page rectangle is the part of the page that reaches
    // the paper under the page's placement, not a page-sized box from the
    // page's corner: under a page placed off its own origin (centred by
    // fit on a smaller paper, placed in an N-up cell) that part does not
    // start at the corner, and the box cut away what prints.
    GRect16 page{0, 0, kFarEdge, kFarEdge};
    if (m.pageMedia)
        page = graphics::pageAreaUnder(transform, m.pageMedia->size().x(), m.pageMedia->size().y(), !preScaled);
    GRect16 visible = page;
    const GClip* clip = state ? dynamic_cast<const GClip*>(state->findById(graphics::kClipId)) : nullptr;
    GRect16 bounds;
    if (clip && clip->isExclusive() != 1 && clip->boundingRectangle(bounds)) {
        visible = graphics::intersection(page, bounds);
        if (isEmpty(visible)) return g.takePendingStatus();
    }
    GClipToRectangle window(&visible, 1, 0, 1);
    GRect16 source, destination;
    graphic.clipRects(&window, source, destination);
    if (isEmpty(destination) || isEmpty(source)) return g.takePendingStatus();
    GBitmap bitmap = graphic.bitmap();
    if (psIsMaskRop(g)) {
        GBitmap reduced;
        bitmap.reduceToPalette(reduced);
        if (!reduced.isNull()) bitmap = reduced;
    }
    bool wrote = false;
    GPslibContext* ps = preScaled ? g.context() : nullptr;
    if (ps) {
        ps->writeString("gsave\r\n");
        psPageTransform(g, *ps);
        ps->writeInt(transform->offset().x);
        ps->writeInt(transform->offset().y);
        put(*ps, "AE");
        ps->writeReal(-transform->rotation());
        put(*ps, "AD", true);
        ps->writeString("initclip ");
        ps->writeInt(visible.left);
        ps->writeInt(visible.top);
        ps->writeInt(int32_t(visible.right) - visible.left);
        ps->writeInt(int32_t(visible.bottom) - visible.top);
        ps->writeString("rectclip\r\n");
    }
    const double printedScale = std::min(std::fabs(sx), std::fabs(sy));
    uint16_t status = 0;
    if (!keepsPageUnderWhite(g) || bitmap.bitsPerPixel() <= 1 ||
        !writeInkedPieces(g, bitmap, destination, source, printedScale, wrote, status))
        status = psWriteRaster(g, bitmap, destination, source, 0, 0, wrote, printedScale);
    if (ps) ps->writeString("grestore\r\n");
    const uint16_t written = g.takePendingStatus();
    return written ? written : status;
}

uint16_t psRasterOperation(GPostScript& g, GRasterOperation& operation) {
    g.setDrawingMode(1);
    GPslibContext* ps = g.context();
    if (ps && operation.kind() == 1) {
        const uint16_t code = operation.code();
        ps->writeInt(code & 0xFF);
        put(*ps, "R3");
        ps->writeInt((code >> 12) == 0xA ? 1 : 0);
        put(*ps, "Z", true);
        ps->ropCode = code;
    }
    operation.disable();
    return g.takePendingStatus();
}

int psIsMaskRop(GPostScript& g) {
    GPslibContext* ps = g.context();
    if (!ps) return 0;
    // The context keeps the whole code; the operation is its low byte (the
    // high byte tells only whether it is transparent).
    const int32_t rop = ps->ropCode & 0xFF;
    return std::find(std::begin(kMaskRops), std::end(kMaskRops), rop) != std::end(kMaskRops) ? 1 : 0;
}

int psDefinePattern(GPostScript& g, GRasterPaint& paint, int32_t kind) {
    GBitmap bitmap = paint.bitmap();
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) return 0;
    const GPostScriptMembers& m = postScriptMembers(g);
    // Deviation: a hatch is not transparent: its lines go on white, as the
    // graphics engine draws a hatch brush on a raster page and as PCL 5e
    // and PCL XL print it. Taken as transparent like the other patterns the
    // driver makes, a hatch over a fill let the fill show between its
    // lines.
    const bool transparent = paint.generatedFlag() != 0 && !paint.hatchFlag();
    const uint32_t factor =
        (paint.hatchFlag() || (m.smoothing && !transparent)) && m.resolutionY >= 150 ? m.resolutionY / 150 : 1;
    // Deviation: the cell keeps the bitmap's own width and height (each
    // times the factor), not a square of the smaller side: a brush wider
    // than it is tall (an application's 32 x 8 or 8 x 24) was squeezed
    // into the square, and a pattern of lines printed them running another
    // way than on the other printers. A hatch's bitmap is square, as before.
    const int64_t across = int64_t(bitmap.width()) * factor, down = int64_t(bitmap.height()) * factor;
    GRect16 cell{0, 0, int16_t(std::min<int64_t>(across, kFarEdge)), int16_t(std::min<int64_t>(down, kFarEdge))};
    // The pattern's cell is laid out in the page's units: on a page drawn
    // smaller (N-up, scaled, fitted, a booklet's) a hatch's cell is made as
    // much larger, so that its lines keep their width and pitch in dots
    // instead of thinning below a dot.
    if (paint.hatchFlag()) {
        GState* state = g.stateFor(graphics::kGraphicsStateId);
        if (const auto* transform = state ? dynamic_cast<const GTransformAttribute*>(
                                                state->findByClass(classid::GTransformAttribute))
                                          : nullptr) {
            cell.right = std::min<int16_t>(graphics::hatchSideOnPage(across, transform->scale().x().toFloat()), kFarEdge);
            cell.bottom = std::min<int16_t>(graphics::hatchSideOnPage(down, transform->scale().y().toFloat()), kFarEdge);
        }
    }
    // A pattern written in part is still a pattern on the printer's
    // stack, which the caller's procedure takes. What kept it from being
    // written whole (no memory, data that do not expand) is kept for the
    // paint's handler to answer.
    bool wrote = false;
    PatternCellUnits units;
    bool inDots = false;
    if (!paint.hatchFlag() && dithersRows(m)) {
        // Deviation: on a page printed smaller or larger (N-up, scaled,
        // fitted, a booklet's) the cell is dithered at the size it prints
        // in dots, not at its size in the page's units: the printer would
        // otherwise sample the dither below its dot, or repeat some of its
        // dots and not others, and a pattern of greys printed lighter or
        // darker than its colours, or nothing at all (an 8 x 8 ramp at half
        // size three quarters as dark as on PCL XL, a 32 x 8 one of 4 bits
        // white). Its cell then covers the page's units those dots do,
        // a real number of them, the printer putting its tiles on whole dots.
        const PageScale scale = pageScaleOf(g);
        GRect16 printed = cell;
        if (scale.x != 1 || scale.y != 1) {
            printed.right = dotsOf(cell.right, scale.x);
            printed.bottom = dotsOf(cell.bottom, scale.y);
        }
        // Without memory for the repeated cell the pattern would print
        // lighter than its colours: its brush fails instead.
        const uint32_t failedBefore = runtime::failedAllocations();
        const GBitmap repeated = cellOverMatrix(g, bitmap, cell, printed);
        if (repeated.isNull() && runtime::failedAllocations() != failedBefore) {
            g.keepFailure(kStatusNoMemory);
            return 0;
        }
        if (!repeated.isNull()) {
            bitmap = repeated;
            cell = repeated.bounds();
            if (scale.x != 1 || scale.y != 1) {
                units.width = (int32_t(cell.right) - cell.left) / scale.x;
                units.height = (int32_t(cell.bottom) - cell.top) / scale.y;
                inDots = true;
            }
        }
    }
    if (const uint16_t status = psWriteRaster(g, bitmap, cell, bitmap.bounds(), 1, transparent ? 1 : 0, wrote, 1.0,
                                              inDots ? &units : nullptr))
        g.keepFailure(status);
    (void)kind;
    return wrote ? 1 : 0;
}

}  // namespace postscript

// --- The generator's handlers ------------------------------------------------------------

uint16_t GPostScript::onRaster(GRasterGraphic& graphic) { return postscript::psRaster(*this, graphic); }
uint16_t GPostScript::onRasterOperation(GRasterOperation& operation) {
    return postscript::psRasterOperation(*this, operation);
}
