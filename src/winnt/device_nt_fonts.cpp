// The NT device's font realisation: the font kind of a text call, the text
// metrics and font parameters of an engine font object, the question to the
// page-language generator about printer fonts, and the choice between a
// bitmap and a TrueType font.
#include "fonts/bitmap_font.h"
#include <algorithm>
#include <string>

#include "driver/driver_ids.h"
#include "engine/ddi.h"
#include "fonts/font.h"
#include "framework/angle.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "pipeline/pdl_peripheral.h"
#include "platform/code_page_converter.h"
#include "platform/os_factory.h"
#include "platform/os_version.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"
#include "winnt/device_nt.h"
#include "winnt/text_font_record.h"
#include "winnt/winnt_ids.h"

using namespace winnt;

namespace {

constexpr uint32_t kCapText = 127;
constexpr uint32_t kCapTextScaled = 128;
constexpr uint32_t kCapFontDownload = 136;
constexpr uint32_t kAttrCourierSubstitution = 1007;
// The angle methods transform a vector of this length and use only its direction and signs. A
// longer vector loses less of its direction to the integer rounding of the result.
constexpr int32_t kProbe = 5760;
constexpr int32_t kScaleProbe = 10000;
constexpr int32_t kFieldLimit = 0x7FFF;
// Added for simulated bold. boostedWeight adds it up to a weight of 400, so 400 becomes 700 while
// 500 stays 500.
constexpr uint16_t kWeightBoost = 300;
constexpr uint16_t kWeightBoostLimit = 400;
constexpr uint16_t kWeightMax = 1000;
// A face that is not TrueType is offered to the printer only with both of
// these metrics flags.
constexpr FLONG kInfoHighBit = 0x80000000u;
constexpr FLONG kInfoOpticallyFixed = FM_INFO_OPTICALLY_FIXED_PITCH;
constexpr uint32_t kTagMaxp = 0x6D617870;  // "maxp"
// Taken when there is no system factory or when it reports a major version of 0.
constexpr uint16_t kOsMajorDefault = 5;
constexpr uint16_t kOsMajorOld = 4;
constexpr uint32_t kFaceNameBytes = 256;
const char16_t kCourierNew[] = u"Courier New";

bool isTrueType(const FONTOBJ* font) { return font && (font->flFontType & TRUETYPE_FONTTYPE) != 0; }
bool isRaster(const FONTOBJ* font) { return font && (font->flFontType & RASTER_FONTTYPE) != 0; }

// Clamps instead of casting straight away: a length of 40000 becomes 32767, where a plain cast
// would wrap to a negative number.
int16_t field(uint32_t value) { return static_cast<int16_t>(std::min<uint32_t>(value, kFieldLimit)); }

// The length of a font-space vector after the font's transform.
bool transformedLength(XFORMOBJ* transform, int32_t x, int32_t y, uint32_t& length) {
    // On failure the length is left as the caller set it, so a caller starts it at 0.
    POINTL in{x, y}, out{0, 0};
    if (!XFORMOBJ_bApplyXform(transform, XF_LTOL, 1, &in, &out)) return false;
    length = vectorLength(out.x, out.y);
    return true;
}

// Fetches the font's transform itself and keeps both components, for callers that need direction.
// The result is zeroed first, and a missing transform answers false.
bool transformed(FONTOBJ* font, int32_t x, int32_t y, POINTL& out) {
    POINTL in{x, y};
    out = {0, 0};
    XFORMOBJ* transform = FONTOBJ_pxoGetXform(font);
    return transform && XFORMOBJ_bApplyXform(transform, XF_LTOL, 1, &in, &out);
}

// The family name of the metrics, read within the record; empty when it
// does not lie inside.
std::u16string familyName(const IFIMETRICS* ifi) {
    std::u16string name;
    // The offset counts bytes from the start of the record. Rejecting one at or past the record's
    // size also keeps the unsigned subtraction below from wrapping.
    if (!ifi || ifi->dpwszFamilyName <= 0 || uint64_t(ifi->dpwszFamilyName) >= ifi->cjThis) return name;
    const auto* base = reinterpret_cast<const uint8_t*>(ifi);
    // Whole characters left in the record: with a size of 200 bytes and the name at 180, there is
    // room for 10.
    const uint64_t room = (ifi->cjThis - uint64_t(ifi->dpwszFamilyName)) / sizeof(WCHAR);
    const auto* text = reinterpret_cast<const WCHAR*>(base + ifi->dpwszFamilyName);
    uint64_t n = 0;
    while (n < room && text[n]) ++n;
    // No terminator was found inside the record. The name counts as absent rather than being cut
    // off at the record's end.
    if (n == room) return name;
    name.assign(text, text + n);
    return name;
}

// The face's character-set list up to its closing DEFAULT_CHARSET (at most
// 16 entries), read within the record.
uint32_t charSetList(const IFIMETRICS* ifi, uint8_t (&list)[kCharSetListSize]) {
    if (!ifi || ifi->dpCharSets <= 0 || uint64_t(ifi->dpCharSets) >= ifi->cjThis) return 0;
    const auto* sets = reinterpret_cast<const uint8_t*>(ifi) + ifi->dpCharSets;
    // Both limits matter: the caller's array bounds the writes, the record's size bounds the
    // reads. A list with no closing entry therefore ends at the smaller of the two.
    const uint64_t room = std::min<uint64_t>(kCharSetListSize, ifi->cjThis - uint64_t(ifi->dpCharSets));
    uint32_t n = 0;
    while (n < room && sets[n] != kDefaultCharSet) {
        list[n] = sets[n];
        ++n;
    }
    return n;
}

// numGlyphs - 1 of the face's "maxp" table (0xFFFF without one).
uint16_t lastGlyph(FONTOBJ* font) {
    const GTextFontRecord* record = GTextFontRecord::of(font);
    if (!record || !record->file.fontFileView) return 0xFFFF;
    uint32_t at = 0;
    const int32_t length = fonts::findTrueTypeTable(record->file.fontFileView, record->file.fontFileSize,
                                                    record->file.collectionOffset, kTagMaxp, &at);
    // The glyph count is a 16-bit big-endian word after the table's 4-byte version, so a table
    // shorter than 6 bytes does not hold it.
    if (length < 6) return 0xFFFF;
    const uint8_t* p = record->file.fontFileView + at + 4;
    // A count of 250 gives 249. A count of 0 wraps to 0xFFFF, the same answer as for a face
    // without the table.
    return static_cast<uint16_t>(runtime::getBigEndian16(p) - 1);
}

GPdlPeripheral* generatorOf(const GDeviceNT& device) {
    // The result is null when the device has no page-language peripheral or one of another class,
    // so callers test it before use.
    return dynamic_cast<GPdlPeripheral*>(device.pageLanguagePeripheral());
}

uint16_t boostedWeight(uint16_t weight, bool bold) {
    // The limit is tested before adding, so a face that is already heavier than 400 is not made
    // heavier still. The cap of 1000 applies with or without bold.
    if (bold && weight <= kWeightBoostLimit) weight = static_cast<uint16_t>(weight + kWeightBoost);
    return std::min(weight, kWeightMax);
}

}  // namespace

