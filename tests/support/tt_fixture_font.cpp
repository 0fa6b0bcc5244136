/*
 * Builds big-endian TrueType tables in memory, joins them into font files and serves the bytes of
 * such a file through the platform font interface. The table helpers return plain byte vectors
 * that a caller files under a tag in a FontBuilder; build() then lays out the directory and data,
 * and collection() wraps several built fonts in one file. Some tables must agree with each other:
 * the glyph count, the count of long metrics and the "loca" format are each stated in one table
 * and relied on in another, and basicFont() shows a matching set. MemoryFontFile chooses a
 * directory once, in its constructor, and its length, load and read calls look the tag up there
 * afresh through locate().
 */
#include "support/tt_fixture_font.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace fontfixture {


// A file that cannot be opened gives an empty vector, because the stream iterators are at their
// end at once; callers see no other sign of failure.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointer leads into the map itself, so changing the bytes changes what build() writes next.
// It stays good while other tags are added or removed, until this tag is removed or the builder
// goes away.
Bytes* FontBuilder::find(const char* tag) {
    auto it = tables_.find(tag);
    return it == tables_.end() ? nullptr : &it->second;
}

// One pass writes the directory records to `out` while the table contents gather in `data`, which
// is joined on at the end. The map keeps the tags in ascending order, as an sfnt directory
// requires.
Bytes FontBuilder::build() const {
    Bytes out;
    const uint32_t n = uint32_t(tables_.size());
    runtime::appendBigEndian32(out, 0x00010000);
    runtime::appendBigEndian16(out, n);
    // The three binary-search fields of the header stay zero, as does the checksum of each record
    // below, so these fonts suit only readers that do not depend on them.
    runtime::appendBigEndian16(out, 0);
    runtime::appendBigEndian16(out, 0);
    runtime::appendBigEndian16(out, 0);
    // Table offsets count from the start of the file, so the data begins after the 12-byte header
    // and 16 bytes a record: with ten tables the first one lies at 172.
    uint32_t offset = 12 + 16 * n;
    Bytes data;
    for (const auto& [tag, bytes] : tables_) {
        // A tag shorter than four characters is filled up with spaces and a longer one is cut.
        for (std::size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? uint8_t(tag[i]) : ' ');
        runtime::appendBigEndian32(out, 0);
        runtime::appendBigEndian32(out, offset + uint32_t(data.size()));
        // The length leaves out the padding added below. A 54-byte "head" is recorded as 54 but
        // takes 56 bytes, which keeps the next table on a multiple of four.
        runtime::appendBigEndian32(out, uint32_t(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4) data.push_back(0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Reads back what build() writes. Keys come out as the four characters in the file, so a table set
// as "cvt" is found as "cvt " afterwards. If a tag occurs twice, the later record wins.
FontBuilder FontBuilder::parse(const Bytes& font) {
    FontBuilder out;
    if (font.size() < 12) return out;
    const uint32_t count = runtime::getBigEndian16(font.data() + 4);
    // A directory cut short ends the loop at the first record that does not fit whole; the tables
    // read before it are kept.
    for (uint32_t i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const uint8_t* record = font.data() + 12 + 16 * i;
        const uint32_t offset = runtime::getBigEndian32(record + 8), length = runtime::getBigEndian32(record + 12);
        // The length is compared with what is left after the offset, so their sum cannot wrap. A
        // record that points outside the file is skipped and the later ones are still read.
        if (offset > font.size() || length > font.size() - offset) continue;
        out.table(std::string(reinterpret_cast<const char*>(record), 4).c_str(),
                  Bytes(font.begin() + offset, font.begin() + offset + length));
    }
    return out;
}

// Each font must hold a complete header and directory, since the records are patched below without
// length checks. Fonts from build() are multiples of four bytes long, so the members stay aligned
// without padding here.
Bytes FontBuilder::collection(const std::vector<Bytes>& fonts) {
    Bytes out;
    runtime::appendBigEndian32(out, 0x74746366);  // "ttcf"
    runtime::appendBigEndian32(out, 0x00010000);
    runtime::appendBigEndian32(out, uint32_t(fonts.size()));
    // The members follow the 12-byte header and one 4-byte offset each: with two fonts the first
    // starts at 20 and the second at 20 plus the first one's size.
    uint32_t offset = 12 + 4 * uint32_t(fonts.size());
    for (const Bytes& f : fonts) {
        runtime::appendBigEndian32(out, offset);
        offset += uint32_t(f.size());
    }
    // Each member's directory offsets are relative to the file: shift them.
    offset = 12 + 4 * uint32_t(fonts.size());
    for (const Bytes& f : fonts) {
        Bytes member = f;
        const uint32_t n = (uint32_t(member[4]) << 8) | member[5];
        for (uint32_t i = 0; i < n; ++i) {
            // The offset field is 8 bytes into a record. In a member placed at 20, a table that
            // was at 28 in its own file is now at 48.
            const std::size_t at = 12 + 16 * i + 8;
            uint32_t v = (uint32_t(member[at]) << 24) | (uint32_t(member[at + 1]) << 16) |
                         (uint32_t(member[at + 2]) << 8) | member[at + 3];
            v += offset;
            member[at] = uint8_t(v >> 24), member[at + 1] = uint8_t(v >> 16);
            member[at + 2] = uint8_t(v >> 8), member[at + 3] = uint8_t(v);
        }
        out.insert(out.end(), member.begin(), member.end());
        offset += uint32_t(f.size());
    }
    return out;
}

// Negative bounds are stored in two's complement, so -100 becomes 0xFF9C. The last argument must
// match the form of "loca": 0 for halved 16-bit offsets, 1 for 32-bit ones. Fields not set here
// stay zero.
Bytes head(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax, uint16_t indexToLocFormat) {
    Bytes b(54, 0);
    runtime::putBigEndian16(b.data() + 0, 1);
    runtime::putBigEndian16(b.data() + 18, 2048);  // unitsPerEm
    runtime::putBigEndian16(b.data() + 36, uint16_t(xMin));
    runtime::putBigEndian16(b.data() + 38, uint16_t(yMin));
    runtime::putBigEndian16(b.data() + 40, uint16_t(xMax));
    runtime::putBigEndian16(b.data() + 42, uint16_t(yMax));
    runtime::putBigEndian16(b.data() + 50, indexToLocFormat);
    return b;
}

// The count must be one less than the number of "loca" entries, because "loca" ends with an extra
// offset.
Bytes maxp(uint16_t glyphs) {
    Bytes b(32, 0);
    runtime::putBigEndian16(b.data() + 0, 1);
    runtime::putBigEndian16(b.data() + 4, glyphs);
    return b;
}

// The count tells a reader where the long metrics end and the bare bearings begin, so it must
// equal the number of pairs given to metricsTable(). The ascender, descender and other fields stay
// zero.
Bytes metricsHeader(uint16_t longMetrics) {
    Bytes b(36, 0);
    runtime::putBigEndian16(b.data() + 0, 1);
    runtime::putBigEndian16(b.data() + 34, longMetrics);
    return b;
}

// The pair {500, 10} becomes 01 F4 00 0A. Glyphs that have only a bearing take the advance of the
// last pair, which is 800 for glyphs 4 to 7 of basicFont().
Bytes metricsTable(const std::vector<std::pair<uint16_t, int16_t>>& longMetrics, const std::vector<int16_t>& bearings) {
    Bytes b;
    for (auto [a, s] : longMetrics) runtime::appendBigEndian16(b, a), runtime::appendBigEndian16(b, uint16_t(s));
    for (int16_t s : bearings) runtime::appendBigEndian16(b, uint16_t(s));
    return b;
}

Bytes os2(uint16_t firstChar, uint16_t lastChar, int16_t typoDescender) {
    Bytes b(78, 0);
    runtime::putBigEndian16(b.data() + 0, 1);
    runtime::putBigEndian16(b.data() + 64, firstChar);
    runtime::putBigEndian16(b.data() + 66, lastChar);
    runtime::putBigEndian16(b.data() + 70, uint16_t(typoDescender));
    return b;
}

// The short form stores half of each offset, so 32 is written as 16; an odd offset would lose its
// last bit, and offsets above 131070 do not fit.
Bytes loca(const std::vector<uint32_t>& offsets, bool longOffsets) {
    Bytes b;
    for (uint32_t o : offsets) longOffsets ? runtime::appendBigEndian32(b, o) : runtime::appendBigEndian16(b, o / 2);
    return b;
}

// The contour is the triangle (xMin, yMin), (xMax, yMax), (xMin, yMax), which touches all four
// sides of the stated box. The data comes to 29 bytes and is padded to 32, so the offsets in
// "loca" stay even.
Bytes simpleGlyph(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
    Bytes b;
    runtime::appendBigEndian16(b, 1);
    runtime::appendBigEndian16(b, uint16_t(xMin)), runtime::appendBigEndian16(b, uint16_t(yMin)), runtime::appendBigEndian16(b, uint16_t(xMax)), runtime::appendBigEndian16(b, uint16_t(yMax));
    runtime::appendBigEndian16(b, 2);  // endPtsOfContours: three points
    runtime::appendBigEndian16(b, 0);  // no instructions
    b.push_back(0x01), b.push_back(0x01), b.push_back(0x01);  // on-curve, word coordinates
    // Coordinates are differences from the previous point: for x from 10 to 500 they are 10, 490
    // and -490. The flags leave out the short and repeat forms, so the zero step in y below also
    // takes a full word.
    runtime::appendBigEndian16(b, uint16_t(xMin)), runtime::appendBigEndian16(b, uint16_t(xMax - xMin)), runtime::appendBigEndian16(b, uint16_t(xMin - xMax));
    runtime::appendBigEndian16(b, uint16_t(yMin)), runtime::appendBigEndian16(b, uint16_t(yMax - yMin)), runtime::appendBigEndian16(b, 0);
    while (b.size() % 4) b.push_back(0);
    return b;
}

Bytes compositeGlyph(const std::vector<uint16_t>& components, uint16_t extraFlags) {
    Bytes b;
    // A contour count of -1 marks the glyph as composite. The bounding box that follows is left
    // zero.
    runtime::appendBigEndian16(b, 0xFFFF);
    for (int i = 0; i < 4; ++i) runtime::appendBigEndian16(b, 0);
    for (std::size_t i = 0; i < components.size(); ++i) {
        // Flag 0x0020 says that another component follows; a reader stops after the first
        // component without it, so the last one must not carry it.
        const uint16_t more = i + 1 < components.size() ? 0x0020 : 0;
        // 0x0001 makes the two arguments words and 0x0002 makes them x and y offsets. Both offsets
        // are zero, so the components are not moved.
        runtime::appendBigEndian16(b, 0x0001 | 0x0002 | more | extraFlags);
        runtime::appendBigEndian16(b, components[i]);
        runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, 0);
        // The transform's size must follow the flags, or a reader would take its bytes for the
        // next component. 0x4000 is 1.0 in 2.14 fixed point, so the two-by-two matrix, the
        // separate x and y scales and the single scale all leave the shape unchanged.
        if (extraFlags & 0x0080) runtime::appendBigEndian32(b, 0x40000000), runtime::appendBigEndian32(b, 0x00004000);
        else if (extraFlags & 0x0040) runtime::appendBigEndian32(b, 0x40004000);
        else if (extraFlags & 0x0008) runtime::appendBigEndian16(b, 0x4000);
    }
    while (b.size() % 4) b.push_back(0);
    return b;
}

std::pair<Bytes, Bytes> glyphTables(const std::vector<Bytes>& glyphs, bool longOffsets) {
    Bytes glyf;
    std::vector<uint32_t> offsets;
    for (const Bytes& g : glyphs) {
        offsets.push_back(uint32_t(glyf.size()));
        glyf.insert(glyf.end(), g.begin(), g.end());
    }
    // One more offset closes the last glyph, since glyph i runs from entry i to entry i + 1. An
    // empty glyph gets two equal entries: in basicFont() glyph 4 runs from 128 to 128.
    offsets.push_back(uint32_t(glyf.size()));
    return {glyf, loca(offsets, longOffsets)};
}

Bytes cmapFormat4(const std::map<uint16_t, uint16_t>& map, bool viaRanges) {
    struct Seg {
        uint16_t start, end;
        std::vector<uint16_t> glyphs;
    };
    std::vector<Seg> segs;
    for (auto [c, g] : map) {
        // The closing segment below owns code 0xFFFF, so a mapping for it is dropped.
        if (c == 0xFFFF) continue;
        // With ranges, neighbouring codes are enough to extend a segment; with deltas the glyphs
        // must also go up by one. In basicFont() 'A' to 'C' map to 1 to 3 and 'D' to 5, so 'D'
        // opens a new segment; with ranges 'A' to 'E' would be one.
        if (!segs.empty() && segs.back().end + 1 == c &&
            (viaRanges || uint16_t(segs.back().glyphs.back() + 1) == g)) {
            segs.back().end = c;
            segs.back().glyphs.push_back(g);
        } else {
            segs.push_back({c, c, {g}});
        }
    }
    // The format requires a last segment that ends at 0xFFFF. It also means there is at least one
    // segment, even for an empty map.
    segs.push_back({0xFFFF, 0xFFFF, {0}});
    const uint16_t n = uint16_t(segs.size());
    Bytes ranges;  // glyph arrays after the idRangeOffset array
    Bytes b;
    runtime::appendBigEndian16(b, 4), runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, 0);
    runtime::appendBigEndian16(b, 2 * n);
    // `p` becomes the largest power of two not above the segment count and `e` its logarithm.
    // Three segments give p = 2 and e = 1, so the search fields are 4, 1 and 2.
    uint16_t p = 1, e = 0;
    while (p * 2 <= n) p *= 2, ++e;
    runtime::appendBigEndian16(b, 2 * p), runtime::appendBigEndian16(b, e), runtime::appendBigEndian16(b, 2 * n - 2 * p);
    for (const Seg& s : segs) runtime::appendBigEndian16(b, s.end);
    runtime::appendBigEndian16(b, 0);
    for (const Seg& s : segs) runtime::appendBigEndian16(b, s.start);
    // The delta is added to the code modulo 65536: 'A' (65) to glyph 1 gives 0xFFC0. The closing
    // segment's delta of 1 wraps 0xFFFF to glyph 0. With ranges the delta is 0, because the arrays
    // hold the final glyph numbers.
    for (const Seg& s : segs)
        runtime::appendBigEndian16(b, (viaRanges || s.start == 0xFFFF) ? (s.start == 0xFFFF ? 1 : 0) : uint16_t(s.glyphs[0] - s.start));
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (!viaRanges || segs[i].start == 0xFFFF) {
            runtime::appendBigEndian16(b, 0);
            continue;
        }
        // A range offset counts from its own word, so it spans the words left in this array,
        // itself included, and then the glyphs already queued. With three segments, the first
        // holding one glyph, the first offset is 6 + 0 and the second 4 + 2.
        const std::size_t left = 2 * (segs.size() - i);
        runtime::appendBigEndian16(b, uint16_t(left + ranges.size()));
        for (uint16_t g : segs[i].glyphs) runtime::appendBigEndian16(ranges, g);
    }
    b.insert(b.end(), ranges.begin(), ranges.end());
    // The length can only be filled in now, once the glyph arrays are attached.
    runtime::putBigEndian16(b.data() + 2, uint16_t(b.size()));
    return b;
}

Bytes cmapFormat2(const std::map<uint16_t, uint16_t>& map) {
    // Sub-header 0 covers the single bytes; one more per lead byte used.
    std::map<uint8_t, std::vector<std::pair<uint8_t, uint16_t>>> byLead;
    std::vector<std::pair<uint8_t, uint16_t>> singles;
    for (auto [c, g] : map) {
        if (c < 0x100) singles.push_back({uint8_t(c), g});
        else byLead[uint8_t(c >> 8)].push_back({uint8_t(c), g});
    }
    struct Sub {
        uint16_t first, count;
        std::vector<uint16_t> glyphs;
    };
    // The list must be in ascending order, as its first and last entries set the range; the map's
    // order sees to that. Gaps get glyph 0: bytes 0x40 and 0x42 give first 0x40, count 3 and a
    // zero in the middle. An empty list gives a count of 0, which matches no byte.
    auto makeSub = [](const std::vector<std::pair<uint8_t, uint16_t>>& list) {
        Sub s{0, 0, {}};
        if (list.empty()) return s;
        s.first = list.front().first;
        s.count = uint16_t(list.back().first - s.first + 1);
        s.glyphs.assign(s.count, 0);
        for (auto [lo, g] : list) s.glyphs[lo - s.first] = g;
        return s;
    };
    std::vector<Sub> subs{makeSub(singles)};
    Bytes b;
    runtime::appendBigEndian16(b, 2), runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, 0);
    // A key is the sub-header's number times 8, so the first lead byte gets 8 and the next 16. Key
    // 0 means a single byte, so a byte used as a lead can no longer be looked up by itself.
    std::vector<uint16_t> keys(256, 0);
    for (auto& [lead, list] : byLead) {
        keys[lead] = uint16_t(8 * subs.size());
        subs.push_back(makeSub(list));
    }
    for (uint16_t k : keys) runtime::appendBigEndian16(b, k);
    const std::size_t subsAt = b.size();
    std::size_t arrays = subsAt + 8 * subs.size();
    Bytes glyphArrays;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        // The range offset is the last word of the 8-byte sub-header and counts from its own
        // position. With two sub-headers starting at 518, the arrays begin at 534 and the first
        // field, at 524, holds 10.
        const std::size_t rangeField = subsAt + 8 * i + 6;
        runtime::appendBigEndian16(b, subs[i].first), runtime::appendBigEndian16(b, subs[i].count), runtime::appendBigEndian16(b, 0);
        runtime::appendBigEndian16(b, uint16_t(arrays + glyphArrays.size() - rangeField));
        for (uint16_t g : subs[i].glyphs) runtime::appendBigEndian16(glyphArrays, g);
    }
    b.insert(b.end(), glyphArrays.begin(), glyphArrays.end());
    runtime::putBigEndian16(b.data() + 2, uint16_t(b.size()));
    return b;
}

