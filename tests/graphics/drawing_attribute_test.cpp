// Caps, joins, miter joins, fill modes and raster operations: defaults,
// the class factory, dispatch, equality (which compare ids), the GJoint
// style rule, the stored form on every carrier with its byte layout and
// damaged records, and their places in a graphic's bundle.
#include <functional>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/cap_join.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/raster_operation.h"
#include "graphics_test_support.h"
#include "primitive_recorder.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// Puts five classes of drawing attribute through shared, table-driven checks. classCases holds one
// row for each class with its identity and a probe for the default state; the factory case and the
// damaged-record case both walk that table. The equality and storage cases bring their own tables,
// of object pairs and of expected trailing bytes. A miter join is also a join, and that shapes
// several checks: its family, the order of casts, its two-part stored form and the bundle place it
// shares.
class DrawingAttributeTest : public HeapBalanceTest {};

// What a default instance must show, checked through a probe.
struct ClassCase {
    RWCollectableId id;
    const char* name;
    // The id that typeCode has to answer. It differs from the class id for the miter join, which
    // reports the family of GJoint.
    RWCollectableId family;
    // Class ids isKindOf has to accept, without the bases common to the five classes, which the
    // test adds itself.
    std::vector<RWCollectableId> kinds;
    // The name PrimitiveRecorder logs when accept reaches the handler for this class.
    const char* handler;
    // Casts without a check, so it may be handed an object of this row's class and nothing else.
    std::function<bool(const GObject&)> isDefault;
};

// The table is built on the first call and shared by later ones, which receive a reference to it.
const std::vector<ClassCase>& classCases() {
    static const std::vector<ClassCase> cases = {
        {classid::GCap, "GCap", classid::GCap, {classid::GCap}, "cap",
         [](const GObject& o) { return static_cast<const GCap&>(o).style() == graphics::kCapSquare; }},
        {classid::GJoint, "GJoint", classid::GJoint, {classid::GJoint}, "joint",
         [](const GObject& o) { return static_cast<const GJoint&>(o).style() == graphics::kJoinNone; }},
        {classid::GMiterJoint, "GMiterJoint", classid::GJoint, {classid::GMiterJoint, classid::GJoint}, "miterJoint",
         [](const GObject& o) {
             const auto& m = static_cast<const GMiterJoint&>(o);
             // The limit is part of the default state: a miter join whose style is right but whose
             // limit is not 0 counts as changed.
             return m.style() == graphics::kJoinMiter && m.miterLimit().toFloat() == 0.0f;
         }},
        {classid::GFillMode, "GFillMode", classid::GFillMode, {classid::GFillMode}, "fillMode",
         [](const GObject& o) { return static_cast<const GFillMode&>(o).mode() == graphics::kFillUnset; }},
        {classid::GRasterOperation, "GRasterOperation", classid::GRasterOperation, {classid::GRasterOperation},
         "rasterOperation",
         [](const GObject& o) {
             const auto& r = static_cast<const GRasterOperation&>(o);
             return r.code() == 0 && r.kind() == graphics::kRopUnset;
         }},
    };
    return cases;
}