// --- Angles ---------------------------------------------------------------------------------------

int32_t GDeviceNT::escapementAngle(FONTOBJ* font, int& xMirror, int& yMirror) {
    // Probes where the font's up and across vectors land. Oblique text gets its true angle and no
    // mirror flags; text along an axis is reduced to 0 or 90, with the direction carried by the
    // flags. A failed transform answers 0 without mirroring.
    xMirror = yMirror = 0;
    POINTL up{}, across{};
    if (!transformed(font, 0, kProbe, up) || !transformed(font, kProbe, 0, across)) return 0;
    if (up.x != 0 && up.y != 0) return vectorAngle(up.x, up.y);
    // Up has become horizontal. Both quarter turns answer 90 and the signs tell them apart: up
    // (5760, 0) with across (0, 5760) sets xMirror alone, while up (-5760, 0) with across (0,
    // -5760) sets yMirror alone.
    if (up.x != 0) {
        xMirror = across.y > 0 ? 1 : 0;
        yMirror = up.x < 0 ? 1 : 0;
        return 90;
    }
    // Up is still vertical. A half turn appears here as angle 0 with both flags set: across
    // (-5760, 0) and up (0, -5760).
    xMirror = across.x < 0 ? 1 : 0;
    yMirror = up.y < 0 ? 1 : 0;
    return 0;
}

