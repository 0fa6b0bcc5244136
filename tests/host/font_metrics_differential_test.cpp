// Text in the printer's own fonts on the PostScript printer (ps-600) is
// laid out with the widths of those fonts: a job's Helvetica, Times and
// Courier (and Arial, Times New Roman, Courier New, and their bold and
// italic styles) stand for installed faces of the same widths, so each
// character lands where the printer's font itself would put it. Held
// against a page the printer's fonts lay out by themselves (PostScript
// `show` at the same places, rendered by Ghostscript) within the tolerance
// of drawings, and against the PCL 5e and PCL XL pages (which get the
// installed faces downloaded) within the tolerance of text in other faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/ghostscript_renderer.h"
#include "engine/ddi.h"
#include "job_fonts.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_font_metrics_differential_test {

namespace {

namespace fs = std::filesystem;

constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;
// The job's pixels count from the printable area's corner, a quarter inch
// (18 points) in; the Letter page is 792 points high.
constexpr double kCornerPoints = 18;
constexpr double kPageHeightPoints = 792;

// Drawings between languages: reach 1 (the tolerance of the page-language
// checks).
qvtest::Tolerance sameFaceTolerance() { return qvtest::averagedTolerance(235, 1); }
// Text in other faces of the same widths (the page-language checks').
qvtest::Tolerance otherFaceTolerance() { return qvtest::otherFaceTolerance(sameFaceTolerance()); }

struct Line {
    const char* family;      // the job's font name
    const char* printerFont; // the PostScript font it prints in
    int size;                // points
    const char* text;        // ASCII: the same bytes in both encodings
};

const std::vector<Line>& lines() {
    static const std::vector<Line> all = {
        {"Helvetica", "Helvetica", 36, "Jun Jan: Headings, not spaced"},
        {"Helvetica Bold", "Helvetica-Bold", 30, "Bold headings: Quarterly WAVE"},
        {"Arial", "Helvetica", 24, "Arial stands for Helvetica: 0123456789"},
        {"Times", "Times-Roman", 30, "Times: The quick brown fox jumps"},
        {"Times Italic", "Times-Italic", 30, "Times Italic: emphasis, fifty"},
        {"Times New Roman", "Times-Roman", 24, "Times New Roman: minimum wage"},
        {"Courier", "Courier", 24, "Courier: fixed pitch 0123456789"},
        {"Courier New Bold", "Courier-Bold", 24, "Courier New Bold: listing"},
    };
    return all;
}

constexpr int kFirstBaseline = 400;
constexpr int kLineStep = 450;
constexpr int kLeft = 300;

// The lines of every face, or (`shapesAlike`) of those whose glyphs the
// installed faces draw alike enough for the tolerance of text in other
// faces: the printer's bold Courier has heavier serifs than the installed
// one.
std::string jobText(bool shapesAlike = false) {
    std::string job = "job \"Resident fonts\"\npage\n";
    int y = kFirstBaseline;
    for (const Line& l : lines()) {
        if (shapesAlike && std::string(l.printerFont) == "Courier-Bold") continue;
        job += "text " + std::to_string(kLeft) + " " + std::to_string(y) + " \"" + l.text + "\" font \"" + l.family +
               "\" size " + std::to_string(l.size) + "\n";
        y += kLineStep;
    }
    return job + "endpage\n";
}

// The same lines shown by the printer's fonts themselves.
std::string referencePostScript() {
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
    int y = kFirstBaseline;
    for (const Line& l : lines()) {
        char place[96];
        std::snprintf(place, sizeof place, "%.4f %.4f moveto\n", kCornerPoints + kLeft * 72.0 / kRenderDpi,
                      kPageHeightPoints - kCornerPoints - y * 72.0 / kRenderDpi);
        ps += std::string("/") + l.printerFont + " findfont " + std::to_string(l.size) + " scalefont setfont\n" +
              place + "(" + l.text + ") show\n";
        y += kLineStep;
    }
    return ps + "showpage\n";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class ResidentFontMetrics : public ::testing::Test {
protected:
    void SetUp() override {
        gs_ = std::make_unique<qvtest::GhostscriptRenderer>(kAveraged);
        pcl_ = qvtest::averagedPclRenderer(kAveraged);
        for (const qvtest::PageRenderer* r : {gs_.get(), pcl_.get()})
            if (const std::string why = r->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const qvtest::PrinterSpec& p : printers()) ASSERT_EQ(bench.make(p), "");
        job_ = (store.path() / "fonts.job").string();
        std::ofstream(job_) << jobText();
    }

    hosttest::Store store;
    // The printers, by the names the tests print on.
    static const std::vector<qvtest::PrinterSpec>& printers() {
        static const std::vector<qvtest::PrinterSpec> all = {qvtest::stockPrinter("ps-600", "ps"),
                                                             qvtest::stockPrinter("pcl5e-600", "pcl"),
                                                             qvtest::stockPrinter("pclxl-600", "xl")};
        return all;
    }

    qvtest::PrintBench bench{store, 1};
    std::string job_;
    std::unique_ptr<qvtest::PageRenderer> gs_, pcl_;
};

TEST_F(ResidentFontMetrics, TextInThePrintersFontsLandsWhereThoseFontsPutIt) {
    const qvtest::RenderedJob ps =
        bench.print(job_, "ps", qvtest::PrintBench::renderedBy(*gs_, kRenderDpi));
    ASSERT_EQ(ps.error, "");
    // Every line in a printer font: nothing downloaded.
    const std::string stream = qvtest::readWholeFile(ps.stream);
    for (const char* font : {"(Helvetica000) DF", "(Helvetica-Bold000) DF", "(Times-Roman000) DF",
                             "(Times-Italic000) DF", "(Courier000) DF", "(Courier-Bold000) DF"})
        EXPECT_NE(stream.find(font), std::string::npos) << font;
    EXPECT_EQ(stream.find("eexec"), std::string::npos) << "a font was downloaded";

    const fs::path reference = store.path() / "reference.prn";
    std::ofstream(reference) << referencePostScript();
    std::string error;
    const std::vector<qvtest::GrayPicture> shown = gs_->render(reference, kRenderDpi, error);
    ASSERT_EQ(error, "");
    const std::vector<std::string> found = qvtest::comparePages(shown, ps.pages, sameFaceTolerance());
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST_F(ResidentFontMetrics, TheResidentFontsPrintWhereThePclPagesPrintTheInstalledFaces) {
    const std::string job = (store.path() / "alike.job").string();
    std::ofstream(job) << jobText(true);
    const qvtest::RenderedJob ps =
        bench.print(job, "ps", qvtest::PrintBench::renderedBy(*gs_, kRenderDpi));
    ASSERT_EQ(ps.error, "");
    for (const char* printer : {"pcl", "xl"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob other =
            bench.print(job, printer, qvtest::PrintBench::renderedBy(*pcl_, kRenderDpi));
        ASSERT_EQ(other.error, "");
        const std::vector<std::string> found = qvtest::comparePages(other.pages, ps.pages, otherFaceTolerance());
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

// A bold or italic the family has no face for ("Noto Mono" has only its
// regular face) is simulated on the face it has, as the platform's engine
// does, and each language prints its simulation: bold heavier than the
// regular line, italic slanted (the upper half of the line's ink lies
// right of the lower half's).
TEST_F(ResidentFontMetrics, AStyleTheFamilyLacksIsSimulatedInEveryLanguage) {
    FLONG simulations = 0;
    if (jobfont::faceFor("Noto Mono Bold", &simulations).empty() || simulations != FO_SIM_BOLD)
        GTEST_SKIP() << "no family with a regular face only (Noto Mono) is installed";
    const std::string job = (store.path() / "simulated.job").string();
    // Baselines at 1, 3 and 5 inches; each line in a band two inches high.
    std::ofstream(job) << "job \"Simulated styles\"\npage\n"
                          "text 300 600 \"Illinois HIM lil\" font \"Noto Mono\" size 36\n"
                          "text 300 1800 \"Illinois HIM lil\" font \"Noto Mono Bold\" size 36\n"
                          "text 300 3000 \"Illinois HIM lil\" font \"Noto Mono Italic\" size 36\nendpage\n";
    struct Measure {
        long ink;
        double lean;  // the upper half's mean ink column less the lower half's
    };
    const auto measure = [](const qvtest::GrayPicture& page, int band) {
        const uint32_t top = uint32_t(band * 200), bottom = std::min<uint32_t>(page.height, top + 200);
        std::vector<long> rowInk(bottom - top, 0);
        std::vector<double> rowSum(bottom - top, 0);
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = 0; x < page.width; ++x)
                if (page.at(x, y) < 160) {
                    ++rowInk[y - top];
                    rowSum[y - top] += x;
                }
        uint32_t first = 0, last = 0;
        bool any = false;
        for (uint32_t r = 0; r < rowInk.size(); ++r)
            if (rowInk[r]) {
                if (!any) first = r;
                last = r;
                any = true;
            }
        Measure m{0, 0};
        if (!any) return m;
        const uint32_t middle = (first + last) / 2;
        long upperInk = 0, lowerInk = 0;
        double upper = 0, lower = 0;
        for (uint32_t r = first; r <= last; ++r) {
            m.ink += rowInk[r];
            (r < middle ? upperInk : lowerInk) += rowInk[r];
            (r < middle ? upper : lower) += rowSum[r];
        }
        if (upperInk && lowerInk) m.lean = upper / upperInk - lower / lowerInk;
        return m;
    };
    for (const qvtest::PrinterSpec& printer : printers()) {
        SCOPED_TRACE(printer.name);
        const qvtest::PageRenderer& renderer = printer.postScript() ? *gs_ : *pcl_;
        const qvtest::RenderedJob out =
            bench.print(job, printer.name, qvtest::PrintBench::renderedBy(renderer, kRenderDpi));
        ASSERT_EQ(out.error, "");
        ASSERT_EQ(out.pages.size(), 1u);
        const Measure regular = measure(out.pages[0], 0), bold = measure(out.pages[0], 1),
                      italic = measure(out.pages[0], 2);
        ASSERT_GT(regular.ink, 100);
        EXPECT_GT(double(bold.ink), 1.15 * double(regular.ink)) << "bold is simulated";
        EXPECT_GT(italic.lean - regular.lean, 2.0) << "italic is slanted";
        EXPECT_LT(double(italic.ink), 1.15 * double(regular.ink)) << "italic is not bold";
    }
}

}  // namespace

}  // namespace qvt_font_metrics_differential_test
