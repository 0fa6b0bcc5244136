/*
 * Checks the ways to turn an 8-bit RGB pixel into one gray byte: fixed weights, loadable weights
 * with a shift, and loadable lookup tables, plus the function that picks among them. The loadable
 * conversions read driver-wide state, so a test first loads a block, then converts pixels and
 * compares them with arithmetic worked out here. The fixture puts that state back around each
 * test, so the order of tests does not matter.
 */
#include "framework/gray_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

// The gray state is driver-wide: every test starts and ends at the load state.
class GrayConversionTest : public ::testing::Test {
protected:
    // Resetting on both sides also covers a test that a failed ASSERT ends early, since TearDown
    // still runs then.
    void SetUp() override { resetGrayConversion(); }
    void TearDown() override { resetGrayConversion(); }

    // A 1280-byte tables block, table t filled by fill(t, index).
    static std::vector<uint8_t> tables(const std::function<uint8_t(int, int)>& fill) {
        // The loops below write 5 * 256 bytes, so kGrayTablesSize must not fall below 1280.
        std::vector<uint8_t> block(kGrayTablesSize);
        for (int t = 0; t < 5; ++t)
            for (int i = 0; i < 256; ++i) block[t * 256 + i] = fill(t, i);
        return block;
    }
    // The values are in block order, since they are compared with the t that fill gets: kTone is
    // 3, so its table starts at byte 768.
    enum { kRed, kGreen, kBlue, kTone, kBlend };
};

