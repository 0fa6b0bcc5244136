// Font download bookkeeping: records and their counted handles, the
// generator's download list with its eviction of the least recently stamped
// font, and the printer-memory accounting against a recording generator.
#include <string>
#include <vector>

#include "fonts/download_handle.h"
#include "fonts/download_list.h"
#include "fonts/download_record.h"
#include "graphics/graphics_test_support.h"
#include "pipeline/pdl_peripheral.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// A generator that records what the download bookkeeping asks of it.
class RecordingOwner : public GPdlPeripheral {
public:
    // The call is logged first and then handed to the base class, so printerMemory().used()
    // follows the real accounting while the log keeps the order and the amounts.
    uint32_t consumePrinterMemory(uint32_t bytes) override {
        log.push_back("consume " + std::to_string(bytes));
        return GPdlPeripheral::consumePrinterMemory(bytes);
    }
    uint32_t releasePrinterMemory(uint32_t bytes) override {
        log.push_back("release " + std::to_string(bytes));
        return GPdlPeripheral::releasePrinterMemory(bytes);
    }
    // Unlike the two calls above this one stays here: only the name and its place in the log
    // matter. The bytes come back through a separate release call, so the accounting does not
    // depend on it.
    void removeFont(const RWCString& name) override { log.push_back("remove " + std::string(name.data())); }
    std::vector<std::string> log;
};

// The count runs on through all tests of the process and is not reset, so a test notes the value
// beforehand and compares the difference.
inline int g_recordsDeleted = 0;
class CountedRecord : public GDownloadRecord {
public:
    using GDownloadRecord::GDownloadRecord;
    // The handle holds the record as a GDownloadRecord, so this count relies on the base
    // destructor being virtual.
    ~CountedRecord() override { ++g_recordsDeleted; }
};

// A record with its handle, as a generator makes them.
GDownloadHandle* download(GPdlPeripheral* owner, const char* name, int32_t kind, uint32_t bytes, uint32_t stamp) {
    // The new handle takes the record over. The caller owns the handle until it is passed to
    // GDownloadList::add, after which the list deletes it.
    auto* handle = new GDownloadHandle(new CountedRecord(owner));
    handle->setName(name);
    handle->setKind(kind);
    // With 0 the owner is not asked at all, which gives the tests a font that never consumed
    // memory. Any other size leaves a "consume" entry in the log, which is why tests clear the log
    // after setting up.
    if (bytes) handle->addBytes(bytes);
    handle->setStamp(stamp);
    return handle;
}

class DownloadListTest : public HeapBalanceTest {};

TEST_F(DownloadListTest, ANewRecordIsValidWithoutBytes) {
    GDownloadRecord record;
    // State 1 means valid. Destroying a list sets it to 0 on records that another handle keeps
    // alive.
    EXPECT_EQ(record.state(), 1);
    EXPECT_EQ(record.id(), -1);
    EXPECT_EQ(record.size(), 0u);
    EXPECT_EQ(record.kind(), 0);
    EXPECT_EQ(record.stamp(), 0u);
    EXPECT_EQ(record.counter(), 0);
    EXPECT_EQ(record.tag(), 0);
    EXPECT_EQ(record.wordB(), 0);
    EXPECT_TRUE(record.name().isNull());
    int calls = 0;
    // The callback would answer 1 on its first call, so the 0 is forEachChar's own answer for an
    // empty set.
    EXPECT_EQ(record.forEachChar([](uint32_t, void* c) { return ++*static_cast<int*>(c); }, &calls), 0);
    EXPECT_EQ(calls, 0) << "no characters, no call";
}

