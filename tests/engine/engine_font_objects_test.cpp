// The engine's font and string objects against FreeType used directly.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "support/tt_fixture_font.h"

#include <gtest/gtest.h>

namespace {

const std::string kDir = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kDir + "DejaVuSans.ttf";
const std::string kMono = kDir + "DejaVuSansMono.ttf";

// Owns a FreeType library and one face opened from it, the reference the engine's answers are
// compared with. A failed open leaves face null, which the destructor skips and some tests assert
// against.
struct Face {
    explicit Face(const std::string& path, FT_Long index = 0) {
        if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, path.c_str(), index, &face) != 0) face = nullptr;
    }
    ~Face() {
        // The face goes before the library: FT_Done_FreeType frees the faces still open in it, so
        // the other order would hand FT_Done_Face a freed pointer.
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

// Owns one engine font object for a scope. The spec comes in by value, but the pointers inside it
// still belong to the caller and must be good for the length of the constructor. fo is null when
// the engine refuses the spec, and the destructor then passes that null on.
struct Font {
    explicit Font(QVEngFontSpec spec) : fo(QVEng_CreateFont(&spec)) {}
    ~Font() { QVEng_DeleteFont(fo); }
    FONTOBJ* fo;
};

QVEngFontSpec fileSpec(const std::string& path, ULONG ppem) {
    QVEngFontSpec s{};
    // The spec borrows the characters of path. A temporary such as kDir + file works inside a
    // single Font declaration, because it lives to the end of that full expression; a spec kept in
    // a variable needs a longer-lived string such as kSans.
    s.path = path.c_str();
    s.ppemX = s.ppemY = ppem;
    return s;
}

// The dpwsz fields are byte offsets from the start of the metrics, not pointers, so the offset is
// added to a byte pointer before the cast to 16-bit characters. Reading stops at the terminating
// zero.
std::u16string ifiString(IFIMETRICS* ifi, LONG_PTR at) {
    return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + at));
}

// Looks a name up in the face's name table, taking only the Windows platform (3), Unicode BMP
// encoding (1), US English (0x409) record. A face without such a record gives an empty string.
std::u16string sfntName(FT_Face face, FT_UShort id) {
    for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) == 0 && name.platform_id == 3 && name.encoding_id == 1 &&
            name.name_id == id && name.language_id == 0x409) {
            std::u16string s;
            // Names of this platform are big-endian UTF-16 with a length in bytes and no
            // terminator: the bytes 00 44 become 'D'. Testing k + 1 keeps an odd last byte from
            // being read as half a character.
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
                s += char16_t((name.string[k] << 8) | name.string[k + 1]);
            return s;
        }
    }
    return {};
}

// Walks the list by index until it meets the mono face, then creates a font by full name alone,
// with neither path nor size in the spec. This needs the DejaVu fonts and more than ten faces
// installed.
TEST(EngineFontTest, FontListHoldsTheDirectorysFacesAndPicksByFullName) {
    ASSERT_GT(QVEng_FontCount(), 10u);
    bool found = false;
    char path[512], name[256];
    ULONG index = 0;
    for (ULONG i = 0; i < QVEng_FontCount(); ++i) {
        ASSERT_EQ(QVEng_FontInfo(i, path, sizeof path, &index, name, sizeof name), 1);
        // The result is overwritten at each face of this name, so with duplicates the last one
        // listed decides.
        if (std::string(name) == "DejaVu Sans Mono") found = path == kMono && index == 0;
    }
    EXPECT_TRUE(found);
    // An index equal to the count is the first one past the end and has to be refused.
    EXPECT_EQ(QVEng_FontInfo(QVEng_FontCount(), path, sizeof path, &index, name, sizeof name), 0);
    QVEngFontSpec spec{};
    spec.fullName = "DejaVu Sans Mono";
    Font font(spec);
    ASSERT_NE(font.fo, nullptr);
    EXPECT_EQ(ifiString(FONTOBJ_pifi(font.fo), FONTOBJ_pifi(font.fo)->dpwszFaceName), u"DejaVu Sans Mono");
    spec.fullName = "No Such Face";
    EXPECT_EQ(QVEng_CreateFont(&spec), nullptr);
}

// Points the engine at a directory of its own making and back again. The directory is a setting of
// the whole process, so the default has to return before the test ends, or later tests that pick a
// font by full name would search the wrong place.
TEST(EngineFontTest, FontDirectoryIsSettable) {
    namespace fs = std::filesystem;
    // The process id keeps two test runs on one machine out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("qv_fonts_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The upper-case extension has to be accepted, while the text file beside it must not count:
    // two files, one face.
    fs::copy_file(kMono, dir / "Mono.TTF", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "notes.txt") << "not a font";
    ASSERT_EQ(QVEng_SetFontDirectory(dir.c_str()), 1);
    EXPECT_EQ(QVEng_FontCount(), 1u);
    char name[64];
    // Outputs the caller has no use for may be null with a size of zero.
    EXPECT_EQ(QVEng_FontInfo(0, nullptr, 0, nullptr, name, sizeof name), 1);
    EXPECT_STREQ(name, "DejaVu Sans Mono");
    // The name has 16 characters and needs 17 bytes with its terminator, so a buffer of 4 makes
    // the whole call fail rather than return a cut name.
    EXPECT_EQ(QVEng_FontInfo(0, nullptr, 0, nullptr, name, 4), 0);  // too short
    EXPECT_EQ(QVEng_SetFontDirectory(""), 0);
    // Null brings the default directory back. This comes before remove_all, so the engine is no
    // longer set to the directory when it disappears.
    ASSERT_EQ(QVEng_SetFontDirectory(nullptr), 1);
    EXPECT_GT(QVEng_FontCount(), 10u);
    fs::remove_all(dir);
}

