/*
 * Checks what GConfiguration adds to a composite of child objects. Its insert compares a new
 * object with the direct children and deletes it if an equal one is there, except that nested
 * configurations are always kept. restoreGuts bypasses that comparison, so duplicates in a record
 * survive. The stored form is the composite's own record followed by a version word, which the
 * last test relies on when it assembles a record by hand.
 */
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "object_test_classes.h"

#include <gtest/gtest.h>
#include "support/scratch_store.h"

namespace {

class ConfigurationTest : public testclasses::HeapBalanceTest {};

// Gives -999 for a child that is not a GValueAttribute, so a wrong child fails the comparison
// instead of being dereferenced as null.
int16_t valueAt(const GConfiguration& config, uint32_t index) {
    auto* value = dynamic_cast<GValueAttribute*>(config.at(index));
    return value ? value->value() : -999;
}

}  // namespace

TEST_F(ConfigurationTest, KindAndIdentity) {
    GConfiguration config(198);
    EXPECT_EQ(config.id(), 198u);
    EXPECT_EQ(config.isA(), classid::GConfiguration);
    for (RWCollectableId kind : {classid::GConfiguration, classid::MPersistentComposite, classid::GObject})
        EXPECT_TRUE(config.isKindOf(kind)) << kind;
    EXPECT_FALSE(config.isKindOf(classid::GAttributeComposite));
    // Objects can also be made from a class id alone; the caller owns the result and deletes it.
    GObject* byId = framework::createObject(classid::GConfiguration);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->isA(), classid::GConfiguration);
    delete byId;
}

TEST_F(ConfigurationTest, EqualObjectIsDeletedADifferentOneAppended) {
    auto* config = new GConfiguration(198);
    GObjectPtr holder(config);
    config->insert(new GValueAttribute(5, 202));
    // The configuration takes over the object in either case, and an equal one is deleted during
    // the call, so the pointer must not be used afterwards. Of the four objects here, three stay,
    // and the null below adds nothing.
    config->insert(new GValueAttribute(5, 202));   // equal: same class, id and value
    config->insert(new GValueAttribute(6, 202));   // another value
    config->insert(new GValueAttribute(5, 203));   // another id
    config->insert(nullptr);
    ASSERT_EQ(config->entries(), 3u);
    EXPECT_EQ(valueAt(*config, 0), 5);
    EXPECT_EQ(valueAt(*config, 1), 6);
    EXPECT_EQ(config->at(2)->id(), 203u);
    // The same object again is not a second child either.
    GObject* first = config->at(0);
    // This child equals itself, so the duplicate rule applies, but deleting it would leave entry 0
    // pointing at freed memory.
    config->insert(first);
    EXPECT_EQ(config->entries(), 3u);
}

TEST_F(ConfigurationTest, NestedConfigurationsAreAlwaysAppended) {
    GObjectPtr holder(new GConfiguration(1));
    auto* config = static_cast<GConfiguration*>(holder.get());
    // Both are empty and share id 7, so nothing sets them apart, yet both stay.
    config->insert(new GConfiguration(7));
    config->insert(new GConfiguration(7));
    EXPECT_EQ(config->entries(), 2u);
}

TEST_F(ConfigurationTest, OnlyDirectChildrenAreCompared) {
    GObjectPtr holder(new GConfiguration(1));
    auto* config = static_cast<GConfiguration*>(holder.get());
    auto* group = new GAttributeComposite(359);
    group->insert(new GValueAttribute(1, 940));
    config->insert(group);
    config->insert(new GValueAttribute(1, 940));  // equal to a grandchild only
    EXPECT_EQ(config->entries(), 2u);
    // The search does go into children, unlike the comparison in insert. The group at index 0 is
    // searched through before index 1 is looked at, so the grandchild wins over the direct child
    // with the same id.
    EXPECT_EQ(config->findById(940), group->at(0));  // depth first: the nested one first
}

TEST_F(ConfigurationTest, StoredFormRoundTripsOnBothCarriersAndEndsWithItsVersion) {
    GConfiguration config(198);
    config.insert(new GValueAttribute(4, 202));
    auto* nested = new GConfiguration(12);
    nested->insert(new GValueAttribute(-1, 13));
    config.insert(nested);

    RWMemorySink sink;
    RWbostream out(sink);
    config.saveGuts(out);
    std::vector<uint8_t> bytes = sink.bytes();
    ASSERT_GE(bytes.size(), 4u);
    // The last four bytes are the version word 1, lowest byte first, written after all the
    // children.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{1, 0, 0, 0}));

    GConfiguration back;
    RWbistream in(bytes.data(), bytes.size());
    back.restoreGuts(in);
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(back.equals(config));
    EXPECT_EQ(back.entries(), 2u);

    qvtest::ScratchStore scratch;  // files are named with engine paths
    const char* path = "configuration_test.bin";
    {
        RWFile file(path, "wb");
        config.saveGuts(file);
        // The size computed in advance must match the bytes really written, including those of the
        // nested configuration.
        EXPECT_EQ(static_cast<uint32_t>(file.CurOffset()), config.binaryStoreSize());
    }
    RWFile file(path, "rb");
    GConfiguration fromFile;
    fromFile.restoreGuts(file);
    EXPECT_TRUE(fromFile.equals(config));
    std::remove(path);
}

TEST_F(ConfigurationTest, RestoreKeepsStoredDuplicatesAndReadsAnyVersionWordOfItsOwn) {
    // Children stored side by side go back as they were (a restore appends
    // directly), and the trailing version word's value does not matter.
    GObjectPtr holder(new MPersistentComposite(198));
    // A plain composite keeps both equal values, whereas GConfiguration's insert would delete the
    // second, so this is how a record with duplicates is made.
    holder->insert(new GValueAttribute(3, 5));
    holder->insert(new GValueAttribute(3, 5));
    RWMemorySink sink;
    RWbostream out(sink);
    holder->saveGuts(out);
    // Supplies the trailing word that the plain composite does not write. It is 77 instead of 1,
    // and the children and the id must still come back.
    out << static_cast<unsigned long>(77);
    GConfiguration back;
    RWbistream in(sink.data(), sink.size());
    back.restoreGuts(in);
    EXPECT_EQ(back.entries(), 2u);
    EXPECT_EQ(back.id(), 198u);
}
