// The random-jobs page oracle: one seeded random job (random_job.h) printed
// by a group of printers that must print the same ink, each page rendered at
// 600 dpi (pcl6, Ghostscript) and averaged down to 300, and read region by
// region against what each drawing call should hold there: a fill's colour
// (in colour on the colour models, the grey of its lightness on the
// others), a hatch's share of its colour and the direction of its lines,
// a straight line's width, an image's blocks in their places, and no ink
// where nothing was drawn. A text line's ink and extent, and a curve's ink,
// are held to the same region on the group's other printers (their
// median). A page of the wrong paper, a lost or see-through fill, a
// squashed, shifted or mirrored image, a text cut where it should not be,
// a page shifted on its sheet: each fails its region, not an average.
//
// The printers of a group differ in one respect the job must not see: the
// page language (PCL 5e, PCL XL, PostScript), monochrome or colour, vector
// or raster pages (setting 255 = 3: the engine draws the page), and the
// configurations a model or the job's settings give a printer (uneven
// margins, PostScript font and data settings, small printer memory, the
// application's PostScript state kept, 300 dpi, manual duplex in both
// passes, and the layout filters: N-up, scale, fit and booklet, where each
// page is read in the cell the sheet model (sheet_model.h) gives it).
//
// Differences stated, not faults: a raster page draws hatches as the engine
// draws them (one-dot lines eight dots apart, an eighth of the area, where
// the page languages draw eight-dot lines 32 apart); the stand-in names
// (Helvetica, Times, Courier and their like) print in the PostScript
// printers' own fonts, of the same widths but other strokes (text there is
// held to its extent and to half its ink); an edge may lie a printer dot
// either way (the reading keeps two and a half pixels from every edge, a
// line's width may be a dot off).
//
// What the oracle does not vary: pages of one orientation within a job
// under the layout filters (the sheet model does not turn a page of
// another orientation into its cell); application PostScript only on
// pages printed as they are (under a layout filter it is left out: where it
// lands in a cell is the application's); 4-bit images reach the driver as
// 8-bit ones (the job player decodes them so); the colour models in raster
// mode, copies, duplex other than manual duplex and the sheet filters
// (the sheet enumeration holds those); fonts on the printer's mass storage;
// cosmetic dashes are held to the other printers' ink only.
//
// The tests run the stock group and one more configuration on a job seeded
// from the commit (QV_PAGE_SEED repeats one), and the fixed rows of faults
// found; tools/page-check runs every configuration for a given time
// (QV_PAGE_SECONDS, QV_PAGE_FAILURES, QV_PAGE_WORKERS) and writes each
// failing job out. Faults known and being mended are passed over by
// knownFault() with their reason, counted apart; remove a line there once
// its fault is mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "postscript/ps_settings.h"
#include "random_job.h"
#include "sheet_model.h"
#include "support/page_regions.h"
#include "support/print_bench.h"
#include "winnt/winnt_ids.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_test {

namespace {

namespace fs = std::filesystem;
using randomjob::Kind;
using randomjob::Region;

constexpr int kRenderDpi = 600;
constexpr int kAveraged = 2;
constexpr double kPixelsPerDot = 1.0 / kAveraged;  // the pictures are at 300 dpi
constexpr double kQuarterInch = 150;
// How far a page laid out on a sheet is looked for about where the sheet
// model places it, and how far it may land (pixels of the pictures).
constexpr int kLayoutReach = 12;
constexpr int kLayoutSlack = 5;

// --- Printers and configurations ----------------------------------------------------------

using qvtest::PrinterSpec;
using qvtest::editedPrinter;
using qvtest::rasterPrinter;

PrinterSpec stock(const std::string& model) { return qvtest::stockPrinter(model); }
PrinterSpec raster(const std::string& model) { return rasterPrinter(model); }
PrinterSpec edited(const std::string& name, const std::string& base, std::vector<qvtest::ModelEdit> edits,
                   uint32_t flags = 0, bool isRaster = false) {
    return editedPrinter(name, base, std::move(edits), flags, isRaster);
}

struct Configuration {
    std::string name;
    std::vector<PrinterSpec> printers;
    int dpi = 600;
    double extraRight = 0, extraBottom = 0;  // the printers' margins beyond a quarter inch
    bool postScript = true;                  // application PostScript on the PostScript printers
    std::string manualDuplex;                // the binding of a manual-duplex job, "" none
    std::string head;                        // the job's document statements
    // The layout filters' model: the job's sheets; none for pages printed
    // one a side as they are.
    std::function<void(sheets::Job&)> layout;
    int orientation = -1;  // under layout filters: one orientation a job
    std::vector<std::string> papers;  // the papers pages take (none: any)
};

Configuration group(std::string name, std::vector<PrinterSpec> printers) {
    Configuration c;
    c.name = std::move(name);
    c.printers = std::move(printers);
    return c;
}

const std::vector<Configuration>& configurations() {
    using qvtest::model::rasterPages;
    using qvtest::model::unevenMargins;
    static const std::vector<Configuration> all = [] {
        std::vector<Configuration> c;
        c.push_back(group("stock",
                     {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), stock("pcl5e-color-600"),
                      stock("pclxl-color-600"), stock("ps-color-600"), raster("pcl5e-600"), raster("pclxl-600"),
                      raster("ps-600")}));
        c.push_back(group("colour raster",
                     {stock("pcl5e-color-600"), raster("pcl5e-color-600"), raster("pclxl-color-600"),
                      raster("ps-color-600")}));
        Configuration uneven = group("uneven margins",
                             {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}),
                              edited("pclxl-uneven", "pclxl-600", {unevenMargins}),
                              edited("ps-uneven", "ps-600", {unevenMargins}),
                              edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages}, 0, true)});
        // The model's margins: three quarters of an inch on the right, half
        // an inch at the bottom (in the page's own frame, turned or not).
        uneven.extraRight = 300;
        uneven.extraBottom = 150;
        c.push_back(uneven);
        c.push_back(group("PostScript settings",
                     {stock("ps-600"),
                      edited("ps-type3", "ps-600", {}, winnt::kFlagDeviceFontsOnly),
                      edited("ps-type42", "ps-600", {qvtest::model::type42Fonts}),
                      edited("ps-asciihex", "ps-600", {qvtest::model::asciiHexData}),
                      edited("ps-binary", "ps-600", {qvtest::model::binaryData}),
                      edited("ps-control-d", "ps-600", {qvtest::model::controlD}),
                      edited("ps-small-memory", "ps-600", {qvtest::model::smallMemory}),
                      edited("ps-application-state", "ps-600", {}, postscript::kFlagKeepApplicationState),
                      raster("pcl5e-600")}));
        c.push_back(group("small memory",
                     {edited("pcl5e-small-memory", "pcl5e-600", {qvtest::model::smallMemory}),
                      edited("pclxl-small-memory", "pclxl-600", {qvtest::model::smallMemory}),
                      edited("ps-small-memory", "ps-600", {qvtest::model::smallMemory}), raster("pcl5e-600")}));
        Configuration low = group("300 dpi", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")});
        low.dpi = 300;
        c.push_back(low);
        for (const char* binding : {"long", "short"}) {
            Configuration manual = group(std::string("manual duplex ") + binding,
                                         {stock("pcl5e-manual-duplex-600"), stock("pcl5e-600"), stock("pclxl-600")});
            manual.manualDuplex = binding;
            c.push_back(manual);
        }
        const std::vector<PrinterSpec> languages = {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"),
                                                   raster("pcl5e-600")};
        struct LayoutCase {
            const char* name;
            const char* head;
            std::function<void(sheets::Job&)> apply;
        };
        const LayoutCase layouts[] = {
            {"nup 2", "nup 2\n", [](sheets::Job& j) { j.nup = 2; }},
            {"nup 4 columns", "nup 4 order columns\n",
             [](sheets::Job& j) {
                 j.nup = 4;
                 j.nupOrder = "columns";
             }},
            {"nup 6 rows-rtl", "nup 6 order rows-rtl\n",
             [](sheets::Job& j) {
                 j.nup = 6;
                 j.nupOrder = "rows-rtl";
             }},
            {"scale 50", "scale 50\n", [](sheets::Job& j) { j.scale = 50; }},
            {"scale 80", "scale 80\n", [](sheets::Job& j) { j.scale = 80; }},
            {"fit Letter", "fit Letter\n", [](sheets::Job& j) { j.fit = "Letter"; }},
            {"fit A4 scaled", "fit A4 scaled\n",
             [](sheets::Job& j) {
                 j.fit = "A4";
                 j.fitScaled = true;
             }},
            {"booklet", "booklet on\n", [](sheets::Job& j) { j.booklet = 1; }},
        };
        for (const LayoutCase& l : layouts) {
            Configuration layout = group(l.name, languages);
            layout.head = l.head;
            layout.layout = l.apply;
            layout.postScript = false;
            c.push_back(layout);
        }
        return c;
    }();
    return all;
}

