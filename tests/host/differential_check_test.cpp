// The differential check's comparison: pages that differ by a dot's
// shift are alike; a missing word, a wrong glyph of the same ink and a
// line moved are found, region by region and by the ink of the line boxes;
// and a whole job printed on printers that differ in how they print text
// renders alike where the text is plain Latin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/differential_check.h"

namespace {

using qvtest::GrayPicture;
using qvtest::PixelBox;

GrayPicture blank(uint32_t width = 200, uint32_t height = 120) {
    GrayPicture page;
    page.width = width;
    page.height = height;
    page.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    return page;
}

void fill(GrayPicture& page, int left, int top, int right, int bottom, uint8_t level = 0) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) page.pixels[static_cast<std::size_t>(y) * page.width + x] = level;
}

// A "glyph": a ring (o) or a cross (x) of about the same ink in a 12-pixel
// square.
void ring(GrayPicture& page, int x, int y) {
    fill(page, x, y, x + 12, y + 2);
    fill(page, x, y + 10, x + 12, y + 12);
    fill(page, x, y + 2, x + 2, y + 10);
    fill(page, x + 10, y + 2, x + 12, y + 10);
}
void cross(GrayPicture& page, int x, int y) {
    fill(page, x + 5, y, x + 7, y + 12);
    fill(page, x, y + 5, x + 12, y + 7);
    fill(page, x, y, x + 3, y + 3);
    fill(page, x + 9, y, x + 12, y + 3);
    fill(page, x, y + 9, x + 3, y + 12);
    fill(page, x + 9, y + 9, x + 12, y + 12);
}

// A line of `count` rings at (x, y), the glyph at `odd` a cross.
GrayPicture line(int x, int y, int count = 8, int odd = -1) {
    GrayPicture page = blank();
    for (int i = 0; i < count; ++i) (i == odd ? cross : ring)(page, x + i * 15, y);
    return page;
}

TEST(DifferentialCheck, PagesAShiftedDotApartAreAlikeAndMissingMovedOrWrongInkIsFound) {
    qvtest::Tolerance tolerance;
    tolerance.region = 16;
    const GrayPicture reference = line(20, 40);
    struct Case {
        const char* what;
        GrayPicture other;
        bool alike;
    };
    GrayPicture grey = reference;
    for (uint8_t& pixel : grey.pixels)
        if (pixel == 0) pixel = 100;  // darker than the ink level: still ink
    const Case cases[] = {
        {"the same page", reference, true},
        {"shifted a dot right", line(21, 40), true},
        {"shifted a dot down", line(20, 41), true},
        {"grey ink", grey, true},
        {"a glyph missing", line(20, 40, 7), false},
        {"a glyph of as much ink but another shape", line(20, 40, 8, 3), false},
        {"the line moved by 4 dots", line(24, 40), false},
        {"the line gone", blank(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto differences = qvtest::comparePages({reference}, {c.other}, tolerance);
        EXPECT_EQ(differences.empty(), c.alike) << (differences.empty() ? "" : differences.front());
    }
    // Another page count or page size is a difference.
    EXPECT_FALSE(qvtest::comparePages({reference}, {reference, reference}, tolerance).empty());
    EXPECT_FALSE(qvtest::comparePages({reference}, {blank(200, 121)}, tolerance).empty());
}

TEST(DifferentialCheck, LineBoxesSplitAtBlankRowsAndWideGapsAndCountTheInkOfBothPages) {
    qvtest::Tolerance tolerance;
    tolerance.lineGap = 2;
    tolerance.boxGap = 20;
    GrayPicture a = blank(), b = blank();
    fill(a, 10, 10, 40, 20);   // a word
    fill(a, 45, 10, 60, 20);   // the next word, 4 blank columns on: the same box
    fill(b, 100, 12, 120, 22); // a word far to the right on the other page
    fill(a, 10, 25, 30, 30);   // three blank rows lower: another line
    const std::vector<PixelBox> boxes = qvtest::lineBoxes(a, b, tolerance);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ((std::vector<int>{boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom}),
              (std::vector<int>{10, 10, 60, 22}));
    EXPECT_EQ((std::vector<int>{boxes[1].left, boxes[1].right}), (std::vector<int>{100, 120}));
    EXPECT_EQ((std::vector<int>{boxes[2].left, boxes[2].top, boxes[2].right, boxes[2].bottom}),
              (std::vector<int>{10, 25, 30, 30}));
    EXPECT_EQ(qvtest::inkIn(a, boxes[0], tolerance.inkLevel), 30 * 10 + 15 * 10);
    EXPECT_EQ(qvtest::inkIn(b, boxes[1], tolerance.inkLevel), 20 * 10);
}

// The three ways the default printer's model prints text.
class TextPrinters : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = qvtest::pclRenderer();
        if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "soft", nullptr), "");
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "block", qvtest::model::noFontDownload),
                  "");
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "raster", qvtest::model::rasterPages),
                  "");
    }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(store.path() / name) << text;
        return (store.path() / name).string();
    }

    hosttest::Store store;
    std::unique_ptr<qvtest::PageRenderer> renderer;
};

TEST_F(TextPrinters, PlainLatinTextPrintsAlikeAsSoftFontsBlockFontsAndRaster) {
    const std::string job = writeJob("latin.job",
                                     "page\n"
                                     "text 600 600 \"The quick brown fox jumps over the lazy dog.\" font \"Helvetica\" "
                                     "size 18\n"
                                     "text 600 1200 \"Pack my box with five dozen jugs\" font \"Times\" size 24\n"
                                     "text 600 1800 \"0123456789 ABC xyz\" font \"Helvetica\" size 10\n"
                                     "endpage\n");
    const qvtest::DifferentialCheck check(store.path(), store.printers(), *renderer);
    const std::vector<std::string> differences = check.run(job, {"raster", "soft", "block"});
    for (const std::string& line : differences) ADD_FAILURE() << line;
}

}  // namespace
