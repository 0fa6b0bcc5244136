// The DDI entry points. Every body runs in the DDI guard: after a fault the
// entry point answers its result as it stands, that is its failure value
// until the device is found and, for a drawing call, TRUE once the device
// was found (the call is dropped).
//
// The vector drawing calls (DrvStrokePath, DrvFillPath, DrvStrokeAndFillPath,
// DrvPaint) and DrvRealizeBrush reach the device's drawing conversion; a
// call that the device's raster mode rasterises goes to the band manager
// and is then drawn into the band bitmap with the engine's own drawing
// functions, clip piece by clip piece; DrvStartBanding and DrvNextBand
// drive the bands. The bit-block transfers become raster graphics on the
// device, or are drawn into the band by the engine; DrvCopyBits onto a
// bitmap erases it to white where the device surface is the source and has
// the engine copy a bitmap source.
// DrvEscape and DrvDrawEscape reach the device's escapes. A PDEV record
// leads to its device only while the driver server holds the device.
//
// Text: DrvTextOut goes to the device's text output while the device draws
// text (with the colours translated out of the raster surface's values
// when graphics are rasterised, and without the opaque and extra
// rectangles then); when text is rasterised it is drawn into the band by
// the engine, through a glyph mask at the device's resolution when the
// band is scaled; on the later bands of a page whose text the device draws
// only the opaque rectangle goes into the band. DrvFontManagement reaches
// the device's font management, and without a surface answers the one
// escape query it can; DrvDestroyFont drops the font from the font
// registry and frees the text path's record of it. DrvDitherColor always
// answers halftoning.
#include "entry/entry_points.h"

#include "driver/ddi_guard.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "driver/pdev.h"
#include "driver/route_drawing_call.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/ntfntmtr.h"
#include "runtime/heap.h"
#include "winnt/device_nt.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/text_font_record.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace driver {

namespace {
std::atomic<FaultProbe> g_faultProbe{nullptr};

// The solid colour of a brush that is not solid.
constexpr ULONG kNotSolid = 0xFFFFFFFF;
// The transfers of the text paths: the brush (opaque rectangles), and the
// brush where the glyph mask is 0 with the page kept where it is 1.
constexpr ROP4 kRopPatternCopy = 0xF0F0;
constexpr ROP4 kRopTextMask = 0xB8B8;
// The engine reads no more extra rectangles of a text call than this.
constexpr ULONG kMaxTextExtraRectangles = 64;

// Puts a word back as it was when the scope ends (also after a fault); a
// null word is left alone.
template <class Word>
class WordRestore {
public:
    explicit WordRestore(Word* word) : word_(word), saved_(word ? *word : Word{}) {}
    ~WordRestore() {
        if (word_) *word_ = saved_;
    }
    WordRestore(const WordRestore&) = delete;
    WordRestore& operator=(const WordRestore&) = delete;

private:
    Word* word_;
    Word saved_;
};

// Gives a registered device back to the driver server when the scope ends,
// unless kept.
class DeviceReturn {
public:
    DeviceReturn(GDriverServer& server, uint32_t handle) : server_(server), handle_(handle) {}
    ~DeviceReturn() {
        if (handle_) server_.unregisterDevice(handle_);
    }
    DeviceReturn(const DeviceReturn&) = delete;
    DeviceReturn& operator=(const DeviceReturn&) = delete;
    void keep() { handle_ = 0; }

private:
    GDriverServer& server_;
    uint32_t handle_;
};
std::atomic<ULONG> g_lastDeviceEscapeFlag{0};

// The device drawing a text of its own while graphics are rasterised: a
// brush the engine asks to realise meanwhile is realised for it, not for
// the band.
thread_local const GDeviceNT* t_realizingDevice = nullptr;

class DeviceRealizes {
public:
    explicit DeviceRealizes(const GDeviceNT& device) : saved_(t_realizingDevice) { t_realizingDevice = &device; }
    ~DeviceRealizes() { t_realizingDevice = saved_; }
    DeviceRealizes(const DeviceRealizes&) = delete;
    DeviceRealizes& operator=(const DeviceRealizes&) = delete;

private:
    const GDeviceNT* saved_;
};

}  // namespace

// Frees a PDEV record with the palette made for it.
struct RecordRelease {
    void operator()(GPdev* record) const {
        if (!record) return;
        if (record->palette) EngDeletePalette(record->palette);
        delete record;
    }
};

namespace {

// The device of a PDEV record only while the driver server still holds it
// under the record's handle: a stale or forged record leads nowhere.
GDeviceNT* liveDevice(DHPDEV dhpdev) {
    GDeviceNT* device = deviceOfPdev(dhpdev);
    if (!device) return nullptr;
    GDriverServer* server = GDriverServer::instance();
    const GPdev* record = reinterpret_cast<const GPdev*>(dhpdev);
    if (!server || !record->handle) return nullptr;
    GDevice* held = server->findDevice(record->handle);
    return held == static_cast<GDevice*>(device) ? device : nullptr;
}

// The body of a document or page entry point: found through the device
// surface, run on the live device.
template <class Body>
BOOL surfaceDeviceCall(ULONG index, SURFOBJ* pso, Body body) {
    BOOL result = FALSE;
    return ddiGuard(result, [&] {
        GDeviceNT* device = deviceOfSurface(pso);
        runFaultProbe(index, device != nullptr);
        if (!device || !pso) return;
        GDeviceNT* live = liveDevice(pso->dhpdev);
        if (live) result = body(*live);
    });
}

// The device as routeDrawingCall sees it: its raster test and its band
// manager.
class DeviceRoute : public DrawingRouteTarget {
public:
    explicit DeviceRoute(GDeviceNT& device) : device_(device) {}
    int rendersAsRaster(int forText) override { return device_.rendersAsRaster(forText); }
    int isMultiBand() override { return device_.bandManager().isMultiBand(); }
    uint32_t bandNumber() override { return device_.bandManager().bandNumber(); }
    SURFOBJ* takeBandSurface() override { return device_.bandManager().bandSurface(); }

private:
    GDeviceNT& device_;
};

// The common body of the drawing entry points: finds the live device of
// the surface, routes the call and hands the result (kRoute*) and the
// surface to draw on to `body`. Without a device the answer is FALSE; a
// fault once the device was found drops the call (TRUE).
template <class Body>
BOOL drawingCall(ULONG index, SURFOBJ* pso, int kind, Body body) {
    BOOL result = FALSE;
    return ddiGuard(result, [&] {
        GDeviceNT* device = deviceOfSurface(pso);
        if (device) result = TRUE;
        runFaultProbe(index, device != nullptr);
        GDeviceNT* live = device ? liveDevice(pso->dhpdev) : nullptr;
        if (!live) {
            result = FALSE;
            return;
        }
        SURFOBJ* surface = pso;
        DeviceRoute route(*live);
        const int routed = routeDrawingCall(&route, surface, kind);
        result = body(*live, routed, surface);
    });
}

bool complexClipUnhandled(GDeviceNT& device, const CLIPOBJ* pco) {
    return pco && pco->iDComplexity == DC_COMPLEX && !device.extCapsFull();
}

}  // namespace

// Where a run of a clipped line starts or stops along the line, in 28.4:
// delta x run x 16 / M, M the line's major extent (never 0 here).
FIX lineRunPosition(int64_t delta, LONG run, int64_t major) {
    return static_cast<FIX>(delta * int64_t{run} * 16 / major);
}

