// GBin: one output destination of a paper-handling output device: its
// name, bin number, two stored settings the driver does not interpret, its
// capacity and fill level in sheets (-1 unknown), its bin kind (the
// manual-duplex filter treats kind 1 apart), one more stored setting and its
// display string.
//
// Stored form (after the enableable part), version 2: version; name; number
// (16-bit); first and second setting, capacity and level, bin kind and
// extra setting (32-bit each); the display string's own stored form.
// Version 1 has no display string; a version above 2 leaves the fields
// unread.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/display_string.h"
#include "framework/enableable.h"
#include "framework/tray.h"

namespace framework {
inline constexpr uint32_t kBinVersion = 2;
bool registerBinClasses();
}  // namespace framework

class GBin : public GEnableable {
    QV_PERSISTENT(GBin)
    QV_STORED_FIELDS()
public:
    GBin() = default;
    GBin(const char* name, int16_t number, const uint32_t& id);
    GBin(const char* name, int16_t number, int32_t firstSetting, int32_t secondSetting, int32_t capacity,
         int32_t level, int32_t binKind, int32_t extraSetting, const uint32_t& id);
    // The same, with the display string built from a resource id and two
    // texts.
    GBin(uint16_t resourceId, const char* name, int16_t number, int32_t firstSetting, int32_t secondSetting,
         int32_t capacity, int32_t level, int32_t binKind, int32_t extraSetting, const char* text,
         const char* secondText, const uint32_t& id);
    GBin(const GBin& other) = default;
    GBin& operator=(const GBin& other) = default;
    ~GBin() override;

    bool equals(const GObject& other) const override;
    // Answers 1; no handler.
    uint16_t accept(GPeripheral& peripheral) override;

    const RWCString& name() const { return name_; }
    int16_t number() const { return number_; }
    int32_t firstSetting() const { return firstSetting_; }
    int32_t secondSetting() const { return secondSetting_; }
    int32_t capacity() const { return capacity_; }
    int32_t level() const { return level_; }
    int32_t binKind() const { return binKind_; }
    int32_t extraSetting() const { return extraSetting_; }
    const GDisplayString& displayString() const { return displayString_; }

    void setName(const char* name) { name_ = RWCString(name); }
    int32_t setFirstSetting(int32_t value) { return firstSetting_ = value; }
    int32_t setSecondSetting(int32_t value) { return secondSetting_ = value; }
    int32_t setCapacity(int32_t value) { return capacity_ = value; }
    int32_t setBinKind(int32_t value) { return binKind_ = value; }
    int32_t setExtraSetting(int32_t value) { return extraSetting_ = value; }
    void setDisplayString(const GDisplayString& display) { displayString_ = display; }
    // As GTray::setLevel.
    int setLevel(int32_t value, int asPercent);

private:
    RWCString name_;
    int16_t number_ = 0;
    int32_t firstSetting_ = 0;
    int32_t secondSetting_ = 0;
    int32_t capacity_ = framework::kUnknownSheetCount;
    int32_t level_ = framework::kUnknownSheetCount;
    int32_t binKind_ = 0;
    int32_t extraSetting_ = 0;
    GDisplayString displayString_;
};
