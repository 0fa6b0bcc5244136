// GSemaphoreNT: a lock over an engine semaphore (re-entrant for the thread
// that holds it). Taking and letting go always succeed.
#pragma once

#include "engine/ddi.h"
#include "platform/semaphore.h"

class GSemaphoreNT : public GSemaphore {
public:
    // Makes the engine semaphore; valid() tells whether there is one.
    GSemaphoreNT();
    // Deletes the engine semaphore.
    ~GSemaphoreNT() override;

    int32_t release() override;
    int32_t acquire() override;

    bool valid() const { return semaphore_ != nullptr; }

private:
    HSEMAPHORE semaphore_;
};
