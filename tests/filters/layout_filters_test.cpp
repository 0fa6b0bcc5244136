// The filters that place pages by transforms: N-up and scale page. Their
// commands go into a recording peripheral downstream, which notes what
// reaches it; grids, cells and placements are checked against worked
// figures.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/fit_to_size_filter.h"
#include "filters/nup_filter.h"
#include "filters/scale_page_filter.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/value_attribute.h"
#include "graphics/clip.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/null_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/peripheral_composite.h"
#include "support/recording_peripheral.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_layout_filters_test {

namespace {

constexpr int16_t kSheetWidth = 5100, kSheetHeight = 6600, kMargin = 120;

GMedia* letterMedia(int16_t left = kMargin, int16_t right = kMargin) {
    return new GMedia("Letter", GShortPair(kSheetWidth, kSheetHeight),
                      GShortPair(static_cast<int16_t>(kSheetWidth - left - right), kSheetHeight - 2 * kMargin),
                      GShortPair(left, kMargin), 0, 1, 600, 600, driver::kAttrPageMedia);
}

// Document settings: the layout group (pages per sheet, order, border), the
// media and orientation, and any more values given.
GState* documentSettings(int16_t pages, int16_t order = 0, int16_t border = 0,
                         std::vector<std::pair<uint32_t, int16_t>> more = {}, GMedia* media = letterMedia()) {
    auto* s = new GState(246);
    auto* layout = new GAttributeComposite(driver::kLayoutGroup);
    layout->insert(new GValueAttribute(pages, driver::kAttrPagesPerSide));
    layout->insert(new GValueAttribute(order, filters::kPageOrder));
    layout->insert(new GValueAttribute(border, filters::kPageBorder));
    s->insert(layout);
    if (media) s->insert(media);
    s->insert(new GValueAttribute(0, objectid::kOrientation));
    for (auto [id, value] : more) s->insert(new GValueAttribute(value, id));
    return s;
}

GState* pageSettings() {
    auto* s = new GState(256);
    s->insert(letterMedia());
    s->insert(new GValueAttribute(0, objectid::kOrientation));
    return s;
}

float scaleOf(const GTransformAttribute& t) { return t.scale().x().toFloat(); }

// The class ids of the leaves of what a filter answered, in order.
void leaves(GCommand* command, std::vector<GCommand*>& out) {
    if (!command) return;
    if (command->isA() == classid::GCommandComposite) {
        auto* composite = static_cast<GCommandComposite*>(command);
        for (uint32_t i = 0; i < composite->entries(); ++i) leaves(dynamic_cast<GCommand*>(composite->at(i)), out);
        return;
    }
    out.push_back(command);
}

GTransformAttribute* bundleTransform(GCommand* command) {
    GObject* payload = command ? command->payload() : nullptr;
    return payload ? dynamic_cast<GTransformAttribute*>(payload->findByClass(classid::GTransformAttribute)) : nullptr;
}

class LayoutFiltersTest : public ::testing::Test {
protected:
    std::vector<GCommand*> run(GPeripheral& filter, GCommand* command) {
        outputs_.emplace_back(filter.processCommand(command));
        std::vector<GCommand*> out;
        leaves(outputs_.back().get(), out);
        return out;
    }
    std::vector<GCommand*> startDocument(GPeripheral& filter, GState* settings) {
        return run(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", nullptr, settings, 0));
    }
    std::vector<GCommandPtr> outputs_;
};

TEST_F(LayoutFiltersTest, TwoUpOnAPortraitSheetTurnsTheSheetAndPutsTwoColumnsSide) {
    GNupFilter nup;
    auto* settings = documentSettings(2);
    GCommandPtr hold(new GDocumentStart(u"D", RWCString("u"), u"p", nullptr, settings, 0));
    nup.prepareLayout(settings);
    EXPECT_EQ(nup.layoutRatio(0), 1535);
    EXPECT_EQ(nup.layoutRatio(1), 379);
    EXPECT_EQ(nup.layoutRatio(2), 2633);
    EXPECT_EQ(nup.layoutRatio(3), 651);
    EXPECT_EQ(nup.chosenLayout(), 3);
    EXPECT_EQ(nup.sheetOrientation(), 90);
    EXPECT_EQ(nup.columns(), 2);
    EXPECT_EQ(nup.rows(), 1);
    EXPECT_NEAR(nup.scale().toFloat(), 3165.0f / 5100.0f, 1e-4);
    ASSERT_EQ(nup.cells().size(), 2u);
    // The turned sheet is 6600 wide: cells of 3161 x 4856, 2 dots inside
    // the margins, one column spacing apart.
    EXPECT_EQ(nup.cells()[0].origin, (GPoint16{122, 122}));
    EXPECT_EQ(nup.cells()[1].origin, (GPoint16{3313, 122}));
    EXPECT_EQ(nup.cells()[0].width, 3161);
    EXPECT_EQ(nup.cells()[0].height, 4856);
    EXPECT_EQ(nup.layoutFlags(), filters::kNupLayoutFlags);
}

TEST_F(LayoutFiltersTest, GridsAndCellOrdersOfThreeFourFiveAndNineUp) {
    struct Case {
        int16_t pages, order;
        int layout, columns, rows;
        std::size_t cells;
        int firstColumn;  // the column of the first cell
    } cases[] = {
        {4, 0, 0, 2, 2, 4, 0}, {9, 0, 0, 3, 3, 9, 0}, {3, 0, -1, 0, 0, 3, 0},
        {5, 0, -1, 0, 0, 6, 0}, {4, 2, 0, 2, 2, 4, 1}, {4, 3, 0, 2, 2, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pages " + std::to_string(c.pages) + " order " + std::to_string(c.order));
        GNupFilter nup;
        GCommandPtr hold(new GDocumentStart(u"D", RWCString("u"), u"p", nullptr, nullptr, 0));
        GObjectPtr settings(documentSettings(c.pages, c.order));
        nup.prepareLayout(settings.get());
        if (c.layout >= 0) {
            EXPECT_EQ(nup.chosenLayout(), c.layout);
            EXPECT_EQ(nup.columns(), c.columns);
            EXPECT_EQ(nup.rows(), c.rows);
        }
        ASSERT_EQ(nup.cells().size(), c.cells);
        const int16_t step = nup.cellWidth() + 30;
        const int column = (nup.cells()[0].origin.x - nup.cells()[0].origin.x % step) / step;
        EXPECT_EQ(column, c.firstColumn);
        if (c.order == 3) {
            EXPECT_EQ(nup.cells()[1].origin.x, nup.cells()[0].origin.x);  // down the column
        }
        if (c.order == 2) {
            EXPECT_EQ(nup.cells()[1].origin.y, nup.cells()[0].origin.y);  // along the row
        }
    }
}

TEST_F(LayoutFiltersTest, AQuarterTurnedPageIsAnchoredAtTheCellsLowerLeft) {
    const GPagePlacement cell(0, GPoint16{100, 200}, 1000, 2000, 0);
    const GPagePlacement page(0, GPoint16{0, 0}, 4000, 2000, 90);
    const GTransformAttribute t = cell.placePage(page);
    EXPECT_EQ(t.rotation(), 90);
    EXPECT_EQ(t.offset().x, 100);
    EXPECT_FLOAT_EQ(scaleOf(t), 0.5f);
    EXPECT_EQ(t.offset().y, 200 + 2000);  // the full height: the page fills the cell
}

TEST_F(LayoutFiltersTest, NoPagesOrNoSheetNeverCrashesAndGivesNoScaling) {
    for (int16_t pages : {int16_t{0}, int16_t{-3}, int16_t{1}}) {
        GNupFilter nup;
        GObjectPtr settings(documentSettings(pages));
        nup.prepareLayout(settings.get());
        EXPECT_FALSE(nup.isActive());
        EXPECT_EQ(nup.layoutFlags(), 0u);
    }
    GNupFilter nup;
    GObjectPtr settings(documentSettings(4, 0, 0, {}, new GMedia()));
    nup.prepareLayout(settings.get());
    EXPECT_TRUE(nup.isActive());
    for (const GPagePlacement& cell : nup.cells()) {
        const GTransformAttribute t = cell.placePage(GPagePlacement(0, GPoint16{}, 0, 0, 0));
        EXPECT_FLOAT_EQ(scaleOf(t), 1.0f);
    }
    GNupFilter bare;
    GObjectPtr none(documentSettings(4, 0, 0, {}, nullptr));
    bare.prepareLayout(none.get());  // no media at all: the default (empty) sheet
    EXPECT_FLOAT_EQ(bare.scale().toFloat(), 1.0f);
}

TEST_F(LayoutFiltersTest, FivePagesFourUpMakeTwoSheetsAndInnerPagesBecomeNullCommands) {
    GNupFilter nup;
    startDocument(nup, documentSettings(4, 0, 1));
    int pageStarts = 0, pageEnds = 0, rectangles = 0, transforms = 0;
    for (int p = 0; p < 5; ++p) {
        for (GCommand* c : run(nup, new GPageStart(pageSettings(), 0))) {
            pageStarts += c->isA() == classid::GPageStart;
            if (c->isA() == classid::GNullCommand && bundleTransform(c)) {
                ++transforms;
                EXPECT_NEAR(scaleOf(*bundleTransform(c)), nup.transform().scale().x().toFloat(), 1e-6);
            }
        }
        for (GCommand* c : run(nup, new GPageEnd(new GState(256), 0))) {
            pageEnds += c->isA() == classid::GPageEnd;
            rectangles += c->isA() == classid::GRectangleGraphic;
        }
    }
    EXPECT_EQ(pageStarts, 2);
    EXPECT_EQ(pageEnds, 1);
    EXPECT_EQ(transforms, 5);
    EXPECT_EQ(rectangles, 5);  // a border around every cell used
    const std::vector<GCommand*> end = run(nup, new GDocumentEnd(0u));
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0]->isA(), classid::GPageEnd);
    EXPECT_EQ(end[1]->isA(), classid::GDocumentEnd);
}

TEST_F(LayoutFiltersTest, ATurnedSheetSwapsTheDuplexBindingEdge) {
    for (auto [given, expected] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{0, 0}}) {
        GNupFilter nup;
        auto* settings = documentSettings(2, 0, 0, {{driver::kAttrDuplex, static_cast<int16_t>(given)}});
        startDocument(nup, settings);
        int16_t duplex = -1;
        ASSERT_TRUE(framework::findValue(settings, driver::kAttrDuplex, duplex));
        EXPECT_EQ(duplex, expected);
    }
}

