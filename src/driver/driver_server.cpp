/*
 * Keeps the process-wide registry that gives devices and printer objects their 32-bit handles,
 * with one hash table and one lock for each kind. Registering takes a parked spare if it can,
 * otherwise asks the OS factory for a new object, and then inserts it. Unregistering removes the
 * entry and parks the object as the next spare. When memory must be reclaimed, the spares go
 * first, then the devices are asked, and finally reclaim mode makes unregistering delete objects
 * instead of parking them. That mode ends when unregistering a device leaves the device table
 * empty.
 */
#include "driver/driver_server.h"

#include <atomic>

#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "driver/device.h"
#include "driver/printer_data.h"
#include "fonts/ttflpool.h"
#include "graphics/document_command.h"
#include "framework/class_ids.h"
#include "framework/object.h"
#include "platform/os_factory.h"
#include "platform/semaphore.h"
#include "runtime/memory_reserve.h"
#include "runtime/report_error.h"
#include "runtime/runtime.h"
#include "runtime/runtime_ids.h"
#include "winnt/printer_identity_nt.h"

struct GDriverServer::Entry : GHeapObject {
    // Allocated with runtime::operatorNew, so whoever frees the entry must first release this cell
    // with runtime::operatorDelete, as remove and drain do.
    uint32_t* handle;  // the separately kept 4-byte handle cell
    // In the device table this must be the GPrinterData address, because each reader casts it back
    // to GPrinterData*.
    void* object;
    Entry* next;
};

namespace {

std::atomic<GDriverServer*> g_instance{nullptr};
std::atomic<GDriverServer::HandleFunction> g_handleFunction{nullptr};
// Keeps the unload handler from being registered again when one server replaces another.
bool g_exitRegistered = false;

// Clearing the flag lets a server constructed later register the handler anew.
void deleteServerAtUnload() {
    delete g_instance.load();
    g_exitRegistered = false;
}

bool reclaimHook() { return driver::reclaimDriverServerMemory(); }

// The device directory of stored document starts.
bool directoryHandleOf(const GDevice* device, uint32_t& handle) {
    GDriverServer* server = g_instance.load();
    // The device converts to GPrinterData* in this call, which is the address form the table
    // stores and compares.
    return server && device && server->handleOfDevice(device, handle);
}

GDevice* directoryDeviceFor(uint32_t handle) {
    GDriverServer* server = g_instance.load();
    return server ? server->findDevice(handle) : nullptr;
}

// Holds a table's lock for a scope; failures are reported under the
// server's source name.
class TableLock {
public:
    TableLock(GLockCell& cell, int line) : holder_(cell, driver::kDriverServerSource, line) {}

private:
    platform::GLockHolder holder_;
};

// Without a factory the cell is left as it was and no lock is created here.
void makeLock(GLockCell& cell) {
    if (GOSFactory* factory = GOSFactory::instance()) factory->createLockOnce(cell);
}

uint32_t* newHandleCell(uint32_t value) {
    uint32_t* cell = static_cast<uint32_t*>(runtime::operatorNew(sizeof(uint32_t)));
    if (cell) *cell = value;
    return cell;
}

// Takes a stored object out of the root by id; an object of another kind
// than the device expects there counts as missing (and is deleted).
GObject* takeStoredObject(GObject& root, uint32_t id, RWCollectableId kind) {
    GObject* object = root.removeById(id);
    if (object && !object->isKindOf(kind)) {
        // The object has already left the root, so nothing else would delete it.
        delete object;
        object = nullptr;
    }
    return object;
}

}  // namespace

// --- Life of the server -----------------------------------------------------------------

GDriverServer::GDriverServer() {
    // The locks are made before the server is published, since other code can reach the tables as
    // soon as g_instance points here.
    makeLock(deviceLock_);
    makeLock(printerObjectLock_);
    // The new server is published before the old one is deleted. The old destructor then finds
    // that it is no longer the instance and leaves the hooks alone.
    GDriverServer* previous = g_instance.exchange(this);
    if (previous && previous != this) delete previous;
    g_instance.store(this);
    runtime::setReclaimHook(&reclaimHook);
    graphics::setDeviceDirectory(&directoryHandleOf, &directoryDeviceFor);
    if (!g_exitRegistered && runtime::runtimeRunning() && runtime::atexit(&deleteServerAtUnload) == 0)
        g_exitRegistered = true;
}

