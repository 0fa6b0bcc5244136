/*
 * Manages the lifetime of shared font-file implementations through a descriptor list searched by
 * font, a cache searched by key, and a reference count. The cache counts as one reference and the
 * descriptor list as none, so releasing the last handle also removes the descriptor. Where both
 * locks are needed, the pool's is taken before the implementation's, and methods calling each
 * other re-enter the pool lock. Saving, restoring and purging run inside the cache, which calls
 * back into saveFilter and cacheEvent.
 */
#include "fonts/ttflpool.h"

#include "fonts/keyed_object_cache.h"
#include "fonts/tt_font_file.h"
#include "platform/os_factory.h"
#include "runtime/heap.h"

#include <new>

namespace {
GTTFontPool* g_pool = nullptr;
constexpr const char* kPoolLockSource = "ttflpool";

// Holds an implementation's lock for a scope.
struct ImpLock {
    explicit ImpLock(GTTFontFileImp* imp) : imp_(imp) { platform::acquireLock(lockOf(imp), kPoolLockSource, __LINE__); }
    ~ImpLock() { platform::releaseLock(lockOf(imp_), kPoolLockSource, __LINE__); }
    static GLockCell& lockOf(GTTFontFileImp* imp);
    GTTFontFileImp* imp_;
};
}  // namespace

GTTFontDescriptor::~GTTFontDescriptor() = default;

GTTFontPool::GTTFontPool() {
    if (GOSFactory* factory = GOSFactory::instance()) factory->createLockOnce(lock_);
    cache_ = new GKeyedObjectCache(&GTTFontPool::cacheEvent);
}

GTTFontPool::~GTTFontPool() {
    deleteDescriptors();
    // dropCache reads the cache's entries, so it has to run before the cache is deleted.
    dropCache();
    delete cache_;
    lock_.destroy();
}

GTTFontPool* GTTFontPool::instance() { return g_pool; }

void GTTFontPool::setInstance(GTTFontPool* pool) {
    g_pool = pool;
    // Restored handles find their implementation through the pool.
    GTTFontFile::setImplementationFinder(pool ? &GTTFontPool::findForRestore : nullptr);
}

void GTTFontPool::destroySingleton() {
    GTTFontPool* pool = g_pool;
    // The pointer and the finder are cleared before the delete, so a restore finds no pool instead
    // of one being torn down.
    g_pool = nullptr;
    GTTFontFile::setImplementationFinder(nullptr);
    delete pool;
}

GTTFontFileImp* GTTFontPool::findForRestore(uint32_t key, uint32_t changeCount) {
    GTTFontPool* pool = g_pool;
    return pool ? pool->findCached(key, changeCount) : nullptr;
}

void GTTFontPool::lock(const char* source, int line) { platform::acquireLock(lock_, source, line); }
void GTTFontPool::unlock(const char* source, int line) { platform::releaseLock(lock_, source, line); }

GTTFontFile* GTTFontPool::fontFileFor(void*) { return nullptr; }

// Takes no lock itself; fontFileFor calls it with the pool lock held. Adding at the tail keeps the
// oldest descriptor first in the search.
void GTTFontPool::appendDescriptor(GTTFontDescriptor* descriptor) {
    GTTFontDescriptor** at = &descriptors_;
    while (*at) at = &(*at)->next_;
    descriptor->next_ = nullptr;
    *at = descriptor;
}

void GTTFontPool::removeDescriptor(GTTFontFileImp* implementation) {
    lock(kPoolLockSource, __LINE__);
    for (GTTFontDescriptor** at = &descriptors_; *at; at = &(*at)->next_) {
        if ((*at)->implementation_ == implementation) {
            GTTFontDescriptor* gone = *at;
            *at = gone->next_;
            delete gone;
            break;
        }
    }
    unlock(kPoolLockSource, __LINE__);
}

