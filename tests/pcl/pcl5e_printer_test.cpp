// Whole jobs of empty pages through a printer peripheral whose job-control
// child is the PJL writer and whose page-language child is the PCL 5e
// generator, into a memory channel; the print stream is read back with the
// test-side stream reader.
#include <gtest/gtest.h>

#include <ostream>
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
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_ids.h"
#include "pcl/pjl.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "engine/testing.h"
#include "support/memory_channel.h"
#include "winnt/os_factory_nt.h"
#include "support/print_stream_reader.h"
#include "pcl5e_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_printer_test {

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
namespace s = pcl::setting;

// Pairs a key with a value for the maps below. The key is wrapped in a GValueAttribute under id 0,
// so the number itself is what tells one entry from another.
GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}

// Paper ids as the media objects and both paper maps use them. They are not PCL page-size numbers:
// id 9 is mapped to 26, so an A4 page is expected as ESC & l 26 A. kCustomId is in neither map,
// and the custom-size cases expect PAPER=CUSTOM and page size 101 for it.
constexpr int16_t kLetter = 2;
constexpr int16_t kA4 = 9;
constexpr int16_t kCustomId = 0x4001;

// The generator's configuration: paper map, tray map and a capability
// record with the given bits (bit 11 clear: the duplex command is sent).
GConfiguration* generatorConfiguration(std::vector<uint32_t> bits) {
    auto* config = new GConfiguration(198);
    auto* paper = new MAssociationList(driver::setting::kPaperList);
    // The number in the escape string and the second argument agree, and JobCase::pageSizes
    // expects that same number. Change them together.
    paper->insert(association(kLetter, new GSelectionString("#1B&l2A", 2)));
    paper->insert(association(kA4, new GSelectionString("#1B&l26A", 26)));
    config->insert(paper);
    auto* trays = new MAssociationList(driver::setting::kTrayMap);
    // A page asking for source 2 is expected to send ESC & l 4 H. Source 2 is the one source the
    // table uses.
    trays->insert(association(2, new GValueAttribute(4, 0u)));
    config->insert(trays);
    auto* group = new MPersistentComposite(driver::kCapabilityRecords);
    auto* record = new GCapabilities(driver::kCapPrinterFeatures, 16);
    // An empty list still yields a capability record, just with no bit set here.
    for (uint32_t bit : bits) record->setCapability(bit);
    group->insert(record);
    config->insert(group);
    return config;
}

// The writer's configuration: its paper map names the papers for PJL.
GConfiguration* pjlConfiguration() {
    // The keys and numbers match the generator's paper map; only the text differs. A paper added
    // to one map belongs in the other too, or header and page commands will disagree about it.
    auto* config = new GConfiguration(198);
    auto* paper = new MAssociationList(driver::setting::kPaperList);
    paper->insert(association(kLetter, new GSelectionString("LETTER", 2)));
    paper->insert(association(kA4, new GSelectionString("A4", 26)));
    config->insert(paper);
    return config;
}

// Builds a page medium whose printable area is the sheet less 100 units on each side. Letter at
// 5100 x 6600 gives 4900 x 6400 with its origin at (100, 100). The subtraction is done in int,
// hence the casts back to int16_t.
GMedia* media(int16_t paperId, int16_t width, int16_t height) {
    const int16_t margin = 100;
    return new GMedia("paper", GShortPair(width, height),
                      GShortPair(static_cast<int16_t>(width - 2 * margin), static_cast<int16_t>(height - 2 * margin)),
                      GShortPair(margin, margin), 0, paperId, 600, 600, driver::kAttrPageMedia);
}

// What one page asks for; the defaults describe a portrait letter page with one copy. A source or
// duplex of -1 means the attribute is not inserted at all, whereas orientation and copies are sent
// with every page.
struct PageRequest {
    int16_t paperId = kLetter;
    int16_t width = 5100;
    int16_t height = 6600;
    int16_t orientation = 0;
    int16_t source = -1;
    int16_t copies = 1;
    int16_t duplex = -1;
};

