// GEnableable: base of the settings attributes, the graphics attributes and
// the peripherals. Adds the enabled flag, which doubles as the "pending"
// mark of an attribute that a peripheral still has to be told about, and
// the double dispatch into a peripheral's typed handlers.
#pragma once

#include <cstdint>

#include "framework/object.h"

class GPeripheral;

// Stored part: version word and the enabled flag.
class GEnableable : public GObject {
    QV_KIND(GEnableable)
    QV_STORED_FIELDS()
public:
    GEnableable() = default;
    explicit GEnableable(const uint32_t& id) : GObject(id) {}

    // Ids only: the enabled flag is not compared.
    bool equals(const GObject& other) const override;

    // Nothing when the other does not differ (answers 0); otherwise copies
    // id, serial number and enabled flag and answers the copied flag.
    virtual int32_t assign(const GEnableable& other);
    // Calls the peripheral's typed handler for the concrete class and
    // answers its status. Classes that are never dispatched answer 0.
    virtual uint16_t accept(GPeripheral& peripheral);

    int32_t enabledFlag() const { return enabled_; }
    bool isEnabled() const { return enabled_ != 0; }
    void setEnabled(int32_t flag) { enabled_ = flag; }
    void enable() { enabled_ = 1; }
    void disable() { enabled_ = 0; }

private:
    int32_t enabled_ = 1;
};

namespace framework {
inline constexpr uint32_t kEnableableVersion = 1;
}
