#include "support/printer_models.h"

#include "engine/testing.h"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "support/test_paths.h"
#include "winnt/dev_mode.h"

namespace qvtest {

namespace fs = std::filesystem;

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
    if (!options || runs++ % 8 == 0) return std::string();
    return "ASAN_OPTIONS=" + shellQuoted(std::string(options) + ":detect_leaks=0") + " ";
}

}  // namespace

namespace {

bool isCharacterWarning(const std::string& line) {
    return line.rfind("qvprint: ", 0) == 0 && line.find(": warning: text: ") != std::string::npos &&
           line.find(" not in the face ") != std::string::npos;
}

}  // namespace

ProgramRun runQvprint(const std::string& args, const std::string& environment, bool errorsOnly,
                      bool characterWarnings) {
    ProgramRun run;
    if (binDir().empty()) return run;
    const std::string command = leakCheckSetting() + environment + " " + shellQuoted(binDir() + "/qvprint") + " " + args +
                                (errorsOnly ? " 2>&1 >/dev/null" : " 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (!characterWarnings) {
        std::string kept;
        for (std::size_t start = 0; start < run.out.size();) {
            std::size_t end = run.out.find('\n', start);
            end = end == std::string::npos ? run.out.size() : end + 1;
            const std::string line = run.out.substr(start, end - start);
            if (!isCharacterWarning(line)) kept += line;
            start = end;
        }
        run.out = std::move(kept);
    }
    return run;
}

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string createModelPrinter(const fs::path& scratch, const fs::path& store, const std::string& name,
                               const ModelEdit& edit, const std::string& base) {
    std::string why;
    const std::string model = model::editedModel(base, {edit}, why);
    if (model.empty()) return why + " (the printer " + name + ")";
    const fs::path description = scratch / (name + ".model");
    const fs::path models = scratch / "models";
    std::ofstream(description) << model;
    fs::create_directories(models);
    const std::string build = shellQuoted(binDir() + "/qvmodel") + " " + shellQuoted(description.string()) + " " +
                              shellQuoted(models.string()) + " " + shellQuoted(name) + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) return "qvmodel did not build the model " + name;
    const ProgramRun created = runQvprint("--store " + shellQuoted(store.string()) + " printer create " +
                                              shellQuoted(name) + " --model " + shellQuoted(name),
                                          "QV_MODELS_DIR=" + shellQuoted(models.string()));
    if (created.status != 0) return "printer create " + name + ": " + created.out;
    return std::string();
}

namespace model {

namespace {

bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t where = text.find(from);
    if (where == std::string::npos || text.find(from, where + 1) != std::string::npos) return false;
    text.replace(where, from.size(), to);
    return true;
}

}  // namespace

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
    model.insert(at + list.size(), entries);
    return true;
}

// The job group's output mode: 1 vector, 3 raster.
bool rasterPages(std::string& model) { return replaceOnce(model, "value 255 1 ", "value 255 3 "); }

// Graphics drawn by the engine, text sent as text: each page one band.
bool rasterGraphics(std::string& model) { return replaceOnce(model, "value 255 1 ", "value 255 2 "); }

bool withMargins(std::string& model, const PrinterMargins& m) {
    const PrinterMargins stock = kStockMargins;
    const auto line = [](const PrinterMargins& v) {
        return "\nmargins " + std::to_string(v.left) + " " + std::to_string(v.top) + " " + std::to_string(v.right) +
               " " + std::to_string(v.bottom) + "\n";
    };
    return replaceOnce(model, line(stock), line(m));
}

ModelEdit marginsEdit(const PrinterMargins& margins) {
    return [margins](std::string& model) { return withMargins(model, margins); };
}

