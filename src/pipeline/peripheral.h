// GPeripheral: base of every stage of the page pipeline (page filters, the
// composite peripheral, the printer, the PJL writer, the page-language
// generators). A peripheral is itself an enableable attribute, so it can
// stand in a settings tree.
//
// Objects reach a peripheral by double dispatch: an object's accept calls
// the one typed handler of the peripheral that matches its concrete class.
// Each handler takes the object by reference, does not take ownership of
// it, and answers a 16-bit status, 0 for success. A handler that acts on an
// attribute clears the attribute's enabled flag (its pending mark); the
// base handlers do nothing and answer 0.
#pragma once

#include <cstdint>

#include "framework/enableable.h"

class GValueAttribute;
class GStringAttribute;
class GEnumAttribute;
class GRangeAttribute;

class GPeripheral : public GEnableable {
public:
    GPeripheral() = default;
    explicit GPeripheral(const uint32_t& id) : GEnableable(id) {}

    // --- Typed handlers of the settings attributes.
    virtual uint16_t onValueAttribute(GValueAttribute&) { return 0; }
    virtual uint16_t onStringAttribute(GStringAttribute&) { return 0; }
    virtual uint16_t onEnumAttribute(GEnumAttribute&) { return 0; }
    virtual uint16_t onRangeAttribute(GRangeAttribute&) { return 0; }
};
