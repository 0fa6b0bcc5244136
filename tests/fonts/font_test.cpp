// The font handle and its shared implementation: holders and their count,
// forwarding (and the failure values of a handle without implementation),
// glyph gating, used codes, width fallbacks to the default character, the
// download record, the driver-wide font ids and the stored forms with the
// angles they restore and damaged records.
#include "fonts/font.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "classlib/factory.h"
#include "fonts/download_handle.h"
#include "fonts/ftdtabse.h"
#include "support/tt_fixture_font.h"
#include "support/engine_font.h"
#include "fonts/font_match.h"
#include "fonts/shared_array.h"
#include "fonts/text_string.h"
#include "fonts_test_support.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_font_test {

namespace {

using namespace fontstest;

// Both counts run on across the whole program and are not reset, so a test notes the value first
// and compares against that.
inline int g_impsDestroyed = 0;
inline int g_recordsDestroyed = 0;

// isA answers this id and SetUp registers create under it, so a stored record can be turned back
// into a TestFontImp by its class id.
constexpr RWCollectableId kTestFontImpId = 0x5C21;

// A concrete implementation that records the glyphs asked for.
class TestFontImp : public GFontImp {
public:
    TestFontImp() = default;
    TestFontImp(FONTOBJ* font, const GTextMetrics& m, const GFontParams& p) : GFontImp(font, m, p) {}
    // Passes only the base part on: the copy starts with no recorded glyphs, zero call counts,
    // renderable 1 and failingCode 0xFFFF, whatever the source had.
    TestFontImp(const TestFontImp& other) : GFontImp(other) {}
    ~TestFontImp() override { ++g_impsDestroyed; }
    GObject* newSpecies() const override { return new TestFontImp; }
    GObject* copy() const override { return new TestFontImp(*this); }
    RWCollectableId isA() const override { return kTestFontImpId; }
    static RWCollectable* create() { return new TestFontImp; }

    int32_t fontType() const override { return 3; }
    // An int and not a yes or no: tests set it to 2 and 5 to see how the base class treats answers
    // other than 0 and 1.
    int canRenderGlyphs() override { return renderable; }
    int ensureGlyph(uint16_t code, int32_t charSet) override {
        // Recorded before the answer is chosen, so a request that fails is in the list too.
        glyphs.push_back({code, charSet});
        return code == failingCode ? 0 : 1;
    }
    int ensureCharRangeGlyphs(int32_t flags, int32_t) override {
        ++rangeCalls;
        // 7 is neither a gate's 0 nor its 1, so a caller that gets it knows that the answer came
        // from here and that the flags arrived as 2.
        return flags == 2 ? 7 : 0;
    }
    int ensureStringGlyphs(const GTextString& text, int32_t) override {
        ++stringCalls;
        // 9 for any text that is not empty, again unlike the 0 and 1 that the gate itself can
        // answer.
        return text.length() ? 9 : 0;
    }

    int renderable = 1;
    uint16_t failingCode = 0xFFFF;
    int rangeCalls = 0;
    int stringCalls = 0;
    std::vector<std::pair<uint16_t, int32_t>> glyphs;
};

class TestHandle : public GFont {
public:
    using GFont::GFont;
    // A handle may have no implementation, so the pointer is tested before the call; such a handle
    // answers type 0.
    int32_t fontType() const override { return implementation() ? implementation()->fontType() : 0; }
};

class CountedRecord : public GDownloadHandle {
public:
    // Lets a test see when a record is deleted, whether by the test itself or by the
    // implementation holding it.
    ~CountedRecord() override { ++g_recordsDestroyed; }
};

// A metrics service with a table of widths; rangeWidths answers only when
// asked to.
class TableMetrics : public GFontMetrics {
public:
    GObject* copy() const override { return new TableMetrics(*this); }
    int rangeWidths(FONTOBJ*, uint32_t first, uint32_t last, int16_t* widths) override {
        ++rangeCalls;
        if (!answerRanges) return 0;
        // Stops at the first code the table lacks, with the widths before it already written: for
        // 250 to 260 and a table ending at 255, six places are filled and the answer is still 0.
        // The array needs last - first + 1 places.
        for (uint32_t c = first; c <= last; ++c) {
            auto it = widths_.find(c);
            if (it == widths_.end()) return 0;
            widths[c - first] = it->second;
        }
        return 1;
    }
    int charWidth(FONTOBJ*, uint32_t code, int16_t& width) override {
        // Noted before the lookup, so codes without a width are counted as well. On failure the
        // caller's width is left untouched.
        asked.push_back(code);
        auto it = widths_.find(code);
        if (it == widths_.end()) return 0;
        width = it->second;
        return 1;
    }
    int underlineMetrics(FONTOBJ*, int16_t cell, int16_t& position, int16_t& thickness) override {
        // Hands the cell height straight back as the position, which lets a test read what the
        // implementation passed in.
        position = cell;
        thickness = 2;
        return 1;
    }
    std::map<uint32_t, int16_t> widths_;
    // Off by default, so rangeWidths answers 0 and widths have to be found one code at a time
    // through charWidth.
    bool answerRanges = false;
    int rangeCalls = 0;
    // The codes given to charWidth in call order, repeats kept, so that a test can count how often
    // the default character was looked up.
    std::vector<uint32_t> asked;
};

// Values that later tests calculate with: internal leading 5 and em height 45 make a cell of 50,
// the font covers codes 32 to 255, and the default character is 63. The two resolutions and the
// two scales differ, so swapped axes would show. The scales 1.5 and 0.25 are exact in binary and
// can be compared with equality.
GTextMetrics sampleMetrics() {
    GTextMetrics m;
    m.resolutionY = 600;
    m.resolutionX = 300;
    m.ascent = 40;
    m.internalLeading = 5;
    m.externalLeading = 2;
    m.italic = 1;
    m.weight = 700;
    m.charSet = 4;
    m.scaleX = GReal(1.5f);
    m.scaleY = GReal(0.25f);
    m.emHeight = 45;
    m.fixedPitch = 1;
    m.family = 0x22;
    m.averageCharWidth = 20;
    m.maxCharWidth = 60;
    m.firstChar = 32;
    m.lastChar = 255;
    m.defaultChar = 63;
    m.breakChar = 32;
    m.setFamilyName(RWCString("@Sample Sans"));
    m.unitsPerEm = 2048;
    return m;
}

// The three angles differ from one another, so a mixed-up getter shows, and they are whole degrees
// below 360, so a round trip through the stored form keeps them. renderFlags 1 together with
// renderable 1 lets glyph requests reach the implementation.
GFontParams sampleParams() {
    GFontParams p;
    p.escapementAngle = GReal(90);
    p.renderAngle = GReal(45);
    p.effectiveWeight = 800;
    p.effectiveItalic = 1;
    p.effectiveUnderline = 1;
    p.renderFlags = 1;
    p.orientationAngle = GReal(270);
    p.glyphOption = 16;
    p.extraWord = 0xABCD;
    return p;
}

GTextString* text16(const std::vector<uint16_t>& codes) {
    // Elements of two bytes, one for each code. The length is narrowed to 16 bits below, so a list
    // may hold at most 65535 codes.
    GSharedArray* a = GSharedArray::allocate(static_cast<uint32_t>(codes.size()), 2);
    std::copy(codes.begin(), codes.end(), static_cast<uint16_t*>(a->data()));
    return new GTextString(a, static_cast<uint16_t>(codes.size()), 2, 16);
}

std::vector<int> widthsOf(const GSharedArray& a) {
    const auto* w = static_cast<const int16_t*>(a.data());
    // Takes the whole array, including places the call under test did not write; a test that fills
    // only part of it has to cut the result.
    return std::vector<int>(w, w + a.count());
}

class FontTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        // The base class goes first here and last in TearDown, so the factory entry is added and
        // removed inside the base's own span.
        HeapBalanceTest::SetUp();
        RWClassFactory::addClass(&TestFontImp::create, kTestFontImpId, "TestFontImp");
    }
    void TearDown() override {
        // Removed by name, so this string must stay the same as the one given to addClass in
        // SetUp.
        RWClassFactory::removeClass("TestFontImp");
        HeapBalanceTest::TearDown();
    }
};

