// Fixed numbers and texts of the Windows layer.
#pragma once

#include <cstdint>

namespace winnt {

// --- Printer-data values ----------------------------------------------------

// Binary values are kept in chunks of at most this many bytes, named
// "<name>:<index>", with the chunk count as a DWORD value under the name.
inline constexpr uint32_t kBlobChunkSize = 248;
inline constexpr char16_t kChunkNameSeparator = u':';
// A DWORD value is 4 bytes.
inline constexpr uint32_t kDwordSize = 4;
// A string value is read into a buffer this much larger than its size (the
// zeroed tail terminates it); strings above the limit are not read.
inline constexpr uint32_t kStringReadSlack = 4;
inline constexpr uint32_t kMaxStringValueBytes = 64 * 1024;

// The printer-data value naming the temporary directory, and the directory
// used when it is missing, empty or refused.
inline constexpr const char16_t* kTempDirectoryValue = u"TempDirectoryLocation";
inline constexpr const char16_t* kDefaultTempDirectory = u"\\SystemRoot\\System32\\Spool\\Printers";
// The prefix under which a rooted path stays in the engine's tree.
inline constexpr const char16_t* kSystemRootPrefix = u"\\SystemRoot\\";

// The printer peripheral's id among the children of a device's chain.
inline constexpr uint32_t kPrinterPeripheralId = 76;

// --- Operating-system version -------------------------------------------------

// Engines from this version on are Windows 2000 and later.
inline constexpr uint32_t kEngineVersionNT5 = 0x30000;
inline constexpr uint32_t kSystemVersionNT4 = 0x40000;
inline constexpr uint32_t kSystemVersionNT5 = 0x50000;

// --- Time and random numbers ------------------------------------------------------

inline constexpr int kMinutesPerHour = 60;
inline constexpr int kHoursPerDay = 24;
// The seed's fields: day, hour, minute and second shifted to these bits,
// the milliseconds below them.
inline constexpr unsigned kSeedDayShift = 27;
inline constexpr unsigned kSeedHourShift = 22;
inline constexpr unsigned kSeedMinuteShift = 16;
inline constexpr unsigned kSeedSecondShift = 10;
// The generator: seed := seed * multiplier + increment; the answer is 15
// bits of the seed from bit 16 on.
inline constexpr uint32_t kRandomMultiplier = 22695477;
inline constexpr uint32_t kRandomIncrement = 1;
inline constexpr unsigned kRandomShift = 16;
inline constexpr uint32_t kRandomMask = 0x7FFF;

// --- Files -----------------------------------------------------------------------------

// Output files are created readable by all and writable by the owner.
inline constexpr int kOutputFilePermission = 0644;
// The size isFileWritable opens a file for writing with.
inline constexpr uint32_t kWritableProbeSize = 1;

// --- Code pages --------------------------------------------------------------------------

// Bytes of the conversion target of one wide character.
inline constexpr int kWideCharBytes = 2;
// Bytes a character of a double-byte code page may take.
inline constexpr int kMaxCharBytes = 2;

// --- Spooler channel ------------------------------------------------------------------------

// Status of a write the spooler did not take whole.
inline constexpr uint16_t kStatusShortWrite = 5;
// Status of a write on a channel without printer.
inline constexpr uint16_t kStatusNoPrinter = 1;

// --- Spooler provider ------------------------------------------------------------------------

// Output channels of two kinds (bits 0 and 1).
inline constexpr uint32_t kSpoolerCapabilities = 3;
// Buffer for the decimal text of a value number.
inline constexpr unsigned kNumberNameBuffer = 100;

}  // namespace winnt
