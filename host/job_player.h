// The job player: plays a job description through the driver module's DDI
// entry points in the graphics engine's order, on a printer of the store,
// into an output file:
//
//   DrvEnablePDEV -> (engine device bound to the PDEV) -> DrvCompletePDEV ->
//   DrvEnableSurface -> lock the surface -> DrvStartDoc -> per page
//   DrvStartPage ... DrvSendPage -> DrvEndDoc (0, or ED_ABORTDOC for an
//   abort statement or after a failed call) -> unlock -> DrvDisableSurface ->
//   DrvDisablePDEV
//
// One player keeps its module loaded and enabled between jobs, as the
// spooler's driver server does, so a later job gets the device the driver
// kept from the earlier one.
//
// The DEVMODE of every PDEV is the printer's own from the store with the
// job's settings (paper, orientation, copies, duplex, resolution) written
// in. A page whose settings differ from the document's gets a new PDEV
// before it starts, as an application's reset of its device context does:
//
//   DrvEnablePDEV (the page's DEVMODE) -> DrvCompletePDEV -> DrvResetPDEV
//   (old, new) -> unlock -> DrvDisableSurface (old) -> DrvDisablePDEV (old)
//   -> DrvEnableSurface (new) -> lock
//
// On a surface the driver marked for banding, each page is played band by
// band: DrvStartBanding, the page's drawing moved to the band's origin,
// DrvNextBand, until the driver answers the origin (-1, -1), which ends the
// page (no DrvSendPage).
// Inside a page, `rect` statements go to the driver as DrvFillPath of a
// closed rectangle and `path` statements as DrvStrokePath or DrvFillPath
// (alternate or winding), each with an engine path, the clip in force (the
// whole surface, the rectangles of a `clip rect`, or the region inside the
// path of a `clip path`, as the engine makes a clip path a region), a
// solid brush of the statement's gray level in the PDEV's colour format or
// a hatch brush (lines of that gray on white, realized by
// DrvRealizeBrush; an rgb colour stands for the gray level) and, for
// strokes, the statement's pen: the one-pixel
// cosmetic pen (its dashes in style units) or a geometric pen of the
// width, dashes, cap, join and miter limit; `image` statements as
// DrvBitBlt (DrvStretchBlt when drawn at another size or mirrored, the
// destination rectangle turned as the engine gives a mirror) of a bitmap
// of the file's pixels; `text`
// statements as DrvTextOut of an engine string in the font object of the
// statement's family and size (job_fonts.h), its first character's origin
// on the baseline at the statement's X Y, in a solid brush of its colour
// (black by default), with no
// opaque or extra rectangles. The font objects live for the job: after
// DrvEndDoc each is given to DrvDestroyFont once. A call the surface does
// not hook is not sent.
#pragma once

#include "driver_module.h"
#include "image_file.h"
#include "job_description.h"
#include "job_fonts.h"

#include "engine/ddi.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The DDI entry points the player calls, taken from the driver's table.
struct DdiEntries {
    PFN_DrvEnablePDEV enablePDEV = nullptr;
    PFN_DrvCompletePDEV completePDEV = nullptr;
    PFN_DrvResetPDEV resetPDEV = nullptr;
    PFN_DrvEnableSurface enableSurface = nullptr;
    PFN_DrvStartDoc startDoc = nullptr;
    PFN_DrvStartPage startPage = nullptr;
    PFN_DrvSendPage sendPage = nullptr;
    PFN_DrvEndDoc endDoc = nullptr;
    PFN_DrvStrokePath strokePath = nullptr;
    PFN_DrvFillPath fillPath = nullptr;
    PFN_DrvStrokeAndFillPath strokeAndFillPath = nullptr;  // fills also outlined
    PFN_DrvBitBlt bitBlt = nullptr;
    PFN_DrvStretchBlt stretchBlt = nullptr;
    PFN_DrvStartBanding startBanding = nullptr;
    PFN_DrvNextBand nextBand = nullptr;
    PFN_DrvDisableSurface disableSurface = nullptr;
    PFN_DrvDisablePDEV disablePDEV = nullptr;
    PFN_DrvEscape escape = nullptr;  // raw printer data (passthrough statements)
    PFN_DrvTextOut textOut = nullptr;
    PFN_DrvDestroyFont destroyFont = nullptr;
    PFN_DrvRealizeBrush realizeBrush = nullptr;  // hatch brushes

