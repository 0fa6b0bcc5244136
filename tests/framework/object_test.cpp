/*
 * Checks what the base classes give every framework object, using small leaf, pen and composite
 * classes: serial numbers, reference counts, stored form, class tests, comparison, the container
 * calls on a single leaf, copying and failed allocation. Stored forms are checked from both sides:
 * guts are saved to memory and compared with expected words, and hand-made words are fed to
 * restoreGuts. Counts start at -1 for an object without a holder, and the first holder brings 0.
 * The serial sequence is shared by the whole program, so tests that set it go through a fixture
 * that puts it back.
 */
#include <cstring>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "framework/class_ids.h"
#include "framework/enableable.h"
#include "framework/object.h"
#include "framework/object_iterator.h"
#include "object_test_classes.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>
#include "support/scratch_store.h"

using namespace testclasses;

namespace {

class ObjectTest : public HeapBalanceTest {};

using qvtest::le32;

// Calls saveGuts directly, so the bytes hold the object's data without the class id and framing of
// an object record. The virtual call includes the parts of all its class levels.
std::vector<uint8_t> saveToMemory(const GObject& object) {
    RWMemorySink sink;
    RWbostream stream(sink);
    object.saveGuts(stream);
    EXPECT_TRUE(stream.good());
    return sink.bytes();
}

template <class T>
void restoreFromMemory(T& object, const std::vector<uint8_t>& bytes) {
    // The stream reads from the caller's bytes, which have to outlive it. The state after reading
    // is not checked, because several tests pass data that is too short or of an unknown version.
    RWbistream stream(bytes.data(), bytes.size());
    object.restoreGuts(stream);
}

// Serial numbers are driver-wide; tests that move the sequence put it back.
class SerialSequenceTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // Peeking does not use up a number, so the sequence continues after the test as if it had
        // not been moved.
        saved_ = GObject::peekNextSerialNumber();
    }
    void TearDown() override {
        GObject::setNextSerialNumber(saved_);
        ObjectTest::TearDown();
    }

private:
    uint32_t saved_ = 0;
};

}  // namespace

TEST_F(SerialSequenceTest, StartsAtOneAndRunsOn) {
    // Setting the next number to 0 restarts the sequence. Zero itself is skipped, so the first
    // object gets 1.
    GObject::setNextSerialNumber(0);
    Leaf a, b, c;
    EXPECT_EQ(a.serialNumber(), 1u);
    EXPECT_EQ(b.serialNumber(), 2u);
    EXPECT_EQ(c.serialNumber(), 3u);
}

