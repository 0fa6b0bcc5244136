// Whole jobs through qvprint's job player and the driver module, on the
// printers that spool their pages (reverse order; manual duplex with its
// break after the last page), with text in the printer's fonts, while what
// the driver keeps between pages goes wrong before it is read back: a
// page's spool file cut short, a font file of the spooled pages damaged or
// removed, a write of the stream failing. Each sequence is one job: a
// "kind" line, then pages and the faults between them. The invariants:
//
//   failed   a job whose spooled page or font file was damaged or lost
//            before its replay, or whose stream could not be written,
//            never ends as printed (a replay that cannot load its fonts
//            fails), and says why;
//   told     the user is told to turn the stack only when the printer was
//            told too: the stream holds the break's panel message;
//   let go   no spool file outlives its job.
//
// CI runs a seeded slice (QV_ORDER_SEED repeats it); tools/order-check
// runs it long. What it leaves out: the renders of the jobs that print
// (the spooled-page oracle holds them), the other page languages, damage
// after the replay began, and allocation failures (the fault sweeps').
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "chunked_play.h"
#include "engine/testing.h"
#include "host_test_support.h"
#include "order_harness.h"
#include "printer_command.h"

namespace qvt_job_order_test {

namespace {

namespace fs = std::filesystem;
using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;

enum Kind { kReverse = 0, kManualDuplex = 1 };

std::vector<fs::path> filesOf(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

class Runner {
public:
    Runner() {
        ok_ = printerCommand({"create", "office"}) == 0 &&
              printerCommand({"create", "duplexer", "--model", "pcl5e-manual-duplex-600"}) == 0;
        spool_ = store_.printers() / "Spool" / "Printers";
        output_ = (store_.path() / "out.prn").string();
    }
    bool ready() const { return ok_; }
    ordertest::Tally tally;
    uint64_t damagedJobs = 0;
    uint64_t printedJobs = 0;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Sequence s{{"kind", {pick(2)}}};
        // A job of a few pages, most with one fault among them, some with
        // two, some with none.
        const int pages = 2 + pick(std::max(1, length / 6));
        for (int i = 0; i < pages; ++i) s.push_back({"page", {pick(3)}});
        static const char* const kFaults[] = {"damagepage", "damagefont", "losefont", "failwrite"};
        for (int faults = pick(4) == 0 ? 0 : 1 + (pick(4) == 0); faults > 0; --faults) {
            const std::size_t at = 2 + static_cast<std::size_t>(pick(pages));
            const int fault = pick(4);
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at),
                     Op{kFaults[fault], fault == 3 ? std::vector<int>{1 + pick(12)} : std::vector<int>{pick(4)}});
        }
        return s;
    }

