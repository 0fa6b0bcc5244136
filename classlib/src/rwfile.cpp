#include "classlib/rwfile.h"

#include "classlib/cstring.h"
#include "classlib/filemgr.h"
#include "classlib/native_routines.h"
#include "classlib/wstring.h"

#include "engine/ddi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Elements converted per step when an array is written or read.
constexpr std::size_t kChunkElements = 256;
// Largest single transfer handed to the native routines.
constexpr std::size_t kMaxTransfer = 0x10000000;
// Bytes copied per step when a page of a pack moves to the pack's end.
constexpr int64_t kCopySlice = 64 * 1024;

// The driver's one table of native file routines (filled at its start-up,
// emptied at its unload), loaded here first where nothing filled it.
//
// Deviation: the binary file reaches its file through the native routines
// themselves, not through the kernel-mode file layer's streams and mapped
// files. A mapped file of that layer is held whole in memory as one view and
// written back whole when it closes; the on-disk store keeps the pages of a
// spooled job on disk because they need not fit in memory, and its heap
// file grows a record at a time (each growth would copy the view). The
// binary file keeps one window of 64 KB instead and writes only the bytes
// that changed. The class library also stands below the driver's run time
// (tools and tests use it without the driver), so its file class cannot
// call up into the run time's streams.
const rwnative::Routines& native() { return rwnative::routinesOnUse(); }

// UTF-8 engine path to UTF-16; false for malformed text.
bool widen(const char* path, std::u16string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(path);
    while (*p) {
        uint32_t c = *p++;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) return false;
        if (extra) c &= (0x3F >> extra);
        for (int k = 0; k < extra; ++k) {
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return !out.empty() && out.size() < 0x7FFF;
}

// Opens the engine path; null when refused or missing (`result`, when
// given, takes the native status).
HANDLE openNative(const char* path, ULONG access, ULONG disposition, ULONG options = FILE_SYNCHRONOUS_IO_NONALERT,
                  NTSTATUS* result = nullptr) {
    const rwnative::Routines& n = native();
    std::u16string wide;
    if (!n.image || !path || !widen(path, wide)) return nullptr;
    UNICODE_STRING name{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2),
                        const_cast<PWSTR>(wide.c_str())};
    OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, 0, nullptr, nullptr};
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = n.ZwCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, options | FILE_NON_DIRECTORY_FILE,
                               nullptr, 0);
    rwnative::noteOpenStatus(status);
    if (result) *result = status;
    return NT_SUCCESS(status) ? h : nullptr;
}

int64_t sizeOf(HANDLE h) {
    FILE_STANDARD_INFORMATION info{};
    IO_STATUS_BLOCK io{};
    if (!h || !NT_SUCCESS(native().ZwQueryInformationFile(h, &io, &info, sizeof info, FileStandardInformation))) return -1;
    return info.EndOfFile.QuadPart;
}

}  // namespace

RWFile::RWFile(const char* path, const char* mode) : path_(path ? path : "") {
    if (!path || !*path) return;
    if (std::shared_ptr<RWPackExtent> page = rwpack::find(path)) {
        openPage(page, mode);
        return;
    }
    NTSTATUS status = STATUS_SUCCESS;
    // No mode: the file as it is, made empty when missing (one open does
    // both: "rb+" when it is there, "wb+" when not).
    if (!mode) mode = "rb+c";
    struct Mode {
        const char* name;
        ULONG access;
        ULONG disposition;
        bool append;
    };
    static const Mode modes[] = {
        {"rb", GENERIC_READ, FILE_OPEN, false},
        {"wb", GENERIC_WRITE, FILE_OVERWRITE_IF, false},
        {"ab", GENERIC_WRITE, FILE_OPEN_IF, true},
        {"rb+", GENERIC_READ | GENERIC_WRITE, FILE_OPEN, false},
        {"rb+c", GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF, false},
        {"r+b", GENERIC_READ | GENERIC_WRITE, FILE_OPEN, false},
        {"wb+", GENERIC_READ | GENERIC_WRITE, FILE_OVERWRITE_IF, false},
        {"w+b", GENERIC_READ | GENERIC_WRITE, FILE_OVERWRITE_IF, false},
        {"ab+", GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF, true},
        {"a+b", GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF, true},
    };
    for (const Mode& m : modes) {
        if (std::strcmp(mode, m.name) != 0) continue;
        if (m.disposition == FILE_OVERWRITE_IF) {
            // An existing empty file (a name reserved by creating it) is
            // taken as it is: cutting a file makes some file systems write
            // it out to the disk at its close, a wait for every spool file.
            handle_ = openNative(path, m.access, FILE_OPEN);
            if (handle_ && sizeOf(handle_) != 0) {
                native().ZwClose(handle_);
                handle_ = nullptr;
            } else if (handle_) {
                size_ = 0;
            }
        }
        if (!handle_) handle_ = openNative(path, m.access, m.disposition, FILE_SYNCHRONOUS_IO_NONALERT, &status);
        openStatus_ = handle_ ? 0 : static_cast<int32_t>(status);
        append_ = m.append;
        writable_ = (m.access & GENERIC_WRITE) != 0;
        readable_ = (m.access & GENERIC_READ) != 0;
        if (handle_ && size_ < 0) size_ = std::max<int64_t>(sizeOf(handle_), 0);
        return;
    }
}

