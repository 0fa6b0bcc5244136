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

bool FontCheck::take(job::Statement&& s, std::string& error) {
    const auto* text = std::get_if<job::Text>(&s.body);
    if (!text) return true;
    auto found = known_.find(text->font);
    if (found == known_.end()) found = known_.emplace(text->font, !faceFor(text->font).empty()).first;
    if (found->second) return true;
    error = unknownFamilyMessage(source_, s.line, text->font);
    return false;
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
