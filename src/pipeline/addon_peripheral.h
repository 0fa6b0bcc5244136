// Add-on peripherals: peripherals that live in a separate module of the
// spooler's driver directory and join a peripheral chain for one job. A
// composite whose add-on mode allows it loads the modules its configuration
// lists (attribute 64: string attributes naming the modules) at every
// document start, each through a GPeripheralProxy, and drops them at the
// document's end or abort.
//
// What a module provides, besides the module entry points EnableAddon and
// DisableAddon (GDynamicLibrary), is one pair of entry points named after
// the kind of peripheral it extends:
//
//   kind 0 generic     _C_GENERIC_ADDON   _D_GENERIC_ADDON
//   kind 1 PCL XL      _C_PCLXL_ADDON     _D_PCLXL_ADDON
//   kind 2 PCL         _C_PCL_ADDON       _D_PCL_ADDON
//   kind 3 PostScript  _C_PS_ADDON        _D_PS_ADDON
//   kind 4 PJL         _C_PJL_ADDON       _D_PJL_ADDON
//
// Both take the argument-array form of GDynamicLibrary::callProc:
//   intptr_t _C_..._ADDON(const intptr_t* args);  args[0] = args[1] = 0;
//       answers a new GPeripheral (made with the driver's operator new) or 0
//   intptr_t _D_..._ADDON(const intptr_t* args);  args[0] = that peripheral
//       (or a copy of it), which the module deletes; the answer is not used
// The module is unloaded right after the destroy entry returns, so nothing
// of the module's may be left behind in the driver.
#pragma once

#include <cstdint>

namespace pipeline {

inline constexpr int32_t kAddOnKindGeneric = 0;
inline constexpr int32_t kAddOnKindPclXl = 1;
inline constexpr int32_t kAddOnKindPcl = 2;
inline constexpr int32_t kAddOnKindPostScript = 3;
inline constexpr int32_t kAddOnKindPjl = 4;

// Arguments the create entry is called with (two zeros).
inline constexpr uint32_t kAddOnCreateArgumentCount = 2;

struct AddOnEntryNames {
    const char16_t* create;
    const char16_t* destroy;
};

// The entry names of a kind; false (and empty names) for any other kind.
bool addOnEntryNames(int32_t kind, AddOnEntryNames& names);

}  // namespace pipeline
