// The PostScript generator: the object (copies, equality, stored form), its
// job and page frame on a recording channel, application PostScript and
// header downloads; whole jobs are run in Ghostscript.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/attribute_composite.h"
#include "framework/color_smart_attribute.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/transform_attribute.h"
#include "graphics/document_command.h"
#include "graphics/download_header_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/graphics_test_support.h"
#include "graphics/job_abort.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_settings.h"
#include "support/generator_tail_check.h"
#include "support/ghostscript_check.h"

namespace {

namespace ps = postscript;

// Keeps the bytes it accepts in one string and can be told to fail. open, startDocument and the
// other state steps are inherited from GOutputChannel, so the generator meets the real state
// machine and only the end of the write path is replaced.
class RecordingChannel : public GOutputChannel {
public:
    RecordingChannel() : GOutputChannel(RWWString(u"test")) {}
    // From write `first` on (counted from 1), every write fails with `status`.
    void failFrom(uint32_t first, uint16_t status) {
        // Writes are counted over the channel's whole life, so a first of 1 set in the middle of a
        // job fails the very next write. A first of 0 turns failing off.
        failFrom_ = first;
        failStatus_ = status;
    }
    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override {
        // Counted before the failure test, so failed attempts show in calls() too. The tests use
        // this to prove that nothing more was tried.
        ++calls_;
        // A failed write leaves this 0 behind and adds nothing to the text.
        if (written) *written = 0;
        if (failFrom_ != 0 && calls_ >= failFrom_) return failStatus_;
        const auto* p = static_cast<const char*>(bytes);
        text_.append(p, count);
        if (written) *written = count;
        return 0;
    }
    // The base class answers 0, which would declare the channel not usable.
    int isUsable() const override { return 1; }
    int isClosed() const override {
        // Counting inside a const query is why polls_ is mutable.
        ++polls_;
        return GOutputChannel::isClosed();
    }
    uint32_t calls() const { return calls_; }
    uint32_t polls() const { return polls_; }
    // Handed out by reference so that a test can empty the text between jobs and look at one job
    // at a time.
    std::string& text() { return text_; }

private:
    uint32_t calls_ = 0;
    mutable uint32_t polls_ = 0;
    uint32_t failFrom_ = 0;
    uint16_t failStatus_ = 0;
    std::string text_;
};

// The sizes are dots at 600 per inch: 4961 * 72 / 600 = 595.3 and 7016 * 72 / 600 = 841.9, which
// gives the 595 by 842 points the tests expect. With a margin of 100 dots on every side, 4961 -
// 200 = 4761 by 7016 - 200 = 6816 dots are left to print on.
GMedia* a4() {
    return new GMedia("A4", GShortPair(4961, 7016), GShortPair(4761, 6816), GShortPair(100, 100), 0, 23, 600, 600,
                      driver::kAttrPageMedia);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Goes on one character after each hit, so overlapping matches count as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Calls the generator's command handlers directly, in the order of a job: document start, page
// start, data, page end, document end. Attributes put into job() and page() steer the output, and
// the checks read the bytes that reached the channel. The generator writes to channel throughout,
// so channel is declared first and destroyed last.
class PostScriptFrame : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        g.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
    }

    GState* job() { return g.stateFor(graphics::kDocumentStateId); }
    GState* page() { return g.stateFor(graphics::kPageStateId); }
    void set(GState* state, uint32_t id, int16_t v) {
        // remove hands the old attribute back to the caller, who has to delete it. Taking it out
        // first keeps one value under the id.
        if (GObject* old = state->findById(id)) delete state->remove(old);
        state->insert(new GValueAttribute(v, id));
    }

    uint16_t startDocument(const std::u16string& name = u"doc") {
        auto* start = new GDocumentStart(RWWString(name.c_str()), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        // The handler takes its channel from the command, so it has to be set before the call.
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
        // A failed page start is answered at once, and the page end is then skipped. Otherwise the
        // caller sees the status of the page end.
        if (uint16_t s = startPage()) return s;
        return endPage();
    }
    uint16_t passThrough(const std::string& data, uint16_t target = 768) {
        // The size travels as uint16_t, so data must stay below 65536 bytes. Target 768 reaches
        // the output, while 788 is passed by.
        GPassThroughCommand command(reinterpret_cast<const uint8_t*>(data.data()), uint16_t(data.size()), target);
        return g.onPassThrough(command);
    }
    uint16_t downloadHeader(int32_t kind) {
        GDownloadHeaderCommand command(kind, 0);
        return g.onDownloadHeader(command);
    }
    // The job run in Ghostscript: no error, the pages the trailer counts
    // (printed as `sheets`, with the copies the job asks for).
    void expectRuns(int pages, int sheets = -1) {
        // Without Ghostscript the run is skipped and a test rests on its text checks alone.
        if (qvtest::ghostscript().empty()) return;
        // In binary mode the stream is not plain PostScript, so the job is extracted from it
        // before it is counted and run.
        const std::string job = qvtest::postscriptOfStream(channel.text());
        EXPECT_EQ(qvtest::dscPageCount(job), pages);
        const qvtest::GhostscriptRun run = qvtest::runGhostscript(job);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.clean()) << run.output;
        // The default of -1 means one sheet per page; a job of 2 pages in 2 copies passes 4.
        EXPECT_EQ(int(run.pages.size()), sheets < 0 ? pages : sheets);
    }

