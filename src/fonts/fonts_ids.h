// Numbers of the fonts layer.
#pragma once

#include <cstdint>

namespace fonts {

// The object id a device font list composite always carries: the list of
// printer-resident fonts in a page-language generator's configuration.
inline constexpr uint32_t kDeviceFontListCompositeId = 414;

// The ids of the device-font lists built from the printer's mass-storage
// font sources (printer-data values naming their list files).
inline constexpr uint32_t kRomAddOnFontList1 = 416;
inline constexpr uint32_t kRomAddOnFontList2 = 417;
inline constexpr uint32_t kFlashFontList1 = 418;
inline constexpr uint32_t kFlashFontList2 = 419;
inline constexpr uint32_t kDiskFontList1 = 420;
inline constexpr uint32_t kDiskFontList2 = 421;
inline constexpr uint32_t kDimmFontList1 = 422;
inline constexpr uint32_t kDimmFontList2 = 423;
inline constexpr uint32_t kDimmFontList3 = 428;
inline constexpr uint32_t kDimmFontList4 = 429;
// The same lists in the order they are checked.
inline constexpr uint32_t kMassStorageFontLists[] = {
    kRomAddOnFontList1, kRomAddOnFontList2, kDiskFontList1, kDiskFontList2, kFlashFontList1,
    kFlashFontList2,    kDimmFontList1,     kDimmFontList2, kDimmFontList3, kDimmFontList4,
};

// The character sets of the wide (two-byte) fonts, whose characters all
// take the font's full width.
inline constexpr int32_t kFirstWideCharSet = 17;
inline constexpr int32_t kLastWideCharSet = 23;

}  // namespace fonts
