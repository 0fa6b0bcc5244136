// The persistent composite, its iterator, associations and association
// lists, and the look-ups through association lists.
#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/attribute_composite.h"
#include "framework/framework_ids.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "object_test_classes.h"
#include "settings_test_support.h"

#include <memory>

using namespace settingstest;
using testclasses::g_leafDestroyed;
using testclasses::Leaf;

namespace {

// The fixture lets tests assert exact numbers of destroyed leaves. They also rely on a reference
// count that is offset by one: -1 means no counted pointer holds the object, 0 means one does, 1
// means two do.
class PersistentCompositeTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The counter is shared by all tests in the program, so without this reset leaves
        // destroyed by an earlier test would be added to the numbers expected here.
        g_leafDestroyed = 0;
    }
};

// Children's ids in order.
std::vector<uint32_t> idsOf(const MPersistentComposite& c) {
    // Looks at direct children only: a nested composite adds its own id, not the ids of what it
    // holds.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < c.entries(); ++i) ids.push_back(c.at(i)->id());
    return ids;
}

}  // namespace

// Capacity is followed through a full life: 10 at first, 10 + 64 = 74 when the eleventh child
// arrives, then 64 after clear, which does not go back to the initial 10.
TEST_F(PersistentCompositeTest, CapacityFollowsTheVectorRules) {
    MPersistentComposite composite;
    EXPECT_EQ(composite.capacity(), 10u);
    for (uint32_t i = 0; i < 10; ++i) composite.insert(new Leaf(i));
    EXPECT_EQ(composite.capacity(), 10u);
    composite.insert(new Leaf(10u));
    EXPECT_EQ(composite.capacity(), 74u) << "grows by 64 when full";
    EXPECT_EQ(composite.entries(), 11u);
    composite.clear();
    EXPECT_EQ(composite.capacity(), 64u);
    EXPECT_EQ(composite.entries(), 0u);
    // The composite was the only holder of the eleven leaves, so clear destroyed them all.
    EXPECT_EQ(g_leafDestroyed, 11);
    // Clearing an empty composite keeps the capacity at 64 instead of growing or shrinking it
    // again.
    composite.clear();
    EXPECT_EQ(composite.capacity(), 64u);

    // The constructor argument is the id, not a size, so the capacity is still 10.
    MPersistentComposite fresh(5u);
    EXPECT_EQ(fresh.capacity(), 10u);
    fresh.clear();
    EXPECT_EQ(fresh.capacity(), 64u) << "clear on a fresh composite";
}

// Null is ignored at both ends, so callers may pass on a failed creation without adding an empty
// slot. Insert appends and prepend goes to the front, which gives 1, 2, 3 although 2 went in
// first.
TEST_F(PersistentCompositeTest, InsertPrependAndNull) {
    MPersistentComposite composite;
    composite.insert(nullptr);
    composite.prepend(nullptr);
    EXPECT_EQ(composite.entries(), 0u);
    composite.insert(new Leaf(2u));
    composite.prepend(new Leaf(1u));
    composite.insert(new Leaf(3u));
    EXPECT_EQ(idsOf(composite), (std::vector<uint32_t>{1, 2, 3}));
    // Holding itself would make a depth-first walk endless and tie the composite's reference count
    // to its own child, so the insert has to be ignored.
    composite.insert(&composite);
    EXPECT_EQ(composite.entries(), 3u) << "a composite never holds itself";
}