    RecordingChannel channel;
    GPostScript g;
};

}  // namespace

TEST_F(PostScriptFrame, AJobIsOneDscDocumentWithItsPagesAndRunsInGhostscript) {
    page()->insert(a4());
    ASSERT_EQ(startDocument(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_EQ(count(out, "%%BeginProlog"), 1u);
    EXPECT_NE(out.find("%%Page: 3 3\r\n"), std::string::npos);
    EXPECT_NE(out.find("/PageSize [595 842]"), std::string::npos);
    EXPECT_EQ(count(out, "/PageSize"), 1u) << "the same size is asked for once";
    EXPECT_NE(out.find("%%Pages: 3\r\n"), std::string::npos);
    expectRuns(3);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(out));
    ASSERT_FALSE(run.pages.empty());
    // The run renders one pixel per point, so the tests below can use page coordinates in points
    // as pixel positions.
    EXPECT_EQ(run.pages[0].width, 595);
    EXPECT_EQ(run.pages[0].height, 842);
}

TEST_F(PostScriptFrame, APageWithoutMediaIsLetter) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    // 8.5 by 11 inches: 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_NE(channel.text().find("/PageSize [612 792]"), std::string::npos);
    expectRuns(1);
}

TEST_F(PostScriptFrame, ASecondJobOfTheSameGeneratorHasItsOwnPrologAndPageNumbers) {
    for (int jobs = 0; jobs < 2; ++jobs) {
        // The channel goes on collecting over both jobs, so the first job's text has to go or the
        // count below would include its procset.
        channel.text().clear();
        ASSERT_EQ(startDocument(), 0);
        ASSERT_EQ(printPage(), 0);
        ASSERT_EQ(endDocument(), 0);
        SCOPED_TRACE(jobs);
        // Had the generator remembered the procset as sent, the second job would have none. The
        // page numbers have to restart at 1 in the same way.
        EXPECT_EQ(count(channel.text(), "%%BeginResource: procset QV_Standard_Proc"), 1u);
        EXPECT_NE(channel.text().find("%%Page: 1 1\r\n"), std::string::npos);
        expectRuns(1);
    }
}

