// The PCL XL generator: the object (copies, equality, stored form) and its
// job and page frame, read back with the test-side PCL XL reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "classlib/wstring.h"
#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/graphics_test_support.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "support/generator_tail_check.h"
#include "support/pclxl_reader.h"
#include "xl_test_channel.h"

namespace {

using qvtest::PclXlReader;
using qvtest::XlOperator;
using qvtest::RecordingChannel;

// Drives a PCL XL generator through document, page and pass-through handlers and checks the bytes
// a recording channel received by parsing them with a reader. A fixture supplies the channel, a
// configuration with paper and tray maps, and shortcuts that fill the job and page state the
// generator reads. That state has to be set before the handler that uses it, and output that is
// still buffered must be flushed before it is read. Further tests cover write failures, copying
// and storing the generator, and the dither matrix sent with a page.
GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}

// The sizes are in dots at 600 per inch, so 5100 x 6600 is 8.5 x 11 inches. The default paper id 1
// is the one the fixture's paper map names; another id makes the generator fall back to a custom
// size.
GMedia* letter(int16_t paperId = 1) {
    return new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0, paperId, 600,
                      600, driver::kAttrPageMedia);
}

// Each test gets a new generator with an open channel and a protocol 2.1 configuration. The small
// methods return the handler's status, where 0 is success, so a test can expect a failure at one
// exact step.
class KorvalFrame : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        configure(true);
    }

    // A paper map naming Letter (paper 1), a tray map (source 1 -> 4, 2 ->
    // 5) and, when asked, protocol 2.1.
    void configure(bool protocol21, bool paperMap = true) {
        // Builds a whole new configuration on every call, so a test can call this again in the
        // middle of a job to drop the paper map or the protocol level.
        auto* config = new GConfiguration(pipeline::kConfigurationId);
        if (paperMap) {
            auto* paper = new MAssociationList(driver::setting::kPaperList);
            paper->insert(association(1, new GSelectionString("LETTER", 0)));
            config->insert(paper);
        }
        auto* trays = new MAssociationList(driver::setting::kTrayMap);
        trays->insert(association(1, new GValueAttribute(4, 0u)));
        trays->insert(association(2, new GValueAttribute(5, 0u)));
        config->insert(trays);
        // Class and revision go in together; without them the generator reports 2.0.
        if (protocol21) {
            config->insert(new GValueAttribute(2, pclxl::setting::kProtocolClass));
            config->insert(new GValueAttribute(1, pclxl::setting::kProtocolRevision));
        }
        g.setConfiguration(config);
    }

    GState* job() { return g.stateFor(graphics::kDocumentStateId); }
    GState* page() { return g.stateFor(graphics::kPageStateId); }
    void setPage(uint32_t id, int16_t v) {
        // The old attribute is taken out and deleted first, so that the page state never holds two
        // attributes with the same id and a lookup finds the new value.
        if (GObject* old = page()->findById(id)) delete page()->remove(old);
        page()->insert(new GValueAttribute(v, id));
    }

    uint16_t startDocument() {
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        // Takes ownership of the command at once, so it is released on return whatever the handler
        // answers.
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        return g.onDocumentStart(*start);
    }
    uint16_t startPage() {
        GPageStart start;
        return g.onPageStart(start);
    }
    uint16_t endPage() {
        GPageEnd end;
        return g.onPageEnd(end);
    }
    uint16_t endDocument() {
        GDocumentEnd end;
        return g.onDocumentEnd(end);
    }
    uint16_t printPage() {
        // A page start that fails ends the attempt: its status is returned and no page end is
        // sent.
        if (uint16_t s = startPage()) return s;
        return endPage();
    }
    PclXlReader read() {
        // The generator buffers its output, so without this flush the reader could see a stream
        // that lacks its latest operators.
        g.flushStream();
        return PclXlReader(channel.bytes());
    }
    static std::string errors(const PclXlReader& r) {
        std::string out;
        for (const std::string& e : r.errors()) out += e + "\n";
        return out;
    }

    // Declared before the generator and therefore destroyed after it, so the channel is still
    // there for whatever the generator does while it is torn down.
    RecordingChannel channel;
    GKorval g;
};

}  // namespace