RWFile::~RWFile() {
    if (!handle_) return;
    // Nobody is left to hear a failure here: a caller that must know its
    // bytes reached the disk flushes first, and Flush answers it.
    (void)writeBack();
    native().ZwClose(handle_);
}

void RWFile::openPage(const std::shared_ptr<RWPackExtent>& page, const char* mode) {
    if (!mode) mode = "rb+";
    const bool truncate = std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "wb+") == 0 || std::strcmp(mode, "w+b") == 0;
    const bool read = std::strcmp(mode, "wb") != 0;
    const bool write = std::strcmp(mode, "rb") != 0;
    if (mode[0] == 'a' || !(truncate || std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "rb+") == 0 ||
                            std::strcmp(mode, "r+b") == 0)) {
        openStatus_ = static_cast<int32_t>(STATUS_INVALID_PARAMETER);
        return;
    }
    NTSTATUS status = STATUS_SUCCESS;
    // The pack file is opened as it is: a page never makes, cuts or moves it.
    const ULONG access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    handle_ = openNative(rwpack::packPath(*page).c_str(), access, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, &status);
    openStatus_ = handle_ ? 0 : static_cast<int32_t>(status);
    if (!handle_) return;
    page_ = page;
    readable_ = read;
    writable_ = write;
    if (truncate) rwpack::empty(*page_);
    int64_t length = 0;
    rwpack::placement(*page_, base_, length);
    room_ = length;
    if (base_ < 0) {
        base_ = 0;
        size_ = 0;
        return;
    }
    // A pack cut short holds only part of the page (or none of it): the
    // page is what is there, which its reader finds damaged; the bytes past
    // the pack's end are never taken for the page's.
    const int64_t there = std::max<int64_t>(sizeOf(handle_) - base_, 0);
    size_ = std::min(length, there);
}

bool RWFile::pageRoom(int64_t end) {
    if (!page_ || end <= room_) return true;
    int64_t base = 0, copyFrom = -1, copyLength = 0;
    if (!rwpack::grow(*page_, end, base, copyFrom, copyLength)) {
        error_ = true;
        return false;
    }
    if (copyFrom >= 0) {
        // The window's changed bytes go where the page lay (base_ still
        // says so), then the page moves with them.
        if (!writeBack()) {
            error_ = true;
            return false;
        }
        // Moved to the pack's end: its bytes so far go with it (those the
        // file does not hold read as zeros, as they would in place).
        std::vector<uint8_t> slice(kCopySlice);
        for (int64_t done = 0; done < copyLength;) {
            const ULONG step = static_cast<ULONG>(std::min<int64_t>(copyLength - done, kCopySlice));
            LARGE_INTEGER from{copyFrom + done};
            LARGE_INTEGER to{base + done};
            IO_STATUS_BLOCK io{};
            NTSTATUS status =
                native().ZwReadFile(handle_, nullptr, nullptr, nullptr, &io, slice.data(), step, &from, nullptr);
            const std::size_t got = NT_SUCCESS(status) ? std::min<std::size_t>(io.Information, step) : 0;
            if (!NT_SUCCESS(status) && status != STATUS_END_OF_FILE) {
                error_ = true;
                return false;
            }
            std::fill(slice.begin() + static_cast<std::ptrdiff_t>(got), slice.begin() + step, 0);
            IO_STATUS_BLOCK written{};
            if (!NT_SUCCESS(native().ZwWriteFile(handle_, nullptr, nullptr, nullptr, &written, slice.data(), step, &to,
                                                 nullptr)) ||
                written.Information != step) {
                error_ = true;
                writeFailed_ = true;
                return false;
            }
            done += step;
        }
    }
    base_ = base;
    room_ = end;
    return true;
}

