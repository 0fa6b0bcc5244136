// The two page filters that do not spool: the letterhead filter (turns
// letterhead pages and asks for reverse order) and the back-cover filter
// (a blank cover, and a blank before it when the last page went on a
// front). Documents go through the filter into a recording peripheral that
// notes each page start's mark, tray, media type and orientation.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/back_cover_filter.h"
#include "filters/filter_ids.h"
#include "filters/letterhead_filter.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/pipeline_ids.h"
#include "support/filter_bench.h"
#include "support/recording_peripheral.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_letterhead_back_cover_test {

namespace {

// A page the filter makes by copying another carries the same mark, so the tests can tell which
// page a blank or a cover was made from.
constexpr uint32_t kMark = 9000;  // the page's mark (a test's own id)

// A device whose printer configuration the test sets.
class ConfiguredDevice : public GDevice {
public:
    // The three values go into the configuration of a new root peripheral, under the ids the
    // filters package and the driver settings define. Leaving out the third argument gives a
    // printer with a duplex unit, so a case without one must pass 0.
    ConfiguredDevice(int16_t letterhead, int16_t manualDuplexOption, int16_t duplexUnit = 1) {
        auto* root = new GPeripheral(pipeline::kPrinterChainId);
        setRootPeripheral(root);
        root->configuration()->insert(new GValueAttribute(letterhead, filters::kLetterheadAvailable));
        root->configuration()->insert(new GValueAttribute(manualDuplexOption, driver::setting::kPrintOnBackSide));
        root->configuration()->insert(new GValueAttribute(duplexUnit, driver::setting::kDuplexUnit));
    }
    // The device has neither a printer handle nor an engine device, so a test can use it for its
    // configuration only, not for output.
    HANDLE printerHandle() const override { return nullptr; }
    HDEV engineDevice() const override { return nullptr; }
};

// The defaulted comparison takes in all four fields, so a whole vector of pages can be checked in
// one expectation, order included.
struct SeenPage {
    int16_t mark, tray, orientation;
    std::string mediaType;
    bool operator==(const SeenPage&) const = default;
};

// Stands behind the filter under test and therefore sees settings as the filter left them. It
// copies values out instead of keeping pointers, so the pages can be checked after their commands
// are gone.
class PageRecorder : public qvtest::RecordingPeripheral {
public:
    uint16_t onDocumentStart(GDocumentStart& d) override {
        // The order is read at the document start, before any page arrives, so a filter that wants
        // another order must have written it by then. -1 stands for a document that names no
        // order, distinct from 0.
        reverseOrder = framework::valueOr(d.payload(), filters::kReverseOrder, -1);
        return RecordingPeripheral::onDocumentStart(d);
    }
    uint16_t onPageStart(GPageStart& p) override {
        // A page start may come without a payload or without media. The fallbacks keep such pages
        // visible in the list: mark 0, tray and orientation -1, and media type "-".
        auto* m = dynamic_cast<GMedia*>(p.payload() ? p.payload()->findById(driver::kAttrPageMedia) : nullptr);
        pages.push_back({framework::valueOr(p.payload(), kMark, 0),
                         framework::valueOr(p.payload(), driver::kAttrFirstTray, -1),
                         framework::valueOr(p.payload(), objectid::kOrientation, -1),
                         m ? std::string(m->mediaType().data()) : std::string("-")});
        return RecordingPeripheral::onPageStart(p);
    }
    int16_t reverseOrder = -1;
    std::vector<SeenPage> pages;
};

using qvtest::settings;

GMedia* media(const char* type, int16_t paperId = 1) { return qvtest::pageMedia(type, paperId); }

// The defaults let a test name only what matters to it: {3} is page 3, upright, on Plain paper
// number 1 from tray 1.
struct PageSpec {
    int16_t mark;
    int16_t tray = 1;
    const char* type = "Plain";
    int16_t orientation = 0;
    int16_t paperId = 1;
};

class PageFilterTest : public ::testing::Test {
protected:
    // Passes one command through the filter and then hands the answer to the recorder. The answer
    // stays held here while the recorder goes through it and is returned, so the caller can look
    // at its class. If the filter answers with nothing, the recorder sees nothing.
    GCommandPtr send(GPeripheral& filter, GCommand* command) {
        GCommandPtr out(filter.processCommand(command));
        if (out) GCommandPtr(recorder.processCommand(out.get()));
        return out;
    }
    // Plays a whole document: its start, a start and an end for each page, then the document end.
    // Pages a filter adds at the close arrive inside the answer to that last command, which is why
    // that answer alone is kept in the fixture.
    void document(GPeripheral& filter, GState* documentSettings, const std::vector<PageSpec>& pages,
                  ConfiguredDevice* device = nullptr) {
        // Without a device of its own, a test gets the fixture's. A device passed in must live
        // until the call returns, since the document start carries a pointer to it.
        send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", device ? device : &device_,
                                        documentSettings, 0));
        for (const PageSpec& p : pages) {
            GState* s = settings(256, {{kMark, p.mark}, {driver::kAttrFirstTray, p.tray},
                                       {objectid::kOrientation, p.orientation}},
                                 media(p.type, p.paperId));
            send(filter, new GPageStart(s, 0));
            send(filter, new GPageEnd(0u));
        }
        end = send(filter, new GDocumentEnd(0u));
    }
    // The printer can take letterhead, has no manual duplex set, and by the constructor's default
    // has a duplex unit.
    ConfiguredDevice device_{1, 0};
    // Pages pile up here over all the documents of one test; a test that runs a second document
    // swaps in a fresh recorder first, or its page counts would include the earlier ones.
    PageRecorder recorder;
    GCommandPtr end;
};

