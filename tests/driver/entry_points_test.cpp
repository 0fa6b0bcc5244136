// The entry points' answers with and without a device, and after a fault
// (an exception thrown inside the body, caught by the DDI guard).
#include "driver/ddi_guard.h"
#include "driver/driver_ids.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Matches the probe's signature but ignores both arguments, so whatever call reaches it ends in a
// throw.
void throwingProbe(ULONG, bool) { throw std::runtime_error("injected fault"); }

// Both surfaces carry the same PDEV and differ only in iType, so a differing answer between them
// comes from the surface type alone. The members point at one another, so a copy would still lead
// to the original's pdev.
struct Surfaces {
    int deviceStandIn = 0;  // never used through the pointer
    GPdev pdev;
    SURFOBJ device{};
    SURFOBJ bitmap{};
    Surfaces() {
        // Any non-null address serves here, because the tests only compare this pointer or check
        // that a device is present.
        pdev.device = reinterpret_cast<GDeviceNT*>(&deviceStandIn);
        device.iType = STYPE_DEVICE;
        device.dhpdev = reinterpret_cast<DHPDEV>(&pdev);
        bitmap.iType = STYPE_BITMAP;
        bitmap.dhpdev = reinterpret_cast<DHPDEV>(&pdev);
    }
};

// One row per entry point that takes a surface: its answer with no device,
// with a device (not wired yet: the failure value), and after a fault once
// the device was found (TRUE for drawing calls).
struct Row {
    const char* name;
    std::function<LONG_PTR(SURFOBJ*)> call;
    // LONG_PTR is the common type into which each lambda casts its entry point's result, so one
    // table can hold them all.
    LONG_PTR failure;
    LONG_PTR afterFaultWithDevice;
};

