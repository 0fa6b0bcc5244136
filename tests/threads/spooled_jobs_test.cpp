// Spooled jobs at once: two printers print reversed jobs on two threads of
// one process, so their page filters spool pages and reload fonts under
// the one spool lock of the driver; each stream must be what the job gives
// alone, and no spool file may be left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "printer_command.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_spooled_jobs_test {

namespace {

namespace fs = std::filesystem;
using hosttest::Store;

constexpr int kRounds = 4;

std::string reversedJob(const std::string& name, const std::string& settings, int pages) {
    std::string text = "job \"" + name + "\"\norder reverse\n" + settings;
    for (int page = 1; page <= pages; ++page)
        text += "page\nrect " + std::to_string(200 * page) + " 400 150 150\ntext 300 200 \"" + name + " page " +
                std::to_string(page) + "\" font \"Helvetica\" size 14\nendpage\n";
    return text;
}

TEST(SpooledJobs, TwoReversedJobsOnTwoThreadsGiveTheBytesEachGivesAlone) {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    Store store;
    ASSERT_EQ(printerCommand({"create", "alpha"}), 0);
    ASSERT_EQ(printerCommand({"create", "beta"}), 0);
    const fs::path spool = store.printers() / "Spool" / "Printers";
    fs::create_directories(spool);
    job::JobDescription first, second;
    std::string error;
    ASSERT_TRUE(job::parseJob("first.job", reversedJob("First", "", 6), first, error)) << error;
    ASSERT_TRUE(job::parseJob("second.job", reversedJob("Second", "copies 2\ntemperature low\n", 4), second, error))
        << error;
    JobPlayer player;
    ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
    auto path = [&](const std::string& name) { return (store.path() / name).string(); };
    ASSERT_TRUE(player.play(first, "alpha", path("alone-1.prn")).ok);
    ASSERT_TRUE(player.play(second, "beta", path("alone-2.prn")).ok);
    const std::string alone1 = hosttest::readFile(path("alone-1.prn"));
    const std::string alone2 = hosttest::readFile(path("alone-2.prn"));
    // The second job's temperature stays with it: the first job, played
    // after it on the second job's printer, names none.
    ASSERT_TRUE(player.play(first, "beta", path("after-2.prn")).ok);
    EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(path("after-2.prn")), alone1), "");
    EXPECT_EQ(alone1.find("TRAY1TEMP"), std::string::npos);
    EXPECT_NE(alone2.find("TRAY1TEMP=LOW"), std::string::npos);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        JobReport report1, report2;
        std::thread one([&] { report1 = player.play(first, "alpha", path("both-1.prn")); });
        std::thread two([&] { report2 = player.play(second, "beta", path("both-2.prn")); });
        one.join();
        two.join();
        ASSERT_TRUE(report1.ok) << (report1.messages.empty() ? "" : report1.messages.front());
        ASSERT_TRUE(report2.ok) << (report2.messages.empty() ? "" : report2.messages.front());
        ASSERT_EQ(hosttest::streamDifference(hosttest::readFile(path("both-1.prn")), alone1), "");
        ASSERT_EQ(hosttest::streamDifference(hosttest::readFile(path("both-2.prn")), alone2), "");
        EXPECT_TRUE(fs::is_empty(spool));
    }
    player.close();
}

}  // namespace

}  // namespace qvt_spooled_jobs_test