// --- Letterhead -------------------------------------------------------------------------

using LetterheadCase = std::tuple<int16_t /*308*/, const char* /*media*/, int16_t /*253*/, int /*905, -1 none*/,
                                  int /*710, -1 none*/, bool /*acts*/>;
class LetterheadDecision : public PageFilterTest, public ::testing::WithParamInterface<LetterheadCase> {};

// One page at 90 degrees goes through for each case. Where the filter acts, the page comes out at
// 90 + 180 = 270; where it does not, both the page and the order must come out untouched.
TEST_P(LetterheadDecision, ActsOnlyOnDuplexLetterheadWithAPageOrder) {
    const auto [letterhead, type, duplex, manual, order, acts] = GetParam();
    ConfiguredDevice device(letterhead, 0);
    GState* s = settings(246, {{driver::kAttrDuplex, duplex}}, media(type));
    // A negative number in the case means the setting is left out altogether, which is not the
    // same as 0: an order of 0 lets the filter act, a missing order does not.
    if (manual >= 0) s->insert(new GValueAttribute(static_cast<int16_t>(manual), filters::kManualDuplexChoice));
    if (order >= 0) s->insert(new GValueAttribute(static_cast<int16_t>(order), filters::kReverseOrder));
    GLetterheadFilter filter;
    document(filter, s, {{1, 1, type, 90}}, &device);
    EXPECT_EQ(filter.isActive() != 0, acts);
    // The filter may turn a page but not add one.
    ASSERT_EQ(recorder.pages.size(), 1u);
    EXPECT_EQ(recorder.pages[0].orientation, acts ? 270 : 90);
    // A document already reversed gets 3: letterhead sheets in order.
    EXPECT_EQ(recorder.reverseOrder, acts ? (order == 1 ? 3 : 1) : order);
}

// Each case that must not act differs from the first one in a single value, so a failure points at
// the condition that broke. The second case shows that binding 1, a manual choice given as 0 and
// an order of 2 are accepted too, the order becoming 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LetterheadDecision,
    ::testing::Values(LetterheadCase{1, "Letterhead", 2, -1, 0, true}, LetterheadCase{1, "Letterhead", 1, 0, 2, true},
                      LetterheadCase{0, "Letterhead", 2, -1, 0, false},  // the printer cannot
                      LetterheadCase{1, "Plain", 2, -1, 0, false},       // not letterhead
                      LetterheadCase{1, "Letterhead", 0, -1, 0, false},  // simplex
                      LetterheadCase{1, "Letterhead", 2, 1, 0, false},   // manual duplex
                      LetterheadCase{1, "Letterhead", 2, -1, 1, true},   // already reversed: turned too
                      LetterheadCase{1, "Letterhead", 2, -1, -1, false}  // no page order given
                      ));

