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
// The layout flag of a filter that spools the current document.
inline constexpr uint32_t kSpoolingLayoutFlag = 4;

// Document (and page) settings the filters read.
inline constexpr uint32_t kReverseOrder = 710;        // 1: print the last page first
inline constexpr uint32_t kMedia = 259;               // GMedia of the document or the page
inline constexpr uint32_t kDuplex = 253;              // 0 simplex
inline constexpr uint32_t kManualDuplexChoice = 905;  // nonzero: manual duplex asked for
inline constexpr uint32_t kPaperSource = 258;         // the page's tray
inline constexpr uint32_t kTemperature = 907;         // the job's temperature selection
inline constexpr uint32_t kCopies = 291;              // copies asked for
inline constexpr uint32_t kJobCopies = 247;           // copies of the whole job the printer makes
inline constexpr uint32_t kPageCopies = 257;          // copies of each page the printer makes
// Printer configuration.
inline constexpr uint32_t kLetterheadAvailable = 308;
inline constexpr uint32_t kTemperatureMap = 906;      // temperature value -> text

// The media type of letterhead paper, and the temperature text under which
// the driver makes the copies itself.
inline constexpr const char* kLetterheadMediaType = "Letterhead";
inline constexpr const char* kDriverCopiesTemperature = "LOW";

// Spool-file extensions (page store, per-page font file).
inline constexpr const char16_t* kReversePageExtension = u".rpg";
inline constexpr const char16_t* kReverseFontExtension = u".rft";
inline constexpr const char16_t* kCopyPageExtension = u".cpg";
inline constexpr const char16_t* kCopyFontExtension = u".cft";
// The separator between the temporary folder and a spool file's name.
inline constexpr const char16_t* kSpoolSeparator = u"\\";
// The random part of a spool file's name: the name is reserved by creating
// the file exclusively, so two jobs never share one.
inline constexpr const char16_t* kSpoolNameRandomPart = u"-&&&&&&&&";

}  // namespace filters