TEST_F(KorvalFrame, AWholeJobIsOneSessionWithOnePagePerPage) {
    page()->insert(letter());
    setPage(driver::kAttrPageCopies, 3);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    // No flush is needed here, because the document end has already sent everything to the
    // channel.
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    EXPECT_EQ(r.sessions(), 1);
    EXPECT_EQ(r.pages(), 2);
    EXPECT_EQ(r.protocolClass(), 2);
    EXPECT_EQ(r.protocolRevision(), 1);
    // `rfind` with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(r.header().rfind(") QV-PCL XL;2;1;Comment ", 0), 0u) << r.header();
    EXPECT_NE(r.header().find(" Version "), std::string::npos);
    EXPECT_EQ(r.names(), (std::vector<std::string>{"BeginSession", "OpenDataSource", "BeginPage", "SetClipMode",
                                                   "EndPage", "BeginPage", "SetClipMode", "EndPage",
                                                   "CloseDataSource", "EndSession"}));
    const XlOperator* session = r.find("BeginSession").front();
    // No resolution was put into the job state, so both directions have the default of 600.
    EXPECT_EQ(session->attribute(pclxl::attr::kUnitsPerMeasure)->numbers, (std::vector<double>{600, 600}));
    EXPECT_EQ(session->attribute(pclxl::attr::kMeasure)->number(), 0);
    EXPECT_EQ(session->attribute(pclxl::attr::kErrorReport)->number(), 3);
    const XlOperator* begin = r.find("BeginPage").front();
    EXPECT_EQ(begin->attribute(pclxl::attr::kMediaSize)->text(), "LETTER");
    EXPECT_EQ(begin->attribute(pclxl::attr::kOrientation)->number(), 0);
    // The copy count belongs to the operator that ends the page, not to the one that begins it.
    EXPECT_EQ(r.find("EndPage").back()->attribute(pclxl::attr::kPageCopies)->number(), 3);
}

TEST_F(KorvalFrame, TheProtocolLevelComesFromTheConfiguration) {
    uint16_t c = 0, rev = 0;
    g.protocolLevel(c, rev);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(rev, 1);
    EXPECT_EQ(g.protocolAtLeast(2, 1), 1);
    EXPECT_EQ(g.protocolAtLeast(2, 2), 0);
    // The class is compared before the revision: level 2.1 satisfies 1.9 although its revision is
    // the smaller one.
    EXPECT_EQ(g.protocolAtLeast(1, 9), 1);
    // Replaces the configuration while the generator lives; the new level is visible at the next
    // query.
    configure(false);
    g.protocolLevel(c, rev);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(rev, 0);
    EXPECT_EQ(g.protocolAtLeast(2, 1), 0);
    ASSERT_EQ(startDocument(), 0);
    EXPECT_EQ(read().header().rfind(") QV-PCL XL;2;0;Comment", 0), 0u);
}

TEST_F(KorvalFrame, TheBaseProtocolFlagForcesClassTwoZero) {
    // The printer says 2.1; the option flag of the job's device overrides it.
    GDevice device;
    // Must be set before the document starts, because the level also goes into the stream header
    // written there.
    device.setDevModeFlags(pclxl::kFlagBaseProtocol);
    auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), &device);
    GCommandPtr hold(start);
    start->setOutputChannel(&channel);
    ASSERT_EQ(g.onDocumentStart(*start), 0);
    uint16_t c = 0, rev = 0;
    g.protocolLevel(c, rev);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(rev, 0);
    EXPECT_EQ(g.protocolAtLeast(2, 1), 0);
    EXPECT_EQ(read().header().rfind(") QV-PCL XL;2;0;Comment", 0), 0u);
    // Other flags leave the configured level.
    device.setDevModeFlags(~pclxl::kFlagBaseProtocol);
    // The flags are read from the device at each query and not copied at the document start, so
    // the configured revision 1 is back in the same job.
    g.protocolLevel(c, rev);
    EXPECT_EQ(rev, 1);
}

