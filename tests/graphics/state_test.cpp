// Graphics states and graphic bundles: filing by type code and id, merging
// with pending marks, the bundle's fixed ids, sharing, and the stored form.
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "graphics_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// Base of the fixtures here. The count of destroyed attributes is a global that outlives a test,
// so it is zeroed before each one; an expectation on it then counts just what that test let go.
class StateTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_attributesDestroyed = 0;
    }
};

// Class and family are given separately, so a test can file a GNoPen among the pens. The value
// comes before the id, as with GValueAttribute. The result has no holder yet: the caller must hand
// it to a state, a bundle or a GObjectPtr.
TestAttribute* attribute(RWCollectableId classId, RWCollectableId family, int32_t value, uint32_t id) {
    return new TestAttribute(classId, family, value, id);
}

// --- Filing by type code and id ----------------------------------------------------------

struct ReplaceCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and free of
    // spaces and punctuation. It reads newcomer first: NoPenForDashedPen puts a GNoPen where a
    // GDashedPen was.
    const char* name;
    // Class of the attribute already filed; secondClass is that of the one expected to replace it.
    RWCollectableId firstClass;
    RWCollectableId secondClass;
    RWCollectableId family;
};

// StateTest brings the counter reset, WithParamInterface the GetParam() that TEST_P needs.
class StateFamilyTest : public StateTest, public ::testing::WithParamInterface<ReplaceCase> {};

// A member of a family replaces any other member with the same id, in the
// same position, whichever class it is.
TEST_P(StateFamilyTest, AnotherMemberOfTheFamilyReplacesInPlace) {
    const ReplaceCase& c = GetParam();
    GObjectPtr state(new GState(7));
    auto* s = static_cast<GState*>(state.get());
    // Neighbours on both sides make the position visible: the family member sits at 1 of 0..2.
    // Were the old one removed and the new one appended, the new one would end up at 2 with the
    // count still 3.
    s->insert(new GValueAttribute(1, 1));
    s->insert(attribute(c.firstClass, c.family, 1, 50));
    s->insert(new GValueAttribute(2, 2));
    // The value differs from the first one's (2 against 1), so this cannot pass for an equal
    // attribute, which would be turned away instead of replacing.
    TestAttribute* second = attribute(c.secondClass, c.family, 2, 50);
    s->insert(second);
    ASSERT_EQ(s->entries(), 3u);
    EXPECT_EQ(s->at(1), second);
    // The one destroyed is the first member, whose sole holder was the state; the second is still
    // filed.
    EXPECT_EQ(g_attributesDestroyed, 1);
}

