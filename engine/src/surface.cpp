// Device surfaces and palettes of the engine stand-in. Handles are small
// numbers handed out from a counter (never addresses), so a stale or forged
// handle is simply not found.
#include "engine/ddi.h"
#include "engine/testing.h"
#include "drawing_internal.h"

#include <atomic>
#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Keeps the engine's surfaces and palettes in maps keyed by number, so that every handle a caller
// passes in is looked up and not dereferenced. A surface is created, tied to a device, locked to
// get at its SURFOBJ, unlocked and deleted; a deletion during a lock is finished by the last
// unlock. Two further maps hold what the host sets for a device: the DHPDEV that a lock copies
// into the SURFOBJ, and the style step that styleUnitPixels turns into a length. One mutex guards
// the maps and the handle counter, while the abort flag is atomic and is read without it.
constexpr ULONG kMaxPaletteEntries = 65536;
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

// Lock hands out the address of `object`, so a Surface must stay where it is for as long as it is
// in the map; the unique_ptr in g_surfaces sees to that. An entry marked `deleted` has at least
// one lock left, since the unlock that brings the count to 0 erases it.
struct Surface {
    SURFOBJ object{};
    FLONG hooks = 0;
    BOOL banding = FALSE;
    uint32_t locks = 0;
    bool deleted = false;
    std::vector<uint8_t> bits;  // the bits of a bitmap the engine allocated
};

// `colors` is filled for PAL_INDEXED alone and `masks` for PAL_BITFIELDS alone; in the other modes
// both keep their empty or zero defaults.
struct Palette {
    ULONG mode = 0;
    std::vector<ULONG> colors;
    FLONG masks[3] = {0, 0, 0};
};

std::mutex g_mutex;
uintptr_t g_nextHandle = kFirstHandle;
std::map<uintptr_t, std::unique_ptr<Surface>> g_surfaces;  // live and locked-deleted
std::map<uintptr_t, std::unique_ptr<Palette>> g_palettes;
std::map<HDEV, DHPDEV> g_devicePdevs;
// The style step of each device (x step, y step, denominator).
std::map<HDEV, std::array<LONG, 3>> g_styleSteps;
std::atomic<BOOL> g_abort{FALSE};

// Caller holds g_mutex. Surfaces and palettes draw from the same counter, which gives 0x1000,
// 0x1004, 0x1008 and so on; 0 is not among the values, so a null handle is not found.
uintptr_t nextHandle() {
    uintptr_t h = g_nextHandle;
    g_nextHandle += kHandleStep;
    if (g_nextHandle > UINT32_MAX) g_nextHandle = kFirstHandle;  // handles keep 32 bits
    return h;
}

// A live (not deleted) surface, or null. Caller holds g_mutex.
Surface* findSurface(HSURF hsurf) {
    auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
    if (it == g_surfaces.end() || it->second->deleted) return nullptr;
    return it->second.get();
}

// The surface whose object is pso (live or deleted but still locked).
std::map<uintptr_t, std::unique_ptr<Surface>>::iterator findByObject(const SURFOBJ* pso) {
    if (!pso) return g_surfaces.end();
    auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(pso->hsurf));
    // The address is compared as well as the handle: a caller's copy of a SURFOBJ carries the same
    // hsurf but is not the locked object, and must not release its lock. The handle is read
    // through pso, so pso must still point to readable memory.
    if (it != g_surfaces.end() && &it->second->object == pso) return it;
    return g_surfaces.end();
}

// The range takes in the run-length formats, which a device surface may name as its compatible
// format; EngCreateBitmap refuses them because bitsPerPixel gives 0.
bool validFormat(ULONG format) { return format >= BMF_1BPP && format <= BMF_8RLE; }

}  // namespace

extern "C" HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (sizl.cx <= 0 || sizl.cy <= 0 || !validFormat(iFormatCompat)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<Surface> surface(new (std::nothrow) Surface);
    if (!surface) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    uintptr_t h = nextHandle();
    // pvScan0 stays null from the value initialisation, as the engine has no bits for a device
    // surface; EngTextOut refuses such a target by that test.
    SURFOBJ& so = surface->object;
    so.dhsurf = dhsurf;
    so.hsurf = reinterpret_cast<HSURF>(h);
    so.sizlBitmap = sizl;
    so.iBitmapFormat = iFormatCompat;
    so.iType = STYPE_DEVICE;
    so.iUniq = static_cast<ULONG>(h);
    g_surfaces[h] = std::move(surface);
    return reinterpret_cast<HSURF>(h);
}

