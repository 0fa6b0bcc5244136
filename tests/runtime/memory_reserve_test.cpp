// The memory reserve and the out-of-memory handler under injected
// allocation failures, with a fake driver server and a fake error reporter.
#include "runtime/heap.h"
#include "runtime/memory_reserve.h"
#include "runtime/report_error.h"
#include "runtime/runtime_ids.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the file name as a copy, so a record does not depend on the caller's string after the
// report returns.
struct Report {
    int severity;
    uint16_t id;
    std::string file;
    int line;
};

// The reporter and the reclaim hook are plain functions without a context argument, so what they
// record has to live in globals. These must be reset before each use.
std::vector<Report> g_reports;
int g_reclaims = 0;
bool g_reclaimFrees = false;

void fakeReporter(int severity, uint16_t id, const char* file, int line, const char*) {
    g_reports.push_back({severity, id, file ? file : "", line});
}

// The answer tells the out-of-memory handler whether memory was freed; true makes another attempt
// worthwhile.
bool fakeReclaim() {
    ++g_reclaims;
    return g_reclaimFrees;
}

// Puts both fakes in place before the reserve is enabled, so that every round of the handler is
// recorded, and restores the previous hooks afterwards.
class MemoryReserve : public testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        g_reclaims = 0;
        g_reclaimFrees = false;
        previousReporter_ = runtime::setErrorReporter(fakeReporter);
        previousReclaim_ = runtime::setReclaimHook(fakeReclaim);
        runtime::enableMemoryReserve(runtime::kMemoryReserveSize);
    }
    void TearDown() override {
        // Injected failures end first, so that a test which left them on cannot affect the cleanup
        // or the next test's reserve.
        QVEng_FailAllocationAfter(0, 0);
        runtime::disableMemoryReserve();
        runtime::setErrorReporter(previousReporter_);
        runtime::setReclaimHook(previousReclaim_);
    }

private:
    runtime::ErrorReporter previousReporter_ = nullptr;
    runtime::ReclaimHook previousReclaim_ = nullptr;
};

TEST_F(MemoryReserve, EnableInstallsTheHandlerAndHoldsTheReserve) {
    EXPECT_TRUE(runtime::memoryReserveEnabled());
    EXPECT_TRUE(runtime::memoryReserveHeld());
    EXPECT_EQ(runtime::currentNewHandler(), &runtime::outOfMemoryHandler);
}

TEST_F(MemoryReserve, OneFailedAllocationSpendsTheReserveAndTheRetrySucceeds) {
    // The first attempt fails, the handler gives up the reserve and asks for a reclaim, and the
    // second attempt succeeds. Error 101 is reported only when the reserve is already spent, so no
    // report is expected.
    QVEng_FailAllocationAfter(1, 0);
    void* p = runtime::operatorNew(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_reclaims, 1);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_TRUE(runtime::memoryReserveHeld());  // taken again after the round
    runtime::operatorDelete(p);
}

TEST_F(MemoryReserve, LastingExhaustionReportsError101AndAnswersNull) {
    QVEng_FailAllocationAfter(1, 1);
    // Round 1 gives up the reserve (and cannot take it again); round 2 finds
    // it spent, reports 101 and, as the driver server freed nothing, ends.
    EXPECT_EQ(runtime::operatorNew(64), nullptr);
    // The hook is called once in each round, so its count is the number of rounds.
    EXPECT_EQ(g_reclaims, 2);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].severity, 2);
    EXPECT_EQ(g_reports[0].id, 101);
    EXPECT_EQ(g_reports[0].file, "newhndlr");
    // The file name and line are fixed values that the handler passes along, and the test pins
    // them as they are.
    EXPECT_EQ(g_reports[0].line, 449);
    EXPECT_FALSE(runtime::memoryReserveHeld());

    // With the reserve spent, the next request needs one round only.
    EXPECT_EQ(runtime::operatorNew(64), nullptr);
    EXPECT_EQ(g_reclaims, 3);
    EXPECT_EQ(g_reports.size(), 2u);

    // Once memory is back, the next round takes a new reserve.
    QVEng_FailAllocationAfter(0, 0);
    void* p = runtime::operatorNew(64);
    EXPECT_NE(p, nullptr);
    runtime::operatorDelete(p);
    // A request that succeeds at once never runs the handler, so the reserve stays spent until the
    // next failure.
    EXPECT_FALSE(runtime::memoryReserveHeld());
    QVEng_FailAllocationAfter(1, 0);
    p = runtime::operatorNew(64);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(runtime::memoryReserveHeld());
    runtime::operatorDelete(p);
}

