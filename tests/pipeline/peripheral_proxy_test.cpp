// Add-on peripherals: the proxy's modes and entry names, add-ons that a
// composite loads for one document, a module kept loaded while a copy of a
// proxy still holds its add-on, and the proxy's stored form.
#include "chain_test_support.h"

#include "framework/configuration.h"
#include "pipeline/addon_peripheral.h"
#include "pipeline/peripheral_proxy.h"

namespace {

using namespace chaintest;
using namespace graphicstest;

// Runs add-on proxies, alone and inside a composite, against scripted modules and reads the
// outcome from each module's record: create, destroy, enable and disable calls, live add-ons and
// the commands seen. The fixture installs one module before a test and then notes the loaded image
// count, so later loads are measured as a difference from that base. Commands go in through run,
// and the command that comes back shows whether the proxy let the original pass. The stored-form
// test also saves a proxy, restores it and cuts its bytes short.
class ProxyTest : public HeapBalanceTest {
protected:
    // The image count is read last, after the module is installed, so images already loaded by
    // then do not count as loads made by a test.
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_events.clear();
        record = modules.install("ext.dll");
        ASSERT_NE(record, nullptr) << "the scripted add-on module";
        baseImages = QVEng_LoadedImages();
    }
    // The shared event log outlives a single test, so it is emptied here before the base fixture's
    // teardown runs.
    void TearDown() override {
        g_events.clear();
        HeapBalanceTest::TearDown();
    }

    int32_t imagesLoaded() const { return QVEng_LoadedImages() - baseImages; }
    // The returned command is held by a smart pointer. A caller that ignores the result therefore
    // lets go of it at the end of the statement.
    static GCommandPtr run(GPeripheral& peripheral, GCommand* cmd) { return GCommandPtr(peripheral.processCommand(cmd)); }

    ChainClassScope classes;
    AddOnModules modules;
    AddOnRecord* record = nullptr;
    int32_t baseImages = 0;
};

