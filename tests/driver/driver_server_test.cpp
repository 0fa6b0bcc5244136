// The driver server: handles, the spare device, loading a new device's
// stored objects, error 501, reclaim mode and shutdown, with devices that
// count their destruction.
#include "winnt/winnt_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "classlib/persist.h"
#include "driver/device.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "engine/testing.h"
#include "fonts/ttflpool.h"
#include "framework/class_ids.h"
#include "graphics/document_command.h"
#include "framework/object_registry.h"
#include "framework/persistent_composite.h"
#include "platform/os_factory.h"
#include "runtime/memory_reserve.h"
#include "runtime/report_error.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_identity_nt.h"

namespace {

using winnttest::ScratchPrinter;

// --- Stored objects of a printer's data file -------------------------------------------------

inline constexpr RWCollectableId kPeripheralStubId = 0x5C01;
// The two ids must differ, because a stored object is made again by looking up its class id in the
// class factory.
inline constexpr RWCollectableId kMapStubId = 0x5C02;

// Stands for the root of the peripheral chain.
class PeripheralStub : public GObject {
public:
    PeripheralStub() = default;
    // The id given here is what the loader goes by: it tells the chain root and the different maps
    // apart.
    explicit PeripheralStub(const uint32_t& id) : GObject(id) {}
    GObject* newSpecies() const override { return new PeripheralStub; }
    GObject* copy() const override { return new PeripheralStub(*this); }
    RWCollectableId isA() const override { return kPeripheralStubId; }
    // The stub claims to be a GPeripheral without deriving from it. The server asks isKindOf()
    // before it takes a stored object, so this answer is enough to be accepted.
    bool isKindOf(RWCollectableId id) const override {
        return id == kPeripheralStubId || id == classid::GPeripheral || GObject::isKindOf(id);
    }
    static RWCollectable* create() { return new PeripheralStub; }
};

// Stands for a resource mapping list.
class MapStub : public GObject {
public:
    MapStub() = default;
    explicit MapStub(const uint32_t& id) : GObject(id) {}
    GObject* newSpecies() const override { return new MapStub; }
    GObject* copy() const override { return new MapStub(*this); }
    RWCollectableId isA() const override { return kMapStubId; }
    // Claims the list's class in the same way, so one stub can serve as the form map, the tray map
    // and the source map.
    bool isKindOf(RWCollectableId id) const override {
        return id == kMapStubId || id == classid::GResourceMappingList || GObject::isKindOf(id);
    }
    static RWCollectable* create() { return new MapStub; }
};

const framework::GClassRegistration kStubClasses[] = {
    {kPeripheralStubId, "QVTestPeripheralStub", &PeripheralStub::create},
    {kMapStubId, "QVTestMapStub", &MapStub::create},
};
// The group has to be a global, since SetUp() passes it as a template argument to name the
// function that unregisters it.
framework::GClassGroup g_stubClasses(kStubClasses);

// --- Devices and identities that count ------------------------------------------------------------

int g_devicesMade = 0;
int g_devicesDeleted = 0;
// The counts are globals because they are read after the objects they count have been deleted.
int g_identitiesDeleted = 0;
int g_jobReleases = 0;
int g_flushes = 0;

class CountedIdentity : public GPrinterIdentityNT {
public:
    using GPrinterIdentityNT::GPrinterIdentityNT;
    ~CountedIdentity() override { ++g_identitiesDeleted; }
};

class CountedDevice : public GDevice {
public:
    explicit CountedDevice(const GPrinterIdentityNT& identity) { take(identity); }
    ~CountedDevice() override { ++g_devicesDeleted; }

    // A spare that is used again gets its new printer and engine handles here. An identity of
    // another kind is counted but leaves the old values in place.
    void reset(GPrinterIdentity* identity) override {
        ++resets;
        if (auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity)) take(*nt);
    }
    void releaseJobResources() override { ++g_jobReleases; }
    // The server reads a nonzero answer as memory freed by the device, so the reclaim test
    // controls the outcome through the frees member.
    int32_t reservedFlag() override { return frees; }
    // Builds an identity from the device's current values. The server deletes it after use, which
    // is why it shows up in the count of deleted identities.
    GPrinterIdentity* createPrinterIdentity() override {
        return new CountedIdentity(printer_, deviceName(), driver_, portName(), engine_);
    }
    HANDLE printerHandle() const override { return printer_; }
    HDEV engineDevice() const override { return engine_; }