// One row of the table: the job's settings first, then what the print stream must contain. Rows
// are initialised by position, so a new or moved field has to be matched in every row. The
// expected vectors list the commands actually sent, in stream order, not one entry per page: three
// letter pages in a row expect the single page size {2}.
struct JobCase {
    const char* name;
    std::vector<uint32_t> capabilityBits;
    int16_t jobDuplex;  // -1: none
    int16_t jobCopies;  // -1: none
    int16_t storageMode;  // -1: none
    std::vector<PageRequest> pages;
    // Written without the "@PJL SET " prefix, which the test strips before comparing.
    std::vector<std::string> pjlSetLines;  // expected "@PJL SET" items before RESOLUTION
    // Quarter turns derived from the page's degrees: 0, 90, 180 and 270 become 0, 1, 2 and 3. One
    // is expected for each page, even when the orientation stays the same.
    std::vector<double> orientations;      // ESC & l # O
    std::vector<double> pageSizes;         // ESC & l # A
    std::vector<double> sources;           // ESC & l # H
    std::vector<double> duplexCommands;    // ESC & l # S
    // Expected once per page even when unchanged, unlike the tray: two pages of three copies give
    // {3, 3} here but {4} in sources.
    std::vector<double> copies;            // ESC & l # X
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages;
// without it a failing case would be printed as raw bytes.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

// Each case gets a fresh fixture, so the printer, its two children and the recorded stream start
// anew and no state carries over between rows.
class PrinterJob : public ::testing::TestWithParam<JobCase> {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no job is sent without the
        // memory channel.
        ASSERT_TRUE(channels.registered);
        printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        // The raw pointer is kept for calling GPrinter's methods; hold keeps the object for the
        // life of the fixture, and nothing here deletes it by hand.
        hold = GObjectPtr(printer);
        printer->insert(new GPJL("PJL", nullptr, pjlConfiguration(), pipeline::kJobControlChildId));
        printer->insert(
            new GPcl5e("PCL", nullptr, generatorConfiguration(GetParam().capabilityBits), pipeline::kLanguageChildId));
    }

    // Sends one command and reduces the outcome to a status. Any result that is not a
    // GErrorCommand, a null one included, counts as 0, because dynamic_cast then gives null. The
    // code is read while result still holds the command.
    uint16_t run(GCommand* cmd) {
        GCommandPtr result(printer->processCommand(cmd));
        auto* error = dynamic_cast<GErrorCommand*>(result.get());
        return error ? error->errorCode() : 0;
    }

    // Members are destroyed in reverse order, so hold lets go of the printer while the channel
    // registration still exists. Keep channels declared first.
    qvtest::MemoryChannelRegistration channels;
    GPrinter* printer = nullptr;
    GObjectPtr hold;
};