// The path cut by a complex clip into the segments the clip keeps (a
// move-to and one line-to each); none when nothing is kept or memory ran
// out (`failed` then tells which).
PATHOBJ* clipLinePath(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla, bool& failed) {
    failed = false;
    PATHOBJ* out = EngCreatePath();
    if (!out) {
        failed = true;
        return nullptr;
    }
    bool any = false;
    PATHOBJ_vEnumStartClipLines(ppo, pco, pso, pla);
    CLIPLINE line{};  // room for one run
    bool more = true;
    while (more) {
        line.c = 0;
        more = PATHOBJ_bEnumClipLines(ppo, sizeof line, &line) != FALSE;
        const int64_t dx = int64_t{line.ptfxB.x} - line.ptfxA.x;
        const int64_t dy = int64_t{line.ptfxB.y} - line.ptfxA.y;
        const int64_t major = std::max(std::llabs(dx), std::llabs(dy));
        // A line without extent has no direction to place runs along.
        if (major == 0) continue;
        for (ULONG i = 0; i < std::min<ULONG>(line.c, 1); ++i) {
            const RUN& run = line.arun[i];
            POINTFIX start{line.ptfxA.x + lineRunPosition(dx, run.iStart, major),
                           line.ptfxA.y + lineRunPosition(dy, run.iStart, major)};
            POINTFIX stop{line.ptfxA.x + lineRunPosition(dx, run.iStop, major),
                          line.ptfxA.y + lineRunPosition(dy, run.iStop, major)};
            if (!PATHOBJ_bMoveTo(out, start) || !PATHOBJ_bPolyLineTo(out, &stop, 1)) {
                EngDeletePath(out);
                failed = true;
                return nullptr;
            }
            any = true;
        }
    }
    if (!any) {
        EngDeletePath(out);
        return nullptr;
    }
    return out;
}

// A path of one closed axis-parallel rectangle (4 points, or 5 whose last
// is the first): its corners P0 and P2 in `corners`.
bool closedRectangle(PATHOBJ* ppo, POINTFIX corners[2]) {
    if (!ppo) return false;
    PATHOBJ_vEnumStart(ppo);
    PATHDATA record{};
    if (PATHOBJ_bEnum(ppo, &record)) return false;
    if (!(record.flags & PD_CLOSEFIGURE) || (record.flags & PD_BEZIERS) || !record.pptfx) return false;
    const POINTFIX* p = record.pptfx;
    const bool closedFive = record.count == 5 && p[4].x == p[0].x && p[4].y == p[0].y;
    if (record.count != 4 && !closedFive) return false;
    const bool oneWay = p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x;
    const bool otherWay = p[0].y == p[3].y && p[1].y == p[2].y && p[0].x == p[1].x && p[2].x == p[3].x;
    if (!oneWay && !otherWay) return false;
    corners[0] = p[0];
    corners[1] = p[2];
    return true;
}

BOOL bandPathCall(GDeviceNT& device, PATHOBJ* ppo, CLIPOBJ* pco,
                  const std::function<BOOL(PATHOBJ*, CLIPOBJ*)>& draw) {
    GBandManager& band = device.bandManager();
    PATHOBJ* path = ppo;
    const bool scaled = band.scalePath(path) != 0;
    BOOL result = TRUE;
    {
        GBandClipIterator pieces(band, pco);
        while (CLIPOBJ* piece = pieces.next()) {
            // The path is in band pixels already: nothing scales it again.
            if (scaled) band.pushUnitScale();
            result = draw(path, piece);
            if (scaled) band.popUnitScale();
        }
    }
    band.releaseCallState();
    return result;
}

// The line of a stroke drawn on a band that a filter prints smaller: a
// wide (geometric) line's width and dashes count in the page's units, as
// its points did before the band manager scaled them, and shrink with
// them; a cosmetic line stays one pixel. Deviation: the band manager
// scales a call's path and clip only; its line's width and dashes are
// scaled here too, or a scaled raster page's wide lines printed as wide as
// on a whole page, unlike the same page in vectors.
struct BandLine {
    LINEATTRS line{};
    std::vector<FLOAT_LONG> style;

    LINEATTRS* of(const GBandManager& band, LINEATTRS* given) {
        if (!given || !(given->fl & LA_GEOMETRIC) || !band.isScaled()) return given;
        const float s = std::sqrt(std::abs(band.scaleX() * band.scaleY()));
        line = *given;
        line.elWidth.e = given->elWidth.e * s;
        line.elStyleState.e = given->elStyleState.e * s;
        if (given->pstyle && given->cstyle > 0) {
            style.assign(given->pstyle, given->pstyle + given->cstyle);
            for (FLOAT_LONG& v : style) v.e *= s;
            line.pstyle = style.data();
        }
        return &line;
    }
};

PATHOBJ* outlineClipRectangles(CLIPOBJ* pco) {
    if (!pco) return nullptr;
    constexpr int kPoints = 1024;
    constexpr int kLeftStart = 511;
    constexpr int kRightStart = 512;
    constexpr int kRightLast = 1021;
    constexpr ULONG kBatch = 10;
    struct {
        ULONG c;
        RECTL arcl[kBatch];
    } batch{};
    std::vector<POINTFIX> points(kPoints);
    auto fix = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    bool first = true, more = true;
    int left = kLeftStart, right = kRightStart;
    RECTL current{};
    ULONG ask = 1;
    while (more) {
        batch.c = 0;
        more = CLIPOBJ_bEnum(pco, sizeof(ULONG) + ask * sizeof(RECTL), reinterpret_cast<ULONG*>(&batch)) != FALSE;
        ask = kBatch;
        for (ULONG i = 0; i < std::min(batch.c, kBatch); ++i) {
            const RECTL& r = batch.arcl[i];
            if (first) {
                points[left] = fix(r.left, r.top);
                points[right] = fix(r.right, r.top);
                current = r;
                first = false;
                continue;
            }
            if (r.top != current.bottom || current.right < r.left || r.right < current.left) return nullptr;
            if (r.left != current.left) {
                if (left < 2) return nullptr;
                points[--left] = fix(current.left, r.top);
                points[--left] = fix(r.left, r.top);
            }
            if (r.right != current.right) {
                if (right + 2 > kRightLast) return nullptr;
                points[++right] = fix(current.right, r.top);
                points[++right] = fix(r.right, r.top);
            }
            current = r;
        }
    }
    if (first || left < 1 || right + 1 > kRightLast) return nullptr;
    points[--left] = fix(current.left, current.bottom);
    points[++right] = fix(current.right, current.bottom);
    PATHOBJ* path = EngCreatePath();
    if (!path) return nullptr;
    bool ok = PATHOBJ_bMoveTo(path, points[left]) != FALSE;
    // Up the left chain, along the top and down the right chain.
    for (int i = left + 1; ok && i <= right; ++i) ok = PATHOBJ_bPolyLineTo(path, &points[i], 1) != FALSE;
    ok = ok && PATHOBJ_bCloseFigure(path);
    if (!ok) {
        EngDeletePath(path);
        return nullptr;
    }
    return path;
}

BOOL bandBlitCall(GDeviceNT& device, CLIPOBJ* pco, RECTL* target,
                  const std::function<BOOL(RECTL*, CLIPOBJ*)>& draw) {
    if (!target) return TRUE;
    GBandManager& band = device.bandManager();
    RECTL scaled = *target;
    band.scaleRect(scaled);
    BOOL result = TRUE;
    {
        GBandClipIterator pieces(band, pco);
        while (CLIPOBJ* piece = pieces.next()) result = draw(&scaled, piece);
    }
    band.releaseCallState();
    return result;
}

