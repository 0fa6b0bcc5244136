// The on-disk object store: shared stores, closing and reopening, fetch and
// peek, split composites, block reuse, hundreds of objects, replacing,
// nested stores, duplicate serial numbers, file removal by the last handle,
// restored handles and damaged files.
#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "framework/object_iterator.h"
#include "framework/persistable_long.h"
#include "framework/persistent_composite.h"
#include "framework/persistent_composite_on_disk.h"
#include "framework/record.h"
#include "framework/spool_file_seal.h"
#include "support/scratch_store.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

GObjectPtr number(int32_t value, uint32_t id = 0) {
    auto* o = new GPersistableLong(value);
    o->setId(id);
    return GObjectPtr(o);
}
constexpr int32_t kNoValue = -9999;
int32_t valueOf(const GObjectPtr& p) {
    auto* l = dynamic_cast<GPersistableLong*>(p.get());
    return l ? l->value() : kNoValue;
}
// The values met by iterating the store, in order.
std::vector<int32_t> values(GObject& store) {
    std::vector<int32_t> out;
    GObjectIterator* it = store.createIterator();
    while (it->advance()) out.push_back(valueOf(it->currentRef()));
    delete it;
    return out;
}

class OnDiskStoreTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = rwSetErrorObserver([](RWErrorKind, const char*) {}); }
    void TearDown() override { rwSetErrorObserver(previous_); }
    // Store files are named with engine paths, in a scratch store.
    RWWString name(const char* file = "store.bin") const {
        std::string p = file;
        return RWWString(std::u16string(p.begin(), p.end()));
    }
    // Where the file lies on the host.
    std::string path(const char* file = "store.bin") const { return (scratch_.store() / file).string(); }
    Bytes contents(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the bytes as the file; `seal`: with a seal of their own after
    // them (the store's reader then meets them past its check).
    void writeFile(const char* file, const Bytes& b, bool seal) const {
        {
            std::ofstream out(path(file), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        }
        if (seal) {
            ASSERT_TRUE(framework::sealSpoolFile(file));
        }
    }
    qvtest::ScratchStore scratch_;
    RWErrorObserver previous_ = nullptr;
};

TEST_F(OnDiskStoreTest, KeysAreSerialNumbersInLowercaseHex) {
    char key[16];
    GRecord::keyOf(255, key);
    EXPECT_STREQ(key, "ff");
    GRecord::keyOf(0xABCDEF01u, key);
    EXPECT_STREQ(key, "abcdef01");
}

TEST_F(OnDiskStoreTest, ANewStoreFileHasItsHeaderAndIndex) {
    { MPersistentCompositeOnDisk store(name(), 0, 7); EXPECT_EQ(store.state(), MPersistentCompositeOnDisk::kOpen); }
    Bytes b = contents(path());
    ASSERT_GE(b.size(), 280u + 44u);
    auto le32 = [&](std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); };
    EXPECT_EQ(le32(0), 284u);   // the index's information record is the first block
    EXPECT_EQ(le32(8), 268u);
    EXPECT_EQ(le32(12), 0x1235u);
    EXPECT_EQ(le32(284 + 8), 512u);  // index version
    EXPECT_EQ(le32(284 + 12), 1u);   // one key: the root under "IndexOfRecords"
}

