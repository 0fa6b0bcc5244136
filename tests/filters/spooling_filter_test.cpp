// The page filters that spool: documents go through the reverse-order and
// copy-page filters into a recording peripheral downstream, which notes
// each page it is handed (by a mark in the page start's settings) and the
// copies the settings ask of the printer. The spool files are looked at in
// the temporary folder during and after each job.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "classlib/persist.h"
#include "driver/device.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "filters/copy_page_filter.h"
#include "filters/filter_ids.h"
#include "filters/reverse_filter.h"
#include "fonts/ftdtabse.h"
#include "framework/association_list.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "graphics/null_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/command_composite_on_disk.h"
#include "pipeline/pipeline_ids.h"
#include "support/carriers.h"
#include "support/filter_bench.h"
#include "support/recording_peripheral.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_spooling_filter_test {

namespace {

namespace fs = std::filesystem;

// The page's mark in its page start's settings (a test's own id).
constexpr uint32_t kMark = 9000;
constexpr int16_t kTemperatureLow = 1;
constexpr int16_t kTemperatureNormal = 2;

// A device of the scratch printer with a driver-server handle of its own
// and a printer configuration of the test's making.
class SpoolDevice : public qvtest::BenchDevice {
public:
    SpoolDevice(HANDLE printer, HDEV engine, uint32_t handle)
        : BenchDevice(printer, engine, static_cast<int32_t>(handle)) {
        auto* printerStage = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(printerStage);
        GConfiguration* c = printerStage->configuration();
        c->insert(new GValueAttribute(1, filters::kLetterheadAvailable));
        auto* temperatures = new MAssociationList(filters::kTemperatureMap);
        temperatures->insert(new MPersistentAssociation(new GValueAttribute(kTemperatureLow, 0u),
                                                        new GStringAttribute("LOW", 0u)));
        temperatures->insert(new MPersistentAssociation(new GValueAttribute(kTemperatureNormal, 0u),
                                                        new GStringAttribute("NORMAL", 0u)));
        c->insert(temperatures);
    }
};

// Downstream: notes the mark of every page start and the copies asked of
// the printer.
class PageRecorder : public qvtest::RecordingPeripheral {
public:
    uint16_t onDocumentStart(GDocumentStart& d) override {
        documentCopies = framework::valueOr(d.payload(), driver::kAttrCopies, -1);
        documentPageCopies = framework::valueOr(d.payload(), driver::kAttrPageCopies, -1);
        return RecordingPeripheral::onDocumentStart(d);
    }
    uint16_t onPageStart(GPageStart& p) override {
        marks.push_back(framework::valueOr(p.payload(), kMark, 0));
        pageCopies.push_back(framework::valueOr(p.payload(), driver::kAttrPageCopies, -1));
        drawn.push_back(false);
        return RecordingPeripheral::onPageStart(p);
    }
    uint16_t onPageEnd(GPageEnd& p) override {
        endCopies.push_back(framework::valueOr(p.payload(), driver::kAttrPageCopies, -1));
        return RecordingPeripheral::onPageEnd(p);
    }
    uint16_t onRectangle(GRectangleGraphic& r) override {
        rectangles.push_back(r.boundingBox().left);
        if (!drawn.empty()) drawn.back() = true;
        return RecordingPeripheral::onRectangle(r);
    }
    // The job boundaries and pages in the order they came.
    std::vector<std::string> frame() const {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e == "documentStart" || e == "documentEnd" || e == "pageStart" || e == "pageEnd" ||
                e == "manualDuplexFirstHalf" || e == "jobAbort")
                out.push_back(e);
        return out;
    }
    int16_t documentCopies = -1, documentPageCopies = -1;
    std::vector<int16_t> marks, pageCopies, endCopies, rectangles;
    std::vector<bool> drawn;  // per page: a rectangle came
};

using qvtest::settings;

// A page media of the type (paper id 0).
GMedia* media(const char* type) { return qvtest::pageMedia(type, 0); }

class SpoolingFilterTest : public qvtest::SpoolPrinterTest {
protected:
    void SetUp() override {
        SpoolPrinterTest::SetUp();
        if (HasFatalFailure()) return;
        device_ = std::make_unique<SpoolDevice>(printer_, QVEng_PrinterDevice(printer_), kHandle);
    }
    void TearDown() override {
        device_.reset();
        SpoolPrinterTest::TearDown();
    }

    // The spool files in the temporary folder.
    std::vector<std::string> spoolFiles() const { return bench_->spoolFiles(); }
    std::size_t countWithExtension(const char* extension) const { return bench_->countWithExtension(extension); }

