// The font database: the per-device registry of the fonts downloaded in a
// job. So far only its driver-wide lock, which guards the font-id counter.
#pragma once

#include "runtime/lock.h"

class GFontDatabase {
public:
    // Creates the driver-wide lock when it does not exist yet.
    static void createLock();
    // Deletes the lock and clears its cell.
    static void destroyLock();
    // The lock's cell (empty outside driver enable and disable).
    static runtime::LockCell* lock();
};
