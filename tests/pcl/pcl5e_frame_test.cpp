// The PCL 5e job and page frame: the commands of document start, page
// start, page end, pass-through and job abort, read back as PCL escape
// sequences through the test-side stream reader.
#include "pcl/pcl5e_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_ids.h"
#include "support/print_stream_reader.h"
#include "pcl5e_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_frame_test {

namespace {

using qvtest::PrintItemKind;
using pcl::GPcl5eFrameState;
using qvtest::PrintStreamReader;
namespace s = pcl::setting;

GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}

// Letter at 600 dpi with quarter-inch margins all round, or a custom size.
GMedia* letter(int16_t paperId = 2, int32_t orientation = 0, const char* type = nullptr) {
    return new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), orientation,
                      paperId, 600, 600, driver::kAttrPageMedia, 0, nullptr, type);
}

// "key=value" for every PCL escape, "FF" for a form feed, "W<n bytes>" data
// kept aside.
std::vector<std::string> keys(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    PrintStreamReader reader(bytes);
    EXPECT_TRUE(reader.errors().empty()) << (reader.errors().empty() ? "" : reader.errors().front());
    for (const auto& item : reader.items()) {
        if (item.kind == PrintItemKind::Pcl)
            out.push_back(item.text + "=" + item.param);
        else if (item.kind == PrintItemKind::Control && item.text == "\f")
            out.push_back("FF");
        else
            out.push_back("?" + item.text);
    }
    return out;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        configure(0, {});
    }

    // A configuration with the paper map (Letter -> "#1B&l2A", A4 ->
    // "#1B&l26A"), a tray map (source 4 -> 5) and the capability bits.
    void configure(uint32_t flagsUnused, std::vector<uint32_t> bits, std::vector<GObject*> more = {}) {
        (void)flagsUnused;
        auto* config = new GConfiguration(198);
        auto* paper = new MAssociationList(driver::setting::kPaperList);
        paper->insert(association(2, new GSelectionString("#1B&l2A", 2)));
        paper->insert(association(9, new GSelectionString(a4Command, 26)));
        config->insert(paper);
        auto* trays = new MAssociationList(driver::setting::kTrayMap);
        trays->insert(association(4, new GValueAttribute(5, 0u)));
        config->insert(trays);
        auto* group = new MPersistentComposite(driver::kCapabilityRecords);
        auto* record = new GCapabilities(driver::kCapPrinterFeatures, 16);
        for (uint32_t b : bits) record->setCapability(b);
        group->insert(record);
        config->insert(group);
        for (GObject* object : more) config->insert(object);
        g.setConfiguration(config);
        g.readCapabilities();
    }

    GState* job() { return g.stateFor(graphics::kDocumentStateId); }
    GState* page() { return g.stateFor(graphics::kPageStateId); }
    void pageValue(uint32_t id, int16_t v) { page()->insert(new GValueAttribute(v, id)); }

    uint16_t startDocument() {
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        return pcl::pcl5eDocumentStart(g, *start);
    }
    uint16_t startPage() {
        GPageStart start;
        return pcl::pcl5ePageStart(g, frame, start);
    }
    uint16_t endPage() {
        GPageEnd end;
        return pcl::pcl5ePageEnd(g, end);
    }
    PrintStreamReader read() {
        g.flushStream();
        return PrintStreamReader(channel.bytes());
    }
    std::vector<std::string> out() {
        g.flushStream();
        return keys(channel.bytes());
    }
    // The keys written from the given position on.
    std::vector<std::string> since(std::size_t from) {
        std::vector<std::string> all = out();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    pcl5etest::RecordingChannel channel;
    GPcl5e g;
    pcl::GPcl5eFrameState frame;
    // The configuration's page-size command of A4.
    const char* a4Command = "#1B&l26A";
};

