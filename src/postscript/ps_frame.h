// The job and page frame of the PostScript generator (ps_frame.cpp): what
// its other topics call.
#pragma once

#include <cstdint>

class GPostScript;

namespace postscript {

// Switches between driver coordinates (1) and the application's (2): the
// application's page (origin bottom left, y up, points) is placed on the
// driver's (origin at the printable area's top left, y down, dots) by the
// media's size and printable origin. Nothing without a context.
void psSetDrawingMode(GPostScript& g, int32_t mode);

}  // namespace postscript
