// Font realisation, the parts that need no device: vector angles and
// lengths, the code-page and character-set tables, the code page of a
// TrueType "name" table (crafted and damaged tables included), printer-font
// coverage tables and the choice between a bitmap and an outline font.
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "winnt/font_realization.h"
#include "runtime/byte_order.h"
#include "winnt/text_font_record.h"

namespace {

using namespace winnt;

// Angles are whole degrees from the positive y axis towards positive x: (0, 1) is 0, (1, 0) is 90,
// (0, -1) is 180 and (-1, 0) is 270. The INT_MIN rows matter because that value has no positive
// counterpart in 32 bits, so its magnitude cannot be had by plain signed negation.
TEST(FontRealizationTest, VectorAngleByQuadrant) {
    const struct { int32_t x, y, angle; } cases[] = {
        {1, 1, 45},       {1, 0, 90},        {0, -1, 180},     {-1, 0, 270},      {0, 1, 0},
        {0, 0, 0},        {1, -1, 135},      {-1, -1, 225},    {-1, 1, 315},      {5000, 8660, 30},
        {8660, 5000, 60}, {100000, 100000, 45}, {1, 1000000, 0}, {1000000, 1, 90}, {INT_MIN, INT_MIN, 225},
        {INT_MAX, 0, 90}, {0, INT_MIN, 180}, {-3, 1000, 360},
    };
    // The remainder turns the one entry of 360 into 0. The vector (-3, 1000) lies about 0.17
    // degrees short of a full turn, which rounds to 360, and a full turn is reported as 0.
    for (const auto& c : cases) EXPECT_EQ(vectorAngle(c.x, c.y), c.angle % 360) << c.x << "," << c.y;
}

TEST(FontRealizationTest, VectorAngleFollowsTheHalfDegreeSteps) {
    // Just above tan(44.5 degrees) is 45, just below is 44.
    EXPECT_EQ(vectorAngle(32202, 32768), 45);
    // The tangent of 44.5 degrees times 32768 is about 32201.1, so the step lies at 32201. A ratio
    // has to exceed it to count as 45 degrees.
    EXPECT_EQ(vectorAngle(32200, 32768), 44);
    EXPECT_EQ(vectorAngle(32201, 32768), 44) << "a ratio equal to an entry is not above it";
    // Beyond 16 bits both are halved first.
    EXPECT_EQ(vectorAngle(64404, 65536), 45);
    EXPECT_EQ(vectorAngle(1, 114), 1) << "tan(0.5) x 114 is below 1";
    // The tangent of 0.5 degrees times 115 is about 1.004, which is above 1, so the angle falls to
    // 0. One unit less in y still gives 1.
    EXPECT_EQ(vectorAngle(1, 115), 0);
}

// Any fraction moves the length up to the next integer: (1, 1) is 1.41 and gives 2, (100, 1) is
// 100.005 and gives 101, while exact roots such as (3, 4) stay as they are. The extreme rows need
// an unsigned result, since 2147483648 and 3037000500 do not fit a signed 32-bit integer.
TEST(FontRealizationTest, VectorLengthRoundsUp) {
    const struct { int32_t x, y; uint32_t length; } cases[] = {
        {3, 4, 5},   {1, 1, 2},     {0, -7, 7},    {-5, 0, 5},          {0, 0, 0},
        {2, 2, 3},   {-6, 8, 10},   {100, 1, 101}, {INT_MIN, 0, 2147483648u}, {INT_MIN, INT_MIN, 3037000500u},
        {INT_MAX, INT_MAX, 3037000499u},
    };
    for (const auto& c : cases) EXPECT_EQ(vectorLength(c.x, c.y), c.length) << c.x << "," << c.y;
}

// Checks the chain from code page to character set to encoding. Code pages without a character set
// of their own, here 437 and 0, give 0xFF, and that in turn gives encoding 0.
TEST(FontRealizationTest, CodePagesCharacterSetsAndEncodings) {
    const struct { uint32_t codePage; uint16_t charSet; int32_t encoding; } cases[] = {
        {874, 222, 15},  {932, 128, 17},  {936, 134, 19},  {949, 129, 21},  {950, 136, 23},
        {1250, 238, 5},  {1251, 204, 14}, {1252, 0, 4},    {1253, 161, 7},  {1254, 162, 6},
        {1255, 177, 8},  {1256, 178, 9},  {1257, 186, 12}, {1361, 130, 22}, {437, 0xFF, 0},
        {0, 0xFF, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePageToCharset(c.codePage), c.charSet) << c.codePage;
        EXPECT_EQ(charsetToEncoding(c.charSet, nullptr), c.encoding) << c.codePage;
    }
    EXPECT_EQ(charsetToEncoding(2, nullptr), 3) << "symbol";
    // A character set that has no encoding in the table falls back to 0, as 0xFF does.
    EXPECT_EQ(charsetToEncoding(163, nullptr), 0);

    // Character set 134 has two encodings, and the face name chooses: 18 when it contains GB2312,
    // otherwise 19. The name may stand anywhere in the face name. After full-width letters each
    // digit may be full-width or plain, but a plain G followed by a full-width B is not accepted,
    // and neither is a name cut short or ending in another digit.
    const struct { const char16_t* name; int32_t encoding; } gb[] = {
        {u"SimSun GB2312", 18},    {u"@Kai GB2312", 18},      {u"\xFF27\xFF22" u"2312", 18},
        {u"\xFF27\xFF22\xFF12\xFF13\xFF11\xFF12", 18},         {u"\xFF27\xFF22" u"23\xFF11" u"2", 18},
        {u"SimSun", 19},           {u"GB2313", 19},           {u"G\xFF22" u"2312", 19},
        {u"GB231", 19},            {u"", 19},
    };
    for (const auto& c : gb) EXPECT_EQ(charsetToEncoding(134, c.name), c.encoding);

    for (int32_t e = 0; e < 25; ++e) {
        // These are exactly the encodings that the table above gives for code pages 874 and 1250
        // to 1257. The double-byte pages 932 to 950 and 1361 have encodings outside this set.
        const bool single = (e >= 4 && e <= 9) || e == 12 || e == 14 || e == 15;
        EXPECT_EQ(isSingleByteEncoding(e), single) << e;
    }
}

// --- "name" tables ---------------------------------------------------------------------------------


struct NameRecord {
    // The first three words of a 12-byte record; nameTable() writes the remaining three itself.
    uint16_t platform, encoding, language;
};

// A "name" table of format 0 with the records (name id 1, empty strings);
// `strings` overrides the string offset when nonzero.
std::vector<uint8_t> nameTable(const std::vector<NameRecord>& records, uint32_t format = 0, uint32_t strings = 0,
                               int32_t count = -1) {
    std::vector<uint8_t> t;
    runtime::appendBigEndian16(t, format);
    // A negative count means the true number of records. Any other value is written as it stands,
    // so a table can claim more records than it holds.
    runtime::appendBigEndian16(t, count < 0 ? uint32_t(records.size()) : uint32_t(count));
    // By default the strings start right behind the 6-byte header and the 12-byte records, at 18
    // for one record. As the strings are empty, that is also the end of the table.
    runtime::appendBigEndian16(t, strings ? strings : uint32_t(6 + 12 * records.size()));
    for (const NameRecord& r : records) {
        runtime::appendBigEndian16(t, r.platform);
        runtime::appendBigEndian16(t, r.encoding);
        runtime::appendBigEndian16(t, r.language);
        runtime::appendBigEndian16(t, 1);
        runtime::appendBigEndian16(t, 0);
        runtime::appendBigEndian16(t, 0);
    }
    return t;
}

// A font file at `base` of the image: a directory with one "name" table.
void appendFont(std::vector<uint8_t>& image, const std::vector<uint8_t>& table, uint32_t statedLength = 0) {
    // Taken before anything is appended. Table offsets count from the start of the whole image,
    // not from the member font, so a font inside a collection has to add its own position.
    const uint32_t base = uint32_t(image.size());
    runtime::appendBigEndian32(image, 0x00010000);
    runtime::appendBigEndian16(image, 1);
    runtime::appendBigEndian16(image, 16);
    runtime::appendBigEndian16(image, 0);
    runtime::appendBigEndian16(image, 0);
    // The directory entry is four 32-bit words: the tag, whose bytes spell "name", a checksum left
    // at 0, the offset and the length.
    runtime::appendBigEndian32(image, 0x6E616D65);
    runtime::appendBigEndian32(image, 0);
    // The table follows the 12-byte font header and the single 16-byte directory entry. For a font
    // at position 0 that is offset 28.
    runtime::appendBigEndian32(image, base + 12 + 16);
    // A stated length changes only this field; the bytes appended below remain those of the table.
    runtime::appendBigEndian32(image, statedLength ? statedLength : uint32_t(table.size()));
    image.insert(image.end(), table.begin(), table.end());
}

std::vector<uint8_t> plainFont(const std::vector<uint8_t>& table, uint32_t statedLength = 0) {
    std::vector<uint8_t> image;
    appendFont(image, table, statedLength);
    return image;
}

// A collection of the members, each a font with its own "name" table.
std::vector<uint8_t> collection(const std::vector<std::vector<uint8_t>>& tables, uint32_t statedCount = 0) {
    std::vector<uint8_t> image;
    runtime::appendBigEndian32(image, 0x74746366);
    runtime::appendBigEndian32(image, 0x00010000);
    // A stated count changes only this field: as many offsets as there are tables follow, whatever
    // the header claims.
    runtime::appendBigEndian32(image, statedCount ? statedCount : uint32_t(tables.size()));
    const size_t offsets = image.size();
    // Zeros hold the places of the offsets, because a member's position is known only when the
    // members before it have been appended.
    for (size_t i = 0; i < tables.size(); ++i) runtime::appendBigEndian32(image, 0);
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint32_t at = uint32_t(image.size());
        // Writes the position over its placeholder, highest byte first. With one member the header
        // takes 12 bytes and the offset 4, so the member starts at 16 and the bytes become 0, 0,
        // 0, 16.
        for (int b = 0; b < 4; ++b) image[offsets + 4 * i + b] = uint8_t(at >> (24 - 8 * b));
        appendFont(image, tables[i]);
    }
    return image;
}