// What remove returns depends on who else holds the child: the child itself if the composite was
// the last holder, otherwise a copy. In both cases the caller owns the result and has to delete
// it.
TEST_F(PersistentCompositeTest, RemoveHandsOutTheChildOrACopy) {
    auto composite = std::make_unique<MPersistentComposite>();
    Leaf* sole = new Leaf(1u);
    Leaf* shared = new Leaf(2u);
    // This pointer takes the count from -1 to 0 and the insert below takes it to 1, so the
    // composite is not the last holder when the leaf is removed.
    GCountedPtr elsewhere(shared);
    composite->insert(sole);
    composite->insert(shared);

    GObject* removed = composite->remove(sole);
    EXPECT_EQ(removed, sole) << "the composite held its last reference";
    // No counted pointer is left to free the child, which is why the test deletes it by hand.
    EXPECT_EQ(removed->referenceCount(), -1);
    delete removed;

    removed = composite->remove(shared);
    ASSERT_NE(removed, nullptr);
    EXPECT_NE(removed, shared) << "still held elsewhere: a copy";
    EXPECT_EQ(removed->id(), 2u);
    // Only the pointer declared above still holds the original. Deleting the copy therefore leaves
    // it intact.
    EXPECT_EQ(shared->referenceCount(), 0);
    delete removed;
    EXPECT_EQ(composite->entries(), 0u);
    // The leaf is still alive but no longer a child, so the result is null rather than another
    // copy.
    EXPECT_EQ(composite->remove(shared), nullptr);
    // The two destroyed leaves are the sole child and the copy; the shared original lives until
    // its pointer goes out of scope.
    EXPECT_EQ(g_leafDestroyed, 2);
}