// The lambdas that need a rectangle or point capture it by value, since these locals are gone once
// the table is returned. They are mutable because the entry points take non-const pointers to
// them.
std::vector<Row> rows() {
    RECTL rect{0, 0, 10, 10};
    POINTL point{0, 0};
    return {
        {"DrvStartDoc", [](SURFOBJ* s) { return LONG_PTR(DrvStartDoc(s, nullptr, 1)); }, FALSE, FALSE},
        {"DrvEndDoc", [](SURFOBJ* s) { return LONG_PTR(DrvEndDoc(s, 0)); }, FALSE, FALSE},
        {"DrvStartPage", [](SURFOBJ* s) { return LONG_PTR(DrvStartPage(s)); }, FALSE, FALSE},
        {"DrvSendPage", [](SURFOBJ* s) { return LONG_PTR(DrvSendPage(s)); }, FALSE, FALSE},
        {"DrvEscape", [](SURFOBJ* s) { return LONG_PTR(DrvEscape(s, 1, 0, nullptr, 0, nullptr)); }, 0, 0},
        {"DrvDrawEscape",
         [](SURFOBJ* s) { return LONG_PTR(DrvDrawEscape(s, 1, nullptr, nullptr, 0, nullptr)); }, 0, 0},
        {"DrvStartBanding", [point](SURFOBJ* s) mutable { return LONG_PTR(DrvStartBanding(s, &point)); },
         FALSE, FALSE},
        {"DrvNextBand", [point](SURFOBJ* s) mutable { return LONG_PTR(DrvNextBand(s, &point)); }, FALSE,
         FALSE},
        {"DrvFontManagement",
         [](SURFOBJ* s) { return LONG_PTR(DrvFontManagement(s, nullptr, 1, 0, nullptr, 0, nullptr)); }, 0, 0},
        {"DrvRealizeBrush",
         [](SURFOBJ* s) { return LONG_PTR(DrvRealizeBrush(nullptr, s, nullptr, nullptr, nullptr, 0)); },
         FALSE, FALSE},
        {"DrvStrokePath",
         [](SURFOBJ* s) {
             return LONG_PTR(DrvStrokePath(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
         },
         FALSE, TRUE},
        {"DrvFillPath",
         [](SURFOBJ* s) { return LONG_PTR(DrvFillPath(s, nullptr, nullptr, nullptr, nullptr, 0x0D0D, 0)); },
         FALSE, TRUE},
        {"DrvStrokeAndFillPath",
         [](SURFOBJ* s) {
             return LONG_PTR(DrvStrokeAndFillPath(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, 0x0D0D, 0));
         },
         FALSE, TRUE},
        {"DrvPaint", [](SURFOBJ* s) { return LONG_PTR(DrvPaint(s, nullptr, nullptr, nullptr, 0x0D0D)); },
         FALSE, TRUE},
        {"DrvBitBlt",
         [rect](SURFOBJ* s) mutable {
             return LONG_PTR(DrvBitBlt(s, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr,
                                       nullptr, nullptr, 0xF0F0));
         },
         FALSE, TRUE},
        {"DrvStretchBlt",
         [rect](SURFOBJ* s) mutable {
             return LONG_PTR(DrvStretchBlt(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rect,
                                           &rect, nullptr, 4));
         },
         FALSE, TRUE},
        {"DrvCopyBits",
         [rect](SURFOBJ* s) mutable {
             return LONG_PTR(DrvCopyBits(s, nullptr, nullptr, nullptr, &rect, nullptr));
         },
         FALSE, TRUE},
        {"DrvTextOut",
         [](SURFOBJ* s) {
             return LONG_PTR(DrvTextOut(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0x0D0D));
         },
         FALSE, TRUE},
    };
}

class EntryPoints : public testing::Test {
protected:
    // The probe and the escape flag live outside the fixture and would carry over into the next
    // test. gtest runs this even after a failed assertion, so each test starts with no probe and a
    // flag of 0.
    void TearDown() override {
        driver::setFaultProbe(nullptr);
        driver::setLastDeviceEscapeFlag(0);
    }
    Surfaces s;
};

TEST_F(EntryPoints, SurfaceEntryPointsWithoutAFault) {
    for (const Row& row : rows()) {
        EXPECT_EQ(row.call(nullptr), row.failure) << row.name << " without surface";
        // The bitmap's dhpdev does lead to a device, so this failure value shows that a surface of
        // another type is turned away whatever its PDEV holds.
        EXPECT_EQ(row.call(&s.bitmap), row.failure) << row.name << " on a bitmap";
        EXPECT_EQ(row.call(&s.device), row.failure) << row.name << " on the device surface";
    }
}

// The same throw gives two answers, depending on how far the call got. DrvPaint, for example,
// answers FALSE for the bitmap but TRUE for the device surface, while DrvStartDoc answers FALSE
// for both.
TEST_F(EntryPoints, AnswersAfterAFault) {
    driver::setFaultProbe(throwingProbe);
    for (const Row& row : rows()) {
        EXPECT_EQ(row.call(&s.bitmap), row.failure) << row.name << " before its device was found";
        EXPECT_EQ(row.call(&s.device), row.afterFaultWithDevice) << row.name << " once its device was found";
    }
}

TEST_F(EntryPoints, PdevEntryPointsAnswerTheirFailureValuesAfterAFault) {
    // The first pass runs without a probe and the second with the throwing one; the expected
    // answers are the same in both.
    for (bool fault : {false, true}) {
        driver::setFaultProbe(fault ? throwingProbe : nullptr);
        DHPDEV dhpdev = reinterpret_cast<DHPDEV>(&s.pdev);
        EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
                  nullptr);
        EXPECT_FALSE(DrvResetPDEV(dhpdev, dhpdev));
        EXPECT_FALSE(DrvResetPDEV(dhpdev, nullptr));
        EXPECT_EQ(DrvEnableSurface(dhpdev), nullptr);
        EXPECT_EQ(DrvEnableSurface(nullptr), nullptr);
        // These calls return nothing to compare. What is tested is that they come back at all,
        // since an escaping exception would fail the test.
        DrvCompletePDEV(dhpdev, nullptr);
        DrvDisableSurface(dhpdev);
        // Null is passed rather than dhpdev because s.pdev is a member of the fixture and is
        // needed again in the second pass.
        DrvDisablePDEV(nullptr);
        FONTOBJ font{};
        font.iUniq = 0xFFFFFFFF;  // the key shift must not overflow into trouble
        DrvDestroyFont(&font);
        DrvDestroyFont(nullptr);
    }
}

TEST_F(EntryPoints, DitherColorAlwaysAnswersHalftone) {
    // A recognisable value, so that a write through the pointer would show in the check at the end
    // of each pass.
    ULONG out = 0x12345678;
    for (bool fault : {false, true}) {
        driver::setFaultProbe(fault ? throwingProbe : nullptr);
        EXPECT_EQ(DrvDitherColor(nullptr, 0, 0xFFFFFF, &out), 2u);
        // The output pointer is null here, so the answer must not depend on having somewhere to
        // write.
        EXPECT_EQ(DrvDitherColor(reinterpret_cast<DHPDEV>(&s.pdev), 7, 0, nullptr), 2u);
        EXPECT_EQ(out, 0x12345678u);  // writes nothing
    }
}

TEST_F(EntryPoints, FontManagementWithoutSurfaceAnswersOnlyTheEscape513Query) {
    driver::setLastDeviceEscapeFlag(1);
    ULONG escape = 513;
    ULONG other = 514;
    // Read as a little-endian ULONG, the first four bytes are 0x01 + 0x02 * 256 = 513, the
    // supported escape. The case using them is therefore refused for its length of 8, not for its
    // content.
    unsigned char wide[8] = {0x01, 0x02, 0, 0, 0, 0, 0, 0};
    // The first case is the one query answered with 1. Each later case changes one thing about it:
    // the length, the pointer, the escape number or the mode.
    struct Case {
        ULONG mode;
        ULONG cjIn;
        void* in;
        ULONG answer;
    } cases[] = {
        {QUERYESCSUPPORT, 4, &escape, 1},
        {QUERYESCSUPPORT, 8, wide, 0},
        {QUERYESCSUPPORT, 3, &escape, 0},
        {QUERYESCSUPPORT, 4, nullptr, 0},
        {QUERYESCSUPPORT, 4, &other, 0},
        {9, 4, &escape, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrvFontManagement(nullptr, nullptr, c.mode, c.cjIn, c.in, 0, nullptr), c.answer)
            << c.mode << " " << c.cjIn;
    }
    driver::setLastDeviceEscapeFlag(0);
    // The query that just answered 1 now answers 0, so support depends on the flag as well as on
    // the arguments.
    EXPECT_EQ(DrvFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 4, &escape, 0, nullptr), 0u);
    // The flag goes back to 1 so that the 0 expected below can only come from the fault.
    driver::setLastDeviceEscapeFlag(1);
    driver::setFaultProbe(throwingProbe);
    EXPECT_EQ(DrvFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 4, &escape, 0, nullptr), 0u);
}