// The printer turns the sheet itself only where the manual-duplex filter
// leaves the document's duplex on: a paper its duplex unit does not take,
// or no duplex unit, prints single-sided (or in two manual passes), and
// letterhead there is printed as it comes, upright and in order.
struct TurningCase {
    int16_t pathOption;  // 245
    int16_t duplexUnit;  // 204
    int listKind;        // 0 no list of duplex papers, 1 lists the paper, 2 lists others
    bool acts;
};
class LetterheadTurning : public PageFilterTest, public ::testing::WithParamInterface<TurningCase> {};

TEST_P(LetterheadTurning, ActsOnlyWhereThePrinterTurnsTheSheet) {
    const TurningCase& c = GetParam();
    ConfiguredDevice device(1, c.pathOption, c.duplexUnit);
    // Kind 0 inserts no list, which must not be read as a list that takes no paper: with a duplex
    // unit and no list, the filter still acts.
    if (c.listKind != 0) {
        auto* list = new GAttributeComposite(filters::kDuplexPapers);
        // The document below is on paper 7, so an entry of 7 makes the list cover it and an entry
        // of 6 makes it miss. Changing the paper number here means changing it in the document
        // settings and the page as well.
        list->insert(new GValueAttribute(static_cast<int16_t>(c.listKind == 1 ? 7 : 6), 1u));
        device.printerConfiguration()->insert(list);
    }
    GState* s = settings(246, {{driver::kAttrDuplex, 2}, {filters::kReverseOrder, 0}}, media("Letterhead", 7));
    GLetterheadFilter filter;
    document(filter, s, {{1, 1, "Letterhead", 0, 7}}, &device);
    EXPECT_EQ(filter.isActive() != 0, c.acts);
    ASSERT_EQ(recorder.pages.size(), 1u);
    EXPECT_EQ(recorder.pages[0].orientation, c.acts ? 180 : 0);
    EXPECT_EQ(recorder.reverseOrder, c.acts ? 1 : 0);
}

// The paper path option does not settle the matter by itself: with a duplex unit and the paper
// listed, the filter acts whether the option is 0 or 1.
INSTANTIATE_TEST_SUITE_P(Cases, LetterheadTurning,
                         ::testing::Values(TurningCase{0, 1, 0, true},    // a duplex unit, no list
                                           TurningCase{0, 1, 1, true},    // the unit takes the paper
                                           TurningCase{0, 1, 2, false},   // it does not (an envelope)
                                           TurningCase{0, 0, 0, false},   // no duplex unit
                                           TurningCase{1, 0, 0, false},   // manual duplex, no unit
                                           TurningCase{1, 1, 2, false},   // manual duplex for this paper
                                           TurningCase{1, 1, 1, true}));  // the unit takes it

// Half a turn wraps within the four quarter turns: 180 becomes 0, and 270 becomes 90 instead of
// 450. An angle that is not a quarter turn, here 45, passes unchanged.
TEST_F(PageFilterTest, LetterheadTurnsEveryPageByHalfATurn) {
    GLetterheadFilter filter;
    document(filter, settings(246, {{driver::kAttrDuplex, 2}, {filters::kReverseOrder, 0}}, media("Letterhead")),
             {{1, 1, "Letterhead", 0}, {2, 1, "Letterhead", 90}, {3, 1, "Letterhead", 180}, {4, 1, "Letterhead", 270},
              {5, 1, "Letterhead", 45}});
    std::vector<int16_t> turned;
    for (const SeenPage& p : recorder.pages) turned.push_back(p.orientation);
    EXPECT_EQ(turned, (std::vector<int16_t>{180, 270, 0, 90, 45}));
    EXPECT_EQ(recorder.reverseOrder, 1);
    EXPECT_EQ(end->isA(), classid::GDocumentEnd) << "the document end passes as it came";
}

