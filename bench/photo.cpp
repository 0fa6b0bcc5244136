// benchphoto: writes a photo-like 8-bit greyscale picture as a raw PGM, the
// same bytes on every machine (integer arithmetic only): a sky brightening
// towards the top with soft clouds, a textured ground below a horizon, a few
// shaded balls with soft edges, and film grain over all of it. Such a picture
// has smooth tones, edges and noise, so a raster encoder gets no easy runs.
//
//   benchphoto WIDTH HEIGHT FILE
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long kMaxSide = 32767;
constexpr int64_t kOne = 1 << 16;  // fixed point 16.16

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

struct Ball { long cx, cy, r; int shade; };

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: benchphoto WIDTH HEIGHT FILE\n");
        return 2;
    }
    const long width = std::strtol(argv[1], nullptr, 10);
    const long height = std::strtol(argv[2], nullptr, 10);
    if (width < 16 || width > kMaxSide || height < 16 || height > kMaxSide) {
        std::fprintf(stderr, "benchphoto: WIDTH and HEIGHT from 16 to %ld\n", kMaxSide);
        return 2;
    }
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) {
        std::fprintf(stderr, "benchphoto: cannot create %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    std::fprintf(f, "P5\n# photo-like test picture\n%ld %ld\n255\n", width, height);

    const long side = std::min(width, height);
    const long horizon = height * 3 / 5;
    const Ball balls[] = {
        {width / 5, horizon + side / 8, side / 7, 200},
        {width / 2, horizon + side / 5, side / 5, 150},
        {width * 4 / 5, horizon + side / 10, side / 9, 230},
        {width * 2 / 3, height / 4, side / 12, 245},
    };
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            int64_t v;
            if (y < horizon) {
                // Sky: darker high up, lighter at the horizon, with clouds.
                const int64_t sky = 90 + 110 * y / horizon;
                const int64_t cloud = fractal(x, y, 512, 1);
                v = sky + std::max<int64_t>(0, cloud - 120) * 3 / 2;
            } else {
                // Ground: a darker texture of stripes and fine noise.
                const int64_t grass = fractal(x, y, 128, 7);
                const int64_t stripes = ((x + y / 3) / 24) % 2 ? 12 : 0;
                v = 40 + grass * 2 / 3 + stripes + (y - horizon) * 40 / (height - horizon);
            }
            for (const Ball& b : balls) {
                const int64_t dx = x - b.cx, dy = y - b.cy;
                const int64_t d2 = dx * dx + dy * dy, r2 = b.r * b.r;
                if (d2 >= r2) continue;
                // Lit from the top left: bright where the offset is small.
                const int64_t lx = dx + b.r / 3, ly = dy + b.r / 3;
                const int64_t l2 = std::min<int64_t>(lx * lx + ly * ly, 4 * r2);
                int64_t shade = b.shade - static_cast<int64_t>(b.shade - 20) * l2 / (4 * r2) * 2;
                shade = std::clamp<int64_t>(shade, 10, 255);
                // A soft edge over the outer few pixels.
                const int64_t edge = (r2 - d2) / std::max<long>(1, b.r);
                const int64_t mix = std::min<int64_t>(edge, 8);
                v = (shade * mix + v * (8 - mix)) / 8;
            }
            v += static_cast<int64_t>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 99) % 17) - 8;
            row[static_cast<std::size_t>(x)] = static_cast<unsigned char>(std::clamp<int64_t>(v, 0, 255));
        }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) break;
    }
    const bool writeFailed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || writeFailed) {
        std::fprintf(stderr, "benchphoto: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
