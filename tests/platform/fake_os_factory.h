// A fake operating-system services factory for the tests: printer-data
// values kept in memory (binary values split into 248-byte chunks named
// "name:index" with the chunk count under the name, as the platform layer
// stores them), a scripted random sequence, a set of existing files with
// an exclusive create, locks over recursive mutexes that can be told to
// fail, and a record of the internal errors reported.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page_converter.h"
#include "platform/os_factory.h"
#include "platform/semaphore.h"

namespace fakeos {

// Switches for every fake lock, and counts of what the locks were asked.
inline std::atomic<bool> g_failAcquire{false};
inline std::atomic<bool> g_failRelease{false};
// These counts run for the whole process and are not reset here, so a test compares values taken
// before and after.
inline std::atomic<int> g_acquires{0};
inline std::atomic<int> g_releases{0};
inline std::atomic<int> g_locksDeleted{0};

// The recursive mutex lets a thread that already holds the lock acquire it again. Release must
// come from the thread that acquired.
class FakeSemaphore : public GSemaphore {
public:
    ~FakeSemaphore() override { ++g_locksDeleted; }
    int32_t acquire() override {
        ++g_acquires;
        // A nonzero answer means the lock was not taken, so there is nothing to release. The
        // attempt has already been counted.
        if (g_failAcquire) return 1;
        mutex_.lock();
        return 0;
    }
    int32_t release() override {
        ++g_releases;
        // Tested after counting, so g_releases includes the releases that were told to fail.
        if (g_failRelease) return kReleaseFailed;
        mutex_.unlock();
        return 0;
    }

private:
    std::recursive_mutex mutex_;
};

inline std::atomic<int> g_convertersDeleted{0};

class FakeConverter : public GCodePageConverter {
public:
    ~FakeConverter() override { ++g_convertersDeleted; }
    // Hands the code back unchanged whatever the code page, so 0x41 becomes 'A'. The other
    // conversions are inherited from the base.
    char16_t toUnicodeChar(uint16_t code, uint16_t) override { return static_cast<char16_t>(code); }
};

// The source name is copied into a string, so a report does not depend on the caller's pointer.
struct Report {
    int severity;
    uint16_t id;
    std::string source;
};

// Chunks of binary values, as the platform layer writes them.
inline constexpr uint32_t kChunkSize = 248;

// Public members are the script and the evidence: tests fill the sets and maps, then read the
// counts and vectors. One mutex guards the reports, the random script and the file sets. Printer
// data and stream records are kept without it, so they are for one thread at a time.
class FakeOSFactory : public GOSFactory {
public:
    // The lock is made in this constructor's body because virtual calls reach this class's
    // createLock from here on, and the counters are already initialised.
    explicit FakeOSFactory(bool withFactoryLock = true) {
        if (withFactoryLock) makeFactoryLock();
    }

