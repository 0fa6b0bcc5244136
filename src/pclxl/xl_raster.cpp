// GKorval's raster output: images (BeginImage, ReadImage blocks, EndImage)
// and raster patterns (BeginRastPattern, ReadRastPattern blocks,
// EndRastPattern). The raster pipeline delivers the rows; this file picks
// the colour handling and the compression, writes the colour space and
// palette, and packs the encoded rows into blocks (see xl_raster.h).
#include "pclxl/xl_raster.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/device.h"
#include "framework/gray_conversion.h"
#include "framework/media.h"
#include "graphics/bitmap.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/graphics_ids.h"
#include "graphics/jpeg_encoder.h"
#include "graphics/lzw_codec.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "graphics/state.h"
#include "graphics/transform_attribute.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace pclxl {

namespace {

constexpr uint32_t kFirstBlockSize = 16384;
constexpr uint16_t kRowMultiple = 4;
constexpr int kGrayComponents = 1;
constexpr int kColorComponents = 3;

// The most a compressed JPEG image may take before the rows go another way
// (a page of 600-dpi colour compresses to a fraction of it).
constexpr uint64_t kJpegBufferLimit = uint64_t{64} << 20;

// The compressed JPEG image: a block of the driver's heap (null when it
// cannot be had) and the bytes it holds.
struct JpegBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    JpegBuffer() = default;
    JpegBuffer(const JpegBuffer&) = delete;
    JpegBuffer& operator=(const JpegBuffer&) = delete;
    ~JpegBuffer() { release(); }
    bool allocate(uint32_t size) {
        release();
        data = static_cast<uint8_t*>(runtime::malloc(size));
        return data != nullptr;
    }
    void release() {
        runtime::free(data);
        data = nullptr;
        length = 0;
    }
};

}  // namespace

uint32_t xlBlockSize(uint32_t largestRow) {
    uint32_t size = kFirstBlockSize;
    while (size < largestRow) {
        if (size > UINT32_MAX / 2) return 0;
        size *= 2;
    }
    return size;
}

GXLCompression xlCompressionFor(int16_t method, int protocol21, int colorOutput, int photo) {
    // Methods beyond PackBits need class 2.1.
    if (method != kMethodNone && method != kMethodPackBits && !protocol21) method = kMethodPackBits;
    switch (method) {
    case kMethodPackBits:
    case kMethodPackBits2: return {kEncoderPackBits, kCompressRLE};
    case kMethodDeltaRow: return {kEncoderDeltaRow, kCompressDeltaRow};
    case kMethodAdaptive8:
    case kMethodAdaptive16: return {kEncoderAdaptive, kCompressAdaptive};
    case kMethodJpegOrDeltaRow:
        if (photo && colorOutput) return {kEncoderJpeg, kCompressJPEG};
        return {kEncoderDeltaRow, kCompressDeltaRow};
    default: return {kEncoderNone, kCompressNone};
    }
}

uint8_t xlColorDepth(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return 0;
    case 4: return 1;
    default: return 2;
    }
}

bool xlPhotoTest(const GBitmap& bitmap, const GRect16& source, int16_t rasterMode, bool pageBand) {
    return graphics::isPhotograph(bitmap, source, rasterMode, pageBand);
}