// Bits per pixel of a bitmap format the engine draws on (0 for others).
static ULONG bitsPerPixel(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

// Bitmaps larger than this are refused: the stand-in keeps them in memory.
static constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 31;

extern "C" HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    const ULONG bpp = bitsPerPixel(iFormat);
    if (sizl.cx <= 0 || sizl.cy <= 0 || bpp == 0 || lWidth < 0) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // `minimum` is the bytes a row needs, while the default stride rounds up to a multiple of 4.
    // For 5 pixels at 24 bits, 120 bits need 15 bytes and the stride becomes 16. A caller's lWidth
    // is taken as bytes per row and is refused if it is below the minimum.
    const uint64_t minimum = (uint64_t{bpp} * static_cast<uint64_t>(sizl.cx) + 7) / 8;
    uint64_t stride = lWidth ? static_cast<uint64_t>(lWidth)
                             : ((uint64_t{bpp} * static_cast<uint64_t>(sizl.cx) + 31) / 32) * 4;
    // The product is formed in 64 bits, where the largest LONG sizes at 32 bits per pixel still
    // fit, so the limit is tested against a value that has not wrapped.
    const uint64_t total = stride * static_cast<uint64_t>(sizl.cy);
    if (stride < minimum || total > kMaxBitmapBytes) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<Surface> surface(new (std::nothrow) Surface);
    if (!surface) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Bits passed in by the caller are used in place and must outlive the surface; bits allocated
    // here are zeroed and go when the Surface is destroyed. This is done before the mutex is
    // taken, so clearing a large bitmap does not hold up other threads.
    uint8_t* bits = static_cast<uint8_t*>(pvBits);
    if (!bits) {
        try {
            surface->bits.assign(static_cast<std::size_t>(total), 0);
        } catch (const std::bad_alloc&) {
            EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        bits = surface->bits.data();
    }
    SURFOBJ& so = surface->object;
    so.sizlBitmap = sizl;
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    so.cjBits = static_cast<ULONG>(total);
    so.pvBits = bits;
    if (fl & BMF_TOPDOWN) {
        so.fjBitmap = BMF_TOPDOWN;
        so.pvScan0 = bits;
        so.lDelta = static_cast<LONG>(stride);
    } else {
        // Without BMF_TOPDOWN the top row is the last one in memory and the step to the next row
        // is negative. With a stride of 16 and 3 rows, pvScan0 is bits + 32 and lDelta is -16, so
        // row 2 falls at bits + 0.
        so.pvScan0 = bits + (sizl.cy - 1) * stride;
        so.lDelta = -static_cast<LONG>(stride);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    uintptr_t h = nextHandle();
    so.hsurf = reinterpret_cast<HSURF>(h);
    so.iUniq = static_cast<ULONG>(h);
    g_surfaces[h] = std::move(surface);
    return reinterpret_cast<HBITMAP>(h);
}

extern "C" BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Surface* s = findSurface(hsurf);
    if (!s || !hdev) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s->object.hdev = hdev;
    s->hooks = flHooks;
    return TRUE;
}

extern "C" SURFOBJ* EngLockSurface(HSURF hsurf) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Surface* s = findSurface(hsurf);
    if (!s) return nullptr;
    // Looked up afresh at every lock, so a DHPDEV set or removed after the surface was associated
    // shows from the next lock on.
    auto pdev = g_devicePdevs.find(s->object.hdev);
    s->object.dhpdev = pdev == g_devicePdevs.end() ? nullptr : pdev->second;
    ++s->locks;
    return &s->object;
}

extern "C" void EngUnlockSurface(SURFOBJ* pso) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = findByObject(pso);
    if (it == g_surfaces.end() || it->second->locks == 0) return;
    // After two locks and a delete, the first unlock leaves the count at 1 and the SURFOBJ valid;
    // the second erases the surface, and pso dangles from then on. An unlock without a matching
    // lock has been turned away above, so the count cannot wrap below 0.
    if (--it->second->locks == 0 && it->second->deleted) g_surfaces.erase(it);
}

extern "C" BOOL EngDeleteSurface(HSURF hsurf) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
    if (it == g_surfaces.end() || it->second->deleted) return FALSE;
    // A locked surface is only marked, because a holder still uses its SURFOBJ and bits. The mark
    // hides it from findSurface at once: new locks fail and a second delete returns FALSE.
    if (it->second->locks > 0) it->second->deleted = true;
    else g_surfaces.erase(it);
    return TRUE;
}

extern "C" BOOL EngMarkBandingSurface(HSURF hsurf) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Surface* s = findSurface(hsurf);
    if (!s) return FALSE;
    s->banding = TRUE;
    return TRUE;
}

