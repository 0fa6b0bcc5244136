// The forwarding composite's hooks and its two kinds of list: a vector of
// its own (the composite is the list) and a list object it forwards to,
// with and without counted children.
#include "framework/forwarding_composite.h"
#include "framework/persistent_composite.h"
#include "object_test_classes.h"
#include "settings_test_support.h"

#include <vector>

using namespace settingstest;
using testclasses::kLeafId;
using testclasses::Leaf;

namespace {

// Records what the hooks saw; takes leaves only.
template <class List>
class Recording : public GForwardingComposite<GEnableable, List> {
public:
    int added = 0;
    int changed = 0;

protected:
    bool acceptsChild(const GObject& object) const override { return object.isKindOf(kLeafId); }
    void childAdded(GObject&) override { ++added; }
    void listChanged() override { ++changed; }
};

// A list object that serves counted children: the ...Ref families store
// and hand out counted handles, as a list kept elsewhere does.
class CountedList : public MPersistentComposite {
public:
    static constexpr bool kServesCountedChildren = true;

    void insertRef(const GObjectPtr& handle) override { insert(handle.get()); }
    void prependRef(const GObjectPtr& handle) override { prepend(handle.get()); }
    GObjectPtr findRefById(uint32_t id) override { return GObjectPtr(findById(id)); }
    GObjectPtr removeRefById(uint32_t id) override {
        GObject* child = findById(id);
        if (!child) return GObjectPtr();
        GObjectPtr held(child);
        framework::releaseObject(remove(child));
        return held;
    }
};

using OwnVector = Recording<GChildVector>;
using HeldList = Recording<MPersistentComposite>;
using HeldCountedList = Recording<CountedList>;

class ForwardingCompositeTest : public SettingsTest {};

// The hooks and the changes they see, the same for both kinds of list.
template <class Composite>
void checkHooks() {
    Composite composite;
    GCountedPtr holder(&composite);  // a held composite, as composites are in use
    composite.insert(new Leaf(1));
    composite.prepend(new Leaf(2));
    composite.insert(new GEnableable(3));  // refused: let go
    composite.insert(&composite);          // never itself
    composite.insert(nullptr);
    EXPECT_EQ(composite.entries(), 2u);
    EXPECT_EQ(composite.added, 2);
    EXPECT_EQ(composite.changed, 2);

    const Leaf replacement(7);
    EXPECT_EQ(composite.replaceById(1, &replacement), 1);
    EXPECT_EQ(composite.replaceById(99, &replacement), 0);
    EXPECT_EQ(composite.changed, 3);
    delete composite.removeById(7);
    EXPECT_EQ(composite.removeById(99), nullptr);
    EXPECT_EQ(composite.changed, 4);
    composite.clear();
    composite.clear();  // nothing left: no change
    EXPECT_EQ(composite.changed, 5);
    EXPECT_EQ(composite.entries(), 0u);
    holder.exchange(nullptr);
}

}  // namespace

TEST_F(ForwardingCompositeTest, HooksSeeEveryChangeOfEitherKindOfList) {
    checkHooks<OwnVector>();
    checkHooks<HeldList>();
    checkHooks<HeldCountedList>();
}

TEST_F(ForwardingCompositeTest, TheCompositeOrItsListIsTheComposite) {
    OwnVector own;
    HeldList held;
    own.insert(new Leaf(1));
    held.insert(new Leaf(1));
    EXPECT_EQ(own.asComposite(), &own);
    ASSERT_NE(held.asComposite(), nullptr);
    EXPECT_NE(held.asComposite(), &held);
    EXPECT_EQ(held.asComposite()->entries(), 1u);
    for (GObject* composite : {static_cast<GObject*>(&own), static_cast<GObject*>(&held)}) {
        EXPECT_EQ(composite->totalEntries(), 2u);
        ASSERT_NE(composite->findById(1), nullptr);
        GObjectIterator* it = composite->createIterator();
        ASSERT_NE(it, nullptr);
        EXPECT_TRUE(it->advance());
        EXPECT_EQ(it->current()->id(), 1u);
        delete it;
    }
    // A composite that is its own list makes no selection of its own kind
    // unless it says which (newSelection); a held list makes its own.
    EXPECT_EQ(own.selectById(1), nullptr);
    GObject* selection = held.selectById(1);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->isA(), classid::MPersistentComposite);
    delete selection;
}

TEST_F(ForwardingCompositeTest, CountedFamiliesGoToAListThatServesThem) {
    HeldCountedList counted;
    GCountedPtr holder(&counted);
    GObjectPtr leaf(new Leaf(5));
    counted.insertRef(leaf);
    GObjectPtr other(new GEnableable(6));
    const int32_t heldOnce = other->referenceCount();
    counted.insertRef(other);  // refused: the caller keeps its handle
    EXPECT_EQ(counted.entries(), 1u);
    EXPECT_EQ(counted.added, 1);
    EXPECT_EQ(counted.findRefById(5).get(), leaf.get());
    EXPECT_EQ(counted.removeRefById(5).get(), leaf.get());
    EXPECT_EQ(counted.entries(), 0u);
    EXPECT_EQ(counted.changed, 2);
    EXPECT_EQ(other->referenceCount(), heldOnce);
    holder.exchange(nullptr);
}

TEST_F(ForwardingCompositeTest, InMemoryListsKeepTheRootsCountedAnswers) {
    HeldList held;
    GCountedPtr holder(&held);
    held.setId(5);
    held.insert(new Leaf(5));
    // The root's leaf answer: the composite itself when its id matches.
    EXPECT_EQ(held.findRefById(5).get(), &held);
    EXPECT_TRUE(held.removeRefById(5).isEmpty());
    GObjectPtr leaf(new Leaf(8));
    held.insertRef(leaf);
    EXPECT_EQ(held.entries(), 1u);
    EXPECT_EQ(held.changed, 1);
    holder.exchange(nullptr);
}

TEST_F(ForwardingCompositeTest, AVectorOfManyChildrenGrowsItsCapacity64AtATime) {
    // Past the few thousand slots where its array grows by powers of two,
    // the capacity callers see still grows 64 slots at a time, and every
    // child stays where it was put.
    GChildVector children;
    std::vector<GObject*> leaves;
    for (uint32_t i = 0; i < 20000; ++i) {
        leaves.push_back(new Leaf(i));
        ASSERT_TRUE(children.append(leaves.back()));
        const uint32_t count = i + 1;
        const uint32_t want = count <= 10 ? 10 : 10 + 64 * ((count - 10 + 63) / 64);
        ASSERT_EQ(children.capacity(), want) << count;
    }
    ASSERT_TRUE(children.prepend(new Leaf(99999)));
    EXPECT_EQ(children.count(), 20001u);
    EXPECT_EQ(children.at(0)->id(), 99999u);
    for (uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(children.at(i + 1), leaves[i]) << i;
    const GChildVector copy(children);
    EXPECT_EQ(copy.capacity(), children.capacity());
    EXPECT_EQ(copy.at(20000), leaves.back());
    children.clear();
    EXPECT_EQ(children.capacity(), 64u);
}