// The document name is the title: control characters become blanks and the
// line keeps within the length of a DSC line.
TEST_F(PostScriptFrame, TheTitleIsOneSafeCommentLine) {
    // If the line breaks went through, the second line would be a real %%EOF. CR and LF each
    // become one blank, hence the two blanks on either side of %%EOF in the expected title.
    std::u16string name = u"Report\r\n%%EOF\r\nshowpage (";
    name += std::u16string(400, u'x');
    ASSERT_EQ(startDocument(name), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    const std::size_t at = out.find("%%Title: ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = out.substr(at, out.find("\r\n", at) - at);
    EXPECT_EQ(line.rfind("%%Title: Report  %%EOF  showpage (", 0), 0u) << line;
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(count(out, "%%EOF"), 2u) << "the title's and the trailer's";
    expectRuns(1);
}

// DSC readers take "(atend)" for the keyword and any value beginning with a
// parenthesis for a string: such a title goes as a string of itself.
TEST_F(PostScriptFrame, TheTitleIsNeverTakenForTheAtendKeyword) {
    const std::u16string parens(200, u'(');
    // Cut whole, escapes and all, within the line's 255 characters.
    std::string cutParens = "(";
    // 200 parentheses go in and 119 come out: 1 + 119 * 2 + 1 = 240 characters, 249 with the nine
    // of "%%Title: ". The cut may neither part a backslash from its parenthesis nor drop the
    // closing one.
    for (int i = 0; i < 119; ++i) cutParens += "\\(";
    cutParens += ")";
    // The second name shows that a leading blank does not hide the parenthesis and that a
    // backslash is doubled. The third begins with a letter and stays plain although it contains
    // "(atend)".
    const struct {
        std::u16string name;
        std::string title;
    } cases[] = {
        {u"(atend)", "(\\(atend\\))"},
        {u" (draft) a\\b", "( \\(draft\\) a\\\\b)"},
        {u"Report (atend)", "Report (atend)"},
        {u"(\u00e9t\u00e9)", "(\\(\u00e9t\u00e9\\))"},
        {parens, cutParens},
    };
    for (const auto& c : cases) {
        channel.text().clear();
        ASSERT_EQ(startDocument(c.name), 0);
        ASSERT_EQ(printPage(), 0);
        ASSERT_EQ(endDocument(), 0);
        const std::string& out = channel.text();
        const std::size_t at = out.find("%%Title: ");
        ASSERT_NE(at, std::string::npos);
        // Nine is the length of "%%Title: ", so only the value is compared.
        const std::string title = out.substr(at + 9, out.find("\r\n", at) - at - 9);
        EXPECT_EQ(title, c.title);
        // One run shows the literal harmless to the job.
        if (&c == &cases[0]) expectRuns(1);
    }
}

TEST_F(PostScriptFrame, AFailedWriteIsAnsweredOnceAndTheNextJobWritesAgain) {
    ASSERT_EQ(startDocument(), 0);
    // Set after the document start, so the job is already under way when the channel begins to
    // fail.
    channel.failFrom(1, 42);
    EXPECT_EQ(printPage(), 42) << "the page end flushes: its handler answers the failure";
    const uint32_t calls = channel.calls();
    // This 0 does not mean that the page was printed. The 42 stopped the output for the rest of
    // the job, and the unchanged call count shows that the later handlers did not even try to
    // write.
    EXPECT_EQ(printPage(), 0) << "answered once";
    EXPECT_EQ(channel.calls(), calls) << "nothing more is written";
    EXPECT_EQ(endDocument(), 0);
    EXPECT_EQ(channel.calls(), calls);
    // The channel accepts bytes again, but the generator is still stopped; the next document start
    // has to lift that by itself.
    channel.failFrom(0, 0);
    channel.text().clear();
    // Open since the set-up: the open is refused and changes nothing.
    (void)channel.open(RWWString(u"doc"));
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    EXPECT_EQ(channel.text().rfind("%!PS-Adobe-3.0", 0), 0u);
    expectRuns(1);
}

TEST_F(PostScriptFrame, ResetReArmsTheOutputAndForgetsTheJob) {
    // Stores status 42 and marks the output not usable, the two values reset has to undo along
    // with the members set below.
    g.setWriteState(42, 0);
    ps::postScriptMembers(g).raw = 1;
    ps::postScriptMembers(g).drawingMode = 2;
    g.reset();
    EXPECT_EQ(g.outputUsable(), 1);
    EXPECT_EQ(g.writeStatus(), 0);
    EXPECT_EQ(ps::postScriptMembers(g).raw, 0);
    EXPECT_EQ(ps::postScriptMembers(g).drawingMode, 0);
    EXPECT_EQ(g.context()->length(), 0);
}

// The first application data of a job comes after the font procedures in
// the standard procset's dictionary, once; data for another language is
// passed by.
TEST_F(PostScriptFrame, ApplicationPostScriptGoesIntoThePage) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // Data for another language is answered with 0, not with an error.
    EXPECT_EQ(passThrough("garbage for PCL", 788), 0);
    EXPECT_EQ(channel.text().find("garbage"), std::string::npos);
    // Sent in two pieces, so that the counts of 1 below can show that the font procedures are not
    // repeated for the second.
    ASSERT_EQ(passThrough("newpath 100 100 moveto 200 200 lineto stroke\n"), 0);
    ASSERT_EQ(passThrough("0 setgray 10 10 50 50 rectfill\n"), 0);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    // The font procedures go once, before the application's data.
    EXPECT_EQ(count(out, "QV_Standard_Proc begin\r\n/fnum"), 1u);
    EXPECT_EQ(count(out, "/DefineNewFont {"), 1u);
    EXPECT_LT(out.find("/t42newfontname"), out.find("newpath 100 100 moveto"));
    const std::size_t data = out.find("newpath 100 100 moveto");
    ASSERT_NE(data, std::string::npos);
    // The data has to lie between the page's set-up and its trailer to belong to this page.
    EXPECT_LT(out.find("%%EndPageSetup"), data);
    EXPECT_LT(data, out.find("%%PageTrailer"));
    expectRuns(1);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(out));
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& p = run.pages[0];
    // Pixel rows count from the top and PostScript's y from the bottom, hence height - 30. The
    // rectangle covers 10 to 60 in both directions, so (30, 30) is inside it; 0 is black and 255
    // blank paper.
    EXPECT_EQ(p.at(30, p.height - 30), 0) << "the rectangle is painted";
    EXPECT_EQ(p.at(300, 300), 255);
}