// --- Holders ---------------------------------------------------------------------------------------

TEST_F(FontTest, TwoHandlesShareOneImplementationAndTheLastDeletesIt) {
    // The constructor of a handle counts itself as a holder and so does the copy constructor; the
    // destructor takes its count back and deletes the implementation once none is left.
    FONTOBJ engineFont{};
    const int before = g_impsDestroyed;
    auto* imp = new TestFontImp(&engineFont, sampleMetrics(), sampleParams());
    auto* first = new TestHandle(imp, nullptr);
    EXPECT_EQ(imp->holders(), 1);
    auto* second = new TestHandle(*first);
    EXPECT_EQ(second->implementation(), imp);
    EXPECT_EQ(imp->holders(), 2);
    EXPECT_EQ(second->systemFont(), &engineFont);
    delete first;
    EXPECT_EQ(g_impsDestroyed, before) << "one holder is left";
    EXPECT_EQ(imp->holders(), 1);
    // The engine font pointer lives in the shared implementation, not in the handle. Deleting the
    // first handle clears it for the second as well, which then has to set it again before use.
    EXPECT_EQ(second->systemFont(), nullptr) << "the engine font object is forgotten";
    second->setSystemFont(&engineFont);
    EXPECT_EQ(imp->systemFont(), &engineFont);
    delete second;
    EXPECT_EQ(g_impsDestroyed, before + 1);
}

TEST_F(FontTest, AFullHolderCountKeepsTheImplementation) {
    auto* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    // addHolder answers 0 once the count is at its 16-bit limit, which ends the loop at 0xFFFF.
    while (imp->addHolder()) {
    }
    EXPECT_EQ(imp->holders(), 0xFFFF);
    const int before = g_impsDestroyed;
    { TestHandle extra(imp, nullptr); }
    // The extra handle could not be counted at 0xFFFF, and its destruction takes nothing off
    // either, so the count is the same before and after.
    EXPECT_EQ(g_impsDestroyed, before) << "a wrapped count would delete it under its holders";
    EXPECT_EQ(imp->holders(), 0xFFFF);
    // No handle is left to bring the count down to zero, so the test deletes the implementation
    // itself.
    delete imp;
}

TEST_F(FontTest, DownloadRecordGetSetTakeAndTheImplementationDeletesItsOwn) {
    const int before = g_recordsDestroyed;
    auto* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    {
        TestHandle font(imp, nullptr);
        auto* a = new CountedRecord;
        auto* b = new CountedRecord;
        font.setDownloadRecord(a);
        EXPECT_EQ(font.downloadRecord(), a);
        // The setter drops its pointer to the old record without deleting it, so a belongs to the
        // test from here and is deleted by hand below.
        font.setDownloadRecord(b);
        EXPECT_EQ(g_recordsDestroyed, before) << "replacing deletes nothing";
        // Taking gives the record up to the caller and leaves the implementation with none;
        // otherwise both would delete b.
        EXPECT_EQ(font.takeDownloadRecord(), b);
        EXPECT_EQ(font.downloadRecord(), nullptr);
        delete a;
        // Given back before the scope ends: the handle, as the last holder, deletes the
        // implementation, and that deletes b. With a deleted by hand this makes two.
        font.setDownloadRecord(b);
    }
    EXPECT_EQ(g_recordsDestroyed, before + 2);
}

// --- Forwarding ------------------------------------------------------------------------------------

