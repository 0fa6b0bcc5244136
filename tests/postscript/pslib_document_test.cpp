// The document frame and the page-device blocks: exact texts for the edge
// cases, and whole jobs run in Ghostscript with their page counts and sizes.
#include <gtest/gtest.h>

#include <string>

#include "postscript/pslib_document.h"
#include "postscript/pslib_encode.h"
#include "support/ghostscript_check.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pslib_document_test {

using postscript::DocumentState;

namespace {

// A job of `pages` empty pages.
std::string job(DocumentState& state, int pages, bool ctrlD = false) {
    std::string out;
    // Each call appends to the same string, so the call order is the order of the job. The state
    // is the caller's own: settings must be made before this, and the caller sees what the job
    // changed in it.
    state.beginDocument(ctrlD, out);
    for (int i = 0; i < pages; ++i) {
        state.beginPage(out);
        state.endPage(out);
    }
    state.endDocument(ctrlD, out);
    return out;
}

std::string pageDevice(DocumentState& state) {
    std::string out;
    // Writing also uses up the pending entries, so a second call on the same state gives a block
    // without them.
    state.writePageDevice(out);
    return out;
}

// The entry lines of a setpagedevice block.
std::string entries(DocumentState& state) {
    // The wrapper is written even when nothing is pending, so an unchanged state gives an empty
    // string here and not a failed check. With duplex off the result is "/Duplex false" and its
    // line end.
    const std::string block = pageDevice(state);
    const std::string head = "[{\r\n<<", tail = ">> setpagedevice\r\n} stopped cleartomark\r\n";
    EXPECT_EQ(block.compare(0, head.size(), head), 0) << block;
    EXPECT_EQ(block.compare(block.size() - tail.size(), tail.size(), tail), 0) << block;
    return block.substr(head.size(), block.size() - head.size() - tail.size());
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after the last match began, so overlapping matches count
    // too: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void expectRuns(const std::string& postscript, int pages, int width, int height) {
    // Skipping, like a failed ASSERT, returns from this helper only and not from the test that
    // called it. Callers therefore make it their last step. Both macros also need the void return
    // type.
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(postscript);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    // The count in the document comments and the number of rendered pages are held to the same
    // value, so a job with several copies cannot use this helper.
    EXPECT_EQ(qvtest::dscPageCount(postscript), pages);
    ASSERT_EQ(int(run.pages.size()), pages) << run.output;
    for (const qvtest::GrayPage& page : run.pages) {
        EXPECT_EQ(page.width, width);
        EXPECT_EQ(page.height, height);
    }
}

}  // namespace