// Compares the metrics with the face's own OS/2, post and hhea tables over a proportional, a bold
// oblique, a fixed-pitch and a serif face, then checks what simulation flags and a raster type
// change.
TEST(EngineFontTest, MetricsComeFromTheSfntTables) {
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf"}) {
        SCOPED_TRACE(file);
        Face ft(kDir + file);
        ASSERT_NE(ft.face, nullptr);
        Font font(fileSpec(kDir + file, 50));
        ASSERT_NE(font.fo, nullptr);
        IFIMETRICS* ifi = FONTOBJ_pifi(font.fo);
        ASSERT_NE(ifi, nullptr);
        // These table pointers belong to the FreeType face and are good only while ft lives, so
        // they are fetched afresh for each file.
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_OS2));
        auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_POST));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_HHEA));
        // The metrics are in font units, so the 50 pixels per em asked for above do not enter into
        // any of these comparisons.
        EXPECT_EQ(ifi->fwdUnitsPerEm, ft.face->units_per_EM);
        EXPECT_EQ(ifi->usWinWeight, os2->usWeightClass);
        EXPECT_EQ(ifi->fsSelection, os2->fsSelection);
        EXPECT_EQ(ifi->fwdWinAscender, os2->usWinAscent);
        EXPECT_EQ(ifi->fwdWinDescender, os2->usWinDescent);
        EXPECT_EQ(ifi->fwdStrikeoutSize, os2->yStrikeoutSize);
        EXPECT_EQ(ifi->fwdStrikeoutPosition, os2->yStrikeoutPosition);
        EXPECT_EQ(ifi->fwdUnderscoreSize, post->underlineThickness);
        EXPECT_EQ(ifi->fwdUnderscorePosition, post->underlinePosition);
        EXPECT_EQ(ifi->fwdMacAscender, hhea->Ascender);
        EXPECT_EQ(ifi->fwdMaxCharInc, hhea->advance_Width_Max);
        EXPECT_EQ(ifi->fwdAveCharWidth, os2->xAvgCharWidth);
        // The two low bits of this byte hold the pitch and the high four bits the family, which is
        // why it is checked twice with different masks.
        EXPECT_EQ((ifi->jWinPitchAndFamily & 3) == FIXED_PITCH, post->isFixedPitch != 0);
        // Name ids in the sfnt table: 1 is the family, 4 the full name and 2 the style.
        EXPECT_EQ(ifiString(ifi, ifi->dpwszFamilyName), sfntName(ft.face, 1));
        EXPECT_EQ(ifiString(ifi, ifi->dpwszFaceName), sfntName(ft.face, 4));
        EXPECT_EQ(ifiString(ifi, ifi->dpwszStyleName), sfntName(ft.face, 2));
        // The character sets: the face's own first, then one per code page
        // OS/2 declares, closed by DEFAULT_CHARSET.
        const BYTE* sets = reinterpret_cast<const BYTE*>(ifi) + ifi->dpCharSets;
        std::vector<BYTE> list;
        // The scan is also bounded by cjThis, the size of the metrics, so a list without its
        // closing DEFAULT_CHARSET ends the loop instead of running past the structure.
        for (size_t k = 0; size_t(ifi->dpCharSets) + k < ifi->cjThis && sets[k] != DEFAULT_CHARSET; ++k)
            list.push_back(sets[k]);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0], ifi->jWinCharSet);
        // Bit 2 of the first code page range stands for Cyrillic (1251) and bit 3 for Greek
        // (1253). Counting exactly one entry below also catches a character set listed twice.
        const bool cyrillic = (os2->ulCodePageRange1 >> 2) & 1, greek = (os2->ulCodePageRange1 >> 3) & 1;
        EXPECT_EQ(std::count(list.begin(), list.end(), RUSSIAN_CHARSET), cyrillic ? 1 : 0);
        EXPECT_EQ(std::count(list.begin(), list.end(), GREEK_CHARSET), greek ? 1 : 0);
        EXPECT_EQ(ifi->jWinPitchAndFamily & 0xF0,
                  post->isFixedPitch ? FF_MODERN : std::string(file).find("Serif") != std::string::npos ? FF_ROMAN
                                                                                                     : FF_SWISS);
        EXPECT_EQ(font.fo->flFontType & FO_TYPE_TRUETYPE, ULONG(FO_TYPE_TRUETYPE));
        ULONG size = 0;
        const void* image = FONTOBJ_pvTrueTypeFontFile(font.fo, &size);
        std::ifstream in(kDir + file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The size is asserted first because the memcmp after it reads that many bytes from both
        // buffers.
        ASSERT_EQ(size, bytes.size());
        EXPECT_EQ(std::memcmp(image, bytes.data(), size), 0);
    }
    // The vertical variant's family carries an '@'; simulations and a raster
    // type show in the flags; a raster font has no TrueType file.
    QVEngFontSpec spec = fileSpec(kSans, 30);
    // FO_TYPE_RASTER takes the place of the TrueType type bit. The flags are compared whole
    // further down, so a leftover FO_TYPE_TRUETYPE would fail the test.
    spec.flags = FO_VERT_FACE | FO_SIM_BOLD | FO_SIM_ITALIC | FO_TYPE_RASTER;
    Font vertical(spec);
    IFIMETRICS* ifi = FONTOBJ_pifi(vertical.fo);
    EXPECT_EQ(ifiString(ifi, ifi->dpwszFamilyName), u"@DejaVu Sans");
    EXPECT_EQ(vertical.fo->flFontType, ULONG(FO_TYPE_RASTER | FO_SIM_BOLD | FO_SIM_ITALIC | FO_VERT_FACE));
    // Starting at 1 shows that the call itself writes the zero when there is no file to give.
    ULONG size = 1;
    EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(vertical.fo, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A FONTOBJ the engine did not create has to be recognised and answered with null.
    FONTOBJ stranger{};
    EXPECT_EQ(FONTOBJ_pifi(&stranger), nullptr);
    EXPECT_EQ(FONTOBJ_pxoGetXform(&stranger), nullptr);
}