TEST_F(FontTest, HandlesForwardToTheImplementation) {
    FONTOBJ engineFont{};
    TestHandle font(new TestFontImp(&engineFont, sampleMetrics(), sampleParams()), nullptr);
    GReal r;
    EXPECT_EQ(font.fontType(), 3);
    EXPECT_EQ(font.resolutionX(), 300);
    EXPECT_EQ(font.resolutionY(), 600);
    EXPECT_EQ(font.ascent(), 40);
    EXPECT_EQ(font.internalLeading(), 5);
    EXPECT_EQ(font.externalLeading(), 2);
    EXPECT_EQ(font.isItalic(), 1);
    // The weight comes from the text metrics, 700, and the effective weight further down from the
    // font parameters, 800. The two samples differ so that a getter reading the wrong structure is
    // noticed.
    EXPECT_EQ(font.weight(), 700);
    EXPECT_EQ(font.charSet(), 4);
    EXPECT_EQ(font.scaleX(r).toFloat(), 1.5f);
    EXPECT_EQ(font.scaleY(r).toFloat(), 0.25f);
    EXPECT_EQ(font.emHeight(), 45);
    EXPECT_EQ(font.family(), 0x22);
    EXPECT_EQ(font.firstChar(), 32);
    EXPECT_EQ(font.lastChar(), 255);
    EXPECT_EQ(font.defaultChar(), 63);
    EXPECT_EQ(font.breakChar(), 32);
    EXPECT_EQ(font.faceName(), RWCString("Sample Sans")) << "without the at-sign";
    EXPECT_EQ(font.isVertical(), 1);
    EXPECT_EQ(font.escapementAngle(r).toFloat(), 90.0f);
    EXPECT_EQ(font.renderAngle(r).toFloat(), 45.0f);
    EXPECT_EQ(font.orientationAngle(r).toFloat(), 270.0f);
    EXPECT_EQ(font.effectiveWeight(), 800);
    EXPECT_EQ(font.effectiveUnderline(), 1);
    EXPECT_EQ(font.renderFlags(), 1u);
    EXPECT_EQ(font.unitsPerEm(), 2048);
    font.setUnitsPerEm(1000);
    // The setter writes into the implementation's own metrics, so the change shows through
    // textMetrics() and for other handles on the same implementation.
    EXPECT_EQ(font.textMetrics()->unitsPerEm, 1000);
    EXPECT_EQ(font.renderAttributes()->extraWord, 0xABCDu);
    // These setters answer the value now stored, which lets a handle without implementation report
    // failure with 0.
    EXPECT_EQ(font.setFontNumber(12), 12);
    EXPECT_EQ(font.fontNumber(), 12);
    EXPECT_EQ(font.setInitialized(1), 1);
    EXPECT_EQ(font.isInitialized(), 1);
    // No metrics service without a services factory: the lines are unknown.
    int16_t position = 0;
    int16_t thickness = 0;
    EXPECT_EQ(font.underlineMetrics(position, thickness), 0);
    auto* table = new TableMetrics;
    // Handed over to the implementation: the test does not delete the table.
    font.implementation()->setFontMetrics(table);
    // TableMetrics copies the cell height it was given into the position, so 5 + 45 = 50 appears
    // there and proves what the implementation passed.
    EXPECT_EQ(font.underlineMetrics(position, thickness), 1);
    EXPECT_EQ(position, 50) << "cell height = internal leading + em height";
    // TableMetrics does not override this call, so the 0 comes from the GFontMetrics base class
    // and not from a check for a missing service.
    EXPECT_EQ(font.strikeOutMetrics(position, thickness), 0) << "the service's own answer";
}

// A restored handle whose font was not found has no implementation: every
// forward answers its failure value.
TEST_F(FontTest, AHandleWithoutImplementationAnswersFailureValues) {
    TestHandle font;
    GObjectPtr text(text16({65, 66}));
    GSharedArray widths(nullptr, 0, false);
    // Starts at 7 so that the zeros expected below cannot be a value left over from before the
    // call.
    GReal r(7);
    // Both start with values other than zero; the sum of 7 checked after the failed calls shows
    // that neither output was written.
    int16_t a = 3;
    int16_t b = 4;
    EXPECT_EQ(font.textMetrics(), nullptr);
    EXPECT_EQ(font.renderAttributes(), nullptr);
    EXPECT_EQ(font.systemFont(), nullptr);
    EXPECT_EQ(font.ascent() + font.resolutionX() + font.resolutionY() + font.emHeight() + font.maxCharWidth(), 0);
    EXPECT_EQ(font.isItalic() + font.isUnderlined() + font.isStruckOut() + font.isFixedPitch() + font.isVertical(), 0);
    EXPECT_EQ(font.weight() + font.firstChar() + font.lastChar() + font.defaultChar() + font.breakChar(), 0);
    EXPECT_EQ(font.scaleX(r).toFloat(), 0.0f);
    EXPECT_EQ(font.renderAngle(r).toFloat(), 0.0f);
    EXPECT_EQ(font.faceName(), RWCString());
    EXPECT_EQ(font.renderFlags(), 0u);
    EXPECT_EQ(font.stringWidths(static_cast<GTextString&>(*text), widths), 0);
    EXPECT_EQ(font.charWidths(32, 40, widths), 0);
    EXPECT_EQ(font.underlineMetrics(a, b), 0);
    EXPECT_EQ(font.strikeOutMetrics(a, b), 0);
    EXPECT_EQ(a + b, 7);
    // Answers 0 and not the 3 it was given, because there is nowhere to keep the number.
    EXPECT_EQ(font.setFontNumber(3), 0);
    EXPECT_EQ(font.fontNumber(), 0);
    EXPECT_EQ(font.setInitialized(1), 0);
    EXPECT_EQ(font.ensureCharRangeGlyphs(2, 0), 0);
    EXPECT_EQ(font.ensureStringGlyphs(static_cast<GTextString&>(*text), 2), 0);
    // Unlike the other calls this one still answers the number of codes in the text, 2, although
    // there is no implementation to serve.
    EXPECT_EQ(font.noteStringChars(static_cast<GTextString&>(*text)), 2u);
    EXPECT_EQ(font.ensureUsedGlyphs(), 0);
    // Setting through an empty handle must be harmless, and the take that follows still finds no
    // record.
    font.setSystemFont(nullptr);
    font.setDownloadRecord(nullptr);
    EXPECT_EQ(font.takeDownloadRecord(), nullptr);
    EXPECT_EQ(font.unitsPerEm(), 0);
}

// --- Glyphs ----------------------------------------------------------------------------------------