Bytes cmapFormat12(const std::map<uint32_t, uint16_t>& map) {
    // (first code, last code, first glyph)
    std::vector<std::array<uint32_t, 3>> groups;
    for (auto [c, g] : map) {
        // A code joins the group when it is the next one and its glyph keeps the same distance
        // from the group's first. 'A' to 'D' mapped to 1, 2, 3 and 5 give the groups (65, 67, 1)
        // and (68, 68, 5).
        if (!groups.empty() && groups.back()[1] + 1 == c && groups.back()[2] + (c - groups.back()[0]) == g)
            groups.back()[1] = c;
        else
            groups.push_back({c, c, g});
    }
    Bytes b;
    runtime::appendBigEndian16(b, 12), runtime::appendBigEndian16(b, 0);
    runtime::appendBigEndian32(b, uint32_t(16 + 12 * groups.size())), runtime::appendBigEndian32(b, 0);
    runtime::appendBigEndian32(b, uint32_t(groups.size()));
    for (const auto& group : groups)
        for (uint32_t v : group) runtime::appendBigEndian32(b, v);
    return b;
}

// Codes missing between the first and last key get glyph 0. Keys 65 and 68 alone give a count of 4
// and a length of 18; an empty map gives just the 10-byte header.
Bytes cmapFormat6(const std::map<uint16_t, uint16_t>& map) {
    const uint16_t first = map.empty() ? 0 : map.begin()->first;
    const uint16_t count = map.empty() ? 0 : uint16_t(map.rbegin()->first - first + 1);
    Bytes b;
    runtime::appendBigEndian16(b, 6), runtime::appendBigEndian16(b, uint16_t(10 + 2 * count));
    runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, first), runtime::appendBigEndian16(b, count);
    // The counter has 32 bits so that a run ending at 0xFFFF can finish; a 16-bit one would wrap
    // to 0 and go on.
    for (uint32_t c = first; c < uint32_t(first) + count; ++c) {
        const auto found = map.find(uint16_t(c));
        runtime::appendBigEndian16(b, found == map.end() ? 0 : found->second);
    }
    return b;
}