// Set pixels of a glyph bitmap.
int ink(const GLYPHBITS* gb) {
    int n = 0;
    // Rows are padded to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes. The count below
    // covers whole bytes, so it equals the glyph's pixels only when the padding bits are zero.
    const ULONG row = (gb->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
        for (ULONG x = 0; x < row; ++x) n += __builtin_popcount(gb->aj[y * row + x]);
    return n;
}

// Compares plain, emboldened and slanted versions of one glyph at the same size, by set pixels,
// bitmap width and outline width. The resolution is only reported back in sizLogResPpi, which
// reads 600 when none is given.
TEST(EngineFontTest, SimulationsAndResolutionShowInTheGlyphs) {
    QVEngFontSpec plainSpec = fileSpec(kSans, 60);
    plainSpec.resX = 300;
    plainSpec.resY = 150;
    Font plain(plainSpec);
    EXPECT_EQ(plain.fo->sizLogResPpi.cx, 300);
    EXPECT_EQ(plain.fo->sizLogResPpi.cy, 150);
    Font defaults(fileSpec(kSans, 60));
    EXPECT_EQ(defaults.fo->sizLogResPpi.cx, 600);
    QVEngFontSpec boldSpec = fileSpec(kSans, 60), italicSpec = fileSpec(kSans, 60);
    boldSpec.flags = FO_SIM_BOLD;
    italicSpec.flags = FO_SIM_ITALIC;
    Font bold(boldSpec), italic(italicSpec);
    Face ft(kSans);
    // A lowercase l is little more than an upright stem, so emboldening shows directly as more ink
    // and slanting as a wider bitmap.
    HGLYPH hg = FT_Get_Char_Index(ft.face, 'l');
    auto bits = [&](FONTOBJ* fo) {
        GLYPHDATA* gd = nullptr;
        // ASSERT macros return from the enclosing function without a value, so a lambda that
        // returns a pointer has to use EXPECT here.
        EXPECT_EQ(FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        return gd->gdf.pgb;
    };
    const GLYPHBITS* p = bits(plain.fo);
    const int plainInk = ink(p);
    const LONG plainWidth = p->sizlBitmap.cx;
    const GLYPHBITS* b = bits(bold.fo);
    // At least a tenth more ink is demanded: with 200 pixels in the plain glyph the bold one needs
    // more than 220.
    EXPECT_GT(ink(b), plainInk + plainInk / 10);  // thicker strokes
    const GLYPHBITS* i = bits(italic.fo);
    EXPECT_GT(i->sizlBitmap.cx, plainWidth + 5);  // the stem leans
    // The outline of the emboldened glyph is wider too.
    auto width = [&](FONTOBJ* fo) {
        GLYPHDATA* gd = nullptr;
        EXPECT_EQ(FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        RECTFX r;
        // The bounds are 28.4 fixed point. Only two widths in the same unit are compared, so no
        // conversion is needed.
        PATHOBJ_vGetBounds(gd->gdf.ppo, &r);
        return r.xRight - r.xLeft;
    };
    EXPECT_GT(width(bold.fo), width(plain.fo));
}

TEST(EngineFontTest, UniqueIdsAreNonzeroUnlessChosen) {
    // Two font objects made from equal specs still get different ids.
    Font a(fileSpec(kSans, 20)), b(fileSpec(kSans, 20));
    EXPECT_NE(a.fo->iUniq, 0u);
    EXPECT_NE(a.fo->iUniq, b.fo->iUniq);
    for (ULONG chosen : {0u, 8u, 9u}) {
        QVEngFontSpec spec = fileSpec(kSans, 20);
        // fixedUniq marks iUniq as chosen. Without it a chosen 0 could not be told from a field
        // left unset, and 0 is an id that the engine does not hand out by itself.
        spec.fixedUniq = 1;
        spec.iUniq = chosen;
        Font c(spec);
        EXPECT_EQ(c.fo->iUniq, chosen);
    }
    // The counter covers the whole process, and a and b are still alive here, so the test looks at
    // the change and not at an absolute number.
    const int32_t live = QVEng_LiveFonts();
    {
        Font d(fileSpec(kSans, 20));
        EXPECT_EQ(QVEng_LiveFonts(), live + 1);
    }
    EXPECT_EQ(QVEng_LiveFonts(), live);
}

TEST(EngineFontTest, TransformsScaleRotateAndMirror) {
    // expected is the complexity the transform reports. Mirroring and a half turn keep the axes
    // and count as a scale; 90 degrees swaps them and is general, just like 30.
    struct Case {
        float angle;
        int mirrorX, mirrorY;
        ULONG expected;
    } cases[] = {{0, 0, 0, GX_SCALE}, {90, 0, 0, GX_GENERAL}, {30, 0, 0, GX_GENERAL}, {0, 1, 0, GX_SCALE},
                 {180, 0, 1, GX_SCALE}};
    for (const Case& c : cases) {
        QVEngFontSpec spec = fileSpec(kSans, 64);
        // Different sizes across and down make a mix-up of the two scales visible, above all in
        // the rotated cases.
        spec.ppemY = 128;
        spec.angle = c.angle;
        spec.mirrorX = c.mirrorX;
        spec.mirrorY = c.mirrorY;
        Font font(spec);
        XFORMOBJ* xo = FONTOBJ_pxoGetXform(font.fo);
        FLOATOBJ_XFORM x;
        ASSERT_EQ(XFORMOBJ_iGetFloatObjXform(xo, &x), c.expected);
        // The face has 2048 units per em, so the scales are 64 / 2048 = 0.03125 and 128 / 2048 =
        // 0.0625, negated by a mirror. At 90 degrees this gives eM12 = -0.03125 and eM21 = 0.0625,
        // with the other two practically zero.
        const double a = c.angle * M_PI / 180, sx = 64.0 / 2048 * (c.mirrorX ? -1 : 1),
                     sy = 128.0 / 2048 * (c.mirrorY ? -1 : 1);
        EXPECT_NEAR(x.eM11.f, sx * std::cos(a), 1e-6);
        EXPECT_NEAR(x.eM12.f, -sx * std::sin(a), 1e-6);
        EXPECT_NEAR(x.eM21.f, sy * std::sin(a), 1e-6);
        EXPECT_NEAR(x.eM22.f, sy * std::cos(a), 1e-6);
        // Forward then inverse comes back (within the rounding of the forward).
        POINTL in[2] = {{2048, 0}, {1000, -3000}}, dev[2], back[2];
        ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, in, dev));
        // The first point lies one em along the x axis, so at angle 0 it lands on x = 64, or -64
        // when mirrored.
        EXPECT_NEAR(dev[0].x, std::lround(2048 * sx * std::cos(a)), 1);
        ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 2, dev, back));
        for (int i = 0; i < 2; ++i) {
            // Device points are whole pixels, and one pixel is 32 font units across. Half a pixel
            // of rounding is thus 16 units, and about 22 at 30 degrees where both axes add up,
            // which 40 leaves room for.
            EXPECT_NEAR(back[i].x, in[i].x, 40);
            EXPECT_NEAR(back[i].y, in[i].y, 40);
        }
        // 7 is not a direction the call knows and has to be refused.
        EXPECT_FALSE(XFORMOBJ_bApplyXform(xo, 7, 1, in, dev));
    }
}