TEST_F(KorvalFrame, UnitsPerMeasureAreTheJobResolutionOr600) {
    // Says which of the two resolution attributes, each 300, the job carries. One alone is not
    // used: with x only, both directions stay at 600.
    struct Case {
        bool x, y;
        double expected;
    };
    for (const Case& c : {Case{false, false, 600}, Case{true, false, 600}, Case{true, true, 300}}) {
        // The rounds share one channel, so the stream of the round before has to go or the reader
        // would find more than one session.
        channel.bytes().clear();
        GKorval fresh;
        auto* group = new GAttributeComposite(objectid::kResolutionGroup);
        if (c.x) group->insert(new GValueAttribute(300, objectid::kResolutionX));
        if (c.y) group->insert(new GValueAttribute(300, objectid::kResolutionY));
        // The group has to be in the document state before the start, since the session operator
        // written there carries the units.
        fresh.stateFor(graphics::kDocumentStateId)->insert(group);
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        ASSERT_EQ(fresh.onDocumentStart(*start), 0);
        fresh.flushStream();
        PclXlReader r(channel.bytes());
        ASSERT_EQ(r.count("BeginSession"), 1u);
        EXPECT_EQ(r.find("BeginSession").front()->attribute(pclxl::attr::kUnitsPerMeasure)->numbers,
                  (std::vector<double>{c.expected, c.expected}));
    }
}

TEST_F(KorvalFrame, MediaSourceOnlyWhenTheTrayChanges) {
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    // The tray map turns source 1 into 4 and source 2 into 5. The first page names its source, the
    // second has the same one and leaves it out, and the third names the new one.
    for (int16_t source : {1, 1, 2}) {
        setPage(driver::kAttrFirstTray, source);
        ASSERT_EQ(printPage(), 0);
    }
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    auto pages = r.find("BeginPage");
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_TRUE(pages[0]->has(pclxl::attr::kMediaSource));
    EXPECT_EQ(pages[0]->attribute(pclxl::attr::kMediaSource)->number(), 4);
    EXPECT_FALSE(pages[1]->has(pclxl::attr::kMediaSource));
    ASSERT_TRUE(pages[2]->has(pclxl::attr::kMediaSource));
    EXPECT_EQ(pages[2]->attribute(pclxl::attr::kMediaSource)->number(), 5);
}

TEST_F(KorvalFrame, APaperOutsideTheMapIsACustomSizeInInchesTurnedWithThePage) {
    page()->insert(letter(77));  // not in the paper map
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    // Turning the page also swaps the custom size, from 8.5 x 11 to 11 x 8.5, besides setting the
    // orientation value to 1.
    setPage(objectid::kOrientation, 90);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    auto pages = r.find("BeginPage");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->attribute(pclxl::attr::kCustomMediaSize)->numbers, (std::vector<double>{8.5, 11}));
    EXPECT_EQ(pages[0]->attribute(pclxl::attr::kCustomMediaSizeUnits)->number(), 0);
    EXPECT_EQ(pages[1]->attribute(pclxl::attr::kOrientation)->number(), 1);
    EXPECT_EQ(pages[1]->attribute(pclxl::attr::kCustomMediaSize)->numbers, (std::vector<double>{11, 8.5}));
}

