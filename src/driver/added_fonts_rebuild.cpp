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
    // A state or flag that cannot be written fails the rebuild at once:
    // values left half changed are not to be stored as a whole, and the
    // caller keeps the printer's values as they were.
    const int flag = fonts::refreshMassStorageFontsFlag(this);
    bool written = flag != fonts::kFlagNotWritten;
    bool changed = flag == 1;
    for (uint32_t n = 0; n < fonts::kMassStorageSourceCount && written; ++n) {
        const uint32_t listId = fonts::kMassStorageSources[n].listId;
        const int state = fonts::massStorageDeviceState(this, n);
        GMassStorageFontList file(this, n);
        bool used = false;
        if (!file.open()) {
            if (state != fonts::kSourceUnset) {
                written = fonts::setMassStorageDeviceState(this, n, fonts::kSourceUnset) == 1;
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
                written = fonts::setMassStorageDeviceState(this, n, newState) == 1;
                changed = true;
            }
        }
        if (!used && stored->findListById(listId)) {
            framework::releaseObject(stored->removeListById(listId));
            changed = true;
        }
    }
    int result = written ? 1 : 0;
    if (written && changed)
        result = fonts::setMassStorageFontsEnabled(this, stored->listCount() > 0 ? 1 : 0) == 1 &&
                         factory->storeObject(this, valueName, stored) == 1
                     ? 1
                     : 0;
    delete stored;
    return result;
}
