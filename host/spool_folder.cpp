#include "spool_folder.h"

#include "engine/testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace spool {

namespace {

// The printer-data value that names a printer's own spool folder, and the
// spooler's folder that serves when it names none.
constexpr char16_t kTempFolderValue[] = u"TempDirectoryLocation";
constexpr char16_t kDefaultFolder[] = u"\\SystemRoot\\System32\\Spool\\Printers";
constexpr DWORD kRegSz = 1;
constexpr DWORD kLongestValue = 4096;

// The random part of a name: digits and capital letters.
constexpr std::size_t kRandomLength = 8;
constexpr const char* kExtensions[] = {"rpg", "rft", "cpg", "cft", "dpg", "dft", "pg", "fnt", "spk"};

// Folders the signal handler cleans: fixed buffers, written before the
// handler can run.
constexpr int kMaxWatched = 4;
constexpr std::size_t kMaxFolderPath = 4096;
char g_watched[kMaxWatched][kMaxFolderPath];
volatile sig_atomic_t g_watchedCount = 0;
// The stream's file of the job (not yet moved into the output's place).
char g_output[kMaxFolderPath];
volatile sig_atomic_t g_outputWatched = 0;
std::atomic<bool> g_handlerInstalled{false};
long g_ownPid = 0;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isRandom(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Async-signal-safe: only reads of the entries of open folders and unlinks.
void removeOwnFiles() {
    struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[8192];
    for (int i = 0; i < g_watchedCount; ++i) {
        const int dir = ::open(g_watched[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) continue;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
                if (entry->length == 0) break;
                if (ownerOf(entry->name) == g_ownPid) ::unlinkat(dir, entry->name, 0);
                at += entry->length;
            }
        }
        ::close(dir);
    }
}

void onSignal(int signal) {
    const int saved = errno;
    removeOwnFiles();
    if (g_outputWatched) ::unlink(g_output);
    errno = saved;
    // The signal's own end for the process, as if it had not been caught.
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

}  // namespace

std::string folderOf(HANDLE printer) {
    std::u16string folder = kDefaultFolder;
    if (printer) {
        std::vector<uint8_t> value(kLongestValue);
        DWORD type = 0, needed = 0;
        if (EngGetPrinterData(printer, reinterpret_cast<LPCWSTR>(kTempFolderValue), &type, value.data(),
                              static_cast<DWORD>(value.size()), &needed) == ERROR_SUCCESS &&
            type == kRegSz && needed >= 2) {
            std::u16string named(needed / 2, u'\0');
            std::memcpy(named.data(), value.data(), named.size() * 2);
            while (!named.empty() && named.back() == u'\0') named.pop_back();
            char mapped[kMaxFolderPath];
            // A value the engine will not map is one the driver does not use.
            if (!named.empty() && QVEng_MapPath(reinterpret_cast<LPCWSTR>(named.c_str()), mapped, sizeof mapped))
                folder = named;
        }
    }
    char path[kMaxFolderPath];
    if (!QVEng_MapPath(reinterpret_cast<LPCWSTR>(folder.c_str()), path, sizeof path)) return std::string();
    return path;
}

long ownerOf(const char* name) {
    // <page: 1 to 8 hex digits>-p<process: decimal>-<8 random>.<extension>
    const char* p = name;
    int digits = 0;
    while (isHex(*p)) ++p, ++digits;
    if (digits < 1 || digits > 8 || p[0] != '-' || p[1] != 'p') return 0;
    p += 2;
    long pid = 0;
    digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 9) return 0;
        pid = pid * 10 + (*p++ - '0');
    }
    if (digits == 0 || pid <= 0 || *p++ != '-') return 0;
    for (std::size_t i = 0; i < kRandomLength; ++i)
        if (!isRandom(*p++)) return 0;
    if (*p++ != '.') return 0;
    for (const char* extension : kExtensions)
        if (sameText(p, extension)) return pid;
    return 0;
}

long processOfNameEnd(const std::string& name, std::size_t at) {
    constexpr std::size_t kTemplateCharacters = 6;
    long pid = 0;
    int digits = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
        if (++digits > 9) return 0;
        pid = pid * 10 + (name[at++] - '0');
    }
    if (digits == 0 || pid <= 0 || at >= name.size() || name[at] != '-' ||
        name.size() - at - 1 != kTemplateCharacters)
        return 0;
    return pid;
}

