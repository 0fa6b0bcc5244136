// The margin pool and the imageable area worked out from a custom size.
#include <memory>

#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/imageable_area.h"
#include "framework/margin_pool.h"
#include "framework/value_attribute.h"
#include "paper_test_support.h"

using namespace papertest;

namespace {

class MarginPoolTest : public settingstest::SettingsTest {};

// Left, top, right, bottom in micrometres for 0, 90, 180 and 270 degrees.
constexpr uint32_t kPrinterMargins[16] = {
    4233, 4233, 6350, 12700,  // 0:   100, 100, 150, 300 dots at 600 dpi
    12700, 6350, 4233, 4233,  // 90:  300, 150, 100, 100
    6350, 12700, 4233, 4233,  // 180: 150, 300, 100, 100
    4233, 4233, 12700, 6350,  // 270: 100, 100, 300, 150
};

uint32_t distinctValues(uint32_t base, uint32_t i) { return base + i; }

// The array reference accepts exactly 16 values, the size of one record. Since the values count up
// from base, a single value tells both its record and its place: with base 200, entry 15 is 215.
void fillRecord(uint32_t (&values)[16], uint32_t base) {
    for (uint32_t i = 0; i < 16; ++i) values[i] = distinctValues(base, i);
}

// The margin group 331 with the four sides in 1/10000 inch.
GAttributeComposite* marginGroup(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // The caller gets a bare pointer; the tests pass it on to a configuration with insert and do
    // not delete it themselves.
    auto* group = new GAttributeComposite(objectid::kMarginGroup);
    group->insert(new GValueAttribute(left, objectid::kMarginLeft));
    group->insert(new GValueAttribute(top, objectid::kMarginTop));
    group->insert(new GValueAttribute(right, objectid::kMarginRight));
    group->insert(new GValueAttribute(bottom, objectid::kMarginBottom));
    return group;
}

// A pool with one record at index 0, passed on to a configuration in the same way.
GMarginPool* printerPool() {
    auto* pool = new GMarginPool(objectid::kMarginPool);
    pool->addRecord(kPrinterMargins);
    return pool;
}

// Settings with group 249 (resolutions 323, 324) and orientation 265.
GAttributeComposite settingsWith(int16_t rx, int16_t ry, int16_t orientation) {
    GAttributeComposite settings(256u);
    // The orientation is a direct child of the settings, while the two resolutions sit one level
    // down in their own group.
    auto* resolution = new GAttributeComposite(objectid::kResolutionGroup);
    resolution->insert(new GValueAttribute(rx, objectid::kResolutionX));
    resolution->insert(new GValueAttribute(ry, objectid::kResolutionY));
    settings.insert(resolution);
    settings.insert(new GValueAttribute(orientation, objectid::kOrientation));
    return settings;
}

// 8.5 by 11 inches, which is 5100 by 6600 dots at 600 dpi, the sheet that most expected areas
// start from.
const GCustomMediaSize kLetter(1, "Letter", framework::kUnitTenThousandthInch, 85000, 110000);

// All three pairs are in dots, horizontal before vertical. The origin is the left and top margin,
// and the imageable size is the sheet less the margins on both sides.
struct Area {
    GShortPair size, imageable, origin;
};

void expectArea(const std::unique_ptr<GMedia>& media, const Area& area) {
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->size(), area.size);
    EXPECT_EQ(media->imageableSize(), area.imageable);
    EXPECT_EQ(media->imageableOrigin(), area.origin);
}

}  // namespace

