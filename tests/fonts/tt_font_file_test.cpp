// The TrueType reader against FreeType on real fonts, and against synthetic
// fonts for the edge cases and damaged input.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include "fonts/font.h"
#include "fonts/glyph_cache.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_table_cache.h"
#include "fonts_test_support.h"
#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"
#include "support/tt_fixture_font.h"
#include "winnt/os_factory_nt.h"
#include "platform/code_page_converter.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

// Defined in fuzz_entries_truetype.cpp, at global scope.
int qvFuzzTrueType(const uint8_t* data, size_t size);

// Its own namespace: the test programs compile their files in batches.
namespace qvt_tt_font_file_test {

using namespace fontfixture;
using namespace fonts;

namespace {

// Tests on these system fonts skip themselves when the file does not exist, so neither package has
// to be installed for the program to pass.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
// An arbitrary non-null value handed through to the reader as the font object. Nothing in these
// tests dereferences it.
void* const kFontObject = reinterpret_cast<void*>(uintptr_t(0x1234));

// A handle on a new memory font; the handle owns the implementation.
struct Font {
    // The members are initialised in declaration order, so imp has to stay declared before file:
    // the handle is built from the pointer. The 7 is the key, which the stored-form tests read
    // back. imp stays usable only while a handle still refers to the implementation.
    explicit Font(const Bytes& bytes, uint32_t member = 0) : imp(new MemoryFontFile(bytes, member, 7)), file(imp, nullptr) {}
    MemoryFontFile* imp;
    GTTFontFile file;
};

// Takes ownership: the buffer is copied out and then deleted, so the caller must not touch it
// again. A null buffer and an empty one both give an empty vector, so a test that cares about the
// difference has to look at the pointer first.
Bytes bufferBytes(GByteBuffer* b) {
    Bytes out;
    if (b && b->data()) out.assign(b->data(), b->data() + b->length());
    delete b;
    return out;
}

// Owns one FreeType library and one face for a test's duration. A failed open leaves get() null,
// which a test can assert before it goes through the arrow operator.
class FreeTypeFace {
public:
    explicit FreeTypeFace(const char* path) {
        // If the library cannot start, the second call is skipped and face_ keeps its null
        // initialiser. If only the face fails, it is set to null here so that the destructor does
        // not release it.
        if (FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFace() {
        // The face goes first, because FT_Done_FreeType also destroys the faces that still belong
        // to the library; releasing the face after that would touch freed memory.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FT_Face operator->() const { return face_; }
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

uint32_t tagOf(uint32_t index) { return tableTag(index); }

// The object's own part alone on a carrier, and back into a given object.
fontstest::Bytes storeEmbedded(fontstest::Carrier c, const RWCollectable& object) {
    // The bench passes a file or a stream depending on the carrier, and the pointer that is set
    // decides which saveGuts overload runs. Calling saveGuts directly writes only the object's
    // contents.
    return qvtest::CarrierBench().save(c, [&](RWFile* f, RWvostream* s) {
        if (f) object.saveGuts(*f);
        else object.saveGuts(*s);
    });
}
// By default each call gets a fresh bench. A caller that restores many times can pass its own with
// std::move: the parameter is a reference and the bench is used in place, so it can be handed in
// again on the next call.
bool restoreEmbedded(fontstest::Carrier c, const fontstest::Bytes& bytes, RWCollectable& object,
                     qvtest::CarrierBench&& bench = qvtest::CarrierBench()) {
    // The result tells whether the load succeeded, which the truncation test relies on to be false
    // for every incomplete store.
    return bench.load(c, bytes, [&](RWFile* f, RWvistream* s) {
        if (f) object.restoreGuts(*f);
        else object.restoreGuts(*s);
    });
}

}  // namespace

// --- Against FreeType on DejaVu Sans -----------------------------------------------

class DejaVuTest : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so no test sees the empty
    // bytes left when the font is missing.
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        bytes = readFile(kDejaVu);
    }
    Bytes bytes;
};

// Runs once with caching allowed and once without, so that the cached and the direct way of
// reading a table are both held to the same FreeType answers.
TEST_F(DejaVuTest, TablesHeaderValuesAndMetricsAgreeWithFreeType) {
    FreeTypeFace face(kDejaVu);
    ASSERT_TRUE(face.get());
    for (int32_t caching : {1, 0}) {
        Font font(bytes);
        font.imp->caching = caching;
        for (uint32_t i = 0; i < kTableCount; ++i) {
            FT_ULong length = 0;
            // A length of 0 with no buffer makes FreeType report the table's size without copying
            // anything; an error means that the font lacks the table.
            const bool present = FT_Load_Sfnt_Table(face.get(), tagOf(i), 0, nullptr, &length) == 0;
            // The reader answers 0 for a table that is absent, so the expected value falls back to
            // 0 rather than to an error code.
            EXPECT_EQ(font.file.tableLength(kFontObject, i), present ? length : 0) << i;
            GByteBuffer* table = nullptr;
            const uint32_t got = font.file.loadTable(kFontObject, i, 1, &table);
            Bytes mine = bufferBytes(table);
            if (!present) {
                EXPECT_EQ(got, 0u) << i;
                continue;
            }
            Bytes theirs(length);
            // The second call has a real length and fills the buffer, which the first call made it
            // possible to size exactly.
            FT_Load_Sfnt_Table(face.get(), tagOf(i), 0, theirs.data(), &length);
            EXPECT_EQ(got, length) << i;
            EXPECT_EQ(mine, theirs) << i;
            // A part read from the middle, and the very end.
            if (length >= 16) {
                uint8_t part[8];
                // The guard of 16 bytes keeps this read inside the table: at length 16 it starts
                // at 8 and ends exactly at 16.
                ASSERT_EQ(font.file.readTable(kFontObject, i, uint32_t(length / 2), 1, part, 8), 8u);
                EXPECT_EQ(0, std::memcmp(part, theirs.data() + length / 2, 8));
                EXPECT_EQ(font.file.readTable(kFontObject, i, uint32_t(length - 8), 1, part, 8), 8u);
                // Starting seven bytes before the end, an eight-byte read would need one byte too
                // many. It must give 0, not the seven bytes that exist: a read is all or nothing.
                EXPECT_EQ(font.file.readTable(kFontObject, i, uint32_t(length - 7), 1, part, 8), 0u);
            }
        }
        uint16_t count = 0;
        ASSERT_EQ(font.file.glyphCount(kFontObject, &count), 1);
        EXPECT_EQ(count, face->num_glyphs);
        int16_t box[4];
        // Success is reported as 8 here, not as 1 like the neighbouring calls; the box's four
        // 16-bit values take eight bytes.
        ASSERT_EQ(font.file.fontBoundingBox(kFontObject, &box[0], &box[1], &box[2], &box[3]), 8);
        EXPECT_EQ(box[0], face->bbox.xMin);
        EXPECT_EQ(box[1], face->bbox.yMin);
        EXPECT_EQ(box[2], face->bbox.xMax);
        EXPECT_EQ(box[3], face->bbox.yMax);
        // The structure belongs to the face and is valid only as long as the face is, so it is not
        // released here.
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_OS2));
        int16_t descender = 0;
        ASSERT_EQ(font.file.typoDescender(kFontObject, &descender), 1);
        EXPECT_EQ(descender, os2->sTypoDescender);
        // DejaVu has no vertical metrics.
        uint16_t advance = 0;
        int16_t bearing = 0;
        EXPECT_EQ(font.file.verticalMetrics(kFontObject, 3, &advance, &bearing), 0);
    }
}

// Walks each glyph of the font and takes one of three ways by what FreeType finds: a composite has
// its component list compared, a simple outline its left edge, and a glyph with neither must have
// no data. Metrics are checked for all three.
TEST_F(DejaVuTest, EveryGlyphsMetricsDataAndComponentsAgreeWithFreeType) {
    FreeTypeFace face(kDejaVu);
    ASSERT_TRUE(face.get());
    Font font(bytes);
    // The long metrics as FreeType hands out the table's bytes, decoded here.
    FT_ULong hmtxLength = 0;
    ASSERT_EQ(FT_Load_Sfnt_Table(face.get(), TTAG_hmtx, 0, nullptr, &hmtxLength), 0);
    Bytes hmtx(hmtxLength);
    FT_Load_Sfnt_Table(face.get(), TTAG_hmtx, 0, hmtx.data(), &hmtxLength);
    const uint32_t longMetrics = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_HHEA))->number_Of_HMetrics;
    uint32_t composites = 0;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        const uint16_t glyph = uint16_t(g);
        FT_Fixed ftAdvance = 0;
        ASSERT_EQ(FT_Get_Advance(face.get(), FT_UInt(g), FT_LOAD_NO_SCALE, &ftAdvance), 0);
        uint16_t advance = 0;
        int16_t bearing = 0;
        ASSERT_EQ(font.file.horizontalMetrics(kFontObject, glyph, &advance, &bearing), 1);
        EXPECT_EQ(advance, ftAdvance) << g;
        // The first longMetrics entries hold an advance and a bearing, four bytes together; the
        // glyphs after them have a two-byte bearing only. With 3 long entries, glyph 2's bearing
        // is at 2 * 4 + 2 = 10 and glyph 5's at 3 * 4 + 2 * 2 = 16.
        const size_t at = size_t(g) < longMetrics ? size_t(g) * 4 + 2 : longMetrics * 4 + (size_t(g) - longMetrics) * 2;
        ASSERT_LE(at + 2, hmtx.size());
        // The cast to int16_t is what makes bearings negative: the bytes FF FE join to 65534 and
        // become -2.
        EXPECT_EQ(bearing, int16_t((hmtx[at] << 8) | hmtx[at + 1])) << g;
        // The side bearing FreeType reports unscaled is the glyph box's left.
        ASSERT_EQ(FT_Load_Glyph(face.get(), FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
        GByteBuffer* data = nullptr;
        // The second argument alternates between 0 and 1, so that even and odd glyphs exercise
        // both settings within one pass.
        const uint32_t length = font.file.glyphData(kFontObject, g % 2, glyph, &data);
        Bytes mine = bufferBytes(data);
        ASSERT_EQ(mine.size(), length);
        // FT_LOAD_NO_RECURSE leaves a composite unexpanded. Without that flag FreeType would merge
        // the parts into one outline, and there would be no component list to compare with.
        if (face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE) {
            ++composites;
            // Sized to FreeType's count, and the return value is checked against the same count,
            // so a component too many or too few shows up before the indices are compared.
            std::vector<uint16_t> components(face->glyph->num_subglyphs);
            ASSERT_EQ(compositeComponents(mine.data(), length, components.data(), uint32_t(components.size())),
                      int32_t(face->glyph->num_subglyphs)) << g;
            for (FT_UInt s = 0; s < face->glyph->num_subglyphs; ++s) {
                FT_Int index = 0;
                FT_UInt flags = 0;
                FT_Int a1, a2;
                FT_Matrix m;
                FT_Get_SubGlyph_Info(face->glyph, s, &index, &flags, &a1, &a2, &m);
                EXPECT_EQ(components[s], index) << g;
            }
            // Preparing the glyph follows its components in turn, so this also covers the nested
            // lookups that the flat list above does not reach.
            EXPECT_EQ(font.file.prepareGlyph(kFontObject, glyph, 0, 0, 0, GTextMetrics()), 1);
        } else if (face->glyph->outline.n_points > 0) {
            // The recorded bearing and the outline's left edge agree to a unit.
            EXPECT_LE(std::abs(bearing - int32_t(face->glyph->metrics.horiBearingX)), 1) << g;
            // A simple glyph is told apart from a composite by its data alone, so no output array
            // is needed and the answer is 0 components.
            EXPECT_EQ(compositeComponents(mine.data(), length, nullptr, 0), 0);
        } else {
            EXPECT_EQ(length, 0u) << g;
        }
    }
    // Keeps the composite branch from passing by never being entered.
    EXPECT_GT(composites, 100u);
}

