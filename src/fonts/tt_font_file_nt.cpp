/*
 * Feeds the shared TrueType implementation from the Windows graphics engine: table bytes come from
 * the engine's mapped font file, outlines from its glyph paths. renewFontFileView stores the
 * mapping in the record that the font object's pvConsumer points to, and table reads find it there
 * through fileOf, so it must run before them. findTrueTypeTable then locates the table, and
 * copyFontBytes copies from it or fontBytesPointer points into it. Loaded tables and uncached
 * glyph data are therefore views that must not outlive the mapping. Outlines take two walks over
 * the engine's path, one to bound the size and one to write the block.
 */
#include "fonts/tt_font_file_nt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fonts/font.h"
#include "framework/byte_buffer.h"
#include "framework/class_ids.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace {

// True when [offset, offset + length) lies inside a block of `size` bytes.
bool inside(uint64_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

// A 28.4 device point in font units, y up: through the inverse transform
// (the fixed-point values taken as integers, which gives 16ths of a unit),
// rounded, y negated.
bool toFontUnits(XFORMOBJ* xo, const POINTFIX& p, int32_t& x, int32_t& y) {
    // The result is in sixteenths of a font unit, so the two shifts round to the nearest unit: 23
    // gives (2 + 1) >> 1 = 1, while 24, which is one and a half, gives (3 + 1) >> 1 = 2. Rounding
    // comes before the negation, so a y of 24 ends as -2.
    POINTL in{p.x, p.y}, out{0, 0};
    if (!XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 1, &in, &out)) return false;
    x = ((out.x >> 3) + 1) >> 1;
    y = -(((out.y >> 3) + 1) >> 1);
    return true;
}

// The engine's path of a glyph and its bounds; null for no path or empty
// bounds. Only those mean "no outline": a glyph standing on the baseline
// or ending at the origin has a bound of 0 and keeps its outline.
PATHOBJ* glyphPath(void* fontObject, uint32_t glyph, RECTFX& bounds) {
    HGLYPH hg = glyph;
    void* record = nullptr;
    if (FONTOBJ_cGetGlyphs(static_cast<FONTOBJ*>(fontObject), FO_PATHOBJ, 1, &hg, &record) != 1 || !record)
        return nullptr;
    PATHOBJ* path = static_cast<GLYPHDATA*>(record)->gdf.ppo;
    if (!path) return nullptr;
    PATHOBJ_vGetBounds(path, &bounds);
    // Device y grows downwards, so a path with any height has yBottom above yTop in value. The two
    // edges are compared with each other and never with 0.
    if (bounds.xRight <= bounds.xLeft || bounds.yBottom <= bounds.yTop) return nullptr;
    return path;
}

// Turns a byte offset inside the metrics block into a pointer. Offsets of 0 or less, or at or past
// cjThis, give null. Only the start is checked here, so the caller must bound the string's length
// itself.
const WCHAR* ifiName(const IFIMETRICS* ifi, LONG_PTR at) {
    if (!ifi || at <= 0 || uint64_t(at) >= ifi->cjThis) return nullptr;
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + at);
}

// Whether a member's name table holds a record (3, 1, name 4) whose
// UTF-16BE string is the `n` units of `name`.
bool memberHasName(const uint8_t* file, uint32_t fileSize, uint32_t member, const WCHAR* name, uint32_t n) {
    uint32_t at = 0;
    const int32_t length = fonts::findTrueTypeTable(file, fileSize, member, fonts::makeTag("name"), &at);
    if (length < 6) return false;
    const uint8_t* table = file + at;
    const uint32_t size = uint32_t(length);
    const uint16_t format = runtime::getBigEndian16(table), count = runtime::getBigEndian16(table + 2), storage = runtime::getBigEndian16(table + 4);
    if (format != 0 || count == 0) return false;
    const uint64_t records = 6 + uint64_t(count) * 12;
    // This also proves that every record lies inside the table, because the string storage must
    // start after the records and before the table's end. With 3 records the storage has to begin
    // at 6 + 36 = 42 or later, and the loop below needs no further test on r.
    if (storage < records || storage >= size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = table + 6 + i * 12;
        if (runtime::getBigEndian16(r) != 3 || runtime::getBigEndian16(r + 2) != 1 || runtime::getBigEndian16(r + 6) != 4) continue;
        const uint32_t bytes = runtime::getBigEndian16(r + 8), offset = runtime::getBigEndian16(r + 10);
        // The string's offset counts from the storage area, not from the table's start. A record
        // whose string leaves the table is skipped, and a later record may still match.
        if (!inside(size, uint64_t(storage) + offset, bytes)) continue;
        if (bytes != n * 2) continue;
        const uint8_t* s = table + storage + offset;
        bool same = true;
        for (uint32_t k = 0; k < n && same; ++k) same = runtime::getBigEndian16(s + 2 * k) == uint16_t(name[k]);
        if (same) return true;
    }
    return false;
}

}  // namespace

