// A reader of the 8-bit grey and colour PNG pictures the PCL interpreter
// renders (devices pnggray and png16m), for tests that look at the printed
// page's pixels. Non-interlaced 8-bit grey or RGB only; anything else reads
// as no picture.
#pragma once

#include <zlib.h>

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