TEST_F(DejaVuTest, UnicodeCodesMapLikeFreeTypesUnicodeSubtable) {
    FreeTypeFace face(kDejaVu);
    ASSERT_TRUE(face.get());
    FT_CharMap unicode = nullptr;
    // The subtable is chosen explicitly because FreeType may select a different one by default,
    // such as one for full 32-bit codes, and the comparison would then be between two different
    // maps.
    for (FT_Int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 1) unicode = face->charmaps[i];
    ASSERT_TRUE(unicode);
    ASSERT_EQ(FT_Set_Charmap(face.get(), unicode), 0);
    Font font(bytes);
    uint32_t mapped = 0;
    // The counter is wider than the codes it produces: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const uint16_t g = font.file.glyphIndex(kFontObject, 0, uint16_t(c), 16);
        ASSERT_EQ(g, FT_Get_Char_Index(face.get(), c)) << std::hex << c;
        // Counts the codes that have a glyph, so that the check after the loop fails if both sides
        // answered 0 throughout.
        mapped += g != 0;
        // DejaVu has no "mort" and no 'vert': vertical lookups give the same glyph.
        if (c % 97 == 0) {
            EXPECT_EQ(font.file.glyphIndex(kFontObject, 1, uint16_t(c), 16), g);
        }
    }
    EXPECT_GT(mapped, 3000u);
    // Glyph indices pass through below the glyph count; above it they are codes.
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0x41, 1), 0x41);
}

TEST_F(DejaVuTest, SingleByteCodesAreConvertedThroughTheCodePage) {
    // Not used by name below; it only has to exist while the font is used and until the converter
    // has been released.
    GOSFactoryNT factory;
    Font font(bytes);
    FreeTypeFace face(kDejaVu);
    // Windows-1252: 0x80 is the euro sign, 0xE9 e acute; code 3 is never converted.
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0x80, 4), FT_Get_Char_Index(face.get(), 0x20AC));
    // 0xE9 is the same number in Windows-1252 and in Unicode, so this line alone would pass
    // without any conversion. The euro sign, 0x80 against 0x20AC, is what proves that the code
    // page was applied.
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0xE9, 4), FT_Get_Char_Index(face.get(), 0xE9));
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0x80, 3), 0);
    // Done as the last statement, so that the shared converter goes away while the factory is
    // still alive; the locals are destroyed only afterwards.
    GCodePageConverter::destroyInstance();
}

