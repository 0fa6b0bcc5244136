// The value objects: binary data, selection strings, persistable numbers
// and the model data's version record.
#include "framework/binary_data.h"
#include "framework/persistable_long.h"
#include "framework/pmd_version_info.h"
#include "framework/selection_string.h"
#include "runtime/heap.h"
#include "settings_test_support.h"

#include <cstring>
#include <memory>

using namespace settingstest;

namespace {

// Builds each value object directly, checks its accessors, copying and comparison, then sends it
// through the carriers and compares what comes back. Size checks tie binaryStoreSize to the bytes
// written on the file carrier, where the root part takes 12 bytes before a class adds its own.
// Blocks that an object is to own come from heapBytes, so the heap balance inherited from
// SettingsTest shows a block that was lost. Restored objects and copies belong to the test and are
// held in unique_ptr.
class ValueObjectsTest : public SettingsTest {};

// Takes the block from the driver heap because an owning GBinaryData gives its bytes back there.
// Pass the result with the ownership flag set, or free it with runtime::free; otherwise the heap
// balance fails.
uint8_t* heapBytes(std::initializer_list<uint8_t> bytes) {
    auto* block = static_cast<uint8_t*>(runtime::malloc(bytes.size()));
    std::memcpy(block, bytes.begin(), bytes.size());
    return block;
}

}  // namespace

TEST_F(ValueObjectsTest, BinaryDataCopiesOwnTheirBytes) {
    GBinaryData original(heapBytes({1, 2, 3, 4, 5}), 5, true, 7u);
    std::unique_ptr<GObject> copied(original.copy());
    auto* copy = static_cast<GBinaryData*>(copied.get());
    // Two owners of one block would free it twice, so the copy needs a block of its own.
    EXPECT_NE(copy->data(), original.data());
    EXPECT_EQ(copy->length(), 5u);
    EXPECT_TRUE(copy->ownsData());
    EXPECT_EQ(copy->id(), 0u) << "a fresh root part";
    EXPECT_NE(copy->serialNumber(), original.serialNumber());
    EXPECT_EQ(std::memcmp(copy->data(), original.data(), 5), 0);
    // The original has id 7 while the copy starts at 0, and the ids must agree before equals can
    // succeed. The serial numbers still differ at this point, so equals does not look at them.
    copy->setId(7);
    EXPECT_TRUE(copy->equals(original));
    // Both blocks are freed by their owners (the heap balance checks it).
}

TEST_F(ValueObjectsTest, BinaryDataReleaseSetDataAndClear) {
    GBinaryData data(heapBytes({9, 8}), 2, true);
    // After release the object has forgotten the block and will not free it, which is why the test
    // has to.
    uint8_t* released = data.release();
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(data.length(), 0u);
    EXPECT_FALSE(data.ownsData());
    runtime::free(released);  // the caller owns them now

    static const uint8_t borrowed[] = {1, 2, 3};
    // The array is static and not from the driver heap, so the flag must be false: the object may
    // point at these bytes but must not free them.
    data.setData(borrowed, 3, false);
    EXPECT_EQ(data.data(), borrowed);
    // Replacing borrowed bytes with an owned block switches the ownership flag too; the block
    // holding 4 is then given back without the test freeing it.
    data.setData(heapBytes({4}), 1, true);
    EXPECT_TRUE(data.ownsData());
    data.clear();
    EXPECT_EQ(data.length(), 0u);
    data.setData(heapBytes({5, 6}), 2, true);
    data.setData(data.data(), 2, true);  // the same bytes again: nothing is freed
    // Had setData freed the old block before taking the new pointer, this would read freed memory,
    // because both pointers are the same.
    EXPECT_EQ(data.data()[1], 6);

    // All three share id 1, so only the contents decide: a and b differ in length (3 against 2),
    // while a and c are equal although one borrows and the other owns.
    GBinaryData a(borrowed, 3, false, 1u), b(borrowed, 2, false, 1u);
    EXPECT_FALSE(a.equals(b));
    GBinaryData c(heapBytes({1, 2, 3}), 3, true, 1u);
    EXPECT_TRUE(a.equals(c));
}

TEST_F(ValueObjectsTest, BinaryDataStoredForm) {
    StreamBench bench;
    GBinaryData empty;
    Bytes record = bench.save(Carrier::file, &empty);
    // Magic and tag, then the root part and 12 bytes of its own.
    EXPECT_EQ(record.size(), 6u + 24u);
    // The store size counts the object's own part, 12 + 12 = 24, and leaves out the 6 bytes of
    // magic and tag.
    EXPECT_EQ(empty.binaryStoreSize(), 24u);
    std::unique_ptr<GBinaryData> back(bench.roundTrip<GBinaryData>(Carrier::file, &empty));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data(), nullptr);

    // A zero, braces, a line break and 0xFF are included so that a carrier treating the content as
    // terminated or delimited text would change it.
    static const uint8_t bytes[] = {0, '{', '}', '\n', 0xFF, 'a'};
    GBinaryData borrowed(bytes, sizeof bytes, false, 3u);
    EXPECT_EQ(bench.gutsOnFile(borrowed).size(), borrowed.binaryStoreSize());
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<GBinaryData> restored(bench.roundTrip<GBinaryData>(c, &borrowed));
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(restored->equals(borrowed));
        EXPECT_NE(restored->data(), bytes);
        // Stored as not owned, restored into fresh bytes that the object
        // owns: nothing leaks (the heap balance checks it).
        EXPECT_TRUE(restored->ownsData());
    }
}

