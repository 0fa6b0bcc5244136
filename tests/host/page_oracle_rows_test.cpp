// The page oracle's fixed rows: jobs of faults the long runs found, each
// a configuration, a seed and the statements a shrunk job keeps, printed on
// the printers that showed the fault (and those its reading is held
// against), held since their mends. Each row names its witnesses: the
// regions that showed the fault, which it must still hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_rows_test {

namespace {

using namespace pageoracle;
using Fits = std::function<bool(const Region&, const randomjob::Page&, const randomjob::Traits&)>;

// A witness of a region of `kind` on the printers `printers` matches (on
// page `page`, from 1, when given); `known`, when given, is the known
// entry that may accept its fault instead (a printer that prints it
// otherwise by design).
Witness held(const char* printers, Kind kind, const char* what,
             Fits fits = [](const Region&, const randomjob::Page&, const randomjob::Traits&) { return true; },
             std::size_t page = 0, const char* known = "") {
    return Witness{printers, kind, what, std::move(fits), page, known};
}
const Fits kAny = [](const Region&, const randomjob::Page&, const randomjob::Traits&) { return true; };

bool imageOfBits(const Region& r, const char* bits) { return r.what.find(std::string(bits) + "-bit") != std::string::npos; }

// A pattern brush of 1 bit whose tile is not square.
bool notSquare(const Region& r) {
    int w = 0, h = 0, bits = 0;
    return std::sscanf(r.pattern.c_str(), "%d %d %d", &w, &h, &bits) == 3 && bits == 1 && w != h;
}

// Letter's imageable height (dots): what lies below it on a Legal page is
// past Letter's page.
constexpr double kLetterHeight = 6300;

struct Row {
    const char* configuration;
    uint32_t seed;
    int pages;
    const char* kept;      // the statements the shrunk job keeps (Shrunk::text), none: all
    const char* printers;  // the printers it prints on (a regular expression), none: all
    std::vector<Witness> witnesses;
    std::vector<bool> landscapePages = {};  // its pages' orientations in turn, as the CI slice's (none: the seed's)
};

// Each row met faults the known list passes over while they are open: once
// mended (their lines removed there), the rows hold the mend.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        // PostScript hatches see-through over a fill; PCL XL's JIS B5 on
        // Letter; slanted lines wider on PCL XL; application PostScript
        // cut by the driver's clip.
        {"stock", 1, 2, "1:0,25,27;2:0,23,25,30,36,39", "^(pclxl|ps)-600$",
         {held("^ps-600$", Kind::Hatch, "a hatch over a fill on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.what.find("over a fill") != std::string::npos;
               }),
          held("^pclxl-600$", Kind::Fill, "a fill on a JIS B5 page on PCL XL",
               [](const Region&, const randomjob::Page& p, const randomjob::Traits&) { return p.paper == "B5"; }),
          held("^pclxl-600$", Kind::Line, "a slanted line on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.slanted; }),
          held("^ps-600$", Kind::Fill, "application PostScript under the driver's clip",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.postScriptOnly && r.clipped;
               })}},
        // PCL 5e: fills after text cut by a clip lost, the label leaking.
        // (Found on seed 3, whose pages the job's generator has since
        // put on A5 and JIS B5, unread on PCL 5e: a job of the same
        // drawings.)
        {"stock", 10, 2, "1:0,20,27,34,35", "^(pcl5e|pclxl|ps)-600$",
         {held("^pcl5e-600$", Kind::Text, "text cut by a clip on PCL 5e",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.clipped && !r.whole; },
               1),
          held("^pcl5e-600$", Kind::Fill, "a fill after it on PCL 5e",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return !r.clipped && std::any_of(p.regions.begin(), p.regions.end(), [&](const Region& t) {
                              return t.kind == Kind::Text && t.clipped && !t.whole && t.statement < r.statement;
                          });
               },
               1)}},
        // Manual duplex: the second pass's images lost.
        {"manual duplex long", 4, 2, "1:0,1,23,25;2:0,1,25,31", "manual-duplex",
         {held("manual-duplex", Kind::Image, "an image on the first pass's page (the back)", kAny, 2),
          held("manual-duplex", Kind::Image, "an image on the second pass's page (the front)", kAny, 1)}},
        // Fit to Letter: a Legal page's image below Letter's height cut on
        // PCL XL (the sheet's area taken from the page's origin).
        {"fit Letter", 1944458288, 4, "1:0,1", "^pclxl-600$",
         {held("^pclxl-600$", Kind::Image, "an image of a Legal page below Letter's height on PCL XL",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return p.paper == "Legal" && r.area.bounds().y1 > kLetterHeight;
               })}},
        // The same on PostScript: a Legal page's image wholly below
        // Letter's height lost.
        {"fit Letter", 2518071092, 4, "2:0,42,43", "^ps-600$",
         {held("^ps-600$", Kind::Image, "an image of a Legal page wholly below Letter's height on PostScript",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return p.paper == "Legal" && r.area.bounds().y0 > kLetterHeight;
               })}},
        // Application PostScript after a clip path, cut by it on every
        // PostScript configuration.
        {"PostScript settings", 6, 2, "1:0,16,19", "^ps-",
         {held("^ps-", Kind::Fill, "application PostScript after a clip path",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.postScriptOnly && r.underClipPath;
               })}},
        // PostScript: grey images on a page printed at half its size
        // dithered at the page's size and shrunk by the printer, black and
        // white.
        {"scale 50", 1011, 2, "1:0,24,29", "^ps-600$",
         {held("^ps-600$", Kind::Image, "a grey image at half size on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return imageOfBits(r, "8") || imageOfBits(r, "4");
               })}},
        // PCL XL: the image of a landscape page centred by fit on Letter
        // lost its left column (cut to a page-sized box from the page's
        // corner).
        {"fit Letter", 1029, 2, "1:0,40,43", "^pclxl-600$",
         {held("^pclxl-600$", Kind::Image, "an image of a landscape page on PCL XL",
               [](const Region&, const randomjob::Page& p, const randomjob::Traits&) { return p.landscape; })}},
        // PostScript colour raster page: application PostScript painted
        // over by the page's raster.
        {"colour raster", 6, 2, "1:0,16,19", "^ps-color-600-raster$",
         {held("^ps-color-600-raster$", Kind::Fill, "application PostScript on the colour raster page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.postScriptOnly; })}},
        // PCL XL colour raster page: a page-sized box from the page's
        // corner (moved by the printable area's) cut a fill at the right
        // edge.
        {"colour raster", 2128956796, 3, "1:0,12,15", "^pclxl-color-600-raster$",
         {held("^pclxl-color-600-raster$", Kind::Fill, "a fill at the page's right edge on the PCL XL colour raster page",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return r.area.bounds().x1 > p.width - 300;
               })}},
        // PCL XL colour raster page: a band of a horizontal blue hatch over
        // a red fill taken for a photograph (no hard edge along its rows)
        // and sent as JPEG, whose colour at half resolution printed the
        // one-dot lines twice the yellow (0.06, not 0.03).
        {"colour raster", 910159774, 3, "3:0,1,8", "^(pclxl|ps)-color-600-raster$",
         {held("^pclxl-color-600-raster$", Kind::Hatch, "a horizontal colour hatch over a fill on the PCL XL colour raster page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.hatch == "horizontal"; })}},
        // PCL 5e: a pen on a page printed smaller narrowed to whole dots.
        {"scale 80", 2, 4, "3:0,1", "^pcl5e-600$",
         {held("^pcl5e-600$", Kind::Line, "a pen of 2 pixels and more at 80 % on PCL 5e",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        // PostScript: a grey image on a page printed larger dithered at the
        // page's size and enlarged by the printer, lighter in a thin strip.
        {"fit A4 scaled", 7257, 2, "1:0,14,15", "^ps-600$",
         {held("^ps-600$", Kind::Fill, "a grey image's block on a page printed larger on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits& t) {
                   return t.deviceDots > 1 && (imageOfBits(r, "8") || imageOfBits(r, "4"));
               })}},
        // Every language: a clip path with an edge nearly along a row across
        // a wide figure clipped all drawing under it away (the engine's
        // rasterizer gave the figure up).
        {"fit Letter", 8906, 1, "1:0,1,5", nullptr,
         {held("^pcl5e-600$", Kind::Fill, "a fill under the clip path on PCL 5e",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.underClipPath; }),
          held("^pclxl-600$", Kind::Fill, "the same on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.underClipPath; }),
          held("^ps-600$", Kind::Fill, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.underClipPath; })}},
        // PostScript as Type 3 bitmaps: text in a face made bold by the
        // engine, then in the face as it is, printed bold again (the bold
        // glyphs reused).
        {"PostScript settings", 8544, 2, "1:0,14,15", nullptr,
         {held("^ps-type3$", Kind::Text, "text in a face made bold on PostScript as Type 3",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.family.find(" Bold") != std::string::npos;
               }),
          held("^ps-type3$", Kind::Text, "text in a face as it is after it",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.family.find("Bold") == std::string::npos;
               })}},
        // PCL XL and PostScript pens on pages printed smaller, their lines'
        // edges off the printer's dots: narrowed as on the printer's own
        // grid (PostScript: a wide line along an axis a dot narrow, a pen
        // under 2 dots kept as it was and inked a dot wider; PCL XL: a
        // 3-dot pen cut to the one-dot line, a dashed one of 1.7 dots
        // inked 3 dots wide), and PCL XL's pen of one unit on a page of 300
        // dpi (two dots) sent as its one-dot line. (The pens at half size
        // were found on seed 7046, whose job the generator has since
        // changed: a job of such pens.)
        {"nup 2", 7283, 4, "1:0,35,38", "^(pclxl|ps)-600$",
         {held("^pclxl-600$", Kind::Line, "a pen off the printer's dots on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; }),
          held("^ps-600$", Kind::Line, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        {"nup 2", 7203, 3, "1:0,2", "^(pclxl|ps)-600$",
         {held("^pclxl-600$", Kind::Line, "a pen off the printer's dots on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; }),
          held("^ps-600$", Kind::Line, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        {"nup 4 columns", 7268, 4, "3:0,8,9", "^(pclxl|ps)-600$",
         {held("^pclxl-600$", Kind::Line, "a pen off the printer's dots on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; }),
          held("^ps-600$", Kind::Line, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        {"nup 6 rows-rtl", 7189, 3, "1:0,12,13", "^(pclxl|ps)-600$",
         {held("^pclxl-600$", Kind::Line, "a pen off the printer's dots on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; }),
          held("^ps-600$", Kind::Line, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        // The oracle: a page of two 4-bit images under 4-up, each with a
        // black block between two dark ones, read a block (11 pixels) off
        // on four printers that all placed it where the sheet model does:
        // the black blocks' areas, grown by a fraction of a pixel, gained
        // that fraction's ink lying over the dark block beside them, and
        // nothing held the page across until ink moved past the drawings
        // counted against a landing.
        {"nup 4 columns application PostScript", 910159800, 2, "1:0;2:0,8,12", nullptr,
         {held("^(ps-color-600|pclxl-600)$", Kind::Image, "the two images with their black blocks",
               [](const Region&, const randomjob::Page&, const randomjob::Traits&) { return true; }, 2)}},
        {"300 dpi", 7120, 3, "1:0,1,10", "^pclxl-600$",
         {held("^pclxl-600$", Kind::Line, "a pen of one unit (two dots) on PCL XL at 300 dpi",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen == 1; })}},
        {"scale 50", 7058, 1, "1:0,32,44", "^(pclxl|ps)-600$",
         {held("^pclxl-600$", Kind::Line, "a pen off the printer's dots on PCL XL",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; }),
          held("^ps-600$", Kind::Line, "the same on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen >= 2; })}},
        // The printer that prints pages as raster: a page of a smaller
        // paper printed larger lost all past its own size (the band clipped
        // there), and a booklet's page, drawn at its own size and shrunk as
        // a bitmap, lost its thin line.
        {"fit A4 scaled", 12014, 4, "2:0,12", "^pcl5e-600-raster$",
         {held("^pcl5e-600-raster$", Kind::Fill, "a fill past its page's own size printed larger on the raster page",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits& t) {
                   const qvtest::DotBox b = r.area.bounds();
                   return t.deviceDots > 1 && (b.x1 * t.deviceDots > p.width || b.y1 * t.deviceDots > p.height);
               })}},
        {"booklet", 14063, 4, "1:0,7,9", "^pcl5e-600-raster$",
         {held("^pcl5e-600-raster$", Kind::Line, "a thin line on a booklet's raster page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen <= 1; })}},
        // PCL 5e pages on A5 and JIS B5, which the PCL interpreter prints on
        // Letter (unread there), read on a printer whose logical page the
        // driver defines (of narrow margins): the interpreter takes its size.
        {"narrow margins", 64, 2, "1:0,8,10;2:0,15", "^pcl5e-narrow$",
         {held("^pcl5e-narrow$", Kind::Fill, "a fill on an A5 page on PCL 5e",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) { return p.paper == "A5" && r.whole; },
               1),
          held("^pcl5e-narrow$", Kind::Fill, "a fill on a JIS B5 page on PCL 5e",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) { return p.paper == "B5" && r.whole; },
               2)}},
        // The printers that print pages as raster: a grey or coloured hatch
        // of rows or falling lines printed nothing, its one-dot lines on the
        // dither's white rows (issue 92; the job shrunk to its hatch).
        // The 1200-dpi printers, PCL XL and PostScript: pens narrowed as if
        // the printer imaged at 600 dpi (a unit half a dot, off its dots),
        // their lines a dot (of 1200) narrower: a 6-pixel line down the
        // page 2 dots of 600 wide, not 3; a slanted dashed 8-pixel line
        // 3.2, not 4.
        {"1200 dpi", 2236400299, 3, "2:0,1,7", "^(pclxl|ps)-1200$",
         {held("^(pclxl|ps)-1200$", Kind::Line, "a thin line on the 1200-dpi PCL XL and PostScript printers")}},
        {"1200 dpi", 2236400305, 3, "2:0,21", "^(pclxl|ps)-1200$",
         {held("^(pclxl|ps)-1200$", Kind::Line, "a slanted dashed line on the 1200-dpi printers")}},
        // The oracle: a page of a path's fill and clipped text read -1,2
        // pixels off on the PostScript printer (the fill's mask its slot).
        {"1200 dpi", 1174801592, 4, "2:0,1,4,5,10", "^ps-1200$",
         {held("^ps-1200$", Kind::Fill, "a path's fill on the 1200-dpi PostScript printer",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.path; })}},
        // PCL 5e at 1200 dpi: a dashed thin line at 45 degrees printed two
        // dots a step, twice the others' ink (its pen 0.022 mm, over a dot).
        {"1200 dpi", 70037, 4, "2:0,1,6", nullptr,
         {held("^pcl5e-1200$", Kind::Curve, "a thin dashed line on the 1200-dpi PCL 5e printer")}},
        {"stock", 21000, 2, "2:0,1", "raster",
         {held("raster", Kind::Hatch, "a grey or coloured hatch on a raster page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.colour.r || r.colour.g || r.colour.b;
               })}},
        // The oracle: a page of a light grey alone (Monarch under emulated
        // margins and 2-up), and one of a hatch alone (a booklet's page),
        // read 2 pixels off on the PCL 5e printer, its own halftone's and
        // hatch's ink a few dots in from their edges (the same rectangles
        // in black land within a printer dot of the others').
        {"emulatemargins nup 2 uneven margins raster", 2197496979, 2, "1:0;2:0,4,6", nullptr,
         {held("^pcl5e-uneven$", Kind::Fill, "a grey alone on a Monarch sheet on PCL 5e")}},
        {"booklet uneven margins", 1217067586, 3, "1:0,14,20", "^(pcl5e|pclxl)-uneven$",
         {held("^pcl5e-uneven$", Kind::Hatch, "a hatch alone on a booklet's page on PCL 5e")}},
        // The sheet model: A4 (and the other papers measured in
        // millimetres) a dot larger each way than the whole dots within
        // its margins that the printers print (4661 by 6716 against 4660
        // by 6715): a Monarch page fitted to A4 placed a dot low and
        // scaled larger, its page read 2 pixels off on PCL 5e and its
        // 1-bit images 3 printer dots off that.
        {"fit A4 scaled mixed orientation", 1217067481, 3, nullptr, "^(pcl5e|pclxl)-600$",
         {held("^pcl5e-600$", Kind::Image, "a 1-bit image on a Monarch page fitted to A4 on PCL 5e",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return imageOfBits(r, "1") && p.paper == "Monarch";
               })}},
        // Raster pages printed smaller: a hatch's lines (and a halftone's
        // cells) started 4 dots off at each band's edge, the brush's
        // origin left in the page's units while the band was drawn scaled.
        {"scale 80 mixed orientation", 1217067599, 4, "4:0,23,25", "^pcl5e-600(-raster)?$",
         {held("raster", Kind::Hatch, "a hatch across a band's edge on a raster page printed smaller")}},
        // A cosmetic curve on a Monarch page fitted to A4 (1.6 times
        // larger): a pen of 1 scaled with the page printed it two dots wide
        // on PCL 5e and PostScript, where the raster page draws a dot.
        {"fit A4 scaled uneven margins", 1217067465, 2, "1:0,2", nullptr,
         {held("^(pcl5e|ps)-uneven$", Kind::Curve, "a cosmetic curve on a page printed larger on PCL 5e and PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return r.pen == 0; })}},
        // The 1200-dpi PCL 5e printer (its images as raster at 600 dpi): an
        // image's place from its raster's start, a dot of 600 off, moved its
        // images 4 printer dots across (a fault planted to try the oracle:
        // no configuration of the slice's printed at 1200 dpi).
        {"1200 dpi", 5318, 4, "4:0,2", "^(pcl5e|pclxl)-1200$",
         {held("^pcl5e-1200$", Kind::Image, "an image on the 1200-dpi PCL 5e printer")}},
        // Margins emulated under 2-up, which turns the sheet: the page's
        // printer media matched as it came, not turned to the sheet's
        // orientation, put the drawing in the other frame's margins, a
        // dozen pixels off (a fault planted to try the oracle: the slice
        // held no configuration of emulated margins).
        {"emulatemargins nup 2 uneven margins raster", 5317, 3, "1:0,1", nullptr,
         {held("^pcl5e-uneven$", Kind::Fill, "a page's black rectangle on a sheet turned by 2-up under emulated "
                                             "margins on PCL 5e"),
          held("raster", Kind::Fill, "the same on the raster pages")}},
        // PostScript pattern brushes: a tile whose rows were cut (its
        // first three quarters stretched over the cell) printed its lines
        // at another slant (a fault planted to try the oracle: no random
        // job drew a pattern). A black tile of 1 bit, as the CI slice's
        // job of seed 6957 draws it.
        {"stock", 6992, 2, "1:0,11", "^(pclxl|ps)-600$",
         {held("^ps-600$", Kind::Fill, "a black pattern of 1 bit on PostScript",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return !r.pattern.empty(); })},
         {false, true}},
        // PCL XL and PostScript: a one-bit brush's tile not square (32 x 8
        // in a dark grey; 8 x 24 in black on a C5 page) squeezed into a
        // square of its smaller side, its diagonal lines printed at another
        // slant (every way's share 0.00 where the rising one's is 1).
        {"stock", 258, 2, "1:0;2:0,1,14,20", "^(pclxl|ps)-600$",
         {held("^(pclxl|ps)-600$", Kind::Fill, "a dark grey pattern of 1 bit, 32 x 8, on a landscape page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return notSquare(r); }, 2)},
         {false, true}},
        {"stock", 9128, 4, "3:0,12", "^(pclxl|ps)-600$",
         {held("^(pclxl|ps)-600$", Kind::Fill, "a black pattern of 1 bit, 8 x 24, on a C5 page",
               [](const Region& r, const randomjob::Page& p, const randomjob::Traits&) {
                   return notSquare(r) && p.paper == "C5";
               })}},
        // The oracle: a raster page of 1200 dpi (a PostScript printer
        // drawing graphics as raster): a 32 x 8 pattern of 1 bit, its lines
        // a dot each, read as a checkerboard of the 300-dpi pictures (both
        // diagonals 1.00) and named as running the wrong way.
        {"generated 2736682226", 2736682226, 4, "4:0,1,18,25", nullptr,
         {held("^gen-", Kind::Fill, "a 32 x 8 pattern of 1 bit on the 1200-dpi raster page",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return notSquare(r); })}},
        // The oracle: the 1200-dpi PCL 5e printer (narrow margins) puts its
        // images' edges on 600-dpi dots: a 4-bit image read 1.9 printer
        // dots off its page's drawings, within half a 600-dpi dot of them.
        {"generated 3216950881", 3216950881, 3, "3:0,9,10,15,22,25,26", "^pcl5e-.*-1200$",
         {held("^pcl5e-.*-1200$", Kind::Image, "a 4-bit image on the 1200-dpi PCL 5e printer",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return imageOfBits(r, "4"); })}},
        // PCL 5e at 1200 dpi printing pages as raster: a band of an odd
        // width (A4's, landscape here) was reduced to 600 dpi pairing each
        // odd dot with the next even one, the page a dot off and every
        // edge on an even dot half a dot wide: the space after a bold mono
        // text's E held a dithered half dot of it (25 square dots where
        // the others print none).
        {"generated 575495058", 575495058, 2, "2:0,1,10", nullptr,
         {held("^gen-", Kind::Text, "a bold mono text on the 1200-dpi raster page of A4 landscape",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.family == "Noto Sans Mono Bold";
               })}},
        // A printer of the same line: a grey outline a dot of 1200 dpi
        // wide printed its sides running along the raster's rows not at
        // all (the quarter of a dot of ink each 600-dpi dot of them holds
        // went into the paper below them), 209 square dots of ink against
        // 779. A pen so thin is held only to print its ink (not lost), so
        // no region of it is a witness; the row fails where the sides are
        // lost again.
        {"generated 575495242", 575495242, 3, "3:0,1,22,26", nullptr, {}},
        // PCL XL colour raster page of narrow, uneven margins: a red cross
        // hatch cut by a clip to 48 rows of its band of 1888, between the
        // rows and columns the photo test samples, taken for a photograph
        // and sent as JPEG, whose colour at half resolution printed its
        // one-dot lines twice as dark in red (0.10, not 0.05).
        {"generated 575495263", 575495263, 3, "3:0,2,6", "^gen-",
         {held("^gen-", Kind::Hatch, "a red cross hatch cut to a strip on the colour raster page")}},
        // The oracle: a page under 4-up of PCL 5e found half a pixel up,
        // its landing's whole pixel taken as its place, its 1-bit image
        // read 2.8 printer dots off (where it prints within a dot of PCL
        // XL's): a page within a pixel of its place is read where the
        // sheet model puts it.
        {"nup 4 columns mixed orientation", 1217067476, 4, nullptr, "^(pcl5e|pclxl)-600$",
         {held("^pcl5e-600$", Kind::Image, "a 1-bit image alone on a 4-up page on PCL 5e",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) { return imageOfBits(r, "1"); },
               2)}},
        // The oracle: a page of a 4-bit image under 6-up read 7 pixels up
        // on PCL XL and PostScript (2 for the image alone), found by the
        // image's black block, its area a column wider than its ink (the
        // image printed half a pixel left, within a dot, alike on every
        // printer) lying wholly over the dark blocks above it.
        {"nup 6 rows-rtl uneven margins", 910159869, 2, "1:0;2:0,5", "^(pclxl|ps)-uneven$",
         {held("^(pclxl|ps)-uneven$", Kind::Image, "a 4-bit image whose black block lies between dark ones")}},
        // The oracle: 18-point Courier Bold on a Com10 envelope at 1200
        // dpi, cut by a clip to the tops of its tallest letters (0.15 em):
        // the PostScript printer's own Courier, its ascenders 0.12 em
        // shorter, printed a quarter of the others' sliver, named as lost
        // because the sliver held over the 1,600 printer dots that nothing
        // excuses (3,000 of them at 1200 dpi, 770 at 600).
        {"generated 8153", 8153, 4, "4:0,1,7", nullptr,
         {held("^(gen-|pclxl-)", Kind::Text, "Courier Bold cut to its letters' tops on the printers downloading it",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return randomjob::printerFace(r.family) && !r.whole;
               })}},
        // The oracle: a page of PCL 5e found 4 pixels right by a grey fill
        // cut by a clip path beside a hatch, the grey's pixels alternating
        // on the 300-dpi pictures (its shading's pixels 2 by 2 printer
        // dots) and sampled on the paper between them alone: the fill's
        // edge, printed within a dot of the other printers', read as stray
        // ink.
        {"generated 8087", 8087, 4, "1:0,5,7,8,13", "^pcl5e-600$",
         {held("^pcl5e-600$", Kind::Fill, "a grey fill cut by a clip path on PCL 5e",
               [](const Region& r, const randomjob::Page&, const randomjob::Traits&) {
                   return r.underClipPath && !r.path && r.colour.r == r.colour.g && r.colour.g == r.colour.b &&
                          r.colour.r > 0 && r.colour.r < 255;
               })}},
        // The oracle: a generated PCL XL printer beside the stock PCL XL
        // printer counted PCL XL twice in the median a curve's ink is held
        // against: a 2-pixel pen at 80 %, which PCL XL sends as its one-dot
        // line, took the median down to 0.79 of the engine's line, and
        // PostScript's narrowest pen (1.41 of it, as stated) read 1.79 of
        // the others' ink.
        {"generated 575495077 scale 80", 575495077, 3, "1:0,4", nullptr,
         {held("^ps-", Kind::Curve, "a curve of a 2-pixel pen at 80 % on PostScript, its narrowest pen", kAny, 1,
               "PostScript's narrowest pen off the printer's dots")}},
        // The driver: a printer keeping its settings in the codec's compact
        // form and leaving its pages a sheet out of its defaults printed a
        // job of nup 2 one page a sheet (two sides where the sheet model
        // wants one): the codec's reader dropped the job's N-up values.
        {"generated 20079 nup 2", 20079, 2, "1:0;2:0", nullptr, {}},
        // The oracle: at 1200 dpi PCL XL placed the "j" of a 14-point line a
        // printer dot further along than PCL 5e and PostScript: the stem's
        // column of 42 square page dots fell into the half-em strip of the
        // space after it, where the others ink none, past a floor of 25
        // (100 square printer dots). Its line is held strip by strip.
        {"generated 9129", 9129, 2, "2:0,1,7", nullptr,
         {held("^(gen-|pclxl-)", Kind::Text, "a 14-point line along its strips at 1200 dpi on PCL XL")}},
        // The oracle: a 300-dpi job on the stock printers, a closed figure
        // of a 1-pixel pen (two printer dots): PCL XL has no whole unit to
        // narrow it by and prints its diagonals 1.41 dots wider, 1.45 of
        // the others' ink, as stated; no entry knew it.
        {"generated 9317", 9317, 4, "1:0,1,6", nullptr,
         {held("^pclxl-600$", Kind::Curve, "a closed figure of a 1-pixel pen at 300 dpi on PCL XL", kAny, 1,
               "PCL XL whole pen units of two dots and more: curves")}},
        // The oracle: four Legal pages up fitted to Letter (0.3727), a
        // zigzag of a 4-pixel pen is 1.49 printer dots, at the pen rule's
        // tie: PostScript sent its narrowest line, 1.05 dots, and printed
        // 1.61 of the others' ink; its entry left the tie out.
        {"nup 4 columns fit Letter colour and raster", 12083, 4, "4:0,16,26", "^(pcl5e-color|ps-color|pclxl)-600",
         {held("^ps-color-600$", Kind::Curve, "a 4-pixel zigzag at the tie on PostScript", kAny, 1,
               "PostScript's narrowest pen off the printer's dots")}},
    };
    return all;
}

// The configuration of a row: its printers alone.
Configuration trialOf(const Row& row) {
    const Configuration* c = configurationNamed(row.configuration);
    Configuration trial = c ? *c : Configuration();
    if (row.printers) {
        const std::regex printers(row.printers);
        trial.printers.erase(std::remove_if(trial.printers.begin(), trial.printers.end(),
                                            [&](const PrinterSpec& p) { return !std::regex_search(p.name, printers); }),
                             trial.printers.end());
    }
    return trial;
}

}  // namespace

class PageOracleRows : public ::testing::TestWithParam<std::size_t>, public Oracle {
protected:
    void SetUp() override {
        if (const std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

namespace {

std::vector<std::size_t> rowIndices() {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows().size(); ++i) out.push_back(i);
    return out;
}

std::string rowName(const ::testing::TestParamInfo<std::size_t>& info) {
    const Row& row = rows()[info.param];
    std::string name;
    for (char ch : std::string(row.configuration)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(row.seed);
}

}  // namespace

// A row's job, the statements it keeps, printed on its printers: no fault
// no known entry accepts, and each of its witnesses held.
TEST_P(PageOracleRows, HoldsItsMend) {
    const Row& row = rows()[GetParam()];
    const Configuration trial = trialOf(row);
    ASSERT_FALSE(trial.printers.empty()) << row.configuration << ": " << (row.printers ? row.printers : "");
    randomjob::Job job = jobOf(trial, row.seed, row.pages, {}, true, row.landscapePages);
    Shrunk kept = Shrunk::whole(job);
    if (row.kept) {
        ASSERT_TRUE(Shrunk::parse(row.kept, job, kept)) << "a row's kept statements do not fit its job: " << row.kept;
    }
    job = job.keeping(kept.pages, kept.statements);
    std::vector<PrinterResult> results;
    const Judged judged =
        printAndJudge(trial, job, bench_.scratch() / (fileName(trial.name) + "-" + std::to_string(row.seed)), &results);
    std::printf("%s", judged.coverage.table(false).c_str());
    EXPECT_FALSE(judged.failed()) << report(judged.failures);
    for (const std::string& what : unmetWitnesses(trial, job, results, row.witnesses))
        ADD_FAILURE() << "the row no longer holds " << what;
    // QV_PAGE_SHRINK_ROWS: the row shrunk to what still holds its
    // witnesses and passes, for its kept statements.
    if (std::getenv("QV_PAGE_SHRINK_ROWS")) {
        int trials = 0;
        const Shrunk least = shrunkWhile(trial, job, bench_.scratch() / "shrink",
                                         [&](const randomjob::Job& candidate, const Judged& j,
                                             const std::vector<PrinterResult>& r) {
                                             return !j.failed() && unmetWitnesses(trial, candidate, r, row.witnesses).empty();
                                         },
                                         trials);
        std::printf("row %s %u: kept \"%s\" (%zu statements, %d trials)\n", row.configuration, row.seed,
                    least.text(kept).c_str(), least.count(), trials);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PageOracleRows, ::testing::ValuesIn(rowIndices()), rowName);

}  // namespace qvt_page_oracle_rows_test
