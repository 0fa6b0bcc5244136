// Text output on the Windows NT device: the engine's string object in the
// call's font becomes one text graphic (the opaque background, the run of
// glyphs, the extra rectangles), and the font-management requests answer
// through the same font realization.
//
// Realized fonts are kept per device in its font-download table, under the
// engine font object's iUniq and the font kind, so that a font object is
// realized once per kind; a font object with iUniq 0 asks for no caching and
// is realized for every call.
#include "winnt/device_nt.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/driver_ids.h"
#include "fonts/bitmap_font.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/device_font_list.h"
#include "fonts/font.h"
#include "fonts/font_repository_nt.h"
#include "graphics/command.h"
#include "graphics/download_face.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/text_graphic.h"
#include "pipeline/pdl_peripheral.h"
#include "runtime/heap.h"
#include "winnt/device_nt_constants.h"
#include "winnt/escape_ids.h"
#include "winnt/text_font_record.h"

using namespace driver;
namespace esc = winnt::escape;

namespace {

using winnt::kNoMix;
constexpr uint16_t kOpaqueRop = 0x00F0;
constexpr uint16_t kExtraRectRop = 0x00FC;
// The background of text leaves the page as it is (binary operation 9).
constexpr uint32_t kTextBackgroundRop2 = 9;
// A font whose codes are symbol characters (its encoding).
constexpr int32_t kSymbolEncoding = 3;
constexpr uint16_t kSymbolCodeMask = 0x0FFF;
constexpr uint16_t kFirstSymbolCodesOs = 5;
// Render flags: a printer font, and the marker that makes the glyphs go out
// by their indices.
constexpr uint32_t kRenderPrinterFontOnly = 2;
constexpr uint32_t kRenderGlyphMarker = 4;
// Font types below this one are drawn from the engine's glyphs.
constexpr int32_t kFirstOutlineFontType = 2;
// The weight a simulated bold adds to a face no heavier than this.
constexpr uint16_t kBoldBoost = 300;
constexpr uint16_t kBoldBoostLimit = 400;
constexpr int32_t kPrinterFontQueryKind = 1;

bool isTrueTypeObject(const FONTOBJ* font) {
    return (font->flFontType & TRUETYPE_FONTTYPE) != 0 && font->iTTUniq != 0;
}
bool isRasterObject(const FONTOBJ* font) { return (font->flFontType & RASTER_FONTTYPE) != 0; }

using winnt::clamp16;

GRect16 normalised(const RECTL& r) {
    GRect16 out;
    out.left = clamp16(std::min(r.left, r.right));
    out.right = clamp16(std::max(r.left, r.right));
    out.top = clamp16(std::min(r.top, r.bottom));
    out.bottom = clamp16(std::max(r.top, r.bottom));
    return out;
}

bool isZero(const RECTL& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The glyph positions of the string: the engine's own array, or a copy of
// its enumeration. Never more than `count` records are stored, however many
// the enumeration delivers; `count` ends as the number actually held.
class GlyphPositions {
public:
    GlyphPositions() = default;
    GlyphPositions(const GlyphPositions&) = delete;
    GlyphPositions& operator=(const GlyphPositions&) = delete;
    ~GlyphPositions() { runtime::free(owned_); }

    // False when the engine failed or memory ran out.
    bool read(STROBJ* string, uint32_t& count) {
        if (string->pgp || count == 0) {
            glyphs_ = string->pgp;
            if (!glyphs_) count = 0;
            return true;
        }
        owned_ = static_cast<GLYPHPOS*>(runtime::malloc(sizeof(GLYPHPOS) * count));
        if (!owned_) return false;
        STROBJ_vEnumStart(string);
        uint32_t have = 0;
        BOOL more = TRUE;
        while (have < count && more) {
            ULONG batchCount = 0;
            GLYPHPOS* batch = nullptr;
            more = STROBJ_bEnum(string, &batchCount, &batch);
            if (more == static_cast<BOOL>(DDI_ERROR)) return false;
            if (!batch || batchCount == 0) break;
            const uint32_t take = std::min<uint32_t>(batchCount, count - have);
            std::memcpy(owned_ + have, batch, sizeof(GLYPHPOS) * take);
            have += take;
        }
        // Glyphs the engine never delivered are left out.
        count = have;
        glyphs_ = owned_;
        return true;
    }
    const GLYPHPOS* glyphs() const { return glyphs_; }

private:
    GLYPHPOS* owned_ = nullptr;
    const GLYPHPOS* glyphs_ = nullptr;
};

// Where a run of the string places its glyph `i` (`glyphs` the string's
// positions from its first glyph on): fixed-pitch glyphs step from the
// first glyph; a horizontal string keeps the first glyph's y, a vertical
// one its x.
GPoint16 glyphPlace(const STROBJ* string, const GLYPHPOS* glyphs, uint32_t i) {
    const FLONG accel = string->flAccel;
    const bool horizontal = (accel & SO_HORIZONTAL) != 0;
    const POINTL first = glyphs[0].ptl;
    int64_t x = glyphs[i].ptl.x, y = glyphs[i].ptl.y;
    if (string->ulCharInc) {
        const int64_t step = static_cast<int64_t>(string->ulCharInc) * ((accel & SO_REVERSED) ? -1 : 1);
        x = first.x;
        y = first.y;
        (horizontal ? x : y) += step * i;
    } else if (horizontal) {
        y = first.y;
    } else if (accel & SO_VERTICAL) {
        x = first.x;
    }
    return GPoint16{clamp16(x), clamp16(y)};
}

// Appends the engine's outline of the glyph, moved to `at`, to `path`.
// False when the engine has none or a point could not be added.
bool appendGlyphOutline(PATHOBJ* path, FONTOBJ* font, HGLYPH glyph, GPoint16 at) {
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, &data) != 1 || !data) return false;
    PATHOBJ* outline = static_cast<GLYPHDATA*>(data)->gdf.ppo;
    if (!outline) return false;
    const FIX dx = FIX{at.x} * 16, dy = FIX{at.y} * 16;
    auto moved = [&](const POINTFIX& p) { return POINTFIX{p.x + dx, p.y + dy}; };
    PATHOBJ_vEnumStart(outline);
    for (BOOL more = TRUE; more;) {
        PATHDATA record{};
        more = PATHOBJ_bEnum(outline, &record);
        if (record.count == 0 || !record.pptfx) continue;
        ULONG i = 0;
        if (record.flags & PD_BEGINSUBPATH) {
            if (!PATHOBJ_bMoveTo(path, moved(record.pptfx[0]))) return false;
            i = 1;
        }
        if (record.flags & PD_BEZIERS) {
            for (; i + 3 <= record.count; i += 3) {
                POINTFIX controls[3] = {moved(record.pptfx[i]), moved(record.pptfx[i + 1]), moved(record.pptfx[i + 2])};
                if (!PATHOBJ_bPolyBezierTo(path, controls, 3)) return false;
            }
        } else {
            for (; i < record.count; ++i) {
                POINTFIX to = moved(record.pptfx[i]);
                if (!PATHOBJ_bPolyLineTo(path, &to, 1)) return false;
            }
        }
        if ((record.flags & PD_ENDSUBPATH) && (record.flags & PD_CLOSEFIGURE) && !PATHOBJ_bCloseFigure(path))
            return false;
    }
    return true;
}