// Outside binary mode, a universal exit in the application's data would end
// the printer's job; with control-D framing so would 0x04.
TEST_F(PostScriptFrame, ApplicationDataCannotEndTheJobFraming) {
    set(job(), ps::setting::kControlDAfter, 1);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // Each line is still a PostScript comment once the control bytes are gone: what follows the
    // escape begins with %, and so does what follows 0x04. That is why the job can run afterwards.
    ASSERT_EQ(passThrough(std::string("% one\n\x1b%-12345X@PJL EOJ\n\x04% two\n")), 0);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(count(out, "\x04"), 1u) << "only the job's own closing byte";
    EXPECT_EQ(out.back(), '\x04');
    expectRuns(1);
}

TEST_F(PostScriptFrame, BinaryModeQuotesApplicationDataWithTbcp) {
    set(job(), ps::setting::kAsciiData, 0);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // The two control bytes that are dropped in the test above must arrive here, in quoted form.
    ASSERT_EQ(passThrough(std::string("% a\x04\x1b\n")), 0);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    // The byte 0x01 followed by M opens the binary protocol and stands before even the DSC header.
    EXPECT_EQ(out.rfind("\x01M%!PS-Adobe-3.0", 0), 0u);
    // A quoted byte becomes 0x01 and then itself with 0x40 flipped: 0x04 gives 0x44 and 0x1b gives
    // 0x5b. The newline goes through unquoted.
    EXPECT_NE(out.find("% a\x01\x44\x01\x5b\n"), std::string::npos);
    expectRuns(1);
}

TEST_F(PostScriptFrame, RawModeWritesNoDscAndTheDataUnbuffered) {
    set(job(), driver::kAttrChannelMode, 1);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    const uint32_t calls = channel.calls();
    ASSERT_EQ(passThrough("%!PS\n0 0 moveto\n"), 0);
    // The write arrives without a flush in between. Outside raw mode the text waits in the
    // generator's buffer.
    EXPECT_EQ(channel.calls(), calls + 1);
    EXPECT_EQ(channel.text(), "%!PS\n0 0 moveto\n");
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    EXPECT_EQ(channel.text(), "%!PS\n0 0 moveto\n") << "no DSC comment, no prolog, no trailer";
    EXPECT_EQ(channel.text().find("%%"), std::string::npos);
}

TEST_F(PostScriptFrame, HeaderDownloadsSendTheStandardProcset) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // The procset went out with the job's prolog, so kind 1 finds it there and adds nothing.
    ASSERT_EQ(downloadHeader(1), 0);
    // The generator buffers its text, so the channel must be given the rest before anything is
    // counted.
    g.flushStream();
    EXPECT_EQ(count(channel.text(), "%%BeginResource: procset QV_Standard_Proc"), 1u) << "the job holds it";
    ASSERT_EQ(downloadHeader(ps::kDownloadHeaderAgain), 0);
    g.flushStream();
    EXPECT_EQ(count(channel.text(), "%%BeginResource: procset QV_Standard_Proc"), 2u) << "kind 19 sends it again";
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    expectRuns(1);
    RWCString name;
    EXPECT_EQ(GPostScript::procsetName(7, name), 1);
    EXPECT_EQ(std::string(name.data()), "QV_Standard_Proc");
}

TEST_F(PostScriptFrame, KeepingTheApplicationStateBracketsItsData) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    ps::postScriptMembers(g).keepApplicationState = 1;
    // Mode 1 is the driver's drawing and mode 2 the application's. The two switches after the
    // first one open and close an empty stretch of application data, and gsave and grestore must
    // stand round it.
    g.setDrawingMode(1);
    g.setDrawingMode(2);
    g.setDrawingMode(1);
    g.flushStream();
    EXPECT_NE(channel.text().find("gsave\rY\r\ngrestore\r"), std::string::npos) << qvtest::untbcp(channel.text());
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    expectRuns(1);
}

TEST_F(PostScriptFrame, ASettingsJobAsksForCopiesDuplexAndLandscape) {
    page()->insert(a4());
    set(job(), 247, 2);
    set(job(), 253, 2);
    set(page(), objectid::kOrientation, 90);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    // The orientation of 90 swaps the sheet's 595 by 842 points.
    EXPECT_NE(out.find("/PageSize [842 595]"), std::string::npos);
    EXPECT_NE(out.find("/NumCopies 2"), std::string::npos);
    EXPECT_NE(out.find("/Duplex true"), std::string::npos);
    expectRuns(2, 4);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(out));
    for (const qvtest::GrayPage& p : run.pages) {
        EXPECT_EQ(p.width, 842);
        EXPECT_EQ(p.height, 595);
    }
}