// Every sheet is of the document's paper, a sheet led by a Legal page too
// (six up turn the Letter sheet: the job's long edge is the sheet's short
// one), and a sheet whose first page asks a duplex of its own tells the
// printer that binding, as the turned sheet gives it.
TEST_F(LayoutFiltersTest, EverySheetIsOfTheDocumentsPaperAndTellsItsFirstPagesOwnBinding) {
    GNupFilter nup;
    auto* document = documentSettings(6, 0, 0, {{driver::kAttrDuplex, 2}});
    startDocument(nup, document);
    EXPECT_EQ(framework::valueOr(document, driver::kAttrDuplex, -1), 1);
    struct Sheet {
        bool legal;
        int16_t own;     // the first page's own duplex, -1 none
        int16_t told;    // what its page start says, -1 nothing
    };
    const Sheet sheets[] = {{false, -1, -1}, {true, -1, -1}, {false, -1, -1},
                            {false, 1, 2},   {true, 1, 2},   {false, 0, 0}};
    for (const Sheet& sheet : sheets) {
        for (int p = 0; p < 6; ++p) {
            GState* settings = pageSettings();
            if (sheet.legal) {
                framework::releaseObject(settings->removeById(driver::kAttrPageMedia));
                settings->insert(new GMedia("Legal", GShortPair(kSheetWidth, 8400),
                                            GShortPair(kSheetWidth - 2 * kMargin, 8400 - 2 * kMargin),
                                            GShortPair(kMargin, kMargin), 0, 5, 600, 600, driver::kAttrPageMedia));
            }
            if (p == 0 && sheet.own >= 0) settings->insert(new GValueAttribute(sheet.own, driver::kAttrDuplex));
            for (GCommand* c : run(nup, new GPageStart(settings, 0))) {
                if (c->isA() != classid::GPageStart) continue;
                const std::string which = std::string("a sheet led by a ") + (sheet.legal ? "Legal" : "Letter") +
                                          " page, its own duplex " + std::to_string(sheet.own);
                EXPECT_EQ(framework::valueOr(c->payload(), driver::kAttrDuplex, -1), sheet.told) << which;
                EXPECT_EQ(framework::valueOr(c->payload(), objectid::kOrientation, -1), 90) << which;
                const auto* media = dynamic_cast<const GMedia*>(c->payload()->findById(driver::kAttrPageMedia));
                ASSERT_NE(media, nullptr) << which;
                EXPECT_EQ(media->size().x(), kSheetWidth) << which;
                EXPECT_EQ(media->size().y(), kSheetHeight) << which;
            }
            run(nup, new GPageEnd(new GState(256), 0));
        }
    }
}

