// Add-on modules: loading from the module directory, EnableAddon/DisableAddon
// pairing, calls, copies, equality, persistence, and names that are refused
// before the engine's loader is asked.
#include "addon_test_support.h"

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/object.h"
#include "platform/dynamic_library.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include "support/scratch_store.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr intptr_t kDefaultContext = 0x5150;  // what the module's EnableAddon answers unless scripted

// Builds the path with the class's own modulePath, so the probe opens the same engine path that
// load is expected to use.
std::u16string pathOf(const char16_t* name) { return GDynamicLibrary::modulePath(RWWString(name)).str(); }

// A store with the full module installed as ext.dll and probed.
class DynamicLibraryTest : public ::testing::Test {
protected:
    // A fatal assertion inside install returns from install alone; the wrapper makes SetUp stop as
    // well.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(store.install(AddonVariant::full, "ext.dll"));
        record = store.probe(pathOf(u"ext.dll"));
        ASSERT_NE(record, nullptr);
        // The baselines are read after the probe has loaded the module, so the probe's own image
        // and load call stay out of the numbers the tests check.
        baseImages = QVEng_LoadedImages();
        baseCalls = QVEng_ImageLoadCalls();
    }
    // Images still loaded beyond the baseline. Zero means the object under test has released its
    // own, while the probe's image remains.
    int32_t imagesLoadedByTest() const { return QVEng_LoadedImages() - baseImages; }
    // Counts requests to the engine's loader, including ones that fail, so it shows whether a name
    // got as far as the engine.
    uint32_t loadCallsByTest() const { return QVEng_ImageLoadCalls() - baseCalls; }

    // Holds the probe's handle, which keeps the module's record readable after the library under
    // test has unloaded.
    AddonStore store;
    AddonRecord* record = nullptr;
    int32_t baseImages = 0;
    uint32_t baseCalls = 0;
};

TEST_F(DynamicLibraryTest, ModuleLoadsFromTheModuleDirectory) {
    EXPECT_EQ(GDynamicLibrary::modulePath(RWWString(u"ext.dll")).str(), u"spool\\drivers\\w32x86\\2\\ext.dll");
    char mapped[4096];
    // Maps the engine path to a host path, to show that the relative engine path ends in the
    // store's module directory.
    ASSERT_EQ(QVEng_MapPath(pathOf(u"ext.dll").c_str(), mapped, sizeof(mapped)), 1);
    EXPECT_EQ(fs::path(mapped), store.moduleDirectory() / "ext.dll");

    GDynamicLibrary library(RWWString(u"ext.dll"));
    EXPECT_EQ(library.isLoaded(), 0);
    EXPECT_EQ(library.load(), 1);
    EXPECT_EQ(library.isLoaded(), 1);
    EXPECT_NE(library.image(), nullptr);
    // The probe has the same file loaded already, yet the count still rises by one: the engine
    // counts loads, not distinct files.
    EXPECT_EQ(imagesLoadedByTest(), 1);
    EXPECT_EQ(record->enableCalls, 1);
    EXPECT_EQ(record->enableArgument, 0);
    // The context is whatever EnableAddon answered; unload hands it back to DisableAddon.
    EXPECT_EQ(library.context(), kDefaultContext);
}

TEST_F(DynamicLibraryTest, EnableAndDisableArePairedAndTheImageUnloaded) {
    {
        GDynamicLibrary library(RWWString(u"ext.dll"));
        ASSERT_EQ(library.load(), 1);
        EXPECT_EQ(library.load(), 1);  // already loaded: nothing happens
        EXPECT_EQ(loadCallsByTest(), 1u);
        EXPECT_EQ(record->enableCalls, 1);

        library.unload();
        EXPECT_EQ(library.isLoaded(), 0);
        EXPECT_EQ(library.image(), nullptr);
        EXPECT_EQ(record->disableCalls, 1);
        EXPECT_EQ(record->disableArgument, kDefaultContext);
        EXPECT_EQ(imagesLoadedByTest(), 0);
        library.unload();  // not loaded: nothing happens
        EXPECT_EQ(record->disableCalls, 1);

        // Left loaded on purpose, so that the end of the scope has something to unload and the
        // second DisableAddon can be seen outside it.
        ASSERT_EQ(library.load(), 1);  // loads again
        EXPECT_EQ(record->enableCalls, 2);
    }
    // Destruction unloads.
    EXPECT_EQ(record->disableCalls, 2);
    EXPECT_EQ(imagesLoadedByTest(), 0);
}