TEST_F(DrawingAttributeTest, DefaultsClassesAndDispatch) {
    for (const ClassCase& c : classCases()) {
        // Both objects, one made by id and one by name, exist before the first pass; hold takes
        // over one of them in each pass.
        for (RWCollectable* made : {RWClassFactory::create(c.id), RWClassFactory::create(c.name)}) {
            GObjectPtr hold(dynamic_cast<GObject*>(made));
            auto* a = dynamic_cast<GGraphicAttribute*>(hold.get());
            ASSERT_NE(a, nullptr) << c.name;
            EXPECT_EQ(a->isA(), c.id);
            EXPECT_EQ(a->id(), 0u) << c.name;
            EXPECT_TRUE(c.isDefault(*a)) << c.name;
            EXPECT_EQ(a->typeCode(), c.family) << c.name;
            std::vector<RWCollectableId> kinds = c.kinds;
            kinds.insert(kinds.end(), {classid::GGraphicAttribute, classid::GEnableable, classid::GObject});
            for (RWCollectableId kind : kinds) EXPECT_TRUE(a->isKindOf(kind)) << c.name << " " << kind;
            // A class outside the ancestry has to be refused, or an isKindOf that accepts
            // everything would pass.
            EXPECT_FALSE(a->isKindOf(classid::GClip)) << c.name;
            PrimitiveRecorder p;
            // The recorder answers this status from its handler, and accept has to hand it back
            // unchanged.
            p.status = 2;
            // The id appears in the log entry, so a cap is expected to leave "cap#9".
            a->setId(9);
            EXPECT_EQ(a->accept(p), 2) << c.name;
            EXPECT_EQ(p.log, (std::vector<std::string>{std::string(c.handler) + "#9"}));
            EXPECT_FALSE(a->isEnabled()) << "the handler cleared the pending mark";
        }
        EXPECT_EQ(RWClassFactory::className(c.id), c.name);
    }
}

// The constructor and the setter treat the miter style differently: GJoint(kJoinMiter) ends up
// with kJoinNone, while setStyle(kJoinMiter) is kept. A GMiterJoint reports the miter style from
// the start.
TEST_F(DrawingAttributeTest, TheJoinConstructorTurnsMiterIntoNone) {
    EXPECT_EQ(GJoint(graphics::kJoinMiter).style(), graphics::kJoinNone);
    EXPECT_EQ(GJoint(graphics::kJoinRound).style(), graphics::kJoinRound);
    EXPECT_EQ(GJoint(graphics::kJoinBevel, 172).style(), graphics::kJoinBevel);
    GJoint j(graphics::kJoinRound);
    j.setStyle(graphics::kJoinMiter);
    EXPECT_EQ(j.style(), graphics::kJoinMiter) << "setStyle keeps 0";
    GMiterJoint m(GReal(2.5f), 172);
    EXPECT_EQ(m.style(), graphics::kJoinMiter);
    EXPECT_EQ(m.miterLimit().toFloat(), 2.5f);
    EXPECT_EQ(m.id(), 172u);
}