TEST_F(MarginPoolTest, RecordsAreAppendedAndCopied) {
    GMarginPool pool(objectid::kMarginPool);
    EXPECT_EQ(pool.isA(), classid::GMarginPool);
    EXPECT_TRUE(pool.isKindOf(classid::GObject));
    EXPECT_FALSE(pool.isKindOf(classid::GEnableable));
    // An index at or past the record count gives null, also in a pool that has had no records yet.
    EXPECT_EQ(pool.record(0), nullptr);

    uint32_t first[16], second[16];
    fillRecord(first, 100);
    fillRecord(second, 200);
    // The result is the index of the new record. A null record gives -1 and leaves the count
    // alone.
    EXPECT_EQ(pool.addRecord(first), 0);
    EXPECT_EQ(pool.addRecord(second), 1);
    EXPECT_EQ(pool.addRecord(nullptr), -1);
    EXPECT_EQ(pool.recordCount(), 2u);
    first[0] = 0;  // the pool keeps a copy
    ASSERT_NE(pool.record(0), nullptr);
    EXPECT_EQ(pool.record(0)[0], 100u);
    EXPECT_EQ(pool.record(1)[15], 215u);
    EXPECT_EQ(pool.record(2), nullptr);

    GMarginPool copy(pool);
    EXPECT_EQ(copy.id(), pool.id());
    ASSERT_EQ(copy.recordCount(), 2u);
    // Different addresses show that the copy has storage of its own and does not share the
    // original's.
    EXPECT_NE(copy.record(1), pool.record(1));
    EXPECT_EQ(copy.record(1)[15], 215u);
    GMarginPool assigned;
    // The target starts with a record of its own, which the assignment must replace and not add
    // to: the count becomes 2, not 3.
    assigned.addRecord(kPrinterMargins);
    assigned = pool;
    EXPECT_EQ(assigned.recordCount(), 2u);
    EXPECT_EQ(assigned.record(0)[3], 103u);
    // Assigning an empty pool must drop the old records as well.
    assigned = GMarginPool();
    EXPECT_EQ(assigned.recordCount(), 0u);
    EXPECT_EQ(assigned.record(0), nullptr);
}

// The stored guts are five words (root version, id, serial number, own version, record count) and
// then 16 words for each record, so two records take 20 + 2 * 64 = 148 bytes.
TEST_F(MarginPoolTest, StoredForm) {
    GMarginPool pool(959u);
    uint32_t values[16];
    // A base with the top bit set shows that the values travel as full unsigned 32-bit words.
    fillRecord(values, 0xA0000000);
    pool.addRecord(values);
    pool.addRecord(kPrinterMargins);
    Bytes expected;
    putLE(expected, 1, 4);
    putLE(expected, 959, 4);
    putLE(expected, pool.serialNumber(), 4);
    putLE(expected, 1, 4);
    putLE(expected, 2, 4);
    for (uint32_t v : values) putLE(expected, v, 4);
    for (uint32_t v : kPrinterMargins) putLE(expected, v, 4);
    StreamBench bench;
    EXPECT_EQ(bench.gutsOnFile(pool), expected);
    EXPECT_EQ(pool.binaryStoreSize(), expected.size());

    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<GMarginPool> back(bench.roundTrip<GMarginPool>(c, &pool));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->id(), 959u);
        ASSERT_EQ(back->recordCount(), 2u);
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(back->record(0)[i], values[i]);
            EXPECT_EQ(back->record(1)[i], kPrinterMargins[i]);
        }
    }
    expectDamageFailsCleanly(pool);

    // A pool without records stores a count of 0.
    GMarginPool empty(3u);
    Bytes emptyBytes = bench.gutsOnFile(empty);
    ASSERT_EQ(emptyBytes.size(), 20u);
    // The count is the last of the five words, and nothing follows it when there are no records.
    EXPECT_EQ(Bytes(emptyBytes.end() - 4, emptyBytes.end()), (Bytes{0, 0, 0, 0}));
    std::unique_ptr<GMarginPool> back(bench.roundTrip<GMarginPool>(Carrier::binary, &empty));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->recordCount(), 0u);
}

