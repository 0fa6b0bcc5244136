// The font matching the page-language generators share: which rendering
// two requests must have to share a download, and the lookups in the
// printer's font lists.
#include <cstring>
#include <string>

#include "fonts/device_font_list.h"
#include "fonts/font_match.h"
#include "framework/real.h"
#include "fonts_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// Covers font matching in three steps: whether two metrics and parameter pairs count as one
// rendering, whether two face names are equal, and what the searches through printer font lists
// return. The rendering test starts from one base pair, built here and in sampleParams, and
// applies one edit per table row. The list tests build their own GDeviceFontList objects from
// printerFont and table, then compare the returned pointers with what the lists hold.
GTextMetrics sample() {
    GTextMetrics m;
    m.faceName = RWCString("DejaVu Sans");
    m.weight = 400;
    m.charSet = 4;
    m.emHeight = 100;
    m.scaleX = GReal(1.0f);
    m.scaleY = GReal(1.0f);
    return m;
}

// Sets only the weight and the angle. The italic flag and both mirror factors keep their defaults,
// and the slanted and mirrored rows rely on those defaults differing from 1 and -0.
GFontParams sampleParams() {
    GFontParams p;
    p.effectiveWeight = 400;
    p.renderAngle = GReal(0.0f);
    return p;
}

