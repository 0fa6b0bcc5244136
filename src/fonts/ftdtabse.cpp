#include "fonts/ftdtabse.h"

namespace {
// Made directly over an engine semaphore until the operating-system
// services' createLockOnce exists.
runtime::LockCell g_fontIdLock;
}  // namespace

void GFontDatabase::createLock() {
    if (!g_fontIdLock.created) runtime::createLock(&g_fontIdLock);
}

void GFontDatabase::destroyLock() { runtime::deleteLock(&g_fontIdLock); }

runtime::LockCell* GFontDatabase::lock() { return &g_fontIdLock; }