TEST_F(PostScriptFrame, CopiesEqualityAndTheStoredForm) {
    ps::postScriptMembers(g).colour = 1;
    ps::postScriptMembers(g).option = 5;
    ps::postScriptMembers(g).resolutionY = 1200;
    ps::postScriptMembers(g).raw = 1;
    g.setWriteState(9, 0);
    GObjectPtr copy(new GPostScript(g));
    // The source is in raw mode and the copy is not, yet they are equal: raw takes no part in the
    // comparison.
    EXPECT_TRUE(copy->equals(g));
    auto* c = static_cast<GPostScript*>(copy.get());
    EXPECT_EQ(ps::postScriptMembers(*c).resolutionY, 1200);
    EXPECT_EQ(ps::postScriptMembers(*c).raw, 0) << "raw mode is the job's";
    EXPECT_EQ(c->writeStatus(), 9);
    // Each generator needs a buffer of its own; a shared one would mix the text of two jobs.
    EXPECT_NE(c->context(), g.context());
    // lastArcX does take part in the comparison, so a difference in it alone is enough.
    ps::postScriptMembers(*c).lastArcX = 3;
    EXPECT_FALSE(copy->equals(g));

    // The members this class stores itself take 20 bytes after the base's part. A change to the
    // stored form has to change this number.
    EXPECT_EQ(g.binaryStoreSize(), g.GPdlPeripheral::binaryStoreSize() + 20);
    for (graphicstest::Carrier carrier : graphicstest::kCarriers) {
        SCOPED_TRACE(graphicstest::carrierName(carrier));
        const graphicstest::Bytes bytes = graphicstest::storeObject(carrier, &g);
        GObjectPtr restored(dynamic_cast<GObject*>(graphicstest::restoreObject(carrier, bytes)));
        auto* r = dynamic_cast<GPostScript*>(restored.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ps::postScriptMembers(*r).colour, 1);
        EXPECT_EQ(ps::postScriptMembers(*r).option, 5);
        EXPECT_EQ(ps::postScriptMembers(*r).resolutionY, 1200);
        EXPECT_EQ(r->writeStatus(), 9);
        // The status 9 and the not-usable flag come back with the object. The buffer and the
        // download list must exist after restoring too, or the first use of the restored generator
        // would meet a null pointer.
        EXPECT_EQ(r->outputUsable(), 0);
        EXPECT_NE(r->context(), nullptr);
        EXPECT_NE(r->downloadList(), nullptr);
    }
}

// The own part follows the base's in the layout both generators share.
TEST_F(PostScriptFrame, TheStoredPartFollowsTheBaseInItsLayout) {
    // std::tie returns references, so the helper works on the generator's own fields and not on
    // copies.
    qvtest::expectGeneratorTailLayout(g, [](GPostScript& k) {
        GPostScriptMembers& m = ps::postScriptMembers(k);
        return std::tie(m.option, m.colour, m.resolutionX, m.resolutionY);
    });
}

TEST_F(PostScriptFrame, AnAbortEndsTheJobWithoutItsTrailer) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    GJobAbort abort;
    // An abort is a normal step and answers 0. No page end or document end follows, so this
    // handler alone has to put the drawing mode back to 0.
    EXPECT_EQ(g.onJobAbort(abort), 0);
    EXPECT_EQ(channel.text().find("%%Trailer"), std::string::npos);
    EXPECT_EQ(ps::postScriptMembers(g).drawingMode, 0);
}

// The colour-smart choices of the job become the page set-up lines: per
// kind of object its colour map's line and its halftone's, from the
// configuration's lists.
TEST_F(PostScriptFrame, ColourSmartChoicesBecomeThePageSetUpLines) {
    auto* maps = new MAssociationList(objectid::kColorMapCodeList);
    auto* halftones = new MAssociationList(objectid::kHalftoneCodeList);
    // Codes 1 to 3 lead to the colour map lines and 11 to 13 to the halftone lines. The ranges do
    // not overlap, so a lookup in the wrong list finds nothing. The lines begin with %, so
    // Ghostscript passes over them.
    for (int v = 1; v <= 3; ++v) {
        maps->insert(new MPersistentAssociation(new GValueAttribute(int16_t(v), 0u),
                                                new GStringAttribute(("% map " + std::to_string(v)).c_str(), 0u)));
        halftones->insert(new MPersistentAssociation(
            new GValueAttribute(int16_t(v + 10), 0u), new GStringAttribute(("% screen " + std::to_string(v)).c_str(), 0u)));
    }
    g.configuration()->insert(maps);
    g.configuration()->insert(halftones);
    // Three pairs of a colour map code and a halftone code: (1, 11), (2, 12) and (3, 13). The
    // first pair yields "% map 1" and then "% screen 1", and the others follow in this order.
    job()->insert(new GColorSmartAttribute(objectid::kColorSmartSettings, 1, 11, 2, 12, 3, 13));
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    EXPECT_NE(channel.text().find("gsave\r\n% map 1\r\n% screen 1\r\n% map 2\r\n% screen 2\r\n% map 3\r\n% screen 3\r\n"),
              std::string::npos);
    expectRuns(1);
}

