/*
 * Plays one print job through the driver again and again with an engine allocation or an output
 * write made to fail at a chosen point, and checks what the run reports, writes and leaves behind.
 * Both sweeps first play the job without a failure, which gives the reference stream and the
 * number of points that can fail. Then they arm a point, play the job, and have checkRun or
 * checkWriteRun judge the result. The count of live engine blocks taken in SetUp is the shared
 * baseline, and a sweep stops at the first run that leaves it changed. The runs share one output
 * file, so they must follow one another, and play reads the file back before the next run starts.
 */
#include "fault_sweep.h"

#include <algorithm>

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

// A number in the environment variable wins, so a sample seen in an earlier log can be drawn
// again. Otherwise the seed is a hash of the commit id git prints, which keeps the sample the same
// until the commit changes.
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
// Compares the tail with the bytes just before end, not with the end of s, so that a caller can
// walk backwards through a stream by lowering end. The size test comes first because end -
// tail.size() would wrap round for a short stream. end must not lie beyond s.size().
bool endsWith(const std::string& s, std::size_t end, const std::string& tail) {
    return end >= tail.size() && s.compare(end - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Returns the offset at which the closing of an abandoned job begins, so that checkRun can cut it
// off and hold the rest against the whole stream. It parses backwards from the end, one page
// language after the other. When nothing is recognised, or a closing is malformed, it returns
// stream.size() and nothing is cut.
std::size_t abortClosingStart(const std::string& stream) {
    std::size_t end = stream.size();
    // PCL XL: each downloaded font removed (its name as a ubyte array, the
    // FontName attribute, RemoveFont), CloseDataSource, EndSession.
    if (endsWith(stream, end, "\x49\x42")) {
        end -= 2;
        while (endsWith(stream, end, "\xf8\xa8\x55")) {
            // The name precedes the three bytes just matched, and its length is known only from
            // the header in front of it, so the header has to be searched for backwards.
            const std::size_t nameEnd = end - 3;
            std::size_t at = std::string::npos;
            // Tries each name length and accepts the first whose header states that same length. A
            // name of 3 bytes has its header 7 bytes before nameEnd, reading c8 c1 03 00, so this
            // font takes 4 + 3 + 3 = 10 bytes off the end. The test length + 4 <= nameEnd keeps
            // head from wrapping below zero.
            for (std::size_t length = 0; length <= 255 && length + 4 <= nameEnd; ++length) {
                const std::size_t head = nameEnd - length - 4;
                if (static_cast<uint8_t>(stream[head]) == 0xc8 && static_cast<uint8_t>(stream[head + 1]) == 0xc1 &&
                    static_cast<uint8_t>(stream[head + 2]) == (length & 0xff) && stream[head + 3] == 0) {
                    at = head;
                    break;
                }
            }
            // A removal without a readable name is not a closing known here, so the whole stream
            // is kept for the comparison, including the parts already stepped over.
            if (at == std::string::npos) return stream.size();
            end = at;
        }
        return end;
    }
    // PCL 5e: each downloaded soft font deleted ("ESC*c#d2F"), after GL/2
    // was left when the job was in it.
    {
        std::size_t at = end;
        bool deleted = false;
        while (endsWith(stream, at, "d2F")) {
            const std::size_t digits = at - 3;
            std::size_t first = digits;
            while (first > 0 && stream[first - 1] >= '0' && stream[first - 1] <= '9') --first;
            // Needs at least one digit and the three bytes of the escape before it. The test first
            // < 3 must stand before the compare, since first - 3 would wrap. For ESC*c12d2F the
            // digits start 5 bytes before the end and at moves back by 8.
            if (first == digits || first < 3 || stream.compare(first - 3, 3, "\x1B*c") != 0) break;
            at = first - 3;
            deleted = true;
        }
        // The GL/2 exit is taken off only in front of a deletion. A stream that ends in it without
        // any deleted font falls through to the PostScript test.
        if (deleted) return endsWith(stream, at, "\x1B%0A") ? at - 4 : at;
    }
    // PostScript: one block that undefines the downloaded fonts.
    if (endsWith(stream, end, "\r\n\r\ngvE\r\n")) {
        const std::size_t block = stream.rfind("gvB\r\n", end);
        if (block == std::string::npos) return stream.size();
        std::size_t at = block + 5;
        // The 9 bytes matched above are the line end of the last font line, an empty line and the
        // gvE line. Taking off 7 leaves last just behind that first line end, which is where at
        // must arrive if the block holds nothing but font lines.
        const std::size_t last = end - 7;
        while (at < last) {
            // A font line is one or more "/name undefinefont " groups followed by this 16-byte
            // remark. For "/A undefinefont " the word is found at 2, name moves on to 16, the
            // remark starts there, and at ends up at 32.
            const std::size_t line = stream.find("%%Font Delete \r\n", at);
            if (line == std::string::npos || line > last || stream[at] != '/') return stream.size();
            // Walks the groups of one line. A name must start with a slash and run without a blank
            // or line end up to its undefinefont. Anything else means that the block holds more
            // than deletions, and then nothing is cut.
            for (std::size_t name = at; name < line;) {
                const std::size_t word = stream.find(" undefinefont ", name);
                if (stream[name] != '/' || word == std::string::npos || word > line ||
                    stream.find_first_of(" \r\n", name) != word)
                    return stream.size();
                name = word + 14;
            }
            at = line + 16;
        }
        // Equality shows that the font lines fill the block exactly. A block without any font line
        // also passes, since block + 5 is then already last.
        return at == last ? block : stream.size();
    }
    return stream.size();
}

// Names the files a run left behind, each after a blank, or gives an empty string. Every entry of
// the spool folder counts, but in the scratch folder only names with ".qvprint-" do, because the
// output and the job file lie there as well. The error code makes a folder that cannot be opened
// count as empty instead of throwing.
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
    // Taken last, after the printer is made and the sample job read, so that blocks still held
    // from these steps belong to the baseline and are not taken for a leak of a run.
    liveBefore = QVEng_LiveAllocations();
}

// Disarms both kinds of failure, so that a test which ends while one is armed does not pass it on
// to the next test in the same process.
void FaultSweep::TearDown() {
    QVEng_FailAllocationAfter(0, 0);
    QVEng_FailWriteAfter(0, 0);
}

// Makes a printer named after its model and turns play to it. The member changes before the
// command runs, so it stays changed when the creation fails. The ASSERT then leaves only this
// helper, not the calling test.
void FaultSweep::usePrinter(const std::string& model) {
    printer = model;
    ASSERT_EQ(printerCommand({"create", printer, "--model", model}), 0);
}

// Turns job text into a description by way of a file, since the reader takes a path. Each call
// overwrites the same file in the scratch folder.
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

// One complete run with a player of its own, from loading the driver to closing it, so that
// failures on enabling and on closing fall within the sweep too. If the driver does not open, no
// job is played and the report stays as it was constructed. The output is read only after close,
// when the player is done with the file.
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

// Fails the allocations of a job one point at a time and returns the distinct outcomes, sorted and
// joined by commas, for the test to look at. With sticky set, the chosen allocation and those
// after it fail; without it, just that one does.
std::string FaultSweep::sweepAllocations(bool sticky, const job::JobDescription& job, SweepPoints points) {
    const uint64_t callsBefore = QVEng_AllocationCalls();
    const Played whole = play(job);
    const uint64_t count = QVEng_AllocationCalls() - callsBefore;
    EXPECT_TRUE(whole.opened) << whole.openError;
    EXPECT_TRUE(whole.report.ok) << (whole.report.messages.empty() ? whole.openError : whole.report.messages[0]);
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "a clean run gives every block back";
    // Without a good run there is no stream to compare with, and without a count there are no
    // points to choose.
    if (!whole.report.ok || count == 0) return "no clean run";
    // QV_SWEEP_ALL=1 fails every allocation whatever the sampling.
    const bool all = std::getenv("QV_SWEEP_ALL") != nullptr;
    // QV_SWEEP_FROM=N starts the sweep at N and QV_SWEEP_TO=M ends it at M
    // (to look at one finding).
    uint64_t first = 1, last = count;
    if (const char* from = std::getenv("QV_SWEEP_FROM")) first = std::strtoull(from, nullptr, 10);
    // Held to count, since an allocation beyond the end of the run would never be reached and the
    // run would prove nothing.
    if (const char* to = std::getenv("QV_SWEEP_TO")) last = std::min<uint64_t>(count, std::strtoull(to, nullptr, 10));
    std::vector<uint64_t> failing;
    if (all || (points.sampled == 0 && count <= points.runs)) {
        for (uint64_t n = first; n <= last; ++n) failing.push_back(n);
        std::printf("[ sweep    ] %llu allocations in a run; failing %s every allocation\n",
                    static_cast<unsigned long long>(count), sticky ? "from" : "at");
    } else if (points.sampled == 0) {
        // Rounds up, so that the stepped part has at most points.runs points; the dense part at
        // the start comes on top of it. With 1000 allocations, runs 300 and everyUpTo 50 the step
        // is 1299 / 300 = 4, and the sweep takes 1 to 50, then 54, 58 and so on. points.runs is
        // the divisor and must not be zero.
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
        // The engine's sequence is fixed by the C++ standard, but the way a distribution maps it
        // to a range is not, so a seed repeats its sample only with the same standard library.
        std::mt19937_64 random(seed);
        std::set<uint64_t> drawn;
        for (uint64_t n = first; n <= std::min(last, points.everyUpTo); ++n) drawn.insert(n);
        // With 1000 allocations and everyUpTo 50, low is 51 and quarter 750: even draws come from
        // 51 to last, odd ones from 750 to last. Should last lie below quarter, the odd draws all
        // give last. The loop tests low <= last because a distribution must not get a reversed
        // range. Points drawn twice collapse in the set, so fewer than points.sampled may remain.
        const uint64_t low = std::max(first, points.everyUpTo + 1), quarter = std::max(low, count - count / 4);
        for (uint64_t i = 0; low <= last && i < points.sampled; ++i)
            drawn.insert(std::uniform_int_distribution<uint64_t>(i % 2 ? std::min(quarter, last) : low, last)(random));
        failing.assign(drawn.begin(), drawn.end());
        std::printf("[ sweep    ] %llu allocations in a run; failing %s %zu of them, seed %u (QV_SWEEP_SEED; "
                    "QV_SWEEP_ALL=1 fails every one)\n",
                    static_cast<unsigned long long>(count), sticky ? "from" : "at", failing.size(), seed);
    }

    std::set<std::string> outcomes;
    // The running test's own record. A passing EXPECT adds no part to it, so a count that grows
    // across checkRun means that this run had a finding.
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (const uint64_t n : failing) {
        SCOPED_TRACE(std::string(sticky ? "allocations from " : "allocation ") + std::to_string(n) + " of " +
                     std::to_string(count));
        // Armed directly before the run, so that n counts from the run's first allocation, as
        // count did. The engine takes 32 bits, so n has to fit in them.
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), sticky ? 1 : 0);
        const Played run = play(job);
        // Disarmed before anything is checked or written down, so that the failure touches the run
        // alone.
        QVEng_FailAllocationAfter(0, 0);
        const int partsBefore = result.total_part_count();
        outcomes.insert(checkRun(run, whole));
        if (result.total_part_count() != partsBefore) keepFinding(job, run, whole, n);
        // Blocks left over would show up again in the check of each later run and hide which
        // allocation lost them, so the sweep ends at the first.
        if (QVEng_LiveAllocations() != liveBefore) break;
    }
    std::string seen;
    for (const std::string& o : outcomes) seen += (seen.empty() ? "" : ", ") + o;
    std::printf("[ sweep    ] outcomes: %s\n", seen.c_str());
    return seen;
}

