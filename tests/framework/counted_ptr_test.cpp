/*
 * Checks the reference counting behind GCountedPtr, GObjectPtr and the typed handle template, then
 * how a GCountedPtr saves and restores what it holds. The count lives in the object and runs one
 * below the number of holders: -1 for a new, unowned object, 0 for one holder, 1 for two. The
 * tests watch it together with g_leafDestroyed, so a leak or a double release shows up as a wrong
 * number. The storing tests first register their classes with the class factory, pass byte records
 * through save and restore, and remove the classes afterwards.
 */
#include <thread>
#include <vector>

#include <cstdio>
#include <string>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/rwfile.h"
#include "framework/object_memory.h"
#include "framework/counted_ptr.h"
#include "framework/object_ptr.h"
#include "object_test_classes.h"

#include <gtest/gtest.h>
#include "support/scratch_store.h"

using namespace testclasses;

namespace {

class CountedPtrTest : public HeapBalanceTest {};

// The typed handle over a test class stands for GCommandPtr, whose command
// classes live elsewhere: both are the same handle template.
using LeafPtr = GCountedHandle<Leaf>;

uint32_t leafStoreSize() { return Leaf().binaryStoreSize(); }

}  // namespace

TEST_F(CountedPtrTest, EmptyPointersTouchNothing) {
    GCountedPtr empty;
    GCountedPtr copy(empty);
    EXPECT_TRUE(copy.isEmpty());
    GCountedPtr fromNull(nullptr);
    EXPECT_TRUE(fromNull.isEmpty());
    // Even an empty pointer has a stored size: a nil record on a file is a 2-byte marker and a
    // 4-byte zero, 6 bytes in all. The stream form of nil takes 5.
    EXPECT_EQ(empty.binaryStoreSize(), 6u);
    EXPECT_EQ(empty.deepCopyObject(), nullptr);
    EXPECT_EQ(empty.exchange(nullptr), nullptr);
    GObjectPtr handle;
    GObjectPtr handleCopy(handle);
    EXPECT_TRUE(handleCopy.isEmpty());
    EXPECT_EQ(g_leafDestroyed, 0);
}

TEST_F(CountedPtrTest, TwoHoldersShareOneObject) {
    Leaf* leaf = new Leaf(1u);
    EXPECT_EQ(leaf->referenceCount(), -1);
    auto* first = new GCountedPtr(leaf);
    EXPECT_EQ(leaf->referenceCount(), 0);
    auto* second = new GCountedPtr(*first);
    EXPECT_EQ(leaf->referenceCount(), 1);
    delete first;
    EXPECT_EQ(g_leafDestroyed, 0);
    EXPECT_EQ(leaf->referenceCount(), 0);
    delete second;
    EXPECT_EQ(g_leafDestroyed, 1);
}

TEST_F(CountedPtrTest, AssigningTheSameObjectChangesNoCount) {
    Leaf* leaf = new Leaf;
    GCountedPtr a(leaf);
    // Both pointers are built from the raw address and still agree, because the count is kept in
    // the leaf and not beside the pointers.
    GCountedPtr b(leaf);
    EXPECT_EQ(leaf->referenceCount(), 1);
    a = a;
    EXPECT_EQ(leaf->referenceCount(), 1);
    a = b;
    EXPECT_EQ(leaf->referenceCount(), 1);
    a.assign(leaf);
    EXPECT_EQ(leaf->referenceCount(), 1);

    GObjectPtr h(leaf);
    GObjectPtr same(leaf);
    EXPECT_EQ(leaf->referenceCount(), 3);
    h = h;
    h = same;
    EXPECT_EQ(leaf->referenceCount(), 3);
}

TEST_F(CountedPtrTest, AssignmentLetsGoOfTheOldObject) {
    Leaf* first = new Leaf(1u);
    Leaf* second = new Leaf(2u);
    GCountedPtr a(first);
    GCountedPtr b(second);
    a = b;
    EXPECT_EQ(g_leafDestroyed, 1) << "the first object lost its last holder";
    EXPECT_EQ(second->referenceCount(), 1);
    a = GCountedPtr();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(second->referenceCount(), 0);
    // A move hands the reference over, so the count stays at 0 and b is left empty. Reading b
    // after the move is intended.
    GCountedPtr moved(std::move(b));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(second->referenceCount(), 0);
    moved.reset();
    EXPECT_EQ(g_leafDestroyed, 2);
}

