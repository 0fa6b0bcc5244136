// Dither matrices (cells, rows, look-up by resolution and selectors, the
// stored versions) and the halftone and colour-map attributes.
#include "graphics/dither_matrix.h"

#include <cstring>

#include <gtest/gtest.h>

#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/attribute_composite.h"
#include "framework/framework_ids.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/value_attribute.h"
#include "graphics/fill_mode.h"
#include "graphics/mapped_attribute.h"
#include "graphics_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_dither_matrix_test {

using namespace graphicstest;

namespace {

// Checks dither matrices from the single cell up: reading cells, wrapped rows and a moving cursor,
// then copying and comparing, then searching a composite for a matrix that suits a request. The
// storage cases find a field by counting back from the end of a record, past kRecordEnd closing
// bytes and the matrix's own part, then patch or cut the bytes there and restore them. They
// therefore depend on the exact order and width of the stored fields. The closing cases turn to
// the halftone and colour-map attributes and the codes a configuration holds for them.
constexpr std::size_t kRecordEnd = 1;

// The cells run row by row: row 0 is a to e, row 1 is f to j, so row 1, column 4 is index 1 * 5 +
// 4 = 9, the 'j'. The letters differ, so a wrong index shows up as a wrong letter.
const uint8_t kCells[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};  // 5 x 2

class DitherMatrixTest : public HeapBalanceTest {};

}  // namespace

// Argument order matters here: value takes the row first, while copyRow and startRow take the
// starting column first and then the row.
TEST_F(DitherMatrixTest, CellsRowsAndTheCursor) {
    GDitherMatrix m(5, 2, kCells, 600, 7u);
    EXPECT_EQ(m.width(), 5);
    EXPECT_EQ(m.height(), 2);
    // This constructor takes one resolution, which has to serve both axes.
    EXPECT_EQ(m.resolutionX(), 600);
    EXPECT_EQ(m.resolutionY(), 600);
    EXPECT_EQ(m.bitsPerPixel(), 0);
    EXPECT_EQ(m.selectorB(), 0);
    EXPECT_EQ(m.selectorC(), 0);
    EXPECT_EQ(m.flags(), 0u);

    // Indexes are signed, and a row or column outside the matrix reads as 0 instead of failing.
    // Row 2 and column 5 are the first ones past the end.
    struct ValueCase {
        int32_t row, column;
        uint8_t expected;
    } values[] = {{0, 0, 'a'}, {1, 4, 'j'}, {2, 0, 0}, {0, 5, 0}, {-1, 0, 0}};
    for (const ValueCase& v : values) EXPECT_EQ(m.value(v.row, v.column), v.expected) << v.row << "," << v.column;

    uint8_t row[8] = {};
    // A copy that starts at column 3 gives d and e, then wraps to a, b and c. The count is the
    // width, 5, although the buffer has room for 8.
    EXPECT_EQ(m.copyRow(row, sizeof row, 3, 0), 5u);
    EXPECT_EQ(std::string(row, row + 5), "deabc");
    // Never more than the buffer holds.
    uint8_t small[3] = {};
    // Starting at column 1 of row 1 gives g, h and i. The buffer size ends the copy before the
    // wrap.
    EXPECT_EQ(m.copyRow(small, 3, 1, 1), 3u);
    EXPECT_EQ(std::string(small, small + 3), "ghi");
    // A start outside the matrix copies nothing and answers 0; the starting column is not reduced
    // modulo the width.
    EXPECT_EQ(m.copyRow(row, sizeof row, 5, 0), 0u) << "column outside";
    EXPECT_EQ(m.copyRow(row, sizeof row, 0, 2), 0u) << "row outside";

    uint8_t all[16] = {};
    EXPECT_EQ(m.copyCells(all, 5, 2), 10u);
    EXPECT_EQ(std::string(all, all + 10), "abcdefghij");
    // The request for 9 x 9 cells is clamped to the 5 x 2 there are, so 10 bytes are written.
    EXPECT_EQ(m.copyCells(all, 9, 9), 10u) << "never more than the matrix";

    // The cursor starts at column 3 of row 1 and wraps within that row: i, j, then f, g, h and i
    // again. Six steps on a row of five show that it does not move to another row.
    m.startRow(3, 1);
    std::string walk;
    for (int i = 0; i < 6; ++i) walk += static_cast<char>(m.nextCell());
    EXPECT_EQ(walk, "ijfghi");
}