// Judges a run with a failed allocation and names its outcome. Lost blocks and files left behind
// are checked first, because they are wrong whatever the outcome. Then there are three ways out:
// the driver did not enable and says why, the job printed its whole stream, or it failed with a
// message, the failed call and the right error.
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

// Writes the evidence of a finding to the folder in QV_SWEEP_OUT and does nothing when that is
// unset or empty. The job and the whole stream are stored once per test, each finding replacing
// them, while the failed stream carries n in its name.
void FaultSweep::keepFinding(const job::JobDescription& job, const Played& run, const Played& whole, uint64_t n) const {
    const char* out = std::getenv("QV_SWEEP_OUT");
    if (!out || !*out) return;
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    // The names of parameterized tests contain slashes, which would be taken for folders in the
    // path.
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
    // Appended, so that the findings of a sweep gather in one list, one line each.
    std::ofstream(dir / (name + ".findings"), std::ios::app) << what << "\n";
}

// Sums the counts in full but keeps only the first kKeptFindings texts, so the counts may be
// higher than the number of findings listed.
void WriteTally::add(const WriteTally& other) {
    jobs += other.jobs;
    writes += other.writes;
    runs += other.runs;
    lostRuns += other.lostRuns;
    lateRuns += other.lateRuns;
    for (int k = 0; k < kHandlerKinds; ++k) {
        landed[k] += other.landed[k];
        lost[k] += other.lost[k];
        late[k] += other.late[k];
    }
    for (const std::string& f : other.findings)
        if (findings.size() < kKeptFindings) findings.push_back(f);
}

