// Every combination of the page filters held to the model of the sheets
// (sheet_model.h): pairs and triples of filter statements, one to nine
// pages (up to 60 in the long run), portrait, landscape, mixed papers and
// landscape pages among portrait ones, printed on a printer of each page
// language (on the one offering manual duplex for manual duplex) and on the
// other printers of variantPrinters(), rendered and read back. Each page carries its
// marks and its content (sheet_reader.h: a colour fill, a hatch, a clipped
// bar, an image and text). Each job prints the model's sides (the pages on
// each, each page's marks and content whole in its cell at its place and
// size, turned as the model says, on the model's paper) with exit 0, or is
// refused as the model says with exit 1; the duplex and binding each page
// start tells the printer (PJL, ESC&l#S, PCL XL's DuplexPageMode and
// SimplexPageMode, PostScript's /Duplex and /Tumble) and the paper the job
// header and each page start ask for (PJL's PAPER=, ESC&l#A, PCL XL's
// MediaSize, PostScript's PageSize) are the model's too; a watermark (the
// device draws none: the sides are as without it) is said by qvprint, and
// the device is handed the named watermark for the pages the model says,
// described as the printer's model has it; on the printer
// with the plug-in modules each side carries their data once for each
// event (read in the stream, not rendered: the modules' bytes print as
// text). The job's paper is Letter, A4 or Legal (a `paper` statement).
// Each run prints what it held: the regions held by kind, those not held
// by reason, and the hits of each known entry.
//
// Not varied: the printers with wider margins print no N-up, booklet or
// fit (their grids and fitted areas are modelled on the stock margins); the
// papers are Letter, A4 and Legal (a page's row of marks needs their
// width); pages past the ninth show their number less nine (their places
// tell them apart); printers printing pages as raster are the language
// oracle's, but for those of uneven margins (variantPrinters()), whose pages
// carry their marks alone (their greys are too fine for the sheets' reading). Known
// page-language faults (plainPages, knownContentFault) leave a page's
// content, or its image or text, unheld where they strike.
//
// The tests run a seeded sample (the seed changes with the commit; set
// QV_SHEET_SEED to repeat one) and the fixed rows of failures found.
// tools/sheet-check runs the whole enumeration and random larger sets for
// a given time (QV_SHEET_SECONDS, QV_SHEET_SEED, QV_SHEET_FAILURES: the
// folder each failing job is written to).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/pdev.h"
#include "entry/entry_points.h"
#include "framework/attribute_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "host_test_support.h"
#include "job_description.h"
#include "job_devmode.h"
#include "printer_generator.h"
#include "sheet_model.h"
#include "sheet_reader.h"
#include "support/driver_session.h"
#include "support/pclxl_reader.h"
#include "support/printer_models.h"
#include "watermark_list.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sheets::Binding;

// One value of one filter statement.
struct Value {
    const char* text;
    std::function<void(sheets::Job&)> apply;
};

struct Statement {
    const char* name;
    std::vector<Value> values;
};

const std::vector<Statement>& statements() {
    static const std::vector<Statement> kStatements = {
        // The document's paper: N-up and a booklet print every sheet on it.
        {"paper",
         {{"paper A4", [](sheets::Job& j) { j.paper = "A4"; }},
          {"paper Legal", [](sheets::Job& j) { j.paper = "Legal"; }}}},
        {"order", {{"order reverse", [](sheets::Job& j) { j.reverse = true; }}}},
        {"copies",
         {{"copies 2", [](sheets::Job& j) { j.copies = 2; }}, {"copies 3", [](sheets::Job& j) { j.copies = 3; }}}},
        {"driver copies",
         {{"copies 2 + temperature low",
           [](sheets::Job& j) {
               j.copies = 2;
               j.driverCopies = true;
           }},
          {"copies 3 + temperature low",
           [](sheets::Job& j) {
               j.copies = 3;
               j.driverCopies = true;
           }}}},
        {"duplex",
         {{"duplex long", [](sheets::Job& j) { j.duplex = Binding::Long; }},
          {"duplex short", [](sheets::Job& j) { j.duplex = Binding::Short; }}}},
        {"nup",
         {{"nup 2", [](sheets::Job& j) { j.nup = 2; }},
          {"nup 4 columns border",
           [](sheets::Job& j) {
               j.nup = 4;
               j.nupOrder = "columns";
               j.border = true;
           }},
          {"nup 6 rows-rtl",
           [](sheets::Job& j) {
               j.nup = 6;
               j.nupOrder = "rows-rtl";
           }}}},
        {"booklet",
         {{"booklet on", [](sheets::Job& j) { j.booklet = 1; }},
          {"booklet mirrored", [](sheets::Job& j) { j.booklet = 2; }},
          {"booklet on + innermost",
           [](sheets::Job& j) {
               j.booklet = 1;
               j.innermost = true;
           }}}},
        {"scale",
         {{"scale 50", [](sheets::Job& j) { j.scale = 50; }}, {"scale 110", [](sheets::Job& j) { j.scale = 110; }}}},
        {"fit",
         {{"fit Letter", [](sheets::Job& j) { j.fit = "Letter"; }},
          {"fit A4 scaled",
           [](sheets::Job& j) {
               j.fit = "A4";
               j.fitScaled = true;
           }}}},
        {"emulatemargins",
         {{"emulatemargins scaled", [](sheets::Job& j) { j.margins = "scaled"; }},
          {"emulatemargins media", [](sheets::Job& j) { j.margins = "media"; }}}},
        {"backcover", {{"backcover on", [](sheets::Job& j) { j.backcover = true; }}}},
        {"mediatype",
         {{"mediatype Letterhead", [](sheets::Job& j) { j.mediatype = "Letterhead"; }},
          {"mediatype Labels", [](sheets::Job& j) { j.mediatype = "Labels"; }},
          {"mediatype Transparency", [](sheets::Job& j) { j.mediatype = "Transparency"; }}}},
        {"manualduplex",
         {{"manualduplex on + duplex long + duplexbreak",
           [](sheets::Job& j) {
               j.manualDuplex = true;
               j.duplexBreak = true;
               if (j.duplex == Binding::Off) j.duplex = Binding::Long;
           }},
          {"manualduplex on + duplex long",
           [](sheets::Job& j) {
               j.manualDuplex = true;
               if (j.duplex == Binding::Off) j.duplex = Binding::Long;
           }}}},
        // A named watermark of the printer's, on every page or the first.
        {"watermark",
         {{"watermark \"Draft\"", [](sheets::Job& j) { j.watermark = "Draft"; }},
          {"watermark \"Confidential\" first",
           [](sheets::Job& j) {
               j.watermark = "Confidential";
               j.watermarkFirst = true;
           }}}},
        // A page's own duplex (page 2's, when the job has one): applied
        // once the pages are made.
        {"page duplex",
         {{"page 2 duplex off",
           [](sheets::Job& j) {
               if (j.pages.size() >= 2) j.pages[1].duplex = static_cast<int>(Binding::Off);
           }},
          {"page 2 duplex long",
           [](sheets::Job& j) {
               if (j.pages.size() >= 2) j.pages[1].duplex = static_cast<int>(Binding::Long);
           }}}},
        // A page's own copies: page 2's (a back in duplex, a later cell
        // under N-up) and page 3's (a front in duplex, the first cell of
        // the second side in 2-up). (A first page's own settings are the
        // document's from its start: page 1 would ask the back cover's
        // copies too.)
        {"page copies",
         {{"page 2 copies 2",
           [](sheets::Job& j) {
               if (j.pages.size() >= 2) j.pages[1].copies = 2;
           }},
          {"page 3 copies 2",
           [](sheets::Job& j) {
               if (j.pages.size() >= 3) j.pages[2].copies = 2;
           }}}},
    };
    return kStatements;
}

// The sides are read at 40 dpi (averaged from 160), pages printed very
// small at 80.
constexpr int kDpi = 2 * sheettest::kDpi;
constexpr int kFineDpi = 4 * sheettest::kDpi;

// The printers. Each is named for what it is, but its name is a label: how
// a job prints on it and how its sheets are held is read from the model it
// is made of (its language, margins, raster pages, manual duplex, finest
// resolution and plug-in modules: qvtest::PrinterSpec::traits), so a
// printer renamed prints and is checked the same.
//
// A printer of each page language, its stock model.
const std::vector<qvtest::PrinterSpec>& languagePrinters() {
    static const std::vector<qvtest::PrinterSpec> all = {
        qvtest::stockPrinter("pcl5e-600"), qvtest::stockPrinter("pclxl-600"), qvtest::stockPrinter("ps-600")};
    return all;
}
// The other printers: the colour models, the manual-duplex printer (its
// duplex unit turning ordinary duplex jobs), printers of each language
// whose margins are wider on the right and at the bottom than the job's
// (built with the model tool), the same printing pages as raster, printers
// of each language offering 1200 dpi, printing the jobs at 1200, a PCL 5e
// printer naming the scripted plug-in module twice, and a PCL XL printer
// keeping its settings in the codec's compact form. Pairs print in the
// three languages and on one of these (by the seed); random sets anywhere.
const std::vector<qvtest::PrinterSpec>& variantPrinters() {
    using qvtest::editedPrinter;
    using qvtest::stockPrinter;
    using namespace qvtest::model;
    static const std::vector<qvtest::PrinterSpec> all = {
        stockPrinter("pcl5e-color-600"),
        stockPrinter("pclxl-color-600"),
        stockPrinter("ps-color-600"),
        stockPrinter("pcl5e-manual-duplex-600"),
        editedPrinter("pcl5e-uneven-600", "pcl5e-600", {unevenMargins}),
        editedPrinter("pclxl-uneven-600", "pclxl-600", {unevenMargins}),
        editedPrinter("ps-uneven-600", "ps-600", {unevenMargins}),
        editedPrinter("pcl5e-modules-600", "pcl5e-600", {twoTestModules}),
        editedPrinter("pclxl-codec-600", "pclxl-600", {codecSettings}),
        editedPrinter("pcl5e-uneven-raster-600", "pcl5e-600", {unevenMargins, rasterPages}),
        editedPrinter("pclxl-uneven-raster-600", "pclxl-600", {unevenMargins, rasterPages}),
        editedPrinter("ps-uneven-raster-600", "ps-600", {unevenMargins, rasterPages}),
        editedPrinter("pcl5e-1200", "pcl5e-600", {resolution1200}),
        editedPrinter("pclxl-1200", "pclxl-600", {resolution1200}),
        editedPrinter("ps-1200", "ps-600", {resolution1200})};
    return all;
}
const char* const kPapers[] = {"portrait", "landscape", "mixed", "turned"};

// The printer of that name (an empty spec, whose jobs fail, for a name
// that is none of them).
const qvtest::PrinterSpec& printerOf(const std::string& name) {
    for (const auto* printers : {&languagePrinters(), &variantPrinters()})
        for (const qvtest::PrinterSpec& p : *printers)
            if (p.name == name) return p;
    if (const qvtest::PrinterSpec* generated = printergen::generatedSpec(name)) return *generated;
    static const qvtest::PrinterSpec none;
    return none;
}

// The printer of a page language that its stock model's pages are learned
// on (see Learned).
const qvtest::PrinterSpec* languagePrinterOf(const std::string& language) {
    for (const qvtest::PrinterSpec& p : languagePrinters())
        if (p.traits().language == language) return &p;
    return nullptr;
}

