// The NT device: the call-order table, the status-to-Win32 mapping and the
// life of a job through the device to a recording chain (plain job, abort,
// a chain that fails mid-job, StartDoc straight into EndDoc, a recycled
// device).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "driver/pdev.h"
#include "engine/ddi.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/error_command.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "pipeline/peripheral.h"
#include "winnt/device_nt.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/device_nt_bench.h"

namespace {

using namespace driver;

using ntbench::DeviceBench;

TEST(DeviceNtTest, StatusMapsToWin32Errors) {
    // Different statuses may share an error, as 4 and 5 do. Status 999 stands for one without an
    // entry of its own and gets 31, the general failure, so no failing status goes unreported.
    const struct { uint16_t status; ULONG error; } cases[] = {
        {2, 112}, {3, 8}, {4, 1223}, {5, 1223}, {7, 87}, {8, 55}, {101, 14},
        {102, 1001}, {103, 1450}, {403, 1906}, {401, 31}, {1, 31}, {999, 31},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so an error left by the row before can't pass for this one's.
        EngSetLastError(0);
        GDeviceNT::reportStatus(c.status);
        EXPECT_EQ(EngGetLastError(), c.error) << c.status;
    }
    // 77 is a marker: a success must not overwrite an error that an earlier call has set.
    EngSetLastError(77);
    GDeviceNT::reportStatus(0);
    EXPECT_EQ(EngGetLastError(), 77u) << "success sets nothing";
}

TEST(DeviceNtTest, CallOrderFollowsTheStateWords) {
    // Drive a device through the engine's order and check each call at each
    // step against the table: only the listed calls pass.
    DeviceBench b;
    // Goes through the calls 1 to 19 and compares each with the list, so a call wrongly let
    // through fails the test just like one wrongly refused. checkCallOrder returns 0 for a call
    // that may go ahead. The asking doesn't move the device on; the real calls between the lists
    // do.
    auto allowed = [&](std::vector<int> calls) {
        for (int call = 1; call <= 19; ++call) {
            bool expect = false;
            for (int c : calls) expect = expect || c == call;
            EXPECT_EQ(b.device.checkCallOrder(call) == 0, expect)
                << "call " << call << " at S=" << b.device.state() << " P=" << b.device.surfaceState();
        }
    };
    // These five calls appear in each list of this test, so what changes from step to step is the
    // rest.
    allowed({1, 2, 3, 4, 18});  // created, nothing enabled
    ASSERT_EQ(b.device.enablePDEV(&b.record, RWWString()), 1);
    allowed({1, 2, 3, 4, 5, 6, 18});
    b.device.completePDEV(b.hdev);
    // Call 5 was open for one step only: it came in with enablePDEV and is refused again once
    // completePDEV has run.
    allowed({1, 2, 3, 4, 6, 7, 8, 9, 17, 18});
    b.hsurf = b.device.enableSurface();
    ASSERT_NE(b.hsurf, nullptr);
    // Fills in b.surface from the handle; startPage needs it further down.
    b.lockSurface();
    allowed({1, 2, 3, 4, 10, 11, 17, 18});
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    // In document, ready for a page, document start pending.
    allowed({1, 2, 3, 4, 8, 12, 13, 15, 17, 18});
    ASSERT_TRUE(b.device.startPage(b.surface));
    // Calls 14 and 19 pass only while a page is open, and 8, 12 and 13 are shut out until it ends.
    allowed({1, 2, 3, 4, 14, 15, 17, 18, 19});
    ASSERT_TRUE(b.device.sendPage());
    // The same list as before the page, so another page can follow. After endDoc the list is
    // likewise the one from before startDoc, so another document can follow on the same surface.
    allowed({1, 2, 3, 4, 8, 12, 13, 15, 17, 18});
    ASSERT_TRUE(b.device.endDoc(0));
    allowed({1, 2, 3, 4, 10, 11, 17, 18});
}

TEST(DeviceNtTest, AbortedDeviceAllowsOnlyTheClosingCalls) {
    DeviceBench b;
    b.ready();
    // The state is forced, without a failed job behind it, so the table is tested by itself.
    b.device.setState(kDeviceAborted);
    for (int call = 1; call <= 19; ++call) {
        // In a healthy device these four calls belong to different stages and never all pass
        // together. After an abort they do, because the job may have stopped at any stage and
        // still has to be closed. The others get the abort status, not an order error.
        bool closing = call == 6 || call == 10 || call == 12 || call == 14;
        EXPECT_EQ(b.device.checkCallOrder(call), closing ? 0 : status::kAborted) << call;
    }
}

TEST(DeviceNtTest, PlainJobSendsDocumentAndPageBoundaries) {
    DeviceBench b;
    b.ready();
    // No title is given, so the device puts in "Untitled" itself. The job number is kept as
    // passed.
    ASSERT_TRUE(b.device.startDoc(RWWString(), 7));
    EXPECT_EQ(b.device.documentName(), RWWString(u"Untitled"));
    EXPECT_EQ(b.device.jobId(), 7u);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(b.device.startPage(b.surface));
        // The command is handed over with the call; the test keeps no pointer to it and does not
        // delete it.
        EXPECT_TRUE(b.device.drawGraphic(new GNoCommand(0)));
        ASSERT_TRUE(b.device.sendPage());
    }
    ASSERT_TRUE(b.device.endDoc(0));
    // The document start appears once, ahead of the first page, and not again for the second.
    const std::vector<RWCollectableId> expected = {
        classid::GDocumentStart, classid::GPageStart, classid::GNoCommand, classid::GPageEnd,
        classid::GPageStart, classid::GNoCommand, classid::GPageEnd, classid::GDocumentEnd};
    EXPECT_EQ(b.log, expected);
    EXPECT_EQ(b.device.state(), kDeviceEnabled);
    // The page count is read after endDoc, so closing the document must not reset it.
    EXPECT_EQ(b.device.pageCount(), 2u);
    EXPECT_EQ(b.device.resetChainMark(), 1);
}

