// The booklet filter: whole documents spooled, padded, imposed in both
// sheet orders and both pair orders, laid out two-up by the private N-up
// stage and handed on at their end; the pages read back from what the
// filter answers, each told by the rectangle it draws (a blank page draws
// none).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "driver/device.h"
#include "engine/testing.h"
#include "filters/booklet_filter.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/nup_filter.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/job_abort.h"
#include "graphics/null_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/command_composite_on_disk.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "support/filter_bench.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMark = 9000;  // the page's mark (a test's own id)
constexpr int16_t kWidth = 5100, kHeight = 6600, kMargin = 120;

GMedia* letter(const char* type = "Plain", uint32_t id = driver::kAttrPageMedia, int32_t orientation = 0) {
    const bool turned = orientation % 180 != 0;
    const int16_t w = turned ? kHeight : kWidth, h = turned ? kWidth : kHeight;
    auto* m = new GMedia("Letter", GShortPair(w, h), GShortPair(w - 2 * kMargin, h - 2 * kMargin),
                         GShortPair(kMargin, kMargin), orientation, 1, 600, 600, id);
    m->setMediaType(type);
    return m;
}

using qvtest::settings;

class PlainDevice : public qvtest::BenchDevice {
public:
    explicit PlainDevice(HANDLE printer) : BenchDevice(printer, nullptr, 0x6b00) {}
};

// A device whose printer prints duplex by hand only (the paper path, no
// duplex unit).
class ManualDuplexDevice : public PlainDevice {
public:
    explicit ManualDuplexDevice(HANDLE printer) : PlainDevice(printer) {
        auto* root = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(root);
        root->configuration()->insert(new GValueAttribute(1, driver::setting::kPrintOnBackSide));
        root->configuration()->insert(new GValueAttribute(0, driver::setting::kDuplexUnit));
    }
};

// One page as it reaches the stages downstream: its mark, whether it
// starts a sheet side, what it draws (0: nothing), its tray and duplex
// value.
struct Slot {
    int16_t mark = 0;
    bool sideStart = false;
    int16_t drawn = 0;
    int16_t tray = -1;
    int16_t duplex = -1;
    std::string mediaType;
};

// Walks what the filter answered, into the page stores, in order.
void walk(const GObjectPtr& object, std::vector<GObjectPtr>& out) {
    if (!object) return;
    const RWCollectableId kind = object->isA();
    if (kind != classid::GCommandComposite && kind != classid::GCommandCompositeOnDisk) {
        out.push_back(object);
        return;
    }
    GOwnedIterator it(object->createIterator());
    if (!it) return;
    while (it->advance())
        walk(kind == classid::GCommandCompositeOnDisk ? it->currentRef() : GObjectPtr(it->current()), out);
}

class BookletTest : public qvtest::SpoolPrinterTest {
protected:
    void SetUp() override {
        SpoolPrinterTest::SetUp();
        if (HasFatalFailure()) return;
        device_ = std::make_unique<PlainDevice>(printer_);
    }
    void TearDown() override {
        outputs_.clear();
        if (device_) device_->endJob();
        device_.reset();
        SpoolPrinterTest::TearDown();
    }

