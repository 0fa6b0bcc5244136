// The clips: defaults, bounds, rectangle intersection, equality, copies,
// the stored form on every carrier with damaged records, the class factory,
// dispatch, and one clip place in a graphic's bundle.
#include <cstring>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/clip.h"
#include "graphics/graphic_bundle.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "graphics_test_support.h"
#include "primitive_recorder.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// Checks the clip attributes by building them in code or through the class factory and then
// comparing bounds, flags, equality, copies and stored bytes with literal expectations. Two shared
// inputs, a path builder and a pair of rectangles, feed most of the cases. Stored forms pass
// through the store and restore helpers, so damage can be done to the bytes between the two steps.
// Dispatch is observed through a recorder whose log holds the name and id of what was sent. Raw
// pointers from factory, copy and restore calls go straight into a holder, which keeps them owned
// when an ASSERT leaves the test early.
class ClipTest : public HeapBalanceTest {};

// A path whose only segment spans (x0, y0) to (x1, y1) (a polyline-to
// box also holds the origin).
GPathGraphic* pathTo(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    std::vector<GPoint16> pts{{x0, y0}, {x1, y1}};
    // The polyline sits two levels down, in a sub-path inside the outer path, because the copy
    // test reaches for at(0) and changes it as a path. Callers hand the result to a GClipToPath
    // and never delete it themselves.
    auto* path = new GPathGraphic(nullptr);
    auto* sub = new GPathGraphic(nullptr);
    sub->insert(new GPolyLineToGraphic(GPoint16Array(pts.data(), 2, 1), nullptr));
    path->insert(sub);
    return path;
}

// Neither rectangle contains the other, so their union needs both: left 0 and bottom 10 come from
// the first, top -5 and right 30 from the second.
const GRect16 kTwoRects[] = {{0, 0, 10, 10}, {20, -5, 30, 5}};

// The flag value 2 differs from both 0 and 1, which lets a later test tell an unread flag from a
// stored one. Only the page clip starts with definite flags and a nonzero id.
TEST_F(ClipTest, DefaultsClassesAndDispatch) {
    struct Case {
        RWCollectableId id;
        const char* name;
        uint32_t defaultId;
        int32_t exclusive, winding;
        const char* handler;
    } cases[] = {
        {classid::GClipToRectangle, "GClipToRectangle", 0, 2, 2, "clipToRectangle"},
        {classid::GClipToPath, "GClipToPath", 0, 2, 2, "clipToPath"},
        {classid::GClipToPage, "GClipToPage", 177, 0, 1, "clipToPage"},
        {classid::GClipToSingleRectangle, "GClipToSingleRectangle", 0, 2, 2, "clipToSingleRectangle"},
    };
    for (const Case& c : cases) {
        for (RWCollectable* made : {RWClassFactory::create(c.id), RWClassFactory::create(c.name)}) {
            // dynamic_cast passes null through, so a failed creation reaches the ASSERT below as a
            // null clip.
            GObjectPtr hold(dynamic_cast<GObject*>(made));
            auto* clip = dynamic_cast<GClip*>(hold.get());
            ASSERT_NE(clip, nullptr) << c.name;
            EXPECT_EQ(clip->isA(), c.id);
            EXPECT_EQ(clip->id(), c.defaultId) << c.name;
            EXPECT_EQ(clip->isExclusive(), c.exclusive) << c.name;
            EXPECT_EQ(clip->isWinding(), c.winding) << c.name;
            EXPECT_EQ(clip->typeCode(), classid::GClip) << c.name;
            for (RWCollectableId kind :
                 {c.id, classid::GClip, classid::GGraphicAttribute, classid::GEnableable, classid::GObject})
                EXPECT_TRUE(clip->isKindOf(kind)) << c.name << " " << kind;
            PrimitiveRecorder p;
            // A nonzero status shows that accept hands back the recorder's answer and not a
            // constant of its own.
            p.status = 3;
            EXPECT_EQ(clip->accept(p), 3);
            EXPECT_EQ(p.log, (std::vector<std::string>{c.handler + ("#" + std::to_string(c.defaultId))}));
        }
    }
    EXPECT_EQ(RWClassFactory::create(classid::GClip), nullptr) << "the base is not registered";
    // An explicit id replaces only the 177; the page clip's flags stay at 0 and 1.
    GClipToPage page(5);
    EXPECT_EQ(page.id(), 5u);
    EXPECT_EQ(page.isExclusive(), 0);
    EXPECT_EQ(page.isWinding(), 1);
}