TEST(DeviceNtTest, StartDocThenEndDocSendsNothing) {
    DeviceBench b;
    b.ready();
    // StartDoc only notes that a document is open; the document start goes out with the first
    // page. With no page there is nothing to end either, so the log stays empty and the device
    // goes back to enabled.
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Empty"), 1));
    EXPECT_TRUE(b.device.endDoc(0));
    EXPECT_TRUE(b.log.empty());
    EXPECT_EQ(b.device.state(), kDeviceEnabled);
}

// A call refused for its order fails with the order's error, never with
// none: the caller has a reason to tell.
TEST(DeviceNtTest, StartPageBeforeStartDocIsRefusedWithTheOrderError) {
    DeviceBench b;
    b.ready();
    // The error is cleared before each call, so each of the three refusals has to set its own.
    EngSetLastError(0);
    EXPECT_FALSE(b.device.startPage(b.surface));
    EXPECT_EQ(EngGetLastError(), 31u);
    EngSetLastError(0);
    EXPECT_FALSE(b.device.drawGraphic(new GNoCommand(0)));
    EXPECT_EQ(EngGetLastError(), 31u);
    EngSetLastError(0);
    EXPECT_FALSE(b.device.sendPage());
    EXPECT_EQ(EngGetLastError(), 31u);
    // A refused call must have no effect further on, so not even the graphic may reach the chain.
    EXPECT_TRUE(b.log.empty());
    // An aborted device refuses with its own error.
    b.device.setState(kDeviceAborted);
    EngSetLastError(0);
    EXPECT_FALSE(b.device.startPage(b.surface));
    // 1906 and not 31: the abort takes precedence over the order error, although startPage is out
    // of order here as well.
    EXPECT_EQ(EngGetLastError(), 1906u);
}

TEST(DeviceNtTest, AbortInsideAPageEndsThePageThenAbortsTheJob) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    ASSERT_TRUE(b.device.startPage(b.surface));
    // The page is still open. The device closes it first, so that the page start has its page end,
    // and then sends a job abort where a normal end would send the document end.
    EXPECT_TRUE(b.device.endDoc(ED_ABORTDOC));
    const std::vector<RWCollectableId> expected = {classid::GDocumentStart, classid::GPageStart,
                                                   classid::GPageEnd, classid::GJobAbort};
    EXPECT_EQ(b.log, expected);
}

