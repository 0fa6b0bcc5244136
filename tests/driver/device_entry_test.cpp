// The PDEV life cycle through the entry points with the real Windows
// services and a printer made from the default model: the driver server
// makes an NT device from the printer's data file, DrvEnablePDEV answers
// the capability records, DrvEnableSurface a real engine surface, a whole
// job goes to the printer's output file, and disabling gives the device
// back as the spare that the next PDEV of the same driver reuses. Nothing
// the engine made for a PDEV (surfaces, palettes) outlives it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classlib/persist.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "framework/persistent_composite.h"
#include "pipeline/peripheral.h"
#include "platform/platform_ids.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"
#include "winnt/winnt_test_support.h"

namespace {

// Gives each test a printer made from the default model, a running driver session and baseline
// counts of the engine's live surfaces and palettes. The tests play the engine's part: they call
// the Drv entry points themselves, in the engine's order, and must undo every enable before they
// return, because TearDown compares the counts again.
class DeviceEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A printer that failed to set up ends the test here, before a driver session is started
        // on it.
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
        // Baselines rather than zero, so objects already live in the process do not upset the
        // comparison in TearDown.
        surfaces_ = QVEng_LiveSurfaces();
        palettes_ = QVEng_LivePalettes();
    }
    void TearDown() override {
        // The session ends before the counts are compared, so whatever the driver frees only on
        // shutdown is gone by then.
        session_.reset();
        EXPECT_EQ(QVEng_LiveSurfaces(), surfaces_);
        EXPECT_EQ(QVEng_LivePalettes(), palettes_);
    }

    // Enables a PDEV on the model printer. With the default arguments no capability record is
    // asked for: both sizes are 0 and both pointers null. The caller owns the result and hands it
    // to DrvDisablePDEV.
    DHPDEV enable(ULONG cjCaps = 0, ULONG* caps = nullptr, ULONG cjDevInfo = 0, DEVINFO* devInfo = nullptr) {
        char16_t name[] = u"Model Printer";
        char16_t port[] = u"FILE:";
        HSURF patterns[6];
        // A non-null filler makes the clearing visible; handles that started as null would pass
        // the check below without the driver touching them.
        std::memset(patterns, 0x5A, sizeof patterns);
        DHPDEV pdev = DrvEnablePDEV(nullptr, port, 6, patterns, cjCaps, caps, cjDevInfo, devInfo,
                                    printer_.device(), name, printer_.handle());
        if (pdev) {
            for (HSURF p : patterns) EXPECT_EQ(p, nullptr) << "the pattern handles are cleared";
        }
        return pdev;
    }

    // What the engine does after DrvEnablePDEV and DrvEnableSurface: binds
    // the engine device to the PDEV and locks the surface.
    SURFOBJ* lock(DHPDEV pdev, HSURF hsurf) {
        // The binding outlives the PDEV unless it is undone, so tests that call lock() set it back
        // to null after DrvDisablePDEV.
        QVEng_SetDevicePdev(printer_.device(), pdev);
        return EngLockSurface(hsurf);
    }

    // Reads the whole job file back. A file that cannot be opened gives an empty string, so an
    // empty result does not tell a missing file from one with no bytes.
    std::string output() const {
        // Binary mode keeps the printer stream byte for byte; Windows text mode would change line
        // ends and stop at a Ctrl-Z byte.
        std::ifstream in(outputPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string outputPath() const { return printer_.store() + "/job.prn"; }

    GOSFactoryNT factory_;
    qvtest::ModelPrinter printer_;
    // Optional so that it can start after the printer is checked in SetUp and end before the
    // counts are compared in TearDown.
    std::optional<qvtest::DriverSession> session_;
    int32_t surfaces_ = 0;
    int32_t palettes_ = 0;
};

// Follows one device through enable, disable and enable again. The device pointer stays usable
// after the first DrvDisablePDEV because the server keeps the object as its spare.
TEST_F(DeviceEntryTest, EnabledPdevLeadsToAnNtDeviceAndDisablingRecyclesIt) {
    DHPDEV first = enable();
    ASSERT_NE(first, nullptr);
    GDeviceNT* device = driver::deviceOfPdev(first);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    EXPECT_EQ(device->portName(), RWWString(u"FILE:"));
    EXPECT_EQ(session_->server().deviceCount(), 1u);
    EXPECT_EQ(QVEng_LivePalettes(), palettes_ + 1) << "the PDEV's palette";
    // Leaves a trace of a failed job on the device, so that the isAborted check after reuse proves
    // a reset and not just an untouched default.
    device->setAborted();

    DrvDisablePDEV(first);
    EXPECT_EQ(session_->server().deviceCount(), 0u);
    EXPECT_EQ(session_->server().spareDevice(), static_cast<GPrinterData*>(device));
    EXPECT_EQ(QVEng_LivePalettes(), palettes_);
    // The spare keeps no way back to the PDEV record, which is gone.
    EXPECT_EQ(device->record(), nullptr);
    EXPECT_EQ(device->enableRecordValue(), 0);

    DHPDEV second = enable();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(driver::deviceOfPdev(second), device) << "the spare is reused";
    EXPECT_EQ(device->isAborted(), 0) << "nothing of the last job carries over";
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    DrvDisablePDEV(second);
}

// Asks for both records in full and pins the values derived from the model's 600 dpi resolution,
// its text records and its vector mode.
TEST_F(DeviceEntryTest, CapabilityRecordsForTheModelPrinter) {
    GDIINFO gdi{};
    DEVINFO dev{};
    DHPDEV pdev = enable(sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof dev, &dev);
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(gdi.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
    EXPECT_EQ(gdi.ulLogPixelsX, 600u);
    // The diagonal of a 600 by 600 pixel square, cut to a whole number: the root of 720000 is
    // 848.5, so 848.
    EXPECT_EQ(gdi.ulAspectXY, 848u);
    EXPECT_EQ(gdi.denStyleStep, 24);
    EXPECT_EQ(gdi.ulDevicePelsDPI, 600u);
    EXPECT_EQ(gdi.flHTFlags, static_cast<ULONG>(HT_FLAG_HAS_BLACK_DYE));
    EXPECT_EQ(gdi.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_4BPP)) << "vector mode";
    EXPECT_EQ(gdi.ulHTPatternSize, 5u);
    // The two checks for more than zero also keep the size check below from passing as 0 == 0.
    EXPECT_GT(gdi.ulHorzRes, 0u);
    EXPECT_GT(gdi.ulVertRes, 0u);
    // Whole millimetres from pixels at 600 dpi: pixels / 600 * 25.4, written in integers. A width
    // of 4800 pixels is 8 inches, and 4800 * 254 / 6000 gives 203.
    EXPECT_EQ(gdi.ulHorzSize, gdi.ulHorzRes * 254 / 6000);
    // The physical sheet is at least as wide as the printable area, both counted in device pixels.
    EXPECT_GE(gdi.szlPhysSize.cx, static_cast<LONG>(gdi.ulHorzRes));
    // The model's text record 127 (bits 4, 7-13, 19, 20) and record 126.
    EXPECT_EQ(gdi.flTextCaps, static_cast<ULONG>(TC_CR_90 | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
                                                 TC_IA_ABLE | TC_UA_ABLE | TC_SO_ABLE | TC_VA_ABLE));
    EXPECT_EQ(dev.flGraphicsCaps, 0x11Du | GCAPS_DONTJOURNAL) << "no EMF spooling without EMFEnable";
    EXPECT_EQ(dev.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
    // Negative as GDI wants it for a character height instead of a cell height. At 600 dpi 83
    // pixels is about ten points: 10 * 600 / 72 = 83.3.
    EXPECT_EQ(dev.lfDefaultFont.lfHeight, -83);
    EXPECT_EQ(dev.lfDefaultFont.lfPitchAndFamily, 0x31);
    EXPECT_EQ(std::u16string(dev.lfDefaultFont.lfFaceName), u"Courier");
    EXPECT_EQ(std::u16string(dev.lfAnsiVarFont.lfFaceName), u"Helvetica");
    EXPECT_EQ(dev.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    ASSERT_NE(dev.hpalDefault, nullptr);
    // The DHPDEV is the address of the driver's GPdev record, and the palette handed to the engine
    // is the very one the record holds, not a second one.
    EXPECT_EQ(dev.hpalDefault, reinterpret_cast<GPdev*>(pdev)->palette);
    ULONG mode = 0;
    ASSERT_EQ(QVEng_PaletteInfo(dev.hpalDefault, &mode, nullptr, nullptr, 0), 1);
    EXPECT_EQ(mode, static_cast<ULONG>(PAL_BGR));
    DrvDisablePDEV(pdev);
}

// The engine may pass buffers shorter than the records, so the driver must cut its copy at the
// given byte count, even in the middle of a field. A first PDEV with full buffers supplies the
// bytes to compare with.
TEST_F(DeviceEntryTest, SmallCallerBuffersTakeOnlyWhatTheyHold) {
    GDIINFO fullGdi{};
    DEVINFO fullDev{};
    DHPDEV pdev = enable(sizeof fullGdi, reinterpret_cast<ULONG*>(&fullGdi), sizeof fullDev, &fullDev);
    ASSERT_NE(pdev, nullptr);
    DrvDisablePDEV(pdev);

    // The sizes end at awkward places. 12 bytes is three whole ULONGs of GDIINFO, while 6 bytes of
    // DEVINFO stops two bytes into the default font's height. The last pair cuts GDIINFO three
    // bytes short and ends DEVINFO inside its second font.
    const struct { ULONG cjCaps, cjDevInfo; } cases[] = {{12, 6}, {1, 1}, {sizeof(GDIINFO) - 3, 100}};
    for (const auto& c : cases) {
        // Each buffer is 16 bytes longer than the full record and filled with a marker, so a write
        // past the stated size shows up in the loops below, even one that runs beyond the record
        // itself.
        std::vector<unsigned char> caps(sizeof(GDIINFO) + 16, 0xAB), dev(sizeof(DEVINFO) + 16, 0xCD);
        pdev = enable(c.cjCaps, reinterpret_cast<ULONG*>(caps.data()), c.cjDevInfo,
                      reinterpret_cast<DEVINFO*>(dev.data()));
        ASSERT_NE(pdev, nullptr);
        EXPECT_EQ(std::memcmp(caps.data(), &fullGdi, c.cjCaps), 0);
        // The comparison stops before hpalDefault, since each PDEV has a palette of its own and
        // the handle may differ from the reference record. The sizes used here all end earlier, so
        // the byte count itself is the limit.
        EXPECT_EQ(std::memcmp(dev.data(), &fullDev, offsetof(DEVINFO, hpalDefault) < c.cjDevInfo
                                                        ? offsetof(DEVINFO, hpalDefault)
                                                        : c.cjDevInfo),
                  0);
        for (std::size_t i = c.cjCaps; i < caps.size(); ++i) ASSERT_EQ(caps[i], 0xAB) << "GDIINFO byte " << i;
        for (std::size_t i = c.cjDevInfo; i < dev.size(); ++i) ASSERT_EQ(dev[i], 0xCD) << "DEVINFO byte " << i;
        DrvDisablePDEV(pdev);
    }
}

// Runs a two-page job of blank pages from enable to disable, checking the surface, the device
// state at each stage and finally the bytes in the output file.
TEST_F(DeviceEntryTest, AJobThroughTheEntryPointsInTheEnginesOrder) {
    // The output file is set before the PDEV exists, so nothing the driver sends can miss it.
    ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), outputPath().c_str()), 1);
    GDIINFO gdi{};
    DHPDEV pdev = enable(sizeof gdi, reinterpret_cast<ULONG*>(&gdi));
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, printer_.device());
    HSURF hsurf = DrvEnableSurface(pdev);
    ASSERT_NE(hsurf, nullptr);
    EXPECT_EQ(QVEng_LiveSurfaces(), surfaces_ + 1);
    SIZEL size{};
    ULONG format = 0;
    FLONG hooks = 0;
    BOOL banding = TRUE;
    ASSERT_EQ(QVEng_SurfaceInfo(hsurf, &size, &format, &hooks, &banding), 1);
    // Without banding the surface covers the whole printable page, so its size equals the
    // resolution reported in GDIINFO.
    EXPECT_EQ(size.cx, static_cast<LONG>(gdi.ulHorzRes));
    EXPECT_EQ(size.cy, static_cast<LONG>(gdi.ulVertRes));
    EXPECT_EQ(format, static_cast<ULONG>(BMF_24BPP));
    EXPECT_EQ(hooks, static_cast<FLONG>(HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH |
                                        HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS));
    EXPECT_FALSE(banding) << "never banded in vector mode";
    SURFOBJ* surface = lock(pdev, hsurf);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->iType, STYPE_DEVICE);
    EXPECT_EQ(surface->dhpdev, pdev);
    GDeviceNT* device = driver::deviceOfSurface(surface);
    ASSERT_NE(device, nullptr);

    EXPECT_FALSE(DrvStartPage(surface)) << "no page before the document";
    char16_t title[] = u"Report";
    ASSERT_TRUE(DrvStartDoc(surface, title, 9));
    EXPECT_EQ(device->documentName(), RWWString(u"Report"));
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(DrvStartPage(surface)) << EngGetLastError();
        ASSERT_TRUE(DrvSendPage(surface));
    }
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    // Ending the document takes the device back to the state it had after DrvEnablePDEV; the page
    // count stays readable.
    EXPECT_EQ(device->state(), driver::kDeviceEnabled);
    EXPECT_EQ(device->pageCount(), 2u);

    // Taken down in reverse order of setup: the lock, the surface, the PDEV and then the engine's
    // binding to it.
    EngUnlockSurface(surface);
    DrvDisableSurface(pdev);
    DrvDisablePDEV(pdev);
    QVEng_SetDevicePdev(printer_.device(), nullptr);
    EXPECT_EQ(session_->server().deviceCount(), 0u);
    QVEng_SetPrinterOutput(printer_.handle(), nullptr);
    const std::string stream = output();
    // rfind with position 0 looks only at the start of the stream, so the result is 0 exactly when
    // the job begins with the PJL exit sequence.
    EXPECT_EQ(stream.rfind("\x1B%-12345X", 0), 0u) << "the job starts with PJL";
    // Counting form feeds counts pages here because the pages are blank. Page content with binary
    // data could hold the same byte and spoil the count.
    std::size_t formFeeds = 0;
    for (char c : stream) formFeeds += c == '\f';
    EXPECT_EQ(formFeeds, 2u);
}

