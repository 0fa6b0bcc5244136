// Names of the DDI entry points by engine function index.
#pragma once

#include "engine/ddi.h"

// The entry point's name, or null for an index the engine does not know.
const char* entryPointName(ULONG index);
