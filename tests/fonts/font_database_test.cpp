// The font database of a device: holders of the implementations it keeps,
// the per-page font files (save, purge, load, a reader of the layout
// written here), the rules when a restored implementation meets a kept one,
// release with its files, the device's wiring, and damaged or crafted files.
#include "fonts/ftdtabse.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "driver/device.h"
#include "engine/testing.h"
#include "fonts/bitmap_font.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/font_metrics.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "fonts_test_support.h"
#include "framework/byte_buffer.h"
#include "framework/fields.h"
#include "framework/spool_file_seal.h"
#include "platform/code_page_converter.h"
#include "winnt/os_factory_nt.h"
#include "support/engine_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_font_database_test {

namespace {

using namespace fontstest;
namespace fs = std::filesystem;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans at a size.
struct EFont : qvtest::RecordedFont {
    explicit EFont(ULONG ppem = 40) : RecordedFont("DejaVuSans.ttf", ppem) {}
};

// A device with a fixed driver-server id.
class TestDevice : public GDevice {
public:
    explicit TestDevice(int32_t id) : id_(id) {}
    int32_t enableRecordValue() override { return id_; }

private:
    int32_t id_;
};

int g_destroyed = 0;
class CountedImp : public GBitmapFontImp {
public:
    using GBitmapFontImp::GBitmapFontImp;
    ~CountedImp() override { ++g_destroyed; }
};

// A handle bound to an implementation and a device.
class Handle : public GBitmapFont {
public:
    Handle(GFontImp* imp, GDevice* device) : GBitmapFont(imp, device, 0) {}
};

GTextMetrics metricsFor(int16_t em) {
    GTextMetrics m;
    m.resolutionX = m.resolutionY = 600;
    m.ascent = 30;
    m.emHeight = em;
    m.weight = 400;
    m.scaleX = GReal(int32_t{1});
    m.scaleY = GReal(int32_t{1});
    m.firstChar = 32;
    m.lastChar = 255;
    m.faceName = RWCString("DejaVu Sans");
    return m;
}

GFontParams paramsFor(uint16_t effectiveWeight) {
    GFontParams p;
    p.effectiveWeight = effectiveWeight;
    return p;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void spit(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class FontDatabaseTest : public fontstest::FontPoolTest {
protected:
    void SetUp() override {
        FontPoolTest::SetUp();
        g_destroyed = 0;
    }
    void TearDown() override {
        device.reset();
        FontPoolTest::TearDown();
        GCodePageConverter::destroyInstance();
    }
    GFontDatabase& db() { return *device->fontDatabase(); }
    fs::path hostPath(const char* name) const { return scratch.store() / name; }

    GBitmapFontImp* bitmapImp(FONTOBJ* fo, uint16_t effective = 400) {
        return new CountedImp(fo, metricsFor(40), paramsFor(effective));
    }
    GTTFontImp* trueTypeImp(FONTOBJ* fo) { return new GTTFontImp(fo, metricsFor(40), paramsFor(400)); }
    // Saving a handle, as a page store does, hands its font to the database.
    void saveHandle(const GFont& handle) { storeObject(Carrier::file, &handle); }

    GOSFactoryNT factory;
    qvtest::ScratchStore scratch;
    std::unique_ptr<TestDevice> device = std::make_unique<TestDevice>(0x51);
};

TEST_F(FontDatabaseTest, KeptImplementationsCountTheDatabaseOnce) {
    EFont font;
    GBitmapFontImp* imp = bitmapImp(font.fo);
    const uint32_t id = imp->fontId();
    {
        Handle a(imp, device.get());
        Handle b(a);
        EXPECT_EQ(imp->holders(), 2);
        saveHandle(a);
        saveHandle(b);
        EXPECT_EQ(imp->holders(), 3) << "two saved handles add it once";
        EXPECT_EQ(imp->saveMark(), 1);
        EXPECT_EQ(db().count(), 1u);
        EXPECT_TRUE(db().contains(id));
        EXPECT_EQ(db().add(imp), 1);
        EXPECT_EQ(imp->holders(), 3);
        // find: at least the generation asked for, with one more holder.
        imp->setGlyphGeneration(4);
        EXPECT_EQ(db().find(id, 5), nullptr);
        EXPECT_EQ(db().find(id + 1000, 0), nullptr);
        EXPECT_EQ(db().find(id, 4), imp);
        EXPECT_EQ(imp->holders(), 4);
        imp->removeHolder();
        // take hands the database's holder over.
        EXPECT_EQ(db().take(id), imp);
        EXPECT_EQ(db().count(), 0u);
        EXPECT_EQ(imp->holders(), 3);
        imp->removeHolder();
        EXPECT_EQ(db().take(id), nullptr);
        EXPECT_EQ(db().drop(id), 0);
        db().add(imp);
        EXPECT_EQ(db().drop(id), 1);
        EXPECT_EQ(imp->holders(), 2);
        db().add(imp);
    }
    // The handles went: the database holds the last count; drop deletes.
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(imp->holders(), 1);
    EXPECT_EQ(db().drop(id), 1);
    EXPECT_EQ(g_destroyed, 1);
}

// A page store saves handles, the database is saved with the page and
// purged; at the replay the file is loaded and the implementations come back
// equal.
TEST_F(FontDatabaseTest, FontsSurviveSavePurgeAndLoad) {
    EFont font(48);
    GBitmapFontImp* bitmap = bitmapImp(font.fo, 700);
    GTTFontImp* trueType = trueTypeImp(font.fo);
    for (uint16_t g : {36, 37, 38}) bitmap->ensureGlyph(g, 0);
    trueType->ensureGlyph(0x41, 16);
    const uint32_t idA = bitmap->fontId(), idB = trueType->fontId();
    auto handleA = std::make_unique<Handle>(bitmap, device.get());
    auto handleB = std::make_unique<Handle>(trueType, device.get());
    saveHandle(*handleA);
    saveHandle(*handleB);
    // References for the comparison (the TrueType one keeps the pooled file).
    GObjectPtr refA(dynamic_cast<GObject*>(restoreObject(Carrier::file, storeObject(Carrier::file, bitmap))));
    GObjectPtr refB(dynamic_cast<GObject*>(restoreObject(Carrier::file, storeObject(Carrier::file, trueType))));
    ASSERT_TRUE(refA && refB);
    ASSERT_TRUE(refA->isEqual(bitmap));

    const RWWString path(u"page1.fnt");
    ASSERT_EQ(db().saveToFile(path), 1);
    EXPECT_TRUE(fs::exists(hostPath("page1.fnt")));
    EXPECT_EQ(db().savedFileCount(), 1u);
    EXPECT_EQ(bitmap->saveMark(), 0);
    EXPECT_EQ(trueType->saveMark(), 0);
    EXPECT_EQ(db().count(), 2u) << "handles still use both";
    // The page ends: the handles go, and the purge deletes what only the
    // database held.
    handleA.reset();
    handleB.reset();
    db().purge();
    EXPECT_EQ(db().count(), 0u);
    EXPECT_EQ(g_destroyed, 1);

    ASSERT_EQ(db().loadFromFile(path), 1);
    EXPECT_EQ(db().loadedPath(), path);
    EXPECT_EQ(db().count(), 2u);
    GFontImp* backA = db().find(idA, 3);
    GFontImp* backB = db().find(idB, 0);
    ASSERT_TRUE(backA && backB);
    EXPECT_TRUE(backA->isEqual(refA.get()));
    EXPECT_TRUE(backB->isEqual(refB.get()));
    EXPECT_EQ(backA->glyphGeneration(), 3u);
    auto* t = dynamic_cast<GTTFontImp*>(backB);
    ASSERT_TRUE(t && t->fontFile() && t->fontFile()->implementation());
    // The restored glyphs serve without the engine.
    GGlyphMetrics m1, m2;
    GByteBuffer *x = nullptr, *y = nullptr;
    EXPECT_GT(static_cast<GBitmapFontImp*>(backA)->glyph(37, 0, m1, x), 0u);
    EXPECT_GT(static_cast<GBitmapFontImp*>(refA.get())->glyph(37, 0, m2, y), 0u);
    delete x;
    delete y;
    EXPECT_EQ(m1, m2);
    // The same path again is not read: the file may even be gone.
    fs::remove(hostPath("page1.fnt"));
    EXPECT_EQ(db().loadFromFile(path), 1);
    EXPECT_EQ(db().count(), 2u);
    // An unopenable file: 0, the loaded path stays.
    EXPECT_EQ(db().loadFromFile(RWWString(u"missing.fnt")), 0);
    EXPECT_EQ(db().loadedPath(), path);
    backA->removeHolder();
    backB->removeHolder();
}

TEST_F(FontDatabaseTest, ASaveThatAddsNothingToTheLastFileWrittenRefersToIt) {
    EFont font;
    GBitmapFontImp* imp = bitmapImp(font.fo);
    Handle h(imp, device.get());
    saveHandle(h);
    ASSERT_EQ(db().saveToFile(RWWString(u"p1.fnt")), 1);
    const auto size = [&](const char* n) { return fs::file_size(hostPath(n)); };
    EXPECT_GT(size("p1.fnt"), 100u);
    // Nothing marked, then the same implementation as it was: nothing is
    // written, and the marks go as a write clears them.
    ASSERT_EQ(db().saveToFile(RWWString(u"p2.fnt")), 1);
    saveHandle(h);
    ASSERT_EQ(db().saveToFile(RWWString(u"p3.fnt")), 1);
    EXPECT_EQ(imp->saveMark(), 0);
    EXPECT_FALSE(fs::exists(hostPath("p2.fnt")));
    EXPECT_FALSE(fs::exists(hostPath("p3.fnt")));
    EXPECT_EQ(db().savedFileCount(), 1u);
    // Loading either reads the first file, once.
    ASSERT_EQ(db().loadFromFile(RWWString(u"p3.fnt")), 1);
    EXPECT_EQ(db().loadedPath(), RWWString(u"p1.fnt"));
    fs::remove(hostPath("p1.fnt"));
    EXPECT_EQ(db().loadFromFile(RWWString(u"p2.fnt")), 1) << "loaded already: not read again";
    // A new glyph moves the generation on: the next save writes its file.
    imp->ensureGlyph(37, 0);
    saveHandle(h);
    ASSERT_EQ(db().saveToFile(RWWString(u"p4.fnt")), 1);
    EXPECT_GT(size("p4.fnt"), 100u);
    EXPECT_EQ(db().savedFileCount(), 2u);
    // A purge forgets the file loaded: what it brought may be gone.
    db().purge();
    EXPECT_TRUE(db().loadedPath().isNull());
    // Release: every file written goes, the database is empty.
    db().release();
    EXPECT_FALSE(fs::exists(hostPath("p4.fnt")));
    EXPECT_EQ(db().count(), 0u);
    EXPECT_EQ(db().savedFileCount(), 0u);
    EXPECT_EQ(imp->holders(), 1);
    // A file that cannot be opened is not remembered.
    saveHandle(h);
    EXPECT_EQ(db().saveToFile(RWWString(u"..\\outside.fnt")), 0);
    EXPECT_EQ(db().savedFileCount(), 0u);
}

// The file read field by field as its layout says.
TEST_F(FontDatabaseTest, ASavedFileFollowsTheLayout) {
    EFont font;
    GBitmapFontImp* bitmap = bitmapImp(font.fo);
    GTTFontImp* trueType = trueTypeImp(font.fo);
    trueType->fontFile()->preload(font.fo, 0);
    Handle a(bitmap, device.get()), b(trueType, device.get());
    saveHandle(a);
    saveHandle(b);
    // Record sizes as one top-level save writes them (nested records carry
    // no magic of their own).
    const std::size_t fileRecord = storeObject(Carrier::file, trueType->fontFile()->implementation()).size();
    const uint32_t fileKey = trueType->fontFile()->implementation()->key();
    const GFontImp* byId[2] = {bitmap, trueType};
    ASSERT_EQ(db().saveToFile(RWWString(u"layout.fnt")), 1);
    const std::string bytes = slurp(hostPath("layout.fnt"));
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        if (at + n > bytes.size()) throw std::runtime_error("short file");
    };
    auto u16 = [&] {
        need(2);
        const uint32_t v = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
        at += 2;
        return v;
    };
    auto u32 = [&] {
        const uint32_t lo = u16();
        return lo | u16() << 16;
    };
    try {
        // 1. The pool's share: one font file under its key.
        EXPECT_EQ(u32(), 1u);
        EXPECT_EQ(u32(), fileKey);
        EXPECT_EQ(u32(), 0x8888u);
        EXPECT_EQ(u16(), 862u);
        at += fileRecord - 6;
        // 2. The fonts in key order: class id, the root part, the
        // implementation's fields up to the face name, and its id.
        EXPECT_EQ(u32(), 2u);
        for (const GFontImp* imp : byId) {
            const std::size_t start = at;
            EXPECT_EQ(u32(), imp->fontId());
            EXPECT_EQ(u32(), 0x8888u);
            EXPECT_EQ(u16(), imp->isA());
            at += 12;                      // version, id, serial number
            EXPECT_EQ(u32(), 3u);          // version
            at += 2 * 5 + 4 * 3 + 2 + 4;   // resolutions .. charSet
            at += 4 + 4;                   // scales
            EXPECT_EQ(u16(), 40u);         // emHeight
            at += 4 + 4 + 2 * 6;           // fixedPitch .. breakChar
            const uint32_t name = u32();
            need(name);
            EXPECT_EQ(bytes.substr(at, name), "DejaVu Sans");
            at += name;
            at += 4 + 2 + 4 + 4 + 2 + 4 * 7;  // vertical .. extraWord
            EXPECT_EQ(u16(), 868u);        // the metrics service
            at += 12 + 4 + 4;
            EXPECT_EQ(u32(), imp->fontId());
            EXPECT_EQ(u32(), imp->glyphGeneration());
            EXPECT_EQ(u32(), 0u);          // the mirror signs: +0 and +0
            EXPECT_EQ(u32(), 0u);
            const uint64_t fileLow = u32();  // the font file's identity
            EXPECT_EQ(fileLow | uint64_t{u32()} << 32, imp->fileIdentity());
            EXPECT_EQ(u32(), 1u);          // the bitmap level's version
            EXPECT_EQ(u16(), 865u);        // the glyph source
            at = start + 4 + storeObject(Carrier::file, imp).size();
        }
        // 3. The seal: its magic and the crc32 of every byte before it.
        const std::size_t sealAt = at;
        EXPECT_EQ(u32(), framework::kSpoolSealMagic);
        EXPECT_EQ(u32(), static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                                     static_cast<uInt>(sealAt))));
        EXPECT_EQ(at, bytes.size()) << "nothing after the seal";
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " at " << at;
    }
}