TEST_F(LayoutFiltersTest, ScalePageAtFiftyPercentFollowsEveryPageStartWithItsTransform) {
    GScalePageFilter off;
    startDocument(off, documentSettings(1, 0, 0, {{driver::kAttrScaling, 100}}));
    EXPECT_FALSE(off.isActive());
    EXPECT_EQ(off.layoutFlags(), 0u);

    GScalePageFilter half;
    startDocument(half, documentSettings(1, 0, 0, {{driver::kAttrScaling, 50}}));
    ASSERT_TRUE(half.isActive());
    const std::vector<GCommand*> out = run(half, new GPageStart(pageSettings(), 0));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->isA(), classid::GPageStart);
    ASSERT_EQ(out[1]->isA(), classid::GNullCommand);
    const GTransformAttribute* t = bundleTransform(out[1]);
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(scaleOf(*t), 0.5f);
    EXPECT_EQ(t->offset(), (GPoint16{0, 0}));
    EXPECT_EQ(half.layoutFlags(), filters::kScalingLayoutFlags);
}

TEST_F(LayoutFiltersTest, ScalePageRecentresDuplexPagesOnTheLargerMargin) {
    // Margins 100 left and 300 right: 300 counts on both sides.
    GTransformAttribute t;
    GObjectPtr settings(documentSettings(1, 0, 0, {{driver::kAttrDuplex, 1}, {filters::kDuplexCentring, 0}},
                                         letterMedia(100, 300)));
    ASSERT_EQ(GScalePageFilter::centreForDuplex(t, settings.get()), 1);
    const float rx = 4700.0f / (5100.0f - 600.0f), ry = 6360.0f / 6360.0f;
    const float f = ry < rx ? ry : rx;
    EXPECT_NEAR(scaleOf(t), f, 1e-5);
    const int w = static_cast<int>(4700 * f);
    EXPECT_EQ(t.offset().x, (5100 - w) / 2 - 100);
    // Without 983 at 0, or without duplex, nothing is re-centred.
    GTransformAttribute u;
    GObjectPtr missing(documentSettings(1, 0, 0, {{driver::kAttrDuplex, 1}}));
    EXPECT_EQ(GScalePageFilter::centreForDuplex(u, missing.get()), 0);
    GObjectPtr simplex(documentSettings(1, 0, 0, {{filters::kDuplexCentring, 0}}));
    EXPECT_EQ(GScalePageFilter::centreForDuplex(u, simplex.get()), 0);
    EXPECT_EQ(u.offset(), (GPoint16{0, 0}));
}