namespace fonts {

// Returns the table's length, or -1 when the directory is damaged or the table is missing, so a
// present but empty table (0) can be told apart. The offset handed back counts from the start of
// the file even for a collection member, and it is 0 on failure.
int32_t findTrueTypeTable(const uint8_t* file, uint32_t fileSize, uint32_t fontOffset, uint32_t tag,
                          uint32_t* offset) {
    if (offset) *offset = 0;
    if (!file || !inside(fileSize, fontOffset, 12)) return -1;
    const uint8_t* font = file + fontOffset;
    const uint32_t numTables = runtime::getBigEndian16(font + 4);
    // The products are taken in 64 bits, so a large font offset or table count cannot wrap past
    // the test. Once it holds, all the directory records can be read without further checks.
    if (!inside(fileSize, uint64_t(fontOffset) + 12, uint64_t(numTables) * 16)) return -1;
    int64_t found = -1;
    uint32_t foundOffset = 0;
    for (uint32_t i = 0; i < numTables; ++i) {
        const uint8_t* r = font + 12 + i * 16;
        if (runtime::getBigEndian32(r) != tag) continue;
        const uint32_t at = runtime::getBigEndian32(r + 8), length = runtime::getBigEndian32(r + 12);
        // The last record with the tag wins; one that leaves the file makes
        // the table missing.
        if (!inside(fileSize, at, length) || length > 0x7FFFFFFFu) {
            found = -1;
            foundOffset = 0;
            continue;
        }
        found = length;
        foundOffset = at;
    }
    if (found >= 0 && offset) *offset = foundOffset;
    return int32_t(found);
}

// Answers 1 with offset 0 for data that does not start as a collection, since a plain font's
// directory is at the file's start. For a collection, 1 means a member with the font object's face
// name was found, and 0 means that none was or that a needed part was missing.
int32_t findCollectionFontOffset(FONTOBJ* fontObject, const uint8_t* file, uint32_t fileSize, uint32_t* offset) {
    if (offset) *offset = 0;
    if (!file || fileSize < 4 || std::memcmp(file, "ttcf", 4) != 0) return 1;
    if (fileSize < 12) return 0;
    const IFIMETRICS* ifi = FONTOBJ_pifi(fontObject);
    const WCHAR* name = ifi ? ifiName(ifi, ifi->dpwszFaceName) : nullptr;
    if (!name) return 0;
    // The name lies inside the metrics block; count its units there.
    const uint64_t room = (ifi->cjThis - uint64_t(ifi->dpwszFaceName)) / 2;
    uint32_t n = 0;
    while (n < room && name[n]) ++n;
    // No terminator was found before the metrics block ended, so the name cannot be trusted to be
    // whole.
    if (n == room) return 0;
    // Windows marks the vertical variant of a face with a leading '@', which the font's own name
    // table does not carry, so it is dropped before comparing.
    if (n && name[0] == u'@') {
        ++name;
        --n;
    }
    const uint32_t members = runtime::getBigEndian32(file + 8);
    if (!inside(fileSize, 12, uint64_t(members) * 4)) return 0;
    for (uint32_t i = 0; i < members; ++i) {
        const uint32_t member = runtime::getBigEndian32(file + 12 + i * 4);
        if (memberHasName(file, fileSize, member, name, n)) {
            if (offset) *offset = member;
            return 1;
        }
    }
    return 0;
}

// Hashing the directory instead of the whole file keeps this cheap, yet it still reacts to changed
// tables, because each directory record holds its table's checksum, offset and length. Mixing in
// the member's offset separates the fonts of one collection. A null or empty file gives 0.
uint64_t fileIdentityOf(const uint8_t* file, uint32_t size, uint32_t member) {
    if (!file || size == 0) return 0;
    // FNV-1a over the size, the member's offset and its directory (as much
    // of it as lies in the file).
    constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t hash = kOffsetBasis;
    const auto mix = [&](const uint8_t* bytes, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * kPrime;
    };
    uint8_t header[8];
    runtime::putBigEndian32(header, size);
    runtime::putBigEndian32(header + 4, member);
    mix(header, sizeof header);
    if (inside(size, member, 12)) {
        // The directory is 12 bytes and 16 more per table, so 9 tables give 156 bytes. The minimum
        // below cuts this to what the file really holds when the count is damaged.
        const uint64_t directory = 12 + uint64_t(runtime::getBigEndian16(file + member + 4)) * 16;
        mix(file + member, std::min<uint64_t>(directory, size - member));
    }
    // 0 stays "no file".
    return hash ? hash : 1;
}

uint64_t fontFileIdentity(FONTOBJ* fontObject) {
    ULONG size = 0;
    const auto* file = fontObject ? static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(fontObject, &size)) : nullptr;
    if (!file || size == 0) return 0;
    uint32_t member = 0;
    findCollectionFontOffset(fontObject, file, size, &member);
    return fileIdentityOf(file, size, member);
}

