// The 26 DDI entry points the driver hands to the engine in its DRVFN table.
// Each runs its body in the DDI guard (ddi_guard.h).
#pragma once

#include "engine/ddi.h"

#include <cstdint>
#include <functional>

class GBandManager;
class GDeviceNT;

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
               POINTL* pptlBrush, ROP4 rop4);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix);
void DrvDestroyFont(FONTOBJ* pfo);
ULONG DrvFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn,
                        ULONG cjOut, PVOID pvOut);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn,
                    PVOID pvIn);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);

namespace driver {

// The escape-513 answer of the device enabled last, for DrvFontManagement
// without a surface; the Windows NT device writes it at every successful
// PDEV enable.
void setLastDeviceEscapeFlag(ULONG flag);
ULONG lastDeviceEscapeFlag();

// The fallbacks of the path calls for a generator that cannot clip to
// complex regions.
// Where a run of a clipped line starts or stops along the line, in 28.4.
FIX lineRunPosition(int64_t delta, LONG run, int64_t major);
// The path cut by the clip into the kept segments (a move-to and one
// line-to each), to be deleted by the caller; null when nothing is kept
// (`failed` false) or memory ran out (`failed` true). Lines without
// extent are left out.
PATHOBJ* clipLinePath(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla, bool& failed);
// Whether the path is one closed axis-parallel rectangle (4 points, or 5
// whose last is the first); its corners P0 and P2 in `corners`.
bool closedRectangle(PATHOBJ* ppo, POINTFIX corners[2]);

// The band loop of the path calls: the path scaled to the band when the
// band is, the clip cut into band pieces, `draw` called per piece with the
// path and the piece; the last answer, TRUE when no piece is left. The
// band's call state is released afterwards.
BOOL bandPathCall(GDeviceNT& device, PATHOBJ* ppo, CLIPOBJ* pco, const std::function<BOOL(PATHOBJ*, CLIPOBJ*)>& draw);
// The band loop of the blit calls: the target rectangle scaled to the band,
// `draw` called per band clip piece with it; the last answer, TRUE when no
// piece is left. The band's call state is released afterwards.
BOOL bandBlitCall(GDeviceNT& device, CLIPOBJ* pco, RECTL* target, const std::function<BOOL(RECTL*, CLIPOBJ*)>& draw);
// The outline of a clip whose rectangles form one vertical stack (each row
// starting where the one above ends and overlapping it), as one closed
// figure in 28.4; null when the rectangles do not form one, when the
// outline needs more than 1024 points, or without memory.
PATHOBJ* outlineClipRectangles(CLIPOBJ* pco);
// The engine's brush origin for a band (the page's origin, in the page's
// units from the band's corner) in the band's dots, in `scaled`; null for
// none. The band's drawing is scaled to the page's printed size, and a
// brush's pattern (a hatch, a halftone's cells) must start where the
// page's origin lands too: left in the page's units it started elsewhere
// on every band after the first, a seam across a hatch at each band's
// edge.
POINTL* bandBrushOrigin(const GBandManager& band, POINTL* origin, POINTL& scaled);
// DrvPaint into the band surface.
BOOL bandPaint(GDeviceNT& device, SURFOBJ* surface, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* origin, MIX mix);

}  // namespace driver