TEST(DeviceNtTest, ChainFailureAbortsTheDeviceAndEndsTheJobWithTheMappedError) {
    // Command 3 is the graphic of the first page; then 5 the page end.
    const struct { int failAt; uint16_t code; ULONG error; } cases[] = {
        {1, status::kDiskFull, 112},      // the document start
        {2, status::kNoMemory, 8},        // the first page start
        {4, status::kDeviceGone, 55},     // the first page end
    };
    for (const auto& c : cases) {
        DeviceBench b;
        // Commands are counted from 1 as they enter the chain: document start 1, page start 2,
        // graphic 3, page end 4.
        b.chain->failAt = c.failAt;
        b.chain->failCode = c.code;
        b.ready();
        // This succeeds even when command 1 is set to fail, because the document start is held
        // back until the first page. The failure then comes out of startPage.
        ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
        EngSetLastError(0);
        // The first call that fails reports the mapped error.
        ULONG error = 0;
        // Each step runs only while no error has been noted, so the value compared is that of the
        // first failing call. Failures at 1 and 2 surface here, the one at 4 in sendPage.
        if (!b.device.startPage(b.surface)) error = EngGetLastError();
        if (!error && !b.device.drawGraphic(new GNoCommand(0))) error = EngGetLastError();
        if (!error && !b.device.sendPage()) error = EngGetLastError();
        EXPECT_EQ(error, c.error) << c.failAt;
        EXPECT_EQ(b.device.state(), kDeviceAborted);
        // The job can still be closed, and nothing more goes down the chain
        // after the abort that followed the error.
        std::size_t before = b.log.size();
        // The job abort went out when the command failed. endDoc must not add a second one or a
        // document end, so the log keeps its length and its last entry.
        b.device.endDoc(0);
        EXPECT_EQ(b.log.size(), before);
        EXPECT_EQ(b.log.back(), classid::GJobAbort);
        b.device.disableSurface();
        // disablePDEV still returns 0 after an abort. If the closing calls were refused too, the
        // engine could not get rid of the device.
        EXPECT_EQ(b.device.disablePDEV(), 0);
        EXPECT_EQ(b.device.state(), kDeviceNone);
    }
}

TEST(DeviceNtTest, RecycledDeviceStartsAFreshJob) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"First"), 1));
    ASSERT_TRUE(b.device.startPage(b.surface));
    // The abort comes in the middle of a page, so the device is put away with a page and a
    // document begun but not properly ended. That leaves the most for reset() to clear.
    b.device.setAborted();
    EXPECT_FALSE(b.device.sendPage());
    b.device.endDoc(0);
    b.device.disableSurface();
    b.device.disablePDEV();

    // The new identity differs in printer name and port, so a name kept from the first job would
    // show.
    GPrinterIdentityNT identity(nullptr, RWWString(u"Office 2"), RWWString(u"qvdrv"), RWWString(u"FILE:"),
                                nullptr);
    b.device.reset(&identity);
    EXPECT_EQ(b.device.deviceName(), RWWString(u"Office 2"));
    EXPECT_EQ(b.device.portName(), RWWString(u"FILE:"));
    // With the abort mark still set, startPage would be refused in the next job.
    EXPECT_EQ(b.device.isAborted(), 0);
    EXPECT_EQ(b.device.surfaceState(), kSurfaceNone);
    // The first job's commands are dropped so that the log compared at the end belongs to the
    // second job alone. It must open with its own document start.
    b.log.clear();
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Second"), 2));
    ASSERT_TRUE(b.device.startPage(b.surface));
    ASSERT_TRUE(b.device.sendPage());
    ASSERT_TRUE(b.device.endDoc(0));
    const std::vector<RWCollectableId> expected = {classid::GDocumentStart, classid::GPageStart,
                                                   classid::GPageEnd, classid::GDocumentEnd};
    EXPECT_EQ(b.log, expected);
}

