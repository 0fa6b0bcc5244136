/*
 * Turns a colour into one gray byte in three ways: with fixed weights, with loaded weights and a
 * shift, or through five loaded lookup tables. chooseGrayConversion loads the job's block into the
 * shared state and answers the function that reads it, so loading comes before the per-pixel
 * calls. defaultGray reads none of that state and therefore gives the same results whatever was
 * loaded.
 */
#include "framework/gray_conversion.h"

#include <atomic>

namespace {

// Shift counts are taken modulo the width of the 32-bit sum.
constexpr uint32_t kShiftMask = 31;
constexpr uint32_t kLowByte = 0xFF;
constexpr uint32_t kFullWeight = 255;

// The order is that of the tables in the block loadGrayTables copies, so it must not change on its
// own.
enum TableIndex : uint32_t { kRedTable, kGreenTable, kBlueTable, kToneTable, kBlendTable };

// Unlocked by design; relaxed atomics keep concurrent set-up and conversion
// defined without ordering anything.
struct GrayState {
    std::atomic<uint8_t> shift{gray_defaults::kShift};
    std::atomic<uint8_t> red{gray_defaults::kRedWeight};
    std::atomic<uint8_t> green{gray_defaults::kGreenWeight};
    std::atomic<uint8_t> blue{gray_defaults::kBlueWeight};
    std::atomic<uint32_t> mask{(1u << gray_defaults::kShift) - 1};
    std::atomic<uint8_t> tables[kGrayTableCount][kGrayTableSize] = {};
};

GrayState state;

constexpr auto kRelaxed = std::memory_order_relaxed;

// Masking the count keeps it below 32, since shifting a 32-bit value by its full width is
// undefined. Shift 8 gives 255; shift 32 counts as 0 and gives 0.
uint32_t maskFor(uint8_t shift) { return (1u << (shift & kShiftMask)) - 1; }

uint8_t table(TableIndex which, uint32_t index) { return state.tables[which][index].load(kRelaxed); }

uint32_t difference(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

void storeWeights(uint8_t shift, uint8_t red, uint8_t green, uint8_t blue) {
    state.shift.store(shift, kRelaxed);
    state.red.store(red, kRelaxed);
    state.green.store(green, kRelaxed);
    state.blue.store(blue, kRelaxed);
    state.mask.store(maskFor(shift), kRelaxed);
}

}  // namespace

uint8_t defaultGray(uint8_t red, uint8_t green, uint8_t blue) {
    // The weights add up to 255, not 256, and the rounding term makes up for it: white is 255 *
    // 255 + 255 = 65280, and 65280 / 256 is exactly 255.
    uint32_t sum = gray_defaults::kRedWeight * uint32_t{red} + gray_defaults::kGreenWeight * uint32_t{green} +
                   gray_defaults::kBlueWeight * uint32_t{blue} + gray_defaults::kRounding;
    return static_cast<uint8_t>(sum >> gray_defaults::kDivisorShift);
}

uint8_t weightedGray(uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t sum = red * uint32_t{state.red.load(kRelaxed)} + green * uint32_t{state.green.load(kRelaxed)} +
                   blue * uint32_t{state.blue.load(kRelaxed)};
    // There is no rounding term here, so even the default weights differ from defaultGray: white
    // gives 65025 >> 8 = 254. A result above 255 wraps instead of being clamped.
    return static_cast<uint8_t>((sum >> (state.shift.load(kRelaxed) & kShiftMask)) & kLowByte);
}

uint8_t tableGray(uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t base = (table(kBlueTable, blue) + table(kGreenTable, green) + table(kRedTable, red)) & kLowByte;
    // Half the sum of the three differences is the largest component minus the smallest, so the
    // index stays within 0 to 255. For (200, 50, 100) it is (50 + 100 + 150) / 2 = 150.
    uint32_t chroma = (difference(green, blue) + difference(blue, red) + difference(red, green)) / 2;
    uint32_t w = table(kBlendTable, chroma);
    // w moves the result from base (w = 0) to the toned value (w = 255). Adding 255 before the
    // division by 256 makes both ends exact: 255 * t + 255 divided by 256 is t for every byte t.
    uint32_t gray = (table(kToneTable, base) * w + (kFullWeight - w) * base + kFullWeight) >> gray_defaults::kDivisorShift;
    return static_cast<uint8_t>(gray & kLowByte);
}

bool setGrayWeights(const uint8_t* block, uint32_t length) {
    if (!block || length < kGrayWeightsSize) return false;
    storeWeights(block[0], block[1], block[2], block[3]);
    return true;
}

bool loadGrayTables(const uint8_t* block, uint32_t length) {
    if (!block || length < kGrayTablesSize) return false;
    // The tables lie one after the other: entry 5 of the tone table is byte 3 * 256 + 5 = 773.
    for (uint32_t t = 0; t < kGrayTableCount; ++t)
        for (uint32_t i = 0; i < kGrayTableSize; ++i)
            state.tables[t][i].store(block[t * kGrayTableSize + i], kRelaxed);
    return true;
}

GrayConversion chooseGrayConversion(uint16_t mode, const uint8_t* weights, uint32_t weightsLength,
                                    const uint8_t* tables, uint32_t tablesLength) {
    // The loader runs only when the mode matches, and a refused block falls through to defaultGray
    // with the earlier weights and tables still in place.
    if (mode == kGrayModeWeights && setGrayWeights(weights, weightsLength)) return weightedGray;
    if (mode == kGrayModeTables && loadGrayTables(tables, tablesLength)) return tableGray;
    return defaultGray;
}

GrayWeights grayWeights() {
    return GrayWeights{state.shift.load(kRelaxed), state.red.load(kRelaxed), state.green.load(kRelaxed),
                       state.blue.load(kRelaxed), state.mask.load(kRelaxed)};
}

void resetGrayConversion() {
    storeWeights(gray_defaults::kShift, gray_defaults::kRedWeight, gray_defaults::kGreenWeight,
                 gray_defaults::kBlueWeight);
    for (auto& t : state.tables)
        for (auto& entry : t) entry.store(0, kRelaxed);
}