// Renders the same glyphs with FreeType at the same 40 pixels and compares origin, size, bits and
// advance.
TEST(EngineFontTest, GlyphBitsAreFreeTypesMonochromeRendering) {
    Face ft(kSans);
    ASSERT_EQ(FT_Set_Pixel_Sizes(ft.face, 40, 40), 0);
    Font font(fileSpec(kSans, 40));
    for (FT_ULong ch : {u'H', u'g', u'O', u'.', u'@', u'\u00C1'}) {
        SCOPED_TRACE(int(ch));
        HGLYPH hg = FT_Get_Char_Index(ft.face, ch);
        GLYPHDATA* gd = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(font.fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        // The load flags are part of the comparison: the mono target selects the hinting for
        // one-bit output, and embedded bitmaps are excluded so that the outline is what gets
        // rendered.
        ASSERT_EQ(FT_Load_Glyph(ft.face, hg, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
        ASSERT_EQ(FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_MONO), 0);
        // This refers into the face's single glyph slot, which the next FT_Load_Glyph overwrites,
        // so the comparisons stay within one pass of the loop.
        const FT_Bitmap& bm = ft.face->glyph->bitmap;
        GLYPHBITS* gb = gd->gdf.pgb;
        EXPECT_EQ(gd->hg, hg);
        EXPECT_EQ(gb->ptlOrigin.x, ft.face->glyph->bitmap_left);
        // FreeType measures bitmap_top upwards from the baseline while the engine's y runs
        // downwards: a top of 29 becomes an origin of -29.
        EXPECT_EQ(gb->ptlOrigin.y, -ft.face->glyph->bitmap_top);
        ASSERT_EQ(gb->sizlBitmap.cx, LONG(bm.width));
        ASSERT_EQ(gb->sizlBitmap.cy, LONG(bm.rows));
        // The engine's rows follow one another at this byte width, while FreeType steps by its own
        // pitch, which may be larger. The rows are therefore compared one by one.
        const ULONG row = (bm.width + 7) / 8;
        for (unsigned y = 0; y < bm.rows; ++y)
            EXPECT_EQ(std::memcmp(gb->aj + y * row, bm.buffer + y * bm.pitch, row), 0) << "row " << y;
        // linearHoriAdvance is 16.16 pixels and fxD is 28.4, so the factor is 65536 / 16 = 4096:
        // 20 pixels are 1310720 in the one and 320 in the other. The tolerance is a sixteenth of a
        // pixel.
        EXPECT_NEAR(gd->fxD, ft.face->glyph->linearHoriAdvance / 4096.0, 1.0);
    }
    // Glyph indices run from 0 to num_glyphs - 1, so this is the first one that does not exist.
    HGLYPH beyond = ULONG(ft.face->num_glyphs);
    // Starts as some non-null address, so the null seen below must have been written by the
    // refused call.
    PVOID gd = &font;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font.fo, FO_GLYPHBITS, 1, &beyond, &gd), 0u);
    EXPECT_EQ(gd, nullptr);
}

// The on-curve points of FreeType's unscaled outline, y down, and the
// contour count.
struct OnCurve {
    std::vector<POINTL> points;
    int contours = 0;
};
// Starts a contour. FreeType calls these four functions in outline order with u as the last
// argument of FT_Outline_Decompose; returning zero lets it carry on, and another value would stop
// it.
int ftMove(const FT_Vector* to, void* u) {
    auto* o = static_cast<OnCurve*>(u);
    o->points.push_back({LONG(to->x), LONG(-to->y)});
    ++o->contours;
    return 0;
}
int ftLine(const FT_Vector* to, void* u) {
    static_cast<OnCurve*>(u)->points.push_back({LONG(to->x), LONG(-to->y)});
    return 0;
}
// Control points are dropped on both sides. Raising a quadratic curve to a cubic gives different
// control points, but the end points stay the same and can be compared exactly.
int ftConic(const FT_Vector*, const FT_Vector* to, void* u) { return ftLine(to, u); }
int ftCubic(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* u) { return ftLine(to, u); }

