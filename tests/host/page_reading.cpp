#include "page_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace randomjob {

bool simulatedBold(const std::string& family) {
    return family == "Droid Sans Fallback Bold" || family == "Noto Mono Bold";
}

// The tolerances, each with why it is what it is. A change here widens or
// narrows what the oracle catches: the sensitivity table of
// page_oracle_test.cpp holds it to naming a lost or moved drawing.
// "Dots" are the page's (600 to the inch), "printer dots" the printer's
// where the page landed, "pixels" the pictures' (300 to the inch).
const Tolerances kTolerances = {
    .halftoneCell = 8,               // printer dots across a halftone cell: a grey averages to its level over it
    .readInset = 2.5,                // pixels a fill or hatch is read inside its edges: an edge lands a dot either way, blurred
    .lineReach = 2,                  // pixels a line, curve or text is read past its figure: its edges blur
    .greyEnds = 0.05,                // a channel darker than this and lighter than its complement is a halftone
    .fillPixels = 12,                // fewer pixels of a fill are its edges' blur
    .greyFillPixels = 150,           // a grey averages to its darkness over several cells only
    .fillDarkness = 0.08,            // a halftone's mean darkness against its level, either way
    .applicationFillDarkness = 0.1,  // application PostScript is halftoned by the printer's own screen
    .hatchPixels = 40,               // fewer pixels of a hatch hold too few of its lines
    .hatchLine = 8,                  // printer dots across a page language's hatch line: its phase in a sliver
    .rasterHatchLine = 1,            // and a raster page's
    .hatchPitch = 32,                // printer dots from a page language's hatch line to the next: a narrower sliver may hold none
    .rasterHatchPitch = 8,           // the same on a raster page (one-dot lines)
    .hatchShareFloor = 0.06,         // a hatch's share either way: its lines' edges blur
    .rasterHatchShareFloor = 0.03,   // a raster page's one-dot lines do not: measured within 0.016 (45 hatches)
    .hatchShareSlope = 0.1,          // and a tenth of its share
    .hatchEdge = 5,                  // printer dots a hatch's extent across is measured inside its edges
    .hatchWayPixels = 400,           // fewer pixels are too few to tell a hatch's way
    .hatchWayDarkness = 0.85,        // lighter lines are halftoned across their way
    .hatchWayAcross = 128,           // printer dots across: four of a hatch's lines to tell its way
    .hatchWayWeakest = 0.1,          // a hatch's way explains at least this much of its variance
    .hatchWayRatio = 1.5,            // and this many times any other way's
    .lineLength = 60,                // dots: a shorter line is mostly its caps
    .lightPen = 0.3,                 // a lighter pen shows its width now and then only
    .halftonedPen = 0.9,             // a lighter pen is halftoned
    .thinGreyPen = 3,                // printer dots: a grey pen narrower may miss every dark cell
    .greyPenShown = 0.3,             // a grey pen within a cell shows this share of its width at least
    .lineDot = 1,                    // printer dots a line's width may be off either way
    .wideLine = 0.1,                 // and a tenth of its width wider (its edges' blur)
    .thinLine = 0.8,                 // the thinnest line inks this share of a dot a step at least
    .narrowLine = 0.5,               // a pen prints half its width at least
    .greyLine = 0.03,                // a grey line's halftone averages within this of its darkness
    .scaledPen = 0.25,               // printer dots a pen on a page printed off its dots rounds either way
    .textNoInk = 1,                  // square dots: a whole text with less printed nothing
    .textInkFloor = 400,             // square printer dots a text's or curve's ink may differ from the others'
    .textInkShare = 0.2,             // and this share of theirs
    .textSpanFloor = 100,            // square printer dots a strip of half an em along a text's line may differ from the others'
    .textSpanShare = 0.3,            // and this share of theirs: a letter lost is most of its strip's ink
    .ownFontInkShare = 0.5,          // a printer's own font: other strokes of the same widths
    .boxesInk = 0.3,                 // boxes of letters a face lacks show this share of the others' ink
    .textEdge = 6,                   // printer dots a text's ink box may lie off the others'
    .halftonedTextEdge = 10,         // a grey or coloured text's edges are its halftone cells'
    .ownFontWidth = 0.03,            // a printer font's letters: this share of the line's width
    .ownFontEm = 0.15,               // and of an em, their own heights
    .tinyEm = 40,                    // printer dots an em under which a thin stroke at an end tips over the level
    .tinyEdge = 0.7,                 // ems its ink's end may move then
    .serifEm = 130,                  // printer dots an em under which a serif's foot (a thirtieth of an em) is under two pixels tall
    .serifEdge = 0.07,               // ems its ink's end may move then: the foot's reach past its stem tips over the level
    .extraLightEm = 75,              // printer dots an em under which an extra-light face's stems drop out
    .lostShare = 0.3,                // a region with less of what it should print printed nothing of it
    .lostInk = 40,                   // square printer dots of the others' ink under which a loss cannot be told
    .plentyInk = 1600,               // and over which nothing excuses one (a 2-dot stroke 800 dots long: no thin stroke, halftone cell or sliver)
    .imageSearch = 5,                // pixels an image's place is looked for either way
    .imagePlace = 1.75,              // printer dots an image may lie off its page's drawings: each edge a dot either way
    .imageAlone = 2.5,               // or off its place, on a page of too few drawings to place the page by
    .imageContrast = 0.5,            // darkness summed over an edge's pixels: less shows no edge to place by
    .imageGain = 0.5,                // an image's edges print at least half and at most twice their darkness
    .pagePlaces = 3,                 // drawings with edges that place a page (their median) at least
    .pageReach = 6,                  // pixels a page printed alone is looked for either way
    .layoutReach = 12,               // pixels a page laid out on a sheet is looked for either way
    .pageSlack = 1,                  // pixels a page may land off its place: a printer dot, rounded each way
    .strayLevel = 230,               // a pixel darker is ink where nothing was drawn
    .landingSlack = 0.25,            // pixels the areas a page is found by are grown: less than a pixel sampled at its centre
    .strayPixels = 3,                // more such pixels are a fault
    .paperSlack = 3,                 // pixels a side may be off its paper's size (whole points, millimetres)
};

namespace {

const Tolerances& T = kTolerances;

std::string fixed(double v, int digits = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// The reading's level for a text's ink box: half its colour's darkness.
int inkLevelOf(const Region& r, bool colour) {
    double d[3];
    darknessOf(r.colour, colour, d);
    const double darkest = std::max({d[0], d[1], d[2]});
    return static_cast<int>(255 * (1 - darkest / 2));
}

// The margin a region is read with: inside, away from its edges; or, for
// what runs along a line, grown to take its edges in.
double marginOf(const Region& r, const qvtest::Placement& placement) {
    const double pixel = 1 / placement.scale;
    switch (r.kind) {
        case Kind::Fill:
        case Kind::Hatch: return r.inset + T.readInset * pixel;
        default: return -T.lineReach * pixel;
    }
}

// How far a hatch's area reaches across its lines (dots): its mean
// height over its columns for lines along the rows, its mean width over
// its rows for lines down the columns, the less of the two otherwise;
// read `margin` dots inside.
double extentAcross(const qvtest::Area& area, double margin, const std::string& style) {
    const qvtest::DotBox b = area.bounds();
    if (b.empty()) return 0;
    const double step = 4;
    const int columns = static_cast<int>(b.width() / step) + 1, rows = static_cast<int>(b.height() / step) + 1;
    std::vector<int> perColumn(static_cast<std::size_t>(columns)), perRow(static_cast<std::size_t>(rows));
    long inside = 0;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            if (area.holds({b.x0 + (i + 0.5) * step, b.y0 + (j + 0.5) * step}, margin)) {
                ++perColumn[static_cast<std::size_t>(i)];
                ++perRow[static_cast<std::size_t>(j)];
                ++inside;
            }
    if (!inside) return 0;
    auto used = [](const std::vector<int>& v) { return std::count_if(v.begin(), v.end(), [](int n) { return n > 0; }); };
    const double height = inside * step / used(perColumn), width = inside * step / used(perRow);
    if (style == "horizontal") return height;
    if (style == "vertical") return width;
    return std::min(height, width);
}

// The darkness a region prints with, its channels' mean.
double meanDarkness(const Colour& colour, bool colourPrinter) {
    double d[3];
    darknessOf(colour, colourPrinter, d);
    return colourPrinter ? (d[0] + d[1] + d[2]) / 3 : d[0];
}

// --- An image's place ----------------------------------------------------------------------

// A profile averaged over `width` of its entries (a halftone cell: its
// pattern's period drops out).
std::vector<double> smoothed(const std::vector<double>& v, int width) {
    std::vector<double> out(v.size(), 0);
    const int half = width / 2;
    for (std::size_t i = 0; i < v.size(); ++i) {
        double sum = 0;
        int n = 0;
        for (int k = -half; k < width - half; ++k) {
            const long j = static_cast<long>(i) + k;
            if (j < 0 || j >= static_cast<long>(v.size())) continue;
            sum += v[static_cast<std::size_t>(j)];
            ++n;
        }
        out[i] = n ? sum / n : 0;
    }
    return out;
}

// The shift (pixels) that lays `model` best on `seen` (with a gain for a
// printer's darker or lighter greys), within `reach` either way; NAN
// where the model has no edge to place by.
double bestOffset(const std::vector<double>& seen, const std::vector<double>& model, double reach, double& gain) {
    const std::size_t n = seen.size();
    gain = 0;
    if (n != model.size() || n < 4) return NAN;
    double contrast = 0;
    for (std::size_t i = 1; i < n; ++i) contrast = std::max(contrast, std::abs(model[i] - model[i - 1]));
    if (contrast < T.imageContrast) return NAN;
    const long margin = static_cast<long>(std::ceil(reach)) + 1;
    auto at = [&](double x) {
        if (x <= 0) return model.front();
        if (x >= static_cast<double>(n - 1)) return model.back();
        const std::size_t i = static_cast<std::size_t>(x);
        const double f = x - static_cast<double>(i);
        return model[i] * (1 - f) + model[i + 1] * f;
    };
    double best = NAN, bestError = 0;
    for (double s = -reach; s <= reach + 1e-9; s += 0.05) {
        double cross = 0, square = 0, own = 0;
        for (long i = margin; i + margin < static_cast<long>(n); ++i) {
            const double m = at(static_cast<double>(i) - s), v = seen[static_cast<std::size_t>(i)];
            cross += m * v;
            square += m * m;
            own += v * v;
        }
        if (square <= 0) continue;
        const double error = own - cross * cross / square;
        if (std::isnan(best) || error < bestError - 1e-9 || (std::abs(error - bestError) <= 1e-9 && std::abs(s) < std::abs(best))) {
            best = s;
            bestError = error;
            gain = cross / square;
        }
    }
    return best;
}

// The darkness an image's blocks should print summed over the pixel
// columns (or rows) of `box`: each block's darkness times its share of
// each pixel.
std::vector<double> modelProfile(const Region& r, const qvtest::Placement& pl, const qvtest::PixelBox& box, bool columns,
                                 bool colour) {
    const int count = columns ? box.width() : box.height();
    std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), 0);
    // The other axis's span of the box in dots.
    const double acrossFrom = columns ? (box.top - pl.originY) / pl.scale : (box.left - pl.originX) / pl.scale;
    const double acrossTo = columns ? (box.bottom - pl.originY) / pl.scale : (box.right - pl.originX) / pl.scale;
    for (const Block& b : r.blocks) {
        const double d = meanDarkness(b.colour, colour);
        const double lo = columns ? b.box.x0 : b.box.y0, hi = columns ? b.box.x1 : b.box.y1;
        const double otherLo = columns ? b.box.y0 : b.box.x0, otherHi = columns ? b.box.y1 : b.box.x1;
        const double across = std::max(0.0, std::min(otherHi, acrossTo) - std::max(otherLo, acrossFrom)) * pl.scale;
        if (across <= 0 || d <= 0) continue;
        for (int i = 0; i < count; ++i) {
            const int pixel = (columns ? box.left : box.top) + i;
            const double origin = columns ? pl.originX : pl.originY;
            const double from = (pixel - origin) / pl.scale, to = (pixel + 1 - origin) / pl.scale;
            const double along = std::max(0.0, std::min(hi, to) - std::max(lo, from)) * pl.scale;
            out[static_cast<std::size_t>(i)] += d * along * across;
        }
    }
    return out;
}

