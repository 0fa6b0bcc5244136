// The transform attribute: composition, equality, the stored form in both
// directions (with damaged records), the class factory, and its dispatch
// ahead of the other attributes of a graphic's bundle.
#include <cstring>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "framework/class_ids.h"
#include "framework/value_attribute.h"
#include "graphics/graphic_bundle.h"
#include "graphics/transform_attribute.h"
#include "graphics_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

GRealPoint scale(float x, float y) { return GRealPoint(GReal(x), GReal(y)); }

GTransformAttribute transform(int16_t rotation, int16_t x, int16_t y, float sx, float sy) {
    return GTransformAttribute(rotation, GPoint16{x, y}, scale(sx, sy));
}

// The offsets are 32 bits wide here because offset() can hold more than the 16-bit points most
// tests pass in. The scales are compared exactly, so expected values should be ones a float holds
// exactly, such as 0.5 or -2.5.
void expectFields(const GTransformAttribute& t, int16_t rotation, int32_t x, int32_t y, float sx, float sy,
                  const std::string& what) {
    EXPECT_EQ(t.rotation(), rotation) << what;
    EXPECT_EQ(t.offset().x, x) << what;
    EXPECT_EQ(t.offset().y, y) << what;
    EXPECT_EQ(t.scale().x().toFloat(), sx) << what;
    EXPECT_EQ(t.scale().y().toFloat(), sy) << what;
}

class TransformAttributeTest : public HeapBalanceTest {};