// The guard takes result by reference and reads it after the body has ended, normally or by a
// throw. The int and the std::string thrown here do not derive from std::exception, so a handler
// for that type alone would let them out.
TEST(DdiGuard, AnswersTheResultAsItStandsAtTheFault) {
    int result = 5;
    EXPECT_EQ(driver::ddiGuard(result, [&] { result = 7; }), 7);
    EXPECT_EQ(driver::ddiGuard(result, [&] {
                  result = 9;
                  throw 1;
              }),
              9);
    // This body never writes result, so the answer is the 9 left by the call before.
    EXPECT_EQ(driver::ddiGuard(result, [&] { throw std::string("x"); }), 9);
}

// Memory that ran out where an allocation throws reaches the caller as
// error 8 (it was error 0: "EndDoc failed (error 0)"), through the guard
// and through an entry point whose device was found.
TEST_F(EntryPoints, MemoryThatRanOutInAThrowingAllocationIsError8) {
    // Cleared first, so that the code read afterwards must have been set during the guarded call.
    EngSetLastError(0);
    int result = 0;
    EXPECT_EQ(driver::ddiGuard(result, [&] {
                  throw std::bad_alloc();
                  // Never reached: the throw comes first, so result keeps its 0 and the guard
                  // answers that.
                  result = 1;
              }),
              0);
    EXPECT_EQ(EngGetLastError(), ULONG{ERROR_NOT_ENOUGH_MEMORY});
    driver::setFaultProbe([](ULONG, bool) { throw std::bad_alloc(); });
    for (const Row& row : rows()) {
        // Reset for each row, otherwise the 8 left by the previous entry point would let this one
        // pass without setting anything.
        EngSetLastError(0);
        EXPECT_EQ(row.call(&s.device), row.afterFaultWithDevice) << row.name;
        EXPECT_EQ(EngGetLastError(), ULONG{ERROR_NOT_ENOUGH_MEMORY}) << row.name;
    }
}

TEST(Pdev, DeviceLookup) {
    Surfaces s;
    EXPECT_EQ(driver::deviceOfSurface(&s.device), s.pdev.device);
    EXPECT_EQ(driver::deviceOfSurface(&s.bitmap), nullptr);
    EXPECT_EQ(driver::deviceOfSurface(nullptr), nullptr);
    // Zero-initialised, so dhpdev is null: the right surface type without a PDEV must still give
    // no device.
    SURFOBJ noPdev{};
    noPdev.iType = STYPE_DEVICE;
    EXPECT_EQ(driver::deviceOfSurface(&noPdev), nullptr);
    EXPECT_EQ(driver::deviceOfPdev(nullptr), nullptr);
    // Plain new without parentheses does not zero simple members, so the null checks below rely on
    // GPdev initialising them itself.
    GPdev* record = new GPdev;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->device, nullptr);
    EXPECT_EQ(record->palette, nullptr);
    delete record;
}

}  // namespace
