// GJpegEncoder: the last stage of a raster chain for the page languages
// that take JPEG. One fetch compresses the whole remaining image with the
// JPEG library (baseline, Huffman codes made for the image, at the quality
// the encoder was made with: `kJpegQuality` unless the caller asks another)
// into the output buffer the caller set, and reports the compressed byte
// count as its length.
//
// Every encoder keeps its own output position, room and count, so two
// devices can compress at once. The image is always finished or abandoned
// within the fetch: when the output would exceed the room the caller gave,
// when the upstream ends before the image's height, or when the library
// reports an error, the compressor is destroyed and the fetch reports
// length 0 (the caller falls back to another encoding).
//
// Rows of 24 bits are taken as red, green, blue; rows of 8 bits as gray.
// A row the upstream repeats is written as often as it stands.
#pragma once

#include <cstdint>

#include "graphics/scanline_source.h"

class GBitmap;
struct GRect16;

namespace graphics {
// Deviation: quality 94, not 95: with the Huffman codes made for each
// image (jpeg_encoder.cpp) a full page of photograph goes in 9.0% of its
// raw size instead of 10.8%.
inline constexpr int kJpegQuality = 94;
// Deviation: the PostScript printers' photographs go at quality 87, not
// 95. Their data is quoted for the
// channel: ASCII85 carries four bytes in five characters (and a line end
// every 65 or so), TBCP quoting adds a few percent, so the same JPEG stream
// as PCL XL's costs a printer on a network a quarter more. A photograph
// must not cost more on PostScript than on PCL XL, so PostScript takes the
// highest quality whose stream, ASCII85 and all, is no larger than PCL XL's
// binary one on a full page of photograph, from a PNG and from a
// quality-90 JPEG (the harder: its pixels hold little that a quality near
// 90 removes, so 88 is not enough for it where 92 is for the PNG). One
// quality whether the data is ASCII85 or binary. The price: the photograph
// prints very slightly otherwise than on PCL XL (a coarser quantisation).
inline constexpr int kPostScriptJpegQuality = 87;
inline constexpr uint32_t kJpegChunkSize = 4096;

// The photo test of the page languages that send JPEG: a 24-bit picture
// larger than a thumbnail (each side over 40 pixels, both over 100), whose
// sampled rows and columns show few hard edges (neighbouring bytes far
// apart), as a drawing's or a screenshot's do. A raster page (`rasterMode`
// not 0) takes every large colour picture as a photograph. A band of a page
// drawn as raster (`pageBand`) shows its hard edges in every row and column
// of `source`, none sampled.
bool isPhotograph(const GBitmap& bitmap, const GRect16& source, int16_t rasterMode, bool pageBand = false);
}  // namespace graphics

class GJpegEncoder : public GScanlineEncoder {
public:
    // `quality` as the JPEG library takes it (1 to 100; outside, the
    // nearest).
    GJpegEncoder(uint16_t rowByteMultiple, int invert, int quality = graphics::kJpegQuality);
    ~GJpegEncoder() override;

    // Fails without an upstream, for rows that are neither 8 nor 24 bits,
    // or without memory for the input row. Clears the output count.
    int start() override;
    // No palette: the compressed image is colour or gray.
    GPaletteTable* palette() const override { return nullptr; }

    // Where compressed bytes are written next and how many fit there.
    void setOutputBuffer(uint8_t* output, uint32_t capacity);
    // Compressed bytes written since the encoder was started.
    uint32_t outputLength() const { return written_; }
    // 1 when the last image was abandoned because the output was full.
    int overflowed() const { return overflow_; }

    // Writes compressed bytes at the output position; false (nothing
    // written) when they do not fit. Used by the library's destination.
    bool writeOutput(const uint8_t* data, uint32_t count);
    // Fetches the next upstream row into the input row (completed with
    // zero bytes, complemented with the invert flag); false at the end.
    bool nextRow(GScanlineRow& row);
    uint8_t* inputRow() const { return input_; }

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
    uint8_t* output_ = nullptr;
    uint32_t room_ = 0;
    uint32_t written_ = 0;
    int overflow_ = 0;
    int done_ = 0;
    int quality_ = graphics::kJpegQuality;
};
