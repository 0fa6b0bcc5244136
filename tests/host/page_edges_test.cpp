// Text at the page's edges on the colour PCL 5e printer: characters partly
// off the page go as GL/2 labels, which print in the pen's colour; they
// must print in the text's colour (black), as the characters that go as
// PCL text do, on a plain page and in a booklet's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

struct Inks {
    long black = 0;    // dark in every channel
    long coloured = 0; // anything else that is not near white or grey
};

Inks inksOf(const qvtest::GrayPicture& page) {
    Inks inks;
    if (page.channels != 3) return inks;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const int r = page.at(x, y, 0), g = page.at(x, y, 1), b = page.at(x, y, 2);
            const int high = std::max({r, g, b}), low = std::min({r, g, b});
            if (high < 100) ++inks.black;
            else if (high - low > 60) ++inks.coloured;
            else if (high < 200) ++inks.coloured;  // mid grey is not the text's black either
        }
    return inks;
}

TEST(PageEdges, TextCutByThePageEdgePrintsInTheTextsColourOnTheColourPrinter) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << "no PCL interpreter";
    Store store;
    ASSERT_EQ(qvprint(store.storeOption() + " printer create c --model pcl5e-color-600").status, 0);
    struct Case {
        const char* what;
        const char* job;
    };
    const Case cases[] = {
        {"a line whose descenders cross the bottom edge", "page\ntext 300 6290 \"Cut line gjpqy\" size 14\nendpage\n"},
        {"a booklet's cells", "booklet on\npage\ntext 300 6290 \"Cut line gjpqy\" size 14\nendpage\n"
                              "page\ntext 300 6290 \"Second cell gjpqy\" size 14\nendpage\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path job = store.path() / "edge.job", out = store.path() / "edge.prn";
        std::ofstream(job) << c.job;
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                    quoted(out.string()) + " --printer c");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<qvtest::GrayPicture> pages = printedPages(pcl6, out, 100, true);
        ASSERT_FALSE(pages.empty());
        long black = 0;
        for (const qvtest::GrayPicture& page : pages) {
            const Inks inks = inksOf(page);
            EXPECT_EQ(inks.coloured, 0);
            black += inks.black;
        }
        EXPECT_GT(black, 100) << "the text printed";
    }
}

}  // namespace