TEST_F(KorvalFrame, APageWithoutMediaOrPaperMapStillPrintsAValidPage) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);  // no media at all
    // From here the page has a medium but nothing that gives it a name, so its size is written in
    // inches; the first page, with no medium, was written as LETTER.
    configure(true, false);     // a media but no paper map
    page()->insert(letter());
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    auto pages = r.find("BeginPage");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->attribute(pclxl::attr::kMediaSize)->text(), "LETTER");
    EXPECT_EQ(pages[1]->attribute(pclxl::attr::kCustomMediaSize)->numbers, (std::vector<double>{8.5, 11}));
}

TEST_F(KorvalFrame, AFailedWriteIsAnsweredOnceAndTheNextJobWritesAgain) {
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    // Lets every write from the next one on fail with status 42; the document start before it has
    // succeeded.
    channel.failFrom(1, 42);
    EXPECT_EQ(printPage(), 42) << "the page end flushes: its handler answers the failure";
    const uint32_t calls = channel.calls();
    // The failure was handed out by the page end, so the second page answers 0 although nothing of
    // it is written; the unchanged call count shows that the channel is not even tried.
    EXPECT_EQ(printPage(), 0) << "answered once";
    EXPECT_EQ(channel.calls(), calls) << "later buffers are dropped";
    EXPECT_EQ(endDocument(), 0);
    // A new job on a working channel prints whole.
    channel.failFrom(0, 0);
    channel.bytes().clear();
    // Starting a document makes the output usable again, so the failure of the last job does not
    // spread to this one.
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    EXPECT_EQ(r.pages(), 1);
}

TEST_F(KorvalFrame, ResetReArmsTheOutput) {
    // Sets a failure by hand: status 42 and output not usable. The reset must undo both, as a
    // leftover status would be answered by the next job.
    g.setWriteState(42, 0);
    g.reset();
    EXPECT_EQ(g.outputUsable(), 1);
    EXPECT_EQ(g.writeStatus(), 0);
}

TEST_F(KorvalFrame, AStreamRefusalIsAnsweredOnceNotSwallowed) {
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // The refusal happens inside the page and is not checked here; the stream remembers it until
    // the page end reports it. The next page then answers 0, so the error is reported a single
    // time.
    xlWriteOperator(g.stream(), 0x45);  // not an operator the writer knows
    EXPECT_EQ(endPage(), pclxl::kStatusStreamRefused);
    EXPECT_EQ(printPage(), 0);
}

TEST_F(KorvalFrame, PassThroughIsForThisLanguageOnly) {
    ASSERT_EQ(startDocument(), 0);
    // Empties the buffer first, so that `before` marks the exact place where pass-through bytes
    // would start.
    g.flushStream();
    const std::size_t before = channel.bytes().size();
    const uint8_t data[] = {'a', 'b', 'c'};
    // A command for another language is no error: it answers 0 and leaves the channel untouched.
    GPassThroughCommand other(data, 3, 788);
    EXPECT_EQ(g.onPassThrough(other), 0);
    EXPECT_EQ(channel.bytes().size(), before);
    GPassThroughCommand mine(data, 3, 767);
    EXPECT_EQ(g.onPassThrough(mine), 0);
    // The data goes out behind the byte 0xBA and a 16-bit length with the low byte first, so 3
    // bytes are announced as 3, 0. The bytes are at the channel without a further flush.
    EXPECT_EQ(std::vector<uint8_t>(channel.bytes().begin() + static_cast<long>(before), channel.bytes().end()),
              (std::vector<uint8_t>{0xBA, 3, 0, 'a', 'b', 'c'}));
    // The longest pass-through keeps its exact length.
    std::vector<uint8_t> big(65535, 'z');
    GPassThroughCommand longest(big.data(), 65535, 767);
    const std::size_t at = channel.bytes().size();
    EXPECT_EQ(g.onPassThrough(longest), 0);
    // 65535 is the largest length two bytes can hold, FF FF; the block then takes 3 + 65535 bytes.
    EXPECT_EQ(channel.bytes()[at + 1], 0xFF);
    EXPECT_EQ(channel.bytes()[at + 2], 0xFF);
    EXPECT_EQ(channel.bytes().size(), at + 3 + 65535);
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    EXPECT_EQ(r.passThroughs().size(), 2u);
}

