// The graphics-engine interface as the driver sees it: the DDI types and
// constants and the engine services the driver calls. Written for this
// project's engine stand-in; only what the driver uses is declared.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <climits>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef uint32_t FLONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef void* PVOID;
typedef void* HANDLE;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef ULONG_PTR SIZE_T;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct HSEMAPHORE__* HSEMAPHORE;

extern "C" {

// Memory. Flags: FL_ZERO_MEMORY clears the block.
#define FL_ZERO_MEMORY 0x00000001
PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag);
void EngFreeMem(PVOID p);

// Semaphores: recursive, the owning thread may take one again.
HSEMAPHORE EngCreateSemaphore(void);
void EngDeleteSemaphore(HSEMAPHORE h);
void EngAcquireSemaphore(HSEMAPHORE h);
void EngReleaseSemaphore(HSEMAPHORE h);

// Last error of the calling thread.
void EngSetLastError(ULONG error);
ULONG EngGetLastError(void);

// Debug output.
void EngDebugPrint(const char* prefix, const char* format, va_list args);

}  // extern "C"

// ---------------------------------------------------------------------------
// Win32 error codes and printer-data value types the engine and driver use.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_OUTOFMEMORY 14
#define ERROR_WRITE_FAULT 29
#define ERROR_NOT_SUPPORTED 50
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MORE_DATA 234
#define ERROR_FILE_CORRUPT 1392

#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

// ---------------------------------------------------------------------------
// Handles of the DDI. All are opaque to the driver.
typedef struct HDEV__* HDEV;
typedef struct DHPDEV__* DHPDEV;
typedef struct HSURF__* HSURF;
typedef struct DHSURF__* DHSURF;
typedef struct HPALETTE__* HPALETTE;
typedef struct HBITMAP__* HBITMAP;
typedef ULONG HGLYPH;
typedef ULONG MIX;
typedef ULONG ROP4;
typedef LONG FIX;
typedef float FLOATL;

// A function of the driver handed to the engine in the DRVFN table. The
// engine casts it back to the entry point's own type before calling it
// (void (*)(void) is the one function type such casts accept cleanly).
typedef void (*PFN)(void);

struct POINTL { LONG x; LONG y; };
struct RECTL { LONG left; LONG top; LONG right; LONG bottom; };
struct SIZEL { LONG cx; LONG cy; };
typedef SIZEL SIZE;
struct POINTFIX { FIX x; FIX y; };  // 28.4 fixed point
struct RECTFX { FIX xLeft; FIX yTop; FIX xRight; FIX yBottom; };
union FLOAT_LONG { FLOATL e; LONG l; };
typedef POINTL* PPOINTL;
typedef RECTL* PRECTL;

// Records the driver only passes on for now; completed where a part of the
// driver reads their fields.
struct DEVMODEW;
struct COLORADJUSTMENT;
struct GLYPHPOS;

// ---------------------------------------------------------------------------
// The device's capability records answered at DrvEnablePDEV. The engine
// hands the driver buffers of cjCaps and cjDevInfo bytes; a driver copies no
// more than those sizes allow.

// Fixed-point decimal with four places (10000 = 1.0).
typedef LONG LDECI4;

struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};

#define LF_FACESIZE 32
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;  // millimetres
    ULONG ulVertSize;
    ULONG ulHorzRes;   // pixels
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    BYTE* pHTPatA;
    BYTE* pHTPatB;
    BYTE* pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
};

struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};

// ulTechnology.
#define DT_RASPRINTER 2

// flTextCaps.
#define TC_OP_CHARACTER 0x00000001
#define TC_OP_STROKE 0x00000002
#define TC_CP_STROKE 0x00000004
#define TC_CR_90 0x00000008
#define TC_CR_ANY 0x00000010
#define TC_SF_X_YINDEP 0x00000020
#define TC_SA_DOUBLE 0x00000040
#define TC_SA_INTEGER 0x00000080
#define TC_SA_CONTIN 0x00000100
#define TC_EA_DOUBLE 0x00000200
#define TC_IA_ABLE 0x00000400
#define TC_UA_ABLE 0x00000800
#define TC_SO_ABLE 0x00001000
#define TC_RA_ABLE 0x00002000
#define TC_VA_ABLE 0x00004000

