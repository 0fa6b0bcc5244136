// Paths and graphic composites: building a path of nested sub-paths, the
// closed flag, bounds, deep copies, equality, the stored form on every
// carrier with damaged records, and how the pipeline sees each (a path
// whole, a composite split into its children).
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphic_composite.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "graphics_test_support.h"
#include "primitive_recorder.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// Two helpers build the trees that most tests start from: subPath makes one figure out of a
// polyline, and twoFigures puts a closed and an open figure under an outer path with id 3. The
// tests then query such a tree, copy it, store and restore it, or send it through a recorder whose
// log shows which parts were visited. Parts handed to insert belong to the tree, so only the
// outermost object is held by a pointer or lives on the stack. Raw pointers to inner parts are
// valid only while that outer object exists.
class PathGraphicTest : public HeapBalanceTest {};

// A sub-path of owned points: a line from `from` through `to`.
GPathGraphic* subPath(GPoint16 from, std::vector<GPoint16> to, bool closed) {
    auto* sub = new GPathGraphic(nullptr);
    std::vector<GPoint16> pts{from};
    pts.insert(pts.end(), to.begin(), to.end());
    // The vector is gone once this function returns, so the array must not refer to it. The third
    // argument asks for owned points, unlike the two-argument form in the last test, which keeps
    // looking at the caller's buffer.
    sub->insert(new GPolyLineGraphic(GPoint16Array(pts.data(), static_cast<uint32_t>(pts.size()), 1), nullptr));
    if (closed) sub->setClosed();
    return sub;
}

// An outer path with the bundle and two sub-paths.
GPathGraphic* twoFigures(GGraphicBundle* bundle) {
    // Only the outer path gets the bundle and an id; the sub-paths are made with a null bundle.
    auto* path = new GPathGraphic(bundle, 3);
    path->insert(subPath({0, 0}, {{10, 10}, {20, 0}}, true));
    path->insert(subPath({-5, 40}, {{30, 50}, {0, 60}}, false));
    return path;
}

TEST_F(PathGraphicTest, APathHoldsNestedSubPathsAndOnlyGraphics) {
    GPathGraphic path(nullptr);
    EXPECT_EQ(path.id(), 0u);
    EXPECT_EQ(path.bundle(), nullptr);
    EXPECT_EQ(path.isClosed(), 0);
    EXPECT_EQ(path.entries(), 0u);
    for (RWCollectableId kind : {classid::GPathGraphic, classid::GGraphicComposite, classid::GGraphic,
                                 classid::GCommand, classid::GObject})
        EXPECT_TRUE(path.isKindOf(kind)) << kind;
    EXPECT_FALSE(path.isKindOf(classid::GPointListGraphic));

    path.insert(subPath({0, 0}, {{1, 1}}, true));
    // The counter is read just before the insert, so the check sees one destruction more and no
    // earlier ones.
    const int destroyedBefore = g_attributesDestroyed;
    path.insert(new TestAttribute(classid::GCap, classid::GCap, 1));
    EXPECT_EQ(g_attributesDestroyed, destroyedBefore + 1) << "a non-graphic is let go";
    // A path inside itself would be a cycle, so both insert and prepend must turn it down; the
    // count stays at the one sub-path.
    path.insert(&path);
    path.prepend(&path);
    ASSERT_EQ(path.entries(), 1u) << "neither the non-graphic nor the path itself";
    auto* sub = dynamic_cast<GPathGraphic*>(path.at(0));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->isClosed(), 1);
    EXPECT_EQ(sub->entries(), 1u);

    // A leaf to the container protocol.
    EXPECT_EQ(path.asComposite(), nullptr);
    // The path has one entry at this point, yet its iterator ends at once. The iterator is never
    // null, even for a leaf, and the caller deletes it.
    GObjectIterator* it = path.createIterator();
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->advance());
    delete it;
    // The plain composite shows its children.
    GGraphicComposite composite(nullptr);
    composite.insert(new GRectangleGraphic(GRect16{0, 0, 1, 1}, nullptr));
    EXPECT_NE(composite.asComposite(), nullptr);
    it = composite.createIterator();
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(it->advance());
    EXPECT_NE(it->current(), nullptr);
    delete it;

    for (auto [id, name] : {std::pair{classid::GPathGraphic, "GPathGraphic"},
                            std::pair{classid::GGraphicComposite, "GGraphicComposite"}}) {
        GObjectPtr made(dynamic_cast<GObject*>(RWClassFactory::create(name)));
        ASSERT_NE(made.get(), nullptr) << name;
        EXPECT_EQ(made->isA(), id);
    }
}

