// The Windows NT device's answers to the engine at EnablePDEV and
// EnableSurface: GDIINFO and DEVINFO at two resolutions and in the vector
// and raster modes, the palette and colour translation that go with them,
// the surface's format and hooks, and a printer without capability records.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/framework_ids.h"
#include "framework/value_attribute.h"
#include "winnt/device_nt.h"
#include "winnt/device_nt_bench.h"

namespace {

using ntbench::DeviceBench;
using namespace driver;

// Sets a value of the settings root wherever it lives, or adds it to the
// group (made when missing).
void putSetting(GDeviceNT& device, uint32_t group, uint32_t id, int16_t value) {
    // With no settings at all, a root is created and handed to the device, then fetched again for
    // the rest of the function.
    GAttributeComposite* root = device.currentSettings();
    if (!root) {
        device.setSettings(new GAttributeComposite(0));
        root = device.settings();
    }
    // The search covers the whole tree, not just the given group. A value found is changed where
    // it is, so there are never two attributes with this id for the device to choose between. An
    // attribute of another type does not count as found.
    if (auto* existing = dynamic_cast<GValueAttribute*>(root->findById(id))) {
        existing->setValue(value);
        return;
    }
    GAttributeComposite* g = device.settingsGroup(group);
    if (!g) {
        g = new GAttributeComposite(group);
        root->insert(g);
    }
    // The attribute's constructor takes the value first and the id second, the reverse of this
    // function's parameters. Both are integers, so a swap would compile.
    g->insert(new GValueAttribute(value, id));
}

// Both records start zeroed, so a field the device leaves alone reads as 0. The vector test relies
// on this for the colour description.
struct Records {
    GDIINFO gdi{};
    DEVINFO dev{};
};

// Neither the device group's two-colour switch nor black text limits the
// colour count.
void allowColors(DeviceBench& b) {
    putSetting(b.device, platform::kDeviceGroup, 518, 0);
    putSetting(b.device, kJobGroup, kAttrTextInBlack, 0);
}

Records enable(DeviceBench& b) {
    Records r;
    // The engine's interface passes GDIINFO as an array of ULONG, hence the cast. Each size goes
    // with its buffer. A failure is recorded with EXPECT, because this function has to return the
    // records in any case.
    EXPECT_EQ(b.device.enablePDEV(&b.record, nullptr, RWWString(), 0, nullptr, sizeof r.gdi,
                                  reinterpret_cast<ULONG*>(&r.gdi), sizeof r.dev, &r.dev),
              1);
    return r;
}

TEST(DeviceNtRecords, AspectStyleStepAndFontsFollowTheResolution) {
    // ulAspectXY is the diagonal, cut to a whole number: the root of 600² + 600² is 848.5, giving
    // 848. The font height matches ten points: 600 * 10 / 72 = 83.3 gives 83, and 300 * 10 / 72 =
    // 41.7 is rounded up to 42. It is negative because lfHeight then means the character height
    // without internal leading.
    const struct { int16_t dpi; ULONG aspectXY; LONG styleStep; LONG fontHeight; } cases[] = {
        {600, 848, 24, -83},
        {300, 424, 12, -42},
    };
    for (const auto& c : cases) {
        DeviceBench b;
        // Both axes are set before enable(), since the records are filled in during that call.
        putSetting(b.device, kDocumentGroup, objectid::kResolutionX, c.dpi);
        putSetting(b.device, kDocumentGroup, objectid::kResolutionY, c.dpi);
        Records r = enable(b);
        EXPECT_EQ(r.gdi.ulLogPixelsX, static_cast<ULONG>(c.dpi));
        EXPECT_EQ(r.gdi.ulAspectX, static_cast<ULONG>(c.dpi));
        EXPECT_EQ(r.gdi.ulAspectXY, c.aspectXY) << c.dpi;
        EXPECT_EQ(r.gdi.denStyleStep, c.styleStep) << c.dpi;
        EXPECT_EQ(r.gdi.xStyleStep, 1);
        EXPECT_EQ(r.dev.lfDefaultFont.lfHeight, c.fontHeight) << c.dpi;
        EXPECT_EQ(r.dev.lfAnsiFixFont.lfHeight, c.fontHeight);
        EXPECT_EQ(r.dev.lfDefaultFont.lfWeight, 400);
    }
}

TEST(DeviceNtRecords, VectorModeReportsTrueColourWithoutAPaletteTable) {
    DeviceBench b;
    allowColors(b);
    // The mode must be in the settings before enable(), which derives the palette and both records
    // from it.
    putSetting(b.device, kJobGroup, kAttrRasterMode, kRasterNone);
    Records r = enable(b);
    EXPECT_EQ(b.device.rasterMode(), kRasterNone);
    EXPECT_EQ(r.gdi.cBitsPixel, 1u);
    EXPECT_EQ(r.gdi.ulNumColors, 256u);
    EXPECT_EQ(r.gdi.ulNumPalReg, 0u);
    EXPECT_EQ(r.gdi.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_4BPP));
    EXPECT_EQ(r.gdi.ciDevice.Red.x, 0) << "no colour description without raster graphics";
    EXPECT_EQ(r.dev.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
    EXPECT_EQ(r.dev.cxDither, 0);
    // With a BGR palette a colour is already its own value, so it has to pass through unchanged.
    EXPECT_EQ(b.device.translateColor(0x123456), 0x123456u);
    ULONG mode = 0;
    // Only the palette's mode is asked for, so the count and the entries are left out. The palette
    // is read from the enable record here; the raster test reads it from DEVINFO.
    ASSERT_EQ(QVEng_PaletteInfo(b.record.palette, &mode, nullptr, nullptr, 0), 1);
    EXPECT_EQ(mode, static_cast<ULONG>(PAL_BGR));
}

TEST(DeviceNtRecords, RasterModesChooseFormatPaletteAndHooks) {
    // The expected graphics capabilities differ in one bit, 0x2000, which is GCAPS_DONTJOURNAL:
    // 0x2430 has it and 0x430 does not. The banding checks at the end of the loop are derived from
    // that same bit.
    const struct {
        int16_t rasterMode;
        int16_t surfaceColor;  // job setting 296: 0 full colour, 3 monochrome, others gray
        ULONG bits, colors, paletteRegisters, htFormat, ditherFormat, paletteMode, paletteEntries;
        FLONG graphicsCaps;
    } cases[] = {
        // Graphics rasterised into gray: 256 gray entries, never journalled.
        {kRasterGraphics, 1, 1, 256, 256, HT_FORMAT_8BPP, BMF_8BPP, PAL_INDEXED, 256, 0x2430},
        // Full colour surface.
        {kRasterGraphics, 0, 24, 0xFFFFFF, 0, HT_FORMAT_24BPP, BMF_24BPP, PAL_BGR, 0, 0x2430},
        // Monochrome surface: black and white.
        {kRasterGraphics, 3, 1, 2, 2, HT_FORMAT_1BPP, BMF_1BPP, PAL_INDEXED, 2, 0x2430},
        // Everything rasterised: journalled.
        {kRasterAll, 1, 1, 256, 256, HT_FORMAT_8BPP, BMF_8BPP, PAL_INDEXED, 256, 0x430},
    };
    for (const auto& c : cases) {
        DeviceBench b;
        allowColors(b);
        putSetting(b.device, kJobGroup, kAttrRasterMode, c.rasterMode);
        putSetting(b.device, kJobGroup, kAttrSurfaceColor, c.surfaceColor);
        Records r = enable(b);
        // One number names the case in a failure message: the raster mode times ten plus the
        // surface colour.
        SCOPED_TRACE(c.rasterMode * 10 + c.surfaceColor);
        EXPECT_EQ(b.device.rasterMode(), c.rasterMode);
        EXPECT_EQ(r.gdi.cBitsPixel, c.bits);
        EXPECT_EQ(r.gdi.ulNumColors, c.colors);
        EXPECT_EQ(r.gdi.ulNumPalReg, c.paletteRegisters);
        EXPECT_EQ(r.gdi.ulHTOutputFormat, c.htFormat);
        EXPECT_EQ(r.gdi.ulHTPatternSize, 15u);
        // Three samples stand for the whole colour description. It is filled in for the monochrome
        // and gray cases as well, whereas vector mode leaves it at zero.
        EXPECT_EQ(r.gdi.ciDevice.Red.x, 6810);
        EXPECT_EQ(r.gdi.ciDevice.AlignmentWhite.Y, 10000);
        EXPECT_EQ(r.gdi.ciDevice.MagentaInYellowDye, 248);
        EXPECT_EQ(r.dev.iDitherFormat, c.ditherFormat);
        EXPECT_EQ(r.dev.cxDither, 16);
        EXPECT_EQ(r.dev.flGraphicsCaps, c.graphicsCaps);
        ULONG mode = 0, count = 0;
        // The filler makes an entry that the engine did not write stand out from a real black.
        std::vector<ULONG> entries(256, 0xDEAD);
        ASSERT_EQ(QVEng_PaletteInfo(r.dev.hpalDefault, &mode, &count, entries.data(), 256), 1);
        EXPECT_EQ(mode, c.paletteMode);
        EXPECT_EQ(count, c.paletteEntries);
        if (c.paletteEntries == 256) {
            // Gray entry n repeats n in the three colour bytes, so 5 gives 0x050505.
            // translateColor must agree with the palette handed to the engine.
            EXPECT_EQ(entries[5], 0x050505u);
            EXPECT_EQ(b.device.translateColor(5), 0x050505u);
            EXPECT_EQ(b.device.translateColor(256), 0xFFFFFFu) << "past the table: white";
        } else if (c.paletteEntries == 2) {
            // If the surface is not monochrome, the index checks below mean nothing, so the test
            // stops here. Index 7 lies past the two entries and gives white, as 256 does for the
            // gray table.
            ASSERT_EQ(b.device.monochromeSurface(), 1);
            EXPECT_EQ(entries[0], 0u);
            EXPECT_EQ(entries[1], 0xFFFFFFu);
            EXPECT_EQ(b.device.translateColor(0), 0u);
            EXPECT_EQ(b.device.translateColor(1), 0xFFFFFFu);
            EXPECT_EQ(b.device.translateColor(7), 0xFFFFFFu);
        } else {
            EXPECT_EQ(b.device.translateColor(0x00A0B0C0), 0x00A0B0C0u);
        }

        // The surface is created for the engine's device, so completePDEV has to come before
        // enableSurface.
        b.device.completePDEV(b.hdev);
        HSURF surface = b.device.enableSurface();
        ASSERT_NE(surface, nullptr);
        SIZEL size{};
        ULONG format = 0;
        FLONG hooks = 0;
        // Starts as TRUE so that a surface without banding has to be reported as such; a value
        // left untouched would fail the journalling-free cases.
        BOOL banding = TRUE;
        ASSERT_EQ(QVEng_SurfaceInfo(surface, &size, &format, &hooks, &banding), 1);
        EXPECT_EQ(format, c.ditherFormat) << "the surface has the palette's format";
        EXPECT_EQ(hooks, static_cast<FLONG>(HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT |
                                            HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_COPYBITS));
        // Only a journalled page is cut into bands (a third of the page each).
        EXPECT_EQ(banding != FALSE, (c.graphicsCaps & GCAPS_DONTJOURNAL) == 0);
        // The engine's view of the surface and the band manager's own must agree, or pages would
        // be cut by one side only.
        EXPECT_EQ(b.device.bandManager().isMultiBand() != 0, (c.graphicsCaps & GCAPS_DONTJOURNAL) == 0);
        // Bands divide the page by height, so the surface has the full width with or without them.
        EXPECT_EQ(size.cx, static_cast<LONG>(r.gdi.ulHorzRes));
        b.device.disableSurface();
    }
}

TEST(DeviceNtRecords, APrinterWithoutCapabilityRecordsIsNotEnabled) {
    // Counted before the bench exists, so that a palette made anywhere in the refused enable would
    // show up at the end.
    const int32_t palettes = QVEng_LivePalettes();
    DeviceBench b(false);
    GDIINFO gdi;
    // A filler other than zero, so that even a record cleared by the device would be noticed.
    std::memset(&gdi, 0xEE, sizeof gdi);
    EXPECT_EQ(b.device.enablePDEV(&b.record, nullptr, RWWString(), 0, nullptr, sizeof gdi,
                                  reinterpret_cast<ULONG*>(&gdi), 0, nullptr),
              0);
    // A refused enable leaves the device as it was before the call, so no disablePDEV is needed.
    EXPECT_EQ(b.device.state(), kDeviceNone);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&gdi)[0], 0xEE) << "nothing handed to the engine";
    EXPECT_EQ(QVEng_LivePalettes(), palettes);
}