// Re-centred for duplex, a page enlarged many times lands with its
// printable area's centre on the sheet's centre at every scale the job
// format takes and at both resolutions: at 1200 dpi from 800 % the page
// starts more than 32,767 dots before the sheet's corner.
TEST_F(LayoutFiltersTest, ScalePageRecentresLargeScalesOnTheSheetsCentre) {
    struct Sheet {
        int16_t width, height, margin, dpi;
    };
    for (const Sheet sheet : {Sheet{5100, 6600, 120, 600}, Sheet{10200, 13200, 240, 1200}}) {
        for (const int16_t percent : {100, 250, 500, 800, 900, 950, 1000}) {
            const int16_t iw = static_cast<int16_t>(sheet.width - 2 * sheet.margin);
            const int16_t ih = static_cast<int16_t>(sheet.height - 2 * sheet.margin);
            auto* media = new GMedia("Letter", GShortPair(sheet.width, sheet.height), GShortPair(iw, ih),
                                     GShortPair(sheet.margin, sheet.margin), 0, 1, sheet.dpi, sheet.dpi,
                                     driver::kAttrPageMedia);
            GScalePageFilter filter;
            startDocument(filter, documentSettings(1, 0, 0,
                                                   {{driver::kAttrScaling, percent},
                                                    {driver::kAttrDuplex, 1},
                                                    {filters::kDuplexCentring, 0}},
                                                   media));
            const std::string which = std::to_string(percent) + " % at " + std::to_string(sheet.dpi) + " dpi";
            const GTransformAttribute& t = filter.transform();
            const double f = scaleOf(t);
            EXPECT_NEAR(f, percent / 100.0, 1e-5) << which;
            // The printable area's centre, from its corner, against the
            // sheet's centre from the same corner, within a dot.
            EXPECT_NEAR(t.offset().x + f * iw / 2, sheet.width / 2.0 - sheet.margin, 1.0) << which;
            EXPECT_NEAR(t.offset().y + f * ih / 2, sheet.height / 2.0 - sheet.margin, 1.0) << which;
        }
    }
}

