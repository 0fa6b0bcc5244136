// The Windows NT font-metrics registry's hook for destroyed engine fonts.
#pragma once

#include <cstdint>

// Removes every realized font of an engine font object from the registry and
// from each font repository holding one. `keyCell` holds the font object's
// iUniq shifted left by 5 bits. Answers the registry's result (0 while no
// registry exists: there is nothing realized to remove yet).
uint32_t releaseFontObject(const uint32_t* keyCell);
