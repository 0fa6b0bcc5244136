// The settings-tree nodes: attribute composite, value, 32-bit value,
// string, range and enumeration attributes, and their dispatch to a
// peripheral's typed handlers.
#include "framework/attribute_composite.h"
#include "framework/binary_data.h"
#include "framework/enum_attribute.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "object_test_classes.h"
#include "settings_test_support.h"

#include <memory>

using namespace settingstest;
using testclasses::g_leafDestroyed;
using testclasses::Leaf;

namespace {

class AttributeTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The counter is global and would otherwise carry over deletions from an earlier test.
        g_leafDestroyed = 0;
    }
};

using Call = RecordingPeripheral::Call;

}  // namespace

// --- Attribute composite ----------------------------------------------------------------

TEST_F(AttributeTest, CompositeTakesOnlyEnableableChildren) {
    GAttributeComposite composite(3u);
    EXPECT_EQ(composite.capacity(), 10u);
    // A null child is ignored and does not count as an entry.
    composite.insert(nullptr);
    composite.insert(new GValueAttribute(1, 1u));
    composite.insert(new Tracked(2u));
    EXPECT_EQ(composite.entries(), 1u);
    EXPECT_EQ(g_trackedDestroyed, 1) << "an object that is not enableable is deleted";

    // A refused object that someone else holds is only let go, not deleted.
    auto* held = new Tracked(3u);
    // The count is one less than the number of holders: an object nobody holds reads -1, and one
    // kept by this pointer alone reads 0. That is why 0 below means the composite let go without
    // deleting.
    GCountedPtr holder(held);
    composite.insert(held);
    EXPECT_EQ(g_trackedDestroyed, 1);
    EXPECT_EQ(held->referenceCount(), 0);

    // This object lives on the stack, so prepend must neither keep nor delete it. The count of -1
    // shows that nobody holds it.
    Leaf prependee(4u);
    composite.prepend(&prependee);
    EXPECT_EQ(composite.entries(), 1u) << "prepend keeps nothing";
    EXPECT_EQ(prependee.referenceCount(), -1);

    // Inserting a composite into itself has no effect. Keeping it would make a cycle, and deleting
    // it as a refused child would destroy the object in use.
    composite.insert(&composite);
    EXPECT_EQ(composite.entries(), 1u);
    composite.clear();
    // Clearing does not bring back the initial capacity of 10; it sets 64.
    EXPECT_EQ(composite.capacity(), 64u);
    EXPECT_TRUE(composite.isKindOf(classid::GAttributeComposite));
    EXPECT_TRUE(composite.isKindOf(classid::GEnableable));
    EXPECT_FALSE(composite.isKindOf(classid::MPersistentComposite));
}

TEST_F(AttributeTest, FindByIdIsDepthFirstAndFindEqualIsIdentity) {
    GAttributeComposite tree(7u);
    // The search covers the children and not the composite it is called on, whose own id is 7
    // here.
    EXPECT_EQ(tree.findById(7), nullptr);
    auto* first = new GAttributeComposite(1u);
    auto* nested = new GValueAttribute(1, 7u);
    // An empty composite goes in first, so the search has to enter it, come out again and carry on
    // with the next child.
    first->insert(new GAttributeComposite(2u));
    first->insert(nested);
    tree.insert(first);
    auto* later = new GValueAttribute(2, 7u);
    tree.insert(later);
    EXPECT_EQ(tree.findById(7), nested) << "the nested one wins over the later sibling";
    EXPECT_EQ(tree.findById(1), first);
    EXPECT_EQ(tree.findByClass(classid::GValueAttribute), nested);
    EXPECT_EQ(tree.findByKind(classid::GAttributeComposite), first);
    EXPECT_EQ(tree.findEqual(*later), later);
    const GValueAttribute equalToLater(2, 7u);
    EXPECT_EQ(tree.findEqual(equalToLater), nullptr) << "an equal object is not the object";
    // The total includes the tree itself: the tree, first, the empty composite, nested and later
    // make five. The plain entry count covers the two direct children.
    EXPECT_EQ(tree.totalEntries(), 5u);
    EXPECT_EQ(tree.entries(), 2u);
}

