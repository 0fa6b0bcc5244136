// The random-jobs page oracle: one seeded random job (random_job.h) printed
// by a group of printers that must print the same ink, each page rendered at
// the resolution its printers image at (600 dpi; 1200 for the 1200-dpi
// printers) by pcl6 or Ghostscript and averaged down to 300, and read region by
// region (page_reading.h) against what each drawing call should hold there:
// a fill's colour (in colour on the colour models, the grey of its
// lightness on the others), a hatch's share of its colour and the
// direction of its lines, a straight line's width, an image's blocks and
// its place against its page's other drawings, the page's own place, and no
// ink where nothing was drawn. A text line's ink and extent, and a curve's
// ink, are held to the same region on the group's other printers (their
// median). A page of the wrong paper, a lost or see-through fill, a
// squashed, shifted or mirrored image, a text cut where it should not be,
// a page shifted on its sheet: each fails its region, not an average.
//
// The printers of a group differ in one respect the job must not see: the
// page language (PCL 5e, PCL XL, PostScript), monochrome or colour, vector
// or raster pages (setting 255 = 3: the engine draws the page), and the
// configurations a model or the job's settings give a printer (uneven
// margins, PostScript font and data settings, small printer memory, the
// application's PostScript state kept, 300 and 1200 dpi, manual duplex in both
// passes, and the layout filters: N-up, scale, fit and booklet, where each
// page is read in the cell the sheet model (sheet_model.h) gives it).
//
// Differences of design, not faults: a raster page draws hatches as the
// engine draws them (one-dot lines eight dots apart, an eighth of the area,
// where the page languages draw eight-dot lines 32 apart); the stand-in
// names (Helvetica, Times, Courier and their like) print in the PostScript
// printers' own fonts, of the same widths but other strokes (text there is
// held to its extent and to half its ink); an edge may lie a printer dot
// either way. Differences the driver states beside its code, and faults of
// open issues, are the reader's known entries (page_reading.cpp), each
// accepting only what its difference can do: a region that printed nothing
// is never a stated difference.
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
// Every run prints what it held: per configuration and kind of region the
// regions held, those not held and why, and each known entry's hits. The
// tests run the stock group and one more configuration on a job seeded
// from the commit (QV_PAGE_SEED repeats one), the fixed rows of faults
// found, and the sensitivity table: changes made to real rendered pages of
// every configuration (a region erased, an image shifted, a line thinned, a
// text dropped, a fill lightened, a page moved) that the oracle must name.
// tools/page-check runs every configuration for a given time
// (QV_PAGE_SECONDS, QV_PAGE_FAILURES, QV_PAGE_WORKERS, QV_PAGE_LOG) and
// writes each failing job out, shrunk to the statements that still fail.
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
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "postscript/ps_settings.h"
#include "page_reading.h"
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
using randomjob::kTolerances;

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
    // A model name whose margins the sheet model takes (sheets::marginsOf):
    // the printers' own where they are not the stock quarter inch.
    std::string marginsModel;
    bool postScript = true;                  // application PostScript on the PostScript printers
    std::string manualDuplex;                // the binding of a manual-duplex job, "" none
    std::string head;                        // the job's document statements
    // The layout filters' model: the job's sheets; none for pages printed
    // one a side as they are.
    std::function<void(sheets::Job&)> layout;
    int orientation = -1;             // -1 each page either; 0 all portrait, 1 all landscape
    bool oneOrientation = false;      // one orientation a job, the seed's (the sheet model turns no page in its cell)
    bool onePaper = false;            // one paper a job, the seed's (N-up and booklet cells of other papers)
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
        uneven.marginsModel = "any-uneven-600";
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
        using qvtest::model::resolution1200;
        Configuration fine = group("1200 dpi", {edited("pcl5e-1200", "pcl5e-600", {resolution1200}),
                                                edited("pclxl-1200", "pclxl-600", {resolution1200}),
                                                edited("ps-1200", "ps-600", {resolution1200})});
        fine.dpi = 1200;
        c.push_back(fine);
        for (const char* binding : {"long", "short"}) {
            Configuration manual = group(std::string("manual duplex ") + binding,
                                         {stock("pcl5e-manual-duplex-600"), stock("pcl5e-600"), stock("pclxl-600")});
            manual.manualDuplex = binding;
            c.push_back(manual);
        }
        // The layout filters: each runs with each group of printers below.
        struct LayoutCase {
            const char* name;
            const char* head;
            std::function<void(sheets::Job&)> apply;
            bool onePaper;  // its cells hold pages of one paper
            std::vector<std::string> papers = {};  // the papers its jobs take (none: any)
        };
        const LayoutCase layouts[] = {
            {"nup 2", "nup 2\n", [](sheets::Job& j) { j.nup = 2; }, true},
            {"nup 4 columns", "nup 4 order columns\n",
             [](sheets::Job& j) {
                 j.nup = 4;
                 j.nupOrder = "columns";
             },
             true},
            {"nup 6 rows-rtl", "nup 6 order rows-rtl\n",
             [](sheets::Job& j) {
                 j.nup = 6;
                 j.nupOrder = "rows-rtl";
             },
             true},
            {"scale 50", "scale 50\n", [](sheets::Job& j) { j.scale = 50; }, false},
            {"scale 80", "scale 80\n", [](sheets::Job& j) { j.scale = 80; }, false},
            {"fit Letter", "fit Letter\n", [](sheets::Job& j) { j.fit = "Letter"; }, false},
            {"fit A4 scaled", "fit A4 scaled\n",
             [](sheets::Job& j) {
                 j.fit = "A4";
                 j.fitScaled = true;
             },
             false},
            {"booklet", "booklet on\n", [](sheets::Job& j) { j.booklet = 1; }, true},
        };
        // The groups of printers held under the layouts, one a line: the
        // first keeps the layout's own name, the others add theirs. (A
        // group of other printers, margins, application PostScript or pages
        // of both orientations is one more line.)
        struct LayoutGroup {
            const char* suffix;
            std::vector<PrinterSpec> printers;
            bool postScript = false;                 // application PostScript on the PostScript printers
            double extraRight = 0, extraBottom = 0;  // the printers' margins beyond a quarter inch
            std::string marginsModel = "";           // whose margins the sheet model takes
            bool oneOrientation = true;              // one orientation a job
        };
        using qvtest::model::narrowMargins;
        const LayoutGroup groups[] = {
            {"", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")}},
            // The colour printers, and PCL XL and PostScript printing pages
            // as raster.
            {" colour and raster",
             {stock("pcl5e-color-600"), stock("pclxl-color-600"), stock("ps-color-600"), raster("pclxl-600"),
              raster("ps-600"), raster("pcl5e-color-600")}},
            // Application PostScript placed with its page, on the PostScript
            // printers mono, colour, keeping the application's state and
            // printing pages as raster (PCL XL beside them for the rest of
            // the page).
            {" application PostScript",
             {stock("ps-600"), stock("ps-color-600"),
              edited("ps-application-state", "ps-600", {}, postscript::kFlagKeepApplicationState), raster("ps-600"),
              raster("ps-color-600"), stock("pclxl-600")},
             true},
            // Margins beyond the stock quarter inch on the right and at the
            // bottom, and margins under it on the left and at the top.
            {" uneven margins",
             {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}), edited("pclxl-uneven", "pclxl-600", {unevenMargins}),
              edited("ps-uneven", "ps-600", {unevenMargins}),
              edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages}, 0, true)},
             false, 300, 150, "any-uneven-600"},
            {" narrow margins",
             {edited("pcl5e-narrow", "pcl5e-600", {narrowMargins}), edited("pclxl-narrow", "pclxl-600", {narrowMargins}),
              edited("ps-narrow", "ps-600", {narrowMargins}),
              edited("pclxl-narrow-raster", "pclxl-600", {narrowMargins, rasterPages}, 0, true)},
             false, 300 - 90, 150 - 90, "any-narrow-600"},
            // Pages of both orientations in a job, turned in their cells.
            {" mixed orientation", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")}, false,
             0, 0, "", false},
        };
        for (const LayoutGroup& g : groups)
            for (const LayoutCase& l : layouts) {
                Configuration layout = group(std::string(l.name) + g.suffix, g.printers);
                layout.head = l.head;
                layout.layout = l.apply;
                layout.postScript = g.postScript;
                layout.extraRight = g.extraRight;
                layout.extraBottom = g.extraBottom;
                layout.marginsModel = g.marginsModel;
                layout.oneOrientation = g.oneOrientation;
                layout.onePaper = l.onePaper;
                layout.papers = l.papers;
                c.push_back(layout);
            }
        // Margins emulated on the printers of uneven margins, N-up turning
        // the sheet: each language printing pages as raster beside PCL 5e
        // drawing vectors.
        for (int perSheet : {2, 3}) {
            const std::string n = std::to_string(perSheet);
            Configuration e = group("emulatemargins nup " + n + " uneven margins raster",
                                    {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}),
                                     edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages}, 0, true),
                                     edited("pclxl-uneven-raster", "pclxl-600", {unevenMargins, rasterPages}, 0, true),
                                     edited("ps-uneven-raster", "ps-600", {unevenMargins, rasterPages}, 0, true)});
            e.head = "emulatemargins scaled\nnup " + n + "\n";
            e.layout = [perSheet](sheets::Job& j) {
                j.nup = perSheet;
                j.margins = "scaled";
            };
            e.extraRight = 300;
            e.extraBottom = 150;
            e.marginsModel = "any-uneven-600";
            e.oneOrientation = true;
            e.onePaper = true;
            c.push_back(e);
        }
        return c;
    }();
    return all;
}

// The resolution a configuration's pages are rendered at: that its
// printers image at. A printer offering a resolution finer than 600 dpi
// images a job that asks for it at it (a PostScript stream's HWResolution,
// a PCL XL stream's units and the job header's RESOLUTION say 1200), and
// inks every dot a line touches at it: rendered at 600, its thin lines
// would be inked in dots twice as wide. A 300-dpi job is rendered at 600,
// as the models' printers image it. The pictures are averaged down to the
// same 300 dpi whatever the rendering.
int renderDpiOf(const Configuration& c) { return std::max(kRenderDpi, c.dpi); }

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
    randomjob::Fault fault;
    const randomjob::KnownEntry* known = nullptr;  // the entry that accepts it, when one does
    std::string text() const {
        return configuration + " / " + printer + (page ? " page " + std::to_string(page) : std::string()) + ": " +
               (where.empty() ? "" : where + ": ") + fault.text();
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
    // The page's quarter turn in its cell (sheets::Cell::turn): 0 upright,
    // else it is read on the side's picture turned to stand it upright.
    int turn = 0;
};

struct ReadSide {
    qvtest::GrayPicture picture;
    // The side's picture turned a quarter clockwise (pages turned with
    // their top to the left stand upright there) and anticlockwise (those
    // with their top to the right): made when a page needs it.
    qvtest::GrayPicture clockwise, anticlockwise;
    std::vector<PlacedPage> pages;
    const qvtest::GrayPicture& pictureFor(int turn) const {
        return turn == 90 ? clockwise : turn == 270 ? anticlockwise : picture;
    }
    bool unreadable = false;  // on a paper the interpreter does not know
};

