// Numbers of the pipeline layer: the ids a peripheral files its states and
// configuration under, the defaults of its add-on fields, its job states
// and the markers of its stored parent list; then those of the chain's
// composite stages (the composite, the printer with its two children, the
// page-language generator base and the add-on proxy).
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

// --- The chain's composite stages ----------------------------------------------

// Object ids of the printer's children, found again by id after every
// restore and rebuild, and of the printer in a device's chain.
inline constexpr uint32_t kLanguageChildId = 101;
inline constexpr uint32_t kJobControlChildId = 106;
inline constexpr uint32_t kPrinterChainId = 76;
// The string attribute that carries a page-language child's name in its
// current state.
inline constexpr uint32_t kChildNameAttributeId = 373;

// The printer's mode word: stored, 2 unless set; only isModeOne reads it.
inline constexpr int32_t kPrinterModeOne = 1;
inline constexpr int32_t kDefaultPrinterMode = 2;

// Configuration attribute a page-language generator reads: the printer
// memory (a range attribute, in units of 10485 bytes). (The list of
// printer-resident fonts it reads is fonts::kDeviceFontListCompositeId.)
inline constexpr uint32_t kPrinterMemoryAttributeId = 202;
inline constexpr uint32_t kPrinterMemoryUnitBytes = 10485;

// Statuses of the document boundaries: no usable output channel at
// document start, and a page end on a channel that is closed or aborted
// (or missing).
inline constexpr uint16_t kNoChannelStatus = 601;
// A command composite on disk whose elements could not all be read back:
// its file damaged or gone (the status of a damaged spooled page), or memory
// for an element ran out.
inline constexpr uint16_t kStoreUnreadableStatus = 104;
inline constexpr uint16_t kStoreNoMemoryStatus = 3;
inline constexpr uint16_t kChannelClosedStatus = 1;
// A failure handed back without a status of its own (an error command whose
// code is 0), as the device reads one.
inline constexpr uint16_t kChildFailedStatus = 401;
// A printer without a page-language child cannot print a page: its
// document start and its drawing fail with this status (the device's "no
// device": nothing can take the job).
inline constexpr uint16_t kNoLanguageStatus = 8;
// A raster or pattern a generator cannot send: its compressed data do not
// expand to its rows, or its size or depth is one the language cannot say.
inline constexpr uint16_t kBadRasterStatus = 13;

// Object ids of job settings that the page-language generators read and that
// layers below them (the extension manager and the extension values) write
// or read too.
namespace setting {
inline constexpr uint32_t kOutputBin = 248;
inline constexpr uint32_t kEconomyMode = 252;
inline constexpr uint32_t kStapling = 278;
inline constexpr uint32_t kStapleOption = 289;
// The texts plug-in extensions hand over at document start and end: extra
// PJL lines (985) and raw strings for the page language (986).
inline constexpr uint32_t kExtraPjlLines = 985;
inline constexpr uint32_t kRawStrings = 986;
// Ids more than one page-language generator reads: resolution enhancement
// (PJL "RET", PostScript post-rendering enhancement; job), raster-paint
// patterns scaled by resolution ("smoothing" in PostScript; job, 1 on) and
// the dither matrices (the generator's configuration).
inline constexpr uint32_t kResolutionEnhancement = 250;
inline constexpr uint32_t kPatternScaling = 277;
inline constexpr uint32_t kDitherMatrices = 330;
// Job texts of the document group the job-control writer sends: the user
// name (also job account 1) and job accounts 2, 3 and 5; and the switch
// for job texts in UTF-8 (nonzero: the UTF-8 code set is declared).
inline constexpr uint32_t kUserName = 975;
inline constexpr uint32_t kJobAccount2 = 1000;
inline constexpr uint32_t kJobAccount3 = 999;
inline constexpr uint32_t kJobAccount5 = 1123;
inline constexpr uint32_t kUtf8Text = 1027;
}  // namespace setting

// Status codes of a page-language byte stream (creation failures; 0 is a
// usable stream).
inline constexpr int16_t kStreamOk = 0;
inline constexpr int16_t kStreamNoMemory = -4;
inline constexpr int16_t kStreamBadSize = -5;
inline constexpr int16_t kStreamNoSink = -8;

// The mask the printer asks the provider registry with: any provider.
inline constexpr uint32_t kAnyChannelMask = 0;

// Two-operand raster operations run from 1 (black) to 16 (white); the
// three-operand code of k = (code - 1) AND 15 has 5 * (k / 4) as its high
// nibble and 5 * (k % 4) as its low one.
inline constexpr uint16_t kRop2Mask = 15;

// Version words of the stored forms.
inline constexpr uint32_t kCompositeVersion = 1;
inline constexpr uint32_t kPrinterVersion = 1;
inline constexpr uint32_t kPdlPeripheralVersion = 1;
inline constexpr uint32_t kProxyVersion = 1;

}  // namespace pipeline