TEST_F(DynamicLibraryTest, ModuleThatDeclinesIsUnloadedAtOnceAndTriedAgainLater) {
    // The probe and the library under test share one module record, so writing here scripts what
    // the next EnableAddon answers. Zero means the module declines.
    record->enableAnswer = 0;
    GDynamicLibrary library(RWWString(u"ext.dll"));
    EXPECT_EQ(library.load(), 0);
    EXPECT_EQ(library.isLoaded(), 0);
    EXPECT_EQ(record->enableCalls, 1);
    // DisableAddon is called even for a module that declined, with the 0 it answered, so the
    // enable and disable counts stay equal.
    EXPECT_EQ(record->disableCalls, 1);
    EXPECT_EQ(record->disableArgument, 0);
    EXPECT_EQ(imagesLoadedByTest(), 0);

    EXPECT_EQ(library.load(), 0);  // the next load tries again
    // A refusal is not remembered: the second load asks the engine again, giving two load calls,
    // two enables and two disables.
    EXPECT_EQ(loadCallsByTest(), 2u);
    EXPECT_EQ(record->enableCalls, 2);
    EXPECT_EQ(record->disableCalls, 2);

    // Any nonzero answer counts as success and becomes the context, here 7.
    record->enableAnswer = 7;
    EXPECT_EQ(library.load(), 1);
    EXPECT_EQ(library.context(), 7);
}

// A missing EnableAddon is treated like one that answers 0: load fails, DisableAddon gets 0 and
// the image is released. Calls by name then answer 0 without reaching the module's entry points.
TEST(DynamicLibraryVariants, ModuleWithoutEnableAddonCannotBeUsed) {
    AddonStore store;
    ASSERT_NO_FATAL_FAILURE(store.install(AddonVariant::noEnable, "plain.dll"));
    AddonRecord* record = store.probe(pathOf(u"plain.dll"));
    ASSERT_NE(record, nullptr);
    const int32_t images = QVEng_LoadedImages();

    GDynamicLibrary library(RWWString(u"plain.dll"));
    EXPECT_EQ(library.load(), 0);
    // Checked before the calls below, because callProc loads on demand and may run through the
    // same failure again.
    EXPECT_EQ(record->disableCalls, 1);
    EXPECT_EQ(record->disableArgument, 0);
    const intptr_t args[] = {1, 2};
    EXPECT_EQ(library.callProc("QVTest_Sum", args, 2), 0);
    EXPECT_EQ(library.callProc("QVTest_Query", 1, nullptr), 0);
    // Both entry points belong to the module's record, so zero counts show that neither ran,
    // rather than that they ran and answered 0.
    EXPECT_EQ(record->arrayCalls, 0);
    EXPECT_EQ(record->queryCalls, 0);
    EXPECT_EQ(QVEng_LoadedImages(), images);
}

// No probe is made here, so the evidence is the engine's image count alone: up by one after load,
// and back to the start after unload.
TEST(DynamicLibraryVariants, ModuleWithoutDisableAddonIsStillUnloaded) {
    AddonStore store;
    ASSERT_NO_FATAL_FAILURE(store.install(AddonVariant::noDisable, "nodisable.dll"));
    const int32_t images = QVEng_LoadedImages();
    {
        GDynamicLibrary library(RWWString(u"nodisable.dll"));
        ASSERT_EQ(library.load(), 1);
        EXPECT_EQ(QVEng_LoadedImages(), images + 1);
        library.unload();
        EXPECT_EQ(QVEng_LoadedImages(), images);
        // Loaded a second time so that the destructor's unload is covered too, again without a
        // DisableAddon to call.
        ASSERT_EQ(library.load(), 1);
    }
    EXPECT_EQ(QVEng_LoadedImages(), images);
}

TEST_F(DynamicLibraryTest, MissingModuleDoesNotLoad) {
    GDynamicLibrary library(RWWString(u"absent.dll"));
    EXPECT_EQ(library.load(), 0);
    // The name is acceptable, so the engine is asked once and it is the engine that fails. Refused
    // names, tested further down, leave this count at zero.
    EXPECT_EQ(loadCallsByTest(), 1u);
    const intptr_t args[] = {1, 2};
    EXPECT_EQ(library.callProc("QVTest_Sum", args, 2), 0);
    EXPECT_EQ(library.callProc("QVTest_Query", 1, nullptr), 0);
    EXPECT_EQ(imagesLoadedByTest(), 0);
}

