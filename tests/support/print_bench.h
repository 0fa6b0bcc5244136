// The one print-and-render harness for the tests that hold printed pages
// to one another or to what a job should print (the page oracle, the sheet
// enumeration, the layout and language differential tests, the language
// page tests): a printer store holding the printers a test names (stock
// models, models changed by edits, DEVMODE option flags, pages printed as
// raster), each made once on first use and known by what its model says it
// is (PrinterSpec); the interpreter of each page language (pcl6 for PCL 5e
// and PCL XL, Ghostscript for PostScript), every `averaged` x `averaged`
// dots averaged into one pixel so that halftoned greys read as greys; and a
// job printed through qvprint and rendered.
//
// Over it: a job printed on a group of printers side by side, and every
// printer's pages held to a reference printer's (the differential tests,
// with support/page_comparison.h) or read region by region (the page
// oracle, which brings its own reading). Its pieces live beside it:
// support/printer_models.h (qvprint, the model edits, a model's traits),
// support/page_renderer.h (the interpreters), support/page_comparison.h.
//
// A test that makes its printers itself (with qvprint, createModelPrinter
// or by writing their files) lends the bench its scratch store and prints
// on them by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ghostscript_renderer.h"
#include "support/page_comparison.h"
#include "support/page_renderer.h"
#include "support/printer_models.h"
#include "support/scratch_store.h"

namespace qvtest {

// A printer of the store: its name, the stock model it is made from, and
// what is changed there. What the printer is (its language, colour, raster
// pages, margins...) is read from the model its edits make, once, when the
// spec is made: its name is a label only, and nothing is said of it twice.
class PrinterSpec {
public:
    PrinterSpec() = default;
    PrinterSpec(std::string name, std::string base, std::vector<ModelEdit> edits = {}, uint32_t devModeFlags = 0);

    std::string name;

    const std::string& base() const { return base_; }        // a model of tools/models
    const std::vector<ModelEdit>& edits() const { return edits_; }  // the model's text changed (built with qvmodel)
    uint32_t devModeFlags() const { return devModeFlags_; }  // option flags set in its stored DEVMODE

    // What its model, as edited, says it is (see model::Traits).
    const model::Traits& traits() const { return traits_; }
    bool postScript() const { return traits_.language == "postscript"; }
    bool pcl5e() const { return traits_.language == "pcl5e"; }
    bool pclXl() const { return traits_.language == "pclxl"; }
    bool colour() const { return traits_.colour; }
    // A job may print its sides in two passes.
    bool manualDuplex() const { return traits_.manualDuplex; }
    // Its pages are printed as raster.
    bool raster() const { return traits_.raster; }
    const PrinterMargins& margins() const { return traits_.margins; }

private:
    std::string base_;
    std::vector<ModelEdit> edits_;
    uint32_t devModeFlags_ = 0;
    model::Traits traits_;
};

// The stock model as it is (named `name`, else after the model).
PrinterSpec stockPrinter(const std::string& model, const std::string& name = "");
// The stock model printing its pages as raster (named `name`, else the
// model's name and "-raster").
PrinterSpec rasterPrinter(const std::string& model, const std::string& name = "");
// A model changed by `edits` (and DEVMODE option flags).
PrinterSpec editedPrinter(const std::string& name, const std::string& base, std::vector<ModelEdit> edits,
                          uint32_t devModeFlags = 0);

// A job printed on a printer and rendered.
struct RenderedJob {
    std::string printer;
    std::filesystem::path stream;
    std::vector<GrayPicture> pages;
    std::string error;  // why the job did not print or render, "" when it did
};

class PrintBench {
public:
    // Pages rendered at `dpi` and averaged by `averaged`; the colour
    // models' pages in colour (three channels) when `colourPictures`, else
    // in grey as their monochrome sisters'.
    explicit PrintBench(int averaged, bool colourPictures = false, int dpi = 600);
    // The same over the printers of a test's own store (`printers` must
    // outlive the bench; the bench makes printers there too).
    PrintBench(const ScratchStore& printers, int averaged, bool colourPictures = false, int dpi = 600);

    // Why pages cannot be printed and rendered here ("" when they can):
    // the PCL interpreter missing; for `printer`, its own interpreter.
    std::string unavailable() const;
    std::string unavailable(const PrinterSpec& printer) const;

    // Makes the printer in the store on its first call; "" when it is
    // there, else why not. Safe from several threads.
    std::string make(const PrinterSpec& printer);

    const PageRenderer& rendererOf(const PrinterSpec& printer) const;
    // The same rendering at `dpi` (a whole multiple of the bench's), its
    // dots averaged into the bench's pixels: the pictures of a printer
    // that images finer are the same size as the others'.
    const PageRenderer& rendererOf(const PrinterSpec& printer, int dpi);

