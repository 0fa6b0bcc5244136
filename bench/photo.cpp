// benchphoto: writes a photo-like picture, the same pixels on every machine
// (integer arithmetic only): a sky brightening towards the top with soft
// clouds, a textured ground below a horizon, a few shaded balls with soft
// edges, and film grain over all of it. Such a picture has smooth tones,
// edges and noise, so a raster encoder gets no easy runs.
//
//   benchphoto WIDTH HEIGHT FILE
//
// The name of FILE picks the kind: `.pgm` an 8-bit greyscale raw PGM; `.ppm`,
// `.png` or `.jpg` the picture in colour (blue sky, green ground, coloured
// balls, grain in every channel) as a raw PPM, an 8-bit RGB PNG or a
// quality-90 JPEG. Rows are made and written one at a time.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

constexpr long kMaxSide = 32767;
constexpr int64_t kOne = 1 << 16;  // fixed point 16.16
constexpr int kJpegQuality = 90;

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in 0..255 with lattice cells of `cell` pixels.
int64_t valueNoise(long x, long y, long cell, uint32_t seed) {
    const long cx = x / cell, cy = y / cell;
    const int64_t fx = (x % cell) * kOne / cell, fy = (y % cell) * kOne / cell;
    // smoothstep 3t^2 - 2t^3 in fixed point
    auto smooth = [](int64_t t) { return t * t / kOne * (3 * kOne - 2 * t) / kOne; };
    const int64_t sx = smooth(fx), sy = smooth(fy);
    auto at = [&](long i, long j) {
        return static_cast<int64_t>(hash(static_cast<uint32_t>(i), static_cast<uint32_t>(j), seed) & 0xFF);
    };
    const int64_t top = at(cx, cy) * (kOne - sx) + at(cx + 1, cy) * sx;
    const int64_t bottom = at(cx, cy + 1) * (kOne - sx) + at(cx + 1, cy + 1) * sx;
    return (top / kOne * (kOne - sy) + bottom / kOne * sy) / kOne;
}

// Several octaves of value noise, from `cell` down to 8 pixels: 0..255.
int64_t fractal(long x, long y, long cell, uint32_t seed) {
    int64_t sum = 0, weight = 0, amplitude = 16;
    for (long c = cell; c >= 8 && amplitude > 0; c /= 2, amplitude /= 2) {
        sum += valueNoise(x, y, c, seed + static_cast<uint32_t>(c)) * amplitude;
        weight += amplitude;
    }
    return sum / weight;
}

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

struct Ball {
    long cx, cy, r;
    int shade;
    int red, green, blue;  // the ball's hue, each of 0..255
};

// The scene: the grey picture (its pixels as they have always been made) and
// its colour version, one row at a time.
class Scene {
public:
    Scene(long width, long height)
        : width_(width), height_(height), horizon_(height * 3 / 5) {
        const long side = std::min(width, height);
        balls_ = {
            {width / 5, horizon_ + side / 8, side / 7, 200, 255, 70, 50},
            {width / 2, horizon_ + side / 5, side / 5, 150, 70, 130, 255},
            {width * 4 / 5, horizon_ + side / 10, side / 9, 230, 250, 210, 40},
            {width * 2 / 3, height / 4, side / 12, 245, 255, 250, 235},
        };
    }

    void grayRow(long y, uint8_t* row) const {
        for (long x = 0; x < width_; ++x) {
            int64_t v;
            if (y < horizon_) {
                // Sky: darker high up, lighter at the horizon, with clouds.
                const int64_t sky = 90 + 110 * y / horizon_;
                const int64_t cloud = fractal(x, y, 512, 1);
                v = sky + std::max<int64_t>(0, cloud - 120) * 3 / 2;
            } else {
                // Ground: a darker texture of stripes and fine noise.
                const int64_t grass = fractal(x, y, 128, 7);
                const int64_t stripes = ((x + y / 3) / 24) % 2 ? 12 : 0;
                v = 40 + grass * 2 / 3 + stripes + (y - horizon_) * 40 / (height_ - horizon_);
            }
            for (const Ball& b : balls_) {
                int64_t mix = 0;
                const int64_t shade = ballShade(b, x, y, mix);
                if (mix) v = (shade * mix + v * (8 - mix)) / 8;
            }
            v += static_cast<int64_t>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 99) % 17) - 8;
            row[x] = clampByte(v);
        }
    }

    // Red, green, blue bytes.
    void colourRow(long y, uint8_t* row) const {
        for (long x = 0; x < width_; ++x) {
            int64_t c[3];
            if (y < horizon_) {
                // A blue sky, pale at the horizon, with white clouds.
                const int64_t sky = 90 + 110 * y / horizon_;
                const int64_t cloud = std::max<int64_t>(0, fractal(x, y, 512, 1) - 120) * 3 / 2;
                c[0] = sky * 45 / 100 + cloud * 2;
                c[1] = sky * 70 / 100 + cloud * 7 / 4;
                c[2] = sky * 115 / 100 + cloud;
            } else {
                // Green and brown ground with stripes of mown grass.
                const int64_t grass = fractal(x, y, 128, 7);
                const int64_t earth = fractal(x, y, 256, 13);
                const int64_t stripes = ((x + y / 3) / 24) % 2 ? 14 : 0;
                const int64_t depth = (y - horizon_) * 40 / (height_ - horizon_);
                c[0] = 20 + earth * 2 / 3 + grass / 5 + depth;
                c[1] = 40 + grass * 3 / 4 + stripes + depth;
                c[2] = 10 + grass / 4 + depth / 2;
            }
            for (const Ball& b : balls_) {
                int64_t mix = 0;
                const int64_t shade = ballShade(b, x, y, mix);
                if (!mix) continue;
                const int hue[3] = {b.red, b.green, b.blue};
                for (int k = 0; k < 3; ++k) c[k] = (shade * hue[k] / 255 * mix + c[k] * (8 - mix)) / 8;
            }
            for (int k = 0; k < 3; ++k) {
                const auto grain = static_cast<int64_t>(
                    hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 99 + static_cast<uint32_t>(k)) % 17);
                row[3 * x + k] = clampByte(c[k] + grain - 8);
            }
        }
    }