// A copy gets id 0 and a serial number of its own. As equality compares ids, the copy of a matrix
// with id 7 is not equal to its source, while the copy of one with id 0 is.
TEST_F(DitherMatrixTest, CopiesAndEquality) {
    GDitherMatrix m(5, 2, kCells, 600, 300, 1, 2, 3, 7u);
    m.setFlags(0x10);
    GObjectPtr copy(m.copy());
    auto* c = dynamic_cast<GDitherMatrix*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id(), 0u);
    EXPECT_NE(c->serialNumber(), m.serialNumber());
    EXPECT_FALSE(c->equals(m)) << "the copy has id 0";
    EXPECT_EQ(c->flags(), 0x10u);
    EXPECT_EQ(c->value(1, 4), 'j');

    GDitherMatrix zero(5, 2, kCells, 600, 300, 1, 2, 3, 0u);
    zero.setFlags(0x10);
    GObjectPtr zeroCopy(zero.copy());
    EXPECT_TRUE(zeroCopy->equals(zero));
    // Two matrices built separately are equal once the ids, cells, resolutions, selectors and
    // flags agree.
    EXPECT_TRUE(zero.equals(*c));

    // Changes just the last of the ten cells, so a comparison that stops early would miss it.
    uint8_t other[10];
    std::copy(kCells, kCells + 10, other);
    other[9] = 'z';
    EXPECT_FALSE(GDitherMatrix(5, 2, other, 600, 300, 1, 2, 3, 0u).equals(zero)) << "cells differ";
    EXPECT_TRUE(GDitherMatrix().equals(GDitherMatrix()));
}

// In a request, depth 0 or selector 0 means no preference. A matrix of depth 0 likewise fits a
// request of another depth. The resolutions have to agree exactly on both axes.
TEST_F(DitherMatrixTest, LookUpByResolutionAndSelectors) {
    MPersistentComposite list(330u);
    // Index: 0 600x600 any; 1 600x600 1-bit B2 C3; 2 600x300 1-bit; 3 600x300 any depth B5;
    // 4 1200x1200 2-bit.
    list.insert(new GDitherMatrix(2, 2, kCells, 600, 600, 0, 0, 0, 10u));
    list.insert(new GDitherMatrix(2, 2, kCells, 600, 600, 1, 2, 3, 11u));
    // Sits between the matrices so that the search has to step over an entry of another class.
    list.insert(new GValueAttribute(1, 12u));  // not a matrix
    list.insert(new GDitherMatrix(2, 2, kCells, 600, 300, 1, 0, 0, 13u));
    list.insert(new GDitherMatrix(2, 2, kCells, 600, 300, 0, 5, 0, 14u));
    list.insert(new GDitherMatrix(2, 2, kCells, 1200, 1200, 2, 0, 0, 15u));

    struct Case {
        const char* name;
        uint16_t x, y;
        uint8_t bits, b;
        int16_t c;
        // The search starts after this index, so -1 begins at the first entry and 0 leaves out the
        // first matrix. Passing the last answer back in finds the next match.
        int32_t position;
        uint32_t expectedId;  // 0: none
    } cases[] = {
        {"600x600 1 bit: the first 600x600 whatever its selectors", 600, 600, 1, 0, 0, -1, 10},
        {"searching after the first", 600, 600, 1, 0, 0, 0, 11},
        {"selector B 2 after the first", 600, 600, 1, 2, 0, 0, 11},
        {"selector C 4 matches no 600x600 after the first", 600, 600, 1, 0, 4, 0, 0},
        {"600x300 skips every 600x600", 600, 300, 1, 0, 0, -1, 13},
        {"600x300 depth 8 finds the any-depth matrix", 600, 300, 8, 0, 0, -1, 14},
        {"request of depth 0 matches a 2-bit matrix", 1200, 1200, 0, 0, 0, -1, 15},
        {"2-bit request matches", 1200, 1200, 2, 0, 0, -1, 15},
        {"1-bit request does not", 1200, 1200, 1, 0, 0, -1, 0},
        {"300x300 none", 300, 300, 1, 0, 0, -1, 0},
        {"position past the end", 600, 600, 1, 0, 0, 40, 0},
    };
    // A null collection and an object that is no collection both give a null answer.
    EXPECT_EQ(findDitherMatrix(nullptr, 600, 600, 1, 0, 0), nullptr);
    GValueAttribute leaf(1, 1u);
    EXPECT_EQ(findDitherMatrix(&leaf, 600, 600, 1, 0, 0), nullptr);
    for (const Case& k : cases) {
        // -7 is no valid index, so a search that finds a matrix but leaves the position unset
        // shows up below.
        int32_t at = -7;
        GDitherMatrix* m = findDitherMatrix(&list, k.x, k.y, k.bits, k.b, k.c, k.position, &at);
        EXPECT_EQ(m ? m->id() : 0u, k.expectedId) << k.name;
        if (m) {
            // The reported position indexes the composite itself, entries of other classes
            // included.
            EXPECT_EQ(list.at(static_cast<uint32_t>(at)), m) << k.name;
        }
    }
}

