#include "job_fonts.h"

#include "spool_folder.h"

#include "engine/testing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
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

// Takes the last word off `name` when it is a style word, as the font
// configuration is asked ("Nimbus Sans Bold" for the family "Nimbus
// Sans"); false when the last word is none.
bool takeStyleWord(std::string& name) {
    static const char* const kStyleWords[] = {"Regular", "Roman", "Book", "Bold", "Italic", "Oblique"};
    const std::size_t blank = name.find_last_of(' ');
    if (blank == std::string::npos || blank == 0) return false;
    const std::string last = name.substr(blank + 1);
    if (std::none_of(std::begin(kStyleWords), std::end(kStyleWords),
                     [&](const char* w) { return job::sameName(last, w); }))
        return false;
    name.erase(blank);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return !name.empty();
}

// Whether the face `faceFor` gave for `family` is another family's that
// the font configuration stands in for it ("Liberation Sans" for "Nimbus
// Sans", a family not installed): not for a face's own full name, the
// family's own faces, nor the office names, which stand for faces of their
// widths by design.
bool standsIn(const std::string& family, const std::string& face) {
    if (family.empty()) return false;
    const std::string faceLow = lowered(face);
    // The whole name, then less its style words, as it was matched.
    std::string asked = family;
    do {
        // The office names stand for faces of their widths by design.
        for (const char* office : kOfficeNames)
            if (job::sameName(asked, office)) return false;
        // A face of the family itself: its full name is the family's, then
        // its style ("Noto Sans Mono Regular" for "Noto Sans Mono").
        const std::string askedLow = lowered(asked);
        if (faceLow.rfind(askedLow, 0) == 0 &&
            (faceLow.size() == askedLow.size() || faceLow[askedLow.size()] == ' '))
            return false;
    } while (takeStyleWord(asked));
    return true;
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

namespace {

// The file of the face of the list named `face` ("" when there is none),
// and its index in a collection.
std::string fileOfFace(const std::string& face, ULONG* index = nullptr) {
    if (face.empty()) return std::string();
    const ULONG count = QVEng_FontCount();
    for (ULONG i = 0; i < count; ++i) {
        char path[4096], name[kNameBytes];
        if (QVEng_FontInfo(i, path, sizeof path, index, name, sizeof name) && face == name) return path;
    }
    return std::string();
}

}  // namespace

std::string faceFile(const std::string& family) { return fileOfFace(faceFor(family)); }

std::vector<std::pair<std::string, std::string>> listedFaceFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    const ULONG count = QVEng_FontCount();
    for (ULONG i = 0; i < count; ++i) {
        char path[4096], name[kNameBytes];
        if (!QVEng_FontInfo(i, path, sizeof path, nullptr, name, sizeof name)) continue;
        if (files.empty() || files.back().first != path) files.emplace_back(path, name);
    }
    return files;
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
    // A font list read short of descriptors lacks fonts that are there.
    if (spool::descriptorsRanOut() || spool::fewDescriptorsLeft())
        return where + what + " cannot be found now: the installed fonts could not all be read, " +
               spool::tooManyOpenFiles();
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
    // A family that is not installed prints in the face the configuration
    // gives for it: said once, at its first text.
    if (warnOfMissing_ && standsIn(text->font, found->second) && insteadSaid_.insert(lowered(text->font)).second)
        warnings_.push_back(source_ + ":" + std::to_string(s.line) + ": warning: text: the font \"" + text->font +
                            "\" is not installed (as a TrueType face): its texts print in \"" + found->second +
                            "\", the face the font configuration gives for it (qvprint fonts lists the fonts "
                            "installed)");
    if (warnOfMissing_) checkCharacters(*text, found->second, s.line);
    return true;
}

// Characters of a text named in a warning: how many, and the first ones.
struct Named {
    static constexpr std::size_t kShown = 16;
    std::size_t count = 0;
    std::string shown;
    void add(const std::string& character) {
        if (++count <= kShown) shown += character;
    }
    // "8 characters ("Chinese:") are", "1 character ("x") is"
    std::string phrase(const char* one, const char* many) const {
        return std::to_string(count) + (count == 1 ? " character" : " characters") + " (\"" + shown +
               (count > kShown ? "..." : "") + "\") " + (count == 1 ? one : many);
    }
};

