// The test-side soft-font reader on blocks built by hand from the public
// format: headers with segments and a "GT" directory, damaged checksums and
// sizes, bitmap characters with continuations, TrueType characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/soft_font_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds soft-font headers and character blocks byte by byte and checks what the decoders make of
// them, first intact and then damaged. The two append helpers write big-endian numbers, and the
// header builder uses them to lay out a descriptor, segments, table directory and checksum that
// agree with each other. The damage tests start from such a good block and change or cut it, so
// any error the decoder reports comes from that one change.
void p16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// Writes the high half first; the low half can be passed unmasked because `p16` keeps just the
// lowest 16 bits.
void p32(Bytes& b, uint32_t v) {
    p16(b, v >> 16);
    p16(b, v);
}

// A format-16 scalable header: 72-byte descriptor, "PA", "GT" with the
// tables given (tag, data), null segment, reserved byte, checksum.
Bytes header16(const std::vector<std::pair<std::string, Bytes>>& tables) {
    Bytes b(72, 0);
    b[1] = 72;
    b[2] = 16;
    b[3] = 3;
    b[15] = 1;  // symbol set 1
    const char name[] = "Sample";
    // The bound `i + 1 < sizeof name` leaves out the terminating zero, so six letters are copied.
    for (std::size_t i = 0; i + 1 < sizeof name; ++i) b[48 + i] = uint8_t(name[i]);
    b[64] = 0x08;  // scale factor 2048
    b[70] = 1;
    b.insert(b.end(), {'P', 'A'});
    p32(b, 10);
    b.insert(b.end(), 10, 7);
    Bytes gt;
    p32(gt, 0x10000);
    const uint32_t n = uint32_t(tables.size());
    // Finds the largest power of two not above the table count, and its logarithm, for the
    // directory's search fields. Three tables give 2 and 1, hence a search range of 32, an entry
    // selector of 1 and a range shift of 48 - 32 = 16.
    uint32_t power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    p16(gt, n);
    p16(gt, power * 16);
    p16(gt, log);
    p16(gt, n * 16 - power * 16);
    Bytes data;
    // Table offsets count from the start of the GT data, past its 12-byte head and one 16-byte
    // entry per table.
    uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, bytes] : tables) {
        gt.insert(gt.end(), tag.begin(), tag.end());
        // An empty table keeps its directory entry, but with checksum, offset and length all zero,
        // and it adds no data.
        if (bytes.empty()) {
            p32(gt, 0), p32(gt, 0), p32(gt, 0);
            continue;
        }
        p32(gt, qvtest::trueTypeChecksum(bytes.data(), bytes.size()));
        p32(gt, offset);
        // The entry records the length without padding, while the data is filled up to a multiple
        // of 4; the next offset is therefore taken from the padded size.
        p32(gt, uint32_t(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4) data.push_back(0);
        offset = 12 + 16 * n + uint32_t(data.size());
    }
    gt.insert(gt.end(), data.begin(), data.end());
    b.insert(b.end(), {'G', 'T'});
    p32(b, uint32_t(gt.size()));
    b.insert(b.end(), gt.begin(), gt.end());
    b.insert(b.end(), {0xFF, 0xFF});
    p32(b, 0);
    b.push_back(0);
    // The last byte brings the sum from byte 64 onwards to a multiple of 256. When the sum is one
    // already, 256 is cut to 0 by the cast.
    uint32_t sum = 0;
    for (std::size_t i = 64; i < b.size(); ++i) sum += b[i];
    b.push_back(uint8_t(256 - sum % 256));
    return b;
}

TEST(SoftFontReaderTest, ReadsAScalableHeaderWithItsTableDirectory) {
    const Bytes h = header16({{"cvt ", {1, 2, 3, 4, 5}}, {"gdir", {}}, {"head", Bytes(54, 9)}});
    const qvtest::SoftFontHeader d = qvtest::decodeSoftFontHeader(h);
    EXPECT_TRUE(d.errors.empty()) << d.errors.front();
    EXPECT_EQ(d.descriptorSize, 72);
    EXPECT_EQ(d.format, 16);
    EXPECT_EQ(d.fontType, 3);
    EXPECT_EQ(d.symbolSet, 1);
    EXPECT_EQ(d.name, "Sample");
    EXPECT_EQ(d.scaleFactor, 2048);
    EXPECT_EQ(d.scalingTechnology, 1);
    // The null segment is reported by its own flag and not counted, which leaves "PA" and "GT".
    ASSERT_EQ(d.segments.size(), 2u);
    EXPECT_EQ(d.segments[0].id, "PA");
    EXPECT_TRUE(d.nullSegment);
    EXPECT_TRUE(d.checksumOk);
    EXPECT_EQ(d.numTables, 3);
    EXPECT_EQ(d.searchRange, 32);
    EXPECT_EQ(d.entrySelector, 1);
    EXPECT_EQ(d.rangeShift, 16);
    ASSERT_NE(d.table("cvt "), nullptr);
    EXPECT_EQ(d.table("cvt ")->data, (Bytes{1, 2, 3, 4, 5}));
    // 12 for the head, 48 for three entries, and 8 for the 5 bytes of "cvt " after padding.
    EXPECT_EQ(d.table("head")->offset, 12u + 48u + 8u);
    EXPECT_EQ(d.table("gdir")->length, 0u);
}

