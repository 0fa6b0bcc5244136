// The pieces of the differential tests (printing one job through qvprint
// on printers that should print the same page, each print stream rendered
// by a real interpreter, and the rendered pages held against each other
// region by region, within a small tolerance, and ink by ink in every line
// box): running qvprint, the printers' model edits, the renderers and the
// comparison. The harness that prints and renders a job on a group of
// printers is PrintBench (support/print_bench.h).
//
// The renderer is a step of its own (`PageRenderer`): the PCL interpreter
// serves PCL 5e and PCL XL streams; another page language brings its own
// interpreter as another renderer. Where a renderer is missing the check
// cannot run, and says why (`PageRenderer::unavailable`).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/png_gray.h"
#include "support/printer_margins.h"

namespace qvtest {

// --- Running qvprint ----------------------------------------------------------------------

struct ProgramRun {
    int status = -1;  // the exit status, -1 when it did not run or end
    std::string out;  // stdout and stderr (stderr alone when asked)
};

// Runs the build's qvprint with `args` (shell words) after an optional
// environment assignment. qvprint's warnings of characters a text's face
// lacks are left out of the output unless `characterWarnings`: the tests'
// jobs print scripts in faces without them on purpose (their boxes must
// print alike everywhere), and the tests that hold a job to saying nothing
// mean nothing else.
ProgramRun runQvprint(const std::string& args, const std::string& environment = "", bool errorsOnly = false,
                      bool characterWarnings = false);

// A word quoted for the shell (no single quotes inside).
std::string shellQuoted(const std::string& word);

// A file's bytes, or "" when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// Creates the printer `name` in the printer store `store` from the model
// `base` (the monochrome 600-dpi PCL 5e model unless named) changed by
// `edit` (the model is built into `scratch`). "" on success, else why not.
// `edit` answers false when the model lacks what it changes.
using ModelEdit = std::function<bool(std::string& model)>;
std::string createModelPrinter(const std::filesystem::path& scratch, const std::filesystem::path& store,
                               const std::string& name, const ModelEdit& edit,
                               const std::string& base = "pcl5e-600");

// Model changes that make printers differ in one respect.
namespace model {
// The file names of the scripted test module installed twice, and the
// model edit that names both in the plug-in list (987 of group 368).
extern const char* const kTestModuleFiles[2];
bool twoTestModules(std::string& model);
// The printer prints pages as raster (text and drawings as bitmaps).
bool rasterPages(std::string& model);
bool rasterGraphics(std::string& model);
// The stock models' margins (a quarter inch on every side) changed to
// `margins`.
bool withMargins(std::string& model, const PrinterMargins& margins);
// What the model `name` of tools/models says of itself: its page language
// ("pcl5e", "pclxl", "postscript"), whether it prints colour and allows
// manual duplex (its device settings say so). Nothing for a name that is
// not a model there.
struct Traits {
    std::string language;
    bool colour = false;
    bool manualDuplex = false;
};
const Traits& traitsOf(const std::string& name);
bool offersManualDuplex(const std::string& name);
// The model edits of kUnevenMargins and kNarrowMargins.
bool unevenMargins(std::string& model);
bool narrowMargins(std::string& model);
// The printer takes no universal font downloads, so text in faces with more
// than 256 characters goes as bitmap soft fonts made per block of codes.
bool noFontDownload(std::string& model);
// The printer has 1 MiB of memory for downloads (the least a user may
// choose), not 8: fonts are sent again once it is full.
bool smallMemory(std::string& model);
// The printer offers 1200 dpi too (a job asks for it with `resolution
// 1200`); its dither matrices stay those of 600 and 300 dpi.
bool resolution1200(std::string& model);
// PostScript printers: TrueType faces go as Type 42 fonts; data goes
// ASCIIHex-encoded instead of ASCII85, or binary (TBCP-quoted); the job is
// framed by control-D characters.
bool type42Fonts(std::string& model);
bool asciiHexData(std::string& model);
bool binaryData(std::string& model);
bool controlD(std::string& model);
}  // namespace model

// Sets `bits` in the option flags of the DEVMODE a printer of the store
// keeps (the job's settings an application's dialog would give); false
// when the printer has none. `printer` is the printer's folder.
bool addDevModeOptionFlags(const std::filesystem::path& printer, uint32_t bits);

// --- Rendering ----------------------------------------------------------------------------

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    virtual std::string name() const = 0;
    // Why this renderer cannot run here, or "" when it can.
    virtual std::string unavailable() const = 0;
    // The stream's pages as 8-bit grey pictures at `dpi`, rendered into
    // files beside the stream; none (and `error` set) when rendering failed.
    virtual std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi,
                                            std::string& error) const = 0;
};

// A renderer that runs a program writing one raw 8-bit grey picture a page
// (PGM; with `channels` 3, an RGB PPM), every `averaged` x `averaged`
// pixels then averaged into one:
// `program` `arguments` -r<dpi> -o <folder>/page-%d.pnm <stream>.
class CommandRenderer : public PageRenderer {
public:
    CommandRenderer(std::string name, std::string program, std::string arguments, std::string missingReason,
                    uint32_t channels = 1, uint32_t averaged = 1);
    std::string name() const override { return name_; }
    std::string unavailable() const override;
    std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi, std::string& error) const override;