TEST_F(SerialSequenceTest, WrapsPastTheLastNumberToOneNeverZero) {
    // The first object takes the highest 32-bit number. The next step overflows to 0, which is
    // skipped because a serial of 0 stands for none, and the second object gets 1.
    GObject::setNextSerialNumber(0xFFFFFFFFu);
    Leaf last, wrapped;
    EXPECT_EQ(last.serialNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(wrapped.serialNumber(), 1u);
}

TEST_F(ObjectTest, ConstructionCopyAndAssignment) {
    Leaf plain;
    EXPECT_EQ(plain.id(), 0u);
    EXPECT_EQ(plain.referenceCount(), -1);

    Leaf source(42u);
    EXPECT_EQ(source.id(), 42u);
    EXPECT_NE(source.serialNumber(), plain.serialNumber());
    // Raises the count from -1 to 0, so the checks below can tell a copied count (0) from a fresh
    // one (-1).
    source.addReference();  // pretend a holder has it

    Leaf copied(source);
    EXPECT_EQ(copied.id(), 42u);
    EXPECT_EQ(copied.serialNumber(), source.serialNumber());
    EXPECT_EQ(copied.referenceCount(), -1) << "a copy is always unowned";

    // Two references bring the count from -1 to 1. The source stands at 0, so an assignment that
    // copied the count would show up.
    plain.addReference();
    plain.addReference();
    plain = source;
    EXPECT_EQ(plain.id(), 42u);
    EXPECT_EQ(plain.serialNumber(), source.serialNumber());
    EXPECT_EQ(plain.referenceCount(), 1) << "assignment leaves the count alone";

    const uint32_t serial = plain.serialNumber();
    // Self-assignment must neither draw a new serial number nor lose the present one.
    plain = plain;
    EXPECT_EQ(plain.serialNumber(), serial);
    // Gives back the references taken by hand, from 0 to -1 for source and from 1 to -1 for plain,
    // before these stack objects are destroyed.
    source.removeReference();
    plain.removeReference();
    plain.removeReference();
}

TEST_F(ObjectTest, RootPartStoredForm) {
    Leaf leaf(0x01020304u);
    leaf.setSerialNumber(0xA0B0C0D0u);
    // The qualified call bypasses the virtual functions and measures the root part alone: version,
    // id and serial number at 4 bytes each. The whole leaf takes 20.
    EXPECT_EQ(leaf.GObject::binaryStoreSize(), 12u);
    RWMemorySink sink;
    RWbostream stream(sink);
    leaf.GObject::saveGuts(stream);
    // All four bytes of the id and of the serial differ, so a wrong byte order would be seen. The
    // id 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(sink.bytes(), le32({1, 0x01020304u, 0xA0B0C0D0u}));
}

TEST_F(ObjectTest, RootPartRestoreRules) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t id;
        uint32_t serial;
    };
    // Differs from the stored serial 55, and the id 5 differs from the stored 9, so each case
    // shows which of the two sources won.
    const uint32_t ownSerial = 777;
    // The root part is applied as a whole or not at all. With the words 1 and 9 the version and
    // the id can be read, but the serial is missing, so the id stays 5. A complete part with
    // serial 0 sets the id to 9 and keeps the object's own serial.
    const Case cases[] = {
        {"stored serial replaces", le32({1, 9, 55}), 9, 55},
        {"stored serial 0 keeps own", le32({1, 9, 0}), 9, ownSerial},
        {"unknown version changes nothing", le32({2, 9, 55}), 5, ownSerial},
        {"version 0 changes nothing", le32({0, 9, 55}), 5, ownSerial},
        {"ends inside the part", le32({1, 9}), 5, ownSerial},
        {"ends after two bytes of the id", {1, 0, 0, 0, 9, 0}, 5, ownSerial},
        {"empty", {}, 5, ownSerial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Leaf vstreamLeaf(5u);
        vstreamLeaf.setSerialNumber(ownSerial);
        // The cast changes the static type only. The virtual call still runs the leaf's full
        // restoreGuts, which finds no data for its own part, so the checks look at nothing but id
        // and serial.
        restoreFromMemory(static_cast<GObject&>(vstreamLeaf), c.bytes);
        EXPECT_EQ(vstreamLeaf.id(), c.id);
        EXPECT_EQ(vstreamLeaf.serialNumber(), c.serial);
    }
}

TEST_F(ObjectTest, RootPartOnAFile) {
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const std::string path = "qv_object_root_part.bin";
    Leaf stored(31u);
    stored.setSerialNumber(4096);
    {
        // The inner block closes the file before it is opened again for reading, so that
        // everything written has arrived.
        RWFile file(path.c_str(), "wb");
        ASSERT_TRUE(file.isValid());
        stored.GObject::saveGuts(file);
    }
    {
        RWFile file(path.c_str(), "rb");
        ASSERT_TRUE(file.isValid());
        EXPECT_EQ(file.Size(), 12);
        Leaf restored(1u);
        restored.GObject::restoreGuts(file);
        EXPECT_EQ(restored.id(), 31u);
        EXPECT_EQ(restored.serialNumber(), 4096u);
    }
    {
        // Too short: the part is not used.
        RWFile file(path.c_str(), "wb");
        // Opening with "wb" empties the file, and these two words leave 8 of the 12 bytes: a
        // version and an id without a serial.
        EXPECT_TRUE(file.Write(1u));
        EXPECT_TRUE(file.Write(31u));
    }
    {
        RWFile file(path.c_str(), "rb");
        Leaf restored(1u);
        // The constructor's serial is noted first, because a failed restore must keep it along
        // with the id 1.
        const uint32_t serial = restored.serialNumber();
        restored.GObject::restoreGuts(file);
        EXPECT_EQ(restored.id(), 1u);
        EXPECT_EQ(restored.serialNumber(), serial);
    }
    std::remove(path.c_str());
}