TEST_F(OnDiskStoreTest, HandlesOfOneNameShareAStoreThatOutlivesTheFirstClose) {
    MPersistentCompositeOnDisk a(name(), 0, 0);
    MPersistentCompositeOnDisk b(name(), 0, 0);
    EXPECT_EQ(a.store(), b.store());
    EXPECT_EQ(framework::openStoreEntries(RWCString("store.bin")), 2u);
    GObjectPtr one = number(1, 11);
    a.insertRef(one);
    EXPECT_EQ(valueOf(b.findRefById(11)), 1);
    a.insertRef(number(2));
    a.close();
    EXPECT_EQ(framework::openStoreEntries(RWCString("store.bin")), 1u);
    EXPECT_EQ(values(b), (std::vector<int32_t>{1, 2}));
    b.insertRef(number(3));
    b.close();
    EXPECT_EQ(framework::openStoreEntries(RWCString("store.bin")), 0u);
    // Reopening the file finds every object, in order.
    MPersistentCompositeOnDisk c(name(), 0, 0);
    EXPECT_EQ(c.entries(), 3u);
    EXPECT_EQ(values(c), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(c.hasError(), 0);
}

TEST_F(OnDiskStoreTest, PeekLeavesFetchTakesAndFreedBlocksAreReused) {
    MPersistentCompositeOnDisk store(name(), 0, 0);
    GObjectPtr kept = number(5, 50);
    store.insertRef(kept);
    store.insertRef(number(6, 60));
    GObjectPtr p1 = store.findRefById(50), p2 = store.findRefById(50);
    EXPECT_EQ(valueOf(p1), 5);
    EXPECT_TRUE(p1->equals(*p2));
    EXPECT_NE(p1.get(), p2.get());
    EXPECT_EQ(store.entries(), 2u);
    const int32_t end = store.store()->fileEnd();
    GObjectPtr taken = store.removeRef(kept.get());
    EXPECT_EQ(valueOf(taken), 5);
    EXPECT_EQ(store.entries(), 1u);
    EXPECT_FALSE(store.findRefById(50));
    store.insertRef(number(7, 70));  // the same size: the freed block again
    EXPECT_EQ(store.store()->fileEnd(), end);
    EXPECT_EQ(values(store), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(valueOf(store.removeRefByClass(classid::GPersistableLong)), 6);
    EXPECT_FALSE(store.removeRefById(12345));
}

TEST_F(OnDiskStoreTest, ACompositeIsSplitIntoItsChildren) {
    MPersistentCompositeOnDisk store(name(), 0, 0);
    auto* composite = new MPersistentComposite(900);
    GObjectPtr held(composite);
    for (int i = 1; i <= 3; ++i) composite->insert(number(i * 10).release());
    store.insertRef(held);
    store.insertRef(number(99));
    EXPECT_EQ(store.entries(), 4u);  // three children and the leaf, not the composite
    // A child is found inside the split composite.
    EXPECT_EQ(valueOf(store.findRefByClass(classid::GPersistableLong)), 10);
    store.close();
    MPersistentCompositeOnDisk again(name(), 0, 0);
    GObjectPtr back = again.removeRefById(900);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), classid::MPersistentComposite);
    ASSERT_EQ(back->entries(), 3u);
    auto* c = static_cast<MPersistentComposite*>(back.get());
    EXPECT_EQ(valueOf(GObjectPtr(c->at(0))), 10);
    EXPECT_EQ(valueOf(GObjectPtr(c->at(2))), 30);
    EXPECT_EQ(again.entries(), 1u);
}

TEST_F(OnDiskStoreTest, HundredsOfObjectsSurviveReopeningInOrder) {
    const int n = 600;
    {
        MPersistentCompositeOnDisk store(name(), 0, 0);
        for (int i = 0; i < n; ++i) store.insertRef(number(i, i + 1));
        EXPECT_EQ(store.hasError(), 0);
    }
    MPersistentCompositeOnDisk store(name(), 0, 0);
    EXPECT_EQ(store.entries(), static_cast<uint32_t>(n));
    std::vector<int32_t> expected;
    for (int i = 0; i < n; ++i) expected.push_back(i);
    EXPECT_EQ(values(store), expected);
    // Take every other one out through the iterator; the rest stay in order.
    GObjectIterator* it = store.createIterator();
    bool take = true;
    while (it->advance()) {
        if (take) {
            EXPECT_TRUE(it->removeCurrent());
        }
        take = !take;
    }
    delete it;
    EXPECT_EQ(store.entries(), static_cast<uint32_t>(n / 2));
    EXPECT_EQ(valueOf(store.findRefById(600)), 599);
    EXPECT_FALSE(store.findRefById(1));
}

