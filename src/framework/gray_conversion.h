// Colour-to-gray conversions. A device installs one of the three per job and
// bitmaps and page-language generators call it per pixel. The weights and
// tables are driver-wide: the last job set-up wins for every device, and a
// set-up while another device converts changes that device's results.
#pragma once

#include <cstdint>

// The installed conversion: (red, green, blue) -> gray.
using GrayConversion = uint8_t (*)(uint8_t red, uint8_t green, uint8_t blue);

namespace gray_defaults {
inline constexpr uint8_t kShift = 8;
inline constexpr uint8_t kRedWeight = 76;
inline constexpr uint8_t kGreenWeight = 151;
inline constexpr uint8_t kBlueWeight = 28;
inline constexpr uint32_t kRounding = 255;  // defaultGray's rounding term
inline constexpr uint32_t kDivisorShift = 8;  // defaultGray divides by 256
}  // namespace gray_defaults

// Block sizes of the loaders.
inline constexpr uint32_t kGrayWeightsSize = 4;     // shift, red, green, blue
inline constexpr uint32_t kGrayTableSize = 256;
inline constexpr uint32_t kGrayTableCount = 5;      // red, green, blue, tone, blend
inline constexpr uint32_t kGrayTablesSize = kGrayTableSize * kGrayTableCount;

// Conversion modes a job can ask for.
inline constexpr uint16_t kGrayModeDefault = 0;
inline constexpr uint16_t kGrayModeTables = 1;
inline constexpr uint16_t kGrayModeWeights = 2;

// (76 r + 151 g + 28 b + 255) / 256: white 255, black 0.
uint8_t defaultGray(uint8_t red, uint8_t green, uint8_t blue);
// Low 8 bits of (r * red weight + g * green weight + b * blue weight) >> shift
// (the shift count taken modulo 32).
uint8_t weightedGray(uint8_t red, uint8_t green, uint8_t blue);
// Tone-mapped sum blended by colourfulness; 0 for every colour until tables
// are loaded.
uint8_t tableGray(uint8_t red, uint8_t green, uint8_t blue);

// Loads shift, red, green and blue weight from the first 4 bytes of block.
// Answers false (nothing changed) for a null block or fewer than 4 bytes.
bool setGrayWeights(const uint8_t* block, uint32_t length);
// Loads the red, green, blue, tone and blend tables from the first 1280
// bytes of block. Answers false (nothing changed) for a shorter block.
bool loadGrayTables(const uint8_t* block, uint32_t length);

// The job set-up's choice: mode 2 with a weights block loads it and answers
// weightedGray; mode 1 with a tables block loads them and answers tableGray;
// any other mode, or a missing, empty or short block, answers defaultGray.
GrayConversion chooseGrayConversion(uint16_t mode, const uint8_t* weights, uint32_t weightsLength,
                                    const uint8_t* tables, uint32_t tablesLength);

// The current weights (mask = (1 << shift) - 1, the shift modulo 32).
struct GrayWeights {
    uint8_t shift;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint32_t mask;
};
GrayWeights grayWeights();

// Back to the state at load: default weights, all tables 0.
void resetGrayConversion();