// Kinds 0 to 4 each have a create and destroy name, while 5 and -1, just outside that range, give
// empty names. Mode 2 keeps construction from loading anything, so the names can be checked
// without an add-on.
TEST_F(ProxyTest, EntryNamesFollowTheKind) {
    struct Case {
        int32_t kind;
        const char16_t* create;
        const char16_t* destroy;
    };
    const Case cases[] = {
        {0, u"_C_GENERIC_ADDON", u"_D_GENERIC_ADDON"}, {1, u"_C_PCLXL_ADDON", u"_D_PCLXL_ADDON"},
        {2, u"_C_PCL_ADDON", u"_D_PCL_ADDON"},         {3, u"_C_PS_ADDON", u"_D_PS_ADDON"},
        {4, u"_C_PJL_ADDON", u"_D_PJL_ADDON"},         {5, u"", u""},
        {-1, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GPeripheralProxy proxy(RWWString(u"ext.dll"), c.kind, 2);
        EXPECT_EQ(proxy.createEntryName().str(), c.create);
        EXPECT_EQ(proxy.destroyEntryName().str(), c.destroy);
        EXPECT_EQ(proxy.hasAddOn(), 0);
    }
    EXPECT_EQ(imagesLoaded(), 0);
    // A default proxy has kind 6, which is outside the kinds that have entry names, and mode 2,
    // which loads nothing.
    GPeripheralProxy none;
    EXPECT_EQ(none.proxyKind(), 6);
    EXPECT_EQ(none.proxyMode(), 2);
    EXPECT_EQ(none.layoutFlags(), 0u);
}

// The inner block ends the proxy's life before the final counts are read. Two commands reach the
// add-on while the create count stays at 1, so the same add-on serves both.
TEST_F(ProxyTest, ModeOneKeepsTheAddOnFromConstructionToDestruction) {
    {
        GPeripheralProxy proxy(RWWString(u"ext.dll"), pipeline::kAddOnKindPcl, 1);
        ASSERT_EQ(proxy.hasAddOn(), 1);
        EXPECT_EQ(record->createCalls, 1);
        EXPECT_EQ(record->enableCalls, 1);
        EXPECT_EQ(imagesLoaded(), 1);
        run(proxy, new GPageStart);
        run(proxy, new GPageEnd);
        EXPECT_EQ(record->seenCount, 2);
        EXPECT_EQ(record->createCalls, 1);
    }
    EXPECT_EQ(record->destroyCalls, 1);
    EXPECT_EQ(record->liveAddOns, 0);
    EXPECT_EQ(record->disableCalls, 1);
    EXPECT_EQ(imagesLoaded(), 0);
}

// All five counters must equal the pass number after each command, so after the third pass they
// read 3. The image count is back at the base each time, which shows the module is unloaded
// between commands and not just the add-on destroyed.
TEST_F(ProxyTest, ModeZeroMakesAndGivesBackTheAddOnAroundEachCommand) {
    GPeripheralProxy proxy(RWWString(u"ext.dll"), pipeline::kAddOnKindGeneric, 0);
    EXPECT_EQ(proxy.hasAddOn(), 0);
    for (int i = 1; i <= 3; ++i) {
        GCommandPtr result = run(proxy, new GPageStart);
        EXPECT_EQ(result->isA(), classid::GPageStart);
        EXPECT_EQ(record->createCalls, i);
        EXPECT_EQ(record->destroyCalls, i);
        EXPECT_EQ(record->enableCalls, i);
        EXPECT_EQ(record->disableCalls, i);
        EXPECT_EQ(record->seenCount, i);
        EXPECT_EQ(imagesLoaded(), 0);
    }
}

// Whatever the reason for having no add-on, the very same command object must come back, so the
// test compares pointers and not just class ids.
TEST_F(ProxyTest, WithoutAnAddOnCommandsPassUnchanged) {
    struct Case {
        const char* what;
        const char16_t* module;
        int32_t kind;
        int32_t mode;
    };
    // The third row reaches for the installed file name through a parent directory. The zero
    // create count at the end shows that this form does not lead to the installed module.
    const Case cases[] = {
        {"no entry names", u"ext.dll", 5, 1},
        {"a missing module", u"missing.dll", 0, 1},
        {"a refused module name", u"..\\ext.dll", 0, 1},
        {"mode 2", u"ext.dll", 0, 2},
        {"mode 0 with no entry names", u"ext.dll", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPeripheralProxy proxy(RWWString(c.module), c.kind, c.mode);
        EXPECT_EQ(proxy.hasAddOn(), 0);
        auto* page = new GPageStart;
        GCommandPtr result = run(proxy, page);
        EXPECT_EQ(result.get(), page);
    }
    EXPECT_EQ(record->createCalls, 0);
    EXPECT_EQ(record->seenCount, 0);
    EXPECT_EQ(record->liveAddOns, 0);
}

// The original is deleted first on purpose: the copy must then keep both the add-on and the
// module's code by itself. Only when the copy goes as well may the live count and the image count
// return to zero.
TEST_F(ProxyTest, ACopySharingTheAddOnKeepsItsModuleLoaded) {
    auto* original = new GPeripheralProxy(RWWString(u"ext.dll"), pipeline::kAddOnKindGeneric, 1);
    ASSERT_EQ(original->hasAddOn(), 1);
    auto* copy = static_cast<GPeripheralProxy*>(original->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->addOn(), original->addOn());
    delete original;
    // The add-on's code is still there for the copy.
    EXPECT_GE(imagesLoaded(), 1);
    EXPECT_EQ(record->liveAddOns, 1);
    run(*copy, new GPageStart);
    EXPECT_EQ(record->seen[record->seenCount - 1], classid::GPageStart);
    delete copy;
    EXPECT_EQ(record->liveAddOns, 0);
    EXPECT_EQ(imagesLoaded(), 0);
    // The two counts are compared with each other, not with a fixed number: what matters is that
    // each enable is matched by a disable.
    EXPECT_EQ(record->enableCalls, record->disableCalls);
}

// Modes 2 and 0 load nothing at construction, so the module names here need no installed files
// behind them. Each of the other proxies differs from the first in one constructor argument.
TEST_F(ProxyTest, EqualityLooksAtModuleNamesKindModeAndAddOn) {
    GPeripheralProxy a(RWWString(u"one.dll"), 2, 2);
    GPeripheralProxy b(RWWString(u"one.dll"), 2, 2);
    GPeripheralProxy otherModule(RWWString(u"two.dll"), 2, 2);
    GPeripheralProxy otherKind(RWWString(u"one.dll"), 3, 2);
    GPeripheralProxy otherMode(RWWString(u"one.dll"), 2, 0);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(otherModule));
    EXPECT_FALSE(a.equals(otherKind));
    EXPECT_FALSE(a.equals(otherMode));
}

TEST_F(ProxyTest, StoredWithoutAnAddOnRestoresWithoutOneAndGivesBackTheOneItMade) {
    for (Carrier carrier : kCarriers) {
        SCOPED_TRACE(carrierName(carrier));
        // Stored while its module could not be loaded: no add-on in the record.
        // (One module file per carrier: a mapped module is never overwritten.)
        const std::string name = std::string("late") + carrierName(carrier) + ".dll";
        // Copying char by char into UTF-16 is enough because the name is plain ASCII.
        const RWWString moduleName(std::u16string(name.begin(), name.end()));
        GPeripheralProxy stored(moduleName, pipeline::kAddOnKindPcl, 1);
        // The module is installed only after the proxy has been made and stored, so a mode 1 proxy
        // still ends up without an add-on.
        ASSERT_EQ(stored.hasAddOn(), 0);
        const Bytes bytes = storeObject(carrier, &stored);

        AddOnRecord* late = modules.install(name);
        ASSERT_NE(late, nullptr);
        // The restore is judged by the increase in this count: exactly one add-on is made on the
        // way.
        const int createdBefore = late->createCalls;
        RWCollectable* restored = restoreObject(carrier, bytes);
        auto* proxy = dynamic_cast<GPeripheralProxy*>(restored);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->hasAddOn(), 0);
        EXPECT_EQ(proxy->proxyKind(), pipeline::kAddOnKindPcl);
        EXPECT_EQ(proxy->proxyMode(), 1);
        EXPECT_EQ(proxy->createEntryName().str(), u"_C_PCL_ADDON");
        EXPECT_EQ(proxy->library().moduleName(), moduleName);
        // The add-on made while restoring went back to its module.
        EXPECT_EQ(late->createCalls, createdBefore + 1);
        EXPECT_EQ(late->liveAddOns, 0);
        // The module is available by now, yet the restored proxy follows the stored record and
        // keeps neither an add-on nor a loaded library, although its mode is 1.
        EXPECT_EQ(proxy->library().isLoaded(), 0);
        delete restored;

        // Dropping the last five bytes makes the restore fail part way. It must answer null and
        // leave no add-on alive.
        Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - 5));
        RWCollectable* truncated = restoreObject(carrier, part);
        EXPECT_EQ(truncated, nullptr);
        delete truncated;
        EXPECT_EQ(late->liveAddOns, 0);
    }
}

