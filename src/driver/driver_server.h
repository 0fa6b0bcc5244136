// GDriverServer: the driver-wide owner of every device. It hands each new
// PDEV a device under a numeric handle, finds the device again from the
// handle, takes it back when the PDEV goes and keeps the last one returned
// as a spare, which the next PDEV for a printer of the same driver reuses
// instead of building and loading a new device. Under memory pressure it
// gives up its spares, and in reclaim mode it deletes returned devices at
// once (until no device is registered any more).
//
// Devices are kept as their printer data. A second table of the same form
// is kept for printer objects; this driver's services make none, but
// clearing and deleting the server treat it like the device table.
//
// Every table operation runs under that table's lock; objects are deleted
// only after the lock is let go.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"
#include "platform/semaphore.h"

class GDevice;
class GObject;
class GPrinterData;
class GPrinterIdentity;

namespace driver {
// Source name of the server in error reports.
inline constexpr const char* kDriverServerSource = "drvrsrvr";
// Buckets of a handle table (bucket = handle modulo this).
inline constexpr uint32_t kHandleBuckets = 64;
// Stored objects of the printer's data file that a new device takes.
inline constexpr uint32_t kStoredChainRoot = 353;
inline constexpr uint32_t kStoredFormMap = 191;
inline constexpr uint32_t kStoredOsTrayMap = 84;
inline constexpr uint32_t kStoredSourceMap = 194;
}  // namespace driver

class GDriverServer : public GHeapObject {
public:
    // Makes both locks and becomes the instance (a server made before is
    // deleted); the run time's exit callbacks delete it at unload.
    GDriverServer();
    GDriverServer(const GDriverServer&) = delete;
    GDriverServer& operator=(const GDriverServer&) = delete;
    // Clears both tables, deletes both spares and both locks.
    virtual ~GDriverServer();

    // The server, or null before one was made.
    static GDriverServer* instance();
    // Makes the server when there is none; answers the instance (null when
    // memory ran out).
    static GDriverServer* create();

    // A device for the printer: the spare when its printer has the same
    // driver, else a new device from the operating-system services loaded
    // with the printer's stored objects. The handle comes back in `handle`.
    // The identity is deleted in every case. Null when no device could be
    // made or loaded.
    GDevice* registerDevice(GPrinterIdentity* identity, uint32_t& handle);
    // The device of a handle, or null.
    GDevice* findDevice(uint32_t handle);
    // Takes the device back: it becomes the spare (the previous spare is
    // deleted), or is deleted in reclaim mode. An unknown handle outside
    // reclaim mode is internal error 501. When this empties the table the
    // TrueType file pool is flushed and reclaim mode ends.
    void unregisterDevice(uint32_t handle);

    // Marks the device of the handle aborted and puts an error device (made
    // by the operating-system services) in its place, under the same handle;
    // the error device owns the device it stands for. Answers the device now
    // registered under the handle: the error device, the device itself when
    // the services made none, or null for an unknown handle. Nothing in the
    // driver calls it.
    GDevice* replaceWithErrorDevice(uint32_t handle);

    // The printer-object table: register (a printer object made by the
    // operating-system services, or the spare; the identity is deleted),
    // find and unregister like the device table.
    GObject* registerPrinterObject(GPrinterIdentity* identity, uint32_t& handle);
    GObject* findPrinterObject(uint32_t handle);
    void unregisterPrinterObject(uint32_t handle);

    // Reverse lookups: 1 and the handle of a registered object, or 0.
    int handleOfDevice(const GPrinterData* device, uint32_t& handle);
    int handleOfPrinterObject(const GObject* object, uint32_t& handle);

    // 1 when a spare was deleted, else 0.
    int deleteSpares();
    // Deletes every registered object of both tables (devices first give up
    // their job resources).
    void clearTables();
    // 1 when the spares or a device freed memory, else 0.
    int reclaimMemory();
    // Deletes the spares; returned devices are deleted from now on until the
    // device table is empty.
    void enterReclaimMode();

    // Inspection.
    uint32_t deviceCount() const { return devices_.count; }
    uint32_t printerObjectCount() const { return printerObjects_.count; }
    const GPrinterData* spareDevice() const { return spareDevice_; }
    bool reclaimMode() const { return reclaimMode_ != 0; }

    // How a handle is derived from an object's address; tests replace it to
    // force collisions. Null puts the default back. Answers the previous.
    using HandleFunction = uint32_t (*)(const void* address);
    static HandleFunction setHandleFunction(HandleFunction function);
    static uint32_t defaultHandle(const void* address);

private:
    struct Entry;
    struct Table {
        Entry** buckets = nullptr;
        uint32_t count = 0;
    };

    // Inserts under a new handle; false when memory ran out.
    static bool insert(Table& table, void* object, uint32_t& handle);
    // Unlinks the entry of the handle and answers its object, or null.
    static void* remove(Table& table, uint32_t handle);
    static void* find(const Table& table, uint32_t handle);
    static bool contains(const Table& table, uint32_t handle);
    static bool handleOf(const Table& table, const void* object, uint32_t& handle);
    // Unlinks every entry, handing each object to `visit`, and frees the
    // buckets.
    template <class Visit>
    static void drain(Table& table, Visit visit);
    template <class Visit>
    static void forEach(const Table& table, Visit visit);

    // Restores the printer's stored objects into a new device.
    bool loadStoredObjects(GPrinterData* device);

    GLockCell deviceLock_;
    GLockCell printerObjectLock_;
    Table devices_;
    Table printerObjects_;
    GPrinterData* spareDevice_ = nullptr;
    GObject* sparePrinterObject_ = nullptr;
    int32_t reclaimMode_ = 0;
};

namespace driver {
// The out-of-memory step: the server frees memory, and when nothing could
// be freed it enters reclaim mode. True when something was freed. Installed
// as the run time's reclaim hook while a server exists.
bool reclaimDriverServerMemory();
}  // namespace driver