TEST(DeviceNtTest, ResetPdevHandsTheJobToTheNewPdevWithoutLeakingSurfaces) {
    // The count is taken outside the block below and compared again after it, when both benches
    // have been destroyed.
    const int32_t surfacesBefore = QVEng_LiveSurfaces();
    {
        DeviceBench oldB, newB{true, 0x7100};
        // The old device has a surface and will be in a document; the new one stops at
        // completePDEV and has none. That is the position when the engine resets a PDEV between
        // two pages.
        oldB.ready();
        ASSERT_EQ(newB.device.enablePDEV(&newB.record, RWWString()), 1);
        newB.device.completePDEV(newB.hdev);
        ASSERT_TRUE(oldB.device.startDoc(RWWString(u"Doc"), 1));
        ASSERT_TRUE(oldB.device.startPage(oldB.surface));
        ASSERT_TRUE(oldB.device.sendPage());
        // The paper sources differ so that the reset finds a change and sets the first page
        // override.
        oldB.device.setPaperSource(1);
        newB.device.setPaperSource(2);
        // A stored-job text of the new PDEV's settings reaches the job.
        auto* newRoot = new GAttributeComposite(0);
        auto* document = new GAttributeComposite(kDocumentGroup);
        document->insert(new GStringAttribute("PIN1", 975));
        newRoot->insert(document);
        newB.device.setSettings(newRoot);
        auto* oldRoot = new GAttributeComposite(0);
        // The old document group starts without a 975, so the text found there after the reset can
        // only have come from the new device's settings.
        oldRoot->insert(new GAttributeComposite(kDocumentGroup));
        oldB.device.setSettings(oldRoot);
        // Noted now, because after the reset the old device no longer holds this handle.
        HSURF oldSurface = oldB.hsurf;

        // The two objects change places. The old one keeps the running job and takes over the new
        // PDEV's record and engine device; the new one takes the old PDEV's record and surface, to
        // be closed with them.
        ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
        EXPECT_EQ(oldB.device.firstPageOverride(), 1) << "paper source changed after page 1";
        EXPECT_EQ(newB.record.device, &oldB.device);
        EXPECT_EQ(oldB.record.device, &newB.device);
        EXPECT_EQ(oldB.device.record(), &newB.record);
        // Handed over is a state of its own: this object looks after a surface but no longer has a
        // job.
        EXPECT_EQ(newB.device.state(), kDeviceHandedOver);
        EXPECT_EQ(newB.device.surfaceState(), kSurfaceEnabled);
        EXPECT_EQ(newB.device.surfaceHandle(), oldSurface);
        // The old object is back at the step before enableSurface, since its surface went to the
        // other one and the new PDEV has none yet.
        EXPECT_EQ(oldB.device.surfaceState(), kSurfacePdevCompleted);
        EXPECT_EQ(oldB.device.engineDevice(), newB.hdev);
        auto* carried = dynamic_cast<GStringAttribute*>(oldB.device.settingsGroup(kDocumentGroup)->findById(975));
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(std::string(carried->value().data()), "PIN1");

        // The engine's order: a surface for the new PDEV (now the old
        // device), then the old PDEV (now the new object) goes.
        HSURF next = oldB.device.enableSurface();
        ASSERT_NE(next, nullptr);
        // Two surfaces are alive for a while: the old PDEV's, now with the new object, and the one
        // just made. Disabling the new object must release the first and leave the second alone.
        EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore + 2);
        newB.device.disableSurface();
        EXPECT_EQ(newB.device.surfaceState(), kSurfaceNone);
        EXPECT_EQ(newB.device.disablePDEV(), 0);
        EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore + 1);

        // The old device goes on with the job behind the new PDEV.
        // The engine starts the document again on the new PDEV; the device
        // goes on with the one it is in.
        oldB.hsurf = next;
        oldB.lockSurface();
        // Accepted in the middle of a document, which is the case just after a reset. Elsewhere a
        // second startDoc would be out of order.
        ASSERT_TRUE(oldB.device.startDoc(RWWString(u"Doc"), 1));
        ASSERT_TRUE(oldB.device.startPage(oldB.surface));
        ASSERT_TRUE(oldB.device.sendPage());
        ASSERT_TRUE(oldB.device.endDoc(0));
        oldB.device.disableSurface();
        oldB.device.disablePDEV();
        EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore);
    }
    EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore);
}

