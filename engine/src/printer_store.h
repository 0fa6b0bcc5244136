// What the spooler-information services need of the printer store.
#pragma once

#include "engine/ddi.h"

#include <string>

// The name and host folder of an open printer; false for an unknown handle.
bool qveng_printer_location(HANDLE hPrinter, std::string& name, std::string& folder);
