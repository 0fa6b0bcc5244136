// Raster graphics: the rectangle clipping table (empty, inverted, covered,
// missed, exclusive and proportional cuts), dispatch and the pre-scaled
// form, copies, private bits (the mask stays borrowed), and the stored form
// with bitmaps, rectangles and the mask on every carrier.
#include <cstring>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "graphics/clip.h"
#include "graphics/graphic_bundle.h"
#include "graphics/raster_graphic.h"
#include "graphics_test_support.h"
#include "paint_recorder.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

class RasterGraphicTest : public HeapBalanceTest {};

// Gives a w x h image of 8 bits a pixel in a block from the runtime heap, byte i holding i * 7
// modulo 256. An image without pixels still asks for one byte. The first argument is 1 here, while
// the private-bits test passes 0 together with arrays on its stack, which are not the bitmap's to
// free.
GBitmap gray(int16_t w, int16_t h) {
    const uint32_t size = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    auto* data = static_cast<uint8_t*>(runtime::malloc(size ? size : 1));
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
    return GBitmap(1, data, size, 1, 0, 0, w, h, 8, 1, 0, 0, nullptr, 0);
}

// Three device units stand for one source unit in the proportional case: the clip's edge at 50
// falls at source 16.67, which is widened to 16, and 16 * 3 moves the destination's edge back to
// 48. The destination then reaches outside the clip, and this case alone expects 0. In the exact
// case 150 / 3 is 50, nothing is rounded and the result is 1.
TEST_F(RasterGraphicTest, ClipRects) {
    struct Case {
        const char* name;
        GRect16 source, destination;
        GObjectPtr clip;  // null: no clip
        GRect16 outSource, outDest;
        int result;
    };
    const GRect16 zero{};
    const GRect16 s{0, 0, 100, 100};
    const GRect16 d{0, 0, 300, 300};
    auto rectClip = [](GRect16 r, int32_t exclusive = graphics::kClipInclusive) {
        return GObjectPtr(new GClipToSingleRectangle(r, exclusive, graphics::kClipWinding));
    };
    const std::vector<Case> cases = {
        {"zero-width source", {5, 0, 5, 10}, d, rectClip({50, 50, 300, 300}), zero, zero, 1},
        {"zero-height destination", s, {0, 7, 300, 7}, GObjectPtr(), zero, zero, 1},
        {"inverted source", {100, 0, 0, 100}, d, rectClip({50, 50, 300, 300}), zero, zero, 1},
        {"inverted destination", s, {300, 300, 0, 0}, rectClip({50, 50, 300, 300}), zero, zero, 1},
        {"no clip", s, d, GObjectPtr(), s, d, 1},
        {"clip without bounds", s, d, GObjectPtr(new GClipToPage), s, d, 1},
        {"clip covering the destination", s, d, rectClip({-10, -10, 400, 400}), s, d, 1},
        {"proportional cut, rounded out", s, d, rectClip({50, 50, 300, 300}), {16, 16, 100, 100},
         {48, 48, 300, 300}, 0},
        {"exact cut", s, d, rectClip({150, 0, 300, 150}), {50, 0, 100, 50}, {150, 0, 300, 150}, 1},
        {"cut of a moved source", {10, 20, 110, 120}, {1000, 1000, 1300, 1300}, rectClip({1150, 1000, 1300, 1150}),
         {60, 20, 110, 70}, {1150, 1000, 1300, 1150}, 1},
        {"shrinking", {0, 0, 300, 300}, {0, 0, 100, 100}, rectClip({0, 0, 50, 50}), {0, 0, 150, 150},
         {0, 0, 50, 50}, 1},
        {"clip missing the destination", s, d, rectClip({400, 400, 500, 500}), zero, zero, 1},
        {"exclusive clip never cuts", s, d, rectClip({50, 50, 300, 300}, graphics::kClipExclusive), s, d, 1},
        {"unset flag never cuts", s, d, rectClip({50, 50, 300, 300}, graphics::kClipFlagUnset), s, d, 1},
    };
    for (const Case& c : cases) {
        // The bitmap is 4 x 4 in every case, whatever the source rectangle says: the expected cuts
        // follow from the rectangles alone.
        GRasterGraphic g(gray(4, 4), nullptr, c.source, c.destination, GBitmap());
        // Both outputs start as ones, so a case that expects zero rectangles fails if clipRects
        // returns without writing them.
        GRect16 outSource{1, 1, 1, 1}, outDest{1, 1, 1, 1};
        // A case without a clip holds a null pointer, and dynamic_cast turns null into null.
        EXPECT_EQ(g.clipRects(dynamic_cast<const GClip*>(c.clip.get()), outSource, outDest), c.result) << c.name;
        EXPECT_EQ(outSource, c.outSource) << c.name;
        EXPECT_EQ(outDest, c.outDest) << c.name;
    }
}