std::string WriteTally::table(bool all) const {
    char line[160];
    std::snprintf(line, sizeof line, "[ writes   ] %llu jobs, %llu writes, %llu runs with a write failed: %llu lost, "
                  "%llu answered late\n", static_cast<unsigned long long>(jobs), static_cast<unsigned long long>(writes),
                  static_cast<unsigned long long>(runs), static_cast<unsigned long long>(lostRuns),
                  static_cast<unsigned long long>(lateRuns));
    std::string text = line;
    std::snprintf(line, sizeof line, "[ writes   ] %-18s %8s %8s %8s\n", "failed in", "runs", "lost", "late");
    text += line;
    for (int k = 0; k < kHandlerKinds; ++k) {
        // Without all, handler kinds in which no write failed are left out of the table.
        if (!all && landed[k] == 0) continue;
        std::snprintf(line, sizeof line, "[ writes   ] %-18s %8llu %8llu %8llu\n", kindName(static_cast<HandlerKind>(k)),
                      static_cast<unsigned long long>(landed[k]), static_cast<unsigned long long>(lost[k]),
                      static_cast<unsigned long long>(late[k]));
        text += line;
    }
    return text;
}

// Learns from two runs of the same job which bytes may differ between runs, and marks them in
// variable, which has one entry for each byte of the first stream.
WholeStream::WholeStream(const std::string& first, const std::string& second) : bytes(first) {
    variable.assign(first.size(), false);
    // With different lengths the positions no longer correspond, so a comparison byte by byte
    // would mark almost anything. The streams cannot be equal here, so consistent becomes false.
    if (first.size() != second.size()) {
        // The numbers changed their count of digits between the runs (or
        // something else changed): no byte is known to vary.
        consistent = first == second;
        return;
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Bytes already marked belong to a number handled at its first difference. For "f119"
        // against "f120" the difference at index 2 marks indexes 1 to 3, so a later "f200" still
        // matches although its leading digit did not vary between these two runs.
        if (first[i] == second[i] || variable[i]) continue;
        variable[i] = true;
        if (!isDigit(first[i])) continue;
        // A number's every digit varies with it.
        for (std::size_t k = i; k > 0 && isDigit(first[k - 1]); --k) variable[k - 1] = true;
        for (std::size_t k = i + 1; k < first.size() && isDigit(first[k]); ++k) variable[k] = true;
    }
}

