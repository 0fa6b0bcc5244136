#include "face_file.h"

#include <cstdint>
#include <cstring>

namespace jobfont {

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t tagOf(const char* t) { return be32(reinterpret_cast<const uint8_t*>(t)); }

bool inside(uint64_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

constexpr uint32_t kDirectoryHeader = 12;
constexpr uint32_t kDirectoryRecord = 16;
// The driver takes a table whose length needs 32 bits with the top one
// set for a missing one.
constexpr uint32_t kLongestTable = 0x7FFFFFFF;
// The tables the driver sends a face as a font with, in the order named.
constexpr const char* kRequired[] = {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "OS/2"};
// "head": the glyph-location format at 50. "OS/2": the driver maps no
// character with a table shorter than the character range (at 64 and 66).
constexpr uint32_t kHeadLocaFormat = 50;
constexpr uint32_t kOs2WithRange = 68;
// The driver reads the Windows platform's subtables (platform 3). For a
// text it prefers the Unicode subtable (encoding 1), then the symbol one
// (0), over the first of the platform; it reads the East Asian code pages
// (2 to 6) too, through formats 2 and 4.
constexpr uint16_t kWindowsPlatform = 3;
constexpr uint16_t kUnicodeEncoding = 1;
constexpr uint16_t kSymbolEncoding = 0;
constexpr uint16_t kLastEncodingRead = 6;

}  // namespace

bool FaceFile::read(const Table& table, uint32_t offset, uint8_t* out, uint32_t n) const {
    if (!table.present || !inside(table.length, offset, n)) return false;
    std::memcpy(out, image_ + table.offset + offset, n);
    return true;
}

bool FaceFile::open(const uint8_t* image, uint64_t size, uint32_t faceIndex) {
    image_ = image;
    size_ = size;
    missing_.clear();
    unmapped_.clear();
    chosen_ = Subtable();
    cmap_ = head_ = loca_ = glyf_ = os2_ = Table();
    if (!image || !inside(size, 0, kDirectoryHeader)) return false;
    uint64_t base = 0;
    if (be32(image) == tagOf("ttcf")) {
        // A collection: the member's offset in the table after the count.
        const uint32_t members = be32(image + 8);
        const uint32_t member = faceIndex & 0xFFFF;
        if (member >= members || !inside(size, kDirectoryHeader + uint64_t(member) * 4, 4)) return false;
        base = be32(image + kDirectoryHeader + member * 4);
        if (!inside(size, base, kDirectoryHeader)) return false;
    }
    // TrueType outlines only ("OTTO" holds CFF outlines).
    const uint32_t version = be32(image + base);
    if (version != 0x00010000 && version != tagOf("true")) return false;
    const uint32_t count = be16(image + base + 4);
    if (count == 0 || !inside(size, base + kDirectoryHeader, uint64_t(count) * kDirectoryRecord)) return false;
    struct Found {
        uint32_t tag;
        Table table;
    };
    Found required[std::size(kRequired)];
    for (std::size_t k = 0; k < std::size(kRequired); ++k) required[k].tag = tagOf(kRequired[k]);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = image + base + kDirectoryHeader + uint64_t(i) * kDirectoryRecord;
        Table table;
        table.offset = be32(record + 8);
        table.length = be32(record + 12);
        // As the driver looks a table up: the last record of a tag wins, and
        // one reaching past the file makes the table missing.
        table.present = inside(size, table.offset, table.length) && table.length <= kLongestTable;
        for (Found& f : required)
            if (f.tag == be32(record)) f.table = table;
    }
    for (std::size_t k = 0; k < std::size(kRequired); ++k) {
        if (required[k].table.present && required[k].table.length != 0) continue;
        missing_ += std::string(missing_.empty() ? "" : ", ") + "'" + kRequired[k] + "'";
    }
    if (const std::size_t last = missing_.rfind(", "); last != std::string::npos) missing_.replace(last, 2, " and ");
    const auto table = [&](const char* tag) {
        for (const Found& f : required)
            if (f.tag == tagOf(tag)) return f.table;
        return Table();
    };
    cmap_ = table("cmap");
    head_ = table("head");
    loca_ = table("loca");
    glyf_ = table("glyf");
    os2_ = table("OS/2");
    chosen_ = chosenSubtable();
    unmapped_ = readMap();
    return true;
}

FaceFile::Subtable FaceFile::chosenSubtable() const {
    // The Windows subtable the driver takes for a text: the Unicode one,
    // else the symbol one, else the first of the platform; a subtable that
    // does not start inside the map is passed over.
    Subtable chosen;
    uint8_t b[8];
    if (!read(cmap_, 0, b, 4)) return chosen;
    const uint32_t records = be16(b + 2);
    for (uint32_t i = 0; i < records; ++i) {
        if (!read(cmap_, 4 + 8 * i, b, 8)) break;
        if (be16(b) != kWindowsPlatform) continue;
        const uint16_t id = be16(b + 2);
        const bool better =
            !chosen.found || (chosen.encoding != kUnicodeEncoding &&
                              (id == kUnicodeEncoding || (id == kSymbolEncoding && chosen.encoding != kSymbolEncoding)));
        uint8_t format[2];
        if (!better || !read(cmap_, be32(b + 4), format, 2)) continue;
        chosen.found = true;
        chosen.encoding = id;
        chosen.offset = be32(b + 4);
        chosen.format = be16(format);
        if (id == kUnicodeEncoding) break;
    }
    return chosen;
}