// Reads the image from a heap block of exactly its size, so that the
// sanitizers see any byte read beyond it.
uint32_t codePageOf(const std::vector<uint8_t>& image, size_t size) {
    // An empty input still gets a block of one byte, so the reader receives a valid pointer with
    // size 0. The copy is skipped then, since an empty vector may have no data pointer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), image.data(), size);
    return codePageFromNameTable(exact.get(), uint32_t(size));
}
uint32_t codePageOf(const std::vector<uint8_t>& image) { return codePageOf(image, image.size()); }

TEST(FontRealizationTest, NameTableLanguagesGiveCodePages) {
    const struct { uint16_t language; uint32_t codePage; } cases[] = {
        {0x0411, 932}, {0x0404, 950}, {0x0C04, 950}, {0x0804, 936}, {0x1004, 936}, {0x0412, 949}, {0x0409, 0},
    };
    // The first record's language, 0x0409, gives no code page, so each answer shows that the
    // search went on to the second record. In the last row neither record answers and the result
    // is 0.
    for (const auto& c : cases)
        EXPECT_EQ(codePageOf(plainFont(nameTable({{3, 1, 0x0409}, {3, 1, c.language}}))), c.codePage) << c.language;
    // Only the Windows platform counts; the first matching record wins.
    EXPECT_EQ(codePageOf(plainFont(nameTable({{1, 0, 0x0411}}))), 0u);
    EXPECT_EQ(codePageOf(plainFont(nameTable({{3, 1, 0x0412}, {3, 1, 0x0411}}))), 949u);
    // A collection: the first member that answers.
    EXPECT_EQ(codePageOf(collection({nameTable({{3, 1, 0x0409}}), nameTable({{3, 1, 0x0804}})})), 936u);
}