// Counts the leading bytes of a run that agree with the whole stream, letting any byte pass where
// variable is set. The run is a beginning of the stream exactly when the result equals run.size().
// A run longer than the stream gets at most bytes.size() and so fails that test.
std::size_t WholeStream::beginningUpTo(const std::string& run) const {
    const std::size_t n = std::min(run.size(), bytes.size());
    for (std::size_t i = 0; i < n; ++i)
        if (run[i] != bytes[i] && !variable[i]) return i;
    return n;
}

// Plays the job twice in a row, so that numbers which move on from job to job show up as
// differences. The first run is handed back in whole and also supplies the bytes to compare with.
WholeStream FaultSweep::playWhole(const job::JobDescription& job, Played& whole) {
    whole = play(job);
    const Played again = play(job);
    WholeStream stream(whole.output, again.output);
    EXPECT_EQ(again.report.ok, whole.report.ok);
    return stream;
}

// Judges a run with a failed write. False means that the failure was lost or answered late, with
// the reason in finding, which the sweep counts instead of failing the test on the spot. True
// means that the right call answered; the expectations may still have recorded failures.
bool FaultSweep::checkWriteRun(const Played& run, const WholeStream& whole, const WriteSite& site, std::string& finding) {
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
    EXPECT_EQ(leftovers(), "") << "no spool file and no stream file outlives its run";
    EXPECT_TRUE(run.opened) << run.openError;
    EXPECT_FALSE(run.report.ok) << "never a success with a short stream";
    EXPECT_EQ(run.report.outputError, EIO);
    // A failure no call answered, or a later call than the one it came in:
    // the job went on after it (what it wrote after it is what going on
    // wrote), and the sweep counts it.
    if (run.report.failedCall.empty()) {
        // sweepWrites tells lost from late by this first word, so the two texts must keep their
        // beginnings.
        finding = "lost: no entry point failed";
        return false;
    }
    // An empty site.entry names no call to compare with, so such a run is not counted as late.
    if (!site.entry.empty() && run.report.failedCall != site.entry) {
        finding = "late: Drv" + site.entry + " answered success, Drv" + run.report.failedCall + " failed";
        return false;
    }
    EXPECT_TRUE(run.report.error == kCancelled || run.report.error == kNotConnected)
        << run.report.failedCall << " error " << run.report.error;
    EXPECT_EQ(run.report.messages.size(), 1u);
    if (!run.report.messages.empty()) {
        EXPECT_EQ(run.report.messages[0].rfind("cannot write the print stream to " + output + ": Input/output error",
                                               0),
                  0u)
            << run.report.messages[0];
    }
    // A beginning of the whole stream, up to the numbers the driver gives
    // its downloads from job to job: nothing was written after the failure.
    const std::size_t same = whole.beginningUpTo(run.output);
    EXPECT_TRUE(same == run.output.size() && run.output.size() < whole.bytes.size())
        << "what was written is a beginning of the whole stream; it differs at byte " << same << " of "
        << run.output.size() << " (the whole stream has " << whole.bytes.size() << "): "
        << qvtest::printable(run.output.substr(same, 60)) << " against "
        << qvtest::printable(whole.bytes.substr(std::min(same, whole.bytes.size()), 60));
    return true;
}

