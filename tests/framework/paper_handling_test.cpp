// Paper-handling devices, trays, bins and their display strings: the mode
// table's walk order and current mode, the optional and installed rules,
// fill levels, equality, and the stored forms (both versions, round trips,
// damaged records).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/display_string.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/paper_handling_device.h"
#include "framework/tray.h"
#include "paper_test_support.h"

namespace {

using papertest::Bytes;
using papertest::Carrier;
using papertest::StreamBench;

// A mode object: a composite holding the given trays.
GAttributeComposite* modeOf(std::initializer_list<GTray*> trays, uint32_t id = 0) {
    // Returns a new composite that callers pass on to addMode and do not delete themselves. Trays
    // keep the order given, and an empty list makes a mode without entries.
    auto* mode = new GAttributeComposite(id);
    for (GTray* tray : trays) mode->insert(tray);
    return mode;
}

// Each call makes a new medium, so no two trays in these tests are given the same one.
GMedia* letter() {
    return new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0, 1, 600, 600,
                      259);
}

// The ids come in the device's walk order, which is neither plain insertion order nor numeric
// order.
std::vector<uint16_t> idsOf(const GPaperHandlingDevice& device) {
    std::vector<uint16_t> ids;
    device.modeIds(ids);
    return ids;
}

// The file-carrier bytes of a top-level save start with the magic (4) and
// the class id (2); the enableable part (20) follows, then the version.
constexpr std::size_t kVersionOffset = 4 + 2 + 20;
// An empty display string's own stored form: root part, version, two
// empty texts, resource id.
constexpr std::size_t kEmptyDisplayStringBytes = 12 + 4 + 4 + 4 + 2;

// Overwrites the 4 version bytes at offset 26, low byte first. This fits a top-level save on the
// file carrier, of a class whose own version directly follows the enableable part.
void setVersion(Bytes& bytes, uint32_t version) {
    for (unsigned i = 0; i < 4; ++i) bytes[kVersionOffset + i] = static_cast<uint8_t>(version >> (8 * i));
}

TEST(PaperHandlingDevice, ModesWalkByBucketThenInsertionAndTheFirstAddedIsCurrent) {
    GPaperHandlingDevice device("Input", framework::kInputDevice, 0, 0, 0, 0, 90);
    EXPECT_EQ(device.isInstalled(), 1);  // not optional: installed
    // Numeric order would walk 1, 2, 17. Here 17 stays ahead of 1 because it was added first, and
    // it also becomes the current mode.
    EXPECT_TRUE(device.addMode(17, modeOf({new GTray("A", 1, 0)})));
    EXPECT_TRUE(device.addMode(1, modeOf({new GTray("B", 2, 0)})));
    EXPECT_TRUE(device.addMode(2, modeOf({})));
    EXPECT_EQ(idsOf(device), (std::vector<uint16_t>{17, 1, 2}));
    EXPECT_EQ(device.currentMode(), 17);
    EXPECT_EQ(device.modeCount(), 3u);

    // Iterating the device walks the trays of its current mode.
    std::unique_ptr<GObjectIterator> it(device.createIterator());
    // The iterator starts before the first entry, so advance has to succeed before current is
    // used. Tray B belongs to mode 1 and must not turn up.
    ASSERT_TRUE(it->advance());
    EXPECT_EQ(static_cast<GTray*>(it->current())->name(), "A");
    EXPECT_FALSE(it->advance());

    // The saved order is the walk order, and comes back the same.
    StreamBench bench;
    std::unique_ptr<GPaperHandlingDevice> back(bench.roundTrip<GPaperHandlingDevice>(Carrier::binary, &device));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(idsOf(*back), (std::vector<uint16_t>{17, 1, 2}));
    EXPECT_EQ(back->currentMode(), 17);
    EXPECT_EQ(back->currentModeEntries(), 1u);
    // Mode 2 is empty, yet the smallest entry count expected is 1 and not 0.
    EXPECT_EQ(back->minModeEntries(), 1u);
    EXPECT_EQ(back->maxModeEntries(), 1u);
}

