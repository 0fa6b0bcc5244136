// Custom paper sizes: unit conversions, sizes in dots, equality across
// units and the stored form.
#include <memory>

#include "framework/custom_media_size.h"
#include "paper_test_support.h"

using namespace papertest;
using framework::kUnitHundredthInch;
using framework::kUnitMicrometre;
using framework::kUnitMillimetre;
using framework::kUnitTenThousandthInch;

namespace {

class CustomMediaSizeTest : public settingstest::SettingsTest {};

// value is a length in the unit from, expected the same length in the unit to. The units are
// numbered 0 for 1/100 inch, 1 for millimetre, 2 for 1/10000 inch and 3 for micrometre.
struct Conversion {
    int32_t from, to;
    uint32_t value, expected;
};

}  // namespace

TEST_F(CustomMediaSizeTest, EveryUnitConvertsIntoEveryUnit) {
    // One value per source unit, into all four units.
    const Conversion table[] = {
        {0, 0, 2100, 2100},   {0, 1, 2100, 533},    {0, 2, 2100, 210000},  {0, 3, 2100, 533400},
        {1, 0, 297, 1169},    {1, 1, 297, 297},     {1, 2, 297, 116929},   {1, 3, 297, 297000},
        {2, 0, 11693, 117},   {2, 1, 11693, 30},    {2, 2, 11693, 11693},  {2, 3, 11693, 29700},
        {3, 0, 25400, 100},   {3, 1, 25400, 25},    {3, 2, 25400, 10000},  {3, 3, 25400, 25400},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to << " of " << row.value);
        EXPECT_EQ(GCustomMediaSize::convertLength(row.value, row.from, row.to), row.expected);
        // The member path has to agree with the static one for both sides of the paper, so width
        // and height get the same value.
        GCustomMediaSize custom(1, "c", row.from, row.value, row.value);
        uint32_t width = 0, height = 0;
        custom.size(row.to, width, height);
        EXPECT_EQ(width, row.expected);
        EXPECT_EQ(height, row.expected);
    }
}

// Half up means that a quotient goes up once twice the remainder reaches the divisor. 5 mm is
// 250000 / 127 = 1968 remainder 64, and 128 reaches 127, so the result is 1969; 122 mm leaves
// remainder 63, and 126 falls short, so 48031 stays.
TEST_F(CustomMediaSizeTest, DivisionsRoundHalfUp) {
    const Conversion rows[] = {
        {kUnitHundredthInch, kUnitMillimetre, 250, 64},           // 63.5
        {kUnitMillimetre, kUnitHundredthInch, 297, 1169},         // 1169.29
        {kUnitTenThousandthInch, kUnitHundredthInch, 11693, 117}, // remainder 93
        {kUnitTenThousandthInch, kUnitHundredthInch, 50, 1},      // remainder exactly half
        {kUnitTenThousandthInch, kUnitHundredthInch, 149, 1},
        {kUnitMillimetre, kUnitTenThousandthInch, 1, 394},        // 50000 / 127 = 393.7
        {kUnitMillimetre, kUnitTenThousandthInch, 5, 1969},       // remainder 64 of 127
        {kUnitMillimetre, kUnitTenThousandthInch, 122, 48031},    // remainder 63 of 127
        {kUnitMicrometre, kUnitTenThousandthInch, 47, 19},        // remainder 64 of 127
        {kUnitMicrometre, kUnitTenThousandthInch, 46, 18},
        {kUnitMicrometre, kUnitHundredthInch, 25400, 100},
        {kUnitMicrometre, kUnitHundredthInch, 127, 1},            // half of 254
        {kUnitMicrometre, kUnitHundredthInch, 126, 0},
        {kUnitMicrometre, kUnitMillimetre, 297500, 298},
        {kUnitMicrometre, kUnitMillimetre, 297499, 297},
        {kUnitHundredthInch, kUnitMillimetre, 2100, 533},         // 533.4
    };
    for (const auto& row : rows)
        EXPECT_EQ(GCustomMediaSize::convertLength(row.value, row.from, row.to), row.expected)
            << row.from << " -> " << row.to << " of " << row.value;
}

