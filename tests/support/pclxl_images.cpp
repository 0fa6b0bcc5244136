/*
 * Rebuilds the images and raster patterns of a parsed PCL XL stream as rows of bytes. decodeImages
 * walks the operators once, carries the colour space, palette and cursor in force into each image
 * it opens, expands the data blocks by their compression mode and appends the rows. Blocks that do
 * not fit are noted in the image's errors while decoding goes on, so a caller has to look there as
 * well as at the rows. The unpackers also work without a reader, and XlImage::gray looks up single
 * pixels in the result.
 */
#include "support/pclxl_images.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace qvtest {

namespace {

// These numbers have to agree with the Attr values in pclxl_reader.cpp, which sit in an unnamed
// namespace there and cannot be used here.
constexpr int kColorSpace = 3, kPaletteData = 6, kColorMapping = 100, kColorDepth = 98, kSourceWidth = 108,
              kSourceHeight = 107, kDestinationSize = 103, kStartLine = 109, kBlockHeight = 99,
              kCompressMode = 101, kPoint = 76;

// Rounds up to a multiple of four: 5 becomes 8, while 8 and 0 stay as they are.
std::size_t padded(std::size_t n) { return (n + 3) / 4 * 4; }

struct JpegErrors {
    // Has to stay the first member: jpegFailed casts the library's pointer to it back to the whole
    // JpegErrors.
    jpeg_error_mgr mgr;
    jmp_buf escape;
};

// libjpeg expects error_exit not to return, and its default ends the process; the jump brings
// control back to jpegInto instead.
void jpegFailed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->escape, 1); }