// Whether jobs ask the printer for 1200 dpi (it offers it), their drawing
// in its dots.
bool at1200(const qvtest::PrinterSpec& printer) { return printer.traits().finestDpi >= 1200; }

// Whether the printer names plug-in modules: their data prints as text, and
// its sides are held in the stream alone.
bool withModules(const qvtest::PrinterSpec& printer) { return !printer.traits().modules.empty(); }

// One combination: a value of each of some statements (statement index,
// value index), a page count, a paper (an index of kPapers) and a model.
struct Combination {
    std::vector<std::pair<int, int>> values;
    int pages = 1;
    int paper = 0;
    std::string model;

    std::string name() const {
        std::string n;
        for (const auto& [s, v] : values) n += std::string(n.empty() ? "" : ", ") + statements()[s].values[v].text;
        return n + "; " + std::to_string(pages) + " pages, " + kPapers[paper] + ", " + model;
    }
};

// The mixed-paper job's pages, in turn; the turned job's: portrait and
// landscape pages on three papers (the first page the document's).
const sheets::PageSpec kMixed[] = {{"A4", -1, -1}, {"Letter", -1, -1}, {"Legal", -1, -1}};
const sheets::PageSpec kTurned[] = {{"", -1, -1}, {"A4", 1, -1}, {"Legal", -1, -1}, {"Letter", 1, -1}, {"A4", 0, -1}};

sheets::Job jobOf(const Combination& c) {
    sheets::Job job;
    job.model = c.model;
    job.printerMargins = printerOf(c.model).margins();
    job.manualDuplexPrinter = printerOf(c.model).manualDuplex();
    job.landscape = c.paper == 1;
    for (int n = 0; n < c.pages; ++n)
        job.pages.push_back(c.paper == 2 ? kMixed[n % 3] : c.paper == 3 ? kTurned[n % 5] : sheets::PageSpec{});
    for (const auto& [s, v] : c.values) statements()[s].values[v].apply(job);
    return job;
}

// A page's paper and orientation, and its imageable area in its pixels
// as the job draws it (the README's table).
struct PageFrame {
    std::string paper;
    bool landscape = false;
    int w = 0, h = 0;
};
PageFrame frameOf(const sheets::Job& job, std::size_t n) {
    const sheets::PageSpec& p = job.pages[n];
    PageFrame f{p.paper.empty() ? job.paper : p.paper, p.landscape < 0 ? job.landscape : p.landscape == 1};
    sheets::imageableArea(f.paper, f.w, f.h);
    if (f.landscape) std::swap(f.w, f.h);
    return f;
}

// A fault of a page language the job would meet: its pages then carry
// their marks alone (the sheets are still held to the model). Remove a
// line when its fault is mended.
const char* plainPages(const sheets::Job& job) {
    // Not a fault: a page printed as raster has its greys dithered in the
    // printer's dots, finer than the sheets are read, and comes out
    // speckled here. Its marks hold its place and size; the language
    // oracle holds its greys.
    if (printerOf(job.model).raster()) return "pages printed as raster: marks alone";
    return nullptr;
}

// Pages whose image or text a known fault kept from being held.
std::size_t knownContentPasses = 0;

// A fault of a page language that loses or misplaces a page's image or
// text: that element is not held there (the rest of the page is). Remove
// a line when its fault is mended.
const char* knownContentFault(const sheets::Job&, const sheets::Cell&, const sheettest::Element&) {
    return nullptr;
}

// A page's text with its drawing in dots of twice the resolution: the
// places and sizes of its rectangles, images and text lines doubled.
std::string doubledPage(const std::string& page) {
    std::istringstream in(page);
    std::string out, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, kind;
        words >> kind;
        // The numbers doubled: a rectangle's four, an image's place and
        // size, a text line's place.
        int left = kind == "rect" ? 4 : kind == "image" || kind == "text" ? 2 : 0;
        bool size = false;
        out += kind;
        std::string rest;
        std::getline(words, rest);
        std::istringstream tail(rest);
        while (tail >> word) {
            if (word.front() == '"') {
                // A quoted text, blanks and all, as it is.
                std::string quoted = word;
                while (quoted.size() < 2 || quoted.back() != '"') {
                    std::string more;
                    if (!(tail >> more)) break;
                    quoted += " " + more;
                }
                out += " " + quoted;
                continue;
            }
            const bool number = word.find_first_not_of("-0123456789") == std::string::npos;
            if (number && (left > 0 || size)) {
                word = std::to_string(2 * std::stol(word));
                if (left > 0) --left;
            }
            if (kind == "image" && word == "size") size = true;
            out += " " + word;
        }
        out += "\n";
    }
    return out;
}

// The job description: the statements, then the pages with their content
// (sheettest::contentPage) and their own settings; on a printer of 1200
// dpi the job asks for it, its drawing in its dots.
std::string jobText(const sheets::Job& job) {
    const bool fine = at1200(printerOf(job.model));
    std::string text = "job \"sheets\"\n" + job.statements() + (fine ? "resolution 1200\n" : "");
    for (std::size_t n = 0; n < job.pages.size(); ++n) {
        const sheets::PageSpec& p = job.pages[n];
        const PageFrame f = frameOf(job, n);
        std::string own;
        if (!p.paper.empty()) own += "paper " + p.paper + "\n";
        if (p.landscape >= 0) own += std::string("orientation ") + (p.landscape ? "landscape" : "portrait") + "\n";
        if (p.duplex >= 0) own += std::string("duplex ") + sheets::bindingName(static_cast<Binding>(p.duplex)) + "\n";
        if (p.copies > 0) own += "copies " + std::to_string(p.copies) + "\n";
        const std::string page = sheettest::contentPage(static_cast<int>(n + 1), f.w, f.h, f.landscape, own, !plainPages(job));
        text += fine ? doubledPage(page) : page;
    }
    if (job.duplexBreak) text += "duplexbreak\n";
    return text;
}

// --- The duplex each page start tells the printer, read from the stream.

Binding pjlBinding(const std::string& stream, bool& said) {
    std::smatch m;
    said = false;
    Binding b = Binding::Off;
    static const std::regex duplex("@PJL SET DUPLEX=(ON|OFF)"), binding("@PJL SET BINDING=(LONGEDGE|SHORTEDGE)");
    if (std::regex_search(stream, m, duplex)) {
        said = true;
        if (m[1] == "ON") {
            b = Binding::Long;
            if (std::regex_search(stream, m, binding) && m[1] == "SHORTEDGE") b = Binding::Short;
        }
    }
    return b;
}

// Each page start's duplex in stream order; `fault` when the stream cannot
// be read.
std::vector<Binding> pageBindings(const qvtest::PrinterSpec& printer, const std::string& stream, Binding job,
                                  std::string& fault) {
    std::vector<Binding> pages;
    if (printer.pclXl()) {
        constexpr int kSimplexPageMode = 52, kDuplexPageMode = 53;
        const qvtest::PclXlReader xl(qvtest::pclXlPart(std::vector<uint8_t>(stream.begin(), stream.end())));
        if (!xl.errors().empty()) fault = "PCL XL: " + xl.errors().front();
        for (const qvtest::XlOperator* page : xl.find("BeginPage")) {
            if (page->has(kDuplexPageMode))
                pages.push_back(page->attribute(kDuplexPageMode)->number() == 1 ? Binding::Long : Binding::Short);
            else if (page->has(kSimplexPageMode))
                pages.push_back(Binding::Off);
            else
                pages.push_back(job);
        }
    } else if (printer.pcl5e()) {
        const hosttest::PrintStreamReader reader(stream);
        Binding now = job;
        for (const auto& item : reader.items()) {
            if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lS")
                now = item.param == "1" ? Binding::Long : item.param == "2" ? Binding::Short : Binding::Off;
            if (item.kind == qvtest::PrintItemKind::Control && item.text == "\f") pages.push_back(now);
        }
    } else {
        // The document's settings, then each page's own; a setting made
        // for one kind of printer only (userdict ... known {a}{b} ifelse)
        // counts as its other branch.
        static const std::regex setting(
            "\\{/Duplex (true|false) /Tumble (true|false)\\}\\{/Duplex (true|false) /Tumble (true|false)\\} "
            "ifelse|/Duplex (true|false)(?: /Tumble (true|false))?|%%Page: ");
        Binding now = job;
        bool inPage = false;
        for (auto it = std::sregex_iterator(stream.begin(), stream.end(), setting); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            if (m.str(0) == "%%Page: ") {
                if (inPage) pages.push_back(now);
                inPage = true;
                continue;
            }
            const std::string duplex = m[3].matched ? m.str(3) : m.str(5);
            const std::string tumble = m[3].matched ? m.str(4) : m.str(6);
            now = duplex != "true" ? Binding::Off : tumble == "true" ? Binding::Short : Binding::Long;
        }
        if (inPage) pages.push_back(now);
    }
    return pages;
}

// --- One job held to the model.

struct Printed {
    int status = 0;
    std::string out;
    std::string stream;
    std::vector<qvtest::GrayPicture> sides;
    std::string renderError;
    int dpi = kDpi;  // the sides' resolution
};

// The resolution a job's sides are read at: finer where the model puts a
// page's printable area on less than a quarter of its sheet's width (a page
// of 6-up at half size), whose marks and content would run together.
int dpiOf(const sheets::Job& job) {
    const sheets::Expectation want = sheets::expect(job);
    for (const sheets::Side& side : want.sides)
        for (const sheets::Cell& c : side.cells)
            if (c.page > 0 && std::min(c.area.x1 - c.area.x0, c.area.y1 - c.area.y0) < 0.25) return kFineDpi;
    return kDpi;
}

// Where the content stands is held within this share of the side's width
// and height (about 0.5% of the sheet), and a pixel more for the edges'
// anti-aliasing: at the usual 40 dpi a Letter side's 0.8% across.
constexpr double kTolerance = 0.005;

// What the job's pages are learned to look like in a page language (the
// printers of one language print alike there: their stock model's pages
// are learned): which way the pages read upright on its sheets, portrait
// and landscape, and where the text's ink stands about its origin.
struct Learned {
    std::map<std::string, sheettest::Axis> upright;  // "<language> portrait|landscape"
    std::map<std::string, sheettest::TextBox> text;  // by language
};

// The page language of the printer (see model::Traits).
const std::string& languageOf(const std::string& printer) { return printerOf(printer).traits().language; }

// The number a page's marks show: up to nine, then again from one.
int shownNumber(int page) { return (page - 1) % 9 + 1; }

