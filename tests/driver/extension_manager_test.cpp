// Plug-in modules in a job: the exported interface, the modules named in the
// settings loaded at the document start and unloaded at its end, their
// answers in the document texts and around the page boundaries in module
// order, the settings strings, and the modules that are never loaded or
// never asked (a path in the name, a failed load or query, an error answer).
// The hook page filters are not there yet: the tests call the manager in
// their order.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/extension_interface.h"
#include "driver/extension_manager.h"
#include "driver/printer_data.h"
#include "engine/ddi.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/object_iterator.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/pass_through_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "modules/extension_module_record.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/dynamic_library.h"
#include "support/fake_generator.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace driver;

constexpr uint16_t kAllEvents = 32 | 64 | 128 | 256 | 512 | 1024 | 2048 | 4096;

using qvtest::FakeGenerator;

// One module entry of list 987.
struct ModuleEntry {
    int slot;
    std::string fileName;
    std::string extensionName = "ext";
    int flags = kExtensionLoadFlag;
    std::string firstName = "first";
};

GAttributeComposite* entryOf(const ModuleEntry& m) {
    auto* entry = new GAttributeComposite(0);
    entry->insert(new GValueAttribute(static_cast<int16_t>(m.slot), kExtensionSlot));
    entry->insert(new GStringAttribute(m.firstName.c_str(), kExtensionFirstName));
    entry->insert(new GStringAttribute(m.extensionName.c_str(), kExtensionName));
    entry->insert(new GValueAttribute(static_cast<int16_t>(m.flags), kExtensionFlags));
    entry->insert(new GStringAttribute(m.fileName.c_str(), kExtensionFileName));
    return entry;
}

// A settings root with the modules and settings strings (slot, text).
GAttributeComposite* settingsWith(const std::vector<ModuleEntry>& modules,
                                  const std::vector<std::pair<int, std::string>>& strings = {}) {
    auto* root = new GAttributeComposite(360);
    auto* group = new GAttributeComposite(kExtensionModuleGroup);
    auto* list = new GAttributeComposite(kExtensionModuleList);
    for (const ModuleEntry& m : modules) list->insert(entryOf(m));
    group->insert(list);
    root->insert(group);
    auto* stringGroup = new GAttributeComposite(kExtensionSettingsGroup);
    auto* stringList = new GAttributeComposite(kExtensionSettingsList);
    for (const auto& [slot, text] : strings) {
        auto* entry = new GAttributeComposite(0);
        entry->insert(new GValueAttribute(static_cast<int16_t>(slot), kExtensionSlot));
        entry->insert(new GStringAttribute(RWCString(text.data(), text.size()), kExtensionSettingsText));
        stringList->insert(entry);
    }
    stringGroup->insert(stringList);
    root->insert(stringGroup);
    return root;
}

// A scratch store whose driver directory holds copies of the scripted
// module; each copy is probed (kept loaded by the test) so its script and
// record outlive the manager's loads.
class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override { moduleDir = store.moduleDirectory(); }
    void TearDown() override {
        for (HANDLE h : probes) EngUnloadImage(h);
    }

    QVExtensionTest* install(const std::string& fileName, bool withQuery = true) {
        const fs::path built =
            qvtest::testModule(withQuery ? "driver_extension_full.so" : "driver_extension_noquery.so");
        EXPECT_TRUE(fs::exists(built)) << built;
        fs::copy_file(built, moduleDir / fileName, fs::copy_options::overwrite_existing);
        std::u16string name(fileName.begin(), fileName.end());
        HANDLE h = EngLoadImage(GDynamicLibrary::modulePath(RWWString(name.c_str())).data());
        EXPECT_NE(h, nullptr) << fileName;
        if (!h) return nullptr;
        probes.push_back(h);
        auto record = reinterpret_cast<QVExtensionTest* (*)()>(EngFindImageProcAddress(h, "qvtest_extension"));
        return record ? record() : nullptr;
    }

    void useSettings(GAttributeComposite* settings) { printer.setSettingsRoot(settings); }
    void useGenerator(RWCollectableId kind) {
        auto* chain = new GPeripheralComposite("root", nullptr, nullptr, 353);
        auto* p = new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId);
        p->insert(new FakeGenerator(kind));
        chain->insert(p);
        printer.setRootPeripheral(chain);
        ASSERT_NE(printer.pageLanguagePeripheral(), nullptr);
    }

    qvtest::ScratchStore store;
    fs::path moduleDir;
    std::vector<HANDLE> probes;
    GPrinterData printer;
};

