#include "output_file.h"

#include "spool_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folders below the store's printers that are looked through for files the
// output must not be (printer folders, the driver's module folders).
constexpr int kStoreDepth = 6;
// Between the output's name and the process id in a stream's file name.
constexpr const char* kTempMark = ".qvprint-p";

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a file below `store` is the file `target` (by device and inode).
// A folder of it that could not be opened for want of descriptors leaves
// that unknown: `shortOf` is set, and the output is not written.
bool inStore(const struct stat& target, const fs::path& store, int& shortOf) {
    std::error_code ec;
    fs::recursive_directory_iterator it(store, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= kStoreDepth) it.disable_recursion_pending();
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, target)) return true;
    }
    if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system) shortOf = ec.value();
    return false;
}

// Whether the folder is the store's folder or lies below it: the folders
// from it up to the root, its links resolved, compared with the store's
// by device and inode (whatever names either is reached by).
bool folderInStore(const fs::path& folder, const std::string& store) {
    struct stat storeFolder {};
    if (store.empty() || ::stat(store.c_str(), &storeFolder) != 0 || !S_ISDIR(storeFolder.st_mode)) return false;
    std::error_code ec;
    fs::path at = fs::canonical(folder, ec);
    if (ec) return false;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0 && sameFile(st, storeFolder)) return true;
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

// Why the file at `path` cannot be replaced by another, whatever its mode
// says ("" when nothing forbids it): its attributes (append-only, as a log
// is kept, or immutable) keep its name to it, and a folder of such
// attributes keeps every name it holds. A stream written beside such a
// file could neither take its place nor always be removed again.
std::string attributesForbidReplacing(const std::string& path, const char* what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string();
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!known) return std::string();
    if (flags & FS_APPEND_FL) return std::string(what) + " " + path + " is append-only (chattr +a)";
    if (flags & FS_IMMUTABLE_FL) return std::string(what) + " " + path + " is immutable (chattr +i)";
    return std::string();
}

// The path a symbolic link stands for: its links followed one by one (a
// relative one from its link's folder) to a path that is no link, which
// may not exist. False with the reason when a link cannot be read or there
// are too many.
bool followLinks(const fs::path& link, fs::path& followed, int& reason) {
    constexpr int kMostLinks = 40;
    fs::path at = link;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                reason = errno;
                return false;
            }
            followed = at;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            followed = at;
            return true;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            reason = ec.value();
            return false;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    reason = ELOOP;
    return false;
}

// Gives the new file `fd` the permissions of the file `st` whose place it
// takes (its owner and group too, as far as the user may give them: an
// owner's file keeps its group, another user's file becomes the user's), or
// those of a file made with the user's umask when there is none.
void takePermissions(int fd, const struct stat* st) {
    if (!st) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return;
    }
    // The owner first: a change of owner may take the mode's special bits.
    if (::fchown(fd, st->st_uid, st->st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st->st_gid);
    // The permission bits only: a set-id bit does not pass to a print stream.
    ::fchmod(fd, st->st_mode & 0777);
}

}  // namespace

void JobFiles::addInput(const std::string& path, const std::string& named) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputs.emplace(std::make_pair(st.st_dev, st.st_ino), named);
}

OutputFile::~OutputFile() {
    if (pending_) discard();
    closeFile();
}

