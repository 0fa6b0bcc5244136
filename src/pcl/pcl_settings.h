// Reading settings out of settings trees (states and configurations) by id,
// as the job-control writer and the page-language generators do: values are
// read as 16-bit integers whatever the attribute class that holds them
// (value, 32-bit value, range, or an enumeration's selected choice), texts
// from string attributes and selection strings.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"

class GObject;

namespace pcl {

// The first object with that id in the tree (the root included, depth
// first), or null. A null tree finds nothing.
GObject* findSetting(GObject* tree, uint32_t id);

// The 16-bit value of a setting object: a value attribute's value, the low
// 16 bits of a 32-bit value, a range's value, a selection string's code,
// or the value of an enumeration's selected choice. False (value untouched) for anything else.
bool settingValue(const GObject* setting, int16_t& value);

// The value of the setting with that id; false when it is missing or holds
// no value.
bool findSettingValue(GObject* tree, uint32_t id, int16_t& value);
// The same with a default for a missing setting.
int16_t settingValueOr(GObject* tree, uint32_t id, int16_t fallback);

// The text of a setting object (string attribute or selection string).
bool settingText(const GObject* setting, RWCString& text);
// The text of the setting with that id; false when it is missing or holds
// no text.
bool findSettingText(GObject* tree, uint32_t id, RWCString& text);

// Sets the value of a setting object that holds a 16-bit value (value
// attribute or range); false for other objects.
bool setSettingValue(GObject* setting, int16_t value);

}  // namespace pcl