TEST_F(DynamicLibraryTest, TwoArgumentCallAnswersTheLow16Bits) {
    GDynamicLibrary library(RWWString(u"ext.dll"));
    int table[4] = {};
    // The call loads the module first.
    EXPECT_EQ(library.callProc("QVTest_Query", 2u, table), 2);
    EXPECT_EQ(library.isLoaded(), 1);
    EXPECT_EQ(record->enableCalls, 1);
    EXPECT_EQ(record->queryValue, 2u);
    // The data pointer arrives unchanged, so the module works on the caller's own table.
    EXPECT_EQ(record->queryData, static_cast<void*>(table));

    // The upper half is dropped and the rest is not sign-extended: 0xFFFF8001 becomes 0x8001,
    // which is 32769 and not a negative number.
    record->queryAnswer = 0xFFFF8001u;
    EXPECT_EQ(library.callProc(RWWString(u"QVTest_Query"), 9u, nullptr), 0x8001);
    EXPECT_EQ(record->queryValue, 9u);
    // An unknown entry point and a null name both answer 0. Neither reaches QVTest_Query, so its
    // count stays at the two calls made above.
    EXPECT_EQ(library.callProc("NoSuchEntry", 1u, nullptr), 0);
    EXPECT_EQ(library.callProc(static_cast<const char*>(nullptr), 1u, nullptr), 0);
    EXPECT_EQ(record->queryCalls, 2);
    EXPECT_EQ(record->enableCalls, 1);
}

TEST_F(DynamicLibraryTest, ArgumentArrayCallHandsTheArgumentsPaddedWithZeros) {
    GDynamicLibrary library(RWWString(u"ext.dll"));
    const intptr_t two[] = {30, 12};
    // QVTest_Sum adds the first two arguments, 30 + 12 = 42, and records eight slots. Comparing
    // all eight shows that the six the caller did not give were zeros.
    EXPECT_EQ(library.callProc("QVTest_Sum", two, 2), 42);
    const intptr_t expectedTwo[8] = {30, 12, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record->arrayArguments, expectedTwo, sizeof(expectedTwo)), 0);

    // More than the minimum: handed over as they are.
    const intptr_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The answer is 1 + 2 = 3 although nine arguments are passed. The record holds eight, so the
    // comparison below covers the first eight and leaves the ninth unchecked.
    EXPECT_EQ(library.callProc(RWWString(u"QVTest_Sum"), nine, 9), 3);
    EXPECT_EQ(std::memcmp(record->arrayArguments, nine, sizeof(record->arrayArguments)), 0);

    // No arguments at all: the entry point reads zeros.
    EXPECT_EQ(library.callProc("QVTest_Sum", nullptr, 5), 0);
    EXPECT_EQ(record->arrayCalls, 3);
    EXPECT_EQ(library.callProc("NoSuchEntry", two, 2), 0);
}

TEST_F(DynamicLibraryTest, CopyOfALoadedModuleIsNotLoaded) {
    GDynamicLibrary source(RWWString(u"ext.dll"));
    source.setId(17);
    ASSERT_EQ(source.load(), 1);
    {
        // Copy construction takes the name but not the load state, the context, the id or the
        // serial number. Sharing the image would let two objects unload the same handle.
        GDynamicLibrary copy(source);
        EXPECT_EQ(copy.isLoaded(), 0);
        EXPECT_EQ(copy.context(), 0);
        EXPECT_EQ(copy.moduleName(), source.moduleName());
        EXPECT_EQ(copy.id(), 0u);
        EXPECT_NE(copy.serialNumber(), source.serialNumber());

        // copy() returns a new object through the base type, and the unique_ptr owns it. The cast
        // checks that the result is a GDynamicLibrary and not a plain GObject.
        std::unique_ptr<GObject> viaCopy(source.copy());
        auto* library = dynamic_cast<GDynamicLibrary*>(viaCopy.get());
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->isLoaded(), 0);
        EXPECT_EQ(library->moduleName(), source.moduleName());

        // A copy loads the module itself when used.
        EXPECT_EQ(copy.load(), 1);
        // The first enable was the source's and the second is the copy's, so each object does its
        // own loading and enabling.
        EXPECT_EQ(record->enableCalls, 2);
    }
    // Destroying the copies leaves the source's module loaded.
    EXPECT_EQ(record->disableCalls, 1);
    // The single DisableAddon came from `copy`, the one copy that was loaded; the object made by
    // copy() had nothing to disable. The image still counted is the source's, and it must go on
    // answering calls.
    EXPECT_EQ(source.isLoaded(), 1);
    EXPECT_EQ(imagesLoadedByTest(), 1);
    const intptr_t args[] = {2, 3};
    EXPECT_EQ(source.callProc("QVTest_Sum", args, 2), 5);
}

