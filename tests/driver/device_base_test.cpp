// The device base: job flags from the settings, copy spreading and the copy
// count's bounds, and the document start without a pending document.
#include <gtest/gtest.h>

#include "driver/device.h"
#include "driver/driver_constants.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/range_attribute.h"
#include "framework/value_attribute.h"
#include "pipeline/peripheral.h"

namespace {

using namespace driver;

GAttributeComposite* settingsWith(std::initializer_list<uint32_t> groups) {
    auto* root = new GAttributeComposite(0);
    for (uint32_t g : groups) root->insert(new GAttributeComposite(g));
    return root;
}

struct Bench {
    GDevice device;
    Bench() { device.setSettings(settingsWith({kDocumentGroup, kPageGroup, kJobGroup, kDeviceGroup})); }
};

TEST(DeviceBaseTest, JobSetUpReadsTheFlags) {
    const struct { int text, black, raster, color; int wantText, wantBlack, wantRaster, wantColor; } cases[] = {
        {1, 1, 2, 0, 1, 1, 2, 1},
        {0, 0, 3, 3, 0, 0, 3, 2},
        {2, 2, 9, 5, 0, 0, 1, 0},  // out-of-range raster mode: vector
    };
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(kJobGroup, kAttrTextFlag, c.text);
        b.device.setValue(kJobGroup, kAttrTextInBlack, c.black);
        b.device.setValue(kJobGroup, kAttrRasterMode, c.raster);
        b.device.setValue(kJobGroup, kAttrSurfaceColor, c.color);
        b.device.loadJobSettings();
        EXPECT_EQ(b.device.textFlag(), c.wantText);
        EXPECT_EQ(b.device.printTextInBlack(), c.wantBlack);
        EXPECT_EQ(b.device.rasterMode(), c.wantRaster);
        EXPECT_EQ(b.device.surfaceColorMode(), c.wantColor);
    }
}

TEST(DeviceBaseTest, RasterDecisionPerMode) {
    const struct { int mode, forText, want; } cases[] = {{1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 1, 0}, {3, 0, 1}, {3, 1, 1}};
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(kJobGroup, kAttrRasterMode, c.mode);
        b.device.loadJobSettings();
        EXPECT_EQ(b.device.rendersAsRaster(c.forText), c.want) << c.mode << "/" << c.forText;
    }
}

TEST(DeviceBaseTest, CopiesGoToDocumentOrPages) {
    const struct { int keeps, collates, request; int wantDoc, wantPage; } cases[] = {
        {1, 0, 1, 3, 1},  // device keeps documents, collation asked: document copies
        {1, 1, 0, 3, 1},  // device collates itself
        {0, 1, 1, 1, 3},  // device cannot keep documents: page copies
        {1, 0, 0, 1, 3},
    };
    for (const auto& c : cases) {
        Bench b;
        b.device.setValue(kDeviceGroup, kAttrDeviceKeepsDocument, c.keeps);
        b.device.setValue(kDeviceGroup, kAttrDeviceCollates, c.collates);
        b.device.setValue(kJobGroup, kAttrCollateRequest, c.request);
        b.device.setValue(kJobGroup, kAttrCopies, 3);
        b.device.copyParameters();
        EXPECT_EQ(b.device.valueOf(kDocumentGroup, kAttrDocumentCopies, -1), c.wantDoc);
        EXPECT_EQ(b.device.valueOf(kPageGroup, kAttrPageCopies, -1), c.wantPage);
        EXPECT_EQ(b.device.valueOf(kDocumentGroup, kAttrCopies, -1), 3);
    }
}

TEST(DeviceBaseTest, CopyCountIsBoundedByThePrintersRange) {
    const struct { int16_t requested, granted; } cases[] = {{-4, 1}, {0, 0}, {5, 5}, {120, 99}};
    for (const auto& c : cases) {
        Bench b;
        auto* chain = new GPeripheral;
        chain->configuration()->insert(new GRangeAttribute(1, 99, 1, 1, 199));
        b.device.setRootPeripheral(chain);
        b.device.setValue(kJobGroup, kAttrCopies, 2);
        int16_t requested = c.requested, granted = -1;
        EXPECT_EQ(b.device.setCopyCount(requested, granted), 2);
        EXPECT_EQ(granted, c.granted) << c.requested;
        EXPECT_EQ(b.device.valueOf(kJobGroup, kAttrCopies, -1), c.granted);
    }
}

TEST(DeviceBaseTest, DocumentStartWithoutPendingDocumentAborts) {
    Bench b;
    EXPECT_EQ(b.device.submitDocumentStart(), status::kAborted);
    EXPECT_EQ(b.device.state(), kDeviceAborted);
}

TEST(DeviceBaseTest, SubmitWithoutChainFailsCleanly) {
    Bench b;
    EXPECT_EQ(b.device.submit(b.device.createDocumentEnd()), status::kDeviceGone);
    EXPECT_EQ(b.device.state(), kDeviceAborted);
}

TEST(DeviceBaseTest, MissingSettingsLeaveTheDefaults) {
    GDevice device;
    EXPECT_EQ(device.valueOf(kJobGroup, kAttrCopies, 7), 7);
    EXPECT_EQ(device.setValue(kJobGroup, kAttrCopies, 2), 0);
    device.loadJobSettings();
    EXPECT_EQ(device.rasterMode(), kRasterNone);
    device.copyParameters();  // nothing to write into; no crash
}

}  // namespace