TEST_F(ObjectTest, EnableableStoredFormAndRestore) {
    Leaf leaf(7u);
    leaf.setSerialNumber(70);
    leaf.setEnabled(0);
    // The 12 bytes of the root part, plus a version and the enabled flag at 4 bytes each.
    EXPECT_EQ(leaf.binaryStoreSize(), 20u);
    const std::vector<uint8_t> bytes = saveToMemory(leaf);
    EXPECT_EQ(bytes, le32({1, 7, 70, 1, 0}));

    Leaf restored;
    restoreFromMemory(restored, bytes);
    EXPECT_EQ(restored.id(), 7u);
    EXPECT_EQ(restored.serialNumber(), 70u);
    EXPECT_EQ(restored.enabledFlag(), 0);

    // Its own version unknown: the flag stays, the root part is read.
    Leaf other;
    // Each level checks its own version. Root version 1 is accepted and sets id 8, while version 2
    // at the second level makes the reader ignore the stored 0, so the flag keeps the
    // constructor's 1.
    restoreFromMemory(other, le32({1, 8, 80, 2, 0}));
    EXPECT_EQ(other.id(), 8u);
    EXPECT_EQ(other.enabledFlag(), 1);
}

TEST_F(ObjectTest, GraphicAttributeStoredForm) {
    PenLike pen(160u);
    pen.setSerialNumber(3);
    // Adds one more word to the 20 bytes: the graphic attribute level stores a version and no data
    // of its own.
    EXPECT_EQ(pen.binaryStoreSize(), 24u);
    const std::vector<uint8_t> bytes = saveToMemory(pen);
    EXPECT_EQ(bytes, le32({1, 160, 3, 1, 1, 1}));

    // The level's own version is read and ignored.
    PenLike restored;
    // Version 9 at the last level does not undo anything. The flag 0 from the level before it is
    // kept, in contrast to the unknown version in the enableable test.
    restoreFromMemory(restored, le32({1, 161, 4, 1, 0, 9}));
    EXPECT_EQ(restored.id(), 161u);
    EXPECT_EQ(restored.enabledFlag(), 0);
}

TEST_F(ObjectTest, StoredFormsRoundTripOnPortableText) {
    PenLike pen(0x40000018u);
    pen.setEnabled(0);
    RWMemorySink sink;
    {
        RWpostream out(sink);
        pen.saveGuts(out);
        ASSERT_TRUE(out.good());
    }
    const std::vector<uint8_t> text = sink.bytes();
    RWpistream in(text.data(), text.size());
    PenLike restored;
    restored.restoreGuts(in);
    // Still good after the last field, so the reader took the text apart just as the writer had
    // put it together and did not run past the end.
    EXPECT_TRUE(in.good());
    EXPECT_EQ(restored.id(), pen.id());
    EXPECT_EQ(restored.serialNumber(), pen.serialNumber());
    EXPECT_EQ(restored.enabledFlag(), 0);
}

