#include "job_fonts.h"

#include "engine/testing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace jobfont {

namespace {

// The office names a job commonly gives, which the font configuration
// stands for metric-compatible faces; named in messages only.
constexpr const char* kOfficeNames[] = {"Helvetica", "Courier", "Times", "Arial", "Courier New", "Times New Roman"};

constexpr std::size_t kNameBytes = 1024;
constexpr int32_t kPointsPerInch = 72;

std::string lowered(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The full names of the engine's font list, in its order.
std::vector<std::string> listedFaces() {
    std::vector<std::string> faces;
    const ULONG count = QVEng_FontCount();
    for (ULONG i = 0; i < count; ++i) {
        char name[kNameBytes];
        if (QVEng_FontInfo(i, nullptr, 0, nullptr, name, sizeof name) && name[0]) faces.emplace_back(name);
    }
    return faces;
}

// The listed face whose full name is `name`, whatever its case; "" if none.
std::string listedFace(const std::vector<std::string>& faces, const std::string& name) {
    const std::string wanted = lowered(name);
    for (const std::string& face : faces)
        if (lowered(face) == wanted) return face;
    return std::string();
}

}  // namespace

std::string faceFor(const std::string& family, FLONG* simulations) {
    if (simulations) *simulations = 0;
    const std::string name = family.empty() ? kDefaultFamily : family;
    // A face's full name is taken as it is; any other name goes through the
    // font configuration's matching.
    std::string face = listedFace(listedFaces(), name);
    if (!face.empty()) return face;
    char matched[kNameBytes];
    return QVEng_MatchFontStyle(name.c_str(), matched, sizeof matched, simulations) ? std::string(matched)
                                                                                     : std::string();
}

std::string faceFile(const std::string& family) {
    const std::string face = faceFor(family);
    if (face.empty()) return std::string();
    const ULONG count = QVEng_FontCount();
    for (ULONG i = 0; i < count; ++i) {
        char path[4096], name[kNameBytes];
        if (QVEng_FontInfo(i, path, sizeof path, nullptr, name, sizeof name) && face == name) return path;
    }
    return std::string();
}

std::vector<std::string> knownFamilies() {
    const std::vector<std::string> faces = listedFaces();
    std::vector<std::string> known;
    char matched[kNameBytes];
    for (const char* office : kOfficeNames)
        if (QVEng_MatchFont(office, matched, sizeof matched)) known.emplace_back(office);
    known.insert(known.end(), faces.begin(), faces.end());
    return known;
}

std::string unknownFamilyMessage(const std::string& source, std::size_t line, const std::string& family) {
    const std::string where =
        (source.empty() ? "line " : source + ":") + std::to_string(line) + ": text: ";
    const std::string what = family.empty() ? std::string("the default font \"") + kDefaultFamily + "\""
                                            : "the font \"" + family + "\"";
    const std::vector<std::string> known = knownFamilies();
    if (known.empty())
        return where + what + " is not installed: the engine's font list is empty (the DejaVu fonts come with " +
               "the Debian package fonts-dejavu-core)";
    // The nearest names first; the whole list is long (every installed
    // face), so it is a command of its own.
    return where + what + " is not known" + job::didYouMean(family, known) +
           "; qvprint fonts lists the names a text may use";
}

bool checkFonts(const std::string& source, const std::vector<job::Statement>& statements, std::string& error) {
    FontCheck check(source);
    for (const job::Statement& s : statements)
        if (!check.take(job::Statement(s), error)) return false;
    return true;
}

FontCheck::~FontCheck() {
    for (const auto& [face, pfo] : fonts_) QVEng_DeleteFont(pfo);
}

bool FontCheck::take(job::Statement&& s, std::string& error) {
    const auto* text = std::get_if<job::Text>(&s.body);
    if (!text) return true;
    auto found = faces_.find(text->font);
    if (found == faces_.end()) found = faces_.emplace(text->font, faceFor(text->font)).first;
    if (found->second.empty()) {
        error = unknownFamilyMessage(source_, s.line, text->font);
        return false;
    }
    if (warnOfMissing_) checkCharacters(*text, found->second, s.line);
    return true;
}

// The engine's string of the text in the face gives each character's glyph
// as the driver will get it: none (0) is the face's missing-glyph shape.
// Control characters are left out: they are there for raw data and draw
// as nothing in most faces.
void FontCheck::checkCharacters(const job::Text& text, const std::string& face, std::size_t line) {
    std::u16string units;
    if (!job::utf8ToUtf16(text.text, units) || units.empty()) return;
    auto font = fonts_.find(face);
    if (font == fonts_.end()) {
        QVEngFontSpec spec{};
        spec.fullName = face.c_str();
        FONTOBJ* made = QVEng_CreateFont(&spec);
        if (!made) return;  // the job will say what is wrong when it prints
        font = fonts_.emplace(face, made).first;
    }
    STROBJ* string = QVEng_CreateString(font->second, reinterpret_cast<const WCHAR*>(units.data()),
                                        static_cast<ULONG>(units.size()), POINTL{0, 0}, 0, 0);
    if (!string) return;
    // The string's glyphs are the text's characters in order, a character
    // beyond 16 bits one glyph.
    std::size_t missing = 0, glyph = 0;
    std::string shown;
    constexpr std::size_t kShownCharacters = 16;
    for (std::size_t i = 0; i < text.text.size() && glyph < string->cGlyphs; ++glyph) {
        const unsigned char lead = static_cast<unsigned char>(text.text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = text.text.substr(i, length);
        i += length;
        if (string->pgp[glyph].hg != 0 || lead < 0x20 || lead == 0x7F) continue;
        if (++missing <= kShownCharacters) shown += character;
    }
    QVEng_DeleteString(string);
    if (missing == 0) return;
    if (missing > kShownCharacters) shown += "...";
    const std::string family = text.font.empty() ? kDefaultFamily : text.font;
    const std::string named =
        lowered(family) == lowered(face) ? "\"" + face + "\"" : "\"" + face + "\" (for the font \"" + family + "\")";
    warnings_.push_back(source_ + ":" + std::to_string(line) + ": warning: text: " + std::to_string(missing) +
                        (missing == 1 ? " character (\"" + shown + "\") is not in the face " + named +
                                            " and prints as an empty box"
                                      : " characters (\"" + shown + "\") are not in the face " + named +
                                            " and print as empty boxes") +
                        " (the job still prints; qvprint fonts lists the fonts a text may use)");
}

FONTOBJ* JobFonts::font(const std::string& family, int32_t points, LONG dpiX, LONG dpiY) {
    auto named = faces_.find(family);
    if (named == faces_.end()) {
        FLONG simulations = 0;
        std::string face = faceFor(family, &simulations);
        named = faces_.emplace(family, std::make_pair(std::move(face), simulations)).first;
    }
    const std::string& face = named->second.first;
    const FLONG simulations = named->second.second;
    if (face.empty()) {
        EngSetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The em in device pixels: the size in points at the device's
    // resolution.
    const auto ppem = [points](LONG dpi) {
        return static_cast<ULONG>(std::max<long>(1, std::lround(double(points) * dpi / kPointsPerInch)));
    };
    const auto key = std::make_tuple(face, simulations, ppem(dpiX), ppem(dpiY));
    if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    QVEngFontSpec spec{};
    spec.fullName = face.c_str();
    // A style the face lacks is simulated: the driver sees the flags.
    spec.flags = simulations;
    spec.ppemX = std::get<2>(key);
    spec.ppemY = std::get<3>(key);
    spec.resX = dpiX;
    spec.resY = dpiY;
    FONTOBJ* made = QVEng_CreateFont(&spec);
    if (!made) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        fonts_.emplace(key, made);
    } catch (const std::bad_alloc&) {
        // Not kept, so never handed back: the driver has not seen it yet.
        QVEng_DeleteFont(made);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return made;
}

void JobFonts::release() {
    for (const auto& [key, pfo] : fonts_) {
        if (destroy_) destroy_(pfo);
        QVEng_DeleteFont(pfo);
    }
    fonts_.clear();
}

}  // namespace jobfont
