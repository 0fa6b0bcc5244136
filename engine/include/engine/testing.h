// Controls of the engine stand-in that only tests and the host use: fault
// injection, inspection, and the printer store. The driver never includes
// this header.
//
// The printer store is a directory (default "printers" in the working
// directory; QVEng_SetStoreDirectory changes it). Every Windows-style path
// the driver hands to the engine is mapped into it: "\SystemRoot\System32\",
// "\SystemRoot\" and a relative path all start at the store directory, '\'
// separates components, "." is skipped; a path with "..", a drive letter or
// any other ':' , or a leading separator after those prefixes is refused. So
// add-on modules live in <store>/spool/drivers/w32x86/2/.
//
// Each printer is a folder <store>/<name>/ holding:
//   printer-data.bin  the printer-data values (EngGetPrinterData/EngSetPrinterData)
//   data-file.bin     the printer's data file; the driver gets its path as
//                     "\SystemRoot\<name>\data-file.bin" (EngGetPrinterDataFileName)
// A printer handle (the hDriver of DrvEnablePDEV, the hPrinter of the
// spooler services) comes from QVEng_OpenPrinter; QVEng_PrinterDevice gives
// the engine device (hdev) that stands for it; QVEng_SetPrinterOutput names
// the file that EngWritePrinter appends the job's print stream to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ddi.h"

