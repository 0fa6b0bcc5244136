/*
 * Provides the one lock behind reference count changes, made on first use. Each guard asks
 * lockHandle for the engine semaphore, acquires it in the constructor and releases it in the
 * destructor, with a standard mutex standing in when no semaphore can be made.
 */
#include "framework/object_reference_lock.h"

#include <atomic>
#include <mutex>

#include "engine/ddi.h"

namespace framework {

namespace {

std::atomic<HSEMAPHORE> g_lock{nullptr};

// Serves when the engine cannot make a semaphore: counts must never change
// unguarded.
std::mutex g_fallback;

HSEMAPHORE lockHandle() {
    HSEMAPHORE handle = g_lock.load(std::memory_order_acquire);
    if (handle) return handle;
    HSEMAPHORE fresh = EngCreateSemaphore();
    if (!fresh) return nullptr;
    // Only one thread can replace the null. On failure the exchange writes the winner's semaphore
    // into handle, which is returned once the surplus one is deleted.
    if (g_lock.compare_exchange_strong(handle, fresh, std::memory_order_acq_rel)) return fresh;
    // Another thread made it first.
    EngDeleteSemaphore(fresh);
    return handle;
}

}  // namespace

void createReferenceCountLock() { lockHandle(); }

void deleteReferenceCountLock() {
    if (HSEMAPHORE handle = g_lock.exchange(nullptr)) EngDeleteSemaphore(handle);
}

// semaphore_ records which lock was taken, null meaning the mutex, so the destructor releases that
// same one without looking it up again.
ReferenceCountGuard::ReferenceCountGuard() : semaphore_(lockHandle()) {
    if (semaphore_)
        EngAcquireSemaphore(static_cast<HSEMAPHORE>(semaphore_));
    else
        g_fallback.lock();
}

ReferenceCountGuard::~ReferenceCountGuard() {
    if (semaphore_)
        EngReleaseSemaphore(static_cast<HSEMAPHORE>(semaphore_));
    else
        g_fallback.unlock();
}

}  // namespace framework
