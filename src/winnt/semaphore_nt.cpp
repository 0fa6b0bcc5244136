/*
 * Holds one engine semaphore for the lock object's lifetime; acquire and release pass it on and
 * answer 0.
 */
#include "winnt/semaphore_nt.h"

GSemaphoreNT::GSemaphoreNT() : semaphore_(EngCreateSemaphore()) {}

GSemaphoreNT::~GSemaphoreNT() {
    if (semaphore_) EngDeleteSemaphore(semaphore_);
}

int32_t GSemaphoreNT::release() {
    EngReleaseSemaphore(semaphore_);
    return 0;
}

int32_t GSemaphoreNT::acquire() {
    EngAcquireSemaphore(semaphore_);
    return 0;
}
