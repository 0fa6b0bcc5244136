/*
 * Runs the printing programs for tests and judges whether two printed results look alike. A model
 * edit changes the text of a printer description and answers false when the text it expects is not
 * there; createModelPrinter applies such an edit, builds the model and creates a printer from it.
 * Renderers turn a print stream into pictures through an outside interpreter, and comparePages
 * takes two lists of pictures and reports where they differ by more than a Tolerance allows. It
 * looks at small regions first, then at grey squares within them if asked, and last at the ink of
 * whole lines.
 */
#include "support/differential_check.h"

#include "engine/testing.h"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "support/test_paths.h"
#include "winnt/dev_mode.h"

namespace qvtest {

namespace fs = std::filesystem;

// Single quotes keep spaces, dollar signs and backslashes literal for the shell. The word goes in
// unchanged, so it must not contain a single quote.
std::string shellQuoted(const std::string& word) { return "'" + word + "'"; }

namespace {

// Under AddressSanitizer a qvprint run of a small job spends nearly half its
// time in the leak check at its exit, which scans the sanitizers' own large
// tables, and the host tests start thousands of runs. One run in eight keeps
// the check, so the jobs of every test still have their leaks looked for;
// the others leave it out. Nothing changes where ASAN_OPTIONS is unset.
std::string leakCheckSetting() {
    static std::atomic<unsigned> runs{0};
    const char* options = std::getenv("ASAN_OPTIONS");
    // The count only advances when ASAN_OPTIONS is set. Runs 0, 8, 16 and so on add nothing to the
    // command and inherit the variable as it stands.
    if (!options || runs++ % 8 == 0) return std::string();
    // The extra option goes after the existing ones, which stay in force. The closing space
    // separates the assignment from the next word of the command.
    return "ASAN_OPTIONS=" + shellQuoted(std::string(options) + ":detect_leaks=0") + " ";
}

}  // namespace

namespace {

bool isCharacterWarning(const std::string& line) {
    // rfind with position 0 can only match at the start of the line, so it is a prefix test.
    return line.rfind("qvprint: ", 0) == 0 && line.find(": warning: text: ") != std::string::npos &&
           line.find(" not in the face ") != std::string::npos;
}

}  // namespace

// Without a program folder, or when the pipe cannot be opened, the run comes back as constructed,
// with no output. The caller quotes args and environment itself, since both go into the command as
// shell text.
ProgramRun runQvprint(const std::string& args, const std::string& environment, bool errorsOnly,
                      bool characterWarnings) {
    ProgramRun run;
    if (binDir().empty()) return run;
    // The assignments stand before the program word, so they hold for this one run. For errorsOnly
    // the order of the redirections matters: errors are first pointed at the pipe, then standard
    // output alone is thrown away; the other way round both would be lost.
    const std::string command = leakCheckSetting() + environment + " " + shellQuoted(binDir() + "/qvprint") + " " + args +
                                (errorsOnly ? " 2>&1 >/dev/null" : " 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // A shell that did not exit normally gives -1, which no exit status can equal.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (!characterWarnings) {
        std::string kept;
        for (std::size_t start = 0; start < run.out.size();) {
            std::size_t end = run.out.find('\n', start);
            // The line break stays with its line, and a last line without one ends at the end of
            // the text. For "a\nb" the pieces are "a\n" and "b", so the lines that are kept join
            // up unchanged.
            end = end == std::string::npos ? run.out.size() : end + 1;
            const std::string line = run.out.substr(start, end - start);
            if (!isCharacterWarning(line)) kept += line;
            start = end;
        }
        run.out = std::move(kept);
    }
    return run;
}

// An unreadable file gives an empty string, just as an empty file does; createModelPrinter treats
// both as a failure.
std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers an empty string on success, otherwise the reason for the failure. The steps depend on
// each other: the edited description is written, qvmodel builds it into the models folder, and
// qvprint then creates the printer from that folder.
std::string createModelPrinter(const fs::path& scratch, const fs::path& store, const std::string& name,
                               const ModelEdit& edit, const std::string& base) {
    std::string model = readWholeFile(sourceDir() + "/tools/models/" + base + ".model");
    if (model.empty()) return "the model " + base + " cannot be read";
    // An empty edit function leaves the stock model as it is.
    if (edit && !edit(model)) return "the model lacks what the printer " + name + " changes";
    const fs::path description = scratch / (name + ".model");
    const fs::path models = scratch / "models";
    // The temporary stream closes at the end of the statement, so qvmodel finds the whole
    // description on disk.
    std::ofstream(description) << model;
    fs::create_directories(models);
    const std::string build = shellQuoted(binDir() + "/qvmodel") + " " + shellQuoted(description.string()) + " " +
                              shellQuoted(models.string()) + " " + shellQuoted(name) + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) return "qvmodel did not build the model " + name;
    // QV_MODELS_DIR points this run at the folder just built, where the new model lies under the
    // printer's own name.
    const ProgramRun created = runQvprint("--store " + shellQuoted(store.string()) + " printer create " +
                                              shellQuoted(name) + " --model " + shellQuoted(name),
                                          "QV_MODELS_DIR=" + shellQuoted(models.string()));
    if (created.status != 0) return "printer create " + name + ": " + created.out;
    return std::string();
}

