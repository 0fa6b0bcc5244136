// Option composites, colour-smart attributes and display-string attributes:
// their values and settings, equality, copies, the stored forms byte for
// byte and on every carrier, other versions, and creation by class id.
#include "classlib/bstream.h"
#include "framework/color_smart_attribute.h"
#include "framework/display_string_attribute.h"
#include "framework/option_composite.h"
#include "settings_test_support.h"

#include <algorithm>
#include <memory>

using namespace settingstest;

namespace {

class OptionTest : public SettingsTest {
protected:
    // GoogleTest builds a new fixture object for each test, so no bench is shared between tests.
    StreamBench bench;
};

// Gives what saveGuts writes and nothing around it: no class id and no object record. The offsets
// used in the tests below therefore count from the first byte of the guts.
Bytes gutsOf(const GObject& object) {
    RWMemorySink sink;
    RWbostream out(sink);
    object.saveGuts(out);
    return sink.bytes();
}

// The stream is local, so its state is gone on return and callers judge a read by the object
// alone. A test that needs good() afterwards has to open its own stream.
void restoreGuts(GObject& object, const Bytes& bytes) {
    RWbistream in(bytes.data(), bytes.size());
    object.restoreGuts(in);
}

// The GEnableable part: root (version 1, id, serial) and (version 1, flag).
Bytes enableablePart(const GObject& object, int32_t flag = 1) {
    // Five words of 4 bytes make 20 bytes, which is why the tests look for the derived class's own
    // version at offset 20. Id and serial number are taken from the object, and the default flag
    // of 1 suits one that has not been disabled.
    Bytes b;
    putLE(b, 1, 4);
    putLE(b, object.id(), 4);
    putLE(b, object.serialNumber(), 4);
    putLE(b, 1, 4);
    putLE(b, static_cast<uint32_t>(flag), 4);
    return b;
}

// Creates the class by id and by name, then sends the object through each listed carrier and
// compares what returns. A failed ASSERT leaves this helper but not the test that called it, so
// the caller's later checks still run.
template <class T>
void checkFactoryAndCarriers(StreamBench& bench, const T& object, RWCollectableId classId, const char* name) {
    SCOPED_TRACE(name);
    std::unique_ptr<GObject> made(framework::createObject(classId));
    // The cast proves the factory made a T; comparing isA alone would trust the id the object
    // reports about itself.
    ASSERT_NE(dynamic_cast<T*>(made.get()), nullptr);
    EXPECT_EQ(made->isA(), classId);
    made.reset(framework::createObject(name));
    ASSERT_NE(dynamic_cast<T*>(made.get()), nullptr);
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<T> back(bench.roundTrip<T>(c, &object));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(object));
        // Checked beside equals, so a lost serial number shows up even where equality does not
        // look at it.
        EXPECT_EQ(back->serialNumber(), object.serialNumber());
    }
    // The size an object announces must match the bytes it really writes to a file.
    EXPECT_EQ(bench.gutsOnFile(object).size(), object.binaryStoreSize());
}

}  // namespace

// --- Option composites ---------------------------------------------------------------------

