// The memory reserve: a block of kMemoryReserveSize bytes that the
// out-of-memory handler gives up so that the driver server can free memory,
// then takes again.
#pragma once

#include <cstddef>

namespace runtime {

// Asks the driver server to free memory (its spare devices first, then its
// devices in turn; with nothing to free it switches into reclaim mode).
// Answers true when it freed something.
using ReclaimHook = bool (*)();
// Installs the driver server's hook (null removes it); answers the previous.
ReclaimHook setReclaimHook(ReclaimHook hook);
// Calls the hook; false when there is none.
bool reclaimDriverServerMemory();

// Installs the out-of-memory handler (remembering the one it replaces) and
// allocates the reserve of `size` bytes.
void enableMemoryReserve(std::size_t size);
// Puts back the handler the reserve replaced, frees the reserve and deletes
// its lock.
void disableMemoryReserve();

// The handler: gives up the reserve (reporting internal error 101 when it is
// already spent, and then waiting a bounded number of tries for some free
// memory), asks the driver server to free memory and allocates a new
// reserve. Answers true when the round freed or found memory; a round that
// found the reserve spent, no free memory and nothing to reclaim answers
// false, and operator new then gives up.
bool outOfMemoryHandler();

// Inspection for tests.
bool memoryReserveHeld();
bool memoryReserveEnabled();

}  // namespace runtime
