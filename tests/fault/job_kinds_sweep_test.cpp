// Fault sweeps beyond the sample job on PCL 5e: jobs the driver spools
// (reverse order with the driver's copies, N-up, booklet), whose pages pass
// through page stores on disk, the same jobs sampled on the PCL XL and
// PostScript printers, and the sample job on those printers. A failure anywhere ends in a reported error or in
// the whole stream, never a shorter or different stream with success.
#include <string>

#include "fault_sweep.h"

namespace {

using faulttest::FaultSweep;
using faulttest::kSanitized;
using faulttest::SweepPoints;

// The spooled jobs are small (a few pages, one small image) but their runs
// cost more than the sample's (3000 to 5500 allocations, a booklet run some
// 0.2 s on a busy machine): each sweep fails every allocation of the
// printer's setup (the first 300; 100 in the sanitizer build), then a fixed
// stride of the rest, about 1200 runs in all (300 in the sanitizer build).
constexpr SweepPoints kSpooledSweep{kSanitized ? 100u : 300u, kSanitized ? 200u : 1200u};
// The other languages' sample job: every allocation of the PDEV's enable,
// then a stride.
constexpr SweepPoints kLanguageSweep{kSanitized ? 100u : 300u, kSanitized ? 300u : 1500u};
// The spooled jobs on the other languages: a sample that changes with the
// commit, 100 runs (24 in the sanitizer build), half of them among the
// allocations of the pages printed at the job's end; tools/fault-sweeps
// fails every allocation.
constexpr SweepPoints kSpooledLanguageSample{0, 0, kSanitized ? 24u : 100u};

std::string image() { return hosttest::sourceDir() + "/examples/checker.pbm"; }

// Reverse order, the driver's copies (the tray temperature asks for them),
// text and an image: every page goes through the reverse-order filter's
// page store and comes back twice.
std::string spooledJob() {
    return "job \"Spooled\"\norder reverse\ncopies 2\ntemperature low\n"
           "page\ntext 300 300 \"Hello\" size 24\nimage 600 900 file " +
           image() +
           "\nendpage\n"
           "page\ntext 300 300 \"World\" font \"Courier\" size 12\nrect 600 900 600 600\nendpage\n";
}

std::string nUpJob() {
    return "job \"Two up\"\nnup 2 border\npage\ntext 300 300 \"Left\" size 24\nrect 600 900 600 600\nendpage\n"
           "page\ntext 300 300 \"Right\" size 24\nimage 600 900 file " +
           image() + "\nendpage\npage\nrect 300 300 900 300\nendpage\n";
}

std::string bookletJob() {
    std::string text = "job \"Booklet\"\nbooklet on\n";
    for (int page = 1; page <= 4; ++page)
        text += "page\ntext 300 300 \"Page " + std::to_string(page) + "\" size 24\nrect 600 900 " +
                std::to_string(300 * page) + " 300\nendpage\n";
    return text;
}

TEST_F(FaultSweep, ASpooledJobLosesNothingWhenAnAllocationFails) {
    const std::string outcomes = sweepAllocations(false, jobOf(spooledJob()), kSpooledSweep);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

TEST_F(FaultSweep, AnNUpJobLosesNothingWhenAnAllocationFails) {
    const std::string outcomes = sweepAllocations(false, jobOf(nUpJob()), kSpooledSweep);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

TEST_F(FaultSweep, ABookletLosesNothingWhenAnAllocationFails) {
    const std::string outcomes = sweepAllocations(false, jobOf(bookletJob()), kSpooledSweep);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

// The same spooled, N-up and booklet jobs on the PCL XL and PostScript
// printers, whose streams are held byte for byte: a run reported as
// printed wrote the whole stream, a failed one a beginning of it (and the
// closing the language writes when a job is abandoned).
class SpooledLanguageSweep : public FaultSweep, public ::testing::WithParamInterface<const char*> {};

TEST_P(SpooledLanguageSweep, ASpooledJobLosesNothingWhenAnAllocationFails) {
    usePrinter(GetParam());
    sweepAllocations(false, jobOf(spooledJob()), kSpooledLanguageSample);
}

TEST_P(SpooledLanguageSweep, AnNUpJobLosesNothingWhenAnAllocationFails) {
    usePrinter(GetParam());
    sweepAllocations(false, jobOf(nUpJob()), kSpooledLanguageSample);
}

TEST_P(SpooledLanguageSweep, ABookletLosesNothingWhenAnAllocationFails) {
    usePrinter(GetParam());
    sweepAllocations(false, jobOf(bookletJob()), kSpooledLanguageSample);
}

class LanguageSweep : public FaultSweep, public ::testing::WithParamInterface<const char*> {};

TEST_P(LanguageSweep, TheSampleJobLosesNothingWhenAnAllocationFails) {
    usePrinter(GetParam());
    const std::string outcomes = sweepAllocations(false, sample, kLanguageSweep);
    EXPECT_NE(outcomes.find("EnablePDEV failed"), std::string::npos) << outcomes;
}

TEST_P(LanguageSweep, AWriteFailingAtAnyCallIsReportedWithTheFileAndTheReason) {
    usePrinter(GetParam());
    expectNoneLost(sweepWrites(sample, "sample"));
}

std::string languageName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == "ps-600" ? "PostScript" : "PclXl";
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageSweep, ::testing::Values("pclxl-600", "ps-600"), languageName);
INSTANTIATE_TEST_SUITE_P(Languages, SpooledLanguageSweep, ::testing::Values("pclxl-600", "ps-600"), languageName);

}  // namespace
