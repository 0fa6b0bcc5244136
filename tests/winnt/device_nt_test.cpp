// The NT device: the call-order table, the status-to-Win32 mapping and the
// life of a job through the device to a recording chain (plain job, abort,
// a chain that fails mid-job, StartDoc straight into EndDoc, a recycled
// device).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_constants.h"
#include "driver/pdev.h"
#include "engine/ddi.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/value_attribute.h"
#include "graphics/error_command.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "pipeline/peripheral.h"
#include "winnt/device_nt.h"
#include "winnt/printer_identity_nt.h"

namespace {

using namespace driver;

// A chain root that records the classes of the commands it is given and
// answers an error command for the n-th one when asked to.
class RecordingChain : public GPeripheral {
public:
    std::vector<RWCollectableId>* log = nullptr;
    int failAt = 0;  // 1-based command number that fails; 0 never
    uint16_t failCode = status::kDiskFull;
    int seen = 0;

    GCommand* processCommand(GCommand* cmd) override {
        if (!cmd) return nullptr;
        ++seen;
        if (log) log->push_back(cmd->isA());
        if (failAt && seen == failAt) return new GErrorCommand(failCode, cmd);
        return cmd;
    }
};

struct DeviceBench {
    std::vector<RWCollectableId> log;
    RecordingChain* chain = new RecordingChain;
    GDeviceNT device{nullptr, RWWString(u"Office"), RWWString(u"qvdrv"), RWWString(u"LPT1:"), nullptr};
    GPdev record;

    DeviceBench() {
        chain->log = &log;
        device.setRootPeripheral(chain);
        record.device = &device;
    }
    // Enable, complete and enable the surface.
    void ready() {
        ASSERT_EQ(device.enablePDEV(&record, RWWString(u"LPT1:")), 1);
        device.completePDEV(nullptr);
        ASSERT_EQ(device.enableSurface(), 1);
    }
    SURFOBJ surface{};
};

TEST(DeviceNtTest, StatusMapsToWin32Errors) {
    const struct { uint16_t status; ULONG error; } cases[] = {
        {2, 112}, {3, 8}, {4, 1223}, {5, 1223}, {7, 87}, {8, 55}, {101, 14},
        {102, 1001}, {103, 1450}, {403, 1906}, {401, 31}, {1, 31}, {999, 31},
    };
    for (const auto& c : cases) {
        EngSetLastError(0);
        GDeviceNT::reportStatus(c.status);
        EXPECT_EQ(EngGetLastError(), c.error) << c.status;
    }
    EngSetLastError(77);
    GDeviceNT::reportStatus(0);
    EXPECT_EQ(EngGetLastError(), 77u) << "success sets nothing";
}

TEST(DeviceNtTest, CallOrderFollowsTheStateWords) {
    // Drive a device through the engine's order and check each call at each
    // step against the table: only the listed calls pass.
    DeviceBench b;
    auto allowed = [&](std::vector<int> calls) {
        for (int call = 1; call <= 19; ++call) {
            bool expect = false;
            for (int c : calls) expect = expect || c == call;
            EXPECT_EQ(b.device.checkCallOrder(call) == 0, expect)
                << "call " << call << " at S=" << b.device.state() << " P=" << b.device.surfaceState();
        }
    };
    allowed({1, 2, 3, 4, 18});  // created, nothing enabled
    ASSERT_EQ(b.device.enablePDEV(&b.record, RWWString()), 1);
    allowed({1, 2, 3, 4, 5, 6, 18});
    b.device.completePDEV(nullptr);
    allowed({1, 2, 3, 4, 6, 7, 8, 9, 17, 18});
    ASSERT_EQ(b.device.enableSurface(), 1);
    allowed({1, 2, 3, 4, 10, 11, 17, 18});
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    // In document, ready for a page, document start pending.
    allowed({1, 2, 3, 4, 8, 12, 13, 15, 17, 18});
    ASSERT_TRUE(b.device.startPage(&b.surface));
    allowed({1, 2, 3, 4, 14, 15, 17, 18, 19});
    ASSERT_TRUE(b.device.sendPage());
    allowed({1, 2, 3, 4, 8, 12, 13, 15, 17, 18});
    ASSERT_TRUE(b.device.endDoc(0));
    allowed({1, 2, 3, 4, 10, 11, 17, 18});
}

TEST(DeviceNtTest, AbortedDeviceAllowsOnlyTheClosingCalls) {
    DeviceBench b;
    b.ready();
    b.device.setState(kDeviceAborted);
    for (int call = 1; call <= 19; ++call) {
        bool closing = call == 6 || call == 10 || call == 12 || call == 14;
        EXPECT_EQ(b.device.checkCallOrder(call), closing ? 0 : status::kAborted) << call;
    }
}

TEST(DeviceNtTest, PlainJobSendsDocumentAndPageBoundaries) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(), 7));
    EXPECT_EQ(b.device.documentName(), RWWString(u"Untitled"));
    EXPECT_EQ(b.device.jobId(), 7u);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(b.device.startPage(&b.surface));
        EXPECT_TRUE(b.device.drawGraphic(new GNoCommand(0)));
        ASSERT_TRUE(b.device.sendPage());
    }
    ASSERT_TRUE(b.device.endDoc(0));
    const std::vector<RWCollectableId> expected = {
        classid::GDocumentStart, classid::GPageStart, classid::GNoCommand, classid::GPageEnd,
        classid::GPageStart, classid::GNoCommand, classid::GPageEnd, classid::GDocumentEnd};
    EXPECT_EQ(b.log, expected);
    EXPECT_EQ(b.device.state(), kDeviceEnabled);
    EXPECT_EQ(b.device.pageCount(), 2u);
    EXPECT_EQ(b.device.resetChainMark(), 1);
}