TEST_F(RasterGraphicTest, ClassesDispatchAndCopies) {
    for (const char* name : {"GRasterGraphic", "GPreScaledRasterGraphic"}) {
        GObjectPtr made(dynamic_cast<GObject*>(RWClassFactory::create(name)));
        ASSERT_TRUE(made.get()) << name;
        auto& g = static_cast<GRasterGraphic&>(*made);
        EXPECT_TRUE(g.bitmap().isNull());
        EXPECT_EQ(g.sourceRect(), GRect16{});
        const bool pre = std::string(name) == "GPreScaledRasterGraphic";
        EXPECT_EQ(g.isPreScaled(), pre ? 1 : 0);
        EXPECT_TRUE(g.isKindOf(classid::GRasterGraphic));
        EXPECT_TRUE(g.isKindOf(classid::GGraphic));
        EXPECT_TRUE(g.isKindOf(classid::GCommand));
        EXPECT_EQ(g.isKindOf(classid::GPreScaledRasterGraphic), pre);
        PaintRecorder p;
        // The 4 is just a marker: accept has to hand back what the painter returned, and both
        // classes have to reach the same raster entry of the painter.
        p.status = 4;
        EXPECT_EQ(g.accept(p), 4);
        EXPECT_EQ(p.log, (std::vector<std::string>{"raster#0"}));
    }
    GBitmap source = gray(4, 2);
    GBitmap mask = gray(4, 2);
    // The graphic holds this bundle and its copy reports the same pointer, so the test does not
    // delete it.
    auto* bundle = new GGraphicBundle;
    GObjectPtr graphic(new GPreScaledRasterGraphic(source, GRect16{0, 0, 4, 2}, GRect16{10, 10, 14, 12}, mask,
                                                   bundle, 0));
    EXPECT_EQ(bundle->id(), graphics::kGraphicsStateId);
    auto& g = static_cast<GRasterGraphic&>(*graphic);
    EXPECT_EQ(g.bundle(), bundle);
    EXPECT_EQ(g.boundingBox(), (GRect16{10, 10, 14, 12}));
    GObjectPtr copy(g.copy());
    auto& c = static_cast<GRasterGraphic&>(*copy);
    EXPECT_TRUE(c.equals(g));
    EXPECT_EQ(c.isPreScaled(), 1);
    EXPECT_EQ(c.bitmap().data(), source.data()) << "the implementation is shared";
    EXPECT_EQ(c.bundle(), bundle);
    // The three holders are the local bitmap, the graphic and its copy; a deep copy of the pixels
    // would leave the count at two.
    EXPECT_EQ(source.referenceCount(), 3);
    // The next two graphics differ from this one in a single argument each: a null mask, and a
    // source bottom of 1 in place of 2.
    GRasterGraphic plain(source, nullptr, GRect16{0, 0, 4, 2}, GRect16{10, 10, 14, 12}, mask);
    EXPECT_FALSE(plain.equals(g)) << "another class";
    GRasterGraphic otherMask(source, nullptr, GRect16{0, 0, 4, 2}, GRect16{10, 10, 14, 12}, GBitmap());
    EXPECT_FALSE(otherMask.equals(plain));
    GRasterGraphic otherRect(source, nullptr, GRect16{0, 0, 4, 1}, GRect16{10, 10, 14, 12}, mask);
    EXPECT_FALSE(otherRect.equals(plain));
}