    // --- Locks and errors.
    GSemaphore* createLock() override {
        ++locksCreated;
        return new FakeSemaphore;
    }
    void reportError(int severity, uint16_t errorId, const char* source, int, const char*) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // A null source is stored as an empty string, since std::string cannot be built from null.
        reports.push_back({severity, errorId, source ? source : ""});
    }
    std::vector<Report> takeReports() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Report> taken;
        // Swapping under the lock empties the list, so a report is handed out once and a later
        // call shows just what came since.
        taken.swap(reports);
        return taken;
    }

    // --- Random numbers: the script first, then a sequence seeded by
    // seedRandom from a clock that moves only every `callsPerTick` seeds,
    // so callers close together in time draw the same names.
    void seedRandom() override {
        ++seeds;
        // Integer division groups the seeds: with callsPerTick 4, the first four calls get tick 0
        // and state 1, the next four tick 1 and state 7920. callsPerTick must not be 0.
        const uint32_t tick = clockCalls_.fetch_add(1) / callsPerTick;
        state_ = tick * 7919u + 1;
    }
    uint32_t nextRandom() override {
        ++draws;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!script.empty()) {
                // Scripted values go out as they are, without the 15-bit limit of the generated
                // ones.
                uint32_t v = script.front();
                script.pop_front();
                return v;
            }
        }
        // Unsigned arithmetic wraps by design. From state 1 the next state is 22695478, and its
        // upper bits give 346; results lie between 0 and 32767.
        state_ = state_ * 22695477u + 1;
        return (state_ >> 16) & 0x7FFF;
    }

    // --- Files.
    int32_t isFileReadable(const RWWString& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        return files.count(path.str()) && !unreadable.count(path.str()) ? 1 : 0;
    }
    int32_t isFileWritable(const RWWString& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // A path counts as writable unless listed in readOnly, even when no such file exists.
        return readOnly.count(path.str()) ? 0 : 1;
    }
    int32_t deleteFile(const RWWString& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        return files.erase(path.str()) ? 1 : 0;
    }
    int32_t createFileExclusive(const RWWString& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++exclusiveCreates;
        // The test and the insert share one hold of the mutex, so when several threads ask for the
        // same path one gets 1 and the others 0. Refused attempts are counted too.
        if (files.count(path.str()) || refuseCreate.count(path.str())) return 0;
        files.insert(path.str());
        return 1;
    }

    // --- Streams over memory.
    GStreamHolder* createMemoryOutputStream(void* buffer, uint32_t capacity, int kind) override {
        outputCapacities.push_back(capacity);
        return new GMemoryOutputStreamHolder(buffer, capacity, kind);
    }
    GStreamHolder* createMemoryInputStream(const void* buffer, uint32_t length, int kind) override {
        inputKinds.push_back(kind);
        return new GMemoryInputStreamHolder(buffer, length, kind);
    }

    // --- Printer data.
    GObject* printerConfiguration(GPrinterData* printer) override {
        auto it = configurations.find(printer);
        return it == configurations.end() ? nullptr : it->second;
    }
    int32_t setPrinterDataDword(GPrinterData* printer, const RWWString& name, uint32_t value) override {
        std::vector<uint8_t> bytes(4);
        // Stored low byte first, so 0x0102 becomes 02 01 00 00; printerDataDword reads the same
        // order.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        return putValue(printer, name, bytes) ? 1 : 0;
    }
    uint32_t printerDataDword(GPrinterData* printer, const RWWString& name, uint32_t defaultValue) override {
        const std::vector<uint8_t>* bytes = value(printer, name);
        // A value that is missing or not exactly four bytes long gives the default instead of a
        // partial number.
        if (!bytes || bytes->size() != 4) return defaultValue;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>((*bytes)[i]) << (8 * i);
        return v;
    }
    int32_t setPrinterDataBlob(GPrinterData* printer, const RWWString& name, const void* data,
                               uint32_t length) override {
        if (failBlobWrites) return 0;
        // Adding one means an exact multiple ends in an empty chunk: 248 bytes make two chunks,
        // 500 make three of 248, 248 and 4, and an empty value makes one. The count is therefore
        // never 0, which the reader takes as no value.
        const uint32_t chunks = length / kChunkSize + 1;
        if (!setPrinterDataDword(printer, name, chunks)) return 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint32_t offset = i * kChunkSize;
            const uint32_t size = std::min(kChunkSize, length - offset);
            if (!putValue(printer, chunkName(name, i), std::vector<uint8_t>(bytes + offset, bytes + offset + size)))
                return 0;
        }
        return 1;
    }
    int32_t printerDataBlob(GPrinterData* printer, const RWWString& name, void* buffer, uint32_t capacity,
                            uint32_t& length) override {
        blobReadCapacities.push_back(capacity);
        const uint32_t chunks = printerDataDword(printer, name, 0);
        if (chunks == 0) return 0;
        // Computed in 64 bits because a large chunk count times 248 can pass 32 bits; the reported
        // length is then capped.
        const uint64_t most = uint64_t{kChunkSize} * chunks;
        length = most > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(most);
        // A call without a buffer answers 0 but has already set length, so it serves as a size
        // query. The room asked for is whole chunks: a 300-byte value needs 496, and length
        // becomes 300 once it is read.
        if (!buffer || capacity == 0 || capacity < most) return 0;
        uint32_t total = 0;
        for (uint32_t i = 0; i < chunks; ++i) {
            const std::vector<uint8_t>* chunk = value(printer, chunkName(name, i));
            // total never passes capacity, so the subtraction cannot wrap.
            if (!chunk || chunk->size() > capacity - total) return 0;
            std::copy(chunk->begin(), chunk->end(), static_cast<uint8_t*>(buffer) + total);
            total += static_cast<uint32_t>(chunk->size());
        }
        length = total;
        return 1;
    }

    // --- Code pages.
    GCodePageConverter* createCodePageConverter() override {
        ++convertersMade;
        return new FakeConverter;
    }

    static RWWString chunkName(const RWWString& name, uint32_t index) {
        std::u16string n = name.str() + u":";
        for (char c : std::to_string(index)) n += static_cast<char16_t>(c);
        return RWWString(n);
    }
    // Points into the map, so writing the same value again changes what the caller sees.
    const std::vector<uint8_t>* value(GPrinterData* printer, const RWWString& name) {
        auto it = values.find({printer, name.str()});
        return it == values.end() ? nullptr : &it->second;
    }
    bool putValue(GPrinterData* printer, const RWWString& name, std::vector<uint8_t> bytes) {
        values[{printer, name.str()}] = std::move(bytes);
        return true;
    }
    // The bytes of a binary value, joined from its chunks.
    std::vector<uint8_t> blob(GPrinterData* printer, const RWWString& name) {
        // Joins whatever chunks exist and skips missing ones, where printerDataBlob fails.
        std::vector<uint8_t> all;
        const uint32_t chunks = printerDataDword(printer, name, 0);
        for (uint32_t i = 0; i < chunks; ++i)
            if (const auto* chunk = value(printer, chunkName(name, i))) all.insert(all.end(), chunk->begin(), chunk->end());
        return all;
    }

    // Keyed by printer and name together, so two printers can hold different values under one
    // name.
    std::map<std::pair<GPrinterData*, std::u16string>, std::vector<uint8_t>> values;
    // The objects are not owned: the factory hands them out and does not delete them.
    std::map<GPrinterData*, GObject*> configurations;
    bool failBlobWrites = false;
    std::deque<uint32_t> script;
    uint32_t callsPerTick = 1;
    std::set<std::u16string> files, unreadable, readOnly, refuseCreate;
    std::vector<uint32_t> outputCapacities, blobReadCapacities;
    std::vector<int> inputKinds;
    std::vector<Report> reports;
    std::atomic<int> locksCreated{0};
    std::atomic<int> seeds{0};
    std::atomic<int> draws{0};
    std::atomic<int> exclusiveCreates{0};
    std::atomic<int> convertersMade{0};

private:
    std::mutex mutex_;
    std::atomic<uint32_t> clockCalls_{0};
    // One state per thread, shared by the factories used on it; a thread that has not seeded
    // starts from 1.
    static inline thread_local uint32_t state_ = 1;
};

// A printer-data object for the fake: only its address is used.
inline GPrinterData* printer(int n) {
    // The mask keeps the index within the eight slots, so printer(8) is the same printer as
    // printer(0).
    static char slots[8];
    return reinterpret_cast<GPrinterData*>(&slots[n & 7]);
}

}  // namespace fakeos