// The texts of a document composite (985/986) in the command's payload.
std::vector<std::string> textsOf(GCommand& command, uint32_t compositeId) {
    std::vector<std::string> texts;
    GObject* payload = command.payload();
    GObject* composite = payload ? payload->findById(compositeId) : nullptr;
    if (!composite) return texts;
    GObjectIterator* it = composite->createIterator();
    while (it && it->advance()) {
        if (auto* s = dynamic_cast<GStringAttribute*>(it->current()))
            texts.emplace_back(s->value().data(), s->value().length());
    }
    delete it;
    return texts;
}

// What a page command became: "start", "end" or the pass-through bytes
// with their target ("A512@788"), in order.
std::vector<std::string> partsOf(const GCommandPtr& command) {
    std::vector<std::string> parts;
    auto one = [&](GObject* c) {
        if (!c) return;
        if (c->isA() == classid::GPageStart) parts.push_back("start");
        else if (c->isA() == classid::GPageEnd) parts.push_back("end");
        else if (auto* p = dynamic_cast<GPassThroughCommand*>(c)) {
            parts.push_back(std::string(reinterpret_cast<const char*>(p->data()), p->length()) + "@" +
                            std::to_string(p->targetClassId()));
        } else parts.push_back("?");
    };
    if (auto* composite = dynamic_cast<GCommandComposite*>(command.get())) {
        GObjectIterator* it = composite->createIterator();
        while (it && it->advance()) one(it->current());
        delete it;
    } else {
        one(command.get());
    }
    return parts;
}

GCommand* newDocumentStart() { return new GDocumentStart(RWWString(u"doc"), RWWString(u"port"), nullptr, 0); }

TEST(ExtensionInterface, QueryInterfaceFillsTheTableForVersion50Only) {
    QVDrvInterface table{};
    EXPECT_EQ(QVDrv_QueryInterface(49, &table), QVEXT_UNSUPPORTED);
    EXPECT_EQ(table.getValue, nullptr);
    EXPECT_EQ(QVDrv_QueryInterface(50, nullptr), QVEXT_UNSUPPORTED);
    ASSERT_EQ(QVDrv_QueryInterface(50, &table), QVEXT_OK);
    EXPECT_EQ(table.getValue, &QVDrv_GetValue);
    EXPECT_EQ(table.getExtSettings, &QVDrv_GetExtSettings);
    EXPECT_EQ(table.setExtSettings, &QVDrv_SetExtSettings);

    uint16_t out = 77;
    EXPECT_EQ(QVDrv_GetValue(10, nullptr, nullptr), QVEXT_NO_VALUE);
    EXPECT_EQ(QVDrv_GetValue(10, &out, nullptr), QVEXT_NO_VALUE);
    EXPECT_EQ(out, 77);
    char buffer[4];
    EXPECT_EQ(QVDrv_GetExtSettings(buffer, sizeof buffer, "ext", nullptr), QVEXT_NO_VALUE);
    EXPECT_EQ(QVDrv_SetExtSettings("x", 1, "ext", nullptr), QVEXT_UNSUPPORTED);
}