TEST_F(DownloadListTest, HandlesForwardAndSetEveryField) {
    RecordingOwner owner;
    GDownloadHandle handle(new GDownloadRecord(&owner));
    handle.setName("F001");
    handle.setKind(3);
    handle.setTag(7);
    handle.setId(42);
    // Counter and bytes add up where the other setters replace: 2 + 3 gives 5, and 100 + 28 below
    // gives 128, with each addBytes reported to the owner on its own.
    handle.addCounter(2);
    handle.addCounter(3);
    handle.setStamp(99);
    handle.setWordB(-5);
    handle.addBytes(100);
    handle.addBytes(28);
    // The codes go in unsorted and are expected back in ascending order. With 130 unmarked again
    // the walk visits 5 and then 300, so forEachChar returns 300.
    for (uint32_t code : {300u, 5u, 130u}) EXPECT_TRUE(handle.markChar(code));
    handle.unmarkChar(130);
    EXPECT_EQ(handle.name(), RWCString("F001"));
    EXPECT_EQ(handle.kind(), 3);
    EXPECT_EQ(handle.tag(), 7);
    EXPECT_EQ(handle.id(), 42);
    EXPECT_EQ(handle.counter(), 5);
    EXPECT_EQ(handle.stamp(), 99u);
    EXPECT_EQ(handle.wordB(), -5);
    EXPECT_EQ(handle.size(), 128u);
    EXPECT_EQ(handle.hasChar(5), 1);
    EXPECT_EQ(handle.hasChar(130), 0);
    std::vector<uint32_t> codes;
    EXPECT_EQ(handle.forEachChar(
                  [](uint32_t code, void* out) {
                      static_cast<std::vector<uint32_t>*>(out)->push_back(code);
                      return static_cast<int>(code);
                  },
                  &codes),
              300) << "the last call's answer";
    EXPECT_EQ(codes, (std::vector<uint32_t>{5, 300}));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"consume 100", "consume 28"}));
    EXPECT_EQ(owner.printerMemory().used(), 128u);

    // The font is removed before its memory is given back, and the two earlier consumptions return
    // as one release of the total, 128.
    handle.release();
    EXPECT_EQ(owner.log.back(), "release 128");
    EXPECT_EQ(owner.log[owner.log.size() - 2], "remove F001");
    EXPECT_EQ(handle.size(), 0u);
    EXPECT_EQ(handle.counter(), 0);
    EXPECT_EQ(handle.hasChar(5), 0);
    EXPECT_EQ(handle.name(), RWCString("F001")) << "name, id and kind stay";
    EXPECT_EQ(handle.id(), 42);
    EXPECT_EQ(handle.kind(), 3);
    EXPECT_EQ(owner.printerMemory().used(), 0u);
    // A repeated release must not give the same bytes back twice. The size is already 0, so
    // neither a remove nor a release reaches the owner.
    const size_t calls = owner.log.size();
    handle.release();
    EXPECT_EQ(owner.log.size(), calls) << "a record without bytes releases nothing";

    // A handle without a record is legal: getters answer defaults, setters and release do nothing,
    // and a clone is another handle without a record.
    GDownloadHandle empty;
    EXPECT_EQ(empty.kind(), 0);
    EXPECT_TRUE(empty.name().isNull());
    empty.setName("x");
    empty.release();
    GDownloadHandle* copy = empty.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->record(), nullptr);
    delete copy;
}

TEST_F(DownloadListTest, AResidentFontGivesItsBytesBackWithoutRemoval) {
    RecordingOwner owner;
    GDownloadHandle handle(new GDownloadRecord(&owner));
    handle.setName("R");
    // A resident font belongs to the printer, so no remove is sent, but the memory counted for it
    // is still given back.
    handle.setKind(fonts::kDownloadResident);
    handle.addBytes(64);
    handle.release();
    EXPECT_EQ(owner.log, (std::vector<std::string>{"consume 64", "release 64"}));
    // Without an owner the record only forgets its bytes.
    GDownloadHandle orphan(new GDownloadRecord);
    orphan.setKind(3);
    orphan.addBytes(10);
    orphan.release();
    EXPECT_EQ(orphan.size(), 0u);
}

TEST_F(DownloadListTest, TheLastHandleDeletesTheRecord) {
    const int before = g_recordsDeleted;
    auto* first = new GDownloadHandle(new CountedRecord);
    // A clone is a second handle on the same record, not a copy of the record. It raises the
    // record's handle count to 2, and each deleted handle lowers it by one.
    GDownloadHandle* second = first->clone();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->record(), first->record());
    EXPECT_EQ(first->record()->handles(), 2);
    delete first;
    EXPECT_EQ(g_recordsDeleted, before) << "one of two handles leaves the record";
    EXPECT_EQ(second->record()->handles(), 1);
    delete second;
    EXPECT_EQ(g_recordsDeleted, before + 1);
}

TEST_F(DownloadListTest, DestroyingTheListMarksRecordsRemoved) {
    RecordingOwner owner;
    auto* list = new GDownloadList;
    GDownloadHandle* kept = nullptr;
    for (const char* name : {"A", "B"}) {
        GDownloadHandle* handle = download(&owner, name, 3, 10, 1);
        // Only A gets a second handle. When the list goes, B's record loses its last handle and is
        // deleted, while A's lives on through this clone.
        if (!kept) kept = handle->clone();
        GTextMetrics metrics;
        metrics.faceName = name;
        EXPECT_EQ(list->add(metrics, GFontParams(), handle), 1);
    }
    EXPECT_EQ(list->entries(), 2u);
    EXPECT_EQ(list->totalSize(), 20u);
    ASSERT_NE(list->first(), nullptr);
    EXPECT_EQ(list->first()->metrics.faceName, RWCString("A"));
    EXPECT_EQ(list->first()->next->metrics.faceName, RWCString("B"));
    GFont none;
    EXPECT_EQ(list->findFont(none), nullptr);
    const int before = g_recordsDeleted;
    delete list;
    EXPECT_EQ(g_recordsDeleted, before + 1) << "the record still held by a handle stays";
    EXPECT_EQ(kept->state(), 0);
    // The destructor changes the state but does not call release, so the 10 bytes remain on the
    // record.
    EXPECT_EQ(kept->size(), 10u) << "marking removed releases nothing";
    delete kept;
}

