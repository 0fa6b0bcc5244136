// The manual-duplex filter: its decision between the duplex unit and
// manual duplex, the pass orders from the paper path, and whole documents
// spooled and handed on in two passes to a recording peripheral that notes
// each page's mark, tray and orientation.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "classlib/persist.h"
#include "framework/object_iterator.h"
#include "driver/device.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/printer_settings.h"
#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/paper_handling_device.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/job_abort.h"
#include "graphics/graphic_bundle.h"
#include "graphics/null_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "model_description.h"
#include "pipeline/pipeline_ids.h"
#include "platform/platform_ids.h"
#include "support/carriers.h"
#include "support/filter_bench.h"
#include "support/recording_peripheral.h"
#include "support/test_paths.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

#include <algorithm>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_manual_duplex_filter_test {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMark = 9000;  // the page's mark (a test's own id)
constexpr int16_t kFirstTray = 1;
constexpr int16_t kManualTray = 4;

using qvtest::settings;

GMedia* media(const char* type, int16_t paperId) { return qvtest::pageMedia(type, paperId); }

GAttributeComposite* papers(std::initializer_list<int16_t> ids) {
    auto* list = new GAttributeComposite(filters::kDuplexPapers);
    uint32_t n = 1;
    for (int16_t id : ids) list->insert(new GValueAttribute(id, n++));
    return list;
}

// --- The decision -----------------------------------------------------------------------

struct DecisionCase {
    int16_t pathOption;   // 245
    int duplexUnit;       // 204, -1 missing
    int listKind;         // 0 no list, 1 lists the paper, 2 lists others, 3 empty
    const char* type;
    int choice;           // 905, -1 missing
    bool manual, cleared;
};

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsThePaperPathAndTheMedia) {
    const DecisionCase& c = GetParam();
    GConfiguration printer(pipeline::kConfigurationId);
    printer.insert(new GValueAttribute(c.pathOption, driver::setting::kPrintOnBackSide));
    if (c.duplexUnit >= 0)
        printer.insert(new GValueAttribute(static_cast<int16_t>(c.duplexUnit), driver::setting::kDuplexUnit));
    if (c.listKind == 1) printer.insert(papers({6, 7}));
    if (c.listKind == 2) printer.insert(papers({6, 9}));
    if (c.listKind == 3) printer.insert(papers({}));
    GObjectPtr s(settings(246, {{driver::kAttrDuplex, 2}}, media(c.type, 7)));
    if (c.choice >= 0)
        static_cast<GState*>(s.get())->insert(new GValueAttribute(static_cast<int16_t>(c.choice), filters::kManualDuplexChoice));
    const filters::ManualDuplexDecision d = filters::decideManualDuplex(s.get(), &printer);
    EXPECT_EQ(d.manual, c.manual);
    EXPECT_EQ(d.clearDuplex, c.cleared);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decision,
    ::testing::Values(
        DecisionCase{1, 1, 0, "Plain", 1, false, false},        // path, unit, no list
        DecisionCase{1, 1, 1, "Plain", 1, true, true},          // listed paper, manual chosen
        DecisionCase{1, 1, 1, "Plain", -1, false, false},       // listed paper: the unit prints it
        DecisionCase{1, 1, 1, "Labels", 1, false, true},        // labels never go duplex
        DecisionCase{1, 1, 2, "Plain", -1, true, true},         // the unit does not take the paper
        DecisionCase{1, 1, 3, "Plain", -1, false, false},       // an empty list
        DecisionCase{1, 1, 2, "Transparency", -1, false, true}, //
        DecisionCase{1, 0, 0, "Plain", -1, true, true},         // path, no unit
        DecisionCase{1, 0, 0, "Labels", -1, false, false},      //
        DecisionCase{0, 0, 1, "Plain", -1, false, true},        // no path, no unit: single-sided
        DecisionCase{0, -1, 0, "Plain", -1, false, false},      // no path, unit (missing = 1), no list
        DecisionCase{0, 1, 1, "Plain", -1, false, false},       // the unit takes the paper
        DecisionCase{0, 1, 1, "Labels", -1, false, true},       //
        DecisionCase{0, 1, 2, "Plain", -1, false, true}));      // the unit does not take it

