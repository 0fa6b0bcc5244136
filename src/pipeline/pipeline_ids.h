// Numbers of the pipeline layer: the ids a peripheral files its states and
// configuration under, the defaults of its add-on fields, its job states
// and the markers of its stored parent list.
#pragma once

#include <cstdint>

namespace pipeline {

// A peripheral's current and default settings states.
inline constexpr uint32_t kPeripheralStateId = 243;
// A peripheral's configuration.
inline constexpr uint32_t kConfigurationId = 198;

// Add-on defaults: the configuration attribute that lists add-on modules,
// the kind handed to add-on proxies (0 generic, 1 PCL XL, 2 PCL, 3
// PostScript, 4 PJL; any other value names no add-on) and the loading mode
// (2 no add-ons, 1 loaded once and kept, 0 loaded for each command).
inline constexpr uint32_t kDefaultAddOnListId = 64;
inline constexpr int32_t kDefaultAddOnKind = 6;
inline constexpr int32_t kAddOnModeEachCommand = 0;
inline constexpr int32_t kAddOnModeKept = 1;
inline constexpr int32_t kAddOnModeNone = 2;
inline constexpr int32_t kDefaultAddOnMode = kAddOnModeNone;

// Job states.
inline constexpr int32_t kJobIdle = 0;
inline constexpr int32_t kJobInDocument = 1;
inline constexpr int32_t kJobInPage = 2;

// Version word of a peripheral's stored part.
inline constexpr uint32_t kPeripheralVersion = 1;

// Markers of the stored parent list: the list in full (count and parents),
// or a reference to the list written earlier in the same store operation.
inline constexpr char kParentListMarker = 0x3A;
inline constexpr char kParentListReferenceMarker = 0x40;

}  // namespace pipeline
