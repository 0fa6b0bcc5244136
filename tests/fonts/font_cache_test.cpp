// The TrueType-table cache, the glyph cache and its nodes: buffers taken
// over and views handed out, the merge rules, page addressing, equality
// without the insert counts, copies, and the stored forms on every carrier
// with cut and damaged records.
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fonts/glyph_cache.h"
#include "fonts/tt_table_cache.h"
#include "fonts_test_support.h"
#include "framework/byte_buffer.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// A buffer owning a heap copy of the bytes.
GByteBuffer* owned(const std::vector<uint8_t>& bytes) {
    // The buffer takes ownership, so the copy is allocated from the runtime heap. An empty vector
    // gives a buffer with a null block and length 0, not a null buffer.
    void* block = bytes.empty() ? nullptr : runtime::malloc(bytes.size());
    if (block) std::memcpy(block, bytes.data(), bytes.size());
    return new GByteBuffer(block, static_cast<uint32_t>(bytes.size()), true);
}

// A null buffer and one without data both come out as an empty vector, so a test that must tell
// absent from empty checks the pointer as well. The buffer stays the caller's to delete.
std::vector<uint8_t> contents(const GByteBuffer* b) {
    if (!b || !b->data()) return {};
    return std::vector<uint8_t>(b->data(), b->data() + b->length());
}

class FontCacheTest : public HeapBalanceTest {};

// --- Table cache ----------------------------------------------------------------------------------

TEST_F(FontCacheTest, TablesGoInAsBuffersAndComeOutAsViews) {
    GTTTableCache cache;
    EXPECT_EQ(cache.get(0), nullptr) << "nothing cached";
    // An owned buffer gives up its own block.
    GByteBuffer* head = owned({1, 2, 3, 4});
    // The address is noted before put, because put takes the GByteBuffer over and head must not be
    // used afterwards.
    const uint8_t* block = head->data();
    cache.put(2, head);
    // Each get makes a new GByteBuffer that the caller deletes, while the bytes stay with the
    // cache. A view must not be read once its slot is replaced, as happens to slot 2 further down.
    std::unique_ptr<GByteBuffer> view(cache.get(2));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->data(), block) << "the block itself is kept";
    EXPECT_FALSE(view->owned()) << "a view does not own the bytes";
    EXPECT_EQ(contents(view.get()), (std::vector<uint8_t>{1, 2, 3, 4}));
    // A borrowed buffer is copied.
    uint8_t borrowed[] = {9, 8};
    // The source array is changed right after the put. That 9 still comes back shows that the
    // cache holds its own copy.
    cache.put(3, new GByteBuffer(borrowed, 2, false));
    borrowed[0] = 0;
    std::unique_ptr<GByteBuffer> copy(cache.get(3));
    EXPECT_EQ(contents(copy.get()), (std::vector<uint8_t>{9, 8}));
    // An empty table marks the table absent, known.
    cache.put(4, new GByteBuffer(nullptr, 0, false));
    std::unique_ptr<GByteBuffer> empty(cache.get(4));
    ASSERT_NE(empty, nullptr) << "an empty table is present";
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_TRUE(cache.isPresent(4));
    // A null buffer has the same effect as an empty one: the table is known to be missing, which
    // differs from a slot that was never filled.
    cache.put(5, nullptr);
    EXPECT_TRUE(cache.isPresent(5));
    // Replacing frees the old bytes; every put counts, also beyond the slots.
    cache.put(2, owned({7}));
    std::unique_ptr<GByteBuffer> replaced(cache.get(2));
    EXPECT_EQ(contents(replaced.get()), (std::vector<uint8_t>{7}));
    // Valid slots run from 0 to 25. An index past them stores nothing, yet the buffer is still
    // taken over, so the caller does not delete it.
    cache.put(26, owned({1}));
    EXPECT_EQ(cache.get(26), nullptr);
    EXPECT_EQ(cache.entries(), 5u);
}