private:
    std::string name_, program_, arguments_, missingReason_;
    uint32_t channels_, averaged_;
};

// Colour pages held as grey ones: each page of a renderer of RGB pages
// comes as three grey pictures, its red, green and blue channels, so that
// the comparisons below hold colour pages channel by channel.
class ChannelRenderer : public PageRenderer {
public:
    explicit ChannelRenderer(std::unique_ptr<PageRenderer> colour) : colour_(std::move(colour)) {}
    std::string name() const override { return colour_->name() + " channels"; }
    std::string unavailable() const override { return colour_->unavailable(); }
    std::vector<GrayPicture> render(const std::filesystem::path& stream, int dpi, std::string& error) const override;

private:
    std::unique_ptr<PageRenderer> colour_;
};

// The red, green and blue channels of RGB pages, three grey pictures a
// page in that order; grey pages as they are.
std::vector<GrayPicture> channelsOf(const std::vector<GrayPicture>& pages);

// PCL 5e, GL/2 and PCL XL streams through the PCL interpreter (see
// pclInterpreter()).
std::unique_ptr<PageRenderer> pclRenderer();
// The same, each `dots` x `dots` square of dots averaged into one grey
// pixel, so that halftoned greys compare as greys.
std::unique_ptr<PageRenderer> averagedPclRenderer(int dots);
// The same in colour: RGB pages (see ChannelRenderer).
std::unique_ptr<PageRenderer> averagedColourPclRenderer(int dots);

// --- Comparing ----------------------------------------------------------------------------

// A box of a rendered page in its pixels: [left, right) x [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Tolerance {
    int inkLevel = 160;  // a pixel darker than this is ink
    // Regions: squares of this side (pixels) tiling the page. A dot of ink
    // of one page is matched when the other page has ink within `reach`
    // pixels of it; a region differs when more of its ink than
    // `unmatchedFloor` + `unmatchedShare` x its ink is unmatched.
    int region = 48;
    int reach = 1;
    int unmatchedFloor = 6;
    double unmatchedShare = 0.12;
    // Line boxes: the ink of the two pages together cut into rows
    // (separated by more than `lineGap` blank pixel rows) and each row into
    // boxes (separated by more than `boxGap` blank columns). A box's ink
    // may differ by `inkFloor` + `inkShare` x the larger of the two.
    int lineGap = 3;
    int boxGap = 100;
    int inkFloor = 12;
    double inkShare = 0.12;
    // Structure (off while `cell` is 0): each region of one page is laid
    // on the other where they agree best, shifted at most `reach` pixels
    // either way, and cut into squares of `cell` pixels; a square differs
    // when its mean grey differs by more than `cellLevels`. A region
    // differs when more of its squares that hold ink (on either page) than
    // `unmatchedFloor` + `unmatchedShare` x their number differ. Averaged
    // ink cannot tell one hatch from another of the same darkness; the
    // squares, smaller than a hatch's pitch, can.
    int cell = 0;
    int cellLevels = 80;
};

// The tolerance of pages rendered at 600 dpi and averaged down: 16-pixel
// regions, ink what is darker than `inkLevel`, a dot matched within `reach`.
Tolerance averagedTolerance(int inkLevel, int reach);

// Pages rendered at the printers' 600 dpi with every 6 x 6 dots averaged
// into one pixel (100 an inch), so that halftoned greys compare as greys,
// and the tolerance they are compared with.
constexpr int kAveragedRenderDpi = 600;
constexpr int kAveragedDots = 6;
inline Tolerance averagedPageTolerance() { return averagedTolerance(235, 1); }
// Text set in another face of the same widths than `base`'s: ink in the same
// places as far as the glyphs of the two faces agree.
Tolerance otherFaceTolerance(Tolerance base);
// `base` that compares structure too, in squares of `cell` pixels (see
// Tolerance::cell): of pages averaged from 600 dpi by 6, 2 (12 dots).
Tolerance structuralTolerance(Tolerance base, int cell = 2);

// The number of ink pixels of `page` in `box`.
long inkIn(const GrayPicture& page, const PixelBox& box, int inkLevel);

// The line boxes of the ink of two pages of one size (see Tolerance).
std::vector<PixelBox> lineBoxes(const GrayPicture& a, const GrayPicture& b, const Tolerance& tolerance);

// Where two renderings of one job differ beyond the tolerance, one line a
// difference (at most `maxReports`, then a count); none when they print
// the same pages. `used`, when given, receives the largest share of its
// allowance that any region's unmatched ink or any line box's ink
// difference takes (above 1 beyond the tolerance).
std::vector<std::string> comparePages(const std::vector<GrayPicture>& a, const std::vector<GrayPicture>& b,
                                      const Tolerance& tolerance, std::size_t maxReports = 12,
                                      double* used = nullptr);

// The differences one a line, for a failure's message.
std::string differenceLines(const std::vector<std::string>& found);

// --- A job printed and rendered ------------------------------------------------------------

struct RenderedJob {
    std::string printer;
    std::filesystem::path stream;
    std::vector<GrayPicture> pages;
    std::string error;  // why the job did not print or render, "" when it did
};

}  // namespace qvtest