TEST_F(OnDiskStoreTest, ReplacingKeepsThePlaceInTheOrder) {
    MPersistentCompositeOnDisk store(name(), 0, 0);
    for (int i = 1; i <= 3; ++i) store.insertRef(number(i, i));
    EXPECT_EQ(store.replaceRefById(2, number(20, 2)), 1);
    EXPECT_EQ(store.replaceRefById(42, number(1)), 0);
    EXPECT_EQ(values(store), (std::vector<int32_t>{1, 20, 3}));
    GObjectIterator* it = store.createIterator();
    it->advance();
    it->insertRef(number(100));
    delete it;
    EXPECT_EQ(values(store), (std::vector<int32_t>{100, 20, 3}));
    EXPECT_EQ(store.entries(), 3u);
}

TEST_F(OnDiskStoreTest, ClearLeavesAnEmptyFileThatReopens) {
    {
        MPersistentCompositeOnDisk store(name(), 0, 0);
        for (int i = 0; i < 10; ++i) store.insertRef(number(i));
        store.clear();
        EXPECT_EQ(store.entries(), 0u);
    }
    MPersistentCompositeOnDisk store(name(), 0, 0);
    EXPECT_EQ(store.entries(), 0u);
    EXPECT_EQ(store.hasError(), 0);
    store.insertRef(number(4));
    EXPECT_EQ(values(store), (std::vector<int32_t>{4}));
}

TEST_F(OnDiskStoreTest, AnObjectAndItsCopyBothGoInAndComeBack) {
    {
        MPersistentCompositeOnDisk store(name(), 0, 0);
        GObjectPtr first = number(1, 1);
        // A copy spooled beside its original carries its serial number.
        GObjectPtr twin = number(2, 2);
        static_cast<GObject*>(twin.get())->setSerialNumber(first->serialNumber());
        GObjectPtr third = number(3, 3);
        static_cast<GObject*>(third.get())->setSerialNumber(first->serialNumber());
        store.insertRef(first);
        store.insertRef(twin);
        store.insertRef(third);
        store.insertRef(number(4, 4));  // later inserts go in as well
        EXPECT_EQ(store.hasError(), 0);
        EXPECT_EQ(store.entries(), 4u);
        EXPECT_EQ(values(store), (std::vector<int32_t>{1, 2, 3, 4}));
        // Replacing the middle twin keeps the others.
        EXPECT_EQ(store.replaceRefById(2, number(20, 2)), 1);
        EXPECT_EQ(store.hasError(), 0);
    }
    MPersistentCompositeOnDisk store(name(), 0, 0);
    EXPECT_EQ(store.hasError(), 0);
    EXPECT_EQ(values(store), (std::vector<int32_t>{1, 20, 3, 4}));
    EXPECT_EQ(valueOf(store.removeRefById(3)), 3);
    EXPECT_EQ(valueOf(store.removeRefById(1)), 1);
    EXPECT_EQ(values(store), (std::vector<int32_t>{20, 4}));
}

