/*
 * Fills, empties and locks through lock cells; the base lock's own calls succeed without locking
 * anything.
 */
#include "platform/semaphore.h"

#include "platform/os_factory.h"
#include "runtime/report_error.h"
#include "runtime/runtime_ids.h"

GSemaphore::~GSemaphore() = default;

int32_t GSemaphore::release() { return 0; }

int32_t GSemaphore::acquire() { return 0; }

void GSemaphore::idle(uint32_t) {}

bool GLockCell::fill(GSemaphore* lock) {
    if (!lock) return false;
    GSemaphore* expected = nullptr;
    // The swap succeeds only while the cell is empty. After a false answer the caller's pointer is
    // already deleted and must not be used.
    if (lock_.compare_exchange_strong(expected, lock, std::memory_order_acq_rel)) return true;
    delete lock;
    return false;
}

// The cell is emptied before the delete, so a repeated call deletes null.
void GLockCell::destroy() { delete lock_.exchange(nullptr, std::memory_order_acq_rel); }

namespace platform {

void acquireLock(GLockCell& cell, const char* source, int line) {
    GSemaphore* lock = cell.lock();
    if (lock && lock->acquire() != 0)
        runtime::reportError(runtime::kSeverityCritical, kErrorLockAcquire, source, line, "");
}

void releaseLock(GLockCell& cell, const char* source, int line) {
    GSemaphore* lock = cell.lock();
    // Only kReleaseFailed counts as failure here, whereas any nonzero answer from acquire does.
    if (lock && lock->release() == GSemaphore::kReleaseFailed)
        runtime::reportError(runtime::kSeverityCritical, kErrorLockRelease, source, line, "");
}

}  // namespace platform
