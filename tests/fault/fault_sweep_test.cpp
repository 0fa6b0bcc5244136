// Fault sweeps: the sample job played through the driver module with the
// engine's allocation failing at the Nth allocation, and with
// EngWritePrinter failing at its Nth call. Every run must end: no crash, no
// hang, every engine block given back (the driver heap's blocks are engine
// blocks, so a leak on its live list shows here; the sanitizer build adds
// its own checks), and a failure is reported as such with the device's
// mapped error; a run reported as printed has the whole stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "printer_command.h"

namespace {

using hosttest::Store;

// What the device maps its status codes to (engine errors).
constexpr ULONG kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
constexpr ULONG kCancelled = 1223;     // a short spooler write: the job is cancelled
constexpr ULONG kNotConnected = 1906;  // a later call after the device aborted

// The sweep's step: every allocation while a run has at most
// kAllocationRuns of them; past that, every allocation up to
// kEveryAllocationUpTo, then every Nth so that the sweep keeps to about
// kAllocationRuns runs. The step is printed. The sample job, its text
// included, has about 2800 allocations; a run takes some 6 ms in the normal
// build, which sweeps every one of them, and ten times that in the
// sanitizer build, which keeps to about 1500 runs so that a sweep stays
// within a few minutes there on a busy machine.
#if defined(__SANITIZE_ADDRESS__)
#define QV_SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SWEEP_SANITIZED 1
#endif
#endif
constexpr uint64_t kEveryAllocationUpTo = 400;
#ifdef QV_SWEEP_SANITIZED
constexpr uint64_t kAllocationRuns = 1500;
#else
constexpr uint64_t kAllocationRuns = 4000;
#endif

std::string sampleJob() { return hosttest::sourceDir() + "/examples/quarterly-report.job"; }

struct Played {
    bool opened = false;
    std::string openError;
    JobReport report;
    std::string output;
};

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
        ASSERT_EQ(printerCommand({"create", "office"}), 0);
        std::string error;
        ASSERT_TRUE(job::readJobFile(sampleJob(), sample, error)) << error;
        output = (store.path() / "out.prn").string();
        liveBefore = QVEng_LiveAllocations();
    }
    void TearDown() override {
        QVEng_FailAllocationAfter(0, 0);
        QVEng_FailWriteAfter(0, 0);
    }

    // Loads and enables the driver, plays the sample job, disables and
    // unloads it.
    Played play() { return play(sample); }
    Played play(const job::JobDescription& job) {
        Played run;
        JobPlayer player;
        // What a failed job wrote is kept, to be held against the whole stream.
        player.setKeepFailedStreams(true);
        run.opened = player.open(hosttest::binDir() + "/qvdrv.so", run.openError);
        if (run.opened) run.report = player.play(job, "office", output);
        player.close();
        run.output = hosttest::readFile(output);
        return run;
    }

    std::string sweepAllocations(bool sticky) { return sweepAllocations(sticky, sample); }
    std::string sweepAllocations(bool sticky, const job::JobDescription& job);

    Store store;
    job::JobDescription sample;
    std::string output;
    int64_t liveBefore = 0;
};

// Plays the job with the engine's allocation failing at the Nth allocation
// (and, `sticky`, at every one after it) for N from 1 to the run's count;
// answers what the runs came to.
std::string FaultSweep::sweepAllocations(bool sticky, const job::JobDescription& job) {
    const uint64_t callsBefore = QVEng_AllocationCalls();
    const Played whole = play(job);
    const uint64_t count = QVEng_AllocationCalls() - callsBefore;
    EXPECT_TRUE(whole.opened) << whole.openError;
    EXPECT_TRUE(whole.report.ok);
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "a clean run gives every block back";
    if (!whole.report.ok || count == 0) return "no clean run";
    const uint64_t step = count <= kAllocationRuns ? 1 : (count + kAllocationRuns - 1) / kAllocationRuns;
    std::printf("[ sweep    ] %llu allocations in a run; failing %s every allocation", static_cast<unsigned long long>(count),
                sticky ? "from" : "at");
    if (step > 1)
        std::printf(" up to %llu, then every %lluth", static_cast<unsigned long long>(kEveryAllocationUpTo),
                    static_cast<unsigned long long>(step));
    std::printf("\n");

    std::set<std::string> outcomes;
    // QV_SWEEP_FROM=N starts the sweep at N (to look at one finding).
    uint64_t first = 1;
    if (const char* from = std::getenv("QV_SWEEP_FROM")) first = std::strtoull(from, nullptr, 10);
    for (uint64_t n = first; n <= count; n += (n < kEveryAllocationUpTo ? 1 : step)) {
        SCOPED_TRACE(std::string(sticky ? "allocations from " : "allocation ") + std::to_string(n) + " of " +
                     std::to_string(count));
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), sticky ? 1 : 0);
        const Played run = play(job);
        QVEng_FailAllocationAfter(0, 0);
        EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
        if (QVEng_LiveAllocations() != liveBefore) break;
        if (!run.opened) {
            EXPECT_FALSE(run.openError.empty());
            outcomes.insert("the driver did not enable");
            continue;
        }
        if (run.report.ok) {
            // The failure was absorbed (the driver's reserve, or an
            // allocation the job can do without): the stream is whole.
            EXPECT_EQ(hosttest::streamDifference(run.output, whole.output), "")
                << "a job reported as printed has the whole stream";
            outcomes.insert("printed");
            continue;
        }
        EXPECT_FALSE(run.report.messages.empty()) << "a failure is said";
        EXPECT_FALSE(run.report.failedCall.empty());
        EXPECT_EQ(run.report.outputError, 0) << "the output itself did not fail";
        // The first call that failed reports running out of memory.
        EXPECT_EQ(run.report.error, kNotEnoughMemory) << run.report.failedCall;
        outcomes.insert(run.report.failedCall + " failed");
        // What was written is a beginning of the whole stream.
        EXPECT_EQ(hosttest::streamDifference(run.output, whole.output.substr(0, run.output.size())), "");
    }
    std::string seen;
    for (const std::string& o : outcomes) seen += (seen.empty() ? "" : ", ") + o;
    std::printf("[ sweep    ] outcomes: %s\n", seen.c_str());
    return seen;
}