TEST_F(ClipTest, BoundingRectangles) {
    // A sentinel that no case expects as real bounds: a clip that answers 0 must also leave the
    // caller's rectangle as it was.
    const GRect16 untouched{7, 7, 7, 7};
    struct Case {
        const char* name;
        GObjectPtr clip;
        int answer;
        GRect16 want;
    } cases[] = {
        {"page", GObjectPtr(new GClipToPage), 0, untouched},
        {"path without a path", GObjectPtr(new GClipToPath), 0, untouched},
        {"path", GObjectPtr(new GClipToPath(pathTo(5, 6, 50, 60), 0, 1)), 1, {0, 0, 50, 60}},
        {"two rectangles", GObjectPtr(new GClipToRectangle(kTwoRects, 2, 0, 1)), 1, {0, -5, 30, 10}},
        {"one rectangle", GObjectPtr(new GClipToRectangle(GRect16{1, 2, 3, 4}, 0, 1)), 1, {1, 2, 3, 4}},
        {"empty list", GObjectPtr(new GClipToRectangle), 0, untouched},
        {"single", GObjectPtr(new GClipToSingleRectangle(GRect16{-1, -2, 3, 4}, 1, 0)), 1, {-1, -2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Reset for each case, otherwise the bounds of an earlier clip could pass for an untouched
        // result.
        GRect16 rect = untouched;
        EXPECT_EQ(static_cast<GClip*>(c.clip.get())->boundingRectangle(rect), c.answer) << c.name;
        EXPECT_EQ(rect, c.want) << c.name;
    }
}

TEST_F(ClipTest, RectangleListAccessAndIntersection) {
    GClipToRectangle list(kTwoRects, 2, 1, 0, 4);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.rectangle(1), kTwoRects[1]);
    EXPECT_EQ(list.rectangle(2), GRect16{}) << "index equal to the count";
    // The largest index matters because adding 1 to it wraps to 0, which would slip past a bound
    // check written as index + 1 <= count.
    EXPECT_EQ(list.rectangle(0xFFFFFFFF), GRect16{});
    // A null array wins over the stated count of 3 and gives an empty list.
    EXPECT_EQ(GClipToRectangle(nullptr, 3, 0, 0).count(), 0u);

    // An overlap without area comes back as all zeros, not as a thin rectangle. In the first case
    // left is max(0, 10) = 10 and right is min(10, 20) = 10, so the result is {0, 0, 0, 0} and not
    // {10, 0, 10, 10}. The last case has an inverted operand, where left 5 lies beyond right 1,
    // and counts as empty too.
    struct Case {
        GRect16 a, b, want;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, 0, 0}},
        {{-20, -20, -10, -10}, {-15, -30, 0, -12}, {-15, -20, -10, -12}},
        {{5, 5, 1, 1}, {0, 0, 10, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphics::intersection(c.a, c.b), c.want);
        // Swapping the operands must not change the answer.
        EXPECT_EQ(graphics::intersection(c.b, c.a), c.want);
    }
}