// Tables and spares are emptied first because that work takes both locks, which are destroyed
// last. The hooks are withdrawn only if this server is still the published one, so deleting a
// replaced server doesn't disconnect its successor.
GDriverServer::~GDriverServer() {
    clearTables();
    deleteSpares();
    GDriverServer* self = this;
    if (g_instance.compare_exchange_strong(self, nullptr)) {
        runtime::setReclaimHook(nullptr);
        graphics::setDeviceDirectory(nullptr, nullptr);
    }
    deviceLock_.destroy();
    printerObjectLock_.destroy();
}

GDriverServer* GDriverServer::instance() { return g_instance.load(); }

GDriverServer* GDriverServer::create() {
    if (GDriverServer* server = instance()) return server;
    // The constructor publishes the object itself, so the result needs no storing here.
    return new GDriverServer;
}

// --- Handles and tables -------------------------------------------------------------------

uint32_t GDriverServer::defaultHandle(const void* address) {
    // Folds the upper half of the low 32 bits into the lower half, so both influence the bucket.
    // For example, 0x12345678 gives 0x12345678 ^ 0x1234 = 0x1234444C.
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    return low ^ (low >> 16);
}

// Affects only later inserts, as entries keep the handle they were given. Passing null brings back
// defaultHandle, and the previous function is returned so that a caller can restore it.
GDriverServer::HandleFunction GDriverServer::setHandleFunction(HandleFunction function) {
    return g_handleFunction.exchange(function);
}

bool GDriverServer::contains(const Table& table, uint32_t handle) { return find(table, handle) != nullptr; }

// The caller holds the table's lock. The wanted handle comes from the object's address and moves
// up by one while taken: if 0x1234444C is in use, 0x1234444D is tried. The output handle is
// written only on success, and on failure the object still belongs to the caller.
bool GDriverServer::insert(Table& table, void* object, uint32_t& handle) {
    HandleFunction function = g_handleFunction.load();
    uint32_t h = function ? function(object) : defaultHandle(object);
    if (h == 0) h = 1;
    // 0 is never a handle: after 0xFFFFFFFF comes 1.
    while (contains(table, h)) h = h == UINT32_MAX ? 1 : h + 1;

    if (!table.buckets) {
        // The bucket array is made on the first insert, so the other table functions must accept a
        // null array. The memory arrives raw and each chain head has to be cleared.
        table.buckets = static_cast<Entry**>(runtime::operatorNew(sizeof(Entry*) * driver::kHandleBuckets));
        if (!table.buckets) return false;
        for (uint32_t i = 0; i < driver::kHandleBuckets; ++i) table.buckets[i] = nullptr;
    }
    uint32_t* cell = newHandleCell(h);
    Entry* entry = cell ? new Entry : nullptr;
    if (!entry) {
        runtime::operatorDelete(cell);
        return false;
    }
    entry->handle = cell;
    entry->object = object;
    entry->next = nullptr;
    // The bucket must be chosen from the final handle, after probing, or find would search the
    // wrong chain. New entries go to the end of the chain.
    Entry** link = &table.buckets[h % driver::kHandleBuckets];
    while (*link) link = &(*link)->next;
    *link = entry;
    ++table.count;
    handle = h;
    return true;
}

void* GDriverServer::find(const Table& table, uint32_t handle) {
    if (!table.buckets) return nullptr;
    for (Entry* e = table.buckets[handle % driver::kHandleBuckets]; e; e = e->next) {
        if (*e->handle == handle) return e->object;
    }
    return nullptr;
}

// Returns the object without deleting it, so ownership passes to the caller; null means the handle
// is unknown.
void* GDriverServer::remove(Table& table, uint32_t handle) {
    if (!table.buckets) return nullptr;
    // Walking the links rather than the entries lets the head of a chain be unlinked the same way
    // as an entry further down.
    for (Entry** link = &table.buckets[handle % driver::kHandleBuckets]; *link; link = &(*link)->next) {
        Entry* e = *link;
        if (*e->handle != handle) continue;
        *link = e->next;
        void* object = e->object;
        runtime::operatorDelete(e->handle);
        delete e;
        --table.count;
        return object;
    }
    return nullptr;
}

