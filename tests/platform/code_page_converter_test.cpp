/*
 * Exercises the shared code page converter, which is made on first use through the installed OS
 * factory, stays one object until destroyInstance, and is made afresh on the next call.
 * Constructing a fake factory is all a test does for instance() to find it. The factory counts
 * converters and locks and records reported errors, and the tests check those counts. The last
 * case needs no factory and calls the base converter directly.
 */
#include <thread>
#include <vector>

#include "fake_os_factory.h"
#include "framework/object_test_classes.h"
#include "platform/code_page_converter.h"

#include <gtest/gtest.h>

namespace {

class CodePageConverterTest : public testclasses::HeapBalanceTest {
protected:
    // Destroys the converter before the base TearDown, so one left by a test is already gone when
    // the base class finishes.
    void TearDown() override {
        GCodePageConverter::destroyInstance();
        HeapBalanceTest::TearDown();
    }
};

}  // namespace

TEST_F(CodePageConverterTest, NoFactoryNoConverter) {
    ASSERT_EQ(GOSFactory::instance(), nullptr);
    EXPECT_EQ(GCodePageConverter::instance(), nullptr);
}

TEST_F(CodePageConverterTest, MadeOnceThroughTheFactoryUnderTheModuleLock) {
    auto* factory = new fakeos::FakeOSFactory;
    const int locksBefore = factory->locksCreated;
    std::vector<GCodePageConverter*> seen(8);
    std::vector<std::thread> threads;
    // Threads write to separate elements, so the vector needs no lock; the joins come before the
    // reads.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = GCodePageConverter::instance(); });
    for (auto& th : threads) th.join();
    ASSERT_NE(seen[0], nullptr);
    for (GCodePageConverter* c : seen) EXPECT_EQ(c, seen[0]);
    EXPECT_EQ(factory->convertersMade, 1);
    EXPECT_EQ(factory->locksCreated, locksBefore + 1);  // the module's lock
    EXPECT_EQ(GCodePageConverter::instance()->toUnicodeChar(0x41, 4), u'A');
    EXPECT_TRUE(factory->takeReports().empty());

    // Unload deletes the converter and the module's lock; the next use makes
    // a new one.
    const int deleted = fakeos::g_convertersDeleted;
    GCodePageConverter::destroyInstance();
    EXPECT_EQ(fakeos::g_convertersDeleted, deleted + 1);
    ASSERT_NE(GCodePageConverter::instance(), nullptr);
    EXPECT_EQ(factory->convertersMade, 2);
    delete factory;
}

TEST_F(CodePageConverterTest, ModuleLockFailureIsReportedAsTheModules) {
    auto* factory = new fakeos::FakeOSFactory;
    GCodePageConverter::instance();  // makes the module lock
    GCodePageConverter::destroyInstance();
    // With this set, a fake lock answers 1 without locking. instance() must still hand out a
    // converter and report the failure under the source "unicode". The switch is global, so it is
    // cleared straight afterwards.
    fakeos::g_failAcquire = true;
    EXPECT_NE(GCodePageConverter::instance(), nullptr);
    fakeos::g_failAcquire = false;
    bool sawModule = false;
    for (const fakeos::Report& r : factory->takeReports())
        if (r.id == platform::kErrorLockAcquire && r.source == "unicode") sawModule = true;
    EXPECT_TRUE(sawModule);
    delete factory;
}

TEST_F(CodePageConverterTest, BaseConverterConvertsNothing) {
    GCodePageConverter base;
    char16_t wide[4] = {1, 1, 1, 1};
    char narrow[4] = {1, 1, 1, 1};
    EXPECT_EQ(base.toUnicodeChar(0x41, 4), 0);
    EXPECT_EQ(base.toUnicode(wide, "ab", 4, 2), 0);
    EXPECT_EQ(base.fromUnicodeChar(u'A', 4), 0);
    EXPECT_EQ(base.fromUnicode(narrow, u"ab", 4, 2), 0);
}
