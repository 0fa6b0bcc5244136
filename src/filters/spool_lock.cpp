/*
 * Takes and releases the font database's file lock for one holder, whose flag turns a repeated
 * take or release into nothing.
 */
#include "filters/spool_lock.h"

#include "fonts/ftdtabse.h"
#include "platform/semaphore.h"

namespace {
constexpr const char* kSource = "spool";
}  // namespace

void GSpoolLockHold::take() {
    if (held_) return;
    platform::acquireLock(GFontDatabase::fileLock(), kSource, __LINE__);
    held_ = true;
}

void GSpoolLockHold::release() {
    if (!held_) return;
    held_ = false;
    platform::releaseLock(GFontDatabase::fileLock(), kSource, __LINE__);
}