TEST_F(ValueObjectsTest, SelectionStrings) {
    GSelectionString s("*r3F", 0x10, 4u);
    EXPECT_EQ(s.string(), "*r3F");
    EXPECT_EQ(s.value(), 0x10);
    EXPECT_TRUE(s.isSelection());
    // The limit lies between 0x3FFF, still a selection, and 0x4000, no longer one.
    EXPECT_FALSE(GSelectionString("x", 0x4000, 0u).isSelection());
    EXPECT_TRUE(GSelectionString("x", 0x3FFF, 0u).isSelection());
    // The comparison is case-sensitive, and a difference of one in the value is enough to fail.
    EXPECT_FALSE(s.equals(GSelectionString("*r3f", 0x10, 4u)));
    EXPECT_FALSE(s.equals(GSelectionString("*r3F", 0x11, 4u)));
    GSelectionString assigned;
    assigned = s;
    EXPECT_TRUE(assigned.equals(s));
    // Assignment and copy both keep the serial number here, unlike GBinaryData and
    // GPersistableLong, whose copies get a new one.
    EXPECT_EQ(assigned.serialNumber(), s.serialNumber());
    std::unique_ptr<GObject> copy(s.copy());
    EXPECT_EQ(copy->serialNumber(), s.serialNumber());

    StreamBench bench;
    EXPECT_EQ(bench.gutsOnFile(s).size(), s.binaryStoreSize());
    EXPECT_EQ(s.binaryStoreSize(), 12u + 10u + 4u);
    for (Carrier c : kCarriers) {
        std::unique_ptr<GSelectionString> back(bench.roundTrip<GSelectionString>(c, &s));
        ASSERT_NE(back, nullptr) << carrierName(c);
        EXPECT_TRUE(back->equals(s));
    }
}

TEST_F(ValueObjectsTest, PersistableNumbersOrderAndCompare) {
    const GPersistableLong minusOne(-1), zero(0);
    EXPECT_EQ(minusOne.compareTo(&zero), -1);
    EXPECT_EQ(zero.compareTo(&minusOne), 1);
    EXPECT_EQ(zero.compareTo(&zero), 0);
    const GPersistableULong big(0xFFFFFFFFu), none(0u);
    // Compared as signed 32-bit numbers, 0xFFFFFFFF would be -1 and sort below 0.
    EXPECT_EQ(big.compareTo(&none), 1) << "unsigned";
    EXPECT_EQ(none.compareTo(&big), -1);
    // Different classes order by address, as the root does.
    const auto address = [](const RWCollectable* c) { return reinterpret_cast<uintptr_t>(c); };
    // Where the two locals lie is up to the compiler, so the expected sign is worked out at run
    // time, from the RWCollectable pointers that compareTo is given.
    const int byAddress = address(&big) < address(&zero) ? -1 : 1;
    EXPECT_EQ(big.compareTo(&zero), byAddress);

    GPersistableLong a(5), b(5);
    a.setId(1);
    b.setId(2);
    EXPECT_TRUE(a.isEqual(&b)) << "ids are not compared";
    EXPECT_FALSE(a.equals(b));
    EXPECT_FALSE(a.isEqual(&none));
    // Objects that are equal under isEqual must hash alike, or a hashed collection could not find
    // one by the other.
    EXPECT_EQ(a.hash(), b.hash());
    std::unique_ptr<GObject> copy(a.copy());
    EXPECT_EQ(copy->id(), 0u);
    EXPECT_NE(copy->serialNumber(), a.serialNumber());

    StreamBench bench;
    EXPECT_EQ(minusOne.binaryStoreSize(), 20u);
    EXPECT_EQ(bench.gutsOnFile(big).size(), big.binaryStoreSize());
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<GPersistableLong> l(bench.roundTrip<GPersistableLong>(c, &minusOne));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->value(), -1);
        std::unique_ptr<GPersistableULong> u(bench.roundTrip<GPersistableULong>(c, &big));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->value(), 0xFFFFFFFFu);
    }
}