TEST(PrinterSettings, AreReadFromThePrinterAndNeverFromItsSettingsTemplate) {
    // The printer's configuration carries the template of the user's
    // settings, whose device group has values of the same ids.
    GConfiguration printer(pipeline::kConfigurationId);
    auto* templ = new GAttributeComposite(platform::kSettingsTemplate);
    auto* deviceGroup = new GAttributeComposite(platform::kDeviceGroup);
    deviceGroup->insert(new GValueAttribute(1, filters::kLetterheadAvailable));
    deviceGroup->insert(new GValueAttribute(3, driver::setting::kPrintOnBackSide));
    templ->insert(deviceGroup);
    printer.insert(templ);
    EXPECT_EQ(filters::printerValueOr(&printer, filters::kLetterheadAvailable, 0), 0);
    EXPECT_EQ(filters::findPrinterSetting(&printer, driver::setting::kPrintOnBackSide), nullptr);
    // The printer's own values, after the template or inside another of the
    // configurations the printer merges.
    auto* own = new GConfiguration(pipeline::kConfigurationId);
    own->insert(new GValueAttribute(2, driver::setting::kPrintOnBackSide));
    printer.insert(new GValueAttribute(1, filters::kLetterheadAvailable));
    printer.insert(own);
    EXPECT_EQ(filters::printerValueOr(&printer, filters::kLetterheadAvailable, 0), 1);
    EXPECT_EQ(filters::printerValueOr(&printer, driver::setting::kPrintOnBackSide, 0), 2);
    EXPECT_EQ(filters::printerValueOr(nullptr, driver::setting::kPrintOnBackSide, 7), 7);
    EXPECT_EQ(filters::printerConfigurationOf(nullptr), nullptr);
}

TEST(ManualDuplexModel, AChainEntryMayGiveTheFiltersMode) {
    std::ifstream in(qvtest::sourceDir() + "/tools/models/pcl5e-manual-duplex-600.model");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qvmodel::Description d;
    std::string error;
    ASSERT_TRUE(qvmodel::parseDescription(text, d, error)) << error;
    EXPECT_EQ(d.filterModes.at("GManualDuplexFilter"), kManualTray);
    EXPECT_EQ(d.filterModes.size(), 1u);
    for (const char* bad : {"filter \"GAnyFilter\" mode 4\n", "filter \"GAnyFilter\" mode -1\n",
                            "filter \"GAnyFilter\" mode\n"}) {
        qvmodel::Description other;
        const std::string entry = "filter \"GManualDuplexFilter\" mode 4\n";
        std::string again = text;
        again.replace(again.find(entry), entry.size(), bad);
        EXPECT_FALSE(qvmodel::parseDescription(again, other, error)) << bad;
    }
}

TEST(ManualDuplexPassOrders, FollowTheTrayAndTheBin) {
    struct Case {
        bool tray;
        int32_t bin, path, first, second;
    };
    const Case cases[] = {
        {true, 2, 2, 3, 0}, {true, 1, 1, 3, 1}, {false, 1, 1, 2, 1}, {false, 0, 0, 2, 0},
        {true, 1, 2, 0, 2}, {false, 2, 1, 0, 3}, {true, 2, 3, 3, 0}, {true, 1, 3, 3, 1},
    };
    for (const Case& c : cases) {
        int32_t first = -1, second = -1;
        filters::manualDuplexPassOrders(c.tray, c.bin, c.path, first, second);
        EXPECT_EQ(second, c.second) << c.tray << " " << c.bin << " " << c.path;
        EXPECT_EQ(first, c.first) << c.tray << " " << c.bin << " " << c.path;
    }
}

// --- Documents --------------------------------------------------------------------------

// A printer with the manual-duplex paper path (245 = 2), no duplex unit,
// an input device holding the first tray and the manual tray (whose feed
// setting the test chooses) and an output bin 1 of kind 0.
class PathDevice : public qvtest::BenchDevice {
public:
    PathDevice(HANDLE printer, int32_t trayFeed) : BenchDevice(printer, nullptr, 0x7d00) {
        auto* root = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(root);
        qvtest::addManualDuplexPath(*root->configuration(), kFirstTray, kManualTray, trayFeed);
    }
};

struct Seen {
    int16_t mark, tray, orientation;
    bool operator==(const Seen&) const = default;
};

