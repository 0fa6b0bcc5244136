/*
 * Checks the plain data the PCL 5e generator keeps: its capability flags, its member block with
 * the font state inside, and the fields it stores. The flag cases are parameterised: each lays out
 * a configuration, reads it into flags that already hold values, and compares both the answer and
 * the flags afterwards. The member and font state tests dirty a value first, so that a reset
 * shows. The stored fields are compared with bytes written by hand before being read back, which
 * catches a layout change that a matching save and restore would hide.
 */
#include "pcl/pcl5e_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/rwfile.h"
#include "driver/driver_ids.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/persistent_composite.h"
#include "framework/value_attribute.h"
#include "support/scratch_store.h"

namespace {

// Where a capability record is put in the configuration of a case.
enum class Place { None, InGroup, GroupWithoutRecord, OutsideGroup, WrongClass };

// `bits` are the capability numbers set in the record. They count only where the record reaches
// the configuration; `expected` is the whole flag set after the read, also when the read answers
// false.
struct CapsCase {
    const char* name;
    Place place;
    std::vector<uint32_t> bits;
    GPcl5eCapabilityFlags expected;
};

// The order of the list is the order of the assignments below, and the tables of cases depend on
// it. Nine values are required, as the indexing checks no bounds.
GPcl5eCapabilityFlags flags(std::initializer_list<int32_t> v) {
    std::vector<int32_t> a(v);
    GPcl5eCapabilityFlags f;
    f.capFontDownload = a[0];
    f.capPixelPlacement = a[1];
    f.capLogicalOps = a[2];
    f.capCustomSwap = a[3];
    f.capCustomEdge = a[4];
    f.capQuickRectangle = a[5];
    f.capCustomNative = a[6];
    f.capCustomSize = a[7];
    f.capDuplexCommand = a[8];
    return f;
}

// A configuration laid out as the case says; the caller deletes it.
GConfiguration* configurationFor(const CapsCase& c) {
    auto* config = new GConfiguration(198);
    auto* record = new GCapabilities(driver::kCapPrinterFeatures, 16);
    for (uint32_t b : c.bits) record->setCapability(b);
    auto* group = new MPersistentComposite(driver::kCapabilityRecords);
    switch (c.place) {
        case Place::None:
            // This case returns early, so the group never joins the configuration and both objects
            // have to be deleted here. The other branches delete the record or insert it
            // somewhere, and fall through to the insertion of the group.
            delete record;
            delete group;
            return config;
        case Place::InGroup:
            // A neighbour under another id, so the group holds more than the record that is
            // sought.
            group->insert(new GValueAttribute(5, 135));
            group->insert(record);
            break;
        case Place::GroupWithoutRecord:
            delete record;
            break;
        case Place::OutsideGroup:
            config->insert(record);
            break;
        case Place::WrongClass:
            delete record;
            // The id is the record's but the object is a value attribute, so a lookup that trusted
            // the id alone would take it for a capability record.
            group->insert(new GValueAttribute(1, driver::kCapPrinterFeatures));
            break;
    }
    config->insert(group);
    return config;
}

class CapabilityFlags : public ::testing::TestWithParam<CapsCase> {};

TEST_P(CapabilityFlags, AreReadFromTheRecordInGroup112) {
    const CapsCase& c = GetParam();
    GConfiguration* config = configurationFor(c);
    // Start from flags that differ from every default, to see which stay.
    GPcl5eCapabilityFlags f = flags({1, 0, 0, 1, 1, 1, 1, 1, 1});
    const bool found = f.readFrom(config);
    EXPECT_EQ(found, c.place == Place::InGroup);
    EXPECT_EQ(f, c.expected);
    delete config;
}

// The same list the parameterised test starts from; change both together. Each value is the
// inverse of the default, so a failed read that fell back to defaults would not pass for one that
// left the flags alone.
const GPcl5eCapabilityFlags kUnchanged = flags({1, 0, 0, 1, 1, 1, 1, 1, 1});

// Bits 0 to 4 give the first five flags and bits 8 to 10 the next three, while bit 11 clears the
// last one. So {0, 2, 4, 9} sets flags 0, 2, 4 and 6 and leaves the duplex flag at 1. OneBitEach
// and OtherBits split the eight direct bits between them, which exposes a swapped pair. The names
// become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityFlags,
    ::testing::Values(
        // An empty record: every flag clear, the duplex command allowed.
        CapsCase{"EmptyRecord", Place::InGroup, {}, flags({0, 0, 0, 0, 0, 0, 0, 0, 1})},
        CapsCase{"EveryBit", Place::InGroup, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                 flags({1, 1, 1, 1, 1, 1, 1, 1, 0})},
        // Bits 5 to 7 belong to the page start, not to these flags.
        CapsCase{"TopOffsetBitsOnly", Place::InGroup, {5, 6, 7}, flags({0, 0, 0, 0, 0, 0, 0, 0, 1})},
        CapsCase{"Bit11Alone", Place::InGroup, {11}, flags({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        CapsCase{"OneBitEach", Place::InGroup, {0, 2, 4, 9}, flags({1, 0, 1, 0, 1, 0, 1, 0, 1})},
        CapsCase{"OtherBits", Place::InGroup, {1, 3, 8, 10}, flags({0, 1, 0, 1, 0, 1, 0, 1, 1})},
        CapsCase{"NoGroup", Place::None, {}, kUnchanged},
        CapsCase{"GroupWithoutRecord", Place::GroupWithoutRecord, {}, kUnchanged},
        CapsCase{"RecordOutsideTheGroup", Place::OutsideGroup, {0, 1}, kUnchanged},
        CapsCase{"Id136OfAnotherClass", Place::WrongClass, {}, kUnchanged}),
    [](const ::testing::TestParamInfo<CapsCase>& info) { return info.param.name; });

TEST(Pcl5eCapabilityFlags, DefaultsAndANullConfiguration) {
    GPcl5eCapabilityFlags f;
    // The duplex flag is 0 by default, yet an empty record turns it to 1: having no record and
    // having an empty one are different states.
    EXPECT_EQ(f, flags({0, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(f.readFrom(nullptr));
    EXPECT_EQ(f, flags({0, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(findPcl5eCapabilityRecord(nullptr), nullptr);
}

TEST(Pcl5eMembers, CopiedMembersDropThePageOnlyOnes) {
    GPcl5eMembers source;
    source.sideCount = 5;
    source.currentPattern = 3;
    source.colorMode = pcl::kColorModeColor;
    source.rasterPresentationPending = 0;
    source.hpglFillSelected = 1;
    source.pclFillSelected = 1;
    // Just a non-null address to tell from the null expected in the copy. No GMedia lives there,
    // so it must not be followed.
    source.media = reinterpret_cast<GMedia*>(&source);
    source.fontState.name = RWCString("Courier");
    source.fontState.number = 1001;
    source.fontState.reals[0] = GReal(2);
    source.mediaTypeSent = RWCString("Glossy");

    const GPcl5eMembers copy = GPcl5eMembers::copiedFrom(source);
    EXPECT_EQ(copy.sideCount, 5);
    EXPECT_EQ(copy.currentPattern, 3);
    EXPECT_EQ(copy.colorMode, pcl::kColorModeColor);
    EXPECT_TRUE(copy.mediaTypeSent == RWCString("Glossy"));
    // The idle value here is -1, not 0, which is why the source was given 0.
    EXPECT_EQ(copy.rasterPresentationPending, -1);
    EXPECT_EQ(copy.hpglFillSelected, 0);
    EXPECT_EQ(copy.pclFillSelected, 0);
    EXPECT_EQ(copy.media, nullptr);
    EXPECT_TRUE(copy.fontState.name == RWCString(""));
    EXPECT_EQ(copy.fontState.number, 0);
    EXPECT_TRUE(copy.fontState.reals[0] == GReal(0));
}

TEST(Pcl5eFontState, ClearedSelectionHasUnitScales) {
    GPcl5eFontState state;
    for (const GReal& r : state.reals) EXPECT_TRUE(r == GReal(0));
    state.name = RWCString("x");
    state.number = 7;
    state.size = GReal(12);
    state.symbolSet = 277;
    state.flags[1] = 1;
    state.clearSelection();
    EXPECT_TRUE(state.name == RWCString(""));
    EXPECT_EQ(state.number, 0);
    EXPECT_TRUE(state.size == GReal(0));
    EXPECT_EQ(state.symbolSet, 0);
    EXPECT_EQ(state.flags[1], 0);
    // Clearing differs from construction: a new state has zeros throughout, a cleared one has 1 at
    // indexes 3 and 4.
    const int expected[GPcl5eFontState::kRealCount] = {0, 0, 0, 1, 1, 0};
    for (int i = 0; i < GPcl5eFontState::kRealCount; ++i) EXPECT_TRUE(state.reals[i] == GReal(expected[i])) << i;
}

// The values differ from field to field, so exchanged fields show up, and the negative ones check
// that the sign survives. 600 is 0x0258 and is stored as 58 02.
GPcl5eStoredFields sampleFields() {
    GPcl5eStoredFields f;
    f.currentPattern = -2;
    f.writeStatus = 0xBEEF;
    f.outputUsable = 0;
    f.resolutionX = 600;
    f.resolutionY = 1200;
    f.colorMode = pcl::kColorModeColor;
    f.colorCapability = -1;
    return f;
}

// The fields as little-endian bytes, written out by hand.
const std::vector<uint8_t> kSampleBytes = {
    0xFE, 0xFF,              // currentPattern -2
    0xEF, 0xBE,              // writeStatus
    0x00, 0x00, 0x00, 0x00,  // outputUsable
    0x58, 0x02,              // 600
    0xB0, 0x04,              // 1200
    0x01, 0x00, 0x00, 0x00,  // colour
    0xFF, 0xFF, 0xFF, 0xFF,  // -1
};

TEST(Pcl5eStoredFields, ExactLayoutAndRoundTripOnStreams) {
    RWMemorySink sink;
    {
        // The stream's scope ends before the sink is read, so the bytes are compared once writing
        // is over.
        RWbostream out(sink);
        sampleFields().save(out);
    }
    const std::vector<uint8_t> bytes = sink.bytes();
    EXPECT_EQ(bytes, kSampleBytes);
    // The fields take 2 + 2 + 4 + 2 + 2 + 4 + 4 = 20 bytes, which makes 24 with the version word
    // that `save` does not write.
    EXPECT_EQ(kSampleBytes.size() + 4, pcl::kGeneratorStoredSize);  // plus the version word

    RWbistream in(bytes.data(), bytes.size());
    GPcl5eStoredFields read;
    ASSERT_TRUE(read.restore(in));
    EXPECT_EQ(read, sampleFields());
}

TEST(Pcl5eStoredFields, RoundTripOnAFile) {
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const std::string path = "pcl5e_fields.bin";
    {
        // The inner scope destroys the writer before the same path is opened for reading.
        RWFile out(path.c_str(), "wb");
        ASSERT_TRUE(out.isValid());
        sampleFields().save(out);
    }
    RWFile in(path.c_str(), "rb");
    ASSERT_TRUE(in.isValid());
    GPcl5eStoredFields read;
    EXPECT_TRUE(read.restore(in));
    EXPECT_EQ(read, sampleFields());
    std::remove(path.c_str());
}

TEST(Pcl5eStoredFields, EveryTruncationIsRefusedWhole) {
    // Lengths 0 to 19 are tried. At 19 the first six fields are complete in 16 bytes and the last
    // has three of its four, yet none of the six may appear in the result.
    for (size_t n = 0; n < kSampleBytes.size(); ++n) {
        RWbistream in(kSampleBytes.data(), n);
        GPcl5eStoredFields read;
        EXPECT_FALSE(read.restore(in)) << n;
        EXPECT_EQ(read, GPcl5eStoredFields()) << n;
        EXPECT_FALSE(in.good()) << n;
    }
}

}  // namespace
