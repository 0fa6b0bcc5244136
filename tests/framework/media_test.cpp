// Media, the media pool with its filtered iterator, and normalizeAngle.
#include <climits>
#include <functional>
#include <memory>
#include <optional>

#include "framework/enum_attribute.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/value_attribute.h"
#include "paper_test_support.h"

using namespace papertest;

namespace {

// Checks angle normalisation, then printer media as single records, as owned entries of a pool and
// as the source of margins when a sheet is turned. Small builders make the media, and the tests
// compare accessors, stored bytes and search results with values worked out by hand. Raw pointers
// passed to a pool become the pool's to own, and later checks read them back through it. Expected
// results often depend on insertion order, since searches take the earliest match and iteration
// follows the pool. The printer pool fixture builds its pool after the base set-up and drops it
// before the base tear-down.
class MediaTest : public settingstest::SettingsTest {};

// A letter sheet at 600 dpi with quarter-inch margins.
GMedia letter(uint32_t id = 7) {
    // The numbers agree on all four sides: 5100 - 150 - 4800 = 150 on the right and 6600 - 150 -
    // 6300 = 150 at the bottom. Later tests rely on these equal margins and on paper id 1 and
    // extra code 3, so a change here reaches their literals too.
    return GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0, 1, 600, 600,
                  id, 3, "US Letter", "Plain");
}

// The imageable size equals the full size and the origin is zero, so these media have no margins.
// The result is a raw pointer that the caller must hand to an owner, which in these tests is a
// pool or an iterator.
GMedia* medium(int16_t paperId, int32_t orientation, uint16_t rx, uint16_t ry, GShortPair size = {100, 200},
               uint32_t id = 0) {
    return new GMedia("m", size, size, GShortPair(), orientation, paperId, rx, ry, id);
}

}  // namespace

TEST(NormalizeAngle, BringsEveryAngleIntoOneTurn) {
    // The remainder of a C++ division takes the sign of the dividend, so negative results need one
    // more turn. INT_MIN leaves -128, and -128 + 360 = 232; INT_MAX leaves 127. INT_MIN also
    // catches a version that negates the angle first, which would overflow.
    const struct {
        int32_t angle, expected;
    } rows[] = {
        {-90, 270}, {-360, 0}, {-361, 359}, {370, 10},   {0, 0},         {359, 359},
        {360, 0},   {720, 0},  {-1, 359},   {-720, 0},   {INT_MIN, 232}, {INT_MAX, 127},
    };
    for (const auto& row : rows) EXPECT_EQ(normalizeAngle(row.angle), row.expected) << row.angle;
}

