/*
 * Offers spooler output through the provider interface, leaving the making of the channel to the
 * operating-system services, and registers the class so that the factory can create it by id.
 */
#include "winnt/spooler_provider.h"

#include "framework/class_ids.h"
#include "framework/object_registry.h"
#include "platform/os_factory.h"
#include "winnt/winnt_ids.h"

QV_DEFINE_KIND(GSpoolerProvider, GProvider, classid::GSpoolerProvider)

GObject* GSpoolerProvider::newSpecies() const { return new GSpoolerProvider; }

// The class adds no state of its own, so a fresh provider serves as the copy, though equals tells
// the two apart.
GObject* GSpoolerProvider::copy() const { return new GSpoolerProvider; }

bool GSpoolerProvider::equals(const GObject& other) const { return &other == this; }

GOutputChannel* GSpoolerProvider::createChannel(GDevice* device, const char*, uint32_t mask,
                                                const RWWString& portName) {
    GOSFactory* services = GOSFactory::instance();
    // The registered name plays no part in the choice; device, port and mask do.
    return services ? services->createOutputChannel(device, portName, mask) : nullptr;
}

uint32_t GSpoolerProvider::capabilities() const { return winnt::kSpoolerCapabilities; }

RWCollectable* GSpoolerProvider::createInstance() { return new GSpoolerProvider; }

namespace {
const framework::GClassRegistration kProviderClasses[] = {
    {classid::GSpoolerProvider, "GSpoolerProvider", &GSpoolerProvider::createInstance},
};
framework::GClassGroup g_providerClasses(kProviderClasses);
}  // namespace

namespace winnt {

bool registerSpoolerProviderClasses() {
    // The group is a template argument, so the exit callback is a plain function that needs no
    // context.
    return g_providerClasses.registerClasses(&framework::unregisterGroup<g_providerClasses>);
}

}  // namespace winnt