    int resets = 0;
    int32_t frees = 0;

private:
    void take(const GPrinterIdentityNT& identity) {
        printer_ = identity.printer();
        engine_ = identity.engineDevice();
        driver_ = identity.driverName();
        setDeviceName(identity.deviceName());
        setPortName(identity.portName());
    }
    HANDLE printer_ = nullptr;
    HDEV engine_ = nullptr;
    RWWString driver_;
};

class TestFactory : public GOSFactoryNT {
public:
    GDevice* createDevice(GPrinterIdentity* identity) override {
        auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
        // With refuse set the factory acts like a system that cannot make the device. Refused
        // calls are not counted, so g_devicesMade can be compared with the deletions.
        if (!nt || refuse) return nullptr;
        ++g_devicesMade;
        return new CountedDevice(*nt);
    }
    bool refuse = false;
};

class CountingPool : public GTTFontPool {
public:
    // Installs the counting pool as the shared instance, so that the server's flushes arrive here.
    // The fixture removes it with destroySingleton().
    static void make() { setInstance(new CountingPool); }
    void flush() override { ++g_flushes; }
};

std::vector<uint16_t> g_reports;
void captureReport(int, uint16_t id, const char*, int, const char*) { g_reports.push_back(id); }

class DriverServerTest : public ::testing::Test {
protected:
    // The stub classes must be registered before a device is loaded, or the stored objects could
    // not be made again. The counters are set back because all tests share them, and the old
    // reporter is kept for TearDown().
    void SetUp() override {
        ASSERT_TRUE(g_stubClasses.registerClasses(&framework::unregisterGroup<g_stubClasses>));
        g_devicesMade = g_devicesDeleted = g_identitiesDeleted = g_jobReleases = g_flushes = 0;
        g_reports.clear();
        previousReporter_ = runtime::setErrorReporter(&captureReport);
        CountingPool::make();
        server_ = new GDriverServer;
        writeDataFile(printer, true);
    }
    // The server goes first because it deletes the devices it still holds, and only then can the
    // number made equal the number deleted. The handle function is static and would otherwise stay
    // in force for later tests.
    void TearDown() override {
        delete server_;
        EXPECT_EQ(GDriverServer::instance(), nullptr);
        GDriverServer::setHandleFunction(nullptr);
        GTTFontPool::destroySingleton();
        runtime::setErrorReporter(previousReporter_);
        EXPECT_EQ(g_devicesDeleted, g_devicesMade) << "every device is deleted";
    }

    // The stored printer object: chain root 353, maps 191 and 84, and the
    // source map 194 when asked.
    void writeDataFile(const ScratchPrinter& target, bool withSourceMap) {
        MPersistentComposite root;
        root.insert(new PeripheralStub(driver::kStoredChainRoot));
        root.insert(new MapStub(driver::kStoredFormMap));
        root.insert(new MapStub(driver::kStoredOsTrayMap));
        if (withSourceMap) root.insert(new MapStub(driver::kStoredSourceMap));
        RWWString file;
        winnttest::PrinterOf of(target.handle(), target.device());
        factory.printerDataFileName(file, &of);
        std::unique_ptr<GStreamHolder> out(factory.openOutputFile(file, 1));
        ASSERT_NE(out->outputStream(), nullptr);
        recursiveSaveOn(*out->outputStream(), &root);
        ASSERT_TRUE(out->outputStream()->good());
    }

    // The printer information is set before the identity is built, because the driver name and the
    // port that the tests find again come from it.
    GPrinterIdentity* identityFor(const ScratchPrinter& target, const char* driverName) {
        QVEng_SetPrinterInfo(target.handle(), driverName, "LPT1:", nullptr);
        return new CountedIdentity(target.handle(), u"Printer", target.device());
    }

    // The server takes the identity over and deletes it, also when no device comes back, so the
    // caller must not touch it afterwards.
    GDevice* enable(const ScratchPrinter& target, const char* driverName, uint32_t& handle) {
        return server_->registerDevice(identityFor(target, driverName), handle);
    }

    TestFactory factory;
    ScratchPrinter printer;
    GDriverServer* server_ = nullptr;
    runtime::ErrorReporter previousReporter_ = nullptr;
};