class PageRecorder : public qvtest::RecordingPeripheral {
public:
    uint16_t onPageStart(GPageStart& p) override {
        pages.push_back({framework::valueOr(p.payload(), kMark, 0),
                         framework::valueOr(p.payload(), driver::kAttrFirstTray, -1),
                         framework::valueOr(p.payload(), objectid::kOrientation, -1)});
        return RecordingPeripheral::onPageStart(p);
    }
    uint16_t onRectangle(GRectangleGraphic& r) override {
        rectangles.push_back(r.boundingBox().left);
        return RecordingPeripheral::onRectangle(r);
    }
    uint16_t onDocumentEnd(GDocumentEnd& d) override {
        panelKind = framework::valueOr(d.payload(), filters::kPanelMessageKind, -1);
        RWCString text;
        if (framework::findSettingText(d.payload(), filters::kPanelMessageText, text)) panelText = text.data();
        return RecordingPeripheral::onDocumentEnd(d);
    }
    std::vector<Seen> pages;
    std::vector<int16_t> rectangles;
    int16_t panelKind = -1;
    std::string panelText;
};

class ManualDuplexTest : public qvtest::SpoolPrinterTest {
protected:
    void TearDown() override {
        device_.reset();
        SpoolPrinterTest::TearDown();
    }
    void makeDevice(int32_t trayFeed) { device_ = std::make_unique<PathDevice>(printer_, trayFeed); }

    GCommandPtr send(GPeripheral& filter, GCommand* command) { return qvtest::sendThrough(filter, command, recorder); }
    GCommandPtr start(GPeripheral& filter, int16_t duplex) {
        return send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", device_.get(),
                                               settings(246,
                                                        {{driver::kAttrDuplex, duplex},
                                                         {pipeline::setting::kOutputBin, 1}},
                                                        media("Plain", 1)),
                                               0));
    }
    void pages(GPeripheral& filter, int count) {
        for (int16_t p = 1; p <= count; ++p) {
            send(filter, new GPageStart(settings(256, {{kMark, p}, {driver::kAttrFirstTray, kFirstTray},
                                                       {objectid::kOrientation, 90}}),
                                        0));
            const GRect16 box{p, 10, static_cast<int16_t>(p + 5), 20};
            send(filter, new GRectangleGraphic(box, new GGraphicBundle()));
            send(filter, new GPageEnd(0u));
        }
    }
    std::vector<int16_t> marks(std::size_t from, std::size_t to) const {
        std::vector<int16_t> out;
        for (std::size_t i = from; i < to && i < recorder.pages.size(); ++i) out.push_back(recorder.pages[i].mark);
        return out;
    }
    std::size_t spoolFileCount() const { return bench_->countWithExtension(".dpg"); }

    std::unique_ptr<PathDevice> device_;
    PageRecorder recorder;
};

TEST_F(ManualDuplexTest, FivePagesPrintInTwoPassesWithABlankPad) {
    for (int32_t trayFeed : {-1, 1}) {
        SCOPED_TRACE(trayFeed);
        recorder = PageRecorder();
        makeDevice(trayFeed);
        GManualDuplexFilter filter(kManualTray, 0);
        GCommandPtr held = start(filter, 2);
        EXPECT_EQ(held->isA(), classid::GNoCommand);
        EXPECT_EQ(filter.layoutFlags(), filters::kSpoolingLayoutFlag);
        pages(filter, 5);
        EXPECT_EQ(filter.firstPassOrder(), 3);
        EXPECT_EQ(filter.secondPassOrder(), 0);
        EXPECT_EQ(spoolFileCount(), 5u);
        EXPECT_TRUE(recorder.pages.empty()) << "nothing before the break";

        GCommandPtr first = send(filter, new GManualDuplexFirstHalf(0u));
        ASSERT_EQ(first->isA(), classid::GCommandComposite);
        // The blank sixth page (the back of page 5's sheet, made from page
        // 5's settings as they came, nothing drawn) first, then 4 and 2,
        // turned by half a turn.
        EXPECT_EQ(recorder.pages, (std::vector<Seen>{{5, kFirstTray, 90}, {4, kFirstTray, 270}, {2, kFirstTray, 270}}));
        EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{4, 2}));

        GCommandPtr second = send(filter, new GDocumentEnd(0u));
        ASSERT_EQ(second->isA(), classid::GCommandComposite);
        ASSERT_EQ(recorder.pages.size(), 6u);
        const int16_t later = trayFeed == 1 ? kFirstTray : kManualTray;
        EXPECT_EQ(std::vector<Seen>(recorder.pages.begin() + 3, recorder.pages.end()),
                  (std::vector<Seen>{{1, kManualTray, 90}, {3, later, 90}, {5, later, 90}}));
        EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{4, 2, 1, 3, 5}));
        EXPECT_EQ(filter.layoutFlags(), 0u);
        first.reset();
        second.reset();
        EXPECT_EQ(spoolFileCount(), 0u);
        device_->endJob();
    }
}