// View and size are replaced together, and a missing file clears both, so fileOf then refuses the
// record instead of using an old pointer. Without findMember the collection offset found earlier
// stays in force. The font object must not be null.
int32_t renewFontFileView(FONTOBJ* fontObject, NTFontFileRecord& record, bool findMember) {
    ULONG size = 0;
    const auto* file = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(fontObject, &size));
    record.fontFileView = file;
    record.fontFileSize = file ? size : 0;
    if (!file) return 0;
    if (findMember) {
        uint32_t member = 0;
        if (!findCollectionFontOffset(fontObject, file, size, &member)) return 0;
        record.collectionOffset = member;
    }
    return 1;
}

}  // namespace fonts

// --- GTTFontFileNT -----------------------------------------------------------------------

QV_DEFINE_KIND(GTTFontFileNT, GTTFontFileImp, classid::GTTFontFileNT)

GObject* GTTFontFileNT::newSpecies() const { return new GTTFontFileNT; }
// An implementation owns a lock and caches that are not shared: a copy is
// a new, empty implementation under the same key.
GObject* GTTFontFileNT::copy() const { return new GTTFontFileNT(key()); }
// Used by the class table at the end of the file. The object starts without a key; the base's
// stored form carries one.
RWCollectable* GTTFontFileNT::createInstance() { return new GTTFontFileNT; }
QV_DEFINE_STORED_FIELDS(GTTFontFileNT, GTTFontFileImp)

namespace {
constexpr uint32_t kNTVersion = 1;
}

// Only a version number is written for this subclass. The file view belongs to the font object's
// record and is looked up on each call, so there is no pointer here to save.
void GTTFontFileNT::writeOwnFields(GFieldWriter& out) const { out.version(kNTVersion); }

void GTTFontFileNT::readOwnFields(GFieldReader& in) { in.ignoredVersion(); }

// Fails, leaving the outputs untouched, when the font object is null, carries no record, or its
// record has no file view. The pvConsumer pointer is taken to be an NTFontFileRecord without any
// check, so nothing else may be stored there.
bool GTTFontFileNT::fileOf(void* fontObject, const uint8_t*& file, uint32_t& size, uint32_t& fontOffset) {
    auto* fo = static_cast<FONTOBJ*>(fontObject);
    if (!fo || !fo->pvConsumer) return false;
    const auto* record = static_cast<const fonts::NTFontFileRecord*>(fo->pvConsumer);
    if (!record->fontFileView) return false;
    file = record->fontFileView;
    size = record->fontFileSize;
    fontOffset = record->collectionOffset;
    return true;
}

// Has three uses. Length 0 with no destination asks for the table's length; length 0 and offset 0
// with a destination copies the whole table, so the buffer must hold it; otherwise exactly the
// given range is copied. A range that leaves the table copies nothing and gives -1: from a 54-byte
// table, 2 bytes at 50 succeed and 8 bytes at 50 fail.
int32_t GTTFontFileNT::copyFontBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                                     uint32_t length) {
    const uint8_t* file = nullptr;
    uint32_t size = 0, fontOffset = 0, at = 0;
    if (!fileOf(fontObject, file, size, fontOffset)) return -1;
    const int32_t tableLength = fonts::findTrueTypeTable(file, size, fontOffset, tag, &at);
    if (tableLength < 0) return -1;
    if (length == 0 && !destination) return tableLength;
    if (length == 0 && offset == 0) length = uint32_t(tableLength);
    if (!destination || !inside(uint32_t(tableLength), offset, length)) return -1;
    if (length) std::memcpy(destination, file + at + offset, length);
    return int32_t(length);
}