namespace {

GScanlineEncoder* makeEncoder(int encoder) {
    switch (encoder) {
    case kEncoderPackBits: return new GTiffEncoder(kRowMultiple, 0);
    case kEncoderDeltaRow: return new GDeltaRowEncoder(kRowMultiple, 0, 1);
    case kEncoderAdaptive: return new GAdaptiveEncoder(kRowMultiple, 0);
    case kEncoderJpeg: return new GJpegEncoder(kRowMultiple, 0);
    default: return new GUncompressedEncoder(kRowMultiple, 0);
    }
}

struct RasterJob {
    GBitmap bitmap;
    GRect16 source;
    GRect16 destination;
    int components = kGrayComponents;
    bool dither = false;
    const GDitherMatrix* matrix = nullptr;
    GrayConversion gray = defaultGray;
};

uint16_t imageOutOfMemory(GKorval& g) {
    g.stopForLackOfMemory(kStatusNoMemory);
    return g.takeWriteError();
}

// A raster that cannot be sent fails its call: a failure kept already
// goes first (it is older), else `status`.
uint16_t failedRaster(GKorval& g, uint16_t status) {
    const uint16_t kept = g.takeWriteError();
    return kept ? kept : status;
}

std::unique_ptr<GRasterPipeline> makePipeline(const RasterJob& job, int encoder) {
    GScanlineEncoder* last = makeEncoder(encoder);
    if (!last) return nullptr;
    GRect16 destination = job.destination;
    GRasterPipelineSpec spec;
    spec.source = job.source;
    spec.destination = &destination;
    spec.bitmap = job.bitmap;
    spec.mode = job.components == kColorComponents ? graphics::kRasterModeRGB : graphics::kRasterModeGray;
    // Dithered rows are made at the destination's size; others go at the
    // source's (never more) and the printer scales them.
    spec.policy = job.dither ? graphics::kResampleAlways : graphics::kResampleReduceOnly;
    spec.matrix = job.dither ? job.matrix : nullptr;
    spec.last = last;
    spec.gray = job.gray;
    std::unique_ptr<GRasterPipeline> pipeline(new GRasterPipeline(spec));
    // The pipeline owns the encoder once made; without it, nothing does.
    if (!pipeline) delete spec.last;
    if (pipeline && pipeline->lacksMemory()) pipeline.reset();
    return pipeline;
}

// The colour space and palette of the rows; answers whether a palette was
// sent (indexed pixels).
bool writeColorSpace(GKorval& g, const RasterJob& job, const GPaletteTable* palette, uint32_t bits) {
    GXLStream* s = g.stream();
    const bool colour = job.components == kColorComponents;
    const uint8_t space = colour ? kColorSpaceRGB : kColorSpaceGray;
    if (!palette || bits > 8) {
        xlSetColorSpace(s, space);
        return false;
    }
    const uint32_t entries = 1u << bits;
    const uint32_t width = colour ? 3 : 1;
    std::vector<uint8_t> data(entries * width, 0);
    for (uint32_t i = 0; i < entries && i < palette->entries(); ++i) {
        uint8_t rgb[3];
        if (!graphics::rgbBytes(palette->entry(i), rgb)) continue;
        if (colour)
            std::memcpy(&data[i * 3], rgb, sizeof rgb);
        else
            data[i] = job.gray(rgb[0], rgb[1], rgb[2]);
    }
    xlSetColorSpace(s, space, kPaletteDepth8, data.data(), static_cast<uint32_t>(data.size()));
    return true;
}

void readBlock(GXLStream* s, int patternMode, uint32_t startLine, uint32_t rows, uint8_t compressMode) {
    if (patternMode)
        xlReadRastPattern(s, static_cast<uint16_t>(startLine), static_cast<uint16_t>(rows), compressMode);
    else
        xlReadImage(s, static_cast<uint16_t>(startLine), static_cast<uint16_t>(rows), compressMode);
}

// The rows in blocks of whole rows. Answers the rows sent.
uint32_t writeBlocks(GKorval& g, GRasterPipeline& pipeline, uint32_t height, int patternMode, uint8_t mode) {
    GXLStream* s = g.stream();
    uint32_t largest = pipeline.rowBufferSize();
    uint32_t blockSize = xlBlockSize(largest);
    if (blockSize == 0) return 0;
    std::vector<uint8_t> block;
    std::vector<uint8_t> row(largest);
    uint32_t next = 0;
    bool ended = false;
    while (next < height && !ended) {
        block.clear();
        const uint32_t first = next;
        while (next < height && block.size() + largest <= blockSize) {
            GScanlineRow fetched;
            uint16_t status = pipeline.fetchRow(row.data(), static_cast<uint32_t>(row.size()), fetched);
            if (status == graphics::kFetchBufferTooSmall) {
                // The pipeline needs a larger row buffer now: so may the
                // block, from the next one on.
                largest = pipeline.rowBufferSize();
                row.resize(largest);
                const uint32_t grown = xlBlockSize(largest);
                if (grown == 0) return next;
                blockSize = std::max(blockSize, grown);
                if (block.size() + largest > blockSize) break;
                continue;
            }
            if (status != graphics::kFetchOk || fetched.covered == 0) {
                ended = true;
                break;
            }
            const uint32_t copies = std::max<uint32_t>(1, fetched.repeat);
            for (uint32_t c = 0; c < copies && next < height; ++c) {
                block.insert(block.end(), row.begin(), row.begin() + fetched.length);
                next += fetched.covered;
            }
        }
        if (next == first) break;
        const uint32_t rows = std::min(next, height) - first;
        readBlock(s, patternMode, first, rows, mode);
        xlDataLength(s, static_cast<uint32_t>(block.size()));
        xlRawBytes(s, block.data(), static_cast<uint32_t>(block.size()));
    }
    return next;
}

// The rows of an image the method lets choose (JPEG or delta rows, without
// JPEG): the image goes as delta rows or as PackBits, whichever makes it
// smaller. Delta rows gain where rows repeat the row above (drawings, flat
// areas); a dithered photograph changes in every row, and there PackBits
// gains from the dither's repeating bytes. The choice is measured on the
// image's first rows (all of them for a page-sized 1-bit image), kept
// uncompressed meanwhile; the rest of the image follows the choice.
class RowChooser {
public:
    // `dataBytes` of each row carry pixels; the rest up to the row's length
    // is padding.
    RowChooser(GRasterPipeline& pipeline, uint32_t height, uint32_t dataBytes)
        : pipeline_(pipeline), height_(height), data_(dataBytes) {}