// Objects are not the key, so this walks the whole table. The handle is left untouched when
// nothing matches.
bool GDriverServer::handleOf(const Table& table, const void* object, uint32_t& handle) {
    bool found = false;
    forEach(table, [&](Entry& e) {
        if (!found && e.object == object) {
            handle = *e.handle;
            found = true;
        }
    });
    return found;
}

// The next link is read after the visit, so a visitor may change an entry but must not free it.
template <class Visit>
void GDriverServer::forEach(const Table& table, Visit visit) {
    if (!table.buckets) return;
    for (uint32_t i = 0; i < driver::kHandleBuckets; ++i) {
        for (Entry* e = table.buckets[i]; e; e = e->next) visit(*e);
    }
}

// Frees the entries and the array and passes each object to the visitor, which takes over
// ownership. The table still holds pointers to freed entries while this runs, so it must be
// detached first and the visitor must not look anything up in it.
template <class Visit>
void GDriverServer::drain(Table& table, Visit visit) {
    if (!table.buckets) return;
    for (uint32_t i = 0; i < driver::kHandleBuckets; ++i) {
        Entry* e = table.buckets[i];
        while (e) {
            Entry* next = e->next;
            void* object = e->object;
            runtime::operatorDelete(e->handle);
            delete e;
            visit(object);
            e = next;
        }
    }
    runtime::operatorDelete(table.buckets);
    table.buckets = nullptr;
    table.count = 0;
}

// --- Devices -------------------------------------------------------------------------------

bool GDriverServer::loadStoredObjects(GPrinterData* device) {
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) return false;
    RWWString fileName;
    factory->printerDataFileName(fileName, device);
    if (fileName.isNull()) return false;
    GStreamHolder* holder = factory->openInputFile(fileName, platform::kStreamBinary);
    RWvistream* stream = holder ? holder->inputStream() : nullptr;
    if (!stream || !stream->good()) {
        delete holder;
        return false;
    }
    // The stream comes from the holder, so the holder is deleted only after the root has been
    // read.
    GObject* root = restoreObjectAs<GObject>(*stream);
    delete holder;
    if (!root) return false;

    device->setRootPeripheral(takeStoredObject(*root, driver::kStoredChainRoot, classid::GPeripheral));
    device->setFormMap(takeStoredObject(*root, driver::kStoredFormMap, classid::GResourceMappingList));
    device->setOsTrayMap(takeStoredObject(*root, driver::kStoredOsTrayMap, classid::GResourceMappingList));
    GObject* sources = takeStoredObject(*root, driver::kStoredSourceMap, classid::GResourceMappingList);
    // Only the source map gets an empty substitute when it is missing; the other three are handed
    // over as null.
    if (!sources) {
        sources = framework::createObject(classid::GResourceMappingList);
        if (sources) sources->setId(driver::kStoredSourceMap);
    }
    device->setSourceMap(sources);
    // The wanted objects must be out of the root before it is deleted, because the device now
    // refers to them.
    delete root;
    return true;
}

// Takes ownership of the identity and deletes it on each path, so the caller must not use it
// afterwards. On failure the result is null and the handle is 0.
GDevice* GDriverServer::registerDevice(GPrinterIdentity* identity, uint32_t& handle) {
    handle = 0;
    GPrinterData* device = nullptr;
    {
        TableLock lock(deviceLock_, __LINE__);
        if (spareDevice_ && identity) {
            GPrinterIdentity* spareIdentity = spareDevice_->createPrinterIdentity();
            // A spare is reused only for the same driver and is reset to the new identity;
            // otherwise it stays parked.
            if (spareIdentity && spareIdentity->sameDriver(*identity)) {
                device = spareDevice_;
                spareDevice_ = nullptr;
                device->reset(identity);
            }
            delete spareIdentity;
        }
    }
    if (!device) {
        // Creating the device and reading its file happen without the lock, so other threads can
        // still use the table meanwhile.
        GOSFactory* factory = GOSFactory::instance();
        GDevice* made = factory && identity ? factory->createDevice(identity) : nullptr;
        device = made;
        if (!device) {
            delete identity;
            return nullptr;
        }
        if (!loadStoredObjects(device)) {
            delete device;
            delete identity;
            return nullptr;
        }
    }
    delete identity;

    bool inserted;
    {
        TableLock lock(deviceLock_, __LINE__);
        inserted = insert(devices_, device, handle);
    }
    if (!inserted) {
        handle = 0;
        delete device;
        return nullptr;
    }
    return device->device();
}