const Configuration* configurationNamed(const std::string& name) {
    for (const Configuration& c : configurations())
        if (c.name == name) return &c;
    return nullptr;
}

// --- A job printed and read ---------------------------------------------------------------

struct Failure {
    std::string configuration, printer;
    int page = 0;  // 1-based; 0: the job
    const Region* region = nullptr;
    std::string where;  // the region and its statement
    std::string fault;
    const char* known = nullptr;  // the known fault it meets, when it does
    std::string text() const {
        return configuration + " / " + printer + (page ? " page " + std::to_string(page) : std::string()) + ": " +
               (where.empty() ? "" : where + ": ") + fault;
    }
};

// Jobs and pages held, by configuration and printer.
struct Counts {
    std::map<std::string, std::pair<long, long>> held;
    void add(const std::string& configuration, const std::string& printer, long pages) {
        auto& c = held[configuration + " / " + printer];
        ++c.first;
        c.second += pages;
    }
    std::string table() const {
        std::string t;
        for (const auto& [name, c] : held)
            t += "  " + name + ": " + std::to_string(c.first) + " jobs, " + std::to_string(c.second) + " pages\n";
        return t;
    }
};

// A page of the job on a rendered side, where it landed.
struct PlacedPage {
    std::size_t page = 0;  // index into the job's pages
    qvtest::Placement placement;
};

struct ReadSide {
    qvtest::GrayPicture picture;
    std::vector<PlacedPage> pages;
    bool unreadable = false;  // on a paper the interpreter does not know
};

// What one printer printed: each page's readings (the first time it
// printed), and its faults.
struct PrinterResult {
    std::vector<std::vector<qvtest::AreaReading>> readings;  // by page, by region
    std::vector<double> deviceDots;                          // by page
    std::vector<bool> read;                                  // by page
    std::vector<Failure> failures;
    long pages = 0;
};

std::string regionName(const randomjob::Page& page, const Region& r) {
    std::string statement = page.statements[r.statement].text;
    if (statement.size() > 110) statement = statement.substr(0, 107) + "...";
    return r.what + " (" + statement + ")";
}

// The paper a page or side is printed on, in its reading frame, in
// pixels of the pictures.
std::pair<double, double> paperPixels(const std::string& paper, bool landscape) {
    int w = 0, h = 0;
    sheets::imageableArea(paper, w, h);
    double pw = (w + 2 * kQuarterInch) * kPixelsPerDot, ph = (h + 2 * kQuarterInch) * kPixelsPerDot;
    if (landscape) std::swap(pw, ph);
    return {pw, ph};
}

// The picture as its side reads: a side rendered across the sheet (the PCL
// interpreter puts a landscape page on a portrait sheet, its top on the
// sheet's left edge) turned upright; a side printed half a turn round
// turned back.
qvtest::GrayPicture upright(const qvtest::GrayPicture& picture, bool landscape, bool turned) {
    qvtest::GrayPicture out = picture;
    if ((picture.width > picture.height) != landscape && picture.width != picture.height)
        out = qvtest::quarterTurned(picture, landscape);
    if (turned) out = qvtest::halfTurned(out);
    return out;
}

// The pen width a statement asks for (0: none, the thinnest line).
int penWidthOf(const std::string& statement) {
    const std::size_t at = statement.find(" width ");
    return at == std::string::npos ? 0 : std::atoi(statement.c_str() + at + 7);
}

// A box of pixels within a window, a pixel of rounding to spare.
bool within(const qvtest::PixelBox& box, const qvtest::PixelBox& window) {
    return box.left >= window.left - 1 && box.top >= window.top - 1 && box.right <= window.right + 1 &&
           box.bottom <= window.bottom + 1;
}