uint16_t* newCodes(uint32_t count) {
    return static_cast<uint16_t*>(runtime::malloc(sizeof(uint16_t) * (count ? count : 1)));
}

// Writes the text NUL-terminated into at most `size` bytes.
void writeText(const char* text, size_t length, void* output, ULONG size) {
    if (!output || size == 0) return;
    const size_t n = std::min<size_t>(length, size - 1);
    auto* out = static_cast<char*>(output);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// --- Text output ---------------------------------------------------------------------------------

BOOL GDeviceNT::textOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRects, RECTL* opaqueRect,
                        BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* /*origin*/, MIX mix) {
    startDrawingCall();
    if (checkCallOrder(kCallDrawing) || ignoreOutput()) return 1;
    osMajorVersion();
    if (!string || !font) return 0;
    const bool trueType = isTrueTypeObject(font);
    if (!trueType && !isRasterObject(font)) return 0;
    // Every part of the text is made before anything goes out; an
    // allocation failing on the way would leave a part out (a rectangle,
    // the clip, the colour, the characters' places) or realize the font
    // another way, so the call fails for want of memory instead.
    const uint32_t failedBefore = runtime::failedAllocations();
    auto lacksMemory = [&] { return runtime::failedAllocations() != failedBefore; };
    auto refuse = [&]() -> BOOL {
        if (!lacksMemory()) return 0;
        reportStatus(status::kNoMemory);
        state_ = kDeviceAborted;
        return static_cast<BOOL>(DDI_ERROR);
    };
    if (!GTextFontRecord::attach(font, trueType)) return refuse();
    const int32_t bitmapRequest = trueType ? textFlag() : 0;
    const int32_t kind = fontKind(font, string);
    GFont* realized = realizedFont(font, kind, bitmapRequest, false);
    if (!realized) return refuse();
    realized->setSystemFont(font);
    auto textBundle = [&]() {
        GGraphicBundle* bundle = buildTextBundle(clip, foreground);
        if (bundle) bundle->setRasterOperation(textMixToRasterOperation(mix & 0xFF, kTextBackgroundRop2));
        return bundle;
    };

    // Deviation: text in a font whose glyphs go out as bitmaps is a run of
    // them, but beyond an em of kMostBitmapEmPixels a glyph bitmap takes
    // megabytes (emboldened, seconds a glyph): a line of twenty bold
    // capitals at a thousand points took most of a minute and 76 MB of
    // PCL 5e, a Latin line on a PostScript printer taking its own fonts
    // only 945 MB. Such text is its glyphs' outlines, filled in the text's
    // colour, which every page language prints at any size. The glyphs go
    // as bitmaps in a font realised as bitmaps, and in an outline font that
    // keeps them (its generator sends them so) unless a printer font
    // stands in for it. A raster font has no outlines; a glyph the engine
    // has no outline of leaves the text to the run.
    const GTextMetrics* metrics = realized->textMetrics();
    const auto* outlineFont = dynamic_cast<const GTTFontImp*>(realized->implementation());
    const bool asBitmaps = realized->fontType() < kFirstOutlineFontType ||
                           (outlineFont && outlineFont->keepsBitmaps() &&
                            !(realized->renderFlags() & kRenderPrinterFontOnly));
    GGraphic* outlines = nullptr;
    if (trueType && asBitmaps && metrics &&
        (metrics->emHeight > fonts::kMostBitmapEmPixels || boldBitmapsPastBound(string, realized, metrics->emHeight))) {
        outlines = outlinesFromString(string, font, textBundle());
        if (!outlines && lacksMemory()) {
            graphics::releaseRefused(realized);
            return refuse();
        }
    }
    auto bundleRun = [&](GTextStringGraphic* made) {
        if (GGraphicBundle* bundle = textBundle()) made->setPayload(bundle);
    };
    GGraphic* first = outlines;
    if (outlines) {
        // The font went into no run: one nobody keeps goes now.
        graphics::releaseRefused(realized);
        realized = nullptr;
    } else {
        GTextStringGraphic* run = runFromString(string, realized, 0);
        if (!run) return refuse();
        bundleRun(run);
        first = run;
    }

    auto* text = new GTextGraphic(nullptr);
    if (!text) {
        graphics::releaseRefused(first);
        return refuse();
    }
    if (opaqueRect) {
        GGraphicBundle* bundle = buildGraphicBundle(clip, opaqueBrush, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    kNoMix);
        if (bundle) bundle->setRasterOperation(rasterOperation(kOpaqueRop));
        auto* rect = new GRectangleGraphic(normalised(*opaqueRect), bundle);
        if (rect) text->insert(rect);
        else framework::releaseObject(bundle);
    }
    text->insert(first);
    // A string longer than a run holds goes on in further runs: nothing of
    // it is left out.
    for (uint32_t from = graphics::kMaxRunLength; realized && from < string->cGlyphs;
         from += graphics::kMaxRunLength) {
        GTextStringGraphic* more = runFromString(string, realized, from);
        if (!more) {
            graphics::releaseRefused(text);
            return lacksMemory() ? refuse() : 0;
        }
        bundleRun(more);
        text->insert(more);
    }
    for (const RECTL* r = extraRects; r && !isZero(*r); ++r) {
        GGraphicBundle* bundle = buildTextBundle(clip, foreground);
        if (bundle) bundle->setRasterOperation(rasterOperation(kExtraRectRop));
        auto* rect = new GRectangleGraphic(normalised(*r), bundle);
        if (rect) text->insert(rect);
        else framework::releaseObject(bundle);
    }
    if (lacksMemory()) {
        graphics::releaseRefused(text);
        return refuse();
    }
    return sendGraphic(text) ? static_cast<BOOL>(DDI_ERROR) : 1;
}

