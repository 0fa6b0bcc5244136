#include "image_file.h"

#include "job_description.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>
#include <png.h>

namespace image {

namespace {

constexpr uint32_t kRowMultiple = 4;
constexpr int32_t kMaxPgmByte = 255;
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

uint32_t strideOf(int32_t width, int bits) {
    const uint64_t bytes = (uint64_t(width) * bits + 7) / 8;
    return static_cast<uint32_t>((bytes + kRowMultiple - 1) / kRowMultiple * kRowMultiple);
}

bool sizeOk(uint64_t w, uint64_t h, std::string& why) {
    if (w < 1 || w > uint64_t(job::kMaxImageSide) || h < 1 || h > uint64_t(job::kMaxImageSide)) {
        why = "size out of range (1 to " + std::to_string(job::kMaxImageSide) + " pixels a side)";
        return false;
    }
    return true;
}

bool allocate(Pixels& out, int32_t w, int32_t h, int bits, std::string& why) {
    out.width = w;
    out.height = h;
    out.bits = bits;
    out.stride = strideOf(w, bits);
    try {
        out.data.assign(std::size_t(out.stride) * h, 0);
    } catch (const std::bad_alloc&) {
        why = "not enough memory for its pixels";
        return false;
    }
    return true;
}

// --- PBM and PGM --------------------------------------------------------------------------------

bool loadNetpbm(const std::vector<uint8_t>& file, Pixels& out, std::string& why) {
    const std::size_t n = file.size();
    const char kind = static_cast<char>(file[1]);
    const bool gray = kind == '2' || kind == '5';
    const bool raw = kind == '4' || kind == '5';
    std::size_t p = 2;
    int64_t fields[3] = {};
    const int count = gray ? 3 : 2;
    auto skipSpace = [&] {
        for (;;) {
            while (p < n && std::isspace(file[p])) ++p;
            if (p < n && file[p] == '#') {
                while (p < n && file[p] != '\n') ++p;
                continue;
            }
            break;
        }
    };
    for (int f = 0; f < count; ++f) {
        skipSpace();
        if (p >= n || file[p] < '0' || file[p] > '9') {
            why = "damaged header";
            return false;
        }
        int64_t v = 0;
        while (p < n && file[p] >= '0' && file[p] <= '9') {
            if (v <= job::kMaxImageLevel) v = v * 10 + (file[p] - '0');
            ++p;
        }
        fields[f] = v;
    }
    if (!sizeOk(uint64_t(fields[0]), uint64_t(fields[1]), why)) return false;
    if (gray && (fields[2] < 1 || fields[2] > job::kMaxImageLevel)) {
        why = "gray levels out of range (1 to " + std::to_string(job::kMaxImageLevel) + ")";
        return false;
    }
    if (p >= n || !std::isspace(file[p])) {
        why = "damaged header";
        return false;
    }
    ++p;
    const auto w = static_cast<int32_t>(fields[0]), h = static_cast<int32_t>(fields[1]);
    const int64_t maxval = gray ? fields[2] : 1;
    if (!allocate(out, w, h, gray ? 8 : 1, why)) return false;
    auto level = [&](int64_t v) -> uint8_t {
        if (v > maxval) v = maxval;
        return static_cast<uint8_t>((v * kMaxPgmByte + maxval / 2) / maxval);
    };
    if (raw) {
        const uint64_t row = gray ? uint64_t(w) * (maxval > kMaxPgmByte ? 2 : 1) : (uint64_t(w) + 7) / 8;
        if (n - p < row * uint64_t(h)) {
            why = "the pixels are cut short";
            return false;
        }
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = file.data() + p + row * y;
            uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
            if (!gray) {
                std::memcpy(to, in, row);
                continue;
            }
            for (int32_t x = 0; x < w; ++x)
                to[x] = maxval > kMaxPgmByte ? level((int64_t(in[2 * x]) << 8) | in[2 * x + 1]) : level(in[x]);
        }
        return true;
    }
    // Plain: one number a pixel (PBM digits may touch).
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
        for (int32_t x = 0; x < w; ++x) {
            skipSpace();
            if (p >= n) {
                why = "the pixels are cut short";
                return false;
            }
            if (file[p] < '0' || file[p] > '9') {
                why = "damaged pixels";
                return false;
            }
            if (!gray) {
                if (file[p] == '1') to[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                else if (file[p] != '0') {
                    why = "damaged pixels";
                    return false;
                }
                ++p;
                continue;
            }
            int64_t v = 0;
            while (p < n && file[p] >= '0' && file[p] <= '9') {
                if (v <= job::kMaxImageLevel) v = v * 10 + (file[p] - '0');
                ++p;
            }
            to[x] = level(v);
        }
    }
    return true;
}

// --- PNG ----------------------------------------------------------------------------------------

struct PngReader {
    const std::vector<uint8_t>* file = nullptr;
    std::size_t at = 0;
    std::string message;
};

void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->file->size() - r->at < length) png_error(png, "the file is cut short");
    std::memcpy(data, r->file->data() + r->at, length);
    r->at += length;
}

void pngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    if (r) r->message = message ? message : "damaged";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

bool loadPng(const std::vector<uint8_t>& file, Pixels& out, std::string& why) {
    PngReader reader;
    reader.file = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        why = "not enough memory to read it";
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (why.empty()) why = "damaged PNG (" + reader.message + ")";
        return false;
    }
    png_set_read_fn(png, &reader, pngRead);
    png_set_user_limits(png, job::kMaxImageSide, job::kMaxImageSide);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!sizeOk(w, h, why)) png_error(png, "size");
    const int type = png_get_color_type(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Transparent parts are printed on white paper: composed over white.
    png_color_16 white{0, 0xFF, 0xFF, 0xFF, 0xFF};
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool colour = channels >= 3;
    if (channels != 1 && channels != 3) png_error(png, "unexpected channel count");
    if (!allocate(out, static_cast<int32_t>(w), static_cast<int32_t>(h), colour ? 24 : 8, why)) png_error(png, "memory");
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.data.data() + std::size_t(out.stride) * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegExit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// A warning (level -1) is damage too: a file cut short would otherwise be
// filled with gray silently. Trace messages (levels 0 and up) are dropped.
void jpegWarning(j_common_ptr info, int level) {
    if (level < 0) jpegExit(info);
}

bool loadJpeg(const std::vector<uint8_t>& file, Pixels& out, std::string& why) {
    jpeg_decompress_struct info{};
    JpegError error{};
    // Everything with a destructor lives from before the jump point.
    std::vector<uint8_t> line;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegExit;
    error.manager.emit_message = jpegWarning;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (why.empty()) why = std::string("damaged JPEG (") + error.message + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    if (!sizeOk(info.image_width, info.image_height, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    if (!gray && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        why = "JPEG colour space not taken (only gray and RGB)";
        return false;
    }
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    if (!allocate(out, static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                  gray ? 8 : 24, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    line.assign(std::size_t(info.output_width) * info.output_components, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = line.data();
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
        if (gray) {
            std::memcpy(to, line.data(), info.output_width);
        } else {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                to[3 * x] = line[3 * x + 2];
                to[3 * x + 1] = line[3 * x + 1];
                to[3 * x + 2] = line[3 * x];
            }
        }
    }
    const bool whole = info.output_scanline == info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (!whole) {
        why = "damaged JPEG (rows are missing)";
        return false;
    }
    return true;
}

}  // namespace

bool load(const std::string& path, Pixels& out, std::string& why) {
    out = Pixels();
    why.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be read";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) {
        why = length < 0 ? "cannot be read" : "file too large";
        return false;
    }
    std::vector<uint8_t> file;
    try {
        file.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        why = "not enough memory to read it";
        return false;
    }
    if (!file.empty() && !in.read(reinterpret_cast<char*>(file.data()), length)) {
        why = "cannot be read";
        return false;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 8 && std::memcmp(file.data(), kPng, 8) == 0) return loadPng(file, out, why);
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return loadJpeg(file, out, why);
    if (file.size() >= 2 && file[0] == 'P' && (file[1] == '1' || file[1] == '2' || file[1] == '4' || file[1] == '5'))
        return loadNetpbm(file, out, why);
    why = "not a PBM, PGM, PNG or JPEG image";
    return false;
}

Pixels toGray(const Pixels& in) {
    if (in.bits == 8) return in;
    Pixels out;
    std::string why;
    if (!allocate(out, in.width, in.height, 8, why)) return Pixels();
    for (int32_t y = 0; y < in.height; ++y) {
        const uint8_t* from = in.data.data() + std::size_t(in.stride) * y;
        uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
        for (int32_t x = 0; x < in.width; ++x) {
            if (in.bits == 1) {
                to[x] = (from[x / 8] & (0x80u >> (x % 8))) ? 0 : 255;
            } else {
                const uint32_t b = from[3 * x], g = from[3 * x + 1], r = from[3 * x + 2];
                to[x] = static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
            }
        }
    }
    return out;
}

}  // namespace image