// Exercises DrvCopyBits with two kinds of source: the device surface, which has no pixels to read,
// and an ordinary bitmap.
TEST_F(DeviceEntryTest, CopyBitsIntoABitmapErasesWhatTheDeviceCannotReadBackAndCopiesABitmap) {
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, printer_.device());
    HSURF hsurf = DrvEnableSurface(pdev);
    ASSERT_NE(hsurf, nullptr);
    SURFOBJ* surface = lock(pdev, hsurf);
    ASSERT_NE(surface, nullptr);
    // Bitmaps of the engine's own, associated with no device.
    auto bitmap = [](uint8_t fill) {
        // Four pixels by two rows at 8 bits per pixel with a stride of 4 bytes. The null bits
        // pointer makes the engine allocate the 8 bytes, which the lambda then fills. The caller
        // gets the bitmap locked, or null on failure.
        HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 2}, 4, BMF_8BPP, BMF_TOPDOWN, nullptr));
        SURFOBJ* so = h ? EngLockSurface(h) : nullptr;
        if (so) std::memset(so->pvBits, fill, so->cjBits);
        return so;
    };
    SURFOBJ* target = bitmap(0x11);
    SURFOBJ* source = bitmap(0x22);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    // A precondition of the first copy: the target belongs to no device, so only the source leads
    // to the driver's PDEV.
    ASSERT_EQ(target->dhpdev, nullptr);
    RECTL whole{0, 0, 4, 2};
    POINTL origin{0, 0};
    // Read back from the device surface: white.
    EXPECT_TRUE(DrvCopyBits(target, surface, nullptr, nullptr, &whole, &origin));
    EXPECT_EQ(static_cast<uint8_t*>(target->pvBits)[0], 0xFF);
    // A bitmap of the device's from a bitmap: the source's pixels.
    target->dhpdev = pdev;
    EXPECT_TRUE(DrvCopyBits(target, source, nullptr, nullptr, &whole, &origin));
    // Byte 5 is the second pixel of the second row (1 * 4 + 1), so the check also shows that the
    // copy went past the first row.
    EXPECT_EQ(static_cast<uint8_t*>(target->pvBits)[5], 0x22);
    for (SURFOBJ* so : {target, source}) {
        // The handle is read before the unlock, because the SURFOBJ must not be used afterwards
        // and the delete still needs it.
        HSURF h = so->hsurf;
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    EngUnlockSurface(surface);
    DrvDisableSurface(pdev);
    DrvDisablePDEV(pdev);
    QVEng_SetDevicePdev(printer_.device(), nullptr);
}