// Stores and replaces with the Nth engine allocation failing, for every N
// the work takes: each either goes through whole or sets the store's error,
// and what was stored before is never lost.
TEST_F(OnDiskStoreTest, AnAllocationFailingWhileStoringSetsTheErrorAndLosesNothing) {
    std::set<std::string> outcomes;
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const std::string file = "sweep-" + std::to_string(n) + ".bin";
        MPersistentCompositeOnDisk store(name(file.c_str()), 1, 0);
        ASSERT_EQ(store.hasError(), 0);
        store.insertRef(number(1, 1));
        store.insertRef(number(2, 2));
        GObjectPtr composite(new MPersistentComposite(900));
        for (int i = 1; i <= 3; ++i) composite->insert(number(i * 10, 900 + i).release());
        GObjectPtr replacement = number(200, 2);
        const uint64_t before = QVEng_AllocationCalls();
        QVEng_FailAllocationAfter(n, 0);
        store.insertRef(composite);
        const int replaced = store.replaceRefById(2, replacement);
        QVEng_FailAllocationAfter(0, 0);
        const bool failed = QVEng_AllocationCalls() - before >= n;
        const std::vector<int32_t> got = values(store);
        if (!failed) {
            // Past the last allocation: the whole work went through.
            EXPECT_EQ(store.hasError(), 0);
            EXPECT_EQ(replaced, 1);
            EXPECT_EQ(got, (std::vector<int32_t>{1, 200, kNoValue}));  // the composite at the top
            EXPECT_EQ(store.entries(), 5u);
            break;
        }
        // The two objects stored before are there, the second one as it
        // was or replaced.
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0], 1);
        EXPECT_TRUE(got[1] == 2 || got[1] == 200) << got[1];
        if (replaced) {
            EXPECT_EQ(got[1], 200);
        }
        const bool whole = store.entries() == 5u && replaced;
        if (!whole) {
            EXPECT_NE(store.hasError(), 0) << "a store that failed says so (" << store.entries() << " entries, "
                                           << got.size() << " at the top, replaced " << replaced << ")";
            outcomes.insert("error");
        } else {
            outcomes.insert("absorbed");
        }
        ASSERT_LT(n, 2000u);
    }
    EXPECT_EQ(outcomes.count("error"), 1u);
}

TEST_F(OnDiskStoreTest, TheFileGoesWithTheLastHandleThatAskedForIt) {
    auto* a = new MPersistentCompositeOnDisk(name(), 1, 0);
    a->insertRef(number(1));
    auto* copy = new MPersistentCompositeOnDisk(*a);
    copy->close();
    delete a;  // another handle of the name is still alive
    EXPECT_TRUE(fs::exists(path()));
    EXPECT_EQ(values(*copy), (std::vector<int32_t>{1}));  // reopened: nothing lost
    delete copy;
    EXPECT_FALSE(fs::exists(path()));
    // Without removal the file stays.
    { MPersistentCompositeOnDisk keep(name(), 0, 0); }
    EXPECT_TRUE(fs::exists(path()));
}

TEST_F(OnDiskStoreTest, ARestoredHandleOwnsNoFileAndOpensNoStrangeOne) {
    std::vector<uint8_t> stored;
    {
        MPersistentCompositeOnDisk owner(name(), 1, 0);
        owner.insertRef(number(8));
        RWMemorySink sink;
        {
            RWbostream s(sink);
            recursiveSaveOn(s, &owner);
            s.flush();
        }
        stored = sink.bytes();
        // Restored while the store is open: it shares it, but never deletes.
        RWbistream r(stored.data(), stored.size());
        auto* restored = dynamic_cast<MPersistentCompositeOnDisk*>(recursiveRestoreFrom(r));
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->removeFile(), 0);
        EXPECT_EQ(restored->state(), MPersistentCompositeOnDisk::kOpen);
        EXPECT_EQ(values(*restored), (std::vector<int32_t>{8}));
        delete restored;
        EXPECT_TRUE(fs::exists(path()));
    }
    EXPECT_FALSE(fs::exists(path()));
    // No store of that name is open any more and the name lies outside the
    // driver's temporary folder: the restored handle opens nothing, creates
    // nothing.
    RWbistream r(stored.data(), stored.size());
    auto* restored = dynamic_cast<MPersistentCompositeOnDisk*>(recursiveRestoreFrom(r));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->state(), MPersistentCompositeOnDisk::kClosed);
    restored->insertRef(number(1));
    EXPECT_EQ(restored->entries(), 0u);
    delete restored;
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(OnDiskStoreTest, ANestedStoreIsReachedThroughTheOuterOne) {
    MPersistentCompositeOnDisk outer(name("outer.bin"), 0, 0);
    auto* inner = new MPersistentCompositeOnDisk(name("inner.bin"), 0, 0);
    GObjectPtr innerHandle(inner);
    inner->insertRef(number(77, 77));
    outer.insertRef(number(1, 1));
    outer.insertRef(innerHandle);
    EXPECT_EQ(valueOf(outer.findRefById(77)), 77);
    EXPECT_EQ(valueOf(outer.removeRefById(77)), 77);
    EXPECT_EQ(inner->entries(), 0u);
    EXPECT_EQ(outer.hasError(), 0);
}

