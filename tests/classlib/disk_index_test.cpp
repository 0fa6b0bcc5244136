// RWFileManager and RWBTreeOnDisk: the header of a new heap file, block reuse,
// chained free lists, a B-tree over hundreds of keys across reopening, and
// damaged files (bad free lists, looping chains, broken nodes).
#include "classlib/disktree.h"
#include "classlib/filemgr.h"
#include "classlib/persist.h"
#include "runtime/byte_order.h"
#include "support/scratch_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;


// Gives each test a scratch store with one heap file in it, heap.bin by default. Tests name files
// by engine path, and host() turns that into the real path for reading or damaging the bytes
// directly.
class DiskIndexTest : public ::testing::Test {
protected:
    // A silent observer takes the errors the library reports during a test. The one it displaces
    // is kept, because the observer outlives the fixture and TearDown must put it back.
    void SetUp() override { previous_ = rwSetErrorObserver([](RWErrorKind, const char*) {}); }
    void TearDown() override { rwSetErrorObserver(previous_); }
    // Engine paths, in a scratch store.
    std::string path(const char* name = "heap.bin") const { return name; }
    std::string host(const std::string& p) const { return (store_.store() / p).string(); }
    Bytes contents(const std::string& p) const {
        std::ifstream in(host(p), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole file. The stream closes on return, so the bytes are written before a
    // manager opens the path.
    void setContents(const std::string& p, const Bytes& b) const {
        std::ofstream out(host(p), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Scatters the keys so that they are not inserted in sorted order: key(0) is "0", key(1) is
    // "1eef", and key(13) wraps past 100003 to 2944, "b80". 100003 is prime, so no two values of i
    // below it give the same key. The product must fit an int, which it does for the 1500 keys
    // used here.
    static std::string key(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", i * 7919 % 100003);
        return text;
    }
    qvtest::ScratchStore store_;
    RWErrorObserver previous_ = nullptr;
};

TEST_F(DiskIndexTest, NewFileHasTheEmptyHeader) {
    { RWFileManager fm(path().c_str()); ASSERT_TRUE(fm.isValid()); }
    // The manager's scope has ended, so these are the bytes it left on disk.
    Bytes b = contents(path());
    // 12 bytes of fixed header plus a 268-byte free-list block: a 4-byte mark, 32 offsets and 32
    // sizes of 4 bytes each (256), the used count and the next offset.
    ASSERT_EQ(b.size(), 280u);
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 0), 0xFFFFFFFFu);
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 4), 280u);
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 8), 268u);
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 12), 0x1235u);
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 12 + 4 + 256), 0u);              // entries in use
    EXPECT_EQ(runtime::getLittleEndian32(b.data() + 12 + 4 + 256 + 4), 0xFFFFFFFFu);  // no next block
}

TEST_F(DiskIndexTest, BlocksAreRoundedAndFreedSpaceIsReused) {
    RWFileManager fm(path().c_str());
    const auto a = fm.allocate(10);  // 14 -> 16 bytes
    EXPECT_EQ(a, 284);
    const auto b = fm.allocate(0);
    // A 4-byte size word precedes the offset handed out. The first block starts at 280, so a is
    // 284; b's block starts at 296 and holds nothing but that word, hence 300 both for b and for
    // the end of data.
    EXPECT_EQ(b, 284 + 16);
    EXPECT_EQ(fm.blockSize(a), 12);
    EXPECT_EQ(fm.endData(), 280 + 16 + 4);
    EXPECT_NE(fm.allocate(4), RWFileManager::kNilOffset);  // keeps a from merging into the end
    EXPECT_TRUE(fm.deallocate(a));
    EXPECT_FALSE(fm.deallocate(a));  // already free
    EXPECT_EQ(fm.freeEntries(), 1u);
    EXPECT_EQ(fm.allocate(12), a);   // same size: the same block
    EXPECT_EQ(fm.freeEntries(), 0u);
    EXPECT_FALSE(fm.deallocate(a + 4));  // no block there
    // Offset 12 lies in the file's own header, where no block can be.
    EXPECT_FALSE(fm.deallocate(12));
}

TEST_F(DiskIndexTest, ManyFreedBlocksChainFreeListBlocksAndSurviveReopening) {
    std::vector<int32_t> blocks;
    {
        RWFileManager fm(path().c_str());
        for (int i = 0; i < 100; ++i) blocks.push_back(fm.allocate(8));
        // Every other block: no two free blocks touch.
        for (int i = 0; i < 100; i += 2) ASSERT_TRUE(fm.deallocate(blocks[i]));
        EXPECT_EQ(fm.freeEntries(), 50u);
        // A free-list block holds 32 entries, so 50 need a second one: 32 and 18.
        EXPECT_EQ(fm.freeListBlocks(), 2u);
    }
    RWFileManager fm(path().c_str());
    ASSERT_TRUE(fm.isValid());
    EXPECT_EQ(fm.freeEntries(), 50u);
    EXPECT_EQ(fm.freeListBlocks(), 2u);
    // The freed blocks come back in the order they were released, which is also their order in the
    // file.
    for (int i = 0; i < 100; i += 2) EXPECT_EQ(fm.allocate(8), blocks[i]);
    EXPECT_EQ(fm.freeEntries(), 0u);
}

