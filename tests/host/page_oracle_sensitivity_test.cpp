// The page oracle's sensitivity table: changes made to real rendered
// pages of each configuration that the oracle must name, each change
// guarding the tolerance (or known entry) that would let it pass: a region
// erased, an image shifted, a line thinned, a text dropped, moved or cut
// short, a letter removed from a long line, a curve's ink doubled (and one PCL XL prints as its one-dot
// line), a fill or a hatch lightened, a blot of stray ink added, a page
// moved. Where a configuration's seeded job holds no region for a change
// a page written by hand serves (a narrow line, a curve of a thin pen),
// that page stands in. A row is a configuration (gtest's
// value-parameterised rows, which the host tests' shards share out); the
// rows of kInCi run in CI, the others where tools/page-check --sensitivity
// sets QV_PAGE_SENSITIVITY.
//
// The pages are rendered at 600 dpi and averaged to 300, as the oracle
// reads every page: at 300 dpi the unchanged pages fail already (the PCL
// interpreter's halftoned image blocks read black).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_sensitivity_test {

namespace {

using namespace pageoracle;

// --- The changes ---------------------------------------------------------------------------

// Changes to a rendered page the oracle exists to catch.
enum class Change {
    Erase,
    DropText,
    ShiftImage,
    ThinLine,
    ThinWideLine,
    LightenFill,
    MovePage,
    MovePageBack,
    MoveText,
    CutText,
    DropLetter,
    DoubleCurve,
    DoubleOneDotCurve,
    LightenHatch,
    AddBlot,
};

struct ChangeCase {
    Change change;
    Kind kind;           // the kind of region it changes
    const char* name;
    const char* guards;  // the tolerance or entry that would let it pass, widened
};

const ChangeCase kChanges[] = {
    {Change::Erase, Kind::Fill, "erase a fill", "fillDarkness, lostShare"},
    {Change::Erase, Kind::Hatch, "erase a hatch", "hatchShareFloor, lostShare"},
    {Change::Erase, Kind::Line, "erase a line", "narrowLine, lostShare"},
    {Change::Erase, Kind::Curve, "erase a curve", "lostShare"},
    {Change::Erase, Kind::Image, "erase an image", "imageGain"},
    {Change::DropText, Kind::Text, "drop a text line", "textNoInk"},
    {Change::ShiftImage, Kind::Image, "shift an image 3 printer dots", "imagePlace (1.75 printer dots)"},
    {Change::ThinLine, Kind::Line, "thin a line by 2 printer dots", "lineDot (a printer dot)"},
    {Change::ThinWideLine, Kind::Line, "thin a wide line by 2 printer dots", "lineDot, the PCL XL whole-units entry"},
    {Change::LightenFill, Kind::Fill, "lighten a fill by 0.15", "fillDarkness (0.08)"},
    {Change::MovePage, Kind::Fill, "move a page 6 printer dots (of 600 dpi at most)", "pageSlack (a pixel)"},
    // The other way: a page the model placed a pixel off one way would
    // pass a move back that far (the slack then spent).
    {Change::MovePageBack, Kind::Fill, "move a page 6 printer dots back, up or left", "pageSlack (a pixel)"},
    {Change::MoveText, Kind::Text, "move a text line 8 printer dots", "textEdge (6 printer dots)"},
    {Change::CutText, Kind::Text, "cut a text's last quarter off", "textInkShare (0.2)"},
    // A letter lost inside a long line is too little of the line's ink for
    // the ink bound (textInkShare): the line is held strip by strip.
    {Change::DropLetter, Kind::Text, "one letter removed from a long line", "textSpanShare (0.3), textSpanFloor"},
    // A curve's ink doubled lies a whole share off the others': it holds
    // the ink bound's upper side (textInkShare past 0.9 lets it through;
    // a text cut short holds the share itself, at 0.25), not the pen
    // entries, which speak of curves its jobs do not hold.
    {Change::DoubleCurve, Kind::Curve, "double a curve's ink", "textInkShare (up to 0.9)"},
    // A curve PCL XL prints as its one-dot line under a layout: doubled,
    // it lies twice its share of the others' ink, past the upper side of
    // the entry that knows the one-dot line (the engine's line over its
    // pen's dots, at most as much as the others' ink). Its jobs' curves
    // are the page written by hand (fixedJob) where no seeded job's is.
    {Change::DoubleOneDotCurve, Kind::Curve, "double a curve PCL XL prints as its one-dot line",
     "the entry \"thin pens off the printer's dots: PCL XL's one-dot line\" (up to 1 of the others' ink)"},
    {Change::LightenHatch, Kind::Hatch, "lighten a hatch by half", "hatchShareFloor (0.06), rasterHatchShareFloor (0.03)"},
    {Change::AddBlot, Kind::Fill, "add a blot of stray ink 3 pixels square", "strayPixels (3)"},
};

// Whether a change moves the whole page (no region of it chosen).
bool wholePage(Change change) {
    return change == Change::MovePage || change == Change::MovePageBack || change == Change::AddBlot;
}

// The share of a text's ink cut off, and how far a text is moved.
constexpr double kTextCut = 0.25;
constexpr double kTextMove = 8;  // printer dots

// Where the table's jobs' seeds start.
constexpr uint32_t kSensitivitySeed = 30000;

// The rows run in CI: the stock group (every language, mono and colour,
// raster pages), the 300-dpi group, and layouts that shrink pages to each
// side of half size, turn them in their cells, add application PostScript
// and other margins. The others run in tools/page-check --sensitivity.
const char* const kInCi[] = {
    "stock",
    "300 dpi",
    "nup 2",
    "nup 6 rows-rtl colour and raster",
    "scale 80 mixed orientation",
    "booklet application PostScript",
    "fit A4 scaled uneven margins",
};

bool faceOfItsOwn(const std::string& family) {
    return randomjob::printerFace(family) || randomjob::simulatedBold(family) ||
           family.find("ExtraLight") != std::string::npos;
}

// The largest text a job has (36 points) against the size under which
// its ends move with its serifs (textEdge alone holds them above it).
constexpr double kLargestEm = 36 * 600 / 72.0;

// Whether every configuration whose pages land at `deviceDots` printer
// dots a dot of theirs must hold the change: a text moved needs letters of
// serifEm printer dots an em; a text cut short, ink enough that the
// reading's floor (textInkFloor, 400 square printer dots) is under 2 % of
// it, which a page shrunk by a layout leaves to its largest clipped text
// now and then only (tried there where one is found).
bool required(const ChangeCase& change, double deviceDots, const Configuration& c, bool tablePageScaled) {
    switch (change.change) {
        case Change::MoveText: return kLargestEm * deviceDots >= kTolerances.serifEm;
        case Change::CutText: return deviceDots >= 0.9;
        // A letter's strip of ink well over the floor: on pages at their
        // size and larger.
        case Change::DropLetter: return deviceDots >= 0.9;
        // A narrow line of 3 printer dots and more (thinned by 2, what is
        // left reads); a curve of ink over the floor's 2.5 times; a hatch
        // wide enough that its lines' phase (8 printer dots over its
        // extent) leaves room for half its share: on pages at least half
        // their size, six up rarely.
        case Change::ThinLine: return deviceDots >= 0.5;
        case Change::DoubleCurve:
        case Change::LightenHatch: return deviceDots >= 0.45;
        // Where a layout prints pages off the printer's dots on vector PCL
        // XL: its page written by hand holds curves of thin pens. Fitting
        // to Letter leaves the table's Letter page at its size, on the
        // dots: no pen goes as the one-dot line there.
        case Change::DoubleOneDotCurve:
            return c.layout && tablePageScaled && std::any_of(c.printers.begin(), c.printers.end(), [](const PrinterSpec& p) {
                       return p.pclXl() && !p.raster();
                   });
        default: return true;
    }
}

// A region fit for a change on every printer: large and dark enough to
// read, whole (no clip) but for a text cut short (one a clip cuts, held to
// its ink alone), as the change needs (a text moved: of serifEm printer
// dots an em where the page lands at `deviceDots`).
bool fitFor(const ChangeCase& change, const Region& r, double deviceDots = 1) {
    if (wholePage(change.change)) return true;
    if (r.kind != change.kind || r.postScriptOnly) return false;
    if (change.change == Change::CutText)
        return r.clipped && !r.whole && !r.boxes && !faceOfItsOwn(r.family) && r.colour.r + r.colour.g + r.colour.b == 0;
    if (r.clipped) return false;
    const qvtest::DotBox b = r.area.bounds();
    const bool black = r.colour.r == 0 && r.colour.g == 0 && r.colour.b == 0;
    switch (r.kind) {
        case Kind::Fill: {
            const bool grey = r.colour.r == r.colour.g && r.colour.g == r.colour.b;
            return grey && r.colour.r <= 165 && b.width() >= 200 && b.height() >= 200 && r.what == "rectangle";
        }
        // A hatch made half as dark: of lines one way (a crossed one's
        // share is larger, its half further from the floors).
        case Kind::Hatch:
            return black && b.width() >= 300 && b.height() >= 300 &&
                   (change.change != Change::LightenHatch || (r.hatch != "cross" && r.hatch != "diagcross"));
        // A narrow pen of 2 to 6 printer dots (held to half its width at
        // least; a printer dot either way binds from 4.5 dots, where the
        // line thinned by 2 holds what a wider bound would pass) and a
        // wide one (to a printer dot either way).
        case Kind::Line:
            return black && r.length >= 300 &&
                   (change.change == Change::ThinWideLine ? r.width >= 8
                                                          : r.width * deviceDots >= 2 && r.width * deviceDots <= 6);
        case Kind::Curve: return (change.change != Change::DoubleCurve && change.change != Change::DoubleOneDotCurve) || black;
        case Kind::Text:
            // A long line (a dozen letters' strips and more) of a face
            // itself, in black.
            if (change.change == Change::DropLetter)
                return r.whole && !r.boxes && !faceOfItsOwn(r.family) && black && r.em * deviceDots >= 80 &&
                       b.width() >= 12 * randomjob::textSpan(r);
            if (change.change == Change::MoveText)
                return r.whole && !r.boxes && !faceOfItsOwn(r.family) && black &&
                       r.em * deviceDots >= kTolerances.serifEm;
            return r.whole && !r.boxes && r.family.find("ExtraLight") == std::string::npos && r.em >= 50;
        case Kind::Image: return r.whole;
    }
    return false;
}

// The page written by hand for the changes a seeded job may hold no region
// for: black lines rising 1 in 20 (past every phase of their edges) of
// pens of 4 to 12 dots, one of them 2 to 6 printer dots wide (to be
// thinned by 2) wherever a page lands at half its size and more; and
// Bezier curves of pens of 1 to 5 dots, one of which PCL XL prints as its
// one-dot line under each layout (a pen of 1 to 1.5 printer dots, or
// under one).
std::vector<randomjob::Stroke> handStrokes() {
    std::vector<randomjob::Stroke> out;
    for (int k = 0; k < 5; ++k) {
        randomjob::Stroke s;
        s.points = {{300, 300.0 + 300 * k}, {4300, 500.0 + 300 * k}};
        s.pen = 4 + 2 * k;
        out.push_back(s);
    }
    for (int k = 0; k < 5; ++k) {
        const double top = 1900 + 880 * k;
        randomjob::Stroke s;
        s.points = {{300, top + 700}, {1600, top}, {3000, top + 780}, {4500, top + 100}};
        s.pen = 1 + k;
        s.curve = s.bezier = true;
        out.push_back(s);
    }
    return out;
}

// A row of the table: a change on a configuration's printers.
struct SensitivityRow {
    std::string configuration, change, guards;
    int named = 0, applied = 0;
    bool required = true;  // every printer's page can hold it
    std::vector<std::string> missed;
};

}  // namespace

