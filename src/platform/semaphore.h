// GSemaphore: the abstract lock of the operating-system services, and the
// lock cells through which every module gets its lock lazily.
//
// A module keeps one GLockCell for its lock. The cell stays empty until the
// module first needs the lock; then GOSFactory::createLockOnce fills it
// under the factory lock, so two threads never make two locks for one cell.
// Taking or letting go of a lock that fails is an internal error (301 when
// it cannot be taken, 302 when it cannot be released); it is reported and
// the caller goes on unguarded.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/object_memory.h"

class GSemaphore : public GHeapObject {
public:
    // What release answers when the lock could not be released.
    static constexpr int32_t kReleaseFailed = -2;

    GSemaphore() = default;
    GSemaphore(const GSemaphore&) = delete;
    GSemaphore& operator=(const GSemaphore&) = delete;
    virtual ~GSemaphore();

    // 0 on success, kReleaseFailed on failure. The base has no lock: 0.
    virtual int32_t release();
    // 0 on success, nonzero on failure. The base has no lock: 0.
    virtual int32_t acquire();
    // Takes one word and does nothing.
    virtual void idle(uint32_t word);
};

// The cell of one lazily made lock.
class GLockCell {
public:
    constexpr GLockCell() = default;
    GLockCell(const GLockCell&) = delete;
    GLockCell& operator=(const GLockCell&) = delete;

    GSemaphore* lock() const { return lock_.load(std::memory_order_acquire); }
    bool isEmpty() const { return lock() == nullptr; }
    // Puts the lock into an empty cell and answers true. When the cell holds
    // a lock already, the given one is deleted and false answered.
    bool fill(GSemaphore* lock);
    // Deletes the lock and empties the cell (at unload).
    void destroy();

private:
    std::atomic<GSemaphore*> lock_{nullptr};
};

namespace platform {

// Take and let go of a cell's lock. An empty cell does nothing. A failure
// is reported (301 or 302, severity 2, with the source module's name and
// line) and the caller goes on.
void acquireLock(GLockCell& cell, const char* source, int line);
void releaseLock(GLockCell& cell, const char* source, int line);

// Holds a cell's lock for a scope.
class GLockHolder {
public:
    GLockHolder(GLockCell& cell, const char* source, int line) : cell_(cell), source_(source), line_(line) {
        acquireLock(cell_, source_, line_);
    }
    ~GLockHolder() { releaseLock(cell_, source_, line_); }
    GLockHolder(const GLockHolder&) = delete;
    GLockHolder& operator=(const GLockHolder&) = delete;

private:
    GLockCell& cell_;
    const char* source_;
    int line_;
};

}  // namespace platform