std::string faultOfSide(const sheets::Job& job, const sheets::Side& want, const qvtest::GrayPicture& got,
                        sheettest::Axis upright, int dpi, const sheettest::TextBox& text,
                        sheettest::Coverage& coverage) {
    // The sheet's paper.
    int w = 0, h = 0;
    sheets::imageableArea(want.paper, w, h);
    const double longSide = (std::max(w, h) + 300) * dpi / 600.0;
    if (std::abs(static_cast<double>(std::max(got.width, got.height)) - longSide) > 1.5)
        return "on a sheet " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", not " + want.paper;
    sheettest::Frame frame{&got, upright.x, upright.y};
    if (want.turned) frame.x = -frame.x, frame.y = -frame.y;
    // Each page's marks and content where the model puts them.
    const bool alone = job.nup <= 1 && !job.booklet;
    for (const sheets::Cell& cell : want.cells) {
        if (cell.page <= 0) continue;
        const PageFrame f = frameOf(job, static_cast<std::size_t>(cell.page - 1));
        std::vector<sheettest::Element> elements = sheettest::pageContent(f.w, f.h, f.landscape, text);
        const bool all = std::getenv("QV_SHEET_ALL") != nullptr;
        const std::size_t before = elements.size();
        elements.erase(std::remove_if(elements.begin(), elements.end(),
                                      [&](const auto& e) {
                                          if (plainPages(job) && e.ink == sheettest::Ink::Grey) {
                                              ++coverage.known[plainPages(job)];
                                              return true;
                                          }
                                          const char* known = all ? nullptr : knownContentFault(job, cell, e);
                                          if (known) ++coverage.known[known];
                                          return known != nullptr;
                                      }),
                       elements.end());
        if (elements.size() != before && !plainPages(job)) ++knownContentPasses;
        const std::string fault =
            sheettest::contentFault(frame, cell, elements, kTolerance, kTolerance, alone, &coverage);
        if (!fault.empty()) return fault;
    }
    // Nothing outside the cells of a sheet of several (a page alone may
    // reach the sheet's edge where a printer lets it).
    if (!alone) {
        // The cells (and the tolerance and two pixels around) as a mask.
        const std::size_t width = got.width;
        std::vector<char> inside(width * got.height, 0);
        double tl, tt, tr, tb;
        frame.box({0, 0, kTolerance, kTolerance}, tl, tt, tr, tb);
        for (const sheets::Cell& cell : want.cells) {
            double l, t, r, b;
            frame.box(cell.cell, l, t, r, b);
            const long x0 = std::max(0L, std::lround(l - (tr - tl) - 2));
            const long x1 = std::min<long>(static_cast<long>(width), std::lround(r + (tr - tl) + 2));
            const long y0 = std::max(0L, std::lround(t - (tb - tt) - 2));
            const long y1 = std::min<long>(static_cast<long>(got.height), std::lround(b + (tb - tt) + 2));
            for (long y = y0; y < y1 && x1 > x0; ++y) std::memset(&inside[y * width + x0], 1, x1 - x0);
        }
        const uint8_t* pixel = got.pixels.data();
        const std::size_t step = got.channels;
        for (std::size_t i = 0; i < inside.size(); ++i)
            if (!inside[i] && pixel[i * step] < 235)
                return "ink outside the pages' cells at pixel " + std::to_string(i % width) + "," +
                       std::to_string(i / width);
    }
    return "";
}

// The plug-in modules' data on each side of a PCL 5e stream (a form feed
// ends a side): both modules answer each page event once, the second hook's
// events once a side, the first hook's once for each page drawn on it (a
// blank the sheet filters add has none of the first hook's).
std::string faultOfModules(const std::string& stream, const std::vector<const sheets::Side*>& starts) {
    const hosttest::PrintStreamReader reader(stream);
    std::vector<std::size_t> ends;
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Control && item.text == "\f") ends.push_back(item.offset);
    if (ends.size() != starts.size())
        return std::to_string(ends.size()) + " form feeds for " + std::to_string(starts.size()) + " sides";
    std::size_t from = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::string side = stream.substr(from, ends[i] - from);
        from = ends[i] + 1;
        int pages = 0;
        for (const sheets::Cell& c : starts[i]->cells) pages += c.page > 0;
        for (const auto& [event, once] : {std::pair{"M2048", 1}, {"M4096", 1}, {"M512", 0}, {"M1024", 0}}) {
            int count = 0;
            for (std::size_t at = side.find(event); at != std::string::npos; at = side.find(event, at + 1)) ++count;
            const int want = 2 * (once ? 1 : pages);
            if (count != want)
                return "side " + std::to_string(i + 1) + " carries " + event + " " + std::to_string(count) +
                       " times, not " + std::to_string(want);
        }
    }
    return "";
}

// What is wrong with a printed job, or "".
std::string faultOf(const sheets::Job& job, const Printed& printed, const Learned& learned,
                    sheettest::Coverage& coverage) {
    const sheets::Expectation want = sheets::expect(job);
    if (!want.refusal.empty()) {
        if (printed.status != 1) return "printed (exit " + std::to_string(printed.status) + "), not refused";
        if (printed.out.find(want.refusal) == std::string::npos) return "refused for another reason: " + printed.out;
        return "";
    }
    if (printed.status != 0) return "exit " + std::to_string(printed.status) + ": " + printed.out;
    // The plug-in modules' data prints as text on the page: their printer's
    // sides are held in the stream alone.
    const bool modules = withModules(printerOf(job.model));
    if (!printed.renderError.empty() && !modules) return printed.renderError;
    std::vector<const sheets::Side*> sides = want.rendered();
    std::vector<const sheets::Side*> starts;
    for (const sheets::Side& s : want.sides) starts.push_back(&s);
    if (!sides.empty() && printed.sides.size() + sides.back()->copies == sides.size() &&
        sides.back()->trailingBack) {
        sides.resize(sides.size() - sides.back()->copies);
        starts.pop_back();
    }
    auto reading = [](const std::vector<const sheets::Side*>& s) {
        std::string r;
        for (const sheets::Side* side : s) r += (r.empty() ? "" : " ") + side->reading();
        return r;
    };
    // The numbers the marks of each side show (their places are held
    // below: the reading order of pages of mixed papers in a grid is no
    // one's rule).
    auto pagesOf = [](std::string side, bool shown) {
        std::vector<int> pages;
        for (char& c : side)
            if (c == '/') c = ' ';
        std::istringstream in(side);
        for (std::string word; in >> word;)
            if (word != "-") pages.push_back(shown ? shownNumber(std::atoi(word.c_str())) : std::atoi(word.c_str()));
        std::sort(pages.begin(), pages.end());
        return pages;
    };
    const auto text = learned.text.find(languageOf(job.model));
    if (text == learned.text.end() && !modules) return "no text learned for " + job.model;
    if (modules) {
        // The stream's sides: the model's, the last blank back perhaps left
        // out.
        const hosttest::PrintStreamReader reader(printed.stream);
        std::size_t feeds = 0;
        for (const auto& item : reader.items())
            feeds += item.kind == qvtest::PrintItemKind::Control && item.text == "\f";
        if (feeds + 1 == starts.size() && starts.back()->trailingBack) starts.pop_back();
        for (const sheets::Side* side : starts)
            for (const sheets::Cell& c : side->cells)
                if (c.page > 0) ++coverage.notHeld["not rendered (the modules' data prints as text)"];
    }
    // The paper the job's header and each page start ask the printer for
    // (a count of page starts that differs is told below, with the
    // duplex).
    const sheettest::StreamPapers papers = sheettest::papersOf(printerOf(job.model), printed.stream);
    if (!papers.fault.empty()) return papers.fault;
    if (!papers.pjl.empty()) {
        if (papers.pjl != want.jobPaper) return "the PJL header asks for " + papers.pjl + ", not " + want.jobPaper;
        ++coverage.held["job paper"];
    }
    if (papers.pages.size() == starts.size()) {
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (papers.pages[i] != starts[i]->paper)
                return "page start " + std::to_string(i + 1) + " asks for " + papers.pages[i] + ", not " +
                       starts[i]->paper;
            ++coverage.held["sheet paper"];
        }
    }
    // Each side's marks read with its content painted over where the model
    // puts it (the model's side for that place in the stream, as far as
    // there is one).
    std::string got;
    bool same = modules || printed.sides.size() == sides.size();
    for (std::size_t i = 0; i < printed.sides.size() && !modules; ++i) {
        qvtest::GrayPicture marks = printed.sides[i];
        if (i < sides.size()) {
            const auto upright = learned.upright.find(languageOf(job.model) + (sides[i]->landscape ? " landscape" : " portrait"));
            if (upright == learned.upright.end()) return "no upright reading for " + job.model;
            sheettest::Frame frame{&printed.sides[i], upright->second.x, upright->second.y};
            if (sides[i]->turned) frame.x = -frame.x, frame.y = -frame.y;
            for (const sheets::Cell& cell : sides[i]->cells) {
                // The lines N-up draws around its cells, too: thinner than
                // any mark, they come apart into dots once averaged.
                if (job.border) sheettest::paintOverEdges(marks, frame, cell.cell, kTolerance, kTolerance);
                if (cell.page <= 0 || plainPages(job)) continue;
                const PageFrame f = frameOf(job, static_cast<std::size_t>(cell.page - 1));
                sheettest::paintOverContent(marks, frame, cell,
                                            sheettest::pageContent(f.w, f.h, f.landscape, text->second), kTolerance,
                                            kTolerance);
            }
        }
        const std::string read = sheettest::readSide(marks, printed.dpi).pages;
        got += (got.empty() ? "" : " ") + read;
        ++coverage.held["side's pages"];
        same = same && i < sides.size() && pagesOf(read, false) == pagesOf(sides[i]->reading(), true);
    }
    if (!same) return "sides " + got + ", not " + reading(sides);
    for (std::size_t i = 0; i < sides.size() && !modules; ++i) {
        const auto frame = learned.upright.find(languageOf(job.model) + (sides[i]->landscape ? " landscape" : " portrait"));
        if (const std::string f =
                faultOfSide(job, *sides[i], printed.sides[i], frame->second, printed.dpi, text->second, coverage);
            !f.empty())
            return "side " + std::to_string(i + 1) + ": " + f;
    }
    // The duplex told the printer.
    bool said = false;
    const Binding pjl = pjlBinding(printed.stream, said);
    if (said && pjl != want.jobBinding)
        return std::string("PJL says duplex ") + sheets::bindingName(pjl) + ", not " + sheets::bindingName(want.jobBinding);
    std::string fault;
    const std::vector<Binding> pages = pageBindings(printerOf(job.model), printed.stream, pjl, fault);
    if (!fault.empty()) return fault;
    if (pages.size() != starts.size())
        return std::to_string(pages.size()) + " page starts for " + std::to_string(starts.size()) + " sides";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i] != starts[i]->binding)
            return "page start " + std::to_string(i + 1) + " tells duplex " + sheets::bindingName(pages[i]) + ", not " +
                   sheets::bindingName(starts[i]->binding);
        ++coverage.held["binding"];
    }
    if (modules) return faultOfModules(printed.stream, starts);
    return "";
}

// Faults of the filters known and not mended yet, each with what it does:
// the sample passes over combinations that meet one, and the long run
// writes them apart (known-*.job) from new failures. Remove a line when its
// fault is mended: its rows below and the sample then hold it
// (QV_SHEET_ALL=1 holds every combination, known faults or not).
const char* knownFault(const sheets::Job&) {
    // None at present. (The reader's two limits that stood here are gone:
    // a page's black bar no longer reaches its cell's edge, so it cannot
    // meet an N-up border, and the marks stand where a longer page centred
    // at 110% on a shorter paper keeps them on the sheet.)
    return nullptr;
}

const char* openFault(const sheets::Job& j) {
    if (std::getenv("QV_SHEET_ALL")) return nullptr;  // hold them all
    return knownFault(j);
}

// --- What reaches the device of a job's watermark.

// The description of the named watermark as the printer's model gives it
// (its group 380 of 378 whose 384 is the name): each setting's id and
// value, a text quoted.
std::map<uint32_t, std::string> modelWatermark(const qvtest::PrinterSpec& p, const std::string& name) {
    std::string why;
    const std::string model = qvtest::model::editedModel(p.base(), p.edits(), why);
    std::map<uint32_t, std::string> found;
    std::istringstream lines(model);
    bool in = false, named = false;
    std::map<uint32_t, std::string> current;
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "group") {
            std::string id;
            words >> id;
            in = id == "380";
            named = false;
            current.clear();
        } else if (in && (word == "string" || word == "value")) {
            uint32_t id = 0;
            std::string value;
            words >> id;
            std::getline(words >> std::ws, value);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            if (word == "string" && value.size() >= 2) value = value.substr(1, value.size() - 2);
            if (id == 384) named = value == name;
            else current[id] = value;
        } else if (in && word == "}") {
            if (named) found = current;
            in = false;
        }
    }
    return found;
}

