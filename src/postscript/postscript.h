// GPostScript: the PostScript page-language generator. What the rest of the
// driver asks of it before a job reaches it: the name of its standard
// procset, which the header-download escape hands back to the application.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"

class GPostScript {
public:
    // The resource name of the generator's standard procset (entry 0 of its
    // procset table), whatever the kind asked; answers 1.
    static int procsetName(int32_t kind, RWCString& name);
};
