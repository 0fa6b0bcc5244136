// Concurrent jobs: two printers of the store print different jobs at once,
// on two threads of one process, through the one loaded driver module, both
// drawing, with different settings; each stream must be what the same job
// gives alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "printer_command.h"

namespace {

using hosttest::Store;

constexpr int kRounds = 8;

TEST(ConcurrentJobs, TwoPrintersOnTwoThreadsGiveTheBytesEachGivesAlone) {
    ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
    Store store;
    ASSERT_EQ(printerCommand({"create", "alpha"}), 0);
    ASSERT_EQ(printerCommand({"create", "beta"}), 0);
    job::JobDescription first, second;
    std::string error;
    ASSERT_TRUE(job::readJobFile(hosttest::sourceDir() + "/examples/quarterly-report.job", first, error)) << error;
    // The second job draws too, with other settings than the first's
    // (paper, duplex, copies, orientation).
    std::string secondText = "job \"Second job\"\npaper A4\nduplex long\ncopies 2\n";
    for (int page = 0; page < 5; ++page) {
        secondText += "page\n";
        if (page == 2) secondText += "orientation landscape\n";
        secondText += "rect 100 100 " + std::to_string(400 + 100 * page) + " 300 gray 50\n"
                      "path move 200 200 line 900 700 line 1200 300 close stroke\n"
                      "text 300 900 \"Page " + std::to_string(page + 1) + " of the second job\" font \"Helvetica\" size 14\n"
                      "endpage\n";
    }
    ASSERT_TRUE(job::parseJob("second.job", secondText, second, error)) << error;
    const int64_t liveBefore = QVEng_LiveAllocations();
    {
        JobPlayer player;
        ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
        auto path = [&](const std::string& name) { return (store.path() / name).string(); };

        // Each job alone.
        ASSERT_TRUE(player.play(first, "alpha", path("alone-1.prn")).ok);
        ASSERT_TRUE(player.play(second, "beta", path("alone-2.prn")).ok);
        const std::string alone1 = hosttest::readFile(path("alone-1.prn"));
        const std::string alone2 = hosttest::readFile(path("alone-2.prn"));
        ASSERT_FALSE(alone1.empty());
        ASSERT_NE(alone1, alone2) << "the jobs differ";

        // Both at once, several times over (the kept devices are reused).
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
        }
        player.close();
    }
    EXPECT_EQ(QVEng_LiveAllocations(), liveBefore) << "every engine block is given back";
}

}  // namespace