TEST_F(ProxyTest, AddOnsListedInTheConfigurationRunAheadForOneDocument) {
    AddOnRecord* second = modules.install("addon2.dll");
    ASSERT_NE(second, nullptr);
    // The base is taken again because a second module has been installed since SetUp read it.
    baseImages = QVEng_LoadedImages();

    GPeripheralComposite root("root", nullptr, nullptr, 353, pipeline::kDefaultAddOnListId,
                              pipeline::kAddOnKindGeneric, 1);
    auto* stage = new RecordingStage("stage");
    root.insert(stage);
    auto* ownPart = new GConfiguration(198);
    // The third name has no module behind it and is skipped: three names give two proxies, which
    // with the stage make three children.
    ownPart->insert(addOnList({"ext.dll", "addon2.dll", "missing.dll"}));
    root.setConfiguration(ownPart);

    run(root, new GDocumentStart);
    ASSERT_EQ(root.childCount(), 3u);
    EXPECT_EQ(root.childAt(0)->isA(), classid::GPeripheralProxy);
    EXPECT_EQ(static_cast<GPeripheralProxy*>(root.childAt(0))->library().moduleName().str(), u"ext.dll");
    EXPECT_EQ(static_cast<GPeripheralProxy*>(root.childAt(1))->library().moduleName().str(), u"addon2.dll");
    // The add-ons stand ahead of the stage in list order, so they get each command first.
    EXPECT_EQ(root.childAt(2), stage);
    EXPECT_EQ(root.childAt(0)->parentAt(0), &root);
    EXPECT_EQ(root.activeChildCount(), 3u);
    EXPECT_EQ(imagesLoaded(), 2);
    // The first command each add-on sees is the document start that caused it to be loaded.
    EXPECT_EQ(record->seen[0], classid::GDocumentStart);
    EXPECT_EQ(second->seen[0], classid::GDocumentStart);

    run(root, new GPageStart);
    EXPECT_EQ(record->seenCount, 2);
    run(root, new GDocumentEnd);
    ASSERT_EQ(root.childCount(), 1u);
    EXPECT_EQ(root.childAt(0), stage);
    EXPECT_EQ(eventsOf("stage"), (Log{"documentStart", "pageStart", "documentEnd"}));
    // The add-on has seen start, page and end. It is dropped only after the document end has
    // passed through it.
    EXPECT_EQ(record->seenCount, 3);
    EXPECT_EQ(record->liveAddOns, 0);
    EXPECT_EQ(second->liveAddOns, 0);
    EXPECT_EQ(imagesLoaded(), 0);

    // An abort drops them as well.
    run(root, new GDocumentStart);
    EXPECT_EQ(root.childCount(), 3u);
    run(root, new GJobAbort);
    EXPECT_EQ(root.childCount(), 1u);
    EXPECT_EQ(imagesLoaded(), 0);
}

// The same kind of list is configured as in the test above, but with mode 2 the composite keeps
// its single child and no add-on is created.
TEST_F(ProxyTest, AddOnModeTwoLoadsNothing) {
    GPeripheralComposite root("root", nullptr, nullptr, 353, pipeline::kDefaultAddOnListId,
                              pipeline::kAddOnKindGeneric, 2);
    root.insert(new RecordingStage("stage"));
    auto* ownPart = new GConfiguration(198);
    ownPart->insert(addOnList({"ext.dll"}));
    root.setConfiguration(ownPart);
    run(root, new GDocumentStart);
    EXPECT_EQ(root.childCount(), 1u);
    EXPECT_EQ(record->createCalls, 0);
    run(root, new GDocumentEnd);
}

}  // namespace
