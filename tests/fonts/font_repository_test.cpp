// The per-device repository of realized fonts, brushes and pens, and the
// driver-wide registry that lets a destroyed engine font leave every device.
#include "fonts/font_repository.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "entry/entry_points.h"
#include "fonts/bitmap_font.h"
#include "fonts/font_metrics_registry_nt.h"
#include "fonts/font_repository_nt.h"
#include "fonts/ntfntmtr.h"
#include "graphics/brush.h"
#include "graphics/pen.h"
#include "platform/os_factory.h"
#include "platform/semaphore.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_font_repository_test {


namespace {

GDevice* fakeDevice(uintptr_t n) { return reinterpret_cast<GDevice*>(n * 64); }

// A bitmap font bound to a fresh implementation (its copies are plain
// bitmap font handles sharing it).
class TestFont : public GBitmapFont {
public:
    explicit TestFont(GDevice* device) : GBitmapFont(new GBitmapFontImp(), device, 0) {}
};

GFont* newFont(GDevice* device = nullptr) { return new TestFont(device); }

// Records the registry's callbacks.
class RecordingOwner : public GRealizedFontOwner {
public:
    void removeRealizedFont(uint32_t fontId, uint32_t index) override { calls.emplace_back(fontId, index); }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

class Registry : public ::testing::Test {
protected:
    void SetUp() override { GFontMetricsRegistryNT::destroyInstance(); }
    void TearDown() override { GFontMetricsRegistryNT::destroyInstance(); }
};

TEST_F(Registry, RegisteringTwiceKeepsOneRecordAndRemovalCallsEachHeldIndexOnce) {
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::ensureInstance();
    ASSERT_NE(r, nullptr);
    RecordingOwner a, b;
    EXPECT_EQ(r->registerFont(77, 2, &a), 1);
    EXPECT_EQ(r->registerFont(77, 2, &a), 1);
    EXPECT_EQ(r->registerFont(77, 16, &a), 1);
    EXPECT_EQ(r->registerFont(77, 2, &b), 1);
    EXPECT_EQ(r->registerFont(77, 20, &b), 0);  // no such index
    EXPECT_EQ(r->entryCount(), 1u);
    EXPECT_EQ(r->isRegistered(77, 2, &a), 1);
    EXPECT_EQ(r->isRegistered(77, 3, &a), 0);

    EXPECT_EQ(r->removeFontObject(77), 1);
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(a.calls, (Calls{{77, 2}, {77, 16}}));
    EXPECT_EQ(b.calls, (Calls{{77, 2}}));
    for (uint32_t i = 0; i < GFontMetricsRegistryNT::kIndexCount; ++i) {
        EXPECT_EQ(r->isRegistered(77, i, &a), 0);
        EXPECT_EQ(r->isRegistered(77, i, &b), 0);
    }
    EXPECT_EQ(r->entryCount(), 0u);
    EXPECT_EQ(r->removeFontObject(77), 0);
    EXPECT_EQ(a.calls.size(), 2u);
}

TEST_F(Registry, EdgeCases) {
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::ensureInstance();
    RecordingOwner a, b;
    // Never registered: 0 and nobody called.
    EXPECT_EQ(r->removeFontObject(5), 0);
    // Unregistering clears the flag but keeps the record; an absent owner answers 0.
    r->registerFont(9, 4, &a);
    EXPECT_EQ(r->unregisterFont(9, 4, &a), 1);
    EXPECT_EQ(r->unregisterFont(9, 4, &b), 0);
    EXPECT_EQ(r->unregisterFont(10, 4, &a), 0);
    EXPECT_EQ(r->isRegistered(9, 4, &a), 0);
    EXPECT_EQ(r->removeFontObject(9), 1);  // the entry was still there
    EXPECT_TRUE(a.calls.empty());          // with no flag set, nobody is called
    // Ids differing in the low three bits share a bucket and are both found.
    ASSERT_EQ(GFontMetricsRegistryNT::bucketOf(0x40), GFontMetricsRegistryNT::bucketOf(0x47));
    r->registerFont(0x40, 1, &a);
    r->registerFont(0x47, 2, &a);
    EXPECT_EQ(r->isRegistered(0x40, 1, &a), 1);
    EXPECT_EQ(r->isRegistered(0x47, 2, &a), 1);
    EXPECT_EQ(r->removeFontObject(0x40), 1);
    EXPECT_EQ(r->isRegistered(0x47, 2, &a), 1);
    // removeOwner forgets one owner everywhere.
    r->registerFont(0x47, 2, &b);
    r->removeOwner(&a);
    EXPECT_EQ(r->isRegistered(0x47, 2, &a), 0);
    EXPECT_EQ(r->isRegistered(0x47, 2, &b), 1);
    r->clear();
    EXPECT_EQ(r->entryCount(), 0u);
    EXPECT_EQ(r->isRegistered(0x47, 2, &b), 0);
}

TEST_F(Registry, CollectMissingAppendsThePairsOnlyTheFirstOwnerHolds) {
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::ensureInstance();
    RecordingOwner a, b;
    r->registerFont(12, 1, &a);
    r->registerFont(12, 3, &a);
    r->registerFont(12, 3, &b);
    GFontIndexPair out[4];
    ASSERT_EQ(r->collectMissing(&a, &b, out, 4), 1u);
    EXPECT_EQ(out[0].fontId, 12u);
    EXPECT_EQ(out[0].index, 1u);
    EXPECT_EQ(r->collectMissing(&b, &a, out, 4), 0u);
    // More pairs than room: the first go in, none past the capacity, and the
    // answer tells that some were left out.
    out[1] = GFontIndexPair{999, 999};
    EXPECT_EQ(r->collectMissing(&a, nullptr, out, 1), 2u);
    EXPECT_EQ(out[0].fontId, 12u);
    EXPECT_EQ(out[1].fontId, 999u) << "never past the capacity";
    EXPECT_EQ(r->collectMissing(&a, nullptr, nullptr, 0), 2u) << "a count alone";
}

// The registry's lock is the platform's: a failure to take it or to let it
// go is reported (301, 302) as the registry's, and the operation goes on.
std::atomic<bool> g_refuseLock{false};
std::atomic<bool> g_refuseRelease{false};

class RefusingLock : public GSemaphore {
public:
    int32_t acquire() override { return g_refuseLock ? 1 : 0; }
    int32_t release() override { return g_refuseRelease ? GSemaphore::kReleaseFailed : 0; }
};

class LockServices : public GOSFactory {
public:
    GSemaphore* createLock() override {
        ++locksMade;
        return new RefusingLock;
    }
    void reportError(int, uint16_t errorId, const char* source, int, const char*) override {
        reports.emplace_back(errorId, source ? source : "");
    }
    int locksMade = 0;
    std::vector<std::pair<uint16_t, std::string>> reports;
};

TEST_F(Registry, LockFailuresAreReportedAndTheOperationGoesOn) {
    auto* services = new LockServices;
    const int before = services->locksMade;
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::ensureInstance();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(services->locksMade, before + 1) << "the platform's lock";
    RecordingOwner a;
    using Reports = std::vector<std::pair<uint16_t, std::string>>;
    g_refuseLock = true;
    EXPECT_EQ(r->registerFont(5, 1, &a), 1);
    g_refuseLock = false;
    EXPECT_EQ(services->reports, (Reports{{301, ".\\winnt\\ntfntmtr"}}));
    services->reports.clear();
    g_refuseRelease = true;
    EXPECT_EQ(r->isRegistered(5, 1, &a), 1);
    g_refuseRelease = false;
    EXPECT_EQ(services->reports, (Reports{{302, ".\\winnt\\ntfntmtr"}}));
    GFontMetricsRegistryNT::destroyInstance();
    delete services;
}

TEST_F(Registry, ANewerRegistryReplacesTheOlder) {
    GFontMetricsRegistryNT* first = GFontMetricsRegistryNT::ensureInstance();
    EXPECT_EQ(GFontMetricsRegistryNT::ensureInstance(), first);
    auto* second = new GFontMetricsRegistryNT();  // deletes the first
    EXPECT_EQ(GFontMetricsRegistryNT::instance(), second);
    GFontMetricsRegistryNT::destroyInstance();
    EXPECT_EQ(GFontMetricsRegistryNT::instance(), nullptr);
    EXPECT_EQ(releaseFontObject(1), 0u);  // no registry: nothing to remove
}

// --- The base repository.

TEST(FontRepository, StoresKeepsAndReplacesFonts) {
    GFontRepository repo(fakeDevice(1));
    GFont* font = newFont();
    font->setFontNumber(9);
    const uint32_t key = 0x123;
    repo.putFont(key, font);
    EXPECT_EQ(font->fontNumber(), 0);  // storing zeroes the number
    const int32_t held = font->referenceCount();
    repo.putFont(key, font);  // the same object: nothing changes
    EXPECT_EQ(font->referenceCount(), held);
    EXPECT_EQ(repo.fontCount(), 1u);

    // A copy shares the implementation and belongs to the caller.
    GFont* copy = repo.getFont(key);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, font);
    EXPECT_EQ(copy->implementation(), font->implementation());
    EXPECT_EQ(font->implementation()->holders(), 2);
    delete copy;