TEST(DeviceNtTest, ResetPdevOutsideADocumentLeavesNoSurfaceBehind) {
    const int32_t surfacesBefore = QVEng_LiveSurfaces();
    DeviceBench oldB, newB{true, 0x7100};
    ASSERT_EQ(oldB.device.enablePDEV(&oldB.record, RWWString()), 1);
    oldB.device.completePDEV(oldB.hdev);
    ASSERT_EQ(newB.device.enablePDEV(&newB.record, RWWString()), 1);
    newB.device.completePDEV(newB.hdev);
    // With no document open there is no job to carry on, so the new object stays enabled and is
    // not marked as handed over. The old device had no surface to give away either.
    ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
    EXPECT_EQ(newB.device.state(), kDeviceEnabled);
    EXPECT_EQ(newB.device.surfaceState(), kSurfaceNone);
    ASSERT_NE(oldB.device.enableSurface(), nullptr);
    newB.device.disableSurface();  // refused: that PDEV never had a surface
    newB.device.disablePDEV();
    EXPECT_EQ(newB.device.state(), kDeviceNone);
    // The one surface left belongs to the old device. The refused disableSurface on the other
    // object must not have touched it.
    EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore + 1);
    oldB.device.disableSurface();
    oldB.device.disablePDEV();
    EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore);
}

TEST(DeviceNtTest, DisablePdevTakesASurfaceTheEngineNeverDisabled) {
    const int32_t surfacesBefore = QVEng_LiveSurfaces();
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore + 1);
    b.device.disablePDEV();  // refused in a document, the surface goes all the same
    EXPECT_EQ(QVEng_LiveSurfaces(), surfacesBefore);
    // The handle is cleared along with the surface, so a later call can't use or release it a
    // second time.
    EXPECT_EQ(b.device.surfaceHandle(), nullptr);
}

TEST(DeviceNtTest, EngineAbortRefusesDrawingAndThePageEnd) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    ASSERT_TRUE(b.device.startPage(b.surface));
    EXPECT_EQ(b.device.isAborted(), 0);
    // This raises the engine's own abort flag and not a mark in the device. isAborted() has to see
    // it, and does so without any call having failed first.
    QVEng_SetAbort(TRUE);
    EXPECT_EQ(b.device.isAborted(), 1);
    EngSetLastError(0);
    EXPECT_FALSE(b.device.drawGraphic(new GNoCommand(0)));
    EXPECT_EQ(EngGetLastError(), 1906u);
    EXPECT_FALSE(b.device.sendPage());
    // The flag belongs to the engine, so it must be lowered before other tests run. It is already
    // down when endDoc is called, yet the log must still end at the page start.
    QVEng_SetAbort(FALSE);
    b.device.endDoc(0);
    const std::vector<RWCollectableId> expected = {classid::GDocumentStart, classid::GPageStart};
    EXPECT_EQ(b.log, expected) << "neither the graphic nor a page or document end went out";
}

TEST(DeviceNtTest, RecycledDeviceCarriesNoColourOverrideOrEpsSwitch) {
    DeviceBench b;
    b.ready();
    b.device.setOverride(1, 0x0000FF);
    b.device.setEpsPrinting(1);
    // A whole document is run to show that endDoc leaves the colour override alone; it goes with
    // the PDEV, not with the document.
    ASSERT_TRUE(b.device.startDoc(RWWString(u"One"), 1));
    ASSERT_TRUE(b.device.endDoc(0));
    EXPECT_EQ(b.device.overrideActive(), 1) << "kept across documents of one PDEV";
    b.device.disableSurface();
    b.device.disablePDEV();
    GPrinterIdentityNT identity(nullptr, RWWString(u"Other"), RWWString(u"qvdrv"), RWWString(u"FILE:"), nullptr);
    // First of two ways to drop the settings: reset() clears them on a recycled device, before any
    // new enable.
    b.device.reset(&identity);
    EXPECT_EQ(b.device.overrideActive(), 0);
    EXPECT_EQ(b.device.overrideColor(), 0u);
    EXPECT_EQ(b.device.epsPrinting(), 0);
    // Also a new PDEV on a device that was not recycled starts without them.
    b.device.setOverride(1, 0x00FF00);
    b.device.setEpsPrinting(1);
    // The second way: no reset() this time, so enablePDEV has to clear them itself.
    ASSERT_EQ(b.device.enablePDEV(&b.record, RWWString()), 1);
    EXPECT_EQ(b.device.overrideActive(), 0);
    EXPECT_EQ(b.device.epsPrinting(), 0);
}