// Walks the engine's path batch by batch, gathers its on-curve points and sets them against those
// FreeType reports for the unscaled outline.
TEST(EngineFontTest, GlyphPathsAreFreeTypesOutlinesWithCubics) {
    Face ft(kSans);
    // At 2048 pixels per em one font unit is one pixel: 28.4 values are
    // the font units times 16 exactly.
    Font font(fileSpec(kSans, 2048));
    for (FT_ULong ch : {u'H', u'O', u'\u00C1', u'g'}) {
        SCOPED_TRACE(int(ch));
        HGLYPH hg = FT_Get_Char_Index(ft.face, ch);
        // Without scaling FreeType leaves the outline in font units, which at this size are the
        // engine's pixels.
        ASSERT_EQ(FT_Load_Glyph(ft.face, hg, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        OnCurve expected;
        // The two zeros are the shift and delta that FreeType would apply to coordinates; zero
        // passes them through unchanged.
        FT_Outline_Funcs funcs{ftMove, ftLine, ftConic, ftCubic, 0, 0};
        ASSERT_EQ(FT_Outline_Decompose(&ft.face->glyph->outline, &funcs, &expected), 0);
        GLYPHDATA* gd = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(font.fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        PATHOBJ* path = gd->gdf.ppo;
        OnCurve got;
        PATHOBJ_vEnumStart(path);
        PATHDATA pd;
        BOOL more = TRUE;
        int closed = 0;
        while (more) {
            // FALSE means that no further batch follows, not that this one is empty, so pd is used
            // after the call in either case.
            more = PATHOBJ_bEnum(path, &pd);
            ULONG i = 0;
            // A batch that begins a subpath has the starting point in front of its segments. A
            // batch that carries on a subpath has none, so its segments start at index 0.
            if (pd.flags & PD_BEGINSUBPATH) {
                got.points.push_back({pd.pptfx[0].x / 16, pd.pptfx[0].y / 16});
                ++got.contours;
                i = 1;
            }
            const ULONG first = i;
            for (; i < pd.count; ++i) {
                // Bezier points come in threes, two controls and an end point. With a starting
                // point first is 1, so indices 1 and 2 are skipped and 3 is kept; without one, 0
                // and 1 are skipped and 2 is kept.
                if ((pd.flags & PD_BEZIERS) && (i - first) % 3 != 2) continue;
                EXPECT_EQ(pd.pptfx[i].x % 16, 0);
                got.points.push_back({pd.pptfx[i].x / 16, pd.pptfx[i].y / 16});
            }
            if (pd.flags & PD_CLOSEFIGURE) ++closed;
        }
        EXPECT_EQ(got.contours, expected.contours);
        EXPECT_EQ(closed, expected.contours);
        // Asserted, not just expected, because the loop below indexes both lists by the length of
        // one.
        ASSERT_EQ(got.points.size(), expected.points.size());
        for (size_t k = 0; k < got.points.size(); ++k) {
            EXPECT_EQ(got.points[k].x, expected.points[k].x) << k;
            EXPECT_EQ(got.points[k].y, expected.points[k].y) << k;
        }
        if (ch == u'H') {
            // Straight lines only: the bounds are FreeType's control box,
            // and the glyph stands on the baseline.
            RECTFX bounds;
            PATHOBJ_vGetBounds(path, &bounds);
            FT_BBox box;
            FT_Outline_Get_CBox(&ft.face->glyph->outline, &box);
            EXPECT_EQ(bounds.xLeft, box.xMin * 16);
            EXPECT_EQ(bounds.xRight, box.xMax * 16);
            // FreeType's y runs up and the path's runs down, so the highest point becomes the
            // smallest y: a yMax of 1493 units would give -23888.
            EXPECT_EQ(bounds.yTop, -box.yMax * 16);
            EXPECT_EQ(bounds.yBottom, 0);
        }
    }
    // A space has an empty path.
    HGLYPH space = FT_Get_Char_Index(ft.face, ' ');
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font.fo, FO_PATHOBJ, 1, &space, reinterpret_cast<PVOID*>(&gd)), 1u);
    RECTFX bounds{1, 1, 1, 1};
    PATHOBJ_vGetBounds(gd->gdf.ppo, &bounds);
    EXPECT_EQ(bounds.xRight - bounds.xLeft, 0);
}

// Checks glyphs and positions as the string hands them out in batches of 4, then the same calls on
// a proportional font and on a string object the engine did not make.
TEST(EngineFontTest, StringsCarryGlyphsPositionsAndBatches) {
    Face ft(kMono);
    Font mono(fileSpec(kMono, 20));
    const std::u16string text = u"Hello, w\u00F6rld";  // 12 characters
    STROBJ* so = QVEng_CreateString(mono.fo, reinterpret_cast<const WCHAR*>(text.data()), ULONG(text.size()),
                                    POINTL{100, 200}, 4, 0);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->cGlyphs, text.size());
    EXPECT_EQ(so->flAccel & SO_HORIZONTAL, ULONG(SO_HORIZONTAL));
    // 1233 * 20 / 2048 is about 12.04, so the increment is 12. The last of the 12 glyphs is due at
    // 232.45 by the exact advance and at 232 by whole steps, inside the tolerance of one pixel.
    const double advance = 1233.0 * 20 / 2048;  // DejaVu Sans Mono's advance
    EXPECT_EQ(so->ulCharInc, ULONG(std::lround(advance)));
    EXPECT_EQ(STROBJ_dwGetCodePage(so), 1252u);
    std::vector<GLYPHPOS> all;
    std::vector<ULONG> batches;
    STROBJ_vEnumStart(so);
    BOOL more = TRUE;
    // Compared with TRUE on purpose: the error answer DDI_ERROR is nonzero too, and a plain truth
    // test would go on looping on it.
    while (more == TRUE) {
        ULONG c = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(so, &c, &gp);
        batches.push_back(c);
        all.insert(all.end(), gp, gp + c);
    }
    // The last four glyphs arrive together with the FALSE that ends the loop, so a reader that
    // drops that batch would lose them.
    EXPECT_EQ(batches, (std::vector<ULONG>{4, 4, 4}));
    ASSERT_EQ(all.size(), text.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].hg, FT_Get_Char_Index(ft.face, text[i]));
        EXPECT_EQ(all[i].ptl.y, 200);
        EXPECT_NEAR(all[i].ptl.x, 100 + advance * i, 1.0);
    }
    QVEng_DeleteString(so);
    // A proportional font has no fixed increment; a chosen code page stays.
    Font sans(fileSpec(kSans, 20));
    so = QVEng_CreateString(sans.fo, reinterpret_cast<const WCHAR*>(u"Wil"), 3, POINTL{0, 0}, 0, 932);
    EXPECT_EQ(so->ulCharInc, 0u);
    EXPECT_EQ(STROBJ_dwGetCodePage(so), 932u);
    ULONG c = 0;
    GLYPHPOS* gp = nullptr;
    // With a batch size of 0 the three glyphs come in a single call, which therefore already
    // answers FALSE.
    EXPECT_EQ(STROBJ_bEnum(so, &c, &gp), FALSE);
    EXPECT_EQ(c, 3u);
    QVEng_DeleteString(so);
    STROBJ stranger{};
    EXPECT_EQ(STROBJ_bEnum(&stranger, &c, &gp), BOOL(DDI_ERROR));
    EXPECT_EQ(STROBJ_dwGetCodePage(&stranger), 0u);
}

