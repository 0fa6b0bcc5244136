// The page oracle's configurations (page_oracle.h): groups of printers that
// must print a job alike, one a line. A new configuration is one more line
// (or one more layout group, which runs under every layout).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "page_oracle.h"
#include "printer_generator.h"
#include "postscript/ps_settings.h"
#include "winnt/winnt_ids.h"

namespace pageoracle {

namespace {

using qvtest::PrinterSpec;
using qvtest::editedPrinter;
using qvtest::rasterPrinter;

PrinterSpec stock(const std::string& model) { return qvtest::stockPrinter(model); }
PrinterSpec raster(const std::string& model) { return rasterPrinter(model); }
PrinterSpec edited(const std::string& name, const std::string& base, std::vector<qvtest::ModelEdit> edits,
                   uint32_t flags = 0) {
    return editedPrinter(name, base, std::move(edits), flags);
}

// A group's margins are its printers' own, as their edited models give
// them; a group of printers of other margins is a mistake of this file.
Configuration group(std::string name, std::vector<PrinterSpec> printers) {
    Configuration c;
    c.name = std::move(name);
    if (!printers.empty()) c.margins = printers.front().margins();
    for (const PrinterSpec& p : printers)
        if (!(p.margins() == c.margins)) {
            std::fprintf(stderr, "page oracle: %s: %s has other margins than %s\n", c.name.c_str(), p.name.c_str(),
                         printers.front().name.c_str());
            std::abort();
        }
    c.printers = std::move(printers);
    return c;
}

}  // namespace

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
        c.back().kind = "raster pages";
        Configuration uneven = group("uneven margins",
                             {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}),
                              edited("pclxl-uneven", "pclxl-600", {unevenMargins}),
                              edited("ps-uneven", "ps-600", {unevenMargins}),
                              edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages})});
        uneven.kind = "uneven margins";
        c.push_back(uneven);
        // Margins under the stock quarter inch on the left and at the top:
        // the PCL 5e printer defines its logical page, and the PCL
        // interpreter prints A5 and JIS B5 pages at their size.
        Configuration narrow = group("narrow margins",
                                     {edited("pcl5e-narrow", "pcl5e-600", {qvtest::model::narrowMargins}),
                                      edited("pclxl-narrow", "pclxl-600", {qvtest::model::narrowMargins}),
                                      edited("ps-narrow", "ps-600", {qvtest::model::narrowMargins}),
                                      edited("pclxl-narrow-raster", "pclxl-600", {qvtest::model::narrowMargins, rasterPages})});
        // Application PostScript is placed from the paper's corner as if the
        // page were a quarter inch in: none here.
        narrow.postScript = false;
        // Its PCL 5e printer reads every paper: the slice's papers and
        // envelopes are met here.
        narrow.kind = "papers and envelopes";
        narrow.slicePapers = {"Legal", "Executive", "A5", "B5", "Com10", "DL", "C5", "Monarch"};
        c.push_back(narrow);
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
        c.back().kind = "PostScript settings and printer memory";
        c.push_back(group("small memory",
                     {edited("pcl5e-small-memory", "pcl5e-600", {qvtest::model::smallMemory}),
                      edited("pclxl-small-memory", "pclxl-600", {qvtest::model::smallMemory}),
                      edited("ps-small-memory", "ps-600", {qvtest::model::smallMemory}), raster("pcl5e-600")}));
        c.back().kind = "PostScript settings and printer memory";
        Configuration low = group("300 dpi", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")});
        low.dpi = 300;
        low.kind = "300 dpi";
        c.push_back(low);
        using qvtest::model::resolution1200;
        Configuration fine = group("1200 dpi", {edited("pcl5e-1200", "pcl5e-600", {resolution1200}),
                                                edited("pclxl-1200", "pclxl-600", {resolution1200}),
                                                edited("ps-1200", "ps-600", {resolution1200})});
        fine.dpi = 1200;
        fine.kind = "1200 dpi";
        c.push_back(fine);
        for (const char* binding : {"long", "short"}) {
            Configuration manual = group(std::string("manual duplex ") + binding,
                                         {stock("pcl5e-manual-duplex-600"), stock("pcl5e-600"), stock("pclxl-600")});
            manual.manualDuplex = binding;
            manual.kind = "manual duplex";
            c.push_back(manual);
        }
        // The layout filters: each runs with each group of printers below.
        struct LayoutCase {
            const char* name;
            const char* head;
            std::function<void(sheets::Job&)> apply;
            bool onePaper;  // its cells hold pages of one paper
            const char* kind;  // the kind of its configurations on the stock printers
            std::vector<std::string> papers = {};  // the papers its jobs take (none: any)
        };
        const LayoutCase layouts[] = {
            {"nup 2", "nup 2\n", [](sheets::Job& j) { j.nup = 2; }, true, "N-up and scale"},
            {"nup 4 columns", "nup 4 order columns\n",
             [](sheets::Job& j) {
                 j.nup = 4;
                 j.nupOrder = "columns";
             },
             true, "N-up and scale"},
            {"nup 6 rows-rtl", "nup 6 order rows-rtl\n",
             [](sheets::Job& j) {
                 j.nup = 6;
                 j.nupOrder = "rows-rtl";
             },
             true, "N-up and scale"},
            {"scale 50", "scale 50\n", [](sheets::Job& j) { j.scale = 50; }, false, "N-up and scale"},
            {"scale 80", "scale 80\n", [](sheets::Job& j) { j.scale = 80; }, false, "N-up and scale"},
            {"fit Letter", "fit Letter\n", [](sheets::Job& j) { j.fit = "Letter"; }, false, "fit"},
            {"fit A4 scaled", "fit A4 scaled\n",
             [](sheets::Job& j) {
                 j.fit = "A4";
                 j.fitScaled = true;
             },
             false, "fit"},
            {"booklet", "booklet on\n", [](sheets::Job& j) { j.booklet = 1; }, true, "booklet"},
        };
        // The groups of printers held under the layouts, one a line: the
        // first keeps the layout's own name, the others add theirs. (A
        // group of other printers, margins, application PostScript or pages
        // of both orientations is one more line.)
        struct LayoutGroup {
            const char* suffix;
            std::vector<PrinterSpec> printers;
            bool postScript = false;                 // application PostScript on the PostScript printers
            bool oneOrientation = true;              // one orientation a job
            // The kind of its configurations, none: the layout's (the
            // mixed orientation's: the layout's, of pages turned in their
            // cells where the layout turns them).
            const char* kind = nullptr;
        };
        using qvtest::model::narrowMargins;
        const LayoutGroup groups[] = {
            {"", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")}},
            // The colour printers, and PCL XL and PostScript printing pages
            // as raster.
            {" colour and raster",
             {stock("pcl5e-color-600"), stock("pclxl-color-600"), stock("ps-color-600"), raster("pclxl-600"),
              raster("ps-600"), raster("pcl5e-color-600")},
             false, true, "raster pages"},
            // Application PostScript placed with its page, on the PostScript
            // printers mono, colour, keeping the application's state and
            // printing pages as raster (PCL XL beside them for the rest of
            // the page).
            {" application PostScript",
             {stock("ps-600"), stock("ps-color-600"),
              edited("ps-application-state", "ps-600", {}, postscript::kFlagKeepApplicationState), raster("ps-600"),
              raster("ps-color-600"), stock("pclxl-600")},
             true, true, "application PostScript under a layout"},
            // Margins beyond the stock quarter inch on the right and at the
            // bottom, and margins under it on the left and at the top.
            {" uneven margins",
             {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}), edited("pclxl-uneven", "pclxl-600", {unevenMargins}),
              edited("ps-uneven", "ps-600", {unevenMargins}),
              edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages})},
             false, true, "uneven margins"},
            {" narrow margins",
             {edited("pcl5e-narrow", "pcl5e-600", {narrowMargins}), edited("pclxl-narrow", "pclxl-600", {narrowMargins}),
              edited("ps-narrow", "ps-600", {narrowMargins}),
              edited("pclxl-narrow-raster", "pclxl-600", {narrowMargins, rasterPages})},
             false, true, "uneven margins"},
            // Pages of both orientations in a job, turned in their cells.
            {" mixed orientation", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")}, false,
             false},
        };
        for (const LayoutGroup& g : groups)
            for (const LayoutCase& l : layouts) {
                Configuration layout = group(std::string(l.name) + g.suffix, g.printers);
                layout.head = l.head;
                layout.layout = l.apply;
                layout.postScript = g.postScript;
                layout.oneOrientation = g.oneOrientation;
                layout.onePaper = l.onePaper;
                layout.papers = l.papers;
                layout.kind = g.kind ? g.kind : l.kind;
                // Pages of both orientations turned in N-up's and scale's
                // cells (fit and booklet keep their kinds).
                if (!g.kind && !g.oneOrientation && std::string(l.kind) == "N-up and scale")
                    layout.kind = "pages turned in their cells";
                c.push_back(layout);
            }
        // N-up whose sheets are fitted to another paper: each page fitted
        // whole into its cell of the fit paper's sheet, the sheet printed
        // on that paper (scaled into it, or as it is).
        Configuration nupFitA4 =
            group("nup 2 fit A4 scaled", {stock("pcl5e-600"), stock("pclxl-600"), stock("ps-600"), raster("pcl5e-600")});
        nupFitA4.head = "nup 2\nfit A4 scaled\n";
        nupFitA4.layout = [](sheets::Job& j) {
            j.nup = 2;
            j.fit = "A4";
            j.fitScaled = true;
        };
        Configuration nupFitLetter = group("nup 4 columns fit Letter colour and raster",
                                           {stock("pcl5e-color-600"), stock("pclxl-color-600"), stock("ps-color-600"),
                                            raster("pclxl-600"), raster("ps-600")});
        nupFitLetter.head = "nup 4 order columns\nfit Letter\n";
        nupFitLetter.layout = [](sheets::Job& j) {
            j.nup = 4;
            j.nupOrder = "columns";
            j.fit = "Letter";
        };
        for (Configuration* f : {&nupFitA4, &nupFitLetter}) {
            f->postScript = false;
            f->oneOrientation = true;
            f->onePaper = true;
            f->kind = "N-up with fit";
            c.push_back(*f);
        }
        // Margins emulated on the printers of uneven margins, N-up turning
        // the sheet: each language printing pages as raster beside PCL 5e
        // drawing vectors.
        for (int perSheet : {2, 3}) {
            const std::string n = std::to_string(perSheet);
            Configuration e = group("emulatemargins nup " + n + " uneven margins raster",
                                    {edited("pcl5e-uneven", "pcl5e-600", {unevenMargins}),
                                     edited("pcl5e-uneven-raster", "pcl5e-600", {unevenMargins, rasterPages}),
                                     edited("pclxl-uneven-raster", "pclxl-600", {unevenMargins, rasterPages}),
                                     edited("ps-uneven-raster", "ps-600", {unevenMargins, rasterPages})});
            e.head = "emulatemargins scaled\nnup " + n + "\n";
            e.layout = [perSheet](sheets::Job& j) {
                j.nup = perSheet;
                j.margins = "scaled";
            };
            e.oneOrientation = true;
            e.onePaper = true;
            e.kind = "emulated margins under a turning N-up";
            c.push_back(e);
        }
        return c;
    }();
    return all;
}