TEST(DeviceNtTest, ResetPdevCarriesTheNewDevicesRasterModeOver) {
    DeviceBench oldB, newB{true, 0x7200};
    auto* root = new GAttributeComposite(0);
    auto* job = new GAttributeComposite(kJobGroup);
    job->insert(new GValueAttribute(kRasterGraphics, kAttrRasterMode));
    root->insert(job);
    // Set before enablePDEV, so the new device takes its raster mode from these settings. The old
    // device keeps its default.
    newB.device.setSettings(root);
    ASSERT_EQ(oldB.device.enablePDEV(&oldB.record, RWWString()), 1);
    oldB.device.completePDEV(oldB.hdev);
    ASSERT_EQ(newB.device.enablePDEV(&newB.record, RWWString()), 1);
    newB.device.completePDEV(newB.hdev);
    ASSERT_EQ(newB.device.rasterMode(), kRasterGraphics);
    // If both devices had the same mode already, the check after the reset would prove nothing.
    ASSERT_NE(oldB.device.rasterMode(), kRasterGraphics);
    ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
    EXPECT_EQ(oldB.device.rasterMode(), kRasterGraphics);
    // Neither device ever had a surface, so disabling the PDEVs is enough.
    newB.device.disablePDEV();
    oldB.device.disablePDEV();
}

TEST(DeviceNtTest, ResetPdevTakesTheNewDevicesBandsOverAndBandAvailableReportsThem) {
    DeviceBench oldB, newB{true, 0x7200};
    ASSERT_EQ(oldB.device.enablePDEV(&oldB.record, RWWString()), 1);
    oldB.device.completePDEV(oldB.hdev);
    ASSERT_EQ(newB.device.enablePDEV(&newB.record, RWWString()), 1);
    newB.device.completePDEV(newB.hdev);
    // The new PDEV's bands: a page of 800 x 1200 at 8 bits, in thirds.
    newB.device.bandManager().setUp(&newB.device, newB.hdev, SIZEL{800, 1200}, BMF_8BPP, 0);
    // Without several bands here there would be nothing to take over.
    ASSERT_EQ(newB.device.bandManager().isMultiBand(), 1);
    // Read before the reset, so the comparison does not depend on what the new device's manager
    // holds afterwards.
    const LONG bandHeight = newB.device.bandManager().bandHeight();
    ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
    GBandManager& bands = oldB.device.bandManager();
    EXPECT_EQ(bands.format(), static_cast<ULONG>(BMF_8BPP));
    EXPECT_EQ(bands.bandHeight(), bandHeight);
    EXPECT_EQ(bands.isMultiBand(), 1);
    SIZEL extent{}, bandPage{};
    EXPECT_EQ(oldB.device.bandAvailable(&extent, &bandPage), 1);
    EXPECT_EQ(extent.cx, 800);
    // The extent reported is a band's size with one line more than the band height, at the full
    // width of 800. The second result is the whole page, 800 x 1200, and not the band.
    EXPECT_EQ(extent.cy, bandHeight + 1);
    EXPECT_EQ(bandPage.cx, 800);
    EXPECT_EQ(bandPage.cy, 1200);
    newB.device.disablePDEV();
    oldB.device.disablePDEV();
}

TEST(DeviceNtTest, AnInnerPathClosesItsFigureForTheClosedRenderMode) {
    DeviceBench b;
    // The two records differ only in their first byte, so that byte alone decides the result.
    const uint8_t closed[] = {2, 0, 1, 0};
    const uint8_t open[] = {1, 0, 1, 0};
    EXPECT_EQ(b.device.closesFigure(closed, sizeof closed), 1);
    EXPECT_EQ(b.device.closesFigure(open, sizeof open), 0);
    // The same closing record is passed with a length of 1. The answer must follow the length
    // given and not the bytes that lie beyond it.
    EXPECT_EQ(b.device.closesFigure(closed, 1), 0) << "a record too short for its render mode";
    // No record at all counts as an open figure, not as an error.
    EXPECT_EQ(b.device.closesFigure(nullptr, 0), 0);
}

}  // namespace