Reading placeImage(const Region& r, const qvtest::GrayPicture& picture, const qvtest::Placement& pl,
                   const Traits& t) {
    Reading reading;
    if (!r.whole || r.blocks.empty()) return reading;
    qvtest::DotBox image = r.blocks.front().box;
    for (const Block& b : r.blocks) image = {std::min(image.x0, b.box.x0), std::min(image.y0, b.box.y0),
                                             std::max(image.x1, b.box.x1), std::max(image.y1, b.box.y1)};
    const double cellPixels = T.halftoneCell / t.deviceDots * pl.scale;
    const double grow = (cellPixels + T.imageSearch + 2) / pl.scale;
    const qvtest::DotBox box{image.x0 - grow, image.y0 - grow, image.x1 + grow, image.y1 + grow};
    const qvtest::Profiles seen = qvtest::profilesOf(picture, pl, box);
    // Cut by the window or the picture: its outer edges not all there.
    if (seen.box.width() <= 0 || seen.box.height() <= 0 || !(seen.box.width() == pl.pixelsOf(box).width() &&
                                                            seen.box.height() == pl.pixelsOf(box).height()))
        return reading;
    const int width = std::max(1, static_cast<int>(std::lround(cellPixels)));
    double gainX = 0, gainY = 0;
    const double dx = bestOffset(smoothed(seen.columns, width),
                                 smoothed(modelProfile(r, pl, seen.box, true, t.colour), width), T.imageSearch, gainX);
    const double dy = bestOffset(smoothed(seen.rows, width), smoothed(modelProfile(r, pl, seen.box, false, t.colour), width),
                                 T.imageSearch, gainY);
    if (std::isnan(dx) && std::isnan(dy)) return reading;
    reading.placed = true;
    reading.gain = std::isnan(dx) ? gainY : std::isnan(dy) ? gainX : std::min(gainX, gainY);
    const double toPrinterDots = t.deviceDots / pl.scale;
    reading.dx = std::isnan(dx) ? 0 : dx * toPrinterDots;
    reading.dy = std::isnan(dy) ? 0 : dy * toPrinterDots;
    return reading;
}

// --- Checks ---------------------------------------------------------------------------------

Verdict notHeld(Skip why) { return {false, why, {}}; }
Verdict held(Skip part = Skip::None) { return {true, part, {}}; }
Verdict failed(Fault fault, Skip part = Skip::None) { return {true, part, std::move(fault)}; }

Fault fault(FaultKind kind, double measured, double expected, double low, double high, std::string detail = "") {
    Fault f;
    f.kind = kind;
    f.measured = measured;
    f.expected = expected;
    f.low = low;
    f.high = high;
    f.detail = std::move(detail);
    return f;
}

// What a region printed of what it should print there, in the one measure
// each kind has: a fill's darkness against its colour's, a hatch's against
// its lines' share of that, a line's ink against its pen's, an image's
// edges' darkness against its blocks', a text's or a curve's ink against
// the others' (`others`, where it is held against them; on its own, a
// whole text's against any ink at all). `told`: whether it should print
// enough for a loss to show. Every fault's `lost` is reckoned from it.
struct PrintedShare {
    double share = 1;
    bool told = false;
};

PrintedShare printedShare(const Region& r, const Reading& reading, const Traits& t,
                          const qvtest::AreaReading* others = nullptr) {
    const qvtest::AreaReading& a = reading.area;
    const int channels = t.colour ? 3 : 1;
    double want[3];
    darknessOf(r.colour, t.colour, want);
    double mean = 0, wantMean = 0;
    for (int c = 0; c < channels; ++c) {
        mean += a.darkness[c] / channels;
        wantMean += want[c] / channels;
    }
    const auto ratio = [](double printed, double should) { return should > 0 ? printed / should : 1.0; };
    PrintedShare p;
    switch (r.kind) {
        case Kind::Fill:
            // Visibly dark: darker than a halftone's tolerance (a
            // pattern's share of its colour).
            wantMean *= r.share;
            p.told = wantMean > (r.postScriptOnly ? T.applicationFillDarkness : T.fillDarkness);
            p.share = ratio(mean, wantMean);
            break;
        case Kind::Hatch: {
            const double expected = hatchShare(r.hatch, t.raster) * wantMean;
            // A sliver narrower than the lines' pitch may hold none of them.
            const double across = extentAcross(r.area, r.inset + T.hatchEdge / t.deviceDots, r.hatch);
            p.told = expected > 0 && across * t.deviceDots >= (t.raster ? T.rasterHatchPitch : T.hatchPitch);
            p.share = ratio(mean, expected);
            break;
        }
        case Kind::Line: {
            // The thinnest line inks a printer dot a step of its longer axis.
            const double darkness = (want[0] + want[1] + want[2]) / 3;
            const double pen = r.width > 0 ? r.width : r.steps / t.deviceDots;
            p.told = r.length >= T.lineLength && darkness >= T.lightPen;
            p.share = ratio(a.ink, (pen * r.length + r.capArea) * darkness);
            break;
        }
        case Kind::Image:
            p.told = reading.placed;
            p.share = reading.gain;
            break;
        case Kind::Text:
        case Kind::Curve:
            if (others) {
                p.told = others->ink >= T.lostInk / (t.deviceDots * t.deviceDots);
                p.share = ratio(a.ink, others->ink);
            } else {
                p.told = r.kind == Kind::Text && r.whole;
                p.share = a.ink >= T.textNoInk ? 1 : 0;
            }
            break;
    }
    return p;
}

bool lostOf(const Region& r, const Reading& reading, const Traits& t, const qvtest::AreaReading* others = nullptr) {
    const PrintedShare p = printedShare(r, reading, t, others);
    return p.told && p.share < T.lostShare;
}

// A verdict's fault marked lost or not, by what its region printed.
Verdict reckoned(Verdict v, const Region& r, const Reading& reading, const Traits& t,
                 const qvtest::AreaReading* others = nullptr) {
    if (v.fault) v.fault.lost = lostOf(r, reading, t, others);
    return v;
}

// A pattern's tile of whole ramps of eight across and down (every row and
// column of it holds each step of its ramp) is constant along its rising
// diagonal (x + y constant): at 1 bit four pixels of the colour and four
// white, at more eight steps from the colour to white. It is held to run
// that way as a hatch's lines are, where its colour prints whole (its
// darkest step not halftoned across its lines) and its page is not
// printed smaller (its lines' pitch under four of the pictures' pixels).
// A deeper tile's lighter steps are halftoned, but the halftone's dots
// average out along a line as they do across the rows and columns, which
// hold every step alike. A tile whose rows were cut, stretched or shifted
// runs another way.
Verdict patternWay(const Region& r, const Reading& reading, const Traits& t) {
    int w = 0, h = 0, bits = 0;
    if (std::sscanf(r.pattern.c_str(), "%d %d %d", &w, &h, &bits) != 3 || w % 8 || h % 8 || t.deviceDots < 0.95)
        return held();
    const qvtest::AreaReading& a = reading.area;
    double colour[3];
    darknessOf(r.colour, t.colour, colour);
    if (a.pixels < T.hatchWayPixels || std::min({colour[0], colour[1], colour[2]}) < T.hatchWayDarkness ||
        extentAcross(r.area, r.inset + T.hatchEdge / t.deviceDots, "") < T.hatchWayAcross / t.deviceDots)
        return held();
    // A raster page's pattern is the engine's tile at a printer dot a
    // pixel: at 1200 dpi its lines, four dots on and four off, are a pixel
    // each of the 300-dpi pictures, a checkerboard that its rising and its
    // falling means explain alike (both 1.00). Its darkness is held, its
    // way untold, as a hatch's there.
    if (t.raster && t.dpi > 600) return held(Skip::HatchWayFine);
    const double rising = a.lines[3], others = std::max({a.lines[0], a.lines[1], a.lines[2]});
    if (rising >= T.hatchWayWeakest && rising >= T.hatchWayRatio * others) return held();
    static const char* const kDirections[] = {"rows", "columns", "falling", "rising"};
    std::string d;
    for (int i = 0; i < 4; ++i) d += std::string(i ? ", " : "") + kDirections[i] + " " + fixed(a.lines[i]);
    return failed(fault(FaultKind::HatchWay, rising, T.hatchWayRatio * others,
                        std::max(T.hatchWayWeakest, T.hatchWayRatio * others), 1,
                        "its pattern's lines do not run along its rising diagonal (" + d + ")"));
}

