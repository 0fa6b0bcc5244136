// Thin lock wrappers over engine semaphores. A lock cell holds the semaphore
// of one lock and whether it was created; cells start empty.
#pragma once

#include "engine/ddi.h"

namespace runtime {

struct LockCell {
    bool created = false;
    HSEMAPHORE handle = nullptr;
};

// Creates a semaphore into the cell and answers it (null when the engine
// could not make one).
HSEMAPHORE createLock(LockCell* cell);
// Deletes the cell's semaphore and empties the cell.
void deleteLock(LockCell* cell);
// Acquire and release the cell's semaphore; an empty cell does nothing.
// Engine semaphores are recursive.
void acquireLock(LockCell* cell);
void releaseLock(LockCell* cell);

// Holds a cell's lock for a scope.
class LockHolder {
public:
    explicit LockHolder(LockCell* cell) : cell_(cell) { acquireLock(cell_); }
    ~LockHolder() { releaseLock(cell_); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    LockCell* cell_;
};

}  // namespace runtime