Bytes cmap(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>>& subtables) {
    Bytes b;
    runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, uint16_t(subtables.size()));
    // Subtable offsets count from the start of "cmap": with one record the subtable lies at 12.
    // The second loop must append the subtables in the order of the records.
    uint32_t offset = 4 + 8 * uint32_t(subtables.size());
    for (const auto& [platform, encoding, sub] : subtables) {
        runtime::appendBigEndian16(b, platform), runtime::appendBigEndian16(b, encoding), runtime::appendBigEndian32(b, offset);
        offset += uint32_t(sub.size());
    }
    for (const auto& t : subtables) b.insert(b.end(), std::get<2>(t).begin(), std::get<2>(t).end());
    return b;
}

Bytes mort(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    static const uint8_t kFixed[68] = {
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x08, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x06, 0x00, 0x04};
    Bytes b(kFixed, kFixed + 68);
    // The pair count sits at 68 and zeros fill up to 76, where the pairs begin. Three pairs and
    // the end marker make 92 bytes.
    runtime::appendBigEndian16(b, uint16_t(pairs.size()));
    while (b.size() < 76) b.push_back(0);
    for (auto [g, s] : pairs) runtime::appendBigEndian16(b, g), runtime::appendBigEndian16(b, s);
    runtime::appendBigEndian16(b, 0xFFFF), runtime::appendBigEndian16(b, 0xFFFF);  // the lookup's end marker
    if (b.size() < 77) b.push_back(0);
    return b;
}