TEST_F(FaultSweep, AnAllocationFailingAtAnyPointIsReportedAndLeavesNothingBehind) {
    const std::string outcomes = sweepAllocations(false);
    EXPECT_NE(outcomes.find("printed"), std::string::npos) << "the reserve absorbs single failures";
}

// Every allocation failing from the Nth on (QV_SWEEP_FROM=N starts at N).
// Near the end of the job this reaches a page or document end made without
// its state, which must fail the job rather than drop the form feed or the
// PJL end of job.
TEST_F(FaultSweep, AllocationsFailingFromAnyPointOnAreReportedAndLeaveNothingBehind) {
    const std::string outcomes = sweepAllocations(true);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

// A job with settings of its own (A4, long-edge duplex, copies): a failure
// anywhere, the printer's stored settings groups read at the PDEV's enable
// among them, either fails the job or leaves the whole stream with the
// job's settings; never the printer's defaults in their place.
TEST_F(FaultSweep, AJobsSettingsSurviveAnAllocationFailingAtAnyPoint) {
    job::JobDescription settingsJob;
    std::string error;
    ASSERT_TRUE(job::parseJob("settings.job",
                              "job \"Settings\"\npaper A4\nduplex long\ncopies 3\npage\nrect 100 100 200 200\n"
                              "endpage\npage\nendpage\n",
                              settingsJob, error))
        << error;
    const Played whole = play(settingsJob);
    ASSERT_TRUE(whole.report.ok);
    const qvtest::PrintStreamReader stream(whole.output);
    const std::vector<std::string> pjl = stream.texts(qvtest::PrintItemKind::Pjl);
    ASSERT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET PAPER=A4"), pjl.end()) << "the job's paper";
    ASSERT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET DUPLEX=ON"), pjl.end()) << "the job's duplex";
    const std::string outcomes = sweepAllocations(false, settingsJob);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

TEST_F(FaultSweep, AWriteFailingAtAnyCallIsReportedWithTheFileAndTheReason) {
    const uint64_t callsBefore = QVEng_WritePrinterCalls();
    const Played whole = play();
    const uint64_t count = QVEng_WritePrinterCalls() - callsBefore;
    ASSERT_TRUE(whole.report.ok);
    ASSERT_GT(count, 0u);
    std::printf("[ sweep    ] %llu EngWritePrinter calls in a run; failing each\n",
                static_cast<unsigned long long>(count));
    for (uint64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(count));
        QVEng_FailWriteAfter(0, static_cast<uint32_t>(n));
        const Played run = play();
        QVEng_FailWriteAfter(0, 0);
        ASSERT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
        ASSERT_TRUE(run.opened);
        EXPECT_FALSE(run.report.ok) << "never a success with a short stream";
        EXPECT_EQ(run.report.outputError, EIO);
        ASSERT_EQ(run.report.messages.size(), 1u);
        EXPECT_EQ(run.report.messages[0].rfind("cannot write the print stream to " + output + ": Input/output error",
                                               0),
                  0u)
            << run.report.messages[0];
        if (!run.report.failedCall.empty()) {
            EXPECT_TRUE(run.report.error == kCancelled || run.report.error == kNotConnected)
                << run.report.failedCall << " error " << run.report.error;
        }
        EXPECT_LT(run.output.size(), whole.output.size());
        EXPECT_EQ(hosttest::streamDifference(run.output, whole.output.substr(0, run.output.size())), "")
            << "what was written stays";
    }
}

}  // namespace