// A line's statement runs slanted (neither across nor down).
bool slanted(const std::string& statement) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(statement.c_str(), "path move %lf %lf line %lf %lf", &x0, &y0, &x1, &y1) != 4) return true;
    return x0 != x1 && y0 != y1;
}

// Bold asked of a face that has none: simulated.
bool simulatedBold(const std::string& family) {
    return family == "Droid Sans Fallback Bold" || family == "Noto Mono Bold";
}

// The known faults, each with what it does: a failure that meets one is
// counted apart, not failed. Remove a line once its fault is mended (its
// fixed rows then hold the mend).
const char* knownFault(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job, const Failure& f) {
    const randomjob::Page* page = f.page > 0 ? &job.pages[static_cast<std::size_t>(f.page - 1)] : nullptr;
    const Region* r = f.region;
    if (!page) return nullptr;
    if (!r) return nullptr;
    const std::string& statement = page->statements[r->statement].text;

    // Slanted lines on PCL XL and PostScript, stated as deviations beside
    // the pens' widths (xl_paint.cpp, ps_vector.cpp): thin ones (cosmetic
    // and 1-dot pens) read thinner than the engine's, as no one width
    // matches the engine both along the axes and across a diagonal; PCL XL
    // takes whole pen widths only, which leave its 4- and 7-dot ones up to
    // 1.4 dots wider (wider pens print as the engine's, narrowed for the
    // printers' rule).
    if ((p.pclXl() || p.postScript()) && !p.raster && (r->kind == Kind::Line || r->kind == Kind::Curve) &&
        slanted(statement)) {
        const int width = penWidthOf(statement);
        if (width < 2) return "thin slanted lines on PCL XL and PostScript";
        if (p.pclXl() && c.dpi == 600 && (width == 4 || width == 7)) return "PCL XL whole pen widths";
        // So is a pen of two or three on a page printed smaller, under two
        // of the printer's dots: it may print as the thinnest line.
        double measured = 0, expected = 0;
        if (c.layout && width <= 3 &&
            std::sscanf(f.fault.c_str(), "a line %lf dots wide, not %lf", &measured, &expected) == 2 &&
            measured >= 0.45 * expected && measured < expected)
            return "thin slanted lines on PCL XL and PostScript";
    }
    // PCL XL's pens are whole units: on a page printed off the printer's
    // dots a pen of a dot or two is either the one-dot line or two units
    // (stated beside the pens, xl_paint.cpp).
    // A wider one, narrowed by the printers' rule and then taken to a
    // whole unit, may land up to two of the page's dots narrower than the
    // engine's where its edges fall on the printer's dots.
    if (p.pclXl() && !p.raster && c.layout && r->kind == Kind::Line && penWidthOf(statement) > 0) {
        double measured = 0, expected = 0;
        if (std::sscanf(f.fault.c_str(), "a line %lf dots wide, not %lf", &measured, &expected) == 2 &&
            (penWidthOf(statement) <= 4 ? measured >= 0.25 * expected
                                        : measured >= expected - 2.5 && measured < expected))
            return "PCL XL whole pen units off the printer's dots";
    }
    // Thin curves on a page printed smaller are held to the others' median:
    // a pen of a few of the printer's dots or less, its edges off the
    // printer's dots, inks as each language's rule for such pens has it
    // (PCL XL and PostScript narrowed halfway between the axes' and the
    // diagonal's touched dot, PCL XL in whole units, PCL 5e as the
    // raster-mode printer: stated beside the pens), from under half to
    // about twice the others'. Less or more than that is held.
    if (c.layout && r->kind == Kind::Curve && penWidthOf(statement) <= 4) {
        double ink = 0, others = 0;
        if (std::sscanf(f.fault.c_str(), "ink %lf square dots against %lf", &ink, &others) == 2 &&
            ink >= 0.45 * others && ink <= 2.2 * others)
            return "thin pens off the printer's dots: each language's rule";
    }
    // A 300-dpi page on PCL 5e clips its paths (fills, hatches, strokes) to
    // a clip path with one input window a band of the clip's rows, each
    // set in from the band's edges by the dot and a half GL/2 draws past a
    // window, in dots of the page's resolution: exact where the printer
    // renders at the resolution it is told (pcl6 at 300 inks as PCL XL
    // does), while the pictures here render it at 600, where the bands'
    // windows leave rows between them (measured: 56 to 58 % of a path
    // fill's or a line's ink). Rectangles are cut to the clip exactly, and
    // text reads alike.
    if (p.pcl5e() && !p.raster && c.dpi == 300 && statement.rfind("path ", 0) == 0 &&
        (r->kind == Kind::Fill || r->kind == Kind::Hatch || r->kind == Kind::Line || r->kind == Kind::Curve)) {
        for (std::size_t i = r->statement; i-- > 0;) {
            const std::string& earlier = page->statements[i].text;
            if (earlier.rfind("clip ", 0) != 0) continue;
            if (earlier.rfind("clip path", 0) == 0) return "PCL 5e's clip-path bands at 300 dpi rendered at 600";
            break;
        }
    }
    // New, reported: bold a face lacks (simulated) has each language's own
    // weight: PCL 5e a quarter heavier than PCL XL and the raster page,
    // PostScript a quarter lighter (heavier in its Type 3 bitmap fonts).
    if (r->kind == Kind::Text && simulatedBold(r->family)) return "simulated bold of each language's weight";
    return nullptr;
}

class PageOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench_.unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (const std::string why = bench_.unavailable(stock("ps-600")); !why.empty()) GTEST_SKIP() << why;
        families_ = faces();
        if (const char* w = std::getenv("QV_PAGE_WORKERS")) workers_ = std::max(1, std::atoi(w));
    }

    // The faces text may ask for: every name qvprint lists, the stand-in
    // names with styles, and styles a face lacks (simulated).
    std::vector<std::string> faces() {
        std::vector<std::string> all = {"Helvetica Bold", "Helvetica Italic", "Times Bold", "Times Bold Italic",
                                        "Courier Bold", "Courier Italic", "Noto Mono Bold", "DejaVu Sans Bold"};
        const qvtest::ProgramRun listed = qvtest::runQvprint("fonts", "", false);
        std::string line;
        for (char ch : listed.out) {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            if (!line.empty() && std::find(all.begin(), all.end(), line) == all.end()) all.push_back(line);
            line.clear();
        }
        return all;
    }

    randomjob::Options optionsOf(const Configuration& c, int pages) const {
        randomjob::Options o;
        o.pages = pages;
        o.dpi = c.dpi;
        o.extraRight = c.extraRight;
        o.extraBottom = c.extraBottom;
        o.postScript = c.postScript;
        o.families = families_;
        o.orientation = c.orientation;
        o.papers = c.papers;
        return o;
    }

    // The sheets model of a layout configuration's job.
    static sheets::Job sheetJob(const Configuration& c, const randomjob::Job& job) {
        sheets::Job s;
        s.landscape = !job.pages.empty() && job.pages.front().landscape;
        s.paper = "Letter";  // the job names no paper of its own: each page does
        for (const randomjob::Page& p : job.pages) {
            sheets::PageSpec spec;
            spec.paper = p.paper;
            s.pages.push_back(spec);
        }
        c.layout(s);
        return s;
    }

    // The sides a configuration's printer should print, with the pages on
    // each and where they land; `fault` when the pictures do not fit them.
    std::vector<ReadSide> sidesOf(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                                  std::vector<qvtest::GrayPicture> pictures, std::string& fault,
                                  std::vector<std::string>& sizeFaults) const {
        std::vector<ReadSide> sides;
        struct Want {
            std::vector<std::pair<std::size_t, sheets::Cell>> cells;  // (page, cell); none: a plain page
            std::size_t page = 0;  // a plain page's
            bool blank = false;
            std::string paper;
            bool landscape = false, turned = false, trailing = false;
        };
        std::vector<Want> wanted;
        if (c.layout) {
            const sheets::Expectation e = sheets::expect(sheetJob(c, job));
            if (!e.refusal.empty()) {
                fault = "the model refuses the job: " + e.refusal;
                return sides;
            }
            for (const sheets::Side* s : e.rendered()) {
                Want w;
                w.paper = s->paper;
                w.landscape = s->landscape;
                w.turned = s->turned;
                w.trailing = s->trailingBack;
                for (const sheets::Cell& cell : s->cells)
                    if (cell.page > 0) w.cells.push_back({static_cast<std::size_t>(cell.page - 1), cell});
                w.blank = w.cells.empty();
                wanted.push_back(w);
            }
            if (!wanted.empty() && wanted.back().trailing && pictures.size() + 1 == wanted.size()) wanted.pop_back();
        } else if (!c.manualDuplex.empty()) {
            // The backs first, last first (after a blank when the count is
            // odd), turned in long-edge binding; then the fronts in order.
            const std::size_t n = job.pages.size();
            if (n % 2) wanted.push_back({{}, 0, true, job.pages.back().paper, job.pages.back().landscape});
            for (std::size_t k = n / 2 * 2; k >= 2; k -= 2)
                wanted.push_back({{}, k - 1, false, job.pages[k - 1].paper, job.pages[k - 1].landscape,
                                  c.manualDuplex == "long"});
            for (std::size_t k = 0; k < n; k += 2)
                wanted.push_back({{}, k, false, job.pages[k].paper, job.pages[k].landscape});
        } else {
            for (std::size_t k = 0; k < job.pages.size(); ++k)
                wanted.push_back({{}, k, false, job.pages[k].paper, job.pages[k].landscape});
        }
        if (pictures.size() != wanted.size()) {
            fault = std::to_string(pictures.size()) + " sides printed, not " + std::to_string(wanted.size());
            return sides;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const Want& w = wanted[i];
            ReadSide side;
            side.picture = upright(pictures[i], w.landscape, w.turned);
            const auto [pw, ph] = paperPixels(w.paper, w.landscape);
            // PostScript page sizes are whole points: a paper of millimetres
            // may come out a pixel or two short. The PCL interpreter has no
            // A5 or JIS B5 (PCL 5e's page sizes 25 and 45): it prints those
            // pages on Letter, its GL/2 picture frame scaled to it; they
            // cannot be read (their streams are held by the tests of PCL 5e).
            const bool unknownToInterpreter = p.pcl5e() && (w.paper == "A5" || w.paper == "B5");
            side.unreadable = unknownToInterpreter;
            if ((std::abs(side.picture.width - pw) > 3 || std::abs(side.picture.height - ph) > 3) &&
                !unknownToInterpreter)
                sizeFaults.push_back("side " + std::to_string(i + 1) + " is " + std::to_string(side.picture.width) +
                                     " x " + std::to_string(side.picture.height) + " pixels, not " + w.paper +
                                     (w.landscape ? " landscape" : "") + " (" + std::to_string(int(pw)) + " x " +
                                     std::to_string(int(ph)) + ")");
            const qvtest::PixelBox whole{0, 0, static_cast<int>(side.picture.width),
                                         static_cast<int>(side.picture.height)};
            if (w.blank) {
                sides.push_back(std::move(side));
                continue;
            }
            if (w.cells.empty()) {
                const double margin = kQuarterInch * kPixelsPerDot;
                side.pages.push_back({w.page, {margin, margin, kPixelsPerDot, whole}});
            }
            for (const auto& [page, cell] : w.cells) {
                const randomjob::Page& p = job.pages[page];
                // The sheet as the model has it (a paper the interpreter
                // does not know is printed from the same corner on another).
                const double sw = pw, sh = ph;
                qvtest::Placement placement;
                placement.originX = cell.area.x0 * sw;
                placement.originY = cell.area.y0 * sh;
                placement.scale = (cell.area.x1 - cell.area.x0) * sw / p.width;
                placement.window = {static_cast<int>(std::floor(cell.cell.x0 * sw)),
                                    static_cast<int>(std::floor(cell.cell.y0 * sh)),
                                    static_cast<int>(std::ceil(cell.cell.x1 * sw)),
                                    static_cast<int>(std::ceil(cell.cell.y1 * sh))};
                side.pages.push_back({page, placement});
                if (std::getenv("QV_PAGE_TRACE"))
                    std::printf("side %zu page %zu: origin %.1f,%.1f scale %.4f window %d,%d-%d,%d (sheet %.0f x %.0f)\n",
                                i + 1, page + 1, placement.originX, placement.originY, placement.scale,
                                placement.window.left, placement.window.top, placement.window.right,
                                placement.window.bottom, sw, sh);
            }
            sides.push_back(std::move(side));
        }
        return sides;
    }

    // Prints the job on one printer of the configuration and reads it.
    PrinterResult printAndRead(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                               const fs::path& folder) {
        PrinterResult result;
        result.readings.resize(job.pages.size());
        result.deviceDots.resize(job.pages.size(), 1);
        result.read.resize(job.pages.size(), false);
        auto fail = [&](int page, const std::string& where, const std::string& fault, const Region* r = nullptr) {
            Failure f{c.name, p.name, page, r, where, fault, nullptr};
            result.failures.push_back(f);
        };
        const bool manual = !c.manualDuplex.empty() && p.base == "pcl5e-manual-duplex-600";
        qvtest::PrintBench::Options options;
        options.stream = folder / (p.name + ".prn");
        // A manual-duplex job is told how to handle the stack, no more.
        if (manual)
            options.mayHaveSaid = [](const std::string& said) {
                return said.find("manual duplex: ") != std::string::npos && said.find("error") == std::string::npos;
            };
        qvtest::RenderedJob printed =
            bench_.print(folder / jobFileName(p.postScript() && c.postScript, manual), p, options);
        if (!printed.error.empty()) {
            fail(0, "", printed.error);
            return result;
        }
        std::vector<qvtest::GrayPicture> pictures = std::move(printed.pages);
        Configuration plain = c;
        if (!manual) plain.manualDuplex.clear();
        std::string fault;
        std::vector<std::string> sizeFaults;
        const std::vector<ReadSide> sides = sidesOf(plain, p, job, std::move(pictures), fault, sizeFaults);
        if (!fault.empty()) {
            fail(0, "", fault);
            return result;
        }
        for (const std::string& f : sizeFaults) fail(0, "", f);
        randomjob::Traits traits;
        traits.colour = p.colour();
        traits.raster = p.raster;
        traits.postScript = p.postScript();
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const ReadSide& side = sides[s];
            if (side.unreadable) continue;
            std::vector<qvtest::PlacedAreas> placed;
            for (PlacedPage pp : side.pages) {
                const randomjob::Page& page = job.pages[pp.page];
                ++result.pages;
                if (c.layout) {
                    // A page laid out on a sheet is read where it landed,
                    // within a sixtieth of an inch of where the model
                    // places it (the model's own precision).
                    qvtest::PlacedAreas areas{pp.placement, {}};
                    for (const Region& r : page.regions)
                        if (!r.postScriptOnly) areas.areas.push_back(&r.allowed);
                    const qvtest::Shift shift = qvtest::bestShift(side.picture, areas, 2.5 / pp.placement.scale, 230, kLayoutReach);
                    if (std::max(std::abs(shift.dx), std::abs(shift.dy)) > kLayoutSlack)
                        fail(static_cast<int>(pp.page + 1), "",
                             "the page lands " + std::to_string(shift.dx) + "," + std::to_string(shift.dy) +
                                 " pixels off where the sheet model places it");
                    pp.placement.originX += shift.dx;
                    pp.placement.originY += shift.dy;
                }
                // The printer's dots to a dot of the page where it landed.
                traits.deviceDots = pp.placement.scale / kPixelsPerDot * c.dpi / kRenderDpi;
                const std::vector<qvtest::AreaReading> readings =
                    randomjob::readPage(page, side.picture, pp.placement, traits);
                qvtest::PlacedAreas areas{pp.placement, {}};
                for (std::size_t i = 0; i < page.regions.size(); ++i) {
                    const Region& r = page.regions[i];
                    if (r.postScriptOnly && !(traits.postScript && c.postScript)) continue;
                    if (std::getenv("QV_PAGE_TRACE")) {
                        const qvtest::AreaReading& a = readings[i];
                        std::printf("%s page %zu %s: %ld px, dark %.3f %.3f %.3f, ink %.0f, box %.0f,%.0f-%.0f,%.0f, "
                                    "lines %.2f %.2f %.2f %.2f\n",
                                    p.name.c_str(), pp.page + 1, regionName(page, r).c_str(), a.pixels, a.darkness[0],
                                    a.darkness[1], a.darkness[2], a.ink, a.inkBox.x0, a.inkBox.y0, a.inkBox.x1,
                                    a.inkBox.y1, a.lines[0], a.lines[1], a.lines[2], a.lines[3]);
                    }
                    areas.areas.push_back(&r.allowed);
                    // A page larger than its sheet is cut at the sheet's
                    // edge (centred on a smaller paper at its own size):
                    // what lies past the edge is not there to read.
                    if (!within(pp.placement.pixelsOf(r.allowed.bounds()), pp.placement.window) ||
                        !within(pp.placement.pixelsOf(r.allowed.bounds()),
                                {0, 0, static_cast<int>(side.picture.width), static_cast<int>(side.picture.height)}))
                        continue;
                    const std::string f = randomjob::faultOf(r, readings[i], traits);
                    if (!f.empty()) fail(static_cast<int>(pp.page + 1), regionName(page, r), f, &r);
                }
                placed.push_back(areas);
                if (!result.read[pp.page]) {
                    result.readings[pp.page] = readings;
                    result.deviceDots[pp.page] = traits.deviceDots;
                    result.read[pp.page] = true;
                }
            }
            // No ink where nothing was drawn: on a page printed alone
            // anywhere on the sheet, else within the cells.
            const double slack = 2.5 / (side.pages.empty() ? kPixelsPerDot : side.pages.front().placement.scale);
            const qvtest::StrayInk stray = qvtest::strayInk(side.picture, placed, slack, 230, !c.layout);
            if (stray.pixels > 3) {
                const int page = side.pages.size() == 1 ? static_cast<int>(side.pages.front().page + 1) : 0;
                fail(page, "side " + std::to_string(s + 1),
                     "ink where nothing was drawn: " + std::to_string(stray.pixels) + " pixels from (" +
                         std::to_string(stray.box.left) + "," + std::to_string(stray.box.top) + ") to (" +
                         std::to_string(stray.box.right) + "," + std::to_string(stray.box.bottom) + ")");
            }
        }
        return result;
    }

    // Prints the job of `seed` on every printer of the configuration; the
    // failures (known ones marked). `keep`: the folder a failing job is
    // written to ("" none).
    std::vector<Failure> run(const Configuration& c, uint32_t seed, int pages, Counts& counts,
                             const fs::path& keep = {}) {
        randomjob::Options options = optionsOf(c, pages);
        options.orientation = c.layout ? static_cast<int>(seed % 2) : c.orientation;
        // N-up and booklets: one paper a job (pages of other papers in a
        // cell are placed otherwise by the sheet model, see knownFault).
        if (c.layout && (c.name.rfind("nup", 0) == 0 || c.name == "booklet"))
            options.papers = {randomjob::papers()[seed / 2 % randomjob::papers().size()]};
        const randomjob::Job job = randomjob::generate(seed, options);
        std::string name = c.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        const fs::path folder = bench_.scratch() / (name + "-" + std::to_string(seed));
        fs::create_directories(folder);
        for (const randomjob::ImageFile& im : job.images)
            std::ofstream(folder / im.name, std::ios::binary) << im.bytes;
        // The job as each printer takes it: with application PostScript on
        // the PostScript printers, with the manual-duplex statements on the
        // manual-duplex model.
        std::map<std::string, std::string> texts;
        for (const bool postScript : {false, true})
            for (const bool manual : {false, true}) {
                if (manual && c.manualDuplex.empty()) continue;
                const std::string head = c.head + (manual ? "duplex " + c.manualDuplex + "\nmanualduplex on\n" : "");
                texts[jobFileName(postScript, manual)] = job.text(head, postScript) + (manual ? "duplexbreak\n" : "");
            }
        for (const auto& [file, text] : texts) std::ofstream(folder / file) << text;

        // A manual-duplex job goes to the manual-duplex model only: the
        // others print the pages as they are.
        const std::vector<PrinterResult> results = qvtest::sideBySide(
            c.printers.size(), workers_, [&](std::size_t i) { return printAndRead(c, c.printers[i], job, folder); });
        std::vector<Failure> failures;
        for (std::size_t i = 0; i < results.size(); ++i) {
            for (const Failure& f : results[i].failures) failures.push_back(f);
            counts.add(c.name, c.printers[i].name, results[i].pages);
        }
        // Text and curves against the other printers' median. Ink is held
        // as a share of the region's colour on each printer: a colour
        // printer reads a colour as its three channels' darkness, a
        // monochrome one as the grey of its lightness (less ink for the
        // same strokes).
        const auto darknessOn = [](const Region& region, const PrinterSpec& p) {
            double d[3];
            randomjob::darknessOf(region.colour, p.colour(), d);
            const double mean = p.colour() ? (d[0] + d[1] + d[2]) / 3 : d[0];
            return mean > 0.05 ? mean : 1.0;
        };
        for (std::size_t page = 0; page < job.pages.size(); ++page) {
            const randomjob::Page& pg = job.pages[page];
            for (std::size_t r = 0; r < pg.regions.size(); ++r) {
                const Region& region = pg.regions[r];
                if (region.kind != Kind::Text && region.kind != Kind::Curve) continue;
                std::vector<qvtest::AreaReading> shares(results.size());
                std::vector<const qvtest::AreaReading*> others;
                for (std::size_t i = 0; i < results.size(); ++i) {
                    const PrinterSpec& p = c.printers[i];
                    if (!results[i].read[page]) continue;
                    if (region.postScriptOnly) continue;
                    if (region.kind == Kind::Text && p.postScript() && randomjob::printerFace(region.family)) continue;
                    if (simulatedBold(region.family)) continue;
                    shares[i] = results[i].readings[page][r];
                    shares[i].ink /= darknessOn(region, p);
                    others.push_back(&shares[i]);
                }
                if (others.size() < 2) continue;
                const qvtest::AreaReading median = medianOf(others);
                for (std::size_t i = 0; i < results.size(); ++i) {
                    if (!results[i].read[page]) continue;
                    const PrinterSpec& p = c.printers[i];
                    randomjob::Traits traits;
                    traits.colour = p.colour();
                    traits.raster = p.raster;
                    traits.postScript = p.postScript();
                    traits.deviceDots = results[i].deviceDots[page];
                    qvtest::AreaReading scaled = median;
                    scaled.ink *= darknessOn(region, p);
                    const std::string f = randomjob::faultAgainst(region, results[i].readings[page][r], traits, scaled);
                    if (!f.empty())
                        failures.push_back({c.name, p.name, static_cast<int>(page + 1), &region, regionName(pg, region), f});
                }
            }
        }
        for (Failure& f : failures) {
            const auto p = std::find_if(c.printers.begin(), c.printers.end(),
                                        [&](const PrinterSpec& s) { return s.name == f.printer; });
            if (p != c.printers.end() && !std::getenv("QV_PAGE_ALL")) f.known = knownFault(c, *p, job, f);
        }
        const bool unknown = std::any_of(failures.begin(), failures.end(), [](const Failure& f) { return !f.known; });
        if (!keep.empty() && !failures.empty()) {
            const fs::path out = keep / ((unknown ? "failure-" : "known-") + name + "-" + std::to_string(seed));
            fs::create_directories(out);
            std::string notes = "# configuration: " + c.name + ", seed " + std::to_string(seed) + " (" +
                                std::to_string(pages) + " pages)\n";
            for (const Failure& f : failures) notes += "# " + f.text() + (f.known ? std::string(" [known: ") + f.known + "]" : "") + "\n";
            for (const auto& [file, text] : texts) std::ofstream(out / file) << notes << text;
            for (const randomjob::ImageFile& im : job.images)
                std::ofstream(out / im.name, std::ios::binary) << im.bytes;
            for (const PrinterSpec& p : c.printers)
                if (fs::exists(folder / (p.name + ".prn")))
                    fs::copy_file(folder / (p.name + ".prn"), out / (p.name + ".prn"), fs::copy_options::overwrite_existing);
        }
        if (failures.empty() || std::getenv("QV_PAGE_KEEP")) {
            std::error_code ec;
            if (!std::getenv("QV_PAGE_KEEP")) fs::remove_all(folder, ec);
        }
        return failures;
    }

    static std::string jobFileName(bool postScript, bool manual) {
        return std::string("job") + (postScript ? "-ps" : "") + (manual ? "-manual" : "") + ".job";
    }

    static qvtest::AreaReading medianOf(const std::vector<const qvtest::AreaReading*>& readings) {
        auto median = [&](auto get) {
            std::vector<double> v;
            for (const qvtest::AreaReading* r : readings) v.push_back(get(*r));
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        qvtest::AreaReading m;
        m.ink = median([](const qvtest::AreaReading& r) { return r.ink; });
        const std::size_t inked = static_cast<std::size_t>(std::count_if(
            readings.begin(), readings.end(), [](const qvtest::AreaReading* r) { return !r->inkBox.empty(); }));
        if (inked * 2 > readings.size()) {
            std::vector<const qvtest::AreaReading*> boxed;
            for (const qvtest::AreaReading* r : readings)
                if (!r->inkBox.empty()) boxed.push_back(r);
            auto boxMedian = [&](auto get) {
                std::vector<double> v;
                for (const qvtest::AreaReading* r : boxed) v.push_back(get(*r));
                std::sort(v.begin(), v.end());
                return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            };
            m.inkBox = {boxMedian([](const qvtest::AreaReading& r) { return r.inkBox.x0; }),
                        boxMedian([](const qvtest::AreaReading& r) { return r.inkBox.y0; }),
                        boxMedian([](const qvtest::AreaReading& r) { return r.inkBox.x1; }),
                        boxMedian([](const qvtest::AreaReading& r) { return r.inkBox.y1; })};
        }
        return m;
    }

    static std::string report(const std::vector<Failure>& failures, std::size_t most = 40) {
        std::string text;
        std::size_t shown = 0;
        for (const Failure& f : failures) {
            if (f.known) continue;
            if (shown++ < most) text += "\n" + f.text();
        }
        if (shown > most) text += "\nand " + std::to_string(shown - most) + " more";
        return text;
    }

    qvtest::PrintBench bench_{kAveraged, true, kRenderDpi};
    std::vector<std::string> families_;
    int workers_ = 1;
};

