// The printer generator (printer_generator.h).
#include "printer_generator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>

#include "page_oracle.h"

namespace printergen {

namespace {

// The block of a model whose opening line is `block` ("state 246 {"): the
// offsets of its first line's end and of its closing brace's line.
bool blockOf(const std::string& model, const char* block, std::size_t& bodyBegin, std::size_t& bodyEnd) {
    // Escapes the regex metacharacters so that the block's text matches literally: "state 246 {"
    // is searched for as "state 246 \{".
    std::string escaped;
    for (const char* c = block; *c; ++c) escaped += std::string(std::strchr("{}()[].*+?^$|\\", *c) ? "\\" : "") + *c;
    // The match starts at a newline, so a block on the model's very first line is not found. The
    // first matching block in the text wins.
    const std::regex opening("\\n[ \\t]*" + escaped);
    std::smatch found;
    if (!std::regex_search(model, found, opening)) return false;
    // The match begins on the newline before the opening line. Searching one past it finds the
    // newline that ends the opening line, not the same one again.
    std::size_t at = model.find('\n', static_cast<std::size_t>(found.position(0)) + 1);
    if (at == std::string::npos) return false;
    bodyBegin = at + 1;
    // The opening brace is already behind the scan, so depth starts at 1 and the block's own
    // closing brace brings it to 0.
    int depth = 1;
    bool quoted = false, comment = false;
    for (std::size_t i = bodyBegin; i < model.size(); ++i) {
        const char c = model[i];
        // A comment lasts to the end of its line. Braces and quotes inside one are skipped, as are
        // braces and # signs inside quoted text, so none of them upset the depth.
        if (c == '\n') comment = false;
        if (comment) continue;
        if (c == '"' && (i == 0 || model[i - 1] != '\\')) quoted = !quoted;
        if (quoted) continue;
        if (c == '#') comment = true;
        else if (c == '{') ++depth;
        else if (c == '}' && --depth == 0) {
            // Steps back to the start of the closing brace's line. With "\nstate 246 {\n  value 1
            // 2\n}\n" the body runs from 13 to 25, which is the whole value line with its newline.
            // An edit of that range leaves the brace and its indentation alone.
            bodyEnd = model.rfind('\n', i) + 1;
            return true;
        }
    }
    // The text ended before the block closed. bodyBegin has been written by then, so callers may
    // use the offsets only after a true result.
    return false;
}

bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t where = text.find(from);
    // Refuses a text that occurs twice as well as one that is missing, so an edit cannot silently
    // change the wrong place. The second search starts one character on, which also catches an
    // overlapping occurrence.
    if (where == std::string::npos || text.find(from, where + 1) != std::string::npos) return false;
    text.replace(where, from.size(), to);
    return true;
}

// Adds bits to a capability record's line ("capabilities 128 32 7 8 9").
bool addCapabilityBits(std::string& model, int record, const std::vector<int>& bits) {
    // Group 1 keeps the newline, the indentation and the record's head. Group 2 takes the run of
    // digits and spaces after "32" and cannot cross into the next line.
    const std::regex line("(\\n[ \\t]*capabilities " + std::to_string(record) + " 32)([ 0-9]*)");
    std::smatch found;
    if (!std::regex_search(model, found, line)) return false;
    // New numbers go after those already there, with no check for duplicates: record 136 with "0 1
    // 2" and bit 10 becomes "0 1 2 10".
    std::string numbers = found[2].str();
    for (int bit : bits) numbers += " " + std::to_string(bit);
    model.replace(static_cast<std::size_t>(found.position(0)), static_cast<std::size_t>(found.length(0)),
                  found[1].str() + numbers);
    return true;
}

// Sets a value whether or not the block had one: leaveOut succeeds even when it finds no line to
// remove, and only a missing block gives false. Removing first keeps an older line from standing
// beside the new one. The value must fit 16 bits.
bool setValueLine(std::string& model, const char* block, uint32_t id, int value) {
    return leaveOut(model, block, id) && putSetting(model, block, id, static_cast<int16_t>(value));
}

// A printer that lays two pages on each sheet unless a job says otherwise.
bool twoUpByDefault(std::string& model) { return setValueLine(model, "group 329 {", 266, 2); }

std::string marginsText(const qvtest::PrinterMargins& m) {
    return std::to_string(m.left) + " " + std::to_string(m.top) + " " + std::to_string(m.right) + " " +
           std::to_string(m.bottom);
}

}  // namespace

