/*
 * Checks the engine's surface and palette handles from creation to deletion, and its abort flag. A
 * surface is created, tied to a device, locked to read its SURFOBJ, unlocked and deleted; after
 * that its handle must be refused. The live counts, the device-to-PDEV table and the abort flag
 * are engine-wide, so the tests compare counts with a starting value and put the other two back.
 */
#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

namespace {

// A made-up device handle: the number serves as a key to compare and points at no object, so
// nothing may dereference it.
HDEV fakeDevice(uintptr_t n) { return reinterpret_cast<HDEV>(n); }
DHPDEV fakePdev(uintptr_t n) { return reinterpret_cast<DHPDEV>(n); }

TEST(EngineSurface, DeviceSurfaceCarriesSizeFormatHooksAndThePdevOfItsDevice) {
    // Counting from a starting value keeps the test independent of surfaces that others left
    // alive.
    int32_t before = QVEng_LiveSurfaces();
    HSURF h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(0x77), SIZEL{4800, 6600}, BMF_24BPP);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QVEng_LiveSurfaces(), before + 1);

    HDEV hdev = fakeDevice(0x5000);
    QVEng_SetDevicePdev(hdev, fakePdev(0x6000));
    ASSERT_TRUE(EngAssociateSurface(h, hdev, HOOK_BITBLT | HOOK_TEXTOUT));
    SIZEL size{};
    ULONG format = 0;
    FLONG hooks = 0;
    BOOL banding = TRUE;
    ASSERT_EQ(QVEng_SurfaceInfo(h, &size, &format, &hooks, &banding), 1);
    EXPECT_EQ(size.cx, 4800);
    EXPECT_EQ(size.cy, 6600);
    EXPECT_EQ(format, static_cast<ULONG>(BMF_24BPP));
    EXPECT_EQ(hooks, static_cast<FLONG>(HOOK_BITBLT | HOOK_TEXTOUT));
    EXPECT_FALSE(banding);

    SURFOBJ* so = EngLockSurface(h);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->iType, STYPE_DEVICE);
    EXPECT_EQ(so->hsurf, h);
    EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(0x77));
    EXPECT_EQ(so->dhpdev, fakePdev(0x6000));
    EXPECT_EQ(so->hdev, hdev);
    EXPECT_EQ(so->pvBits, nullptr);
    EngUnlockSurface(so);

    // After a reset the engine device stands for another PDEV.
    QVEng_SetDevicePdev(hdev, fakePdev(0x6100));
    // No new association was made, so the PDEV is looked up through the device at each lock rather
    // than stored with the surface.
    so = EngLockSurface(h);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->dhpdev, fakePdev(0x6100));
    EngUnlockSurface(so);
    // The table entry does not go with the surface, so the test clears it itself.
    QVEng_SetDevicePdev(hdev, nullptr);

    EXPECT_TRUE(EngMarkBandingSurface(h));
    // Each output is optional: a null pointer skips that value.
    ASSERT_EQ(QVEng_SurfaceInfo(h, nullptr, nullptr, nullptr, &banding), 1);
    EXPECT_TRUE(banding);

    EXPECT_TRUE(EngDeleteSurface(h));
    EXPECT_EQ(QVEng_LiveSurfaces(), before);
    // The deleted handle must fail in every call that takes a surface, including a second
    // deletion.
    EXPECT_FALSE(EngDeleteSurface(h));
    EXPECT_EQ(EngLockSurface(h), nullptr);
    EXPECT_FALSE(EngAssociateSurface(h, hdev, 0));
    EXPECT_FALSE(EngMarkBandingSurface(h));
    EXPECT_EQ(QVEng_SurfaceInfo(h, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(EngineSurface, LockedSurfaceStaysReadableAfterDeleteUntilUnlocked) {
    int32_t before = QVEng_LiveSurfaces();
    HSURF h = EngCreateDeviceSurface(nullptr, SIZEL{10, 10}, BMF_1BPP);
    ASSERT_NE(h, nullptr);
    SURFOBJ* so = EngLockSurface(h);
    ASSERT_NE(so, nullptr);
    // Deletion takes the surface out of the live count at once, while the lock keeps the SURFOBJ's
    // memory until the unlock below.
    EXPECT_TRUE(EngDeleteSurface(h));
    EXPECT_EQ(QVEng_LiveSurfaces(), before);
    EXPECT_EQ(so->sizlBitmap.cx, 10);  // still valid memory
    EngUnlockSurface(so);
    EngUnlockSurface(nullptr);  // harmless
}

TEST(EngineSurface, BadArgumentsAreRefused) {
    // A zero width, a negative height, and formats below and above the known ones.
    struct Case {
        SIZEL size;
        ULONG format;
    } cases[] = {{{0, 10}, BMF_1BPP}, {{10, -1}, BMF_1BPP}, {{10, 10}, 0}, {{10, 10}, 99}};
    for (const Case& c : cases) {
        // Clears the code left by the previous case, which would otherwise satisfy the check even
        // if this call set none.
        EngSetLastError(0);
        EXPECT_EQ(EngCreateDeviceSurface(nullptr, c.size, c.format), nullptr);
        EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    }
    HSURF h = EngCreateDeviceSurface(nullptr, SIZEL{1, 1}, BMF_8BPP);
    EXPECT_FALSE(EngAssociateSurface(h, nullptr, 0));
    EXPECT_FALSE(EngAssociateSurface(reinterpret_cast<HSURF>(0x123456), fakeDevice(1), 0));
    EXPECT_EQ(EngLockSurface(nullptr), nullptr);
    EXPECT_TRUE(EngDeleteSurface(h));
}

TEST(EngineSurface, AbortIsSettable) {
    EXPECT_FALSE(EngCheckAbort(nullptr));
    QVEng_SetAbort(TRUE);
    EXPECT_TRUE(EngCheckAbort(nullptr));
    // The flag holds for the whole engine, so leaving it set would make later tests see an abort.
    QVEng_SetAbort(FALSE);
    EXPECT_FALSE(EngCheckAbort(nullptr));
}

TEST(EnginePalette, ModesEntriesAndCount) {
    int32_t before = QVEng_LivePalettes();
    ULONG table[2] = {0x000000, 0xFFFFFF};
    HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, table, 0, 0, 0);
    HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(QVEng_LivePalettes(), before + 2);

    // The ones are markers: an entry the engine does not write keeps its 1.
    ULONG mode = 0, count = 0, colors[4] = {1, 1, 1, 1};
    ASSERT_EQ(QVEng_PaletteInfo(indexed, &mode, &count, colors, 4), 1);
    EXPECT_EQ(mode, static_cast<ULONG>(PAL_INDEXED));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(colors[0], 0u);
    EXPECT_EQ(colors[1], 0xFFFFFFu);
    EXPECT_EQ(colors[2], 1u);  // nothing written past the entries
    ASSERT_EQ(QVEng_PaletteInfo(bgr, &mode, &count, nullptr, 0), 1);
    EXPECT_EQ(mode, static_cast<ULONG>(PAL_BGR));
    EXPECT_EQ(count, 0u);

    // An indexed palette without a table has black entries.
    HPALETTE blank = EngCreatePalette(PAL_INDEXED, 3, nullptr, 0, 0, 0);
    ASSERT_NE(blank, nullptr);
    ASSERT_EQ(QVEng_PaletteInfo(blank, nullptr, &count, colors, 4), 1);
    EXPECT_EQ(count, 3u);
    // This entry still held its marker 1 after the first query, so the 0 comes from the blank
    // palette.
    EXPECT_EQ(colors[2], 0u);

    EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
    // That many entries of four bytes come to nearly 8 GB, and the size wraps to 0xFFFFFFFC in 32
    // bits; the answer must be null, not a palette too small for its count.
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0x7FFFFFFF, nullptr, 0, 0, 0), nullptr);

    EXPECT_TRUE(EngDeletePalette(indexed));
    EXPECT_TRUE(EngDeletePalette(bgr));
    EXPECT_TRUE(EngDeletePalette(blank));
    EXPECT_FALSE(EngDeletePalette(bgr));
    EXPECT_EQ(QVEng_LivePalettes(), before);
}

}  // namespace