// The driver module exports its two entry points and the four interface
// functions, nothing else.
TEST(ExtensionInterface, TheDriverModuleExportsExactlyTheEntryPointsAndTheInterface) {
    const std::string module = qvtest::binDir() + "/qvdrv.so";
    ASSERT_TRUE(fs::exists(module)) << module;
    FILE* pipe = popen(("nm -D --defined-only '" + module + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B'))
            names.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected{"DrvEnableDriver",      "DrvDisableDriver",     "QVDrv_QueryInterface",
                                         "QVDrv_GetValue",       "QVDrv_GetExtSettings", "QVDrv_SetExtSettings"};
    EXPECT_EQ(names, expected);

    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string& name : expected) EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
    auto query = reinterpret_cast<QVDrvQueryInterfaceProc>(dlsym(handle, "QVDrv_QueryInterface"));
    QVDrvInterface table{};
    ASSERT_EQ(query(50, &table), QVEXT_OK);
    ASSERT_TRUE(table.getValue && table.getExtSettings && table.setExtSettings);
    uint16_t out = 0;
    EXPECT_EQ(table.getValue(10, &out, nullptr), QVEXT_NO_VALUE);
    EXPECT_EQ(table.setExtSettings("x", 1, "ext", nullptr), QVEXT_UNSUPPORTED);
    dlclose(handle);
}

// Each length answer of the settings concatenation: modules 0 and 2 belong
// to "ext" ("HELLO" + "WORLD!!", 12 bytes), module 1 to another extension,
// and the entries of slot 4 are ignored.
TEST_F(ExtensionTest, SettingsOfAnExtensionAreConcatenatedInModuleOrder) {
    useSettings(settingsWith({{0, "a.dll", "ext", 0}, {1, "b.dll", "other", 0}, {2, "c.dll", "ext", 0},
                              {4, "d.dll", "ext", 0}},
                             {{2, "WORLD!!"}, {0, "HELLO"}, {1, "NOPE"}, {4, "SLOT4"}}));
    GExtensionManager manager(printer);
    GCommand* start = newDocumentStart();
    manager.startDocument(start);
    EXPECT_EQ(manager.sharedRecord()->count, 3);
    EXPECT_EQ(manager.sharedRecord()->records[3], nullptr);

    struct Case {
        const char* name;
        uint16_t bufferLength;
        uint16_t answer;
        std::string copied;
    };
    const Case cases[] = {
        {"ext", 5, QVEXT_TRUNCATED, "HELLO"},
        {"ext", 11, QVEXT_TRUNCATED, "HELLOWORLD!"},
        {"ext", 12, QVEXT_OK, "HELLOWORLD!!"},
        {"ext", 20, QVEXT_SHORTER, "HELLOWORLD!!"},
        {"other", 4, QVEXT_OK, "NOPE"},
        {"Ext", 20, QVEXT_EMPTY, ""},
        {"missing", 20, QVEXT_EMPTY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.bufferLength));
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(QVDrv_GetExtSettings(buffer, c.bufferLength, c.name, &manager), c.answer);
        EXPECT_EQ(std::string(buffer, c.copied.size()), c.copied);
        EXPECT_EQ(buffer[std::min<size_t>(c.bufferLength, c.copied.size())], '#');  // no terminating zero
    }
    // A name longer than any record's field matches nothing.
    const std::string longName(60, 'e');
    char buffer[8];
    EXPECT_EQ(QVDrv_GetExtSettings(buffer, sizeof buffer, longName.c_str(), &manager), QVEXT_EMPTY);
    EXPECT_EQ(QVDrv_GetExtSettings(nullptr, 4, "ext", &manager), QVEXT_NO_VALUE);

    GDocumentEnd end;
    manager.endDocument(&end);
    EXPECT_EQ(manager.sharedRecord()->count, 0);
    EXPECT_EQ(manager.sharedRecord()->records[0], nullptr);
    delete start;
}

// Record texts are cut to their field less one byte and terminated; a file
// name that does not fit is never loaded (the cut name would be another
// file).
TEST_F(ExtensionTest, LongTextsAreCutAndALongFileNameIsNeverLoaded) {
    const std::string longText(70, 'n');
    const std::string longFile = std::string(30, 'f') + ".dll";
    QVExtensionTest* m = install(longFile.substr(0, 29));
    ASSERT_NE(m, nullptr);
    useSettings(settingsWith({{0, longFile, longText, kExtensionLoadFlag, longText}}));
    GExtensionManager manager(printer);
    const uint32_t loadsBefore = QVEng_ImageLoadCalls();
    GCommand* start = newDocumentStart();
    manager.startDocument(start);
    const GExtensionModuleRecord* record = manager.sharedRecord()->records[0];
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->extensionName), longText.substr(0, 39));
    EXPECT_EQ(std::string(record->firstName), longText.substr(0, 39));
    EXPECT_EQ(std::string(record->fileName), longFile.substr(0, 29));
    EXPECT_EQ(manager.library(0), nullptr);
    EXPECT_EQ(QVEng_ImageLoadCalls(), loadsBefore);
    EXPECT_EQ(m->enableCalls, 0);
    GDocumentEnd end;
    manager.endDocument(&end);
    delete start;
}