TEST_F(FontCacheTest, TableCachesMergeAndCompareWithoutTheirCounts) {
    GTTTableCache a;
    GTTTableCache b;
    a.put(0, owned({1}));
    b.put(0, owned({2}));
    b.put(1, owned({3, 3}));
    b.put(24, new GByteBuffer(nullptr, 0, false));
    // Only slots that a lacks are moved. Slot 0 is held by both, so each side keeps its own bytes;
    // slots 1 and 24 change owner, the latter as a table known to be empty.
    a.takeOver(b);
    std::unique_ptr<GByteBuffer> kept(a.get(0));
    EXPECT_EQ(contents(kept.get()), (std::vector<uint8_t>{1})) << "a table both have stays";
    std::unique_ptr<GByteBuffer> moved(a.get(1));
    EXPECT_EQ(contents(moved.get()), (std::vector<uint8_t>{3, 3}));
    EXPECT_TRUE(a.isPresent(24));
    EXPECT_FALSE(b.isPresent(1)) << "moved tables leave the other";
    EXPECT_TRUE(b.isPresent(0));
    EXPECT_EQ(a.entries(), 1u) << "a merge is not a put";

    GTTTableCache c(a);
    EXPECT_TRUE(c.equals(a));
    // Putting the same byte again changes nothing but the count, which isolates the count from the
    // comparison.
    c.put(0, owned({1}));
    EXPECT_NE(c.entries(), a.entries());
    EXPECT_TRUE(c.equals(a)) << "the number of puts is not compared";
    c.put(0, owned({5}));
    EXPECT_FALSE(c.equals(a)) << "other bytes";
    c.put(0, owned({1, 1}));
    EXPECT_FALSE(c.equals(a)) << "another length";
    // Slot 0 is made equal again first, so that the present but empty slot 7 is the only
    // difference left.
    c.put(0, owned({1}));
    c.put(7, nullptr);
    EXPECT_FALSE(c.equals(a)) << "a present slot against an absent one";
}

// --- Glyph cache -----------------------------------------------------------------------------------

TEST_F(FontCacheTest, GlyphsLiveInPageHighBytePositionLowByte) {
    GGlyphCache cache;
    EXPECT_EQ(cache.find(0x1234), nullptr);
    auto* node = new GGlyphCacheNode(owned({1}), nullptr);
    // The cache takes the node over and find hands out that same pointer, not a copy, so the
    // caller must not delete it.
    EXPECT_EQ(cache.insert(0x1234, node), 1);
    EXPECT_EQ(cache.find(0x1234), node);
    EXPECT_TRUE(cache.hasPage(0x12));
    EXPECT_FALSE(cache.hasPage(0x34));
    // 0x1235 lies on the existing page 0x12 at a free position. 0x3412 has the two bytes swapped
    // and would be found if page and position were mixed up.
    EXPECT_EQ(cache.find(0x1235), nullptr);
    EXPECT_EQ(cache.find(0x3412), nullptr);
    auto* last = new GGlyphCacheNode(owned({2}), nullptr);
    cache.insert(0xFFFF, last);
    EXPECT_TRUE(cache.hasPage(255));
    EXPECT_EQ(cache.find(0xFFFF), last);
    // Cut to 16 bits, 0x10000 would land on glyph 0. It is refused instead with the answer 0, and
    // the cache disposes of the node, so the caller has nothing to delete. Neither this call nor
    // the null node counts as an entry.
    EXPECT_EQ(cache.insert(0x10000, new GGlyphCacheNode), 0) << "beyond 16 bits the node is let go";
    EXPECT_EQ(cache.find(0x10000), nullptr);
    EXPECT_EQ(cache.insert(5, nullptr), 0);
    EXPECT_EQ(cache.entries(), 2u);
    // Glyphs below 512 touch two pages at most.
    GGlyphCache low;
    // The steps of 37 reach 222 on page 0, go on with 259 on page 1 and end at 481, so exactly two
    // pages are created.
    for (uint32_t g = 0; g < 512; g += 37) low.insert(g, new GGlyphCacheNode(owned({1}), nullptr));
    int pages = 0;
    for (uint32_t p = 0; p < 256; ++p) pages += low.hasPage(p) ? 1 : 0;
    EXPECT_EQ(pages, 2);
}