// Halftoning.
#define HT_FLAG_HAS_BLACK_DYE 0x00000002
#define HT_FORMAT_1BPP 0
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7

// flGraphicsCaps.
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_DONTJOURNAL 0x00002000

// Bitmap formats and bitmap creation flags.
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008

// The drawing calls a device surface hooks (EngAssociateSurface).
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400

// Palette modes (EngCreatePalette).
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// Surfaces. iType: STYPE_*. The engine hands the driver's PDEV back in dhpdev
// for surfaces associated with one of the driver's devices.
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3
struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

// Clip regions.
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1
struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

struct BRUSHOBJ {
    ULONG iSolidColor;  // 0xFFFFFFFF: not a solid brush
    PVOID pvRbrush;
    FLONG flColorType;
};

struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};

struct XFORMOBJ {
    ULONG ulReserved;
};

struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
};

// iUniq must stay the first field: the driver keys its realized fonts on it.
struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
};

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

// ---------------------------------------------------------------------------
// Driver enabling: the table of entry points the driver hands to the engine.
struct DRVFN {
    ULONG iFunc;  // INDEX_Drv*
    PFN pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100

#define DDI_ERROR 0xFFFFFFFF
#define DCR_HALFTONE 2
#define QUERYESCSUPPORT 8
#define ED_ABORTDOC 1

// Engine function indices of the entry points.
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvDitherColor 13
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvPaint 17
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvDrawEscape 25
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvFontManagement 47
#define INDEX_DrvStartBanding 57
#define INDEX_DrvNextBand 58

// The types of the exported functions and of the entry points, for callers
// that look them up (the host) or cast them back from the DRVFN table.
typedef BOOL (*PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef void (*PFN_DrvDisableDriver)(void);
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                    HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                                    ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                    LPWSTR pwszDeviceName, HANDLE hDriver);
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV dhpdev);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                    SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                  BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs,
                                  MIX mix);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                         XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                         LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                         POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
typedef BOOL (*PFN_DrvPaint)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                             MIX mix);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                              XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                              BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                  CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                  POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                  POINTL* pptlMask, ULONG iMode);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                               RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                               BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
typedef void (*PFN_DrvDestroyFont)(FONTOBJ* pfo);
typedef ULONG (*PFN_DrvFontManagement)(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn,
                                       PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                               PVOID pvOut);
typedef ULONG (*PFN_DrvDrawEscape)(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl,
                                   ULONG cjIn, PVOID pvIn);
typedef BOOL (*PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
typedef BOOL (*PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);
typedef ULONG (*PFN_DrvDitherColor)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);

// ---------------------------------------------------------------------------
// Time, module images and the printer (spooler) services.
struct ENG_TIME_FIELDS {
    USHORT usYear;
    USHORT usMonth;
    USHORT usDay;
    USHORT usHour;
    USHORT usMinute;
    USHORT usSecond;
    USHORT usMilliseconds;
    USHORT usWeekday;  // 0 = Sunday
};
typedef ENG_TIME_FIELDS* PENG_TIME_FIELDS;

extern "C" {

// The local time (settable by the host and tests, see testing.h).
void EngQueryLocalTime(PENG_TIME_FIELDS ptf);

// Module images. Paths are Windows-style ("spool\drivers\w32x86\2\x.dll",
// "\SystemRoot\System32\...") and are mapped onto the printer store's
// directory; a path with ".." or one that leaves the store is refused. The
// image "ntdll.dll" is built into the engine. Null when refused or missing.
HANDLE EngLoadImage(LPCWSTR pwszDriver);
PVOID EngFindImageProcAddress(HANDLE hModule, LPCSTR lpProcName);
void EngUnloadImage(HANDLE hModule);

// The printer's data file (a wide path the image and file services accept),
// owned by the engine and valid while the printer stays open; null for an
// unknown device.
LPWSTR EngGetPrinterDataFileName(HDEV hdev);

// Printer-data values. EngGetPrinterData answers ERROR_SUCCESS, or
// ERROR_MORE_DATA with the size needed in *pcjNeeded (and the type) when
// cjSize is too small, or ERROR_FILE_NOT_FOUND when there is no such value.
// Value names are compared without regard to ASCII case.
DWORD EngGetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD* pType, BYTE* pData,
                        DWORD cjSize, DWORD* pcjNeeded);