TEST_F(OptionTest, ValueListsAnswerOutsideTheListWithAllOnes) {
    GOptMediaComposite media(5, 6);
    EXPECT_EQ(media.id(), 0u);
    // No value has been added yet, so even index 0 lies outside the list.
    EXPECT_EQ(media.valueAt(0), 0xFFFF);
    // Both calls add at the end: 7 lands at index 0 and 9 at index 1.
    media.appendValue(7);
    media.addValue(9);
    EXPECT_EQ(media.valueCount(), 2);
    // The index counts by its low 16 bits. 0x10000 becomes 0 and finds 7, while 0x18000 becomes
    // 0x8000, far past the two values, and gets 0xFFFF just as -1 does.
    const struct {
        int32_t index;
        uint16_t want;
    } rows[] = {{0, 7}, {1, 9}, {2, 0xFFFF}, {-1, 0xFFFF}, {0x10000, 7}, {0x18000, 0xFFFF}};
    for (const auto& r : rows) EXPECT_EQ(media.valueAt(r.index), r.want) << r.index;
    EXPECT_EQ(media.firstValue(), 5);
    EXPECT_EQ(media.secondValue(), 6);

    GBookletComposite booklet(1, 2);
    booklet.appendPair(3, 4);
    booklet.addPair(5, 6);
    // Pairs are stored flat and counted as single values: (3,4) and (5,6) become 3, 4, 5, 6, so
    // index i holds i + 3.
    EXPECT_EQ(booklet.valueCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(booklet.valueAt(i), i + 3);
}

TEST_F(OptionTest, ValueListsCompareFirstValueAndListButNotTheSecondValue) {
    // The second values 6 and 99 differ on purpose; equality must not notice.
    GOptMediaComposite a(5, 6), b(5, 99);
    a.appendValue(7);
    b.appendValue(7);
    EXPECT_TRUE(a.equals(b));
    b.appendValue(8);
    EXPECT_FALSE(a.equals(b));
    GOptMediaComposite c(4, 6);
    c.appendValue(7);
    EXPECT_FALSE(a.equals(c));
    // Id, both values and the list 7, 8 match those of the other object below, which leaves the
    // class as the one difference.
    GBookletComposite booklet(5, 6);
    booklet.appendPair(7, 8);
    GOptMediaComposite same(5, 6);
    same.appendValue(7);
    same.appendValue(8);
    EXPECT_FALSE(booklet.equals(same)) << "another class";
    // The copy starts out equal, so the new id alone makes the two unequal.
    GOptMediaComposite otherId(a);
    otherId.setId(3);
    EXPECT_FALSE(otherId.equals(a));
}

TEST_F(OptionTest, ValueListsCopyAndDispatchAsSpecified) {
    GBookletComposite booklet(5, 6);
    // Id, flag and list are moved off their defaults so that a copy which dropped one of them
    // would be caught.
    booklet.setId(12);
    booklet.disable();
    booklet.appendPair(7, 8);
    std::unique_ptr<GObject> copied(booklet.copy());
    auto* copy = dynamic_cast<GBookletComposite*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->equals(booklet));
    EXPECT_EQ(copy->serialNumber(), booklet.serialNumber());
    // equals ignores the second value, so it needs a check of its own.
    EXPECT_EQ(copy->secondValue(), 6);
    EXPECT_FALSE(copy->isEnabled());
    copy->appendPair(1, 1);
    EXPECT_EQ(booklet.valueCount(), 2) << "the copy's list is its own";

    // There is no iterator to walk here, so a caller must test for null. accept answers 1 without
    // calling the peripheral, unlike the attributes further down, which answer 0.
    EXPECT_EQ(booklet.createIterator(), nullptr);
    RecordingPeripheral peripheral;
    EXPECT_EQ(booklet.accept(peripheral), 1);
    EXPECT_TRUE(peripheral.calls.empty());
    EXPECT_EQ(booklet.placeholderA(), 0);
    booklet.placeholderB(3);
    EXPECT_EQ(booklet.placeholderC(), 1);
    booklet.placeholderD();
    EXPECT_TRUE(booklet.isKindOf(classid::GBookletComposite));
    EXPECT_TRUE(booklet.isKindOf(classid::GEnableable));
    EXPECT_TRUE(booklet.isKindOf(classid::GObject));
    // The two list classes are not kinds of each other, although both are GEnableable.
    EXPECT_FALSE(booklet.isKindOf(classid::GOptMediaComposite));
    GOptMediaComposite media;
    EXPECT_TRUE(media.isKindOf(classid::GOptMediaComposite));
    EXPECT_FALSE(media.isKindOf(classid::GBookletComposite));
}

