#include "output_file.h"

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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a file below `store` is the file `target` (by device and inode).
bool inStore(const struct stat& target, const fs::path& store) {
    std::error_code ec;
    fs::recursive_directory_iterator it(store, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= kStoreDepth) it.disable_recursion_pending();
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, target)) return true;
    }
    return false;
}

}  // namespace

OutputFile::~OutputFile() {
    if (pending_) discard();
}

bool OutputFile::prepare(const std::string& target, const std::string& jobFile, const std::string& store,
                         int& reason, std::string& message) {
    target_ = target;
    reason = 0;
    if (target == "-") {
        // Standard output takes the stream as it comes, like a pipe.
        direct_ = standardOutput_ = true;
        writePath_ = target;
        return true;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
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
        if (!store.empty() && S_ISREG(st.st_mode) && inStore(st, store)) {
            reason = EINVAL;
            message = "the output file " + target + " is a file of the printer store " + store +
                      ": nothing was printed";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe takes the stream as it comes.
            direct_ = true;
            writePath_ = target;
            return true;
        }
    }
    // A new file beside the target, under a name of its own.
    const fs::path path(target);
    const std::string name = path.filename().string();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + name + ".qvprint-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        reason = errno;
        message = "cannot create the output file " + target + ": " + std::strerror(reason);
        return false;
    }
    // Readable as a file made with the user's umask would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    writePath_ = buffer.data();
    pending_ = true;
    return true;
}

bool OutputFile::commit(int& reason) {
    reason = 0;
    if (direct_ || !pending_) return true;
    if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
        reason = errno;
        return false;
    }
    pending_ = false;
    return true;
}

void OutputFile::discard() {
    if (!pending_) return;
    ::unlink(writePath_.c_str());
    pending_ = false;
}
