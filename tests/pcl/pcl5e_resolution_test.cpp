// The PCL 5e generator on a printer of a resolution PCL 5e's raster
// graphics do not take (1200 dpi): the printer reset names a raster
// resolution the language takes, images go in its dots at their size,
// bands of a page printed as raster keep their thin lines, and a job the
// configuration has no dither matrix for dithers with one of its own. And
// the settings attributes, which send nothing, reach the generator once.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/enum_attribute.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/clip.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/raster_test_support.h"
#include "graphics/state.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_paint.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"
#include "support/print_stream_reader.h"
#include "pcl5e_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_resolution_test {

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;

TEST(Pcl5eRasterResolution, IsTheJobsWherePcl5eTakesItElseTheLargestBelow) {
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 0},     {50, 75},   {75, 75},    {100, 100},  {150, 150},
                                                   {200, 200}, {240, 200}, {300, 300},  {360, 300},  {600, 600},
                                                   {720, 600}, {1200, 600}, {2400, 600}};
    for (const auto& [job, raster] : cases) EXPECT_EQ(pcl::pcl5eRasterResolution(job), raster) << job;
}

TEST(OrderedDither, ThresholdsPrintEveryCellInTurn) {
    uint8_t cells[16 * 16] = {};
    EXPECT_FALSE(graphics::orderedDitherThresholds(3, cells));
    EXPECT_FALSE(graphics::orderedDitherThresholds(32, cells));
    ASSERT_TRUE(graphics::orderedDitherThresholds(2, cells));
    EXPECT_EQ(std::vector<uint8_t>(cells, cells + 4), (std::vector<uint8_t>{32, 160, 224, 96}));
    // The 4 x 4 square, worked by hand: a grey darkens its cells in the
    // order on the left, each next cell as far as can be from those
    // before: the top left cell of each 2 x 2 quarter in the 2 x 2
    // square's own order (top left, bottom right, top right, bottom left),
    // then each quarter's bottom right cell in that order, then its top
    // right, then its bottom left. The n-th cell darkens at the middle of
    // the n-th of 16 equal steps of 256, (2n + 1) x 8 (on the right).
    //    0  8  2 10        8 136  40 168
    //   12  4 14  6      200  72 232 104
    //    3 11  1  9       56 184  24 152
    //   15  7 13  5      248 120 216  88
    ASSERT_TRUE(graphics::orderedDitherThresholds(4, cells));
    EXPECT_EQ(std::vector<uint8_t>(cells, cells + 16),
              (std::vector<uint8_t>{8, 136, 40, 168, 200, 72, 232, 104, 56, 184, 24, 152, 248, 120, 216, 88}));
    for (const uint32_t side : {8u, 16u}) {
        ASSERT_TRUE(graphics::orderedDitherThresholds(side, cells));
        // Each threshold once: a grey prints one more cell a step. And the
        // cells a grey prints spread over the square: at every step each
        // quarter holds as many as the others, or one more.
        const std::vector<uint8_t> matrix(cells, cells + side * side);
        std::vector<uint8_t> sorted = matrix;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << side;
        for (const uint8_t level : sorted) {
            int quarters[4] = {};
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    quarters[(y >= side / 2) * 2 + (x >= side / 2)] += matrix[y * side + x] <= level;
            EXPECT_LE(*std::max_element(quarters, quarters + 4) - *std::min_element(quarters, quarters + 4), 1)
                << side << " at " << int(level);
        }
    }
}