Bytes gsub(const std::vector<std::pair<std::string, std::vector<uint16_t>>>& features,
           const std::vector<GsubLookup>& lookups) {
    Bytes b;
    runtime::appendBigEndian32(b, 0x00010000);
    // Only the script list's offset is known yet; the zeros at 6 and 8 are patched once the
    // feature and lookup lists have a position.
    runtime::appendBigEndian16(b, 10), runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, 0);  // script list, feature list, lookup list
    runtime::appendBigEndian16(b, 0);                             // empty script list at 10
    const std::size_t featureList = b.size();
    runtime::putBigEndian16(b.data() + 6, uint16_t(featureList));
    runtime::appendBigEndian16(b, uint16_t(features.size()));
    // Feature offsets count from the start of the feature list. With two features the first table
    // is at 14, and each takes 4 bytes plus 2 for each lookup index.
    std::size_t featureAt = 2 + 6 * features.size();
    Bytes tables;
    for (const auto& [tag, indices] : features) {
        // Unlike in build(), a short tag is not filled up, so each tag must have four characters.
        for (std::size_t i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
        runtime::appendBigEndian16(b, uint16_t(featureAt + tables.size()));
        runtime::appendBigEndian16(tables, 0), runtime::appendBigEndian16(tables, uint16_t(indices.size()));
        for (uint16_t i : indices) runtime::appendBigEndian16(tables, i);
    }
    b.insert(b.end(), tables.begin(), tables.end());
    const std::size_t lookupList = b.size();
    runtime::putBigEndian16(b.data() + 8, uint16_t(lookupList));
    runtime::appendBigEndian16(b, uint16_t(lookups.size()));
    std::vector<Bytes> bodies;
    for (const GsubLookup& l : lookups) {
        Bytes body;
        runtime::appendBigEndian16(body, l.type), runtime::appendBigEndian16(body, 0);
        // A lookup of another type is written with a subtable count of zero, so it can be listed
        // by a feature but substitutes nothing.
        if (l.type != 1) {
            runtime::appendBigEndian16(body, 0);
        } else if (l.format1Delta) {
            runtime::appendBigEndian16(body, 1), runtime::appendBigEndian16(body, 8);  // one subtable at 8
            // subtable: format 1, coverage at 6, delta; coverage format 2
            runtime::appendBigEndian16(body, 1), runtime::appendBigEndian16(body, 6), runtime::appendBigEndian16(body, uint16_t(l.delta));
            runtime::appendBigEndian16(body, 2), runtime::appendBigEndian16(body, 1), runtime::appendBigEndian16(body, l.rangeStart), runtime::appendBigEndian16(body, l.rangeEnd), runtime::appendBigEndian16(body, 0);
        } else {
            runtime::appendBigEndian16(body, 1), runtime::appendBigEndian16(body, 8);
            const uint16_t n = uint16_t(l.pairs.size());
            // The coverage table follows the substitutes, at 6 + 2n: 10 for two pairs. Substitute
            // i belongs to covered glyph i, so both loops must run in the same order, and the
            // pairs must be sorted by glyph, as coverage tables are.
            runtime::appendBigEndian16(body, 2), runtime::appendBigEndian16(body, uint16_t(6 + 2 * n)), runtime::appendBigEndian16(body, n);
            for (auto [g, s] : l.pairs) runtime::appendBigEndian16(body, s), (void)g;
            runtime::appendBigEndian16(body, 1), runtime::appendBigEndian16(body, n);
            for (auto [g, s] : l.pairs) runtime::appendBigEndian16(body, g), (void)s;
        }
        bodies.push_back(body);
    }
    // Lookup offsets count from the start of the lookup list, after its count and one word each.
    // The bodies are made first because their sizes decide these offsets.
    std::size_t at = 2 + 2 * lookups.size();
    for (const Bytes& body : bodies) runtime::appendBigEndian16(b, uint16_t(at)), at += body.size();
    for (const Bytes& body : bodies) b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes nameTable(const std::u16string& family, const std::u16string& subfamily, const std::u16string& full) {
    const std::u16string* names[] = {&family, &subfamily, &full};
    const uint16_t ids[] = {1, 2, 4};
    Bytes b, strings;
    // The strings start after the 6-byte header and three 12-byte records, at 42. The records
    // below give lengths in bytes, so "Regular" counts as 14, and offsets from that start.
    runtime::appendBigEndian16(b, 0), runtime::appendBigEndian16(b, 3), runtime::appendBigEndian16(b, 6 + 12 * 3);
    for (int i = 0; i < 3; ++i) {
        runtime::appendBigEndian16(b, 3), runtime::appendBigEndian16(b, 1), runtime::appendBigEndian16(b, 0x409), runtime::appendBigEndian16(b, ids[i]);
        runtime::appendBigEndian16(b, uint16_t(2 * names[i]->size())), runtime::appendBigEndian16(b, uint16_t(strings.size()));
        for (char16_t c : *names[i]) runtime::appendBigEndian16(strings, c);
    }
    b.insert(b.end(), strings.begin(), strings.end());
    return b;
}

// Setting "name" again replaces the table from basicFont(), so the two fonts have the same glyphs,
// metrics and codes.
FontBuilder renamedFont(const std::u16string& family, bool longLoca) {
    FontBuilder f = basicFont(longLoca);
    f.table("name", nameTable(family, u"Regular", family + u" Regular"));
    return f;
}

// Glyph 6 contains glyph 5, itself a composite, so readers meet nested components, and its flag
// adds a scale. Eight glyphs appear in "maxp" and as four long metrics plus four bearings in
// "hmtx"; change these together. `longLoca` has to reach both "loca" and "head".
FontBuilder basicFont(bool longLoca) {
    FontBuilder f;
    std::vector<Bytes> glyphs = {
        simpleGlyph(10, 0, 500, 700),  simpleGlyph(20, -10, 600, 720), simpleGlyph(30, 0, 400, 500),
        simpleGlyph(40, 0, 300, 600),  Bytes(),                        compositeGlyph({1, 2}),
        compositeGlyph({5, 3}, 0x0008), simpleGlyph(50, 0, 200, 200),
    };
    auto [glyf, locaTable] = glyphTables(glyphs, longLoca);
    f.table("glyf", glyf);
    f.table("loca", locaTable);
    f.table("head", head(-100, -200, 1000, 900, longLoca ? 1 : 0));
    f.table("maxp", maxp(8));
    f.table("hhea", metricsHeader(4));
    f.table("hmtx", metricsTable({{500, 10}, {600, 20}, {700, 30}, {800, 40}}, {-1, -2, -3, -4}));
    f.table("OS/2", os2(0x20, 0x45, -250));
    f.table("cmap", cmap({{3, 1, cmapFormat4({{' ', 4}, {'A', 1}, {'B', 2}, {'C', 3}, {'D', 5}, {'E', 6}})}}));
    f.table("name", nameTable(u"Fixture Sans", u"Regular", u"Fixture Sans Regular"));
    Bytes post(32, 0);
    // Version 3 of "post" carries no glyph names, so the 32-byte header is the whole table.
    runtime::putBigEndian16(post.data() + 0, 3);
    f.table("post", post);
    return f;
}

}  // namespace fontfixture