// Names with a path in them never reach the engine's loader, even when
// the file they name is there.
TEST_F(ExtensionTest, AModuleWithAPathInItsNameIsNeverLoaded) {
    QVExtensionTest* m = install("ext.dll");
    ASSERT_NE(m, nullptr);
    fs::create_directories(moduleDir / "sub");
    fs::copy_file(moduleDir / "ext.dll", moduleDir / "sub" / "ext.dll");
    const char* names[] = {"sub\\ext.dll", "sub/ext.dll", "..\\2\\ext.dll", "../2/ext.dll", "c:ext.dll",
                           "C:\\x\\ext.dll", "..", "\\ext.dll", "/ext.dll"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        useSettings(settingsWith({{0, name}}));
        GExtensionManager manager(printer);
        const uint32_t loadsBefore = QVEng_ImageLoadCalls();
        GCommand* start = newDocumentStart();
        manager.startDocument(start);
        EXPECT_EQ(manager.library(0), nullptr);
        EXPECT_EQ(QVEng_ImageLoadCalls(), loadsBefore);
        GCommandPtr page(new GPageStart);
        EXPECT_EQ(manager.startPage(page, 0).get(), page.get());
        GDocumentEnd end;
        manager.endDocument(&end);
        delete start;
    }
    EXPECT_EQ(m->enableCalls, 0);
    EXPECT_EQ(m->queryCalls, 0);
    EXPECT_EQ(m->eventCount, 0);
}

// Two modules through a whole document, in the hook filters' order.
TEST_F(ExtensionTest, AnswersLandInTheDocumentTextsAndAroundThePageBoundariesInModuleOrder) {
    QVExtensionTest* a = install("a.dll");
    QVExtensionTest* b = install("b.dll");
    ASSERT_TRUE(a && b);
    std::strcpy(a->text, "A");
    std::strcpy(b->text, "B");
    useGenerator(classid::GPcl5e);
    // Slot order decides, not list order.
    useSettings(settingsWith({{1, "b.dll"}, {0, "a.dll"}}));
    GExtensionManager manager(printer);

    GCommand* start = newDocumentStart();
    manager.startDocument(start);
    EXPECT_EQ(a->enableCalls, 1);
    EXPECT_EQ(a->queryVersion, 2u);
    EXPECT_EQ(a->initCalls, 1);
    EXPECT_EQ(a->driverInterface, &QVDrv_QueryInterface);
    EXPECT_EQ(manager.eventMask(0), kAllEvents);
    EXPECT_EQ(textsOf(*start, kExtensionTextsA), (std::vector<std::string>{"A32", "B32"}));
    EXPECT_EQ(textsOf(*start, kExtensionTextsB), (std::vector<std::string>{"A128", "B128"}));

    GCommandPtr pageStart(new GPageStart);
    GCommandPtr first = manager.startPage(pageStart, 0);
    EXPECT_EQ(partsOf(first), (std::vector<std::string>{"start", "A512@788", "B512@788"}));
    GCommandPtr second = manager.startPage(first, 1);
    EXPECT_EQ(partsOf(second).size(), 1u + 2u);  // the first composite, then the two answers
    GCommandPtr pageEnd(new GPageEnd);
    GCommandPtr endFirst = manager.endPage(pageEnd, 0);
    EXPECT_EQ(partsOf(endFirst), (std::vector<std::string>{"A1024@788", "B1024@788", "end"}));
    GCommandPtr pageEnd2(new GPageEnd);
    EXPECT_EQ(partsOf(manager.endPage(pageEnd2, 1)), (std::vector<std::string>{"A4096@788", "B4096@788", "end"}));

    GDocumentEnd end(RWWString(u"doc"), RWWString(u"port"), new GState(246), 0);
    manager.endDocument(&end);
    EXPECT_EQ(textsOf(end, kExtensionTextsA), (std::vector<std::string>{"A64", "B64"}));
    EXPECT_EQ(textsOf(end, kExtensionTextsB), (std::vector<std::string>{"A256", "B256"}));
    const std::vector<uint16_t> order{32, 128, 512, 2048, 1024, 4096, 64, 256};
    for (QVExtensionTest* m : {a, b}) {
        EXPECT_EQ(std::vector<uint16_t>(m->events, m->events + m->eventCount), order);
        EXPECT_EQ(m->freeCalls, 8);
        EXPECT_EQ(m->freeMismatch, 0);
        EXPECT_EQ(m->contexts[0], &manager);
        EXPECT_EQ(m->endCalls, 1);
        EXPECT_EQ(m->disableCalls, 1);  // unloaded at the document end
    }
    EXPECT_EQ(manager.library(0), nullptr);
    // The next document loads them again.
    manager.startDocument(start);
    EXPECT_EQ(a->enableCalls, 2);
    manager.endDocument(&end);
    delete start;
}