// The header's extern declaration gives this constant external linkage. Without it, a const at
// namespace scope would be visible in this file alone.
const char* const kNotDrawn =
    "not drawn: the manual-duplex model, plug-in modules, papers, trays and bins other than the stock ones, fonts "
    "on the printer's mass storage, PCL 5e compression (no setting chooses it), capability bits other than 128 bit "
    "21, 136 bits 0 and 10 and the duplex unit, resolution lists without 600, the printer's named watermarks\n";

// The table is built on first use and lives to the end of the program. An id may have several
// rows, one for each language that reads it. generatedPrinter makes its draws in row order, so
// adding, removing or moving a row can change what existing seeds leave out.
const std::vector<LeftOut>& leftOutSettings() {
    // Each default as the design states it for the reader named.
    static const std::vector<LeftOut> all = {
        {277, 1, "state 246 {", "pcl5e", "PCL 5e document start: pattern scaling"},
        {277, 1, "state 246 {", "pclxl", "PCL XL document start: pattern scaling"},
        {277, 1, "state 246 {", "postscript", "PostScript document start: smoothing"},
        {580, 1, "state 246 {", "postscript", "PostScript document start: ASCII85 data"},
        {574, 1, "state 246 {", "postscript", "PostScript document start: binary data only at 0"},
        {571, 2, "state 246 {", "postscript", "PostScript document start: text download mode"},
        {570, 1, "state 246 {", "postscript", "PostScript document start: TrueType handling"},
        {583, 1060, "state 246 {", "postscript", "PostScript document start: screen frequency"},
        {584, 450, "state 246 {", "postscript", "PostScript document start: screen angle"},
        {600, 0, "state 246 {", "postscript", "PostScript document start: raw mode"},
        {577, 0, "state 246 {", "postscript", "PostScript first page: control-D before the job"},
        {578, 0, "state 246 {", "postscript", "PostScript document end: control-D after the job"},
        {252, 0, "group 359 {", "postscript", "PostScript document start: economy mode"},
        {297, 1, "group 364 {", "pclxl", "PCL XL document start: compression method"},
        {325, 1, "group 249 {", "pclxl", "PCL XL document start: bits per pixel"},
        {325, 1, "group 249 {", "pcl5e", "PCL 5e document start and PJL: dither key, bits per pixel"},
        {325, 1, "group 249 {", "postscript", "PostScript document start: pre-rendering enhance"},
        {910, 0, "group 364 {", "pcl5e", "PCL 5e document start: dither key"},
        {911, 0, "group 364 {", "pclxl", "PCL XL document start: dither key"},
        {253, 0, "state 246 {", "pcl5e", "PCL 5e document start: duplex"},
        {253, 0, "state 246 {", "postscript", "PostScript document start: duplex"},
        {265, 0, "state 246 {", "pcl5e", "PCL 5e page start: orientation"},
        {265, 0, "state 246 {", "pclxl", "PCL XL page start: orientation"},
        {265, 0, "state 246 {", "postscript", "PostScript page start: orientation"},
        {257, 1, "state 256 {", "pcl5e", "PCL 5e page start: page copies"},
        {257, 1, "state 256 {", "pclxl", "PCL XL page start: page copies"},
        {579, 1, "group 359 {", "pcl5e", "PJL: on unless 0"},
        {269, 100, "state 246 {", "pcl5e", "the scale filter: percentage"},
        {271, 0, "state 246 {", "pclxl", "the fit-to-size filter: mode"},
        {279, 0, "state 246 {", "postscript", "the booklet filter: off"},
        {710, 0, "state 246 {", "pcl5e", "the reverse filter: pages in order"},
        {905, 0, "state 246 {", "pclxl", "the manual-duplex filter: duplex by the unit"},
        {920, 0, "state 246 {", "postscript", "the back-cover filter: none"},
        {204, 1, "group 228 {", "pcl5e", "the device and the manual-duplex filter: the duplex unit installed"},
        {266, 1, "group 329 {", "pcl5e", "the device and the N-up filter: one page per sheet"},
        {267, 0, "group 329 {", "pclxl", "the N-up filter: no cell borders", "", twoUpByDefault},
        {711, 0, "state 246 {", "pclxl", "the emulate-margins filter: pages not scaled", "", qvtest::model::unevenMargins},
        {713, 0, "group 359 {", "pclxl", "the device: the pool's margins as they are", "", qvtest::model::unevenMargins},
        {907, 0, "state 246 {", "pcl5e", "the copy-page filter and PJL: no temperature", "copies 3\n"},
        {905, 0, "state 246 {", "pcl5e", "the letterhead filter: duplex by the unit", "mediatype Letterhead\nduplex long\n"},
    };
    return all;
}

