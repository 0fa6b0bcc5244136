/*
 * Wraps EngAllocMem with a header in front of each block and a guard word behind it, and keeps the
 * live blocks in a doubly linked list reached from its newest end. malloc and operatorNew share
 * allocateBlock, which writes the guards, updates the counters and links the block; free checks
 * the guards, adjusts the counters and unlinks it. One lock covers the list and the statistics, a
 * second the out-of-memory handler. initHeap creates both locks, and stopHeap writes its reports
 * before deleting them.
 */
#include "runtime/heap.h"

#include "runtime/debug_print.h"
#include "runtime/lock.h"

#include "engine/ddi.h"

#include <atomic>
#include <cstring>

namespace runtime {

namespace {

LockCell g_heapLock;
LockCell g_handlerLock;
BlockHeader* g_tail = nullptr;  // newest live block
// Counted on the thread that asked: a job runs on one thread, so one job's
// refused requests never make another running beside it (in the same
// process) believe its own memory ran out.
thread_local uint32_t g_failedAllocations = 0;
HeapStatistics g_stats{};
NewHandler g_handler = nullptr;

BlockHeader* headerOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kBlockHeaderSize);
}

unsigned char* payloadOf(BlockHeader* header) {
    return reinterpret_cast<unsigned char*>(header) + kBlockHeaderSize;
}

// Allocation and guard check must both use this rounding, or the rear guard would be looked for in
// the wrong place; the header keeps the size as requested, even 0.
std::size_t payloadSize(std::size_t size) { return size < kMinimumPayload ? kMinimumPayload : size; }

uint32_t readRearGuard(BlockHeader* header) {
    uint32_t guard;
    // Copied bytewise because the guard follows the payload directly and may lie at an unaligned
    // address.
    std::memcpy(&guard, payloadOf(header) + payloadSize(header->size), sizeof guard);
    return guard;
}

void countAllocation(uint32_t size) {
    ++g_stats.allocations;
    if (size > g_stats.largestRequest) g_stats.largestRequest = size;
    if (g_stats.bytesAllocated != kStatisticSaturated) {
        uint32_t sum = g_stats.bytesAllocated + size;
        // A sum smaller than its addend has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10. The counter
        // then sticks at the saturated value, which neither later requests nor free change.
        g_stats.bytesAllocated = sum < size ? kStatisticSaturated : sum;
    }
    if (g_stats.bytesAllocated > g_stats.highWatermark) g_stats.highWatermark = g_stats.bytesAllocated;
    uint32_t total = g_stats.totalRequested + size;
    if (total < size) ++g_stats.totalRequestedWraps;
    g_stats.totalRequested = total;
    ++g_stats.sizeClasses[sizeClassOf(size)];
}

void* allocateBlock(std::size_t size, const void* caller) {
    if (size > kMaxRequest) return nullptr;
    std::size_t total = payloadSize(size) + kBlockOverhead;
    auto* header = static_cast<BlockHeader*>(EngAllocMem(0, static_cast<ULONG>(total), kHeapPoolTag));
    if (!header) {
        ++g_failedAllocations;
        if (currentNewHandler()) {
            kmDebugPrint("Memory allocation failed in malloc; size = %lu.", static_cast<unsigned long>(size));
        }
        return nullptr;
    }
    header->frontGuard = kFrontGuard;
    header->size = static_cast<uint32_t>(size);
    header->caller = caller;
    header->next = nullptr;
    std::memcpy(payloadOf(header) + payloadSize(size), &kRearGuard, sizeof kRearGuard);
    // The lock is taken only now: until the block is linked no other thread can reach it, so the
    // engine call and the header writes need none.
    LockHolder hold(&g_heapLock);
    countAllocation(header->size);
    header->prev = g_tail;
    if (g_tail) g_tail->next = header;
    g_tail = header;
    return payloadOf(header);
}

// Takes the block out of the list. Only neighbours that point back at the
// block are touched, so a damaged header cannot redirect the writes.
void unlink(BlockHeader* header) {
    BlockHeader* prev = header->prev;
    BlockHeader* next = header->next;
    bool prevOk = !prev || prev->next == header;
    bool nextOk = next ? next->prev == header : g_tail == header;
    // When the block is the tail, next is null and counts as consistent, so prev ends the list and
    // becomes the new tail below.
    if (prev && prevOk) prev->next = nextOk ? next : nullptr;
    if (next && nextOk) next->prev = prevOk ? prev : nullptr;
    if (g_tail == header) g_tail = prevOk ? prev : nullptr;
    header->prev = header->next = nullptr;
}

}  // namespace

// Class 0 holds sizes below 16 and each further class doubles the range: 16 to 31 is class 1, and
// 100 passes the limits 32 and 64 but not 128, giving class 3. The last class takes everything
// larger.
std::size_t sizeClassOf(std::size_t size) {
    if (size < 16) return 0;
    std::size_t cls = 0;
    for (std::size_t limit = 32; size >= limit && cls + 1 < kSizeClassCount; limit <<= 1) ++cls;
    return cls + 1 < kSizeClassCount ? cls + 1 : kSizeClassCount - 1;
}

void* malloc(std::size_t size) { return allocateBlock(size, __builtin_return_address(0)); }

