// Fault sweeps over a job whose pages the driver spools (reverse order):
// the engine's allocation failing at the Nth allocation, and a spooled
// page cut at each of its lengths (the pack file that holds the pages cut
// at each of its lengths) before the pages are replayed.
// Every run ends without a crash and with every engine block given back;
// a run reported as printed has the whole stream; a failed run says why;
// and no run leaves a spool file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chunked_play.h"
#include "fault_sweep.h"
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
constexpr std::size_t kDamageSample = 6;
#else
constexpr uint64_t kRuns = 600;
constexpr std::size_t kDamageSample = 24;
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

// The pack files in the folder (the pages of a job, ".spk"), by name.
std::vector<fs::path> packsIn(const fs::path& folder) {
    std::vector<fs::path> packs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".spk") packs.push_back(entry.path());
    std::sort(packs.begin(), packs.end());
    return packs;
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
    // driver; `beforeChunk(n)` runs before the nth page is handed on (and
    // once more, n = pages + 1, before the document ends).
    JobReport play(const std::function<void(std::size_t)>& beforeChunk = nullptr) {
        return play(job, "office", beforeChunk);
    }
    JobReport play(const job::JobDescription& job, const std::string& printer,
                   const std::function<void(std::size_t)>& beforeChunk) {
        return hosttest::playInChunks(job, printer, output, jobIds, beforeChunk);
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
    // QV_SWEEP_ALL=1 (tools/fault-sweeps) fails every allocation.
    const uint64_t step = std::getenv("QV_SWEEP_ALL") ? 1 : std::max<uint64_t>(1, count / kRuns);
    std::printf("[ sweep    ] %llu allocations in a spooled run; failing every %lluth (QV_SWEEP_ALL=1: every one)\n",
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
        for (const fs::path& pack : packsIn(spoolFolder))
            size = std::max<std::size_t>(size, fs::file_size(pack));
    });
    ASSERT_GT(size, 0u);
    const std::size_t step = std::max<std::size_t>(1, size / kRuns);
    for (std::size_t at = 0; at < size; at += step) {
        SCOPED_TRACE("cut at " + std::to_string(at));
        // The pack of the spooled pages cut there: the page it cuts (and
        // every page after it) ends short.
        const JobReport run = play([&](std::size_t chunk) {
            if (chunk != 3) return;
            const std::vector<fs::path> packs = packsIn(spoolFolder);
            if (packs.empty() || fs::file_size(packs.front()) <= at) return;
            fs::resize_file(packs.front(), at);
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

// A manual-duplex job whose spooled pages are damaged before its break:
// the break hands the first pass on, and meets the damaged page there.
// The job fails with the damaged page's reason (and writes no more than a
// beginning of its stream), the booklet's too; it never ends as printed,
// nor as a job that asked for no manual duplex.
TEST_F(SpoolFaultSweep, APageDamagedBeforeTheManualDuplexBreakFailsTheJob) {
    const char* const kinds[] = {"duplex long\nmanualduplex on\n", "duplex long\nmanualduplex on\nbooklet on\n"};
    ASSERT_EQ(printerCommand({"create", "duplexer", "--model", "pcl5e-manual-duplex-600"}), 0);
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::string text = std::string("job \"Break\"\n") + kind;
        for (int n = 1; n <= 3; ++n)
            text += "page\ntext 300 300 \"Page " + std::to_string(n) + "\" size 14\nrect 300 600 400 200\nendpage\n";
        text += "duplexbreak\n";
        job::JobDescription breaking;
        std::string error;
        ASSERT_TRUE(job::parseJob("break.job", text, breaking, error)) << error;
        fs::create_directories(spoolFolder);
        fs::remove(output);
        bool damaged = false;
        const JobReport run = play(breaking, "duplexer", [&](std::size_t chunk) {
            if (chunk != 4) return;
            for (const fs::path& pack : packsIn(spoolFolder)) {
                fs::resize_file(pack, fs::file_size(pack) / 2);
                damaged = true;
            }
        });
        fs::create_directories(spoolFolder);
        ASSERT_TRUE(damaged) << "the pages were spooled";
        EXPECT_FALSE(run.ok) << "a damaged job never ends as printed";
        EXPECT_EQ(run.error, ERROR_FILE_CORRUPT) << run.failedCall;
        EXPECT_FALSE(run.messages.empty());
        for (const std::string& m : run.messages)
            EXPECT_EQ(m.find("no effect"), std::string::npos) << m;
        EXPECT_EQ(filesIn(spoolFolder), 0u) << "no spool file outlives its job";
        EXPECT_EQ(QVEng_LiveAllocations(), liveBefore);
    }
}

// --- Spool files damaged while the job runs ------------------------------------------------

// One way a spool file or the folder goes wrong under a running job;
// `salt` varies where a byte is flipped. Answers what was done, when the
// damage needs saying beyond its name (where a byte was flipped).
struct Damage {
    const char* name;
    std::string (*apply)(const fs::path& file, uint32_t salt);
};

// One byte of the file, at a place the salt chooses, changed to another
// value: inside a value, a value that still reads as one.
std::string flipOneByte(const fs::path& f, uint32_t salt) {
    const std::size_t size = fs::file_size(f);
    if (size == 0) return "nothing to flip";
    std::mt19937 random(salt);
    const std::size_t at = random() % size;
    const auto mask = static_cast<unsigned char>(1u + random() % 255u);
    std::fstream file(f, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(at));
    const auto was = static_cast<unsigned char>(file.get());
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(was ^ mask));
    return "byte " + std::to_string(at) + " of " + std::to_string(size) + " xor " + std::to_string(mask);
}

const Damage kDamages[] = {
    {"removed", [](const fs::path& f, uint32_t) { fs::remove(f); return std::string(); }},
    {"emptied", [](const fs::path& f, uint32_t) { fs::resize_file(f, 0); return std::string(); }},
    {"cut short", [](const fs::path& f, uint32_t) { fs::resize_file(f, fs::file_size(f) / 2); return std::string(); }},
    {"overwritten",
     [](const fs::path& f, uint32_t) {
         const std::string bytes(fs::file_size(f), '\xA5');
         std::ofstream(f, std::ios::binary | std::ios::in) << bytes;
         return std::string();
     }},
    {"folder removed", [](const fs::path& f, uint32_t) { fs::remove_all(f.parent_path()); return std::string(); }},
    // Three places for each file, job and moment (the salt tells them
    // apart): over the cases a flip meets the file's framing, its index and
    // its values.
    {"one byte flipped", flipOneByte},
    {"one byte flipped", flipOneByte},
    {"one byte flipped", flipOneByte},
};

// The jobs that spool, each with the printer it needs: each filter that
// keeps pages on disk, and their combinations.
struct SpoolingJob {
    const char* settings;
    const char* model;
};

const SpoolingJob kSpoolingJobs[] = {
    {"order reverse\n", "pcl5e-600"},
    {"copies 2\ntemperature low\n", "pcl5e-600"},
    {"booklet on\n", "pcl5e-600"},
    {"duplex long\nmanualduplex on\n", "pcl5e-manual-duplex-600"},
    {"order reverse\ncopies 2\ntemperature low\n", "pcl5e-600"},
    {"order reverse\nnup 2\n", "pcl5e-600"},
    {"order reverse\nduplex long\n", "pcl5e-600"},
    {"booklet on\norder reverse\ncopies 2\ntemperature low\n", "pcl5e-600"},
    {"order reverse\ncopies 2\ntemperature low\n", "pclxl-600"},
    {"booklet on\n", "ps-600"},
};

constexpr int kDamagePages = 5;

std::string damageJob(const SpoolingJob& kind) {
    std::string text = std::string("job \"Damaged\"\n") + kind.settings;
    for (int n = 1; n <= kDamagePages; ++n)
        text += "page\ntext 300 300 \"Page " + std::to_string(n) + "\" font \"DejaVu Sans\" size 14\n"
                "rect 300 600 400 200 gray 40\nendpage\n";
    return text;
}

// Each spooling job, with each kind of its spool files (page files and
// font files, by extension) damaged each way before its third page, before
// its last and before its end: every run fails with the damaged page's
// reason (or, for the folder, with a reason) having written only a
// beginning of the job, or prints the whole job; none prints a short or other job with
// success. A byte flipped at a place the seed and the case choose counts
// as damage too (the file's check finds it). A sample that changes with
// the commit runs here (QV_DAMAGE_SEED repeats one, the flipped places
// with it); QV_DAMAGE_ALL=1 (tools/fault-sweeps) runs every case and,
// with QV_SWEEP_OUT=DIR, writes each failing case's job into DIR, with
// what was damaged where.
TEST_F(SpoolFaultSweep, ASpoolFileDamagedWhileASpoolingJobRunsFailsItOrItPrintsWhole) {
    struct Case {
        const SpoolingJob* kind;
        const Damage* damage;
        std::size_t moment;  // the chunk before which the damage is done
        std::string extension;
    };
    std::vector<Case> cases;
    const std::size_t moments[] = {3, kDamagePages, kDamagePages + 1};
    // Pages are kept in pack files (".spk"); the page extensions stay for
    // a page file of its own, which no job should make any more.
    const char* extensions[] = {".spk", ".rpg", ".rft", ".cpg", ".cft", ".dpg", ".dft", ".pg", ".fnt"};
    for (const SpoolingJob& kind : kSpoolingJobs)
        for (const Damage& damage : kDamages)
            for (const std::size_t moment : moments)
                for (const char* extension : extensions) cases.push_back({&kind, &damage, moment, extension});
    const unsigned seed = faulttest::commitSeed("QV_DAMAGE_SEED");
    const bool all = std::getenv("QV_DAMAGE_ALL") != nullptr;
    std::mt19937 random(seed);
    std::shuffle(cases.begin(), cases.end(), random);
    // A case whose job makes no file of its kind at its moment is passed
    // over: the sample takes the first that apply.
    const std::size_t wanted = all ? cases.size() : kDamageSample;

    std::map<std::string, std::string> wholeStreams;
    std::map<std::string, std::set<std::string>> printersMade;
    std::size_t held = 0, failed = 0;
    for (const Case& c : cases) {
        if (held >= wanted) break;
        std::string name = std::string(c.kind->settings) + " on " + c.kind->model + ", " + c.extension + " " +
                           c.damage->name + " before chunk " + std::to_string(c.moment);
        // The place of a flipped byte follows from the seed and the case.
        const uint32_t salt = seed ^ static_cast<uint32_t>(std::hash<std::string>()(name) +
                                                           static_cast<std::size_t>(c.damage - kDamages));
        SCOPED_TRACE(name);
        if (printersMade[c.kind->model].empty()) {
            ASSERT_EQ(printerCommand({"create", c.kind->model, "--model", c.kind->model}), 0);
            printersMade[c.kind->model].insert(c.kind->model);
        }
        job::JobDescription spooling;
        std::string error;
        ASSERT_TRUE(job::parseJob("damaged.job", damageJob(*c.kind), spooling, error)) << error;
        fs::create_directories(spoolFolder);
        const std::string key = std::string(c.kind->settings) + c.kind->model;
        if (!wholeStreams.count(key)) {
            fs::remove(output);
            // QV_SPOOL_FILES_OUT=DIR keeps a copy of the spool files as they
            // are before the document ends (real page and font files: the
            // seeds of the spool files' fuzz target).
            const char* keepFiles = std::getenv("QV_SPOOL_FILES_OUT");
            const JobReport whole = play(spooling, c.kind->model, [&](std::size_t chunk) {
                if (!keepFiles || !*keepFiles || chunk != kDamagePages + 1) return;
                fs::create_directories(keepFiles);
                for (const auto& entry : fs::directory_iterator(spoolFolder))
                    fs::copy_file(entry.path(), fs::path(keepFiles) / (std::string(c.kind->model) + "-" +
                                                                      entry.path().filename().string()),
                                  fs::copy_options::overwrite_existing);
            });
            ASSERT_TRUE(whole.ok) << (whole.messages.empty() ? "" : whole.messages[0]);
            wholeStreams[key] = hosttest::readFile(output);
        }
        fs::remove(output);
        bool damaged = false;
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result.total_part_count();
        struct KeepFailingCase {
            const ::testing::TestResult& result;
            int partsBefore;
            std::string job, what;
            ~KeepFailingCase() {
                const char* out = std::getenv("QV_SWEEP_OUT");
                if (!out || !*out || result.total_part_count() == partsBefore) return;
                std::error_code ec;
                fs::create_directories(out, ec);
                const std::string stem = std::string(out) + "/damage-" + std::to_string(std::hash<std::string>()(what));
                std::ofstream(stem + ".job") << job;
                std::ofstream(stem + ".txt") << what << "\n";
            }
        } keep{result, partsBefore, damageJob(*c.kind), name};
        const JobReport run = play(spooling, c.kind->model, [&](std::size_t chunk) {
            if (chunk != c.moment) return;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(spoolFolder))
                if (entry.path().extension() == c.extension) files.push_back(entry.path());
            if (files.empty()) return;
            std::sort(files.begin(), files.end());
            const std::string done = c.damage->apply(files.front(), salt);
            if (!done.empty()) keep.what += " (" + done + ")";
            damaged = true;
        });
        SCOPED_TRACE(keep.what);
        fs::create_directories(spoolFolder);
        ASSERT_EQ(QVEng_LiveAllocations(), liveBefore);
        EXPECT_EQ(filesIn(spoolFolder), 0u) << "no spool file outlives its job";
        EXPECT_EQ(streamFilesIn(store.path()), 0u) << "no stream file outlives its job";
        if (!damaged) {
            EXPECT_TRUE(run.ok) << (run.messages.empty() ? "" : run.messages[0]);
            continue;
        }
        ++held;
        if (run.ok) {
            EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output), wholeStreams[key]), "")
                << "a job reported as printed has every page as it was drawn";
            continue;
        }
        ++failed;
        EXPECT_FALSE(run.messages.empty()) << "a failure is said";
        if (std::string(c.damage->name) != "folder removed") {
            EXPECT_EQ(run.error, ERROR_FILE_CORRUPT) << run.failedCall;
        }
        // What was written (kept here) is a beginning of the whole job.
        const std::string written = hosttest::readFile(output);
        EXPECT_EQ(hosttest::streamDifference(written.substr(0, faulttest::abortClosingStart(written)),
                                             wholeStreams[key], true),
                  "");
    }
    std::printf("[ damage   ] seed %u: %zu damaged runs held (%zu failed, the rest printed whole) of %zu cases\n", seed,
                held, failed, cases.size());
    EXPECT_GT(held, 0u);
}

}  // namespace
