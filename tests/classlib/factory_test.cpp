/*
 * Registers small probe classes with RWClassFactory and checks creation, lookup and removal by id
 * and by name, then the root behaviour of a bare RWCollectable. The factory is reached through
 * static calls and its table is shared by the tests, so the fixture counts the entries before each
 * test, removes the probe names afterwards and expects the same count. Two registrations may share
 * an id but not a name, and several tests rest on that difference. Created objects belong to the
 * caller, here mostly through unique_ptr.
 */
#include <memory>
#include <string>

#include "classlib/collectable.h"
#include "classlib/factory.h"

#include <gtest/gtest.h>

namespace {

// Ids and names no class of the driver uses.
constexpr RWCollectableId kAlphaId = 0x5B01;
// Taken by two probe classes at once, to see which of them an id lookup picks.
constexpr RWCollectableId kSharedId = 0x5B02;
// Must stay unregistered, as the tests use it for lookups that fail.
constexpr RWCollectableId kUnknownId = 0x5BFF;

// Variant makes distinct types that answer the same isA(), so a test can tell by dynamic_cast
// which create function ran.
template <RWCollectableId Id, int Variant = 0>
class Probe : public RWCollectable {
public:
    RWCollectableId isA() const override { return Id; }
    int variant() const { return Variant; }
    static RWCollectable* create() { return new Probe; }
};

using FirstProbe = Probe<kSharedId, 1>;
using SecondProbe = Probe<kSharedId, 2>;

RWCollectable* createNothing() { return nullptr; }

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RWClassFactory::isOpen()) << "the run time opens the factory";
        before_ = RWClassFactory::entries();
    }
    // Runs over the full list of probe names although a test registers only some, so removing an
    // absent name must change nothing. A test that adds a new name must list it here, or the count
    // check fails.
    void TearDown() override {
        for (const char* name : {"ProbeAlpha", "ProbeFirst", "ProbeSecond", "ProbeNothing"})
            RWClassFactory::removeClass(name);
        EXPECT_EQ(RWClassFactory::entries(), before_);
    }

private:
    std::size_t before_ = 0;
};

}  // namespace

TEST_F(FactoryTest, CreatesByIdAndByName) {
    ASSERT_TRUE(RWClassFactory::addClass(&Probe<kAlphaId>::create, kAlphaId, "ProbeAlpha"));
    EXPECT_TRUE(RWClassFactory::isRegistered(kAlphaId));
    EXPECT_TRUE(RWClassFactory::isRegistered("ProbeAlpha"));

    std::unique_ptr<RWCollectable> byId(RWClassFactory::create(kAlphaId));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->isA(), kAlphaId);
    std::unique_ptr<RWCollectable> byName(RWClassFactory::create("ProbeAlpha"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->isA(), kAlphaId);
    // Both objects are still alive, so different addresses prove that each call made a new one.
    EXPECT_NE(byId.get(), byName.get());

    EXPECT_EQ(RWClassFactory::className(kAlphaId), "ProbeAlpha");
    RWCollectableId id = 0;
    EXPECT_TRUE(RWClassFactory::classId("ProbeAlpha", id));
    EXPECT_EQ(id, kAlphaId);
}

