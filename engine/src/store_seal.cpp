// The seal of a printer's stored files (layout in engine/testing.h): the
// bytes of a file end in a check of every byte before it, so a file changed
// on the disk (one bit of a stored command text, of a value or of the
// DEVMODE) is refused instead of read as a value that still makes sense.
#include "store_seal.h"

#include "engine/testing.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kBinaryMagic[4] = {'Q', 'V', 'S', 'L'};
constexpr size_t kBinaryTrailer = 8;
// "seal=" + 8 hex digits + "\n".
constexpr char kTextMark[] = "seal=";
constexpr size_t kTextMarkLength = sizeof kTextMark - 1;
constexpr size_t kTextTrailer = kTextMarkLength + 8 + 1;
// The largest stored file the engine checks (a data file of many font
// lists stays far below it).
constexpr size_t kLargestStoredFile = 256u * 1024 * 1024;

uint32_t crcOf(const uint8_t* data, size_t size) {
    uLong sum = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        sum = crc32(sum, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(sum);
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

size_t qveng_sealed_length(const void* bytes, size_t size, StoreSeal& state) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    state = StoreSeal::Unsealed;
    if (size >= kBinaryTrailer && std::memcmp(data + size - kBinaryTrailer, kBinaryMagic, 4) == 0) {
        const size_t length = size - kBinaryTrailer;
        state = get32(data + size - 4) == crcOf(data, length) ? StoreSeal::Sealed : StoreSeal::Damaged;
        return length;
    }
    if (size >= kTextTrailer && data[size - 1] == '\n' &&
        std::memcmp(data + size - kTextTrailer, kTextMark, kTextMarkLength) == 0 &&
        (size == kTextTrailer || data[size - kTextTrailer - 1] == '\n')) {
        const size_t length = size - kTextTrailer;
        uint32_t stored = 0;
        for (size_t i = 0; i < 8; ++i) {
            const int digit = hexValue(static_cast<char>(data[length + kTextMarkLength + i]));
            if (digit < 0) {
                state = StoreSeal::Damaged;
                return length;
            }
            stored = stored << 4 | static_cast<uint32_t>(digit);
        }
        state = stored == crcOf(data, length) ? StoreSeal::Sealed : StoreSeal::Damaged;
        return length;
    }
    return size;
}

std::string qveng_seal_of(const void* bytes, size_t size, bool text) {
    const uint32_t crc = crcOf(static_cast<const uint8_t*>(bytes), size);
    if (text) {
        char line[kTextTrailer + 1];
        std::snprintf(line, sizeof line, "%s%08x\n", kTextMark, static_cast<unsigned>(crc));
        return std::string(line, kTextTrailer);
    }
    std::string trailer(kBinaryMagic, 4);
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>(crc >> (8 * i));
    return trailer;
}

bool qveng_write_sealed_file(const std::string& path, const void* data, size_t size, bool text) {
    std::string bytes(static_cast<const char*>(data), size);
    bytes += qveng_seal_of(data, size, text);
    return qveng_replace_file(path, bytes.data(), bytes.size());
}

namespace {

// Reads the whole file; 0, or an errno (ENOENT when it is missing, EFBIG
// when it is larger than any stored file).
int readWhole(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return errno ? errno : EIO;
    uint8_t buffer[65536];
    size_t n;
    int error = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
        if (out.size() > kLargestStoredFile) {
            error = EFBIG;
            break;
        }
    }
    if (!error && std::ferror(f)) error = EIO;
    std::fclose(f);
    return error;
}

}  // namespace

extern "C" int QVEng_CheckStoredFile(const char* path) {
    if (!path) return QVENG_STORED_DAMAGED;
    std::vector<uint8_t> bytes;
    const int error = readWhole(path, bytes);
    if (error == ENOENT) return QVENG_STORED_MISSING;
    if (error) return QVENG_STORED_DAMAGED;
    StoreSeal state;
    qveng_sealed_length(bytes.data(), bytes.size(), state);
    switch (state) {
    case StoreSeal::Sealed: return QVENG_STORED_SEALED;
    case StoreSeal::Unsealed: return QVENG_STORED_UNSEALED;
    default: return QVENG_STORED_DAMAGED;
    }
}

extern "C" int QVEng_SealStoredFile(const char* path, int text) {
    if (!path) return 0;
    std::vector<uint8_t> bytes;
    if (readWhole(path, bytes) != 0) return 0;
    StoreSeal state;
    qveng_sealed_length(bytes.data(), bytes.size(), state);
    if (state == StoreSeal::Sealed) return 1;
    return qveng_write_sealed_file(path, bytes.data(), bytes.size(), text != 0) ? 1 : 0;
}
