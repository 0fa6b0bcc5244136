// A reader of the 8-bit grey and colour PNG pictures the PCL interpreter
// renders (devices pnggray and png16m), for tests that look at the printed
// page's pixels. Non-interlaced 8-bit grey or RGB only; anything else reads
// as no picture. Also raw PGM and PPM pictures, and pictures averaged.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvtest {

struct GrayPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;        // 1 grey, 3 red, green, blue
    std::vector<uint8_t> pixels;  // row after row

    bool empty() const { return pixels.empty(); }
    uint8_t at(uint32_t x, uint32_t y, uint32_t channel = 0) const {
        return pixels[(static_cast<std::size_t>(y) * width + x) * channels + channel];
    }
    // The mean value (of the first channel) of the pixels in [x0, x1) x [y0, y1), clipped to the picture.
    double mean(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        double sum = 0;
        uint64_t count = 0;
        for (uint32_t y = y0; y < y1 && y < height; ++y)
            for (uint32_t x = x0; x < x1 && x < width; ++x) {
                sum += at(x, y);
                ++count;
            }
        return count ? sum / static_cast<double>(count) : -1;
    }
};

inline GrayPicture readGrayPng(const std::string& path) {
    GrayPicture picture;
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || file.compare(0, 8, kSignature, 8) != 0) return picture;
    auto be32 = [&](std::size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8 | static_cast<uint8_t>(file[at + 3]);
    };
    std::string compressed;
    uint32_t width = 0, height = 0, channels = 1;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(at);
        if (length > file.size() - at - 12) return picture;
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            if (length < 13) return picture;
            width = be32(at + 8);
            height = be32(at + 12);
            // 8-bit grey or RGB, no interlace.
            if (file[at + 16] != 8 || (file[at + 17] != 0 && file[at + 17] != 2) || file[at + 20] != 0) return picture;
            channels = file[at + 17] == 2 ? 3 : 1;
        } else if (type == "IDAT") {
            compressed += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    if (width == 0 || height == 0 || width > 20000 || height > 20000) return picture;
    const std::size_t lineBytes = static_cast<std::size_t>(width) * channels;
    const std::size_t stride = lineBytes + 1;
    std::vector<uint8_t> raw(stride * height);
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        size != raw.size())
        return picture;
    std::vector<uint8_t> out(lineBytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = raw[y * stride];
        const uint8_t* line = &raw[y * stride + 1];
        uint8_t* row = &out[y * lineBytes];
        const uint8_t* up = y ? row - lineBytes : nullptr;
        for (std::size_t x = 0; x < lineBytes; ++x) {
            const int a = x >= channels ? row[x - channels] : 0;
            const int b = up ? up[x] : 0;
            const int c = (x >= channels && up) ? up[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: return picture;
            }
            row[x] = static_cast<uint8_t>(line[x] + predicted);
        }
    }
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels = std::move(out);
    return picture;
}

// A raw PGM (P5) or PPM (P6) picture of 8-bit samples, as the interpreters'
// pgmraw and ppmraw devices write it: no picture for anything else.
// Rendered pages go through these rather than PNG files: compressing and
// uncompressing a page of 600 dpi cost three times the rendering.
inline GrayPicture readRawPnm(const std::string& path) {
    GrayPicture picture;
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {0, 0};
    if (!in.read(magic, 2) || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) return picture;
    long fields[3] = {0, 0, 0};
    for (long& field : fields) {
        // Blanks and comment lines, then a number.
        int ch = in.get();
        while (ch != EOF && (std::isspace(ch) || ch == '#')) {
            if (ch == '#')
                while (ch != EOF && ch != '\n') ch = in.get();
            ch = in.get();
        }
        if (ch == EOF || !std::isdigit(ch)) return picture;
        while (ch != EOF && std::isdigit(ch) && field < 100000) {
            field = field * 10 + (ch - '0');
            ch = in.get();
        }
        // The one blank after the last field is the samples' start.
    }
    const uint32_t channels = magic[1] == '6' ? 3 : 1;
    if (fields[0] <= 0 || fields[1] <= 0 || fields[0] > 40000 || fields[1] > 40000 || fields[2] != 255) return picture;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(fields[0]) * static_cast<std::size_t>(fields[1]) * channels);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()))) return picture;
    picture.width = static_cast<uint32_t>(fields[0]);
    picture.height = static_cast<uint32_t>(fields[1]);
    picture.channels = channels;
    picture.pixels = std::move(pixels);
    return picture;
}