// What one printer printed: its sides, each page's readings and verdicts
// (the first time it printed), and its faults.
struct PrinterResult {
    std::vector<ReadSide> sides;
    std::vector<Failure> printing;                        // the job's: it did not print, or printed other sides
    std::vector<std::vector<randomjob::Reading>> readings;  // by page, by region
    std::vector<std::vector<randomjob::Verdict>> verdicts;  // by page, by region
    std::vector<randomjob::Traits> traits;                  // by page
    std::vector<bool> read;                                 // by page
    std::vector<Failure> failures;                          // the regions', pages' and sides'
    std::vector<std::size_t> sideOf;                        // by page: the side it was read on
    std::vector<qvtest::Placement> placementOf;             // by page: where it landed there
    const randomjob::Job* job = nullptr;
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

// A box of pixels within a window, a pixel of rounding to spare.
bool within(const qvtest::PixelBox& box, const qvtest::PixelBox& window) {
    return box.left >= window.left - 1 && box.top >= window.top - 1 && box.right <= window.right + 1 &&
           box.bottom <= window.bottom + 1;
}

randomjob::Traits traitsOf(const Configuration& c, const PrinterSpec& p) {
    randomjob::Traits t;
    t.language = p.postScript() ? randomjob::Language::PostScript
                 : p.pclXl()    ? randomjob::Language::PclXl
                                : randomjob::Language::Pcl5e;
    t.colour = p.colour();
    t.raster = p.raster;
    t.layout = static_cast<bool>(c.layout);
    t.dpi = c.dpi;
    return t;
}

// Whether a region is on the printer's page at all (application
// PostScript goes to the PostScript printers only).
bool printed(const Configuration& c, const PrinterSpec& p, const Region& r) {
    return !r.postScriptOnly || (p.postScript() && c.postScript);
}

randomjob::Fault jobFault(randomjob::FaultKind kind, const std::string& detail, double measured = 0) {
    randomjob::Fault f;
    f.kind = kind;
    f.measured = measured;
    f.detail = detail;
    return f;
}

// The median of readings: their ink, and their ink boxes where most have one.
qvtest::AreaReading medianOf(const std::vector<const qvtest::AreaReading*>& readings) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto each = [&](const std::vector<const qvtest::AreaReading*>& from, auto get) {
        std::vector<double> v;
        for (const qvtest::AreaReading* r : from) v.push_back(get(*r));
        return median(v);
    };
    qvtest::AreaReading m;
    m.ink = each(readings, [](const qvtest::AreaReading& r) { return r.ink; });
    std::vector<const qvtest::AreaReading*> boxed;
    for (const qvtest::AreaReading* r : readings)
        if (!r->inkBox.empty()) boxed.push_back(r);
    if (boxed.size() * 2 > readings.size())
        m.inkBox = {each(boxed, [](const qvtest::AreaReading& r) { return r.inkBox.x0; }),
                    each(boxed, [](const qvtest::AreaReading& r) { return r.inkBox.y0; }),
                    each(boxed, [](const qvtest::AreaReading& r) { return r.inkBox.x1; }),
                    each(boxed, [](const qvtest::AreaReading& r) { return r.inkBox.y1; })};
    return m;
}

std::string report(const std::vector<Failure>& failures, std::size_t most = 40) {
    std::string text;
    std::size_t shown = 0;
    for (const Failure& f : failures) {
        if (f.known) continue;
        if (shown++ < most) text += "\n" + f.text();
    }
    if (shown > most) text += "\nand " + std::to_string(shown - most) + " more";
    return text;
}

std::size_t knownCount(const std::vector<Failure>& failures) {
    return static_cast<std::size_t>(std::count_if(failures.begin(), failures.end(), [](const Failure& f) { return f.known; }));
}

// Measurements written one a line, tab-separated, to QV_PAGE_LOG (when
// set): every fault with its fields, known or not, and the places of
// images and pages, held or not (what tolerances and known entries are
// set from).
void logLine(const std::string& line) {
    static std::mutex writing;
    const char* file = std::getenv("QV_PAGE_LOG");
    if (!file) return;
    std::lock_guard<std::mutex> lock(writing);
    std::ofstream(file, std::ios::app) << line << "\n";
}

std::string logNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

void logFailure(const Failure& f, const randomjob::Traits& t, const randomjob::Page* page) {
    if (!std::getenv("QV_PAGE_LOG")) return;
    const Region* r = f.region;
    std::string line = "fault\t" + f.configuration + "\t" + f.printer + "\t" + std::to_string(f.page) + "\t" +
                       (r ? randomjob::kindName(r->kind) : "page") + "\t" + randomjob::faultKindName(f.fault.kind) +
                       "\t" + logNumber(f.fault.measured) + "\t" + logNumber(f.fault.expected) + "\t" +
                       logNumber(f.fault.low) + "\t" + logNumber(f.fault.high) + "\t" + (f.fault.lost ? "lost" : "-") +
                       "\t" + logNumber(t.deviceDots) + "\t" + (f.known ? f.known->name : "-");
    if (r && page)
        line += "\t" + logNumber(r->pen) + "\t" + (r->slanted ? "slanted" : "-") + "\t" + r->family + "\t" +
                (r->underClipPath ? "clip-path" : "-") + "\t" + page->statements[r->statement].text.substr(0, 160);
    logLine(line);
}

// A job of a configuration judged: its failures (known ones marked) and
// what it held.
struct Judged {
    std::vector<Failure> failures;
    randomjob::Coverage coverage;
    bool failed() const { return knownCount(failures) < failures.size(); }
};

// Ink is held as a share of the region's colour on each printer: a
// colour printer reads a colour as its three channels' darkness, a
// monochrome one as the grey of its lightness (less ink for the same
// strokes).
double darknessOn(const Region& region, const PrinterSpec& p) {
    double d[3];
    randomjob::darknessOf(region.colour, p.colour(), d);
    const double mean = p.colour() ? (d[0] + d[1] + d[2]) / 3 : d[0];
    return mean > 0.05 ? mean : 1.0;
}

// Region `r` of page `page` on printer `i`: its verdict, its own check
// merged with (for text and curves) the check against the other printers'
// median. `own` and `reading`, when given, stand for the printer's own.
randomjob::Verdict verdictOn(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t page,
                             std::size_t r, std::size_t i, const randomjob::Verdict* own = nullptr,
                             const randomjob::Reading* reading = nullptr) {
    const Region& region = results[i].job->pages[page].regions[r];
    randomjob::Verdict v = own ? *own : results[i].verdicts[page][r];
    if ((region.kind != Kind::Text && region.kind != Kind::Curve) || !results[i].read[page] ||
        v.why != randomjob::Skip::AgainstOthers || v.fault)
        return v;
    // A printer's own font is another face: not a measure of the faces
    // the others print. Where too few print the face itself, the printers
    // of that font are held to one another. A PostScript printer printing
    // its pages as raster draws the face itself, as the engine does.
    const auto ownFont = [&](const PrinterSpec& p) {
        return region.kind == Kind::Text && p.postScript() && !p.raster && randomjob::printerFace(region.family);
    };
    std::vector<qvtest::AreaReading> shares(results.size());
    std::vector<const qvtest::AreaReading*> faces, fonts;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const PrinterSpec& p = c.printers[k];
        if (!results[k].read[page] || !printed(c, p, region)) continue;
        shares[k] = k == i && reading ? reading->area : results[k].readings[page][r].area;
        shares[k].ink /= darknessOn(region, p);
        (ownFont(p) ? fonts : faces).push_back(&shares[k]);
    }
    randomjob::Traits traits = results[i].traits[page];
    const bool amongFonts = ownFont(c.printers[i]) && faces.size() < 2;
    // Held among its own font's printers: as a face of its own.
    if (amongFonts) traits.ownFontsOnly = true;
    const std::vector<const qvtest::AreaReading*>& others = amongFonts ? fonts : faces;
    qvtest::AreaReading median = others.empty() ? qvtest::AreaReading() : medianOf(others);
    median.ink *= darknessOn(region, c.printers[i]);
    const randomjob::Verdict a = randomjob::checkAgainst(region, reading ? *reading : results[i].readings[page][r],
                                                         traits, median, others.size());
    return randomjob::merged(v, a);
}

// Judges what each printer of the configuration printed of the job: each
// region on its own (read already), text and curves against the others'
// median, each fault against the known entries.
Judged judge(const Configuration& c, const randomjob::Job& job, const std::vector<PrinterResult>& results) {
    Judged out;
    for (const PrinterResult& r : results) {
        for (const Failure& f : r.printing) out.failures.push_back(f);
        for (const Failure& f : r.failures) out.failures.push_back(f);
    }
    for (std::size_t page = 0; page < job.pages.size(); ++page) {
        const randomjob::Page& pg = job.pages[page];
        for (std::size_t r = 0; r < pg.regions.size(); ++r) {
            const Region& region = pg.regions[r];
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (!printed(c, c.printers[i], region) || results[i].verdicts[page].empty()) continue;
                const randomjob::Verdict v = verdictOn(c, results, page, r, i);
                // The own check's faults are the printer's already.
                if (v.fault && !results[i].verdicts[page][r].fault)
                    out.failures.push_back({c.name, c.printers[i].name, static_cast<int>(page + 1), &region,
                                            regionName(pg, region), v.fault, nullptr});
                out.coverage.add(c.name, region.kind, v);
            }
        }
    }
    for (Failure& f : out.failures) {
        const auto p = std::find_if(c.printers.begin(), c.printers.end(),
                                    [&](const PrinterSpec& s) { return s.name == f.printer; });
        if (p == c.printers.end() || !f.region || std::getenv("QV_PAGE_ALL")) continue;
        randomjob::KnownCase known;
        known.region = f.region;
        known.traits = results[static_cast<std::size_t>(p - c.printers.begin())].traits[static_cast<std::size_t>(f.page - 1)];
        known.fault = f.fault;
        f.known = randomjob::knownEntryFor(known);
        if (f.known) out.coverage.addKnown(c.name, *f.known);
    }
    for (const Failure& f : out.failures) {
        const auto p = std::find_if(c.printers.begin(), c.printers.end(),
                                    [&](const PrinterSpec& s) { return s.name == f.printer; });
        const std::size_t i = static_cast<std::size_t>(p - c.printers.begin());
        const std::size_t page = f.page > 0 ? static_cast<std::size_t>(f.page - 1) : 0;
        logFailure(f, p != c.printers.end() && page < results[i].traits.size() ? results[i].traits[page] : randomjob::Traits(),
                   f.page > 0 ? &job.pages[page] : nullptr);
    }
    if (std::getenv("QV_PAGE_LOG"))
        for (std::size_t i = 0; i < results.size(); ++i)
            for (std::size_t page = 0; page < job.pages.size(); ++page)
                for (std::size_t r = 0; r < job.pages[page].regions.size() && results[i].read[page]; ++r) {
                    const randomjob::Reading& reading = results[i].readings[page][r];
                    const Region& region = job.pages[page].regions[r];
                    const randomjob::Verdict& v = results[i].verdicts[page][r];
                    if (region.kind == Kind::Line && v.held && !v.fault && v.why == randomjob::Skip::None)
                        logLine("line\t" + c.name + "\t" + c.printers[i].name + "\t" + logNumber(region.pen) + "\t" +
                                (region.slanted ? "slanted" : "-") + "\t" + logNumber(region.width) + "\t" +
                                logNumber(v.measured) + "\t" + logNumber(v.low) + "\t" + logNumber(v.high) + "\t" +
                                logNumber(results[i].traits[page].deviceDots));
                    if (region.kind == Kind::Image && reading.placed)
                        logLine("image\t" + c.name + "\t" + c.printers[i].name + "\t" + logNumber(reading.dx) + "\t" +
                                logNumber(reading.dy) + "\t" + (reading.relative ? "relative" : "alone") + "\t" +
                                logNumber(reading.rx) + "\t" + logNumber(reading.ry) + "\t" + logNumber(reading.gain));
                }
    return out;
}

