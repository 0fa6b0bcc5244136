/*
 * Checks resource mappings, which tie a 32-bit value to an unsigned external id and a signed
 * internal id of 16 bits each, and the list that holds them. A single mapping is compared, stored,
 * restored and copied first; the list tests then pass new mappings to insertUnique, look them up
 * by each of the three numbers and take them out again. Ownership shapes the list tests: a mapping
 * that insertUnique accepts belongs to the list, while one it refuses, or one a remove call hands
 * back, is the test's to delete. The last test sends whole lists through streams and deep copies.
 */
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "framework/resource_mapping.h"
#include "framework/value_attribute.h"
#include "object_test_classes.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

namespace {

class ResourceMappingTest : public testclasses::HeapBalanceTest {};

using qvtest::le;

}  // namespace

TEST_F(ResourceMappingTest, MappingDefaultsEqualityAndStoredForm) {
    GResourceMapping unset;
    EXPECT_EQ(unset.value(), 0x0FFFFFFFu);
    EXPECT_EQ(unset.externalId(), 0);
    EXPECT_EQ(unset.internalId(), 0);
    EXPECT_EQ(unset.id(), 0u);

    // The arguments are value, external id, internal id and the object's own id. Each unequal case
    // below changes one of them, so the own id counts in equals as much as the three fields.
    GResourceMapping m(0x01020304, 0xFFFE, -2, 84);
    EXPECT_EQ(m.isA(), classid::GResourceMapping);
    EXPECT_TRUE(m.isKindOf(classid::GObject));
    EXPECT_TRUE(m.equals(GResourceMapping(0x01020304, 0xFFFE, -2, 84)));
    EXPECT_FALSE(m.equals(GResourceMapping(0x01020304, 0xFFFE, -2, 85)));
    EXPECT_FALSE(m.equals(GResourceMapping(0x01020305, 0xFFFE, -2, 84)));
    EXPECT_FALSE(m.equals(GResourceMapping(0x01020304, 0xFFFD, -2, 84)));
    EXPECT_FALSE(m.equals(GResourceMapping(0x01020304, 0xFFFE, -3, 84)));

    RWMemorySink sink;
    RWbostream out(sink);
    m.saveGuts(out);
    // Five words of 4 bytes and two ids of 2 bytes make the 24 bytes of binaryStoreSize. The
    // internal id -2 is 0xFFFE in 16 bits, so both ids store the same bytes.
    EXPECT_EQ(sink.bytes(), le({{1, 4}, {84, 4}, {m.serialNumber(), 4}, {1, 4}, {0x01020304, 4}, {0xFFFE, 2}, {0xFFFE, 2}}));
    EXPECT_EQ(m.binaryStoreSize(), 24u);
    GResourceMapping back;
    RWbistream in(sink.data(), sink.size());
    back.restoreGuts(in);
    EXPECT_TRUE(back.equals(m));

    // Truncated data changes none of the three fields.
    std::vector<uint8_t> bytes = sink.bytes();
    // Cuts run from 12, behind the first three words, to 23, one byte short. From 20 on the value
    // is complete in the stream, yet the target must keep its default, so restoreGuts may not set
    // a field before all have been read.
    for (std::size_t cut = 12; cut < bytes.size(); ++cut) {
        GResourceMapping target;
        RWbistream part(bytes.data(), cut);
        target.restoreGuts(part);
        EXPECT_EQ(target.value(), 0x0FFFFFFFu) << cut;
        EXPECT_EQ(target.internalId(), 0) << cut;
    }
    GResourceMapping copied(m), assigned;
    assigned = m;
    EXPECT_TRUE(copied.equals(m));
    EXPECT_TRUE(assigned.equals(m));
}

TEST_F(ResourceMappingTest, InsertUniqueRefusesSameInternalIdOrSameValue) {
    // The holder owns the list; `list` is a typed view of the same object and must not be deleted.
    GObjectPtr holder(new GResourceMappingList(84));
    auto* list = static_cast<GResourceMappingList*>(holder.get());
    EXPECT_EQ(list->findByExternalId(1), nullptr);  // empty list
    EXPECT_EQ(list->insertUnique(new GResourceMapping(100, 1, 7)), 1);
    EXPECT_EQ(list->insertUnique(new GResourceMapping(200, 2, 8)), 1);

    struct Row {
        uint32_t value;
        uint16_t external;
        int16_t internal;
        int answer;
    };
    // The list already holds (100, 1, 7) and (200, 2, 8). The last row also shows that a refusal
    // leaves no trace: value 300 and internal id 9 were each tried in a refused row before.
    const Row rows[] = {
        {300, 1, 7, 0},   // same internal id
        {100, 3, 9, 0},   // new internal id, same value
        {300, 1, 9, 1},   // only the external id repeats: accepted
    };
    for (const Row& r : rows) {
        auto* mapping = new GResourceMapping(r.value, r.external, r.internal);
        const int answer = list->insertUnique(mapping);
        EXPECT_EQ(answer, r.answer) << r.value;
        if (!answer) {
            EXPECT_EQ(mapping->referenceCount(), -1);  // still the caller's
            delete mapping;
        }
    }
    EXPECT_EQ(list->entries(), 3u);
    EXPECT_EQ(list->insertUnique(nullptr), 0);

    // insert keeps nothing and deletes nothing.
    GResourceMapping outsider(999, 9, 99);
    // The object lives on the stack, so a list that took ownership would later release memory that
    // is not on the heap.
    list->insert(&outsider);
    EXPECT_EQ(list->entries(), 3u);
    EXPECT_EQ(outsider.referenceCount(), -1);
}

