// Seeded random jobs of the job format's drawing statements, and what each
// of their drawing calls should print.
//
// A page is cut into rows of slots, each slot one drawing (a rectangle or
// a path filled in grey, a colour or a hatch, a hatch over part of a fill, a
// line of any pen, a curve, an image of 1, 4, 8 or 24 bits stretched and
// mirrored, a line of text in a face and a script, a rectangle of
// application PostScript), drawn in a random order between clips to
// rectangles and paths that are set, changed and cleared. No drawing lies
// under a later one, so each call shows: a call lost prints as missing ink.
// Beside the text, each page carries its regions: the area each call
// draws (less what the clip in force and the imageable area cut off) and
// what it should hold there, in the page's own dots (600 to the inch from
// the imageable area's top left corner, whatever the job's resolution).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/page_regions.h"

namespace randomjob {

struct Colour {
    int r = 0, g = 0, b = 0;  // 0..255
};

enum class Kind {
    Fill,   // one colour all over (a fill, an image's block, application PostScript)
    Hatch,  // lines of a hatch style in a colour on white
    Line,   // a straight line: its ink is its length times its pen's width
    Curve,  // a curve or a cosmetic dashed line: ink where it runs
    Text,   // a line of text
};

struct Region {
    Kind kind = Kind::Fill;
    qvtest::Area area;     // what the call draws as the page shows it
    qvtest::Area allowed;  // where its ink may be (a line's caps, a text's box)
    Colour colour;
    std::string hatch;         // Hatch: the style
    double inset = 0;          // dots kept from the area's edges when reading its inside
    double width = 0;          // Line: the pen's width in dots (0: the thinnest line)
    double length = 0;         // Line: the length the page shows, with its dashes' share
    double capArea = 0;        // Line: the caps' ink
    double capDoubt = 0;       // Line: the ink of caps a clip's edge may cut
    double steps = 1;          // Line: a one-dot line's ink along a dot of its length (a pixel a step
                               // of its longer axis: 1 across or down, 0.71 on a diagonal)
    int dashEnds = 0;          // Line: the ends of dashes the page shows
    double cutAlong = 0;       // Line: the length a clip's edge runs along, leaving part of its width
    std::string family;        // Text: the face asked for
    double em = 0;             // Text: its size (dots)
    bool boxes = false;        // Text: the face lacks its letters (it prints boxes)
    bool whole = false;        // Text: its whole box is shown
    bool postScriptOnly = false;
    std::size_t statement = 0;  // the page's statement that draws it (an index)
    std::string what;           // how a report names it ("block 2,1 of ...")
};

struct Statement {
    std::string text;
    bool postScriptOnly = false;  // application PostScript, for the PostScript printers only
};

struct Page {
    std::string paper;
    bool landscape = false;
      double width = 0, height = 0;  // the imageable area the page draws in (dots)
    double paperHeight = 0;        // the paper's height as the page stands (dots)
    std::vector<Statement> statements;  // between "page" and "endpage"
    std::vector<Region> regions;
};

struct ImageFile {
    std::string name;
    std::string bytes;
};

struct Job {
    int dpi = 600;
    bool landscape = false;  // every page landscape, said once for the document
    std::vector<Page> pages;
    std::vector<ImageFile> images;  // to be written beside the job file
    // The job description: `head` (document statements, one a line), then
    // the pages, their application PostScript when `postScript`.
    std::string text(const std::string& head, bool postScript) const;
};

struct Options {
    int pages = 2;
    int dpi = 600;                     // the job's resolution
    std::vector<std::string> papers;   // the papers pages may take (none: any)
    int orientation = -1;              // -1 each page either; 0 all portrait, 1 all landscape
    double extraRight = 0, extraBottom = 0;  // dots the printer's margins take beyond a quarter inch
    bool postScript = true;            // application PostScript on the PostScript printers
    std::vector<std::string> families;  // the faces text may ask for
    std::string imagePrefix = "random";
};

// The papers of the job format and their imageable areas (dots, portrait).
const std::vector<std::string>& papers();

Job generate(uint32_t seed, const Options& options);

// Whether a PostScript printer prints `family` in a font of its own (the
// stand-in names and their styles).
bool printerFace(const std::string& family);

// --- Reading what printed ---------------------------------------------------------------

// The printer a page is read from.
struct Traits {
    bool colour = false;      // colour pictures (three channels)
    bool raster = false;      // the page was drawn by the engine (its hatches)
    bool postScript = false;  // the stand-in names print in the printer's fonts
    double deviceDots = 1;    // the printer's dots to a dot of the page where it landed
};

// Each region of the page read on the picture where `placement` puts it.
std::vector<qvtest::AreaReading> readPage(const Page& page, const qvtest::GrayPicture& picture,
                                          const qvtest::Placement& placement, const Traits& traits);

// What is wrong with a region's reading on its own ("" when it holds what
// it should).
std::string faultOf(const Region& region, const qvtest::AreaReading& reading, const Traits& traits);

// What is wrong with a text's or a curve's reading against the same
// region read on the other printers of the job (their median), "" when it
// agrees.
std::string faultAgainst(const Region& region, const qvtest::AreaReading& reading, const Traits& traits,
                         const qvtest::AreaReading& median);

// The darkness a colour prints with, channel by channel (on a monochrome
// printer the grey of its lightness in every channel).
void darknessOf(const Colour& colour, bool colourPrinter, double out[3]);

// The share of a hatch's area its lines cover, drawn by a page language
// or by the engine on a raster page.
double hatchShare(const std::string& style, bool raster);

}  // namespace randomjob