TEST_F(TransformAttributeTest, TheDefaultIsTheIdentity) {
    GTransformAttribute t;
    // The identity has scale 1, not 0: composing with it leaves the other transform's offset and
    // scale alone.
    expectFields(t, 0, 0, 0, 1, 1, "default");
    EXPECT_EQ(t.id(), 0u);
    EXPECT_EQ(t.isA(), classid::GTransformAttribute);
    for (RWCollectableId kind : {classid::GTransformAttribute, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(t.isKindOf(kind)) << kind;
    EXPECT_FALSE(t.isKindOf(classid::GValueAttribute));
}

TEST_F(TransformAttributeTest, ComposeAppliesTheInnerFirst) {
    // Rotations add, scales multiply, and the inner offset is scaled by the outer before the outer
    // offset is added. In the second row x is 100 + 0.5 x 10 = 105 and y is 50 + 10.5, kept as 60.
    // The sum of 360 is not reduced to 0, and the outer rotation does not turn the inner offset.
    // Past 16 bits a rotation wraps, 33000 - 65536 = -32536, while an offset of 33000 stays.
    const struct {
        const char* name;
        GTransformAttribute outer, inner;
        int16_t rotation;
        int32_t x, y;
        float sx, sy;
    } cases[] = {
        {"defaults", GTransformAttribute(), GTransformAttribute(), 0, 0, 0, 1, 1},
        {"offsets, scales and rotations", transform(90, 100, 50, 0.5f, 0.5f), transform(270, 10, 21, 2, 2), 360, 105,
         60, 1, 1},
        {"integer part of 1.5", transform(0, 0, 0, 0.5f, 0.5f), transform(0, 3, 3, 1, 1), 0, 1, 1, 0.5f, 0.5f},
        {"towards zero for negatives", transform(0, 0, 0, 0.5f, 0.5f), transform(0, -3, -3, 1, 1), 0, -1, -1, 0.5f,
         0.5f},
        // Rotations are 16-bit; offsets sum in 32 bits (a page far off the
        // sheet's corner stays there).
        {"32-bit offsets", transform(32000, 32000, 0, 1, 1), transform(1000, 1000, 0, 1, 1), -32536, 33000, 0, 1, 1},
        {"scaled past 16 bits", transform(0, -30000, 20000, 10, 10), transform(0, -1000, 2000, 10, 10), 0, -40000,
         40000, 100, 100},
    };
    for (const auto& c : cases) {
        // Copies, because the table is const and the ids have to be set.
        GTransformAttribute outer = c.outer, inner = c.inner;
        // Two different ids, neither of them 0, show that the result takes over neither one.
        outer.setId(7);
        inner.setId(9);
        const GTransformAttribute result = GTransformAttribute::composed(outer, inner);
        expectFields(result, c.rotation, c.x, c.y, c.sx, c.sy, c.name);
        EXPECT_EQ(result.id(), 0u) << c.name;

        // The same constructed into raw storage.
        alignas(GTransformAttribute) unsigned char storage[sizeof(GTransformAttribute)];
        // Builds the result in the caller's storage and returns that same address; the storage
        // must be large enough and aligned for the class.
        GTransformAttribute* made = GTransformAttribute::compose(storage, outer, inner);
        ASSERT_EQ(static_cast<void*>(made), static_cast<void*>(storage));
        EXPECT_TRUE(made->equals(result)) << c.name;
        // The object lives in a plain byte array, so nothing else would run its destructor.
        made->~GTransformAttribute();
    }
    // Null storage is answered with null, and nothing is constructed.
    EXPECT_EQ(GTransformAttribute::compose(nullptr, GTransformAttribute(), GTransformAttribute()), nullptr);
}

TEST_F(TransformAttributeTest, EqualityComparesIdsAndEveryField) {
    const GTransformAttribute base = transform(90, 1, 2, 0.5f, 2);
    GTransformAttribute otherId = base;
    otherId.setId(4);
    EXPECT_FALSE(base.equals(otherId)) << "transforms that differ only in id";
    EXPECT_TRUE(base.equals(GTransformAttribute(base)));
    // Each of these changes a single field, so a field left out of the comparison fails its own
    // line.
    EXPECT_FALSE(base.equals(transform(91, 1, 2, 0.5f, 2)));
    EXPECT_FALSE(base.equals(transform(90, 1, 3, 0.5f, 2)));
    EXPECT_FALSE(base.equals(transform(90, 1, 2, 0.25f, 2)));
    // Scales compare as single-precision patterns: +0 and -0 differ, a NaN
    // scale equals itself.
    EXPECT_FALSE(transform(0, 0, 0, 0.0f, 1).equals(transform(0, 0, 0, -0.0f, 1)));
    // fromBits keeps the exact pattern. Compared as floats a NaN would differ from itself, and a
    // copy would then not equal its source.
    const GTransformAttribute nan(0, GPoint16{}, GRealPoint(GReal::fromBits(0x7FC00000u), GReal(1.0f)));
    EXPECT_TRUE(nan.equals(GTransformAttribute(nan)));
    // The value attribute has id 0 just like the default transform, so it is the class that makes
    // the two unequal.
    GValueAttribute value(0, 0);
    EXPECT_FALSE(GTransformAttribute().equals(value));

    // The setters.
    GTransformAttribute t;
    t.setRotation(180);
    t.setOffset(GPoint16{-5, 6});
    t.setScale(scale(3, 4));
    expectFields(t, 180, -5, 6, 3, 4, "set");
}

TEST_F(TransformAttributeTest, CopiesKeepIdSerialAndEnabledFlag) {
    GTransformAttribute t = transform(90, 1, 2, 0.5f, 2);
    // The id and the flag are moved away from their defaults, so that a copy which lost them would
    // be noticed.
    t.setId(12);
    t.disable();
    GObjectPtr copy(t.copy());
    auto* c = dynamic_cast<GTransformAttribute*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->equals(t));
    EXPECT_EQ(c->serialNumber(), t.serialNumber());
    EXPECT_FALSE(c->isEnabled());
    // newSpecies gives an object of the same class with default fields, whereas copy above keeps
    // the values.
    GObjectPtr fresh(t.newSpecies());
    auto* n = dynamic_cast<GTransformAttribute*>(fresh.get());
    ASSERT_NE(n, nullptr);
    expectFields(*n, 0, 0, 0, 1, 1, "new species");
}

TEST_F(TransformAttributeTest, StoredAndRestoredOnEveryCarrier) {
    // Negative values in the 16-bit fields show whether the sign survives the way there and back.
    GTransformAttribute t = transform(-90, -1234, 4321, 0.75f, -2.5f);
    t.setId(55);
    // Measured against the base class's own size, so the test keeps to what the transform adds.
    EXPECT_EQ(t.binaryStoreSize(), GEnableable().binaryStoreSize() + 18);
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, t);
        auto* r = dynamic_cast<GTransformAttribute*>(back.get());
        ASSERT_NE(r, nullptr) << carrierName(c);
        EXPECT_TRUE(r->equals(t)) << carrierName(c);
        EXPECT_EQ(r->id(), 55u);
    }
}