    // Hands the command to the filter, and what comes out to the recorder.
    GCommandPtr send(GPeripheral& filter, GCommand* command) { return qvtest::sendThrough(filter, command, recorder); }
    GCommandPtr startDocument(GPeripheral& filter, GState* documentSettings, SpoolDevice* device = nullptr) {
        return send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port",
                                               device ? device : device_.get(), documentSettings, 0));
    }
    // A page: start (with its mark and any settings), a rectangle at x =
    // mark, a null command, end.
    void page(GPeripheral& filter, int16_t mark, GState* start = nullptr, GState* end = nullptr) {
        if (!start) start = new GState(256);
        start->insert(new GValueAttribute(mark, kMark));
        last.push_back(send(filter, new GPageStart(start, 0)));
        const GRect16 box{mark, 10, static_cast<int16_t>(mark + 5), 20};
        last.push_back(send(filter, new GRectangleGraphic(box, new GGraphicBundle())));
        last.push_back(send(filter, new GNullCommand(0u)));
        last.push_back(send(filter, new GPageEnd(end ? end : new GState(256), 0)));
    }
    // Through the models' order, a reverse-order filter and then a copy-page
    // filter, to the recorder.
    void reverseThenCopies(GReverseFilter& reverse, GCopyPageFilter& copies, GCommand* command) {
        GCommandPtr reversed(reverse.processCommand(command));
        send(copies, reversed.get());
    }
    bool allHeld() const {
        return std::all_of(last.begin(), last.end(), [](const GCommandPtr& c) { return c && c->isA() == classid::GNoCommand; });
    }

    static constexpr uint32_t kHandle = 0x51c0;
    std::unique_ptr<SpoolDevice> device_;
    PageRecorder recorder;
    std::vector<GCommandPtr> last;
};

using Frame = std::vector<std::string>;
const Frame kThreePages = {"documentStart", "pageStart", "pageEnd", "pageStart", "pageEnd",
                           "pageStart",     "pageEnd",   "documentEnd"};

TEST_F(SpoolingFilterTest, ThreePagesComeOutLastFirstAndTheirFilesGoAfterTheJob) {
    GReverseFilter filter;
    GCommandPtr held = startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    EXPECT_EQ(held->isA(), classid::GNoCommand);
    EXPECT_EQ(filter.layoutFlags(), filters::kSpoolingLayoutFlag);
    for (int16_t p = 1; p <= 3; ++p) page(filter, p);
    EXPECT_TRUE(allHeld()) << "nothing reaches the printer while the document spools";
    EXPECT_TRUE(recorder.frame().empty());
    EXPECT_FALSE(filter.holdsSpoolLock());
    // Three page files while the job runs, and one font file: the pages
    // add no font, so the first page's file serves the other two.
    EXPECT_EQ(countWithExtension(".rpg"), 3u);
    EXPECT_EQ(countWithExtension(".rft"), 1u);

    GCommandPtr whole = send(filter, new GDocumentEnd(0u));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->isA(), classid::GCommandComposite);
    EXPECT_EQ(recorder.frame(), kThreePages);
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(filter.layoutFlags(), 0u);
    EXPECT_TRUE(filter.isActive()) << "ready for the next document";

    // The document handed on holds the pages; when it goes, so do their
    // files; the job's end takes the font files.
    last.clear();
    whole.reset();
    EXPECT_EQ(countWithExtension(".rpg"), 0u);
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(SpoolingFilterTest, APageWhoseSpoolFileWasDamagedFailsItsReplay) {
    GReverseFilter filter;
    startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    page(filter, 1);
    page(filter, 2);
    // Another hand writes over page 1's bytes in the pack (the first
    // there) before the document ends.
    const auto pages = bench_->packedPages();
    ASSERT_EQ(pages.size(), 2u);
    {
        std::fstream pack(pages[0].pack, std::ios::binary | std::ios::in | std::ios::out);
        pack.seekp(pages[0].base);
        pack << std::string(static_cast<std::size_t>(pages[0].length), '\x5A');
    }
    GCommandPtr whole(filter.processCommand(new GDocumentEnd(0u)));
    ASSERT_EQ(whole->isA(), classid::GCommandComposite);
    GCommandPtr replayed(recorder.processCommand(whole.get()));
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->isA(), classid::GErrorCommand) << "a page short is no success";
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{2}));
}

TEST_F(SpoolingFilterTest, AnAbortLeavesNoFileAndNoLock) {
    GReverseFilter filter;
    startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    page(filter, 1);
    // Aborted in the middle of the second page: the lock is held.
    last.push_back(send(filter, new GPageStart(new GState(256), 0)));
    EXPECT_TRUE(filter.holdsSpoolLock());
    EXPECT_FALSE(spoolFiles().empty());
    GCommandPtr abort = send(filter, new GJobAbort(0u));
    EXPECT_EQ(abort->isA(), classid::GJobAbort) << "the abort goes on to the printer";
    EXPECT_FALSE(filter.holdsSpoolLock());
    EXPECT_FALSE(filter.isActive());
    EXPECT_EQ(filter.spooledEntries(), 0u);
    last.clear();
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
    // The next job finds the filter ready again after the chain's reset.
    filter.reset();
    EXPECT_TRUE(filter.isActive());
}

