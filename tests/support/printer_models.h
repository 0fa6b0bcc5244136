// The printers the tests print on: qvprint run from the build, printers
// made in a scratch store from the models of tools/models changed by model
// edits (each makes printers differ in one respect), what a model says of
// itself (its language, colour, margins, raster pages...), and the option
// flags of a printer's stored DEVMODE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/printer_margins.h"

namespace qvtest {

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
// `margins`; the edit that does it, as a value.
bool withMargins(std::string& model, const PrinterMargins& margins);
ModelEdit marginsEdit(const PrinterMargins& margins);

// What a model says of itself, read from its text: its page language
// ("pcl5e", "pclxl", "postscript"; "" when the text is no model), whether it
// prints colour and allows manual duplex (its device settings say so),
// whether it prints its pages as raster (its job group's output mode), its
// margins, the finest resolution it offers and the plug-in module files its
// list names. The tests key what they expect of a printer to these, never
// to its name.
struct Traits {
    std::string language;
    bool colour = false;
    bool manualDuplex = false;
    bool raster = false;
    int output = 1;  // the job group's output mode: 1 vector, 2 graphics drawn by the engine, 3 raster pages
    PrinterMargins margins;
    int finestDpi = 0;
    std::vector<std::string> modules;
};
Traits traitsOfModel(const std::string& text);
// The traits of the model `name` of tools/models as it is. Nothing for a
// name that is not a model there.
const Traits& traitsOf(const std::string& name);
// The text of the model `base` of tools/models changed by `edits` in
// turn; "" (and `why` set) when it cannot be read or an edit finds nothing
// to change.
std::string editedModel(const std::string& base, const std::vector<ModelEdit>& edits, std::string& why);

// The model edits of kUnevenMargins and kNarrowMargins.
bool unevenMargins(std::string& model);
bool narrowMargins(std::string& model);
// The printer takes no universal font downloads, so text in faces with more
// than 256 characters goes as bitmap soft fonts made per block of codes.
bool noFontDownload(std::string& model);
// The printer sends small text in outline faces as bitmaps (bit 21 of
// capability record 128).
bool bitmapsForSmallText(std::string& model);
// The printer keeps its settings (the DEVMODE's private part among them)
// in the settings codec's compact form, not as object streams: setting 940
// of its job profiles at 1.
bool codecSettings(std::string& model);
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

}  // namespace qvtest