DWORD EngSetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD dwType, const BYTE* pData,
                        DWORD cjData);

// Appends to the job's output file. FALSE with *pcWritten below cjBuf on a
// short or failed write (the last error says why).
BOOL EngWritePrinter(HANDLE hPrinter, const void* pBuf, DWORD cjBuf, DWORD* pcWritten);

}  // extern "C"

// The engine's floating-point object. Here an IEEE single.
struct FLOATOBJ {
    float f;
};
typedef FLOATOBJ* PFLOATOBJ;

inline void FLOATOBJ_SetFloat(PFLOATOBJ p, float f) { p->f = f; }
inline float FLOATOBJ_GetFloat(const FLOATOBJ* p) { return p->f; }
inline void FLOATOBJ_SetLong(PFLOATOBJ p, LONG l) { p->f = static_cast<float>(l); }
// Truncates towards zero; saturates out of range and answers 0 for NaN.
inline LONG FLOATOBJ_GetLong(const FLOATOBJ* p) {
    float f = p->f;
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<LONG>(f);
}
inline void FLOATOBJ_Add(PFLOATOBJ a, const FLOATOBJ* b) { a->f += b->f; }
inline void FLOATOBJ_Sub(PFLOATOBJ a, const FLOATOBJ* b) { a->f -= b->f; }
inline void FLOATOBJ_Mul(PFLOATOBJ a, const FLOATOBJ* b) { a->f *= b->f; }
inline void FLOATOBJ_Div(PFLOATOBJ a, const FLOATOBJ* b) { a->f /= b->f; }
inline void FLOATOBJ_Neg(PFLOATOBJ a) { a->f = -a->f; }
inline void FLOATOBJ_AddFloat(PFLOATOBJ a, float f) { a->f += f; }
inline void FLOATOBJ_MulLong(PFLOATOBJ a, LONG l) { a->f *= static_cast<float>(l); }
inline void FLOATOBJ_AddLong(PFLOATOBJ a, LONG l) { a->f += static_cast<float>(l); }
inline void FLOATOBJ_MulFloat(PFLOATOBJ a, float f) { a->f *= f; }
inline void FLOATOBJ_DivLong(PFLOATOBJ a, LONG l) { a->f /= static_cast<float>(l); }
inline BOOL FLOATOBJ_Equal(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f == b->f; }
inline BOOL FLOATOBJ_LessThan(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f < b->f; }
inline BOOL FLOATOBJ_GreaterThan(const FLOATOBJ* a, const FLOATOBJ* b) { return a->f > b->f; }

// ===========================================================================
// Native file and string routines of the built-in "ntdll.dll" image.
// The driver's kernel-mode file layer finds them by name with
// EngFindImageProcAddress(EngLoadImage(u"ntdll.dll"), "ZwCreateFile") etc.
// Paths given to ZwCreateFile are Windows-style and mapped onto the printer
// store like every other engine path; a refused path answers
// STATUS_OBJECT_PATH_SYNTAX_BAD. Names are compared exactly (the host's file
// system decides case). Sharing modes are accepted and not enforced.
// ===========================================================================

typedef LONG NTSTATUS;
typedef BYTE BOOLEAN;

#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000D)
#define STATUS_END_OF_FILE ((NTSTATUS)0xC0000011)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035)
#define STATUS_OBJECT_PATH_SYNTAX_BAD ((NTSTATUS)0xC000003B)
#define STATUS_TOO_MANY_OPENED_FILES ((NTSTATUS)0xC000011F)
#define STATUS_INVALID_INFO_CLASS ((NTSTATUS)0xC0000003)
#define STATUS_INFO_LENGTH_MISMATCH ((NTSTATUS)0xC0000004)
#define NT_SUCCESS(status) ((NTSTATUS)(status) >= 0)

typedef struct _LARGE_INTEGER {
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

// Lengths in bytes, without a terminator.
typedef struct _UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

typedef struct _ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PSTR Buffer;
} ANSI_STRING, *PANSI_STRING;