TEST_F(MarginPoolTest, RestoreEmptiesFirstAndRefusesDamage) {
    StreamBench bench;
    // Builds the start of a record by hand: a marker word, the two-byte class id, the three root
    // words, then the version and record count under test. The values for the records are added by
    // the caller.
    auto header = [](uint32_t version, uint32_t count) {
        Bytes bytes;
        putLE(bytes, 0x8888, 4);
        putLE(bytes, classid::GMarginPool, 2);
        putLE(bytes, 1, 4);
        putLE(bytes, 959, 4);
        putLE(bytes, 5, 4);
        putLE(bytes, version, 4);
        putLE(bytes, count, 4);
        return bytes;
    };

    // Version 2: the pool stays empty.
    Bytes later = header(2, 1);
    for (uint32_t v : kPrinterMargins) putLE(later, v, 4);
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, later));
    auto* pool = dynamic_cast<GMarginPool*>(back.get());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->recordCount(), 0u);
    EXPECT_EQ(pool->record(0), nullptr);

    // Counts whose records cannot be there, including those whose size in
    // bytes would not fit 32 bits, fail without allocating.
    for (uint32_t count : {2u, 0x04000000u, 0x04000001u, 0xFFFFFFFFu}) {
        // One record of 64 bytes follows, whatever the count says. In 32 bits, 0x04000000 * 64
        // wraps to 0 and 0x04000001 * 64 wraps to 64, just the size that is present, so a check on
        // the wrapped product would accept it.
        Bytes bytes = header(1, count);
        for (uint32_t v : kPrinterMargins) putLE(bytes, v, 4);
        back.reset(bench.restore(Carrier::file, bytes));
        // Unlike an unknown version, an impossible count yields no object at all.
        EXPECT_EQ(back, nullptr) << count;
    }

    // Restoring into a pool that has records empties it first.
    GMarginPool target(1u);
    // Despite its name, target is the pool that gets saved; other, with two records of its own, is
    // the one restored into.
    target.addRecord(kPrinterMargins);
    GMarginPool other;
    uint32_t values[16];
    fillRecord(values, 1);
    other.addRecord(values);
    other.addRecord(values);
    Bytes otherBytes;
    {
        RWMemorySink sink;
        RWbostream out(sink);
        target.saveGuts(out);
        otherBytes = sink.bytes();
    }
    RWbistream reader(otherBytes.data(), otherBytes.size());
    other.restoreGuts(reader);
    EXPECT_TRUE(reader.good());
    ASSERT_EQ(other.recordCount(), 1u);
    // 12700 is entry 3 of the printer margins; the records that other held before have 4 in that
    // place.
    EXPECT_EQ(other.record(0)[3], 12700u);
    // A carrier that ends inside the second record keeps the first.
    GMarginPool twice;
    twice.addRecord(kPrinterMargins);
    twice.addRecord(values);
    {
        RWMemorySink sink;
        RWbostream out(sink);
        twice.saveGuts(out);
        otherBytes = sink.bytes();
    }
    // Five bytes less removes the last word of the second record and one byte of the word before
    // it, while the first record stays whole.
    RWbistream cut(otherBytes.data(), otherBytes.size() - 5);
    other.restoreGuts(cut);
    EXPECT_FALSE(cut.good());
    // Records are counted only once they are complete, so the stream reports the failure and the
    // pool still holds one usable record.
    ASSERT_EQ(other.recordCount(), 1u);
    EXPECT_EQ(other.record(0)[15], 6350u);
}

// --- Imageable area ------------------------------------------------------------