// The generator's class decides the pass-through target: the PCL
// generators by class, any other (PostScript, none) 0.
TEST_F(ExtensionTest, PassThroughTargetIsTheGeneratorClassForPclOnly) {
    QVExtensionTest* a = install("a.dll");
    ASSERT_NE(a, nullptr);
    a->mask = 512;
    std::strcpy(a->text, "A");
    const std::pair<RWCollectableId, std::string> cases[] = {
        {classid::GKorval, "A512@767"}, {classid::GPcl5e, "A512@788"}, {classid::GPostScript, "A512@0"}, {0, "A512@0"}};
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(kind);
        if (kind) {
            useGenerator(kind);
        } else {
            printer.setRootPeripheral(nullptr);
        }
        useSettings(settingsWith({{0, "a.dll"}}));
        GExtensionManager manager(printer);
        GCommand* start = newDocumentStart();
        manager.startDocument(start);
        GCommandPtr page(new GPageStart);
        EXPECT_EQ(partsOf(manager.startPage(page, 0)), (std::vector<std::string>{"start", expected}));
        GDocumentEnd end;
        manager.endDocument(&end);
        delete start;
    }
}

// Modules that take no part: the preset mask, an init error, a query error,
// no query entry, a file that is missing, an event error; answers without
// bytes or beyond the bound are dropped (and still given back). The one
// good module prints alone.
TEST_F(ExtensionTest, ModulesThatFailOrDeclineLeaveTheJobToTheOthers) {
    struct Case {
        const char* name;
        void (*script)(QVExtensionTest&);
        bool withQuery;
        int events;  // events the module is asked
        int frees;
    };
    const Case cases[] = {
        {"preset mask", [](QVExtensionTest& m) { m.mask = QVEXT_MASK_PRESET; }, true, 0, 0},
        {"init error", [](QVExtensionTest& m) { m.initAnswer = 7; }, true, 0, 0},
        {"query error", [](QVExtensionTest& m) { m.queryAnswer = 1; }, true, 0, 0},
        {"no query", [](QVExtensionTest&) {}, false, 0, 0},
        {"event error", [](QVExtensionTest& m) { m.eventAnswer = 4; }, true, 8, 0},
        {"null bytes", [](QVExtensionTest& m) { m.nullData = 1; }, true, 8, 8},
        {"oversize", [](QVExtensionTest& m) { m.bigLength = kMaxAnswerBytes + 1; }, true, 8, 8},
    };
    useGenerator(classid::GPcl5e);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string badName = "bad" + std::to_string(n) + ".dll";
        const std::string goodName = "good" + std::to_string(n) + ".dll";
        ++n;
        QVExtensionTest* bad = install(badName, c.withQuery);
        QVExtensionTest* good = install(goodName);
        ASSERT_TRUE(bad && good);
        c.script(*bad);
        std::strcpy(good->text, "G");
        useSettings(settingsWith({{0, badName}, {1, "missing.dll"}, {2, goodName}}));
        GExtensionManager manager(printer);
        GCommand* start = newDocumentStart();
        manager.startDocument(start);
        EXPECT_EQ(textsOf(*start, kExtensionTextsA), (std::vector<std::string>{"G32"}));
        GCommandPtr page(new GPageStart);
        EXPECT_EQ(partsOf(manager.startPage(page, 0)), (std::vector<std::string>{"start", "G512@788"}));
        GCommandPtr page2(new GPageStart);
        EXPECT_EQ(partsOf(manager.startPage(page2, 1)), (std::vector<std::string>{"start", "G2048@788"}));
        GCommandPtr pageEnd(new GPageEnd);
        EXPECT_EQ(partsOf(manager.endPage(pageEnd, 0)), (std::vector<std::string>{"G1024@788", "end"}));
        GCommandPtr pageEnd2(new GPageEnd);
        EXPECT_EQ(partsOf(manager.endPage(pageEnd2, 1)), (std::vector<std::string>{"G4096@788", "end"}));
        GDocumentEnd end(RWWString(u"doc"), RWWString(u"port"), new GState(246), 0);
        manager.endDocument(&end);
        EXPECT_EQ(textsOf(end, kExtensionTextsB), (std::vector<std::string>{"G256"}));
        EXPECT_EQ(bad->eventCount, c.events);
        EXPECT_EQ(bad->freeCalls, c.frees);
        EXPECT_EQ(good->eventCount, 8);
        delete start;
    }
}