// Keeps a lost or late write in a form that can be played again, and like keepFinding does nothing
// without QV_SWEEP_OUT. The caller's name goes into the file name, so sweeps that share a name
// also share their files.
void FaultSweep::keepWriteFinding(const job::JobDescription& job, const std::string& name, WriteFault fault,
                                  uint64_t n, const std::string& finding) const {
    const char* out = std::getenv("QV_SWEEP_OUT");
    if (!out || !*out) return;
    const std::filesystem::path dir(out);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string file = name.empty() ? "write-sweep" : name;
    for (char& c : file)
        if (c == '/' || c == ' ') c = '-';
    // The job, the printer and the write to fail at its head: the file
    // repeats the run (tools/fault-sweeps --repeat FILE).
    const std::string mode = fault == WriteFault::Once ? "once" : "from";
    const std::string head = "# write-sweep printer " + printer + " write " + std::to_string(n) + " " + mode +
                             "\n# " + finding + "\n";
    // The ending keeps the two kinds of failure apart for the same write: write 7 gives "-write-7"
    // when it fails alone and "-write-7-on" when the later ones fail too.
    file += "-write-" + std::to_string(n) + (fault == WriteFault::Once ? "" : "-on");
    std::ofstream(dir / (file + ".job"), std::ios::binary) << head << hosttest::readFile(job.source);
    std::ofstream(dir / "writes.findings", std::ios::app)
        << file << ".job: printer " << printer << ", write " << n << (fault == WriteFault::Once ? " failing" : " on failing")
        << ": " << finding << "\n";
}