extern "C" {

// Makes the allocation that is `n` allocations from now fail (1 = the next
// one), and every later one too while `sticky` is set. 0 switches it off.
void QVEng_FailAllocationAfter(uint32_t n, int sticky);
// Number of EngAllocMem calls so far (failed ones included); a fault sweep
// counts a job's allocations with it.
uint64_t QVEng_AllocationCalls(void);
// Number of live blocks handed out by EngAllocMem and not yet freed.
int64_t QVEng_LiveAllocations(void);
// Size in bytes asked of the last EngAllocMem call (successful or not).
ULONG QVEng_LastAllocationSize(void);

// Debug output (EngDebugPrint, to stderr): on at start; 0 silences it (the
// fuzz targets do, so damaged input does not flood their output).
void QVEng_SetDebugOutput(int on);
// 1: from now on debug output is held back (up to 64 KiB) instead of
// written; 0: what was held is written, and later output goes out at once.
// qvprint holds it while a job runs, so that the first lines on standard
// error are its own account of the job.
void QVEng_HoldDebugOutput(int hold);

// Clock: EngQueryLocalTime answers *fields from now on; null goes back to the
// system's local time.
void QVEng_SetLocalTime(const ENG_TIME_FIELDS* fields);

// Module images: number of EngLoadImage calls so far (refused ones included)
// and number of images loaded and not yet unloaded (the built-in one excluded).
uint32_t QVEng_ImageLoadCalls(void);
int32_t QVEng_LoadedImages(void);

// Maps a Windows-style path as the image and file services do. Writes the
// NUL-terminated host path into out[0..cb) and answers 1; 0 when the path is
// refused or does not fit.
int QVEng_MapPath(LPCWSTR path, char* out, size_t cb);

// The printer store directory (a host path, absolute or relative to the
// working directory). Answers 1, or 0 for an empty or over-long path.
int QVEng_SetStoreDirectory(const char* dir);
const char* QVEng_StoreDirectory(void);

// Printer names are 1 to 200 bytes of UTF-8 without '/', '\\', ':', control
// characters or a leading '.', and are not "spool" or "system32" (any case).
int QVEng_IsValidPrinterName(const char* name);
// Creates the printer's folder (and the store directory). 1 when created or
// already there, 0 for a bad name or when the folder cannot be made.
int QVEng_CreatePrinter(const char* name);
// Opens a printer of the store: its handle, or null for a bad name, a missing
// folder or a damaged printer-data file. Opening a printer that is open
// already answers the same handle (one set of values per printer).
HANDLE QVEng_OpenPrinter(const char* name);
// Closes the handle (once per open); at the last close the output file, if
// any, is closed too.
void QVEng_ClosePrinter(HANDLE hPrinter);
// The engine device that stands for the printer (the hdev of DrvEnablePDEV).
HDEV QVEng_PrinterDevice(HANDLE hPrinter);
// Holds the printer's data values in memory: until the matching release,
// EngSetPrinterData changes only what EngGetPrinterData answers, and the
// printer-data file keeps the values as they were. Releasing with `keep`
// writes every change in one replacement of the file (1 on success; on a
// failure the values go back to those of the hold and 0 is answered);
// without `keep` the changes are undone. A configuration program that sets
// many values (a binary value's chunks) so writes them once, and an
// interrupted one leaves the file as it found it (a hold still taken at the
// printer's last close is undone). 1 on success, 0 for a bad handle or a
// hold already taken (or, for the release, none taken).
int QVEng_HoldPrinterData(HANDLE hPrinter);
int QVEng_ReleasePrinterData(HANDLE hPrinter, int keep);
// Opens the host file `path` as the job output of the printer (closing the
// current one first), creating it when missing. An existing file keeps its
// bytes until the first write or the closing call, which cut it to what the
// job writes. Null closes the current output; the close is checked. 1 on
// success; 0 when the file cannot be opened or, for null, when the output
// had failed or its close failed (QVEng_PrinterOutputError tells why).
int QVEng_SetPrinterOutput(HANDLE hPrinter, const char* path);
// Like QVEng_SetPrinterOutput for a file descriptor the caller has open
// (standard output): the output writes to a duplicate of it, from where it
// stands, and never cuts or removes what it names. 1 on success.
int QVEng_SetPrinterOutputDescriptor(HANDLE hPrinter, int fd);
// Closes the current output of a job that never started: a file the output
// created is removed when nothing was written to it, an existing file is left
// as it was. 1 for a known printer.
int QVEng_DiscardPrinterOutput(HANDLE hPrinter);
// The errno of the first failure of the printer's output since it was set
// (opening it, a write, cutting or closing it; an injected write fault
// counts as EIO); 0 when none. Kept after the output is closed.
int QVEng_PrinterOutputError(HANDLE hPrinter);
// Bytes of the current (or last) output that reached the file.
uint64_t QVEng_PrinterOutputBytes(HANDLE hPrinter);

// EngWritePrinter writes every byte it is given or fails: a full disk (or
// quota) answers ERROR_DISK_FULL, any other failure ERROR_WRITE_FAULT;
// *pcWritten holds the bytes that did reach the file.
//
// Write faults of EngWritePrinter: after `bytes` bytes in all have been
// written, the write that would pass that total writes only up to it and
// fails; independently, the `calls`-th call from now fails without writing
// (1 = the next one). 0 switches a rule off; both count from this call.
void QVEng_FailWriteAfter(uint64_t bytes, uint32_t calls);
// Number of EngWritePrinter calls so far (failed ones included).
uint64_t QVEng_WritePrinterCalls(void);

// A test's look at each EngWritePrinter call before it writes: its number
// (as QVEng_WritePrinterCalls counts, this call included) and its size.
// A nonzero answer fails the call as an injected fault does (EIO, nothing
// written), so a test can fail a chosen call, or every call from one on,
// and note where in its caller's work it came. The hook runs with the
// printers' lock held: it must not call the engine. Null removes it.
typedef int (*QVEngWriteHook)(void* context, uint64_t call, uint32_t bytes);
void QVEng_SetWriteHook(QVEngWriteHook hook, void* context);

// Wide lines are rendered through FreeType's outline rasterizer, which
// gives up on a box whose cells pass its pool (an edge nearly along a row
// across a wide figure) or whose outline reaches past what it takes. Such
// a box is halved across until each part renders (*halvings counts the
// boxes halved); a column of 8 pixels or fewer it still gives up on goes
// to the run rasterizer that fills use (*runFallbacks counts those). Both
// count from the start of the process. Either may be null.
void QVEng_OutlineRasterizerCounts(uint64_t* halvings, uint64_t* runFallbacks);

}  // extern "C"