namespace model {

namespace {

// Changes the text only if `from` occurs exactly once. When it is absent or ambiguous, the answer
// is false and the text is untouched, so a changed stock model fails the test setup instead of
// being edited in the wrong place.
bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t where = text.find(from);
    if (where == std::string::npos || text.find(from, where + 1) != std::string::npos) return false;
    text.replace(where, from.size(), to);
    return true;
}

}  // namespace

// The position decides the slot twoTestModules assigns: the first file gets 1, the second 2.
const char* const kTestModuleFiles[2] = {"qvmod-a.so", "qvmod-b.so"};

bool twoTestModules(std::string& model) {
    const std::string list = "group 987 {";
    const std::size_t at = model.find(list);
    if (at == std::string::npos) return false;
    std::string entries;
    int slot = 1;
    for (const char* file : kTestModuleFiles)
        entries += "\n group 0 {\n value 995 " + std::to_string(slot++) +
                   "\n string 988 \"QV test\"\n string 989 \"test\"\n value 996 8\n string 992 \"" + file +
                   "\"\n }";
    // The new entries go right behind the opening brace, ahead of those the list already has.
    model.insert(at + list.size(), entries);
    return true;
}

// The job group's output mode: 1 vector, 3 raster.
bool rasterPages(std::string& model) { return replaceOnce(model, "value 255 1 ", "value 255 3 "); }

// Graphics drawn by the engine, text sent as text: each page one band.
bool rasterGraphics(std::string& model) { return replaceOnce(model, "value 255 1 ", "value 255 2 "); }

bool withMargins(std::string& model, const PrinterMargins& m) {
    const PrinterMargins stock = kStockMargins;
    // The line breaks on both sides make the whole line match; without the last one a bottom
    // margin of 4 would also match the start of 40.
    const auto line = [](const PrinterMargins& v) {
        return "\nmargins " + std::to_string(v.left) + " " + std::to_string(v.top) + " " + std::to_string(v.right) +
               " " + std::to_string(v.bottom) + "\n";
    };
    return replaceOnce(model, line(stock), line(m));
}