// Passes the up vector to vectorAngle as it is. Unlike escapementAngle it does not fold quarter
// and half turns into mirror flags, so the two can differ for the same font.
int32_t GDeviceNT::orientationAngle(FONTOBJ* font) {
    POINTL up{};
    return transformed(font, 0, kProbe, up) ? vectorAngle(up.x, up.y) : 0;
}

uint16_t GDeviceNT::osMajorVersion() {
    // Zero means not asked yet. The default is stored before the question, so the system is asked
    // once for each device object even when it gives no usable answer.
    if (!osMajor_) {
        osMajor_ = kOsMajorDefault;
        if (GOSFactory* os = GOSFactory::instance()) {
            GOSVersion version;
            os->osVersion(version);
            // The major version is the upper half of the word: 0x00050001 gives 5.
            const uint16_t major = static_cast<uint16_t>(version.version >> 16);
            if (major) osMajor_ = major;
        }
    }
    return osMajor_;
}

// --- Metrics --------------------------------------------------------------------------------------

int32_t GDeviceNT::encodingForKind(const IFIMETRICS* ifi, int32_t kind) {
    if (!ifi) return 0;
    const bool symbol = ifi->jWinCharSet == kSymbolCharSet;
    // The named kinds are settled first, because they are not positions in the character-set list.
    // A symbol font under the general kind keeps its symbol encoding on major version 4 alone;
    // otherwise the general kind is Unicode.
    if (kind == kKindGeneral) return symbol && osMajorVersion() == kOsMajorOld ? kEncodingSymbol : kEncodingUnicode;
    if (kind == kKindUnicodePrinterFont) return kEncodingUnicode;
    if (kind == kKindGlyphIndex || kind == kKindUnicodeAlias) return kEncodingGlyphIndex;
    if (symbol) return kEncodingSymbol;
    uint8_t list[kCharSetListSize] = {};
    const uint32_t n = charSetList(ifi, list);
    // What is left is a position in the face's list. With the list {0, 238}, kind 1 gives the
    // encoding of 238, and kind 2 gives 0.
    if (kind < 0 || static_cast<uint32_t>(kind) >= n) return 0;
    const std::u16string name = familyName(ifi);
    return charsetToEncoding(list[kind], name.c_str());
}