TEST_F(DynamicLibraryTest, AssignmentUnloadsAndCopiesIdSerialAndName) {
    GDynamicLibrary target(RWWString(u"ext.dll"));
    ASSERT_EQ(target.load(), 1);
    GDynamicLibrary other(RWWString(u"other.dll"));
    other.setId(9);
    // Assignment releases the target's module before taking the new identity. No other.dll is
    // installed, which does not matter because assigning does not load anything.
    target = other;
    EXPECT_EQ(record->disableCalls, 1);
    EXPECT_EQ(target.isLoaded(), 0);
    EXPECT_EQ(target.moduleName(), RWWString(u"other.dll"));
    EXPECT_EQ(target.id(), 9u);
    // Unlike copy construction, assignment carries over the id and the serial number, so both
    // objects now show the same serial.
    EXPECT_EQ(target.serialNumber(), other.serialNumber());
    EXPECT_EQ(imagesLoadedByTest(), 0);

    target = target;  // the same object: nothing happens
    EXPECT_EQ(target.moduleName(), RWWString(u"other.dll"));
}

// Two libraries are equal when id, name and image state agree. The steps below change one of these
// at a time, so each failed comparison has a single cause.
TEST_F(DynamicLibraryTest, Equality) {
    GDynamicLibrary a(RWWString(u"ext.dll"));
    GDynamicLibrary b(RWWString(u"ext.dll"));
    GDynamicLibrary other(RWWString(u"other.dll"));
    a.setId(5);
    b.setId(5);
    other.setId(5);
    EXPECT_TRUE(a.equals(a));
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_FALSE(a.equals(other));  // same id, different names
    b.setId(6);
    EXPECT_FALSE(a.equals(b));
    // The ids are made equal again, which leaves the load state as the one difference for the next
    // check.
    b.setId(5);
    ASSERT_EQ(a.load(), 1);
    EXPECT_FALSE(a.equals(b));  // loaded against not loaded
    // An object equals itself even while loaded, although two separately loaded libraries do not
    // equal each other.
    EXPECT_TRUE(a.equals(a));
    ASSERT_EQ(b.load(), 1);
    // Both loaded: each load has its own image handle, so they still differ.
    EXPECT_NE(a.image(), b.image());
    EXPECT_FALSE(a.equals(b));
    // A plain GObject built with the same number 5 differs by class, and both equals and isEqual
    // must notice it.
    GObject plain(5);
    EXPECT_FALSE(a.equals(plain));
    EXPECT_FALSE(a.isEqual(&plain));
}

TEST(DynamicLibraryKind, ClassIdAndKinds) {
    GDynamicLibrary library;
    EXPECT_EQ(library.isA(), classid::GDynamicLibrary);
    EXPECT_TRUE(library.isKindOf(classid::GDynamicLibrary));
    EXPECT_TRUE(library.isKindOf(classid::GObject));
    EXPECT_FALSE(library.isKindOf(classid::GEnableable));
    EXPECT_TRUE(library.moduleName().isNull());
    EXPECT_EQ(library.load(), 0);  // no name: refused
    // The class factory finds the type by its id and, below, by its name. Restoring from a file
    // further down depends on that registration.
    std::unique_ptr<GObject> made(framework::createObject(classid::GDynamicLibrary));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), classid::GDynamicLibrary);
    std::unique_ptr<GObject> byName(framework::createObject("GDynamicLibrary"));
    EXPECT_NE(byName, nullptr);
    // newSpecies makes a new object of the same class through the base type; the cast confirms the
    // class.
    std::unique_ptr<GObject> species(library.newSpecies());
    EXPECT_NE(dynamic_cast<GDynamicLibrary*>(species.get()), nullptr);
}

// --- Refused names ---------------------------------------------------------------------