// Works on the block's body alone, so the same setting in another block stays. Lines in nested
// blocks go too, since the body includes them.
bool leaveOut(std::string& model, const char* block, uint32_t id) {
    std::size_t begin = 0, end = 0;
    if (!blockOf(model, block, begin, end)) return false;
    // The space after the number keeps a longer id from matching: "value 27 " does not match a
    // line of setting 277. The newline is taken with the line, so no blank line remains.
    const std::regex line("[ \\t]*value " + std::to_string(id) + " [^\\n]*\\n");
    const std::string body = std::regex_replace(model.substr(begin, end - begin), line, "");
    model.replace(begin, end - begin, body);
    return true;
}

// Inserts directly after the opening line, ahead of nested blocks. A line the block already has
// for this id is not removed, so call leaveOut first where one value is to remain, as setValueLine
// does.
bool putSetting(std::string& model, const char* block, uint32_t id, int16_t value) {
    std::size_t begin = 0, end = 0;
    if (!blockOf(model, block, begin, end)) return false;
    model.insert(begin, "value " + std::to_string(id) + " " + std::to_string(value) + "\n");
    return true;
}

// The name ends in 600 even for a printer drawn at 1200 dpi, because the finer resolution is added
// by an edit. A colour PostScript printer starts from "ps-color-600".
std::string GeneratedPrinter::base() const {
    const std::string prefix = language == "postscript" ? "ps" : language;
    return prefix + (colour ? "-color-600" : "-600");
}

std::vector<std::pair<std::string, std::string>> GeneratedPrinter::choices() const {
    const auto onOff = [](bool b) { return std::string(b ? "on" : "off"); };
    // Indexed by output, which must be 1 to 3; the empty first entry only fills place 0.
    const char* const outputs[] = {"", "vector", "graphics as raster", "pages as raster"};
    std::string left;
    for (uint32_t id : leftOut) left += (left.empty() ? "" : " ") + std::to_string(id);
    // These names and values are the keys of the coverage count, and the generator's test compares
    // them with its own list, so a change of wording here has to be made there too. "left out"
    // gives only the number of settings; their ids are added by summary and by Coverage::add.
    return {{"language", language},
            {"colour", onOff(colour)},
            {"resolution", std::to_string(dpi)},
            {"output", outputs[output]},
            {"font download", onOff(fontDownload)},
            {"128 bit 21", onOff(outlineSwap)},
            {"custom sizes", onOff(customSizes)},
            {"duplex unit", onOff(duplexUnit)},
            {"dither", dither ? std::to_string(dither) + "x" + std::to_string(dither) : "none"},
            {"compression", compression.empty() ? "stock" : compression},
            {"storage", codec ? "codec" : "object streams"},
            {"PJL", onOff(pjl)},
            {"memory", smallMemory ? "1 MiB" : "8 MiB"},
            {"margins", marginsName},
            {"left out", leftOut.empty() ? "none" : std::to_string(leftOut.size())}};
}

