// DrvEnableDriver and DrvDisableDriver: the version and size checks, the
// DRVFN table, and undoing a start-up that failed at any step.
#include "driver/device.h"
#include "entry/driver_entry.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "entry/layer_startups.h"
#include "fonts/ftdtabse.h"
#include "fonts/ttflpool.h"
#include "platform/os_factory.h"
#include "platform/os_version.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "runtime/heap.h"
#include "runtime/memory_reserve.h"
#include "runtime/runtime.h"
#include "runtime/runtime_ids.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/winnt_test_support.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "framework/persistent_composite.h"

#include "engine/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include <stdexcept>

namespace {

// An enable record with room behind it, filled with a pattern so that any
// write shows.
struct Record {
    // The alignment lets the bytes be used as a DRVENABLEDATA, and the 64 bytes are more than the
    // record needs, so a write past its end lands in the pattern instead of in other memory.
    alignas(DRVENABLEDATA) unsigned char bytes[64];
    Record() { std::memset(bytes, 0xCD, sizeof bytes); }
    DRVENABLEDATA* data() { return reinterpret_cast<DRVENABLEDATA*>(bytes); }
    // True only while every byte still has the fill value. A refused or failed enable must leave
    // the caller's record exactly like this.
    bool untouched() const {
        for (unsigned char b : bytes) {
            if (b != 0xCD) return false;
        }
        return true;
    }
};

GProvider* basicSpooler() { return GProviderRegistry::instance().findProvider(platform::kBasicSpoolerName); }

// The run time itself is not checked here, because in the plain tests the test program keeps it
// running. DriverLifecycle::expectAllUndone() adds that check.
void expectNothingRunning() {
    EXPECT_FALSE(driver::driverEnabled());
    EXPECT_EQ(GOSFactory::instance(), nullptr);
    EXPECT_EQ(GDriverServer::instance(), nullptr);
    EXPECT_EQ(basicSpooler(), nullptr);
    EXPECT_EQ(GTTFontPool::instance(), nullptr);
    // The lock object can be reached even while the driver is off, so its created flag is what
    // tells the two states apart.
    EXPECT_FALSE(GFontDatabase::lock()->created);
    EXPECT_FALSE(runtime::memoryReserveEnabled());
    EXPECT_EQ(runtime::currentNewHandler(), nullptr);
}

TEST(DrvEnableDriver, VersionAndSizeChecks) {
    struct Case {
        ULONG version;
        ULONG size;
        bool accepted;
    } cases[] = {
        {0x1FFFF, sizeof(DRVENABLEDATA), false},
        {0, sizeof(DRVENABLEDATA), false},
        {DDI_DRIVER_VERSION_NT4, 11, false},
        // 12 bytes held the record with 32-bit pointers; here the table
        // pointer would not fit.
        {DDI_DRIVER_VERSION_NT4, 12, false},
        {DDI_DRIVER_VERSION_NT4, sizeof(DRVENABLEDATA) - 1, false},
        {DDI_DRIVER_VERSION_NT4, 0, false},
        {DDI_DRIVER_VERSION_NT4, sizeof(DRVENABLEDATA), true},
        {DDI_DRIVER_VERSION_SP3, sizeof(DRVENABLEDATA), true},
        {DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), true},
        {DDI_DRIVER_VERSION_NT5_01, 64, true},
    };
    // Refused cases must leave both the record and the services alone. Accepted ones must fill the
    // record and start everything, and are then disabled again, so that each case begins with a
    // driver that is off.
    for (const Case& c : cases) {
        Record r;
        BOOL ok = DrvEnableDriver(c.version, c.size, r.data());
        EXPECT_EQ(ok != FALSE, c.accepted) << std::hex << c.version << " " << std::dec << c.size;
        if (!ok) {
            EXPECT_TRUE(r.untouched()) << c.version << " " << c.size;
            expectNothingRunning();
        } else {
            // The driver reports its own version, 0x20000, whichever accepted version the engine
            // passed in. The engine's version is kept apart and read back through engineVersion().
            EXPECT_EQ(r.data()->iDriverVersion, 0x20000u);
            EXPECT_EQ(r.data()->c, 26u);
            EXPECT_EQ(r.data()->pdrvfn, driver::driverFunctions());
            // Nothing written past the record.
            for (std::size_t i = sizeof(DRVENABLEDATA); i < sizeof r.bytes; ++i) EXPECT_EQ(r.bytes[i], 0xCD);
            EXPECT_TRUE(driver::driverEnabled());
            EXPECT_EQ(driver::engineVersion(), c.version);
            EXPECT_NE(GTTFontPool::instance(), nullptr);
            EXPECT_TRUE(GFontDatabase::lock()->created);
            EXPECT_TRUE(runtime::memoryReserveHeld());
            ASSERT_NE(dynamic_cast<GOSFactoryNT*>(GOSFactory::instance()), nullptr);
            GOSVersion record;
            GOSFactory::instance()->osVersion(record);
            // The version given to DrvEnableDriver has to reach the services object too, since it
            // is read from there as well.
            EXPECT_EQ(record.engineVersion, c.version);
            EXPECT_NE(GDriverServer::instance(), nullptr);
            EXPECT_NE(dynamic_cast<GSpoolerProvider*>(basicSpooler()), nullptr);
            DrvDisableDriver();
            expectNothingRunning();
        }
        // Starts of the run time are counted, so the driver's stop takes back only its own start
        // and the one made by the test program remains.
        EXPECT_TRUE(runtime::runtimeRunning());  // the test program's start is kept
    }
    // The size is large enough here, so it is the null record alone that makes the call fail.
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), nullptr));
    expectNothingRunning();
}