// The watermark settings a job's DEVMODE hands the device: the DEVMODE
// made as qvprint makes it (the printer's stored one, the job's document
// settings, the named watermark described from the printer's list), a
// PDEV enabled with it, and the device's job settings (group 364's 379)
// read back, each setting as text; "" and `fault` said when none can be.
std::map<uint32_t, std::string> deviceWatermark(const fs::path& store, const std::string& printer,
                                                const std::string& text, std::string& fault) {
    std::map<uint32_t, std::string> out;
    job::JobDescription description;
    if (!job::parseJob("sheets.job", text, description, fault)) return out;
    const std::string previous = QVEng_StoreDirectory();
    QVEng_SetStoreDirectory(store.c_str());
    HANDLE handle = QVEng_OpenPrinter(printer.c_str());
    if (!handle) {
        fault = "the printer " + printer + " cannot be opened";
        QVEng_SetStoreDirectory(previous.c_str());
        return out;
    }
    const std::u16string name(printer.begin(), printer.end());
    devmode::Bytes devMode = devmode::printerDevMode(handle, name);
    std::optional<job::Duplex> duplex;
    std::string watermark;
    for (const job::Statement& s : description.statements) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        // What is no setting is passed over, as qvprint passes it.
        devmode::applySetting(devMode, s.body, duplex, &fault);
        if (!fault.empty()) break;
        if (const auto* d = std::get_if<job::DriverSetting>(&s.body); d && d->isText && std::string(d->keyword) == "watermark")
            watermark = d->text;
    }
    std::string list, identity, why;
    std::vector<watermarks::Watermark> named;
    QVEng_ReadStoredFile((store / printer / watermarks::kFile).c_str(), watermarks::kLargestList, list, identity);
    if (fault.empty() && !watermarks::parseList(list, named, why)) fault = "its watermark list: " + why;
    for (const watermarks::Watermark& w : named)
        if (fault.empty() && job::sameName(w.name, watermark) && !watermarks::describe(devMode, w, fault)) break;
    if (fault.empty()) devmode::followDocumentPaper(devMode, fault);
    if (fault.empty()) {
        GOSFactoryNT factory;
        qvtest::DriverSession session;
        char16_t port[] = u"FILE:";
        DEVINFO info{};
        std::u16string device = name;
        DHPDEV pdev = DrvEnablePDEV(reinterpret_cast<DEVMODEW*>(devMode.data()), port, 0, nullptr, 0, nullptr,
                                    sizeof info, &info, QVEng_PrinterDevice(handle), device.data(), handle);
        GDeviceNT* nt = pdev ? driver::deviceOfPdev(pdev) : nullptr;
        GAttributeComposite* settings = nt ? nt->settingsGroup(364) : nullptr;
        GObject* choice = settings ? settings->findById(watermarks::kSettingsGroup) : nullptr;
        if (!choice)
            fault = pdev ? "the device's job settings hold no watermark"
                         : "the device refused its DEVMODE (error " + std::to_string(EngGetLastError()) + ")";
        // The choice (381 to 383) and the description (385 to 403, and
        // 1112).
        for (uint32_t id = 381; choice && id <= 1112; id = id == 403 ? 1112 : id + 1) {
            GObject* setting = choice->findById(id);
            if (auto* t = dynamic_cast<GStringAttribute*>(setting)) out[id] = t->value().data();
            else if (auto* v = dynamic_cast<GValueAttribute*>(setting)) out[id] = std::to_string(v->value());
        }
        if (pdev) DrvDisablePDEV(pdev);
    }
    QVEng_ClosePrinter(handle);
    QVEng_SetStoreDirectory(previous.c_str());
    return out;
}

// What is wrong with what a watermark job's choice does, or "": qvprint
// says the device draws none, and the device is handed the named
// watermark, for the pages the model says, with the description the
// printer's model gives it (the sides are held as without it).
std::string faultOfWatermark(const sheets::Job& job, const std::string& out, const fs::path& store,
                             sheettest::Coverage& coverage) {
    const sheets::Expectation want = sheets::expect(job);
    if (want.watermark.empty() || !want.refusal.empty()) return "";
    if (out.find("watermark \"" + want.watermark + "\": the pages printed without it") == std::string::npos)
        return "qvprint did not say the pages printed without the watermark: " + out;
    ++coverage.held["watermark said"];
    std::string fault;
    const std::map<uint32_t, std::string> device = deviceWatermark(store, job.model, jobText(job), fault);
    if (!fault.empty()) return "the watermark's settings: " + fault;
    std::map<uint32_t, std::string> expected = modelWatermark(printerOf(job.model), want.watermark);
    if (expected.empty()) return "the model of " + job.model + " has no watermark " + want.watermark;
    expected[381] = "0";                                    // a named watermark chosen
    expected[382] = want.watermarkFirstPageOnly ? "1" : "0";  // the first page, or every page
    expected[383] = want.watermark;
    for (const auto& [id, value] : expected) {
        const auto got = device.find(id);
        if (got == device.end() || got->second != value)
            return "the device's watermark setting " + std::to_string(id) + " is " +
                   (got == device.end() ? std::string("missing") : "\"" + got->second + "\"") + ", not \"" + value + "\"";
    }
    ++coverage.held["watermark reaching the device"];
    return "";
}

// --- The runs.

struct Failure {
    std::string name, fault, job;
    bool known = false;  // a fault of openFault()'s
};

class SheetEnumeration : public ::testing::Test {
protected:
    // Every printer made (a printer naming plug-in modules where the
    // scripted test module was built, installed under each file name its
    // model names).
    void SetUp() override {
        const fs::path module = qvtest::testModule("driver_extension_full.so");
        for (const auto* printers : {&languagePrinters(), &variantPrinters()})
            for (const qvtest::PrinterSpec& p : *printers) {
                if (withModules(p) && !fs::exists(module)) continue;
                ASSERT_EQ(printer.make(p), "");
                for (const std::string& file : p.traits().modules)
                    fs::copy_file(module, printer.store().moduleDirectory() / file,
                                  fs::copy_options::overwrite_existing);
            }
        if (const std::string why = printer.unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (!fs::exists(module)) modulesMissing = "the scripted test module was not built: " + module.string();
    }

    // Which way pages read upright in the model's language, portrait and
    // landscape (from straight pages of two squares), and where the text's
    // ink stands about its origin (from a page of nothing but the text).
    void learn(const std::string& forModel) {
        const std::string language = languageOf(forModel);
        const qvtest::PrinterSpec* learnedOn = languagePrinterOf(language);
        ASSERT_NE(learnedOn, nullptr) << "no printer of the language of " << forModel;
        const std::string& model = learnedOn->name;
        for (const bool landscape : {false, true}) {
            const std::string key = language + (landscape ? " landscape" : " portrait");
            if (learned.upright.count(key)) continue;
            const fs::path stream = printer.store().path() / ("upright-" + std::to_string(landscape) + ".prn");
            int w = 0, h = 0;
            sheets::imageableArea("Letter", w, h);
            if (landscape) std::swap(w, h);
            const auto run = printer.play("upright", std::string(landscape ? "orientation landscape\n" : "") +
                                                         sheettest::contentPage(2, w, h, landscape, ""),
                                          model, stream);
            ASSERT_EQ(run.status, 0) << run.out;
            std::vector<std::string> errors;
            const auto sides = printer.renderAll(*learnedOn, {stream}, errors, kDpi);
            ASSERT_EQ(sides[0].size(), 1u) << errors[0];
            std::string fault;
            sheettest::Axis seen{0, 0};
            sheettest::readPages(sides[0][0], {1, 0}, fault, &seen, kDpi);
            ASSERT_TRUE(seen.x || seen.y) << model;
            learned.upright[key] = seen;
        }
        if (learned.text.count(language)) return;
        const fs::path stream = printer.store().path() / "text.prn";
        const auto run = printer.play("text", sheettest::textProbePage(), model, stream);
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::string> errors;
        constexpr int kTextDpi = 4 * kDpi;
        const auto sides = printer.renderAll(*learnedOn, {stream}, errors, kTextDpi);
        ASSERT_EQ(sides[0].size(), 1u) << errors[0];
        const qvtest::GrayPicture& page = sides[0][0];
        const sheettest::Axis a = learned.upright[language + " portrait"];
        int l = page.width, t = page.height, r = -1, b = -1;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x)
                if (page.at(x, y) < 235) {
                    l = std::min<int>(l, x), r = std::max<int>(r, x + 1), t = std::min<int>(t, y), b = std::max<int>(b, y + 1);
                }
        ASSERT_GE(r, 0) << "no text on " << model;
        // Picture pixels into the page's pixels (its imageable area starts a
        // quarter inch in), as the page reads upright.
        const double k = 600.0 / kTextDpi, W = page.width * k, H = page.height * k;
        double u0, v0, u1, v1;
        if (a.x == 1) u0 = l * k, u1 = r * k, v0 = t * k, v1 = b * k;
        else if (a.x == -1) u0 = W - r * k, u1 = W - l * k, v0 = H - b * k, v1 = H - t * k;
        else if (a.y == 1) u0 = t * k, u1 = b * k, v0 = W - r * k, v1 = W - l * k;
        else u0 = H - b * k, u1 = H - t * k, v0 = l * k, v1 = r * k;
        sheettest::TextBox box;
        box.left = u0 - 150 - sheettest::kTextProbeX, box.right = u1 - 150 - sheettest::kTextProbeX;
        box.top = v0 - 150 - sheettest::kTextProbeY, box.bottom = v1 - 150 - sheettest::kTextProbeY;
        learned.text[language] = box;
    }

    // Prints, renders and checks the combinations (grouped by model, one
    // interpreter run a group); the failures, each with its job text.
    std::vector<Failure> check(const std::vector<Combination>& combinations) {
        std::vector<Failure> failures;
        // Grouped by model and resolution: one interpreter run a group.
        std::map<std::pair<std::string, int>, std::vector<const Combination*>> byModel;
        for (const Combination& c : combinations)
            if (modulesMissing.empty() || !withModules(printerOf(c.model)))
                byModel[{c.model, dpiOf(jobOf(c))}].push_back(&c);
        for (const auto& [key, group] : byModel) {
            const auto& [model, dpi] = key;
            if (printergen::generatedSpec(model)) {
                EXPECT_EQ(printer.make(printerOf(model)), "");
            }
            const bool modules = withModules(printerOf(model));
            if (!modules) learn(model);
            std::vector<Printed> printed(group.size());
            std::vector<fs::path> streams;
            std::vector<std::size_t> rendered;
            for (std::size_t i = 0; i < group.size(); ++i) {
                const std::string text = jobText(jobOf(*group[i]));
                const fs::path stream = printer.store().path() / ("job-" + std::to_string(i) + ".prn");
                fs::remove(stream);
                const auto run = printer.play("job-" + std::to_string(i), text, model, stream);
                printed[i].status = run.status;
                printed[i].out = run.out;
                printed[i].dpi = dpi;
                if (run.status == 0) {
                    printed[i].stream = hosttest::readFile(stream);
                    if (modules) continue;
                    streams.push_back(stream);
                    rendered.push_back(i);
                }
            }
            std::vector<std::string> errors;
            const auto t0 = std::chrono::steady_clock::now();
            const auto sides = streams.empty() ? std::vector<std::vector<qvtest::GrayPicture>>()
                                               : printer.renderAll(printerOf(model), streams, errors, dpi);
            renderTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (std::size_t k = 0; k < rendered.size(); ++k) {
                printed[rendered[k]].sides = sides[k];
                printed[rendered[k]].renderError = errors[k];
            }
            for (std::size_t i = 0; i < group.size(); ++i) {
                ++held;
                const sheets::Job job = jobOf(*group[i]);
                pagesHeld += job.pages.size();
                ++jobsByModel[model];
                std::string f = faultOf(job, printed[i], learned, coverage[model]);
                if (f.empty()) f = faultOfWatermark(job, printed[i].out, printer.store().printers(), coverage[model]);
                if (!f.empty()) {
                    // Under QV_SHEET_ALL, name the known fault the failure may be.
                    if (const char* known = knownFault(job)) {
                        f += " [known: " + std::string(known) + "]";
                        ++coverage[model].known[known];
                    }
                    failures.push_back({group[i]->name(), f, jobText(job), openFault(job) != nullptr});
                }
            }
        }
        return failures;
    }