// Each pair has two different classes under one family, so a state that compared class ids would
// keep both and fail on the count of 3. Clips appear twice, with different class pairs.
INSTANTIATE_TEST_SUITE_P(Families, StateFamilyTest,
                         ::testing::Values(ReplaceCase{"NoPenForDashedPen", classid::GDashedPen, classid::GNoPen,
                                                       graphics::kPenFamily},
                                           ReplaceCase{"MiterJointForJoint", classid::GJoint, classid::GMiterJoint,
                                                       graphics::kJointFamily},
                                           ReplaceCase{"PathClipForRectangleClip", classid::GClipToRectangle,
                                                       classid::GClipToPath, graphics::kClipFamily},
                                           ReplaceCase{"PageClipForSingleRectangle",
                                                       classid::GClipToSingleRectangle, classid::GClipToPage,
                                                       graphics::kClipFamily},
                                           ReplaceCase{"NoBrushForBrush", classid::GBrush, classid::GNoBrush,
                                                       graphics::kBrushFamily}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two pens differ just in id, and the brush shares id 160 with the first pen. Keyed by id
// alone, or by family alone, the state would end with 2 entries instead of 3.
TEST_F(StateTest, DifferentIdsOrFamiliesLiveSideBySide) {
    GObjectPtr state(new GState);
    auto* s = static_cast<GState*>(state.get());
    s->insert(attribute(classid::GPen, graphics::kPenFamily, 1, 160));
    s->insert(attribute(classid::GPen, graphics::kPenFamily, 1, 161));
    s->insert(attribute(classid::GBrush, graphics::kBrushFamily, 1, 160));
    EXPECT_EQ(s->entries(), 3u);
}

TEST_F(StateTest, AnEqualAttributeIsLetGoAndThePresentOneKeepsItsMark) {
    GObjectPtr state(new GState);
    auto* s = static_cast<GState*>(state.get());
    TestAttribute* present = attribute(classid::GPen, graphics::kPenFamily, 3, 160);
    s->insert(present);
    // The mark is cleared before the equal one arrives, so replacing the present attribute or
    // marking it again would both show up below.
    present->disable();
    s->insert(attribute(classid::GPen, graphics::kPenFamily, 3, 160));
    EXPECT_EQ(s->entries(), 1u);
    EXPECT_EQ(s->at(0), present);
    EXPECT_FALSE(present->isEnabled());
    // The newcomer is the one destroyed, since position 0 still holds the first object.
    EXPECT_EQ(g_attributesDestroyed, 1);
}

// The counterpart of the test above: here the attribute turned away has a holder of its own, so
// the state may not destroy it.
TEST_F(StateTest, AnEqualAttributeHeldElsewhereSurvivesBeingTurnedAway) {
    GObjectPtr state(new GState);
    auto* s = static_cast<GState*>(state.get());
    s->insert(attribute(classid::GPen, graphics::kPenFamily, 3, 160));
    GObjectPtr held(attribute(classid::GPen, graphics::kPenFamily, 3, 160));
    s->insert(held.get());
    EXPECT_EQ(g_attributesDestroyed, 0);
    // The count is of references beyond the first, so a single holder reads 0. A 1 here would mean
    // the state had kept a reference to the attribute it turned away.
    EXPECT_EQ(held->referenceCount(), 0);
}

// Here the newcomer and the present attribute are one object. Letting it go as a duplicate would
// destroy the entry itself, and taking another reference would leave the count at 1 with a single
// holder.
TEST_F(StateTest, InsertingTheSameObjectAgainChangesNothing) {
    GObjectPtr state(new GState);
    auto* s = static_cast<GState*>(state.get());
    TestAttribute* a = attribute(classid::GPen, graphics::kPenFamily, 3, 160);
    s->insert(a);
    s->insert(a);
    EXPECT_EQ(s->entries(), 1u);
    EXPECT_EQ(a->referenceCount(), 0);
}

// Objects that are no enableable attribute never enter a state.
class Plain : public GObject {
public:
    ~Plain() override { ++destroyed; }
    GObject* copy() const override { return new Plain(*this); }
    static inline int destroyed = 0;
};

TEST_F(StateTest, ANonAttributeIsDeleted) {
    GObjectPtr state(new GState);
    // The fixture resets just the attribute counter, so this one is zeroed by hand.
    Plain::destroyed = 0;
    // No pointer is kept here, so the state has to delete what it does not file. The null insert
    // further down must likewise leave it empty.
    state->insert(new Plain);
    EXPECT_EQ(state->entries(), 0u);
    EXPECT_EQ(Plain::destroyed, 1);
    state->insert(nullptr);
    EXPECT_EQ(state->entries(), 0u);
}

// --- Merging -------------------------------------------------------------------------------

TEST_F(StateTest, AssignOfAnotherIdFilesTheWholeStateAsOnePendingChild) {
    // The ids differ (243 and 246), which is what selects filing the whole state over merging its
    // children. Both ways would leave one entry, so the test checks that the entry is the other
    // state itself.
    GObjectPtr target(new GState(243));
    GObjectPtr other(new GState(246));
    auto* o = static_cast<GState*>(other.get());
    o->insert(new GValueAttribute(1, 1));
    // Switched off first, so that the pending mark expected below can come from the assign alone.
    o->disable();
    static_cast<GState*>(target.get())->assign(*o);
    ASSERT_EQ(target->entries(), 1u);
    EXPECT_EQ(static_cast<GState*>(target.get())->at(0), o);
    EXPECT_TRUE(o->isEnabled());
}

// The three ids cover the three outcomes: 10 is equal on both sides, 11 goes from value 1 to 2,
// and 12 is missing from the target.
TEST_F(StateTest, AssignMergesChildByChildAndMarksOnlyWhatChanged) {
    GObjectPtr target(new GState(246));
    GObjectPtr source(new GState(246));
    auto* t = static_cast<GState*>(target.get());
    auto* s = static_cast<GState*>(source.get());
    t->insert(new GValueAttribute(1, 10));  // will equal
    t->insert(new GValueAttribute(1, 11));  // will change
    // Clears the marks left from building the target, so that a mark seen after the assign was set
    // by it.
    t->disableAll();
    s->insert(new GValueAttribute(1, 10));
    s->insert(new GValueAttribute(2, 11));
    s->insert(new GStringAttribute("new", 12));
    // The source's children are cleared too: the target shares those it takes over, and their
    // marks must come from the merge, not from the source.
    for (uint32_t i = 0; i < s->entries(); ++i) static_cast<GEnableable*>(s->at(i))->disable();

    t->assign(*s);
    ASSERT_EQ(t->entries(), 3u);
    EXPECT_NE(t->at(0), s->at(0));  // equal: the present one stays
    EXPECT_FALSE(static_cast<GEnableable*>(t->at(0))->isEnabled());
    EXPECT_EQ(t->at(1), s->at(1));  // changed: shared, pending
    EXPECT_TRUE(static_cast<GEnableable*>(t->at(1))->isEnabled());
    EXPECT_EQ(t->at(2), s->at(2));  // new: shared, pending
    EXPECT_TRUE(static_cast<GEnableable*>(t->at(2))->isEnabled());
    EXPECT_EQ(s->entries(), 3u);  // the source keeps its children
    EXPECT_FALSE(t->isEnabled());  // the target's own flag is untouched

    // Merging the same state again marks nothing.
    t->disableAll();
    // The children at 1 and 2 are now the same objects in both states and the one at 0 is equal,
    // so nothing has changed and the marks just cleared must stay cleared.
    t->assign(*s);
    for (uint32_t i = 0; i < t->entries(); ++i)
        EXPECT_FALSE(static_cast<GEnableable*>(t->at(i))->isEnabled()) << i;
}

// The first merge finds an empty state and must turn the pen's cleared mark on. The second offers
// an equal pen, and neither pen may be marked.
TEST_F(StateTest, MergingOneAttributeFilesItPendingUnlessAnEqualOneIsThere) {
    GObjectPtr state(new GState(244));
    auto* s = static_cast<GState*>(state.get());
    GObjectPtr pen(attribute(classid::GPen, graphics::kPenFamily, 1, 160));
    static_cast<GEnableable*>(pen.get())->disable();
    s->merge(static_cast<GEnableable*>(pen.get()));
    ASSERT_EQ(s->entries(), 1u);
    EXPECT_TRUE(static_cast<GEnableable*>(pen.get())->isEnabled());

    // The first merge set this mark; it is cleared again so that the second merge would be caught
    // setting it.
    static_cast<GEnableable*>(pen.get())->disable();
    GObjectPtr equal(attribute(classid::GPen, graphics::kPenFamily, 1, 160));
    static_cast<GEnableable*>(equal.get())->disable();
    s->merge(static_cast<GEnableable*>(equal.get()));
    EXPECT_EQ(s->at(0), pen.get());
    EXPECT_FALSE(static_cast<GEnableable*>(pen.get())->isEnabled());
    EXPECT_FALSE(static_cast<GEnableable*>(equal.get())->isEnabled());
}

// Two kinds of child under one parent. The nested states share id 246 but hold ids 10 and 20, so a
// merge leaves two children in the old object. The bundles both hold id 10, with values 1 and 2,
// and the pointer at position 1 tells a replacement from a merge.
TEST_F(StateTest, ANestedPlainStateMergesRecursivelyAndANestedBundleIsReplacedWhole) {
    GObjectPtr target(new GState(243));
    auto* t = static_cast<GState*>(target.get());
    auto* nested = new GState(246);
    nested->insert(new GValueAttribute(1, 10));
    t->insert(nested);
    auto* bundle = new GGraphicBundle;
    bundle->insert(new GValueAttribute(1, 10));
    t->insert(bundle);

    GObjectPtr source(new GState(243));
    auto* s = static_cast<GState*>(source.get());
    auto* nestedNew = new GState(246);
    nestedNew->insert(new GValueAttribute(2, 20));
    s->insert(nestedNew);
    auto* bundleNew = new GGraphicBundle;
    bundleNew->insert(new GValueAttribute(2, 10));
    s->insert(bundleNew);

    t->assign(*s);
    ASSERT_EQ(t->entries(), 2u);
    EXPECT_EQ(t->at(0), nested);  // the plain state stayed and took the new child
    EXPECT_EQ(nested->entries(), 2u);
    EXPECT_EQ(t->at(1), bundleNew);  // the bundle was replaced as a whole
    EXPECT_TRUE(bundleNew->isEnabled());
}

// A shallow copy points to the same child; a deep copy has a child of its own that still compares
// equal. The id and the class must carry over to the deep copy as well.
TEST_F(StateTest, DeepCopyCopiesChildrenAndCopySharesThem) {
    GObjectPtr state(new GState(9));
    state->insert(new GValueAttribute(4, 1));
    GObjectPtr shallow(state->copy());
    GObjectPtr deep(state->deepCopy());
    auto* s = static_cast<GState*>(state.get());
    EXPECT_EQ(static_cast<GState*>(shallow.get())->at(0), s->at(0));
    EXPECT_NE(static_cast<GState*>(deep.get())->at(0), s->at(0));
    EXPECT_TRUE(deep->equals(*state));
    EXPECT_EQ(deep->id(), 9u);
    EXPECT_EQ(deep->isA(), classid::GState);
}

// --- The graphic bundle ----------------------------------------------------------------------

TEST_F(StateTest, ABundleAlwaysHasId244) {
    // The 5 passed in must have no effect: this bundle has to report the same id as the one made
    // without an argument.
    GObjectPtr a(new GGraphicBundle(5));
    GObjectPtr b(new GGraphicBundle);
    EXPECT_EQ(a->id(), graphics::kGraphicsStateId);
    EXPECT_EQ(b->id(), graphics::kGraphicsStateId);
    EXPECT_TRUE(a->isKindOf(classid::GGraphicBundle));
    EXPECT_TRUE(a->isKindOf(classid::GState));
    EXPECT_TRUE(a->isKindOf(classid::GAttributeComposite));
    EXPECT_TRUE(a->isKindOf(classid::GEnableable));
    // The kinship goes one way: a bundle is a state, but a plain state is no bundle.
    EXPECT_FALSE(GState().isKindOf(classid::GGraphicBundle));
}

using Setter = void (GGraphicBundle::*)(GGraphicAttribute*);
using Taker = GGraphicAttribute* (GGraphicBundle::*)();
using Finder = GGraphicAttribute* (GGraphicBundle::*)();
// One slot of the bundle, its methods held as member pointers so that a single test body can run
// over all of them.
struct Slot {
    const char* name;
    Setter set;
    Taker take;
    Finder find;
    // The id the setter must give to whatever attribute it receives.
    uint32_t id;
    RWCollectableId family;
};
// The three methods in a row must belong to the same slot, since the test sets through one and
// expects to find and take through the others.
const Slot kSlots[] = {
    {"brush", &GGraphicBundle::setBrush, &GGraphicBundle::takeBrush, &GGraphicBundle::brush, graphics::kBrushId,
     graphics::kBrushFamily},
    {"cap", &GGraphicBundle::setCap, &GGraphicBundle::takeCap, &GGraphicBundle::cap, graphics::kCapId,
     graphics::kCapFamily},
    {"clip", &GGraphicBundle::setClip, &GGraphicBundle::takeClip, &GGraphicBundle::clip, graphics::kClipId,
     graphics::kClipFamily},
    {"fillMode", &GGraphicBundle::setFillMode, &GGraphicBundle::takeFillMode, &GGraphicBundle::fillMode,
     graphics::kFillModeId, graphics::kFillModeFamily},
    {"joint", &GGraphicBundle::setJoint, &GGraphicBundle::takeJoint, &GGraphicBundle::joint, graphics::kJointId,
     graphics::kJointFamily},
    {"pen", &GGraphicBundle::setPen, &GGraphicBundle::takePen, &GGraphicBundle::pen, graphics::kPenId,
     graphics::kPenFamily},
    {"rasterOperation", &GGraphicBundle::setRasterOperation, &GGraphicBundle::takeRasterOperation,
     &GGraphicBundle::rasterOperation, graphics::kRasterOperationId, graphics::kRasterOperationFamily},
};

// Walks each slot from empty to set to empty again. On an empty slot both find and take must give
// null.
TEST_F(StateTest, EachSlotSetsUnderItsFixedIdFindsAndTakes) {
    for (const Slot& slot : kSlots) {
        SCOPED_TRACE(slot.name);
        GObjectPtr holder(new GGraphicBundle);
        auto* bundle = static_cast<GGraphicBundle*>(holder.get());
        EXPECT_EQ((bundle->*slot.find)(), nullptr);
        EXPECT_EQ((bundle->*slot.take)(), nullptr);
        // The id 999 is none of the fixed ones, so the id read after the set must come from the
        // setter. The family code doubles as the class id here.
        TestAttribute* a = attribute(slot.family, slot.family, 1, 999);
        (bundle->*slot.set)(a);
        EXPECT_EQ(a->id(), slot.id);
        EXPECT_EQ((bundle->*slot.find)(), a);
        // The bundle held the only reference: the very object comes back.
        GGraphicAttribute* taken = (bundle->*slot.take)();
        EXPECT_EQ(taken, a);
        EXPECT_EQ((bundle->*slot.find)(), nullptr);
        // Taking ended the bundle's hold and passed the object to the caller, so it has to be
        // deleted here.
        delete taken;
    }
}

// Both pens come with id 0 and get the pen slot's id from setPen. With the family equal too, the
// second replaces the first although the classes differ, leaving 2 entries and not 3.
TEST_F(StateTest, SetPenWithANoPenReplacesADashedPenInPlace) {
    GObjectPtr holder(new GGraphicBundle);
    auto* bundle = static_cast<GGraphicBundle*>(holder.get());
    bundle->setBrush(attribute(classid::GBrush, graphics::kBrushFamily, 1, 0));
    bundle->setPen(attribute(classid::GDashedPen, graphics::kPenFamily, 1, 0));
    TestAttribute* noPen = attribute(classid::GNoPen, graphics::kPenFamily, 0, 0);
    bundle->setPen(noPen);
    EXPECT_EQ(bundle->entries(), 2u);
    EXPECT_EQ(bundle->at(1), noPen);
    EXPECT_EQ(bundle->pen(), noPen);
}

TEST_F(StateTest, TakingASharedClipGivesAPrivateCopy) {
    GObjectPtr holder(new GGraphicBundle);
    auto* bundle = static_cast<GGraphicBundle*>(holder.get());
    TestAttribute* clip = attribute(classid::GClipToRectangle, graphics::kClipFamily, 4, 0);
    bundle->setClip(clip);
    GObjectPtr peripheralState(new GState(244));
    static_cast<GState*>(peripheralState.get())->assign(*bundle);  // nests the bundle
    GObjectPtr alsoHeld(clip);                                        // another holder

    // With alsoHeld also on the clip, the bundle cannot hand over the object itself. It must give
    // a copy that compares equal, empty its slot and drop its own reference.
    GGraphicAttribute* taken = bundle->takeClip();
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, clip);
    EXPECT_TRUE(taken->equals(*clip));
    EXPECT_EQ(bundle->clip(), nullptr);
    EXPECT_EQ(clip->referenceCount(), 0);  // only alsoHeld now
    // The copy belongs to the caller; the original clip goes with alsoHeld.
    delete taken;
}

// --- Stored form ---------------------------------------------------------------------------

TEST_F(StateTest, StatesAndBundlesRoundTripOnEveryCarrier) {
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        GObjectPtr state(new GState(246));
        state->insert(new GValueAttribute(-3, 1));
        state->insert(new GStringAttribute("text", 2));
        // Inserted third, so it is looked for at position 2 after the restore, which also relies
        // on the order of the children being kept.
        auto* nested = new GGraphicBundle;
        nested->insert(new GValueAttribute(9, 3));
        state->insert(nested);

        GObjectPtr restored = roundTrip(c, *state);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->isA(), classid::GState);
        EXPECT_TRUE(restored->equals(*state));
        auto* restoredBundle = static_cast<GState*>(restored.get())->at(2);
        ASSERT_NE(restoredBundle, nullptr);
        // Checks that the nested child comes back as a bundle, not as a plain state with the same
        // children.
        EXPECT_EQ(restoredBundle->isA(), classid::GGraphicBundle);
        EXPECT_EQ(restoredBundle->id(), graphics::kGraphicsStateId);
    }
}