bool RWFile::Exists(const char* path) {
    if (rwpack::find(path)) return true;
    HANDLE h = openNative(path, 0, FILE_OPEN);
    if (!h) return false;
    native().ZwClose(h);
    return true;
}

bool RWFile::Remove(const char* path) {
    bool page = false;
    const bool removed = rwpack::remove(path, page);
    if (page) return removed;
    HANDLE h = openNative(path, DELETE, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT | FILE_DELETE_ON_CLOSE);
    return h && NT_SUCCESS(native().ZwClose(h));
}

// The bytes written back or read in with one call at most; a transfer
// this large or larger goes straight to the file.
constexpr std::size_t kWindowBytes = 64 * 1024;
// A window starts on a multiple of this when the transfer fits that way.
constexpr int64_t kWindowAlign = 4096;

bool RWFile::writeDirect(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    if (!pageRoom(position_ + static_cast<int64_t>(n))) return false;
    while (n) {
        const ULONG step = static_cast<ULONG>(std::min(n, kMaxTransfer));
        LARGE_INTEGER at{base_ + position_};
        IO_STATUS_BLOCK io{};
        if (!NT_SUCCESS(native().ZwWriteFile(handle_, nullptr, nullptr, nullptr, &io, bytes, step, &at, nullptr)) ||
            io.Information != step) {
            error_ = true;
            writeFailed_ = true;
            return false;
        }
        position_ += step;
        size_ = std::max(size_, position_);
        bytes += step;
        n -= step;
    }
    return true;
}

std::size_t RWFile::readDirect(void* p, std::size_t n, bool& atEnd) {
    auto* bytes = static_cast<uint8_t*>(p);
    std::size_t done = 0;
    atEnd = false;
    while (done < n) {
        ULONG step = static_cast<ULONG>(std::min(n - done, kMaxTransfer));
        if (page_) {
            // A page's bytes end where its file does: what lies after it in
            // the pack is another's.
            const int64_t left = size_ - position_;
            if (left <= 0) {
                atEnd = true;
                break;
            }
            step = static_cast<ULONG>(std::min<int64_t>(step, left));
        }
        LARGE_INTEGER at{base_ + position_};
        IO_STATUS_BLOCK io{};
        NTSTATUS status = native().ZwReadFile(handle_, nullptr, nullptr, nullptr, &io, bytes + done, step, &at, nullptr);
        const std::size_t got = NT_SUCCESS(status) ? std::min<std::size_t>(io.Information, step) : 0;
        position_ += static_cast<int64_t>(got);
        done += got;
        if (got < step) {
            atEnd = status == STATUS_END_OF_FILE || NT_SUCCESS(status);
            break;
        }
    }
    return done;
}

bool RWFile::writeBack() {
    if (dirtyFrom_ >= dirtyTo_) return true;
    const int64_t keep = position_;
    position_ = windowStart_ + static_cast<int64_t>(dirtyFrom_);
    const bool ok = writeDirect(buffer_.get() + dirtyFrom_, dirtyTo_ - dirtyFrom_);
    position_ = keep;
    // Bytes that did not reach the file are not offered again: the error
    // stays with the file (Flush answers false from now on).
    dirtyFrom_ = dirtyTo_ = 0;
    return ok;
}

void RWFile::dropWindowOver(int64_t at, std::size_t n) {
    const int64_t end = at + static_cast<int64_t>(n);
    if (end > windowStart_ && at < windowStart_ + static_cast<int64_t>(kWindowBytes)) {
        valid_ = 0;
        windowStart_ = 0;
    }
}

bool RWFile::loadWindow(int64_t at, std::size_t n) {
    const bool written = writeBack();
    // Not cleared: only bytes read or written are ever looked at.
    if (!buffer_) buffer_.reset(new uint8_t[kWindowBytes]);
    int64_t start = at - at % kWindowAlign;
    if (at + static_cast<int64_t>(n) > start + static_cast<int64_t>(kWindowBytes)) start = at;
    windowStart_ = start;
    valid_ = 0;
    // What the file holds there; past its end the window starts empty.
    const int64_t size = std::max<int64_t>(size_, 0);
    // A file opened only to be written cannot be read back: the window
    // starts empty there too (as a failed read would leave it).
    if (start < size && readable_) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - start, kWindowBytes));
        const int64_t keep = position_;
        position_ = start;
        bool atEnd = false;
        valid_ = readDirect(buffer_.get(), want, atEnd);
        position_ = keep;
    }
    // Bytes the file holds before `at` that could not be read back (a file
    // opened only to be written) would go back to the file as zeros: the
    // window starts at `at` instead, where nothing before it is held.
    if (start + static_cast<int64_t>(valid_) < std::min(at, size)) {
        windowStart_ = at;
        valid_ = 0;
    }
    return written;
}