// Where failing jobs are written (QV_PAGE_FAILURES), none when unset.
fs::path failureFolder() {
    const char* set = std::getenv("QV_PAGE_FAILURES");
    return set ? fs::path(set) : fs::path();
}

std::size_t knownCount(const std::vector<Failure>& failures) {
    return static_cast<std::size_t>(std::count_if(failures.begin(), failures.end(), [](const Failure& f) { return f.known; }));
}

// Faults found by the long runs, once mended: a configuration and a seed.
struct Row {
    const char* configuration;
    uint32_t seed;
    int pages;
};
// Each row met faults the known list passes over while they are open: once
// mended (their lines removed there), the rows hold the mend.
const Row kRows[] = {
    // PostScript hatches see-through over a fill; PCL XL's JIS B5 on Letter;
    // slanted lines wider on PCL XL; application PostScript cut by the
    // driver's clip.
    {"stock", 1, 2},
    // PCL 5e: fills after text cut by a clip lost, the label leaking.
    {"stock", 3, 2},
    // Manual duplex: the second pass's images lost.
    {"manual duplex long", 4, 2},
    // Fit to Letter: a Legal page's image below Letter's height cut on
    // PCL XL (the sheet's area taken from the page's origin).
    {"fit Letter", 1944458288, 4},
    // The same on PostScript: a Legal page's image wholly below Letter's
    // height lost.
    {"fit Letter", 2518071092, 4},
    // Application PostScript after a clip path, cut by it on every
    // PostScript configuration.
    {"PostScript settings", 6, 2},
    // PostScript: grey images on a page printed at half its size dithered
    // at the page's size and shrunk by the printer, black and white.
    {"scale 50", 1011, 2},
    // PCL XL: the image of a landscape page centred by fit on Letter lost
    // its left column (cut to a page-sized box from the page's corner).
    {"fit Letter", 1029, 2},
    // PostScript colour raster page: application PostScript painted over
    // by the page's raster.
    {"colour raster", 6, 2},
    // PCL XL colour raster page: a page-sized box from the page's corner
    // (moved by the printable area's) cut a fill at the right edge.
    {"colour raster", 2128956796, 3},
    // PCL 5e: a pen on a page printed smaller narrowed to whole dots.
    {"scale 80", 2, 4},
    // PostScript: a grey image on a page printed larger dithered at the
    // page's size and enlarged by the printer, lighter in a thin strip.
    {"fit A4 scaled", 7257, 2},
    // Every language: a clip path with an edge nearly along a row across a
    // wide figure clipped all drawing under it away (the engine's
    // rasterizer gave the figure up).
    {"fit Letter", 8906, 1},
    // PostScript as Type 3 bitmaps: text in a face made bold by the engine,
    // then in the face as it is, printed bold again (the bold glyphs
    // reused).
    {"PostScript settings", 8544, 2},
    // PCL XL and PostScript pens on pages printed smaller, their lines'
    // edges off the printer's dots: narrowed as on the printer's own grid
    // (PostScript: a wide line along an axis a dot narrow, a pen under 2
    // dots kept as it was and inked a dot wider; PCL XL: a 3-dot pen cut
    // to the one-dot line, a dashed one of 1.7 dots inked 3 dots wide), and
    // PCL XL's pen of one unit on a page of 300 dpi (two dots) sent as its
    // one-dot line.
    {"nup 2", 7283, 4},
    {"nup 2", 7203, 3},
    {"nup 4 columns", 7268, 4},
    {"nup 6 rows-rtl", 7189, 3},
    {"300 dpi", 7120, 3},
    {"scale 50", 7046, 4},
    // The printer that prints pages as raster: a page of a smaller paper
    // printed larger lost all past its own size (the band clipped there),
    // and a booklet's page, drawn at its own size and shrunk as a bitmap,
    // lost its thin line.
    {"fit A4 scaled", 12014, 4},
    {"booklet", 14063, 4},
};

}  // namespace

