/*
 * Prints jobs by running qvprint as a separate program against a store of printers, renders the
 * streams it writes to pictures and compares them page by page. A PrinterSpec describes a printer;
 * the bench creates it in its store on first use, keyed by name, and picks a renderer by the
 * printer's traits. Failures travel as text in the results, with an empty string meaning success.
 * The store, the printers made and the finer renderers are shared by all prints of a bench, and
 * mutexes guard the latter two because printGroup runs prints side by side.
 */
#include "support/print_bench.h"

#include <fstream>

#include "support/page_regions.h"

namespace qvtest {

namespace fs = std::filesystem;

PrinterSpec::PrinterSpec(std::string printer, std::string base, std::vector<ModelEdit> edits, uint32_t devModeFlags)
    : name(std::move(printer)), base_(std::move(base)), edits_(std::move(edits)), devModeFlags_(devModeFlags) {
    // The members are tested rather than the parameters, which have been moved from by now.
    if (edits_.empty()) {
        traits_ = model::traitsOf(base_);
        return;
    }
    // An edit that finds nothing to change leaves the printer unmade (make
    // says why): the stock model's traits stand meanwhile.
    std::string why;
    // The reason is dropped here; an empty result is the sign that an edit failed.
    const std::string edited = model::editedModel(base_, edits_, why);
    traits_ = edited.empty() ? model::traitsOf(base_) : model::traitsOfModel(edited);
}

PrinterSpec stockPrinter(const std::string& model, const std::string& name) {
    return PrinterSpec(name.empty() ? model : name, model);
}

// The suffix keeps the raster printer apart from the stock one of the same model, since the bench
// knows printers by name alone.
PrinterSpec rasterPrinter(const std::string& model, const std::string& name) {
    return PrinterSpec(name.empty() ? model + "-raster" : name, model, {model::rasterPages});
}

PrinterSpec editedPrinter(const std::string& name, const std::string& base, std::vector<ModelEdit> edits,
                          uint32_t devModeFlags) {
    return PrinterSpec(name, base, std::move(edits), devModeFlags);
}

PrintBench::Renderers::Renderers(int averaged)
    : pcl(averaged > 1 ? averagedPclRenderer(averaged) : pclRenderer()),
      pclColour(averagedColourPclRenderer(averaged)),
      gs(std::make_unique<GhostscriptRenderer>(averaged)),
      gsColour(std::make_unique<GhostscriptRenderer>(averaged, true)) {}

// Colour needs both the bench's wish and a printer that prints it; a grey printer gets the grey
// renderer even on a colour bench.
const PageRenderer& PrintBench::Renderers::of(const PrinterSpec& p, bool colourPictures) const {
    const bool colour = colourPictures && p.colour();
    if (p.postScript()) return colour ? *gsColour : *gs;
    return colour ? *pclColour : *pcl;
}

// store_ takes its pointer from ownStore_, so ownStore_ has to be declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
PrintBench::PrintBench(int averaged, bool colourPictures, int dpi)
    : ownStore_(std::make_unique<ScratchStore>("printers")),
      store_(ownStore_.get()),
      averaged_(averaged),
      dpi_(dpi),
      colourPictures_(colourPictures),
      renderers_(averaged) {}

// The store is borrowed: it must outlive the bench, and printers made here are added to it.
PrintBench::PrintBench(const ScratchStore& printers, int averaged, bool colourPictures, int dpi)
    : store_(&printers), averaged_(averaged), dpi_(dpi), colourPictures_(colourPictures), renderers_(averaged) {}

std::string PrintBench::unavailable() const { return renderers_.pcl->unavailable(); }

std::string PrintBench::unavailable(const PrinterSpec& printer) const { return rendererOf(printer).unavailable(); }

std::string PrintBench::storeOption() const { return "--store " + shellQuoted(store().string()); }

// Creates the printer once per bench and returns why it failed, or an empty string. The lock is
// held throughout, so parallel prints to one printer wait for the first to finish creating it.
std::string PrintBench::make(const PrinterSpec& p) {
    std::lock_guard<std::mutex> lock(made_);
    // The name is the whole key: a second spec with the same name but other edits gets the first
    // one's printer and result.
    if (const auto known = printers_.find(p.name); known != printers_.end()) return known->second;
    std::string why;
    if (p.edits().empty()) {
        const ProgramRun made = runQvprint(storeOption() + " printer create " + shellQuoted(p.name) + " --model " +
                                           shellQuoted(p.base()));
        if (made.status != 0) why = "printer create " + p.name + ": " + made.out;
    } else {
        why = createModelPrinter(scratch(), store(), p.name, [&](std::string& model) {
            // Edits apply in order, each to the model the previous ones left; the first that
            // returns false ends the creation.
            for (const ModelEdit& e : p.edits())
                if (!e(model)) return false;
            return true;
        }, p.base());
    }
    if (why.empty() && p.devModeFlags() && !addDevModeOptionFlags(store() / p.name, p.devModeFlags()))
        why = "the printer " + p.name + " has no DEVMODE to set the option flags of";
    // Failures are remembered too, so a printer that could not be made is not tried again.
    printers_[p.name] = why;
    return why;
}

const PageRenderer& PrintBench::rendererOf(const PrinterSpec& p) const { return renderers_.of(p, colourPictures_); }

const PageRenderer& PrintBench::rendererOf(const PrinterSpec& p, int dpi) {
    if (dpi <= dpi_ || dpi % dpi_ != 0) return rendererOf(p);  // print() renders no other
    // The averaging grows with the resolution, so their ratio stays the same: a bench of 300 dpi
    // averaging by 2 asked for 600 dpi averages by 4, and 300 / 2 = 600 / 4 = 150.
    const int averaged = averaged_ * (dpi / dpi_);
    std::lock_guard<std::mutex> lock(rendering_);
    // Each set is held by pointer and never replaced, so references handed out stay valid after
    // the lock is released and other sets are added.
    std::unique_ptr<Renderers>& made = finer_[averaged];
    if (!made) made = std::make_unique<Renderers>(averaged);
    return made->of(p, colourPictures_);
}

fs::path PrintBench::jobFile(const std::string& name, const std::string& text) const {
    const fs::path file = scratch() / (name + ".job");
    // The temporary stream closes at the end of this statement, so the job is written out before
    // qvprint opens it. A repeated name overwrites the earlier job.
    std::ofstream(file) << text;
    return file;
}

RenderedJob PrintBench::print(const fs::path& job, const PrinterSpec& printer, const Options& options) {
    if (const std::string why = make(printer); !why.empty()) {
        RenderedJob rendered;
        rendered.printer = printer.name;
        rendered.error = "the printer could not be made: " + why;
        return rendered;
    }
    Options own = options;
    if (!own.renderer) {
        const int dpi = own.dpi <= 0 ? dpi_ : own.dpi;
        // With a bench of 300 dpi, 0 becomes 300 and 600 passes, while 150 (too low) and 450
        // (remainder 150) are refused.
        if (dpi < dpi_ || dpi % dpi_ != 0) {
            RenderedJob rendered;
            rendered.printer = printer.name;
            rendered.error = "pages of " + std::to_string(dpi_) + " dpi are not rendered at " + std::to_string(dpi);
            return rendered;
        }
        own.renderer = &rendererOf(printer, dpi);
        own.dpi = dpi;
    }
    return print(job, printer.name, own);
}

// Expects the printer to exist in the store already, as nothing is made here. Without a renderer
// in the options it uses the grey PCL one at the bench's resolution, whatever dpi they name.
RenderedJob PrintBench::print(const fs::path& job, const std::string& printer, const Options& options) {
    RenderedJob rendered;
    rendered.printer = printer;
    // Job "a.job" on printer "p" gives "a-p.prn", so jobs of the same stem on one printer share a
    // file unless the options name a stream.
    rendered.stream = options.stream.empty() ? scratch() / (job.stem().string() + "-" + printer + ".prn")
                                             : options.stream;
    const ProgramRun printed = runQvprint(storeOption() + " print " + shellQuoted(job.string()) + " -o " +
                                          shellQuoted(rendered.stream.string()) + " --printer " + shellQuoted(printer));
    // Silence is part of success: any output fails the print, even with exit status 0, unless the
    // options' own check accepts it.
    const bool said = options.mayHaveSaid ? options.mayHaveSaid(printed.out) : printed.out.empty();
    if (printed.status != 0 || !said) {
        rendered.error =
            "qvprint on " + printer + " (exit " + std::to_string(printed.status) + "): " + printed.out.substr(0, 300);
        return rendered;
    }
    // A renderer of its own renders at the bench's resolution, or at the
    // one asked for.
    const int dpi = options.renderer && options.dpi > 0 ? options.dpi : dpi_;
    const PageRenderer& renderer = options.renderer ? *options.renderer : *renderers_.pcl;
    rendered.pages = renderer.render(rendered.stream, dpi, rendered.error);
    if (!rendered.error.empty()) rendered.error = rendered.error.substr(0, 300);
    return rendered;
}

// The first printer is the reference. Its failure ends the comparison, while another printer's
// failure is listed and the rest still run.
std::vector<std::string> PrintBench::differences(const fs::path& job, const std::vector<std::string>& printers,
                                                 const Tolerance& tolerance, const Options& options) {
    if (printers.empty()) return {};
    const RenderedJob reference = print(job, printers.front(), options);
    if (!reference.error.empty()) return {reference.error};
    std::vector<std::string> found;
    for (std::size_t i = 1; i < printers.size(); ++i) {
        const RenderedJob other = print(job, printers[i], options);
        if (!other.error.empty()) {
            found.push_back(other.error);
            continue;
        }
        for (const std::string& line : comparePages(reference.pages, other.pages, tolerance))
            found.push_back(printers.front() + " against " + printers[i] + ": " + line);
    }
    return found;
}

// jobOf and optionsOf are called inside the parallel tasks, so with several workers they must bear
// being called at the same time.
std::vector<RenderedJob> printGroup(PrintBench& bench, const std::vector<PrinterSpec>& printers,
                                    const std::function<fs::path(const PrinterSpec&)>& jobOf, int workers,
                                    const std::function<PrintBench::Options(const PrinterSpec&)>& optionsOf) {
    return sideBySide(printers.size(), workers, [&](std::size_t i) {
        return bench.print(jobOf(printers[i]), printers[i], optionsOf ? optionsOf(printers[i]) : PrintBench::Options());
    });
}

GrayPicture turnedLike(const GrayPicture& page, const GrayPicture& like) {
    // Turns a page only when its sides are exactly swapped, as 800 x 600 against 600 x 800. Other
    // sizes go on unchanged, for the comparison to judge.
    if (page.width == like.width || page.width != like.height || page.height != like.width) return page;
    return quarterTurned(page, false);
}

std::vector<std::string> differencesFrom(PrintBench& bench, const fs::path& job, const PrinterSpec& reference,
                                         const std::vector<PrinterSpec>& others, const PageTolerance& toleranceOf,
                                         std::map<std::string, double>* used, RenderedJob* referenceRun) {
    std::vector<PrinterSpec> all = {reference};
    // Printers whose renderer is unavailable are left out without a message; the reference is
    // printed regardless.
    for (const PrinterSpec& p : others)
        if (bench.unavailable(p).empty()) all.push_back(p);
    const std::vector<RenderedJob> runs = printGroup(bench, all, [&](const PrinterSpec&) { return job; }, 2);
    // Handed over before the error check, so the caller sees a failed reference run as well.
    if (referenceRun) *referenceRun = runs[0];
    if (!runs[0].error.empty()) return {reference.name + ": " + runs[0].error};
    std::vector<std::string> found;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const RenderedJob& run = runs[i];
        const std::string who = reference.name + " against " + all[i].name + ": ";
        if (!run.error.empty()) {
            found.push_back(who + run.error);
            continue;
        }
        if (run.pages.size() != runs[0].pages.size()) {
            found.push_back(who + std::to_string(runs[0].pages.size()) + " pages against " +
                            std::to_string(run.pages.size()));
            continue;
        }
        double most = 0;
        for (std::size_t p = 0; p < run.pages.size(); ++p) {
            double share = 0;
            const std::string page = "page " + std::to_string(p + 1) + ": ";
            // Pages are compared one at a time so that each can have its own tolerance. The
            // comparison then calls every page "page 1: ", and those 8 characters are swapped for
            // the real number: at p = 2 the line begins "page 3: ".
            for (const std::string& d : comparePages({runs[0].pages[p]}, {turnedLike(run.pages[p], runs[0].pages[p])},
                                                     toleranceOf(all[i], p), 12, &share))
                found.push_back(who + (d.rfind("page 1: ", 0) == 0 ? page + d.substr(8) : page + d));
            most = std::max(most, share);
        }
        // The largest share over the printer's pages. A printer that failed or differed in page
        // count gets no entry.
        if (used) (*used)[all[i].name] = most;
    }
    return found;
}

}  // namespace qvtest
