// Text of the PCL XL generator: the font a string prints in (a printer
// font, a downloaded TrueType font or a downloaded bitmap font), the font
// and character attributes sent only when they change, the Text operator,
// and the font answers the engine asks of the generator.
//
// A TrueType font whose header cannot be sent (a table missing, no glyph
// count) prints through bitmap glyphs of the font instead: a SetFont never
// names a font the printer was not given.
#include "pclxl/xl_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/device_font_list.h"
#include "fonts/download_list.h"
#include "fonts/font_match.h"
#include "fonts/scaled_font.h"
#include "fonts/symbol_set_of_code.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "graphics/text_graphic.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_font_download.h"
#include "pclxl/xl_font_records.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pclxl/xl_vector.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/heap.h"

using namespace pclxl;

namespace {

constexpr const char* kNoFont = "No Font";
// The render attributes' extra word: the bitmap glyphs follow the page
// transform's scale.
constexpr uint32_t kScaleWithPage = 0x10000;

// What a string asks the printer to select.
struct FontRequest {
    RWCString name;
    GReal size;
    uint16_t symbolSet = 0;
    GReal bold;
    GReal shearX, shearY;
    GReal scaleX{1.0f}, scaleY{1.0f};
    GReal angle;
    uint8_t subMode = 0;
    uint8_t writingMode = 0;
};

GKorvalDownloadHandle* handleOf(const GFont& font) {
    return dynamic_cast<GKorvalDownloadHandle*>(font.downloadRecord());
}

bool syntheticBold(const GFont& font) { return font.weight() < font.effectiveWeight(); }
bool syntheticItalic(const GFont& font) { return font.isItalic() == 0 && font.effectiveItalic() != 0; }

GReal angleOf(const GFont& font) {
    GReal angle;
    font.renderAngle(angle);
    return angle;
}

struct MatchRequest {
    const GTextMetrics* metrics;
};

int matchesMetrics(const GDeviceFontDescription& d, void* userData) {
    const GTextMetrics& m = *static_cast<const MatchRequest*>(userData)->metrics;
    if (d.weight() != static_cast<int16_t>(m.weight) || d.italic() != m.italic) return 0;
    if (!d.hasSymbolSet(static_cast<uint32_t>(m.charSet))) return 0;
    if (d.faceName().length() != m.faceName.length() ||
        std::memcmp(d.faceName().data(), m.faceName.data(), m.faceName.length()) != 0)
        return 0;
    if (d.scalableFormat() != 0) return 1;
    return d.height() == m.emHeight && m.scaleX == GReal(int32_t{1}) && m.scaleY == GReal(int32_t{1}) ? 1 : 0;
}

// The first description of the printer's lists matching the metrics, and
// its list.
const GDeviceFontDescription* findResident(GDeviceFontListComposite* lists, const GTextMetrics& metrics,
                                           GDeviceFontList** listOut = nullptr) {
    MatchRequest request{&metrics};
    return fonts::findPrinterFont(lists, matchesMetrics, &request, listOut);
}

bool massStorage(int32_t location) { return location >= 4 && location <= 7; }

}  // namespace

