// What the spooler-information services need of the printer store.
#pragma once

#include "engine/ddi.h"

#include <string>

// The name and host folder of an open printer; false for an unknown handle.
bool qveng_printer_location(HANDLE hPrinter, std::string& name, std::string& folder);
// The identity of an open printer (QVEng_TiePrinter; "" for a printer
// without one); false for an unknown handle.
bool qveng_printer_identity(HANDLE hPrinter, std::string& identity);
// Replaces the file at `path` as a whole: written to a new file of its own
// beside it (so that processes writing one printer at once never share
// one), then renamed over it. False when it could not be written.
bool qveng_replace_file(const std::string& path, const void* data, size_t size);
