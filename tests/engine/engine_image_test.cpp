/*
 * Loads images through the engine's loader, looks up routines in them and unloads them, covering a
 * built-in name, a module copied into a scratch store, and names or handles that must be refused.
 * The counters of loaded images and load calls are compared with a value read earlier in the same
 * test, so earlier tests do not disturb the result.
 */
#include "engine_test_support.h"

#include "engine/ddi.h"
#include "engine/testing.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Both spellings of the name must give one handle, whatever the case or system prefix. The count
// is read while both loads are held and must be the same once they are released, so a built-in
// image does not enter it.
TEST(EngineImages, NtdllIsBuiltIn) {
    HANDLE a = EngLoadImage(u"ntdll.dll");
    HANDLE b = EngLoadImage(u"\\SystemRoot\\System32\\NTDLL.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    int32_t loaded = QVEng_LoadedImages();
    EXPECT_EQ(EngFindImageProcAddress(a, "NoSuchRoutine"), nullptr);
    EngUnloadImage(a);
    EngUnloadImage(b);
    EXPECT_EQ(QVEng_LoadedImages(), loaded);
    EXPECT_EQ(EngLoadImage(u"spool\\ntdll.dll"), nullptr);  // only the bare name is built in
}

TEST(EngineImages, LoadsFindsAndUnloadsAModuleOfTheStore) {
    std::filesystem::path module = qvtest::testModule("engine_test_image.so");
    ASSERT_TRUE(std::filesystem::exists(module)) << module;
    ScratchStore store;
    std::filesystem::path dir = std::filesystem::path(store.path()) / "spool/drivers/w32x86/2";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(module, dir / "image.so");

    int32_t loaded = QVEng_LoadedImages();
    uint32_t calls = QVEng_ImageLoadCalls();
    HANDLE h = EngLoadImage(u"spool\\drivers\\w32x86\\2\\image.so");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QVEng_LoadedImages(), loaded + 1);
    EXPECT_EQ(QVEng_ImageLoadCalls(), calls + 1);
    // The routine is called before EngUnloadImage, since its code lives in the module.
    auto answer = reinterpret_cast<int (*)()>(EngFindImageProcAddress(h, "qveng_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(EngFindImageProcAddress(h, "missing"), nullptr);
    EXPECT_EQ(EngFindImageProcAddress(h, nullptr), nullptr);
    EngUnloadImage(h);
    EXPECT_EQ(QVEng_LoadedImages(), loaded);
    EXPECT_EQ(EngFindImageProcAddress(h, "qveng_test_answer"), nullptr);  // stale handle
    EngUnloadImage(h);                                                      // harmless
}

TEST(EngineImages, RefusedAndMissingImages) {
    ScratchStore store;
    uint32_t calls = QVEng_ImageLoadCalls();
    const char16_t* names[] = {u"..\\x.so", u"/usr/lib/x.so", u"C:\\x.dll", u"spool\\missing.so", u"", nullptr};
    for (const char16_t* name : names) EXPECT_EQ(EngLoadImage(name), nullptr);
    // Six names, six calls counted: the counter includes loads that fail.
    EXPECT_EQ(QVEng_ImageLoadCalls(), calls + 6);
    EXPECT_EQ(EngFindImageProcAddress(nullptr, "x"), nullptr);
    int local = 0;
    EXPECT_EQ(EngFindImageProcAddress(&local, "x"), nullptr);  // not an image handle
}

}  // namespace
