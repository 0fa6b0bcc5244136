// The point-list shapes: construction rules (polygon closing, start
// points, owned and borrowed points), the bounding box, copies, equality,
// the stored form on every carrier with damaged records, the class factory
// and dispatch to the typed handlers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/graphic_bundle.h"
#include "graphics/point_list_graphic.h"
#include "graphics_test_support.h"
#include "primitive_recorder.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_point_list_graphic_test {

namespace {

using namespace graphicstest;

using Points = std::vector<GPoint16>;

// Reads through point() and not pointArray(), so the result is what the graphic lists: a polyline
// built from a and b yields only b, because a became its start point. The points are copied out by
// value, so a later write to a borrowed buffer does not alter a list taken before it. The index
// stays below pointCount() because point() gives null at the count itself.
Points listed(const GPointListGraphic& g) {
    Points out;
    for (uint32_t i = 0; i < g.pointCount(); ++i) out.push_back(*g.point(i));
    return out;
}

// Compares the whole rectangle at once and prints the four actual edges on failure, so a wrong
// edge can be read off the message. The arguments follow the member order left, top, right,
// bottom.
void expectBox(const GRect16& box, int16_t l, int16_t t, int16_t r, int16_t b, const std::string& what) {
    EXPECT_EQ(box, (GRect16{l, t, r, b})) << what << ": " << box.left << "," << box.top << "," << box.right << ","
                                          << box.bottom;
}

class PointListGraphicTest : public HeapBalanceTest {};

// --- Classes ---------------------------------------------------------------------------------------

struct ShapeClass {
    RWCollectableId id;
    const char* name;
    // The text PrimitiveRecorder logs in front of '#', so it has to match the label of that
    // shape's QV_RECORD line letter for letter.
    const char* handler;
};
// A shape added here also needs a handler override in PrimitiveRecorder, or the dispatch check
// below finds no matching log entry. The base class stays out of the table because the factory
// must not create it.
const ShapeClass kShapes[] = {
    {classid::GRectangleGraphic, "GRectangleGraphic", "rectangle"},
    {classid::GEllipseGraphic, "GEllipseGraphic", "ellipse"},
    {classid::GPolygonGraphic, "GPolygonGraphic", "polygon"},
    {classid::GPolyLineGraphic, "GPolyLineGraphic", "polyline"},
    {classid::GPolyLineToGraphic, "GPolyLineToGraphic", "polylineto"},
    {classid::GPolyBezierGraphic, "GPolyBezierGraphic", "polybezier"},
    {classid::GPolyBezierToGraphic, "GPolyBezierToGraphic", "polybezierto"},
};

// Runs each class through both factory lookups, by id and by name, then checks the state of a
// fresh object before changing it. The id is still 0 at that point; setId comes later so that the
// logged number can only come from this object.
TEST_F(PointListGraphicTest, EveryShapeIsMadeByTheFactoryAndReachesItsHandler) {
    for (const ShapeClass& shape : kShapes) {
        // The braced list creates both objects before the body runs for the first time; each pass
        // then hands one of them to its own holder.
        for (RWCollectable* made : {RWClassFactory::create(shape.id), RWClassFactory::create(shape.name)}) {
            // A failed cast leaves hold empty, and the second cast then gives null as well, so an
            // unregistered class stops at the ASSERT and is never dereferenced.
            GObjectPtr hold(dynamic_cast<GObject*>(made));
            auto* g = dynamic_cast<GPointListGraphic*>(hold.get());
            ASSERT_NE(g, nullptr) << shape.name;
            EXPECT_EQ(g->isA(), shape.id);
            for (RWCollectableId kind : {shape.id, classid::GPointListGraphic, classid::GGraphic, classid::GCommand,
                                         classid::GObject})
                EXPECT_TRUE(g->isKindOf(kind)) << shape.name << " " << kind;
            // GPathGraphic is a graphic too but not an ancestor of these shapes, so isKindOf has
            // to follow the real chain and not accept just any graphic id.
            EXPECT_FALSE(g->isKindOf(classid::GPathGraphic)) << shape.name;
            EXPECT_EQ(g->direction(), 2) << shape.name;
            EXPECT_EQ(g->pointCount(), 0u) << shape.name;
            EXPECT_EQ(g->id(), 0u) << shape.name;

            PrimitiveRecorder p;
            // A value other than the recorder's default 0, so the check on accept() shows that the
            // handler's status is passed back and not replaced by a fixed success value.
            p.status = 5;
            g->setId(7);
            EXPECT_EQ(g->accept(p), 5) << shape.name;
            EXPECT_EQ(p.log, (std::vector<std::string>{std::string(shape.handler) + "#7"}));
        }
        EXPECT_EQ(RWClassFactory::className(shape.id), shape.name);
    }
    EXPECT_EQ(RWClassFactory::create(classid::GPointListGraphic), nullptr) << "the base is not registered";
}

// --- Construction -----------------------------------------------------------------------------------

TEST_F(PointListGraphicTest, ConstructionRulesOfTheShapes) {
    // Three different points with mixed signs, so a swapped order, a lost point or a dropped sign
    // shows up in the lists below.
    const GPoint16 a{10, 20}, b{30, -40}, c{-5, 6};
    struct Case {
        const char* name;
        // Takes the array descriptor as an argument, so the loop can build the same shape from an
        // owned and from a borrowed array.
        std::function<GPointListGraphic*(GPoint16Array)> make;
        Points given;
        // The expected arcStart(). Polyline and polybezier move their first point here; for the
        // other shapes, and for an empty list, {} means the start stays at (0, 0).
        GPoint16 start;
        // The points listed afterwards. An open polygon gets its last vertex repeated in front, so
        // a, b, c becomes c, a, b, c. When first and last are already equal, as in a, b, a or in a
        // single point, nothing is added.
        Points want;
    } cases[] = {
        {"polygon closes with its last vertex first", [](GPoint16Array p) { return new GPolygonGraphic(p, nullptr); },
         {a, b, c}, {}, {c, a, b, c}},
        {"closed polygon kept", [](GPoint16Array p) { return new GPolygonGraphic(p, nullptr); }, {a, b, a}, {},
         {a, b, a}},
        {"one-point polygon", [](GPoint16Array p) { return new GPolygonGraphic(p, nullptr); }, {a}, {}, {a}},
        {"polyline start point", [](GPoint16Array p) { return new GPolyLineGraphic(p, nullptr); }, {a, b}, a, {b}},
        {"polybezier start point", [](GPoint16Array p) { return new GPolyBezierGraphic(p, nullptr); },
         {a, b, c, a}, a, {b, c, a}},
        {"polyline-to keeps all", [](GPoint16Array p) { return new GPolyLineToGraphic(p, nullptr); }, {a, b}, {},
         {a, b}},
        {"polybezier-to keeps all", [](GPoint16Array p) { return new GPolyBezierToGraphic(p, nullptr); },
         {a, b, c}, {}, {a, b, c}},
        {"empty polyline", [](GPoint16Array p) { return new GPolyLineGraphic(p, nullptr); }, {}, {}, {}},
        {"empty polygon", [](GPoint16Array p) { return new GPolygonGraphic(p, nullptr); }, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The ownership flag must not influence the outcome: both passes expect the same list and
        // the same start point.
        for (int32_t owned : {0, 1}) {
            // A fresh copy for each pass, declared before hold and therefore destroyed after it. A
            // borrowed array points straight into this buffer, so the buffer has to outlive the
            // graphic.
            Points buffer = c.given;
            // An empty vector may return a null or a non-null data(), so null is passed explicitly
            // and the empty cases always test a null pointer with count 0.
            GObjectPtr hold(c.make(GPoint16Array(buffer.empty() ? nullptr : buffer.data(),
                                                 static_cast<uint32_t>(buffer.size()), owned)));
            auto* g = static_cast<GPointListGraphic*>(hold.get());
            const std::string what = std::string(c.name) + (owned ? " (owned)" : " (borrowed)");
            EXPECT_EQ(listed(*g), c.want) << what;
            EXPECT_EQ(g->arcStart(), c.start) << what;
            // The index equal to the count is the first invalid one, and it must give null and not
            // an address behind the array.
            EXPECT_EQ(g->point(g->pointCount()), nullptr) << what;
        }
    }
    // Seven points hold two full groups of three with one left over, so the count has to be 2 and
    // must not be rounded up to 3.
    Points four{a, b, c, a, b, c, a};
    GPolyBezierToGraphic bezier(GPoint16Array(four.data(), 7), nullptr);
    EXPECT_EQ(bezier.bezierCount(), 2u);
}

// The three graphics start from one buffer. The order matters: the buffer is overwritten only
// after makeDataPrivate, so the final checks tell which graphics still read from it.
TEST_F(PointListGraphicTest, OwnedArraysAreCopiedAndBorrowedOnesShared) {
    Points buffer{{1, 1}, {2, 2}};
    // The third argument sets the owned flag. The constructor has to copy in that case, since the
    // storage belongs to the local vector and is not the graphic's to release.
    GPolyLineToGraphic owned(GPoint16Array(buffer.data(), 2, 1), nullptr);
    GPolyLineToGraphic borrowed(GPoint16Array(buffer.data(), 2), nullptr);
    EXPECT_EQ(owned.pointArray().owned, 1);
    EXPECT_EQ(borrowed.pointArray().owned, 0);
    // Comparing addresses proves the sharing; equal values alone would also hold for a copy.
    EXPECT_EQ(borrowed.point(0), buffer.data());

    // makeDataPrivate: the graphic no longer depends on the caller's buffer.
    GPolyLineGraphic line(GPoint16Array(buffer.data(), 2), nullptr);
    line.makeDataPrivate();
    EXPECT_EQ(line.pointArray().owned, 1);
    buffer[0] = {9, 9};
    buffer[1] = {8, 8};
    // The owned copy still holds (1, 1) while the borrowed graphic already sees (9, 9). The
    // polyline keeps (2, 2) in its list and (1, 1) as its start, so neither part refers to the
    // buffer any more.
    EXPECT_EQ(*owned.point(0), (GPoint16{1, 1}));
    EXPECT_EQ(*borrowed.point(0), (GPoint16{9, 9}));
    EXPECT_EQ(listed(line), (Points{{2, 2}}));
    EXPECT_EQ(line.arcStart(), (GPoint16{1, 1}));
}

// --- Bounding box -----------------------------------------------------------------------------------

TEST_F(PointListGraphicTest, BoundingBoxes) {
    Points far{{100, 200}, {300, 400}};
    Points two{{100, 200}, {300, 400}};
    Points three{{-10, 5}, {20, -30}, {4, 4}};
    {
        GPolyLineToGraphic g(GPoint16Array(far.data(), 2), nullptr);
        // Growing from the origin gives 0, 0, 300, 400; a box around the points alone would begin
        // at 100, 200.
        expectBox(g.boundingBox(), 0, 0, 300, 400, "polyline-to far from the origin keeps the origin");
    }
    {
        GPolyLineGraphic g(GPoint16Array(two.data(), 2), nullptr);
        // The first point became the start, which leaves (300, 400) as the only listed point. The
        // result is the all-zero box, not a box at that point or one reaching to the start.
        expectBox(g.boundingBox(), 0, 0, 0, 0, "two-point polyline lists one point");
    }
    {
        GPolyLineGraphic g(GPoint16Array(three.data(), 3), nullptr);
        // Left -10 and bottom 5 come from the start point (-10, 5), which is no longer in the
        // list. Growing from the origin over the listed (20, -30) and (4, 4) would give left 0 and
        // bottom 4.
        expectBox(g.boundingBox(), -10, -30, 20, 5, "polyline seeded from its start point");
    }
    {
        GRectangleGraphic g(GRect16{1, 2, 3, 4}, nullptr);
        // Checked before boundingBox() is called: a rectangle has a valid box from construction
        // on, without computing it from points.
        EXPECT_TRUE(g.isBoxValid());
        expectBox(g.boundingBox(), 1, 2, 3, 4, "rectangle");
    }
    {
        GEllipseGraphic g(GRect16{-5, -6, 7, 8}, 1, nullptr);
        EXPECT_EQ(g.direction(), 1);
        expectBox(g.boundingBox(), -5, -6, 7, 8, "ellipse");
    }
    {
        // The box is cached; setPoints forgets it.
        GPolyLineToGraphic g(GPoint16Array(three.data(), 3), nullptr);
        expectBox(g.boundingBox(), -10, -30, 20, 5, "first");
        g.setPoints(GPoint16Array(far.data(), 2));
        // Has to come before the next boundingBox() call, which computes the box again and marks
        // it valid.
        EXPECT_FALSE(g.isBoxValid());
        expectBox(g.boundingBox(), 0, 0, 300, 400, "after setPoints");
    }
}

// --- Copies and equality --------------------------------------------------------------------------

TEST_F(PointListGraphicTest, CopiesHoldTheListedPointsAndKeepTheRest) {
    // keep holds the bundle for the whole test, so the raw pointer can still be compared after the
    // graphics of each pass are gone.
    auto* bundle = new GGraphicBundle;
    GObjectPtr keep(bundle);
    Points buffer{{1, 2}, {3, 4}, {5, 6}};
    for (int32_t owned : {0, 1}) {
        GPolyBezierGraphic g(GPoint16Array(buffer.data(), 3, owned), bundle, 12);
        g.setArcEnd({7, 8});
        // There is no direct check for the corner size below; a copy that lost it would fail
        // equals(), which compares it.
        g.setCornerSize(GShortPair(3, 4));
        g.setFillFlag(1);
        // Computes the box of the source only, so the later isBoxValid() check shows that the copy
        // drops the cached box. equals() still holds, since the boxes count only when both sides
        // have one.
        g.boundingBox();
        GObjectPtr hold(g.copy());
        auto* c = dynamic_cast<GPolyBezierGraphic*>(hold.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id(), 12u);
        EXPECT_EQ(c->bundle(), bundle) << "the bundle is shared";
        EXPECT_EQ(listed(*c), (Points{{3, 4}, {5, 6}}));
        EXPECT_EQ(c->arcStart(), (GPoint16{1, 2}));
        EXPECT_EQ(c->arcEnd(), (GPoint16{7, 8}));
        // Needs its own check, because equals() ignores the fill flag and would not notice its
        // loss.
        EXPECT_EQ(c->fillFlag(), 1);
        EXPECT_FALSE(c->isBoxValid());
        EXPECT_EQ(c->pointArray().owned, owned);
        EXPECT_EQ(c->point(0) == g.point(0), owned == 0) << "owned points are copied, borrowed ones shared";
        EXPECT_TRUE(c->equals(g));
        EXPECT_TRUE(g.equals(*c));
    }
}

TEST_F(PointListGraphicTest, Equality) {
    Points p{{1, 2}, {3, 4}, {5, 6}};
    Points q{{1, 2}, {3, 4}, {5, 7}};
    // Borrows the caller's points, so p and q must outlive the graphics made from them. Everything
    // gets id 4, which leaves the id out of the comparison unless a change sets it.
    auto make = [&](Points& pts) { return GPolyLineToGraphic(GPoint16Array(pts.data(), 3), nullptr, 4); };
    GPolyLineToGraphic base = make(p);

    GPolyLineToGraphic computed = make(p);
    computed.boundingBox();
    EXPECT_TRUE(base.equals(computed)) << "only one side computed its box";

    // Each entry alters one thing that equals() has to notice. "points" differs only in the last
    // coordinate, 7 for 6, and "count" keeps the first two points identical, so a comparison that
    // stops early fails.
    const std::pair<const char*, std::function<void(GPointListGraphic&)>> changes[] = {
        {"direction", [](GPointListGraphic& g) { g.setDirection(1); }},
        {"start", [](GPointListGraphic& g) { g.setArcStart({0, 1}); }},
        {"end", [](GPointListGraphic& g) { g.setArcEnd({0, 1}); }},
        {"corner", [](GPointListGraphic& g) { g.setCornerSize(GShortPair(0, 1)); }},
        {"id", [](GPointListGraphic& g) { g.setId(5); }},
        {"points", [&q](GPointListGraphic& g) { g.setPoints(GPoint16Array(q.data(), 3)); }},
        {"count", [&p](GPointListGraphic& g) { g.setPoints(GPoint16Array(p.data(), 2)); }},
    };
    for (const auto& [name, change] : changes) {
        // A new graphic for each entry, so the changes do not add up and hide a field that is not
        // compared.
        GPolyLineToGraphic other = make(p);
        change(other);
        EXPECT_FALSE(base.equals(other)) << name;
    }
    // Both boxes computed and different: unequal even with equal points.
    GRectangleGraphic r1(GRect16{0, 0, 1, 1}, nullptr), r2(GRect16{0, 0, 2, 2}, nullptr);
    EXPECT_FALSE(r1.equals(r2));
    // Same content, different class.
    GPolyBezierToGraphic bezier(GPoint16Array(p.data(), 3), nullptr, 4);
    // Points and id are the same on both sides, so only the class can tell them apart. Both
    // directions are tried because each side runs its own equals().
    EXPECT_FALSE(base.equals(bezier));
    EXPECT_FALSE(bezier.equals(base));
    // The Bezier fill flag is not compared.
    GPolyBezierGraphic f1(GPoint16Array(p.data(), 3), nullptr), f2(GPoint16Array(p.data(), 3), nullptr);
    f1.setFillFlag(1);
    EXPECT_TRUE(f1.equals(f2));
}

// --- Stored form ------------------------------------------------------------------------------------

TEST_F(PointListGraphicTest, StoredAndRestoredOnEveryCarrier) {
    // The last point holds both limits of a 16-bit coordinate, so a carrier that narrows a value
    // or loses its sign changes the list.
    Points pts{{-1, 2}, {300, -400}, {5, 6}, {32767, -32768}};
    auto* bundle = new GGraphicBundle;
    bundle->setCap(new GCap(graphics::kCapButt, graphics::kCapId));
    GObjectPtr keep(bundle);
    // The polyline has no bundle, so the absent bundle is stored and restored as well. The lines
    // below address the elements by position, so reordering this list means changing their
    // indexes.
    std::vector<GObjectPtr> graphics = {
        GObjectPtr(new GRectangleGraphic(GRect16{1, 2, 3, 4}, bundle, 1)),
        GObjectPtr(new GEllipseGraphic(GRect16{-1, -2, 3, 4}, 1, bundle, 2)),
        GObjectPtr(new GPolygonGraphic(GPoint16Array(pts.data(), 4), bundle, 3)),
        GObjectPtr(new GPolyLineGraphic(GPoint16Array(pts.data(), 4), nullptr, 4)),
        GObjectPtr(new GPolyLineToGraphic(GPoint16Array(pts.data(), 4), bundle, 5)),
        GObjectPtr(new GPolyBezierGraphic(GPoint16Array(pts.data(), 4), bundle, 6)),
        GObjectPtr(new GPolyBezierToGraphic(GPoint16Array(pts.data(), 3), bundle, 7)),
    };
    auto* ellipse = static_cast<GPointListGraphic*>(graphics[1].get());
    ellipse->setArcStart({10, 11});
    ellipse->setArcEnd({-12, 13});
    static_cast<GPointListGraphic*>(graphics[2].get())->setCornerSize(GShortPair(7, 8));
    // Gives one graphic with listed points a computed box, so that the valid mark and the box are
    // carried along with the points.
    static_cast<GPointListGraphic*>(graphics[4].get())->boundingBox();

    for (const GObjectPtr& g : graphics) {
        auto* list = static_cast<GPointListGraphic*>(g.get());
        // The 36 bytes are version, direction and count (12), the box flag (4), the box (8), and
        // start, end and corner size (4 each). Each point adds 4, and the shape version closes
        // with 4 more. Four points therefore come to 36 + 16 + 4 = 56 bytes beyond the GGraphic
        // part.
        EXPECT_EQ(list->binaryStoreSize(), list->GGraphic::binaryStoreSize() + 36 + 4 * list->pointCount() + 4);
        for (Carrier c : kCarriers) {
            GObjectPtr back = roundTrip(c, *list);
            auto* r = dynamic_cast<GPointListGraphic*>(back.get());
            ASSERT_NE(r, nullptr) << carrierName(c) << " " << list->isA();
            EXPECT_EQ(r->isA(), list->isA());
            EXPECT_EQ(listed(*r), listed(*list)) << carrierName(c);
            EXPECT_EQ(r->arcStart(), list->arcStart());
            EXPECT_EQ(r->isBoxValid(), list->isBoxValid());
            // A restored graphic has no caller's buffer to borrow from, so it has to own its
            // points; with no points there is nothing to own and the flag is 0.
            EXPECT_EQ(r->pointArray().owned, r->pointCount() ? 1 : 0) << "restored points are owned";
            EXPECT_EQ(r->bundle() != nullptr, list->bundle() != nullptr);
            EXPECT_TRUE(r->equals(*list)) << carrierName(c) << " " << list->isA();
        }
    }
}

// A binary object record closes with one end byte after the object's fields.
constexpr std::size_t kRecordEnd = 1;

TEST_F(PointListGraphicTest, TheBinaryRecordEndsWithTheFieldsLittleEndian) {
    // 0x0102 has two different bytes, which makes the byte order visible as 02 01, and -2 becomes
    // FE FF.
    Points pts{{0x0102, -2}, {3, 4}};
    GPolyLineToGraphic g(GPoint16Array(pts.data(), 2), nullptr);
    g.setDirection(1);
    g.setArcEnd({0x0506, 7});
    g.setCornerSize(GShortPair(8, -9));
    const Bytes bytes = storeObject(Carrier::binary, &g);
    const Bytes want = {1, 0, 0, 0,              // point-list version
                        1, 0, 0, 0,              // direction
                        2, 0, 0, 0,              // count
                        0x02, 0x01, 0xFE, 0xFF,  // (0x0102, -2)
                        3, 0, 4, 0,              // (3, 4)
                        0, 0, 0, 0,              // box not computed
                        0, 0, 0, 0, 0, 0, 0, 0,  // box
                        0, 0, 0, 0,              // start
                        0x06, 0x05, 7, 0,        // end
                        8, 0, 0xF7, 0xFF,        // corner size
                        1, 0, 0, 0};             // shape version
    // Guards the iterator arithmetic below, which would step before the start of a shorter record.
    ASSERT_GE(bytes.size(), want.size() + kRecordEnd);
    // Cuts out the 48 bytes just before the end byte. What the base classes store in front is left
    // out, so this test does not depend on their layout.
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(want.size() + kRecordEnd), bytes.end() - kRecordEnd),
              want);
}