TEST_F(ObjectTest, KindTestsFollowEachClassChain) {
    Leaf leaf;
    PenLike pen;
    Composite composite;
    struct Case {
        const GObject* object;
        RWCollectableId classId;
        bool expected;
    };
    // A class is of its own kind and of the kind of every base. Leaf and PenLike share GEnableable
    // but are not of each other's kind, and Composite descends from GObject without GEnableable.
    const Case cases[] = {
        {&leaf, kLeafId, true},
        {&leaf, classid::GEnableable, true},
        {&leaf, classid::GObject, true},
        {&leaf, classid::GGraphicAttribute, false},
        {&leaf, kPenLikeId, false},
        {&pen, kPenLikeId, true},
        {&pen, classid::GGraphicAttribute, true},
        {&pen, classid::GEnableable, true},
        {&pen, classid::GObject, true},
        {&pen, kLeafId, false},
        {&composite, classid::GObject, true},
        {&composite, classid::GEnableable, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->isKindOf(c.classId), c.expected) << c.object->isA() << " kind of " << c.classId;
}

TEST_F(ObjectTest, AbstractBasesAnswerTheirOwnIds) {
    // Overrides nothing, so each unqualified call below reaches the nearest base that has an
    // answer. Qualified calls ask one level at a time.
    struct Bare : GGraphicAttribute {};
    Bare bare;
    EXPECT_EQ(bare.GObject::isA(), classid::GObject);
    EXPECT_EQ(bare.GEnableable::isA(), classid::GEnableable);
    EXPECT_EQ(bare.isA(), classid::GGraphicAttribute);
    EXPECT_TRUE(bare.isKindOf(classid::GGraphicAttribute));
    EXPECT_TRUE(bare.isKindOf(classid::GEnableable));
    EXPECT_TRUE(bare.isKindOf(classid::GObject));
    EXPECT_EQ(bare.newSpecies(), nullptr);
    EXPECT_EQ(bare.copy(), nullptr);
    // A deep copy starts from copy, which has nothing to make here, so null has to pass through
    // without being used.
    EXPECT_EQ(bare.deepCopy(), nullptr);
}

TEST_F(ObjectTest, EqualityHashAndOrder) {
    // The pen has the same id as a and b but another class. It separates equals, which compares
    // ids, from isEqual, which also compares classes.
    Leaf a(5u), b(5u), c(6u);
    PenLike pen(5u);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.differs(b));
    EXPECT_TRUE(a.differs(c));
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(&c));
    EXPECT_FALSE(a.isEqual(&pen)) << "same id, other class";
    EXPECT_TRUE(a.equals(pen)) << "equals does not look at the class";
    EXPECT_FALSE(a.isEqual(nullptr));

    EXPECT_EQ(a.compareTo(&a), 0);
    // Objects are ordered by address and not by id, so two with the same id do not compare as 0.
    // The expected sign is worked out from the addresses because the placement on the stack is not
    // fixed.
    EXPECT_EQ(a.compareTo(&b), reinterpret_cast<uintptr_t>(&a) < reinterpret_cast<uintptr_t>(&b) ? -1 : 1);
    EXPECT_EQ(b.compareTo(&a), -a.compareTo(&b));
    const auto address = reinterpret_cast<uintptr_t>(&a);
    // An address of 0x1000, for example, gives 0x1000 ^ 0x200 = 0x1200. The cast then keeps the
    // low 32 bits on a 64-bit platform.
    EXPECT_EQ(a.hash(), static_cast<uint32_t>(address ^ (address >> 3)));
}

TEST_F(ObjectTest, EnableableAssign) {
    Leaf target(5u);
    Leaf sameId(5u);
    sameId.setEnabled(0);
    const uint32_t serial = target.serialNumber();
    // The result is the source's enabled flag, 0, and not the target's, which stays 1. Equal ids
    // end the assignment before anything is copied, including the serial.
    EXPECT_EQ(target.assign(sameId), 0);
    EXPECT_EQ(target.enabledFlag(), 1) << "nothing copied from an equal object";
    EXPECT_EQ(target.serialNumber(), serial);

    Leaf other(9u);
    other.setEnabled(0);
    EXPECT_EQ(target.assign(other), 0);
    EXPECT_EQ(target.id(), 9u);
    EXPECT_EQ(target.serialNumber(), other.serialNumber());
    EXPECT_EQ(target.enabledFlag(), 0);

    Leaf third(10u);
    // A flag of 5 shows that the result is the stored value itself and not a yes or no, which the
    // earlier zeros could not tell.
    third.setEnabled(5);
    EXPECT_EQ(target.assign(third), 5);
}