// Reads each model once and keeps the result, also for a name that is empty, has a slash or has no
// readable model; those keep the default traits. The reference stays valid because map nodes do
// not move when others are added and nothing is erased here.
const Traits& traitsOf(const std::string& name) {
    static std::mutex reading;
    static std::map<std::string, Traits> known;
    // Held while the file is read and searched, so two threads asking for the same name do not
    // both do the work.
    std::lock_guard<std::mutex> lock(reading);
    if (const auto found = known.find(name); found != known.end()) return found->second;
    Traits t;
    if (!name.empty() && name.find('/') == std::string::npos) {
        const std::string text = readWholeFile(fs::path(sourceDir()) / "tools/models" / (name + ".model"));
        std::smatch m;
        // The pattern starts with a line break, so the word counts only at the start of a line,
        // after optional blanks.
        if (std::regex_search(text, m, std::regex("\n\\s*language\\s+(\\w+)"))) t.language = m[1];
        // Device setting 294: the printer prints colour.
        t.colour = std::regex_search(text, std::regex("\\bvalue 294 1\\b"));
        // Device setting 245: manual duplex allowed (how the passes are
        // ordered), 0 when it is not.
        t.manualDuplex = std::regex_search(text, std::regex("\\bvalue 245 [1-9]"));
    }
    return known.emplace(name, t).first->second;
}

bool offersManualDuplex(const std::string& name) { return traitsOf(name).manualDuplex; }

bool unevenMargins(std::string& model) { return withMargins(model, kUnevenMargins); }

bool narrowMargins(std::string& model) { return withMargins(model, kNarrowMargins); }

bool resolution1200(std::string& model) {
    // Adds a second resolution behind the stock one, which stays available.
    return replaceOnce(model, "\nresolution 600 600\n", "\nresolution 600 600\nresolution 1200 1200\n");
}

// Bit 0 of the printer's feature record is the universal font download.
bool noFontDownload(std::string& model) {
    // Takes just the 0 out of the list; the numbers before and after it stay.
    return replaceOnce(model, "capabilities 136 32 0 1 2 ", "capabilities 136 32 1 2 ");
}

// The device setting 307 is the printer memory in 1/100 MiB.
bool smallMemory(std::string& model) {
    const std::size_t at = model.find("value 307 800");
    if (at == std::string::npos || model.find("value 307 800", at + 1) != std::string::npos) return false;
    // 13 is the length of "value 307 800". The memory drops from 8 MiB to 1 MiB.
    model.replace(at, 13, "value 307 100");
    return true;
}

// The document defaults: 570 the TrueType handling (0 with no font
// download default: Type 42), 580 ASCII85 (0: ASCIIHex), 574 ASCII data
// (0: binary), 577 and 578 control-D before and after the job.
bool type42Fonts(std::string& model) { return replaceOnce(model, "\n        value 570 1\n", "\n        value 570 0\n"); }
bool asciiHexData(std::string& model) { return replaceOnce(model, "\n        value 580 1\n", "\n        value 580 0\n"); }
bool binaryData(std::string& model) { return replaceOnce(model, "\n        value 574 1\n", "\n        value 574 0\n"); }
bool controlD(std::string& model) {
    // If the second replacement fails, the first has already changed the text. createModelPrinter
    // drops its copy of the model on false, so a half-made edit is not built.
    return replaceOnce(model, "\n        value 577 0\n", "\n        value 577 1\n") &&
           replaceOnce(model, "\n        value 578 0\n", "\n        value 578 1\n");
}

}  // namespace model