GDevice* GDriverServer::findDevice(uint32_t handle) {
    TableLock lock(deviceLock_, __LINE__);
    GPrinterData* device = static_cast<GPrinterData*>(find(devices_, handle));
    return device ? device->device() : nullptr;
}

// Swaps the object behind a handle while the handle stays valid. If no separate error device can
// be made, the original device is returned and stays in the table, already marked as aborted.
GDevice* GDriverServer::replaceWithErrorDevice(uint32_t handle) {
    GOSFactory* factory = GOSFactory::instance();
    TableLock lock(deviceLock_, __LINE__);
    if (!devices_.buckets) return nullptr;
    for (Entry* e = devices_.buckets[handle % driver::kHandleBuckets]; e; e = e->next) {
        if (*e->handle != handle) continue;
        GDevice* device = static_cast<GPrinterData*>(e->object)->device();
        // The device stood in for sends nothing more of its job: the page
        // and document ends the error device passes on to it go nowhere.
        if (device) device->setAborted();
        GDevice* replacement = factory && device ? factory->createErrorDevice(device) : nullptr;
        if (!replacement || replacement == device) return device;
        // The cast comes before the conversion to void*, since a GDevice address need not equal
        // its GPrinterData address.
        e->object = static_cast<GPrinterData*>(replacement);
        return replacement;
    }
    return nullptr;
}

void GDriverServer::unregisterDevice(uint32_t handle) {
    GPrinterData* toDelete = nullptr;
    bool known;
    bool reclaiming;
    {
        TableLock lock(deviceLock_, __LINE__);
        GPrinterData* device = static_cast<GPrinterData*>(remove(devices_, handle));
        known = device != nullptr;
        reclaiming = reclaimMode_ != 0;
        if (device && !reclaiming) {
            device->releaseJobResources();
            // There is one spare place, and the latest device takes it. With A parked,
            // unregistering B parks B and deletes A, after the lock is released.
            toDelete = spareDevice_;
            spareDevice_ = device;
        } else {
            toDelete = device;
        }
    }
    delete toDelete;
    if (!known) {
        // In reclaim mode an unknown handle is passed over without a warning.
        if (!reclaiming)
            runtime::reportError(runtime::kSeverityWarning, platform::kErrorUnknownDevice,
                                 driver::kDriverServerSource, __LINE__, "");
        return;
    }
    TableLock lock(deviceLock_, __LINE__);
    // The count is read again under the lock, as another thread may have registered a device since
    // the removal. A parked spare is not counted, so the font pool is flushed even when one
    // remains.
    if (devices_.count == 0) {
        if (GTTFontPool* pool = GTTFontPool::instance()) pool->flush();
        reclaimMode_ = 0;
    }
}

int GDriverServer::handleOfDevice(const GPrinterData* device, uint32_t& handle) {
    TableLock lock(deviceLock_, __LINE__);
    return handleOf(devices_, device, handle) ? 1 : 0;
}

// --- Printer objects --------------------------------------------------------------------------

GObject* GDriverServer::registerPrinterObject(GPrinterIdentity* identity, uint32_t& handle) {
    handle = 0;
    // The identity plays no part in choosing a printer object; any spare will do.
    delete identity;
    GObject* object = nullptr;
    {
        TableLock lock(printerObjectLock_, __LINE__);
        object = sparePrinterObject_;
        sparePrinterObject_ = nullptr;
    }
    if (!object) {
        GOSFactory* factory = GOSFactory::instance();
        object = factory ? factory->createPrinterObject(0) : nullptr;
        if (!object) return nullptr;
    }
    bool inserted;
    {
        // The spare was taken out under an earlier lock, so no other thread can pick the same
        // object before it is inserted here.
        TableLock lock(printerObjectLock_, __LINE__);
        inserted = insert(printerObjects_, object, handle);
    }
    if (!inserted) {
        handle = 0;
        delete object;
        return nullptr;
    }
    return object;
}