extern "C" BOOL EngCheckAbort(SURFOBJ* /*pso*/) { return g_abort.load(); }

extern "C" HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                     FLONG flGreen, FLONG flBlue) {
    // The limit on cColors applies to indexed palettes alone, as the other modes do not read the
    // count.
    if ((iMode != PAL_INDEXED && iMode != PAL_BITFIELDS && iMode != PAL_RGB &&
         iMode != PAL_BGR) ||
        (iMode == PAL_INDEXED && cColors > kMaxPaletteEntries)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<Palette> palette(new (std::nothrow) Palette);
    if (!palette) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    palette->mode = iMode;
    if (iMode == PAL_INDEXED) {
        // Without pulColors the palette still has cColors entries, all 0.
        palette->colors.assign(cColors, 0);
        if (pulColors)
            for (ULONG i = 0; i < cColors; ++i) palette->colors[i] = pulColors[i];
    } else if (iMode == PAL_BITFIELDS) {
        palette->masks[0] = flRed;
        palette->masks[1] = flGreen;
        palette->masks[2] = flBlue;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    uintptr_t h = nextHandle();
    g_palettes[h] = std::move(palette);
    return reinterpret_cast<HPALETTE>(h);
}

extern "C" BOOL EngDeletePalette(HPALETTE hpal) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_palettes.erase(reinterpret_cast<uintptr_t>(hpal)) ? TRUE : FALSE;
}

extern "C" void QVEng_SetDevicePdev(HDEV hdev, DHPDEV dhpdev) {
    if (!hdev) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (dhpdev) g_devicePdevs[hdev] = dhpdev;
    else g_devicePdevs.erase(hdev);
}

extern "C" void QVEng_SetDeviceStyleStep(HDEV hdev, LONG xStep, LONG yStep, LONG denominator) {
    if (!hdev) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only steps with all three values positive are stored, which lets styleUnitPixels divide by
    // the x step without a test; anything else removes the device's entry and brings back the
    // default of 1 pixel.
    if (xStep > 0 && yStep > 0 && denominator > 0) g_styleSteps[hdev] = {xStep, yStep, denominator};
    else g_styleSteps.erase(hdev);
}

// Gives the pixels one style unit covers, as denominator over x step: a step of 1, 1 over 3 gives
// 3.0. A surface without a device, or a device without a step, gets 1.0.
double engine::styleUnitPixels(const SURFOBJ* pso) {
    if (!pso || !pso->hdev) return 1.0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto step = g_styleSteps.find(pso->hdev);
    if (step == g_styleSteps.end()) return 1.0;
    // A line advances its style by the step each pixel along its major
    // axis; our devices step alike in x and y.
    return static_cast<double>(step->second[2]) / static_cast<double>(step->second[0]);
}

extern "C" void QVEng_SetAbort(BOOL abort) { g_abort = abort ? TRUE : FALSE; }

extern "C" int32_t QVEng_LiveSurfaces(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t n = 0;
    // Surfaces deleted but still locked remain in the map and are left out, so the count matches
    // the handles that can still be found.
    for (const auto& entry : g_surfaces)
        if (!entry.second->deleted) ++n;
    return n;
}

extern "C" int32_t QVEng_LivePalettes(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int32_t>(g_palettes.size());
}

extern "C" int QVEng_SurfaceInfo(HSURF hsurf, SIZEL* size, ULONG* format, FLONG* hooks,
                                 BOOL* banding) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Surface* s = findSurface(hsurf);
    if (!s) return 0;
    if (size) *size = s->object.sizlBitmap;
    if (format) *format = s->object.iBitmapFormat;
    if (hooks) *hooks = s->hooks;
    if (banding) *banding = s->banding;
    return 1;
}

extern "C" int QVEng_PaletteInfo(HPALETTE hpal, ULONG* mode, ULONG* count, ULONG* colors,
                                 ULONG capacity) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_palettes.find(reinterpret_cast<uintptr_t>(hpal));
    if (it == g_palettes.end()) return 0;
    const Palette& p = *it->second;
    if (mode) *mode = p.mode;
    // The count is the palette's full size even when `capacity` is smaller, so a caller can ask
    // with null `colors` first and then pass a large enough array. With 16 entries and a capacity
    // of 4, count is 16 and 4 colors are written.
    if (count) *count = static_cast<ULONG>(p.colors.size());
    if (colors)
        for (ULONG i = 0; i < capacity && i < p.colors.size(); ++i) colors[i] = p.colors[i];
    return 1;
}
