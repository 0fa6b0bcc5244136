/*
 * Exercises the factory base class and FakeOSFactory through the operations callers depend on:
 * making locks, reserving temporary file names, storing and restoring objects as printer data, and
 * choosing between plain object records and a settings codec. One factory exists at a time, so the
 * fixture builds it in SetUp and deletes it in TearDown, and the tests drive it through scripted
 * draws, failure flags and in-memory value tables. A stored object is written to a growing buffer,
 * cut into chunks and read back through a stream of the matching kind. The failure flags and lock
 * counters in fakeos are shared by the tests, so flags are reset after use and counters are
 * compared as differences.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "fake_os_factory.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/locale_info.h"
#include "framework/value_attribute.h"
#include "framework/object_test_classes.h"
#include "platform/os_version.h"
#include "platform/settings_codec.h"
#include "runtime/memory_reserve.h"
#include "runtime/report_error.h"

#include <gtest/gtest.h>

using fakeos::FakeOSFactory;
using fakeos::printer;

namespace {

// An object whose stored size says less than its record takes, so that
// storing it needs larger buffers.
constexpr RWCollectableId kBlobId = 0x5A40;

// Keeps the reported size apart from the payload length, so a test can make the first output
// buffer too small by a known amount. The overrides let a Blob pass through recursiveSaveOn and be
// rebuilt from its class id.
class Blob : public GObject {
public:
    Blob() = default;
    Blob(uint32_t id, std::size_t length, uint32_t reportedSize) : GObject(id), reported_(reportedSize) {
        // Fills the payload with the letters a to z repeated, so a restored copy with shifted or
        // missing bytes compares unequal instead of matching by chance.
        for (std::size_t i = 0; i < length; ++i) payload_.push_back(static_cast<char>('a' + i % 26));
    }
    GObject* newSpecies() const override { return new Blob; }
    GObject* copy() const override { return new Blob(*this); }
    RWCollectableId isA() const override { return kBlobId; }
    bool isKindOf(RWCollectableId classId) const override { return classId == kBlobId || GObject::isKindOf(classId); }
    // Compares the base part and the payload but leaves out reported_, because that field is not
    // written to the stream and a restored Blob has the default instead.
    bool equals(const GObject& other) const override {
        auto* blob = dynamic_cast<const Blob*>(&other);
        return blob && GObject::equals(other) && blob->payload_ == payload_;
    }
    uint32_t binaryStoreSize() const override { return reported_; }
    // Writes the base part, then a four-byte length, then the raw bytes. restoreGuts reads in the
    // same order, so a change here needs the same change there and in the record size that the
    // retry test works with.
    void saveGuts(RWvostream& stream) const override {
        GObject::saveGuts(stream);
        stream << static_cast<uint32_t>(payload_.size());
        stream.put(payload_.data(), payload_.size());
    }
    void restoreGuts(RWvistream& stream) override {
        GObject::restoreGuts(stream);
        uint32_t length = 0;
        stream >> length;
        // The length comes from stored data, so it is checked against what the stream can hold
        // before the payload is sized. A damaged length then fails the stream instead of causing a
        // huge allocation.
        if (!stream.good() || !stream.canHold(length)) {
            stream.setFail();
            return;
        }
        payload_.assign(length, '\0');
        stream.get(payload_.data(), length);
    }
    // Handed to RWClassFactory::addClass in SetUp, so that a restore can make an empty Blob from
    // kBlobId before restoreGuts fills it.
    static RWCollectable* create() { return new Blob; }

private:
    std::string payload_;
    // Not part of the record: a Blob made by create() reports 12 whatever the stored one reported.
    uint32_t reported_ = 12;
};

// Measures the real record by saving the object into a memory sink. The result can be larger than
// binaryStoreSize(), which for a Blob is just the number passed in.
std::size_t recordSize(const GObject& object) {
    RWMemorySink sink;
    RWbostream stream(sink);
    recursiveSaveOn(stream, &object);
    return sink.size();
}

// Gives each test a fresh FakeOSFactory with the failure flags off and Blob registered. Tests may
// replace the factory, but must leave the member pointing at the live one, because TearDown
// deletes it.
class OSFactoryTest : public testclasses::HeapBalanceTest {
protected:
    void SetUp() override {
        HeapBalanceTest::SetUp();
        fakeos::g_failAcquire = false;
        fakeos::g_failRelease = false;
        // A factory left over from an earlier test would be deleted by the next constructor, so
        // the fixture insists on starting without one.
        ASSERT_EQ(GOSFactory::instance(), nullptr);
        factory = new FakeOSFactory;
        ASSERT_TRUE(RWClassFactory::addClass(&Blob::create, kBlobId, "TestOSFactoryBlob"));
    }
    void TearDown() override {
        RWClassFactory::removeClass("TestOSFactoryBlob");
        delete factory;
        fakeos::g_failAcquire = false;
        // Deleting the factory must also clear the instance pointer; the check below catches a
        // stale one before the next test starts.
        fakeos::g_failRelease = false;
        EXPECT_EQ(GOSFactory::instance(), nullptr);
        HeapBalanceTest::TearDown();
    }
    FakeOSFactory* factory = nullptr;
};

// --- Life of the factory and the neutral operations ----------------------------------------

class PlainFactory : public GOSFactory {
public:
    explicit PlainFactory(bool* deleted = nullptr) : deleted_(deleted) {}
    ~PlainFactory() override {
        if (deleted_) *deleted_ = true;
    }

private:
    bool* deleted_;
};

int g_reclaims = 0;
// Stands in as the reclaim hook and counts its calls in g_reclaims, which the test using it sets
// to zero first.
bool countReclaim() {
    ++g_reclaims;
    return false;
}

}  // namespace

TEST(OSFactoryLife, OneFactoryAtATimeAndTheInstanceFollowsIt) {
    EXPECT_EQ(GOSFactory::instance(), nullptr);
    bool firstDeleted = false;
    auto* first = new PlainFactory(&firstDeleted);
    EXPECT_EQ(GOSFactory::instance(), first);
    // Constructing the second factory deletes the first, as the flag shows. The test must not
    // delete the first itself, since that would free it twice.
    auto* second = new PlainFactory;
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(GOSFactory::instance(), second);
    delete second;
    EXPECT_EQ(GOSFactory::instance(), nullptr);
}

TEST(OSFactoryLife, NeutralAnswersOfTheOperationsThePlatformSupplies) {
    PlainFactory* f = new PlainFactory;
    // A made-up address that is compared and not dereferenced: createErrorDevice hands back the
    // pointer it was given.
    GDevice* device = reinterpret_cast<GDevice*>(0x1234);
    EXPECT_EQ(f->createErrorDevice(device), device);
    EXPECT_EQ(f->createErrorDevice(nullptr), nullptr);
    EXPECT_EQ(f->createDevice(nullptr), nullptr);
    EXPECT_EQ(f->createPrinterObject(1), nullptr);
    EXPECT_EQ(f->createCodePageConverter(), nullptr);
    EXPECT_EQ(f->createMemoryOutputStream(nullptr, 0, 1), nullptr);
    EXPECT_EQ(f->createLock(), nullptr);
    EXPECT_EQ(f->pathSeparator(), u'\\');
    GOSVersion version;
    // Starting from 3 and 4 shows that osVersion overwrites both fields, with 8 and 0, and does
    // not merely leave a default in place.
    version.kind = 3;
    version.version = 4;
    f->osVersion(version);
    EXPECT_EQ(version.kind, 8u);
    EXPECT_EQ(version.version, 0u);
    EXPECT_EQ(version.engineVersion, 0u);
    RWWString text;
    f->tempFileTemplate(text);
    EXPECT_EQ(text.str(), u"&&&&&&&&.&&&");
    EXPECT_EQ(f->context(), 0u);
    f->setContext(0xDEADBEEF);
    EXPECT_EQ(f->context(), 0xDEADBEEFu);
    EXPECT_EQ(f->printerDataDword(printer(0), RWWString(u"x"), 77), 77u);
    f->printerDataString(text, printer(0), RWWString(u"x"), RWWString(u"dflt"));
    EXPECT_EQ(text.str(), u"dflt");
    f->optionStringB(text, 1, 2, RWWString(u"b"));
    EXPECT_EQ(text.str(), u"b");
    EXPECT_EQ(f->optionDwordC(1, 2, 9), 9u);
    EXPECT_EQ(f->putOptionA(1, 2, 3, 4), 0);
    EXPECT_EQ(f->clearOptionC(1), 0);
    ENG_TIME_FIELDS local{}, utc{};
    // The year and the bias start non-zero, so the zeros checked below prove that a failing
    // localTime clears its outputs as well as answering 0.
    local.usYear = 2001;
    int16_t bias = 5;
    EXPECT_EQ(f->localTime(local, utc, bias), 0);
    EXPECT_EQ(local.usYear, 0);
    EXPECT_EQ(bias, 0);
    void* block = f->allocate(100);
    ASSERT_NE(block, nullptr);
    // Writing the full 100 bytes makes a block that is too short visible to a memory checker.
    // Releasing null afterwards must be harmless.
    std::memset(block, 0xAB, 100);
    f->release(block);
    f->release(nullptr);
    // Without a lock maker a cell stays empty, and nothing fails.
    GLockCell cell;
    f->createLockOnce(cell);
    EXPECT_TRUE(cell.isEmpty());
    // Without exclusive creation no temporary name can be reserved.
    RWWString name(u"left");
    // The name starts as "left", so a null name afterwards shows that failure clears the old text
    // rather than leaving a name the caller could mistake for a reserved one.
    EXPECT_EQ(f->uniqueTempFileName(name, RWWString(u"T"), RWWString(), 0), 0);
    EXPECT_TRUE(name.isNull());
    delete f;
}

TEST(OSFactoryLife, RunTimeReportsGoToTheFactoryWhileOneExists) {
    auto* f = new FakeOSFactory;
    runtime::reportError(1, platform::kErrorUnknownDevice, "drvsrv", 10, "");
    std::vector<fakeos::Report> reports = f->takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, 1);
    EXPECT_EQ(reports[0].id, 501);
    EXPECT_EQ(reports[0].source, "drvsrv");
    // Deleting the factory has to take its reporter out of the run time. The next call returns the
    // reporter that was set before it, so null there means nothing still points at the deleted
    // factory.
    delete f;
    // The run time's own reporter is back.
    EXPECT_EQ(runtime::setErrorReporter(nullptr), nullptr);
}

TEST(OSFactoryLife, BaseReporterFreesDriverServerMemoryOnlyForCriticalErrors) {
    auto* f = new PlainFactory;
    g_reclaims = 0;
    runtime::ReclaimHook previous = runtime::setReclaimHook(&countReclaim);
    // Severity 1 leaves the hook alone, while severity 2 calls it once per report, both through
    // the run time and when the factory is called directly. The direct call also passes null as
    // its last argument, which must be accepted.
    runtime::reportError(1, platform::kErrorUnknownDevice, "drvsrv", 1, "");
    EXPECT_EQ(g_reclaims, 0);
    runtime::reportError(2, platform::kErrorLockAcquire, "osfactry", 1, "");
    EXPECT_EQ(g_reclaims, 1);
    f->reportError(2, runtime::kErrorReserveSpent, "newhndlr", 449, nullptr);
    EXPECT_EQ(g_reclaims, 2);
    // The hook is global, so the previous one goes back before the test ends; otherwise later
    // critical errors in other tests would still reach countReclaim.
    runtime::setReclaimHook(previous);
    delete f;
}

// --- Locks ------------------------------------------------------------------------------------

TEST_F(OSFactoryTest, CreateLockOnceFillsAnEmptyCellUnderTheFactoryLock) {
    ASSERT_NE(factory->factoryLock(), nullptr);
    // Baselines are needed because the counters may already be above zero, from the factory's own
    // lock or from earlier tests. The checks below look at the change alone.
    const int made = factory->locksCreated, acquires = fakeos::g_acquires, releases = fakeos::g_releases;
    GLockCell cell;
    factory->createLockOnce(cell);
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(factory->locksCreated, made + 1);
    EXPECT_EQ(fakeos::g_acquires, acquires + 1);
    EXPECT_EQ(fakeos::g_releases, releases + 1);
    // A cell that holds a lock: no lock is taken, none made.
    GSemaphore* held = cell.lock();
    factory->createLockOnce(cell);
    EXPECT_EQ(cell.lock(), held);
    EXPECT_EQ(factory->locksCreated, made + 1);
    // An unchanged acquire count shows that a filled cell is noticed before the factory lock is
    // touched, so repeated calls stay cheap.
    EXPECT_EQ(fakeos::g_acquires, acquires + 1);
    EXPECT_TRUE(factory->takeReports().empty());
    cell.destroy();
    EXPECT_TRUE(cell.isEmpty());
}

// Runs each mix of failed acquire and failed release. A failure costs a severity 2 report, 301 for
// the acquire and 302 for the release in that order, but the caller still gets a usable lock.
TEST_F(OSFactoryTest, LockFailuresAreReportedAndTheLockIsMadeAllTheSame) {
    struct Row {
        bool failAcquire, failRelease;
        std::vector<uint16_t> ids;
    };
    const Row rows[] = {
        {true, false, {301}},
        {false, true, {302}},
        {true, true, {301, 302}},
    };
    for (const Row& row : rows) {
        fakeos::g_failAcquire = row.failAcquire;
        fakeos::g_failRelease = row.failRelease;
        GLockCell cell;
        factory->createLockOnce(cell);
        // Both flags go off before the first assertion that can leave the test and before the cell
        // is destroyed, so the forced failures touch createLockOnce and nothing after it.
        fakeos::g_failAcquire = false;
        fakeos::g_failRelease = false;
        EXPECT_FALSE(cell.isEmpty());
        std::vector<fakeos::Report> reports = factory->takeReports();
        ASSERT_EQ(reports.size(), row.ids.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].id, row.ids[i]);
            EXPECT_EQ(reports[i].severity, 2);
            EXPECT_EQ(reports[i].source, "osfactry");
        }
        cell.destroy();
    }
}

TEST_F(OSFactoryTest, ModuleLockHolderReportsWithTheModulesName) {
    GLockCell cell;
    factory->createLockOnce(cell);
    fakeos::g_failAcquire = true;
    fakeos::g_failRelease = true;
    { platform::GLockHolder hold(cell, "ttflpool", 12); }
    // The holder acquires in its constructor and releases at the closing brace above, so the flags
    // must stay set until that scope has ended for both reports to appear.
    fakeos::g_failAcquire = false;
    fakeos::g_failRelease = false;
    std::vector<fakeos::Report> reports = factory->takeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].id, 301);
    EXPECT_EQ(reports[1].id, 302);
    EXPECT_EQ(reports[0].source, "ttflpool");
    // An empty cell guards nothing and reports nothing.
    GLockCell empty;
    { platform::GLockHolder hold(empty, "x", 1); }
    EXPECT_TRUE(factory->takeReports().empty());
    cell.destroy();
}

TEST_F(OSFactoryTest, WithoutAFactoryLockTheCellIsFilledUnguarded) {
    // The member is pointed at the replacement so that TearDown deletes the right object. Passing
    // false builds a factory without its own lock, and createLockOnce then fills the cell without
    // acquiring anything.
    delete factory;
    factory = new FakeOSFactory(false);
    EXPECT_EQ(factory->factoryLock(), nullptr);
    const int acquires = fakeos::g_acquires;
    GLockCell cell;
    factory->createLockOnce(cell);
    EXPECT_FALSE(cell.isEmpty());
    EXPECT_EQ(fakeos::g_acquires, acquires);
    cell.destroy();
}

// Eight threads race to fill one cell, first with a working factory lock and then with acquires
// that fail. In both rounds the threads must end up with the same lock.
TEST_F(OSFactoryTest, ConcurrentCallersGetOneLockPerCell) {
    for (bool failing : {false, true}) {
        fakeos::g_failAcquire = failing;  // even unguarded, a cell never holds two
        GLockCell cell;
        const int deletedBefore = fakeos::g_locksDeleted;
        const int madeBefore = factory->locksCreated;
        std::vector<GSemaphore*> seen(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                factory->createLockOnce(cell);
                // Each thread writes just its own slot, so the vector needs no lock, and the join
                // below makes the values visible to the checking thread.
                seen[t] = cell.lock();
            });
        for (auto& th : threads) th.join();
        fakeos::g_failAcquire = false;
        for (GSemaphore* s : seen) EXPECT_EQ(s, cell.lock());
        const int made = factory->locksCreated - madeBefore;
        const int discarded = fakeos::g_locksDeleted - deletedBefore;
        if (!failing) {
            EXPECT_EQ(made, 1);
        }
        // With failing acquires several threads may each make a lock, but one is kept and the rest
        // are deleted. Three made would have to mean two discarded.
        EXPECT_EQ(made - discarded, 1);
        cell.destroy();
        // Drains the reports of the failed acquires, which are expected here and not checked.
        factory->takeReports();
    }
}

// --- Temporary names -----------------------------------------------------------------------

TEST_F(OSFactoryTest, TemporaryNameFromTheDefaultTemplate) {
    // Each ampersand uses one draw, and the draw modulo 36 picks from 0 to 9 and then A to Z. So
    // 10 gives A, 36 wraps to 0, 71 gives Z, and 0x7FFF, which is 32767, leaves 7. The eleven
    // entries fill the eleven ampersands exactly.
    factory->script = {0, 9, 10, 35, 36, 71, 0x7FFF, 1, 2, 3, 4};
    RWWString name;
    ASSERT_EQ(factory->uniqueTempFileName(name, RWWString(u"C:\\tmp"), RWWString(), 0), 1);
    EXPECT_EQ(name.str(), u"C:\\tmp\\09AZ0Z71.234");
    EXPECT_EQ(factory->seeds, 1);
    EXPECT_TRUE(factory->files.count(name.str()));  // reserved

    // A directory ending in the separator gets no second one; an empty one none.
    ASSERT_EQ(factory->uniqueTempFileName(name, RWWString(u"C:\\tmp\\"), RWWString(), 0), 1);
    EXPECT_EQ(name.str().substr(0, 7), u"C:\\tmp\\");
    EXPECT_EQ(name.str().find(u"\\\\"), std::u16string::npos);
    // The script is used up by now, so the drawn characters are unknown and the test checks the
    // form: 7 characters of directory, then 8 characters, a dot and 3 more.
    ASSERT_EQ(name.length(), 7u + 12u);
    for (std::size_t i = 7; i < name.length(); ++i) {
        const char16_t c = name[i];
        if (i == 7 + 8) {
            EXPECT_EQ(c, u'.');
        } else {
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) << int(c);
        }
    }
    // With an empty directory the name is the template alone. Only the two ampersands at positions
    // 2 and 3 are replaced, so the length stays 8.
    ASSERT_EQ(factory->uniqueTempFileName(name, RWWString(), RWWString(u"PG&&.spl"), 0), 1);
    EXPECT_EQ(name.length(), 8u);
    EXPECT_EQ(name.str().substr(0, 2), u"PG");
    EXPECT_EQ(name.str().substr(4), u".spl");
}

// Blocks the first candidate in different ways and expects the second. The exception is a
// read-only file when the caller does not need to write: there the first candidate is good enough.
TEST_F(OSFactoryTest, TakenOrUncreatableCandidatesAreDrawnAgain) {
    struct Row {
        const char16_t* blocked;  // the first candidate "T\AA"
        int kind;                 // 0 readable file, 1 unreadable file, 2 create refused, 3 read-only
        int mustBeWritable;
        const char16_t* expected;
    };
    const Row rows[] = {
        {u"T\\AA", 0, 0, u"T\\BB"}, {u"T\\AA", 0, 1, u"T\\BB"}, {u"T\\AA", 1, 1, u"T\\BB"},
        {u"T\\AA", 2, 0, u"T\\BB"}, {u"T\\AA", 3, 1, u"T\\BB"}, {u"T\\AA", 3, 0, u"T\\AA"},
    };
    for (const Row& row : rows) {
        factory->files.clear();
        factory->unreadable.clear();
        factory->refuseCreate.clear();
        factory->readOnly.clear();
        switch (row.kind) {
            case 0: factory->files.insert(row.blocked); break;
            // A file that exists but cannot be read still has to count as taken, so it goes into
            // both sets.
            case 1: factory->files.insert(row.blocked); factory->unreadable.insert(row.blocked); break;
            case 2: factory->refuseCreate.insert(row.blocked); break;
            case 3: factory->readOnly.insert(row.blocked); break;
        }
        // Two draws make one candidate: 10, 10 spells AA and 11, 11 spells BB.
        factory->script = {10, 10, 11, 11};
        RWWString name;
        EXPECT_EQ(factory->uniqueTempFileName(name, RWWString(u"T"), RWWString(u"&&"), row.mustBeWritable), 1);
        EXPECT_EQ(name.str(), std::u16string(row.expected)) << row.kind << " " << row.mustBeWritable;
        // A candidate this call created and then rejected is not left behind.
        if (row.kind == 3 && row.mustBeWritable) {
            EXPECT_EQ(factory->files.count(row.blocked), 0u);
        }
    }
}

TEST_F(OSFactoryTest, SearchGivesUpWhenEveryCandidateIsTaken) {
    factory->files.insert(u"T\\00000000.000");
    // Draws of zero keep producing the one name that is already taken. The 50 spare entries let
    // the test see exactly where the search stops.
    factory->script.assign(11 * platform::kMaxTempNameCandidates + 50, 0);  // 11 ampersands a candidate
    RWWString name(u"old");
    EXPECT_EQ(factory->uniqueTempFileName(name, RWWString(u"T"), RWWString(), 1), 0);
    EXPECT_TRUE(name.isNull());
    EXPECT_EQ(factory->seeds, 1);
    // Exactly the spare draws remain, so the search tried kMaxTempNameCandidates names and no
    // more. The single seed shows that it does not start its sequence again between candidates.
    EXPECT_EQ(factory->script.size(), 50u);
}

TEST_F(OSFactoryTest, OverlongTemplateIsCut) {
    // Without ampersands the template is copied as it stands, so the length is two characters for
    // the directory and its separator plus the part of the template that was kept.
    std::u16string longTemplate(400, u'x');
    RWWString name;
    ASSERT_EQ(factory->uniqueTempFileName(name, RWWString(u"D"), RWWString(longTemplate), 0), 1);
    EXPECT_EQ(name.length(), 2u + platform::kMaxTemplateLength);
}

TEST_F(OSFactoryTest, TemporaryNamesNeverCollideAcrossThreads) {
    // Seeds come from a clock that moves every eight calls, so threads draw
    // the same candidates; only the exclusive create keeps them apart.
    factory->callsPerTick = 8;
    constexpr int kThreads = 8, kNames = 40;
    std::vector<std::vector<std::u16string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                RWWString name;
                // A failed call just leaves the thread's list short, which the size check after
                // the join reports.
                if (factory->uniqueTempFileName(name, RWWString(u"S"), RWWString(u"&&&.tmp"), 1))
                    names[t].push_back(name.str());
            }
        });
    for (auto& th : threads) th.join();
    std::set<std::u16string> all;
    std::size_t count = 0;
    for (const auto& list : names) {
        EXPECT_EQ(list.size(), static_cast<std::size_t>(kNames));
        count += list.size();
        all.insert(list.begin(), list.end());
    }
    // The set drops duplicates, so an equal count proves that no two threads were given the same
    // name.
    EXPECT_EQ(all.size(), count);
    // Without collisions 8 threads, 40 names and 3 ampersands would take 960 draws. More than that
    // means some candidates were rejected, so the test really exercised the exclusive create.
    EXPECT_GT(factory->draws.load(), 3 * kThreads * kNames);  // candidates did collide
}

// --- Objects in printer-data values ----------------------------------------------------------

TEST_F(OSFactoryTest, LargeObjectRoundTripsThroughChunkedValues) {
    GLocaleInfo locale(42);
    // The long text pushes the record past 1024 bytes, the size of the first read, so that the
    // restore has to read a second time.
    std::string longFormat(2000, 'd');
    locale.setText(GLocaleInfo::longDateFormat, longFormat.c_str());
    const RWWString name(u"AddedFonts");
    ASSERT_EQ(factory->storeObject(printer(1), name, &locale), 1);

    const std::size_t size = recordSize(locale);
    ASSERT_GT(size, 1024u);
    EXPECT_EQ(factory->blob(printer(1), name).size(), size);
    const uint32_t chunks = factory->printerDataDword(printer(1), name, 0);
    // The value under the plain name holds the chunk count, and the pieces sit under names derived
    // from it. A record of 2100 bytes gives 2100 / 248 + 1 = 9 chunks: eight full ones and a last
    // one of 116. An exact multiple of 248 ends with an empty chunk.
    EXPECT_EQ(chunks, size / 248 + 1);
    for (uint32_t i = 0; i < chunks; ++i) {
        const auto* chunk = factory->value(printer(1), FakeOSFactory::chunkName(name, i));
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->size(), i + 1 < chunks ? 248u : size % 248);
    }
    // A single capacity means the first buffer, one and a half times the reported size, was enough
    // and no retry took place.
    EXPECT_EQ(factory->outputCapacities, std::vector<uint32_t>{locale.binaryStoreSize() * 3 / 2});

    GObject* back = factory->restoreObject(printer(1), name, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    delete back;
    // The first read of 1024 bytes was too small; the second had room for every chunk.
    EXPECT_EQ(factory->blobReadCapacities, (std::vector<uint32_t>{1024, 248 * chunks}));
    EXPECT_EQ(factory->inputKinds, std::vector<int>{platform::kStreamBinary});
    // Another printer's value of the same name is not there.
    EXPECT_EQ(factory->restoreObject(printer(2), name, 0), nullptr);
}

TEST_F(OSFactoryTest, SmallObjectIsReadInOneGo) {
    GLocaleInfo locale(7);
    ASSERT_EQ(factory->storeObject(printer(0), RWWString(u"365"), &locale), 1);
    GObject* back = factory->restoreObject(printer(0), RWWString(u"365"), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    delete back;
    EXPECT_EQ(factory->blobReadCapacities, std::vector<uint32_t>{1024});
}

// The first buffer is 1.5 times the reported size and doubles on overflow, for at most three
// tries. A report of 200 gives 300, 600 and 1200; a payload of 1000 needs 1021 bytes and fits the
// third, while 1200 needs 1221 and is given up.
TEST_F(OSFactoryTest, StoreRetriesWithLargerBuffersAndStoresOnlyTheBytesWritten) {
    struct Row {
        std::size_t payload;
        uint32_t reported;
        std::vector<uint32_t> capacities;
        int result;
    };
    // The record of a Blob takes 1 + 2 + 1 + 12 + 4 + payload + 1 bytes.
    const Row rows[] = {
        {100, 200, {300}, 1},
        {200, 200, {300}, 1},        // 221 bytes fit in 1.5 n
        {400, 200, {300, 600}, 1},   // 421 bytes need 3 n
        {1000, 200, {300, 600, 1200}, 1},
        {1200, 200, {300, 600, 1200}, 0},  // 1221 bytes: more than 6 n
    };
    int row = 0;
    for (const Row& r : rows) {
        // Both records are emptied for each row; otherwise capacities would pile up, and the
        // failing row would find the values of the row before it.
        factory->outputCapacities.clear();
        factory->values.clear();
        Blob blob(5, r.payload, r.reported);
        const RWWString name(u"WJTOSTrayMap");
        EXPECT_EQ(factory->storeObject(printer(0), name, &blob), r.result) << row;
        EXPECT_EQ(factory->outputCapacities, r.capacities) << row;
        if (r.result) {
            std::vector<uint8_t> stored = factory->blob(printer(0), name);
            // The stored size must match the record and not the buffer, so unused space at the end
            // of a larger buffer is not saved.
            EXPECT_EQ(stored.size(), recordSize(blob)) << row;
            GObject* back = factory->restoreObject(printer(0), name, 0);
            ASSERT_NE(back, nullptr) << row;
            EXPECT_TRUE(back->equals(blob)) << row;
            delete back;
        } else {
            EXPECT_TRUE(factory->values.empty()) << row;  // nothing partial
        }
        ++row;
    }
}

TEST_F(OSFactoryTest, StoreAnswersTheWritersFailure) {
    factory->failBlobWrites = true;
    GLocaleInfo locale;
    EXPECT_EQ(factory->storeObject(printer(0), RWWString(u"x"), &locale), 0);
    // A null object is refused with the same answer as a failing writer, 0.
    EXPECT_EQ(factory->storeObject(printer(0), RWWString(u"x"), nullptr), 0);
}

TEST_F(OSFactoryTest, RestoreRefusesMissingDamagedAndOversizedValues) {
    const RWWString name(u"v");
    EXPECT_EQ(factory->restoreObject(printer(0), name, 0), nullptr);  // missing

    GLocaleInfo locale(3);
    RWMemorySink sink;
    RWbostream out(sink);
    recursiveSaveOn(out, &locale);
    std::vector<uint8_t> bytes = sink.bytes();
    // Cuts the record after 1, 8, 15 and so on bytes, so that the end falls in the header as well
    // as inside the object's own data.
    for (std::size_t cut = 1; cut < bytes.size(); cut += 7) {
        factory->setPrinterDataBlob(printer(0), name, bytes.data(), static_cast<uint32_t>(cut));
        GObject* back = factory->restoreObject(printer(0), name, 0);
        if (back) {  // a record cut inside its own part may still restore; never a wrong class
            EXPECT_EQ(back->isA(), classid::GLocaleInfo);
            delete back;
        }
    }
    std::vector<uint8_t> junk(700, 0x5A);
    factory->setPrinterDataBlob(printer(0), name, junk.data(), static_cast<uint32_t>(junk.size()));
    EXPECT_EQ(factory->restoreObject(printer(0), name, 0), nullptr);

    // A chunk count that claims more than a stored object can be: not read.
    factory->setPrinterDataDword(printer(0), name, 0x00FFFFFF);
    factory->blobReadCapacities.clear();
    EXPECT_EQ(factory->restoreObject(printer(0), name, 0), nullptr);
    EXPECT_EQ(factory->blobReadCapacities, std::vector<uint32_t>{1024});
    // An empty value restores nothing.
    factory->setPrinterDataBlob(printer(0), name, bytes.data(), 0);
    EXPECT_EQ(factory->restoreObject(printer(0), name, 0), nullptr);
}

TEST_F(OSFactoryTest, PortableRestoreReadsTheTextForm) {
    GLocaleInfo locale(11);
    // The braces in the text check that characters which could look like structure in a text form
    // survive the round trip.
    locale.setText(GLocaleInfo::countryName, "Text {form}");
    RWMemorySink sink;
    RWpostream out(sink);
    recursiveSaveOn(out, &locale);
    const RWWString name(u"PassThrough");
    factory->setPrinterDataBlob(printer(0), name, sink.data(), static_cast<uint32_t>(sink.size()));
    // The last argument selects the portable stream. The stored bytes do not name their form, so
    // the caller has to know how they were written.
    GObject* back = factory->restoreObject(printer(0), name, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    delete back;
    EXPECT_EQ(factory->inputKinds.back(), platform::kStreamPortable);
    // The same bytes read as binary are not an object.
    EXPECT_EQ(factory->restoreObject(printer(0), name, 0), nullptr);
}

// --- Settings storage mode and the settings codec ----------------------------------------------

namespace {

// A codec that writes a marker and the object's id, reads them back into a
// value attribute, and counts its calls.
class CountingCodec : public GSettingsCodec {
public:
    int32_t write(const GObject* object, RWvostream& stream, GStreamHolder&, int mode) override {
        ++writes;
        lastMode = mode;
        // Answers before writing anything, which imitates an object the codec cannot handle and
        // not a buffer that is full.
        if (!answer) return 0;
        stream << static_cast<unsigned>(0x73737373u) << static_cast<unsigned>(object ? object->id() : 0);
        return 1;
    }
    GObject* read(RWvistream& stream, GStreamHolder&, GPrinterData* printer, int mode) override {
        ++reads;
        lastMode = mode;
        lastPrinter = printer;
        unsigned marker = 0, id = 0;
        stream >> marker >> id;
        // The new object belongs to the caller. A short stream or a wrong marker gives null.
        return stream.good() && marker == 0x73737373u ? new GValueAttribute(1, id) : nullptr;
    }
    int writes = 0, reads = 0, lastMode = -1;
    int answer = 1;
    GPrinterData* lastPrinter = nullptr;
};

// A printer configuration whose storage mode setting (940 under 366 under 359) has the value.
GObject* configurationWithMode(int16_t mode) {
    auto* config = new GConfiguration(198);
    auto* group = new GAttributeComposite(359);
    auto* profiles = new GAttributeComposite(366);
    profiles->insert(new GValueAttribute(mode, 940));
    group->insert(profiles);
    config->insert(group);
    return config;
}

// Adds a codec and two printers to the base fixture: printer 1 has mode 1 and uses the codec,
// printer 2 has mode 0 and stores object records. The codec is handed to the factory and not
// deleted here, while the configurations stay owned by the fixture.
class StorageModeTest : public OSFactoryTest {
protected:
    void SetUp() override {
        OSFactoryTest::SetUp();
        codec = new CountingCodec;
        factory->setSettingsCodec(codec);
        compact = GObjectPtr(configurationWithMode(1));
        plain = GObjectPtr(configurationWithMode(0));
        factory->configurations[printer(1)] = compact.get();
        factory->configurations[printer(2)] = plain.get();
    }
    void TearDown() override {
        // Released here because the members would otherwise live until the fixture is destroyed,
        // after the HeapBalanceTest::TearDown that the base call ends with.
        compact.reset();
        plain.reset();
        OSFactoryTest::TearDown();
    }
    CountingCodec* codec = nullptr;
    GObjectPtr compact, plain;
};

}  // namespace

TEST_F(StorageModeTest, ModeIsReadFromEachPrintersOwnConfiguration) {
    EXPECT_EQ(factory->settingsStorageMode(printer(1)), 1);
    EXPECT_EQ(factory->settingsStorageMode(printer(2)), 0);
    EXPECT_EQ(factory->settingsStorageMode(printer(3)), 0);  // no configuration
    // Missing steps of the path, or a setting of another class: mode 0.
    struct Row {
        GObject* config;
        int16_t mode;
    };
    // One tree stops at 359 with no 366 inside; the other has the full path, but a composite where
    // the value should be. Both must read as mode 0, while a value of 7 comes back unchanged.
    auto* noSubgroup = new GConfiguration(1);
    noSubgroup->insert(new GAttributeComposite(359));
    auto* wrongClass = new GConfiguration(1);
    auto* g = new GAttributeComposite(359);
    auto* p = new GAttributeComposite(366);
    p->insert(new GAttributeComposite(940));
    g->insert(p);
    wrongClass->insert(g);
    GObjectPtr a(noSubgroup), b(wrongClass), c(configurationWithMode(7));
    const Row rows[] = {{noSubgroup, 0}, {wrongClass, 0}, {c.get(), 7}};
    for (const Row& r : rows) {
        // The factory's table holds plain pointers, so the three smart pointers above must keep
        // the trees alive through the loop.
        factory->configurations[printer(4)] = r.config;
        EXPECT_EQ(factory->settingsStorageMode(printer(4)), r.mode);
    }
}

TEST_F(StorageModeTest, ModeOneStoresAndRestoresThroughTheCodec) {
    GLocaleInfo locale(365);
    const RWWString name(u"365");
    ASSERT_EQ(factory->storeObject(printer(1), name, &locale), 1);
    EXPECT_EQ(codec->writes, 1);
    EXPECT_EQ(codec->lastMode, GSettingsCodec::kFullMode);
    // Eight bytes are the codec's marker and id, which proves that no object record was stored.
    EXPECT_EQ(factory->blob(printer(1), name).size(), 8u);
    GObject* back = factory->restoreObject(printer(1), name, 0);
    ASSERT_NE(back, nullptr);
    // A locale went in and a value attribute comes out, which only the codec's read could have
    // produced. The id 365 shows that the stored bytes were really used.
    EXPECT_EQ(back->isA(), classid::GValueAttribute);
    EXPECT_EQ(back->id(), 365u);
    EXPECT_EQ(codec->reads, 1);
    EXPECT_EQ(codec->lastPrinter, printer(1));
    delete back;

    // The other printer of the same factory stores object records.
    ASSERT_EQ(factory->storeObject(printer(2), name, &locale), 1);
    EXPECT_EQ(codec->writes, 1);
    back = factory->restoreObject(printer(2), name, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    EXPECT_EQ(codec->reads, 1);
    delete back;
}

// Two ways past the codec on a printer whose mode is 1: the value name WJTBinPool, which is kept
// as an object record, and the portable flag, which overrides the mode on reading.
TEST_F(StorageModeTest, BinPoolAndPortableReadsNeverUseTheCodec) {
    GLocaleInfo locale(90);
    const RWWString pool(u"WJTBinPool");
    ASSERT_EQ(factory->storeObject(printer(1), pool, &locale), 1);
    GObject* back = factory->restoreObject(printer(1), pool, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    delete back;

    RWMemorySink sink;
    RWpostream out(sink);
    recursiveSaveOn(out, &locale);
    const RWWString text(u"366");
    factory->setPrinterDataBlob(printer(1), text, sink.data(), static_cast<uint32_t>(sink.size()));
    back = factory->restoreObject(printer(1), text, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(locale));
    delete back;
    EXPECT_EQ(codec->writes, 0);
    EXPECT_EQ(codec->reads, 0);
}

TEST_F(StorageModeTest, NothingIsStoredWhenTheCodecCannotWriteTheObject) {
    // An answer of 0 from the codec ends the store after one call, unlike an overflowing buffer,
    // which is tried again at a larger size.
    codec->answer = 0;
    GLocaleInfo locale(368);
    const RWWString name(u"368");
    EXPECT_EQ(factory->storeObject(printer(1), name, &locale), 0);
    EXPECT_EQ(codec->writes, 1);  // not a buffer problem: no retry
    EXPECT_TRUE(factory->values.empty());

    // Without a codec, mode 1 stores and restores nothing.
    factory->setSettingsCodec(nullptr);
    // The codec pointer is cleared along with the factory's, so nothing later in the test can
    // reach the codec through the fixture.
    codec = nullptr;
    EXPECT_EQ(factory->storeObject(printer(1), name, &locale), 0);
    ASSERT_EQ(factory->storeObject(printer(2), name, &locale), 1);
    // The value was stored as an object record in mode 0. Switching the same printer to mode 1
    // makes the restore look for a codec, and without one it answers null even though the record
    // itself is intact.
    factory->configurations[printer(2)] = compact.get();
    EXPECT_EQ(factory->restoreObject(printer(2), name, 0), nullptr);
    factory->configurations[printer(2)] = plain.get();
}