// Caps, joins and miter joins with different ids are unequal; fill modes and raster operations
// ignore the id. Objects of different classes are unequal even when their fields agree.
TEST_F(DrawingAttributeTest, Equality) {
    // The style is set afterwards because the constructor would turn it into kJoinNone. This gives
    // a plain join with the style and id of the miter join it is compared with, so just the class
    // and the limit set them apart.
    GJoint miterStyled(graphics::kJoinRound, 172);
    miterStyled.setStyle(graphics::kJoinMiter);
    struct Case {
        const char* name;
        GObjectPtr a, b;
        bool equal;
    } cases[] = {
        {"caps, same style and id", GObjectPtr(new GCap(0, 166)), GObjectPtr(new GCap(0, 166)), true},
        {"caps, other id", GObjectPtr(new GCap(0, 166)), GObjectPtr(new GCap(0, 1)), false},
        {"caps, other style", GObjectPtr(new GCap(0, 166)), GObjectPtr(new GCap(2, 166)), false},
        {"joins, other id", GObjectPtr(new GJoint(1, 172)), GObjectPtr(new GJoint(1, 1)), false},
        {"joins, other style", GObjectPtr(new GJoint(1, 172)), GObjectPtr(new GJoint(2, 172)), false},
        {"miter against join of style 0", GObjectPtr(new GMiterJoint(GReal(0.0f), 172)),
         GObjectPtr(miterStyled.copy()), false},
        {"miters, same limit", GObjectPtr(new GMiterJoint(GReal(4.0f), 172)),
         GObjectPtr(new GMiterJoint(GReal(4.0f), 172)), true},
        {"miters, other limit", GObjectPtr(new GMiterJoint(GReal(4.0f), 172)),
         GObjectPtr(new GMiterJoint(GReal(4.5f), 172)), false},
        {"miters, other id", GObjectPtr(new GMiterJoint(GReal(4.0f), 172)),
         GObjectPtr(new GMiterJoint(GReal(4.0f), 1)), false},
        {"fill modes, other id", GObjectPtr(new GFillMode(1, 182)), GObjectPtr(new GFillMode(1, 5)), true},
        {"fill modes, other mode", GObjectPtr(new GFillMode(1, 182)), GObjectPtr(new GFillMode(0, 182)), false},
        {"raster operations, other id", GObjectPtr(new GRasterOperation(0xF0, 0, 183)),
         GObjectPtr(new GRasterOperation(0xF0, 0, 2)), true},
        {"raster operations, other code", GObjectPtr(new GRasterOperation(0xF0, 0, 183)),
         GObjectPtr(new GRasterOperation(0xCC, 0, 183)), false},
        {"raster operations, other kind", GObjectPtr(new GRasterOperation(0xF0, 0, 183)),
         GObjectPtr(new GRasterOperation(0xF0, 1, 183)), false},
        {"cap against fill mode", GObjectPtr(new GCap(1, 0)), GObjectPtr(new GFillMode(1, 0)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.name;
        // Asks the other object too, since a class check made on one side only would answer
        // differently when a join meets a miter join.
        EXPECT_EQ(c.b->equals(*c.a), c.equal) << c.name << " (reversed)";
        GObjectPtr copy(c.a->copy());
        // For the classes that compare ids, this also shows that copy keeps the id.
        EXPECT_TRUE(copy->equals(*c.a)) << c.name << " copy";
    }
}

TEST_F(DrawingAttributeTest, StoredAndRestoredOnEveryCarrier) {
    // Sizes are measured against a plain graphics attribute, so the table states just what each
    // class adds to it.
    const uint32_t base = GGraphicAttribute().binaryStoreSize();
    struct Case {
        GObjectPtr attribute;
        uint32_t size;
        // Numbers are stored low byte first. A cap adds a version word and a style word, 8 bytes.
        // A miter join adds 16: version and style of the join part, then its own version and the
        // limit, where -2.0f is 0xC0000000 and is stored as 00 00 00 C0. A raster operation adds
        // 10: version, a two-byte code (0x0102 as 02 01) and a four-byte kind.
        Bytes tail;  // the fields after the graphics attribute part
    } cases[] = {
        {GObjectPtr(new GCap(graphics::kCapButt, 166)), base + 8, {1, 0, 0, 0, 2, 0, 0, 0}},
        {GObjectPtr(new GJoint(graphics::kJoinBevel, 172)), base + 8, {1, 0, 0, 0, 2, 0, 0, 0}},
        {GObjectPtr(new GMiterJoint(GReal(-2.0f), 172)), base + 16,
         {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x00, 0xC0}},
        {GObjectPtr(new GFillMode(graphics::kFillWinding, 182)), base + 8, {1, 0, 0, 0, 1, 0, 0, 0}},
        {GObjectPtr(new GRasterOperation(0x0102, graphics::kRopForegroundBackground, 183)), base + 10,
         {1, 0, 0, 0, 0x02, 0x01, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.attribute->binaryStoreSize(), c.size) << c.attribute->isA();
        const Bytes bytes = storeObject(Carrier::binary, c.attribute.get());
        // Keeps the iterator arithmetic below inside the record; the extra 1 is the closing byte.
        ASSERT_GE(bytes.size(), c.tail.size() + 1);
        EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(c.tail.size() + 1), bytes.end() - 1), c.tail)
            << c.attribute->isA();
        for (Carrier carrier : kCarriers) {
            GObjectPtr back = roundTrip(carrier, *c.attribute);
            ASSERT_NE(back.get(), nullptr) << carrierName(carrier);
            // Compared separately because equality of fill modes and raster operations says
            // nothing about the id.
            EXPECT_EQ(back->id(), c.attribute->id());
            EXPECT_TRUE(back->equals(*c.attribute)) << carrierName(carrier) << " " << c.attribute->isA();
        }
    }
}

TEST_F(DrawingAttributeTest, AnotherVersionOrACutRecordLeavesTheDefaults) {
    for (const ClassCase& c : classCases()) {
        GObjectPtr original(framework::createObject(c.id));
        ASSERT_NE(original.get(), nullptr);
        // Fields that differ from the default.
        if (auto* cap = dynamic_cast<GCap*>(original.get())) *cap = GCap(graphics::kCapRound, 166);
        // Has to come before the cast to GJoint, which a miter join would satisfy as well; the
        // limit would then keep its default.
        if (auto* miter = dynamic_cast<GMiterJoint*>(original.get()))
            *miter = GMiterJoint(GReal(3.0f), 172);
        else if (auto* joint = dynamic_cast<GJoint*>(original.get()))
            *joint = GJoint(graphics::kJoinRound, 172);
        if (auto* fill = dynamic_cast<GFillMode*>(original.get())) *fill = GFillMode(graphics::kFillWinding);
        if (auto* rop = dynamic_cast<GRasterOperation*>(original.get())) *rop = GRasterOperation(0xF0, 0);
        // An original still in its default state would make the checks below pass without proving
        // anything.
        ASSERT_FALSE(c.isDefault(*original)) << c.name;

        const Bytes bytes = storeObject(Carrier::binary, original.get());
        // The class's own version word: the fields after the graphics
        // attribute part start with it.
        const std::size_t ownPart = original->binaryStoreSize() - GGraphicAttribute().binaryStoreSize();
        // Counts back over the closing byte and the class's own fields. For the miter join these
        // begin with the join part, so the version found here is that of the join part, not the
        // one in front of the limit.
        const std::size_t versionAt = bytes.size() - 1 - ownPart;
        ASSERT_EQ(bytes[versionAt], 1) << c.name;
        Bytes versioned = bytes;
        // Version 1 is what the classes write, so 2 stands for a form they do not know.
        versioned[versionAt] = 2;
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, versioned)));
        // The reader may refuse the record; if it does answer with an object, that object has to
        // be in its default state.
        if (hold) {
            EXPECT_TRUE(c.isDefault(*hold)) << c.name << " version 2";
        }
        // Tries each length from 0 up to one byte short of the whole record.
        for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
            const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            GObjectPtr cut(dynamic_cast<GObject*>(restoreObject(Carrier::binary, shorter)));
            if (cut) {
                // The result is either untouched or complete. An object with some fields read and
                // others left at their defaults is not accepted.
                EXPECT_TRUE(c.isDefault(*cut) || cut->equals(*original)) << c.name << " cut at " << keep;
            }
        }
    }
}