TEST_F(MediaTest, DefaultsConstructorAndKinds) {
    // The default resolution is 600 by 600, not zero. The test for an unknown stored version
    // depends on the same defaults for the fields it does not read.
    GMedia plain;
    EXPECT_EQ(plain.name(), "");
    EXPECT_EQ(plain.size(), GShortPair(0, 0));
    EXPECT_EQ(plain.imageableSize(), GShortPair(0, 0));
    EXPECT_EQ(plain.imageableOrigin(), GShortPair(0, 0));
    EXPECT_EQ(plain.orientation(), 0);
    EXPECT_EQ(plain.resolutionX(), 600);
    EXPECT_EQ(plain.resolutionY(), 600);
    EXPECT_EQ(plain.extraCode(), 0);
    EXPECT_EQ(plain.paperId(), 0);
    EXPECT_EQ(plain.alternateName(), "");
    EXPECT_EQ(plain.mediaType(), "");

    const GMedia m = letter();
    EXPECT_EQ(m.id(), 7u);
    EXPECT_EQ(m.name(), "Letter");
    EXPECT_EQ(m.size().width(), 5100);
    EXPECT_EQ(m.size().height(), 6600);
    EXPECT_EQ(m.imageableSize(), GShortPair(4800, 6300));
    EXPECT_EQ(m.imageableOrigin().x(), 150);
    EXPECT_EQ(m.extraCode(), 3);
    EXPECT_EQ(m.alternateName(), "US Letter");
    EXPECT_EQ(m.mediaType(), "Plain");

    // Null strings are accepted and read back as empty, so callers need no check of their own
    // before constructing.
    const GMedia unnamed(nullptr, {}, {}, {}, 90, 2, 300, 300, 1, 0, nullptr, nullptr);
    EXPECT_EQ(unnamed.name(), "");
    EXPECT_EQ(unnamed.mediaType(), "");

    EXPECT_EQ(m.isA(), classid::GMedia);
    for (RWCollectableId kind : {classid::GMedia, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(m.isKindOf(kind)) << kind;
    EXPECT_FALSE(m.isKindOf(classid::GAttributeComposite));
    // The factory goes by class name and returns an object that the caller owns, hence the
    // unique_ptr around it.
    std::unique_ptr<GObject> made(framework::createObject("GMedia"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), classid::GMedia);
}

TEST_F(MediaTest, DerivedValuesAreSixteenBitSums) {
    const GMedia m = letter();
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    // Right and bottom are origin plus imageable size: 150 + 4800 = 4950 and 150 + 6300 = 6450.
    // They are positions on the sheet, not margin widths.
    m.imageableRect(left, top, right, bottom);
    EXPECT_EQ(left, 150);
    EXPECT_EQ(top, 150);
    EXPECT_EQ(right, 4950);
    EXPECT_EQ(bottom, 6450);
    GShortPair corner;
    // The corner is filled in through the argument, while the return value repeats only its y
    // part, 6450. The margins call below answers its bottom value in the same way.
    EXPECT_EQ(m.imageableCorner(corner), 6450);
    EXPECT_EQ(corner, GShortPair(4950, 6450));
    GShortPair margins;
    EXPECT_EQ(m.rightBottomMargins(margins), 150);
    EXPECT_EQ(margins, GShortPair(150, 150));

    // Sums wrap as 16-bit values do.
    const GMedia wide("w", GShortPair(-32000, 100), GShortPair(2000, 0), GShortPair(32000, 10), 0, 1, 600, 600, 0);
    // 32000 + 2000 = 34000 does not fit a signed 16-bit value and wraps to 34000 - 65536 = -31536.
    // The height stays in range, so the bottom is simply 10 + 0 = 10.
    wide.imageableRect(left, top, right, bottom);
    EXPECT_EQ(right, static_cast<int16_t>(34000));
    EXPECT_EQ(wide.imageableCorner(corner), 10);
    EXPECT_EQ(corner.x(), static_cast<int16_t>(34000));
    EXPECT_EQ(wide.rightBottomMargins(margins), 90);
    // -32000 - 32000 - 2000 = -66000, which wraps to -66000 + 65536 = -464. Clamping the result
    // would break this expectation.
    EXPECT_EQ(margins.x(), static_cast<int16_t>(-32000 - 32000 - 2000));
}

TEST_F(MediaTest, EveryFieldTakesPartInEquality) {
    const GMedia base = letter();
    EXPECT_TRUE(base.equals(base));
    GMedia same = letter();
    same.setEnabled(0);
    EXPECT_TRUE(base.equals(same)) << "the enabled flag is not compared";
    EXPECT_TRUE(GMedia(base).equals(base));

    const GShortPair s(5100, 6600), i(4800, 6300), o(150, 150);
    // Each row repeats the base medium with exactly one field changed, so a failure names the
    // field that equals ignores. A field added to the class and to its comparison needs a row of
    // its own here.
    const struct {
        const char* field;
        GMedia other;
    } rows[] = {
        {"id", GMedia("Letter", s, i, o, 0, 1, 600, 600, 8, 3, "US Letter", "Plain")},
        {"name", GMedia("letter", s, i, o, 0, 1, 600, 600, 7, 3, "US Letter", "Plain")},
        {"size", GMedia("Letter", GShortPair(5100, 6601), i, o, 0, 1, 600, 600, 7, 3, "US Letter", "Plain")},
        {"imageable size", GMedia("Letter", s, GShortPair(4801, 6300), o, 0, 1, 600, 600, 7, 3, "US Letter", "Plain")},
        {"origin", GMedia("Letter", s, i, GShortPair(150, 151), 0, 1, 600, 600, 7, 3, "US Letter", "Plain")},
        {"orientation", GMedia("Letter", s, i, o, 90, 1, 600, 600, 7, 3, "US Letter", "Plain")},
        {"paper id", GMedia("Letter", s, i, o, 0, 2, 600, 600, 7, 3, "US Letter", "Plain")},
        {"resolution x", GMedia("Letter", s, i, o, 0, 1, 300, 600, 7, 3, "US Letter", "Plain")},
        {"resolution y", GMedia("Letter", s, i, o, 0, 1, 600, 300, 7, 3, "US Letter", "Plain")},
        {"extra code", GMedia("Letter", s, i, o, 0, 1, 600, 600, 7, 4, "US Letter", "Plain")},
        {"alternate name", GMedia("Letter", s, i, o, 0, 1, 600, 600, 7, 3, "", "Plain")},
        {"media type", GMedia("Letter", s, i, o, 0, 1, 600, 600, 7, 3, "US Letter", "Letterhead")},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(base.equals(row.other)) << row.field;
        // Checking differs beside equals keeps the two answers opposite for every field.
        EXPECT_TRUE(base.differs(row.other)) << row.field;
    }
    // An object of another class compares unequal instead of being read as a medium.
    const GValueAttribute notMedia(0, 7u);
    EXPECT_FALSE(base.equals(notMedia));
}

TEST_F(MediaTest, SettersAnswerWhatTheyStoredAndCopiesAreIndependent) {
    GMedia m = letter();
    EXPECT_EQ(m.setMediaType("Letterhead"), "Letterhead");
    // Null clears the stored text to the empty string. The copy test further down counts on this
    // when it finds the original's media type still empty.
    EXPECT_EQ(m.setMediaType(nullptr), "");
    EXPECT_EQ(m.setAlternateName("Alt"), "Alt");
    // 0xFFFF comes back unchanged, so the extra code uses the full unsigned 16-bit range, whereas
    // paper ids are signed.
    EXPECT_EQ(m.setExtraCode(0xFFFF), 0xFFFF);
    EXPECT_EQ(m.setPaperId(0x4000), 0x4000);
    EXPECT_EQ(m.paperId(), framework::kFirstUserPaperId);

    // The copy comes back through the base class pointer and belongs to the caller. It carries the
    // serial number of the original, so serial numbers do not tell a copy from its source.
    std::unique_ptr<GObject> copied(m.copy());
    auto* copy = dynamic_cast<GMedia*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->equals(m));
    EXPECT_EQ(copy->serialNumber(), m.serialNumber());
    copy->setMediaType("Cover");
    EXPECT_EQ(m.mediaType(), "");

    GMedia assigned;
    assigned = m;
    EXPECT_TRUE(assigned.equals(m));
    // Self-assignment must leave the strings and numbers intact, which fails if the old value is
    // released before it is read.
    assigned = assigned;
    EXPECT_TRUE(assigned.equals(m));
}

TEST_F(MediaTest, AcceptCallsOnMediaAndAnswersItsStatus) {
    GMedia m = letter();
    MediaPeripheral peripheral;
    // A non-zero status shows that accept passes the peripheral's answer through, and that such an
    // answer does not disable the medium.
    peripheral.mediaStatus = 9;
    EXPECT_EQ(m.accept(peripheral), 9);
    ASSERT_EQ(peripheral.media.size(), 1u);
    EXPECT_EQ(peripheral.media[0], &m);
    // A medium arrives through the peripheral's media entry point and leaves the general call list
    // empty. A pool does the opposite, as the pool test shows.
    EXPECT_TRUE(peripheral.calls.empty());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(MediaTest, StoredFormFieldByField) {
    const GMedia m = letter();
    Bytes expected;
    putEnableablePart(expected, 7, m.serialNumber());
    // The medium's own version word, value 1, follows the base part. The order of the writes below
    // is the file format, so moving or resizing one makes records already stored unreadable.
    putLE(expected, 1, 4);
    putString(expected, "Letter");
    for (int v : {5100, 6600, 4800, 6300, 150, 150}) putLE(expected, static_cast<uint16_t>(v), 2);
    // Orientation takes four bytes, while the sizes before it and the resolutions and extra code
    // after it take two each.
    putLE(expected, 0, 4);
    for (int v : {600, 600, 3}) putLE(expected, static_cast<uint16_t>(v), 2);
    putString(expected, "US Letter");
    putString(expected, "Plain");
    // The paper id comes last, after both strings, although the constructor takes it before the
    // resolutions.
    putLE(expected, 1, 2);
    StreamBench bench;
    EXPECT_EQ(bench.gutsOnFile(m), expected);
    // The announced size must match the bytes written exactly, whatever the lengths of the three
    // strings.
    EXPECT_EQ(m.binaryStoreSize(), expected.size());

    expectRoundTrip(m);
    // Negative sizes, origin, orientation and paper id, together with 0xFFFF in the unsigned
    // fields, show up any wrong sign extension or narrowing on the way to the stream and back.
    GMedia odd("x", GShortPair(-1, -2), GShortPair(-3, -4), GShortPair(-5, -6), -90, -7, 0xFFFF, 1, 3, 0xFFFF,
               "", "");
    expectRoundTrip(odd);
}

TEST_F(MediaTest, UnknownVersionStopsAfterTheVersionWord) {
    Bytes bytes;
    putLE(bytes, 0x8888, 4);
    putLE(bytes, classid::GMedia, 2);
    putEnableablePart(bytes, 12, 44, 0);
    // Version 2 is unknown to the reader, and the record ends right after it. Reading on would run
    // past the end of the data, so the restore must stop here and still deliver an object.
    putLE(bytes, 2, 4);
    StreamBench bench;
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* m = dynamic_cast<GMedia*>(back.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id(), 12u);
    EXPECT_EQ(m->serialNumber(), 44u);
    EXPECT_FALSE(m->isEnabled());
    // The base part, with its id 12, has been read, while the medium's own fields keep their
    // defaults, including the 600 by 600 resolution. The cleared enabled flag does not matter to
    // equals.
    EXPECT_TRUE(m->equals(GMedia("", {}, {}, {}, 0, 0, 600, 600, 12)));
}

TEST_F(MediaTest, DamagedRecordsFailCleanly) { expectDamageFailsCleanly(letter()); }

// --- Media pool ------------------------------------------------------------------

TEST_F(MediaTest, PoolHoldsOnlyMediaAndKeepsTheirOrder) {
    GMediaPool pool(189u);
    EXPECT_EQ(pool.isA(), classid::GMediaPool);
    for (RWCollectableId kind : {classid::GMediaPool, classid::GEnumAttribute, classid::GAttributeComposite,
                                 classid::GEnableable, classid::GObject})
        EXPECT_TRUE(pool.isKindOf(kind)) << kind;

    GMedia* first = medium(1, 0, 600, 600);
    GMedia* second = medium(2, 0, 600, 600);
    pool.insert(first);
    // The test keeps no pointer to this attribute, so refusing it also leaves its disposal to
    // insert. It stands between two media to show that a refusal leaves no gap in the positions.
    pool.insert(new GValueAttribute(1, 0u));
    pool.insert(second);
    EXPECT_EQ(pool.entries(), 2u) << "what is not a medium is refused";
    EXPECT_EQ(pool.at(0), first);
    EXPECT_EQ(pool.at(1), second);
    // Nothing has been selected explicitly: the first medium accepted becomes the selection by
    // itself.
    EXPECT_EQ(pool.selection(), first);
    EXPECT_EQ(pool.choiceClass(), classid::GMedia);

    MediaPeripheral peripheral;
    pool.accept(peripheral);
    ASSERT_EQ(peripheral.calls.size(), 1u);
    EXPECT_EQ(peripheral.calls[0].classId, classid::GMediaPool) << "a pool is an enumeration to peripherals";
    EXPECT_TRUE(peripheral.media.empty());
}

TEST_F(MediaTest, FindMediaMatchesPaperOrientationAndBothResolutions) {
    // Entries 1 to 4 each miss the main query in a single field and come before the match, so a
    // search that skips one comparison returns the wrong id. Entries 5 and 6 are equal in all
    // searched fields, which makes insertion order decide.
    GMediaPool pool(189u);
    pool.insert(medium(1, 90, 600, 600, {100, 200}, 1));   // wrong orientation
    pool.insert(medium(1, 0, 300, 600, {100, 200}, 2));    // wrong resolution x
    pool.insert(medium(1, 0, 600, 300, {100, 200}, 3));    // wrong resolution y
    pool.insert(medium(2, 0, 600, 600, {100, 200}, 4));    // wrong paper id
    pool.insert(medium(1, 0, 600, 600, {100, 200}, 5));    // the first match
    pool.insert(medium(1, 0, 600, 600, {100, 200}, 6));    // the second match
    pool.insert(medium(1, 0, 1200, 1200, {100, 200}, 7));

    const struct {
        int16_t paperId;
        int32_t orientation;
        uint16_t rx, ry;
        uint32_t expectedId;  // 0: none
    } rows[] = {
        {1, 0, 600, 600, 5}, {1, 90, 600, 600, 1}, {1, 0, 300, 600, 2}, {1, 0, 600, 300, 3},
        {2, 0, 600, 600, 4}, {1, 0, 1200, 1200, 7}, {1, 180, 600, 600, 0}, {3, 0, 600, 600, 0},
        {1, 0, 300, 300, 0},
    };
    for (const auto& row : rows) {
        GMedia* found = pool.findMedia(row.paperId, row.orientation, row.rx, row.ry);
        if (row.expectedId == 0) {
            EXPECT_EQ(found, nullptr) << row.paperId << " " << row.orientation << " " << row.rx << "x" << row.ry;
        } else {
            ASSERT_NE(found, nullptr) << row.expectedId;
            EXPECT_EQ(found->id(), row.expectedId);
        }
    }
    // The short form uses one resolution for both axes. 1200 finds medium 7, but 300 finds
    // nothing, because media 2 and 3 have 300 on one axis only.
    GMedia* single = pool.findMedia(1, 0, 1200);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->id(), 7u);
    EXPECT_EQ(pool.findMedia(1, 0, 300), nullptr);
    EXPECT_EQ(pool.entries(), 7u) << "the pool keeps owning what it found";

    GMediaPool empty;
    EXPECT_EQ(empty.findMedia(1, 0, 600, 600), nullptr);
}

TEST_F(MediaTest, FilteredIteratorBoundsAreInclusive) {
    GMediaPool pool;
    // Widths must lie in 100 to 200 and heights in 200 to 300. 99 and 201 fail on width, 199 and
    // 301 fail on height, and 100x200 and 200x300 sit exactly on the limits and pass.
    const GShortPair sizes[] = {{99, 200}, {100, 199}, {100, 200}, {150, 250}, {200, 300}, {201, 300}, {200, 301}};
    for (uint32_t i = 0; i < 7; ++i) pool.insert(medium(1, 0, 600, 600, sizes[i], i + 1));
    pool.insert(medium(1, 0, 600, 300, {150, 250}, 8));
    pool.insert(new GMedia("neg", GShortPair(-5, -5), {}, {}, 0, 1, 600, 600, 9));

    // Both axes of the size are tested separately, along with orientation and both resolutions.
    // Medium 8 has a fitting size but drops out for its 300 in y.
    std::unique_ptr<GFilteredMediaIterator> it(pool.createFilteredIterator(0, 600, 600, {100, 200}, {200, 300}));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->current(), nullptr) << "a fresh iterator stands before the first medium";
    std::vector<uint32_t> seen;
    while (it->advance()) seen.push_back(it->current()->id());
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(it->current(), nullptr) << "after the end it stands before the first medium again";
    // Running off the end works like a reset: the next advance starts over and finds medium 3
    // again. A loop that goes on calling advance after false would therefore never finish.
    EXPECT_TRUE(it->advance());
    EXPECT_EQ(it->current()->id(), 3u);
    it->reset();
    EXPECT_TRUE(it->advance());
    EXPECT_EQ(it->currentMedia()->id(), 3u);

    // Signed bounds: a negative minimum takes the negative medium.
    std::unique_ptr<GFilteredMediaIterator> all(pool.createFilteredIterator(0, 600, {-10, -10}, {0x7fff, 0x7fff}));
    seen.clear();
    while (all->advance()) seen.push_back(all->current()->id());
    // -5 is not below -10, so medium 9 is taken. With unsigned comparison the minimum would be
    // 65526 and none of the positive sizes would pass. Medium 8 stays out, since the size limits
    // do not loosen the resolution.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
}