// Caching set to 0 comes first and has to give the same result as 1: preload fills the caches even
// for an implementation that otherwise keeps nothing.
TEST_F(DejaVuTest, PreloadCachesItsTablesAndGlyphZeroOnce) {
    for (int32_t caching : {0, 1}) {
        Font font(bytes);
        font.imp->caching = caching;
        ASSERT_EQ(font.file.preload(kFontObject, 0), 1);
        GTTTableCache* tables = font.imp->tableCache();
        ASSERT_TRUE(tables);
        for (uint32_t i : {kTableCmap, kTableMaxp, kTableMort, kTableName, kTableOS2, kTableCvt, kTableHead,
                           kTableFpgm, kTableHhea, kTableHmtx, kTableVhea, kTableVmtx, kTableGSUB, kTablePrep})
            EXPECT_TRUE(tables->isPresent(i)) << i;
        // These stay out of the cache after a preload, so they are first fetched when something
        // asks for them.
        for (uint32_t i : {kTableGlyf, kTablePost, kTableKern, kTablePCLT}) EXPECT_FALSE(tables->isPresent(i)) << i;
        // Absent ones are known absent, without asking the platform.
        const uint32_t before = font.imp->lengthCalls;
        EXPECT_EQ(font.file.tableLength(kFontObject, kTableMort), 0u);
        EXPECT_EQ(font.imp->lengthCalls, before);
        ASSERT_TRUE(font.imp->glyphCache());
        EXPECT_TRUE(font.imp->glyphCache()->find(0));
        // Both counters are taken after the first preload. The second call passes a different
        // encoding, 17 instead of 0, and must still neither load anything from the platform nor
        // change the caches.
        const uint32_t loads = font.imp->loadCalls, changes = font.imp->changeCount();
        EXPECT_EQ(font.file.preload(kFontObject, 17), 1);
        EXPECT_EQ(font.imp->loadCalls, loads);
        EXPECT_EQ(font.imp->changeCount(), changes);
    }
}

// Feeds damaged copies of a real font to the fuzz entry point. Returning 0 is only part of the
// check: a crash or an endless loop in the reader fails the test as well.
TEST_F(DejaVuTest, EveryTruncationAndSeededMutationsEndCleanly) {
    // Cuts at and around every table's edges and a spread of other lengths.
    std::vector<size_t> cuts;
    // The number of tables is the big-endian 16-bit value at byte 4 of the font header.
    const uint32_t n = (uint32_t(bytes[4]) << 8) | bytes[5];
    for (uint32_t i = 0; i < n; ++i) {
        // Directory records follow the 12-byte header and take 16 bytes each, with the table's
        // offset at byte 8 and its length at byte 12 of the record. Record 2, for example, starts
        // at 12 + 32 = 44.
        const uint8_t* r = bytes.data() + 12 + 16 * i;
        const size_t offset = (size_t(r[8]) << 24) | (size_t(r[9]) << 16) | (size_t(r[10]) << 8) | r[11];
        const size_t length = (size_t(r[12]) << 24) | (size_t(r[13]) << 16) | (size_t(r[14]) << 8) | r[15];
        for (size_t d : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
            cuts.push_back(offset + d);
            // The smaller of d and the length is taken off, so a cut does not land before the
            // table's start. For a table of 2 bytes and d = 7 the cut falls on the table's offset
            // itself.
            cuts.push_back(offset + length - std::min(d, length));
        }
    }
    // Adds every length from an empty file through the whole directory and one byte beyond it:
    // with n tables the last cut is 12 + 16 * n + 1.
    for (size_t c = 0; c < 12 + 16 * n + 2; ++c) cuts.push_back(c);
    // Cuts just behind the last table can lie past the end of the file; the size check drops them.
    for (size_t c : cuts)
        if (c <= bytes.size()) {
            EXPECT_EQ(qvFuzzTrueType(bytes.data(), c), 0);
        }
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 24; ++round) {
        Bytes mutated = bytes;
        for (int k = 0; k < 16; ++k) {
            // Aim at the directory and the small tables as often as at the rest.
            const size_t at = (k % 2) ? random() % mutated.size() : random() % 4096;
            // The low byte of the random number is stored, and it may happen to equal the old one.
            // A round therefore changes up to 16 bytes, not exactly 16.
            mutated[at] = uint8_t(random());
        }
        EXPECT_EQ(qvFuzzTrueType(mutated.data(), mutated.size()), 0);
    }
}

// First reads the font's own substitution table by hand to show that it has the layout in
// question, and then checks what the reader does with it. If a newer font were laid out
// differently, the type check would fail and tell the two causes apart.
TEST(DroidFallbackTest, ExtensionVertLookupLeavesCodesUnchanged) {
    if (!std::filesystem::exists(kDroid)) GTEST_SKIP() << "fonts-droid-fallback is not installed";
    const Bytes bytes = readFile(kDroid);
    Font font(bytes);
    GByteBuffer* gsubTable = nullptr;
    ASSERT_GT(font.file.loadTable(kFontObject, kTableGSUB, 1, &gsubTable), 0u);
    const Bytes g = bufferBytes(gsubTable);
    // The font's first 'vert' feature starts with an extension lookup (type 7).
    auto u16 = [&](size_t at) { return at + 2 <= g.size() ? uint16_t((g[at] << 8) | g[at + 1]) : uint16_t(0); };
    // The table's header keeps the offset of the feature list at byte 6 and that of the lookup
    // list at byte 8, both counted from the start of the table.
    const size_t features = u16(6), lookups = u16(8);
    uint16_t firstLookupType = 0;
    for (size_t i = 0; i < u16(features); ++i) {
        // The list is a two-byte count and then records of six bytes: a four-byte tag and a
        // two-byte offset. Record 1 is thus at features + 8.
        const size_t r = features + 2 + 6 * i;
        if (r + 6 > g.size() || std::memcmp(&g[r], "vert", 4) != 0) continue;
        // The offset in a record counts from the feature list, not from the start of the table.
        const size_t feature = features + u16(r + 4);
        ASSERT_GT(u16(feature + 2), 0);
        // Reads in two steps. The feature's first lookup index, at feature + 4, selects an entry
        // in the lookup list, and that entry is an offset from the list to the lookup, whose first
        // field is its type. Index 3 has its entry at lookups + 2 + 6.
        firstLookupType = u16(lookups + u16(lookups + 2 + 2 * u16(feature + 4)));
        // Stops at the first match even if more features carry the same tag, as the first one
        // decides what the reader does.
        break;
    }
    EXPECT_EQ(firstLookupType, 7);
    // The vertical forms of CJK punctuation are reached through an
    // extension lookup only: the vertical flag changes nothing.
    for (uint16_t c : {0x3001, 0x3002, 0xFF08, 0xFF09, 0x300C, 0x3010, 0x4E00}) {
        const uint16_t g = font.file.glyphIndex(kFontObject, 0, c, 16);
        // Without this a character missing from the font would give 0 both ways, and the
        // comparison that follows would prove nothing.
        EXPECT_NE(g, 0) << std::hex << c;
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 1, c, 16), g) << std::hex << c;
    }
}

// --- Synthetic fonts -------------------------------------------------------------

