#include "graphics/jpeg_encoder.h"

#include "graphics/bitmap.h"
#include "graphics/raster_stages.h"
#include "graphics/rect16.h"

#include "runtime/heap.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <new>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

// Everything the library's callbacks reach. It holds no object with a
// destructor: an error leaves the library's frames with longjmp.
struct GJpegRun {
    jpeg_error_mgr errors;
    jmp_buf escape;
    jpeg_destination_mgr destination;
    JOCTET* chunk;
    GJpegEncoder* encoder;
};

namespace {

GJpegRun* runOf(j_common_ptr cinfo) { return static_cast<GJpegRun*>(cinfo->client_data); }

// The library's fatal errors abandon the image.
void abandonImage(j_common_ptr cinfo) { std::longjmp(runOf(cinfo)->escape, 1); }
// Warnings and trace messages are not shown anywhere.
void quietMessage(j_common_ptr, int) {}
void quietOutput(j_common_ptr) {}

void startDestination(j_compress_ptr cinfo) {
    GJpegRun* run = runOf(reinterpret_cast<j_common_ptr>(cinfo));
    run->chunk = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, graphics::kJpegChunkSize));
    run->destination.next_output_byte = run->chunk;
    run->destination.free_in_buffer = graphics::kJpegChunkSize;
}

boolean flushChunk(j_compress_ptr cinfo) {
    GJpegRun* run = runOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (!run->encoder->writeOutput(run->chunk, graphics::kJpegChunkSize)) {
        std::longjmp(run->escape, 1);
    }
    run->destination.next_output_byte = run->chunk;
    run->destination.free_in_buffer = graphics::kJpegChunkSize;
    return TRUE;
}

void finishDestination(j_compress_ptr cinfo) {
    GJpegRun* run = runOf(reinterpret_cast<j_common_ptr>(cinfo));
    const auto used = static_cast<uint32_t>(graphics::kJpegChunkSize - run->destination.free_in_buffer);
    if (used && !run->encoder->writeOutput(run->chunk, used)) std::longjmp(run->escape, 1);
}