// --- The sensitivity table's changes -------------------------------------------------------

// Changes to a rendered page the oracle exists to catch.
enum class Change { Erase, DropText, ShiftImage, ThinLine, ThinWideLine, LightenFill, MovePage };

struct ChangeCase {
    Change change;
    Kind kind;  // the kind of region it changes
    const char* name;
};

const ChangeCase kChanges[] = {
    {Change::Erase, Kind::Fill, "erase a fill"},
    {Change::Erase, Kind::Hatch, "erase a hatch"},
    {Change::Erase, Kind::Line, "erase a line"},
    {Change::Erase, Kind::Curve, "erase a curve"},
    {Change::Erase, Kind::Image, "erase an image"},
    {Change::DropText, Kind::Text, "drop a text line"},
    {Change::ShiftImage, Kind::Image, "shift an image 3 printer dots"},
    {Change::ThinLine, Kind::Line, "thin a line by 2 printer dots"},
    {Change::ThinWideLine, Kind::Line, "thin a wide line by 2 printer dots"},
    {Change::LightenFill, Kind::Fill, "lighten a fill by 0.15"},
    {Change::MovePage, Kind::Fill, "move a page 6 printer dots (of 600 dpi at most)"},
};

// Where the table's jobs' seeds start.
constexpr uint32_t kSensitivitySeed = 30000;

// A region fit for a change on every printer: whole (no clip), large and
// dark enough to read, as the change needs.
bool fitFor(const ChangeCase& change, const Region& r) {
    if (change.change == Change::MovePage) return true;
    if (r.kind != change.kind || r.postScriptOnly || r.clipped) return false;
    const qvtest::DotBox b = r.area.bounds();
    const bool black = r.colour.r == 0 && r.colour.g == 0 && r.colour.b == 0;
    switch (r.kind) {
        case Kind::Fill: {
            const bool grey = r.colour.r == r.colour.g && r.colour.g == r.colour.b;
            return grey && r.colour.r <= 165 && b.width() >= 200 && b.height() >= 200 && r.what == "rectangle";
        }
        case Kind::Hatch: return black && b.width() >= 300 && b.height() >= 300;
        // A narrow pen (held to half its width at least) and a wide one
        // (to a printer dot either way).
        case Kind::Line:
            return black && r.length >= 300 &&
                   (change.change == Change::ThinWideLine ? r.width >= 8 : r.width >= 2 && r.width <= 6);
        case Kind::Curve: return true;
        case Kind::Text:
            return r.whole && !r.boxes && r.family.find("ExtraLight") == std::string::npos && r.em >= 50;
        case Kind::Image: return r.whole;
    }
    return false;
}

// A row of the table: a change on a configuration's printers.
struct SensitivityRow {
    std::string configuration, change;
    int named = 0, applied = 0;
    std::vector<std::string> missed;
};

// A job shrunk: the pages it keeps (the job's indices) and, for each, the
// statements it keeps (indices, in order).
struct Shrunk {
    std::vector<std::size_t> pages;
    std::vector<std::vector<std::size_t>> statements;