// Deviation: on a scaled band the engine's brush origin (a fill's, a
// stroke's, a blit's brush, a stretched image's halftone) is moved to where
// the band prints the page's origin, not passed as the engine gives it: the
// engine gives it in the page's units, and a hatch's lines and a halftone's
// cells started 4 dots off at each band's edge of a page printed at 80 %
// (and, scaled with the band's offset alone, a row off at some edges at
// 55 %).
POINTL* bandBrushOrigin(const GBandManager& band, POINTL* origin, POINTL& scaled) {
    if (!origin) return nullptr;
    scaled = *origin;
    band.scaleBrushOrigin(scaled);
    return &scaled;
}

BOOL bandPaint(GDeviceNT& device, SURFOBJ* surface, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pageOrigin, MIX mix) {
    GBandManager& band = device.bandManager();
    POINTL scaledOrigin;
    POINTL* origin = bandBrushOrigin(band, pageOrigin, scaledOrigin);
    BOOL result = TRUE;
    if (band.isScaled() && (!pbo || pbo->iSolidColor == 0xFFFFFFFF)) {
        result = bandPathCall(device, nullptr, pco, [&](PATHOBJ*, CLIPOBJ* piece) {
            return EngPaint(surface, piece, pbo, origin, mix);
        });
        return result;
    }
    if (band.isScaled()) {
        // The clip's bounds are in device pixels; the band rectangle is in
        // the band's already.
        RECTL bounds = band.bandRect();
        if (pco && pco->iDComplexity != DC_TRIVIAL) {
            bounds = pco->rclBounds;
            band.scaleRect(bounds);
        }
        if (band.clampToBand(bounds)) {
            CLIPOBJ* rectangle = EngCreateClip();
            PATHOBJ* outline = CLIPOBJ_ppoGetPath(pco);
            PATHOBJ* path = outline;
            if (rectangle && outline) {
                rectangle->iDComplexity = DC_RECT;
                rectangle->iFComplexity = FC_RECT;
                rectangle->fjOptions = OC_BANK_CLIP;
                rectangle->rclBounds = bounds;
                band.scalePath(path);
                band.pushUnitScale();
                result = EngFillPath(surface, path, rectangle, pbo, origin, mix, FP_ALTERNATEMODE);
                band.popUnitScale();
            }
            EngDeleteClip(rectangle);
            band.releaseCallState();  // the scaled outline goes here
            EngDeletePath(outline);
            return result;
        }
        band.releaseCallState();
        return TRUE;
    }
    CLIPOBJ* clip = pco;
    if (band.clipToBand(clip)) result = EngPaint(surface, clip, pbo, origin, mix);
    band.releaseCallState();
    return result;
}

namespace {

// The two-entry colour translation of the text transfers: a source value
// of 0 or 1 is taken as it is, and so is anything else (a mask in the
// band's own format is 0 or all ones).
struct MonoTranslation {
    ULONG entries[2] = {0, 1};
    XLATEOBJ xlate{0, XO_TRIVIAL | XO_TO_MONO, PAL_INDEXED, PAL_INDEXED, 2, entries};
};

// Moves the glyph positions by (-dx, -dy), or back by (dx, dy), in the
// wrapping arithmetic of the 32-bit words, so that moving there and back
// gives every position back exactly.
void moveGlyphs(GLYPHPOS* positions, ULONG count, POINTL by, bool back) {
    if (!positions) return;
    const uint32_t dx = static_cast<uint32_t>(by.x), dy = static_cast<uint32_t>(by.y);
    for (ULONG i = 0; i < count; ++i) {
        uint32_t x = static_cast<uint32_t>(positions[i].ptl.x), y = static_cast<uint32_t>(positions[i].ptl.y);
        x = back ? x + dx : x - dx;
        y = back ? y + dy : y - dy;
        positions[i].ptl = POINTL{static_cast<LONG>(x), static_cast<LONG>(y)};
    }
}

// The glyph mask of a text call: a bitmap of the text box in the band's
// format, filled with ones; unlocked and deleted with the object.
class GlyphMask {
public:
    GlyphMask(SURFOBJ* band, LONG width, LONG height) {
        const LONG bits = GBandManager::bitsOfFormat(band->iBitmapFormat);
        if (bits == 0 || width <= 0 || height <= 0) return;
        const uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
        // Never larger than the largest band bitmap.
        if (stride > uint64_t(INT32_MAX) || stride * uint64_t(height) > winnt::kMaxBandBytes) return;
        handle_ = EngCreateBitmap(SIZEL{width, height}, static_cast<LONG>(stride), band->iBitmapFormat,
                                  band->fjBitmap & BMF_TOPDOWN, nullptr);
        if (!handle_) return;
        if (band->hdev) EngAssociateSurface(reinterpret_cast<HSURF>(handle_), band->hdev, 0);
        surface_ = EngLockSurface(reinterpret_cast<HSURF>(handle_));
        if (surface_ && surface_->pvBits) std::memset(surface_->pvBits, 0xFF, surface_->cjBits);
    }
    ~GlyphMask() {
        if (surface_) EngUnlockSurface(surface_);
        if (handle_) EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
    }
    GlyphMask(const GlyphMask&) = delete;
    GlyphMask& operator=(const GlyphMask&) = delete;
    // The locked mask, or null when it could not be made.
    SURFOBJ* surface() const { return surface_ && surface_->pvBits ? surface_ : nullptr; }

private:
    HBITMAP handle_ = nullptr;
    SURFOBJ* surface_ = nullptr;
};

// A clip object deleted with the scope.
struct ClipRelease {
    void operator()(CLIPOBJ* clip) const { EngDeleteClip(clip); }
};

// Calls `each` with every run of glyphs the engine hands out for the
// string (STROBJ_bEnum), in order, until `each` answers false (FALSE).
// FALSE too when the engine has neither positions nor runs for a string of
// glyphs: nothing places them.
BOOL forEachGlyphRun(STROBJ* pstro, const std::function<bool(GLYPHPOS*, ULONG)>& each) {
    STROBJ_vEnumStart(pstro);
    for (;;) {
        ULONG count = 0;
        GLYPHPOS* run = nullptr;
        const BOOL more = STROBJ_bEnum(pstro, &count, &run);
        if (more == BOOL(DDI_ERROR)) return pstro->cGlyphs ? FALSE : TRUE;
        if (count && run && !each(run, count)) return FALSE;
        // A run without glyphs that says more follow would never end.
        if (!more || !count) return TRUE;
    }
}

// Draws the string's glyphs black into the mask, the string's positions
// moved by -offset; the positions are moved back afterwards. Without a
// position array the engine's runs are drawn through a private copy of the
// string. FALSE when a drawing failed or memory ran out.
BOOL drawGlyphsIntoMask(SURFOBJ* mask, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* box, RECTL* extra, BRUSHOBJ* pboFore,
                        POINTL offset) {
    constexpr MIX kBlackMix = 0x1001;
    if (pstro->pgp) {
        // The engine keeps every position of the string explicit (also when
        // the pitch is fixed), and draws from all of them: all are moved.
        const ULONG count = pstro->cGlyphs;
        moveGlyphs(pstro->pgp, count, offset, false);
        struct Back {
            STROBJ* s;
            ULONG n;
            POINTL by;
            ~Back() { moveGlyphs(s->pgp, n, by, true); }
        } back{pstro, count, offset};
        return EngTextOut(mask, pstro, pfo, box, extra, nullptr, pboFore, nullptr, nullptr, kBlackMix);
    }
    // The copy carries its own characters; its position pointer and count
    // follow the engine's runs.
    STROBJ copy = *pstro;
    const ULONG characters = pstro->pwszOrg ? pstro->cGlyphs : 0;
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[size_t{characters} + 1]);
    if (!text) {
        EngSetLastError(win32::kNotEnoughMemory);
        return FALSE;
    }
    if (characters) std::memcpy(text.get(), pstro->pwszOrg, size_t{characters} * sizeof(WCHAR));
    text[characters] = 0;
    copy.pwszOrg = text.get();
    ULONG used = 0;
    const BOOL result = forEachGlyphRun(pstro, [&](GLYPHPOS* run, ULONG count) {
        copy.cGlyphs = count;
        copy.pgp = run;
        moveGlyphs(run, count, offset, false);
        const BOOL drawn = EngTextOut(mask, &copy, pfo, box, extra, nullptr, pboFore, nullptr, nullptr, kBlackMix);
        moveGlyphs(run, count, offset, true);
        used = count < characters - used ? used + count : characters;
        copy.pwszOrg = text.get() + used;
        return drawn != FALSE;
    });
    pstro->pgp = nullptr;
    return result;
}