TEST_F(KorvalFrame, ManualDuplexWritesAHundredAndTwentyLetterComment) {
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    GManualDuplexFirstHalf half;
    EXPECT_EQ(g.onManualDuplexFirstHalf(half), 0);
    ASSERT_EQ(endDocument(), 0);
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    ASSERT_EQ(r.count("Comment"), 1u);
    EXPECT_EQ(r.find("Comment").front()->attribute(pclxl::attr::kCommentData)->text(), std::string(120, 'H'));
}

TEST_F(KorvalFrame, AJobAbortClosesTheSession) {
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    ASSERT_EQ(endPage(), 0);
    GJobAbort abort;
    // No document end follows: the abort alone must close the data source and session, or the
    // reader would report an unfinished stream.
    EXPECT_EQ(g.onJobAbort(abort), 0);
    EXPECT_FALSE(g.isDocumentStarted());
    PclXlReader r(channel.bytes());
    EXPECT_TRUE(r.errors().empty()) << errors(r);
    EXPECT_EQ(r.sessions(), 1);
}

TEST_F(KorvalFrame, CopiesEqualityAndTheStoredForm) {
    pclxl::korvalMembers(g).colorOutput = 1;
    pclxl::korvalMembers(g).currentX = 7;
    pclxl::korvalMembers(g).resolutionY = 1200;
    g.setWriteState(9, 0);
    GObjectPtr copy(new GKorval(g));
    EXPECT_TRUE(copy->equals(g));
    auto* c = static_cast<GKorval*>(copy.get());
    EXPECT_EQ(pclxl::korvalMembers(*c).resolutionY, 1200);
    EXPECT_EQ(c->writeStatus(), 9);
    // The copy has a stream of its own, so writing through one generator can't disturb the other's
    // output.
    EXPECT_NE(c->stream(), g.stream());
    // The current position takes part in the comparison, so a change to it alone makes two
    // otherwise equal generators differ.
    pclxl::korvalMembers(*c).currentY = 3;
    EXPECT_FALSE(copy->equals(g));

    // The generator's own stored part takes 20 bytes after the base's; a field added to the stored
    // form has to change this number too.
    EXPECT_EQ(g.binaryStoreSize(), g.GPdlPeripheral::binaryStoreSize() + 20);
    for (graphicstest::Carrier carrier : graphicstest::kCarriers) {
        SCOPED_TRACE(graphicstest::carrierName(carrier));
        const graphicstest::Bytes bytes = graphicstest::storeObject(carrier, &g);
        GObjectPtr restored(dynamic_cast<GObject*>(graphicstest::restoreObject(carrier, bytes)));
        auto* r = dynamic_cast<GKorval*>(restored.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(pclxl::korvalMembers(*r).colorOutput, 1);
        EXPECT_EQ(pclxl::korvalMembers(*r).resolutionY, 1200);
        EXPECT_EQ(r->writeStatus(), 9);
        // The stopped output survives storing along with its status 9, so a restored generator
        // does not start writing again by itself.
        EXPECT_EQ(r->outputUsable(), 0);
        // Stream and download list must exist after restoring, so that the generator can be used
        // without further setup.
        EXPECT_NE(r->stream(), nullptr);
        EXPECT_NE(r->downloadList(), nullptr);
    }
}

// The sink asks the channel at every buffer that reached it whether it
// closed while the channel's count is below 100000 (the channels here never
// advance it); an empty flush asks nothing.
TEST_F(KorvalFrame, TheSinkPollsTheChannel) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // Bytes of the document and page start are waiting in the buffer, so the first flush reaches
    // the channel and polls once, while the second finds nothing to send.
    const uint32_t before = channel.polls();
    g.flushStream();
    EXPECT_EQ(channel.polls(), before + 1);
    g.flushStream();
    EXPECT_EQ(channel.polls(), before + 1);
    const std::vector<uint8_t> block(8000, 0);
    for (int i = 0; i < 40; ++i) {
        xlRawBytes(g.stream(), block.data(), static_cast<uint32_t>(block.size()));
        g.flushStream();
    }
    // One poll for the first flush and one for each of the 40 blocks; a block of 8000 bytes adds
    // just one.
    EXPECT_EQ(channel.polls() - before, 41u);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
}