// Sets the given bits in the printer's stored option flags and leaves those already set; it cannot
// clear any. Answers false if the stored file cannot be read, is too short to hold the field or is
// refused by the engine.
bool addDevModeOptionFlags(const fs::path& printer, uint32_t bits) {
    const fs::path file = printer / "devmode.bin";
    // The DEVMODE without the seal it is stored with, stored again through
    // the engine once changed, as a configuration tool stores it (sealed
    // with the printer's identity).
    std::string bytes, identity;
    const int stored = QVEng_ReadStoredFile(file.c_str(), QVENG_MAX_DEVMODE, bytes, identity);
    if (stored != QVENG_STORED_SEALED && stored != QVENG_STORED_UNSEALED) return false;
    // The private part's option flags, a 32-bit little-endian field.
    constexpr std::size_t kOptionFlags = winnt::devmode::kPublicSize + winnt::devmode::kOptionFlags;
    // Makes sure that all four bytes of the field exist before they are changed.
    if (bytes.size() < kOptionFlags + 4) return false;
    // Byte i takes bits 8*i to 8*i+7. For bits 0x00010200, byte 1 gains 0x02, byte 2 gains 0x01
    // and the other two stay as they are.
    for (int i = 0; i < 4; ++i)
        bytes[kOptionFlags + i] = static_cast<char>(static_cast<uint8_t>(bytes[kOptionFlags + i]) | ((bits >> (8 * i)) & 0xFF));
    // Copied into a string, since the directory is changed before the old one is needed again.
    const std::string previousStore = QVEng_StoreDirectory();
    if (!QVEng_SetStoreDirectory(printer.parent_path().c_str())) return false;
    // The printer's folder name is its name in the engine, and the parent folder, set just above,
    // is the store it is looked up in.
    HANDLE h = QVEng_OpenPrinter(printer.filename().c_str());
    const bool set = h && QVEng_SetPrinterDevMode(h, bytes.data(), bytes.size()) == 1;
    if (h) QVEng_ClosePrinter(h);
    QVEng_SetStoreDirectory(previousStore.c_str());
    return set;
}

// --- Rendering ----------------------------------------------------------------------------

CommandRenderer::CommandRenderer(std::string name, std::string program, std::string arguments,
                                 std::string missingReason, uint32_t channels, uint32_t averaged)
    : name_(std::move(name)),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      missingReason_(std::move(missingReason)),
      channels_(channels),
      averaged_(averaged) {}

// An empty answer means the renderer can run; otherwise the text says why it cannot.
std::string CommandRenderer::unavailable() const {
    if (program_.empty() || !fs::exists(program_)) return missingReason_;
    return std::string();
}

// Answers the pages in order. On failure the list is empty and `error` says why.
std::vector<GrayPicture> CommandRenderer::render(const fs::path& stream, int dpi, std::string& error) const {
    std::vector<GrayPicture> pages;
    if (const std::string why = unavailable(); !why.empty()) {
        error = why;
        return pages;
    }
    const fs::path dir = stream.parent_path() / (stream.stem().string() + "-pages");
    // Pages left by an earlier run of the same stream must go first: if the new run printed fewer,
    // the loop below would count the old ones in.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path log = dir / "log.txt";
    // The interpreter fills in %d with the page number, so page 2 becomes page-2.pnm, the name the
    // loop below looks for.
    const std::string command = shellQuoted(program_) + " " + arguments_ + " -r" + std::to_string(dpi) + " -o " +
                                shellQuoted((dir / "page-%d.pnm").string()) + " " + shellQuoted(stream.string()) +
                                " >" + shellQuoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = readWholeFile(log);
    // The log is searched too, so that a run which reports an error but exits with 0 still fails.
    // "rror" matches both "Error" and "error".
    if (status != 0 || said.find("rror") != std::string::npos) {
        error = name_ + " failed on " + stream.filename().string() + ": " + said.substr(0, 400);
        return pages;
    }
    // Pages are numbered from 1 without gaps; the first missing number ends the job.
    for (int n = 1;; ++n) {
        const fs::path page = dir / ("page-" + std::to_string(n) + ".pnm");
        if (!fs::exists(page)) break;
        GrayPicture picture = readRawPnm(page.string());
        // The page read, its file goes (a page of 600 dpi is 33 MB grey).
        fs::remove(page);
        if (picture.empty() || picture.channels != channels_) {
            error = name_ + " wrote a page that is not an 8-bit raw " + (channels_ == 1 ? "PGM" : "PPM") + ": " +
                    page.string();
            // Pages read so far are dropped, so a caller cannot mistake part of a job for the
            // whole.
            pages.clear();
            break;
        }
        // The format is checked on the picture as written; averaging comes after, and only the
        // averaged picture is kept.
        pages.push_back(averagedBy(picture, averaged_));
    }
    // A run that succeeds but prints nothing is a failure too. An error already set by a bad page
    // is kept.
    if (pages.empty() && error.empty()) error = name_ + " printed no page of " + stream.filename().string();
    return pages;
}