    // False (and a reason) when the table lacks one of them.
    bool take(const DriverModule& module, std::string& error);
};

// How a job went.
struct JobReport {
    bool ok = false;            // played to its end (or its abort statement) with no failed call
    bool aborted = false;       // DrvEndDoc was called with ED_ABORTDOC
    std::size_t abortLine = 0;  // the abort statement's line (0: none)
    std::string failedCall;     // the first entry point that failed ("StartPage"), or empty
    ULONG error = 0;            // the engine's last error right after that call
    std::size_t pagesSent = 0;  // pages that DrvSendPage took
    // The system's reason (errno) when the print stream could not be written
    // whole to the output file, whatever the driver answered; 0 when it was.
    int outputError = 0;
    std::size_t pdevResets = 0; // pages that took their own DEVMODE through DrvResetPDEV
    std::size_t drawingsSent = 0;  // drawing calls the driver took
    // Lines for the user, without the program's prefix. A job a failed call
    // stopped: first what happened to it in the user's terms with the job
    // file and line ("job.job:7: the job stopped at page 2: ..."), then what
    // explains it, then the driver's words ("driver: StartPage failed
    // (error 1906)"). Also set-up problems, warnings, the abort. A stream
    // that could not be written whole is one line naming the file and the
    // system's reason instead of the calls that failed for it.
    std::vector<std::string> messages;
};

class JobPlayer {
public:
    JobPlayer() = default;
    ~JobPlayer();
    JobPlayer(const JobPlayer&) = delete;
    JobPlayer& operator=(const JobPlayer&) = delete;

    // Loads the driver module at `modulePath`, enables the driver and takes
    // the entry points the player calls.
    bool open(const std::string& modulePath, std::string& error);
    // Disables the driver and unloads the module.
    void close();
    bool isOpen() const { return open_; }
    // A failed job's stream, as far as the driver wrote it, still takes the
    // output's place (for looking at what was written; off by default).
    void setKeepFailedStreams(bool keep) { keepFailedStreams_ = keep; }
    const DriverModule& module() const { return module_; }
    const DdiEntries& entries() const { return ddi_; }

    // Plays `job` on the store's printer `printerName` (several threads may
    // play jobs on different printers at once); the print stream goes to a
    // new file beside `outputPath` (output_file.h), closed at the end and
    // the close checked, which takes the place of `outputPath` when the job
    // ended well; after a failure `outputPath` is left as it was. An output
    // that is the job's file, one of its images or a file of the printer
    // store is refused before anything is sent, and so is a job that prints
    // nothing (no page, or an abort before the first).
    JobReport play(const job::JobDescription& job, const std::string& printerName, const std::string& outputPath);
    // The same for a job read a page at a time from `reader` (opened, the
    // file checked first with checkJobFile): a fault found in the file
    // while playing ends the job as a failed call does, with the reader's
    // message.
    JobReport play(job::JobReader& reader, const std::string& printerName, const std::string& outputPath);

private:
    using NextChunk = std::function<bool(std::vector<job::Statement>&, std::string&)>;
    // `whole`: all the job's statements when they are at hand (their images
    // are decoded and their fonts checked before anything is sent), else
    // null. `source` names the job in messages (may be empty).
    // `checked`: the reader of a job read a page at a time, with what its
    // checking pass noted for the printer and the job's image files (null:
    // the session notes them from `whole`).
    JobReport playChunks(const NextChunk& nextChunk, const std::vector<job::Statement>* whole,
                         const std::string& source, const std::string& printerName,
                         const std::string& outputPath, const job::JobReader* checked = nullptr);