int sweepFilesOfGoneProcesses(const std::string& folder, long (*owner)(const char* name)) {
    if (folder.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = owner(entry->d_name);
        if (pid == 0 || pid == self) continue;
        // Only a process that is certainly gone: one that runs (or that we
        // may not signal) keeps its files.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

int sweepOrphans(const std::string& folder) { return sweepFilesOfGoneProcesses(folder, ownerOf); }

void watchFolder(const std::string& folder) {
    if (folder.empty() || folder.size() >= kMaxFolderPath) return;
    for (int i = 0; i < g_watchedCount; ++i)
        if (folder == g_watched[i]) return;
    if (g_watchedCount >= kMaxWatched) return;
    std::memcpy(g_watched[g_watchedCount], folder.c_str(), folder.size() + 1);
    g_watchedCount = g_watchedCount + 1;
}

void watchOutput(const std::string& path) {
    // Only a process that handles the signals (qvprint, one job at a time)
    // keeps the path; jobs on threads of a test program do not share it.
    if (!g_handlerInstalled.load() || path.size() >= kMaxFolderPath) return;
    // The handler may run at any moment: the path is whole before it is
    // marked, and unmarked before it changes.
    g_outputWatched = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(g_output, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_outputWatched = 1;
}

void unwatchOutput() {
    if (g_handlerInstalled.load()) g_outputWatched = 0;
}

void removeOwnFilesOnSignal() {
    if (g_handlerInstalled.exchange(true)) return;
    g_ownPid = static_cast<long>(::getpid());
    struct sigaction action{};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string unusableReason(const std::string& folder) {
    if (folder.empty()) return std::string();
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return "the spool folder " + folder + " cannot be reached: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "the spool folder " + folder + " is not a folder (a file has its name)";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the spool folder " + folder + " is read-only (" + std::strerror(errno) + ")";
    struct statvfs fs{};
    if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return "the disk that holds the spool folder " + folder + " is full";
    return std::string();
}

std::string fileSizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::string();
    return "the file-size limit qvprint runs under (ulimit -f: " +
           std::to_string(static_cast<unsigned long long>(limit.rlim_cur) / 1024) + " KB)";
}

std::string openFilesLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::string();
    return "qvprint may have " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
           " files open at once: ulimit -n";
}

namespace {
std::atomic<bool> g_ownShortage{false};
}  // namespace

bool descriptorsRanOut() { return g_ownShortage || QVEng_DescriptorShortage(); }

void noteOpenFailure(int error) {
    if (error == EMFILE || error == ENFILE) g_ownShortage = true;
}

bool fewDescriptorsLeft() {
    constexpr int kLookupDescriptors = 4;
    int opened[kLookupDescriptors];
    int n = 0;
    while (n < kLookupDescriptors && (opened[n] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) ++n;
    const int reason = errno;
    for (int i = 0; i < n; ++i) ::close(opened[i]);
    if (n == kLookupDescriptors) return false;
    noteOpenFailure(reason);
    return reason == EMFILE || reason == ENFILE;
}

std::string tooManyOpenFiles() {
    const std::string limit = openFilesLimit();
    return "too many files were open" + (limit.empty() ? std::string() : " (" + limit + ")");
}

std::string whyNotOpened(int error) {
    noteOpenFailure(error);
    if (error == EMFILE || error == ENFILE) return tooManyOpenFiles();
    return std::strerror(error);
}

std::string roomForOpenFiles() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kLeastOpenFiles) return std::string();
    // A soft limit below what a job needs is raised when the hard one
    // allows it, as the shell's own ulimit -n would.
    if (limit.rlim_max >= kLeastOpenFiles) {
        struct rlimit raised = limit;
        raised.rlim_cur = kLeastOpenFiles;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return std::string();
    }
    return "too few files may be open at once: a job needs " + std::to_string(kLeastOpenFiles) +
           ", the limit is " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
           " (raise it with: ulimit -n " + std::to_string(kLeastOpenFiles) + ")";
}

std::string roomReason(const std::string& folder) {
    struct statvfs fs{};
    if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0) return std::string();
    const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    // A file-size limit (ulimit -f) stops a spool file short of the disk.
    if (const std::string limit = fileSizeLimit(); !limit.empty())
        return "a spool file in " + folder + " could not grow past " + limit + ", or the disk that holds it (" +
               std::to_string(room / 1024) + " KB left) failed to write it";
    return "the disk that holds the spool folder " + folder + " is full (" + std::to_string(room / 1024) +
           " KB left, too little for the job's pages) or failed to write them";
}

}  // namespace spool
