// The numbers of an N-up grid that a sheet's layout is made of, in device
// dots: the gap between two cells, across and down, and the dots a cell
// keeps free on each side for the border drawn around it. The N-up filter
// (and the booklet's two-up stage) lay their cells out with them; anything
// that predicts where a page lands on a sheet reads them here.
#pragma once

#include <cstdint>

namespace filters {

inline constexpr int32_t kNupCellSpacing = 30;
inline constexpr int16_t kNupCellInset = 2;

}  // namespace filters
