// The keyed object cache: ordered keys, add/find/remove, the save filter's
// phases, the events of a restore (3 for a new key, 5 for a present one),
// purge, and restores that end at damage keeping what they restored.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "fonts/keyed_object_cache.h"
#include "fonts_test_support.h"
#include "framework/persistable_long.h"
#include "runtime/heap.h"
#include "support/scratch_store.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// The event callback gets no user data, so what it records and what it answers are globals. The
// save filter writes into the same trace.
std::vector<std::string> g_trace;
int g_answer = 1;

// Gives -1 for null and for an object of another class. In a trace, -1 therefore stands for a
// missing object, and a stored -1 would look the same.
int32_t valueOf(const RWCollectable* c) {
    const auto* v = dynamic_cast<const GPersistableLong*>(c);
    return v ? v->value() : -1;
}

// Records "event:value,other". For example, "5:51,50" is event 5 with the restored 51 first and
// the present 50 second.
int recordEvent(RWCollectable* value, RWCollectable* other, int event) {
    g_trace.push_back(std::to_string(event) + ":" + std::to_string(valueOf(value)) + "," +
                      std::to_string(valueOf(other)));
    return g_answer;
}

// Records "f", the phase and the value. The user data points to the one number that is refused, in
// whichever phase it is asked.
int recordFilter(RWCollectable* value, int phase, void* userData) {
    g_trace.push_back("f" + std::to_string(phase) + ":" + std::to_string(valueOf(value)));
    const int32_t skip = *static_cast<int32_t*>(userData);
    return valueOf(value) == skip ? 0 : 1;
}

int32_t at(const GKeyedObjectCache& cache, uint32_t key) { return valueOf(cache.find(key)); }

