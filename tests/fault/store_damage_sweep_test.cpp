// A printer's stored DEVMODE and values file damaged one byte at a time on
// the disk, and its stored files put in from another printer or without
// their seal: each job is refused with a first line of qvprint's own that
// names the damaged file (the way to make the printer anew follows), or
// prints byte for byte as the undamaged printer prints it. Never a job
// printed with other settings than it asked for, or without the printer's
// fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "host_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_store_damage_sweep_test {

namespace {

namespace fs = std::filesystem;
using hosttest::Outcome;
using hosttest::quoted;
using hosttest::readFile;

// Cases the CI run takes, drawn anew for each commit (a run takes some
// 0.1 s in the normal build and several times that in the sanitizer build).
constexpr std::size_t kSample = faulttest::kSanitized ? 40 : 160;

// Settings of the driver's own (reversed, driver copies, a tray
// temperature), text in the printer's disk font and in a downloaded face.
const char kJob[] =
    "job \"Store\"\norder reverse\ncopies 2\ntemperature low\n"
    "page\ntext 300 400 \"Page 1 from the printer's disk\" font \"DejaVu Sans Mono\" size 14\nendpage\n"
    "page\ntext 300 400 \"Page 2 downloaded\" font \"DejaVu Sans\" size 14\nendpage\n"
    "page\ntext 300 400 \"Page 3\" font \"DejaVu Sans Mono\" size 14\nrect 300 600 400 200 gray 40\nendpage\n";

// A job on a damaged store refused as it must be: status 1, nothing
// printed, a first line of qvprint's own naming the damaged file, and the
// way to make the printer anew.
void expectRefused(const Outcome& r, const fs::path& out, const fs::path& file, const std::string& printer) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(out)) << "nothing printed";
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.rfind("qvprint: ", 0), 0u) << r.out;
    EXPECT_NE(first.find(file.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("printer create " + printer), std::string::npos) << r.out;
}

// With QV_SWEEP_OUT=DIR, a case that failed its checks is written into DIR
// as store-<name>: the damaged file, what was done and what qvprint said,
// and the job.
void keepFinding(const std::string& name, const std::string& damaged, const std::string& what, const Outcome& r) {
    const char* keep = std::getenv("QV_SWEEP_OUT");
    if (!keep || !*keep) return;
    fs::create_directories(keep);
    const std::string stem = std::string(keep) + "/store-" + name;
    std::ofstream(stem + ".bin", std::ios::binary) << damaged;
    std::ofstream(stem + ".txt") << what << "\n" << r.out;
    std::ofstream(stem + ".job") << kJob;
}

// Every byte of the two files in turn with QV_DAMAGE_ALL=1 (tools/fault-sweeps),
// else a sample the commit chooses (QV_DAMAGE_SEED repeats one, the masks
// with it). With QV_SWEEP_OUT=DIR a failing case is written into DIR: the
// damaged file and what was done to it.
TEST(StoreDamageSweep, EveryByteOfTheDevModeAndTheValuesFlippedIsRefusedOrPrintsAsBefore) {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    hosttest::Store store;
    auto run = [&](const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args, "", true); };
    ASSERT_EQ(run("printer create disk").status, 0);
    const Outcome installed =
        run("printer fonts disk DiskFonts1 " + quoted(hosttest::sourceDir() + "/examples/disk-fonts.fls"));
    ASSERT_EQ(installed.status, 0) << installed.out;
    const fs::path job = store.path() / "store.job";
    std::ofstream(job) << kJob;
    const fs::path out = store.path() / "out.prn";
    const std::string print = "print " + quoted(job.string()) + " -o " + quoted(out.string()) + " --printer disk";
    const Outcome clean = run(print);
    ASSERT_EQ(clean.status, 0) << clean.out;
    const std::string whole = readFile(out);

    struct Case {
        std::string file;
        std::size_t at;
    };
    const fs::path folder = store.printers() / "disk";
    std::vector<Case> cases;
    std::vector<std::string> originals;
    for (const std::string file : {"devmode.bin", "printer-data.bin"}) {
        originals.push_back(readFile(folder / file));
        for (std::size_t at = 0; at < originals.back().size(); ++at) cases.push_back({file, at});
    }
    const unsigned seed = hosttest::commitSeed("QV_DAMAGE_SEED");
    const bool all = std::getenv("QV_DAMAGE_ALL") != nullptr;
    std::mt19937 random(seed);
    if (!all) {
        std::shuffle(cases.begin(), cases.end(), random);
        cases.resize(std::min(cases.size(), kSample));
    }
    std::printf("[ damage   ] %zu of %zu bytes of devmode.bin and printer-data.bin flipped, seed %u (QV_DAMAGE_SEED; "
                "QV_DAMAGE_ALL=1 flips every one)\n",
                cases.size(), originals[0].size() + originals[1].size(), seed);

    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::size_t refused = 0, printed = 0;
    for (const Case& c : cases) {
        const fs::path file = folder / c.file;
        const std::string& original = originals[c.file == "devmode.bin" ? 0 : 1];
        const auto mask = static_cast<unsigned char>(1 + std::mt19937(seed ^ static_cast<unsigned>(c.at * 2 +
                                                                                                 (c.file[0] == 'd')))() %
                                                             255);
        const std::string what = c.file + " byte " + std::to_string(c.at) + " xor " + std::to_string(mask);
        SCOPED_TRACE(what);
        std::string damaged = original;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ mask);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        fs::remove(out);
        const int partsBefore = result.total_part_count();
        const Outcome r = run(print);
        if (r.status == 0) {
            ++printed;
            EXPECT_EQ(readFile(out) == whole, true) << "a job printed from a damaged store prints as before";
        } else {
            ++refused;
            expectRefused(r, out, file, "disk");
        }
        if (result.total_part_count() != partsBefore) keepFinding(c.file + "-" + std::to_string(c.at), damaged, what, r);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    }
    std::printf("[ damage   ] seed %u: %zu refused, %zu printed as before\n", seed, refused, printed);
    // The undamaged printer still prints as it did.
    ASSERT_EQ(run(print).status, 0);
    EXPECT_EQ(readFile(out) == whole, true);
}