TEST_F(DriverServerTest, IsTheInstanceAndTheReclaimHook) {
    EXPECT_EQ(GDriverServer::instance(), server_);
    // While a server exists, create() hands it out and makes no second one.
    EXPECT_EQ(GDriverServer::create(), server_);
    uint32_t handle = 0;
    enable(printer, "Driver A", handle);
    server_->unregisterDevice(handle);
    ASSERT_NE(server_->spareDevice(), nullptr);
    // The call goes to the run time and not to the server, so it shows that the server has
    // installed its hook there.
    EXPECT_TRUE(runtime::reclaimDriverServerMemory()) << "the spare is given up";
    EXPECT_EQ(server_->spareDevice(), nullptr);
    EXPECT_EQ(g_devicesDeleted, 1);
}

TEST_F(DriverServerTest, NewDeviceTakesTheStoredObjects) {
    uint32_t handle = 0;
    GDevice* device = enable(printer, "Driver A", handle);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(g_devicesMade, 1);
    EXPECT_EQ(g_identitiesDeleted, 1) << "the server deletes the identity";
    ASSERT_NE(device->rootPeripheral(), nullptr);
    EXPECT_EQ(device->rootPeripheral()->id(), driver::kStoredChainRoot);
    ASSERT_NE(device->formMap(), nullptr);
    EXPECT_EQ(device->formMap()->id(), driver::kStoredFormMap);
    ASSERT_NE(device->osTrayMap(), nullptr);
    EXPECT_EQ(device->osTrayMap()->id(), driver::kStoredOsTrayMap);
    ASSERT_NE(device->sourceMap(), nullptr);
    EXPECT_EQ(device->sourceMap()->id(), driver::kStoredSourceMap);
    EXPECT_EQ(device->portName().str(), u"LPT1:");
    EXPECT_EQ(server_->findDevice(handle), device);
    // The handle after the valid one was never given out, and 0 stands for no handle, so neither
    // finds a device.
    EXPECT_EQ(server_->findDevice(handle + 1), nullptr);
    EXPECT_EQ(server_->findDevice(0), nullptr);
    uint32_t found = 0;
    EXPECT_EQ(server_->handleOfDevice(device, found), 1);
    EXPECT_EQ(found, handle);
    // Stored document starts find the device through the server.
    found = 0;
    EXPECT_TRUE(graphics::deviceHandle(device, found));
    EXPECT_EQ(found, handle);
    EXPECT_EQ(graphics::deviceForHandle(handle), device);
    server_->unregisterDevice(handle);
    EXPECT_FALSE(graphics::deviceHandle(device, found));
    EXPECT_EQ(graphics::deviceForHandle(handle), nullptr);
}

TEST_F(DriverServerTest, MissingSourceMapAndWrongKinds) {
    // This writes the file again without the source map, replacing the one made by SetUp().
    writeDataFile(printer, false);
    uint32_t handle = 0;
    GDevice* device = enable(printer, "Driver A", handle);
    ASSERT_NE(device, nullptr);
    // Without a stored source map the device gets an empty list of id 194,
    // when the class factory knows the list's class.
    if (GObject* sources = device->sourceMap()) {
        EXPECT_EQ(sources->id(), driver::kStoredSourceMap);
        EXPECT_TRUE(sources->isKindOf(classid::GResourceMappingList));
        EXPECT_EQ(sources->entries(), 0u);
    }
    server_->unregisterDevice(handle);
    // The spare has to go. Otherwise the next enable with the same driver name would reuse it and
    // the new file would not be read.
    server_->deleteSpares();

    // Objects of the wrong kind are not taken.
    MPersistentComposite root;
    // The ids are the expected ones but the kinds are swapped, so a device without these objects
    // shows that the kind is checked as well.
    root.insert(new MapStub(driver::kStoredChainRoot));
    root.insert(new PeripheralStub(driver::kStoredFormMap));
    RWWString file;
    winnttest::PrinterOf of(printer.handle(), printer.device());
    factory.printerDataFileName(file, &of);
    {
        std::unique_ptr<GStreamHolder> out(factory.openOutputFile(file, 1));
        recursiveSaveOn(*out->outputStream(), &root);
    }
    device = enable(printer, "Driver A", handle);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->rootPeripheral(), nullptr);
    EXPECT_EQ(device->formMap(), nullptr);
    EXPECT_EQ(device->osTrayMap(), nullptr);
    server_->unregisterDevice(handle);
}

