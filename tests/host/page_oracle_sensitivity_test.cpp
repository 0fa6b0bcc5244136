// The page oracle's sensitivity table: changes made to real rendered
// pages of every configuration (a region erased, an image shifted, a line
// thinned, a text dropped, a fill lightened, a page moved) that the oracle
// must name. It fails where a tolerance or a known entry grows past what
// the oracle exists to catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_sensitivity_test {

namespace {

using namespace pageoracle;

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
    {Change::MovePage, Kind::Fill, "move a page 6 printer dots"},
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

class PageOracleSensitivity : public PageOracle {
protected:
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
            if (std::getenv("QV_PAGE_TRACE")) {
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
                qvtest::shiftWithin(picture, window, down ? 0 : 6 * printerDot, down ? 6 * printerDot : 0);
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
};

}  // namespace

// From a real rendered page of each configuration, on each of its
// printers, a region of each kind erased, an image shifted 3 printer dots,
// a line thinned by 2, a text line dropped, a fill lightened by 0.15 and
// the page moved 6 dots in its cell: the oracle names each. The table runs
// as three tests (the host tests' shards share them out): the
// configurations of pages printed as they are, the layouts on the stock,
// colour and raster printers and of both orientations, and the layouts
// with application PostScript and on other margins.
void PageOracleSensitivity::sensitivityTable(const std::function<bool(const Configuration&)>& part) {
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

namespace {

bool otherPrinters(const Configuration& c) {
    return c.postScript || !c.marginsModel.empty();
}

}  // namespace

TEST_F(PageOracleSensitivity, TheSensitivityTableNamesEveryChangeOnEveryPlainConfiguration) {
    sensitivityTable([](const Configuration& c) { return !c.layout; });
}

TEST_F(PageOracleSensitivity, TheSensitivityTableNamesEveryChangeUnderEveryLayout) {
    sensitivityTable([](const Configuration& c) { return c.layout && !otherPrinters(c); });
}

TEST_F(PageOracleSensitivity, TheSensitivityTableNamesEveryChangeUnderEveryLayoutWithApplicationDataOrOtherMargins) {
    sensitivityTable([](const Configuration& c) { return c.layout && otherPrinters(c); });
}

}  // namespace qvt_page_oracle_sensitivity_test
