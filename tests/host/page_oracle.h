// The page oracle's harness: a seeded random job (random_job.h) printed by
// a group of printers that must print the same ink, each page rendered at
// the resolution its printers image at (600 dpi; 1200 for the 1200-dpi
// printers) by pcl6 or Ghostscript and averaged down to 300, and read region by
// region (page_reading.h) against what each drawing call should hold there:
// a fill's colour (in colour on the colour models, the grey of its
// lightness on the others; a pattern brush's, its tile's share of it and,
// for tiles of whole ramps, the way its lines run), a hatch's share of its
// colour and the direction of its lines, a straight line's width, an
// image's blocks and its place against its page's other drawings, the
// page's own place (within a pixel where its drawings' edges tell it, a
// halftone cell, a period of its hatches' or patterns' lines or a text's
// ink slack more where only their ink does: the closing lines count the
// pages by that evidence), and no ink where nothing was drawn. A text
// line's ink, extent and ink along the line (strip by strip of half an
// em), and a curve's ink, are held to the same region on the group's other
// printers (their median). A page of the wrong paper, a lost or
// see-through fill, a squashed, shifted or mirrored image, a text cut
// where it should not be, a page shifted on its sheet: each fails its
// region, not an average.
//
// The printers of a group differ in one respect the job must not see: the
// page language (PCL 5e, PCL XL, PostScript), monochrome or colour, vector
// or raster pages (setting 255 = 3: the engine draws the page), and the
// configurations a model or the job's settings give a printer (uneven and
// narrow margins, PostScript font and data settings, small printer memory,
// the application's PostScript state kept, 300 and 1200 dpi, manual duplex in both
// passes, and the layout filters: N-up, scale, fit and booklet, where each
// page is read in the cell the sheet model (sheet_model.h) gives it, turned
// there when its orientation is not the sheet's).
//
// Differences of design, not faults: a raster page draws hatches as the
// engine draws them (one-dot lines eight dots apart, an eighth of the area,
// where the page languages draw eight-dot lines 32 apart); the stand-in
// names (Helvetica, Times, Courier and their like) print in the PostScript
// printers' own fonts, of the same widths but other strokes (text there is
// held to its extent and to half its ink); an edge may lie a printer dot
// either way. Differences the driver states beside its code, and faults of
// open issues, are the reader's known entries (page_reading.cpp), each
// accepting only what its difference can do: a region that printed nothing
// is never a known difference.
//
// What the oracle does not vary: application PostScript under a layout
// only on the PostScript printers of the " application PostScript" group;
// 4-bit images reach the driver as 8-bit ones (the job player decodes them
// so); copies, duplex other than manual duplex and the sheet filters (the
// sheet check and the spool check hold those); emulated margins but under
// a turning N-up; watermarks, of which the device draws none (the sheet
// check holds the sides as without one, and the choice and description
// that reach the device); fonts on the printer's mass storage; cosmetic
// dashes are held to the other printers' ink only.
//
// Beside the named configurations, printers drawn from a seed
// (printer_generator.h: the settings a model may change, each drawn, with
// what the generator leaves out) each print beside a stock printer of
// every language: printergen::generatedConfiguration, by name
// configurationNamed("generated SEED").
//
// The files: the configurations (page_oracle_configurations.cpp, one a
// line), the harness that prints, reads and judges a job (page_oracle.cpp),
// the shrinker of failing jobs (page_oracle_shrinker.cpp); the tests: the
// CI slice, the kinds it meets and the long run of tools/page-check
// (page_oracle_test.cpp),
// the fixed rows of faults found (page_oracle_rows_test.cpp), the pens
// under layouts held to widths worked out by hand
// (page_oracle_pens_test.cpp), the sensitivity table
// (page_oracle_sensitivity_test.cpp), and the reading's own tests
// (page_reading_test.cpp).
//
// The environment it reads: QV_PAGE_SEED (the seed of the CI slice or of
// the long run's first job), QV_PAGE_CONFIGURATION (a regular expression:
// the configurations run), QV_PAGE_WORKERS (printers printed at once),
// QV_PAGE_FAILURES (where failing jobs are written), QV_PAGE_SECONDS (the
// long run's time), QV_PAGE_SHRINK_SECONDS (a shrink's time), QV_PAGE_LOG
// (measurements written one a line), QV_PAGE_ALL (known entries accept
// nothing), QV_PAGE_KEEP (the scratch folders kept), QV_PAGE_TRACE (each
// region's reading printed), QV_PAGE_SENSITIVITY (every row of the
// sensitivity table), QV_PAGE_SHRINK_ROWS (the fixed rows shrunk).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "page_reading.h"
#include "random_job.h"
#include "sheet_model.h"
#include "support/page_regions.h"
#include "support/print_bench.h"