TEST_F(CountedPtrTest, AssignmentKeepsAnObjectTheOldOneKeptAlive) {
    // The old object holds the only other reference to the new one.
    auto* outer = new Composite(1u);
    Leaf* inner = new Leaf(2u);
    outer->insert(inner);
    GCountedPtr p(outer);
    // The new object has to gain its reference before the old one is released. Here inner goes
    // from 0 to 1, then back to 0 as outer dies with its children; in the other order inner would
    // be destroyed before p could hold it.
    p.assign(inner);
    EXPECT_EQ(p.get(), inner);
    EXPECT_EQ(inner->referenceCount(), 0);
    EXPECT_EQ(g_leafDestroyed, 0);
}

TEST_F(CountedPtrTest, ExchangeHandsBackTheObjectOrACopy) {
    // Sole holder: the object itself comes back, unowned.
    Leaf* only = new Leaf(5u);
    GCountedPtr sole(only);
    Leaf* replacement = new Leaf(6u);
    // The count drops from 0 to -1 without a deletion, so the caller owns the result and has to
    // delete it.
    GObject* back = sole.exchange(replacement);
    EXPECT_EQ(back, only);
    EXPECT_EQ(back->referenceCount(), -1);
    EXPECT_EQ(sole.get(), replacement);
    EXPECT_EQ(replacement->referenceCount(), 0);
    delete back;
    EXPECT_EQ(g_leafDestroyed, 1);

    // One of two holders: a copy comes back, the object lives on.
    Leaf* shared = new Leaf(7u);
    GCountedPtr one(shared);
    GCountedPtr other(shared);
    // With a second holder the shared leaf can't be given away, so the caller gets a separate
    // object to delete, while the count of the original falls from 1 to 0.
    GObject* copy = one.exchange(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(copy->id(), 7u);
    EXPECT_EQ(copy->serialNumber(), shared->serialNumber());
    EXPECT_EQ(copy->referenceCount(), -1);
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(other.get(), shared);
    EXPECT_EQ(shared->referenceCount(), 0);
    delete copy;
    EXPECT_EQ(g_leafDestroyed, 2);
}

TEST_F(CountedPtrTest, DeepCopyObjectIsUnownedAndIndependent) {
    Leaf* leaf = new Leaf(8u);
    GCountedPtr p(leaf);
    GObject* copy = p.deepCopyObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, leaf);
    EXPECT_EQ(copy->referenceCount(), -1);
    EXPECT_EQ(copy->id(), 8u);
    delete copy;
    EXPECT_EQ(leaf->referenceCount(), 0);
}

TEST_F(CountedPtrTest, ClassOperations) {
    GCountedPtr p;
    EXPECT_EQ(p.isA(), classid::GCountedPtr);
    EXPECT_TRUE(p.isKindOf(classid::GCountedPtr));
    EXPECT_TRUE(p.isKindOf(classid::GObject));
    EXPECT_FALSE(p.isKindOf(classid::GEnableable));
    EXPECT_EQ(p.newSpecies(), nullptr);
    EXPECT_EQ(p.copy(), nullptr);
    EXPECT_EQ(GCountedPtr::createInstance(), nullptr);
}

TEST_F(CountedPtrTest, ArraysStartEmptyAndDieFromTheLast) {
    GCountedPtr* array = new GCountedPtr[3];
    ASSERT_NE(array, nullptr);
    std::vector<uint32_t> serials;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(array[i].isEmpty());
        Leaf* leaf = new Leaf(static_cast<uint32_t>(i));
        serials.push_back(leaf->serialNumber());
        array[i].assign(leaf);
    }
    delete[] array;
    // delete[] destroys elements from the last to the first, so the leaf in slot 2 dies first,
    // then 1, then 0; each pointer is the sole holder of its leaf.
    EXPECT_EQ(g_destroyedSerials, (std::vector<uint32_t>{serials[2], serials[1], serials[0]}));
}

TEST_F(CountedPtrTest, HandlesFollowTheSameRules) {
    Leaf* leaf = new Leaf(3u);
    {
        GObjectPtr a(leaf);
        EXPECT_EQ(leaf->referenceCount(), 0);
        {
            GObjectPtr b = a;
            EXPECT_EQ(leaf->referenceCount(), 1);
            GObjectPtr c;
            c = b;
            EXPECT_EQ(leaf->referenceCount(), 2);
            c = nullptr;
            EXPECT_EQ(leaf->referenceCount(), 1);
        }
        EXPECT_EQ(leaf->referenceCount(), 0);
        EXPECT_EQ(g_leafDestroyed, 0);
    }
    EXPECT_EQ(g_leafDestroyed, 1);

    // A typed handle converts to the general one.
    Leaf* typed = new Leaf(4u);
    LeafPtr leafHandle(typed);
    GObjectPtr general = leafHandle;
    EXPECT_EQ(general.get(), typed);
    EXPECT_EQ(typed->referenceCount(), 1);
}

