// Object records on the file carrier and both virtual streams: byte forms,
// shared references, names, versions, and damaged input.
#include "classlib/bstream.h"
#include "classlib/cstring.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "engine/testing.h"
#include "framework/counted_ptr.h"
#include "framework/object.h"
#include "support/carriers.h"
#include "support/heap_balance.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// These ids are written into a record as two bytes. StoredLeaf, for example, is stored as 01 5B in
// the file and binary forms and as the decimal text 23297 in the portable form.
constexpr RWCollectableId kStoredLeafId = 0x5B01;
constexpr RWCollectableId kStoredPairId = 0x5B02;
// The value of this id makes the carriers store the class by its name instead of its number.
// NamedLeaf differs from StoredLeaf in nothing else that is stored.
constexpr RWCollectableId kNamedLeafId = 0x9000;
constexpr RWCollectableId kEmbeddingId = 0x5B03;
// SetUp does not register this id, so a record that carries it reaches a reader that has no create
// function for it.
constexpr RWCollectableId kUnregisteredId = 0x5B7F;
constexpr uint32_t kVersion = 1;

// The version the leaves write; a test sets 2 to make data a reader of
// version 1 does not know.
uint32_t gLeafWriteVersion = kVersion;

// A leaf with a number and a text.
class StoredLeaf : public GObject {
public:
    // A default-made leaf holds -7 and "default". No test stores these values, so finding them
    // after a restore proves that the leaf's own part was not applied.
    StoredLeaf() = default;
    StoredLeaf(int32_t value, const char* text) : value(value), text(text) {}
    GObject* newSpecies() const override { return new StoredLeaf; }
    GObject* copy() const override { return new StoredLeaf(*this); }
    RWCollectableId isA() const override { return kStoredLeafId; }
    // Must match what saveGuts(RWFile&) writes. For the text "ab" that is 12 bytes of root part, 4
    // for the version, 4 for the value and 6 for the string (a 4-byte length and two characters),
    // 26 in all.
    uint32_t binaryStoreSize() const override {
        return GObject::binaryStoreSize() + 4 + 4 + static_cast<uint32_t>(text.binaryStoreSize());
    }
    // The order of root part, version, value and text is the stored format. The file form of
    // restoreGuts reads in the same order, so a change here needs the same change there and in
    // binaryStoreSize.
    void saveGuts(RWFile& f) const override {
        GObject::saveGuts(f);
        (void)f.Write(static_cast<unsigned>(gLeafWriteVersion));  // the file's error flag keeps a failure
        (void)f.Write(static_cast<int>(value));
        text.saveOn(f);
    }
    void saveGuts(RWvostream& s) const override {
        GObject::saveGuts(s);
        // The casts choose the stream's long operators. On the binary stream each of these numbers
        // takes four bytes, the same as in the file form.
        s << static_cast<unsigned long>(gLeafWriteVersion) << static_cast<long>(value) << text;
    }
    void restoreGuts(RWFile& f) override {
        GObject::restoreGuts(f);
        unsigned version = 0;
        // Returning here leaves the number and text as the constructor set them, while the root
        // part read above stays applied. The rest of the record is not consumed.
        if (!f.Read(version) || version != kVersion) return;
        int v = 0;
        // Reading into a local first means that a record which ends inside the number leaves the
        // old value in place.
        if (f.Read(v)) value = v;
        text.restoreFrom(f);
    }
    void restoreGuts(RWvistream& s) override {
        GObject::restoreGuts(s);
        unsigned long version = 0;
        s >> version;
        // The stream operators return no success flag of their own here, so the state is tested
        // before the version is believed. After a failed read the version would still be 0.
        if (!s.good() || version != kVersion) return;
        long v = 0;
        s >> v;
        if (s.good()) value = static_cast<int32_t>(v);
        s >> text;
    }
    static RWCollectable* create() { return new StoredLeaf; }

    int32_t value = -7;
    RWCString text{"default"};
};

// Inherits both saveGuts and restoreGuts, so its data has the layout of a StoredLeaf. The class id
// returned by isA alone decides how the record names its class.
class NamedLeaf : public StoredLeaf {
public:
    using StoredLeaf::StoredLeaf;
    RWCollectableId isA() const override { return kNamedLeafId; }
    static RWCollectable* create() { return new NamedLeaf; }
};

