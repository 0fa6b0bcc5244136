// The sheets a user expects from a job's page filters: a small pure model
// of the README's rules of how the filters combine ("Page filters"). It
// knows nothing of the filters' code; the enumeration of filter
// combinations holds every printed job to it.
//
// Geometry is given in the reading frame of a side: the side's paper as
// its pages read upright (a landscape frame for two pages a side), from its
// top left corner, as fractions of the paper's width and height.
#pragma once

#include <string>
#include <vector>

#include "support/printer_margins.h"

namespace sheets {

enum class Binding { Off, Long, Short };

const char* bindingName(Binding b);

// A paper's imageable area at 600 dpi, portrait (the README's table); the
// paper is a quarter inch larger on every side. False for an unknown name.
bool imageableArea(const std::string& paper, int& width, int& height);

// The place of a page's first mark in its imageable area (600 dpi): far
// enough from the edges that a longer page centred at 110% on a shorter
// paper keeps it on the sheet.
double firstMarkX(bool landscape);
constexpr double kFirstMarkY = 1100;

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Cell {
    int page = 0;   // 1-based; 0: a blank cell (a booklet's pad page)
    Rect cell;      // the area the page must stay in
    Rect area;      // where the page's imageable area lands (it may reach
                    // past the cell: it is cut there)
    double markX = 0, markY = 0;  // where the page's first mark lands (sheettest::kMarkX, kMarkY)
    // How the page stands in the side's reading frame: 0 upright; 90 a
    // quarter turn with its top to the left (its x axis upward); 270 its
    // top to the right (its x axis downward).
    int turn = 0;
    // The page's imageable area in its own pixels as it stands (600 dpi):
    // what `area` shows.
    double pageWidth = 0, pageHeight = 0;

    // Where the point (x, y) of the page's imageable area (its pixels)
    // lands on the side, and where a rectangle of it lands.
    void place(double x, double y, double& sideX, double& sideY) const;
    Rect place(const Rect& pagePixels) const;
};

// The printer's margins on every page, in the page's reading frame (600
// dpi): the stock models' quarter inch on every side, or a model's own.
struct Margins {
    double left = 150, top = 150, right = 150, bottom = 150;
};
// A printer's margins (as its model has them) in dots.
Margins marginsOf(const qvtest::PrinterMargins& printer);

struct Side {
    std::vector<Cell> cells;  // in the order the pages are placed
    std::string paper;        // the sheet's paper
    bool landscape = false;   // the reading frame
    bool turned = false;      // printed half a turn round
    Binding binding = Binding::Off;  // what the printer is told for the sheet
    bool trailingBack = false;       // a blank back (or pad sheet) that ends the job: it may be left out
    int copies = 1;                  // the printer's copies of this side

    bool blank() const;
    // The pages in reading order (rows top to bottom, each left to right),
    // joined by "/", or "-" for a blank side.
    std::string reading() const;
};

struct PageSpec {
    std::string paper;  // "" : the job's
    int landscape = -1; // -1: the job's
    int duplex = -1;    // -1: the job's; else a Binding
    int copies = -1;    // -1: the job's
};

struct Job {
    std::string model = "pcl5e-600";
    qvtest::PrinterMargins printerMargins;  // the printer's, as its model has them
    std::string paper = "Letter";
    bool landscape = false;
    Binding duplex = Binding::Off;
    int copies = 1;
    bool driverCopies = false;  // temperature low
    bool reverse = false;
    bool backcover = false;
    std::string mediatype;
    bool manualDuplex = false;
    bool manualDuplexPrinter = false;  // the printer's model offers manual duplex
    bool duplexBreak = false;
    int booklet = 0;  // 0 off, 1 on, 2 mirrored
    bool innermost = false;
    int scale = 100;
    int nup = 1;
    std::string nupOrder = "rows";  // rows, columns, rows-rtl, columns-rtl
    bool border = false;
    std::string fit;  // "" none, "Letter", "A4"
    bool fitScaled = false;
    std::string margins = "off";  // off, scaled, media
    std::string watermark;        // a named watermark of the printer's ("" none)
    bool watermarkFirst = false;  // on the first page only
    std::vector<PageSpec> pages;

    // The filter statements and document settings, one a line.
    std::string statements() const;
};

struct Expectation {
    std::string refusal;            // non-empty: the job is refused with this text in its reason
    std::vector<Side> sides;        // as printed, in stream order, one each (the printer's copies not repeated)
    int printerCopies = 1;          // copies the printer makes of the document's sides (a page may ask its own)
    Binding jobBinding = Binding::Off;  // the job-level duplex and binding
    std::string jobPaper;               // the job-level paper: the document's, or fit's
    // A watermark is the device's to draw, and the device draws none: the
    // sides are those of the job without it. What reaches the device is
    // the choice: the named watermark (its description as the printer
    // keeps it) and the pages it is asked for, the first or every one.
    std::string watermark;              // "" none
    bool watermarkFirstPageOnly = false;
    // The sides as an interpreter shows them: each repeated for its
    // printer's copies.
    std::vector<const Side*> rendered() const;
};

Expectation expect(const Job& job);

}  // namespace sheets