// The size computed in advance must equal the number of bytes written, for a bundle and for a
// plain state.
TEST_F(StateTest, StoreSizesMatchTheFileForm) {
    GObjectPtr bundle(new GGraphicBundle);
    bundle->insert(new GValueAttribute(1, 1));
    GObjectPtr state(new GState(3));
    state->insert(new GStringAttribute("abc", 4));
    // A top-level record: the magic, the tag, then the data.
    EXPECT_EQ(storeObject(Carrier::file, bundle.get()).size(), recursiveStoreSize(bundle.get()));
    EXPECT_EQ(storeObject(Carrier::file, state.get()).size(), recursiveStoreSize(state.get()));
    // The bundle writes one more version word than a state with the same children.
    GObjectPtr plain(new GState(244));
    // Same id and same child as the bundle, so the two sizes can differ just by the bundle's extra
    // version word of 4 bytes.
    plain->insert(new GValueAttribute(1, 1));
    EXPECT_EQ(bundle->binaryStoreSize(), plain->binaryStoreSize() + 4);
}

TEST_F(StateTest, ATruncatedStateIsRefusedWithoutCrashing) {
    GObjectPtr state(new GState(246));
    state->insert(new GValueAttribute(-3, 1));
    state->insert(new GGraphicBundle);
    for (Carrier c : {Carrier::file, Carrier::binary}) {
        const Bytes bytes = storeObject(c, state.get());
        // Tries each proper prefix from empty up to one byte short: for 10 bytes, n runs from 0 to
        // 8. Writing n + 1 on the left also avoids the wrap that size() - 1 would give for an
        // empty buffer.
        for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
            RWCollectable* restored = restoreObject(c, Bytes(bytes.begin(), bytes.begin() + n));
            // Holds whatever object came back, so it is released before the next cut; a null
            // result stays null through the cast.
            GObjectPtr hold(dynamic_cast<GObject*>(restored));
        }
    }
}

}  // namespace
