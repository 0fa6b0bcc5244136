// GPdev: the record DrvEnablePDEV hands to the engine as its PDEV handle.
#pragma once

#include "engine/ddi.h"

#include <cstddef>
#include <cstdint>

class GDeviceNT;

struct GPdev {
    uint32_t handle = 0;           // the driver server's handle of the device
    GDeviceNT* device = nullptr;   // owned by the driver server
    HPALETTE palette = nullptr;    // made for the PDEV, deleted by DrvDisablePDEV

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

namespace driver {

// The device behind a PDEV handle, or null.
GDeviceNT* deviceOfPdev(DHPDEV dhpdev);
// The device of a surface: only a device surface (STYPE_DEVICE) leads to
// one, through its PDEV record.
GDeviceNT* deviceOfSurface(const SURFOBJ* pso);

}  // namespace driver