    // Reads the sample and picks the mode.
    void choose() {
        fetchSample();
        if (sampleRows_ == 0) return;
        const uint32_t padded = rowLength_;
        std::vector<uint8_t> out(std::max(packedRoom(), graphics::deltaRowBound(data_)));
        std::vector<uint8_t> seed(data_, 0);
        uint64_t packed = 0;
        uint64_t delta = 0;
        const bool deltaFits = graphics::deltaRowBound(data_) <= 0xFFFF;
        for (uint32_t r = 0; r < sampleRows_; ++r) {
            const uint8_t* row = sample_.data() + std::size_t{r} * padded;
            packed += graphics::packBits(row, data_, padded - data_, 0, out.data());
            if (deltaFits) {
                delta += kDeltaPrefix + graphics::deltaRow(row, seed.data(), data_, 0, out.data());
                std::memcpy(seed.data(), row, data_);
            }
        }
        mode_ = deltaFits && delta <= packed ? kCompressDeltaRow : kCompressRLE;
    }
    uint8_t mode() const { return mode_; }
    // The largest encoded row.
    uint32_t largestRow() const {
        return mode_ == kCompressRLE ? packedRoom() : graphics::deltaRowBound(data_) + kDeltaPrefix;
    }

    // The next row encoded in the chosen mode, appended to `block`; the rows
    // of the image it covers, 0 at the end.
    uint32_t next(std::vector<uint8_t>& block) {
        if (repeatLeft_ == 0 && !advance()) return 0;
        --repeatLeft_;
        const std::size_t at = block.size();
        if (mode_ == kCompressRLE) {
            block.resize(at + packedRoom());
            block.resize(at + graphics::packBits(current_, data_, rowLength_ - data_, 0, block.data() + at));
        } else {
            if (seed_.size() != data_) seed_.assign(data_, 0);
            block.resize(at + kDeltaPrefix + graphics::deltaRowBound(data_));
            uint8_t* out = block.data() + at + kDeltaPrefix;
            const uint32_t size = graphics::deltaRow(current_, seed_.data(), data_, 0, out);
            runtime::putLittleEndian16(block.data() + at, static_cast<uint16_t>(size));
            block.resize(at + kDeltaPrefix + size);
            std::memcpy(seed_.data(), current_, data_);
        }
        return covered_;
    }

private:
    static constexpr uint32_t kDeltaPrefix = 2;
    // Uncompressed rows kept to measure the choice on (a Letter page's
    // width of 1-bit rows at 600 dpi, 4800 x 6300, fits whole).
    static constexpr std::size_t kSampleBytes = 4u << 20;

    // Room for a row's PackBits: its bytes, a header per packet and the
    // padding's item (as the PackBits encoder reserves).
    uint32_t packedRoom() const {
        return std::max(graphics::packBitsBound(rowLength_), data_ + (data_ + 126) / 127 + 2) + 2;
    }

