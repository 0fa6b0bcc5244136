/*
 * Exercises GCapabilities, a set of numbered bits with an id, a serial number and a count that
 * grows when a higher bit is set. The first tests cover constructors, queries and clearing; the
 * later ones send the set through saveGuts and restoreGuts in memory, in a file and as text.
 * Damaged or unusual records are built by hand with le32: five words, of which the second is the
 * id, the third the serial number, the fourth the version and the fifth the count, followed by the
 * packed bits.
 */
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "framework/capabilities.h"
#include "object_test_classes.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>
#include "support/scratch_store.h"

namespace {

class CapabilitiesTest : public testclasses::HeapBalanceTest {};

std::vector<uint8_t> saved(const GCapabilities& caps) {
    RWMemorySink sink;
    RWbostream out(sink);
    caps.saveGuts(out);
    return sink.bytes();
}

using qvtest::le32;

}  // namespace

TEST_F(CapabilitiesTest, ConstructorsAndTheEdgeTable) {
    GCapabilities empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.hasCapability(0), 0);

    // A count of 8 covers bits 0 to 7 with none set. Asking for bit 40 answers 0 without growing
    // the set, while setting bit 8 raises the count to 9.
    GCapabilities eight(1, 8);
    EXPECT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight.countSet(), 0u);
    EXPECT_EQ(eight.hasCapability(40), 0);
    eight.setCapability(8);
    EXPECT_EQ(eight.size(), 9u);
    EXPECT_EQ(eight.hasCapability(8), 1);
    EXPECT_EQ(eight.countSet(), 1u);

    GCapabilities grown;
    const uint32_t list[] = {3, 17, 5};
    // The highest number in the list decides the count, wherever it stands: 17 gives 18.
    grown.setCapabilities(list, 3);
    EXPECT_EQ(grown.size(), 18u);
    EXPECT_EQ(grown.countSet(), 3u);
    EXPECT_EQ(grown.hasAllCapabilities(list, 3), 1);

    // The third argument is a single bit to set. In the list form below, the count of 4 is only a
    // start, and bit 17 raises it to 18.
    GCapabilities one(2, 16, 9);
    EXPECT_EQ(one.size(), 16u);
    EXPECT_EQ(one.hasCapability(9), 1);
    GCapabilities listed(3, 4, list, 3);
    EXPECT_EQ(listed.size(), 18u);
    EXPECT_EQ(listed.id(), 3u);
}

TEST_F(CapabilitiesTest, QueriesOverListsTable) {
    const uint32_t set[] = {1, 4, 10};
    GCapabilities caps(0, 12, set, 3);
    struct Row {
        std::vector<uint32_t> list;
        int all, any, inRange;
    };
    // Bits 1, 4 and 10 are set out of 0 to 11. An empty list satisfies "all" and "in range"
    // because nothing contradicts them, but not "any". 11 is the last number in range and 12 the
    // first outside it.
    const Row rows[] = {
        {{}, 1, 0, 1},
        {{1}, 1, 1, 1},
        {{1, 4, 10}, 1, 1, 1},
        {{1, 2}, 0, 1, 1},
        {{2, 3}, 0, 0, 1},
        {{1, 40}, 0, 1, 0},   // a bit beyond the count: never "all", even though the others are set
        {{40}, 0, 0, 0},
        {{12}, 0, 0, 0},
        {{11}, 0, 0, 1},
    };
    for (const Row& r : rows) {
        const auto n = static_cast<uint16_t>(r.list.size());
        EXPECT_EQ(caps.hasAllCapabilities(r.list.data(), n), r.all) << r.list.size();
        EXPECT_EQ(caps.hasAnyCapability(r.list.data(), n), r.any) << r.list.size();
        EXPECT_EQ(caps.allInRange(r.list.data(), n), r.inRange) << r.list.size();
    }
}

TEST_F(CapabilitiesTest, ClearingLeavesTheCountAndIgnoresBitsBeyondIt) {
    const uint32_t set[] = {0, 7, 8};
    GCapabilities caps(0, 9, set, 3);
    caps.clearCapability(7);
    // Clearing must not grow the set the way setting does, so bit 100 changes nothing.
    caps.clearCapability(100);
    EXPECT_EQ(caps.size(), 9u);
    EXPECT_EQ(caps.countSet(), 2u);
    const uint32_t clear[] = {0, 8, 55};
    // The out-of-range 55 is skipped while 0 and 8 are still cleared. The count stays 9 even with
    // its top bit gone.
    caps.clearCapabilities(clear, 3);
    EXPECT_EQ(caps.countSet(), 0u);
    EXPECT_EQ(caps.size(), 9u);
}

TEST_F(CapabilitiesTest, ByteFixtureOfTheStoredRecord) {
    const uint32_t set[] = {0, 3, 9, 11};
    GCapabilities caps(0x44, 12, set, 4);
    std::vector<uint8_t> bytes = saved(caps);
    std::vector<uint8_t> expected = le32({1, 0x44, caps.serialNumber(), 1, 12});
    // Bit k sits in byte k / 8 at position k % 8, lowest first. Bits 0 and 3 give 0x01 + 0x08, and
    // bits 9 and 11 give 0x02 + 0x08 in the second byte. Twelve bits need two bytes, so the record
    // is 20 + 2 bytes long.
    expected.push_back(0x09);  // bits 0 and 3
    expected.push_back(0x0A);  // bits 9 and 11
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(caps.binaryStoreSize(), 12u + 8u + 2u);

    qvtest::ScratchStore scratch;  // files are named with engine paths
    const char* path = "capabilities_test.bin";
    {
        // The inner scope ends the writer's life before the same path is opened for reading.
        RWFile file(path, "wb");
        caps.saveGuts(file);
    }
    RWFile file(path, "rb");
    // One byte more than the record, so the full read can succeed only if the file is too long.
    // The failed read's state is then cleared and the position reset before the real comparison.
    std::vector<uint8_t> fromFile(expected.size() + 1);
    EXPECT_FALSE(file.Read(fromFile.data(), fromFile.size()));  // exactly the record, nothing more
    file.ClearErr();
    EXPECT_TRUE(file.SeekTo(0));
    fromFile.resize(expected.size());
    ASSERT_TRUE(file.Read(fromFile.data(), fromFile.size()));
    EXPECT_EQ(fromFile, expected);
    EXPECT_TRUE(file.SeekTo(0));
    GCapabilities back;
    back.restoreGuts(file);
    EXPECT_TRUE(back.equals(caps));
    std::remove(path);
}