TEST_P(PrinterJob, PjlHeaderPclPagesAndEndOfJob) {
    const JobCase& c = GetParam();
    auto* job = new GState(graphics::kDocumentStateId);
    // A negative value leaves the attribute out of the state, so the case covers an absent setting
    // and not a setting of -1.
    if (c.jobDuplex >= 0) job->insert(new GValueAttribute(c.jobDuplex, driver::kAttrDuplex));
    if (c.jobCopies >= 0) job->insert(new GValueAttribute(c.jobCopies, driver::kAttrDocumentCopies));
    // User name and PIN go in for every storage mode, and the mode decides what is printed: mode 4
    // expects a HOLDKEY line with 1234, while mode 2 expects HOLD=PROOF and no key.
    if (c.storageMode >= 0) {
        job->insert(new GValueAttribute(c.storageMode, s::kStorageMode));
        job->insert(new GStringAttribute("ann", s::kStorageUserName));
        job->insert(new GStringAttribute("1234", s::kStoragePin));
    }
    // The job takes its medium from the first page, so a case needs at least one page. The
    // header's PAPER line therefore names that paper only: with letter, A4, letter it stays
    // PAPER=LETTER, and the change shows up in the PCL page sizes.
    job->insert(media(c.pages.front().paperId, c.pages.front().width, c.pages.front().height));
    ASSERT_EQ(run(new GDocumentStart(RWWString(u"Quarterly"), RWCString("ann"), RWWString(u"LPT1:"), nullptr, job)),
              0);
    for (const PageRequest& p : c.pages) {
        // Each page gets a new state, filled before it is handed to GPageStart and not touched
        // afterwards.
        auto* settings = new GState(graphics::kPageStateId);
        settings->insert(media(p.paperId, p.width, p.height));
        settings->insert(new GValueAttribute(p.orientation, objectid::kOrientation));
        settings->insert(new GValueAttribute(p.copies, driver::kAttrPageCopies));
        if (p.source >= 0) settings->insert(new GValueAttribute(p.source, driver::kAttrFirstTray));
        if (p.duplex >= 0) settings->insert(new GValueAttribute(p.duplex, driver::kAttrDuplex));
        ASSERT_EQ(run(new GPageStart(settings, 0)), 0);
        ASSERT_EQ(run(new GPageEnd), 0);
    }
    ASSERT_EQ(run(new GDocumentEnd(RWWString(u"Quarterly"), RWWString(u"LPT1:"))), 0);

    PrintStreamReader reader(channels.log.bytes);
    EXPECT_TRUE(reader.errors().empty()) << (reader.errors().empty() ? "" : reader.errors().front());
    const std::vector<PrintItem>& items = reader.items();
    ASSERT_GE(items.size(), 4u);

    // UEL, PJL header ending in the language switch, the PCL job, UEL, end of job, UEL.
    EXPECT_EQ(items.front().kind, PrintItemKind::Uel);
    EXPECT_EQ(items.back().kind, PrintItemKind::Uel);
    std::vector<std::string> pjl = reader.texts(PrintItemKind::Pjl);
    // Three lines are the least that keep the first, the next to last and the last apart, and they
    // make the size() - 2 index valid.
    ASSERT_GE(pjl.size(), 3u);
    EXPECT_EQ(pjl.front(), "@PJL JOB NAME=\"Quarterly\"");
    EXPECT_EQ(pjl[pjl.size() - 2], "@PJL ENTER LANGUAGE=PCL");
    EXPECT_EQ(pjl.back(), "@PJL EOJ NAME=\"Quarterly\"");
    std::vector<std::string> sets;
    for (const std::string& line : pjl) {
        // Comparing rfind at position 0 with 0 is a prefix test. Collection stops at the
        // resolution line, so SET lines after it are not compared. The prefix "@PJL SET " is nine
        // characters long, so "@PJL SET PAPER=A4" leaves "PAPER=A4".
        if (line.rfind("@PJL SET RESOLUTION", 0) == 0) break;
        if (line.rfind("@PJL SET ", 0) == 0) sets.push_back(line.substr(9));
    }
    EXPECT_EQ(sets, c.pjlSetLines);

    // Everything between the language switch and the closing UEL is PCL.
    std::size_t firstPcl = 0, lastPcl = 0;
    // Index 0 doubles as "none found yet", which works because the stream must open with a UEL.
    // The ASSERT_GT after the loop stops a stream without PCL and also makes firstPcl - 1 a valid
    // index.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == PrintItemKind::Pcl) {
            if (!firstPcl) firstPcl = i;
            lastPcl = i;
        }
    }
    ASSERT_GT(firstPcl, 0u);
    // The PCL part has to open with ESC E, the printer reset, directly after the language switch.
    EXPECT_EQ(items[firstPcl].text, "E");
    EXPECT_EQ(items[firstPcl - 1].text, "@PJL ENTER LANGUAGE=PCL");
    EXPECT_EQ(items[lastPcl + 1].kind, PrintItemKind::Control);  // the last form feed
    EXPECT_EQ(items[lastPcl + 2].kind, PrintItemKind::Uel);

    // These three are counted per page whatever the settings, so pages identical to the one before
    // still produce them.
    EXPECT_EQ(reader.count(PrintItemKind::Control, "\f"), c.pages.size());
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "&aP"), c.pages.size());
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "*cT"), c.pages.size());
    EXPECT_EQ(reader.pclValues("&lO"), c.orientations);
    EXPECT_EQ(reader.pclValues("&lA"), c.pageSizes);
    EXPECT_EQ(reader.pclValues("&lH"), c.sources);
    EXPECT_EQ(reader.pclValues("&lS"), c.duplexCommands);
    EXPECT_EQ(reader.pclValues("&lX"), c.copies);
    EXPECT_EQ(channels.log.events.front(), "open Quarterly");
    // The printer is still held at this point, so the channel must have been given up by the end
    // of the job and not by the printer's destruction.
    EXPECT_EQ(channels.log.channelsDestroyed, 1);
}

// Builds a page request for the table and picks the sheet size from the paper id, so a row cannot
// pair a paper with the wrong dimensions. At 600 units to the inch A4 is 4960 x 7016. Any id other
// than A4 and custom keeps the letter size from PageRequest's defaults.
PageRequest page(int16_t paperId, int16_t orientation = 0, int16_t source = -1, int16_t copies = 1,
                 int16_t duplex = -1) {
    PageRequest p;
    p.paperId = paperId;
    p.orientation = orientation;
    p.source = source;
    p.copies = copies;
    p.duplex = duplex;
    if (paperId == kA4) {
        p.width = 4960;
        p.height = 7016;
    } else if (paperId == kCustomId) {
        p.width = 3000;
        p.height = 4200;
    }
    return p;
}

