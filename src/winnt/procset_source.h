// Where the header-download escape finds the name of the PostScript
// generator's standard procset: the PostScript layer names its source at
// start-up (the device is below that layer and cannot ask it directly).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"

namespace winnt {

// Answers 1 with the name of the procset of that kind, or 0.
using ProcsetNameSource = int (*)(int32_t kind, RWCString& name);

void setProcsetNameSource(ProcsetNameSource source);
// The source named, or null (no PostScript generator in the driver).
ProcsetNameSource procsetNameSource();

}  // namespace winnt
