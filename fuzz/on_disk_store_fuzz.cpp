// Fuzz target: the spool files, as the page-holding filters write them
// while a job runs and read them back, and as a damaged or foreign file
// left in the temporary folder would be opened: the on-disk object store's
// file (a page store) and a page's font file. Both end in a seal (magic and
// crc32, framework/spool_file_seal.h) that is checked before anything else
// is read. The first byte chooses the level, the rest is the file:
//
//   bit 0 set:   the heap file and its index alone: keys looked up,
//                added and removed, blocks handed out and given back;
//   bit 0 clear: bit 1 clear: the store (heap file, index and object
//                records): opened, every object looked at, searched by id,
//                one added, the first one taken out, closed (its root and
//                seal written back) and opened again and walked once more;
//                bit 1 set: a font database loads the file as a page's
//                font file, and once more (the file loaded last);
//                bit 2 clear: the target seals the bytes first, so that
//                the reader behind the check meets them (the seeds are
//                files without their seal); bit 2 set: the bytes as given,
//                the seal checked.
//
// Bits 3..7 vary the keys and ids asked for. At the store level bit 7
// set puts the file into a pack, as the spooling filters keep their pages:
// a page of its own between two others (their bytes 0xA5), which the store
// opens and changes there (a page grown behind another moves to the pack's
// end); bit 6 set then cuts the pack inside the page before it is opened.
//
// Besides the generated seeds (qvfuzz_seeds), the corpus holds real page
// and font files of spooled jobs ("page-*"), as the damage sweep keeps them
// with QV_SPOOL_FILES_OUT=DIR: the first byte 0 (a page store) or 2 (a
// font file) before the file without its seal, or 4 before a whole file.
#include "fuzz_target.h"

#include "classlib/disktree.h"
#include "classlib/filemgr.h"
#include "classlib/wstring.h"
#include "engine/testing.h"
#include "framework/object_iterator.h"
#include "framework/persistable_long.h"
#include "framework/persistent_composite_on_disk.h"
#include "framework/record.h"
#include "framework/spool_file_seal.h"
#include "runtime/runtime.h"
#include "driver/device.h"
#include "fonts/ftdtabse.h"
#include "fonts/ttflplnt.h"
#include "fonts/ttflpool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kFile = "fuzz-store.bin";
constexpr const char* kPack = "fuzz-pack.spk";
constexpr const char* kBefore = "fuzz-before.bin";
constexpr const char* kAfter = "fuzz-after.bin";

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

// A device with a fixed driver-server id, as a job's device has one.
class FuzzFontDevice : public GDevice {
public:
    int32_t enableRecordValue() override { return 0x5EA1; }
};

void fontFileLevel() {
    {
        FuzzFontDevice device;
        if (GFontDatabase* database = device.fontDatabase()) {
            const RWWString name(u"fuzz-store.bin");
            if (database->loadFromFile(name)) (void)database->loadFromFile(name);
            (void)database->count();
            database->release();
        }
    }
    // What the file brought into the font pool goes, as at the driver's
    // disable.
    if (GTTFontPool* pool = GTTFontPool::instance()) pool->flush();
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

// Makes the file at `path` a pack whose page kFile holds the input
// between two other pages; `cut` cuts the pack inside the page. The pack
// is answered (null when it could not be made): its pages go with the
// store, the pack with it.
std::shared_ptr<RWFilePack> packed(const std::string& folder, const uint8_t* data, std::size_t size, bool cut) {
    const std::string packPath = folder + "/" + kPack;
    if (!writeFile(packPath, nullptr, 0)) return nullptr;
    std::shared_ptr<RWFilePack> pack = RWFilePack::create(kPack);
    if (!pack) return nullptr;
    const std::vector<uint8_t> other(64, 0xA5);
    const auto page = [&pack](const char* name, const uint8_t* bytes, std::size_t n) {
        if (!pack->addPage(name)) return false;
        RWFile file(name, "wb+");
        return file.isValid() && (n == 0 || file.Write(bytes, n)) && file.Flush();
    };
    if (!page(kBefore, other.data(), other.size()) || !page(kFile, data, size) ||
        !page(kAfter, other.data(), other.size()))
        return pack;
    if (cut && size > 0) {
        std::error_code ignored;
        std::filesystem::resize_file(packPath, other.size() + size - 1 - size / 3, ignored);
    }
    return pack;
}

void run(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::string folder = qvfuzz::scratchDirectory();
    StoreSwitch useStore(folder);
    const std::string path = folder + "/" + kFile;
    if (!writeFile(path, data + 1, size - 1)) return;
    const uint8_t salt = static_cast<uint8_t>(data[0] >> 3);
    if (data[0] & 1) {
        indexLevel(kFile, salt);
    } else if ((data[0] & 0x82) == 0x80) {
        std::remove(path.c_str());
        {
            // The page sealed as the store seals it, then placed in the pack.
            std::vector<uint8_t> page(data + 1, data + size);
            if ((data[0] & 4) == 0 && size > 1 && writeFile(path, page.data(), page.size()) &&
                framework::sealSpoolFile(kFile)) {
                std::FILE* f = std::fopen(path.c_str(), "rb");
                page.assign(page.size() + framework::kSpoolSealBytes, 0);
                if (f) {
                    page.resize(std::fread(page.data(), 1, page.size(), f));
                    std::fclose(f);
                }
                std::remove(path.c_str());
            }
            std::shared_ptr<RWFilePack> pack = packed(folder, page.data(), page.size(), (data[0] & 0x40) != 0);
            if (pack) storeLevel(salt);
            (void)RWFile::Remove(kBefore);
            (void)RWFile::Remove(kFile);
            (void)RWFile::Remove(kAfter);
        }
        std::remove((folder + "/" + kPack).c_str());
    } else {
        // An empty file stays empty (a new store), unsealed.
        const bool asGiven = (data[0] & 4) != 0 || size == 1;
        if (asGiven || framework::sealSpoolFile(kFile)) {
            if (data[0] & 2)
                fontFileLevel();
            else
                storeLevel(salt);
        }
    }
    std::remove(path.c_str());
}

}  // namespace

QV_FUZZ_TARGET(on_disk_store) {
    qvfuzz::ensureRuntime();
    // A first input of its own: the store's registry and lock are made on
    // first use.
    static const bool warm = [] {
        // The font pool a driver makes at its enable, which font files
        // load into; it goes when the run time stops, as at the disable.
        if (!GTTFontPool::instance()) {
            GTTFontPoolNT::createSingleton();
            if (GTTFontPool::instance()) runtime::atexit(&GTTFontPool::destroySingleton);
        }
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
