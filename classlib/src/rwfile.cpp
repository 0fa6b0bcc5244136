#include "classlib/rwfile.h"

#include "classlib/cstring.h"
#include "classlib/wstring.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kOpNone = 0;
constexpr int kOpRead = 1;
constexpr int kOpWrite = 2;
// Elements converted per step when an array is written or read.
constexpr std::size_t kChunkElements = 256;

bool knownMode(const char* mode) {
    static const char* const modes[] = {"rb", "wb", "ab", "rb+", "wb+", "ab+", "r+b", "w+b", "a+b"};
    for (const char* m : modes)
        if (std::strcmp(mode, m) == 0) return true;
    return false;
}

}  // namespace

RWFile::RWFile(const char* path, const char* mode) : path_(path ? path : "") {
    if (!path || !*path) return;
    if (!mode) mode = Exists(path) ? "rb+" : "wb+";
    if (!knownMode(mode)) return;
    file_ = std::fopen(path, mode);
}

RWFile::~RWFile() {
    if (file_) std::fclose(file_);
}

bool RWFile::Exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool RWFile::Remove(const char* path) { return path && *path && std::remove(path) == 0; }

void RWFile::prepare(bool forWrite) {
    // stdio needs a positioning call between a read and a write.
    int op = forWrite ? kOpWrite : kOpRead;
    if (lastOp_ != kOpNone && lastOp_ != op) std::fseek(file_, 0, SEEK_CUR);
    lastOp_ = op;
}

bool RWFile::writeRaw(const void* p, std::size_t n) {
    if (!file_) {
        error_ = true;
        return false;
    }
    if (n == 0) return true;
    prepare(true);
    if (std::fwrite(p, 1, n, file_) != n) {
        error_ = true;
        return false;
    }
    return true;
}

bool RWFile::readRaw(void* p, std::size_t n) {
    if (!file_ || error_) {
        error_ = true;
        std::memset(p, 0, n);
        return false;
    }
    if (n == 0) return true;
    prepare(false);
    std::size_t got = std::fread(p, 1, n, file_);
    if (got != n) {
        if (std::feof(file_)) eof_ = true;
        error_ = true;
        std::memset(p, 0, n);
        return false;
    }
    return true;
}

template <class T>
bool RWFile::writeLE(T v) {
    uint8_t b[sizeof(T)];
    uint64_t u = static_cast<uint64_t>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    return writeRaw(b, sizeof(T));
}

template <class T>
bool RWFile::readLE(T& v) {
    uint8_t b[sizeof(T)];
    if (!readRaw(b, sizeof(T))) {
        v = 0;
        return false;
    }
    uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= uint64_t(b[i]) << (8 * i);
    v = static_cast<T>(u);
    return true;
}

template <class T>
bool RWFile::writeArray(const T* p, std::size_t n) {
    uint8_t chunk[kChunkElements * sizeof(T)];
    while (n) {
        std::size_t k = std::min(n, kChunkElements);
        for (std::size_t i = 0; i < k; ++i) {
            uint64_t u = static_cast<uint64_t>(p[i]);
            for (std::size_t j = 0; j < sizeof(T); ++j) chunk[i * sizeof(T) + j] = static_cast<uint8_t>(u >> (8 * j));
        }
        if (!writeRaw(chunk, k * sizeof(T))) return false;
        p += k;
        n -= k;
    }
    return true;
}

template <class T>
bool RWFile::readArray(T* p, std::size_t n) {
    uint8_t chunk[kChunkElements * sizeof(T)];
    T* start = p;
    std::size_t total = n;
    while (n) {
        std::size_t k = std::min(n, kChunkElements);
        if (!readRaw(chunk, k * sizeof(T))) {
            for (std::size_t i = 0; i < total; ++i) start[i] = 0;
            return false;
        }
        for (std::size_t i = 0; i < k; ++i) {
            uint64_t u = 0;
            for (std::size_t j = 0; j < sizeof(T); ++j) u |= uint64_t(chunk[i * sizeof(T) + j]) << (8 * j);
            p[i] = static_cast<T>(u);
        }
        p += k;
        n -= k;
    }
    return true;
}