TEST_F(AttributeTest, RemoveAndReplace) {
    GAttributeComposite tree;
    auto* inner = new GAttributeComposite(1u);
    auto* leaf = new Leaf(5u);
    inner->insert(leaf);
    tree.insert(inner);
    tree.insert(new GValueAttribute(9, 6u));

    const GValueAttribute replacement(1, 8u);
    // The replacement is copied into the slot, two levels down, and the old leaf is destroyed. The
    // caller keeps its own object, which here is on the stack.
    EXPECT_EQ(tree.replaceById(5, &replacement), 1);
    EXPECT_EQ(g_leafDestroyed, 1);
    ASSERT_EQ(inner->entries(), 1u);
    EXPECT_TRUE(inner->at(0)->equals(replacement));
    EXPECT_NE(inner->at(0), &replacement);

    // Id 8 does exist in the tree by now, so the 0 below comes from the type of the replacement
    // and not from a failed search.
    const Tracked foreign(8u);
    EXPECT_EQ(tree.replaceById(8, &foreign), 0) << "a replacement the composite would not hold";
    EXPECT_TRUE(inner->at(0)->equals(replacement));
    EXPECT_EQ(g_trackedDestroyed, 1) << "its deep copy was let go";

    // Removal hands the object over to the caller, who has to delete it.
    GObject* removed = tree.removeByClass(classid::GValueAttribute);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->id(), 8u) << "the nested one comes first";
    delete removed;
    removed = tree.removeById(6);
    ASSERT_NE(removed, nullptr);
    delete removed;
    EXPECT_EQ(tree.removeById(6), nullptr);
    // Only inner is left, and it is empty: its one child was the first one removed.
    EXPECT_EQ(tree.entries(), 1u);
}

TEST_F(AttributeTest, SelectMakesAnAttributeComposite) {
    GAttributeComposite tree;
    tree.insert(new GValueAttribute(1, 3u));
    tree.insert(new GStringAttribute("a", 3u));
    // The selection is a new object that the caller owns, so it goes into a unique_ptr.
    std::unique_ptr<GObject> selection(tree.selectById(3));
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->isA(), classid::GAttributeComposite);
    EXPECT_EQ(selection->entries(), 2u);
    // With no match the result is null and not an empty composite.
    EXPECT_EQ(std::unique_ptr<GObject>(tree.selectByClass(classid::GRangeAttribute)), nullptr);
    std::unique_ptr<GObject> strings(tree.selectByKind(classid::GStringAttribute));
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->entries(), 1u);
}

TEST_F(AttributeTest, AcceptSendsEnabledChildrenAndKeepsTheLastFailure) {
    GAttributeComposite composite(1u);
    auto* a = new GValueAttribute(0, 10u);
    auto* b = new GValueAttribute(0, 11u);
    auto* c = new GStringAttribute("c", 12u);
    auto* d = new GRangeAttribute(0, 9, 1, 3, 13u);
    auto* skipped = new GValueAttribute(0, 14u);
    skipped->disable();
    auto* quiet = new GValue32Attribute(5, 15u);
    composite.insert(a);
    composite.insert(b);
    composite.insert(skipped);
    composite.insert(c);
    composite.insert(d);
    composite.insert(quiet);

    RecordingPeripheral peripheral;
    // Id 15 gets a failure status as well. As the last child it would turn the result into 9 if it
    // ever reached a handler.
    peripheral.statusById = {{11, 5}, {13, 7}, {15, 9}};
    // The children answer 0, 5, 0 and 7 in order. A failure does not stop the walk, and a later
    // failure replaces an earlier one, so 7 comes back.
    EXPECT_EQ(composite.accept(peripheral), 7);
    const std::vector<Call> expected = {{classid::GValueAttribute, 10},
                                        {classid::GValueAttribute, 11},
                                        {classid::GStringAttribute, 12},
                                        {classid::GRangeAttribute, 13}};
    EXPECT_EQ(peripheral.calls, expected) << "the disabled child and the 32-bit value reach no handler";
    // Accepting switches the composite's own flag off, even though some children failed.
    EXPECT_EQ(composite.enabledFlag(), 0);
    EXPECT_TRUE(a->isEnabled() && b->isEnabled() && c->isEnabled() && d->isEnabled())
        << "leaves leave their own flags alone";

    // A nested composite is dispatched through its own accept.
    GAttributeComposite outer;
    auto* nested = new GAttributeComposite(2u);
    nested->insert(new GValueAttribute(0, 20u));
    outer.insert(nested);
    RecordingPeripheral second;
    EXPECT_EQ(outer.accept(second), 0);
    EXPECT_EQ(second.calls, (std::vector<Call>{{classid::GValueAttribute, 20}}));
    // The nested composite cleared its flag in its own accept, which is why the second pass below
    // sends nothing.
    EXPECT_EQ(nested->enabledFlag(), 0);
    second.calls.clear();
    EXPECT_EQ(outer.accept(second), 0);
    EXPECT_TRUE(second.calls.empty()) << "the dispatched composite is no longer pending";
}