#define OBJ_CASE_INSENSITIVE 0x00000040

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

typedef struct _IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// Access rights.
#define DELETE 0x00010000
#define SYNCHRONIZE 0x00100000
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
// Sharing.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
// Dispositions.
#define FILE_SUPERSEDE 0
#define FILE_OPEN 1
#define FILE_CREATE 2
#define FILE_OPEN_IF 3
#define FILE_OVERWRITE 4
#define FILE_OVERWRITE_IF 5
// Attributes of a created file.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
// Create options.
#define FILE_SEQUENTIAL_ONLY 0x00000004
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE 0x00000040
#define FILE_RANDOM_ACCESS 0x00000800
#define FILE_DELETE_ON_CLOSE 0x00001000

// Information classes of ZwQueryInformationFile / ZwSetInformationFile.
#define FileStandardInformation 5
#define FilePositionInformation 14
#define FileEndOfFileInformation 20

typedef struct _FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
} FILE_STANDARD_INFORMATION;

typedef struct _FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
} FILE_POSITION_INFORMATION;

// Setting it makes the file exactly that long (cut, or grown with zeros).
typedef struct _FILE_END_OF_FILE_INFORMATION {
    LARGE_INTEGER EndOfFile;
} FILE_END_OF_FILE_INFORMATION;

// Signatures of the routines (reads and writes are synchronous: Event,
// ApcRoutine, ApcContext and Key are ignored; a null ByteOffset means the
// current position, which the transfer advances).
typedef NTSTATUS (*PFN_ZwCreateFile)(HANDLE* FileHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                                     PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize,
                                     ULONG FileAttributes, ULONG ShareAccess, ULONG CreateDisposition,
                                     ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
typedef NTSTATUS (*PFN_ZwClose)(HANDLE Handle);
typedef NTSTATUS (*PFN_ZwReadFile)(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                                   PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                                   PLARGE_INTEGER ByteOffset, ULONG* Key);
typedef NTSTATUS (*PFN_ZwWriteFile)(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                                    PIO_STATUS_BLOCK IoStatusBlock, const void* Buffer, ULONG Length,
                                    PLARGE_INTEGER ByteOffset, ULONG* Key);
typedef NTSTATUS (*PFN_ZwQueryInformationFile)(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                               PVOID FileInformation, ULONG Length, ULONG FileInformationClass);
typedef NTSTATUS (*PFN_ZwSetInformationFile)(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                             PVOID FileInformation, ULONG Length, ULONG FileInformationClass);
// ANSI text is taken as UTF-8. With AllocateDestination the buffer comes
// from the engine and RtlFreeUnicodeString gives it back.
typedef NTSTATUS (*PFN_RtlAnsiStringToUnicodeString)(PUNICODE_STRING DestinationString,
                                                     const ANSI_STRING* SourceString,
                                                     BOOLEAN AllocateDestinationString);
typedef void (*PFN_RtlFreeUnicodeString)(PUNICODE_STRING UnicodeString);
typedef void (*PFN_RtlInitAnsiString)(PANSI_STRING DestinationString, const char* SourceString);
typedef void (*PFN_RtlInitUnicodeString)(PUNICODE_STRING DestinationString, const WCHAR* SourceString);
typedef LARGE_INTEGER (*PFN_RtlConvertLongToLargeInteger)(LONG SignedInteger);
typedef LARGE_INTEGER (*PFN_RtlLargeIntegerAdd)(LARGE_INTEGER Addend1, LARGE_INTEGER Addend2);
typedef LARGE_INTEGER (*PFN_RtlLargeIntegerSubtract)(LARGE_INTEGER Minuend, LARGE_INTEGER Subtrahend);

// ===========================================================================
// Spooler information, forms, code pages and module files.
// ===========================================================================

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_LEVEL 124

extern "C" {

// Printer information of level 2: the strings and the DEVMODE live in the
// caller's buffer after the record. pServerName is null for a local printer;
// pDevMode is null when the printer has no stored DEVMODE. Fields this
// stand-in does not keep are null or 0.
struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    DEVMODEW* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
typedef PRINTER_INFO_2W PRINTER_INFO_2;

// Forms of level 1. Sizes in thousandths of a millimetre; the names live in
// the caller's buffer after the records.
#define FORM_USER 0x00000000
#define FORM_BUILTIN 0x00000001
#define FORM_PRINTER 0x00000002
struct FORM_INFO_1W {
    DWORD Flags;
    LPWSTR pName;
    SIZEL Size;
    RECTL ImageableArea;
};
typedef FORM_INFO_1W FORM_INFO_1;

// Both answer in two calls: with a buffer too small (or none) FALSE, the
// size needed in *pcbNeeded and last error ERROR_INSUFFICIENT_BUFFER; with
// room, TRUE and the records. A level other than 2 (EngGetPrinter) or 1
// (EngEnumForms) gives ERROR_INVALID_LEVEL, an unknown printer
// ERROR_INVALID_HANDLE.
BOOL EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);
BOOL EngEnumForms(HANDLE hPrinter, DWORD dwLevel, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded,
                  DWORD* pcReturned);

// The system's OEM and ANSI code pages.
void EngGetCurrentCodePage(USHORT* OemCodePage, USHORT* AnsiCodePage);

// Code-page conversion. Sizes and results are in bytes; code page 0 is the
// ANSI code page. A character the target has no code for becomes '?'; an
// incomplete character at the end of the source becomes '?' too. Converts
// until the source is used up or the target is full (a target of an odd
// size uses its even part) and answers the bytes written, or -1 for an
// unknown code page or bad arguments.
INT EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                           LPCSTR MultiByteString, INT BytesInMultiByteString);
INT EngWideCharToMultiByte(UINT CodePage, LPCWSTR WideCharString, INT BytesInWideCharString,
                           PSTR MultiByteString, INT BytesInMultiByteString);