TEST_F(FontTest, GlyphRequestsAreGatedByTheRenderFlags) {
    GObjectPtr text(text16({65}));
    const auto& t = static_cast<GTextString&>(*text);
    struct Case {
        uint32_t renderFlags;
        int renderable;
        int range;
        int string;
        // The sum of the range and string calls that reached the implementation, so a request
        // stopped by the gate adds nothing.
        int calls;
    };
    // With bit 2 set in the render flags both answers are 1 whatever the implementation says: in
    // the first row its string call happens and returns 9, yet 1 is expected, and in the second
    // nothing is called at all. Without that bit the implementation's own 7 and 9 come back,
    // provided canRenderGlyphs answered exactly 1; otherwise both are 0.
    const Case cases[] = {
        // A printer font: no range to make; a string's glyphs are made
        // from the face behind it (of TrueType outlines here) for a page
        // kept for later, in case the printer's font cannot show it.
        {2, 1, 1, 1, 1},
        {3, 0, 1, 1, 0},
        {1, 0, 0, 0, 0},  // cannot render
        {1, 2, 0, 0, 0},  // only an answer of 1 lets it through
        {1, 1, 7, 9, 2},
    };
    for (const Case& c : cases) {
        GFontParams p;
        p.renderFlags = c.renderFlags;
        // A new implementation for every row, so its call counts start at zero.
        auto* imp = new TestFontImp(nullptr, sampleMetrics(), p);
        imp->renderable = c.renderable;
        TestHandle font(imp, nullptr);
        EXPECT_EQ(font.ensureCharRangeGlyphs(2, 4), c.range) << c.renderFlags << " " << c.renderable;
        EXPECT_EQ(font.ensureStringGlyphs(t, 2), c.string) << c.renderFlags << " " << c.renderable;
        EXPECT_EQ(imp->rangeCalls + imp->stringCalls, c.calls);
    }
}

TEST_F(FontTest, UsedCodesAreEnsuredInAscendingOrder) {
    auto* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    TestHandle font(imp, nullptr);
    EXPECT_EQ(font.ensureUsedGlyphs(), 0) << "no used codes";
    // Together the two texts hold 65, 66, 300 and 0x4E00. The 66 occurs in both but is asked for
    // once, and the order of the request is by code, not by first use.
    GObjectPtr a(text16({0x4E00, 66, 65}));
    GObjectPtr b(text16({66, 300}));
    EXPECT_EQ(font.noteStringChars(static_cast<GTextString&>(*a)), 3u);
    // The answer is the length of the text, not the number of codes new to the set: 66 was already
    // noted and still counts.
    EXPECT_EQ(font.noteStringChars(static_cast<GTextString&>(*b)), 2u);
    EXPECT_EQ(font.ensureUsedGlyphs(), 1);
    // The 4 beside each code is the character set from the sample metrics, passed on with every
    // request.
    EXPECT_EQ(imp->glyphs, (std::vector<std::pair<uint16_t, int32_t>>{{65, 4}, {66, 4}, {300, 4}, {0x4E00, 4}}));
    // Only the last call's answer counts.
    imp->failingCode = 0x4E00;
    // 0x4E00 is the highest code and therefore the last one asked for, so its failure becomes the
    // result.
    EXPECT_EQ(font.ensureUsedGlyphs(), 0);
    imp->failingCode = 65;
    imp->renderable = 5;
    // ensureGlyph here gives nothing but 0 or 1, so the 5 is the answer of canRenderGlyphs itself,
    // passed back in place of a glyph result.
    EXPECT_EQ(font.ensureUsedGlyphs(), 5);
}

TEST_F(FontTest, GlyphGenerationGrowsUntilFrozen) {
    TestFontImp imp(nullptr, sampleMetrics(), sampleParams());
    EXPECT_EQ(imp.bumpGlyphGeneration(), 1u);
    // One below the limit: the next step reaches 0xFFFFFFFF and the one after stays there.
    // Wrapping to 0 would make a much changed font look like a fresh one.
    imp.setGlyphGeneration(0xFFFFFFFE);
    EXPECT_EQ(imp.bumpGlyphGeneration(), 0xFFFFFFFFu);
    EXPECT_EQ(imp.bumpGlyphGeneration(), 0xFFFFFFFFu);
    EXPECT_EQ(imp.glyphGeneration(), 0xFFFFFFFFu);
}

// --- Widths ----------------------------------------------------------------------------------------

struct WidthFont {
    // Must be declared before font, because members are initialised in order of declaration and
    // the handle is built from this pointer. The handle is the holder, so imp and table are valid
    // only as long as the WidthFont lives.
    TestFontImp* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    TestHandle font{imp, nullptr};
    TableMetrics* table = new TableMetrics;
    WidthFont() { imp->setFontMetrics(table); }
};

TEST_F(FontTest, StringWidthsFallBackToTheDefaultCharacter) {
    GObjectPtr text(text16({65, 0x4E00, 66, 0x4E01}));
    const auto& t = static_cast<GTextString&>(*text);
    struct Case {
        std::map<uint32_t, int16_t> widths;
        int result;
        std::vector<int> out;
        // How often code 63 may be looked up: one lookup has to serve all the missing codes of a
        // text.
        int defaultAsks;
    };
    // In the last row 65 gets its 10, then 0x4E00 is missing and so is the default, and the call
    // gives up there: 66 has a width in the table but its place keeps the -1.
    const Case cases[] = {
        {{{65, 10}, {66, 11}, {0x4E00, 30}, {0x4E01, 31}, {63, 9}}, 1, {10, 30, 11, 31}, 0},
        {{{65, 10}, {66, 11}, {63, 9}}, 1, {10, 9, 11, 9}, 1},  // the default asked once
        {{{63, 9}}, 1, {9, 9, 9, 9}, 1},                        // every code missing
        {{{65, 10}, {66, 11}}, 0, {10, -1, -1, -1}, 1},         // the default missing too
    };
    for (const Case& c : cases) {
        WidthFont f;
        f.table->widths_ = c.widths;
        // -1 marks a place that was not written; none of the table widths is negative.
        int16_t given[4] = {-1, -1, -1, -1};
        // The array only borrows the local buffer. stringWidths has to make its own copy before
        // writing, so the buffer still holds -1 afterwards while the result is read from the
        // array.
        GSharedArray widths(given, 4, false);
        EXPECT_EQ(f.font.stringWidths(t, widths), c.result);
        EXPECT_TRUE(widths.owned()) << "made private first";
        EXPECT_EQ(given[0], -1);
        EXPECT_EQ(widthsOf(widths), c.out);
        EXPECT_EQ(std::count(f.table->asked.begin(), f.table->asked.end(), 63u), c.defaultAsks);
    }
    // An array shorter than the text is written only as far as it goes.
    WidthFont f;
    f.table->widths_ = {{63, 9}};
    std::unique_ptr<GSharedArray> two(GSharedArray::allocate(2, 2));
    EXPECT_EQ(f.font.stringWidths(t, *two), 1);
    // Four codes but two places: the rest of the text is dropped without making the call fail.
    EXPECT_EQ(widthsOf(*two), (std::vector<int>{9, 9}));
}