int32_t GTTFontFileNT::fontBytesPointer(void* fontObject, uint32_t tag, uint32_t offset, const uint8_t** out,
                                        uint32_t length) {
    if (out) *out = nullptr;
    const uint8_t* file = nullptr;
    uint32_t size = 0, fontOffset = 0, at = 0;
    if (!fileOf(fontObject, file, size, fontOffset)) return -1;
    const int32_t tableLength = fonts::findTrueTypeTable(file, size, fontOffset, tag, &at);
    if (tableLength < 0) return -1;
    // A range that does not fit is not reported as -1: the table's length comes back and the
    // pointer stays null. Callers must therefore test both. For a 100-byte table, asking for 100
    // bytes at 40 returns 100, which equals the request, and only the null pointer shows the
    // failure.
    if (length != 0 && inside(uint32_t(tableLength), offset, length)) {
        if (out) *out = file + at + offset;
        return int32_t(length);
    }
    return tableLength;
}

// Absent and empty tables both answer 0 here, as the base class expects, although copyFontBytes
// tells them apart.
uint32_t GTTFontFileNT::tableLengthByTag(void* fontObject, uint32_t tag) {
    if (!fontObject) return 0;
    const int32_t n = copyFontBytes(fontObject, tag, 0, nullptr, 0);
    return n < 0 ? 0 : uint32_t(n);
}

uint32_t GTTFontFileNT::readTableBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                                       uint32_t length) {
    // A zero length would copy the whole table into a buffer of no size,
    // and a length past what the copy's count can say would take its
    // failure (-1) for 0xFFFFFFFF bytes read.
    if (!fontObject || !destination || length == 0 || length > uint32_t(INT32_MAX)) return 0;
    return copyFontBytes(fontObject, tag, offset, destination, length) == int32_t(length) ? length : 0;
}

uint32_t GTTFontFileNT::loadWholeTable(void* fontObject, uint32_t tag, GByteBuffer** out, uint32_t length) {
    if (!out) return 0;
    *out = nullptr;
    // Without a font object the caller still receives an empty buffer to delete, although the
    // return value is 0. On the other failures the pointer stays null.
    if (!fontObject) {
        *out = new GByteBuffer(nullptr, 0, false);
        return 0;
    }
    // The buffer is made without ownership of the bytes, so deleting it leaves the engine's file
    // alone. Nothing is copied, whatever the table's size.
    const uint8_t* view = nullptr;
    if (length == 0 || length > uint32_t(INT32_MAX) ||
        fontBytesPointer(fontObject, tag, 0, &view, length) != int32_t(length) || !view)
        return 0;
    *out = new GByteBuffer(view, length, false);
    return *out ? length : 0;
}

// Tables are handed out as views into the engine's mapping, and a cached view could still be in
// use after the mapping has been renewed or dropped.
int32_t GTTFontFileNT::allowsTableCaching() { return 0; }

