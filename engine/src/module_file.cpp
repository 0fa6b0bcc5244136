// Module files: a whole file mapped as one view, read-only (EngLoadModule)
// or shared with the file (EngLoadModuleForWrite).
#include "path_map.h"
#include "store_seal.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

struct Module {
    std::u16string path;  // as the caller gave it
    void* view = nullptr;
    size_t size = 0;
    bool writable = false;
};

std::mutex g_moduleMutex;
std::set<Module*> g_modules;

// Largest file mapped: sizes are 32-bit in the interface.
constexpr uint64_t kMaxModuleSize = 0x7FFFFFFF;

HANDLE load(LPCWSTR pwsz, bool writable, ULONG minimumSize) {
    std::string host;
    if (!pwsz || !qveng_map_path(pwsz, host)) return nullptr;
    // Opened without waiting: a FIFO put where a file was (a printer's data
    // file) is refused at once instead of blocking the job until a writer
    // comes.
    int fd = writable ? open(host.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644)
                      : open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A printer's data file that could not be opened for want of
        // descriptors is not damaged: the host is told so.
        qveng_note_open_failure(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (writable && size < minimumSize) {
        if (ftruncate(fd, minimumSize) != 0) {
            close(fd);
            return nullptr;
        }
        size = minimumSize;
    }
    if (size > kMaxModuleSize) {
        close(fd);
        return nullptr;
    }
    Module* module = new (std::nothrow) Module;
    if (!module) {
        close(fd);
        return nullptr;
    }
    module->path = pwsz;
    module->writable = writable;
    module->size = static_cast<size_t>(size);
    if (size) {
        void* view = mmap(nullptr, module->size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                          writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            delete module;
            return nullptr;
        }
        module->view = view;
    }
    close(fd);
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_modules.insert(module);
    return module;
}

Module* find(HANDLE h) {
    Module* module = static_cast<Module*>(h);
    return g_modules.count(module) ? module : nullptr;
}

}  // namespace

extern "C" HANDLE EngLoadModule(LPCWSTR pwsz) { return load(pwsz, false, 0); }

extern "C" HANDLE EngLoadModuleForWrite(LPCWSTR pwsz, ULONG cjSizeOfModule) {
    return load(pwsz, true, cjSizeOfModule);
}

extern "C" PVOID EngMapModule(HANDLE h, ULONG* pSize) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    Module* module = find(h);
    if (pSize) *pSize = module ? static_cast<ULONG>(module->size) : 0;
    return module ? module->view : nullptr;
}

extern "C" void EngFreeModule(HANDLE h) {
    Module* module;
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        module = find(h);
        if (!module) return;
        g_modules.erase(module);
    }
    if (module->view) {
        if (module->writable) msync(module->view, module->size, MS_SYNC);
        munmap(module->view, module->size);
    }
    delete module;
}

extern "C" BOOL EngGetFilePath(HANDLE h, WCHAR (*pDest)[MAX_PATH + 1]) {
    if (!pDest) return FALSE;
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    Module* module = find(h);
    if (!module || module->path.size() > MAX_PATH) return FALSE;
    std::memcpy(*pDest, module->path.c_str(), (module->path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

extern "C" int32_t QVEng_LoadedModules(void) {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return static_cast<int32_t>(g_modules.size());
}
