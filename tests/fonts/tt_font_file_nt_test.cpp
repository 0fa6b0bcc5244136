// The Windows NT TrueType font file over engine font objects, checked
// against FreeType; collections, outline records and damaged files; the
// outline cache, and comparisons of a pair from two threads at once.
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "engine/ddi.h"
#include "runtime/byte_order.h"
#include "winnt/os_factory_nt.h"
#include "engine/testing.h"
#include "fonts/font.h"
#include "fonts/tt_font_file_nt.h"
#include "framework/byte_buffer.h"
#include "fonts_test_support.h"
#include "support/carriers.h"
#include "support/tt_fixture_font.h"

#include <gtest/gtest.h>

#include <functional>

#include <thread>

#include <atomic>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_tt_font_file_nt_test {

using namespace fontfixture;

namespace {

// The tests need the DejaVu fonts installed here, and some checks hold only for these files, such
// as the four-point "I", the composite U+00C1 and the long "loca" offsets. kDir has to stay first:
// kSans and kMono are built from it, and globals in one file are initialised in the order they are
// written.
const std::string kDir = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kDir + "DejaVuSans.ttf";
const std::string kMono = kDir + "DejaVuSansMono.ttf";

// Packs four characters with the first in the top byte, as tags stand in a font file: "head" gives
// 0x68656164. The uint8_t casts keep a signed char from spreading its sign bit over the other
// bytes. Four characters must be there to read, hence "cvt " with its space.
uint32_t tag(const char* t) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint8_t(t[3]);
}

// An engine font object with the driver's per-font record, and a handle on
// a GTTFontFileNT without a pool.
struct NTFont {
    // Members are initialised in the order they are declared, so imp must stay declared before
    // file, which is built from it. The key 3 given to the implementation is the one the store
    // test expects back after a round trip.
    explicit NTFont(QVEngFontSpec spec, bool findMember = true)
        : fo(QVEng_CreateFont(&spec)), imp(new GTTFontFileNT(3)), file(imp, nullptr) {
        // If the engine refuses the font, fo is null and renewed stays 0. Tests on good fonts
        // assert on these, while exercise() returns early.
        if (fo) {
            // The engine object now points at a member of this struct, so an NTFont must stay at
            // the address where it was built.
            fo->pvConsumer = &record;
            renewed = fonts::renewFontFileView(fo, record, findMember);
        }
    }
    // The destructor's body runs before the members are destroyed, so the font object goes while
    // the record it points to still exists.
    ~NTFont() { QVEng_DeleteFont(fo); }
    FONTOBJ* fo;
    fonts::NTFontFileRecord record;
    int32_t renewed = 0;
    GTTFontFileNT* imp;
    GTTFontFile file;
};

// The spec borrows the characters of path and copies nothing, so the string must live until the
// font is created. A temporary in the same declaration, as for DejaVuSerif.ttf below, lasts just
// long enough.
QVEngFontSpec spec(const std::string& path, ULONG ppem) {
    QVEngFontSpec s{};
    s.path = path.c_str();
    s.ppemX = s.ppemY = ppem;
    return s;
}

// The spec points into bytes, so the caller keeps the vector alive and unchanged while the font is
// in use. faceIndex chooses the member when the bytes are a collection.
QVEngFontSpec memorySpec(const Bytes& bytes, ULONG faceIndex, ULONG ppem) {
    QVEngFontSpec s{};
    s.data = bytes.data();
    s.size = bytes.size();
    s.faceIndex = faceIndex;
    s.ppemX = s.ppemY = ppem;
    return s;
}

struct Face {
    explicit Face(const std::string& path) {
        // When the library starts but the file can't be opened, face is set back to null, so the
        // destructor won't release a face that was never made.
        if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, path.c_str(), 0, &face) != 0) face = nullptr;
    }
    // The face goes first: closing the library also destroys the faces it still holds, and
    // releasing one after that would touch freed memory.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

// Takes ownership: the bytes are copied out before the buffer is deleted, so the caller's pointer
// is dead afterwards and gets reset before it is used again. A null or empty buffer gives empty
// bytes.
Bytes take(GByteBuffer* b) {
    Bytes out;
    if (b && b->data()) out.assign(b->data(), b->data() + b->length());
    delete b;
    return out;
}