TEST_F(ObjectTest, LeafContainerProtocol) {
    Leaf* leaf = new Leaf(12u);
    // The holder brings the count to 0. Without it, the first temporary reference handed out below
    // would be the only one and would take the leaf with it when released.
    GCountedPtr holder(leaf);  // findRef and select hand out references to a held leaf
    Leaf replacement(13u);

    EXPECT_EQ(leaf->findById(12), leaf);
    EXPECT_EQ(leaf->findById(13), nullptr);
    EXPECT_EQ(leaf->findByClass(kLeafId), leaf);
    EXPECT_EQ(leaf->findByClass(kPenLikeId), nullptr);
    EXPECT_EQ(leaf->findByKind(classid::GEnableable), leaf);
    EXPECT_EQ(leaf->findByKind(classid::GGraphicAttribute), nullptr);
    EXPECT_EQ(leaf->findEqual(Leaf(12u)), leaf);
    EXPECT_EQ(leaf->findEqual(replacement), nullptr);

    // A leaf has no children, and it does not treat itself as one. Removing it from itself
    // therefore answers null, although the find calls above do match the leaf itself.
    EXPECT_EQ(leaf->remove(leaf), nullptr);
    EXPECT_EQ(leaf->removeById(12), nullptr);
    EXPECT_EQ(leaf->removeByClass(kLeafId), nullptr);
    EXPECT_EQ(leaf->replaceById(12, &replacement), 0);
    EXPECT_EQ(leaf->replaceByClass(kLeafId, &replacement), 0);
    EXPECT_EQ(leaf->replace(leaf, &replacement), 0);
    EXPECT_EQ(leaf->replaceByKind(classid::GObject, &replacement), 0);
    EXPECT_TRUE(leaf->removeRef(leaf).isEmpty());
    EXPECT_TRUE(leaf->removeRefById(12).isEmpty());
    EXPECT_TRUE(leaf->removeRefByClass(kLeafId).isEmpty());
    EXPECT_EQ(leaf->replaceRefById(12, GObjectPtr()), 0);
    EXPECT_EQ(leaf->replaceRefByClass(kLeafId, GObjectPtr()), 0);
    // The calls that add must do nothing on a leaf. The replacement lives on the stack, so a
    // reference kept here would also be a danger to it; its count of -1 below proves that none was
    // taken.
    leaf->insert(&replacement);
    leaf->prepend(&replacement);
    leaf->insertRef(GObjectPtr());
    leaf->prependRef(GObjectPtr());
    leaf->clear();
    EXPECT_EQ(replacement.referenceCount(), -1) << "a leaf keeps nothing";

    EXPECT_EQ(leaf->asComposite(), nullptr);
    // A leaf counts itself as one entry, yet its iterator below has nothing to visit.
    EXPECT_EQ(leaf->entries(), 1u);
    EXPECT_EQ(leaf->totalEntries(), 1u);
    EXPECT_EQ(leaf->typeCode(), kLeafId);

    GObjectIterator* it = leaf->createIterator();
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->advance());
    EXPECT_EQ(it->current(), nullptr);
    EXPECT_TRUE(it->currentRef().isEmpty());
    EXPECT_TRUE(it->removeCurrent().isEmpty());
    EXPECT_FALSE(it->next());
    // The caller owns the iterator and has to delete it.
    delete it;

    {
        GObjectPtr found = leaf->findRefById(12);
        EXPECT_EQ(found.get(), leaf);
        EXPECT_EQ(leaf->referenceCount(), 1);
        EXPECT_TRUE(leaf->findRefById(13).isEmpty());
        // The returned pointer is a temporary that lets go at the end of the statement, so these
        // calls leave the count as found set it.
        EXPECT_EQ(leaf->findRefByClass(kLeafId).get(), leaf);
        EXPECT_EQ(leaf->findRefEqual(Leaf(12u)).get(), leaf);
        EXPECT_TRUE(leaf->findRefEqual(replacement).isEmpty());
    }
    EXPECT_EQ(leaf->referenceCount(), 0);

    // Declared after holder and therefore destroyed first: the bag gives back its references while
    // the holder still keeps the leaf alive.
    Composite bag;
    EXPECT_EQ(leaf->collectById(12, &bag), &bag);
    EXPECT_EQ(leaf->collectById(13, &bag), &bag);
    EXPECT_EQ(leaf->collectByClass(kLeafId, &bag), &bag);
    EXPECT_EQ(leaf->collectByKind(classid::GGraphicAttribute, &bag), &bag);
    EXPECT_EQ(leaf->collectById(12, nullptr), nullptr);
    // The calls for id 12 and for the leaf's class match, the other two do not. The same leaf is
    // added twice without a test for duplicates, so its count goes from 0 to 2.
    EXPECT_EQ(bag.entries(), 2u);
    EXPECT_EQ(bag.child(0), leaf);
    EXPECT_EQ(leaf->referenceCount(), 2);
}