// The same in the ANSI code page, with the bytes written in *BytesWritten
// (when not null).
void EngUnicodeToMultiByteN(PSTR MultiByteString, ULONG MaxBytesInMultiByteString,
                            ULONG* BytesInMultiByteString, LPCWSTR UnicodeString,
                            ULONG BytesInUnicodeString);
void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                            ULONG* BytesInUnicodeString, LPCSTR MultiByteString,
                            ULONG BytesInMultiByteString);

// Module files: a whole file as one view. Paths are Windows-style and
// mapped like the image paths (a refused path answers null). EngLoadModule
// opens an existing file for reading; EngLoadModuleForWrite opens it for
// reading and writing, creating it when missing and growing it to at least
// cjSizeOfModule bytes (0 keeps the size); the view's changes reach the
// file. EngMapModule answers the view and its size (null with size 0 for an
// empty file); EngFreeModule closes the module.
HANDLE EngLoadModule(LPCWSTR pwsz);
HANDLE EngLoadModuleForWrite(LPCWSTR pwsz, ULONG cjSizeOfModule);
PVOID EngMapModule(HANDLE h, ULONG* pSize);
void EngFreeModule(HANDLE h);

// The path a module was loaded with (NUL-terminated); FALSE for a handle
// that is not a loaded module.
BOOL EngGetFilePath(HANDLE h, WCHAR (*pDest)[MAX_PATH + 1]);

}  // extern "C"

// ===========================================================================
// Surfaces and palettes.
// ===========================================================================

extern "C" {

// A device-managed surface of the given size and format (BMF_*): no bits,
// the driver draws it through the hooked calls. Null for a size that is not
// positive or an unknown format (ERROR_INVALID_PARAMETER).
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Binds the surface to an engine device and records which drawing calls the
// driver hooks (HOOK_*). FALSE for an unknown surface or a null device.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// The surface object; dhpdev is the driver's PDEV bound to the surface's
// engine device (null before it is associated). Each lock needs an unlock.
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
// Deletes the surface (a locked one stays readable until its last unlock).
BOOL EngDeleteSurface(HSURF hsurf);
// The engine will play the pages of this surface band by band.
BOOL EngMarkBandingSurface(HSURF hsurf);
// TRUE when the job was cancelled.
BOOL EngCheckAbort(SURFOBJ* pso);

// A palette: PAL_INDEXED with cColors entries from pulColors (0x00BBGGRR;
// a null table gives black entries), PAL_BITFIELDS with the three masks,
// PAL_RGB or PAL_BGR. Null for any other mode or an over-long table.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);

}  // extern "C"