TEST_F(DriverServerTest, DeviceThatCannotBeMadeOrLoaded) {
    // Starts at 7 so that the 0 expected after the failure can only have been written by the
    // server.
    uint32_t handle = 7;
    factory.refuse = true;
    EXPECT_EQ(enable(printer, "Driver A", handle), nullptr);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(g_identitiesDeleted, 1);
    factory.refuse = false;

    struct Case {
        const char* name;
        std::string bytes;
        bool remove;
    } cases[] = {
        {"missing", "", true},
        {"empty", "", false},
        {"garbage", "not an object stream", false},
        {"cut short", "", false},
    };
    // The last case: a valid file cut in the middle.
    writeDataFile(printer, true);
    std::string whole = printer.read("Printer/data-file.bin");
    // Half of a valid file begins like a good one and ends too early, so the loader fails part of
    // the way through and not at the start.
    cases[3].bytes = whole.substr(0, whole.size() / 2);
    for (const Case& c : cases) {
        std::string path = printer.folder() + "/data-file.bin";
        if (c.remove) std::remove(path.c_str());
        else std::ofstream(path, std::ios::binary) << c.bytes;
        // The count is compared before and after, because the device is made before its file is
        // read and has to be deleted again when the loading fails.
        int deletedBefore = g_devicesDeleted;
        EXPECT_EQ(enable(printer, "Driver A", handle), nullptr) << c.name;
        EXPECT_EQ(g_devicesDeleted, deletedBefore + 1) << c.name << ": the device made is deleted";
        EXPECT_EQ(server_->deviceCount(), 0u);
    }
    // One identity from the refused device and four from the cases make five; a failure does not
    // keep the server from deleting them.
    EXPECT_EQ(g_identitiesDeleted, 5);
    EXPECT_EQ(server_->registerDevice(nullptr, handle), nullptr);
}

TEST_F(DriverServerTest, DistinctHandlesEvenWhenAddressesCollide) {
    // With 5 as the answer for every address the handles collide, and the server counts up to the
    // next free one: 5, then 6, then 7.
    GDriverServer::setHandleFunction([](const void*) -> uint32_t { return 5; });
    uint32_t a = 0, b = 0, c = 0;
    GDevice* da = enable(printer, "Driver A", a);
    GDevice* db = enable(printer, "Driver A", b);
    GDevice* dc = enable(printer, "Driver A", c);
    ASSERT_TRUE(da && db && dc);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(server_->findDevice(6), db);
    // Taking out the middle device must not hide the others, even though the handle of the third
    // was found by stepping past this one.
    server_->unregisterDevice(b);
    EXPECT_EQ(server_->findDevice(5), da);
    EXPECT_EQ(server_->findDevice(7), dc);
    server_->unregisterDevice(a);
    server_->unregisterDevice(c);

    // 0 is never a handle, and 0xFFFFFFFF is followed by 1.
    GDriverServer::setHandleFunction([](const void*) -> uint32_t { return 0; });
    GDevice* zero = enable(printer, "Driver B", a);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(a, 1u);
    // The first device gets 0xFFFFFFFF itself. For the second that is taken, the count wraps past
    // 0 to 1, which the device in a still holds, so it ends at 2.
    GDriverServer::setHandleFunction([](const void*) -> uint32_t { return 0xFFFFFFFFu; });
    enable(printer, "Driver C", b);
    enable(printer, "Driver D", c);
    EXPECT_EQ(b, 0xFFFFFFFFu);
    EXPECT_EQ(c, 2u);
    for (uint32_t h : {a, b, c}) server_->unregisterDevice(h);
    EXPECT_TRUE(g_reports.empty());

    // The upper part of the address, 0x1234, plays no role. The low 32 bits are 0x56789ABC, and
    // their high half, 0x5678, is mixed into the low half, which gives 0x5678CCC4.
    EXPECT_EQ(GDriverServer::defaultHandle(reinterpret_cast<void*>(0x123456789ABCull)), 0x56789ABCu ^ 0x5678u);
}

