/*
 * Answers 0 for each released font object, ignoring the key cell.
 */
#include "fonts/ntfntmtr.h"

uint32_t releaseFontObject(const uint32_t* /*keyCell*/) { return 0; }
