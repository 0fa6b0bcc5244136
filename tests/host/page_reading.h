// Reading what a random job's page printed (random_job.h), region by
// region: each region held to what its drawing call should print there, or
// (text and curves) to the same region on the other printers of the job;
// each region not held answers why; each failure carries its measurements;
// and the differences stated beside the driver's code, with the faults
// still open, are known entries, each bounded by what its difference can
// do. The tolerances are one block at the top of page_reading.cpp.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "random_job.h"
#include "support/page_regions.h"

namespace randomjob {

// The tolerances of the reading (page_reading.cpp says why each is what
// it is).
struct Tolerances {
    double halftoneCell, readInset, lineReach, greyEnds;
    long fillPixels, greyFillPixels;
    double fillDarkness, applicationFillDarkness;
    long hatchPixels;
    double hatchLine, rasterHatchLine, hatchPitch, rasterHatchPitch, hatchShareFloor, rasterHatchShareFloor, hatchShareSlope, hatchEdge;
    long hatchWayPixels;
    double hatchWayDarkness, hatchWayAcross, hatchWayWeakest, hatchWayRatio;
    double lineLength, lightPen, halftonedPen, thinGreyPen, greyPenShown, lineDot, wideLine, thinLine, narrowLine,
        greyLine, scaledPen;
    double textNoInk, textInkFloor, textInkShare, textSpanFloor, textSpanShare, ownFontInkShare, boxesInk, textEdge, halftonedTextEdge,
        ownFontWidth, ownFontEm, tinyEm, tinyEdge, serifEm, serifEdge, extraLightEm;
    double lostShare, lostInk, plentyInk;
    double imageSearch, imagePlace, imageAlone, imageContrast, imageGain;
    int pagePlaces;
    int pageReach, layoutReach, pageSlack, strayLevel;
    double landingSlack;
    long strayPixels;
    double paperSlack;
};
extern const Tolerances kTolerances;

enum class Language { Pcl5e, PclXl, PostScript };

// The printer a page is read from.
struct Traits {
    Language language = Language::Pcl5e;
    bool colour = false;      // colour pictures (three channels)
    bool raster = false;      // the page's graphics were drawn by the engine (its hatches)
    bool rasterText = false;  // its text too (pages printed as raster)
    bool layout = false;      // printed by a layout filter, off the printer's dots
    int dpi = 600;            // the job's resolution
    double deviceDots = 1;    // the printer's dots to a dot of the page where it landed
    bool ownFontsOnly = false;  // text held among printers of the same printer font
    bool turned = false;        // the page stands turned a quarter in its cell
    bool postScript() const { return language == Language::PostScript; }
};

// What a region reads on a printer.
struct Reading {
    qvtest::AreaReading area;
    bool placed = false;       // Image, a rectangle shown whole: its place was read
    double dx = 0, dy = 0;     // how far it lies from its place (the printer's dots)
    double gain = 1;           // its edges' darkness against what they should print
    bool relative = false;     // Image: its place held against the page's own (the median of its drawings')
    double rx = 0, ry = 0;     // Image: how far it lies from that
};

// Where a page's drawings with edges (images, rectangles shown whole)
// landed: the median of their places (the printer's dots).
struct PagePlace {
    int placed = 0;
    double dx = 0, dy = 0;
};

// The width of the strips a text's ink is read in along its line (dots of
// the page): half an em, about a letter (Reading::area.along).
double textSpan(const Region& region);
// The ink (square page dots) a strip of a text's line may differ from the
// others' by at least, on a page whose printer prints `deviceDots` dots a
// page dot: textSpanFloor square printer dots, and never less than a
// column a printer dot wide and textSpanFloor page dots tall, what a
// glyph's stem moved a dot along the line carries into or out of a strip.
double textSpanFloorOf(double deviceDots);

// A region read on the picture where `placement` puts its page.
Reading readRegion(const Region& region, const qvtest::GrayPicture& picture, const qvtest::Placement& placement,
                   const Traits& traits);

// The page's place, from its readings; each image's place held against it
// (set in its reading) where enough drawings say it.
PagePlace placeOf(const Page& page, std::vector<Reading>& readings);

// The regions of a page read on the picture where `placement` puts it.
std::vector<Reading> readPage(const Page& page, const qvtest::GrayPicture& picture,
                              const qvtest::Placement& placement, const Traits& traits, PagePlace* place = nullptr);

enum class FaultKind {
    None,
    Darkness,    // a fill's darkness (measured, expected: the channel furthest off)
    HatchShare,  // a hatch's share of its colour
    HatchWay,    // a hatch's lines not running its way (measured: its way's, expected: the others' most)
    LineWidth,   // a line's width (dots of the page)
    NoInk,       // none where the region should print
    Ink,         // ink against the others' (square dots)
    Extent,      // the ink's box against the others' (measured: the edge furthest off, dots)
    ImagePlace,  // an image off its place (measured: the printer's dots)
    PageLanding, // a page off its place on the sheet (measured: the printer's dots)
    StrayInk,    // ink where nothing was drawn (measured: pixels)
    Printing,    // the job did not print or render, or printed other sides
};
const char* faultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::None;
    double measured = 0, expected = 0;  // against the others: expected is the others' median
    double low = 0, high = 0;           // what measured was held within
    bool lost = false;                  // it printed nothing of what it should
    std::string detail;                 // for the report only (channels, boxes, directions)
    explicit operator bool() const { return kind != FaultKind::None; }
    double ratio() const { return expected != 0 ? measured / expected : 0; }
    std::string text() const;
};

