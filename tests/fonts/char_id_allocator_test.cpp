/*
 * Checks two containers for font work: an allocator that gives 16-bit character codes new ids, and
 * a sparse set of 32-bit numbers kept in blocks of 128. The allocator tests run mainly on a
 * subclass that chooses the following id itself and counts how often it is asked, which tells a
 * new assignment from a repeated lookup. One pass over all 16-bit codes shows that the ids never
 * collide. The set tests read their results back through two helpers that turn the members and the
 * block bases into vectors.
 */
#include "fonts/char_id_allocator.h"
#include "fonts/sparse_bit_set.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The page-description language whose ids skip the middle identity range:
// 256, 257, ..., 0x1FFF, 0x2100, ...
class SkippingAllocator : public GCharIdAllocator {
public:
    // idFor hands out the current nextId first and then calls this to choose the one after it,
    // which is why the first id is 256 and not 257.
    void advance() override {
        ++advances;
        uint16_t next = static_cast<uint16_t>(nextId() + 1);
        // 0x1FFF + 1 would enter a range whose codes keep themselves as ids, so a new id there
        // could equal an identity code.
        if (next == 0x2000) next = 0x2100;
        setNextId(next);
    }
    int advances = 0;
};

TEST(CharIdAllocator, IdentityRangesKeepTheirCodesAndAllocateNothing) {
    SkippingAllocator a;
    for (uint16_t code : {0x0000, 0x0041, 0x00FF, 0x2000, 0x2010, 0x20FF, 0xFF00, 0xFF20, 0xFFFF}) {
        EXPECT_EQ(a.idFor(code), code) << code;
        EXPECT_FALSE(a.hasPageFor(code));
    }
    EXPECT_EQ(a.advances, 0);
    EXPECT_EQ(a.entries(), 0u);
    EXPECT_EQ(a.nextId(), 256);
}

TEST(CharIdAllocator, FirstIdIs256AndARepeatDoesNotAdvance) {
    SkippingAllocator a;
    EXPECT_EQ(a.idFor(0x4E00), 256);
    EXPECT_EQ(a.advances, 1);
    EXPECT_EQ(a.idFor(0x4E00), 256);
    EXPECT_EQ(a.advances, 1);
    // Ids follow the order of asking: the lower code 0x0100 comes second and gets 257.
    EXPECT_EQ(a.idFor(0x0100), 257);
    EXPECT_EQ(a.entries(), 2u);
}

TEST(CharIdAllocator, PagesOfTheCodes) {
    struct Case {
        uint16_t code;
        uint16_t sharesPageWith;
        uint16_t otherPage;
    };
    // 0x0100 and 0x01FF are on page 0, 0xFEFF on page 253 (next to 0xFE00).
    const Case cases[] = {{0x0100, 0x01FF, 0x0200}, {0xFEFF, 0xFE00, 0xFDFF}};
    // A fresh allocator for each case keeps the pages of the previous one from answering.
    for (const Case& c : cases) {
        SkippingAllocator a;
        a.idFor(c.code);
        EXPECT_TRUE(a.hasPageFor(c.sharesPageWith)) << c.code;
        EXPECT_FALSE(a.hasPageFor(c.otherPage)) << c.code;
    }
}

TEST(CharIdAllocator, ResetForgetsEveryAssignment) {
    SkippingAllocator a;
    a.idFor(0x0300);
    a.idFor(0x0301);
    a.reset();
    EXPECT_EQ(a.entries(), 0u);
    EXPECT_FALSE(a.hasPageFor(0x0300));
    // 0x0301 had 257 before the reset; 256 now shows that the numbering starts again too.
    EXPECT_EQ(a.idFor(0x0301), 256);
}

TEST(CharIdAllocator, TheBaseWithoutAPageLanguageNeverMovesNextId) {
    GCharIdAllocator a;
    EXPECT_EQ(a.idFor(0x0300), 256);
    EXPECT_EQ(a.nextId(), 256);
}

