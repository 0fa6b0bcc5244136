/*
 * Wraps malloc and free with usage counters and a switch that makes chosen allocations fail. Each
 * allocation records its size and call, then consults the switch before reaching malloc. Counters
 * are atomics, while the countdown state is changed under a mutex.
 */
#include "engine/ddi.h"
#include "engine/testing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_failMutex;
uint32_t g_failCountdown = 0;
bool g_failSticky = false;
bool g_failing = false;
std::atomic<int64_t> g_live{0};
std::atomic<ULONG> g_lastSize{0};
std::atomic<uint64_t> g_calls{0};

// Set while a failure is asked for: allocations take the lock only then.
std::atomic<bool> g_failArmed{false};

bool shouldFail() {
    if (!g_failArmed.load()) return false;
    std::lock_guard<std::mutex> lock(g_failMutex);
    if (g_failing) return true;
    // A thread may have seen the armed flag just before a one-shot failure cleared it;
    // decrementing zero would wrap.
    if (g_failCountdown == 0) return false;
    // With n = 3, two calls pass and the third fails; sticky keeps later calls failing until the
    // switch is set again.
    if (--g_failCountdown == 0) {
        g_failing = g_failSticky;
        g_failArmed.store(g_failing);
        return true;
    }
    return false;
}
}  // namespace

extern "C" PVOID EngAllocMem(ULONG flags, ULONG size, ULONG /*tag*/) {
    g_lastSize = size;
    ++g_calls;
    if (shouldFail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    if (flags & FL_ZERO_MEMORY) std::memset(p, 0, size);
    ++g_live;
    return p;
}

extern "C" void EngFreeMem(PVOID p) {
    if (!p) return;
    --g_live;
    std::free(p);
}

extern "C" void QVEng_FailAllocationAfter(uint32_t n, int sticky) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    g_failCountdown = n;
    g_failSticky = sticky != 0;
    g_failing = false;
    g_failArmed.store(n != 0);
}

extern "C" int64_t QVEng_LiveAllocations(void) { return g_live.load(); }

extern "C" ULONG QVEng_LastAllocationSize(void) { return g_lastSize.load(); }

extern "C" uint64_t QVEng_AllocationCalls(void) { return g_calls.load(); }
