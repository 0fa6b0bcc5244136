// The driver-wide TrueType font-file pool: one singleton shared by every
// device and job, so that all who print with one TrueType font share one
// implementation (GTTFontFileImp) with its table and glyph caches.
//
// The pool keeps two things. The descriptor list names the implementation
// of each font that live handles use (a new request for the same font gets
// a handle on it). The keyed cache holds, under their keys, the
// implementations that a device attached (so its font database can save
// them) or that a saved font database brought back; it holds one reference
// on each.
//
// Lock order: the pool's lock is always taken before an implementation's.
// A handle going away takes the pool lock first and then the
// implementation's, so it never waits for the pool while holding an
// implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/object_memory.h"
#include "platform/semaphore.h"

class GKeyedObjectCache;
class GTTFontFile;
class GTTFontFileImp;
class RWCollectable;
class RWFile;
class RWvistream;
class RWvostream;

// A descriptor-list entry: the pooled implementation (not owned).
class GTTFontDescriptor : public GHeapObject {
public:
    explicit GTTFontDescriptor(GTTFontFileImp* implementation) : implementation_(implementation) {}
    virtual ~GTTFontDescriptor();
    GTTFontDescriptor(const GTTFontDescriptor&) = delete;
    GTTFontDescriptor& operator=(const GTTFontDescriptor&) = delete;

    GTTFontFileImp* fontFile() const { return implementation_; }
    bool sameFontFile(const GTTFontDescriptor* other) const {
        return other == this || (other && other->implementation_ == implementation_);
    }

private:
    friend class GTTFontPool;
    GTTFontFileImp* implementation_;
    GTTFontDescriptor* next_ = nullptr;
};

class GTTFontPool {
public:
    virtual ~GTTFontPool();

    // The singleton, or null when none exists (or its creation failed).
    static GTTFontPool* instance();
    // Deletes the singleton when there is one and clears the pointer.
    static void destroySingleton();

    // A new handle on the pooled implementation for an engine font object
    // (the caller deletes it); null when none can be made. The base pool
    // knows no fonts: null.
    virtual GTTFontFile* fontFileFor(void* fontObject);
    // Unlinks and deletes the first descriptor of the implementation.
    virtual void removeDescriptor(GTTFontFileImp* implementation);

    // A new handle on the implementation whose pool is this one (null when
    // memory runs out).
    GTTFontFile* makeHandle(GTTFontFileImp* implementation);
    // A handle gives up its reference. With the last handle gone the
    // implementation leaves the descriptor list; it is deleted unless the
    // keyed cache still holds it. Answers 1 when it was deleted.
    int releaseHandle(GTTFontFileImp* implementation);
    // Records the device on the implementation and puts it into the keyed
    // cache (addToCache). 1.
    int attachDevice(GTTFontFileImp* implementation, uint32_t device);
    // Puts the implementation into the keyed cache under its key, with a
    // reference for the cache, unless the key is there already. 1.
    int addToCache(GTTFontFileImp* implementation);
    // The cached implementation under the key with a reference for the
    // caller, or null (also when its changeCount is below `minimumChange`).
    GTTFontFileImp* findCached(uint32_t key, uint32_t minimumChange);
    // Writes the implementations the device attached since they were last
    // saved for it (the keyed cache's format). 1, or 0 after a write error.
    int saveDevice(RWFile& file, const uint32_t* device);
    int saveDevice(RWvostream& stream, const uint32_t* device);
    // Reads saved implementations into the keyed cache: new keys are held by
    // the cache alone; for a key present already the newer changeCount wins,
    // and one that handles use is updated in place. 1, or 0 after a read
    // error (what was read before stays).
    int restore(RWFile& file);
    int restore(RWvistream& stream);
    // What saveDevice would write for the device now: the key and change
    // count of each implementation it attached, in key order. False when
    // memory for the list ran out.
    bool attachedState(uint32_t device, std::vector<std::pair<uint32_t, uint32_t>>& state);
    // Detaches the device from every implementation, as saving them does.
    void detachAll(uint32_t device);
    // Deletes the cached implementations no handle uses; nothing for a null
    // pointer or device id 0.
    void purgeDevice(const uint32_t* device);
    // Drops every descriptor and the cache's references (deleting what only
    // the cache held) and starts the keys at 0 again.
    virtual void flush();
    // The next key (the counter is then incremented).
    uint32_t nextKey();

    // For tests: descriptors in the list and entries in the keyed cache.
    uint32_t descriptorCount();
    uint32_t cachedCount();

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    GTTFontPool();
    // Makes `pool` the singleton; the subclass's createSingleton calls it.
    static void setInstance(GTTFontPool* pool);

    // The pool lock, reported under `source` when it fails.
    void lock(const char* source, int line);
    void unlock(const char* source, int line);
    GTTFontDescriptor* firstDescriptor() const { return descriptors_; }
    static GTTFontDescriptor* nextDescriptor(const GTTFontDescriptor* d) { return d ? d->next_ : nullptr; }
    void appendDescriptor(GTTFontDescriptor* descriptor);

private:
    GTTFontPool(const GTTFontPool&) = delete;
    GTTFontPool& operator=(const GTTFontPool&) = delete;

    static int cacheEvent(RWCollectable* value, RWCollectable* other, int event);
    static int saveFilter(RWCollectable* value, int phase, void* device);
    static GTTFontFileImp* findForRestore(uint32_t key, uint32_t changeCount);
    void dropCache();
    void deleteDescriptors();

    GLockCell lock_;
    GTTFontDescriptor* descriptors_ = nullptr;
    GKeyedObjectCache* cache_ = nullptr;
    uint32_t keyCounter_ = 0;
};