class KeyedCacheTest : public HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        // The globals outlive a test, so they are reset here. Otherwise one test's trace or answer
        // would reach the next.
        g_trace.clear();
        g_answer = 1;
    }
    // Deletes every value left, as an owner does before it lets the cache go.
    static void drain(GKeyedObjectCache& cache) {
        // The keys are copied out first, so removing entries does not disturb the walk. The array
        // belongs to the caller and is freed with runtime::free, and remove hands the value back
        // to be deleted.
        uint32_t* keys = nullptr;
        const uint32_t n = cache.keys(keys);
        for (uint32_t i = 0; i < n; ++i) delete cache.remove(keys[i]);
        if (keys) runtime::free(keys);
    }
    // The file carrier names the scratch file with an engine path inside a
    // scratch printer store; the test reads and writes it by its host path.
    qvtest::ScratchStore scratch_;
    static constexpr const char* kEnginePath = "qv_keyed.bin";
    std::string path() const { return (scratch_.store() / kEnginePath).string(); }
    Bytes saved(GKeyedObjectCache& cache, GKeyedObjectCache::SaveFilter filter = nullptr, void* data = nullptr) {
        {
            // The inner block closes the file before it is read by its host path.
            RWFile f(kEnginePath, "wb");
            EXPECT_EQ(cache.saveTo(f, filter, data), 1);
        }
        std::ifstream in(path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(path());
        return bytes;
    }
    int restored(GKeyedObjectCache& cache, const Bytes& bytes) {
        {
            // This block ends before the engine opens the file, so all bytes are written out by
            // then. The next block closes the file again before it is removed.
            std::ofstream out(path(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        int result = 0;
        {
            RWFile f(kEnginePath, "rb");
            result = cache.restoreFrom(f);
        }
        std::filesystem::remove(path());
        return result;
    }
};

TEST_F(KeyedCacheTest, KeysStayOrderedAndPresentKeysAreRefused) {
    GKeyedObjectCache cache;
    // Starts as a pointer that is not null, so the check below proves that keys() sets it and does
    // not merely leave it alone.
    uint32_t* keys = reinterpret_cast<uint32_t*>(1);
    EXPECT_EQ(cache.keys(keys), 0u);
    EXPECT_EQ(keys, nullptr) << "an empty cache gives no array";
    // Kept in a variable because a refused add leaves the object with the caller, who has to
    // delete it.
    auto* seven = new GPersistableLong(7);
    // The keys include both ends of the range. 0xFFFFFFFF must sort last, whereas a signed
    // comparison would put it before 0.
    for (uint32_t key : {30u, 5u, 0xFFFFFFFFu, 0u, 12u}) EXPECT_EQ(cache.add(key, new GPersistableLong(key)), 1);
    EXPECT_EQ(cache.add(12, seven), 0) << "a present key is refused";
    EXPECT_EQ(at(cache, 12), 12) << "and nothing changes";
    EXPECT_EQ(cache.entries(), 5u);
    ASSERT_EQ(cache.keys(keys), 5u);
    EXPECT_EQ(std::vector<uint32_t>(keys, keys + 5), (std::vector<uint32_t>{0, 5, 12, 30, 0xFFFFFFFF}));
    runtime::free(keys);
    EXPECT_TRUE(cache.contains(0xFFFFFFFF));
    EXPECT_FALSE(cache.contains(6));
    EXPECT_EQ(cache.find(6), nullptr);
    EXPECT_EQ(cache.remove(6), nullptr) << "a missing key";
    EXPECT_EQ(cache.entries(), 5u);
    RWCollectable* five = cache.remove(5);
    EXPECT_EQ(valueOf(five), 5);
    EXPECT_FALSE(cache.contains(5));
    delete five;
    delete seven;
    drain(cache);
}

TEST_F(KeyedCacheTest, SavingWalksTheFilterPhasesInKeyOrder) {
    GKeyedObjectCache cache;
    for (uint32_t key : {3u, 1u, 2u}) cache.add(key, new GPersistableLong(static_cast<int32_t>(key * 10)));
    int32_t skip = 20;
    const Bytes bytes = saved(cache, &recordFilter, &skip);
    // Phase 0 asks about every value first, because the count stands ahead of the entries. Phase 1
    // then asks about each value again, and phase 2 follows only where phase 1 accepted: 20 is
    // refused, so there is no "f2:20".
    EXPECT_EQ(g_trace, (std::vector<std::string>{"f0:10", "f0:20", "f0:30", "f1:10", "f2:10", "f1:20", "f1:30",
                                                 "f2:30"}));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 2) << "the count of phase 0";
    GKeyedObjectCache back;
    EXPECT_EQ(restored(back, bytes), 1);
    EXPECT_EQ(back.entries(), 2u);
    EXPECT_EQ(at(back, 1), 10);
    EXPECT_EQ(at(back, 3), 30);
    drain(back);

    // A filter that accepts nothing writes a count of 0 and no entries.
    int32_t none = -1;
    // Without captures the lambda converts to the plain function pointer that saveTo takes.
    auto rejectAll = [](RWCollectable*, int, void*) { return 0; };
    EXPECT_EQ(saved(cache, rejectAll, &none), (Bytes{0, 0, 0, 0}));
    drain(cache);
}

TEST_F(KeyedCacheTest, EveryCarrierRoundTripsTheEntries) {
    GKeyedObjectCache cache;
    // Each value is its key negated, so a key and a value that changed places would show. 100000
    // does not fit in 16 bits, so a shortened number would show too.
    for (uint32_t key : {9u, 4u, 100000u}) cache.add(key, new GPersistableLong(-static_cast<int32_t>(key)));
    for (Carrier c : {Carrier::binary, Carrier::portable}) {
        RWMemorySink sink;
        if (c == Carrier::binary) {
            RWbostream s(sink);
            EXPECT_EQ(cache.saveTo(s), 1);
        } else {
            RWpostream s(sink);
            EXPECT_EQ(cache.saveTo(s), 1);
        }
        const Bytes bytes = sink.bytes();
        RWMemorySource source(bytes.data(), bytes.size());
        GKeyedObjectCache back(&recordEvent);
        if (c == Carrier::binary) {
            RWbistream s(source);
            EXPECT_EQ(back.restoreFrom(s), 1);
        } else {
            RWpistream s(source);
            EXPECT_EQ(back.restoreFrom(s), 1);
        }
        EXPECT_EQ(back.entries(), 3u) << carrierName(c);
        EXPECT_EQ(at(back, 100000), -100000);
        drain(back);
    }
    // Two carriers with three new keys each. The events come in key order 4, 9, 100000 although 9
    // was added first, and the second object is null because no value was present.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"3:-4,-1", "3:-9,-1", "3:-100000,-1", "3:-4,-1", "3:-9,-1",
                                                 "3:-100000,-1"}));
    GKeyedObjectCache back;
    EXPECT_EQ(restored(back, saved(cache)), 1);
    EXPECT_EQ(back.entries(), 3u);
    drain(back);
    drain(cache);
}