TEST_F(ObjectTest, SelectOnALeafMakesAPersistentComposite) {
    // The framework's composite answers for select; until it is registered
    // the test composite stands in for it under the same id and name.
    const bool standIn = !RWClassFactory::isRegistered(classid::MPersistentComposite);
    if (standIn) {
        ASSERT_TRUE(RWClassFactory::addClass(&Composite::create, classid::MPersistentComposite,
                                             "MPersistentComposite"));
    }
    {
        Leaf* leaf = new Leaf(12u);
        // Keeps the leaf alive while selections come and go. The end of this block releases it, so
        // the count of destroyed leaves can be checked right after.
        GCountedPtr holder(leaf);
        EXPECT_EQ(leaf->selectById(13), nullptr);
        EXPECT_EQ(leaf->selectByClass(kPenLikeId), nullptr);
        EXPECT_EQ(leaf->selectByKind(classid::GGraphicAttribute), nullptr);

        using Select = GObject* (*)(GObject*);
        // Lambdas without captures convert to plain function pointers, so one loop can run the
        // same checks on all three ways of selecting.
        const Select selects[] = {
            [](GObject* o) { return o->selectById(12); },
            [](GObject* o) { return o->selectByClass(kLeafId); },
            [](GObject* o) { return o->selectByKind(classid::GEnableable); },
        };
        for (Select select : selects) {
            GObject* selection = select(leaf);
            ASSERT_NE(selection, nullptr);
            EXPECT_TRUE(selection->isKindOf(classid::GObject));
            EXPECT_EQ(selection->entries(), 1u);
            GObjectIterator* it = selection->createIterator();
            ASSERT_TRUE(it->advance());
            EXPECT_EQ(it->current(), leaf) << "the leaf itself, not a copy";
            // One reference from the holder and one from the selection: -1 + 2 = 1.
            EXPECT_EQ(leaf->referenceCount(), 1);
            delete it;
            // The selection was made for the caller and has no holder, so it is deleted by hand.
            // That returns the leaf's count to 0 and does not destroy it.
            delete selection;
            EXPECT_EQ(leaf->referenceCount(), 0);
        }
    }
    EXPECT_EQ(g_leafDestroyed, 1);
    if (standIn) RWClassFactory::removeClass("MPersistentComposite");
}

TEST_F(ObjectTest, DeepCopyOfALeafIsItsCopy) {
    Leaf leaf(3u);
    GObject* copied = leaf.deepCopy();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, &leaf);
    EXPECT_EQ(copied->isA(), kLeafId);
    EXPECT_EQ(copied->id(), 3u);
    EXPECT_EQ(copied->serialNumber(), leaf.serialNumber());
    EXPECT_EQ(copied->referenceCount(), -1);
    delete copied;
}