// Two children in counted pointers, written as object records.
class StoredPair : public GObject {
public:
    StoredPair() = default;
    // The counted pointers take a reference to each child, so children must come from new and may
    // be shared with other holders. Null is allowed and is stored as a null record.
    StoredPair(GObject* a, GObject* b) : first(a), second(b) {}
    RWCollectableId isA() const override { return kStoredPairId; }
    uint32_t binaryStoreSize() const override {
        // The nested size calls take part in the numbering of the outermost recursiveStoreSize
        // call. A child met a second time therefore counts as a 6-byte back reference and not as a
        // whole record, which keeps the size equal to the file written.
        return GObject::binaryStoreSize() + 4 + recursiveStoreSize(first.get()) + recursiveStoreSize(second.get());
    }
    template <class Out>
    void saveChildren(Out& out) const {
        // The first child must be saved before the second, because objects are numbered in the
        // order they are met. A shared child is written in full at its first place and as a
        // reference to that number at the second.
        recursiveSaveOn(out, first.get());
        recursiveSaveOn(out, second.get());
    }
    template <class In>
    void restoreChildren(In& in) {
        // Reads in the order saveChildren wrote. A child that is refused comes back as null, which
        // leaves that pointer empty while the pair itself is still returned.
        first.assign(restoreObjectAs<GObject>(in));
        second.assign(restoreObjectAs<GObject>(in));
    }
    // One template serves the file and the virtual streams. The four virtual functions below only
    // forward to it, so the two kinds of carrier cannot drift apart in field order.
    template <class Out>
    void save(Out& out) const {
        GObject::saveGuts(out);
        rwSaveVersion(out, kVersion);
        saveChildren(out);
    }
    template <class In>
    void restore(In& in) {
        GObject::restoreGuts(in);
        uint32_t version = 0;
        // With a failed or unknown version no child is read, so both pointers keep their empty
        // default.
        if (!rwRestoreVersion(in, version) || version != kVersion) return;
        restoreChildren(in);
    }
    void saveGuts(RWFile& f) const override { save(f); }
    void saveGuts(RWvostream& s) const override { save(s); }
    void restoreGuts(RWFile& f) override { restore(f); }
    void restoreGuts(RWvistream& s) override { restore(s); }
    static RWCollectable* create() { return new StoredPair; }

    GCountedPtr first;
    GCountedPtr second;
};

// A leaf held by value and read back into place, beside a counted child.
// `alias` makes the save write the member again where the child goes, as
// crafted data could.
class EmbeddingHolder : public GObject {
public:
    RWCollectableId isA() const override { return kEmbeddingId; }
    template <class Out>
    void save(Out& out) const {
        GObject::saveGuts(out);
        rwSaveVersion(out, kVersion);
        // The holder takes number 1 and its member number 2, since the member is written as an
        // object record of its own. If alias points to the member, the next call finds it in the
        // table and writes a reference to 2.
        recursiveSaveOn(out, &member);
        recursiveSaveOn(out, alias ? alias : child.get());
    }
    template <class In>
    void restore(In& in) {
        GObject::restoreGuts(in);
        uint32_t version = 0;
        if (!rwRestoreVersion(in, version) || version != kVersion) return;
        // Fills the member in place instead of making a new object. The member lives and dies with
        // the holder, so no counted pointer may ever take it over.
        recursiveRestoreFrom(in, &member, RWClassCheck());
        child.assign(restoreObjectAs<GObject>(in));
    }
    void saveGuts(RWFile& f) const override { save(f); }
    void saveGuts(RWvostream& s) const override { save(s); }
    void restoreGuts(RWFile& f) override { restore(f); }
    void restoreGuts(RWvistream& s) override { restore(s); }
    static RWCollectable* create() { return new EmbeddingHolder; }

    StoredLeaf member;
    GCountedPtr child;
    // Plain pointer without a reference count. It must stay valid until the save ends, and it is
    // not touched by restore.
    const GObject* alias = nullptr;
};

// The error observer is a plain function without a user argument, so its reports are collected at
// namespace level. The message is copied into the string and does not depend on the caller's
// buffer.
std::vector<std::pair<RWErrorKind, std::string>> gReports;
void recordReport(RWErrorKind kind, const char* text) { gReports.emplace_back(kind, text); }

