/*
 * Plays the engine's part around a print job by calling the driver's Drv entry points directly.
 * DriverSession keeps a provider registered for as long as it lives, while EnginePdev carries
 * pdev_, hsurf_ and surface_ from enable() through complete() to close(), which relies on a null
 * field to tell that a step was not done.
 */
#include "support/driver_session.h"

#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "support/printer_fixture.h"
#include "winnt/spooler_provider.h"

namespace qvtest {

DriverSession::DriverSession() : server_(new GDriverServer), provider_(new GSpoolerProvider) {
    GProviderRegistry::instance().registerProvider(provider_.get(), platform::kBasicSpoolerName);
}

DriverSession::~DriverSession() {
    // The registry was given a raw pointer, so its entry goes before the provider is destroyed.
    GProviderRegistry::instance().unregisterProvider(platform::kBasicSpoolerName);
    provider_.reset();
    server_.reset();
}

DHPDEV EnginePdev::enable(DEVINFO* devInfo) {
    close();
    std::u16string name(printer_.name().begin(), printer_.name().end());
    char16_t port[] = u"FILE:";
    pdev_ = DrvEnablePDEV(nullptr, port, 0, nullptr, 0, nullptr, devInfo ? sizeof *devInfo : 0,
                          devInfo, printer_.device(), name.data(), printer_.handle());
    return pdev_;
}

SURFOBJ* EnginePdev::complete() {
    if (!pdev_) return nullptr;
    DrvCompletePDEV(pdev_, printer_.device());
    hsurf_ = DrvEnableSurface(pdev_);
    // pdev_ stays set here, so close() still disables the PDEV but skips the surface.
    if (!hsurf_) return nullptr;
    QVEng_SetDevicePdev(printer_.device(), pdev_);
    surface_ = EngLockSurface(hsurf_);
    return surface_;
}

void EnginePdev::close() {
    if (surface_) EngUnlockSurface(surface_);
    if (pdev_) {
        if (hsurf_) DrvDisableSurface(pdev_);
        DrvDisablePDEV(pdev_);
        QVEng_SetDevicePdev(printer_.device(), nullptr);
    }
    surface_ = nullptr;
    hsurf_ = nullptr;
    pdev_ = nullptr;
}

GDeviceNT* EnginePdev::device() const { return pdev_ ? driver::deviceOfPdev(pdev_) : nullptr; }

}  // namespace qvtest