TEST_F(ManualDuplexTest, ModeZeroFeedsTheSecondPassFromTheFirstTrayAndSendsThePanelMessage) {
    makeDevice(-1);
    GManualDuplexFilter filter;
    start(filter, 1);
    pages(filter, 2);
    send(filter, new GManualDuplexFirstHalf(0u));
    send(filter, new GDocumentEnd(0u));
    // Duplex mode 1 binds without a turn: the first pass keeps its orientation.
    EXPECT_EQ(recorder.pages, (std::vector<Seen>{{2, kFirstTray, 90}, {1, kFirstTray, 90}}));
    EXPECT_EQ(recorder.panelKind, 1);
    EXPECT_EQ(recorder.panelText, "test");
}

// A sheet binds as its front page's start says (an N-up sheet turned
// against the document's pages tells its own binding): only the backs of
// sheets bound on their long edge are turned.
TEST_F(ManualDuplexTest, EachBackIsTurnedAsItsOwnSheetBinds) {
    makeDevice(-1);
    GManualDuplexFilter filter;
    start(filter, 2);
    for (int16_t p = 1; p <= 4; ++p) {
        GState* own = settings(256, {{kMark, p}, {driver::kAttrFirstTray, kFirstTray}, {objectid::kOrientation, 90}});
        if (p == 3) own->insert(new GValueAttribute(1, driver::kAttrDuplex));
        send(filter, new GPageStart(own, 0));
        send(filter, new GPageEnd(0u));
    }
    send(filter, new GManualDuplexFirstHalf(0u));
    send(filter, new GDocumentEnd(0u));
    ASSERT_EQ(recorder.pages.size(), 4u);
    EXPECT_EQ(std::vector<Seen>(recorder.pages.begin(), recorder.pages.begin() + 2),
              (std::vector<Seen>{{4, kFirstTray, 90}, {2, kFirstTray, 270}}));
}

TEST_F(ManualDuplexTest, ADocumentEndWithoutTheBreakLosesNothing) {
    makeDevice(-1);
    GManualDuplexFilter filter(kManualTray, 0);
    start(filter, 2);
    pages(filter, 3);
    GCommandPtr whole = send(filter, new GDocumentEnd(0u));
    ASSERT_EQ(whole->isA(), classid::GCommandComposite);
    EXPECT_EQ(marks(0, 10), (std::vector<int16_t>{1, 2, 3}));
    // Printed as they came: none turned, none moved to the manual feed.
    EXPECT_EQ(recorder.pages,
              (std::vector<Seen>{{1, kFirstTray, 90}, {2, kFirstTray, 90}, {3, kFirstTray, 90}}));
    EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{1, 2, 3}));
    std::vector<std::string> frame;
    for (const std::string& e : recorder.log)
        if (e == "documentStart" || e == "documentEnd" || e == "pageStart") frame.push_back(e);
    EXPECT_EQ(frame, (std::vector<std::string>{"documentStart", "pageStart", "pageStart", "pageStart", "documentEnd"}));
    EXPECT_EQ(recorder.panelKind, -1) << "no second pass, no message";
}

TEST_F(ManualDuplexTest, PagesAfterTheBreakFollowTheSecondPass) {
    makeDevice(-1);
    GManualDuplexFilter filter(kManualTray, 0);
    start(filter, 2);
    pages(filter, 3);
    send(filter, new GManualDuplexFirstHalf(0u));
    for (int16_t p = 4; p <= 5; ++p) {
        send(filter, new GPageStart(settings(256, {{kMark, p}, {driver::kAttrFirstTray, kFirstTray}}), 0));
        send(filter, new GPageEnd(0u));
    }
    send(filter, new GDocumentEnd(0u));
    // The first pass: the blank pad (page 3's back) and page 2; the second:
    // 1 and 3; then the later pages as they came.
    EXPECT_EQ(marks(0, 10), (std::vector<int16_t>{3, 2, 1, 3, 4, 5}));
}

