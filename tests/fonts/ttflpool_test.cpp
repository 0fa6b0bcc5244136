// The TrueType font pool over engine font objects: sharing, keys, a
// device's share saved and restored, purge, flush and the lock order.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "support/engine_font.h"
#include "support/carriers.h"
#include "support/tt_fixture_font.h"
#include "fonts_test_support.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

using qvtest::Bytes;
using qvtest::Carrier;
using qvtest::CarrierBench;

namespace {


// Fonts of 30 pixels per em unless said otherwise.
struct EFont : qvtest::RecordedFont {
    explicit EFont(const std::string& file, ULONG ppem = 30) : RecordedFont(file, ppem) {}
};

// The bench hands each callback either an RWFile or a stream and leaves the other null, so both
// helpers choose the pool overload by testing f. Each expects the pool itself to answer 1.
class TTFontPoolTest : public fontstest::FontPoolTest {
protected:
    // The device comes by value, which gives the lambda a local whose address saveDevice can take.
    Bytes save(Carrier c, uint32_t device) {
        return bench.save(c, [&](RWFile* f, RWvostream* s) {
            EXPECT_EQ(f ? pool->saveDevice(*f, &device) : pool->saveDevice(*s, &device), 1);
        });
    }
    void restore(Carrier c, const Bytes& bytes) {
        EXPECT_TRUE(bench.load(c, bytes, [&](RWFile* f, RWvistream* s) {
            EXPECT_EQ(f ? pool->restore(*f) : pool->restore(*s), 1);
        }));
    }

    GOSFactoryNT factory;  // real locks for the pool and the implementations
    CarrierBench bench;
    // Must not be 0: purgeDevice spares device 0, and the purge test relies on this id being
    // purged.
    const uint32_t device = 7;
};

// The pixel size takes no part in sharing: 20 and 90 pixels per em give two handles on one
// implementation. Keys are dealt in order of creation, so regular, bold and oblique get 0, 1 and
// 2.
TEST_F(TTFontPoolTest, OneImplementationPerTripleAndANewKeyPerWeightOrSlant) {
    EFont small("DejaVuSans.ttf", 20), large("DejaVuSans.ttf", 90), bold("DejaVuSans-Bold.ttf"),
        oblique("DejaVuSans-Oblique.ttf");
    GTTFontFile* a = pool->fontFileFor(small.fo);
    GTTFontFile* b = pool->fontFileFor(large.fo);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->implementation(), b->implementation());
    EXPECT_EQ(a->implementation()->key(), 0u);
    // One reference for each handle. The pool's descriptor adds none, and no device is attached,
    // so no cache entry adds one either.
    EXPECT_EQ(a->implementation()->refCount(), 2);
    EXPECT_EQ(pool->descriptorCount(), 1u);
    GTTFontFile* c = pool->fontFileFor(bold.fo);
    GTTFontFile* d = pool->fontFileFor(oblique.fo);
    EXPECT_EQ(c->implementation()->key(), 1u);
    EXPECT_EQ(d->implementation()->key(), 2u);
    EXPECT_TRUE(c->implementation()->isKindOf(862));
    EXPECT_EQ(pool->descriptorCount(), 3u);
    // The handles read the font through the font object's record.
    EXPECT_EQ(a->hasRequiredTables(small.fo), 1);
    delete a;
    EXPECT_EQ(b->implementation()->refCount(), 1);
    delete b;
    delete c;
    delete d;
    // A descriptor goes with the last handle on its implementation. Nothing was attached to a
    // device, so the cache stayed empty throughout.
    EXPECT_EQ(pool->descriptorCount(), 0u);
    EXPECT_EQ(pool->cachedCount(), 0u);
    // No metrics, no handle.
    FONTOBJ stranger{};
    EXPECT_EQ(pool->fontFileFor(&stranger), nullptr);
}