TEST_F(FontCacheTest, InsertingOverANodeMergesItsBlocks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> oldData, oldOutline, newData, newOutline;
        std::vector<uint8_t> data, outline;
    };
    // Data and outline are merged separately, and a new block is taken only where the old node has
    // none. In "data joins an outline" the node holds outline 7 and is offered data 3 and outline
    // 8: it takes the 3 and keeps the 7.
    const Case cases[] = {
        {"an outline joins data", {1, 2}, {}, {}, {9}, {1, 2}, {9}},
        {"present data is kept", {1}, {}, {5, 5}, {}, {1}, {}},
        {"data joins an outline", {}, {7}, {3}, {8}, {3}, {7}},
        {"both kept", {1}, {2}, {3}, {4}, {1}, {2}},
        {"nothing new", {1}, {}, {}, {}, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty vector in the table stands for no block at all, so it becomes a null pointer
        // and not an empty buffer.
        auto block = [](const std::vector<uint8_t>& b) { return b.empty() ? nullptr : owned(b); };
        GGlyphCache cache;
        auto* present = new GGlyphCacheNode(block(c.oldData), block(c.oldOutline));
        cache.insert(65, present);
        // The second node is taken apart and disposed of. The first one keeps its address, so
        // pointers obtained earlier from find stay valid across an insert on the same glyph.
        cache.insert(65, new GGlyphCacheNode(block(c.newData), block(c.newOutline)));
        ASSERT_EQ(cache.find(65), present) << "one node stays";
        // Both calls return buffers for the caller to delete, and null where the node has no such
        // block.
        std::unique_ptr<GByteBuffer> data(present->dataBlock());
        std::unique_ptr<GByteBuffer> outline(present->outlineBlock());
        EXPECT_EQ(contents(data.get()), c.data);
        EXPECT_EQ(contents(outline.get()), c.outline);
        EXPECT_EQ(present->dataLength(), c.data.size());
        EXPECT_EQ(present->outlineLength(), c.outline.size());
        EXPECT_EQ(cache.entries(), 2u) << "every insert counts";
    }
}

TEST_F(FontCacheTest, GlyphCachesMergeCopyAndCompare) {
    GGlyphCache a;
    GGlyphCache b;
    a.insert(1, new GGlyphCacheNode(owned({1}), nullptr));
    GGlyphCacheNode* theirs = new GGlyphCacheNode(owned({2}), nullptr);
    b.insert(1, theirs);
    b.insert(0x300, new GGlyphCacheNode(owned({3}), nullptr));
    // Glyph 1 is held by both and stays on each side, while 0x300 moves. Page 3 of b is left
    // behind without a node, a state the stored form has to reproduce because equality also looks
    // at pages.
    a.takeOver(b);
    ASSERT_NE(a.find(0x300), nullptr);
    EXPECT_EQ(b.find(0x300), nullptr) << "moved nodes leave the other";
    EXPECT_EQ(b.find(1), theirs) << "where both hold a node the other keeps its own";
    EXPECT_TRUE(b.hasPage(3)) << "pages stay";
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, b);
        ASSERT_NE(back.get(), nullptr);
        EXPECT_TRUE(back->equals(b)) << "an emptied page is restored too, " << carrierName(c);
    }
    EXPECT_EQ(a.entries(), 1u);

    GGlyphCache copy(a);
    EXPECT_TRUE(copy.equals(a));
    EXPECT_NE(copy.find(1), a.find(1)) << "nodes are copied";
    // The merge gives the copy's glyph 1 an outline and raises its count but leaves its data
    // alone, and only the data takes part in the comparison.
    copy.insert(1, new GGlyphCacheNode(nullptr, owned({4})));
    EXPECT_TRUE(copy.equals(a)) << "counts and outlines are not compared";
    // Even a node without any block occupies its position, so it is enough to make the caches
    // differ.
    copy.insert(2, new GGlyphCacheNode);
    EXPECT_FALSE(copy.equals(a)) << "a position held on one side only";
    GGlyphCache other;
    other.insert(0x500, new GGlyphCacheNode);
    GGlyphCache plain;
    EXPECT_FALSE(plain.equals(other)) << "a page on one side only";
    EXPECT_TRUE(GGlyphCache().equals(plain));

    // Bitmap nodes compare their placement first.
    GGlyphMetrics m{1, 2, 32, 4, 9};
    GBitmapGlyphCacheNode x(owned({1}), m);
    GBitmapGlyphCacheNode y(owned({1}), m);
    EXPECT_TRUE(x.equals(y));
    GGlyphMetrics out{};
    // The stored advance is 9. The preset 77 would be overwritten if metrics() filled in that
    // member too.
    out.advance = 77;
    x.metrics(out);
    EXPECT_EQ(out, (GGlyphMetrics{1, 2, 32, 4, 77})) << "the advance is left alone";
    m.height = 5;
    // The bytes are the same as in x, so the height alone makes the nodes unequal.
    GBitmapGlyphCacheNode z(owned({1}), m);
    EXPECT_FALSE(x.equals(z));
    EXPECT_EQ(x.outlineLength(), 0u);
    // Its data equals that of x; the difference in class is what makes the comparison fail.
    GGlyphCacheNode plainNode(owned({1}), nullptr);
    EXPECT_FALSE(plainNode.equals(x));
}