    Learned learned;
    sheettest::SheetPrinter printer{2};
    std::string modulesMissing;  // why the modules' printer is not there
    std::size_t held = 0, pagesHeld = 0;
    std::map<std::string, std::size_t> jobsByModel;
    // What the checks held, by printer.
    std::map<std::string, sheettest::Coverage> coverage;
    double renderTime = 0;

    // The counts of every printer together.
    sheettest::Coverage allCoverage() const {
        sheettest::Coverage all;
        for (const auto& [model, counted] : coverage) all.add(counted);
        return all;
    }
};

// Whether the model prints the combination: every printer prints every
// combination (the printers of wider margins too: the sheet model lays
// pages out with each printer's own margins, and emulated margins over
// the sheet as it is printed).
bool printsOn(const std::vector<std::pair<int, int>>&, const std::string&) { return true; }

// Models a combination prints on: manual duplex on the printer that has
// it, the rest in every language and on one other printer (`pick` chooses
// it among those that print the combination).
std::vector<std::string> modelsOf(const std::vector<std::pair<int, int>>& values, unsigned pick = 0) {
    for (const auto& [s, v] : values)
        if (std::string(statements()[s].name) == "manualduplex")
            for (const qvtest::PrinterSpec& p : variantPrinters())
                if (p.manualDuplex()) return {p.name};
    std::vector<std::string> models;
    for (const qvtest::PrinterSpec& p : languagePrinters()) models.push_back(p.name);
    std::vector<std::string> others;
    for (const qvtest::PrinterSpec& p : variantPrinters())
        if (printsOn(values, p.name)) others.push_back(p.name);
    models.push_back(others[pick % others.size()]);
    return models;
}

// A random combination of `size` statements, of one to `most` pages (past
// nine a quarter of the time), on `model` or ("") any printer that
// prints it.
Combination randomCombination(std::mt19937& random, int size, const std::string& model, int most = 9) {
    const int count = static_cast<int>(statements().size());
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    Combination c;
    for (int i = 0; i < size; ++i) {
        const int s = order[i];
        c.values.emplace_back(s, std::uniform_int_distribution<int>(0, statements()[s].values.size() - 1)(random));
    }
    std::sort(c.values.begin(), c.values.end());
    c.pages = std::uniform_int_distribution<int>(1, 9)(random);
    if (most > 9 && std::uniform_int_distribution<int>(0, 3)(random) == 0)
        c.pages = std::uniform_int_distribution<int>(10, most)(random);
    c.paper = std::uniform_int_distribution<int>(0, 3)(random);
    const std::vector<std::string> models = modelsOf(c.values);
    if (models.size() == 1) {
        c.model = models[0];
    } else if (!model.empty()) {
        c.model = model;
    } else {
        std::vector<std::string> all;
        for (const qvtest::PrinterSpec& p : languagePrinters()) all.push_back(p.name);
        for (const qvtest::PrinterSpec& p : variantPrinters())
            if (printsOn(c.values, p.name)) all.push_back(p.name);
        c.model = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)];
    }
    return c;
}

// A printer the printer generator draws, for a combination printed beside
// its named printers: one with a duplex unit and PJL, as the sheets'
// bindings are read from the duplex commands and the job's PJL (a printer
// without a duplex unit prints a duplex job otherwise, by design), none
// meeting a fault being mended (the page check meets those), and none
// printing pages as raster or at 1200 dpi: their pages of up to 60 sheets
// took minutes a job, and the named printers hold both already.
printergen::GeneratedPrinter generatedFor(std::mt19937& random) {
    for (;;) {
        const printergen::GeneratedPrinter g = printergen::generatedPrinter(static_cast<uint32_t>(random()));
        if (g.duplexUnit && g.pjl && g.output != 3 && g.dpi != 1200 && !printergen::openFault(g)) return g;
    }
}

// The seed: QV_SHEET_SEED, else the commit the tests are built from.
unsigned seedOf() { return hosttest::commitSeed("QV_SHEET_SEED"); }

std::string report(const std::vector<Failure>& failures);