TEST_F(MediaTest, FilteredIteratorHandsCountedReferencesAndReplacesInPlace) {
    GMediaPool pool;
    pool.insert(medium(1, 90, 600, 600, {100, 200}, 1));
    pool.insert(medium(2, 0, 600, 600, {100, 200}, 2));
    pool.insert(medium(3, 0, 600, 600, {100, 200}, 3));
    std::unique_ptr<GFilteredMediaIterator> it(
        pool.createFilteredIterator(0, 600, 600, framework::kSmallestMediaSize, framework::kLargestMediaSize));
    EXPECT_FALSE(it->currentRef()) << "no reference before the first advance";
    ASSERT_TRUE(it->advance());
    {
        // The inner block ends this reference before the medium is replaced below, so the count
        // seen here does not carry over into that step.
        GObjectPtr ref = it->currentRef();
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->id(), 2u);
        // Two references give a count of 1, so the count holds the references beyond the first,
        // and a sole owner reads 0.
        EXPECT_EQ(ref->referenceCount(), 1) << "the pool's reference and this one";
    }
    // Position 1 is also where the iterator stands, because medium 1 is filtered out by its
    // orientation. Selecting it first lets the replacement show that the selection follows the
    // position and not the old object.
    GObject* selected = pool.select(pool.at(1));
    ASSERT_NE(selected, nullptr);
    it->insert(medium(4, 0, 600, 600, {100, 200}, 20));
    EXPECT_EQ(pool.entries(), 3u);
    EXPECT_EQ(pool.at(1)->id(), 20u) << "the new medium takes the old one's place";
    EXPECT_EQ(pool.selection(), pool.at(1)) << "and its selection";
    it->insert(new GValueAttribute(1, 21u));
    EXPECT_EQ(pool.at(1)->id(), 20u) << "what is not a medium is let go";
    // The iterator keeps its position through the replacement: it goes on to medium 3 and does not
    // visit the new medium 20.
    EXPECT_TRUE(it->advance());
    EXPECT_EQ(it->current()->id(), 3u);
    EXPECT_FALSE(it->advance());
    it->insert(medium(5, 0, 600, 600, {100, 200}, 22));
    EXPECT_EQ(pool.entries(), 3u) << "off a medium nothing is replaced";
}