// Free of objects with destructors between setjmp and the library's calls.
bool jpegInto(const uint8_t* data, std::size_t size, jpeg_decompress_struct* cinfo, JpegErrors* errors,
              uint8_t* (*grow)(void*, std::size_t), void* target, int* dims) {
    cinfo->err = jpeg_std_error(&errors->mgr);
    errors->mgr.error_exit = jpegFailed;
    // Gives 0 when first called; a later library error arrives here with 1. It has to be set
    // before the decoder is created, as creation can fail too, and the zeroed cinfo from
    // decodeJpeg lets the destroy call cope with that.
    if (setjmp(errors->escape)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    dims[0] = static_cast<int>(cinfo->output_width);
    dims[1] = static_cast<int>(cinfo->output_height);
    dims[2] = cinfo->output_components;
    const std::size_t line = std::size_t{cinfo->output_width} * cinfo->output_components;
    // The output size is known only once decompression has started, so the buffer is made here and
    // not by the caller.
    uint8_t* pixels = grow(target, line * cinfo->output_height);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + std::size_t{cinfo->output_scanline} * line;
        // The library advances output_scanline, which both selects the next row's place and ends
        // the loop.
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

uint8_t* growVector(void* target, std::size_t size) {
    auto* v = static_cast<std::vector<uint8_t>*>(target);
    v->assign(size, 0);
    return v->data();
}

}  // namespace

// A control byte of 0 to 127 copies that many bytes plus one, -1 to -127 repeats the next byte 1 -
// control times, and -128 does nothing. So 02 0A 0B 0C FE 07 gives 0A 0B 0C 07 07 07. Output is
// appended to `out`, which keeps what was unpacked before a cut.
bool unpackRunLength(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    std::size_t i = 0;
    while (i < data.size()) {
        const int8_t control = static_cast<int8_t>(data[i++]);
        if (control >= 0) {
            const std::size_t n = static_cast<std::size_t>(control) + 1;
            if (i + n > data.size()) return false;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        } else if (control != -128) {
            if (i >= data.size()) return false;
            out.insert(out.end(), static_cast<std::size_t>(1 - control), data[i++]);
        }
    }
    return true;
}

// Commands change `seed` in place and a copy of it becomes the row, so a row of length 0 repeats
// the one before. On a cut the finished rows stay in `rows`, but the seed may be half changed.
bool applyDeltaRows(const std::vector<uint8_t>& data, std::size_t rowBytes, std::vector<uint8_t>& seed,
                    std::vector<std::vector<uint8_t>>& rows) {
    seed.resize(rowBytes, 0);
    std::size_t i = 0;
    while (i < data.size()) {
        if (i + 2 > data.size()) return false;
        const std::size_t length = data[i] | (data[i + 1] << 8);
        i += 2;
        if (i + length > data.size()) return false;
        const std::size_t end = i + length;
        std::size_t at = 0;
        while (i < end) {
            const uint8_t command = data[i++];
            // The top three bits hold the count less one and the low five the offset: 0x42 skips 2
            // bytes and replaces 3.
            const std::size_t count = (command >> 5) + 1;
            std::size_t offset = command & 0x1F;
            // An offset of 31 goes on in further bytes for as long as they are 255: 31, then 0xFF
            // and 0x05, make 291.
            if (offset == 0x1F) {
                uint8_t more = 0;
                do {
                    if (i >= end) return false;
                    more = data[i++];
                    offset += more;
                } while (more == 0xFF);
            }
            // Offsets count from the byte after the last one replaced, not from the start of the
            // row.
            at += offset;
            for (std::size_t k = 0; k < count; ++k) {
                if (i >= end) return false;
                const uint8_t value = data[i++];
                // Bytes past the row's end are dropped but still consumed, so reading stays in
                // step with the commands.
                if (at < rowBytes) seed[at] = value;
                ++at;
            }
        }
        rows.push_back(seed);
    }
    return true;
}

bool decodeJpeg(const std::vector<uint8_t>& data, int& width, int& height, int& components,
                std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    int dims[3] = {0, 0, 0};
    // On failure the sizes are left alone, but `pixels` may already have been overwritten.
    if (!jpegInto(data.data(), data.size(), &cinfo, &errors, growVector, &pixels, dims)) return false;
    width = dims[0];
    height = dims[1];
    components = dims[2];
    return true;
}

// Ten 1-bit grey pixels take 2 bytes. An indexed pixel is a single index, however many components
// its palette has.
std::size_t XlImage::rowBytes() const {
    return (static_cast<std::size_t>(width) * bits * (indexed ? 1 : components) + 7) / 8;
}

int XlImage::gray(int px, int py) const {
    // Checks against the rows decoded, not the announced height, so a row that did not arrive
    // gives -1.
    if (py < 0 || py >= static_cast<int>(rows.size()) || px < 0 || px >= width) return -1;
    const std::vector<uint8_t>& row = rows[static_cast<std::size_t>(py)];
    const int perPixel = indexed ? 1 : components;
    auto sample = [&](int index) -> int {
        const std::size_t bit = static_cast<std::size_t>(index) * bits;
        if (bit / 8 >= row.size()) return 0;
        // The leftmost pixel sits in the high bits: with 4 bits, sample 0 is shifted by 4 and
        // sample 1 by 0.
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        return (row[bit / 8] >> shift) & ((1 << bits) - 1);
    };
    if (indexed) {
        const int entry = sample(px);
        const std::size_t at = static_cast<std::size_t>(entry) * components;
        if (at + components > palette.size()) return -1;
        if (components == 1) return palette[at];
        return (palette[at] * 30 + palette[at + 1] * 59 + palette[at + 2] * 11) / 100;
    }
    const int maximum = (1 << bits) - 1;
    // Stretches the sample to 0..255: a 4-bit 5 becomes 5 * 255 / 15 = 85.
    if (perPixel == 1) return sample(px) * 255 / maximum;
    const int r = sample(px * 3), g = sample(px * 3 + 1), b = sample(px * 3 + 2);
    return (r * 30 + g * 59 + b * 11) / 100 * 255 / maximum;
}

std::vector<XlImage> decodeImages(const PclXlReader& reader) {
    std::vector<XlImage> images;
    int space = 1;
    std::vector<uint8_t> palette;
    int cursorX = 0, cursorY = 0;
    // Points into `images`, which may move when it grows, so it is set again after each push_back.
    XlImage* open = nullptr;
    std::vector<uint8_t> seed;
    for (const XlOperator& op : reader.operators()) {
        if (op.name == "SetColorSpace" && op.has(kColorSpace)) {
            space = static_cast<int>(op.attribute(kColorSpace)->number());
            // A palette belongs to its SetColorSpace; one sent without a palette leaves none in
            // force.
            palette.clear();
            if (const XlValue* p = op.attribute(kPaletteData))
                for (double v : p->numbers) palette.push_back(static_cast<uint8_t>(v));
        } else if (op.name == "SetCursor" && op.has(kPoint)) {
            cursorX = static_cast<int>(op.attribute(kPoint)->number(0));
            cursorY = static_cast<int>(op.attribute(kPoint)->number(1));
        } else if (op.name == "BeginImage" || op.name == "BeginRastPattern") {
            XlImage image;
            image.pattern = op.name == "BeginRastPattern";
            image.width = static_cast<int>(op.attribute(kSourceWidth) ? op.attribute(kSourceWidth)->number() : 0);
            image.height = static_cast<int>(op.attribute(kSourceHeight) ? op.attribute(kSourceHeight)->number() : 0);
            static const int kBits[] = {1, 4, 8};
            const int depth = static_cast<int>(op.attribute(kColorDepth) ? op.attribute(kColorDepth)->number() : 0);
            // Depth codes 0, 1 and 2 mean 1, 4 and 8 bits; an unknown code is read as 1 bit.
            image.bits = kBits[depth < 0 || depth > 2 ? 0 : depth];
            image.components = space == 2 ? 3 : 1;
            image.indexed = op.attribute(kColorMapping) && op.attribute(kColorMapping)->number() == 1;
            image.palette = palette;
            if (const XlValue* d = op.attribute(kDestinationSize)) {
                image.destinationWidth = static_cast<int>(d->number(0));
                image.destinationHeight = static_cast<int>(d->number(1));
            }
            image.x = cursorX;
            image.y = cursorY;
            images.push_back(image);
            open = &images.back();
            // Delta rows start from a zero row in each image, and the seed then carries over from
            // one delta block to the next.
            seed.assign(open->rowBytes(), 0);
        } else if ((op.name == "ReadImage" || op.name == "ReadRastPattern") && open) {
            const int mode = static_cast<int>(op.attribute(kCompressMode) ? op.attribute(kCompressMode)->number() : 0);
            const int start = static_cast<int>(op.attribute(kStartLine) ? op.attribute(kStartLine)->number() : 0);
            const int count = static_cast<int>(op.attribute(kBlockHeight) ? op.attribute(kBlockHeight)->number() : 0);
            open->modes.push_back(mode);
            // A wrong start line is only noted: rows are stored in order of arrival, whatever
            // StartLine says.
            if (start != static_cast<int>(open->rows.size()))
                open->errors.push_back("block at line " + std::to_string(start) + " after " +
                                       std::to_string(open->rows.size()) + " lines");
            const std::size_t rowBytes = open->rowBytes();
            const std::size_t wire = padded(rowBytes);
            std::vector<std::vector<uint8_t>> rows;
            if (mode == 0 || mode == 1) {
                std::vector<uint8_t> raw;
                if (mode == 0)
                    raw = op.data;
                else if (!unpackRunLength(op.data, raw))
                    open->errors.push_back("run-length data cut inside an item");
                if (raw.size() != wire * static_cast<std::size_t>(count))
                    open->errors.push_back("block of " + std::to_string(raw.size()) + " bytes for " +
                                           std::to_string(count) + " rows of " + std::to_string(wire));
                // Takes the rows that are complete in the data, up to the count, and cuts the
                // padding: a 2-byte row is 4 bytes on the wire.
                for (int r = 0; r < count && (r + 1) * wire <= raw.size(); ++r)
                    rows.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(r * wire),
                                      raw.begin() + static_cast<std::ptrdiff_t>(r * wire + rowBytes));
            } else if (mode == 3) {
                // The seed row holds the padded row.
                seed.resize(wire, 0);
                std::vector<std::vector<uint8_t>> wireRows;
                if (!applyDeltaRows(op.data, wire, seed, wireRows)) open->errors.push_back("delta row data cut");
                if (static_cast<int>(wireRows.size()) != count)
                    open->errors.push_back(std::to_string(wireRows.size()) + " delta rows for " +
                                           std::to_string(count));
                for (auto& r : wireRows) rows.emplace_back(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(rowBytes));
            } else if (mode == 2) {
                int w = 0, h = 0, c = 0;
                std::vector<uint8_t> pixels;
                // Rows from a JPEG carry no padding, so its width, height and components have to
                // match the image exactly.
                if (!decodeJpeg(op.data, w, h, c, pixels) || w != open->width || h != count ||
                    c != open->components) {
                    open->errors.push_back("JPEG block does not decode to the image's rows");
                } else {
                    const std::size_t line = static_cast<std::size_t>(w) * c;
                    for (int r = 0; r < h; ++r)
                        rows.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(r * line),
                                          pixels.begin() + static_cast<std::ptrdiff_t>((r + 1) * line));
                }
            } else {
                open->errors.push_back("CompressMode " + std::to_string(mode) + " not decoded");
            }
            for (auto& r : rows) open->rows.push_back(std::move(r));
        } else if (op.name == "EndImage" || op.name == "EndRastPattern") {
            if (open && static_cast<int>(open->rows.size()) != open->height)
                open->errors.push_back(std::to_string(open->rows.size()) + " rows of " +
                                       std::to_string(open->height));
            open = nullptr;
        }
    }
    return images;
}

}  // namespace qvtest