    static Shrunk whole(const randomjob::Job& job) {
        Shrunk s;
        for (std::size_t p = 0; p < job.pages.size(); ++p) {
            s.pages.push_back(p);
            s.statements.emplace_back();
            for (std::size_t i = 0; i < job.pages[p].statements.size(); ++i) s.statements.back().push_back(i);
        }
        return s;
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& kept : statements) n += kept.size();
        return n;
    }
    // The units a page's statements leave out in: each drawing, each
    // application save with its restore.
    std::vector<std::vector<std::size_t>> units(const randomjob::Job& job, std::size_t k) const {
        using Role = randomjob::Statement::Role;
        const randomjob::Page& page = job.pages[pages[k]];
        std::vector<std::vector<std::size_t>> out;
        std::vector<std::size_t> saves;
        for (std::size_t i : statements[k]) {
            const Role role = page.statements[i].role;
            if (role == Role::Drawing) out.push_back({i});
            else if (role == Role::Save) saves.push_back(i);
            else if (role == Role::Restore && !saves.empty()) {
                out.push_back({saves.back(), i});
                saves.pop_back();
            }
        }
        return out;
    }
    // Without the clips no drawing it keeps is drawn under (each is
    // followed by another clip or the page's end).
    Shrunk withoutIdleClips(const randomjob::Job& job) const {
        using Role = randomjob::Statement::Role;
        Shrunk s = *this;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const randomjob::Page& page = job.pages[pages[k]];
            std::vector<std::size_t>& kept = s.statements[k];
            std::vector<std::size_t> out;
            for (std::size_t n = 0; n < kept.size(); ++n) {
                if (page.statements[kept[n]].role == Role::Clip) {
                    bool governs = false;
                    for (std::size_t m = n + 1; m < kept.size() && page.statements[kept[m]].role != Role::Clip; ++m)
                        governs = governs || page.statements[kept[m]].role == Role::Drawing;
                    if (!governs) continue;
                }
                out.push_back(kept[n]);
            }
            kept = out;
        }
        return s;
    }
    // As a fixed row gives it: "page:statement,statement;page:..." (pages
    // from 1, statements from 0, of the job `from` selects).
    std::string text(const Shrunk& from) const {
        std::string t;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            t += (k ? ";" : "") + std::to_string(from.pages[pages[k]] + 1) + ":";
            for (std::size_t n = 0; n < statements[k].size(); ++n)
                t += (n ? "," : "") + std::to_string(from.statements[pages[k]][statements[k][n]]);
        }
        return t;
    }
    static bool parse(const std::string& text, const randomjob::Job& job, Shrunk& out) {
        out = {};
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(';', at), text.size());
            const std::string part = text.substr(at, end - at);
            const std::size_t colon = part.find(':');
            if (colon == std::string::npos) return false;
            const std::size_t page = std::strtoul(part.c_str(), nullptr, 10);
            if (page < 1 || page > job.pages.size()) return false;
            out.pages.push_back(page - 1);
            out.statements.emplace_back();
            for (std::size_t i = colon + 1; i < part.size();) {
                const std::size_t comma = std::min(part.find(',', i), part.size());
                const std::size_t statement = std::strtoul(part.c_str() + i, nullptr, 10);
                if (statement >= job.pages[page - 1].statements.size()) return false;
                out.statements.back().push_back(statement);
                i = comma + 1;
            }
            at = end + 1;
        }
        return !out.pages.empty();
    }
};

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

    // The job of `seed` as the configuration generates it (on `papers`
    // when given).
    randomjob::Job jobOf(const Configuration& c, uint32_t seed, int pages,
                         const std::vector<std::string>& papers = {}) const {
        randomjob::Options o;
        o.pages = pages;
        o.dpi = c.dpi;
        o.extraRight = c.extraRight;
        o.extraBottom = c.extraBottom;
        o.postScript = c.postScript;
        o.families = families_;
        o.orientation = c.oneOrientation ? static_cast<int>(seed % 2) : c.orientation;
        o.papers = c.papers;
        if (c.onePaper) {
            const std::vector<std::string>& from = c.papers.empty() ? randomjob::papers() : c.papers;
            o.papers = {from[seed / 2 % from.size()]};
        }
        if (!papers.empty()) o.papers = papers;
        return randomjob::generate(seed, o);
    }

    // The sheets model of a layout configuration's job.
    static sheets::Job sheetJob(const Configuration& c, const randomjob::Job& job) {
        sheets::Job s;
        s.landscape = !job.pages.empty() && job.pages.front().landscape;
        s.paper = "Letter";  // the job names no paper of its own: each page does
        if (!c.marginsModel.empty()) s.model = c.marginsModel;
        for (const randomjob::Page& p : job.pages) {
            sheets::PageSpec spec;
            spec.paper = p.paper;
            spec.landscape = p.landscape ? 1 : 0;  // a page without the statement prints portrait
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
        const bool manual = !c.manualDuplex.empty() && p.base == "pcl5e-manual-duplex-600";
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
        } else if (manual) {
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
            if ((std::abs(side.picture.width - pw) > kTolerances.paperSlack ||
                 std::abs(side.picture.height - ph) > kTolerances.paperSlack) &&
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
                const sheets::Margins m = sheets::marginsOf(c.marginsModel);
                side.pages.push_back({w.page, {m.left * kPixelsPerDot, m.top * kPixelsPerDot, kPixelsPerDot, whole}});
            }
            for (const auto& [page, cell] : w.cells) {
                // The sheet as the model has it (a paper the interpreter
                // does not know is printed from the same corner on another).
                qvtest::Placement placement;
                // The page's area and cell in pixels of the side, then of
                // the picture that stands the page upright: turned a
                // quarter clockwise for a page whose top is on the left
                // (the side's point X, Y lands at H - Y, X), anticlockwise
                // for one whose top is on the right (at Y, W - X).
                double ax0 = cell.area.x0 * pw, ay0 = cell.area.y0 * ph, ax1 = cell.area.x1 * pw,
                       ay1 = cell.area.y1 * ph;
                double cx0 = cell.cell.x0 * pw, cy0 = cell.cell.y0 * ph, cx1 = cell.cell.x1 * pw,
                       cy1 = cell.cell.y1 * ph;
                const double W = side.picture.width, H = side.picture.height;
                auto turnBox = [&](double& x0, double& y0, double& x1, double& y1) {
                    const double a = x0, b = y0, c2 = x1, d = y1;
                    if (cell.turn == 90) x0 = H - d, y0 = a, x1 = H - b, y1 = c2;
                    if (cell.turn == 270) x0 = b, y0 = W - c2, x1 = d, y1 = W - a;
                };
                if (cell.turn == 90 && side.clockwise.pixels.empty())
                    side.clockwise = qvtest::quarterTurned(side.picture, true);
                if (cell.turn == 270 && side.anticlockwise.pixels.empty())
                    side.anticlockwise = qvtest::quarterTurned(side.picture, false);
                turnBox(ax0, ay0, ax1, ay1);
                turnBox(cx0, cy0, cx1, cy1);
                placement.originX = ax0;
                placement.originY = ay0;
                placement.scale = (ax1 - ax0) / job.pages[page].width;
                placement.window = {static_cast<int>(std::floor(cx0)), static_cast<int>(std::floor(cy0)),
                                    static_cast<int>(std::ceil(cx1)), static_cast<int>(std::ceil(cy1))};
                side.pages.push_back({page, placement, cell.turn});
            }
            sides.push_back(std::move(side));
        }
        return sides;
    }

    // Prints the job on one printer of the configuration, renders it and
    // reads it (its pictures kept when `keep`).
    PrinterResult printAndRead(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                               const fs::path& folder, bool keep = false) {
        PrinterResult result;
        auto fail = [&](const std::string& fault) {
            result.printing.push_back({c.name, p.name, 0, nullptr, "", jobFault(randomjob::FaultKind::Printing, fault)});
        };
        const bool manual = !c.manualDuplex.empty() && p.base == "pcl5e-manual-duplex-600";
        qvtest::PrintBench::Options options;
        options.stream = folder / (p.name + ".prn");
        options.dpi = renderDpiOf(c);
        // A manual-duplex job is told how to handle the stack, no more.
        if (manual)
            options.mayHaveSaid = [](const std::string& said) {
                return said.find("manual duplex: ") != std::string::npos && said.find("error") == std::string::npos;
            };
        qvtest::RenderedJob printed =
            bench_.print(folder / jobFileName(p.postScript() && c.postScript, manual), p, options);
        std::string fault;
        std::vector<std::string> sizeFaults;
        if (printed.error.empty()) result.sides = sidesOf(c, p, job, std::move(printed.pages), fault, sizeFaults);
        else fault = printed.error;
        if (!fault.empty()) fail(fault);
        for (const std::string& f : sizeFaults) fail(f);
        readSides(c, p, job, result);
        if (!keep) result.sides.clear();
        return result;
    }

    // Reads the printer's sides: each page where it landed, each region on
    // its own, and ink where nothing was drawn.
    static void readSides(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job, PrinterResult& result) {
        const randomjob::Tolerances& T = kTolerances;
        const std::size_t pages = job.pages.size();
        result.readings.assign(pages, {});
        result.verdicts.assign(pages, {});
        result.traits.assign(pages, traitsOf(c, p));
        result.read.assign(pages, false);
        result.sideOf.assign(pages, 0);
        result.placementOf.assign(pages, {});
        result.job = &job;
        result.failures.clear();
        result.pages = 0;
        auto fail = [&](int page, const std::string& where, const randomjob::Fault& fault, const Region* r = nullptr) {
            result.failures.push_back({c.name, p.name, page, r, where, fault, nullptr});
        };
        for (std::size_t s = 0; s < result.sides.size(); ++s) {
            const ReadSide& side = result.sides[s];
            if (side.unreadable) {
                for (const PlacedPage& pp : side.pages)
                    if (result.verdicts[pp.page].empty())
                        result.verdicts[pp.page].assign(job.pages[pp.page].regions.size(),
                                                        {false, randomjob::Skip::UnknownPaper, {}});
                continue;
            }
            std::map<int, std::vector<qvtest::PlacedAreas>> placedByTurn;
            for (PlacedPage pp : side.pages) {
                const qvtest::GrayPicture& picture = side.pictureFor(pp.turn);
                const qvtest::PixelBox whole{0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height)};
                std::vector<qvtest::PlacedAreas>& placed = placedByTurn[pp.turn];
                const randomjob::Page& page = job.pages[pp.page];
                const int number = static_cast<int>(pp.page + 1);
                ++result.pages;
                // The page where it landed: within a printer dot of where it
                // should (on a sheet, where the sheet model places it).
                qvtest::PlacedAreas areas = areasOf(c, p, page, pp.placement);
                const qvtest::Shift shift = landing(c, picture, areas);
                const int off = std::max(std::abs(shift.dx), std::abs(shift.dy));
                logLine("landing\t" + c.name + "\t" + p.name + "\t" + std::to_string(shift.dx) + "\t" +
                        std::to_string(shift.dy));
                randomjob::Traits traits = traitsOf(c, p);
                // The printer's dots to a dot of the page where it landed.
                traits.deviceDots = pp.placement.scale / kPixelsPerDot * c.dpi / kRenderDpi;
                // A page whose every drawing is cut by a clip or has no edges
                // (text, curves) does not tell its place to a pixel: a mask
                // looser than its ink on one side costs nothing to move into
                // (a clipped line of text alone read 2 pixels off on one
                // printer). Read where it is found, its place not held. A
                // path's fill has no edges in its mask either: it is allowed
                // its whole slot (its outline's pen runs over its edges), so
                // a page of such a fill and clipped text read -1,2 pixels
                // off on one printer, its fill's ink where the others' was.
                const bool placeable = std::any_of(page.regions.begin(), page.regions.end(), [&](const Region& r) {
                    return printed(c, p, r) && !r.clipped && r.kind != Kind::Text && r.kind != Kind::Curve &&
                           !(r.kind == Kind::Fill && r.path);
                });
                if (off > T.pageSlack && placeable)
                    fail(number, "", jobFault(randomjob::FaultKind::PageLanding,
                                              "the page lands " + std::to_string(shift.dx) + "," + std::to_string(shift.dy) +
                                                  " pixels off its place",
                                              off / pp.placement.scale * traits.deviceDots));
                if (c.layout || off > T.pageSlack) {
                    pp.placement.originX += shift.dx;
                    pp.placement.originY += shift.dy;
                }
                randomjob::PagePlace place;
                const std::vector<randomjob::Reading> readings =
                    randomjob::readPage(page, picture, pp.placement, traits, &place);
                logLine("place\t" + c.name + "\t" + p.name + "\t" + std::to_string(place.placed) + "\t" +
                        logNumber(place.dx) + "\t" + logNumber(place.dy));
                std::vector<randomjob::Verdict> verdicts(page.regions.size());
                areas.placement = pp.placement;
                for (std::size_t i = 0; i < page.regions.size(); ++i) {
                    const Region& r = page.regions[i];
                    if (!printed(c, p, r)) continue;
                    if (std::getenv("QV_PAGE_TRACE")) {
                        const qvtest::AreaReading& a = readings[i].area;
                        std::printf("%s page %zu %s: %ld px, dark %.3f %.3f %.3f, ink %.0f, box %.0f,%.0f-%.0f,%.0f, "
                                    "lines %.2f %.2f %.2f %.2f, place %.2f,%.2f\n",
                                    p.name.c_str(), pp.page + 1, regionName(page, r).c_str(), a.pixels, a.darkness[0],
                                    a.darkness[1], a.darkness[2], a.ink, a.inkBox.x0, a.inkBox.y0, a.inkBox.x1,
                                    a.inkBox.y1, a.lines[0], a.lines[1], a.lines[2], a.lines[3], readings[i].dx,
                                    readings[i].dy);
                    }
                    // A page larger than its sheet is cut at the sheet's
                    // edge (centred on a smaller paper at its own size):
                    // what lies past the edge is not there to read.
                    const qvtest::PixelBox box = pp.placement.pixelsOf(r.allowed.bounds());
                    if (!within(box, pp.placement.window) || !within(box, whole)) {
                        verdicts[i] = {false, randomjob::Skip::OffTheSheet, {}};
                        continue;
                    }
                    verdicts[i] = randomjob::check(r, readings[i], traits);
                    if (verdicts[i].fault) fail(number, regionName(page, r), verdicts[i].fault, &r);
                }
                placed.push_back(areas);
                if (!result.read[pp.page]) {
                    result.sideOf[pp.page] = s;
                    result.placementOf[pp.page] = pp.placement;
                    result.readings[pp.page] = readings;
                    result.verdicts[pp.page] = verdicts;
                    result.traits[pp.page] = traits;
                    result.read[pp.page] = true;
                }
            }
            // No ink where nothing was drawn: on a page printed alone
            // anywhere on the sheet, else within the cells.
            const double slack = T.readInset / (side.pages.empty() ? kPixelsPerDot : side.pages.front().placement.scale);
            // Each page's cell on the picture that stands it upright (the
            // cells do not overlap: each picture's are read once).
            qvtest::StrayInk stray;
            for (const auto& [turn, placed] : placedByTurn) {
                const qvtest::StrayInk found =
                    qvtest::strayInk(side.pictureFor(turn), placed, slack, T.strayLevel, !c.layout);
                if (found.pixels > stray.pixels) stray.box = found.box;
                stray.pixels += found.pixels;
            }
            if (stray.pixels > T.strayPixels) {
                const int page = side.pages.size() == 1 ? static_cast<int>(side.pages.front().page + 1) : 0;
                fail(page, "side " + std::to_string(s + 1),
                     jobFault(randomjob::FaultKind::StrayInk,
                              "ink where nothing was drawn: " + std::to_string(stray.pixels) + " pixels from (" +
                                  std::to_string(stray.box.left) + "," + std::to_string(stray.box.top) + ") to (" +
                                  std::to_string(stray.box.right) + "," + std::to_string(stray.box.bottom) + ")",
                              static_cast<double>(stray.pixels)));
            }
        }
    }

    // The areas of a page's regions a printer prints, where the page lands.
    static qvtest::PlacedAreas areasOf(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                       const qvtest::Placement& placement) {
        qvtest::PlacedAreas areas{placement, {}};
        for (const Region& r : page.regions)
            if (printed(c, p, r)) areas.areas.push_back(&r.allowed);
        return areas;
    }

    // Where the page landed against where it is placed (pixels).
    static qvtest::Shift landing(const Configuration& c, const qvtest::GrayPicture& picture,
                                 const qvtest::PlacedAreas& areas) {
        return qvtest::bestShift(picture, areas, kTolerances.landingSlack / areas.placement.scale, kTolerances.strayLevel,
                                 c.layout ? kTolerances.layoutReach : kTolerances.pageReach);
    }

    // Writes the job's files (each printer's job text, the images) into `folder`.
    static void writeJob(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                         const std::string& notes = "") {
        fs::create_directories(folder);
        for (const randomjob::ImageFile& im : job.images) std::ofstream(folder / im.name, std::ios::binary) << im.bytes;
        // The job as each printer takes it: with application PostScript on
        // the PostScript printers, with the manual-duplex statements on the
        // manual-duplex model.
        for (const bool postScript : {false, true})
            for (const bool manual : {false, true}) {
                if (manual && c.manualDuplex.empty()) continue;
                const std::string head = c.head + (manual ? "duplex " + c.manualDuplex + "\nmanualduplex on\n" : "");
                std::ofstream(folder / jobFileName(postScript, manual))
                    << notes << job.text(head, postScript) << (manual ? "duplexbreak\n" : "");
            }
    }

    // Prints the job on the configuration's printers (those `only` names,
    // all when empty) and judges it.
    Judged printAndJudge(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                         std::vector<PrinterResult>* kept = nullptr) {
        writeJob(c, job, folder);
        // A manual-duplex job goes to the manual-duplex model only: the
        // others print the pages as they are.
        std::vector<PrinterResult> results = qvtest::sideBySide(c.printers.size(), workers_, [&](std::size_t i) {
            return printAndRead(c, c.printers[i], job, folder, kept != nullptr);
        });
        Judged judged = judge(c, job, results);
        if (kept) *kept = std::move(results);
        return judged;
    }

    // Prints the job of `seed` on every printer of the configuration; the
    // failures (known ones marked), and what it held. `keep`: the folder a
    // failing job is written to ("" none).
    // Prints the job of `seed` on every printer of the configuration (the
    // statements `kept` leaves, when given); the failures (known ones
    // marked), and what it held. `keep`: the folder a failing job is written
    // to ("" none), shrunk first when `shrink`.
    Judged run(const Configuration& c, uint32_t seed, int pages, Counts& counts, const fs::path& keep = {},
               bool shrink = false, const char* kept = nullptr) {
        randomjob::Job job = jobOf(c, seed, pages);
        Shrunk selection = Shrunk::whole(job);
        if (kept && !Shrunk::parse(kept, job, selection)) ADD_FAILURE() << "a row's kept statements do not fit its job: " << kept;
        job = job.keeping(selection.pages, selection.statements);
        const fs::path folder = bench_.scratch() / (fileName(c.name) + "-" + std::to_string(seed));
        std::vector<PrinterResult> results;
        Judged judged = printAndJudge(c, job, folder, &results);
        for (std::size_t i = 0; i < results.size(); ++i) counts.add(c.name, c.printers[i].name, results[i].pages);
        if (!keep.empty() && !judged.failures.empty()) {
            const fs::path out = keep / ((judged.failed() ? "failure-" : "known-") + fileName(c.name) + "-" + std::to_string(seed));
            std::string notes = "# configuration: " + c.name + ", seed " + std::to_string(seed) + " (" +
                                std::to_string(pages) + " pages)\n";
            for (const Failure& f : judged.failures)
                notes += "# " + f.text() + (f.known ? " [known: " + f.known->name + "]" : "") + "\n";
            if (shrink && judged.failed()) {
                // The job as first found, and then shrunk to the fewest
                // pages and statements that still fail alike.
                writeJob(c, job, out / "original", notes);
                std::string said;
                const Shrunk least = shrunk(c, job, judged, folder, said);
                const randomjob::Job small = job.keeping(least.pages, least.statements);
                notes += "# " + said + "\n# fixed row: {\"" + c.name + "\", " + std::to_string(seed) + ", " +
                         std::to_string(pages) + ", \"" + least.text(selection) + "\"},\n";
                writeJob(c, small, out, notes);
                std::printf("shrunk %s seed %u: %s\n", c.name.c_str(), seed, said.c_str());
            } else {
                writeJob(c, job, out, notes);
            }
            for (const PrinterSpec& p : c.printers)
                if (fs::exists(folder / (p.name + ".prn")))
                    fs::copy_file(folder / (p.name + ".prn"), out / (p.name + ".prn"), fs::copy_options::overwrite_existing);
        }
        if (!std::getenv("QV_PAGE_KEEP")) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
        return judged;
    }

    // The fewest pages and statements of a failing job that still fail as
    // it did: its first fault no known entry accepts, on the same printer,
    // of the same kind, on a region of the same statement (or its page).
    // Pages are left out one by one, then drawings in halves, quarters and
    // so on, then clips that govern no drawing left. Each trial prints on
    // the failing printer alone (with the others where the fault is held
    // against them), within QV_PAGE_SHRINK_SECONDS (default 300).
    Shrunk shrunk(const Configuration& c, const randomjob::Job& job, const Judged& judged, const fs::path& folder,
                  std::string& said) {
        const auto first = std::find_if(judged.failures.begin(), judged.failures.end(), [](const Failure& f) { return !f.known; });
        Shrunk best = Shrunk::whole(job);
        if (first == judged.failures.end()) return best;
        const Failure target = *first;
        const std::string statement = target.region ? job.pages[static_cast<std::size_t>(target.page - 1)]
                                                          .statements[target.region->statement]
                                                          .text
                                                    : "";
        Configuration trial = c;
        const bool against = target.fault.kind == randomjob::FaultKind::Ink || target.fault.kind == randomjob::FaultKind::Extent;
        if (!against)
            trial.printers.erase(std::remove_if(trial.printers.begin(), trial.printers.end(),
                                                [&](const PrinterSpec& p) { return p.name != target.printer; }),
                                 trial.printers.end());
        const char* seconds = std::getenv("QV_PAGE_SHRINK_SECONDS");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 300);
        int trials = 0;
        const auto fails = [&](const Shrunk& s) {
            ++trials;
            const randomjob::Job candidate = job.keeping(s.pages, s.statements);
            const Judged j = printAndJudge(trial, candidate, folder / ("shrink-" + std::to_string(trials)));
            return std::any_of(j.failures.begin(), j.failures.end(), [&](const Failure& f) {
                if (f.known || f.printer != target.printer || f.fault.kind != target.fault.kind) return false;
                if (!target.region) return !f.region;
                return f.region && candidate.pages[static_cast<std::size_t>(f.page - 1)].statements[f.region->statement].text ==
                                       statement;
            });
        };
        const auto timeLeft = [&] { return std::chrono::steady_clock::now() < end; };
        // Pages, the last first.
        for (std::size_t k = best.pages.size(); k-- > 0 && best.pages.size() > 1 && timeLeft();) {
            Shrunk s = best;
            s.pages.erase(s.pages.begin() + static_cast<std::ptrdiff_t>(k));
            s.statements.erase(s.statements.begin() + static_cast<std::ptrdiff_t>(k));
            if (fails(s)) best = s;
        }
        // Drawings (an application's save and its restore together), in
        // ever smaller runs.
        for (std::size_t k = 0; k < best.pages.size() && timeLeft(); ++k) {
            std::vector<std::vector<std::size_t>> units = best.units(job, k);
            for (std::size_t run = std::max<std::size_t>(1, (units.size() + 1) / 2); run >= 1 && timeLeft(); run /= 2) {
                for (std::size_t at = 0; at < units.size() && timeLeft();) {
                    Shrunk s = best;
                    std::vector<std::size_t>& kept = s.statements[k];
                    for (std::size_t u = at; u < std::min(units.size(), at + run); ++u)
                        for (std::size_t i : units[u]) kept.erase(std::remove(kept.begin(), kept.end(), i), kept.end());
                    if (fails(s)) {
                        best = s;
                        units.erase(units.begin() + static_cast<std::ptrdiff_t>(at),
                                    units.begin() + static_cast<std::ptrdiff_t>(std::min(units.size(), at + run)));
                    } else {
                        at += run;
                    }
                }
                if (run == 1) break;
            }
        }
        // Clips that govern no drawing left.
        if (timeLeft()) {
            Shrunk s = best.withoutIdleClips(job);
            if (s.count() < best.count() && fails(s)) best = s;
        }
        said = "shrunk to " + std::to_string(best.count()) + " statements on " + std::to_string(best.pages.size()) +
               " pages in " + std::to_string(trials) + " trials (from " + std::to_string(Shrunk::whole(job).count()) +
               " on " + std::to_string(job.pages.size()) + "): " + target.text();
        return best;
    }

    static std::string fileName(std::string name) {
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        return name;
    }

    static std::string jobFileName(bool postScript, bool manual) {
        return std::string("job") + (postScript ? "-ps" : "") + (manual ? "-manual" : "") + ".job";
    }

    // --- The sensitivity table -------------------------------------------------------------

    // One change of the table applied to a page on one printer: named when
    // the oracle finds a fault no known entry accepts on the region
    // changed (or another of its drawing's), or the page off its place.
    // `picture`: a copy of the printer's side, changed and put back here.
    bool named(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t i, const ChangeCase& change,
               std::size_t r, qvtest::GrayPicture& picture, std::string& found) const {
        const PrinterResult& result = results[i];
        const randomjob::Page& page = result.job->pages[0];
        const randomjob::Traits& traits = result.traits[0];
        const qvtest::Placement& placement = result.placementOf[0];
        const qvtest::PixelBox touched = applyChange(picture, change, c, result, r);
        struct PutBack {
            qvtest::GrayPicture& picture;
            const qvtest::GrayPicture& from;
            qvtest::PixelBox box;
            ~PutBack() { qvtest::copyBox(picture, from, box); }
        } putBack{picture, result.sides[result.sideOf[0]].picture, touched};
        if (change.change == Change::MovePage) {
            const qvtest::Shift shift = landing(c, picture, areasOf(c, c.printers[i], page, placement));
            found = "lands " + std::to_string(shift.dx) + "," + std::to_string(shift.dy) + " pixels off";
            if (std::getenv("QV_SENS_DEBUG")) {
                const qvtest::Shift before =
                    landing(c, result.sides[result.sideOf[0]].picture, areasOf(c, c.printers[i], page, placement));
                std::printf("%s: before %d,%d after %d,%d; window %d,%d-%d,%d scale %.4f origin %.2f,%.2f picture %ux%u touched %d,%d-%d,%d\n",
                            c.printers[i].name.c_str(), before.dx, before.dy, shift.dx, shift.dy, placement.window.left,
                            placement.window.top, placement.window.right, placement.window.bottom, placement.scale,
                            placement.originX, placement.originY, picture.width, picture.height, touched.left,
                            touched.top, touched.right, touched.bottom);
            }
            return std::max(std::abs(shift.dx), std::abs(shift.dy)) > kTolerances.pageSlack;
        }
        found = "passed";
        if (std::getenv("QV_PAGE_TRACE")) {
            const randomjob::Reading after = randomjob::readRegion(page.regions[r], picture, placement, traits);
            found += " (ink " + std::to_string(static_cast<long>(result.readings[0][r].area.ink)) + " before, " +
                     std::to_string(static_cast<long>(after.area.ink)) + " after, " + page.statements[page.regions[r].statement].text + ")";
        }
        for (std::size_t q = 0; q < page.regions.size(); ++q) {
            const Region& region = page.regions[q];
            if (region.statement != page.regions[r].statement) continue;
            std::vector<randomjob::Reading> readings = result.readings[0];
            readings[q] = randomjob::readRegion(region, picture, placement, traits);
            randomjob::placeOf(page, readings);
            const randomjob::Reading& reading = readings[q];
            const randomjob::Verdict own = randomjob::check(region, reading, traits);
            const randomjob::Verdict v = verdictOn(c, results, 0, q, i, &own, &reading);
            if (!v.fault) continue;
            randomjob::KnownCase known{&region, traits, v.fault};
            const randomjob::KnownEntry* entry = randomjob::knownEntryFor(known);
            found = v.fault.text() + (entry ? " [known: " + entry->name + "]" : "");
            if (!entry) return true;
        }
        return false;
    }

    // Whether a region read near what it should on the printer: a line
    // within half a printer dot of its pen, a fill within 0.03 of its
    // darkness, an image within half a printer dot of its page's drawings.
    // A change to it must then take it past its tolerance: one that
    // printed at its tolerance's edge tells nothing of the tolerance.
    static bool readsWell(const PrinterResult& result, std::size_t r, const randomjob::Verdict& v) {
        const Region& region = result.job->pages[0].regions[r];
        const randomjob::Reading& reading = result.readings[0][r];
        const randomjob::Traits& traits = result.traits[0];
        switch (region.kind) {
            case Kind::Line: return std::abs(v.measured - region.width) * traits.deviceDots <= 0.5;
            case Kind::Fill: {
                double want[3];
                randomjob::darknessOf(region.colour, traits.colour, want);
                for (int ch = 0; ch < (traits.colour ? 3 : 1); ++ch)
                    if (std::abs(reading.area.darkness[ch] - want[ch]) > 0.03) return false;
                return true;
            }
            case Kind::Image: return reading.relative && std::max(std::abs(reading.rx), std::abs(reading.ry)) <= 0.5;
            default: return true;
        }
    }

    // Makes the change; the box of pixels it may have changed.
    static qvtest::PixelBox applyChange(qvtest::GrayPicture& picture, const ChangeCase& change, const Configuration& c,
                                        const PrinterResult& result, std::size_t r) {
        const randomjob::Page& page = result.job->pages[0];
        const qvtest::Placement& pl = result.placementOf[0];
        const double printerDot = pl.scale / result.traits[0].deviceDots;  // pixels
        const Region& region = page.regions[r];
        const auto maskAround = [&](const qvtest::Area& area, double pixels) {
            const qvtest::DotBox b = area.bounds();
            const double grow = (pixels + 1) / pl.scale;
            return qvtest::maskOf(area, pl, pl.pixelsOf({b.x0 - grow, b.y0 - grow, b.x1 + grow, b.y1 + grow}),
                                  -pixels / pl.scale);
        };
        qvtest::PixelBox touched{0, 0, 0, 0};
        const auto widen = [&](const qvtest::PixelBox& b) {
            touched = touched.width() <= 0 ? b
                                           : qvtest::PixelBox{std::min(touched.left, b.left), std::min(touched.top, b.top),
                                                              std::max(touched.right, b.right), std::max(touched.bottom, b.bottom)};
        };
        switch (change.change) {
            case Change::Erase:
            case Change::DropText:
                // Its drawing's every region: an image's blocks with it.
                for (const Region& q : page.regions)
                    if (q.statement == region.statement) {
                        const qvtest::AreaMask mask = maskAround(q.allowed, kTolerances.readInset);
                        qvtest::erase(picture, mask);
                        widen(mask.box);
                    }
                break;
            case Change::LightenFill: {
                const qvtest::AreaMask mask = maskAround(region.area, 0);
                qvtest::lighten(picture, mask, 0.15);
                widen(mask.box);
                break;
            }
            case Change::ThinLine:
            case Change::ThinWideLine: {
                const qvtest::AreaMask mask = maskAround(region.allowed, kTolerances.lineReach);
                qvtest::thinLine(picture, pl, mask, region.from, region.to, 1 / result.traits[0].deviceDots);
                widen(mask.box);
                break;
            }
            case Change::ShiftImage: {
                const qvtest::PixelBox box = pl.pixelsOf(region.allowed.bounds());
                const int grow = static_cast<int>(std::ceil(3 * printerDot)) + 4;
                const qvtest::PixelBox around{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
                qvtest::shiftWithin(picture, around, 3 * printerDot, 0);
                widen(around);
                break;
            }
            case Change::MovePage: {
                const bool down = result.sideOf[0] % 2 == 1;
                const qvtest::PixelBox window = c.layout ? pl.window
                                                         : qvtest::PixelBox{0, 0, static_cast<int>(picture.width),
                                                                            static_cast<int>(picture.height)};
                // Dots of 600 dpi on a finer printer: 6 of its own lie within
                // the pixel a page may land off.
                const double move = 6 * std::max(printerDot, kPixelsPerDot);
                qvtest::shiftWithin(picture, window, down ? 0 : move, down ? move : 0);
                widen(window);
                break;
            }
        }
        return touched;
    }

    // The table's rows for a configuration: its job (the first seed whose
    // page has a region fit for every change) printed on every printer,
    // each change made on each printer's page where its region is held.
    std::vector<SensitivityRow> sensitivityOf(const Configuration& c) {
        std::vector<SensitivityRow> rows;
        for (const ChangeCase& change : kChanges) rows.push_back({c.name, change.name, 0, 0, {}});
        // A job of one page with a region fit for each change; where no
        // printer held one well enough to change it (a line every printer
        // reads in part), the next such job, for those changes alone.
        uint32_t seed = kSensitivitySeed;
        for (int attempt = 0; attempt < 3; ++attempt, ++seed) {
            std::vector<bool> wanted(std::size(kChanges));
            for (std::size_t k = 0; k < std::size(kChanges); ++k) wanted[k] = rows[k].applied == 0;
            if (std::none_of(wanted.begin(), wanted.end(), [](bool w) { return w; })) break;
            randomjob::Job job;
            for (; seed < kSensitivitySeed + 2000; ++seed) {
                job = jobOf(c, seed, 1, {"Letter"});
                const std::vector<Region>& regions = job.pages[0].regions;
                // Enough drawings with edges to place an image against.
                const long placing = std::count_if(regions.begin(), regions.end(), [](const Region& r) {
                    return !r.blocks.empty() && r.whole && !r.postScriptOnly;
                });
                if (placing >= kTolerances.pagePlaces &&
                    std::all_of(std::begin(kChanges), std::end(kChanges), [&](const ChangeCase& change) {
                        return std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return fitFor(change, r); });
                    }))
                    break;
            }
            sensitivityOf(c, job, seed, wanted, rows);
        }
        return rows;
    }

    void sensitivityOf(const Configuration& c, const randomjob::Job& job, uint32_t seed, const std::vector<bool>& wanted,
                       std::vector<SensitivityRow>& rows) {
        std::vector<PrinterResult> results;
        const Judged judged =
            printAndJudge(c, job, bench_.scratch() / ("sensitivity-" + fileName(c.name)), &results);
        for (const Failure& f : judged.failures)
            if (f.fault.kind == randomjob::FaultKind::Printing) rows.front().missed.push_back(f.text());
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].sides.empty() || !results[i].read[0]) continue;
            qvtest::GrayPicture picture = results[i].sides[results[i].sideOf[0]].picture;
            for (std::size_t k = 0; k < std::size(kChanges); ++k) {
                if (!wanted[k]) continue;
                const ChangeCase& change = kChanges[k];
                std::size_t r = 0;
                const randomjob::Page& page = job.pages[0];
                if (change.change != Change::MovePage) {
                    // The first region fit for it that the printer holds
                    // whole (of lines, the widest: the pens known entries
                    // speak of).
                    std::size_t chosen = page.regions.size();
                    for (r = 0; r < page.regions.size(); ++r) {
                        if (!fitFor(change, page.regions[r]) || !printed(c, c.printers[i], page.regions[r])) continue;
                        const randomjob::Verdict v = verdictOn(c, results, 0, r, i);
                        if (!v.held || v.fault || v.why != randomjob::Skip::None || !readsWell(results[i], r, v)) continue;
                        if (chosen == page.regions.size() || page.regions[r].width > page.regions[chosen].width) chosen = r;
                        if (change.kind != Kind::Line) break;
                    }
                    if (chosen == page.regions.size()) continue;
                    r = chosen;
                }
                std::string found;
                ++rows[k].applied;
                const bool said = named(c, results, i, change, r, picture, found);
                if (std::getenv("QV_PAGE_TRACE"))
                    std::printf("%s / %s: %s: %s\n", c.name.c_str(), c.printers[i].name.c_str(), change.name, found.c_str());
                if (said)
                    ++rows[k].named;
                else
                    rows[k].missed.push_back(c.printers[i].name + " (seed " + std::to_string(seed) + "), " +
                                             (change.change == Change::MovePage ? std::string("the page")
                                                                                : regionName(page, page.regions[r])) +
                                             ": " + found);
            }
        }
    }

    void sensitivityTable(const std::function<bool(const Configuration&)>& part);
    void fixedRows(std::size_t part, std::size_t parts);

    qvtest::PrintBench bench_{kAveraged, true, kRenderDpi};
    std::vector<std::string> families_;
    int workers_ = 1;
};