// Each image breaks one rule, and refusal shows as 0 although the Japanese record would give 932.
// A one-record table is 18 bytes: string offset 10 falls inside the record, 19 is one past the
// end, and 40 records would need 486 bytes. The two collection counts overflow when multiplied by
// 4 in 32 bits: 0x40000000 becomes 0, and 0xFFFFFFFF becomes 0xFFFFFFFC.
TEST(FontRealizationTest, DamagedNameTablesAreRefused) {
    const std::vector<NameRecord> japanese = {{3, 1, 0x0411}};
    const struct { const char* what; std::vector<uint8_t> image; } cases[] = {
        {"format 1", plainFont(nameTable(japanese, 1))},
        {"no records", plainFont(nameTable({}, 0))},
        {"count beyond the table", plainFont(nameTable(japanese, 0, 0, 40))},
        {"strings inside the records", plainFont(nameTable(japanese, 0, 10))},
        {"strings beyond the table", plainFont(nameTable(japanese, 0, 19))},
        {"table beyond the file", plainFont(nameTable(japanese), 4000)},
        {"table of 4 bytes", plainFont(std::vector<uint8_t>{0, 0, 0, 1})},
        {"collection of too many members", collection({nameTable(japanese)}, 0x40000000)},
        {"collection count that wraps", collection({nameTable(japanese)}, 0xFFFFFFFF)},
    };
    for (const auto& c : cases) EXPECT_EQ(codePageOf(c.image), 0u) << c.what;

    // A member offset outside the file.
    std::vector<uint8_t> stray = collection({nameTable(japanese)});
    // Byte 12 is the highest byte of the first member's offset, which turns from 16 into
    // 0x7F000010, far beyond the end of the file.
    stray[12] = 0x7F;
    EXPECT_EQ(codePageOf(stray), 0u);
    // A null image is refused even when the size claims 100 bytes.
    EXPECT_EQ(codePageFromNameTable(nullptr, 100), 0u);
}