TEST_F(OptionTest, ValueListsStoreVersionTwoAndReadOlderAndNewerVersions) {
    // Negative values show the 16-bit storage: -2 is written as 0xFFFE and -9 as 0xFFF7.
    GOptMediaComposite media(-2, 3);
    media.setId(40);
    media.appendValue(7);
    media.appendValue(-9);
    Bytes want = enableablePart(media);
    // After the 20 shared bytes come the version at 20, the two values at 24 and 26, the count at
    // 28 and the list from 32.
    putLE(want, 2, 4);
    putLE(want, 0xFFFE, 2);
    putLE(want, 3, 2);
    putLE(want, 2, 4);
    putLE(want, 7, 2);
    putLE(want, 0xFFF7, 2);
    EXPECT_EQ(gutsOf(media), want);
    // 20 shared bytes, then 4 + 2 + 2 + 4 for version, two values and count, then two list values
    // of 2 bytes: 36 in all.
    EXPECT_EQ(media.binaryStoreSize(), 20u + 12 + 4);
    EXPECT_EQ(bench.gutsOnFile(media), want);

    const std::size_t versionAt = 20;
    for (uint8_t version : {1, 2, 3}) {
        SCOPED_TRACE(int(version));
        Bytes stored = want;
        stored[versionAt] = version;
        GOptMediaComposite target(0, 0);
        // The 100 marks the old list: versions 1 and 2 must replace it, while version 3 must leave
        // it standing.
        target.appendValue(100);
        restoreGuts(target, stored);
        EXPECT_EQ(target.firstValue(), -2);
        EXPECT_EQ(target.secondValue(), 3);
        if (version <= 2) {
            EXPECT_EQ(target.valueCount(), 2);
            // valueAt gives the unsigned pattern of -9, whereas firstValue above gives -2 with its
            // sign.
            EXPECT_EQ(target.valueAt(1), 0xFFF7);
        } else {
            EXPECT_EQ(target.valueCount(), 1) << "a newer version keeps the list";
            EXPECT_EQ(target.valueAt(0), 100);
        }
    }
    // A count beyond what the carrier holds is refused without a loop.
    Bytes huge = want;
    // Offsets 28 to 31 hold the count. It becomes 0x7FFFFFFF, the largest positive 32-bit value,
    // with only 4 bytes of list behind it.
    huge[versionAt + 8] = 0xFF;
    huge[versionAt + 9] = 0xFF;
    huge[versionAt + 10] = 0xFF;
    huge[versionAt + 11] = 0x7F;
    GOptMediaComposite target;
    restoreGuts(target, huge);
    EXPECT_EQ(target.valueCount(), 0);

    // A count above the 65535 values a list holds, with every value there:
    // the stream is marked failed, not read short as if whole.
    for (uint32_t count : {0xFFFFu, 0x10000u, 0x10005u}) {
        SCOPED_TRACE(count);
        Bytes many = enableablePart(media);
        putLE(many, 2, 4);
        putLE(many, 1, 2);
        putLE(many, 2, 2);
        putLE(many, count, 4);
        // The mask keeps the values within 0 to 0x7FFF, so the list differs from the good case in
        // its length alone.
        for (uint32_t i = 0; i < count; ++i) putLE(many, i & 0x7FFF, 2);
        // Opened here and not through restoreGuts, because good() has to be asked after the read.
        RWbistream in(many.data(), many.size());
        GOptMediaComposite list;
        list.restoreGuts(in);
        if (count <= 0xFFFF) {
            EXPECT_TRUE(in.good());
            EXPECT_EQ(list.valueCount(), 0xFFFF);
        } else {
            EXPECT_FALSE(in.good()) << "a list too long for its count is damage";
        }
    }

    GBookletComposite booklet(1, 2);
    booklet.appendPair(3, 4);
    checkFactoryAndCarriers(bench, media, classid::GOptMediaComposite, "GOptMediaComposite");
    checkFactoryAndCarriers(bench, booklet, classid::GBookletComposite, "GBookletComposite");
}

// --- Colour-smart attributes ---------------------------------------------------------------------

TEST_F(OptionTest, ColorSmartDefaultsAndSettingsByObjectTypeAndRow) {
    // Id 227 has its own defaults for row 0. Its neighbour 226 and id 0 share the general ones,
    // and row 1 is the same for all three.
    const struct {
        uint32_t id;
        uint8_t row0[3];
    } defaults[] = {{227, {16, 22, 32}}, {226, {15, 21, 31}}, {0, {15, 21, 31}}};
    for (const auto& d : defaults) {
        GColorSmartAttribute smart(d.id);
        for (int type = 0; type < 3; ++type) {
            uint8_t v = 0;
            EXPECT_EQ(smart.setting(type, 0, v), 1);
            EXPECT_EQ(v, d.row0[type]) << d.id << " type " << type;
            EXPECT_EQ(smart.setting(type, 1, v), 1);
            const uint8_t row1[] = {40, 50, 62};
            EXPECT_EQ(v, row1[type]);
        }
    }
    // The arguments run by type and then by row, so type t, row r holds 2t + r + 1: type 1, row 1
    // gives 4.
    GColorSmartAttribute smart(5, 1, 2, 3, 4, 5, 6);
    const struct {
        int type, row;
        int answer;
        uint8_t value;
    } rows[] = {{0, 0, 1, 1}, {0, 1, 1, 2}, {1, 0, 1, 3}, {1, 1, 1, 4}, {2, 0, 1, 5}, {2, 1, 1, 6},
                {3, 0, 0, 0xAA}, {0, 2, 0, 0xAA}, {-1, 0, 0, 0xAA}, {0, -1, 0, 0xAA}};
    for (const auto& r : rows) {
        // 0xAA is not among the settings, so finding it afterwards shows that a refused call left
        // the output alone.
        uint8_t v = 0xAA;
        EXPECT_EQ(smart.setting(r.type, r.row, v), r.answer) << r.type << "," << r.row;
        EXPECT_EQ(v, r.value) << r.type << "," << r.row;
    }
    // A setting keeps one byte: 0x1234 is accepted and stored as 0x34.
    EXPECT_EQ(smart.setSetting(2, 1, 0x1234), 1);
    uint8_t v = 0;
    smart.setting(2, 1, v);
    EXPECT_EQ(v, 0x34);
    EXPECT_EQ(smart.setSetting(3, 1, 9), 0);
    EXPECT_EQ(smart.setSetting(1, 2, 9), 0);
}