// Where failing jobs are written (QV_PAGE_FAILURES), none when unset.
fs::path failureFolder() {
    const char* set = std::getenv("QV_PAGE_FAILURES");
    return set ? fs::path(set) : fs::path();
}

// Faults found by the long runs, once mended: a configuration and a seed.
struct Row {
    const char* configuration;
    uint32_t seed;
    int pages;
    const char* kept = nullptr;  // the statements a shrunk job keeps (Shrunk::text), none: all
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
    // The printers that print pages as raster: a grey or coloured hatch of
    // rows or falling lines printed nothing, its one-dot lines on the
    // dither's white rows (issue 92; the job shrunk to its hatch).
    {"stock", 21000, 2, "2:0,1"},
    // The 1200-dpi printers, PCL XL and PostScript: pens narrowed as if the
    // printer imaged at 600 dpi (a unit half a dot, off its dots), their
    // lines a dot (of 1200) narrower: a 6-pixel line down the page 2 dots
    // of 600 wide, not 3; a slanted dashed 8-pixel line 3.2, not 4.
    {"1200 dpi", 2236400299, 3, "2:0,1,7"},
    {"1200 dpi", 2236400305, 3, "2:0,21"},
    // The oracle: a page of a path's fill and clipped text read -1,2
    // pixels off on the PostScript printer (the fill's mask its slot).
    {"1200 dpi", 1174801592, 4, "2:0,1,4,5,10"},
    // PCL 5e at 1200 dpi: a dashed thin line at 45 degrees printed two
    // dots a step, twice the others' ink (its pen 0.022 mm, over a dot).
    {"1200 dpi", 70037, 4, "2:0,1,6"},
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

// A mask of an area holds each pixel its centre's point holds, at every
// margin, for rectangles, polygons of both fill rules (stars crossing
// themselves), unions of rectangles and their intersections, placed at
// any scale.
TEST(PageRegions, AMaskHoldsWhatEachPixelsPointHolds) {
    std::mt19937 random(5);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    for (int round = 0; round < 60; ++round) {
        std::vector<qvtest::Point> star;
        const int corners = 3 + round % 5;
        for (int i = 0; i < corners; ++i) {
            const double angle = (round % 2 ? 2 : 1) * 2 * 3.14159265 * i / corners + uniform(-0.3, 0.3);
            star.push_back({300 + uniform(60, 240) * std::cos(angle), 300 + uniform(60, 240) * std::sin(angle)});
        }
        qvtest::Area area(qvtest::Figure::polygon(star, round % 3 == 0));
        area.and_(qvtest::Figure::rect(uniform(0, 200), uniform(0, 200), uniform(200, 500), uniform(200, 500)));
        if (round % 4 == 1)
            area.and_(qvtest::Figure::rects({{50, 50, 250, 400}, {240, 100, 560, 300}}));
        const double scale = uniform(0.1, 0.6);
        const qvtest::Placement placement{uniform(-5, 20), uniform(-5, 20), scale, {0, 0, 400, 400}};
        const qvtest::PixelBox box{0, 0, static_cast<int>(620 * scale) + 20, static_cast<int>(620 * scale) + 20};
        for (const double margin : {0.0, 3.0, -3.0, 9.5, -12.0}) {
            const qvtest::AreaMask mask = qvtest::maskOf(area, placement, box, margin);
            long wrong = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    if (mask.at(x, y) != area.holds(placement.dotOf(x, y), margin)) ++wrong;
            EXPECT_EQ(wrong, 0) << "round " << round << ", margin " << margin;
        }
    }
}

// The changes the sensitivity table makes do what they say, on a picture
// drawn here: a block moved by whole and half pixels, a line's ink less
// by the width taken off, a fill lighter by the share asked, a region made
// paper, and what a change touched put back.
TEST(PageRegions, TheTablesChangesMoveThinLightenAndErase) {
    qvtest::GrayPicture picture;
    picture.width = 120;
    picture.height = 80;
    picture.pixels.assign(120 * 80, 255);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) picture.pixels[static_cast<std::size_t>(y) * 120 + x] = 0;  // a block
    for (int y = 40; y < 46; ++y)
        for (int x = 10; x < 110; ++x) picture.pixels[static_cast<std::size_t>(y) * 120 + x] = 0;  // a line 12 dots wide
    const qvtest::Placement where{0, 0, 0.5, {0, 0, 120, 80}};
    const auto inkOf = [&](const qvtest::GrayPicture& p, const qvtest::PixelBox& b) {
        double ink = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) ink += 1 - p.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) / 255.0;
        return ink;
    };
    qvtest::GrayPicture moved = picture;
    qvtest::shiftWithin(moved, {0, 0, 60, 36}, 3, 0);
    EXPECT_EQ(moved.at(13, 20), 0);
    EXPECT_EQ(moved.at(12, 20), 255);
    EXPECT_EQ(moved.at(32, 20), 0);
    EXPECT_EQ(moved.at(33, 20), 255);
    EXPECT_NEAR(inkOf(moved, {0, 0, 60, 36}), 400, 0.5);
    qvtest::GrayPicture half = picture;
    qvtest::shiftWithin(half, {0, 0, 60, 36}, 1.5, 0);
    EXPECT_NEAR(inkOf(half, {0, 0, 60, 36}), 400, 21);  // the ink kept, spread over two columns at each edge
    EXPECT_NEAR(half.at(11, 20), 128, 2);
    EXPECT_NEAR(half.at(31, 20), 128, 2);
    // The line (dots 20 to 220 along, 80 to 92 across) thinned by 2 dots a
    // side: 8 dots wide, two thirds of its ink; by 1 a side (where no
    // pixel's centre lies as far from its middle as the pixels it takes
    // from): 10 dots wide.
    const qvtest::Area line(qvtest::Figure::rect(20, 70, 200, 32));
    for (const double by : {2.0, 1.0}) {
        qvtest::GrayPicture thin = picture;
        qvtest::thinLine(thin, where, qvtest::maskOf(line, where, {0, 30, 120, 60}, 0), {20, 86}, {220, 86}, by);
        EXPECT_NEAR(inkOf(thin, {0, 30, 120, 60}) / inkOf(picture, {0, 30, 120, 60}), (12 - 2 * by) / 12, 0.03) << by;
    }
    qvtest::GrayPicture light = picture;
    const qvtest::AreaMask block = qvtest::maskOf(qvtest::Area(qvtest::Figure::rect(20, 20, 40, 40)), where, {0, 0, 60, 36}, 0);
    qvtest::lighten(light, block, 0.15);
    EXPECT_NEAR(light.at(20, 20), 38, 1);
    qvtest::erase(light, block);
    EXPECT_EQ(inkOf(light, {0, 0, 60, 36}), 0);
    qvtest::copyBox(light, picture, {0, 0, 60, 36});
    EXPECT_EQ(light.pixels, picture.pixels);
}

