#include "fonts/ftdtabse.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "classlib/cstring.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "driver/device.h"
#include "framework/fields.h"
#include "framework/spool_file_seal.h"
#include "fonts/font.h"
#include "fonts/keyed_object_cache.h"
#include "fonts/ttflpool.h"
#include "platform/os_factory.h"
#include "platform/semaphore.h"
#include "platform/unicode.h"
#include "runtime/heap.h"

namespace {
// Made directly over an engine semaphore: the counter is needed before the
// operating-system services exist (fonts made by tests and tools).
runtime::LockCell g_fontIdLock;
// 0 at driver load; never restarts, so ids stay unique across devices.
std::atomic<uint32_t> g_nextFontId{0};
// Font files are saved with spooled pages and loaded back for their replay
// under this lock.
GLockCell g_fileLock;

constexpr int kCacheEventAfterPurge = 2;
constexpr int kCacheEventCompare = 6;

GFontImp* asImplementation(RWCollectable* value) { return dynamic_cast<GFontImp*>(value); }

// A restored implementation (no holder yet) enters the database with the
// database's holder.
void holdOnce(GFontImp* imp) {
    if (imp->holders() == 0) imp->addHolder();
}

}  // namespace

struct GFontDatabase::SavedFile : public GHeapObject {
    RWWString path;
    SavedFile* next = nullptr;
};

// --- The id counter and the locks ------------------------------------------

void GFontDatabase::createLock() {
    if (!g_fontIdLock.created) runtime::createLock(&g_fontIdLock);
}

void GFontDatabase::destroyLock() {
    runtime::deleteLock(&g_fontIdLock);
    destroyFileLock();
}

void GFontDatabase::destroyFileLock() { g_fileLock.destroy(); }

runtime::LockCell* GFontDatabase::lock() { return &g_fontIdLock; }

uint32_t GFontDatabase::nextFontId() {
    runtime::LockHolder hold(&g_fontIdLock);
    return g_nextFontId.fetch_add(1, std::memory_order_relaxed);
}

GLockCell& GFontDatabase::fileLock() {
    if (g_fileLock.isEmpty()) {
        if (GOSFactory* factory = GOSFactory::instance()) factory->createLockOnce(g_fileLock);
    }
    return g_fileLock;
}

// --- Construction ------------------------------------------------------------

GFontDatabase::GFontDatabase(GDevice* device) : device_(device) {
    cache_ = new GKeyedObjectCache(&GFontDatabase::cacheEvent);
}

GFontDatabase::~GFontDatabase() {
    release();
    delete cache_;
}

uint32_t GFontDatabase::deviceId() {
    const uint32_t id = device_ ? static_cast<uint32_t>(device_->enableRecordValue()) : 0;
    if (id != 0) knownDeviceId_ = id;
    return id;
}

// --- Entries ----------------------------------------------------------------

int GFontDatabase::add(GFontImp* implementation) {
    if (!implementation || !cache_) return 1;
    // A handle saved for the device: its id is valid now.
    deviceId();
    if (cache_->contains(implementation->fontId())) return 1;
    if (cache_->add(implementation->fontId(), implementation) == 1) implementation->addHolder();
    return 1;
}

GFontImp* GFontDatabase::find(uint32_t fontId, uint32_t generation) {
    GFontImp* imp = cache_ ? asImplementation(cache_->find(fontId)) : nullptr;
    if (!imp || imp->glyphGeneration() < generation) return nullptr;
    // A full count keeps the implementation for good; it is still handed
    // out.
    imp->addHolder();
    return imp;
}

GFontImp* GFontDatabase::take(uint32_t fontId) {
    RWCollectable* value = cache_ ? cache_->remove(fontId) : nullptr;
    GFontImp* imp = asImplementation(value);
    if (value && !imp) delete value;
    return imp;
}

int GFontDatabase::drop(uint32_t fontId) {
    if (!contains(fontId)) return 0;
    letGo(take(fontId));
    return 1;
}

bool GFontDatabase::contains(uint32_t fontId) const { return cache_ && cache_->contains(fontId); }

uint32_t GFontDatabase::count() const { return cache_ ? cache_->entries() : 0; }

void GFontDatabase::letGo(RWCollectable* value) {
    if (!value) return;
    GFontImp* imp = asImplementation(value);
    if (!imp) {
        delete value;
        return;
    }
    if (imp->removeHolder() == 0) delete imp;
}

// --- The cache's events and save filter ---------------------------------------