// A generator with a Letter page at `dpi`, the configuration's dither
// matrices those of `matrixDpis` (8 x 8, thresholds 2, 6, 10, ... row after
// row; none when empty).
struct Job {
    void start(uint16_t dpi, const std::vector<uint16_t>& matrixDpis) {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        pcl5etest::configureGenerator(g, {}, true);
        if (!matrixDpis.empty()) {
            auto* list = new MPersistentComposite(pcl::setting::kDitherMatrices);
            uint8_t cells[64];
            for (int i = 0; i < 64; ++i) cells[i] = static_cast<uint8_t>(i * 4 + 2);
            for (const uint16_t m : matrixDpis) list->insert(new GDitherMatrix(8, 8, cells, m, m, 1, 0, 0, 1u));
            g.configuration()->insert(list);
        }
        auto* group = new GAttributeComposite(objectid::kResolutionGroup);
        group->insert(new GValueAttribute(static_cast<int16_t>(dpi), objectid::kResolutionX));
        group->insert(new GValueAttribute(static_cast<int16_t>(dpi), objectid::kResolutionY));
        g.stateFor(graphics::kDocumentStateId)->insert(group);
        ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(g, channel, dpi));
        mark();
    }

    void mark() {
        g.flushStream();
        from = channel.bytes().size();
    }
    std::vector<PrintItem> since() { return pcl5etest::itemsSince(g, channel, from); }
    std::vector<PrintItem> all() { return pcl5etest::itemsSince(g, channel, 0); }

    // An image's head (escapes with their value, "*pX600") and its rows as
    // the printer decodes them.
    void drawn(const pcl::GPcl5eRaster& raster, std::vector<std::string>& head,
               std::vector<std::vector<uint8_t>>& rows) {
        mark();
        ASSERT_EQ(pcl::pcl5eDrawRaster(g, raster), 0);
        head.clear();
        rows.clear();
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl) continue;
            if (item.text == "*bW") {
                bool sound = true;
                rows.push_back(rastertest::unpackBits(item.data.data(), item.data.size(), &sound));
                ASSERT_TRUE(sound);
            } else if (item.text != "*bM" && item.text != "*rF" && item.text != "%A") {
                head.push_back(item.text + std::to_string(static_cast<int>(item.values.empty() ? 0 : item.values[0])));
            }
        }
    }

    pcl5etest::RecordingChannel channel;
    GPcl5e g;
    std::size_t from = 0;
};

// The first value of the first PCL escape `text` of `items` (-1 none).
double valueOf(const std::vector<PrintItem>& items, const char* text) {
    for (const PrintItem& item : items)
        if (item.kind == PrintItemKind::Pcl && item.text == text && !item.values.empty()) return item.values[0];
    return -1;
}

TEST(Pcl5eResolution, TheResetNamesARasterResolutionPcl5eTakesAndUnitsOfTheJob) {
    struct Case {
        uint16_t dpi;
        double units, raster;
    };
    for (const Case& c : {Case{300, 300, 300}, Case{600, 600, 600}, Case{1200, 1200, 600}}) {
        SCOPED_TRACE(c.dpi);
        Job job;
        ASSERT_NO_FATAL_FAILURE(job.start(c.dpi, {600, 300}));
        const std::vector<PrintItem> items = job.all();
        EXPECT_EQ(valueOf(items, "&uD"), c.units);
        EXPECT_EQ(valueOf(items, "*tR"), c.raster);
    }
}

