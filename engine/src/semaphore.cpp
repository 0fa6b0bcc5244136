#include "engine/ddi.h"
#include "engine/testing.h"

#include <atomic>
#include <cstdio>
#include <mutex>

struct HSEMAPHORE__ {
    std::recursive_mutex mutex;
};

extern "C" HSEMAPHORE EngCreateSemaphore(void) {
    return new (std::nothrow) HSEMAPHORE__;
}

extern "C" void EngDeleteSemaphore(HSEMAPHORE h) { delete h; }

extern "C" void EngAcquireSemaphore(HSEMAPHORE h) {
    if (h) h->mutex.lock();
}

extern "C" void EngReleaseSemaphore(HSEMAPHORE h) {
    if (h) h->mutex.unlock();
}

namespace {
thread_local ULONG t_lastError = 0;
}

extern "C" void EngSetLastError(ULONG error) { t_lastError = error; }
extern "C" ULONG EngGetLastError(void) { return t_lastError; }

namespace {
std::atomic<bool> g_debugOutput{true};
}

extern "C" void QVEng_SetDebugOutput(int on) { g_debugOutput = on != 0; }

extern "C" void EngDebugPrint(const char* prefix, const char* format, va_list args) {
    if (!g_debugOutput.load(std::memory_order_relaxed)) return;
    if (prefix) std::fputs(prefix, stderr);
    if (format) std::vfprintf(stderr, format, args);
}