BOOL paintTextOpaque(SURFOBJ* pso, CLIPOBJ* pco, RECTL* prclOpaque, BRUSHOBJ* pboOpaque, POINTL* pptlOrg) {
    // Without a brush the engine would paint nothing either.
    if (!prclOpaque || !pboOpaque) return TRUE;
    MonoTranslation mono;
    return DrvBitBlt(pso, nullptr, nullptr, pco, &mono.xlate, prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg,
                     kRopPatternCopy);
}

// The graphics of a text call whose glyphs the device draws: the opaque
// rectangle, then the underline and strike-out bars in the foreground.
BOOL paintTextGraphics(SURFOBJ* pso, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                       BRUSHOBJ* pboOpaque, POINTL* pptlOrg) {
    if (!paintTextOpaque(pso, pco, prclOpaque, pboOpaque, pptlOrg)) return FALSE;
    if (!prclExtra || !pboFore) return TRUE;
    for (ULONG i = 0; i < kMaxTextExtraRectangles; ++i) {
        RECTL bar = prclExtra[i];
        if (!bar.left && !bar.top && !bar.right && !bar.bottom) break;
        if (!paintTextOpaque(pso, pco, &bar, pboFore, pptlOrg)) return FALSE;
    }
    return TRUE;
}

BOOL deviceTextOut(GDeviceNT& device, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                   RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (device.rendersAsRaster(0) != 1)
        return device.textOut(pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    // Graphics are rasterised: the background box and the underline and
    // strike-out bars are graphics like any other and go into the page's
    // raster (the device is not given them, and they would be lost); the
    // glyphs go to the device.
    if (!paintTextGraphics(pso, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg)) return FALSE;
    // The graphics drawn so far under the text go to the printer before it,
    // as they would on a page of vectors (the band's own rule, at the
    // page's end, would print them over the text). The box reaches past the
    // string's by its height each way, for the glyphs' overhangs.
    if (pstro) {
        RECTL box = pstro->rclBkGround;
        const int64_t reach = std::max<int64_t>(int64_t{box.bottom} - box.top, 0);
        box.left = static_cast<LONG>(std::max<int64_t>(int64_t{box.left} - reach, INT32_MIN));
        box.right = static_cast<LONG>(std::min<int64_t>(int64_t{box.right} + reach, INT32_MAX));
        if (pco && pco->iDComplexity != DC_TRIVIAL) {
            box.left = std::max(box.left, pco->rclBounds.left);
            box.top = std::max(box.top, pco->rclBounds.top);
            box.right = std::min(box.right, pco->rclBounds.right);
            box.bottom = std::min(box.bottom, pco->rclBounds.bottom);
        }
        if (!device.bandManager().flushBeneath(box)) return FALSE;
    }
    // The engine's colours are values of the raster surface, and the device
    // wants them as colours.
    // Deviation: a brush that is not solid is not given the translation of
    // its solid colour (no colour: the translation made it white). On a
    // 1-bit surface a grey or a colour comes as the engine's halftone
    // brush of that one colour: the device gets that colour, as a solid
    // brush, and prints the text in it as a vector or colour page prints
    // it. Any other brush (a hatch, a pattern) goes as it is, and the
    // device realises it for itself while it draws (DrvRealizeBrush does
    // not send it to the band then): handed on unrealised, it stopped the
    // text for want of a paint.
    auto substitute = [&](BRUSHOBJ* brush, BRUSHOBJ& made) -> BRUSHOBJ* {
        if (!brush) return nullptr;
        made = *brush;
        if (made.iSolidColor != kNotSolid) {
            made.iSolidColor = device.translateColor(made.iSolidColor);
            return &made;
        }
        const ULONG colour = BRUSHOBJ_ulGetBrushColor(brush);
        if (colour == kNotSolid) return brush;
        made.iSolidColor = colour;
        return &made;
    };
    BRUSHOBJ fore{}, opaque{};
    BRUSHOBJ* foreBrush = substitute(pboFore, fore);
    BRUSHOBJ* opaqueBrush = substitute(pboOpaque, opaque);
    DeviceRealizes realizing(device);
    return device.textOut(pstro, pfo, pco, nullptr, nullptr, foreBrush, opaqueBrush, pptlOrg, mix);
}

BOOL bandGlyphMask(GDeviceNT& device, SURFOBJ* pso, SURFOBJ* band, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                   RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg) {
    GBandManager& bands = device.bandManager();
    if (!pstro || !pfo) {
        bands.releaseCallState();
        return FALSE;
    }
    RECTL box = pstro->rclBkGround;
    // Glyphs reach past the string's box by their overhangs (an italic's
    // last letter, a letter wider than its advance): the mask reaches the
    // box's height further each way, or the band cut them at the box where
    // the same text unscaled prints whole.
    if (box.right > box.left && box.bottom > box.top) {
        const int64_t reach = int64_t{box.bottom} - box.top;
        box.left = static_cast<LONG>(std::max<int64_t>(int64_t{box.left} - reach, INT32_MIN));
        box.right = static_cast<LONG>(std::min<int64_t>(int64_t{box.right} + reach, INT32_MAX));
    }
    const int64_t width = int64_t{box.right} - box.left, height = int64_t{box.bottom} - box.top;
    if (width <= 0 || height <= 0 || !pboFore) {
        // No glyph box, or nothing to draw the glyphs with: at most the
        // opaque rectangle.
        bands.releaseCallState();
        return paintTextOpaque(pso, pco, prclOpaque, pboOpaque, pptlOrg);
    }
    if (width > INT32_MAX || height > INT32_MAX) {
        bands.releaseCallState();
        return FALSE;
    }
    GlyphMask mask(band, static_cast<LONG>(width), static_cast<LONG>(height));
    std::unique_ptr<CLIPOBJ, ClipRelease> boxClip(mask.surface() ? EngCreateClip() : nullptr);
    if (!mask.surface() || !boxClip) {
        // A mask the engine could not make says why itself; a clip it could
        // not make is memory it did not have.
        if (mask.surface()) EngSetLastError(win32::kNotEnoughMemory);
        bands.releaseCallState();
        return FALSE;
    }
    const POINTL offset{box.left, box.top};
    const RECTL moved{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    boxClip->iDComplexity = DC_RECT;
    boxClip->iFComplexity = FC_RECT;
    boxClip->iMode = TC_RECTANGLES;
    boxClip->rclBounds = moved;
    // The extra rectangles moved with the glyphs: a list ended by an
    // all-zero rectangle, read no further than the engine reads it.
    RECTL extra[kMaxTextExtraRectangles + 1] = {};
    RECTL* movedExtra = nullptr;
    if (prclExtra) {
        for (ULONG i = 0; i < kMaxTextExtraRectangles; ++i) {
            const RECTL& r = prclExtra[i];
            if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
            const int64_t l = int64_t{r.left} - offset.x, t = int64_t{r.top} - offset.y;
            const int64_t rr = int64_t{r.right} - offset.x, b = int64_t{r.bottom} - offset.y;
            auto clampLong = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
            extra[i] = RECTL{clampLong(l), clampLong(t), clampLong(rr), clampLong(b)};
        }
        movedExtra = extra;
    }
    BOOL drawn;
    {
        WordRestore<ULONG> color(&pboFore->iSolidColor);
        WordRestore<RECTL> background(&pstro->rclBkGround);
        pboFore->iSolidColor = 0;
        pstro->rclBkGround = moved;
        drawn = drawGlyphsIntoMask(mask.surface(), pstro, pfo, boxClip.get(), movedExtra, pboFore, offset);
    }
    boxClip.reset();
    // A box that starts left of or above the band's origin is cut there.
    POINTL source{0, 0};
    if (box.left < 0) {
        source.x = static_cast<LONG>(-int64_t{box.left} > INT32_MAX ? INT32_MAX : -int64_t{box.left});
        box.left = 0;
    }
    if (box.top < 0) {
        source.y = static_cast<LONG>(-int64_t{box.top} > INT32_MAX ? INT32_MAX : -int64_t{box.top});
        box.top = 0;
    }
    bands.releaseCallState();
    const BOOL opaque = paintTextOpaque(pso, pco, prclOpaque, pboOpaque, pptlOrg);
    if (!drawn) return FALSE;
    // The brush where the mask is 0, the page kept where it is all ones,
    // anchored where the text's own call anchors it (the page's origin):
    // the blit moves it to where the band prints that origin.
    MonoTranslation mono;
    POINTL brushOrigin = pptlOrg ? *pptlOrg : POINTL{0, 0};
    const BOOL transferred = DrvBitBlt(pso, mask.surface(), nullptr, pco, &mono.xlate, &box, &source, nullptr,
                                       pboFore, &brushOrigin, kRopTextMask);
    return opaque && transferred ? TRUE : FALSE;
}

// The font's em in device pixels (its units per em through its
// transform); 0 when the font object does not tell.
double emPixels(FONTOBJ* pfo) {
    const IFIMETRICS* ifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
    XFORMOBJ* transform = pfo ? FONTOBJ_pxoGetXform(pfo) : nullptr;
    if (!ifi || !transform || ifi->fwdUnitsPerEm <= 0) return 0;
    POINTL in{0, ifi->fwdUnitsPerEm}, out{0, 0};
    if (!XFORMOBJ_bApplyXform(transform, XF_LTOL, 1, &in, &out)) return 0;
    return std::hypot(double(out.x), double(out.y));
}

// Whether a text on the scaled band goes as its glyphs' outlines: its em,
// on the band or at the device's resolution, is beyond the glyph bitmaps'.
bool outlinesOnBand(const GBandManager& band, FONTOBJ* pfo) {
    const double scale = std::max({1.0, double(band.scaleX()), double(band.scaleY())});
    return emPixels(pfo) * scale > double(fonts::kMostBitmapEmPixels);
}

// Appends the glyph's outline, moved to its position, to `into`. False when
// the font object cannot make the outline or memory ran out; a glyph that
// cannot lie on any page (past what 28.4 holds) is left out.
bool addGlyphOutline(PATHOBJ* into, FONTOBJ* pfo, const GLYPHPOS& gp) {
    HGLYPH hg = gp.hg;
    PVOID glyph = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, &glyph) != 1 || !glyph) return false;
    PATHOBJ* outline = static_cast<GLYPHDATA*>(glyph)->gdf.ppo;
    if (!outline) return false;
    constexpr int64_t kFixOne = 16;
    const int64_t dx = int64_t{gp.ptl.x} * kFixOne, dy = int64_t{gp.ptl.y} * kFixOne;
    RECTFX bounds{};
    PATHOBJ_vGetBounds(outline, &bounds);
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(bounds.xLeft + dx) || !fits(bounds.xRight + dx) || !fits(bounds.yTop + dy) ||
        !fits(bounds.yBottom + dy))
        return true;
    auto at = [&](POINTFIX p) { return POINTFIX{static_cast<FIX>(p.x + dx), static_cast<FIX>(p.y + dy)}; };
    bool ok = true;
    PATHOBJ_vEnumStart(outline);
    PATHDATA pd{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(outline, &pd);
        if (!pd.count || !pd.pptfx) continue;
        ULONG i = 0;
        if (pd.flags & PD_BEGINSUBPATH) ok = PATHOBJ_bMoveTo(into, at(pd.pptfx[i++])) != FALSE;
        if (pd.flags & PD_BEZIERS) {
            for (; ok && i + 3 <= pd.count; i += 3) {
                POINTFIX c[3] = {at(pd.pptfx[i]), at(pd.pptfx[i + 1]), at(pd.pptfx[i + 2])};
                ok = PATHOBJ_bPolyBezierTo(into, c, 3) != FALSE;
            }
        } else {
            for (; ok && i < pd.count; ++i) {
                POINTFIX p = at(pd.pptfx[i]);
                ok = PATHOBJ_bPolyLineTo(into, &p, 1) != FALSE;
            }
        }
        if (ok && (pd.flags & PD_CLOSEFIGURE)) ok = PATHOBJ_bCloseFigure(into) != FALSE;
    } while (ok && more);
    return ok;
}