TEST(FontRealizationTest, EveryCutOfAFileIsReadWithinIt) {
    const std::vector<NameRecord> records = {{3, 1, 0x0409}, {3, 1, 0x0412}};
    const std::vector<uint8_t> images[] = {plainFont(nameTable(records)),
                                           collection({nameTable({{3, 1, 0x0409}}), nameTable(records)})};
    for (const auto& image : images) {
        EXPECT_EQ(codePageOf(image), 949u);
        // The only table that answers lies at the very end of both images, so losing even one byte
        // leaves its stated length reaching past the file. That is why each cut gives 0, not just
        // the deep ones.
        for (size_t cut = 0; cut < image.size(); ++cut) EXPECT_EQ(codePageOf(image, cut), 0u) << cut;
    }
    // Every byte changed in turn: whatever it answers, it reads only the file.
    std::vector<uint8_t> image = images[1];
    for (size_t i = 0; i < image.size(); ++i) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
            const uint8_t keep = image[i];
            image[i] = value;
            // The answer is ignored, as some changes leave a valid file with a different result.
            // What counts is that the read stays inside the exact-sized block made by
            // codePageOf().
            codePageOf(image);
            image[i] = keep;
        }
    }
}

// --- Coverage tables -------------------------------------------------------------------------------

// A coverage table of the segments (start, end), ending with 0xFFFF.
std::vector<uint16_t> coverageTable(const std::vector<std::pair<uint16_t, uint16_t>>& segments) {
    // The table is six header words, the segment ends, one zero word and the segment starts. Word
    // 0 holds the total length in words and word 2 twice the number of segments. For (0x20, 0x7E)
    // and (0xFFFF, 0xFFFF) that gives 11, 0, 4, 0, 0, 0, 0x7E, 0xFFFF, 0, 0x20, 0xFFFF.
    const uint16_t n = uint16_t(segments.size());
    std::vector<uint16_t> t = {0, 0, uint16_t(2 * n), 0, 0, 0};
    for (const auto& s : segments) t.push_back(s.second);
    t.push_back(0);
    for (const auto& s : segments) t.push_back(s.first);
    // Filled in last, when the number of words is known.
    t[0] = uint16_t(t.size());
    return t;
}