    GCommandPtr send(GPeripheral& filter, GCommand* command) {
        GCommandPtr out(filter.processCommand(command));
        outputs_.push_back(out);
        return out;
    }
    GCommandPtr start(GPeripheral& filter, int16_t mode, int16_t sheetOrder = 0, GMedia* sheetPaper = nullptr) {
        GState* s = settings(246, {{filters::kBooklet, mode}, {driver::kAttrDuplex, 0}, {objectid::kOrientation, 0}});
        if (sheetOrder) s->insert(new GValueAttribute(sheetOrder, filters::kBookletSheetOrder));
        s->insert(letter("Special"));
        if (sheetPaper) s->insert(sheetPaper);
        return send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", device_.get(), s, 0));
    }
    // Pages 1..count, each drawing a rectangle whose left edge is its
    // number; page p is fed from trays[p - 1] on paper types[p - 1] when
    // given.
    void pages(GPeripheral& filter, int count, std::vector<int16_t> trays = {},
               std::vector<const char*> types = {}) {
        for (int16_t p = 1; p <= count; ++p) {
            const int16_t tray = p <= static_cast<int>(trays.size()) ? trays[p - 1] : 1;
            GState* s = settings(256, {{kMark, p}, {driver::kAttrFirstTray, tray}, {objectid::kOrientation, 0}});
            s->insert(letter(p <= static_cast<int>(types.size()) ? types[p - 1] : "Plain"));
            GCommandPtr held = send(filter, new GPageStart(s, 0));
            EXPECT_EQ(held->isA(), classid::GNoCommand);
            const GRect16 box{p, 10, static_cast<int16_t>(p + 5), 20};
            send(filter, new GRectangleGraphic(box, new GGraphicBundle()));
            send(filter, new GPageEnd(0u));
        }
    }
    static std::vector<Slot> slots(const GCommandPtr& document) {
        std::vector<GObjectPtr> all;
        walk(GObjectPtr(document.get()), all);
        std::vector<Slot> out;
        for (const GObjectPtr& o : all) {
            GObject* payload = nullptr;
            if (auto* c = dynamic_cast<GCommand*>(o.get())) payload = c->payload();
            int16_t mark = 0;
            if ((o->isA() == classid::GPageStart || o->isA() == classid::GNullCommand) &&
                framework::findValue(payload, kMark, mark)) {
                Slot s;
                s.mark = mark;
                s.sideStart = o->isA() == classid::GPageStart;
                s.tray = framework::valueOr(payload, driver::kAttrFirstTray, -1);
                s.duplex = framework::valueOr(payload, driver::kAttrDuplex, -1);
                if (auto* m = dynamic_cast<GMedia*>(payload->findById(driver::kAttrPageMedia))) s.mediaType = m->mediaType().data();
                out.push_back(s);
            } else if (auto* r = dynamic_cast<GRectangleGraphic*>(o.get()); r && !out.empty()) {
                out.back().drawn = r->boundingBox().left;
            }
        }
        return out;
    }
    static std::vector<int16_t> drawn(const std::vector<Slot>& s) {
        std::vector<int16_t> out;
        for (const Slot& slot : s) out.push_back(slot.drawn);
        return out;
    }
    std::size_t spoolFiles(const char* extension) const { return bench_->countWithExtension(extension); }

    std::unique_ptr<PlainDevice> device_;
    std::vector<GCommandPtr> outputs_;
};

struct OrderCase {
    int pages;
    int16_t mode, sheetOrder;
    std::vector<int16_t> drawn;  // page by page, left then right; 0 a blank
};

TEST_F(BookletTest, PagesComeInBookletOrderInBothSheetOrdersAndMirrored) {
    const OrderCase cases[] = {
        {8, 1, 0, {8, 1, 2, 7, 6, 3, 4, 5}},
        {8, 1, 1, {6, 3, 4, 5, 8, 1, 2, 7}},
        {8, 2, 0, {1, 8, 7, 2, 3, 6, 5, 4}},
        {8, 2, 1, {3, 6, 5, 4, 1, 8, 7, 2}},
        // Three blanks after page 5 land opposite pages 3, 2 and 1.
        {5, 1, 0, {0, 1, 2, 0, 0, 3, 4, 5}},
        {5, 1, 1, {0, 3, 4, 5, 0, 1, 2, 0}},
        // One page needs one side: the blank and the page.
        {1, 1, 0, {0, 1}},
        {1, 1, 1, {0, 1}},
        {1, 2, 0, {1, 0}},
        // Two pages are padded to a sheet: the cover, page 1 on the front's
        // right half and page 2 on the back's left.
        {2, 1, 0, {0, 1, 2, 0}},
        {2, 1, 1, {0, 1, 2, 0}},
        {3, 1, 0, {0, 1, 2, 3}},
        {9, 1, 0, {0, 1, 2, 0, 0, 3, 4, 9, 8, 5, 6, 7}},
        {9, 1, 1, {8, 5, 6, 7, 0, 3, 4, 9, 0, 1, 2, 0}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, mode " + std::to_string(c.mode) + ", sheet order " +
                     std::to_string(c.sheetOrder));
        GBookletFilter filter;
        EXPECT_EQ(start(filter, c.mode, c.sheetOrder)->isA(), classid::GNoCommand);
        EXPECT_EQ(filter.layoutFlags(), filters::kBookletLayoutFlags);
        pages(filter, c.pages);
        EXPECT_EQ(spoolFiles(".pg"), static_cast<std::size_t>(c.pages));
        GCommandPtr document = send(filter, new GDocumentEnd(0u));
        ASSERT_EQ(document->isA(), classid::GCommandComposite);
        const std::vector<Slot> got = slots(document);
        EXPECT_EQ(drawn(got), c.drawn);
        // Two pages a side: every other page starts a side. No page has a
        // duplex setting of its own: every side prints in the document's
        // duplex, whose binding the two-up stage turns with the sheet.
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sideStart, i % 2 == 0) << i;
            EXPECT_EQ(got[i].duplex, -1) << i;
        }
        EXPECT_FALSE(filter.holdsSpoolLock());
        EXPECT_EQ(filter.isSpooling(), 0);
        document.reset();
        outputs_.clear();
        EXPECT_EQ(spoolFiles(".pg"), 0u);
    }
}