// The expected grays fit the weights 76, 151 and 28 over 256, rounded up: pure red is 19380 / 256
// = 75.7 and gives 76, white is 65025 / 256 = 254.004 and gives 255.
TEST_F(GrayConversionTest, DefaultGrayRoundsTheFixedWeights) {
    struct Case {
        uint8_t r, g, b, gray;
    } cases[] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {255, 0, 0, 76}, {0, 255, 0, 151},
                 {0, 0, 255, 28},      {1, 1, 1, 1}, {128, 128, 128, 128}};
    for (const Case& c : cases) EXPECT_EQ(defaultGray(c.r, c.g, c.b), c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST_F(GrayConversionTest, WeightedGrayWithLoadDefaultsDropsTheRounding) {
    // The load weights add up to 255, not 256, so white is 65025 >> 8 = 254 once nothing is added
    // before the shift.
    EXPECT_EQ(weightedGray(255, 255, 255), 254);
    EXPECT_EQ(weightedGray(0, 0, 0), 0);
    // Steps of 51 hit both ends of the range, 0 and 255, with six values per channel.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                EXPECT_EQ(weightedGray(r, g, b), (76 * r + 151 * g + 28 * b) >> 8);
    GrayWeights w = grayWeights();
    EXPECT_EQ(w.shift, 8);
    EXPECT_EQ(w.red, 76);
    EXPECT_EQ(w.green, 151);
    EXPECT_EQ(w.blue, 28);
    EXPECT_EQ(w.mask, 255u);
}

TEST_F(GrayConversionTest, SetGrayWeightsTakesShiftAndThreeWeights) {
    // These weights add up to 256, so white comes out full: 256 * 255 >> 8 = 255. Red alone is 86
    // * 255 = 21930, and 21930 >> 8 = 85.
    const uint8_t block[] = {8, 86, 85, 85};
    ASSERT_TRUE(setGrayWeights(block, sizeof block));
    EXPECT_EQ(weightedGray(255, 255, 255), 255);
    EXPECT_EQ(weightedGray(0, 0, 0), 0);
    EXPECT_EQ(weightedGray(255, 0, 0), 85);

    const uint8_t low[] = {4, 1, 0, 0, 99};  // extra bytes are ignored
    ASSERT_TRUE(setGrayWeights(low, sizeof low));
    EXPECT_EQ(weightedGray(200, 0, 0), 200 >> 4);
    // The mask covers the bits that the shift drops: (1 << 4) - 1 = 15.
    EXPECT_EQ(grayWeights().mask, 15u);
}

TEST_F(GrayConversionTest, ShiftCountIsMaskedAndTheResultKeepsItsLowByte) {
    // Only the low five bits of the shift count: 32 acts as 0, 36 as 4 and 255 as 31. For 36,
    // 65025 >> 4 is 4064, whose low byte is 224.
    struct Case {
        uint8_t shift;
        uint32_t mask;
        uint8_t white;  // weights 76, 151, 28: the sum is 65025
    } cases[] = {{0, 0, 65025 & 0xFF}, {31, 0x7FFFFFFF, 0}, {32, 0, 65025 & 0xFF},
                 {36, 15, (65025 >> 4) & 0xFF}, {255, 0x7FFFFFFF, 0}};
    for (const Case& c : cases) {
        const uint8_t block[] = {c.shift, 76, 151, 28};
        ASSERT_TRUE(setGrayWeights(block, sizeof block));
        EXPECT_EQ(weightedGray(255, 255, 255), c.white) << int(c.shift);
        EXPECT_EQ(grayWeights().mask, c.mask) << int(c.shift);
        // The shift is reported as it was given; the masking shows only in the mask and in the
        // gray.
        EXPECT_EQ(grayWeights().shift, c.shift);
    }
}

TEST_F(GrayConversionTest, ShortOrMissingBlocksChangeNothing) {
    const uint8_t weights[] = {1, 2, 3, 4};
    EXPECT_FALSE(setGrayWeights(weights, 3));
    EXPECT_FALSE(setGrayWeights(nullptr, 4));
    EXPECT_EQ(grayWeights().red, 76);

    // Every entry is nonzero, so that a load which took place despite the refusal would show in
    // the gray below.
    std::vector<uint8_t> block = tables([](int, int) { return 200; });
    EXPECT_FALSE(loadGrayTables(block.data(), kGrayTablesSize - 1));
    EXPECT_FALSE(loadGrayTables(nullptr, kGrayTablesSize));
    EXPECT_EQ(tableGray(10, 20, 30), 0);
}

TEST_F(GrayConversionTest, TableGrayIsZeroUntilTablesAreLoaded) {
    for (int v : {0, 17, 128, 255}) EXPECT_EQ(tableGray(v, 255 - v, v / 2), 0);
}

TEST_F(GrayConversionTest, TablesLandInTheirPlaces) {
    // With the blend table 0 the gray is the plain sum of the three tables.
    for (int which : {kRed, kGreen, kBlue}) {
        // Only one table holds its index, so the gray names the component that table was looked up
        // with: 10, 20 or 30.
        std::vector<uint8_t> block = tables([which](int t, int i) { return t == which ? i : 0; });
        ASSERT_TRUE(loadGrayTables(block.data(), block.size()));
        EXPECT_EQ(tableGray(10, 20, 30), which == kRed ? 10 : which == kGreen ? 20 : 30) << which;
    }
    // The sum wraps modulo 256.
    std::vector<uint8_t> identity = tables([](int t, int i) { return t <= kBlue ? i : 0; });
    ASSERT_TRUE(loadGrayTables(identity.data(), identity.size()));
    EXPECT_EQ(tableGray(200, 200, 200), 600 % 256);
}

TEST_F(GrayConversionTest, BlendTableMixesToneByColourfulness) {
    // Plain sum = red; tone inverts; blend is full for any colourful pixel.
    std::vector<uint8_t> block = tables([](int t, int i) -> uint8_t {
        switch (t) {
        case kRed: return i;
        case kTone: return 255 - i;
        case kBlend: return i == 0 ? 0 : 255;
        default: return 0;
        }
    });
    ASSERT_TRUE(loadGrayTables(block.data(), block.size()));
    // With blend 0 the plain sum keeps nearly the full weight: (255 * 100 + 255) / 256 is 100
    // after the division drops the fraction.
    EXPECT_EQ(tableGray(100, 100, 100), 100);  // no chroma: plain value
    // The distances are 10, 0 and 10, half their sum is 10, and blend entry 10 is 255. The gray is
    // then the tone entry for the plain sum 100, which is 255 - 100.
    EXPECT_EQ(tableGray(100, 90, 100), 155);   // chroma 10: toned value
    EXPECT_EQ(tableGray(255, 255, 255), 255);
    EXPECT_EQ(tableGray(255, 0, 0), 0);        // chroma (0 + 255 + 255) / 2 = 255
}

TEST_F(GrayConversionTest, BlendWeightIndexedByHalfTheComponentDistances) {
    // Blend table = chroma index itself; tone 0; sum = red. Gray =
    // ((255 - w) * red + 255) / 256 with w = (|g-b| + |b-r| + |r-g|) / 2.
    std::vector<uint8_t> block = tables([](int t, int i) -> uint8_t { return t == kRed || t == kBlend ? i : 0; });
    ASSERT_TRUE(loadGrayTables(block.data(), block.size()));
    // Half the sum of the three distances equals the largest component minus the smallest, so w
    // stays within 0 to 255 and fits the table. For 200, 50, 0 it is 200, and the gray is (55 *
    // 200 + 255) / 256 = 43.
    struct Case {
        uint8_t r, g, b;
    } cases[] = {{200, 50, 0}, {200, 200, 0}, {255, 0, 255}, {30, 60, 90}, {7, 7, 7}};
    for (const Case& c : cases) {
        int w = (std::abs(c.g - c.b) + std::abs(c.b - c.r) + std::abs(c.r - c.g)) / 2;
        EXPECT_EQ(tableGray(c.r, c.g, c.b), ((255 - w) * c.r + 255) / 256);
    }
}

// A block that is missing or too short for the chosen mode leads to the default conversion, even
// when the other mode's block is complete. An unknown mode, such as 22, does the same.
TEST_F(GrayConversionTest, ChooseGrayConversionFollowsModeAndBlocks) {
    const uint8_t weights[] = {8, 86, 85, 85};
    std::vector<uint8_t> t = tables([](int k, int i) { return k == kRed ? i : 0; });
    struct Case {
        uint16_t mode;
        const uint8_t* weights;
        uint32_t weightsLength;
        const uint8_t* tables;
        uint32_t tablesLength;
        GrayConversion expected;
    } cases[] = {
        {kGrayModeWeights, weights, 4, nullptr, 0, weightedGray},
        {kGrayModeWeights, weights, 3, t.data(), kGrayTablesSize, defaultGray},
        {kGrayModeWeights, nullptr, 0, t.data(), kGrayTablesSize, defaultGray},
        {kGrayModeTables, weights, 4, t.data(), kGrayTablesSize, tableGray},
        {kGrayModeTables, weights, 4, t.data(), kGrayTablesSize - 1, defaultGray},
        {kGrayModeTables, weights, 4, nullptr, 0, defaultGray},
        {kGrayModeDefault, weights, 4, t.data(), kGrayTablesSize, defaultGray},
        {22, weights, 4, t.data(), kGrayTablesSize, defaultGray},
    };
    for (const Case& c : cases) {
        // Without this, data loaded by an earlier row would still be there and the checks on what
        // was loaded would mean nothing.
        resetGrayConversion();
        EXPECT_EQ(chooseGrayConversion(c.mode, c.weights, c.weightsLength, c.tables, c.tablesLength), c.expected)
            << c.mode << " " << c.weightsLength << " " << c.tablesLength;
        // Only the chosen conversion's data is loaded.
        bool weightsLoaded = c.expected == weightedGray;
        // The red table holds its index and the blend table is 0, so a loaded block turns red 9
        // into 9, while the load state gives 0.
        bool tablesLoaded = c.expected == tableGray;
        EXPECT_EQ(grayWeights().red, weightsLoaded ? 86 : 76);
        EXPECT_EQ(tableGray(9, 0, 0), tablesLoaded ? 9 : 0);
    }
}

// Both kinds of data are loaded first, so a reset that forgot either one would fail here.
TEST_F(GrayConversionTest, ResetRestoresTheLoadState) {
    const uint8_t weights[] = {2, 3, 4, 5};
    std::vector<uint8_t> t = tables([](int, int i) { return i; });
    ASSERT_TRUE(setGrayWeights(weights, 4));
    ASSERT_TRUE(loadGrayTables(t.data(), t.size()));
    resetGrayConversion();
    EXPECT_EQ(weightedGray(255, 255, 255), 254);
    EXPECT_EQ(tableGray(40, 50, 60), 0);
}

}  // namespace