TEST(Pcl5eResolution, AJobWithoutAMatrixOfItsResolutionDithersWithAnOrderedOne) {
    {
        // The configuration's matrix where it has one for the job.
        Job job;
        ASSERT_NO_FATAL_FAILURE(job.start(1200, {600, 1200}));
        const GDitherMatrix* matrix = pcl::pcl5eMembers(job.g).ditherMatrix;
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->resolutionX(), 1200);
        EXPECT_EQ(matrix->value(0, 0), 2);
    }
    // Without one (a resolution added to a model, or no list at all), the
    // 8 x 8 ordered dither of the stock models.
    for (const std::vector<uint16_t>& list : {std::vector<uint16_t>{600, 300}, std::vector<uint16_t>{}}) {
        SCOPED_TRACE(list.size());
        Job job;
        ASSERT_NO_FATAL_FAILURE(job.start(1200, list));
        const GDitherMatrix* matrix = pcl::pcl5eMembers(job.g).ditherMatrix;
        ASSERT_NE(matrix, nullptr);
        ASSERT_TRUE(matrix->hasCells());
        uint8_t ordered[64];
        ASSERT_TRUE(graphics::orderedDitherThresholds(8, ordered));
        ASSERT_EQ(matrix->width(), 8);
        ASSERT_EQ(matrix->height(), 8);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(matrix->value(i / 8, i % 8), ordered[i]) << i;

        // A grey brush is a dithered pattern (not a shading), made in the
        // raster resolution's dots: 8 x 8 at 600 dpi, which the printer
        // scales to its 1200.
        job.mark();
        EXPECT_GT(pcl::pcl5eGrayPattern(job.g, 128, 128, 128), 0);
        const PrintItem* download = nullptr;
        const std::vector<PrintItem> items = job.since();
        for (const PrintItem& item : items)
            if (item.kind == PrintItemKind::Pcl && item.text == "*cW") download = &item;
        ASSERT_NE(download, nullptr);
        const std::vector<uint8_t>& d = download->data;
        ASSERT_EQ(d.size(), 12u + 8u);
        EXPECT_EQ(d[0], 20);
        EXPECT_EQ(d[4] << 8 | d[5], 8);      // height
        EXPECT_EQ(d[6] << 8 | d[7], 8);      // width
        EXPECT_EQ(d[8] << 8 | d[9], 600);    // x resolution
        EXPECT_EQ(d[10] << 8 | d[11], 600);  // y resolution
        int ink = 0;
        for (std::size_t i = 12; i < d.size(); ++i)
            for (int b = 0; b < 8; ++b) ink += d[i] >> b & 1;
        EXPECT_EQ(ink, 32);  // half of the cells for half grey
    }
}

TEST(Pcl5eResolution, AnImageGoesInTheRasterResolutionsDotsAtItsSize) {
    Job job;
    ASSERT_NO_FATAL_FAILURE(job.start(1200, {600}));
    // 64 x 16 grey levels stretched over 256 x 64 job dots at (600, 1200):
    // 128 x 32 dots of 600 dpi, placed at the same spot (the cursor in the
    // job's units, from the imageable area's corner).
    std::vector<uint8_t> levels(64 * 16);
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(i * 37);
    pcl::GPcl5eRaster r;
    r.bitmap = pcl5etest::copiedBitmap(levels, 64, 16, 8);
    r.source = GRect16{0, 0, 64, 16};
    r.destination = GRect16{600, 1200, 856, 1264};
    std::vector<std::string> head;
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_NO_FATAL_FAILURE(job.drawn(r, head, rows));
    EXPECT_EQ(head, (std::vector<std::string>{"*pX600", "*pY1500", "*rS128", "*rA1", "*rC0"}));
    EXPECT_EQ(rows.size(), 32u);

    // Cut by a clip, the image keeps its size and stops at the clip's
    // edges, in the same dots.
    GClipToSingleRectangle clip(GRect16{700, 1200, 800, 1232}, 0, 0);
    r.clip = &clip;
    ASSERT_NO_FATAL_FAILURE(job.drawn(r, head, rows));
    EXPECT_EQ(head, (std::vector<std::string>{"*pX700", "*pY1500", "*rS50", "*rA1", "*rC0"}));
    EXPECT_EQ(rows.size(), 16u);

    // The bands of a clip region, a row of the job's dots each: each row
    // of 600 dpi is drawn once, by the band whose edges hold it; the other
    // band draws nothing (not the whole image).
    int drawnRows = 0;
    for (int16_t y = 1200; y < 1210; ++y) {
        GClipToSingleRectangle band(GRect16{600, y, 856, static_cast<int16_t>(y + 1)}, 0, 0);
        r.clip = &band;
        ASSERT_NO_FATAL_FAILURE(job.drawn(r, head, rows));
        EXPECT_LE(rows.size(), 1u) << y;
        drawnRows += static_cast<int>(rows.size());
    }
    EXPECT_EQ(drawnRows, 5);
}

