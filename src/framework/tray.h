// GTray: one paper source of a paper-handling input device: its name, the
// 16-bit source id by which the selected paper source finds it, two stored
// settings the driver does not interpret, its capacity and fill level in
// sheets (-1 unknown), the medium loaded in it (owned, may be absent) and
// its display string.
//
// Stored form (after the enableable part), version 2: version; name; source
// id (16-bit); first and second setting (32-bit); capacity and level
// (32-bit); 1 when a medium follows, else 0; the medium's own stored form;
// the display string's own stored form. Version 1 has no display string; a
// version above 2 leaves the fields unread.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/display_string.h"
#include "framework/enableable.h"

class GMedia;

namespace framework {
inline constexpr uint32_t kTrayVersion = 2;
// Capacity and level when unknown.
inline constexpr int32_t kUnknownSheetCount = -1;
inline constexpr int32_t kFullPercent = 100;
bool registerTrayClasses();
}  // namespace framework

class GTray : public GEnableable {
    QV_PERSISTENT(GTray)
    QV_STORED_FIELDS()
public:
    GTray() = default;
    GTray(const char* name, int16_t sourceId, const uint32_t& id);
    // Adopts the medium (null allowed).
    GTray(const char* name, int16_t sourceId, int32_t firstSetting, int32_t secondSetting, int32_t capacity,
          int32_t level, GMedia* media, const uint32_t& id);
    // The same, with the display string built from a resource id and two
    // texts.
    GTray(uint16_t resourceId, const char* name, int16_t sourceId, int32_t firstSetting, int32_t secondSetting,
          int32_t capacity, int32_t level, GMedia* media, const char* text, const char* secondText,
          const uint32_t& id);
    // Every field, with a deep copy of the medium.
    GTray(const GTray& other);
    GTray& operator=(const GTray& other);
    ~GTray() override;

    bool equals(const GObject& other) const override;
    // The peripheral's onTray.
    uint16_t accept(GPeripheral& peripheral) override;

    const RWCString& name() const { return name_; }
    int16_t sourceId() const { return sourceId_; }
    int32_t firstSetting() const { return firstSetting_; }
    int32_t secondSetting() const { return secondSetting_; }
    int32_t capacity() const { return capacity_; }
    int32_t level() const { return level_; }
    GMedia* media() const { return media_; }
    const GDisplayString& displayString() const { return displayString_; }

    int32_t setFirstSetting(int32_t value) { return firstSetting_ = value; }
    int32_t setSecondSetting(int32_t value) { return secondSetting_ = value; }
    int32_t setCapacity(int32_t value) { return capacity_ = value; }
    // Deletes the current medium and adopts the given one (null allowed).
    GMedia* setMedia(GMedia* media);
    // The medium, now the caller's; null when there is none.
    GMedia* releaseMedia();
    void setDisplayString(const GDisplayString& display) { displayString_ = display; }
    // A count (asPercent 0) is taken only below the capacity; a percentage
    // needs a known positive capacity and at most 100. 1 when set, else 0.
    int setLevel(int32_t value, int asPercent);

private:
    RWCString name_;
    int16_t sourceId_ = 0;
    int32_t firstSetting_ = 0;
    int32_t secondSetting_ = 0;
    int32_t capacity_ = framework::kUnknownSheetCount;
    int32_t level_ = framework::kUnknownSheetCount;
    GMedia* media_ = nullptr;
    GDisplayString displayString_;
};

namespace framework {
// The level rule shared by trays and bins: 1 and `level` set, or 0 with
// `level` unchanged.
int setSheetLevel(int32_t& level, int32_t capacity, int32_t value, int asPercent);
}  // namespace framework