TEST_F(DynamicLibraryTest, NamesThatAreNotBareFileNamesNeverReachTheLoader) {
    // Real modules where an escaping name would find them.
    ASSERT_NO_FATAL_FAILURE(store.install(AddonVariant::full, "evil.dll", store.root()));
    // The directory is created first because install only copies the file. It gives the two "sub"
    // names below a real module to find if a separator were let through.
    fs::create_directories(store.moduleDirectory() / "sub");
    ASSERT_NO_FATAL_FAILURE(store.install(AddonVariant::full, "inner.dll", store.moduleDirectory() / "sub"));
    // Covers the empty name, dot names, both separators, a drive, a colon, two dots inside a name,
    // a control character and excess length. The explicit length 12 keeps the embedded NUL and the
    // four characters after it, which a plain literal would lose. The last name has 256
    // characters, one over the accepted 255.
    const std::u16string refused[] = {
        u"",
        u".",
        u"..",
        u"..\\..\\..\\..\\evil.dll",
        u"../../../../evil.dll",
        u"..\\ext.dll",
        u"sub\\inner.dll",
        u"sub/inner.dll",
        u"\\SystemRoot\\evil.dll",
        u"/tmp/evil.dll",
        u"C:evil.dll",
        u"C:\\evil.dll",
        u"ext.dll:stream",
        u"a..b.dll",
        std::u16string(u"ext.dll\0../x", 12),
        u"ext\t.dll",
        std::u16string(256, u'a'),
    };
    for (const std::u16string& name : refused) {
        const RWWString moduleName(name);
        // The rule is checked on its own first, then through load and both forms of callProc,
        // since those load on demand and must refuse as well.
        EXPECT_FALSE(GDynamicLibrary::isAcceptableModuleName(moduleName));
        GDynamicLibrary library(moduleName);
        EXPECT_EQ(library.load(), 0);
        const intptr_t args[] = {1, 2};
        EXPECT_EQ(library.callProc("QVTest_Sum", args, 2), 0);
        EXPECT_EQ(library.callProc("QVTest_Query", 1u, nullptr), 0);
        EXPECT_EQ(library.isLoaded(), 0);
    }
    // Seventeen names with three attempts each make 51 tries, and not one reached the engine's
    // loader.
    EXPECT_EQ(loadCallsByTest(), 0u);
    EXPECT_EQ(imagesLoadedByTest(), 0);
    EXPECT_EQ(record->enableCalls, 0);

    // Bare names are accepted, including ones of 255 characters and dots.
    for (const std::u16string& name : {std::u16string(u"ext.dll"), std::u16string(u".hidden"),
                                       std::u16string(u"caf\u00e9.so"), std::u16string(255, u'a')})
        EXPECT_TRUE(GDynamicLibrary::isAcceptableModuleName(RWWString(name))) << name.size();
}

// --- Persistence ---------------------------------------------------------------------------

Bytes saveBinary(const GDynamicLibrary& library) {
    // Writes the object's contents alone, without the object record that recursiveSaveOn adds, so
    // tests can address fields by fixed offsets.
    RWMemorySink sink;
    RWbostream stream(sink);
    library.saveGuts(stream);
    return sink.bytes();
}

using qvtest::putLE;

TEST(DynamicLibraryPersistence, StoredFormOnTheBinaryStream) {
    GDynamicLibrary library(RWWString(u"ab.dll"));
    library.setId(0x11223344);
    library.setSerialNumber(0x55);
    Bytes expected;
    putLE<uint32_t>(expected, 1);  // root version
    putLE<uint32_t>(expected, 0x11223344);
    putLE<uint32_t>(expected, 0x55);
    putLE<uint32_t>(expected, 1);  // version
    putLE<uint32_t>(expected, 6);  // characters
    // Characters are stored as 16-bit little-endian units with no terminator; the count before
    // them tells the reader where the name ends.
    for (char16_t c : std::u16string(u"ab.dll")) putLE<uint16_t>(expected, c);
    EXPECT_EQ(saveBinary(library), expected);
    // 12 bytes for root version, id and serial, 8 for version and character count, and 12 for six
    // characters: 32 in total.
    EXPECT_EQ(library.binaryStoreSize(), 12u + 8u + 2u * 6u);
}