TEST(Pcl5eResolution, ABandOfARasterPageKeepsItsThinLinesAndItsGreys) {
    Job job;
    ASSERT_NO_FATAL_FAILURE(job.start(1200, {600}));
    // A 1200-dpi band of 64 x 16 dots, ink where its bits are 0: a line one
    // dot wide in column 9, and a checkerboard (the engine's half grey) in
    // columns 32 to 63.
    std::vector<uint8_t> band(8 * 16, 0xFF);
    for (int y = 0; y < 16; ++y) {
        band[static_cast<std::size_t>(y * 8 + 1)] = 0xBF;  // column 9
        for (int b = 4; b < 8; ++b) band[static_cast<std::size_t>(y * 8 + b)] = y % 2 ? 0xAA : 0x55;
    }
    pcl::GPcl5eRaster r;
    r.bitmap = pcl5etest::copiedBitmap(band, 64, 16, 1);
    r.source = GRect16{0, 0, 64, 16};
    r.destination = GRect16{0, 0, 64, 16};
    r.preScaled = 1;
    std::vector<std::string> head;
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_NO_FATAL_FAILURE(job.drawn(r, head, rows));
    EXPECT_EQ(head, (std::vector<std::string>{"*pX0", "*pY300", "*rS32", "*rA1", "*rC0"}));
    ASSERT_EQ(rows.size(), 8u);
    // The printer's 1 bits are ink: the line's column (4 at 600 dpi) keeps
    // ink on some rows, nothing else left of the grey prints, and the grey
    // prints half its dots.
    int lineInk = 0, elsewhere = 0, grey = 0;
    for (std::vector<uint8_t>& row : rows) {
        row.resize(4, 0);
        for (int x = 0; x < 32; ++x) {
            const bool ink = row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1;
            if (x == 4)
                lineInk += ink;
            else if (x >= 16)
                grey += ink;
            else
                elsewhere += ink;
        }
    }
    EXPECT_GE(lineInk, 3);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(grey, 16 * 8 / 2);
}

// --- Settings attributes --------------------------------------------------------------------

// Counts the settings attributes that reach it.
class CountingPcl5e : public GPcl5e {
public:
    uint16_t onValueAttribute(GValueAttribute& a) override {
        ++values;
        return GPcl5e::onValueAttribute(a);
    }
    uint16_t onStringAttribute(GStringAttribute& a) override {
        ++strings;
        return GPcl5e::onStringAttribute(a);
    }
    uint16_t onEnumAttribute(GEnumAttribute& a) override {
        ++enums;
        return GPcl5e::onEnumAttribute(a);
    }
    uint16_t onRangeAttribute(GRangeAttribute& a) override {
        ++ranges;
        return GPcl5e::onRangeAttribute(a);
    }
    int values = 0, strings = 0, enums = 0, ranges = 0;
};

TEST(Pcl5eSettingsAttributes, ReachTheGeneratorOnceNotWithEveryLaterCommand) {
    pcl5etest::RecordingChannel channel;
    EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
    CountingPcl5e g;
    pcl5etest::configureGenerator(g, {}, true);
    ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(g, channel));
    GState* state = g.stateFor(graphics::kGraphicsStateId);
    auto* value = new GValueAttribute(7, 9001u);
    auto* text = new GStringAttribute("x", 9002u);
    auto* choice = new GEnumAttribute();
    choice->setId(9003u);
    auto* range = new GRangeAttribute(0, 10, 1, 5, 9004u);
    for (GObject* a : std::initializer_list<GObject*>{value, text, choice, range}) state->insert(a);
    g.flushStream();
    const std::size_t before = channel.bytes().size();
    // Each command of the page hands the generator what is pending in its
    // graphics state.
    for (int command = 0; command < 3; ++command) g.dispatchAttributes(static_cast<int>(graphics::kGraphicsStateId));
    EXPECT_EQ(g.values, 1);
    EXPECT_EQ(g.strings, 1);
    EXPECT_EQ(g.enums, 1);
    EXPECT_EQ(g.ranges, 1);
    for (GEnableable* a : std::initializer_list<GEnableable*>{value, text, choice, range}) EXPECT_FALSE(a->isEnabled());
    g.flushStream();
    EXPECT_EQ(channel.bytes().size(), before);  // nothing sent for them
}

}  // namespace

}  // namespace qvt_pcl5e_resolution_test
