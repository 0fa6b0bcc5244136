// Binary file with explicit little-endian values: the file carrier of the
// object streams and the heap file of the on-disk store.
//
// Paths are the engine's (Windows-style, mapped by the engine onto its
// store; a path that leaves the store is refused, so the file is not
// opened). The file is reached through the native file routines of the
// engine's built-in "ntdll.dll" image, through the driver's one table of
// them (classlib/native_routines.h).
//
// Widths: char 1, short 2, int/unsigned/long/unsigned long 4 (long is int32
// in every stored form), float 4 (IEEE single). A narrow string is a u32
// length then the bytes; a wide string a u32 count then 2-byte units.
// Every Read answers whether all its bytes arrived; a failed Read leaves the
// value 0 / empty and the error flag set. Reads stop at the first failure:
// while the error flag is set every Read fails (ClearErr lets reading go on).
// Writes and seeks are not held back by it.
//
// Reads and writes go through one window of the file kept in memory (the
// heap file and its index read and write a few bytes at a time, and each
// would otherwise be a system call): a read inside the window costs no call,
// and written bytes reach the file when the window moves elsewhere, at
// Flush and when the file is closed. The bytes on disk are exactly those
// written; only the moment they arrive changes. A write that fails on its
// way to the disk (a full disk) sets the error flag at that moment and makes
// every later Flush answer false, so a caller that flushes before it trusts
// the file learns of it. The file's size is taken when it is opened and
// kept up to date by the writes: the file is this object's while it is open.
// Append mode ("ab", "ab+") writes at once, as before.
//
// A path that names a page of a pack (classlib/filemgr.h) opens that page:
// the file's bytes are the page's extent of the pack file, offsets count
// from the extent's start, and no read or write reaches outside it (a write
// past its end makes room in the pack first). Append modes are refused for
// a page.
#pragma once

#include "classlib/vstream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class RWCString;
class RWWString;
struct RWPackExtent;

class RWFile {
public:
    // mode: "rb", "wb", "rb+", "wb+" (also "ab", "ab+"). A null mode opens an
    // existing file "rb+" and creates a missing one "wb+".
    explicit RWFile(const char* path, const char* mode = nullptr);
    ~RWFile();
    RWFile(const RWFile&) = delete;
    RWFile& operator=(const RWFile&) = delete;

    bool isValid() const { return handle_ != nullptr; }
    // The native status of an open that failed (0 when the file is open or
    // no path was given): a caller tells a missing file from one it could
    // not open for want of handles or memory.
    int32_t openStatus() const { return openStatus_; }
    const char* GetName() const { return path_.c_str(); }
    static bool Exists(const char* path);
    // Deletes the file; false when it could not be deleted.
    [[nodiscard]] static bool Remove(const char* path);

    [[nodiscard]] bool Write(char v);
    [[nodiscard]] bool Write(signed char v);
    [[nodiscard]] bool Write(unsigned char v);
    [[nodiscard]] bool Write(short v);
    [[nodiscard]] bool Write(unsigned short v);
    [[nodiscard]] bool Write(char16_t v);
    [[nodiscard]] bool Write(int v);
    [[nodiscard]] bool Write(unsigned int v);
    [[nodiscard]] bool Write(long v);
    [[nodiscard]] bool Write(unsigned long v);
    [[nodiscard]] bool Write(float v);
    [[nodiscard]] bool Write(const char* p, std::size_t n);
    [[nodiscard]] bool Write(const unsigned char* p, std::size_t n);
    [[nodiscard]] bool Write(const short* p, std::size_t n);
    [[nodiscard]] bool Write(const unsigned short* p, std::size_t n);
    [[nodiscard]] bool Write(const char16_t* p, std::size_t n);
    [[nodiscard]] bool Write(const int* p, std::size_t n);
    [[nodiscard]] bool Write(const unsigned int* p, std::size_t n);
    [[nodiscard]] bool Write(const float* p, std::size_t n);
    [[nodiscard]] bool Write(const RWCString& s);
    [[nodiscard]] bool Write(const RWWString& s);

