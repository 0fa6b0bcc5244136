// The built-in "ntdll.dll": the native file and string routines the driver's
// file layer looks up by name, over POSIX files.
#include "builtin_ntdll.h"

#include "path_map.h"
#include "store_seal.h"

#include "engine/ddi.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permissions of a created file, writable or read-only.
constexpr mode_t kWritableMode = 0644;
constexpr mode_t kReadOnlyMode = 0444;
// Pool tag of string buffers handed to the caller.
constexpr ULONG kStringTag = 0x6c74746e;  // "nttl"
// The largest even count a 16-bit Length field can hold: 0xFFFE bytes are 32767 UTF-16 units.
constexpr ULONG kMaxUnicodeBytes = 0xFFFE;

// The record behind a file HANDLE: the handle's value is the record's address. ntZwCreateFile
// makes it and enters it in g_files; ntZwClose takes it out and deletes it.
struct NativeFile {
    // Also -1 when neither read nor write access was asked for and the disposition does not
    // create. Transfers, queries and settings answer STATUS_INVALID_HANDLE for such a handle; only
    // ntZwClose accepts it.
    int fd;              // -1 for a handle opened for deletion only
    std::string path;    // host path
    bool deleteOnClose;
    // The handle's position after a transfer at a given offset (made with
    // pread/pwrite, which leave the descriptor's own where it was), moved
    // to the descriptor before a transfer at the current position; -1 when
    // the descriptor's position is the handle's.
    off_t pending = -1;
    // What fstat gave at the opening, answered to a query that comes before
    // anything else is done with the handle (then asked again).
    struct stat opened {};
    // Set only where the opening ran fstat. A transfer, a standard query that was answered, a new
    // end of file or a new position clears it, so `opened` is handed out at most once.
    bool openedValid = false;
};

// Guards membership in g_files only; the fields of a record are read and changed outside it.
std::mutex g_filesMutex;
std::set<NativeFile*> g_files;

// Compares the handle by address before anything is read through it, so null or an unknown value
// gives nullptr instead of a bad access. The record stays valid until ntZwClose deletes it.
NativeFile* lookup(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    auto it = g_files.find(static_cast<NativeFile*>(h));
    return it == g_files.end() ? nullptr : *it;
}

// Takes errno's value, so callers must read errno before another call can change it. A code
// without a case of its own becomes STATUS_UNSUCCESSFUL.
NTSTATUS statusOfErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return STATUS_OBJECT_NAME_NOT_FOUND;
    case EEXIST: return STATUS_OBJECT_NAME_COLLISION;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO: return STATUS_ACCESS_DENIED;  // a FIFO without a reader, a socket: no file to use
    case ENOMEM: return STATUS_NO_MEMORY;
    // The process's (or the system's) descriptors are all in use.
    case EMFILE:
    case ENFILE: return STATUS_TOO_MANY_OPENED_FILES;
    default: return STATUS_UNSUCCESSFUL;
    }
}

// The status block is optional: with a null one the caller has only the return value.
void setIo(PIO_STATUS_BLOCK io, NTSTATUS status, ULONG_PTR information) {
    if (io) {
        io->Status = status;
        io->Information = information;
    }
}