TEST_F(DownloadListTest, ReleaseAllGoesInListOrder) {
    RecordingOwner owner;
    GDownloadList list;
    // The stamps 9, 1, 0, 0 do not follow the list order, so the log proves that releaseAll
    // ignores them. B, of kind 1, returns bytes without a remove, C has no bytes and leaves no
    // trace, and D is removed although eviction would never choose its kind.
    list.add(GTextMetrics(), GFontParams(), download(&owner, "A", 2, 5, 9));
    list.add(GTextMetrics(), GFontParams(), download(&owner, "B", 1, 6, 1));
    list.add(GTextMetrics(), GFontParams(), download(&owner, "C", 3, 0, 0));
    list.add(GTextMetrics(), GFontParams(), download(&owner, "D", 4, 7, 0));
    owner.log.clear();
    list.releaseAll();
    EXPECT_EQ(owner.log, (std::vector<std::string>{"remove A", "release 5", "release 6", "remove D", "release 7"}));
    EXPECT_EQ(list.totalSize(), 0u);
    EXPECT_EQ(owner.printerMemory().used(), 0u);
}

// --- Eviction --------------------------------------------------------------------------------------

struct Font {
    const char* name;
    // Of the kinds used in the tables below, only 2 and 3 can be evicted.
    int32_t kind;
    uint32_t size;
    // The lower stamp goes first.
    uint32_t stamp;
};

