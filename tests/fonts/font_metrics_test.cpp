// The font metrics service: every request of the Windows NT service answers
// 0 and leaves its outputs alone; the stored form and the class factory.
#include "fonts/font_metrics.h"

#include <memory>

#include "classlib/factory.h"
#include "fonts_test_support.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// Runs the metrics service through its base interface, then checks its class identity, its stored
// form and the ways to create it. The request test passes marked outputs to both the base and the
// NT class. The second test sends one object through every carrier and compares what comes back.
class FontMetricsTest : public HeapBalanceTest {};

TEST_F(FontMetricsTest, EveryRequestAnswers0AndLeavesItsOutputs) {
    FONTOBJ font{};
    GFontMetricsNT nt;
    GFontMetrics base;
    // The cast gives both list elements one pointer type, which the braced list needs. Both
    // classes are asked with a real font object and with null.
    for (GFontMetrics* m : {static_cast<GFontMetrics*>(&nt), &base}) {
        for (FONTOBJ* f : {&font, static_cast<FONTOBJ*>(nullptr)}) {
            // Each output starts with its own nonzero mark, so a write of 0 would show. The array
            // has one slot for each character from 32 to 34.
            int16_t widths[3] = {7, 7, 7};
            int16_t width = 9;
            int16_t position = 11;
            int16_t thickness = 13;
            EXPECT_EQ(m->rangeWidths(f, 32, 34, widths), 0);
            EXPECT_EQ(m->charWidth(f, 65, width), 0);
            EXPECT_EQ(m->underlineMetrics(f, 20, position, thickness), 0);
            EXPECT_EQ(m->strikeOutMetrics(f, 20, position, thickness), 0);
            // Three untouched widths of 7 add up to 21.
            EXPECT_EQ(widths[0] + widths[1] + widths[2], 21);
            EXPECT_EQ(width, 9);
            EXPECT_EQ(position, 11);
            EXPECT_EQ(thickness, 13);
        }
    }
}

TEST_F(FontMetricsTest, KindsStoredFormAndFactory) {
    GFontMetricsNT nt(5);
    EXPECT_EQ(nt.isA(), classid::GFontMetricsNT);
    for (RWCollectableId id : {classid::GFontMetricsNT, classid::GFontMetrics, classid::GObject})
        EXPECT_TRUE(nt.isKindOf(id)) << id;
    EXPECT_FALSE(nt.isKindOf(classid::GFont));
    EXPECT_EQ(GFontMetrics().isA(), classid::GFontMetrics);
    // The stored form is that of GObject plus 8 bytes, and the next check holds the announced size
    // to the bytes really written.
    EXPECT_EQ(nt.binaryStoreSize(), GObject().binaryStoreSize() + 8);
    EXPECT_EQ(bytesSavedOnFile(nt), nt.binaryStoreSize());
    for (Carrier c : kCarriers) {
        GObjectPtr back = roundTrip(c, nt);
        ASSERT_NE(back.get(), nullptr) << carrierName(c);
        EXPECT_EQ(back->isA(), classid::GFontMetricsNT);
        EXPECT_TRUE(back->isEqual(&nt));
    }
    // Creation by class name returns a base pointer owned by the caller, so the cast is what
    // proves the concrete type.
    std::unique_ptr<RWCollectable> made(RWClassFactory::create("GFontMetricsNT"));
    EXPECT_NE(dynamic_cast<GFontMetricsNT*>(made.get()), nullptr);
    EXPECT_EQ(RWClassFactory::create(classid::GFontMetrics), nullptr) << "the abstract level is not registered";
    GOSFactoryNT factory;
    std::unique_ptr<GFontMetrics> service(factory.createFontMetrics());
    EXPECT_NE(dynamic_cast<GFontMetricsNT*>(service.get()), nullptr);
}

}  // namespace
