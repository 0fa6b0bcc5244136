// PostScript and PCL XL pages held against the other languages' and the
// raster-mode printers' on the printer configurations that change what is
// sent: text as Type 3 bitmaps (printer fonts only), the application's
// state kept around its PostScript, every paper of the models, and the
// booklet on printers that draw their pages as raster. Each job is printed
// through qvprint and rendered (PCL by pcl6, PostScript by Ghostscript).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "postscript/ps_settings.h"
#include "support/print_bench.h"
#include "support/ghostscript_renderer.h"
#include "winnt/winnt_ids.h"

namespace qvt_ps_xl_pages {
namespace {

namespace fs = std::filesystem;

constexpr int kRenderDpi = qvtest::kAveragedRenderDpi;
constexpr int kAveraged = qvtest::kAveragedDots;
qvtest::Tolerance tolerance() { return qvtest::averagedPageTolerance(); }

// Darkness (0 white, 1 black) of a page's square of `side` job pixels at
// (x, y) of the printable area, rendered at 100 pixels an inch.
double darkness(const qvtest::GrayPicture& page, int x, int y, int side) {
    const auto at = [](int v) { return static_cast<uint32_t>((v + 150) / kAveraged); };
    return 1.0 - page.mean(at(x), at(y), at(x + side), at(y + side)) / 255.0;
}

class PsXlPages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& why : {bench.unavailable(), bench.unavailable(qvtest::stockPrinter("ps-600"))})
            if (!why.empty()) GTEST_SKIP() << why;
    }

    // The printer made in the bench's store; "" when it is, else why not.
    std::string add(const qvtest::PrinterSpec& printer) {
        printers_[printer.name] = printer;
        return bench.make(printer);
    }

    void create(const std::string& name, const std::string& model) {
        ASSERT_EQ(add(qvtest::stockPrinter(model, name)), "");
    }

    // A printer of `model` whose DEVMODE option flags also hold `flags`
    // (as an application's settings would ask).
    void createWithOptionFlags(const std::string& name, const std::string& model, uint32_t flags) {
        ASSERT_EQ(add(qvtest::editedPrinter(name, model, {}, flags)), "");
    }

    std::string job(const std::string& name, const std::string& text) {
        return bench.jobFile(name, text).string();
    }

    // The job printed on the printer named `printer` and rendered by its
    // language's interpreter (or by `renderer` at `dpi`).
    qvtest::RenderedJob print(const std::string& file, const std::string& printer, int dpi = kRenderDpi,
                              const qvtest::PageRenderer* renderer = nullptr) {
        if (renderer) return bench.print(file, printer, qvtest::PrintBench::renderedBy(*renderer, dpi));
        return bench.print(file, printers_.at(printer));
    }

    // Where the job's pages on `printer` differ from its pages on
    // `reference`.
    std::vector<std::string> differences(const std::string& file, const std::string& reference,
                                         const std::string& printer,
                                         const qvtest::Tolerance& within = tolerance()) {
        const qvtest::RenderedJob a = print(file, reference);
        const qvtest::RenderedJob b = print(file, printer);
        if (!a.error.empty()) return {reference + ": " + a.error};
        if (!b.error.empty()) return {printer + ": " + b.error};
        return qvtest::comparePages(a.pages, b.pages, within);
    }

    // Pages rendered at 600 dpi, 6 x 6 dots averaged into a pixel.
    qvtest::PrintBench bench{kAveraged, false, kRenderDpi};
    std::map<std::string, qvtest::PrinterSpec> printers_;
};

// A string with a character beyond 16 bits reaches the driver as glyph
// indices. Printed as Type 3 bitmaps in the same font as a string of
// character codes, each keeps its own letters, whichever comes first
// ("d" is glyph 71 of DejaVu Sans, the code of "G").
TEST_F(PsXlPages, Type3TextOfGlyphIndicesKeepsItsLettersBesideCharacterCodes) {
    create("pcl", "pcl5e-600");
    createWithOptionFlags("ps3", "ps-600", winnt::kFlagDeviceFontsOnly);
    const std::string codes = "text 200 300 \"G\" font \"DejaVu Sans\" size 24\n";
    const std::string glyphs = "text 200 700 \"d \xF0\x90\x8C\x80\" font \"DejaVu Sans\" size 24\n";
    for (const bool glyphsFirst : {false, true}) {
        SCOPED_TRACE(glyphsFirst ? "glyph indices first" : "character codes first");
        const std::string file = job("type3", "job \"Type 3\"\npage\n" + (glyphsFirst ? glyphs + codes : codes + glyphs) +
                                                  "endpage\n");
        const std::vector<std::string> found = differences(file, "pcl", "ps3");
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
        const std::string stream = hosttest::readFile(bench.scratch() / "type3-ps3.prn");
        EXPECT_NE(stream.find("] AddImg"), std::string::npos) << "the text did not go as bitmaps";
    }
}