TEST_F(FactoryTest, UnknownClassesAnswerNull) {
    EXPECT_EQ(RWClassFactory::create(kUnknownId), nullptr);
    EXPECT_EQ(RWClassFactory::create("NoSuchClass"), nullptr);
    // The cast selects the overload that takes a name.
    EXPECT_EQ(RWClassFactory::create(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(RWClassFactory::className(kUnknownId), "");
    RWCollectableId id = 7;
    EXPECT_FALSE(RWClassFactory::classId("NoSuchClass", id));
    // The 7 set beforehand shows that a failed lookup leaves the caller's id untouched.
    EXPECT_EQ(id, 7);
}

TEST_F(FactoryTest, TheFirstOfTwoRegistrationsUnderOneIdWins) {
    ASSERT_TRUE(RWClassFactory::addClass(&FirstProbe::create, kSharedId, "ProbeFirst"));
    ASSERT_TRUE(RWClassFactory::addClass(&SecondProbe::create, kSharedId, "ProbeSecond"));

    std::unique_ptr<RWCollectable> byId(RWClassFactory::create(kSharedId));
    // isA() would not do here, since both probes answer kSharedId.
    ASSERT_NE(dynamic_cast<FirstProbe*>(byId.get()), nullptr);
    EXPECT_EQ(RWClassFactory::className(kSharedId), "ProbeFirst");
    std::unique_ptr<RWCollectable> second(RWClassFactory::create("ProbeSecond"));
    EXPECT_NE(dynamic_cast<SecondProbe*>(second.get()), nullptr);

    // Removing by id takes both.
    RWClassFactory::removeClass(kSharedId);
    EXPECT_FALSE(RWClassFactory::isRegistered(kSharedId));
    EXPECT_FALSE(RWClassFactory::isRegistered("ProbeSecond"));
    EXPECT_EQ(RWClassFactory::create(kSharedId), nullptr);
}

TEST_F(FactoryTest, RemovingOneNameLeavesTheOtherUnderTheSameId) {
    ASSERT_TRUE(RWClassFactory::addClass(&FirstProbe::create, kSharedId, "ProbeFirst"));
    ASSERT_TRUE(RWClassFactory::addClass(&SecondProbe::create, kSharedId, "ProbeSecond"));
    RWClassFactory::removeClass("ProbeFirst");
    std::unique_ptr<RWCollectable> byId(RWClassFactory::create(kSharedId));
    // With the first registration gone, the id now leads to the second.
    EXPECT_NE(dynamic_cast<SecondProbe*>(byId.get()), nullptr);
}

TEST_F(FactoryTest, RefusesBadRegistrations) {
    ASSERT_TRUE(RWClassFactory::addClass(&Probe<kAlphaId>::create, kAlphaId, "ProbeAlpha"));
    const std::size_t held = RWClassFactory::entries();
    EXPECT_FALSE(RWClassFactory::addClass(&Probe<kAlphaId>::create, kAlphaId, "ProbeAlpha")) << "twice";
    EXPECT_FALSE(RWClassFactory::addClass(&Probe<kSharedId>::create, kSharedId, "ProbeAlpha")) << "name taken";
    EXPECT_FALSE(RWClassFactory::addClass(nullptr, kSharedId, "ProbeFirst"));
    EXPECT_FALSE(RWClassFactory::addClass(&Probe<kSharedId>::create, kSharedId, nullptr));
    EXPECT_FALSE(RWClassFactory::addClass(&Probe<kSharedId>::create, kSharedId, ""));
    // The count was taken after the one good registration, so none of the refused calls may have
    // left an entry behind.
    EXPECT_EQ(RWClassFactory::entries(), held);
}

// A null from create() does not prove that a class is unknown; isRegistered() tells the two cases
// apart.
TEST_F(FactoryTest, ACreateFunctionMayAnswerNull) {
    ASSERT_TRUE(RWClassFactory::addClass(&createNothing, kAlphaId, "ProbeNothing"));
    EXPECT_TRUE(RWClassFactory::isRegistered(kAlphaId));
    EXPECT_EQ(RWClassFactory::create(kAlphaId), nullptr);
    EXPECT_EQ(RWClassFactory::create("ProbeNothing"), nullptr);
}

TEST(CollectableTest, RootOperations) {
    RWCollectable a, b;
    EXPECT_EQ(a.isA(), kRWNilCollectableId);
    EXPECT_EQ(a.newSpecies(), nullptr);
    EXPECT_EQ(a.copy(), nullptr);
    EXPECT_EQ(a.binaryStoreSize(), 0u);
    EXPECT_TRUE(a.isEqual(&a));
    // Equality in the root class is identity, so two default objects differ.
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_EQ(a.compareTo(&a), 0);
    EXPECT_EQ(a.compareTo(&b), -b.compareTo(&a));
    // The order follows the objects' addresses, so it can change from run to run; the expected
    // sign is therefore computed here.
    EXPECT_EQ(a.compareTo(&b), reinterpret_cast<uintptr_t>(&a) < reinterpret_cast<uintptr_t>(&b) ? -1 : 1);
    const auto address = reinterpret_cast<uintptr_t>(&b);
    // The address is mixed at full width and only then cut to 32 bits: 0x1000 would give 0x1000 ^
    // 0x200 = 0x1200.
    EXPECT_EQ(b.hash(), static_cast<uint32_t>(address ^ (address >> 3)));
}