TEST_F(SpoolingFilterTest, AnUnwritableTemporaryFolderFailsThePageAndTheRestPassesUnspooled) {
    fs::remove_all(spool_);
    GReverseFilter filter;
    startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    GCommandPtr failed = send(filter, new GPageStart(new GState(256), 0));
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand&>(*failed).errorCode(), filters::kSpoolFailed);
    EXPECT_FALSE(filter.isActive());
    EXPECT_FALSE(filter.holdsSpoolLock());
    // Inactive: what follows goes on as it came.
    GCommand* graphic = new GRectangleGraphic(GRect16{1, 1, 2, 2}, new GGraphicBundle());
    GCommandPtr hold(graphic);
    GCommandPtr out(filter.processCommand(graphic));
    EXPECT_EQ(out.get(), graphic);
    EXPECT_FALSE(fs::exists(spool_));
}

TEST_F(SpoolingFilterTest, AGraphicThatCannotBeSpooledBecomesAnErrorAndResetsTheFilter) {
    GReverseFilter filter;
    startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    // A graphic outside any page has no page store to go to.
    GCommandPtr out = send(filter, new GRectangleGraphic(GRect16{1, 1, 2, 2}, new GGraphicBundle()));
    ASSERT_EQ(out->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand&>(*out).errorCode(), filters::kSpoolFailed);
    EXPECT_FALSE(filter.isActive());
}

TEST_F(SpoolingFilterTest, ADocumentNotAskingForReverseOrderPassesUntouched) {
    for (int16_t order : {0, 2}) {
        GReverseFilter filter;
        GCommand* start = new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(),
                                             settings(246, {{filters::kReverseOrder, order}}), 0);
        GCommandPtr hold(start);
        GCommandPtr out(filter.processCommand(start));
        EXPECT_EQ(out.get(), start) << order;
        EXPECT_FALSE(filter.isActive()) << order;
    }
    GCommandPtr none = send(*std::make_unique<GReverseFilter>(), new GDocumentEnd(0u));
    EXPECT_EQ(none->isA(), classid::GDocumentEnd) << "a document end with nothing held passes unchanged";
}

TEST_F(SpoolingFilterTest, TwoDevicesAtOnceNeverShareASpoolFile) {
    // Handles h and h + 1 (h even): page n of one and page n ^ 1 of the other
    // have the same number-and-handle part.
    SpoolDevice other(printer_, QVEng_PrinterDevice(printer_), kHandle + 1);
    GReverseFilter a, b;
    startDocument(a, settings(246, {{filters::kReverseOrder, 1}}));
    startDocument(b, settings(246, {{filters::kReverseOrder, 1}}), &other);
    for (int16_t p = 1; p <= 4; ++p) {
        page(a, p);
        page(b, static_cast<int16_t>(10 + p));
    }
    EXPECT_EQ(countWithExtension(".rpg"), 8u);
    EXPECT_EQ(countWithExtension(".rft"), 2u) << "one font file a device";
    GCommandPtr first = send(a, new GDocumentEnd(0u));
    GCommandPtr second = send(b, new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{4, 3, 2, 1, 14, 13, 12, 11}));
    // One device's job ends: only its own files go.
    last.clear();
    first.reset();
    device_->endJob();
    EXPECT_EQ(countWithExtension(".rpg"), 4u);
    EXPECT_EQ(countWithExtension(".rft"), 1u);
    second.reset();
    other.endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(SpoolingFilterTest, ASecondDocumentOnTheSameDeviceSpoolsAfresh) {
    GReverseFilter filter;
    for (int round = 0; round < 2; ++round) {
        recorder.marks.clear();
        startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
        page(filter, 1);
        page(filter, 2);
        GCommandPtr whole = send(filter, new GDocumentEnd(0u));
        EXPECT_EQ(recorder.marks, (std::vector<int16_t>{2, 1})) << round;
        last.clear();
        whole.reset();
        device_->endJob();
        EXPECT_TRUE(spoolFiles().empty()) << round;
    }
}

// --- Letterhead duplex ------------------------------------------------------------------------

GState* letterheadDuplex() {
    GState* s = settings(246, {{filters::kReverseOrder, 1}, {driver::kAttrDuplex, 2}});
    s->insert(media("Letterhead"));
    return s;
}