// Fails the test once for a whole tally. The totals cover all counted runs, while the list below
// them holds only the findings the tally kept.
void FaultSweep::expectNoneLost(const WriteTally& tally) {
    std::printf("%s", tally.table(false).c_str());
    std::fflush(stdout);
    std::string said;
    for (const std::string& f : tally.findings) said += "\n  " + f;
    EXPECT_EQ(tally.lostRuns + tally.lateRuns, 0u)
        << tally.lostRuns << " runs lost their write's failure and " << tally.lateRuns
        << " had it answered late by a later call; the first:" << said;
}

// Fails each write of the job, first alone and then together with those after it, and returns the
// counts for expectNoneLost or for adding to a larger tally. A list in only limits the sweep to
// these writes; a null pointer means no limit.
WriteTally FaultSweep::sweepWrites(const job::JobDescription& job, const std::string& name,
                                   const std::vector<uint64_t>* only) {
    WriteTally tally;
    WriteProbe probe;
    probe.arm(WriteFault::None, 0);
    Played whole;
    WholeStream stream = playWhole(job, whole);
    // playWhole played the job twice under the probe, so half of the writes seen belong to one
    // run. This relies on both runs making the same number of writes.
    const uint64_t count = probe.writes() / 2;
    EXPECT_TRUE(whole.report.ok) << (whole.report.messages.empty() ? whole.openError : whole.report.messages[0]);
    EXPECT_GT(count, 0u);
    if (!whole.report.ok || count == 0) return tally;
    tally.jobs = 1;
    tally.writes = count;
    // QV_SWEEP_WRITE=N fails that write alone (to look at one finding).
    uint64_t first = 1, last = count;
    if (const char* at = std::getenv("QV_SWEEP_WRITE")) first = last = std::strtoull(at, nullptr, 10);
    for (const WriteFault fault : {WriteFault::Once, WriteFault::FromOn}) {
        for (uint64_t n = first; n <= last && n <= count; ++n) {
            if (only && std::find(only->begin(), only->end(), n) == only->end()) continue;
            SCOPED_TRACE(std::string(fault == WriteFault::Once ? "write " : "writes from ") + std::to_string(n) +
                         " of " + std::to_string(count) + " failing, printer " + printer);
            probe.arm(fault, n);
            Played run = play(job);
            if (stream.beginningUpTo(run.output) != run.output.size() || !stream.consistent) {
                // Once in a while the numbers of the downloads gain a
                // digit between runs: the whole stream again, then the run.
                stream = playWhole(job, whole);
                probe.arm(fault, n);
                run = play(job);
            }
            // Read before the probe is armed anew, while it still describes this run.
            const bool failed = probe.failed();
            const WriteSite site = probe.site();
            probe.arm(WriteFault::None, 0);
            EXPECT_TRUE(failed) << "the run came as far as the write";
            if (!failed) continue;
            const int kind = static_cast<int>(site.kind);
            // QV_SWEEP_SITES=1 prints where each failed write came.
            if (std::getenv("QV_SWEEP_SITES"))
                std::printf("[ site     ] write %llu%s: %s\n", static_cast<unsigned long long>(n),
                            fault == WriteFault::Once ? "" : " on", describeSite(site).c_str());
            ++tally.runs;
            // Counted for every run whose write failed, whatever the verdict, so lost and late are
            // each a part of landed for the same kind.
            ++tally.landed[kind];
            std::string finding;
            if (!checkWriteRun(run, stream, site, finding)) {
                ++(finding.rfind("lost", 0) == 0 ? tally.lostRuns : tally.lateRuns);
                ++(finding.rfind("lost", 0) == 0 ? tally.lost : tally.late)[kind];
                const std::string said = printer + ", " + (name.empty() ? job.source : name) + ", write " +
                                         std::to_string(n) + (fault == WriteFault::Once ? "" : " on") + ": " +
                                         finding + "; the write came " + describeSite(site);
                // Only the list in the tally is capped; keepWriteFinding is still called for each
                // finding.
                if (tally.findings.size() < WriteTally::kKeptFindings) tally.findings.push_back(said);
                keepWriteFinding(job, name, fault, n, finding + " (" + kindName(site.kind) + ")");
            }
            if (QVEng_LiveAllocations() != liveBefore) return tally;
        }
    }
    return tally;
}

}  // namespace faulttest