std::string FaceFile::readMap() const {
    if (!missing_.empty()) return std::string();
    if (os2_.length < kOs2WithRange)
        return "its 'OS/2' table of " + std::to_string(os2_.length) + " bytes ends before the character range (at " +
               "bytes 64 to 67) without which the driver maps no character";
    if (cmap_.length < 4) return "its character map ('cmap') is too short to hold a subtable";
    const Subtable& chosen = chosen_;
    if (!chosen.found) return "its character map has no subtable for Windows (platform 3), the only ones the driver reads";
    if (chosen.format != 2 && chosen.format != 4)
        return "its character map is of format " + std::to_string(chosen.format) + " (the driver reads formats 2 and 4)";
    if (chosen.encoding > kLastEncodingRead)
        return "its character map's Windows subtable is of the encoding " + std::to_string(chosen.encoding) +
               ", which the driver does not read";
    return std::string();
}

// Format 4: segments of codes, each ending at its end code, with a delta
// or an offset into an array of glyphs.
uint16_t FaceFile::lookUp4(uint32_t offset, uint16_t code) const {
    uint8_t b[8];
    if (!read(cmap_, offset + 6, b, 2)) return 0;
    const uint32_t segments = be16(b) / 2u;
    const uint64_t ends = uint64_t(offset) + 14, starts = ends + 2u * segments + 2, deltas = starts + 2u * segments,
                   ranges = deltas + 2u * segments;
    if (segments == 0 || !inside(cmap_.length, offset, 16 + 8u * segments)) return 0;
    const uint8_t* map = image_ + cmap_.offset;
    uint32_t segment = 0;
    while (segment < segments && be16(map + ends + 2 * segment) < code) ++segment;
    if (segment == segments || code < be16(map + starts + 2 * segment)) return 0;
    const uint16_t delta = be16(map + deltas + 2 * segment);
    const uint16_t rangeOffset = be16(map + ranges + 2 * segment);
    if (rangeOffset == 0) return static_cast<uint16_t>(code + delta);
    const uint64_t at = ranges + 2u * segment + rangeOffset + 2u * uint32_t(code - be16(map + starts + 2 * segment));
    if (!inside(cmap_.length, at, 2)) return 0;
    const uint16_t glyph = be16(map + at);
    return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

// Format 2: a key for each high byte (0 for single bytes) naming a run of
// codes of the low (or only) byte.
uint16_t FaceFile::lookUp2(uint32_t offset, uint16_t code) const {
    constexpr uint32_t kKeys = 6, kRuns = 518;
    uint8_t b[8];
    if (!inside(cmap_.length, offset, kRuns) || !read(cmap_, offset + kKeys + 2 * (code >> 8), b, 2)) return 0;
    const uint16_t key = be16(b);
    const uint32_t byte = key != 0 || (code >> 8) == 0 ? (code & 0xFFu) : (code >> 8);
    const uint64_t run = uint64_t(offset) + kRuns + key;
    if (run > UINT32_MAX || !read(cmap_, static_cast<uint32_t>(run), b, 8)) return 0;
    const uint16_t index = static_cast<uint16_t>(byte - be16(b));
    if (index >= be16(b + 2)) return 0;
    const uint64_t at = run + 6 + be16(b + 6) + 2u * index;
    if (!inside(cmap_.length, at, 2)) return 0;
    const uint16_t glyph = be16(image_ + cmap_.offset + at);
    return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + be16(b + 4));
}

int32_t FaceFile::glyphOf(uint16_t character) const {
    if (!missing_.empty() || !unmapped_.empty()) return -1;
    if (chosen_.encoding != kUnicodeEncoding && chosen_.encoding != kSymbolEncoding) return -1;
    // A symbol face whose characters lie in a private range (from U+F000,
    // its first character there) has its low codes looked up there.
    uint8_t b[2];
    read(os2_, 64, b, 2);
    const uint16_t high = be16(b) & 0xF000;
    uint16_t code = character;
    if (code < 0x100 && chosen_.encoding == kSymbolEncoding) code |= high;
    return chosen_.format == 4 ? lookUp4(chosen_.offset, code) : lookUp2(chosen_.offset, code);
}

std::string FaceFile::glyphDamage(uint16_t glyph) const {
    if (!missing_.empty()) return std::string();
    uint8_t b[8];
    if (!read(head_, kHeadLocaFormat, b, 2)) return "its 'head' table ends before its glyph-location format";
    // The low byte names the format, as the driver reads it.
    const uint8_t format = b[1];
    if (format > 1)
        return "its 'head' table gives its glyph locations in format " + std::to_string(format) +
               ", neither 0 (short) nor 1 (long)";
    uint32_t start = 0, end = 0;
    if (format == 1) {
        if (!read(loca_, uint32_t(glyph) * 4, b, 8)) return "its glyph locations ('loca') end before their glyphs";
        start = be32(b);
        end = be32(b + 4);
    } else {
        if (!read(loca_, uint32_t(glyph) * 2, b, 4)) return "its glyph locations ('loca') end before their glyphs";
        start = uint32_t(be16(b)) * 2;
        end = uint32_t(be16(b + 2)) * 2;
    }
    if (end == start) return std::string();
    if (end < start) return "its glyph locations ('loca') go backwards";
    if (!inside(glyf_.length, start, end - start)) return "its glyph locations ('loca') point past its glyph data ('glyf')";
    return std::string();
}

}  // namespace jobfont