// --- Stored forms ---------------------------------------------------------------------------------

std::vector<GObjectPtr> sampleObjects() {
    std::vector<GObjectPtr> objects;
    auto* tables = new GTTTableCache;
    tables->put(0, owned({'c', 'm', 'a', 'p'}));
    // An empty but present table has to come back as present, so it needs its own flag in the
    // record next to the filled and the absent slots.
    tables->put(9, new GByteBuffer(nullptr, 0, false));
    tables->put(24, owned(std::vector<uint8_t>(300, 0xA5)));
    objects.emplace_back(tables);
    objects.emplace_back(new GTTTableCache);
    auto* glyphs = new GGlyphCache;
    glyphs->insert(0, new GGlyphCacheNode(owned({1, 2, 3}), owned({4, 5})));
    // A derived node inside a cache checks that each stored node carries its own class. The
    // negative coordinate checks that the sign survives.
    glyphs->insert(0x1234, new GBitmapGlyphCacheNode(owned({0xFF, 0, 0, 0}), GGlyphMetrics{-1, 7, 32, 1, 3}));
    glyphs->insert(0xFFFF, new GGlyphCacheNode);
    objects.emplace_back(glyphs);
    objects.emplace_back(new GGlyphCache);
    objects.emplace_back(new GGlyphCacheNode(owned({1}), owned({2, 3})));
    objects.emplace_back(new GGlyphCacheNode);
    // A node with an outline, no data and the empty mark uses the longer stored form, which a node
    // without the mark does not have.
    auto* space = new GGlyphCacheNode(nullptr, owned({7, 8}));
    space->markEmptyGlyph();
    objects.emplace_back(space);
    objects.emplace_back(new GBitmapGlyphCacheNode(owned({0x80}), GGlyphMetrics{3, -4, 32, 1, 0}));
    return objects;
}

TEST_F(FontCacheTest, EveryClassWritesItsStoredSizeAndRestoresEqual) {
    const uint32_t root = GObject().binaryStoreSize();
    // The 9 bytes are a 4-byte field, the one-byte slot count and another 4-byte field, followed
    // by one 4-byte flag for each of the 26 slots.
    EXPECT_EQ(GTTTableCache().binaryStoreSize(), root + 9 + 26 * 4);
    // Here 12 is 4 + 2 + 2 + 4: two 16-bit counts, for pages and positions, between two 4-byte
    // fields. A 4-byte flag follows for each of the 256 pages, also when no page exists.
    EXPECT_EQ(GGlyphCache().binaryStoreSize(), root + 12 + 256 * 4);
    // Of the 12 bytes 8 are the two lengths, each written even when its block is missing; the 3
    // are the data and outline bytes. A bitmap node adds 12 more for its placement.
    EXPECT_EQ(GGlyphCacheNode(owned({1, 2}), owned({3})).binaryStoreSize(), root + 12 + 3);
    EXPECT_EQ(GBitmapGlyphCacheNode(owned({1}), GGlyphMetrics{}).binaryStoreSize(), root + 12 + 1 + 12);
    for (const GObjectPtr& o : sampleObjects()) {
        SCOPED_TRACE(o->isA());
        EXPECT_EQ(bytesSavedOnFile(*o), o->binaryStoreSize());
        for (Carrier c : kCarriers) {
            GObjectPtr back = roundTrip(c, *o);
            ASSERT_NE(back.get(), nullptr) << carrierName(c);
            EXPECT_EQ(back->isA(), o->isA());
            EXPECT_TRUE(back->equals(*o)) << carrierName(c);
            // The empty sample cache has no glyph 0x1234 and skips these checks. The insert count
            // is part of the stored form although equals ignores it, so it is checked here by
            // itself.
            if (auto* g = dynamic_cast<GGlyphCache*>(back.get()); g && g->find(0x1234)) {
                EXPECT_EQ(g->find(0x1234)->isA(), classid::GBitmapGlyphCacheNode) << "the record names the class";
                EXPECT_EQ(g->find(0)->outlineLength(), 2u);
                EXPECT_EQ(g->entries(), 3u);
            }
        }
    }
}

