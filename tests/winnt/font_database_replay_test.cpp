// A page of text spooled to an on-disk command composite, with the device's
// font database saved beside it, finds its fonts again when it is replayed:
// the composite has the database reloaded through the driver server, and
// the restored text runs are bound to equal font implementations.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classlib/persist.h"
#include "driver/device.h"
#include "driver/driver_server.h"
#include "driver/font_database_reload.h"
#include "engine/testing.h"
#include "fonts/bitmap_font.h"
#include "fonts/ftdtabse.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "framework/byte_buffer.h"
#include "framework/object_iterator.h"
#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "graphics/null_command.h"
#include "graphics/text_graphic.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/command_composite_on_disk.h"
#include "platform/code_page_converter.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_identity_nt.h"
#include "support/engine_font.h"
#include "support/carriers.h"
#include "winnt_test_support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A device whose driver-server id is the handle it was registered under.
class ReplayDevice : public GDevice {
public:
    explicit ReplayDevice(HDEV engine) : engine_(engine) {}
    HDEV engineDevice() const override { return engine_; }
    int32_t enableRecordValue() override { return static_cast<int32_t>(handle); }
    // Stays 0 until SetUp copies in the handle that registerDevice() gave out, and
    // enableRecordValue() answers 0 until then.
    uint32_t handle = 0;

private:
    HDEV engine_;
};

class ReplayFactory : public GOSFactoryNT {
public:
    // An identity of another kind gives null instead of a device, because the engine handle is
    // taken from the NT identity.
    GDevice* createDevice(GPrinterIdentity* identity) override {
        auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
        return nt ? new ReplayDevice(nt->engineDevice()) : nullptr;
    }
};

using EFont = qvtest::RecordedFont;

// Only the system font, the device and the render flags vary between calls. Size, weight,
// character range and face name are fixed, so the serif font is requested with the same metrics as
// the sans font.
GFontRequest requestFor(FONTOBJ* fo, GDevice* device, uint32_t renderFlags) {
    GFontRequest r;
    r.systemFont = fo;
    r.device = device;
    r.metrics.resolutionX = r.metrics.resolutionY = 600;
    r.metrics.emHeight = 40;
    r.metrics.ascent = 30;
    r.metrics.weight = 400;
    r.metrics.firstChar = 32;
    r.metrics.lastChar = 255;
    r.metrics.scaleX = GReal(int32_t{1});
    r.metrics.scaleY = GReal(int32_t{1});
    r.metrics.faceName = RWCString("DejaVu Sans");
    r.params.effectiveWeight = 400;
    r.params.renderFlags = renderFlags;
    return r;
}

// Upper-case digits without a prefix, so 26 becomes "1A". A 32-bit value needs at most eight
// digits and a terminator, which fit the buffer.
RWCString hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return RWCString(text);
}

class FontDatabaseReplayTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests before may have stopped the run time, which takes it away.
        GCommandCompositeOnDisk::setFontReloader(&driver::reloadFontDatabase);
        // An earlier test may have left a pool behind, so it is destroyed before the NT pool is
        // created in its place.
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        {
            // Stores an empty composite as the printer's data file. The inner block destroys the
            // stream holder, and with it the output stream, before the driver server is made.
            MPersistentComposite root;
            std::unique_ptr<GStreamHolder> out(factory.openOutputFile(u"\\SystemRoot\\Printer\\data-file.bin", 1));
            ASSERT_NE(out->outputStream(), nullptr);
            recursiveSaveOn(*out->outputStream(), &root);
        }
        server = new GDriverServer;
        // The cast is unchecked and relies on the device having been built by ReplayFactory, which
        // makes no other class. The call also fills in the fixture's handle through its last
        // argument.
        device = static_cast<ReplayDevice*>(
            server->registerDevice(new GPrinterIdentityNT(printer.handle(), u"Printer", printer.device()), handle));
        ASSERT_NE(device, nullptr);
        // The handle is known only once registration has returned, so the device learns it here,
        // before it is looked up by that handle.
        device->handle = handle;
        ASSERT_EQ(server->findDevice(handle), device);
    }
    // The server goes first, while the font pool, the converter and the database's file lock still
    // exist. The fixture does not delete the device itself.
    void TearDown() override {
        delete server;
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
        GFontDatabase::destroyFileLock();
    }
    fs::path hostPath(const char* name) const { return fs::path(printer.store()) / name; }

    // Declared first and so destroyed last: the factory is gone before the printer, and TearDown
    // has run before either.
    winnttest::ScratchPrinter printer;
    ReplayFactory factory;
    GDriverServer* server = nullptr;
    ReplayDevice* device = nullptr;
    uint32_t handle = 0;
};

