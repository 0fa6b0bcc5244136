// Reading settings out of settings trees (states and configurations) by id,
// as the job-control writer and the page-language generators do: values are
// read as 16-bit integers whatever the attribute class that holds them
// (value, 32-bit value, range, or an enumeration's selected choice), texts
// from string attributes and selection strings.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/value_attribute.h"

class GObject;

namespace pcl {

// The look-ups of any kind of setting that holds a 16-bit value live in the
// framework.
using framework::findSetting;
using framework::findSettingValue;
using framework::settingValue;
using framework::settingValueOr;
using framework::settingText;
using framework::findSettingText;

using framework::setSettingValue;

}  // namespace pcl