using fontfixture::Bytes;

MemoryFontFile::MemoryFontFile(Bytes file, uint32_t member, uint32_t key) : GTTFontFileImp(key), file_(std::move(file)) {
    // A collection names each member's directory; a plain font has one.
    if (file_.size() >= 12 && std::memcmp(file_.data(), "ttcf", 4) == 0) {
        // For a plain font none of this runs: `base_` stays 0 and `member` is ignored.
        const uint32_t count = (uint32_t(file_[8]) << 24) | (uint32_t(file_[9]) << 16) | (uint32_t(file_[10]) << 8) |
                               file_[11];
        // Worked out in 64 bits, so a large member number cannot wrap back into the file.
        const uint64_t at = 12 + 4ull * member;
        // A member that does not exist gets a base beyond the end of the file, which makes
        // locate() fail for every tag.
        if (member < count && at + 4 <= file_.size())
            base_ = (uint32_t(file_[at]) << 24) | (uint32_t(file_[at + 1]) << 16) | (uint32_t(file_[at + 2]) << 8) |
                    file_[at + 3];
        else
            base_ = 0xFFFFFFFF;
    }
}

// Only the directory is found through `base_`; table offsets count from the start of the file, in
// collections too. The outputs may already be set when the result is false, so callers must go by
// the result.
bool MemoryFontFile::locate(uint32_t tag, uint32_t& offset, uint32_t& length) const {
    const uint64_t size = file_.size();
    if (uint64_t(base_) + 12 > size) return false;
    const uint8_t* d = file_.data() + base_;
    const uint32_t n = (uint32_t(d[4]) << 8) | d[5];
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t rec = uint64_t(base_) + 12 + 16ull * i;
        if (rec + 16 > size) return false;
        const uint8_t* r = file_.data() + rec;
        const uint32_t t = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
        if (t != tag) continue;
        offset = (uint32_t(r[8]) << 24) | (uint32_t(r[9]) << 16) | (uint32_t(r[10]) << 8) | r[11];
        length = (uint32_t(r[12]) << 24) | (uint32_t(r[13]) << 16) | (uint32_t(r[14]) << 8) | r[15];
        // The first record with the tag decides: if its bytes run past the end of the file, the
        // table counts as absent and no later record is tried.
        return uint64_t(offset) + length <= size;
    }
    return false;
}

