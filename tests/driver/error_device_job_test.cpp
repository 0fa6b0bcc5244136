// A job on a printer whose device the driver server has replaced by the
// error device, played by qvprint's job player: the driver refuses the
// document with out of memory and the player says so. The driver is the
// one linked into this program (the player opens the program itself as its
// driver module); the replacement happens when DrvStartDoc comes in, once
// the PDEV and its surface exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/ddi_guard.h"
#include "driver/driver_server.h"
#include "engine/ddi.h"
#include "job_description.h"
#include "job_player.h"
#include "support/printer_fixture.h"

namespace {

constexpr uint32_t kHandle = 4711;

uint32_t fixedHandle(const void*) { return kHandle; }

void replaceAtStartDoc(ULONG index, bool deviceFound) {
    if (index != INDEX_DrvStartDoc || !deviceFound) return;
    if (GDriverServer* server = GDriverServer::instance()) server->replaceWithErrorDevice(kHandle);
}

// Installs the fixed handles and the replacing probe while it lives.
class ReplacingDriver {
public:
    ReplacingDriver()
        : handles_(GDriverServer::setHandleFunction(&fixedHandle)), probe_(driver::setFaultProbe(&replaceAtStartDoc)) {}
    ~ReplacingDriver() {
        driver::setFaultProbe(probe_);
        GDriverServer::setHandleFunction(handles_);
    }
    ReplacingDriver(const ReplacingDriver&) = delete;
    ReplacingDriver& operator=(const ReplacingDriver&) = delete;

private:
    GDriverServer::HandleFunction handles_;
    driver::FaultProbe probe_;
};

TEST(ErrorDeviceJob, TheRefusedJobIsReportedClearly) {
    qvtest::ModelPrinter printer("office");
    ASSERT_TRUE(printer.ok()) << printer.error();
    job::JobDescription job;
    std::string error;
    ASSERT_TRUE(job::parseJob("refused.job", "job \"Refused\"\npage\nrect 100 100 900 900 gray 50\nendpage\n", job,
                              error))
        << error;

    // The output beside the store: qvprint refuses one inside it.
    const std::string output = printer.store() + "-refused.prn";
    JobReport report;
    {
        ReplacingDriver replacing;
        JobPlayer player;
        ASSERT_TRUE(player.open("", error)) << error;  // this program
        report = player.play(job, "office", output);
    }
    EXPECT_FALSE(std::filesystem::exists(output));

    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.failedCall, "StartDoc");
    EXPECT_EQ(report.error, static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EXPECT_EQ(report.pagesSent, 0u);
    // What happened to the job first, the driver's words after.
    EXPECT_EQ(report.messages, (std::vector<std::string>{
                                   "refused.job: the job stopped at its start: the driver refused the job (out of "
                                   "memory); nothing was printed, " +
                                       output + " was left as it was",
                                   "driver: StartDoc failed (error 14)"}));
}

}  // namespace