// ===========================================================================
// Drawing objects: paths, clips, brushes, colour translation.
// ===========================================================================

// PATHOBJ::fl.
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

// PATHDATA::flags.
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

// One record of a path's enumeration: its points belong to the engine and
// stay valid until the next PATHOBJ_bEnum of that path.
struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

// Clip enumeration.
#define CT_RECTANGLES 0
#define CD_RIGHTDOWN 0
#define CD_LEFTDOWN 1
#define CD_RIGHTUP 2
#define CD_LEFTUP 3
#define CD_ANY 4
// CLIPOBJ_cEnumStart's answer when the clip holds more rectangles than the
// limit asked for.
#define CLIPOBJ_ENUM_LIMIT_EXCEEDED 0xFFFFFFFF

// A batch of clip rectangles: the engine writes `c` and as many rectangles
// as the caller's buffer (cj bytes) holds.
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// One run of a clipped line, in whole pixels along the major axis from A.
struct RUN {
    LONG iStart;
    LONG iStop;
};
// A line of a path cut by a clip: the line from A to B and the runs of it
// that the clip keeps.
struct CLIPLINE {
    POINTFIX ptfxA;
    POINTFIX ptfxB;
    LONG lStyleState;
    ULONG c;
    RUN arun[1];
};

// LINEATTRS::fl, iJoin, iEndCap.
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0
#define JOIN_BEVEL 1
#define JOIN_MITER 2
#define ENDCAP_ROUND 0
#define ENDCAP_SQUARE 1
#define ENDCAP_BUTT 2

// Fill options of DrvFillPath / DrvStrokeAndFillPath.
#define FP_ALTERNATEMODE 1
#define FP_WINDINGMODE 2

// XLATEOBJ::flXlate.
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008

// Hatch indices of DrvRealizeBrush (a pattern brush has 6 or more).
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define HS_DDI_MAX 6

extern "C" {

// Paths. A path made by EngCreatePath starts empty; PATHOBJ_bMoveTo starts
// a figure, the others add to the current one (a figure that was never
// moved to starts at (0, 0)). FALSE when memory runs out or an argument is
// missing.
PATHOBJ* EngCreatePath(void);
void EngDeletePath(PATHOBJ* ppo);
BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx);
BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
// cptfx must be a multiple of 3 (control, control, end per curve).
BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo);
// Enumeration: records in figure order; each answer says whether another
// record follows. An empty path gives one record without points.
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// The bounds of the points (control points included); all 0 when empty.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
// The path's lines cut by a clip, one line at a time with as many runs as
// fit into cb bytes of the CLIPLINE. Curves are flattened. bEnumClipLines
// answers whether more lines follow.
void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla);
BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl);

// Clips. EngCreateClip makes a DC_TRIVIAL clip that a driver may turn into a
// rectangle clip by setting its bounds and complexities.
CLIPOBJ* EngCreateClip(void);
void EngDeleteClip(CLIPOBJ* pco);
// Starts an enumeration of the clip's rectangles (iType CT_RECTANGLES) in
// the direction asked; answers their number, or CLIPOBJ_ENUM_LIMIT_EXCEEDED
// when cLimit is not 0 and there are more. A DC_RECT clip (and a clip the
// engine did not make) enumerates its bounds.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills the next batch into pv (cj bytes: ULONG count and RECTLs);
// answers whether more rectangles follow.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pv);
// The clip's region as a new path, which the caller deletes with
// EngDeletePath: a region the engine made of a clip path as its outline
// (a closed figure round each piece and each hole, or, past 64 of them,
// one figure joining them along pixel edges), any other clip a closed
// figure per rectangle. Null without memory.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);

// Brushes. The driver's realization of an engine brush is a block the
// engine owns (freed with the brush); BRUSHOBJ_pvGetRbrush asks the driver
// to realize the brush (DrvRealizeBrush) the first time.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// The solid colour of a solid brush (a value of the surface's format). A
// pattern brush whose pixels all give one colour (the engine's halftone
// brush of a colour the surface has no value for: a grey or a colour on a
// 1-bit surface) answers that colour as 0x00RRGGBB; any other brush
// 0xFFFFFFFF.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Colour translation from the public fields: an index through the vector
// (indices past it answer 0), or the index itself for a trivial object.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo);