// Application PostScript that opens a save level in one piece of data and
// restores it in a later one: the driver's text, fills, pens and clip
// between the two and after them print as they print without the
// application's data. With the application's state kept, not in the
// application's points (its data moves them); without it, in the pens and
// brushes the driver set, not those the restore brings back or the data
// set (the fill after the restore is of the brush set inside the save).
TEST_F(PsXlPages, DrawingAroundAnApplicationsSaveLevelKeepsTheDriversPlaceAndState) {
    create("ps", "ps-600");
    createWithOptionFlags("ps-kept", "ps-600", postscript::kFlagKeepApplicationState);
    // A clip, a fill and a pen before the data, to be kept after it.
    const std::string before =
        "clip rect 200 1100 2000 250\n"
        "rect 300 700 800 300 gray 20\n"
        "path move 300 500 line 2000 500 stroke width 12\n";
    const std::string drawing =
        "text 200 1300 \"Inside the save\" size 36\n"
        "rect 1300 1000 800 500 gray 50\n"
        "path move 300 1150 line 2000 1150 stroke width 12\n"
        "clip page\n"
        "rect 300 1600 800 300\n"
        "rect 1300 1600 800 300 gray 50\n";
    // The fill after the restore is of the brush the last fill before it set.
    const std::string after = "rect 300 2600 800 500 gray 50\ntext 200 2300 \"After the restore\" size 36\n";
    const std::string plain = job("plain", "job \"Kept\"\npage\n" + before + drawing + after + "endpage\n");
    const qvtest::RenderedJob expected = print(plain, "ps");
    ASSERT_EQ(expected.error, "");
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the application's state kept" : "the application's state not kept");
        const std::string state = kept ? "0.7 setgray 1 setlinewidth initclip 72 72 translate" : "0.7 setgray 1 setlinewidth initclip";
        const std::string withData =
            job("data", "job \"Kept\"\npage\n" + before + "passthrough \"/qvA save def " + state + "\\n\"\n" +
                            drawing + "passthrough \"qvA restore\\n\"\n" + after + "endpage\n");
        const qvtest::RenderedJob printed = print(withData, kept ? "ps-kept" : "ps");
        ASSERT_EQ(printed.error, "");
        const std::vector<std::string> found = qvtest::comparePages(expected.pages, printed.pages, tolerance());
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
        ASSERT_EQ(printed.pages.size(), 1u);
        // The fills' tones: inside the save and after the restore.
        for (const auto& [x, y] : {std::pair{1400, 1650}, std::pair{400, 2700}})
            EXPECT_NEAR(darkness(printed.pages[0], x, y, 200), 0.5, 0.05) << x << "," << y;
    }
}

// Application PostScript prints as the application drew it, whatever clip
// the driver's drawing left in force before it (a rectangle, a path); the
// driver's drawing after it is cut by that clip still.
TEST_F(PsXlPages, ApplicationDataIsNotCutByTheDriversClip) {
    create("ps", "ps-600");
    createWithOptionFlags("ps-kept", "ps-600", postscript::kFlagKeepApplicationState);
    // The data's square: 1 inch at (1 inch, 1 inch) of the printable area's
    // 600-dpi dots, which lie a quarter inch in from the sheet's corner.
    const std::string data = "passthrough \"gsave 0 setgray 90 630 72 72 rectfill grestore\\n\"\n";
    for (const char* clip : {"clip rect 2400 2400 600 600\n", "clip path move 2400 2400 line 3000 2400 line 3000 3000 close\n"}) {
        SCOPED_TRACE(clip);
        const std::string file = job("clipped", std::string("job \"Clipped\"\npage\n") + clip +
                                                    "rect 2000 2000 1200 1200 gray 50\n" + data +
                                                    "rect 2000 3400 1200 1200 gray 50\nendpage\n");
        for (const char* printer : {"ps", "ps-kept"}) {
            SCOPED_TRACE(printer);
            const qvtest::RenderedJob run = print(file, printer);
            ASSERT_EQ(run.error, "");
            ASSERT_EQ(run.pages.size(), 1u);
            EXPECT_GT(darkness(run.pages[0], 650, 650, 400), 0.95) << "the application's square";
            EXPECT_NEAR(darkness(run.pages[0], 2750, 2450, 150), 0.5, 0.05) << "the fill inside the clip";
            EXPECT_LT(darkness(run.pages[0], 2000, 3400, 1200), 0.01) << "the fill after the data, outside the clip";
        }
    }
}