// Fills the metrics in device units by sending each design-space distance through the font's
// transform, so size and rotation are already in them. Answers 0, leaving the metrics untouched,
// when the font, its metrics record or its transform is missing.
int GDeviceNT::textMetricsFromFont(FONTOBJ* font, const IFIMETRICS* ifi, int32_t kind, GTextMetrics& m) {
    XFORMOBJ* transform = font ? FONTOBJ_pxoGetXform(font) : nullptr;
    if (!font || !ifi || !transform) return 0;
    // Vertical distances go in as y and horizontal ones as x, since the transform may scale the
    // axes differently. A failed transform yields 0.
    auto length = [&](int32_t x, int32_t y) {
        uint32_t r = 0;
        transformedLength(transform, x, y, r);
        return field(r);
    };
    m = GTextMetrics();
    m.resolutionY = static_cast<int16_t>(font->sizLogResPpi.cy);
    m.resolutionX = static_cast<int16_t>(font->sizLogResPpi.cx);
    m.ascent = length(0, ifi->fwdWinAscender);
    // The part of the cell that exceeds the em: ascender 1900 and descender 500 on an em of 2048
    // leave 352 units, which are then transformed.
    m.internalLeading = length(0, int32_t{ifi->fwdWinAscender} + ifi->fwdWinDescender - ifi->fwdUnitsPerEm);
    m.emHeight = length(0, ifi->fwdUnitsPerEm);
    // Line gap of the Mac metrics plus the amount by which their cell exceeds the Windows cell.
    // The sum and the product below are 64-bit, and the division rounds up: 67 units at an em
    // height of 100 on 2048 units per em give 3.27, stored as 4.
    int64_t external = int64_t{ifi->fwdMacLineGap} + ifi->fwdMacAscender - ifi->fwdWinAscender -
                       ifi->fwdWinDescender - ifi->fwdMacDescender;
    // When the Windows cell is the taller one the difference is negative, and the lines get no
    // extra leading.
    if (external < 0) external = 0;
    // A face without units per em has no leading to scale.
    if (ifi->fwdUnitsPerEm > 0)
        m.externalLeading = field(static_cast<uint32_t>((external * m.emHeight + ifi->fwdUnitsPerEm - 1) /
                                                        ifi->fwdUnitsPerEm));
    m.italic = ifi->fsSelection & FM_SEL_ITALIC ? 1 : 0;
    m.underlined = ifi->fsSelection & FM_SEL_UNDERSCORE ? 1 : 0;
    m.struckOut = ifi->fsSelection & FM_SEL_STRIKEOUT ? 1 : 0;
    // The face's own weight, without simulated bold. askPrinterFont and realizeFont add that
    // themselves, so adding it here would count it twice.
    m.weight = ifi->usWinWeight;
    m.charSet = encodingForKind(ifi, kind);
    m.scaleX = GReal(int32_t{1});
    m.scaleY = GReal(int32_t{1});
    if (isTrueType(font)) {
        // Both unit vectors shrink together until no transformed component
        // leaves the 16-bit range.
        int32_t unit = kScaleProbe;
        POINTL across{}, up{};
        // With a transform that enlarges tenfold, 10000 gives 100000, 5000 gives 50000 and 2500
        // gives 25000, which fits. Using one unit for both axes keeps their ratio meaningful.
        while (unit > 1) {
            if (!transformed(font, unit, 0, across) || !transformed(font, 0, unit, up)) break;
            if (std::max({std::abs(across.x), std::abs(across.y), std::abs(up.x), std::abs(up.y)}) <= kFieldLimit)
                break;
            unit /= 2;
        }
        const uint32_t lx = vectorLength(across.x, across.y), ly = vectorLength(up.x, up.y);
        // The width scale relative to the height: lengths of 2000 across and 1000 up give 2. If
        // either length is 0 the scale stays at 1, which also avoids dividing by zero.
        if (lx && ly) m.scaleX = GReal(static_cast<int32_t>(lx)) / GReal(static_cast<int32_t>(ly));
    }
    m.fixedPitch = (ifi->jWinPitchAndFamily & 0x0F) == FIXED_PITCH ? 1 : 0;
    // The upper four bits hold the family. Values 0x10 to 0x50 pass through and others become 0.
    const int32_t family = ifi->jWinPitchAndFamily & 0xF0;
    if (family == 0x20 || family == 0x30 || family == 0x40 || family == 0x50)
        m.family = family;
    else
        m.family = family == 0x10 ? 0x10 : 0;
    m.averageCharWidth = length(ifi->fwdAveCharWidth, 0);
    m.maxCharWidth = length(ifi->fwdMaxCharInc, 0);
    m.firstChar = ifi->wcFirstChar;
    m.lastChar = ifi->wcLastChar;
    m.defaultChar = ifi->wcDefaultChar;
    m.breakChar = ifi->wcBreakChar;
    // Under this kind the text holds glyph indices, so the range must span the face's glyphs
    // instead of its characters.
    if (kind == kKindGlyphIndex && isTrueType(font)) {
        m.firstChar = 0;
        m.lastChar = lastGlyph(font);
    }
    const std::u16string name = familyName(ifi);
    // One byte is held back from the conversion, so a name takes at most 255 bytes and the zeroed
    // buffer stays terminated.
    char bytes[kFaceNameBytes] = {};
    ULONG written = 0;
    if (!name.empty())
        EngUnicodeToMultiByteN(bytes, sizeof bytes - 1, &written, name.c_str(),
                               static_cast<ULONG>(name.size() * sizeof(WCHAR)));
    m.setFamilyName(RWCString(bytes, std::min<ULONG>(written, sizeof bytes - 1)));
    m.unitsPerEm = ifi->fwdUnitsPerEm;
    return 1;
}