GState* pageOn(int16_t tray, const char* type) {
    GState* s = settings(256, {{driver::kAttrFirstTray, tray}});
    s->insert(media(type));
    return s;
}

TEST_F(SpoolingFilterTest, LetterheadDuplexKeepsTheSheetsPaired) {
    struct Case {
        const char* name;
        int pages;
        int changedPage;  // 0: none; this page and later ones come from tray 2 on "Plain"
        std::vector<int16_t> printed;  // 0: a blank page
    };
    const Case cases[] = {
        {"three pages gain a closing blank", 3, 0, {0, 3, 2, 1}},
        {"four pages gain nothing", 4, 0, {4, 3, 2, 1}},
        {"a tray change on page 2 puts a blank behind page 1's sheet", 3, 2, {3, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        recorder.marks.clear();
        recorder.drawn.clear();
        GReverseFilter filter;
        startDocument(filter, letterheadDuplex());
        EXPECT_TRUE(filter.letterheadDuplex()) << c.name;
        for (int p = 1; p <= c.pages; ++p) {
            const bool changed = c.changedPage && p >= c.changedPage;
            page(filter, static_cast<int16_t>(p), pageOn(changed ? 2 : 1, changed ? "Plain" : "Letterhead"));
        }
        GCommandPtr whole = send(filter, new GDocumentEnd(0u));
        // A blank page carries the first page's settings, mark included:
        // told apart here by having no drawing.
        std::vector<int16_t> printed;
        for (std::size_t i = 0; i < recorder.marks.size(); ++i)
            printed.push_back(recorder.drawn[i] ? recorder.marks[i] : 0);
        EXPECT_EQ(printed, c.printed) << c.name;
        recorder.rectangles.clear();
        last.clear();
        whole.reset();
        device_->endJob();
    }
}

// --- Composite input --------------------------------------------------------------------------

TEST_F(SpoolingFilterTest, ADocumentFromAnUpstreamSpoolerIsTakenApartPageByPage) {
    // Upstream: a reverse filter hands on 3, 2, 1; here a second one, whole
    // pages and a page split over two composites.
    GReverseFilter upstream, filter;
    {
        // Direct the upstream filter's output to the second one, not to the
        // recorder.
        GCommandPtr s(upstream.processCommand(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(),
                                                                  settings(246, {{filters::kReverseOrder, 1}}), 0)));
        for (int16_t p = 1; p <= 3; ++p) {
            GState* st = new GState(256);
            st->insert(new GValueAttribute(p, kMark));
            GCommandPtr a(upstream.processCommand(new GPageStart(st, 0)));
            GCommandPtr b(upstream.processCommand(
                new GRectangleGraphic(GRect16{p, 1, static_cast<int16_t>(p + 1), 2}, new GGraphicBundle())));
            GCommandPtr c(upstream.processCommand(new GPageEnd(new GState(256), 0)));
        }
    }
    GCommandPtr reversed(upstream.processCommand(new GDocumentEnd(0u)));
    ASSERT_EQ(reversed->isA(), classid::GCommandComposite);
    GCommandPtr twice = send(filter, reversed.get());
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{1, 2, 3})) << "reversed twice";
    EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{1, 2, 3}));

    // A page split over two composites, after a whole one.
    recorder.marks.clear();
    recorder.rectangles.clear();
    auto* doc = new GCommandComposite(0u);
    GCommandPtr holdDoc(doc);
    doc->insert(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(),
                                   settings(246, {{filters::kReverseOrder, 1}}), 0));
    auto pageComposite = [](int16_t mark, bool start, bool end) {
        auto* c = new GCommandComposite(0u);
        if (start) {
            GState* st = new GState(256);
            st->insert(new GValueAttribute(mark, kMark));
            c->insert(new GPageStart(st, 0));
        }
        c->insert(new GRectangleGraphic(GRect16{mark, 1, static_cast<int16_t>(mark + 1), 2}, new GGraphicBundle()));
        if (end) c->insert(new GPageEnd(new GState(256), 0));
        return c;
    };
    doc->insert(pageComposite(1, true, true));
    doc->insert(pageComposite(2, true, false));
    doc->insert(new GNullCommand(0u));
    doc->insert(pageComposite(2, false, true));
    doc->insert(new GDocumentEnd(0u));
    GReverseFilter fresh;
    GCommandPtr out = send(fresh, doc);
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{2, 1}));
    EXPECT_EQ(recorder.rectangles, (std::vector<int16_t>{2, 2, 1}));
    EXPECT_EQ(fresh.pageCounter(), 2u);
}