    // One fetched row, its repeats expanded; false at the end.
    bool fetch(std::vector<uint8_t>& row, uint32_t& covered) {
        for (;;) {
            if (row.size() < pipeline_.rowBufferSize()) row.resize(pipeline_.rowBufferSize());
            GScanlineRow fetched;
            const uint16_t status = pipeline_.fetchRow(row.data(), static_cast<uint32_t>(row.size()), fetched);
            // A pipeline that wants a larger buffer gets it, once per size.
            if (status == graphics::kFetchBufferTooSmall && row.size() < pipeline_.rowBufferSize()) continue;
            if (status != graphics::kFetchOk || fetched.covered == 0 || fetched.length == 0) return false;
            if (rowLength_ == 0) rowLength_ = std::max(fetched.length, data_);
            // Rows are as long as the first; a short one is completed
            // with zero bytes.
            if (row.size() < rowLength_) row.resize(rowLength_);
            if (fetched.length < rowLength_) std::fill(row.begin() + fetched.length, row.begin() + rowLength_, 0);
            covered = fetched.covered;
            fetchedRepeat_ = std::max<uint32_t>(1, fetched.repeat);
            return true;
        }
    }

    void fetchSample() {
        std::vector<uint8_t> row;
        uint32_t covered = 0;
        uint32_t rows = 0;
        while (rows < height_ && fetch(row, covered)) {
            for (uint32_t c = 0; c < fetchedRepeat_ && rows < height_; ++c) {
                if (sample_.size() + rowLength_ > kSampleBytes && sampleRows_ > 0) {
                    // The rest of this row's repeats come after the sample.
                    pending_.assign(row.begin(), row.begin() + rowLength_);
                    pendingRepeat_ = fetchedRepeat_ - c;
                    pendingCovered_ = covered;
                    return;
                }
                sample_.insert(sample_.end(), row.begin(), row.begin() + rowLength_);
                sampleCovered_.push_back(static_cast<uint8_t>(covered));
                ++sampleRows_;
                rows += covered;
            }
        }
    }

    // The next row to encode: the sample's rows, then a row held over,
    // then the pipeline's.
    bool advance() {
        if (sampleNext_ < sampleRows_) {
            current_ = sample_.data() + std::size_t{sampleNext_} * rowLength_;
            covered_ = sampleCovered_[sampleNext_++];
            repeatLeft_ = 1;
            return true;
        }
        if (pendingRepeat_ > 0) {
            current_ = pending_.data();
            covered_ = pendingCovered_;
            repeatLeft_ = pendingRepeat_;
            pendingRepeat_ = 0;
            return true;
        }
        if (!fetch(pending_, covered_)) return false;
        current_ = pending_.data();
        repeatLeft_ = fetchedRepeat_;
        return true;
    }

    GRasterPipeline& pipeline_;
    uint32_t height_;
    uint32_t data_;
    uint32_t rowLength_ = 0;
    uint8_t mode_ = kCompressDeltaRow;
    std::vector<uint8_t> sample_;
    std::vector<uint8_t> sampleCovered_;
    uint32_t sampleRows_ = 0;
    uint32_t sampleNext_ = 0;
    std::vector<uint8_t> pending_;
    uint32_t pendingRepeat_ = 0;
    uint32_t pendingCovered_ = 0;
    uint32_t fetchedRepeat_ = 1;
    const uint8_t* current_ = nullptr;
    uint32_t covered_ = 0;
    uint32_t repeatLeft_ = 0;
    std::vector<uint8_t> seed_;
};

// The rows in blocks of whole rows, each as the chooser encodes them.
// Answers the rows sent.
uint32_t writeChosenBlocks(GKorval& g, RowChooser& rows, uint32_t height) {
    GXLStream* s = g.stream();
    const uint32_t largest = rows.largestRow();
    const uint32_t blockSize = xlBlockSize(largest);
    if (blockSize == 0) return 0;
    std::vector<uint8_t> block;
    block.reserve(blockSize);
    uint32_t next = 0;
    bool ended = false;
    while (next < height && !ended) {
        block.clear();
        const uint32_t first = next;
        while (next < height && block.size() + largest <= blockSize) {
            const uint32_t covered = rows.next(block);
            if (covered == 0) {
                ended = true;
                break;
            }
            next += covered;
        }
        if (next == first) break;
        readBlock(s, 0, first, std::min(next, height) - first, rows.mode());
        xlDataLength(s, static_cast<uint32_t>(block.size()));
        xlRawBytes(s, block.data(), static_cast<uint32_t>(block.size()));
    }
    return next;
}

}  // namespace