// Failures found by the long runs, held in every run from then on: the
// statements (by their values' texts), pages, paper and model.
struct Row {
    std::vector<const char*> values;
    int pages;
    int paper;
    const char* model;
};
const Row kRows[] = {
    {{"booklet on", "order reverse", "copies 2 + temperature low"}, 4, 0, "pcl5e-600"},
    {{"booklet on", "order reverse", "copies 2 + temperature low"}, 6, 0, "ps-600"},
    {{"booklet on", "copies 2 + temperature low"}, 5, 0, "pclxl-600"},
    {{"nup 4 columns border", "scale 50"}, 4, 0, "pcl5e-600"},
    {{"booklet on", "scale 110"}, 4, 0, "pclxl-600"},
    {{"nup 2", "duplex long"}, 5, 0, "pcl5e-600"},
    {{"booklet on"}, 4, 0, "pclxl-600"},
    {{"mediatype Labels", "duplex long"}, 3, 0, "pcl5e-600"},
    {{"manualduplex on + duplex long + duplexbreak", "order reverse"}, 5, 0, "pcl5e-manual-duplex-600"},
    {{"nup 2", "fit Letter"}, 3, 2, "pcl5e-600"},
    {{"scale 110", "order reverse"}, 2, 0, "ps-600"},
    // A watermark on the first page under a layout and on every page with
    // the driver's copies: the sides as without it, the choice and the
    // description reaching the device.
    {{"nup 2", "watermark \"Confidential\" first"}, 3, 0, "pclxl-600"},
    {{"copies 2 + temperature low", "watermark \"Draft\""}, 2, 1, "ps-600"},
    // The same on a printer keeping its settings in the codec's compact
    // form, which read back the choice alone (no name, no description).
    {{"watermark \"Confidential\" first"}, 2, 0, "pclxl-codec-600"},
    // Found by tools/sheet-check.
    {{"duplex long", "mediatype Letterhead"}, 3, 2, "pcl5e-600"},
    {{"scale 50", "fit Letter"}, 3, 2, "pcl5e-600"},
    // A back cover's pages around a held-back document's end (an empty
    // stream, exit 0, before).
    {{"booklet on", "backcover on", "copies 2 + temperature low"}, 4, 1, "pclxl-600"},
    {{"order reverse", "nup 6 rows-rtl", "backcover on"}, 2, 0, "pcl5e-600"},
    // A two-page booklet is a sheet: -/1, then 2/- (before: 2/1 on one side).
    {{"booklet on"}, 2, 1, "ps-600"},
    {{"booklet on + innermost", "copies 2 + temperature low"}, 2, 0, "pcl5e-600"},
    // Media printed single-sided: fit kept PJL at duplex, a back cover
    // printed a blank back before the cover.
    {{"duplex long", "fit A4 scaled", "mediatype Transparency"}, 1, 0, "ps-600"},
    {{"duplex short", "backcover on", "mediatype Labels"}, 3, 0, "pclxl-600"},
    {{"nup 2", "backcover on", "mediatype Letterhead", "duplex long"}, 3, 0, "ps-600"},
    // Manual duplex and letterhead.
    {{"backcover on", "manualduplex on + duplex long + duplexbreak"}, 5, 0, "pcl5e-manual-duplex-600"},
    {{"order reverse", "backcover on", "manualduplex on + duplex long + duplexbreak"}, 3, 0, "pcl5e-manual-duplex-600"},
    {{"mediatype Labels", "manualduplex on + duplex long + duplexbreak"}, 3, 0, "pcl5e-manual-duplex-600"},
    {{"duplex short", "manualduplex on + duplex long + duplexbreak"}, 6, 1, "pcl5e-manual-duplex-600"},
    {{"nup 2", "manualduplex on + duplex long + duplexbreak"}, 5, 0, "pcl5e-manual-duplex-600"},
    {{"booklet on", "manualduplex on + duplex long + duplexbreak"}, 6, 0, "pcl5e-manual-duplex-600"},
    {{"manualduplex on + duplex long + duplexbreak"}, 5, 2, "pcl5e-manual-duplex-600"},
    {{"duplex short", "fit Letter", "mediatype Letterhead"}, 6, 1, "ps-600"},
    {{"order reverse", "duplex short", "mediatype Letterhead"}, 4, 1, "pcl5e-600"},
    {{"order reverse", "duplex long", "mediatype Letterhead"}, 5, 2, "pclxl-600"},
    {{"nup 2", "backcover on", "manualduplex on + duplex long + duplexbreak"}, 5, 0, "pcl5e-manual-duplex-600"},
    {{"nup 2", "backcover on", "duplex long", "mediatype Letterhead"}, 5, 0, "pcl5e-600"},
    {{"nup 6 rows-rtl", "backcover on", "order reverse"}, 2, 0, "ps-600"},
    {{"nup 4 columns border", "backcover on", "copies 2 + temperature low"}, 5, 0, "pclxl-600"},
    // Scaled pages in their cells or halves, cut at the printable area,
    // fitted or of mixed papers under N-up and the booklet.
    {{"nup 6 rows-rtl", "scale 110"}, 3, 1, "ps-600"},
    {{"nup 6 rows-rtl", "scale 50"}, 4, 0, "pclxl-600"},
    {{"booklet mirrored", "scale 110"}, 5, 0, "ps-600"},
    {{"scale 110", "duplex long"}, 1, 0, "pclxl-600"},
    {{"scale 50", "fit Letter"}, 3, 2, "ps-600"},
    {{"booklet on", "fit A4 scaled"}, 4, 2, "pclxl-600"},
    {{"scale 110", "fit A4 scaled"}, 3, 2, "pcl5e-600"},
    {{"nup 4 columns border", "scale 50"}, 7, 2, "pcl5e-600"},
    {{"nup 4 columns border", "order reverse"}, 5, 2, "ps-600"},
    // A one-page booklet printed single-sided: its blank pad sheet may be
    // left out, as a blank back ending a job may.
    {{"booklet on", "mediatype Labels"}, 1, 0, "pclxl-600"},
    {{"booklet mirrored", "manualduplex on + duplex long"}, 1, 1, "pcl5e-manual-duplex-600"},
    // A page's own duplex and copies. Driver copies of a simplex job put a
    // duplex page's second copy on the back of its first; labels told the
    // printer duplex for a page's own duplex; copies in duplex and reverse
    // order sent blank backs before simplex pages (the printer ends the
    // sheet there itself); PostScript printed every page after one with its
    // own copies as often; a back cover was printed as often as the last
    // page asked for itself.
    {{"copies 2 + temperature low", "page 2 duplex long"}, 3, 0, "pcl5e-600"},
    {{"mediatype Labels", "page 2 duplex long"}, 3, 0, "pclxl-600"},
    {{"duplex long", "copies 2 + temperature low", "page 2 duplex off"}, 3, 0, "pclxl-600"},
    {{"order reverse", "duplex short", "page 2 duplex off"}, 3, 1, "ps-600"},
    {{"page 2 copies 2"}, 4, 0, "ps-600"},
    {{"order reverse", "backcover on", "page 2 copies 2"}, 2, 1, "pclxl-600"},
    {{"copies 3 + temperature low", "page 2 copies 2"}, 3, 2, "pcl5e-600"},
    {{"manualduplex on + duplex long + duplexbreak", "page 2 duplex off"}, 4, 0, "pcl5e-manual-duplex-600"},
    {{"manualduplex on + duplex long + duplexbreak", "page 2 duplex off"}, 2, 1, "pcl5e-manual-duplex-600"},
    // Six up on A4: the grid whose cells' shape is nearest the sheet's is
    // upright, 3 by 2, for portrait pages, and turned for landscape ones.
    {{"nup 6 rows-rtl", "fit A4 scaled"}, 1, 0, "pcl5e-600"},
    {{"nup 6 rows-rtl", "fit A4 scaled"}, 4, 1, "ps-600"},
    {{"nup 6 rows-rtl", "duplex long"}, 7, 2, "pclxl-600"},
    // A page's own copies on a sheet it shares: the sheet goes as often as
    // its first page asks. A back repeated alone; a front's copies not
    // given to its back; N-up took the last cell's copies; a booklet
    // repeated one of its sheets; manual duplex and letterhead printed a
    // back apart from its front as often as the back asked (the passes no
    // longer paired); PCL 5e counted a page on other paper as a front.
    {{"duplex long", "page 2 copies 2"}, 3, 0, "pcl5e-600"},
    {{"duplex short", "page 3 copies 2"}, 4, 1, "pclxl-600"},
    {{"duplex long", "page 3 copies 2"}, 4, 0, "ps-600"},
    {{"nup 2", "page 2 copies 2"}, 4, 0, "pclxl-600"},
    {{"nup 2", "page 2 copies 2"}, 3, 1, "pcl5e-600"},
    {{"booklet mirrored", "page 3 copies 2"}, 5, 0, "ps-600"},
    {{"manualduplex on + duplex long + duplexbreak", "page 2 copies 2"}, 4, 0, "pcl5e-manual-duplex-600"},
    {{"mediatype Letterhead", "duplex long", "page 3 copies 2"}, 4, 0, "pclxl-600"},
    {{"duplex short", "page 2 copies 2"}, 3, 2, "pcl5e-600"},
    {{"copies 3 + temperature low", "nup 2", "page 2 copies 2"}, 4, 0, "ps-600"},
    // Larger sets. A manual-duplex break on labels or transparencies under
    // a booklet lost every page (the booklet took it for the end of its
    // first pass, before the document's start had gone on); a one-page
    // booklet printed single-sided is its one side alone; the fit and scale
    // filters took a page of labels on the fit paper for another paper
    // (centred, or cut by nobody); letterhead printed a back's own binding
    // first on its sheet.
    {{"duplex short", "booklet on", "mediatype Transparency", "manualduplex on + duplex long + duplexbreak"}, 8, 0,
     "pcl5e-manual-duplex-600"},
    {{"booklet on", "backcover on", "mediatype Labels", "manualduplex on + duplex long + duplexbreak"}, 9, 0,
     "pcl5e-manual-duplex-600"},
    {{"order reverse", "duplex short", "booklet on", "fit Letter", "manualduplex on + duplex long"}, 1, 1,
     "pcl5e-manual-duplex-600"},
    {{"booklet on", "backcover on", "mediatype Transparency"}, 1, 0, "ps-600"},
    {{"copies 2 + temperature low", "booklet on", "scale 110", "mediatype Labels"}, 1, 1, "pcl5e-600"},
    {{"scale 50", "fit Letter", "mediatype Labels"}, 1, 0, "pclxl-600"},
    {{"scale 110", "fit Letter", "mediatype Transparency"}, 1, 1, "pclxl-600"},
    {{"copies 2 + temperature low", "duplex long", "scale 50", "fit Letter", "mediatype Transparency"}, 4, 1, "ps-600"},
    {{"duplex short", "fit Letter", "emulatemargins scaled", "mediatype Letterhead", "page 2 duplex long"}, 8, 0,
     "ps-600"},
    {{"duplex short", "mediatype Letterhead", "page 2 duplex long"}, 4, 0, "ps-600"},
    // Driver copies of a back cover after a last page on other paper: the
    // blank put before the cover began the cover's sheet and asked for the
    // last page's copies, so the cover was printed once.
    {{"copies 3 + temperature low", "duplex long", "emulatemargins scaled", "backcover on"}, 2, 2, "pcl5e-600"},
    {{"copies 2 + temperature low", "duplex long", "backcover on", "page 2 copies 2"}, 8, 2, "pclxl-600"},
    // Reverse order and manual duplex after two layout filters: the page
    // starts came wrapped twice, the reverse filter took what manual duplex
    // left of them for more than a document and stood aside (the passes
    // printed in order). A back cover's blank behind the last page went
    // before a simplex sheet once reversed. Pages printed very small: a
    // Legal page's bar read as a square, its squares ran together.
    {{"order reverse", "scale 110", "fit A4 scaled", "manualduplex on + duplex long + duplexbreak"}, 8, 1,
     "pcl5e-manual-duplex-600"},
    {{"order reverse", "nup 4 columns border", "scale 50", "manualduplex on + duplex long"}, 8, 1,
     "pcl5e-manual-duplex-600"},
    {{"order reverse", "scale 110", "fit A4 scaled", "backcover on", "manualduplex on + duplex long"}, 5, 0,
     "pcl5e-manual-duplex-600"},
    {{"order reverse", "duplex long", "backcover on", "page 2 duplex off"}, 3, 0, "ps-600"},
    {{"order reverse", "duplex long", "backcover on", "page 2 duplex off"}, 3, 2, "pclxl-600"},
    {{"nup 6 rows-rtl", "scale 50", "fit Letter"}, 3, 2, "pcl5e-600"},
    {{"duplex long", "nup 6 rows-rtl", "scale 50", "fit Letter"}, 3, 2, "pclxl-600"},
    // Letterhead with a page's own duplex off: the sheets were paired by
    // their places, the simplex page taken for a back (a front lost its
    // blank back and printed on the letterhead's back). A back cover's
    // blank after a last page on other paper, beginning the cover's sheet,
    // told the last page's own binding.
    {{"order reverse", "duplex long", "emulatemargins media", "mediatype Letterhead", "page 2 duplex off"}, 4, 1, "ps-600"},
    {{"order reverse", "duplex long", "mediatype Letterhead", "page 2 duplex off"}, 8, 2, "ps-600"},
    {{"duplex short", "fit Letter", "backcover on", "mediatype Letterhead", "page 2 duplex off"}, 3, 2, "pcl5e-600"},
    {{"duplex short", "scale 50", "mediatype Letterhead", "page 2 duplex off"}, 4, 0, "ps-600"},
    {{"copies 2 + temperature low", "duplex short", "scale 110", "mediatype Letterhead", "page 2 duplex off"}, 6, 0, "pclxl-600"},
    {{"copies 3", "duplex short", "backcover on", "page 2 duplex long"}, 2, 2, "pclxl-600"},
    // PCL 5e told a back on other paper than its front its own binding
    // in reverse order (by the sides the printer counts, a front there).
    {{"order reverse", "duplex short", "page 2 duplex long"}, 4, 2, "pcl5e-600"},
    {{"order reverse", "duplex short", "backcover on", "page 2 duplex long"}, 4, 2, "pcl5e-600"},
    {{"order reverse", "copies 2", "duplex long", "mediatype Letterhead", "page 2 duplex off"}, 4, 1, "pclxl-600"},
    {{"duplex short", "mediatype Letterhead", "page 2 duplex off"}, 9, 1, "ps-600"},
    // The printer with a manual-duplex paper path and a duplex unit, an
    // ordinary duplex job: the back cover's blank went missing (the cover
    // printed on the back of the last page).
    {{"duplex long", "backcover on"}, 3, 0, "pcl5e-manual-duplex-600"},
    // Driver copies on a printer naming the plug-in module twice: every
    // copy of a page carried the second hook's data once for each copy
    // made.
    {{"copies 3 + temperature low"}, 3, 0, "pcl5e-modules-600"},
    {{"order reverse", "copies 2 + temperature low"}, 3, 2, "pcl5e-modules-600"},
    // A landscape Letter page of a portrait document under fit Letter is
    // on the fit paper: it was taken for another paper and centred at the
    // size the scale gave it, not kept at its place.
    {{"scale 50", "fit Letter"}, 9, 3, "pcl5e-600"},
    {{"scale 50", "fit Letter"}, 4, 3, "ps-600"},

    // What the widened model places, held every time: emulated margins on
    // a printer with wider margins, landscape pages turned in N-up cells
    // and booklet halves, a Legal page fitted into A4's printable area, the
    // colour models.
    {{"emulatemargins scaled"}, 2, 3, "pcl5e-uneven-600"},
    {{"emulatemargins scaled", "duplex long"}, 3, 2, "ps-uneven-600"},
    {{"emulatemargins media", "scale 50"}, 2, 0, "pclxl-uneven-600"},
    // The same printers printing pages as raster, N-up turning the sheet:
    // the job's first page was fitted to the margins as a page of its own
    // orientation, not as the turned sheet, and printed smaller and off
    // its place.
    {{"nup 2", "emulatemargins scaled"}, 3, 0, "pcl5e-uneven-raster-600"},
    {{"nup 6 rows-rtl", "emulatemargins scaled"}, 7, 0, "pclxl-uneven-raster-600"},
    {{"nup 2", "emulatemargins scaled"}, 4, 2, "ps-uneven-raster-600"},
    {{"nup 2"}, 4, 3, "pclxl-600"},
    {{"booklet on"}, 5, 3, "ps-600"},
    {{"nup 6 rows-rtl"}, 7, 3, "ps-color-600"},
    {{"fit A4 scaled"}, 3, 2, "pclxl-color-600"},
    {{"nup 4 columns border"}, 5, 3, "pcl5e-color-600"},
    {{"copies 3", "nup 6 rows-rtl", "manualduplex on + duplex long + duplexbreak"}, 23, 3, "pcl5e-manual-duplex-600"},
    {{"nup 6 rows-rtl", "duplex long"}, 23, 3, "pcl5e-600"},
    {{"nup 2", "manualduplex on + duplex long + duplexbreak"}, 5, 3, "pcl5e-manual-duplex-600"},
    {{"nup 4 columns border", "manualduplex on + duplex long + duplexbreak"}, 2, 3, "pcl5e-manual-duplex-600"},
    // Sheets led by pages of other papers and orientations than the
    // document's: every sheet of the document's paper, one grid for all,
    // those pages scaled (and turned) into their cells; a sheet whose
    // first page asks a duplex of its own tells it in its page start; in
    // manual duplex a back is turned as its sheet binds.
    {{"nup 6 rows-rtl", "duplex long"}, 23, 3, "pclxl-600"},
    {{"nup 6 rows-rtl", "duplex short"}, 23, 3, "ps-600"},
    {{"nup 6 rows-rtl", "duplex long", "order reverse"}, 17, 3, "pcl5e-600"},
    // Letterhead prints a sheet's back first: it told the document's
    // binding where its front told its own (found by tools/sheet-check).
    {{"duplex short", "nup 6 rows-rtl", "mediatype Letterhead"}, 24, 3, "pcl5e-600"},
    {{"duplex long", "nup 6 rows-rtl", "mediatype Letterhead"}, 24, 3, "ps-600"},
    // PCL XL, and PostScript above 100%: the image of a page centred on a
    // smaller paper by fit was cut to its top left part.
    {{"fit Letter"}, 3, 2, "pclxl-600"},
    {{"scale 110", "fit Letter"}, 3, 2, "ps-600"},
    // A booklet printed its sheets on Letter whatever the job's paper (its
    // own paper setting was left at the printer's default); a first page's
    // own paper is the document's, the booklet's too.
    {{"paper A4", "booklet on"}, 4, 0, "pcl5e-600"},
    {{"paper Legal", "booklet mirrored"}, 5, 1, "pclxl-600"},
    {{"paper A4", "booklet on + innermost"}, 6, 0, "ps-600"},
    {{"paper Legal", "booklet on"}, 5, 2, "pclxl-600"},
    // An N-up sheet asked for its first page's paper: a Letter document
    // with a Legal page asked the printer for Legal in the middle of the
    // job. Every sheet is of the document's paper, its pages scaled into
    // their cells.
    {{"nup 2"}, 4, 2, "pcl5e-600"},
    {{"paper Legal", "nup 4 columns border"}, 6, 3, "pclxl-600"},
    {{"paper A4", "nup 6 rows-rtl", "duplex short"}, 14, 3, "ps-600"},
    {{"paper Legal", "nup 2", "fit A4 scaled"}, 5, 2, "ps-600"},
};