TEST(DeviceNtRecords, SurfaceNeedsTheEngineDevice) {
    const int32_t surfaces = QVEng_LiveSurfaces();
    DeviceBench b;
    ASSERT_EQ(b.device.enablePDEV(&b.record, RWWString()), 1);
    // Completing with a null engine device still moves the surface state on, but enableSurface
    // then has nothing to create a surface for. It returns null and leaves the state as it is.
    b.device.completePDEV(nullptr);
    EXPECT_EQ(b.device.enableSurface(), nullptr);
    EXPECT_EQ(b.device.surfaceState(), kSurfacePdevCompleted);
    EXPECT_EQ(QVEng_LiveSurfaces(), surfaces);
}

TEST(DeviceNtRecords, IdentityAndEnableRecordValue) {
    DeviceBench b;
    b.record.handle = 42;
    // The port passed here is LPT2:, while the last check expects LPT1:. A port given at enable
    // does not replace the kept one in this setting.
    ASSERT_EQ(b.device.enablePDEV(&b.record, RWWString(u"LPT2:")), 1);
    EXPECT_EQ(b.device.enableRecordValue(), 42);
    b.device.completePDEV(b.hdev);
    RWWString name;
    // Both handles start out non-null, so the nulls expected below must have been written by
    // identityInfo.
    HANDLE printer = reinterpret_cast<HANDLE>(1);
    HDEV hdev = b.hdev;
    b.device.identityInfo(name, printer, hdev);
    EXPECT_EQ(name, RWWString(u"Office"));
    EXPECT_EQ(printer, nullptr);
    EXPECT_EQ(hdev, nullptr) << "the engine device given at creation, not the completed one";
    // Without a spooler printer the kept port name stays.
    EXPECT_EQ(b.device.printerInfo(), RWWString(u"LPT1:"));
    EXPECT_EQ(b.device.pendingError(), 0);
}

}  // namespace