TEST_F(OnDiskStoreTest, UnusableFilesSetTheErrorFlag) {
    // A folder that does not exist: nothing can be created.
    MPersistentCompositeOnDisk missing(name("no/such/folder.bin"), 0, 0);
    EXPECT_NE(missing.hasError(), 0);
    missing.insertRef(number(1));
    EXPECT_EQ(missing.entries(), 0u);
    missing.close();
    EXPECT_NE(missing.hasError(), 0);  // the state cached at closing

    // Damaged files: garbage, a root block that is not a record.
    const std::vector<Bytes> damaged = {
        Bytes(50, 0xAB),
        Bytes(400, 0),
    };
    for (const Bytes& b : damaged) {
        for (const bool seal : {false, true}) {
            writeFile("bad.bin", b, seal);
            MPersistentCompositeOnDisk store(name("bad.bin"), 0, 0);
            EXPECT_NE(store.hasError(), 0);
            store.insertRef(number(1));
            EXPECT_EQ(values(store).size(), 0u);
        }
    }
}

TEST_F(OnDiskStoreTest, ADamagedRootRecordIsRefused) {
    {
        MPersistentCompositeOnDisk store(name(), 0, 0);
        for (int i = 0; i < 5; ++i) store.insertRef(number(i));
    }
    // Flip every third byte of the file in turn, sealed again after the
    // flip so that the store reads what the flip made: opening and reading
    // never crash.
    const Bytes sealed = contents(path());
    ASSERT_GT(sealed.size(), framework::kSpoolSealBytes);
    const Bytes good(sealed.begin(), sealed.end() - framework::kSpoolSealBytes);
    for (std::size_t at = 0; at < good.size(); at += 3) {
        Bytes b = good;
        b[at] ^= 0xFF;
        writeFile("store.bin", b, true);
        MPersistentCompositeOnDisk store(name(), 0, 0);
        (void)values(store);
        (void)store.entries();
    }
}

// One byte changed anywhere in a store's file (its heap header, its index,
// a value, the seal itself) fails the store before a value is read: a value
// changed inside would still read as a value, and a page would print wrong.
TEST_F(OnDiskStoreTest, AByteChangedAnywhereInTheFileFailsTheStore) {
    {
        MPersistentCompositeOnDisk store(name(), 0, 0);
        for (int i = 0; i < 5; ++i) store.insertRef(number(1000 + i, 1 + i));
        store.insertRef(number(77, 9));
    }
    const Bytes good = contents(path());
    // The values stand in the file as themselves: one of them is met.
    const uint8_t value77[] = {77, 0, 0, 0};
    const auto valueAt = std::search(good.begin(), good.end(), std::begin(value77), std::end(value77));
    ASSERT_NE(valueAt, good.end());
    std::vector<std::size_t> places = {0, 5, 300, static_cast<std::size_t>(valueAt - good.begin()),
                                       good.size() - 5, good.size() - 1};
    for (std::size_t at = 7; at < good.size(); at += 97) places.push_back(at);
    for (const std::size_t at : places) {
        for (const uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(good.size()) + " xor " +
                         std::to_string(mask));
            Bytes b = good;
            b[at] ^= mask;
            writeFile("store.bin", b, false);
            MPersistentCompositeOnDisk store(name(), 0, 0);
            EXPECT_EQ(store.findRefById(9), GObjectPtr()) << "no value is read";
            EXPECT_NE(store.hasError(), 0);
            EXPECT_EQ(values(store).size(), 0u);
        }
    }
    // Undamaged, it reads whole.
    writeFile("store.bin", good, false);
    MPersistentCompositeOnDisk store(name(), 0, 0);
    EXPECT_EQ(valueOf(store.findRefById(9)), 77);
    EXPECT_EQ(store.hasError(), 0);
}