// --- Printer fonts --------------------------------------------------------------------------------

int GDeviceNT::askPrinterFont(FONTOBJ* font, int32_t kind, const GTextMetrics& metrics) {
    // Asks the generator whether the printer has a font for this kind and stores the full answer
    // in the kind's entry, where realizeFont later reads it. Without a record there is nowhere to
    // keep the answer, so the generator is not asked.
    GTextFontRecord* record = GTextFontRecord::of(font);
    GPdlPeripheral* generator = generatorOf(*this);
    if (!record || !generator || kind < 0 || kind >= kFontKindCount) return 0;
    GTextFontEntry& entry = record->entries[kind];
    // Style simulated by the engine counts like style of the face itself, so that the printer font
    // is matched against what the text should look like.
    const int32_t italic = metrics.italic || (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
    const uint16_t weight = boostedWeight(metrics.weight, (font->flFontType & FO_SIM_BOLD) != 0);
    const uint16_t* coverage = nullptr;
    GDeviceFontDescription* description = nullptr;
    const int answer = generator->deviceFontHandling(metrics, kind, 0, &coverage, italic, weight, &description);
    entry.answer = static_cast<uint32_t>(answer);
    // printerFontCoversString reads this later. A null result leaves the coverage already held by
    // the record in place.
    if (coverage) record->keepCoverage(coverage);
    return entry.answer & kAnswerPrinterFont ? 1 : 0;
}

int GDeviceNT::printerFontCoversString(STROBJ* string, FONTOBJ* font, int needsUnicode) {
    const GTextFontRecord* record = GTextFontRecord::of(font);
    if (!record) return needsUnicode ? 0 : 1;
    // The text can go out as Unicode only after fontKind has found a printer font for the general
    // kind and set this flag.
    if (needsUnicode && !record->unicodePrinterFont) return 0;
    // With no coverage data there is nothing to test against, and the font is taken to cover the
    // text. A missing string answers the same.
    if (!record->coverage || !string || !string->pwszOrg) return 1;
    // One uncovered character refuses the whole string, because one kind is chosen for the entire
    // text.
    for (ULONG i = 0; i < string->cGlyphs; ++i)
        if (!record->covers(string->pwszOrg[i])) return 0;
    return 1;
}

// Chooses how a text's characters are addressed: by a position in the face's character-set list,
// by glyph index, or by one of the Unicode kinds. The question to the printer is asked once for
// each font and kind and remembered in the font's record; the coverage test runs for each text.
int32_t GDeviceNT::fontKind(FONTOBJ* font, STROBJ* string) {
    IFIMETRICS* ifi = font ? FONTOBJ_pifi(font) : nullptr;
    GTextFontRecord* record = GTextFontRecord::of(font);
    if (!ifi || !string) return kKindGeneral;

    // 1. The character set of the text.
    const bool symbol = ifi->jWinCharSet == kSymbolCharSet;
    uint16_t charSet = kSymbolCharSet;
    if (!symbol) {
        // When the string object gives code page 0, a TrueType face is judged by its name table,
        // provided the record has the font file in view.
        uint32_t codePage = STROBJ_dwGetCodePage(string);
        if (codePage == 0 && isTrueType(font) && record && record->file.fontFileView)
            codePage = codePageFromNameTable(record->file.fontFileView, record->file.fontFileSize);
        charSet = codePageToCharset(codePage);
    }

    // 2. Its place in the face's list.
    uint8_t list[kCharSetListSize] = {};
    const uint32_t count = charSetList(ifi, list);
    int32_t index = kKindGeneral;
    // The position found becomes the kind: character set 204 in the list {0, 238, 204} gives kind
    // 2. A set missing from the list leaves the general kind.
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == charSet) {
            index = static_cast<int32_t>(i);
            break;
        }

    // 3. Glyph indices and texts that must not be substituted.
    if (string->flAccel & SO_GLYPHINDEX_TEXTOUT) return kKindGlyphIndex;
    // Both returns come before the record is used, so texts of these sorts neither ask the printer
    // nor change what is remembered.
    if (string->flAccel & SO_DO_NOT_SUBSTITUTE_DEVICE_FONT) return kKindGeneral;

    // 4. "Courier New" may use a single-byte printer font when every
    // character of the text has a code in one of its character sets.
    bool substituted = false;
    const std::u16string family = familyName(ifi);
    if (index == kKindGeneral && family == kCourierNew && pdlClassId() == classid::GPcl5e &&
        framework::valueOr(printerConfiguration(), kAttrCourierSubstitution, 0) != 0) {
        GCodePageConverter* converter = GCodePageConverter::instance();
        // The first single-byte set in list order that holds the entire text wins. An empty text
        // is satisfied by the first such set.
        for (uint32_t i = 0; converter && i < count && !substituted; ++i) {
            const int32_t encoding = charsetToEncoding(list[i], family.c_str());
            if (!isSingleByteEncoding(encoding)) continue;
            bool all = true;
            for (ULONG c = 0; all && string->pwszOrg && c < string->cGlyphs; ++c) {
                const char16_t ch = string->pwszOrg[c];
                // ASCII characters need no lookup. For the others a code below 0x80 counts as no
                // match, since the converted character would then print as an ASCII one.
                if (ch < 0x80) continue;
                all = converter->fromUnicodeChar(ch, static_cast<uint16_t>(encoding)) >= 0x80;
            }
            if (all) {
                index = static_cast<int32_t>(i);
                substituted = true;
            }
        }
    }
    // With no record the printer cannot be asked, but a Courier New substitution already found
    // still holds.
    if (!record) return substituted ? index : kKindGeneral;

    // 5. Whether a printer font serves the kind.
    GTextFontEntry& entry = record->entries[index];
    if (!entry.computed) {
        // An answer made without memory may be short of the printer font
        // (or its coverage) that the next call would find: it is not kept.
        const uint32_t failedBefore = runtime::failedAllocations();
        GTextFontEntry& general = record->entries[kKindGeneral];
        bool generalNow = false;
        entry.computed = 1;
        if (isTrueType(font) || ((ifi->flInfo & kInfoHighBit) && (ifi->flInfo & kInfoOpticallyFixed))) {
            GTextMetrics metrics;
            if (textMetricsFromFont(font, ifi, index, metrics)) {
                entry.usable = askPrinterFont(font, index, metrics);
                // The general kind is asked in the same pass because step 6 may move the text to
                // Unicode. The metrics are reused with just the encoding changed, and an earlier
                // general answer is not asked for again.
                if (index < kKindGeneral && !general.computed) {
                    general.computed = 1;
                    generalNow = true;
                    metrics.charSet = kEncodingUnicode;
                    general.usable = askPrinterFont(font, kKindGeneral, metrics);
                }
            }
            // A printer font for the general kind opens the Unicode route for the whole font,
            // symbol text excepted.
            if (record->entries[kKindGeneral].usable == 1 && charSet != kSymbolCharSet)
                record->unicodePrinterFont = 1;
        }
        // Comparing the counter catches a failed allocation anywhere in the calls above, even when
        // they report no error. The general entry is reopened only if this pass filled it.
        if (runtime::failedAllocations() != failedBefore) {
            entry.computed = 0;
            if (generalNow) general.computed = 0;
        }
    }

    // 6. A printer font that covers the text.
    if (entry.usable == 1) {
        if (!record->unicodePrinterFont) {
            if (printerFontCoversString(string, font, 0)) return index;
        } else if (printerFontCoversString(string, font, 1) == 1) {
            // realizeFont looks up the answer by the kind returned here, so the general kind's
            // answer is copied to that entry first.
            record->entries[kKindUnicodePrinterFont].answer = record->entries[kKindGeneral].answer;
            return kKindUnicodePrinterFont;
        }
        if (index == kKindGeneral) return index;
    } else if (osMajorVersion() == kOsMajorOld && symbol) {
        // 7. Symbol fonts of the old version keep their character set.
        return index;
    }
    // 8.
    return substituted ? index : kKindGeneral;
}

