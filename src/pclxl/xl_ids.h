// Numbers of the PCL XL layer: the generator's class, stored version and
// stream size, the settings it reads that no lower layer names, and the
// fixed values of its job frame.
#pragma once

#include <cstdint>

namespace pclxl {

inline constexpr const char* kGeneratorClassName = "GKorval";
inline constexpr uint32_t kGeneratorVersion = 1;
inline constexpr int32_t kGeneratorStreamSize = 8192;
inline constexpr uint16_t kDefaultResolution = 600;

// Statuses of the generator (beside the channel's own).
inline constexpr uint16_t kStatusNoStream = 3;        // the stream could not be made (no memory)
inline constexpr uint16_t kStatusNoMemory = 3;        // a drawing went without memory it needed
inline constexpr uint16_t kStatusStreamRefused = 87;  // the writer refused an operator or attribute

// Settings read by number.
namespace setting {
inline constexpr uint32_t kProtocolClass = 561;     // configuration
inline constexpr uint32_t kProtocolRevision = 562;  // configuration
inline constexpr uint32_t kVendorFeature = 900;
inline constexpr uint32_t kMemoryReserve = 932;
}  // namespace setting

// With this option flag of the printer data set, the configured protocol
// level is ignored and class 2.0 is written.
inline constexpr uint32_t kFlagBaseProtocol = 0x2000;

// The halftone selections of a 600-dpi two-bit dither matrix, by selector.
inline constexpr uint8_t kHalftoneSelectorFine = 18;
inline constexpr uint8_t kHalftoneSelectorSmooth = 22;
// The largest dither matrix side a PCL XL printer takes in
// SetHalftoneMethod; a larger matrix is refused as an illegal value.
inline constexpr uint16_t kLargestDitherMatrixSide = 256;

// Between the two passes of a manually duplexed job: a comment of this
// many letters H.
inline constexpr uint32_t kManualDuplexCommentLength = 120;
// The duplex setting's values (job and page setting 253), and what a
// page's BeginPage says for them: one side, or both bound at the long
// edge (vertical binding) or at the short edge (horizontal binding).
inline constexpr int16_t kDuplexNone = 0;
inline constexpr int16_t kDuplexShortEdge = 1;
inline constexpr int16_t kDuplexLongEdge = 2;
inline constexpr uint8_t kSimplexFrontSide = 0;
inline constexpr uint8_t kDuplexHorizontalBinding = 0;
inline constexpr uint8_t kDuplexVerticalBinding = 1;

// What the current pen or brush paints with.
inline constexpr int32_t kPaintColor = 0;
inline constexpr int32_t kPaintPatternTransparent = 1;
inline constexpr int32_t kPaintPatternOpaque = 2;
inline constexpr int32_t kPaintNone = 3;

// Transfer modes (TxMode).
inline constexpr uint8_t kTxOpaque = 0;
inline constexpr uint8_t kTxTransparent = 1;

// Paths nest this deep at most (the engine's nest one level).
inline constexpr int16_t kMaxPathDepth = 8;

// The channel is asked whether it closed every this many bytes.
inline constexpr uint32_t kPollInterval = 100000;

}  // namespace pclxl
