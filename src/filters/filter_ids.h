// Numbers of the page-filter layer: the stored version of every filter, the
// statuses and layout flags the filters answer, the settings they read and
// the extensions of their spool files.
#pragma once

#include <cstdint>

namespace filters {

// The version word every filter stores after its peripheral part.
inline constexpr uint32_t kFilterVersion = 1;

// The status of a handler whose spooling failed.
inline constexpr uint16_t kSpoolFailed = 2;
// A spooled page that is not whole when it is replayed (its file emptied,
// gone or damaged, its start or end missing).
inline constexpr uint16_t kSpoolDamaged = 104;
// The layout flag of a filter that spools the current document.
inline constexpr uint32_t kSpoolingLayoutFlag = 4;

// Document (and page) settings only the filters read. The settings a lower
// layer reads too keep their one name there: the page's media, duplex, tray,
// copies, scaling, layout and fit settings in driver_ids.h (driver:: and
// driver::setting::), the output bin in pipeline_ids.h (pipeline::setting::).
inline constexpr uint32_t kReverseOrder = 710;        // 1: print the last page first
// Values of 710: the reverse order asked for, and the letterhead order of a
// document already reversed (set by the letterhead filter: the sheets first
// sheet first, each sheet's back before its front).
inline constexpr int16_t kReversed = 1;
inline constexpr int16_t kReversedLetterheadSheets = 3;
inline constexpr uint32_t kManualDuplexChoice = 905;  // nonzero: manual duplex asked for
inline constexpr uint32_t kTemperature = 907;         // the job's temperature selection
inline constexpr uint32_t kBackCoverMode = 920;       // 0 off, 1 like the first page, 2 from 921 and 973
inline constexpr uint32_t kBackCoverSource = 921;     // the back cover's tray (mode 2)
inline constexpr uint32_t kBackCoverMediaType = 973;  // the back cover's media-type name (mode 2)
inline constexpr uint32_t kPanelMessageText = 800;    // document end: operator panel message text
inline constexpr uint32_t kPanelMessageKind = 801;    // document end: 1 an operator message
inline constexpr uint32_t kDuplexCentring = 983;     // 0: centre scaled duplex pages
inline constexpr uint32_t kPageBorder = 267;         // in 329: nonzero draws cell borders
inline constexpr uint32_t kPageOrder = 268;          // in 329: fill order 0 to 3
// Margin emulation: 1 scales pages into the printer's own printable area,
// 1 under the other prints them on the printer's own media alone.
inline constexpr uint32_t kEmulateMarginsScaled = 711;
inline constexpr uint32_t kEmulateMarginsMediaOnly = 713;
// Printer configuration (the duplex unit, the paper-handling devices and
// the manual-duplex option are driver::setting's).
inline constexpr uint32_t kDuplexPapers = 188;        // paper ids the duplex unit takes
inline constexpr uint32_t kLetterheadAvailable = 308;
inline constexpr uint32_t kTemperatureMap = 906;      // temperature value -> text

// The kind value of a scale query to which the layout filters answer
// (0, 0), the scale left untold, and the layout flag of the scaling
// filters.
// Deviation: the scale, fit and margin-emulation filters answer the
// question (0, 0) only where they scale the page themselves. Where they
// leave it at its own size (a scale of exactly 1; a page already on the
// fit paper, or on a sheet N-up or the booklet laid out on it; margins
// emulated without scaling) they answer (1, 1), as N-up laying nothing
// out does: they add nothing to the page's scale, and their (0, 0) left
// it untold, so a raster printer drew every booklet page at the page's own
// size and shrank it as a bitmap, losing its thin lines, and every page of
// an N-up sheet printed smaller than its drawing.
inline constexpr uint32_t kLayoutScaleQuery = 3;
inline constexpr uint32_t kScalingLayoutFlags = 10;
inline constexpr uint32_t kNupLayoutFlags = 42;
inline constexpr uint32_t kEmulateMarginsLayoutFlags = 42;
// What the margin emulation reports between documents.
inline constexpr uint32_t kEmulateMarginsIdleFlags = 0x8000;

// The media type of letterhead paper, and the temperature text under which
// the driver makes the copies itself.
inline constexpr const char* kLetterheadMediaType = "Letterhead";
inline constexpr const char* kDriverCopiesTemperature = "LOW";
// Media types the duplex unit and manual duplex never take.
inline constexpr const char* kTransparencyMediaType = "Transparency";
inline constexpr const char* kLabelsMediaType = "Labels";
// The panel message sent with a manual-duplex document's second pass.
inline constexpr const char* kManualDuplexPanelMessage = "test";
// The panel message at the break between a manual-duplex job's passes.
inline constexpr const char* kManualDuplexTurnMessage = "PUT PRINTED STACK IN MANUAL FEED, PRINTED SIDE DOWN";

// Spool-file extensions (page store, per-page font file).
inline constexpr const char16_t* kReversePageExtension = u".rpg";
inline constexpr const char16_t* kReverseFontExtension = u".rft";
inline constexpr const char16_t* kCopyPageExtension = u".cpg";
inline constexpr const char16_t* kCopyFontExtension = u".cft";
inline constexpr const char16_t* kManualDuplexPageExtension = u".dpg";
inline constexpr const char16_t* kManualDuplexFontExtension = u".dft";
// The pack file a spooling filter keeps its page stores in (the page files
// of the extensions above are pages of a pack; the font files are files of
// their own).
inline constexpr const char16_t* kSpoolPackExtension = u".spk";
// A pack past this many bytes takes no further page: the next page starts
// a new pack, so that a long job's early pages can give their disk back.
inline constexpr int64_t kSpoolPackBytes = int64_t(256) << 20;
// The separator between the temporary folder and a spool file's name.
inline constexpr const char16_t* kSpoolSeparator = u"\\";
// The owner part of a spool file's name: this mark, then the decimal id of
// the process that made the file. A spool file whose owner process is gone
// (a job killed before it could clean up) is found by it and removed by the
// next job on the machine.
inline constexpr const char16_t* kSpoolNameOwnerMark = u"-p";
// The random part of a spool file's name: the name is reserved by creating
// the file exclusively, so two jobs never share one.
inline constexpr const char16_t* kSpoolNameRandomPart = u"-&&&&&&&&";

// Booklets: the document's booklet mode (0 off; 1 and 2 the two pair
// orders), the order of its sheets (1 the innermost first), the paper of
// the sheets as a media, the duplex value of every page, the layout flags
// of a filter that made a booklet and the name of its private two-up
// stage; its spool-file extensions.
inline constexpr uint32_t kBooklet = 279;
inline constexpr uint32_t kBookletSheetOrder = 288;
inline constexpr uint32_t kBookletMedia = 281;
inline constexpr int16_t kBookletMirrored = 2;
inline constexpr int16_t kBookletInnermostFirst = 1;
inline constexpr int16_t kBookletDuplex = 2;
inline constexpr uint32_t kBookletLayoutFlags = 62;
inline constexpr const char* kBookletStageName = "Booklet::NupFilter";
inline constexpr const char16_t* kBookletPageExtension = u".pg";
inline constexpr const char16_t* kBookletFontExtension = u".fnt";

// The ids the second hook filter gives the composites it answers a page
// start and a page end with (the boundary and the modules' data): a page
// met again (a driver copy of a stored page) has its earlier answer
// replaced, not answered again inside it.
inline constexpr uint32_t kSecondHookStartAnswer = 0x484b0800;
inline constexpr uint32_t kSecondHookEndAnswer = 0x484b1000;

}  // namespace filters