TEST(PaperHandlingDevice, RemovingTheCurrentModeMakesTheFirstRemainingCurrent) {
    GPaperHandlingDevice device("Output", framework::kOutputDevice, 1, 1, 0, 0, 91);
    // Mode 3 becomes current by being first, so 19 has to be selected before its removal can test
    // the change of current mode.
    device.addMode(3, modeOf({}));
    device.addMode(19, modeOf({}));
    device.addMode(2, modeOf({}));
    ASSERT_EQ(device.selectMode(19), 1);
    // removeMode hands the object to the caller, who must delete it, as the calls further down do.
    std::unique_ptr<GObject> removed(device.removeMode(19));
    EXPECT_NE(removed, nullptr);
    // Mode 3 was added before 2, so the replacement follows the walk order and not the order of
    // adding.
    EXPECT_EQ(device.currentMode(), 2);  // bucket 2 comes before bucket 3
    delete device.removeMode(2);
    delete device.removeMode(3);
    // With the last mode gone there is no current one. Removing or selecting an id that is not
    // there is then refused quietly, with null or 0.
    EXPECT_EQ(device.currentMode(), framework::kNoMode);
    EXPECT_EQ(device.removeMode(3), nullptr);
    EXPECT_EQ(device.selectMode(3), 0);
    EXPECT_EQ(device.modeCount(), 0u);
    // Even without a current mode the device gives a real iterator, which ends at the first
    // advance.
    std::unique_ptr<GObjectIterator> it(device.createIterator());
    EXPECT_FALSE(it->advance());
}

TEST(PaperHandlingDevice, AddingAnExistingIdReplacesItsObject) {
    GPaperHandlingDevice device("Input", framework::kInputDevice, 1, 0, 0, 0, 90);
    device.addMode(4, modeOf({new GTray("A", 1, 0)}));
    // The second object takes over the id: still one mode, but now with the two entries B and C.
    device.addMode(4, modeOf({new GTray("B", 2, 0), new GTray("C", 3, 0)}));
    EXPECT_EQ(device.modeCount(), 1u);
    EXPECT_EQ(device.currentModeEntries(), 2u);
    EXPECT_EQ(device.hasMode(4), 1);
    EXPECT_EQ(device.hasMode(5), 0);
}

// The object a mode holds, added again under its id, stays alive and held:
// letting go of the old entry first must not free what the new one keeps.
TEST(PaperHandlingDevice, AddingTheHeldObjectAgainKeepsIt) {
    GPaperHandlingDevice device("Input", framework::kInputDevice, 1, 0, 0, 0, 90);
    // The raw pointer is kept to compare identity after the object has been added again.
    GAttributeComposite* mode = modeOf({new GTray("A", 1, 0), new GTray("B", 2, 0)});
    ASSERT_TRUE(device.addMode(4, mode));
    ASSERT_TRUE(device.addMode(6, modeOf({})));
    // Passes in the very pointer the table already holds, so the old and the new entry are one
    // object.
    EXPECT_TRUE(device.addMode(4, device.modeObject(4)));
    EXPECT_EQ(device.modeCount(), 2u);
    EXPECT_EQ(device.modeObject(4), mode);
    EXPECT_EQ(device.currentMode(), 4);
    // Counting the entries reads the object itself, while the pointer check above compares
    // addresses and would pass even for a freed one.
    EXPECT_EQ(device.currentModeEntries(), 2u);
    EXPECT_EQ(idsOf(device), (std::vector<uint16_t>{4, 6}));
}

TEST(PaperHandlingDevice, OnlyAnOptionalDeviceChangesItsInstalledState) {
    GPaperHandlingDevice fixed("Fixed", framework::kInputDevice, 0, 0, 0, 0, 0);
    // The answer 0 means refused, and the device stays installed.
    EXPECT_EQ(fixed.setInstalled(0), 0);
    EXPECT_EQ(fixed.isInstalled(), 1);

    GPaperHandlingDevice optional("Optional", framework::kInputDevice, 1, 0, 0, 0, 0);
    EXPECT_EQ(optional.setInstalled(1), 1);
    EXPECT_EQ(optional.isInstalled(), 1);
    EXPECT_EQ(optional.setInstalled(0), 1);
    // The device was just set to not installed. Ending its optional state must bring installed
    // back to 1, which keeps the rule that a fixed device is installed.
    EXPECT_EQ(optional.setOptional(0), 0);
    EXPECT_EQ(optional.isInstalled(), 1);
    EXPECT_EQ(optional.setFlag1(7), 0);
    // setFlag1 answers with the value it replaces: first 0, then the 7 set by the call before.
    EXPECT_EQ(optional.setFlag1(8), 7);
}