// A binary object record closes with one end byte after the object's fields.
constexpr std::size_t kRecordEnd = 1;
// Version 4 bytes, rotation 2, two offsets of 2 each and two scales of 4 each: 4 + 2 + 4 + 8 = 18.
constexpr std::size_t kFieldBytes = 18;

TEST_F(TransformAttributeTest, TheBinaryRecordEndsWithTheFieldsLittleEndian) {
    // The two bytes of 0x0102 and 0x0304 differ, so a swapped byte order or swapped fields would
    // show in the record.
    const GTransformAttribute t = transform(0x0102, 0x0304, -2, 1.0f, -2.0f);
    const Bytes bytes = storeObject(Carrier::binary, &t);
    ASSERT_GE(bytes.size(), kFieldBytes + kRecordEnd);
    // Counted back from the end, past the end byte, so that the length of what comes before the
    // fields does not matter.
    const Bytes tail(bytes.end() - kFieldBytes - kRecordEnd, bytes.end() - kRecordEnd);
    const Bytes want = {1, 0, 0, 0,                  // version
                        0x02, 0x01, 0x04, 0x03,      // rotation, offset x
                        0xFE, 0xFF,                  // offset y
                        0x00, 0x00, 0x80, 0x3F,      // 1.0f
                        0x00, 0x00, 0x00, 0xC0};     // -2.0f
    EXPECT_EQ(tail, want);
}

// An offset beyond 16 bits (a page enlarged ten times, centred on a
// sheet) is stored as version 2 with 32-bit offsets and comes back whole;
// one within 16 bits keeps the version 1 record.
TEST_F(TransformAttributeTest, AnOffsetBeyondSixteenBitsIsStoredWide) {
    GTransformAttribute t(90, GPoint32{-76984, 40000}, scale(10, 10));
    t.setId(56);
    // Each of the two offsets grows from 2 to 4 bytes, hence 4 more than the narrow record, 22 in
    // all.
    EXPECT_EQ(t.binaryStoreSize(), GEnableable().binaryStoreSize() + kFieldBytes + 4);
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, t);
        auto* r = dynamic_cast<GTransformAttribute*>(back.get());
        ASSERT_NE(r, nullptr) << carrierName(c);
        expectFields(*r, 90, -76984, 40000, 10, 10, carrierName(c));
    }
    const Bytes bytes = storeObject(Carrier::binary, &t);
    ASSERT_GE(bytes.size(), kFieldBytes + 4 + kRecordEnd);
    // Stops 8 bytes short of the end of the fields, leaving out the two scales: 22 - 8 = 14 bytes
    // for version, rotation and offsets.
    const Bytes tail(bytes.end() - kFieldBytes - 4 - kRecordEnd, bytes.end() - kRecordEnd - 8);
    const Bytes want = {2, 0, 0, 0,                // version
                        90, 0,                     // rotation
                        0x48, 0xD3, 0xFE, 0xFF,    // -76984
                        0x40, 0x9C, 0x00, 0x00};   // 40000
    EXPECT_EQ(tail, want);
    // Cut anywhere in the fields: never the partial fields.
    for (std::size_t cut = 1; cut <= kFieldBytes + 4 + kRecordEnd; ++cut) {
        // The cuts run from the end byte alone to the whole of the fields. Even with every field
        // present and just the end byte gone, an object that comes back must hold the defaults.
        const Bytes shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, shorter)));
        if (auto* r = dynamic_cast<GTransformAttribute*>(hold.get()))
            expectFields(*r, 0, 0, 0, 1, 1, "cut " + std::to_string(cut));
    }
}