std::string GeneratedPrinter::summary() const {
    std::string s = name() + " (from " + base() + "):";
    for (const auto& [setting, value] : choices()) s += " " + setting + " " + value + ";";
    if (!leftOut.empty()) {
        s += " left out:";
        for (uint32_t id : leftOut) s += " " + std::to_string(id);
    }
    // The margins are also given as numbers because a name such as "wide" covers many different
    // sizes.
    s += " margins " + marginsText(margins);
    return s;
}

// A choice that equals the stock model adds no edit, so a printer drawn all stock gives an empty
// list. An edit returns false when it cannot find what it changes, which lets the caller give up
// instead of building a different printer.
std::vector<qvtest::ModelEdit> GeneratedPrinter::edits() const {
    // The functions capture this copy, not the object itself, so they can still be run after the
    // printer they came from is gone.
    const GeneratedPrinter g = *this;
    std::vector<qvtest::ModelEdit> e;
    if (dpi == 1200) e.push_back(qvtest::model::resolution1200);
    // The space at the end of the searched text makes the value exactly 1; a value such as 10
    // would not match.
    if (output != 1) e.push_back([g](std::string& m) { return replaceOnce(m, "value 255 1 ", "value 255 " + std::to_string(g.output) + " "); });
    if (!fontDownload) e.push_back([](std::string& m) { return replaceOnce(m, "capabilities 136 32 0 1 2", "capabilities 136 32 1 2"); });
    if (outlineSwap) e.push_back(qvtest::model::bitmapsForSmallText);
    if (customSizes) e.push_back([](std::string& m) { return addCapabilityBits(m, 136, {10}); });
    if (!duplexUnit) e.push_back([](std::string& m) { return setValueLine(m, "group 228 {", 204, 0); });
    if (dither != 8)
        e.push_back([g](std::string& m) {
            // The match includes the newline before the line but not the one after it, so
            // replacing it with nothing removes the line and still leaves its neighbours on
            // separate lines.
            const std::regex matrix("(\\n[ \\t]*dither-matrix [0-9]+ )8( [^\\n]*)");
            const std::string changed =
                g.dither ? std::regex_replace(m, matrix, "$1" + std::to_string(g.dither) + "$2") : std::regex_replace(m, matrix, "");
            // regex_replace returns the text as it was when nothing matches, so equal texts mean
            // that the model has no such matrix line.
            if (changed == m) return false;
            m = changed;
            return true;
        });
    // The strings compared here must be spelled as generatedPrinter draws them. At most one of
    // these five applies, and an empty compression leaves the stock setting.
    if (compression == "delta row") e.push_back([](std::string& m) { return setValueLine(m, "group 364 {", 297, 4); });
    if (compression == "adaptive") e.push_back([](std::string& m) { return setValueLine(m, "group 364 {", 297, 8); });
    if (compression == "JPEG photographs") e.push_back([](std::string& m) { return setValueLine(m, "group 364 {", 297, 512); });
    if (compression == "ASCIIHex") e.push_back(qvtest::model::asciiHexData);
    if (compression == "binary") e.push_back(qvtest::model::binaryData);
    if (codec) e.push_back(qvtest::model::codecSettings);
    if (!pjl) e.push_back([](std::string& m) { return setValueLine(m, "group 359 {", 579, 0); });
    if (smallMemory) e.push_back(qvtest::model::smallMemory);
    if (!(margins == qvtest::model::kStockMargins)) e.push_back(qvtest::model::marginsEdit(margins));
    // These removals run last, so they would also delete a line that an earlier edit had written
    // for the same id and block. generatedPrinter avoids this by not leaving out a setting it has
    // just drawn.
    for (uint32_t id : leftOut)
        for (const LeftOut& l : leftOutSettings())
            if (l.id == id && (l.language == language || !*l.language)) {
                // Captures the block's text pointer, which points at a string literal and so
                // outlives the loop. The break below takes the first row for this id and language;
                // a second such row with another block would have no effect.
                const char* block = l.block;
                e.push_back([block, id](std::string& m) { return leaveOut(m, block, id); });
                break;
            }
    return e;
}