TEST_F(SpoolingFilterTest, ACompositeThatIsNoSpooledDocumentPassesUnchanged) {
    GReverseFilter filter;
    auto* doc = new GCommandComposite(0u);
    GCommandPtr hold(doc);
    doc->insert(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(),
                                   settings(246, {{filters::kReverseOrder, 1}}), 0));
    auto* stray = new GCommandComposite(0u);
    stray->insert(new GNullCommand(0u));
    doc->insert(stray);
    doc->insert(new GDocumentEnd(0u));
    GCommandPtr out(filter.processCommand(doc));
    EXPECT_EQ(out.get(), doc);
    EXPECT_FALSE(filter.isActive());
}

// What an upstream spooler leaves of a page start that two layout filters
// wrapped in composites of their own is nothing to take: the filter, idle
// while the upstream spooler holds the document, stays in the chain for it.
TEST_F(SpoolingFilterTest, AnswersAnUpstreamSpoolerLeftInNestedCompositesAreNothingToTake) {
    GReverseFilter filter;
    auto* outer = new GCommandComposite(0u);
    GCommandPtr hold(outer);
    auto* inner = new GCommandComposite(0u);
    inner->insert(new GNoCommand(0u));
    inner->insert(new GNoCommand(0u));
    outer->insert(inner);
    outer->insert(new GNoCommand(0u));
    GCommandPtr out(filter.processCommand(outer));
    EXPECT_EQ(out.get(), outer);
    EXPECT_TRUE(filter.isActive());
}

// The second pass of manual duplex, handed on by an upstream spooler after
// the break without a document start and inside another stage's composite,
// is the document's rest: its pages print reversed and its end comes.
TEST_F(SpoolingFilterTest, ADocumentNestedInOtherStagesCompositesIsTakenApartNotAsOnePage) {
    auto pageComposite = [](int16_t mark) {
        auto* c = new GCommandComposite(0u);
        GState* st = new GState(256);
        st->insert(new GValueAttribute(mark, kMark));
        c->insert(new GPageStart(st, 0));
        c->insert(new GRectangleGraphic(GRect16{mark, 1, static_cast<int16_t>(mark + 1), 2}, new GGraphicBundle()));
        c->insert(new GPageEnd(new GState(256), 0));
        return c;
    };
    GReverseFilter filter;
    auto* firstPass = new GCommandComposite(0u);
    firstPass->insert(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(),
                                         settings(246, {{filters::kReverseOrder, 1}}), 0));
    firstPass->insert(pageComposite(2));
    firstPass->insert(pageComposite(4));
    firstPass->insert(new GManualDuplexFirstHalf(0u));
    GCommandPtr first = send(filter, firstPass);
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{4, 2}));
    auto* secondPass = new GCommandComposite(0u);
    secondPass->insert(pageComposite(1));
    secondPass->insert(pageComposite(3));
    secondPass->insert(new GDocumentEnd(0u));
    auto* outer = new GCommandComposite(0u);
    outer->insert(new GNoCommand(0u));
    outer->insert(secondPass);
    GCommandPtr second = send(filter, outer);
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{4, 2, 3, 1}));
    ASSERT_FALSE(recorder.frame().empty());
    EXPECT_EQ(recorder.frame().back(), "documentEnd");

    // A first pass two composites deep (a back cover's pages and the break
    // around it, an N-up sheet's end before them) reaches a filter that
    // does not act on the document whole, its start first.
    const std::size_t before = recorder.frame().size();
    GReverseFilter bystander;
    auto* pass = new GCommandComposite(0u);
    pass->insert(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), settings(246, {}), 0));
    pass->insert(pageComposite(2));
    pass->insert(new GManualDuplexFirstHalf(0u));
    auto* cover = new GCommandComposite(0u);
    cover->insert(new GNoCommand(0u));
    cover->insert(pass);
    auto* sheetEnd = new GCommandComposite(0u);
    sheetEnd->insert(new GNoCommand(0u));
    sheetEnd->insert(cover);
    GCommandPtr passed = send(bystander, sheetEnd);
    const Frame frame = recorder.frame();
    EXPECT_EQ(Frame(frame.begin() + static_cast<std::ptrdiff_t>(std::min(before, frame.size())), frame.end()),
              (Frame{"documentStart", "pageStart", "pageEnd", "manualDuplexFirstHalf"}));
    EXPECT_FALSE(bystander.isActive());
}

// --- Copy page --------------------------------------------------------------------------------

GState* copiesDocument(int16_t temperature, int16_t copies, int16_t jobCopies) {
    return settings(246, {{filters::kTemperature, temperature},
                          {driver::kAttrCopies, copies},
                          {driver::kAttrDocumentCopies, jobCopies},
                          {driver::kAttrPageCopies, copies}});
}