// The own part follows the base's in the layout both generators share.
TEST_F(KorvalFrame, TheStoredPartFollowsTheBaseInItsLayout) {
    // `std::tie` hands out references to the generator's own fields, so the shared check works on
    // the live members; their sequence here is the order in which they are stored.
    qvtest::expectGeneratorTailLayout(
        g, [](GKorval& k) {
            GKorvalMembers& m = pclxl::korvalMembers(k);
            return std::tie(m.persistedFlag, m.colorOutput, m.resolutionX, m.resolutionY);
        });
}

// The job's raw strings reach the channel whole, after what was buffered,
// also one longer than a 16-bit length can count.
TEST_F(KorvalFrame, RawStringsReachTheChannelWholeAfterTheBufferedBytes) {
    // Above 65535, so a length cut to 16 bits would lose all but 4464 of the characters.
    const std::string longText(70000, 'r');
    auto* strings = new GAttributeComposite(pipeline::setting::kRawStrings);
    strings->insert(new GStringAttribute("@PJL COMMENT first\r\n", 1u));
    strings->insert(new GStringAttribute(RWCString(longText.c_str()), 2u));
    // The strings go out during the document start, so they have to be in the job state before it.
    job()->insert(strings);
    page()->insert(letter());
    ASSERT_EQ(startDocument(), 0);
    const std::string written(channel.bytes().begin(), channel.bytes().end());
    const std::size_t first = written.find("@PJL COMMENT first\r\n");
    ASSERT_NE(first, std::string::npos);
    // The first string has 20 characters, and the total shows that the second follows it directly
    // with nothing after it.
    EXPECT_EQ(written.size() - first, 20u + longText.size());
    EXPECT_EQ(written.compare(first + 20, longText.size(), longText), 0);
}

// A raw string whose write fails fails the document start, and once the
// output has stopped no raw string goes out after the stream cut short.
TEST_F(KorvalFrame, RawStringsFailLikeAnyWriteAndStayOutOnceTheOutputStopped) {
    auto* strings = new GAttributeComposite(pipeline::setting::kRawStrings);
    strings->insert(new GStringAttribute("@PJL COMMENT raw\r\n", 1u));
    job()->insert(strings);
    page()->insert(letter());
    // Write 1 is what the start buffered, write 2 the string.
    channel.failFrom(2, 42);
    // The bytes buffered before the string are written without trouble, so the status comes from
    // the string's own write.
    EXPECT_EQ(startDocument(), 42);
    // The channel works again, yet the document end must add nothing: the output stays stopped
    // until a new job, since more bytes would follow a stream that broke off.
    channel.failFrom(0, 0);
    const std::size_t before = channel.bytes().size();
    EXPECT_EQ(endDocument(), 0);
    const std::string written(channel.bytes().begin(), channel.bytes().end());
    EXPECT_EQ(written.size(), before);
    EXPECT_EQ(written.find("@PJL COMMENT raw"), std::string::npos);
}