using qvtest::cat;
using qvtest::u16;
using qvtest::u32;

using qvtest::Carrier;
using qvtest::carrierName;
using qvtest::kCarriers;

class ObjectStreamTest : public qvtest::HeapBalanceTest {
protected:
    void SetUp() override {
        // The factory may already be open from an earlier test in the same program. It is left
        // open by TearDown, which takes out only the four classes added here.
        if (!RWClassFactory::isOpen()) RWClassFactory::open();
        RWClassFactory::addClass(&StoredLeaf::create, kStoredLeafId, "StoredLeaf");
        RWClassFactory::addClass(&StoredPair::create, kStoredPairId, "StoredPair");
        RWClassFactory::addClass(&NamedLeaf::create, kNamedLeafId, "NamedLeaf");
        RWClassFactory::addClass(&EmbeddingHolder::create, kEmbeddingId, "EmbeddingHolder");
        gReports.clear();
        previousObserver_ = rwSetErrorObserver(recordReport);
        // UnknownVersionKeepsConstructorValues leaves 2 behind, so each test starts again from the
        // version the readers know.
        gLeafWriteVersion = kVersion;
        qvtest::HeapBalanceTest::SetUp();
    }
    void TearDown() override {
        // Puts back whichever observer was active before SetUp, so that later tests do not write
        // into gReports.
        rwSetErrorObserver(previousObserver_);
        RWClassFactory::removeClass(kStoredLeafId);
        RWClassFactory::removeClass(kStoredPairId);
        RWClassFactory::removeClass(kNamedLeafId);
        RWClassFactory::removeClass(kEmbeddingId);
        qvtest::HeapBalanceTest::TearDown();
    }

    // Saves with `write` on one carrier and answers the bytes.
    Bytes save(Carrier c, const std::function<void(RWFile*, RWvostream*)>& write) { return bench_.save(c, write); }
    Bytes saveObject(Carrier c, const RWCollectable* object) { return bench_.save(c, object); }

    // Restores one record from `bytes`; `good` tells whether the carrier is
    // still good afterwards.
    RWCollectable* restore(Carrier c, const Bytes& bytes, bool* good = nullptr, RWCollectable* given = nullptr,
                           const RWClassCheck& check = RWClassCheck()) {
        // Without a given object, the caller owns the result and must delete it. With one, a
        // successful restore answers that same pointer, so it must not also be put into a
        // unique_ptr when it lives on the stack.
        return bench_.restore(c, bytes, good, given, check);
    }

    // Searches everything reported since the last clear. A loop over carriers has to clear the
    // list in each round if every carrier is to prove its own report.
    bool reported(RWErrorKind kind) const {
        for (const auto& r : gReports)
            if (r.first == kind) return true;
        return false;
    }

    qvtest::CarrierBench bench_;
    RWErrorObserver previousObserver_ = nullptr;
};