// Six calls have to leave four entries: the second join and the second fill mode take the places
// of the first ones.
TEST_F(DrawingAttributeTest, EachFamilyHasOnePlaceInABundle) {
    GGraphicBundle bundle;
    bundle.setJoint(new GJoint(graphics::kJoinRound, graphics::kJointId));
    bundle.setJoint(new GMiterJoint(GReal(4.0f), graphics::kJointId));
    bundle.setCap(new GCap(graphics::kCapRound, graphics::kCapId));
    bundle.setFillMode(new GFillMode(graphics::kFillAlternate, graphics::kFillModeId));
    bundle.setRasterOperation(new GRasterOperation(0xF0, graphics::kRopTernary, graphics::kRasterOperationId));
    bundle.setFillMode(new GFillMode(graphics::kFillWinding, graphics::kFillModeId));
    EXPECT_EQ(bundle.entries(), 4u);
    ASSERT_NE(bundle.joint(), nullptr);
    // Both were set through setJoint, so the miter join holds the one join place although its
    // class differs.
    EXPECT_EQ(bundle.joint()->isA(), classid::GMiterJoint) << "a miter join replaces a join";
    ASSERT_NE(bundle.fillMode(), nullptr);
    // The mode set last wins over kFillAlternate.
    EXPECT_EQ(static_cast<GFillMode*>(bundle.fillMode())->mode(), graphics::kFillWinding);
    EXPECT_EQ(bundle.cap()->isA(), classid::GCap);
    EXPECT_EQ(bundle.rasterOperation()->isA(), classid::GRasterOperation);
}

}  // namespace