// A condensed face renamed after the regular one has the same family name,
// weight and slant: it is another file all the same, with an
// implementation of its own. The same bytes read twice (a copy of a file)
// share one.
TEST_F(TTFontPoolTest, TwoFilesOfOneFamilyWeightAndSlantKeepTheirOwnImplementations) {
    const fontfixture::Bytes condensed = fontfixture::readFile(qvtest::kDejaVuDir + "DejaVuSansCondensed.ttf");
    ASSERT_FALSE(condensed.empty());
    fontfixture::FontBuilder renamed = fontfixture::FontBuilder::parse(condensed);
    // Only the name table is swapped. The rest of the condensed face stays, so the file differs
    // from the regular one although the names agree.
    renamed.table("name", fontfixture::nameTable(u"DejaVu Sans", u"Book", u"DejaVu Sans Narrow"));
    const fontfixture::Bytes bytes = renamed.build();
    EFont regular("DejaVuSans.ttf");
    qvtest::RecordedFont narrow(bytes, 30), copy(bytes, 60);
    ASSERT_TRUE(regular.fo && narrow.fo && copy.fo);
    const IFIMETRICS* a = FONTOBJ_pifi(regular.fo);
    const IFIMETRICS* b = FONTOBJ_pifi(narrow.fo);
    // dpwszFamilyName is an offset in bytes from the start of the IFIMETRICS, so the pointer is
    // cast to bytes before the offset is added.
    ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(b) + b->dpwszFamilyName)),
              u"DejaVu Sans");
    // Weight and slant have to match as well. If they differed, the separate implementations below
    // would prove nothing about telling files apart.
    ASSERT_EQ(a->usWinWeight, b->usWinWeight);
    ASSERT_EQ(a->fsSelection & FM_SEL_ITALIC, b->fsSelection & FM_SEL_ITALIC);
    EXPECT_NE(fonts::fontFileIdentity(regular.fo), fonts::fontFileIdentity(narrow.fo));
    // The two fonts hold the same bytes at 30 and 60 pixels per em, so the identity follows the
    // contents and not the size.
    EXPECT_EQ(fonts::fontFileIdentity(narrow.fo), fonts::fontFileIdentity(copy.fo));

    GTTFontFile* first = pool->fontFileFor(regular.fo);
    GTTFontFile* second = pool->fontFileFor(narrow.fo);
    GTTFontFile* third = pool->fontFileFor(copy.fo);
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first->implementation(), second->implementation());
    EXPECT_EQ(second->implementation(), third->implementation());
    // Three handles but two descriptors, because narrow and copy share one.
    EXPECT_EQ(pool->descriptorCount(), 2u);
    delete first;
    delete second;
    delete third;
}

TEST_F(TTFontPoolTest, AfterTheLastHandleANewRequestMakesANewImplementationAndTheOldStaysCached) {
    EFont font("DejaVuSans.ttf");
    GTTFontFile* first = pool->fontFileFor(font.fo);
    ASSERT_NE(first, nullptr);
    // Attaching a device puts the implementation into the cache, which holds a reference of its
    // own. With the handle's reference that makes the 2 expected below.
    EXPECT_EQ(first->attachDevice(&device), 1);
    EXPECT_EQ(pool->cachedCount(), 1u);
    GTTFontFileImp* old = first->implementation();
    EXPECT_EQ(old->refCount(), 2);
    delete first;
    // The descriptor ends with the last handle although the cache still keeps the implementation
    // alive with the one reference left.
    EXPECT_EQ(pool->descriptorCount(), 0u);
    EXPECT_EQ(old->refCount(), 1);
    // A request for a font looks at the descriptors and not at the cache, so it builds a new
    // implementation. Key 0 is still taken by the cached one, and the new one gets key 1.
    GTTFontFile* second = pool->fontFileFor(font.fo);
    EXPECT_NE(second->implementation(), old);
    EXPECT_EQ(second->implementation()->key(), 1u);
    // The second argument is the lowest change count the caller accepts. A hit comes with a
    // reference that the caller must give back through releaseHandle.
    GTTFontFileImp* found = pool->findCached(0, 0);
    EXPECT_EQ(found, old);
    EXPECT_EQ(pool->findCached(0, old->changeCount() + 1), nullptr);
    EXPECT_EQ(pool->findCached(9, 0), nullptr);
    pool->releaseHandle(found);
    delete second;
}