// ---------------------------------------------------------------------------
// Spooler information, forms, code pages and module files.
//
// A printer's spooler information (EngGetPrinter level 2) is kept in its
// folder: printer-info.txt (UTF-8 lines "driver=", "port=", "server=";
// an empty server is a local printer), devmode.bin (the stored DEVMODE, at
// most QVENG_MAX_DEVMODE bytes) and forms.txt (one form a line: flags, size
// and imageable area as decimal numbers, then the name, separated by tabs).
// Without printer-info.txt the printer uses the driver name
// QVENG_DEFAULT_DRIVER_NAME and the port QVENG_DEFAULT_PORT_NAME; without
// forms.txt it has no forms. The printer name is the folder's name.

#define QVENG_DEFAULT_DRIVER_NAME "QV Printer Driver"
#define QVENG_DEFAULT_PORT_NAME "FILE:"
#define QVENG_MAX_DEVMODE 65536u
#define QVENG_MAX_FORMS 4096u

extern "C" {

// Writes the printer's spooler information (null or "" server: local).
// Names are UTF-8 of at most 200 bytes without control characters. 1 on
// success, 0 for a bad handle or name or when the file cannot be written.
int QVEng_SetPrinterInfo(HANDLE hPrinter, const char* driverName, const char* portName,
                         const char* serverName);
// Stores (size > 0) or removes (null or size 0) the printer's DEVMODE.
int QVEng_SetPrinterDevMode(HANDLE hPrinter, const void* devMode, size_t size);

// One spooler form: name in UTF-8 (1 to 200 bytes, no control characters).
struct QVEngForm {
    DWORD flags;
    const char* name;
    SIZEL size;
    RECTL imageableArea;
};
// Replaces the printer's forms (count 0 removes them all).
int QVEng_SetPrinterForms(HANDLE hPrinter, const QVEngForm* forms, size_t count);

}  // extern "C"

// ---------------------------------------------------------------------------
// The seal of a printer's stored files.
//
// Each file of a printer that the engine writes (printer-data.bin,
// devmode.bin, printer-info.txt, forms.txt) and the data file the model tool
// writes (data-file.bin) ends in a seal: the crc32 (zlib) of every byte
// before it. A binary file ends in the eight bytes "QVSL" and the crc
// (u32, little-endian), as the driver's spool files do; a text file in the
// line "seal=" and the crc as 8 lowercase hex digits. The engine checks the
// seal of each file it reads and hands out the bytes without it; a file
// whose seal does not match is damaged and not read (EngGetPrinter and
// EngEnumForms fail with ERROR_INVALID_DATA, a printer whose values file is
// damaged does not open). A file without a seal is one of a printer made
// before the files were sealed: it is read as it is. One byte changed in a
// sealed file is either found by its seal or, when it changed the seal's
// mark, leaves the file's bytes as they were.
//
// A printer tied to itself (QVEng_TiePrinter: `printer create` ties every
// printer it makes) has an identity, 16 random bytes, and every file the
// engine writes for it carries the identity in its seal: a binary file ends
// in the identity, "QVST" and the crc of the bytes and the identity; a text
// file's last line is "seal=" and that crc in 8 hex digits, " printer=" and
// the identity in 32 lowercase hex digits. A file copied from another
// printer's folder (of the same name in another store, or from a model)
// carries another identity, or none, and is told by it.
//
// Every stored file is opened without waiting and read only when it is a
// regular file within the size a file of its kind may have: a FIFO, a
// folder or a device put in its place, or a file larger than any such file
// (a sparse one of gigabytes), is refused at once.

#define QVENG_STORED_SEALED 0
#define QVENG_STORED_UNSEALED 1
#define QVENG_STORED_MISSING 2
#define QVENG_STORED_DAMAGED 3
#define QVENG_STORED_NOT_FILE 4   // not a regular file: a folder, a FIFO, a device
#define QVENG_STORED_TOO_LARGE 5  // larger than any stored file of its kind