Combination combinationOf(const Row& row) {
    Combination c;
    for (const char* text : row.values)
        for (std::size_t s = 0; s < statements().size(); ++s)
            for (std::size_t v = 0; v < statements()[s].values.size(); ++v)
                if (std::string(statements()[s].values[v].text) == text) c.values.emplace_back(s, v);
    std::sort(c.values.begin(), c.values.end());
    c.pages = row.pages;
    c.paper = row.paper;
    c.model = row.model;
    return c;
}

}  // namespace

// The model's own rules, against the README's examples.
TEST(SheetModel, HoldsTheReadmesExamples) {
    struct Example {
        std::function<void(sheets::Job&)> set;
        int pages;
        const char* sides;
    };
    const Example examples[] = {
        {[](sheets::Job& j) { j.reverse = true; }, 3, "3 2 1"},
        {[](sheets::Job& j) { j.reverse = true, j.duplex = Binding::Long; }, 3, "3 - 1 2"},
        {[](sheets::Job& j) { j.reverse = true, j.nup = 2; }, 5, "5 3/4 1/2"},
        {[](sheets::Job& j) { j.copies = 2, j.driverCopies = true, j.nup = 4; }, 6, "1/2/3/4 1/2/3/4 5/6 5/6"},
        {[](sheets::Job& j) { j.nup = 4, j.backcover = true; }, 5, "1/2/3/4 5 -"},
        {[](sheets::Job& j) { j.booklet = 1, j.reverse = true; }, 8, "6/3 4/5 8/1 2/7"},
        {[](sheets::Job& j) { j.booklet = 2; }, 4, "1/4 3/2"},
        {[](sheets::Job& j) { j.booklet = 1, j.innermost = true; }, 8, "6/3 4/5 8/1 2/7"},
        {[](sheets::Job& j) { j.copies = 2, j.driverCopies = true; }, 2, "1 1 2 2"},
        {[](sheets::Job& j) { j.copies = 2, j.driverCopies = true, j.duplex = Binding::Long; }, 3, "1 2 1 2 3 - 3 -"},
        {[](sheets::Job& j) { j.duplex = Binding::Long, j.mediatype = "Letterhead"; }, 3, "- 3 2 1"},
        {[](sheets::Job& j) { j.duplex = Binding::Long, j.mediatype = "Labels"; }, 3, "1 2 3"},
        {[](sheets::Job& j) { j.backcover = true, j.reverse = true, j.duplex = Binding::Long; }, 3, "- - 3 - 1 2"},
        {[](sheets::Job& j) { j.nup = 6, j.nupOrder = "rows-rtl"; }, 6, "3/2/1/6/5/4"},
        {[](sheets::Job& j) { j.nup = 4, j.nupOrder = "columns"; }, 4, "1/3/2/4"},
        {[](sheets::Job& j) {
             j.manualDuplexPrinter = true, j.manualDuplex = true, j.duplexBreak = true, j.duplex = Binding::Long;
         },
         5, "- 4 2 1 3 5"},
        {[](sheets::Job& j) { j.manualDuplexPrinter = true, j.manualDuplex = true, j.duplex = Binding::Long; }, 3,
         "1 2 3"},
        {[](sheets::Job& j) {
             j.manualDuplexPrinter = true, j.manualDuplex = true, j.duplexBreak = true, j.duplex = Binding::Long,
             j.backcover = true;
         },
         5, "- - 4 2 1 3 5 -"},
        {[](sheets::Job& j) {
             j.manualDuplexPrinter = true, j.manualDuplex = true, j.duplexBreak = true, j.duplex = Binding::Long,
             j.mediatype = "Labels";
         },
         3, "1 2 3"},
        {[](sheets::Job& j) { j.reverse = true, j.duplex = Binding::Long, j.mediatype = "Letterhead"; }, 4, "2 1 4 3"},
    };
    for (const Example& e : examples) {
        sheets::Job job;
        e.set(job);
        job.pages.resize(e.pages);
        std::string read;
        for (const sheets::Side& s : sheets::expect(job).sides) read += (read.empty() ? "" : " ") + s.reading();
        EXPECT_EQ(read, e.sides) << job.statements();
    }
    // A page's own duplex and copies (page 2's): a blank back only where a
    // duplex page would land on it; a page's copies, its sheet in a row.
    struct Own {
        std::function<void(sheets::Job&)> set;
        int duplex, copies;
        const char* sides;
    };
    for (const Own& o : {Own{[](sheets::Job& j) { j.duplex = Binding::Long; }, 0, -1, "1 2 3 -"},
                         Own{[](sheets::Job& j) { j.copies = 2, j.driverCopies = true; }, 1, -1, "1 1 2 - 2 3 3"},
                         Own{[](sheets::Job& j) { j.reverse = true, j.duplex = Binding::Long; }, 0, -1, "3 2 1 -"},
                         Own{[](sheets::Job&) {}, -1, 2, "1 2 2 3"}}) {
        sheets::Job job;
        o.set(job);
        job.pages.resize(3);
        job.pages[1].duplex = o.duplex;
        job.pages[1].copies = o.copies;
        const sheets::Expectation e = sheets::expect(job);
        std::string read;
        for (const sheets::Side* s : e.rendered()) read += (read.empty() ? "" : " ") + s->reading();
        EXPECT_EQ(read, o.sides) << job.statements();
    }
    // Six up: turned on Letter, upright on A4 (the grid whose cells' shape
    // is nearest the sheet's).
    for (const char* paper : {"Letter", "A4"}) {
        sheets::Job job;
        job.nup = 6;
        job.paper = paper;
        job.pages.resize(6);
        EXPECT_EQ(sheets::expect(job).sides.at(0).landscape, std::string(paper) == "Letter") << paper;
    }
    // Every sheet of N-up is of the document's paper, one grid chosen for
    // it as the document's pages stand: with duplex long, the Letter sheets
    // of six are all turned (short edge), a landscape Letter page and a
    // Legal page each turned or scaled into a cell of them; the document's
    // paper is its first page's, and a booklet's sheets are of it too, or
    // of fit's.
    {
        sheets::Job job;
        job.nup = 6;
        job.duplex = Binding::Long;
        job.pages.resize(24);
        job.pages[6].landscape = 1;
        job.pages[12].paper = "Legal";
        const sheets::Expectation e = sheets::expect(job);
        ASSERT_EQ(e.sides.size(), 4u);
        EXPECT_EQ(e.jobBinding, Binding::Short);
        EXPECT_EQ(e.jobPaper, "Letter");
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(e.sides[i].landscape) << i;
            EXPECT_EQ(e.sides[i].binding, Binding::Short) << i;
            EXPECT_EQ(e.sides[i].paper, "Letter") << i;
        }
        EXPECT_EQ(e.sides[1].cells.at(0).turn, 90);
        // The Legal page in a Letter cell: scaled to the cell's height.
        const sheets::Cell& legal = e.sides[2].cells.at(0);
        EXPECT_NEAR((legal.area.y1 - legal.area.y0) / (legal.cell.y1 - legal.cell.y0), 8100.0 / 8400, 1e-3);
        job.pages[0].paper = "Legal";  // the document's paper: its first page's
        const sheets::Expectation legalFirst = sheets::expect(job);
        EXPECT_EQ(legalFirst.jobBinding, Binding::Long);
        EXPECT_EQ(legalFirst.jobPaper, "Legal");
        for (const sheets::Side& side : legalFirst.sides) EXPECT_EQ(side.paper, "Legal");
    }
    for (const auto& [paper, fit, sheet] : {std::tuple{"A4", "", "A4"}, std::tuple{"Legal", "", "Legal"},
                                          std::tuple{"A4", "Letter", "Letter"}}) {
        sheets::Job job;
        job.booklet = 1;
        job.paper = paper;
        job.fit = fit;
        job.pages.resize(3);
        job.pages[1].paper = "Letter";
        const sheets::Expectation e = sheets::expect(job);
        EXPECT_EQ(e.jobPaper, sheet);
        for (const sheets::Side& side : e.sides) EXPECT_EQ(side.paper, sheet) << paper << " " << fit;
    }
    // Places: Legal fitted into A4's printable area at 0.829 (its printable
    // area's height into A4's), its paper centred across; a Letter page on
    // a printer with wider right and bottom margins, scaled between even
    // margins (4200 of 4500 dots across) and centred down; a landscape page
    // of a portrait document turned a quarter in its 2-up cell, its top to
    // the left.
    struct Placed {
        std::function<void(sheets::Job&)> set;
        double x0, y0, width;  // the page's printable area, in dots of the sheet
        int turn;
    };
    for (const Placed& p : {Placed{[](sheets::Job& j) {
                                       j.fit = "A4", j.fitScaled = true;
                                       j.pages[0].paper = "Legal";
                                   },
                                   516, 150, 4800 * 6715.0 / 8100, 0},
                            Placed{[](sheets::Job& j) {
                                       j.printerMargins = qvtest::model::kUnevenMargins, j.margins = "scaled";
                                   },
                                   450, 520, 4200, 0},
                            Placed{[](sheets::Job& j) {
                                       j.printerMargins = qvtest::model::kUnevenMargins, j.margins = "media";
                                   },
                                   150, 150, 4500, 0}}) {
        sheets::Job job;
        job.pages.resize(1);
        p.set(job);
        const sheets::Expectation e = sheets::expect(job);
        ASSERT_EQ(e.sides.size(), 1u);
        const sheets::Cell& c = e.sides[0].cells.at(0);
        int w = 0, h = 0;
        sheets::imageableArea(e.sides[0].paper, w, h);
        EXPECT_NEAR(c.area.x0 * (w + 300), p.x0, 2) << job.statements();
        EXPECT_NEAR(c.area.y0 * (h + 300), p.y0, 2) << job.statements();
        EXPECT_NEAR((c.area.x1 - c.area.x0) * (w + 300), p.width, 2) << job.statements();
        EXPECT_EQ(c.turn, p.turn);
    }
    {
        sheets::Job job;
        job.nup = 2;
        job.pages.resize(2);
        job.pages[1].landscape = 1;
        const sheets::Side side = sheets::expect(job).sides.at(0);
        EXPECT_EQ(side.cells.at(0).turn, 0);
        EXPECT_EQ(side.cells.at(1).turn, 90);
        // Its first mark (near its top left corner) at its cell's bottom
        // left, where the page's origin goes.
        const sheets::Cell& c = side.cells[1];
        EXPECT_LT(c.markX, (c.cell.x0 + c.cell.x1) / 2);
        EXPECT_GT(c.markY, (c.cell.y0 + c.cell.y1) / 2);
    }
    // A page of the other orientation turned into its cell on the long
    // envelopes, whose grids differ from the other papers': its origin (its
    // imageable area's top left corner) and the scale where the driver puts
    // them (read off the sheets PostScript and PCL XL print, in dots of the
    // sheet as it reads).
    struct Turned {
        const char* paper;
        int nup;
        const char* order;
        bool firstLandscape;
        int turn;
        double originX, originY, scale;
    };
    for (const Turned& t : {Turned{"Com10", 2, "rows", true, 270, 5474, 725, 0.4725},
                            Turned{"DL", 4, "columns", true, 270, 2432, 1377, 0.4350},
                            Turned{"DL", 6, "rows-rtl", false, 90, 966, 2066, 0.2875}}) {
        sheets::Job job;
        job.model = "ps-600";
        job.paper = t.paper;
        job.nup = t.nup;
        job.nupOrder = t.order;
        job.landscape = t.firstLandscape;
        job.pages.resize(2);
        job.pages[0].landscape = t.firstLandscape ? 1 : 0;
        job.pages[1].landscape = t.firstLandscape ? 0 : 1;
        const sheets::Side side = sheets::expect(job).sides.at(0);
        const sheets::Cell& c = side.cells.at(1);
        int w = 0, h = 0;
        sheets::imageableArea(side.paper, w, h);
        double sheetW = w + 300, sheetH = h + 300;
        if (side.landscape) std::swap(sheetW, sheetH);
        double x = 0, y = 0;
        c.place(0, 0, x, y);
        EXPECT_EQ(c.turn, t.turn) << job.statements();
        EXPECT_NEAR(x * sheetW, t.originX, 2) << job.statements();
        EXPECT_NEAR(y * sheetH, t.originY, 2) << job.statements();
        const double across = t.turn ? c.area.y1 - c.area.y0 : c.area.x1 - c.area.x0;
        EXPECT_NEAR(across * (t.turn ? sheetH : sheetW) / c.pageWidth, t.scale, 0.004) << job.statements();
    }
    sheets::Job refused;
    refused.nup = 2;
    refused.booklet = 1;
    refused.pages.resize(1);
    EXPECT_EQ(sheets::expect(refused).refusal, "nup and booklet cannot be combined");
    // The binding a sheet needs: two pages a side turn the sheet, so the
    // pages' long edge is the sheet's short one; a booklet folds on the short
    // edge; manual duplex and labels tell the printer simplex.
    struct Bound {
        std::function<void(sheets::Job&)> set;
        Binding job;
    };
    for (const Bound& b : {Bound{[](sheets::Job& j) { j.duplex = Binding::Long, j.nup = 2; }, Binding::Short},
                           Bound{[](sheets::Job& j) { j.duplex = Binding::Long, j.nup = 4; }, Binding::Long},
                           Bound{[](sheets::Job& j) { j.booklet = 1; }, Binding::Short},
                           Bound{[](sheets::Job& j) { j.duplex = Binding::Long, j.mediatype = "Labels"; }, Binding::Off},
                           Bound{[](sheets::Job& j) {
                                     j.manualDuplexPrinter = true, j.manualDuplex = true,
                                     j.duplexBreak = true, j.duplex = Binding::Long;
                                 },
                                 Binding::Off}}) {
        sheets::Job job;
        b.set(job);
        job.pages.resize(4);
        const sheets::Expectation e = sheets::expect(job);
        EXPECT_EQ(e.jobBinding, b.job) << job.statements();
        for (const sheets::Side& s : e.sides) EXPECT_EQ(s.binding, b.job) << job.statements();
    }
}