Traits traitsOfModel(const std::string& text) {
    // Read line by line, word by word (a regular expression over a whole
    // model costs tens of milliseconds, and specs are made by the hundred).
    Traits t;
    bool outputModeSeen = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line's words up to its comment; a quoted text is one word.
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            if (std::isspace(static_cast<unsigned char>(line[at]))) {
                ++at;
                continue;
            }
            if (line[at] == '#') break;
            const std::size_t end = line[at] == '"' ? line.find('"', at + 1) : line.find_first_of(" \t\r", at);
            const std::size_t stop = end == std::string::npos ? line.size() : end + (line[at] == '"');
            words.push_back(line.substr(at, stop - at));
            at = stop;
        }
        if (words.empty()) continue;
        const auto number = [](const std::string& word) { return std::atoi(word.c_str()); };
        if (words[0] == "language" && words.size() > 1 && t.language.empty()) t.language = words[1];
        if (words[0] == "margins" && words.size() == 5)
            t.margins = {number(words[1]), number(words[2]), number(words[3]), number(words[4])};
        if (words[0] == "resolution")
            for (std::size_t i = 1; i < words.size(); ++i) t.finestDpi = std::max(t.finestDpi, number(words[i]));
        for (std::size_t i = 0; i + 2 < words.size(); ++i) {
            if (words[i] == "value" && words[i + 1] == "294" && words[i + 2] == "1") t.colour = true;
            // Device setting 245: manual duplex allowed (how the passes are
            // ordered), 0 when it is not.
            if (words[i] == "value" && words[i + 1] == "245" && number(words[i + 2]) > 0) t.manualDuplex = true;
            // The job group's output mode (255): 1 vector, 2 graphics drawn
            // by the engine, 3 whole pages as raster.
            if (words[i] == "value" && words[i + 1] == "255" && !outputModeSeen) {
                outputModeSeen = true;
                t.output = number(words[i + 2]);
                t.raster = t.output == 3;
            }
            // The plug-in list's entries (group 987) name their module
            // files in string 992.
            if (words[i] == "string" && words[i + 1] == "992" && words[i + 2].size() >= 2 &&
                words[i + 2].front() == '"')
                t.modules.push_back(words[i + 2].substr(1, words[i + 2].size() - 2));
        }
    }
    return t;
}

const Traits& traitsOf(const std::string& name) {
    static std::mutex reading;
    static std::map<std::string, Traits> known;
    std::lock_guard<std::mutex> lock(reading);
    if (const auto found = known.find(name); found != known.end()) return found->second;
    Traits t;
    if (!name.empty() && name.find('/') == std::string::npos)
        t = traitsOfModel(readWholeFile(fs::path(sourceDir()) / "tools/models" / (name + ".model")));
    return known.emplace(name, t).first->second;
}

std::string editedModel(const std::string& base, const std::vector<ModelEdit>& edits, std::string& why) {
    std::string model = readWholeFile(fs::path(sourceDir()) / "tools/models" / (base + ".model"));
    if (model.empty()) {
        why = "the model " + base + " cannot be read";
        return model;
    }
    for (const ModelEdit& edit : edits)
        if (edit && !edit(model)) {
            why = "the model " + base + " lacks what an edit changes";
            return std::string();
        }
    return model;
}

bool unevenMargins(std::string& model) { return withMargins(model, kUnevenMargins); }

bool narrowMargins(std::string& model) { return withMargins(model, kNarrowMargins); }

bool resolution1200(std::string& model) {
    return replaceOnce(model, "\nresolution 600 600\n", "\nresolution 600 600\nresolution 1200 1200\n");
}

// Bit 0 of the printer's feature record is the universal font download.
bool noFontDownload(std::string& model) {
    return replaceOnce(model, "capabilities 136 32 0 1 2 ", "capabilities 136 32 1 2 ");
}

// Bit 21 of the text record: small text in outline faces goes as bitmaps.
bool bitmapsForSmallText(std::string& model) {
    return replaceOnce(model, "\n        capabilities 128 32 7 8 9\n", "\n        capabilities 128 32 7 8 9 21\n");
}

bool codecSettings(std::string& model) {
    return replaceOnce(model, "value 940 0          # stored settings as object streams",
                       "value 940 1          # stored settings in the codec's compact form");
}

// The device setting 307 is the printer memory in 1/100 MiB.
bool smallMemory(std::string& model) {
    const std::size_t at = model.find("value 307 800");
    if (at == std::string::npos || model.find("value 307 800", at + 1) != std::string::npos) return false;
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
    return replaceOnce(model, "\n        value 577 0\n", "\n        value 577 1\n") &&
           replaceOnce(model, "\n        value 578 0\n", "\n        value 578 1\n");
}

}  // namespace model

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
    if (bytes.size() < kOptionFlags + 4) return false;
    for (int i = 0; i < 4; ++i)
        bytes[kOptionFlags + i] = static_cast<char>(static_cast<uint8_t>(bytes[kOptionFlags + i]) | ((bits >> (8 * i)) & 0xFF));
    const std::string previousStore = QVEng_StoreDirectory();
    if (!QVEng_SetStoreDirectory(printer.parent_path().c_str())) return false;
    HANDLE h = QVEng_OpenPrinter(printer.filename().c_str());
    const bool set = h && QVEng_SetPrinterDevMode(h, bytes.data(), bytes.size()) == 1;
    if (h) QVEng_ClosePrinter(h);
    QVEng_SetStoreDirectory(previousStore.c_str());
    return set;
}

}  // namespace qvtest
