// Colours, palettes, paints, pens and brushes: defaults and the class
// factory, dispatch (also the paint's second dispatch), the equality and
// copy rules, colour arithmetic, palettes (gray test, entries past the
// count), hatch patterns, the share count of raster paints, and the stored
// forms on every carrier, shared implementations and damaged records.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/graphic_bundle.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "runtime/heap.h"
#include "graphics/pen.h"
#include "graphics_test_support.h"
#include "paint_recorder.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pen_brush_paint_test {

namespace {

using namespace graphicstest;

// The tests work upwards from colours and palettes to the paints that hold them, and then to the
// pens and brushes that hold paints. Most are tables of cases run through one loop, with objects
// held by GObjectPtr so that a case can share one with its neighbours. PaintRecorder shows which
// handler a dispatch reaches. The storage tests use a carrier to turn an object into bytes, then
// compare, alter or cut those bytes before restoring them. They find fields by adding up offsets,
// so a change to a stored layout has to be followed in those sums.
class PaintTest : public HeapBalanceTest {};

// The left operand is taken by value and returned, so the expected layouts below can be chained
// from several pieces.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

GColorPaint* colorPaint(uint8_t r, uint8_t g, uint8_t b, uint32_t id = 0) {
    // The paint takes over the colour allocated here, so callers manage the paint alone. Alpha is
    // fixed at 255, since the cases vary only the other three channels and the id.
    auto* p = new GColorPaint(new GRGBColor(r, g, b, 255));
    p->setId(id);
    return p;
}

GBitmap hatch(int32_t style) {
    // Returning the pattern as a GBitmap keeps just a handle. The pixels survive the temporary
    // because handles share a counted implementation.
    return GHatchPattern(style, GRGBColor(0, 0, 0, 255), GRGBColor(255, 255, 255, 255));
}

// --- Colours ---------------------------------------------------------------------------------------

TEST_F(PaintTest, ColoursCompareTheirBytesNotTheirIds) {
    GRGBColor none;
    EXPECT_EQ(none.red() + none.green() + none.blue() + none.alpha(), 0);
    GPaletteTable palette;
    // Entry 1 is black with alpha 255 and the default colour is all zero, so the two differ in
    // alpha alone. Equality therefore covers all four bytes.
    EXPECT_FALSE(none.equals(*palette.entry(1))) << "the default colour has alpha 0";
    GRGBColor a(1, 2, 3, 255), b(1, 2, 3, 255);
    a.setId(5);
    b.setId(6);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(GRGBColor(1, 2, 4, 255)));
    GRGBColor copy(a);
    // A copy keeps the id and the serial number of its source, although neither takes part in the
    // comparison.
    EXPECT_EQ(copy.id(), 5u);
    EXPECT_EQ(copy.serialNumber(), a.serialNumber());
    EXPECT_TRUE(copy.isKindOf(classid::GColor));
    EXPECT_FALSE(copy.isKindOf(classid::GPaint));

    // toRGB builds its result in memory supplied by the caller, which must be large enough and
    // aligned. The object is therefore ended with an explicit destructor call and never deleted.
    alignas(GRGBColor) unsigned char storage[sizeof(GRGBColor)];
    GRGBColor* rgb = a.toRGB(storage);
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(rgb->equals(a));
    rgb->~GRGBColor();
}

TEST_F(PaintTest, ColourArithmeticIsModulo256AndOpaque) {
    const GRGBColor x(200, 10, 7, 3), y(100, 20, 0, 9);
    // Channels wrap at 256: 200 + 100 gives 300 - 256 = 44, 10 - 20 gives 246, and 200 * 100 =
    // 20000 leaves 32. A zero divisor keeps the dividend, so blue stays 7 in x / y, and 100 over
    // y's blue of 0 stays 100.
    struct Case {
        const char* name;
        GRGBColor result;
        uint8_t r, g, b;
    } cases[] = {
        {"add", x + y, 44, 30, 7},
        {"subtract", x - y, 100, 246, 7},
        {"multiply", x * y, static_cast<uint8_t>(200 * 100), 200, 0},
        {"divide, zero divisor kept", x / y, 2, 0, 7},
        {"add byte", x + uint8_t(60), 4, 70, 67},
        {"byte minus colour", uint8_t(5) - x, 61, 251, 254},
        {"divide by byte 0", x / uint8_t(0), 200, 10, 7},
        {"byte over colour", uint8_t(100) / y, 1, 5, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.red(), c.r) << c.name;
        EXPECT_EQ(c.result.green(), c.g) << c.name;
        EXPECT_EQ(c.result.blue(), c.b) << c.name;
        // The operands have alpha 3 and 9, so 255 shows that the result's alpha comes from neither
        // of them.
        EXPECT_EQ(c.result.alpha(), 255) << c.name;
    }
    GRGBColor z(10, 20, 30, 0);
    // The compound operators follow the same rules: alpha goes from 0 to 255, and dividing by an
    // all-zero colour below changes no channel.
    z *= uint8_t(2);
    EXPECT_TRUE(z.equals(GRGBColor(20, 40, 60, 255)));
    z /= GRGBColor(0, 0, 0, 0);
    EXPECT_TRUE(z.equals(GRGBColor(20, 40, 60, 255)));
}