TEST_F(FontDatabaseReplayTest, AReplayedPageFindsItsFontsAgain) {
    EFont sans("DejaVuSans.ttf", 40), serif("DejaVuSerif.ttf", 40);
    auto* trueType = new GTTFont(requestFor(sans.fo, device, 0));
    auto* bitmap = new GBitmapFont(requestFor(serif.fo, device, fonts::kRenderBitmapGlyphs));
    ASSERT_TRUE(trueType->implementation() && bitmap->implementation());
    // Kept by value, because both fonts are deleted before the replay and their implementations
    // can no longer be asked.
    const uint32_t ids[2] = {trueType->implementation()->fontId(), bitmap->implementation()->fontId()};

    // The page: a text run in each font, spooled to disk; the payload names
    // the font file and the device.
    auto* payload = new MPersistentComposite(246);
    payload->insert(new GStringAttribute("page1.fnt", pipeline::kFontDatabasePathId));
    // The device travels as the hexadecimal text of its handle, not as a pointer, so the replay
    // has to look it up again.
    payload->insert(new GStringAttribute(hex(handle), pipeline::kFontDatabaseDeviceId));
    GCommandPtr page(new GCommandCompositeOnDisk(payload, RWWString(u"page1.pg"), 1, 0));
    auto* store = static_cast<GCommandCompositeOnDisk*>(page.get());
    const uint16_t codes[] = {36, 37, 38};  // glyph indices
    const GPoint16 start{100, 200};
    for (GFont* font : {static_cast<GFont*>(trueType), static_cast<GFont*>(bitmap)}) {
        // Each run gets its own copy, made with the copy constructor of the concrete class. The
        // two originals stay with the test, which deletes them before the replay.
        GFont* copy = font == trueType ? static_cast<GFont*>(new GTTFont(*trueType))
                                       : static_cast<GFont*>(new GBitmapFont(*bitmap));
        store->insertRef(GObjectPtr(new GTextStringGraphic(copy, graphics::kEncodingGlyphIndices, codes, nullptr, 0,
                                                           3, start, nullptr, nullptr)));
    }
    // Closing ends the writing of the page; the error check after it therefore covers the inserts
    // as well as the close.
    store->close();
    ASSERT_EQ(store->hasError(), 0);
    GFontDatabase* database = device->fontDatabase();
    ASSERT_NE(database, nullptr);
    // Two implementations although four font objects exist: a copied font adds no entry of its
    // own.
    EXPECT_EQ(database->count(), 2u);
    // References to compare the restored implementations with.
    qvtest::CarrierBench bench;
    GObjectPtr refs[2];
    for (int i = 0; i < 2; ++i) {
        GFontImp* imp = (i == 0 ? static_cast<GFont*>(trueType) : bitmap)->implementation();
        // Saving an implementation and restoring it yields a separate object that outlives the
        // original. It is compared with the original while that still exists, so that a later
        // mismatch points at the replay and not at the reference.
        refs[i] = GObjectPtr(dynamic_cast<GObject*>(bench.restore(qvtest::Carrier::file, bench.save(qvtest::Carrier::file, imp))));
        ASSERT_TRUE(refs[i] && refs[i]->isEqual(imp));
    }
    // The database has to be saved while the fonts are alive, since the purge below empties it.
    ASSERT_EQ(database->saveToFile(RWWString(u"page1.fnt")), 1);
    EXPECT_TRUE(fs::exists(hostPath("page1.fnt")));

    // The page is done: the live fonts go, and the database forgets what
    // only it held.
    delete trueType;
    delete bitmap;
    // With the count at 0, the replayed runs cannot be bound to implementations left in memory;
    // they must come from the saved file.
    database->purge();
    EXPECT_EQ(database->count(), 0u);

    // The replay.
    std::vector<GObjectPtr> runs;
    {
        // Walking the page is what brings the database back: the path and count checked below are
        // results of this loop. The references in runs keep the restored graphics alive after the
        // iterator is destroyed.
        std::unique_ptr<GObjectIterator> it(store->createIterator());
        while (it->advance()) runs.push_back(it->currentRef());
    }
    EXPECT_EQ(database->loadedPath(), RWWString(u"page1.fnt"));
    EXPECT_EQ(database->count(), 2u);
    ASSERT_EQ(runs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto* run = dynamic_cast<GTextStringGraphic*>(runs[i].get());
        ASSERT_NE(run, nullptr);
        GFont* font = run->font();
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->implementation(), nullptr) << "run " << i << " found its font";
        EXPECT_EQ(font->implementation()->fontId(), ids[i]);
        EXPECT_TRUE(font->implementation()->isEqual(refs[i].get())) << i;
        EXPECT_EQ(font->device(), device);
    }
    // The TrueType run reads its file; the bitmap run serves its glyphs.
    auto* tt = dynamic_cast<GTTFont*>(static_cast<GTextStringGraphic*>(runs[0].get())->font());
    ASSERT_NE(tt, nullptr);
    // The restored font is given the live system font before a table is read through it. A
    // TrueType "head" table is 54 bytes long.
    tt->setSystemFont(sans.fo);
    EXPECT_EQ(tt->tableLength(fonts::kTableHead), 54u);
    auto* bm = dynamic_cast<GBitmapFont*>(static_cast<GTextStringGraphic*>(runs[1].get())->font());
    ASSERT_NE(bm, nullptr);
    GGlyphMetrics m;
    GByteBuffer* bits = nullptr;
    // Glyph 37 is the second of the three codes in the stored run. The buffer comes back through
    // the last argument and is the test's to delete.
    EXPECT_GT(bm->glyph(37, 0, m, bits), 0u) << "cached when the run was stored";
    delete bits;
    // Lets go of the restored graphics and their fonts before the job that they belong to ends.
    runs.clear();

    // The job ends: the font file goes.
    device->endJob();
    EXPECT_FALSE(fs::exists(hostPath("page1.fnt")));
}