// The fixture writer's fonts open in FreeType with what they were given.
TEST(TrueTypeFixtureTest, FixturesAreFontsToFreeType) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const Bytes plain = basicFont().build();
    const Bytes renamed = renamedFont(u"Other Family", true).build();
    const Bytes ttc = FontBuilder::collection({plain, renamed});
    struct Case {
        const Bytes* bytes;
        FT_Long index;
        const char* family;
    };
    // The cases point at the three byte arrays, which must outlive the loop. FreeType does not
    // copy a memory font either: it reads from these bytes until the face is released.
    for (Case c : {Case{&plain, 0, "Fixture Sans"}, Case{&renamed, 0, "Other Family"}, Case{&ttc, 0, "Fixture Sans"},
                   Case{&ttc, 1, "Other Family"}}) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, c.bytes->data(), FT_Long(c.bytes->size()), c.index, &face), 0);
        EXPECT_STREQ(face->family_name, c.family);
        EXPECT_EQ(face->num_glyphs, 8);
        // The address identifies the collection: both of its members report two faces, while a
        // font opened alone reports one.
        EXPECT_EQ(face->num_faces, c.bytes == &ttc ? 2 : 1);
        EXPECT_EQ(FT_Get_Char_Index(face, 'D'), 5u);
        ASSERT_EQ(FT_Load_Glyph(face, 6, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
        // Counts the direct components only, 5 and 3; those inside glyph 5 are not included
        // because the glyph was loaded without recursion.
        EXPECT_EQ(face->glyph->num_subglyphs, 2u);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST(TrueTypeFixtureTest, BasicFontReadsWithShortAndLongLoca) {
    for (bool longLoca : {false, true}) {
        const Bytes bytes = basicFont(longLoca).build();
        Font font(bytes);
        EXPECT_EQ(font.file.hasRequiredTables(kFontObject), 1);
        // The offset is the same whether or not the format was already known.
        Font fresh(bytes);
        EXPECT_EQ(fresh.file.glyphOffset(kFontObject, 2), font.file.glyphOffset(kFontObject, 2));
        // 0 is what glyphOffset answers on failure, so the equality above would also hold if both
        // handles had failed.
        EXPECT_NE(font.file.glyphOffset(kFontObject, 2), 0u);
        EXPECT_EQ(font.imp->indexToLocFormat(), longLoca ? 1 : 0);
        uint16_t advance = 0;
        int16_t bearing = 0;
        struct Case {
            uint16_t glyph, advance;
            int16_t bearing;
        };
        // Glyphs 4 and 7 have the same advance as glyph 3 but bearings of their own, as in the
        // part of "hmtx" that lists bearings only.
        for (Case c : {Case{0, 500, 10}, Case{3, 800, 40}, Case{4, 800, -1}, Case{7, 800, -4}}) {
            ASSERT_EQ(font.file.horizontalMetrics(kFontObject, c.glyph, &advance, &bearing), 1);
            EXPECT_EQ(advance, c.advance) << c.glyph;
            EXPECT_EQ(bearing, c.bearing) << c.glyph;
        }
        EXPECT_EQ(font.file.horizontalMetrics(kFontObject, 8, &advance, &bearing), 0) << "past hmtx";
        // The empty glyph: length 0, an empty buffer; cached without data so
        // that "loca" is asked again.
        GByteBuffer* data = nullptr;
        // An empty glyph gives length 0 but still a buffer, which the caller has to delete. A
        // glyph that cannot be read because of a damaged "head" gives length 0 and no buffer.
        EXPECT_EQ(font.file.glyphData(kFontObject, 1, 4, &data), 0u);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->length(), 0u);
        delete data;
        ASSERT_TRUE(font.imp->glyphCache() && font.imp->glyphCache()->find(4));
        EXPECT_EQ(font.imp->glyphCache()->find(4)->dataLength(), 0u);
        // Composites: glyph 6 holds 5 (which holds 1 and 2) and 3.
        GTextMetrics metrics;
        EXPECT_EQ(font.file.prepareGlyph(kFontObject, 6, 'E', 16, 0, metrics), 1);
        for (uint16_t g : {6, 5, 1, 2, 3}) EXPECT_TRUE(font.imp->glyphCache()->find(g)) << g;
        // Only the glyphs reached from 6 are loaded; 7 is in the font but nothing refers to it.
        EXPECT_FALSE(font.imp->glyphCache()->find(7));
        ASSERT_EQ(font.imp->outlineRequests.size(), 1u);
        EXPECT_EQ(font.imp->outlineRequests[0], uint32_t('E')) << "option 0 asks by code";
        EXPECT_EQ(font.file.prepareGlyph(kFontObject, 6, 'E', 16, 17, metrics), 1);
        EXPECT_EQ(font.imp->outlineRequests.back(), 6u) << "options 1 and 16-23 ask by glyph";
        // The space is glyph 4, which shifts the letters after it: A to C are 1 to 3, and D starts
        // again at 5. F has no entry and gives 0.
        const std::map<uint16_t, uint16_t> expected = {{' ', 4}, {'A', 1}, {'E', 6}, {'F', 0}};
        for (auto [c, g] : expected) EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, c, 16), g) << c;
    }
}

