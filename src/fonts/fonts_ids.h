// Numbers of the fonts layer.
#pragma once

#include <cstdint>

namespace fonts {

// The object id a device font list composite always carries: the list of
// printer-resident fonts in a page-language generator's configuration.
inline constexpr uint32_t kDeviceFontListCompositeId = 414;

}  // namespace fonts