// Each known entry accepts a fault within what its difference can do and
// no other: a region that printed nothing never (but an open fault that
// loses its region, while open), a fault past its bound never, another
// printer's or region's never. Before, a curve of any pen counted as a
// thin slanted line (its statement's parse failed), and four entries took
// any fault of what they matched, no ink included.
TEST(PageOracleKnownEntries, EachAcceptsOnlyWhatItsDifferenceCanDo) {
    using randomjob::FaultKind;
    using randomjob::Language;
    const auto region = [](Kind kind, double pen, bool slanted) {
        Region r;
        r.kind = kind;
        r.pen = pen;
        r.width = pen;
        r.slanted = slanted;
        return r;
    };
    const auto traits = [](Language language, bool layout = false, double deviceDots = 1, int dpi = 600, bool raster = false) {
        randomjob::Traits t;
        t.language = language;
        t.layout = layout;
        t.deviceDots = deviceDots;
        t.dpi = dpi;
        t.raster = raster;
        return t;
    };
    const auto fault = [](FaultKind kind, double measured, double expected, double low, double high) {
        randomjob::Fault f;
        f.kind = kind;
        f.measured = measured;
        f.expected = expected;
        f.low = low;
        f.high = high;
        f.lost = measured < kTolerances.lostShare * expected;
        return f;
    };
    Region curve = region(Kind::Curve, 1, true);
    Region thinLine = region(Kind::Line, 0, true), straight = region(Kind::Line, 0, false);
    Region pen4 = region(Kind::Line, 4, true), pen3 = region(Kind::Line, 3, true), pen8 = region(Kind::Line, 8, false);
    Region pen2 = region(Kind::Line, 2, true), pen5 = region(Kind::Line, 5, true);
    Region layoutCurve = region(Kind::Curve, 4, true);
    Region curve2 = region(Kind::Curve, 2, true);
    Region pathFill = region(Kind::Fill, 0, false), rectFill = region(Kind::Fill, 0, false);
    pathFill.path = rectFill.underClipPath = pathFill.underClipPath = true;
    Region bold = region(Kind::Text, 0, false);
    bold.family = "Noto Mono Bold";
    Region greyHatch = region(Kind::Hatch, 0, false), blackHatch = region(Kind::Hatch, 0, false);
    greyHatch.hatch = blackHatch.hatch = "horizontal";
    greyHatch.colour = {128, 128, 128};
    struct Case {
        const char* what;
        const Region* region;
        randomjob::Traits traits;
        randomjob::Fault fault;
        const char* entry;  // the entry that accepts it, none: a fault
    };
    const Case cases[] = {
        {"a thin slanted line on PCL XL, 0.7 of its width", &thinLine, traits(Language::PclXl),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), "thin slanted lines on PCL XL and PostScript"},
        {"the same, 0.4 of its width", &thinLine, traits(Language::PclXl), fault(FaultKind::LineWidth, 0.4, 1, 0.8, 2.1),
         nullptr},
        {"the same on a raster page", &thinLine, traits(Language::PclXl, false, 1, 600, true),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), nullptr},
        {"a thin line across the page", &straight, traits(Language::PostScript),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), nullptr},
        {"a thin curve printing nothing", &curve, traits(Language::PclXl), fault(FaultKind::Ink, 0, 900, 400, 1400),
         nullptr},
        {"a thin curve printing 0.7 of the others' ink", &curve, traits(Language::PostScript),
         fault(FaultKind::Ink, 630, 900, 400, 1400), "thin slanted lines on PCL XL and PostScript"},
        {"a slanted 4-dot pen a dot wider on PCL XL", &pen4, traits(Language::PclXl),
         fault(FaultKind::LineWidth, 6.4, 4, 3, 5.4), "PCL XL whole pen units at 600 dpi"},
        {"the same, two dots wider", &pen4, traits(Language::PclXl), fault(FaultKind::LineWidth, 7.5, 4, 3, 5.4), nullptr},
        {"the same, narrower", &pen4, traits(Language::PclXl), fault(FaultKind::LineWidth, 2.5, 4, 3, 5.4), nullptr},
        {"a slanted 2-dot pen under a layout (1.3 printer dots) as the thinnest line", &pen2,
         traits(Language::PostScript, true, 0.65), fault(FaultKind::LineWidth, 1.3, 2, 1.5, 4.1),
         "a thin slanted pen under a layout printed as the thinnest line"},
        {"the same, under the thinnest line", &pen2, traits(Language::PostScript, true, 0.65),
         fault(FaultKind::LineWidth, 0.8, 2, 1.5, 4.1), nullptr},
        {"the same on PCL XL", &pen2, traits(Language::PclXl, true, 0.65), fault(FaultKind::LineWidth, 1.3, 2, 1.5, 4.1),
         "a thin slanted pen under a layout printed as the thinnest line"},
        // A pen the rule sends 2.1 dots wide and more is held to its width:
        // a line thinned by 2 printer dots would pass for the thinnest.
        {"a slanted 2-dot pen under a layout of 0.97 (1.94 printer dots) as thin as the thinnest line", &pen2,
         traits(Language::PostScript, true, 0.97), fault(FaultKind::LineWidth, 0.66, 2, 1.4, 4.1), nullptr},
        {"a slanted 3-dot pen under a layout (1.95 printer dots) as the thinnest line", &pen3,
         traits(Language::PostScript, true, 0.65), fault(FaultKind::LineWidth, 1.6, 3, 1.8, 5.9), nullptr},
        {"a slanted 5-dot pen on PCL XL at 0.28 (1.4 printer dots: the one-dot line)", &pen5,
         traits(Language::PclXl, true, 0.28), fault(FaultKind::LineWidth, 3.0, 5, 3.5, 9.5),
         "a thin slanted pen under a layout printed as the thinnest line"},
        // PCL XL's whole units off the printer's dots: an 8-dot pen at 0.8
        // (6.4 printer dots) goes as 6 units, 4.8 dots, and inks 4.8 where
        // its edges fall on the corners of dots, about 5.8 elsewhere; a line
        // thinned by 2 printer dots is under what the rule sends.
        {"an 8-dot pen on PCL XL under a layout, as wide as the rule sends (4.76 printer dots)", &pen8,
         traits(Language::PclXl, true, 0.8), fault(FaultKind::LineWidth, 5.95, 8, 6.1, 11),
         "PCL XL whole pen units off the printer's dots"},
        {"the same, thinned by 2 printer dots (3.8)", &pen8, traits(Language::PclXl, true, 0.8),
         fault(FaultKind::LineWidth, 4.75, 8, 6.1, 11), nullptr},
        // Off the printer's dots PCL XL sends whole units of at least a dot:
        // a 2-dot pen at 0.94 (1.88 printer dots) goes as two units and
        // inks 3 dots or so; wider than the rule's, or thinner than held, is
        // a fault.
        {"a slanted 2-dot pen on PCL XL under fit, 3.5 printer dots wide", &pen2, traits(Language::PclXl, true, 0.94),
         fault(FaultKind::LineWidth, 3.7, 2, 0.9, 3.2), "PCL XL whole pen units off the printer's dots"},
        {"the same, 5 printer dots wide", &pen2, traits(Language::PclXl, true, 0.94),
         fault(FaultKind::LineWidth, 5.3, 2, 0.9, 3.2), nullptr},
        {"the same on PostScript", &pen2, traits(Language::PostScript, true, 0.94),
         fault(FaultKind::LineWidth, 3.7, 2, 0.9, 3.2), nullptr},
        {"a 4-dot curve under a layout at twice the others' ink", &layoutCurve, traits(Language::Pcl5e, true, 0.5),
         fault(FaultKind::Ink, 1800, 900, 400, 1400), "thin pens off the printer's dots: each language's rule"},
        {"the same at three times", &layoutCurve, traits(Language::Pcl5e, true, 0.5),
         fault(FaultKind::Ink, 2700, 900, 400, 1400), nullptr},
        {"a 2-dot curve on PCL XL under scale 80 (the one-dot line) at 0.38 of PostScript's ink", &curve2,
         traits(Language::PclXl, true, 0.8), fault(FaultKind::Ink, 617, 1632, 1000, 2300),
         "thin pens off the printer's dots: each language's rule"},
        {"the same on PostScript", &curve2, traits(Language::PostScript, true, 0.8),
         fault(FaultKind::Ink, 617, 1632, 1000, 2300), nullptr},
        {"the same on PCL XL at 0.25", &curve2, traits(Language::PclXl, true, 0.8),
         fault(FaultKind::Ink, 408, 1632, 1000, 2300), nullptr},
        {"a path under a clip path at 300 dpi on PCL 5e, 0.57 of its darkness", &pathFill,
         traits(Language::Pcl5e, false, 0.5, 300), fault(FaultKind::Darkness, 0.57, 1, 0.92, 1.08),
         "PCL 5e's clip-path bands at 300 dpi rendered at 600"},
        {"a rectangle there", &rectFill, traits(Language::Pcl5e, false, 0.5, 300),
         fault(FaultKind::Darkness, 0.57, 1, 0.92, 1.08), nullptr},
        {"the path printing nothing", &pathFill, traits(Language::Pcl5e, false, 0.5, 300),
         fault(FaultKind::Darkness, 0.02, 1, 0.92, 1.08), nullptr},
        {"simulated bold at 1.3 of the others' ink", &bold, traits(Language::Pcl5e),
         fault(FaultKind::Ink, 1300, 1000, 400, 1600), "simulated bold of each language's weight"},
        {"simulated bold at 1.9", &bold, traits(Language::Pcl5e), fault(FaultKind::Ink, 1900, 1000, 400, 1600), nullptr},
        {"simulated bold printing nothing", &bold, traits(Language::PclXl), fault(FaultKind::Ink, 0, 1000, 400, 1600),
         nullptr},
        {"a grey horizontal hatch lost on a raster page (issue 92's, mended)", &greyHatch,
         traits(Language::Pcl5e, false, 1, 600, true), fault(FaultKind::HatchShare, 0, 0.06, 0.018, 1), nullptr},
        {"a black one", &blackHatch, traits(Language::Pcl5e, false, 1, 600, true),
         fault(FaultKind::HatchShare, 0, 0.12, 0.036, 1), nullptr},
    };
    for (const Case& c : cases) {
        const randomjob::KnownEntry* entry = randomjob::knownEntryFor({c.region, c.traits, c.fault});
        EXPECT_EQ(entry ? entry->name : std::string("none"), c.entry ? c.entry : "none") << c.what;
    }
    // Every entry says what it rests on and how far it reaches.
    for (const randomjob::KnownEntry& e : randomjob::knownEntries()) {
        EXPECT_FALSE(e.restsOn.empty()) << e.name;
        EXPECT_FALSE(e.bound.empty()) << e.name;
        EXPECT_TRUE(e.stated ? e.restsOn.find("Deviation:") != std::string::npos || !e.acceptsLost
                             : e.restsOn.rfind("issue ", 0) == 0)
            << e.name;
        EXPECT_TRUE(!e.stated || !e.acceptsLost) << e.name << ": a stated difference never accepts a lost region";
    }
}

