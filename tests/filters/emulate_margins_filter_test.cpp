// The margin emulation: pages get the printer's own media from its media
// pool and, in the scaling mode, a transform that fits the document's
// printable area into the printer's with even margins. The filter's
// commands go into a recording peripheral; transforms are checked against
// worked figures (values away from rounding edges). Also the stored forms
// of the four filters that place pages by transforms.
#include <memory>
#include <utility>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "filters/emulate_margins_filter.h"
#include "filters/filter_ids.h"
#include "filters/fit_to_size_filter.h"
#include "filters/nup_filter.h"
#include "filters/scale_page_filter.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/command_composite.h"
#include "graphics/graphics_ids.h"
#include "graphics/null_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "support/carriers.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_emulate_margins_filter_test {

namespace {

constexpr int16_t kLetterId = 1, kLegalId = 6, kUnknownId = 999;
constexpr int16_t kCustomId = 0x4001;

GMedia media(const char* name, int16_t paperId, int16_t w, int16_t h, int16_t left, int16_t top, int16_t right,
             int16_t bottom, uint32_t id = driver::kAttrPageMedia) {
    return GMedia(name, GShortPair(w, h), GShortPair(static_cast<int16_t>(w - left - right),
                                                      static_cast<int16_t>(h - top - bottom)),
                  GShortPair(left, top), 0, paperId, 600, 600, id);
}

// The document's Letter page: 120 dots all round.
GMedia documentLetter() { return media("Letter", kLetterId, 5100, 6600, 120, 120, 120, 120); }

// A printer whose media pool knows Letter with 100 dots on the left and 200
// on the right (100 top and bottom), Legal, and the custom-size model entry
// (8.5 x 14 inches, margins 150, 100, 150, 200).
class PoolDevice : public GDevice {
public:
    explicit PoolDevice(bool withPool) {
        auto* root = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(root);
        if (!withPool) return;
        auto* pool = new GMediaPool(driver::setting::kMediaPool);
        pool->insert(new GMedia(media("Letter", kLetterId, 5100, 6600, 100, 100, 200, 100, 0)));
        pool->insert(new GMedia(media("Legal", kLegalId, 5100, 8400, 150, 150, 150, 150, 0)));
        pool->insert(new GMedia(
            media("Largest custom size", framework::kLargestCustomPaperId, 5100, 8400, 150, 100, 150, 200, 0)));
        root->configuration()->insert(pool);
    }
    HANDLE printerHandle() const override { return nullptr; }
    HDEV engineDevice() const override { return nullptr; }
    int32_t enableRecordValue() override { return 0; }
};

GState* settings(uint32_t id, std::vector<std::pair<uint32_t, int16_t>> values, const GMedia* page = nullptr) {
    auto* s = new GState(id);
    for (auto [key, value] : values) s->insert(new GValueAttribute(value, key));
    if (page) s->insert(new GMedia(*page));
    return s;
}

GMedia* mediaOf(GCommand& command) {
    GObject* payload = command.payload();
    return payload ? dynamic_cast<GMedia*>(payload->findById(driver::kAttrPageMedia)) : nullptr;
}

GTransformAttribute* transformOf(GCommand& command) {
    GObject* payload = command.payload();
    return payload ? dynamic_cast<GTransformAttribute*>(payload->findByClass(classid::GTransformAttribute)) : nullptr;
}

float scaleOf(const GTransformAttribute& t) { return t.scale().x().toFloat(); }

class EmulateMarginsTest : public ::testing::Test {
protected:
    GCommandPtr send(GPeripheral& filter, GCommand* command) { return GCommandPtr(filter.processCommand(command)); }
    void startDocument(GPeripheral& filter, std::vector<std::pair<uint32_t, int16_t>> values,
                       GDevice* device = nullptr) {
        send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", device ? device : &device_,
                                        settings(246, std::move(values), nullptr), 0));
    }
    GCommandPtr page(GPeripheral& filter, const GMedia& m) {
        return send(filter, new GPageStart(settings(256, {{objectid::kOrientation, 0}}, &m), 0));
    }
    // A command whose settings carry a transform of scale 2 and offset
    // (10, 20), as a bundle after a page start does.
    GCommandPtr transformed(GPeripheral& filter) {
        auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
        bundle->insert(new GTransformAttribute(0, GPoint16{10, 20}, GRealPoint(GReal(int32_t{2}), GReal(int32_t{2}))));
        auto* carrier = new GNullCommand(0u);
        carrier->setPayload(bundle);
        return send(filter, carrier);
    }

    PoolDevice device_{true};
};