TEST(PaperHandlingDevice, DevicesThatDifferOnlyInModeContentsAreEqual) {
    GPaperHandlingDevice a("Input", framework::kInputDevice, 1, 1, 0, 0, 90);
    GPaperHandlingDevice b("Input", framework::kInputDevice, 1, 1, 0, 0, 90);
    // Given the same serial number, so that it cannot be the reason for a difference.
    b.setSerialNumber(a.serialNumber());
    a.addMode(1, modeOf({new GTray("A", 1, 0)}));
    // Both devices have mode 1 but with different trays, A and Z. Equality looks at the mode ids
    // and not at what the modes hold; a further id makes the two unequal.
    b.addMode(1, modeOf({new GTray("Z", 9, 0)}));
    EXPECT_TRUE(a.equals(b));
    b.addMode(2, modeOf({}));
    EXPECT_FALSE(a.equals(b));

    // A copy shares the mode objects.
    std::unique_ptr<GPaperHandlingDevice> copy(static_cast<GPaperHandlingDevice*>(a.copy()));
    // The same pointer in both devices means that a change to the mode object through one is seen
    // through the other.
    EXPECT_EQ(copy->modeObject(1), a.modeObject(1));
    EXPECT_TRUE(copy->equals(a));
}

TEST(PaperHandlingDevice, VersionOneDataSetsTheFlagsByTheModeCount) {
    for (int modes : {1, 2}) {
        SCOPED_TRACE(modes);
        GPaperHandlingDevice device("Input", framework::kInputDevice, 1, 1, 0, 0, 90);
        for (int m = 1; m <= modes; ++m) device.addMode(static_cast<uint16_t>(m), modeOf({}));
        StreamBench bench;
        Bytes bytes = bench.save(Carrier::file, &device);
        setVersion(bytes, 1);
        // Version 1 data ends earlier. Two flags of 4 bytes and the empty display string of 26
        // bytes are cut, 34 in all; this count holds because the device was made without display
        // texts.
        bytes.resize(bytes.size() - 2 * 4 - kEmptyDisplayStringBytes);
        std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
        auto* restored = dynamic_cast<GPaperHandlingDevice*>(back.get());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->modeCount(), static_cast<uint32_t>(modes));
        EXPECT_EQ(restored->flag1(), 1);
        // flag1 is 1 in both runs, while flag2 depends on the modes read: 0 for one mode, 1 for
        // two.
        EXPECT_EQ(restored->flag2(), modes >= 2 ? 1 : 0);
    }
}

TEST(PaperHandlingDevice, AnUnknownVersionLeavesTheDeviceAsMade) {
    GPaperHandlingDevice device("Input", framework::kInputDevice, 1, 1, 0, 0, 90);
    device.addMode(1, modeOf({}));
    StreamBench bench;
    Bytes bytes = bench.save(Carrier::file, &device);
    // The saved device has one mode. An unknown version still yields an object of the right class,
    // but the mode and the installed state are not taken from the data.
    setVersion(bytes, 3);
    bool good = false;
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes, &good));
    auto* restored = dynamic_cast<GPaperHandlingDevice*>(back.get());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->modeCount(), 0u);
    EXPECT_EQ(restored->isInstalled(), 0);
}

TEST(PaperHandlingDevice, StoredFormsRoundTripAndDamageFailsCleanly) {
    // Ids, flags and texts are mostly different from one another, so fields that changed places
    // would be noticed. The tray with its medium puts nested objects under the damage check too.
    GPaperHandlingDevice device(12, "Input", framework::kInputDevice, 1, 1, 3, 4, "Paper input", "", 90);
    auto* tray = new GTray(7, "Tray 1", 1, 0, 0, 250, 100, letter(), "Tray 1", nullptr, 0);
    device.addMode(1, modeOf({tray, new GTray("Manual", 4, 0)}));
    device.addMode(2, modeOf({}));
    papertest::expectRoundTrip(device);
    papertest::expectDamageFailsCleanly(device);
}

TEST(Tray, VersionOneKeepsTheMediumButReadsNoDisplayString) {
    GTray tray(5, "Tray 2", 2, 0, 0, 500, -1, letter(), "Shown", "Second", 0);
    StreamBench bench;
    Bytes bytes = bench.save(Carrier::file, &tray);
    setVersion(bytes, 1);
    // The texts are not empty here, so the size is asked of the string itself: 26 bytes for an
    // empty one plus 5 for "Shown" and 6 for "Second", 37 in all.
    const std::size_t display = tray.displayString().binaryStoreSize();
    bytes.resize(bytes.size() - display);
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* restored = dynamic_cast<GTray*>(back.get());
    ASSERT_NE(restored, nullptr);
    // The medium is stored ahead of the part cut off, so it has to come back whole.
    ASSERT_NE(restored->media(), nullptr);
    EXPECT_TRUE(restored->media()->equals(*tray.media()));
    EXPECT_EQ(restored->capacity(), 500);
    EXPECT_EQ(restored->displayString().text(), "");
    EXPECT_EQ(restored->sourceId(), 2);
}

