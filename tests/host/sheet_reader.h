// Printed sheets read back: jobs of marked pages played through qvprint,
// their streams rendered at a low resolution (the streams of one language
// in one interpreter run) and each rendered side read back as the pages on
// it, with where each page's marks lie.
//
// Page n draws n small squares in a row near its top (the first one taller)
// and a bar across it drawn far wider than the page, which its clip to the
// page keeps in the page's printable area.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/differential_check.h"

namespace sheettest {

namespace fs = std::filesystem;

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

// A side that is ink all over: the mark between two streams of a batch.
bool isSeparator(const qvtest::GrayPicture& side);

// Printers of the three languages in a scratch store, jobs printed on
// them and their streams rendered.
class SheetPrinter {
public:
    // Empty when the interpreters are there; else why not.
    std::string unavailable() const;
    // Makes a printer of each model, named after it.
    std::string create(const std::vector<std::string>& models);

    struct Run {
        int status = 0;
        std::string out;
    };
    // Prints the job text on `model` into `stream`.
    Run play(const std::string& name, const std::string& text, const std::string& model, const fs::path& stream);

    // The sides of each stream, rendered in one run of the model's
    // interpreter (one by one when that run fails); a stream the
    // interpreter failed on reads as no sides, its error in `errors`.
    std::vector<std::vector<qvtest::GrayPicture>> renderAll(const std::string& model,
                                                            const std::vector<fs::path>& streams,
                                                            std::vector<std::string>& errors, int dpi = kDpi);

    const hosttest::Store& store() const { return store_; }

private:
    const qvtest::PageRenderer& rendererOf(const std::string& model);
    hosttest::Store store_;
    std::unique_ptr<qvtest::PageRenderer> pcl_, gs_;
};

}  // namespace sheettest
