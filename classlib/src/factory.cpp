/*
 * Keeps a shared table of create functions, found by numeric class id or by name, and builds
 * objects through them. Classes can be added after open() and until close(), which also drops the
 * table. The public methods take g_mutex and then use the find helpers, which do not lock. The
 * mutex is not recursive, so code that holds it must not call the factory's public methods.
 */
#include "classlib/factory.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Registration {
    RWCollectableId id;
    std::string name;
    RWCreateFunction create;
};

// Registrations in the order they were made; lookups by id take the first
// match. A few hundred classes at most, so a scan is cheap enough.
std::mutex g_mutex;
std::vector<Registration> g_registrations;
bool g_open = false;

// The caller must hold g_mutex and be done with the returned pointer before releasing it: a later
// push_back or erase can move or destroy the entry.
const Registration* findById(RWCollectableId id) {
    for (const Registration& r : g_registrations)
        if (r.id == id) return &r;
    return nullptr;
}

const Registration* findByName(const char* name) {
    if (!name) return nullptr;
    for (const Registration& r : g_registrations)
        if (r.name == name) return &r;
    return nullptr;
}

}  // namespace

void RWClassFactory::open() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open = true;
}

void RWClassFactory::close() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open = false;
    g_registrations.clear();
    g_registrations.shrink_to_fit();
}

bool RWClassFactory::isOpen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open;
}

bool RWClassFactory::addClass(RWCreateFunction create, RWCollectableId id, const char* name) {
    if (!create || !name || !*name) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Names are unique but ids are not compared: adding id 7 as "A" and then as "B" keeps both,
    // and className(7) answers "A".
    if (!g_open || findByName(name)) return false;
    g_registrations.push_back(Registration{id, name, create});
    return true;
}

void RWClassFactory::removeClass(RWCollectableId id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Removes every entry with this id, since several names may share one.
    std::erase_if(g_registrations, [id](const Registration& r) { return r.id == id; });
}

void RWClassFactory::removeClass(const char* name) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::erase_if(g_registrations, [name](const Registration& r) { return r.name == name; });
}

bool RWClassFactory::isRegistered(RWCollectableId id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return findById(id) != nullptr;
}

bool RWClassFactory::isRegistered(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return findByName(name) != nullptr;
}

std::size_t RWClassFactory::entries() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_registrations.size();
}

RWCollectable* RWClassFactory::create(RWCollectableId id) {
    RWCreateFunction create = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Registration* r = g_open ? findById(id) : nullptr;
        // Copied out because r points into the vector, which another thread may change once the
        // lock is gone.
        if (r) create = r->create;
    }
    // Called outside the lock: a constructor may well ask the factory again.
    return create ? create() : nullptr;
}

RWCollectable* RWClassFactory::create(const char* name) {
    RWCreateFunction create = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const Registration* r = g_open ? findByName(name) : nullptr;
        if (r) create = r->create;
    }
    return create ? create() : nullptr;
}

std::string RWClassFactory::className(RWCollectableId id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Registration* r = findById(id);
    // Returned by value, so the text outlives the lock; an unknown id gives an empty string.
    return r ? r->name : std::string();
}

bool RWClassFactory::classId(const char* name, RWCollectableId& id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Registration* r = findByName(name);
    if (!r) return false;
    // Written on success only; a null or unknown name leaves the caller's id as it was.
    id = r->id;
    return true;
}