// Every one of the 64768 codes outside the identity ranges gets its own id,
// none of them inside an identity range, and asking again gives the same.
TEST(CharIdAllocator, AllRemappedCodesGetDistinctIdsOutsideTheIdentityRanges) {
    SkippingAllocator a;
    std::set<uint16_t> ids;
    std::vector<uint16_t> idOf(0x10000, 0);
    uint32_t remapped = 0;
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<uint16_t>(code);
        if (GCharIdAllocator::keepsOwnCode(c)) continue;
        ++remapped;
        const uint16_t id = a.idFor(c);
        ASSERT_NE(id, 0) << code;
        ASSERT_FALSE(GCharIdAllocator::keepsOwnCode(id)) << code << " -> " << id;
        ASSERT_TRUE(ids.insert(id).second) << "collision at " << code;
        idOf[code] = id;
    }
    // 65536 codes less three ranges of 256. The free ids, 0x0100 to 0x1FFF and 0x2100 to 0xFEFF,
    // number 7936 + 56832 = 64768 as well, so the last code takes the last one.
    EXPECT_EQ(remapped, 64768u);
    EXPECT_EQ(a.entries(), 64768u);
    for (uint32_t code = 0x0100; code < 0x2000; code += 97) EXPECT_EQ(a.idFor(static_cast<uint16_t>(code)), idOf[code]);
    EXPECT_EQ(a.advances, 64768);
}

// --- GSparseBitSet

std::vector<uint32_t> members(const GSparseBitSet& s) {
    std::vector<uint32_t> out;
    s.forEach(
        [](uint32_t m, void* user) {
            static_cast<std::vector<uint32_t>*>(user)->push_back(m);
            return static_cast<int>(m) + 1;
        },
        &out);
    return out;
}

std::vector<uint32_t> bases(const GSparseBitSet& s) {
    uint32_t b[16] = {};
    const uint32_t n = s.blockBases(b, 16);
    // The count is capped at the room in b, so the copy cannot run past the array.
    return std::vector<uint32_t>(b, b + (n < 16 ? n : 16));
}

TEST(SparseBitSet, BlocksStayInAscendingOrder) {
    GSparseBitSet s;
    s.set(5);
    s.set(300);
    s.set(130);
    // A base is a member with its low seven bits cleared: 130 gives 128, 300 gives 256.
    EXPECT_EQ(bases(s), (std::vector<uint32_t>{0, 128, 256}));
    EXPECT_EQ(members(s), (std::vector<uint32_t>{5, 130, 300}));
}

TEST(SparseBitSet, ForEachOnAnEmptySetCallsNothingAndAnswers0) {
    GSparseBitSet s;
    int calls = 0;
    EXPECT_EQ(s.forEach([](uint32_t, void* c) { return ++*static_cast<int*>(c); }, &calls), 0);
    EXPECT_EQ(calls, 0);
}

TEST(SparseBitSet, ForEachAnswersTheLastCallsResult) {
    GSparseBitSet s;
    for (uint32_t n : {7u, 1000u, 3u}) s.set(n);
    // The visit is in ascending order, so the last call is for 1000, though 3 was set last.
    EXPECT_EQ(s.forEach([](uint32_t m, void*) { return static_cast<int>(m) * 2; }, nullptr), 2000);
}

TEST(SparseBitSet, TestSetUnsetAcrossTheWholeRange) {
    GSparseBitSet s;
    // These lie on block edges and at the top of the range, where the last base plus 128 would
    // wrap to 0.
    const uint32_t values[] = {0, 127, 128, 0x7FFFFFFF, 0xFFFFFF80, 0xFFFFFFFF};
    for (uint32_t v : values) EXPECT_TRUE(s.set(v));
    for (uint32_t v : values) EXPECT_EQ(s.test(v), 1) << v;
    for (uint32_t v : {1u, 126u, 129u, 0xFFFFFFFEu, 0x80000000u}) EXPECT_EQ(s.test(v), 0) << v;
    EXPECT_EQ(bases(s), (std::vector<uint32_t>{0, 128, 0x7FFFFF80, 0xFFFFFF80}));
    s.unset(127);
    EXPECT_EQ(s.test(127), 0);
    EXPECT_EQ(s.test(0), 1);
    // A number in no block changes nothing; emptied blocks stay.
    s.unset(5000);
    // 127 has gone already, so this empties the first block; its base is still counted below.
    s.unset(0);
    EXPECT_EQ(bases(s).size(), 4u);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.test(0xFFFFFFFF), 0);
}

}  // namespace