TEST_F(PageFilterTest, LetterheadFilterStoresOnlyItsVersion) {
    GLetterheadFilter filter;
    GLetterheadFilter copy(filter);
    EXPECT_EQ(copy.isA(), classid::GLetterheadFilter);
    EXPECT_EQ(filter.layoutFlags(), 0u);
    GBackCoverFilter cover;
    // The sizes are compared with each other and not with a fixed number, so a field stored by
    // just one of the two filters fails here.
    EXPECT_EQ(cover.binaryStoreSize(), filter.binaryStoreSize());
}

// --- Back cover -------------------------------------------------------------------------

TEST_F(PageFilterTest, SimplexDocumentGainsACoverFromTheFirstPagesTrayAndMedia) {
    GBackCoverFilter filter;
    document(filter, settings(246, {{filters::kBackCoverMode, 1}}),
             {{1, 2, "Bond"}, {2, 1, "Plain"}, {3, 1, "Plain"}});
    // The cover travels with the document end in one composite, and the log's last entry shows
    // that the end still comes after it. Being simplex, the document gets no blank.
    ASSERT_EQ(end->isA(), classid::GCommandComposite);
    EXPECT_EQ(recorder.pages, (std::vector<SeenPage>{{1, 2, 0, "Bond"}, {2, 1, 0, "Plain"}, {3, 1, 0, "Plain"},
                                                     {3, 2, 0, "Bond"}}))
        << "the cover is page 3's settings on page 1's tray and media type";
    EXPECT_EQ(recorder.log.back(), "documentEnd");
}

using CoverCase =
    std::tuple<int /*pages*/, int16_t /*manual-duplex option*/, int16_t /*duplex unit*/, int /*pages out*/>;
class DuplexCover : public PageFilterTest, public ::testing::WithParamInterface<CoverCase> {};

// With one tray and one paper throughout, the side counter equals the page count, and an odd count
// means the last page is on a front. Three pages then give 3 + blank + cover = 5, four give 4 +
// cover = 5, and one gives 3.
TEST_P(DuplexCover, ABlankComesBeforeTheCoverWhenTheLastPageWentOnAFront) {
    const auto [count, manualOption, duplexUnit, out] = GetParam();
    ConfiguredDevice device(0, manualOption, duplexUnit);
    std::vector<PageSpec> pages;
    for (int p = 1; p <= count; ++p) pages.push_back({static_cast<int16_t>(p)});
    GBackCoverFilter filter;
    document(filter, settings(246, {{filters::kBackCoverMode, 1}, {driver::kAttrDuplex, 2}}), pages, &device);
    EXPECT_EQ(filter.sideCounter(), static_cast<uint32_t>(count));
    ASSERT_EQ(recorder.pages.size(), static_cast<size_t>(out));
    // Looks only at the pages beyond those sent, the blank and the cover, or the cover alone.
    for (int p = count; p < out; ++p) EXPECT_EQ(recorder.pages[p].mark, count) << "blanks are made from the last page";
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplexCover,
                         ::testing::Values(CoverCase{3, 0, 1, 5},  // blank, then the cover
                                           CoverCase{4, 0, 1, 5},  // the cover only
                                           // Printed by hand in one pass (a manual-duplex paper
                                           // path, no duplex unit): no blank.
                                           CoverCase{3, 1, 0, 4},
                                           // A manual-duplex paper path and a duplex unit
                                           // that turns the sheets: blank, then the cover.
                                           CoverCase{3, 1, 1, 5},
                                           CoverCase{1, 0, 1, 3}));