uint16_t xlWriteRaster(GKorval& g, const GBitmap& given, const GRect16& source, const GRect16& destination,
                       int patternMode, int16_t patternId, GRealPoint pageScale) {
    GKorvalMembers& m = korvalMembers(g);
    RasterJob job;
    if (given.isNull()) return g.takeWriteError();
    // Deviation: compressed data that do not expand to the bitmap's rows
    // are not sent as they are (rows of garbage, too short): the call fails
    // rather than the raster vanish with success.
    bool lacksMemory = false;
    job.bitmap = graphics::expandedBitmap(given, &lacksMemory);
    if (lacksMemory) return imageOutOfMemory(g);
    if (job.bitmap.isCompressed()) return failedRaster(g, pipeline::kBadRasterStatus);
    job.source = source;
    // The rows are made for the printed size: a page the transform scales
    // (several to a sheet, a percentage, another paper) would otherwise get
    // rows dithered for its unscaled size, which the printer then samples
    // down into stripes and specks.
    job.destination = destination;
    if (!(pageScale.x() == GReal(int32_t{1})) || !(pageScale.y() == GReal(int32_t{1}))) {
        auto scaled = [](int16_t v, GReal s) { return graphics::saturate16((GReal(int32_t{v}) * s).toLong()); };
        job.destination = GRect16{scaled(destination.left, pageScale.x()), scaled(destination.top, pageScale.y()),
                                  scaled(destination.right, pageScale.x()),
                                  scaled(destination.bottom, pageScale.y())};
        if (job.destination.right <= job.destination.left || job.destination.bottom <= job.destination.top)
            return g.takeWriteError();
    }
    if (m.colorOutput) {
        job.components = kColorComponents;
    } else {
        job.components = kGrayComponents;
        job.dither = !m.twoBitsPerPixel && m.resolutionX != kResolutionNoDither && m.resolutionY != kResolutionNoDither;
        job.matrix = m.ditherMatrix;
    }
    const GDevice* device = g.jobDevice();
    if (device && device->grayConversion()) job.gray = device->grayConversion();

    // A device drawing its graphics or its pages as raster sends its
    // pictures as bands of the page, each holding whatever was drawn there.
    const bool pageBand = device && device->rendersAsRaster(0);
    const bool photo = !patternMode && m.compressionMethod == kMethodJpegOrDeltaRow &&
                       xlPhotoTest(job.bitmap, source, m.rasterMode, pageBand);
    GXLCompression compression =
        patternMode ? GXLCompression{kEncoderNone, kCompressNone}
                    : xlCompressionFor(m.compressionMethod, g.protocolAtLeast(2, 1), m.colorOutput, photo);

    // The method that lets the rows choose: delta rows or PackBits, the
    // smaller, for an image (see RowChooser).
    const bool mayChoose = !patternMode && m.compressionMethod == kMethodJpegOrDeltaRow;
    auto choosesRows = [mayChoose](const GXLCompression& c) { return mayChoose && c.encoder == kEncoderDeltaRow; };
    std::unique_ptr<GRasterPipeline> pipeline =
        makePipeline(job, choosesRows(compression) ? kEncoderNone : compression.encoder);
    // Without its stages the image cannot go out: the output stops where
    // it was still right rather than end the page without the image.
    if (!pipeline) return imageOutOfMemory(g);
    GRect16 out = pipeline->bounds();
    const uint32_t width = static_cast<uint32_t>(std::max(0, out.right - out.left));
    const uint32_t height = static_cast<uint32_t>(std::max(0, out.bottom - out.top));
    const uint32_t bits = pipeline->bitsPerPixel();
    if (width == 0 || height == 0) return g.takeWriteError();
    // Only the sizes and depths the format names can be sent.
    if (width > 0xFFFF || height > 0xFFFF || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return failedRaster(g, pipeline::kBadRasterStatus);

    // JPEG compresses the whole image before anything is written, into a
    // buffer of the driver's heap, bounded: when it cannot be had or the
    // image does not fit, the rows go another way.
    JpegBuffer jpeg;
    if (compression.encoder == kEncoderJpeg) {
        auto* encoder = dynamic_cast<GJpegEncoder*>(pipeline->stage(pipeline->stageCount() - 1));
        const uint32_t room =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{width} * height * 3, kJpegBufferLimit));
        bool done = false;
        if (encoder && jpeg.allocate(room)) {
            encoder->setOutputBuffer(jpeg.data, room);
            std::vector<uint8_t> scratch(std::max<uint32_t>(1, pipeline->rowBufferSize()));
            GScanlineRow row;
            const uint16_t status = pipeline->fetchRow(scratch.data(), static_cast<uint32_t>(scratch.size()), row);
            done = status == graphics::kFetchOk && row.length > 0 && !encoder->overflowed() &&
                   encoder->outputLength() > 0;
            if (done) jpeg.length = encoder->outputLength();
        }
        if (!done) {
            jpeg.release();
            compression = g.protocolAtLeast(2, 1) ? GXLCompression{kEncoderDeltaRow, kCompressDeltaRow}
                                                : GXLCompression{kEncoderPackBits, kCompressRLE};
            if (!choosesRows(compression)) pipeline = makePipeline(job, compression.encoder);
        }
    }
    if (choosesRows(compression)) pipeline = makePipeline(job, kEncoderNone);
    if (!pipeline) return imageOutOfMemory(g);

    GXLStream* s = g.stream();
    const bool indexed = writeColorSpace(g, job, pipeline->palette(), bits);
    // The image's colour space stands now, and the sources set in another
    // are not taken as standing.
    m.sent.colorSpace = -1;
    m.sent.source[0].clear();
    m.sent.source[1].clear();
    const uint8_t mapping = indexed ? kColorMappingIndexed : kColorMappingDirect;
    const uint8_t depth = xlColorDepth(bits);
    const uint16_t dw = static_cast<uint16_t>(destination.right - destination.left);
    const uint16_t dh = static_cast<uint16_t>(destination.bottom - destination.top);
    xlSetCursor<int16_t>(s, destination.left, destination.top);
    if (patternMode)
        xlBeginRastPattern(s, mapping, depth, static_cast<uint16_t>(width), static_cast<uint16_t>(height), dw, dh,
                           patternId, 0);
    else
        xlBeginImage(s, mapping, depth, static_cast<uint16_t>(width), static_cast<uint16_t>(height), dw, dh);
    if (jpeg.length > 0) {
        xlReadImage(s, 0, static_cast<uint16_t>(height), kCompressJPEG);
        xlDataLength(s, jpeg.length);
        xlRawBytes(s, jpeg.data, jpeg.length);
    } else if (choosesRows(compression)) {
        RowChooser rows(*pipeline, height, (width * bits + 7) / 8);
        rows.choose();
        writeChosenBlocks(g, rows, height);
    } else {
        writeBlocks(g, *pipeline, height, patternMode, compression.mode);
    }
    // Exactly one end for the one begin.
    if (patternMode)
        xlEndRastPattern(s);
    else
        xlEndImage(s);
    return g.takeWriteError();
}