uint32_t GTTFontFileNT::glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out) {
    if (!out) return 0;
    *out = nullptr;
    // Without the engine's font object (a page replayed from a spool file)
    // only the glyph cache can serve: the glyphs were prepared when the page
    // was spooled.
    if (!fontObject) return GTTFontFileImp::glyphData(nullptr, 0, glyph, out);
    // With the cache flag the glyph cache keeps an owned copy: the base
    // reads the bytes and stores them.
    if (cache) return GTTFontFileImp::glyphData(fontObject, cache, glyph, out);
    uint8_t b[8];
    // The two bytes at offset 50 of "head" are indexToLocFormat, stored big-endian, so b[1] is the
    // low byte.
    if (copyFontBytes(fontObject, fonts::makeTag("head"), 50, b, 2) != 2) return 0;
    // Deviation: as in the base, only the low byte names the format (0
    // short, 1 long offsets), and another format is a damaged "head" whose
    // glyphs cannot be had (the base's reading says why).
    if (b[1] > 1) return 0;
    const bool longLoca = b[1] == 1;
    uint32_t start = 0, end = 0;
    // Entry glyph and the one after it bound the glyph's data, so both are read at once. A glyph
    // number past the end of "loca" fails in copyFontBytes, which makes a separate glyph count
    // needless.
    if (longLoca) {
        if (copyFontBytes(fontObject, fonts::makeTag("loca"), uint32_t(glyph) * 4, b, 8) != 8) return 0;
        start = runtime::getBigEndian32(b);
        end = runtime::getBigEndian32(b + 4);
    } else {
        if (copyFontBytes(fontObject, fonts::makeTag("loca"), uint32_t(glyph) * 2, b, 4) != 4) return 0;
        // Short entries hold half the offset. For glyph 3 the read is 4 bytes at 6; values of 16
        // and 48 give a start of 32 and an end of 96, thus 64 bytes of data.
        start = uint32_t(runtime::getBigEndian16(b)) * 2;
        end = uint32_t(runtime::getBigEndian16(b + 2)) * 2;
    }
    // Equal offsets mean a glyph without data, such as a space. It gets an empty buffer, whereas a
    // failure leaves the pointer null; the return value is 0 in both cases.
    if (end == start) {
        *out = new GByteBuffer(nullptr, 0, false);
        return 0;
    }
    // Offsets in the wrong order must be refused before the subtraction, which is unsigned and
    // would wrap to a huge length.
    if (end < start) return 0;
    const uint32_t length = end - start;
    const uint8_t* view = nullptr;
    if (fontBytesPointer(fontObject, fonts::makeTag("glyf"), start, &view, length) != int32_t(length) || !view) return 0;
    *out = new GByteBuffer(view, length, false);
    return *out ? length : 0;
}

// Multiplies the transform's vertical scale by the units per em, then adds a half so that the
// conversion to an integer rounds. A scale of 100/2048 with 2048 units gives 100. The arithmetic
// goes through the engine's FLOATOBJ services. A result of 0 means that the metrics or the
// transform could not be had.
int16_t GTTFontFileNT::emPixels(void* fontObject) {
    auto* fo = static_cast<FONTOBJ*>(fontObject);
    const IFIMETRICS* ifi = FONTOBJ_pifi(fo);
    FLOATOBJ_XFORM x;
    if (!ifi || XFORMOBJ_iGetFloatObjXform(FONTOBJ_pxoGetXform(fo), &x) == DDI_ERROR) return 0;
    FLOATOBJ v = x.eM22;
    FLOATOBJ_MulLong(&v, ifi->fwdUnitsPerEm);
    FLOATOBJ_AddFloat(&v, 0.5f);
    return int16_t(FLOATOBJ_GetLong(&v));
}

// Adding u - 1 before the division rounds a positive value up, so a thin line does not vanish: 1
// unit at 100 pixels and 2048 units per em gives 2147 / 2048 = 1, and 150 units give 17047 / 2048
// = 8. The product of two 16-bit values fits in 32 bits.
int16_t GTTFontFileNT::scaleToEm(int16_t value, int16_t emPixels, uint16_t unitsPerEm) {
    if (unitsPerEm == 0) return 0;
    const int32_t u = unitsPerEm;
    return int16_t((int32_t(value) * int32_t(emPixels) + u - 1) / u);
}

// The em height passed in is not used; the scale comes from the font object's own transform.
// Either output may be null. If emPixels answers 0, the call still succeeds and both values are 0.
int32_t GTTFontFileNT::underlineMetrics(void* fontObject, int32_t, int32_t* position, int32_t* thickness) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(static_cast<FONTOBJ*>(fontObject));
    if (!ifi) return 0;
    const int16_t e = emPixels(fontObject);
    const uint16_t u = uint16_t(ifi->fwdUnitsPerEm);
    if (position) *position = scaleToEm(ifi->fwdUnderscorePosition, e, u);
    if (thickness) *thickness = scaleToEm(ifi->fwdUnderscoreSize, e, u);
    return 1;
}

int32_t GTTFontFileNT::strikeOutMetrics(void* fontObject, int32_t, int32_t* position, int32_t* thickness) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(static_cast<FONTOBJ*>(fontObject));
    if (!ifi) return 0;
    const int16_t e = emPixels(fontObject);
    const uint16_t u = uint16_t(ifi->fwdUnitsPerEm);
    if (position) *position = scaleToEm(ifi->fwdStrikeoutPosition, e, u);
    if (thickness) *thickness = scaleToEm(ifi->fwdStrikeoutSize, e, u);
    return 1;
}