extern "C" {

// What the stored file at the host path is: sealed and whole, without a
// seal, missing, damaged (its seal does not match, or it cannot be read),
// not a regular file, or larger than any stored file (256 MiB).
int QVEng_CheckStoredFile(const char* path);
// 1 when an open by the engine failed for want of file descriptors (the
// process's limit, EMFILE, or the system's, ENFILE) since the note was last
// cleared: of a stored file or a printer's folder, a file the driver opened
// through the engine's file services, a module, or a font file or folder
// of the font list. Such a file is neither missing nor damaged: the host
// says so rather than name it so.
int QVEng_DescriptorShortage(void);
void QVEng_ClearDescriptorShortage(void);
// Seals a file written whole without a seal (in the text form when `text`
// is set); a sealed file stays as it is. 1 on success.
int QVEng_SealStoredFile(const char* path, int text);
// Gives the open printer an identity of its own (new random bytes) and
// writes its values file again sealed with it; every file the engine writes
// for the printer from then on carries it. 1 on success, 0 for a bad handle,
// a hold taken or a values file that cannot be written.
int QVEng_TiePrinter(HANDLE hPrinter);
// Seals the stored file at `path` (sealed without an identity, or not
// sealed) anew with the printer's identity (in the text form when `text` is
// set). 0 for a printer without an identity, a damaged file or one that
// cannot be read or written.
int QVEng_TieStoredFile(HANDLE hPrinter, const char* path, int text);

// The code pages EngGetCurrentCodePage answers (the defaults are 437 and
// 1252); the ANSI one is also code page 0 of the conversions.
void QVEng_SetCodePages(USHORT oem, USHORT ansi);

// Number of modules loaded with EngLoadModule(ForWrite) and not yet freed.
int32_t QVEng_LoadedModules(void);

}  // extern "C"

// Reads the stored file at the host path (at most `limit` bytes without its
// seal): its bytes without the seal into `bytes` and the printer identity
// its seal holds into `identity` (32 lowercase hex digits, "" for none).
// Answers the states of QVEng_CheckStoredFile; the bytes are there only for
// QVENG_STORED_SEALED and QVENG_STORED_UNSEALED, and a file over the limit
// is QVENG_STORED_TOO_LARGE.
int QVEng_ReadStoredFile(const char* path, size_t limit, std::string& bytes, std::string& identity);

// ---------------------------------------------------------------------------
// Surfaces and palettes.

extern "C" {

// Which driver PDEV an engine device stands for (EngLockSurface fills
// SURFOBJ::dhpdev from it). The host calls it after DrvEnablePDEV and again
// after DrvResetPDEV; a null dhpdev removes the binding.
void QVEng_SetDevicePdev(HDEV hdev, DHPDEV dhpdev);
// The style step the device's PDEV reported (GDIINFO's xStyleStep,
// yStyleStep, denStyleStep): the engine draws cosmetic styled lines on the
// device's surfaces with it. Zeros forget it.
void QVEng_SetDeviceStyleStep(HDEV hdev, LONG xStep, LONG yStep, LONG denominator);
// What EngCheckAbort answers from now on (FALSE at start).
void QVEng_SetAbort(BOOL abort);
// Surfaces and palettes created and not yet deleted.
int32_t QVEng_LiveSurfaces(void);
int32_t QVEng_LivePalettes(void);
// A live surface's size, format, hooks and banding mark (any pointer may be
// null). 1 for a live surface, 0 otherwise.
int QVEng_SurfaceInfo(HSURF hsurf, SIZEL* size, ULONG* format, FLONG* hooks, BOOL* banding);
// A live palette's mode and entry count; the entries are copied into
// colors[0..min(count, capacity)). 1 for a live palette, 0 otherwise.
int QVEng_PaletteInfo(HPALETTE hpal, ULONG* mode, ULONG* count, ULONG* colors, ULONG capacity);

}  // extern "C"

// ---------------------------------------------------------------------------
// Drawing objects.