TEST(TrueTypeFixtureTest, TableCachingEdges) {
    struct Case {
        uint32_t length;
        bool cachedWhole;
    };
    // A table below 250000 bytes is cached whole on its first read; from 250000 on each part is
    // read from the platform. The two lengths lie on either side of that limit.
    for (Case c : {Case{249999, true}, Case{250000, false}}) {
        FontBuilder f = basicFont();
        Bytes big(c.length);
        // Gives neighbouring bytes different values, so a read shifted by one is noticed.
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
        f.table("kern", big);
        Font font(f.build());
        uint8_t b[4];
        ASSERT_EQ(font.file.readTable(kFontObject, kTableKern, c.length - 4, 1, b, 4), 4u);
        // The read covers the last four bytes, so b[3] is the byte at length - 1. For 249999 that
        // is 249998 * 7 = 1749986, whose low byte is 226.
        EXPECT_EQ(b[3], uint8_t((c.length - 1) * 7));
        EXPECT_EQ(font.file.readTable(kFontObject, kTableKern, c.length - 3, 1, b, 4), 0u) << "one byte past";
        // In 32 bits, 0xFFFFFFFF + 4 wraps to 3, which would look like a position well inside the
        // table. The bounds check has to reject the offset before such a sum can mislead it.
        EXPECT_EQ(font.file.readTable(kFontObject, kTableKern, 0xFFFFFFFFu, 1, b, 4), 0u) << "no wrap-around";
        // The cache object need not exist when nothing has been kept, so the pointer is tested
        // before it is asked.
        const bool cached = font.imp->tableCache() && font.imp->tableCache()->isPresent(kTableKern);
        EXPECT_EQ(cached, c.cachedWhole) << c.length;
        const uint32_t reads = font.imp->readCalls;
        ASSERT_EQ(font.file.readTable(kFontObject, kTableKern, 10, 1, b, 4), 4u);
        // The small table is answered from memory without a platform read; the large one costs one
        // more read for this request.
        EXPECT_EQ(font.imp->readCalls, reads + (c.cachedWhole ? 0 : 1));
        GByteBuffer* whole = nullptr;
        // Loading the whole table works for both sizes: the limit affects what is kept, not what
        // can be had.
        EXPECT_EQ(font.file.loadTable(kFontObject, kTableKern, 1, &whole), c.length);
        EXPECT_EQ(bufferBytes(whole), big);
    }
    // A zero-length table is cached as absent; tableLength then answers 0
    // without asking the platform.
    FontBuilder f = basicFont();
    f.table("PCLT", Bytes());
    Font font(f.build());
    uint8_t b[2];
    EXPECT_EQ(font.file.readTable(kFontObject, kTablePCLT, 0, 1, b, 2), 0u);
    ASSERT_TRUE(font.imp->tableCache() && font.imp->tableCache()->isPresent(kTablePCLT));
    // Taken once the table's absence is in the cache. The same count after tableLength and
    // loadTable shows that neither went back to the platform.
    const uint32_t calls = font.imp->lengthCalls;
    EXPECT_EQ(font.file.tableLength(kFontObject, kTablePCLT), 0u);
    GByteBuffer* none = nullptr;
    EXPECT_EQ(font.file.loadTable(kFontObject, kTablePCLT, 1, &none), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(font.imp->lengthCalls, calls);
    // Without caching allowed nothing is kept.
    Font plain(f.build());
    // Has to be set before the first read, since it decides whether that read leaves a cache
    // behind.
    plain.imp->caching = 0;
    EXPECT_EQ(plain.file.readTable(kFontObject, kTableHead, 0, 1, b, 2), 2u);
    EXPECT_EQ(plain.imp->tableCache(), nullptr);
}

TEST(TrueTypeFixtureTest, DamagedLocaAndCompositesFailCleanly) {
    FontBuilder f = basicFont();
    // Glyph 1 lies before glyph 0 (a decreasing pair); glyph 3 refers to
    // itself; glyph 2 is a composite cut inside its first record; glyph 7
    // nests through 5 back to 7.
    std::vector<Bytes> glyphs = {simpleGlyph(0, 0, 10, 10), simpleGlyph(0, 0, 10, 10), compositeGlyph({1}),
                                 compositeGlyph({1, 3}),    Bytes(),                   compositeGlyph({7}),
                                 compositeGlyph({2}),       compositeGlyph({5})};
    // A composite has ten header bytes, and each record begins with two bytes of flags and two of
    // glyph index. Fourteen bytes thus end right after the index, before the component's
    // arguments.
    glyphs[2].resize(14);
    auto [glyf, locaTable] = glyphTables(glyphs, true);
    // Long entries take four bytes, so entry 1 is at byte 4; a high half of 0 and a low half of 72
    // make it offset 72.
    runtime::putBigEndian16(locaTable.data() + 4, 0), runtime::putBigEndian16(locaTable.data() + 6, 72);  // glyph 1 starts after glyph 2 does
    f.table("glyf", glyf);
    f.table("loca", locaTable);
    // The last argument is the format, 1 for long offsets. It must match the long "loca" built
    // above, or the failures below would come from misread offsets and not from the intended
    // damage.
    f.table("head", head(0, 0, 1, 1, 1));
    Font font(f.build());
    GByteBuffer* data = nullptr;
    EXPECT_EQ(font.file.glyphData(kFontObject, 0, 1, &data), 0u) << "decreasing loca pair";
    delete data;
    GTextMetrics m;
    EXPECT_EQ(font.file.prepareGlyph(kFontObject, 3, 0, 0, 0, m), 0) << "self-reference";
    EXPECT_EQ(font.file.prepareGlyph(kFontObject, 2, 0, 0, 0, m), 0) << "cut record";
    EXPECT_EQ(font.file.prepareGlyph(kFontObject, 7, 0, 0, 0, m), 0) << "cycle";
    EXPECT_EQ(font.file.prepareGlyph(kFontObject, 9, 0, 0, 0, m), 0) << "beyond loca";
    EXPECT_EQ(font.file.glyphOffset(kFontObject, 40), 0u);
    // A pair reaching past "glyf" (glyph 1 ends at 3.75 GB) fails before a
    // block of that length is asked for.
    {
        FontBuilder far = basicFont(true);
        // Byte 8 is the high half of long entry 2, which is where glyph 1 ends. 0xF000 there makes
        // the offset at least 0xF0000000, or 4026531840 bytes.
        runtime::putBigEndian16((*far.find("loca")).data() + 8, 0xF000);
        Font ff(far.build());
        GByteBuffer* d = nullptr;
        const uint32_t before = runtime::heapStatistics().totalRequested;
        EXPECT_EQ(ff.file.glyphData(kFontObject, 0, 1, &d), 0u) << "pair past glyf";
        // The difference of the running totals is what this one call asked of the heap. Less than
        // 1 MiB proves that the length was checked before any allocation.
        EXPECT_LT(runtime::heapStatistics().totalRequested - before, 1u << 20) << "no block of the damaged length";
        delete d;
    }
    // A chain deeper than the nesting limit fails, one within it succeeds.
    for (uint32_t depth : {kMaxComponentDepth - 1, kMaxComponentDepth + 2}) {
        std::vector<Bytes> chain = {simpleGlyph(0, 0, 1, 1)};
        // Glyph i refers to glyph i - 1, down to the simple glyph 0. Preparing glyph number depth
        // therefore descends exactly depth levels.
        for (uint32_t i = 1; i <= depth; ++i) chain.push_back(compositeGlyph({uint16_t(i - 1)}));
        auto [g2, l2] = glyphTables(chain, false);
        FontBuilder deep = basicFont();
        // The glyph count has to follow the chain's length, since the chain replaces the basic
        // font's eight glyphs.
        deep.table("glyf", g2), deep.table("loca", l2), deep.table("maxp", maxp(uint16_t(chain.size())));
        Font d(deep.build());
        EXPECT_EQ(d.file.prepareGlyph(kFontObject, uint16_t(depth), 0, 0, 0, m), depth < kMaxComponentDepth ? 1 : 0);
    }
    // Zero metric counts and short tables answer 0.
    FontBuilder zero = basicFont();
    zero.table("hhea", metricsHeader(0));
    // Forty bytes end before both fields that are needed: the first character index at byte 64 and
    // the typographic descender at byte 70.
    zero.table("OS/2", Bytes(40, 0));
    // Four bytes hold the version only; the glyph count would start at byte 4.
    zero.table("maxp", Bytes(4, 0));
    Font z(zero.build());
    uint16_t a;
    int16_t s;
    EXPECT_EQ(z.file.horizontalMetrics(kFontObject, 0, &a, &s), 0);
    EXPECT_EQ(z.file.typoDescender(kFontObject, &s), 0);
    EXPECT_EQ(z.file.glyphCount(kFontObject, &a), 0);
    EXPECT_EQ(z.file.glyphIndex(kFontObject, 0, 'A', 16), 0) << "OS/2 shorter than its fields";
}

// A "head" whose glyph-location format is neither 0 (short offsets) nor 1
// (long) is damaged: no glyph's data can be had (read as short offsets,
// the pairs were slices of other glyphs' data).
TEST(TrueTypeFixtureTest, ALocaFormatOtherThanShortOrLongGivesNoGlyphData) {
    for (const uint16_t format : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(7), uint16_t(0xFF)}) {
        SCOPED_TRACE(format);
        // Only format 1 gets a long "loca". The others keep short offsets, so the table itself is
        // sound and the format number in "head" is all that differs from a good font.
        FontBuilder f = basicFont(format == 1);
        f.table("head", head(0, 0, 1, 1, format));
        Font font(f.build());
        GByteBuffer* data = nullptr;
        const uint32_t length = font.file.glyphData(kFontObject, 0, 1, &data);
        EXPECT_EQ(length != 0, format <= 1);
        // The pointer is checked as well as the length because an empty glyph also has length 0;
        // only the missing buffer marks the failure.
        EXPECT_EQ(data != nullptr, format <= 1) << "a damaged head gives no buffer, not an empty glyph";
        delete data;
        GTextMetrics m;
        EXPECT_EQ(font.file.prepareGlyph(kFontObject, 1, 0, 0, 0, m), format <= 1 ? 1 : 0);
        EXPECT_EQ(font.file.glyphOffset(kFontObject, 2) != 0, format <= 1);
    }
}

