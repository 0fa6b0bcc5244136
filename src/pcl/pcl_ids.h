// Numbers of the PCL 5e layer: stream status codes, buffer sizes and the
// limits of the command-template language.
#pragma once

#include <cstdint>

namespace pcl {

// Status codes of a PCL byte stream (creation failures; 0 is a usable stream).
constexpr int16_t kStreamOk = 0;
constexpr int16_t kStreamNoMemory = -4;
constexpr int16_t kStreamBadSize = -5;
constexpr int16_t kStreamNoSink = -8;

// Size of the byte stream the PCL 5e generator writes through.
constexpr int32_t kGeneratorStreamSize = 8192;

// Command-template language.
constexpr int kTemplateStackSize = 100;   // values on the formula stack
constexpr int kTemplateRegisterCount = 8; // registers A to H
constexpr int kFixedPointDigits = 4;      // fraction digits of format "F"
constexpr int kFixedPointScale = 10000;   // 10 to the power of kFixedPointDigits
constexpr int kDecimalMaxWidth = 7;       // widest minimum width of format "A"
constexpr int kBinaryMaxBytes = 4;        // formats "I" and "H"

// The GL/2 polyline-encoded number (format "G").
constexpr uint32_t kBase64Radix = 64;
constexpr uint32_t kBase32Radix = 32;
constexpr uint8_t kEncodedDigitOffset = 63;      // non-terminal digits
constexpr uint8_t kBase64TerminalOffset = 191;   // last digit, base 64
constexpr uint8_t kBase32TerminalOffset = 95;    // last digit, base 32

}  // namespace pcl