// A document without pages leaves the output empty, without even the PJL header that opens a real
// job. It also shows that a null document name is accepted.
TEST_F(DeviceEntryTest, StartDocThenEndDocSendsNothing) {
    ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), outputPath().c_str()), 1);
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, printer_.device());
    HSURF hsurf = DrvEnableSurface(pdev);
    SURFOBJ* surface = lock(pdev, hsurf);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    EXPECT_EQ(driver::deviceOfPdev(pdev)->state(), driver::kDeviceEnabled);
    EngUnlockSurface(surface);
    DrvDisableSurface(pdev);
    DrvDisablePDEV(pdev);
    QVEng_SetDevicePdev(printer_.device(), nullptr);
    QVEng_SetPrinterOutput(printer_.handle(), nullptr);
    EXPECT_TRUE(output().empty());
}

// Changes the PDEV between two pages of one document, as the engine does when an application
// resets its device context. The job's device moves to the new PDEV, and the old one is disabled
// without ending the job.
TEST_F(DeviceEntryTest, ResetPdevWithinADocumentInTheEnginesOrder) {
    ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), outputPath().c_str()), 1);
    DHPDEV oldPdev = enable();
    ASSERT_NE(oldPdev, nullptr);
    DrvCompletePDEV(oldPdev, printer_.device());
    HSURF oldSurface = DrvEnableSurface(oldPdev);
    SURFOBJ* surface = lock(oldPdev, oldSurface);
    ASSERT_NE(surface, nullptr);
    // Remembered so that the later checks can tell that the same device, with its page count,
    // carries on after the reset.
    GDeviceNT* jobDevice = driver::deviceOfPdev(oldPdev);
    char16_t title[] = u"Reset";
    ASSERT_TRUE(DrvStartDoc(surface, title, 3));
    ASSERT_TRUE(DrvStartPage(surface));
    ASSERT_TRUE(DrvSendPage(surface));
    EngUnlockSurface(surface);

    DHPDEV newPdev = enable();
    ASSERT_NE(newPdev, nullptr);
    DrvCompletePDEV(newPdev, printer_.device());
    ASSERT_TRUE(DrvResetPDEV(oldPdev, newPdev));
    EXPECT_EQ(driver::deviceOfPdev(newPdev), jobDevice) << "the job goes on behind the new PDEV";
    HSURF newSurface = DrvEnableSurface(newPdev);
    ASSERT_NE(newSurface, nullptr);
    // The old surface and PDEV go only after the new surface exists. Their device has already
    // moved to the new PDEV, so this must not touch the running job.
    DrvDisableSurface(oldPdev);
    DrvDisablePDEV(oldPdev);
    EXPECT_EQ(QVEng_LiveSurfaces(), surfaces_ + 1);

    surface = lock(newPdev, newSurface);
    ASSERT_NE(surface, nullptr);
    // DrvStartDoc comes again with no DrvEndDoc before it. It continues the open document: the
    // page sent before the reset and the one sent below add up to a page count of 2.
    ASSERT_TRUE(DrvStartDoc(surface, title, 3));
    ASSERT_TRUE(DrvStartPage(surface));
    ASSERT_TRUE(DrvSendPage(surface));
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    EXPECT_EQ(jobDevice->pageCount(), 2u);
    EngUnlockSurface(surface);
    DrvDisableSurface(newPdev);
    DrvDisablePDEV(newPdev);
    QVEng_SetDevicePdev(printer_.device(), nullptr);
    QVEng_SetPrinterOutput(printer_.handle(), nullptr);
    std::size_t formFeeds = 0;
    for (char c : output()) formFeeds += c == '\f';
    EXPECT_EQ(formFeeds, 2u) << "one document of two pages";
}

