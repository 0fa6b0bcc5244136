// Printed sheets read back: jobs of marked pages played through qvprint,
// their streams rendered at a low resolution (the streams of one language
// in one interpreter run, averaged down from a finer one where asked) and
// each rendered side read back as the pages on it, with where each page's
// marks lie; pages with content (contentPage) also have their content
// read where the sheet model puts it (contentFault).
//
// A marked page (markedPage) draws n small squares in a row near its top
// (the first one taller) and a bar across it drawn far wider than the page,
// which its clip to the page keeps in the page's printable area.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "sheet_model.h"
#include "support/print_bench.h"

namespace sheettest {

namespace fs = std::filesystem;

// --- What a check held, counted.
//
// The regions a check held by kind (a page's marks, each element of its
// content, a sheet's paper), those it did not hold by the reason it gave,
// and the hits of each known entry.
struct Coverage {
    std::map<std::string, std::size_t> held;
    std::map<std::string, std::size_t> notHeld;
    std::map<std::string, std::size_t> known;
    void add(const Coverage& other);
    // "regions held N (kind n, ...), not held M (reason m, ...), known K
    // (entry k, ...)": the words a run's summary is searched for.
    std::string summary() const;
};

constexpr int kDpi = 20;
// Pages printed very small (a sixth of their size and less) are rendered
// at twice the resolution: at kDpi their squares run into one another.
constexpr int kFineDpi = 2 * kDpi;
// A page smaller still (a longer paper than its cell's at half size): at
// kFineDpi its squares run together too.
constexpr int kFinestDpi = 4 * kDpi;

// Page n's drawing, its bar `barY` from the top of its printable area, its
// squares `step` apart.
std::string markedPage(int n, int barY = 5000, int step = 480);

// --- Pages with content: a fixed recipe the reader knows.
//
// Page n of a content job draws, in its imageable area of w x h pixels
// (600 dpi): its marks in black (a tall square at sheets::firstMarkX,
// sheets::kFirstMarkY, then small squares in a row, one a page up to nine
// and again from one for the tenth: (n - 1) % 9 + 1 in all), a black bar
// across most of its width, and in mid grey (lighter than the marks read
// as ink, darker than paper): a fill of a colour, a grey cross hatch, a
// grey bar drawn far wider than the page (its clip to the page, or to its
// cell, cuts it), an image of 6 x 3 cells whose grey blocks stand top left
// and bottom right (it tells a page upright from one turned or mirrored)
// and a line of grey text.
enum class Ink { Black, Grey };
struct Element {
    const char* name;
    Ink ink;
    sheets::Rect box;      // in the page's pixels
    bool drawnWide = false;  // its extent across is the page's, cut where the page is
    bool image = false;
    double share = 0.8;      // the least share of its box that is ink
};

// Where the text's ink stands about its origin (x on the baseline), in
// pixels at 600 dpi: learned from a page printed straight.
struct TextBox {
    double left = 0, top = -220, right = 1500, bottom = 0;
};

constexpr const char* kContentImage = "sheet-content.pgm";
// The image file's text (PGM), written beside the jobs.
std::string contentImage();

std::vector<Element> pageContent(double w, double h, bool landscape, const TextBox& text);
// Page n's statements; `own` its own settings (after "page"). Without
// `grey` the marks alone.
std::string contentPage(int n, double w, double h, bool landscape, const std::string& own, bool grey = true);
// A page of nothing but the text line at (600, 1000), to learn its box.
std::string textProbePage();
constexpr double kTextProbeX = 600, kTextProbeY = 1000;

// A side's picture read in its reading frame.
struct Frame {
    const qvtest::GrayPicture* picture = nullptr;
    int x = 1, y = 0;  // the frame's x axis on the picture
    // A rectangle of the frame (fractions) as picture pixels.
    void box(const sheets::Rect& r, double& left, double& top, double& right, double& bottom) const;
};

// The picture with the grey content of the page in `cell` painted over
// with paper, where the model puts it (and `toleranceX`, `toleranceY`
// around): what its marks alone look like. (An image's grey may print as
// a coarse pattern of black dots, which the marks' reading would take for
// squares.)
void paintOverContent(qvtest::GrayPicture& picture, const Frame& frame, const sheets::Cell& cell,
                      const std::vector<Element>& elements, double toleranceX, double toleranceY);

// The picture with a band along the edges of `box` (the tolerances and a
// pixel each way) painted over with paper.
void paintOverEdges(qvtest::GrayPicture& picture, const Frame& frame, const sheets::Rect& box, double toleranceX,
                    double toleranceY);

// What is wrong with a page's content on its side: each element present,
// whole (as far as its cell shows it), in its place and size within
// `tolerance` (fractions of the side across and down), the image upright.
// `alone`: the page has its sheet to itself (a printer may cut it at the
// sheet's printable area or let it reach the sheet's edge).
// `coverage`, when given, counts each element held (by its name) and each
// left unheld (by the reason).
std::string contentFault(const Frame& frame, const sheets::Cell& cell, const std::vector<Element>& elements,
                         double toleranceX, double toleranceY, bool alone, Coverage* coverage = nullptr);

struct Blob {
    int left, top, right, bottom;  // inclusive pixel bounds
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

std::vector<Blob> blobsOf(const qvtest::GrayPicture& page);

// One side read back: its pages in reading order, and why it is wrong
// when something left its cell.
struct Side {
    std::string pages;
    std::string fault;
    bool turned = false;  // the pages run right to left or upward
};

// `dpi`: the resolution the side was rendered at.
Side readSide(const qvtest::GrayPicture& page, int dpi = kDpi);

// A page found on a side, in the side's reading frame (fractions of the
// side's width and height as its pages read upright).
struct FoundPage {
    int number = 0;                  // its squares
    double x0, y0, x1, y1;           // all its marks
    double squareX = 0, squareY = 0; // its first square's top left corner
    bool hasBar = false;
    double barX0 = 0, barX1 = 0;     // its bar, across
};

struct Axis {
    int x = 1, y = 0;  // the pages' x axis on the picture
};

// The pages on a side read with the pages' x axis `axis` on the picture;
// `fault` tells what could not be put down to a page (a bar of no page),
// and `axisSeen` (when a page of two squares or more shows it) the axis
// the side shows.
std::vector<FoundPage> readPages(const qvtest::GrayPicture& page, Axis axis, std::string& fault, Axis* axisSeen,
                                 int dpi = kDpi);

// --- The paper a print stream asks for.
//
// Each page start's paper in stream order, by its name in the README's
// table: PCL 5e's page size (ESC&l#A) in force at each form feed, PCL XL's
// MediaSize (a name or a number of the format's enumeration) or
// CustomMediaSize at each BeginPage, PostScript's PageSize (from
// setpagedevice) in force on each page, the document's setup and then a
// page's own; apart from them the paper the PJL job header names (PAPER=).
// A paper no name is found for reads as what the stream says, in brackets.
// The stream is read in the language of `printer`.
struct StreamPapers {
    std::string pjl;  // "" when the header names none
    std::vector<std::string> pages;
    std::string fault;  // the stream could not be read
};
StreamPapers papersOf(const qvtest::PrinterSpec& printer, const std::string& stream);

// A side that is ink all over: the mark between two streams of a batch.
bool isSeparator(const qvtest::GrayPicture& side);

// Printers in a scratch store (made through a PrintBench lent the store),
// jobs printed on them and their streams rendered by each printer's own
// interpreter.
class SheetPrinter {
public:
    // `averaged`: pictures rendered that many times finer and averaged
    // down (greys and hatches read as greys).
    explicit SheetPrinter(int averaged = 1);
    // Empty when the interpreters are there; else why not.
    std::string unavailable() const;
    // Makes a printer of each stock model, named after it.
    std::string create(const std::vector<std::string>& models);
    // Makes `printer` (once); "" when it is there, else why not.
    std::string make(const qvtest::PrinterSpec& printer);

    struct Run {
        int status = 0;
        std::string out;
    };
    // Prints the job text on the printer `printer` (its name) into `stream`.
    Run play(const std::string& name, const std::string& text, const std::string& printer, const fs::path& stream);

    // The sides of each stream printed on `printer`, rendered in one run
    // of its interpreter (one by one when that run fails); a stream the
    // interpreter failed on reads as no sides, its error in `errors`.
    std::vector<std::vector<qvtest::GrayPicture>> renderAll(const qvtest::PrinterSpec& printer,
                                                            const std::vector<fs::path>& streams,
                                                            std::vector<std::string>& errors, int dpi = kDpi);
    // The same on a printer create() made of the stock model `model`.
    std::vector<std::vector<qvtest::GrayPicture>> renderAll(const std::string& model,
                                                            const std::vector<fs::path>& streams,
                                                            std::vector<std::string>& errors, int dpi = kDpi) {
        return renderAll(qvtest::stockPrinter(model), streams, errors, dpi);
    }

    const hosttest::Store& store() const { return store_; }

private:
    hosttest::Store store_;
    int averaged_ = 1;
    qvtest::PrintBench bench_;
};

}  // namespace sheettest
