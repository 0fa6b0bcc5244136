// The imageable area of a paper size: a custom size, a resolution, an
// orientation and the printer's unprintable margins give a new GMedia with
// its sheet size, imageable size and origin in dots.
//
// Margins come from the configuration's margin pool (object 959, record 0,
// the group of the orientation, in micrometres) when it has one; otherwise
// from its margin group 331 (left 332, top 333, right 334, bottom 335, in
// 1/10000 inch, the same for every orientation) when all four are there;
// otherwise they are 0. At 90 and 270 degrees the sheet's width and height
// are exchanged; the margins are not.
#pragma once

#include <cstdint>

class GCustomMediaSize;
class GMedia;
class GObject;

namespace framework {
// Dots per inch and orientation used when the settings hold none.
inline constexpr uint16_t kDefaultSettingsResolution = 600;
inline constexpr int32_t kDefaultSettingsOrientation = 0;
}  // namespace framework

// A new medium (object id 190) owned by the caller, with the custom size's
// name and paper id, extra code 0 and no alternate name or media type; null
// when memory ran out. A null configuration gives no margins. Sizes beyond
// what a 16-bit dot count can hold are clamped to 0x7fff.
GMedia* computeImageableArea(const GCustomMediaSize& size, GObject* configuration, uint16_t resolutionX,
                             uint16_t resolutionY, int32_t orientation);

// The resolutions from settings 323 and 324 of the settings' group 249 and
// the orientation from setting 265; a missing setting (or null settings)
// counts as 600 dpi and 0 degrees.
GMedia* computeImageableAreaFromSettings(const GCustomMediaSize& size, GObject* settings, GObject* configuration);

// Only the orientation from setting 265; the resolutions as given.
GMedia* computeImageableAreaAt(const GCustomMediaSize& size, GObject* settings, GObject* configuration,
                               uint16_t resolutionX, uint16_t resolutionY);