TEST_F(FontTest, CharWidthsOutsideTheFontTakeTheDefaultWidth) {
    std::map<uint32_t, int16_t> table{{63, 9}};
    // Gives 250 the width 10 and so on up to 255 with 15, the last six codes the sample font
    // covers; the default character 63 has 9.
    for (uint32_t c = 250; c <= 255; ++c) table[c] = static_cast<int16_t>(c - 240);
    struct Case {
        uint16_t first;
        uint16_t last;
        bool ranges;
        int result;
        std::vector<int> out;
    };
    // The range 250 to 260 has eleven codes: six inside the font with widths 10 to 15, then five
    // beyond 255 that take the default's 9.
    const std::vector<int> tail{10, 11, 12, 13, 14, 15, 9, 9, 9, 9, 9};
    // The first row lies wholly below the first character 32. The range 250 to 260 is run with and
    // without range answers and must give the same widths, although the service refuses a range
    // holding a code it does not know. A range whose last code is below its first fails.
    const Case cases[] = {
        {10, 20, false, 1, std::vector<int>(11, 9)},
        {250, 260, false, 1, tail},
        {250, 260, true, 1, tail},
        {300, 302, false, 1, {9, 9, 9}},  // wholly beyond the last character
        {252, 250, false, 0, {}},         // no range
    };
    for (const Case& c : cases) {
        WidthFont f;
        f.table->widths_ = table;
        f.table->answerRanges = c.ranges;
        // Eleven places fit the longest range in the table, so none of the rows is refused for
        // lack of room.
        std::unique_ptr<GSharedArray> widths(GSharedArray::allocate(11, 2));
        EXPECT_EQ(f.font.charWidths(c.first, c.last, *widths), c.result) << c.first;
        if (c.result) {
            std::vector<int> got = widthsOf(*widths);
            // The shorter rows fill just the front of the array; what lies behind is not defined
            // by the call and is cut off before comparing.
            got.resize(c.out.size());
            EXPECT_EQ(got, c.out) << c.first << (c.ranges ? " ranges" : " one by one");
        }
    }
    // Codes the service cannot answer alone take the default; a missing
    // default fails; an array too small for the range is refused.
    WidthFont f;
    f.table->widths_ = {{40, 4}, {63, 9}};
    std::unique_ptr<GSharedArray> three(GSharedArray::allocate(3, 2));
    EXPECT_EQ(f.font.charWidths(40, 42, *three), 1);
    // 40 to 42 lie inside the font, yet the table knows only 40. The service's refusal for 41 and
    // 42 is treated like a code outside the font.
    EXPECT_EQ(widthsOf(*three), (std::vector<int>{4, 9, 9}));
    f.table->widths_ = {{40, 4}};
    // 41 has no width of its own and the default has none either, so the whole call fails; the
    // next range fails too because it lies below the first character and needs the default from
    // the start.
    EXPECT_EQ(f.font.charWidths(40, 42, *three), 0);
    EXPECT_EQ(f.font.charWidths(10, 12, *three), 0);
    EXPECT_EQ(f.font.charWidths(40, 43, *three), 0) << "four codes, three places";
    // A font whose first character lies beyond its last covers nothing.
    f.table->widths_ = {{63, 9}};
    f.imp->metrics().firstChar = 200;
    f.imp->metrics().lastChar = 100;
    // With first 200 and last 100, the codes 150 to 152 lie between the two bounds but in no valid
    // range, so all three take the default width.
    EXPECT_EQ(f.font.charWidths(150, 152, *three), 1);
    EXPECT_EQ(widthsOf(*three), (std::vector<int>{9, 9, 9}));
}

// --- Font ids --------------------------------------------------------------------------------------

TEST_F(FontTest, FontIdsFollowCallOrderAcrossThreads) {
    // The counter belongs to the whole program and earlier tests have drawn from it, so everything
    // below is relative to this first value.
    const uint32_t a = GFontDatabase::nextFontId();
    EXPECT_EQ(GFontDatabase::nextFontId(), a + 1);
    TestFontImp imp(nullptr, sampleMetrics(), sampleParams());
    EXPECT_EQ(imp.fontId(), a + 2) << "each implementation draws one";
    // The lock must exist before the first thread draws an id, and it may go only after all
    // threads are joined.
    GFontDatabase::createLock();
    // One list for each thread, so the threads share nothing but the id counter. The outer vector
    // must not grow while they run, since they hold references into it.
    std::vector<std::vector<uint32_t>> seen(8);
    std::vector<std::thread> threads;
    for (auto& ids : seen)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 1000; ++i) ids.push_back(GFontDatabase::nextFontId());
        });
    for (auto& t : threads) t.join();
    GFontDatabase::destroyLock();
    std::set<uint32_t> all;
    for (const auto& ids : seen) all.insert(ids.begin(), ids.end());
    // Eight threads of 1000 draws give 8000 different ids. As they run from a + 3 to a + 8002,
    // which is exactly 8000 numbers, there is neither a duplicate nor a gap.
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(*all.begin(), a + 3);
    EXPECT_EQ(*all.rbegin(), a + 8002);
}

// --- Stored forms ----------------------------------------------------------------------------------