TEST_F(DownloadListTest, EvictOneTakesTheLeastRecentlyStampedFont) {
    struct Case {
        const char* what;
        std::vector<Font> fonts;
        std::vector<std::string> evicted;  // names in eviction order until evictOne answers 0
    };
    // With stamps 5, 3 and 4 the order is B, C, A. Read as signed, 0x80000000 would be the
    // smallest value and A would go first; unsigned it lies far above 1, so B does. The stamp
    // 0xFFFFFFFF excludes a font, while one less still makes it a candidate.
    const Case cases[] = {
        {"all resident", {{"A", 1, 100, 0}, {"B", 1, 100, 1}}, {}},
        {"smallest stamp first", {{"A", 3, 10, 5}, {"B", 2, 20, 3}, {"C", 3, 30, 4}}, {"B", "C", "A"}},
        {"a tie goes to the earlier entry", {{"A", 3, 10, 7}, {"B", 3, 20, 7}}, {"A", "B"}},
        {"stamps compare unsigned", {{"A", 3, 10, 0x80000000u}, {"B", 3, 20, 1}}, {"B", "A"}},
        {"all bits set is never taken", {{"A", 3, 10, 0xFFFFFFFFu}, {"B", 2, 20, 0xFFFFFFFEu}}, {"B"}},
        {"no bytes, no candidate", {{"A", 3, 0, 0}, {"B", 3, 8, 9}}, {"B"}},
        {"kinds 0, 1 and 4 are never evicted", {{"A", 0, 9, 0}, {"B", 4, 9, 0}, {"C", 1, 9, 0}, {"D", 2, 9, 5}},
         {"D"}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOwner owner;
        GDownloadList list;
        for (const Font& f : c.fonts)
            list.add(GTextMetrics(), GFontParams(), download(&owner, f.name, f.kind, f.size, f.stamp));
        owner.log.clear();
        std::vector<std::string> expectedLog;
        for (const std::string& name : c.evicted) {
            uint32_t size = 0;
            // The size is looked up by name, so names must be unique within a case.
            for (const Font& f : c.fonts)
                if (name == f.name) size = f.size;
            expectedLog.push_back("remove " + name);
            expectedLog.push_back("release " + std::to_string(size));
            EXPECT_EQ(list.evictOne(), size) << name;
        }
        // evictOne answers with the bytes it freed, so 0 can only mean that no candidate was left.
        // An evicted entry stays in the list with size 0 and is therefore not chosen again.
        EXPECT_EQ(list.evictOne(), 0u) << "nothing left";
        EXPECT_EQ(owner.log, expectedLog);
        EXPECT_EQ(list.entries(), c.fonts.size()) << "evicted entries stay in the list";
    }
}

TEST_F(DownloadListTest, MakeRoomEvictsWhileFreeMemoryIsBelowTheReserve) {
    // Threshold: reserve KB x 1024 + 1682.
    struct Case {
        const char* what;
        uint32_t limit;
        uint16_t reserveKilobytes;
        std::vector<Font> fonts;
        std::vector<std::string> removed;
        uint32_t freed;
    };
    // A reserve of 1 gives 1024 + 1682 = 2706. In "oldest first until enough" 3000 of 4000 bytes
    // are used, so 1000 are free; evicting B gives 2000, evicting C gives 3000, and A may stay.
    // With a reserve of 3 the threshold is 4754, and free memory climbs from 3048 through 4048 to
    // 5048.
    const Case cases[] = {
        {"enough free memory", 10000, 1, {{"A", 3, 1000, 1}}, {}, 0},
        {"exactly the threshold is enough", 2706 + 500, 1, {{"A", 3, 500, 1}}, {}, 0},
        {"one byte short evicts one", 2706 + 499, 1, {{"A", 3, 500, 1}}, {"A"}, 500},
        {"oldest first until enough", 4000, 1, {{"A", 3, 1000, 3}, {"B", 2, 1000, 1}, {"C", 3, 1000, 2}},
         {"B", "C"}, 2000},
        {"a larger reserve", 4000 + 2048, 3, {{"A", 3, 1000, 3}, {"B", 2, 1000, 1}, {"C", 3, 1000, 2}},
         {"B", "C"}, 2000},
        {"reserve 0 keeps 1682", 1682 + 100, 0, {{"A", 3, 50, 1}, {"B", 3, 60, 2}}, {"A"}, 50},
        {"stops when nothing is left to evict", 1000, 1, {{"A", 1, 200, 0}, {"B", 3, 300, 1}}, {"B"}, 300},
        {"released entries are skipped", 2706 + 100, 1, {{"A", 3, 0, 0}, {"B", 3, 300, 5}}, {"B"}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOwner owner;
        // The limit is set before the downloads are made, because each one consumes from it. Free
        // memory at makeRoom is then the limit less the sizes in the table.
        owner.printerMemory().reset(c.limit);
        owner.printerMemory().setReserveKilobytes(c.reserveKilobytes);
        GDownloadList list;
        for (const Font& f : c.fonts)
            list.add(GTextMetrics(), GFontParams(), download(&owner, f.name, f.kind, f.size, f.stamp));
        owner.log.clear();
        EXPECT_EQ(list.makeRoom(owner), c.freed);
        std::vector<std::string> removed;
        // This is a test for the prefix; the 7 characters cut off are "remove " with its blank.
        for (const std::string& line : owner.log)
            if (line.rfind("remove ", 0) == 0) removed.push_back(line.substr(7));
        EXPECT_EQ(removed, c.removed);
    }
}

// A reserve as large as the printer's memory counts as the default: the
// downloads that fit stay.
TEST_F(DownloadListTest, AReserveAsLargeAsTheMemoryEvictsNothingThatFits) {
    RecordingOwner owner;
    owner.printerMemory().reset(10000);
    owner.printerMemory().setReserveWithinLimit(10);  // 10240 bytes
    EXPECT_EQ(owner.printerMemory().reserveKilobytes(), framework::kDefaultReserveKilobytes);
    GDownloadList list;
    list.add(GTextMetrics(), GFontParams(), download(&owner, "A", 3, 1000, 1));
    list.add(GTextMetrics(), GFontParams(), download(&owner, "B", 3, 1000, 2));
    EXPECT_EQ(list.makeRoom(owner), 0u);
    // The threshold is now 9216 + 1682 = 10898, more than the whole memory. Both fonts go, and
    // makeRoom returns 2000 although the threshold is still not reached.
    owner.printerMemory().setReserveWithinLimit(9);  // 9216 bytes: kept
    EXPECT_EQ(owner.printerMemory().reserveKilobytes(), 9u);
    EXPECT_EQ(list.makeRoom(owner), 2000u);
}

// A generator's release that keeps the bytes cannot make the loop spin.
TEST_F(DownloadListTest, MakeRoomEndsWhenReleaseKeepsTheBytes) {
    class Stubborn : public GDownloadHandle {
    public:
        using GDownloadHandle::GDownloadHandle;
        // Size, kind and stamp stay as they were, so the entry would look like the best candidate
        // again after every eviction.
        void release() override { ++releases; }
        int releases = 0;
    };
    RecordingOwner owner;
    owner.printerMemory().reset(100);
    GDownloadList list;
    auto* handle = new Stubborn(new GDownloadRecord(&owner));
    handle->setKind(3);
    handle->addBytes(50);
    list.add(GTextMetrics(), GFontParams(), handle);
    // The limit of 100 lies below even the fixed 1682, so the loop cannot end by reaching the
    // threshold. The answer is the size the entry had when chosen, and the single release shows it
    // was not tried again.
    EXPECT_EQ(list.makeRoom(owner), 50u);
    EXPECT_EQ(handle->releases, 1);
}

}  // namespace