// Why a region (or a part of its check) is not held.
enum class Skip {
    None,
    AgainstOthers,       // held against the other printers' reading, not on its own
    FewOthers,           // fewer than two other printers read it
    FewPixels,           // too few pixels shown to read
    FewPixelsOfAGrey,    // too few pixels for a grey to average to its darkness
    ShortLine,           // too little of a line shown
    LightPen,            // a pen too light to read its width
    ThinGreyPen,         // a grey pen narrower than a halftone can show
    GreyPenInACell,      // part: a grey pen within a halftone cell, held to show only
    HatchWayFewPixels,   // part: too little of a hatch to read its way
    HatchWayHalftoned,   // part: a grey hatch's lines halftoned across their way
    HatchWayNarrow,      // part: too few of a hatch's lines across
    HatchWayFine,        // part: a raster page's hatch or pattern lines closer than the pictures' pixels tell apart
    ExtraLightFace,      // an extra-light face's stems too thin to print alike
    PrinterFontCut,      // a printer's own font cut by a clip
    BoldCut,             // part: a face made bold by the printers cut by a clip, held to show only
    ClippedTextExtent,   // part: text cut by a clip, held to its ink only
    TinyPrinterFont,     // part: a printer's own font too small for its ends, held to its ink only
    BoxesExtent,         // part: boxes of letters a face lacks, held to show only
    OthersNoInkBox,      // part: the others print no ink box to hold its ends to
    ImageCut,            // an image cut by a clip or the page's edge
    ImageWithoutEdges,   // an image whose blocks show no edge to place it by
    ImageAlone,          // part: an image on a page of too few drawings to place it by, held to its own place
    NothingShown,        // a clip or the page's edge leaves none of it
    OffTheSheet,         // past the sheet's or the cell's edge
    UnknownPaper,        // on a paper the interpreter does not know
    NotOnThisPrinter,    // application PostScript on another language
};
constexpr int kSkips = static_cast<int>(Skip::NotOnThisPrinter) + 1;
const char* skipName(Skip skip);

// A region's check on one printer: held or not (and why not), held in part
// (what was not), and its fault.
struct Verdict {
    bool held = false;
    Skip why = Skip::None;   // not held: why; held: the part not held, if any
    Fault fault;
    // A line held: what it measured and what it was held within (for the
    // measurements log).
    double measured = 0, low = 0, high = 0;
};

// A region held on its own.
Verdict check(const Region& region, const Reading& reading, const Traits& traits);

// A text's or a curve's reading held to the same region read on the other
// printers of the job (`median` of `others` readings).
Verdict checkAgainst(const Region& region, const Reading& reading, const Traits& traits,
                     const qvtest::AreaReading& median, std::size_t others);

// The one verdict of a region's two checks.
Verdict merged(const Verdict& own, const Verdict& against);

// --- Known entries ----------------------------------------------------------------------

// A fault met on a printer, as the known entries see it.
struct KnownCase {
    const Region* region = nullptr;  // none: a page's or the job's fault
    Traits traits;
    Fault fault;
};