extern "C" {

// Makes an engine clip (EngCreateClip) a clip of these rectangles: DC_RECT
// for one, DC_COMPLEX (TC_RECTANGLES) for more, bounds their union. 0 for a
// clip the engine did not make.
int QVEng_SetClipRectangles(CLIPOBJ* pco, const RECTL* rects, ULONG count);
// Makes an engine clip the region inside a path (alternate or winding
// fill), as the engine makes an application's clip path a clip region:
// rectangles of the pixels at least half covered (the pixels a fill of the
// path draws), in bands: rows alike joined, bands top to bottom, a band's
// rectangles left to right. 0 when the engine had no memory, a point lies
// beyond 2,097,152 pixels or the clip is not the engine's.
int QVEng_SetClipPath(CLIPOBJ* pco, PATHOBJ* ppo, BOOL winding);
// The same, only the part within `bounds` (all of it when null), and -1,
// the clip left as it was, when that part would take more than `limit`
// rectangles (0: no limit). The work grows with the rows the path's edges
// cross within the bounds, not with the square of its size.
int QVEng_SetClipPathWithin(CLIPOBJ* pco, PATHOBJ* ppo, BOOL winding, const RECTL* bounds, ULONG limit);
// Makes an engine clip the same clip as another engine clip (its region,
// bounds and complexities); the two share the region's rectangles, so a
// large region is made once and lent to each drawing. 0 when either clip
// is not the engine's.
int QVEng_CopyClip(CLIPOBJ* pco, CLIPOBJ* source);
// An engine brush: solid when solidColor is not 0xFFFFFFFF, else a hatch
// (0-5) or a pattern (hatch 6 or more, the pattern bitmap's surface). The
// first BRUSHOBJ_pvGetRbrush asks `realize` (the driver's DrvRealizeBrush)
// with the target surface, the pattern and the translation given here.
BRUSHOBJ* QVEng_CreateBrush(ULONG solidColor, ULONG hatch, HSURF pattern, XLATEOBJ* xlate, SURFOBJ* target,
                            PFN_DrvRealizeBrush realize);
// Frees the brush and its realization.
void QVEng_DeleteBrush(BRUSHOBJ* pbo);
// How often the driver was asked to realize the brush.
uint32_t QVEng_BrushRealizations(BRUSHOBJ* pbo);
// The brush's hatch, pattern and translation; 0 for a brush the engine did
// not make.
int QVEng_BrushInfo(BRUSHOBJ* pbo, ULONG* hatch, HSURF* pattern, XLATEOBJ** xlate);
// Paths, clips and brushes made and not yet deleted.
int32_t QVEng_LiveDrawingObjects(void);

}  // extern "C"

// ---------------------------------------------------------------------------
// Fonts and strings.
//
// The font list holds every face of the TrueType files (.ttf, .ttc) of the
// font directory, in file-name order, a collection's members in their
// order. The directory is /usr/share/fonts/truetype/dejavu until
// QVEng_SetFontDirectory changes it; until then every other installed font
// with TrueType outlines (TrueType and OpenType-TrueType files, as
// fontconfig lists them) follows, in file-name order.