TEST_F(FrameTest, DocumentStartResetsThePrinterAtTheJobResolution) {
    auto* group = new GAttributeComposite(objectid::kResolutionGroup);
    group->insert(new GValueAttribute(300, objectid::kResolutionX));
    group->insert(new GValueAttribute(300, objectid::kResolutionY));
    job()->insert(group);
    job()->insert(new GValueAttribute(3, s::kVendorFeatureM));
    ASSERT_EQ(startDocument(), 0);
    EXPECT_EQ(out(), (std::vector<std::string>{"E=", "&uD=300", "*tR=300", "*oM=3"}));
    EXPECT_TRUE(g.isInDocument());
    EXPECT_EQ(pcl::pcl5eMembers(g).sideCount, 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).sourceSent, -1);
}

TEST_F(FrameTest, StandardPageFrame) {
    page()->insert(letter());
    startDocument();
    const std::size_t from = out().size();
    ASSERT_EQ(startPage(), 0);
    EXPECT_TRUE(g.isInPage());
    ASSERT_EQ(endPage(), 0);
    // The pattern reference point on the grid of the job's 8-dot matrix
    // (the configuration holds none: the job's own): 8 - (149 mod 8).
    EXPECT_EQ(since(from), (std::vector<std::string>{"&lO=0", "&aP=0", "&lA=2", "&lU=0", "&lZ=0", "&lE=0",
                                                      "*pX=3", "*pY=14", "*pR=", "*cX=5760", "*cY=7560",
                                                      "*pX=0", "*pY=150", "*cT=0", "&lX=1", "FF"}));
}

// A page-size command of the configuration that does not expand (a
// register after H) fails the page start and sends nothing of itself: no
// bare "ESC&l" for the printer to take with what follows.
TEST_F(FrameTest, APageSizeCommandThatDoesNotExpandFailsThePage) {
    a4Command = "#1B&l%fZ%A0A";
    configure(0, {});
    page()->insert(letter(9));
    ASSERT_EQ(startDocument(), 0);
    g.flushStream();
    const std::size_t from = channel.bytes().size();
    EXPECT_EQ(startPage(), pcl::kStatusBadTemplate);
    g.flushStream();
    const std::vector<uint8_t>& bytes = channel.bytes();
    const std::string sent(bytes.begin() + static_cast<long>(from), bytes.end());
    PrintStreamReader reader(std::vector<uint8_t>(sent.begin(), sent.end()));
    EXPECT_TRUE(reader.errors().empty()) << (reader.errors().empty() ? "" : reader.errors().front());
    for (const auto& item : reader.items()) EXPECT_NE(item.text, "&lA") << item.param;
    EXPECT_EQ(sent.find("\x1b&l\x1b"), std::string::npos);
}

struct PageCase {
    const char* name;
    int16_t orientation;
    int16_t source;
    int16_t copies;
    int16_t paperId;
    std::vector<std::string> expected;  // the keys among &lO, &lH, &lA, &lX
};

