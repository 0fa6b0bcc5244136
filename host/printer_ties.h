// What ties a printer's stored files to the printer: `printer create` keeps
// the printer's name, its model and the crc32 of the data file it copied
// from the model (of its bytes without their seal) in a printer-data value
// of its own, and the stored DEVMODE
// names the printer (its device name). A file copied from another printer's
// folder (its values, its data file, its DEVMODE) is told by these, and the
// job is refused rather than printed with another printer's settings or
// language. Printers made before their files were tied have no such value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The printer-data value (REG_BINARY, UTF-8 lines "printer=NAME",
// "model=MODEL" and "data-file=XXXXXXXX", the crc as 8 lowercase hex
// digits).
inline constexpr char16_t kPrinterTiesValue[] = u"QvprintPrinter";
// The largest such value read.
inline constexpr std::size_t kLargestPrinterTies = 4096;

struct PrinterTies {
    std::string printer;
    std::string model;
    uint32_t dataFileCrc = 0;
};

// The value's bytes for `ties`.
std::string printerTiesText(const PrinterTies& ties);
// Reads the value's bytes (untrusted: they come from the printer's folder);
// false when they are not the three lines, each once, with a name, a model
// and a crc (other lines are passed over).
bool parsePrinterTies(const uint8_t* bytes, std::size_t size, PrinterTies& ties);