// Deviation: on a scaled band the glyphs of a text whose em is beyond the
// glyph bitmaps' (fonts::kMostBitmapEmPixels, at the device's resolution
// or on the band) are their outlines, scaled into the band and filled
// there with the foreground brush, not a glyph mask at the device's
// resolution stretched onto the band: the mask of a thousand-point line
// takes tens of megabytes and its glyphs' bitmaps more, and stretching
// it over a page printed ten times larger took minutes. The outlines take
// memory by their points, draw only what lies in the band and print the
// glyphs as the vector page prints them. The opaque rectangle and the
// underline and strike-out bars are painted as the mask would have them.
// A glyph the font cannot make an outline of fails the call.
BOOL bandGlyphOutlines(GDeviceNT& device, SURFOBJ* pso, SURFOBJ* band, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                       RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque,
                       POINTL* pptlOrg) {
    constexpr MIX kCopyPen = 0x0D0D;
    GBandManager& bands = device.bandManager();
    bands.releaseCallState();
    if (!pstro) return FALSE;
    if (!paintTextOpaque(pso, pco, prclOpaque, pboOpaque, pptlOrg)) return FALSE;
    if (!pboFore) return TRUE;
    std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> outlines(EngCreatePath(), [](PATHOBJ* p) { EngDeletePath(p); });
    if (!outlines) {
        EngSetLastError(win32::kNotEnoughMemory);
        return FALSE;
    }
    auto addRun = [&](const GLYPHPOS* run, ULONG count) {
        for (ULONG i = 0; run && i < count; ++i)
            if (!addGlyphOutline(outlines.get(), pfo, run[i])) return false;
        return true;
    };
    const bool made = pstro->pgp ? addRun(pstro->pgp, pstro->cGlyphs) : forEachGlyphRun(pstro, addRun) != FALSE;
    if (!made) return FALSE;
    POINTL scaledOrigin;
    POINTL* origin = bandBrushOrigin(bands, pptlOrg, scaledOrigin);
    // The glyphs are one figure set, filled once: where two overlap the
    // brush goes on once, as through the mask.
    const BOOL filled = bandPathCall(device, outlines.get(), pco, [&](PATHOBJ* path, CLIPOBJ* piece) {
        return EngFillPath(band, path, piece, pboFore, origin, kCopyPen, FP_WINDINGMODE);
    });
    if (!filled) return FALSE;
    if (!prclExtra) return TRUE;
    for (ULONG i = 0; i < kMaxTextExtraRectangles; ++i) {
        RECTL bar = prclExtra[i];
        if (!bar.left && !bar.top && !bar.right && !bar.bottom) break;
        if (!paintTextOpaque(pso, pco, &bar, pboFore, pptlOrg)) return FALSE;
    }
    return TRUE;
}

}  // namespace