TEST_F(MemoryReserve, ImpossibleSizeEndsAfterABoundedNumberOfRounds) {
    // Memory is plentiful here and only the size is impossible, so the reserve can be taken again
    // after a round. A spent reserve therefore cannot be relied on to end the loop; the limit on
    // rounds does.
    EXPECT_EQ(runtime::operatorNew(SIZE_MAX), nullptr);
    EXPECT_LE(g_reclaims, runtime::kMaxOutOfMemoryRounds);
    EXPECT_GE(g_reclaims, 1);
    EXPECT_TRUE(runtime::memoryReserveHeld());
}

TEST_F(MemoryReserve, ReclaimThatKeepsFreeingIsStillBounded) {
    // With the hook claiming success and every allocation failing, nothing but the limit stops the
    // retries, so the count must equal it exactly.
    g_reclaimFrees = true;
    QVEng_FailAllocationAfter(1, 1);
    EXPECT_EQ(runtime::operatorNew(64), nullptr);
    EXPECT_EQ(g_reclaims, runtime::kMaxOutOfMemoryRounds);
}

TEST_F(MemoryReserve, AfterDisableNoHandlerRemains) {
    // TearDown disables the reserve once more, so a second call in a row has to be harmless.
    runtime::disableMemoryReserve();
    EXPECT_EQ(runtime::currentNewHandler(), nullptr);
    EXPECT_FALSE(runtime::memoryReserveEnabled());
    QVEng_FailAllocationAfter(1, 0);
    EXPECT_EQ(runtime::operatorNew(64), nullptr);
    EXPECT_EQ(g_reclaims, 0);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(MemoryReserve, DisablePutsBackTheHandlerItReplaced) {
    // The fixture has already enabled the reserve; it is disabled first so that the next enable
    // finds the other handler to remember.
    runtime::disableMemoryReserve();
    runtime::NewHandler other = [] { return false; };
    runtime::setNewHandler(other);
    runtime::enableMemoryReserve(runtime::kMemoryReserveSize);
    EXPECT_EQ(runtime::currentNewHandler(), &runtime::outOfMemoryHandler);
    runtime::disableMemoryReserve();
    EXPECT_EQ(runtime::currentNewHandler(), other);
    // The handler put back by the disable would otherwise outlive the test and be met by later
    // ones that expect none.
    runtime::setNewHandler(nullptr);
}

TEST_F(MemoryReserve, FailedReserveAllocationLeavesTheReserveSpent) {
    runtime::disableMemoryReserve();
    QVEng_FailAllocationAfter(1, 0);
    runtime::enableMemoryReserve(runtime::kMemoryReserveSize);
    // Enabled and held are separate states: the handler is in place even though the block for the
    // reserve could not be had.
    EXPECT_TRUE(runtime::memoryReserveEnabled());
    EXPECT_FALSE(runtime::memoryReserveHeld());
}

TEST(ErrorReporter, BuiltInMessages) {
    char text[runtime::kErrorMessageSize];
    runtime::formatErrorMessage(2, 101, text, sizeof text);
    EXPECT_STREQ(text,
                 "There has been a critical error and the printer driver cannot continue.  Save your "
                 "work, and exit the current application.  (Error id = 101)");
    runtime::formatErrorMessage(1, 501, text, sizeof text);
    EXPECT_STREQ(text, "Error id = 501  (No error string table, yet...)");
    // Eight bytes hold 7 characters and the terminator, so a long message is cut short but still
    // ends properly.
    char tiny[8];
    runtime::formatErrorMessage(2, 101, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

TEST(ErrorReporter, BuiltInReporterAsksTheDriverServerForMemoryOnCriticalErrors) {
    g_reclaims = 0;
    runtime::ReclaimHook previous = runtime::setReclaimHook(fakeReclaim);
    // Null selects the built-in reporter. The assertion also makes sure that no earlier test left
    // its own installed.
    ASSERT_EQ(runtime::setErrorReporter(nullptr), nullptr);
    runtime::reportError(1, 501, "test", 1, nullptr);
    EXPECT_EQ(g_reclaims, 0);
    // Severity 2 asks for memory back, whereas the severity 1 report above did not.
    runtime::reportError(2, 301, "test", 1, nullptr);
    EXPECT_EQ(g_reclaims, 1);
    runtime::setReclaimHook(previous);
}

TEST(ErrorReporter, InstalledReporterTakesOverAndAnswersThePrevious) {
    g_reports.clear();
    EXPECT_EQ(runtime::setErrorReporter(fakeReporter), nullptr);
    runtime::reportError(1, 501, "unicode", 12, "x");
    // Setting null hands back the reporter it replaces and leaves the built-in one for whatever
    // runs next.
    EXPECT_EQ(runtime::setErrorReporter(nullptr), &fakeReporter);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, 501);
    EXPECT_EQ(g_reports[0].file, "unicode");
}

}  // namespace
