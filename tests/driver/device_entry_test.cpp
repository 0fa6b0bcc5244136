// DrvEnablePDEV and DrvDisablePDEV with the real Windows services: the
// driver server makes an NT device from the printer's data file, the PDEV
// record leads to it, and disabling gives it back as the spare that the next
// PDEV of the same driver reuses, starting clean.
#include <memory>

#include <gtest/gtest.h>

#include "classlib/persist.h"
#include "driver/driver_constants.h"
#include "driver/driver_server.h"
#include "driver/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "framework/persistent_composite.h"
#include "pipeline/peripheral.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/winnt_test_support.h"

namespace {

// A chain root that takes every command as it is.
class PassingChain : public GPeripheral {
public:
    GCommand* processCommand(GCommand* cmd) override { return cmd; }
};

class DeviceEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = new GDriverServer;
        MPersistentComposite root;
        root.insert(new GPeripheral(driver::kStoredChainRoot));
        RWWString file;
        winnttest::PrinterOf of(printer_.handle(), printer_.device());
        factory_.printerDataFileName(file, &of);
        std::unique_ptr<GStreamHolder> out(factory_.openOutputFile(file, 1));
        ASSERT_NE(out->outputStream(), nullptr);
        recursiveSaveOn(*out->outputStream(), &root);
        QVEng_SetPrinterInfo(printer_.handle(), "qvdrv", "LPT1:", nullptr);
    }
    void TearDown() override { delete server_; }

    DHPDEV enable() {
        char16_t name[] = u"Printer";
        char16_t port[] = u"FILE:";
        return DrvEnablePDEV(nullptr, port, 0, nullptr, 0, nullptr, 0, nullptr, printer_.device(), name,
                             printer_.handle());
    }

    GOSFactoryNT factory_;
    winnttest::ScratchPrinter printer_;
    GDriverServer* server_ = nullptr;
};

TEST_F(DeviceEntryTest, EnabledPdevLeadsToAnNtDeviceAndDisablingRecyclesIt) {
    DHPDEV first = enable();
    ASSERT_NE(first, nullptr);
    GDeviceNT* device = driver::deviceOfPdev(first);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    EXPECT_EQ(device->portName(), RWWString(u"FILE:"));
    EXPECT_EQ(server_->deviceCount(), 1u);
    device->setAborted();

    DrvDisablePDEV(first);
    EXPECT_EQ(server_->deviceCount(), 0u);
    EXPECT_EQ(server_->spareDevice(), static_cast<GPrinterData*>(device));

    DHPDEV second = enable();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(driver::deviceOfPdev(second), device) << "the spare is reused";
    EXPECT_EQ(device->isAborted(), 0) << "nothing of the last job carries over";
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    DrvDisablePDEV(second);
}

TEST_F(DeviceEntryTest, AJobThroughTheEntryPointsInTheEnginesOrder) {
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, printer_.device());
    HSURF hsurf = DrvEnableSurface(pdev);
    ASSERT_NE(hsurf, nullptr);
    SURFOBJ surface{};
    surface.iType = STYPE_DEVICE;
    surface.hsurf = hsurf;
    surface.dhpdev = pdev;
    GDeviceNT* device = driver::deviceOfPdev(pdev);
    device->setRootPeripheral(new PassingChain);

    EXPECT_FALSE(DrvStartPage(&surface)) << "no page before the document";
    char16_t title[] = u"Report";
    ASSERT_TRUE(DrvStartDoc(&surface, title, 9));
    EXPECT_EQ(device->documentName(), RWWString(u"Report"));
    ASSERT_TRUE(DrvStartPage(&surface));
    ASSERT_TRUE(DrvSendPage(&surface));
    ASSERT_TRUE(DrvEndDoc(&surface, 0));
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    EXPECT_EQ(device->pageCount(), 1u);

    DrvDisableSurface(pdev);
    DrvDisablePDEV(pdev);
    EXPECT_EQ(server_->deviceCount(), 0u);
}

TEST_F(DeviceEntryTest, AStaleRecordLeadsNowhere) {
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    GPdev forged = *reinterpret_cast<GPdev*>(pdev);
    forged.handle += 1000;
    DHPDEV bad = reinterpret_cast<DHPDEV>(&forged);
    DrvCompletePDEV(bad, nullptr);
    EXPECT_EQ(DrvEnableSurface(bad), nullptr);
    EXPECT_EQ(driver::deviceOfPdev(pdev)->surfaceState(), driver::kSurfaceNone);
    DrvDisablePDEV(pdev);
}

}  // namespace
