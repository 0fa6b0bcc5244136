// Installs a font-list file as one of a printer's mass-storage font sources,
// the way a configuration program does: the file is copied into the
// printer's folder of the store, the source's printer-data value names it,
// and the driver's rebuild of "AddedFonts" brings the stored font lists up
// to date, so that the printer's next jobs select those fonts by name
// instead of downloading them.
//
// The driver's run time must be running.
#pragma once

#include <string>

namespace qvmodel {

// `source` is a font source's printer-data value name ("ROMAddOnFonts1",
// "DiskFonts1", "FlashFonts2", "DIMMFonts3", ...); `file` a host path. On
// success `report` tells how many fonts the source's list holds. False with
// a one-line reason otherwise (a file the driver cannot read as a list is
// not left installed).
bool installFontList(const std::string& store, const std::string& printer, const std::string& source,
                     const std::string& file, std::string& report, std::string& error);

// Puts right what installs killed before they ended left in the printer's
// folder (each install does this first, under the printer's lock): the list
// files go back to those the stored values name. `report` says what was done.
bool recoverPrinter(const std::string& store, const std::string& printer, std::string& report, std::string& error);
}  // namespace qvmodel