int renderDpiOf(const Configuration& c) { return std::max(kRenderDpi, c.dpi); }

const std::vector<SliceKind>& sliceKinds() {
    static const std::vector<SliceKind> all = [] {
        std::vector<SliceKind> kinds;
        const auto add = [&](const Configuration& c) {
            if (c.kind.empty()) return;
            auto k = std::find_if(kinds.begin(), kinds.end(), [&](const SliceKind& s) { return s.name == c.kind; });
            if (k == kinds.end()) k = kinds.insert(kinds.end(), SliceKind{c.kind, {}});
            k->configurations.push_back(&c);
        };
        for (const Configuration& c : configurations()) add(c);
        return kinds;
    }();
    return all;
}

const SliceKind& sliceKindOf(uint32_t seed) { return sliceKinds()[seed % sliceKinds().size()]; }

const Configuration& sliceConfigurationOf(uint32_t seed) {
    const SliceKind& kind = sliceKindOf(seed);
    return *kind.configurations[seed / sliceKinds().size() % kind.configurations.size()];
}

const Configuration* configurationNamed(const std::string& name) {
    for (const Configuration& c : configurations())
        if (c.name == name) return &c;
    // A generated printer's configuration, by its seed.
    static std::mutex making;
    static std::map<std::string, Configuration> generated;
    const std::string prefix = "generated ";
    if (name.rfind(prefix, 0) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(making);
    if (auto found = generated.find(name); found != generated.end()) return &found->second;
    Configuration c = printergen::generatedConfiguration(
        static_cast<uint32_t>(std::strtoul(name.c_str() + prefix.size(), nullptr, 10)));
    if (c.name != name) return nullptr;
    return &generated.emplace(name, std::move(c)).first->second;
}

}  // namespace pageoracle