// The lambda at the end turns each case name into the test's suffix, so names must be unique and
// made of letters and digits. To trace one row: A4 at 90 degrees from source 2 with three copies,
// twice, gives orientation 1, page size 26, tray 4 and copies 3; the second page repeats only
// orientation and copies. Size is not always sent once, though: the native custom case expects 101
// for both of its pages.
INSTANTIATE_TEST_SUITE_P(
    Jobs, PrinterJob,
    ::testing::Values(
        JobCase{"OneLetterPage", {}, -1, -1, -1, {page(kLetter)}, {"PAPER=LETTER"}, {0}, {2}, {}, {}, {1}},
        JobCase{"LandscapeA4FromTray2WithCopies",
                {},
                -1,
                3,
                -1,
                {page(kA4, 90, 2, 3), page(kA4, 90, 2, 3)},
                {"QTY=3", "PAPER=A4"},
                {1, 1},
                {26},
                {4},
                {},
                {3, 3}},
        JobCase{"BothOrientationsAndPaperChange",
                {},
                -1,
                -1,
                -1,
                {page(kLetter, 0), page(kA4, 270), page(kLetter, 180)},
                {"PAPER=LETTER"},
                {0, 3, 2},
                {2, 26, 2},
                {},
                {},
                {1, 1, 1}},
        JobCase{"DuplexLongEdgeThenShortEdge",
                {},
                2,
                -1,
                -1,
                {page(kLetter, 0, -1, 1, 2), page(kLetter, 0, -1, 1, 1), page(kLetter, 0, -1, 1, 1)},
                {"DUPLEX=ON", "BINDING=LONGEDGE", "PAPER=LETTER"},
                {0, 0, 0},
                {2},
                {},
                {2},
                {1, 1, 1}},
        JobCase{"CustomSizeWithSizeCommands",
                {driver::kCapBitCustomSize},
                -1,
                -1,
                -1,
                {page(kCustomId)},
                {"PAPER=CUSTOM"},
                {0},
                {101},
                {},
                {},
                {1}},
        JobCase{"NativeCustomSize",
                {driver::kCapBitCustomNative},
                -1,
                -1,
                -1,
                {page(kCustomId), page(kCustomId)},
                {"PAPER=CUSTOM"},
                {0, 0},
                {101, 101},
                {},
                {},
                {1, 1}},
        JobCase{"StoredPrivateJob",
                {},
                -1,
                -1,
                4,
                {page(kLetter)},
                {"PAPER=LETTER", "HOLD=ON", "HOLDTYPE=PRIVATE", "HOLDKEY=\"1234\"", "USERNAME=\"ann\"",
                 "JOBNAME=\"\""},
                {0},
                {2},
                {},
                {},
                {1}},
        JobCase{"ProofJob",
                {},
                -1,
                -1,
                2,
                {page(kLetter)},
                {"PAPER=LETTER", "HOLD=PROOF", "USERNAME=\"ann\"", "JOBNAME=\"\""},
                {0},
                {2},
                {},
                {},
                {1}}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// A channel that fails its writes from the first page's bytes on: the page
// end that delivers them reports the failure, the PJL end of job is still
// attempted and its failure reported too, and nothing further arrives.
TEST(PrinterJobFailure, AFailedChannelWriteBecomesTheCommandStatus) {
    GPrinter* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
    GObjectPtr hold(printer);
    printer->insert(new GPJL("PJL", nullptr, pjlConfiguration(), pipeline::kJobControlChildId));
    printer->insert(new GPcl5e("PCL", nullptr, generatorConfiguration({}), pipeline::kLanguageChildId));
    // The test owns this channel, opens it itself and hands it to the start and end commands by
    // address, so writes can be counted and made to fail.
    pcl5etest::RecordingChannel channel;
    EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
    // Same reduction as PrinterJob::run, needed again because this test does not use the fixture.
    auto codeOf = [&](GCommand* cmd) {
        GCommandPtr result(printer->processCommand(cmd));
        auto* error = dynamic_cast<GErrorCommand*>(result.get());
        return error ? error->errorCode() : uint16_t{0};
    };
    auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    start->setOutputChannel(&channel);
    ASSERT_EQ(codeOf(start), 0);
    const uint32_t headerWrites = channel.calls();
    EXPECT_EQ(headerWrites, 1u);  // the PJL header, in one write
    // The header was write 1, so failures begin with write 2. The code 42 only has to differ from
    // 0, so that it can be recognised when it comes back as a command status.
    channel.failFrom(headerWrites + 1, 42);
    auto* settings = new GState(graphics::kPageStateId);
    settings->insert(media(kLetter, 5100, 6600));
    // Starting the page still succeeds; the failure surfaces at the page end.
    EXPECT_EQ(codeOf(new GPageStart(settings, 0)), 0);
    EXPECT_EQ(codeOf(new GPageEnd), 42);
    // A second page after the failure reports 0 at both ends: the error is returned once, not
    // again for each later page.
    EXPECT_EQ(codeOf(new GPageStart(new GState(graphics::kPageStateId), 0)), 0);
    EXPECT_EQ(codeOf(new GPageEnd), 0);
    auto* end = new GDocumentEnd(RWWString(u"doc"), RWWString(u"LPT1:"));
    end->setOutputChannel(&channel);
    EXPECT_EQ(codeOf(end), 42);  // the end of job could not be written either
    PrintStreamReader reader(channel.bytes());
    // The language switch is the last PJL line that arrived, so the end-of-job line did not get
    // through, and the zero count of ESC E shows that no PCL did either.
    EXPECT_EQ(reader.texts(PrintItemKind::Pjl).back(), "@PJL ENTER LANGUAGE=PCL");
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "E"), 0u);
}