TEST(FontRealizationTest, CoverageBySegmentsLinearAndBinary) {
    for (int many : {0, 1}) {
        std::vector<std::pair<uint16_t, uint16_t>> segments = {{0x20, 0x7E}, {0xA0, 0xFF}};
        if (many)
            for (uint16_t s = 0x400; s < 0x1000; s += 0x100) segments.push_back({s, uint16_t(s + 0x7F)});
        segments.push_back({0xFFFF, 0xFFFF});
        // The first pass has three segments and the second fifteen, one on each side of seven, so
        // that both ways of searching are used.
        ASSERT_EQ(segments.size() > 7, many == 1);
        const std::vector<uint16_t> table = coverageTable(segments);
        GTextFontRecord record;
        EXPECT_EQ(record.covers(0x41), 1) << "no table: everything";
        ASSERT_EQ(record.keepCoverage(table.data()), 1);
        ASSERT_NE(record.coverage, table.data()) << "a copy";
        // The codes sit on the edges of segments and just outside them. Those marked with the pass
        // number lie in segments that only the second pass adds: 0x420 is inside 0x400 to 0x47F,
        // and 0xF7F is the last code of the last added segment. 0xFFFF is covered by the closing
        // segment itself, while 0xFFFE is not.
        const struct { uint16_t code; int covered; } cases[] = {
            {0x20, 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0xFF, 1}, {0x1F, 0}, {0x0, 0},
            {0x100, 0}, {0x420, many}, {0x480, 0}, {0xF7F, many}, {0xFFFF, 1}, {0xFFFE, 0},
        };
        for (const auto& c : cases) EXPECT_EQ(record.covers(c.code), c.covered) << many << " " << c.code;
        // The first table stays.
        const std::vector<uint16_t> other = coverageTable({{0, 0xFFFF}});
        EXPECT_EQ(record.keepCoverage(other.data()), 1);
        EXPECT_EQ(record.covers(0x100), 0);
    }
}

// The three shortest tables end before the six header words are complete. The fourth states 10
// words where its two segments need 11. The fifth claims 0xFFFE / 2 = 32767 segments, which would
// need 65541 words, more than the 16-bit length word can state.
TEST(FontRealizationTest, CoverageTablesThatCannotHoldTheirSegmentsAreNotKept) {
    std::vector<uint16_t> good = coverageTable({{0x20, 0x7E}, {0xFFFF, 0xFFFF}});
    std::vector<std::vector<uint16_t>> bad;
    bad.push_back({0});
    bad.push_back({2, 0});
    bad.push_back({3, 0, 0});
    std::vector<uint16_t> shortLength = good;
    shortLength[0] = uint16_t(good.size() - 1);
    bad.push_back(shortLength);
    std::vector<uint16_t> manySegments = good;
    manySegments[2] = 0xFFFE;
    bad.push_back(manySegments);
    for (const auto& table : bad) {
        // Each read from a block of exactly its stated words.
        std::unique_ptr<uint16_t[]> exact(new uint16_t[table.size()]);
        std::memcpy(exact.get(), table.data(), table.size() * 2);
        GTextFontRecord record;
        EXPECT_EQ(record.keepCoverage(exact.get()), 0);
        EXPECT_EQ(record.coverage, nullptr);
    }
    GTextFontRecord record;
    EXPECT_EQ(record.keepCoverage(nullptr), 0);
    // The table that the damaged ones were derived from is accepted, so their refusal comes from
    // the changed words.
    EXPECT_EQ(record.keepCoverage(good.data()), 1);
}

// --- Bitmap or outline -----------------------------------------------------------------------------

// The 600-dpi PCL 5e printer's text capabilities.
FontChoiceInput pclPrinter() {
    FontChoiceInput in;
    in.haveCapabilities = true;
    for (int bit : {4, 7, 8, 9, 10, 11, 12, 13, 19}) in.cap127[bit] = true;
    for (int bit : {7, 8, 9}) in.cap128[bit] = true;
    in.have136 = true;
    in.cap136Bit0 = true;
    in.emHeight = 100;
    return in;
}