    DriverModule module_;
    // The module's file, which no job's output may be.
    std::string modulePath_;
    DdiEntries ddi_;
    bool open_ = false;
    bool keepFailedStreams_ = false;
    // Jobs may be played on several threads at once (one per printer).
    std::atomic<DWORD> nextJobId_{1};
};

// Where drawing statements go: the locked device surface, the drawing
// calls it hooks (HOOK_*) and the PDEV's colour format (DEVINFO's
// iDitherFormat: BMF_24BPP colours are 0x00RRGGBB, BMF_8BPP gray indices,
// BMF_1BPP 0 black and 1 white).
// `offset` is the origin of the band being replayed: every coordinate is
// moved by minus that much.
struct DrawingTarget {
    SURFOBJ* surface = nullptr;
    FLONG hooks = 0;
    ULONG colorFormat = BMF_24BPP;
    POINTL offset{0, 0};
    // The job's decoded image files by path (null: images are not sent).
    const std::map<std::string, image::Pixels>* images = nullptr;
    // The job's font objects (null: text is not sent), and the PDEV's
    // resolution (GDIINFO's ulLogPixelsX and Y) that point sizes scale to.
    jobfont::JobFonts* fonts = nullptr;
    LONG dpiX = 600;
    LONG dpiY = 600;
    // The page's clip statement in force (null: the page).
    const job::Clip* clip = nullptr;
    // The engine's region of that statement when it is a clip path, made
    // once for this offset (setClipRegion) and lent to each drawing; null:
    // made for each drawing.
    CLIPOBJ* clipRegion = nullptr;
};

// The most rectangles of pixels the region of a clip path may take on a
// page (or a band of one): beyond it the printer would get millions of
// rectangles for one clip, and the clip is refused.
inline constexpr ULONG kMaxClipRectangles = 2000000;

enum class ClipRegion { Made, NoMemory, TooComplex };
// Makes `pco` the engine's region of a clip path statement on the target's
// surface, at its offset: the pixels a fill of the path draws there.
ClipRegion setClipRegion(CLIPOBJ* pco, const DrawingTarget& target, const job::Clip& clip);

// The engine's clip of the target's clip statement (the page when none),
// in the band's coordinates; null when the engine had no memory. Delete it
// with EngDeleteClip. The engine clips every call to its surface, the
// printable area: a drawing on the page whose bounds (`drawn`, when
// known) reach past it gets the surface's rectangle as its clip, one that
// lies within it none.
CLIPOBJ* makeClip(const DrawingTarget& target, const RECTL* drawn = nullptr);

// Sends one drawing statement as the engine would. Answers the entry
// point's result (TRUE; FALSE or DDI_ERROR when the driver failed) and
// names the call in `call`; a statement that is not sent (an empty text,
// an image without its decoded pixels, or a call the surface does not hook)
// answers TRUE with `call` empty.
BOOL sendDrawing(const DdiEntries& ddi, const DrawingTarget& target, const job::Body& body, std::string& call);

// The solid colour of a gray level (percent of black) in a colour format.
ULONG grayColor(int32_t percent, ULONG colorFormat);
// The colour of a drawing as 0x00RRGGBB: its rgb colour when it gives one,
// else its gray level.
ULONG paintRgb(int32_t percent, const job::Rgb& rgb);
// A colour 0x00RRGGBB in a colour format: as it is in 24 bits, its
// lightness (image::grayOf) as a gray index in 8 bits, black or white in 1.
ULONG inColorFormat(ULONG rgb, ULONG colorFormat);
// paintRgb in a colour format.
ULONG paintColor(int32_t percent, const job::Rgb& rgb, ULONG colorFormat);

// The printers of the store (folders with printer data), sorted by name.
std::vector<std::string> storePrinters();
// The store's folder as messages name it: its full path, so that a user
// who ran qvprint from another folder sees which store was looked in.
std::string storeFolderName();

// The engine version the host presents to the driver.
constexpr ULONG kHostEngineVersion = DDI_DRIVER_VERSION_NT5;