TEST_F(ClipTest, Equality) {
    const GRect16 r{1, 2, 3, 4};
    // The baseline for the lines below, which vary one property at a time so that a failure points
    // at the comparison that was missed.
    GClipToSingleRectangle single(r, 0, 1, 177);
    EXPECT_TRUE(single.equals(GClipToSingleRectangle(r, 0, 1, 177)));
    EXPECT_FALSE(single.equals(GClipToSingleRectangle(r, 1, 1, 177))) << "exclusive";
    EXPECT_FALSE(single.equals(GClipToSingleRectangle(r, 0, 0, 177))) << "winding";
    EXPECT_FALSE(single.equals(GClipToSingleRectangle(r, 0, 1, 176))) << "id";
    EXPECT_FALSE(single.equals(GClipToSingleRectangle(GRect16{1, 2, 3, 5}, 0, 1, 177))) << "rectangle";
    EXPECT_FALSE(single.equals(GClipToRectangle(r, 0, 1, 177))) << "class";
    // A page clip already has flags 0 and 1, and the id is the same here, so the class is all that
    // can separate these two.
    EXPECT_FALSE(GClipToPage(177).equals(GClipToSingleRectangle(GRect16{}, 0, 1, 177)));
    EXPECT_TRUE(GClipToPage().equals(GClipToPage()));

    GClipToRectangle list(kTwoRects, 2, 0, 1);
    EXPECT_TRUE(list.equals(GClipToRectangle(kTwoRects, 2, 0, 1)));
    EXPECT_FALSE(list.equals(GClipToRectangle(kTwoRects, 1, 0, 1)));
    const GRect16 swapped[] = {kTwoRects[1], kTwoRects[0]};
    EXPECT_FALSE(list.equals(GClipToRectangle(swapped, 2, 0, 1))) << "order counts";

    GClipToPath none1(nullptr, 0, 1, 3), none2(nullptr, 0, 1, 3);
    EXPECT_TRUE(none1.equals(none2));
    GClipToPath with(pathTo(1, 1, 5, 5), 0, 1, 3);
    // Asked from both sides, since the missing path is once the receiver's and once the
    // argument's.
    EXPECT_FALSE(none1.equals(with));
    EXPECT_FALSE(with.equals(none1));
    // The two paths are built separately, so equality has to compare their contents and not their
    // pointers.
    EXPECT_TRUE(with.equals(GClipToPath(pathTo(1, 1, 5, 5), 0, 1, 3)));
    EXPECT_FALSE(with.equals(GClipToPath(pathTo(1, 1, 5, 6), 0, 1, 3)));
}

TEST_F(ClipTest, CopiesAreEqualAndOwnTheirData) {
    GClipToPath clip(pathTo(1, 2, 30, 40), 1, 1, 177);
    // Moves the enabled state off its initial value, so the copy shows that it carries the state
    // over.
    clip.disable();
    GObjectPtr hold(clip.copy());
    auto* c = dynamic_cast<GClipToPath*>(hold.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->equals(clip));
    EXPECT_EQ(c->serialNumber(), clip.serialNumber());
    EXPECT_FALSE(c->isEnabled());
    ASSERT_NE(c->path(), nullptr);
    EXPECT_NE(c->path(), clip.path());
    EXPECT_NE(c->path()->at(0), clip.path()->at(0)) << "sub-paths are the copy's own";
    // Changing the original's sub-path after copying must break equality; a copy that shared the
    // sub-path would change along with it and still compare equal.
    static_cast<GPathGraphic*>(clip.path()->at(0))->setClosed();
    EXPECT_FALSE(c->equals(clip));

    GClipToRectangle list(kTwoRects, 2, 0, 1, 8);
    GObjectPtr listCopy(list.copy());
    EXPECT_TRUE(listCopy->equals(list));
    // The source is a temporary that is gone by the next line, so the copy has to stand on its
    // own.
    GObjectPtr singleCopy(GClipToSingleRectangle(GRect16{1, 2, 3, 4}, 0, 1).copy());
    EXPECT_TRUE(singleCopy->equals(GClipToSingleRectangle(GRect16{1, 2, 3, 4}, 0, 1)));
    GObjectPtr pageCopy(GClipToPage().copy());
    EXPECT_TRUE(pageCopy->equals(GClipToPage()));
}

TEST_F(ClipTest, StoredAndRestoredOnEveryCarrier) {
    // The 12 bytes are three 4-byte fields: the clip version, the winding flag and the exclusive
    // flag.
    const uint32_t clipPart = GGraphicAttribute().binaryStoreSize() + 12;
    GClipToPath noPath(nullptr, 0, 1, 177);
    GClipToPath withPath(pathTo(-3, 4, 50, 60), 1, 0, 177);
    GClipToRectangle list(kTwoRects, 2, 0, 1, 177);
    GClipToSingleRectangle single(GRect16{-1, 2, -3, 4}, 1, 1, 177);
    GClipToPage page;
    EXPECT_EQ(page.binaryStoreSize(), clipPart + 4);
    EXPECT_EQ(noPath.binaryStoreSize(), clipPart + 4 + recursiveStoreSize(nullptr));
    EXPECT_EQ(withPath.binaryStoreSize(), clipPart + 4 + recursiveStoreSize(withPath.path()));
    // 8 bytes for the list's version and count, then two rectangles of four 16-bit edges, 2 * 8 =
    // 16.
    EXPECT_EQ(list.binaryStoreSize(), clipPart + 8 + 16);
    EXPECT_EQ(single.binaryStoreSize(), clipPart + 12);
    for (Carrier c : kCarriers) {
        for (const GClip* clip : std::initializer_list<const GClip*>{&noPath, &withPath, &list, &single, &page}) {
            GObjectPtr back = roundTrip(c, *clip);
            ASSERT_NE(back.get(), nullptr) << carrierName(c) << " " << clip->isA();
            EXPECT_TRUE(back->equals(*clip)) << carrierName(c) << " " << clip->isA();
        }
    }
}