namespace pageoracle {

namespace fs = std::filesystem;
using qvtest::PrinterSpec;
using randomjob::Kind;
using randomjob::Region;
using randomjob::kTolerances;

inline constexpr int kRenderDpi = 600;
inline constexpr int kAveraged = 2;
inline constexpr double kPixelsPerDot = 1.0 / kAveraged;  // the pictures are at 300 dpi
inline constexpr double kQuarterInch = 150;

// --- Configurations ------------------------------------------------------------------------

struct Configuration {
    std::string name;
    std::vector<PrinterSpec> printers;
    int dpi = 600;
    // The printers' margins, read from their edited models (the group's
    // printers share them): the random job keeps within them and the sheet
    // model places the pages by them.
    qvtest::PrinterMargins margins;
    bool postScript = true;                  // application PostScript on the PostScript printers
    std::string manualDuplex;                // the binding of a manual-duplex job, "" none
    std::string head;                        // the job's document statements
    // The layout filters' model: the job's sheets; none for pages printed
    // one a side as they are.
    std::function<void(sheets::Job&)> layout;
    int orientation = -1;             // -1 each page either; 0 all portrait, 1 all landscape
    bool oneOrientation = false;      // one orientation a job, the seed's (the sheet model turns no page in its cell)
    bool onePaper = false;            // one paper a job, the seed's (N-up and booklet cells of other papers)
    std::vector<std::string> papers;  // the papers pages take (none: any)
    // The kind of configuration it is (sliceKinds()): what the CI slice
    // meets it as; "" for the stock group, which every slice prints.
    std::string kind;
    // The papers a CI slice's job takes on it (none: those every printer's
    // interpreter reads).
    std::vector<std::string> slicePapers;
    // The model descriptions of printers drawn for it (printer_generator.h),
    // by printer name: written beside a finding and named in its report, so
    // that qvmodel makes the printers again.
    std::vector<std::pair<std::string, std::string>> models;
    // Two printers counted as one in the median text and curves are held
    // against (othersOf), by name ("" none): a generated printer of vector
    // pages and the stock printer of its language beside it, which print by
    // one interpreter under one pen rule. Counted twice, a language holds
    // half of four readings: where it departs from the engine's line by
    // design (PCL XL's one-dot line for a pen PostScript sends 1.05 dots
    // wide) the median falls halfway to it, and the other languages' own
    // stated widths read past their bounds. The judged printer of the two
    // stands for both, else the stock one.
    std::string generatedTwin, stockTwin;
};

// Every configuration (page_oracle_configurations.cpp), and one by name.
const std::vector<Configuration>& configurations();
const Configuration* configurationNamed(const std::string& name);
// The resolution a configuration's pages are rendered at: that its
// printers image at. A printer offering a resolution finer than 600 dpi
// images a job that asks for it at it (a PostScript stream's HWResolution,
// a PCL XL stream's units and the job header's RESOLUTION say 1200), and
// inks every dot a line touches at it: rendered at 600, its thin lines
// would be inked in dots twice as wide. A 300-dpi job is rendered at 600,
// as the models' printers image it. The pictures are averaged down to the
// same 300 dpi whatever the rendering.
int renderDpiOf(const Configuration& c);

// --- The CI slice's kinds ------------------------------------------------------------------

// The kinds of configuration the long run holds, as the CI slice meets
// them. Beside the stock group, which every slice prints, a slice prints
// one configuration of one kind: its seed's remainder by the kinds' count
// picks the kind, the rest of it one of the kind's configurations, so that
// any run of as many successive seeds as there are kinds meets every kind.
struct SliceKind {
    std::string name;
    std::vector<const Configuration*> configurations;
};
const std::vector<SliceKind>& sliceKinds();
// The kind and the configuration of the slice of `seed`.
const SliceKind& sliceKindOf(uint32_t seed);
const Configuration& sliceConfigurationOf(uint32_t seed);

// --- A job printed and read ----------------------------------------------------------------

struct Failure {
    std::string configuration, printer;
    int page = 0;  // 1-based; 0: the job
    const Region* region = nullptr;
    std::string where;  // the region and its statement
    randomjob::Fault fault;
    const randomjob::KnownEntry* known = nullptr;  // the entry that accepts it, when one does
    std::string text() const;
};

// Jobs and pages held, by configuration and printer.
struct Counts {
    std::map<std::string, std::pair<long, long>> held;
    std::map<std::string, long> landings;  // pages whose landing was held, by its evidence
    void add(const std::string& configuration, const std::string& printer, long pages,
             const std::map<std::string, long>& landed = {});
    std::string table() const;
};

// A page of the job on a rendered side, where it landed.
struct PlacedPage {
    std::size_t page = 0;  // index into the job's pages
    qvtest::Placement placement;
    // The page's quarter turn in its cell (sheets::Cell::turn): 0 upright,
    // else it is read on the side's picture turned to stand it upright.
    int turn = 0;
};

struct ReadSide {
    qvtest::GrayPicture picture;
    // The side's picture turned a quarter clockwise (pages turned with
    // their top to the left stand upright there) and anticlockwise (those
    // with their top to the right): made when a page needs it.
    qvtest::GrayPicture clockwise, anticlockwise;
    std::vector<PlacedPage> pages;
    const qvtest::GrayPicture& pictureFor(int turn) const {
        return turn == 90 ? clockwise : turn == 270 ? anticlockwise : picture;
    }
    bool unreadable = false;  // on a paper the interpreter does not know
};

// What one printer printed: its sides, each page's readings and verdicts
// (the first time it printed), and its faults.
struct PrinterResult {
    std::vector<ReadSide> sides;
    std::vector<Failure> printing;                        // the job's: it did not print, or printed other sides
    std::vector<std::vector<randomjob::Reading>> readings;  // by page, by region
    std::vector<std::vector<randomjob::Verdict>> verdicts;  // by page, by region
    std::vector<randomjob::Traits> traits;                  // by page
    std::vector<bool> read;                                 // by page
    std::vector<Failure> failures;                          // the regions', pages' and sides'
    std::vector<std::size_t> sideOf;                        // by page: the side it was read on
    std::vector<qvtest::Placement> placementOf;             // by page: where it landed there
    std::vector<int> turnOf;                                // by page: its quarter turn there (PlacedPage::turn)
    const randomjob::Job* job = nullptr;
    long pages = 0;
    // The pages whose landing was held, by what it was found by (drawings'
    // edges, halftone edges, hatch or pattern lines, ink alone).
    std::map<std::string, long> landings;
};

// A job of a configuration judged: its failures (known ones marked) and
// what it held.
struct Judged {
    std::vector<Failure> failures;
    randomjob::Coverage coverage;
    bool failed() const;
};

// How a report names a region: what it is and its statement.
std::string regionName(const randomjob::Page& page, const Region& r);
// The traits of a configuration's printer.
randomjob::Traits traitsOf(const Configuration& c, const PrinterSpec& p);
// Whether a region is on the printer's page at all (application
// PostScript goes to the PostScript printers only).
bool printed(const Configuration& c, const PrinterSpec& p, const Region& r);
// The failures no known entry accepts, `most` of them, one a line.
std::string report(const std::vector<Failure>& failures, std::size_t most = 40);
std::size_t knownCount(const std::vector<Failure>& failures);
// Where failing jobs are written (QV_PAGE_FAILURES), none when unset.
fs::path failureFolder();
// A line to QV_PAGE_LOG, when set.
void logLine(const std::string& line);

// What a text's or a curve's reading on printer `i` is held to: the
// median of the printers' readings of the region (those of a printer's own
// font among themselves where too few print the face; a generated printer
// and its stock twin as one), how many, and the traits it is held with. `reading`, when given, stands for the printer's
// own.
struct Others {
    qvtest::AreaReading median;
    std::size_t count = 0;
    randomjob::Traits traits;
};
Others othersOf(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t page, std::size_t r,
                std::size_t i, const randomjob::Reading* reading = nullptr);
// Region `r` of page `page` on printer `i`: its verdict, its own check
// merged with (for text and curves) the check against the other printers'
// median. `own` and `reading`, when given, stand for the printer's own.
randomjob::Verdict verdictOn(const Configuration& c, const std::vector<PrinterResult>& results, std::size_t page,
                             std::size_t r, std::size_t i, const randomjob::Verdict* own = nullptr,
                             const randomjob::Reading* reading = nullptr);
// Judges what each printer of the configuration printed of the job: each
// region on its own (read already), text and curves against the others'
// median, each fault against the known entries.
Judged judge(const Configuration& c, const randomjob::Job& job, const std::vector<PrinterResult>& results);

// --- Witnesses ------------------------------------------------------------------------------

// What a fixed row holds of the fault it was found with: a region of `kind`
// that `fits` (on its page, read with the printer's traits), held with no
// fault on a printer whose name `printers` matches (a regular
// expression), or with a fault the known entry named `known` accepts
// where the printer prints the region otherwise by design. A row that no
// longer meets one no longer shows its fault.
struct Witness {
    std::string printers;
    Kind kind = Kind::Fill;
    std::string what;  // how a report names it
    std::function<bool(const Region&, const randomjob::Page&, const randomjob::Traits&)> fits;
    std::size_t page = 0;  // on the job's page of that number (from 1), 0 any
    std::string known;     // the known entry that may accept its fault, "" none
};
// The witnesses (their `what`) none of whose regions is held.
std::vector<std::string> unmetWitnesses(const Configuration& c, const randomjob::Job& job,
                                        const std::vector<PrinterResult>& results, const std::vector<Witness>& witnesses);

// --- The shrinker --------------------------------------------------------------------------

// A job shrunk: the pages it keeps (the job's indices) and, for each, the
// statements it keeps (indices, in order). page_oracle_shrinker.cpp.
struct Shrunk {
    std::vector<std::size_t> pages;
    std::vector<std::vector<std::size_t>> statements;