// Without any answer the page boundaries go on unchanged, and nothing is
// added to the document.
TEST_F(ExtensionTest, NoAnswerLeavesTheCommandsUntouched) {
    QVExtensionTest* a = install("a.dll");
    ASSERT_NE(a, nullptr);
    a->mask = 512 | 2048;  // asked at the page start only, and it declines
    a->eventAnswer = 1;
    useSettings(settingsWith({{0, "a.dll"}}));
    GExtensionManager manager(printer);
    GCommand* start = newDocumentStart();
    manager.startDocument(start);
    EXPECT_EQ(start->payload()->findById(kExtensionTextsA), nullptr);
    EXPECT_EQ(start->payload()->findById(kExtensionTextsB), nullptr);
    GCommandPtr page(new GPageStart);
    EXPECT_EQ(manager.startPage(page, 0).get(), page.get());
    GCommandPtr pageEnd(new GPageEnd);
    EXPECT_EQ(manager.endPage(pageEnd, 0).get(), pageEnd.get());
    EXPECT_EQ(a->eventCount, 1);
    GDocumentEnd end;
    manager.endDocument(&end);
    delete start;
}

// A module reads the job's values and its settings through the interface
// it was given.
TEST_F(ExtensionTest, AModuleReadsJobValuesThroughTheDriverInterface) {
    QVExtensionTest* a = install("a.dll");
    ASSERT_NE(a, nullptr);
    a->valueId = 10;
    std::strcpy(a->extensionName, "ext");
    a->settingsBuffer = 3;
    useGenerator(classid::GPcl5e);
    useSettings(settingsWith({{0, "a.dll"}}, {{0, "abcdef"}}));
    GExtensionManager manager(printer);
    GCommand* start = newDocumentStart();
    manager.startDocument(start);
    EXPECT_EQ(a->valueAnswers[0], QVEXT_OK);
    EXPECT_EQ(a->values[0], 11);  // the PCL 5e generator
    EXPECT_EQ(a->settingsAnswer, QVEXT_TRUNCATED);
    EXPECT_EQ(std::string(a->settings), "abc");
    GDocumentEnd end;
    manager.endDocument(&end);
    EXPECT_EQ(a->endValueAnswer, QVEXT_OK);  // the generator does not depend on the command
    EXPECT_EQ(a->endValue, 11);
    delete start;
}

}  // namespace