TEST_F(FontTest, EqualityOfImplementations) {
    TestFontImp a(nullptr, sampleMetrics(), sampleParams());
    TestFontImp b(nullptr, sampleMetrics(), sampleParams());
    EXPECT_TRUE(a.equals(b));
    b.params().renderFlags = 7;
    b.params().orientationAngle = GReal(10);
    EXPECT_TRUE(a.equals(b)) << "render flags and orientation are not compared";
    b.params().glyphOption = 1;
    EXPECT_FALSE(a.equals(b));
    // The mirror signs: a mirrored face is another font.
    TestFontImp mirrored(nullptr, sampleMetrics(), sampleParams());
    // Read as an IEEE single this pattern is minus zero, which compares equal to plus zero as a
    // number. Equality therefore has to look at the sign and not just at the value.
    mirrored.params().mirrorY = GReal::fromBits(0x80000000u);
    EXPECT_FALSE(a.equals(mirrored));
    mirrored.params().mirrorY = GReal::fromBits(0);
    EXPECT_TRUE(a.equals(mirrored));
    TestFontImp c(nullptr, sampleMetrics(), sampleParams());
    c.metrics().faceName = RWCString("Other");
    EXPECT_FALSE(a.equals(c));
    TestFontImp d(nullptr, sampleMetrics(), sampleParams());
    // There is no services factory in this test, so a and d start without a metrics service and
    // only d gets one here.
    d.setFontMetrics(new GFontMetricsNT);
    EXPECT_FALSE(a.equals(d)) << "a service against none";
    a.setFontMetrics(new GFontMetricsNT);
    // The two services are separate objects, so the comparison goes by what they are and not by
    // their addresses.
    EXPECT_TRUE(a.equals(d));
    // Handles: the same implementation, equal ones, or one without.
    TestHandle h1(new TestFontImp(nullptr, sampleMetrics(), sampleParams()), nullptr);
    TestHandle h2(new TestFontImp(nullptr, sampleMetrics(), sampleParams()), nullptr);
    TestHandle h3(h1);
    TestHandle none;
    EXPECT_TRUE(h1.equals(h2));
    EXPECT_TRUE(h1.equals(h3));
    EXPECT_TRUE(none.equals(h1));
    // h1 and h2 hold implementations of their own, so changing this one leaves h1 and h3 as they
    // were.
    h2.implementation()->metrics().weight = 100;
    EXPECT_FALSE(h1.equals(h2));
    TestHandle otherId(7);
    // Neither this handle nor none has an implementation, and none equals h1; the number given to
    // the constructor makes the difference.
    EXPECT_FALSE(otherId.equals(h1));
}

TEST_F(FontTest, ImplementationsStoreTheirFieldsAndRestoreAnglesAsWholeDegrees) {
    GOSFactoryNT factory;  // the implementations get the NT metrics service
    // What a bare GObject stores; taking it as the base leaves the sums below to count just the
    // implementation's own part.
    const uint32_t root = GObject().binaryStoreSize();
    struct Case {
        float angle;
        float restored;
    };
    // The fraction is cut off towards zero first and the rest brought into 0 to 359. So 45.7 gives
    // 45 and -0.5 gives 0, not 359; -1000 + 3 * 360 = 80 and 1000 - 2 * 360 = 280.
    const Case cases[] = {{0, 0},     {90, 90},   {45.7f, 45}, {-360, 0},     {-90, 270},
                          {370, 10},  {720, 0},   {-0.5f, 0},  {359.9f, 359}, {-1000, 80}, {1000, 280}};
    for (const Case& c : cases) {
        GFontParams p = sampleParams();
        p.escapementAngle = GReal(c.angle);
        p.renderAngle = GReal(c.angle);
        p.orientationAngle = GReal(c.angle);
        TestFontImp imp(nullptr, sampleMetrics(), p);
        // Moves the generation to 1, so the check after the round trip cannot pass on a freshly
        // made object's 0.
        imp.bumpGlyphGeneration();
        ASSERT_NE(imp.fontMetrics(), nullptr);
        // The fields, the metrics service, then the font file's identity (8).
        EXPECT_EQ(imp.binaryStoreSize(), root + 126 + 11 + 8 + recursiveStoreSize(imp.fontMetrics()));
        EXPECT_EQ(bytesSavedOnFile(imp), imp.binaryStoreSize());
        for (Carrier carrier : kCarriers) {
            GObjectPtr back = roundTrip(carrier, imp);
            auto* r = dynamic_cast<TestFontImp*>(back.get());
            ASSERT_NE(r, nullptr) << c.angle << carrierName(carrier);
            GReal angle;
            EXPECT_EQ(r->escapementAngle(angle).toFloat(), c.restored) << c.angle << carrierName(carrier);
            EXPECT_EQ(r->renderAngle(angle).toFloat(), c.restored) << c.angle;
            EXPECT_EQ(r->orientationAngle(angle).toFloat(), c.restored) << c.angle;
            EXPECT_EQ(r->fontId(), imp.fontId());
            EXPECT_EQ(r->glyphGeneration(), 1u);
            EXPECT_EQ(r->renderFlags(), imp.renderFlags());
            // The engine font pointer, the holder count and the save mark belong to the living
            // object. A restored implementation starts with none of them and has to be given a
            // holder and an engine font anew.
            EXPECT_EQ(r->systemFont(), nullptr);
            EXPECT_EQ(r->holders(), 0);
            EXPECT_EQ(r->saveMark(), 0);
            EXPECT_TRUE(r->textMetrics() && *r->textMetrics() == *imp.textMetrics());
            // Where the angle was cut or wrapped the restored object differs from the original, so
            // equality is asked for only in the rows for 0 and 90.
            if (c.angle == c.restored) {
                EXPECT_TRUE(r->equals(imp)) << c.angle << carrierName(carrier);
            }
        }
    }
    // Without a metrics service the nil object is stored.
    TestFontImp bare(nullptr, sampleMetrics(), sampleParams());
    // The factory gave the constructor a service, so it has to be taken away explicitly.
    bare.setFontMetrics(nullptr);
    EXPECT_EQ(bare.binaryStoreSize(), root + 126 + 11 + 8 + recursiveStoreSize(nullptr));
    EXPECT_EQ(bytesSavedOnFile(bare), bare.binaryStoreSize());
    GObjectPtr back = roundTrip(Carrier::portable, bare);
    ASSERT_NE(back.get(), nullptr);
    EXPECT_TRUE(back->equals(bare));
}

// An implementation's stored fields (without a metrics service), to be
// changed into an earlier version's.
Bytes ownFields(TestFontImp& imp) {
    // Changes the caller's object for good: it has no metrics service afterwards.
    imp.setFontMetrics(nullptr);
    RWMemorySink sink;
    {
        // The inner scope ends the stream before the bytes are read from the sink.
        RWbostream out(sink);
        imp.saveGuts(out);
    }
    return sink.bytes();
}