TEST(FontRealizationTest, BitmapOrOutlineMatrix) {
    using Edit = std::function<void(FontChoiceInput&)>;
    const struct Case {
        const char* what;
        // Changes the printer's input in place. The rows without a capability record assign a
        // fresh FontChoiceInput first, which discards the whole starting point.
        Edit edit;
        bool bitmap;
        // In these rows 2 appears only where a printer font is kept, and 5 only where the marker
        // is in force; the marker also makes the font a bitmap. The remaining rows give 1, whether
        // bitmap or outline.
        uint32_t renderFlags;
    } cases[] = {
        {"plain TrueType", [](FontChoiceInput&) {}, false, 1},
        {"bitmap asked", [](FontChoiceInput& i) { i.bitmapRequest = 1; }, true, 1},
        {"raster font", [](FontChoiceInput& i) { i.rasterFont = true; i.trueType = false; }, true, 1},
        {"rotated, rotation allowed", [](FontChoiceInput& i) { i.escapementAngle = 90; }, false, 1},
        {"rotated, no rotation", [](FontChoiceInput& i) { i.escapementAngle = 90; i.cap127[19] = false; }, true, 1},
        {"mirrored x, no mirroring", [](FontChoiceInput& i) { i.mirrorX = true; }, true, 1},
        {"mirrored y, no mirroring", [](FontChoiceInput& i) { i.mirrorY = true; }, true, 1},
        {"mirrored, mirroring allowed", [](FontChoiceInput& i) { i.mirrorX = i.mirrorY = true; i.cap127[20] = true; }, false, 1},
        {"mirrored, mirroring allowed, a language mirroring no outline", [](FontChoiceInput& i) { i.mirrorX = true; i.cap127[20] = true; i.languageMirrors = false; }, true, 1},
        {"no capability record, a language mirroring no outline", [](FontChoiceInput& i) { i = FontChoiceInput(); i.mirrorY = true; i.languageMirrors = false; }, true, 1},
        {"mirrored over 10 points under the size rule, a language mirroring no outline", [](FontChoiceInput& i) { i.mirrorX = true; i.cap127[20] = true; i.cap128[21] = true; i.languageMirrors = false; }, true, 1},
        {"mirrored over 10 points under the size rule, a language mirroring outlines", [](FontChoiceInput& i) { i.mirrorY = true; i.cap127[20] = true; i.cap128[21] = true; }, false, 1},
        {"simulated bold, no bold", [](FontChoiceInput& i) { i.simBold = true; i.cap127[10] = false; }, true, 1},
        {"simulated italic, no italic", [](FontChoiceInput& i) { i.simItalic = true; i.cap127[11] = false; }, true, 1},
        {"simulated bold allowed", [](FontChoiceInput& i) { i.simBold = true; }, false, 1},
        {"rotated simulated italic", [](FontChoiceInput& i) { i.simItalic = true; i.escapementAngle = 30; }, true, 1},
        {"vertical", [](FontChoiceInput& i) { i.vertical = true; }, true, 1},
        {"marker from the answer", [](FontChoiceInput& i) { i.entryAnswer = 0x81; }, true, 5},
        {"marker from the printer", [](FontChoiceInput& i) { i.cap127[22] = true; }, true, 5},
        {"unicode printer font", [](FontChoiceInput& i) { i.kind = 17; }, false, 2},
        {"unicode printer font, bitmap asked", [](FontChoiceInput& i) { i.kind = 17; i.bitmapRequest = 1; }, true, 1},
        {"printer font that refuses bitmaps", [](FontChoiceInput& i) { i.kind = 3; i.entryUsable = 1; i.entryAnswer = 0x48; i.bitmapRequest = 1; }, false, 2},
        {"printer font, download option", [](FontChoiceInput& i) { i.kind = 3; i.entryUsable = 1; i.downloadOption = 1; }, false, 1},
        {"printer font with marker keeps it", [](FontChoiceInput& i) { i.kind = 17; i.cap127[22] = true; }, false, 2},
        {"glyph indices beyond 255, no 16-bit codes", [](FontChoiceInput& i) { i.kind = 18; i.lastChar = 300; i.cap136Bit0 = false; }, true, 1},
        {"glyph indices beyond 255", [](FontChoiceInput& i) { i.kind = 18; i.lastChar = 300; }, false, 1},
        {"glyph indices, no record 136", [](FontChoiceInput& i) { i.kind = 18; i.lastChar = 300; i.have136 = false; }, false, 1},
        {"old symbol font under Hebrew", [](FontChoiceInput& i) { i.symbol = true; i.osMajor = 4; i.ansiCodePage = 1255; }, true, 1},
        {"old symbol font under Arabic", [](FontChoiceInput& i) { i.symbol = true; i.osMajor = 4; i.ansiCodePage = 1256; }, true, 1},
        {"new symbol font under Hebrew", [](FontChoiceInput& i) { i.symbol = true; i.ansiCodePage = 1255; }, false, 1},
        {"no capability record", [](FontChoiceInput& i) { i = FontChoiceInput(); i.escapementAngle = 90; i.mirrorX = true; }, false, 1},
        {"no capability record, bold", [](FontChoiceInput& i) { i = FontChoiceInput(); i.simBold = true; i.simItalic = true; }, false, 1},
        {"no capability record, rotated bold", [](FontChoiceInput& i) { i = FontChoiceInput(); i.escapementAngle = 90; i.simBold = true; i.emHeight = 10; }, true, 1},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so that one edit cannot leak into the next.
        FontChoiceInput in = pclPrinter();
        c.edit(in);
        const FontChoice out = chooseFontRealization(in);
        EXPECT_EQ(out.bitmap, c.bitmap) << c.what;
        EXPECT_EQ(out.renderFlags, c.renderFlags) << c.what;
    }
}

