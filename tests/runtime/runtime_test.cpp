// Start, stop, initialisers and exit callbacks. These tests stop the run
// time the test program started and start it again afterwards.
#include "entry/layer_startups.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/runtime.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the numbers in the order the functions ran. The fixture clears it only after its stop, so
// that nothing a leftover callback records during that stop reaches the test.
std::vector<int> g_calls;

// Each N makes a separate function with its own address, so a plain function pointer carries the
// number that lands in g_calls.
template <int N>
void record() {
    g_calls.push_back(N);
}

// A start-up step that records its call and answers `Ok`.
template <int N, bool Ok = true>
bool step() {
    g_calls.push_back(N);
    return Ok;
}

// Stops the test program's run time for the test and restarts it after.
class FreshRuntime : public testing::Test {
protected:
    // Starts nest, so a single stop may leave the run time running; the loop goes on until the
    // last start is undone.
    void SetUp() override {
        while (runtime::runtimeRunning()) runtime::stopRuntime();
        g_calls.clear();
    }
    void TearDown() override {
        // Comes before the stop and the restart because a failed ASSERT can leave a test early,
        // with an allocation failure still requested.
        QVEng_FailAllocationAfter(0, 0);
        while (runtime::runtimeRunning()) runtime::stopRuntime();
        ASSERT_EQ(driver::startLayers(), 1);
    }
};

using ExitCallbacks = FreshRuntime;

// 33 distinct callbacks.
template <int... I>
std::vector<runtime::ExitCallback> callbacks(std::integer_sequence<int, I...>) {
    // The pack expands to &record<0> up to &record<32>, so element i records i.
    return {&record<I>...};
}

TEST_F(ExitCallbacks, TableGrowsBy32AndRunsLastRegisteredFirst) {
    // The run time is stopped: the exit list starts empty.
    ASSERT_EQ(runtime::exitCallbackCapacity(), 0u);
    std::vector<runtime::ExitCallback> fns = callbacks(std::make_integer_sequence<int, 33>{});
    std::vector<std::size_t> capacities;
    for (runtime::ExitCallback f : fns) {
        ASSERT_EQ(runtime::atexit(f), 0);
        // Noting the capacity after each registration shows at which one the table grew:
        // registrations 1 to 32 see 32, the 33rd sees 64.
        capacities.push_back(runtime::exitCallbackCapacity());
    }
    EXPECT_EQ(runtime::exitCallbackCount(), 33u);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(capacities[i], 32u) << i;
    EXPECT_EQ(capacities[32], 64u);
    runtime::runExitCallbacks();
    ASSERT_EQ(g_calls.size(), 33u);
    // Callback 32 was registered last and runs first, so g_calls[0] is 32 and g_calls[32] is 0.
    for (int i = 0; i < 33; ++i) EXPECT_EQ(g_calls[i], 32 - i);
    EXPECT_EQ(runtime::exitCallbackCount(), 0u);
    // Running the list also gives up its table, so the next registration starts from capacity 0
    // again.
    EXPECT_EQ(runtime::exitCallbackCapacity(), 0u);
}