// Page 1 is side 1. Page 2 would be its back, side 2, but the other tray moves it to side 3, the
// front of a new sheet. With the blank and the cover that makes 2 + 2 = 4 pages.
TEST_F(PageFilterTest, ATrayChangeStartsANewSheet) {
    GBackCoverFilter filter;
    document(filter, settings(246, {{filters::kBackCoverMode, 1}, {driver::kAttrDuplex, 2}}),
             {{1, 1}, {2, 2}});
    EXPECT_EQ(filter.sideCounter(), 3u) << "page 2 is on a front";
    EXPECT_EQ(recorder.pages.size(), 4u) << "so a blank goes before the cover";

    // The fresh recorder drops the four pages seen so far. Within this test the local name hides
    // the media() helper.
    PageRecorder media;
    std::swap(recorder, media);
    GBackCoverFilter other;
    // The tray stays 1, so only the paper can start a new sheet. Page 2 changes just the paper
    // number and page 3 just the media type, which shows that either is enough.
    document(other, settings(246, {{filters::kBackCoverMode, 1}, {driver::kAttrDuplex, 2}}),
             {{1, 1, "Plain"}, {2, 1, "Plain", 0, 5}, {3, 1, "Bond", 0, 5}});
    EXPECT_EQ(other.sideCounter(), 5u) << "a new paper on page 2 (2 to 3) and a new media type on page 3 (4 to 5)";
}

TEST_F(PageFilterTest, CoverModeTwoTakesTheCoverSettings) {
    GBackCoverFilter filter;
    // The cover's tray and media type come from these settings, 4 and Card, in place of page 1's 1
    // and Plain; its mark is still that of the last page.
    GState* s = settings(246, {{filters::kBackCoverMode, 2}, {filters::kBackCoverSource, 4}},
                         new GStringAttribute("Card", filters::kBackCoverMediaType));
    document(filter, s, {{1, 1, "Plain"}});
    ASSERT_EQ(recorder.pages.size(), 2u);
    EXPECT_EQ(recorder.pages[1], (SeenPage{1, 4, 0, "Card"}));

    // Without its media type mode 2 is off.
    PageRecorder none;
    std::swap(recorder, none);
    GBackCoverFilter off;
    document(off, settings(246, {{filters::kBackCoverMode, 2}, {filters::kBackCoverSource, 4}}), {{1}});
    EXPECT_FALSE(off.isActive());
    EXPECT_EQ(recorder.pages.size(), 1u);
}

// A cover is made from the settings of a page that went through. With none, the document end must
// come back as a plain end, not wrapped in a composite.
TEST_F(PageFilterTest, ADocumentEndWithoutPagesPassesUnchanged) {
    GBackCoverFilter filter;
    document(filter, settings(246, {{filters::kBackCoverMode, 1}}), {});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->isA(), classid::GDocumentEnd);
    EXPECT_TRUE(recorder.pages.empty());
}

TEST_F(PageFilterTest, AnAbortForgetsTheLastPage) {
    GBackCoverFilter filter;
    send(filter, new GDocumentStart(u"D", RWCString("user"), u"port", &device_,
                                    settings(246, {{filters::kBackCoverMode, 1}}), 0));
    // Cover mode 1 is on and a page has started, so without the abort the document end would bring
    // a cover.
    send(filter, new GPageStart(settings(256, {{kMark, 1}}), 0));
    send(filter, new GJobAbort(0u));
    GCommandPtr after = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(after->isA(), classid::GDocumentEnd) << "no cover after an abort";
}

// The commands are sent by hand because the document helper puts a tray and media on every page.
// Page 1 has just a mark here, and page 2 has empty settings.
TEST_F(PageFilterTest, PagesWithoutTrayOrMediaKeepTheLastOnes) {
    GBackCoverFilter filter;
    send(filter, new GDocumentStart(u"D", RWCString("user"), u"port", &device_,
                                    settings(246, {{filters::kBackCoverMode, 1}, {driver::kAttrDuplex, 2}}), 0));
    send(filter, new GPageStart(settings(256, {{kMark, 1}}), 0));
    send(filter, new GPageEnd(0u));
    send(filter, new GPageStart(new GState(256), 0));
    send(filter, new GPageEnd(0u));
    // Missing values do not count as a change of paper. If they did, page 2 would move to side 3,
    // and a blank before the cover would make four pages instead of three.
    EXPECT_EQ(filter.sideCounter(), 2u);
    end = send(filter, new GDocumentEnd(0u));
    EXPECT_EQ(recorder.pages.size(), 3u) << "two sides: the cover only";
}

}  // namespace

}  // namespace qvt_letterhead_back_cover_test