class FramePages : public FrameTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(FramePages, CarryTheRequestedSettings) {
    const PageCase& c = GetParam();
    page()->insert(letter(c.paperId));
    if (c.orientation >= 0) pageValue(objectid::kOrientation, c.orientation);
    if (c.source >= 0) pageValue(driver::kAttrFirstTray, c.source);
    if (c.copies >= 0) pageValue(driver::kAttrPageCopies, c.copies);
    startDocument();
    startPage();
    endPage();
    std::vector<std::string> picked;
    for (const std::string& key : out())
        if (key.rfind("&lO", 0) == 0 || key.rfind("&lH", 0) == 0 || key.rfind("&lA", 0) == 0 ||
            key.rfind("&lX", 0) == 0)
            picked.push_back(key);
    EXPECT_EQ(picked, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FramePages,
    ::testing::Values(PageCase{"Portrait", 0, -1, -1, 2, {"&lO=0", "&lA=2", "&lX=1"}},
                      PageCase{"Landscape", 90, -1, -1, 2, {"&lO=1", "&lA=2", "&lX=1"}},
                      PageCase{"ReverseLandscape", 270, -1, 3, 9, {"&lO=3", "&lA=26", "&lX=3"}},
                      PageCase{"OddAngle", 45, -1, -1, 2, {"&lO=0", "&lA=2", "&lX=1"}},
                      PageCase{"MappedTray", -1, 4, -1, 2, {"&lO=0", "&lH=5", "&lA=2", "&lX=1"}},
                      PageCase{"UnmappedTray", -1, 8, 2, 2, {"&lO=0", "&lH=7", "&lA=2", "&lX=2"}},
                      PageCase{"UnknownPaperIsCustom", -1, -1, -1, 77, {"&lO=0", "&lA=101", "&lX=1"}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTest, LandscapeTurnsTheMediaCopy) {
    page()->insert(letter());
    pageValue(objectid::kOrientation, 90);
    startDocument();
    startPage();
    ASSERT_NE(pcl::pcl5eMembers(g).media, nullptr);
    EXPECT_EQ(pcl::pcl5eMembers(g).media->size().x(), 6600);
    EXPECT_EQ(pcl::pcl5eMembers(g).media->orientation(), 90);
    const std::vector<std::string> keysOut = out();
    // The picture frame spans the turned imageable area.
    EXPECT_NE(std::find(keysOut.begin(), keysOut.end(), "*cX=7560"), keysOut.end());
}

TEST_F(FrameTest, PaperSizeOnlyWhenItChangesAndOrientationEveryPage) {
    page()->insert(letter());
    startDocument();
    for (int i = 0; i < 3; ++i) {
        startPage();
        endPage();
    }
    const std::vector<std::string> all = out();
    EXPECT_EQ(std::count(all.begin(), all.end(), "&lA=2"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "&lO=0"), 3);
    EXPECT_EQ(pcl::pcl5eMembers(g).sideCount, 5);
}

TEST_F(FrameTest, DuplexChangeWaitsForAFrontSide) {
    configure(0, {});  // bit 11 clear: the duplex command is sent
    page()->insert(letter());
    job()->insert(new GValueAttribute(1, driver::kAttrDuplex));
    startDocument();
    std::vector<int16_t> sides;
    std::vector<std::size_t> duplexCommands;
    const int16_t requests[] = {1, 2, 2, 0};
    for (int16_t request : requests) {
        // The page's own setting comes in its page start (the page
        // settings keep an earlier page's).
        auto* own = new GState(0u);
        own->insert(new GValueAttribute(request, driver::kAttrDuplex));
        GPageStart start(own, 0);
        const std::size_t before = out().size();
        pcl::pcl5ePageStart(g, frame, start);
        const std::vector<std::string> page = since(before);
        duplexCommands.push_back(static_cast<std::size_t>(std::count_if(
            page.begin(), page.end(), [](const std::string& k) { return k.rfind("&lS", 0) == 0; })));
        endPage();
        sides.push_back(pcl::pcl5eMembers(g).sideCount);
    }
    // Page 1 front (duplex already 1), page 2 back: the change to 2 waits,
    // page 3 front: sent; page 4: simplex is sent at once.
    EXPECT_EQ(duplexCommands, (std::vector<std::size_t>{0, 0, 1, 1}));
    EXPECT_EQ(sides, (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST_F(FrameTest, CustomSizeWithSizeCommandsAndTheLogicalPageInDecipoints) {
    configure(0, {driver::kCapBitCustomSize});
    page()->insert(new GMedia("Custom", GShortPair(3000, 4200), GShortPair(2700, 4000), GShortPair(100, 100), 0, 0x4001,
                              600, 600, driver::kAttrPageMedia));
    startDocument();
    startPage();
    PrintStreamReader reader = read();
    ASSERT_EQ(reader.pclValues("&fI").size(), 1u);
    EXPECT_EQ(reader.pclValues("&fI")[0], 3600);  // 3000 dots in 1/720 inch
    EXPECT_EQ(reader.pclValues("&fJ")[0], 5040);
    EXPECT_EQ(reader.pclValues("&lA"), std::vector<double>{101});
    const auto blocks = reader.find(PrintItemKind::Pcl, "&aW");
    ASSERT_EQ(blocks.size(), 1u);
    const std::vector<uint8_t>& d = blocks[0]->data;
    ASSERT_EQ(d.size(), 10u);
    // Left offset 100 dots, top 0, portrait, width 2700 and height 4200
    // dots: 120, 0, 3240 and 5040 decipoints.
    EXPECT_EQ(d, (std::vector<uint8_t>{0, 120, 0, 0, 0, 0, 3240 >> 8, 3240 & 0xFF, 5040 >> 8, 5040 & 0xFF}));
}

// Custom paper on a printer without custom-size commands: the offsets are
// read from the side count after the page's increment, an odd count
// giving the back-side row. A simplex page always stands at an odd count;
// a duplex job alternates.
TEST_F(FrameTest, CustomOffsetsTakeTheRowOfTheCountedSide) {
    // W 3600, H 5040 decipoints; E = 3100 dots = 3720; the media is its own
    // reference: back row (Wr - E) / 2 = -60 and top 0, front row
    // (E - Wr) / 2 = 60 and top Hr - H = 0.
    struct Case {
        int16_t duplex;
        std::vector<double> left;
        std::vector<double> sides;
    };
    const Case cases[] = {{0, {-60, -60, -60}, {1, 3, 5}}, {2, {-60, 60, -60}, {1, 2, 3}}};
    for (const Case& c : cases) {
        job()->insert(new GValueAttribute(c.duplex, driver::kAttrDuplex));
        page()->insert(new GMedia("Custom", GShortPair(3000, 4200), GShortPair(2700, 4000), GShortPair(100, 100), 0,
                                  0x4001, 600, 600, driver::kAttrPageMedia));
        const std::size_t mark = channel.bytes().size();
        startDocument();
        std::vector<double> sides;
        for (int page = 0; page < 3; ++page) {
            startPage();
            sides.push_back(pcl::pcl5eMembers(g).sideCount);
            endPage();
        }
        g.flushStream();
        PrintStreamReader reader(
            std::string(channel.bytes().begin() + static_cast<long>(mark), channel.bytes().end()));
        EXPECT_EQ(reader.pclValues("&lU"), c.left) << "duplex " << c.duplex;
        EXPECT_EQ(reader.pclValues("&lZ"), (std::vector<double>{0, 0, 0})) << "duplex " << c.duplex;
        EXPECT_EQ(reader.pclValues("&fG"), (std::vector<double>{3600, 3600, 3600}));
        EXPECT_EQ(reader.pclValues("&fF"), (std::vector<double>{4800, 4800, 4800}));
        EXPECT_EQ(sides, c.sides) << "duplex " << c.duplex;
    }
}

// A memory reserve the printer cannot keep is not taken: a negative one
// would read as tens of megabytes, and one at or above the printer's whole
// memory (1 MiB here) leaves no room for any download, so that every new
// font would evict all the others.
TEST_F(FrameTest, AReserveNegativeOrAsLargeAsThePrintersMemoryKeepsTheDefault) {
    struct Case {
        int16_t value;
        uint16_t reserve;
    };
    const Case cases[] = {{-1, framework::kDefaultReserveKilobytes},
                          {-32768, framework::kDefaultReserveKilobytes},
                          {0, 0},
                          {64, 64},
                          {1023, 1023},
                          {1024, framework::kDefaultReserveKilobytes},
                          {32767, framework::kDefaultReserveKilobytes}};
    for (const Case& c : cases) {
        job()->insert(new GValueAttribute(c.value, s::kMemoryReserve));
        ASSERT_EQ(startDocument(), 0);
        EXPECT_EQ(g.printerMemory().reserveKilobytes(), c.reserve) << c.value;
    }
}

TEST_F(FrameTest, NativeCustomAtReverseLandscapeTurnsTheSheet) {
    configure(0, {driver::kCapBitCustomNative});
    page()->insert(new GMedia("Custom", GShortPair(3000, 4200), GShortPair(2700, 4000), GShortPair(100, 100), 0, 0x4001,
                              600, 600, driver::kAttrPageMedia));
    pageValue(objectid::kOrientation, 270);
    startDocument();
    startPage();
    endPage();
    startPage();
    PrintStreamReader reader = read();
    EXPECT_EQ(reader.pclValues("&lO"), (std::vector<double>{3, 1, 3, 1}));
    EXPECT_EQ(reader.pclValues("&lA"), (std::vector<double>{101, 101}));
    EXPECT_EQ(reader.pclValues("&lC"), (std::vector<double>{1, 1}));
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "&aW"), 0u);
}

// The cursor's x counts from the printer's logical page: an upright page's
// keeps the imageable area's quarter inch, a turned one stands a fifth of
// an inch (120 dots) from the edge, so GL/2's origin, the imageable area's
// corner, is 30 dots along; a logical page the driver defines starts at the
// imageable area.
struct AnchorCase {
    const char* name;
    int16_t degrees;
    bool defined;
    int32_t shift;  // the anchor's x, dots
};

class FrameAnchor : public FrameTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(FrameAnchor, GlTwoOriginStandsAtTheImageableCorner) {
    const AnchorCase& c = GetParam();
    if (c.defined) job()->insert(new GValueAttribute(1, driver::kAttrMarginsSwitch));
    page()->insert(letter());
    pageValue(objectid::kOrientation, c.degrees);
    startDocument();
    startPage();
    const std::vector<std::string> keys = out();
    const auto frameAnchor = std::find(keys.begin(), keys.end(), "*cT=0");
    ASSERT_NE(frameAnchor, keys.end());
    ASSERT_GE(frameAnchor - keys.begin(), 2);
    EXPECT_EQ(*(frameAnchor - 2), "*pX=" + std::to_string(c.shift));
    EXPECT_EQ(*(frameAnchor - 1), "*pY=150");
    EXPECT_EQ(pcl::pcl5eImageableShift(g), c.shift);
}

INSTANTIATE_TEST_SUITE_P(Orientations, FrameAnchor,
                         ::testing::Values(AnchorCase{"Portrait", 0, false, 0}, AnchorCase{"Landscape", 90, false, 30},
                                           AnchorCase{"ReverseLandscape", 270, false, 30},
                                           AnchorCase{"DefinedLogicalPage", 90, true, 0}),
                         [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTest, DefinedLogicalPageUsesDecipoints) {
    job()->insert(new GValueAttribute(1, driver::kAttrMarginsSwitch));
    page()->insert(letter());
    startDocument();
    startPage();
    PrintStreamReader reader = read();
    const auto blocks = reader.find(PrintItemKind::Pcl, "&aW");
    ASSERT_EQ(blocks.size(), 1u);
    // Offsets 150 dots = 180 decipoints, width 4800 and height 6300 dots.
    EXPECT_EQ(blocks[0]->data, (std::vector<uint8_t>{0, 180, 0, 180, 0, 0, 5760 >> 8, 5760 & 0xFF, 7560 >> 8,
                                                     7560 & 0xFF}));
    EXPECT_EQ(reader.pclValues("&aL"), std::vector<double>{0});
}

struct MediaTypeCase {
    const char* name;
    bool map;
    const char* type;
    std::vector<double> codes;  // ESC & l # M
    std::string named;          // the data of ESC & n # W
};

class FrameMediaType : public FrameTest, public ::testing::WithParamInterface<MediaTypeCase> {};

TEST_P(FrameMediaType, ByMapOrByNameAndOnlyOnChange) {
    const MediaTypeCase& c = GetParam();
    std::vector<GObject*> more;
    if (c.map) {
        auto* types = new MAssociationList(s::kMediaTypeMap);
        types->insert(association(3, new GStringAttribute("Glossy", 0)));
        types->insert(association(4, new GSelectionString("Transparency", 4)));
        // A code past the selection codes: no entry.
        types->insert(association(5, new GSelectionString("Special", 0x4000)));
        more.push_back(types);
    }
    configure(0, {}, more);
    page()->insert(letter(2, 0, c.type));
    startDocument();
    startPage();
    PrintStreamReader reader = read();
    EXPECT_EQ(reader.pclValues("&lM"), c.codes);
    const auto named = reader.find(PrintItemKind::Pcl, "&nW");
    if (c.named.empty()) {
        EXPECT_TRUE(named.empty());
    } else {
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0]->dataText(), "d" + c.named);
    }
    endPage();
    startPage();  // the same type again: nothing more
    reader = read();
    EXPECT_EQ(reader.pclValues("&lM"), c.codes);
    EXPECT_EQ(reader.find(PrintItemKind::Pcl, "&nW").size(), named.size());
}

INSTANTIATE_TEST_SUITE_P(Types, FrameMediaType,
                         ::testing::Values(MediaTypeCase{"InMap", true, "Glossy", {3}, ""},
                                           MediaTypeCase{"SelectionInMap", true, "Transparency", {4}, ""},
                                           MediaTypeCase{"PastTheSelections", true, "Special", {}, ""},
                                           MediaTypeCase{"NotInMap", true, "Unknown", {}, ""},
                                           MediaTypeCase{"NoMap", false, "Bond", {}, "Bond"},
                                           MediaTypeCase{"NoType", false, nullptr, {}, ""}),
                         [](const ::testing::TestParamInfo<MediaTypeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FrameTest, PageWithoutMediaUsesTheDocumentsOrThePreviousPagesMedia) {
    startDocument();
    // No media anywhere: the page is still framed.
    ASSERT_EQ(startPage(), 0);
    ASSERT_NE(pcl::pcl5eMembers(g).media, nullptr);
    ASSERT_EQ(endPage(), 0);
    // The document's media.
    job()->insert(letter(9));
    ASSERT_EQ(startPage(), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).media->paperId(), 9);
    endPage();
    // Gone from the document: the previous page's.
    delete job()->removeById(driver::kAttrPageMedia);
    ASSERT_EQ(startPage(), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).media->paperId(), 9);
    endPage();
    PrintStreamReader reader = read();
    EXPECT_TRUE(reader.errors().empty());
    EXPECT_EQ(reader.pclValues("&lA"), std::vector<double>{26});
    EXPECT_EQ(reader.count(PrintItemKind::Control, "\f"), 3u);
}

TEST_F(FrameTest, PassThroughOnlyForThisLanguage) {
    startDocument();
    g.flushStream();
    const std::size_t before = channel.bytes().size();
    const uint8_t bytes[] = {'x', 'y'};
    for (uint16_t target : {uint16_t{767}, uint16_t{768}}) {
        GPassThroughCommand other(bytes, 2, target);
        EXPECT_EQ(pcl::pcl5ePassThrough(g, other), 0);
    }
    EXPECT_EQ(channel.bytes().size(), before);
    GPassThroughCommand mine(bytes, 2, classid::GPcl5e);
    EXPECT_EQ(pcl::pcl5ePassThrough(g, mine), 0);
    EXPECT_EQ(std::string(channel.bytes().end() - 2, channel.bytes().end()), "xy");
}

TEST_F(FrameTest, FailedWriteIsReportedOnceAndOutputStops) {
    page()->insert(letter());
    startDocument();
    channel.failFrom(1, 9);
    startPage();
    EXPECT_EQ(endPage(), 9);  // the page end flushes into the failing channel
    EXPECT_EQ(startPage(), 0);
    EXPECT_EQ(endPage(), 0);
    EXPECT_TRUE(channel.bytes().empty());
}

TEST_F(FrameTest, ManualDuplexPadsAndEndsTheChannelDocument) {
    startDocument();
    g.flushStream();
    const std::size_t before = channel.bytes().size();
    GManualDuplexFirstHalf half;
    EXPECT_EQ(pcl::pcl5eManualDuplexFirstHalf(g, half), 0);
    ASSERT_EQ(channel.bytes().size(), before + 200);
    EXPECT_EQ(std::count(channel.bytes().begin() + static_cast<long>(before), channel.bytes().end(), 0), 200);
}

TEST_F(FrameTest, JobAbortAfterAPageFlushesAndGoesIdle) {
    page()->insert(letter());
    startDocument();
    startPage();
    GJobAbort abort;
    EXPECT_EQ(pcl::pcl5eJobAbort(g, abort), 0);
    EXPECT_FALSE(g.isInDocument());
    EXPECT_FALSE(g.isDocumentStarted());
}

TEST(FrameParts, OrientationCodesAndCustomOffsets) {
    bool known = true;
    EXPECT_EQ(pcl::orientationCode(270, &known), 3);
    EXPECT_TRUE(known);
    EXPECT_EQ(pcl::orientationCode(45, &known), 0);
    EXPECT_FALSE(known);
    EXPECT_EQ(pcl::toDecipointsUp(1, 600), 2);
    EXPECT_EQ(pcl::toDecipoints(1, 600), 1);
    EXPECT_EQ(pcl::toDecipoints(5, 0), 0);
    const GMedia media("c", GShortPair(3000, 4200), GShortPair(2700, 4000), GShortPair(100, 100), 0, 0x4001, 600,
                       600, 0);
    const GMedia reference("r", GShortPair(5100, 8400), GShortPair(4800, 8100), GShortPair(150, 150), 0, 0x43E8,
                           600, 600, 0);
    // W 3600, H 5040, Wi 3240, E (3000 + 100) = 3720, Wr 6120, Hr 10080.
    struct Case {
        int32_t degrees;
        bool back, edge, swap;
        int16_t a, b, c, d;
    };
    const Case cases[] = {
        {0, false, false, false, 3600, 4800, (3720 - 6120) / 2, 10080 - 5040},
        {0, false, true, false, 3600, 4800, 3720 - 6120, 10080 - 5040},
        {0, true, false, false, 3600, 4800, (6120 - 3720) / 2, 0},
        {90, false, false, false, 5040, 3240, (10080 - 5040) / 2, 6120 - 3600},
        {90, false, false, true, 5040, 3240, (5040 - 10080) / 2, 0},
        {180, true, true, false, 3600, 4800, 6120 - 3720, 5040 - 10080},
        {270, true, false, false, 5040, 3240, (10080 - 5040) / 2, 3600 - 6120},
    };
    for (const Case& c : cases) {
        const pcl::GCustomOffsets o = pcl::customOffsets(media, reference, c.degrees, c.back, c.edge, c.swap);
        EXPECT_EQ(o.a, c.a) << c.degrees;
        EXPECT_EQ(o.b, c.b) << c.degrees;
        EXPECT_EQ(o.c, c.c) << c.degrees << (c.back ? " back" : " front");
        EXPECT_EQ(o.d, c.d) << c.degrees << (c.back ? " back" : " front");
    }
    const GMedia turned = pcl::turnedMedia(media, 90);
    EXPECT_EQ(turned.size().x(), 4200);
    EXPECT_EQ(turned.imageableSize().x(), 4000);
    EXPECT_EQ(turned.orientation(), 90);
    EXPECT_EQ(pcl::turnedMedia(media, 180).size().x(), 3000);
}

// --- GL/2 context and cursor -------------------------------------------------------------

TEST_F(FrameTest, GlTwoIsSetUpOncePerPage) {
    page()->insert(letter());
    startDocument();
    startPage();
    g.enterHpgl(0);
    g.leaveHpgl(0, 0);
    g.enterHpgl(0);
    endPage();
    startPage();
    g.enterHpgl(0);
    PrintStreamReader reader = read();
    EXPECT_TRUE(reader.errors().empty());
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "%B"), 3u);
    EXPECT_EQ(reader.count(PrintItemKind::Gl2, "SC"), 2u);  // once per page
    EXPECT_EQ(reader.count(PrintItemKind::Gl2, "WU"), 2u);
    const auto scales = reader.find(PrintItemKind::Gl2, "SC");
    ASSERT_FALSE(scales.empty());
    // One device dot in plotter units (1016 / 600, plus 0.0001 against
    // truncation), y running downwards.
    EXPECT_EQ(scales[0]->values, (std::vector<double>{0, 1.6934, 0, -1.6934, 2}));
    const auto anchors = reader.find(PrintItemKind::Gl2, "AC");
    ASSERT_FALSE(anchors.empty());
    // Patterns start on the sheet's halftone grid: the job's 8-dot matrix
    // (the configuration holds none) from the sheet's corner, 2 dots on
    // from the imageable area's corner at 150.
    EXPECT_EQ(anchors[0]->values, (std::vector<double>{2, 2}));
    EXPECT_EQ(reader.count(PrintItemKind::Gl2, "RO"), 2u);
}