// Maps the native name to a host path, turns access and disposition into open flags, opens the
// file (or, for some handles, nothing), then registers a record as the handle. The unnamed
// parameters are ignored. *FileHandle is nulled first and set only at the end, so each failure
// after the null check leaves it null.
extern "C" NTSTATUS ntZwCreateFile(HANDLE* FileHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                                   PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG FileAttributes, ULONG,
                                   ULONG CreateDisposition, ULONG CreateOptions, PVOID, ULONG) {
    if (!FileHandle) return STATUS_INVALID_PARAMETER;
    *FileHandle = nullptr;
    // Length counts bytes, so an odd one cannot be a whole number of UTF-16 units.
    if (!ObjectAttributes || !ObjectAttributes->ObjectName || !ObjectAttributes->ObjectName->Buffer ||
        ObjectAttributes->ObjectName->Length % 2) {
        setIo(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
        return STATUS_INVALID_PARAMETER;
    }
    const UNICODE_STRING* name = ObjectAttributes->ObjectName;
    // The name is counted, not terminated: a Length of 8 takes 4 units, whatever follows them in
    // the buffer.
    std::u16string wide(name->Buffer, name->Length / 2);
    std::string path;
    // The mapping takes a terminated string, so a zero unit inside the name would cut it short:
    // "a", zero, "b" would be looked up as "a".
    if (wide.find(u'\0') != std::u16string::npos || !qveng_map_path(wide.c_str(), path)) {
        setIo(IoStatusBlock, STATUS_OBJECT_PATH_SYNTAX_BAD, 0);
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }

    // Only the two generic bits choose the open mode; other access bits have no effect here. With
    // neither set, a creating open without truncation falls to O_RDONLY.
    const bool read = DesiredAccess & GENERIC_READ;
    const bool write = DesiredAccess & GENERIC_WRITE;
    // Opened without waiting: a FIFO put in a file's place (a spool file, a
    // font list) is refused below at once instead of blocking until a
    // reader or writer comes.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // FILE_OPEN and FILE_OVERWRITE lack O_CREAT, so a missing file is not made. FILE_CREATE adds
    // O_EXCL, so an existing one fails with EEXIST and comes back as STATUS_OBJECT_NAME_COLLISION.
    switch (CreateDisposition) {
    case FILE_OPEN: break;
    case FILE_CREATE: flags |= O_CREAT | O_EXCL; break;
    case FILE_OPEN_IF: flags |= O_CREAT; break;
    case FILE_OVERWRITE: flags |= O_TRUNC; break;
    // Superseding is done as overwriting: an existing file is emptied in place and keeps its
    // permissions.
    case FILE_SUPERSEDE:
    case FILE_OVERWRITE_IF: flags |= O_CREAT | O_TRUNC; break;
    default: setIo(IoStatusBlock, STATUS_INVALID_PARAMETER, 0); return STATUS_INVALID_PARAMETER;
    }
    // Truncation needs write access on the host.
    if ((flags & O_TRUNC) && !write) flags = (flags & ~O_RDONLY) | O_RDWR;

    // Stays -1 in the two branches below that open nothing; the later steps test for it.
    int fd = -1;
    struct stat st {};
    // True only for FILE_CREATE. FILE_OPEN_IF may also make the file, but the flags cannot tell
    // whether it did, so it is examined like an existing one.
    const bool made = (flags & O_CREAT) && (flags & O_EXCL);
    if (!read && !write && !(flags & O_CREAT) && (CreateOptions & FILE_DELETE_ON_CLOSE)) {
        // Opened only to be deleted: the deletion at the close tells whether
        // there was a file to delete (a missing one or a folder fails there).
    } else if (!read && !write && !(flags & O_CREAT)) {
        // Opened only to be queried: it must exist.
        if (::stat(path.c_str(), &st) != 0) {
            NTSTATUS s = statusOfErrno(errno);
            setIo(IoStatusBlock, s, 0);
            return s;
        }
        // A folder is refused here by hand, since stat succeeds on it.
        if (S_ISDIR(st.st_mode)) {
            setIo(IoStatusBlock, STATUS_ACCESS_DENIED, 0);
            return STATUS_ACCESS_DENIED;
        }
    } else {
        // The mode matters only if this open creates the file, and the process's umask still trims
        // it. A read-only mode does not bind this descriptor: a new file opened for writing can be
        // filled through it, and later opens meet the restriction.
        mode_t mode = (FileAttributes & FILE_ATTRIBUTE_READONLY) ? kReadOnlyMode : kWritableMode;
        fd = ::open(path.c_str(), flags, mode);
        if (fd < 0) {
            qveng_note_open_failure(errno);
            NTSTATUS s = statusOfErrno(errno);
            setIo(IoStatusBlock, s, 0);
            return s;
        }
        // A file this open made (exclusively) is a new regular file: only
        // one that was there is looked at.
        if (!made && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            setIo(IoStatusBlock, STATUS_ACCESS_DENIED, 0);
            return STATUS_ACCESS_DENIED;
        }
        // A regular file: reads and writes wait as they should.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    NativeFile* file = new (std::nothrow) NativeFile{fd, path, (CreateOptions & FILE_DELETE_ON_CLOSE) != 0};
    // For a file made exclusively fstat was skipped and `st` is still all zero, so the first query
    // must ask the system.
    if (file && fd >= 0 && !made) {
        file->opened = st;
        file->openedValid = true;
    }
    if (!file) {
        // No record owns the descriptor yet, so it has to be closed here or it would leak.
        if (fd >= 0) ::close(fd);
        setIo(IoStatusBlock, STATUS_NO_MEMORY, 0);
        return STATUS_NO_MEMORY;
    }
    {
        // Registered before the handle is given out, so the caller's first use of it is found by
        // lookup.
        std::lock_guard<std::mutex> lock(g_filesMutex);
        g_files.insert(file);
    }
    *FileHandle = file;
    setIo(IoStatusBlock, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

// Takes the record out of the set under the lock before touching it, so of two closes of one
// handle the second gets STATUS_INVALID_HANDLE. The record is deleted even when closing or
// unlinking fails; the handle is gone either way.
extern "C" NTSTATUS ntZwClose(HANDLE Handle) {
    NativeFile* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        auto it = g_files.find(static_cast<NativeFile*>(Handle));
        if (it == g_files.end()) return STATUS_INVALID_HANDLE;
        file = *it;
        g_files.erase(it);
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (file->fd >= 0 && ::close(file->fd) != 0) status = STATUS_UNSUCCESSFUL;
    // The deletion goes by path, after the descriptor is closed, and its failure replaces the
    // status of the close. A deletion-only handle on a missing file thus reports
    // STATUS_OBJECT_NAME_NOT_FOUND here, not at the opening.
    if (file->deleteOnClose && ::unlink(file->path.c_str()) != 0) status = statusOfErrno(errno);
    delete file;
    return status;
}

// A transfer at *ByteOffset when given (the handle's position follows it),
// else at the handle's position. Answers what `step` answers for the bytes
// moved, -1 with errno set on failure.
template <class Step>
ssize_t transfer(NativeFile& file, PLARGE_INTEGER ByteOffset, size_t done, Step step) {
    // Cleared before the step runs, since a write can change the size and block count kept from
    // the opening.
    file.openedValid = false;
    if (ByteOffset) {
        // `done` is what earlier rounds of the caller's loop moved: with an offset of 4096 and
        // 1000 bytes done, this round starts at 5096. Without an offset it is not needed, as the
        // descriptor advances by itself.
        const off_t at = static_cast<off_t>(ByteOffset->QuadPart) + static_cast<off_t>(done);
        const ssize_t n = step(at);
        // A transfer of 100 bytes at 4096 leaves 4196 here, and the next one without an offset
        // seeks there first. A failed step leaves the position as it was, so it can be repeated.
        if (n > 0) file.pending = at + n;
        else if (n == 0) file.pending = at;
        return n;
    }
    // If the seek fails, `pending` is kept and the next transfer tries it again.
    if (file.pending >= 0) {
        if (::lseek(file.fd, file.pending, SEEK_SET) < 0) return -1;
        file.pending = -1;
    }
    // A negative offset tells the step to use plain read or write at the descriptor's position.
    return step(static_cast<off_t>(-1));
}

// Repeats short reads until Length bytes have come or the file ends. The event, APC and key
// arguments are ignored, and the call returns when the transfer is over. A Length of 0 succeeds
// with 0 bytes and leaves the position alone.
extern "C" NTSTATUS ntZwReadFile(HANDLE FileHandle, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer,
                                 ULONG Length, PLARGE_INTEGER ByteOffset, ULONG*) {
    NativeFile* file = lookup(FileHandle);
    if (!file || file->fd < 0) return STATUS_INVALID_HANDLE;
    if ((!Buffer && Length) || (ByteOffset && ByteOffset->QuadPart < 0)) {
        setIo(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
        return STATUS_INVALID_PARAMETER;
    }
    size_t done = 0;
    while (done < Length) {
        char* into = static_cast<char*>(Buffer) + done;
        const size_t want = Length - done;
        ssize_t n = transfer(*file, ByteOffset, done, [&](off_t at) {
            return at >= 0 ? ::pread(file->fd, into, want, at) : ::read(file->fd, into, want);
        });
        // Interrupted by a signal before a byte moved: the same round is run again with `done`
        // unchanged.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            NTSTATUS s = statusOfErrno(errno);
            // Bytes that came before the error are still reported in Information.
            setIo(IoStatusBlock, s, done);
            return s;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // The end of the file is an error only if nothing was read. Asking for 300 bytes at the start
    // of a 100-byte file succeeds with 100; asking again from there gives STATUS_END_OF_FILE.
    if (done == 0 && Length > 0) {
        setIo(IoStatusBlock, STATUS_END_OF_FILE, 0);
        return STATUS_END_OF_FILE;
    }
    setIo(IoStatusBlock, STATUS_SUCCESS, done);
    return STATUS_SUCCESS;
}

// The counterpart of ntZwReadFile, with the same position rules, but a short count is never a
// success: it goes on until all Length bytes are written or a step fails.
extern "C" NTSTATUS ntZwWriteFile(HANDLE FileHandle, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK IoStatusBlock,
                                  const void* Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, ULONG*) {
    NativeFile* file = lookup(FileHandle);
    if (!file || file->fd < 0) return STATUS_INVALID_HANDLE;
    if ((!Buffer && Length) || (ByteOffset && ByteOffset->QuadPart < 0)) {
        setIo(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
        return STATUS_INVALID_PARAMETER;
    }
    size_t done = 0;
    while (done < Length) {
        const char* from = static_cast<const char*>(Buffer) + done;
        const size_t want = Length - done;
        ssize_t n = transfer(*file, ByteOffset, done, [&](off_t at) {
            return at >= 0 ? ::pwrite(file->fd, from, want, at) : ::write(file->fd, from, want);
        });
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing counts as a failure too; going on would repeat the round
        // without end. errno is consulted only for a negative result, as zero does not set it.
        if (n <= 0) {
            NTSTATUS s = n < 0 ? statusOfErrno(errno) : STATUS_UNSUCCESSFUL;
            setIo(IoStatusBlock, s, done);
            return s;
        }
        done += static_cast<size_t>(n);
    }
    setIo(IoStatusBlock, STATUS_SUCCESS, done);
    return STATUS_SUCCESS;
}

// Answers size data or the position. Failures come back only as the return value; the status block
// is written on success alone.
extern "C" NTSTATUS ntZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                             ULONG Length, ULONG FileInformationClass) {
    NativeFile* file = lookup(FileHandle);
    if (!file || file->fd < 0) return STATUS_INVALID_HANDLE;
    if (!FileInformation) return STATUS_INVALID_PARAMETER;
    if (FileInformationClass == FileStandardInformation) {
        if (Length < sizeof(FILE_STANDARD_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        struct stat st;
        if (file->openedValid) st = file->opened;
        else if (::fstat(file->fd, &st) != 0) return statusOfErrno(errno);
        file->openedValid = false;
        FILE_STANDARD_INFORMATION info{};
        // st_blocks is counted in units of 512 bytes: 8 blocks give 4096. For a sparse file this
        // can be less than EndOfFile.
        info.AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
        info.EndOfFile.QuadPart = static_cast<LONGLONG>(st.st_size);
        info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
        info.DeletePending = file->deleteOnClose;
        // The opening refuses whatever is not a regular file, so a handle with a descriptor is not
        // a folder.
        info.Directory = 0;
        // Built in a local and copied as bytes, so the caller's buffer needs no particular
        // alignment.
        std::memcpy(FileInformation, &info, sizeof info);
        setIo(IoStatusBlock, STATUS_SUCCESS, sizeof info);
        return STATUS_SUCCESS;
    }
    if (FileInformationClass == FilePositionInformation) {
        if (Length < sizeof(FILE_POSITION_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        // After a transfer at a given offset the descriptor's own position is out of date, so
        // `pending` goes first. Nothing is moved by asking.
        off_t at = file->pending >= 0 ? file->pending : ::lseek(file->fd, 0, SEEK_CUR);
        if (at < 0) return statusOfErrno(errno);
        FILE_POSITION_INFORMATION info{};
        info.CurrentByteOffset.QuadPart = static_cast<LONGLONG>(at);
        std::memcpy(FileInformation, &info, sizeof info);
        setIo(IoStatusBlock, STATUS_SUCCESS, sizeof info);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_INFO_CLASS;
}

// Sets the end of the file or the position. As with the query, the status block is written only on
// success.
extern "C" NTSTATUS ntZwSetInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                           ULONG Length, ULONG FileInformationClass) {
    NativeFile* file = lookup(FileHandle);
    if (!file || file->fd < 0) return STATUS_INVALID_HANDLE;
    if (!FileInformation) return STATUS_INVALID_PARAMETER;
    if (FileInformationClass == FileEndOfFileInformation) {
        if (Length < sizeof(FILE_END_OF_FILE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        FILE_END_OF_FILE_INFORMATION end;
        std::memcpy(&end, FileInformation, sizeof end);
        if (end.EndOfFile.QuadPart < 0) return STATUS_INVALID_PARAMETER;
        file->openedValid = false;
        // Cuts the file or extends it with zeros; the handle's position is left where it was, even
        // if it now lies past the end.
        if (::ftruncate(file->fd, static_cast<off_t>(end.EndOfFile.QuadPart)) != 0) return statusOfErrno(errno);
        setIo(IoStatusBlock, STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    }
    if (FileInformationClass != FilePositionInformation) return STATUS_INVALID_INFO_CLASS;
    if (Length < sizeof(FILE_POSITION_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
    FILE_POSITION_INFORMATION info;
    std::memcpy(&info, FileInformation, sizeof info);
    if (info.CurrentByteOffset.QuadPart < 0) return STATUS_INVALID_PARAMETER;
    file->openedValid = false;
    if (::lseek(file->fd, static_cast<off_t>(info.CurrentByteOffset.QuadPart), SEEK_SET) < 0)
        return statusOfErrno(errno);
    // Dropped only once the seek has succeeded: a leftover value would override the new position
    // at the next transfer, and a failed seek keeps the old one.
    file->pending = -1;
    setIo(IoStatusBlock, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

// Converts the source as UTF-8, into a new buffer or the caller's own. The destination is written
// only after the checks and the allocation have passed, so a failure leaves it unchanged.
extern "C" NTSTATUS ntRtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, const ANSI_STRING* SourceString,
                                                   BOOLEAN AllocateDestinationString) {
    if (!DestinationString || !SourceString || (!SourceString->Buffer && SourceString->Length))
        return STATUS_INVALID_PARAMETER;
    std::u16string wide;
    // Built from the counted length, so the source needs no terminator; a null buffer is accepted
    // with length 0.
    if (!qveng_utf8_to_utf16(std::string(SourceString->Buffer ? SourceString->Buffer : "", SourceString->Length), wide))
        return STATUS_INVALID_PARAMETER;
    if (wide.size() * 2 > kMaxUnicodeBytes) return STATUS_INVALID_PARAMETER;
    const USHORT bytes = static_cast<USHORT>(wide.size() * 2);
    if (AllocateDestinationString) {
        // Two bytes more than the text, for the terminator. The caller owns the buffer and gives
        // it back through ntRtlFreeUnicodeString.
        auto* buffer = static_cast<PWSTR>(EngAllocMem(0, bytes + 2u, kStringTag));
        if (!buffer) return STATUS_NO_MEMORY;
        DestinationString->Buffer = buffer;
        DestinationString->MaximumLength = static_cast<USHORT>(bytes + 2);
    } else if (!DestinationString->Buffer || DestinationString->MaximumLength < bytes) {
        return STATUS_INVALID_PARAMETER;
    }
    std::memcpy(DestinationString->Buffer, wide.data(), bytes);
    // The terminator is added only if there is room: for "abc" (6 bytes) a caller's buffer of 8
    // gets one, a buffer of 6 is filled without it. Length does not count it.
    if (DestinationString->MaximumLength >= bytes + 2) DestinationString->Buffer[wide.size()] = u'\0';
    DestinationString->Length = bytes;
    return STATUS_SUCCESS;
}

// Only for strings whose buffer came from EngAllocMem, as ntRtlAnsiStringToUnicodeString allocates
// it; one set by ntRtlInitUnicodeString points at the caller's text. The fields are cleared, so a
// second call frees nothing.
extern "C" void ntRtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
    if (!UnicodeString) return;
    if (UnicodeString->Buffer) EngFreeMem(UnicodeString->Buffer);
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

// Points at the source without copying, so the source must outlive the string. "abc" gives Length
// 3 and MaximumLength 4; null gives an empty string with both 0.
extern "C" void ntRtlInitAnsiString(PANSI_STRING DestinationString, const char* SourceString) {
    if (!DestinationString) return;
    size_t n = SourceString ? std::strlen(SourceString) : 0;
    // Capped so that n + 1 for the terminator still fits in 16 bits.
    if (n > 0xFFFE) n = 0xFFFE;
    DestinationString->Buffer = const_cast<char*>(SourceString);
    DestinationString->Length = static_cast<USHORT>(n);
    DestinationString->MaximumLength = static_cast<USHORT>(SourceString ? n + 1 : 0);
}

// Like ntRtlInitAnsiString it borrows the source, but the lengths are in bytes: "abc" gives Length
// 6 and MaximumLength 8.
extern "C" void ntRtlInitUnicodeString(PUNICODE_STRING DestinationString, const WCHAR* SourceString) {
    if (!DestinationString) return;
    size_t n = 0;
    if (SourceString)
        while (SourceString[n] && n < kMaxUnicodeBytes / 2) ++n;
    DestinationString->Buffer = const_cast<WCHAR*>(SourceString);
    DestinationString->Length = static_cast<USHORT>(n * 2);
    DestinationString->MaximumLength = static_cast<USHORT>(SourceString ? n * 2 + 2 : 0);
}

// The sign is carried into the wider type: -1 stays -1.
extern "C" LARGE_INTEGER ntRtlConvertLongToLargeInteger(LONG SignedInteger) { return LARGE_INTEGER{SignedInteger}; }

// Two's-complement wrap, as 64-bit hardware adds.
extern "C" LARGE_INTEGER ntRtlLargeIntegerAdd(LARGE_INTEGER a, LARGE_INTEGER b) {
    // Added as unsigned because signed overflow is undefined in C++: the largest positive value
    // plus 1 becomes the most negative one.
    return LARGE_INTEGER{static_cast<LONGLONG>(static_cast<ULONGLONG>(a.QuadPart) + static_cast<ULONGLONG>(b.QuadPart))};
}

// Wraps in the same way as the addition: the most negative value minus 1 becomes the largest
// positive one.
extern "C" LARGE_INTEGER ntRtlLargeIntegerSubtract(LARGE_INTEGER a, LARGE_INTEGER b) {
    return LARGE_INTEGER{static_cast<LONGLONG>(static_cast<ULONGLONG>(a.QuadPart) - static_cast<ULONGLONG>(b.QuadPart))};
}

// The id of the process the caller runs in.
extern "C" HANDLE ntPsGetCurrentProcessId(void) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(::getpid()));
}

// The pointer's type is erased, so whoever looks a routine up must cast it back to its exact
// signature.
struct Export {
    const char* name;
    void* proc;
};

// The routines above have internal linkage, so this table is how code outside reaches them; a new
// one needs an entry here to be found.
const Export kExports[] = {
    {"ZwCreateFile", reinterpret_cast<void*>(&ntZwCreateFile)},
    {"ZwClose", reinterpret_cast<void*>(&ntZwClose)},
    {"ZwReadFile", reinterpret_cast<void*>(&ntZwReadFile)},
    {"ZwWriteFile", reinterpret_cast<void*>(&ntZwWriteFile)},
    {"ZwQueryInformationFile", reinterpret_cast<void*>(&ntZwQueryInformationFile)},
    {"ZwSetInformationFile", reinterpret_cast<void*>(&ntZwSetInformationFile)},
    {"PsGetCurrentProcessId", reinterpret_cast<void*>(&ntPsGetCurrentProcessId)},
    {"RtlAnsiStringToUnicodeString", reinterpret_cast<void*>(&ntRtlAnsiStringToUnicodeString)},
    {"RtlFreeUnicodeString", reinterpret_cast<void*>(&ntRtlFreeUnicodeString)},
    {"RtlInitAnsiString", reinterpret_cast<void*>(&ntRtlInitAnsiString)},
    {"RtlInitUnicodeString", reinterpret_cast<void*>(&ntRtlInitUnicodeString)},
    {"RtlConvertLongToLargeInteger", reinterpret_cast<void*>(&ntRtlConvertLongToLargeInteger)},
    {"RtlLargeIntegerAdd", reinterpret_cast<void*>(&ntRtlLargeIntegerAdd)},
    {"RtlLargeIntegerSubtract", reinterpret_cast<void*>(&ntRtlLargeIntegerSubtract)},
};

}  // namespace

// Matches the whole name, case included: "ZwClose" is found, "zwclose" gives null.
void* qveng_builtin_ntdll_proc(const char* name) {
    if (!name) return nullptr;
    for (const Export& e : kExports)
        if (std::strcmp(e.name, name) == 0) return e.proc;
    return nullptr;
}