TEST_F(MediaTest, PoolCopiesCompareAndPersist) {
    GMediaPool pool(189u);
    pool.insert(new GMedia(letter(1)));
    pool.insert(medium(9, 90, 300, 300, {10, 20}, 2));
    pool.select(pool.at(1));

    GMediaPool copy(pool);
    EXPECT_TRUE(copy.equals(pool));
    // Pointer equality is meant: copying the pool adds references to the same media, so a change
    // made through one pool shows in the other.
    EXPECT_EQ(copy.at(0), pool.at(0)) << "copies share the media";
    EXPECT_EQ(copy.selection(), pool.at(1));
    GMediaPool other(189u);
    other.insert(new GMedia(letter(1)));
    EXPECT_FALSE(other.equals(pool));
    GEnumAttribute plain(189u);
    // The id is the same, but a plain enumeration is not a pool, and the class takes part in the
    // comparison.
    EXPECT_FALSE(pool.equals(plain));

    StreamBench bench;
    EXPECT_EQ(bench.save(Carrier::file, &pool).size(), recursiveStoreSize(&pool));
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<GMediaPool> back(bench.roundTrip<GMediaPool>(c, &pool));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(pool));
        ASSERT_EQ(back->entries(), 2u);
        EXPECT_EQ(back->selection(), back->at(1));
    }
    // The pool's own version word is read and ignored.
    Bytes bytes = bench.save(Carrier::file, &pool);
    // The pool's version word is the last four bytes of the record, low byte first, so this turns
    // the version into 7. Unlike a medium, the pool reads on whatever the number is.
    bytes[bytes.size() - 4] = 7;
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* restored = dynamic_cast<GMediaPool*>(back.get());
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->equals(pool));

    std::unique_ptr<GObject> deep(pool.deepCopy());
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->isA(), classid::GMediaPool);
    EXPECT_EQ(deep->entries(), 2u);
    EXPECT_NE(deep->asComposite(), nullptr);
}