// Stores a version 3 matrix, then derives older and damaged records from its bytes. The two
// resolutions differ, 600 and 300, so the tests can tell which one a restored y came from.
TEST_F(DitherMatrixTest, StoredVersionsAndDamage) {
    GDitherMatrix m(5, 2, kCells, 600, 300, 1, 2, 3, 7u);
    m.setFlags(0xA5A5);
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, m);
        ASSERT_TRUE(back) << carrierName(c);
        EXPECT_TRUE(back->equals(m)) << carrierName(c);
        EXPECT_EQ(m.binaryStoreSize(), GDitherMatrix().binaryStoreSize() + 10) << "22 + cells over the root";
    }
    const Bytes bytes = storeObject(Carrier::binary, &m);
    // The own part: version (4), width, height, 10 cells, x, flags, y,
    // three selectors.
    const std::size_t own = 4 + 2 + 2 + 10 + 2 + 4 + 2 + 6;
    const std::size_t versionAt = bytes.size() - kRecordEnd - own;
    // Confirms that the offset lands on the version word before bytes are patched there.
    ASSERT_EQ(bytes[versionAt], 3);

    // Version 1: sizes, cells and x resolution; y equals x, the rest 0.
    {
        // Dropping the last 12 bytes removes the flags (4), y (2) and the selectors (6), which
        // leaves 20 bytes up to and including x.
        Bytes v1(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(versionAt + own - 12));
        v1[versionAt] = 1;
        // The cut also took the record's closing byte, so it is put back.
        v1.push_back(bytes.back());
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::binary, v1)));
        auto* r = dynamic_cast<GDitherMatrix*>(back.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->resolutionX(), 600);
        // The source matrix had y 300; 600 shows that the reader filled y from x.
        EXPECT_EQ(r->resolutionY(), 600);
        EXPECT_EQ(r->flags(), 0u);
        EXPECT_EQ(r->bitsPerPixel(), 0);
        EXPECT_EQ(r->selectorB(), 0);
        EXPECT_EQ(r->selectorC(), 0);
        EXPECT_EQ(r->value(1, 4), 'j');
    }
    // Version 2 adds the flags.
    {
        // Dropping 8 bytes keeps the flags and leaves out y and the selectors.
        Bytes v2(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(versionAt + own - 8));
        v2[versionAt] = 2;
        v2.push_back(bytes.back());
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::binary, v2)));
        auto* r = dynamic_cast<GDitherMatrix*>(back.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->flags(), 0xA5A5u);
        EXPECT_EQ(r->resolutionY(), 600);
    }
    // Negative or oversized sizes: no matrix with cells comes back.
    const std::size_t widthAt = versionAt + 4;
    // -1 is negative, 0x7FFF columns by 2 rows need 65534 cells, and 6 columns are paired with
    // 0x7FFF rows below. The record holds ten cells, so none of these sizes can be met.
    for (int16_t width : {int16_t(-1), int16_t(0x7FFF), int16_t(6)}) {
        Bytes hostile = bytes;
        std::memcpy(&hostile[widthAt], &width, 2);
        int16_t height = 0x7FFF;
        if (width == 6) std::memcpy(&hostile[widthAt + 2], &height, 2);
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::binary, hostile)));
        // Both a null answer and a matrix without cells are accepted.
        if (auto* r = dynamic_cast<GDitherMatrix*>(back.get())) {
            EXPECT_FALSE(r->hasCells()) << width;
        }
    }
    // Cut anywhere: never a crash, never a matrix with cells it did not read.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        GObjectPtr back(dynamic_cast<GObject*>(
            restoreObject(Carrier::binary, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)))));
        if (auto* r = dynamic_cast<GDitherMatrix*>(back.get())) {
            // A cut behind the cells may still give a matrix with cells; its last one then has to
            // be the stored 'j'.
            EXPECT_TRUE(!r->hasCells() || r->value(1, 4) == 'j') << keep;
        }
    }
}