class PageOracleSensitivity : public ::testing::TestWithParam<std::string>, public Oracle {
protected:
    void SetUp() override {
        if (const std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
        const std::string& name = GetParam();
        if (!std::getenv("QV_PAGE_SENSITIVITY") &&
            std::find(std::begin(kInCi), std::end(kInCi), name) == std::end(kInCi))
            GTEST_SKIP() << "tools/page-check --sensitivity runs this row";
        if (const char* only = std::getenv("QV_PAGE_CONFIGURATION"); only && !std::regex_search(name, std::regex(only)))
            GTEST_SKIP() << "not a configuration QV_PAGE_CONFIGURATION names";
    }

    // The picture of printer `i`'s page as it reads (turned upright).
    static const qvtest::GrayPicture& pageOf(const PrinterResult& result) {
        return result.sides[result.sideOf[0]].pictureFor(result.turnOf[0]);
    }

    // One change of the table applied to a page on one printer: named when
    // the oracle finds a fault no known entry accepts on the region
    // changed (or another of its drawing's), the page off its place, or
    // stray ink. `picture`: a copy of the printer's page, changed and put
    // back here.
    bool named(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t i, const ChangeCase& change,
               std::size_t r, qvtest::GrayPicture& picture, std::string& found) const {
        const PrinterResult& result = results[i];
        const randomjob::Page& page = result.job->pages[0];
        const randomjob::Traits& traits = result.traits[0];
        const qvtest::Placement& placement = result.placementOf[0];
        const qvtest::PixelBox touched = applyChange(picture, change, c, results, i, r);
        struct PutBack {
            qvtest::GrayPicture& picture;
            const qvtest::GrayPicture& from;
            qvtest::PixelBox box;
            ~PutBack() { qvtest::copyBox(picture, from, box); }
        } putBack{picture, pageOf(result), touched};
        if (touched.width() <= 0) {
            found = "no place for it";
            return false;
        }
        const qvtest::PlacedAreas areas = areasOf(c, c.printers[i], page, placement);
        if (change.change == Change::MovePage || change.change == Change::MovePageBack) {
            bool sharp = false;
            const qvtest::Shift shift =
                landing(c, picture, landingAreas(c, c.printers[i], page, placement, sharp), &areas);
            found = "lands " + std::to_string(shift.dx) + "," + std::to_string(shift.dy) + " pixels off";
            return std::max(std::abs(shift.dx), std::abs(shift.dy)) > kTolerances.pageSlack;
        }
        if (change.change == Change::AddBlot) {
            const qvtest::StrayInk stray = qvtest::strayInk(picture, {areas}, kTolerances.readInset / placement.scale,
                                                            kTolerances.strayLevel, !c.layout);
            found = std::to_string(stray.pixels) + " pixels of stray ink";
            return stray.pixels > kTolerances.strayPixels;
        }
        found = "passed";
        if (std::getenv("QV_PAGE_TRACE")) {
            const randomjob::Reading after = randomjob::readRegion(page.regions[r], picture, placement, traits);
            found += " (ink " + std::to_string(static_cast<long>(result.readings[0][r].area.ink)) + " before, " +
                     std::to_string(static_cast<long>(after.area.ink)) + " after, " +
                     page.statements[page.regions[r].statement].text + ")";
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

    // Whether a region read near what it should on the printer, so that
    // the change takes it past its tolerance by its own size: a line
    // within half a printer dot of its pen, a fill within 0.03 of its
    // darkness, an image within half a printer dot of its page's drawings,
    // a text's ends within a printer dot of the others' (moved) and its ink
    // within 3 % of theirs with a floor under 2 % of it (cut), a curve's
    // ink with a floor under 40 % of theirs and doubled past their bound by
    // a tenth (doubled). One that printed at its tolerance's edge tells
    // nothing of the tolerance.
    static bool readsWell(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t i,
                          std::size_t r, const randomjob::Verdict& v, const ChangeCase& change) {
        const PrinterResult& result = results[i];
        const Region& region = result.job->pages[0].regions[r];
        const randomjob::Reading& reading = result.readings[0][r];
        const randomjob::Traits& traits = result.traits[0];
        const double squareDot = 1 / (traits.deviceDots * traits.deviceDots);
        switch (change.change) {
            case Change::MoveText: {
                const Others others = othersOf(c, results, 0, r, i);
                const qvtest::DotBox& x = reading.area.inkBox;
                const qvtest::DotBox& y = others.median.inkBox;
                return !x.empty() && !y.empty() && region.em * traits.deviceDots >= kTolerances.serifEm &&
                       std::max(std::abs(x.x0 - y.x0), std::abs(x.x1 - y.x1)) * traits.deviceDots <= 1;
            }
            case Change::CutText: {
                const Others others = othersOf(c, results, 0, r, i);
                const double ink = others.median.ink;
                return ink > 0 && std::abs(reading.area.ink / ink - 1) <= 0.03 &&
                       kTolerances.textInkFloor * squareDot <= 0.02 * ink;
            }
            case Change::DropLetter: {
                // Its letter's strip printed within a tenth of the others'
                // and lies, erased, past their bound by a tenth of it.
                const Others others = othersOf(c, results, 0, r, i);
                const std::size_t k = letterStrip(others.median, region);
                if (k >= reading.area.along.size() || k >= others.median.along.size()) return false;
                const double theirs = others.median.along[k];
                return std::abs(reading.area.along[k] - theirs) <= 0.1 * theirs &&
                       theirs * (1 - kTolerances.textSpanShare - 0.1) >= randomjob::textSpanFloorOf(traits.deviceDots);
            }
            case Change::DoubleCurve:
            case Change::DoubleOneDotCurve: {
                // Doubled, its ink lies past the reading's bound (the
                // floor and textInkShare of the printers' median, its own
                // doubled ink among them) by a tenth of that at least: one
                // at the bound's lower edge (a one-dot line 0.8 of the
                // engine's) doubled may land inside it. Not a raster
                // page's pen the others print as the one-dot line: rounded
                // to whole dots it may ink twice theirs. PCL XL's one-dot
                // line: sent so, as the oracle reckons the rule.
                randomjob::Reading doubled = reading;
                doubled.area.ink *= 2;
                const double before = othersOf(c, results, 0, r, i).median.ink;
                const double theirs = othersOf(c, results, 0, r, i, &doubled).median.ink;
                const double floor = kTolerances.textInkFloor * squareDot;
                const bool past = before > 0 && floor <= 0.4 * before &&
                                  doubled.area.ink - theirs >= floor + (kTolerances.textInkShare + 0.1) * theirs;
                // A curve its entry lets ink more than the others' (a
                // raster page's pen rounded to whole dots, PCL XL's whole
                // units, PostScript's narrowest line) lies past that bound
                // too, by the same tenth.
                const double widest = std::max(randomjob::roundedOrWholeUnitCurve(region, traits),
                                               randomjob::postScriptNarrowestCurve(region, traits));
                if (change.change == Change::DoubleCurve)
                    return past && randomjob::rasterRoundingOfOneDotPen(region, traits) == 0 &&
                           (widest <= 1 || doubled.area.ink - widest * theirs >= floor + 0.1 * theirs);
                return past && traits.language == randomjob::Language::PclXl && randomjob::sentAsOneDotLine(region, traits);
            }
            case Change::ThinLine: return region.width * traits.deviceDots >= 3 && std::abs(v.measured - region.width) * traits.deviceDots <= 0.5;
            case Change::LightenHatch: {
                // Its lines' phase (a line's width over its narrower
                // extent) under 2 % of its colour: half its share, 0.125 of
                // a page language's and 0.0625 of a raster page's, is then
                // past the floors (0.06 and 0.03), a tenth of its share
                // and the phase by a hundredth at least.
                const qvtest::DotBox b = region.area.bounds();
                const double line = traits.raster ? kTolerances.rasterHatchLine : kTolerances.hatchLine;
                return line / traits.deviceDots / std::min(b.width(), b.height()) <= 0.02;
            }
            default: break;
        }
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

    // The strip of a long line whose letter the change removes: of those in
    // its middle third (away from its ends), the one the others ink most;
    // past the strips when there is none.
    static std::size_t letterStrip(const qvtest::AreaReading& others, const Region& region) {
        const qvtest::DotBox& y = others.inkBox;
        const double span = randomjob::textSpan(region), x0 = region.allowed.bounds().x0;
        std::size_t best = others.along.size();
        for (std::size_t k = 0; k < others.along.size() && !y.empty(); ++k) {
            const double middle = x0 + (k + 0.5) * span;
            if (middle < y.x0 + y.width() / 3 || middle > y.x1 - y.width() / 3) continue;
            if (best == others.along.size() || others.along[k] > others.along[best]) best = k;
        }
        return best;
    }

    // Where a blot of `pixels` square may go on the page: paper, and
    // further from every drawing's area than the reading's slack and the
    // blot; none when no such place is found.
    static qvtest::PixelBox blotPlace(const qvtest::GrayPicture& picture, const Configuration& c,
                                      const PrinterSpec& p, const randomjob::Page& page, const qvtest::Placement& pl,
                                      int pixels) {
        const double clear = (kTolerances.readInset + pixels + 4) / pl.scale;  // dots
        for (double y = clear; y < page.height - clear; y += 40)
            for (double x = clear; x < page.width - clear; x += 40) {
                const bool away = std::none_of(page.regions.begin(), page.regions.end(), [&](const Region& r) {
                    return printed(c, p, r) && r.allowed.holds({x, y}, -clear);
                });
                if (!away) continue;
                const qvtest::Point at = pl.pixelOf({x, y});
                const qvtest::PixelBox box{static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(at.x) + pixels,
                                           static_cast<int>(at.y) + pixels};
                const qvtest::PixelBox around{box.left - 3, box.top - 3, box.right + 3, box.bottom + 3};
                if (around.left < std::max(0, pl.window.left) || around.top < std::max(0, pl.window.top) ||
                    around.right > std::min(static_cast<int>(picture.width), pl.window.right) ||
                    around.bottom > std::min(static_cast<int>(picture.height), pl.window.bottom))
                    continue;
                bool paper = true;
                for (int v = around.top; v < around.bottom && paper; ++v)
                    for (int u = around.left; u < around.right && paper; ++u)
                        for (uint32_t ch = 0; ch < picture.channels; ++ch)
                            paper = paper && picture.at(static_cast<uint32_t>(u), static_cast<uint32_t>(v), ch) >
                                                 kTolerances.strayLevel;
                if (paper) return box;
            }
        return {0, 0, 0, 0};
    }

    // Makes the change; the box of pixels it may have changed (empty: no
    // place for it).
    static qvtest::PixelBox applyChange(qvtest::GrayPicture& picture, const ChangeCase& change, const Configuration& c,
                                        const std::vector<PrinterResult>& results, std::size_t i, std::size_t r) {
        const PrinterResult& result = results[i];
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
            case Change::LightenHatch: {
                const qvtest::AreaMask mask = maskAround(region.area, 0);
                qvtest::fade(picture, mask, 0.5);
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
            case Change::MoveText: {
                // Away from the others' ends, so that it lies the whole
                // move off them.
                const Others others = othersOf(c, results, 0, r, i);
                const double off = result.readings[0][r].area.inkBox.x0 - others.median.inkBox.x0 +
                                   result.readings[0][r].area.inkBox.x1 - others.median.inkBox.x1;
                const double by = (off < 0 ? -1 : 1) * kTextMove * printerDot;
                const qvtest::PixelBox box = pl.pixelsOf(region.allowed.bounds());
                const int grow = static_cast<int>(std::ceil(std::abs(by))) + 2;
                const qvtest::PixelBox around{box.left - grow, box.top - 2, box.right + grow, box.bottom + 2};
                qvtest::shiftWithin(picture, around, by, 0);
                widen(around);
                break;
            }
            case Change::CutText: {
                const qvtest::AreaMask mask = maskAround(region.allowed, kTolerances.lineReach);
                qvtest::cutRight(picture, mask, kTextCut);
                widen(mask.box);
                break;
            }
            case Change::DropLetter: {
                // The strip's own columns, the line's height and reach.
                const std::size_t k = letterStrip(othersOf(c, results, 0, r, i).median, region);
                const qvtest::DotBox b = region.allowed.bounds();
                const double span = randomjob::textSpan(region), left = b.x0 + k * span;
                const double reach = kTolerances.lineReach / pl.scale;
                qvtest::Area strip(qvtest::Figure::rect(left, b.y0 - reach, span, b.height() + 2 * reach));
                const qvtest::AreaMask mask = maskAround(strip, 0);
                qvtest::erase(picture, mask);
                widen(mask.box);
                break;
            }
            case Change::DoubleCurve:
            case Change::DoubleOneDotCurve: {
                const qvtest::AreaMask mask = maskAround(region.allowed, kTolerances.lineReach);
                qvtest::thicken(picture, mask, 2);
                widen(mask.box);
                break;
            }
            case Change::MovePage:
            case Change::MovePageBack: {
                const bool down = result.sideOf[0] % 2 == 1;
                const qvtest::PixelBox window = c.layout ? pl.window
                                                         : qvtest::PixelBox{0, 0, static_cast<int>(picture.width),
                                                                            static_cast<int>(picture.height)};
                // Dots of 600 dpi on a finer printer: 6 of its own lie within
                // the pixel a page may land off.
                const double move =
                    (change.change == Change::MovePageBack ? -6 : 6) * std::max(printerDot, kPixelsPerDot);
                qvtest::shiftWithin(picture, window, down ? 0 : move, down ? move : 0);
                widen(window);
                break;
            }
            case Change::AddBlot: {
                const qvtest::PixelBox box = blotPlace(picture, c, c.printers[i], page, pl, 3);
                if (box.width() > 0) {
                    qvtest::blot(picture, box);
                    widen(box);
                }
                break;
            }
        }
        return touched;
    }

    // Whether the configuration's layout prints the table's page (Letter,
    // either way up) at another size than its own, as the sheet model
    // places it.
    bool tablePageScaled(const Configuration& c) const {
        if (!c.layout) return false;
        for (const bool landscape : {false, true}) {
            randomjob::Job job;
            randomjob::Page page;
            page.paper = "Letter";
            page.landscape = landscape;
            job.pages.push_back(page);
            for (const sheets::Side& side : sheets::expect(sheetJob(c, job)).sides) {
                // The side's paper, a quarter inch past its imageable area
                // on every side; the cells' areas are shares of it.
                int w = 0, h = 0;
                if (!sheets::imageableArea(side.paper, w, h)) return true;
                double sheetW = w + 300.0, sheetH = h + 300.0;
                if (side.landscape) std::swap(sheetW, sheetH);
                for (const sheets::Cell& cell : side.cells) {
                    const bool turned = cell.turn == 90 || cell.turn == 270;
                    const double across =
                        turned ? (cell.area.y1 - cell.area.y0) * sheetH : (cell.area.x1 - cell.area.x0) * sheetW;
                    if (cell.pageWidth > 0 && std::abs(across / cell.pageWidth - 1) > 0.001) return true;
                }
            }
        }
        return false;
    }

    // The first seed from `from` whose one-page job has a region fit for
    // each change `wanted` asks (else for any of them), and enough drawings
    // with edges to place an image against.
    uint32_t seedFor(const Configuration& c, uint32_t from, const std::vector<bool>& wanted, randomjob::Job& job) const {
        uint32_t any = 0;
        bool anyFound = false;
        for (uint32_t seed = from; seed < from + 2000; ++seed) {
            job = jobOf(c, seed, 1, {"Letter"}, false);
            const std::vector<Region>& regions = job.pages[0].regions;
            const long placing = std::count_if(regions.begin(), regions.end(), [](const Region& r) {
                return !r.blocks.empty() && r.whole && !r.postScriptOnly;
            });
            if (placing < kTolerances.pagePlaces) continue;
            const auto fits = [&](std::size_t k) {
                return std::any_of(regions.begin(), regions.end(),
                                   [&](const Region& r) { return fitFor(kChanges[k], r, deviceDots_); });
            };
            bool all = true, some = false;
            for (std::size_t k = 0; k < std::size(kChanges); ++k)
                if (wanted[k]) {
                    all = all && fits(k);
                    some = some || fits(k);
                }
            if (all) {
                job = jobOf(c, seed, 1, {"Letter"});
                return seed;
            }
            if (some && !anyFound) {
                any = seed;
                anyFound = true;
            }
        }
        job = jobOf(c, any, 1, {"Letter"});
        return any;
    }

    // The table's rows for a configuration: its job printed on every
    // printer, each change made on each printer's page where a region fit
    // for it is held well; where no printer held one (a line every printer
    // reads in part, no text cut by a clip), the next such job, for those
    // changes alone.
    std::vector<SensitivityRow> sensitivityOf(const Configuration& c) {
        std::vector<SensitivityRow> rows;
        for (const ChangeCase& change : kChanges) {
            SensitivityRow row;
            row.configuration = c.name;
            row.change = change.name;
            row.guards = change.guards;
            rows.push_back(row);
        }
        uint32_t seed = kSensitivitySeed;
        deviceDots_ = c.dpi / 600.0;
        bool handMade = false;
        for (int attempt = 0; attempt < 12; ++attempt) {
            std::vector<bool> wanted(std::size(kChanges));
            bool more = false;
            for (std::size_t k = 0; k < std::size(kChanges); ++k) {
                rows[k].required = required(kChanges[k], deviceDots_, c, tablePageScaled(c));
                wanted[k] = rows[k].applied == 0;
                more = more || (wanted[k] && rows[k].required);
            }
            // Another job only for what every configuration must hold.
            if (!more) break;
            std::vector<bool> needed = wanted;
            for (std::size_t k = 0; k < std::size(kChanges); ++k) needed[k] = wanted[k] && rows[k].required;
            // After the first job, the page written by hand for the changes
            // its strokes are made for that the job left.
            std::vector<bool> byHand = needed;
            for (std::size_t k = 0; k < std::size(kChanges); ++k)
                byHand[k] = needed[k] && (kChanges[k].change == Change::ThinLine ||
                                          kChanges[k].change == Change::DoubleOneDotCurve);
            if (attempt > 0 && !handMade && std::find(byHand.begin(), byHand.end(), true) != byHand.end()) {
                handMade = true;
                sensitivityOf(c, handMadeJob(c, "Letter", handStrokes()), "the page written by hand", byHand, rows);
                continue;
            }
            randomjob::Job job;
            seed = seedFor(c, seed, needed, job);
            if (std::getenv("QV_PAGE_TRACE")) std::printf("%s: job of seed %u\n", c.name.c_str(), seed);
            sensitivityOf(c, job, "seed " + std::to_string(seed), wanted, rows);
            ++seed;
        }
        return rows;
    }

    void sensitivityOf(const Configuration& c, const randomjob::Job& job, const std::string& from,
                       const std::vector<bool>& wanted, std::vector<SensitivityRow>& rows) {
        std::vector<PrinterResult> results;
        const Judged judged = printAndJudge(c, job, bench_.scratch() / ("sensitivity-" + fileName(c.name)), &results);
        // Where the page landed: the next job's regions are fit for that.
        for (const PrinterResult& result : results)
            if (!result.traits.empty() && result.read[0]) deviceDots_ = std::min(deviceDots_, result.traits[0].deviceDots);
        for (const Failure& f : judged.failures)
            if (f.fault.kind == randomjob::FaultKind::Printing) rows.front().missed.push_back(f.text());
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].sides.empty() || !results[i].read[0]) continue;
            qvtest::GrayPicture picture = pageOf(results[i]);
            for (std::size_t k = 0; k < std::size(kChanges); ++k) {
                if (!wanted[k]) continue;
                const ChangeCase& change = kChanges[k];
                const PrinterResult& result = results[i];
                std::size_t r = 0;
                const randomjob::Page& page = job.pages[0];
                if (!wholePage(change.change)) {
                    // The first region fit for it that the printer holds
                    // whole (a text cut short: held to its ink); of lines,
                    // the widest, of curves doubled the thinnest (the pens
                    // known entries speak of), of PCL XL's one-dot lines
                    // the widest pen (the engine's line inks the most
                    // against it: the entry's upper side is nearest).
                    const randomjob::Skip held =
                        change.change == Change::CutText ? randomjob::Skip::ClippedTextExtent : randomjob::Skip::None;
                    std::size_t chosen = page.regions.size();
                    for (r = 0; r < page.regions.size(); ++r) {
                        if (!fitFor(change, page.regions[r], result.traits[0].deviceDots) ||
                            !printed(c, c.printers[i], page.regions[r]))
                            continue;
                        const randomjob::Verdict v = verdictOn(c, results, 0, r, i);
                        if (!v.held || v.fault || v.why != held || !readsWell(c, results, i, r, v, change)) continue;
                        if (chosen == page.regions.size() ||
                            (change.kind == Kind::Line && page.regions[r].width > page.regions[chosen].width) ||
                            (change.change == Change::DoubleCurve && page.regions[r].pen < page.regions[chosen].pen) ||
                            (change.change == Change::DoubleOneDotCurve && page.regions[r].pen > page.regions[chosen].pen))
                            chosen = r;
                        if (change.kind != Kind::Line && change.kind != Kind::Curve) break;
                    }
                    if (chosen == page.regions.size()) continue;
                    r = chosen;
                }
                std::string found;
                const bool said = named(c, results, i, change, r, picture, found);
                if (found == "no place for it") continue;
                ++rows[k].applied;
                if (std::getenv("QV_PAGE_TRACE"))
                    std::printf("%s / %s: %s: %s\n", c.name.c_str(), c.printers[i].name.c_str(), change.name, found.c_str());
                if (said) {
                    ++rows[k].named;
                    continue;
                }
                rows[k].missed.push_back(c.printers[i].name + " (" + from + "), " +
                                             (wholePage(change.change) ? std::string("the page")
                                                  : regionName(page, page.regions[r])) +
                                             ": " + found);
            }
        }
    }

    double deviceDots_ = 1;  // the least printer dots a dot of the page the configuration's printers landed at
};

namespace {

std::vector<std::string> configurationNames() {
    std::vector<std::string> names;
    for (const Configuration& c : configurations()) names.push_back(c.name);
    return names;
}

std::string rowName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char ch : info.param) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

}  // namespace