Verdict checkFill(const Region& r, const Reading& reading, const Traits& t) {
    const qvtest::AreaReading& a = reading.area;
    const int channels = t.colour ? 3 : 1;
    double want[3];
    darknessOf(r.colour, t.colour, want);
    // A pattern prints its tile's share of its colour: its ramp repeats
    // every eight printer dots along the diagonal, as a halftone's cell.
    for (double& w : want) w *= r.share;
    // A grey between black and white is a halftone: it averages to its
    // darkness over several of its cells only.
    bool grey = !r.pattern.empty();
    for (int c = 0; c < channels; ++c) grey = grey || (want[c] > T.greyEnds && want[c] < 1 - T.greyEnds);
    if (a.pixels < (grey ? T.greyFillPixels : T.fillPixels)) return notHeld(grey ? Skip::FewPixelsOfAGrey : Skip::FewPixels);
    const double tolerance = r.postScriptOnly ? T.applicationFillDarkness : T.fillDarkness;
    // A grey sliver a few halftone cells across averages over the cells'
    // rows it happens to hold: their phase, up to a cell's share of it.
    const double across = grey ? extentAcross(r.area, r.inset, "") : 0;
    const double cellShare = across > 0 ? std::min(1.0, T.halftoneCell / t.deviceDots / across) : 0;
    int worst = -1;
    double worstOff = 0;
    for (int c = 0; c < channels; ++c) {
        const double allowed = tolerance + cellShare * std::min(want[c], 1 - want[c]);
        const double off = std::abs(a.darkness[c] - want[c]) - allowed;
        if (off > 0 && off > worstOff) {
            worst = c;
            worstOff = off;
        }
    }
    if (worst < 0) return patternWay(r, reading, t);
    std::string detail;
    for (int c = 0; c < channels; ++c)
        detail += (c ? "/" : "") + fixed(a.darkness[c]) + " against " + fixed(want[c]);
    const double allowed = tolerance + cellShare * std::min(want[worst], 1 - want[worst]);
    return failed(fault(FaultKind::Darkness, a.darkness[worst], want[worst], want[worst] - allowed,
                        want[worst] + allowed, "darkness " + detail));
}

Verdict checkHatch(const Region& r, const Reading& reading, const Traits& t) {
    const qvtest::AreaReading& a = reading.area;
    if (a.pixels < T.hatchPixels) return notHeld(Skip::FewPixels);
    const int channels = t.colour ? 3 : 1;
    double want[3];
    darknessOf(r.colour, t.colour, want);
    const double share = hatchShare(r.hatch, t.raster);
    double expected[3];
    for (int c = 0; c < 3; ++c) expected[c] = share * want[c];
    // How far the area reaches across its lines (dots). A sliver narrower
    // than the lines' pitch may hold none of them.
    const double across = extentAcross(r.area, r.inset + T.hatchEdge / t.deviceDots, r.hatch);
    // A raster page's hatch lines are one dot wide, eight apart (the
    // engine's pattern: half a page language's share, hatchShare), a grey
    // or a colour dithered along them: held to their share of its colour
    // as a page language's are.
    // A clip may leave a sliver of the hatch, a few of its lines across:
    // which of them fall in it is the lines' phase, a line's width more or
    // less in the share.
    const double phaseSlack = across > 0 ? (t.raster ? T.rasterHatchLine : T.hatchLine) / t.deviceDots / across : 1;
    for (int c = 0; c < channels; ++c) {
        const double allowed = (t.raster ? T.rasterHatchShareFloor : T.hatchShareFloor) + T.hatchShareSlope * expected[c] +
                               phaseSlack * want[c];
        if (std::abs(a.darkness[c] - expected[c]) > allowed) {
            Fault f = fault(FaultKind::HatchShare, a.darkness[c], expected[c], expected[c] - allowed,
                            expected[c] + allowed,
                            "darkness " + fixed(a.darkness[c]) + ", not " + fixed(expected[c]) + " (a hatch's lines on white)");
            return failed(f);
        }
    }
    // Next to none of its lines' ink is a loss, even of a hatch so light
    // that its share's floor would pass it.
    if (lostOf(r, reading, t)) {
        const double printed = printedShare(r, reading, t).share;
        return failed(fault(FaultKind::HatchShare, printed, 1, T.lostShare, 1,
                            "a hatch's lines print " + fixed(printed) + " of their share of its colour"));
    }
    // Its lines run where the style says: rows, columns, falling or rising
    // diagonals. Lines in a grey or a colour are halftoned: the halftone's
    // own pattern runs across them. A few lines across are too few to tell.
    if (a.pixels < T.hatchWayPixels) return held(Skip::HatchWayFewPixels);
    if (std::min({want[0], want[1], want[2]}) < T.hatchWayDarkness) return held(Skip::HatchWayHalftoned);
    if (extentAcross(r.area, r.inset + T.hatchEdge / t.deviceDots, "") < T.hatchWayAcross / t.deviceDots)
        return held(Skip::HatchWayNarrow);
    // The engine's hatch lines are eight of the printer's dots apart: at
    // 1200 dpi two pixels of the 300-dpi pictures, averaged into an even
    // grey there, their way untold.
    if (t.raster && t.dpi > 600)
        return held(Skip::HatchWayFine);
    const bool strong[4] = {r.hatch == "horizontal" || r.hatch == "cross", r.hatch == "vertical" || r.hatch == "cross",
                            r.hatch == "fdiagonal" || r.hatch == "diagcross", r.hatch == "bdiagonal" || r.hatch == "diagcross"};
    double weakest = 1, strongestOther = 0;
    for (int i = 0; i < 4; ++i) {
        if (strong[i]) weakest = std::min(weakest, a.lines[i]);
        else strongestOther = std::max(strongestOther, a.lines[i]);
    }
    if (weakest < T.hatchWayWeakest || weakest < T.hatchWayRatio * strongestOther) {
        static const char* const kDirections[] = {"rows", "columns", "falling", "rising"};
        std::string d;
        for (int i = 0; i < 4; ++i) d += std::string(i ? ", " : "") + kDirections[i] + " " + fixed(a.lines[i]);
        Fault f = fault(FaultKind::HatchWay, weakest, T.hatchWayRatio * strongestOther,
                        std::max(T.hatchWayWeakest, T.hatchWayRatio * strongestOther), 1,
                        "its lines do not run as a " + r.hatch + " hatch's (" + d + ")");
        return failed(f);
    }
    return held();
}

Verdict checkLine(const Region& r, const Reading& reading, const Traits& t) {
    const qvtest::AreaReading& a = reading.area;
    double want[3];
    darknessOf(r.colour, t.colour, want);
    const double darkness = (want[0] + want[1] + want[2]) / 3;
    if (r.length < T.lineLength) return notHeld(Skip::ShortLine);
    // A light pen is a halftone: a line of it shows its width only now and then.
    if (darkness < T.lightPen) return notHeld(Skip::LightPen);
    const double dot = 1 / t.deviceDots;  // a printer dot in the page's dots
    // A grey line narrower than a few of the printer's dots meets the
    // halftone's cells as it happens to run: all of a cell's ink or none
    // (a slanted one may miss every dark cell). Within a cell it is inked
    // in whole cells: held to show only.
    const bool halftoned = darkness < T.halftonedPen;
    const double pen = r.width > 0 ? r.width : dot;
    if (halftoned && pen < T.thinGreyPen * dot) return notHeld(Skip::ThinGreyPen);
    const double measured = (a.ink - r.capArea * darkness) / (r.length * darkness);
    if (halftoned && pen < T.halftoneCell * dot) {
        if (measured < T.greyPenShown * pen)
            return failed(fault(FaultKind::LineWidth, measured, pen, T.greyPenShown * pen, 1e9,
                                "a line " + fixed(measured) + " dots wide, not " + fixed(pen)),
                          Skip::GreyPenInACell);
        return held(Skip::GreyPenInACell);
    }
    // The thinnest line is a pixel a step of its longer axis: a diagonal
    // one inks 0.71 of a dot along each dot of its length.
    const double w = r.width > 0 ? r.width : dot * r.steps;
    // A grey's halftone averages to its darkness within a few hundredths:
    // as much of a wide line's width.
    const double greySlack = halftoned ? w * T.greyLine / darkness : 0;
    // A pen scaled with its page is rounded to whole dots of the printer.
    const double rounding = t.layout || std::abs(t.deviceDots - 1) > 0.01 ? T.scaledPen * dot : 0;
    // The thinnest line: on a page printed larger a printer's dot, less
    // than one of the page's.
    const double low = (r.width > 0 ? std::max(w - T.lineDot * dot - rounding, T.narrowLine * w)
                                    : T.thinLine * r.steps * std::min(dot, 1.0)) -
                       greySlack;
    const double high = w + T.lineDot * dot + rounding + T.wideLine * w + greySlack;
    // A clip's edge along the line moves the part of its width shown by up
    // to a dot as each printer rounds the clip, over the length it runs
    // along; a dash's or a cap's end a clip may cut, a pen's width.
    const double cutSlack = dot * r.cutAlong / r.length;
    const double endSlack = (r.dashEnds * w * dot + r.capDoubt) / r.length + cutSlack;
    if (measured < low - endSlack || measured > high + endSlack)
        return failed(fault(FaultKind::LineWidth, measured, w, low - endSlack, high + endSlack,
                            "a line " + fixed(measured) + " dots wide, not " + fixed(w)));
    Verdict v = held();
    v.measured = measured;
    v.low = low - endSlack;
    v.high = high + endSlack;
    return v;
}

}  // namespace

// --- Names ---------------------------------------------------------------------------------

const char* faultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::None: return "none";
        case FaultKind::Darkness: return "darkness";
        case FaultKind::HatchShare: return "hatch share";
        case FaultKind::HatchWay: return "hatch way";
        case FaultKind::LineWidth: return "line width";
        case FaultKind::NoInk: return "no ink";
        case FaultKind::Ink: return "ink against the others";
        case FaultKind::Extent: return "extent against the others";
        case FaultKind::ImagePlace: return "image place";
        case FaultKind::PageLanding: return "page landing";
        case FaultKind::StrayInk: return "stray ink";
        case FaultKind::Printing: return "printing";
    }
    return "?";
}