TEST_F(AttributeTest, EnableAllDisableAllAndChildWalks) {
    GAttributeComposite composite;
    auto* nested = new GAttributeComposite(1u);
    auto* deep = new GValueAttribute(0, 3u);
    nested->insert(deep);
    composite.insert(nested);
    composite.insert(new GValueAttribute(0, 2u));
    // Clears the flag of the composite and of its direct children, but does not go down into
    // nested composites.
    composite.disableAll();
    EXPECT_EQ(composite.enabledFlag(), 0);
    EXPECT_EQ(nested->enabledFlag(), 0);
    EXPECT_TRUE(deep->isEnabled()) << "direct children only";
    composite.markAllPending();
    EXPECT_EQ(composite.enabledFlag(), 1);
    EXPECT_EQ(nested->enabledFlag(), 1);

    std::vector<uint32_t> ids;
    // The callback gets its context through the untyped pointer, so the lambda captures nothing
    // and casts the pointer back to the type passed in.
    composite.forEachChild([](GCountedPtr& child, void* data) {
        static_cast<std::vector<uint32_t>*>(data)->push_back(child->id());
    }, &ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    uint32_t wanted = 2;
    auto isWanted = [](GCountedPtr& child, void* data) { return child->id() == *static_cast<uint32_t*>(data) ? 1 : 0; };
    ASSERT_NE(composite.firstChildThat(isWanted, &wanted), nullptr);
    EXPECT_EQ(composite.firstChildThat(isWanted, &wanted)->id(), 2u);
    // Id 3 belongs to a grandchild, and this search looks at direct children only.
    wanted = 3;
    EXPECT_EQ(composite.firstChildThat(isWanted, &wanted), nullptr);
}

TEST_F(AttributeTest, AssignMergesChildrenOrTheWholeComposite) {
    GAttributeComposite target(5u);
    target.insert(new GValueAttribute(1, 1u));

    GAttributeComposite sameId(5u);
    auto* shared = new GValueAttribute(2, 2u);
    sameId.insert(shared);
    sameId.insert(new GStringAttribute("s", 3u));
    // With the same class and id the children are merged one by one: the one already there plus
    // two copies makes three.
    target.assign(sameId);
    ASSERT_EQ(target.entries(), 3u);
    EXPECT_NE(target.at(1), shared) << "copies are inserted";
    EXPECT_TRUE(target.at(1)->equals(*shared));
    EXPECT_EQ(target.at(2)->isA(), classid::GStringAttribute);

    GAttributeComposite otherId(6u);
    otherId.insert(new GValueAttribute(4, 4u));
    // The id differs, so the composite is added whole as a single child and the count goes from 3
    // to 4.
    target.assign(otherId);
    ASSERT_EQ(target.entries(), 4u);
    EXPECT_EQ(target.at(3)->isA(), classid::GAttributeComposite);
    EXPECT_EQ(target.at(3)->id(), 6u);

    const GValueAttribute leaf(7, 7u);
    target.assign(leaf);
    ASSERT_EQ(target.entries(), 5u) << "another type code: a copy of it as one child";
    EXPECT_TRUE(target.at(4)->equals(leaf));
    // The cast selects the overload that takes a pointer. A null source changes nothing.
    target.assign(static_cast<const GEnableable*>(nullptr));
    EXPECT_EQ(target.entries(), 5u);
}

TEST_F(AttributeTest, CompositeEqualityAndCopy) {
    GAttributeComposite a(1u), b(1u);
    a.insert(new GValueAttribute(1, 2u));
    b.insert(new GValueAttribute(1, 2u));
    b.disable();
    EXPECT_TRUE(a.equals(b)) << "enabled flags are not compared";
    b.insert(new GValueAttribute(1, 3u));
    EXPECT_FALSE(a.equals(b));
    // A plain copy shares the children by reference, so the same pointer appears in both and
    // either composite can go first.
    std::unique_ptr<GObject> copy(a.copy());
    auto* c = static_cast<GAttributeComposite*>(copy.get());
    EXPECT_EQ(c->at(0), a.at(0));
    EXPECT_EQ(c->serialNumber(), a.serialNumber());
    EXPECT_EQ(c->capacity(), a.capacity());
    // A new species is an empty object of the same class. It takes over neither the id nor the
    // children.
    std::unique_ptr<GObject> species(a.newSpecies());
    EXPECT_EQ(species->id(), 0u);
    EXPECT_EQ(species->entries(), 0u);
}

// --- Leaves ----------------------------------------------------------------------------------

TEST_F(AttributeTest, ValueAttributes) {
    GValueAttribute v(5, 9u);
    EXPECT_EQ(v.value(), 5);
    EXPECT_EQ(v.setValue(-2), -2);
    // setFlag stores a truth value, so 17 becomes 1, while setValue keeps the number as given.
    EXPECT_EQ(v.setFlag(17), 1);
    EXPECT_EQ(v.isNonZero(), 1);
    EXPECT_EQ(v.setFlag(0), 0);
    EXPECT_EQ(v.isZero(), 1);
    // The value of v is 0 by now, so only the id differs here. The 32-bit attribute below has the
    // same value and id, and only its class differs.
    EXPECT_FALSE(v.equals(GValueAttribute(0, 8u)));
    EXPECT_TRUE(v.equals(GValueAttribute(0, 9u)));
    EXPECT_FALSE(v.equals(GValue32Attribute(0, 9u)));

    // Both numbers are above the signed 32-bit range and have to come through without a sign
    // change.
    GValue32Attribute wide(0xFFFFFFF0u, 4u);
    EXPECT_EQ(wide.setValue(0x80000000u), 0x80000000u);
    RecordingPeripheral peripheral;
    EXPECT_EQ(wide.accept(peripheral), 0);
    EXPECT_TRUE(peripheral.calls.empty());
    // The handler's status for id 9 becomes the result of accept. Unlike a composite, the leaf
    // stays enabled afterwards.
    peripheral.statusById[9] = 3;
    EXPECT_EQ(v.accept(peripheral), 3);
    EXPECT_TRUE(v.isEnabled());
}

TEST_F(AttributeTest, StringAttributes) {
    GStringAttribute s("Letter", 1u);
    EXPECT_FALSE(s.equals(GStringAttribute("letter", 1u))) << "case matters";
    EXPECT_TRUE(s.equals(GStringAttribute(RWCString("Letter"), 1u)));
    EXPECT_FALSE(s.equals(GStringAttribute("Letter", 2u)));
    // The cast picks the overload for C strings. A null pointer is stored as an empty string.
    s.setValue(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.value(), "");
    s.setValue(RWCString("A4"));
    GStringAttribute assigned;
    // Assignment carries over the id and the serial number along with the text.
    assigned = s;
    EXPECT_EQ(assigned.value(), "A4");
    EXPECT_EQ(assigned.id(), 1u);
    EXPECT_EQ(assigned.serialNumber(), s.serialNumber());
    EXPECT_EQ(GStringAttribute().value(), "");
}

TEST_F(AttributeTest, RangeConstructionAndArithmetic) {
    struct Case {
        int16_t min, max, step, value;
        int16_t wantMin, wantMax, wantStep, wantValue;
    };
    // In the first row the maximum 2 lies below the minimum 5 and is raised to 5, the step 0
    // becomes 1, and the value 9 is clamped to 5. The next two rows clamp a value below and a
    // value above the range.
    const Case cases[] = {
        {5, 2, 0, 9, 5, 5, 1, 5},
        {0, 10, 3, -4, 0, 10, 3, 0},
        {0, 10, 3, 11, 0, 10, 3, 10},
        {-5, 5, 2, 1, -5, 5, 2, 1},
    };
    for (const Case& k : cases) {
        GRangeAttribute r(k.min, k.max, k.step, k.value, 0u);
        EXPECT_EQ(r.minimum(), k.wantMin);
        EXPECT_EQ(r.maximum(), k.wantMax);
        EXPECT_EQ(r.step(), k.wantStep);
        EXPECT_EQ(r.value(), k.wantValue);
    }
    GRangeAttribute defaults;
    EXPECT_EQ(defaults.step(), 1);
    EXPECT_EQ(defaults.maximum(), 0);

    GRangeAttribute r(0, 10, 3, 9, 0u);
    EXPECT_EQ(r.increment(), 10) << "9 + 3 clamps to the maximum";
    // The step counts from the clamped value: 10 less 3 is 7, not the 9 it started from.
    EXPECT_EQ(r.decrement(), 7);
    EXPECT_EQ(r.contains(10), 1);
    EXPECT_EQ(r.contains(11), 0);
    // The setter returns its argument, while the stored maximum stops at the minimum. A caller who
    // needs the real limit has to ask for it afterwards.
    EXPECT_EQ(r.setMaximum(-3), -3);
    EXPECT_EQ(r.maximum(), 0) << "not below the minimum";
    EXPECT_EQ(r.value(), 7) << "the value is not clamped again";
    EXPECT_EQ(r.setMinimum(4), 4);
    EXPECT_EQ(r.minimum(), 0) << "not above the maximum";
    // Widens the range again so that it contains the value 7. Otherwise the increment below would
    // clamp to the old maximum of 0.
    r.setMaximum(100);
    // Only the constructor turns a step of 0 into 1; this setter takes it as it is.
    EXPECT_EQ(r.setStep(0), 0);
    EXPECT_EQ(r.increment(), 7) << "a step of 0 set later is kept";

    // 32767 plus 1 wraps to -32768 in 16 bits. That lies inside this full range, so the clamp
    // leaves it there.
    GRangeAttribute top(-32768, 32767, 1, 32767, 0u);
    EXPECT_EQ(top.increment(), -32768) << "16-bit wrap, then clamped";
    EXPECT_TRUE(GRangeAttribute(0, 5, 1, 2, 3u).equals(GRangeAttribute(0, 5, 1, 2, 3u)));
    // The two ranges differ in the step alone, so equality has to look at more than the value and
    // the limits.
    EXPECT_FALSE(GRangeAttribute(0, 5, 1, 2, 3u).equals(GRangeAttribute(0, 5, 2, 2, 3u)));
}

// --- Enumerations -------------------------------------------------------------------------

TEST_F(AttributeTest, EnumerationChoicesAndSelection) {
    GEnumAttribute e(30u);
    EXPECT_EQ(e.selection(), nullptr);
    // The choice class is 0 until a first choice has been accepted.
    EXPECT_EQ(e.choiceClass(), 0);
    auto* first = new GValueAttribute(1, 1u);
    auto* second = new GValueAttribute(2, 2u);
    auto* third = new GValueAttribute(3, 3u);
    e.insert(first);
    EXPECT_EQ(e.selection(), first) << "the first choice becomes the selection";
    EXPECT_EQ(e.choiceClass(), classid::GValueAttribute);
    e.insert(new GStringAttribute("x", 4u));
    EXPECT_EQ(e.entries(), 1u) << "another class is refused";
    e.insert(second);
    e.insert(third);
    // Inserting a choice that is already there must leave it alive, since the enumeration still
    // holds it and the steps below use it.
    e.insert(second);
    EXPECT_EQ(e.entries(), 3u) << "a choice is not inserted twice";
    EXPECT_EQ(e.selection(), first);

    EXPECT_EQ(e.selectNext(), second);
    EXPECT_EQ(e.selectNext(), third);
    EXPECT_EQ(e.selectNext(), third) << "the last choice stays";
    EXPECT_EQ(e.selectPrevious(), second);
    EXPECT_EQ(e.select(first), first);
    EXPECT_EQ(e.selectPrevious(), first) << "the first choice stays";
    // This has the same value and id as the second choice. Selecting goes by identity, so the
    // result is null and the selection does not move.
    const GValueAttribute lookalike(2, 2u);
    EXPECT_EQ(e.select(&lookalike), nullptr) << "only the very object";
    EXPECT_EQ(e.selection(), first);

    // The removed choice belongs to the caller from here on, and the selection must not keep
    // pointing at it.
    GObject* removed = e.remove(first);
    EXPECT_EQ(removed, first);
    delete removed;
    EXPECT_EQ(e.selection(), second) << "the first remaining choice";
    // The third choice is not the selected one, so taking it out leaves the selection alone.
    removed = e.removeById(3);
    delete removed;
    EXPECT_EQ(e.selection(), second);
    removed = e.removeByClass(classid::GValueAttribute);
    delete removed;
    EXPECT_EQ(e.selection(), nullptr) << "no choice remains";
    EXPECT_EQ(e.choiceClass(), classid::GValueAttribute) << "the class stays";

    e.insert(new GValueAttribute(7, 7u));
    // Clearing drops the selection with the choices but keeps the class, just as removing the last
    // choice does.
    e.clear();
    EXPECT_EQ(e.selection(), nullptr);
    EXPECT_EQ(e.entries(), 0u);
    EXPECT_EQ(e.choiceClass(), classid::GValueAttribute);
}

TEST_F(AttributeTest, EnumerationRefusalDoesNotFixTheChoiceClass) {
    GEnumAttribute e;
    // The refused object comes first, before a class has been fixed. Taking its class over would
    // shut out the string inserted next.
    e.insert(new Tracked(1u));
    EXPECT_EQ(g_trackedDestroyed, 1);
    EXPECT_EQ(e.choiceClass(), 0) << "a refused object is no choice";
    e.insert(new GStringAttribute("a", 1u));
    EXPECT_EQ(e.entries(), 1u);
    EXPECT_EQ(e.choiceClass(), classid::GStringAttribute);
}

TEST_F(AttributeTest, EnumerationEquality) {
    // Builds an enumeration with two values or one string. A class other than these two leaves it
    // empty.
    auto make = [](RWCollectableId cls, int selected) {
        auto e = std::make_unique<GEnumAttribute>(1u);
        if (cls == classid::GValueAttribute) {
            e->insert(new GValueAttribute(1, 1u));
            e->insert(new GValueAttribute(2, 2u));
        } else if (cls == classid::GStringAttribute) {
            e->insert(new GStringAttribute("1", 1u));
        }
        // The first insert has already selected the first choice, so one step forward reaches the
        // second.
        if (selected == 1) e->selectNext();
        return e;
    };
    auto a = make(classid::GValueAttribute, 0), b = make(classid::GValueAttribute, 0);
    EXPECT_TRUE(a->equals(*b));
    EXPECT_FALSE(a->equals(*make(classid::GValueAttribute, 1))) << "different selections";

    // No selections on either side: the choice classes decide.
    GEnumAttribute emptyValue(1u), emptyString(1u), emptyValue2(1u);
    emptyValue.insert(new GValueAttribute(1, 1u));
    emptyValue.clear();
    emptyString.insert(new GStringAttribute("s", 1u));
    emptyString.clear();
    emptyValue2.insert(new GValueAttribute(3, 3u));
    emptyValue2.clear();
    // Both are empty and share the id, so the remembered class is the only difference. In the next
    // check the classes agree although the cleared choices had different values.
    EXPECT_FALSE(emptyValue.equals(emptyString));
    EXPECT_TRUE(emptyValue.equals(emptyValue2));

    auto withChoice = make(classid::GValueAttribute, 0);
    GEnumAttribute noChoice(1u);
    EXPECT_FALSE(withChoice->equals(noChoice)) << "children differ, and only one has a selection";
    // Same id and no children on either side: an enumeration still does not equal a plain
    // composite.
    EXPECT_FALSE(GEnumAttribute(1u).equals(GAttributeComposite(1u)));
}

TEST_F(AttributeTest, EnumerationCopyDeepCopyAcceptAndAssign) {
    GEnumAttribute e(9u);
    e.insert(new GValueAttribute(1, 1u));
    e.insert(new GValueAttribute(2, 2u));
    // Moves off the first choice, so that a copy which merely fell back to its default selection
    // would be noticed.
    e.selectNext();
    std::unique_ptr<GObject> copied(e.copy());
    auto* copy = static_cast<GEnumAttribute*>(copied.get());
    EXPECT_EQ(copy->selection(), e.selection()) << "choices are shared, so is the selection";
    EXPECT_TRUE(copy->equals(e));

    std::unique_ptr<GObject> deep(e.deepCopy());
    auto* deepEnum = static_cast<GEnumAttribute*>(deep.get());
    ASSERT_NE(deepEnum->selection(), nullptr);
    EXPECT_EQ(deepEnum->selection(), deepEnum->at(1)) << "a deep copy selects the copy of the selected choice";
    EXPECT_TRUE(deepEnum->equals(e));
    // The choices themselves are new objects, so the deep copy cannot keep the old selection
    // pointer and has to select its own second child.
    EXPECT_NE(deepEnum->at(0), e.at(0));

    // The id matches that of the enumeration. Two plain composites would merge their children in
    // this case.
    GAttributeComposite other(9u);
    other.insert(new GValueAttribute(3, 3u));
    e.assign(other);
    EXPECT_EQ(e.entries(), 2u) << "an enumeration merges nothing";

    RecordingPeripheral peripheral;
    peripheral.statusById[9] = 4;
    EXPECT_EQ(e.accept(peripheral), 4);
    // The enumeration reaches the peripheral as one call under its own id, and its choices are not
    // sent one by one.
    EXPECT_EQ(peripheral.calls, (std::vector<Call>{{classid::GEnumAttribute, 9}}));
    // The flag is cleared although the handler reported a failure.
    EXPECT_EQ(e.enabledFlag(), 0);
}

TEST_F(AttributeTest, EnumerationIteratorKeepsTheSelectionAChoice) {
    GEnumAttribute e;
    e.insert(new GValueAttribute(1, 1u));
    e.insert(new GValueAttribute(2, 2u));
    std::unique_ptr<GObjectIterator> it(e.createIterator());
    // Moves the iterator onto the first choice, which is also the selection.
    ASSERT_TRUE(it->advance());
    auto* replacement = new GValueAttribute(10, 10u);
    // Inserting through the iterator replaces the child at its position and adds no entry next to
    // it.
    it->insert(replacement);
    EXPECT_EQ(e.selection(), replacement) << "the replaced selection hands over to its replacement";
    it->insert(new GStringAttribute("wrong", 11u));
    EXPECT_EQ(e.at(0), replacement) << "a choice of another class is refused";
    const GValueAttribute by(20, 20u);
    EXPECT_EQ(e.replaceById(10, &by), 1);
    ASSERT_NE(e.selection(), nullptr);
    // The selection is compared with the child in the slot and not with the object passed in,
    // because replaceById works with a copy.
    EXPECT_EQ(e.selection(), e.at(0));
    EXPECT_EQ(e.selection()->id(), 20u);
}