namespace pclxl {

uint16_t symbolSetFor(int32_t code) { return fonts::symbolSetOfCodeType(code); }

namespace {

// The text half of the generator: each works on one GKorval and the
// string being printed.

GScaledFont scaledView(GKorval& g, GBitmapFont& font) {
    const GFontParams* params = font.renderAttributes();
    if (params && (params->extraWord & kScaleWithPage)) {
        const pipeline::PageScale scale = g.pageScale();
        return GScaledFont(&font, scale.x, scale.y);
    }
    return GScaledFont(&font, GReal(int32_t{1}), GReal(int32_t{1}));
}

// An outline of a mirrored face is scaled by -1 across each axis it
// mirrors (bitmaps come mirrored from the engine).
void mirrorScale(const GFont& font, FontRequest& r) {
    const GFontParams* params = font.renderAttributes();
    if (params && params->mirrorsX()) r.scaleX = -r.scaleX;
    if (params && params->mirrorsY()) r.scaleY = -r.scaleY;
}

void sendRequest(GKorval& g, const FontRequest& r) {
    GKorvalTextState& t = korvalMembers(g).text;
    GXLStream* s = g.stream();
    if (r.bold != t.boldValue) {
        t.boldValue = r.bold;
        xlSetCharBoldValue(s, r.bold);
    }
    if (r.shearX != t.shearX || r.shearY != t.shearY || r.scaleX != t.scaleX || r.scaleY != t.scaleY ||
        r.angle != t.angle) {
        t.shearX = r.shearX;
        t.shearY = r.shearY;
        t.scaleX = r.scaleX;
        t.scaleY = r.scaleY;
        t.angle = r.angle;
        xlSetCharShear(s, r.shearX, r.shearY);
        xlSetCharScale(s, r.scaleX, r.scaleY);
        xlSetCharAngle(s, r.angle);
    }
    if (r.subMode != t.subMode) {
        t.subMode = r.subMode;
        xlSetCharSubMode(s, &r.subMode, 1);
    }
    if (r.writingMode != t.writingMode) {
        t.writingMode = r.writingMode;
        xlSetCharAttributes(s, r.writingMode);
    }
    if (!(r.name == t.fontName) || r.size != t.charSize || r.symbolSet != t.symbolSet) {
        t.fontName = r.name;
        t.charSize = r.size;
        t.symbolSet = r.symbolSet;
        const GReal size = GReal(int32_t{0}) < r.size ? r.size : GReal(0.000001f);
        xlSetFont(s, reinterpret_cast<const uint8_t*>(r.name.data()), static_cast<uint32_t>(r.name.length()), size,
                  r.symbolSet);
    }
}

GKorvalDownloadHandle* findPrinterFont(GKorval& g, GFont& font) {
    if (font.renderFlags() & fonts::kRenderBitmapGlyphs) return nullptr;
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (!metrics || !params) return nullptr;
    const GDeviceFontDescription* found = findResident(g.deviceFonts(), *metrics);
    if (!found) return nullptr;
    auto* handle = new GKorvalDownloadHandle(&g);
    if (!handle) return nullptr;
    if (!handle->record()) {
        delete handle;
        return nullptr;
    }
    handle->setKind(fonts::kDownloadResident);
    handle->korvalRecord()->setDeviceFont(found);
    if (!handle->korvalRecord()->deviceFont()) {
        delete handle;
        return nullptr;
    }
    const FontBlocks b = fontBlocks(*metrics);
    handle->addBytes((g.printerMemory().reserveKilobytes() + b.blocks + b.flag) * 1024);
    delete font.takeDownloadRecord();
    font.setDownloadRecord(handle);
    if (GDownloadList* list = g.downloadList()) {
        if (GDownloadHandle* copy = handle->clone()) list->add(*metrics, *params, copy);
    }
    return handle;
}

// Turns a TrueType download whose header could not be sent into a bitmap
// download of the same font.
void fallBackToBitmap(GKorval& g, GFont& font, GKorvalDownloadHandle& handle) {
    auto* bitmapFont = dynamic_cast<GBitmapFont*>(&font);
    handle.setKind(fonts::kDownloadBitmap);
    char serial[16];
    std::snprintf(serial, sizeof serial, "%uBM", g.nextFontNameSerial());
    RWCString name(serial);
    name += font.faceName();
    handle.setName(name);
    handle.setId(-1);
    if (!bitmapFont) return;
    GScaledFont scaled = scaledView(g, *bitmapFont);
    GKorvalFontDownload(g).sendBitmapHeader(scaled, handle);
}

GKorvalDownloadHandle* createDownload(GKorval& g, GFont& font, int32_t encodingWord) {
    const int32_t type = font.fontType();
    const bool trueType = (type & fonts::kFontTypeTrueTypeBit) != 0 && dynamic_cast<GTTFont*>(&font) != nullptr;
    const bool bitmap =
        !trueType && (type & fonts::kFontTypeBitmapBit) != 0 && dynamic_cast<GBitmapFont*>(&font) != nullptr;
    if (!trueType && !bitmap) return nullptr;
    auto* handle = new GKorvalDownloadHandle(&g);
    if (!handle) return nullptr;
    if (!handle->record()) {
        delete handle;
        return nullptr;
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, trueType ? "%uTT" : "%uBM", g.nextFontNameSerial());
    RWCString name(serial);
    name += font.faceName();
    handle->setName(name);
    handle->setKind(trueType ? fonts::kDownloadTrueType : fonts::kDownloadBitmap);
    handle->setWordB(encodingWord);
    delete font.takeDownloadRecord();
    font.setDownloadRecord(handle);
    GKorvalFontDownload download(g);
    if (trueType) {
        auto& tt = static_cast<GTTFont&>(font);
        if (download.sendTrueTypeHeader(tt, *handle))
            download.sendInitialGlyphs(tt, *handle);
        else
            fallBackToBitmap(g, font, *handle);
    } else {
        GScaledFont scaled = scaledView(g, static_cast<GBitmapFont&>(font));
        download.sendBitmapHeader(scaled, *handle);
    }
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (g.downloadList() && metrics && params) {
        if (GDownloadHandle* copy = handle->clone()) g.downloadList()->add(*metrics, *params, copy);
    }
    return handle;
}

// The string from its origin. An array holds at most 65535 elements, so a
// longer string goes out as several Text operators, each with its part of
// the spacing: each goes on where the one before left the cursor.
void sendText(GKorval& g, GTextStringGraphic& graphic, const std::vector<uint16_t>& codes) {
    GXLStream* s = g.stream();
    const uint32_t count = static_cast<uint32_t>(codes.size());
    xlSetCursor<int16_t>(s, graphic.start().x, graphic.start().y);
    const GTextEscapements* e = graphic.escapements();
    const int16_t* xs = e && e->count() >= count ? e->xAdvances() : nullptr;
    const int16_t* ys = e && e->count() >= count ? e->yAdvances() : nullptr;
    for (uint32_t first = 0; first < count; first += kMaxArrayElements) {
        const uint32_t n = std::min(count - first, kMaxArrayElements);
        const int16_t* x = xs ? xs + first : nullptr;
        const int16_t* y = ys ? ys + first : nullptr;
        const uint16_t* part = codes.data() + first;
        bool narrow = true;
        for (uint32_t i = 0; i < n; ++i) narrow = narrow && part[i] <= 0xFF;
        if (narrow) {
            const std::vector<uint8_t> bytes(part, part + n);
            xlText(s, op::kText, bytes.data(), n, x, y, n);
        } else {
            xlText(s, op::kText, part, n, x, y, n);
        }
    }
}

// A string with a character whose glyph cannot be had is not shown (as
// on PostScript): the text fails with the unreadable-store status, unless
// the output failed first.
uint16_t xlGlyphsLost(GKorval& g) {
    const uint16_t status = g.takeWriteError();
    return status ? status : pipeline::kStoreUnreadableStatus;
}

}  // namespace

uint16_t xlTextString(GKorval& g, GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    if (!font || !text || text->length() == 0 || !g.stream()) return g.takeWriteError();
    GKorvalMembers& m = korvalMembers(g);
    GXLStream* s = g.stream();
    if (!g.insideComposite()) xlNewPath(s);
    const bool opaqueSwitch = m.ropMode == 1 && (m.brushKind == kPaintColor || m.brushKind == kPaintPatternOpaque);
    // The text is drawn opaque; whatever way the handler ends, later text
    // and images are transparent again.
    struct TransparentAgain {
        GKorval& g;
        bool armed;
        ~TransparentAgain() {
            if (armed) xlTransferModes(g, kTxTransparent);
        }
    } restore{g, opaqueSwitch};
    if (opaqueSwitch) xlTransferModes(g, kTxOpaque);

    const int32_t encoding = text->encoding();
    GKorvalDownloadHandle* handle = handleOf(*font);
    if (font->downloadRecord() && (!handle || handle->state() == 0)) {
        delete font->takeDownloadRecord();
        handle = nullptr;
    }
    if (!handle && g.downloadList()) handle = dynamic_cast<GKorvalDownloadHandle*>(g.downloadList()->findFont(*font));
    if (!handle && encoding != fonts::kEncodingGlyphIndices) handle = findPrinterFont(g, *font);
    const int32_t word = encoding == fonts::kEncodingGlyphIndices || (encoding >= 16 && encoding <= 23) ? 2 : encoding;
    if (!handle) handle = createDownload(g, *font, word);
    if (!handle) return g.takeWriteError();
    // A TrueType font this printer never got its header for goes as bitmaps.
    if (handle->kind() == fonts::kDownloadTrueType && handle->id() == 0) fallBackToBitmap(g, *font, *handle);

    const uint32_t count = text->length();
    std::vector<uint16_t> codes(count), sent(count);
    for (uint32_t i = 0; i < count; ++i) codes[i] = text->at(i);
    const int32_t codeType = handle->wordB();
    // A conversion that runs out of memory would send other codes: the
    // output stops instead (answers false).
    auto convert = [&](int32_t target) {
        const uint32_t failedBefore = runtime::failedAllocations();
        const GTextString converted(*text, target, g.downloadIds());
        if (g.stopIfAllocationFailed(failedBefore, kStatusNoMemory)) return false;
        for (uint32_t i = 0; i < count && i < converted.length(); ++i) sent[i] = converted.at(i);
        return true;
    };
    GKorvalFontDownload download(g);
    FontRequest r;
    r.name = handle->name();
    if (handle->kind() == fonts::kDownloadResident) {
        const GDeviceFontDescription* d = handle->korvalRecord()->deviceFont();
        if (!d) return g.takeWriteError();
        int32_t choice = font->charSet();
        if (d->hasSymbolSet(static_cast<uint32_t>(encoding))) {
            choice = encoding;
            const int32_t primary = d->primarySymbolSet();
            if (choice == 3 && (primary == 53 || primary == 54 || primary == 55)) choice = primary;
        }
        r.name = d->selectionString();
        r.size = GReal(int32_t{font->emHeight()});
        r.symbolSet = symbolSetFor(choice);
        if (d->scalableFormat() == fonts::kScalableAnySize) {
            if (d->weight() < static_cast<int32_t>(font->effectiveWeight())) r.bold = GReal(0.015f);
            if (d->italic() == 0 && font->effectiveItalic() != 0) r.shearX = GReal(0.31623f);
            font->scaleX(r.scaleX);
            font->scaleY(r.scaleY);
            mirrorScale(*font, r);
            r.angle = angleOf(*font);
            r.subMode = r.writingMode = font->isVertical() == 1 ? 1 : 0;
        }
        if (choice == encoding)
            sent = codes;
        else if (!convert(choice))
            return g.takeWriteError();
        sendRequest(g, r);
    } else if (handle->kind() == fonts::kDownloadTrueType) {
        auto* tt = dynamic_cast<GTTFont*>(font);
        if (!tt) return g.takeWriteError();
        if (encoding == codeType)
            sent = codes;
        else if (!convert(fonts::kEncodingDownloadIds))
            return g.takeWriteError();
        download.sendTrueTypeChars(*tt, *handle, codes.data(), sent.data(), count, encoding);
        if (download.glyphsMissing()) return xlGlyphsLost(g);
        if (handle->id() == 0) {
            // The header could not go out again: bitmaps, as above.
            fallBackToBitmap(g, *font, *handle);
            return xlTextString(g, graphic);
        }
        r.name = handle->name();
        r.size = GReal(int32_t{font->emHeight()});
        r.symbolSet = symbolSetFor(codeType);
        if (syntheticBold(*font)) r.bold = GReal(0.015f);
        if (syntheticItalic(*font)) r.shearX = GReal(0.31623f);
        font->scaleX(r.scaleX);
        font->scaleY(r.scaleY);
        mirrorScale(*font, r);
        r.angle = angleOf(*font);
        r.writingMode = font->isVertical() == 1 ? 1 : 0;
        sendRequest(g, r);
    } else {
        auto* bitmapFont = dynamic_cast<GBitmapFont*>(font);
        if (!bitmapFont) return g.takeWriteError();
        if (encoding == codeType)
            sent = codes;
        else if (!convert(fonts::kEncodingDownloadIds))
            return g.takeWriteError();
        GScaledFont scaled = scaledView(g, *bitmapFont);
        download.sendBitmapChars(scaled, *handle, codes.data(), sent.data(), count);
        if (download.glyphsMissing()) return xlGlyphsLost(g);
        r.name = handle->name();
        r.size = GReal(int32_t{scaled.emHeight()});
        r.symbolSet = symbolSetFor(codeType);
        sendRequest(g, r);
    }
    sendText(g, graphic, sent);
    restore.armed = false;
    if (opaqueSwitch) xlTransferModes(g, kTxTransparent);
    handle->setStamp(g.nextFontUseSerial());
    return g.takeWriteError();
}

void xlRemoveFontDownload(GKorval& g, const RWCString& fontName) {
    xlRemoveFont(g.stream(), reinterpret_cast<const uint8_t*>(fontName.data()),
                 static_cast<uint32_t>(fontName.length()));
    if (korvalMembers(g).text.fontName == fontName) korvalMembers(g).text.fontName = RWCString(kNoFont);
}

int xlFontHandling(GKorval& g, GFont* font) {
    if (!font) return 4;
    const int32_t type = font->fontType();
    int r = 0;
    if (type & fonts::kFontTypeTrueTypeBit) r |= 0x10;
    if (type & fonts::kFontTypeBitmapBit) r |= 0x20;
    if (r == 0) return 4;
    g.markDeviceFontUse();
    const GTextMetrics* metrics = font->textMetrics();
    if (!metrics) return r;
    if (const GDeviceFontDescription* found = findResident(g.deviceFonts(), *metrics))
        r = massStorage(found->location()) ? 0x48 : 8;
    return r;
}

int xlDeviceFontHandling(GKorval& g, const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                         const uint16_t** coverage, GDeviceFontDescription** description) {
    if (coverage) *coverage = nullptr;
    int r = kind == 0 ? 32 : (kind == 1 || kind == 2) ? 48 : 4;
    if (r == 4) return r;
    g.markDeviceFontUse();
    if (description) *description = nullptr;
    GDeviceFontList* list = nullptr;
    const GDeviceFontDescription* found = findResident(g.deviceFonts(), metrics, &list);
    if (!found) return r;
    if (coverage) *coverage = fonts::printerFontCoverage(*list, *found, coverageMode, metrics.charSet);
    if (description) *description = const_cast<GDeviceFontDescription*>(found);
    return massStorage(found->location()) ? 72 : 8;
}

}  // namespace pclxl