TEST(DrvEnableDriver, TableHoldsTheTwentySixEntryPointsInTheirOrder) {
    struct Entry {
        ULONG index;
        PFN function;
    };
    // The index is the engine's number for the function and not its place in the table: the second
    // position, for example, holds index 7. The casts are needed because the entry points have
    // different signatures while the table has one pointer type.
    const Entry expected[] = {
        {0, reinterpret_cast<PFN>(&DrvEnablePDEV)},
        {7, reinterpret_cast<PFN>(&DrvResetPDEV)},
        {1, reinterpret_cast<PFN>(&DrvCompletePDEV)},
        {2, reinterpret_cast<PFN>(&DrvDisablePDEV)},
        {3, reinterpret_cast<PFN>(&DrvEnableSurface)},
        {4, reinterpret_cast<PFN>(&DrvDisableSurface)},
        {35, reinterpret_cast<PFN>(&DrvStartDoc)},
        {34, reinterpret_cast<PFN>(&DrvEndDoc)},
        {33, reinterpret_cast<PFN>(&DrvStartPage)},
        {32, reinterpret_cast<PFN>(&DrvSendPage)},
        {12, reinterpret_cast<PFN>(&DrvRealizeBrush)},
        {14, reinterpret_cast<PFN>(&DrvStrokePath)},
        {15, reinterpret_cast<PFN>(&DrvFillPath)},
        {16, reinterpret_cast<PFN>(&DrvStrokeAndFillPath)},
        {17, reinterpret_cast<PFN>(&DrvPaint)},
        {18, reinterpret_cast<PFN>(&DrvBitBlt)},
        {20, reinterpret_cast<PFN>(&DrvStretchBlt)},
        {19, reinterpret_cast<PFN>(&DrvCopyBits)},
        {23, reinterpret_cast<PFN>(&DrvTextOut)},
        {43, reinterpret_cast<PFN>(&DrvDestroyFont)},
        {47, reinterpret_cast<PFN>(&DrvFontManagement)},
        {24, reinterpret_cast<PFN>(&DrvEscape)},
        {25, reinterpret_cast<PFN>(&DrvDrawEscape)},
        {57, reinterpret_cast<PFN>(&DrvStartBanding)},
        {58, reinterpret_cast<PFN>(&DrvNextBand)},
        {13, reinterpret_cast<PFN>(&DrvDitherColor)},
    };
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    // The sizes must agree before the loop, which would otherwise read past the end of the
    // expected list.
    ASSERT_EQ(ded.c, sizeof expected / sizeof expected[0]);
    for (ULONG i = 0; i < ded.c; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, expected[i].index) << "position " << i + 1;
        EXPECT_EQ(ded.pdrvfn[i].pfn, expected[i].function) << "position " << i + 1;
    }
    DrvDisableDriver();
}