int GFontDatabase::cacheEvent(RWCollectable* value, RWCollectable* other, int event) {
    switch (event) {
    case fonts::kCacheEventPurge: {
        // Only the database holds it: it goes. Something that is not an
        // implementation (a crafted file) goes too.
        GFontImp* imp = asImplementation(other);
        if (!imp) return other ? 1 : 0;
        if (imp->holders() != 1) return 0;
        imp->removeHolder();
        return 1;
    }
    case kCacheEventAfterPurge:
        return 1;
    case fonts::kCacheEventRestored:
        if (GFontImp* imp = asImplementation(value)) holdOnce(imp);
        return 1;
    case fonts::kCacheEventDuplicate: {
        GFontImp* restored = asImplementation(value);
        GFontImp* cached = asImplementation(other);
        if (!restored) return 0;
        // A stranger under the key gives way to the implementation.
        if (!cached) {
            holdOnce(restored);
            return 1;
        }
        if (cached->glyphGeneration() >= restored->glyphGeneration()) return 0;
        if (cached->holders() > 1) {
            // Handles use the cached one: it takes the newer glyphs.
            cached->adoptGlyphStore(*restored);
            cached->setGlyphGeneration(restored->glyphGeneration());
            return 0;
        }
        cached->removeHolder();
        holdOnce(restored);
        return 1;
    }
    case kCacheEventCompare: {
        GFontImp* a = asImplementation(value);
        GFontImp* b = asImplementation(other);
        return a && b && a->equals(*b) ? 1 : 0;
    }
    default:
        return 0;
    }
}

int GFontDatabase::saveFilter(RWCollectable* value, int phase, void*) {
    GFontImp* imp = asImplementation(value);
    if (!imp) return 0;
    if (phase == fonts::kSaveFilterAfter) {
        imp->clearSaveMark();
        return 1;
    }
    return imp->saveMark() == 1 ? 1 : 0;
}

// --- Saving and loading -----------------------------------------------------------

int GFontDatabase::writeAll(RWFile* file, RWvostream* stream) {
    if (!cache_) return 0;
    const uint32_t id = deviceId();
    GTTFontPool* pool = GTTFontPool::instance();
    int ok;
    if (pool) {
        ok = file ? pool->saveDevice(*file, &id) : pool->saveDevice(*stream, &id);
    } else {
        // Without a pool the share is empty; the layout stays the same.
        const uint32_t none = 0;
        ok = file ? (file->Write(none) ? 1 : 0) : (stream->put(none).good() ? 1 : 0);
    }
    if (!ok) return 0;
    return file ? cache_->saveTo(*file, &GFontDatabase::saveFilter) : cache_->saveTo(*stream, &GFontDatabase::saveFilter);
}

int GFontDatabase::readAll(RWFile* file, RWvistream* stream) {
    if (!cache_) return 0;
    purge();
    GTTFontPool* pool = GTTFontPool::instance();
    int ok;
    if (pool) {
        ok = file ? pool->restore(*file) : pool->restore(*stream);
    } else {
        // Without a pool only an empty share can be read.
        uint32_t shared = 0;
        bool read;
        if (file) {
            GFieldReader in(*file);
            read = in.u32(shared);
        } else {
            GFieldReader in(*stream);
            read = in.u32(shared);
        }
        ok = read && shared == 0 ? 1 : 0;
    }
    if (ok) ok = file ? cache_->restoreFrom(*file) : cache_->restoreFrom(*stream);
    if (!dropStrangers()) ok = 0;
    return ok;
}

bool GFontDatabase::dropStrangers() {
    bool clean = true;
    uint32_t i = 0;
    uint32_t key = 0;
    RWCollectable* value = nullptr;
    while (cache_ && cache_->entryAt(i, key, value)) {
        GFontImp* imp = asImplementation(value);
        if (imp && imp->fontId() == key) {
            ++i;
            continue;
        }
        clean = false;
        cache_->remove(key);
        if (imp) {
            letGo(imp);
        } else {
            delete value;
        }
    }
    return clean;
}

void GFontDatabase::rememberFile(const RWWString& path) {
    auto* node = new SavedFile;
    if (!node) return;
    node->path = path;
    // Appended after the last one, found without walking a list that grows
    // by a file for every spooled page.
    if (!savedFiles_) savedFiles_ = node;
    else lastSavedFile_->next = node;
    lastSavedFile_ = node;
}

uint32_t GFontDatabase::savedFileCount() const {
    uint32_t n = 0;
    for (const SavedFile* f = savedFiles_; f; f = f->next) ++n;
    return n;
}

