// The printer store: one folder per printer with its printer-data values and
// data file, the printer handles and engine devices that stand for them, and
// the job output that EngWritePrinter appends to. Layout in engine/testing.h.
#include "path_map.h"
#include "printer_store.h"
#include "store_seal.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

struct QVPrinter;

// The engine device (hdev) of a printer.
struct HDEV__ {
    QVPrinter* printer;
};

namespace {

constexpr char kValuesFile[] = "printer-data.bin";
constexpr char kDataFile[] = "data-file.bin";
constexpr char kValuesMagic[4] = {'Q', 'V', 'P', 'D'};
// Version 2 files end in a seal; version 1 files (of printers made before
// the store's files were sealed) have none.
constexpr uint32_t kValuesVersion = 2;
constexpr uint32_t kUnsealedValuesVersion = 1;
constexpr size_t kMaxPrinterName = 200;
constexpr uint32_t kMaxValueName = 1024;                  // UTF-16 units
constexpr uint64_t kMaxValuesFile = 64ull * 1024 * 1024;  // bytes

struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

std::u16string foldedName(const char16_t* name, size_t units) {
    std::u16string key(name, units);
    for (char16_t& c : key) c = lowerAscii(c);
    return key;
}

// A printer's values in their stored order, found by name (ASCII letters
// in either case) through an index: a configuration program may store a
// list of fonts as thousands of chunk values, each set and read by name.
class Values {
public:
    const std::vector<Value>& all() const { return values_; }
    size_t size() const { return values_.size(); }
    const Value* find(const char16_t* name, size_t units) const {
        const auto it = index_.find(foldedName(name, units));
        return it == index_.end() ? nullptr : &values_[it->second];
    }
    // Sets the value, keeping the stored name of one that is there.
    void set(const char16_t* name, size_t units, DWORD type, std::vector<BYTE> data) {
        std::u16string key = foldedName(name, units);
        const auto it = index_.find(key);
        if (it != index_.end()) {
            values_[it->second].type = type;
            values_[it->second].data = std::move(data);
            return;
        }
        index_.emplace(std::move(key), values_.size());
        values_.push_back(Value{std::u16string(name, units), type, std::move(data)});
    }
    // Adds a value read from the file; false for a name given twice.
    bool add(Value v) {
        std::u16string key = foldedName(v.name.data(), v.name.size());
        if (!index_.emplace(std::move(key), values_.size()).second) return false;
        values_.push_back(std::move(v));
        return true;
    }
    void clear() {
        values_.clear();
        index_.clear();
    }

private:
    std::vector<Value> values_;
    std::unordered_map<std::u16string, size_t> index_;
};

}  // namespace

// The job output of a printer: a host file written with write(2), so every
// byte the engine reports as written has reached the system, and every
// failure is seen with its reason. A file that was there before keeps its
// bytes until the first write or the closing call cuts it; a file the
// output created is removed again when the output is discarded unwritten.
struct JobOutput {
    int fd = -1;
    std::string path;
    bool created = false;      // the output made the file
    bool cutPending = false;   // an existing regular file still to be cut to 0
    uint64_t written = 0;      // bytes that reached the file
    int error = 0;             // errno of the first failure since the output was set
};

struct QVPrinter {
    std::string name;
    std::string folder;  // host path
    std::u16string dataFileName;
    // The printer's identity (QVEng_TiePrinter), as its values file's seal
    // holds it: every file written for the printer is sealed with it.
    std::string identity;
    Values values;
    JobOutput output;
    // While held (QVEng_HoldPrinterData), the values as they were at the
    // hold; changes are then not saved one by one. The folder's lock
    // (`lockFd`, exclusive) is kept from the hold to the release, so that
    // other processes changing the printer's values wait for it.
    bool held = false;
    Values heldValues;
    int lockFd = -1;
    int opens = 1;  // QVEng_OpenPrinter calls not yet closed
    HDEV__ device{this};
};

namespace {

std::mutex g_printerMutex;
std::set<QVPrinter*> g_printers;

// Write faults.
uint64_t g_writeByteLimit = 0;  // 0: no limit
uint64_t g_writtenSinceRule = 0;
uint32_t g_failCallCountdown = 0;
uint64_t g_writeCalls = 0;
QVEngWriteHook g_writeHook = nullptr;
void* g_writeHookContext = nullptr;

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return isDirectory(path);
}

void put32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