// Writes a data file holding just a chain root and expects DrvEnablePDEV to fail cleanly: null
// result, caller's record untouched, device back with the server.
TEST_F(DeviceEntryTest, APrinterWithoutCapabilityRecordsGetsNoPdev) {
    // A printer whose chain holds no printer configuration.
    winnttest::ScratchPrinter bare("Bare");
    MPersistentComposite root;
    root.insert(new GPeripheral(driver::kStoredChainRoot));
    RWWString file;
    winnttest::PrinterOf of(bare.handle(), bare.device());
    factory_.printerDataFileName(file, &of);
    {
        std::unique_ptr<GStreamHolder> out(factory_.openOutputFile(file, 1));
        ASSERT_NE(out->outputStream(), nullptr);
        recursiveSaveOn(*out->outputStream(), &root);
    }
    char16_t name[] = u"Bare";
    GDIINFO gdi{};
    DHPDEV pdev = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), 0,
                                nullptr, bare.device(), name, bare.handle());
    EXPECT_EQ(pdev, nullptr);
    EXPECT_EQ(session_->server().deviceCount(), 0u) << "the device is given back at once";
    EXPECT_NE(session_->server().spareDevice(), nullptr) << "a device was made for the printer";
    // Still the zero it was initialised with; a successful enable would have put DT_RASPRINTER
    // here, which is not zero.
    EXPECT_EQ(gdi.ulTechnology, 0u);
}

