// Fault sweeps over a job whose pages the driver spools (reverse order):
// the engine's allocation failing at the Nth allocation, and a spooled
// page's file cut at each of its lengths before the pages are replayed.
// Every run ends without a crash and with every engine block given back;
// a run reported as printed has the whole stream; a failed run says why;
// and no run leaves a spool file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "job_session.h"
#include "printer_command.h"

namespace {

using hosttest::Store;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kRuns = 150;
#else
constexpr uint64_t kRuns = 600;
#endif

const char kSpooledJob[] =
    "job \"Spooled\"\norder reverse\n"
    "page\ntext 300 300 \"First page\" size 14\nrect 100 100 200 200 gray 30\nendpage\n"
    "page\ntext 300 300 \"Second page\" font \"Courier\" size 12\nendpage\n"
    "page\nrect 500 500 300 100\nendpage\n";

std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) n += entry.is_regular_file();
    return n;
}

// Files beside the output that held a run's stream.
std::size_t streamFilesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        n += entry.path().filename().string().find(".qvprint-") != std::string::npos;
    return n;
}

class SpoolFaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
        ASSERT_EQ(printerCommand({"create", "office"}), 0);
        spoolFolder = store.printers() / "Spool" / "Printers";
        fs::create_directories(spoolFolder);
        std::string error;
        ASSERT_TRUE(job::parseJob("spooled.job", kSpooledJob, job, error)) << error;
        output = (store.path() / "out.prn").string();
        liveBefore = QVEng_LiveAllocations();
    }
    void TearDown() override { QVEng_FailAllocationAfter(0, 0); }

    // Loads and enables the driver, plays the job, disables and unloads the
    // driver; `beforeChunk(n)` runs before the nth page is handed on.
    JobReport play(const std::function<void(std::size_t)>& beforeChunk = nullptr) {
        JobPlayer player;
        std::string error;
        if (!player.open(hosttest::binDir() + "/qvdrv.so", error)) {
            JobReport refused;
            refused.messages.push_back(error);
            refused.failedCall = "the driver did not enable";
            return refused;
        }
        std::size_t at = 0, chunks = 0;
        auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
            if (beforeChunk) beforeChunk(++chunks);
            chunk.clear();
            while (at < job.statements.size()) {
                chunk.push_back(job.statements[at++]);
                if (std::holds_alternative<job::PageEnd>(chunk.back().body)) break;
            }
            return true;
        };
        JobReport report;
        {
            JobSession session(&player.entries(), jobIds, true, next, &job.statements, job.source, "office", output);
            report = session.play();
        }
        player.close();
        return report;
    }

    Store store;
    fs::path spoolFolder;
    job::JobDescription job;
    std::string output;
    std::atomic<DWORD> jobIds{1};
    int64_t liveBefore = 0;
};

TEST_F(SpoolFaultSweep, AnAllocationFailingAnywhereInASpooledJobFailsItOrPrintsItWhole) {
    const uint64_t before = QVEng_AllocationCalls();
    const JobReport whole = play();
    const uint64_t count = QVEng_AllocationCalls() - before;
    ASSERT_TRUE(whole.ok);
    const std::string wholeStream = hosttest::readFile(output);
    ASSERT_EQ(filesIn(spoolFolder), 0u);
    const uint64_t step = std::max<uint64_t>(1, count / kRuns);
    std::printf("[ sweep    ] %llu allocations in a spooled run; failing every %lluth\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(step));
    std::set<std::string> outcomes;
    for (uint64_t n = 1; n <= count; n += step) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
        const JobReport run = play();
        QVEng_FailAllocationAfter(0, 0);
        ASSERT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
        ASSERT_EQ(filesIn(spoolFolder), 0u) << "no spool file outlives its job";
        ASSERT_EQ(streamFilesIn(store.path()), 0u) << "no stream file outlives its job";
        if (run.ok) {
            EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output), wholeStream), "");
            outcomes.insert("printed");
        } else {
            EXPECT_FALSE(run.messages.empty()) << "a failure is said";
            EXPECT_FALSE(run.failedCall.empty());
            // A page store that failed for want of memory says so, not
            // that the disk is full.
            if (run.failedCall != "the driver did not enable") {
                EXPECT_EQ(run.error, ERROR_NOT_ENOUGH_MEMORY) << run.failedCall;
            }
            outcomes.insert(run.failedCall + " failed (error " + std::to_string(run.error) + ")");
        }
    }
    std::string seen;
    for (const std::string& o : outcomes) seen += (seen.empty() ? "" : ", ") + o;
    std::printf("[ sweep    ] outcomes: %s\n", seen.c_str());
}

// The first page's file, once the last page is being spooled, is cut short
// at each of its lengths: the job fails naming a damaged page, or, when the
// cut took only space past the store's end, prints whole; never a short job
// reported as printed.
TEST_F(SpoolFaultSweep, ASpooledPageCutAtAnyLengthFailsTheJob) {
    const JobReport whole = play();
    ASSERT_TRUE(whole.ok);
    const std::string wholeStream = hosttest::readFile(output);
    std::size_t size = 0, printed = 0;
    play([&](std::size_t chunk) {
        if (chunk != 3) return;
        for (const auto& entry : fs::directory_iterator(spoolFolder))
            if (entry.path().extension() == ".rpg") size = std::max<std::size_t>(size, fs::file_size(entry.path()));
    });
    ASSERT_GT(size, 0u);
    const std::size_t step = std::max<std::size_t>(1, size / kRuns);
    for (std::size_t at = 0; at < size; at += step) {
        SCOPED_TRACE("cut at " + std::to_string(at));
        const JobReport run = play([&](std::size_t chunk) {
            if (chunk != 3) return;
            std::vector<fs::path> pages;
            for (const auto& entry : fs::directory_iterator(spoolFolder))
                if (entry.path().extension() == ".rpg") pages.push_back(entry.path());
            std::sort(pages.begin(), pages.end());
            if (pages.empty() || fs::file_size(pages.front()) <= at) return;
            fs::resize_file(pages.front(), at);
        });
        ASSERT_EQ(QVEng_LiveAllocations(), liveBefore);
        ASSERT_EQ(filesIn(spoolFolder), 0u) << "no spool file outlives its job";
        ASSERT_EQ(streamFilesIn(store.path()), 0u) << "no stream file outlives its job";
        if (run.ok) {
            // Only bytes past the store's end went (space it gave back).
            EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output), wholeStream), "")
                << "a job reported as printed has every page";
            ++printed;
        } else {
            EXPECT_EQ(run.error, ERROR_FILE_CORRUPT) << run.failedCall;
            EXPECT_FALSE(run.messages.empty());
        }
    }
    EXPECT_LT(printed, size / step) << "a cut into the store fails the job";
}

}  // namespace