TEST_F(TTFontPoolTest, SavingTwiceWritesTheShareOnceAndOtherDevicesNothing) {
    EFont font("DejaVuSans.ttf");
    GTTFontFile* h = pool->fontFileFor(font.fo);
    // Preloading brings the tables into the implementation before the save. Without them the first
    // share would not pass the size check below.
    h->preload(font.fo, 0);
    h->attachDevice(&device);
    for (Carrier c : qvtest::kCarriers) {
        SCOPED_TRACE(qvtest::carrierName(c));
        // Device 8 has nothing attached, so these bytes are what an empty share looks like on this
        // carrier. The second save of device 7 is compared with them.
        const Bytes other = bench.save(c, [&](RWFile* f, RWvostream* s) {
            const uint32_t id = 8;
            f ? pool->saveDevice(*f, &id) : pool->saveDevice(*s, &id);
        });
        const Bytes firstSave = save(c, device);
        // The first save uses up the device's share, so this one finds nothing left to write until
        // the device is attached again.
        const Bytes secondSave = save(c, device);
        EXPECT_GT(firstSave.size(), 1000u);  // the preloaded tables go with it
        EXPECT_EQ(secondSave, other);         // a count of 0
        EXPECT_LT(secondSave.size(), 8u);
        h->attachDevice(&device);  // attached again: saved again
    }
    delete h;
}

TEST_F(TTFontPoolTest, RestoringADuplicateKeyKeepsTheNewerChangeCount) {
    EFont font("DejaVuSans.ttf");
    for (Carrier c : qvtest::kCarriers) {
        SCOPED_TRACE(qvtest::carrierName(c));
        // A saved share: key 0 with its preloaded tables.
        GTTFontFile* h = pool->fontFileFor(font.fo);
        h->preload(font.fo, 0);
        h->attachDevice(&device);
        const uint32_t savedCount = h->implementation()->changeCount();
        // The cases below need the saved count to be higher than the 0 of an implementation that
        // has not been preloaded.
        ASSERT_GT(savedCount, 0u);
        const Bytes share = save(c, device);
        delete h;
        // Flushing restarts the keys, so the next font gets key 0 again and collides with the
        // saved entry.
        pool->flush();

        // Lower count and unused: replaced by the restored one.
        GTTFontFile* fresh = pool->fontFileFor(font.fo);
        fresh->attachDevice(&device);
        EXPECT_EQ(fresh->implementation()->key(), 0u);
        // Leaves the cache as the only holder, which is what lets the restore replace the entry.
        delete fresh;
        restore(c, share);
        // Asking for savedCount or higher makes the lookup fail if the old entry, whose count is
        // 0, were still there.
        GTTFontFileImp* now = pool->findCached(0, savedCount);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->changeCount(), savedCount);
        // One reference belongs to the cache and one to the lookup just made.
        EXPECT_EQ(now->refCount(), 2);
        pool->releaseHandle(now);
        pool->flush();

        // Lower count and in use: merged in place, the count copied.
        GTTFontFile* inUse = pool->fontFileFor(font.fo);
        inUse->attachDevice(&device);
        GTTFontFileImp* kept = inUse->implementation();
        EXPECT_EQ(kept->changeCount(), 0u);
        restore(c, share);
        // A live handle points at this object, so the restore has to change its contents and leave
        // the object where it is.
        EXPECT_EQ(inUse->implementation(), kept);
        EXPECT_EQ(kept->changeCount(), savedCount);
        EXPECT_EQ(pool->findCached(0, savedCount), kept);
        pool->releaseHandle(kept);
        uint16_t glyphs = 0;
        EXPECT_EQ(inUse->glyphCount(font.fo, &glyphs), 1);

        // Equal count: ignored, the cached one stays.
        restore(c, share);
        EXPECT_EQ(pool->findCached(0, 0), kept);
        pool->releaseHandle(kept);
        // The handle and the cache hold one each. Neither the merge nor the ignored duplicate left
        // a reference behind.
        EXPECT_EQ(kept->refCount(), 2);
        delete inUse;
        pool->flush();
    }
}

TEST_F(TTFontPoolTest, AHandleSavedWithANewerCountRestoresWithoutAnImplementation) {
    EFont font("DejaVuSans.ttf");
    GTTFontFile* h = pool->fontFileFor(font.fo);
    h->preload(font.fo, 0);
    h->attachDevice(&device);
    // This saves the handle itself and not a device's share. On restore it looks up its
    // implementation in the pool by key and change count.
    const Bytes record = bench.save(Carrier::binary, h);
    // Same key, older contents: the restored handle refuses it.
    delete h;
    // Key 0 has to be dealt again, so that the restored handle meets an implementation with its
    // key but a count of 0.
    pool->flush();
    GTTFontFile* older = pool->fontFileFor(font.fo);
    older->attachDevice(&device);
    auto* restored = dynamic_cast<GTTFontFile*>(bench.restore(Carrier::binary, record));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->implementation(), nullptr);
    uint16_t glyphs = 0;
    // A handle without an implementation answers 0 here and can still be deleted.
    EXPECT_EQ(restored->glyphCount(font.fo, &glyphs), 0);
    delete restored;
    // With the count reached, the restored handle finds it.
    older->preload(font.fo, 0);
    auto* found = dynamic_cast<GTTFontFile*>(bench.restore(Carrier::binary, record));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->implementation(), older->implementation());
    delete found;
    delete older;
}

