// The extension interface the driver exports to plug-in modules.
#include "driver/extension_interface.h"

#include <cstring>

#include "driver/ddi_guard.h"
#include "driver/extension_manager.h"
#include "driver/extension_values.h"

namespace {
GExtensionManager* managerOf(void* context) { return static_cast<GExtensionManager*>(context); }
}  // namespace

uint16_t QVDrv_QueryInterface(uint16_t version, QVDrvInterface* table) {
    if (version != QVEXT_DRIVER_VERSION || !table) return QVEXT_UNSUPPORTED;
    table->getValue = &QVDrv_GetValue;
    table->getExtSettings = &QVDrv_GetExtSettings;
    table->setExtSettings = &QVDrv_SetExtSettings;
    return QVEXT_OK;
}

uint16_t QVDrv_GetValue(uint16_t valueId, uint16_t* out, void* context) {
    if (!out) return QVEXT_NO_VALUE;
    uint16_t result = QVEXT_NO_VALUE;
    return driver::ddiGuard(result, [&] { result = driver::getExtensionValue(valueId, *out, managerOf(context)); });
}

uint16_t QVDrv_GetExtSettings(char* buffer, uint16_t bufferLength, const char* extensionName, void* context) {
    GExtensionManager* manager = managerOf(context);
    GExtensionSharedRecord* shared = manager ? manager->sharedRecord() : nullptr;
    if (!shared || !extensionName || (!buffer && bufferLength)) return QVEXT_NO_VALUE;
    // No record name is longer than its field: a longer name matches none
    // and is not read further.
    const std::size_t nameLength = strnlen(extensionName, sizeof(GExtensionModuleRecord::extensionName));
    if (nameLength == sizeof(GExtensionModuleRecord::extensionName)) return QVEXT_EMPTY;
    // The settings strings of the extension's modules, in module order, as
    // far as the buffer holds them.
    std::size_t total = 0;
    for (int i = 0; i < driver::kExtensionModules; ++i) {
        const GExtensionModuleRecord* record = shared->records[i];
        if (!record || std::strcmp(record->extensionName, extensionName) != 0) continue;
        const RWCString& text = shared->settings[i];
        const std::size_t length = text.length();
        if (total < bufferLength) {
            const std::size_t room = bufferLength - total;
            std::memcpy(buffer + total, text.data(), length < room ? length : room);
        }
        total += length;
    }
    if (total == 0) return QVEXT_EMPTY;
    if (total > bufferLength) return QVEXT_TRUNCATED;
    return total < bufferLength ? QVEXT_SHORTER : QVEXT_OK;
}

uint16_t QVDrv_SetExtSettings(const char* /*buffer*/, uint16_t /*length*/, const char* /*extensionName*/,
                              void* /*context*/) {
    return QVEXT_UNSUPPORTED;
}