GGraphicAttribute* GDeviceNT::textMixToRasterOperation(uint32_t foreground, uint32_t background) {
    GPdlPeripheral* generator = dynamic_cast<GPdlPeripheral*>(pageLanguagePeripheral());
    const uint16_t low = generator ? generator->rop2ToRop3(static_cast<uint16_t>(foreground))
                                   : rop2ToRop3(foreground);
    const uint16_t high = generator ? generator->rop2ToRop3(static_cast<uint16_t>(background))
                                    : rop2ToRop3(background);
    return rasterOperation(static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)));
}

GFont* GDeviceNT::realizedFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest, bool forManagement) {
    auto make = [&]() {
        return forManagement ? createManagementFont(font, kind, bitmapRequest)
                             : createFont(font, kind, bitmapRequest);
    };
    auto* table = dynamic_cast<GFontRepositoryNT*>(fontDownloadTable());
    const uint32_t key = font->iUniq;
    const auto index = static_cast<uint32_t>(kind);
    if (!table || key == 0) return make();
    if (GFont* found = table->getFont(key, index)) return found;
    GFont* made = make();
    if (!made) return nullptr;
    // Held across the store, so that a font the table does not keep (an
    // iUniq too large for a key, no memory for an entry) is still ours.
    made->addReference();
    table->putFont(key, made, index);
    GFont* found = table->getFont(key, index);
    if (made->removeReference() == 0) {
        // Nobody else holds it: the table did not keep it.
        if (!found) return made;
        delete made;
    }
    return found;
}