// The reading itself, on pictures drawn here: a fill's darkness, the way a
// hatch's lines run, a line's ink, stray ink, a page found where it landed.
TEST(PageRegions, ReadsWhatAPictureHoldsWhereThePageLands) {
    qvtest::GrayPicture picture;
    picture.width = 200;
    picture.height = 100;
    picture.pixels.assign(200 * 100, 255);
    auto paint = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) picture.pixels[static_cast<std::size_t>(y) * 200 + x] = v;
    };
    paint(10, 10, 50, 50, 64);  // a fill of darkness 0.75
    for (int y = 60; y < 100; y += 4) paint(10, y, 50, y + 1, 0);  // horizontal lines, a quarter
    for (int x = 110; x < 150; x += 4) paint(x, 10, x + 1, 50, 0);  // vertical lines
    paint(120, 70, 160, 72, 0);  // a line two pixels wide
    // The page is placed 3 pixels right of where it landed, at 2 dots a pixel.
    const qvtest::Placement where{0, 0, 0.5, {0, 0, 200, 100}};
    const qvtest::Placement placed{3, 0, 0.5, {0, 0, 200, 100}};
    const qvtest::Area fill(qvtest::Figure::rect(20, 20, 80, 80));
    const qvtest::Area rows(qvtest::Figure::rect(20, 120, 80, 80)), columns(qvtest::Figure::rect(220, 20, 80, 80));
    const qvtest::Area line(qvtest::Figure::rect(240, 140, 80, 4));
    const qvtest::AreaReading f = qvtest::readArea(picture, where, fill, 6);
    EXPECT_NEAR(f.darkness[0], 0.75, 0.01);
    const qvtest::AreaReading h = qvtest::readArea(picture, where, rows, 4, 128, true);
    EXPECT_NEAR(h.darkness[0], 0.25, 0.03);
    EXPECT_GT(h.lines[0], 0.9);
    EXPECT_LT(h.lines[1], 0.1);
    const qvtest::AreaReading v = qvtest::readArea(picture, where, columns, 4, 128, true);
    EXPECT_GT(v.lines[1], 0.9);
    EXPECT_LT(v.lines[0], 0.1);
    // The line's ink in square dots: 40 pixels by 2, 4 square dots a pixel.
    EXPECT_NEAR(qvtest::readArea(picture, where, line, -4).ink, 320, 1);
    // Placed where it landed, nothing strays; placed 3 pixels off, the
    // edges stray, and the page is found 3 pixels back.
    qvtest::PlacedAreas areas{where, {&fill, &rows, &columns, &line}};
    EXPECT_EQ(qvtest::strayInk(picture, {areas}, 1, 200, true).pixels, 0);
    areas.placement = placed;
    EXPECT_GT(qvtest::strayInk(picture, {areas}, 1, 200, true).pixels, 0);
    const qvtest::Shift shift = qvtest::bestShift(picture, areas, 0, 200, 6);
    EXPECT_EQ(shift.dx, -3);
    EXPECT_EQ(shift.dy, 0);
    // A quarter turn each way is undone by the other; two halves by none.
    const qvtest::GrayPicture turned = qvtest::quarterTurned(picture, true);
    EXPECT_EQ(turned.width, 100u);
    EXPECT_EQ(turned.at(99 - 10, 10), picture.at(10, 10));
    EXPECT_EQ(qvtest::quarterTurned(turned, false).pixels, picture.pixels);
    EXPECT_EQ(qvtest::halfTurned(qvtest::halfTurned(picture)).pixels, picture.pixels);
}

