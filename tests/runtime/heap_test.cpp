/*
 * Checks the guarded heap from two sides: its own block list and statistics, and the engine's
 * counters underneath, which must move in step with them. The tests look into raw blocks through
 * the header before the handed-out pointer and the guard behind the payload, and damage those
 * guards on purpose. Statistics and live counts carry over from test to test, so each check
 * compares with a snapshot taken first, and each test releases what it took. An injected engine
 * failure is switched off again with QVEng_FailAllocationAfter(0, 0) before ordinary requests go
 * on.
 */
#include "runtime/heap.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using runtime::BlockHeader;

// The header ends where the payload begins, so stepping back by its size finds it. This holds only
// for a pointer the heap handed out and has not yet released.
BlockHeader* headerOf(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(p) - runtime::kBlockHeaderSize);
}

// The guard follows the payload, which is never shorter than 4 bytes: a request of 3 has it at
// offset 4, a request of 5 at offset 5. That second address is not aligned for a uint32_t, hence
// the memcpy.
uint32_t rearGuardOf(void* p, std::size_t size) {
    uint32_t guard;
    std::memcpy(&guard, static_cast<unsigned char*>(p) + (size < 4 ? 4 : size), sizeof guard);
    return guard;
}

TEST(Heap, BlockLayoutForRequestedSizes) {
    // 0 and 3 fall below the 4-byte minimum payload, 4 meets it exactly, and 5 is the first size
    // that is used as it stands.
    const std::size_t sizes[] = {0, 3, 4, 5, 16, 1000, std::size_t(1) << 20};
    for (std::size_t n : sizes) {
        std::size_t live = runtime::liveBlockCount();
        int64_t engineLive = QVEng_LiveAllocations();
        void* p = runtime::malloc(n);
        ASSERT_NE(p, nullptr) << n;
        std::size_t payload = n < 4 ? 4 : n;
        // For n = 3 the engine is asked for 4 + kBlockOverhead bytes.
        EXPECT_EQ(QVEng_LastAllocationSize(), payload + runtime::kBlockOverhead) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
        BlockHeader* h = headerOf(p);
        EXPECT_EQ(h->frontGuard, runtime::kFrontGuard) << n;
        // The header keeps the size as requested, not the padded one, so whoever looks for the
        // rear guard must apply the 4-byte minimum again.
        EXPECT_EQ(h->size, n) << n;
        EXPECT_EQ(rearGuardOf(p, n), runtime::kRearGuard) << n;
        EXPECT_EQ(runtime::liveBlockCount(), live + 1) << n;
        EXPECT_EQ(QVEng_LiveAllocations(), engineLive + 1) << n;
        runtime::free(p);
        EXPECT_EQ(runtime::liveBlockCount(), live) << n;
        EXPECT_EQ(QVEng_LiveAllocations(), engineLive) << n;
    }
}

TEST(Heap, ZeroAndThreeByteRequestsTakeTheSameEngineBlock) {
    void* a = runtime::malloc(0);
    ULONG sizeA = QVEng_LastAllocationSize();
    void* b = runtime::malloc(3);
    ULONG sizeB = QVEng_LastAllocationSize();
    EXPECT_EQ(sizeA, sizeB);
    // Both requests are raised to the minimum payload, so even a request for 0 bytes gets a block
    // of its own.
    EXPECT_EQ(sizeA, 4 + runtime::kBlockOverhead);
    runtime::free(a);
    runtime::free(b);
}

