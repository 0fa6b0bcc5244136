// The extension hook filters with a scripted extension manager: the page
// events of both filters in module order, pages that pass on unchanged when
// no module answers, pages of a document spooled upstream (reverse order)
// rewritten inside their page stores, and stored chains holding the
// filters, which store nothing.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "driver/extension_manager.h"
#include "engine/testing.h"
#include "filters/copy_page_filter.h"
#include "filters/filter_ids.h"
#include "filters/hook_filters.h"
#include "filters/reverse_filter.h"
#include "framework/association_list.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/object_iterator.h"
#include "framework/persistent_association.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "support/carriers.h"
#include "support/recording_peripheral.h"
#include "support/filter_bench.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_hook_filters_test {

namespace {

namespace fs = std::filesystem;

// The hook filters turn a page start or page end into a question to the extension manager, and the
// scripted one answers with a composite holding the page command and one pass-through text per
// module. The fixture's run() takes a command through a list of filters and then into the
// recorder, which logs page marks, texts and page ends as they arrive. The manager keeps its own
// log of the calls made to it, so a test can check both what was asked and what came out. This key
// carries the page number that tells the pages apart in the recorder's log.
constexpr uint32_t kMark = 9000;
// The printer's temperature that has the driver make the copies.
constexpr int16_t kTemperatureLow = 1;

// Modules answer page events with their name and the event ("A2048").
class ScriptedManager : public GExtensionManager {
public:
    explicit ScriptedManager(GPrinterData& owner) : GExtensionManager(owner) {}
    void startDocument(GCommand*) override { calls.push_back("startDocument"); }
    void endDocument(GCommand*) override { calls.push_back("endDocument"); }
    // Stays true even with an empty module list, so the case where no module answers comes from
    // the empty pointer that answer() returns, with the events still being asked.
    bool hasModules() const override { return true; }
    GCommandPtr startPage(GCommandPtr& start, int second) override { return answer(start, second ? 2048 : 512, true); }
    GCommandPtr endPage(GCommandPtr& end, int second) override { return answer(end, second ? 4096 : 1024, false); }

    std::vector<std::string> modules;
    std::vector<std::string> calls;

private:
    // The event is logged before the module list is looked at, so unanswered events count as calls
    // too. An empty result tells the filter to keep its command; otherwise the composite takes the
    // command's place, with the data after a page start but before a page end, so that it stays
    // inside the page.
    GCommandPtr answer(GCommandPtr& command, int event, bool first) {
        calls.push_back(std::to_string(event));
        if (modules.empty()) return GCommandPtr();
        auto* page = new GCommandComposite(0u);
        GCommandPtr out(page);
        if (first) page->insert(command.get());
        for (const std::string& m : modules) {
            const std::string text = m + std::to_string(event);
            auto* data = new GPassThroughCommand(reinterpret_cast<const uint8_t*>(text.data()),
                                                 static_cast<uint16_t>(text.size()), 0);
            // The text, such as A2048 with its 5 bytes, is gone at the end of this round of the
            // loop while the command lives on in the composite, so the command may not go on
            // pointing into it.
            data->makeDataPrivate();
            page->insert(data);
        }
        if (!first) page->insert(command.get());
        return out;
    }
};

class HookDevice : public qvtest::BenchDevice {
public:
    HookDevice(HANDLE printer, HDEV engine) : BenchDevice(printer, engine, 0x7a11), manager(*this) {
        auto* printerStage = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(printerStage);
        // Names the value 1 as LOW in the printer's configuration. The copies test puts the same
        // value into its document settings.
        auto* temperatures = new MAssociationList(filters::kTemperatureMap);
        temperatures->insert(new MPersistentAssociation(new GValueAttribute(kTemperatureLow, 0u),
                                                        new GStringAttribute("LOW", 0u)));
        printerStage->configuration()->insert(temperatures);
    }
    GExtensionManager* extensionManager() override { return withManager ? &manager : nullptr; }

