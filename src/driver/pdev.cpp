/*
 * Gets from the engine's handles to the driver's device through the PDEV record, answering null
 * for a null handle or surface, and allocates that record on the runtime heap.
 */
#include "driver/pdev.h"

#include "runtime/heap.h"

void* GPdev::operator new(std::size_t size) noexcept { return runtime::operatorNew(size); }

void GPdev::operator delete(void* block) noexcept { runtime::operatorDelete(block); }

namespace driver {

GDeviceNT* deviceOfPdev(DHPDEV dhpdev) {
    const GPdev* pdev = reinterpret_cast<const GPdev*>(dhpdev);
    return pdev ? pdev->device : nullptr;
}

GDeviceNT* deviceOfSurface(const SURFOBJ* pso) {
    if (!pso || pso->iType != STYPE_DEVICE) return nullptr;
    return deviceOfPdev(pso->dhpdev);
}

}  // namespace driver