// What a known entry rests on.
enum class Basis {
    // The driver prints otherwise than the others by design: a departure
    // stated beside its code with a `Deviation:` (each named in
    // `deviations`).
    Stated,
    // The renderers differ where the driver sends the same (an
    // interpreter's own way with what every language asks, or the tests'
    // rendering of a printer's stream): no `Deviation:` to name.
    Renderer,
    // A fault still open: the issue that mends it.
    Open,
};
const char* basisName(Basis basis);

// A `Deviation:` a stated entry rests on: the source file (under src/)
// and the words that follow the marker there.
struct DeviationMark {
    std::string file;
    std::string words;
};

// A difference the oracle knows: the faults it accepts, bounded by what it
// can do, each bound from numbers of its own (the languages' and the
// interpreters' rules, a measurement written beside it), never from the
// driver's code under test.
struct KnownEntry {
    std::string name;
    Basis basis = Basis::Stated;
    std::string restsOn;  // what makes the difference (open: "issue N ...")
    std::vector<DeviationMark> deviations;  // stated: the markers it names
    std::string bound;    // what it accepts, in words
    std::function<bool(const KnownCase&)> accepts;
    bool acceptsLost = false;  // only an open fault that loses ink, while open
};
const std::vector<KnownEntry>& knownEntries();

// Of a curve of a pen the others print as the printers' one-dot line (a
// page off the printer's dots), what a raster page may ink against them:
// the engine rounds the pen's width along the axes to whole dots, up to
// the next (2 for pens of 1 to 2 dots), where the one-dot line inks 1. 0
// where that does not apply (not a raster page, not such a pen).
double rasterRoundingOfOneDotPen(const Region& region, const Traits& traits);

// Of a curve of a pen not sent as the one-dot line off the printer's dots
// (on PCL XL, or at the tie where the rule may send either),
// the most of the others' ink its entry lets it print (before the
// reading's 400 square dots): on a raster page, the pen rounded up to the
// next whole dot over what the vector printers ink along the axes; on
// vector PCL XL, the whole units sent and the 1.41 a touched diagonal adds
// over the pen. 0 where neither applies.
double roundedOrWholeUnitCurve(const Region& region, const Traits& traits);

// Of a curve on vector PostScript whose pen goes as the printer's
// narrowest line (a pen of 2 to 2.66 printer dots on its dots; off them
// one the rule narrows below 1.05 dots), the most of the others' ink its
// entry lets it print (before the reading's 400 square dots): that line
// and the 1.41 a touched diagonal adds, over the pen. 0 where it does not
// apply.
double postScriptNarrowestCurve(const Region& region, const Traits& traits);

// Whether the pen rule, as the oracle reckons it, sends a line's or a
// curve's pen as the printers' one-dot line on vector PCL XL or
// PostScript, off the printer's dots (not where the two ink about as near
// the engine's line that the rule may send either).
bool sentAsOneDotLine(const Region& region, const Traits& traits);

// The entry that accepts the fault, none when it is a fault. A region
// that printed nothing is never a stated difference.
const KnownEntry* knownEntryFor(const KnownCase& c);

// --- Coverage ----------------------------------------------------------------------------

// Regions held and not held (by why) per region kind, and the hits of the
// known entries: the figures a run prints.
struct Coverage {
    struct Tally {
        long held = 0;
        std::map<Skip, long> partly, notHeld;
        long notHeldCount() const;
    };
    std::map<std::string, std::array<Tally, kKinds>> byConfiguration;
    std::map<std::string, std::map<std::string, long>> knownHits;  // configuration, entry
    void add(const std::string& configuration, Kind kind, const Verdict& v);
    void addKnown(const std::string& configuration, const KnownEntry& entry);
    void add(const Coverage& other);
    // The summary: "regions held", "not held" by why, "known" hits, per
    // configuration and kind; with `unhit`, the entries no run met.
    std::string table(bool unhit) const;
};

// Whether a face is made bold by the printers themselves, each language its
// own way (the face has no bold).
bool simulatedBold(const std::string& family);

// The darkness a colour prints with, channel by channel (on a monochrome
// printer the grey of its lightness in every channel).
void darknessOf(const Colour& colour, bool colourPrinter, double out[3]);

// The share of a hatch's area its lines cover, drawn by a page language
// or by the engine on a raster page.
double hatchShare(const std::string& style, bool raster);

}  // namespace randomjob
