#include "runtime/km_file.h"

#include "classlib/native_routines.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

#include <cstring>
#include <new>

namespace runtime {

namespace {

// Access rights asked for each access mode (generic rights with synchronise).
constexpr ULONG kAccessRead = GENERIC_READ | SYNCHRONIZE;
constexpr ULONG kAccessWrite = GENERIC_WRITE | SYNCHRONIZE;
constexpr ULONG kAccessReadWrite = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE;
constexpr ULONG kAccessInvalid = 0;
// Share values of the four share modes.
constexpr ULONG kShareNone = 0;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Base create options: synchronous non-alertable I/O on a non-directory file.
constexpr ULONG kBaseCreateOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE;
// Offsets must stay below this.
constexpr int64_t kOffsetLimit = 0x7FFFFFFF;

// The one table of native routines, shared with the class library's binary
// file class (written only at start-up and unload).
const rwnative::Routines& native() { return rwnative::routines(); }

bool fitsOffset(int64_t v) { return v >= 0 && v < kOffsetLimit; }

// Converts an ANSI path with the native routines; the caller frees `out`.
bool ansiToUnicode(const char* path, UNICODE_STRING& out) {
    out = UNICODE_STRING{0, 0, nullptr};
    if (!path || !nativeRoutinesLoaded()) return false;
    ANSI_STRING ansi;
    native().RtlInitAnsiString(&ansi, path);
    return NT_SUCCESS(native().RtlAnsiStringToUnicodeString(&out, &ansi, TRUE)) && out.Buffer;
}

void freeUnicode(UNICODE_STRING& s) {
    if (s.Buffer && nativeRoutinesLoaded()) native().RtlFreeUnicodeString(&s);
}

bool queryPosition(HANDLE handle, int64_t& position) {
    IO_STATUS_BLOCK io{};
    FILE_POSITION_INFORMATION info{};
    if (!NT_SUCCESS(native().ZwQueryInformationFile(handle, &io, &info, sizeof info, FilePositionInformation)))
        return false;
    position = info.CurrentByteOffset.QuadPart;
    return true;
}

bool queryEnd(HANDLE handle, int64_t& end) {
    IO_STATUS_BLOCK io{};
    FILE_STANDARD_INFORMATION info{};
    if (!NT_SUCCESS(native().ZwQueryInformationFile(handle, &io, &info, sizeof info, FileStandardInformation)))
        return false;
    end = info.EndOfFile.QuadPart;
    return true;
}

// Holds a mapped file's lock for one call.
class FileLock {
public:
    explicit FileLock(KMMappedFile* file) : lock_(file ? file->lock : nullptr) {
        if (lock_) EngAcquireSemaphore(lock_);
    }
    ~FileLock() {
        if (lock_) EngReleaseSemaphore(lock_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HSEMAPHORE lock_;
};

void resetMapping(KMMappedFile* file) {
    if (file->view) runtime::free(file->view);
    file->view = nullptr;
    file->position = -1;
    file->logicalSize = 0;
    file->mappedSize = 0;
    file->module = nullptr;
}

// Reads the whole file behind `handle` into a new view of `mapped` bytes
// (at least the file's size is read when it fits).
bool loadView(KMMappedFile* file, HANDLE handle, int32_t fileSize, int32_t mapped) {
    std::size_t bytes = mapped > 0 ? static_cast<std::size_t>(mapped) : 1;
    auto* view = static_cast<uint8_t*>(runtime::malloc(bytes));
    if (!view) return false;
    std::memset(view, 0, bytes);
    int32_t toRead = fileSize < mapped ? fileSize : mapped;
    if (toRead > 0) {
        if (_lseek(handle, 0, kSeekSet) != 0 || _read(handle, view, static_cast<uint32_t>(toRead)) != toRead) {
            runtime::free(view);
            return false;
        }
    }
    file->view = view;
    file->mappedSize = mapped;
    return true;
}

// Makes the file end at `end`, cutting what lies past it.
bool setEnd(HANDLE handle, int32_t end) {
    FILE_END_OF_FILE_INFORMATION info{};
    info.EndOfFile.QuadPart = end;
    IO_STATUS_BLOCK io{};
    return NT_SUCCESS(native().ZwSetInformationFile(handle, &io, &info, sizeof info, FileEndOfFileInformation));
}

// Writes the view up to the logical size back to the file and ends the file
// there: a file made smaller (KMMapFileResize) keeps none of its old bytes
// past the new end.
bool writeBack(KMMappedFile* file) {
    if (_lseek(file->module, 0, kSeekSet) != 0) return false;
    if (file->logicalSize > 0 &&
        _write(file->module, file->view, static_cast<uint32_t>(file->logicalSize)) != file->logicalSize)
        return false;
    return setEnd(file->module, file->logicalSize);
}

// Grows or shrinks the view to exactly `size` bytes; the file lock is held.
bool remap(KMMappedFile* file, int32_t size) {
    if (size < 0) return false;
    std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 1;
    auto* view = static_cast<uint8_t*>(runtime::malloc(bytes));
    if (!view) return false;
    std::memset(view, 0, bytes);
    int32_t keep = file->mappedSize < size ? file->mappedSize : size;
    if (keep > 0 && file->view) std::memcpy(view, file->view, static_cast<std::size_t>(keep));
    if (file->view) runtime::free(file->view);
    file->view = view;
    file->mappedSize = size;
    if (file->logicalSize > size) file->logicalSize = size;
    return true;
}

// Writes an open file's view back now when it was opened for writing;
// false when the file is not open or the bytes did not reach it.
bool writeBackNow(KMMappedFile* file) {
    FileLock lock(file);
    if (file->position < 0 || !file->module) return false;
    return !(file->mode & kMapModeWrite) || writeBack(file);
}

int closeLocked(KMMappedFile* file) {
    if (file->position < 0 || !file->module) {
        resetMapping(file);
        return -1;
    }
    bool ok = true;
    if (file->mode & kMapModeWrite) ok = writeBack(file);
    if (_close(file->module) != 0) ok = false;
    file->module = nullptr;
    resetMapping(file);
    return ok ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Native routines.

bool loadNativeRoutines(const WCHAR* imageName) { return rwnative::load(imageName); }

void unloadNativeRoutines() { rwnative::unload(); }

bool nativeRoutinesLoaded() { return native().image != nullptr; }

bool startFileLayer() {
    loadNativeRoutines();
    if (runtime::atexit(&unloadNativeRoutines) == 0) return true;
    unloadNativeRoutines();
    return false;
}

// ---------------------------------------------------------------------------
// Handle calls.

HANDLE _wsopen(const WCHAR* path, int flags, int share, int permission) {
    if (!nativeRoutinesLoaded() || !path) return nullptr;
    ULONG access = kAccessInvalid;
    switch (flags & kOpenAccessMask) {
    case kOpenRead: access = kAccessRead; break;
    case kOpenWrite: access = kAccessWrite; break;
    case kOpenReadWrite: access = kAccessReadWrite; break;
    default: return nullptr;
    }
    if (flags & kOpenTemporary) access |= DELETE;

    ULONG shareAccess;
    switch (share) {
    case kShareDenyReadWrite: shareAccess = kShareNone; break;
    case kShareDenyWrite: shareAccess = FILE_SHARE_READ; break;
    case kShareDenyRead: shareAccess = FILE_SHARE_WRITE; break;
    case kShareDenyNone: shareAccess = kShareAll; break;
    default: return nullptr;
    }

    const bool create = flags & kOpenCreate, truncate = flags & kOpenTruncate, exclusive = flags & kOpenExclusive;
    ULONG disposition;
    if (exclusive && create) disposition = FILE_CREATE;
    else if (truncate) disposition = create ? FILE_OVERWRITE_IF : FILE_OVERWRITE;
    else disposition = create ? FILE_OPEN_IF : FILE_OPEN;

    ULONG attributes = (create && !(permission & kPermissionWrite)) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    if (flags & (kOpenTemporary | kOpenShortLived)) attributes |= FILE_ATTRIBUTE_TEMPORARY;

    ULONG options = kBaseCreateOptions;
    if (flags & kOpenSequential) options |= FILE_SEQUENTIAL_ONLY;
    if (flags & kOpenRandom) options |= FILE_RANDOM_ACCESS;
    if (flags & kOpenTemporary) options |= FILE_DELETE_ON_CLOSE;

    UNICODE_STRING name;
    native().RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES object{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    NTSTATUS status = native().ZwCreateFile(&handle, access, &object, &io, nullptr, attributes, shareAccess,
                                            disposition, options, nullptr, 0);
    rwnative::noteOpenStatus(status);
    return NT_SUCCESS(status) ? handle : nullptr;
}

HANDLE _wopen(const WCHAR* path, int flags, int permission) {
    return _wsopen(path, flags, kShareDenyNone, permission);
}

HANDLE _sopen(const char* path, int flags, int share, int permission) {
    UNICODE_STRING wide;
    if (!ansiToUnicode(path, wide)) return nullptr;
    HANDLE h = _wsopen(wide.Buffer, flags, share, permission);
    freeUnicode(wide);
    return h;
}

HANDLE _open(const char* path, int flags, int permission) { return _sopen(path, flags, kShareDenyNone, permission); }

int _close(HANDLE handle) {
    if (!nativeRoutinesLoaded() || !handle) return -1;
    return NT_SUCCESS(native().ZwClose(handle)) ? 0 : -1;
}

int32_t _read(HANDLE handle, void* buffer, uint32_t count) {
    if (!nativeRoutinesLoaded() || !handle || (!buffer && count)) return kFileFailure;
    if (count > static_cast<uint32_t>(kOffsetLimit)) count = static_cast<uint32_t>(kOffsetLimit);
    IO_STATUS_BLOCK io{};
    NTSTATUS status = native().ZwReadFile(handle, nullptr, nullptr, nullptr, &io, buffer, count, nullptr, nullptr);
    if (status == STATUS_END_OF_FILE) return 0;
    return NT_SUCCESS(status) ? static_cast<int32_t>(io.Information) : kFileFailure;
}

int32_t _write(HANDLE handle, const void* buffer, uint32_t count) {
    if (!nativeRoutinesLoaded() || !handle || (!buffer && count)) return kFileFailure;
    if (count > static_cast<uint32_t>(kOffsetLimit)) count = static_cast<uint32_t>(kOffsetLimit);
    IO_STATUS_BLOCK io{};
    NTSTATUS status = native().ZwWriteFile(handle, nullptr, nullptr, nullptr, &io, buffer, count, nullptr, nullptr);
    return NT_SUCCESS(status) ? static_cast<int32_t>(io.Information) : kFileFailure;
}

int32_t _lseek(HANDLE handle, int32_t offset, int origin) {
    if (!nativeRoutinesLoaded() || !handle) return kFileFailure;
    LARGE_INTEGER base{0};
    switch (origin) {
    case kSeekSet: break;
    case kSeekCurrent:
        if (!queryPosition(handle, base.QuadPart)) return kFileFailure;
        break;
    case kSeekEnd:
        if (!queryEnd(handle, base.QuadPart)) return kFileFailure;
        break;
    default: return kFileFailure;
    }
    LARGE_INTEGER target = native().RtlLargeIntegerAdd(base, native().RtlConvertLongToLargeInteger(offset));
    if (!fitsOffset(target.QuadPart)) return kFileFailure;
    FILE_POSITION_INFORMATION info{target};
    IO_STATUS_BLOCK io{};
    if (!NT_SUCCESS(native().ZwSetInformationFile(handle, &io, &info, sizeof info, FilePositionInformation)))
        return kFileFailure;
    return static_cast<int32_t>(target.QuadPart);
}

int32_t _filelength(HANDLE handle) {
    if (!nativeRoutinesLoaded() || !handle) return kFileFailure;
    int64_t end = 0;
    return queryEnd(handle, end) && fitsOffset(end) ? static_cast<int32_t>(end) : kFileFailure;
}

int32_t _tell(HANDLE handle) {
    if (!nativeRoutinesLoaded() || !handle) return kFileFailure;
    int64_t at = 0;
    return queryPosition(handle, at) && fitsOffset(at) ? static_cast<int32_t>(at) : kFileFailure;
}

int KMFileDeleteW(const WCHAR* path) {
    if (!nativeRoutinesLoaded() || !path) return -1;
    UNICODE_STRING name;
    native().RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES object{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    NTSTATUS status = native().ZwCreateFile(&handle, DELETE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareNone,
                                            FILE_OPEN, kBaseCreateOptions | FILE_DELETE_ON_CLOSE, nullptr, 0);
    rwnative::noteOpenStatus(status);
    if (!NT_SUCCESS(status)) return -1;
    return NT_SUCCESS(native().ZwClose(handle)) ? 0 : -1;
}

int KMFileDelete(const char* path) {
    UNICODE_STRING wide;
    if (!ansiToUnicode(path, wide)) return -1;
    int r = KMFileDeleteW(wide.Buffer);
    freeUnicode(wide);
    return r;
}

// ---------------------------------------------------------------------------
// Mapped files.

// Deviation: a mapped file's view is the file read whole into memory
// through the handle calls above and written back through them (at a
// flush and at the close, the file then cut at the logical size), not a
// view the engine's module loader maps (EngLoadModule,
// EngLoadModuleForWrite, EngMapModule). A write to a shared view that the
// disk cannot take stops the process, where a write back fails the call
// that asked for it (fflush, fclose), so the failure reaches the caller;
// and the file is opened with the flags it was asked for (create,
// truncate, exclusive, temporary), which the loader does not take.
HANDLE KMMapFileOpen(const WCHAR* path, int flags, int permission, KMMappedFile* file) {
    if (!file) return nullptr;
    FileLock lock(file);
    resetMapping(file);
    const int access = flags & kOpenAccessMask;
    if (access == kOpenAccessMask) return nullptr;
    const bool forWrite = access != kOpenRead || ((flags & kOpenCreate) && (permission & kPermissionWrite));
    const bool truncate = flags & kOpenTruncate;
    // The view is filled from the file and written back to it: a view for
    // writing needs both directions.
    int nativeFlags = (flags & ~kOpenAccessMask) | (forWrite ? kOpenReadWrite : kOpenRead);
    HANDLE handle = _wsopen(path, nativeFlags, kShareDenyNone, permission);
    if (!handle) return nullptr;
    int32_t size = _filelength(handle);
    int32_t mapped = truncate ? kMapGrowth : size;
    if (size < 0 || !loadView(file, handle, truncate ? 0 : size, mapped)) {
        // Failing already; the close has nothing to add.
        (void)_close(handle);
        resetMapping(file);
        return nullptr;
    }
    file->module = handle;
    file->openFlags = flags;
    file->mode = forWrite ? kMapModeWrite : 0;
    if (forWrite && (flags & kOpenAppend)) file->mode |= kMapModeAppend;
    file->logicalSize = truncate ? 0 : mapped;
    file->position = (file->mode & kMapModeAppend) ? file->logicalSize : 0;
    return handle;
}

int KMMapFileClose(KMMappedFile* file) {
    if (!file) return -1;
    FileLock lock(file);
    return closeLocked(file);
}

int32_t KMMapFileSeek(int32_t offset, int origin, KMMappedFile* file) {
    if (!file) return kFileFailure;
    FileLock lock(file);
    if (file->position < 0) return kFileFailure;
    int64_t base;
    switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCurrent: base = file->position; break;
    case kSeekEnd: base = file->logicalSize; break;
    default: return kFileFailure;
    }
    int64_t target = base + offset;
    if (!fitsOffset(target)) return kFileFailure;
    if (target > file->mappedSize && !remap(file, static_cast<int32_t>(target)))
        return kFileFailure;
    file->position = static_cast<int32_t>(target);
    if (file->logicalSize < file->position) file->logicalSize = file->position;
    return file->position;
}

int32_t KMMapFileWrite(const void* bytes, int32_t count, KMMappedFile* file) {
    if (!file) return kFileFailure;
    FileLock lock(file);
    if (file->position < 0 || count < 0 || (!bytes && count) || !(file->mode & kMapModeWrite)) return kFileFailure;
    if (file->mode & kMapModeAppend) file->position = file->logicalSize;
    int64_t end = int64_t(file->position) + count;
    if (end > file->mappedSize) {
        if (!fitsOffset(end + kMapGrowth) || !remap(file, static_cast<int32_t>(end + kMapGrowth))) return kFileFailure;
    }
    if (count) std::memcpy(file->view + file->position, bytes, static_cast<std::size_t>(count));
    file->position = static_cast<int32_t>(end);
    if (file->logicalSize < file->position) file->logicalSize = file->position;
    return count;
}

int32_t KMMapFileRead(void* buffer, int32_t count, KMMappedFile* file) {
    if (!file) return kFileFailure;
    FileLock lock(file);
    if (file->position < 0 || count < 0 || (!buffer && count)) return kFileFailure;
    int32_t available = file->logicalSize - file->position;
    if (available <= 0) return 0;
    int32_t n = count < available ? count : available;
    // The logical size never passes the view, except right after a seek
    // that grew the logical size of a view that could not grow with it.
    if (file->position + n > file->mappedSize) n = file->mappedSize > file->position ? file->mappedSize - file->position : 0;
    if (n) std::memcpy(buffer, file->view + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

int32_t KMMapFileSize(KMMappedFile* file) {
    if (!file) return kFileFailure;
    FileLock lock(file);
    return file->logicalSize;
}

int32_t KMMapFileTell(KMMappedFile* file) {
    if (!file) return kFileFailure;
    FileLock lock(file);
    return file->position;
}

int KMMapFileResize(KMMappedFile* file, int32_t size) {
    if (!file) return 0;
    FileLock lock(file);
    if (file->position < 0 || size < 0) return 0;
    if (remap(file, size)) return 1;
    closeLocked(file);
    return 0;
}

// ---------------------------------------------------------------------------
// Streams.

namespace {

// Parses an fopen mode into open flags; false for an unknown first letter.
bool parseMode(const char* mode, int& flags) {
    if (!mode) return false;
    switch (mode[0]) {
    case 'r': flags = kOpenRead; break;
    case 'w': flags = kOpenWrite | kOpenCreate | kOpenTruncate; break;
    case 'a': flags = kOpenWrite | kOpenCreate | kOpenAppend; break;
    default: return false;
    }
    bool accessOrder = false;  // R or S seen
    for (const char* p = mode + 1; *p; ++p) {
        switch (*p) {
        case '+': flags = (flags & ~kOpenAccessMask) | kOpenReadWrite; break;
        case 'b': flags |= kOpenBinary; break;
        case 't': flags |= kOpenText; break;
        case 'c':
        case 'n': break;
        case 'D': flags |= kOpenTemporary; break;
        case 'R':
            if (!accessOrder) flags |= kOpenRandom;
            accessOrder = true;
            break;
        case 'S':
            if (!accessOrder) flags |= kOpenSequential;
            accessOrder = true;
            break;
        case 'T': flags |= kOpenShortLived; break;
        default: return true;  // parsing ends at the first unknown letter
        }
    }
    return true;
}

void destroyStream(KMFile* stream) {
    if (stream->file) {
        if (stream->file->lock) EngDeleteSemaphore(stream->file->lock);
        stream->file->~KMMappedFile();
        runtime::free(stream->file);
    }
    stream->~KMFile();
    runtime::free(stream);
}

}  // namespace

KMFile* fopen(const char* path, const char* mode) {
    int flags = 0;
    if (!path || !parseMode(mode, flags)) return nullptr;
    UNICODE_STRING wide;
    if (!ansiToUnicode(path, wide)) return nullptr;

    void* streamBlock = runtime::malloc(sizeof(KMFile));
    void* fileBlock = runtime::malloc(sizeof(KMMappedFile));
    if (!streamBlock || !fileBlock) {
        if (streamBlock) runtime::free(streamBlock);
        if (fileBlock) runtime::free(fileBlock);
        freeUnicode(wide);
        return nullptr;
    }
    KMFile* stream = new (streamBlock) KMFile();
    stream->file = new (fileBlock) KMMappedFile();
    stream->position = &stream->positionCell;
    stream->file->lock = EngCreateSemaphore();
    HANDLE h = stream->file->lock ? KMMapFileOpen(wide.Buffer, flags, kPermissionWrite, stream->file) : nullptr;
    freeUnicode(wide);
    if (!h) {
        destroyStream(stream);
        return nullptr;
    }
    *stream->position = KMMapFileTell(stream->file);
    return stream;
}

int fclose(KMFile* stream) {
    if (!stream) return -1;
    int r = KMMapFileClose(stream->file);
    if (r == -1) stream->flags |= kStreamEof | kStreamError;
    destroyStream(stream);
    return r;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, KMFile* stream) {
    if (!stream || (stream->flags & kStreamError) || size == 0 || count == 0) return 0;
    if (count > static_cast<std::size_t>(kOffsetLimit) / size) {
        stream->flags |= kStreamError;
        return 0;
    }
    int32_t n = KMMapFileRead(buffer, static_cast<int32_t>(size * count), stream->file);
    if (n < 0) {
        stream->flags |= kStreamError;
        return 0;
    }
    *stream->position = KMMapFileTell(stream->file);
    std::size_t items = static_cast<std::size_t>(n) / size;
    if (items < count) stream->flags |= kStreamEof;
    return items;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, KMFile* stream) {
    if (!stream || (stream->flags & kStreamEof) || size == 0 || count == 0) return 0;
    if (count > static_cast<std::size_t>(kOffsetLimit) / size ||
        KMMapFileWrite(buffer, static_cast<int32_t>(size * count), stream->file) < 0) {
        stream->flags |= kStreamEof | kStreamError;
        return 0;
    }
    *stream->position = KMMapFileTell(stream->file);
    stream->flags &= ~kStreamEof;
    return count;
}

int fgetc(KMFile* stream) {
    unsigned char c = 0;
    return fread(&c, 1, 1, stream) == 1 ? c : -1;
}

int getc(KMFile* stream) { return fgetc(stream); }

int ungetc(int character, KMFile* stream) {
    if (!stream || character == -1) return -1;
    if (KMMapFileTell(stream->file) <= 0) return -1;
    int32_t at = KMMapFileSeek(-1, kSeekCurrent, stream->file);
    if (at < 0) return -1;
    *stream->position = at;
    return character;
}

int fseek(KMFile* stream, int32_t offset, int origin) {
    if (!stream || (stream->flags & kStreamError)) return -1;
    int32_t at = KMMapFileSeek(offset, origin, stream->file);
    if (at < 0) {
        stream->flags |= kStreamError;
        return -1;
    }
    *stream->position = at;
    stream->flags &= ~kStreamEof;
    return 0;
}

int32_t ftell(KMFile* stream) { return stream ? KMMapFileTell(stream->file) : kFileFailure; }

// Deviation: the view of a mapped file is a copy of the file in memory
// here, not the file's own pages, so a flush writes it back (up to the
// logical size, the file ending there) and answers -1 with the error flag
// set when that fails, rather than answering 0 while the bytes are only in
// memory and the failure would show only at the close.
int fflush(KMFile* stream) {
    if (!stream) return 0;
    if (writeBackNow(stream->file)) return 0;
    stream->flags |= kStreamError;
    return -1;
}

int feof(KMFile* stream) { return stream ? static_cast<int>(stream->flags & kStreamEof) : 0; }

int ferror(KMFile* stream) { return stream ? static_cast<int>(stream->flags & kStreamError) : 0; }

void clearerr(KMFile* stream) {
    if (stream) stream->flags &= ~(kStreamEof | kStreamError);
}

int remove(const char* path) { return KMFileDelete(path); }

}  // namespace runtime