qvtest::PrinterSpec GeneratedPrinter::spec() const { return qvtest::editedPrinter(name(), base(), edits()); }

// Builds the model text by running the edits again. The lines ahead of it start with #, the
// model's comment sign. If the edits fail, the reason takes the model's place, also as a comment.
std::string GeneratedPrinter::description() const {
    std::string why;
    const std::string model = qvtest::model::editedModel(base(), edits(), why);
    const std::string n = name();
    return "# " + summary() + "\n# Made again with: qvmodel " + n + ".model DIR " + n +
           "\n# then: QV_MODELS_DIR=DIR qvprint printer create " + n + " --model " + n + "\n" +
           (model.empty() ? "# (" + why + ")\n" : model);
}

// The same seed gives the same printer on every platform: the standard fixes mt19937's output, and
// plain remainders avoid the library distributions, whose results may differ. The order of the
// draws is part of what a seed means, so a draw added or moved changes the printers of existing
// seeds.
GeneratedPrinter generatedPrinter(uint32_t seed) {
    // The product wraps at 32 bits, which is well defined for unsigned numbers. Seed 0 starts the
    // generator at 12345.
    std::mt19937 random(seed * 2654435761u + 12345u);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // True about once in inN draws, and it uses up a random number either way. The argument must
    // not be 0, as pick divides by it.
    const auto chance = [&](uint32_t inN) { return pick(inN) == 0; };
    GeneratedPrinter g;
    g.seed = seed;
    const char* const languages[] = {"pcl5e", "pclxl", "postscript"};
    g.language = languages[pick(3)];
    g.colour = chance(3);
    // 600 is listed twice, so about half of all seeds get it and a quarter each get 300 and 1200.
    const int resolutions[] = {300, 600, 600, 1200};
    g.dpi = resolutions[pick(4)];
    g.output = 1 + static_cast<int>(pick(3));
    g.fontDownload = !chance(3);
    g.outlineSwap = chance(3);
    g.customSizes = chance(2);
    g.duplexUnit = !chance(3);
    const int dithers[] = {0, 4, 8, 16};
    g.dither = dithers[pick(4)];
    // PCL 5e makes no draw here, so its later choices come from an earlier place in the random
    // sequence than those of the other two languages.
    if (g.language == "pclxl") {
        const char* const methods[] = {"", "delta row", "adaptive", "JPEG photographs"};
        g.compression = methods[pick(4)];
    } else if (g.language == "postscript") {
        const char* const data[] = {"", "ASCIIHex", "binary"};
        g.compression = data[pick(3)];
    }
    g.codec = chance(2);
    g.pjl = !chance(4);
    g.smallMemory = chance(3);
    switch (pick(4)) {
    case 1:
        g.marginsName = "uneven";
        g.margins = qvtest::model::kUnevenMargins;
        break;
    case 2:
        g.marginsName = "narrow";
        g.margins = qvtest::model::kNarrowMargins;
        break;
    case 3:
        // Wider on the right and at the bottom, by whole tenths of an inch.
        g.marginsName = "wide";
        // Right and bottom each run from 3000 to 8000 in steps of 1000; a pick of 4 gives 7000.
        // Elements in braces are evaluated left to right, so the right margin is drawn before the
        // bottom one.
        g.margins = {2500, 2500, 3000 + 1000 * static_cast<int>(pick(6)), 3000 + 1000 * static_cast<int>(pick(6))};
        break;
    default: break;
    }
    // Some of the settings with a stated default, of this language; a
    // compression drawn keeps its setting.
    for (const LeftOut& l : leftOutSettings()) {
        // A row skipped by any of these tests uses no random number, so the choices already made
        // also shift the draws for the rows that follow.
        if (*l.language && l.language != g.language) continue;
        // Leaving out 297 would remove the line that edits writes for the drawn method, and the
        // printer would no longer match its summary. The tests below protect the PostScript data
        // form, PJL turned off and the missing duplex unit in the same way.
        if (l.id == 297 && !g.compression.empty()) continue;
        if ((l.id == 580 || l.id == 574) && !g.compression.empty()) continue;
        if (l.id == 579 && !g.pjl) continue;
        if (l.id == 204 && !g.duplexUnit) continue;
        // Keeps an id from being listed twice when several rows of one language share it.
        if (std::find(g.leftOut.begin(), g.leftOut.end(), l.id) != g.leftOut.end()) continue;
        if (chance(4)) g.leftOut.push_back(l.id);
    }
    return g;
}