const char* skipName(Skip skip) {
    switch (skip) {
        case Skip::None: return "none";
        case Skip::AgainstOthers: return "held against the others only";
        case Skip::FewOthers: return "fewer than two others read it";
        case Skip::FewPixels: return "too few pixels shown";
        case Skip::FewPixelsOfAGrey: return "too few pixels of a grey";
        case Skip::ShortLine: return "too little of a line shown";
        case Skip::LightPen: return "a pen too light to read its width";
        case Skip::ThinGreyPen: return "a grey pen too thin for the halftone";
        case Skip::GreyPenInACell: return "a grey pen within a halftone cell: shown only";
        case Skip::HatchWayFewPixels: return "its way: too few pixels";
        case Skip::HatchWayHalftoned: return "its way: halftoned lines";
        case Skip::HatchWayNarrow: return "its way: too few lines across";
        case Skip::HatchWayFine: return "its way: a raster page's lines (a hatch's or a pattern's) finer than the pictures' pixels";
        case Skip::ExtraLightFace: return "an extra-light face too small for its stems";
        case Skip::PrinterFontCut: return "a printer font cut by a clip";
        case Skip::BoldCut: return "a face made bold cut by a clip: shown only";
        case Skip::ClippedTextExtent: return "cut by a clip: its ink only";
        case Skip::TinyPrinterFont: return "a printer font too small for its ends: its ink only";
        case Skip::BoxesExtent: return "boxes of letters a face lacks: shown only";
        case Skip::OthersNoInkBox: return "the others' ink has no box";
        case Skip::ImageCut: return "cut by a clip or the page's edge";
        case Skip::ImageWithoutEdges: return "no edge to place it by";
        case Skip::ImageAlone: return "too few drawings to place its page: its own place only";
        case Skip::NothingShown: return "none of it shown";
        case Skip::OffTheSheet: return "past the sheet's or the cell's edge";
        case Skip::UnknownPaper: return "a paper the interpreter does not know";
        case Skip::NotOnThisPrinter: return "application PostScript, not on this printer";
    }
    return "?";
}

std::string Fault::text() const {
    if (!detail.empty()) return detail;
    return std::string(faultKindName(kind)) + " " + fixed(measured) + ", not " + fixed(expected) + " (within " +
           fixed(low) + " to " + fixed(high) + ")";
}

// --- Reading ---------------------------------------------------------------------------------

void darknessOf(const Colour& colour, bool colourPrinter, double out[3]) {
    if (colourPrinter) {
        out[0] = 1 - colour.r / 255.0;
        out[1] = 1 - colour.g / 255.0;
        out[2] = 1 - colour.b / 255.0;
        return;
    }
    // The grey of the colour's lightness, as the job player makes it.
    const int grey = (colour.r * 299 + colour.g * 587 + colour.b * 114 + 500) / 1000;
    out[0] = out[1] = out[2] = 1 - grey / 255.0;
}

double hatchShare(const std::string& style, bool raster) {
    const bool crossed = style == "cross" || style == "diagcross";
    // A page language draws 8-dot lines 32 dots apart; the engine 1-dot
    // lines 8 apart.
    const double one = raster ? 0.125 : 0.25;
    return crossed ? 1 - (1 - one) * (1 - one) : one;
}

double textSpan(const Region& r) { return std::max(r.em / 2, 8.0); }

// On a finer printer (1200 dpi, a page printed larger) a printer dot is a
// fraction of a page dot: printers placing a glyph a dot apart (each its
// own rounding of the advances) move a column of its stem a fraction of a
// page dot wide but as tall as it is, which the square dots alone (a
// quarter of them at 1200 dpi) no longer cover.
double textSpanFloorOf(double deviceDots) {
    const double squareDot = 1 / (deviceDots * deviceDots);
    return T.textSpanFloor * std::max(squareDot, 1 / deviceDots);
}

Reading readRegion(const Region& r, const qvtest::GrayPicture& picture, const qvtest::Placement& placement,
                   const Traits& traits) {
    if (r.postScriptOnly && !traits.postScript()) return {};
    if (r.kind == Kind::Image) return placeImage(r, picture, placement, traits);
    const bool along = r.kind == Kind::Line || r.kind == Kind::Curve || r.kind == Kind::Text;
    Reading reading = r.kind == Kind::Fill && !r.blocks.empty() ? placeImage(r, picture, placement, traits) : Reading();
    reading.area = qvtest::readArea(picture, placement, along ? r.allowed : r.area, marginOf(r, placement),
                                    inkLevelOf(r, traits.colour), r.kind == Kind::Hatch || !r.pattern.empty());
    // A text's ink along its line, letter by letter: strips of half an em
    // (about a letter) across its box.
    if (r.kind == Kind::Text && r.em > 0) {
        const qvtest::DotBox box = r.allowed.bounds();
        const double width = textSpan(r);
        for (double x = box.x0; x < box.x1 && reading.area.along.size() < 400; x += width) {
            qvtest::Area strip = r.allowed;
            strip.and_(qvtest::Figure::rect(x, box.y0 - 1, width, box.height() + 2));
            reading.area.along.push_back(
                qvtest::readArea(picture, placement, strip, marginOf(r, placement), inkLevelOf(r, traits.colour)).ink);
        }
    }
    return reading;
}

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

PagePlace placeOf(const Page& page, std::vector<Reading>& readings) {
    PagePlace place;
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < page.regions.size(); ++i)
        if (readings[i].placed && (page.regions[i].kind == Kind::Image || page.regions[i].kind == Kind::Fill)) {
            xs.push_back(readings[i].dx);
            ys.push_back(readings[i].dy);
        }
    place.placed = static_cast<int>(xs.size());
    if (xs.empty()) return place;
    place.dx = median(xs);
    place.dy = median(ys);
    // An image is held against the page's own place where enough drawings
    // say it.
    if (place.placed >= T.pagePlaces)
        for (std::size_t i = 0; i < page.regions.size(); ++i)
            if (readings[i].placed && page.regions[i].kind == Kind::Image) {
                readings[i].relative = true;
                readings[i].rx = readings[i].dx - place.dx;
                readings[i].ry = readings[i].dy - place.dy;
            }
    return place;
}

std::vector<Reading> readPage(const Page& page, const qvtest::GrayPicture& picture,
                              const qvtest::Placement& placement, const Traits& traits, PagePlace* place) {
    std::vector<Reading> readings;
    for (const Region& r : page.regions) readings.push_back(readRegion(r, picture, placement, traits));
    const PagePlace found = placeOf(page, readings);
    if (place) *place = found;
    return readings;
}

namespace {

Verdict checkOwn(const Region& r, const Reading& reading, const Traits& t) {
    if (r.postScriptOnly && !t.postScript()) return notHeld(Skip::NotOnThisPrinter);
    const qvtest::AreaReading& a = reading.area;
    if (r.allowed.empty() || (r.kind == Kind::Line && r.length <= 0) ||
        ((r.kind == Kind::Fill || r.kind == Kind::Hatch) && r.area.empty()))
        return notHeld(Skip::NothingShown);
    switch (r.kind) {
        case Kind::Fill: return checkFill(r, reading, t);
        case Kind::Hatch: return checkHatch(r, reading, t);
        case Kind::Line: return checkLine(r, reading, t);
        case Kind::Image: {
            if (!r.whole) return notHeld(Skip::ImageCut);
            if (!reading.placed) return notHeld(Skip::ImageWithoutEdges);
            // Its blocks print their darkness: an image lost, or printed as
            // a negative, has no edges where they should be.
            if (reading.gain < T.imageGain || reading.gain > 1 / T.imageGain) {
                return failed(fault(FaultKind::ImagePlace, reading.gain, 1, T.imageGain, 1 / T.imageGain,
                                    "the image's edges print " + fixed(reading.gain) + " of their darkness"));
            }
            // Against its page's other drawings where they place the page;
            // else against where it should be.
            const double x = reading.relative ? reading.rx : reading.dx, y = reading.relative ? reading.ry : reading.dy;
            const double off = std::max(std::abs(x), std::abs(y));
            // PCL 5e takes no raster resolution over 600 dpi: a 1200-dpi
            // printer's images go reduced to 600 (the Deviation beside
            // pcl5e_raster.cpp's RasterGrid), their edges on the nearest
            // 600-dpi dot: half of one further each way, a printer dot at
            // 1200. A page moved a 600-dpi dot or more is still named.
            const double coarser = t.language == Language::Pcl5e && t.dpi > 600 ? t.dpi / 600.0 - 1 : 0;
            const double allowed = (reading.relative ? T.imagePlace : T.imageAlone) + coarser;
            if (off > allowed)
                return failed(fault(FaultKind::ImagePlace, off, 0, -allowed, allowed,
                                    "the image lies " + fixed(x, 1) + "," + fixed(y, 1) + " printer dots off " +
                                        (reading.relative ? "its page's drawings" : "its place")),
                              reading.relative ? Skip::None : Skip::ImageAlone);
            return held(reading.relative ? Skip::None : Skip::ImageAlone);
        }
        case Kind::Text:
            // Whole text with no ink at all is lost on its own; the rest is
            // held against the others.
            if (r.whole && a.ink < T.textNoInk)
                return {false, Skip::AgainstOthers, fault(FaultKind::NoInk, a.ink, T.textNoInk, T.textNoInk, 1e9, "no ink")};
            return notHeld(Skip::AgainstOthers);
        case Kind::Curve: return notHeld(Skip::AgainstOthers);
    }
    return notHeld(Skip::None);
}

Verdict checkAgainstOthers(const Region& r, const Reading& reading, const Traits& t, const qvtest::AreaReading& median,
                           std::size_t others);

}  // namespace

Verdict check(const Region& r, const Reading& reading, const Traits& t) {
    return reckoned(checkOwn(r, reading, t), r, reading, t);
}

Verdict checkAgainst(const Region& r, const Reading& reading, const Traits& t, const qvtest::AreaReading& median,
                     std::size_t others) {
    return reckoned(checkAgainstOthers(r, reading, t, median, others), r, reading, t, &median);
}

