/*
 * Writes a 16-bit value into a setting by its runtime class, value attribute before range
 * attribute; null or another class changes nothing and answers false.
 */
#include "pcl/pcl_settings.h"

#include "framework/object.h"
#include "framework/range_attribute.h"
#include "framework/value_attribute.h"

namespace pcl {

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
