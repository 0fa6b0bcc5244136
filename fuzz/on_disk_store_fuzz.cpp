// Fuzz target: the on-disk object store's file, as the page-holding filters
// spool pages into it and read them back, and as a damaged or foreign file
// left in the temporary folder would be opened. The first byte chooses the
// level, the rest is the file:
//
//   bit 0 clear: the store (heap file, index and object records): opened,
//                every object looked at, searched by id, one added, the
//                first one taken out, closed (its root written back) and
//                opened again and walked once more;
//   bit 0 set:   the heap file and its index alone: keys looked up,
//                added and removed, blocks handed out and given back.
//
// Bits 1..7 vary the keys and ids asked for.
#include "fuzz_target.h"

#include "classlib/disktree.h"
#include "classlib/filemgr.h"
#include "classlib/wstring.h"
#include "engine/testing.h"
#include "framework/object_iterator.h"
#include "framework/persistable_long.h"
#include "framework/persistent_composite_on_disk.h"
#include "framework/record.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kFile = "fuzz-store.bin";

// The store names its files with engine paths: the scratch folder is the
// engine's store while an input runs.
struct StoreSwitch {
    std::string previous;
    explicit StoreSwitch(const std::string& store) : previous(QVEng_StoreDirectory()) {
        QVEng_SetStoreDirectory(store.c_str());
    }
    ~StoreSwitch() { QVEng_SetStoreDirectory(previous.c_str()); }
};

bool writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void walk(GObject& store) {
    GObjectIterator* it = store.createIterator();
    if (!it) return;
    while (it->advance()) {
        GObjectPtr object = it->currentRef();
        if (object) (void)object->id();
    }
    delete it;
}

void storeLevel(uint8_t salt) {
    const RWWString name(u"fuzz-store.bin");
    {
        MPersistentCompositeOnDisk store(name, 0, 0);
        (void)store.hasError();
        (void)store.entries();
        (void)store.totalEntries();
        walk(store);
        for (uint32_t id : {0u, 1u, 2u, static_cast<uint32_t>(salt)}) (void)store.findRefById(id);
        auto* added = new GPersistableLong(salt);
        added->setId(1000u + salt);
        store.insertRef(GObjectPtr(added));
        GObjectIterator* it = store.createIterator();
        if (it) {
            if (it->advance()) (void)it->removeCurrent();
            delete it;
        }
        (void)store.removeRefById(1000u + salt);
        store.close();
        store.open();
        walk(store);
    }
}

void indexLevel(const std::string& path, uint8_t salt) {
    RWFileManager file(path.c_str());
    if (!file.isValid()) return;
    {
        RWBTreeOnDisk index(file);
        char key[RWBTreeOnDisk::kKeyLength];
        RWBTreeOnDisk::RWoffset value = 0;
        for (uint32_t serial = 0; serial < 48; ++serial) {
            GRecord::keyOf(serial * (1u + (salt & 7u)), key);
            (void)index.findValue(key, value);
        }
        (void)index.findValue("IndexOfRecords", value);
        (void)index.height();
        for (uint32_t serial = 0; serial < 24; ++serial) {
            GRecord::keyOf(0x100u + serial + salt, key);
            (void)index.insertKeyAndValue(key, static_cast<RWBTreeOnDisk::RWoffset>(serial));
        }
        for (uint32_t serial = 0; serial < 24; serial += 2) {
            GRecord::keyOf(0x100u + serial + salt, key);
            (void)index.remove(key, &value);
        }
        (void)index.flush();
    }
    const RWFileManager::RWoffset a = file.allocate(8u + salt);
    const RWFileManager::RWoffset b = file.allocate(300);
    (void)file.blockSize(a);
    (void)file.blockSize(file.start());
    (void)file.deallocate(a);
    (void)file.deallocate(b);
    (void)file.deallocate(file.endData());
}

void run(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::string folder = qvfuzz::scratchDirectory();
    StoreSwitch useStore(folder);
    const std::string path = folder + "/" + kFile;
    if (!writeFile(path, data + 1, size - 1)) return;
    const uint8_t salt = static_cast<uint8_t>(data[0] >> 1);
    if (data[0] & 1)
        indexLevel(kFile, salt);
    else
        storeLevel(salt);
    std::remove(path.c_str());
}

}  // namespace

QV_FUZZ_TARGET(on_disk_store) {
    qvfuzz::ensureRuntime();
    // A first input of its own: the store's registry and lock are made on
    // first use.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        run(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    run(data, size);
    qvfuzz::expectNoHeapGrowth(before, "on_disk_store");
    return 0;
}