TEST_F(EmulateMarginsTest, ScalingModeFitsThePageBetweenTheLargerMarginsOfThePrinter) {
    GEmulateMarginsFilter filter;
    EXPECT_EQ(filter.layoutFlags(), filters::kEmulateMarginsIdleFlags);
    startDocument(filter, {{filters::kEmulateMarginsScaled, 1}});
    EXPECT_EQ(filter.layoutFlags(), filters::kEmulateMarginsLayoutFlags);
    GCommandPtr start = page(filter, documentLetter());
    // The page gets the printer's Letter under 259.
    GMedia* printed = mediaOf(*start);
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->imageableOrigin(), GShortPair(100, 100));
    EXPECT_EQ(printed->imageableSize(), GShortPair(4800, 6400));
    // Margins 100 and 200 count as 200 on both sides: 4700 dots across for
    // the page's 4860, s = 4700 / 4860; the height has room to spare, so
    // the page is centred down the sheet: dy = (6600 - 6382) >> 1 = 109.
    const GTransformAttribute& t = filter.transform();
    EXPECT_NEAR(scaleOf(t), 4700.0f / 4860.0f, 1e-5);
    EXPECT_EQ(t.offset(), (GPoint16{200 - 116, 100 - 116 + 109}));
    // The page start carries it outside the page's own (the imageable
    // origin 120, 120): the printable area starts 200 dots in.
    GTransformAttribute* placed = transformOf(*start);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->offset(), (GPoint16{200, 209}));
    EXPECT_NEAR(scaleOf(*placed), 4700.0f / 4860.0f, 1e-5);
    // And the printable area ends 200 dots before the right edge.
    EXPECT_EQ(placed->offset().x + static_cast<int32_t>(4860 * scaleOf(*placed) + 0.5f), 5100 - 200);

    // A transform another command carries gets the filter's outside it.
    GCommandPtr carried = transformed(filter);
    GTransformAttribute* composed = transformOf(*carried);
    ASSERT_NE(composed, nullptr);
    EXPECT_NEAR(scaleOf(*composed), 2 * 4700.0f / 4860.0f, 1e-5);
    EXPECT_EQ(composed->offset(), (GPoint16{static_cast<int16_t>(84 + 9), static_cast<int16_t>(93 + 19)}));

    uint32_t word = 0;
    GState* doc = settings(246, {{filters::kEmulateMarginsScaled, 1}});
    GMedia letter = documentLetter();
    GState* pageSettings = settings(256, {{objectid::kOrientation, 0}}, &letter);
    EXPECT_NEAR(filter.scaleFactors(doc, pageSettings, 1, &word).first.toFloat(), 4700.0f / 4860.0f, 1e-5);
    word = filters::kLayoutScaleQuery;
    EXPECT_EQ(filter.scaleFactors(doc, pageSettings, 1, &word).first.toFloat(), 0.0f);
    framework::releaseObject(doc);
    framework::releaseObject(pageSettings);

    send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(filter.layoutFlags(), filters::kEmulateMarginsIdleFlags);
}