TEST_F(TTFontPoolTest, PurgeSparesDeviceZeroAndHandlesAndFlushRestartsKeys) {
    EFont sans("DejaVuSans.ttf"), bold("DejaVuSans-Bold.ttf");
    GTTFontFile* a = pool->fontFileFor(sans.fo);
    GTTFontFile* b = pool->fontFileFor(bold.fo);
    a->attachDevice(&device);
    b->attachDevice(&device);
    delete a;  // only the cache holds key 0 now
    EXPECT_EQ(pool->cachedCount(), 2u);
    const uint32_t none = 0;
    pool->purgeDevice(&none);
    pool->purgeDevice(nullptr);
    // Neither a device of 0 nor a null pointer removes an entry.
    EXPECT_EQ(pool->cachedCount(), 2u);
    pool->purgeDevice(&device);
    // Key 0 was held by the cache alone and goes. Key 1 stays because b still uses it.
    EXPECT_EQ(pool->cachedCount(), 1u);
    EXPECT_EQ(pool->findCached(0, 0), nullptr);
    GTTFontFile* c = pool->fontFileFor(sans.fo);
    // Keys 0 and 1 have been dealt, and a purge does not hand key 0 out again. Only a flush
    // restarts the numbering.
    EXPECT_EQ(c->implementation()->key(), 2u);
    pool->flush();
    EXPECT_EQ(pool->cachedCount(), 0u);
    EXPECT_EQ(pool->descriptorCount(), 0u);
    // The handles keep their implementations; the next font starts at 0.
    EXPECT_EQ(b->hasRequiredTables(bold.fo), 1);
    GTTFontFile* d = pool->fontFileFor(sans.fo);
    EXPECT_EQ(d->implementation()->key(), 0u);
    // c still holds an implementation of the same font, but the flush dropped its descriptor, so
    // the pool no longer shares it.
    EXPECT_NE(d->implementation(), c->implementation());
    delete b;
    delete c;
    delete d;
}

TEST_F(TTFontPoolTest, HandleDestructionAgainstFontFileForFromTwoThreadsEnds) {
    EFont sans("DejaVuSans.ttf"), bold("DejaVuSans-Bold.ttf");
    // The workers report through this flag, and a failure in one of them also stops the loops of
    // the others.
    std::atomic<bool> failed{false};
    auto churn = [&](FONTOBJ* fo, bool saves) {
        CarrierBench local;
        for (int i = 0; i < 400 && !failed; ++i) {
            GTTFontFile* h = pool->fontFileFor(fo);
            if (!h) {
                failed = true;
                break;
            }
            h->attachDevice(&device);
            // The second handle is taken while h still lives, so deleting h does not drop the last
            // reference.
            GTTFontFile* again = pool->fontFileFor(fo);
            delete h;
            if (saves && i % 50 == 0) {
                // The count written agrees with the entries written, while
                // the other threads attach: the share reads back whole.
                const Bytes share =
                    local.save(Carrier::binary, [&](RWFile*, RWvostream* s) { pool->saveDevice(*s, &device); });
                int restored = 0;
                local.load(Carrier::binary, share, [&](RWFile*, RWvistream* s) { restored = pool->restore(*s); });
                if (restored != 1) failed = true;
            }
            // Another thread may have purged or not yet attached key 0, so a null result is normal
            // here and is not counted as a failure.
            if (GTTFontFileImp* cached = pool->findCached(0, 0)) pool->releaseHandle(cached);
            delete again;
            // Runs at 99, 199, 299 and 399, so each thread purges four times while the others
            // attach and look up.
            if (i % 100 == 99) pool->purgeDevice(&device);
        }
    };
    // The first two threads contend for the same font and the third brings another. Each gets its
    // own copy of the closure, but the captures are references, so all share the pool and the
    // flag.
    std::thread one(churn, sans.fo, true), two(churn, sans.fo, false), three(churn, bold.fo, false);
    // Locks taken in conflicting orders would show up as a join that does not return.
    one.join();
    two.join();
    three.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(pool->descriptorCount(), 0u);
}

}  // namespace