TEST_F(ObjectStreamTest, NullPointerRecords) {
    // The file form is a back reference to number 0: four bytes of magic 0x8888, two bytes 0xFFFF
    // and four bytes of zero, which is the size of 10 expected below. The binary stream marks a
    // reference with '@' and needs no magic.
    EXPECT_EQ(saveObject(Carrier::file, nullptr), (Bytes{0x88, 0x88, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(saveObject(Carrier::binary, nullptr), (Bytes{'@', 0, 0, 0, 0}));
    Bytes text = saveObject(Carrier::portable, nullptr);
    EXPECT_EQ(std::string(text.begin(), text.end()), "@0\n");
    EXPECT_EQ(recursiveStoreSize(nullptr), 10u);
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        // Starts as false so that the check below also proves that restoring a null record sets
        // the flag.
        bool good = false;
        EXPECT_EQ(restore(c, saveObject(c, nullptr), &good), nullptr);
        EXPECT_TRUE(good);
    }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ObjectStreamTest, LeafRecordBytes) {
    StoredLeaf leaf(5, "ab");
    leaf.setId(9);
    const uint32_t serial = leaf.serialNumber();
    // Twenty bytes: the root's version 1, id 9 and serial number, then the leaf's version 1 and
    // value 5. They are the same on the file and the binary stream; only the framing and the
    // string differ.
    const Bytes guts = cat({u32(1), u32(9), u32(serial), u32(1), u32(5)});
    EXPECT_EQ(saveObject(Carrier::file, &leaf), cat({u32(0x8888), u16(kStoredLeafId), guts, u32(2), {'a', 'b'}}));
    // The stream frames the data with ':' and braces. The text is preceded by its length twice
    // here, while the file has it once: the first 2 is also in the portable form below, where the
    // quoted text takes the place of the second.
    EXPECT_EQ(saveObject(Carrier::binary, &leaf),
              cat({{':'}, u16(kStoredLeafId), {'{'}, guts, u32(2), u32(2), {'a', 'b'}, {'}'}}));
    Bytes text = saveObject(Carrier::portable, &leaf);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              ":23297\n\\[1\n9\n" + std::to_string(serial) + "\n1\n5\n2\n\"ab\"\\]");
    // The record adds 4 bytes of magic and 2 of class id to the 26 bytes of guts, 32 in all. The
    // next line compares this with a real file, so the size calculation and the writer check each
    // other.
    EXPECT_EQ(recursiveStoreSize(&leaf), 4u + 2u + leaf.binaryStoreSize());
    EXPECT_EQ(recursiveStoreSize(&leaf), saveObject(Carrier::file, &leaf).size());

    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<RWCollectable> back(restore(c, saveObject(c, &leaf)));
        auto* restored = dynamic_cast<StoredLeaf*>(back.get());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->value, 5);
        EXPECT_EQ(restored->text, "ab");
        EXPECT_EQ(restored->id(), 9u);
        EXPECT_EQ(restored->serialNumber(), serial);
    }
}

TEST_F(ObjectStreamTest, SharedChildIsWrittenOnceAndRestoredAsOneInstance) {
    // The second pointer starts empty and is then given the same child, so two counted holders
    // share one leaf and the leaf is deleted once, when the last of them lets go.
    StoredPair pair(new StoredLeaf(1, "shared"), nullptr);
    pair.second.assign(pair.first.get());
    Bytes file = saveObject(Carrier::file, &pair);
    // pair = 1, its child = 2: the second child is a back reference to 2.
    Bytes tail = cat({u16(0xFFFF), u32(2)});
    // The last six bytes are the two-byte 0xFFFF marker and the four-byte number. Nested records
    // carry no magic, so the magic appears once at the start of the file.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - 6));
    EXPECT_EQ(recursiveStoreSize(&pair), file.size());

    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<RWCollectable> back(restore(c, saveObject(c, &pair)));
        auto* restored = dynamic_cast<StoredPair*>(back.get());
        ASSERT_NE(restored, nullptr);
        ASSERT_NE(restored->first.get(), nullptr);
        // Comparing addresses and not contents matters here: two equal copies would pass a check
        // of the text but would have lost the sharing.
        EXPECT_EQ(restored->first.get(), restored->second.get());
        EXPECT_EQ(static_cast<StoredLeaf*>(restored->first.get())->text, "shared");
    }
}

TEST_F(ObjectStreamTest, NestedObjectsTakeHigherNumbers) {
    // outer(inner(a, b), a): a is 3 inside inner (outer 1, inner 2).
    auto* a = new StoredLeaf(1, "a");
    auto* inner = new StoredPair(a, new StoredLeaf(2, "b"));
    StoredPair outer(inner, a);
    Bytes file = saveObject(Carrier::file, &outer);
    // An object takes its number before its children take theirs, so outer is 1, inner 2, a 3 and
    // b 4. The reference at the end must therefore name 3, although b was written after a.
    Bytes tail = cat({u16(0xFFFF), u32(3)});
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - 6));
    std::unique_ptr<RWCollectable> back(restore(Carrier::file, file));
    auto* restored = dynamic_cast<StoredPair*>(back.get());
    ASSERT_NE(restored, nullptr);
    auto* restoredInner = dynamic_cast<StoredPair*>(restored->first.get());
    ASSERT_NE(restoredInner, nullptr);
    EXPECT_EQ(restoredInner->first.get(), restored->second.get());
}