TEST_F(ValueObjectsTest, VersionHalvesCountUpAndSaturate) {
    // A version packs the major number in the high 16 bits and the minor in the low 16. The answer
    // is the half as it was before the call; after is what the call leaves in its argument.
    struct Case {
        uint32_t before;
        bool major;
        uint16_t answer;
        uint32_t after;
    };
    // Counting 0x00010002 up in the minor half answers 2 and leaves 3 there. A half at 0xFFFF
    // stays put, with no carry into the major. Raising the major from 1 to 2 resets the minor to
    // 0, but a saturated major leaves the minor 5 alone.
    const Case cases[] = {
        {0x00010002, false, 2, 0x00010003},
        {0x0001FFFF, false, 0xFFFF, 0x0001FFFF},
        {0x0001FFFF, true, 1, 0x00020000},
        {0xFFFF0005, true, 0xFFFF, 0xFFFF0005},
    };
    for (const Case& k : cases) {
        uint32_t version = k.before;
        const uint16_t answer = k.major ? GPMDVersionInfo::nextMajor(version) : GPMDVersionInfo::nextMinor(version);
        EXPECT_EQ(answer, k.answer) << std::hex << k.before;
        EXPECT_EQ(version, k.after) << std::hex << k.before;
    }
    GPMDVersionInfo info(0x00010000, 0x00020000, 3, 1u);
    EXPECT_EQ(info.nextSecondMajor(), 2);
    EXPECT_EQ(info.secondVersion(), 0x00030000u);
    EXPECT_EQ(info.nextFirstMinor(), 0);
    EXPECT_EQ(info.firstVersion(), 0x00010001u);
    EXPECT_EQ(GPMDVersionInfo().kind(), 1);
}

TEST_F(ValueObjectsTest, VersionRecordStringList) {
    GPMDVersionInfo info;
    EXPECT_EQ(info.stringCapacity(), 64u);
    for (const char* s : {"a", "b", "a", "c", "a"}) info.appendString(s);
    // Positions count from 0 and the first match wins; -1 means absent.
    EXPECT_EQ(info.indexOfString("c"), 3);
    EXPECT_EQ(info.indexOfString("z"), -1);
    EXPECT_EQ(info.occurrencesOf("a"), 3u);
    EXPECT_EQ(info.removeAllStrings("a"), 3u);
    EXPECT_EQ(info.strings(), (std::vector<RWCString>{"b", "c"}));
    EXPECT_EQ(info.removeString("b"), 1);
    EXPECT_EQ(info.removeString("b"), 0);
    // Only "c" is left here, so the capacity drops to 1. Clearing two strings below gives 64
    // again: the number held before the call decides.
    info.clearStrings();
    EXPECT_EQ(info.stringCapacity(), 1u) << "fewer than two strings";
    info.appendString("x");
    info.appendString("y");
    info.clearStrings();
    EXPECT_EQ(info.stringCapacity(), 64u);
}

TEST_F(ValueObjectsTest, VersionRecordStoredForm) {
    GPMDVersionInfo info(0x00010002, 0x00030004, 5, 6u);
    info.setFirstValue(7);
    info.setSecondValue(8);
    info.appendString("model");
    info.appendString("");
    StreamBench bench;
    const Bytes guts = bench.gutsOnFile(info);
    EXPECT_EQ(guts.size(), info.binaryStoreSize());
    // Each string costs a 4-byte prefix plus its characters, so "model" takes 9, the empty string
    // 4, and the whole 51.
    EXPECT_EQ(info.binaryStoreSize(), 12u + 26u + (4 + 5) + 4);
    // The second version goes first.
    ASSERT_GE(guts.size(), 24u);
    // The second version, 0x00030004, fills bytes 16 to 19 as 04 00 03 00, low byte first; the
    // first version, 0x00010002, starts at byte 20 with 02.
    EXPECT_EQ(guts[16], 0x04);
    EXPECT_EQ(guts[18], 0x03);
    EXPECT_EQ(guts[20], 0x02);
    for (Carrier c : kCarriers) {
        std::unique_ptr<GPMDVersionInfo> back(bench.roundTrip<GPMDVersionInfo>(c, &info));
        ASSERT_NE(back, nullptr) << carrierName(c);
        EXPECT_TRUE(back->equals(info));
    }
    GPMDVersionInfo other(info);
    other.appendString("more");
    EXPECT_FALSE(other.equals(info));
}

TEST_F(ValueObjectsTest, KindTestsAnswerTheirOwnIdAndTheRoot) {
    const GBinaryData data;
    const GSelectionString selection;
    const GPersistableLong l;
    const GPersistableULong u;
    const GPMDVersionInfo info;
    const GObject* objects[] = {&data, &selection, &l, &u, &info};
    // Runs parallel to objects: entry i names the class of object i, so a new class must be added
    // to both at the same place.
    const RWCollectableId ids[] = {classid::GBinaryData, classid::GSelectionString, classid::GPersistableLong,
                                   classid::GPersistableULong, classid::GPMDVersionInfo};
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        EXPECT_EQ(objects[i]->isA(), ids[i]);
        EXPECT_TRUE(objects[i]->isKindOf(ids[i]));
        EXPECT_TRUE(objects[i]->isKindOf(classid::GObject));
        EXPECT_FALSE(objects[i]->isKindOf(classid::GEnableable));
        std::unique_ptr<GObject> made(framework::createObject(ids[i]));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->isA(), ids[i]);
    }
}
