/*
 * Counts starts and stops of the run time and keeps the growing table of exit callbacks. The first
 * start makes the lock and the heap before the steps run, because steps register callbacks through
 * atexit. The last stop runs those callbacks while heap and lock still exist, then takes both
 * down.
 */
#include "runtime/runtime.h"

#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/runtime_ids.h"

#include "engine/ddi.h"

#include <cstring>

namespace runtime {

namespace {

LockCell g_exitLock;
ExitCallback* g_exitBegin = nullptr;
ExitCallback* g_exitNext = nullptr;
ExitCallback* g_exitEnd = nullptr;
int g_starts = 0;
// Makes startRuntime fail even when a step ignores the -1 from atexit.
bool g_atexitFailed = false;

}  // namespace

int atexit(ExitCallback function) {
    LockHolder hold(&g_exitLock);
    // Also true for the empty table, whose pointers are all null: used is 0 and capacity becomes
    // 32, then 64 at the next growth.
    if (g_exitNext == g_exitEnd) {
        std::size_t used = static_cast<std::size_t>(g_exitNext - g_exitBegin);
        std::size_t capacity = used + kExitTableGrowth;
        auto* table = static_cast<ExitCallback*>(
            EngAllocMem(0, static_cast<ULONG>(capacity * sizeof(ExitCallback)), kHeapPoolTag));
        if (!table) {
            g_atexitFailed = true;
            return -1;
        }
        if (used) std::memcpy(table, g_exitBegin, used * sizeof(ExitCallback));
        if (g_exitBegin) EngFreeMem(g_exitBegin);
        g_exitBegin = table;
        g_exitNext = table + used;
        g_exitEnd = table + capacity;
    }
    *g_exitNext++ = function;
    return 0;
}

bool runInitialisers(const Initializer* table, std::size_t count) {
    if (!table) return true;
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i] && !table[i]()) return false;
    }
    return true;
}

void runExitCallbacks() {
    LockHolder hold(&g_exitLock);
    // One at a time from the end, so a callback that registers another one
    // still has it run.
    while (g_exitNext != g_exitBegin) {
        // The slot is given up before the call, so a callback may register another one, which can
        // reuse the slot or move the table.
        ExitCallback function = *--g_exitNext;
        if (function) function();
    }
    if (g_exitBegin) EngFreeMem(g_exitBegin);
    g_exitBegin = g_exitNext = g_exitEnd = nullptr;
}

std::size_t exitCallbackCount() {
    LockHolder hold(&g_exitLock);
    return static_cast<std::size_t>(g_exitNext - g_exitBegin);
}

std::size_t exitCallbackCapacity() {
    LockHolder hold(&g_exitLock);
    return static_cast<std::size_t>(g_exitEnd - g_exitBegin);
}

int startRuntime(const Initializer* table, std::size_t count) {
    // Counted before the steps run, so a failed start also needs its stopRuntime.
    if (g_starts++ > 0) return 1;
    if (!g_exitLock.created) createLock(&g_exitLock);
    initHeap();
    g_atexitFailed = false;
    const bool started = runInitialisers(table, count);
    return started && !g_atexitFailed ? 1 : 0;
}

int stopRuntime() {
    if (g_starts == 0) return 1;
    if (--g_starts > 0) return 1;
    runExitCallbacks();
    stopHeap();
    deleteLock(&g_exitLock);
    return 1;
}

bool runtimeRunning() { return g_starts > 0; }

}  // namespace runtime