TEST_F(MediaTest, PoolRestoreDropsChoicesThatAreNotMedia) {
    // An enumeration of value attributes saved, then read back as a pool.
    GEnumAttribute values(189u);
    values.insert(new GValueAttribute(1, 1u));
    values.insert(new GValueAttribute(2, 2u));
    StreamBench bench;
    Bytes bytes = bench.save(Carrier::file, &values);
    // The class id stands in bytes 4 and 5, low byte first, behind the four-byte word that opens
    // the record. Overwriting it makes the reader build a pool from the enumeration's data.
    bytes[4] = static_cast<uint8_t>(classid::GMediaPool & 0xFF);
    bytes[5] = static_cast<uint8_t>(classid::GMediaPool >> 8);
    putLE(bytes, 1, 4);  // the pool's version word
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* pool = dynamic_cast<GMediaPool*>(back.get());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->entries(), 0u);
    // With both choices dropped, the stored selection has nothing to refer to and must end as
    // null, not as a pointer to a discarded attribute.
    EXPECT_EQ(pool->selection(), nullptr);
}

TEST_F(MediaTest, DamagedPoolsFailCleanly) {
    GMediaPool pool(189u);
    pool.insert(new GMedia(letter(1)));
    pool.insert(medium(9, 90, 300, 300, {10, 20}, 2));
    expectDamageFailsCleanly(pool);
}

