/*
 * Wraps engine semaphores in cells; acquiring or releasing a null or empty cell does nothing, so
 * code runs unlocked after a failed creation.
 */
#include "runtime/lock.h"

namespace runtime {

HSEMAPHORE createLock(LockCell* cell) {
    if (!cell) return nullptr;
    // Overwrites a handle already held, so callers check `created` first.
    cell->handle = EngCreateSemaphore();
    cell->created = cell->handle != nullptr;
    return cell->handle;
}

void deleteLock(LockCell* cell) {
    if (!cell) return;
    if (cell->handle) EngDeleteSemaphore(cell->handle);
    cell->handle = nullptr;
    cell->created = false;
}

void acquireLock(LockCell* cell) {
    if (cell && cell->handle) EngAcquireSemaphore(cell->handle);
}

void releaseLock(LockCell* cell) {
    if (cell && cell->handle) EngReleaseSemaphore(cell->handle);
}

}  // namespace runtime
