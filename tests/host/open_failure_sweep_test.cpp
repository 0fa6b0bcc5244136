// A job that runs out of file descriptors at any open: the job file, the
// fonts, the images, the printer's stored files and installed font list,
// the driver's data file, the output and its temporary, the spool files
// and their fonts. qvprint is run with a library before the C library that
// fails every open from the Nth on with EMFILE, or only the Nth open of
// a file of the store (tests/support/open_failure_shim.c): the job prints
// whole, or it is refused with the limit named first, and nothing is
// called damaged, missing, unknown or full, nor is the printer to be made
// anew.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_open_failure_sweep_test {

namespace {

using namespace hosttest;

// Pages held back and printed last first (spooled pages with their fonts),
// the three kinds of image, text in a face an installed font list names
// and in faces downloaded with the job.
constexpr const char* kJob =
    "job \"Sweep\"\n"
    "order reverse\n"
    "page\n"
    "text 300 300 \"Page 1\" font \"Helvetica\"\n"
    "text 300 600 \"From the printer's disk\" font \"DejaVu Sans Mono\"\n"
    "image 600 1000 file checker.pbm\n"
    "image 600 1600 file logo.png\n"
    "image 600 2400 file photo.jpg size 300 200\n"
    "endpage\n"
    "page\n"
    "text 300 300 \"Page 2\" font \"DejaVu Serif\"\n"
    "endpage\n";

// Each language; the PCL 5e printer has a font list installed.
constexpr const char* kPrinters[] = {"pcl5e-600", "ps-600", "pclxl-600"};

// Opens tried a printer in CI (the first, and one in each of as many equal
// parts of the job's opens, by the commit's seed); QV_OPEN_SWEEP_ALL=1
// tries every one (tools/open-failure-sweep).
constexpr long kSampled = 10;

std::string shimPath() { return binDir() + "/libqvtest_open_failures.so"; }

struct SweptRun {
    int status = -1;     // the exit status, -1 when qvprint did not exit
    std::string said;    // qvprint's own lines ("qvprint: ...")
    std::string output;  // the output file's bytes ("" when there is none)
    bool outputMade = false;
};

class OpenFailureSweep : public ::testing::Test {
protected:
    Store store;

    fs::path at(const std::string& name) const { return store.path() / name; }
    // Where qvprint spools the pages it holds back.
    fs::path spoolFolder() const { return store.printers() / "Spool" / "Printers"; }

    // What the runs of a sweep fail: every open from the Nth on, only the
    // Nth open of a file of the store (its printers' files, the spool files
    // and their fonts), or only the Nth of the spool folder.
    enum class Fails { FromTheNthOn, OnlyTheNthOfTheStore, OnlyTheNthOfTheSpool };
    Fails fails = Fails::FromTheNthOn;
    // The job printed.
    std::string jobFile = "sweep.job";

    // The images, the job and the printers, the PCL 5e one with a font list
    // installed.
    void prepare() {
        ASSERT_TRUE(fs::exists(shimPath())) << shimPath();
        for (const char* file : {"checker.pbm", "logo.png", "photo.jpg"})
            fs::copy_file(fs::path(sourceDir()) / "examples" / file, at(file));
        {
            std::ofstream job(at("sweep.job"), std::ios::binary);
            job << kJob;
        }
        for (const char* printer : kPrinters)
            ASSERT_EQ(qvprint(store.storeOption() + " printer create " + printer + " --model " + printer).status, 0);
        const Outcome installed = qvprint(store.storeOption() + " printer fonts pcl5e-600 DiskFonts1 " +
                                          quoted(sourceDir() + "/examples/disk-fonts.fls"));
        ASSERT_EQ(installed.status, 0) << installed.out;
    }

    // qvprint prints the job on `printer` with the opens `fails` says
    // failing from the Nth (none with 0); `count` receives the count of
    // those opens.
    SweptRun print(const std::string& printer, long failFrom, const fs::path& count = fs::path()) {
        const fs::path out = at("sweep.prn"), errors = at("errors.txt");
        fs::remove(out);
        const std::string shim = shimPath();
        const std::string under = fails == Fails::OnlyTheNthOfTheStore   ? store.printers().string()
                                  : fails == Fails::OnlyTheNthOfTheSpool ? spoolFolder().string()
                                                                         : std::string();
        const pid_t child = startQvprintChild(
            {"--store", store.printers().string(), "print", at(jobFile).string(), "-o", out.string(), "--printer",
             printer},
            errors, [&] {
                setenv("LD_PRELOAD", shim.c_str(), 1);
                setenv("QV_FAIL_OPENS_FROM", std::to_string(failFrom).c_str(), 1);
                setenv("QV_COUNT_OPENS_TO", count.c_str(), 1);
                setenv("QV_OPENS_UNDER", under.c_str(), 1);
                setenv("QV_FAIL_ONE_OPEN", under.empty() ? "0" : "1", 1);
            });
        SweptRun run;
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
        run.status = WEXITSTATUS(status);
        std::istringstream lines(readFile(errors));
        // Fontconfig's own lines aside.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("qvprint: ", 0) == 0) run.said += line + "\n";
        run.outputMade = fs::exists(out);
        if (run.outputMade) run.output = readFile(out);
        return run;
    }