TEST_F(CustomMediaSizeTest, UnknownUnitsAndHugeValues) {
    // With an unknown unit on either side there is no factor to apply, so the number comes back
    // unchanged.
    for (int32_t bad : {-1, 4, 7})
        for (int32_t unit : {0, 1, 2, 3}) {
            EXPECT_EQ(GCustomMediaSize::convertLength(1234, bad, unit), 1234u);
            EXPECT_EQ(GCustomMediaSize::convertLength(1234, unit, bad), 1234u);
        }
    GCustomMediaSize custom(1, "c", kUnitMillimetre, 210, 297);
    // convertTo takes on the unknown unit all the same: the unit becomes 7 while 210 and 297 stay
    // as they were.
    custom.convertTo(7);
    EXPECT_EQ(custom.unit(), 7);
    uint32_t width = 0, height = 0;
    custom.rawSize(width, height);
    EXPECT_EQ(width, 210u);
    EXPECT_EQ(height, 297u);

    // Products beyond 32 bits saturate instead of wrapping.
    EXPECT_EQ(GCustomMediaSize::convertLength(0xFFFFFFFF, kUnitMillimetre, kUnitMicrometre), UINT32_MAX);
    // 100000 x 50000 is 5000000000, more than 32 bits hold, but divided by 127 it is 39370078.7,
    // which fits once rounded. So the product needs a wider type, and the limit applies to the
    // result alone.
    EXPECT_EQ(GCustomMediaSize::convertLength(100000, kUnitMillimetre, kUnitTenThousandthInch), 39370079u);
    EXPECT_EQ(GCustomMediaSize::convertLength(0xFFFFFFFF, kUnitTenThousandthInch, kUnitHundredthInch), 42949673u);
    GCustomMediaSize huge(1, "h", kUnitTenThousandthInch, 0xFFFFFFFF, 4000000);
    // Both sides are still too large after the division by 10000: even 4000000 x 0xFFFFFFFF /
    // 10000 is about 1.7 million million, so the height is capped too.
    huge.sizeInDots(0xFFFFFFFF, 0xFFFFFFFF, width, height);
    EXPECT_EQ(width, UINT32_MAX);
    EXPECT_EQ(height, UINT32_MAX);
    huge.sizeInDots(1200, 1200, width, height);
    EXPECT_EQ(width, 515396075u);
    EXPECT_EQ(height, 480000u) << "4000000 x 1200 does not fit 32 bits but the result does";
}

TEST_F(CustomMediaSizeTest, SizeInDots) {
    GCustomMediaSize letter(1, "Letter", kUnitTenThousandthInch, 85000, 110000);
    uint32_t width = 0, height = 0;
    // Dots are the length in 1/10000 inch times the resolution, over 10000: 85000 x 600 / 10000 =
    // 5100.
    letter.sizeInDots(600, 600, width, height);
    EXPECT_EQ(width, 5100u);
    EXPECT_EQ(height, 6600u);
    // The first resolution goes with the width and the second with the height: 85000 x 300 / 10000
    // = 2550 and 110000 x 1200 / 10000 = 13200.
    letter.sizeInDots(300, 1200, width, height);
    EXPECT_EQ(width, 2550u);
    EXPECT_EQ(height, 13200u);
    letter.sizeInDots(0, 0, width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);

    // Other units go through 1/10000 inch first (rounded), then truncate.
    GCustomMediaSize metric(1, "m", kUnitMillimetre, 216, 279);  // 85039 by 109843
    // 85039 x 300 / 10000 = 2551.17 and 109843 x 300 / 10000 = 3295.29, both cut to whole dots.
    metric.sizeInDots(300, 300, width, height);
    EXPECT_EQ(width, 2551u);
    EXPECT_EQ(height, 3295u);
}