std::unique_ptr<PageRenderer> pclRenderer() {
    return std::make_unique<CommandRenderer>("pcl6", pclInterpreter(), "-dNOPAUSE -sDEVICE=pgmraw", kNoPclInterpreter);
}

std::unique_ptr<PageRenderer> averagedPclRenderer(int dots) {
    // The device writes grey pages, which fits the channel count of 1. A dots value of 0 or less
    // becomes 1.
    return std::make_unique<CommandRenderer>(
        "pcl6 averaged", pclInterpreter(), "-dNOPAUSE -sDEVICE=pgmraw", kNoPclInterpreter, 1,
        static_cast<uint32_t>(std::max(dots, 1)));
}

std::unique_ptr<PageRenderer> averagedColourPclRenderer(int dots) {
    // ppmraw writes colour, so the channel count has to be 3; with 1, render would reject every
    // page.
    return std::make_unique<CommandRenderer>("pcl6 averaged colour", pclInterpreter(), "-dNOPAUSE -sDEVICE=ppmraw",
                                             kNoPclInterpreter, 3, static_cast<uint32_t>(std::max(dots, 1)));
}

// Splits each colour page into three grey ones, so the grey comparison can judge colours. Page
// numbers in later reports then count channels: with two colour pages, page 5 is the second
// channel of the second page. Pages that do not have three channels pass through as they are.
std::vector<GrayPicture> channelsOf(const std::vector<GrayPicture>& pages) {
    std::vector<GrayPicture> out;
    for (const GrayPicture& page : pages) {
        if (page.channels != 3) {
            out.push_back(page);
            continue;
        }
        for (uint32_t c = 0; c < 3; ++c) {
            GrayPicture channel;
            channel.width = page.width;
            channel.height = page.height;
            // Widening before the multiplication keeps the product from wrapping at 32 bits.
            channel.pixels.resize(std::size_t{page.width} * page.height);
            // The channels of a pixel lie next to each other: pixel 2 of channel 1 is at 2 * 3 + 1
            // = 7.
            for (std::size_t i = 0; i < channel.pixels.size(); ++i) channel.pixels[i] = page.pixels[i * 3 + c];
            out.push_back(std::move(channel));
        }
    }
    return out;
}

// A failed render gives no pages to split, and its error text passes through unchanged.
std::vector<GrayPicture> ChannelRenderer::render(const fs::path& stream, int dpi, std::string& error) const {
    return channelsOf(colour_->render(stream, dpi, error));
}

// --- Comparing ----------------------------------------------------------------------------

namespace {

// A page as ink (1) and paper (0).
struct InkMap {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    uint8_t at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

InkMap inkOf(const GrayPicture& page, int level) {
    InkMap map{static_cast<int>(page.width), static_cast<int>(page.height), {}};
    map.ink.resize(page.pixels.size());
    // Darker means a lower value, and a pixel exactly at the level counts as paper. The map has
    // one entry per pixel, so the page must have a single channel.
    for (std::size_t i = 0; i < page.pixels.size(); ++i) map.ink[i] = page.pixels[i] < level ? 1 : 0;
    return map;
}

// The ink grown by `reach` pixels in every direction (a square).
InkMap grown(const InkMap& in, int reach) {
    // Growing along rows and then along columns yields the full square with far fewer writes. With
    // reach 1, ink at (5,5) first covers x 4 to 6 in row 5, then those three columns in rows 4 to
    // 6. Each pass reads one map and writes another, so that grown ink is not grown again in the
    // same pass.
    InkMap across = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (!in.at(x, y)) continue;
            for (int dx = std::max(0, x - reach); dx <= std::min(in.width - 1, x + reach); ++dx)
                across.ink[static_cast<std::size_t>(y) * in.width + dx] = 1;
        }
    InkMap out = across;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (!across.at(x, y)) continue;
            for (int dy = std::max(0, y - reach); dy <= std::min(in.height - 1, y + reach); ++dy)
                out.ink[static_cast<std::size_t>(dy) * in.width + x] = 1;
        }
    return out;
}