TEST_F(TransformAttributeTest, DamagedRecordsGiveTheDefaultOrNothing) {
    const GTransformAttribute t = transform(45, 7, 8, 3, 4);
    const Bytes bytes = storeObject(Carrier::binary, &t);
    ASSERT_GE(bytes.size(), kFieldBytes + kRecordEnd);

    // Another version word: the factory default.
    Bytes otherVersion = bytes;
    // The fields start with the version, low byte first, so this single byte turns 1 into 3.
    otherVersion[bytes.size() - kFieldBytes - kRecordEnd] = 3;
    {
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, otherVersion)));
        auto* r = dynamic_cast<GTransformAttribute*>(hold.get());
        // Unlike a cut record, one with an unknown version must give an object, with its fields
        // left at the defaults.
        ASSERT_NE(r, nullptr);
        expectFields(*r, 0, 0, 0, 1, 1, "version 3");
    }
    // Cut anywhere in the fields: never the partial fields, never a crash.
    for (std::size_t cut = 1; cut <= kFieldBytes + kRecordEnd; ++cut) {
        const Bytes shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        RWCollectable* restored = restoreObject(Carrier::binary, shorter);
        GObjectPtr hold(dynamic_cast<GObject*>(restored));
        // Null is a valid result as well; just an object that does come back is checked for its
        // default fields.
        if (auto* r = dynamic_cast<GTransformAttribute*>(hold.get()))
            expectFields(*r, 0, 0, 0, 1, 1, "cut " + std::to_string(cut));
    }
}

TEST_F(TransformAttributeTest, TheFactoryMakesItByIdAndName) {
    // Both objects are made before the loop starts, and each pass hands one to hold, which frees
    // it.
    for (RWCollectable* made : {RWClassFactory::create(classid::GTransformAttribute),
                                RWClassFactory::create("GTransformAttribute")}) {
        GObjectPtr hold(dynamic_cast<GObject*>(made));
        auto* t = dynamic_cast<GTransformAttribute*>(hold.get());
        ASSERT_NE(t, nullptr);
        expectFields(*t, 0, 0, 0, 1, 1, "factory");
    }
    EXPECT_EQ(RWClassFactory::className(classid::GTransformAttribute), "GTransformAttribute");
}

// --- Dispatch ------------------------------------------------------------------------------------

class TransformRecorder : public GPeripheral {
public:
    // Logs the rotation, which tells apart the transforms of the tests below, and returns a status
    // that the test can choose.
    uint16_t onTransformAttribute(GTransformAttribute& t) override {
        log.push_back("transform:" + std::to_string(t.rotation()));
        return status;
    }
    // Logs the id of the attribute, so the pen made as (1, 160) appears as "value160".
    uint16_t onValueAttribute(GValueAttribute& v) override {
        log.push_back("value" + std::to_string(v.id()));
        return 0;
    }
    uint16_t onArc(GGraphic&) override {
        log.push_back("arc");
        return 0;
    }
    std::vector<std::string> log;
    uint16_t status = 0;
};

TEST_F(TransformAttributeTest, AcceptCallsTheTransformHandler) {
    TransformRecorder p;
    // Any value other than 0 will do: it shows that accept returns what the handler returned.
    p.status = 9;
    GTransformAttribute t = transform(90, 0, 0, 1, 1);
    EXPECT_EQ(t.accept(p), 9);
    EXPECT_EQ(p.log, (std::vector<std::string>{"transform:90"}));
}