// The CI slice: the stock group, one configuration of pages printed as
// they are and one of a layout (the seed picks them) on a random job
// seeded from the commit.
TEST_F(PageOracle, SeededRandomJobsPrintTheSameInkEverywhere) {
    const uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    const std::vector<Configuration>& all = configurations();
    std::vector<const Configuration*> runs = {&all[0]};
    if (const char* only = std::getenv("QV_PAGE_CONFIGURATION")) {
        runs.clear();
        for (const Configuration& c : all)
            if (std::regex_search(c.name, std::regex(only))) runs.push_back(&c);
    } else {
        // One configuration of those that print pages as they are and one
        // of the layouts' (every one of them runs long, in
        // tools/page-check).
        std::vector<const Configuration*> plain, laid;
        for (const Configuration& c : all)
            if (&c != &all[0]) (c.layout ? laid : plain).push_back(&c);
        runs.push_back(plain[seed % plain.size()]);
        runs.push_back(laid[seed / 7 % laid.size()]);
    }
    Counts counts;
    Judged all_;
    // QV_PAGE_CONFIGURATION with QV_PAGE_SEED repeats a job of the long
    // run (its page count too).
    const int pages = std::getenv("QV_PAGE_CONFIGURATION") ? 2 + static_cast<int>(seed % 3) : 2;
    for (const Configuration* c : runs) {
        Judged judged = run(*c, seed, pages, counts, failureFolder());
        all_.failures.insert(all_.failures.end(), judged.failures.begin(), judged.failures.end());
        all_.coverage.add(judged.coverage);
    }
    std::printf("page oracle: seed %u (QV_PAGE_SEED)\n%s%s", seed, counts.table().c_str(),
                all_.coverage.table(false).c_str());
    EXPECT_FALSE(all_.failed()) << "seed " << seed << report(all_.failures);
}