void free(void* block) {
    if (!block) return;
    BlockHeader* header = headerOf(block);
    {
        LockHolder hold(&g_heapLock);
        uint32_t size = header->size;
        ++g_stats.releases;
        std::size_t cls = sizeClassOf(size);
        if (g_stats.sizeClasses[cls]) --g_stats.sizeClasses[cls];
        g_stats.totalReleased += size;
        bool frontOk = header->frontGuard == kFrontGuard;
        if (!frontOk) {
            ++g_stats.frontGuardErrors;
            kmDebugPrint("\tFront Watchdog Altered!\n");
        }
        // More bytes than are outstanding would take the counter below zero, so the subtraction
        // and the rear guard check are both skipped; the block is still unlinked and released.
        if (size > g_stats.bytesAllocated) {
            kmDebugPrint("\tSuspicious delete size: %lu!\n", static_cast<unsigned long>(size));
        } else {
            if (g_stats.bytesAllocated != kStatisticSaturated) g_stats.bytesAllocated -= size;
            // The size of a block whose front guard is damaged cannot be
            // trusted to find the rear guard.
            if (frontOk) {
                uint32_t rear = readRearGuard(header);
                if (rear != kRearGuard) {
                    ++g_stats.rearGuardErrors;
                    kmDebugPrint("\tRear Watchdog Altered!  %lX\n", static_cast<unsigned long>(rear));
                }
            }
        }
        unlink(header);
    }
    // Released after the lock is dropped; the block has already left the list, so no walk can meet
    // it.
    EngFreeMem(header);
}

void* operatorNew(std::size_t size) noexcept {
    // Taken here so that the block records who called operatorNew, not operatorNew itself.
    const void* caller = __builtin_return_address(0);
    for (int round = 0;; ++round) {
        void* block = allocateBlock(size, caller);
        if (block) return block;
        NewHandler handler = currentNewHandler();
        // The handler is fetched anew each round and called with no lock held, so it may install
        // another one. It runs at most kMaxOutOfMemoryRounds times, with one allocation attempt
        // more than that; a false result ends the loop at once.
        if (!handler || round >= kMaxOutOfMemoryRounds || !handler()) return nullptr;
    }
}

void operatorDelete(void* block) noexcept {
    if (block) runtime::free(block);
}

NewHandler setNewHandler(NewHandler handler) {
    LockHolder hold(&g_handlerLock);
    NewHandler previous = g_handler;
    g_handler = handler;
    return previous;
}

NewHandler currentNewHandler() {
    LockHolder hold(&g_handlerLock);
    return g_handler;
}

uint32_t failedAllocations() { return g_failedAllocations; }

HeapStatistics heapStatistics() {
    LockHolder hold(&g_heapLock);
    return g_stats;
}

std::size_t liveBlockCount() {
    LockHolder hold(&g_heapLock);
    std::size_t n = 0;
    for (BlockHeader* b = g_tail; b; b = b->prev) ++n;
    return n;
}

// Visits the newest block first with the heap lock held throughout. The visitor must not free the
// block it is given, because the loop reads the block's prev link after the call returns.
void forEachLiveBlock(void (*visit)(const LiveBlock& block, void* context), void* context) {
    if (!visit) return;
    LockHolder hold(&g_heapLock);
    for (BlockHeader* b = g_tail; b; b = b->prev) {
        visit(LiveBlock{payloadOf(b), b->size, b->caller}, context);
    }
}

void writeHeapReport() {
    // Works on a snapshot, so the heap lock is not held while the lines are printed.
    HeapStatistics s = heapStatistics();
    kmDebugPrint("   MallocDebugReport:  counts for malloc/free\n");
    kmDebugPrint("allocations %u, releases %u, current %u, high %u, largest %u\n", s.allocations,
                 s.releases, s.bytesAllocated, s.highWatermark, s.largestRequest);
    kmDebugPrint("requested %u (%u wraps), released %u, front errors %u, rear errors %u\n",
                 s.totalRequested, s.totalRequestedWraps, s.totalReleased, s.frontGuardErrors,
                 s.rearGuardErrors);
    for (std::size_t i = 0; i < kSizeClassCount; ++i) {
        kmDebugPrint("size class %zu: %u\n", i, s.sizeClasses[i]);
    }
    if (s.allocations) kmDebugPrint("average size %u\n", s.totalRequested / s.allocations);
}

void writeLeakReport() {
    LockHolder hold(&g_heapLock);
    kmDebugPrint(" Displaying memory leak data!\n");
    if (!g_tail) {
        kmDebugPrint("Tail of linked memory list is NULL!\n");
        return;
    }
    int line = 0;
    // The line limit bounds the report, and so the time the lock is held, however many blocks are
    // still live.
    for (BlockHeader* b = g_tail; b && line < kMaxLeakReportLines; b = b->prev) {
        kmDebugPrint("--Leak %d: Address %lX, Size %d\n", ++line,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(payloadOf(b))),
                     static_cast<int>(b->size));
    }
}

void initHeap() {
    // The created flags keep a repeated call from creating a lock twice.
    if (!g_heapLock.created) createLock(&g_heapLock);
    if (!g_handlerLock.created) createLock(&g_handlerLock);
}

void stopHeap() {
    // Both reports take the heap lock, so they have to come before it is deleted.
    writeHeapReport();
    writeLeakReport();
    deleteLock(&g_heapLock);
    // The handler lock goes last: nothing may install a handler after the
    // run time stopped.
    g_handler = nullptr;
    deleteLock(&g_handlerLock);
}

}  // namespace runtime