TEST_F(CustomMediaSizeTest, ConstructorsAndSetters) {
    GCustomMediaSize plain;
    EXPECT_EQ(plain.paperId(), 0);
    EXPECT_EQ(plain.name(), "");
    EXPECT_EQ(plain.unit(), 0);
    uint32_t width = 1, height = 1;
    plain.rawSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(plain.id(), 0u);

    // From dots: 1/100 inch (truncated), then into the unit asked for.
    GCustomMediaSize fromDots(framework::kUserDefinedPaperId, "dots", 600, 300, kUnitMillimetre, 5100, 3299, 5);
    EXPECT_EQ(fromDots.unit(), kUnitMillimetre);
    // 5100 x 100 / 600 is exactly 850, while 3299 x 100 / 300 = 1099.67 is cut to 1099. Only the
    // second step, into millimetres, rounds to the nearest.
    fromDots.rawSize(width, height);
    EXPECT_EQ(width, 216u);   // 850 hundredths = 215.9 mm
    EXPECT_EQ(height, 279u);  // 1099 hundredths = 279.146 mm
    EXPECT_EQ(fromDots.id(), 5u);
    // A zero resolution gives a zero length on its own side instead of a division by zero; the
    // height still becomes 6600 x 100 / 600 = 1100.
    GCustomMediaSize noResolution(1, "z", 0, 600, kUnitHundredthInch, 5100, 6600);
    noResolution.rawSize(width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 1100u);

    GCustomMediaSize custom(1, nullptr, kUnitHundredthInch, 850, 1100);
    EXPECT_EQ(custom.name(), "");
    custom.setName("Mine");
    EXPECT_EQ(custom.name(), "Mine");
    EXPECT_EQ(custom.setPaperId(0x4001), 0x4001);
    // setExtent changes the numbers and keeps the unit, setSize below replaces both, and convertTo
    // rewrites the numbers to suit the new unit: 210000 micrometres become 210 mm.
    custom.setExtent(900, 1200);
    EXPECT_EQ(custom.unit(), kUnitHundredthInch);
    custom.size(kUnitHundredthInch, width, height);
    EXPECT_EQ(width, 900u);
    EXPECT_EQ(height, 1200u);
    custom.setSize(kUnitMicrometre, 210000, 297000);
    EXPECT_EQ(custom.unit(), kUnitMicrometre);
    custom.convertTo(kUnitMillimetre);
    EXPECT_EQ(custom.unit(), kUnitMillimetre);
    custom.rawSize(width, height);
    EXPECT_EQ(width, 210u);
    EXPECT_EQ(height, 297u);

    MediaPeripheral peripheral;
    EXPECT_EQ(custom.accept(peripheral), 0);
    EXPECT_TRUE(peripheral.calls.empty());
    EXPECT_TRUE(peripheral.media.empty());

    for (RWCollectableId kind : {classid::GCustomMediaSize, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(custom.isKindOf(kind));
    EXPECT_FALSE(custom.isKindOf(classid::GMedia));
}

TEST_F(CustomMediaSizeTest, EqualityAcrossUnits) {
    // Sizes match when they are the same length to the micrometre and the name, paper id and id
    // agree too. 297001 micrometres would round to 297 mm, so the row with that height would pass
    // as equal if lengths were compared in millimetres.
    const GCustomMediaSize a4(0x4000, "A4", kUnitMillimetre, 210, 297, 3);
    const struct {
        const char* what;
        GCustomMediaSize other;
        bool equal;
    } rows[] = {
        {"same", GCustomMediaSize(0x4000, "A4", kUnitMillimetre, 210, 297, 3), true},
        {"micrometres", GCustomMediaSize(0x4000, "A4", kUnitMicrometre, 210000, 297000, 3), true},
        {"micrometres, other name", GCustomMediaSize(0x4000, "a4", kUnitMicrometre, 210000, 297000, 3), false},
        {"other name", GCustomMediaSize(0x4000, "A5", kUnitMillimetre, 210, 297, 3), false},
        {"other paper id", GCustomMediaSize(0x4001, "A4", kUnitMillimetre, 210, 297, 3), false},
        {"other id", GCustomMediaSize(0x4000, "A4", kUnitMillimetre, 210, 297, 4), false},
        {"other width", GCustomMediaSize(0x4000, "A4", kUnitMillimetre, 211, 297, 3), false},
        {"other height in micrometres", GCustomMediaSize(0x4000, "A4", kUnitMicrometre, 210000, 297001, 3), false},
        // 827 hundredths of an inch are 210058 micrometres.
        {"hundredths", GCustomMediaSize(0x4000, "A4", kUnitHundredthInch, 827, 1169, 3), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(a4.equals(row.other), row.equal) << row.what;
        EXPECT_EQ(row.other.equals(a4), row.equal) << row.what;
    }
    EXPECT_TRUE(a4.equals(a4));
    // copy returns an object without a holder, so the unique_ptr has to delete it.
    std::unique_ptr<GObject> copied(a4.copy());
    EXPECT_TRUE(copied->equals(a4));
}

TEST_F(CustomMediaSizeTest, StoredFormAndRoundTrip) {
    // The height and the id need all four of their bytes, so a field stored too short would show.
    const GCustomMediaSize custom(0x4000, "Card", kUnitMicrometre, 100000, 0xFFFFFFF0, 0x40000019);
    Bytes expected;
    putEnableablePart(expected, 0x40000019, custom.serialNumber());
    putLE(expected, 1, 4);
    putLE(expected, 0x4000, 2);
    putString(expected, "Card");
    putLE(expected, 3, 4);
    putLE(expected, 100000, 4);
    putLE(expected, 0xFFFFFFF0, 4);
    StreamBench bench;
    EXPECT_EQ(bench.gutsOnFile(custom), expected);
    // This size covers the object's data alone, without magic and class id, which gutsOnFile
    // leaves out as well.
    EXPECT_EQ(custom.binaryStoreSize(), expected.size());
    expectRoundTrip(custom);
    expectDamageFailsCleanly(custom);

    // An unknown version stops after the version word.
    Bytes bytes;
    putLE(bytes, 0x8888, 4);
    putLE(bytes, classid::GCustomMediaSize, 2);
    putEnableablePart(bytes, 9, 3);
    putLE(bytes, 2, 4);
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* restored = dynamic_cast<GCustomMediaSize*>(back.get());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->id(), 9u);
    // The base part comes before the version word, so id 9 is restored, while name, unit and
    // extent keep the values of a new object.
    EXPECT_TRUE(restored->equals(GCustomMediaSize(0, "", 0, 0, 0, 9)));
}
