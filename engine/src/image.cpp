// Module images over the dynamic loader, plus the built-in "ntdll.dll".
#include "builtin_ntdll.h"
#include "path_map.h"
#include "store_seal.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace {

struct Image {
    void* library;  // null for the built-in image
};

Image g_builtinNtdll{nullptr};

std::mutex g_imageMutex;
// Handles are raw Image pointers, so membership here tells a live handle from a stale one. Guarded
// by g_imageMutex.
std::set<Image*> g_images;  // loaded images, the built-in one excluded
std::atomic<uint32_t> g_loadCalls{0};

bool isBuiltinNtdll(const std::string& relative) {
    static const char kName[] = "ntdll.dll";
    // sizeof counts the terminating null, so only nine-character names reach the loop, which folds
    // ASCII capitals: "NTDLL.DLL" matches, while "sub/ntdll.dll" fails on length.
    if (relative.size() != sizeof(kName) - 1) return false;
    for (size_t i = 0; i < relative.size(); ++i) {
        char c = relative[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" HANDLE EngLoadImage(LPCWSTR pwszDriver) {
    // Counted before any check, so rejected paths, failed loads and the built-in image count too.
    ++g_loadCalls;
    std::string relative;
    if (!qveng_relative_path(pwszDriver, relative)) return nullptr;
    if (isBuiltinNtdll(relative)) return &g_builtinNtdll;
    std::string path = qveng_store_directory() + "/" + relative;
    // RTLD_NOW makes unresolved functions fail the load here instead of at their first call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // The loader says why in words only.
        const char* said = dlerror();
        // Finding strerror's wording in the text turns it back into an errno value; other failures
        // are not noted.
        for (const int reason : {EMFILE, ENFILE})
            if (said && std::strstr(said, std::strerror(reason))) qveng_note_open_failure(reason);
        return nullptr;
    }
    Image* image = new (std::nothrow) Image{library};
    if (!image) {
        dlclose(library);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_imageMutex);
    g_images.insert(image);
    return image;
}

extern "C" PVOID EngFindImageProcAddress(HANDLE hModule, LPCSTR lpProcName) {
    if (!hModule || !lpProcName) return nullptr;
    if (hModule == &g_builtinNtdll) return qveng_builtin_ntdll_proc(lpProcName);
    std::lock_guard<std::mutex> lock(g_imageMutex);
    Image* image = static_cast<Image*>(hModule);
    // Checked by address before image is dereferenced. The lock is held through dlsym so that an
    // unload cannot delete image meanwhile.
    if (!g_images.count(image)) return nullptr;
    return dlsym(image->library, lpProcName);
}

extern "C" void EngUnloadImage(HANDLE hModule) {
    if (!hModule || hModule == &g_builtinNtdll) return;
    Image* image = static_cast<Image*>(hModule);
    {
        std::lock_guard<std::mutex> lock(g_imageMutex);
        // Only the caller whose erase succeeds goes on to close and delete. The lock is released
        // first because dlclose can run library finalizers, which would deadlock if they called
        // back in here.
        if (!g_images.erase(image)) return;
    }
    dlclose(image->library);
    delete image;
}

extern "C" uint32_t QVEng_ImageLoadCalls(void) { return g_loadCalls.load(); }

extern "C" int32_t QVEng_LoadedImages(void) {
    std::lock_guard<std::mutex> lock(g_imageMutex);
    return static_cast<int32_t>(g_images.size());
}