TEST_F(ObjectStreamTest, SeparateTopLevelSavesWriteTheObjectInFullEachTime) {
    StoredLeaf leaf(3, "x");
    Bytes once = saveObject(Carrier::file, &leaf);
    // The table of numbers lasts for one outermost call. The second call starts with an empty
    // table and its own magic, so the file holds the 31-byte record twice and not one record with
    // a reference behind it.
    Bytes twice = save(Carrier::file, [&](RWFile* f, RWvostream*) {
        recursiveSaveOn(*f, &leaf);
        recursiveSaveOn(*f, &leaf);
    });
    EXPECT_EQ(twice, cat({once, once}));
}

TEST_F(ObjectStreamTest, NamedClassesUseNameThenNameIndex) {
    StoredPair pair(new NamedLeaf(1, "n1"), new NamedLeaf(2, "n2"));
    Bytes file = saveObject(Carrier::file, &pair);
    // pair 1, first leaf 2, its class name 3, second leaf 4.
    const std::string name = "NamedLeaf";
    // The first use writes the marker, the length 9 and the nine characters, 15 bytes. The name
    // then takes a number in the same table as the objects, which is how the second use can refer
    // to it in 6 bytes.
    Bytes byName = cat({u16(0x888F), u32(static_cast<uint32_t>(name.size())), Bytes(name.begin(), name.end())});
    Bytes byIndex = cat({u16(0x888E), u32(3)});
    // The records lie inside the pair's data behind serial numbers that vary, so the bytes are
    // searched for and not compared at a fixed place.
    EXPECT_NE(std::search(file.begin(), file.end(), byName.begin(), byName.end()), file.end());
    EXPECT_NE(std::search(file.begin(), file.end(), byIndex.begin(), byIndex.end()), file.end());
    EXPECT_EQ(recursiveStoreSize(&pair), file.size());

    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<RWCollectable> back(restore(c, saveObject(c, &pair)));
        auto* restored = dynamic_cast<StoredPair*>(back.get());
        ASSERT_NE(restored, nullptr);
        auto* n1 = dynamic_cast<NamedLeaf*>(restored->first.get());
        auto* n2 = dynamic_cast<NamedLeaf*>(restored->second.get());
        ASSERT_TRUE(n1 && n2);
        EXPECT_EQ(n1->text, "n1");
        EXPECT_EQ(n2->text, "n2");
    }
}

TEST_F(ObjectStreamTest, VirtualStreamWithAnotherFirstCharRestoresNullAndFails) {
    for (Carrier c : {Carrier::binary, Carrier::portable}) {
        bool good = true;
        // A record on a stream starts with ':' for an object or '@' for a reference. The character
        // 'x' is neither, so the reader cannot know what follows and sets the stream to failed.
        EXPECT_EQ(restore(c, Bytes{'x', 0, 0}, &good), nullptr);
        EXPECT_FALSE(good);
    }
    EXPECT_TRUE(reported(RWErrorKind::formatError));
}

TEST_F(ObjectStreamTest, AnotherMagicIsReportedAndStillRead) {
    StoredLeaf leaf(4, "m");
    Bytes file = saveObject(Carrier::file, &leaf);
    // Changes the magic from 0x8888 to 0x8877 and leaves the class id and data intact. The
    // mismatch is only a report, and the leaf is restored as usual.
    file[0] = 0x77;
    std::unique_ptr<RWCollectable> back(restore(Carrier::file, file));
    ASSERT_NE(dynamic_cast<StoredLeaf*>(back.get()), nullptr);
    EXPECT_EQ(static_cast<StoredLeaf*>(back.get())->value, 4);
    EXPECT_TRUE(reported(RWErrorKind::badMagicNumber));
}

TEST_F(ObjectStreamTest, UnknownClassYieldsNullAndIsReported) {
    // The data after the class id cannot be skipped, since a file record holds no length for it.
    Bytes file = cat({u32(0x8888), u16(kUnregisteredId), u32(1)});
    bool good = false;
    EXPECT_EQ(restore(Carrier::file, file, &good), nullptr);
    EXPECT_TRUE(good);  // left inside the object's data, as the format has it
    EXPECT_TRUE(reported(RWErrorKind::noCreateFunction));

    Bytes stream = cat({{':'}, u16(kUnregisteredId), {'{'}});
    gReports.clear();
    EXPECT_EQ(restore(Carrier::binary, stream, &good), nullptr);
    EXPECT_TRUE(reported(RWErrorKind::noCreateFunction));
}

