// What the driver makes of a face's TrueType file, read the way the driver
// reads it, for qvprint's check of a job's texts: whether it maps the
// characters of a text to glyphs at all (it reads the Windows subtable of
// the character map it chooses, of format 2 or 4 only: a face mapped in
// another format prints every character as the empty box of glyph 0), and
// whether it can read a glyph's data (a damaged "head", "loca" or "glyf"
// gives none: the glyph prints blank). FreeType, which the engine checks
// characters with, reads more formats and mends some damage, so the two
// can differ.
//
// A font file is untrusted input: every offset and length is checked
// against the file and the table it lies in before it is read.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace jobfont {

class FaceFile {
public:
    // Reads the table directory of the face `faceIndex` (a collection's
    // member) of the file at `path`; false when it is no TrueType file that
    // can be read (nothing is then said of it).
    bool open(const std::string& path, uint32_t faceIndex);

    // "" when the driver maps the face's characters through its character
    // map; else why it maps none ("its character map is of format 12 ...").
    std::string unmappedReason();
    // "" when the driver can read glyph `glyph`'s data, or the glyph is
    // empty; else why it cannot ("its glyph locations ('loca') point past
    // ...").
    std::string glyphDamage(uint16_t glyph);

private:
    struct Table {
        bool present = false;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // `n` bytes at `offset` of the table; false when they lie outside it.
    bool read(const Table& table, uint32_t offset, uint8_t* out, uint32_t n);
    bool readFile(uint64_t offset, uint8_t* out, uint32_t n);

    std::ifstream file_;
    uint64_t fileSize_ = 0;
    Table cmap_, head_, loca_, glyf_, os2_;
};

}  // namespace jobfont
