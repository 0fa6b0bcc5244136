// The spooler provider and its channel: capabilities, the class factory,
// the registry, and the bytes reaching the printer's output file.
#include "winnt_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/device.h"
#include "engine/ddi.h"
#include "engine/testing.h"
#include "framework/class_ids.h"
#include "framework/object.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_channel_nt.h"
#include "winnt/spooler_provider.h"

namespace {

using winnttest::ScratchPrinter;

// Output is followed from the provider, through the registry that makes channels from it, to the
// bytes a channel leaves in a file. DeviceOf supplies the printer handle and port name that a
// registry-made channel takes on, while the channel tests construct GSpoolerChannelNT directly on
// a scratch printer whose output goes to job.prn. A channel has to be opened before its writes
// reach the file. The registry and the simulated write failures are not tied to one test's
// objects, so the tests that use them undo their changes at the end.
class DeviceOf : public GDevice {
public:
    DeviceOf(HANDLE handle, const RWWString& port) : handle_(handle) { setPortName(port); }
    HANDLE printerHandle() const override { return handle_; }

private:
    // Borrowed from the ScratchPrinter, which closes it, so the printer has to outlive the device.
    HANDLE handle_;
};

TEST(SpoolerProvider, CapabilitiesKindAndEquality) {
    GSpoolerProvider provider;
    struct Case {
        uint32_t bits;
        // A mask is supported when it has no bit outside 3. Asking for nothing (0) passes, while 5
        // fails because of its 4 even though 1 is offered.
        int answer;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {0x10000, 0}};
    for (const Case& c : cases) EXPECT_EQ(provider.supports(c.bits), c.answer) << c.bits;
    EXPECT_EQ(provider.capabilities(), 3u);
    EXPECT_EQ(provider.isA(), classid::GSpoolerProvider);
    for (RWCollectableId id : {classid::GSpoolerProvider, classid::GProvider, classid::GObject})
        EXPECT_TRUE(provider.isKindOf(id)) << id;
    EXPECT_FALSE(provider.isKindOf(classid::GDynamicLibrary));
    GSpoolerProvider other;
    EXPECT_TRUE(provider.equals(provider));
    // Equality is identity: another provider, and even a copy of this one, compares unequal.
    EXPECT_FALSE(provider.equals(other));
    std::unique_ptr<GObject> copy(provider.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->isA(), classid::GSpoolerProvider);
    EXPECT_FALSE(provider.equals(*copy));
}

TEST(SpoolerProvider, MadeByTheClassFactory) {
    // Registration has to come first, as it makes the class known to createObject by name and by
    // id.
    winnt::registerSpoolerProviderClasses();
    std::unique_ptr<GObject> made(framework::createObject("GSpoolerProvider"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<GSpoolerProvider*>(made.get()), nullptr);
    std::unique_ptr<GObject> byId(framework::createObject(classid::GSpoolerProvider));
    EXPECT_NE(byId, nullptr);
}

TEST(SpoolerProvider, ServesTheRegistryThroughTheServices) {
    ScratchPrinter printer;
    GSpoolerProvider provider;
    GProviderRegistry& registry = GProviderRegistry::instance();
    DeviceOf device(printer.handle(), u"LPT1:");
    ASSERT_EQ(registry.registerProvider(&provider, platform::kBasicSpoolerName), 0);
    // The name is already taken, so the second registration answers 1, even for the same provider.
    EXPECT_EQ(registry.registerProvider(&provider, platform::kBasicSpoolerName), 1);
    // Without services there is no channel.
    EXPECT_EQ(registry.createChannel(&device, u"LPT1:", 0), nullptr);
    {
        // The services live only in this block. The channel is declared after them and so is
        // destroyed before them.
        GOSFactoryNT services;
        std::unique_ptr<GOutputChannel> channel(registry.createChannel(&device, u"ignored", 0));
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->name().str(), u"LPT1:") << "named after the device's port";
        GSpoolerChannelNT* spooler = dynamic_cast<GSpoolerChannelNT*>(channel.get());
        ASSERT_NE(spooler, nullptr);
        EXPECT_EQ(spooler->printer(), printer.handle());
        // The services are present here, so this null comes from the mask alone.
        EXPECT_EQ(registry.createChannel(&device, u"LPT1:", 4), nullptr) << "mask 4 is not offered";
    }
    // The registry is process-wide and the provider is a local, so its entry must go before the
    // provider does.
    registry.unregisterProvider(platform::kBasicSpoolerName);
}

class SpoolerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        output = printer.store() + "/job.prn";
        ASSERT_EQ(QVEng_SetPrinterOutput(printer.handle(), output.c_str()), 1);
    }
    // Runs while the printer member is still open, so its handle is valid here. The failure
    // setting takes no handle and would otherwise carry over into later tests.
    void TearDown() override {
        QVEng_FailWriteAfter(0, 0);
        QVEng_SetPrinterOutput(printer.handle(), nullptr);
    }
    std::string written() { return printer.read("job.prn"); }

    ScratchPrinter printer;
    std::string output;
};

