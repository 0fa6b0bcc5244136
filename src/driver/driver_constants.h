// Fixed numbers of the driver's entry layer.
#pragma once

#include "engine/ddi.h"

#include <cstddef>

namespace driver {

// The DDI version the driver reports, and the oldest engine it accepts.
constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;
constexpr ULONG kMinimumEngineVersion = DDI_DRIVER_VERSION_NT4;
// The enable record must hold the version, the count and the table pointer
// (12 bytes with 32-bit pointers, 16 here).
constexpr ULONG kMinimumEnableDataSize = sizeof(DRVENABLEDATA);
constexpr std::size_t kEntryPointCount = 26;

// Size of the driver's memory reserve.
constexpr std::size_t kReserveBytes = 1024;

// Name under which the spooler provider registers.
constexpr const char16_t* kSpoolerProviderName = u"Basic Spooler";

// Font management without a surface answers only QUERYESCSUPPORT for this
// escape, with a 4-byte input.
constexpr ULONG kFaceNameEscape = 513;
constexpr ULONG kEscapeQuerySize = 4;

// DrvDestroyFont keys the registry on iUniq shifted left by this much.
constexpr unsigned kFontKeyShift = 5;

// routeDrawingCall: call kinds.
constexpr int kCallKindGeneral = 0;
constexpr int kCallKindText = 2;
constexpr int kCallKindBrush = 3;
constexpr int kCallKindGraphics = 4;
constexpr int kCallKindPaint = 5;

// routeDrawingCall: results.
constexpr int kRouteDevice = 0;        // the device draws the call
constexpr int kRouteNotDevice = 1;     // the surface is not the device surface
constexpr int kRouteBand = 2;          // rasterise into the band bitmap
constexpr int kRouteBandOpaque = 3;    // text: only the opaque rectangle into the band
constexpr int kRouteDrop = 4;          // nothing to do; reported as done

// Steps of DrvEnableDriver, in order.
enum StartupStep : int {
    kStepStartRuntime = 1,
    kStepCheckVersion,
    kStepFillTable,
    kStepOsServices,
    kStepMemoryReserve,
    kStepDriverServer,
    kStepFontPool,
    kStepFontDatabaseLock,
    kStepSpoolerProvider,
    kStepCount = kStepSpoolerProvider,
};

}  // namespace driver