TEST_F(DriverServerTest, SpareIsReusedForTheSameDriverName) {
    uint32_t a = 0, b = 0;
    GDevice* first = enable(printer, "Driver A", a);
    ASSERT_NE(first, nullptr);
    // The returned device is kept and not deleted, so the next enable with the same driver name
    // can do without making and loading one.
    server_->unregisterDevice(a);
    EXPECT_EQ(server_->spareDevice(), first);
    EXPECT_EQ(g_jobReleases, 1) << "a device put aside gives up its job resources";

    GDevice* again = enable(printer, "Driver A", b);
    EXPECT_EQ(again, first);
    EXPECT_EQ(g_devicesMade, 1) << "no new device is made or loaded";
    EXPECT_EQ(static_cast<CountedDevice*>(again)->resets, 1);
    EXPECT_EQ(server_->spareDevice(), nullptr);
    // Three in all: one identity from each of the two enables, and one made from the spare to
    // compare the driver names.
    EXPECT_EQ(g_identitiesDeleted, 3) << "the identity and the spare's copy";
    server_->unregisterDevice(b);

    // Another driver name: a new device; the old one stays the spare until
    // the new one replaces it.
    GDevice* other = enable(printer, "Driver B", a);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(g_devicesMade, 2);
    EXPECT_EQ(server_->spareDevice(), first);
    EXPECT_EQ(g_devicesDeleted, 0);
    // There is room for one spare only, so the device returned now pushes out the first one, which
    // is deleted.
    server_->unregisterDevice(a);
    EXPECT_EQ(server_->spareDevice(), other);
    EXPECT_EQ(g_devicesDeleted, 1);
}

TEST_F(DriverServerTest, UnknownHandleIsError501OutsideReclaimMode) {
    uint32_t a = 0, b = 0;
    enable(printer, "Driver A", a);
    enable(printer, "Driver A", b);
    server_->unregisterDevice(a);
    EXPECT_TRUE(g_reports.empty());
    // The handle was good a moment ago, but returning the device removed it from the table, so a
    // second return counts as unknown.
    server_->unregisterDevice(a);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], 501);
    EXPECT_EQ(server_->deviceCount(), 1u) << "nothing else changes";
    EXPECT_NE(server_->spareDevice(), nullptr);
    server_->enterReclaimMode();
    server_->unregisterDevice(12345);
    EXPECT_EQ(g_reports.size(), 1u) << "no report in reclaim mode";
    server_->unregisterDevice(b);
}

TEST_F(DriverServerTest, LastDeviceFlushesTheTrueTypePoolOnce) {
    uint32_t a = 0, b = 0;
    enable(printer, "Driver A", a);
    enable(printer, "Driver A", b);
    server_->unregisterDevice(a);
    EXPECT_EQ(g_flushes, 0);
    // The pool is flushed when the table becomes empty. The return of a did not do so because b
    // was still registered.
    server_->unregisterDevice(b);
    EXPECT_EQ(g_flushes, 1);
    // The table is empty here as well, but an unknown handle removes no device and so causes no
    // second flush.
    server_->unregisterDevice(b);  // unknown now
    EXPECT_EQ(g_flushes, 1);
}

TEST_F(DriverServerTest, ReclaimModeDeletesReturnedDevicesUntilNoneIsLeft) {
    uint32_t a = 0, b = 0, c = 0;
    enable(printer, "Driver A", a);
    enable(printer, "Driver A", b);
    enable(printer, "Driver A", c);
    server_->unregisterDevice(a);
    ASSERT_NE(server_->spareDevice(), nullptr);
    server_->enterReclaimMode();
    EXPECT_TRUE(server_->reclaimMode());
    EXPECT_EQ(server_->spareDevice(), nullptr) << "entering deletes the spares";
    EXPECT_EQ(g_devicesDeleted, 1);
    // In reclaim mode a returned device is deleted and not put aside. The mode itself goes on
    // because c is still registered.
    server_->unregisterDevice(b);
    EXPECT_EQ(g_devicesDeleted, 2) << "deleted at once";
    EXPECT_EQ(server_->spareDevice(), nullptr);
    EXPECT_TRUE(server_->reclaimMode());
    server_->unregisterDevice(c);
    EXPECT_EQ(g_devicesDeleted, 3);
    EXPECT_FALSE(server_->reclaimMode()) << "the table became empty";
    EXPECT_EQ(g_flushes, 1);
    // A spare is kept again.
    enable(printer, "Driver A", a);
    server_->unregisterDevice(a);
    EXPECT_NE(server_->spareDevice(), nullptr);
}