TEST_F(KeyedCacheTest, ARestoredKeyThatIsPresentIsSettledByEventFive) {
    // Build the stream: entries (5, 50), (6, 60) and then (5, 51) appended.
    GKeyedObjectCache first;
    first.add(5, new GPersistableLong(50));
    first.add(6, new GPersistableLong(60));
    Bytes a = saved(first);
    GKeyedObjectCache second;
    second.add(5, new GPersistableLong(51));
    Bytes b = saved(second);
    Bytes stream = a;
    // A cache holds a key once and so cannot save this stream itself. The low byte of the count
    // goes from 2 to 3, and the second stream is appended without its own four count bytes.
    stream[0] = 3;
    stream.insert(stream.end(), b.begin() + 4, b.end());
    drain(first);
    drain(second);

    struct Case {
        const char* what;
        bool callback;
        int answer;
        int32_t kept;
        std::vector<std::string> trace;
    };
    // Only the answer 1 replaces the present value, and without a callback the restored one wins.
    // The same answer is given to event 3, yet a new key goes in even when it is 0.
    const Case cases[] = {
        {"answer 1 replaces", true, 1, 51, {"3:50,-1", "3:60,-1", "5:51,50"}},
        {"answer 0 keeps", true, 0, 50, {"3:50,-1", "3:60,-1", "5:51,50"}},
        {"answer 2 keeps", true, 2, 50, {"3:50,-1", "3:60,-1", "5:51,50"}},
        {"no callback replaces", false, 0, 51, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_trace.clear();
        g_answer = c.answer;
        GKeyedObjectCache cache(c.callback ? &recordEvent : nullptr);
        EXPECT_EQ(restored(cache, stream), 1);
        EXPECT_EQ(cache.entries(), 2u);
        EXPECT_EQ(at(cache, 5), c.kept);
        EXPECT_EQ(at(cache, 6), 60);
        EXPECT_EQ(g_trace, c.trace);
        drain(cache);
    }

    // Against entries present before the restore.
    g_trace.clear();
    g_answer = 0;
    GKeyedObjectCache cache(&recordEvent);
    cache.add(6, new GPersistableLong(66));
    EXPECT_EQ(restored(cache, stream), 1);
    // Key 5 is new at first, and 60 meets the 66 that was there before. The last record then meets
    // the 50 restored moments earlier, so entries of the same stream count as present too.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"3:50,-1", "5:60,66", "5:51,50"}));
    EXPECT_EQ(at(cache, 6), 66);
    drain(cache);
}

TEST_F(KeyedCacheTest, PurgeAsksFirstAndRemovesAfter) {
    GKeyedObjectCache silent;
    silent.add(1, new GPersistableLong(1));
    silent.purge();
    EXPECT_EQ(silent.entries(), 1u) << "no callback, nothing removed";
    drain(silent);

    // The callback accepts the even values and checks that nothing was
    // removed while it is asked.
    static GKeyedObjectCache* watched = nullptr;
    // Both are static because the callback must be a lambda without captures, and such a lambda
    // can still use static variables.
    static uint32_t seenEntries = 0;
    auto evens = [](RWCollectable* value, RWCollectable* other, int event) {
        g_trace.push_back(std::to_string(event) + ":" + std::to_string(valueOf(value)) + "," +
                          std::to_string(valueOf(other)));
        // Overwritten on each call, so a 4 after the purge means that even the last question came
        // before the first removal.
        seenEntries = watched->entries();
        return valueOf(other) % 2 == 0 ? 1 : 0;
    };
    GKeyedObjectCache cache(evens);
    watched = &cache;
    // The keys run against the values: 4, 3, 2, 1 sit at keys 6, 7, 8, 9, which is the order of
    // the trace. The purge takes 4 and 2 and leaves key 7 with 3 and key 9 with 1.
    for (int32_t v : {4, 1, 2, 3}) cache.add(static_cast<uint32_t>(10 - v), new GPersistableLong(v));
    cache.purge();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"1:-1,4", "1:-1,3", "1:-1,2", "1:-1,1"})) << "key order";
    EXPECT_EQ(seenEntries, 4u);
    EXPECT_EQ(cache.entries(), 2u);
    EXPECT_EQ(at(cache, 9), 1);
    EXPECT_EQ(at(cache, 7), 3);
    drain(cache);
}