GTextStringGraphic* GDeviceNT::runFromString(STROBJ* string, GFont* font, uint32_t from) {
    if (!string || !font || (from > 0 && from >= string->cGlyphs)) {
        graphics::releaseRefused(font);
        return nullptr;
    }
    // A run holds at most this many glyphs: the glyphs from `from` on, as
    // many as one run holds.
    uint32_t count = std::min<uint32_t>(string->cGlyphs - from, graphics::kMaxRunLength);
    uint32_t through = from + count;
    GlyphPositions positions;
    if (!positions.read(string, through)) {
        graphics::releaseRefused(font);
        return nullptr;
    }
    // Glyphs the engine never delivered are left out.
    count = through > from ? through - from : 0;
    const GLYPHPOS* glyphs = positions.glyphs() ? positions.glyphs() + from : nullptr;
    const FLONG accel = string->flAccel;
    const uint32_t renderFlags = font->renderFlags();
    const bool glyphMode = (accel & SO_GLYPHINDEX_TEXTOUT) || font->fontType() < kFirstOutlineFontType ||
                           (renderFlags & kRenderGlyphMarker);
    const bool symbol = font->charSet() == kSymbolEncoding;

    // The codes: glyph handles, masked symbol characters, or the engine's
    // characters borrowed as they are.
    uint16_t* codes = nullptr;
    int32_t owned = 0;
    if (glyphMode || (symbol && osMajorVersion() < kFirstSymbolCodesOs)) {
        codes = newCodes(count);
        if (!codes) {
            graphics::releaseRefused(font);
            return nullptr;
        }
        owned = 1;
        for (uint32_t i = 0; i < count; ++i) codes[i] = static_cast<uint16_t>(glyphs[i].hg);
    } else if (!string->pwszOrg) {
        graphics::releaseRefused(font);
        return nullptr;
    } else if (symbol) {
        codes = newCodes(count);
        if (!codes) {
            graphics::releaseRefused(font);
            return nullptr;
        }
        owned = 1;
        for (uint32_t i = 0; i < count; ++i) codes[i] = string->pwszOrg[from + i] & kSymbolCodeMask;
    } else {
        codes = reinterpret_cast<uint16_t*>(string->pwszOrg + from);
    }

    // The positions of the glyphs along the run.
    auto* placed = static_cast<GPoint16*>(runtime::malloc(sizeof(GPoint16) * (count ? count : 1)));
    if (!placed) {
        if (owned) runtime::free(codes);
        graphics::releaseRefused(font);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) placed[i] = glyphPlace(string, positions.glyphs(), from + i);

    int32_t encoding = graphics::kEncodingUnicode;
    if (glyphMode && renderFlags != kRenderPrinterFontOnly) encoding = graphics::kEncodingGlyphIndices;
    else if (symbol) encoding = graphics::kEncodingSymbol;

    const int32_t defaultPlacement = (accel & SO_FLAG_DEFAULT_PLACEMENT) ? 1 : 0;
    auto* run = new GTextStringGraphic(font, codes, owned, encoding, placed, defaultPlacement, count, nullptr);
    runtime::free(placed);
    if (!run) {
        if (owned) runtime::free(codes);
        graphics::releaseRefused(font);
    }
    return run;
}