TEST_F(FrameTest, PendingAttributesGoOutWithTheContextSwitch) {
    page()->insert(letter());
    startDocument();
    startPage();
    struct Case {
        int32_t clipKind;
        GPcl5eRect rect;
        std::vector<double> window;
    };
    // A rectangle's window lies a dot and a half inside it, so that what
    // GL/2 draws in it covers the rectangle's dots and no more.
    const Case cases[] = {{0, {}, {}}, {1, {10, 20, 300, 400}, {11.5, 21.5, 298.5, 398.5}}, {2, {}, {}}};
    for (const Case& c : cases) {
        g.setHpglMode(0);
        const std::size_t mark = channel.bytes().size() + static_cast<std::size_t>(g.stream()->size - g.stream()->free);
        pcl::pcl5eMembers(g).clipKind = c.clipKind;
        pcl::pcl5eMembers(g).clipRect = c.rect;
        pcl::pcl5eMembers(g).hpglPending |= pcl::frame::kHpglPendingInputWindow;
        g.enterHpgl(pcl::frame::kHpglPendingInputWindow);
        g.flushStream();
        PrintStreamReader reader(std::string(channel.bytes().begin() + static_cast<long>(mark), channel.bytes().end()));
        const auto windows = reader.find(PrintItemKind::Gl2, "IW");
        ASSERT_FALSE(windows.empty()) << c.clipKind;
        EXPECT_EQ(windows.back()->values, c.window) << c.clipKind;
        EXPECT_EQ(pcl::pcl5eMembers(g).clipKindSent, c.clipKind);
        EXPECT_EQ(pcl::pcl5eMembers(g).hpglPending & pcl::frame::kHpglPendingInputWindow, 0u);
    }
    // PCL side: the logical operation and the transparencies on leaving.
    pcl::pcl5eMembers(g).rop3 = 252;
    pcl::pcl5eMembers(g).sourceTransparent = 0;
    pcl::pcl5eMembers(g).pclPending = pcl::frame::kPendingLogicalOp | pcl::frame::kPendingSourceTransparency;
    g.leaveHpgl(pcl::frame::kPendingLogicalOp | pcl::frame::kPendingSourceTransparency, 0);
    PrintStreamReader reader = read();
    EXPECT_EQ(reader.pclValues("*vN").back(), 1);
    // Logical operations are sent only to printers that have them.
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "*lO"), 0u);
    EXPECT_EQ(pcl::pcl5eMembers(g).pclPending, pcl::frame::kPendingLogicalOp);
}