TEST_F(SpoolerChannelTest, FirstWriteStartsTheDocument) {
    GSpoolerChannelNT channel(printer.handle(), u"FILE:");
    EXPECT_EQ(channel.isUsable(), 1);
    ASSERT_EQ(channel.open(u"doc"), 0);
    uint32_t count = 0;
    // The length is passed explicitly: the escape byte plus eight characters make 9.
    EXPECT_EQ(channel.writeBytes("\x1B%-12345X", 9, &count), 0);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(channel.state(), platform::kChannelInDocument);
    EXPECT_EQ(channel.write(RWCString("@PJL\r\n"), &count), 0);
    EXPECT_EQ(count, 6u);
    // A null pointer is accepted when the length is 0, and the count is still set.
    EXPECT_EQ(channel.writeBytes(nullptr, 0, &count), 0) << "a write of 0 bytes succeeds";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(channel.close(), 0);
    EXPECT_EQ(written(), "\x1B%-12345X@PJL\r\n");
}

TEST_F(SpoolerChannelTest, ShortAndFailedWritesAnswerFive) {
    GSpoolerChannelNT channel(printer.handle(), u"FILE:");
    ASSERT_EQ(channel.open(u"doc"), 0);
    // Lets 4 of the next 6 bytes through. The later call with 0 and 1 lets none through, and 0
    // with 0 switches the failures off.
    QVEng_FailWriteAfter(4, 0);
    uint32_t count = 0;
    EXPECT_EQ(channel.writeBytes("abcdef", 6, &count), 5);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(channel.state(), platform::kChannelInDocument) << "the channel stays in the document";
    QVEng_FailWriteAfter(0, 1);
    EXPECT_EQ(channel.writeBytes("gh", 2, &count), 5);
    EXPECT_EQ(count, 0u);
    QVEng_FailWriteAfter(0, 0);
    EXPECT_EQ(channel.writeBytes("ij", 2, &count), 0);
    // The channel does not send the rest of a short write again: "ef" and "gh" are gone, so a
    // caller has to look at the count.
    EXPECT_EQ(written(), "abcdij");
}

TEST_F(SpoolerChannelTest, StatesThatWriteNothing) {
    uint32_t count = 7;
    GSpoolerChannelNT closed(printer.handle(), u"FILE:");
    // Success here does not mean that anything was written. On a channel never opened, writeBytes
    // answers 0 with a count of 0, while write answers 1.
    EXPECT_EQ(closed.writeBytes("x", 1, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(closed.write(RWCString("y"), &count), 1) << "the base refuses a write on a closed channel";

    GSpoolerChannelNT aborted(printer.handle(), u"FILE:");
    EXPECT_EQ(aborted.open(u"doc"), 0);
    EXPECT_EQ(aborted.abort(), 0);
    EXPECT_EQ(aborted.isUsable(), 0);
    // An aborted channel likewise swallows the write and reports success; isUsable is what tells
    // the two apart.
    EXPECT_EQ(aborted.writeBytes("x", 1, &count), 0);

    GSpoolerChannelNT noPrinter(nullptr, u"FILE:");
    (void)noPrinter.open(u"doc");  // the writes below tell what it came to
    EXPECT_EQ(noPrinter.writeBytes("x", 1, &count), 1);
    // The document could not be started without a printer, so the state stays at open instead of
    // moving into the document.
    EXPECT_EQ(noPrinter.state(), platform::kChannelOpen);
    EXPECT_EQ(written(), "");
}

TEST_F(SpoolerChannelTest, EndsTheDocumentWhenDeleted) {
    {
        GSpoolerChannelNT channel(printer.handle(), u"FILE:");
        EXPECT_EQ(channel.open(u"doc"), 0);
        uint32_t count = 0;
        EXPECT_EQ(channel.writeBytes("data", 4, &count), 0);
    }
    // There is no call to close; the file is read after the block so that the destructor has
    // already run.
    EXPECT_EQ(written(), "data");
}

}  // namespace