// Deviation: glyphs the driver emboldens go as bitmaps only while the
// document's emboldened bitmaps stay within winnt::kMostBoldBitmapBytes;
// text whose new glyphs would take them past it is its glyphs' outlines
// (emboldened by the engine, filled in the text's colour), as beyond
// fonts::kMostBitmapEmPixels. A printer that cannot embolden a downloaded
// outline font (PCL 5e) gets bold text as bitmaps, and a bitmap grows with
// the square of the em where an outline does not: a line of 1,365 distinct
// CJK characters made bold at 122 points was 167 MB of bitmap fonts and
// most of a minute, where PCL XL sends the same line in 0.3 MB. A glyph's
// bitmap is reckoned at a full em square, rows padded to 32 bits.
bool GDeviceNT::boldBitmapsPastBound(STROBJ* string, const GFont* realized, int32_t emHeight) {
    if (!realized || realized->weight() >= realized->effectiveWeight() || !string || emHeight <= 0) return false;
    uint32_t count = string->cGlyphs;
    GlyphPositions positions;
    if (!positions.read(string, count) || !positions.glyphs()) return false;
    const uint64_t side = static_cast<uint64_t>(emHeight);
    const uint64_t glyphBytes = (side + 31) / 32 * 4 * side;
    const auto key = reinterpret_cast<uintptr_t>(realized);
    std::set<HGLYPH> added;
    for (uint32_t i = 0; i < count; ++i) {
        const HGLYPH glyph = positions.glyphs()[i].hg;
        if (!boldGlyphs_.count({key, glyph})) added.insert(glyph);
    }
    const uint64_t more = glyphBytes * added.size();
    if (boldGlyphBytes_ + more > winnt::kMostBoldBitmapBytes) return true;
    for (const HGLYPH glyph : added) boldGlyphs_.insert({key, glyph});
    boldGlyphBytes_ += more;
    return false;
}

GGraphic* GDeviceNT::outlinesFromString(STROBJ* string, FONTOBJ* font, GGraphicBundle* bundle) {
    uint32_t count = string && font ? string->cGlyphs : 0;
    GlyphPositions positions;
    GEnginePath path(EngCreatePath(), 1);
    bool ok = string && font && path.path && positions.read(string, count);
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = appendGlyphOutline(path.path, font, positions.glyphs()[i].hg, glyphPlace(string, positions.glyphs(), i));
    if (!ok) {
        framework::releaseObject(bundle);
        return nullptr;
    }
    if (bundle) bundle->setFillMode(new GFillMode(1));
    return convertPath(path, FP_WINDINGMODE, bundle);
}

// --- Font management -----------------------------------------------------------------------------