TEST_F(SpoolingFilterTest, TwoPagesThreeCopiesPrintEachPageThreeTimesInARow) {
    GCopyPageFilter filter;
    startDocument(filter, copiesDocument(kTemperatureLow, 3, 1));
    ASSERT_TRUE(filter.isActive());
    EXPECT_EQ(filter.copyCount(), 3u);
    page(filter, 1, settings(256, {{driver::kAttrPageCopies, 3}}), settings(256, {{driver::kAttrPageCopies, 3}}));
    page(filter, 2, settings(256, {{driver::kAttrPageCopies, 3}}), settings(256, {{driver::kAttrPageCopies, 3}}));
    EXPECT_TRUE(allHeld());
    EXPECT_EQ(countWithExtension(".cpg"), 2u) << "the copies share one page store";
    EXPECT_EQ(countWithExtension(".cft"), 1u) << "the second page adds no font";
    GCommandPtr whole = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(recorder.documentCopies, 1);
    EXPECT_EQ(recorder.documentPageCopies, 1);
    EXPECT_EQ(recorder.pageCopies, (std::vector<int16_t>(6, 1)));
    EXPECT_EQ(recorder.endCopies, (std::vector<int16_t>(6, 1)));
    EXPECT_EQ(filter.copyCount(), 1u);
    EXPECT_FALSE(filter.holdsSpoolLock());
    last.clear();
    whole.reset();
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(SpoolingFilterTest, ThePrinterKeepsTheCopiesUnlessTheTemperatureIsLow) {
    struct Case {
        int16_t temperature, copies, jobCopies;
    };
    for (const Case& c : {Case{kTemperatureNormal, 3, 1}, Case{kTemperatureLow, 3, 3}, Case{kTemperatureLow, 1, 2},
                          Case{7, 3, 1}}) {
        GCopyPageFilter filter;
        GCommandPtr out = startDocument(filter, copiesDocument(c.temperature, c.copies, c.jobCopies));
        EXPECT_FALSE(filter.isActive()) << c.temperature << " " << c.copies << " " << c.jobCopies;
        EXPECT_EQ(out->isA(), classid::GDocumentStart);
        EXPECT_EQ(recorder.documentCopies, c.copies) << "untouched";
    }
}

TEST_F(SpoolingFilterTest, MorePageCopiesOnALaterPageHoldFromThere) {
    GCopyPageFilter filter;
    startDocument(filter, copiesDocument(kTemperatureLow, 2, 1));
    page(filter, 1);
    page(filter, 2, settings(256, {{driver::kAttrPageCopies, 4}}));
    page(filter, 3);
    GCommandPtr whole = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST_F(SpoolingFilterTest, ManualDuplexHalvesReplayTheirOwnEntries) {
    GCopyPageFilter filter;
    startDocument(filter, copiesDocument(kTemperatureLow, 2, 1));
    page(filter, 1);
    page(filter, 2);
    GCommandPtr firstHalf = send(filter, new GManualDuplexFirstHalf(0u));
    EXPECT_EQ(firstHalf->isA(), classid::GCommandComposite);
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{1, 1, 2, 2}));
    EXPECT_TRUE(filter.isSpooling()) << "the second half is spooled too";
    page(filter, 3);
    page(filter, 4);
    GCommandPtr secondHalf = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(recorder.frame(),
              (Frame{"documentStart", "pageStart", "pageEnd", "pageStart", "pageEnd", "pageStart", "pageEnd",
                     "pageStart", "pageEnd", "manualDuplexFirstHalf", "pageStart", "pageEnd", "pageStart", "pageEnd",
                     "pageStart", "pageEnd", "pageStart", "pageEnd", "documentEnd"}));
}

// A document asking for two copies made by the driver, in reverse order.
GState* reversedCopiesDocument() {
    GState* document = copiesDocument(kTemperatureLow, 2, 1);
    document->insert(new GValueAttribute(1, filters::kReverseOrder));
    return document;
}

TEST_F(SpoolingFilterTest, ReversedPagesTakeTheirCopiesDownstream) {
    GReverseFilter reverse;
    GCopyPageFilter copies;
    auto through = [&](GCommand* c) { reverseThenCopies(reverse, copies, c); };
    through(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), reversedCopiesDocument(), 0));
    for (int16_t p = 1; p <= 3; ++p) {
        GState* st = new GState(256);
        st->insert(new GValueAttribute(p, kMark));
        through(new GPageStart(st, 0));
        through(new GPageEnd(new GState(256), 0));
    }
    through(new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{3, 3, 2, 2, 1, 1}));
    EXPECT_EQ(recorder.documentCopies, 1);
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

