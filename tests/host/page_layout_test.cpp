// Jobs asking for the page-layout filters, played through qvprint on a
// pcl5e-600 printer and rendered: several pages to a sheet, and pages at a
// percentage of their size.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/differential_check.h"
#include "support/png_gray.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using hosttest::Outcome;
using hosttest::quoted;
using hosttest::Store;

// A page covered by one black rectangle well inside its printable area.
const char* kFilledPage = "page\nrect 600 600 3600 5100\nendpage\n";

struct Ink {
    long count = 0;
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
};

Ink inkIn(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Ink ink;
    for (uint32_t y = y0; y < y1 && y < page.height; ++y)
        for (uint32_t x = x0; x < x1 && x < page.width; ++x)
            if (page.at(x, y) < 128) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

class PageLayout : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0); }

    Outcome print(const std::string& name, const std::string& job) {
        const fs::path jobFile = store.path() / (name + ".job");
        std::ofstream(jobFile) << job;
        stream = store.path() / (name + ".prn");
        return hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                 quoted(stream.string()));
    }

    Store store;
    fs::path stream;
};

TEST_F(PageLayout, FivePagesFourUpPrintTwoSheetsWithAPageInEachCell) {
    std::string job = "job \"Four up\"\nnup 4\n";
    for (int i = 0; i < 5; ++i) job += kFilledPage;
    const Outcome run = print("four-up", job);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto sheets = hosttest::printedPages(pcl6, stream, 50);
    ASSERT_EQ(sheets.size(), 2u);
    const uint32_t w = sheets[0].width, h = sheets[0].height;
    // Every quarter of the first sheet holds a page's rectangle, smaller
    // than the quarter; the second sheet only its first quarter.
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE("quarter " + std::to_string(q));
        const uint32_t x0 = (q % 2) * w / 2, y0 = (q / 2) * h / 2;
        const Ink ink = inkIn(sheets[0], x0, y0, x0 + w / 2, y0 + h / 2);
        EXPECT_GT(ink.count, 1000);
        EXPECT_LT(ink.right - ink.left, w / 2 - 10);
        EXPECT_GT(ink.left, x0);
        const Ink second = inkIn(sheets[1], x0, y0, x0 + w / 2, y0 + h / 2);
        if (q == 0) {
            EXPECT_GT(second.count, 1000);
        } else {
            EXPECT_EQ(second.count, 0);
        }
    }
}

TEST_F(PageLayout, AJobAtFiftyPercentPrintsItsMarksAtHalfSize) {
    const Outcome full = print("full", std::string("job \"Full\"\n") + kFilledPage);
    ASSERT_EQ(full.status, 0) << full.out;
    const fs::path fullStream = stream;
    const Outcome half = print("half", std::string("job \"Half\"\nscale 50\n") + kFilledPage);
    ASSERT_EQ(half.status, 0) << half.out;
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto a = hosttest::printedPages(pcl6, fullStream, 50);
    const auto b = hosttest::printedPages(pcl6, stream, 50);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const Ink big = inkIn(a[0], 0, 0, a[0].width, a[0].height);
    const Ink small = inkIn(b[0], 0, 0, b[0].width, b[0].height);
    // 3600 x 5100 dots are 300 x 425 pixels at 50 dpi; half of it 150 x 212.
    EXPECT_NEAR(static_cast<double>(small.right - small.left), (big.right - big.left) / 2.0, 3.0);
    EXPECT_NEAR(static_cast<double>(small.bottom - small.top), (big.bottom - big.top) / 2.0, 3.0);
}

// A printer that cannot print within 0.1 inch of the left edge and 0.5
// inch of the right one: a page drawn across its whole printable area
// prints lopsided, unless the margins are emulated, when the page is
// scaled into the room between the two larger margins, centred.
TEST_F(PageLayout, EmulatedMarginsCentreThePageBetweenThePrintersLargerMargins) {
    ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "lopsided",
                                         [](std::string& model) {
                                             const std::string even = "\nmargins 2500 2500 2500 2500";
                                             const std::size_t at = model.find(even);
                                             if (at == std::string::npos) return false;
                                             model.replace(at, even.size(), "\nmargins 1000 2500 5000 2500");
                                             return true;
                                         }),
              "");
    const std::string pcl6 = qvtest::pclInterpreter();
    // The ink of the page in each mode, in pixels at 100 dpi.
    std::map<std::string, Ink> inks;
    for (const char* mode : {"off", "media", "scaled"}) {
        SCOPED_TRACE(mode);
        const fs::path jobFile = store.path() / (std::string("margins-") + mode + ".job");
        std::ofstream(jobFile) << "job \"Margins\"\nemulatemargins " << mode
                               << "\npage\nrect 0 0 4740 600\nendpage\n";
        stream = store.path() / (std::string("margins-") + mode + ".prn");
        const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(stream.string()) + " --printer lopsided");
        ASSERT_EQ(run.status, 0) << run.out;
        if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
        const auto sheets = hosttest::printedPages(pcl6, stream, 100);
        ASSERT_EQ(sheets.size(), 1u);
        inks[mode] = inkIn(sheets[0], 0, 0, sheets[0].width, sheets[0].height);
        ASSERT_GT(inks[mode].count, 0);
    }
    // The rectangle spans the printable 7.9 inches (0.1 to 8.0 of the 8.5);
    // only the media changes without scaling.
    const Ink& off = inks["off"];
    const Ink& media = inks["media"];
    const Ink& scaled = inks["scaled"];
    EXPECT_NEAR(off.right - off.left + 1, 790, 2);
    EXPECT_EQ(media.left, off.left);
    EXPECT_EQ(media.right, off.right);
    // Scaled into the 7.5 inches between the two half-inch margins: 0.4
    // inch further in on the left, where it was on the right.
    EXPECT_NEAR(scaled.right - scaled.left + 1, 750, 2);
    EXPECT_NEAR(static_cast<double>(scaled.left) - off.left, 40, 2);
    EXPECT_NEAR(static_cast<double>(scaled.right), off.right, 2);
    // The height shrinks in proportion.
    EXPECT_NEAR(scaled.bottom - scaled.top + 1, (off.bottom - off.top + 1) * 7.5 / 7.9, 2);
}

TEST_F(PageLayout, AnUnknownMarginModeIsRefused) {
    const Outcome run = print("bad-margins", std::string("emulatemargins sideways\n") + kFilledPage);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("emulatemargins is scaled, media or off"), std::string::npos) << run.out;
}

TEST_F(PageLayout, AnUnknownNupOrderIsRefusedBeforeAnythingIsSent) {
    const Outcome run = print("bad", std::string("nup 4 order spiral\n") + kFilledPage);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("nup order"), std::string::npos) << run.out;
}

}  // namespace