    [[nodiscard]] bool Read(char& v);
    [[nodiscard]] bool Read(signed char& v);
    [[nodiscard]] bool Read(unsigned char& v);
    [[nodiscard]] bool Read(short& v);
    [[nodiscard]] bool Read(unsigned short& v);
    [[nodiscard]] bool Read(char16_t& v);
    [[nodiscard]] bool Read(int& v);
    [[nodiscard]] bool Read(unsigned int& v);
    [[nodiscard]] bool Read(long& v);
    [[nodiscard]] bool Read(unsigned long& v);
    [[nodiscard]] bool Read(float& v);
    [[nodiscard]] bool Read(char* p, std::size_t n);
    [[nodiscard]] bool Read(unsigned char* p, std::size_t n);
    [[nodiscard]] bool Read(short* p, std::size_t n);
    [[nodiscard]] bool Read(unsigned short* p, std::size_t n);
    [[nodiscard]] bool Read(char16_t* p, std::size_t n);
    [[nodiscard]] bool Read(int* p, std::size_t n);
    [[nodiscard]] bool Read(unsigned int* p, std::size_t n);
    [[nodiscard]] bool Read(float* p, std::size_t n);
    // Strings: the stored length is bounded by the bytes left in the file.
    [[nodiscard]] bool Read(RWCString& s);
    [[nodiscard]] bool Read(RWWString& s);

    [[nodiscard]] bool SeekTo(int64_t offset);
    [[nodiscard]] bool SeekToBegin() { return SeekTo(0); }
    [[nodiscard]] bool SeekToEnd();
    int64_t CurOffset();
    // Size of the file in bytes, -1 when not open.
    int64_t Size();
    // Bytes from the current offset to the end (0 when not open).
    uint64_t Remaining();
    bool IsEmpty() { return Size() <= 0; }
    // Writes what the window holds back; false when that or any earlier
    // write back failed.
    [[nodiscard]] bool Flush();
    // Error flag: set by any failed operation, cleared by ClearErr.
    bool Error() const { return error_; }
    void ClearErr();
    // Marks the file failed, as a failed read does (readers of damaged data).
    void SetError() { error_ = true; }
    // Set when a read ran into the end of the file.
    bool Eof() const { return eof_; }

private:
    [[nodiscard]] bool writeRaw(const void* p, std::size_t n);
    [[nodiscard]] bool readRaw(void* p, std::size_t n);
    // Transfers straight between the file and the caller.
    [[nodiscard]] bool writeDirect(const void* p, std::size_t n);
    std::size_t readDirect(void* p, std::size_t n, bool& atEnd);
    // Writes the window's changed bytes to the file; false when that failed.
    [[nodiscard]] bool writeBack();
    // Makes the window start at or before `at` and hold what the file has
    // there (the changed bytes of the old window written first).
    [[nodiscard]] bool loadWindow(int64_t at, std::size_t n);
    // Forgets the window when [at, at+n) overlaps the room it may cover.
    void dropWindowOver(int64_t at, std::size_t n);
    template <class T>
    [[nodiscard]] bool writeLE(T v);
    template <class T>
    [[nodiscard]] bool readLE(T& v);
    template <class T>
    [[nodiscard]] bool writeArray(const T* p, std::size_t n);
    template <class T>
    [[nodiscard]] bool readArray(T* p, std::size_t n);

    // Opens the page of a pack.
    void openPage(const std::shared_ptr<RWPackExtent>& page, const char* mode);
    // A page's room for `end` bytes, made in its pack when it has less;
    // false (the error flag set) when none can be made.
    [[nodiscard]] bool pageRoom(int64_t end);

    void* handle_ = nullptr;  // the native file
    // The page of a pack this file is (null for a plain file), where its
    // bytes start in the pack file and how many it has room for there.
    std::shared_ptr<RWPackExtent> page_;
    int64_t base_ = 0;
    int64_t room_ = 0;
    std::string path_;
    int64_t position_ = 0;
    int64_t size_ = -1;  // of the file with the window's bytes
    bool append_ = false;
    bool writable_ = false;  // opened for writing: a write to a file opened to be read fails at once
    bool readable_ = false;  // opened for reading
    bool error_ = false;
    bool eof_ = false;
    bool writeFailed_ = false;
    int32_t openStatus_ = 0;
    // The window: buffer_[0, valid_) stands for the file's bytes from
    // windowStart_; [dirtyFrom_, dirtyTo_) of it is not on disk yet.
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t windowStart_ = 0;
    std::size_t valid_ = 0;
    std::size_t dirtyFrom_ = 0;
    std::size_t dirtyTo_ = 0;
};

// Carriers that let virtual streams lie over an open RWFile.
class RWFileSink : public RWByteSink {
public:
    explicit RWFileSink(RWFile& file) : file_(file) {}
    std::size_t write(const void* bytes, std::size_t n) override;
    uint64_t tell() const override;
    [[nodiscard]] bool seek(uint64_t position) override;
    [[nodiscard]] bool flush() override;

private:
    RWFile& file_;
};

class RWFileSource : public RWByteSource {
public:
    explicit RWFileSource(RWFile& file) : file_(file) {}
    std::size_t read(void* bytes, std::size_t n) override;
    uint64_t tell() const override;
    uint64_t remaining() const override;

private:
    RWFile& file_;
};