void GTTFontPool::deleteDescriptors() {
    while (descriptors_) {
        GTTFontDescriptor* next = descriptors_->next_;
        delete descriptors_;
        descriptors_ = next;
    }
}

// Drops the cache's reference on every entry (deleting what only the cache
// held) and empties it.
void GTTFontPool::dropCache() {
    if (!cache_) return;
    uint32_t key = 0;
    RWCollectable* value = nullptr;
    // Index 0 is read each time because every pass removes an entry. The value is used after
    // remove, which therefore must not delete it.
    while (cache_->entryAt(0, key, value)) {
        cache_->remove(key);
        auto* imp = dynamic_cast<GTTFontFileImp*>(value);
        if (!imp) {
            delete value;
            continue;
        }
        bool last = false;
        {
            ImpLock hold(imp);
            // A count of 3 drops to 2 and the handles keep the object; a count of 1 was the
            // cache's alone. The delete waits for the scope to end because ImpLock reaches the
            // lock through the object.
            last = --imp->refCount_ <= 0;
            if (last) imp->refCount_ = 0;
        }
        if (last) delete imp;
    }
}

GTTFontFile* GTTFontPool::makeHandle(GTTFontFileImp* implementation) {
    if (!implementation) return nullptr;
    return new GTTFontFile(implementation, this);
}

int GTTFontPool::releaseHandle(GTTFontFileImp* implementation) {
    if (!implementation) return 0;
    bool doomed = false;
    lock(kPoolLockSource, __LINE__);
    {
        ImpLock hold(implementation);
        const int16_t r = implementation->refCount_;
        // The pointer is compared as well as the key: flush restarts the keys, so the cache may
        // hold another implementation under this number.
        const bool cached = cache_ && cache_->find(implementation->key_) == implementation;
        // At 2 with the cache holding one, this was the last handle: the descriptor goes, so
        // fontFileFor no longer finds the object, but findCached still can by key. At 2 outside
        // the cache another handle remains, and the count just drops to 1.
        if (r == 2 && cached) {
            removeDescriptor(implementation);
            implementation->refCount_ = 1;
        } else if (r <= 1) {
            removeDescriptor(implementation);
            implementation->refCount_ = 0;
            // Out of the list and not in the cache: nothing reaches it now.
            doomed = !cached;
            if (cached) implementation->refCount_ = 1;
        } else {
            --implementation->refCount_;
        }
    }
    unlock(kPoolLockSource, __LINE__);
    if (doomed) delete implementation;
    return doomed ? 1 : 0;
}

int GTTFontPool::attachDevice(GTTFontFileImp* implementation, uint32_t device) {
    if (!implementation) return 0;
    lock(kPoolLockSource, __LINE__);
    {
        ImpLock hold(implementation);
        implementation->recordDevice(device);
    }
    // saveDevice only sees cached implementations, so attaching a device also puts the
    // implementation in the cache.
    addToCache(implementation);
    unlock(kPoolLockSource, __LINE__);
    return 1;
}

int GTTFontPool::addToCache(GTTFontFileImp* implementation) {
    if (!implementation) return 0;
    lock(kPoolLockSource, __LINE__);
    {
        ImpLock hold(implementation);
        // The count rises only when the cache took the entry; a key already present leaves both
        // alone.
        if (cache_ && !cache_->contains(implementation->key_) && cache_->add(implementation->key_, implementation))
            ++implementation->refCount_;
    }
    unlock(kPoolLockSource, __LINE__);
    return 1;
}

GTTFontFileImp* GTTFontPool::findCached(uint32_t key, uint32_t minimumChange) {
    GTTFontFileImp* found = nullptr;
    lock(kPoolLockSource, __LINE__);
    if (auto* imp = cache_ ? dynamic_cast<GTTFontFileImp*>(cache_->find(key)) : nullptr) {
        ImpLock hold(imp);
        // For a minimum of 5, an implementation at 5 or 7 is accepted and one at 4 is too old. The
        // added reference is the caller's, to be given back through releaseHandle.
        if (imp->changeCount_ >= minimumChange) {
            ++imp->refCount_;
            found = imp;
        }
    }
    unlock(kPoolLockSource, __LINE__);
    return found;
}