TEST_F(PathGraphicTest, BoundsAreTheUnionOfThePointListsAndSubPaths) {
    GPathGraphic empty(nullptr);
    EXPECT_EQ(empty.bounds(), GRect16{});
    GPathGraphic otherParts(nullptr);
    otherParts.insert(new GGraphicComposite(nullptr));
    EXPECT_EQ(otherParts.bounds(), GRect16{}) << "parts that are neither point lists nor paths";

    GObjectPtr path(twoFigures(nullptr));
    auto* p = static_cast<GPathGraphic*>(path.get());
    // Left -5 and bottom 60 come from the second figure, top 0 from the first, and right 30 from
    // the second, whose 30 exceeds the first one's 20.
    EXPECT_EQ(p->bounds(), (GRect16{-5, 0, 30, 60}));
    // Only the left edge can move: the rectangle's 5 to 6 lies within 0 to 60, and its right edge
    // 0 is below 30.
    p->insert(new GRectangleGraphic(GRect16{-100, 5, 0, 6}, nullptr));
    EXPECT_EQ(p->bounds(), (GRect16{-100, 0, 30, 60}));
}

TEST_F(PathGraphicTest, DeepCopiesAreIndependentAndEqual) {
    auto* bundle = new GGraphicBundle;
    // The source and its copies all point to this one bundle, so it is held here for the whole
    // test.
    GObjectPtr keep(bundle);
    GObjectPtr path(twoFigures(bundle));
    auto* p = static_cast<GPathGraphic*>(path.get());
    p->setClosed();

    GObjectPtr deep(p->deepCopy());
    auto* d = dynamic_cast<GPathGraphic*>(deep.get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->equals(*p));
    EXPECT_EQ(d->id(), 3u);
    EXPECT_EQ(d->isClosed(), 1);
    // The copy goes deep for the parts only; the bundle is the same object in both paths.
    EXPECT_EQ(d->bundle(), bundle);
    ASSERT_EQ(d->entries(), 2u);
    EXPECT_NE(d->at(0), p->at(0)) << "sub-paths are copied";

    GObjectPtr shallow(p->copy());
    auto* s = dynamic_cast<GPathGraphic*>(shallow.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->at(0), p->at(0)) << "a plain copy shares its parts";

    // Building on in the source reaches neither the deep copy's sub-paths.
    static_cast<GPathGraphic*>(p->at(1))->setClosed();
    // The source's second figure now has two parts and is closed, while the copy's still has one
    // part and is open.
    static_cast<GPathGraphic*>(p->at(1))->insert(new GRectangleGraphic(GRect16{0, 0, 1, 1}, nullptr));
    EXPECT_FALSE(d->equals(*p));
    EXPECT_EQ(static_cast<GPathGraphic*>(d->at(1))->isClosed(), 0);
    EXPECT_EQ(static_cast<GPathGraphic*>(d->at(1))->entries(), 1u);
}

TEST_F(PathGraphicTest, Equality) {
    GObjectPtr a(twoFigures(nullptr)), b(twoFigures(nullptr));
    auto* pa = static_cast<GPathGraphic*>(a.get());
    auto* pb = static_cast<GPathGraphic*>(b.get());
    EXPECT_TRUE(pa->equals(*pb));
    pb->setClosed();
    EXPECT_FALSE(pa->equals(*pb)) << "closed flag";
    // Closing the first path as well makes the two equal again, so the next difference can only
    // come from the changed part.
    pa->setClosed();
    EXPECT_TRUE(pa->equals(*pb));
    static_cast<GPathGraphic*>(pb->at(0))->insert(new GRectangleGraphic(GRect16{}, nullptr));
    EXPECT_FALSE(pa->equals(*pb)) << "a part differs";

    // A composite with the same parts is not a path.
    GGraphicComposite composite(nullptr, 3);
    // Both objects are empty, with id 3 and no bundle, which leaves the class as the only
    // difference. The comparison must fail from either side.
    GPathGraphic path(nullptr, 3);
    EXPECT_FALSE(composite.equals(path));
    EXPECT_FALSE(path.equals(composite));
}