TEST_F(ObjectStreamTest, UnknownVersionKeepsConstructorValues) {
    StoredLeaf leaf(11, "new");
    leaf.setId(3);
    // Only the leaf's own version changes. GObject writes its version itself, so the id 3 can
    // still be read while the value 11 and the text "new" must not arrive.
    gLeafWriteVersion = 2;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<RWCollectable> back(restore(c, saveObject(c, &leaf)));
        auto* restored = dynamic_cast<StoredLeaf*>(back.get());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->id(), 3u);  // the root's level is still read
        EXPECT_EQ(restored->value, -7);
        EXPECT_EQ(restored->text, "default");
    }
}

TEST_F(ObjectStreamTest, ReadingIntoAGivenObject) {
    StoredLeaf source(8, "given");
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        StoredLeaf target;
        // The result is the given object itself, which lives on the stack, so it is compared and
        // not handed to an owner.
        EXPECT_EQ(restore(c, saveObject(c, &source), nullptr, &target), &target);
        EXPECT_EQ(target.value, 8);
        EXPECT_EQ(target.text, "given");

        // A record of another class is not poured into it.
        StoredPair wrong;
        bool good = true;
        EXPECT_EQ(restore(c, saveObject(c, &source), &good, &wrong), nullptr);
        EXPECT_FALSE(good);
        // The clear further down runs after this check in every round, so the report found here
        // belongs to the present carrier.
        EXPECT_TRUE(reported(RWErrorKind::wrongClass));

        // A back reference must name the object being filled: null does not.
        gReports.clear();
        StoredLeaf other;
        // A null record is a reference to number 0, and the object being filled has another
        // number. The reader refuses it instead of answering a null that looks like success.
        EXPECT_EQ(restore(c, saveObject(c, nullptr), nullptr, &other), nullptr);
        EXPECT_TRUE(reported(RWErrorKind::badReference));
    }
}

TEST_F(ObjectStreamTest, BackReferenceToAnEmbeddedObjectIsRefused) {
    EmbeddingHolder source;
    source.member.value = 5;
    // Produces a record whose child is a reference to number 2, the member inside the holder. If
    // this were accepted, the counted pointer would in the end delete memory that is part of
    // another object.
    source.alias = &source.member;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        gReports.clear();
        std::unique_ptr<RWCollectable> back(restore(c, saveObject(c, &source)));
        auto* holder = dynamic_cast<EmbeddingHolder*>(back.get());
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->member.value, 5);
        EXPECT_EQ(holder->child.get(), nullptr);  // never a counted holder of the member
        EXPECT_TRUE(reported(RWErrorKind::badReference));
    }
}

TEST_F(ObjectStreamTest, TypedReadRefusesAnotherClass) {
    StoredLeaf leaf(1, "leaf");
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        Bytes bytes = saveObject(c, &leaf);
        // The check receives the object through its base class and decides by dynamic type. A leaf
        // fails it although the record itself is whole.
        auto onlyPairs = [](const RWCollectable& o) { return dynamic_cast<const StoredPair*>(&o) != nullptr; };
        bool good = false;
        EXPECT_EQ(restore(c, bytes, &good, nullptr, onlyPairs), nullptr);  // the leaf is deleted
        EXPECT_TRUE(reported(RWErrorKind::wrongClass));
    }
}