TEST_F(KeyedCacheTest, DamageEndsTheRestoreAndKeepsWhatWasRestored) {
    GKeyedObjectCache source;
    for (uint32_t key : {1u, 2u, 3u}) source.add(key, new GPersistableLong(static_cast<int32_t>(key)));
    const Bytes bytes = saved(source);
    drain(source);
    // Every cut: the result is 0 and the entries before the cut stay.
    uint32_t lastKept = 0;
    // The full length is left out, so the last record is always incomplete and at most two of the
    // three entries can stay. Cuts inside the four count bytes are covered too.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        GKeyedObjectCache cache(&recordEvent);
        EXPECT_EQ(restored(cache, Bytes(bytes.begin(), bytes.begin() + keep)), 0) << keep;
        EXPECT_LE(cache.entries(), 2u);
        EXPECT_GE(cache.entries(), lastKept) << "a longer prefix keeps at least as much";
        lastKept = cache.entries();
        // Records are stored in key order, so the entries that survive a cut are the keys from 1
        // up without a gap.
        for (uint32_t k = 1; k <= cache.entries(); ++k) EXPECT_EQ(at(cache, k), static_cast<int32_t>(k));
        drain(cache);
    }
    EXPECT_EQ(lastKept, 2u);
    // Hostile counts and records.
    for (uint32_t count : {4u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes hostile = bytes;
        std::memcpy(hostile.data(), &count, 4);
        GKeyedObjectCache cache;
        EXPECT_EQ(restored(cache, hostile), 0) << count;
        EXPECT_LE(cache.entries(), 3u);
        drain(cache);
    }
    // The damage is in the first record, so no entry comes before it and the cache stays empty.
    Bytes badTag = bytes;
    badTag[4 + 4 + 4] = 0x77;  // the first value's class tag
    GKeyedObjectCache cache;
    EXPECT_EQ(restored(cache, badTag), 0);
    EXPECT_EQ(cache.entries(), 0u);
    drain(cache);
}

TEST_F(KeyedCacheTest, AFailedWriteAnswersZero) {
    GKeyedObjectCache cache;
    cache.add(1, new GPersistableLong(1));
    {
        // Creates an empty file, so the open for reading succeeds and the 0 comes from the refused
        // write, not from a missing file.
        std::ofstream touch(path(), std::ios::binary);
    }
    {
        RWFile readOnly(kEnginePath, "rb");
        EXPECT_EQ(cache.saveTo(readOnly), 0);
    }
    std::filesystem::remove(path());
    RWMemorySink sink;
    RWbostream stream(sink);
    // The stream has failed before the first byte, so saveTo must report the state of the stream.
    // The cache still holds its value afterwards and is drained as usual.
    stream.setFail();
    EXPECT_EQ(cache.saveTo(stream), 0);
    drain(cache);
}

}  // namespace