TEST(DeviceNtTest, StartDocThenEndDocSendsNothing) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Empty"), 1));
    EXPECT_TRUE(b.device.endDoc(0));
    EXPECT_TRUE(b.log.empty());
    EXPECT_EQ(b.device.state(), kDeviceEnabled);
}

TEST(DeviceNtTest, StartPageBeforeStartDocIsRefusedWithoutError) {
    DeviceBench b;
    b.ready();
    EngSetLastError(0);
    EXPECT_FALSE(b.device.startPage(&b.surface));
    EXPECT_EQ(EngGetLastError(), 0u);
    EXPECT_FALSE(b.device.drawGraphic(new GNoCommand(0)));
    EXPECT_TRUE(b.log.empty());
}

TEST(DeviceNtTest, AbortInsideAPageEndsThePageThenAbortsTheJob) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
    ASSERT_TRUE(b.device.startPage(&b.surface));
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
        b.chain->failAt = c.failAt;
        b.chain->failCode = c.code;
        b.ready();
        ASSERT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
        EngSetLastError(0);
        // The first call that fails reports the mapped error.
        ULONG error = 0;
        if (!b.device.startPage(&b.surface)) error = EngGetLastError();
        if (!error && !b.device.drawGraphic(new GNoCommand(0))) error = EngGetLastError();
        if (!error && !b.device.sendPage()) error = EngGetLastError();
        EXPECT_EQ(error, c.error) << c.failAt;
        EXPECT_EQ(b.device.state(), kDeviceAborted);
        // The job can still be closed, and nothing more goes down the chain
        // after the abort that followed the error.
        std::size_t before = b.log.size();
        b.device.endDoc(0);
        EXPECT_EQ(b.log.size(), before);
        EXPECT_EQ(b.log.back(), classid::GJobAbort);
        b.device.disableSurface();
        EXPECT_EQ(b.device.disablePDEV(), 0);
        EXPECT_EQ(b.device.state(), kDeviceNone);
    }
}

TEST(DeviceNtTest, RecycledDeviceStartsAFreshJob) {
    DeviceBench b;
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"First"), 1));
    ASSERT_TRUE(b.device.startPage(&b.surface));
    b.device.setAborted();
    EXPECT_FALSE(b.device.sendPage());
    b.device.endDoc(0);
    b.device.disableSurface();
    b.device.disablePDEV();

    GPrinterIdentityNT identity(nullptr, RWWString(u"Office 2"), RWWString(u"qvdrv"), RWWString(u"FILE:"),
                                nullptr);
    b.device.reset(&identity);
    EXPECT_EQ(b.device.deviceName(), RWWString(u"Office 2"));
    EXPECT_EQ(b.device.portName(), RWWString(u"FILE:"));
    EXPECT_EQ(b.device.isAborted(), 0);
    EXPECT_EQ(b.device.surfaceState(), kSurfaceNone);
    b.log.clear();
    b.ready();
    ASSERT_TRUE(b.device.startDoc(RWWString(u"Second"), 2));
    ASSERT_TRUE(b.device.startPage(&b.surface));
    ASSERT_TRUE(b.device.sendPage());
    ASSERT_TRUE(b.device.endDoc(0));
    const std::vector<RWCollectableId> expected = {classid::GDocumentStart, classid::GPageStart,
                                                   classid::GPageEnd, classid::GDocumentEnd};
    EXPECT_EQ(b.log, expected);
}

TEST(DeviceNtTest, ResetPdevHandsTheJobToTheNewPdev) {
    DeviceBench oldB, newB;
    oldB.ready();
    newB.device.enablePDEV(&newB.record, RWWString());
    newB.device.completePDEV(nullptr);
    ASSERT_TRUE(oldB.device.startDoc(RWWString(u"Doc"), 1));
    ASSERT_TRUE(oldB.device.startPage(&oldB.surface));
    ASSERT_TRUE(oldB.device.sendPage());
    oldB.device.setPaperSource(1);
    newB.device.setPaperSource(2);
    ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
    EXPECT_EQ(oldB.device.firstPageOverride(), 1) << "paper source changed after page 1";
    EXPECT_EQ(newB.record.device, &oldB.device);
    EXPECT_EQ(oldB.record.device, &newB.device);
    EXPECT_EQ(newB.device.state(), kDeviceHandedOver);
    EXPECT_EQ(newB.device.surfaceState(), kSurfaceEnabled);
    // The old device goes on with the job behind the new PDEV.
    ASSERT_TRUE(oldB.device.startPage(&oldB.surface));
    ASSERT_TRUE(oldB.device.sendPage());
    ASSERT_TRUE(oldB.device.endDoc(0));
    // The engine then disables the old PDEV, behind which the new object
    // now sits.
    newB.device.disableSurface();
    EXPECT_EQ(newB.device.surfaceState(), kSurfacePdevCompleted);
}

}  // namespace
