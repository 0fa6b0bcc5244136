// The guard every entry point runs its body in: any exception leaving the
// body is caught, and the entry point answers its result variable as it
// stands at that moment (its failure value until the body stores another).
// Memory that ran out in an allocation that throws (a buffer of the class
// library's, a standard container's) is said as the engine's allocations
// say it: the last error is ERROR_NOT_ENOUGH_MEMORY, never left at 0.
#pragma once

#include "engine/ddi.h"

#include <new>

namespace driver {

template <class Result, class Body>
Result ddiGuard(Result& result, Body&& body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
    }
    return result;
}

// Called by every entry point once it has looked for its device (index =
// the entry point's INDEX_Drv* value). Tests install a probe that throws to
// check the answers after a fault; null (the default) does nothing.
using FaultProbe = void (*)(ULONG index, bool deviceFound);
FaultProbe setFaultProbe(FaultProbe probe);
void runFaultProbe(ULONG index, bool deviceFound);

}  // namespace driver
