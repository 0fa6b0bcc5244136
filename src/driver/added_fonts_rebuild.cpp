// The printer data's rebuild of "AddedFonts" from the printer's font-list
// files.
#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "fonts/device_font_list.h"
#include "fonts/mass_storage_font_list.h"
#include "framework/child_vector.h"
#include "framework/object.h"
#include "platform/os_factory.h"

int GPrinterData::rebuildAddedFonts() {
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) return 0;
    const RWWString valueName(driver::kAddedFontsValue);
    GObject* restored = restoreStoredObject(valueName);
    auto* stored = dynamic_cast<GDeviceFontListComposite*>(restored);
    if (!stored) {
        delete restored;
        stored = new GDeviceFontListComposite;
        if (!stored) return 0;
    }
    bool changed = fonts::refreshMassStorageFontsFlag(this) != 0;
    for (uint32_t n = 0; n < fonts::kMassStorageSourceCount; ++n) {
        const uint32_t listId = fonts::kMassStorageSources[n].listId;
        const int state = fonts::massStorageDeviceState(this, n);
        GMassStorageFontList file(this, n);
        bool used = false;
        if (!file.open()) {
            if (state != fonts::kSourceUnset) {
                fonts::setMassStorageDeviceState(this, n, fonts::kSourceUnset);
                changed = true;
            }
        } else if (state == fonts::kSourceEnabled || (state == fonts::kSourceUnset && n < fonts::kFirstDimmSource)) {
            // A stored list at least as new as the file stays; otherwise the
            // file's list replaces it.
            const GDeviceFontList* present = stored->fontListById(listId);
            if (file.read()) {
                if (present && present->sourceStamp() >= file.stamp()) {
                    used = true;
                } else if (GDeviceFontList* built = file.buildList()) {
                    framework::releaseObject(stored->removeListById(listId));
                    stored->addList(built);
                    used = true;
                    changed = true;
                }
            }
            const int newState = used ? fonts::kSourceEnabled : fonts::kSourceUnset;
            if (newState != state) {
                fonts::setMassStorageDeviceState(this, n, newState);
                changed = true;
            }
        }
        if (!used && stored->findListById(listId)) {
            framework::releaseObject(stored->removeListById(listId));
            changed = true;
        }
    }
    int result = 1;
    if (changed) {
        fonts::setMassStorageFontsEnabled(this, stored->listCount() > 0 ? 1 : 0);
        result = factory->storeObject(this, valueName, stored) == 1 ? 1 : 0;
    }
    delete stored;
    return result;
}
