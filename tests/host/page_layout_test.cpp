// Jobs asking for the page-layout filters, played through qvprint on a
// pcl5e-600 printer and rendered: several pages to a sheet, and pages at a
// percentage of their size.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/ghostscript_check.h"
#include "support/png_gray.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_layout_test {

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

// The sheets of an uneven-margins printer (a quarter inch left and top,
// three quarters right, half an inch at the bottom), two pages a Letter
// sheet: the sheet is turned, and the margins are evened on the sheet as
// it is printed, the whole sheet going through one transform.
struct UnevenPrinter {
    const char* name;
    const char* model;
    bool postscript;
};

class EmulatedMarginsOnSheets : public PageLayout, public ::testing::WithParamInterface<UnevenPrinter> {
protected:
    static constexpr int kDpi = 150;

    // The sheets of a job printed on the printer, rendered; none when the
    // interpreter is missing (the caller skips).
    std::vector<qvtest::GrayPicture> sheets(const std::string& name, const std::string& job) {
        const fs::path jobFile = store.path() / (name + ".job");
        std::ofstream(jobFile) << job;
        const fs::path out = store.path() / (name + ".prn");
        const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(out.string()) + " --printer " + GetParam().name);
        EXPECT_EQ(run.status, 0) << run.out;
        if (!GetParam().postscript) return hosttest::printedPages(qvtest::pclInterpreter(), out, kDpi);
        const qvtest::GhostscriptRun gs =
            qvtest::runGhostscript(qvtest::postscriptOfStream(hosttest::readFile(out)), kDpi);
        EXPECT_TRUE(gs.clean()) << gs.output;
        std::vector<qvtest::GrayPicture> pages;
        for (const qvtest::GrayPage& page : gs.pages) {
            qvtest::GrayPicture picture;
            picture.width = static_cast<uint32_t>(page.width);
            picture.height = static_cast<uint32_t>(page.height);
            picture.pixels = page.pixels;
            pages.push_back(picture);
        }
        return pages;
    }
};

// Two pages a sheet: a Letter page and an A4 landscape one.
const char* kMixedPapers =
    "page\nrect 600 900 2400 3000\nendpage\n"
    "page\npaper A4\norientation landscape\nrect 900 600 3000 2400\nendpage\n";
const char* kWholePage = "page\nrect -3000 -3000 30000 30000\nendpage\n";

TEST_P(EmulatedMarginsOnSheets, EveryPageOfATurnedSheetGoesThroughTheSheetsTransformInsideItsPrintedMargins) {
    ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), GetParam().name, qvtest::model::unevenMargins,
                                         GetParam().model),
              "");
    if (GetParam().postscript ? qvtest::ghostscript().empty() : qvtest::pclInterpreter().empty())
        GTEST_SKIP() << "no interpreter for " << GetParam().name;
    const auto plain = sheets("plain", std::string("job \"Sheets\"\nnup 2\n") + kMixedPapers);
    const auto emulated = sheets("emulated", std::string("job \"Sheets\"\nnup 2\nemulatemargins scaled\n") + kMixedPapers);
    const auto bordered =
        sheets("bordered", std::string("job \"Sheets\"\nnup 2 border\nemulatemargins scaled\n") + kMixedPapers);
    const auto landscape = sheets("landscape", std::string("job \"Turned\"\norientation landscape\n") + kWholePage);
    const auto fitted =
        sheets("fitted", std::string("job \"Turned\"\norientation landscape\nemulatemargins scaled\n") + kWholePage);
    for (const auto* pages : {&plain, &emulated, &bordered, &landscape, &fitted}) ASSERT_EQ(pages->size(), 1u);
    const qvtest::GrayPicture& sheet = emulated[0];
    const uint32_t w = sheet.width, h = sheet.height;

    // Each half of the sheet holds a page (the halves lie along the
    // sheet's long side, across the rendering's long side).
    const bool across = w > h;
    Ink before[2], after[2];
    for (int half = 0; half < 2; ++half) {
        const uint32_t x0 = across ? half * w / 2 : 0, y0 = across ? 0 : half * h / 2;
        const uint32_t x1 = across ? x0 + w / 2 : w, y1 = across ? h : y0 + h / 2;
        before[half] = inkIn(plain[0], x0, y0, x1, y1);
        after[half] = inkIn(sheet, x0, y0, x1, y1);
        ASSERT_GT(before[half].count, 0) << half;
        ASSERT_GT(after[half].count, 0) << half;
    }
    // A landscape page filled to its printable area, as printed and with
    // its margins emulated, gives the transform of a turned sheet along
    // each axis: every page of the sheet, of whatever paper, goes through
    // it.
    const Ink area = inkIn(landscape[0], 0, 0, w, h);
    const Ink page = inkIn(fitted[0], 0, 0, w, h);
    auto through = [](uint32_t from0, uint32_t from1, uint32_t to0, uint32_t to1, uint32_t at) {
        const double scale = (static_cast<double>(to1) - to0) / (static_cast<double>(from1) - from0);
        return to0 + (static_cast<double>(at) - from0) * scale;
    };
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE("page " + std::to_string(half + 1));
        const Ink& was = before[half];
        const Ink& is = after[half];
        EXPECT_NEAR(is.left, through(area.left, area.right, page.left, page.right, was.left), 2);
        EXPECT_NEAR(is.right, through(area.left, area.right, page.left, page.right, was.right), 2);
        EXPECT_NEAR(is.top, through(area.top, area.bottom, page.top, page.bottom, was.top), 2);
        EXPECT_NEAR(is.bottom, through(area.top, area.bottom, page.top, page.bottom, was.bottom), 2);
    }

    // The cells' borders reach the sheet's printable area: evened, the
    // sheet lies where the whole landscape page does, inside the larger
    // of each pair of the page's printed margins.
    const Ink border = inkIn(bordered[0], 0, 0, w, h);
    EXPECT_NEAR(border.left, page.left, 2);
    EXPECT_NEAR(border.right, page.right, 2);
    EXPECT_NEAR(border.top, page.top, 2);
    EXPECT_NEAR(border.bottom, page.bottom, 2);
    const uint32_t side = std::max(area.left, w - 1 - area.right), end = std::max(area.top, h - 1 - area.bottom);
    EXPECT_GE(border.left + 1, side);
    EXPECT_LE(border.right, w - side);
    EXPECT_GE(border.top + 1, end);
    EXPECT_LE(border.bottom, h - end);
}

INSTANTIATE_TEST_SUITE_P(UnevenPrinters, EmulatedMarginsOnSheets,
                         ::testing::Values(UnevenPrinter{"pcl5e-uneven", "pcl5e-600", false},
                                           UnevenPrinter{"ps-uneven", "ps-600", true}),
                         [](const ::testing::TestParamInfo<UnevenPrinter>& info) {
                             return std::string(info.param.postscript ? "PostScript" : "Pcl5e");
                         });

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

}  // namespace qvt_page_layout_test