TEST_F(FontCacheTest, TheFactoryMakesEveryCacheClass) {
    const struct {
        RWCollectableId id;
        const char* name;
    } classes[] = {{classid::GGlyphCache, "GGlyphCache"},
                   {classid::GGlyphCacheNode, "GGlyphCacheNode"},
                   {classid::GBitmapGlyphCacheNode, "GBitmapGlyphCacheNode"},
                   {classid::GTTTableCache, "GTTTableCache"}};
    for (const auto& k : classes) {
        // Classes are created by name, and isA then ties that name to its id. A class that is not
        // registered shows up as a null pointer.
        std::unique_ptr<RWCollectable> made(RWClassFactory::create(k.name));
        ASSERT_NE(made, nullptr) << k.name;
        EXPECT_EQ(made->isA(), k.id);
        EXPECT_TRUE(static_cast<GObject*>(made.get())->isKindOf(classid::GObject));
    }
    EXPECT_TRUE(GBitmapGlyphCacheNode().isKindOf(classid::GGlyphCacheNode));
    EXPECT_FALSE(GGlyphCacheNode().isKindOf(classid::GBitmapGlyphCacheNode));
}

TEST_F(FontCacheTest, CutRecordsEndCleanly) {
    for (const GObjectPtr& o : sampleObjects()) {
        if (o->binaryStoreSize() > 2000) continue;  // the big empty caches are swept below by damage
        const GObject& object = *o;
        sweepCutRecords(object, [&](const GObject* r, Carrier c, std::size_t keep) {
            // A cut record need not give an object, but if one comes back it must be of the class
            // that was stored.
            if (r) {
                EXPECT_EQ(r->isA(), object.isA()) << carrierName(c) << keep;
            }
        });
    }
    // A glyph cache record cut at every 97th byte.
    GGlyphCache glyphs;
    glyphs.insert(0x4142, new GGlyphCacheNode(owned({1, 2, 3}), owned({4})));
    for (Carrier c : kCarriers) {
        const Bytes bytes = storeObject(c, &glyphs);
        // The page flags alone take 1024 bytes, so the sweep samples the lengths instead of trying
        // each one. It starts with an empty record and stops short of the full one, so every
        // restore here has to fail.
        for (std::size_t keep = 0; keep < bytes.size(); keep += 97) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + keep))));
            EXPECT_EQ(hold.get(), nullptr) << carrierName(c) << keep;
        }
    }
}

// Offsets on the file carrier: the magic (4), the class tag (2), the root
// part, then the class's own fields.
template <class T>
void put(Bytes& bytes, std::size_t at, T value) {
    // The offset may be unaligned for T, so the value is copied bytewise, in the machine's own
    // byte order. The caller names T to fix the width and must keep the whole value inside the
    // record.
    std::memcpy(&bytes[at], &value, sizeof value);
}

