/*
 * Holds one driver library open, from dlopen through its enable call to its disabling and dlclose.
 * The order is load, enable, entry, unload; load begins with unload, so an object can be reused,
 * and the destructor unloads as well. The table that enable checks and entry searches belongs to
 * the driver, so functions obtained from entry must not be called after unload.
 */
#include "driver_module.h"

#include "entry_names.h"
#include "spool_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

namespace {
constexpr ULONG kOldestDriverVersion = DDI_DRIVER_VERSION_NT4;
constexpr ULONG kMaxEntries = 64;
}  // namespace

DriverModule::~DriverModule() { unload(); }

bool DriverModule::load(const std::string& path, std::string& error) {
    unload();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        // dlerror clears its message once read, so it is called once and the text copied. It may
        // return null.
        const char* said = dlerror();
        const std::string why = said ? said : "unknown error";
        error = "cannot load the driver module " + path + ": " + why;
        // The loader says why in words only (or, where it had no words for
        // it, as "Error N"): a module it could not open for want of
        // descriptors is there and whole.
        for (const int reason : {EMFILE, ENFILE}) {
            if (why.find(std::strerror(reason)) == std::string::npos &&
                why.find("Error " + std::to_string(reason)) == std::string::npos)
                continue;
            spool::noteOpenFailure(reason);
            error += " (" + spool::tooManyOpenFiles() + ")";
            break;
        }
        return false;
    }
    enableDriver_ = reinterpret_cast<PFN_DrvEnableDriver>(dlsym(library_, "DrvEnableDriver"));
    disableDriver_ = reinterpret_cast<PFN_DrvDisableDriver>(dlsym(library_, "DrvDisableDriver"));
    if (!enableDriver_ || !disableDriver_) {
        error = "the driver module " + path + " does not export DrvEnableDriver and DrvDisableDriver";
        // Closes the library again, so a failed load leaves nothing loaded.
        unload();
        return false;
    }
    return true;
}

bool DriverModule::enable(ULONG engineVersion, std::string& error) {
    if (!enableDriver_) {
        error = "no driver module loaded";
        return false;
    }
    enableData_ = DRVENABLEDATA{};
    if (!enableDriver_(engineVersion, sizeof enableData_, &enableData_)) {
        error = "DrvEnableDriver failed";
        return false;
    }
    // Set before the table is checked: the driver has been enabled even if its table is then
    // refused, and unload has to disable it.
    enabled_ = true;
    if (enableData_.iDriverVersion < kOldestDriverVersion) {
        error = "the driver reports an unsupported DDI version";
        return false;
    }
    if (!enableData_.pdrvfn || enableData_.c == 0 || enableData_.c > kMaxEntries) {
        error = "the driver's entry-point table is empty or too long";
        return false;
    }
    std::set<ULONG> seen;
    for (ULONG i = 0; i < enableData_.c; ++i) {
        const DRVFN& f = enableData_.pdrvfn[i];
        // insert reports false for an index already seen, so a repeated entry is refused along
        // with a null function or an index without a name. The message counts entries from 1.
        if (!f.pfn || !entryPointName(f.iFunc) || !seen.insert(f.iFunc).second) {
            error = "entry " + std::to_string(i + 1) + " of the driver's table is not a usable entry point";
            return false;
        }
    }
    return true;
}

void DriverModule::unload() {
    // Disabling comes before dlclose, because the function lives in the library being closed.
    if (enabled_ && disableDriver_) disableDriver_();
    enabled_ = false;
    if (library_) dlclose(library_);
    library_ = nullptr;
    enableDriver_ = nullptr;
    disableDriver_ = nullptr;
    enableData_ = DRVENABLEDATA{};
}

PFN DriverModule::entry(ULONG index) const {
    if (!enabled_ || !enableData_.pdrvfn) return nullptr;
    // Bounded by kMaxEntries as well, since enabled_ stays set after enable refuses an overlong
    // table.
    for (ULONG i = 0; i < enableData_.c && i < kMaxEntries; ++i) {
        if (enableData_.pdrvfn[i].iFunc == index) return enableData_.pdrvfn[i].pfn;
    }
    return nullptr;
}

std::string defaultModulePath() {
    char self[PATH_MAX];
    // readlink writes no terminator; one byte is kept back for it. A program at /opt/bin/qvprint
    // gives /opt/bin/qvdrv.so.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "qvdrv.so";
    self[n] = 0;
    std::string dir(self);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/qvdrv.so";
}