TEST_F(ResourceMappingTest, FindAndRemoveFromEitherSide) {
    GObjectPtr holder(new GResourceMappingList(84));
    auto* list = static_cast<GResourceMappingList*>(holder.get());
    list->insertUnique(new GResourceMapping(10, 1, 100));
    list->insertUnique(new GResourceMapping(11, 2, 101));
    list->insertUnique(new GResourceMapping(12, 1, 102));  // a second record with external id 1

    ASSERT_NE(list->findByExternalId(1), nullptr);
    EXPECT_EQ(list->findByExternalId(1)->internalId(), 100);  // the first in list order
    EXPECT_EQ(list->findByInternalId(101)->externalId(), 2);
    EXPECT_EQ(list->findByValue(12)->internalId(), 102);
    EXPECT_EQ(list->findByValue(13), nullptr);
    EXPECT_EQ(list->findByInternalId(-1), nullptr);

    // Removal takes the first match in list order and passes ownership to the caller. The second
    // record with external id 1 is then what the same search finds.
    GResourceMapping* removed = list->removeByExternalId(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->internalId(), 100);
    delete removed;
    EXPECT_EQ(list->entries(), 2u);
    EXPECT_EQ(list->findByExternalId(1)->internalId(), 102);
    removed = list->removeByValue(11);
    ASSERT_NE(removed, nullptr);
    delete removed;
    removed = list->removeByInternalId(102);
    ASSERT_NE(removed, nullptr);
    delete removed;
    EXPECT_EQ(list->entries(), 0u);
    EXPECT_EQ(list->removeByInternalId(102), nullptr);
}

TEST_F(ResourceMappingTest, ListRoundTripsKeepsOnlyMappingsAndCopiesDeeply) {
    GObjectPtr holder(new GResourceMappingList(194));
    auto* list = static_cast<GResourceMappingList*>(holder.get());
    list->insertUnique(new GResourceMapping(1, 15, 3));
    list->insertUnique(new GResourceMapping(2, 7, 4));
    EXPECT_EQ(list->isA(), classid::GResourceMappingList);
    EXPECT_TRUE(list->isKindOf(classid::MPersistentComposite));

    RWMemorySink sink;
    RWbostream out(sink);
    recursiveSaveOn(out, list);
    RWbistream in(sink.data(), sink.size());
    GObject* back = restoreObjectAs<GObject>(in);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(*list));
    EXPECT_TRUE(list->equals(*back));
    delete back;

    // A stored list holding something else than mappings keeps the mappings.
    GObjectPtr mixed(new MPersistentComposite(194));
    mixed->insert(new GResourceMapping(1, 15, 3));
    mixed->insert(new GValueAttribute(1, 5));
    RWMemorySink mixedSink;
    RWbostream mixedOut(mixedSink);
    mixed->saveGuts(mixedOut);
    // This word is written by hand behind what the plain composite saved, so the list's
    // restoreGuts finds it after the children.
    mixedOut << static_cast<unsigned long>(1);
    GResourceMappingList fromMixed;
    RWbistream mixedIn(mixedSink.data(), mixedSink.size());
    fromMixed.restoreGuts(mixedIn);
    EXPECT_EQ(fromMixed.entries(), 1u);
    ASSERT_NE(fromMixed.findByExternalId(15), nullptr);

    GObject* deep = list->deepCopy();
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->equals(*list));
    EXPECT_EQ(deep->entries(), 2u);
    // Different addresses for the same value show that the copy has mappings of its own, so
    // deleting it leaves the source intact.
    EXPECT_NE(static_cast<GResourceMappingList*>(deep)->findByValue(1), list->findByValue(1));
    delete deep;

    // Same id and a matching first mapping, but one entry against two: a shorter list must not
    // pass as equal.
    GResourceMappingList other(194);
    other.insertUnique(new GResourceMapping(1, 15, 3));
    EXPECT_FALSE(other.equals(*list));
}