bool OutputFile::prepare(const std::string& target, const JobFiles& reads, int& reason, std::string& message) {
    const std::string& jobFile = reads.jobFile;
    const std::string& store = reads.store;
    target_ = target;
    reason = 0;
    if (target == "-") {
        // Standard output takes the stream as it comes, like a pipe.
        direct_ = standardOutput_ = true;
        writePath_ = target;
        return true;
    }
    // A symbolic link stands for its target: the stream goes there (a
    // device, or a file elsewhere that takes the new stream), and the link
    // stays a link.
    std::string resolved = target;
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        fs::path followed;
        if (!followLinks(target, followed, reason)) {
            message = "cannot follow the symbolic link " + target + ": " + std::strerror(reason);
            return false;
        }
        // A link to a file not made yet (a dangling link) gets its target
        // made, in the target's folder; with no such folder there is nowhere
        // to write, and the link is not replaced by a file of its own.
        struct stat there {};
        if (::stat(followed.c_str(), &there) != 0) {
            const fs::path folder = followed.has_parent_path() ? followed.parent_path() : fs::path(".");
            struct stat dir {};
            if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
                reason = ENOENT;
                message = "the output file " + target + " is a symbolic link to " + followed.string() +
                          ", whose folder " + folder.string() + " does not exist: nothing was printed";
                return false;
            }
        }
        resolved = followed.string();
        target_ = resolved;
    }
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            reason = EISDIR;
            message = "cannot create the output file " + target + ": " + std::strerror(reason);
            return false;
        }
        struct stat job {};
        if (!jobFile.empty() && ::stat(jobFile.c_str(), &job) == 0 && sameFile(st, job)) {
            reason = EINVAL;
            message = "the output file " + target + " is the job file " + jobFile + ": nothing was printed";
            return false;
        }
        int shortOf = 0;
        if (!store.empty() && S_ISREG(st.st_mode) && inStore(st, store, shortOf)) {
            reason = EINVAL;
            message = "the output file " + target + " is a file of the printer store " + store +
                      ": nothing was printed";
            return false;
        }
        if (shortOf) {
            reason = shortOf;
            message = "cannot create the output file " + target + ": the printer store " + store +
                      " could not be looked through for it, " + spool::whyNotOpened(reason) + "; nothing was printed";
            return false;
        }
        // An image the job draws, a font its text is in, would be
        // overwritten by the stream made of it.
        if (const auto input = reads.inputs.find(std::make_pair(st.st_dev, st.st_ino)); input != reads.inputs.end()) {
            reason = EINVAL;
            message = input->second + " is the output file " + target + ": nothing was printed, " + target +
                      " was left as it was";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe takes the stream as it comes.
            direct_ = true;
            writePath_ = resolved;
            return true;
        }
        // A file whose attributes keep its name to it is not written in
        // place either: a stream appended to what an append-only file
        // holds is no print stream, and one that fails half-way could not
        // be taken out again. It is refused before anything is written.
        if (const std::string why = attributesForbidReplacing(resolved, "the output file"); !why.empty()) {
            reason = EPERM;
            message = why + ": it cannot be replaced by the print stream; nothing was printed, it was left as it was";
            return false;
        }
        // The new stream would take a read-only file's place by the rename,
        // which the file's mode does not guard against.
        if ((st.st_mode & 0222) == 0 || ::access(resolved.c_str(), W_OK) != 0) {
            reason = EACCES;
            message = "the output file " + target + " is read-only: nothing was printed, it was left as it was";
            return false;
        }
        // In a folder that lets only a file's owner replace it (the sticky
        // bit, as /tmp has), another user's file cannot take the stream.
        struct stat folderSt {};
        const fs::path held = fs::path(resolved).has_parent_path() ? fs::path(resolved).parent_path() : fs::path(".");
        if (::geteuid() != 0 && ::stat(held.c_str(), &folderSt) == 0 && (folderSt.st_mode & S_ISVTX) &&
            st.st_uid != ::geteuid() && folderSt.st_uid != ::geteuid()) {
            reason = EPERM;
            message = "the output file " + target + " belongs to another user in " + held.string() +
                      ", where only its owner may replace it: nothing was printed, it was left as it was";
            return false;
        }
    }
    // A new file beside the target, under a name of its own that carries
    // this process's id: a job killed outright leaves it, and a later job
    // writing into that folder removes it once the process is gone.
    const fs::path path(resolved);
    const std::string name = path.filename().string();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A new file in the store would stand among its printers (a later
    // printer of its name would find it half-made) or its spool files.
    if (folderInStore(folder, store)) {
        reason = EINVAL;
        message = "the output file " + target + " lies in the printer store " + store + ": nothing was printed";
        return false;
    }
    if (const std::string why = attributesForbidReplacing(folder.string(), "the output's folder"); !why.empty()) {
        reason = EPERM;
        message = why + ": the print stream cannot be put there; nothing was printed";
        return false;
    }
    sweepOrphanOutputs(folder.string());
    std::string pattern =
        (folder / ("." + name + kTempMark + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        reason = errno;
        message = "cannot create the output file " + target + ": " + spool::whyNotOpened(reason);
        return false;
    }
    // Private (as mkstemp made it) while the stream is written: it takes the
    // permissions of the file it replaces only when it takes its place.
    fd_ = fd;
    writePath_ = buffer.data();
    pending_ = true;
    spool::watchOutput(writePath_);
    return true;
}

bool OutputFile::commit(int& reason) {
    reason = 0;
    if (direct_ || !pending_) return true;
    // The target as it is now: a private file stays private.
    struct stat st {};
    const bool replaces = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (fd_ >= 0) takePermissions(fd_, replaces ? &st : nullptr);
    if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
        reason = errno;
        return false;
    }
    pending_ = false;
    spool::unwatchOutput();
    closeFile();
    return true;
}

void OutputFile::discard() {
    if (!pending_) return;
    ::unlink(writePath_.c_str());
    pending_ = false;
    spool::unwatchOutput();
    closeFile();
}

void OutputFile::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long OutputFile::ownerOf(const std::string& name) {
    // .<output name>.qvprint-p<process>-<6 characters>
    const std::size_t mark = name.rfind(kTempMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) return 0;
    return spool::processOfNameEnd(name, mark + std::strlen(kTempMark));
}

int OutputFile::sweepOrphanOutputs(const std::string& folder) {
    return spool::sweepFilesOfGoneProcesses(folder, [](const char* name) { return ownerOf(name); });
}
