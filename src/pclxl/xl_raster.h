// PCL XL raster output: images and raster patterns as GKorval's handlers
// forward them here, and the choices that do not need a generator: the
// compression by method and protocol, the block size, the colour depth
// code and the photo test that decides JPEG.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GKorval;
class GRasterGraphic;
class GRasterPaint;

namespace pclxl {

// Compression methods (the job's driver::kAttrCompressionMethod, or what
// driver::kAttrImageRasterMode makes of it).
inline constexpr int16_t kMethodNone = 0;
inline constexpr int16_t kMethodPackBits = 1;
inline constexpr int16_t kMethodPackBits2 = 2;
inline constexpr int16_t kMethodDeltaRow = 4;
inline constexpr int16_t kMethodAdaptive8 = 8;
inline constexpr int16_t kMethodAdaptive16 = 16;
inline constexpr int16_t kMethodJpegOrDeltaRow = 512;

// CompressMode values. 5 is an adaptive compression outside the public
// format that some printers take.
inline constexpr uint8_t kCompressNone = 0;
inline constexpr uint8_t kCompressRLE = 1;
inline constexpr uint8_t kCompressJPEG = 2;
inline constexpr uint8_t kCompressDeltaRow = 3;
inline constexpr uint8_t kCompressAdaptive = 5;

// Row encoders.
inline constexpr int kEncoderNone = 0;
inline constexpr int kEncoderPackBits = 1;
inline constexpr int kEncoderDeltaRow = 2;
inline constexpr int kEncoderAdaptive = 3;
inline constexpr int kEncoderJpeg = 4;

// At this resolution the printer's own halftone is used.
inline constexpr uint16_t kResolutionNoDither = 1200;

struct GXLCompression {
    int encoder = kEncoderNone;
    uint8_t mode = kCompressNone;
    bool operator==(const GXLCompression&) const = default;
};

// The encoder and CompressMode for a compression method. Methods other
// than none and PackBits need protocol 2.1 (else PackBits); method 512 is
// JPEG for a photo with colour output, else delta row.
GXLCompression xlCompressionFor(int16_t method, int protocol21, int colorOutput, int photo);

// The block size for rows of at most `largestRow` bytes: 16384 doubled
// until it holds one; 0 when no 32-bit size does.
uint32_t xlBlockSize(uint32_t largestRow);

// ColorDepth of rows of 1, 4 or 8 and 24 bits per pixel: 0, 1, 2.
uint8_t xlColorDepth(uint32_t bitsPerPixel);

// Whether a 24-bit image over 40 pixels each way looks like a photograph
// (few hard edges between neighbouring pixels in sampled rows and columns,
// in every row and column of a band of a page drawn as raster, `pageBand`);
// a nonzero raster mode passes every such image.
bool xlPhotoTest(const GBitmap& bitmap, const GRect16& source, int16_t rasterMode, bool pageBand = false);

// An image (pattern 0) or a raster pattern: the bitmap's source rectangle
// drawn into the destination, its rows made at the size `pageScale` prints
// it at (GKorval::writeRaster). Answers a status.
uint16_t xlWriteRaster(GKorval& g, const GBitmap& bitmap, const GRect16& source, const GRect16& destination,
                       int patternMode, int16_t patternId, GRealPoint pageScale);
// A raster pattern from a raster paint (GKorval::defineRasterPattern): 1
// when one was defined, else 0; a pattern that could not be sent leaves its
// failure kept for the next handler (GChannelSink::keepFailure).
int xlDefineRasterPattern(GKorval& g, GRasterPaint& paint, int16_t patternId);
// A raster graphic clipped to the page and the graphics state's clip.
uint16_t xlRaster(GKorval& g, GRasterGraphic& graphic);

}  // namespace pclxl