TEST_F(FontDatabaseReplayTest, AReloadForAnUnknownDeviceOrAMissingFileChangesNothing) {
    // The two outcomes differ on purpose: a handle with no device behind it counts as success,
    // while a known device whose file is missing counts as failure. Neither leaves a path or an
    // entry in the database.
    EXPECT_TRUE(driver::reloadFontDatabase(handle + 1, RWWString(u"nothing.fnt"))) << "no database to load into";
    EXPECT_FALSE(driver::reloadFontDatabase(handle, RWWString(u"nothing.fnt"))) << "the fonts are lost";
    EXPECT_TRUE(device->fontDatabase()->loadedPath().isNull());
    EXPECT_EQ(device->fontDatabase()->count(), 0u);
}

// A replayed page whose font file cannot be read would print its text
// without its fonts: the page store fails, saying the spool is damaged.
TEST_F(FontDatabaseReplayTest, AReplayedPageWhoseFontFileIsLostFails) {
    auto* payload = new MPersistentComposite(246);
    // No test step saves a database under this name, so the reload has no file to read.
    payload->insert(new GStringAttribute("gone.fnt", pipeline::kFontDatabasePathId));
    payload->insert(new GStringAttribute(hex(handle), pipeline::kFontDatabaseDeviceId));
    GCommandPtr page(new GCommandCompositeOnDisk(payload, RWWString(u"page2.pg"), 1, 0));
    auto* store = static_cast<GCommandCompositeOnDisk*>(page.get());
    // One harmless command gives the page something to store and to replay.
    store->insertRef(GObjectPtr(new GNullCommand(0u)));
    store->close();
    ASSERT_EQ(store->hasError(), 0);
    {
        std::unique_ptr<GObjectIterator> it(store->createIterator());
        // The body is empty because advancing alone triggers the reload. The store had no error
        // after close(), so the one found below arose during this walk.
        while (it->advance()) {
        }
    }
    EXPECT_NE(store->hasError(), 0);
    EXPECT_EQ(store->failureStatus(), pipeline::kStoreUnreadableStatus);
}

}  // namespace