namespace {

// Whether all the others print of a text cut by a clip is a band along
// its letters' ends (their tops or their feet), the clip's edge on one
// side and the letters' own end on the other (the clip shows past it),
// thin enough that a printer font's letters, standing their own heights
// (up to ownFontEm of an em off the others'), may print less than
// lostShare of it: up to ownFontEm / (1 - lostShare) of an em across.
// (18-point Courier Bold at 1200 dpi, cut 0.15 em below its tallest
// letters' tops: the PostScript printer's own Courier, its ascenders 0.12
// em shorter, printed a quarter of a band of 3,000 printer dots.) A band
// the clip bounds on both sides lies within the letters, which run
// through it in any face: not this.
bool letterEndsOnly(const Region& r, const qvtest::AreaReading& median, const Traits& t) {
    const qvtest::DotBox& ink = median.inkBox;
    if (ink.empty() || ink.height() > T.ownFontEm * r.em / (1 - T.lostShare)) return false;
    // Past the reading's blur of the ink's edge.
    const double past = T.textEdge / t.deviceDots;
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        const double x = ink.x0 + ink.width() * i / kSteps;
        if (r.area.holds({x, ink.y0 - past}, 0) || r.area.holds({x, ink.y1 + past}, 0)) return true;
    }
    return false;
}

Verdict checkAgainstOthers(const Region& r, const Reading& reading, const Traits& t, const qvtest::AreaReading& median,
                           std::size_t others) {
    if (r.kind != Kind::Text && r.kind != Kind::Curve) return notHeld(Skip::None);
    if (r.postScriptOnly && !t.postScript()) return notHeld(Skip::NotOnThisPrinter);
    if (others < 2) return notHeld(Skip::FewOthers);
    const qvtest::AreaReading& a = reading.area;
    const double squareDot = 1 / (t.deviceDots * t.deviceDots);  // a square printer dot in square dots of the page
    const auto lostFault = [&] {
        return failed(fault(FaultKind::Ink, a.ink, median.ink, T.lostShare * median.ink, 1e9,
                            "ink " + fixed(a.ink, 0) + " square dots against " + fixed(median.ink, 0) + " on the others"));
    };
    const bool ownFont =
        r.kind == Kind::Text && t.postScript() && !t.rasterText && printerFace(r.family) && !t.ownFontsOnly;
    // Where the others print plenty, none of it is lost whatever holds the
    // rest of the check back below (an extra-light face's stems, a thin
    // grey pen's cells, a printer font cut by a clip): those move ink by
    // strokes, cells and slivers, not all of it. But for a printer font
    // whose clip shows only its letters' ends: there a sliver is all of it,
    // however many of the printer's dots it holds.
    if (median.ink >= T.plentyInk * squareDot && !(ownFont && !r.whole && letterEndsOnly(r, median, t)) &&
        lostOf(r, reading, t, &median))
        return lostFault();
    // An extra-light face's stems are a thirtieth of its size: under two
    // of the printer's dots they print or drop out as each interpreter's
    // rule for thin strokes says.
    if (r.kind == Kind::Text && r.family.find("ExtraLight") != std::string::npos && r.em * t.deviceDots < T.extraLightEm)
        return notHeld(Skip::ExtraLightFace);
    // A grey pen narrower than a few of the printer's dots meets the
    // halftone's cells as it happens to run (see checkLine).
    if (r.kind == Kind::Curve && meanDarkness(r.colour, t.colour) < T.halftonedPen &&
        (r.pen > 0 ? r.pen * 600.0 / t.dpi : 1 / t.deviceDots) < T.thinGreyPen / t.deviceDots)
        return notHeld(Skip::ThinGreyPen);
    // Cut by a clip, a printer font's letters of their own heights may
    // show more or less of themselves, or nothing, where the clip's edge
    // runs through them.
    if (ownFont && !r.whole) return notHeld(Skip::PrinterFontCut);
    // Text in the printer's own font of the same widths: its strokes are
    // its own (Courier's thinner), its extent the same. A face's boxes for
    // letters it lacks are thin outlines, a dot wider or narrower as each
    // interpreter strokes them: held to show only.
    const double share = ownFont ? T.ownFontInkShare : T.textInkShare;
    const double floor = T.textInkFloor * squareDot;
    // None of what the others print, however little that is, is lost.
    if (lostOf(r, reading, t, &median)) return lostFault();
    // A face made bold by each language's own weight, cut by a clip:
    // where the clip shows a sliver of its letters (their tops), the
    // bold's stroke, grown 0.07 em up on PCL 5e, is most of it
    // (a sliver 30 dots tall of 36-point letters printed 2.6 times the
    // others' ink). Held to show (not lost, above), not to its ink.
    if (r.kind == Kind::Text && simulatedBold(r.family) && !r.whole) return held(Skip::BoldCut);
    if (!r.boxes && std::abs(a.ink - median.ink) > floor + share * median.ink) {
        const double allowed = floor + share * median.ink;
        return failed(fault(FaultKind::Ink, a.ink, median.ink, median.ink - allowed, median.ink + allowed,
                            "ink " + fixed(a.ink, 0) + " square dots against " + fixed(median.ink, 0) + " on the others"));
    }
    if (r.kind == Kind::Curve) return held();
    if (median.inkBox.empty()) return held(Skip::OthersNoInkBox);
    // Where a clip cuts the line a glyph's sliver at the cut tips a pixel
    // over the reading's level or not as each interpreter's edge rule has
    // it (and a printer font's glyphs are other shapes): its ink only.
    if (!r.whole) return held(Skip::ClippedTextExtent);
    // A box's thin outline at a small size (or on a page printed smaller)
    // prints an edge or drops it as each interpreter strokes it: present,
    // its ends not held. Its one-dot strokes may all read lighter than the
    // reading's level, so it shows by its ink.
    if (r.boxes) {
        if (a.ink < T.boxesInk * median.ink) {
            Fault f = fault(FaultKind::Ink, a.ink, median.ink, T.boxesInk * median.ink, 1e9,
                            "no ink where the others print (" + fixed(a.ink, 0) + " square dots against " +
                                fixed(median.ink, 0) + ")");
            return failed(f, Skip::BoxesExtent);
        }
        return held(Skip::BoxesExtent);
    }
    if (a.inkBox.empty()) return failed(fault(FaultKind::Extent, 0, median.inkBox.width(), 0, 0, "no ink where the others print"));
    // Text in a grey or a colour is a halftone: its edges are its cells'.
    const bool halftoned = r.colour.r || r.colour.g || r.colour.b;
    // A printer font's letters stand their own heights too. Text under 40
    // of the printer's dots an em has strokes of a dot or two: a thin one
    // (a serif, a T's bar) at either end of the line tips over the
    // reading's level or not as each interpreter renders it, moving the
    // ink's end by up to most of a letter.
    const bool tiny = r.em * t.deviceDots < T.tinyEm;
    // A printer's own font that small has strokes of a dot or less, its
    // thin ones (Courier's) under the reading's level: its ink only.
    if (ownFont && tiny) return held(Skip::TinyPrinterFont);
    // Under a few times that, a serif's foot at an end is a pixel or two
    // tall in the pictures: read or not as it straddles their rows (a
    // 12-point line under N-up, 65 printer dots an em: its last foot read
    // on one printer and not on another, its end 10 dots apart).
    const bool serifs = !tiny && r.em * t.deviceDots < T.serifEm;
    const double slack = (halftoned ? T.halftonedTextEdge : T.textEdge) / t.deviceDots +
                         (ownFont ? T.ownFontWidth * median.inkBox.width() + T.ownFontEm * r.em : 0) +
                         (tiny ? T.tinyEdge * r.em : 0) + (serifs ? T.serifEdge * r.em : 0);
    const qvtest::DotBox& x = a.inkBox;
    const qvtest::DotBox& y = median.inkBox;
    const double off = std::max({std::abs(x.x0 - y.x0), std::abs(x.x1 - y.x1), std::abs(x.y0 - y.y0), std::abs(x.y1 - y.y1)});
    if (off > slack) {
        Fault f = fault(FaultKind::Extent, off, 0, 0, slack,
                        "ink from " + fixed(x.x0, 0) + "," + fixed(x.y0, 0) + " to " + fixed(x.x1, 0) + "," + fixed(x.y1, 0) +
                            ", the others' from " + fixed(y.x0, 0) + "," + fixed(y.y0, 0) + " to " + fixed(y.x1, 0) + "," +
                            fixed(y.y1, 0));
        return failed(f);
    }
    // Along its line, letter by letter: each strip of half an em within
    // its ends (where the ends' slack moves no ink) holds about the
    // others' ink. A letter lost inside a long line is a small share of
    // the whole line's ink, but most of its strips'. A printer's own font
    // and a face made bold draw their strokes their own weights.
    if (!ownFont && !simulatedBold(r.family) && a.along.size() == median.along.size()) {
        const double span = textSpan(r);
        const double x0 = r.allowed.bounds().x0;
        const double spanFloor = textSpanFloorOf(t.deviceDots);
        // A strip is read grown by the reading's reach on each side.
        const double reach = T.lineReach * 2;
        for (std::size_t k = 0; k < a.along.size(); ++k) {
            const double left = x0 + k * span, right = left + span;
            if (left - reach < y.x0 + slack || right + reach > y.x1 - slack) continue;
            const double allowed = spanFloor + T.textSpanShare * median.along[k];
            if (std::abs(a.along[k] - median.along[k]) > allowed)
                return failed(fault(FaultKind::Ink, a.along[k], median.along[k], median.along[k] - allowed,
                                    median.along[k] + allowed,
                                    "ink " + fixed(a.along[k], 0) + " square dots from " + fixed(left, 0) + " to " +
                                        fixed(right, 0) + " along the line, against " + fixed(median.along[k], 0) +
                                        " on the others"));
        }
    }
    return held();
}

}  // namespace

Verdict merged(const Verdict& own, const Verdict& against) {
    if (own.fault) return own;
    if (own.why != Skip::AgainstOthers) return own;
    return against;
}

// --- Known entries ----------------------------------------------------------------------