int GTTFontPool::cacheEvent(RWCollectable* value, RWCollectable* other, int event) {
    if (event == fonts::kCacheEventPurge) {
        auto* imp = dynamic_cast<GTTFontFileImp*>(other);
        if (!imp) return 0;
        ImpLock hold(imp);
        if (imp->refCount_ != 1) return 0;
        imp->refCount_ = 0;
        return 1;
    }
    if (event == fonts::kCacheEventRestored) {
        auto* imp = dynamic_cast<GTTFontFileImp*>(value);
        if (!imp) return 0;
        ImpLock hold(imp);
        // No handle refers to a newly read object yet, so the count is the cache's own reference.
        imp->refCount_ = 1;
        return 1;
    }
    if (event == fonts::kCacheEventDuplicate) {
        auto* restored = dynamic_cast<GTTFontFileImp*>(value);
        auto* cached = dynamic_cast<GTTFontFileImp*>(other);
        if (!restored || !cached || restored == cached) return 0;
        ImpLock holdCached(cached);
        ImpLock holdRestored(restored);
        // A cached object at least as new stays. With the cached one at change 4 and the restored
        // one at 6, the answer is 1 if only the cache holds the old object, and the restored one
        // takes over that reference. If handles point at the old object it must stay where it is,
        // so the contents are assigned into it and the answer is 0.
        if (cached->changeCount_ >= restored->changeCount_) return 0;
        if (cached->refCount_ <= 1) {
            --cached->refCount_;
            restored->refCount_ = 1;
            return 1;
        }
        cached->assign(*restored);
        cached->changeCount_ = restored->changeCount_;
        return 0;
    }
    return 0;
}

int GTTFontPool::saveFilter(RWCollectable* value, int phase, void* device) {
    auto* imp = dynamic_cast<GTTFontFileImp*>(value);
    if (!imp || !device) return 0;
    const uint32_t id = *static_cast<const uint32_t*>(device);
    GLockCell& cell = ImpLock::lockOf(imp);
    if (phase == fonts::kSaveFilterCount) {
        ImpLock hold(imp);
        return imp->isAttached(id) ? 1 : 0;
    }
    // A plain acquire, not ImpLock, because the lock must outlive this call. After an answer of 1
    // the after phase has to follow, or the lock is never released.
    if (phase == fonts::kSaveFilterBefore) {
        // Kept locked until the record is written (phase 2).
        platform::acquireLock(cell, kPoolLockSource, __LINE__);
        if (imp->isAttached(id)) return 1;
        platform::releaseLock(cell, kPoolLockSource, __LINE__);
        return 0;
    }
    if (phase == fonts::kSaveFilterAfter) {
        imp->detachDevice(id);
        platform::releaseLock(cell, kPoolLockSource, __LINE__);
    }
    return 0;
}

int GTTFontPool::saveDevice(RWFile& file, const uint32_t* device) {
    lock(kPoolLockSource, __LINE__);
    // The pool lock keeps attachDevice and detachAll out during the save, so the counting and
    // writing phases see the same attachments. The const_cast only fits the callback's signature;
    // saveFilter just reads the id.
    const int ok = cache_ ? cache_->saveTo(file, &GTTFontPool::saveFilter, const_cast<uint32_t*>(device)) : 0;
    unlock(kPoolLockSource, __LINE__);
    return ok;
}

int GTTFontPool::saveDevice(RWvostream& stream, const uint32_t* device) {
    lock(kPoolLockSource, __LINE__);
    const int ok = cache_ ? cache_->saveTo(stream, &GTTFontPool::saveFilter, const_cast<uint32_t*>(device)) : 0;
    unlock(kPoolLockSource, __LINE__);
    return ok;
}