GObject* GDriverServer::findPrinterObject(uint32_t handle) {
    TableLock lock(printerObjectLock_, __LINE__);
    return static_cast<GObject*>(find(printerObjects_, handle));
}

// Works like unregisterDevice, but releases no job resources before parking and never ends reclaim
// mode.
void GDriverServer::unregisterPrinterObject(uint32_t handle) {
    GObject* toDelete = nullptr;
    bool known;
    bool reclaiming;
    {
        TableLock lock(printerObjectLock_, __LINE__);
        GObject* object = static_cast<GObject*>(remove(printerObjects_, handle));
        known = object != nullptr;
        reclaiming = reclaimMode_ != 0;
        if (object && !reclaiming) {
            toDelete = sparePrinterObject_;
            sparePrinterObject_ = object;
        } else {
            toDelete = object;
        }
    }
    delete toDelete;
    if (!known && !reclaiming)
        runtime::reportError(runtime::kSeverityWarning, platform::kErrorUnknownDevice, driver::kDriverServerSource,
                             __LINE__, "");
}

int GDriverServer::handleOfPrinterObject(const GObject* object, uint32_t& handle) {
    TableLock lock(printerObjectLock_, __LINE__);
    return handleOf(printerObjects_, object, handle) ? 1 : 0;
}

// --- Memory ------------------------------------------------------------------------------------

int GDriverServer::deleteSpares() {
    GObject* spareObject;
    GPrinterData* spareDevice;
    {
        TableLock lock(printerObjectLock_, __LINE__);
        spareObject = sparePrinterObject_;
        sparePrinterObject_ = nullptr;
    }
    {
        TableLock lock(deviceLock_, __LINE__);
        spareDevice = spareDevice_;
        spareDevice_ = nullptr;
    }
    const int deleted = (spareObject || spareDevice) ? 1 : 0;
    delete spareObject;
    delete spareDevice;
    return deleted;
}

void GDriverServer::clearTables() {
    // Each table is detached under its lock and emptied after it, so no
    // object is deleted while a lock is held.
    Table detached;
    {
        TableLock lock(printerObjectLock_, __LINE__);
        // The copy shares the bucket array, so the member must be reset at once to leave the
        // detached table as its only owner.
        detached = printerObjects_;
        printerObjects_ = Table{};
    }
    drain(detached, [](void* object) { delete static_cast<GObject*>(object); });
    {
        TableLock lock(deviceLock_, __LINE__);
        // All devices release their job resources before the first of them is deleted.
        forEach(devices_, [](Entry& e) { static_cast<GPrinterData*>(e.object)->releaseJobResources(); });
        // The same variable can be used again because drain left it empty.
        detached = devices_;
        devices_ = Table{};
    }
    drain(detached, [](void* object) { delete static_cast<GPrinterData*>(object); });
}

int GDriverServer::reclaimMemory() {
    if (deleteSpares()) return 1;
    // Printer objects have nothing to free; the devices are asked in turn.
    int result = 0;
    {
        TableLock lock(deviceLock_, __LINE__);
        forEach(devices_, [&](Entry& e) {
            // Once a device returns a nonzero flag, the remaining ones are not asked.
            if (!result) result = static_cast<GPrinterData*>(e.object)->reservedFlag();
        });
    }
    return result;
}

// The mode is set before the spares are deleted. In the opposite order, a device unregistered in
// between would be parked and its memory kept.
void GDriverServer::enterReclaimMode() {
    {
        TableLock lock(deviceLock_, __LINE__);
        reclaimMode_ = 1;
    }
    deleteSpares();
}

namespace driver {

// True means that a spare was deleted or a device returned a nonzero flag. Only when neither
// happened does the server enter reclaim mode, and the result is then false.
bool reclaimDriverServerMemory() {
    GDriverServer* server = GDriverServer::instance();
    if (!server) return false;
    if (server->reclaimMemory()) return true;
    server->enterReclaimMode();
    return false;
}

}  // namespace driver