TEST_F(EmulateMarginsTest, AnUnknownPaperOrNoPoolKeepsThePagesOwnMediaAndPlace) {
    PoolDevice bare(false);
    struct Case {
        const char* what;
        GDevice* device;
        GMedia page;
    };
    const Case cases[] = {
        {"paper the pool lacks", &device_, media("Odd", kUnknownId, 4000, 5000, 120, 120, 120, 120)},
        {"no pool", &bare, documentLetter()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GEmulateMarginsFilter filter;
        startDocument(filter, {{filters::kEmulateMarginsScaled, 1}}, c.device);
        GCommandPtr start = page(filter, c.page);
        GMedia* printed = mediaOf(*start);
        ASSERT_NE(printed, nullptr);
        EXPECT_TRUE(printed->equals(c.page));
        EXPECT_EQ(scaleOf(filter.transform()), 1.0f);
        EXPECT_EQ(filter.transform().offset(), (GPoint16{0, 0}));
        GTransformAttribute* placed = transformOf(*start);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->offset(), (GPoint16{120, 120}));
        EXPECT_EQ(scaleOf(*placed), 1.0f);
    }
}

TEST_F(EmulateMarginsTest, ACustomSizeTakesTheMarginsOfThePoolsModelEntry) {
    GEmulateMarginsFilter filter;
    startDocument(filter, {{filters::kEmulateMarginsMediaOnly, 1}});
    GMedia custom = media("My size", kCustomId, 3000, 4000, 50, 50, 50, 50);
    custom.setMediaType("Plain");
    GCommandPtr start = page(filter, custom);
    GMedia* printed = mediaOf(*start);
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->paperId(), kCustomId);
    EXPECT_EQ(printed->name(), RWCString("My size"));
    EXPECT_EQ(printed->mediaType(), RWCString("Plain"));
    EXPECT_EQ(printed->size(), GShortPair(3000, 4000));
    EXPECT_EQ(printed->imageableOrigin(), GShortPair(150, 100));
    // The model leaves 300 dots across and 300 down unprinted.
    EXPECT_EQ(printed->imageableSize(), GShortPair(2700, 3700));
}

TEST_F(EmulateMarginsTest, MediaOnlyChangesTheMediaAndNoTransform) {
    GEmulateMarginsFilter filter;
    startDocument(filter, {{filters::kEmulateMarginsMediaOnly, 1}});
    EXPECT_EQ(filter.mediaOnly(), 1);
    EXPECT_EQ(filter.layoutFlags(), filters::kEmulateMarginsLayoutFlags);
    GCommandPtr start = page(filter, documentLetter());
    ASSERT_NE(mediaOf(*start), nullptr);
    EXPECT_EQ(mediaOf(*start)->imageableOrigin(), GShortPair(100, 100));
    GTransformAttribute* placed = transformOf(*start);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->offset(), (GPoint16{120, 120}));
    EXPECT_EQ(scaleOf(*placed), 1.0f);
    GCommandPtr carried = transformed(filter);
    ASSERT_NE(transformOf(*carried), nullptr);
    EXPECT_EQ(transformOf(*carried)->offset(), (GPoint16{10, 20}));
    EXPECT_EQ(scaleOf(*transformOf(*carried)), 2.0f);
}

TEST_F(EmulateMarginsTest, PagesOnTheSameMediaReuseOneLookUp) {
    GEmulateMarginsFilter filter;
    startDocument(filter, {{filters::kEmulateMarginsScaled, 1}});
    page(filter, documentLetter());
    page(filter, documentLetter());
    EXPECT_EQ(filter.lookups(), 1u);
    page(filter, media("Legal", kLegalId, 5100, 8400, 120, 120, 120, 120));
    EXPECT_EQ(filter.lookups(), 2u);
    // Legal's margins are even: the page keeps its size within them.
    EXPECT_NEAR(scaleOf(filter.transform()), 4800.0f / 4860.0f, 1e-5);
}

