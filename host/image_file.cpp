#include "image_file.h"

#include "job_description.h"
#include "spool_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <jpeglib.h>
#include <png.h>
#include <sys/mman.h>

namespace image {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRowMultiple = 4;
constexpr int32_t kMaxPgmByte = 255;
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

uint32_t strideOf(int32_t width, int bits) {
    const uint64_t bytes = (uint64_t(width) * bits + 7) / 8;
    return static_cast<uint32_t>((bytes + kRowMultiple - 1) / kRowMultiple * kRowMultiple);
}

// The sizes a file declares, checked before anything is decoded: every
// side within the limit and the decoded rows within the byte limit, so a
// small file cannot make the reader take gigabytes before it finds the
// damage. The same rule for every kind of file.
bool sizeOk(uint64_t w, uint64_t h, int bits, std::string& why) {
    if (w < 1 || w > uint64_t(job::kMaxImageSide) || h < 1 || h > uint64_t(job::kMaxImageSide)) {
        why = "size out of range (1 to " + std::to_string(job::kMaxImageSide) + " pixels a side)";
        return false;
    }
    if (uint64_t(strideOf(static_cast<int32_t>(w), bits)) * h > job::kMaxImageBytes) {
        why = "too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels take more than " +
              std::to_string(job::kMaxImageBytes >> 20) + " MiB decoded)";
        return false;
    }
    return true;
}

// The rows are left unset for the decoder to fill; only the padding at the
// end of each row is cleared here.
bool allocate(Pixels& out, int32_t w, int32_t h, int bits, std::string& why) {
    out.width = w;
    out.height = h;
    out.bits = bits;
    out.stride = strideOf(w, bits);
    try {
        out.data.resize(std::size_t(out.stride) * h);
    } catch (const std::bad_alloc&) {
        why = "not enough memory for its pixels";
        return false;
    }
    const std::size_t used = (std::size_t(w) * bits + 7) / 8;
    if (used < out.stride)
        for (int32_t y = 0; y < h; ++y)
            std::memset(out.data.data() + std::size_t(out.stride) * y + used, 0, out.stride - used);
    return true;
}

// --- PBM and PGM --------------------------------------------------------------------------------

// The file read through the stream's own buffer: a raw picture's rows go
// from the file straight into their place, never held whole a second time.
class NetpbmSource {
public:
    NetpbmSource(std::streambuf& in, uint64_t length) : in_(in), left_(length) {}
    // The next byte, or -1 at the end.
    int peek() {
        if (left_ == 0) return -1;
        const auto c = in_.sgetc();
        return c == std::char_traits<char>::eof() ? -1 : static_cast<uint8_t>(c);
    }
    void skip() {
        if (left_ == 0) return;
        if (in_.sbumpc() == '\n') ++line_;
        --left_;
    }
    // The line of the file the next byte stands on (a plain file's).
    uint64_t line() const { return line_; }
    // Bytes the file still holds by its length.
    uint64_t left() const { return left_; }
    // False when the file gives fewer than `n` bytes (it shrank after its
    // length was taken).
    bool read(uint8_t* to, std::size_t n) {
        if (left_ < n) return false;
        const auto got = in_.sgetn(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
        left_ -= static_cast<uint64_t>(got);
        return static_cast<std::size_t>(got) == n;
    }

private:
    std::streambuf& in_;
    uint64_t left_;
    uint64_t line_ = 1;
};

bool isSpace(int c) { return c >= 0 && std::isspace(c); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Reads a PBM or PGM past its two magic bytes. Without `decode` a raw file
// is only measured (its header checked and its length against the pixel
// count): every byte value is a valid pixel, so nothing more can fail.
bool loadNetpbm(NetpbmSource& file, char kind, bool decode, Pixels& out, std::string& why) {
    const bool gray = kind == '2' || kind == '5';
    const bool raw = kind == '4' || kind == '5';
    int64_t fields[3] = {};
    const int count = gray ? 3 : 2;
    auto skipSpace = [&] {
        for (;;) {
            while (isSpace(file.peek())) file.skip();
            if (file.peek() == '#') {
                for (int c = file.peek(); c >= 0 && c != '\n'; c = file.peek()) file.skip();
                continue;
            }
            break;
        }
    };
    for (int f = 0; f < count; ++f) {
        skipSpace();
        if (!isDigit(file.peek())) {
            why = "damaged header";
            return false;
        }
        int64_t v = 0;
        for (int c = file.peek(); isDigit(c); c = file.peek()) {
            if (v <= job::kMaxImageLevel) v = v * 10 + (c - '0');
            file.skip();
        }
        fields[f] = v;
    }
    if (!sizeOk(uint64_t(fields[0]), uint64_t(fields[1]), gray ? 8 : 1, why)) return false;
    if (gray && (fields[2] < 1 || fields[2] > job::kMaxImageLevel)) {
        why = "gray levels out of range (1 to " + std::to_string(job::kMaxImageLevel) + ")";
        return false;
    }
    if (!isSpace(file.peek())) {
        why = "damaged header";
        return false;
    }
    file.skip();
    const auto w = static_cast<int32_t>(fields[0]), h = static_cast<int32_t>(fields[1]);
    const int64_t maxval = gray ? fields[2] : 1;
    const bool wide = maxval > kMaxPgmByte;
    const uint64_t row = gray ? uint64_t(w) * (wide ? 2 : 1) : (uint64_t(w) + 7) / 8;
    if (raw && !decode) {
        if (file.left() < row * uint64_t(h)) {
            why = "the pixels are cut short";
            return false;
        }
        out = Pixels();
        out.width = w;
        out.height = h;
        out.bits = gray ? 8 : 1;
        return true;
    }
    if (!allocate(out, w, h, gray ? 8 : 1, why)) return false;
    // Every level to its byte, once: the same rounding for every pixel.
    std::vector<uint8_t> levels;
    if (gray) {
        try {
            levels.resize(std::size_t(maxval) + 1);
        } catch (const std::bad_alloc&) {
            why = "not enough memory for its pixels";
            return false;
        }
        for (int64_t v = 0; v <= maxval; ++v)
            levels[std::size_t(v)] = static_cast<uint8_t>((v * kMaxPgmByte + maxval / 2) / maxval);
    }
    auto level = [&](int64_t v) { return levels[std::size_t(v > maxval ? maxval : v)]; };
    if (raw) {
        if (file.left() < row * uint64_t(h)) {
            why = "the pixels are cut short";
            return false;
        }
        // Rows whose bytes are their pixels go straight to their place;
        // others through one row's buffer.
        const bool direct = !gray || maxval == kMaxPgmByte;
        std::vector<uint8_t> line;
        if (!direct) {
            try {
                line.resize(static_cast<std::size_t>(row));
            } catch (const std::bad_alloc&) {
                why = "not enough memory for its pixels";
                return false;
            }
        }
        // Rows without padding are one read, from the file to their place.
        if (direct && out.stride == row) {
            if (!file.read(out.data.data(), static_cast<std::size_t>(row * uint64_t(h)))) {
                why = "the pixels are cut short";
                return false;
            }
            return true;
        }
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
            if (direct) {
                if (!file.read(to, static_cast<std::size_t>(row))) {
                    why = "the pixels are cut short";
                    return false;
                }
                continue;
            }
            if (!file.read(line.data(), line.size())) {
                why = "the pixels are cut short";
                return false;
            }
            const uint8_t* in = line.data();
            for (int32_t x = 0; x < w; ++x)
                to[x] = wide ? level((int64_t(in[2 * x]) << 8) | in[2 * x + 1]) : level(in[x]);
        }
        return true;
    }
    // Plain: one number a pixel (PBM digits may touch).
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* to = out.data.data() + std::size_t(out.stride) * y;
        if (!gray) std::memset(to, 0, static_cast<std::size_t>(row));  // bits are set one by one
        for (int32_t x = 0; x < w; ++x) {
            skipSpace();
            const int c = file.peek();
            if (c < 0) {
                why = "the pixels are cut short";
                return false;
            }
            if (!isDigit(c)) {
                why = "damaged pixels";
                return false;
            }
            if (!gray) {
                if (c == '1') to[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                else if (c != '0') {
                    why = "damaged pixels";
                    return false;
                }
                file.skip();
                continue;
            }
            int64_t v = 0;
            std::string digits;
            for (int d = file.peek(); isDigit(d); d = file.peek()) {
                if (v <= job::kMaxImageLevel) v = v * 10 + (d - '0');
                if (digits.size() < 24) digits += static_cast<char>(d);
                file.skip();
            }
            // A sample above the file's maximum is no gray level of it.
            if (v > maxval) {
                why = "the sample " + digits + (digits.size() >= 24 ? "..." : "") + " on line " +
                      std::to_string(file.line()) + " is above the file's maximum " + std::to_string(maxval);
                return false;
            }
            to[x] = level(v);
        }
    }
    return true;
}

// --- PNG ----------------------------------------------------------------------------------------

struct PngReader {
    std::FILE* file = nullptr;
    std::string message;
};

void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, r->file) != length) png_error(png, "the file is cut short");
}

void pngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
    if (r) r->message = message ? message : "damaged";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

bool loadPng(std::FILE* file, Pixels& out, std::string& why) {
    PngReader reader;
    reader.file = file;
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
    const int type = png_get_color_type(png, info);
    // Palette and colour pictures decode to 24 bits, gray ones to 8 (alpha
    // is composed away).
    if (!sizeOk(w, h, (type & PNG_COLOR_MASK_COLOR) ? 24 : 8, why)) png_error(png, "size");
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

bool loadJpeg(std::FILE* file, Pixels& out, std::string& why) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegExit;
    error.manager.emit_message = jpegWarning;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (why.empty()) why = std::string("damaged JPEG (") + error.message + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    // The library's own buffers (a progressive file's coefficients) stay
    // within the same limit as the picture.
    info.mem->max_memory_to_use = static_cast<long>(job::kMaxImageBytes);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    if (!sizeOk(info.image_width, info.image_height, gray ? 8 : 24, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!gray && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        why = "JPEG colour space not taken (only gray and RGB)";
        return false;
    }
    // Colour comes out in the rows' own blue, green, red order, straight
    // into their place.
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (!allocate(out, static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                  gray ? 8 : 24, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Several rows a call: the decoder gives as many as it has ready.
    constexpr JDIMENSION kRowsACall = 16;
    JSAMPROW rows[kRowsACall];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(kRowsACall, info.output_height - y);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = out.data.data() + std::size_t(out.stride) * (y + i);
        if (jpeg_read_scanlines(&info, rows, n) == 0) break;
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

namespace {

// An image file that could not be opened: out of descriptors it is there
// and whole, and the limit is named.
std::string cannotBeRead(int reason) {
    return "cannot be read" + (reason ? ": " + spool::whyNotOpened(reason) : std::string());
}

bool open(const std::string& path, bool decode, Pixels& out, std::string& why) {
    out = Pixels();
    why.clear();
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = cannotBeRead(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) {
        why = length < 0 ? "cannot be read" : "file too large";
        return false;
    }
    uint8_t magic[8] = {};
    const std::size_t sniffed = static_cast<std::size_t>(std::min<std::streamoff>(length, sizeof magic));
    if (sniffed && !in.read(reinterpret_cast<char*>(magic), static_cast<std::streamsize>(sniffed))) {
        why = "cannot be read";
        return false;
    }
    if (sniffed >= 2 && magic[0] == 'P' && (magic[1] == '1' || magic[1] == '2' || magic[1] == '4' || magic[1] == '5')) {
        in.seekg(2, std::ios::beg);
        if (!in) {
            why = "cannot be read";
            return false;
        }
        NetpbmSource source(*in.rdbuf(), static_cast<uint64_t>(length) - 2);
        return loadNetpbm(source, static_cast<char>(magic[1]), decode, out, why);
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = sniffed >= 8 && std::memcmp(magic, kPng, 8) == 0;
    const bool jpeg = sniffed >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    if (!png && !jpeg) {
        why = "not a PBM, PGM, PNG or JPEG image";
        return false;
    }
    // The compressed kinds are decoded as the file is read.
    in.close();
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        why = cannotBeRead(errno);
        return false;
    }
    return png ? loadPng(file.get(), out, why) : loadJpeg(file.get(), out, why);
}

// The picture of the compressed file checked last, for the decode that
// follows the check: a job's pictures are checked before it prints and
// then decoded again for their page. The file's length and time of change
// tell whether it is still the one decoded.
struct Identity {
    std::string path;
    std::uintmax_t length = 0;
    fs::file_time_type changed{};
    bool operator==(const Identity&) const = default;
};

bool identify(const std::string& path, Identity& id) {
    std::error_code ec;
    id.path = path;
    id.length = fs::file_size(path, ec);
    if (ec) return false;
    id.changed = fs::last_write_time(path, ec);
    return !ec;
}

struct KeptPicture {
    std::mutex lock;
    Identity id;
    Pixels pixels;
    bool held = false;
};

KeptPicture& kept() {
    static KeptPicture picture;
    return picture;
}

// Lets the kept picture go (before another one is decoded: one at a time).
void dropKept() {
    KeptPicture& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    k.held = false;
    k.pixels = Pixels();
}

}  // namespace

namespace {
// Blocks from this size on are laid out on huge-page boundaries.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocatePicture(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = ::operator new(whole, std::align_val_t{kHugePage});
    // Only advice: where huge pages are not offered, small ones serve.
    (void)madvise(block, whole, MADV_HUGEPAGE);
    return block;
}

void releasePicture(void* block, std::size_t bytes) noexcept {
    if (bytes < kHugePage) ::operator delete(block);
    else ::operator delete(block, std::align_val_t{kHugePage});
}

bool load(const std::string& path, Pixels& out, std::string& why) {
    Identity id;
    const bool known = identify(path, id);
    {
        KeptPicture& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (k.held && known && k.id == id) {
            out = std::move(k.pixels);
            k.pixels = Pixels();
            k.held = false;
            why.clear();
            return true;
        }
    }
    dropKept();
    return open(path, true, out, why);
}

bool check(const std::string& path, int32_t& width, int32_t& height, std::string& why) {
    Identity id;
    const bool known = identify(path, id);
    dropKept();
    Pixels pixels;
    if (!open(path, false, pixels, why)) return false;
    width = pixels.width;
    height = pixels.height;
    // Only decoded pictures are worth keeping (a raw PBM or PGM is measured).
    if (known && !pixels.data.empty()) {
        KeptPicture& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        k.id = id;
        k.pixels = std::move(pixels);
        k.held = true;
    }
    return true;
}

uint8_t grayOf(uint8_t red, uint8_t green, uint8_t blue) {
    constexpr uint32_t kRed = 299, kGreen = 587, kBlue = 114, kWhole = 1000;
    return static_cast<uint8_t>((red * kRed + green * kGreen + blue * kBlue + kWhole / 2) / kWhole);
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
                to[x] = grayOf(from[3 * x + 2], from[3 * x + 1], from[3 * x]);
            }
        }
    }
    return out;
}

}  // namespace image
