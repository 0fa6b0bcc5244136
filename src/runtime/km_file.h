// The driver's file functions: it runs inside the graphics engine, where the
// usual C library file functions do not exist. Three layers:
//   - handle calls (_wsopen, _read, _write, _lseek, _close ...) and file
//     deletion over the native routines of the engine's "ntdll.dll" image,
//     looked up once at start-up;
//   - mapped files (KMMapFile*): random access to a file as one growing view
//     with a logical size; the view is written back to the file when a file
//     opened for writing is closed (or its stream flushed), and the file
//     then ends at the logical size;
//   - stdio-like streams (fopen, fread, fwrite, fseek ...) over mapped files.
// Everything lives in namespace runtime so nothing clashes with the host's C
// library. Offsets and sizes are 31-bit.
#pragma once

#include "engine/ddi.h"

#include <cstddef>
#include <cstdint>

namespace runtime {

// Open flags: access in the low two bits.
inline constexpr int kOpenRead = 0x0;
inline constexpr int kOpenWrite = 0x1;
inline constexpr int kOpenReadWrite = 0x2;
inline constexpr int kOpenAccessMask = 0x3;
inline constexpr int kOpenAppend = 0x8;
inline constexpr int kOpenRandom = 0x10;
inline constexpr int kOpenSequential = 0x20;
inline constexpr int kOpenTemporary = 0x40;  // deleted on close
inline constexpr int kOpenCreate = 0x100;
inline constexpr int kOpenTruncate = 0x200;
inline constexpr int kOpenExclusive = 0x400;
inline constexpr int kOpenShortLived = 0x1000;
inline constexpr int kOpenText = 0x4000;
inline constexpr int kOpenBinary = 0x8000;

// Share modes.
inline constexpr int kShareDenyReadWrite = 0x10;
inline constexpr int kShareDenyWrite = 0x20;
inline constexpr int kShareDenyRead = 0x30;
inline constexpr int kShareDenyNone = 0x40;

// Permission: the file may be written.
inline constexpr int kPermissionWrite = 0x80;

// Seek origins.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// Result of a failed call that answers a count or an offset.
inline constexpr int32_t kFileFailure = -1;

// ---------------------------------------------------------------------------
// Native routines.

// Loads "ntdll.dll" through the engine's image loader and looks up every
// routine the handle calls need; when any is missing the image is unloaded
// and the table cleared (the handle calls then fail). Answers whether the
// table is filled. `imageName` is for tests. The table is the class
// library's (classlib/native_routines.h): the binary file class reaches its
// files through the same one, and unloading it here unloads the image for
// both.
bool loadNativeRoutines(const WCHAR* imageName = u"ntdll.dll");
void unloadNativeRoutines();
bool nativeRoutinesLoaded();
// The run time layer's start-up step: loads the routines and registers
// their unloading as an exit callback. Answers false, with the routines
// unloaded again, when that callback cannot be registered.
bool startFileLayer();

// ---------------------------------------------------------------------------
// Handle calls. A handle is null on failure.

HANDLE _wsopen(const WCHAR* path, int flags, int share, int permission);
HANDLE _wopen(const WCHAR* path, int flags, int permission);
HANDLE _sopen(const char* path, int flags, int share, int permission);
HANDLE _open(const char* path, int flags, int permission);
[[nodiscard]] int _close(HANDLE handle);
[[nodiscard]] int32_t _read(HANDLE handle, void* buffer, uint32_t count);
[[nodiscard]] int32_t _write(HANDLE handle, const void* buffer, uint32_t count);
[[nodiscard]] int32_t _lseek(HANDLE handle, int32_t offset, int origin);
int32_t _filelength(HANDLE handle);
int32_t _tell(HANDLE handle);
[[nodiscard]] int KMFileDeleteW(const WCHAR* path);
[[nodiscard]] int KMFileDelete(const char* path);

// ---------------------------------------------------------------------------
// Mapped files.

inline constexpr uint16_t kMapModeWrite = 0x2;
inline constexpr uint16_t kMapModeAppend = 0x4;
// Extra room the view grows by when a write passes its end.
inline constexpr int32_t kMapGrowth = 4096;

struct KMMappedFile {
    uint16_t mode = 0;
    int32_t position = -1;
    uint8_t* view = nullptr;
    int32_t logicalSize = 0;
    int32_t mappedSize = 0;
    HSEMAPHORE lock = nullptr;
    HANDLE module = nullptr;  // the native handle of the file
    int openFlags = 0;
};

HANDLE KMMapFileOpen(const WCHAR* path, int flags, int permission, KMMappedFile* file);
[[nodiscard]] int KMMapFileClose(KMMappedFile* file);
int32_t KMMapFileSeek(int32_t offset, int origin, KMMappedFile* file);
[[nodiscard]] int32_t KMMapFileWrite(const void* bytes, int32_t count, KMMappedFile* file);
int32_t KMMapFileRead(void* buffer, int32_t count, KMMappedFile* file);
int32_t KMMapFileSize(KMMappedFile* file);
int32_t KMMapFileTell(KMMappedFile* file);
int KMMapFileResize(KMMappedFile* file, int32_t size);

// ---------------------------------------------------------------------------
// Streams.

inline constexpr uint32_t kStreamEof = 0x10;
inline constexpr uint32_t kStreamError = 0x20;

struct KMFile {
    KMMappedFile* file = nullptr;
    int32_t* position = nullptr;  // points at positionCell
    uint32_t flags = 0;
    uint32_t reserved[4] = {0, 0, 0, 0};
    int32_t positionCell = 0;
};

KMFile* fopen(const char* path, const char* mode);
int fclose(KMFile* stream);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, KMFile* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, KMFile* stream);
int fgetc(KMFile* stream);
int getc(KMFile* stream);
int ungetc(int character, KMFile* stream);
int fseek(KMFile* stream, int32_t offset, int origin);
int32_t ftell(KMFile* stream);
int fflush(KMFile* stream);
int feof(KMFile* stream);
int ferror(KMFile* stream);
void clearerr(KMFile* stream);
int remove(const char* path);

}  // namespace runtime