bool RWFile::Write(char v) { return writeLE(static_cast<uint8_t>(v)); }
bool RWFile::Write(signed char v) { return writeLE(static_cast<uint8_t>(v)); }
bool RWFile::Write(unsigned char v) { return writeLE(v); }
bool RWFile::Write(short v) { return writeLE(static_cast<uint16_t>(v)); }
bool RWFile::Write(unsigned short v) { return writeLE(v); }
bool RWFile::Write(char16_t v) { return writeLE(static_cast<uint16_t>(v)); }
bool RWFile::Write(int v) { return writeLE(static_cast<uint32_t>(v)); }
bool RWFile::Write(unsigned int v) { return writeLE(v); }
bool RWFile::Write(long v) { return writeLE(static_cast<uint32_t>(static_cast<int32_t>(v))); }
bool RWFile::Write(unsigned long v) { return writeLE(static_cast<uint32_t>(v)); }

bool RWFile::Write(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return writeLE(u);
}

bool RWFile::Write(const char* p, std::size_t n) { return writeRaw(p, n); }
bool RWFile::Write(const unsigned char* p, std::size_t n) { return writeRaw(p, n); }
bool RWFile::Write(const short* p, std::size_t n) { return writeArray(reinterpret_cast<const uint16_t*>(p), n); }
bool RWFile::Write(const unsigned short* p, std::size_t n) { return writeArray(p, n); }
bool RWFile::Write(const char16_t* p, std::size_t n) { return writeArray(reinterpret_cast<const uint16_t*>(p), n); }
bool RWFile::Write(const int* p, std::size_t n) { return writeArray(reinterpret_cast<const uint32_t*>(p), n); }
bool RWFile::Write(const unsigned int* p, std::size_t n) { return writeArray(p, n); }
bool RWFile::Write(const float* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!Write(p[i])) return false;
    return true;
}

bool RWFile::Write(const RWCString& s) {
    if (s.length() > UINT32_MAX) {
        error_ = true;
        return false;
    }
    return writeLE(static_cast<uint32_t>(s.length())) && writeRaw(s.data(), s.length());
}

bool RWFile::Write(const RWWString& s) {
    if (s.length() > UINT32_MAX) {
        error_ = true;
        return false;
    }
    return writeLE(static_cast<uint32_t>(s.length())) && Write(s.data(), s.length());
}

bool RWFile::Read(char& v) {
    uint8_t u;
    bool ok = readLE(u);
    v = static_cast<char>(u);
    return ok;
}
bool RWFile::Read(signed char& v) {
    uint8_t u;
    bool ok = readLE(u);
    v = static_cast<signed char>(u);
    return ok;
}
bool RWFile::Read(unsigned char& v) { return readLE(v); }
bool RWFile::Read(short& v) {
    uint16_t u;
    bool ok = readLE(u);
    v = static_cast<short>(u);
    return ok;
}
bool RWFile::Read(unsigned short& v) { return readLE(v); }
bool RWFile::Read(char16_t& v) {
    uint16_t u;
    bool ok = readLE(u);
    v = static_cast<char16_t>(u);
    return ok;
}
bool RWFile::Read(int& v) {
    uint32_t u;
    bool ok = readLE(u);
    v = static_cast<int>(u);
    return ok;
}
bool RWFile::Read(unsigned int& v) { return readLE(v); }
bool RWFile::Read(long& v) {
    uint32_t u;
    bool ok = readLE(u);
    v = static_cast<int32_t>(u);
    return ok;
}
bool RWFile::Read(unsigned long& v) {
    uint32_t u;
    bool ok = readLE(u);
    v = u;
    return ok;
}
bool RWFile::Read(float& v) {
    uint32_t u;
    bool ok = readLE(u);
    std::memcpy(&v, &u, 4);
    return ok;
}