// The mirror signs are stored after the generation (version 2) and come
// back as signs; a version-1 record, which has none, reads as unmirrored.
TEST_F(FontTest, ImplementationsStoreTheirMirrorSigns) {
    GOSFactoryNT factory;
    // The four combinations of signs, so that swapped or merged axes would be found.
    for (uint32_t x : {0u, 0x80000000u})
        for (uint32_t y : {0u, 0x80000000u}) {
            GFontParams p = sampleParams();
            p.mirrorX = GReal::fromBits(x);
            p.mirrorY = GReal::fromBits(y);
            TestFontImp imp(nullptr, sampleMetrics(), p);
            for (Carrier carrier : kCarriers) {
                GObjectPtr back = roundTrip(carrier, imp);
                auto* r = dynamic_cast<TestFontImp*>(back.get());
                ASSERT_NE(r, nullptr) << carrierName(carrier);
                EXPECT_EQ(r->renderAttributes()->mirrorX.bits(), x) << carrierName(carrier);
                EXPECT_EQ(r->renderAttributes()->mirrorY.bits(), y) << carrierName(carrier);
                EXPECT_TRUE(r->equals(imp));
            }
        }
    // Version 1: the same fields without the signs.
    GFontParams p = sampleParams();
    p.mirrorX = GReal::fromBits(0x80000000u);
    TestFontImp imp(nullptr, sampleMetrics(), p);
    Bytes saved = ownFields(imp);
    const std::size_t root = GObject().binaryStoreSize();
    // Makes sure that the version byte and the bytes cut off below are really there before they
    // are touched.
    ASSERT_GT(saved.size(), root + 12);
    ASSERT_EQ(saved[root], 3);
    // The version word lies right behind the root's bytes with its low byte first, so changing
    // this one byte turns 3 into 1. The 16 bytes dropped afterwards are two signs of 4 and an
    // identity of 8.
    saved[root] = 1;
    // Without the signs and the font file's identity after them.
    saved.resize(saved.size() - 16);
    TestFontImp target(nullptr, sampleMetrics(), sampleParams());
    // The target begins mirrored in Y, which shows that reading an old record clears the sign and
    // does not just leave what was there.
    target.params().mirrorY = GReal::fromBits(0x80000000u);
    RWMemorySource source(saved.data(), saved.size());
    RWbistream in(source);
    target.restoreGuts(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(target.renderAttributes()->mirrorX.bits(), 0u);
    EXPECT_EQ(target.renderAttributes()->mirrorY.bits(), 0u);
    EXPECT_EQ(target.renderAttributes()->extraWord, p.extraWord) << "the rest read as before";
}

// An implementation knows the font file it was realised from: faces of one
// name, weight and slant from two files are told apart, in equality, in
// the stored form (version 3) and by a download record, which takes the
// file of the implementation that first holds it; a version-2 record reads
// as of an unknown file.
TEST_F(FontTest, ImplementationsKnowTheirFontFile) {
    GOSFactoryNT factory;
    const fontfixture::Bytes condensed = fontfixture::readFile(qvtest::kDejaVuDir + "DejaVuSansCondensed.ttf");
    ASSERT_FALSE(condensed.empty());
    // Gives the condensed file the regular font's family name, so that the two can no longer be
    // told apart by name.
    fontfixture::FontBuilder renamed = fontfixture::FontBuilder::parse(condensed);
    renamed.table("name", fontfixture::nameTable(u"DejaVu Sans", u"Book", u"DejaVu Sans Narrow"));
    qvtest::RecordedFont regular("DejaVuSans.ttf"), narrow(renamed.build());
    ASSERT_TRUE(regular.fo && narrow.fo);
    // All four get the same metrics and parameters, so a difference between them can come from the
    // font file alone. The one without an engine font has the identity 0, which stands for
    // unknown.
    TestFontImp a(regular.fo, sampleMetrics(), sampleParams()), b(narrow.fo, sampleMetrics(), sampleParams()),
        sameFile(regular.fo, sampleMetrics(), sampleParams()), none(nullptr, sampleMetrics(), sampleParams());
    ASSERT_NE(a.fileIdentity(), 0u);
    EXPECT_NE(a.fileIdentity(), b.fileIdentity());
    EXPECT_EQ(a.fileIdentity(), sameFile.fileIdentity());
    EXPECT_EQ(none.fileIdentity(), 0u);
    EXPECT_FALSE(a.equals(b)) << "the same metrics from another file";
    EXPECT_TRUE(a.equals(sameFile));
    for (Carrier carrier : kCarriers) {
        GObjectPtr back = roundTrip(carrier, b);
        auto* r = dynamic_cast<TestFontImp*>(back.get());
        ASSERT_NE(r, nullptr) << carrierName(carrier);
        EXPECT_EQ(r->fileIdentity(), b.fileIdentity()) << carrierName(carrier);
        EXPECT_TRUE(r->equals(b));
    }
    // A version-2 record: the same fields without the identity.
    Bytes saved = ownFields(b);
    const std::size_t root = GObject().binaryStoreSize();
    ASSERT_EQ(saved[root], 3);
    saved[root] = 2;
    // The identity is the last field, so a version-2 record is the same bytes without the final 8.
    saved.resize(saved.size() - 8);
    // Built on a real file so that it has an identity beforehand; the 0 expected after reading
    // shows that the old one is not kept.
    TestFontImp target(regular.fo, sampleMetrics(), sampleParams());
    RWMemorySource source(saved.data(), saved.size());
    RWbistream in(source);
    target.restoreGuts(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(target.fileIdentity(), 0u);

    // The record made for a's file stays a's, whoever holds it next; the
    // match wants the font's own file.
    auto* ia = new TestFontImp(regular.fo, sampleMetrics(), sampleParams());
    auto* ib = new TestFontImp(narrow.fo, sampleMetrics(), sampleParams());
    TestHandle fa(ia, nullptr), fb(ib, nullptr);
    // Setting the record is the moment at which it takes over ia's file identity; before this call
    // it had not been given one.
    fa.setDownloadRecord(new GDownloadHandle(new GDownloadRecord));
    const GDownloadHandle* made = fa.downloadRecord();
    EXPECT_EQ(made->record()->sourceFile(), ia->fileIdentity());
    EXPECT_TRUE(fonts::sameFontFile(*made, fa));
    EXPECT_FALSE(fonts::sameFontFile(*made, fb));
    // fb gets a clone, since fa's implementation still owns the first record and two owners would
    // delete it twice. The clone carries the identity already set, so being held by ib does not
    // replace it.
    fb.setDownloadRecord(made->clone());
    EXPECT_EQ(fb.downloadRecord()->record()->sourceFile(), ia->fileIdentity()) << "stamped once";
}

TEST_F(FontTest, AHandleStoresAReferenceAndRestoresWithoutItsFontWhenNoDatabaseHasIt) {
    auto* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    imp->bumpGlyphGeneration();
    TestHandle font(imp, nullptr, 5);
    // The handle's own part is four words of 4 bytes; none of the implementation's fields are in
    // it.
    EXPECT_EQ(font.binaryStoreSize(), GObject().binaryStoreSize() + 16);
    EXPECT_EQ(imp->saveMark(), 0) << "counting the size marks nothing";
    EXPECT_EQ(bytesSavedOnFile(font), font.binaryStoreSize());
    // Storing the handle marks its implementation as referred to by a saved record, which the size
    // count above must not do.
    EXPECT_EQ(imp->saveMark(), 1);
    const Bytes bytes = storeObject(Carrier::binary, &font);
    // version, device id (no device: 0), font id, generation; then the end byte.
    const uint32_t id = imp->fontId();
    // Words are written low byte first. The device id is 0 although the handle was made with 5,
    // and the final word is 1 because the generation was bumped once.
    const Bytes tailWanted = {1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                              static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24), 1, 0, 0, 0};
    // The object's end byte comes last, so the 16 bytes before it are the handle's own fields.
    EXPECT_EQ(Bytes(bytes.end() - 17, bytes.end() - 1), tailWanted);
    // A handle restored into an existing one lets go of its implementation.
    TestHandle target(new TestFontImp(nullptr, sampleMetrics(), sampleParams()), nullptr, 5);
    const int before = g_impsDestroyed;
    // Through the handle's own restore: no driver server, so no font.
    RWMemorySink sink;
    {
        RWbostream out(sink);
        font.saveGuts(out);
    }
    const Bytes saved = sink.bytes();
    RWMemorySource own(saved.data(), saved.size());
    RWbistream ownIn(own);
    target.restoreGuts(ownIn);
    EXPECT_TRUE(ownIn.good());
    EXPECT_EQ(target.implementation(), nullptr);
    // The target was the sole holder, so letting go during the restore deletes its old
    // implementation at once.
    EXPECT_EQ(g_impsDestroyed, before + 1);
    EXPECT_EQ(target.device(), nullptr);
}

TEST_F(FontTest, ACutHandleRecordLeavesTheHandleAsItWas) {
    auto* imp = new TestFontImp(nullptr, sampleMetrics(), sampleParams());
    TestHandle font(imp, nullptr, 5);
    RWMemorySink sink;
    {
        RWbostream out(sink);
        font.saveGuts(out);
    }
    const Bytes saved = sink.bytes();
    const std::size_t own = 16;
    ASSERT_GT(saved.size(), own);
    // Every cut inside the handle's own fields keeps the implementation.
    for (std::size_t keep = saved.size() - own; keep < saved.size(); ++keep) {
        // Shares the implementation with font for one turn; its destructor gives the holder back,
        // so the turns do not add up.
        TestHandle target(font);
        RWMemorySource source(saved.data(), keep);
        RWbistream in(source);
        target.restoreGuts(in);
        EXPECT_FALSE(in.good()) << keep;
        // The handle may let go of its implementation only after all its fields have been read,
        // otherwise a short record would leave it empty.
        EXPECT_EQ(target.implementation(), imp) << keep;
    }
    // Another version word reads nothing more.
    Bytes otherVersion = saved;
    // The low byte of the version word, the first of the handle's own fields: 1 becomes 2.
    otherVersion[saved.size() - own] = 2;
    TestHandle target(font);
    RWMemorySource source(otherVersion.data(), otherVersion.size());
    RWbistream in(source);
    target.restoreGuts(in);
    EXPECT_EQ(target.implementation(), imp);
    // Just font and this target are left as holders; a restore that dropped or added one on the
    // way would show here.
    EXPECT_EQ(imp->holders(), 2);
}

TEST_F(FontTest, CutAndCraftedImplementationRecordsRestoreNothingHalfRead) {
    GOSFactoryNT factory;
    TestFontImp imp(nullptr, sampleMetrics(), sampleParams());
    sweepCutRecords(imp, [&](const TestFontImp* r, Carrier c, std::size_t keep) {
        if (r) {
            // A cut record may give no object at all, a complete one, or one whose face name is
            // still empty. A partly read name is the outcome ruled out.
            EXPECT_TRUE(r->equals(imp) || r->textMetrics()->faceName.length() == 0) << carrierName(c) << keep;
        }
    });
    // The face name's length is the only count: beyond what is left it is
    // refused before anything is made.
    const Bytes bytes = storeObject(Carrier::binary, &imp);
    const std::string name = "Sample Sans";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // The length is a 4-byte word directly in front of the name's text, so it is found by
    // searching for the text and stepping back.
    const std::size_t lengthAt = static_cast<std::size_t>(at - bytes.begin()) - 4;
    // 12 is one more than the real length of 11; the others go far past the end of the record, and
    // the last two are the largest positive value and -1 if read as signed.
    for (uint32_t length : {12u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // A new copy of the good bytes for every length, so one altered record does not carry over
        // into the next.
        Bytes hostile = bytes;
        std::memcpy(&hostile[lengthAt], &length, 4);
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            // Holds whatever was restored, so it is released even when it is not a TestFontImp and
            // the cast below gives null.
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* r = dynamic_cast<TestFontImp*>(hold.get());
            EXPECT_TRUE(r == nullptr || r->textMetrics()->faceName.length() == 0) << length;
        }
    }
}

}  // namespace

}  // namespace qvt_font_test