// The whole image through the library. Answers 1 when it was finished, 0
// when it was abandoned; the compressor is destroyed either way. Nothing
// here may need a destructor (see GJpegRun).
int compressImage(GJpegRun* run, jpeg_compress_struct* cinfo, uint32_t width, uint32_t height, int components,
                  int quality, GScanlineRow* row) {
    cinfo->err = jpeg_std_error(&run->errors);
    run->errors.error_exit = abandonImage;
    run->errors.emit_message = quietMessage;
    run->errors.output_message = quietOutput;
    cinfo->client_data = run;
    if (setjmp(run->escape)) {
        jpeg_destroy_compress(cinfo);
        return 0;
    }
    jpeg_create_compress(cinfo);
    cinfo->client_data = run;
    run->destination.init_destination = startDestination;
    run->destination.empty_output_buffer = flushChunk;
    run->destination.term_destination = finishDestination;
    cinfo->dest = &run->destination;
    cinfo->in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    cinfo->input_components = components;
    jpeg_set_defaults(cinfo);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = components;
    cinfo->data_precision = 8;
    jpeg_default_colorspace(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    // Deviation: Huffman tables made for the image instead of the standard
    // ones: the same pixels in fewer bytes (a photograph's film grain codes
    // some 10% smaller), for a second pass over the coefficients in memory.
    cinfo->optimize_coding = TRUE;
    jpeg_start_compress(cinfo, TRUE);

    GJpegEncoder* encoder = run->encoder;
    uint32_t rowsWritten = 0;
    while (cinfo->next_scanline < cinfo->image_height) {
        if (!encoder->nextRow(*row)) break;
        JSAMPROW line = encoder->inputRow();
        // A repeated row stands for as many image rows.
        const uint32_t times = row->repeat ? row->repeat : 1;
        for (uint32_t k = 0; k < times && cinfo->next_scanline < cinfo->image_height; ++k) {
            if (jpeg_write_scanlines(cinfo, &line, 1) != 1) break;
            ++rowsWritten;
        }
    }
    row->index = static_cast<uint16_t>(rowsWritten);
    if (cinfo->next_scanline < cinfo->image_height) {
        // The upstream ended early: an image without all its rows is no
        // image.
        jpeg_destroy_compress(cinfo);
        return 0;
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 1;
}

}  // namespace

GJpegEncoder::GJpegEncoder(uint16_t rowByteMultiple, int invert, int quality)
    : GScanlineEncoder(rowByteMultiple, invert), quality_(std::clamp(quality, 1, 100)) {}

GJpegEncoder::~GJpegEncoder() { freeRow(input_); }

int GJpegEncoder::start() {
    if (!measureRow()) return 0;
    const uint8_t bits = upstream_->bitsPerPixel();
    if (bits != 8 && bits != 24) return 0;
    const uint32_t upstreamSize = upstream_->rowBufferSize();
    inputSize_ = upstreamSize > len_ ? upstreamSize : len_;
    freeRow(input_);
    input_ = allocateRow(inputSize_);
    if (!input_) return 0;
    rowBufferSize_ = 0;
    written_ = 0;
    overflow_ = 0;
    done_ = 0;
    return GScanlineSource::start();
}

void GJpegEncoder::setOutputBuffer(uint8_t* output, uint32_t capacity) {
    output_ = output;
    room_ = output ? capacity : 0;
}

bool GJpegEncoder::writeOutput(const uint8_t* data, uint32_t count) {
    if (count > room_) {
        overflow_ = 1;
        return false;
    }
    std::memcpy(output_, data, count);
    output_ += count;
    room_ -= count;
    written_ += count;
    return true;
}

bool GJpegEncoder::nextRow(GScanlineRow& row) {
    if (fetchUpstream(input_, inputSize_, row) != graphics::kFetchOk || row.length == 0) return false;
    if (row.length < len_) std::memset(input_ + row.length, 0, len_ - row.length);
    if (invert_) {
        for (uint32_t i = 0; i < len_; ++i) input_[i] = static_cast<uint8_t>(~input_[i]);
    }
    return true;
}

uint16_t GJpegEncoder::produceRow(uint8_t*, GScanlineRow& row) {
    row = GScanlineRow();
    if (!started_ || done_) return graphics::kFetchOk;
    done_ = 1;
    const GRect16 r = upstream_->bounds();
    const uint32_t width = r.right > r.left ? static_cast<uint32_t>(r.right - r.left) : 0;
    const uint32_t height = r.bottom > r.top ? static_cast<uint32_t>(r.bottom - r.top) : 0;
    if (!width || !height) return graphics::kFetchOk;
    const int components = upstream_->bitsPerPixel() / 8;

    auto* run = static_cast<GJpegRun*>(runtime::malloc(sizeof(GJpegRun)));
    auto* cinfo = static_cast<jpeg_compress_struct*>(runtime::malloc(sizeof(jpeg_compress_struct)));
    int finished = 0;
    GScanlineRow last;
    if (run && cinfo) {
        std::memset(run, 0, sizeof(GJpegRun));
        std::memset(cinfo, 0, sizeof(jpeg_compress_struct));
        run->encoder = this;
        finished = compressImage(run, cinfo, width, height, components, quality_, &last);
    }
    runtime::free(run);
    runtime::free(cinfo);
    row.repeat = 1;
    row.covered = 1;
    if (!finished) {
        row.length = 0;
        return graphics::kFetchOk;
    }
    row.index = last.index;
    row.length = written_;
    return graphics::kFetchOk;
}

namespace graphics {

namespace {
// The photo test's limits.
constexpr int32_t kPhotoMinSide = 40;
constexpr int32_t kPhotoMinSum = 100;
constexpr uint32_t kPhotoBits = 24;
constexpr uint32_t kPhotoSampleRows = 16;
constexpr uint32_t kHardEdgeFirstBin = 224;
constexpr uint32_t kHardEdgeLimit = 230;

// Whether the bitmap's pixels in `source` show kHardEdgeLimit hard edges,
// each pixel held to its left and upper neighbours: every row and column,
// none sampled.
bool hardEdgesAnywhere(const GBitmap& bitmap, const GRect16& source) {
    const uint32_t left = static_cast<uint32_t>(std::max<int32_t>(0, source.left));
    const uint32_t right =
        std::min<uint32_t>(bitmap.width(), static_cast<uint32_t>(std::max<int32_t>(0, source.right)));
    const uint32_t top = static_cast<uint32_t>(std::max<int32_t>(0, source.top));
    const uint32_t bottom =
        std::min<uint32_t>(bitmap.height(), static_cast<uint32_t>(std::max<int32_t>(0, source.bottom)));
    if (left >= right || top >= bottom) return false;
    const uint32_t rowBytes = (right - left) * 3;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    std::unique_ptr<uint8_t[]> above(new (std::nothrow) uint8_t[rowBytes]);
    // Without room for the rows it is not taken for a photograph, as the
    // sampled test does not take one.
    if (!row || !above) return true;
    const auto far = [](uint8_t a, uint8_t b) {
        return static_cast<uint32_t>(a > b ? a - b : b - a) >= kHardEdgeFirstBin;
    };
    uint32_t hard = 0;
    uint32_t along = 0;  // the hard edges along the row above
    bool aboveRead = false;
    for (uint32_t y = top; y < bottom; ++y) {
        if (bitmap.readSpan(row.get(), left, right, y, kRasterModeRGB) < rowBytes) {
            aboveRead = false;
            continue;
        }
        // A row as the one above (the paper between drawings, most of a
        // band) has its edges along it and none down to it.
        if (aboveRead && std::memcmp(row.get(), above.get(), rowBytes) == 0) {
            hard += along;
        } else {
            along = 0;
            for (uint32_t i = 3; i < rowBytes; ++i) along += far(row[i], row[i - 3]);
            hard += along;
            if (aboveRead)
                for (uint32_t i = 0; i < rowBytes; ++i) hard += far(row[i], above[i]);
        }
        if (hard >= kHardEdgeLimit) return true;
        std::swap(row, above);
        aboveRead = true;
    }
    return false;
}

}  // namespace

bool isPhotograph(const GBitmap& bitmap, const GRect16& source, int16_t rasterMode, bool pageBand) {
    if (source.right - source.left <= kPhotoMinSide || source.bottom - source.top <= kPhotoMinSide) return false;
    const int32_t w = static_cast<int32_t>(bitmap.width());
    const int32_t h = static_cast<int32_t>(bitmap.height());
    if (w <= kPhotoMinSide || h <= kPhotoMinSide || w + h <= kPhotoMinSum) return false;
    if (bitmap.bitsPerPixel() != kPhotoBits) return false;
    if (rasterMode != 0) return true;
    // Deviation: a band of a page drawn as raster is looked at whole, every
    // row and column of it, not in samples. Such a band is a strip of a
    // page across all its drawings, not one picture: a drawing between the
    // sampled rows and columns (a hatch cut by a clip to a few of its lines,
    // 48 rows of a band of 1888) shows none of its hard edges to them, and
    // JPEG, keeping colour at half resolution, printed its one-dot red lines
    // twice as dark in red (its colour shared with the white beside each
    // line and clipped at white there). Looking at every pixel costs a pass
    // over the band, less than encoding it as JPEG. The price: a band that
    // holds a photograph and a drawing or text of hard edges beside it
    // goes as delta rows whatever rows the samples would have met (a
    // Letter page of a photograph with a line of black text below it in
    // its band, 8.4 MB where JPEG took 2.1), as a picture showing them to
    // its samples does.
    if (pageBand) return !hardEdgesAnywhere(bitmap, source);
    const uint32_t rowBytes = static_cast<uint32_t>(w) * 3;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row) return false;
    uint32_t histogram[256] = {};
    const uint32_t step = std::max<uint32_t>(1, static_cast<uint32_t>(h) / kPhotoSampleRows);
    for (uint32_t y = 0; y < static_cast<uint32_t>(h); y += step) {
        if (bitmap.readSpan(row.get(), 0, static_cast<uint32_t>(w), y, kRasterModeRGB) < rowBytes) continue;
        for (uint32_t i = 3; i < rowBytes; ++i) histogram[std::abs(row[i] - row[i - 3])]++;
        uint32_t hard = 0;
        for (uint32_t bin = kHardEdgeFirstBin; bin < 256; ++bin) hard += histogram[bin];
        if (hard >= kHardEdgeLimit) return false;
    }
    // Deviation: the test looks down as many sampled columns too, each
    // walked whole, held to the rows' limit. A drawing of lines along its
    // rows (a horizontal hatch, or a band of a page drawn as raster that
    // holds one) shows no hard edge along a row, and JPEG, keeping colour
    // at half resolution, prints its one-dot lines in another colour: a
    // blue line's colour is shared with the white row beside it and
    // clipped at white there, so a blue hatch printed twice its yellow.
    const uint32_t across = std::max<uint32_t>(1, static_cast<uint32_t>(w) / kPhotoSampleRows);
    uint32_t hardDown = 0;
    for (uint32_t x = 0; x < static_cast<uint32_t>(w); x += across) {
        uint8_t above[3] = {}, pixel[3] = {};
        bool first = true;
        for (uint32_t y = 0; y < static_cast<uint32_t>(h); ++y) {
            if (bitmap.readSpan(pixel, x, x + 1, y, kRasterModeRGB) < 3) {
                first = true;
                continue;
            }
            if (!first)
                for (int c = 0; c < 3; ++c)
                    if (static_cast<uint32_t>(std::abs(pixel[c] - above[c])) >= kHardEdgeFirstBin) ++hardDown;
            std::memcpy(above, pixel, sizeof above);
            first = false;
        }
        if (hardDown >= kHardEdgeLimit) return false;
    }
    return true;
}

}  // namespace graphics
