// The reference-count lock: one engine semaphore guards every reference
// count of the driver. Each count change holds it for the single
// read-modify-write and no longer.
#pragma once

namespace framework {

// Creates the lock when it does not exist yet. Counts may change before
// start-up has made it, so the first guard creates it too.
void createReferenceCountLock();
// Deletes the lock at unload; a later count change would make it again.
void deleteReferenceCountLock();

class ReferenceCountGuard {
public:
    ReferenceCountGuard();
    ~ReferenceCountGuard();
    ReferenceCountGuard(const ReferenceCountGuard&) = delete;
    ReferenceCountGuard& operator=(const ReferenceCountGuard&) = delete;

private:
    void* semaphore_;
};

}  // namespace framework