    Verdict run(const Sequence& sequence) {
        ++tally.sequences;
        if (sequence.empty() || sequence.front().name != "kind") return Verdict{};
        const int kind = sequence.front().values.empty() ? 0 : sequence.front().values[0] % 2;
        // The job's text, and the faults due before each of its chunks.
        std::string text = kind == kManualDuplex ? "job \"Order\"\nduplex long\nmanualduplex on\n"
                                                 : "job \"Order\"\norder reverse\n";
        std::vector<std::vector<Op>> before(1);
        int pages = 0;
        for (std::size_t i = 1; i < sequence.size(); ++i) {
            const Op& op = sequence[i];
            if (op.name == "page") {
                const int face = op.values.empty() ? 0 : op.values[0] % 3;
                text += "page\n";
                if (face != 2)
                    text += "text 300 300 \"Page " + std::to_string(++pages) + "\"" +
                            (face == 1 ? " font \"Courier\"" : "") + " size 14\n";
                else
                    ++pages;
                text += "rect 300 600 400 200\nendpage\n";
                before.emplace_back();
            } else if (op.name == "damagepage" || op.name == "damagefont" || op.name == "losefont" ||
                       op.name == "failwrite") {
                before.back().push_back(op);
            }
            ++tally.operations;
        }
        if (pages == 0) return Verdict{};
        if (kind == kManualDuplex) text += "duplexbreak\n";
        job::JobDescription job;
        std::string error;
        if (!job::parseJob("order.job", text, job, error)) return Verdict{"job", error};
        fs::create_directories(spool_);
        fs::remove(output_);

        bool damaged = false;
        uint64_t failingWrite = 0;
        auto faults = [&](std::size_t chunk) {
            // Faults between pages: before the chunk's page; the ones after
            // the last page before the document's end (and the break).
            if (chunk < 2 || chunk > before.size()) return;
            for (const Op& op : before[chunk - 1]) {
                const int n = op.values.empty() ? 0 : op.values[0];
                if (op.name == "damagepage") {
                    for (const fs::path& pack : filesOf(spool_, ".spk")) {
                        fs::resize_file(pack, fs::file_size(pack) / 2);
                        damaged = true;
                    }
                } else if (op.name == "failwrite") {
                    QVEng_FailWriteAfter(0, static_cast<uint32_t>(n));
                    failingWrite = QVEng_WritePrinterCalls() + static_cast<uint64_t>(n);
                } else {
                    const std::vector<fs::path> fonts = fontFiles();
                    if (fonts.empty()) continue;
                    const fs::path& victim = fonts[static_cast<std::size_t>(n) % fonts.size()];
                    if (op.name == "losefont")
                        fs::remove(victim);
                    else
                        fs::resize_file(victim, fs::file_size(victim) / 2);
                    damaged = true;
                }
            }
        };
        const JobReport report = hosttest::playInChunks(job, kind == kManualDuplex ? "duplexer" : "office",
                                                        output_, jobIds_, faults);
        const bool writeFailed = failingWrite != 0 && QVEng_WritePrinterCalls() >= failingWrite;
        QVEng_FailWriteAfter(0, 0);
        ++tally.documents;
        if (writeFailed) ++tally.failedWrites;
        damagedJobs += damaged;
        printedJobs += report.ok;
        const std::string stream = hosttest::readFile(output_);

        ++tally.checks;
        if ((damaged || writeFailed) && report.ok)
            return Verdict{"failed", std::string(damaged ? "a job with a damaged spool file" : "a job whose write failed") +
                                         " ended as printed"};
        ++tally.checks;
        if (!report.ok && report.messages.empty()) return Verdict{"failed", "a failed job said nothing"};
        ++tally.checks;
        const bool turn = std::any_of(report.messages.begin(), report.messages.end(),
                                      [](const std::string& m) { return m.find("put the sheets it printed") != std::string::npos; });
        if (turn && !breakInStream(stream))
            return Verdict{"told", "the user was told to turn the stack the printer was never told of (" +
                                       report.failedCall + ")"};
        ++tally.checks;
        if (!filesOf(spool_, "").empty())
            return Verdict{"let go", std::to_string(filesOf(spool_, "").size()) + " spool files after the job"};
        return Verdict{};
    }

private:
    // The font files of the spooled pages: every spool file but the packs.
    std::vector<fs::path> fontFiles() const {
        std::vector<fs::path> out;
        for (const fs::path& f : filesOf(spool_, ""))
            if (f.extension() != ".spk") out.push_back(f);
        return out;
    }
    // The break's panel message: a second job-control entry into the page
    // language, after the first pass.
    static bool breakInStream(const std::string& stream) {
        const std::string enter = "@PJL ENTER LANGUAGE";
        const std::size_t first = stream.find(enter);
        return first != std::string::npos && stream.find(enter, first + 1) != std::string::npos;
    }

    hosttest::Store store_;
    fs::path spool_;
    std::string output_;
    std::atomic<DWORD> jobIds_{1};
    bool ok_ = false;
};

// CI's slice: 24 jobs of a few pages each (about a second).
constexpr int kCiSequences = 24;
constexpr int kCiOperations = 30;

}  // namespace

TEST(JobOrder, SeededJobsHoldTheInvariants) {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    Runner runner;
    ASSERT_TRUE(runner.ready()) << "the printers could not be made";
    const std::string failure = ordertest::runHarness(
        "jobs", ordertest::seed() ^ 0x10B00000u, kCiSequences, kCiOperations,
        [&](uint32_t seed, int length) { return runner.generate(seed, length); },
        [&](const Sequence& sequence) { return runner.run(sequence); }, runner.tally, [&] {
            return ", " + std::to_string(runner.damagedJobs) + " with damaged spool files, " +
                   std::to_string(runner.printedJobs) + " printed";
        });
    EXPECT_EQ(failure, "");
}

}  // namespace qvt_job_order_test