// --- Realisation ----------------------------------------------------------------------------------

GFont* GDeviceNT::newBitmapFont(const GFontRequest& request) { return new GBitmapFont(request); }
GFont* GDeviceNT::newTrueTypeFont(const GFontRequest& request) {
    auto* font = new GTTFont(request);
    // A TrueType face the generator sends as bitmaps keeps them beside its
    // outline data: a page spooled and replayed has no font object to
    // render them from. A PostScript printer taking printer fonts only is
    // sent every face so; another generator says which faces it sends so.
    auto* implementation = font ? dynamic_cast<GTTFontImp*>(font->implementation()) : nullptr;
    const GPdlPeripheral* generator = implementation ? generatorOf(*this) : nullptr;
    if (implementation && ((pdlClassId() == classid::GPostScript && (devModeFlags() & kFlagDeviceFontsOnly)) ||
                           (generator && generator->printsAsGlyphBitmaps(*font))))
        implementation->setKeepBitmaps(true);
    return font;
}

// The common first half of createFont and createManagementFont: gathers metrics, printer
// capabilities and options, lets chooseFontRealization decide, and fills the font parameters from
// the result. It makes no font; 0 means there were no metrics to work from.
int GDeviceNT::realizeFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest, GFontRequest& request,
                           FontChoice& choice, GReal& mirrorX, GReal& mirrorY) {
    IFIMETRICS* ifi = font ? FONTOBJ_pifi(font) : nullptr;
    if (!ifi) return 0;
    request = GFontRequest();
    request.systemFont = font;
    request.device = this;
    GTextMetrics& m = request.metrics;
    if (!textMetricsFromFont(font, ifi, kind, m)) return 0;

    int xMirror = 0, yMirror = 0;
    const int32_t escapement = escapementAngle(font, xMirror, yMirror);
    // The mirror is carried in the sign bit of a zero. Minus zero compares equal to plus zero, so
    // a reader must look at the bits or the sign, not compare values.
    mirrorX = GReal::fromBits(xMirror ? real_bits::kMinusZero : real_bits::kPlusZero);
    mirrorY = GReal::fromBits(yMirror ? real_bits::kMinusZero : real_bits::kPlusZero);
    const bool simBold = (font->flFontType & FO_SIM_BOLD) != 0;
    const bool simItalic = (font->flFontType & FO_SIM_ITALIC) != 0;

    FontChoiceInput in;
    in.kind = kind;
    in.bitmapRequest = bitmapRequest;
    in.rasterFont = isRaster(font);
    in.trueType = isTrueType(font);
    // The kind is checked before it indexes the table. A kind outside it, or a font without a
    // record, leaves both fields as FontChoiceInput initialises them.
    if (const GTextFontRecord* record = GTextFontRecord::of(font); record && kind >= 0 && kind < kFontKindCount) {
        in.entryUsable = record->entries[kind].usable;
        in.entryAnswer = record->entries[kind].answer;
    }
    GObject* records = framework::findSetting(printerConfiguration(), driver::kCapabilityRecords);
    in.haveCapabilities = records != nullptr;
    if (records) {
        const GCapabilities* text = capability(kCapText);
        const GCapabilities* scaled = capability(kCapTextScaled);
        for (uint32_t bit = 0; bit < 32; ++bit) {
            in.cap127[bit] = text && text->hasCapability(bit);
            in.cap128[bit] = scaled && scaled->hasCapability(bit);
        }
        const GCapabilities* download = capability(kCapFontDownload);
        // Kept apart from the bit itself, so the choice can tell a printer without this capability
        // set from one that has it with bit 0 off.
        in.have136 = download != nullptr;
        in.cap136Bit0 = download && download->hasCapability(0);
    }
    in.downloadOption = trueTypeDownloadOption();
    in.downloadMode = trueTypeDownloadMode();
    in.postScript = pdlClassId() == classid::GPostScript;
    // Deviation: mirrored text goes as the engine's (mirrored) glyph images
    // on a PCL 5e printer whatever its capabilities say: neither its soft
    // fonts nor its GL/2 labels print a scaled outline mirrored, so an
    // outline font there would print the text unmirrored.
    in.languageMirrors = pdlClassId() != classid::GPcl5e;
    in.overrideActive = overrideActive();
    in.escapementAngle = escapement;
    in.mirrorX = xMirror != 0;
    in.mirrorY = yMirror != 0;
    in.simBold = simBold;
    in.simItalic = simItalic;
    in.vertical = m.vertical != 0;
    in.symbol = ifi->jWinCharSet == kSymbolCharSet;
    in.resolutionY = m.resolutionY;
    in.emHeight = m.emHeight;
    in.lastChar = m.lastChar;
    in.osMajor = osMajorVersion();
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    in.ansiCodePage = ansi;
    // Every input must be filled in before this call, since the choice is made from this structure
    // alone.
    choice = chooseFontRealization(in);

    GFontParams& p = request.params;
    p.escapementAngle = GAngle(GReal(escapement)).degrees();
    p.renderAngle = p.escapementAngle;
    p.orientationAngle = GAngle(GReal(orientationAngle(font))).degrees();
    p.effectiveItalic = simItalic ? 1 : m.italic;
    // Simulated bold is added here whatever the starting weight, unlike in boostedWeight: 500
    // becomes 800, and 800 would become 1100 but is held at 1000.
    p.effectiveWeight = std::min<uint16_t>(simBold ? static_cast<uint16_t>(m.weight + kWeightBoost) : m.weight,
                                           kWeightMax);
    p.effectiveUnderline = m.underlined;
    p.effectiveStrikeOut = m.struckOut;
    p.renderFlags = choice.renderFlags;
    p.extraWord = choice.flagsWord;
    p.mirrorX = mirrorX;
    p.mirrorY = mirrorY;
    return 1;
}