// Sizes kept in one byte would turn 300 into 44 and 256 into 0; these records would show that.
TEST_F(DitherMatrixTest, AStoredMatrixOf256OrMoreColumnsOrRowsKeepsItsSizes) {
    // A stored matrix of 300 x 1 and one of 2 x 256: the 5 x 2 matrix's
    // stored bytes with other sizes and cells.
    const GDitherMatrix small(5, 2, kCells, 600, 7u);
    const Bytes bytes = storeObject(Carrier::binary, &small);
    const std::size_t own = 4 + 2 + 2 + 10 + 2 + 4 + 2 + 6;
    const std::size_t widthAt = bytes.size() - kRecordEnd - own + 4;
    for (const auto& [width, height] : {std::pair<int16_t, int16_t>{300, 1}, std::pair<int16_t, int16_t>{2, 256}}) {
        SCOPED_TRACE(width);
        Bytes stored(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(widthAt));
        stored.resize(stored.size() + 4);
        std::memcpy(&stored[widthAt], &width, 2);
        std::memcpy(&stored[widthAt + 2], &height, 2);
        for (int i = 0; i < width * height; ++i) stored.push_back(static_cast<uint8_t>(i));
        // Skips the old sizes (4 bytes) and the old ten cells, then appends the rest: x, flags, y,
        // selectors and the closing byte.
        stored.insert(stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(widthAt + 4 + 10), bytes.end());
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::binary, stored)));
        auto* r = dynamic_cast<GDitherMatrix*>(back.get());
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->hasCells());
        EXPECT_EQ(r->width(), width);
        EXPECT_EQ(r->height(), height);
        // The last cell, past the first 256 columns or rows.
        EXPECT_EQ(r->value(height - 1, width - 1), static_cast<uint8_t>(width * height - 1));
        uint8_t row[512] = {};
        // Starts at the last column, so the first byte out is the last cell and the rest of the
        // row follows by wrapping.
        EXPECT_EQ(r->copyRow(row, sizeof row, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 1)),
                  static_cast<uint32_t>(width));
        EXPECT_EQ(row[0], static_cast<uint8_t>(width * height - 1));
    }
}