TEST_F(DriverServerTest, ReclaimingMemory) {
    uint32_t a = 0, b = 0;
    GDevice* first = enable(printer, "Driver A", a);
    enable(printer, "Driver A", b);
    server_->unregisterDevice(b);
    EXPECT_EQ(server_->reclaimMemory(), 1) << "the spare goes";
    EXPECT_EQ(server_->reclaimMemory(), 0) << "nothing to free";
    // The spare is gone already, so the answer 1 below can only come from asking the registered
    // device.
    static_cast<CountedDevice*>(first)->frees = 1;
    EXPECT_EQ(server_->reclaimMemory(), 1) << "a device freed memory";
    static_cast<CountedDevice*>(first)->frees = 0;
    // The out-of-memory step: nothing freed, so reclaim mode starts.
    EXPECT_FALSE(driver::reclaimDriverServerMemory());
    // When neither a spare nor a device gives anything back, the call answers false and the server
    // changes to reclaim mode, so that devices returned later free their memory.
    EXPECT_TRUE(server_->reclaimMode());
    // The last device is deleted on its return and the mode ends with the empty table, so no spare
    // is left for the check below.
    server_->unregisterDevice(a);
    EXPECT_FALSE(server_->reclaimMode());
    EXPECT_EQ(server_->deleteSpares(), 0);
}

TEST_F(DriverServerTest, ShutdownDeletesSparesThenRegisteredDevices) {
    uint32_t a = 0, b = 0, c = 0;
    enable(printer, "Driver A", a);
    enable(printer, "Driver A", b);
    enable(printer, "Driver B", c);
    server_->unregisterDevice(c);
    EXPECT_EQ(server_->deleteSpares(), 1);
    EXPECT_EQ(g_devicesDeleted, 1);
    EXPECT_EQ(server_->deleteSpares(), 0);
    // Returning c has already released job resources once, so the two releases expected from a and
    // b are counted from here.
    int releases = g_jobReleases;
    // Clears the registered devices without their handles being returned; the old handle a finds
    // nothing afterwards.
    server_->clearTables();
    EXPECT_EQ(g_devicesDeleted, 3);
    EXPECT_EQ(g_jobReleases, releases + 2) << "registered devices give up their job resources first";
    EXPECT_EQ(server_->deviceCount(), 0u);
    EXPECT_EQ(server_->findDevice(a), nullptr);
    // The server works on after being cleared.
    enable(printer, "Driver A", a);
    EXPECT_EQ(server_->deviceCount(), 1u);
    // Deleting the server deletes what it holds (TearDown).
}

TEST_F(DriverServerTest, PrinterObjectsAreNeverMadeHere) {
    // The 3 must be overwritten with 0. The identity passed in is deleted although no printer
    // object is made.
    uint32_t handle = 3;
    EXPECT_EQ(server_->registerPrinterObject(identityFor(printer, "Driver A"), handle), nullptr);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(g_identitiesDeleted, 1);
    EXPECT_EQ(server_->findPrinterObject(1), nullptr);
    EXPECT_EQ(server_->printerObjectCount(), 0u);
    uint32_t found = 0;
    EXPECT_EQ(server_->handleOfPrinterObject(nullptr, found), 0);
}

TEST_F(DriverServerTest, PdevThatIsNotEnabledGivesItsDeviceBack) {
    QVEng_SetPrinterInfo(printer.handle(), "Driver A", "LPT1:", nullptr);
    // An array and not a literal, because the entry point takes the name as a pointer to writable
    // characters.
    char16_t name[] = u"Printer";
    // There is no device mode and every buffer has size 0, so the call fails, but only after the
    // device was made and registered. It then has to return the device as a normal disable would.
    EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, printer.device(), name,
                            printer.handle()),
              nullptr);
    EXPECT_EQ(g_devicesMade, 1);
    EXPECT_EQ(server_->deviceCount(), 0u) << "the device does not stay registered";
    EXPECT_NE(server_->spareDevice(), nullptr);
    // The device was the only one registered, so giving it back emptied the table and flushed the
    // pool.
    EXPECT_EQ(g_flushes, 1);
    EXPECT_TRUE(g_reports.empty());
    // The next PDEV of the driver reuses it.
    EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, printer.device(), name,
                            printer.handle()),
              nullptr);
    EXPECT_EQ(g_devicesMade, 1);
}

TEST(DriverServerLife, ANewServerReplacesTheOldOne) {
    GDriverServer* first = GDriverServer::create();
    ASSERT_NE(first, nullptr);
    // The constructor makes the new object the instance, even while another server holds that
    // place.
    GDriverServer* second = new GDriverServer;
    EXPECT_EQ(GDriverServer::instance(), second);
    delete second;
    EXPECT_EQ(GDriverServer::instance(), nullptr);
    // Deleting the server also takes back the lookup used by stored documents and the run time's
    // hook, so neither can call into a deleted object.
    EXPECT_EQ(graphics::deviceForHandle(1), nullptr);
    EXPECT_FALSE(runtime::reclaimDriverServerMemory()) << "no server, no hook";
}

}  // namespace