TEST_F(PathGraphicTest, StoredAndRestoredOnEveryCarrier) {
    auto* bundle = new GGraphicBundle;
    GObjectPtr keep(bundle);
    GObjectPtr path(twoFigures(bundle));
    auto* p = static_cast<GPathGraphic*>(path.get());
    GGraphicComposite composite(bundle, 9);
    composite.insert(new GRectangleGraphic(GRect16{1, 2, 3, 4}, bundle));
    composite.insert(subPath({1, 1}, {{2, 2}}, true));
    for (Carrier c : kCarriers) {
        for (GObject* original : {static_cast<GObject*>(p), static_cast<GObject*>(&composite)}) {
            GObjectPtr back = roundTrip(c, *original);
            ASSERT_NE(back.get(), nullptr) << carrierName(c);
            EXPECT_EQ(back->isA(), original->isA());
            EXPECT_TRUE(back->equals(*original)) << carrierName(c) << " " << original->isA();
        }
        // The inner closed flag and the bounds are checked directly as well, so this does not rest
        // on equals alone.
        GObjectPtr back = roundTrip(c, *p);
        auto* r = static_cast<GPathGraphic*>(back.get());
        EXPECT_EQ(static_cast<GPathGraphic*>(r->at(0))->isClosed(), 1);
        EXPECT_EQ(r->bounds(), p->bounds());
    }
    // The path level adds 8 bytes to the composite's form, starting with its version word.
    EXPECT_EQ(p->binaryStoreSize(), p->GGraphicComposite::binaryStoreSize() + 8);
}

TEST_F(PathGraphicTest, DamagedRecordsNeverCrashOrLeak) {
    GObjectPtr path(twoFigures(nullptr));
    const Bytes bytes = storeObject(Carrier::binary, path.get());
    // Every proper prefix is tried, from no bytes to all but the last. A restore may give nothing
    // or a path, but no object of another class.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, shorter)));
            if (hold) {
                EXPECT_EQ(hold->isA(), classid::GPathGraphic);
            }
        }
    }
    // Another version word of the path level leaves the closed flag alone.
    GPathGraphic closed(nullptr);
    closed.setClosed();
    Bytes versioned = storeObject(Carrier::binary, &closed);
    // Counting from the end skips the stream's closing marker byte and then the 8 bytes of the
    // path level, which lands on the low byte of its version word. The assertion below confirms
    // the position before the byte is changed.
    const std::size_t versionAt = versioned.size() - 1 - 8;
    ASSERT_EQ(versioned[versionAt], 1);
    versioned[versionAt] = 2;
    GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, versioned)));
    if (auto* r = dynamic_cast<GPathGraphic*>(hold.get())) {
        // The record was stored closed, so 0 shows that the flag was not read and kept its
        // constructed value.
        EXPECT_EQ(r->isClosed(), 0);
    }
}

TEST_F(PathGraphicTest, APathTravelsWholeAndACompositeIsSplit) {
    PrimitiveRecorder p;
    auto* path = twoFigures(new GGraphicBundle);
    GCommandPtr a(p.processCommand(path));
    // A single entry means that the two sub-paths were not visited on their own.
    EXPECT_EQ(p.log, (std::vector<std::string>{"path#3"}));

    p.log.clear();
    auto* composite = new GGraphicComposite(new GGraphicBundle, 1);
    composite->insert(new GRectangleGraphic(GRect16{0, 0, 1, 1}, new GGraphicBundle, 4));
    composite->insert(twoFigures(new GGraphicBundle));
    GCommandPtr b(p.processCommand(composite));
    // The composite's own id 1 does not appear. Its children are logged in the order of insertion,
    // and the nested path again counts as one.
    EXPECT_EQ(p.log, (std::vector<std::string>{"rectangle#4", "path#3"}));

    GGraphicComposite plain(nullptr);
    EXPECT_EQ(plain.accept(p), 0);
}

TEST_F(PathGraphicTest, MakeDataPrivateReachesTheSegmentsOfEveryLevel) {
    std::vector<GPoint16> buffer{{1, 1}, {2, 2}, {3, 3}};
    GGraphicComposite outer(nullptr);
    auto* path = new GPathGraphic(nullptr);
    auto* sub = new GPathGraphic(nullptr);
    // Without the third argument the array refers to buffer itself, so a later change there would
    // show through.
    auto* line = new GPolyLineToGraphic(GPoint16Array(buffer.data(), 3), nullptr);
    sub->insert(line);
    path->insert(sub);
    outer.insert(path);
    // The call is made on the outermost composite only and has to pass through path and sub to
    // reach the line.
    outer.makeDataPrivate();
    // Overwriting the buffer afterwards proves the copy: the line still reports 1, 1 and not 9, 9.
    buffer[0] = {9, 9};
    EXPECT_EQ(line->pointArray().owned, 1);
    EXPECT_EQ(*line->point(0), (GPoint16{1, 1}));
}

}  // namespace
