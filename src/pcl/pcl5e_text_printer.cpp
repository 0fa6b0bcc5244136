// Printer-resident fonts for the PCL 5e generator's text: the match of a
// realised font against the printer's font lists, the download record that
// stands for a matched font, and its selection in PCL, in GL/2 or as the
// "SD" attributes of a GL/2 label.
#include <cstdio>
#include <cstring>
#include <string>

#include "fonts/device_font_list.h"
#include "fonts/download_list.h"
#include "fonts/font_match.h"
#include "fonts/fonts_ids.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "runtime/heap.h"

namespace {

// Postfix arithmetic on register A, the height in hundredths of a point: it is rounded to the
// nearest quarter point and written with two decimals. For A = 1210, (12.5 + 1210) / 25 is cut to
// 48, and 48 * 25 / 100 gives 12.00.
constexpr const char* kHeightText = "%f25 2/A+25/i25*100/%F2";
// The pitch comes from the same rounded height, not from a measured width: A = 1200 stays 1200,
// and 12000 / 1200 gives 10.00.
constexpr const char* kPitchText = "%f12000 25 2/A+25/i25*/%F2";
constexpr const char* kDiskTemplate = "#1B(s%f12000 25 2/A+25/i25*/%F2h%f25 2/A+25/i25*100/%F2V";
// Each command announces D + 1 bytes: the byte that ends the template and the D bytes of the face
// name, which the caller must write straight after it. A seven-letter name is announced as 8.
constexpr const char* kDiskNames[] = {"#1B&n%fD1+%A0W%0", "#1B&n%fD1+%A0W#01", "#1B&n%fD1+%A0W#02"};
// Caps the character count that the memory estimate of a matched font is based on.
constexpr uint32_t kMaxBitmapChars = 1024;

// What a match compares: the text metrics with the font's scales.
struct MatchRequest {
    const GTextMetrics* metrics;
    // True only when both scales are exactly 1; fixed-size fonts match under no other scale.
    bool unitScales;
};

// Callback for the list search, where nonzero accepts the description. Weight must be equal,
// italic is compared as yes or no, and the face and symbol set must both fit. Size matters only
// for fixed-size fonts.
int matches(const GDeviceFontDescription& d, void* userData) {
    const auto& r = *static_cast<const MatchRequest*>(userData);
    const GTextMetrics& m = *r.metrics;
    if (m.charSet == 16) return 0;
    if (d.weight() != static_cast<int16_t>(m.weight) || (d.italic() != 0) != (m.italic != 0)) return 0;
    if (!fonts::sameFace(d.faceName(), m.faceName)) return 0;
    if (!d.hasSymbolSet(static_cast<uint32_t>(m.charSet))) return 0;
    if (d.scalableFormat() != fonts::kFixedSize) return 1;
    // A fixed-size font cannot be scaled to the request, so its height must be equal and the text
    // unscaled.
    return d.height() == m.emHeight && r.unitScales ? 1 : 0;
}

// The first matching description of the lists, and its list.
const GDeviceFontDescription* findPrinterMatch(GDeviceFontListComposite* lists, const GTextMetrics& metrics,
                                        GDeviceFontList** listOut = nullptr) {
    // The request lives on this stack frame and is used only during the search.
    MatchRequest request{&metrics, metrics.scaleX == GReal(int32_t{1}) && metrics.scaleY == GReal(int32_t{1})};
    return fonts::findPrinterFont(lists, matches, &request, listOut);
}

bool massStorage(int32_t location) { return location >= 4 && location <= 7; }

// The search resumes after the inserted text, so a replacement is not itself searched again.
// `what` must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The selection template of a description.
std::string selectionTemplate(const GDeviceFontDescription& d) {
    // A disk font ignores its own selection string here; its face name is sent separately after
    // the template.
    if (d.location() == fonts::kLocationDisk) return kDiskTemplate;
    return pcl::pcl5ePrinterFontTemplate(std::string(d.selectionString().data(), d.selectionString().length()));
}

// The symbol-set selection of a PCL form: ESC "(" number letter.
bool symbolSetIn(const std::string& pcl, int32_t& value) {
    // A "(" that no number follows, such as the "(s" of the attribute selection, is passed over
    // and the search goes on. `value` keeps its old content when nothing is found.
    for (std::size_t at = pcl.find("\033("); at != std::string::npos; at = pcl.find("\033(", at + 2)) {
        std::size_t i = at + 2;
        int32_t number = 0;
        bool digits = false;
        // The limit stops the number at six digits, so the multiplication by 32 below cannot
        // overflow. A longer number leaves a digit where the letter should be and is rejected.
        while (i < pcl.size() && pcl[i] >= '0' && pcl[i] <= '9' && number < 100000) {
            number = number * 10 + (pcl[i] - '0');
            digits = true;
            ++i;
        }
        if (digits && i < pcl.size() && pcl[i] >= 'A' && pcl[i] <= 'Z') {
            // The letter counts from A = 1: "8U" gives 8 * 32 + 21 = 277. pcl5eSelectPrinterFont
            // does the reverse when it writes the command.
            value = number * 32 + (pcl[i] - 64);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace pcl {

std::string pcl5ePrinterFontTemplate(const std::string& selection) {
    std::string text = selection;
    replaceAll(text, "#HEIGHT", kHeightText);
    replaceAll(text, "#WIDTH", kPitchText);
    replaceAll(text, "#PITCH", kPitchText);
    return text;
}

// Decides how a font reaches the page. Early returns choose graphics; otherwise `kind` gives a
// starting result, which a match in the printer's lists replaces. Both output pointers are
// optional.
int pcl5eDeviceFontHandling(GPcl5e& g, fonts::SymbolSetCoverage& symbolSetCoverage, const GTextMetrics& metrics,
                            int32_t kind, int32_t coverageMode, const uint16_t** coverage, int32_t italic,
                            int32_t weight, GDeviceFontDescription** description) {
    // Cleared before any return, so the caller finds null unless a printer font matched.
    if (coverage) *coverage = nullptr;
    if (description) *description = nullptr;
    const bool universal = g.capabilities().capFontDownload != 0;
    if (!universal && metrics.charSet >= fonts::kFirstWideCharSet && metrics.charSet <= fonts::kLastWideCharSet) return pcl::kFontAsGraphics;
    // The weight or slant asked for exceeds what the metrics describe.
    if (weight > static_cast<int32_t>(metrics.weight) || (italic != 0 && metrics.italic == 0))
        return pcl::kFontAsGraphics;
    int r = kind == 0 ? 32 : (kind == 1 || kind == 2) ? 48 : 4;
    if (r == 32 || r == 48) {
        // The search compares weight and italic with the metrics, so the caller's values go into a
        // copy and the original stays as it was.
        GTextMetrics asked = metrics;
        asked.weight = static_cast<uint16_t>(weight);
        asked.italic = italic;
        GDeviceFontList* list = nullptr;
        if (const GDeviceFontDescription* found = findPrinterMatch(g.deviceFonts(), asked, &list)) {
            // The match replaces the starting 32 or 48 instead of being added to it.
            r = massStorage(found->location()) ? pcl::kFontMassStorage | pcl::kFontPrinterResident
                                               : pcl::kFontPrinterResident;
            if (description) *description = const_cast<GDeviceFontDescription*>(found);
            if (coverage) *coverage = fonts::printerFontCoverage(*list, *found, coverageMode, metrics.charSet);
            // Otherwise the font covers what the symbol set it is selected
            // in holds: text with other characters is downloaded rather
            // than printed with the printer's stand-in for a missing one.
            if (coverage && !*coverage)
                *coverage = symbolSetCoverage.tableFor(*found, static_cast<uint32_t>(metrics.charSet));
        }
    }
    // Without the download capability, a font reaching past character 255 becomes graphics unless
    // a printer font matched: a last character of 255 keeps its result, 256 does not.
    if (universal || metrics.lastChar < 256 || (r & (pcl::kFontPrinterResident | pcl::kFontMassStorage))) return r;
    return pcl::kFontAsGraphics;
}

// Builds a resident download record for a matched font and attaches it to the font, replacing the
// record there. Null means no match or no record, and the font is then left unchanged. The
// returned handle stays with the font, so the caller must not delete it.
GPclFontHandle* pcl5eFindPrinterFont(GPcl5e& g, GFont& font) {
    if (font.renderFlags() & fonts::kRenderBitmapGlyphs) return nullptr;
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (!metrics || !params) return nullptr;
    const GDeviceFontDescription* found = findPrinterMatch(g.deviceFonts(), *metrics);
    if (!found) return nullptr;
    auto* handle = new GPclFontHandle(&g);
    if (!handle) return nullptr;
    GPclFontRecord* record = handle->pclRecord();
    if (!record) {
        delete handle;
        return nullptr;
    }
    handle->setKind(fonts::kDownloadResident);
    record->setDeviceFont(found);
    const uint32_t first = metrics->firstChar, last = metrics->lastChar;
    // A reversed character range counts as empty and is still charged one block below.
    uint32_t capacity = last >= first ? last - first + 1 : 0;
    if (capacity > kMaxBitmapChars) capacity = kMaxBitmapChars;
    // Characters 32 to 255 are 224, hence one block and no extra. At the cap of 1024 it is four
    // blocks and one extra, so 5 KB on top of the reserve.
    const uint32_t blocks = capacity < 256 ? 1 : (capacity + 255) / 256;
    const uint32_t extra = capacity >= 256 ? 1 : 0;
    handle->addBytes((g.printerMemory().reserveKilobytes() + blocks + extra) * 1024);
    // The old record is taken off the font before the new one goes in, otherwise it would leak.
    delete font.takeDownloadRecord();
    font.setDownloadRecord(handle);
    if (g.downloadList()) {
        // The list gets a clone, separate from the font's own handle. If cloning fails, the font
        // still keeps its record.
        if (GDownloadHandle* copy = handle->clone()) g.downloadList()->add(*metrics, *params, copy);
    }
    return handle;
}

void pcl5eSelectPrinterFont(GPcl5e& g, GFont& font, const GDeviceFontDescription& d, int32_t codeType) {
    GPcl5eMembers& m = pcl5eMembers(g);
    GPcl5eFontState& fs = m.fontState;
    const std::string text = selectionTemplate(d);
    const RWCString name(text.c_str());
    // The size as printed, so a page scaled otherwise selects it anew.
    const GReal size = GReal(font.emHeight()) * g.pageScale().y;
    const auto symbolSet = static_cast<int16_t>(symbolSetFor(codeType == 16 ? 4 : codeType));
    const int32_t vertical = font.isVertical() ? -1 : 0;
    GReal angle;
    font.renderAngle(angle);
    const bool rotated = angle != GReal(int32_t{0});
    const bool disk = d.location() == fonts::kLocationDisk;
    GPcl5eTextState& t = pcl5eTextState(g);
    // Unrotated text also needs `fontSent` to be negative: a soft font sent since then has
    // displaced the printer font, so the selection must be repeated.
    if (fs.name == name && fs.size == size && fs.symbolSet == symbolSet && t.vertical == vertical &&
        t.direction == angle && (rotated || m.fontSent < 0)) {
        // The label direction is set even when the font selection is skipped.
        pcl5eSetLabelDirection(g);
        return;
    }
    fs.name = name;
    fs.size = size;
    fs.symbolSet = symbolSet;
    fs.number = 0;
    t.vertical = vertical;
    t.direction = angle;
    t.inLabels = rotated ? 1 : 0;
    // A printer font is chosen by its attributes: no soft font stays selected.
    m.fontSent = -1;
    if (!rotated) {
        pcl::pcl5eLeaveHpgl(g, 0, false);
        char command[32];
        // Symbol set 277 splits into 277 / 32 = 8 and 277 % 32 + 64 = 85, which is "U", so ESC
        // "(8U" is sent.
        const int n = std::snprintf(command, sizeof command, "\033(%d%c", symbolSet / 32, symbolSet % 32 + 64);
        if (n > 0) pclStreamWrite(g.stream(), command, n);
    } else if (disk) {
        pcl::pcl5eLeaveHpgl(g, 0, false);
        // A rotated disk font is selected by name in PCL but printed from GL/2. The font ID 999
        // set here is assigned to the selected font after the naming commands, and "FI999" then
        // picks it up in GL/2.
        pcl::putCommand(g, "#1B*c999D");
    } else {
        pcl::pcl5eEnterHpgl(g, 0);
        // The "SD" is left open, so the expanded template follows directly on it.
        pcl::putCommand(g, "SD1,%fA%A0", {{'A', symbolSet}});
    }
    const pipeline::PageScale scale = g.pageScale();
    // Hundredths of a point: an em height of 100 at 600 units per inch and scale 1 gives 720000 /
    // 600 = 1200. A zero resolution gives 0 instead of a division by zero.
    const int32_t height =
        m.resolutionY ? (GReal(int32_t{font.emHeight()} * 7200) / GReal(int32_t{m.resolutionY}) * scale.y).toLong()
                      : 0;
    const int32_t average = font.averageCharWidth() != 0 ? font.averageCharWidth() : 50;
    pcl::putConfiguredCommand(g, text.c_str(),
                    {{'A', height},
                     {'B', (GReal(int32_t{m.resolutionX}) * scale.x).toLong()},
                     {'C', rotated ? 1 : 0},
                     {'D', static_cast<int32_t>(d.selectionString().length())},
                     {'E', average}});
    if (disk) {
        const RWCString& face = d.faceName();
        // Register D now holds the length of the face name, no longer that of the selection
        // string.
        for (const char* naming : kDiskNames) {
            pcl::putCommand(g, naming, {{'D', static_cast<int32_t>(face.length())}});
            pclStreamWrite(g.stream(), face.data(), static_cast<int32_t>(face.length()));
        }
        if (rotated) {
            pcl::putCommand(g, "#1B*c6F");
            pcl::pcl5eEnterHpgl(g, 0);
            pcl::putCommand(g, "FI999;");
        }
    }
    pcl5eSetLabelDirection(g);
}

// Returns the attributes as text for the caller to place, and leaves the remembered font selection
// alone. The template is expanded in its GL/2 form; if that yields PCL instead, the escape
// sequences are translated into "SD" pairs.
RWCString pcl5eSelectLabelPrinterFont(GPcl5e& g, GFont& font, const GDeviceFontDescription& d, int32_t codeType) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const std::string text = selectionTemplate(d);
    const pipeline::PageScale scale = g.pageScale();
    const int32_t height =
        m.resolutionY ? (GReal(int32_t{font.emHeight()} * 7200) / GReal(int32_t{m.resolutionY}) * scale.y).toLong()
                      : 0;
    GPclTemplateExpander& x = g.expander();
    x.setRegister('A', height);
    x.setRegister('B', (GReal(int32_t{m.resolutionX}) * scale.x).toLong());
    x.setRegister('C', 1);
    x.setRegister('D', static_cast<int32_t>(d.selectionString().length()));
    x.setRegister('E', font.averageCharWidth() != 0 ? font.averageCharWidth() : 50);
    x.setTemplate(text.c_str());
    const int32_t bound = GPclTemplateExpander::outputBound(text.c_str());
    // At least one byte is requested, so a null result does mean that memory ran out.
    auto* buffer = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(bound > 0 ? bound : 1)));
    if (!buffer) {
        g.stopForLackOfMemory(kStatusNoMemory);
        return RWCString("SD");
    }
    const int32_t n = x.expandToBuffer(buffer, bound);
    // A selection that does not expand whole fails the text (its label
    // goes in whatever font the rest names).
    if (x.failed()) g.keepFailure(kStatusBadTemplate);
    const std::string pcl(reinterpret_cast<const char*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
    runtime::free(buffer);
    // The template already produced GL/2 and needs no translation.
    if (pcl.rfind("SD", 0) == 0) return RWCString(pcl.c_str());
    std::string sd = "SD";
    // The symbol set goes first: the one the selection names, or else the
    // one the PCL selection sends on its own.
    int32_t value = symbolSetFor(codeType == 16 ? 4 : codeType);
    // symbolSetIn overwrites `value` only when it finds a selection, so the code type's symbol set
    // remains as the fallback.
    if (symbolSetIn(pcl, value) || value != 0) sd += "1," + std::to_string(value);
    // The parameters of the "(s" selection, in their order.
    const std::size_t at = pcl.find("\033(s");
    // With symbol set 277, ESC "(s1p12.00v0s3b4148T" becomes "SD1,277,2,1,4,12.00,5,0,6,3,7,4148".
    if (at != std::string::npos) {
        std::size_t i = at + 3;
        while (i < pcl.size()) {
            std::string number;
            while (i < pcl.size() && ((pcl[i] >= '0' && pcl[i] <= '9') || pcl[i] == '.' || pcl[i] == '-' ||
                                      pcl[i] == '+'))
                number += pcl[i++];
            // A number at the very end with no letter after it is dropped.
            if (i >= pcl.size()) break;
            const char letter = pcl[i++];
            const char lower = static_cast<char>(letter | 0x20);
            const char* kinds = "phvsbt";
            // The position in `kinds` plus 2 is the GL/2 attribute number, from p = 2 to t = 7, so
            // the order of the letters must not change. Other letters are skipped together with
            // their number, and a missing number counts as 0.
            if (const char* k = std::strchr(kinds, lower); k && *k)
                sd += std::string(sd.size() > 2 ? "," : "") + std::to_string(2 + (k - kinds)) + "," +
                      (number.empty() ? "0" : number);
            // A capital letter ends a combined PCL sequence; what follows belongs to another
            // command.
            if (letter >= 'A' && letter <= 'Z') break;
        }
    }
    return RWCString(sd.c_str());
}

}  // namespace pcl

// Hands over the generator's own symbolSetCoverage_, the source of the coverage table when the
// printer's font list supplies none.
int GPcl5e::deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                               const uint16_t** coverage, int32_t italic, int32_t weight,
                               GDeviceFontDescription** description) {
    return pcl::pcl5eDeviceFontHandling(*this, symbolSetCoverage_, metrics, kind, coverageMode, coverage, italic,
                                        weight, description);
}
