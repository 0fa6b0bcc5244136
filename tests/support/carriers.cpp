/*
 * Runs a caller's write or read function against one of three carriers and hands back the bytes or
 * a good flag. The object versions of save and restore wrap their work in a lambda and go through
 * the general save and load, so the choice of carrier is made there. The file carrier uses one
 * named file in the engine's store, opened by the engine on one side and by host streams on the
 * other; the two stream carriers stay in memory. The damage sweeps at the end feed altered bytes
 * back through restore.
 */
#include "support/carriers.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "classlib/bstream.h"
#include "classlib/pstream.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

namespace qvtest {

namespace {

// A file that cannot be opened gives an empty vector, not an error.
Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

const char* carrierName(Carrier c) {
    return c == Carrier::file ? "file" : c == Carrier::binary ? "binary" : "portable";
}

CarrierBench::CarrierBench() {
    // A scratch store of its own unless the test set one.
    if (std::string(QVEng_StoreDirectory()) == "printers") store_ = std::make_unique<ScratchStore>();
    // The process id and the count keep benches apart, within one process and between processes
    // that share a store: the second bench of process 412 uses qv_carrier_412_2.bin.
    static int benches = 0;
    name_ = "qv_carrier_" + std::to_string(::getpid()) + "_" + std::to_string(++benches) + ".bin";
}

// The body runs before store_ is destroyed, so the name still resolves in the scratch store. The
// result is dropped because a bench may never have written its file.
CarrierBench::~CarrierBench() { (void)RWFile::Remove(name_.c_str()); }

// Files are named with engine paths: the file lies in whatever store the
// engine uses at the time (a test may have set one of its own).
std::string CarrierBench::hostPath() const {
    std::error_code ignored;
    std::filesystem::create_directories(QVEng_StoreDirectory(), ignored);
    return std::string(QVEng_StoreDirectory()) + "/" + name_;
}

Bytes CarrierBench::save(Carrier c, const std::function<void(RWFile*, RWvostream*)>& write) {
    if (c == Carrier::file) {
        {
            // The inner scope closes the file before the host reads it back; bytes still buffered
            // would otherwise be missing.
            RWFile f(name_.c_str(), "wb");
            write(&f, nullptr);
        }
        return readWhole(hostPath());
    }
    RWMemorySink sink;
    if (c == Carrier::binary) {
        RWbostream s(sink);
        write(nullptr, &s);
        EXPECT_TRUE(s.good());
    } else {
        RWpostream s(sink);
        write(nullptr, &s);
        EXPECT_TRUE(s.good());
    }
    return sink.bytes();
}

Bytes CarrierBench::save(Carrier c, const RWCollectable* object) {
    // Exactly one of the two pointers is set, which selects the overload.
    return save(c, [&](RWFile* f, RWvostream* s) {
        if (f) recursiveSaveOn(*f, object);
        else recursiveSaveOn(*s, object);
    });
}

bool CarrierBench::load(Carrier c, const Bytes& bytes, const std::function<void(RWFile*, RWvistream*)>& read) {
    if (c == Carrier::file) {
        {
            // The scope ends the host stream, and so flushes it, before the engine opens the same
            // file.
            std::ofstream out(hostPath(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        RWFile f(name_.c_str(), "rb");
        read(&f, nullptr);
        return !f.Error();
    }
    if (c == Carrier::binary) {
        RWbistream s(bytes.data(), bytes.size());
        read(nullptr, &s);
        return s.good();
    }
    RWpistream s(bytes.data(), bytes.size());
    read(nullptr, &s);
    return s.good();
}

RWCollectable* CarrierBench::restore(Carrier c, const Bytes& bytes, bool* good, RWCollectable* given,
                                     const RWClassCheck& check) {
    RWCollectable* result = nullptr;
    const bool stillGood = load(c, bytes, [&](RWFile* f, RWvistream* s) {
        result = f ? recursiveRestoreFrom(*f, given, check) : recursiveRestoreFrom(*s, given, check);
    });
    if (good) *good = stillGood;
    return result;
}

Bytes CarrierBench::gutsOnFile(const RWCollectable& object) {
    {
        RWFile f(name_.c_str(), "wb");
        object.saveGuts(f);
    }
    return readWhole(hostPath());
}

void expectEveryPrefixFails(CarrierBench& bench, Carrier c, const Bytes& bytes) {
    // For a portable record of 10 bytes the cuts run from 0 to 8, for the others from 0 to 9.
    // Adding to cut, rather than subtracting from the size, keeps an empty record from wrapping
    // round.
    const std::size_t optional = c == Carrier::portable ? 1 : 0;
    for (std::size_t cut = 0; cut + optional < bytes.size(); ++cut) {
        Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        std::unique_ptr<RWCollectable> back(bench.restore(c, prefix));
        EXPECT_EQ(back, nullptr) << "cut at " << cut;
    }
}

void forEachDamagedRestore(CarrierBench& bench, Carrier c, const Bytes& bytes, std::initializer_list<uint8_t> values,
                           const std::function<void(RWCollectable&)>& check) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (uint8_t value : values) {
            if (bytes[at] == value) continue;
            Bytes damaged = bytes;
            damaged[at] = value;
            std::unique_ptr<RWCollectable> back(bench.restore(c, damaged));
            // Failing to restore is an accepted outcome; only an object that does come back is
            // checked.
            if (back) check(*back);
        }
    }
}

}  // namespace qvtest