// The CI slice: the stock group and one more configuration (the seed
// picks it) on a random job seeded from the commit, and the fixed rows.
TEST_F(PageOracle, SeededRandomJobsPrintTheSameInkEverywhere) {
    const uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    const std::vector<Configuration>& all = configurations();
    std::vector<std::pair<const Configuration*, uint32_t>> runs = {{&all[0], seed}};
    if (const char* only = std::getenv("QV_PAGE_CONFIGURATION")) {
        runs.clear();
        for (const Configuration& c : all)
            if (std::regex_search(c.name, std::regex(only))) runs.push_back({&c, seed});
    } else {
        // One configuration of those that print pages as they are (the
        // layout filters' run long, in tools/page-check, until the sheet
        // model places pages as precisely as the reading needs).
        std::vector<const Configuration*> plain;
        for (const Configuration& c : all)
            if (!c.layout && &c != &all[0]) plain.push_back(&c);
        runs.push_back({plain[seed % plain.size()], seed});
    }
    Counts counts;
    std::vector<Failure> failures;
    // QV_PAGE_CONFIGURATION with QV_PAGE_SEED repeats a job of the long
    // run (its page count too).
    const int pages = std::getenv("QV_PAGE_CONFIGURATION") ? 2 + static_cast<int>(seed % 3) : 2;
    for (const auto& [c, s] : runs)
        for (const Failure& f : run(*c, s, pages, counts, failureFolder())) failures.push_back(f);
    std::printf("page oracle: seed %u (QV_PAGE_SEED), %zu known faults passed over\n%s", seed, knownCount(failures),
                counts.table().c_str());
    EXPECT_EQ(knownCount(failures), failures.size()) << "seed " << seed << report(failures);
}