bool RWFile::writeRaw(const void* p, std::size_t n) {
    if (!handle_ || !writable_) {
        error_ = true;
        return false;
    }
    if (n == 0) return true;
    if (!pageRoom(position_ + static_cast<int64_t>(n))) return false;
    if (append_) {
        if (!writeBack()) return false;
        position_ = std::max<int64_t>(sizeOf(handle_), 0);
        dropWindowOver(position_, n);
        return writeDirect(p, n);
    }
    if (n >= kWindowBytes) {
        if (!writeBack()) return false;
        dropWindowOver(position_, n);
        return writeDirect(p, n);
    }
    const int64_t windowEnd = windowStart_ + static_cast<int64_t>(kWindowBytes);
    // A write a little past the window's bytes stays in the window when
    // those bytes reach the file's end: the gap lies past the end too.
    const int64_t held = windowStart_ + static_cast<int64_t>(valid_);
    const bool inWindow = buffer_ && position_ >= windowStart_ && (position_ <= held || held >= size_) &&
                          position_ + static_cast<int64_t>(n) <= windowEnd;
    if (!inWindow && !loadWindow(position_, n)) return false;
    const std::size_t from = static_cast<std::size_t>(position_ - windowStart_);
    // A gap between the window's bytes and the write lies past the file's
    // end: it reads as zeros, as the file would.
    if (from > valid_) std::memset(buffer_.get() + valid_, 0, from - valid_);
    std::memcpy(buffer_.get() + from, p, n);
    const std::size_t to = from + n;
    const std::size_t changedFrom = std::min(from, valid_);
    if (dirtyFrom_ >= dirtyTo_) {
        dirtyFrom_ = changedFrom;
        dirtyTo_ = to;
    } else {
        dirtyFrom_ = std::min(dirtyFrom_, changedFrom);
        dirtyTo_ = std::max(dirtyTo_, to);
    }
    valid_ = std::max(valid_, to);
    position_ += static_cast<int64_t>(n);
    size_ = std::max(size_, windowStart_ + static_cast<int64_t>(valid_));
    return true;
}

bool RWFile::readRaw(void* p, std::size_t n) {
    // A file opened to be written only answers no read, whatever its
    // window holds of it.
    if (!handle_ || error_ || !readable_) {
        error_ = true;
        std::memset(p, 0, n);
        return false;
    }
    if (n == 0) return true;
    const auto fail = [&](bool atEnd) {
        eof_ = atEnd;
        error_ = true;
        std::memset(p, 0, n);
        return false;
    };
    if (n >= kWindowBytes) {
        // The window's changed bytes first, so the file holds them.
        if (!writeBack()) return fail(false);
        bool atEnd = false;
        if (readDirect(p, n, atEnd) < n) return fail(atEnd);
        return true;
    }
    const auto inWindow = [&] {
        return buffer_ && position_ >= windowStart_ &&
               position_ + static_cast<int64_t>(n) <= windowStart_ + static_cast<int64_t>(valid_);
    };
    if (!inWindow()) {
        if (!loadWindow(position_, n)) return fail(false);
        if (!inWindow()) {
            // The file ends inside the read: what there is counts as read.
            const int64_t end = windowStart_ + static_cast<int64_t>(valid_);
            if (end > position_) position_ = end;
            return fail(true);
        }
    }
    std::memcpy(p, buffer_.get() + (position_ - windowStart_), n);
    position_ += static_cast<int64_t>(n);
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
    if (!handle_ || offset < 0) {
        error_ = true;
        return false;
    }
    position_ = offset;
    eof_ = false;
    return true;
}

bool RWFile::SeekToEnd() {
    const int64_t size = Size();
    if (size < 0) {
        error_ = true;
        return false;
    }
    position_ = size;
    return true;
}

int64_t RWFile::CurOffset() { return handle_ ? position_ : -1; }

int64_t RWFile::Size() {
    if (!handle_) return -1;
    // Another writer may have made an appended file longer.
    if (append_) size_ = std::max(size_, sizeOf(handle_));
    return size_;
}

uint64_t RWFile::Remaining() {
    int64_t size = Size();
    int64_t at = CurOffset();
    return (size < 0 || at < 0 || at >= size) ? 0 : static_cast<uint64_t>(size - at);
}

bool RWFile::Flush() {
    if (!handle_) {
        error_ = true;
        return false;
    }
    return writeBack() && !writeFailed_;
}

void RWFile::ClearErr() {
    error_ = false;
    eof_ = false;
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