bool RWFile::Read(char* p, std::size_t n) { return readRaw(p, n); }
bool RWFile::Read(unsigned char* p, std::size_t n) { return readRaw(p, n); }
bool RWFile::Read(short* p, std::size_t n) { return readArray(reinterpret_cast<uint16_t*>(p), n); }
bool RWFile::Read(unsigned short* p, std::size_t n) { return readArray(p, n); }
bool RWFile::Read(char16_t* p, std::size_t n) { return readArray(reinterpret_cast<uint16_t*>(p), n); }
bool RWFile::Read(int* p, std::size_t n) { return readArray(reinterpret_cast<uint32_t*>(p), n); }
bool RWFile::Read(unsigned int* p, std::size_t n) { return readArray(p, n); }
bool RWFile::Read(float* p, std::size_t n) {
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i)
        if (!Read(p[i])) ok = false;
    return ok;
}

bool RWFile::Read(RWCString& s) {
    s = RWCString();
    uint32_t n = 0;
    if (!readLE(n)) return false;
    // A stored length beyond the file's end is corrupt: refuse it before
    // allocating anything.
    if (n > Remaining()) {
        error_ = true;
        return false;
    }
    std::string text(n, '\0');
    if (!readRaw(text.data(), n)) return false;
    s = RWCString(std::move(text));
    return true;
}

bool RWFile::Read(RWWString& s) {
    s = RWWString();
    uint32_t n = 0;
    if (!readLE(n)) return false;
    if (uint64_t(n) * 2 > Remaining()) {
        error_ = true;
        return false;
    }
    std::u16string text(n, u'\0');
    if (!Read(text.data(), n)) return false;
    s = RWWString(std::move(text));
    return true;
}

bool RWFile::SeekTo(int64_t offset) {
    if (!file_ || offset < 0 || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        error_ = true;
        return false;
    }
    lastOp_ = kOpNone;
    eof_ = false;
    return true;
}

bool RWFile::SeekToEnd() {
    if (!file_ || fseeko(file_, 0, SEEK_END) != 0) {
        error_ = true;
        return false;
    }
    lastOp_ = kOpNone;
    return true;
}

int64_t RWFile::CurOffset() {
    if (!file_) return -1;
    return static_cast<int64_t>(ftello(file_));
}

int64_t RWFile::Size() {
    if (!file_) return -1;
    if (std::fflush(file_) != 0) return -1;
    struct stat st;
    if (::fstat(fileno(file_), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

uint64_t RWFile::Remaining() {
    int64_t size = Size();
    int64_t at = CurOffset();
    return (size < 0 || at < 0 || at >= size) ? 0 : static_cast<uint64_t>(size - at);
}

bool RWFile::Flush() {
    if (!file_ || std::fflush(file_) != 0) {
        error_ = true;
        return false;
    }
    return true;
}

void RWFile::ClearErr() {
    error_ = false;
    eof_ = false;
    if (file_) std::clearerr(file_);
}

// ---------------------------------------------------------------------------

std::size_t RWFileSink::write(const void* bytes, std::size_t n) {
    return file_.Write(static_cast<const char*>(bytes), n) ? n : 0;
}
uint64_t RWFileSink::tell() const {
    int64_t at = file_.CurOffset();
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}
bool RWFileSink::seek(uint64_t position) { return position <= INT64_MAX && file_.SeekTo(static_cast<int64_t>(position)); }
bool RWFileSink::flush() { return file_.Flush(); }

std::size_t RWFileSource::read(void* bytes, std::size_t n) {
    return file_.Read(static_cast<char*>(bytes), n) ? n : 0;
}
uint64_t RWFileSource::tell() const {
    int64_t at = file_.CurOffset();
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}
uint64_t RWFileSource::remaining() const { return file_.Remaining(); }