TEST_F(DiskIndexTest, NeighboursMergeAndTheEndShrinks) {
    RWFileManager fm(path().c_str());
    const auto a = fm.allocate(12), b = fm.allocate(12), c = fm.allocate(12);
    (void)c;
    EXPECT_TRUE(fm.deallocate(a));
    EXPECT_TRUE(fm.deallocate(b));
    EXPECT_EQ(fm.freeEntries(), 1u);
    // a and b took 280 to 296 and 296 to 312. Joined they are 32 bytes, exactly 28 plus the size
    // word.
    EXPECT_EQ(fm.allocate(28), a);  // the merged block
    const auto end = fm.endData();
    EXPECT_TRUE(fm.deallocate(c));
    // c was the last block, so freeing it lowers the end of data by its 16 bytes.
    EXPECT_EQ(fm.endData(), end - 16);
}

TEST_F(DiskIndexTest, DamagedHeadersAndFreeListsAreRefused) {
    { RWFileManager fm(path().c_str()); EXPECT_NE(fm.allocate(8), RWFileManager::kNilOffset); EXPECT_NE(fm.allocate(8), RWFileManager::kNilOffset); }
    // Each case below starts from this sound copy, so the changed field is its only damage.
    const Bytes good = contents(path());
    struct Case {
        const char* what;
        std::size_t at;
        uint32_t value;
    };
    // The used count is at 272, where 33 is one more than the 32 slots. The next offset is at 276,
    // where 12 points back at the first free-list block itself. An end of 200 would fall inside
    // the 280-byte header.
    const Case cases[] = {
        {"free-list size", 8, 100},
        {"magic", 12, 0x1236},
        {"used beyond capacity", 12 + 4 + 256, 33},
        {"end before the header", 4, 200},
        {"next block outside", 12 + 4 + 256 + 4, 0x7FFFFFF0},
        {"next block is the first one (loop)", 12 + 4 + 256 + 4, 12},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        runtime::putLittleEndian32(b.data() + c.at, c.value);
        setContents(path(), b);
        RWFileManager fm(path().c_str());
        EXPECT_FALSE(fm.isValid()) << c.what;
        EXPECT_EQ(fm.allocate(8), RWFileManager::kNilOffset) << c.what;
    }
    // A free entry that leaves the file.
    Bytes b = good;
    runtime::putLittleEndian32(b.data() + 12 + 4, 284);
    // The sizes follow the 32 offsets, 128 bytes further on. A 4096-byte block at 284 would run
    // far beyond a file that holds two small blocks.
    runtime::putLittleEndian32(b.data() + 12 + 4 + 128, 4096);
    runtime::putLittleEndian32(b.data() + 12 + 4 + 256, 1);
    setContents(path(), b);
    EXPECT_FALSE(RWFileManager(path().c_str()).isValid());
}

TEST_F(DiskIndexTest, OlderTenEntryFreeListsAreRead) {
    // Builds the smaller form by hand, marked 0x1234: 4 + 10 x 4 + 10 x 4 + 4 + 4 = 92 bytes, so
    // the count sits at 96 and the next offset at 100. The data still starts at 280, and the bytes
    // from 104 up to there stay zero.
    Bytes b(280 + 16, 0);
    runtime::putLittleEndian32(b.data() + 0, 0xFFFFFFFF);
    runtime::putLittleEndian32(b.data() + 4, 296);
    runtime::putLittleEndian32(b.data() + 8, 92);
    runtime::putLittleEndian32(b.data() + 12, 0x1234);
    runtime::putLittleEndian32(b.data() + 12 + 4, 280);         // one free block of 16 bytes
    runtime::putLittleEndian32(b.data() + 12 + 4 + 40, 16);
    runtime::putLittleEndian32(b.data() + 12 + 4 + 80, 1);
    runtime::putLittleEndian32(b.data() + 12 + 4 + 84, 0xFFFFFFFF);
    runtime::putLittleEndian32(b.data() + 280, 16);
    setContents(path(), b);
    RWFileManager fm(path().c_str());
    ASSERT_TRUE(fm.isValid());
    EXPECT_EQ(fm.freeEntries(), 1u);
    // 12 plus the size word needs 16 bytes, just what the listed block at 280 offers.
    EXPECT_EQ(fm.allocate(12), 284);
}

