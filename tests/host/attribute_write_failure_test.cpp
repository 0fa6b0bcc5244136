// A write of the print stream that fails while the driver sends a pen, a
// brush, a cap, a join, a hatch or a clip: the user is told, in every page
// language. The job's first buffer is made to fill at another statement
// each time (a few short strokes more in front of it), and the write that
// hands that buffer over fails: some drawing call must answer failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/testing.h"
#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "printer_command.h"

namespace qvt_attribute_write_failure_test {

namespace {

// Two pages of strokes, fills, hatches and clips whose pens, brushes,
// caps and joins change from one statement to the next.
std::string attributeHeavyJob(int shift) {
    static const char* const caps[] = {"flat", "square", "round"};
    static const char* const joins[] = {"miter", "bevel", "round"};
    static const char* const hatches[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
    std::string text = "job \"attributes\"\n";
    for (int page = 0; page < 2; ++page) {
        text += "page\n";
        // Short strokes that move where the first buffer fills.
        for (int k = 0; page == 0 && k < shift; ++k)
            text += "path move 10 10 line " + std::to_string(20 + k) + " 30 stroke\n";
        for (int i = 0; i < 200; ++i) {
            const std::string x = std::to_string(100 + (i * 397) % 4000), y = std::to_string(100 + (i * 613) % 6000);
            const std::string grey = std::to_string((i * 37) % 100);
            switch (i % 4) {
            case 0:
                text += "path move " + x + " " + y + " line 4400 " + y + " stroke width " + std::to_string(1 + i % 60) +
                        " cap " + caps[i % 3] + " join " + joins[(i / 3) % 3] + (i % 8 ? "" : " dash 30 10") +
                        " gray " + grey + "\n";
                break;
            case 1: text += "rect " + x + " " + y + " 200 150 gray " + grey + "\n"; break;
            case 2: text += "rect " + x + " " + y + " 200 150 hatch " + hatches[i % 6] + " gray " + grey + "\n"; break;
            default: text += "clip rect " + x + " " + y + " 900 900\nrect " + x + " " + y + " 300 300\nclip page\n";
            }
        }
        text += "endpage\n";
    }
    return text;
}

class AttributeWriteFailure : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_FALSE(hosttest::binDir().empty()) << "QV_BIN_DIR is set by ctest";
        ASSERT_EQ(printerCommand({"create", "p", "--model", GetParam()}), 0);
        std::string error;
        ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
    }
    void TearDown() override {
        QVEng_FailWriteAfter(0, 0);
        player.close();
    }

    hosttest::Store store;
    JobPlayer player;
};

TEST_P(AttributeWriteFailure, EveryRunReportsTheFailedWrite) {
    const std::string path = (store.path() / "attributes.job").string();
    const std::string output = (store.path() / "out.prn").string();
    for (int shift = 0; shift < 10; ++shift) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        {
            std::ofstream(path) << attributeHeavyJob(shift);
        }
        job::JobDescription job;
        std::string error;
        ASSERT_TRUE(job::readJobFile(path, job, error)) << error;
        // The second and third writes: the job's first full buffers after
        // the PJL header.
        for (uint32_t write : {2u, 3u}) {
            QVEng_FailWriteAfter(0, write);
            const JobReport report = player.play(job, "p", output);
            QVEng_FailWriteAfter(0, 0);
            EXPECT_FALSE(report.ok) << "write " << write;
            EXPECT_FALSE(report.failedCall.empty()) << "write " << write << ": no call answered the failed write";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, AttributeWriteFailure, ::testing::Values("pcl5e-600", "pclxl-600", "ps-600"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

}  // namespace qvt_attribute_write_failure_test
