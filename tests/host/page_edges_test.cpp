// Text at the page's edges on PCL 5e. Characters partly off the page go
// as GL/2 labels, which print in the pen's colour: on the colour printer
// they must print in the text's colour (black), as the characters that go
// as PCL text do, on a plain page and in a booklet's cells. Which
// characters stand on the page is decided by their glyphs' boxes: on a
// page replayed from the spool as on the page printed at once.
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
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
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

TEST(PageEdges, TextAtTheEdgesOfASpooledPagePrintsAsOnThePagePrintedAtOnce) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    Store store;
    ASSERT_EQ(qvprint(store.storeOption() + " printer create p").status, 0);
    // Descenders reaching in from above the page, and crossing its bottom.
    const std::string pages = "page\ntext 300 -40 \"Descenders gjpqy\" size 48\n"
                              "text 300 6290 \"Cut line gjpqy\" size 24\nendpage\npage\nendpage\n";
    std::vector<std::vector<qvtest::GrayPicture>> printed;
    for (const char* order : {"normal", "reverse"}) {
        const fs::path job = store.path() / (std::string(order) + ".job");
        const fs::path out = store.path() / (std::string(order) + ".prn");
        std::ofstream(job) << "order " << order << "\n" << pages;
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                    quoted(out.string()) + " --printer p");
        ASSERT_EQ(run.status, 0) << run.out;
        printed.push_back(printedPages(pcl6, out, 600));
        ASSERT_EQ(printed.back().size(), 2u);
    }
    const qvtest::GrayPicture& atOnce = printed[0][0];
    const qvtest::GrayPicture& spooled = printed[1][1];
    const qvtest::PixelBox top{0, 0, static_cast<int>(atOnce.width), 300};
    const qvtest::PixelBox bottom{0, static_cast<int>(atOnce.height) - 400, static_cast<int>(atOnce.width),
                                  static_cast<int>(atOnce.height)};
    EXPECT_GT(qvtest::inkIn(atOnce, top, 128), 5000) << "the descenders print";
    const std::vector<std::string> found = qvtest::comparePages({atOnce}, {spooled}, qvtest::Tolerance());
    std::string all;
    for (const std::string& line : found) all += line + "\n";
    EXPECT_TRUE(found.empty()) << all;
    EXPECT_EQ(qvtest::inkIn(spooled, top, 128), qvtest::inkIn(atOnce, top, 128));
    EXPECT_EQ(qvtest::inkIn(spooled, bottom, 128), qvtest::inkIn(atOnce, bottom, 128));
}

}  // namespace