TEST_F(TransformAttributeTest, ANewTransformInABundleGoesFirstAndTheRestFollowsAgain) {
    TransformRecorder p;
    auto* pen = new GValueAttribute(1, 160);
    // The same pen goes into three bundles in turn, so this pointer keeps it alive whatever
    // happens to each bundle.
    GObjectPtr keepPen(pen);
    auto* first = new GGraphicBundle;
    first->insert(pen);
    // Inserted after the pen but expected first in the log, so the order of insertion does not
    // decide.
    first->insert(new GTransformAttribute(90, GPoint16{10, 10}, scale(1, 1)));
    GCommandPtr a(p.processCommand(new TestGraphic(GraphicKind::arc, first)));
    EXPECT_EQ(p.log, (std::vector<std::string>{"transform:90", "value160", "arc"}));

    p.log.clear();
    auto* second = new GGraphicBundle;
    // The pen is the very object already sent for the first graphic. It is sent again because the
    // transform changed, from 90 to 180.
    second->insert(pen);
    second->insert(new GTransformAttribute(180, GPoint16{10, 10}, scale(1, 1)));
    GCommandPtr b(p.processCommand(new TestGraphic(GraphicKind::arc, second)));
    EXPECT_EQ(p.log, (std::vector<std::string>{"transform:180", "value160", "arc"}));

    // An equal transform again: nothing but the graphic.
    p.log.clear();
    auto* third = new GGraphicBundle;
    third->insert(pen);
    // A new object with the same fields: the transforms are compared by value, so neither it nor
    // the pen is sent again.
    third->insert(new GTransformAttribute(180, GPoint16{10, 10}, scale(1, 1)));
    GCommandPtr c(p.processCommand(new TestGraphic(GraphicKind::arc, third)));
    EXPECT_EQ(p.log, (std::vector<std::string>{"arc"}));
}

// The part of a page that reaches the device's rectangle: the rectangle
// itself without a transform; under a page centred on a smaller paper
// (offset up and left) the part that prints lies beyond the page's own
// size from its corner; scaled, in the page's units, from the page's
// corner on; turned a quarter either way, the box holds both turns; at
// the extremes, 16 bits.
TEST(TransformAttribute, PageAreaUnderMapsTheDevicesRectangleBackOntoThePage) {
    const auto expectArea = [](const GRect16& area, int left, int top, int right, int bottom, const char* what) {
        EXPECT_EQ(area.left, left) << what;
        EXPECT_EQ(area.top, top) << what;
        EXPECT_EQ(area.right, right) << what;
        EXPECT_EQ(area.bottom, bottom) << what;
    };
    // The area is a square of the longer side, 6300, and not 4800 by 6300, so that it holds the
    // page turned either way.
    expectArea(graphics::pageAreaUnder(nullptr, 4800, 6300), 0, 0, 6300, 6300, "none");
    // The offset is taken off the device's edges: 0 + 900 = 900 at the top and 6300 + 900 = 7200
    // at the bottom.
    const GTransformAttribute centred = transform(0, 0, -900, 1, 1);
    expectArea(graphics::pageAreaUnder(&centred, 4800, 6300), 0, 900, 6300, 7200, "centred");
    // The far edges are (6300 - 300) / 0.5 = 12000 and (6300 - 200) / 0.5 = 12200. The near ones
    // would be negative and are held at 0.
    const GTransformAttribute half = transform(0, 300, 200, 0.5f, 0.5f);
    expectArea(graphics::pageAreaUnder(&half, 4800, 6300), 0, 0, 12000, 12200, "half");
    // With the last argument false the offset is still taken off but not divided by the scale:
    // 6300 - 300 = 6000 and 6300 - 200 = 6100.
    expectArea(graphics::pageAreaUnder(&half, 4800, 6300, false), 0, 0, 6000, 6100, "half, without the scale");
    const GTransformAttribute turned = transform(90, 6300, 0, 1, 1);
    const GRect16 area = graphics::pageAreaUnder(&turned, 4800, 6300);
    EXPECT_EQ(area.left, 0);
    // For a turned page just a lower bound is checked on the far edges, so a larger box passes
    // too.
    EXPECT_GE(area.right, 6300);
    EXPECT_EQ(area.top, 0);
    EXPECT_GE(area.bottom, 6300);
    // 6300 / 0.0001 is about 63 million, far beyond 16 bits, so the far edges stop at INT16_MAX; a
    // plain conversion could wrap to a small or negative edge.
    const GTransformAttribute tiny = transform(0, 0, 0, 0.0001f, 0.0001f);
    expectArea(graphics::pageAreaUnder(&tiny, 4800, 6300), 0, 0, INT16_MAX, INT16_MAX, "saturated");
}

}  // namespace