// Bitmaps: a surface with bits in memory (STYPE_BITMAP). lWidth is the row
// stride in bytes (0: computed, rows aligned to 4 bytes). With BMF_USERMEM
// and pvBits the caller's bits are used (cy x lWidth bytes), otherwise the
// engine allocates zeroed bits. Rows are top-down with BMF_TOPDOWN, else
// bottom-up (lDelta negative, pvScan0 at the last row in memory).
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);

}  // extern "C"

// ===========================================================================
// The engine's own drawing on bitmap surfaces (1, 4, 8, 16, 24 and 32 bits
// per pixel). Colours are values of the surface's format (palette indices,
// or 0x00RRGGBB for 24 and 32 bits). Mixes are binary raster operations,
// the foreground in the low byte. A clip of DC_TRIVIAL (or none) is the
// whole surface. FALSE for a surface without bits or a bad argument.
// A 1-bit surface is black (0) and white (1): colours drawn into one (a
// pattern or source translated to PAL_RGB or PAL_BGR values, or a 24- or
// 32-bit one read as it is) are halftoned, an 8 x 8 ordered dither of their
// luminance anchored at the brush origin (blits: the surface's origin;
// stretches: the halftone origin). A solid brush is an index, never
// dithered.
// ===========================================================================

extern "C" {

// Fills the rectangle (the whole surface when null) with the colour.
BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
// Fills the path with the brush: winding with FP_WINDINGMODE, else
// alternate. Curves are flattened.
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
// Strokes the path: geometric lines (LA_GEOMETRIC) with their width, joins
// and caps; cosmetic lines one pixel wide; styled lines dashed along the
// path (LA_ALTERNATE: every other pixel).
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
// Fills the clip's region with the brush.
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);

}  // extern "C"

extern "C" {

// Bit-block transfers onto bitmap surfaces. Source pixels (of any of the
// bitmap formats) go through the translation (none: taken as they are);
// each target pixel inside the target rectangle and the clip gets the
// ternary raster operation of pattern (the brush), source and destination,
// bit by bit: the ROP4's low byte where the mask is 1 (or without a mask),
// its high byte where the mask is 0. A BMF_4RLE or BMF_8RLE source is read
// through its runs as 8-bit indices. Every drawing function gives the
// surface it draws into a new iUniq.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
// A source copy (ROP4 0xCCCC).
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// A source copy from the source rectangle stretched (nearest pixel) onto
// the destination rectangle. Colours into a 1-bit surface are halftoned in
// the HALFTONE mode (the cell anchored at the halftone origin, none: the
// surface's) and take the nearer of black and white in the others; the
// colour adjustment is accepted and not used.
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);

}  // extern "C"

// ===========================================================================
// Fonts, glyphs, transforms and strings. A font object stands for one face
// of a TrueType file at one size; the engine serves its metrics, glyph
// bitmaps and outlines from the file.
// ===========================================================================

// FONTOBJ::flFontType.
#define RASTER_FONTTYPE 0x00000001
#define DEVICE_FONTTYPE 0x00000002
#define TRUETYPE_FONTTYPE 0x00000004
#define FO_TYPE_RASTER RASTER_FONTTYPE
#define FO_TYPE_DEVICE DEVICE_FONTTYPE
#define FO_TYPE_TRUETYPE TRUETYPE_FONTTYPE
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_VERT_FACE 0x00800000

// FONTOBJ_cGetGlyphs modes.
#define FO_HGLYPHS 0
#define FO_GLYPHBITS 1
#define FO_PATHOBJ 2

// XFORMOBJ_bApplyXform modes.
#define XF_LTOL 0
#define XF_INV_LTOL 1
#define XF_LTOFX 2
#define XF_INV_FXTOL 3

// XFORMOBJ_iGetFloatObjXform answers.
#define GX_IDENTITY 0
#define GX_OFFSET 1
#define GX_SCALE 2
#define GX_GENERAL 3

// STROBJ::flAccel.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100