struct Reader {
    const std::vector<BYTE>& bytes;
    size_t pos = 0;
    bool get32(uint32_t& v) {
        if (bytes.size() - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[pos + i]) << (8 * i);
        pos += 4;
        return true;
    }
    size_t remaining() const { return bytes.size() - pos; }
};

void unlockFolder(int& fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

// Parses the values file (its seal taken off: `sealed` says whether it had
// one); false when it is damaged.
bool parseValues(const std::vector<BYTE>& bytes, bool sealed, Values& values) {
    Reader r{bytes};
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kValuesMagic, 4) != 0) return false;
    r.pos = 4;
    uint32_t version, count;
    if (!r.get32(version) || version != (sealed ? kValuesVersion : kUnsealedValuesVersion) || !r.get32(count))
        return false;
    values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t units, type, size;
        if (!r.get32(units) || units == 0 || units > kMaxValueName ||
            r.remaining() < uint64_t(units) * 2)
            return false;
        Value v;
        for (uint32_t k = 0; k < units; ++k) {
            char16_t c = static_cast<char16_t>(bytes[r.pos] | (bytes[r.pos + 1] << 8));
            if (c == 0) return false;
            v.name += c;
            r.pos += 2;
        }
        if (!r.get32(type) || !r.get32(size) || r.remaining() < size) return false;
        v.type = type;
        v.data.assign(bytes.begin() + r.pos, bytes.begin() + r.pos + size);
        r.pos += size;
        if (!values.add(std::move(v))) return false;
    }
    return r.remaining() == 0;
}

bool saveValues(const std::string& folder, const Values& values, const std::string& identity) {
    std::vector<BYTE> out(kValuesMagic, kValuesMagic + 4);
    put32(out, kValuesVersion);
    put32(out, static_cast<uint32_t>(values.size()));
    for (const Value& v : values.all()) {
        put32(out, static_cast<uint32_t>(v.name.size()));
        for (char16_t c : v.name) {
            out.push_back(static_cast<BYTE>(c & 0xFF));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
        put32(out, v.type);
        put32(out, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    return qveng_write_sealed_file(folder + "/" + kValuesFile, out.data(), out.size(), false, identity);
}

// The values in the printer's file, and the identity its seal holds; none
// when there is no file. False when it cannot be read or is damaged (its
// seal does not match its bytes, or they are not values), or is no regular
// file of a values file's size.
bool loadValues(const std::string& folder, Values& values, std::string& identity) {
    values.clear();
    identity.clear();
    std::vector<BYTE> bytes;
    const StoredRead read = qveng_read_stored_file(folder + "/" + kValuesFile, kMaxValuesFile, bytes);
    if (read != StoredRead::Read) return read == StoredRead::Missing;
    StoreSeal seal;
    bytes.resize(qveng_sealed_length(bytes.data(), bytes.size(), seal, &identity));
    return seal != StoreSeal::Damaged && bytes.size() <= kMaxValuesFile &&
           parseValues(bytes, seal == StoreSeal::Sealed, values);
}

// How long a process waits for another's lock on a printer's folder before
// it gives up (an install of a long font list holds it for seconds).
constexpr auto kLockWait = std::chrono::seconds(120);

// A lock on a printer's folder (flock on the folder itself): exclusive
// while a process changes the printer's values, shared while one reads them.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { unlockFolder(fd_); }
    bool take(const std::string& folder, int kind) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            qveng_note_open_failure(errno);
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        auto pause = std::chrono::milliseconds(1);
        while (::flock(fd_, kind | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
                unlockFolder(fd_);
                return false;
            }
            std::this_thread::sleep_for(pause);
            if (pause < std::chrono::milliseconds(50)) pause *= 2;
        }
        return true;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Answers the printer of a handle, or null; the caller holds g_printerMutex.
QVPrinter* findPrinter(HANDLE h) {
    QVPrinter* p = static_cast<QVPrinter*>(h);
    return g_printers.count(p) ? p : nullptr;
}

// The first failure of an output is the one the user is told about.
void noteOutputError(JobOutput& out, int error) {
    if (!out.error) out.error = error ? error : EIO;
}

// Cuts an existing regular file to nothing before its first byte (a device
// such as /dev/null cannot be cut and needs not be).
bool cutIfPending(JobOutput& out) {
    if (!out.cutPending) return true;
    out.cutPending = false;
    struct stat st;
    if (fstat(out.fd, &st) == 0 && !S_ISREG(st.st_mode)) return true;
    if (ftruncate(out.fd, 0) == 0) return true;
    noteOutputError(out, errno);
    return false;
}

bool openOutput(JobOutput& out, const char* path) {
    out = JobOutput{};
    out.path = path;
    out.fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd >= 0) {
        out.created = true;
        return true;
    }
    if (errno == EEXIST) out.fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (out.fd < 0) {
        noteOutputError(out, errno);
        return false;
    }
    out.cutPending = true;
    return true;
}

// An output the caller already has open (standard output): written where
// it stands, never cut, never removed.
bool openOutputDescriptor(JobOutput& out, int fd) {
    out = JobOutput{};
    out.path = "-";
    out.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (out.fd < 0) {
        noteOutputError(out, errno);
        return false;
    }
    return true;
}

// Closes the output; `discard` removes a file the output made when nothing
// was written to it, and leaves an existing file as it was. False when the
// output had failed or the close failed (the reason stays in out.error).
bool closeOutput(JobOutput& out, bool discard) {
    if (out.fd < 0) return out.error == 0;
    const bool unwritten = out.written == 0;
    if (!discard) cutIfPending(out);
    if (::close(out.fd) != 0) noteOutputError(out, errno);
    out.fd = -1;
    if (discard && unwritten && out.created) ::unlink(out.path.c_str());
    return out.error == 0;
}

// Writes all of `count` bytes; 0, or the errno of the failure (noted too).
int writeAll(JobOutput& out, const BYTE* bytes, size_t count, size_t& written) {
    written = 0;
    if (!cutIfPending(out)) return out.error;
    while (written < count) {
        const ssize_t n = ::write(out.fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            noteOutputError(out, error);
            out.written += written;
            return error;
        }
        written += static_cast<size_t>(n);
    }
    out.written += written;
    return 0;
}

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        if (x != *b) return false;
    }
    return *a == *b;
}

}  // namespace