const char* openFault(const GeneratedPrinter& g) {
    // Remove a line when its fault is mended.
    (void)g;
    // With null for every printer, the CI test keeps the commit's own seed. A text returned here
    // makes it move on to the next seed, unless QV_PAGE_SEED is set.
    return nullptr;
}

bool generatedNamed(const std::string& name, GeneratedPrinter& out) {
    const std::string prefix = "gen-";
    // Turns away a bare "gen-" and anything with a character that is not a digit, so strtoul below
    // sees neither signs nor spaces. Here out is still untouched.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return false;
    out = generatedPrinter(static_cast<uint32_t>(std::strtoul(name.c_str() + prefix.size(), nullptr, 10)));
    // Comparing the names accepts just one spelling for each seed: "gen-007" reads as 7, whose
    // name is "gen-7", and is refused. A number too large for 32 bits fails in the same way. In
    // these cases out has already been overwritten.
    return out.name() == name;
}

// The returned pointer stays valid to the end of the program, because map entries do not move when
// others are added and nothing here erases one.
const qvtest::PrinterSpec* generatedSpec(const std::string& name) {
    static std::mutex making;
    static std::map<std::string, qvtest::PrinterSpec> made;
    GeneratedPrinter g;
    if (!generatedNamed(name, g)) return nullptr;
    // Held while the spec is made as well, so two threads asking for one name do not both build
    // it. The mutex is not recursive, so making a spec must not lead back into this function.
    std::lock_guard<std::mutex> lock(making);
    if (auto found = made.find(name); found != made.end()) return &found->second;
    return &made.emplace(name, g.spec()).first->second;
}

const qvtest::model::Traits& traitsOfPrinter(const std::string& name) {
    if (const qvtest::PrinterSpec* spec = generatedSpec(name)) return spec->traits();
    return qvtest::model::traitsOf(name);
}

std::string makeGenerated(const std::string& name, const std::filesystem::path& scratch,
                          const std::filesystem::path& store) {
    GeneratedPrinter g;
    if (!generatedNamed(name, g)) return name + " is no generated printer";
    const std::vector<qvtest::ModelEdit> edits = g.edits();
    // Joins the list into a single edit that stops at the first failure. The model may be partly
    // changed by then, and the false result says that it must not be used.
    return qvtest::createModelPrinter(
        scratch, store, name,
        [&edits](std::string& model) {
            for (const qvtest::ModelEdit& e : edits)
                if (!e(model)) return false;
            return true;
        },
        g.base());
}

// Only margins and 1200 dpi lead to edits; colour, dither, compression and the rest stay stock,
// and a 300 dpi printer is held against the plain 600 model.
qvtest::PrinterSpec referencePrinter(const std::string& language, const GeneratedPrinter& g) {
    const std::string base = language == "postscript" ? "ps-600" : language + "-600";
    std::vector<qvtest::ModelEdit> edits;
    std::string name = base;
    if (!(g.margins == qvtest::model::kStockMargins)) {
        edits.push_back(qvtest::model::marginsEdit(g.margins));
        // The name carries what was changed, so references with different margins or resolution
        // get different names: "pclxl-600-margins-2500-2500-4000-3000-1200".
        name += "-margins-" + std::to_string(g.margins.left) + "-" + std::to_string(g.margins.top) + "-" +
                std::to_string(g.margins.right) + "-" + std::to_string(g.margins.bottom);
    }
    if (g.dpi == 1200) {
        edits.push_back(qvtest::model::resolution1200);
        name += "-1200";
    }
    return edits.empty() ? qvtest::stockPrinter(base) : qvtest::editedPrinter(name, base, edits);
}