TEST_F(CountedPtrTest, ReleaseHandsOverOnlyTheLastReference) {
    Leaf* leaf = new Leaf(9u);
    LeafPtr first(leaf);
    LeafPtr second(leaf);
    // Unlike exchange, release makes no copy while others hold the object: it gives up its
    // reference, 1 to 0, and returns null.
    EXPECT_EQ(first.release(), nullptr) << "another holder remains";
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(leaf->referenceCount(), 0);
    Leaf* next = new Leaf(10u);
    Leaf* handedOver = second.release(next);
    EXPECT_EQ(handedOver, leaf);
    EXPECT_EQ(leaf->referenceCount(), -1) << "unowned: the caller's now";
    EXPECT_EQ(second.get(), next);
    EXPECT_EQ(next->referenceCount(), 0);
    EXPECT_EQ(g_leafDestroyed, 0);
    delete handedOver;
}

TEST_F(CountedPtrTest, ManyThreadsHammerOneCount) {
    Leaf* leaf = new Leaf(11u);
    // This holder keeps the count from falling below 0 while the threads run, so none of their
    // releases can be the last one and delete the leaf under the others.
    GCountedPtr keeper(leaf);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads make 8 x 20000 = 160000 balanced rounds on one count. Odd threads raise it
        // by two through handles, even ones by one through direct calls; a single lost update
        // would leave a final value other than 0.
        threads.emplace_back([leaf, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2) {
                    GObjectPtr handle(leaf);
                    GObjectPtr copy = handle;
                } else {
                    leaf->addReference();
                    leaf->removeReference();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(leaf->referenceCount(), 0) << "no change was lost";
    EXPECT_EQ(g_leafDestroyed, 0);
}

TEST_F(CountedPtrTest, LastHolderOnAnotherThreadDeletesOnce) {
    for (int round = 0; round < 200; ++round) {
        Leaf* leaf = new Leaf;
        std::vector<GObjectPtr> handles(4, GObjectPtr(leaf));
        std::vector<std::thread> threads;
        // Each handle is moved, not copied, into its thread. A copy would leave references in the
        // vector, and the last release would then happen here at the end of the round instead of
        // on a thread. The lambda is mutable because reset changes the captured handle.
        for (GObjectPtr& handle : handles)
            threads.emplace_back([h = std::move(handle)]() mutable { h.reset(); });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(g_leafDestroyed, 200);
}

namespace {

// Persistence needs the test leaf in the class factory.
class CountedPtrStoreTest : public CountedPtrTest {
protected:
    // Restoring builds objects by class id through the factory, so both classes have to be known
    // before a test reads a record.
    void SetUp() override {
        CountedPtrTest::SetUp();
        ASSERT_TRUE(RWClassFactory::addClass(&Leaf::create, kLeafId, "TestCountedLeaf"));
        ASSERT_TRUE(RWClassFactory::addClass(&createPlain, kPlainId, "TestPlainCollectable"));
    }
    void TearDown() override {
        RWClassFactory::removeClass("TestCountedLeaf");
        RWClassFactory::removeClass("TestPlainCollectable");
        CountedPtrTest::TearDown();
    }

    // A collectable that is not a framework object.
    static constexpr RWCollectableId kPlainId = 0x5A10;
    // The factory can build this one, but a GCountedPtr can't hold it, which is the case the
    // foreign record further down needs.
    class Plain : public RWCollectable, public GHeapObject {
    public:
        RWCollectableId isA() const override { return kPlainId; }
    };
    static RWCollectable* createPlain() { return new Plain; }

    static std::vector<uint8_t> save(const GCountedPtr& p) {
        RWMemorySink sink;
        RWbostream out(sink);
        p.saveGuts(out);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
        // returning bytes can't do.
        EXPECT_TRUE(out.good());
        return sink.bytes();
    }
    static void restore(GCountedPtr& p, const std::vector<uint8_t>& bytes) {
        RWbistream in(bytes.data(), bytes.size());
        p.restoreGuts(in);
    }
};

}  // namespace

TEST_F(CountedPtrStoreTest, WritesTheHeldObjectsRecordAndNothingElse) {
    Leaf* leaf = new Leaf(0x21u);
    leaf->setSerialNumber(0x31);
    GCountedPtr p(leaf);
    // Numbers go low byte first, so 0x5A01 is written 01 5A. The record comes to 25 bytes: 4 for
    // the opening, 12 and 8 for the two parts, 1 for the closing marker.
    const std::vector<uint8_t> expected = {
        ':', 0x01, 0x5A, '{',                  // new object of class 0x5A01
        1, 0, 0, 0, 0x21, 0, 0, 0, 0x31, 0, 0, 0,  // root part
        1, 0, 0, 0, 1, 0, 0, 0,                // enabled part
        '}'};
    EXPECT_EQ(save(p), expected);
    EXPECT_EQ(save(GCountedPtr()), (std::vector<uint8_t>{'@', 0, 0, 0, 0}));
}

TEST_F(CountedPtrStoreTest, SizeIsTheRecordsSize) {
    GCountedPtr p(new Leaf(1u));
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const std::string path = "qv_counted_ptr_size.bin";
    {
        RWFile file(path.c_str(), "wb");
        ASSERT_TRUE(file.isValid());
        p.saveGuts(file);
    }
    RWFile file(path.c_str(), "rb");
    EXPECT_EQ(file.Size(), static_cast<int64_t>(p.binaryStoreSize()));
    // A file save puts a 4-byte magic and a 2-byte class id before the leaf's own data, which is
    // all that leafStoreSize counts.
    EXPECT_EQ(p.binaryStoreSize(), 4u + 2u + leafStoreSize());
    std::remove(path.c_str());
}

TEST_F(CountedPtrStoreTest, RestoreReplacesAndReleasesTheOldObject) {
    Leaf* stored = new Leaf(0x44u);
    GCountedPtr source(stored);
    const std::vector<uint8_t> bytes = save(source);

    GCountedPtr target(new Leaf(1u));
    restore(target, bytes);
    EXPECT_EQ(g_leafDestroyed, 1) << "the old object had no other holder";
    ASSERT_FALSE(target.isEmpty());
    EXPECT_NE(target.get(), stored);
    EXPECT_EQ(target->isA(), kLeafId);
    EXPECT_EQ(target->id(), 0x44u);
    EXPECT_EQ(target->serialNumber(), stored->serialNumber());
    EXPECT_EQ(target->referenceCount(), 0);
}

TEST_F(CountedPtrStoreTest, NilRecordEmptiesThePointer) {
    Leaf* shared = new Leaf(2u);
    GCountedPtr other(shared);
    GCountedPtr target(shared);
    restore(target, {'@', 0, 0, 0, 0});
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(shared->referenceCount(), 0) << "released, alive in the other holder";

    GCountedPtr sole(new Leaf(3u));
    restore(sole, {'@', 0, 0, 0, 0});
    EXPECT_TRUE(sole.isEmpty());
    EXPECT_EQ(g_leafDestroyed, 1);
}

TEST_F(CountedPtrStoreTest, DamagedOrForeignRecordsRestoreEmpty) {
    const std::vector<uint8_t> good = save(GCountedPtr(new Leaf(5u)));
    // Every truncation of a valid record before its closing marker.
    for (std::size_t n = 0; n + 1 < good.size(); ++n) {
        // Starting from a held leaf gives the check its force: the emptiness has to come from the
        // restore. For a 25-byte record n runs from 0 to 23, so even the longest cut lacks a data
        // byte as well as the marker.
        GCountedPtr p(new Leaf(6u));
        restore(p, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_TRUE(p.isEmpty()) << "cut after " << n << " bytes";
    }
    // A record of a collectable that is not a framework object.
    GCountedPtr p(new Leaf(7u));
    // 0x5A10, low byte first, is the registered plain class: the factory knows it, and the pointer
    // still ends up empty.
    restore(p, {':', 0x10, 0x5A, '{', '}'});
    EXPECT_TRUE(p.isEmpty());
    // A class nobody registered, and a bad marker.
    restore(p, {':', 0x7F, 0x5A, '{', '}'});
    EXPECT_TRUE(p.isEmpty());
    restore(p, {'#', 0, 0});
    EXPECT_TRUE(p.isEmpty());
}