std::string boxText(const PixelBox& box) {
    return "(" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" + std::to_string(box.right) + "," +
           std::to_string(box.bottom) + ")";
}

// Runs of indices in [0, count) where `filled` holds, split at more than
// `gap` indices where it does not.
template <typename Filled>
std::vector<std::pair<int, int>> runsOf(int count, int gap, Filled filled) {
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int i = 0; i < count; ++i) {
        if (!filled(i)) continue;
        // i - last - 1 is the number of empty indices in between. With 2, 3 and 6 filled and a gap
        // of 1, the two empty ones split the runs into [2,4) and [6,7); a gap of 2 would give the
        // single run [2,7).
        if (start >= 0 && i - last - 1 > gap) {
            runs.emplace_back(start, last + 1);
            start = -1;
        }
        if (start < 0) start = i;
        last = i;
    }
    // The last run has no later index to close it. If nothing was filled, start is still -1 and no
    // run is added.
    if (start >= 0) runs.emplace_back(start, last + 1);
    return runs;
}

}  // namespace


Tolerance averagedTolerance(int inkLevel, int reach) {
    Tolerance t;
    t.inkLevel = inkLevel;
    t.region = 16;
    t.reach = reach;
    return t;
}

// Takes its base by value, so the caller's tolerance stays as it was. Half the ink of a region may
// go unmatched, on top of the floor, and the ink of a line may differ by 45 percent of the larger
// amount.
Tolerance otherFaceTolerance(Tolerance base) {
    base.reach = 4;
    base.unmatchedShare = 0.5;
    base.inkShare = 0.45;
    return base;
}

Tolerance structuralTolerance(Tolerance base, int cell) {
    // A cell above 0 is what turns on the grey-square check in comparePages.
    base.cell = cell;
    return base;
}

namespace {

// The squares of the region `box` that hold ink and those that differ, with
// `b` laid on `a` shifted by the best of the shifts within `reach` (the one
// with the fewest differing squares). See Tolerance::cell.
struct RegionStructure {
    long inked = 0, differing = 0;
};

// Lays a grid of squares over the region and compares mean greys, trying every shift of `b` within
// reach: a reach of 4 means up to 9 * 9 = 81 tries. Both pages must have the same size, because
// the limits are taken from `a` alone.
RegionStructure structureOf(const GrayPicture& a, const GrayPicture& b, const PixelBox& box,
                            const Tolerance& tolerance) {
    const int cell = tolerance.cell, width = static_cast<int>(a.width), height = static_cast<int>(a.height);
    auto meanOf = [cell, width, height](const GrayPicture& page, int left, int top) {
        long sum = 0, count = 0;
        for (int y = std::max(0, top); y < std::min(top + cell, height); ++y)
            for (int x = std::max(0, left); x < std::min(left + cell, width); ++x, ++count) sum += page.at(x, y);
        // A square shifted wholly off the page has no pixels and counts as white paper.
        return count ? static_cast<int>(sum / count) : 255;
    };
    // -1 marks that no shift has been tried yet, so the first one is taken whatever its result.
    RegionStructure best{0, -1};
    for (int dy = -tolerance.reach; dy <= tolerance.reach; ++dy)
        for (int dx = -tolerance.reach; dx <= tolerance.reach; ++dx) {
            RegionStructure here;
            for (int top = box.top; top < box.bottom; top += cell)
                for (int left = box.left; left < box.right; left += cell) {
                    const int meanA = meanOf(a, left, top), meanB = meanOf(b, left + dx, top + dy);
                    // Squares that are paper on both pages are left out, so that blank area does
                    // not raise the allowance worked out from `inked`.
                    if (meanA >= tolerance.inkLevel && meanB >= tolerance.inkLevel) continue;
                    ++here.inked;
                    if (std::abs(meanA - meanB) > tolerance.cellLevels) ++here.differing;
                }
            // On a tie the earlier shift stays, together with its own inked count.
            if (best.differing < 0 || here.differing < best.differing) best = here;
            // No shift can do better than zero, so the rest need not be tried.
            if (best.differing == 0) return best;
        }
    return best;
}

}  // namespace