    ScriptedManager manager;
    bool withManager = true;
};

// Downstream: the page marks and pass-through texts in the order they come.
class Recorder : public qvtest::RecordingPeripheral {
public:
    uint16_t onPageStart(GPageStart& p) override {
        // A page start without the mark is logged as page0.
        seen.push_back("page" + std::to_string(framework::valueOr(p.payload(), kMark, 0)));
        return RecordingPeripheral::onPageStart(p);
    }
    uint16_t onPageEnd(GPageEnd& p) override {
        seen.push_back("end");
        return RecordingPeripheral::onPageEnd(p);
    }
    uint16_t onPassThrough(GPassThroughCommand& p) override {
        // The length is passed along because the module texts are stored without a terminating
        // zero.
        seen.emplace_back(reinterpret_cast<const char*>(p.data()), p.length());
        return RecordingPeripheral::onPassThrough(p);
    }
    std::vector<std::string> seen;
};

class HookFilterTest : public qvtest::SpoolPrinterTest {
protected:
    void SetUp() override {
        SpoolPrinterTest::SetUp();
        // A fatal failure in the base set-up leaves only that function, so without this check the
        // device would be built on a printer that was never opened.
        if (HasFatalFailure()) return;
        device_ = std::make_unique<HookDevice>(printer_, QVEng_PrinterDevice(printer_));
    }
    void TearDown() override {
        // The device was built on the printer handle, so it goes before the base class tears the
        // printer down.
        device_.reset();
        SpoolPrinterTest::TearDown();
    }

    // Through each stage in turn, then the recorder.
    GCommandPtr run(std::vector<GPeripheral*> stages, GCommand* command) {
        GCommandPtr c(command);
        for (GPeripheral* stage : stages) {
            GCommand* raw = c.get();
            // The pointer lets go first, so that the stage takes the command over; what the stage
            // returns, the same command or another, is then held anew.
            c.release();
            c = GCommandPtr(stage->processCommand(raw));
            // When a stage returns nothing, the later stages and the recorder do not see this
            // command, and the caller gets an empty pointer.
            if (!c) return c;
        }
        GCommandPtr(recorder.processCommand(c.get()));
        return c;
    }
    // Sends a whole document in the order the filters rely on: document start, then start, drawing
    // and end of each page, then document end. Pages are marked from 1.
    void document(std::vector<GPeripheral*> stages, GState* settings, int pages) {
        run(stages, new GDocumentStart(u"Document", RWCString("user"), u"port", device_.get(), settings, 0));
        for (int p = 1; p <= pages; ++p) {
            auto* s = new GState(256);
            s->insert(new GValueAttribute(static_cast<int16_t>(p), kMark));
            run(stages, new GPageStart(s, 0));
            run(stages, new GRectangleGraphic(GRect16{1, 1, 5, 5}, new GGraphicBundle()));
            run(stages, new GPageEnd(new GState(256), 0));
        }
        run(stages, new GDocumentEnd(0u));
    }

    std::unique_ptr<HookDevice> device_;
    Recorder recorder;
};

TEST_F(HookFilterTest, PageEventsOfBothFiltersInModuleOrder) {
    device_->manager.modules = {"A", "B"};
    GAAFilter1 first;
    GAAFilter2 second;
    document({&first, &second}, new GState(246), 1);
    // The second filter's page-start data goes right after the page start,
    // so ahead of the first filter's; at the page end it comes last.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"page1", "A2048", "B2048", "A512", "B512", "A1024", "B1024",
                                                         "A4096", "B4096", "end"}));
    // The first filter turns the page start into page1, A512, B512; the second then puts its own
    // composite in place of the page start within that, which gives page1, A2048, B2048, A512,
    // B512. Two filters are in the chain, yet the manager hears of the document's start and end
    // once each.
    EXPECT_EQ(device_->manager.calls,
              (std::vector<std::string>{"startDocument", "512", "2048", "1024", "4096", "endDocument"}));
}

TEST_F(HookFilterTest, WithoutAnswersOrWithoutManagerPagesPassUnchanged) {
    for (bool withManager : {true, false}) {
        SCOPED_TRACE(withManager ? "no module answers" : "no manager");
        device_->withManager = withManager;
        // Both rounds use the same manager, so the calls of the first would otherwise be counted
        // in the second.
        device_->manager.calls.clear();
        GAAFilter1 first;
        GAAFilter2 second;
        run({&first, &second}, new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), new GState(246), 0));
        auto* start = new GPageStart(new GState(256), 0);
        // Holds the page start beside the pointer inside run(), so the object is sure to be alive
        // when its address is compared with that of the result.
        GCommandPtr keep(start);
        EXPECT_EQ(run({&first, &second}, start).get(), start);
        auto* end = new GPageEnd(new GState(256), 0);
        GCommandPtr keepEnd(end);
        EXPECT_EQ(run({&first, &second}, end).get(), end);
        run({&first, &second}, new GDocumentEnd(0u));
        // The six calls are the document's start and end and the four page events; without a
        // manager there is nobody to ask.
        EXPECT_EQ(device_->manager.calls.size(), withManager ? 6u : 0u);
    }
}

