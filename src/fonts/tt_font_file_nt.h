// The Windows NT TrueType font file: tables read straight from the file
// image the engine maps for a font object, outlines from the engine's glyph
// paths, underline and strike-out values from the face's metrics.
//
// The file image is untrusted. Its size travels with it in the per-font
// record, and the table directory, a collection's header and member
// offsets, and every table range are checked against that size (with no
// sum that can wrap) before a byte is read.
//
// Stored form: the implementation's record, then a version word (1).
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "fonts/tt_font_file.h"

namespace fonts {

// What the text path keeps for a TrueType font object, at the start of the
// record its pvConsumer points to: the mapped file (renewed on each use),
// its size, and the offset of the face's table directory in it (0 for a
// plain file, the member's offset in a collection).
struct NTFontFileRecord {
    const uint8_t* fontFileView = nullptr;
    uint32_t fontFileSize = 0;
    uint32_t collectionOffset = 0;
};

// Fills the record's view and size from the font object. When `findMember`
// is set, the collection offset is looked up too. 1 on success; 0 when the
// font object has no file image or, with findMember, no member matches.
int32_t renewFontFileView(FONTOBJ* fontObject, NTFontFileRecord& record, bool findMember);

// Finds a table in the directory at `fontOffset` of a file of `fileSize`
// bytes: the table's length, with its offset (from the file's start)
// through `offset`; -1 with offset 0 when the table is missing, or when the
// directory or the table does not lie inside the file. The last record with
// the tag wins.
int32_t findTrueTypeTable(const uint8_t* file, uint32_t fileSize, uint32_t fontOffset, uint32_t tag,
                          uint32_t* offset);

// The offset of the font object's face in a file: 0 with result 1 for a
// plain file; for a collection the first member whose full name (platform
// 3, encoding 1, name 4) equals the face name of the font's metrics, a
// leading '@' skipped, with result 1; offset 0 and result 0 without a match
// or for a damaged header.
int32_t findCollectionFontOffset(FONTOBJ* fontObject, const uint8_t* file, uint32_t fileSize, uint32_t* offset);

// What tells the font file of a font object from another: a hash of the
// file's size, the face's place in it and the face's table directory,
// whose records carry every table's checksum, offset and length. Two
// files of one family (a condensed face renamed after the regular one)
// differ in it; the same file, wherever it lies, does not. 0 when the font
// object has no file image (a raster font).
uint64_t fontFileIdentity(FONTOBJ* fontObject);
// The same for a file image of `size` bytes whose face's directory is at
// `member` (0 for a plain file).
uint64_t fileIdentityOf(const uint8_t* file, uint32_t size, uint32_t member);

}  // namespace fonts

class GTTFontFileNT : public GTTFontFileImp {
    QV_PERSISTENT(GTTFontFileNT)
    QV_STORED_FIELDS()
public:
    GTTFontFileNT() = default;
    explicit GTTFontFileNT(uint32_t key) : GTTFontFileImp(key) {}

    int32_t underlineMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness) override;
    int32_t strikeOutMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness) override;
    uint32_t loadWholeTable(void* fontObject, uint32_t tag, GByteBuffer** out, uint32_t length) override;
    uint32_t readTableBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                            uint32_t length) override;
    uint32_t tableLengthByTag(void* fontObject, uint32_t tag) override;
    int32_t allowsTableCaching() override;
    uint32_t glyphOutline(void* fontObject, int32_t cache, uint32_t glyphOrCode, uint16_t code, GByteBuffer** out,
                          uint32_t word1, uint32_t word2, const GTextMetrics& metrics) override;
    uint32_t glyphOutlineSize(void* fontObject, uint16_t glyph, uint16_t code, uint32_t word,
                              const GTextMetrics& metrics) override;
    uint32_t glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out) override;

    // Pixels per em: the integer part of eM22 x unitsPerEm + 0.5.
    virtual int16_t emPixels(void* fontObject);
    // (v x e + u - 1) / u, truncated; 0 when u is 0.
    virtual int16_t scaleToEm(int16_t value, int16_t emPixels, uint16_t unitsPerEm);
    // Copies `length` bytes at `offset` of the table into `destination`:
    // the count, or -1 for a missing table or a range outside it. Without a
    // destination and with length 0, the table's length.
    virtual int32_t copyFontBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                                  uint32_t length);
    // Points `out` at `offset` of the table: `length` when that range lies
    // inside the table, else the table's length (which fails the caller's
    // check); -1 for a missing table.
    virtual int32_t fontBytesPointer(void* fontObject, uint32_t tag, uint32_t offset, const uint8_t** out,
                                     uint32_t length);

private:
    // The file image and face offset behind a font object; false without.
    static bool fileOf(void* fontObject, const uint8_t*& file, uint32_t& size, uint32_t& fontOffset);
};

namespace fonts {
bool registerTrueTypeFileNTClasses();
}  // namespace fonts
