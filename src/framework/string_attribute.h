// GStringAttribute: a settings leaf holding a string of 8-bit characters.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kStringAttributeVersion = 1;
bool registerStringAttributeClasses();
}  // namespace framework

class GStringAttribute : public GEnableable {
public:
    // Empty text, id 0.
    GStringAttribute() = default;
    // From a null-terminated text (null gives the empty string).
    GStringAttribute(const char* text, const uint32_t& id) : GEnableable(id), value_(text) {}
    GStringAttribute(const RWCString& string, const uint32_t& id) : GEnableable(id), value_(string) {}
    GStringAttribute(const GStringAttribute& other) = default;
    // Copies id, serial number, enabled flag and the string.
    GStringAttribute& operator=(const GStringAttribute& other) = default;
    ~GStringAttribute() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, same id and the same bytes (case matters).
    bool equals(const GObject& other) const override;

    // The GEnableable part + version word + the string.
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;

    // The peripheral's onStringAttribute.
    uint16_t accept(GPeripheral& peripheral) override;

    const RWCString& value() const { return value_; }
    void setValue(const RWCString& string) { value_ = string; }
    // A null text stores the empty string.
    void setValue(const char* text) { value_ = RWCString(text); }

    static RWCollectable* createInstance();

private:
    RWCString value_;
};