// --- The handlers forward to the functions above ------------------------------------------

uint16_t GKorval::onTextString(GTextStringGraphic& graphic) {
    // An allocation failing anywhere in the string's output (a glyph's
    // data, the record of the glyphs sent, the conversion of the codes)
    // fails the string: a glyph the download record could not note would
    // be sent again with each later string, and what was made of the
    // string goes no further than the output already written.
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint16_t status = pclxl::xlTextString(*this, graphic);
    if (status || !stopIfAllocationFailed(failedBefore, pclxl::kStatusNoMemory)) return status;
    return takeWriteError();
}
void GKorval::removeFont(const RWCString& fontName) { pclxl::xlRemoveFontDownload(*this, fontName); }
int GKorval::fontHandling(GFont* font) { return pclxl::xlFontHandling(*this, font); }

namespace {

// The binary mixes of text (1 black to 16 white) as PCL XL ternary
// operations. The printer paints a glyph as a source of ink, 0 wherever
// the glyph is, so each code gives its mix's result over the pen (P) and
// the page (D) where the source (S) is 0: copy pen, the mix text comes
// with, is 0xFC (S or P), black is 0xCC (S), white 0x33 (not S).
// Deviation: merge pen (15) goes as 0xFA (P or D), not as 0xFC: with S 0,
// 0xFC paints the pen over whatever lies below, as copy pen does, where
// the mix (pen or page, white being all ones) never darkens the page:
// black text merged onto the page would print black where it leaves the
// page as it is.
constexpr uint16_t kTextRop3OfRop2[16] = {
    0xCC, 0x01, 0x02, 0x03, 0x54, 0xDD, 0x56, 0x57, 0xA8, 0xA9, 0xAA, 0xAB, 0xFC, 0xFD, 0xFA, 0x33,
};

}  // namespace

uint16_t GKorval::rop2ToRop3(uint16_t rop2) {
    return kTextRop3OfRop2[static_cast<uint16_t>(rop2 - 1) & pipeline::kRop2Mask];
}
int GKorval::deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                                const uint16_t** coverage, int32_t, int32_t, GDeviceFontDescription** description) {
    return pclxl::xlDeviceFontHandling(*this, metrics, kind, coverageMode, coverage, description);
}
