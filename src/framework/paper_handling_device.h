// GPaperHandlingDevice: one unit of the printer's paper path, an input
// device (kind 0, its modes hold trays) or an output device (kind 1, its
// modes hold bins). An optional device is an accessory whose installed
// state can be configured; a fixed one is always installed. Each mode is an
// enableable object (normally an attribute composite of trays or bins)
// filed under a 16-bit mode id; the current mode decides which trays or
// bins the device offers, and iterating the device walks them.
//
// The modes live in a table of 16 buckets (bucket = id mod 16), each a list
// in insertion order; every walk visits bucket 0 to 15 and each list from
// its head.
//
// Stored form (after the enableable part), version 2: version; name; kind,
// optional, installed (32-bit); current mode (16-bit); mode count (32-bit);
// per mode in walk order its id (16-bit) and its object record (null
// allowed); flag 1 and flag 2 (32-bit); the display string's own stored
// form. Version 1 ends after the modes: flag 1 becomes 1 and flag 2 is 1
// with two or more modes. A version above 2 leaves the fields unread.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/cstring.h"
#include "framework/counted_ptr.h"
#include "framework/display_string.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kPaperHandlingDeviceVersion = 2;
inline constexpr uint32_t kModeBuckets = 16;
// Kinds of device.
inline constexpr int32_t kInputDevice = 0;
inline constexpr int32_t kOutputDevice = 1;
// The current mode when there is none.
inline constexpr uint16_t kNoMode = 0;
bool registerPaperHandlingDeviceClasses();
}  // namespace framework

class GPaperHandlingDevice : public GEnableable {
    QV_PERSISTENT(GPaperHandlingDevice)
    QV_STORED_FIELDS()
public:
    // Empty name, kind 0, optional, not installed, no mode, flags 0.
    GPaperHandlingDevice() = default;
    // A device that is not optional is installed.
    GPaperHandlingDevice(const char* name, int32_t kind, int32_t optional, int32_t installed, int32_t flag1,
                         int32_t flag2, const uint32_t& id);
    // The same, with the display string built from a resource id and two
    // texts.
    GPaperHandlingDevice(uint16_t resourceId, const char* name, int32_t kind, int32_t optional, int32_t installed,
                         int32_t flag1, int32_t flag2, const char* text, const char* secondText,
                         const uint32_t& id);
    // Same fields; the new table shares the mode objects.
    GPaperHandlingDevice(const GPaperHandlingDevice& other);
    GPaperHandlingDevice& operator=(const GPaperHandlingDevice& other);
    // Releases every mode.
    ~GPaperHandlingDevice() override;

    // The fields and the number of modes; not the mode objects.
    bool equals(const GObject& other) const override;
    // Answers 1; no handler.
    uint16_t accept(GPeripheral& peripheral) override;
    // The iterator of the current mode's object; an empty one without.
    GObjectIterator* createIterator() override;

    // Files the object under the id (a counted reference), replacing an
    // entry of that id; the first mode added becomes current. False when
    // memory ran out (the object is then let go).
    bool addMode(uint16_t modeId, GObject* object);
    // The object of the mode, the caller's now (itself, or a copy while
    // others hold it); null when absent. A removed current mode makes the
    // first remaining mode with an object current (or none).
    GObject* removeMode(uint16_t modeId);
    // 1 and current when the mode has an object, else 0.
    int selectMode(uint16_t modeId);
    int hasMode(uint16_t modeId) const;
    // Borrowed; null when absent.
    GObject* modeObject(uint16_t modeId) const;
    uint32_t modeCount() const { return modeCount_; }
    // Empties the list and appends every mode id in walk order.
    void modeIds(std::vector<uint16_t>& ids) const;
    uint32_t currentModeEntries() const;
    uint32_t minModeEntries() const;
    uint32_t maxModeEntries() const;

    RWCString name() const { return name_; }
    int32_t kind() const { return kind_; }
    int32_t isOptional() const { return optional_; }
    int32_t isInstalled() const { return installed_; }
    uint16_t currentMode() const { return currentMode_; }
    // Stores the value; 0 also installs the device. Answers the value.
    int32_t setOptional(int32_t optional);
    // Only an optional device (exactly 1) changes; 1 then, else 0.
    int32_t setInstalled(int32_t installed);
    int32_t setFlag1(int32_t flag);
    int32_t setFlag2(int32_t flag);
    int32_t flag1() const { return flag1_; }
    int32_t flag2() const { return flag2_; }
    GDisplayString& displayString() { return displayString_; }
    const GDisplayString& displayString() const { return displayString_; }
    void setDisplayString(const GDisplayString& display) { displayString_ = display; }

private:
    struct Mode : GHeapObject {
        uint16_t id = 0;
        GCountedPtr object;
        Mode* next = nullptr;
    };

    template <class Visit>
    void forEachMode(Visit visit) const;
    Mode* findMode(uint16_t modeId) const;
    // Unlinks the entry of the id and answers its object (the caller's).
    GObject* removeModeEntry(uint16_t modeId);
    // Unlinks the entry of the id, releasing its reference.
    void dropMode(uint16_t modeId);
    // Appends an entry without touching the current mode.
    bool putMode(uint16_t modeId, GObject* object);
    void clearModes();
    void copyModes(const GPaperHandlingDevice& other);
    void chooseCurrentMode();

    RWCString name_;
    int32_t kind_ = framework::kInputDevice;
    int32_t optional_ = 1;
    int32_t installed_ = 0;
    uint16_t currentMode_ = framework::kNoMode;
    Mode* buckets_[framework::kModeBuckets] = {};
    uint32_t modeCount_ = 0;
    int32_t flag1_ = 0;
    int32_t flag2_ = 0;
    GDisplayString displayString_;
};
