#include "fault_sweep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "printer_command.h"

namespace faulttest {

namespace {
std::string sampleJob() { return hosttest::sourceDir() + "/examples/quarterly-report.job"; }
}  // namespace

std::string FaultSweep::leftovers() const {
    std::string found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(store.printers() / "Spool" / "Printers", ec))
        found += " " + entry.path().filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(store.path(), ec))
        if (entry.path().filename().string().find(".qvprint-") != std::string::npos)
            found += " " + entry.path().filename().string();
    return found;
}

void FaultSweep::SetUp() {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    ASSERT_EQ(printerCommand({"create", printer}), 0);
    std::string error;
    ASSERT_TRUE(job::readJobFile(sampleJob(), sample, error)) << error;
    output = (store.path() / "out.prn").string();
    // The spooler's folder, where the page filters keep the pages they
    // hold back (qvprint makes it before each job).
    std::filesystem::create_directories(store.printers() / "Spool" / "Printers");
    liveBefore = QVEng_LiveAllocations();
}

void FaultSweep::TearDown() {
    QVEng_FailAllocationAfter(0, 0);
    QVEng_FailWriteAfter(0, 0);
}

void FaultSweep::usePrinter(const std::string& model) {
    printer = model;
    ASSERT_EQ(printerCommand({"create", printer, "--model", model}), 0);
}

job::JobDescription FaultSweep::jobOf(const std::string& text) {
    const std::string path = (store.path() / "sweep.job").string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_TRUE(file);
    if (file) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    job::JobDescription job;
    std::string error;
    EXPECT_TRUE(job::readJobFile(path, job, error)) << error;
    return job;
}

Played FaultSweep::play(const job::JobDescription& job) {
    Played run;
    JobPlayer player;
    // What a failed job wrote is kept, to be held against the whole stream.
    player.setKeepFailedStreams(true);
    run.opened = player.open(hosttest::binDir() + "/qvdrv.so", run.openError);
    if (run.opened) run.report = player.play(job, printer, output);
    player.close();
    run.output = hosttest::readFile(output);
    return run;
}

std::string FaultSweep::sweepAllocations(bool sticky, const job::JobDescription& job, SweepPoints points) {
    const uint64_t callsBefore = QVEng_AllocationCalls();
    const Played whole = play(job);
    const uint64_t count = QVEng_AllocationCalls() - callsBefore;
    EXPECT_TRUE(whole.opened) << whole.openError;
    EXPECT_TRUE(whole.report.ok) << (whole.report.messages.empty() ? whole.openError : whole.report.messages[0]);
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "a clean run gives every block back";
    if (!whole.report.ok || count == 0) return "no clean run";
    // QV_SWEEP_ALL=1 fails every allocation whatever the sampling.
    const bool all = std::getenv("QV_SWEEP_ALL") != nullptr;
    const uint64_t step = all || count <= points.runs ? 1 : (count + points.runs - 1) / points.runs;
    std::printf("[ sweep    ] %llu allocations in a run; failing %s every allocation", static_cast<unsigned long long>(count),
                sticky ? "from" : "at");
    if (step > 1)
        std::printf(" up to %llu, then every %lluth", static_cast<unsigned long long>(points.everyUpTo),
                    static_cast<unsigned long long>(step));
    std::printf("\n");

    std::set<std::string> outcomes;
    // QV_SWEEP_FROM=N starts the sweep at N (to look at one finding).
    uint64_t first = 1;
    if (const char* from = std::getenv("QV_SWEEP_FROM")) first = std::strtoull(from, nullptr, 10);
    for (uint64_t n = first; n <= count; n += (n < points.everyUpTo ? 1 : step)) {
        SCOPED_TRACE(std::string(sticky ? "allocations from " : "allocation ") + std::to_string(n) + " of " +
                     std::to_string(count));
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), sticky ? 1 : 0);
        const Played run = play(job);
        QVEng_FailAllocationAfter(0, 0);
        EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
        if (QVEng_LiveAllocations() != liveBefore) break;
        EXPECT_EQ(leftovers(), "") << "no spool file and no stream file outlives its run";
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
        // The first call that failed reports running out of memory (also
        // where a page store failed for want of it).
        EXPECT_EQ(run.report.error, kNotEnoughMemory) << run.report.failedCall;
        outcomes.insert(run.report.failedCall + " failed");
        // What was written is a beginning of the whole stream.
        EXPECT_EQ(hosttest::streamDifference(run.output, whole.output, true), "");
    }
    std::string seen;
    for (const std::string& o : outcomes) seen += (seen.empty() ? "" : ", ") + o;
    std::printf("[ sweep    ] outcomes: %s\n", seen.c_str());
    return seen;
}

void FaultSweep::sweepWrites(const job::JobDescription& job) {
    const uint64_t callsBefore = QVEng_WritePrinterCalls();
    const Played whole = play(job);
    const uint64_t count = QVEng_WritePrinterCalls() - callsBefore;
    ASSERT_TRUE(whole.report.ok);
    ASSERT_GT(count, 0u);
    std::printf("[ sweep    ] %llu EngWritePrinter calls in a run; failing each\n",
                static_cast<unsigned long long>(count));
    for (uint64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(count));
        QVEng_FailWriteAfter(0, static_cast<uint32_t>(n));
        const Played run = play(job);
        QVEng_FailWriteAfter(0, 0);
        ASSERT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
        EXPECT_EQ(leftovers(), "") << "no spool file and no stream file outlives its run";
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

}  // namespace faulttest