    static Shrunk whole(const randomjob::Job& job);
    std::size_t count() const;
    // The units a page's statements leave out in: each drawing, each
    // application save with its restore.
    std::vector<std::vector<std::size_t>> units(const randomjob::Job& job, std::size_t k) const;
    // Without the clips no drawing it keeps is drawn under (each is
    // followed by another clip or the page's end).
    Shrunk withoutIdleClips(const randomjob::Job& job) const;
    // As a fixed row gives it: "page:statement,statement;page:..." (pages
    // from 1, statements from 0, of the job `from` selects).
    std::string text(const Shrunk& from) const;
    static bool parse(const std::string& text, const randomjob::Job& job, Shrunk& out);
};

// --- The harness ---------------------------------------------------------------------------

// Prints, renders, reads and judges jobs of the configurations; each test
// of the oracle holds one.
class Oracle {
public:
    Oracle();
    // Why jobs cannot be printed and rendered here ("" when they can).
    std::string unavailable() const;

    // The job of `seed` as the configuration generates it (on `papers`
    // when given; without its images' files when only looked at; its
    // pages' orientations in turn from `landscapePages` when given).
    randomjob::Job jobOf(const Configuration& c, uint32_t seed, int pages, const std::vector<std::string>& papers = {},
                         bool imageFiles = true, const std::vector<bool>& landscapePages = {}) const;
    // A job of one portrait page of `paper` holding the strokes written by
    // hand, as the configuration prints it (its resolution and margins).
    randomjob::Job handMadeJob(const Configuration& c, const std::string& paper,
                               const std::vector<randomjob::Stroke>& strokes) const;
    // The sheets model of a layout configuration's job.
    static sheets::Job sheetJob(const Configuration& c, const randomjob::Job& job);
    // The sides a configuration's printer should print, with the pages on
    // each and where they land; `fault` when the pictures do not fit them.
    std::vector<ReadSide> sidesOf(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                                  std::vector<qvtest::GrayPicture> pictures, std::string& fault,
                                  std::vector<std::string>& sizeFaults) const;
    // Prints the job on one printer of the configuration, renders it and
    // reads it (its pictures kept when `keep`).
    PrinterResult printAndRead(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job,
                               const fs::path& folder, bool keep = false);
    // Reads the printer's sides: each page where it landed, each region on
    // its own, and ink where nothing was drawn.
    static void readSides(const Configuration& c, const PrinterSpec& p, const randomjob::Job& job, PrinterResult& result);
    // The areas of a page's regions a printer prints, where the page lands.
    static qvtest::PlacedAreas areasOf(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                       const qvtest::Placement& placement);
    // The areas a page's landing is found by: those of its drawings whose
    // ink reaches their edges, or all of them when none does (`sharp`
    // says which: only such a page tells its place to a pixel).
    static qvtest::PlacedAreas landingAreas(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                            const qvtest::Placement& placement, bool& sharp);
    // The areas a page's landing is found by when none of its drawings'
    // ink reaches its edges: its rectangles of greys and colours (and
    // images' blocks) drawn whole, unclipped, each's ink filling its area
    // to its halftone's cells; none when it has none.
    static qvtest::PlacedAreas edgedAreas(const Configuration& c, const PrinterSpec& p, const randomjob::Page& page,
                                          const qvtest::Placement& placement);
    // Where the page landed against where it is placed (pixels), found by
    // `areas`; with `drawn` (all its drawings' areas), ink that a shift
    // puts where nothing was drawn counts against it.
    static qvtest::Shift landing(const Configuration& c, const qvtest::GrayPicture& picture,
                                 const qvtest::PlacedAreas& areas, const qvtest::PlacedAreas* drawn = nullptr);
    // Writes the job's files (each printer's job text, the images) into `folder`.
    static void writeJob(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                         const std::string& notes = "");
    // Prints the job on the configuration's printers and judges it; each
    // printer's results (with its pictures) in `kept` when given.
    Judged printAndJudge(const Configuration& c, const randomjob::Job& job, const fs::path& folder,
                         std::vector<PrinterResult>* kept = nullptr);
    // Prints the job of `seed` on every printer of the configuration (the
    // statements `kept` leaves, when given); the failures (known ones
    // marked), and what it held. `keep`: the folder a failing job is written
    // to ("" none), shrunk first when `shrink`; its pages on `papers` when
    // given.
    Judged run(const Configuration& c, uint32_t seed, int pages, Counts& counts, const fs::path& keep = {},
               bool shrink = false, const char* kept = nullptr, const std::vector<bool>& landscapePages = {},
               const std::vector<std::string>& papers = {});
    // The fewest pages and statements of a failing job that still fail as
    // it did (page_oracle_shrinker.cpp).
    Shrunk shrunk(const Configuration& c, const randomjob::Job& job, const Judged& judged, const fs::path& folder,
                  std::string& said);
    // The fewest pages and statements of a job of which `keeps` (a job
    // printed on `trial`'s printers, judged) still holds; `trials` counts
    // the jobs printed.
    using Keeps = std::function<bool(const randomjob::Job&, const Judged&, const std::vector<PrinterResult>&)>;
    Shrunk shrunkWhile(const Configuration& trial, const randomjob::Job& job, const fs::path& folder, const Keeps& keeps,
                       int& trials);

    static std::string fileName(std::string name);
    static std::string jobFileName(bool postScript, bool manual);

    qvtest::PrintBench& bench() { return bench_; }
    const qvtest::PrintBench& bench() const { return bench_; }

protected:
    // The faces text may ask for: every name qvprint lists, the stand-in
    // names with styles, and styles a face lacks (simulated).
    static std::vector<std::string> faces();

    qvtest::PrintBench bench_{kAveraged, true, kRenderDpi};
    std::vector<std::string> families_;
    int workers_ = 1;
};

// The tests' fixture: skipped where the interpreters are missing.
class PageOracle : public ::testing::Test, public Oracle {
protected:
    void SetUp() override {
        if (const std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

}  // namespace pageoracle
