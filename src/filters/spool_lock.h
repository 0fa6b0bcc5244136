// The driver-wide spool lock, as one spooling filter holds it.
//
// One engine semaphore serialises, across every device of the driver, the
// naming and the creation of spool files and the saving and reloading of
// per-page font databases. It is the font database's file lock, under
// which a replayed page reloads its fonts, and it is made once through
// the services factory's createLockOnce, so two threads never make two.
//
// Each filter holds it through a GSpoolLockHold of its own: only the holder
// that took it lets it go, once, and a holder that goes (the filter's
// reset, an abort, a failure, the filter's end) lets go of what it holds,
// so no path leaves the lock taken and no filter releases another's.
#pragma once

class GSpoolLockHold {
public:
    GSpoolLockHold() = default;
    GSpoolLockHold(const GSpoolLockHold&) = delete;
    GSpoolLockHold& operator=(const GSpoolLockHold&) = delete;
    ~GSpoolLockHold() { release(); }

    // Takes the lock unless this holder has it already.
    void take();
    // Lets go of the lock when this holder has it.
    void release();
    bool held() const { return held_; }

private:
    bool held_ = false;
};
