#include "face_file.h"

#include <cstring>

namespace jobfont {

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t tagOf(const char* t) { return be32(reinterpret_cast<const uint8_t*>(t)); }

// A face's table directory holds a record for each of its tables: more
// than this many is no font.
constexpr uint32_t kMostTables = 1024;
constexpr uint32_t kDirectoryRecord = 16;
// "head": the glyph-location format at 50; "OS/2": usFirstCharIndex at 64,
// which the driver reads before it maps a character.
constexpr uint32_t kHeadLocaFormat = 50;
constexpr uint32_t kOs2FirstChar = 64;
// The driver reads the Windows platform's subtables (platform 3) of these
// encodings: symbol (0), Unicode (1) and the East Asian code pages (2 to
// 6); the lookups of formats 2 and 4.
constexpr uint16_t kWindowsPlatform = 3;
constexpr uint16_t kUnicodeEncoding = 1;
constexpr uint16_t kLastEncodingRead = 6;

}  // namespace

bool FaceFile::readFile(uint64_t offset, uint8_t* out, uint32_t n) {
    if (offset > fileSize_ || n > fileSize_ - offset) return false;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(out), n);
    return file_.gcount() == static_cast<std::streamsize>(n);
}

bool FaceFile::read(const Table& table, uint32_t offset, uint8_t* out, uint32_t n) {
    if (!table.present || offset > table.length || n > table.length - offset) return false;
    return readFile(uint64_t(table.offset) + offset, out, n);
}

bool FaceFile::open(const std::string& path, uint32_t faceIndex) {
    file_.open(path, std::ios::binary);
    if (!file_) return false;
    file_.seekg(0, std::ios::end);
    const std::streamoff size = file_.tellg();
    if (size <= 0) return false;
    fileSize_ = static_cast<uint64_t>(size);
    uint8_t header[12];
    if (!readFile(0, header, sizeof header)) return false;
    uint64_t base = 0;
    if (be32(header) == tagOf("ttcf")) {
        // A collection: the member's offset in the table after the count.
        const uint32_t members = be32(header + 8);
        const uint32_t member = faceIndex & 0xFFFF;
        uint8_t at[4];
        if (member >= members || !readFile(12 + uint64_t(member) * 4, at, 4)) return false;
        base = be32(at);
        if (!readFile(base, header, sizeof header)) return false;
    }
    // TrueType outlines only ("OTTO" holds CFF outlines).
    if (be32(header) != 0x00010000 && be32(header) != tagOf("true")) return false;
    const uint32_t count = be16(header + 4);
    if (count == 0 || count > kMostTables) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kDirectoryRecord];
        if (!readFile(base + 12 + uint64_t(i) * kDirectoryRecord, record, sizeof record)) return false;
        Table table;
        table.offset = be32(record + 8);
        table.length = be32(record + 12);
        // A table reaching past the file cannot be read: it counts as absent.
        table.present = table.length != 0 && table.offset <= fileSize_ && table.length <= fileSize_ - table.offset;
        const uint32_t tag = be32(record);
        Table* known = tag == tagOf("cmap")   ? &cmap_
                       : tag == tagOf("head") ? &head_
                       : tag == tagOf("loca") ? &loca_
                       : tag == tagOf("glyf") ? &glyf_
                       : tag == tagOf("OS/2") ? &os2_
                                              : nullptr;
        if (known && !known->present) *known = table;
    }
    return true;
}

std::string FaceFile::unmappedReason() {
    uint8_t b[8];
    if (!read(os2_, kOs2FirstChar, b, 2)) return "it has no complete 'OS/2' table, without which the driver maps no character";
    if (!read(cmap_, 0, b, 4)) return "it has no character map ('cmap')";
    // The Windows subtable the driver takes for Unicode text: the first of
    // the platform, unless a later one is for Unicode.
    const uint32_t records = be16(b + 2);
    bool found = false;
    uint16_t encoding = 0;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < records && !(found && encoding == kUnicodeEncoding); ++i) {
        if (!read(cmap_, 4 + 8 * i, b, 8)) break;
        if (be16(b) != kWindowsPlatform) continue;
        if (!found || be16(b + 2) == kUnicodeEncoding) {
            found = true;
            encoding = be16(b + 2);
            offset = be32(b + 4);
        }
    }
    if (!found) return "its character map has no subtable for Windows (platform 3), the only ones the driver reads";
    if (!read(cmap_, offset, b, 2)) return "its character map's Windows subtable lies outside the map";
    const uint16_t format = be16(b);
    if (format != 2 && format != 4)
        return "its character map is of format " + std::to_string(format) + " (the driver reads formats 2 and 4)";
    if (encoding > kLastEncodingRead)
        return "its character map's Windows subtable is of the encoding " + std::to_string(encoding) +
               ", which the driver does not read";
    return std::string();
}

std::string FaceFile::glyphDamage(uint16_t glyph) {
    uint8_t b[8];
    if (!read(head_, kHeadLocaFormat, b, 2)) return "it has no complete 'head' table";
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
    if (!glyf_.present || start > glyf_.length || end - start > glyf_.length - start)
        return "its glyph locations ('loca') point past its glyph data ('glyf')";
    return std::string();
}

}  // namespace jobfont