TEST(DrvEnableDriver, SecondEnableHandsOutTheTableAgainAndStartsNothingTwice) {
    DRVENABLEDATA first{}, second{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof first, &first));
    GTTFontPool* pool = GTTFontPool::instance();
    // The pool pointer alone could not show a service that was made twice and dropped again, so
    // the number of live blocks is compared as well.
    std::size_t live = runtime::liveBlockCount();
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof second, &second));
    EXPECT_EQ(second.pdrvfn, first.pdrvfn);
    EXPECT_EQ(GTTFontPool::instance(), pool);
    EXPECT_EQ(runtime::liveBlockCount(), live);
    // Enables are not counted: after two of them a single disable stops everything.
    DrvDisableDriver();
    expectNothingRunning();
    DrvDisableDriver();  // disabling a disabled driver does nothing
    expectNothingRunning();
}

// The tests below run the driver's own start and stop of the run time: they
// stop the test program's run time first and start it again afterwards.
class DriverLifecycle : public testing::Test {
protected:
    // Every start has to be matched by a stop before the run time is really down, hence the loop.
    // The block counts are taken after it, so they leave out whatever the run time gives back when
    // it stops.
    void SetUp() override {
        while (runtime::runtimeRunning()) runtime::stopRuntime();
        liveBlocks_ = runtime::liveBlockCount();
        engineBlocks_ = QVEng_LiveAllocations();
    }
    // The order matters. The probe and the allocation failures are switched off first, because a
    // test that ended early may have left them on and they would upset the calls below. The driver
    // goes next, then any remaining run time, and at last the layers are started again for the
    // tests that follow.
    void TearDown() override {
        driver::setStartupProbe(nullptr);
        QVEng_FailAllocationAfter(0, 0);
        if (driver::driverEnabled()) DrvDisableDriver();
        while (runtime::runtimeRunning()) runtime::stopRuntime();
        ASSERT_EQ(driver::startLayers(), 1);
    }
    // Stricter than expectNothingRunning(): the run time must be down too, and the heap and the
    // engine must hold exactly as many blocks as at the end of SetUp().
    void expectAllUndone() {
        expectNothingRunning();
        EXPECT_FALSE(runtime::runtimeRunning());
        EXPECT_EQ(runtime::liveBlockCount(), liveBlocks_);
        EXPECT_EQ(QVEng_LiveAllocations(), engineBlocks_);
    }

    std::size_t liveBlocks_ = 0;
    int64_t engineBlocks_ = 0;
};

// The probe is a plain function that receives just the step number, so the step that should fail
// is handed over in this global.
int g_faultStep = 0;

// The fault is a C++ exception. DrvEnableDriver has to catch it and answer FALSE, since its caller
// is told of a failure by the return value only.
void faultAtStep(int step) {
    if (step == g_faultStep) throw std::runtime_error("injected fault");
}

TEST_F(DriverLifecycle, EnableAndDisableStartAndStopTheRunTime) {
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    EXPECT_TRUE(runtime::runtimeRunning());
    DrvDisableDriver();
    expectAllUndone();
}

TEST_F(DriverLifecycle, FaultAtAnyStartUpStepAnswersFalseAndUndoesEverything) {
    driver::setStartupProbe(faultAtStep);
    // The last step is numbered kStepCount itself, so the loop includes it. Each round must end in
    // the same clean state, otherwise the next round would start from leftovers.
    for (int step = driver::kStepStartRuntime; step <= driver::kStepCount; ++step) {
        g_faultStep = step;
        Record r;
        EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), r.data())) << step;
        EXPECT_TRUE(r.untouched()) << step;
        expectAllUndone();
    }
    // No step has the number 0, so the probe stays installed but does not throw, and the enable
    // must succeed after all the failed ones.
    g_faultStep = 0;
    DRVENABLEDATA ded{};
    EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    DrvDisableDriver();
    expectAllUndone();
}

TEST_F(DriverLifecycle, RefusedEngineStartsNothing) {
    Record r;
    // 0x1FFFF is one below 0x20000, the version the driver reports. Unlike in the plain tests, the
    // run time is down here, so a start left behind by the refusal would show.
    EXPECT_FALSE(DrvEnableDriver(0x1FFFF, sizeof(DRVENABLEDATA), r.data()));
    EXPECT_TRUE(r.untouched());
    expectAllUndone();
}