// Gives a generous upper bound, not the final length: glyphOutline allocates this much and returns
// what it really wrote. A closed figure of 4 line points in one batch counts as 74 + 16 + 4 + 32 =
// 126 bytes, while the writer fills 54. A glyph without a path answers 0, as does a size past 31
// bits.
uint32_t GTTFontFileNT::glyphOutlineSize(void* fontObject, uint16_t glyph, uint16_t, uint32_t,
                                         const GTextMetrics&) {
    if (!fontObject) return 0;
    RECTFX bounds;
    PATHOBJ* path = glyphPath(fontObject, glyph, bounds);
    if (!path) return 0;
    uint64_t size = 10 + 64;
    PATHOBJ_vEnumStart(path);
    PATHDATA pd;
    BOOL more = TRUE;
    while (more) {
        // The result says whether more batches follow the one just filled in, so this batch must
        // be counted even when it is FALSE.
        more = PATHOBJ_bEnum(path, &pd);
        uint32_t points = pd.count;
        if (pd.flags & PD_BEGINSUBPATH) size += 16;
        if (pd.flags & PD_BEZIERS)
            size += 28 * uint64_t(points / 3 + 1);
        else
            size += 4;
        size += 8 * uint64_t(points);
    }
    return size > 0x7FFFFFFFu ? 0 : uint32_t(size);
}