TEST_F(PointListGraphicTest, DamagedRecordsAreRefusedOrLeaveAnEmptyGraphic) {
    Points pts{{1, 2}, {3, 4}, {5, 6}};
    GPolyLineToGraphic g(GPoint16Array(pts.data(), 3), nullptr);
    // Differs from the 2 that a refused version leaves behind, so the check on direction() can
    // tell a default from a value read out of the record.
    g.setDirection(1);
    const Bytes bytes = storeObject(Carrier::binary, &g);
    // Offsets from the end of the record: end byte, shape version, ten
    // values, box flag, the points, count, direction, version.
    const std::size_t fromEnd = kRecordEnd + 4 + 20 + 4 + 12 + 4 + 4 + 4;
    const std::size_t versionAt = bytes.size() - fromEnd;
    const std::size_t countAt = versionAt + 8;
    // Confirms the computed offset before anything is damaged: the low byte of the count must be
    // 3. If the layout moves, the test stops here and does not go on to damage some other field.
    ASSERT_EQ(bytes[countAt], 3);

    // Another version word: an empty graphic with direction 2.
    Bytes otherVersion = bytes;
    otherVersion[versionAt] = 2;
    for (Carrier c : {Carrier::binary, Carrier::file}) {
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, otherVersion)));
        if (auto* r = dynamic_cast<GPointListGraphic*>(hold.get())) {
            EXPECT_EQ(r->pointCount(), 0u);
            EXPECT_EQ(r->direction(), 2);
        }
    }
    // Counts beyond what is left: refused before anything is allocated.
    for (uint32_t count : {4u, 0x40000000u, 0xFFFFFFFFu}) {
        Bytes hostile = bytes;
        std::memcpy(&hostile[countAt], &count, 4);
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* r = dynamic_cast<GPointListGraphic*>(hold.get());
            EXPECT_TRUE(r == nullptr || r->pointCount() == 0) << count << " " << carrierName(c);
        }
    }
    // Cut anywhere: never a graphic with half its fields, never a crash.
    for (std::size_t cut = 1; cut < fromEnd; ++cut) {
        const Bytes shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, shorter)));
            if (auto* r = dynamic_cast<GPointListGraphic*>(hold.get())) {
                // An early cut, such as one that removes just the end byte, may still leave all
                // the fields readable; the graphic then has to equal the original. A partly read
                // one must list no points.
                EXPECT_TRUE(r->pointCount() == 0 || r->equals(g)) << cut;
            }
        }
    }
}

}  // namespace

}  // namespace qvt_point_list_graphic_test