// Runs the three ways of removing over the same tree, in which outer holds leaf 2 and inner, and
// inner holds leaf 3 and the target. The target can only be reached by descending into inner.
TEST_F(PersistentCompositeTest, RemovalsReachIntoNestedComposites) {
    struct Case {
        const char* name;
        std::function<GObject*(MPersistentComposite&, GObject* target)> remove;
    };
    // Only the first entry uses the pointer it is given. The others search for id 7 or for the
    // attribute's class, and both fit the target alone.
    const Case cases[] = {
        {"remove", [](MPersistentComposite& c, GObject* t) { return c.remove(t); }},
        {"removeById", [](MPersistentComposite& c, GObject*) { return c.removeById(7); }},
        {"removeByClass", [](MPersistentComposite& c, GObject*) { return c.removeByClass(classid::GValueAttribute); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MPersistentComposite outer;
        auto* inner = new MPersistentComposite(1u);
        // The first argument is the value and the second the id, so this is value 4 under id 7.
        auto* target = new GValueAttribute(4, 7u);
        inner->insert(new Leaf(3u));
        inner->insert(target);
        outer.insert(new Leaf(2u));
        outer.insert(inner);
        GObject* removed = k.remove(outer, target);
        EXPECT_EQ(removed, target);
        delete removed;
        // The target is taken out of the composite that held it directly, so inner shrinks from
        // two to one while outer keeps both of its children.
        EXPECT_EQ(inner->entries(), 1u);
        EXPECT_EQ(outer.entries(), 2u);
        // The target has been deleted by now, so null is passed instead of a stale pointer. The
        // searches by id and class come back empty because nothing else in the tree fits.
        EXPECT_EQ(k.remove(outer, nullptr), nullptr) << "nothing left to remove";
    }
}

// The tree has id 7 and holds composite 1, which holds composite 2, which holds an attribute with
// id 7. A second attribute with id 7 follows as a direct child, so the order of the search decides
// which one is found.
TEST_F(PersistentCompositeTest, FindIsDepthFirstAndNeverMatchesTheComposite) {
    MPersistentComposite tree(7u);
    EXPECT_EQ(tree.findById(7), nullptr) << "empty, and its own id does not count";
    auto* nested = new MPersistentComposite(1u);
    auto* deep = new MPersistentComposite(2u);
    auto* deepSeven = new GValueAttribute(1, 7u);
    deep->insert(deepSeven);
    nested->insert(deep);
    tree.insert(nested);
    auto* laterSeven = new GValueAttribute(2, 7u);
    tree.insert(laterSeven);

    EXPECT_EQ(tree.findById(7), deepSeven) << "the nested one comes first";
    EXPECT_EQ(tree.findById(2), deep) << "a nested composite is found by its parent";
    // Its own id is 2, but a search covers only what is below the composite, and there the only id
    // is 7.
    EXPECT_EQ(deep->findById(2), nullptr);
    EXPECT_EQ(tree.findByClass(classid::GValueAttribute), deepSeven);
    // A child is tested before its own children, so the outer of the two nested composites is the
    // one returned.
    EXPECT_EQ(tree.findByClass(classid::MPersistentComposite), nested);
    // A search by kind also accepts derived classes: the value attribute counts as enableable,
    // while the composites passed on the way do not.
    EXPECT_EQ(tree.findByKind(classid::GEnableable), deepSeven);
    EXPECT_EQ(tree.findById(99), nullptr);
    // The persistent composite matches findEqual by value.
    const GValueAttribute equalToLater(2, 7u);
    // The probe is a separate object that the tree does not hold. The deep attribute comes first
    // and has the same id, but its value is 1 instead of 2, so it is passed over.
    EXPECT_EQ(tree.findEqual(equalToLater), laterSeven);
    // The first number covers direct children only. The second covers the whole tree and is one
    // higher than the four objects below the root.
    EXPECT_EQ(tree.entries(), 2u);
    EXPECT_EQ(tree.totalEntries(), 5u);
}

// Each way of replacing has to find the leaf inside the inner composite, put a copy of the new
// object at the same index and return 1, or return 0 when nothing fits.
TEST_F(PersistentCompositeTest, ReplaceStoresADeepCopyInPlace) {
    struct Case {
        const char* name;
        std::function<int(MPersistentComposite&, GObject* old, const GObject& by)> replace;
    };
    // Only the entry that replaces by pointer uses the old child; the others look for id 7 or for
    // the leaf class.
    const Case cases[] = {
        {"replaceById", [](MPersistentComposite& c, GObject*, const GObject& by) { return c.replaceById(7, &by); }},
        {"replaceByClass",
         [](MPersistentComposite& c, GObject*, const GObject& by) { return c.replaceByClass(testclasses::kLeafId, &by); }},
        {"replace", [](MPersistentComposite& c, GObject* old, const GObject& by) { return c.replace(old, &by); }},
        {"replaceByKind",
         [](MPersistentComposite& c, GObject*, const GObject& by) { return c.replaceByKind(testclasses::kLeafId, &by); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_leafDestroyed = 0;
        MPersistentComposite outer;
        auto* inner = new MPersistentComposite(1u);
        Leaf* old = new Leaf(7u);
        // This child comes first but fits none of the four searches, so they have to go past it
        // and descend.
        outer.insert(new GValueAttribute(0, 2u));
        inner->insert(old);
        inner->insert(new GValueAttribute(0, 3u));
        outer.insert(inner);
        // The replacement is a local object, so storing its address would leave the composite with
        // a pointer it must not free. The checks below show that a separate, equal object was
        // stored.
        const GValueAttribute by(42, 9u);
        EXPECT_EQ(k.replace(outer, old, by), 1);
        EXPECT_EQ(g_leafDestroyed, 1) << "the old child was released";
        // Index 0 is where the old leaf was, so the copy took its place and was not appended
        // behind the attribute with id 3.
        GObject* placed = inner->at(0);
        ASSERT_NE(placed, nullptr);
        EXPECT_NE(placed, &by);
        EXPECT_TRUE(placed->equals(by));
        EXPECT_EQ(inner->entries(), 2u);
        // The copy has id 9 and is not a leaf, so the searches that matched the first time now
        // find nothing.
        EXPECT_EQ(k.replace(outer, old, by), 0) << "nothing matches any more";
    }
    MPersistentComposite empty;
    // With nothing to match, the result is 0 even for a null replacement.
    EXPECT_EQ(empty.replaceById(1, nullptr), 0);
}

// A select call builds a new composite that the caller owns, while a collect call adds to one the
// caller supplies. Either way the matches are shared with the tree, not copied.
TEST_F(PersistentCompositeTest, SelectAndCollect) {
    MPersistentComposite tree;
    auto* a = new GValueAttribute(1, 5u);
    auto* inner = new MPersistentComposite(5u);
    auto* b = new GValueAttribute(2, 5u);
    inner->insert(b);
    tree.insert(a);
    tree.insert(inner);
    tree.insert(new GStringAttribute("x", 6u));

    std::unique_ptr<GObject> none(tree.selectByClass(classid::GRangeAttribute));
    EXPECT_EQ(none, nullptr) << "no match: null, and nothing leaks";
    std::unique_ptr<GObject> byId(tree.selectById(5));
    ASSERT_NE(byId, nullptr);
    // This check has to come before the static_cast below, which does not test the type itself.
    EXPECT_EQ(byId->isA(), classid::MPersistentComposite);
    auto* selection = static_cast<MPersistentComposite*>(byId.get());
    // The composite does not test itself: the nested composite with id 5
    // contributes its matching children, not itself.
    ASSERT_EQ(selection->entries(), 2u);
    EXPECT_EQ(selection->at(0), a);
    EXPECT_EQ(selection->at(1), b);
    // The tree and the selection each hold the attribute, so its count is 1.
    EXPECT_EQ(a->referenceCount(), 1) << "shared with the selection";
    // Destroying the selection gives back its references only; the attributes stay in the tree and
    // the count drops to 0.
    byId.reset();
    EXPECT_EQ(a->referenceCount(), 0);

    MPersistentComposite target;
    EXPECT_EQ(tree.collectByKind(classid::GEnableable, &target), &target);
    // The three are the two value attributes and the string attribute. The inner composite is
    // searched but is not enableable, so it is not collected.
    EXPECT_EQ(target.entries(), 3u);
}

// The iterator starts before the first child, so advance has to be called before current returns
// anything. Its insert does not add a child but replaces the current one.
TEST_F(PersistentCompositeTest, IteratorWalksAndReplaces) {
    MPersistentComposite composite;
    for (uint32_t i = 1; i <= 3; ++i) composite.insert(new Leaf(i));
    std::unique_ptr<GObjectIterator> it(composite.createIterator());
    // The position belongs to the concrete iterator class, so the base pointer has to be cast to
    // read it.
    auto* walker = dynamic_cast<MPersistentCompositeIterator*>(it.get());
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->position(), -1);
    EXPECT_EQ(it->current(), nullptr);
    std::vector<uint32_t> seen;
    while (it->advance()) seen.push_back(it->current()->id());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    // A finished walk leaves the iterator where it started, so it can be used for another walk
    // without a reset.
    EXPECT_EQ(walker->position(), -1) << "back before the first child at the end";

    // Two steps lead to index 1, the leaf with id 2, which the insert then replaces.
    ASSERT_TRUE(it->advance());
    ASSERT_TRUE(it->advance());
    it->insert(new Leaf(20u));
    // The replaced leaf had no other holder and was destroyed at once.
    EXPECT_EQ(g_leafDestroyed, 1);
    EXPECT_EQ(idsOf(composite), (std::vector<uint32_t>{1, 20, 3}));
    it->reset();
    EXPECT_EQ(it->current(), nullptr);
    it->insert(new Leaf(30u));  // off a child: let go
    // The insert takes over its argument even when there is no current child to replace. Leaf 30
    // is therefore destroyed, and the caller must not use it afterwards.
    EXPECT_EQ(g_leafDestroyed, 2);
    EXPECT_EQ(composite.entries(), 3u);
}

// Both calls hand each child to a plain function together with an untyped pointer, which carries
// the caller's data in and out. The function has to cast it back to the type that was passed.
TEST_F(PersistentCompositeTest, ApplyAndFindFirst) {
    MPersistentComposite composite;
    for (uint32_t i = 1; i <= 4; ++i) composite.insert(new Leaf(i));
    uint32_t sum = 0;
    composite.apply([](GCountedPtr& child, void* data) { *static_cast<uint32_t*>(data) += child->id(); }, &sum);
    EXPECT_EQ(sum, 10u);
    uint32_t wanted = 3;
    // The search returns the child for which the function answers non-zero, and null if there is
    // none.
    GObject* found = composite.findFirst(
        [](GCountedPtr& child, void* data) { return child->id() == *static_cast<uint32_t*>(data) ? 1 : 0; }, &wanted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id(), 3u);
    wanted = 9;
    EXPECT_EQ(composite.findFirst(
                  [](GCountedPtr& child, void* data) { return child->id() == *static_cast<uint32_t*>(data) ? 1 : 0; },
                  &wanted),
              nullptr);
}

// Copying and assigning a composite are shallow: the children are shared through their counts, and
// the serial number goes along. Equality compares ids and children by value.
TEST_F(PersistentCompositeTest, CopyAssignmentAndEquality) {
    MPersistentComposite source(3u);
    Leaf* leaf = new Leaf(1u);
    source.insert(leaf);
    source.insert(new GValueAttribute(5, 2u));
    std::unique_ptr<GObject> copied(source.copy());
    ASSERT_NE(copied, nullptr);
    auto* copy = static_cast<MPersistentComposite*>(copied.get());
    EXPECT_EQ(copy->serialNumber(), source.serialNumber());
    EXPECT_EQ(copy->at(0), leaf) << "children are shared";
    // The source and the copy each hold the leaf, so the count rose from 0 to 1.
    EXPECT_EQ(leaf->referenceCount(), 1);
    EXPECT_TRUE(copy->equals(source));

    // Same id, same number of children and an equal first child; only the value 6 instead of 5
    // tells it apart from the source.
    MPersistentComposite other(3u);
    other.insert(new Leaf(1u));
    other.insert(new GValueAttribute(6, 2u));
    EXPECT_FALSE(other.equals(source)) << "a child differs";
    other = source;
    EXPECT_TRUE(other.equals(source));
    // After the assignment the source's own leaf is in here, not the equal leaf inserted above.
    EXPECT_EQ(other.at(0), leaf);
    EXPECT_EQ(other.serialNumber(), source.serialNumber());

    // Its only child equals the source's first, so a comparison that stopped at the shorter list
    // would wrongly call them equal.
    MPersistentComposite shorter(3u);
    shorter.insert(new Leaf(1u));
    EXPECT_FALSE(shorter.equals(source));
    MPersistentComposite otherId(4u);
    // Both are empty, so only the ids 4 and 3 can make them differ.
    EXPECT_FALSE(otherId.equals(MPersistentComposite(3u)));
}

// Children of two classes check that the stored form keeps class, order, value and serial number
// on each carrier. The file bytes are then checked against the computed size and the field
// offsets.
TEST_F(PersistentCompositeTest, StoredFormRoundTripsOnEveryCarrier) {
    MPersistentComposite composite(12u);
    composite.insert(new GValueAttribute(-3, 1u));
    composite.insert(new GStringAttribute("two", 2u));
    composite.insert(new GValueAttribute(3, 3u));
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<MPersistentComposite> back(bench.roundTrip<MPersistentComposite>(c, &composite));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(idsOf(*back), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_TRUE(back->equals(composite));
        EXPECT_EQ(back->serialNumber(), composite.serialNumber());
        EXPECT_EQ(back->capacity(), 64u) << "a restored composite has capacity 64";
    }
    // File bytes: magic, tag, then what binaryStoreSize counts.
    const Bytes bytes = bench.save(Carrier::file, &composite);
    // The size is worked out without writing, so it has to change together with the code that
    // saves.
    EXPECT_EQ(bytes.size(), recursiveStoreSize(&composite));
    const Bytes guts = bench.gutsOnFile(composite);
    // The root part takes 12 bytes: version, id and serial at four each. The composite's version
    // follows at 12 and the child count at 16, so at least 20 bytes are needed before the two can
    // be read.
    ASSERT_GE(guts.size(), 20u);
    EXPECT_EQ(guts[12], 1) << "version word after the root part";
    EXPECT_EQ(guts[16], 3) << "child count";
}

// Builds a record by hand whose root part is valid but whose composite version is 2. The root part
// has to be kept, and what follows the version must not be read as children.
TEST_F(PersistentCompositeTest, AnotherWritersVersionRestoresEmptyWithIdAndSerial) {
    Bytes bytes;
    putLE(bytes, kRWFileMagic, 4);
    putLE(bytes, classid::MPersistentComposite, 2);
    putLE(bytes, 1, 4);       // root version
    putLE(bytes, 77, 4);      // id
    putLE(bytes, 0xABCD, 4);  // serial
    putLE(bytes, 2, 4);       // composite version 2
    putLE(bytes, 1, 4);       // a count this reader must not trust
    StreamBench bench;
    // The record ends right after the count of 1, so a reader that tried to fetch that child would
    // run off the end.
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* composite = dynamic_cast<MPersistentComposite*>(back.get());
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->id(), 77u);
    EXPECT_EQ(composite->serialNumber(), 0xABCDu);
    EXPECT_EQ(composite->entries(), 0u);
}

// --- Associations -------------------------------------------------------------------------

TEST_F(PersistentCompositeTest, AssociationCopiesAndOwnsKeyAndValue) {
    auto* key = new GValueAttribute(1, 0u);
    auto* value = new Leaf(8u);
    // The association holds the very objects it is given, as the pointer checks below show, so the
    // test does not delete them.
    MPersistentAssociation association(key, value, 4u);
    EXPECT_EQ(association.key(), key);
    EXPECT_EQ(association.value(), value);
    EXPECT_TRUE(association.isKindOf(classid::MPersistentAssociation));
    EXPECT_TRUE(association.isKindOf(classid::GObject));
    EXPECT_FALSE(association.isKindOf(classid::MPersistentComposite));

    // Unlike a composite's copy, which shares its children, this copy has a key and a value of its
    // own. It does not take over the id or the serial number.
    std::unique_ptr<GObject> copied(association.copy());
    auto* copy = static_cast<MPersistentAssociation*>(copied.get());
    EXPECT_EQ(copy->id(), 0u) << "a copy has a fresh root part";
    EXPECT_NE(copy->serialNumber(), association.serialNumber());
    EXPECT_NE(copy->key(), key);
    EXPECT_NE(copy->value(), value);
    EXPECT_TRUE(copy->key()->equals(*key));
    EXPECT_FALSE(copy->equals(association)) << "ids differ";
    // Setting the id is enough to make the two equal, so equality ignores the serial numbers,
    // which still differ.
    copy->setId(4);
    EXPECT_TRUE(copy->equals(association));

    MPersistentAssociation assigned(nullptr, new Leaf(9u), 6u);
    const uint32_t serial = assigned.serialNumber();
    // Assignment brings over key and value only; the target keeps its id 6 and its serial number.
    // The leaf with id 9 it held before is released here.
    assigned = association;
    EXPECT_EQ(assigned.id(), 6u);
    EXPECT_EQ(assigned.serialNumber(), serial);
    ASSERT_NE(assigned.key(), nullptr);
    EXPECT_TRUE(assigned.key()->equals(*key));
    MPersistentAssociation& alias = assigned;
    // An assignment that released its old key before copying from the source would destroy the key
    // it is about to read.
    assigned = alias;
    EXPECT_TRUE(assigned.key()->equals(*key)) << "assigning to itself changes nothing";

    // Key and value may both be null, and copying has to cope with that.
    MPersistentAssociation empty;
    EXPECT_EQ(empty.key(), nullptr);
    std::unique_ptr<GObject> emptyCopy(empty.copy());
    EXPECT_EQ(static_cast<MPersistentAssociation*>(emptyCopy.get())->value(), nullptr);
    copied.reset();
    EXPECT_EQ(g_leafDestroyed, 2) << "the value assignment replaced and the copy's value";
}

// Inserting an association whose key is already in the list drops the old entry and appends the
// new one, so a key never appears twice and the order shows the latest insert.
TEST_F(PersistentCompositeTest, AssociationListKeepsOneAssociationPerKey) {
    MAssociationList list(533u);
    auto* first = new MPersistentAssociation(new GValueAttribute(1, 0u), new GValueAttribute(10, 0u));
    // The key is a separate object from the first one's, but equal in value and id, which is what
    // the list compares.
    auto* second = new MPersistentAssociation(new GValueAttribute(1, 0u), new GValueAttribute(11, 0u));
    auto* other = new MPersistentAssociation(new GValueAttribute(2, 0u), new GValueAttribute(20, 0u));
    list.insert(first);
    list.insert(other);
    list.insert(second);
    ASSERT_EQ(list.entries(), 2u);
    EXPECT_EQ(list.at(0), other);
    EXPECT_EQ(list.at(1), second) << "the second replaced the first and went to the end";

    // Here the entry with the equal key is the argument itself. Treating it as an old entry to be
    // dropped could free it before it is appended again.
    list.insert(second);
    EXPECT_EQ(list.entries(), 2u) << "an association the list holds is not inserted again";
    EXPECT_EQ(second->referenceCount(), 0);

    // This leaf lives on the stack. If the list took a reference to it, giving that reference up
    // later would delete memory that did not come from new.
    Leaf stranger(5u);
    list.insert(&stranger);
    EXPECT_EQ(list.entries(), 2u);
    EXPECT_EQ(stranger.referenceCount(), -1) << "a non-association stays the caller's";

    const GValueAttribute key1(1, 0u), key2(2, 0u), key3(3, 0u), key1OtherId(1, 9u);
    EXPECT_EQ(list.findAssociation(key1), second);
    ASSERT_NE(list.findValue(key2), nullptr);
    EXPECT_EQ(static_cast<GValueAttribute*>(list.findValue(key2))->value(), 20);
    EXPECT_EQ(list.findValue(key3), nullptr);
    EXPECT_EQ(list.findValue(key1OtherId), nullptr) << "keys compare ids too";

    // The probe has no value, yet it finds the entry holding 20, so only the key decides the
    // match.
    MPersistentAssociation probe(new GValueAttribute(2, 0u), nullptr);
    GObject* removed = list.removeAssociation(probe);
    EXPECT_EQ(removed, other);
    // The list was the last holder, so the association came back itself and the caller deletes it.
    delete removed;
    removed = list.removeKey(key1);
    EXPECT_EQ(removed, second);
    delete removed;
    EXPECT_EQ(list.removeKey(key1), nullptr);
    EXPECT_EQ(list.entries(), 0u);
    EXPECT_TRUE(list.isKindOf(classid::MAssociationList));
    EXPECT_TRUE(list.isKindOf(classid::MPersistentComposite));
}

TEST_F(PersistentCompositeTest, AssociationListRoundTripsAndRefusesStrangers) {
    MAssociationList list(537u);
    // The values are of two classes, so the round trip has to restore each as the class it was
    // saved as, under the matching key.
    list.insert(new MPersistentAssociation(new GValueAttribute(3, 0u), new GSelectionString("*r3F", 3, 0u)));
    list.insert(new MPersistentAssociation(new GValueAttribute(4, 0u), new GStringAttribute("four", 0u)));
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<MAssociationList> back(bench.roundTrip<MAssociationList>(c, &list));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(list));
        EXPECT_EQ(back->id(), 537u);
        const GValueAttribute key(4, 0u);
        ASSERT_NE(back->findValue(key), nullptr);
        EXPECT_EQ(static_cast<GStringAttribute*>(back->findValue(key))->value(), "four");
    }
    EXPECT_EQ(bench.save(Carrier::file, &list).size(), recursiveStoreSize(&list));

    // A stored list whose children are not associations: only the
    // associations come back.
    MPersistentComposite forged(537u);
    // This child goes through the composite's reader like any other but is no association, so the
    // list has to drop it and keep the one after it.
    forged.insert(new Tracked(1u));
    forged.insert(new MPersistentAssociation(new GValueAttribute(5, 0u), new GValueAttribute(50, 0u)));
    Bytes bytes = bench.save(Carrier::file, &forged);
    // The class tag follows the four magic bytes, low byte first. Rewriting it makes the reader
    // create a list from what was saved as a plain composite.
    bytes[4] = uint8_t(classid::MAssociationList & 0xFF);
    bytes[5] = uint8_t(classid::MAssociationList >> 8);
    // The list's own part comes after the composite part it inherits, so the word can simply be
    // added at the end.
    putLE(bytes, 1, 4);  // the list's own version word
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* restored = dynamic_cast<MAssociationList*>(back.get());
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->entries(), 1u);
    EXPECT_EQ(restored->at(0)->isA(), classid::MPersistentAssociation);
}