namespace qvt_media_margins {

// A custom size's paper id.
constexpr int16_t custom = framework::kFirstUserPaperId + 5;

// A sheet of `size` with the margins left, top, right, bottom.
GMedia sheet(int16_t paperId, int32_t orientation, GShortPair size, framework::MediaMargins m, uint32_t id = 0) {
    // The imageable size is what the margins leave: 5100 - 100 - 200 = 4800 wide and 6600 - 150 -
    // 250 = 6200 high for the first printer entry. Only left and top are stored directly, as the
    // origin.
    return GMedia("sheet", size, GShortPair(size.x() - m.left - m.right, size.y() - m.top - m.bottom),
                  GShortPair(m.left, m.top), orientation, paperId, 600, 600, id, 0, "alt", "Plain");
}

// A printer whose margins differ on every side, and differently for a
// sheet turned: Letter in portrait and landscape, and the largest custom
// size in both.
void fillPrinterPool(GMediaPool& pool) {
    pool.insert(new GMedia(sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 11)));
    // Turning the portrait margins would give 150, 100, 250, 200. The entry holds other numbers,
    // so a test can tell the printer's own margins from turned ones.
    pool.insert(new GMedia(sheet(1, 90, {6600, 5100}, {120, 140, 160, 180}, 12)));
    pool.insert(new GMedia(sheet(framework::kLargestCustomPaperId, 0, {7000, 9000}, {50, 60, 70, 80}, 13)));
    pool.insert(new GMedia(sheet(framework::kLargestCustomPaperId, 90, {9000, 7000}, {90, 30, 20, 10}, 14)));
}

}  // namespace qvt_media_margins