TEST(TrueTypeFixtureTest, CmapChoiceAndConversionRules) {
    // Each of the three codes leads to a different glyph, so the result shows which code was
    // looked up: 3 means that 0x41 was raised to 0xF041, 1 that it was used as it stood.
    std::map<uint16_t, uint16_t> sym = {{0xF041, 3}, {0x141, 2}, {0x41, 1}};
    struct Case {
        const char* what;
        std::vector<std::tuple<uint16_t, uint16_t, Bytes>> subtables;
        uint16_t first;
        uint16_t code, encoding, expected;
    };
    const Bytes f4 = cmapFormat4(sym);
    // Encoding 1 passes glyph indices. With eight glyphs, 0x05 is below the count and is returned
    // unchanged, while 0x41 is 65 and is treated as a code: it is raised to 0xF041 because the
    // first character is 0xF020, and gives glyph 3.
    std::vector<Case> cases = {
        {"symbol, low code gets F000", {{3, 0, f4}}, 0xF020, 0x41, 3, 3},
        {"symbol, code above 255 unchanged", {{3, 0, f4}}, 0xF020, 0x141, 3, 2},
        {"unicode with F000 first char", {{3, 1, f4}}, 0xF020, 0x41, 4, 3},
        {"unicode code 16 unchanged", {{3, 1, f4}}, 0xF020, 0x41, 16, 1},
        {"unicode code 3 unchanged", {{3, 1, f4}}, 0xF020, 0x41, 3, 1},
        {"only platform 1", {{1, 0, f4}}, 0x20, 0x41, 16, 0},
        {"encoding 10 taken, format unsupported", {{3, 10, cmapFormat4(sym)}}, 0x20, 0x41, 16, 0},
        {"first platform-3 record kept when no better", {{3, 0, f4}, {3, 1, cmapFormat4({{0x41, 5}})}}, 0xF020, 0x41, 3, 3},
        {"unicode replaces symbol for other codes", {{3, 0, f4}, {3, 1, cmapFormat4({{0x41, 5}})}}, 0x20, 0x41, 16, 5},
        {"glyph index below the glyph count", {{3, 1, f4}}, 0xF020, 0x05, 1, 5},
        {"glyph index beyond the count is a code", {{3, 1, f4}}, 0xF020, 0x41, 1, 3},
        {"ranges format 4", {{3, 1, cmapFormat4({{0x41, 9}, {0x42, 4}, {0x43, 7}}, true)}}, 0, 0x42, 16, 4},
    };
    // Format 12 in an encoding-10 record stays unsupported.
    Bytes f12 = cmapFormat4(sym);
    runtime::putBigEndian16(f12.data() + 0, 12);
    // Replaces the subtable of the encoding-10 case by position, so that case has to remain the
    // seventh in the list; one inserted before it would shift the index.
    cases[6].subtables = {{3, 10, f12}};
    for (const Case& c : cases) {
        FontBuilder f = basicFont();
        f.table("cmap", cmap(c.subtables));
        // The first character index given here decides whether F000 is added in the platform 3,
        // encoding 1 cases: 0xF020 turns the addition on for encoding 4 but not for 3 or 16.
        f.table("OS/2", os2(c.first, 0xF0FF, 0));
        Font font(f.build());
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, c.code, c.encoding), c.expected) << c.what;
    }
    // Without OS/2 or cmap, every code gives 0.
    for (const char* missing : {"OS/2", "cmap"}) {
        FontBuilder f = basicFont();
        f.remove(missing);
        f.table("mort", mort({{0, 7}}));  // would turn glyph 0 into 7
        Font font(f.build());
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 'A', 16), 0) << missing;
        // The vertical flag would send glyph 0 through "mort" and turn it into 7. Getting 0 shows
        // that the lookup ends before any substitution.
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 1, 'A', 16), 0) << missing;
    }
}

TEST(TrueTypeFixtureTest, Format4ScanAndHalvingAgreeAndFormat2Maps) {
    // Each group of three codes lies 0x40 from the next, so no two groups can join into one range,
    // and the closing segment of format 4 makes up the full number. Group 1 has code 0x142, for
    // example, mapped to 1 + 5 + 4 = 10.
    for (uint16_t segments : {5, 7, 8, 40}) {
        std::map<uint16_t, uint16_t> map;
        for (uint16_t s = 0; s < segments - 1; ++s)
            for (uint16_t k = 0; k < 3; ++k) map[uint16_t(0x100 + 0x40 * s + k)] = uint16_t(1 + 5 * s + 2 * k);
        const Bytes sub = cmapFormat4(map);
        const Bytes table = cmap({{3, 1, sub}});
        for (uint32_t c = 0; c < 0x10000; ++c) {
            auto it = map.find(uint16_t(c));
            // The subtable starts at 12: four bytes of "cmap" header and one eight-byte record.
            // All 65536 codes are tried, so the gaps between the groups are checked to give 0 too.
            ASSERT_EQ(cmapFormat4Lookup(table.data(), uint32_t(table.size()), 12, uint16_t(c)),
                      it == map.end() ? 0 : it->second) << segments << " " << c;
        }
    }
    // Mixes one-byte codes with two-byte ones under the lead bytes 0x81 and 0x9F, as format 2
    // keeps them in separate ranges.
    std::map<uint16_t, uint16_t> dbcs = {{0x20, 3}, {0x41, 1}, {0x8140, 7}, {0x8141, 8}, {0x9F50, 2}};
    FontBuilder f = basicFont();
    f.table("cmap", cmap({{3, 2, cmapFormat2(dbcs)}}));
    Font font(f.build());
    // Shift-JIS codes in a format-2 subtable of encoding 2.
    for (auto [c, g] : dbcs) EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, c, 17), g) << std::hex << c;
    // The lead byte 0x81 is known but the second byte 0x42 is not mapped; the next line tries a
    // one-byte code that is missing.
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0x8142, 17), 0);
    EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, 0x42, 17), 0);
}

TEST(TrueTypeFixtureTest, VerticalSubstitutionThroughMortOrGsub) {
    // Two features share the tag: the first uses lookup 0, which turns glyph 1 into 7 and 3 into
    // 2, and the second uses lookup 1, which turns 2 into 5. Since only the first counts, 'A'
    // becomes 7 and 'B' stays 2.
    const auto gsubVert = gsub({{"liga", {1}}, {"vert", {0}}, {"vert", {1}}},
                               {GsubLookup{1, {{1, 7}, {3, 2}}}, GsubLookup{1, {{2, 5}}}});
    struct Case {
        const char* what;
        Bytes mortTable, gsubTable;
        uint16_t code, expected;
    };
    Bytes badMort = mort({{1, 7}});
    // One altered byte is enough for the table not to be used. The substitution table supplied
    // beside it would turn 'A' into 7, so an answer of 1 shows that it was not tried instead.
    badMort[19] = 2;
    // In the delta case 'C' is glyph 3, inside the range 2 to 3, and 3 + 10 gives 13. The font has
    // only eight glyphs, so a substituted glyph is not held to the glyph count.
    const std::vector<Case> cases = {
        {"mort pair", mort({{1, 7}, {2, 3}}), Bytes(), 'B', 3},
        {"mort without a pair", mort({{1, 7}}), Bytes(), 'C', 3},
        {"mort off template: GSUB not consulted", badMort, gsubVert, 'A', 1},
        {"first vert only", Bytes(), gsubVert, 'A', 7},
        {"first vert only, not the second", Bytes(), gsubVert, 'B', 2},
        {"coverage index beyond the substitutes", Bytes(), gsub({{"vert", {0}}}, {GsubLookup{1, {{1, 7}}}}), 'A', 7},
        {"delta format over a range", Bytes(),
         gsub({{"vert", {0}}}, {GsubLookup{1, {}, true, 10, 2, 3}}), 'C', 13},
        {"a type-7 lookup first ends the search", Bytes(),
         gsub({{"vert", {0, 1}}}, {GsubLookup{7, {}}, GsubLookup{1, {{1, 7}}}}), 'A', 1},
        {"lookup index beyond the list", Bytes(), gsub({{"vert", {5}}}, {GsubLookup{1, {{1, 7}}}}), 'A', 1},
    };
    for (const Case& c : cases) {
        FontBuilder f = basicFont();
        // An empty byte array stands for a table that is left out altogether, not for one of
        // length zero.
        if (!c.mortTable.empty()) f.table("mort", c.mortTable);
        if (!c.gsubTable.empty()) f.table("GSUB", c.gsubTable);
        Font font(f.build());
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 1, c.code, 16), c.expected) << c.what;
        // Without the vertical flag no case may change the glyph. The formula gives 1 to 3 for A
        // to C and does not hold from D on, so the cases keep to those three letters.
        EXPECT_EQ(font.file.glyphIndex(kFontObject, 0, c.code, 16), uint16_t(c.code - 'A' + 1)) << c.what;
    }
}