TEST_F(RasterGraphicTest, PrivateBitsAreTakenForTheSourceOnly) {
    uint8_t pixels[4] = {1, 2, 3, 4};
    uint8_t maskBits[4] = {9, 9, 9, 9};
    GBitmap source(0, pixels, 4, 1, 0, 0, 4, 1, 8, 1, 0, 0, nullptr, 0);
    GBitmap mask(0, maskBits, 4, 1, 0, 0, 4, 1, 8, 1, 0, 0, nullptr, 0);
    GRasterGraphic g(source, nullptr, GRect16{0, 0, 4, 1}, GRect16{0, 0, 4, 1}, mask);
    g.makeDataPrivate();
    EXPECT_NE(g.bitmap().data(), pixels);
    EXPECT_EQ(g.bitmap().ownsBits(), 1);
    EXPECT_EQ(g.mask().data(), maskBits);
    // Writing to the original array after the call shows that the graphic really reads its own
    // bytes: its first pixel has to stay 1.
    pixels[0] = 77;
    EXPECT_EQ(g.bitmap().data()[0], 1);
}

TEST_F(RasterGraphicTest, StoredAndRestoredOnEveryCarrier) {
    GBitmap source = gray(5, 3);
    GBitmap mask = gray(2, 2);
    auto* bundle = new GGraphicBundle;
    // The three graphics cover a mask with a bundle and a negative coordinate, the pre-scaled
    // class with neither mask nor bundle, and a default-made graphic whose bitmap is null.
    GObjectPtr graphics[] = {
        GObjectPtr(new GRasterGraphic(source, bundle, GRect16{1, 0, 5, 3}, GRect16{-20, 30, 60, 90}, mask)),
        GObjectPtr(new GPreScaledRasterGraphic(source, GRect16{0, 0, 5, 3}, GRect16{0, 0, 5, 3}, GBitmap(), nullptr,
                                               7)),
        GObjectPtr(new GRasterGraphic),
    };
    for (const GObjectPtr& g : graphics) {
        for (Carrier carrier : kCarriers) {
            GObjectPtr back = roundTrip(carrier, *g);
            ASSERT_TRUE(back.get()) << carrierName(carrier);
            EXPECT_EQ(back->isA(), g->isA());
            EXPECT_TRUE(back->equals(*g)) << carrierName(carrier);
            auto& r = static_cast<GRasterGraphic&>(*back);
            auto& o = static_cast<GRasterGraphic&>(*g);
            // These repeat part of what equals covers, so that a failure tells which part was
            // lost. For the mask only its presence is compared here.
            EXPECT_EQ(r.sourceRect(), o.sourceRect());
            EXPECT_EQ(r.destinationRect(), o.destinationRect());
            EXPECT_EQ(r.mask().isNull(), o.mask().isNull());
            EXPECT_EQ(r.isPreScaled(), o.isPreScaled());
        }
    }
    // The rectangles lie after the source bitmap record: a cut anywhere
    // refuses the whole record.
    const Bytes whole = storeObject(Carrier::file, graphics[0].get());
    // The lengths start at 0, the empty input, go up in steps of three and stay below the whole
    // record, which is the one length that would restore.
    for (std::size_t cut = 0; cut < whole.size(); cut += 3) {
        RWCollectable* r = restoreObject(Carrier::file, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_EQ(r, nullptr) << cut;
        delete r;
    }
}

}  // namespace