TEST_F(DriverLifecycle, AllocationFailuresDuringStartUpAreUndone) {
    // Every allocation from the n-th on fails, for growing n, until the
    // start-up needs fewer allocations than that and succeeds.
    int failures = 0;
    // The loop is left by the break at the first success; 200 is just an upper bound that keeps it
    // finite.
    for (uint32_t n = 1; n < 200; ++n) {
        // The second argument chooses the kind of failure: 1 makes every allocation from the n-th
        // on fail, 0 makes the n-th fail alone.
        QVEng_FailAllocationAfter(n, 1);
        Record r;
        BOOL ok = DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), r.data());
        // The failures end here, before the disable and the checks, which must be able to
        // allocate.
        QVEng_FailAllocationAfter(0, 0);
        if (ok) {
            DrvDisableDriver();
            expectAllUndone();
            break;
        }
        ++failures;
        EXPECT_TRUE(r.untouched()) << n;
        expectAllUndone();
    }
    // At least one round has to fail, otherwise the injected failures never reached the start-up
    // and the test proved nothing.
    EXPECT_GT(failures, 0);
    EXPECT_FALSE(driver::driverEnabled());
}

// A layer whose class group cannot be registered (here: the exit list
// cannot grow for the group's exit callback) fails the enable, which undoes
// the layers started before it. Each allocation of the start-up fails once,
// alone, until the start-up needs fewer; an enable that succeeds has the
// classes of every layer.
TEST_F(DriverLifecycle, AFailedClassRegistrationFailsTheEnableAndUndoesIt) {
    // The size in bytes of an exit list with room for two growth steps. The test uses it to
    // recognise the one allocation that belongs to the growing list.
    const ULONG exitListGrowth =
        static_cast<ULONG>(2 * runtime::kExitTableGrowth * sizeof(runtime::ExitCallback));
    int registrationFailures = 0;
    bool enabled = false;
    for (uint32_t n = 1; n < 400 && !enabled; ++n) {
        QVEng_FailAllocationAfter(n, 0);
        Record r;
        enabled = DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), r.data());
        // Read directly after the enable, before the test allocates anything itself. After a
        // failed enable it is taken as the size of the request that was refused.
        const ULONG failedSize = QVEng_LastAllocationSize();
        QVEng_FailAllocationAfter(0, 0);
        if (enabled) {
            for (const char* name : {"GCountedPtr", "GPaperHandlingDevice", "GDynamicLibrary", "GCommandComposite",
                                     "GTransformAttribute", "GPrinter", "GSpoolerProvider", "GPJL"})
                EXPECT_TRUE(RWClassFactory::isRegistered(name)) << name << " after " << n;
            DrvDisableDriver();
        } else {
            // A failure of this size means that the exit list could not take a group's callback,
            // which is the case the test is about.
            if (failedSize == exitListGrowth) ++registrationFailures;
            EXPECT_TRUE(r.untouched()) << n;
            EXPECT_FALSE(RWClassFactory::isOpen()) << n;
        }
        expectAllUndone();
    }
    EXPECT_TRUE(enabled);
    // Just one allocation of the start-up has this size, and as n moves on by one each round, it
    // is refused exactly once.
    EXPECT_EQ(registrationFailures, 1);
}

// What exists when each start-up step begins.
struct Seen {
    bool factory, reserve, server, pool, fontLock, spooler;
};
std::vector<std::pair<int, Seen>> g_seen;

// Looks the services up without making any of them, so it can be called in the middle of a
// start-up or a shutdown.
Seen look() {
    return Seen{GOSFactory::instance() != nullptr, runtime::memoryReserveEnabled(),
                GDriverServer::instance() != nullptr, GTTFontPool::instance() != nullptr,
                GFontDatabase::lock()->created, basicSpooler() != nullptr};
}

void recordStep(int step) { g_seen.emplace_back(step, look()); }