// --- Palettes --------------------------------------------------------------------------------------

TEST_F(PaintTest, PaletteEntriesGrayTestAndIndexesPastTheCount) {
    GPaletteTable palette;
    ASSERT_EQ(palette.entries(), 2u);
    EXPECT_TRUE(palette.entry(0)->equals(GRGBColor(255, 255, 255, 255)));
    EXPECT_TRUE(palette.entry(1)->equals(GRGBColor(0, 0, 0, 255)));
    EXPECT_EQ(palette.isGray(), 1);
    // An index equal to the count is already outside. The largest 32-bit index is tried too, as it
    // would wrap if the bounds check added to it.
    EXPECT_EQ(palette.entry(2), nullptr);
    EXPECT_EQ(palette.entry(0xFFFFFFFF), nullptr);
    // Green differs from red and blue in this entry, and one such entry is enough to make the
    // palette not gray.
    palette.append(GRGBColor(10, 20, 10, 255));
    EXPECT_EQ(palette.isGray(), 0);
    // An explicit count of 0 gives an empty palette, unlike the default constructor with its white
    // and black. With no entry to object, it counts as gray.
    GPaletteTable empty(nullptr, 0);
    EXPECT_EQ(empty.entries(), 0u);
    EXPECT_EQ(empty.isGray(), 1);

    GPaletteTable copy(palette);
    ASSERT_EQ(copy.entries(), 3u);
    EXPECT_NE(copy.entry(2), palette.entry(2)) << "entries are copied";
    EXPECT_TRUE(copy.equals(palette));
    // Changing the copy's entry must leave the source as it was; alpha alone is enough to make the
    // palettes differ.
    copy.entry(2)->setAlpha(1);
    EXPECT_FALSE(copy.equals(palette));
    copy = palette;
    EXPECT_TRUE(copy.equals(palette));
    // The assignment has just made the two equal, so the id is the only thing left to differ.
    copy.setId(4);
    EXPECT_FALSE(copy.equals(palette)) << "palettes compare ids";
}

// --- Hatch patterns --------------------------------------------------------------------------------