// The descriptors the process holds open now.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// While it lives, the process can open no file: its limit of open files is
// lowered to the descriptors it holds, and any left below it are taken.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        int highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        const struct rlimit lowered {static_cast<rlim_t>(highest) + 1, saved_.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        lowered_ = true;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~NoDescriptorLeft() {
        for (int fd : taken_) close(fd);
        if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool ready() const {
        if (!lowered_) return false;
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno == EMFILE;
        close(fd);
        return false;
    }

private:
    struct rlimit saved_ {};
    bool lowered_ = false;
    std::vector<int> taken_;
};

// A long reversed job with the driver's copies after it: the copy filter
// asks each reversed page its copies and writes them back, and the
// printer reads each page. The process holds a few page files open at a
// time, never one a page: a job of thousands of pages ran out of
// descriptors and printed without the pages it could not open again.
TEST_F(SpoolingFilterTest, ALongSpooledJobHoldsAFewPageFilesOpenNotOneAPage) {
    constexpr int16_t kPages = 40;
    GReverseFilter reverse;
    GCopyPageFilter copies;
    const std::size_t before = openDescriptors();
    std::size_t most = 0;
    struct CountingRecorder : PageRecorder {
        std::size_t* most = nullptr;
        uint16_t onPageStart(GPageStart& p) override {
            *most = std::max(*most, openDescriptors());
            return PageRecorder::onPageStart(p);
        }
    } downstream;
    downstream.most = &most;
    auto through = [&](GCommand* c) {
        GCommandPtr reversed(reverse.processCommand(c));
        most = std::max(most, openDescriptors());
        qvtest::sendThrough(copies, reversed.get(), downstream);
    };
    through(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), reversedCopiesDocument(), 0));
    for (int16_t p = 1; p <= kPages; ++p) {
        through(new GPageStart(settings(256, {{kMark, p}}), 0));
        through(new GRectangleGraphic(GRect16{p, 10, static_cast<int16_t>(p + 5), 20}, new GGraphicBundle()));
        through(new GPageEnd(new GState(256), 0));
    }
    through(new GDocumentEnd(0u));
    ASSERT_EQ(downstream.marks.size(), 2u * kPages);
    EXPECT_EQ(downstream.marks.front(), kPages);
    EXPECT_EQ(downstream.marks.back(), 1);
    // The font file of the job, and the few pages read last.
    EXPECT_LE(most, before + 8) << "the process held " << most - before << " files more than before the job";
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

// A spooled page that cannot be opened again when it is read back (no
// descriptor left) stops the document with that reason; it is never taken
// for something other than a page and left out.
TEST_F(SpoolingFilterTest, APageThatCannotBeOpenedForWantOfDescriptorsStopsTheDocumentSayingSo) {
    GReverseFilter reverse;
    GCopyPageFilter copies;
    auto through = [&](GCommand* c) { reverseThenCopies(reverse, copies, c); };
    through(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), reversedCopiesDocument(), 0));
    for (int16_t p = 1; p <= 3; ++p) {
        through(new GPageStart(settings(256, {{kMark, p}}), 0));
        through(new GPageEnd(new GState(256), 0));
    }
    GCommandPtr reversed(reverse.processCommand(new GDocumentEnd(0u)));
    ASSERT_TRUE(reversed);
    ASSERT_EQ(reversed->isA(), classid::GCommandComposite);
    GCommandPtr result;
    {
        NoDescriptorLeft full;
        ASSERT_TRUE(full.ready());
        result = GCommandPtr(copies.processCommand(reversed.get()));
    }
    ASSERT_TRUE(result);
    ASSERT_EQ(result->isA(), classid::GErrorCommand) << "a document without its pages is no success";
    EXPECT_EQ(static_cast<GErrorCommand*>(result.get())->errorCode(), pipeline::kStoreNoHandlesStatus);
    EXPECT_TRUE(recorder.marks.empty());
    result.reset();
    reversed.reset();
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

// A page that asks for more page copies in its spooled page start and end
// is printed that often; the copies asked of the printer are set to 1 in
// the stored commands, which are written back into the upstream page store.
TEST_F(SpoolingFilterTest, PageCopiesOfAnUpstreamSpooledPageAreTakenAndWrittenBack) {
    GReverseFilter reverse;
    GCopyPageFilter copies;
    auto through = [&](GCommand* c) { reverseThenCopies(reverse, copies, c); };
    through(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), reversedCopiesDocument(), 0));
    for (int16_t p = 1; p <= 3; ++p) {
        const int16_t pageCopies = p == 2 ? 3 : 1;
        through(new GPageStart(settings(256, {{kMark, p}, {driver::kAttrPageCopies, pageCopies}}), 0));
        through(new GPageEnd(settings(256, {{driver::kAttrPageCopies, pageCopies}}), 0));
    }
    through(new GDocumentEnd(0u));
    EXPECT_EQ(recorder.marks, (std::vector<int16_t>{3, 2, 2, 2, 1}));
    EXPECT_EQ(recorder.pageCopies, (std::vector<int16_t>(5, 1)));
    EXPECT_EQ(recorder.endCopies, (std::vector<int16_t>(5, 1)));
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

