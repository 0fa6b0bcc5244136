// A device replaced by the error device through the driver server: every
// later document, page and drawing call through the entry points is
// refused with ERROR_OUTOFMEMORY (14); the device it stands for is marked
// aborted, so the page and document ends that still reach it send nothing;
// and the PDEV, surface and device are given back as usual.
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "platform/platform_ids.h"
#include "support/print_bench.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/error_device.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"

namespace {

class ErrorDeviceEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
        surfaces_ = QVEng_LiveSurfaces();
        palettes_ = QVEng_LivePalettes();
        ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), (printer_.store() + "/job.prn").c_str()), 1);
        ASSERT_NO_FATAL_FAILURE(open());
    }
    // A PDEV with its surface locked, as the engine makes them.
    void open() {
        surface_ = engine_.open();
        ASSERT_NE(surface_, nullptr);
        pdev_ = engine_.pdev();
        device_ = engine_.device();
        ASSERT_NE(device_, nullptr);
    }
    void close() {
        engine_.close();
        surface_ = nullptr;
        pdev_ = nullptr;
    }
    void TearDown() override {
        close();
        QVEng_SetPrinterOutput(printer_.handle(), nullptr);
        EXPECT_EQ(session_->server().deviceCount(), 0u);
        session_.reset();  // the error device, kept as the spare, goes with the device it stands for
        EXPECT_EQ(QVEng_LiveSurfaces(), surfaces_);
        EXPECT_EQ(QVEng_LivePalettes(), palettes_);
    }

    GErrorDevice* replace() {
        const uint32_t handle = reinterpret_cast<GPdev*>(pdev_)->handle;
        GDevice* replaced = session_->server().replaceWithErrorDevice(handle);
        auto* errorDevice = dynamic_cast<GErrorDevice*>(replaced);
        EXPECT_NE(errorDevice, nullptr);
        if (!errorDevice) return nullptr;
        EXPECT_EQ(errorDevice->wrapped(), device_);
        EXPECT_EQ(device_->isAborted(), 1) << "the device stood in for sends nothing more";
        EXPECT_EQ(session_->server().findDevice(handle), replaced);
        EXPECT_EQ(driver::deviceOfPdev(pdev_), errorDevice) << "the PDEV leads to the error device";
        EXPECT_EQ(session_->server().deviceCount(), 1u);
        return errorDevice;
    }

    // A stroke of one line through the entry point.
    BOOL strokeLine() {
        PATHOBJ* ppo = EngCreatePath();
        PATHOBJ_bMoveTo(ppo, POINTFIX{16 * 10, 16 * 10});
        POINTFIX to{16 * 200, 16 * 10};
        PATHOBJ_bPolyLineTo(ppo, &to, 1);
        BRUSHOBJ brush{};
        brush.iSolidColor = 0;
        LINEATTRS line{};
        line.elWidth.l = 1;
        const BOOL done = DrvStrokePath(surface_, ppo, nullptr, nullptr, &brush, nullptr, &line, 0x0D0D);
        EngDeletePath(ppo);
        return done;
    }

    qvtest::ModelPrinter printer_;
    GOSFactoryNT factory_;
    std::optional<qvtest::DriverSession> session_;
    int32_t surfaces_ = 0;
    int32_t palettes_ = 0;
    qvtest::EnginePdev engine_{printer_};
    DHPDEV pdev_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    GDeviceNT* device_ = nullptr;
};

TEST_F(ErrorDeviceEntryTest, EveryJobIsRefusedWithOutOfMemory) {
    ASSERT_NE(replace(), nullptr);
    char16_t title[] = u"Refused";
    EngSetLastError(0);
    EXPECT_FALSE(DrvStartDoc(surface_, title, 3));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EngSetLastError(0);
    EXPECT_FALSE(DrvStartPage(surface_));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EngSetLastError(0);
    POINTL origin{};
    EXPECT_FALSE(DrvStartBanding(surface_, &origin));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    // The abort the engine sends reaches the device stood in for (which is
    // not in a document and answers as it does), and the error is still
    // the error device's.
    EngSetLastError(0);
    DrvEndDoc(surface_, ED_ABORTDOC);
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EXPECT_EQ(device_->state(), driver::kDeviceEnabled);
}

TEST_F(ErrorDeviceEntryTest, AReplacementInsideAPageRefusesDrawingAndEndsNothingMore) {
    char16_t title[] = u"Started";
    ASSERT_TRUE(DrvStartDoc(surface_, title, 4));
    ASSERT_TRUE(DrvStartPage(surface_));
    ASSERT_NE(replace(), nullptr);

    EngSetLastError(0);
    EXPECT_EQ(strokeLine(), static_cast<BOOL>(DDI_ERROR));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));

    // The page end reaches the device stood in for, which is aborted: it
    // ends its page without sending it and answers failure, and the error
    // is the error device's.
    EngSetLastError(0);
    EXPECT_FALSE(DrvSendPage(surface_));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EXPECT_EQ(device_->inPage(), 0);
    EXPECT_EQ(device_->pageCount(), 1u);
    EXPECT_EQ(device_->state(), driver::kDeviceAborted);

    EngSetLastError(0);
    EXPECT_FALSE(DrvStartPage(surface_));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    // The document end sends no document end through the aborted device,
    // and answers that the document was not printed.
    EngSetLastError(0);
    EXPECT_FALSE(DrvEndDoc(surface_, 0));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EXPECT_EQ(device_->state(), driver::kDeviceAborted) << "no document end went out";
    const std::string written = qvtest::readWholeFile(printer_.store() + "/job.prn");
    EXPECT_EQ(written.find('\f'), std::string::npos) << "no page was ended on the printer";
    EXPECT_EQ(written.find("@PJL EOJ"), std::string::npos) << "no job was ended on the printer";

    // The next document is refused.
    EngSetLastError(0);
    EXPECT_FALSE(DrvStartDoc(surface_, title, 5));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
}

// The error device given back is kept as the spare but never handed to a
// new PDEV: the printer gets a working device again.
TEST_F(ErrorDeviceEntryTest, TheNextPdevGetsAWorkingDevice) {
    GErrorDevice* errorDevice = replace();
    ASSERT_NE(errorDevice, nullptr);
    close();
    EXPECT_EQ(session_->server().spareDevice(), static_cast<GPrinterData*>(errorDevice));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(dynamic_cast<GErrorDevice*>(device_), nullptr);
    EXPECT_NE(device_, static_cast<GDeviceNT*>(errorDevice));
    char16_t title[] = u"Again";
    EXPECT_TRUE(DrvStartDoc(surface_, title, 6));
    EXPECT_TRUE(DrvEndDoc(surface_, 0));
}

TEST_F(ErrorDeviceEntryTest, UnknownHandlesAreNotReplaced) {
    const uint32_t handle = reinterpret_cast<GPdev*>(pdev_)->handle;
    EXPECT_EQ(session_->server().replaceWithErrorDevice(handle + 1), nullptr);
    EXPECT_EQ(driver::deviceOfPdev(pdev_), device_);
}

}  // namespace
