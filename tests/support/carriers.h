// Saving and restoring on the three carriers of stored objects: a file
// (RWFile), the binary virtual stream and the portable (text) virtual
// stream, both over memory. Each answers or takes the carrier's bytes, so a
// test can compare them, damage them or read them back.
#pragma once

#include <memory>

#include "support/scratch_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"

namespace qvtest {

using Bytes = std::vector<uint8_t>;

enum class Carrier { file, binary, portable };
inline constexpr Carrier kCarriers[] = {Carrier::file, Carrier::binary, Carrier::portable};
const char* carrierName(Carrier c);

// A scratch folder for the file carrier, removed with the bench.
class CarrierBench {
public:
    CarrierBench();
    ~CarrierBench();
    CarrierBench(const CarrierBench&) = delete;
    CarrierBench& operator=(const CarrierBench&) = delete;

    // The bytes `write` puts on the carrier: it gets the file or the stream.
    Bytes save(Carrier c, const std::function<void(RWFile*, RWvostream*)>& write);
    // The bytes of one top-level save of the object.
    Bytes save(Carrier c, const RWCollectable* object);
    // Hands `read` the file or the stream over `bytes`; answers whether the
    // carrier was still good afterwards.
    bool load(Carrier c, const Bytes& bytes, const std::function<void(RWFile*, RWvistream*)>& read);
    // One top-level restore; the caller owns the result. `good` tells
    // whether the carrier was still good afterwards.
    RWCollectable* restore(Carrier c, const Bytes& bytes, bool* good = nullptr, RWCollectable* given = nullptr,
                           const RWClassCheck& check = RWClassCheck());

    // Saves and restores; the result when it is a T (anything else is
    // deleted), else null. The caller owns it.
    template <class T>
    T* roundTrip(Carrier c, const RWCollectable* object) {
        RWCollectable* back = restore(c, save(c, object));
        auto* typed = dynamic_cast<T*>(back);
        if (back && !typed) delete back;
        return typed;
    }

    // The bytes saveGuts writes to a file for the object alone (no record).
    Bytes gutsOnFile(const RWCollectable& object);

    // The engine path of the bench's file, and where it lies on the host.
    const std::string& path() const { return name_; }
    std::string hostPath() const;

private:
    std::unique_ptr<ScratchStore> store_;
    std::string name_;
};

// Damage sweeps over a record `bytes` saved on carrier `c`.
//
// Every prefix shorter than the record fails to restore (a portable record
// may end in an optional line feed, so that one byte may go).
void expectEveryPrefixFails(CarrierBench& bench, Carrier c, const Bytes& bytes);
// Overwrites each byte in turn with each of `values` (one equal to the byte
// is skipped) and hands `check` each object a damaged record still gives.
void forEachDamagedRestore(CarrierBench& bench, Carrier c, const Bytes& bytes, std::initializer_list<uint8_t> values,
                           const std::function<void(RWCollectable&)>& check);

}  // namespace qvtest
