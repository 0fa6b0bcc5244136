// Fuzz target: object streams. Restores registered classes from damaged
// stored objects on every carrier: the file carrier (RWFile), the binary
// and the portable virtual streams.
//
// Input: byte 0 picks the carrier (bits 0-1: 0 file, 1 binary, 2 portable,
// 3 binary) and the way in (bit 2): an object record read through the
// class factory (any class its tag names), or the stored fields of one
// class read into a new object of it, the class given by bytes 1-2 (a
// 16-bit class id; an id nobody registered picks a registered class by its
// remainder), so every registered class is reached without guessing its id.
// The rest is the stream. A restored object is written again on the same
// carrier and read back, and everything is deleted: the driver heap must
// hold as many blocks as before.
#include "fuzz_target.h"

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "engine/testing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Carrier { kFile = 0, kBinary = 1, kPortable = 2 };

// The file carrier takes engine paths, which lie in the engine's store: the
// target's files go to a store in its scratch folder, named relative to it.
constexpr char kObjectFile[] = "object.bin";
constexpr char kObjectAgainFile[] = "object-again.bin";

struct ScratchStore {
    std::string previous;
    ScratchStore() : previous(QVEng_StoreDirectory()) {
        const std::string store = qvfuzz::scratchDirectory() + "/store";
        std::error_code ignored;
        std::filesystem::create_directories(store, ignored);
        QVEng_SetStoreDirectory(store.c_str());
    }
    ~ScratchStore() { QVEng_SetStoreDirectory(previous.c_str()); }
    static std::string hostPath(const char* name) { return std::string(QVEng_StoreDirectory()) + "/" + name; }
};

const std::vector<RWCollectableId>& registeredClasses() {
    static const std::vector<RWCollectableId> ids = [] {
        std::vector<RWCollectableId> found;
        for (uint32_t id = 0; id <= 0xFFFF; ++id)
            if (RWClassFactory::isRegistered(static_cast<RWCollectableId>(id)))
                found.push_back(static_cast<RWCollectableId>(id));
        return found;
    }();
    return ids;
}

bool writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return (std::fclose(f) == 0) && ok;
}

// Writes the object on the carrier and reads it back (the copy is deleted).
void roundTrip(const RWCollectable& object, Carrier carrier) {
    (void)object.binaryStoreSize();
    RWCollectable* again = nullptr;
    if (carrier == kFile) {
        {
            RWFile out(kObjectAgainFile, "wb");
            if (!out.isValid()) return;
            recursiveSaveOn(out, &object);
        }
        RWFile in(kObjectAgainFile, "rb");
        if (in.isValid()) again = recursiveRestoreFrom(in);
    } else {
        RWMemorySink sink;
        {
            std::unique_ptr<RWvostream> out;
            if (carrier == kBinary) {
                out = std::make_unique<RWbostream>(sink);
            } else {
                out = std::make_unique<RWpostream>(sink);
            }
            recursiveSaveOn(*out, &object);
            out->flush();
        }
        const std::vector<uint8_t> bytes = sink.bytes();
        RWMemorySource source(bytes.data(), bytes.size());
        if (carrier == kBinary) {
            RWbistream in(source);
            again = recursiveRestoreFrom(in);
        } else {
            RWpistream in(source);
            again = recursiveRestoreFrom(in);
        }
    }
    delete again;
}

void run(const uint8_t* data, std::size_t size) {
    if (size < 1) return;
    ScratchStore useStore;
    const unsigned carrierBits = data[0] & 3;
    const Carrier carrier = carrierBits == kFile ? kFile : carrierBits == kPortable ? kPortable : kBinary;
    const bool fields = (data[0] & 4) != 0;
    std::size_t at = 1;
    RWCollectable* made = nullptr;
    if (fields) {
        if (size < 3) return;
        const std::vector<RWCollectableId>& ids = registeredClasses();
        if (ids.empty()) return;
        RWCollectableId id = static_cast<RWCollectableId>(data[1] | (data[2] << 8));
        if (!std::binary_search(ids.begin(), ids.end(), id)) id = ids[id % ids.size()];
        made = RWClassFactory::create(id);
        if (!made) return;
        at = 3;
    }
    const uint8_t* stream = data + at;
    const std::size_t length = size - at;

    RWCollectable* restored = nullptr;
    if (carrier == kFile) {
        if (!writeFile(ScratchStore::hostPath(kObjectFile), stream, length)) {
            delete made;
            return;
        }
        RWFile in(kObjectFile, "rb");
        if (in.isValid()) {
            if (made) {
                made->restoreGuts(in);
            } else {
                restored = recursiveRestoreFrom(in);
            }
        }
    } else {
        RWMemorySource source(stream, length);
        std::unique_ptr<RWvistream> in;
        if (carrier == kBinary) {
            in = std::make_unique<RWbistream>(source);
        } else {
            in = std::make_unique<RWpistream>(source);
        }
        if (made) {
            made->restoreGuts(*in);
        } else {
            restored = recursiveRestoreFrom(*in);
        }
    }
    if (made) restored = made;
    if (restored) roundTrip(*restored, carrier);
    delete restored;
}

}  // namespace

QV_FUZZ_TARGET(object_stream) {
    qvfuzz::ensureRuntime();
    const std::size_t before = qvfuzz::liveHeapBlocks();
    run(data, size);
    qvfuzz::expectNoHeapGrowth(before, "object_stream");
    return 0;
}