TEST_F(EmulateMarginsTest, WithoutItsSettingsOrAPageMediaNothingChanges) {
    GEmulateMarginsFilter filter;
    startDocument(filter, {{filters::kEmulateMarginsScaled, 0}, {filters::kEmulateMarginsMediaOnly, 2}});
    EXPECT_EQ(filter.layoutFlags(), 0u);
    EXPECT_FALSE(filter.isActive());

    GEmulateMarginsFilter acting;
    startDocument(acting, {{filters::kEmulateMarginsScaled, 1}});
    GCommandPtr bare = send(acting, new GPageStart(settings(256, {{objectid::kOrientation, 0}}), 0));
    EXPECT_EQ(mediaOf(*bare), nullptr);
    EXPECT_EQ(transformOf(*bare), nullptr);
    // A page without a printable area, or a printer media without one,
    // cannot be fitted: no scaling.
    GCommandPtr flat = page(acting, media("Flat", kLetterId, 5100, 6600, 2550, 3300, 2550, 3300));
    EXPECT_EQ(scaleOf(acting.transform()), 1.0f);
    uint32_t word = 0;
    GState* doc = settings(246, {});
    GState* pageSettings = settings(256, {});
    EXPECT_EQ(acting.scaleFactors(doc, pageSettings, 1, &word).first.toFloat(), 1.0f);
    framework::releaseObject(doc);
    framework::releaseObject(pageSettings);
}

// Under N-up the device asks for the scale of the document's first page
// before any page start has reached this stage: the stage is asked about
// the sheet the N-up stage hands on (two pages a Letter sheet: the sheet
// turned), and tells the scale the sheet's drawing gets. Before, it
// answered for a page of the page's own orientation, which the printer's
// margins fit otherwise: the first page of a job printed as raster came
// out smaller and off its place.
TEST_F(EmulateMarginsTest, UnderNupTheFirstPageIsToldTheScaleOfItsTurnedSheet) {
    // The printer's Letter turned: margins 100 left, top and right, 400 at
    // the bottom.
    auto* root = dynamic_cast<GPeripheral*>(device_.rootPeripheral());
    ASSERT_NE(root, nullptr);
    auto* printerPool = dynamic_cast<GMediaPool*>(root->configuration()->findById(driver::setting::kMediaPool));
    ASSERT_NE(printerPool, nullptr);
    printerPool->insert(new GMedia("Letter", GShortPair(6600, 5100), GShortPair(6400, 4600), GShortPair(100, 100), 90,
                                   kLetterId, 600, 600, 0));
    auto document = [] {
        GState* s = settings(246, {{filters::kEmulateMarginsScaled, 1}, {objectid::kOrientation, 0}});
        GMedia letter = documentLetter();
        s->insert(new GMedia(letter));
        auto* layout = new GAttributeComposite(driver::kLayoutGroup);
        layout->insert(new GValueAttribute(2, driver::kAttrPagesPerSide));
        layout->insert(new GValueAttribute(0, filters::kPageOrder));
        layout->insert(new GValueAttribute(0, filters::kPageBorder));
        s->insert(layout);
        return s;
    };
    GPeripheralComposite chain;
    auto* nup = new GNupFilter;
    auto* emulate = new GEmulateMarginsFilter;
    chain.insert(nup);
    chain.insert(emulate);
    GObjectPtr asked(document());
    send(chain, new GDocumentStart(u"Document", RWCString("user"), u"port", &device_, document(), 0));
    const GMedia letter = documentLetter();
    GState* first = settings(256, {{objectid::kOrientation, 0}}, &letter);
    uint32_t word = 0;
    const float told = chain.scaleFactors(static_cast<GState*>(asked.get()), first, 1, &word).first.toFloat();
    GCommandPtr started = send(chain, new GPageStart(first, 0));
    // The drawing's transform comes in the bundle after the page start.
    auto* both = dynamic_cast<GCommandComposite*>(started.get());
    ASSERT_NE(both, nullptr);
    GTransformAttribute* drawn = nullptr;
    for (uint32_t i = 0; i < both->entries(); ++i)
        if (auto* c = dynamic_cast<GCommand*>(both->at(i)); c && c->isA() == classid::GNullCommand && transformOf(*c))
            drawn = transformOf(*c);
    ASSERT_NE(drawn, nullptr);
    EXPECT_NEAR(told, scaleOf(*drawn), 1e-5);
    // The sheet turned is the document's Letter turned, its margins of its
    // own turning with it (4860 dots of printable height), as N-up laid
    // its cells out on it: fitted between the printer's margins of 400 at
    // the top and the bottom, not as the page's own orientation is,
    // between margins of 200 on the left and right (4700 / 4860).
    EXPECT_NEAR(scaleOf(emulate->transform()), 4300.0f / 4860.0f, 1e-5);
    EXPECT_NEAR(told, scaleOf(nup->transform()) * 4300.0f / 4860.0f, 1e-5);
}