namespace {

// A dither matrix of `width` x `height` cells 0, 1, 2, ... as a stored one
// comes back (the constructors take byte sizes): the stored bytes of a
// small matrix with other sizes and cells.
GObjectPtr wideMatrix(int16_t width, int16_t height) {
    using namespace graphicstest;
    static const uint8_t cells[10] = {};
    // A 5 x 2 matrix whose ten cells are easy to find and replace in the stored bytes.
    const GDitherMatrix small(5, 2, cells, 600, 7u);
    const Bytes bytes = storeObject(Carrier::binary, &small);
    constexpr std::size_t kRecordEnd = 1;
    // The size of the matrix's own fields at the end of the record, 32 bytes: width and height
    // follow the first 4, and the 10 cells follow them. Counting back from the end avoids having
    // to know the length of the base part.
    const std::size_t own = 4 + 2 + 2 + 10 + 2 + 4 + 2 + 6;
    const std::size_t widthAt = bytes.size() - kRecordEnd - own + 4;
    Bytes stored(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(widthAt));
    stored.resize(stored.size() + 4);
    std::memcpy(&stored[widthAt], &width, 2);
    std::memcpy(&stored[widthAt + 2], &height, 2);
    // The cell values wrap at 256, so cell 256 is 0 again.
    for (int i = 0; i < width * height; ++i) stored.push_back(static_cast<uint8_t>(i));
    // Skips the old width, height and ten cells, then takes over the remaining fields unchanged.
    stored.insert(stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(widthAt + 4 + 10), bytes.end());
    return GObjectPtr(dynamic_cast<GObject*>(restoreObject(Carrier::binary, stored)));
}

}  // namespace

// A matrix of 256 rows goes whole; one wider than 256 would be refused by
// the printer (an illegal attribute value ending the job): the page keeps
// the printer's own halftone, no SetHalftoneMethod.
TEST_F(KorvalFrame, ADitherMatrixOf256RowsGoesWithItsWholeSizeAndAWiderOneNotAtAll) {
    // Two matrices are too wide, one of them by a single column; the third has exactly 256 rows,
    // the largest size that still goes out.
    for (const auto& [width, height] : {std::pair<int16_t, int16_t>{300, 1}, std::pair<int16_t, int16_t>{257, 2},
                                        std::pair<int16_t, int16_t>{2, 256}}) {
        SCOPED_TRACE(width);
        // Owns the matrix for one round; the generator just borrows the plain pointer.
        GObjectPtr held = wideMatrix(width, height);
        auto* matrix = dynamic_cast<GDitherMatrix*>(held.get());
        ASSERT_NE(matrix, nullptr);
        ASSERT_EQ(matrix->width(), width);
        matrix->setFlags(1);
        channel.bytes().clear();
        ASSERT_EQ(startDocument(), 0);
        pclxl::korvalMembers(g).ditherMatrix = matrix;
        ASSERT_EQ(printPage(), 0);
        // Must be cleared before `held` deletes the matrix at the end of the round, or the
        // generator would keep a pointer to freed memory.
        pclxl::korvalMembers(g).ditherMatrix = nullptr;
        ASSERT_EQ(endDocument(), 0);
        const PclXlReader r = read();
        ASSERT_EQ(errors(r), "");
        const auto methods = r.find("SetHalftoneMethod");
        if (width > 256) {
            EXPECT_EQ(methods.size(), 0u);
            // The page itself must still be there: leaving out the halftone does not leave out the
            // page.
            EXPECT_EQ(r.find("BeginPage").size(), 1u);
            continue;
        }
        ASSERT_EQ(methods.size(), 1u);
        const qvtest::XlValue* size = methods[0]->attribute(pclxl::attr::kDitherMatrixSize);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->number(0), width);
        // 256 does not fit in one byte, where it would turn into 0, so this also checks that the
        // size is written wide enough.
        EXPECT_EQ(size->number(1), height);
        const std::vector<uint8_t>& cells = methods[0]->data;
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(width * height));
        // The 2 x 256 matrix has 512 cells, so the expected values run through 0 to 255 twice:
        // cell 300 holds 44.
        for (int i = 0; i < width * height; ++i) ASSERT_EQ(cells[static_cast<std::size_t>(i)], i & 0xFF) << i;
    }
}