// Tests over the printer pool of fillPrinterPool.
class PrinterPoolTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The pool is made here, after the base set-up, and not as a plain member, which would
        // exist before it and outlive the base tear-down.
        qvt_media_margins::fillPrinterPool(pool.emplace(189u));
    }
    // The pool and its media go before the base counts what is held.
    void TearDown() override {
        pool.reset();
        MediaTest::TearDown();
    }
    static GMedia sheet(int16_t paperId, int32_t orientation, GShortPair size, framework::MediaMargins m,
                        uint32_t id = 0) {
        return qvt_media_margins::sheet(paperId, orientation, size, m, id);
    }
    static constexpr int16_t custom = qvt_media_margins::custom;
    std::optional<GMediaPool> pool;
};

TEST_F(MediaTest, MarginsAreTheFourBordersAndWithMarginsKeepsTheRest) {
    using qvt_media_margins::sheet;
    EXPECT_EQ(letter().margins(), (framework::MediaMargins{150, 150, 150, 150}));
    const GMedia odd = sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 9);
    EXPECT_EQ(odd.margins(), (framework::MediaMargins{100, 150, 200, 250}));

    const GMedia moved = letter().withMargins({10, 20, 30, 40});
    EXPECT_EQ(moved.margins(), (framework::MediaMargins{10, 20, 30, 40}));
    EXPECT_EQ(moved.imageableOrigin(), GShortPair(10, 20));
    // The sheet stays the same and the printable area takes up the change: 5100 - 10 - 30 = 5060
    // and 6600 - 20 - 40 = 6540.
    EXPECT_EQ(moved.imageableSize(), GShortPair(5100 - 40, 6600 - 60));
    GMedia back = moved.withMargins(letter().margins());
    EXPECT_TRUE(back.equals(letter())) << "every other field, the id too, is kept";
    EXPECT_EQ(back.id(), 7u);
    EXPECT_EQ(back.mediaType(), "Plain");
    EXPECT_EQ(back.alternateName(), "US Letter");

    // Lengths past 16 bits are kept at the nearest they can be.
    const GMedia far = letter().withMargins({-40000, 40000, 0, 0});
    // This clamps to -32768 and 32767, unlike the corner sums, which wrap.
    EXPECT_EQ(far.imageableOrigin(), GShortPair(INT16_MIN, INT16_MAX));
}