FaultProbe setFaultProbe(FaultProbe probe) { return g_faultProbe.exchange(probe); }

void runFaultProbe(ULONG index, bool deviceFound) {
    FaultProbe probe = g_faultProbe.load();
    if (probe) probe(index, deviceFound);
}

void setLastDeviceEscapeFlag(ULONG flag) { g_lastDeviceEscapeFlag = flag; }
ULONG lastDeviceEscapeFlag() { return g_lastDeviceEscapeFlag.load(); }

}  // namespace driver

using driver::liveDevice;
using driver::surfaceDeviceCall;

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver) {
    DHPDEV result = nullptr;
    // A refused PDEV says why, so the engine's last error is never one left
    // over from an earlier call: running out of memory, or a printer whose
    // stored objects cannot be read (the server made no device for it).
    // Other refusals keep the device's own error.
    const uint32_t failedBefore = runtime::failedAllocations();
    bool noDevice = false;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvEnablePDEV, false);
        GDriverServer* server = GDriverServer::instance();
        if (!server) return;
        GPrinterIdentityNT* identity =
            new GPrinterIdentityNT(hDriver, pwszDeviceName ? RWWString(pwszDeviceName) : RWWString(), hdev);
        if (!identity) return;
        // Without the spooler's names the device would be found or made for
        // no printer and judge the job's DEVMODE another model's.
        if (identity->outOfMemory()) {
            delete identity;
            return;
        }
        uint32_t handle = 0;
        GDevice* device = server->registerDevice(identity, handle);
        if (!device) {
            noDevice = true;
            return;
        }
        // A PDEV that is not enabled gives its device back at once, also
        // after a fault, so the device never stays registered without one.
        driver::DeviceReturn giveBack(*server, handle);
        GDeviceNT* nt = dynamic_cast<GDeviceNT*>(device);
        if (!nt) return;
        std::unique_ptr<GPdev, driver::RecordRelease> record(new GPdev);
        if (!record) return;
        record->handle = handle;
        record->device = nt;
        const int enabled = nt->enablePDEV(record.get(), pdm, pwszLogAddress ? RWWString(pwszLogAddress) : RWWString(),
                                           cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi);
        ULONG escapeFlag = 0;
        if (nt->escapeFlag(escapeFlag)) driver::setLastDeviceEscapeFlag(escapeFlag);
        if (!enabled) return;
        giveBack.keep();
        result = reinterpret_cast<DHPDEV>(record.release());
    });
    if (!result) {
        if (runtime::failedAllocations() != failedBefore) {
            EngSetLastError(driver::win32::kNotEnoughMemory);
        } else if (noDevice) {
            EngSetLastError(driver::win32::kFileCorrupt);
        }
    }
    return result;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    BOOL result = FALSE;
    return driver::ddiGuard(result, [&] {
        bool found = driver::deviceOfPdev(dhpdevOld) && driver::deviceOfPdev(dhpdevNew);
        driver::runFaultProbe(INDEX_DrvResetPDEV, found);
        GDeviceNT* oldDevice = liveDevice(dhpdevOld);
        GDeviceNT* newDevice = liveDevice(dhpdevNew);
        if (oldDevice && newDevice) result = oldDevice->resetPDEV(newDevice) ? TRUE : FALSE;
    });
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvCompletePDEV, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) device->completePDEV(hdev);
    });
}

void DrvDisablePDEV(DHPDEV dhpdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        GDeviceNT* device = driver::deviceOfPdev(dhpdev);
        driver::runFaultProbe(INDEX_DrvDisablePDEV, device != nullptr);
        if (!device) return;
        // The record, its palette and the device's registration go in every
        // case, so a refused order check does not leak the PDEV.
        std::unique_ptr<GPdev, driver::RecordRelease> record(reinterpret_cast<GPdev*>(dhpdev));
        GDriverServer* server = GDriverServer::instance();
        if (!server) {
            device->disablePDEV();
            return;
        }
        driver::DeviceReturn giveBack(*server, record->handle);
        device->disablePDEV();
    });
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    HSURF result = nullptr;
    // A surface refused for want of memory says so (the device sets no
    // error of its own then).
    const uint32_t failedBefore = runtime::failedAllocations();
    bool tried = false;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvEnableSurface, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) {
            tried = true;
            result = device->enableSurface();
        }
    });
    if (!result && tried && runtime::failedAllocations() != failedBefore)
        EngSetLastError(driver::win32::kNotEnoughMemory);
    return result;
}

void DrvDisableSurface(DHPDEV dhpdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvDisableSurface, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) device->disableSurface();
    });
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    return surfaceDeviceCall(INDEX_DrvStartDoc, pso, [&](GDeviceNT& device) {
        return device.startDoc(pwszDocName ? RWWString(pwszDocName) : RWWString(), dwJobId);
    });
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
    return surfaceDeviceCall(INDEX_DrvEndDoc, pso, [&](GDeviceNT& device) { return device.endDoc(fl); });
}

BOOL DrvStartPage(SURFOBJ* pso) {
    return surfaceDeviceCall(INDEX_DrvStartPage, pso, [&](GDeviceNT& device) { return device.startPage(pso); });
}

