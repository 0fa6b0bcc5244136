// Printers drawn at random for the oracles: a seed gives a model
// description made from a stock model by the settings a model may change
// and the driver reads, built with qvmodel like any other. The page
// oracle, the sheet check and the spool check print their jobs on such
// printers beside their named ones; a finding writes the printer's model
// description out so that qvmodel makes the printer again.
//
// What a seed draws (each independently, from the stock model of its
// language, monochrome or colour):
//   - resolution: the job's `resolution` 300, 600 or 1200 (the model
//     offering 1200 when drawn);
//   - output (255 of the job group): 1 vector, 2 graphics drawn as raster,
//     3 pages as raster;
//   - font download (bit 0 of capability record 136) on or off;
//   - capability bits: bit 21 of record 128 (outlines swapped for bitmaps
//     at small sizes), custom paper sizes (bit 10 of 136), the duplex
//     unit installed (204);
//   - dither matrices (list 330): none, 4 x 4, 8 x 8 (stock) or 16 x 16;
//   - compression: PCL XL's method (297: 1 PackBits, 4 delta row, 8
//     adaptive, 512 JPEG for photographs), PostScript's data (ASCII85,
//     ASCIIHex or binary);
//   - settings storage (940): object streams or the codec;
//   - PJL (579) on or off;
//   - printer memory (307): 8 MiB or 1 MiB;
//   - margins: stock, uneven, narrow, or wide on the right and at the
//     bottom;
//   - settings left out of the model: some of those with a stated default
//     (leftOutSettings), each gone from where the model keeps it.
//
// What it leaves out: the manual-duplex model and its filter's modes, the
// plug-in modules, paper lists, trays and bins other than the stock ones,
// fonts on the printer's mass storage, PCL 5e compression (no setting
// chooses it), other capability bits than those above, printers whose
// resolution list lacks 600, and watermarks named by the printer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/print_bench.h"

namespace pageoracle {
struct Configuration;
}

namespace printergen {

// What the generator leaves out, as a report says it.
extern const char* const kNotDrawn;

// A setting a model may leave out: the block of the model that keeps it
// (its opening line, as the stock models write it), the languages whose
// stock models have it there (empty: all) and the default the driver's
// reader takes when it is missing, as the design states it; with the job
// statements that make its reader act where a plain job leaves it idle
// (a setting of a page filter that only a job switches on), and the change
// to the stock printer under which the setting matters at all (margins
// emulated on a printer whose margins are the page's change nothing).
struct LeftOut {
    uint32_t id;
    int16_t value;
    const char* block;
    const char* language;  // "pcl5e", "pclxl", "postscript"; "" any
    const char* reader;    // who reads it, for a report
    const char* statements = "";  // the job's own, ahead of its pages
    bool (*printer)(std::string& model) = nullptr;  // both printers of the check; null: the stock one
};
const std::vector<LeftOut>& leftOutSettings();

// The model text `base` changed so that setting `id` is missing from
// `block` (every line of it there, at any depth); with `value` given, then
// put back at the block's start with that value. False when the block is
// not in the model.
bool leaveOut(std::string& model, const char* block, uint32_t id);
bool putSetting(std::string& model, const char* block, uint32_t id, int16_t value);

struct GeneratedPrinter {
    uint32_t seed = 0;
    std::string language;  // pcl5e, pclxl, postscript
    bool colour = false;
    int dpi = 600;         // the job's resolution
    int output = 1;        // 1 vector, 2 graphics as raster, 3 pages as raster
    bool fontDownload = true;
    bool outlineSwap = false;  // bit 21 of record 128
    bool customSizes = false;  // bit 10 of record 136
    bool duplexUnit = true;
    int dither = 8;            // the matrices' side; 0 none
    std::string compression;   // "" the stock one
    bool codec = false;
    bool pjl = true;
    bool smallMemory = false;
    std::string marginsName = "stock";
    qvtest::PrinterMargins margins;
    std::vector<uint32_t> leftOut;

    std::string name() const { return "gen-" + std::to_string(seed); }
    std::string base() const;
    // One line: every choice.
    std::string summary() const;
    // Every choice as setting -> value, for the coverage count.
    std::vector<std::pair<std::string, std::string>> choices() const;
    std::vector<qvtest::ModelEdit> edits() const;
    qvtest::PrinterSpec spec() const;
    // The model description (a .model file's text), with how to make it
    // in its first lines.
    std::string description() const;
};

GeneratedPrinter generatedPrinter(uint32_t seed);

// A fault found on such printers that is being mended, which the CI slice
// passes over (drawing the next seed's printer) while it is open: what it
// is and how it shows; null when the printer meets none. The long runs
// meet them and report them.
const char* openFault(const GeneratedPrinter& g);

// The generated printer a name ("gen-N") stands for; false for another
// name.
bool generatedNamed(const std::string& name, GeneratedPrinter& out);
// What a printer's model says of itself, by the printer's name: a stock
// model's traits, or a generated printer's (made once).
const qvtest::model::Traits& traitsOfPrinter(const std::string& name);
// A generated printer's spec by its name (made once), null for another name.
const qvtest::PrinterSpec* generatedSpec(const std::string& name);
// Makes the generated printer `name` in the printer store `store` (its
// model built in `scratch`): "" when it is there, else why not.
std::string makeGenerated(const std::string& name, const std::filesystem::path& scratch,
                          const std::filesystem::path& store);

// A stock model of `language` (monochrome) with the generated printer's
// margins and resolution: what it is held against.
qvtest::PrinterSpec referencePrinter(const std::string& language, const GeneratedPrinter& g);

// How many jobs met each value of each setting.
class Coverage {
public:
    void add(const GeneratedPrinter& g, long jobs = 1);
    void add(const Coverage& other);
    std::string table() const;
    long printers() const { return printers_; }

private:
    std::map<std::string, std::map<std::string, long>> jobs_;
    long printers_ = 0;
};

// The page oracle's configuration of a generated printer: the printer of
// `seed` beside a stock printer of each language with its margins and
// resolution, now and then under one of the layouts of the named
// configurations; a printer of vector pages and the stock one of its
// language count as one in the others' median (Configuration::stockTwin).
// Its model description goes beside a finding.
pageoracle::Configuration generatedConfiguration(uint32_t seed);

}  // namespace printergen