TEST_F(HookFilterTest, ReversedSpooledPagesCarryTheModulesData) {
    device_->manager.modules = {"A", "B"};
    GReverseFilter reverse;
    GAAFilter1 first;
    GAAFilter2 second;
    auto* settings = new GState(246);
    // Without this setting the test would not see page 2 come out ahead of page 1.
    settings->insert(new GValueAttribute(int16_t{1}, filters::kReverseOrder));
    document({&reverse, &first, &second}, settings, 2);
    // The document comes out of the reverse filter whole at its end, its
    // pages in page stores: both filters' data is written into the stores.
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"page2", "A2048", "B2048", "A512", "B512", "A1024", "B1024", "A4096", "B4096",
                                        "end", "page1", "A2048", "B2048", "A512", "B512", "A1024", "B1024", "A4096",
                                        "B4096", "end"}));
}

TEST_F(HookFilterTest, EachDriverCopyCarriesTheModulesDataOnce) {
    device_->manager.modules = {"A", "B"};
    // The chain's order: the first hook ahead of the copies, the second
    // behind them. The copies of a page share one page store, which the
    // second hook meets once a copy.
    GAAFilter1 first;
    GCopyPageFilter copies;
    GAAFilter2 second;
    auto* settings = new GState(246);
    settings->insert(new GValueAttribute(kTemperatureLow, filters::kTemperature));
    settings->insert(new GValueAttribute(int16_t{3}, driver::kAttrCopies));
    settings->insert(new GValueAttribute(int16_t{1}, driver::kAttrDocumentCopies));
    document({&first, &copies, &second}, settings, 2);
    const std::vector<std::string> page{"A2048", "B2048", "A512", "B512", "A1024", "B1024", "A4096", "B4096", "end"};
    std::vector<std::string> expected;
    // Copies come page by page, three of page 1 and then three of page 2, not as three whole
    // documents.
    for (const char* mark : {"page1", "page1", "page1", "page2", "page2", "page2"}) {
        expected.push_back(mark);
        expected.insert(expected.end(), page.begin(), page.end());
    }
    // Six copies of ten entries each make 60. Had the second hook added its data at every meeting
    // with the shared store, A2048 would turn up more than once within a copy.
    EXPECT_EQ(recorder.seen, expected);
}

TEST_F(HookFilterTest, StoredChainsHoldingTheFiltersReadBack) {
    GAAFilter1 first;
    run({&first}, new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), new GState(246), 0));
    // Nothing at all is stored, not even the peripheral part that other filters write.
    EXPECT_EQ(first.binaryStoreSize(), 0u);
    std::unique_ptr<GObject> copy(first.copy());
    EXPECT_EQ(static_cast<GAAFilter1*>(copy.get())->manager(), &device_->manager) << "a copy keeps its manager";

    GPeripheralComposite chain("chain", nullptr, nullptr, 353);
    // Hooks stand on both sides of a filter of another kind: if a hook read back anything that was
    // not written for it, the members after it would start at the wrong place.
    chain.insert(new GAAFilter1);
    chain.insert(new GReverseFilter);
    chain.insert(new GAAFilter2);
    for (qvtest::Carrier carrier : qvtest::kCarriers) {
        SCOPED_TRACE(qvtest::carrierName(carrier));
        qvtest::CarrierBench bench;
        bool good = false;
        std::unique_ptr<RWCollectable> restored(bench.restore(carrier, bench.save(carrier, &chain), &good));
        EXPECT_TRUE(good);
        auto* again = dynamic_cast<GPeripheralComposite*>(restored.get());
        ASSERT_NE(again, nullptr);
        std::vector<RWCollectableId> kinds;
        GOwnedIterator it(again->createIterator());
        while (it && it->advance()) kinds.push_back(it->current()->isA());
        EXPECT_EQ(kinds, (std::vector<RWCollectableId>{classid::GAAFilter1, classid::GReverseFilter, classid::GAAFilter2}));
        if (kinds.empty()) continue;
        // From here to the end of the loop body this name hides the filter declared at the top of
        // the test. The iterator stands ahead of the first member until it is advanced.
        GOwnedIterator first(again->createIterator());
        first->advance();
        auto* hook = dynamic_cast<GAAFilter1*>(first->current());
        ASSERT_NE(hook, nullptr);
        // Unlike a copy, a restored hook knows no manager or device.
        EXPECT_EQ(hook->manager(), nullptr);
        EXPECT_EQ(hook->device(), nullptr);
    }
    // Closes the document opened at the top while the device and its manager still exist.
    run({&first}, new GDocumentEnd(0u));
}

}  // namespace

}  // namespace qvt_hook_filters_test