namespace {
std::string report(const std::vector<Failure>& failures) {
    std::string text;
    for (const auto& f : failures) text += "\n" + f.name + ": " + f.fault;
    if (!failures.empty()) text += "\nThe first one's job:\n" + failures.front().job;
    return text;
}
}  // namespace

// The CI slice: the fixed rows, and a seeded sample of pairs and triples
// in every language.
TEST_F(SheetEnumeration, ASampleOfCombinationsPrintsTheModelsSheets) {
    const unsigned seed = seedOf();
    std::mt19937 random(seed);
    std::vector<Combination> combinations;
    std::size_t passed = 0;
    sheettest::Coverage passedOver;
    for (const Row& row : kRows) {
        const Combination c = combinationOf(row);
        if (const char* known = openFault(jobOf(c))) {
            ++passed;
            ++passedOver.known[known];
        } else {
            combinations.push_back(c);
        }
    }
    // Eight a language, and one on each other printer that prints it.
    const int perLanguage = std::getenv("QV_SHEET_SAMPLE") ? std::atoi(std::getenv("QV_SHEET_SAMPLE")) : 8;
    std::vector<std::pair<std::string, int>> sample;
    for (const qvtest::PrinterSpec& p : languagePrinters()) sample.emplace_back(p.name, perLanguage);
    for (const qvtest::PrinterSpec& p : variantPrinters()) sample.emplace_back(p.name, 1);
    for (const auto& [model, many] : sample)
        for (int i = 0; i < many;) {
            Combination c = randomCombination(random, 2 + i % 2, model);
            if (!printsOn(c.values, model)) continue;
            if (const char* known = openFault(jobOf(c))) {
                ++passed;
                ++passedOver.known[known];
                continue;
            }
            combinations.push_back(c);
            ++i;
        }
    combinations.erase(std::remove_if(combinations.begin(), combinations.end(),
                                      [](const Combination& c) { return openFault(jobOf(c)) != nullptr; }),
                       combinations.end());
    const auto failures = check(combinations);
    sheettest::Coverage all = allCoverage();
    all.add(passedOver);
    std::printf("sheets: seed %u, %zu combinations held, %zu passed over (known faults), %.1f s rendering; %s\n",
                seed, held, passed, renderTime, all.summary().c_str());
    EXPECT_TRUE(failures.empty()) << "seed " << seed << " (QV_SHEET_SEED), " << failures.size() << " of " << held
                                  << " combinations fail:" << report(failures);
}

// The long run (tools/sheet-check): every pair in order, then random
// triples and larger sets, for QV_SHEET_SECONDS; each failure written out
// as a job file into QV_SHEET_FAILURES.
TEST_F(SheetEnumeration, LongRun) {
    const char* seconds = std::getenv("QV_SHEET_SECONDS");
    if (!seconds) GTEST_SKIP() << "tools/sheet-check runs this";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    const unsigned seed = seedOf();
    std::mt19937 random(seed);
    const fs::path out = std::getenv("QV_SHEET_FAILURES") ? std::getenv("QV_SHEET_FAILURES") : "sheet-failures";
    fs::create_directories(out);
    // Every pair of values, every page count and paper, in every
    // language, in a shuffled order; then random sets of three to five.
    std::vector<Combination> pairs;
    const int count = static_cast<int>(statements().size());
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
            for (std::size_t va = 0; va < statements()[a].values.size(); ++va)
                for (std::size_t vb = 0; vb < statements()[b].values.size(); ++vb)
                    for (int pages = 1; pages <= 9; ++pages)
                        for (int paper = 0; paper < 4; ++paper)
                            for (const std::string& model :
                                 modelsOf({{a, static_cast<int>(va)}, {b, static_cast<int>(vb)}}, random()))
                                pairs.push_back({{{a, static_cast<int>(va)}, {b, static_cast<int>(vb)}}, pages, paper, model});
    // QV_SHEET_ONLY: only the pairs whose name matches this pattern.
    if (const char* only = std::getenv("QV_SHEET_ONLY")) {
        const std::regex pattern(only);
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [&](const Combination& c) { return !std::regex_search(c.name(), pattern); }),
                    pairs.end());
    }
    // QV_SHEET_SETS: no pairs, random sets from the start.
    if (std::getenv("QV_SHEET_SETS")) pairs.clear();
    std::shuffle(pairs.begin(), pairs.end(), random);
    std::size_t next = 0, failed = 0, known = 0;
    printergen::Coverage generatedCoverage;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<Combination> batch;
        for (int i = 0; i < 60; ++i) {
            if (next < pairs.size()) {
                batch.push_back(pairs[next++]);
            } else if (std::getenv("QV_SHEET_ONLY")) {
                break;
            } else {
                const int size = std::uniform_int_distribution<int>(3, 5)(random);
                batch.push_back(randomCombination(random, size, "", 60));
            }
            // Beside every third, the same on a generated printer (not
            // manual duplex, which has its own printer, nor the modules').
            Combination beside = batch.back();
            if (i % 3 == 0 && modelsOf(beside.values).size() > 1 && !withModules(printerOf(beside.model))) {
                const printergen::GeneratedPrinter g = generatedFor(random);
                beside.model = g.name();
                generatedCoverage.add(g);
                batch.push_back(beside);
            }
        }
        if (batch.empty()) break;
        for (const auto& f : check(batch)) {
            const std::size_t n = f.known ? ++known : ++failed;
            const fs::path file =
                out / ((f.known ? "known-" : "failure-") + std::to_string(seed) + "-" + std::to_string(n) + ".job");
            std::ofstream(file) << "# " << f.name << "\n# " << f.fault << "\n" << f.job;
            // A generated printer's model description beside its job.
            if (printergen::GeneratedPrinter g; printergen::generatedNamed(f.name.substr(f.name.rfind(", ") + 2), g))
                std::ofstream(file.string() + "." + g.name() + ".model") << g.description();
        }
    }
    std::printf("sheet-check: seed %u, %zu jobs held to the model (%zu of %zu pairs), %zu pages of content, %zu "
                "failed, %zu more met a known fault (and %zu pages a known page-language fault of their image or "
                "text); written to %s\n",
                seed, held, std::min(next, pairs.size()), pairs.size(), pagesHeld, failed, known, knownContentPasses,
                out.string().c_str());
    std::printf("  all printers: %s\n", allCoverage().summary().c_str());
    for (const auto& [model, jobs] : jobsByModel)
        std::printf("  %s: %zu jobs; %s\n", model.c_str(), jobs, coverage[model].summary().c_str());
    std::printf("%s%s", generatedCoverage.table().c_str(), printergen::kNotDrawn);
    EXPECT_EQ(failed, 0u);
}