TEST_F(FrameTest, CursorMovesSendWhatChanged) {
    startDocument();
    struct Move {
        int32_t x, y;
        int32_t forceX, forceY;
        std::vector<std::string> expected;
    };
    const Move moves[] = {
        {10, 20, 0, 0, {"*pX=10", "*pY=20"}},  // unknown at first: both
        {10, 20, 0, 0, {}},
        {11, 20, 0, 0, {"*pX=11"}},
        {11, 25, 0, 0, {"*pY=25"}},
        {11, 25, 1, 0, {"*pX=11"}},
        {-5, 25, 0, 0, {"*pX=0", "*pX=-5"}},  // absolute 0, then relative
    };
    std::size_t seen = out().size();
    for (const Move& m : moves) {
        g.moveCursor(m.x, m.y, m.forceX, m.forceY);
        EXPECT_EQ(since(seen), m.expected) << m.x << "," << m.y;
        seen = out().size();
    }
    // After GL/2 both coordinates are unknown again.
    pcl::pcl5eMembers(g).inHpgl = 1;
    g.moveCursor(-5, 25, 0, 0);
    EXPECT_EQ(since(seen), (std::vector<std::string>{"%A=0", "*pX=0", "*pX=-5", "*pY=25"}));
}

}  // namespace

}  // namespace qvt_pcl5e_frame_test