TEST(TrueTypeNTTest, WithoutAFontObjectEveryOperationAnswersZero) {
    GTTFontFileNT nt(1);
    GTextMetrics m;
    uint8_t buffer[16];
    GByteBuffer* out = nullptr;
    // Values no call would produce by chance, so a failing metrics call that wrote to its outputs
    // would show in the check of p below.
    int32_t p = 5, t = 6;
    EXPECT_EQ(nt.tableLengthByTag(nullptr, tag("head")), 0u);
    EXPECT_EQ(nt.readTableBytes(nullptr, tag("head"), 0, buffer, 4), 0u);
    // Unlike the glyph calls below, a failed whole-table load still hands over an empty buffer,
    // which the caller must delete.
    EXPECT_EQ(nt.loadWholeTable(nullptr, tag("head"), &out, 54), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->length(), 0u);
    delete out;
    // The pointer still holds the deleted buffer's address here, so the null expected next proves
    // that glyphData cleared it itself.
    EXPECT_EQ(nt.glyphData(nullptr, 0, 3, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(nt.glyphOutline(nullptr, 0, 3, 0, &out, 0, 0, m), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(nt.glyphOutlineSize(nullptr, 3, 0, 0, m), 0u);
    EXPECT_EQ(nt.underlineMetrics(nullptr, 0, &p, &t), 0);
    EXPECT_EQ(nt.strikeOutMetrics(nullptr, 0, &p, &t), 0);
    EXPECT_EQ(p, 5);
    EXPECT_EQ(nt.emPixels(nullptr), 0);
    EXPECT_EQ(nt.allowsTableCaching(), 0);
    // The raw copy reports failure as -1, while readTableBytes turns failure into 0. The two
    // conventions must not be mixed up by callers.
    EXPECT_EQ(nt.copyFontBytes(nullptr, tag("head"), 0, buffer, 4), -1);
}

TEST(TrueTypeNTTest, TablesAreReadFromTheMappedFileAsFreeTypeSeesThem) {
    Face ft(kSans);
    NTFont font(spec(kSans, 40));
    ASSERT_EQ(font.renewed, 1);
    EXPECT_EQ(font.record.collectionOffset, 0u);
    EXPECT_EQ(font.file.hasRequiredTables(font.fo), 1);
    // FreeType decides which of these tags the font really has, so the list can name absent tables
    // too. Those must answer length 0 and refuse a read.
    for (const char* t : {"cmap", "head", "glyf", "loca", "maxp", "name", "OS/2", "post", "hhea", "hmtx", "kern",
                          "GSUB", "prep", "fpgm", "cvt ", "PCLT", "vhea", "mort"}) {
        SCOPED_TRACE(t);
        FT_ULong length = 0;
        // With a null buffer and a length of 0, FreeType copies nothing and only reports the
        // table's size.
        const bool present = FT_Load_Sfnt_Table(ft.face, tag(t), 0, nullptr, &length) == 0;
        EXPECT_EQ(font.imp->tableLengthByTag(font.fo, tag(t)), present ? length : 0u);
        if (!present) {
            uint8_t b[4];
            EXPECT_EQ(font.imp->readTableBytes(font.fo, tag(t), 0, b, 4), 0u);
            continue;
        }
        Bytes expected(length);
        ASSERT_EQ(FT_Load_Sfnt_Table(ft.face, tag(t), 0, expected.data(), &length), 0);
        GByteBuffer* whole = nullptr;
        ASSERT_EQ(font.imp->loadWholeTable(font.fo, tag(t), &whole, uint32_t(length)), length);
        EXPECT_FALSE(whole->owned());  // a view of the mapped file
        EXPECT_EQ(take(whole), expected);
        // A range at the table's end reads; one byte more does not.
        Bytes part(4);
        // With the 54 bytes of "head", offset 50 plus 4 ends exactly at 54 and is allowed. Offset
        // 51 would end at 55, and the read must then give 0 rather than the three bytes that are
        // left.
        EXPECT_EQ(font.imp->readTableBytes(font.fo, tag(t), uint32_t(length) - 4, part.data(), 4), 4u);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.end() - 4));
        EXPECT_EQ(font.imp->readTableBytes(font.fo, tag(t), uint32_t(length) - 3, part.data(), 4), 0u);
        EXPECT_EQ(font.imp->readTableBytes(font.fo, tag(t), 0, part.data(), 0), 0u);
        // A length whose failed copy reads as -1 is no success either.
        EXPECT_EQ(font.imp->readTableBytes(font.fo, tag(t), 0, part.data(), 0xFFFFFFFFu), 0u);
    }
    // Glyph data is a view of "glyf" at the "loca" range.
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_HEAD));
    const bool longLoca = head->Index_To_Loc_Format == 1;
    // Reads one big-endian "loca" entry. The short format stores half the real offset, so the
    // bytes 01 02 mean 258 * 2 = 516, while a long entry is the offset itself.
    auto be = [](const Bytes& b, size_t at, bool four) {
        return four ? (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3]
                    : ((uint32_t(b[at]) << 8) | b[at + 1]) * 2u;
    };
    for (uint16_t g : {uint16_t(3), uint16_t(36), uint16_t(100)}) {
        GByteBuffer* data = nullptr;
        const uint32_t n = font.file.glyphData(font.fo, 0, g, &data);
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->owned());
        EXPECT_EQ(n, data->length());
        FT_ULong locaLength = 0;
        FT_Load_Sfnt_Table(ft.face, tag("loca"), 0, nullptr, &locaLength);
        Bytes loca(locaLength);
        FT_Load_Sfnt_Table(ft.face, tag("loca"), 0, loca.data(), &locaLength);
        const size_t step = longLoca ? 4 : 2;
        // A glyph's data runs from its own entry up to the next glyph's. Glyph 36 with long
        // offsets uses the entries at bytes 144 and 148, and two equal entries mean a glyph
        // without data.
        const uint32_t start = be(loca, g * step, longLoca), end = be(loca, (g + 1) * step, longLoca);
        EXPECT_EQ(n, end - start);
        Bytes glyf(end - start);
        FT_ULong len = glyf.size();
        FT_Load_Sfnt_Table(ft.face, tag("glyf"), start, glyf.data(), &len);
        EXPECT_EQ(take(data), glyf);
        // With the cache flag the cache keeps its own copy.
        GByteBuffer* cached = nullptr;
        EXPECT_EQ(font.file.glyphData(font.fo, 1, g, &cached), n);
        EXPECT_EQ(take(cached), glyf);
    }
    // The space has no data: an empty buffer.
    GByteBuffer* empty = nullptr;
    // An empty glyph still gets a buffer, of length 0, so callers can tell it from a failure,
    // which leaves the pointer null. The outline calls differ: for the space they leave null.
    EXPECT_EQ(font.file.glyphData(font.fo, 0, uint16_t(FT_Get_Char_Index(ft.face, ' ')), &empty), 0u);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0u);
    delete empty;
}