TEST_F(CapabilitiesTest, RoundTripOnTheTextFormAndEquality) {
    const uint32_t set[] = {2, 30};
    GCapabilities caps(9, 31, set, 2);
    RWMemorySink sink;
    RWpostream out(sink);
    caps.saveGuts(out);
    GCapabilities back;
    RWpistream in(sink.data(), sink.size());
    back.restoreGuts(in);
    EXPECT_TRUE(back.equals(caps));

    GCapabilities longer(9, 32, set, 2);
    EXPECT_FALSE(longer.equals(caps));  // same bits set, another count
    GCapabilities otherId(8, 31, set, 2);
    EXPECT_FALSE(otherId.equals(caps));
    GCapabilities copied(caps);
    EXPECT_TRUE(copied.equals(caps));
    EXPECT_EQ(copied.serialNumber(), caps.serialNumber());
    GCapabilities assigned;
    assigned = caps;
    EXPECT_TRUE(assigned.equals(caps));
    // Self-assignment must not lose the bits, as it would if the old storage were dropped before
    // copying.
    assigned = assigned;
    EXPECT_TRUE(assigned.equals(caps));
}

TEST_F(CapabilitiesTest, StoredCountZeroKeepsTheBits) {
    GCapabilities caps(5, 4, 2u);
    // The record ends after a count of 0. The serial number is still taken over as 77, but the
    // four existing bits are not replaced.
    std::vector<uint8_t> record = le32({1, 5, 77, 1, 0});
    RWbistream in(record.data(), record.size());
    caps.restoreGuts(in);
    EXPECT_EQ(caps.size(), 4u);
    EXPECT_EQ(caps.hasCapability(2), 1);
    EXPECT_EQ(caps.serialNumber(), 77u);
}

TEST_F(CapabilitiesTest, DamagedRecordsLeaveTheBitsAlone) {
    struct Row {
        std::vector<uint8_t> record;
        const char* what;
    };
    // A count of 20 needs (20 + 7) / 8 = 3 bytes.
    std::vector<uint8_t> truncated = le32({1, 5, 77, 1, 20});
    truncated.push_back(0xFF);  // 3 bytes announced, 1 present
    // The largest 32-bit count is a trap for rounding up: adding 7 wraps to 6, which would make
    // zero bytes look like enough.
    std::vector<uint8_t> huge = le32({1, 5, 77, 1, 0xFFFFFFFF});
    // The byte for 8 bits is present here, so only the version word can cause the rejection.
    std::vector<uint8_t> version2 = le32({1, 5, 77, 2, 8});
    version2.push_back(0xFF);
    const Row rows[] = {{truncated, "truncated"}, {huge, "huge count"}, {version2, "version 2"}};
    for (const Row& r : rows) {
        GCapabilities caps(5, 4, 2u);
        RWbistream in(r.record.data(), r.record.size());
        caps.restoreGuts(in);
        EXPECT_EQ(caps.size(), 4u) << r.what;
        EXPECT_EQ(caps.countSet(), 1u) << r.what;
    }
}

TEST_F(CapabilitiesTest, StoredBitsBeyondTheCountAreDropped) {
    std::vector<uint8_t> record = le32({1, 5, 77, 1, 3});
    // With a count of 3, only the low three bits of 0xFF belong to the set. The other five must
    // go, or the number of set bits and the comparison with a freshly built set would be wrong.
    record.push_back(0xFF);
    GCapabilities caps;
    RWbistream in(record.data(), record.size());
    caps.restoreGuts(in);
    EXPECT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps.countSet(), 3u);
    const uint32_t all[] = {0, 1, 2};
    GCapabilities same(5, 3, all, 3);
    EXPECT_TRUE(caps.equals(same));
}

TEST_F(CapabilitiesTest, BitsBeyondTheLimitAreNeverSet) {
    GCapabilities caps;
    caps.setCapability(framework::kMaxCapabilityBits);
    // Growing to bit + 1 would wrap to 0 for this number, so the limit has to be checked before
    // the addition.
    caps.setCapability(0xFFFFFFFFu);
    EXPECT_EQ(caps.size(), 0u);
    const uint32_t list[] = {1, 0xFFFFFFFFu};
    // One number beyond the limit refuses the whole list: bit 1, valid by itself, is not set
    // either.
    caps.setCapabilities(list, 2);
    EXPECT_EQ(caps.size(), 0u);
    EXPECT_EQ(caps.hasCapability(1), 0);
    // The last bit allowed, which brings the count exactly to the limit.
    caps.setCapability(framework::kMaxCapabilityBits - 1);
    EXPECT_EQ(caps.size(), framework::kMaxCapabilityBits);
}