// A handle that closed its store and opens it again must find it whole: a
// file removed, emptied or cut, or an object of the root lost from the
// file, is an error, never a new empty store or a store without the object.
TEST_F(OnDiskStoreTest, AStoreClosedAndOpenedAgainMustFindItsFileWhole) {
    const struct {
        const char* what;
        void (*damage)(const std::string& host);
    } cases[] = {
        {"removed", [](const std::string& f) { fs::remove(f); }},
        {"emptied", [](const std::string& f) { fs::resize_file(f, 0); }},
        {"cut short", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) - 40); }},
        {"nothing done", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MPersistentCompositeOnDisk store(name(), 1, 0);
        for (int i = 0; i < 4; ++i) store.insertRef(number(i));
        store.close();
        EXPECT_EQ(store.hasError(), 0);
        if (c.damage) c.damage(path());
        const std::vector<int32_t> seen = values(store);
        if (c.damage) {
            EXPECT_NE(store.hasError(), 0);
            EXPECT_NE(seen, (std::vector<int32_t>{0, 1, 2, 3}));
        } else {
            EXPECT_EQ(store.hasError(), 0);
            EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
        }
        store.close();
        if (std::string(c.what) == "removed") {
            EXPECT_FALSE(fs::exists(path())) << "a removed file is not made again";
        }
    }
}

// A handle whose file failed and that is then opened on another file is
// a store of that file: the old file's failure stays behind, and the new
// store takes and gives back its objects.
TEST_F(OnDiskStoreTest, AHandleOpenedOnAnotherFileLeavesTheOldFilesFailureBehind) {
    MPersistentCompositeOnDisk store(name("no/such/folder.bin"), 1, 0);
    ASSERT_NE(store.hasError(), 0);
    store.close();
    ASSERT_NE(store.hasError(), 0);
    store.open(name("other.bin"));
    EXPECT_EQ(store.hasError(), 0);
    EXPECT_EQ(store.failure(), framework::StoreFailure::none);
    store.insertRef(number(7));
    EXPECT_EQ(values(store), (std::vector<int32_t>{7}));
    EXPECT_EQ(store.hasError(), 0);
    store.close();
}

// An object whose record is in the root but whose key the file lost: the
// peek answers nothing and the store says it failed.
TEST_F(OnDiskStoreTest, AnObjectLostFromTheIndexIsAnError) {
    MPersistentCompositeOnDisk store(name(), 0, 0);
    store.insertRef(number(1, 10));
    store.insertRef(number(2, 20));
    GObjectPtr probe = number(3, 30);
    store.insertRef(probe);
    ASSERT_EQ(store.hasError(), 0);
    // Take the third object's key out of the file's index behind the store's back.
    MPersistentCompositeOnDiskImp* imp = store.store();
    ASSERT_NE(imp, nullptr);
    GRecordPtr third = imp->topRecord(2);
    ASSERT_TRUE(third);
    GObjectPtr taken = imp->fetch(third);
    ASSERT_EQ(valueOf(taken), 3);
    EXPECT_EQ(store.hasError(), 0);
    EXPECT_EQ(values(store), (std::vector<int32_t>{1, 2, kNoValue}));
    EXPECT_NE(store.hasError(), 0);
}

}  // namespace