// The engine's string of the text in the face gives each character's glyph
// as FreeType maps it: none (0) is the face's missing-glyph shape. The
// driver reads the face's file itself: a face without a table it sends a
// font with prints as bitmaps of the engine's glyphs (in full), a character
// map of a form it does not read maps every character to that shape, and a
// glyph whose data it cannot read prints blank (FaceFile). Control
// characters are left out: they are there for raw data and draw as nothing
// in most faces.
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
    FaceOnDisk& file = faceFile(face, font->second);
    const bool asBitmaps = file.file && !file.file->missingTables().empty();
    // A text of 16-bit characters reaches the driver as characters, which
    // it maps itself through the face's map: the glyph it finds (where the
    // file tells it) is the one that prints, whatever FreeType reads. One
    // with a character beyond goes as the engine's glyphs, one a character.
    const bool mappedByDriver =
        std::none_of(units.begin(), units.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    const bool ownMap = mappedByDriver && file.file && file.file->glyphOf(units[0]) >= 0;
    // The engine's string, unless the driver's glyphs are all known.
    STROBJ* string = nullptr;
    if (!ownMap) {
        string = QVEng_CreateString(font->second, reinterpret_cast<const WCHAR*>(units.data()),
                                    static_cast<ULONG>(units.size()), POINTL{0, 0}, 0, 0);
        if (!string) return;
    }
    const std::size_t glyphs = ownMap ? units.size() : string->cGlyphs;
    const std::string unmapped = mappedByDriver && file.file ? file.file->unmappedReason() : std::string();
    Named missing, boxed, blank;
    std::string damage;
    std::size_t glyph = 0;
    for (std::size_t i = 0; i < text.text.size() && glyph < glyphs; ++glyph) {
        const unsigned char lead = static_cast<unsigned char>(text.text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = text.text.substr(i, length);
        i += length;
        if (lead < 0x20 || lead == 0x7F) continue;
        int32_t hg = ownMap ? file.glyphOf(units[glyph]) : static_cast<int32_t>(string->pgp[glyph].hg);
        if (!ownMap && mappedByDriver && file.file)
            if (const int32_t own = file.glyphOf(units[glyph]); own >= 0) hg = own;
        if (!unmapped.empty()) {
            boxed.add(character);
        } else if (hg == 0) {
            missing.add(character);
        } else if (file.file) {
            const std::string& why = file.damageOf(static_cast<uint16_t>(hg));
            if (why.empty()) continue;
            if (damage.empty()) damage = why;
            blank.add(character);
        }
    }
    if (string) QVEng_DeleteString(string);
    const std::string family = text.font.empty() ? kDefaultFamily : text.font;
    const std::string named =
        lowered(family) == lowered(face) ? "\"" + face + "\"" : "\"" + face + "\" (for the font \"" + family + "\")";
    const std::string where = source_ + ":" + std::to_string(line) + ": warning: text: ";
    const std::string still = " (the job still prints; qvprint fonts lists the fonts a text may use)";
    if (asBitmaps && !file.bitmapsSaid) {
        // Nothing is lost: said once a face, for the stream it makes.
        file.bitmapsSaid = true;
        warnings_.push_back(where + "the face " + named + " (" + file.path + ") has no " +
                            file.file->missingTables() +
                            " table, which the driver needs to send a face as a font: its texts print in full, "
                            "as bitmaps of its glyphs");
    }
    if (boxed.count)
        warnings_.push_back(where + boxed.phrase("prints as an empty box", "print as empty boxes") +
                            ": the driver maps no character of the face " + named + " (" + file.path + "): " +
                            unmapped + still);
    if (missing.count)
        warnings_.push_back(where + missing.phrase("is not in the face ", "are not in the face ") + named +
                            (missing.count == 1 ? " and prints as an empty box" : " and print as empty boxes") + still);
    if (blank.count)
        warnings_.push_back(where + "the font file " + file.path + " of the face " + named + " is damaged (" + damage +
                            "): " + blank.phrase("prints blank", "print blank") + still);
}

int32_t FontCheck::FaceOnDisk::glyphOf(char16_t character) {
    auto known = glyphs.find(character);
    if (known == glyphs.end()) known = glyphs.emplace(character, file->glyphOf(character)).first;
    return known->second;
}

const std::string& FontCheck::FaceOnDisk::damageOf(uint16_t glyph) {
    auto known = damage.find(glyph);
    if (known == damage.end()) known = damage.emplace(glyph, file->glyphDamage(glyph)).first;
    return known->second;
}

FontCheck::FaceOnDisk& FontCheck::faceFile(const std::string& face, FONTOBJ* pfo) {
    auto known = files_.find(face);
    if (known != files_.end()) return known->second;
    FaceOnDisk found;
    ULONG index = 0;
    ULONG size = 0;
    const auto* image = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    if (const std::string path = fileOfFace(face, &index); !path.empty() && image) {
        auto file = std::make_unique<FaceFile>();
        if (file->open(image, size, index)) {
            found.file = std::move(file);
            found.path = path;
        }
    }
    return files_.emplace(face, std::move(found)).first->second;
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
