/*
 * Connects the on-disk command composite to a device's font database through a function pointer:
 * each call resolves the server handle step by step, then loads the font file.
 */
#include "driver/font_database_reload.h"

#include "driver/device.h"
#include "driver/driver_server.h"
#include "fonts/ftdtabse.h"
#include "pipeline/command_composite_on_disk.h"
#include "platform/semaphore.h"
#include "runtime/runtime.h"

namespace driver {

namespace {
constexpr const char* kSource = "ftdtabse";
}  // namespace

bool reloadFontDatabase(uint32_t deviceHandle, const RWWString& path) {
    GDriverServer* server = GDriverServer::instance();
    GDevice* device = server ? server->findDevice(deviceHandle) : nullptr;
    GFontDatabase* database = device ? device->fontDatabase() : nullptr;
    if (!database) return true;
    // The holder lives until the function returns, so the lock covers the whole load.
    platform::GLockHolder hold(GFontDatabase::fileLock(), kSource, __LINE__);
    return database->loadFromFile(path) == 1;
}

namespace {
void removeFontDatabaseReloader() {
    GCommandCompositeOnDisk::setFontReloader(nullptr);
    GFontDatabase::destroyFileLock();
}
}  // namespace

bool installFontDatabaseReloader() {
    // Registered before the hook is set, so a failed registration leaves no reloader installed
    // that the exit callback would not remove.
    if (runtime::atexit(&removeFontDatabaseReloader) != 0) return false;
    GCommandCompositeOnDisk::setFontReloader(&reloadFontDatabase);
    return true;
}

}  // namespace driver
