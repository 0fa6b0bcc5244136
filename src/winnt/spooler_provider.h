// GSpoolerProvider: the provider the driver registers as "Basic Spooler".
// Asked for an output channel, it has the operating-system services make a
// spooler channel for the device.
#pragma once

#include <cstdint>

#include "platform/provider.h"

class GSpoolerProvider : public GProvider {
    QV_KIND(GSpoolerProvider)
public:
    GSpoolerProvider() = default;

    // A new empty provider.
    GObject* newSpecies() const override;
    GObject* copy() const override;
    // Equal only to itself.
    bool equals(const GObject& other) const override;

    // The services' output channel for the device and port (null without
    // services).
    GOutputChannel* createChannel(GDevice* device, const char* registeredName, uint32_t mask,
                                  const RWWString& portName) override;
    // Output channels of kinds 1 and 2.
    uint32_t capabilities() const override;

    static RWCollectable* createInstance();
};

namespace winnt {
// Registers the spooler provider's class with the class factory (an
// initialiser of the run time; undone at driver disable).
bool registerSpoolerProviderClasses();
}  // namespace winnt
