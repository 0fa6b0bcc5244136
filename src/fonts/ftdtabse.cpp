#include "fonts/ftdtabse.h"

#include <atomic>

namespace {
// Made directly over an engine semaphore until the operating-system
// services' createLockOnce exists.
runtime::LockCell g_fontIdLock;
// 0 at driver load; never restarts, so ids stay unique across devices.
std::atomic<uint32_t> g_nextFontId{0};
}  // namespace

void GFontDatabase::createLock() {
    if (!g_fontIdLock.created) runtime::createLock(&g_fontIdLock);
}

void GFontDatabase::destroyLock() { runtime::deleteLock(&g_fontIdLock); }

runtime::LockCell* GFontDatabase::lock() { return &g_fontIdLock; }

uint32_t GFontDatabase::nextFontId() {
    runtime::LockHolder hold(&g_fontIdLock);
    return g_nextFontId.fetch_add(1, std::memory_order_relaxed);
}

int GFontDatabase::add(GFontImp*) { return 1; }

GFontImp* GFontDatabase::find(uint32_t, uint32_t) { return nullptr; }