TEST_F(DiskIndexTest, TreeKeepsManyKeysAcrossReopeningAndRemoval) {
    // A node holds at most 20 keys, so 20 fit in one and 21 force a split. Two levels hold at most
    // 20 + 21 x 20 = 440, so only 1500 must reach a third.
    const int counts[] = {1, 20, 21, 421, 1500};
    for (int n : counts) {
        // Without this the round would reopen the file left by the round before.
        fs::remove(host(path()));
        {
            RWFileManager fm(path().c_str());
            // The tree works through the manager, so it is declared second and thus destroyed
            // first.
            RWBTreeOnDisk tree(fm);
            ASSERT_TRUE(tree.isValid());
            EXPECT_EQ(fm.start(), 284);  // the information record is the first block
            for (int i = 0; i < n; ++i) ASSERT_TRUE(tree.insertKeyAndValue(key(i).c_str(), i)) << n << " " << i;
            // The refused insert must leave the stored value alone: the lookup after reopening
            // expects 0 for key(0), not 99.
            EXPECT_FALSE(tree.insertKeyAndValue(key(0).c_str(), 99));  // present already
            EXPECT_EQ(tree.entries(), static_cast<uint32_t>(n));
            if (n > 20) {
                EXPECT_GE(tree.height(), 2);
            }
            if (n > 440) {
                EXPECT_GE(tree.height(), 3);
            }
        }
        RWFileManager fm(path().c_str());
        RWBTreeOnDisk tree(fm);
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(tree.entries(), static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            int32_t v = -1;
            ASSERT_TRUE(tree.findValue(key(i).c_str(), v)) << n << " " << i;
            EXPECT_EQ(v, i);
        }
        int32_t v = 0;
        // The name has letters that are not hex digits, so no key can equal it.
        EXPECT_FALSE(tree.findValue("nothere", v));
        // Remove every other key, then the rest, checking what stays.
        for (int i = 0; i < n; i += 2) ASSERT_TRUE(tree.remove(key(i).c_str(), &v)) << n << " " << i;
        // Only odd i may still be found, which shows that removing a key does not lose its
        // neighbours. With n = 1 the tree is already empty here.
        for (int i = 0; i < n; ++i) EXPECT_EQ(tree.findValue(key(i).c_str(), v), i % 2 == 1) << n << " " << i;
        for (int i = 1; i < n; i += 2) ASSERT_TRUE(tree.remove(key(i).c_str(), &v)) << n << " " << i;
        EXPECT_EQ(tree.entries(), 0u);
        EXPECT_EQ(tree.height(), 0);
        EXPECT_FALSE(tree.remove(key(0).c_str()));
    }
}

TEST_F(DiskIndexTest, FreedNodesAreReusedAndClearEmptiesTheTree) {
    RWFileManager fm(path().c_str());
    RWBTreeOnDisk tree(fm);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(tree.insertKeyAndValue(key(i).c_str(), i));
    const auto end = fm.endData();
    EXPECT_TRUE(tree.clear());
    EXPECT_EQ(tree.entries(), 0u);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(tree.insertKeyAndValue(key(i).c_str(), i));
    // The refill inserts the same keys in the same order, so the space clear() gave back must be
    // enough and the file must not grow.
    EXPECT_LE(fm.endData(), end);
}

TEST_F(DiskIndexTest, DamagedNodesStopTheWalk) {
    {
        RWFileManager fm(path().c_str());
        RWBTreeOnDisk tree(fm);
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(tree.insertKeyAndValue(key(i).c_str(), i));
    }
    const Bytes good = contents(path());
    // The information record at 284 begins with the root node's offset. In a node the key count
    // comes first and the child offsets start 4 bytes on; 100 keys exceed one node, so the root
    // does have children.
    const uint32_t root = runtime::getLittleEndian32(good.data() + 284);
    struct Case {
        const char* what;
        std::size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"too many keys", root, 21},
        {"child outside the file", root + 4, 0x70000000},
        {"child is the root (loop)", root + 4, root},
        {"root outside the file", 284, 0x7000000},
        {"wrong version", 284 + 8, 513},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        runtime::putLittleEndian32(b.data() + c.at, c.value);
        setContents(path(), b);
        RWFileManager fm(path().c_str());
        RWBTreeOnDisk tree(fm);
        int found = 0;
        for (int i = 0; i < 100; ++i) {
            int32_t v = 0;
            found += tree.findValue(key(i).c_str(), v);
            // A damaged tree may refuse the key: what is held is that it stops cleanly.
            (void)tree.insertKeyAndValue(("n" + key(i)).c_str(), i);
        }
        // One lost key is enough, since how many can still be reached depends on the damage.
        EXPECT_LT(found, 100) << c.what;
    }
}

}  // namespace