// Clips the box to the page, so a box reaching beyond the edges is allowed.
long inkIn(const GrayPicture& page, const PixelBox& box, int inkLevel) {
    long count = 0;
    for (int y = std::max(0, box.top); y < std::min<int>(box.bottom, page.height); ++y)
        for (int x = std::max(0, box.left); x < std::min<int>(box.right, page.width); ++x)
            if (page.at(x, y) < inkLevel) ++count;
    return count;
}

// Finds bands of rows with ink, then splits each band into boxes by its empty columns. Ink of
// either page counts, so both are later measured in the same boxes, even where one lacks a word.
// Pages of different size give no boxes.
std::vector<PixelBox> lineBoxes(const GrayPicture& a, const GrayPicture& b, const Tolerance& tolerance) {
    std::vector<PixelBox> boxes;
    if (a.width != b.width || a.height != b.height) return boxes;
    const int width = static_cast<int>(a.width), height = static_cast<int>(a.height);
    auto inked = [&](int x, int y) { return a.at(x, y) < tolerance.inkLevel || b.at(x, y) < tolerance.inkLevel; };
    const auto rows = runsOf(height, tolerance.lineGap, [&](int y) {
        for (int x = 0; x < width; ++x)
            if (inked(x, y)) return true;
        return false;
    });
    for (const auto& [top, bottom] : rows) {
        // The bindings are copied into named captures because a lambda cannot capture structured
        // bindings directly before C++20.
        const auto columns = runsOf(width, tolerance.boxGap, [&, top = top, bottom = bottom](int x) {
            for (int y = top; y < bottom; ++y)
                if (inked(x, y)) return true;
            return false;
        });
        for (const auto& [left, right] : columns) boxes.push_back(PixelBox{left, top, right, bottom});
    }
    return boxes;
}

std::string differenceLines(const std::vector<std::string>& found) {
    std::string all;
    for (const std::string& line : found) all += line + "\n";
    return all;
}