    // Another font under the key replaces (and deletes) the first.
    GFont* other = newFont();
    repo.putFont(key, other);
    EXPECT_EQ(repo.fontCount(), 1u);
    GFont* again = repo.getFont(key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->implementation(), other->implementation());
    delete again;

    EXPECT_EQ(repo.removeFont(key), 1);
    EXPECT_EQ(repo.removeFont(key), 0);
    EXPECT_EQ(repo.fontCount(), 0u);
}

TEST(FontRepository, MissingKeysLeaveNoEntries) {
    GFontRepository repo(nullptr);
    const uint32_t key = 40;
    EXPECT_EQ(repo.getFont(key), nullptr);
    EXPECT_EQ(repo.takeFont(key), nullptr);
    EXPECT_EQ(repo.lookupBrush(key), nullptr);
    EXPECT_EQ(repo.lookupPen(key), nullptr);
    EXPECT_EQ(repo.getBrush(key), nullptr);
    EXPECT_EQ(repo.getPen(key), nullptr);
    EXPECT_EQ(repo.takeBrush(key), nullptr);
    EXPECT_EQ(repo.takePen(key), nullptr);
    EXPECT_EQ(repo.removeBrush(key), 0);
    EXPECT_EQ(repo.removePen(key), 0);
    // A lookup never makes an empty entry, so contains cannot disagree with get.
    EXPECT_EQ(repo.containsFont(key), 0);
    EXPECT_EQ(repo.containsBrush(key), 0);
    EXPECT_EQ(repo.containsPen(key), 0);
    EXPECT_EQ(repo.fontCount() + repo.brushCount() + repo.penCount(), 0u);
}

TEST(FontRepository, KeysDifferingInTheLowBitsShareABucket) {
    GFontRepository repo(nullptr);
    for (uint32_t key : {0x200u, 0x203u, 0x207u}) repo.putFont(key, newFont());
    repo.putFont(0x208, newFont());
    EXPECT_EQ(repo.fontBucketSize(0x200), 3u);
    EXPECT_EQ(repo.fontBucketSize(0x208), 1u);
    for (uint32_t key : {0x200u, 0x203u, 0x207u, 0x208u}) EXPECT_EQ(repo.containsFont(key), 1) << key;
    GFont* taken = repo.takeFont(0x203);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->removeReference(), 0);  // the map's reference was the last
    delete taken;
    EXPECT_EQ(repo.fontBucketSize(0x200), 2u);
    EXPECT_EQ(repo.containsFont(0x207), 1);
}

