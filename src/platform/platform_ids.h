// Constants of the platform layer: output-channel states and statuses,
// provider capability masks and registry answers, port-name kinds,
// operating-system kinds and families, and the add-on module directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// --- Output channels -----------------------------------------------------------

// States of a channel.
inline constexpr uint32_t kChannelClosed = 0;
inline constexpr uint32_t kChannelOpen = 1;
inline constexpr uint32_t kChannelInDocument = 2;
inline constexpr uint32_t kChannelAborted = 3;

// Statuses of the state machine; a channel's writeBytes adds its own codes.
inline constexpr uint16_t kChannelOk = 0;
inline constexpr uint16_t kChannelWrongState = 1;

// --- Providers -------------------------------------------------------------------

// Capability masks: the low 16 bits offer output channels, the bits above
// them configuration sources.
inline constexpr uint32_t kChannelCapabilityMask = 0x0000FFFFu;
inline constexpr uint32_t kConfigurationCapabilityMask = 0xFFFF0000u;
// The mask the printer data asks a configuration source for.
inline constexpr uint32_t kConfigurationSourceCapability = 0x00010000u;

// Answers of the provider registry.
inline constexpr uint16_t kRegistryOk = 0;
inline constexpr uint16_t kRegistryRefused = 1;

// The name under which the driver registers its spooler provider.
inline constexpr const char* kBasicSpoolerName = "Basic Spooler";

// Version word of the provider's stored part.
inline constexpr uint32_t kProviderVersion = 1;

// --- Port names --------------------------------------------------------------------

inline constexpr int kPortOther = 0;
inline constexpr int kPortColonName = 1;  // any name ending in ':'
inline constexpr int kPortFile = 2;       // "FILE:"
inline constexpr int kPortParallel = 3;   // LPTn, LPTn:
inline constexpr int kPortSerial = 4;     // COMn, COMn:
inline constexpr int kPortNetwork = 5;    // \\server\printer

// --- Operating-system version record -------------------------------------------------

// Kind of the Windows NT kernel in the job-control writer's table of
// operating systems; the default record is {kOSKindNT, 0, 0}.
inline constexpr uint32_t kOSKindNT = 8;
// Families by kind (GOSVersion::family).
inline constexpr uint32_t kOSFamilyUnknown = 0;
inline constexpr uint32_t kOSFamily1 = 1;  // kind 1
inline constexpr uint32_t kOSFamily2 = 2;  // kinds 2, 3, 4
inline constexpr uint32_t kOSFamily3 = 3;  // kind 5
inline constexpr uint32_t kOSFamily4 = 4;  // kinds 6, 7, 8, 10, 11
inline constexpr uint32_t kOSFamily6 = 6;  // kind 9

// --- Add-on modules ---------------------------------------------------------------------

// Where add-on modules live, relative to the engine's root; a module name
// is appended to it.
inline constexpr const char16_t* kModuleDirectory = u"spool\\drivers\\w32x86\\2\\";
// The optional set-up and shut-down entry points of an add-on module.
inline constexpr const char* kEnableAddonEntry = "EnableAddon";
inline constexpr const char* kDisableAddonEntry = "DisableAddon";
// The argument EnableAddon is called with.
inline constexpr intptr_t kEnableAddonArgument = 0;
// Longest module name accepted (a file name of the module directory).
inline constexpr std::size_t kMaxModuleNameLength = 255;
// The variable-argument call hands the entry point at least this many
// arguments: the ones given, then zeros.
inline constexpr std::size_t kMinProcArguments = 8;
// Version word of the module object's stored part.
inline constexpr uint32_t kDynamicLibraryVersion = 1;

// --- Settings tree -----------------------------------------------------------------------

// Ids of the settings tree that the platform's settings codec and factory
// read; the driver and the operating-system layer use the same names.
// The printer configuration's template of the settings root: copied and
// renamed kSettingsRoot, it gives the default settings.
inline constexpr uint32_t kSettingsTemplate = 359;
// The settings root; also the settings of a named profile's entry.
inline constexpr uint32_t kSettingsRoot = 360;
// Group of the job profiles (in the root and in the template); it holds
// the list of named job profiles and, in the template, the blob format.
inline constexpr uint32_t kJobProfilesGroup = 366;
inline constexpr uint32_t kJobProfileList = 378;
// In the template's kJobProfilesGroup: how the DEVMODE's settings blob is
// stored (kStorageModeObjectStream or kStorageModeCodec).
inline constexpr uint32_t kSettingsBlobFormat = 940;
// Groups of the settings root that the settings codec always takes from the
// template: the device settings and the plug-in modules (with the job
// profiles, they are also kept as printer-data values).
inline constexpr uint32_t kDeviceGroup = 365;
inline constexpr uint32_t kModulesGroup = 368;
// A group of the settings root that only the template gives: never read
// from a settings blob nor kept as a printer-data value.
inline constexpr uint32_t kTemplateOnlyGroup = 283;
// The user-defined forms and media types of the settings root.
inline constexpr uint32_t kUserForms = 276;
inline constexpr uint32_t kUserMediaTypes = 701;

}  // namespace platform