// A glyph known to have no data (a space) differs from a node that holds
// no data yet: the mark survives a merge, a copy and the stored form (a
// node without it keeps the first form), and data taken over clears it.
TEST_F(FontCacheTest, AnEmptyGlyphIsToldFromAGlyphNotHeld) {
    GGlyphCache cache;
    cache.insert(32, new GGlyphCacheNode(nullptr, owned({1})));
    EXPECT_FALSE(cache.find(32)->emptyGlyph()) << "an outline alone says nothing of the data";
    auto* empty = new GGlyphCacheNode;
    empty->markEmptyGlyph();
    // Merging carries the mark over to the node already present, which keeps the outline it had.
    cache.insert(32, empty);
    EXPECT_TRUE(cache.find(32)->emptyGlyph());
    EXPECT_EQ(cache.find(32)->outlineLength(), 1u);
    GGlyphCacheNode withData(owned({5}), nullptr);
    // Data wins over the mark: setting it on a node that holds data has no effect.
    withData.markEmptyGlyph();
    EXPECT_FALSE(withData.emptyGlyph()) << "a node with data is not empty";
    GGlyphCacheNode plain;
    const uint32_t root = GObject().binaryStoreSize();
    EXPECT_EQ(plain.binaryStoreSize(), root + 12);
    GGlyphCacheNode marked;
    marked.markEmptyGlyph();
    // The mark costs 4 more bytes and is written only when set.
    EXPECT_EQ(marked.binaryStoreSize(), root + 16);
    EXPECT_FALSE(marked.equals(plain));
    EXPECT_TRUE(GGlyphCacheNode(marked).emptyGlyph());
    GObjectPtr back = roundTrip(Carrier::file, marked);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_TRUE(dynamic_cast<GGlyphCacheNode&>(*back).emptyGlyph());
    // The mark is 1 on a node without data, or the record is refused.
    const std::size_t own = 6 + GObject().binaryStoreSize();
    const Bytes record = storeObject(Carrier::file, &marked);
    for (uint32_t mark : {0u, 2u}) {
        Bytes hostile = record;
        // With both blocks missing the mark comes directly after the two lengths: the leading
        // 4-byte field, 4 for the data length and 4 for the outline length. A 0 is refused as
        // well, since a node without the mark does not store the field.
        put<uint32_t>(hostile, own + 4 + 4 + 4, mark);
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::file, hostile)));
        EXPECT_EQ(hold.get(), nullptr) << mark;
    }
    GGlyphCache merged;
    merged.insert(9, new GGlyphCacheNode(marked));
    // The order matters here: the glyph is first known to be empty and then receives data, which
    // has to clear the mark or the node would contradict itself.
    merged.insert(9, new GGlyphCacheNode(owned({3}), nullptr));
    EXPECT_FALSE(merged.find(9)->emptyGlyph());
    EXPECT_EQ(merged.find(9)->dataLength(), 1u);
}