// In raw mode the driver's procedures are opened for its own drawing and
// closed again for the application's.
TEST_F(PostScriptFrame, RawModeOpensTheProceduresOnlyForTheDriversDrawing) {
    set(job(), driver::kAttrChannelMode, 1);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    ASSERT_EQ(passThrough("%!PS\n"), 0);
    // This switch to the driver's drawing is what writes the procset and its begin; the data
    // before it went out alone.
    g.setDrawingMode(1);
    // Passing data through switches back to the application by itself, so the closing end must
    // come before this text. The showpage is the application's own, as raw mode writes no page
    // frame.
    ASSERT_EQ(passThrough("0 setgray 72 72 144 144 rectfill showpage\n"), 0);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    const std::size_t open = out.find("QV_Standard_Proc begin\r\n");
    // Searched from the begin onwards, so that an earlier end in the procset's text is not taken
    // for the closing one.
    const std::size_t close = out.find("end\r\n", open);
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_LT(close, out.find("144 144 rectfill showpage"));
    EXPECT_EQ(out.find("%%Page:"), std::string::npos);
    if (qvtest::ghostscript().empty()) return;
    // Raw output is the application's PostScript itself and goes to Ghostscript as it stands, with
    // nothing to extract.
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(out);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    // The square runs from 72 to 72 + 144 = 216 points, so (100, 100) lies inside it.
    EXPECT_EQ(run.pages[0].at(100, run.pages[0].height - 100), 0);
}

// With coordinate switching, the application's data gets the page in
// points with the origin at the sheet's bottom left, and the driver's
// coordinates come back after it.
TEST_F(PostScriptFrame, CoordinateSwitchingMovesBetweenDotsAndPoints) {
    page()->insert(a4());
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    ps::postScriptMembers(g).coordinateSwitching = 1;
    g.setDrawingMode(1);
    g.setDrawingMode(2);
    g.setDrawingMode(1);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    const std::size_t at = out.find("%%EndPageSetup\r\n");
    ASSERT_NE(at, std::string::npos);
    // The application's data starts on the whole page (Y, initclip), in
    // points; the driver's dots come back after it.
    const std::string expected = "Y\r\n-100 6916 AE\r\n8.3333 -8.3333 AC\r\n.1200 -.1200 AC\r\n100 -6916 AE\r\n";
    // Sixteen characters skip "%%EndPageSetup" and its line end. The numbers follow from the A4
    // media: 7016 - 100 = 6916 dots, 600 / 72 = 8.3333 dots to a point, 72 / 600 = .12 points to a
    // dot. The way back scales first and then moves by the opposite offset, undoing the two steps
    // in reverse order; the minus on y turns the axis over.
    EXPECT_EQ(out.substr(at + 16, expected.size()), expected);
    expectRuns(1);
}

// The sink asks the channel at every buffer whether it closed while the
// channel's count is below 100000 (the channels here never advance it).
TEST_F(PostScriptFrame, TheSinkPollsTheChannel) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    const uint32_t before = channel.polls();
    g.flushStream();
    EXPECT_EQ(channel.polls(), before + 1);
    // 40 blocks of 8000 blanks are 320000 bytes, far above 100000, and the polling still goes on,
    // because the limit looks at the channel's own count, which stays at 0. Blanks change nothing
    // in the PostScript.
    const std::string block(8000, ' ');
    for (int i = 0; i < 40; ++i) {
        g.context()->writeString(block);
        g.flushStream();
    }
    // One poll for the first flush and 40 for those in the loop.
    EXPECT_EQ(channel.polls() - before, 41u);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
}