extern "C" int QVEng_IsValidPrinterName(const char* name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    if (n == 0 || n > kMaxPrinterName || name[0] == '.') return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return 0;
    }
    std::u16string wide;
    if (!qveng_utf8_to_utf16(name, wide)) return 0;
    return !equalsNoCase(name, "spool") && !equalsNoCase(name, "system32");
}

extern "C" int QVEng_CreatePrinter(const char* name) {
    if (!QVEng_IsValidPrinterName(name)) return 0;
    return makeDirectories(qveng_store_directory() + "/" + name) ? 1 : 0;
}

extern "C" HANDLE QVEng_OpenPrinter(const char* name) {
    if (!QVEng_IsValidPrinterName(name)) return nullptr;
    std::string folder = qveng_store_directory() + "/" + name;
    {
        // A printer open already is shared, so its values stay one set.
        std::lock_guard<std::mutex> lock(g_printerMutex);
        for (QVPrinter* open : g_printers) {
            if (open->folder == folder) {
                ++open->opens;
                return open;
            }
        }
    }
    if (!isDirectory(folder)) return nullptr;
    QVPrinter* p = new (std::nothrow) QVPrinter;
    if (!p) return nullptr;
    p->name = name;
    p->folder = folder;
    std::u16string wideName;
    qveng_utf8_to_utf16(name, wideName);
    p->dataFileName = u"\\SystemRoot\\" + wideName + u"\\" + std::u16string(kDataFile, kDataFile + sizeof kDataFile - 1);
    // Read under the folder's shared lock: an install changing the values
    // (and the files they name) is waited for.
    FolderLock folderLock;
    if (!folderLock.take(folder, LOCK_SH) || !loadValues(folder, p->values, p->identity)) {
        delete p;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_printerMutex);
    g_printers.insert(p);
    return p;
}

extern "C" void QVEng_ClosePrinter(HANDLE hPrinter) {
    QVPrinter* p;
    {
        std::lock_guard<std::mutex> lock(g_printerMutex);
        p = findPrinter(hPrinter);
        if (!p || --p->opens > 0) return;
        g_printers.erase(p);
    }
    closeOutput(p->output, false);
    // A hold still taken is undone: its changes were never written.
    unlockFolder(p->lockFd);
    delete p;
}

extern "C" HDEV QVEng_PrinterDevice(HANDLE hPrinter) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    return p ? &p->device : nullptr;
}

extern "C" int QVEng_SetPrinterOutput(HANDLE hPrinter, const char* path) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return 0;
    const bool closed = closeOutput(p->output, false);
    if (!path) return closed ? 1 : 0;
    return openOutput(p->output, path) ? 1 : 0;
}