// A restored implementation meeting a kept one under the same id: the newer
// generation wins; a kept one in use takes the newer glyphs in place.
TEST_F(FontDatabaseTest, RestoredImplementationsMeetKeptOnesByGeneration) {
    EFont font;
    std::unique_ptr<GBitmapFontImp> model(bitmapImp(font.fo));
    model->ensureGlyph(36, 0);
    const uint32_t id = model->fontId();
    // A stream with the same id twice, at the generations given.
    auto stream = [&](std::vector<uint32_t> generations) {
        qvtest::CarrierBench bench;
        return bench.save(Carrier::binary, [&](RWFile*, RWvostream* s) {
            GFieldWriter out(*s);
            out.u32(0);  // no pooled files
            out.u32(static_cast<uint32_t>(generations.size()));
            for (uint32_t g : generations) {
                model->setGlyphGeneration(g);
                out.u32(id);
                out.object(model.get());
            }
        });
    };
    auto load = [&](const Bytes& bytes) {
        qvtest::CarrierBench bench;
        int ok = 0;
        bench.load(Carrier::binary, bytes, [&](RWFile*, RWvistream* s) { ok = db().loadFrom(*s); });
        return ok;
    };
    // Twice in one file: the later, newer one replaces the first.
    ASSERT_EQ(load(stream({1, 2})), 1);
    EXPECT_EQ(db().count(), 1u);
    GFontImp* kept = db().find(id, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->glyphGeneration(), 2u);
    EXPECT_EQ(kept->holders(), 2);
    kept->removeHolder();
    ASSERT_EQ(load(stream({5, 3})), 1);
    kept = db().find(id, 0);
    EXPECT_EQ(kept->glyphGeneration(), 5u) << "an older one is dropped";
    // A kept one in use: an older or equal restored one changes nothing; a
    // newer one hands over its glyph store and generation.
    auto* inUse = static_cast<GBitmapFontImp*>(kept);
    GBitmapFontManager* ownStore = inUse->glyphSource();
    ASSERT_EQ(load(stream({5})), 1);
    EXPECT_EQ(db().find(id, 0), inUse);
    inUse->removeHolder();
    EXPECT_EQ(inUse->glyphSource(), ownStore);
    ASSERT_EQ(load(stream({9})), 1);
    EXPECT_EQ(db().find(id, 0), inUse);
    inUse->removeHolder();
    EXPECT_EQ(inUse->glyphGeneration(), 9u);
    EXPECT_NE(inUse->glyphSource(), ownStore);
    EXPECT_NE(inUse->glyphSource(), nullptr);
    EXPECT_EQ(inUse->glyphSource()->glyphCount(), 1u);
    // Not in use any more: a newer one replaces it.
    inUse->removeHolder();
    EXPECT_EQ(inUse->holders(), 1);
    EXPECT_EQ(db().count(), 1u);
}