// Raw data for the printer within a page (a plug-in module's, from a hook
// upstream) is spooled with the page and comes out in its place there;
// data before the first page stays at the document's beginning. With a
// copy-page filter downstream the data travels with each copy. The bytes
// are the caller's only for the call: the filter keeps its own.
TEST_F(SpoolingFilterTest, PassThroughDataKeepsItsPlaceInTheReversedPages) {
    struct DataRecorder : PageRecorder {
        uint16_t onPassThrough(GPassThroughCommand& p) override {
            log.push_back("data " + std::string(reinterpret_cast<const char*>(p.data()), p.length()));
            return 0;
        }
        std::vector<std::string> events() const {
            std::vector<std::string> out;
            for (const std::string& e : log)
                if (e.rfind("data ", 0) == 0 || e == "rectangle" || e == "documentStart" || e == "documentEnd" ||
                    e == "pageStart" || e == "pageEnd")
                    out.push_back(e);
            return out;
        }
    } data;
    GReverseFilter reverse;
    GCopyPageFilter copies;
    GState* document = copiesDocument(kTemperatureLow, 2, 1);
    document->insert(new GValueAttribute(1, filters::kReverseOrder));
    auto through = [&](GCommand* c) {
        GCommandPtr a(reverse.processCommand(c));
        GCommandPtr b(copies.processCommand(a.get()));
        GCommandPtr(data.processCommand(b.get()));
    };
    auto bytes = [&](const std::string& text) {
        std::string buffer = text;
        through(new GPassThroughCommand(reinterpret_cast<const uint8_t*>(buffer.data()),
                                        static_cast<uint16_t>(buffer.size()), classid::GPcl5e));
        // What the caller lent is gone once the call returns.
        std::fill(buffer.begin(), buffer.end(), '#');
    };
    through(new GDocumentStart(u"D", RWCString("u"), u"p", device_.get(), document, 0));
    bytes("setup");
    for (int16_t p = 1; p <= 2; ++p) {
        GState* st = new GState(256);
        st->insert(new GValueAttribute(p, kMark));
        through(new GPageStart(st, 0));
        bytes("top " + std::to_string(p));
        through(new GRectangleGraphic(GRect16{p, 10, static_cast<int16_t>(p + 5), 20}, new GGraphicBundle()));
        bytes("bottom " + std::to_string(p));
        through(new GPageEnd(new GState(256), 0));
    }
    through(new GDocumentEnd(0u));
    const std::vector<std::string> page2 = {"pageStart", "data top 2", "rectangle", "data bottom 2", "pageEnd"};
    const std::vector<std::string> page1 = {"pageStart", "data top 1", "rectangle", "data bottom 1", "pageEnd"};
    std::vector<std::string> expected = {"documentStart", "data setup"};
    for (const auto* p : {&page2, &page2, &page1, &page1}) expected.insert(expected.end(), p->begin(), p->end());
    expected.push_back("documentEnd");
    EXPECT_EQ(data.events(), expected);
    device_->endJob();
    EXPECT_TRUE(spoolFiles().empty());
}

// --- Persistence ------------------------------------------------------------------------------

TEST_F(SpoolingFilterTest, AStoredOrCopiedFilterStartsIdle) {
    GReverseFilter filter;
    startDocument(filter, settings(246, {{filters::kReverseOrder, 1}}));
    page(filter, 1);
    GPeripheral base;
    EXPECT_EQ(filter.binaryStoreSize(), base.binaryStoreSize() + 4);
    for (qvtest::Carrier carrier : qvtest::kCarriers) {
        qvtest::CarrierBench bench;
        std::unique_ptr<RWCollectable> restored(bench.restore(carrier, bench.save(carrier, &filter)));
        auto* again = dynamic_cast<GReverseFilter*>(restored.get());
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->isSpooling());
        EXPECT_EQ(again->spooledEntries(), 0u);
        EXPECT_TRUE(again->isKindOf(classid::GPeripheral));
    }
    std::unique_ptr<GObject> copy(filter.copy());
    auto* copied = dynamic_cast<GReverseFilter*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->isSpooling());
    GCopyPageFilter copyPage;
    EXPECT_EQ(copyPage.binaryStoreSize(), base.binaryStoreSize() + 4);
    send(filter, new GJobAbort(0u));
}

}  // namespace

}  // namespace qvt_spooling_filter_test
