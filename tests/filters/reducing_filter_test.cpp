// The reducing filter against a small pixel model: every rectangle fill of
// a random sequence is painted by copy, exclusive-or or and rules into a
// page of colours, once as the sequence came and once as the filter hands
// it on; the two pages must be the same, pixel for pixel.
#include <cstdint>
#include <random>
#include <vector>

#include "filters/reducing_filter.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "graphics/brush.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/state_command.h"

#include <gtest/gtest.h>

namespace {

// Checks that dropping, cutting or merging fills leaves the picture unchanged. A list of fills
// takes two routes to a page: painted() builds each rectangle and paints it directly, while
// throughFilter() sends the same rectangles between a document start and a page end and paints
// whatever the filter returns. Both routes build their commands with rectangle() and paint with
// Page::paint(), so a difference in pixels comes from the filter. Each page also counts fills and
// painted area, which shows whether the filter saved work. The last test looks at the returned
// commands themselves instead of painting them.
constexpr int kSize = 48;
// Compared with the low byte of a raster operation's code in Page::paint(). A code other than
// these three would still be counted there but change no pixel, so a new operation needs a branch
// of its own.
constexpr uint16_t kCopy = 0xF0, kXor = 0x5A, kAnd = 0xA0;

// The constructor serves the braced tables of the later tests; clipping is not among its arguments
// and has to be set field by field, as the random test does.
struct Fill {
    Fill() = default;
    Fill(GRect16 b, uint32_t c, uint16_t r, bool p = false) : box(b), rgb(c), rop(r), pen(p) {}
    GRect16 box;
    uint32_t rgb = 0;
    uint16_t rop = 0;
    bool pen = false;  // a visible pen: not a plain fill
    bool clipped = false;
    GRect16 clip;
};

GRectangleGraphic* rectangle(const Fill& f) {
    auto* bundle = new GGraphicBundle();
    // Splits 0xRRGGBB into its bytes: 0x00FF00 gives red 0, green 255, blue 0. Page::paint() puts
    // them together again in the same order.
    bundle->setBrush(new GBrush(new GColorPaint(new GRGBColor(f.rgb >> 16, (f.rgb >> 8) & 0xFF, f.rgb & 0xFF, 255)),
                                graphics::kBrushId));
    if (f.pen)
        bundle->setPen(new GPen());
    else
        bundle->setPen(new GNoPen(graphics::kPenId));
    if (f.clipped) bundle->setClip(new GClipToSingleRectangle(f.clip, 0, 1));
    bundle->setRasterOperation(new GRasterOperation(f.rop, 0));
    return new GRectangleGraphic(f.box, bundle);
}

// A page of colours.
struct Page {
    // The grey start differs from every colour used here, so a copy of black or of white shows,
    // and so does an exclusive-or: 0x808080 with 0xFF0000 gives 0x7F8080.
    std::vector<uint32_t> px = std::vector<uint32_t>(kSize * kSize, 0x808080);
    // Counts each rectangle that arrives, even one clipped away entirely; area counts pixel writes
    // on the page, so a pixel painted twice counts twice.
    int fills = 0;
    long area = 0;