BOOL DrvSendPage(SURFOBJ* pso) {
    return surfaceDeviceCall(INDEX_DrvSendPage, pso, [&](GDeviceNT& device) { return device.sendPage(); });
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
    BOOL result = FALSE;
    return driver::ddiGuard(result, [&] {
        GDeviceNT* device = driver::deviceOfSurface(psoTarget);
        driver::runFaultProbe(INDEX_DrvRealizeBrush, device != nullptr);
        GDeviceNT* live = device ? liveDevice(psoTarget->dhpdev) : nullptr;
        if (!live) return;
        if (driver::t_realizingDevice == live && psoTarget->iType == STYPE_DEVICE) {
            // The device's own text asks, band or none (see deviceTextOut).
            result = live->realizeBrush(pbo, psoPattern, psoMask, pxlo, iHatch);
            return;
        }
        SURFOBJ* surface = psoTarget;
        driver::DeviceRoute route(*live);
        switch (driver::routeDrawingCall(&route, surface, driver::kCallKindBrush)) {
        case driver::kRouteDevice: result = live->realizeBrush(pbo, psoPattern, psoMask, pxlo, iHatch); break;
        case driver::kRouteBand:
            result = live->realizeBrushUnhooked(surface, pbo);
            live->bandManager().releaseCallState();
            break;
        default: result = FALSE; break;  // no band surface to realize for
        }
    });
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
    return driver::drawingCall(INDEX_DrvStrokePath, pso, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            driver::BandLine band;
            LINEATTRS* line = band.of(device.bandManager(), plineattrs);
            POINTL scaled;
            POINTL* origin = driver::bandBrushOrigin(device.bandManager(), pptlBrushOrg, scaled);
            return driver::bandPathCall(device, ppo, pco, [&](PATHOBJ* path, CLIPOBJ* piece) {
                return EngStrokePath(surface, path, piece, pxo, pbo, origin, line, mix);
            });
        }
        if (routed != driver::kRouteDevice) return TRUE;
        if (driver::complexClipUnhandled(device, pco)) {
            if (plineattrs && (plineattrs->fl & LA_GEOMETRIC)) return FALSE;
            bool failed = false;
            GEnginePath cut(driver::clipLinePath(ppo, pco, surface, plineattrs, failed), 1);
            if (failed) return FALSE;
            if (!cut.path) return TRUE;  // the clip keeps nothing of the path
            return device.strokePath(cut, nullptr, pxo, pbo, pptlBrushOrg, plineattrs, mix);
        }
        GEnginePath path(ppo, 0);
        return device.strokePath(path, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    });
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    return driver::drawingCall(INDEX_DrvFillPath, pso, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            POINTL scaled;
            POINTL* origin = driver::bandBrushOrigin(device.bandManager(), pptlBrushOrg, scaled);
            return driver::bandPathCall(device, ppo, pco, [&](PATHOBJ* path, CLIPOBJ* piece) {
                return EngFillPath(surface, path, piece, pbo, origin, mix, flOptions);
            });
        }
        if (routed != driver::kRouteDevice) return TRUE;
        if (driver::complexClipUnhandled(device, pco)) {
            // Turned round: the clip's outline is filled, cut to the
            // rectangle the path is.
            POINTFIX corners[2];
            if (!driver::closedRectangle(ppo, corners)) return FALSE;
            GEnginePath outline(CLIPOBJ_ppoGetPath(pco), 1);
            if (!outline.path) return FALSE;
            CLIPOBJ* rectangle = EngCreateClip();
            if (!rectangle) return FALSE;
            rectangle->iDComplexity = DC_RECT;
            rectangle->iFComplexity = FC_RECT;
            rectangle->iMode = TC_RECTANGLES;
            rectangle->fjOptions = 0;
            rectangle->rclBounds = RECTL{corners[0].x >> 4, corners[0].y >> 4, corners[1].x >> 4, corners[1].y >> 4};
            const BOOL done = device.fillPath(outline, rectangle, pbo, pptlBrushOrg, mix, flOptions);
            EngDeleteClip(rectangle);
            return done;
        }
        GEnginePath path(ppo, 0);
        return device.fillPath(path, pco, pbo, pptlBrushOrg, mix, flOptions);
    });
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
    return driver::drawingCall(INDEX_DrvStrokeAndFillPath, pso, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            driver::BandLine band;
            LINEATTRS* line = band.of(device.bandManager(), plineattrs);
            POINTL scaled;
            POINTL* origin = driver::bandBrushOrigin(device.bandManager(), pptlBrushOrg, scaled);
            return driver::bandPathCall(device, ppo, pco, [&](PATHOBJ* path, CLIPOBJ* piece) {
                return EngStrokeAndFillPath(surface, path, piece, pxo, pboStroke, line, pboFill, origin, mixFill,
                                            flOptions);
            });
        }
        if (routed != driver::kRouteDevice) return TRUE;
        if (driver::complexClipUnhandled(device, pco)) return FALSE;
        GEnginePath path(ppo, 0);
        return device.strokeAndFillPath(path, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                        flOptions);
    });
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    // While the colour override is on and graphics are rasterised, the
    // device paints in the override colour whatever the brush.
    bool overriding = false;
    int probe = 0;
    driver::ddiGuard(probe, [&] {
        const GDeviceNT* found = driver::deviceOfSurface(pso);
        const GDeviceNT* live = found ? liveDevice(pso->dhpdev) : nullptr;
        overriding = live && live->overrideActive() && live->rendersAsRaster(0) == 1;
    });
    const int kind = overriding ? driver::kCallKindBrush : driver::kCallKindPaint;
    return driver::drawingCall(INDEX_DrvPaint, pso, kind, [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (overriding) {
            if (routed != driver::kRouteBand || !pbo) return TRUE;
            const ULONG saved = pbo->iSolidColor;
            pbo->iSolidColor = device.overrideColor();
            const BOOL done = device.paint(pco, pbo, pptlBrushOrg, mix);
            pbo->iSolidColor = saved;
            return done;
        }
        if (routed == driver::kRouteBand) return driver::bandPaint(device, surface, pco, pbo, pptlBrushOrg, mix);
        if (routed != driver::kRouteDevice) return TRUE;
        return device.paint(pco, pbo, pptlBrushOrg, mix);
    });
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    return driver::drawingCall(INDEX_DrvBitBlt, psoTrg, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            if (device.overrideActive())
                return device.bitBlt(psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
            GBandBlitSources converted;
            POINTL scaled;
            POINTL* origin = driver::bandBrushOrigin(device.bandManager(), pptlBrush, scaled);
            return driver::bandBlitCall(device, pco, prclTrg, [&](RECTL* target, CLIPOBJ* piece) {
                return device.bitBltUnhooked(surface, psoSrc, psoMask, piece, pxlo, target, pptlSrc,
                                             prclTrg->right - prclTrg->left, prclTrg->bottom - prclTrg->top,
                                             pptlMask, pbo, origin, rop4, &converted);
            });
        }
        if (routed == driver::kRouteNotDevice) return FALSE;
        if (routed != driver::kRouteDevice) return TRUE;
        const uint32_t low = GDeviceNT::rop3ToRop2(static_cast<uint8_t>(rop4 & 0xFF));
        const uint32_t high = GDeviceNT::rop3ToRop2(static_cast<uint8_t>((rop4 >> 8) & 0xFF));
        if (driver::complexClipUnhandled(device, pco) && low && high && !psoSrc && !psoMask && !pxlo && !pptlSrc &&
            !pptlMask && prclTrg) {
            // A pattern fill under a clip the device cannot take: the
            // clip's outline is filled instead.
            CLIPOBJ* clip = pco;
            CLIPOBJ* made = nullptr;
            PATHOBJ* outline = nullptr;
            if (pco->iMode != TC_RECTANGLES) {
                outline = CLIPOBJ_ppoGetPath(pco);
                made = EngCreateClip();
                if (made) {
                    made->iDComplexity = DC_RECT;
                    made->iFComplexity = FC_RECT;
                    made->rclBounds = *prclTrg;
                }
                clip = made;
            } else {
                outline = driver::outlineClipRectangles(pco);
                if (outline) clip = nullptr;
            }
            if (outline && (clip || pco->iMode == TC_RECTANGLES)) {
                GEnginePath path(outline, 1);
                const BOOL done =
                    device.fillPath(path, clip, pbo, pptlBrush, static_cast<MIX>(high << 8 | low), FP_WINDINGMODE);
                EngDeleteClip(made);
                return done;
            }
            if (outline) EngDeletePath(outline);
            EngDeleteClip(made);
        }
        return device.bitBlt(psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    });
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
    return driver::drawingCall(INDEX_DrvStretchBlt, psoDest, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            POINTL scaled;
            POINTL* origin = driver::bandBrushOrigin(device.bandManager(), pptlHTOrg, scaled);
            return driver::bandBlitCall(device, pco, prclDest, [&](RECTL* target, CLIPOBJ* piece) {
                return device.stretchBltUnhooked(surface, psoSrc, psoMask, piece, pxlo, pca, origin, target,
                                                 prclSrc, pptlMask, HALFTONE);
            });
        }
        if (routed == driver::kRouteNotDevice) return FALSE;
        if (routed != driver::kRouteDevice) return TRUE;
        return device.stretchBlt(psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    });
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
    if (psoDest && psoDest->iType != STYPE_DEVICE) {
        // A copy into a bitmap: the device is the bitmap's (associated with
        // its engine device) or, for a bitmap of the engine's own, the
        // source's. What the device surface holds went to the printer and
        // cannot be read back: the destination is erased to white. A source
        // bitmap can be read, and is copied by the engine.
        const bool fromDevice = !psoSrc || psoSrc->iType == STYPE_DEVICE;
        const DHPDEV pdev = psoDest->dhpdev ? psoDest->dhpdev : psoSrc ? psoSrc->dhpdev : nullptr;
        BOOL result = FALSE;
        return driver::ddiGuard(result, [&] {
            GDeviceNT* device = driver::deviceOfPdev(pdev);
            driver::runFaultProbe(INDEX_DrvCopyBits, device != nullptr);
            if (!device || !liveDevice(pdev)) return;
            result = TRUE;  // a fault from here drops the call
            result = fromDevice ? EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF)
                                : EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
        });
    }
    return driver::drawingCall(INDEX_DrvCopyBits, psoDest, driver::kCallKindGraphics,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteBand) {
            GBandBlitSources converted;
            return driver::bandBlitCall(device, pco, prclDest, [&](RECTL* target, CLIPOBJ* piece) {
                return device.copyBitsUnhooked(surface, psoSrc, piece, pxlo, target, pptlSrc,
                                               prclDest->right - prclDest->left, prclDest->bottom - prclDest->top,
                                               &converted);
            });
        }
        // A destination that is not the device surface is erased to white.
        if (routed == driver::kRouteNotDevice) return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
        if (routed != driver::kRouteDevice) return TRUE;
        return device.copyBits(psoSrc, pco, pxlo, prclDest, pptlSrc);
    });
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    return driver::drawingCall(INDEX_DrvTextOut, pso, driver::kCallKindText,
                               [&](GDeviceNT& device, int routed, SURFOBJ* surface) -> BOOL {
        if (routed == driver::kRouteDevice) {
            return driver::deviceTextOut(device, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque,
                                         pptlOrg, mix);
        }
        if (routed != driver::kRouteBand && routed != driver::kRouteBandOpaque)
            return routed == driver::kRouteNotDevice ? FALSE : TRUE;
        // Text in black keeps white text white: white is the band format's
        // own value, a palette index on 1- and 8-bit bands.
        // Deviation: a foreground that is not solid turns black too, not
        // only a solid colour. On a 1-bit band a grey or coloured text
        // comes as a halftone brush (as a fill of that colour does); it is
        // never white, and left as it is it printed grey where the vector
        // page prints the same text black.
        driver::WordRestore<ULONG> foreground(pboFore ? &pboFore->iSolidColor : nullptr);
        if (pboFore && device.printTextInBlack() &&
            pboFore->iSolidColor != GBandManager::whiteOf(surface->iBitmapFormat))
            pboFore->iSolidColor = 0;
        GBandManager& band = device.bandManager();
        if (routed == driver::kRouteBandOpaque) {
            // The glyphs went to the device in the first band; the other
            // bands get the call's own graphics.
            band.releaseCallState();
            return driver::paintTextGraphics(pso, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg);
        }
        if (band.isScaled() && driver::outlinesOnBand(band, pfo)) {
            return driver::bandGlyphOutlines(device, pso, surface, pstro, pfo, pco, prclExtra, prclOpaque, pboFore,
                                             pboOpaque, pptlOrg);
        }
        if (band.isScaled()) {
            return driver::bandGlyphMask(device, pso, surface, pstro, pfo, pco, prclExtra, prclOpaque, pboFore,
                                         pboOpaque, pptlOrg);
        }
        BOOL result = TRUE;
        CLIPOBJ* clip = pco;
        if (band.clipToBand(clip))
            result = EngTextOut(surface, pstro, pfo, clip, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
        band.releaseCallState();
        return result;
    });
}