// Application data that does not end in white space stands apart from the
// driver's next operator, however it went out.
TEST_F(PostScriptFrame, ApplicationDataEndsBeforeTheDriversNextOperator) {
    struct Case {
        const char* name;
        uint32_t setting;
        int16_t value;
    };
    for (const Case c : {Case{"ascii", ps::setting::kAsciiData, 1}, Case{"binary", ps::setting::kAsciiData, 0},
                         Case{"raw", driver::kAttrChannelMode, 1}}) {
        SCOPED_TRACE(c.name);
        channel.text().clear();
        // Open since the set-up: the open is refused and changes nothing.
        (void)channel.open(RWWString(u"doc"));
        set(job(), ps::setting::kAsciiData, 1);
        // Attributes stay in the job's state from case to case, so raw mode is taken out before
        // the present case puts in its own setting.
        if (GObject* old = job()->findById(driver::kAttrChannelMode)) delete job()->remove(old);
        set(job(), c.setting, c.value);
        ASSERT_EQ(startDocument(), 0);
        ASSERT_EQ(startPage(), 0);
        const bool raw = c.setting == driver::kAttrChannelMode;
        if (raw) {
            ASSERT_EQ(passThrough("%!PS\n"), 0);
        }
        // There is no blank or line end after rectfill. An operator written directly behind it
        // would fuse with it into one unknown name.
        ASSERT_EQ(passThrough("0 setgray 72 72 144 144 rectfill"), 0);
        g.setDrawingMode(1);
        if (raw) {
            // In raw mode the application has to ask for the page itself; otherwise the driver's
            // page end does it.
            ASSERT_EQ(passThrough("showpage"), 0);
        }
        ASSERT_EQ(endPage(), 0);
        ASSERT_EQ(endDocument(), 0);
        if (raw) {
            // The procset is the first thing the driver writes after raw data, because it is sent
            // only when the driver starts to draw.
            EXPECT_NE(channel.text().find("rectfill\r\n%%BeginResource: procset QV_Standard_Proc"), std::string::npos);
        } else {
            // Undoing the binary quoting first lets one search serve both the ascii and the binary
            // case.
            EXPECT_NE(qvtest::untbcp(channel.text()).find("rectfill\r\n"), std::string::npos);
        }
        if (qvtest::ghostscript().empty()) continue;
        const std::string job = raw ? channel.text() : qvtest::postscriptOfStream(channel.text());
        const qvtest::GhostscriptRun run = qvtest::runGhostscript(job);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.clean()) << run.output;
        ASSERT_EQ(run.pages.size(), 1u);
        EXPECT_EQ(run.pages[0].at(100, run.pages[0].height - 100), 0);
    }
}

// Raw mode 2 leaves the coordinates alone; raw mode 1 switches them.
TEST_F(PostScriptFrame, RawModeTwoWritesNoCoordinateSwitch) {
    page()->insert(a4());
    for (int16_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        channel.text().clear();
        set(job(), driver::kAttrChannelMode, mode);
        ASSERT_EQ(startDocument(), 0);
        ASSERT_EQ(startPage(), 0);
        // Switching is turned on for both modes, so its absence under mode 2 is due to the mode
        // alone.
        ps::postScriptMembers(g).coordinateSwitching = 1;
        g.setDrawingMode(1);
        g.setDrawingMode(2);
        ASSERT_EQ(endPage(), 0);
        ASSERT_EQ(endDocument(), 0);
        // AC ends the scaling lines of a coordinate switch. One must appear under mode 1 and none
        // under mode 2.
        EXPECT_EQ(channel.text().find(" AC\r\n") != std::string::npos, mode == 1) << channel.text();
    }
}