TEST_F(ObjectTest, DeepCopyOfACompositeRenewsCompositeSerials) {
    auto* root = new Composite(40u);
    auto* first = new Leaf(41u);
    auto* nested = new Composite(42u);
    auto* second = new Leaf(43u);
    root->insert(first);
    root->insert(nested);
    nested->insert(second);
    // Holding the root is enough to free the whole tree, since each composite holds its children
    // by reference.
    GCountedPtr holder(root);

    GObject* copied = root->deepCopy();
    ASSERT_NE(copied, nullptr);
    auto* copy = dynamic_cast<Composite*>(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id(), 40u);
    // A copied composite draws a new serial at every depth, while copied leaves keep the serial of
    // their source. The checks below follow both rules one level further down.
    EXPECT_NE(copy->serialNumber(), root->serialNumber());
    ASSERT_EQ(copy->entries(), 2u);
    EXPECT_NE(copy->child(0), first);
    EXPECT_EQ(copy->child(0)->id(), 41u);
    EXPECT_EQ(copy->child(0)->serialNumber(), first->serialNumber()) << "leaves keep their serials";
    auto* nestedCopy = dynamic_cast<Composite*>(copy->child(1));
    ASSERT_NE(nestedCopy, nullptr);
    EXPECT_NE(nestedCopy, nested);
    EXPECT_EQ(nestedCopy->id(), 42u);
    EXPECT_NE(nestedCopy->serialNumber(), nested->serialNumber());
    ASSERT_EQ(nestedCopy->entries(), 1u);
    EXPECT_EQ(nestedCopy->child(0)->serialNumber(), second->serialNumber());
    EXPECT_EQ(first->referenceCount(), 0) << "the source's children are not shared";
    // Frees the copied tree with its two leaves, which the next line counts. The two source leaves
    // are still held by root and are not in that number.
    delete copied;
    EXPECT_EQ(g_leafDestroyed, 2);
}

TEST_F(ObjectTest, ClearSerialNumbersWalksTheTree) {
    auto* root = new Composite(1u);
    auto* nested = new Composite(2u);
    root->insert(new Leaf(3u));
    root->insert(nested);
    nested->insert(new Leaf(4u));
    GCountedPtr holder(root);
    // Starts at the root and must reach leaves and composites alike, down to the leaf with id 4 on
    // the second level.
    root->clearSerialNumbers();
    EXPECT_EQ(root->serialNumber(), 0u);
    EXPECT_EQ(root->child(0)->serialNumber(), 0u);
    EXPECT_EQ(nested->serialNumber(), 0u);
    EXPECT_EQ(nested->child(0)->serialNumber(), 0u);

    Leaf leaf;
    leaf.clearSerialNumbers();
    EXPECT_EQ(leaf.serialNumber(), 0u);
    // Draws the next number from the shared sequence, which does not give out 0.
    leaf.assignSerialNumber();
    EXPECT_NE(leaf.serialNumber(), 0u);
}

TEST_F(ObjectTest, AllocationFailureAnswersNull) {
    // An argument of 1 makes the very next allocation fail, and 0 switches this off again. When
    // the allocation answers null, the new expression skips the constructor and yields null.
    QVEng_FailAllocationAfter(1, 0);
    Leaf* leaf = new Leaf(1u);
    QVEng_FailAllocationAfter(0, 0);
    EXPECT_EQ(leaf, nullptr);

    QVEng_FailAllocationAfter(1, 0);
    // The temporary leaf lives on the stack, so the failing allocation is that of the iterator.
    // The failure is switched off before the check, which might need memory itself.
    GObjectIterator* it = Leaf().createIterator();
    QVEng_FailAllocationAfter(0, 0);
    EXPECT_EQ(it, nullptr);
}