void DrvDestroyFont(FONTOBJ* pfo) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvDestroyFont, false);
        if (!pfo) return;
        releaseFontObject(pfo->iUniq);
        // The text path's record of the font goes with the font.
        GTextFontRecord::release(pfo);
    });
}

ULONG DrvFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                        PVOID pvOut) {
    if (pso) {
        ULONG result = 0;
        return driver::ddiGuard(result, [&] {
            GDeviceNT* device = driver::deviceOfSurface(pso);
            driver::runFaultProbe(INDEX_DrvFontManagement, device != nullptr);
            GDeviceNT* live = device ? liveDevice(pso->dhpdev) : nullptr;
            if (!live) return;
            SURFOBJ* surface = pso;
            driver::DeviceRoute route(*live);
            switch (driver::routeDrawingCall(&route, surface, driver::kCallKindGeneral)) {
            case driver::kRouteDevice: result = live->fontManagement(pfo, iMode, cjIn, pvIn, cjOut, pvOut); break;
            case driver::kRouteBand:
                result = live->fontManagementUnhooked(pfo, iMode, cjIn, pvIn, cjOut, pvOut);
                live->bandManager().releaseCallState();
                break;
            default: break;  // not the device surface
            }
        });
    }
    ULONG result = 0;
    return driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvFontManagement, false);
        if (iMode != QUERYESCSUPPORT || cjIn != driver::kEscapeQuerySize || !pvIn) return;
        ULONG escape;
        std::memcpy(&escape, pvIn, sizeof escape);
        if (escape == driver::kFaceNameEscape) result = driver::lastDeviceEscapeFlag();
    });
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    ULONG result = 0;
    return driver::ddiGuard(result, [&] {
        GDeviceNT* device = driver::deviceOfSurface(pso);
        driver::runFaultProbe(INDEX_DrvEscape, device != nullptr);
        GDeviceNT* live = device ? liveDevice(pso->dhpdev) : nullptr;
        if (live) result = live->escape(iEsc, cjIn, pvIn, cjOut, pvOut);
    });
}

ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* /*pco*/, RECTL* /*prcl*/, ULONG cjIn, PVOID pvIn) {
    ULONG result = 0;
    return driver::ddiGuard(result, [&] {
        GDeviceNT* device = driver::deviceOfSurface(pso);
        driver::runFaultProbe(INDEX_DrvDrawEscape, device != nullptr);
        GDeviceNT* live = device ? liveDevice(pso->dhpdev) : nullptr;
        if (live) result = live->drawEscape(iEsc, cjIn, pvIn);
    });
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
    return surfaceDeviceCall(INDEX_DrvStartBanding, pso, [&](GDeviceNT& device) { return device.startBanding(pptl); });
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
    return surfaceDeviceCall(INDEX_DrvNextBand, pso, [&](GDeviceNT& device) { return device.nextBand(pptl); });
}

ULONG DrvDitherColor(DHPDEV /*dhpdev*/, ULONG /*iMode*/, ULONG /*rgb*/, ULONG* /*pul*/) {
    ULONG result = DCR_HALFTONE;
    return driver::ddiGuard(result, [&] { driver::runFaultProbe(INDEX_DrvDitherColor, false); });
}