// Each row edits the request and, if changeEntryToo is set, the cached side as well. With both
// sides edited alike, only a value that is unequal to itself can still make the answer false,
// which is how the NaN rows work.
TEST(FontMatchTest, RenderingsCompareTheirRealsBySingleValue) {
    const GReal minusZero = GReal::fromBits(real_bits::kMinusZero);
    const GReal nan = GReal::fromBits(real_bits::kQuietNaN);
    float nextAboveOne = 1.0f;
    {
        uint32_t bits;
        // Adding 1 to the bits of a positive finite float gives the next larger one: 0x3F800000
        // (1.0) becomes 0x3F800001, about 1.00000012. Copying the bits with memcpy avoids reading
        // a float through an integer pointer.
        std::memcpy(&bits, &nextAboveOne, sizeof bits);
        ++bits;
        std::memcpy(&nextAboveOne, &bits, sizeof bits);
    }
    const struct {
        const char* what;
        // The lambdas must capture nothing to convert to this plain function pointer, so -0, NaN
        // and the next float arrive as arguments, in that order.
        void (*change)(GTextMetrics&, GFontParams&, GReal, GReal, float);
        bool changeEntryToo;
        bool same;
    } cases[] = {
        {"the same values", [](GTextMetrics&, GFontParams&, GReal, GReal, float) {}, false, true},
        {"an angle of -0 is the angle 0", [](GTextMetrics&, GFontParams& p, GReal z, GReal, float) { p.renderAngle = z; },
         false, true},
        {"a NaN scale matches not even itself",
         [](GTextMetrics& m, GFontParams&, GReal, GReal n, float) { m.scaleY = n; }, true, false},
        {"a NaN angle matches not even itself",
         [](GTextMetrics&, GFontParams& p, GReal, GReal n, float) { p.renderAngle = n; }, true, false},
        {"the next single value is another scale",
         [](GTextMetrics& m, GFontParams&, GReal, GReal, float next) { m.scaleX = GReal(next); }, false, false},
        {"another em height", [](GTextMetrics& m, GFontParams&, GReal, GReal, float) { m.emHeight = 101; }, false,
         false},
        {"emboldened", [](GTextMetrics&, GFontParams& p, GReal, GReal, float) { p.effectiveWeight = 700; }, false,
         false},
        {"slanted", [](GTextMetrics&, GFontParams& p, GReal, GReal, float) { p.effectiveItalic = 1; }, false, false},
        {"vertical", [](GTextMetrics& m, GFontParams&, GReal, GReal, float) { m.vertical = 1; }, false, false},
        {"mirrored across", [](GTextMetrics&, GFontParams& p, GReal z, GReal, float) { p.mirrorX = z; }, false, false},
        {"mirrored down", [](GTextMetrics&, GFontParams& p, GReal z, GReal, float) { p.mirrorY = z; }, false, false},
        {"mirrored alike", [](GTextMetrics&, GFontParams& p, GReal z, GReal, float) { p.mirrorX = p.mirrorY = z; },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh samples for each row, so that no edit carries over into the next.
        GTextMetrics m = sample(), em = sample();
        GFontParams p = sampleParams(), ep = sampleParams();
        c.change(m, p, minusZero, nan, nextAboveOne);
        if (c.changeEntryToo) c.change(em, ep, minusZero, nan, nextAboveOne);
        EXPECT_EQ(fonts::sameRendering(m, p, em, ep), c.same);
        EXPECT_EQ(fonts::sameRendering(em, ep, m, p), c.same) << "either way round";
    }
    // A scale of -0 against +0 (an empty rendering either way) is one value.
    GTextMetrics zero = sample(), negativeZero = sample();
    zero.scaleX = GReal(0.0f);
    negativeZero.scaleX = minusZero;
    EXPECT_TRUE(fonts::sameRendering(zero, sampleParams(), negativeZero, sampleParams()));
}

TEST(FontMatchTest, FacesCompareEveryByte) {
    EXPECT_TRUE(fonts::sameFace(RWCString("Arial"), RWCString("Arial")));
    EXPECT_FALSE(fonts::sameFace(RWCString("Arial"), RWCString("arial")));
    EXPECT_FALSE(fonts::sameFace(RWCString("Arial"), RWCString("Arial Black")));
    // The lengths are passed because a literal read as a C string would end at the NUL, and both
    // names would then be the same five bytes.
    EXPECT_FALSE(fonts::sameFace(RWCString("Arial", 5), RWCString("Arial\0X", 7))) << "bytes past a NUL count";
    EXPECT_TRUE(fonts::sameFace(RWCString(), RWCString("")));
}

// Descriptions differ only in face and code. Each lists the single symbol set 4, and code 0 stands
// for a font that has no code.
GDeviceFontDescription printerFont(const char* face, uint16_t code) {
    const uint32_t sets[] = {4};
    return GDeviceFontDescription(face, "#1B(s0p10h12v0s0b4099T", 4, sets, 1, 400, 0, 0, 0, 1, 0, code,
                                  fonts::kLocationRom);
}

// Match callback for findPrinterFont: nonzero accepts the description. It counts its calls through
// the opaque pointer, so a test can tell where the search stopped.
int isLinePrinter(const GDeviceFontDescription& d, void* calls) {
    ++*static_cast<int*>(calls);
    return d.faceName() == "Line Printer" ? 1 : 0;
}

class FontMatchListsTest : public HeapBalanceTest {};

TEST_F(FontMatchListsTest, PrinterFontsAreFoundInListOrder) {
    int calls = 0;
    // A null composite yields null without calling the callback, so the count is still 0 for the
    // search below.
    EXPECT_EQ(fonts::findPrinterFont(nullptr, isLinePrinter, &calls), nullptr);

    GDeviceFontListComposite lists;
    auto* first = new GDeviceFontList(415);
    ASSERT_TRUE(first->append(printerFont("Courier", 4099)));
    auto* second = new GDeviceFontList(416);
    ASSERT_TRUE(second->append(printerFont("Courier", 4099)));
    ASSERT_TRUE(second->append(printerFont("Line Printer", 0)));
    auto* third = new GDeviceFontList(417);
    // A second match, placed later, so that only list order decides. The callback sees Courier,
    // Courier and Line Printer, which makes 3 calls, and stops in the second list.
    ASSERT_TRUE(third->append(printerFont("Line Printer", 0)));
    lists.addList(first);
    lists.addList(second);
    lists.addList(third);

    GDeviceFontList* where = nullptr;
    const GDeviceFontDescription* found = fonts::findPrinterFont(&lists, isLinePrinter, &calls, &where);
    ASSERT_NE(found, nullptr);
    // Compares addresses: the result is the description held by the list, not a copy.
    EXPECT_EQ(found, second->descriptionAt(1));
    EXPECT_EQ(where, second);
    EXPECT_EQ(calls, 3) << "the third list is not looked at";

    GDeviceFontListComposite courierOnly;
    auto* only = new GDeviceFontList(415);
    ASSERT_TRUE(only->append(printerFont("Courier", 4099)));
    courierOnly.addList(only);
    where = nullptr;
    EXPECT_EQ(fonts::findPrinterFont(&courierOnly, isLinePrinter, &calls, &where), nullptr);
    EXPECT_EQ(where, nullptr) << "left alone without a match";
}

// Packs the words in the machine's byte order, then drops cut bytes from the end. For example, {3,
// 0x20, 0x7E} gives 6 bytes, and a cut of 1 leaves 5.
RWCString table(std::initializer_list<uint16_t> words, size_t cut = 0) {
    std::string bytes(words.size() * 2, '\0');
    std::memcpy(bytes.data(), std::data(words), bytes.size());
    bytes.resize(bytes.size() - cut);
    return RWCString(bytes);
}

TEST_F(FontMatchListsTest, ACoverageTableIsHandedOutOnlyWhenItsTextHoldsIt) {
    // The first word counts all words including itself, so 3 needs 6 bytes and 1 needs 2. A count
    // of 4 needs 8 bytes but the text has 6, and a single byte cannot even hold the count.
    const struct {
        const char* what;
        RWCString text;
        bool handedOut;
    } cases[] = {
        {"a count and two words", table({3, 0x20, 0x7E}), true},
        {"a count only", table({1}), true},
        {"a count beyond the text", table({4, 0x20, 0x7E}), false},
        {"a last word cut short", table({3, 0x20, 0x7E}, 1), false},
        {"a single byte", RWCString("\x01", 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GDeviceFontList list(415);
        const GDeviceFontDescription font = printerFont("Courier", 4099);
        ASSERT_TRUE(list.mapFontCodeTo(4099, c.text));
        // The same text is stored under the code and under set 5, so both modes must agree. Set 5
        // is not among the font's own sets, so mode 1 goes by the set passed in.
        ASSERT_TRUE(list.mapSymbolSetTo(5, c.text));
        const uint16_t* byCode = fonts::printerFontCoverage(list, font, 0, 4);
        const uint16_t* bySet = fonts::printerFontCoverage(list, font, 1, 5);
        const RWCString* kept = list.mapFontCode(4099);
        ASSERT_NE(kept, nullptr);
        // The table is read as 16-bit words in place, which needs an even address. The skip leaves
        // the whole test, including the mode checks after the loop.
        if (reinterpret_cast<uintptr_t>(kept->data()) % alignof(uint16_t) != 0) GTEST_SKIP() << "text not aligned";
        EXPECT_EQ(byCode != nullptr, c.handedOut);
        EXPECT_EQ(bySet != nullptr, c.handedOut);
        if (byCode) {
            // The pointer leads into the list's own text, so it is usable only as long as that
            // text lives.
            EXPECT_EQ(static_cast<const void*>(byCode), static_cast<const void*>(kept->data()));
        }
    }
    // Mode 0 asks by the font's code, which a font without one lacks; mode
    // 1 by the character set; other modes for nothing.
    GDeviceFontList list(415);
    // A table does exist under code 0, so the null below shows that code 0 is never looked up.
    ASSERT_TRUE(list.mapFontCodeTo(0, table({1})));
    ASSERT_TRUE(list.mapSymbolSetTo(4, table({1})));
    EXPECT_EQ(fonts::printerFontCoverage(list, printerFont("Courier", 0), 0, 4), nullptr);
    EXPECT_EQ(fonts::printerFontCoverage(list, printerFont("Courier", 4099), 1, 6), nullptr);
    EXPECT_NE(fonts::printerFontCoverage(list, printerFont("Courier", 4099), 1, 4), nullptr);
    // Set 4 has a table, so null here comes from the mode alone.
    EXPECT_EQ(fonts::printerFontCoverage(list, printerFont("Courier", 4099), 2, 4), nullptr);
}

}  // namespace