// Application PostScript under every layout lands where the page's own
// drawing puts the same marks, on the PostScript printers (mono and colour),
// the mono one printing its pages as raster and with the application's
// state kept.
// Every page draws a square in the application's points (2 inches, 1 inch
// from the page's left edge and 4 from its bottom edge, inside the part of a
// Legal page that a Letter sheet shows) and a bar of its own; the job that
// draws each square as the driver's own rectangle, on the vector printer,
// prints the sheets to hold them to. Before, application data on a sheet's
// first page sent the sheet's other pages into the first cell (the page's
// placement sent again after the next page's), under fit it was placed from
// the fit paper's bottom edge, not the page's, and on the raster printer a
// page with application data was shrunk twice.
TEST_F(PsXlPages, ApplicationPostScriptUnderEveryLayoutLandsWithThePagesDrawing) {
    create("ps", "ps-600");
    create("ps-colour", "ps-color-600");
    createWithOptionFlags("ps-kept", "ps-600", postscript::kFlagKeepApplicationState);
    ASSERT_EQ(add(qvtest::rasterPrinter("ps-600", "ps-raster")), "");
    struct Layout {
        const char* name;
        const char* settings;
        int pages;
        const char* legal;  // the pages on Legal ("1" the first, "*" every one), else Letter
    };
    const Layout layouts[] = {
        {"nup-2", "nup 2\n", 4, ""},
        {"nup-4", "nup 4\n", 4, ""},
        {"booklet", "booklet on\n", 4, ""},
        {"scale-50", "scale 50\n", 2, ""},
        {"fit-a4", "fit A4\n", 2, ""},
        {"fit-a4-scaled", "fit A4 scaled\n", 2, ""},
        {"fit-letter-from-legal", "fit Letter\n", 2, "*"},
        {"nup-2-a-legal-page", "nup 2\n", 2, "2"},
    };
    // The driver's square on a page of `paperHeight` dots: its top edge
    // 3600 dots (6 inches) above the paper's bottom edge, in coordinates
    // that start a quarter inch in.
    const auto pages = [](const Layout& layout, bool application) {
        std::string text;
        for (int n = 1; n <= layout.pages; ++n) {
            const bool legal = std::string(layout.legal) == "*" || std::string(layout.legal) == std::to_string(n);
            const int paperHeight = legal ? 8400 : 6600;
            text += "page\n";
            if (legal) text += "paper Legal\n";
            text += application ? std::string("passthrough \"gsave 0 setgray 72 288 144 144 rectfill grestore\\n\"\n")
                                : "rect 450 " + std::to_string(paperHeight - 3600 - 150) + " 1200 1200\n";
            text += "rect 1900 " + std::to_string(300 + 700 * n) + " 2400 400\n";
            text += "rect 1900 4650 1200 1200 gray 50\nendpage\n";
        }
        return text;
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string settings = std::string("job \"Layout\"\n") + layout.settings;
        const qvtest::RenderedJob expected = print(job(std::string(layout.name) + "-driver", settings + pages(layout, false)), "ps");
        ASSERT_EQ(expected.error, "");
        ASSERT_FALSE(expected.pages.empty());
        const std::string file = job(std::string(layout.name) + "-application", settings + pages(layout, true));
        for (const char* printer : {"ps", "ps-colour", "ps-raster", "ps-kept"}) {
            SCOPED_TRACE(printer);
            const qvtest::RenderedJob printed = print(file, printer);
            ASSERT_EQ(printed.error, "");
            const std::vector<std::string> found = qvtest::comparePages(expected.pages, printed.pages, tolerance());
            EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
        }
    }
}