TEST(TrueTypeNTTest, CollectionMemberIsFoundByFaceNameWithOrWithoutTheAtSign) {
    const Bytes sans = readFile(kSans), mono = readFile(kMono);
    const Bytes ttc = FontBuilder::collection({sans, mono});
    // The collection header takes 12 bytes and the two member offsets 4 each, so the first font
    // starts at 20 and the second right behind it. A first font of 1000 bytes would put the second
    // at 1020.
    const uint32_t second = 12 + 8 + uint32_t(sans.size());
    struct Case {
        ULONG faceIndex;
        FLONG flags;
        uint32_t offset;
    } cases[] = {{1, FO_VERT_FACE, second}, {1, 0, second}, {0, FO_VERT_FACE, 20}, {0, 0, 20}};
    for (const Case& c : cases) {
        // The same member is asked for with and without the vertical flag. Windows puts an "@"
        // before the names of vertical faces, so the search by name has to give the same offset
        // for both.
        QVEngFontSpec s = memorySpec(ttc, c.faceIndex, 30);
        s.flags = c.flags;
        NTFont font(s);
        ASSERT_NE(font.fo, nullptr);
        ASSERT_EQ(font.renewed, 1);
        EXPECT_EQ(font.record.collectionOffset, c.offset);
        // Starts at a value that is no member's offset, so the match below must come from the
        // search writing its result.
        uint32_t offset = 7;
        EXPECT_EQ(fonts::findCollectionFontOffset(font.fo, ttc.data(), uint32_t(ttc.size()), &offset), 1);
        EXPECT_EQ(offset, c.offset);
        // The member's tables are read: its maxp glyph count.
        Face ft(c.faceIndex ? kMono : kSans);
        uint16_t glyphs = 0;
        EXPECT_EQ(font.file.glyphCount(font.fo, &glyphs), 1);
        EXPECT_EQ(glyphs, ft.face->num_glyphs);
    }
    // A plain file is its own member; a face the collection lacks is none.
    NTFont plain(spec(kSans, 30));
    uint32_t offset = 9;
    EXPECT_EQ(fonts::findCollectionFontOffset(plain.fo, sans.data(), uint32_t(sans.size()), &offset), 1);
    EXPECT_EQ(offset, 0u);
    // This face is in neither half of the collection, so the search has to report failure and not
    // settle for some member.
    NTFont serif(spec(kDir + "DejaVuSerif.ttf", 30));
    EXPECT_EQ(fonts::findCollectionFontOffset(serif.fo, ttc.data(), uint32_t(ttc.size()), &offset), 0);
    EXPECT_EQ(offset, 0u);
}

// One contour of an outline record.
struct Contour {
    POINTL start;
    std::vector<std::pair<int, std::vector<POINTL>>> records;  // type, points
};


// Decodes an outline record into contours. Ten bytes of header come first (em height and four
// bounds, 16 bits each), then the contours. Each has its size, a zero word and a start point, 16
// bytes together, followed by curve records of type, count and 8 bytes per point. Everything is
// little-endian.
std::vector<Contour> parseRecord(const Bytes& r) {
    std::vector<Contour> out;
    size_t at = 10;
    while (at + 16 <= r.size()) {
        const uint32_t size = uint32_t(int32_t(runtime::getLittleEndian32(&r[at])));
        EXPECT_EQ(int32_t(runtime::getLittleEndian32(&r[at + 4])), 0);
        EXPECT_GE(size, 16u);
        // The size counts the contour's own 16 bytes. A smaller one, 0 above all, would keep the
        // loop from moving on, and one past the end would read outside the record, so parsing
        // stops with what it has.
        if (size < 16 || at + size > r.size()) return out;
        Contour c;
        // Coordinates are 16.16 fixed point. The shift leaves the whole part with its sign:
        // 0x00640000 becomes 100 and 0xFF9C0000 becomes -100.
        c.start = {int32_t(runtime::getLittleEndian32(&r[at + 8])) >> 16, int32_t(runtime::getLittleEndian32(&r[at + 12])) >> 16};
        size_t p = at + 16;
        while (p + 4 <= at + size) {
            const int type = int16_t(runtime::getLittleEndian16(&r[p])), count = int16_t(runtime::getLittleEndian16(&r[p + 2]));
            std::vector<POINTL> pts;
            for (int i = 0; i < count; ++i) {
                // The low 16 bits are the fraction. It must be zero, because the outlines are
                // expected in whole font units.
                EXPECT_EQ(int32_t(runtime::getLittleEndian32(&r[p + 4 + 8 * i])) & 0xFFFF, 0);
                pts.push_back({int32_t(runtime::getLittleEndian32(&r[p + 4 + 8 * i])) >> 16, int32_t(runtime::getLittleEndian32(&r[p + 8 + 8 * i])) >> 16});
            }
            c.records.push_back({type, pts});
            p += 4 + 8 * size_t(count);
        }
        // The curve records must fill the contour exactly, and the check after the loop asks the
        // same of the contours in the whole record. A wrong count or size anywhere shows up in one
        // of the two.
        EXPECT_EQ(p, at + size);
        out.push_back(c);
        at += size;
    }
    EXPECT_EQ(at, r.size());
    return out;
}

