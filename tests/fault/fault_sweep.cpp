#include "fault_sweep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>
#include <set>

#include "printer_command.h"

namespace faulttest {

namespace {
std::string sampleJob() { return hosttest::sourceDir() + "/examples/quarterly-report.job"; }

}  // namespace

unsigned commitSeed(const char* variable) {
    if (const char* set = std::getenv(variable)) return static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    std::string head;
    const std::string command = "git -C " + hosttest::quoted(hosttest::sourceDir()) + " rev-parse HEAD 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64] = {};
        if (fgets(buffer, sizeof buffer, pipe)) head = buffer;
        pclose(pipe);
    }
    return static_cast<unsigned>(std::hash<std::string>()(head));
}

namespace {
bool endsWith(const std::string& s, std::size_t end, const std::string& tail) {
    return end >= tail.size() && s.compare(end - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

std::size_t abortClosingStart(const std::string& stream) {
    std::size_t end = stream.size();
    // PCL XL: each downloaded font removed (its name as a ubyte array, the
    // FontName attribute, RemoveFont), CloseDataSource, EndSession.
    if (endsWith(stream, end, "\x49\x42")) {
        end -= 2;
        while (endsWith(stream, end, "\xf8\xa8\x55")) {
            const std::size_t nameEnd = end - 3;
            std::size_t at = std::string::npos;
            for (std::size_t length = 0; length <= 255 && length + 4 <= nameEnd; ++length) {
                const std::size_t head = nameEnd - length - 4;
                if (static_cast<uint8_t>(stream[head]) == 0xc8 && static_cast<uint8_t>(stream[head + 1]) == 0xc1 &&
                    static_cast<uint8_t>(stream[head + 2]) == (length & 0xff) && stream[head + 3] == 0) {
                    at = head;
                    break;
                }
            }
            if (at == std::string::npos) return stream.size();
            end = at;
        }
        return end;
    }
    // PostScript: one block that undefines the downloaded fonts.
    if (endsWith(stream, end, "\r\n\r\ngvE\r\n")) {
        const std::size_t block = stream.rfind("gvB\r\n", end);
        if (block == std::string::npos) return stream.size();
        std::size_t at = block + 5;
        const std::size_t last = end - 7;
        while (at < last) {
            const std::size_t line = stream.find("%%Font Delete \r\n", at);
            if (line == std::string::npos || line > last || stream[at] != '/') return stream.size();
            for (std::size_t name = at; name < line;) {
                const std::size_t word = stream.find(" undefinefont ", name);
                if (stream[name] != '/' || word == std::string::npos || word > line ||
                    stream.find_first_of(" \r\n", name) != word)
                    return stream.size();
                name = word + 14;
            }
            at = line + 16;
        }
        return at == last ? block : stream.size();
    }
    return stream.size();
}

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
    // QV_SWEEP_FROM=N starts the sweep at N and QV_SWEEP_TO=M ends it at M
    // (to look at one finding).
    uint64_t first = 1, last = count;
    if (const char* from = std::getenv("QV_SWEEP_FROM")) first = std::strtoull(from, nullptr, 10);
    if (const char* to = std::getenv("QV_SWEEP_TO")) last = std::min<uint64_t>(count, std::strtoull(to, nullptr, 10));
    std::vector<uint64_t> failing;
    if (all || (points.sampled == 0 && count <= points.runs)) {
        for (uint64_t n = first; n <= last; ++n) failing.push_back(n);
        std::printf("[ sweep    ] %llu allocations in a run; failing %s every allocation\n",
                    static_cast<unsigned long long>(count), sticky ? "from" : "at");
    } else if (points.sampled == 0) {
        const uint64_t step = (count + points.runs - 1) / points.runs;
        for (uint64_t n = first; n <= last; n += (n < points.everyUpTo ? 1 : step)) failing.push_back(n);
        std::printf("[ sweep    ] %llu allocations in a run; failing %s every allocation up to %llu, then every "
                    "%lluth\n",
                    static_cast<unsigned long long>(count), sticky ? "from" : "at",
                    static_cast<unsigned long long>(points.everyUpTo), static_cast<unsigned long long>(step));
    } else {
        // A sample that changes with the commit: every allocation up to
        // everyUpTo, then points drawn at random, half of them in the last
        // quarter of the run (where the pages a filter held back are
        // printed).
        const unsigned seed = commitSeed("QV_SWEEP_SEED");
        std::mt19937_64 random(seed);
        std::set<uint64_t> drawn;
        for (uint64_t n = first; n <= std::min(last, points.everyUpTo); ++n) drawn.insert(n);
        const uint64_t low = std::max(first, points.everyUpTo + 1), quarter = std::max(low, count - count / 4);
        for (uint64_t i = 0; low <= last && i < points.sampled; ++i)
            drawn.insert(std::uniform_int_distribution<uint64_t>(i % 2 ? std::min(quarter, last) : low, last)(random));
        failing.assign(drawn.begin(), drawn.end());
        std::printf("[ sweep    ] %llu allocations in a run; failing %s %zu of them, seed %u (QV_SWEEP_SEED; "
                    "QV_SWEEP_ALL=1 fails every one)\n",
                    static_cast<unsigned long long>(count), sticky ? "from" : "at", failing.size(), seed);
    }

    std::set<std::string> outcomes;
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (const uint64_t n : failing) {
        SCOPED_TRACE(std::string(sticky ? "allocations from " : "allocation ") + std::to_string(n) + " of " +
                     std::to_string(count));
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), sticky ? 1 : 0);
        const Played run = play(job);
        QVEng_FailAllocationAfter(0, 0);
        const int partsBefore = result.total_part_count();
        outcomes.insert(checkRun(run, whole));
        if (result.total_part_count() != partsBefore) keepFinding(job, run, whole, n);
        if (QVEng_LiveAllocations() != liveBefore) break;
    }
    std::string seen;
    for (const std::string& o : outcomes) seen += (seen.empty() ? "" : ", ") + o;
    std::printf("[ sweep    ] outcomes: %s\n", seen.c_str());
    return seen;
}

