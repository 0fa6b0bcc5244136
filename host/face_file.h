// What the driver makes of a face's TrueType file, read the way the driver
// reads it, for qvprint's check of a job's texts:
// - whether it sends the face as a font at all: a face without one of the
//   tables the driver needs ('cmap', 'glyf', 'head', 'hhea', 'hmtx',
//   'loca', 'maxp', 'name', 'post', 'OS/2'; a table of no bytes, or one
//   reaching past the file, counts as missing) prints as bitmaps of the
//   engine's glyphs, every character in full;
// - whether it maps the characters of a text to glyphs (through the
//   Windows subtable of the character map it chooses, of format 2 or 4
//   only, with the character range of 'OS/2': without them every character
//   prints as the empty box of glyph 0);
// - whether it can read a glyph's data (a damaged 'head', 'loca' or 'glyf'
//   gives none: the glyph prints blank).
// FreeType, which the engine checks characters with, reads more formats
// and mends some damage, so the two can differ.
//
// The file is the image the engine read for the job's font object (no file
// is opened or read again here). It is untrusted input: every offset and
// length is checked against the image and the table it lies in before it
// is read.
#pragma once

#include <cstdint>
#include <string>

namespace jobfont {

class FaceFile {
public:
    // Reads the table directory of the face `faceIndex` (a collection's
    // member) of the file image of `size` bytes at `image`, which must stay
    // while the FaceFile is used; false when it is no TrueType file that
    // can be read (nothing is then said of it).
    bool open(const uint8_t* image, uint64_t size, uint32_t faceIndex);

    // "" when the driver sends the face as a font; else the tables it
    // lacks for that ("'OS/2'", "'OS/2' and 'post'"): the driver then
    // prints the face's texts as bitmaps, and reads nothing else of it.
    const std::string& missingTables() const { return missing_; }
    // "" when the driver maps the face's characters through its character
    // map; else why it maps none ("its character map is of format 12 ...").
    const std::string& unmappedReason() const { return unmapped_; }
    // The glyph the driver maps a 16-bit character to through the subtable
    // it reads (the Unicode or the symbol one; 0 none: the empty box), or -1
    // when that is not told here (the map is one of an East Asian code
    // page, or the driver maps no character: unmappedReason).
    int32_t glyphOf(uint16_t character) const;
    // "" when the driver can read glyph `glyph`'s data, or the glyph is
    // empty; else why it cannot ("its glyph locations ('loca') point past
    // ...").
    std::string glyphDamage(uint16_t glyph) const;

private:
    struct Table {
        bool present = false;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // `n` bytes at `offset` of the table; false when they lie outside it.
    bool read(const Table& table, uint32_t offset, uint8_t* out, uint32_t n) const;

    // The Windows subtable the driver reads for a text: found, its encoding,
    // format and offset in the map.
    struct Subtable {
        bool found = false;
        uint16_t encoding = 0;
        uint16_t format = 0;
        uint32_t offset = 0;
    };
    Subtable chosenSubtable() const;
    std::string readMap() const;
    uint16_t lookUp4(uint32_t offset, uint16_t code) const;
    uint16_t lookUp2(uint32_t offset, uint16_t code) const;

    const uint8_t* image_ = nullptr;
    uint64_t size_ = 0;
    Table cmap_, head_, loca_, glyf_, os2_;
    Subtable chosen_;
    std::string missing_;
    std::string unmapped_;
};

}  // namespace jobfont
