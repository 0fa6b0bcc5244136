// Numbers of the fonts layer.
#pragma once

#include <cstdint>

namespace fonts {

// The object id a device font list composite always carries: the list of
// printer-resident fonts in a page-language generator's configuration.
inline constexpr uint32_t kDeviceFontListCompositeId = 414;

// The character sets of the wide (two-byte) fonts, whose characters all
// take the font's full width.
inline constexpr int32_t kFirstWideCharSet = 17;
inline constexpr int32_t kLastWideCharSet = 23;

}  // namespace fonts