// The call is counted whether or not the table is found. A result of 0 stands for an absent table
// and an empty one alike.
uint32_t MemoryFontFile::tableLengthByTag(void*, uint32_t tag) {
    ++lengthCalls;
    uint32_t offset = 0, length = 0;
    return locate(tag, offset, length) ? length : 0;
}

uint32_t MemoryFontFile::loadWholeTable(void*, uint32_t tag, GByteBuffer** out, uint32_t length) {
    ++loadCalls;
    if (!out) return 0;
    *out = nullptr;
    uint32_t offset = 0, have = 0;
    // The caller must ask for exactly the length in the directory. All checks come before the
    // allocation, so a refused request leaves `*out` null and no block behind.
    if (!locate(tag, offset, have) || have != length || length == 0) return 0;
    void* block = runtime::malloc(length);
    if (!block) return 0;
    std::memcpy(block, file_.data() + offset, length);
    *out = new GByteBuffer(block, length, true);
    return length;
}

uint32_t MemoryFontFile::readTableBytes(void*, uint32_t tag, uint32_t offset, void* destination, uint32_t length) {
    ++readCalls;
    uint32_t at = 0, have = 0;
    // The length is checked first so that `have - length` cannot wrap. In a 54-byte table, 4 bytes
    // at offset 50 are read, while 8 bytes there are refused as a whole rather than cut short.
    if (!destination || !locate(tag, at, have) || length > have || offset > have - length) return 0;
    if (length) std::memcpy(destination, file_.data() + at + offset, length);
    return length;
}

// The request is counted and recorded before `out` is looked at, so calls without an output show
// up too. The record holds the value in the machine's own byte order, unlike the font tables.
uint32_t MemoryFontFile::glyphOutline(void*, int32_t, uint32_t glyphOrCode, uint16_t, GByteBuffer** out, uint32_t,
                                      uint32_t, const GTextMetrics&) {
    ++outlineCalls;
    outlineRequests.push_back(glyphOrCode);
    if (!out) return 0;
    // A stand-in outline record: the request itself, four bytes.
    void* block = runtime::malloc(4);
    if (!block) return 0;
    std::memcpy(block, &glyphOrCode, 4);
    *out = new GByteBuffer(block, 4, true);
    return 4;
}