TEST(FontRepository, BrushesAndPensAndTheirCopies) {
    GFontRepository repo(nullptr);
    GObject* brush = repo.createBrush();
    GObject* pen = repo.createPen();
    ASSERT_TRUE(brush && pen);
    EXPECT_NE(dynamic_cast<GNoBrush*>(brush), nullptr);
    EXPECT_NE(dynamic_cast<GNoPen*>(pen), nullptr);
    repo.putBrush(3, brush);
    repo.putPen(3, pen);
    EXPECT_EQ(repo.lookupBrush(3), brush);
    EXPECT_EQ(repo.lookupPen(3), pen);
    GObject* copy = repo.getBrush(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, brush);
    delete copy;
    EXPECT_EQ(repo.removeBrush(3), 1);
    EXPECT_EQ(repo.containsBrush(3), 0);
    EXPECT_EQ(repo.containsPen(3), 1);
}

TEST(FontRepository, TransferAllMovesEverythingAndRehomesTheFonts) {
    GFontRepository from(fakeDevice(1));
    GFontRepository to(fakeDevice(2));
    from.putFont(1, newFont(fakeDevice(1)));
    from.putFont(2, newFont(fakeDevice(1)));
    from.putBrush(7, from.createBrush());
    from.putPen(8, from.createPen());
    from.transferAll(to);
    for (uint32_t key : {1u, 2u}) {
        EXPECT_EQ(from.containsFont(key), 0);
        GFont* moved = to.getFont(key);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->device(), fakeDevice(2));
        delete moved;
    }
    EXPECT_EQ(from.containsBrush(7) + from.containsPen(8), 0);
    EXPECT_EQ(to.containsBrush(7) + to.containsPen(8), 2);
    EXPECT_EQ(from.fontCount() + from.brushCount() + from.penCount(), 0u);
}