// IFIMETRICS::fsSelection.
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// IFIMETRICS::flInfo.
#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_TECH_BITMAP 0x00000002
#define FM_INFO_RETURNS_OUTLINES 0x00000008
#define FM_INFO_RETURNS_BITMAPS 0x00000020
#define FM_INFO_1BPP 0x00000100
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00040000
#define FM_INFO_DBCS_FIXED_PITCH 0x00100000
#define FM_INFO_CONSTANT_WIDTH 0x00800000

// Character sets (IFIMETRICS::jWinCharSet).
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238

// Pitch and family (IFIMETRICS::jWinPitchAndFamily).
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

typedef SHORT FWORD;

// The metrics of a font face. The dp* fields are byte offsets from the
// start of the record to data that follows it (NUL-terminated UTF-16 names,
// a list of character sets ending with DEFAULT_CHARSET).
struct IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    LONG_PTR dpwszFamilyName;
    LONG_PTR dpwszStyleName;
    LONG_PTR dpwszFaceName;
    LONG_PTR dpwszUniqueName;
    LONG_PTR dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    LONG_PTR dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    BYTE panose[10];
};

// A glyph's bitmap: the offset of its top-left pixel from the character
// origin (y down, so negative above the baseline), its size, and rows of
// (cx + 7) / 8 bytes, the leftmost pixel in the most significant bit.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

union GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
};

// One glyph as FONTOBJ_cGetGlyphs hands it out. fxD is the advance in 28.4
// device units; fxA/fxAB the ink's start and end along the baseline,
// fxInkTop/fxInkBottom its extent above and below it.
struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
};

struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
};

// A transform as floating-point values: device = notional x M + D, with
// row vectors (x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy).
struct FLOATOBJ_XFORM {
    FLOATOBJ eM11;
    FLOATOBJ eM12;
    FLOATOBJ eM21;
    FLOATOBJ eM22;
    FLOATOBJ eDx;
    FLOATOBJ eDy;
};

extern "C" {

// The face's metrics; null for a font object the engine did not make.
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
// The notional-to-device transform of the font object.
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The whole file image behind the font (a collection stays whole) and its
// size; valid as long as the font object. Null (size 0) for a font object
// the engine did not make or one without a TrueType file.
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
// Glyphs of the font: with FO_GLYPHBITS a bitmap, with FO_PATHOBJ an
// outline (28.4 device units relative to the origin, y down, cubic curves).
// Answers the number of glyphs served (only cGlyph 1 is served) and sets
// *ppgd to a record valid until the next call for this font; 0 when the
// glyph does not exist or cannot be made.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);
// GX_SCALE or GX_GENERAL with the transform's values; DDI_ERROR for a
// transform the engine did not make or no output.
ULONG XFORMOBJ_iGetFloatObjXform(XFORMOBJ* pxo, FLOATOBJ_XFORM* pxfo);
// Applies the transform (XF_LTOL) or its inverse (XF_INV_LTOL) to cPoints
// POINTLs, rounding to the nearest integer. FALSE for another mode, a
// transform that cannot be inverted or a missing argument.
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);

// Strings: the glyphs of a line of text with their positions, handed out
// in batches.
void STROBJ_vEnumStart(STROBJ* pstro);
// The next batch: *pc glyph positions at *ppgp. TRUE when more follow,
// FALSE with the last one, DDI_ERROR for a string the engine did not make.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgp);
// The code page of the string's text (0 for a string the engine did not
// make).
DWORD STROBJ_dwGetCodePage(STROBJ* pstro);

// Text on a bitmap surface (1, 4, 8, 16, 24 or 32 bits per pixel): first
// the opaque rectangle (when given with its brush) through the mix's high
// byte, then each glyph's bits (FO_GLYPHBITS of the font object, unless the
// position carries them) at its position, the set bits through the mix's
// low byte with the foreground brush, then the extra rectangles (a list
// ended by an all-zero one, at most 64) with the foreground. All inside
// the clip; a mix byte of 0 is a copy of the brush. Solid brushes are the
// surface's values, so white (1, 255 or 0xFFFFFF) stays white. FALSE for a
// surface without bits or a missing string or font.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

}  // extern "C"