// The printer's stored files put in from another printer's folder (every
// model's printer, each of the files that tie a printer to itself), or with
// their seal cut off: each job is refused as a damaged one is (a first line
// naming the file, then the way to make the printer anew), or prints byte
// for byte as before when the file put in holds the same bytes. With
// QV_DAMAGE_ALL=1 (tools/fault-sweeps) every case, else a sample the commit
// chooses.
TEST(StoreDamageSweep, EveryStoredFileOfAnotherPrinterOrWithoutItsSealIsRefused) {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    hosttest::Store store;
    auto run = [&](const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args, "", true); };
    const char* const models[] = {"pcl5e-600", "pcl5e-color-600", "pcl5e-manual-duplex-600", "pclxl-600",
                                  "pclxl-color-600", "ps-600", "ps-color-600"};
    for (const char* model : models) ASSERT_EQ(run(std::string("printer create ") + model + " --model " + model).status, 0);
    const fs::path job = store.path() / "store.job";
    std::ofstream(job) << kJob;
    const fs::path out = store.path() / "out.prn";
    auto print = [&](const std::string& printer) {
        fs::remove(out);
        return run("print " + quoted(job.string()) + " -o " + quoted(out.string()) + " --printer " + printer);
    };
    std::map<std::string, std::string> whole;
    for (const char* model : models) {
        const Outcome clean = print(model);
        ASSERT_EQ(clean.status, 0) << clean.out;
        whole[model] = readFile(out);
    }

    struct Case {
        std::string printer, file, from;  // from: the other printer, or "" for the seal cut off
    };
    std::vector<Case> cases;
    for (const char* printer : models) {
        for (const char* other : models)
            if (std::string(other) != printer)
                for (const char* file : {"devmode.bin", "printer-data.bin", "data-file.bin"})
                    cases.push_back({printer, file, other});
        for (const char* file : {"data-file.bin", "printer-data.bin", "devmode.bin", "printer-info.txt", "forms.txt"})
            cases.push_back({printer, file, ""});
    }
    const std::size_t all = cases.size();
    const unsigned seed = hosttest::commitSeed("QV_DAMAGE_SEED");
    if (!std::getenv("QV_DAMAGE_ALL")) {
        std::mt19937 random(seed);
        std::shuffle(cases.begin(), cases.end(), random);
        cases.resize(std::min(cases.size(), kSample / 4));
    }
    std::printf("[ damage   ] %zu of %zu stored files put in from another printer or unsealed, seed %u "
                "(QV_DAMAGE_SEED; QV_DAMAGE_ALL=1 tries every one)\n",
                cases.size(), all, seed);
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::size_t refused = 0, printed = 0;
    for (const Case& c : cases) {
        const std::string what = c.printer + "'s " + c.file + (c.from.empty() ? " without its seal" : " from " + c.from);
        SCOPED_TRACE(what);
        const fs::path file = store.printers() / c.printer / c.file;
        const std::string original = readFile(file);
        std::string put = c.from.empty() ? original : readFile(store.printers() / c.from / c.file);
        if (c.from.empty()) put.resize(put.size() - (c.file.find(".txt") != std::string::npos ? 14 : 8));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << put;
        const int partsBefore = result.total_part_count();
        const Outcome r = print(c.printer);
        if (r.status == 0) {
            ++printed;
            EXPECT_EQ(put, original) << "only a file of the same bytes prints";
            EXPECT_EQ(readFile(out) == whole[c.printer], true) << "a job printed as before";
        } else {
            ++refused;
            expectRefused(r, out, file, c.printer);
        }
        if (result.total_part_count() != partsBefore)
            keepFinding(c.printer + "-" + c.file + "-" + (c.from.empty() ? std::string("unsealed") : c.from), put, what,
                        r);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    }
    std::printf("[ damage   ] seed %u: %zu refused, %zu printed as before\n", seed, refused, printed);
}

}  // namespace

}  // namespace qvt_store_damage_sweep_test