// Accounting options reach the header as job attributes, with the job's
// local time, ahead of the page language.
TEST(PrinterJobAccounting, AccountingLinesPrecedeTheLanguage) {
    qvtest::MemoryChannelRegistration channels;
    ASSERT_TRUE(channels.registered);
    GPrinter* printer = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
    GObjectPtr hold(printer);
    printer->insert(new GPJL("PJL", nullptr, pjlConfiguration(), pipeline::kJobControlChildId));
    printer->insert(new GPcl5e("PCL", nullptr, generatorConfiguration({}), pipeline::kLanguageChildId));
    // Value-initialised, so fields not set below are zero. Month, hour and minute take in single
    // digits to show the padding: 2025-11-30 08:05:59 must appear as 20251130080559.
    ENG_TIME_FIELDS when{};
    when.usYear = 2025;
    when.usMonth = 11;
    when.usDay = 30;
    when.usHour = 8;
    when.usMinute = 5;
    when.usSecond = 59;
    // Has to come before the document start, since the time is part of the header.
    QVEng_SetLocalTime(&when);
    GOSFactoryNT services;
    auto* job = new GState(graphics::kDocumentStateId);
    job->insert(new GStringAttribute("ann", pipeline::setting::kUserName));
    job->insert(new GStringAttribute("dept 7", pipeline::setting::kJobAccount2));
    // The quote inside the value would end the quoted JOBATTR string early. The JobAcct3 line is
    // still expected, with nothing after the equals sign.
    job->insert(new GStringAttribute("proj\"x", pipeline::setting::kJobAccount3));  // unsafe: left empty
    // No value is supplied for JobAcct4, because that line carries the local time.
    job->insert(new GStringAttribute("cc", pipeline::setting::kJobAccount5));
    auto runOk = [&](GCommand* cmd) {
        GCommandPtr result(printer->processCommand(cmd));
        return dynamic_cast<GErrorCommand*>(result.get()) == nullptr;
    };
    // The job has no pages: the end follows the start directly, which is enough to get the
    // complete header and the end-of-job line.
    ASSERT_TRUE(runOk(new GDocumentStart(RWWString(u"Acct"), RWCString("ann"), RWWString(u"LPT1:"), nullptr, job)));
    ASSERT_TRUE(runOk(new GDocumentEnd(RWWString(u"Acct"), RWWString(u"LPT1:"))));
    QVEng_SetLocalTime(nullptr);
    PrintStreamReader reader(channels.log.bytes);
    EXPECT_TRUE(reader.errors().empty());
    // Compares the whole list, so an extra, missing or reordered PJL line fails the test. The job
    // state holds no medium, and accordingly no PAPER line is expected.
    EXPECT_EQ(reader.texts(PrintItemKind::Pjl),
              (std::vector<std::string>{"@PJL JOB NAME=\"Acct\"", "@PJL COMMENT \"Context data is not available\"",
                                        "@PJL COMMENT \"Username: ann\"", "@PJL SET JOBATTR=\"JobAcct1=ann\"",
                                        "@PJL SET JOBATTR=\"JobAcct2=dept 7\"", "@PJL SET JOBATTR=\"JobAcct3=\"",
                                        "@PJL SET JOBATTR=\"JobAcct4=20251130080559\"",
                                        "@PJL SET JOBATTR=\"JobAcct5=cc\"", "@PJL SET RESOLUTION=600",
                                        "@PJL ENTER LANGUAGE=PCL", "@PJL EOJ NAME=\"Acct\""}));
}

}  // namespace

}  // namespace qvt_pcl5e_printer_test