TEST_F(ExitCallbacks, StopRunsCallbacksLastRegisteredFirst) {
    ASSERT_EQ(driver::startLayers(), 1);
    runtime::atexit(&record<1>);
    runtime::atexit(&record<2>);
    runtime::atexit(&record<3>);
    EXPECT_EQ(runtime::stopRuntime(), 1);
    EXPECT_EQ(g_calls, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(runtime::exitCallbackCapacity(), 0u);
}

TEST_F(ExitCallbacks, RegistrationFailsWhenTheTableCannotGrow) {
    ASSERT_EQ(driver::startLayers(), 1);
    // Start-up may have registered callbacks of its own; this count takes them out of the sum at
    // the end.
    std::size_t count = runtime::exitCallbackCount();
    // Fills the table to its last slot, so that the next registration has to allocate.
    while (runtime::exitCallbackCount() < runtime::exitCallbackCapacity()) {
        ASSERT_EQ(runtime::atexit(&record<1>), 0);
    }
    std::size_t full = runtime::exitCallbackCount();
    // Makes one allocation fail: the growth for record<2> meets it, while the growth for record<3>
    // succeeds.
    QVEng_FailAllocationAfter(1, 0);
    EXPECT_EQ(runtime::atexit(&record<2>), -1);
    EXPECT_EQ(runtime::exitCallbackCount(), full);
    EXPECT_EQ(runtime::atexit(&record<3>), 0);
    runtime::stopRuntime();
    EXPECT_EQ(g_calls.front(), 3);
    // With 2 callbacks present at first and 32 slots, 30 calls of record<1> and one of record<3>
    // give 32 - 2 + 1 = 31; record<2> leaves no trace.
    EXPECT_EQ(g_calls.size(), full - count + 1);
}

TEST_F(ExitCallbacks, CallbackRegisteredWhileTheListRunsIsRunToo) {
    ASSERT_EQ(driver::startLayers(), 1);
    runtime::atexit([] {
        g_calls.push_back(1);
        // Registers while the list is being run, so the runner has to look for new entries after a
        // call rather than fix the number beforehand.
        runtime::atexit(&record<2>);
    });
    runtime::stopRuntime();
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

TEST_F(ExitCallbacks, NestedStartsStopOnlyAtTheLastStop) {
    ASSERT_EQ(driver::startLayers(), 1);
    ASSERT_EQ(driver::startLayers(), 1);
    runtime::atexit(&record<7>);
    runtime::stopRuntime();
    // Two starts need two stops; the first one leaves the callbacks registered and unrun.
    EXPECT_TRUE(runtime::runtimeRunning());
    EXPECT_TRUE(g_calls.empty());
    runtime::stopRuntime();
    EXPECT_FALSE(runtime::runtimeRunning());
    EXPECT_EQ(g_calls, (std::vector<int>{7}));
    EXPECT_EQ(runtime::stopRuntime(), 1);  // stopping a stopped run time does nothing
}

using Initialisers = FreshRuntime;

TEST_F(Initialisers, RunInTableOrderSkippingNullSlots) {
    const runtime::Initializer table[] = {nullptr, &step<1>, nullptr, &step<2>, &step<3>, nullptr};
    EXPECT_TRUE(runtime::runInitialisers(table, sizeof table / sizeof table[0]));
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 3}));
    // A null table counts as nothing to do and succeeds, whatever the count says.
    EXPECT_TRUE(runtime::runInitialisers(nullptr, 4));
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(Initialisers, StopAtTheFirstStepThatFails) {
    const runtime::Initializer table[] = {&step<1>, &step<2, false>, &step<3>};
    EXPECT_FALSE(runtime::runInitialisers(table, sizeof table / sizeof table[0]));
    // A step records itself before it answers, so the failing 2 appears and 3 does not.
    EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

// A failed step fails the start; stopping undoes what the steps before it
// registered, and a start of a running run time runs no step.
TEST_F(Initialisers, AFailedStepFailsTheStartAndTheStopUndoesIt) {
    // This step registers a callback instead of recording, so 10 can only appear once the stop
    // runs the exit list.
    const runtime::Initializer failing[] = {[] { return runtime::atexit(&record<10>) == 0; }, &step<2, false>,
                                            &step<3>};
    EXPECT_EQ(runtime::startRuntime(failing, sizeof failing / sizeof failing[0]), 0);
    EXPECT_EQ(g_calls, (std::vector<int>{2}));
    // The failed start does not undo anything by itself: the callback waits for stopRuntime.
    EXPECT_EQ(runtime::exitCallbackCount(), 1u);
    runtime::stopRuntime();
    EXPECT_EQ(g_calls, (std::vector<int>{2, 10}));
    EXPECT_FALSE(runtime::runtimeRunning());

    const runtime::Initializer passing[] = {&step<4>};
    EXPECT_EQ(runtime::startRuntime(passing, 1), 1);
    // The run time is already running, so the failing table is not looked at; the start only
    // nests, which is why two stops follow.
    EXPECT_EQ(runtime::startRuntime(failing, sizeof failing / sizeof failing[0]), 1);
    EXPECT_EQ(g_calls, (std::vector<int>{2, 10, 4}));
    runtime::stopRuntime();
    runtime::stopRuntime();
}

TEST_F(Initialisers, DriverTableStartsWithAnEmptySlot) {
    ASSERT_GE(driver::kLayerStartupCount, 1u);
    EXPECT_EQ(driver::kLayerStartups[0], nullptr);
}

TEST_F(Initialisers, StartingTwiceAfterAStopRunsTheTableAgainWithoutLeaks) {
    // Taken while stopped, as is the count at the end, so a block lost in each round would show as
    // growth.
    std::size_t live = runtime::liveBlockCount();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(driver::startLayers(), 1);
        ASSERT_EQ(runtime::stopRuntime(), 1);
    }
    EXPECT_EQ(runtime::liveBlockCount(), live);
}

TEST_F(FreshRuntime, BlocksOfAnEarlierRunStayListedAndCanBeReleased) {
    ASSERT_EQ(driver::startLayers(), 1);
    std::size_t live = runtime::liveBlockCount();
    void* p = runtime::malloc(24);
    runtime::stopRuntime();
    EXPECT_EQ(runtime::liveBlockCount(), live + 1);  // a leak stays visible
    ASSERT_EQ(driver::startLayers(), 1);
    // The block comes from the run before; releasing it now shows that the block list outlives a
    // stop.
    runtime::free(p);
    EXPECT_EQ(runtime::liveBlockCount(), live);
    runtime::stopRuntime();
}

TEST(Locks, CreateAcquireRecursivelyReleaseDelete) {
    runtime::LockCell cell;
    EXPECT_FALSE(cell.created);
    HSEMAPHORE h = runtime::createLock(&cell);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(cell.created);
    EXPECT_EQ(cell.handle, h);
    runtime::acquireLock(&cell);
    {
        // Takes the lock a second time on the same thread and gives it back at the end of the
        // scope; the first acquisition still needs its own release.
        runtime::LockHolder again(&cell);  // engine semaphores are recursive
    }
    runtime::releaseLock(&cell);
    runtime::deleteLock(&cell);
    EXPECT_FALSE(cell.created);
    EXPECT_EQ(cell.handle, nullptr);
    runtime::acquireLock(&cell);  // an empty cell does nothing
    runtime::releaseLock(&cell);
}

}  // namespace