TEST_F(MarginPoolTest, LetterWithFallbackMarginsAtZeroAndNinetyDegrees) {
    GConfiguration configuration(76u);
    // 2500 is a quarter of an inch, 150 dots at 600 dpi. Taken off both sides, the width goes from
    // 5100 to 4800 and the height from 6600 to 6300.
    configuration.insert(marginGroup(2500, 2500, 2500, 2500));

    // The function returns a new object that the caller owns, hence the unique_ptr around each
    // call.
    std::unique_ptr<GMedia> upright(computeImageableArea(kLetter, &configuration, 600, 600, 0));
    expectArea(upright, {{5100, 6600}, {4800, 6300}, {150, 150}});
    EXPECT_EQ(upright->id(), objectid::kImageableAreaMedia);
    EXPECT_EQ(upright->name(), "Letter");
    EXPECT_EQ(upright->paperId(), 1);
    EXPECT_EQ(upright->orientation(), 0);
    EXPECT_EQ(upright->resolutionX(), 600);
    EXPECT_EQ(upright->resolutionY(), 600);
    EXPECT_EQ(upright->extraCode(), 0);
    EXPECT_EQ(upright->alternateName(), "");
    EXPECT_EQ(upright->mediaType(), "");

    // At 90 degrees the sheet's width and height trade places before the margins come off.
    std::unique_ptr<GMedia> turned(computeImageableArea(kLetter, &configuration, 600, 600, 90));
    expectArea(turned, {{6600, 5100}, {6300, 4800}, {150, 150}});
    EXPECT_EQ(turned->orientation(), 90);

    // Uneven margins and resolutions: each side in dots at the resolution
    // of its axis.
    GConfiguration uneven(76u);
    // Four different sides and two different resolutions make a mixed-up side or axis visible. The
    // group's sides are not turned with the sheet: left stays left at 270 degrees, 1000 being 0.1
    // inch or 30 dots at 300 dpi.
    uneven.insert(marginGroup(1000, 2000, 3000, 4000));
    std::unique_ptr<GMedia> mixed(computeImageableArea(kLetter, &uneven, 300, 600, 270));
    // Sheet 2550 by 6600, exchanged: 6600 by 2550. Left 30, top 120, right
    // 90, bottom 240 dots.
    expectArea(mixed, {{6600, 2550}, {6600 - 30 - 90, 2550 - 120 - 240}, {30, 120}});

    // One side missing: no margins at all.
    GConfiguration partial(76u);
    auto* group = marginGroup(2500, 2500, 2500, 2500);
    // removeById hands the child back to the caller, who must delete it.
    delete group->removeById(objectid::kMarginBottom);
    partial.insert(group);
    std::unique_ptr<GMedia> bare(computeImageableArea(kLetter, &partial, 600, 600, 0));
    expectArea(bare, {{5100, 6600}, {5100, 6600}, {0, 0}});
    // A null configuration is allowed and gives no margins. At 180 degrees the sheet is not
    // exchanged.
    bare.reset(computeImageableArea(kLetter, nullptr, 600, 600, 180));
    expectArea(bare, {{5100, 6600}, {5100, 6600}, {0, 0}});
}