TEST(FontRepository, FontNumbersCountFromOne) {
    GFontRepository repo(nullptr);
    EXPECT_EQ(repo.nextFontNumber(), 1);
    repo.advanceFontNumber();
    repo.advanceFontNumber();
    EXPECT_EQ(repo.nextFontNumber(), 3);
    repo.resetFontNumbers();
    EXPECT_EQ(repo.nextFontNumber(), 1);
}

// --- The Windows NT repository and the registry together.

class NTRepository : public Registry {};

TEST_F(NTRepository, KeepsTheRegistryInStepAndReusesByIUniq) {
    GFontRepositoryNT repo(fakeDevice(1));
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::instance();
    ASSERT_NE(r, nullptr);
    GFont* font = newFont();
    repo.putFont(300, font, 4);
    EXPECT_EQ(repo.containsFont(GFontRepositoryNT::keyOf(300, 4)), 1);  // the base key
    EXPECT_EQ(r->isRegistered(300, 4, &repo), 1);
    // Every later use of the same font object finds the same implementation.
    for (int use = 0; use < 2; ++use) {
        GFont* found = repo.getFont(300, 4);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->implementation(), font->implementation());
        delete found;
    }
    EXPECT_EQ(repo.getFont(300, 5), nullptr);
    EXPECT_EQ(repo.getFont(301, 4), nullptr);

    // iUniq 0 means "do not cache": nothing is stored or found.
    GFont* uncached = newFont();
    uncached->addReference();
    repo.putFont(0, uncached, 4);
    EXPECT_EQ(repo.getFont(0, 4), nullptr);
    EXPECT_EQ(repo.containsFont(0, 4), 0);
    EXPECT_EQ(repo.fontCount(), 1u);
    // Nor is a font object whose iUniq would lose bits in the key: it would
    // share its keys with another font object.
    for (uint32_t fontId : {0x8000000u, 0x8000000u + 300u, 0xFFFFFFFFu}) {
        repo.putFont(fontId, uncached, 4);
        EXPECT_EQ(repo.getFont(fontId, 4), nullptr) << fontId;
        EXPECT_EQ(r->isRegistered(fontId, 4, &repo), 0) << fontId;
    }
    repo.putFont(0x7FFFFFF, newFont(), 19);  // the largest that fits
    EXPECT_EQ(repo.containsFont(0x7FFFFFF, 19), 1);
    EXPECT_EQ(repo.removeFont(0x7FFFFFF, 19), 1);
    EXPECT_EQ(repo.fontCount(), 1u);
    GFont* stored = repo.getFont(300, 4);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->implementation(), font->implementation());  // untouched
    delete stored;
    EXPECT_EQ(uncached->removeReference(), 0);
    delete uncached;

    // take and remove both forget the registry record.
    GFont* taken = repo.takeFont(300, 4);
    ASSERT_EQ(taken, font);
    EXPECT_EQ(r->isRegistered(300, 4, &repo), 0);
    repo.putFont(300, taken, 4);
    EXPECT_EQ(taken->removeReference(), 1);  // the map holds it again, besides ours
    EXPECT_EQ(repo.removeFont(300, 4), 1);
    EXPECT_EQ(r->isRegistered(300, 4, &repo), 0);
    EXPECT_EQ(repo.removeFont(300, 4), 0);

    // clear forgets the registry records too.
    repo.putFont(301, newFont(), 0);
    repo.clear();
    EXPECT_EQ(r->isRegistered(301, 0, &repo), 0);
    EXPECT_EQ(repo.fontCount(), 0u);
}