TEST_F(BookletTest, TheDocumentGoesOnInDuplexOnTheSheetPaperWithoutTheLayoutGroup) {
    GBookletFilter filter;
    // The sheet paper given turned against the portrait document.
    start(filter, 1, 0, letter("", filters::kBookletMedia, 90));
    pages(filter, 4);
    GCommandPtr document = send(filter, new GDocumentEnd(0u));
    std::vector<GObjectPtr> all;
    walk(GObjectPtr(document.get()), all);
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(all.front()->isA(), classid::GDocumentStart);
    EXPECT_EQ(all.back()->isA(), classid::GDocumentEnd);
    GObject* s = static_cast<GCommand*>(all.front().get())->payload();
    EXPECT_EQ(s->findById(driver::kLayoutGroup), nullptr);
    // Duplex on; the two-up stage turned the sheet against the document, so
    // the binding edge goes with it (2 becomes 1).
    EXPECT_EQ(framework::valueOr(s, driver::kAttrDuplex, -1), 1);
    auto* media = dynamic_cast<GMedia*>(s->findById(driver::kAttrPageMedia));
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->orientation(), 90);
    EXPECT_EQ(media->size().width(), kWidth) << "turned back to the document's way";
    EXPECT_EQ(media->mediaType(), "Special") << "the document's media type";
    // The filter kept its settings (with the layout) for the scale query.
    ASSERT_NE(filter.documentSettings(), nullptr);
    EXPECT_NE(filter.documentSettings()->findById(driver::kLayoutGroup), nullptr);
    EXPECT_EQ(framework::valueOr(filter.documentSettings(), driver::kAttrDuplex, -1), filters::kBookletDuplex);
}