// A document without a page is still a whole DSC document of no page.
TEST_F(PostScriptFrame, ADocumentWithoutPagesHasItsHeader) {
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    // No page start came to bring out the header, so the document end has to see that it is
    // written before the trailer.
    EXPECT_EQ(out.rfind("%!PS-Adobe-3.0\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("%%Pages: 0\r\n"), std::string::npos);
    expectRuns(0);
}

// In raw mode a failed write is answered once, and nothing more is written.
TEST_F(PostScriptFrame, RawModeKeepsTheWriteFailure) {
    set(job(), driver::kAttrChannelMode, 1);
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    channel.failFrom(1, 42);
    // Raw data is written at once, so this very call meets the failure; in a DSC job it comes to
    // light at the page end.
    EXPECT_EQ(passThrough("%!PS\n"), 42);
    const uint32_t calls = channel.calls();
    EXPECT_EQ(passThrough("0 0 moveto\n"), 0) << "answered once";
    EXPECT_EQ(channel.calls(), calls) << "nothing more is written";
    EXPECT_EQ(endPage(), 0);
    EXPECT_EQ(endDocument(), 0);
}

// Setting 442: any value above 0 asks for the extended print area.
TEST_F(PostScriptFrame, TheExtendedPrintAreaFollowsSetting442) {
    for (const auto& [value, line] : {std::pair<int16_t, const char*>{0, "/ExtendedPrintArea false"},
                                      {1, "/ExtendedPrintArea true"},
                                      {2, "/ExtendedPrintArea true"}}) {
        SCOPED_TRACE(value);
        channel.text().clear();
        set(job(), driver::kAttrMarginsSwitch, value);
        ASSERT_EQ(startDocument(), 0);
        ASSERT_EQ(printPage(), 0);
        ASSERT_EQ(endDocument(), 0);
        EXPECT_NE(channel.text().find(line), std::string::npos);
        expectRuns(1);
    }
}

// A tray whose printer position is 0 is asked for like any other.
TEST_F(PostScriptFrame, ATrayAtPositionZeroIsSelected) {
    // Tray 7 is at printer position 0 and tray 8 at 4, while tray 9 has no entry. The pages use 8,
    // 7 and 9 in turn, so a position of 0 has to be told apart from a tray that was not found.
    auto* trays = new MAssociationList(driver::setting::kTrayMap);
    trays->insert(new MPersistentAssociation(new GValueAttribute(int16_t(7), 0u), new GValueAttribute(int16_t(0), 0u)));
    trays->insert(new MPersistentAssociation(new GValueAttribute(int16_t(8), 0u), new GValueAttribute(int16_t(4), 0u)));
    g.configuration()->insert(trays);
    ASSERT_EQ(startDocument(), 0);
    set(page(), driver::kAttrFirstTray, 8);
    ASSERT_EQ(printPage(), 0);
    set(page(), driver::kAttrFirstTray, 7);
    ASSERT_EQ(printPage(), 0);
    set(page(), driver::kAttrFirstTray, 9);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    EXPECT_NE(out.find("/MediaPosition 4"), std::string::npos);
    EXPECT_NE(out.find("/MediaPosition 0"), std::string::npos);
    EXPECT_EQ(count(out, "/MediaPosition"), 2u) << "a tray without a position sends nothing";
    expectRuns(3);
}

// The title is cut at a character's start, never inside its UTF-8 bytes.
TEST_F(PostScriptFrame, TheTitleIsCutBetweenCharacters) {
    // In UTF-8 each of the last two characters takes two bytes, the first of them bytes 200 and
    // 201. A cut after 200 bytes would leave half a character, so the title has to end at 199.
    std::u16string name(199, u'x');
    name += u"\u00e9\u00e9";
    ASSERT_EQ(startDocument(name), 0);
    ASSERT_EQ(printPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    const std::string& out = channel.text();
    const std::size_t at = out.find("%%Title: ") + 9;
    const std::string title = out.substr(at, out.find("\r\n", at) - at);
    EXPECT_EQ(title, std::string(199, 'x'));
}

// The page's transform is in force from the page's start: application
// PostScript runs in the page's points whether it comes before the driver's
// drawing or after it.
TEST_F(PostScriptFrame, ApplicationDataMeetsThePageInPointsOnEveryPage) {
    page()->insert(a4());
    page()->insert(new GTransformAttribute(0, GPoint16{100, 100}, GRealPoint(GReal(int32_t{1}), GReal(int32_t{1}))));
    ASSERT_EQ(startDocument(), 0);
    // 600 dots per inch is the resolution in which the A4 media gives its sizes.
    ps::postScriptMembers(g).resolutionX = ps::postScriptMembers(g).resolutionY = 600;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(startPage(), 0);
        // On the second page the driver draws first: its drawing puts the
        // page's transform in force.
        if (n == 1) {
            ASSERT_EQ(g.onTransformAttribute(*g.pageTransform()), 0);
        }
        // Page 1 gets this data before any drawing and page 2 after the driver's transform, yet
        // the same pixel checks hold for both.
        ASSERT_EQ(passThrough("0 setgray 72 72 144 144 rectfill\n"), 0);
        ASSERT_EQ(endPage(), 0);
    }
    ASSERT_EQ(endDocument(), 0);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(channel.text()));
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 2u);
    for (const qvtest::GrayPage& p : run.pages) {
        // The square runs from 72 to 216 points, so 212 is inside and 222 and 60 are outside. The
        // page's offset of 100 dots is 100 * 72 / 600 = 12 points. A shift by that much one way
        // would cover 222 and the other way 60, so an offset missed or applied twice shows.
        EXPECT_EQ(p.at(72 + 140, p.height - 72 - 140), 0) << "a 2-inch square from (1, 1) inch";
        EXPECT_EQ(p.at(72 + 150, p.height - 72 - 150), 255);
        EXPECT_EQ(p.at(60, p.height - 60), 255);
    }
}

// An application's initmatrix returns to the page's own matrix (points
// from the bottom left), not past the driver's page set-up.
TEST_F(PostScriptFrame, InitmatrixKeepsThePagesOwnMatrix) {
    page()->insert(a4());
    ASSERT_EQ(startDocument(), 0);
    ASSERT_EQ(startPage(), 0);
    // initmatrix has to cancel the translate but keep the page's matrix, which puts the square at
    // 72 to 216 points. With the translate still in force it would start at 372, and the pixel
    // checked below would stay white.
    ASSERT_EQ(passThrough("gsave 300 300 translate initmatrix 0 setgray 72 72 144 144 rectfill grestore\n"), 0);
    ASSERT_EQ(endPage(), 0);
    ASSERT_EQ(endDocument(), 0);
    // The job must carry the driver's own definition, because the built-in operator would go back
    // to the device's matrix.
    EXPECT_NE(channel.text().find("/initmatrix {"), std::string::npos);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(channel.text()));
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(run.pages[0].at(140, run.pages[0].height - 140), 0);
}