// Class 0 holds sizes below 16; from there each doubling opens a new class, so 2^k falls in class
// k - 3: 1024 is 2^10 and gives 7. Class 17 starts at 2^20 and takes everything larger, which is
// why 2^30 lands there too. The rows test both sides of the edges.
TEST(Heap, SizeClasses) {
    struct Case { std::size_t size; std::size_t cls; } cases[] = {
        {0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {1023, 6}, {1024, 7},
        {4096, 9}, {65535, 12}, {65536, 13}, {524287, 15}, {524288, 16}, {1048575, 16},
        {1048576, 17}, {std::size_t(1) << 30, 17},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime::sizeClassOf(c.size), c.cls) << c.size;
}

TEST(Heap, StatisticsFollowAllocationAndRelease) {
    runtime::HeapStatistics before = runtime::heapStatistics();
    void* p = runtime::malloc(100);
    runtime::HeapStatistics during = runtime::heapStatistics();
    EXPECT_EQ(during.allocations, before.allocations + 1);
    // Byte figures count the 100 bytes requested, without padding or overhead.
    EXPECT_EQ(during.bytesAllocated, before.bytesAllocated + 100);
    // The watermark and the largest request are maxima that earlier tests may already have pushed
    // higher, so only a lower bound can be checked.
    EXPECT_GE(during.highWatermark, during.bytesAllocated);
    EXPECT_GE(during.largestRequest, 100u);
    EXPECT_EQ(during.totalRequested, before.totalRequested + 100);
    EXPECT_EQ(during.sizeClasses[runtime::sizeClassOf(100)], before.sizeClasses[runtime::sizeClassOf(100)] + 1);
    runtime::free(p);
    runtime::HeapStatistics after = runtime::heapStatistics();
    EXPECT_EQ(after.releases, before.releases + 1);
    EXPECT_EQ(after.bytesAllocated, before.bytesAllocated);
    EXPECT_EQ(after.totalReleased, before.totalReleased + 100);
    // The class figures count live blocks and fall again on release, while totalRequested and
    // totalReleased only add up.
    EXPECT_EQ(after.sizeClasses[runtime::sizeClassOf(100)], before.sizeClasses[runtime::sizeClassOf(100)]);
    EXPECT_EQ(after.rearGuardErrors, before.rearGuardErrors);
    EXPECT_EQ(after.frontGuardErrors, before.frontGuardErrors);
}

TEST(Heap, DamagedRearGuardIsCountedAndTheBlockStillReleased) {
    runtime::HeapStatistics before = runtime::heapStatistics();
    int64_t engineLive = QVEng_LiveAllocations();
    std::size_t live = runtime::liveBlockCount();
    // Three bytes are padded to a payload of 4, so clearing bytes 4 to 7 wipes exactly the guard
    // and nothing else.
    auto* p = static_cast<unsigned char*>(runtime::malloc(3));
    ASSERT_NE(p, nullptr);
    // The rear guard sits 4 bytes after the handed-out pointer.
    std::memset(p + 4, 0, 4);
    runtime::free(p);
    runtime::HeapStatistics after = runtime::heapStatistics();
    EXPECT_EQ(after.rearGuardErrors, before.rearGuardErrors + 1);
    EXPECT_EQ(after.frontGuardErrors, before.frontGuardErrors);
    EXPECT_EQ(QVEng_LiveAllocations(), engineLive);
    EXPECT_EQ(runtime::liveBlockCount(), live);
}

TEST(Heap, DamagedFrontGuardIsCountedAndTheBlockStillReleased) {
    runtime::HeapStatistics before = runtime::heapStatistics();
    int64_t engineLive = QVEng_LiveAllocations();
    // A neighbour on each side puts the damaged block in the middle of the live list. Releasing
    // both afterwards shows that the links around it were still mended.
    void* older = runtime::malloc(8);
    void* p = runtime::malloc(8);
    void* newer = runtime::malloc(8);
    headerOf(p)->frontGuard = 0;
    runtime::free(p);
    EXPECT_EQ(runtime::heapStatistics().frontGuardErrors, before.frontGuardErrors + 1);
    runtime::free(newer);
    runtime::free(older);
    EXPECT_EQ(QVEng_LiveAllocations(), engineLive);
}

// The two vectors run in parallel: entry i of each describes the i-th block visited.
struct Collected {
    std::vector<const void*> addresses;
    std::vector<uint32_t> sizes;
};

// The walk takes a plain function and an untyped context, so the caller must pass a Collected.
void collect(const runtime::LiveBlock& block, void* context) {
    auto* c = static_cast<Collected*>(context);
    c->addresses.push_back(block.address);
    c->sizes.push_back(block.size);
}

TEST(Heap, LiveBlockListIsNewestFirstAndSurvivesReleasesInTheMiddle) {
    void* a = runtime::malloc(10);
    void* b = runtime::malloc(20);
    void* c = runtime::malloc(30);
    Collected seen;
    runtime::forEachLiveBlock(collect, &seen);
    // Blocks that were live before this test may follow in the list. Being older they come after
    // these three, so the first three places are certain.
    ASSERT_GE(seen.addresses.size(), 3u);
    EXPECT_EQ(seen.addresses[0], c);
    EXPECT_EQ(seen.addresses[1], b);
    EXPECT_EQ(seen.addresses[2], a);
    EXPECT_EQ(seen.sizes[0], 30u);
    runtime::free(b);
    Collected rest;
    runtime::forEachLiveBlock(collect, &rest);
    EXPECT_EQ(rest.addresses[0], c);
    EXPECT_EQ(rest.addresses[1], a);
    EXPECT_EQ(rest.addresses.size(), seen.addresses.size() - 1);
    runtime::free(c);
    runtime::free(a);
    EXPECT_EQ(runtime::liveBlockCount(), seen.addresses.size() - 3);
}

TEST(Heap, ReleaseOfNullIsIgnored) {
    runtime::HeapStatistics before = runtime::heapStatistics();
    runtime::free(nullptr);
    runtime::operatorDelete(nullptr);
    EXPECT_EQ(runtime::heapStatistics().releases, before.releases);
}

TEST(Heap, OversizedRequestFailsWithoutAskingTheEngine) {
    int64_t engineLive = QVEng_LiveAllocations();
    // One byte over the limit is refused, and so is SIZE_MAX, where adding the block overhead
    // would wrap round to a small size.
    EXPECT_EQ(runtime::malloc(runtime::kMaxRequest + 1), nullptr);
    EXPECT_EQ(runtime::malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(QVEng_LiveAllocations(), engineLive);
}

TEST(Heap, OperatorNewWithoutHandlerAnswersNullAtOnce) {
    // The rest of the test depends on this: with a handler installed, a failed request would be
    // tried again.
    ASSERT_EQ(runtime::currentNewHandler(), nullptr);
    EXPECT_EQ(runtime::operatorNew(SIZE_MAX), nullptr);
    // Only the next engine allocation fails, so a second attempt would succeed. The null answer
    // therefore shows that there was none.
    QVEng_FailAllocationAfter(1, 0);
    EXPECT_EQ(runtime::operatorNew(16), nullptr);
    QVEng_FailAllocationAfter(0, 0);
    void* p = runtime::operatorNew(16);
    EXPECT_NE(p, nullptr);
    runtime::operatorDelete(p);
}

}  // namespace

namespace {

// A refused request counts on the thread that made it: a job beside it
// (another thread of the process) does not see its memory as run out.
TEST(Heap, ARefusedRequestCountsOnlyOnItsOwnThread) {
    const uint32_t here = runtime::failedAllocations();
    uint32_t there = 0, before = 0;
    std::thread other([&] {
        // The count is read on the new thread itself, since that thread has its own figure,
        // separate from the one in here.
        before = runtime::failedAllocations();
        QVEng_FailAllocationAfter(1, 0);
        EXPECT_EQ(runtime::malloc(32), nullptr);
        QVEng_FailAllocationAfter(0, 0);
        there = runtime::failedAllocations();
    });
    // The join must come before there and before are read, as the other thread writes them without
    // a lock.
    other.join();
    EXPECT_EQ(there, before + 1) << "counted where it was refused";
    EXPECT_EQ(runtime::failedAllocations(), here) << "not counted on another thread";
}

TEST(Heap, ConcurrentAllocationAndReleaseKeepTheListAndFiguresWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::size_t live = runtime::liveBlockCount();
    runtime::HeapStatistics before = runtime::heapStatistics();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 8 to 207 and differ between threads. Each thread keeps its 16
                // newest blocks and releases the oldest, so blocks leave the shared list from
                // between those of other threads.
                held.push_back(runtime::operatorNew(std::size_t(8 + (i * 7 + t) % 200)));
                if (held.size() > 16) {
                    runtime::operatorDelete(held.front());
                    held.erase(held.begin());
                }
            }
            for (void* p : held) runtime::operatorDelete(p);
        });
    }
    for (std::thread& t : threads) t.join();
    runtime::HeapStatistics after = runtime::heapStatistics();
    EXPECT_EQ(runtime::liveBlockCount(), live);
    // 4 threads times 2000 rounds make 8000 allocations, and as many releases once each thread has
    // emptied its held blocks. An update lost between threads would leave a figure short.
    EXPECT_EQ(after.allocations - before.allocations, uint32_t(kThreads * kRounds));
    EXPECT_EQ(after.releases - before.releases, uint32_t(kThreads * kRounds));
    EXPECT_EQ(after.bytesAllocated, before.bytesAllocated);
    EXPECT_EQ(after.rearGuardErrors, before.rearGuardErrors);
}

}  // namespace