TEST_F(BookletTest, TheOuterSheetTakesTheFirstPagesPaperAndTheNextFrontTheSecondPages) {
    // Page 1: tray 4, "Glossy"; page 2: tray 1; the others tray 2.
    const std::vector<int16_t> trays = {4, 1, 2, 2, 2, 2, 2, 2};
    const std::vector<const char*> types = {"Glossy"};
    struct Case {
        int16_t sheetOrder;
        std::vector<int16_t> drawn, trays;
    };
    const Case cases[] = {
        {0, {8, 1, 2, 7, 6, 3, 4, 5}, {4, 4, 4, 4, 1, 1, 2, 2}},
        {1, {6, 3, 4, 5, 8, 1, 2, 7}, {1, 1, 2, 2, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheetOrder);
        GBookletFilter filter;
        start(filter, 1, c.sheetOrder);
        pages(filter, 8, trays, types);
        const std::vector<Slot> got = slots(send(filter, new GDocumentEnd(0u)));
        EXPECT_EQ(drawn(got), c.drawn);
        std::vector<int16_t> gotTrays;
        for (const Slot& s : got) gotTrays.push_back(s.tray);
        EXPECT_EQ(gotTrays, c.trays);
        // A side takes the paper of its left page.
        for (const Slot& s : got) {
            if (!s.sideStart) continue;
            EXPECT_EQ(s.mediaType, s.tray == 4 ? "Glossy" : "Plain") << s.drawn;
        }
        outputs_.clear();
    }
}

TEST_F(BookletTest, AManualDuplexBreakEndsTheBookletAndTheDocumentEndPassesAfterIt) {
    device_->endJob();
    device_ = std::make_unique<ManualDuplexDevice>(printer_);
    GBookletFilter filter;
    start(filter, 1);
    pages(filter, 4);
    GCommandPtr first = send(filter, new GManualDuplexFirstHalf(0u));
    ASSERT_EQ(first->isA(), classid::GCommandComposite);
    EXPECT_EQ(drawn(slots(first)), (std::vector<int16_t>{4, 1, 2, 3}));
    auto* end = new GDocumentEnd(0u);
    GCommandPtr after = send(filter, end);
    EXPECT_EQ(after.get(), end);
}

// On a document no manual duplex takes (here a printer without the paper
// path) a break is dropped and said to have had no effect; the booklet
// goes on whole at the document's end (taken as the end of a first pass,
// it went on before its document's start and its pages were lost).
TEST_F(BookletTest, ABreakNoManualDuplexTakesIsDroppedAndTheBookletEndsWithTheDocument) {
    GBookletFilter filter;
    start(filter, 1);
    pages(filter, 4);
    auto* half = new GManualDuplexFirstHalf(0u);
    const GCommandPtr held(half);
    EXPECT_EQ(send(filter, half)->isA(), classid::GNoCommand);
    EXPECT_TRUE(half->ignored());
    GCommandPtr whole = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(drawn(slots(whole)), (std::vector<int16_t>{4, 1, 2, 3}));
}

TEST_F(BookletTest, ScaleQueriesGoThroughTheTwoUpStageOnce) {
    GBookletFilter filter;
    uint32_t kind = 0;
    auto none = filter.scaleFactors(nullptr, nullptr, 0, &kind);
    EXPECT_EQ(none.first.toFloat(), 0.0f) << "no booklet document";
    EXPECT_EQ(filter.layoutFlags(), 0u);
    start(filter, 1);
    GObjectPtr page(settings(256, {{objectid::kOrientation, 0}}));
    static_cast<GState*>(page.get())->insert(letter());
    kind = 0;
    auto half = filter.scaleFactors(nullptr, static_cast<GState*>(page.get()), 0, &kind);
    // What a two-up stage answers for the booklet's settings.
    GNupFilter stage(filters::kBookletStageName, new GState(0u), new GConfiguration(), classid::GNupFilter,
                     device_.get());
    uint32_t plain = 0;
    auto expected = stage.scaleFactors(static_cast<GState*>(filter.documentSettings()),
                                       static_cast<GState*>(page.get()), 0, &plain);
    EXPECT_GT(half.first.toFloat(), 0.0f);
    EXPECT_LT(half.first.toFloat(), 1.0f);
    EXPECT_EQ(half.first.toFloat(), expected.first.toFloat());
    EXPECT_EQ(kind, filters::kLayoutScaleQuery);
    auto again = filter.scaleFactors(nullptr, static_cast<GState*>(page.get()), 0, &kind);
    EXPECT_EQ(again.first.toFloat(), 0.0f);
    send(filter, new GJobAbort(0u));
    EXPECT_EQ(filter.isActive(), 0);
    // The flag stays from the first booklet document on.
    EXPECT_EQ(filter.layoutFlags(), filters::kBookletLayoutFlags);
}

TEST_F(BookletTest, OtherDocumentsPassUntouched) {
    GBookletFilter filter;
    auto* s = settings(246, {{filters::kBooklet, 0}});
    auto* command = new GDocumentStart(u"Document", RWCString("user"), u"port", device_.get(), s, 0);
    EXPECT_EQ(send(filter, command).get(), command);
    EXPECT_EQ(filter.isActive(), 0);
    EXPECT_EQ(filter.layoutFlags(), 0u);
}

TEST_F(BookletTest, AnAbortMidPageLetsGoOfTheSpoolLockAndTheFiles) {
    GBookletFilter filter;
    start(filter, 1);
    pages(filter, 2);
    send(filter, new GPageStart(settings(256, {{kMark, 3}}), 0));
    EXPECT_TRUE(filter.holdsSpoolLock());
    send(filter, new GJobAbort(0u));
    EXPECT_FALSE(filter.holdsSpoolLock());
    EXPECT_EQ(filter.isSpooling(), 0);
    outputs_.clear();
    EXPECT_EQ(spoolFiles(".pg"), 0u);
}

TEST_F(BookletTest, TheStoredFormIsTheVersionWordAndACopyStartsIdle) {
    GBookletFilter filter;
    GBookletFilter bare;
    start(filter, 1);
    pages(filter, 1);
    RWMemorySink sink;
    RWbostream out(sink);
    filter.saveGuts(out);
    EXPECT_EQ(filter.binaryStoreSize(), bare.binaryStoreSize());
    EXPECT_EQ(filter.binaryStoreSize(), GPeripheral().binaryStoreSize() + 4);
    const std::vector<uint8_t> bytes = sink.bytes();
    RWbistream in(bytes.data(), bytes.size());
    GBookletFilter restored;
    restored.restoreGuts(in);
    EXPECT_TRUE(restored.equals(bare));
    GBookletFilter copy(filter);
    EXPECT_EQ(copy.isSpooling(), 0);
    EXPECT_EQ(copy.pageCounter(), 0u);
    EXPECT_EQ(copy.isA(), classid::GBookletFilter);
    EXPECT_TRUE(copy.isKindOf(classid::GPeripheral));
}

}  // namespace