// A binary object record closes with one end byte after the object's fields.
constexpr std::size_t kRecordEnd = 1;

TEST_F(ClipTest, TheBinaryRecordKeepsTheWindingFlagFirst) {
    // The flags differ, so writing them in the wrong order would show. The edges 0x0102 and -2 do
    // the same for byte order and sign: they must appear as 02 01 and FE FF.
    GClipToSingleRectangle single(GRect16{0x0102, -2, 3, 4}, 1, 0);
    const Bytes bytes = storeObject(Carrier::binary, &single);
    const Bytes want = {1, 0, 0, 0,               // clip version
                        0, 0, 0, 0,               // winding
                        1, 0, 0, 0,               // exclusive
                        1, 0, 0, 0,               // single-rectangle version
                        0x02, 0x01, 0xFE, 0xFF,   // left, top
                        3, 0, 4, 0};              // right, bottom
    // Guards the iterator arithmetic below, which would step before the start of a shorter record.
    ASSERT_GE(bytes.size(), want.size() + kRecordEnd);
    // Compares only the 24 bytes ahead of the end byte, so whatever precedes the clip's own fields
    // does not matter here.
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(want.size() + kRecordEnd), bytes.end() - kRecordEnd),
              want);
}

TEST_F(ClipTest, DamagedRecords) {
    GClipToRectangle list(kTwoRects, 2, 0, 1);
    const Bytes bytes = storeObject(Carrier::binary, &list);
    // Counted back from the end: the end byte, 16 bytes of rectangles, then the 4-byte count. The
    // ASSERT that follows confirms that the offset really hits the count of 2.
    const std::size_t countAt = bytes.size() - kRecordEnd - 16 - 4;
    ASSERT_EQ(bytes[countAt], 2);
    // Counts beyond what is left: refused, nothing allocated for them.
    for (uint32_t count : {3u, 0x20000000u, 0xFFFFFFFFu}) {
        Bytes hostile = bytes;
        // 3 is just one more than the record holds. 0x20000000 times 8 bytes is 2^32, which
        // becomes 0 in 32-bit arithmetic, so a size check done in that width would let it through.
        std::memcpy(&hostile[countAt], &count, 4);
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* r = dynamic_cast<GClipToRectangle*>(hold.get());
            // Either outcome is accepted: no object at all, or a list that stayed empty.
            EXPECT_TRUE(r == nullptr || r->count() == 0) << count;
        }
    }
    // Cut anywhere: no list with half its rectangles.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, shorter)));
        if (auto* r = dynamic_cast<GClipToRectangle*>(hold.get())) {
            // The full list is allowed because the longest cut, one byte short, loses only the end
            // byte and still has both rectangles.
            EXPECT_TRUE(r->count() == 0 || r->equals(list)) << keep;
        }
    }
    // Another clip version: the flags stay the factory's.
    GClipToSingleRectangle single(GRect16{1, 2, 3, 4}, 0, 1);
    Bytes versioned = storeObject(Carrier::binary, &single);
    // Back from the end: the end byte, 12 bytes of single-rectangle version and edges, then the
    // 12-byte clip part, which begins with its version.
    const std::size_t versionAt = versioned.size() - kRecordEnd - 12 - 12;
    ASSERT_EQ(versioned[versionAt], 1);
    versioned[versionAt] = 2;
    GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::binary, versioned)));
    if (auto* r = dynamic_cast<GClip*>(hold.get())) {
        // The record holds winding 1 and exclusive 0, so reading either flag despite the unknown
        // version would replace the 2.
        EXPECT_EQ(r->isWinding(), 2);
        EXPECT_EQ(r->isExclusive(), 2);
    }
}

