// Fault sweeps over the sample job on the default printer (PCL 5e with
// PJL), unspooled: every allocation failing, every allocation from one on,
// a job with settings of its own, and every write failing.
#include <algorithm>
#include <string>
#include <vector>

#include "fault_sweep.h"

namespace {

using faulttest::FaultSweep;
using faulttest::Played;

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
    expectNoneLost(sweepWrites(sample, "sample"));
}

}  // namespace
