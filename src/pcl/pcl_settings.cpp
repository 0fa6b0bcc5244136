#include "pcl/pcl_settings.h"

#include "framework/enum_attribute.h"
#include "framework/object.h"
#include "framework/range_attribute.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"

namespace pcl {

namespace {
// An enumeration whose choice is itself an enumeration is followed only
// this deep, so a damaged tree that names itself cannot loop.
constexpr int kMaxSelectionDepth = 8;

bool valueOf(const GObject* setting, int16_t& value, int depth) {
    if (!setting || depth > kMaxSelectionDepth) return false;
    if (const auto* v = dynamic_cast<const GValueAttribute*>(setting)) {
        value = v->value();
        return true;
    }
    if (const auto* v = dynamic_cast<const GValue32Attribute*>(setting)) {
        value = static_cast<int16_t>(v->value() & 0xFFFFu);
        return true;
    }
    if (const auto* r = dynamic_cast<const GRangeAttribute*>(setting)) {
        value = r->value();
        return true;
    }
    if (const auto* selection = dynamic_cast<const GSelectionString*>(setting)) {
        value = selection->value();
        return true;
    }
    if (const auto* e = dynamic_cast<const GEnumAttribute*>(setting)) return valueOf(e->selection(), value, depth + 1);
    return false;
}
}  // namespace

GObject* findSetting(GObject* tree, uint32_t id) { return tree ? tree->findById(id) : nullptr; }

bool settingValue(const GObject* setting, int16_t& value) { return valueOf(setting, value, 0); }

bool findSettingValue(GObject* tree, uint32_t id, int16_t& value) { return settingValue(findSetting(tree, id), value); }

int16_t settingValueOr(GObject* tree, uint32_t id, int16_t fallback) {
    int16_t value = fallback;
    return findSettingValue(tree, id, value) ? value : fallback;
}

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