namespace {

bool pclXl(const Traits& t) { return t.language == Language::PclXl; }
bool xlOrPostScript(const Traits& t) { return t.language == Language::PclXl || t.language == Language::PostScript; }

bool within(double v, double low, double high) { return v >= low && v <= high; }

// --- The pen rule, reckoned here
//
// The pen entries hold PCL XL's and PostScript's lines to what the pen
// rule's stated steps make them ink (the `Deviation:`s of ps_vector.cpp
// and xl_paint.cpp; the steps are set out in graphics/pen.h), reckoned here
// from the interpreters' touching rule and each language's widths: never
// asked of the driver's pen functions, whose fault would move the bound
// with it (a fault in the rule under layouts once passed so, a 5-pixel line
// printed 2.14 dots wide). The numbers:
// - the interpreters ink every dot a line's outline touches: a line along
//   the axes a dot wider than it is (none where its edges lie on the
//   corners of dots), across a diagonal the square root of 2 wider;
// - the engine (a raster page, PCL 5e) inks the dots whose centres a line
//   covers: as wide as it is;
// - off the printer's dots (a layout) a pen goes the mean of those two
//   narrower, at least 1.05 dots (PostScript's fractions) or at least a
//   dot in the nearest whole units (PCL XL), or as the one-dot line (a
//   dot a step of its longer axis) where that inks nearer the engine's
//   line, as a ratio, by the rule's 0.95: the pens of 1 to about 1.5 dots;
// - on the printer's dots (a page at its own size) a pen of 2 dots and
//   more goes 1.41 narrower, to no less than 1.25 dots on PostScript:
//   the diagonals of pens under 2.66 dots print wider than the engine's.
constexpr double kDiagonalExcess = 1.4142;                    // dots touched across a diagonal
constexpr double kMeanExcess = (1 + kDiagonalExcess) / 2;     // along the axes and across a diagonal
constexpr double kNarrowestOnDots = 1.25;                     // PostScript's narrowest line on whole dots
constexpr double kNarrowestFractions = 1.05;                  // PostScript's narrowest line sent
constexpr double kNarrowestUnits = 0.999;                     // PCL XL's fewest units reach a dot
constexpr double kOneDotNearer = 0.95;                        // the one-dot line where it inks nearer
constexpr double kOneDotTie = 0.05;                           // either, this near the tie (as a ratio)

// The printer's dots (of 600 to the inch) a page unit where it landed, and
// whether that is a fraction of them (a page scaled by a layout), where
// the rule's steps for pens off the printer's dots apply.
double printerDotsPerUnit(const Traits& t) { return t.deviceDots * 600.0 / t.dpi; }
bool offDots(const Traits& t) {
    const double perUnit = printerDotsPerUnit(t);
    return perUnit < 0.99 || std::abs(perUnit - std::round(perUnit)) >= 0.01;
}

// What the rule sends off the printer's dots for a pen of `dots` printer
// dots (`perUnit` of them a page unit): the width in printer dots, or the
// one-dot line; `either` where the two ink about as near the engine's
// line.
struct PenSent {
    double dots = 0;
    bool oneDot = false, either = false;
};
PenSent sentOffDots(double dots, double perUnit, bool wholeUnits) {
    PenSent s;
    // PostScript sends a line of a dot and less as it is; PCL XL's
    // narrowest unit count under a dot is none at all: the one-dot line.
    if (dots <= 1) {
        s.dots = dots;
        s.oneDot = wholeUnits && dots < 1;
        return s;
    }
    s.dots = std::max(dots - kMeanExcess, wholeUnits ? kNarrowestUnits : kNarrowestFractions);
    if (wholeUnits)
        s.dots = std::max(std::round(s.dots / perUnit), std::ceil(kNarrowestUnits / perUnit)) * perUnit;
    const double ratio = dots * dots / (kOneDotNearer * (s.dots + kMeanExcess));
    s.oneDot = ratio < 1;
    s.either = std::abs(ratio - 1) < kOneDotTie;
    return s;
}

// PostScript's narrowest pen: a curve of vector PostScript, on the
// printer's dots (`onDots`) or off them, that printed more ink than the
// others. Its pen of `dots` printer dots (`perUnit` a page unit), sent
// `narrowest(dots, perUnit)` wide (0: not a pen the entry speaks of), inks
// that and the 1.41 a touched diagonal adds where the engine inks `dots`:
// up to that share of the others' ink over 1, and the reading's 400
// square dots.
// A curve's ink up to `widest` of the others' and the reading's 400 square
// dots (none past it when `widest` is 1 or less).
bool inkUpTo(const KnownCase& c, double widest) {
    const double squareDot = 1 / (c.traits.deviceDots * c.traits.deviceDots);
    return widest > 1 && c.fault.measured <= widest * c.fault.expected + T.textInkFloor * squareDot;
}

// The width PostScript sends for a pen of `dots` printer dots where it is
// narrowed to its narrowest line, 0 where it is not: on the printer's
// dots a pen of 2 dots and more narrowed by a touched diagonal's 1.41, to
// no less than 1.25; off them one the rule narrows below 1.05 dots (not
// the one-dot line; at the tie, where the rule may send either, the
// narrowest line) sent 1.05 wide.
double narrowestOnDots(double dots, double) { return dots < 2 ? 0 : std::max(dots - kDiagonalExcess, kNarrowestOnDots); }
double narrowestOffDots(double dots, double perUnit) {
    const PenSent sent = sentOffDots(dots, perUnit, false);
    return (sent.oneDot && !sent.either) || dots - kMeanExcess >= kNarrowestFractions ? 0 : kNarrowestFractions;
}

bool withinNarrowestPenInk(const KnownCase& c, bool onDots) {
    if (offDots(c.traits) == onDots || c.fault.kind != FaultKind::Ink || c.fault.measured <= c.fault.expected)
        return false;
    return inkUpTo(c, postScriptNarrowestCurve(*c.region, c.traits));
}

const std::vector<DeviationMark> kNarrowedPens = {
    {"src/postscript/ps_vector.cpp", "pens go narrower than their width"},
    {"src/pclxl/xl_paint.cpp", "pens go narrower than their width"},
};

}  // namespace

double rasterRoundingOfOneDotPen(const Region& r, const Traits& t) {
    if (!t.raster || !offDots(t) || r.kind != Kind::Curve || r.pen <= 0) return 0;
    const double perUnit = printerDotsPerUnit(t), dots = r.pen * perUnit;
    if (dots <= 1) return 0;
    const PenSent sent = sentOffDots(dots, perUnit, false);
    return sent.oneDot || sent.either ? std::ceil(dots) : 0;
}

double roundedOrWholeUnitCurve(const Region& r, const Traits& t) {
    if (!offDots(t) || r.kind != Kind::Curve || r.pen <= 0) return 0;
    const double perUnit = printerDotsPerUnit(t), dots = r.pen * perUnit;
    if (t.raster) {
        const PenSent sent = sentOffDots(dots, perUnit, false);
        return dots <= 1 || sent.oneDot || sent.either ? 0 : std::ceil(dots) / (sent.dots + 1);
    }
    if (!pclXl(t)) return 0;
    // At the tie the rule may send the units as well as the one-dot line.
    const PenSent sent = sentOffDots(dots, perUnit, true);
    return sent.oneDot && !sent.either ? 0 : (sent.dots + kDiagonalExcess) / dots;
}

double postScriptNarrowestCurve(const Region& r, const Traits& t) {
    if (!t.postScript() || t.raster || r.kind != Kind::Curve || r.pen <= 0) return 0;
    const double perUnit = printerDotsPerUnit(t), dots = r.pen * perUnit;
    const double sent = offDots(t) ? narrowestOffDots(dots, perUnit) : narrowestOnDots(dots, perUnit);
    return sent > 0 ? (sent + kDiagonalExcess) / dots : 0;
}

bool sentAsOneDotLine(const Region& r, const Traits& t) {
    if (!xlOrPostScript(t) || t.raster || !offDots(t) || r.pen <= 0) return false;
    const double perUnit = printerDotsPerUnit(t);
    const PenSent sent = sentOffDots(r.pen * perUnit, perUnit, pclXl(t));
    return sent.oneDot && !sent.either;
}

const char* basisName(Basis basis) {
    switch (basis) {
        case Basis::Stated: return "stated";
        case Basis::Renderer: return "renderer";
        case Basis::Open: return "open";
    }
    return "?";
}