// At 600 dpi an em of 84 is 10.08 points and 83 is 9.96, so mode -1 turns to bitmaps below 10
// points. Mode 1 does so below 50 points: 416 is 49.92 and 417 is 50.04. Mode 0 keeps the outline
// even at 416. Above the limit a bitmap request is not followed, whereas a symbol font becomes a
// bitmap even at 500.
TEST(FontRealizationTest, SizeRuleAt600Dpi) {
    const struct { int16_t em; int32_t mode; int32_t request; bool symbol; bool bitmap; } cases[] = {
        {83, -1, 0, false, true},  {84, -1, 0, false, false}, {84, -1, 1, false, false}, {10, -1, 0, false, true},
        {416, 1, 0, false, true},  {417, 1, 0, false, false}, {417, 1, 1, false, false}, {416, 0, 0, false, false},
        {500, -1, 0, true, true},
    };
    for (const auto& c : cases) {
        FontChoiceInput in = pclPrinter();
        // Switches the size rule on; the starting input leaves it off.
        in.cap128[21] = true;
        in.emHeight = c.em;
        in.downloadMode = c.mode;
        in.bitmapRequest = c.request;
        in.symbol = c.symbol;
        EXPECT_EQ(chooseFontRealization(in).bitmap, c.bitmap) << c.em << " mode " << c.mode;
    }
    // Rotated bold text with the size rule in force keeps the outline when
    // the printer rotates and emboldens.
    FontChoiceInput in = pclPrinter();
    in.cap128[21] = true;
    in.emHeight = 200;
    in.escapementAngle = 90;
    in.simBold = true;
    EXPECT_FALSE(chooseFontRealization(in).bitmap);
    // A printer font takes no size rule.
    in.kind = 17;
    // An em of 20 is 2.4 points, which the rule would turn into a bitmap for a font of the default
    // kind.
    in.emHeight = 20;
    EXPECT_FALSE(chooseFontRealization(in).bitmap);
}

// The word is 4 when bits 7, 8 and 9 are all set and bit 23 is clear. Leaving out one of the
// three, or setting bit 23 as well, adds 0x10000 and gives 0x10004.
TEST(FontRealizationTest, ScaledFlagUnlessTheLargeTextBitsAreSet) {
    const struct { std::vector<int> bits; uint32_t word; } cases[] = {
        {{7, 8, 9}, 4}, {{7, 8}, 0x10004}, {{8, 9}, 0x10004}, {{7, 9}, 0x10004}, {{7, 8, 9, 23}, 0x10004}, {{}, 0x10004},
    };
    for (const auto& c : cases) {
        FontChoiceInput in = pclPrinter();
        // The starting input already has bits 7, 8 and 9 set, so they are cleared before a row
        // sets its own.
        for (bool& bit : in.cap128) bit = false;
        for (int bit : c.bits) in.cap128[bit] = true;
        EXPECT_EQ(chooseFontRealization(in).flagsWord, c.word);
    }
    EXPECT_EQ(chooseFontRealization(FontChoiceInput()).flagsWord, 4u) << "no capability record";
}

}  // namespace