bool GFontDatabase::manifestNow(uint32_t deviceId, Manifest& manifest) {
    manifest.clear();
    std::vector<std::pair<uint32_t, uint32_t>> pooled;
    GTTFontPool* pool = GTTFontPool::instance();
    if (pool && !pool->attachedState(deviceId, pooled)) return false;
    try {
        uint32_t key = 0;
        RWCollectable* value = nullptr;
        for (uint32_t i = 0; cache_ && cache_->entryAt(i, key, value); ++i) {
            GFontImp* imp = asImplementation(value);
            if (imp && imp->saveMark() == 1) manifest.push_back({0, {key, imp->glyphGeneration()}});
        }
        for (const auto& entry : pooled) manifest.push_back({1, entry});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool GFontDatabase::lastFileHolds(const Manifest& manifest) const {
    if (lastWritten_.isNull()) return false;
    for (const auto& entry : manifest) {
        if (!std::binary_search(lastManifest_.begin(), lastManifest_.end(), entry)) return false;
    }
    return true;
}

const RWWString& GFontDatabase::fileOf(const RWWString& path) const {
    const auto found = aliases_.find(path.str());
    return found == aliases_.end() ? path : found->second;
}

int GFontDatabase::saveToFile(const RWWString& path) {
    RWCString narrow;
    if (path.isNull() || !wideToNarrow(path, narrow) || narrow.isNull()) return 0;
    const uint32_t id = deviceId();
    Manifest manifest;
    const bool known = cache_ && manifestNow(id, manifest);
    if (known && lastFileHolds(manifest)) {
        try {
            aliases_[path.str()] = lastWritten_;
        } catch (const std::bad_alloc&) {
            aliases_.erase(path.str());
            return 0;
        }
        // As a write would: the marks go, the pool's files are detached.
        uint32_t key = 0;
        RWCollectable* value = nullptr;
        for (uint32_t i = 0; cache_->entryAt(i, key, value); ++i) {
            if (GFontImp* imp = asImplementation(value)) imp->clearSaveMark();
        }
        if (GTTFontPool* pool = GTTFontPool::instance()) pool->detachAll(id);
        // Nothing was written under the path: there is no file of it to
        // delete at release.
        purge();
        return 1;
    }
    int ok;
    {
        // Opened to be read too: the seal is the crc of what was written.
        RWFile file(narrow.data(), "wb+");
        if (!file.isValid()) return 0;
        ok = writeAll(&file, nullptr);
        if (ok && file.Error()) ok = 0;
        if (ok && !framework::sealSpoolFile(file, file.Size())) ok = 0;
        if (ok) purge();
        rememberFile(path);
        if (!file.Flush()) ok = 0;
    }
    aliases_.erase(path.str());
    if (ok && known) {
        std::sort(manifest.begin(), manifest.end());
        lastManifest_ = std::move(manifest);
        lastWritten_ = path;
    } else {
        lastManifest_.clear();
        lastWritten_ = RWWString();
    }
    return ok;
}

int GFontDatabase::saveTo(RWvostream& stream) { return writeAll(nullptr, &stream); }

int GFontDatabase::loadFromFile(const RWWString& path) {
    const RWWString file = fileOf(path);
    if (!file.isNull() && file == loadedPath_) return 1;
    RWCString narrow;
    if (file.isNull() || !wideToNarrow(file, narrow) || narrow.isNull()) return 0;
    RWFile reader(narrow.data(), "rb");
    if (!reader.isValid()) return 0;
    reader.ClearErr();
    // A file whose seal does not match its bytes is read no further: what
    // it held is lost as if the file were gone (the database is purged as a
    // read would purge it).
    const int64_t data = framework::sealedSpoolFileData(reader);
    if (data < 0) {
        purge();
        return 0;
    }
    // What was written is read to its last byte and no further: a read that
    // ran into the seal took it for data.
    const int ok = readAll(&reader, nullptr) && !reader.Error() && reader.CurOffset() == data ? 1 : 0;
    loadedPath_ = ok ? file : RWWString();
    return ok;
}

int GFontDatabase::loadFrom(RWvistream& stream) { return readAll(nullptr, &stream); }

void GFontDatabase::purge() {
    loadedPath_ = RWWString();
    if (cache_) cache_->purge();
    const uint32_t id = deviceId();
    if (GTTFontPool* pool = GTTFontPool::instance()) pool->purgeDevice(&id);
}

void GFontDatabase::release() {
    uint32_t key = 0;
    RWCollectable* value = nullptr;
    while (cache_ && cache_->entryAt(0, key, value)) {
        cache_->remove(key);
        letGo(value);
    }
    const uint32_t id = knownDeviceId_;
    if (id != 0) {
        if (GTTFontPool* pool = GTTFontPool::instance()) pool->purgeDevice(&id);
    }
    while (SavedFile* f = savedFiles_) {
        savedFiles_ = f->next;
        RWCString narrow;
        if (wideToNarrow(f->path, narrow) && !narrow.isNull()) (void)RWFile::Remove(narrow.data());
        delete f;
    }
    lastSavedFile_ = nullptr;
    loadedPath_ = RWWString();
    lastWritten_ = RWWString();
    lastManifest_.clear();
    aliases_.clear();
}