// A path clip that stores a rectangle graphic where its path belongs.
class ForgedPathClip : public GClipToPath {
public:
    ForgedPathClip() : GClipToPath(nullptr, 0, 1) {}
    // One template serves both the stream and the file overload, so the two forged forms cannot
    // drift apart.
    template <class Out>
    void forge(Out& out) const {
        // Calls the base GClip version, bypassing GClipToPath's own, then writes the path clip's
        // version as usual. Everything up to the nested object is thus well formed, and only that
        // object's class is wrong.
        GClip::saveGuts(out);
        framework::stored::putVersion(out, graphics::kClipToPathVersion);
        recursiveSaveOn(out, &notAPath_);
    }
    void saveGuts(RWvostream& s) const override { forge(s); }
    void saveGuts(RWFile& f) const override { forge(f); }

private:
    GRectangleGraphic notAPath_{GRect16{1, 1, 2, 2}, nullptr};
};

TEST_F(ClipTest, APathClipRefusesAStoredObjectThatIsNoPath) {
    ForgedPathClip forged;
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, forged);
        auto* r = dynamic_cast<GClipToPath*>(back.get());
        // The clip itself must survive; just the unsuitable object is dropped, leaving a null
        // path.
        ASSERT_NE(r, nullptr) << carrierName(c);
        EXPECT_EQ(r->path(), nullptr) << carrierName(c);
    }
}

TEST_F(ClipTest, RestoringAppendsToThePresentList) {
    GClipToRectangle stored(kTwoRects, 2, 0, 1);
    const Bytes bytes = storeObject(Carrier::binary, &stored);
    // Restore the same record into a list that already holds a rectangle.
    GClipToRectangle present(GRect16{7, 7, 8, 8}, 0, 1);
    RWMemorySource source(bytes.data(), bytes.size());
    RWbistream s(source);
    // Restores into an existing object instead of creating one. Its own rectangle keeps index 0
    // and the two stored ones follow at 1 and 2, giving 3.
    recursiveRestoreFrom(s, &present);
    ASSERT_EQ(present.count(), 3u);
    EXPECT_EQ(present.rectangle(0), (GRect16{7, 7, 8, 8}));
    EXPECT_EQ(present.rectangle(2), kTwoRects[1]);
}

TEST_F(ClipTest, ABundleHoldsOneClipAndAnEqualOneIsNotSentAgain) {
    PrimitiveRecorder p;
    const GRect16 r{0, 0, 100, 100};
    // Builds a fresh bundle and clip for every graphic, so a clip can be recognised as already
    // sent only by its value, not by its address.
    auto graphicWith = [&](GGraphicAttribute* clip) {
        auto* bundle = new GGraphicBundle;
        bundle->setClip(clip);
        return new GRectangleGraphic(r, bundle, 1);
    };
    GCommandPtr a(p.processCommand(graphicWith(new GClipToSingleRectangle(r, 0, 1, graphics::kClipId))));
    GCommandPtr b(p.processCommand(graphicWith(new GClipToSingleRectangle(r, 0, 1, graphics::kClipId))));
    GCommandPtr c(p.processCommand(graphicWith(new GClipToPage)));
    // Three graphics give five entries: the second graphic's clip equals the one in force and is
    // left out, while the page clip differs and is sent although it has the same id, 177.
    EXPECT_EQ(p.log, (std::vector<std::string>{"clipToSingleRectangle#177", "rectangle#1", "rectangle#1",
                                               "clipToPage#177", "rectangle#1"}));

    // In one bundle a page clip replaces a single-rectangle clip.
    GGraphicBundle bundle;
    bundle.setClip(new GClipToSingleRectangle(r, 0, 1, graphics::kClipId));
    bundle.setClip(new GClipToPage);
    // One entry after two setClip calls shows that clips of different classes share a single place
    // in the bundle.
    EXPECT_EQ(bundle.entries(), 1u);
    ASSERT_NE(bundle.clip(), nullptr);
    EXPECT_EQ(bundle.clip()->isA(), classid::GClipToPage);
}

}  // namespace