// The fixed rows, as three tests (the host tests' shards share them out).
void PageOracle::fixedRows(std::size_t part, std::size_t parts) {
    Counts counts;
    Judged all_;
    for (std::size_t i = part; i < std::size(kRows); i += parts) {
        const Row& row = kRows[i];
        const Configuration* c = configurationNamed(row.configuration);
        ASSERT_NE(c, nullptr) << row.configuration;
        Judged judged = run(*c, row.seed, row.pages, counts, failureFolder(), false, row.kept);
        all_.failures.insert(all_.failures.end(), judged.failures.begin(), judged.failures.end());
        all_.coverage.add(judged.coverage);
    }
    std::printf("page oracle rows:\n%s", all_.coverage.table(false).c_str());
    EXPECT_FALSE(all_.failed()) << report(all_.failures);
}

TEST_F(PageOracle, FixedRows) { fixedRows(0, 3); }
TEST_F(PageOracle, FixedRowsSecondThird) { fixedRows(1, 3); }
TEST_F(PageOracle, FixedRowsLastThird) { fixedRows(2, 3); }

// The oracle's own test: from a real rendered page of each configuration,
// on each of its printers, a region of each kind erased, an image shifted
// 3 printer dots, a line thinned by 2, a text line dropped, a fill
// lightened by 0.15 and the page moved 6 dots in its cell: the oracle names
// each. It fails where a tolerance or a known entry grows past what the
// oracle exists to catch.
// The table runs as three tests (the host tests' shards share them out):
// the configurations of pages printed as they are, the layouts on the
// stock, colour and raster printers and of both orientations, and the
// layouts with application PostScript and on other margins.
void PageOracle::sensitivityTable(const std::function<bool(const Configuration&)>& part) {
    std::vector<SensitivityRow> rows;
    const char* only = std::getenv("QV_PAGE_CONFIGURATION");
    for (const Configuration& c : configurations())
        if (part(c) && (!only || std::regex_search(c.name, std::regex(only))))
            for (SensitivityRow& row : sensitivityOf(c)) rows.push_back(std::move(row));
    std::string table = "sensitivity table (changes named / made, on each configuration's printers):\n";
    std::string missed;
    for (const SensitivityRow& row : rows) {
        table += "  " + row.configuration + ": " + row.change + ": " + std::to_string(row.named) + " / " +
                 std::to_string(row.applied) + "\n";
        for (const std::string& m : row.missed) missed += "\n" + row.configuration + ": " + row.change + ": " + m;
        EXPECT_GT(row.applied, 0) << row.configuration << ": " << row.change << ": no printer holds a region for it";
    }
    std::printf("%s", table.c_str());
    EXPECT_TRUE(missed.empty()) << "changes the oracle did not name:" << missed;
}

bool otherPrinters(const Configuration& c) {
    return c.postScript || !c.marginsModel.empty();
}

TEST_F(PageOracle, TheSensitivityTableNamesEveryChangeOnEveryPlainConfiguration) {
    sensitivityTable([](const Configuration& c) { return !c.layout; });
}

TEST_F(PageOracle, TheSensitivityTableNamesEveryChangeUnderEveryLayout) {
    sensitivityTable([](const Configuration& c) { return c.layout && !otherPrinters(c); });
}

TEST_F(PageOracle, TheSensitivityTableNamesEveryChangeUnderEveryLayoutWithApplicationDataOrOtherMargins) {
    sensitivityTable([](const Configuration& c) { return c.layout && otherPrinters(c); });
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
    randomjob::Coverage coverage;
    std::size_t jobs = 0, failed = 0, known = 0;
    std::vector<Failure> unknown;
    const uint32_t first = seed;
    while (std::chrono::steady_clock::now() < end && !chosen.empty()) {
        const Configuration& c = *chosen[jobs % chosen.size()];
        const int pages = 2 + static_cast<int>(seed % 3);
        const Judged judged = run(c, seed, pages, counts, out, true);
        coverage.add(judged.coverage);
        ++jobs;
        if (judged.failed()) {
            ++failed;
            for (const Failure& f : judged.failures)
                if (!f.known) unknown.push_back(f);
            std::printf("FAILED %s seed %u:%s\n", c.name.c_str(), seed, report(judged.failures, 5).c_str());
        } else if (knownCount(judged.failures)) {
            ++known;
        }
        std::fflush(stdout);
        ++seed;
    }
    std::printf("page-check: seeds %u to %u, %zu jobs, %zu failed, %zu more met only known faults; written to %s\n%s%s",
                first, seed - 1, jobs, failed, known, out.string().c_str(), counts.table().c_str(),
                coverage.table(true).c_str());
    EXPECT_EQ(failed, 0u) << report(unknown);
}

}  // namespace qvt_page_oracle_test
