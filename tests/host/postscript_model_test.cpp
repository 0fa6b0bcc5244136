// Jobs printed by the qvprint program on printers of the PostScript model:
// a PJL job that enters PostScript, one DSC document with one page per
// page at the job's paper, orientation, duplex and copies, then the PJL end
// of job. Ghostscript runs every job: no error, the pages the trailer
// counts, at their size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/ghostscript_check.h"

namespace {

using namespace hosttest;

// The stream of the job file printed on the printer `printer` of the store.
std::string printFile(Store& store, const std::string& printer, const fs::path& jobFile) {
    const fs::path out = store.path() / "ps.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(out.string()) + " --printer " + quoted(printer));
    EXPECT_EQ(run.status, 0) << run.out;
    return hosttest::readFile(out);
}

// The same for a job description given as text.
std::string printJob(Store& store, const std::string& printer, const std::string& jobText) {
    const fs::path jobFile = store.path() / "job.job";
    {
        std::FILE* f = std::fopen(jobFile.string().c_str(), "wb");
        std::fwrite(jobText.data(), 1, jobText.size(), f);
        std::fclose(f);
    }
    return printFile(store, printer, jobFile);
}

void createPrinter(Store& store, const std::string& name = "ps") {
    const Outcome made = hosttest::qvprint(store.storeOption() + " printer create " + name + " --model ps-600");
    ASSERT_EQ(made.status, 0) << made.out;
}

// The stream is a PJL job around PostScript.
void expectPjlFrame(const std::string& stream) {
    EXPECT_EQ(stream.rfind("\x1b%-12345X@PJL JOB NAME=", 0), 0u);
    EXPECT_NE(stream.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"), std::string::npos);
    const std::size_t eoj = stream.rfind("\x1b%-12345X@PJL EOJ");
    ASSERT_NE(eoj, std::string::npos);
    EXPECT_EQ(stream.find("\x1b%-12345X", stream.find("ENTER LANGUAGE")), eoj)
        << "nothing in the PostScript ends the PJL job early";
}

// Ghostscript's pages of the stream: the run is clean and gives `sheets`
// pages of `width` x `height` points; the trailer counts `pages`.
std::vector<qvtest::GrayPage> expectPrints(const std::string& stream, int pages, int sheets, int width, int height) {
    const std::string job = qvtest::postscriptOfStream(stream);
    EXPECT_EQ(qvtest::dscPageCount(job), pages);
    if (qvtest::ghostscript().empty()) return {};
    const qvtest::GhostscriptRun run = qvtest::runGhostscript(job);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    EXPECT_EQ(int(run.pages.size()), sheets);
    for (const qvtest::GrayPage& page : run.pages) {
        EXPECT_EQ(page.width, width);
        EXPECT_EQ(page.height, height);
    }
    return run.pages;
}

}  // namespace

TEST(PostScriptModel, TheSampleJobIsAPjlFramedDscDocument) {
    Store store;
    createPrinter(store);
    const std::string stream =
        printFile(store, "ps", fs::path(qvtest::sourceDir()) / "examples" / "quarterly-report.job");
    expectPjlFrame(stream);
    const std::string job = qvtest::postscriptOfStream(stream);
    EXPECT_EQ(job.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_NE(job.find("%%Title: Quarterly report\r\n"), std::string::npos);
    EXPECT_NE(job.find("/HWResolution [600 600]"), std::string::npos);
    EXPECT_NE(job.find("/PageSize [612 792]"), std::string::npos);
    expectPrints(stream, 3, 3, 612, 792);
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "no Ghostscript on this machine";
}

TEST(PostScriptModel, A4LandscapeDuplexCopies) {
    Store store;
    createPrinter(store);
    const std::string stream = printJob(store, "ps",
                                        "job \"settings\"\n"
                                        "paper A4\n"
                                        "orientation landscape\n"
                                        "duplex long\n"
                                        "copies 2\n"
                                        "page\nrect 100 100 200 200\nendpage\n"
                                        "page\nrect 100 100 200 200\nendpage\n");
    expectPjlFrame(stream);
    const std::string job = qvtest::postscriptOfStream(stream);
    EXPECT_NE(job.find("/PageSize [842 595]"), std::string::npos);
    EXPECT_NE(job.find("/NumCopies 2"), std::string::npos);
    EXPECT_NE(job.find("/Duplex true"), std::string::npos);
    EXPECT_NE(stream.find("@PJL SET DUPLEX=ON\r\n"), std::string::npos);
    // Two pages, each printed twice, on A4 turned.
    expectPrints(stream, 2, 4, 842, 595);
}

// A printer whose stored defaults ask for binary data: the job switches the
// channel to TBCP after the language line, and every byte that could act on
// the channel is quoted.
TEST(PostScriptModel, APrinterAskingForBinaryDataQuotesTheJobWithTbcp) {
    Store store;
    ASSERT_EQ(qvtest::createModelPrinter(
                  store.path(), store.printers(), "bin",
                  [](std::string& model) {
                      const std::size_t at = model.find("value 574 1");
                      if (at == std::string::npos) return false;
                      model.replace(at, 11, "value 574 0");
                      return true;
                  },
                  "ps-600"),
              "");
    const std::string stream = printJob(store, "bin",
                                        "job \"binary\"\n"
                                        "page\n"
                                        "passthrough \"0 setgray 72 72 144 144 rectfill % \\x04\\x1b\\x03\\x01\\n\"\n"
                                        "endpage\n");
    expectPjlFrame(stream);
    const std::size_t language = stream.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
    ASSERT_NE(language, std::string::npos);
    const std::size_t body = language + std::string("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n").size();
    EXPECT_EQ(stream.substr(body, 6), std::string("\x01M%!PS"));
    const std::string quoted = stream.substr(body, stream.find("\x1b%-12345X", body) - body);
    for (const char control : {'\x03', '\x04', '\x1b'})
        EXPECT_EQ(quoted.find(control), std::string::npos) << int(control);
    EXPECT_NE(quoted.find("% \x01\x44\x01\x5b\x01\x43\x01\x41\n"), std::string::npos);
    const auto pages = expectPrints(stream, 1, 1, 612, 792);
    if (pages.empty()) return;
    EXPECT_EQ(pages[0].at(100, 792 - 100), 0) << "the application's square is painted";
}

// Application PostScript passed through goes into its page as it is, but
// for a universal exit, which would end the printer's job early.
TEST(PostScriptModel, ApplicationPostScriptPassedThroughPrintsInItsPage) {
    Store store;
    createPrinter(store);
    const std::string stream =
        printJob(store, "ps",
                 "job \"Application PostScript\"\n"
                 "page\n"
                 "passthrough \"gsave 0 setgray 72 72 144 144 rectfill grestore\\n\"\n"
                 "endpage\n"
                 "page\n"
                 "passthrough \"\\x1b%-12345X@PJL EOJ\\n\"\n"
                 "passthrough \"0 setgray 300 400 100 100 rectfill\\n\"\n"
                 "endpage\n");
    expectPjlFrame(stream);
    const std::string job = qvtest::postscriptOfStream(stream);
    const std::size_t square = job.find("gsave 0 setgray 72 72 144 144 rectfill grestore\n");
    ASSERT_NE(square, std::string::npos);
    EXPECT_LT(job.find("%%Page: 1 1"), square);
    EXPECT_LT(square, job.find("%%Page: 2 2"));
    const auto pages = expectPrints(stream, 2, 2, 612, 792);
    if (pages.size() != 2) return;
    EXPECT_EQ(pages[0].at(100, 792 - 100), 0);
    EXPECT_EQ(pages[0].at(400, 300), 255);
    EXPECT_EQ(pages[1].at(350, 792 - 450), 0);
    EXPECT_EQ(pages[1].at(100, 792 - 100), 255);
}

// Application PostScript around driver text: a save level the application
// opens and closes between driver text takes none of the driver's fonts or
// encodings with it (the Helvetica line prints the same after the restore
// as inside it; the DejaVu lines on either side of it print, and so does
// the next page); data ending in a comment and a blank does not take the
// driver's next operator into the comment (the rectangle after it is drawn
// in its place); and a title "(atend)" is not read as the DSC keyword.
TEST(PostScriptModel, ApplicationSaveLevelsAndCommentsLeaveTheDriversTextAndDrawing) {
    Store store;
    createPrinter(store);
    const std::string stream =
        printJob(store, "ps",
                 "job \"(atend)\"\n"
                 "page\n"
                 "text 300 300 \"DejaVu before\" font \"DejaVu Sans\" size 24\n"
                 "passthrough \"/qvsv save def\\n\"\n"
                 "text 300 600 \"Helvetica: \\xc3\\xa9\\xc3\\xbc\\xc3\\x9f\" font \"Helvetica\" size 24\n"
                 "text 300 900 \"DejaVu inside\" font \"DejaVu Sans\" size 24\n"
                 "passthrough \"qvsv restore\\n\"\n"
                 "text 300 1200 \"Helvetica: \\xc3\\xa9\\xc3\\xbc\\xc3\\x9f\" font \"Helvetica\" size 24\n"
                 "text 300 1500 \"DejaVu after: q\" font \"DejaVu Sans\" size 24\n"
                 "passthrough \"gsave 0 setgray 72 72 36 36 rectfill grestore % my note \"\n"
                 "rect 300 2000 300 300\n"
                 "endpage\n"
                 "page\n"
                 "text 300 300 \"Page two\" font \"DejaVu Sans\" size 24\n"
                 "endpage\n");
    expectPjlFrame(stream);
    const std::string job = qvtest::postscriptOfStream(stream);
    EXPECT_NE(job.find("%%Title: (\\(atend\\))\r\n"), std::string::npos);
    EXPECT_EQ(job.find("%%Title: (atend)"), std::string::npos);
    EXPECT_NE(job.find("% my note \r\n"), std::string::npos) << "the comment's line is ended";
    const auto pages = expectPrints(stream, 2, 2, 612, 792);
    if (pages.size() != 2) return;
    // At 72 dpi a job's pixel y lies at 18 + y * 72 / 600 points.
    const auto ink = [](const qvtest::GrayPage& page, int baseline, std::vector<int>* columns) {
        const int y0 = 18 + baseline * 72 / 600;
        int n = 0;
        for (int x = 0; x < page.width; ++x) {
            int c = 0;
            for (int y = y0 - 24; y < y0 + 8; ++y) c += page.at(x, y) < 128;
            if (columns) columns->push_back(c);
            n += c;
        }
        return n;
    };
    std::vector<int> inside, after;
    ASSERT_GT(ink(pages[0], 600, &inside), 50);
    ink(pages[0], 1200, &after);
    int differ = 0, total = 0;
    for (std::size_t x = 0; x < inside.size(); ++x) {
        differ += std::abs(inside[x] - after[x]);
        total += inside[x];
    }
    EXPECT_LE(differ, total / 20) << "the Helvetica line prints the same after the restore";
    for (const int baseline : {300, 900, 1500}) EXPECT_GT(ink(pages[0], baseline, nullptr), 50) << baseline;
    EXPECT_GT(ink(pages[1], 300, nullptr), 50) << "the second page";
    EXPECT_EQ(pages[0].at(72, 276), 0) << "the rectangle after the comment";
}

// A font larger than the printer's whole memory is kept for the job and
// does not count against the memory left: the small fonts beside it stay in
// the printer as they do in a printer with memory enough for all, rather
// than each newcomer evicting the others. Type 42 downloads, 1 MiB against
// 8 MiB: the same font arrays, about the same stream.
TEST(PostScriptModel, AKeptOversizedFontLeavesRoomForTheSmallFonts) {
    Store store;
    const auto printer = [&](const std::string& name, const char* memory) {
        return qvtest::createModelPrinter(
            store.path(), store.printers(), name,
            [memory](std::string& model) {
                const std::size_t type42 = model.find("value 570 1");
                const std::size_t size = model.find("value 307 800");
                if (type42 == std::string::npos || size == std::string::npos) return false;
                model.replace(type42, 11, "value 570 0");
                model.replace(model.find("value 307 800"), 13, std::string("value 307 ") + memory);
                return true;
            },
            "ps-600");
    };
    ASSERT_EQ(printer("small", "100"), "");
    ASSERT_EQ(printer("large", "800"), "");
    // The three DejaVu faces' arrays fit in 1 MiB together; Droid Sans
    // Fallback's is larger than the memory.
    std::string text = "job \"Memory\"\n";
    for (int page = 0; page < 8; ++page) {
        const std::string n = std::to_string(page);
        text += "page\n"
                "text 300 300 \"Fallback \\xe4\\xb8\\xad " + n + "\" font \"Droid Sans Fallback\" size 12\n"
                "text 300 600 \"Serif " + n + "\" font \"DejaVu Serif\" size 12\n"
                "text 300 900 \"Oblique " + n + "\" font \"DejaVu Sans Mono Oblique\" size 12\n"
                "text 300 1200 \"Bold oblique " + n + "\" font \"DejaVu Sans Mono Bold Oblique\" size 12\n"
                "endpage\n";
    }
    const std::string small = printJob(store, "small", text);
    const std::string large = printJob(store, "large", text);
    const auto arrays = [](const std::string& stream) {
        std::size_t n = 0;
        for (std::size_t at = stream.find("/fontstring"); at != std::string::npos;
             at = stream.find("/fontstring", at + 1))
            n += stream.compare(at + 14, 2, " [") == 0 ? 1 : 0;  // "/fontstringNNN [" begins an array
        return n;
    };
    EXPECT_EQ(arrays(large), 4u);
    EXPECT_EQ(arrays(small), arrays(large)) << "no font evicted and sent again";
    EXPECT_LT(small.size(), large.size() + large.size() / 20);
    expectPrints(small, 8, 8, 612, 792);
}

// Which face a line prints in depends on that line alone: a Courier line
// prints in the printer's Courier before and after a Courier line the
// printer's font cannot show (which goes in the face standing for it,
// downloaded), on this page and the next. The downloaded face's line goes
// without per-character advances where the face's widths place it.
TEST(PostScriptModel, EachLineChoosesItsFaceAlone) {
    Store store;
    createPrinter(store);
    const std::string stream = printJob(store, "ps",
                                        "job \"faces\"\n"
                                        "page\n"
                                        "text 300 300 \"Courier Latin line\" font \"Courier\" size 14\n"
                                        "text 300 600 \"Courier Greek \xce\xb1\xce\xb2\xce\xb3\" font \"Courier\" size 14\n"
                                        "text 300 900 \"Courier Latin line\" font \"Courier\" size 14\n"
                                        "endpage\n"
                                        "page\n"
                                        "text 300 300 \"Courier Latin line\" font \"Courier\" size 14\n"
                                        "text 300 600 \"plain\" font \"DejaVu Sans\" size 14\n"
                                        "endpage\n");
    const std::string job = qvtest::postscriptOfStream(stream);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = job.find("(Courier Latin line)  0 SH", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u) << "every Latin line in the printer's Courier";
    EXPECT_NE(job.find("DefineNewType1Font"), std::string::npos) << "the Greek line in the face downloaded";
    // The DejaVu line (the job's last font selection) in its Type 1 font
    // goes without advances.
    const std::size_t selected = job.rfind(" DF");
    ASSERT_NE(selected, std::string::npos);
    const std::size_t shown = job.find(" SH", selected), advanced = job.find(" XS", selected);
    EXPECT_NE(shown, std::string::npos);
    EXPECT_TRUE(advanced == std::string::npos || advanced > shown) << job.substr(selected, 200);
    expectPrints(stream, 2, 2, 612, 792);
}