TEST(TrueTypeFixtureTest, ShiftJisPreloadAndOutlineCaching) {
    FontBuilder f = basicFont();
    // Code 0xA5 leads to composite glyph 6, so preloading that code under encoding 17 brings in 5,
    // 1, 2 and 3 too. Glyph 7 is reached by none of these codes and stays out of the cache.
    f.table("cmap", cmap({{3, 2, cmapFormat2({{0x41, 1}, {0xA5, 6}, {0x8140, 2}})}}));
    Font font(f.build());
    ASSERT_EQ(font.file.preload(kFontObject, 17), 1);
    for (uint16_t g : {0, 6, 5, 1, 2, 3}) EXPECT_TRUE(font.imp->glyphCache()->find(g)) << g;
    EXPECT_FALSE(font.imp->glyphCache()->find(7));
    EXPECT_EQ(font.imp->outlineCalls, 0u) << "preload caches no outline";
    // Outlines: the first request asks the platform and caches, the next
    // comes from the cache.
    GTextMetrics m;
    GByteBuffer* out = nullptr;
    EXPECT_EQ(font.file.glyphOutline(kFontObject, 1, 3, 'C', &out, 0, 0, m), 4u);
    // Each successful request hands out a buffer that the caller deletes, whether it came from the
    // platform or from the cache.
    delete out;
    EXPECT_EQ(font.file.glyphOutline(kFontObject, 1, 3, 'C', &out, 0, 0, m), 4u);
    uint32_t request = 0;
    ASSERT_TRUE(out && out->length() == 4);
    std::memcpy(&request, out->data(), 4);
    // The test implementation returns the number it was asked for as the outline. It is 3, the
    // glyph, and not the code 'C', and it comes unchanged out of the cache.
    EXPECT_EQ(request, 3u);
    delete out;
    EXPECT_EQ(font.imp->outlineCalls, 1u);
    EXPECT_EQ(font.file.cachedGlyphOutline(3, &out), 1);
    delete out;
    EXPECT_EQ(font.file.cachedGlyphOutline(7, &out), 0);
    // The pointer still held the deleted buffer of the previous call, so a miss has to reset it to
    // null and not just report 0.
    EXPECT_EQ(out, nullptr);
    // Given blocks: an outline added to a node that has data; data kept.
    uint8_t bytes[3] = {1, 2, 3};
    // The buffer is passed on without keeping a pointer to it; what the cache hands back
    // afterwards is deleted separately by bufferBytes.
    font.file.cacheGlyph(7, nullptr, new GByteBuffer(bytes, 3, false));
    ASSERT_EQ(font.file.cachedGlyphOutline(7, &out), 1);
    EXPECT_EQ(bufferBytes(out), Bytes({1, 2, 3}));
}

TEST(TrueTypeFixtureTest, CollectionMembersAreReadSeparately) {
    FontBuilder second = basicFont(true);
    second.table("maxp", maxp(8));
    // The second member differs from the first in its bounding box and its offset format. A reader
    // that took "head" from the wrong member would show the wrong left edge or fail on the glyph
    // data below.
    second.table("head", head(-5, -6, 7, 8, 1));
    const Bytes ttc = FontBuilder::collection({basicFont().build(), second.build()});
    Font a(ttc, 0), b(ttc, 1);
    int16_t box[4];
    ASSERT_EQ(b.file.fontBoundingBox(kFontObject, &box[0], &box[1], &box[2], &box[3]), 8);
    EXPECT_EQ(box[0], -5);
    ASSERT_EQ(a.file.fontBoundingBox(kFontObject, &box[0], &box[1], &box[2], &box[3]), 8);
    EXPECT_EQ(box[0], -100);
    for (Font* f : {&a, &b}) {
        EXPECT_EQ(f->file.glyphIndex(kFontObject, 0, 'D', 16), 5);
        GByteBuffer* d1 = nullptr;
        EXPECT_GT(f->file.glyphData(kFontObject, 0, 1, &d1), 0u);
        delete d1;
    }
}

TEST(TrueTypeFixtureTest, EveryTruncationAndSeededMutationsOfTheFixturesEndCleanly) {
    std::vector<Bytes> fixtures = {basicFont().build(), basicFont(true).build()};
    FontBuilder v = basicFont();
    v.table("GSUB", gsub({{"vert", {0}}}, {GsubLookup{1, {{1, 7}}}}));
    v.table("cmap", cmap({{3, 0, cmapFormat4({{0xF041, 1}})}, {3, 2, cmapFormat2({{0x8140, 2}, {0x41, 1}})}}));
    fixtures.push_back(v.build());
    FontBuilder m = basicFont();
    m.table("mort", mort({{1, 2}}));
    fixtures.push_back(m.build());
    fixtures.push_back(FontBuilder::collection({fixtures[0], fixtures[1]}));
    // Every cut of each fixture (the collection's second member at every
    // eighth byte: it repeats the first two fixtures).
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const Bytes& font = fixtures[i];
        // Only the collection, which is the last fixture, is stepped by eight, and only for cuts
        // at least as long as the first fixture. It therefore has to stay at the end of the list.
        const size_t step = i + 1 == fixtures.size() ? 8 : 1;
        for (size_t keep = 0; keep <= font.size(); keep += (keep < fixtures[0].size() ? 1 : step))
            ASSERT_EQ(qvFuzzTrueType(font.data(), keep), 0);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        // Starts from an untouched fixture each round, so damage does not add up; 400 rounds over
        // five fixtures give each one 80.
        Bytes mutated = fixtures[round % fixtures.size()];
        // Between one and eight bytes are changed, so light and heavier damage both occur.
        const int changes = 1 + int(random() % 8);
        for (int k = 0; k < changes; ++k) mutated[random() % mutated.size()] = uint8_t(random());
        ASSERT_EQ(qvFuzzTrueType(mutated.data(), mutated.size()), 0);
    }
}

// --- Stored forms and handles ---------------------------------------------------------

namespace {
// The finder is a plain function and cannot carry state, so the pooled implementation is kept
// here. The pointer holds no reference of its own; a test has to clear it before the font it
// points to goes away.
GTTFontFileImp* g_pooled = nullptr;
GTTFontFileImp* findPooled(uint32_t key, uint32_t changeCount) {
    // The key must match and the pooled implementation must be at least as new as the saved one:
    // for a saved count of 5, a pooled count of 5 or 6 is accepted and 4 is refused.
    if (!g_pooled || g_pooled->key() != key || g_pooled->changeCount() < changeCount) return nullptr;
    // The finder gives the caller a reference: the restored handle's.
    g_pooled->addReference();
    return g_pooled;
}
}  // namespace