extern "C" {

// Sets the font directory and forgets the list (read again when next used).
// 1, or 0 for an empty or over-long path. Null goes back to the start: the
// default directory followed by every other installed font.
int QVEng_SetFontDirectory(const char* dir);
// Number of faces in the list.
ULONG QVEng_FontCount(void);
// The path, face index and full name (UTF-8) of a face of the list; any
// output may be null. 1, or 0 beyond the list or when an output is short.
int QVEng_FontInfo(ULONG index, char* path, size_t cbPath, ULONG* faceIndex, char* fullName, size_t cbName);
// The face of the list that the system's font configuration (fontconfig)
// matches to the family name `name`, which may end with style words
// (Regular, Roman, Book, Bold, Italic, Oblique: "Helvetica Bold Italic"):
// the family itself or a face the configuration gives as its substitute
// (a metric-compatible face for Helvetica, Times, Courier, Arial, Times New
// Roman, Courier New), with TrueType outlines. Its full name goes to
// `fullName` (UTF-8). 1, or 0 when the configuration knows no face for the
// name (only its generic family's default), that face is not in the list,
// or `fullName` is short.
int QVEng_MatchFont(const char* name, char* fullName, size_t cbName);
// The same, and in `simulations` (when not null) the styles the name asks
// for that the matched face lacks, which the engine simulates on it as the
// platform's engine does: FO_SIM_BOLD for bold asked of a face lighter than
// semibold ("Noto Mono Bold" where the family has only its regular face),
// FO_SIM_ITALIC for italic or oblique asked of an upright face; 0 when the
// face has the style or nothing matches.
int QVEng_MatchFontStyle(const char* name, char* fullName, size_t cbName, FLONG* simulations);

// What a font object is made from. Exactly one source: a file (path and
// face index), a face of the list by full name, or a file image in memory
// (data and size; the engine keeps a copy). A font object over an image
// FreeType cannot open is still made, so the driver's reading of damaged
// files can be tried: its metrics are then empty and it serves no glyphs.
struct QVEngFontSpec {
    const char* path;
    ULONG faceIndex;
    const char* fullName;
    const void* data;
    size_t size;
    // Pixels per em across and down (0: 100 each).
    ULONG ppemX;
    ULONG ppemY;
    // FO_SIM_BOLD, FO_SIM_ITALIC, FO_VERT_FACE ('@' before the family name)
    // and FO_TYPE_RASTER (a raster font; TrueType otherwise).
    FLONG flags;
    // The transform after the scaling: an anticlockwise rotation in degrees
    // and mirroring of the notional x or y axis.
    float angle;
    int mirrorX;
    int mirrorY;
    // When set, the font object's iUniq is `iUniq` (0 included); otherwise
    // the next value of the engine's counter, which is never 0.
    int fixedUniq;
    ULONG iUniq;
    // sizLogResPpi (0: 600 each).
    LONG resX;
    LONG resY;
};
// A new font object, or null when the source cannot be read. Font objects
// made from the same file share one image of it, read when the first of
// them is made and freed with the last. The glyphs font objects have
// served (bits, paths) stay in one cache of all font objects while it has
// room, the least recently asked for leaving first: asking again answers
// the same data, from the cache or rendered anew. What FONTOBJ_cGetGlyphs
// answers stays valid until the next request to the same font object.
FONTOBJ* QVEng_CreateFont(const QVEngFontSpec* spec);
void QVEng_DeleteFont(FONTOBJ* pfo);
// Font objects made and not yet deleted.
int32_t QVEng_LiveFonts(void);
#define QVENG_GLYPH_CACHE_BYTES (16u << 20)
// The glyph cache's bound in bytes (QVENG_GLYPH_CACHE_BYTES at first), and
// the bytes it holds now. A glyph larger than the room the cache can make
// is not kept: its font object holds it only as its last answer.
size_t QVEng_GlyphCacheLimit(void);
// Sets the bound (at least 1); the cache gives up glyphs to fit at once.
// Answers the bound before.
size_t QVEng_SetGlyphCacheLimit(size_t bytes);
size_t QVEng_GlyphCacheBytes(void);

// A string of `count` UTF-16 characters in the font, its first character's
// origin at `origin`: glyph handles (the face's glyph indices), positions
// along the rotated baseline from the unhinted advances, SO_HORIZONTAL and
// default placement (ulCharInc set for a fixed-pitch face). STROBJ_bEnum
// hands the glyphs out in batches of `batch` (0: all at once). The code
// page is the ANSI code page unless `codePage` is nonzero. Null for a font
// object the engine did not make.
STROBJ* QVEng_CreateString(FONTOBJ* pfo, const WCHAR* text, ULONG count, POINTL origin, ULONG batch,
                           DWORD codePage);
void QVEng_DeleteString(STROBJ* pstro);

}  // extern "C"