TEST_F(LayoutFiltersTest, ACopyOfTheNupFilterKeepsItsLayoutAndCells) {
    GNupFilter nup;
    GObjectPtr settings(documentSettings(4, 1, 1));
    nup.prepareLayout(settings.get());
    GNupFilter copy(nup);
    EXPECT_EQ(copy.cells().size(), nup.cells().size());
    EXPECT_EQ(copy.pagesPerSheet(), 4);
}

GMedia* mediaOf(int16_t w, int16_t h, int16_t ox, int16_t oy, int16_t iw, int16_t ih, uint32_t id) {
    return new GMedia("M", GShortPair(w, h), GShortPair(iw, ih), GShortPair(ox, oy), 0, 9, 600, 600, id);
}

TEST_F(LayoutFiltersTest, FitToSizeCentresOrScalesPagesOfAnotherMediaAndLeavesItsOwnAlone) {
    auto* settings = new GState(246);
    settings->insert(new GValueAttribute(1, driver::kAttrFitToPaper));
    settings->insert(mediaOf(5000, 7000, 100, 100, 4800, 6800, driver::kAttrFitMedia));
    settings->insert(letterMedia());
    GFitToSizeFilter fit;
    startDocument(fit, settings);
    ASSERT_TRUE(fit.isActive());
    EXPECT_EQ(fit.layoutFlags(), 0u);
    // The document's media is now the output media.
    auto* documentMedia = dynamic_cast<GMedia*>(settings->findById(driver::kAttrPageMedia));
    ASSERT_NE(documentMedia, nullptr);
    EXPECT_EQ(documentMedia->size().width(), 5000);

    // A Letter page is centred on the output paper, unscaled.
    std::vector<GCommand*> out = run(fit, new GPageStart(pageSettings(), 0));
    ASSERT_EQ(out.size(), 2u);
    GTransformAttribute* t = bundleTransform(out[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(scaleOf(*t), 1.0f);
    // The fit offset (-30, 220) outside the page's own (its printable origin).
    EXPECT_EQ(t->offset(), (GPoint16{-30 + 120, 220 + 120}));
    // The page, 100 dots wider than the output paper, is cut at its
    // printable area (100 dots in from each side): 10 dots of the page's
    // own printable area on either side go.
    auto* bundle = dynamic_cast<GGraphicBundle*>(out[1]->payload());
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(bundleTransform(out[1]), nullptr);
    EXPECT_EQ(bundleTransform(out[1])->offset(), t->offset());
    auto* clip = dynamic_cast<GClipToSingleRectangle*>(bundle->clip());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->rectangle(), (GRect16{10, 0, 4810, 6360}));
    auto* pageMedia = dynamic_cast<GMedia*>(out[0]->payload()->findById(driver::kAttrPageMedia));
    ASSERT_NE(pageMedia, nullptr);
    EXPECT_EQ(pageMedia->size().height(), 7000);

    // A page already on the output media passes as it is.
    auto* own = new GState(256);
    own->insert(mediaOf(5000, 7000, 100, 100, 4800, 6800, driver::kAttrPageMedia));
    out = run(fit, new GPageStart(own, 0));
    EXPECT_EQ(bundleTransform(out[0]), nullptr);
}

TEST_F(LayoutFiltersTest, FitTransformsScaleIntoThePrintableAreaAndComposeOutside) {
    GFitToSizeFilter fit;
    fit.setFitToArea(1);
    GObjectPtr target(mediaOf(2000, 3000, 0, 0, 1000, 1000, driver::kAttrPageMedia));
    GObjectPtr page(mediaOf(4000, 4000, 0, 0, 2000, 2000, driver::kAttrPageMedia));
    const GTransformAttribute t =
        fit.fitTransform(*static_cast<GMedia*>(target.get()), *static_cast<GMedia*>(page.get()));
    EXPECT_FLOAT_EQ(scaleOf(t), 0.5f);
    // A graphic's own transform of scale 2 under the fit's 0.5 ends at 1,
    // its offset halved and added to the fit's.
    const GTransformAttribute own(0, GPoint16{101, 41}, GRealPoint(GReal(int32_t{2}), GReal(int32_t{2})));
    const GTransformAttribute both = GTransformAttribute::composed(t, own);
    EXPECT_FLOAT_EQ(scaleOf(both), 1.0f);
    EXPECT_EQ(both.offset().x, t.offset().x + 50);
    EXPECT_EQ(both.offset().y, t.offset().y + 20);
    // Media without a printable area give no scaling.
    GObjectPtr empty(mediaOf(4000, 4000, 0, 0, 0, 0, driver::kAttrPageMedia));
    EXPECT_FLOAT_EQ(scaleOf(fit.fitTransform(*static_cast<GMedia*>(target.get()), *static_cast<GMedia*>(empty.get()))),
                    1.0f);
}

// The device asks the chain by how much a page printed as raster is
// scaled before the page's start: each stage is asked about the page as
// the stages before it hand it on. Two pages a sheet fitted to A4 (the
// N-up stage lays the pages out on A4 sheets, which the fit stage then
// leaves), a Letter page and a Legal one: the answer is the scale the
// page's drawing gets. Before, the fit stage added its own factor for the
// page's own paper, and every page printed as raster came out smaller.
TEST_F(LayoutFiltersTest, TheScaleTheChainTellsBeforeAPageStartIsTheOneItsDrawingGets) {
    auto fitted = [] {
        GState* s = documentSettings(2, 0, 0, {{driver::kAttrFitToPaper, 1}, {driver::kAttrFitCompanion, 1}});
        s->insert(mediaOf(4960, 7016, 150, 150, 4660, 6716, driver::kAttrFitMedia));
        return s;
    };
    GPeripheralComposite chain;
    chain.insert(new GNupFilter);
    chain.insert(new GFitToSizeFilter);
    // The device asks with settings of its own, as the document starts.
    GObjectPtr asked(fitted());
    startDocument(chain, fitted());
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page == 1 ? "Letter" : "Legal");
        auto* settings = new GState(256);
        settings->insert(page == 1 ? letterMedia() : mediaOf(5100, 8400, 120, 120, 4860, 8160, driver::kAttrPageMedia));
        settings->insert(new GValueAttribute(0, objectid::kOrientation));
        uint32_t word = 0;
        const float told = chain.scaleFactors(static_cast<GState*>(asked.get()), settings, page, &word).first.toFloat();
        GTransformAttribute* drawn = nullptr;
        for (GCommand* c : run(chain, new GPageStart(settings, 0)))
            if (c->isA() == classid::GNullCommand && bundleTransform(c)) drawn = bundleTransform(c);
        ASSERT_NE(drawn, nullptr);
        EXPECT_LT(scaleOf(*drawn), 0.7f);
        EXPECT_NEAR(told, scaleOf(*drawn), 1e-5);
        run(chain, new GPageEnd(new GState(256), 0));
    }
}

}  // namespace

}  // namespace qvt_layout_filters_test
