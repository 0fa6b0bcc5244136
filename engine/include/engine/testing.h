// Controls of the engine stand-in that only tests and the host use: fault
// injection and inspection. The driver never includes this header.
#pragma once

#include <cstdint>

extern "C" {

// Makes the allocation that is `n` allocations from now fail (1 = the next
// one), and every later one too while `sticky` is set. 0 switches it off.
void QVEng_FailAllocationAfter(uint32_t n, int sticky);
// Number of live blocks handed out by EngAllocMem and not yet freed.
int64_t QVEng_LiveAllocations(void);

}  // extern "C"
