// Seeded random jobs of the job format's drawing statements, and what each
// of their drawing calls should print.
//
// A page is cut into rows of slots, each slot one drawing (a rectangle or
// a path filled in grey, a colour or a hatch, a hatch over part of a fill, a
// line of any pen, a curve, an image of 1, 4, 8 or 24 bits stretched and
// mirrored, a line of text in a face and a script, a rectangle of
// application PostScript, a pattern brush of some size and depth in place
// of a hatch now and then), drawn in a random order between clips to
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
    Image,  // an image as a whole: where its blocks' edges land
};
constexpr int kKinds = 6;
const char* kindName(Kind kind);

// An image's block: where it lands on the page (its whole box, uncut) and
// its colour.
struct Block {
    qvtest::DotBox box;
    Colour colour;
};

struct Region {
    Kind kind = Kind::Fill;
    qvtest::Area area;     // what the call draws as the page shows it
    qvtest::Area allowed;  // where its ink may be (a line's caps, a text's box)
    Colour colour;
    std::string hatch;         // Hatch: the style
    std::string pattern;       // Fill: a pattern brush's "W H BITS" ("" none)
    double share = 1;          // Fill: the share of its colour's darkness it prints (a pattern's: its tile's mean)
    double inset = 0;          // dots kept from the area's edges when reading its inside
    double width = 0;          // Line: the pen's width in dots (0: the thinnest line)
    double length = 0;         // Line: the length the page shows, with its dashes' share
    double capArea = 0;        // Line: the caps' ink
    double capDoubt = 0;       // Line: the ink of caps a clip's edge may cut
    double steps = 1;          // Line: a one-dot line's ink along a dot of its length (a pixel a step
                               // of its longer axis: 1 across or down, 0.71 on a diagonal)
    int dashEnds = 0;          // Line: the ends of dashes the page shows
    double cutAlong = 0;       // Line: the length a clip's edge runs along, leaving part of its width
    qvtest::Point from, to;    // Line: its ends
    std::string family;        // Text: the face asked for
    double em = 0;             // Text: its size (dots)
    bool boxes = false;        // Text: the face lacks its letters (it prints boxes)
    bool whole = false;        // Text, Image, a rectangle: its whole box is shown
    std::vector<Block> blocks; // Image: its blocks; a rectangle shown whole: itself
    double pen = 0;            // Line, Curve: the pen's width as the statement gives it (the job's pixels; 0 none)
    bool slanted = false;      // Line, Curve: it runs neither across nor down (a curve: somewhere)
    bool clipped = false;        // a clip is in force
    bool underClipPath = false;  // the clip in force is a path
    bool path = false;           // its statement draws a path (not a rectangle, an image or text)
    bool postScriptOnly = false;
    std::size_t statement = 0;  // the page's statement that draws it (an index)
    std::string what;           // how a report names it ("block 2,1 of ...")
};

struct Statement {
    std::string text;
    bool postScriptOnly = false;  // application PostScript, for the PostScript printers only
    // What it does: a page's setting (its paper, its orientation), a clip
    // (set, changed, cleared), a drawing (with its regions), or
    // application PostScript saving or restoring its state around others.
    enum class Role { Setting, Clip, Drawing, Save, Restore } role = Role::Drawing;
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
    // The job of `pages` (indices) each with the statements listed (its
    // indices, in order) and their regions: a failing job shrunk. A clip
    // left out must govern no drawing kept, or the regions' areas would
    // not be those it draws.
    Job keeping(const std::vector<std::size_t>& pages, const std::vector<std::vector<std::size_t>>& statements) const;
};

struct Options {
    int pages = 2;
    int dpi = 600;                     // the job's resolution
    std::vector<std::string> papers;   // the papers pages may take (none: any)
    int orientation = -1;              // -1 each page either; 0 all portrait, 1 all landscape
    std::vector<bool> landscapePages;  // each page's, in turn (none: as `orientation` says)
    double extraRight = 0, extraBottom = 0;  // dots the printer's margins take beyond a quarter inch
    bool postScript = true;            // application PostScript on the PostScript printers
    std::vector<std::string> families;  // the faces text may ask for
    std::string imagePrefix = "random";
    bool imageFiles = true;            // the images' files made (a job only looked at needs none)
};

// The papers of the job format and their imageable areas (dots, portrait).
const std::vector<std::string>& papers();

Job generate(uint32_t seed, const Options& options);

// A stroke of a page written by hand (a fixed row whose figures are worked
// out by hand), black, under no clip: a straight line from its first point
// to its last, held to its width; or (`curve`) a path through its points
// (Bezier segments of three points each after the first when `bezier`),
// closed when `closed`, held to the other printers' ink. Dots of the page;
// a pen of 0 is the thinnest line.
struct Stroke {
    std::vector<qvtest::Point> points;
    double pen = 0;
    bool curve = false, bezier = false, closed = false;
    std::string cap = "flat";
};

// A job of one portrait page of `paper` holding `strokes`, in turn.
Job handMade(const Options& options, const std::string& paper, const std::vector<Stroke>& strokes);

// The share of its colour's darkness a pattern brush of W x H pixels at
// `bits` a pixel prints over what it paints: the mean of its tile, whose
// pixels ramp from the colour to white along the diagonal every eight
// pixels (at 1 bit, four of the colour and four white), as the job
// format's README says.
double patternShare(int width, int height, int bits);

// Whether a PostScript printer prints `family` in a font of its own (the
// stand-in names and their styles).
bool printerFace(const std::string& family);

}  // namespace randomjob