// The PDEV is enabled with port FILE: and the spooler's entry is changed only afterwards, so the
// new port can come only from asking the spooler again, not from what was kept at enable time.
TEST_F(DeviceEntryTest, PrinterInfoRefreshesThePortFromTheSpooler) {
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    GDeviceNT* device = driver::deviceOfPdev(pdev);
    ASSERT_EQ(QVEng_SetPrinterInfo(printer_.handle(), "qvdrv", "LPT3:", nullptr), 1);
    EXPECT_EQ(device->printerInfo(), RWWString(u"LPT3:"));
    DrvDisablePDEV(pdev);
}

// A PDEV record whose handle matches no device must be refused by the entry points without harm to
// the real PDEV.
TEST_F(DeviceEntryTest, AStaleRecordLeadsNowhere) {
    DHPDEV pdev = enable();
    ASSERT_NE(pdev, nullptr);
    // A copy of a real record, so the pointer is readable and only the handle is wrong. The
    // palette is cleared so that the copy does not refer to the one the real record owns.
    GPdev forged = *reinterpret_cast<GPdev*>(pdev);
    forged.handle += 1000;
    forged.palette = nullptr;
    DHPDEV bad = reinterpret_cast<DHPDEV>(&forged);
    DrvCompletePDEV(bad, nullptr);
    EXPECT_EQ(DrvEnableSurface(bad), nullptr);
    // The refused call gave the real device no surface, and its own record can still be disabled
    // normally.
    EXPECT_EQ(driver::deviceOfPdev(pdev)->surfaceState(), driver::kSurfaceNone);
    DrvDisablePDEV(pdev);
}

}  // namespace
