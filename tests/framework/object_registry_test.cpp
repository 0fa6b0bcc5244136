#include <memory>

#include "classlib/factory.h"
#include "entry/layer_startups.h"
#include "framework/class_ids.h"
#include "framework/counted_ptr.h"
#include "framework/object.h"
#include "framework/object_registry.h"
#include "object_test_classes.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

using namespace testclasses;

namespace {

const framework::GClassRegistration kTestClasses[] = {
    {kLeafId, "TestRegistryLeaf", &Leaf::create},
    {kPenLikeId, "TestRegistryPen", &PenLike::create},
};
framework::GClassGroup g_testClasses(kTestClasses);

bool registerTestClasses() {
    return g_testClasses.registerClasses(&framework::unregisterGroup<g_testClasses>);
}

// Stops the run time completely, so that the test sees driver disable.
int stopRuntimeCompletely() {
    int stops = 0;
    while (runtime::runtimeRunning()) {
        runtime::stopRuntime();
        ++stops;
    }
    return stops;
}

}  // namespace

TEST(ObjectRegistryTest, TheRunTimeRegistersTheRootsClasses) {
    EXPECT_TRUE(RWClassFactory::isOpen());
    EXPECT_TRUE(RWClassFactory::isRegistered(classid::GCountedPtr));
    EXPECT_EQ(RWClassFactory::className(classid::GCountedPtr), "GCountedPtr");
    // Known, but never made by the factory on its own.
    EXPECT_EQ(RWClassFactory::create(classid::GCountedPtr), nullptr);
    EXPECT_EQ(RWClassFactory::create("GCountedPtr"), nullptr);
    // Registering again in the same enable period changes nothing.
    const std::size_t held = RWClassFactory::entries();
    EXPECT_TRUE(framework::registerObjectClasses());
    EXPECT_EQ(RWClassFactory::entries(), held);
}

TEST(ObjectRegistryTest, AGroupIsCreatableByIdAndNameUntilItsExitCallback) {
    ASSERT_TRUE(registerTestClasses());
    EXPECT_TRUE(registerTestClasses()) << "idempotent";
    EXPECT_TRUE(g_testClasses.isRegistered());

    std::unique_ptr<GObject> byId(framework::createObject(kLeafId));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->isA(), kLeafId);
    EXPECT_EQ(byId->referenceCount(), -1);
    std::unique_ptr<GObject> byName(framework::createObject("TestRegistryPen"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->isA(), kPenLikeId);
    EXPECT_TRUE(byName->isKindOf(classid::GGraphicAttribute));
    EXPECT_EQ(framework::createObject(static_cast<RWCollectableId>(0x5AFF)), nullptr);
    // The factory knows GCountedPtr, but it is no framework object to make.
    EXPECT_EQ(framework::createObject(classid::GCountedPtr), nullptr);

    g_testClasses.unregisterClasses();
    EXPECT_FALSE(g_testClasses.isRegistered());
    EXPECT_EQ(framework::createObject(kLeafId), nullptr);
    EXPECT_EQ(framework::createObject("TestRegistryPen"), nullptr);
}

TEST(ObjectRegistryTest, AGroupWhoseNameIsTakenRegistersNothing) {
    ASSERT_TRUE(RWClassFactory::addClass(&Leaf::create, 0x5A20, "TestRegistryPen"));
    EXPECT_FALSE(registerTestClasses());
    EXPECT_FALSE(g_testClasses.isRegistered());
    EXPECT_FALSE(RWClassFactory::isRegistered("TestRegistryLeaf")) << "the first entry is rolled back";
    RWClassFactory::removeClass("TestRegistryPen");
}

TEST(ObjectRegistryTest, ClassesExistOnlyBetweenEnableAndDisable) {
    ASSERT_TRUE(registerTestClasses());
    const int starts = stopRuntimeCompletely();
    ASSERT_GE(starts, 1);

    // Driver disabled: the factory is closed, nothing is creatable and
    // nothing can be registered.
    EXPECT_FALSE(RWClassFactory::isOpen());
    EXPECT_EQ(RWClassFactory::entries(), 0u);
    EXPECT_EQ(framework::createObject(kLeafId), nullptr);
    EXPECT_FALSE(RWClassFactory::isRegistered(classid::GCountedPtr));
    EXPECT_FALSE(framework::registerObjectClasses());
    EXPECT_FALSE(registerTestClasses());
    EXPECT_FALSE(RWClassFactory::addClass(&Leaf::create, kLeafId, "TestRegistryLeaf"));
    EXPECT_EQ(framework::createObject(kLeafId), nullptr);

    // Enabled again: the initialisers registered the root's classes anew;
    // the test group registers again too.
    for (int i = 0; i < starts; ++i) ASSERT_TRUE(driver::startLayers());
    EXPECT_TRUE(RWClassFactory::isOpen());
    EXPECT_TRUE(RWClassFactory::isRegistered(classid::GCountedPtr));
    EXPECT_FALSE(g_testClasses.isRegistered()) << "the exit callback removed the group";
    ASSERT_TRUE(registerTestClasses());
    std::unique_ptr<GObject> leaf(framework::createObject(kLeafId));
    EXPECT_NE(leaf, nullptr);
    leaf.reset();
    g_testClasses.unregisterClasses();

    // Counts still work after the reference-count lock was made anew.
    Leaf* shared = new Leaf;
    GCountedPtr a(shared), b(shared);
    EXPECT_EQ(shared->referenceCount(), 1);
}