int xlDefineRasterPattern(GKorval& g, GRasterPaint& paint, int16_t patternId) {
    GBitmap bitmap = paint.bitmap();
    if (bitmap.isNull()) return 0;
    const GRect16 bounds = bitmap.bounds();
    const int32_t w = bounds.right - bounds.left;
    const int32_t h = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0) return 0;
    const GKorvalMembers& m = korvalMembers(g);
    constexpr uint16_t kPatternDpi = 150;
    int32_t k = 1;
    if (paint.hatchFlag() != 0 || (m.patternScaleFlag && paint.generatedFlag() == 0))
        k = std::max<int32_t>(1, m.resolutionY / kPatternDpi);
    // The printer lays the tile out in page units: on a page drawn smaller
    // (N-up, scaled, fitted, a booklet's) a hatch's tile is made as much
    // larger, so that its lines keep their width and pitch in dots instead
    // of thinning below a dot, and its rows are dithered for the size it
    // prints at.
    GRealPoint scale(GReal(1.0f), GReal(1.0f));
    if (GState* graphics = g.stateFor(graphics::kGraphicsStateId); graphics && paint.hatchFlag() != 0)
        if (auto* transform = dynamic_cast<GTransformAttribute*>(graphics->findByClass(classid::GTransformAttribute)))
            scale = transform->scale();
    // Deviation: the tile keeps its own width and height (each k times),
    // not a square of the smaller side: a brush wider than it is tall (an
    // application's 32 x 8 or 8 x 24) was squeezed into the square, its
    // pixels a quarter or a third as wide along one side, and a pattern of
    // lines printed them running another way than on the other printers.
    // A hatch's tile is square, as before.
    const int16_t across = graphics::hatchSideOnPage(int64_t{k} * w, scale.x().toFloat());
    const int16_t down = graphics::hatchSideOnPage(int64_t{k} * h, scale.y().toFloat());
    // A pattern that could not be sent is not defined: its failure is kept
    // for the paint's handler to answer, never dropped with success.
    if (const uint16_t status = g.writeRaster(bitmap, bounds, GRect16{0, 0, across, down}, 1, patternId, scale)) {
        g.keepFailure(status);
        return 0;
    }
    return 1;
}