// Every paper of the README's table prints on a sheet of its size in every
// language, and the page's corner lands at the printable area's corner.
TEST_F(PsXlPages, EveryPaperPrintsOnItsOwnSheetInEveryLanguage) {
    const std::string readme = hosttest::readFile(hosttest::sourceDir() + "/README.md");
    const std::regex row("\\| `([A-Za-z0-9]+)`[^|]*\\| ([0-9]+) x ([0-9]+) \\| ([0-9]+) x ([0-9]+) \\|");
    struct Paper {
        std::string name;
        int width, height;  // the imageable area at 600 dpi, portrait
    };
    std::vector<Paper> papers;
    for (std::sregex_iterator it(readme.begin(), readme.end(), row), end; it != end; ++it)
        papers.push_back(Paper{(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
    ASSERT_EQ(papers.size(), 10u) << "the README's paper table";
    create("pcl", "pcl5e-600");
    create("xl", "pclxl-600");
    create("ps", "ps-600");
    // At 100 dpi, drawn straight: a sheet's pixels are its inches x 100.
    constexpr int kDpi = 100;
    const std::unique_ptr<qvtest::PageRenderer> pcl = qvtest::pclRenderer();
    const qvtest::GhostscriptRenderer gs(1);
    for (const Paper& paper : papers) {
        const std::string file = job("paper-" + paper.name, "job \"Paper\"\npaper " + paper.name +
                                                                "\npage\nrect 0 0 300 300\nendpage\n");
        // A quarter inch of margin on every side.
        const int width = (paper.width + 300) * kDpi / 600, height = (paper.height + 300) * kDpi / 600;
        for (const char* printer : {"pcl", "xl", "ps"}) {
            SCOPED_TRACE(paper.name + " on " + printer);
            const bool ps = printers_.at(printer).postScript();
            const qvtest::RenderedJob run = print(file, printer, kDpi, ps ? static_cast<const qvtest::PageRenderer*>(&gs)
                                                                          : pcl.get());
            ASSERT_EQ(run.error, "");
            ASSERT_EQ(run.pages.size(), 1u);
            const qvtest::GrayPicture& sheet = run.pages[0];
            // The interpreter has no PCL 5e page sizes 25 (A5) and 45
            // (JIS B5) and prints them on Letter: there the command sent is
            // what can be checked.
            const bool unknownToPcl6 = printers_.at(printer).pcl5e() && (paper.name == "A5" || paper.name == "B5");
            if (unknownToPcl6) {
                const std::string code = paper.name == "A5" ? "\x1b&l25A" : "\x1b&l45A";
                EXPECT_NE(hosttest::readFile(run.stream).find(code), std::string::npos);
                continue;
            }
            EXPECT_NEAR(static_cast<int>(sheet.width), width, 1);
            EXPECT_NEAR(static_cast<int>(sheet.height), height, 1);
            // The square's top left corner.
            uint32_t left = sheet.width, top = sheet.height;
            for (uint32_t y = 0; y < sheet.height; ++y)
                for (uint32_t x = 0; x < sheet.width; ++x)
                    if (sheet.at(x, y) < 128) {
                        left = std::min(left, x);
                        top = std::min(top, y);
                    }
            EXPECT_NEAR(static_cast<int>(left), kDpi / 4, 1);
            EXPECT_NEAR(static_cast<int>(top), kDpi / 4, 1);
        }
    }
}

// A booklet on a printer that draws its pages as raster prints the sheets
// the same printer prints drawing vectors, in each language: the pages at
// the booklet's scale, turned and placed on both sides of the sheet.
TEST_F(PsXlPages, ABookletOnARasterPrinterPrintsTheVectorPrintersSheets) {
    std::string pages;
    for (int n = 1; n <= 4; ++n)
        pages += "page\ntext 300 400 \"Page " + std::to_string(n) + "\" size 72\nrect 300 1200 " +
                 std::to_string(1000 + 500 * n) + " 1500\nrect 300 3300 3000 800 gray 40\nendpage\n";
    const std::string file = job("booklet", "job \"Booklet\"\nbooklet on\n" + pages);
    for (const char* base : {"pcl5e-600", "pclxl-600", "ps-600"}) {
        SCOPED_TRACE(base);
        create(base, base);
        const std::string raster = std::string(base) + "-raster";
        ASSERT_EQ(add(qvtest::rasterPrinter(base, raster)), "");
        const qvtest::RenderedJob expected = print(file, base);
        const qvtest::RenderedJob drawn = print(file, raster);
        ASSERT_EQ(expected.error, "");
        ASSERT_EQ(drawn.error, "");
        ASSERT_EQ(expected.pages.size(), 2u);
        const std::vector<std::string> found = qvtest::comparePages(expected.pages, drawn.pages, tolerance());
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }
}

// A hatch's lines go on white: over a grey fill it prints as it prints on
// white paper, as the graphics engine draws it on a raster page, in every
// language.
TEST_F(PsXlPages, AHatchCoversTheGroundWithWhiteInEveryLanguage) {
    create("pcl", "pcl5e-600");
    create("xl", "pclxl-600");
    create("ps", "ps-600");
    ASSERT_EQ(add(qvtest::rasterPrinter("pcl5e-600", "raster")), "");
    std::string fills;
    const char* styles[] = {"cross", "fdiagonal", "horizontal"};
    for (int n = 0; n < 3; ++n) {
        const std::string y = std::to_string(300 + 1500 * n);
        fills += "rect 300 " + y + " 2400 1200 gray 50\n";
        fills += "rect 600 " + y + " 900 1200 hatch " + styles[n] + "\n";
        fills += "rect 3000 " + y + " 900 1200 hatch " + styles[n] + "\n";
    }
    const std::string file = job("hatches", "job \"Hatches\"\npage\n" + fills + "endpage\n");
    for (const char* printer : {"pcl", "xl", "ps", "raster"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob run = print(file, printer);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.pages.size(), 1u);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(styles[n]);
            const int y = 400 + 1500 * n;
            const double onWhite = darkness(run.pages[0], 3100, y, 640);
            EXPECT_GT(onWhite, 0.1);
            EXPECT_NEAR(darkness(run.pages[0], 700, y, 640), onWhite, 0.03);
            EXPECT_NEAR(darkness(run.pages[0], 1700, y, 640), 0.5, 0.05) << "the grey beside";
        }
    }
}

// Pens of 2 dots and more print as wide in every language as on a raster
// page (the engine's drawing): measured across lines at 45 degrees, at a
// slope of one in two and along the axes, as ink per length of the line.
// PCL XL takes whole pen widths only: where the narrowed width rounds badly
// (4 and 7 dots) its slanted lines stay up to 1.4 dots wider.
TEST_F(PsXlPages, PensPrintAsWideInEveryLanguageAsOnARasterPage) {
    create("pcl", "pcl5e-600");
    create("xl", "pclxl-600");
    create("ps", "ps-600");
    ASSERT_EQ(add(qvtest::rasterPrinter("pcl5e-600", "raster")), "");
    struct Line {
        int x0, y0, x1, y1;
    };
    const int widths[] = {2, 3, 4, 5, 7, 8, 16};
    const auto linesOf = [](int row) {
        const int y = 200 + 850 * row;
        return std::vector<Line>{{300, y, 900, y + 600},     // 45 degrees
                                 {1200, y, 2400, y + 600},   // one in two
                                 {2800, y, 2800, y + 600},   // down
                                 {3200, y + 300, 4400, y + 300}};  // across
    };
    std::string strokes;
    for (int row = 0; row < 7; ++row)
        for (const Line& l : linesOf(row))
            strokes += "path move " + std::to_string(l.x0) + " " + std::to_string(l.y0) + " line " +
                       std::to_string(l.x1) + " " + std::to_string(l.y1) + " stroke width " +
                       std::to_string(widths[row]) + "\n";
    const std::string file = job("pens", "job \"Pens\"\npage\n" + strokes + "endpage\n");
    // The line's width across, in dots: its ink between two rows (two
    // columns for a line across) of its middle, over the length of line
    // between them.
    const auto across = [](const qvtest::GrayPicture& page, const Line& l, int width) {
        const auto px = [](int v) { return (v + 150) / kAveraged; };
        const bool flat = l.y0 == l.y1;
        const double dx = l.x1 - l.x0, dy = l.y1 - l.y0, length = std::sqrt(dx * dx + dy * dy);
        const int a0 = px((flat ? l.x0 : l.y0) + (flat ? dx : dy) / 5), a1 = px((flat ? l.x0 : l.y0) + 4 * (flat ? dx : dy) / 5);
        const int margin = width + 60;
        int b0 = px(std::min(l.x0, l.x1) - margin), b1 = px(std::max(l.x0, l.x1) + margin);
        if (flat) b0 = px(l.y0 - margin), b1 = px(l.y0 + margin);
        double ink = 0;
        for (int a = a0; a < a1; ++a)
            for (int b = b0; b < b1; ++b) {
                const uint32_t x = static_cast<uint32_t>(flat ? a : b), y = static_cast<uint32_t>(flat ? b : a);
                ink += (255.0 - page.at(x, y)) / 255.0 * kAveraged * kAveraged;
            }
        const double along = (a1 - a0) * kAveraged * length / std::abs(flat ? dx : dy);
        return ink / along;
    };
    std::map<std::string, std::vector<double>> measured;
    for (const char* printer : {"raster", "pcl", "xl", "ps"}) {
        const qvtest::RenderedJob run = print(file, printer);
        ASSERT_EQ(run.error, "") << printer;
        ASSERT_EQ(run.pages.size(), 1u) << printer;
        for (int row = 0; row < 7; ++row)
            for (const Line& l : linesOf(row)) measured[printer].push_back(across(run.pages[0], l, widths[row]));
    }
    const char* directions[] = {"45 degrees", "one in two", "down", "across"};
    // Within the dots' own rounding: the engine's centre rule inks a
    // diagonal's rows a whole dot at a time (PCL 5e differs from it as
    // much, 0.7 dots across).
    constexpr double kDot = 0.75;
    for (const char* printer : {"pcl", "xl", "ps"})
        for (std::size_t n = 0; n < measured["raster"].size(); ++n) {
            const int width = widths[n / 4];
            const bool rounded = printers_.at(printer).pclXl() && (width == 4 || width == 7) && n % 4 < 2;
            EXPECT_NEAR(measured[printer][n], measured["raster"][n], rounded ? 1.5 : kDot)
                << printer << ", width " << width << ", " << directions[n % 4];
        }
}

// A face made bold or slanted by the font engine (a style the family has
// no face for) and the same face as it is are two fonts: text in the one
// and then in the other prints each as itself, in either order, whether
// the printer gets the text as bitmaps or as outlines.
TEST_F(PsXlPages, SimulatedStylesAndTheFaceAsItIsPrintTheirOwnGlyphs) {
    createWithOptionFlags("ps3", "ps-600", winnt::kFlagDeviceFontsOnly);
    create("ps", "ps-600");
    ASSERT_EQ(add(qvtest::editedPrinter("ps42", "ps-600", {qvtest::model::type42Fonts})), "");
    for (const char* styled : {"Noto Mono Bold", "Noto Mono Italic"}) {
        SCOPED_TRACE(styled);
        const std::string first = std::string("text 200 400 \"Nimble\" font \"") + styled + "\" size 24\n";
        const std::string then = "text 200 1200 \"Nimble\" font \"Noto Mono\" size 24\n";
        const std::string styledFirst = job("styled", "job \"Styles\"\npage\n" + first + then + "endpage\n");
        const std::string plainFirst = job("plain", "job \"Styles\"\npage\n" + then + first + "endpage\n");
        // Each printer with the font form it sends.
        const std::pair<const char*, const char*> printers[] = {
            {"ps3", "] AddImg"}, {"ps", " DefineNewType1Font"}, {"ps42", "Type42DictBegin "}};
        for (const auto& [printer, form] : printers) {
            SCOPED_TRACE(printer);
            const qvtest::RenderedJob a = print(styledFirst, printer);
            const qvtest::RenderedJob b = print(plainFirst, printer);
            ASSERT_EQ(a.error, "");
            ASSERT_EQ(b.error, "");
            EXPECT_NE(hosttest::readFile(a.stream).find(form), std::string::npos) << "not sent as " << form;
            const std::vector<std::string> found = qvtest::comparePages(a.pages, b.pages, tolerance());
            EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
        }
    }
}

}  // namespace
}  // namespace qvt_ps_xl_pages