std::string FaultSweep::checkRun(const Played& run, const Played& whole) {
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
    EXPECT_EQ(leftovers(), "") << "no spool file and no stream file outlives its run";
    if (!run.opened) {
        EXPECT_FALSE(run.openError.empty());
        return "the driver did not enable";
    }
    if (run.report.ok) {
        // The failure was absorbed (the driver's reserve, or an allocation
        // the job can do without): the stream is whole.
        EXPECT_EQ(hosttest::streamDifference(run.output, whole.output), "")
            << "a job reported as printed has the whole stream";
        return "printed";
    }
    EXPECT_FALSE(run.report.messages.empty()) << "a failure is said";
    EXPECT_FALSE(run.report.failedCall.empty());
    EXPECT_EQ(run.report.outputError, 0) << "the output itself did not fail";
    // The first call that failed reports running out of memory (also where
    // a page store failed for want of it).
    EXPECT_EQ(run.report.error, kNotEnoughMemory) << run.report.failedCall;
    // What was written is a beginning of the whole stream, and perhaps the
    // closing the page language writes when the job is abandoned.
    EXPECT_EQ(hosttest::streamDifference(run.output.substr(0, abortClosingStart(run.output)), whole.output, true), "");
    return run.report.failedCall + " failed";
}

void FaultSweep::keepFinding(const job::JobDescription& job, const Played& run, const Played& whole, uint64_t n) const {
    const char* out = std::getenv("QV_SWEEP_OUT");
    if (!out || !*out) return;
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
        if (c == '/') c = '-';
    const std::filesystem::path dir(out);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto write = [&](const std::string& file, const std::string& bytes) {
        std::ofstream(dir / file, std::ios::binary) << bytes;
    };
    write(name + ".job", hosttest::readFile(job.source));
    write(name + ".whole.prn", whole.output);
    std::string what = "printer " + printer + ", allocation " + std::to_string(n) + " failed: ";
    what += run.report.ok ? "reported as printed" : run.report.failedCall + " failed (error " +
                                                        std::to_string(run.report.error) + ")";
    write(name + "." + std::to_string(n) + ".prn", run.output);
    std::ofstream(dir / (name + ".findings"), std::ios::app) << what << "\n";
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