// The oracle's own test: from a real rendered page of the configuration,
// on each of its printers, each change of the table made and named. It
// fails where a tolerance or a known entry grows past what the oracle
// exists to catch, and where no printer holds a region for a change.
TEST_P(PageOracleSensitivity, NamesEveryChange) {
    const Configuration* c = configurationNamed(GetParam());
    ASSERT_NE(c, nullptr);
    const std::vector<SensitivityRow> rows = sensitivityOf(*c);
    std::string table = "sensitivity table (changes named / made, on the printers of " + c->name + "):\n";
    std::string missed;
    for (const SensitivityRow& row : rows) {
        table += "  " + row.change + " (guards " + row.guards + "): " +
                 (row.required || row.applied ? std::to_string(row.named) + " / " + std::to_string(row.applied)
                                              : std::string("none: no region of its pages can hold it here")) +
                 "\n";
        for (const std::string& m : row.missed) missed += "\n" + row.change + ": " + m;
        if (row.required) {
            EXPECT_GT(row.applied, 0) << row.change << ": no printer holds a region for it";
        }
    }
    std::printf("%s", table.c_str());
    EXPECT_TRUE(missed.empty()) << "changes the oracle did not name:" << missed;
}

INSTANTIATE_TEST_SUITE_P(Configurations, PageOracleSensitivity, ::testing::ValuesIn(configurationNames()), rowName);

}  // namespace qvt_page_oracle_sensitivity_test