// Three separate rules of string layout: whole-pixel steps for fixed pitch, surrogate pairs joined
// into one character, and byte characters found in a symbol map.
TEST(EngineFontTest, StringsMapSymbolFontsAndSurrogatePairsAndStepFixedPitchInWholePixels) {
    // A fixed-pitch face at 34 points at 600 dpi: 283 pixels to the em, an
    // advance of 170.4 pixels that the engine lays out as 170, in the
    // positions, the increment and the glyphs' own advances alike.
    Font mono(fileSpec(kMono, 283));
    const std::u16string text = u"0123456789";
    STROBJ* so = QVEng_CreateString(mono.fo, reinterpret_cast<const WCHAR*>(text.data()), ULONG(text.size()),
                                    POINTL{100, 200}, 0, 0);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->ulCharInc, 170u);
    for (ULONG i = 0; i < so->cGlyphs; ++i) {
        // Whole steps put the tenth glyph at 100 + 9 * 170 = 1630. Steps of the exact 170.38 would
        // have drifted to 1633, away from what ulCharInc tells the driver.
        EXPECT_EQ(so->pgp[i].ptl.x, LONG(100 + 170 * i)) << i;
        for (ULONG mode : {ULONG(FO_GLYPHBITS), ULONG(FO_PATHOBJ)}) {
            HGLYPH hg = so->pgp[i].hg;
            void* data = nullptr;
            ASSERT_EQ(FONTOBJ_cGetGlyphs(mono.fo, mode, 1, &hg, &data), 1u);
            // The advance is 28.4 fixed point, so 170 pixels read 2720, in the bitmap record as in
            // the path record.
            EXPECT_EQ(static_cast<GLYPHDATA*>(data)->fxD, 170 * 16) << i << " mode " << mode;
        }
    }
    QVEng_DeleteString(so);

    // A surrogate pair is one character and one glyph; the string then goes
    // as glyph indices, without a Unicode string its glyphs do not match.
    Face ft(kSans);
    Font sans(fileSpec(kSans, 40));
    const std::u16string wide = u"A\U0001D538B";
    // The length counts UTF-16 units: 4 here, for 3 characters and 3 glyphs.
    so = QVEng_CreateString(sans.fo, reinterpret_cast<const WCHAR*>(wide.data()), ULONG(wide.size()), POINTL{0, 0}, 0,
                            0);
    ASSERT_NE(so, nullptr);
    ASSERT_EQ(so->cGlyphs, 3u);
    EXPECT_NE(FT_Get_Char_Index(ft.face, 0x1D538), 0u) << "DejaVu Sans has U+1D538";
    EXPECT_EQ(so->pgp[0].hg, FT_Get_Char_Index(ft.face, 'A'));
    EXPECT_EQ(so->pgp[1].hg, FT_Get_Char_Index(ft.face, 0x1D538));
    EXPECT_EQ(so->pgp[2].hg, FT_Get_Char_Index(ft.face, 'B'));
    EXPECT_GT(so->pgp[2].ptl.x, so->pgp[1].ptl.x);
    EXPECT_EQ(so->flAccel & SO_GLYPHINDEX_TEXTOUT, ULONG(SO_GLYPHINDEX_TEXTOUT));
    EXPECT_EQ(so->pwszOrg, nullptr);
    QVEng_DeleteString(so);
    // A surrogate without its partner stays a character of its own.
    const std::u16string lone = {u'A', char16_t(0xD835), u'B'};
    so = QVEng_CreateString(sans.fo, reinterpret_cast<const WCHAR*>(lone.data()), 3, POINTL{0, 0}, 0, 0);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->cGlyphs, 3u);
    EXPECT_EQ(so->flAccel & SO_GLYPHINDEX_TEXTOUT, 0u);
    EXPECT_NE(so->pwszOrg, nullptr);
    QVEng_DeleteString(so);

    // A face whose only map is a symbol map (3,0) holds its characters at
    // U+F000 + byte: "AB" and "\uF041\uF042" find them alike.
    fontfixture::FontBuilder builder = fontfixture::basicFont();
    builder.table("cmap", fontfixture::cmap({{3, 0, fontfixture::cmapFormat4({{0xF041, 1}, {0xF042, 2}})}}));
    const fontfixture::Bytes file = builder.build();
    QVEngFontSpec spec{};
    spec.data = file.data();
    spec.size = file.size();
    spec.fullName = "Symbol Fixture";
    Font symbol(spec);
    ASSERT_NE(symbol.fo, nullptr);
    for (const std::u16string& chars : {std::u16string(u"ABC"), std::u16string(u"\uF041\uF042\uF043")}) {
        so = QVEng_CreateString(symbol.fo, reinterpret_cast<const WCHAR*>(chars.data()), 3, POINTL{0, 0}, 0, 0);
        ASSERT_NE(so, nullptr);
        std::vector<HGLYPH> glyphs;
        for (ULONG i = 0; i < so->cGlyphs; ++i) glyphs.push_back(so->pgp[i].hg);
        // A and B map to glyphs 1 and 2. C, and U+F043 with it, is absent from the map and gets
        // glyph 0, while still keeping its place in the string.
        EXPECT_EQ(glyphs, (std::vector<HGLYPH>{1, 2, 0}));
        QVEng_DeleteString(so);
    }
}

// Everything a glyph record says: its fields, and its bits or the points
// and flags of its path (enumerated as the driver does, without a restart
// first: a record handed out starts at its path's beginning).
std::vector<long> glyphSnapshot(const GLYPHDATA* gd, ULONG mode) {
    // The record is flattened into plain numbers, so two answers compare with == and the copy
    // outlives the record it came from.
    std::vector<long> v{long(gd->hg),           long(gd->fxD),         long(gd->fxA),
                        long(gd->fxAB),         long(gd->fxInkTop),    long(gd->fxInkBottom),
                        long(gd->rclInk.left),  long(gd->rclInk.top),  long(gd->rclInk.right),
                        long(gd->rclInk.bottom)};
    if (mode == FO_GLYPHBITS) {
        const GLYPHBITS* gb = gd->gdf.pgb;
        v.insert(v.end(), {gb->ptlOrigin.x, gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy});
        // Whole rows are taken, padding bits included, so these have to agree between two answers
        // as well.
        const size_t bytes = size_t((gb->sizlBitmap.cx + 7) / 8) * size_t(gb->sizlBitmap.cy);
        v.insert(v.end(), gb->aj, gb->aj + bytes);
    } else {
        PATHDATA pd{};
        BOOL more = TRUE;
        while (more) {
            // Enumerating moves the path's position on, so a path record is read once per request.
            // The tests that snapshot a single record twice do so with bitmaps.
            more = PATHOBJ_bEnum(gd->gdf.ppo, &pd);
            v.push_back(long(pd.flags));
            for (ULONG i = 0; i < pd.count; ++i) v.insert(v.end(), {pd.pptfx[i].x, pd.pptfx[i].y});
        }
    }
    return v;
}

// Requests one glyph and copies the answer at once. A refusal gives an empty vector, which is why
// callers check that the expected answer is not empty: two refusals would otherwise compare as
// equal.
std::vector<long> askGlyph(FONTOBJ* fo, HGLYPH hg, ULONG mode) {
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(fo, mode, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd) return {};
    return glyphSnapshot(gd, mode);
}