    // Children of a composite are painted in their order, at any depth, since later fills act on
    // what earlier ones left. The pen is not modelled: a rectangle with a pen paints its brush
    // fill like any other.
    void paint(GCommand& c) {
        if (c.isA() == classid::GCommandComposite) {
            GOwnedIterator it(c.createIterator());
            while (it && it->advance())
                if (auto* child = dynamic_cast<GCommand*>(it->current())) paint(*child);
            return;
        }
        auto* r = dynamic_cast<GRectangleGraphic*>(&c);
        // A page end or an empty answer from the filter is no rectangle and leaves both pixels and
        // counters alone.
        if (!r) return;
        GGraphicBundle* b = r->bundle();
        // From here on a rectangle must have a brush with a plain RGB colour and a raster
        // operation, as rectangle() gives it.
        auto* brush = dynamic_cast<GBrush*>(b->brush());
        auto* colour = dynamic_cast<GRGBColor*>(static_cast<GColorPaint*>(brush->paint())->color());
        const uint32_t rgb = (uint32_t{colour->red()} << 16) | (uint32_t{colour->green()} << 8) | colour->blue();
        const uint16_t rop = static_cast<GRasterOperation*>(b->rasterOperation())->code() & 0xFF;
        GRect16 box = r->boundingBox();
        // Random boxes can come with their corners swapped. Left 30 and right 5 become columns 5
        // to 29; the right and bottom edges are exclusive.
        int l = std::min(box.left, box.right), rr = std::max(box.left, box.right);
        int t = std::min(box.top, box.bottom), bb = std::max(box.top, box.bottom);
        if (auto* clip = dynamic_cast<GClipToSingleRectangle*>(b->clip())) {
            const GRect16 c = clip->rectangle();
            // The clip's own corners are taken as ordered. Where clip and box do not meet, l ends
            // up at or beyond rr (or t beyond bb) and the loops do nothing.
            l = std::max<int>(l, c.left), rr = std::min<int>(rr, c.right);
            t = std::max<int>(t, c.top), bb = std::min<int>(bb, c.bottom);
        }
        ++fills;
        // Boxes may reach past the page, so the loops are held to 0..kSize-1 to keep the index
        // inside px.
        for (int y = std::max(t, 0); y < std::min(bb, kSize); ++y)
            for (int x = std::max(l, 0); x < std::min(rr, kSize); ++x) {
                uint32_t& p = px[y * kSize + x];
                ++area;
                if (rop == kCopy) p = rgb;
                else if (rop == kXor) p ^= rgb;
                else if (rop == kAnd) p &= rgb;
            }
    }
};

GCommandPtr send(GPeripheral& filter, GCommand* c) { return GCommandPtr(filter.processCommand(c)); }

// Runs the fills through the filter (then a page end) and paints what comes
// out; the page end must come after every fill.
Page throughFilter(GReducingFilter& filter, const std::vector<Fill>& fills) {
    Page page;
    send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", nullptr, new GState(246), 0));
    for (const Fill& f : fills) {
        GCommandPtr out = send(filter, rectangle(f));
        if (out) page.paint(*out);
    }
    GCommandPtr end = send(filter, new GPageEnd(new GState(256), 0));
    // The page end must make the filter give up everything it holds, or fills would be missing
    // from the page.
    EXPECT_EQ(filter.held(), 0u);
    if (end) {
        if (end->isA() == classid::GCommandComposite) {
            // The page end last.
            GOwnedIterator it(end->createIterator());
            RWCollectableId lastKind = 0;
            while (it && it->advance()) lastKind = it->current()->isA();
            EXPECT_EQ(lastKind, classid::GPageEnd);
        }
        page.paint(*end);
    }
    return page;
}

Page painted(const std::vector<Fill>& fills) {
    Page page;
    for (const Fill& f : fills) {
        GCommandPtr r(rectangle(f));
        page.paint(*r);
    }
    return page;
}

TEST(ReducingFilter, RandomSequencesPaintTheSamePixels) {
    // The fixed seed repeats the same sequences on each run, so the number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(20261215);
    const uint32_t colours[] = {0x000000, 0xFF0000, 0xFFFFFF, 0x00FF00, 0x0000FF};
    // Repeats serve as weights: half the fills copy, a third use exclusive-or, a sixth use and.
    const uint16_t rops[] = {kCopy, kCopy, kCopy, kXor, kXor, kAnd};
    long fillsIn = 0, fillsOut = 0;
    for (int sequence = 0; sequence < 400; ++sequence) {
        std::vector<Fill> fills;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k) {
            Fill f;
            // Gives -2 to 49 on a page of 48, so some boxes cross the edges.
            auto coord = [&] { return static_cast<int16_t>(static_cast<int>(rng() % (kSize + 4)) - 2); };
            // Braces fix the order of the four draws from left to right, which keeps the sequences
            // repeatable.
            f.box = GRect16{coord(), coord(), coord(), coord()};
            // Xor pairs on the same place come up often enough to cancel.
            if (k > 0 && rng() % 5 == 0) f.box = fills[rng() % k].box;
            f.rgb = colours[rng() % 5];
            f.rop = rops[rng() % 6];
            f.pen = rng() % 20 == 0;
            if (rng() % 6 == 0) {
                f.clipped = true;
                f.clip = GRect16{coord(), coord(), coord(), coord()};
                // Only the clip is put in order; the box keeps swapped corners on purpose as input
                // for the filter.
                if (f.clip.left > f.clip.right) std::swap(f.clip.left, f.clip.right);
                if (f.clip.top > f.clip.bottom) std::swap(f.clip.top, f.clip.bottom);
            }
            fills.push_back(f);
        }
        GReducingFilter filter;
        const Page expected = painted(fills);
        const Page got = throughFilter(filter, fills);
        ASSERT_EQ(got.px, expected.px) << "sequence " << sequence;
        fillsIn += expected.area;
        fillsOut += got.area;
    }
    // Area is compared over all sequences together, as a single one may have nothing hidden.
    EXPECT_LT(fillsOut, fillsIn) << "hidden parts are not sent";
}

