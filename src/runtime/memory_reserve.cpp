#include "runtime/memory_reserve.h"

#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/report_error.h"
#include "runtime/runtime_ids.h"

#include <atomic>

namespace runtime {

namespace {

// The operating-system services factory that would make this lock comes
// later in the start-up; the reserve makes its own engine semaphore.
LockCell g_reserveLock;
void* g_reserve = nullptr;
std::size_t g_reserveSize = 0;
bool g_handlerInstalled = false;
NewHandler g_replacedHandler = nullptr;
std::atomic<ReclaimHook> g_reclaimHook{nullptr};

// Keeps `block` as the reserve, freeing one that appeared meanwhile.
void keepReserve(void* block) {
    LockHolder hold(&g_reserveLock);
    if (g_reserve) runtime::free(g_reserve);
    g_reserve = block;
}

}  // namespace

ReclaimHook setReclaimHook(ReclaimHook hook) { return g_reclaimHook.exchange(hook); }

bool reclaimDriverServerMemory() {
    ReclaimHook hook = g_reclaimHook.load();
    return hook ? hook() : false;
}

void enableMemoryReserve(std::size_t size) {
    if (!g_reserveLock.created) createLock(&g_reserveLock);
    {
        LockHolder hold(&g_reserveLock);
        if (!g_handlerInstalled) {
            g_replacedHandler = setNewHandler(outOfMemoryHandler);
            g_handlerInstalled = true;
        }
        g_reserveSize = size ? size : kMemoryReserveSize;
    }
    // Plain allocation: a failure here must not run the handler that the
    // reserve is for.
    keepReserve(runtime::malloc(g_reserveSize));
}

void disableMemoryReserve() {
    {
        LockHolder hold(&g_reserveLock);
        if (g_handlerInstalled) {
            setNewHandler(g_replacedHandler);
            g_replacedHandler = nullptr;
            g_handlerInstalled = false;
        }
        runtime::free(g_reserve);
        g_reserve = nullptr;
        g_reserveSize = 0;
    }
    deleteLock(&g_reserveLock);
}

bool outOfMemoryHandler() {
    bool freed = false;
    std::size_t size;
    {
        LockHolder hold(&g_reserveLock);
        if (g_reserve) {
            runtime::free(g_reserve);
            g_reserve = nullptr;
            freed = true;
        } else {
            reportError(kSeverityCritical, kErrorReserveSpent, kReserveErrorSource,
                        kReserveErrorLine, nullptr);
            // Wait (a bounded number of tries) until some memory is free;
            // when it is, another try of the request makes sense.
            for (int tries = 0; tries < kReserveSpinTries; ++tries) {
                void* probe = runtime::malloc(kReserveSpinSize);
                if (probe) {
                    runtime::free(probe);
                    freed = true;
                    break;
                }
            }
        }
        size = g_reserveSize;
    }
    if (reclaimDriverServerMemory()) freed = true;
    // A new reserve by plain allocation: a failure leaves the reserve spent
    // instead of running this handler again from inside itself.
    if (size) {
        void* block = runtime::malloc(size);
        if (block) keepReserve(block);
    }
    return freed;
}

bool memoryReserveHeld() {
    LockHolder hold(&g_reserveLock);
    return g_reserve != nullptr;
}

bool memoryReserveEnabled() {
    LockHolder hold(&g_reserveLock);
    return g_handlerInstalled;
}

}  // namespace runtime