const std::vector<KnownEntry>& knownEntries() {
    static const std::vector<KnownEntry> all = {
        {"thin slanted lines on PCL XL and PostScript", Basis::Stated,
         "thin pens go as the printers' one-dot line, a dot a step of its longer axis: 0.71 of a dot across a "
         "diagonal, where the engine inks about a dot",
         {{"src/postscript/ps_vector.cpp", "thin pens go as they are"},
          {"src/pclxl/xl_paint.cpp", "thin pens go as the printer's one-dot line"}},
         "a slanted line of a cosmetic pen or one of a printer dot and less, vector PCL XL or PostScript: 0.5 to 1 of "
         "the engine's width or ink (0.71 and the reading's blur)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!xlOrPostScript(c.traits) || c.traits.raster || !r.slanted || r.pen >= 2) return false;
             if (r.pen * printerDotsPerUnit(c.traits) > 1.01) return false;
             if (r.kind == Kind::Line && c.fault.kind == FaultKind::LineWidth) return within(c.fault.ratio(), 0.5, 1.0);
             if (r.kind == Kind::Curve && c.fault.kind == FaultKind::Ink) return within(c.fault.ratio(), 0.5, 1.0);
             return false;
         }},
        {"PCL XL whole pen units at 600 dpi", Basis::Stated,
         "on the printer's dots PCL XL narrows a pen by a whole unit where the touched diagonal adds 1.41 dots: "
         "for most widths the interpreter's rounding of the edges makes up the rest, but the diagonals of 4- and "
         "7-dot pens print up to 1.41 dots wider than the engine's (measured, graphics/pen.h)",
         {{"src/pclxl/xl_paint.cpp", "pens go narrower than their width"}},
         "a slanted line of a 4- or 7-pixel pen on vector PCL XL at 600 dpi, at its own size: up to 1.41 dots wider "
         "than held. Its curves are held by the reading's own bound (a curve's ink within 20 % and 400 square dots "
         "of the others', more than the 0.41 / 4 a whole unit adds along a diagonal)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!pclXl(c.traits) || c.traits.raster || c.traits.dpi != 600 ||
                 std::abs(c.traits.deviceDots - 1) > 0.01 || !r.slanted || (r.pen != 4 && r.pen != 7))
                 return false;
             return r.kind == Kind::Line && c.fault.kind == FaultKind::LineWidth && c.fault.measured > c.fault.high &&
                    c.fault.measured <= c.fault.high + kDiagonalExcess;
         }},
        {"PCL XL whole pen units of two dots and more: curves", Basis::Stated,
         "on the printer's dots at two dots a unit and more (a job of 300 dpi on a printer imaging at 600) PCL XL "
         "has no whole unit to narrow a pen by for the 1.41 dots a touched diagonal adds (a unit is wider, and "
         "the one-dot line inks half a one-unit pen along the axes): the pen goes as wide as it is and its "
         "diagonals print 1.41 dots wider than the engine's",
         {{"src/pclxl/xl_paint.cpp", "pens go narrower than their width"}},
         "a curve of vector PCL XL on the printer's dots at two dots a unit and more: up to the pen's dots and "
         "the 1.41 a touched diagonal adds, over the pen's dots, of the others' ink, and the reading's 400 square "
         "dots (a closed figure of a 1-pixel pen at 300 dpi, two dots, printed 1.45 of the others' ink)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!pclXl(c.traits) || c.traits.raster || offDots(c.traits) || r.kind != Kind::Curve || r.pen <= 0 ||
                 c.fault.kind != FaultKind::Ink || c.fault.measured <= c.fault.expected)
                 return false;
             // The driver's pen rule takes a printer imaging at 600 dpi at
             // least: a 300-dpi job's unit is two of its dots.
             const double perUnit =
                 printerDotsPerUnit(c.traits) * std::max(600.0, double(c.traits.dpi)) / c.traits.dpi;
             if (perUnit < 2 - 0.01) return false;
             const double dots = r.pen * perUnit;
             return inkUpTo(c, (dots + kDiagonalExcess) / dots);
         }},
        {"PostScript's narrowest pen on the printer's dots", Basis::Stated,
         "on the printer's dots PostScript narrows a pen by the 1.41 dots a touched diagonal adds, but to no "
         "less than 1.25 dots (a narrower line the interpreter draws as its one-dot line): a 2-dot pen goes 1.25 "
         "wide and its diagonals print 2.66 dots wide, a third more than the engine's 2",
         kNarrowedPens,
         "a curve of a pen of 2 to 2.66 printer dots on vector PostScript at its own size: up to (1.25 + 1.41) / "
         "dots of the others' ink, and the reading's 400 square dots (a curve of such a pen 2,300 dots long, "
         "mostly across diagonals, printed 1.31 of the others' ink)",
         [](const KnownCase& c) {
             return withinNarrowestPenInk(c, true);
         }},
        {"PostScript's narrowest pen off the printer's dots", Basis::Stated,
         "off the printer's dots PostScript sends a pen 1.21 dots narrower, to no less than its narrowest line of "
         "1.05 dots: a pen of about 1.5 to 2.26 dots goes 1.05 wide and prints 2.05 dots along the axes and 2.46 "
         "across a diagonal, up to 1.54 of the engine's 1.6 (a 2-pixel pen at 80 %)",
         kNarrowedPens,
         "a curve of such a pen on vector PostScript under a layout, not sent as the one-dot line: up to (1.05 + "
         "1.41) / dots of the others' ink, and the reading's 400 square dots (a closed figure of a 2-pixel pen at "
         "80 %, 1.6 printer dots, mostly across diagonals, printed 1.44 of the others' ink)",
         [](const KnownCase& c) {
             return withinNarrowestPenInk(c, false);
         }},
        {"a thin slanted pen under a layout printed as the thinnest line", Basis::Stated,
         "off the printer's dots a pen whose narrowest line would ink further from the engine's than the one-dot "
         "line goes as that line (the rule's step 2, reckoned here: pens of about 1 to 1.5 printer dots)",
         kNarrowedPens,
         "a slanted pen of more than a printer dot (a 1-pixel pen on a page printed larger too) sent as the "
         "one-dot line (or at the tie), on vector PCL XL or PostScript under a layout: as wide as the thinnest "
         "line (a printer dot a step of its longer axis) to its own width",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             const double perUnit = printerDotsPerUnit(c.traits);
             if (!xlOrPostScript(c.traits) || c.traits.raster || !offDots(c.traits) || !r.slanted || r.pen < 1 ||
                 r.pen * perUnit <= 1.01 || r.kind != Kind::Line || c.fault.kind != FaultKind::LineWidth)
                 return false;
             const PenSent sent = sentOffDots(r.pen * perUnit, perUnit, pclXl(c.traits));
             return (sent.oneDot || sent.either) && c.fault.measured >= T.thinLine * r.steps / c.traits.deviceDots &&
                    c.fault.measured < c.fault.expected;
         }},
        {"PCL XL whole pen units off the printer's dots", Basis::Stated,
         "off the printer's dots PCL XL sends the whole units nearest the width PostScript gets (the pen less "
         "1.21 dots), at least a dot: up to half a unit off it",
         {{"src/pclxl/xl_paint.cpp", "pens go narrower than their width"}},
         "a line of vector PCL XL under a layout not sent as the one-dot line: along the axes from the width those "
         "units make (inked so where its edges fall on the corners of dots, a quarter dot less) to that, 1.41 and a "
         "printer dot more; across a diagonal, where touched dots add 1.41 wherever it lies, from that less half a "
         "dot",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!pclXl(c.traits) || c.traits.raster || !offDots(c.traits) || r.kind != Kind::Line ||
                 c.fault.kind != FaultKind::LineWidth)
                 return false;
             const double perUnit = printerDotsPerUnit(c.traits);
             const PenSent sent = sentOffDots(r.pen * perUnit, perUnit, true);
             if (sent.oneDot) return false;
             const double dots = c.fault.measured * c.traits.deviceDots;
             const double low = r.slanted ? sent.dots + kDiagonalExcess - 0.5 : sent.dots - T.scaledPen;
             return dots >= low && dots <= sent.dots + kDiagonalExcess + T.lineDot;
         }},
        {"PCL XL whole pen units off the printer's dots: curves", Basis::Stated,
         "off the printer's dots PCL XL sends the whole units nearest the width PostScript gets, at least a dot: a "
         "pen of under about 2.2 dots goes at least a dot wide in whole units (a 1.94-dot pen at 0.972, two units, "
         "as wide as the pen), where PostScript sends 1.05",
         {{"src/pclxl/xl_paint.cpp", "pens go narrower than their width"}},
         "a curve of vector PCL XL under a layout not sent as the one-dot line (or at the tie): up to the width "
         "sent and the 1.41 a touched diagonal adds over the pen's dots of the others' ink, and the reading's 400 "
         "square dots (a closed figure of a 2-pixel pen fitted to A4 at 0.972, 1.94 printer dots sent as two "
         "units, printed 1.44 of the others' ink)",
         [](const KnownCase& c) {
             return !c.traits.raster && c.fault.kind == FaultKind::Ink && c.fault.measured > c.fault.expected &&
                    inkUpTo(c, roundedOrWholeUnitCurve(*c.region, c.traits));
         }},
        {"PostScript pens off the printer's dots along the axes", Basis::Stated,
         "off the printer's dots PostScript sends a pen 1.21 dots narrower (the mean of what a touched dot adds "
         "along the axes and across a diagonal): a line along the axes whose edges fall on the corners of dots "
         "touches no more and prints that much narrower than the engine's",
         {{"src/postscript/ps_vector.cpp", "pens go narrower than their width"}},
         "a line along the axes of vector PostScript under a layout not sent as the one-dot line: narrower than "
         "held down to the width sent (the pen less 1.21 dots) less a quarter dot (a 60-pixel line four up, 1.36 "
         "printer dots narrower, failed the slice)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!c.traits.postScript() || c.traits.raster || !offDots(c.traits) || r.kind != Kind::Line ||
                 r.slanted || c.fault.kind != FaultKind::LineWidth || c.fault.measured >= c.fault.expected)
                 return false;
             const double perUnit = printerDotsPerUnit(c.traits);
             const PenSent sent = sentOffDots(r.pen * perUnit, perUnit, false);
             if (sent.oneDot || sent.either) return false;
             return c.fault.measured * c.traits.deviceDots >= sent.dots - T.scaledPen;
         }},
        {"thin pens off the printer's dots: PCL XL's one-dot line", Basis::Stated,
         "off the printer's dots PCL XL sends the one-dot line (a dot along the axes, 0.71 across a diagonal) for "
         "pens whose fewest whole units would ink further from the engine's, where PostScript sends its narrowest "
         "line (1.05 dots and what it touches: 2.05 to 2.46)",
         kNarrowedPens,
         "a curve of a pen sent as the one-dot line (or at the tie) on vector PCL XL under a layout: from 0.28 of "
         "the others' ink (0.71 against PostScript's 2.46) to the one-dot line against the engine's line (a dot "
         "against the pen's dots, at most as much as the others)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (!pclXl(c.traits) || c.traits.raster || !offDots(c.traits) || r.kind != Kind::Curve || r.pen <= 0 ||
                 c.fault.kind != FaultKind::Ink)
                 return false;
             const double perUnit = printerDotsPerUnit(c.traits), dots = r.pen * perUnit;
             const PenSent sent = sentOffDots(dots, perUnit, true);
             if (!sent.oneDot && !sent.either) return false;
             return within(c.fault.ratio(), 0.71 / (kNarrowestFractions + kDiagonalExcess), std::min(1.0, 1 / dots));
         }},
        {"a raster page's thin pen against the one-dot line", Basis::Stated,
         "off the printer's dots PostScript and PCL XL send a pen of 1 to about 1.5 dots as the one-dot line "
         "(a dot wide along the axes), where the engine inks the dots whose centres the line covers: along the "
         "axes its width rounded down or up to whole dots as the line lies, 1 or 2",
         kNarrowedPens,
         "a curve of such a pen on a raster page under a layout: up to the next whole dot over its width (2) of "
         "the others' ink, and the reading's 400 square dots (a rectangle of a 1.29-dot pen two up printed 1.5 "
         "of the others' ink)",
         [](const KnownCase& c) {
             const double most = rasterRoundingOfOneDotPen(*c.region, c.traits);
             return c.fault.kind == FaultKind::Ink && c.fault.measured > c.fault.expected && inkUpTo(c, most);
         }},
        {"a raster page's pen rounded to whole dots", Basis::Stated,
         "off the printer's dots PostScript and PCL XL send a pen 1.21 dots narrower and ink that and a touched dot "
         "along the axes (PCL 5e prints alike), where the engine inks the dots whose centres the line covers: its "
         "width rounded down or up to whole dots as the line lies",
         kNarrowedPens,
         "a curve of a pen not sent as the one-dot line (nor at the tie) on a raster page under a layout: up to "
         "the next whole dot over the pen's dots, over what the vector printers ink along the axes (the width "
         "sent and a dot), of the others' ink, and the reading's 400 square dots (a closed figure of a 4-pixel "
         "pen fitted from Legal to A4, 3.31 printer dots, inked 4 dots wide on every side where the others inked "
         "3: 1.26 of their ink)",
         [](const KnownCase& c) {
             return c.traits.raster && c.fault.kind == FaultKind::Ink && c.fault.measured > c.fault.expected &&
                    inkUpTo(c, roundedOrWholeUnitCurve(*c.region, c.traits));
         }},
        {"a raster page's thinnest line against the interpreters' touched dots", Basis::Renderer,
         "the thinnest line (no pen width) goes to the vector printers as their one-dot line, which the "
         "interpreters ink on every dot it touches (a dot wider along the axes, the square root of 2 wider "
         "across a diagonal), where the engine drawing a raster page inks one dot a step of its longer axis: at "
         "300 dpi each such dot is four of the rendering's (a closed figure of 1,634 pixels on a PostScript "
         "printer printing pages as raster inked 4,888 square dots, as PCL 5e's raster page does, against "
         "8,380 on the vector printers)",
         {},
         "a curve of the thinnest line on a raster page: down to 1 / (1 + the square root of 2) of the others' "
         "ink, never more",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             return c.traits.raster && r.kind == Kind::Curve && r.pen <= 0 && c.fault.kind == FaultKind::Ink &&
                    c.fault.measured < c.fault.expected && within(c.fault.ratio(), 1 / (1 + kDiagonalExcess), 1.0);
         }},
        {"PCL 5e's 300-dpi clip-path bands rendered at 600 dpi", Basis::Renderer,
         "the tests' interpreter renders a 300-dpi PCL 5e page at 600 dpi: a clip path's bands, each a window "
         "whose edges lie a dot and a half inside its rectangle (pcl5e_frame.cpp), leave rows between them that "
         "a printer imaging at 300 dpi fills",
         {},
         "a path under a clip path on vector PCL 5e at 300 dpi: 0.4 to 1 of its darkness, share, width or ink",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (c.traits.language != Language::Pcl5e || c.traits.raster || c.traits.dpi != 300 || !r.path ||
                 !r.underClipPath)
                 return false;
             switch (c.fault.kind) {
                 case FaultKind::Darkness:
                 case FaultKind::HatchShare:
                 case FaultKind::LineWidth:
                 case FaultKind::Ink: return within(c.fault.ratio(), 0.4, 1.0);
                 default: return false;
             }
         }},
        {"simulated bold of each language's weight", Basis::Renderer,
         "a face without a bold is made bold the way each language has for it (PCL 5e's stroke weight, PCL XL's "
         "bold value, PostScript's stroked glyphs), and each interpreter draws that its own weight",
         {},
         "text in a face made bold: 0.55 to 1.7 of the others' ink (PCL 5e's a quarter heavier, PostScript's a quarter "
         "lighter, heavier as Type 3 bitmaps), its ink's box a twentieth of an em more either way: each language "
         "grows the letters by its own amount at their right and top (measured on 36-point Noto Mono Bold at 600 "
         "dpi against Noto Mono: PCL 5e 0.07 em right and up, PostScript 0.03 em right and none up, PCL XL 0.02 em "
         "each), so an end of one lies up to the difference, 0.05 em, off the others' median (PostScript's "
         "36-point Noto Mono Bold under fit to A4: 0.047 em)",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if (r.kind != Kind::Text || !simulatedBold(r.family)) return false;
             if (c.fault.kind == FaultKind::Ink) return within(c.fault.ratio(), 0.55, 1.7);
             if (c.fault.kind == FaultKind::Extent) return c.fault.measured <= c.fault.high + 0.05 * r.em;
             return false;
         }},
        // Open faults (an issue mends them) go here, each accepting what
        // its fault does until it is mended.
        {"PCL 5e images on pages turned in their cells", Basis::Open,
         "issue 103 (found by the CI slice, not yet mended): on vector PCL 5e an image of a page turned a quarter in "
         "its N-up or booklet cell lies up to 2 printer dots off the page's other drawings, where the other languages "
         "place it within half a dot (nup 2 of pages of both orientations, seed 1029384: 1.4,1.3 and 0.9,1.9)",
         {},
         "an image's place on a turned page of vector PCL 5e, against its page's drawings: up to 2.5 printer dots off",
         [](const KnownCase& c) {
             return c.traits.language == Language::Pcl5e && !c.traits.raster && c.traits.turned &&
                    c.region->kind == Kind::Image && c.fault.kind == FaultKind::ImagePlace && c.fault.high > 0 &&
                    c.fault.measured <= 2.5;
         }},
        {"a one-dot line of a dark grey along a row of the dither", Basis::Renderer,
         "a line a dot across, along the axes, inks one row (or column) of the halftone cell it runs through, "
         "not the cell's mean: the rows of the driver's dither for greys of 90 to 95 % are 0.75 to 1 dark, "
         "of 96 to 99 % 0.875 to 1 (measured on rendered fills of PCL 5e; the raster page's matrix is the "
         "same), and which row a line meets is where each printer anchors the pattern and puts a line on "
         "integer coordinates (pcl6 a PCL 5e line a row above the engine's)",
         {},
         "a thin line (cosmetic, or a printer dot and less) of a grey from 90 % to under 100 % along the axes on "
         "PCL 5e or a raster page: from 0.75 / its darkness of a dot a step, a fiftieth less for the reading",
         [](const KnownCase& c) {
             const Region& r = *c.region;
             if ((c.traits.language != Language::Pcl5e && !c.traits.raster) || r.kind != Kind::Line || r.slanted ||
                 c.fault.kind != FaultKind::LineWidth || r.pen * printerDotsPerUnit(c.traits) > 1.01)
                 return false;
             const double darkness = meanDarkness(r.colour, c.traits.colour);
             if (darkness < T.halftonedPen || darkness >= 1) return false;
             return c.fault.measured < c.fault.expected &&
                    c.fault.measured >= 0.98 * 0.75 / darkness * c.fault.expected;
         }},
    };
    return all;
}