// The implementation is stored with its caches, whereas a handle stores only what is needed to
// find its implementation again. The first half checks the former by equality, the second half the
// latter through the finder.
TEST(TrueTypeStoredFormTest, ImplementationRoundTripAndHandleRestore) {
    Font font(basicFont().build());
    // Preloading and preparing a composite fill both caches, so the round trip covers their
    // contents and not just the fixed fields.
    font.file.preload(kFontObject, 0);
    uint16_t count;
    font.file.glyphCount(kFontObject, &count);
    GTextMetrics m;
    font.file.prepareGlyph(kFontObject, 6, 0, 0, 0, m);
    for (fontstest::Carrier c : fontstest::kCarriers) {
        const auto bytes = storeEmbedded(c, *font.imp);
        MemoryFontFile restored;
        ASSERT_TRUE(restoreEmbedded(c, bytes, restored));
        EXPECT_TRUE(restored.isEqual(font.imp));
        EXPECT_EQ(restored.key(), 7u);
        EXPECT_EQ(restored.changeCount(), font.imp->changeCount());
    }
    EXPECT_EQ(font.imp->binaryStoreSize(), fontstest::bytesSavedOnFile(*font.imp));
    MemoryFontFile empty;
    EXPECT_EQ(empty.binaryStoreSize(), GObject().binaryStoreSize() + 57 + 12) << "two absent caches";
    // Handles: the same implementation when the pooled one is as new; none
    // when the saved count is newer.
    GTTFontFile::setImplementationFinder(&findPooled);
    g_pooled = font.imp;
    // Taken before anything is restored, so that the checks below show one reference gained by the
    // restored handle and given back when its scope ends.
    const int16_t refs = font.imp->refCount();
    for (fontstest::Carrier c : fontstest::kCarriers) {
        auto bytes = storeEmbedded(c, font.file);
        {
            GTTFontFile again;
            ASSERT_TRUE(restoreEmbedded(c, bytes, again));
            EXPECT_EQ(again.implementation(), font.imp);
            EXPECT_TRUE(again.isEqual(&font.file));
            EXPECT_EQ(font.imp->refCount(), refs + 1);
        }
        EXPECT_EQ(font.imp->refCount(), refs);
        font.file.glyphCount(kFontObject, &count);
        GTextMetrics none;
        GTTFontFile newer(font.file);
        // The copied handle shares font's implementation, so the change count that grows here is
        // the one on font.imp, and it is saved with the handle below.
        newer.prepareGlyph(kFontObject, 7, 0, 0, 0, none);  // the cache grows
        Font other(basicFont().build());
        g_pooled = other.imp;  // a pooled implementation under another key
        GTTFontFile lost;
        ASSERT_TRUE(restoreEmbedded(c, storeEmbedded(c, newer), lost));
        // Both implementations were built with the key 7, so the change count is what rules the
        // pooled one out: other has not been used yet and is behind the saved count. The restore
        // itself still succeeds.
        EXPECT_EQ(lost.implementation(), nullptr);
        uint16_t n = 1;
        // A handle without an implementation stays usable: its calls answer 0.
        EXPECT_EQ(lost.glyphCount(kFontObject, &n), 0);
        EXPECT_EQ(lost.glyphIndex(kFontObject, 0, 'A', 16), 0);
        // Must be put back before other is destroyed at the end of the round, and the next carrier
        // expects to find font.imp.
        g_pooled = font.imp;
    }
    // The finder is shared by the whole program. Cleared here, it cannot offer later tests an
    // implementation that has gone.
    GTTFontFile::setImplementationFinder(nullptr);
    g_pooled = nullptr;
    // The size stays the same however full the implementation's caches are, because they are not
    // part of a handle's stored form.
    EXPECT_EQ(font.file.binaryStoreSize(), GObject().binaryStoreSize() + 12);
}

TEST(TrueTypeStoredFormTest, EveryCutOfAStoredImplementationRestoresCleanly) {
    Font font(basicFont().build());
    uint8_t b[4];
    // One cached table and one cached glyph give the stored form something in both caches while
    // keeping it short enough to cut at each byte.
    font.file.readTable(kFontObject, kTableHead, 0, 1, b, 4);
    uint16_t count = 0;
    font.file.glyphCount(kFontObject, &count);
    GByteBuffer* d = nullptr;
    font.file.glyphData(kFontObject, 1, 1, &d);
    delete d;
    qvtest::CarrierBench bench;
    for (fontstest::Carrier c : fontstest::kCarriers) {
        const auto bytes = storeEmbedded(c, *font.imp);
        // The file carrier goes through a real file: its cuts are sampled
        // past the fixed fields.
        const size_t step = c == fontstest::Carrier::file ? 13 : 1;
        // The loop stops before the full length, so each attempt lacks at least one byte and must
        // be refused. The first 128 lengths are tried singly for both kinds of carrier.
        for (size_t keep = 0; keep < bytes.size(); keep += (keep < 128 ? 1 : step)) {
            MemoryFontFile restored;
            // The same bench serves all attempts: std::move only lets it bind to the parameter and
            // does not empty it.
            EXPECT_FALSE(restoreEmbedded(c, fontstest::Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep)),
                                         restored, std::move(bench))) << keep;
        }
    }
}

TEST_F(DejaVuTest, HandlesOnOneImplementationWorkFromSeveralThreads) {
    GOSFactoryNT factory;  // the implementation gets a real lock
    // The expected values are worked out on one thread and on a separate implementation, so shared
    // starts with empty caches and the threads have to fill them while the others read.
    Font reference(bytes);
    std::vector<uint16_t> expected(0x3000);
    std::vector<uint32_t> lengths(600);
    for (uint32_t c = 0; c < expected.size(); ++c) expected[c] = reference.file.glyphIndex(kFontObject, 0, uint16_t(c), 16);
    for (uint32_t g = 0; g < lengths.size(); ++g) {
        GByteBuffer* d = nullptr;
        lengths[g] = reference.file.glyphData(kFontObject, 0, uint16_t(g), &d);
        delete d;
    }
    {
        Font shared(bytes);
        std::vector<std::thread> threads;
        // Each thread adds only to its own element, so the counts need no lock; they are read
        // after the join.
        std::vector<int> failures(4, 0);
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while the threads are already
            // running.
            threads.emplace_back([&, t] {
                // Each thread works through a handle of its own; the copy adds a reference to the
                // one implementation, which is what is really shared.
                GTTFontFile handle(shared.file);
                for (uint32_t round = 0; round < 2; ++round) {
                    // Steps of 3 from starts 0 to 3 visit every code at least once, and threads 0
                    // and 3 go over the same ones, so that equal lookups meet.
                    for (uint32_t c = uint32_t(t); c < expected.size(); c += 3)
                        failures[t] += handle.glyphIndex(kFontObject, 0, uint16_t(c), 16) != expected[c];
                    // The ranges overlap almost completely, so several threads ask for the same
                    // uncached glyphs at about the same time.
                    for (uint32_t g = uint32_t(t); g < lengths.size(); ++g) {
                        GByteBuffer* d = nullptr;
                        failures[t] += handle.glyphData(kFontObject, 1, uint16_t(g), &d) != lengths[g];
                        delete d;
                        failures[t] += handle.prepareGlyph(kFontObject, uint16_t(g), 0, 0, 0, GTextMetrics()) != 1;
                    }
                }
            });
        }
        // All threads must have ended before the failure counts are read and before shared, which
        // they refer to, goes out of scope.
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
        // Only the original handle's reference may be left: a higher count would mean that a
        // thread's copy did not give its own back.
        EXPECT_EQ(shared.imp->refCount(), 1);
    }
}

}  // namespace qvt_tt_font_file_test
