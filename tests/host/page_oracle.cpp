// The page oracle's harness (page_oracle.h): a job printed on each printer
// of a configuration, its sides rendered, each page found where it landed
// and read region by region, and the whole judged, text and curves against
// the other printers' readings.
#include "page_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>

#include "host_test_support.h"

namespace pageoracle {

// --- A job printed and read ----------------------------------------------------------------

std::string Failure::text() const {
    return configuration + " / " + printer + (page ? " page " + std::to_string(page) : std::string()) + ": " +
           (where.empty() ? "" : where + ": ") + fault.text();
}

void Counts::add(const std::string& configuration, const std::string& printer, long pages,
                 const std::map<std::string, long>& landed) {
    auto& c = held[configuration + " / " + printer];
    ++c.first;
    c.second += pages;
    for (const auto& [evidence, n] : landed) landings[evidence] += n;
}

std::string Counts::table() const {
    std::string t;
    for (const auto& [name, c] : held)
        t += "  " + name + ": " + std::to_string(c.first) + " jobs, " + std::to_string(c.second) + " pages\n";
    std::string by;
    for (const auto& [evidence, n] : landings) by += (by.empty() ? "" : ", ") + evidence + " " + std::to_string(n);
    if (!by.empty()) t += "  pages whose landing was held, by what it was found by: " + by + "\n";
    return t;
}

bool Judged::failed() const { return knownCount(failures) < failures.size(); }

std::string regionName(const randomjob::Page& page, const Region& r) {
    std::string statement = page.statements[r.statement].text;
    if (statement.size() > 110) statement = statement.substr(0, 107) + "...";
    return r.what + " (" + statement + ")";
}

randomjob::Traits traitsOf(const Configuration& c, const PrinterSpec& p) {
    randomjob::Traits t;
    t.language = p.postScript() ? randomjob::Language::PostScript
                 : p.pclXl()    ? randomjob::Language::PclXl
                                : randomjob::Language::Pcl5e;
    t.colour = p.colour();
    // Graphics drawn by the engine (setting 255 at 2) draw its hatches and
    // pens as a raster page's; its text goes as text.
    t.raster = p.raster() || p.traits().output == 2;
    t.rasterText = p.raster();
    t.layout = static_cast<bool>(c.layout);
    t.dpi = c.dpi;
    return t;
}

bool printed(const Configuration& c, const PrinterSpec& p, const Region& r) {
    return !r.postScriptOnly || (p.postScript() && c.postScript);
}

namespace {

// Whether a region's mask (where its ink may be) is its area (a fill under
// a hatch may put ink in the whole slot it shares with the hatch).
bool fillsItsMask(const Region& r) {
    const qvtest::DotBox a = r.area.bounds(), m = r.allowed.bounds();
    return a.x0 == m.x0 && a.y0 == m.y0 && a.x1 == m.x1 && a.y1 == m.y1;
}

// Whether a region's ink reaches its edges on every printer, so that it
// tells where its page landed to a pixel: a black rectangle's fill (an
// image's black block too), not cut by a clip. Text and curves have no
// edges in their masks (a clipped line of text alone read 2 pixels off on
// one printer); a path's fill is allowed its whole slot (its outline's
// pen runs over its edges: a page of such a fill and clipped text read
// -1,2 pixels off on one printer); a grey or a colour is halftoned on
// the mono printers, its edges where the halftone's cells put their dots,
// and a hatch's where its lines fall: a page of a light grey alone, and
// one of a hatch alone, read 2 pixels off on the PCL 5e printer (its own
// halftone and hatch patterns), where the same rectangle in black lands
// within a printer dot of the others'. A pattern's edges are where its
// ramp puts its darker pixels.
bool sharpEdged(const Region& r) {
    return r.kind == Kind::Fill && !r.path && !r.clipped && r.pattern.empty() && r.colour.r == 0 && r.colour.g == 0 &&
           r.colour.b == 0;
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
    // A text's strips along its line, where every reading has them.
    const std::size_t strips = readings.empty() ? 0 : readings.front()->along.size();
    if (std::all_of(readings.begin(), readings.end(),
                    [&](const qvtest::AreaReading* r) { return r->along.size() == strips; }))
        for (std::size_t k = 0; k < strips; ++k)
            m.along.push_back(each(readings, [k](const qvtest::AreaReading& r) { return r.along[k]; }));
    return m;
}

}  // namespace

std::string report(const std::vector<Failure>& failures, std::size_t most) {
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

fs::path failureFolder() {
    const char* set = std::getenv("QV_PAGE_FAILURES");
    return set ? fs::path(set) : fs::path();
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

namespace {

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

}  // namespace

// Region `r` of page `page` on printer `i`: its verdict, its own check
// merged with (for text and curves) the check against the other printers'
// median. `own` and `reading`, when given, stand for the printer's own.
Others othersOf(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t page, std::size_t r,
                std::size_t i, const randomjob::Reading* reading) {
    const Region& region = results[i].job->pages[page].regions[r];
    // A printer's own font is another face: not a measure of the faces
    // the others print. Where too few print the face itself, the printers
    // of that font are held to one another. A PostScript printer printing
    // its pages as raster draws the face itself, as the engine does.
    const auto ownFont = [&](const PrinterSpec& p) {
        return region.kind == Kind::Text && p.postScript() && !p.raster() && randomjob::printerFace(region.family);
    };
    // A generated printer and its stock twin count once: the judged one of
    // the two, else the stock one (Configuration::stockTwin).
    const auto twinLeftOut = [&](std::size_t k) {
        if (c.generatedTwin.empty()) return false;
        const bool judgingGenerated = c.printers[i].name == c.generatedTwin;
        return (c.printers[k].name == c.generatedTwin && !judgingGenerated) ||
               (c.printers[k].name == c.stockTwin && judgingGenerated);
    };
    std::vector<qvtest::AreaReading> shares(results.size());
    std::vector<const qvtest::AreaReading*> faces, fonts;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const PrinterSpec& p = c.printers[k];
        if (!results[k].read[page] || !printed(c, p, region) || twinLeftOut(k)) continue;
        shares[k] = k == i && reading ? reading->area : results[k].readings[page][r].area;
        shares[k].ink /= darknessOn(region, p);
        for (double& strip : shares[k].along) strip /= darknessOn(region, p);
        (ownFont(p) ? fonts : faces).push_back(&shares[k]);
    }
    Others out;
    out.traits = results[i].traits[page];
    const bool amongFonts = ownFont(c.printers[i]) && faces.size() < 2;
    // Held among its own font's printers: as a face of its own.
    if (amongFonts) out.traits.ownFontsOnly = true;
    const std::vector<const qvtest::AreaReading*>& others = amongFonts ? fonts : faces;
    out.count = others.size();
    out.median = others.empty() ? qvtest::AreaReading() : medianOf(others);
    out.median.ink *= darknessOn(region, c.printers[i]);
    for (double& strip : out.median.along) strip *= darknessOn(region, c.printers[i]);
    return out;
}

randomjob::Verdict verdictOn(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t page,
                             std::size_t r, std::size_t i, const randomjob::Verdict* own,
                             const randomjob::Reading* reading) {
    const Region& region = results[i].job->pages[page].regions[r];
    randomjob::Verdict v = own ? *own : results[i].verdicts[page][r];
    if ((region.kind != Kind::Text && region.kind != Kind::Curve) || !results[i].read[page] ||
        v.why != randomjob::Skip::AgainstOthers || v.fault)
        return v;
    const Others others = othersOf(c, results, page, r, i, reading);
    const randomjob::Verdict a = randomjob::checkAgainst(region, reading ? *reading : results[i].readings[page][r],
                                                         others.traits, others.median, others.count);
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
                    if (region.kind == Kind::Hatch && v.held && !v.fault) {
                        const randomjob::Traits& t = results[i].traits[page];
                        double want[3];
                        randomjob::darknessOf(region.colour, t.colour, want);
                        const double share = randomjob::hatchShare(region.hatch, t.raster);
                        logLine("hatch\t" + c.name + "\t" + c.printers[i].name + "\t" + region.hatch + "\t" +
                                (t.raster ? "raster" : "-") + "\t" + logNumber(share * want[0]) + "\t" +
                                logNumber(reading.area.darkness[0]) + "\t" + std::to_string(reading.area.pixels));
                    }
                    if (region.kind == Kind::Image && reading.placed)
                        logLine("image\t" + c.name + "\t" + c.printers[i].name + "\t" + logNumber(reading.dx) + "\t" +
                                logNumber(reading.dy) + "\t" + (reading.relative ? "relative" : "alone") + "\t" +
                                logNumber(reading.rx) + "\t" + logNumber(reading.ry) + "\t" + logNumber(reading.gain));
                }
    return out;
}

std::vector<std::string> unmetWitnesses(const Configuration& c, const randomjob::Job& job,
                                        const std::vector<PrinterResult>& results, const std::vector<Witness>& witnesses) {
    std::vector<std::string> unmet;
    for (const Witness& w : witnesses) {
        const std::regex printers(w.printers);
        bool met = false;
        for (std::size_t i = 0; i < results.size() && !met; ++i) {
            if (!std::regex_search(c.printers[i].name, printers)) continue;
            for (std::size_t page = 0; page < job.pages.size() && !met; ++page) {
                if (!results[i].read[page] || results[i].verdicts[page].empty() || (w.page && w.page != page + 1)) continue;
                for (std::size_t r = 0; r < job.pages[page].regions.size() && !met; ++r) {
                    const Region& region = job.pages[page].regions[r];
                    if (region.kind != w.kind || !w.fits(region, job.pages[page], results[i].traits[page])) continue;
                    const randomjob::Verdict v = verdictOn(c, results, page, r, i);
                    met = v.held && !v.fault;
                    if (!met && v.fault && !w.known.empty()) {
                        randomjob::KnownCase known;
                        known.region = &region;
                        known.traits = results[i].traits[page];
                        known.fault = v.fault;
                        const randomjob::KnownEntry* entry = randomjob::knownEntryFor(known);
                        met = entry && entry->name == w.known;
                    }
                }
            }
        }
        if (!met) unmet.push_back(w.what);
    }
    return unmet;
}

// --- The harness ---------------------------------------------------------------------------

Oracle::Oracle() {
    if (const char* w = std::getenv("QV_PAGE_WORKERS")) workers_ = std::max(1, std::atoi(w));
    families_ = faces();
}

std::string Oracle::unavailable() const {
    if (std::string why = bench_.unavailable(); !why.empty()) return why;
    return bench_.unavailable(qvtest::stockPrinter("ps-600"));
}

std::vector<std::string> Oracle::faces() {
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

randomjob::Job Oracle::jobOf(const Configuration& c, uint32_t seed, int pages, const std::vector<std::string>& papers,
                             bool imageFiles, const std::vector<bool>& landscapePages) const {
    randomjob::Options o;
    o.imageFiles = imageFiles;
    o.landscapePages = landscapePages;
    o.pages = pages;
    o.dpi = c.dpi;
    o.extraRight = c.margins.narrowerBy();
    o.extraBottom = c.margins.shorterBy();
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

randomjob::Job Oracle::handMadeJob(const Configuration& c, const std::string& paper,
                                   const std::vector<randomjob::Stroke>& strokes) const {
    randomjob::Options o;
    o.dpi = c.dpi;
    o.extraRight = c.margins.narrowerBy();
    o.extraBottom = c.margins.shorterBy();
    o.postScript = c.postScript;
    return randomjob::handMade(o, paper, strokes);
}

sheets::Job Oracle::sheetJob(const Configuration& c, const randomjob::Job& job) {
    sheets::Job s;
    s.landscape = !job.pages.empty() && job.pages.front().landscape;
    s.paper = "Letter";  // the job names no paper of its own: each page does
    s.printerMargins = c.margins;
    for (const randomjob::Page& p : job.pages) {
        sheets::PageSpec spec;
        spec.paper = p.paper;
        spec.landscape = p.landscape ? 1 : 0;  // a page without the statement prints portrait
        s.pages.push_back(spec);
    }
    c.layout(s);
    return s;
}

std::vector<ReadSide> Oracle::sidesOf(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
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
    const bool manual = !c.manualDuplex.empty() && p.manualDuplex();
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
        // pages on Letter, its GL/2 picture frame scaled to it, unless the
        // driver defines the logical page (a printer of narrow margins
        // does), whose size it takes. A PCL 5e page on those papers that
        // came out on another is not read (the narrow-margins
        // configurations hold those papers, and a fixed row that it is read
        // there).
        const bool fits = std::abs(side.picture.width - pw) <= kTolerances.paperSlack &&
                          std::abs(side.picture.height - ph) <= kTolerances.paperSlack;
        const bool unknownToInterpreter = p.pcl5e() && (w.paper == "A5" || w.paper == "B5");
        side.unreadable = !fits && unknownToInterpreter;
        if (!fits && !unknownToInterpreter)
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
            const sheets::Margins m = sheets::marginsOf(c.margins);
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

namespace {

// The longest period, in printer dots, of the lines of a page's hatches
// (their pitch) and patterns (their tile's larger side); 0 if it has none.
double periodOf(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page) {
    double period = 0;
    for (const Region& r : page.regions) {
        if (!printed(c, p, r)) continue;
        if (r.kind == Kind::Hatch)
            period = std::max(period, p.raster() ? kTolerances.rasterHatchPitch : kTolerances.hatchPitch);
        int w = 0, h = 0, bits = 0;
        if (!r.pattern.empty() && std::sscanf(r.pattern.c_str(), "%d %d %d", &w, &h, &bits) == 3)
            period = std::max({period, static_cast<double>(w), static_cast<double>(h)});
    }
    return period;
}

}  // namespace

PrinterResult Oracle::printAndRead(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                           const fs::path& folder, bool keep) {
    PrinterResult result;
    auto fail = [&](const std::string& fault) {
        result.printing.push_back({c.name, p.name, 0, nullptr, "", jobFault(randomjob::FaultKind::Printing, fault)});
    };
    const bool manual = !c.manualDuplex.empty() && p.manualDuplex();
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

void Oracle::readSides(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job, PrinterResult& result) {
    const randomjob::Tolerances& T = kTolerances;
    const std::size_t pages = job.pages.size();
    result.readings.assign(pages, {});
    result.verdicts.assign(pages, {});
    result.traits.assign(pages, traitsOf(c, p));
    result.read.assign(pages, false);
    result.sideOf.assign(pages, 0);
    result.placementOf.assign(pages, {});
    result.turnOf.assign(pages, 0);
    result.job = &job;
    result.failures.clear();
    result.pages = 0;
    result.landings.clear();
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
            bool placeable = false;
            qvtest::PlacedAreas by = landingAreas(c, p, page, pp.placement, placeable);
            // A page of no drawing whose ink reaches its edges but of
            // rectangles of greys and colours, shown whole: its place is
            // where their halftone's cells put their edges, held within a
            // cell more (8 printer dots). A page of hatches or patterns
            // besides is held within a period of their lines more: moved a
            // pitch of its lines along them, a hatch lies on itself (a page
            // of a hatch alone on PCL 5e was found 12 pixels off, one pitch
            // of its lines under 2-up). A page of text, curves and paths
            // alone, within a text's ink box's slack more: a mask looser
            // than its ink on one side costs nothing to move into, so the
            // nearest of the places that hold the most ink is taken, and
            // ink lies that far past its area only where a letter's does.
            // A page of nothing drawn has no place to hold.
            const auto pixels = [&](double dots) {
                return static_cast<int>(std::ceil(dots * kPixelsPerDot * kRenderDpi / c.dpi));
            };
            int slack = T.pageSlack;
            std::string evidence = "edges";
            if (!placeable) {
                const qvtest::PlacedAreas edged = edgedAreas(c, p, page, pp.placement);
                if (!edged.areas.empty()) {
                    by = edged;
                    placeable = true;
                    evidence = "halftone edges";
                    slack += pixels(T.halftoneCell);
                } else if (!by.areas.empty()) {
                    const double period = periodOf(c, p, page);
                    placeable = true;
                    evidence = period > 0 ? "hatch or pattern lines" : "ink alone";
                    slack += pixels(period > 0 ? period : T.textEdge);
                } else {
                    evidence = "nothing drawn";
                }
            }
            const qvtest::Shift shift = landing(c, picture, by, &areas);
            const int off = std::max(std::abs(shift.dx), std::abs(shift.dy));
            if (placeable) ++result.landings[evidence];
            logLine("landing\t" + c.name + "\t" + p.name + "\t" + std::to_string(shift.dx) + "\t" +
                    std::to_string(shift.dy) + "\t" + evidence);
            randomjob::Traits traits = traitsOf(c, p);
            // The printer's dots to a dot of the page where it landed.
            traits.deviceDots = pp.placement.scale / kPixelsPerDot * c.dpi / kRenderDpi;
            traits.turned = pp.turn != 0;
            if (off > slack && placeable)
                fail(number, "", jobFault(randomjob::FaultKind::PageLanding,
                                          "the page lands " + std::to_string(shift.dx) + "," + std::to_string(shift.dy) +
                                              " pixels off its place",
                                          off / pp.placement.scale * traits.deviceDots));
            // Read where it landed when that is off its place; within a
            // pixel, where it is placed: the landing is found in whole
            // pixels, and a page half a pixel off taken a whole one off (a
            // pixel is 2.8 printer dots of a page under 4-up) read its
            // image alone 2.8 printer dots off, where it printed within a
            // dot of the other printers'.
            if (off > T.pageSlack) {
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
                result.turnOf[pp.page] = pp.turn;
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

qvtest::PlacedAreas Oracle::areasOf(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                   const qvtest::Placement& placement) {
    qvtest::PlacedAreas areas{placement, {}};
    for (const Region& r : page.regions)
        if (printed(c, p, r)) areas.areas.push_back(&r.allowed);
    return areas;
}

qvtest::PlacedAreas Oracle::landingAreas(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                         const qvtest::Placement& placement, bool& sharp) {
    qvtest::PlacedAreas areas{placement, {}};
    for (const Region& r : page.regions)
        if (printed(c, p, r) && sharpEdged(r)) areas.areas.push_back(&r.allowed);
    sharp = !areas.areas.empty();
    return sharp ? areas : areasOf(c, p, page, placement);
}

qvtest::PlacedAreas Oracle::edgedAreas(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                       const qvtest::Placement& placement) {
    qvtest::PlacedAreas areas{placement, {}};
    for (const Region& r : page.regions)
        if (printed(c, p, r) && r.kind == Kind::Fill && r.pattern.empty() && !r.path && !r.clipped &&
            !r.postScriptOnly && r.what.find("path") == std::string::npos && r.area.bounds().width() > 0 &&
            fillsItsMask(r))
            areas.areas.push_back(&r.allowed);
    return areas;
}

qvtest::Shift Oracle::landing(const Configuration& c, const qvtest::GrayPicture& picture,
                             const qvtest::PlacedAreas& areas, const qvtest::PlacedAreas* drawn) {
    return qvtest::bestShift(picture, areas, kTolerances.landingSlack / areas.placement.scale, kTolerances.strayLevel,
                             c.layout ? kTolerances.layoutReach : kTolerances.pageReach, drawn);
}

void Oracle::writeJob(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                     const std::string& notes) {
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

Judged Oracle::printAndJudge(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                     std::vector<PrinterResult>* kept) {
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

Judged Oracle::run(const Configuration& c, uint32_t seed, int pages, Counts& counts, const fs::path& keep,
                   bool shrink, const char* kept, const std::vector<bool>& landscapePages,
                   const std::vector<std::string>& papers) {
    randomjob::Job job = jobOf(c, seed, pages, papers, true, landscapePages);
    Shrunk selection = Shrunk::whole(job);
    if (kept && !Shrunk::parse(kept, job, selection)) ADD_FAILURE() << "a row's kept statements do not fit its job: " << kept;
    job = job.keeping(selection.pages, selection.statements);
    const fs::path folder = bench_.scratch() / (fileName(c.name) + "-" + std::to_string(seed));
    std::vector<PrinterResult> results;
    Judged judged = printAndJudge(c, job, folder, &results);
    for (std::size_t i = 0; i < results.size(); ++i) counts.add(c.name, c.printers[i].name, results[i].pages, results[i].landings);
    if (!keep.empty() && !judged.failures.empty()) {
        const fs::path out = keep / ((judged.failed() ? "failure-" : "known-") + fileName(c.name) + "-" + std::to_string(seed));
        std::string notes = "# configuration: " + c.name + ", seed " + std::to_string(seed) + " (" +
                            std::to_string(pages) + " pages)\n";
        for (const Failure& f : judged.failures)
            notes += "# " + f.text() + (f.known ? " [known: " + f.known->name + "]" : "") + "\n";
        for (const auto& [name, description] : c.models) {
            fs::create_directories(out);
            std::ofstream(out / (name + ".model")) << description;
            notes += "# printer " + name + ": " + (out / (name + ".model")).string() + "\n";
            std::printf("%s: model description %s\n", name.c_str(), (out / (name + ".model")).string().c_str());
        }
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

std::string Oracle::fileName(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    return name;
}

std::string Oracle::jobFileName(bool postScript, bool manual) {
    return std::string("job") + (postScript ? "-ps" : "") + (manual ? "-manual" : "") + ".job";
}

}  // namespace pageoracle
