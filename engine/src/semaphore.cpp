/*
 * Provides recursive locks behind opaque handles, a last-error value for each thread, and debug
 * output to stderr that can be switched off or held back. Held text gathers in one buffer, under
 * the same mutex that printing takes. Ending the hold writes that buffer out and empties it before
 * other threads can print again.
 */
#include "engine/ddi.h"
#include "engine/testing.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

struct HSEMAPHORE__ {
    // Recursive, so a thread that holds it may acquire it again; each acquire then needs its own
    // release.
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
// Debug output held back (QVEng_HoldDebugOutput), at most kHeldDebugBytes.
constexpr size_t kHeldDebugBytes = 64 * 1024;
std::mutex g_heldMutex;
bool g_holding = false;
std::string g_held;
bool g_heldCut = false;
}

extern "C" void QVEng_SetDebugOutput(int on) { g_debugOutput = on != 0; }

extern "C" void QVEng_HoldDebugOutput(int hold) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_holding = hold != 0;
    if (g_holding) return;
    std::fputs(g_held.c_str(), stderr);
    if (g_heldCut) std::fputs("(more debug output was dropped)\n", stderr);
    g_held.clear();
    g_heldCut = false;
}

extern "C" void EngDebugPrint(const char* prefix, const char* format, va_list args) {
    if (!g_debugOutput.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (!g_holding) {
        if (prefix) std::fputs(prefix, stderr);
        if (format) std::vfprintf(stderr, format, args);
        return;
    }
    char text[1024];
    int n = format ? std::vsnprintf(text, sizeof text, format, args) : 0;
    if (n < 0) n = 0;
    // vsnprintf returns the full length even when it cuts the text, so a result of 1500 is limited
    // to the 1023 characters stored.
    const std::string line = std::string(prefix ? prefix : "") + std::string(text, std::min<size_t>(n, sizeof text - 1));
    // A line that does not fit is dropped whole; a shorter one after it may still be kept.
    if (g_held.size() + line.size() > kHeldDebugBytes) {
        g_heldCut = true;
        return;
    }
    g_held += line;
}