TEST_F(FontCacheTest, DamagedCountsAndLengthsAreRefused) {
    const std::size_t own = 6 + GObject().binaryStoreSize();
    GTTTableCache tables;
    tables.put(0, owned({1, 2, 3, 4}));
    const Bytes t = storeObject(Carrier::file, &tables);
    // This confirms the offset arithmetic. If the layout shifted, the damage below would hit other
    // fields and could be refused for the wrong reason.
    ASSERT_EQ(t[own + 4], 26);
    GGlyphCache glyphs;
    glyphs.insert(0, new GGlyphCacheNode(owned({1}), nullptr));
    const Bytes g = storeObject(Carrier::file, &glyphs);
    GGlyphCacheNode node(owned({1, 2}), owned({3}));
    const Bytes n = storeObject(Carrier::file, &node);

    struct Damage {
        const char* what;
        const Bytes* record;
        std::size_t at;
        uint32_t value;
        // The number of bytes to overwrite, 1, 2 or 4, matching the width of the field so that its
        // neighbours stay intact.
        int width;
    };
    // The first slot's flag, behind the 9 bytes of fixed fields. The table's length follows the
    // flag, at slot0 + 4.
    const std::size_t slot0 = own + 4 + 1 + 4;
    // The first page's flag, behind the 12 bytes of fixed fields. For a page that exists, the flag
    // of position 0 follows at + 4 and the class tag of its node at + 8.
    const std::size_t page0 = own + 4 + 2 + 2 + 4;
    // Counts must match exactly, so 25 slots and 255 pages are refused just like 27 and 257. Flags
    // accept only their defined values, not anything nonzero. The table length goes from 4 to 5,
    // one more than was stored, while a length such as 0xFFFFFFF0 would wrap around when added to
    // a position in 32 bits and so could pass a careless bounds check.
    const Damage damages[] = {
        {"27 slots", &t, own + 4, 27, 1},
        {"255 slots", &t, own + 4, 255, 1},
        {"25 slots", &t, own + 4, 25, 1},
        {"slot flag 2", &t, slot0, 2, 4},
        {"slot flag -1", &t, slot0, 0xFFFFFFFF, 4},
        {"table length beyond the record", &t, slot0 + 4, 5, 4},
        {"table length huge", &t, slot0 + 4, 0xFFFFFFF0, 4},
        {"257 pages", &g, own + 4, 257, 2},
        {"65535 pages", &g, own + 4, 0xFFFF, 2},
        {"255 pages", &g, own + 4, 255, 2},
        {"257 positions", &g, own + 6, 257, 2},
        {"page flag 3", &g, page0, 3, 4},
        {"position flag 2", &g, page0 + 4, 2, 4},
        {"position present without a node", &g, page0 + 4 + 4, 0xFFFF, 2},
        {"data length huge", &n, own + 4, 0x7FFFFFFF, 4},
        {"data length one too many", &n, own + 4, 3 + 4 + 1 + 1, 4},
        {"outline length beyond", &n, own + 4 + 4 + 2, 2, 4},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes hostile = *d.record;
        // The value is cut down to the field's width, so 0xFFFF written with width 2 fills exactly
        // one 16-bit field.
        if (d.width == 1) put<uint8_t>(hostile, d.at, static_cast<uint8_t>(d.value));
        if (d.width == 2) put<uint16_t>(hostile, d.at, static_cast<uint16_t>(d.value));
        if (d.width == 4) put<uint32_t>(hostile, d.at, d.value);
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::file, hostile)));
        EXPECT_EQ(hold.get(), nullptr);
    }
}

// Records with a few bytes set to random values end cleanly on every
// carrier: nothing or an object of the class stored.
TEST_F(FontCacheTest, RandomlyDamagedRecordsEndCleanly) {
    // The fixed seed gives the same damage in every run, so a failure can be repeated.
    std::mt19937 random(0x5EED);
    for (const GObjectPtr& o : sampleObjects()) {
        for (Carrier c : kCarriers) {
            const Bytes bytes = storeObject(c, o.get());
            for (int round = 0; round < 60; ++round) {
                Bytes hostile = bytes;
                // One to four bytes are changed. Two changes may hit the same byte or write the
                // value already there, so a record can also come through intact.
                const int changes = 1 + static_cast<int>(random() % 4);
                for (int k = 0; k < changes; ++k) hostile[random() % hostile.size()] = static_cast<uint8_t>(random());
                GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
                // Refusing the record is a valid outcome. The checks below apply only to objects
                // that were restored, and make sure that these can be read without trouble.
                if (!hold) continue;
                EXPECT_TRUE(hold->isKindOf(classid::GObject));
                if (auto* g = dynamic_cast<GGlyphCache*>(hold.get())) {
                    // The step 0x101 raises page and position together: 0x0000, 0x0101 and so on
                    // to 0xFFFF. That is 256 lookups, one on each page, and it includes the
                    // sample's glyphs 0 and 0xFFFF.
                    for (uint32_t glyph = 0; glyph <= 0xFFFF; glyph += 0x101) {
                        if (GGlyphCacheNode* node = g->find(glyph)) {
                            std::unique_ptr<GByteBuffer> data(node->dataBlock());
                            if (data) {
                                // The length in the block and the one the node reports have to
                                // agree even when the record's length field was hit.
                                EXPECT_EQ(data->length(), node->dataLength());
                            }
                        }
                    }
                }
                if (auto* t = dynamic_cast<GTTTableCache*>(hold.get())) {
                    for (uint32_t i = 0; i < 26; ++i) {
                        std::unique_ptr<GByteBuffer> table(t->get(i));
                        // An absent slot gives no view, and an empty table may have a null block.
                        // Only a table that claims a length must have bytes behind it.
                        if (table && table->length()) {
                            EXPECT_NE(table->data(), nullptr);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