TEST_F(PrinterPoolTest, PrinterMediaForAPaperInAnOrientation) {
    const struct {
        const char* what;
        GMedia paper;
        int32_t orientation;
        bool found;
        GShortPair size;
        framework::MediaMargins margins;
        uint32_t id;
    } rows[] = {
        {"Letter as it comes", sheet(1, 0, {5100, 6600}, {0, 0, 0, 0}, 3), 0, true, {5100, 6600}, {100, 150, 200, 250}, 11},
        {"Letter turned", sheet(1, 0, {5100, 6600}, {0, 0, 0, 0}, 3), 90, true, {6600, 5100}, {120, 140, 160, 180}, 12},
        {"a paper the pool lacks", sheet(23, 0, {4960, 7016}, {0, 0, 0, 0}, 3), 0, false, {}, {}, 0},
        {"Letter upside down (no entry)", sheet(1, 0, {5100, 6600}, {0, 0, 0, 0}, 3), 180, false, {}, {}, 0},
        {"a custom size", sheet(custom, 0, {3000, 4000}, {0, 0, 0, 0}, 3), 0, true, {3000, 4000}, {50, 60, 70, 80}, 3},
        {"a custom size turned", sheet(custom, 0, {3000, 4000}, {0, 0, 0, 0}, 3), 90, true, {4000, 3000}, {90, 30, 20, 10}, 3},
        {"a custom size upside down", sheet(custom, 0, {3000, 4000}, {0, 0, 0, 0}, 3), 180, false, {}, {}, 0},
    };
    for (const auto& row : rows) {
        // A standard paper yields the pool's entry, with that entry's id. A custom size keeps its
        // own id 3 and paper id, swaps its sides when turned, and borrows only the margins from
        // the largest custom size's entry for the same orientation.
        const std::optional<GMedia> found = pool->printerMediaFor(row.paper, row.orientation);
        ASSERT_EQ(found.has_value(), row.found) << row.what;
        // The assertion above has settled that a missing result was expected, so there is nothing
        // further to compare in this row.
        if (!found) continue;
        EXPECT_EQ(found->size(), row.size) << row.what;
        EXPECT_EQ(found->margins(), row.margins) << row.what;
        EXPECT_EQ(found->id(), row.id) << row.what;
        EXPECT_EQ(found->orientation(), row.orientation) << row.what;
        EXPECT_EQ(found->paperId(), row.paper.paperId()) << row.what;
    }
    // By id: the pool's entry, a copy.
    const std::optional<GMedia> byId = pool->printerMediaFor(1, 90, 600, 600);
    ASSERT_TRUE(byId.has_value());
    EXPECT_EQ(byId->id(), 12u);
    EXPECT_FALSE(pool->printerMediaFor(1, 0, 300, 300).has_value());
    // Searches hand out values and add nothing, so the pool still has its four entries, even after
    // answering for custom sizes.
    EXPECT_EQ(pool->entries(), 4u);

    GMediaPool noCustom(189u);
    noCustom.insert(new GMedia(sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 11)));
    EXPECT_FALSE(noCustom.printerMediaFor(sheet(custom, 0, {3000, 4000}, {}), 0).has_value())
        << "a custom size without the largest custom size's entry has no printer media";
}

TEST_F(PrinterPoolTest, TurnedOnPrinterTakesThePrintersMarginsOnlyForItsOwnMedia) {
    const struct {
        const char* what;
        GMediaPool* pool;
        GMedia media;
        int32_t degrees;
        framework::MediaMargins margins;
    } rows[] = {
        // The printer's own margins: those it has for the paper turned.
        {"Letter with the printer's margins", &*pool, sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 3), 90,
         {120, 140, 160, 180}},
        {"a custom size with the printer's margins", &*pool, sheet(custom, 0, {3000, 4000}, {50, 60, 70, 80}, 3), 90,
         {90, 30, 20, 10}},
        // Margins of its own: they turn with the paper.
        {"Letter with margins of its own", &*pool, sheet(1, 0, {5100, 6600}, {10, 20, 30, 40}, 3), 90,
         {20, 10, 40, 30}},
        {"a paper the pool lacks", &*pool, sheet(23, 0, {4960, 7016}, {100, 150, 200, 250}, 3), 90,
         {150, 100, 250, 200}},
        {"no pool", nullptr, sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 3), 90, {150, 100, 250, 200}},
        {"no entry for the turned sheet", &*pool, sheet(1, 0, {5100, 6600}, {100, 150, 200, 250}, 3), 270,
         {150, 100, 250, 200}},
    };
    for (const auto& row : rows) {
        // The printer's margins apply when the medium has those of the pool's entry for its
        // present orientation and an entry for the turned one exists. Otherwise its own margins
        // turn, left with top and right with bottom: 10, 20, 30, 40 becomes 20, 10, 40, 30. A null
        // pool takes this second path.
        const GMedia turned = framework::turnedOnPrinter(row.pool, row.media, row.degrees);
        EXPECT_EQ(turned.orientation(), row.degrees) << row.what;
        EXPECT_EQ(turned.size(), GShortPair(row.media.size().y(), row.media.size().x())) << row.what;
        EXPECT_EQ(turned.margins(), row.margins) << row.what;
        // Id 3 is the medium's own, not the 12 of the pool's landscape entry: even when the
        // printer's margins are taken, the rest of that entry is not.
        EXPECT_EQ(turned.id(), 3u) << row.what;
        EXPECT_EQ(turned.mediaType(), "Plain") << row.what;
    }
}