extern "C" int QVEng_SetPrinterOutputDescriptor(HANDLE hPrinter, int fd) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return 0;
    closeOutput(p->output, false);
    return openOutputDescriptor(p->output, fd) ? 1 : 0;
}

extern "C" int QVEng_DiscardPrinterOutput(HANDLE hPrinter) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return 0;
    closeOutput(p->output, true);
    return 1;
}

extern "C" int QVEng_PrinterOutputError(HANDLE hPrinter) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    return p ? p->output.error : 0;
}

extern "C" uint64_t QVEng_PrinterOutputBytes(HANDLE hPrinter) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    return p ? p->output.written : 0;
}

extern "C" void QVEng_FailWriteAfter(uint64_t bytes, uint32_t calls) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    g_writeByteLimit = bytes;
    g_writtenSinceRule = 0;
    g_failCallCountdown = calls;
}

extern "C" void QVEng_SetWriteHook(QVEngWriteHook hook, void* context) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    g_writeHook = hook;
    g_writeHookContext = context;
}

extern "C" uint64_t QVEng_WritePrinterCalls(void) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    return g_writeCalls;
}

extern "C" LPWSTR EngGetPrinterDataFileName(HDEV hdev) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    if (!hdev) return nullptr;
    for (QVPrinter* p : g_printers) {
        if (&p->device == hdev) return p->dataFileName.data();
    }
    return nullptr;
}

extern "C" DWORD EngGetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD* pType,
                                   BYTE* pData, DWORD cjSize, DWORD* pcjNeeded) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return ERROR_INVALID_HANDLE;
    if (!pValueName) return ERROR_INVALID_PARAMETER;
    size_t units = 0;
    while (pValueName[units]) {
        if (++units > kMaxValueName) return ERROR_FILE_NOT_FOUND;
    }
    if (const Value* v = p->values.find(pValueName, units)) {
        DWORD size = static_cast<DWORD>(v->data.size());
        if (pType) *pType = v->type;
        if (pcjNeeded) *pcjNeeded = size;
        if (cjSize < size) return ERROR_MORE_DATA;
        if (size && !pData) return ERROR_INVALID_PARAMETER;
        if (size) std::memcpy(pData, v->data.data(), size);
        return ERROR_SUCCESS;
    }
    if (pcjNeeded) *pcjNeeded = 0;
    return ERROR_FILE_NOT_FOUND;
}

extern "C" DWORD EngSetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD dwType,
                                   const BYTE* pData, DWORD cjData) {
    std::unique_lock<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return ERROR_INVALID_HANDLE;
    if (!pValueName || !pValueName[0] || (cjData && !pData)) return ERROR_INVALID_PARAMETER;
    size_t units = 0;
    while (pValueName[units]) {
        if (++units > kMaxValueName) return ERROR_INVALID_PARAMETER;
    }
    std::vector<BYTE> data(pData, pData + cjData);
    if (p->held) {
        p->values.set(pValueName, units, dwType, std::move(data));
        return ERROR_SUCCESS;
    }
    // A change of its own is one replacement of the file under the folder's
    // lock, made to the values as they are in the file now: another
    // process's change since this one opened the printer is kept.
    const std::string folder = p->folder;
    lock.unlock();
    FolderLock folderLock;
    const bool locked = folderLock.take(folder, LOCK_EX);
    lock.lock();
    p = findPrinter(hPrinter);
    if (!p) return ERROR_INVALID_HANDLE;
    if (!locked) return ERROR_WRITE_FAULT;
    if (p->held) {
        p->values.set(pValueName, units, dwType, std::move(data));
        return ERROR_SUCCESS;
    }
    Values current;
    std::string identity;
    if (!loadValues(folder, current, identity)) return ERROR_WRITE_FAULT;
    current.set(pValueName, units, dwType, std::move(data));
    if (!saveValues(folder, current, identity)) return ERROR_WRITE_FAULT;
    p->values = std::move(current);
    p->identity = std::move(identity);
    return ERROR_SUCCESS;
}

namespace {

// The open printer (not held) with its folder's exclusive lock taken into
// `folderLock`, `lock` (on the engine's mutex) held again; null when the
// handle is bad, the printer held or the lock not taken.
QVPrinter* lockPrinterFolder(HANDLE hPrinter, std::unique_lock<std::mutex>& lock, FolderLock& folderLock) {
    QVPrinter* p = findPrinter(hPrinter);
    if (!p || p->held) return nullptr;
    // The folder's lock is waited for without the engine's own: other
    // printers (and this one's readers) go on meanwhile.
    const std::string folder = p->folder;
    lock.unlock();
    const bool locked = folderLock.take(folder, LOCK_EX);
    lock.lock();
    p = findPrinter(hPrinter);
    return p && !p->held && locked ? p : nullptr;
}

}  // namespace

