// The driver's own heap: every block carries guard words, its size, the
// address of the code that asked for it and links into the list of live
// blocks; statistics and size classes are kept per heap. It serves the
// driver's objects (class-level operator new of the framework) and explicit
// calls; it never replaces the process-wide allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/runtime_ids.h"

namespace runtime {

// Block header in front of the caller's memory (native pointer sizes, so the
// caller's memory stays 16-byte aligned).
struct BlockHeader {
    uint32_t frontGuard;
    uint32_t size;  // requested size
    const void* caller;
    BlockHeader* prev;  // older block
    BlockHeader* next;  // newer block
};
static_assert(sizeof(BlockHeader) % 16 == 0, "the caller's memory must stay 16-byte aligned");

constexpr std::size_t kBlockHeaderSize = sizeof(BlockHeader);
// Bytes a block takes from the engine beyond max(n, kMinimumPayload).
constexpr std::size_t kBlockOverhead = kBlockHeaderSize + kRearGuardSize;
// Largest request the heap accepts (the engine's sizes are 32-bit).
constexpr std::size_t kMaxRequest = 0xFFFFFFFFu - kBlockOverhead - 15;

// Allocation: the caller's memory, or null. No out-of-memory handler round.
void* malloc(std::size_t size);
// Release; null is ignored. Damaged guards are counted, never stop it.
void free(void* block);

// Allocation for the driver's objects: null on failure, never throws. On
// failure it asks the installed out-of-memory handler and tries again while
// the handler reports that it freed something (at most kMaxOutOfMemoryRounds
// rounds).
void* operatorNew(std::size_t size) noexcept;
void operatorDelete(void* block) noexcept;

// The out-of-memory handler: answers true when it freed memory, so another
// try makes sense.
using NewHandler = bool (*)();
// Installs a handler (null removes it) and answers the previous one.
NewHandler setNewHandler(NewHandler handler);
NewHandler currentNewHandler();

// Statistics (all unsigned 32-bit). bytesAllocated saturates at
// 0xFFFFFFFF; totalRequested wraps and counts its wraps.
struct HeapStatistics {
    uint32_t allocations;
    uint32_t releases;
    uint32_t bytesAllocated;
    uint32_t highWatermark;
    uint32_t largestRequest;
    uint32_t totalRequested;
    uint32_t totalRequestedWraps;
    uint32_t totalReleased;
    uint32_t frontGuardErrors;
    uint32_t rearGuardErrors;
    uint32_t sizeClasses[kSizeClassCount];  // live blocks per size class
};
HeapStatistics heapStatistics();
// Requests the engine refused so far on the calling thread (the
// out-of-memory handler's rounds count each); an entry point compares it before and after to tell running
// out of memory from other refusals.
uint32_t failedAllocations();
// Size class of a request: 0 for 0-15 bytes, then one class per power of
// two, the last for 1 MiB and more.
std::size_t sizeClassOf(std::size_t size);

// The live-block list, newest first.
struct LiveBlock {
    const void* address;  // the caller's memory
    uint32_t size;
    const void* caller;
};
std::size_t liveBlockCount();
void forEachLiveBlock(void (*visit)(const LiveBlock& block, void* context), void* context);

// Heap report and leak report, written to the heap's debug sink.
void writeHeapReport();
void writeLeakReport();

// Run-time internal: called by startRuntime and stopRuntime. The list of
// live blocks survives a stop, so blocks of an earlier run can still be
// released and leaks stay visible.
void initHeap();
void stopHeap();

}  // namespace runtime