TEST_F(PersistentCompositeTest, SharedAssociationKeyIsRestoredAsAPrivateCopy) {
    // The key is also a child of the composite, so the stream names it by a
    // back reference inside the association.
    MPersistentComposite holder(1u);
    auto* key = new GValueAttribute(7, 0u);
    // The key goes in before the association, so it is written in full first and the association
    // then only refers back to it.
    holder.insert(key);
    auto* association = new MPersistentAssociation(key, new GValueAttribute(70, 0u), 2u);
    holder.insert(association);
    // And a value that names the association's own key.
    auto* selfValued = new MPersistentAssociation(new GValueAttribute(8, 0u), nullptr, 3u);
    holder.insert(selfValued);
    EXPECT_EQ(key->referenceCount(), 1) << "the composite and the association share the key";

    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = bench.save(c, &holder);
        std::unique_ptr<MPersistentComposite> back(
            dynamic_cast<MPersistentComposite*>(bench.restore(c, bytes)));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->entries(), 3u);
        GObject* restoredKey = back->at(0);
        auto* restoredAssociation = dynamic_cast<MPersistentAssociation*>(back->at(1));
        ASSERT_NE(restoredAssociation, nullptr);
        ASSERT_NE(restoredAssociation->key(), nullptr);
        // An association owns its key alone, so sharing the restored child would give that object
        // two owners.
        EXPECT_NE(restoredAssociation->key(), restoredKey) << "a private copy, not the composite's child";
        EXPECT_TRUE(restoredAssociation->key()->equals(*restoredKey));
        // Only the restored composite holds this child, which confirms that the association took
        // no reference to it.
        EXPECT_EQ(restoredKey->referenceCount(), 0);
        // Destroying the tree frees each object once (AddressSanitizer
        // would see a double delete).
    }
}