void Coverage::add(const GeneratedPrinter& g, long jobs) {
    // Counts calls, not distinct printers: adding the same printer twice counts it twice, and a
    // call with no jobs still counts.
    ++printers_;
    for (const auto& [setting, value] : g.choices()) jobs_[setting][value] += jobs;
    // Gives every missing setting a row of its own, such as "left out: 297", beside the "left out"
    // row from choices, which counts jobs by how many settings were missing.
    for (uint32_t id : g.leftOut) jobs_["left out: " + std::to_string(id)]["missing"] += jobs;
}

void Coverage::add(const Coverage& other) {
    printers_ += other.printers_;
    for (const auto& [setting, values] : other.jobs_)
        for (const auto& [value, n] : values) jobs_[setting][value] += n;
}

std::string Coverage::table() const {
    std::string t = "generated printers: " + std::to_string(printers_) + "; jobs by setting and value:\n";
    // The maps sort by text, so the rows come out in the same order on every run, with "1200"
    // ahead of "300".
    for (const auto& [setting, values] : jobs_) {
        t += "  " + setting + ":";
        for (const auto& [value, n] : values) t += " " + value + " " + std::to_string(n) + ";";
        t += "\n";
    }
    return t;
}

pageoracle::Configuration generatedConfiguration(uint32_t seed) {
    const GeneratedPrinter g = generatedPrinter(seed);
    pageoracle::Configuration c;
    c.name = "generated " + std::to_string(seed);
    // The generated printer comes first, followed by one reference for each of the three
    // languages, its own included.
    c.printers = {g.spec()};
    for (const char* language : {"pcl5e", "pclxl", "postscript"}) {
        c.printers.push_back(referencePrinter(language, g));
        // A printer of vector pages is its language's stock printer's twin
        // in the median of the others (Configuration::stockTwin); one
        // drawing graphics or pages as raster inks as the engine does.
        if (language == g.language && g.output == 1) {
            c.generatedTwin = g.name();
            // The reference just added is the last in the list, so this has to stay after the
            // push_back above.
            c.stockTwin = c.printers.back().name;
        }
    }
    c.dpi = g.dpi;
    c.margins = g.margins;
    // Application PostScript is placed as if the page began a quarter inch
    // in: only on printers whose margins start there.
    c.postScript = g.margins.left == qvtest::model::kStockMargins.left && g.margins.top == qvtest::model::kStockMargins.top;
    // One job in three under a layout of the named configurations (not the
    // margin emulation, which the named ones hold on their own margins, nor
    // N-up with fit, two filters the named printers hold: a seed keeps the
    // layout it drew when they came).
    // The layouts at 600 dpi only, as the named configurations hold them:
    // the oracle's cells are placed in 600-dpi dots.
    std::mt19937 random(seed ^ 0x5bd1e995u);
    // This generator is separate from the one that draws the printer, so choosing a layout does
    // not disturb the printer of a seed. As only half of the seeds are at 600 dpi, about one in
    // six gets a layout.
    if (random() % 3 == 0 && g.dpi == 600) {
        std::vector<const pageoracle::Configuration*> layouts;
        for (const pageoracle::Configuration& named : pageoracle::configurations())
            if (named.layout && named.head.find("emulatemargins") == std::string::npos &&
                named.kind != "N-up with fit")
                layouts.push_back(&named);
        if (!layouts.empty()) {
            // The pick depends on how many layouts there are and on their order, so a change to
            // the named configurations can give a seed another layout.
            const pageoracle::Configuration& l = *layouts[random() % layouts.size()];
            // Adds the first line of the layout's head to the name; a head without a newline is
            // added whole.
            c.name += " " + l.head.substr(0, l.head.find('\n'));
            c.head = l.head;
            c.layout = l.layout;
            c.oneOrientation = l.oneOrientation;
            c.onePaper = l.onePaper;
            c.papers = l.papers;
        }
    }
    c.models = {{g.name(), g.description()}};
    return c;
}

}  // namespace printergen