TEST_F(NTRepository, ReleasingAFontObjectDropsItFromEveryDevice) {
    GFontRepositoryNT one(fakeDevice(1));
    GFontRepositoryNT two(fakeDevice(2));
    one.putFont(50, newFont(), 0);
    one.putFont(50, newFont(), GFontRepositoryNT::kDownloadFaceIndex);
    two.putFont(50, newFont(), 3);
    two.putFont(51, newFont(), 3);
    // removeRealizedFont leaves the registry alone.
    two.removeRealizedFont(51, 3);
    EXPECT_EQ(two.fontCount(), 1u);
    EXPECT_EQ(GFontMetricsRegistryNT::instance()->isRegistered(51, 3, &two), 1);

    EXPECT_EQ(releaseFontObject(50), 1u);
    EXPECT_EQ(one.fontCount(), 0u);
    EXPECT_EQ(two.fontCount(), 0u);
    EXPECT_EQ(one.getFont(50, 0), nullptr);
    EXPECT_EQ(releaseFontObject(50), 0u);

    // The entry point hands the registry the font object's iUniq.
    one.putFont(0x0ABCDEF, newFont(), 2);
    FONTOBJ fo{};
    fo.iUniq = 0x0ABCDEF;
    DrvDestroyFont(&fo);
    EXPECT_EQ(one.fontCount(), 0u);
    EXPECT_EQ(GFontMetricsRegistryNT::instance()->entryCount(), 1u);  // 51 is left
}

TEST_F(NTRepository, TransferFontsMovesTheRegistryRecords) {
    auto* from = new GFontRepositoryNT(fakeDevice(1));
    GFontRepositoryNT to(fakeDevice(2));
    from->putFont(60, newFont(fakeDevice(1)), 1);
    from->putFont(61, newFont(fakeDevice(1)), 17);
    from->putBrush(4, from->createBrush());
    from->transferAll(to);
    GFontMetricsRegistryNT* r = GFontMetricsRegistryNT::instance();
    EXPECT_EQ(r->isRegistered(60, 1, from), 0);
    EXPECT_EQ(r->isRegistered(60, 1, &to), 1);
    EXPECT_EQ(r->isRegistered(61, 17, &to), 1);
    EXPECT_EQ(from->fontCount() + from->brushCount(), 0u);
    EXPECT_EQ(to.containsBrush(4), 1);
    GFont* moved = to.getFont(61, 17);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->device(), fakeDevice(2));
    delete moved;
    // A repository that goes leaves no record behind to be called back.
    from->putFont(62, newFont(), 0);
    delete from;
    EXPECT_EQ(releaseFontObject(62), 1u);
    EXPECT_EQ(releaseFontObject(60), 1u);
    EXPECT_EQ(to.fontCount(), 1u);
}

TEST_F(NTRepository, ReleaseWhileAnotherThreadUsesTheRepository) {
    GFontRepositoryNT busy(fakeDevice(1));
    GFontRepositoryNT idle(fakeDevice(2));
    constexpr uint32_t kIds = 8;
    constexpr int kRounds = 2000;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread printer([&] {
        while (!started) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            const uint32_t id = 1 + static_cast<uint32_t>(round) % kIds;
            GFont* font = busy.getFont(id, 0);
            if (!font) {
                busy.putFont(id, newFont(fakeDevice(1)), 0);
                font = busy.getFont(id, 0);
            }
            delete font;  // may be null when the font object just went away
            idle.putFont(id, newFont(fakeDevice(2)), 1);
        }
        done = true;
    });
    uint32_t released = 0;
    started = true;
    // Released while the other thread works, and once more after it ended:
    // its last fonts are still there to go.
    bool last = false;
    do {
        last = done;
        for (uint32_t id = 1; id <= kIds; ++id) released += releaseFontObject(id);
        std::this_thread::yield();
    } while (!last);
    printer.join();
    EXPECT_GT(released, 0u);
    EXPECT_EQ(busy.fontCount(), 0u);
    EXPECT_EQ(idle.fontCount(), 0u);
    EXPECT_EQ(GFontMetricsRegistryNT::instance()->entryCount(), 0u);
}

}  // namespace

}  // namespace qvt_font_repository_test