    // The scratch folder (jobs and streams go there) and its store.
    std::filesystem::path scratch() const { return store_->path(); }
    std::filesystem::path store() const { return store_->store(); }
    std::string storeOption() const;
    int dpi() const { return dpi_; }

    struct Options {
        std::filesystem::path stream;  // where the print stream goes ("": the scratch folder)
        // What qvprint may say about a job that prints (none by default:
        // any message is an error).
        std::function<bool(const std::string& said)> mayHaveSaid;
        const PageRenderer* renderer = nullptr;  // another than the printer's own (unaveraged, say)
        // The resolution its own renderer renders at (0: the bench's),
        // averaged down to the bench's pixels (see rendererOf); another
        // renderer renders at this one as it is.
        int dpi = 0;
    };
    // Options that render with `renderer` at `dpi` (0: the bench's).
    static Options renderedBy(const PageRenderer& renderer, int dpi = 0) {
        Options options;
        options.renderer = &renderer;
        options.dpi = dpi;
        return options;
    }

    // The job file printed on `printer` (made first) and rendered; its
    // error says why not where it did not print or render.
    RenderedJob print(const std::filesystem::path& job, const PrinterSpec& printer, const Options& options);
    RenderedJob print(const std::filesystem::path& job, const PrinterSpec& printer) {
        return print(job, printer, Options());
    }
    // The same on `printer`, a printer already in the store (made by the
    // test), rendered by `options.renderer` (else the bench's grey PCL
    // renderer).
    RenderedJob print(const std::filesystem::path& job, const std::string& printer, const Options& options);

    // `job` printed on each of `printers` (in the store) in turn and every
    // printer's pages held to the first's with `tolerance`. The
    // differences, each led by the printers' names; none when all print the
    // same pages.
    std::vector<std::string> differences(const std::filesystem::path& job, const std::vector<std::string>& printers,
                                         const Tolerance& tolerance, const Options& options);

    // A job file of `text` in the scratch folder.
    std::filesystem::path jobFile(const std::string& name, const std::string& text) const;

private:
    // The renderers of one averaging: grey and colour, each language's.
    struct Renderers {
        std::unique_ptr<PageRenderer> pcl, pclColour;
        std::unique_ptr<GhostscriptRenderer> gs, gsColour;
        explicit Renderers(int averaged);
        const PageRenderer& of(const PrinterSpec& printer, bool colourPictures) const;
    };

    std::unique_ptr<ScratchStore> ownStore_;  // none when the test lends its own
    const ScratchStore* store_;
    int averaged_, dpi_;
    bool colourPictures_;
    Renderers renderers_;
    std::map<int, std::unique_ptr<Renderers>> finer_;  // by their averaging
    std::mutex rendering_;
    std::mutex made_;
    std::map<std::string, std::string> printers_;  // made, and why not
};

// --- The harness -------------------------------------------------------------------------

// Calls `each(i)` for i in [0, count), `workers` at a time (the printers of
// a group print side by side); the results in order.
template <typename Each>
auto sideBySide(std::size_t count, int workers, const Each& each) -> std::vector<decltype(each(std::size_t{0}))> {
    std::vector<decltype(each(std::size_t{0}))> results(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) results[i] = each(i);
    };
    std::vector<std::thread> helpers;
    for (int n = 1; n < workers && static_cast<std::size_t>(n) < count; ++n) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    return results;
}

// The job printed on each printer of a group, `workers` at a time (its
// file per printer: `jobOf`).
std::vector<RenderedJob> printGroup(PrintBench& bench, const std::vector<PrinterSpec>& printers,
                                    const std::function<std::filesystem::path(const PrinterSpec&)>& jobOf,
                                    int workers, const std::function<PrintBench::Options(const PrinterSpec&)>& optionsOf = {});

// A page rendered turned a quarter from how `like` stands (an interpreter
// that puts a landscape page on the portrait sheet) turned back; a page
// of the other shape as it is.
GrayPicture turnedLike(const GrayPicture& page, const GrayPicture& like);

// The differential harness: the job printed on `reference` and on each of
// `others`, each other's pages (turned as the reference's stand) held to
// the reference's with `toleranceOf(other, page)`. The differences, each
// led by the printers' names; none when every printer prints alike.
// `used`, when given, gets for each other printer the largest share of
// its tolerance a comparison took; `referenceRun` the reference's pages.
using PageTolerance = std::function<Tolerance(const PrinterSpec& other, std::size_t page)>;
std::vector<std::string> differencesFrom(PrintBench& bench, const std::filesystem::path& job,
                                         const PrinterSpec& reference, const std::vector<PrinterSpec>& others,
                                         const PageTolerance& toleranceOf,
                                         std::map<std::string, double>* used = nullptr,
                                         RenderedJob* referenceRun = nullptr);

}  // namespace qvtest