TEST_F(FontDatabaseTest, TheDeviceMakesOneAndReleasesItAtTheJobsEnd) {
    ASSERT_NE(device->fontDatabase(), nullptr);
    EFont font;
    Handle h(bitmapImp(font.fo), device.get());
    saveHandle(h);
    ASSERT_EQ(db().saveToFile(RWWString(u"job.fnt")), 1);
    ASSERT_TRUE(fs::exists(hostPath("job.fnt")));
    device->endJob();
    EXPECT_FALSE(fs::exists(hostPath("job.fnt")));
    EXPECT_EQ(device->fontDatabase()->count(), 0u);
    // The job's end releases it too.
    saveHandle(h);
    ASSERT_EQ(db().saveToFile(RWWString(u"job2.fnt")), 1);
    device->releaseJobResources();
    EXPECT_FALSE(fs::exists(hostPath("job2.fnt")));
    EXPECT_EQ(h.implementation()->holders(), 1);
}

// Damaged and crafted files: every cut and a set of altered words load
// nothing wrong and leave the database usable.
TEST_F(FontDatabaseTest, DamagedFilesFailCleanly) {
    EFont font;
    GBitmapFontImp* bitmap = bitmapImp(font.fo);
    GTTFontImp* trueType = trueTypeImp(font.fo);
    bitmap->ensureGlyph(36, 0);
    Handle a(bitmap, device.get()), b(trueType, device.get());
    saveHandle(a);
    saveHandle(b);
    ASSERT_EQ(db().saveToFile(RWWString(u"good.fnt")), 1);
    const std::string sealedGood = slurp(hostPath("good.fnt"));
    ASSERT_GT(sealedGood.size(), 200u);
    // The damages below are made to what the seal covers and sealed again:
    // the reader meets them past its check.
    const std::string good = sealedGood.substr(0, sealedGood.size() - framework::kSpoolSealBytes);
    const fs::path damaged = hostPath("bad.fnt");
    const RWWString badPath(u"bad.fnt");
    auto tryLoad = [&](const std::string& bytes, bool seal = true) {
        spit(damaged, bytes);
        if (seal) {
            EXPECT_TRUE(framework::sealSpoolFile("bad.fnt"));
        }
        TestDevice other(0x52);
        const int ok = other.fontDatabase()->loadFromFile(badPath);
        if (!ok) {
            EXPECT_TRUE(other.fontDatabase()->loadedPath().isNull());
        }
        // Usable afterwards: a good file loads.
        EXPECT_EQ(other.fontDatabase()->loadFromFile(RWWString(u"good.fnt")), 1);
        EXPECT_EQ(other.fontDatabase()->count(), 2u);
        return ok;
    };
    for (std::size_t keep = 0; keep < good.size(); keep += keep < 64 || keep + 64 > good.size() ? 1 : 61) {
        EXPECT_EQ(tryLoad(good.substr(0, keep)), 0) << keep;
    }
    // Altered words: counts, keys and class ids.
    const std::size_t fonts = 8 + storeObject(Carrier::file, trueType->fontFile()->implementation()).size();
    struct Damage {
        const char* what;
        std::size_t at;
        std::string bytes;
    } damages[] = {
        {"huge pool count", 0, std::string("\xff\xff\xff\x7f", 4)},
        {"huge font count", fonts, std::string("\xff\xff\xff\xff", 4)},
        {"font count 3", fonts, std::string("\x03\x00\x00\x00", 4)},
        {"another key", fonts + 4, std::string("\x77\x77\x00\x00", 4)},
        {"a metrics class for a font", fonts + 12, std::string("\x64\x03", 2)},
        {"an unknown class", fonts + 12, std::string("\x34\x12", 2)},
    };
    for (const Damage& d : damages) {
        std::string bytes = good;
        bytes.replace(d.at, d.bytes.size(), d.bytes);
        EXPECT_EQ(tryLoad(bytes), 0) << d.what;
    }
    // Hostile bytes anywhere (some still load: glyph bits, for one); the
    // database stays usable after each.
    for (std::size_t at = 0; at < good.size(); at += at < 64 ? 1 : 89) {
        for (char value : {'\xff', '\x7f'}) {
            std::string bytes = good;
            bytes[at] = value;
            tryLoad(bytes);
        }
    }
    // Without a seal of their own, a byte changed anywhere (glyph bits, the
    // seal itself) and a file cut anywhere load nothing.
    const std::size_t size = sealedGood.size();
    for (std::size_t at = 0; at < size; at += at < 12 || at + 12 > size ? 1 : 97) {
        std::string bytes = sealedGood;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        EXPECT_EQ(tryLoad(bytes, false), 0) << "byte " << at;
    }
    for (const std::size_t keep : {std::size_t(0), std::size_t(7), size / 2, size - 8, size - 1})
        EXPECT_EQ(tryLoad(sealedGood.substr(0, keep), false), 0) << "cut at " << keep;
    EXPECT_EQ(tryLoad(good, false), 0) << "no seal";
    EXPECT_EQ(tryLoad(sealedGood, false), 1) << "the file as written";
}

}  // namespace

}  // namespace qvt_font_database_test