int GTTFontPool::restore(RWFile& file) {
    lock(kPoolLockSource, __LINE__);
    const int ok = cache_ ? cache_->restoreFrom(file) : 0;
    unlock(kPoolLockSource, __LINE__);
    return ok;
}

int GTTFontPool::restore(RWvistream& stream) {
    lock(kPoolLockSource, __LINE__);
    const int ok = cache_ ? cache_->restoreFrom(stream) : 0;
    unlock(kPoolLockSource, __LINE__);
    return ok;
}

bool GTTFontPool::attachedState(uint32_t device, std::vector<std::pair<uint32_t, uint32_t>>& state) {
    state.clear();
    bool ok = true;
    lock(kPoolLockSource, __LINE__);
    uint32_t key = 0;
    RWCollectable* value = nullptr;
    for (uint32_t i = 0; ok && cache_ && cache_->entryAt(i, key, value); ++i) {
        auto* imp = dynamic_cast<GTTFontFileImp*>(value);
        if (!imp) continue;
        ImpLock hold(imp);
        if (!imp->isAttached(device)) continue;
        // An exception leaving here would skip the unlock below. After a failure the state holds
        // the pairs gathered so far.
        try {
            state.emplace_back(key, imp->changeCount_);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    unlock(kPoolLockSource, __LINE__);
    return ok;
}

void GTTFontPool::detachAll(uint32_t device) {
    lock(kPoolLockSource, __LINE__);
    uint32_t key = 0;
    RWCollectable* value = nullptr;
    for (uint32_t i = 0; cache_ && cache_->entryAt(i, key, value); ++i) {
        if (auto* imp = dynamic_cast<GTTFontFileImp*>(value)) {
            ImpLock hold(imp);
            imp->detachDevice(device);
        }
    }
    unlock(kPoolLockSource, __LINE__);
}

void GTTFontPool::purgeDevice(const uint32_t* device) {
    if (!device || *device == 0) return;
    lock(kPoolLockSource, __LINE__);
    // The id only decides whether to purge at all; cacheEvent answers 0 for whatever handles still
    // hold.
    if (cache_) cache_->purge();
    unlock(kPoolLockSource, __LINE__);
}

void GTTFontPool::flush() {
    lock(kPoolLockSource, __LINE__);
    deleteDescriptors();
    // Implementations that handles still hold survive this, outside both list and cache, until
    // releaseHandle deletes them with their last handle.
    dropCache();
    GKeyedObjectCache* fresh = new GKeyedObjectCache(&GTTFontPool::cacheEvent);
    if (fresh) {
        delete cache_;
        cache_ = fresh;
    }
    keyCounter_ = 0;
    unlock(kPoolLockSource, __LINE__);
}

// Has no lock of its own, and two unguarded callers could get the same key; fontFileFor calls it
// under the pool lock.
uint32_t GTTFontPool::nextKey() { return keyCounter_++; }

uint32_t GTTFontPool::descriptorCount() {
    lock(kPoolLockSource, __LINE__);
    uint32_t n = 0;
    for (GTTFontDescriptor* d = descriptors_; d; d = d->next_) ++n;
    unlock(kPoolLockSource, __LINE__);
    return n;
}

uint32_t GTTFontPool::cachedCount() {
    lock(kPoolLockSource, __LINE__);
    const uint32_t n = cache_ ? cache_->entries() : 0;
    unlock(kPoolLockSource, __LINE__);
    return n;
}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor. GTTFontPoolNT inherits it, so createSingleton can end with no pool.
void* GTTFontPool::operator new(std::size_t size) noexcept { return runtime::operatorNew(size); }

void GTTFontPool::operator delete(void* block) noexcept { runtime::operatorDelete(block); }

GLockCell& ImpLock::lockOf(GTTFontFileImp* imp) { return imp->lockCell(); }
