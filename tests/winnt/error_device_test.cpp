// The error device on its own: what it refuses (error 14 and the failure
// value), what it passes on to the device it stands for, what it answers
// as printer data, its names, and that it owns the device it stands for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "winnt/device_nt.h"
#include "winnt/error_device.h"
#include "winnt/os_factory_nt.h"

namespace {

// A Windows device that records what reaches it.
class RecordingDevice : public GDeviceNT {
public:
    // The log is held by reference, so the vector has to outlive the device; the tests declare it
    // first for that reason.
    explicit RecordingDevice(std::vector<std::string>& log)
        : GDeviceNT(nullptr, RWWString(u"dev"), RWWString(u"drv"), RWWString(u"port"), nullptr), log_(log) {}
    // Logging the destructor makes ownership visible: one "deleted" per device destroyed.
    ~RecordingDevice() override { log_.push_back("deleted"); }
    BOOL sendPage() override {
        log_.push_back("sendPage");
        return TRUE;
    }
    // The flags go into the log in decimal, so a test can see that they arrive unchanged.
    BOOL endDoc(FLONG flags) override {
        log_.push_back("endDoc " + std::to_string(flags));
        return TRUE;
    }
    int disablePDEV() override {
        log_.push_back("disablePDEV");
        return 1;
    }
    void disableSurface() override { log_.push_back("disableSurface"); }
    void reset(GPrinterIdentity*) override { log_.push_back("reset"); }
    void releaseJobResources() override { log_.push_back("releaseJobResources"); }
    // Not logged; the distinctive value alone shows that an answer came from this device.
    int32_t enableRecordValue() override { return 0x1234; }
    // Of the calls in the refusal table, this is the one with a recorder of its own, so a startDoc
    // that got through would show in the log.
    BOOL startDoc(const RWWString&, DWORD) override {
        log_.push_back("startDoc");
        return TRUE;
    }

private:
    std::vector<std::string>& log_;
};

// One row of the refusal table: a label for failure messages, the call to make and the failure
// value expected from it.
struct Refusal {
    const char* what;
    // The calls return different types; each lambda widens its result to LONG_PTR so that one loop
    // can compare them all.
    std::function<LONG_PTR(GErrorDevice&)> call;
    LONG_PTR answer;
};

TEST(ErrorDevice, RefusesEveryJobOperationWithOutOfMemory) {
    std::vector<std::string> log;
    GErrorDevice device(new RecordingDevice(log));
    // The path and the origin below are captured by reference in the rows, so they must live until
    // the loop has run.
    GEnginePath path;
    POINTL origin{};
    // DDI_ERROR is 0xFFFFFFFF. Cast to BOOL it becomes -1, which stays -1 when widened to
    // LONG_PTR. Without the cast, a 64-bit LONG_PTR would hold 4294967295 and would not equal the
    // widened -1 of a refused path call.
    const LONG_PTR kDdiError = static_cast<BOOL>(DDI_ERROR);
    const Refusal refusals[] = {
        {"enablePDEV", [](GErrorDevice& d) { return LONG_PTR(d.enablePDEV(nullptr, RWWString())); }, 0},
        {"resetPDEV", [](GErrorDevice& d) { return LONG_PTR(d.resetPDEV(nullptr)); }, 0},
        {"startDoc", [](GErrorDevice& d) { return LONG_PTR(d.startDoc(RWWString(u"doc"), 1)); }, 0},
        {"startPage", [](GErrorDevice& d) { return LONG_PTR(d.startPage(nullptr)); }, 0},
        {"strokePath",
         [&](GErrorDevice& d) { return LONG_PTR(d.strokePath(path, nullptr, nullptr, nullptr, nullptr, nullptr, 0)); },
         kDdiError},
        {"fillPath", [&](GErrorDevice& d) { return LONG_PTR(d.fillPath(path, nullptr, nullptr, nullptr, 0, 0)); },
         kDdiError},
        {"strokeAndFillPath",
         [&](GErrorDevice& d) {
             return LONG_PTR(d.strokeAndFillPath(path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
         },
         kDdiError},
        {"paint", [](GErrorDevice& d) { return LONG_PTR(d.paint(nullptr, nullptr, nullptr, 0)); }, 0},
        {"realizeBrush",
         [](GErrorDevice& d) { return LONG_PTR(d.realizeBrush(nullptr, nullptr, nullptr, nullptr, 0)); }, 0},
        {"realizeBrushUnhooked", [](GErrorDevice& d) { return LONG_PTR(d.realizeBrushUnhooked(nullptr, nullptr)); }, 0},
        {"bitBlt",
         [](GErrorDevice& d) {
             return LONG_PTR(
                 d.bitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
         },
         0},
        {"textOut",
         [](GErrorDevice& d) {
             return LONG_PTR(d.textOut(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
         },
         0},
        {"fontManagement", [](GErrorDevice& d) { return LONG_PTR(d.fontManagement(nullptr, 514, 0, nullptr, 0, nullptr)); },
         0},
        {"fontManagementUnhooked",
         [](GErrorDevice& d) { return LONG_PTR(d.fontManagementUnhooked(nullptr, 8, 0, nullptr, 0, nullptr)); }, 0},
        {"escape", [](GErrorDevice& d) { return LONG_PTR(d.escape(8, 0, nullptr, 0, nullptr)); }, 0},
        {"drawEscape", [](GErrorDevice& d) { return LONG_PTR(d.drawEscape(8, 0, nullptr)); }, 0},
        {"startBanding", [&](GErrorDevice& d) { return LONG_PTR(d.startBanding(&origin)); }, 0},
        {"nextBand", [&](GErrorDevice& d) { return LONG_PTR(d.nextBand(&origin)); }, 0},
        // Reached as the entry points reach them: through the Windows device.
        {"stretchBlt",
         [](GErrorDevice& d) {
             // The call is looked up in GDeviceNT, while the object behind the reference is still
             // the error device.
             GDeviceNT& nt = d;
             return LONG_PTR(nt.stretchBlt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, HALFTONE));
         },
         0},
        {"stretchBltUnhooked",
         [](GErrorDevice& d) {
             GDeviceNT& nt = d;
             return LONG_PTR(nt.stretchBltUnhooked(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, HALFTONE));
         },
         0},
        {"copyBits",
         [](GErrorDevice& d) {
             GDeviceNT& nt = d;
             return LONG_PTR(nt.copyBits(nullptr, nullptr, nullptr, nullptr, nullptr));
         },
         0},
        {"refuse", [](GErrorDevice& d) { return LONG_PTR(d.refuse()); }, 0},
        {"textOutOn", [](GErrorDevice& d) { return LONG_PTR(d.textOutOn(nullptr)); }, 0},
        {"strokePathOn", [](GErrorDevice& d) { return LONG_PTR(d.strokePathOn(nullptr)); }, kDdiError},
        {"fillPathOn", [](GErrorDevice& d) { return LONG_PTR(d.fillPathOn(nullptr)); }, kDdiError},
        {"strokeAndFillPathOn", [](GErrorDevice& d) { return LONG_PTR(d.strokeAndFillPathOn(nullptr)); }, kDdiError},
        {"paintOn", [](GErrorDevice& d) { return LONG_PTR(d.paintOn(nullptr)); }, 0},
        {"bitBltOn", [](GErrorDevice& d) { return LONG_PTR(d.bitBltOn(nullptr)); }, 0},
        {"copyBitsOn", [](GErrorDevice& d) { return LONG_PTR(d.copyBitsOn(nullptr)); }, 0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Cleared before each row, or the 14 left by the row before would satisfy the check for a
        // call that set nothing.
        EngSetLastError(0);
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(r.call(device), r.answer);
        EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    }
    EXPECT_TRUE(log.empty()) << "nothing refused reaches the device stood in for";

    // Without an error: no surface, nothing to complete.
    EngSetLastError(0);
    // A null surface here is not reported as a failure: the last error, cleared just above, must
    // still be 0 after this call and completePDEV.
    EXPECT_EQ(device.enableSurface(), nullptr);
    device.completePDEV(nullptr);
    EXPECT_EQ(EngGetLastError(), 0u);
    // Fixed answers, asked for after the last-error check, so this test does not say whether they
    // touch the last error.
    EXPECT_EQ(device.pendingError(), 3);
    EXPECT_EQ(device.loadJobSettings(), 0);
}

TEST(ErrorDevice, ReleasingOperationsArePassedOn) {
    std::vector<std::string> log;
    GErrorDevice device(new RecordingDevice(log));
    EngSetLastError(0);
    // Both halves count: TRUE is the recorder's own answer, and since the recorder sets no error,
    // the 14 must come from the error device.
    EXPECT_TRUE(device.sendPage());
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    EngSetLastError(0);
    // ED_ABORTDOC is 1, which is the "endDoc 1" expected in the log below.
    EXPECT_TRUE(device.endDoc(ED_ABORTDOC));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_OUTOFMEMORY));
    // Cleared once for the next four calls; the check after them shows that none of them sets an
    // error, unlike sendPage and endDoc.
    EngSetLastError(0);
    EXPECT_EQ(device.disablePDEV(), 1);
    device.disableSurface();
    device.reset(nullptr);
    device.releaseJobResources();
    EXPECT_EQ(EngGetLastError(), 0u);
    EXPECT_EQ(device.enableRecordValue(), 0x1234);
    // Comparing the whole vector checks the order, that each call arrived once, and that nothing
    // else reached the device.
    EXPECT_EQ(log, (std::vector<std::string>{"sendPage", "endDoc 1", "disablePDEV", "disableSurface", "reset",
                                             "releaseJobResources"}));
}

TEST(ErrorDevice, HoldsNoSettingsAndCarriesItsOwnNames) {
    std::vector<std::string> log;
    GErrorDevice device(new RecordingDevice(log));
    // The recorder was built with "dev", "drv" and "port", so a name passed through from it would
    // fail here.
    EXPECT_EQ(device.deviceName(), RWWString(u"Error Device Name"));
    EXPECT_EQ(device.driverName(), RWWString(u"Error Model Name"));
    EXPECT_EQ(device.portName(), RWWString(u"Error Port Name"));
    EXPECT_EQ(device.printerHandle(), nullptr);
    EXPECT_EQ(device.engineDevice(), nullptr);
    EXPECT_EQ(device.currentSettings(), nullptr);
    EXPECT_EQ(device.buildDefaultSettings(), nullptr);
    EXPECT_EQ(device.createPrinterIdentity(), nullptr);
    EXPECT_EQ(device.devModeSettings(), nullptr);
    EXPECT_EQ(device.auxiliaryObject(), nullptr);
    EXPECT_EQ(device.removeFromList(nullptr, nullptr), 0);
    EXPECT_EQ(device.reservedCheck(1, 2), 0);
    // The answer is the error device itself, not the one it wraps.
    EXPECT_EQ(device.device(), &device);
}

// (The PDEV record's hand-over is seen through the entry points, in the
// driver's tests.)
TEST(ErrorDevice, OwnsTheDeviceItStandsFor) {
    // Declared outside the block so that it can still be read after the device is gone.
    std::vector<std::string> log;
    {
        GErrorDevice device(new RecordingDevice(log));
        EXPECT_TRUE(log.empty());
    }
    // Exactly one entry: the wrapped device is deleted once, and the destructor makes no other
    // recorded call on it first.
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));
    // With no device to pass on to, the forwarded calls answer 0 instead of the recorder's TRUE
    // and 1.
    GErrorDevice none(nullptr);
    EXPECT_FALSE(none.sendPage());
    EXPECT_EQ(none.disablePDEV(), 0);
}

TEST(ErrorDevice, TheFactoryWrapsWindowsDevicesOnly) {
    GOSFactoryNT factory;
    std::vector<std::string> log;
    // The raw pointer is kept for comparing and querying only. Once wrapped, the device belongs to
    // the error device and must not be deleted here.
    auto* nt = new RecordingDevice(log);
    GDevice* made = factory.createErrorDevice(nt);
    auto* errorDevice = dynamic_cast<GErrorDevice*>(made);
    // ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(errorDevice, nullptr);
    EXPECT_EQ(errorDevice->wrapped(), nt);
    // The device stood in for has a font-download table; the error device
    // realizes nothing and keeps none.
    EXPECT_NE(nt->fontDownloadTable(), nullptr);
    EXPECT_EQ(errorDevice->fontDownloadTable(), nullptr);
    // Nor a font database for the job.
    EXPECT_NE(nt->fontDatabase(), nullptr);
    EXPECT_EQ(errorDevice->fontDatabase(), nullptr);
    // Deletes the recorder too, so nt and errorDevice both dangle from here on.
    delete made;
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));

    // Not a GDeviceNT, so the factory hands back the same pointer unwrapped; the object stays on
    // the stack and owned by this test.
    GDevice plain;
    EXPECT_EQ(factory.createErrorDevice(&plain), &plain);
    // Null comes back as null, not as an error device around nothing.
    EXPECT_EQ(factory.createErrorDevice(nullptr), nullptr);
}

}  // namespace