    // Runs the sweep over each printer: the job printed whole, then with
    // each N tried. Answers how many runs were refused.
    int sweep() {
        const bool every = std::getenv("QV_OPEN_SWEEP_ALL") != nullptr;
        const unsigned seed = commitSeed("QV_OPEN_SWEEP_SEED");
        std::mt19937 draw(seed);
        SCOPED_TRACE("QV_OPEN_SWEEP_SEED=" + std::to_string(seed));
        int refused = 0;
        for (const char* printer : kPrinters) {
            // The job as it prints with every open it makes.
            const SweptRun whole = print(printer, 0, at("opens.txt"));
            EXPECT_EQ(whole.status, 0) << printer << "\n" << whole.said;
            EXPECT_FALSE(whole.output.empty()) << printer;
            const long opens = std::strtol(readFile(at("opens.txt")).c_str(), nullptr, 10);
            EXPECT_GT(opens, 10) << printer << ": the library counted too few opens";
            if (whole.status != 0 || opens <= 10) continue;

            std::vector<long> tried;
            if (every) {
                for (long n = 1; n <= opens; ++n) tried.push_back(n);
            } else {
                tried.push_back(1);
                for (long part = 0; part < kSampled; ++part) {
                    const long first = 1 + part * opens / kSampled, last = (part + 1) * opens / kSampled;
                    tried.push_back(std::uniform_int_distribution<long>(first, std::max(first, last))(draw));
                }
            }
            for (const long n : tried) {
                SCOPED_TRACE(std::string(printer) + ": " +
                             (fails == Fails::FromTheNthOn           ? "every open from the "
                 : fails == Fails::OnlyTheNthOfTheStore ? "only the open of the store "
                                                        : "only the open of the spool folder ") +
                             std::to_string(n) + " of " + std::to_string(opens) + " failed");
                const SweptRun run = print(printer, n);
                EXPECT_GE(run.status, 0);
                for (const char* wrong : {"damaged", "missing", "not known", "not installed", "no printer", "full",
                                          "make it anew", "remove the folder"})
                    EXPECT_EQ(run.said.find(wrong), std::string::npos) << run.said;
                if (run.status == 0) {
                    // Printed whole: the same stream as with every open.
                    EXPECT_TRUE(run.output == whole.output) << run.said;
                    continue;
                }
                ++refused;
                EXPECT_EQ(run.status, 1) << run.said;
                // The driver itself names the shortage (error 4): never a
                // full disk (112) or a damaged spool file (1392).
                for (const char* wrong : {"(error 112)", "(error 1392)"})
                    EXPECT_EQ(run.said.find(wrong), std::string::npos) << run.said;
                EXPECT_NE(run.said.substr(0, run.said.find('\n')).find("ulimit -n"), std::string::npos) << run.said;
                EXPECT_FALSE(run.outputMade) << run.said;
            }
        }
        return refused;
    }
};

// Every open from the Nth on fails, as once the process holds as many
// files as it may.
TEST_F(OpenFailureSweep, RunningOutOfDescriptorsAtAnyOpenIsNeverCalledDamage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a library put before the C library cannot come before the sanitizer's run time";
#else
    prepare();
    if (HasFatalFailure()) return;
    EXPECT_GT(sweep(), 0);
#endif
}

// One open of a file of the store fails and the next succeed again, as
// when a descriptor was freed meanwhile: a form, the watermark list or a
// spooled page's fonts that could not be read is not left out of a job
// that then passes as printed, nor called damaged.
TEST_F(OpenFailureSweep, AStoredOrSpooledFileThatCouldNotBeOpenedOnceIsNeverLeftOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a library put before the C library cannot come before the sanitizer's run time";
#else
    prepare();
    if (HasFatalFailure()) return;
    fails = Fails::OnlyTheNthOfTheStore;
    EXPECT_GT(sweep(), 0);
#endif
}

// Each open of the spool folder fails in turn (a spool file not made, a
// spooled page or its fonts not opened again): the driver itself answers
// the limit (error 4), never a full disk or a damaged page, and qvprint
// names it.
TEST_F(OpenFailureSweep, ASpoolFileNotOpenedForWantOfDescriptorsIsNeitherAFullDiskNorDamage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a library put before the C library cannot come before the sanitizer's run time";
#else
    prepare();
    if (HasFatalFailure()) return;
    fails = Fails::OnlyTheNthOfTheSpool;
    // Beside the pages printed last first, manual duplex: a page its first
    // pass cannot read back fails the break, which must fail the job
    // rather than pass for a printer without manual duplex.
    ASSERT_EQ(qvprint(store.storeOption() + " printer create pcl5e-manual-duplex-600 --model pcl5e-manual-duplex-600")
                  .status,
              0);
    {
        std::ofstream job(at("manual.job"), std::ios::binary);
        job << "job \"Sides\"\nduplex long\nmanualduplex on\n";
        for (int page = 1; page <= 3; ++page)
            job << "page\ntext 300 300 \"Side " << page << "\" font \"DejaVu Serif\"\nendpage\n";
        job << "duplexbreak\n";
    }
    int namedByTheDriver = 0, breakFailed = 0;
    const std::pair<const char*, const char*> runs[] = {{"pcl5e-600", "sweep.job"},
                                                        {"ps-600", "sweep.job"},
                                                        {"pclxl-600", "sweep.job"},
                                                        {"pcl5e-manual-duplex-600", "manual.job"}};
    for (const auto& [printer, job] : runs) {
        jobFile = job;
        const SweptRun whole = print(printer, 0, at("opens.txt"));
        ASSERT_EQ(whole.status, 0) << printer << "\n" << whole.said;
        const long opens = std::strtol(readFile(at("opens.txt")).c_str(), nullptr, 10);
        EXPECT_GE(opens, 2) << printer << ": the job spools its pages";
        for (long n = 1; n <= opens; ++n) {
            SCOPED_TRACE(std::string(printer) + ", " + job + ": the open of the spool folder " + std::to_string(n) + " of " +
                         std::to_string(opens) + " failed");
            const SweptRun run = print(printer, n);
            // An open that only looks for a file (a page's fonts not yet
            // saved) may fail and the job print whole.
            if (run.status == 0) {
                EXPECT_TRUE(run.output == whole.output) << run.said;
                continue;
            }
            EXPECT_EQ(run.status, 1) << run.said;
            EXPECT_NE(run.said.substr(0, run.said.find('\n')).find("ulimit -n"), std::string::npos) << run.said;
            for (const char* wrong : {"(error 112)", "(error 1392)", "damaged", "full", "cannot print manual duplex"})
                EXPECT_EQ(run.said.find(wrong), std::string::npos) << run.said;
            EXPECT_FALSE(run.outputMade) << run.said;
            if (run.said.find("(error 4)") != std::string::npos) ++namedByTheDriver;
            if (run.said.find("Escape(manual-duplex break) failed") != std::string::npos) ++breakFailed;
        }
    }
    // The driver met the limit itself, not only qvprint's own record of it.
    EXPECT_GT(namedByTheDriver, 0);
    // The manual-duplex job's first pass met it at the break.
    EXPECT_GT(breakFailed, 0);
#endif
}

// A printer made while every open from the Nth on fails: made, or refused
// with the limit named first and nothing called damaged or unusable; the
// next create, with descriptors enough, makes it.
TEST_F(OpenFailureSweep, APrinterCreateThatRunsOutOfDescriptorsSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a library put before the C library cannot come before the sanitizer's run time";
#else
    ASSERT_TRUE(fs::exists(shimPath())) << shimPath();
    const std::string shim = shimPath();
    auto create = [&](const std::string& name, long failFrom, const fs::path& count) {
        const fs::path errors = at("errors.txt");
        const pid_t child = startQvprintChild(
            {"--store", store.printers().string(), "printer", "create", name, "--model", "pcl5e-600"}, errors, [&] {
                setenv("LD_PRELOAD", shim.c_str(), 1);
                setenv("QV_FAIL_OPENS_FROM", std::to_string(failFrom).c_str(), 1);
                setenv("QV_COUNT_OPENS_TO", count.c_str(), 1);
            });
        SweptRun run;
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        std::istringstream lines(readFile(errors));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("qvprint: ", 0) == 0) run.said += line + "\n";
        return run;
    };
    ASSERT_EQ(create("counted", 0, at("opens.txt")).status, 0);
    const long opens = std::strtol(readFile(at("opens.txt")).c_str(), nullptr, 10);
    ASSERT_GT(opens, 5);
    int refused = 0;
    for (long n = 1; n <= opens; ++n) {
        SCOPED_TRACE("every open from the " + std::to_string(n) + " of " + std::to_string(opens) + " on failed");
        const std::string name = "p" + std::to_string(n);
        const SweptRun run = create(name, n, fs::path());
        for (const char* wrong : {"damaged", "no usable", "missing", "cannot store", "cannot copy", "cannot write"})
            EXPECT_EQ(run.said.find(wrong), std::string::npos) << run.said;
        if (run.status != 0) {
            ++refused;
            EXPECT_EQ(run.status, 1) << run.said;
            EXPECT_NE(run.said.substr(0, run.said.find('\n')).find("ulimit -n"), std::string::npos) << run.said;
            EXPECT_FALSE(fs::exists(store.printers() / name)) << run.said;
        }
        const Outcome again = qvprint(store.storeOption() + " printer create " + name + " --model pcl5e-600");
        if (run.status != 0) {
            EXPECT_EQ(again.status, 0) << again.out;
        }
    }
    EXPECT_GT(refused, 0);
#endif
}

}  // namespace

}  // namespace qvt_open_failure_sweep_test