TEST_F(DriverLifecycle, StartUpMakesTheServicesInOrder) {
    g_seen.clear();
    driver::setStartupProbe(recordStep);
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
    driver::setStartupProbe(nullptr);
    // The probe runs at the beginning of a step, so nothing reports the state after the last one.
    // This entry adds it by hand, numbered one past the last step.
    g_seen.emplace_back(driver::kStepCount + 1, look());
    // Each step sees everything the steps before it made, and nothing after.
    const bool expected[][6] = {
        // factory, reserve, server, pool, font lock, spooler
        {false, false, false, false, false, false},  // start run time
        {false, false, false, false, false, false},  // version check
        {false, false, false, false, false, false},  // fill table
        {false, false, false, false, false, false},  // services
        {true, false, false, false, false, false},   // memory reserve
        {true, true, false, false, false, false},    // driver server
        {true, true, true, false, false, false},     // font pool
        {true, true, true, true, false, false},      // font-database lock
        {true, true, true, true, true, false},       // spooler provider
        {true, true, true, true, true, true},        // done
    };
    ASSERT_EQ(g_seen.size(), sizeof expected / sizeof expected[0]);
    for (std::size_t i = 0; i < g_seen.size(); ++i) {
        const Seen& s = g_seen[i].second;
        const bool got[6] = {s.factory, s.reserve, s.server, s.pool, s.fontLock, s.spooler};
        // The items are compared in the order of the columns above, so item 2, for example, is the
        // driver server.
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], expected[i][k]) << "step " << g_seen[i].first << " item " << k;
    }
    GOSVersion record;
    GOSFactory::instance()->osVersion(record);
    // The system version has the major number in its high word: 0x40000 is 4 shifted left by 16.
    // The engine's own number is kept beside it unchanged.
    EXPECT_EQ(record.version, 0x40000u);
    EXPECT_EQ(record.engineVersion, DDI_DRIVER_VERSION_NT4);
    DrvDisableDriver();
    expectAllUndone();
}

// A device that notes, when it is deleted, what still exists.
std::vector<Seen> g_seenAtDeviceDeletion;

class WatchingDevice : public GDevice {
public:
    explicit WatchingDevice(HDEV engine) : engine_(engine) {}
    // The state is noted inside the destructor, the last moment at which a device could still use
    // the services.
    ~WatchingDevice() override { g_seenAtDeviceDeletion.push_back(look()); }
    HDEV engineDevice() const override { return engine_; }

private:
    HDEV engine_;
};

class DeviceFactory : public GOSFactoryNT {
public:
    // An identity of another kind makes the cast give null, and then no device is made.
    GDevice* createDevice(GPrinterIdentity* identity) override {
        auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
        return nt ? new WatchingDevice(nt->engineDevice()) : nullptr;
    }
};

TEST_F(DriverLifecycle, ShutDownDeletesDevicesFirst) {
    winnttest::ScratchPrinter printer;
    DRVENABLEDATA ded{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    new DeviceFactory;  // takes the place of the driver's services
    {
        // A new device is loaded from the printer's data file, so an empty root is stored first.
        // The inner block closes the stream before the server opens the file.
        MPersistentComposite root;
        std::unique_ptr<GStreamHolder> out(
            GOSFactory::instance()->openOutputFile(u"\\SystemRoot\\Printer\\data-file.bin", 1));
        ASSERT_NE(out->outputStream(), nullptr);
        recursiveSaveOn(*out->outputStream(), &root);
    }
    // Two devices: one registered, one the spare.
    g_seenAtDeviceDeletion.clear();
    GDriverServer* server = GDriverServer::instance();
    ASSERT_NE(server, nullptr);
    uint32_t a = 0, b = 0;
    ASSERT_NE(server->registerDevice(new GPrinterIdentityNT(printer.handle(), u"Printer", printer.device()), a),
              nullptr);
    ASSERT_NE(server->registerDevice(new GPrinterIdentityNT(printer.handle(), u"Printer", printer.device()), b),
              nullptr);
    // Returning b while a is still registered makes it the spare, so the disable meets both kinds
    // of device.
    server->unregisterDevice(b);
    DrvDisableDriver();
    // Both devices must have been deleted by now. An empty list would let the loop below pass
    // without checking anything.
    ASSERT_EQ(g_seenAtDeviceDeletion.size(), 2u);
    for (const Seen& s : g_seenAtDeviceDeletion) {
        EXPECT_TRUE(s.factory && s.reserve && s.server && s.pool && s.fontLock && s.spooler)
            << "devices go before every other service";
    }
    expectAllUndone();
}

}  // namespace