TEST_F(DitherMatrixTest, HalftonesAndColourMaps) {
    EXPECT_EQ(GHalftone().settingValue(), 40);
    EXPECT_EQ(GColorMap().settingValue(), 15);
    EXPECT_EQ(GHalftone().id(), 0u);
    EXPECT_TRUE(GHalftone(3, 1u).equals(GHalftone(3, 2u))) << "ids are not compared";
    EXPECT_FALSE(GHalftone(3, 1u).equals(GHalftone(4, 1u)));
    EXPECT_FALSE(GHalftone(3, 1u).equals(GColorMap(3, 1u))) << "another class";
    // value gives the low 16 bits of the setting, so 0x12345 comes out as 0x2345.
    EXPECT_EQ(GHalftone(0x12345, 1u).value(), 0x2345);

    struct KindCase {
        RWCollectableId id;
        // 790 and 791 are the classes' own ids. 754, 753 and 751 hold for both classes, and 102
        // for neither.
        bool halftone, colorMap;
    } kinds[] = {{790, true, false}, {791, false, true}, {754, true, true}, {753, true, true}, {751, true, true},
                 {102, false, false}};
    for (const KindCase& k : kinds) {
        EXPECT_EQ(GHalftone().isKindOf(k.id), k.halftone) << k.id;
        EXPECT_EQ(GColorMap().isKindOf(k.id), k.colorMap) << k.id;
    }
    EXPECT_EQ(GHalftone().typeCode(), 790u);
    EXPECT_EQ(GColorMap().typeCode(), 791u);

    // Unlike a matrix, a halftone hands its id and its serial number on to the copy.
    GHalftone h(55, 9u);
    h.setEnabled(1);
    GObjectPtr copy(h.copy());
    auto* hc = dynamic_cast<GHalftone*>(copy.get());
    ASSERT_NE(hc, nullptr);
    EXPECT_EQ(hc->id(), 9u);
    EXPECT_EQ(hc->serialNumber(), h.serialNumber());
    EXPECT_EQ(hc->enabledFlag(), 1);
    EXPECT_EQ(hc->settingValue(), 55);

    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, GColorMap(77, 3u));
        auto* r = dynamic_cast<GColorMap*>(back.get());
        ASSERT_NE(r, nullptr) << carrierName(c);
        EXPECT_EQ(r->settingValue(), 77);
        EXPECT_EQ(r->id(), 3u);
    }
    // The graphics attribute part plus 8, as for the fill mode (version and value).
    EXPECT_EQ(GColorMap().binaryStoreSize(), GFillMode().binaryStoreSize());
}

// lookupCode finds the list for its own class in the configuration, then the association whose key
// is the setting value, and answers that association's value. The answer is 0 when a step finds
// nothing.
TEST_F(DitherMatrixTest, CodesComeFromTheConfigurationsLists) {
    auto* configuration = new MPersistentComposite(198u);
    GCountedPtr holder(configuration);
    auto* halftones = new MAssociationList(objectid::kHalftoneCodeList);
    // The key is the setting, 40, and the value is the code, 3. The key equals the default
    // halftone setting, so a default GHalftone finds it.
    halftones->insert(new MPersistentAssociation(new GValueAttribute(40, 0u), new GValueAttribute(3, 0u)));
    configuration->insert(halftones);
    auto* maps = new MAssociationList(objectid::kColorMapCodeList);
    maps->insert(new MPersistentAssociation(new GValueAttribute(15, 0u), new GValueAttribute(6, 0u)));
    configuration->insert(maps);
    const GCountedPtr none;
    // A configuration without lists, as opposed to the empty pointer above; both have to give 0.
    const GCountedPtr bare(new MPersistentComposite(198u));

    struct Case {
        const char* name;
        uint16_t actual, expected;
    } cases[] = {
        {"default halftone", GHalftone().lookupCode(holder), 3},
        {"default colour map", GColorMap().lookupCode(holder), 6},
        {"halftone value without a code", GHalftone(41, 0u).lookupCode(holder), 0},
        {"colour map looks in its own list", GColorMap(40, 0u).lookupCode(holder), 0},
        {"configuration without list 533", GHalftone().lookupCode(bare), 0},
        {"no configuration", GHalftone().lookupCode(none), 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.actual, k.expected) << k.name;
}

}  // namespace qvt_dither_matrix_test