// Compares a long-used font object with one made new for each request, so that a remembered answer
// must equal a freshly computed one, simulations and rotation included.
TEST(EngineFontTest, GlyphsAskedAgainAnswerExactlyWhatTheFirstRequestDid) {
    Face ft(kSans);
    // Letters repeat within the text as well as between the rounds, so some repeats come soon and
    // others only after many different glyphs.
    const std::u16string text = u"Hag.@\u00C1 Hag";
    struct Case {
        ULONG mode;
        FLONG flags;
        float angle;
    } cases[] = {{FO_GLYPHBITS, 0, 0},   {FO_PATHOBJ, 0, 0},   {FO_GLYPHBITS, FO_SIM_BOLD | FO_SIM_ITALIC, 0},
                 {FO_PATHOBJ, FO_SIM_BOLD | FO_SIM_ITALIC, 0}, {FO_GLYPHBITS, 0, 30}, {FO_PATHOBJ, 0, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " flags " + std::to_string(c.flags) + " angle " +
                     std::to_string(c.angle));
        QVEngFontSpec spec = fileSpec(kSans, 37);
        spec.flags = c.flags;
        spec.angle = c.angle;
        Font asked(spec);
        ASSERT_NE(asked.fo, nullptr);
        // Each glyph asked of `asked` over and over, in between others and
        // in the other kind, against a font object asked once per glyph.
        for (int round = 0; round < 3; ++round) {
            for (char16_t ch : text) {
                const HGLYPH hg = FT_Get_Char_Index(ft.face, ch);
                Font fresh(spec);
                const std::vector<long> expected = askGlyph(fresh.fo, hg, c.mode);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(askGlyph(asked.fo, hg, c.mode), expected) << "round " << round << " char " << int(ch);
                // The answer is ignored. Asking for the other kind here makes a mix-up of a
                // glyph's bitmap and path show in a later round.
                askGlyph(asked.fo, hg, c.mode == FO_GLYPHBITS ? FO_PATHOBJ : FO_GLYPHBITS);
            }
        }
        // A glyph beyond the face stays refused however often it is asked.
        HGLYPH beyond = ULONG(ft.face->num_glyphs);
        for (int i = 0; i < 2; ++i) {
            // The pointer starts non-null so that the null after the refused call means something.
            PVOID gd = &beyond;
            EXPECT_EQ(FONTOBJ_cGetGlyphs(asked.fo, c.mode, 1, &beyond, &gd), 0u);
            EXPECT_EQ(gd, nullptr);
        }
    }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);  // the paths went with their font objects
}

// The glyph cache's bound for a test's life, the one before restored.
struct CacheBound {
    explicit CacheBound(size_t bytes) : before(QVEng_SetGlyphCacheLimit(bytes)) {}
    // Locals are destroyed in reverse order, so a nested bound puts back the outer one before the
    // outer one puts back the original.
    ~CacheBound() { QVEng_SetGlyphCacheLimit(before); }
    size_t before;
};

// Watches the cache's byte count while two font objects ask for far more than fits, then checks
// which answers stay readable after others have pushed into the cache.
TEST(EngineFontTest, TheGlyphCacheNeverHoldsMoreThanItsBound) {
    Face ft(kSans);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog: 0123456789 \u00C1\u00E9";
    QVEngFontSpec boldSpec = fileSpec(kSans, 120);
    boldSpec.flags = FO_SIM_BOLD;
    // Every glyph of both font objects in both kinds holds far more than
    // the bound: the cache keeps the last ones asked for, each answer as a
    // font object asked once for it gives.
    const size_t bound = 64 * 1024;
    CacheBound limit(bound);
    const size_t start = QVEng_GlyphCacheBytes();
    {
        Font large(fileSpec(kSans, 200)), bold(boldSpec);
        size_t held = 0;
        for (int round = 0; round < 2; ++round) {
            for (char16_t ch : text) {
                const HGLYPH hg = FT_Get_Char_Index(ft.face, ch);
                for (ULONG mode : {ULONG(FO_GLYPHBITS), ULONG(FO_PATHOBJ)}) {
                    for (const QVEngFontSpec& spec : {fileSpec(kSans, 200), boldSpec}) {
                        Font fresh(spec);
                        const std::vector<long> expected = askGlyph(fresh.fo, hg, mode);
                        ASSERT_FALSE(expected.empty());
                        // Only the bold spec has flags set, which is enough to pick the long-lived
                        // font object that matches it.
                        FONTOBJ* asked = spec.flags ? bold.fo : large.fo;
                        EXPECT_EQ(askGlyph(asked, hg, mode), expected) << int(ch) << " mode " << mode;
                        EXPECT_LE(QVEng_GlyphCacheBytes(), bound) << int(ch);
                        // The highest level is remembered because a cache that kept nothing would
                        // also stay under the bound; it has to pass half of it, 32768 bytes, at
                        // some point.
                        held = std::max(held, QVEng_GlyphCacheBytes());
                    }
                }
            }
        }
        EXPECT_GT(held, bound / 2) << "the cache keeps glyphs while it has room";

        // A font object's last answer stays while others fill the cache.
        const HGLYPH a = FT_Get_Char_Index(ft.face, u'@');
        GLYPHDATA* kept = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(large.fo, FO_GLYPHBITS, 1, const_cast<HGLYPH*>(&a),
                                     reinterpret_cast<PVOID*>(&kept)),
                  1u);
        // Copied now and compared again after the other font object's requests. The record has to
        // stay readable through its own pointer, even if the cache has since made room by dropping
        // glyphs.
        const std::vector<long> before = glyphSnapshot(kept, FO_GLYPHBITS);
        for (char16_t ch : text)
            for (ULONG mode : {ULONG(FO_GLYPHBITS), ULONG(FO_PATHOBJ)}) askGlyph(bold.fo, FT_Get_Char_Index(ft.face, ch), mode);
        EXPECT_EQ(glyphSnapshot(kept, FO_GLYPHBITS), before);
    }
    // Less than at the start is fine too, since older entries may have been pushed out in the
    // meantime.
    EXPECT_LE(QVEng_GlyphCacheBytes(), start) << "deleted font objects leave nothing in the cache";

    // A glyph larger than the whole bound is answered all the same and kept
    // as its font object's last answer only, until that asks again.
    CacheBound small(4 * 1024);
    {
        Font huge(fileSpec(kSans, 400)), other(fileSpec(kSans, 30));
        const HGLYPH w = FT_Get_Char_Index(ft.face, u'W'), o = FT_Get_Char_Index(ft.face, u'o');
        Font fresh(fileSpec(kSans, 400));
        const std::vector<long> expected = askGlyph(fresh.fo, w, FO_GLYPHBITS);
        GLYPHDATA* gd = nullptr;
        HGLYPH asked = w;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(huge.fo, FO_GLYPHBITS, 1, &asked, reinterpret_cast<PVOID*>(&gd)), 1u);
        const GLYPHBITS* gb = gd->gdf.pgb;
        // Confirms that the glyph really exceeds the bound. A bitmap of 390 by 290 pixels, for
        // example, takes 49 bytes a row and 14210 in total, against 4096.
        EXPECT_GT(size_t((gb->sizlBitmap.cx + 7) / 8) * size_t(gb->sizlBitmap.cy), size_t(4 * 1024));
        EXPECT_LE(QVEng_GlyphCacheBytes(), size_t(4 * 1024));
        askGlyph(other.fo, o, FO_GLYPHBITS);
        askGlyph(other.fo, o, FO_PATHOBJ);
        EXPECT_EQ(glyphSnapshot(gd, FO_GLYPHBITS), expected);
        // Asking again has to rebuild or return the same glyph, still without the cache growing
        // past its bound.
        EXPECT_EQ(askGlyph(huge.fo, w, FO_GLYPHBITS), expected);
        EXPECT_LE(QVEng_GlyphCacheBytes(), size_t(4 * 1024));
    }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the font file image a font object reports, or gives an empty vector if there is none. at