// FreeType's segments in font units, y up: per contour its start, then
// (is-conic, control, end) per segment.
struct Segment {
    // When false, the segment is a line and control stays zero without meaning.
    bool conic;
    POINTL control;
    POINTL end;
};
struct FtContour {
    POINTL start;
    std::vector<Segment> segments;
};
// FreeType calls this at the start of each contour, before any segment, so the line and conic
// callbacks can rely on back() being there. Returning 0 lets the walk go on.
int fMove(const FT_Vector* to, void* u) {
    static_cast<std::vector<FtContour>*>(u)->push_back({{LONG(to->x), LONG(to->y)}, {}});
    return 0;
}
// FreeType also sends the line that closes a contour, so the segment count includes it, just as
// the record under test does.
int fLine(const FT_Vector* to, void* u) {
    static_cast<std::vector<FtContour>*>(u)->back().segments.push_back({false, {}, {LONG(to->x), LONG(to->y)}});
    return 0;
}
int fConic(const FT_Vector* c, const FT_Vector* to, void* u) {
    static_cast<std::vector<FtContour>*>(u)->back().segments.push_back(
        {true, {LONG(c->x), LONG(c->y)}, {LONG(to->x), LONG(to->y)}});
    return 0;
}
// TrueType outlines have only lines and quadratic curves. A cubic here returns an error, which
// ends the walk and fails the assertion on FT_Outline_Decompose.
int fCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; }