// Every `by` x `by` pixels averaged into one (rounded to the nearest, as
// the interpreters' own downscaling does: the same pictures to the level);
// a last row or column short of `by` is left out, as theirs are.
// Two by two, the tests' usual averaging, for `Channels` samples a pixel.
template <uint32_t Channels>
void averagedByTwo(const GrayPicture& picture, GrayPicture& out) {
    const std::size_t inRow = static_cast<std::size_t>(picture.width) * Channels;
    const std::size_t across = static_cast<std::size_t>(out.width) * Channels;
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* a = &picture.pixels[static_cast<std::size_t>(2 * y) * inRow];
        const uint8_t* b = a + inRow;
        uint8_t* to = &out.pixels[static_cast<std::size_t>(y) * across];
        for (std::size_t x = 0; x < out.width; ++x)
            for (uint32_t c = 0; c < Channels; ++c) {
                const std::size_t i = 2 * x * Channels + c;
                to[x * Channels + c] = static_cast<uint8_t>((a[i] + a[i + Channels] + b[i] + b[i + Channels] + 2) >> 2);
            }
    }
}

inline GrayPicture averagedBy(const GrayPicture& picture, uint32_t by) {
    if (by <= 1 || picture.empty()) return picture;
    GrayPicture out;
    out.width = picture.width / by;
    out.height = picture.height / by;
    out.channels = picture.channels;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * out.channels, 0);
    if (by == 2 && picture.channels == 1) {
        averagedByTwo<1>(picture, out);
        return out;
    }
    if (by == 2 && picture.channels == 3) {
        averagedByTwo<3>(picture, out);
        return out;
    }
    const uint32_t area = by * by, channels = picture.channels;
    const std::size_t across = static_cast<std::size_t>(out.width) * channels;  // samples of an averaged row
    const std::size_t inRow = static_cast<std::size_t>(picture.width) * channels;
    std::vector<uint32_t> sums(across);
    for (uint32_t y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (uint32_t k = 0; k < by; ++k) {
            const uint8_t* row = &picture.pixels[static_cast<std::size_t>(y * by + k) * inRow];
            // Each sample of the row goes to its averaged pixel's channel.
            for (std::size_t x = 0, i = 0; x < out.width; ++x, row += static_cast<std::size_t>(by) * channels)
                for (uint32_t c = 0; c < channels; ++c, ++i) {
                    uint32_t sum = 0;
                    for (uint32_t j = 0; j < by; ++j) sum += row[j * channels + c];
                    sums[i] += sum;
                }
        }
        uint8_t* to = &out.pixels[static_cast<std::size_t>(y) * across];
        for (std::size_t i = 0; i < across; ++i) to[i] = static_cast<uint8_t>((sums[i] + area / 2) / area);
    }
    return out;
}

// A PNG of 8-bit RGB rows, or of grey rows `depth` bits a pixel (1 to 8), row after row.
inline std::string pngFile(uint32_t width, uint32_t height, bool rgb, int depth, const std::vector<uint8_t>& rows) {
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string{static_cast<char>(rgb ? 8 : depth), static_cast<char>(rgb ? 2 : 0), '\0', '\0', '\0'};
    const std::size_t stride = rgb ? std::size_t{width} * 3 : (std::size_t{width} * depth + 7) / 8;
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rows.data()) + y * stride, stride);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

}  // namespace qvtest