// A hatch tile on a page drawn smaller grows by as much in drawing units,
// so that it keeps its size in dots; sizes stay within 16 bits and above 0.
TEST_F(PaintTest, HatchTileSideOnScaledPages) {
    // The side is the dots divided by the scale: 32 / 0.5 = 64, and 32 / 0.93 = 34.4 gives 34. A
    // zero or negative scale leaves 32 as it is. At 1e-6 the quotient of 32 million is held at
    // 0x7FFF, while 1 / 4 and 0 are raised to 1.
    const struct {
        int64_t dots;
        float scale;
        int16_t side;
    } cases[] = {{32, 1.0f, 32}, {32, 0.5f, 64}, {32, 1.0f / 3, 96}, {32, 0.93f, 34}, {32, 2.0f, 16},
                 {32, 0.0f, 32}, {32, -1.0f, 32}, {32, 1e-6f, 0x7FFF}, {1, 4.0f, 1}, {0, 1.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(graphics::hatchSideOnPage(c.dots, c.scale), c.side) << c.dots << " at " << c.scale;
}

TEST_F(PaintTest, HatchPatternsOfEveryStyle) {
    const uint8_t rows[][8] = {
        {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
        {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E}, {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},
        {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72}, {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
    };
    for (int32_t style : {0, 1, 2, 3, 4, 5, 7, -1}) {
        // Styles 0 to 4 have rows of their own. Any other number, here 5, 7 and -1, falls back to
        // the last set.
        const uint8_t* expected = rows[style >= 0 && style <= 4 ? style : 5];
        GHatchPattern pattern(style, GRGBColor(1, 2, 3, 255), GRGBColor(4, 5, 6, 255));
        ASSERT_FALSE(pattern.isNull()) << style;
        EXPECT_EQ(pattern.bounds(), (GRect16{0, 0, 8, 8}));
        EXPECT_EQ(pattern.bitsPerSample(), 1);
        EXPECT_EQ(pattern.planes(), 1);
        // Eight pixels of one bit fill one byte per row, so eight rows take 8 bytes with no
        // padding between them.
        EXPECT_EQ(pattern.dataSize(), 8u);
        EXPECT_EQ(Bytes(pattern.data(), pattern.data() + 8), Bytes(expected, expected + 8)) << style;
        ASSERT_EQ(pattern.palette()->entries(), 2u);
        EXPECT_TRUE(pattern.palette()->entry(0)->equals(GRGBColor(1, 2, 3, 255)));
        EXPECT_TRUE(pattern.palette()->entry(1)->equals(GRGBColor(4, 5, 6, 255)));
        // The pattern reports the class id of a plain bitmap, which is why the factory checks
        // after the loop look it up by id and by name separately.
        EXPECT_EQ(pattern.isA(), classid::GBitmap);
        uint8_t span[1] = {};
        // Eight samples are read from row 3, starting at column 0. At one bit each they fit the
        // single byte of span.
        EXPECT_EQ(pattern.readSpan(span, 0, 8, 3, graphics::kSpanRGB), 1u);
        EXPECT_EQ(span[0], expected[3]);
        // A bitmap handle shares the pattern's implementation.
        GBitmap handle(pattern);
        // One count is for the pattern and one for the handle.
        EXPECT_EQ(handle.referenceCount(), 2);
        EXPECT_TRUE(handle.equals(pattern));
    }
    // The factory keeps GBitmap under 551.
    GObjectPtr made(dynamic_cast<GObject*>(RWClassFactory::create(classid::GBitmap)));
    ASSERT_TRUE(made.get());
    EXPECT_EQ(dynamic_cast<GHatchPattern*>(made.get()), nullptr);
    // The name still leads to the pattern class, although the id it shares with the bitmap does
    // not.
    GObjectPtr byName(dynamic_cast<GObject*>(RWClassFactory::create("GHatchPattern")));
    EXPECT_NE(dynamic_cast<GHatchPattern*>(byName.get()), nullptr);
}

// --- Paints ----------------------------------------------------------------------------------------

TEST_F(PaintTest, ColourPaintEqualityAndCopies) {
    GObjectPtr red(colorPaint(255, 0, 0, 7));
    GObjectPtr none(new GColorPaint);
    // The id has to match that of red, or the case without a colour would fail on the id before
    // the missing colour mattered.
    none->setId(7);
    // A colour missing on one side does not count as a difference, so such paints are equal when
    // their ids match. Pens and brushes are stricter about a missing paint, as their own equality
    // test shows.
    struct Case {
        const char* name;
        GObjectPtr a, b;
        bool equal;
    } cases[] = {
        {"same colour and id", red, GObjectPtr(colorPaint(255, 0, 0, 7)), true},
        {"other colour", red, GObjectPtr(colorPaint(0, 255, 0, 7)), false},
        {"other id", red, GObjectPtr(colorPaint(255, 0, 0, 8)), false},
        {"no colour on one side", red, none, true},
        {"colour paint against raster paint", red, GObjectPtr(new GRasterPaint), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.name;
        // Equality must not depend on which side is asked, so each case runs both ways.
        EXPECT_EQ(c.b->equals(*c.a), c.equal) << c.name;
    }
    auto& paint = static_cast<GColorPaint&>(*red);
    GObjectPtr copy(paint.copy());
    auto& c = static_cast<GColorPaint&>(*copy);
    EXPECT_EQ(c.id(), 7u);
    EXPECT_EQ(c.serialNumber(), paint.serialNumber());
    ASSERT_NE(c.color(), nullptr);
    EXPECT_NE(c.color(), paint.color()) << "a copy owns its own colour";
    EXPECT_TRUE(c.equals(paint));
    // The paint takes over the new colour. Since the copy has its own colour, the source paint is
    // not touched; null simply removes the colour.
    c.setColor(new GRGBColor(1, 1, 1, 255));
    EXPECT_FALSE(c.equals(paint));
    c.setColor(nullptr);
    EXPECT_EQ(c.color(), nullptr);
}

TEST_F(PaintTest, RasterPaintsShareOneImplementation) {
    GBitmap pattern = hatch(2);
    {
        // Only the hatch flag is passed, yet the generated flag reads 1 as well: a hatch counts as
        // generated. The reverse does not hold, as the 0, 1 case further down shows.
        GRasterPaint first(pattern, 1, 0);
        EXPECT_EQ(first.hatchFlag(), 1);
        EXPECT_EQ(first.generatedFlag(), 1);
        ASSERT_NE(first.implementation(), nullptr);
        EXPECT_EQ(first.implementation()->shareCount(), 1);
        EXPECT_EQ(pattern.referenceCount(), 2) << "the implementation shares the bitmap";
        {
            // Copying a paint adds a share to the implementation and makes no second one. The
            // inner scope ends that share, so the count returns to 1 afterwards.
            GRasterPaint second(first);
            EXPECT_EQ(second.implementation(), first.implementation());
            EXPECT_EQ(first.implementation()->shareCount(), 2);
            EXPECT_TRUE(second.equals(first));
            // The tag lives in the shared implementation, so setting it through one paint changes
            // it for both.
            second.setTag(12);
            EXPECT_EQ(first.tag(), 12);
        }
        EXPECT_EQ(first.implementation()->shareCount(), 1);
        EXPECT_TRUE(first.bitmap().equals(pattern));
        EXPECT_EQ(GRasterPaint(pattern, 0, 1).generatedFlag(), 1);
        EXPECT_EQ(GRasterPaint(pattern, 0, 1).hatchFlag(), 0);
        EXPECT_EQ(GRasterPaint(pattern, 0, 0).generatedFlag(), 0);
        // Equal when the implementations are: same tag and equal bitmaps.
        GRasterPaint other(hatch(2), 0, 0);
        EXPECT_FALSE(other.equals(first)) << "other tag";
        other.setTag(12);
        EXPECT_TRUE(other.equals(first));
        GRasterPaint grid(hatch(5), 1, 0);
        grid.setTag(12);
        EXPECT_FALSE(grid.equals(first));
    }
    // The last paint using the implementation went out of scope with the block, and its share of
    // the bitmap went too.
    EXPECT_EQ(pattern.referenceCount(), 1);

    GRasterPaint empty;
    EXPECT_EQ(empty.tag(), 0);
    empty.setTag(5);
    EXPECT_EQ(empty.tag(), 0) << "no implementation to tag";
    // This comparison has to come before the call to bitmap, which creates an implementation as a
    // side effect. After that the paint no longer equals one without an implementation.
    EXPECT_TRUE(empty.equals(GRasterPaint()));
    EXPECT_TRUE(empty.bitmap().isNull());
    EXPECT_NE(empty.implementation(), nullptr) << "asking for the bitmap made one";
    EXPECT_FALSE(empty.equals(GRasterPaint()));
}

// --- Pens and brushes ------------------------------------------------------------------------------

struct ClassCase {
    RWCollectableId id;
    const char* name;
    // The code that typeCode reports, common to all variants: a dashed pen and a no-pen both
    // answer with the id of GPen.
    RWCollectableId family;
    // Only the ids particular to the class; the loop adds the three levels common to all pens and
    // brushes.
    std::vector<RWCollectableId> kinds;
    const char* handler;
    // Checks a freshly made object, whose width depends on the class: 1 for a plain pen, but 0 for
    // the no-pen and the dashed pen.
    std::function<bool(const GObject&)> isDefault;
};

TEST_F(PaintTest, PensAndBrushesDefaultsClassesAndDispatch) {
    const std::vector<ClassCase> cases = {
        {classid::GPen, "GPen", classid::GPen, {classid::GPen}, "pen",
         [](const GObject& o) { auto& p = static_cast<const GPen&>(o); return p.width() == 1 && !p.paint(); }},
        {classid::GNoPen, "GNoPen", classid::GPen, {classid::GNoPen, classid::GPen}, "noPen",
         [](const GObject& o) { auto& p = static_cast<const GPen&>(o); return p.width() == 0 && !p.paint(); }},
        {classid::GDashedPen, "GDashedPen", classid::GPen, {classid::GDashedPen, classid::GPen}, "dashedPen",
         [](const GObject& o) {
             auto& p = static_cast<const GDashedPen&>(o);
             return p.width() == 0 && !p.paint() && !p.dashes() && p.dashCount() == 0 && p.dashOffset() == 0;
         }},
        {classid::GBrush, "GBrush", classid::GBrush, {classid::GBrush}, "brush",
         [](const GObject& o) { return !static_cast<const GBrush&>(o).paint(); }},
        {classid::GNoBrush, "GNoBrush", classid::GBrush, {classid::GNoBrush, classid::GBrush}, "noBrush",
         [](const GObject& o) { return !static_cast<const GBrush&>(o).paint(); }},
    };
    for (const ClassCase& c : cases) {
        GObjectPtr hold(dynamic_cast<GObject*>(RWClassFactory::create(c.name)));
        auto* a = dynamic_cast<GGraphicAttribute*>(hold.get());
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->isA(), c.id);
        EXPECT_EQ(RWClassFactory::className(c.id), c.name);
        EXPECT_EQ(a->id(), 0u);
        EXPECT_TRUE(c.isDefault(*a)) << c.name;
        EXPECT_EQ(a->typeCode(), c.family);
        std::vector<RWCollectableId> kinds = c.kinds;
        kinds.insert(kinds.end(), {classid::GGraphicAttribute, classid::GEnableable, classid::GObject});
        for (RWCollectableId kind : kinds) EXPECT_TRUE(a->isKindOf(kind)) << c.name << " " << kind;
        PaintRecorder p;
        // A value other than the recorder's default of 0, so the check on accept proves that the
        // handler's result is passed back.
        p.status = 3;
        a->setId(160);
        EXPECT_EQ(a->accept(p), 3);
        EXPECT_EQ(p.log, (std::vector<std::string>{std::string(c.handler) + "#160"}));
        // The recorder switches the attribute off in its handler, so this also shows that the
        // handler got the object itself and not a copy.
        EXPECT_FALSE(a->isEnabled());
    }
    // The factory makes the paints, colours, palettes and bitmaps too, but
    // not the abstract levels.
    for (const char* name : {"GRGBColor", "GPaletteTable", "GColorPaint", "GRasterPaint", "GRasterPaintImp",
                             "GBitmap", "GBitmapImp", "GRasterGraphic", "GPreScaledRasterGraphic"}) {
        GObjectPtr made(dynamic_cast<GObject*>(RWClassFactory::create(name)));
        EXPECT_TRUE(made.get()) << name;
    }
    // Asking for an abstract class gives null and no error, so callers of the factory have to
    // check the result.
    EXPECT_EQ(RWClassFactory::create(classid::GPaint), nullptr);
    EXPECT_EQ(RWClassFactory::create(classid::GColor), nullptr);
}

TEST_F(PaintTest, PaintsReachTheirGeneratorHandlerThroughPensAndBrushes) {
    // The attribute's entry comes first and its paint's entry second, each with its own id. The
    // same paint class reaches a different handler under a pen than under a brush, and an
    // attribute without a paint leaves one entry.
    struct Case {
        GObjectPtr attribute;
        std::vector<std::string> log;
    } cases[] = {
        {GObjectPtr(new GPen(3, colorPaint(1, 2, 3, 4), 160)), {"pen#160", "colorPaintAsPen#4"}},
        {GObjectPtr(new GPen(3, new GRasterPaint(hatch(1), 1, 0), 160)), {"pen#160", "rasterPaintAsPen#0"}},
        {GObjectPtr(new GDashedPen(nullptr, 0, 1, colorPaint(1, 2, 3), 0, 160)),
         {"dashedPen#160", "colorPaintAsPen#0"}},
        {GObjectPtr(new GBrush(colorPaint(1, 2, 3, 5), 154)), {"brush#154", "colorPaintAsBrush#5"}},
        {GObjectPtr(new GBrush(new GRasterPaint(hatch(1), 1, 0), 154)), {"brush#154", "rasterPaintAsBrush#0"}},
        {GObjectPtr(new GBrush(nullptr, 154)), {"brush#154"}},
        {GObjectPtr(new GNoBrush(154)), {"noBrush#154"}},
        {GObjectPtr(new GNoPen(160)), {"noPen#160"}},
    };
    for (Case& c : cases) {
        // A new recorder for each case keeps entries of earlier cases out of the comparison.
        PaintRecorder p;
        static_cast<GGraphicAttribute&>(*c.attribute).accept(p);
        EXPECT_EQ(p.log, c.log);
    }
}

TEST_F(PaintTest, PenAndBrushEquality) {
    GObjectPtr red(colorPaint(255, 0, 0));
    // A plain pointer to the paint that red keeps alive; several pens and brushes below share it.
    auto* shared = static_cast<GPaint*>(red.get());
    // The array comes from runtime::malloc because the pen takes it over; nothing in this test
    // releases it.
    int16_t* dashes = static_cast<int16_t*>(runtime::malloc(3 * sizeof(int16_t)));
    dashes[0] = 4, dashes[1] = 2, dashes[2] = 1;
    GObjectPtr dashed(new GDashedPen(dashes, 3, 2, nullptr, 1, 160));
    GObjectPtr otherDashes(dashed->copy());
    // The copy has an array of its own, so changing its third length to 9 leaves dashed as it was.
    // The cast is needed because dashes gives read-only access.
    const_cast<int16_t*>(static_cast<GDashedPen&>(*otherDashes).dashes())[2] = 9;
    // A paint on one side only makes pens or brushes differ, and two paints are compared by value
    // and not by address. The variants count as well: a pen of width 0 is not a no-pen.
    struct Case {
        const char* name;
        GObjectPtr a, b;
        bool equal;
    } cases[] = {
        {"pens without paint", GObjectPtr(new GPen(2, nullptr, 160)), GObjectPtr(new GPen(2, nullptr, 160)), true},
        {"pens, paint on one side", GObjectPtr(new GPen(2, shared, 160)), GObjectPtr(new GPen(2, nullptr, 160)),
         false},
        {"pens, equal paints", GObjectPtr(new GPen(2, shared, 160)),
         GObjectPtr(new GPen(2, colorPaint(255, 0, 0), 160)), true},
        {"pens, other paints", GObjectPtr(new GPen(2, shared, 160)),
         GObjectPtr(new GPen(2, colorPaint(0, 0, 0), 160)), false},
        {"pens, other width", GObjectPtr(new GPen(2, nullptr, 160)), GObjectPtr(new GPen(3, nullptr, 160)), false},
        {"pens, other id", GObjectPtr(new GPen(2, nullptr, 160)), GObjectPtr(new GPen(2, nullptr, 1)), false},
        {"pen against no pen", GObjectPtr(new GPen(0, nullptr, 160)), GObjectPtr(new GNoPen(160)), false},
        {"no pens", GObjectPtr(new GNoPen(160)), GObjectPtr(new GNoPen(160)), true},
        {"dashed pens", dashed, GObjectPtr(dashed->copy()), true},
        {"dashed pens, other lengths", dashed, otherDashes, false},
        {"dashed pens without dashes", GObjectPtr(new GDashedPen(nullptr, 5, 2, nullptr, 1, 160)),
         GObjectPtr(new GDashedPen), false},
        {"brushes without paint", GObjectPtr(new GBrush(nullptr, 154)), GObjectPtr(new GBrush(nullptr, 154)), true},
        {"brushes, paint on one side", GObjectPtr(new GBrush(shared, 154)), GObjectPtr(new GBrush(nullptr, 154)),
         false},
        {"brushes, equal paints", GObjectPtr(new GBrush(shared, 154)),
         GObjectPtr(new GBrush(colorPaint(255, 0, 0), 154)), true},
        {"brushes, other id", GObjectPtr(new GBrush(nullptr, 154)), GObjectPtr(new GBrush(nullptr, 1)), false},
        {"no brush against brush without paint", GObjectPtr(new GNoBrush(154)), GObjectPtr(new GBrush(nullptr, 154)),
         false},
        {"no brushes", GObjectPtr(new GNoBrush(154)), GObjectPtr(new GNoBrush(154)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.name;
        EXPECT_EQ(c.b->equals(*c.a), c.equal) << c.name << " (reversed)";
        // Each left-hand object is also copied, which covers copying for every variant in the
        // table, with and without paint or dashes.
        GObjectPtr copy(c.a->copy());
        ASSERT_TRUE(copy.get()) << c.name;
        EXPECT_TRUE(copy->equals(*c.a)) << c.name << " copy";
    }
    // A dashed pen without an array has no dashes whatever count it is given.
    EXPECT_EQ(GDashedPen(nullptr, 5, 2, nullptr, 1).dashCount(), 0u);
    // Copies of dashed pens own their lengths; pens share their paint.
    auto& d = static_cast<GDashedPen&>(*dashed);
    GObjectPtr dcopy(d.copy());
    EXPECT_NE(static_cast<GDashedPen&>(*dcopy).dashes(), d.dashes());
    GPen pen(2, shared, 160);
    GPen pcopy(pen);
    EXPECT_EQ(pcopy.paint(), shared);
    // Clearing the copy's paint drops only its own reference; the original pen still has the
    // paint.
    pcopy.setPaint(nullptr);
    EXPECT_EQ(pen.paint(), shared);
    // The setter returns the width now in force.
    EXPECT_EQ(pcopy.setWidth(7), 7);
}

// --- Stored forms ----------------------------------------------------------------------------------

TEST_F(PaintTest, StoredAndRestoredOnEveryCarrier) {
    // The bytes written by the base classes are measured and not spelled out, so the sums below
    // count only what each class adds.
    const uint32_t attributeBase = GGraphicAttribute().binaryStoreSize();
    const uint32_t objectBase = GObject().binaryStoreSize();
    GObjectPtr red(colorPaint(255, 0, 0, 3));
    // Nested records counted as the file carrier writes them.
    const uint32_t redSize = static_cast<uint32_t>(storeObject(Carrier::file, red.get()).size() - 6);
    int16_t* dashes = static_cast<int16_t*>(runtime::malloc(2 * sizeof(int16_t)));
    dashes[0] = 5, dashes[1] = -3;
    GPaletteTable palette;
    palette.append(GRGBColor(10, 20, 30, 40));
    // Each size adds up the fields in stored order. A dashed pen without paint takes 12 for
    // version, width and null reference, 10 for its own version, offset and count, and 2 for each
    // of its two lengths, so 26 on top of the attribute part. A size of 0 skips the check.
    struct Case {
        GObjectPtr object;
        uint32_t size;
    } cases[] = {
        {GObjectPtr(new GRGBColor(1, 2, 3, 4)), objectBase + 4 + 8},
        {GObjectPtr(palette.copy()), objectBase + 8 + 3 * (2 + GRGBColor().binaryStoreSize())},
        {red, objectBase + 4 + 4 + 2 + GRGBColor().binaryStoreSize()},
        {GObjectPtr(new GColorPaint), objectBase + 4 + 4 + 6},
        {GObjectPtr(new GPen(3, static_cast<GPaint*>(red.get()), 160)), attributeBase + 6 + 2 + redSize},
        {GObjectPtr(new GPen(3, nullptr, 160)), attributeBase + 12},
        {GObjectPtr(new GNoPen(160)), attributeBase + 12 + 4},
        {GObjectPtr(new GDashedPen(dashes, 2, 4, nullptr, 7, 160)), attributeBase + 12 + 10 + 4},
        {GObjectPtr(new GBrush(static_cast<GPaint*>(red.get()), 154)), attributeBase + 4 + 2 + redSize},
        {GObjectPtr(new GBrush(nullptr, 154)), attributeBase + 10},
        {GObjectPtr(new GNoBrush(154)), attributeBase + 10 + 4},
        {GObjectPtr(new GRasterPaint), objectBase + 4 + 18},
        {GObjectPtr(new GRasterPaint(hatch(3), 1, 0)), 0},
    };
    for (const Case& c : cases) {
        const std::string name = RWClassFactory::className(c.object->isA());
        // The stored size as the spooler's file carrier sees it.
        if (c.size) {
            // The stream is the 4-byte magic, the 2-byte class tag and then the record.
            EXPECT_EQ(storeObject(Carrier::file, c.object.get()).size(), 4 + 2 + c.size) << name;
        }
        for (Carrier carrier : kCarriers) {
            GObjectPtr back = roundTrip(carrier, *c.object);
            ASSERT_TRUE(back.get()) << name << " " << carrierName(carrier);
            EXPECT_EQ(back->isA(), c.object->isA());
            EXPECT_TRUE(back->equals(*c.object)) << name << " " << carrierName(carrier);
            // Ids are checked separately because colours compare equal whatever their ids.
            EXPECT_EQ(back->id(), c.object->id());
        }
    }
}

// The file carrier's bytes after the given part (its root, or attribute,
// part), for an object with nothing nested before its own fields.
Bytes tailAfter(const GObject& object, uint32_t part) {
    const Bytes whole = storeObject(Carrier::file, &object);
    // For a pen, part is the size of the attribute level, so the result begins at the pen's own
    // version word. The stream must be at least 6 + part bytes long.
    return Bytes(whole.begin() + 4 + 2 + part, whole.end());
}

TEST_F(PaintTest, StoredByteLayouts) {
    const uint32_t attributeBase = GGraphicAttribute().binaryStoreSize();
    const uint32_t objectBase = GObject().binaryStoreSize();
    // A null reference takes six bytes wherever a nested object would stand.
    const Bytes nil = {0xFF, 0xFF, 0, 0, 0, 0};
    int16_t* dashes = static_cast<int16_t*>(runtime::malloc(2 * sizeof(int16_t)));
    // The two bytes of each value differ, so the expected tail fixes the byte order: 0x102 is
    // stored as 2, 1 and -2 as 0xFE, 0xFF.
    dashes[0] = 0x102, dashes[1] = -2;
    // Numbers are stored with the low byte first. The dashed pen reads as version 1, width 3, null
    // paint, then its own version 1, offset 5, count 2 and the two lengths. Variants without
    // fields of their own, such as the no-pen, still add a version word.
    struct Case {
        const char* name;
        GObjectPtr object;
        uint32_t part;
        Bytes tail;
    } cases[] = {
        {"colour", GObjectPtr(new GRGBColor(1, 2, 3, 4)), objectBase, {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}},
        {"pen without paint", GObjectPtr(new GPen(0x1234, nullptr, 160)), attributeBase,
         Bytes{1, 0, 0, 0, 0x34, 0x12} + nil},
        {"no pen", GObjectPtr(new GNoPen(160)), attributeBase, Bytes{1, 0, 0, 0, 0, 0} + nil + Bytes{1, 0, 0, 0}},
        {"dashed pen", GObjectPtr(new GDashedPen(dashes, 2, 3, nullptr, 5, 160)), attributeBase,
         Bytes{1, 0, 0, 0, 3, 0} + nil + Bytes{1, 0, 0, 0, 5, 0, 2, 0, 0, 0, 2, 1, 0xFE, 0xFF}},
        {"brush without paint", GObjectPtr(new GBrush(nullptr, 154)), attributeBase, Bytes{1, 0, 0, 0} + nil},
        {"no brush", GObjectPtr(new GNoBrush(154)), attributeBase, Bytes{1, 0, 0, 0} + nil + Bytes{1, 0, 0, 0}},
        {"colour paint without colour", GObjectPtr(new GColorPaint), objectBase, Bytes{1, 0, 0, 0, 1, 0, 0, 0} + nil},
        {"raster paint without implementation", GObjectPtr(new GRasterPaint), objectBase,
         Bytes{1, 0, 0, 0, 1, 0, 0, 0} + nil + Bytes{0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty palette", GObjectPtr(new GPaletteTable(nullptr, 0)), objectBase, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(tailAfter(*c.object, c.part), c.tail) << c.name;
}

TEST_F(PaintTest, AnotherVersionLeavesTheFieldsAsTheyAre) {
    const uint32_t attributeBase = GGraphicAttribute().binaryStoreSize();
    const uint32_t objectBase = GObject().binaryStoreSize();
    struct Case {
        const char* name;
        GObjectPtr object;
        // Offset of the low byte of the version word to change. Colours and colour paints have two
        // such words in a row, and the 4 added for them selects the second.
        uint32_t versionAt;  // after the magic and the class tag
        // Holds if the object kept its constructed values. The stored ones are chosen to differ:
        // the pen is written with width 7 and must come back with 1, and the palette is written
        // empty and must come back with its two default entries.
        std::function<bool(const GObject&)> isDefault;
    } cases[] = {
        {"pen", GObjectPtr(new GPen(7, colorPaint(1, 2, 3), 160)), attributeBase,
         [](const GObject& o) { auto& p = static_cast<const GPen&>(o); return p.width() == 1 && !p.paint(); }},
        {"brush", GObjectPtr(new GBrush(colorPaint(1, 2, 3), 154)), attributeBase,
         [](const GObject& o) { return !static_cast<const GBrush&>(o).paint(); }},
        {"colour", GObjectPtr(new GRGBColor(1, 2, 3, 4)), objectBase + 4,
         [](const GObject& o) { return static_cast<const GRGBColor&>(o).equals(GRGBColor()); }},
        {"palette", GObjectPtr(new GPaletteTable(nullptr, 0)), objectBase,
         [](const GObject& o) { return static_cast<const GPaletteTable&>(o).entries() == 2; }},
        {"colour paint", GObjectPtr(colorPaint(1, 2, 3)), objectBase + 4,
         [](const GObject& o) { return !static_cast<const GColorPaint&>(o).color(); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = storeObject(Carrier::file, c.object.get());
        // Makes sure that the offset still points at a version word; after a layout change the
        // next line would otherwise alter some other field.
        ASSERT_EQ(bytes[4 + 2 + c.versionAt], 1) << c.name;
        bytes[4 + 2 + c.versionAt] = 2;
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::file, bytes)));
        // An unfamiliar version still gives an object, unlike the damaged counts in the last test,
        // which give null.
        ASSERT_TRUE(back.get()) << c.name;
        EXPECT_TRUE(c.isDefault(*back)) << c.name;
    }
}

TEST_F(PaintTest, PaintsStoredWithOneImplementationComeBackSharingIt) {
    GRasterPaint first(hatch(4), 1, 0);
    first.setTag(33);
    GObjectPtr bundle(new GGraphicBundle);
    auto& b = static_cast<GGraphicBundle&>(*bundle);
    b.setPen(new GPen(1, new GRasterPaint(first), 160));
    b.setBrush(new GBrush(new GRasterPaint(first), 154));
    // The three shares are first itself and the copies held by the pen and the brush.
    ASSERT_EQ(first.implementation()->shareCount(), 3);
    const uint32_t impSize = first.implementation()->binaryStoreSize();
    for (Carrier carrier : kCarriers) {
        const Bytes bytes = storeObject(carrier, bundle.get());
        if (carrier == Carrier::file) {
            // The implementation is written once; the second paint names it.
            EXPECT_LT(bytes.size(), 2 * impSize);
        }
        GObjectPtr back(dynamic_cast<GObject*>(restoreObject(carrier, bytes)));
        ASSERT_TRUE(back.get()) << carrierName(carrier);
        auto& restored = static_cast<GGraphicBundle&>(*back);
        auto* pen = dynamic_cast<GPen*>(restored.pen());
        auto* brush = dynamic_cast<GBrush*>(restored.brush());
        ASSERT_TRUE(pen && brush);
        auto* penPaint = dynamic_cast<GRasterPaint*>(pen->paint());
        auto* brushPaint = dynamic_cast<GRasterPaint*>(brush->paint());
        ASSERT_TRUE(penPaint && brushPaint);
        ASSERT_NE(penPaint->implementation(), nullptr);
        EXPECT_EQ(penPaint->implementation(), brushPaint->implementation()) << carrierName(carrier);
        // The restored paints have an implementation of their own that first takes no part in, so
        // the count is 2 and not 3.
        EXPECT_EQ(penPaint->implementation()->shareCount(), 2);
        EXPECT_EQ(penPaint->tag(), 33);
        EXPECT_EQ(penPaint->bitmap().referenceCount(), 2) << "the implementation's handle and the copy asked for";
        // Tag and bitmap survived the trip, even though the restored implementation is a different
        // object.
        EXPECT_TRUE(penPaint->equals(first));
        EXPECT_TRUE(back->equals(*bundle));
    }
}

TEST_F(PaintTest, DamagedRecordsAreRefused) {
    int16_t* dashes = static_cast<int16_t*>(runtime::malloc(2 * sizeof(int16_t)));
    dashes[0] = 5, dashes[1] = 6;
    GDashedPen pen(dashes, 2, 4, nullptr, 7, 160);
    GPaletteTable palette;
    for (Carrier carrier : {Carrier::file, Carrier::binary}) {
        // A dash count far beyond the record: the count follows the offset.
        Bytes bytes = storeObject(carrier, &pen);
        // The virtual stream closes the record with one marker byte.
        const std::size_t countAt = bytes.size() - 4 - 4 - (carrier == Carrier::file ? 0 : 1);
        ASSERT_EQ(bytes[countAt], 2);
        // Setting the high byte turns the count of 2 into 0x7F000002. The reader must refuse it
        // before trusting it for an allocation or a loop.
        bytes[countAt + 3] = 0x7F;
        EXPECT_EQ(restoreObject(carrier, bytes), nullptr) << carrierName(carrier);
        if (carrier == Carrier::file) {
            // A palette entry count beyond the record.
            Bytes table = storeObject(carrier, &palette);
            // The count follows the magic, the class tag, the object part and the palette's
            // version word.
            const std::size_t entriesAt = 4 + 2 + GObject().binaryStoreSize() + 4;
            ASSERT_EQ(table[entriesAt], 2);
            // The third byte of the count makes it 0x100002, over a million entries where the
            // record holds two.
            table[entriesAt + 2] = 0x10;
            EXPECT_EQ(restoreObject(carrier, table), nullptr);
        }
        // Every cut of a pen with a paint fails cleanly.
        GPen painted(3, colorPaint(1, 2, 3), 160);
        const Bytes whole = storeObject(carrier, &painted);
        // Every proper prefix is tried, including the empty one, and each must give null and no
        // half-filled pen.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            RWCollectable* r = restoreObject(carrier, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            EXPECT_EQ(r, nullptr) << cut;
            // A failed expectation does not end the test, so an object that came back by mistake
            // is still released; deleting null does nothing.
            delete r;
        }
    }
}

}  // namespace

}  // namespace qvt_pen_brush_paint_test