TEST(Tray, TraysThatDifferOnlyInTheirMediumAreUnequal) {
    GTray a("Tray", 1, 0, 0, 100, 10, letter(), 0);
    GTray b(a);
    EXPECT_TRUE(a.equals(b));
    EXPECT_NE(a.media(), b.media());  // a deep copy
    // Leaves b without a medium. Equality is then asked both ways, since the null is on a
    // different side each time.
    b.setMedia(nullptr);
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(b.equals(a));
    // Assignment must give b a medium again, although it has none at this point.
    b = a;
    EXPECT_TRUE(b.equals(a));
    // releaseMedia passes ownership to the caller and leaves the tray without a medium, so the two
    // do not both delete it.
    std::unique_ptr<GMedia> taken(b.releaseMedia());
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(b.media(), nullptr);
}

TEST(Tray, StoredFormsRoundTripAndDamageFailsCleanly) {
    papertest::expectRoundTrip(GTray(3, "Envelope", 5, 1, 2, 75, 20, letter(), "Envelope feeder", "", 0));
    // The short form is given no medium and no display texts, which tests the stored form with
    // little in it.
    papertest::expectRoundTrip(GTray("Manual", 4, 0));
    papertest::expectDamageFailsCleanly(GTray(3, "Envelope", 5, 1, 2, 75, 20, letter(), "Envelope feeder", "", 0));
}

// Fill levels: (capacity, value, as percent) -> (answer, level).
struct LevelCase {
    // A percent value becomes a level by capacity times value over 100, so 50 percent of 200 is
    // 100. Capacities of 0 or -1 in the table allow no percent value.
    int32_t capacity;
    int32_t value;
    int percent;
    int answer;
    int32_t level;
};

TEST(Bin, FillLevelsFollowTheCapacity) {
    // Percent values reach up to 100, and 3 at 50 percent gives 1, rounded down. A plain value
    // must be below the capacity: 199 of 200 is taken and 200 refused, and with capacity -1 the
    // value -2 passes but -1 does not. Refused cases read -1.
    const LevelCase cases[] = {
        {200, 50, 1, 1, 100}, {200, 0, 1, 1, 0},   {200, 100, 1, 1, 200}, {200, 101, 1, 0, -1},
        {-1, 50, 1, 0, -1},   {0, 50, 1, 0, -1},   {200, 200, 0, 0, -1},  {200, 199, 0, 1, 199},
        {-1, -1, 0, 0, -1},   {-1, -2, 0, 1, -2},  {3, 50, 1, 1, 1},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.value << " " << c.percent);
        // A new bin for each case, so that no level is left over from the one before.
        GBin bin("Upper", 1, 0);
        bin.setCapacity(c.capacity);
        EXPECT_EQ(bin.setLevel(c.value, c.percent), c.answer);
        EXPECT_EQ(bin.level(), c.level);
        // Trays must follow the same rules as bins, so the same table is run on both.
        GTray tray("Tray", 1, 0);
        tray.setCapacity(c.capacity);
        EXPECT_EQ(tray.setLevel(c.value, c.percent), c.answer);
        EXPECT_EQ(tray.level(), c.level);
    }
}

TEST(Bin, StoredFormsRoundTripAndDamageFailsCleanly) {
    GBin bin(9, "Face down", 13, 1, 2, 250, 10, 1, 4, "Top bin", "", 0);
    papertest::expectRoundTrip(bin);
    papertest::expectDamageFailsCleanly(bin);
    // The copy is changed in its kind alone, which shows that the kind takes part in equality.
    GBin other(bin);
    other.setBinKind(0);
    EXPECT_FALSE(other.equals(bin));
}

TEST(DisplayString, StoresSecondTextTextThenResourceId) {
    GDisplayString empty;
    // 12 bytes of root part, then 4 for the version, 4 for each of the two text lengths and 2 for
    // the resource id.
    EXPECT_EQ(empty.binaryStoreSize(), 12u + 14u);
    GDisplayString display(0x1234, "ab", nullptr);
    EXPECT_EQ(display.secondText(), "");
    StreamBench bench;
    const Bytes guts = bench.gutsOnFile(display);
    // An ASSERT, because the tail below is cut at byte 12 and needs at least that many bytes.
    ASSERT_EQ(guts.size(), display.binaryStoreSize());
    // After the root part: version 1, the empty second text, "ab", the id.
    const Bytes tail(guts.begin() + 12, guts.end());
    // Read in order: version 1, length 0 for the second text, length 2 and "ab", then 0x1234 with
    // its low byte 0x34 first. The texts carry no end mark.
    EXPECT_EQ(tail, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0x34, 0x12}));
    papertest::expectRoundTrip(display);
    papertest::expectDamageFailsCleanly(display);
}

}  // namespace