// Answers one line per difference, and an empty list when the pages agree. `used`, if given,
// receives the largest part of an allowance that was used up: 3 unmatched pixels where 12 are
// allowed make 0.25, and a value above 1 means a difference.
std::vector<std::string> comparePages(const std::vector<GrayPicture>& a, const std::vector<GrayPicture>& b,
                                      const Tolerance& tolerance, std::size_t maxReports, double* used) {
    std::vector<std::string> differences;
    if (used) *used = 0;
    auto share = [used](double amount, double allowed) {
        // A zero allowance is left out, as it cannot be divided by.
        if (used && allowed > 0) *used = std::max(*used, amount / allowed);
    };
    std::size_t more = 0;
    auto report = [&](std::string line) {
        // Beyond maxReports the differences are only counted, and one closing line gives their
        // number.
        if (differences.size() < maxReports) differences.push_back(std::move(line));
        else ++more;
    };
    if (a.size() != b.size())
        report(std::to_string(a.size()) + " pages against " + std::to_string(b.size()));
    // Stops at the shorter list; the extra pages have already been reported through the page
    // counts.
    for (std::size_t p = 0; p < std::min(a.size(), b.size()); ++p) {
        const std::string page = "page " + std::to_string(p + 1) + ": ";
        if (a[p].width != b[p].width || a[p].height != b[p].height) {
            report(page + "size " + std::to_string(a[p].width) + "x" + std::to_string(a[p].height) + " against " +
                   std::to_string(b[p].width) + "x" + std::to_string(b[p].height));
            // The steps below use the same coordinates on both pages, which only works for equal
            // sizes.
            continue;
        }
        // Region by region: the ink of each page that the other has not
        // near it.
        const InkMap inkA = inkOf(a[p], tolerance.inkLevel), inkB = inkOf(b[p], tolerance.inkLevel);
        // Ink of one page counts as matched when the grown map of the other covers it, that is,
        // when the other has ink within reach both across and down.
        const InkMap nearA = grown(inkA, tolerance.reach), nearB = grown(inkB, tolerance.reach);
        // A region of 0 would keep the loops below from advancing.
        const int side = std::max(1, tolerance.region);
        for (int top = 0; top < inkA.height; top += side)
            for (int left = 0; left < inkA.width; left += side) {
                long inA = 0, inB = 0, onlyA = 0, onlyB = 0;
                for (int y = top; y < std::min(top + side, inkA.height); ++y)
                    for (int x = left; x < std::min(left + side, inkA.width); ++x) {
                        if (inkA.at(x, y)) {
                            ++inA;
                            if (!nearB.at(x, y)) ++onlyA;
                        }
                        if (inkB.at(x, y)) {
                            ++inB;
                            if (!nearA.at(x, y)) ++onlyB;
                        }
                    }
                // Recorded for regions that pass as well, so `used` shows how close a passing
                // comparison came to its limit.
                share(static_cast<double>(onlyA),
                      tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inA));
                share(static_cast<double>(onlyB),
                      tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inB));
                // Each direction is judged against its own page's ink, so both missing and added
                // marks are found. With a floor of 10, a share of 0.1 and 200 ink pixels, 30
                // unmatched pixels still pass and 31 do not.
                const bool differs =
                    onlyA > tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inA) ||
                    onlyB > tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inB);
                const PixelBox region{left, top, std::min(left + side, inkA.width), std::min(top + side, inkA.height)};
                if (differs)
                    report(page + "region " + boxText(region) + ": ink " + std::to_string(inA) + " (" +
                           std::to_string(onlyA) + " unmatched) against " + std::to_string(inB) + " (" +
                           std::to_string(onlyB) + " unmatched)");
                // Regions that are blank on both pages have no squares to judge, which also saves
                // trying all the shifts.
                if (tolerance.cell <= 0 || (inA == 0 && inB == 0)) continue;
                const RegionStructure structure = structureOf(a[p], b[p], region, tolerance);
                const double allowed =
                    tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(structure.inked);
                share(static_cast<double>(structure.differing), allowed);
                if (structure.differing > allowed)
                    report(page + "region " + boxText(region) + ": " + std::to_string(structure.differing) + " of " +
                           std::to_string(structure.inked) + " squares differ in grey");
            }
        // Line by line: the ink of each line box.
        for (const PixelBox& box : lineBoxes(a[p], b[p], tolerance)) {
            // Strokes that are thicker by no more than the reach pass the region test; their extra
            // ink adds up over the line and shows here.
            const long inA = inkIn(a[p], box, tolerance.inkLevel), inB = inkIn(b[p], box, tolerance.inkLevel);
            share(static_cast<double>(std::abs(inA - inB)),
                  tolerance.inkFloor + tolerance.inkShare * static_cast<double>(std::max(inA, inB)));
            if (std::abs(inA - inB) >
                tolerance.inkFloor + tolerance.inkShare * static_cast<double>(std::max(inA, inB)))
                report(page + "line box " + boxText(box) + ": ink " + std::to_string(inA) + " against " +
                       std::to_string(inB));
        }
    }
    // This line comes on top of the limit, so the list can hold maxReports + 1 entries.
    if (more) differences.push_back("and " + std::to_string(more) + " more");
    return differences;
}

// --- The check ----------------------------------------------------------------------------

}  // namespace qvtest