TEST_F(OptionTest, ColorSmartEqualityCopiesAndDispatch) {
    GColorSmartAttribute a(5, 1, 2, 3, 4, 5, 6), b(6, 1, 2, 3, 4, 5, 6);
    // sameSettings passes over the id, which equals takes into account.
    EXPECT_TRUE(a.sameSettings(b));
    EXPECT_FALSE(a.equals(b)) << "ids differ";
    GColorSmartAttribute c(5);
    EXPECT_FALSE(a.equals(c));
    // c already has id 5, so once the six settings are copied the two are fully equal.
    c.copySettings(a);
    EXPECT_TRUE(a.equals(c));
    // Copying an object onto itself must leave its settings as they were.
    c.copySettings(c);
    EXPECT_TRUE(a.equals(c));
    // Another attribute class is a valid argument and simply compares as different.
    GValueAttribute value(1, 5);
    EXPECT_FALSE(a.sameSettings(value));
    EXPECT_FALSE(a.equals(value));
    a.disable();
    std::unique_ptr<GObject> copied(a.copy());
    auto* copy = dynamic_cast<GColorSmartAttribute*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->equals(a));
    EXPECT_EQ(copy->serialNumber(), a.serialNumber());
    EXPECT_FALSE(copy->isEnabled());
    // Starts with id 1, so being equal to a afterwards shows that assignment takes the id along
    // with the settings.
    GColorSmartAttribute assigned(1);
    assigned = a;
    EXPECT_TRUE(assigned.equals(a));
    RecordingPeripheral peripheral;
    EXPECT_EQ(a.accept(peripheral), 0);
    EXPECT_TRUE(peripheral.calls.empty());
    EXPECT_TRUE(a.isKindOf(classid::GColorSmartAttribute));
    EXPECT_TRUE(a.isKindOf(classid::GEnableable));
}

TEST_F(OptionTest, ColorSmartStoresSixWordsPerObjectTypeAndKeepsTheirLowBytes) {
    GColorSmartAttribute smart(227, 1, 2, 3, 4, 5, 6);
    Bytes want = enableablePart(smart);
    // Version 1 and six words of 2 bytes in constructor order make the 16 bytes that the size
    // check adds to the shared 20.
    putLE(want, 1, 4);
    for (int v = 1; v <= 6; ++v) putLE(want, static_cast<uint64_t>(v), 2);
    EXPECT_EQ(gutsOf(smart), want);
    EXPECT_EQ(smart.binaryStoreSize(), 20u + 16);

    Bytes high = want;
    // The first word starts at 24 with its low byte. Changing byte 25 makes the word 0x7F01, which
    // must still read as 1.
    high[24 + 1] = 0x7F;  // type 0 row 0 = 0x7F01
    GColorSmartAttribute target(1);
    restoreGuts(target, high);
    uint8_t v = 0;
    target.setting(0, 0, v);
    EXPECT_EQ(v, 1);
    // The last of the six words shows that the others were read at their right places.
    target.setting(2, 1, v);
    EXPECT_EQ(v, 6);
    Bytes other = want;
    // Byte 20 is the low byte of the version. With an unknown version the default settings of id 1
    // must stay.
    other[20] = 2;
    GColorSmartAttribute untouched(1);
    restoreGuts(untouched, other);
    EXPECT_TRUE(untouched.sameSettings(GColorSmartAttribute(1)));
    checkFactoryAndCarriers(bench, smart, classid::GColorSmartAttribute, "GColorSmartAttribute");
}