// --- Look-ups -------------------------------------------------------------------------------

TEST_F(PersistentCompositeTest, LookupsThroughAssociationLists) {
    auto* configuration = new MPersistentComposite(198u);
    // This pointer owns the configuration and, through it, all that is inserted below; nothing
    // here is deleted by hand.
    GCountedPtr holder(configuration);
    auto* group = new MPersistentComposite(5u);
    configuration->insert(group);
    auto* halftones = new MAssociationList(objectid::kHalftoneCodeList);
    halftones->insert(new MPersistentAssociation(new GValueAttribute(40, 0u), new GValueAttribute(3, 0u)));
    // A negative key and value show how 16-bit codes are handled: the look-up for 0xFFFF has to
    // reach the key -1, and the value -2 comes back as 0xFFFE.
    halftones->insert(new MPersistentAssociation(new GValueAttribute(-1, 0u), new GValueAttribute(-2, 0u)));
    halftones->insert(new MPersistentAssociation(new GValueAttribute(41, 0u), new GStringAttribute("text", 0u)));
    halftones->insert(
        new MPersistentAssociation(new GValueAttribute(42, 0u), new GSelectionString("sel", 6, 0u)));
    group->insert(halftones);  // found depth first
    configuration->insert(new GValueAttribute(1, objectid::kColorMapCodeList));  // not a list

    struct Case {
        const char* name;
        uint16_t expected;
        uint16_t actual;
    };
    const GCountedPtr empty;
    // The look-ups run while this table is being built, so the lists have to be complete before
    // it. The many rows that expect 0 show that a caller cannot tell a missing entry from a stored
    // 0.
    const Case cases[] = {
        {"halftone found", 3, lookupHalftoneCode(holder, 40)},
        {"value taken as 16 bits", 0xFFFE, lookupHalftoneCode(holder, 0xFFFF)},
        {"key missing", 0, lookupHalftoneCode(holder, 39)},
        {"associated object is no value", 0, lookupHalftoneCode(holder, 41)},
        {"id names no association list", 0, lookupColorMapCode(holder, 1)},
        {"no configuration", 0, lookupHalftoneCode(empty, 40)},
        {"list missing", 0, framework::findAssociatedValue(999, holder, 40)},
    };
    for (const Case& k : cases) EXPECT_EQ(k.actual, k.expected) << k.name;

    // Text is taken from plain string attributes and from selection strings alike.
    EXPECT_EQ(framework::findAssociatedString(objectid::kHalftoneCodeList, holder, 41), "text");
    EXPECT_EQ(framework::findAssociatedString(objectid::kHalftoneCodeList, holder, 42), "sel");
    EXPECT_EQ(framework::findAssociatedString(objectid::kHalftoneCodeList, holder, 40), "");
    EXPECT_EQ(framework::findAssociatedString(objectid::kHalftoneCodeList, configuration, 43), "");
    EXPECT_EQ(framework::findAssociatedString(objectid::kHalftoneCodeList, empty, 41), "");
}