TEST(PostScriptDocument, AThreePageJobIsFramedAndRunsInGhostscript) {
    DocumentState state;
    state.setResolution(600, 600);
    state.setPageSize(612, 792);
    state.setRenderingSetup(1);
    const std::string text = job(state, 3);
    EXPECT_EQ(text.compare(0, 16, "%!PS-Adobe-3.0\r\n"), 0);
    EXPECT_NE(text.find("%%Title: Untitled Document\r\n"), std::string::npos);
    EXPECT_NE(text.find("%%Creator: QV/Brim PS2 Driver\r\n"), std::string::npos);
    for (const char* page : {"%%Page: 1 1\r\n", "%%Page: 2 2\r\n", "%%Page: 3 3\r\n", "(%%[Page: 3]%%) =\r\n"})
        EXPECT_NE(text.find(page), std::string::npos) << page;
    // The total stands in the trailer, after the last page, when the number of pages is known.
    EXPECT_NE(text.find("%%Pages: 3\r\n(%%[LastPage]%%) =\r\n%%EOF\r\n"), std::string::npos);
    // The two "end" lines close the two procset dictionaries that the set-up section opened with
    // "begin".
    EXPECT_NE(text.find("%%DocumentSuppliedResources:\r\n%%+ procset QV_Standard_Proc 1.0 0\r\n"
                        "%%+ procset MS_Win35_Proc 3 1\r\nend\r\nend\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("QV_Standard_Proc begin\r\nMS_Win35_Proc begin\r\n/pagegstatesave gstate def\r\n%%EndSetup\r\n"),
              std::string::npos);
    // The frequency is kept in tenths: the default 1060 is printed as 106.0.
    EXPECT_NE(text.find("106.0 45.0 currentscreen exch pop exch pop setscreen\r\n"), std::string::npos);
    // Each procset is sent once for the whole job, not once per page.
    EXPECT_EQ(count(text, "%%BeginResource: procset"), 2u);
    expectRuns(text, 3, 612, 792);
}

TEST(PostScriptDocument, BinaryAndControlDPrefixes) {
    DocumentState state;
    state.binary = 1;
    const std::string text = job(state, 1, true);
    // Three prefix bytes and the 16 of the header line make 19. Control-D comes before the binary
    // mark 01 4D, and the same argument puts another control-D at the very end.
    EXPECT_EQ(text.compare(0, 19, "\x04\x01\x4D%!PS-Adobe-3.0\r\n"), 0);
    EXPECT_EQ(text.back(), '\x04');
    DocumentState plain;
    plain.binary = 1;
    // Without control-D the stream starts at the binary mark, which depends on the binary field
    // alone.
    EXPECT_EQ(job(plain, 1).compare(0, 3, "\x01\x4D%"), 0);
    // The test side undoes the framing the printer would see.
    state.reset();
    state.binary = 1;
    state.setPageSize(612, 792);
    expectRuns(qvtest::postscriptOfStream(job(state, 2, true)), 2, 612, 792);
}

TEST(PostScriptDocument, ProcsetBookkeeping) {
    DocumentState state;
    std::string out;
    state.sendProcset(0, out);
    const size_t once = out.size();
    state.sendProcset(0, out);
    EXPECT_EQ(out.size(), once);
    // Procset 2 is tracked apart from procset 0: it is still sent although 0 is already down, and
    // adds exactly as many bytes as 0 did.
    state.sendProcset(2, out);
    EXPECT_EQ(out.size(), 2 * once);
    EXPECT_EQ(out.compare(0, 45, "%%BeginResource: procset QV_Standard_Proc 1.0"), 0);
    EXPECT_EQ(out.compare(out.size() - 15, 15, "%%EndResource\r\n"), 0);

    // The starting value shows that the name is cleared on failure. Number 3 is unknown and gives
    // an error, while 2 is accepted but has an empty name, so callers must look at the status and
    // not at the name.
    std::string name = "x";
    EXPECT_EQ(postscript::procsetName(3, name), postscript::kStatusNoProcset);
    EXPECT_EQ(name, "");
    EXPECT_EQ(postscript::procsetName(2, name), postscript::kStatusOk);
    EXPECT_EQ(name, "");
    EXPECT_EQ(postscript::procsetName(1, name), postscript::kStatusOk);
    EXPECT_EQ(name, "MS_Win35_Proc");

    out.clear();
    state.openProcset(0, out);
    state.openProcset(1, out);
    // Drops the text of the opening calls, so that only what closing writes is compared below.
    out.clear();
    // PostScript's "end" pops the top dictionary, whichever it is. Closing 0 while 1 is still open
    // would remove the wrong one, so nothing is written until 1 has been closed.
    state.closeProcset(0, out);  // not the innermost
    EXPECT_EQ(out, "");
    state.closeProcset(1, out);
    state.closeProcset(0, out);
    EXPECT_EQ(out, "end\r\nend\r\n");
    // Already closed, so no further "end" is written; an extra one would pop a dictionary that the
    // procsets did not push.
    state.closeProcset(0, out);
    EXPECT_EQ(out, "end\r\nend\r\n");
}

TEST(PostScriptDocument, TitleAndLevelCheckCannotBreakTheProlog) {
    DocumentState state;
    // A raw line end would end the title comment: the second line would then close the header
    // early and "erasepage" would run as code. The title is 433 characters long, well past the
    // limit checked below.
    state.setTitle("Report\r\n%%EndComments\r\nerasepage " + std::string(400, 'x'));
    state.setErrorHandler(1);
    state.setPageSize(612, 792);
    const std::string text = job(state, 1);
    const size_t title = text.find("%%Title: ");
    ASSERT_NE(title, std::string::npos);
    const std::string line = text.substr(title, text.find("\r\n", title) - title);
    // Nine characters for the "%%Title: " prefix and 200 for the title, which is cut there.
    EXPECT_EQ(line.size(), 9u + 200u);
    // CR and LF each become one space, hence the double spaces. Searching backwards from position
    // 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("%%Title: Report  %%EndComments  erasepage xxxx", 0), 0u) << line;
    // The level check ends its line even when nothing follows it but the procsets.
    EXPECT_NE(text.find("} stopped cleartomark\r\nQV_Standard_Proc begin\r\n"), std::string::npos);
    EXPECT_NE(text.find("%%BeginResource: file QV_PS_ErrorHandler 1.0 0\r\n"), std::string::npos);
    // The error handler must also be listed among the supplied resources, not just sent.
    EXPECT_NE(text.find("%%+ file QV_PS_ErrorHandler 1.0 0\r\n"), std::string::npos);
    expectRuns(text, 1, 612, 792);
}

TEST(PostScriptDocument, DuplexLines) {
    struct Case {
        int duplex;
        uint8_t orientation;
        bool tumbleSwap;
        const char* line;
    };
    // These lines leave the choice to the printer: where FieryXJdict is known the first braces
    // run, otherwise the second, and the two differ only in Tumble.
    const char* fieryLong = "userdict /FieryXJdict known {/Duplex true /Tumble false}{/Duplex true /Tumble true} ifelse";
    const char* fieryShort = "userdict /FieryXJdict known {/Duplex true /Tumble true}{/Duplex true /Tumble false} ifelse";
    // With duplex 1, orientation 0 gives tumble true, and orientation 2 with tumbleSwap gives
    // false. Orientations 1 and 3 give the printer-side test instead, with or without the swap.
    // With duplex 2, orientation 3 with the swap gives a fixed line, while 1 without it gives the
    // printer-side test. Values other than 1 and 2, such as 7, turn duplex off.
    const Case cases[] = {
        {1, 0, false, "/Duplex true /Tumble true"}, {1, 2, true, "/Duplex true /Tumble false"},
        {1, 1, false, fieryLong},                   {1, 3, true, fieryLong},
        {2, 0, false, "/Duplex true /Tumble false"}, {2, 3, true, "/Duplex true /Tumble false"},
        {2, 1, false, fieryShort},                  {0, 0, false, "/Duplex false"},
        {7, 1, false, "/Duplex false"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so that the block holds the duplex line alone.
        DocumentState state;
        state.orientation = c.orientation;
        state.tumbleSwap = c.tumbleSwap ? 1 : 0;
        state.setDuplex(c.duplex);
        EXPECT_EQ(entries(state), std::string(c.line) + "\r\n") << c.duplex << " " << int(c.orientation);
    }
}

TEST(PostScriptDocument, PageDeviceEntries) {
    DocumentState state;
    EXPECT_EQ(entries(state), "");
    state.setPageSize(792, 612);
    // At orientation 0 the short side is written first, whichever way round the size was given.
    EXPECT_EQ(entries(state), "/PageSize [612 792] /ImagingBBox null\r\n");
    // The same size again is no change, so nothing becomes pending.
    state.setPageSize(792, 612);
    EXPECT_EQ(state.pageDevicePending, 0);
    state.setOrientation(1);
    // The numbers are the same as before, but after the change of orientation they must be written
    // again, now with the long side first.
    state.setPageSize(792, 612);
    EXPECT_EQ(entries(state), "/PageSize [792 612] /ImagingBBox null\r\n");
    // With this flag set, landscape keeps the short side first in the page size.
    state.landscapeRotates = 1;
    state.setPageSize(792, 612);
    EXPECT_EQ(entries(state), "/PageSize [612 792] /ImagingBBox null\r\n");

    DocumentState media;
    // 255 for the position and 0 for the copies are ignored: neither leaves an entry to write.
    media.setMediaPosition(255);
    EXPECT_EQ(media.pageDevicePending, 0);
    media.setNumCopies(0);
    EXPECT_EQ(media.pageDevicePending, 0);
    // An empty type is not ignored like the values above; it writes an explicit null.
    media.setMediaType("");
    EXPECT_EQ(entries(media), "/MediaType null\r\n");
    // Parentheses and backslashes delimit or escape inside a PostScript string, so each gets a
    // backslash in front.
    media.setMediaType("Glossy (heavy) \\ 2");
    EXPECT_EQ(entries(media), "/MediaType (Glossy \\(heavy\\) \\\\ 2)\r\n");

    DocumentState all;
    all.setDeferredMediaSelection(1);
    all.setResolution(600, 600);
    // The argument is not a plain on/off flag: 1 is written as false here, while 4 for the
    // post-rendering setting below is written as true.
    all.setPreRenderingEnhance(1);
    all.setManualFeed(1);
    all.setMediaPosition(3);
    all.setNumCopies(2);
    all.setCollate(1);
    all.setPostRenderingEnhance(4);
    all.setEconoMode(0);
    all.setExtendedPrintArea(1);
    EXPECT_EQ(entries(all),
              "/DeferredMediaSelection true\r\n/HWResolution [600 600]\r\n/PreRenderingEnhance false\r\n"
              "/ManualFeed true\r\n/MediaPosition 3\r\n/NumCopies 2\r\n/Collate true\r\n"
              "/PostRenderingEnhance true\r\n/EconoMode false\r\n/ExtendedPrintArea true\r\n");
    // The first block used up all the pending entries, so the second has none.
    EXPECT_EQ(entries(all), "");
}

TEST(PostScriptDocument, RenderingAndColourModel) {
    DocumentState state;
    // Tenths again: 850 is printed as 85.0.
    state.screenFrequency = 850;
    state.screenAngle = 0;
    state.setRenderingSetup(1);
    std::string out;
    state.writeRenderingSetup(out);
    EXPECT_NE(out.find("\r\n85.0 0.0 currentscreen exch pop exch pop setscreen\r\n"), std::string::npos);
    out.clear();
    // Writing clears the pending mark, so the setup is not repeated until it is set again.
    state.writeRenderingSetup(out);
    EXPECT_EQ(out, "");
    // Setup 0 has no text of its own, but it must not stay pending either.
    state.setRenderingSetup(0);
    state.writeRenderingSetup(out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(state.renderingPending, 0);
    state.writeColourModel(out);
    EXPECT_EQ(out, "<</ProcessColorModel /DeviceGray>> setpagedevice\r\n");
    // The colour model is taken from this field at the time of writing; left at its default it
    // gives DeviceGray.
    state.cmykModel = 1;
    out.clear();
    state.writeColourModel(out);
    EXPECT_EQ(out, "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n");
}

TEST(PostScriptDocument, LandscapeDuplexCopiesRunInGhostscript) {
    DocumentState state;
    state.setResolution(600, 600);
    state.setNumCopies(2);
    state.setCollate(1);
    state.setDuplex(1);
    // Set before the page size, so that 595 by 842 is turned to 842 by 595, both in the entry and
    // in the rendered pages.
    state.setOrientation(1);
    state.setPageSize(595, 842);
    state.negative = 1;
    state.setSetupLine1("<< /CMYKInkSet 0 >> setpagedevice");
    state.setSetupLine2("<< /SpotColorMatching false >> setpagedevice");
    state.setPageSetupLines({"", "% a", "", "", "", ""});
    const std::string text = job(state, 2);
    // Checked ahead of the Ghostscript test, so it also counts on machines where the run is
    // skipped.
    EXPECT_NE(text.find("/PageSize [842 595]"), std::string::npos);
    // Two copies of two pages.
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(text);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    // Two pages in two copies render as four, while the document itself holds only two; expectRuns
    // would reject that.
    ASSERT_EQ(run.pages.size(), 4u);
    EXPECT_EQ(run.pages[0].width, 842);
    EXPECT_EQ(run.pages[0].height, 595);
}

TEST(PostScriptDocument, ResetKeepsThePageCountAndSetUpLines) {
    DocumentState state;
    state.setSetupLine1("% one");
    state.cmykModel = 1;
    state.screenFrequency = 10;
    std::string out;
    state.openProcset(0, out);
    state.beginPage(out);
    // Comes after an open procset and a started page, so that reset has real job state to drop.
    // The page count and the set-up line survive it; the colour model and the screen go back to
    // their defaults, the frequency from 10 to 1060.
    state.reset();
    EXPECT_EQ(state.pageCount, 1);
    EXPECT_EQ(state.setupLine1, "% one");
    EXPECT_EQ(state.cmykModel, 0);
    EXPECT_EQ(state.screenFrequency, 1060);
    EXPECT_EQ(state.downloadedProcsets, 0u);
    EXPECT_EQ(state.openDepth, 0);
}

TEST(PostScriptDocument, AJobBetweenPjlLinesRunsInGhostscript) {
    DocumentState state;
    state.binary = 1;
    state.setPageSize(595, 842);
    const std::string uel = "\x1B%-12345X";
    // The job inside starts with control-D and the binary mark and ends with control-D, so the
    // helper has to remove these as well as the PJL lines on both sides.
    const std::string stream = uel + "@PJL JOB NAME = \"t\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n" + job(state, 2, true) +
                               uel + "@PJL EOJ\r\n" + uel;
    const std::string postscript = qvtest::postscriptOfStream(stream);
    EXPECT_EQ(postscript.compare(0, 14, "%!PS-Adobe-3.0"), 0);
    // The PostScript must end right after its last line, with neither the closing control-D nor
    // any PJL left behind it.
    EXPECT_EQ(postscript.compare(postscript.size() - 7, 7, "%%EOF\r\n"), 0);
    expectRuns(postscript, 2, 595, 842);
}

}  // namespace qvt_pslib_document_test