// When the configuration has both a pool and a margin group, the pool decides. Each orientation
// has its own four sides in the record, already turned, starting at entry orientation / 90 * 4.
TEST_F(MarginPoolTest, MarginPoolGivesMarginsPerOrientation) {
    GConfiguration configuration(76u);
    configuration.insert(printerPool());
    configuration.insert(marginGroup(2500, 2500, 2500, 2500));

    // At 90 degrees the sides are 300, 150, 100 and 100 dots, so the area is 6600 - 400 by 5100 -
    // 250 and starts at 300, 150. Orientations are matched exactly: 360 is not taken as 0 nor -90
    // as 270, and such values leave the sheet unexchanged.
    const struct {
        int32_t orientation;
        Area area;
    } rows[] = {
        {0, {{5100, 6600}, {4850, 6200}, {100, 100}}},
        {90, {{6600, 5100}, {6200, 4850}, {300, 150}}},
        {180, {{5100, 6600}, {4850, 6200}, {150, 300}}},
        {270, {{6600, 5100}, {6200, 4850}, {100, 100}}},
        // No group for other orientations, and the fallback group is not used.
        {45, {{5100, 6600}, {5100, 6600}, {0, 0}}},
        {-90, {{5100, 6600}, {5100, 6600}, {0, 0}}},
        {360, {{5100, 6600}, {5100, 6600}, {0, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.orientation);
        std::unique_ptr<GMedia> media(computeImageableArea(kLetter, &configuration, 600, 600, row.orientation));
        expectArea(media, row.area);
        // The orientation is kept as it was passed in, even when it has no margins of its own.
        EXPECT_EQ(media->orientation(), row.orientation);
    }

    // A pool without records gives no margins either.
    GConfiguration emptyPool(76u);
    // It is the presence of the pool that counts, not its content: even an empty one keeps the
    // margin group from being used.
    emptyPool.insert(new GMarginPool(objectid::kMarginPool));
    emptyPool.insert(marginGroup(2500, 2500, 2500, 2500));
    std::unique_ptr<GMedia> media(computeImageableArea(kLetter, &emptyPool, 600, 600, 0));
    expectArea(media, {{5100, 6600}, {5100, 6600}, {0, 0}});
}

TEST_F(MarginPoolTest, SettingsFormsReadResolutionAndOrientation) {
    GConfiguration configuration(76u);
    configuration.insert(marginGroup(2500, 2500, 2500, 2500));

    GAttributeComposite settings = settingsWith(300, 600, 90);
    std::unique_ptr<GMedia> media(computeImageableAreaFromSettings(kLetter, &settings, &configuration));
    // Sheet 2550 by 6600 at 300 by 600 dpi, exchanged; margins 75 and 150.
    expectArea(media, {{6600, 2550}, {6600 - 150, 2550 - 300}, {75, 150}});
    EXPECT_EQ(media->resolutionX(), 300);
    EXPECT_EQ(media->resolutionY(), 600);
    EXPECT_EQ(media->orientation(), 90);

    // The resolution passed in replaces the 300 by 600 from the settings, but the orientation of
    // 90 is still read from them, so the sheet stays exchanged.
    media.reset(computeImageableAreaAt(kLetter, &settings, &configuration, 600, 600));
    expectArea(media, {{6600, 5100}, {6300, 4800}, {150, 150}});
    EXPECT_EQ(media->resolutionX(), 600);

    // Missing settings: 600 dpi and 0 degrees.
    GAttributeComposite none(256u);
    media.reset(computeImageableAreaFromSettings(kLetter, &none, &configuration));
    expectArea(media, {{5100, 6600}, {4800, 6300}, {150, 150}});
    // Null settings act like empty ones, and without a configuration there are no margins.
    media.reset(computeImageableAreaFromSettings(kLetter, nullptr, nullptr));
    expectArea(media, {{5100, 6600}, {5100, 6600}, {0, 0}});
}

TEST_F(MarginPoolTest, HugeSizesAreClampedToSixteenBits) {
    // A custom size from a user's settings: 10 metres square at 1200 dpi.
    const GCustomMediaSize huge(0x4000, "Banner", framework::kUnitMillimetre, 10000, 10000);
    // Ten metres at 1200 dpi is about 472440 dots, far more than a signed 16-bit value can hold,
    // so both sides stop at 0x7fff.
    std::unique_ptr<GMedia> media(computeImageableArea(huge, nullptr, 1200, 1200, 0));
    expectArea(media, {{0x7fff, 0x7fff}, {0x7fff, 0x7fff}, {0, 0}});
    EXPECT_EQ(media->paperId(), 0x4000);

    // Margins larger than the sheet give a negative imageable size, not a
    // wrapped one.
    GConfiguration wide(76u);
    // 32000 is 3.2 inches, 3840 dots at 1200 dpi, on a sheet that is only 1200 dots wide. The
    // origin is not pulled back onto the sheet either.
    wide.insert(marginGroup(32000, 0, 32000, 0));
    const GCustomMediaSize small(1, "s", framework::kUnitTenThousandthInch, 10000, 10000);
    media.reset(computeImageableArea(small, &wide, 1200, 1200, 0));
    // 1200 - 3840 - 3840.
    expectArea(media, {{1200, 1200}, {-6480, 1200}, {3840, 0}});
}
