// The sfnt writer against FreeType: a font rebuilt from its own tables
// opens and draws as the original does, its directory is sorted with the
// search fields and checksums a font file carries, and an entry without
// data stays all zeros after its tag.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "fonts/sfnt_writer.h"
#include "runtime/byte_order.h"

namespace {

using fonts::makeTag;
using fonts::SfntWriter;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Entry {
    uint32_t checksum, offset, length;
};

// The directory of an sfnt, read by hand: tag -> entry, in file order.
std::vector<std::pair<uint32_t, Entry>> directoryOf(const std::vector<uint8_t>& sfnt) {
    std::vector<std::pair<uint32_t, Entry>> out;
    const uint32_t count = runtime::getBigEndian16(sfnt.data() + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = sfnt.data() + 12 + 16 * i;
        out.push_back({runtime::getBigEndian32(e), Entry{runtime::getBigEndian32(e + 4), runtime::getBigEndian32(e + 8),
                                                         runtime::getBigEndian32(e + 12)}});
    }
    return out;
}

TEST(SfntWriter, AFontRebuiltFromItsTablesOpensAndDrawsAsTheOriginal) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::vector<uint8_t> original = readFile(kDejaVu);
    const auto directory = directoryOf(original);
    ASSERT_GT(directory.size(), 10u);

    // Added in reverse order: the writer sorts them.
    SfntWriter writer;
    for (auto it = directory.rbegin(); it != directory.rend(); ++it)
        ASSERT_TRUE(writer.add(it->first, original.data() + it->second.offset, it->second.length));
    std::vector<uint8_t> rebuilt(writer.size());
    writer.write(rebuilt.data());

    // The offset table and each entry: version, sorted tags, the search
    // fields the original carries, the same checksums ("head" holds a
    // whole-file adjustment that changes with the layout), 4-byte aligned
    // data equal to the original's, and offsetOf agreeing.
    EXPECT_EQ(runtime::getBigEndian32(rebuilt.data()), 0x00010000u);
    for (uint32_t at = 4; at < 12; at += 2)
        EXPECT_EQ(runtime::getBigEndian16(rebuilt.data() + at), runtime::getBigEndian16(original.data() + at)) << at;
    const auto written = directoryOf(rebuilt);
    ASSERT_EQ(written.size(), directory.size());
    std::map<uint32_t, Entry> byTag(directory.begin(), directory.end());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& [tag, entry] = written[i];
        if (i > 0) {
            EXPECT_LT(written[i - 1].first, tag);
        }
        ASSERT_TRUE(byTag.count(tag));
        const Entry& theirs = byTag[tag];
        if (tag != makeTag("head")) {
            EXPECT_EQ(entry.checksum, theirs.checksum) << std::hex << tag;
        }
        EXPECT_EQ(entry.length, theirs.length);
        EXPECT_EQ(entry.offset % 4, 0u);
        EXPECT_EQ(writer.offsetOf(tag), entry.offset);
        ASSERT_LE(uint64_t(entry.offset) + entry.length, rebuilt.size());
        EXPECT_TRUE(std::equal(rebuilt.begin() + entry.offset, rebuilt.begin() + entry.offset + entry.length,
                               original.begin() + theirs.offset));
    }

    // FreeType takes the rebuilt font and gives the same glyphs.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face ours = nullptr, theirs = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, rebuilt.data(), FT_Long(rebuilt.size()), 0, &ours), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, original.data(), FT_Long(original.size()), 0, &theirs), 0);
    EXPECT_EQ(ours->num_glyphs, theirs->num_glyphs);
    EXPECT_EQ(ours->units_per_EM, theirs->units_per_EM);
    for (FT_ULong c : {FT_ULong('A'), FT_ULong('g'), FT_ULong(0x416), FT_ULong(0x20AC)}) {
        const FT_UInt g = FT_Get_Char_Index(ours, c);
        ASSERT_EQ(g, FT_Get_Char_Index(theirs, c));
        ASSERT_EQ(FT_Load_Glyph(ours, g, FT_LOAD_NO_SCALE), 0);
        ASSERT_EQ(FT_Load_Glyph(theirs, g, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(ours->glyph->advance.x, theirs->glyph->advance.x);
        ASSERT_EQ(ours->glyph->outline.n_points, theirs->glyph->outline.n_points);
        for (short p = 0; p < ours->glyph->outline.n_points; ++p) {
            EXPECT_EQ(ours->glyph->outline.points[p].x, theirs->glyph->outline.points[p].x);
            EXPECT_EQ(ours->glyph->outline.points[p].y, theirs->glyph->outline.points[p].y);
        }
    }
    FT_Done_Face(ours);
    FT_Done_Face(theirs);
    FT_Done_FreeType(library);
}

TEST(SfntWriter, SearchFieldsEmptyEntriesAndChecksums) {
    // The binary-search fields for table counts around the powers of two.
    struct Case {
        uint32_t count, searchRange, entrySelector, rangeShift;
    };
    const Case cases[] = {{1, 16, 0, 0}, {2, 32, 1, 0}, {3, 32, 1, 16}, {8, 128, 3, 0}, {10, 128, 3, 32},
                          {16, 256, 4, 0}, {25, 256, 4, 144}};
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SfntWriter writer;
        for (uint32_t i = 0; i < c.count; ++i) ASSERT_TRUE(writer.add(0x61000000u + i, data, 5));
        std::vector<uint8_t> out(writer.size());
        ASSERT_EQ(out.size(), 12u + 16u * c.count + 8u * c.count);
        writer.write(out.data());
        EXPECT_EQ(runtime::getBigEndian16(out.data() + 4), c.count);
        EXPECT_EQ(runtime::getBigEndian16(out.data() + 6), c.searchRange) << c.count;
        EXPECT_EQ(runtime::getBigEndian16(out.data() + 8), c.entrySelector) << c.count;
        EXPECT_EQ(runtime::getBigEndian16(out.data() + 10), c.rangeShift) << c.count;
    }
    SfntWriter full;
    for (uint32_t i = 0; i < SfntWriter::kCapacity; ++i) ASSERT_TRUE(full.add(i + 1, data, 1));
    EXPECT_FALSE(full.add(0, data, 1));

    // A table without data: its tag, then zeros, and no room taken; the
    // last word of a table is padded with zeros for its checksum.
    SfntWriter writer;
    writer.add(makeTag("gdir"), nullptr, 0);
    writer.add(makeTag("cvt "), data, 5);
    std::vector<uint8_t> out(writer.size(), 0xEE);
    ASSERT_EQ(out.size(), 12u + 32u + 8u);
    writer.write(out.data());
    const auto entries = directoryOf(out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, makeTag("cvt "));
    EXPECT_EQ(entries[0].second.checksum, 0x01020304u + 0x05000000u);
    EXPECT_EQ(entries[0].second.offset, 44u);
    EXPECT_EQ(entries[1].first, makeTag("gdir"));
    EXPECT_EQ(entries[1].second.checksum, 0u);
    EXPECT_EQ(entries[1].second.offset, 0u);
    EXPECT_EQ(entries[1].second.length, 0u);
    EXPECT_EQ(writer.offsetOf(makeTag("gdir")), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 44, out.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(fonts::sfntTableChecksum(data, 5), 0x06020304u);
}

}  // namespace