uint16_t xlRaster(GKorval& g, GRasterGraphic& graphic) {
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    // The page in drawing units: the imageable area undone by the page
    // transform's scale.
    GReal sx(1.0f), sy(1.0f);
    auto* transform =
        graphics ? dynamic_cast<GTransformAttribute*>(graphics->findByClass(classid::GTransformAttribute)) : nullptr;
    if (transform) {
        if (transform->scale().x().toFloat() != 0) sx = transform->scale().x();
        if (transform->scale().y().toFloat() != 0) sy = transform->scale().y();
    }
    // A pre-scaled graphic (a band of a page drawn as raster under a
    // scaled page) stands at its printed size already, and so does its
    // clip (the band): both in dots from the page's origin. Under the
    // page's scale the printer would draw it smaller again and cut it to
    // a strip of the band, so it is drawn in a state of its own: the page
    // transform without its scale, the clip replaced by the visible part
    // (the band on the imageable area), which the driver cuts the image
    // to as well. PopGS gives the page its transform and clip back.
    const bool preScaled = graphic.isPreScaled() != 0 && transform &&
                           (!(sx == GReal(int32_t{1})) || !(sy == GReal(int32_t{1})));
    if (preScaled) {
        sx = GReal(int32_t{1});
        sy = GReal(int32_t{1});
    }
    // Deviation: the page rectangle is the part of the page that reaches
    // the sheet under the page's placement, in drawing units, not an
    // imageable-area-sized box from the page's corner: under a page placed
    // off its own origin (centred by fit on a smaller paper, placed in an
    // N-up cell, moved by the printable area's corner) that part does not
    // start at the corner, and the box cut away what prints. The sheet's
    // size holds the imageable area wherever the printer puts it.
    GRect16 page{0, 0, INT16_MAX, INT16_MAX};
    if (const GMedia* media = korvalMembers(g).currentMedia)
        page = graphics::pageAreaUnder(transform, media->size().x(), media->size().y(), !preScaled);
    const GClip* clip = graphics ? dynamic_cast<const GClip*>(graphics->findById(graphics::kClipId)) : nullptr;
    GRect16 visible = page;
    GRect16 box;
    if (clip && clip->isExclusive() != 1 && clip->boundingRectangle(box)) {
        visible = graphics::intersection(box, page);
        if (visible.right <= visible.left || visible.bottom <= visible.top) return g.takeWriteError();
    }
    GClipToSingleRectangle window(visible, 0, 1, graphics::kClipId);
    GRect16 source, destination;
    graphic.clipRects(&window, source, destination);
    if (source.right <= source.left || source.bottom <= source.top || destination.right <= destination.left ||
        destination.bottom <= destination.top)
        return g.takeWriteError();
    if (!preScaled) return g.writeRaster(graphic.bitmap(), source, destination, 0, 0, GRealPoint(sx, sy));
    GXLStream* s = g.stream();
    xlPushGS(s);
    xlSetPageDefaultCTM(s);
    xlMovePageOrigin(s, transform->offset().x, transform->offset().y);
    xlSetPageRotation(s, transform->rotation());
    xlSetClipRectangle<int16_t>(s, visible.left, visible.top, visible.right, visible.bottom, 0);
    const uint16_t status = g.writeRaster(graphic.bitmap(), source, destination, 0, 0, GRealPoint(sx, sy));
    xlPopGS(s);
    return status ? status : g.takeWriteError();
}

}  // namespace pclxl

// --- The handlers forward to the functions above ------------------------------------------

uint16_t GKorval::writeRaster(const GBitmap& bitmap, const GRect16& source, const GRect16& destination,
                              int patternMode, int16_t patternId, GRealPoint pageScale) {
    return pclxl::xlWriteRaster(*this, bitmap, source, destination, patternMode, patternId, pageScale);
}
int GKorval::defineRasterPattern(GRasterPaint& paint, int16_t patternId) {
    return pclxl::xlDefineRasterPattern(*this, paint, patternId);
}
uint16_t GKorval::onRaster(GRasterGraphic& graphic) { return pclxl::xlRaster(*this, graphic); }