// N-up lays its cells out on the sheet the printer prints: the document's
// paper turned as the PCL 5e frame turns it (the printer's margins for the
// turned paper where the medium has the printer's own, else its margins
// turned with it), also for a paper the printer's pool has no turned entry
// for. Before, the sheet was rebuilt from the pool's turned entry: margins
// of the document's own gave way to the printer's, so the cells sat 20
// dots off the sheet's printable area, and a paper without a turned entry
// kept its portrait sides, its cells laid out across a landscape sheet
// they did not fit.
TEST_F(EmulateMarginsTest, NupLaysItsCellsOutOnTheSheetThePrinterTurns) {
    auto* root = dynamic_cast<GPeripheral*>(device_.rootPeripheral());
    ASSERT_NE(root, nullptr);
    auto* pool = dynamic_cast<GMediaPool*>(root->configuration()->findById(driver::setting::kMediaPool));
    ASSERT_NE(pool, nullptr);
    pool->insert(new GMedia("Letter", GShortPair(6600, 5100), GShortPair(6400, 4600), GShortPair(100, 100), 90,
                            kLetterId, 600, 600, 0));
    const struct {
        const char* what;
        GMedia document;
        GShortPair sheet;
        framework::MediaMargins margins;
    } rows[] = {
        {"Letter of its own margins", documentLetter(), {6600, 5100}, {120, 120, 120, 120}},
        {"the printer's own Letter", media("Letter", kLetterId, 5100, 6600, 100, 100, 200, 100), {6600, 5100},
         {100, 100, 100, 400}},
        {"Legal, without a turned entry", media("Legal", kLegalId, 5100, 8400, 150, 150, 150, 150), {8400, 5100},
         {150, 150, 150, 150}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GNupFilter nup;
        GState* s = settings(246, {{objectid::kOrientation, 0}}, &row.document);
        auto* layout = new GAttributeComposite(driver::kLayoutGroup);
        layout->insert(new GValueAttribute(2, driver::kAttrPagesPerSide));
        s->insert(layout);
        send(nup, new GDocumentStart(u"Document", RWCString("user"), u"port", &device_, s, 0));
        ASSERT_EQ(nup.sheetOrientation(), 90);
        const GMedia printed = framework::turnedOnPrinter(pool, row.document, 90);
        EXPECT_EQ(printed.size(), row.sheet);
        EXPECT_EQ(printed.margins(), row.margins);
        EXPECT_EQ(nup.sheetMedia().size(), row.sheet);
        EXPECT_EQ(nup.sheetMedia().margins(), row.margins);
        // Two cells side by side filling the sheet's printable area, two
        // dots inside it (the far edges within the grid's rounding).
        ASSERT_EQ(nup.cells().size(), 2u);
        const GPagePlacement& first = nup.cells()[0];
        const GPagePlacement& second = nup.cells()[1];
        EXPECT_EQ(first.origin, (GPoint16{static_cast<int16_t>(row.margins.left + 2),
                                          static_cast<int16_t>(row.margins.top + 2)}));
        const int32_t right = row.sheet.width() - row.margins.right - (second.origin.x + second.width);
        const int32_t bottom = row.sheet.height() - row.margins.bottom - (first.origin.y + first.height);
        EXPECT_GE(right, 2);
        EXPECT_LE(right, 6);
        EXPECT_GE(bottom, 2);
        EXPECT_LE(bottom, 6);
    }
}

// --- Stored forms -----------------------------------------------------------------------------

// Every filter that places pages by transforms restores from each carrier
// to an object that stores the same bytes again.
TEST_F(EmulateMarginsTest, StoredFormsOfTheLayoutFiltersRoundTrip) {
    GNupFilter nup;
    {
        auto* doc = new GState(246);
        auto* layout = new GAttributeComposite(driver::kLayoutGroup);
        layout->insert(new GValueAttribute(4, driver::kAttrPagesPerSide));
        layout->insert(new GValueAttribute(2, filters::kPageOrder));
        layout->insert(new GValueAttribute(1, filters::kPageBorder));
        doc->insert(layout);
        doc->insert(new GMedia(documentLetter()));
        doc->insert(new GValueAttribute(0, objectid::kOrientation));
        nup.prepareLayout(doc);
        framework::releaseObject(doc);
    }
    nup.setMargins(11, 22, 33, 44);
    GFitToSizeFilter fit;
    {
        auto* doc = settings(246, {{driver::kAttrFitToPaper, 1}, {driver::kAttrFitCompanion, 1}});
        doc->insert(new GMedia(media("A4", 23, 4960, 7016, 100, 100, 100, 100, driver::kAttrFitMedia)));
        send(fit, new GDocumentStart(u"D", RWCString("u"), u"p", &device_, doc, 0));
    }
    GScalePageFilter scale;
    startDocument(scale, {{driver::kAttrScaling, 50}});
    GEmulateMarginsFilter margins;
    startDocument(margins, {{filters::kEmulateMarginsScaled, 1}});
    page(margins, documentLetter());

    const GPeripheral* filters[] = {&nup, &fit, &scale, &margins};
    for (const GPeripheral* filter : filters) {
        for (qvtest::Carrier carrier : qvtest::kCarriers) {
            SCOPED_TRACE(std::string(qvtest::carrierName(carrier)) + " " + std::to_string(filter->isA()));
            qvtest::CarrierBench bench;
            const qvtest::Bytes first = bench.save(carrier, filter);
            std::unique_ptr<RWCollectable> back(bench.restore(carrier, first));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->isA(), filter->isA());
            EXPECT_EQ(bench.save(carrier, back.get()), first);
        }
    }
    // What the two without fields of their own store beyond the
    // peripheral part: the version word.
    GPeripheral base;
    EXPECT_EQ(scale.binaryStoreSize(), base.binaryStoreSize() + 4);
    EXPECT_EQ(margins.binaryStoreSize(), base.binaryStoreSize() + 4);
    qvtest::CarrierBench bench;
    std::unique_ptr<GNupFilter> nupBack(bench.roundTrip<GNupFilter>(qvtest::Carrier::binary, &nup));
    ASSERT_NE(nupBack, nullptr);
    EXPECT_EQ(nupBack->pagesPerSheet(), 4);
    EXPECT_EQ(nupBack->order(), 2);
    std::unique_ptr<GFitToSizeFilter> fitBack(bench.roundTrip<GFitToSizeFilter>(qvtest::Carrier::binary, &fit));
    ASSERT_NE(fitBack, nullptr);
    EXPECT_TRUE(fitBack->targetMedia().equals(fit.targetMedia()));
    EXPECT_EQ(fitBack->targetMedia().paperId(), 23);
    // A restored margin emulation starts with nothing worked out.
    std::unique_ptr<GEmulateMarginsFilter> marginsBack(
        bench.roundTrip<GEmulateMarginsFilter>(qvtest::Carrier::binary, &margins));
    ASSERT_NE(marginsBack, nullptr);
    EXPECT_EQ(marginsBack->mediaOnly(), 0);
    EXPECT_TRUE(marginsBack->printerMedia().equals(GMedia()));
    EXPECT_EQ(scaleOf(marginsBack->transform()), 1.0f);
}

}  // namespace

}  // namespace qvt_emulate_margins_filter_test