extern "C" int QVEng_HoldPrinterData(HANDLE hPrinter) {
    std::unique_lock<std::mutex> lock(g_printerMutex);
    FolderLock folderLock;
    QVPrinter* p = lockPrinterFolder(hPrinter, lock, folderLock);
    if (!p) return 0;
    const std::string folder = p->folder;
    // The values as they are now: another process may have changed them
    // since this one read them.
    Values current;
    std::string identity;
    if (!loadValues(folder, current, identity)) return 0;
    p->values = std::move(current);
    p->identity = std::move(identity);
    p->heldValues = p->values;
    p->held = true;
    p->lockFd = folderLock.release();
    return 1;
}

extern "C" int QVEng_ReleasePrinterData(HANDLE hPrinter, int keep) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p || !p->held) return 0;
    p->held = false;
    Values before = std::move(p->heldValues);
    p->heldValues.clear();
    int result = keep ? 0 : 1;
    if (keep && saveValues(p->folder, p->values, p->identity)) result = 1;
    else p->values = std::move(before);
    unlockFolder(p->lockFd);
    return result;
}

extern "C" BOOL EngWritePrinter(HANDLE hPrinter, const void* pBuf, DWORD cjBuf,
                                DWORD* pcWritten) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    ++g_writeCalls;
    if (pcWritten) *pcWritten = 0;
    QVPrinter* p = findPrinter(hPrinter);
    if (!p || p->output.fd < 0) {
        EngSetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cjBuf && !pBuf) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobOutput& out = p->output;
    // A failed write answers the system's reason as the spooler would: a
    // full disk (or quota) as ERROR_DISK_FULL, anything else as
    // ERROR_WRITE_FAULT. The first reason is kept for the host.
    auto failWith = [&](int error) {
        noteOutputError(out, error);
        EngSetLastError((error == ENOSPC || error == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        return BOOL(FALSE);
    };
    if (g_failCallCountdown && --g_failCallCountdown == 0) return failWith(EIO);
    if (g_writeHook && g_writeHook(g_writeHookContext, g_writeCalls, cjBuf)) return failWith(EIO);
    DWORD count = cjBuf;
    bool shortWrite = false;
    if (g_writeByteLimit) {
        uint64_t room = g_writeByteLimit > g_writtenSinceRule ? g_writeByteLimit - g_writtenSinceRule : 0;
        if (count > room) {
            count = static_cast<DWORD>(room);
            shortWrite = true;
        }
    }
    size_t written = 0;
    const int error = writeAll(out, static_cast<const BYTE*>(pBuf), count, written);
    g_writtenSinceRule += written;
    if (pcWritten) *pcWritten = static_cast<DWORD>(written);
    if (error) return failWith(error);
    if (shortWrite) return failWith(EIO);
    return TRUE;
}

bool qveng_printer_location(HANDLE hPrinter, std::string& name, std::string& folder) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return false;
    name = p->name;
    folder = p->folder;
    return true;
}

bool qveng_printer_identity(HANDLE hPrinter, std::string& identity) {
    std::lock_guard<std::mutex> lock(g_printerMutex);
    QVPrinter* p = findPrinter(hPrinter);
    if (!p) return false;
    identity = p->identity;
    return true;
}

extern "C" int QVEng_TiePrinter(HANDLE hPrinter) {
    std::string identity(kStoreIdentityBytes, '\0');
    if (::getrandom(identity.data(), identity.size(), 0) != static_cast<ssize_t>(identity.size())) return 0;
    std::unique_lock<std::mutex> lock(g_printerMutex);
    FolderLock folderLock;
    QVPrinter* p = lockPrinterFolder(hPrinter, lock, folderLock);
    if (!p) return 0;
    const std::string folder = p->folder;
    Values current;
    std::string before;
    if (!loadValues(folder, current, before) || !saveValues(folder, current, identity)) return 0;
    p->values = std::move(current);
    p->identity = std::move(identity);
    return 1;
}

bool qveng_replace_file(const std::string& path, const void* data, size_t size) {
    std::string temp = path + ".new-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        // A stored file not written for want of descriptors: the host says so.
        qveng_note_open_failure(errno);
        return false;
    }
    // Readable as the file it replaces was made (the process's umask).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
