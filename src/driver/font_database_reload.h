// The reload of a device's font database before a page spooled to disk is
// replayed: the on-disk command composite names the font file and the
// device's driver-server handle, and the driver finds the device and loads
// the file into its font database under the font-database file lock.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"

namespace driver {

// Loads `path` into the font database of the device registered under
// `deviceHandle`; nothing when no such device or database exists (true
// then). False when the database could not load the file: the page's
// fonts are lost.
bool reloadFontDatabase(uint32_t deviceHandle, const RWWString& path);
// The driver layer's start-up step: makes the on-disk command composite
// reload through reloadFontDatabase; the exit callback it registers takes
// the reload away again and deletes the font-database file lock. False
// when the callback cannot be registered (nothing is installed then).
bool installFontDatabaseReloader();

}  // namespace driver