private:
    // A ball's shade at a pixel and how much of the ball covers it (0 to 8).
    static int64_t ballShade(const Ball& b, long x, long y, int64_t& mix) {
        const int64_t dx = x - b.cx, dy = y - b.cy;
        const int64_t d2 = dx * dx + dy * dy, r2 = b.r * b.r;
        mix = 0;
        if (d2 >= r2) return 0;
        // Lit from the top left: bright where the offset is small.
        const int64_t lx = dx + b.r / 3, ly = dy + b.r / 3;
        const int64_t l2 = std::min<int64_t>(lx * lx + ly * ly, 4 * r2);
        int64_t shade = b.shade - static_cast<int64_t>(b.shade - 20) * l2 / (4 * r2) * 2;
        shade = std::clamp<int64_t>(shade, 10, 255);
        // A soft edge over the outer few pixels.
        const int64_t edge = (r2 - d2) / std::max<long>(1, b.r);
        mix = std::min<int64_t>(edge, 8);
        return shade;
    }

    long width_, height_, horizon_;
    std::vector<Ball> balls_;
};

bool endsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool writeNetpbm(std::FILE* f, const Scene& scene, long width, long height, bool colour) {
    std::fprintf(f, "%s\n# photo-like test picture\n%ld %ld\n255\n", colour ? "P6" : "P5", width, height);
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * (colour ? 3 : 1));
    for (long y = 0; y < height; ++y) {
        if (colour) scene.colourRow(y, row.data());
        else scene.grayRow(y, row.data());
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
    }
    return true;
}

bool writePng(std::FILE* f, const Scene& scene, long width, long height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (long y = 0; y < height; ++y) {
        scene.colourRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

bool writeJpeg(std::FILE* f, const Scene& scene, long width, long height) {
    jpeg_compress_struct info{};
    JpegError error{};
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        scene.colourRow(static_cast<long>(info.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: benchphoto WIDTH HEIGHT FILE (.pgm grey; .ppm, .png or .jpg colour)\n");
        return 2;
    }
    const long width = std::strtol(argv[1], nullptr, 10);
    const long height = std::strtol(argv[2], nullptr, 10);
    if (width < 16 || width > kMaxSide || height < 16 || height > kMaxSide) {
        std::fprintf(stderr, "benchphoto: WIDTH and HEIGHT from 16 to %ld\n", kMaxSide);
        return 2;
    }
    const std::string path = argv[3];
    enum class Kind { Pgm, Ppm, Png, Jpeg } kind;
    if (endsWith(path, ".pgm")) kind = Kind::Pgm;
    else if (endsWith(path, ".ppm")) kind = Kind::Ppm;
    else if (endsWith(path, ".png")) kind = Kind::Png;
    else if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) kind = Kind::Jpeg;
    else {
        std::fprintf(stderr, "benchphoto: FILE must end in .pgm, .ppm, .png or .jpg\n");
        return 2;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "benchphoto: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const Scene scene(width, height);
    bool written = false;
    switch (kind) {
    case Kind::Pgm: written = writeNetpbm(f, scene, width, height, false); break;
    case Kind::Ppm: written = writeNetpbm(f, scene, width, height, true); break;
    case Kind::Png: written = writePng(f, scene, width, height); break;
    case Kind::Jpeg: written = writeJpeg(f, scene, width, height); break;
    }
    const bool writeFailed = !written || std::ferror(f) != 0;
    if (std::fclose(f) != 0 || writeFailed) {
        std::fprintf(stderr, "benchphoto: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