// --- Display-string attributes -----------------------------------------------------------------

TEST_F(OptionTest, DisplayStringAttributesHoldAResourceIdAndTwoTexts) {
    // The form with four arguments takes the id first and then the resource id. The null second
    // text reads back as an empty one.
    GDisplayStringAttribute a(31u, 7, "Tray 2", nullptr);
    EXPECT_EQ(a.id(), 31u);
    EXPECT_EQ(a.displayString().resourceId(), 7);
    EXPECT_EQ(a.displayString().text(), RWCString("Tray 2"));
    EXPECT_EQ(a.displayString().secondText(), RWCString(""));
    GDisplayStringAttribute b(7, "Tray 2", "");
    EXPECT_EQ(b.id(), 0u);
    // b was made without an id and so has 0; giving it 31 removes the last difference from a.
    b.setId(31);
    EXPECT_TRUE(a.equals(b));
    // displayString() hands out the attribute's own string, so a change made through it counts in
    // equality at once.
    b.displayString().setSecondText("x");
    EXPECT_FALSE(a.equals(b));
    b.setDisplayString(a.displayString());
    EXPECT_TRUE(a.equals(b));
    // a keeps 7 while b changes to 8, which shows that setDisplayString gave b a string of its
    // own.
    b.displayString().setResourceId(8);
    EXPECT_FALSE(a.equals(b));

    a.disable();
    GDisplayStringAttribute assigned;
    assigned = a;
    EXPECT_TRUE(assigned.equals(a));
    EXPECT_FALSE(assigned.isEnabled());
    EXPECT_EQ(assigned.serialNumber(), a.serialNumber());
    std::unique_ptr<GObject> copied(a.copy());
    ASSERT_NE(dynamic_cast<GDisplayStringAttribute*>(copied.get()), nullptr);
    EXPECT_TRUE(copied->equals(a));
    RecordingPeripheral peripheral;
    EXPECT_EQ(a.accept(peripheral), 0);
    EXPECT_TRUE(peripheral.calls.empty());
}

TEST_F(OptionTest, DisplayStringAttributesStoreTheStringAsAnObjectRecord) {
    GDisplayStringAttribute a(31u, 7, "Tray 2", "Upper");
    const Bytes guts = gutsOf(a);
    Bytes want = enableablePart(a);
    putLE(want, 1, 4);
    // The object record of the display string, as the object stream writes it.
    RWMemorySink sink;
    {
        RWbostream out(sink);
        recursiveSaveOn(out, &a.displayString());
    }
    const Bytes record = sink.bytes();
    want.insert(want.end(), record.begin(), record.end());
    EXPECT_EQ(guts, want);
    // On a file: the size counted is the size written, the second text
    // comes before the text and the resource id ends it.
    const Bytes onFile = bench.gutsOnFile(a);
    EXPECT_EQ(a.binaryStoreSize(), onFile.size());
    // The first 24 bytes, shared part and version, are the same in memory and on file. The rest is
    // checked by position and not byte for byte.
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 24, onFile.begin()));
    const std::string text(onFile.begin(), onFile.end());
    EXPECT_LT(text.find("Upper"), text.find("Tray 2"));
    // The resource id 7 is stored low byte first, so the file ends in 7, 0.
    EXPECT_EQ(onFile[onFile.size() - 2], 7);
    EXPECT_EQ(onFile[onFile.size() - 1], 0);

    // Another version leaves the display string as it was.
    Bytes other = guts;
    other[20] = 2;
    GDisplayStringAttribute untouched(1u, 9, "Keep", "Me");
    restoreGuts(untouched, other);
    EXPECT_EQ(untouched.displayString().text(), RWCString("Keep"));
    // A cut record leaves it as it was too.
    GDisplayStringAttribute cut(1u, 9, "Keep", "Me");
    // The cut comes after both texts, yet "Me" and 9 must survive: nothing is taken over from a
    // record that was not read whole.
    restoreGuts(cut, Bytes(guts.begin(), guts.end() - 3));  // the resource id and the record's end
    EXPECT_EQ(cut.displayString().resourceId(), 9);
    EXPECT_EQ(cut.displayString().secondText(), RWCString("Me"));

    checkFactoryAndCarriers(bench, a, classid::GDisplayStringAttribute, "GDisplayStringAttribute");
}
