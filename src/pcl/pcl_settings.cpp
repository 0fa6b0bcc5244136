#include "pcl/pcl_settings.h"

#include "framework/object.h"
#include "framework/range_attribute.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"

namespace pcl {

bool settingText(const GObject* setting, RWCString& text) {
    if (const auto* s = dynamic_cast<const GStringAttribute*>(setting)) {
        text = s->value();
        return true;
    }
    if (const auto* s = dynamic_cast<const GSelectionString*>(setting)) {
        text = s->string();
        return true;
    }
    return false;
}

bool findSettingText(GObject* tree, uint32_t id, RWCString& text) { return settingText(findSetting(tree, id), text); }

bool setSettingValue(GObject* setting, int16_t value) {
    if (auto* v = dynamic_cast<GValueAttribute*>(setting)) {
        v->setValue(value);
        return true;
    }
    if (auto* r = dynamic_cast<GRangeAttribute*>(setting)) {
        r->setValue(value);
        return true;
    }
    return false;
}

}  // namespace pcl