void expectNear(POINTL a, POINTL b, int tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST(TrueTypeNTTest, OutlineRecordsMatchFreeTypesOutlinesInFontUnits) {
    Face ft(kSans);
    // The composite: its glyph is made of components.
    const FT_UInt composite = FT_Get_Char_Index(ft.face, 0x00C1);
    // Without recursion FreeType leaves the components unmerged, which is what makes the composite
    // format visible. The later load for comparison leaves this flag out and gets the finished
    // contours.
    ASSERT_EQ(FT_Load_Glyph(ft.face, composite, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
    ASSERT_EQ(ft.face->glyph->format, FT_GLYPH_FORMAT_COMPOSITE);
    struct Case {
        ULONG ppem;
        float angle;
        int onCurve;   // tolerance of points on the curve
        int control;   // and of the cubic's control points
    } cases[] = {{2048, 0, 0, 1}, {100, 0, 1, 2}, {300, 90, 1, 2}};
    for (const Case& c : cases) {
        QVEngFontSpec s = spec(kSans, c.ppem);
        s.angle = c.angle;
        NTFont font(s);
        GTextMetrics metrics;
        metrics.emHeight = int16_t(c.ppem);
        for (FT_ULong ch : {FT_ULong('H'), FT_ULong('O'), FT_ULong(0x00C1)}) {
            SCOPED_TRACE(std::to_string(c.ppem) + " " + std::to_string(ch));
            const uint16_t g = uint16_t(FT_Get_Char_Index(ft.face, ch));
            ASSERT_EQ(FT_Load_Glyph(ft.face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            std::vector<FtContour> expected;
            FT_Outline_Funcs funcs{fMove, fLine, fConic, fCubic, 0, 0};
            ASSERT_EQ(FT_Outline_Decompose(&ft.face->glyph->outline, &funcs, &expected), 0);
            // The size call gives an upper bound for a buffer, not the exact length. The record
            // made below may be shorter but never longer.
            const uint32_t bound = font.file.glyphOutlineSize(font.fo, g, 0, 0, metrics);
            GByteBuffer* out = nullptr;
            const uint32_t n = font.file.glyphOutline(font.fo, 0, g, 0, &out, 0, 0, metrics);
            // "H" stands on the baseline (a bottom bound of 0) and keeps its outline.
            ASSERT_GT(n, 10u);
            EXPECT_LE(n, bound);
            const Bytes record = take(out);
            ASSERT_EQ(record.size(), n);
            EXPECT_EQ(int16_t(runtime::getLittleEndian16(&record[0])), int16_t(c.ppem));
            FT_BBox box;
            FT_Outline_Get_CBox(&ft.face->glyph->outline, &box);
            // The four bounds follow the em height in the order left, right, top, bottom. "H" has
            // only straight lines, so FreeType's control box is also its true box.
            if (ch == 'H' && c.angle == 0) {
                EXPECT_NEAR(int16_t(runtime::getLittleEndian16(&record[2])), box.xMin, c.onCurve);
                EXPECT_NEAR(int16_t(runtime::getLittleEndian16(&record[4])), box.xMax, c.onCurve);
                EXPECT_NEAR(int16_t(runtime::getLittleEndian16(&record[6])), box.yMax, c.onCurve);
                EXPECT_NEAR(int16_t(runtime::getLittleEndian16(&record[8])), 0, c.onCurve);
            }
            const std::vector<Contour> got = parseRecord(record);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t k = 0; k < got.size(); ++k) {
                expectNear(got[k].start, expected[k].start, c.onCurve);
                // Flatten the records into segments in order.
                size_t seg = 0;
                // The start of the current segment. It is moved along FreeType's points and not
                // the record's, so rounding in one segment doesn't carry over into the next one's
                // control points.
                POINTL from = expected[k].start;
                for (const auto& [type, pts] : got[k].records) {
                    // Type 1 is a run of lines, one segment per point. The other type, 0x82, holds
                    // a single cubic curve of three points: two controls and the end.
                    if (type == 1) {
                        for (const POINTL& p : pts) {
                            ASSERT_LT(seg, expected[k].segments.size());
                            EXPECT_FALSE(expected[k].segments[seg].conic);
                            expectNear(p, expected[k].segments[seg].end, c.onCurve);
                            from = expected[k].segments[seg++].end;
                        }
                    } else {
                        ASSERT_EQ(type, 0x82);
                        ASSERT_EQ(pts.size(), 3u);
                        ASSERT_LT(seg, expected[k].segments.size());
                        const Segment& s2 = expected[k].segments[seg++];
                        EXPECT_TRUE(s2.conic);
                        // A quadratic curve becomes the same cubic by placing each control two
                        // thirds of the way from an end point to the quadratic's control. On one
                        // axis, from 0 through control 30 to end 60 gives 20 and 60 - 20 = 40.
                        const POINTL c1{LONG(std::lround(from.x + 2.0 * (s2.control.x - from.x) / 3)),
                                        LONG(std::lround(from.y + 2.0 * (s2.control.y - from.y) / 3))};
                        const POINTL c2{LONG(std::lround(s2.end.x + 2.0 * (s2.control.x - s2.end.x) / 3)),
                                        LONG(std::lround(s2.end.y + 2.0 * (s2.control.y - s2.end.y) / 3))};
                        expectNear(pts[0], c1, c.control);
                        expectNear(pts[1], c2, c.control);
                        expectNear(pts[2], s2.end, c.onCurve);
                        from = s2.end;
                    }
                }
                EXPECT_EQ(seg, expected[k].segments.size());
            }
        }
        // A space has no outline.
        const uint16_t space = uint16_t(FT_Get_Char_Index(ft.face, ' '));
        GByteBuffer* out = nullptr;
        EXPECT_EQ(font.file.glyphOutlineSize(font.fo, space, 0, 0, metrics), 0u);
        EXPECT_EQ(font.file.glyphOutline(font.fo, 0, space, 0, &out, 0, 0, metrics), 0u);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(TrueTypeNTTest, AnOutlineAskedWithTheCacheFlagIsKeptAndServedFromTheCache) {
    Face ft(kSans);
    NTFont font(spec(kSans, 100));
    GTextMetrics metrics;
    metrics.emHeight = 100;
    const uint16_t glyph = uint16_t(FT_Get_Char_Index(ft.face, 'H'));
    const uint16_t other = uint16_t(FT_Get_Char_Index(ft.face, 'O'));
    // The glyph's data first, kept too: its node then takes the outline.
    GByteBuffer* data = nullptr;
    ASSERT_GT(font.file.glyphData(font.fo, 1, glyph, &data), 0u);
    delete data;
    GByteBuffer* out = nullptr;
    const uint32_t n = font.file.glyphOutline(font.fo, 1, glyph, 0, &out, 0, 0, metrics);
    ASSERT_GT(n, 10u);
    const Bytes first = take(out);
    // Asked again without a font object: only the cache can answer.
    out = nullptr;
    EXPECT_EQ(font.file.glyphOutline(nullptr, 1, glyph, 0, &out, 0, 0, metrics), n);
    EXPECT_EQ(take(out), first);
    // An outline asked without the flag is not kept.
    out = nullptr;
    ASSERT_GT(font.file.glyphOutline(font.fo, 0, other, 0, &out, 0, 0, metrics), 10u);
    delete out;
    out = nullptr;
    // With neither a kept outline nor a font object to make one from, the answer must be 0. Any
    // other result would mean the unflagged call above had stored its outline.
    EXPECT_EQ(font.file.glyphOutline(nullptr, 1, other, 0, &out, 0, 0, metrics), 0u);
    delete out;
}

// Preparing a glyph for a text (an encoding given) makes its outline once
// and keeps it; the implementation's own outline call keeps what it makes
// with the cache flag and answers it again without the font object.
TEST(TrueTypeNTTest, APreparedGlyphKeepsItsOutline) {
    Face ft(kSans);
    NTFont font(spec(kSans, 100));
    GTextMetrics metrics;
    metrics.emHeight = 100;
    const uint16_t glyph = uint16_t(FT_Get_Char_Index(ft.face, 'H'));
    GByteBuffer* out = nullptr;
    // Nothing is kept yet, so the hit after prepareGlyph can only come from that call.
    EXPECT_EQ(font.file.cachedGlyphOutline(glyph, &out), 0);
    // Glyph option 1: the outline is asked by glyph index.
    ASSERT_EQ(font.file.prepareGlyph(font.fo, glyph, 'H', 1, 1, metrics), 1);
    ASSERT_EQ(font.file.cachedGlyphOutline(glyph, &out), 1);
    const Bytes kept = take(out);
    out = nullptr;
    // Asked with the cache flag off, to compare a fresh request with the bytes prepareGlyph kept.
    const uint32_t n = font.file.glyphOutline(font.fo, 0, glyph, 'H', &out, 0, 0, metrics);
    EXPECT_EQ(take(out), kept);
    EXPECT_EQ(kept.size(), n);

    const uint16_t other = uint16_t(FT_Get_Char_Index(ft.face, 'O'));
    out = nullptr;
    // Goes straight to the implementation, past the GTTFontFile the other calls use, to show that
    // its own call stores and finds outlines too.
    const uint32_t made = font.imp->glyphOutline(font.fo, 1, other, 0, &out, 0, 0, metrics);
    ASSERT_GT(made, 10u);
    const Bytes first = take(out);
    out = nullptr;
    EXPECT_EQ(font.imp->glyphOutline(nullptr, 1, other, 0, &out, 0, 0, metrics), made);
    EXPECT_EQ(take(out), first);
    // Without the flag nothing is kept.
    const uint16_t third = uint16_t(FT_Get_Char_Index(ft.face, 'X'));
    out = nullptr;
    ASSERT_GT(font.imp->glyphOutline(font.fo, 0, third, 0, &out, 0, 0, metrics), 10u);
    delete out;
    out = nullptr;
    EXPECT_EQ(font.file.cachedGlyphOutline(third, &out), 0);
}

TEST(TrueTypeNTTest, TwoThreadsComparingAPairInOppositeOrdersBothFinish) {
    // Each comparison holds both implementations' locks; taken in the
    // callers' order, A-then-B against B-then-A would wait on each other
    // for ever.
    GOSFactoryNT factory;
    GTTFontFile a(new GTTFontFileNT(3), nullptr), b(new GTTFontFileNT(3), nullptr);
    // The pair must have two implementations, or there would be no second lock and no order to get
    // wrong.
    ASSERT_NE(a.implementation(), b.implementation());
    // Both threads add to this counter, so it has to be atomic for the total to be exact.
    std::atomic<int> equal{0};
    // A deadlock needs both threads to be between their two locks at the same moment. Many rounds
    // make that likely, and the test would then hang in join() instead of failing a check.
    constexpr int kRounds = 200000;
    auto compare = [&](const GTTFontFile& x, const GTTFontFile& y) {
        for (int i = 0; i < kRounds; ++i)
            if (x.isEqual(&y)) ++equal;
    };
    // std::thread copies its arguments by default. std::cref passes the two objects themselves, so
    // both threads work on the same pair.
    std::thread first(compare, std::cref(a), std::cref(b));
    std::thread second(compare, std::cref(b), std::cref(a));
    first.join();
    second.join();
    EXPECT_EQ(equal.load(), 2 * kRounds) << "two fresh implementations of one kind are equal";
}

// The contour size is 16 bytes for its header with the start point, 4 for the type and count of
// its one record, and 4 points of 8 bytes: 16 + 4 + 32 = 52. The 10 bytes of bounds in front bring
// the whole record to 62.
TEST(TrueTypeNTTest, OneLineContourOfFourPointsTakesFiftyTwoBytes) {
    Face ft(kSans);
    const uint16_t g = uint16_t(FT_Get_Char_Index(ft.face, 'I'));
    ASSERT_EQ(FT_Load_Glyph(ft.face, g, FT_LOAD_NO_SCALE), 0);
    // These two checks guard the arithmetic below: a font whose "I" had serifs or more points
    // would need another size.
    ASSERT_EQ(ft.face->glyph->outline.n_contours, 1);
    ASSERT_EQ(ft.face->glyph->outline.n_points, 4);
    NTFont font(spec(kSans, 2048));
    GTextMetrics metrics;
    GByteBuffer* out = nullptr;
    // The start point, three lines and the line that closes the figure.
    EXPECT_EQ(font.file.glyphOutline(font.fo, 1, g, 0, &out, 0, 0, metrics), 10u + 52u);
    // The contour begins after the 10 bytes of header, with its size first. Its curve record
    // follows 16 bytes later, at 26, with the type there and the point count at 28.
    EXPECT_EQ(int32_t(runtime::getLittleEndian32(out->data() + 10)), 52);
    EXPECT_EQ(int16_t(runtime::getLittleEndian16(out->data() + 26)), 1);
    EXPECT_EQ(int16_t(runtime::getLittleEndian16(out->data() + 28)), 4);
    delete out;
    // Cached: the second answer comes from the glyph cache, the same bytes.
    GByteBuffer* again = nullptr;
    EXPECT_EQ(font.file.glyphOutline(font.fo, 1, g, 0, &again, 0, 0, metrics), 62u);
    delete again;
}

TEST(TrueTypeNTTest, EmPixelsScaleAndLineMetrics) {
    GTTFontFileNT nt(1);
    // By the rounding used below, (-200 * 20 + 2047) / 2048 is -1953 / 2048, which integer
    // division cuts to 0.
    EXPECT_EQ(nt.scaleToEm(-200, 20, 2048), 0);
    EXPECT_EQ(nt.scaleToEm(2048, 20, 2048), 20);
    // An em of 0 units must answer 0 and never reach the division.
    EXPECT_EQ(nt.scaleToEm(100, 20, 0), 0);
    for (ULONG ppem : {20u, 100u, 2048u}) {
        NTFont font(spec(kSans, ppem));
        EXPECT_EQ(font.imp->emPixels(font.fo), int16_t(ppem));
        const IFIMETRICS* ifi = FONTOBJ_pifi(font.fo);
        int32_t position = 0, thickness = 0;
        const int32_t e = int32_t(ppem), u = ifi->fwdUnitsPerEm;
        EXPECT_EQ(font.file.underlineMetrics(font.fo, 0, &position, &thickness), 1);
        // Adding u - 1 before the division rounds positive values up. With 2048 units per em, 100
        // units at 20 pixels give (2000 + 2047) / 2048 = 1 where plain division gives 0, so a thin
        // line doesn't vanish at small sizes.
        EXPECT_EQ(position, (ifi->fwdUnderscorePosition * e + u - 1) / u);
        EXPECT_EQ(thickness, (ifi->fwdUnderscoreSize * e + u - 1) / u);
        EXPECT_EQ(font.file.strikeOutMetrics(font.fo, 0, &position, &thickness), 1);
        EXPECT_EQ(position, (ifi->fwdStrikeoutPosition * e + u - 1) / u);
        EXPECT_EQ(thickness, (ifi->fwdStrikeoutSize * e + u - 1) / u);
    }
}

TEST(TrueTypeNTTest, StoredRecordIsTheImplementationsAndAVersionWord) {
    GTTFontFileNT nt(5);
    GTTFontFileImp& base = nt;
    // The qualified name calls the base class's own size, and the NT class adds 4 bytes to it for
    // the version word.
    EXPECT_EQ(nt.binaryStoreSize(), base.GTTFontFileImp::binaryStoreSize() + 4);
    EXPECT_TRUE(nt.isKindOf(862) && nt.isKindOf(860) && nt.isKindOf(751));
    // A preloaded implementation (its fourteen tables and glyph 0 cached)
    // comes back equal on every carrier, and writes what it counts.
    NTFont font(spec(kSans, 40));
    ASSERT_EQ(font.file.preload(font.fo, 0), 1);
    // The announced size must equal the bytes really written.
    EXPECT_EQ(font.imp->binaryStoreSize(), fontstest::bytesSavedOnFile(*font.imp));
    qvtest::CarrierBench bench;
    for (qvtest::Carrier c : qvtest::kCarriers) {
        SCOPED_TRACE(qvtest::carrierName(c));
        // The restored object belongs to the test, which deletes it after comparing. It has no
        // font object of its own, so equality covers only what was stored.
        GTTFontFileNT* back = bench.roundTrip<GTTFontFileNT>(c, font.imp);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isEqual(font.imp));
        EXPECT_EQ(back->key(), 3u);
        EXPECT_EQ(back->changeCount(), font.imp->changeCount());
        delete back;
    }
    // Every cut of a small record fails to restore.
    GTTFontFileNT small(9);
    for (qvtest::Carrier c : qvtest::kCarriers) {
        SCOPED_TRACE(qvtest::carrierName(c));
        // Each shorter length of the saved record is tried. An implementation with no tables
        // preloaded keeps the record, and so the number of tries, small.
        qvtest::expectEveryPrefixFails(bench, c, bench.save(c, &small));
    }
}

// Runs the reading calls over bytes that may be damaged. The answers are mostly ignored, because
// any result is allowed; what counts is that each call returns and that the buffers it gives can
// be read.
void exercise(const Bytes& bytes, ULONG faceIndex) {
    NTFont font(memorySpec(bytes, faceIndex, 40));
    if (!font.fo) return;
    // If the collection member can't be found, the view is renewed without the search, so the
    // calls below still get to work on the damaged bytes.
    if (!font.renewed) fonts::renewFontFileView(font.fo, font.record, false);
    GTextMetrics metrics;
    metrics.emHeight = 40;
    uint16_t count = 0;
    font.file.glyphCount(font.fo, &count);
    font.file.hasRequiredTables(font.fo);
    font.file.preload(font.fo, 0);
    uint8_t b[64];
    for (const char* t : {"head", "name", "glyf", "loca", "cmap"}) {
        font.file.readTable(font.fo, 0, 0, 0, b, 4);
        font.imp->tableLengthByTag(font.fo, tag(t));
        font.imp->readTableBytes(font.fo, tag(t), 0, b, sizeof b);
        GByteBuffer* whole = nullptr;
        font.imp->loadWholeTable(font.fo, tag(t), &whole, font.imp->tableLengthByTag(font.fo, tag(t)));
        // Reading the last byte checks that the whole length announced is really there. A view
        // reaching past the file would crash here or be caught by a memory checker.
        if (whole && whole->length()) (void)whole->data()[whole->length() - 1];
        delete whole;
    }
    for (uint16_t g : {uint16_t(0), uint16_t(3), uint16_t(36), uint16_t(1000)}) {
        GByteBuffer* out = nullptr;
        // The length is tested first: for an empty buffer, length() - 1 would wrap round to a huge
        // index.
        if (font.file.glyphData(font.fo, 0, g, &out) && out) (void)out->data()[out->length() - 1];
        delete out;
        out = nullptr;
        font.file.glyphOutline(font.fo, 0, g, 0, &out, 0, 0, metrics);
        delete out;
        font.file.glyphIndex(font.fo, 0, uint16_t(0x41 + g), 16);
    }
    uint32_t offset = 0;
    fonts::findCollectionFontOffset(font.fo, bytes.data(), uint32_t(bytes.size()), &offset);
}

// The mapped file's own glyph reading takes the same formats: a "head"
// naming neither short (0) nor long (1) offsets gives no glyph data.
TEST(TrueTypeNTTest, ALocaFormatOtherThanShortOrLongGivesNoGlyphData) {
    const Bytes sans = readFile(kSans);
    ASSERT_FALSE(sans.empty());
    // The table count is a big-endian word at byte 4. The 16-byte directory entries start at byte
    // 12, with the tag first and the table's offset 8 bytes in, which is how the loop below finds
    // "head".
    const uint32_t numTables = (sans[4] << 8) | sans[5];
    uint32_t headAt = 0;
    for (uint32_t i = 0; i < numTables; ++i)
        if (std::memcmp(&sans[12 + 16 * i], "head", 4) == 0)
            headAt = (uint32_t(sans[12 + 16 * i + 8]) << 24) | (uint32_t(sans[12 + 16 * i + 9]) << 16) |
                     (uint32_t(sans[12 + 16 * i + 10]) << 8) | sans[12 + 16 * i + 11];
    ASSERT_NE(headAt, 0u);
    ASSERT_EQ(sans[headAt + 51], 1) << "DejaVu Sans has long offsets";
    for (const uint8_t format : {uint8_t(1), uint8_t(0), uint8_t(7)}) {
        SCOPED_TRACE(int(format));
        Bytes damaged = sans;
        // The format is a 16-bit field at byte 50 of "head". Its high byte is 0 for a valid font,
        // so changing byte 51 alone sets the value to 1, 0 or 7.
        damaged[headAt + 51] = format;
        NTFont f(memorySpec(damaged, 0, 40));
        ASSERT_NE(f.fo, nullptr);
        GByteBuffer* data = nullptr;
        // Glyph 36, "A": long offsets give its data; short ones read the
        // table otherwise but still give something; 7 gives nothing.
        const uint32_t length = f.file.glyphData(f.fo, 0, 36, &data);
        // For format 7 the pointer must stay null. An empty buffer would wrongly say that the
        // glyph exists but has no data, as for the space.
        EXPECT_EQ(data != nullptr, format != 7);
        if (format == 7) {
            EXPECT_EQ(length, 0u);
        }
        delete data;
    }
}

TEST(TrueTypeNTTest, DamagedFilesBehindAFontObjectFailCleanly) {
    const Bytes sans = readFile(kSans);
    const Bytes ttc = FontBuilder::collection({sans, readFile(kMono)});
    // Cuts through the directory, the tables and the collection header.
    for (size_t keep : {size_t(0), size_t(3), size_t(11), size_t(12), size_t(100), size_t(300), size_t(5000),
                        sans.size() / 2, sans.size() - 1}) {
        SCOPED_TRACE(keep);
        exercise(Bytes(sans.begin(), sans.begin() + std::ptrdiff_t(keep)), 0);
        // The cut lengths come from the single font, so they are limited to the collection's size
        // before use. Face 1 is asked for, so the short cuts end before the second font's data.
        exercise(Bytes(ttc.begin(), ttc.begin() + std::ptrdiff_t(std::min(keep, ttc.size()))), 1);
    }
    // Directory records, counts and member offsets made to point past the
    // file or to wrap.
    const uint32_t numTables = (sans[4] << 8) | sans[5];
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(35);
    for (int round = 0; round < 40; ++round) {
        Bytes damaged = sans;
        const uint32_t record = 12 + 16 * (random() % numTables);
        // Each value strains a different bound check. 0xFFFFFFF0 plus a length of 0x20 wraps to
        // 0x10 in 32 bits, the file size starts a table exactly at the end, two less leaves only 2
        // bytes, and 0x80000000 is negative when read as signed.
        const uint32_t values[] = {0xFFFFFFFFu, 0xFFFFFFF0u, uint32_t(sans.size()), uint32_t(sans.size()) - 2,
                                   0x80000000u};
        const uint32_t v = values[random() % 5];
        // Picks either the table's offset, 8 bytes into its entry, or its length, 12 bytes in.
        const uint32_t field = record + 8 + 4 * (random() % 2);
        for (int i = 0; i < 4; ++i) damaged[field + i] = uint8_t(v >> (24 - 8 * i));
        // Every fifth round also claims 65535 tables, a directory of 12 + 16 * 65535 = 1048572
        // bytes, so a search through it has to stop at the end of the file.
        if (round % 5 == 0) damaged[4] = 0xFF, damaged[5] = 0xFF;
        exercise(damaged, 0);
        Bytes collection = ttc;
        // Odd rounds overwrite the member count at byte 8. Even ones overwrite one of the two
        // member offsets, at byte 12 or 16.
        const uint32_t at = round % 2 ? 8 : 12 + 4 * (random() % 2);
        for (int i = 0; i < 4; ++i) collection[at + i] = uint8_t(v >> (24 - 8 * i));
        exercise(collection, 1);
    }
}

}  // namespace

}  // namespace qvt_tt_font_file_nt_test