uint32_t GTTFontFileNT::glyphOutline(void* fontObject, int32_t cache, uint32_t glyphOrCode, uint16_t code,
                                     GByteBuffer** out, uint32_t word1, uint32_t, const GTextMetrics& metrics) {
    if (!out) return 0;
    *out = nullptr;
    // An outline made once is served from the glyph cache, also when the
    // engine's font object is gone.
    if (GByteBuffer* view = cachedOutline(uint16_t(glyphOrCode))) {
        *out = view;
        return view->length();
    }
    if (!fontObject) return 0;
    // The size pass walks the path completely; the path is then fetched and enumerated anew for
    // writing. Both passes must agree on the record sizes, so a change to what is written needs a
    // matching change there.
    const uint32_t capacity = glyphOutlineSize(fontObject, uint16_t(glyphOrCode), code, word1, metrics);
    if (capacity == 0) return 0;
    auto* block = static_cast<uint8_t*>(runtime::malloc(capacity));
    if (!block) return 0;
    std::memset(block, 0, capacity);
    // Frees the block on every early return below, until the buffer object takes it over and the
    // pointer here is cleared.
    struct Free {
        uint8_t* p;
        ~Free() { if (p) runtime::free(p); }
    } guard{block};

    RECTFX bounds;
    PATHOBJ* path = glyphPath(fontObject, glyphOrCode, bounds);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(static_cast<FONTOBJ*>(fontObject));
    if (!path || !xo) return 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!toFontUnits(xo, POINTFIX{bounds.xLeft, bounds.yTop}, left, top) ||
        !toFontUnits(xo, POINTFIX{bounds.xRight, bounds.yBottom}, right, bottom))
        return 0;
    // The block starts with five little-endian 16-bit values: em height, left, right, top, bottom.
    // Contours follow from byte 10.
    runtime::putLittleEndian16(block, uint16_t(metrics.emHeight));
    runtime::putLittleEndian16(block + 2, uint16_t(left));
    runtime::putLittleEndian16(block + 4, uint16_t(right));
    runtime::putLittleEndian16(block + 6, uint16_t(top));
    runtime::putLittleEndian16(block + 8, uint16_t(bottom));

    uint32_t at = 10;
    // contourDue means that the next subpath start opens a contour, contourOpen that a contour's
    // length is still to be filled in, and lineDue that the next straight points need a record
    // header of their own.
    bool contourDue = true, lineDue = true, contourOpen = false;
    uint32_t contourStart = 0, lineCountAt = 0;
    uint16_t lineCount = 0;
    bool ok = true;
    // Writes a point as two 16.16 values; false when it would pass the
    // block's end.
    auto point = [&](const POINTFIX& p) {
        int32_t x = 0, y = 0;
        if (at > capacity || capacity - at < 8 || !toFontUnits(xo, p, x, y)) return false;
        // A whole font unit goes into the upper 16 bits and the fraction stays 0, so -5 is stored
        // as 0xFFFB0000. The shift is done unsigned because x may be negative.
        runtime::putLittleEndian32(block + at, uint32_t(x) << 16);
        runtime::putLittleEndian32(block + at + 4, uint32_t(y) << 16);
        at += 8;
        return true;
    };
    auto room = [&](uint32_t n) { return at <= capacity && capacity - at >= n; };

    PATHOBJ_vEnumStart(path);
    PATHDATA pd;
    BOOL more = TRUE;
    while (more && ok) {
        more = PATHOBJ_bEnum(path, &pd);
        uint32_t i = 0;
        if ((pd.flags & PD_BEGINSUBPATH) && contourDue && pd.count > 0) {
            if (!room(8)) {
                ok = false;
                break;
            }
            // Eight bytes are set aside for the contour's header, whose length is known only at
            // the close. The batch's first point becomes the contour's start point, and i = 1
            // keeps it out of the records that follow.
            contourStart = at;
            runtime::putLittleEndian32(block + at, 0);
            runtime::putLittleEndian32(block + at + 4, 0);
            at += 8;
            if (!point(pd.pptfx[0])) {
                ok = false;
                break;
            }
            i = 1;
            contourDue = false;
            contourOpen = true;
            lineDue = true;
        }
        if (pd.flags & PD_BEZIERS) {
            // Each curve gets its own record of 4 bytes and three points. A batch of 7 points that
            // opens a contour uses one as the start and yields two curves, at i = 1 and i = 4. One
            // or two points left over are not written.
            for (; i + 3 <= pd.count && ok; i += 3) {
                if (!room(4)) {
                    ok = false;
                    break;
                }
                runtime::putLittleEndian16(block + at, 0x82);
                runtime::putLittleEndian16(block + at + 2, 3);
                at += 4;
                ok = point(pd.pptfx[i]) && point(pd.pptfx[i + 1]) && point(pd.pptfx[i + 2]);
            }
            lineDue = true;
        } else if (i < pd.count) {
            // A run of straight points may span several batches and still share one record. The
            // count is written again after each batch: 4 points that open a contour store 3, and 5
            // more in the next batch raise it to 8. A curve or a close ends the run, since the
            // record can only grow at the block's end.
            if (lineDue) {
                if (!room(4)) {
                    ok = false;
                    break;
                }
                runtime::putLittleEndian16(block + at, 1);
                lineCountAt = at + 2;
                lineCount = 0;
                at += 4;
                lineDue = false;
            }
            for (; i < pd.count && ok; ++i) {
                ok = point(pd.pptfx[i]);
                ++lineCount;
            }
            runtime::putLittleEndian16(block + lineCountAt, lineCount);
        }
        if (ok && (pd.flags & PD_CLOSEFIGURE) && contourOpen) {
            // The length includes the 8-byte header itself. For the 4-point figure the contour
            // runs from 10 to 54 and stores 44. No extra line back to the start point is written.
            runtime::putLittleEndian32(block + contourStart, at - contourStart);
            contourOpen = false;
            contourDue = true;
            lineDue = true;
        }
    }
    if (!ok) return 0;
    // A path that ends without a closing flag still gets its last contour's length, which would
    // otherwise stay 0.
    if (contourOpen) runtime::putLittleEndian32(block + contourStart, at - contourStart);
    GByteBuffer* buffer = new GByteBuffer(block, at, true);
    if (!buffer) return 0;
    // From here the buffer owns the block, so the guard must let go or the memory would be freed
    // twice. The glyph cache keeps its own copy, which leaves this buffer entirely to the caller.
    guard.p = nullptr;
    if (cache) keepOutline(uint16_t(glyphOrCode), *buffer);
    *out = buffer;
    return at;
}

namespace fonts {
namespace {
const framework::GClassRegistration kNTClasses[] = {
    {classid::GTTFontFileNT, "GTTFontFileNT", &GTTFontFileNT::createInstance},
};
// The group must be an object with static storage, because the registration below names it as a
// template argument.
framework::GClassGroup g_ntClasses(kNTClasses);
}  // namespace

bool registerTrueTypeFileNTClasses() {
    return g_ntClasses.registerClasses(&framework::unregisterGroup<g_ntClasses>);
}
}  // namespace fonts