// receives the image's address, so a test can tell a shared image from an equal one.
std::vector<uint8_t> imageOf(FONTOBJ* fo, const void** at = nullptr) {
    ULONG size = 0;
    const auto* p = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(fo, &size));
    if (at) *at = p;
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{};
}

// Changes and removes the file underneath living font objects. The order of the steps and the
// scopes is the test: what a path yields depends on whether a font object made from it is still
// alive.
TEST(EngineFontTest, FontObjectsOfOneFileShareOneImageWhileAnyLives) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("qv_face_" + std::to_string(::getpid()) + ".ttf");
    fs::copy_file(kSans, file, fs::copy_options::overwrite_existing);
    const std::vector<uint8_t> sans = fileBytes(kSans), mono = fileBytes(kMono);
    {
        Font small(fileSpec(file.string(), 12)), large(fileSpec(file.string(), 90));
        ASSERT_NE(small.fo, nullptr);
        ASSERT_NE(large.fo, nullptr);
        const void *a = nullptr, *b = nullptr;
        EXPECT_EQ(imageOf(small.fo, &a), sans);
        EXPECT_EQ(imageOf(large.fo, &b), sans);
        // The same address for both shows a single image, not two equal copies.
        EXPECT_EQ(a, b);
        // While they live the image stays the one read: a font object made
        // now shares it, whatever the file holds meanwhile.
        fs::copy_file(kMono, file, fs::copy_options::overwrite_existing);
        // The file now holds the mono face, but small and large still hold the image that was read
        // first.
        Font later(fileSpec(file.string(), 20));
        const void* c = nullptr;
        EXPECT_EQ(imageOf(later.fo, &c), sans);
        EXPECT_EQ(c, a);
        // By full name and from memory.
        QVEngFontSpec named{};
        named.fullName = "DejaVu Sans";
        Font byName(named), other(named);
        const void *d = nullptr, *e = nullptr;
        EXPECT_EQ(imageOf(byName.fo, &d), sans);
        EXPECT_EQ(imageOf(other.fo, &e), sans);
        EXPECT_EQ(d, e);
        QVEngFontSpec inMemory{};
        inMemory.data = mono.data();
        inMemory.size = mono.size();
        Font copied(inMemory);
        const void* f = nullptr;
        EXPECT_EQ(imageOf(copied.fo, &f), mono);
        // The engine keeps its own copy of memory it is given, so the address has to differ from
        // the caller's buffer.
        EXPECT_NE(f, mono.data());
    }
    const std::string path = file.string();
    {
        // With the last of them gone the file is read again.
        Font again(fileSpec(path, 12));
        EXPECT_EQ(imageOf(again.fo), mono);
        EXPECT_EQ(ifiString(FONTOBJ_pifi(again.fo), FONTOBJ_pifi(again.fo)->dpwszFaceName), u"DejaVu Sans Mono");
        // Removing the file takes nothing from a font object using it.
        fs::remove(file);
        // The path no longer exists, so this works only because again still holds the image read
        // from it.
        Font more(fileSpec(path, 14));
        EXPECT_EQ(imageOf(more.fo), mono);
    }
    // Once nothing holds it, a missing file makes no font object.
    Font none(fileSpec(path, 12));
    EXPECT_EQ(none.fo, nullptr);
}

// Four threads request bitmaps and strings from one font object, and the results are checked
// against answers taken beforehand from a second font object by a single thread.
TEST(EngineFontTest, ThreadsAskingOneFontObjectGetTheSameGlyphs) {
    Face ft(kSans);
    Font font(fileSpec(kSans, 50));
    Font reference(fileSpec(kSans, 50));
    std::vector<HGLYPH> glyphs;
    // Covers '!' up to '}', 93 glyphs, so that entry k belongs to the character '!' + k. The
    // threads rely on this when they build their strings.
    for (char16_t ch = u'!'; ch < u'~'; ++ch) glyphs.push_back(FT_Get_Char_Index(ft.face, ch));
    std::vector<std::vector<long>> bits, paths;
    for (HGLYPH hg : glyphs) {
        bits.push_back(askGlyph(reference.fo, hg, FO_GLYPHBITS));
        paths.push_back(askGlyph(reference.fo, hg, FO_PATHOBJ));
    }
    // One counter per thread: each writes only its own element, so no lock is needed, and the
    // totals are read after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < glyphs.size(); ++i) {
                // 7 and 93 have no common factor, so a thread visits every index once, in an order
                // shifted by 13 for the next thread. With t = 2 and i = 20 this is 166 % 93 = 73.
                const size_t k = (i * 7 + size_t(t) * 13) % glyphs.size();
                // The record is read after the request has returned, so it has to survive what the
                // other threads ask of the same font object in the meantime.
                if (askGlyph(font.fo, glyphs[k], FO_GLYPHBITS) != bits[k]) ++mismatches[t];
                const std::u16string one(1, char16_t(u'!' + k));
                STROBJ* so = QVEng_CreateString(font.fo, reinterpret_cast<const WCHAR*>(one.data()), 1,
                                                POINTL{0, 0}, 0, 0);
                if (!so || so->pgp[0].hg != glyphs[k]) ++mismatches[t];
                QVEng_DeleteString(so);
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // Paths asked from one thread afterwards still match.
    for (size_t k = 0; k < glyphs.size(); ++k) EXPECT_EQ(askGlyph(font.fo, glyphs[k], FO_PATHOBJ), paths[k]);
}

}  // namespace