TEST(ReducingFilter, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        // Rectangles expected after the filter. For exclusive-or over black, 0x000000 ^ 0x00FF00
        // is 0x00FF00, so one copy fill does for both. Cutting 10..20 out of 0..30 would leave
        // 0..10 and 20..30, three fills instead of two.
        int fillsOut;
    };
    const GRect16 a{0, 0, 10, 10};
    const Case cases[] = {
        {"white copy hides red", {{a, 0xFF0000, kCopy}, {a, 0xFFFFFF, kCopy}}, 1},
        {"equal xor fills cancel", {{a, 0xFF0000, kXor}, {a, 0xFF0000, kXor}}, 0},
        {"xor over black becomes one copy fill", {{a, 0x000000, kCopy}, {a, 0x00FF00, kXor}}, 1},
        {"touching rectangles stay", {{a, 0xFF0000, kCopy}, {GRect16{10, 0, 20, 10}, 0x00FF00, kCopy}}, 2},
        {"a pen passes unchanged", {{a, 0xFF0000, kCopy}, {a, 0xFFFFFF, kCopy, true}}, 2},
        {"and has no rule", {{a, 0xFF0000, kCopy}, {a, 0x00FFFF, kAnd}}, 2},
        {"overlapping by one unit, both stay", {{a, 0xFF0000, kCopy}, {GRect16{9, 0, 20, 10}, 0x00FF00, kCopy}}, 2},
        {"a cut leaving one piece is made", {{a, 0xFF0000, kCopy}, {GRect16{0, 0, 5, 10}, 0x00FF00, kCopy}}, 2},
        {"a cut leaving two pieces is not: the held one stays whole",
         {{GRect16{0, 0, 30, 10}, 0xFF0000, kCopy}, {GRect16{10, 0, 20, 10}, 0x00FF00, kCopy}}, 2},
        {"a cell of a table over its background",
         {{GRect16{0, 0, 40, 40}, 0x00FF00, kCopy}, {GRect16{10, 10, 20, 20}, 0xFFFFFF, kCopy},
          {GRect16{20, 10, 30, 20}, 0xFFFFFF, kCopy}},
         3},
        {"a later fill hides a whole one too", {{GRect16{0, 0, 30, 10}, 0xFF0000, kCopy}, {GRect16{10, 0, 20, 10}, 0x00FF00, kCopy}, {GRect16{0, 0, 30, 10}, 0x0000FF, kCopy}}, 1},
        {"xor over a rectangle painted over in part meets the top one",
         {{GRect16{0, 0, 30, 10}, 0x000000, kCopy}, {GRect16{10, 0, 20, 10}, 0xFFFFFF, kCopy},
          {GRect16{10, 0, 20, 10}, 0xFF0000, kXor}},
         3},
        {"xor over a one-unit strip", {{a, 0x000000, kCopy}, {GRect16{9, 0, 20, 10}, 0xFFFFFF, kCopy},
          {GRect16{9, 0, 10, 10}, 0xFFFFFF, kXor}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GReducingFilter filter;
        const Page got = throughFilter(filter, c.fills);
        EXPECT_EQ(got.fills, c.fillsOut);
        EXPECT_EQ(got.px, painted(c.fills).px);
    }
}

TEST(ReducingFilter, StopsTakingAtTheLimitAndHandsOnFirst) {
    GReducingFilter filter;
    send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", nullptr, new GState(246), 0));
    for (int k = 0; k < filters::kReducingLimit; ++k) {
        // A grid of 100 to a row, 2 units wide at steps of 3, so no two touch and none can be
        // merged or hidden: k = 205 lands at x 15, y 6.
        const int16_t x = static_cast<int16_t>(k % 100 * 3), y = static_cast<int16_t>(k / 100 * 3);
        GCommandPtr out = send(filter, rectangle({GRect16{x, y, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 2)}, 0xFF0000, kCopy}));
        ASSERT_EQ(out->isA(), classid::GNoCommand);
    }
    EXPECT_EQ(filter.held(), static_cast<std::size_t>(filters::kReducingLimit));
    GRectangleGraphic* late = rectangle({GRect16{0, 100, 5, 105}, 0x00FF00, kCopy});
    // Keeps the rectangle alive to the end of the test, where it is compared by address.
    GCommandPtr keep(late);
    GCommandPtr out = send(filter, late);
    ASSERT_EQ(out->isA(), classid::GCommandComposite);
    // All the held rectangles come out in one composite with the late one behind them.
    EXPECT_EQ(out->entries(), static_cast<std::size_t>(filters::kReducingLimit) + 1);
    GOwnedIterator it(out->createIterator());
    GObject* lastChild = nullptr;
    while (it && it->advance()) lastChild = it->current();
    EXPECT_EQ(lastChild, late) << "the rectangle beyond the limit follows as it came";
    EXPECT_EQ(filter.held(), 0u);
}

}  // namespace
