// GConfiguration: the settings tree of a peripheral. The printer
// peripheral's configuration describes the installed printer (its options,
// media, trays and capabilities); settings are read from it by id with the
// composite searches. It refuses to hold two equal children side by side:
// an object equal to one of its direct children is deleted instead of
// inserted. Nested configurations are always appended.
//
// Stored part: the persistent composite's, then its own version word 1,
// which a restore reads and ignores.
#pragma once

#include <cstdint>

#include "framework/persistent_composite.h"

namespace framework {
inline constexpr uint32_t kConfigurationVersion = 1;
// Registers GConfiguration with the class factory (an initialiser of the run time).
bool registerConfigurationClasses();
}  // namespace framework

class GConfiguration : public MPersistentComposite {
    QV_PERSISTENT(GConfiguration)
    QV_STORED_FIELDS()
public:
    GConfiguration() = default;
    explicit GConfiguration(const uint32_t& id) : MPersistentComposite(id) {}
    // The composite copy: same id and serial number, children shared.
    GConfiguration(const GConfiguration& other) = default;
    GConfiguration& operator=(const GConfiguration& other) = default;
    ~GConfiguration() override;

    // Null is ignored; a nested configuration is appended; any other object
    // is compared with each direct child by its own equals and deleted when
    // one is equal, else appended as the last child.
    void insert(GObject* object) override;

};