TEST_F(ManualDuplexTest, SimplexAndDuplexUnitDocumentsPassUntouched) {
    makeDevice(-1);
    GManualDuplexFilter simplex;
    start(simplex, 0);
    EXPECT_FALSE(simplex.isActive());

    // A printer whose duplex unit takes the paper: no manual duplex, and
    // the document keeps its duplex setting.
    GConfiguration* c = device_->printerConfiguration();
    framework::findValueAttribute(c, driver::setting::kPrintOnBackSide)->setValue(0);
    framework::findValueAttribute(c, driver::setting::kDuplexUnit)->setValue(1);
    c->insert(papers({1}));
    GManualDuplexFilter unit;
    GCommandPtr out = start(unit, 2);
    EXPECT_FALSE(unit.isActive());
    EXPECT_EQ(framework::valueOr(out->payload(), driver::kAttrDuplex, -1), 2);
}

TEST_F(ManualDuplexTest, AnAbortDropsTheSpooledPages) {
    makeDevice(-1);
    GManualDuplexFilter filter(kManualTray, 0);
    start(filter, 2);
    pages(filter, 2);
    EXPECT_EQ(spoolFileCount(), 2u);
    send(filter, new GJobAbort(0u));
    EXPECT_FALSE(filter.isActive());
    EXPECT_FALSE(filter.holdsSpoolLock());
    EXPECT_EQ(spoolFileCount(), 0u);
    EXPECT_TRUE(recorder.pages.empty());
}

// A page damaged on disk before the break stops the first pass where it
// comes, as a damaged page stops every other replay: the pass holds the
// failure in its place, and nothing of that page or after it.
TEST_F(ManualDuplexTest, APageDamagedBeforeTheBreakStopsTheFirstPass) {
    makeDevice(-1);
    GManualDuplexFilter filter(kManualTray, 0);
    start(filter, 2);
    pages(filter, 4);
    const auto packed = bench_->packedPages();
    ASSERT_EQ(packed.size(), 4u);
    {
        // Page 4, the first of the first pass, written over.
        std::fstream pack(packed[3].pack, std::ios::binary | std::ios::in | std::ios::out);
        pack.seekp(packed[3].base);
        pack << std::string(static_cast<std::size_t>(packed[3].length), '\x5A');
    }
    GCommandPtr first(filter.processCommand(new GManualDuplexFirstHalf(0u)));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->isA(), classid::GCommandComposite);
    std::vector<RWCollectableId> kinds;
    GOwnedIterator it(first->createIterator());
    while (it && it->advance())
        if (auto* child = dynamic_cast<GCommand*>(it->current())) kinds.push_back(child->isA());
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], classid::GDocumentStart);
    EXPECT_EQ(kinds[1], classid::GErrorCommand) << "the damaged page fails where it comes";
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), classid::GCommandCompositeOnDisk), 0)
        << "no page after it goes on";
    send(filter, new GJobAbort(0u));
    first.reset();
    device_->endJob();
}

TEST(ManualDuplexStore, TheModeIsStoredAfterTheVersion) {
    GManualDuplexFilter filter(kManualTray, 0);
    GPeripheral base;
    EXPECT_EQ(filter.binaryStoreSize(), base.binaryStoreSize() + 6);
    for (qvtest::Carrier carrier : qvtest::kCarriers) {
        qvtest::CarrierBench bench;
        std::unique_ptr<RWCollectable> restored(bench.restore(carrier, bench.save(carrier, &filter)));
        auto* again = dynamic_cast<GManualDuplexFilter*>(restored.get());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->mode(), kManualTray);
        EXPECT_FALSE(again->isSpooling());
    }
    std::unique_ptr<GObject> copy(filter.copy());
    auto* copied = dynamic_cast<GManualDuplexFilter*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->mode(), kManualTray);
}

}  // namespace

}  // namespace qvt_manual_duplex_filter_test