TEST(SoftFontReaderTest, FindsDamageInHeaders) {
    const Bytes good = header16({{"cvt ", {1, 2, 3, 4, 5}}, {"head", Bytes(54, 9)}});
    const std::size_t gtData = 72 + 2 + 4 + 10 + 2 + 4;  // first byte of the GT data
    // The positions follow from the layout: with two tables the data starts at `gtData + 12 + 32`,
    // and its 5 bytes are followed by the padding. Writing 'a' over the second tag's first letter
    // puts it before "cvt ", which breaks the ascending order.
    const struct {
        const char* what;
        std::size_t at;
        uint8_t value;
    } cases[] = {
        {"checksum byte", good.size() - 1, uint8_t(good.back() + 1)},
        {"table byte (table checksum and header checksum)", gtData + 12 + 32, 0x55},
        {"padding byte", gtData + 12 + 32 + 5, 1},
        {"entry selector", gtData + 9, 5},
        {"tag order", gtData + 12 + 16, 'a'},
        {"table offset past the segment", gtData + 12 + 8 + 2, 0x7F},
        {"null segment size", good.size() - 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(qvtest::decodeSoftFontHeader(bad).errors.empty());
    }
    // Cut anywhere: errors, never a read past the end.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        EXPECT_FALSE(qvtest::decodeSoftFontHeader(Bytes(good.begin(), good.begin() + n)).errors.empty()) << n;
    }
}

TEST(SoftFontReaderTest, ReadsCharactersAndTheirContinuations) {
    // A bitmap character 9 x 3 (2 bytes a row), split after one row.
    Bytes first{4, 0, 14, 1, 0, 0};
    // Left offset, top offset, width, height and delta x in turn; 0xFFFF has to be read as signed
    // to give -1.
    p16(first, 0xFFFF), p16(first, 3), p16(first, 9), p16(first, 3), p16(first, 40);
    first.insert(first.end(), {0xAA, 0x80});
    // The second byte, 1, marks a continuation, whose rows follow directly without repeating the
    // measurements: 2 bytes came before, and these 4 complete the 6.
    const Bytes more{4, 1, 0x55, 0x00, 0xFF, 0x80};
    const qvtest::SoftFontChar b = qvtest::decodeSoftFontChar({first, more});
    EXPECT_TRUE(b.errors.empty());
    EXPECT_EQ(b.leftOffset, -1);
    EXPECT_EQ(b.width, 9);
    EXPECT_EQ(b.deltaX, 40);
    EXPECT_EQ(b.bitmap, (Bytes{0xAA, 0x80, 0x55, 0x00, 0xFF, 0x80}));
    EXPECT_FALSE(qvtest::decodeSoftFontChar({first}).errors.empty()) << "rows missing";

    // A TrueType character: size = 4 + data, checksum from offset 4.
    Bytes t{15, 0, 2, 15};
    // The size 7 covers its own two bytes, the two of the glyph index and the three data bytes.
    p16(t, 7), p16(t, 36);
    t.insert(t.end(), {1, 2, 3, 0});
    uint32_t sum = 0;
    for (std::size_t i = 4; i < t.size(); ++i) sum += t[i];
    // The bytes from offset 4 add up to 7 + 36 + 1 + 2 + 3 = 49, so the checksum byte is 207.
    t.push_back(uint8_t(256 - sum % 256));
    const qvtest::SoftFontChar g = qvtest::decodeSoftFontChar({t});
    EXPECT_TRUE(g.errors.empty());
    EXPECT_TRUE(g.checksumOk);
    EXPECT_EQ(g.glyphIndex, 36);
    EXPECT_EQ(g.glyphData, (Bytes{1, 2, 3}));
    Bytes bad = t;
    // Byte 9 is the second glyph data byte; changing it leaves every size right, so just the
    // checksum can show the damage.
    bad[9] ^= 1;
    EXPECT_FALSE(qvtest::decodeSoftFontChar({bad}).errors.empty());
    EXPECT_FALSE(qvtest::decodeSoftFontChar({Bytes(t.begin(), t.end() - 1)}).errors.empty());
}

}  // namespace
