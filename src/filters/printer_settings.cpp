/*
 * Looks printer settings up by id in a recursive walk of the configuration tree, passing null
 * along so that a missing device, printer or setting ends in the caller's fallback.
 */
#include "filters/printer_settings.h"

#include "driver/device.h"
#include "framework/configuration.h"
#include "framework/object_iterator.h"
#include "framework/value_attribute.h"
#include "platform/platform_ids.h"

namespace filters {

GObject* printerConfigurationOf(GDevice* device) { return device ? device->printerConfiguration() : nullptr; }

GObject* findPrinterSetting(GObject* printer, uint32_t id) {
    if (!printer) return nullptr;
    if (printer->id() == id) return printer;
    GOwnedIterator it(printer->createIterator());
    if (!it) return nullptr;
    while (it->advance()) {
        GObject* child = it->current();
        // Skipped before the recursive call tests its id, so the template itself is never found as
        // a child either.
        if (!child || child->id() == platform::kSettingsTemplate) continue;
        if (GObject* found = findPrinterSetting(child, id)) return found;
    }
    return nullptr;
}

int16_t printerValueOr(GObject* printer, uint32_t id, int16_t fallback) {
    // Only the first match counts: if it is no value attribute, the cast gives null and the
    // fallback is returned, even if a later setting shares the id.
    auto* value = dynamic_cast<GValueAttribute*>(findPrinterSetting(printer, id));
    return value ? value->value() : fallback;
}

}  // namespace filters