ULONG GDeviceNT::fontManagement(FONTOBJ* font, ULONG mode, ULONG inSize, void* input, ULONG outSize, void* output) {
    if (checkCallOrder(kCallEscape)) return 0;
    switch (mode) {
    case QUERYESCSUPPORT: {
        // The escape number is the input's first 32-bit word; a shorter
        // input asks nothing.
        if (!input || inSize < sizeof(uint32_t)) return 0;
        uint32_t number = 0;
        std::memcpy(&number, input, sizeof number);
        return static_cast<ULONG>(queryPostScriptEscape(number));
    }
    case esc::kGetFaceName: return getFaceName(font, outSize, output);
    case esc::kDownloadFace: return downloadFace(font);
    default:
        reportStatus(status::kBadParameter);
        return 0;
    }
}

ULONG GDeviceNT::getFaceName(FONTOBJ* font, ULONG outSize, void* output) {
    int raster = 0;
    GDeviceFontDescription* description = nullptr;
    const uint32_t failedBefore = runtime::failedAllocations();
    GFont* realized = fontForManagement(font, raster, description);
    // Without memory for the font there is no name to give: "F000000"
    // would name no font the printer gets.
    if (!realized && runtime::failedAllocations() != failedBefore) {
        reportStatus(status::kNoMemory);
        return 0;
    }
    if (realized && description) {
        const RWCString& selection = description->selectionString();
        writeText(selection.data(), selection.length(), output, outSize);
    } else {
        char name[32];
        const int n = std::snprintf(name, sizeof name, "F%03d000", realized ? int(realized->fontNumber()) : 0);
        writeText(name, n > 0 ? static_cast<size_t>(n) : 0, output, outSize);
    }
    graphics::releaseRefused(realized);
    return 1;
}

ULONG GDeviceNT::downloadFace(FONTOBJ* font) {
    startDrawingCall();
    int raster = 0;
    GDeviceFontDescription* description = nullptr;
    const uint32_t failedBefore = runtime::failedAllocations();
    // A download that cannot be asked for want of memory says so; the font
    // is then not taken as sent, so that its text downloads it.
    auto lacksMemory = [&]() -> ULONG {
        reportStatus(status::kNoMemory);
        return 0;
    };
    GFont* realized = fontForManagement(font, raster, description);
    if (!realized && runtime::failedAllocations() != failedBefore) return lacksMemory();
    if (!realized || description || realized->isInitialized()) {
        graphics::releaseRefused(realized);
        return 1;
    }
    const uint16_t number = realized->fontNumber();
    auto* command = new GDownloadFace(realized, realized->charSet());
    if (!command) {
        graphics::releaseRefused(realized);
        return lacksMemory();
    }
    realized->setInitialized(1);
    command->setFontId(number);
    // A download the chain refused stops the job as any refused graphic does.
    return sendGraphic(command) ? 0 : 1;
}

GFont* GDeviceNT::fontForManagement(FONTOBJ* font, int& raster, GDeviceFontDescription*& description) {
    description = nullptr;
    if (!font) return nullptr;
    const bool trueType = isTrueTypeObject(font);
    if (isRasterObject(font)) raster = 1;
    else if (!trueType) return nullptr;
    if (!GTextFontRecord::attach(font, trueType)) return nullptr;
    GFont* realized = realizedFont(font, winnt::kKindGeneral, trueType ? textFlag() : 0, true);
    if (!realized) return nullptr;
    // A font is numbered once; only a font that takes its number now has
    // not been sent to the printer yet.
    GFontRepository* table = fontDownloadTable();
    if (realized->fontNumber() == 0 && table) {
        realized->setFontNumber(table->nextFontNumber());
        table->advanceFontNumber();
        realized->setInitialized(0);
    }
    realized->setSystemFont(font);

    auto* generator = dynamic_cast<GPdlPeripheral*>(pageLanguagePeripheral());
    const GTextMetrics* metrics = realized->textMetrics();
    if (generator && metrics) {
        const GTextMetrics copy = *metrics;
        const int32_t italic = copy.italic || (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
        uint16_t weight = copy.weight;
        if ((font->flFontType & FO_SIM_BOLD) && weight <= kBoldBoostLimit)
            weight = static_cast<uint16_t>(weight + kBoldBoost);
        generator->deviceFontHandling(copy, kPrinterFontQueryKind, 0, nullptr, italic, weight, &description);
    }
    return realized;
}