TEST_F(ObjectStreamTest, BackReferenceToAnObjectStillBeingRestoredIsRefused) {
    // A pair whose first child refers back to the pair itself (entry 1).
    Bytes guts = cat({u32(1), u32(0), u32(0), u32(1)});
    // Laid out by hand: magic and class id, root version 1 with id 0 and serial 0, the pair's
    // version 1, then the two children. The first refers to number 1, the pair that is just being
    // read; the second is null. Accepting the first would make the pair hold itself, so that its
    // count could not fall to nothing.
    Bytes file = cat({u32(0x8888), u16(kStoredPairId), guts, u16(0xFFFF), u32(1), u16(0xFFFF), u32(0)});
    std::unique_ptr<RWCollectable> back(restore(Carrier::file, file));
    auto* pair = dynamic_cast<StoredPair*>(back.get());
    // Only the offending child is refused. The enclosing pair is still made and returned.
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->first.get(), nullptr);
    EXPECT_TRUE(reported(RWErrorKind::badReference));

    // And one past the table, or to a class-name entry.
    for (uint32_t bad : {2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // The file holds nothing but a reference, so the table is empty and each of these numbers
        // lies past its end. The large values also cover index arithmetic near the limits of
        // signed and unsigned 32-bit numbers.
        Bytes f2 = cat({u32(0x8888), u16(0xFFFF), u32(bad)});
        EXPECT_EQ(restore(Carrier::file, f2), nullptr);
    }
    // A class-name reference to 0 names no entry. Unlike an object reference to 0 it has no null
    // meaning, so the file must end in the failed state.
    Bytes badName = cat({u32(0x8888), u16(0x888E), u32(0)});
    bool good = true;
    EXPECT_EQ(restore(Carrier::file, badName, &good), nullptr);
    EXPECT_FALSE(good);
}

TEST_F(ObjectStreamTest, TablesArePerThread) {
    // Two threads saving and restoring at once each keep their own numbering.
    auto work = [](Bytes* out, bool* shared) {
        auto* leaf = new StoredLeaf(1, "t");
        StoredPair pair(leaf, nullptr);
        pair.second.assign(leaf);
        for (int round = 0; round < 200; ++round) {
            // Sink, streams and graph are made anew by each thread in each round, and the
            // fixture's bench is not used. What could mix the two runs is then the numbering kept
            // by the save and restore calls.
            RWMemorySink sink;
            RWbostream s(sink);
            recursiveSaveOn(s, &pair);
            *out = sink.bytes();
            RWbistream in(out->data(), out->size());
            std::unique_ptr<RWCollectable> back(recursiveRestoreFrom(in));
            auto* p = dynamic_cast<StoredPair*>(back.get());
            *shared = p && p->first.get() && p->first.get() == p->second.get();
            // Stops at the first failed round, so a later good round cannot hide it.
            if (!*shared) return;
        }
    };
    Bytes a, b;
    bool sharedA = false, sharedB = false;
    std::thread ta(work, &a, &sharedA), tb(work, &b, &sharedB);
    // Both threads must have ended before their results are read, because they write them without
    // a lock.
    ta.join();
    tb.join();
    EXPECT_TRUE(sharedA);
    EXPECT_TRUE(sharedB);
    // Same bytes apart from the two objects' serial numbers.
    EXPECT_EQ(a.size(), b.size());
}

// A graph with shared children, names and strings, written on each carrier.
class DamagedInputTest : public ObjectStreamTest {
protected:
    std::unique_ptr<StoredPair> sample() {
        // The braces and the line feed in the text are also characters that frame data on the
        // streams, so a reader that looks for delimiters inside strings would go wrong here.
        auto* shared = new StoredLeaf(42, "shared {text}\n");
        auto* inner = new StoredPair(shared, new NamedLeaf(3, "named"));
        auto pair = std::make_unique<StoredPair>(inner, nullptr);
        // Gives the outer pair the leaf that the inner pair already holds, so the saved form ends
        // in a back reference. Together with the named leaf the sample has records by id, by name
        // and by reference.
        pair->second.assign(shared);
        return pair;
    }
};

TEST_F(DamagedInputTest, EveryTruncationFailsCleanly) {
    auto pair = sample();
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        // The last byte of a portable stream may be the optional line feed
        // after the final number; every shorter prefix must fail.
        qvtest::expectEveryPrefixFails(bench_, c, saveObject(c, pair.get()));
    }
}

TEST_F(DamagedInputTest, CorruptedBytesNeverHandOnABadObject) {
    auto pair = sample();
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        // The result is null or a whole pair.
        qvtest::forEachDamagedRestore(bench_, c, saveObject(c, pair.get()), {0x00, 0xFF, 0x7F, 0x40, 0x3A, 0x8E, 0x88},
                                      [](RWCollectable& back) {
                                          // The callback takes a reference, so it sees only
                                          // restores that made an object. A changed byte may well
                                          // alter a number or a text, therefore the class of the
                                          // outermost object is all that is checked.
                                          EXPECT_NE(dynamic_cast<StoredPair*>(&back), nullptr);
                                      });
    }
}

}  // namespace