const KnownEntry* knownEntryFor(const KnownCase& c) {
    if (!c.region || !c.fault) return nullptr;
    for (const KnownEntry& e : knownEntries()) {
        if (c.fault.lost && !(e.basis == Basis::Open && e.acceptsLost)) continue;
        if (e.accepts(c)) return &e;
    }
    return nullptr;
}

// --- Coverage ----------------------------------------------------------------------------

long Coverage::Tally::notHeldCount() const {
    long n = 0;
    for (const auto& [why, count] : notHeld) n += count;
    return n;
}

void Coverage::add(const std::string& configuration, Kind kind, const Verdict& v) {
    Tally& t = byConfiguration[configuration][static_cast<std::size_t>(kind)];
    if (v.held || v.fault) {
        ++t.held;
        if (v.why != Skip::None) ++t.partly[v.why];
    } else {
        ++t.notHeld[v.why];
    }
}

void Coverage::addKnown(const std::string& configuration, const KnownEntry& entry) {
    ++knownHits[configuration][entry.name];
}

void Coverage::add(const Coverage& other) {
    for (const auto& [name, tallies] : other.byConfiguration)
        for (std::size_t k = 0; k < tallies.size(); ++k) {
            Tally& t = byConfiguration[name][k];
            t.held += tallies[k].held;
            for (const auto& [why, n] : tallies[k].partly) t.partly[why] += n;
            for (const auto& [why, n] : tallies[k].notHeld) t.notHeld[why] += n;
        }
    for (const auto& [name, hits] : other.knownHits)
        for (const auto& [entry, n] : hits) knownHits[name][entry] += n;
}

std::string Coverage::table(bool unhit) const {
    std::string out;
    long held = 0, notHeldTotal = 0, known = 0;
    std::map<std::string, long> hitsByEntry;
    for (const auto& [name, tallies] : byConfiguration) {
        out += "  " + name + ":\n";
        for (int k = 0; k < kKinds; ++k) {
            const Tally& t = tallies[static_cast<std::size_t>(k)];
            if (!t.held && t.notHeld.empty()) continue;
            held += t.held;
            notHeldTotal += t.notHeldCount();
            out += "    " + std::string(kindName(static_cast<Kind>(k))) + ": regions held " + std::to_string(t.held);
            if (!t.partly.empty()) {
                out += " (in part:";
                for (const auto& [why, n] : t.partly) out += " " + std::string(skipName(why)) + " " + std::to_string(n) + ";";
                out.back() = ')';
            }
            out += ", not held " + std::to_string(t.notHeldCount());
            if (!t.notHeld.empty()) {
                out += " (";
                for (const auto& [why, n] : t.notHeld) out += std::string(skipName(why)) + " " + std::to_string(n) + "; ";
                out.resize(out.size() - 2);
                out += ")";
            }
            out += "\n";
        }
        if (const auto hits = knownHits.find(name); hits != knownHits.end()) {
            out += "    known:";
            for (const auto& [entry, n] : hits->second) {
                out += " " + entry + " " + std::to_string(n) + ";";
                known += n;
                hitsByEntry[entry] += n;
            }
            out.back() = '\n';
        }
    }
    out = "regions held " + std::to_string(held) + ", not held " + std::to_string(notHeldTotal) + ", known " +
          std::to_string(known) + " (each region on each printer)\n" + out;
    if (unhit) {
        std::string none;
        for (const KnownEntry& e : knownEntries())
            if (!hitsByEntry.count(e.name)) none += "\n  " + e.name;
        if (!none.empty()) out += "known entries no job met:" + none + "\n";
    }
    return out;
}

}  // namespace randomjob