TEST_F(PageOracle, FixedRows) {
    Counts counts;
    std::vector<Failure> failures;
    for (const Row& row : kRows) {
        const Configuration* c = configurationNamed(row.configuration);
        ASSERT_NE(c, nullptr) << row.configuration;
        for (const Failure& f : run(*c, row.seed, row.pages, counts, failureFolder())) failures.push_back(f);
    }
    EXPECT_EQ(knownCount(failures), failures.size()) << report(failures);
}

// The long run (tools/page-check): every configuration in turn, a new
// seed each time, for QV_PAGE_SECONDS; each failing job written into
// QV_PAGE_FAILURES.
TEST_F(PageOracle, LongRun) {
    const char* seconds = std::getenv("QV_PAGE_SECONDS");
    if (!seconds) GTEST_SKIP() << "tools/page-check runs this";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    const fs::path out = failureFolder().empty() ? fs::path("page-failures") : failureFolder();
    fs::create_directories(out);
    std::vector<const Configuration*> chosen;
    for (const Configuration& c : configurations())
        if (!std::getenv("QV_PAGE_CONFIGURATION") || std::regex_search(c.name, std::regex(std::getenv("QV_PAGE_CONFIGURATION"))))
            chosen.push_back(&c);
    Counts counts;
    std::size_t jobs = 0, failed = 0, known = 0;
    std::vector<Failure> unknown;
    const uint32_t first = seed;
    while (std::chrono::steady_clock::now() < end && !chosen.empty()) {
        const Configuration& c = *chosen[jobs % chosen.size()];
        const int pages = 2 + static_cast<int>(seed % 3);
        const std::vector<Failure> found = run(c, seed, pages, counts, out);
        ++jobs;
        const std::size_t k = knownCount(found);
        if (found.size() > k) {
            ++failed;
            for (const Failure& f : found)
                if (!f.known) unknown.push_back(f);
            std::printf("FAILED %s seed %u:%s\n", c.name.c_str(), seed, report(found, 5).c_str());
        } else if (k) {
            ++known;
        }
        std::fflush(stdout);
        ++seed;
    }
    std::printf("page-check: seeds %u to %u, %zu jobs, %zu failed, %zu more met only known faults; written to %s\n%s",
                first, seed - 1, jobs, failed, known, out.string().c_str(), counts.table().c_str());
    EXPECT_EQ(failed, 0u) << report(unknown);
}

}  // namespace qvt_page_oracle_test