// Makes the font for printing text, trying the chosen realisation first and bitmaps as the
// fallback. The caller receives a new object, or null when there are no metrics or memory ran out.
GFont* GDeviceNT::createFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest) {
    GFontRequest request;
    FontChoice choice;
    GReal mirrorX, mirrorY;
    if (!realizeFont(font, kind, bitmapRequest, request, choice, mirrorX, mirrorY)) return nullptr;
    if (choice.bitmap) return newBitmapFont(request);
    const uint32_t failedBefore = runtime::failedAllocations();
    GFont* made = newTrueTypeFont(request);
    // A printer font is returned without the usability test, because the printer supplies the
    // glyphs and no outline has to be read.
    if (request.params.renderFlags & kRenderPrinterFont) return made;
    if (made && made->isUsable()) return made;
    delete made;
    // A font file that could not be read for want of memory is no reason to
    // print the font another way: the text fails instead.
    if (runtime::failedAllocations() != failedBefore) return nullptr;
    // An outline the font classes cannot work with prints as bitmaps.
    request.params.renderFlags = kRenderDownload;
    // The flags were changed to download first, so that the bitmap font does not carry the flags
    // of the outline that failed.
    return newBitmapFont(request);
}

GFont* GDeviceNT::createManagementFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest) {
    GFontRequest request;
    FontChoice choice;
    GReal mirrorX, mirrorY;
    if (!realizeFont(font, kind, bitmapRequest, request, choice, mirrorX, mirrorY)) return nullptr;
    // Set whatever realizeFont chose, so the font made here is a downloaded one even where
    // createFont would take a printer font.
    request.params.renderFlags = kRenderDownload;
    // Only the raster test and the caller's request decide here; choice.bitmap is not consulted.
    if (isRaster(font) || bitmapRequest) return newBitmapFont(request);
    const uint32_t failedBefore = runtime::failedAllocations();
    GFont* made = newTrueTypeFont(request);
    if (made && made->isUsable()) return made;
    delete made;
    // As in createFont, a shortage of memory gives null, and only an outline that is unusable for
    // another reason falls back to bitmaps.
    if (runtime::failedAllocations() != failedBefore) return nullptr;
    return newBitmapFont(request);
}