TEST(DynamicLibraryPersistence, RoundTripsOnEveryCarrier) {
    // The accented letter checks that each carrier keeps a character outside ASCII.
    GDynamicLibrary original(RWWString(u"caf\u00e9.dll"));
    original.setId(42);

    {   // binary virtual stream
        Bytes bytes = saveBinary(original);
        RWbistream in(bytes.data(), bytes.size());
        GDynamicLibrary restored;
        restored.restoreGuts(in);
        EXPECT_TRUE(in.good());
        // Equality works as the test here because neither object is loaded; a loaded original
        // would differ from its restored twin.
        EXPECT_TRUE(restored.equals(original));
        EXPECT_EQ(restored.serialNumber(), original.serialNumber());
    }
    {   // portable text stream
        RWMemorySink sink;
        RWpostream out(sink);
        original.saveGuts(out);
        Bytes bytes = sink.bytes();
        RWpistream in(bytes.data(), bytes.size());
        GDynamicLibrary restored;
        restored.restoreGuts(in);
        EXPECT_TRUE(restored.equals(original));
    }
    {   // file, through object records and the class factory
        qvtest::ScratchStore scratch;  // files are named with engine paths
        fs::path path = "qv-dynlib.bin";
        {
            // The inner scope closes the file, so what was written is complete before the size is
            // read and the file reopened.
            RWFile file(path.c_str(), "wb+");
            ASSERT_TRUE(file.isValid());
            recursiveSaveOn(file, &original);
        }
        // The name has eight characters, so the contents take 12 + 8 + 16 = 36 bytes. The object
        // record adds 6, giving a file of 42.
        EXPECT_EQ(static_cast<uint64_t>(RWFile(path.c_str(), "rb").Size()), 4u + 2u + original.binaryStoreSize());
        RWFile file(path.c_str(), "rb");
        // The object is created from the class recorded in the file and belongs to the caller.
        std::unique_ptr<GDynamicLibrary> restored(restoreObjectAs<GDynamicLibrary>(file));
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(restored->equals(original));
        EXPECT_EQ(restored->isLoaded(), 0);
        fs::remove(path);
    }
}

TEST_F(DynamicLibraryTest, RestoringUnloadsAndARestoredBadNameIsRefused) {
    // A bad name can be held and saved; the check belongs to load, not to the constructor or the
    // stream.
    GDynamicLibrary stored(RWWString(u"..\\..\\..\\..\\evil.dll"));
    Bytes bytes = saveBinary(stored);

    GDynamicLibrary library(RWWString(u"ext.dll"));
    ASSERT_EQ(library.load(), 1);
    RWbistream in(bytes.data(), bytes.size());
    library.restoreGuts(in);
    EXPECT_EQ(library.isLoaded(), 0);
    EXPECT_EQ(record->disableCalls, 1);
    // The restored name is kept as stored, even though it will be refused when used.
    EXPECT_EQ(library.moduleName(), stored.moduleName());

    // Taken after ext.dll was loaded, so the comparison below covers just the attempts with the
    // restored name.
    const uint32_t calls = QVEng_ImageLoadCalls();
    EXPECT_EQ(library.load(), 0);
    const intptr_t args[] = {1, 2};
    EXPECT_EQ(library.callProc("QVTest_Sum", args, 2), 0);
    EXPECT_EQ(QVEng_ImageLoadCalls(), calls);
}

TEST(DynamicLibraryPersistence, DamagedDataChangesNoNameAndCrashesNothing) {
    GDynamicLibrary stored(RWWString(u"module.dll"));
    const Bytes bytes = saveBinary(stored);
    // The stored form is 40 bytes long, so the loop tries lengths 0 to 39. Even with one byte
    // missing the old name stays, which means a name is replaced only after it has been read
    // whole.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        GDynamicLibrary library(RWWString(u"keep.dll"));
        RWbistream in(bytes.data(), cut);
        library.restoreGuts(in);
        EXPECT_EQ(library.moduleName(), RWWString(u"keep.dll")) << cut;
        EXPECT_EQ(library.isLoaded(), 0);
    }
    // A huge character count on a short stream fails without allocating it.
    Bytes huge(bytes.begin(), bytes.begin() + 16);
    // The 16 bytes kept are four 32-bit fields: root version, id, serial and version. The
    // character count comes next, so this value claims over four billion characters with no data
    // behind it.
    putLE<uint32_t>(huge, 0xFFFFFFFFu);
    GDynamicLibrary library(RWWString(u"keep.dll"));
    RWbistream in(huge.data(), huge.size());
    library.restoreGuts(in);
    EXPECT_FALSE(in.good());
    EXPECT_EQ(library.moduleName(), RWWString(u"keep.dll"));

    // An unknown version reads no name.
    Bytes future = bytes;
    // Offset 12 is the low byte of the fourth little-endian field, the version that follows the 12
    // root bytes. It changes from 1 to 2.
    future[12] = 2;
    GDynamicLibrary later(RWWString(u"keep.dll"));
    RWbistream in2(future.data(), future.size());
    later.restoreGuts(in2);
    EXPECT_EQ(later.moduleName(), RWWString(u"keep.dll"));
}

}  // namespace
