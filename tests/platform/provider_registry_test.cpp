// Providers and the provider registry: the two lists, duplicate names, mask
// filtering and registration order, and port-name kinds.
#include "classlib/bstream.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "platform/output_channel.h"
#include "platform/platform_ids.h"
#include "platform/provider.h"
#include "platform/provider_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;

// No objects exist at these two addresses. The fakes compare the pointers, and the registry must
// pass them on unread; dereferencing one on the way would crash the test.
GDevice* const kDevice = reinterpret_cast<GDevice*>(0x1000);
GPrinterData* const kOwner = reinterpret_cast<GPrinterData*>(0x2000);

// One request as a provider received it. The entries stand in the order of asking, which is what
// the tests on registration order compare.
struct Call {
    std::string provider;
    std::string registeredName;
    uint32_t mask;
    std::u16string port;
};

// A provider with a fixed mask that records every request and makes a
// channel (or a configuration source) only when told to.
class FakeProvider : public GProvider {
public:
    // The log belongs to the fixture and is shared by the providers of a test, so their requests
    // form one sequence.
    FakeProvider(std::string label, uint32_t caps, bool makes, std::vector<Call>* log)
        : label(std::move(label)), caps(caps), makes(makes), log(log) {}
    uint32_t capabilities() const override { return caps; }
    // name is the name the registry holds for the provider, not its label. Logging both shows
    // which one was passed.
    GOutputChannel* createChannel(GDevice* device, const char* name, uint32_t mask, const RWWString& port) override {
        EXPECT_EQ(device, kDevice);
        log->push_back({label, name, mask, port.str()});
        // The channel carries the provider's label as its name, so a test can read from the result
        // who served. The caller owns the channel.
        return makes ? new GOutputChannel(RWWString::fromAscii(label.c_str())) : nullptr;
    }
    // The registry's createConfigurationSource ends up here, with the owner in place of the
    // device.
    GObject* createChannelAlt(GPrinterData* owner, const char* name, uint32_t mask, const RWWString& n) override {
        EXPECT_EQ(owner, kOwner);
        log->push_back({label, name, mask, n.str()});
        return makes ? new GObject(7) : nullptr;
    }

    std::string label;
    uint32_t caps;
    bool makes;
    std::vector<Call>* log;
};

// Every test leaves the registry as it found it.
class ProviderRegistryTest : public ::testing::Test {
protected:
    // add records a name even when its registration is refused, so this loop may unregister a name
    // twice. The second time finds nothing, answers kRegistryOk and changes nothing. The fakes are
    // still alive here, because the fixture's members are destroyed after TearDown.
    void TearDown() override {
        for (const std::string& name : registered) registry.unregisterProvider(name.c_str());
        EXPECT_EQ(registry.channelEntryCount(), baseChannels);
        EXPECT_EQ(registry.configurationEntryCount(), baseSources);
    }
    FakeProvider& make(const char* label, uint32_t caps, bool makes) {
        // The unique_ptr keeps a provider at its address when the vector grows; the registry and
        // the tests hold plain pointers and references to it.
        providers.push_back(std::make_unique<FakeProvider>(label, caps, makes, &log));
        return *providers.back();
    }
    uint16_t add(FakeProvider& provider, const std::string& name) {
        registered.push_back(name);
        return registry.registerProvider(&provider, name.c_str());
    }
    std::vector<std::string> askedProviders() const {
        std::vector<std::string> labels;
        for (const Call& c : log) labels.push_back(c.provider);
        return labels;
    }

    // The registry is shared by the whole process and may already hold entries, so the tests
    // compare with the counts taken here. It must be declared before the two counts, whose
    // initialisers use it.
    GProviderRegistry& registry = GProviderRegistry::instance();
    uint32_t baseChannels = registry.channelEntryCount();
    uint32_t baseSources = registry.configurationEntryCount();
    std::vector<std::unique_ptr<FakeProvider>> providers;
    std::vector<std::string> registered;
    std::vector<Call> log;
};

TEST_F(ProviderRegistryTest, InstanceIsOneObject) {
    EXPECT_EQ(&GProviderRegistry::instance(), &registry);
}

TEST_F(ProviderRegistryTest, ANameIsRegisteredOnce) {
    FakeProvider& first = make("first", 3, true);
    FakeProvider& second = make("second", 3, true);
    EXPECT_EQ(add(first, kBasicSpoolerName), kRegistryOk);
    // The refusal leaves the first entry in place: the lookup still finds first, and the count has
    // risen by one only.
    EXPECT_EQ(add(second, kBasicSpoolerName), kRegistryRefused);
    EXPECT_EQ(registry.findProvider(kBasicSpoolerName), &first);
    EXPECT_EQ(registry.channelEntryCount(), baseChannels + 1);

    // Names compare exactly: case and length count.
    EXPECT_EQ(add(second, "basic spooler"), kRegistryOk);
    EXPECT_EQ(add(second, "Basic Spooler "), kRegistryOk);

    // A name taken in the configuration-source list is refused too.
    FakeProvider& source = make("source", 0x10000, true);
    EXPECT_EQ(add(source, "Source"), kRegistryOk);
    // first offers only channel bits and "Source" sits only in the other list, so this refusal
    // shows that a name is unique across both lists.
    EXPECT_EQ(add(first, "Source"), kRegistryRefused);
}

TEST_F(ProviderRegistryTest, MaskDecidesTheLists) {
    struct Row {
        uint32_t caps;
        uint32_t channels;
        uint32_t sources;
    };
    // Bits below 0x10000 put a provider in the channel list, bits from 0x10000 up in the
    // configuration-source list. 0x10003 has both and enters both; 0 enters neither, yet its
    // registration is answered with kRegistryOk.
    const Row rows[] = {{0, 0, 0}, {1, 1, 0}, {0x8000, 1, 0}, {0x10000, 0, 1}, {0x80000000u, 0, 1}, {0x10003, 1, 1}};
    int n = 0;
    for (const Row& r : rows) {
        FakeProvider& p = make("p", r.caps, false);
        // Taken anew for each row, because the providers of earlier rows stay registered until
        // TearDown.
        const uint32_t channels = registry.channelEntryCount();
        const uint32_t sources = registry.configurationEntryCount();
        EXPECT_EQ(add(p, "mask " + std::to_string(n++)), kRegistryOk);
        EXPECT_EQ(registry.channelEntryCount() - channels, r.channels) << std::hex << r.caps;
        EXPECT_EQ(registry.configurationEntryCount() - sources, r.sources) << std::hex << r.caps;
    }
}

TEST_F(ProviderRegistryTest, RefusesNullProviderAndName) {
    FakeProvider& p = make("p", 1, false);
    EXPECT_EQ(registry.registerProvider(nullptr, "x"), kRegistryRefused);
    EXPECT_EQ(registry.registerProvider(&p, nullptr), kRegistryRefused);
    EXPECT_EQ(registry.findProvider(nullptr), nullptr);
    // A null name is treated like an unknown one: nothing is removed and the answer is
    // kRegistryOk.
    EXPECT_EQ(registry.unregisterProvider(nullptr), kRegistryOk);
}

TEST_F(ProviderRegistryTest, ChannelComesFromTheFirstProviderThatOffersTheMaskAndMakesOne) {
    FakeProvider& a = make("a", 1, false);  // offers bit 1 but makes nothing
    FakeProvider& b = make("b", 2, true);   // lacks bit 1
    FakeProvider& c = make("c", 3, true);   // serves
    FakeProvider& d = make("d", 1, true);   // never asked: c served first
    ASSERT_EQ(add(a, "A"), kRegistryOk);
    ASSERT_EQ(add(b, "B"), kRegistryOk);
    ASSERT_EQ(add(c, "C"), kRegistryOk);
    ASSERT_EQ(add(d, "D"), kRegistryOk);

    // The search follows registration order. a offers bit 1, is asked and answers null; b lacks
    // the bit and is passed over without a call; c makes the channel and ends the search before d.
    std::unique_ptr<GOutputChannel> channel(registry.createChannel(kDevice, RWWString(u"LPT1:"), 1));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->name(), RWWString(u"c"));
    EXPECT_EQ(askedProviders(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(log[1].registeredName, "C");
    EXPECT_EQ(log[1].mask, 1u);
    EXPECT_EQ(log[1].port, u"LPT1:");

    // Mask 0: every provider of the list in turn until one makes a channel.
    log.clear();
    // Every mask contains the empty mask, so b, passed over before, is now asked after a declines,
    // and it serves.
    channel.reset(registry.createChannel(kDevice, RWWString(u"FILE:"), 0));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->name(), RWWString(u"b"));
    EXPECT_EQ(askedProviders(), (std::vector<std::string>{"a", "b"}));

    // A mask nobody offers in full.
    log.clear();
    // None of the four has this bit, so the null comes from the mask filter and not from a
    // provider that declined.
    EXPECT_EQ(registry.createChannel(kDevice, RWWString(u"x"), 4), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(ProviderRegistryTest, UnregisteringRemovesFromBothListsAndKeepsTheProvider) {
    // 0x10001 has a bit for each list, so one registration makes two entries and one
    // unregistration has to take out both.
    FakeProvider& both = make("both", 0x10001, true);
    FakeProvider& other = make("other", 1, true);
    ASSERT_EQ(add(both, "Both"), kRegistryOk);
    ASSERT_EQ(add(other, "Other"), kRegistryOk);
    EXPECT_EQ(registry.unregisterProvider("Both"), kRegistryOk);
    EXPECT_EQ(registry.findProvider("Both"), nullptr);
    EXPECT_EQ(registry.configurationEntryCount(), baseSources);
    // The call shows that the registry dropped its pointer without deleting the provider, which
    // the fixture owns.
    EXPECT_EQ(both.capabilities(), 0x10001u);  // still alive
    EXPECT_EQ(registry.unregisterProvider("Both"), kRegistryOk);  // again: nothing to do

    std::unique_ptr<GOutputChannel> channel(registry.createChannel(kDevice, RWWString(u"p"), 1));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(askedProviders(), (std::vector<std::string>{"other"}));

    // The name is free again.
    EXPECT_EQ(add(other, "Both"), kRegistryOk);
}

TEST_F(ProviderRegistryTest, ConfigurationSourcesComeFromTheirOwnList) {
    FakeProvider& channelsOnly = make("channels", 3, true);
    ASSERT_EQ(add(channelsOnly, "Channels"), kRegistryOk);
    // Mask 3 keeps this provider out of the configuration-source list, so it is not asked although
    // it would make a source.
    EXPECT_EQ(registry.createConfigurationSource(kOwner, RWWString(u"port"), kConfigurationSourceCapability), nullptr);
    EXPECT_TRUE(log.empty());

    FakeProvider& declines = make("declines", 0x10000, false);
    // Its high bit puts it in the right list, but it is not the bit requested, so it is skipped
    // unasked.
    FakeProvider& wrongBit = make("wrongBit", 0x20000, true);
    // Has the requested bit and one more; the extra bit does not stand in the way.
    FakeProvider& serves = make("serves", 0x30000, true);
    ASSERT_EQ(add(declines, "Declines"), kRegistryOk);
    ASSERT_EQ(add(wrongBit, "WrongBit"), kRegistryOk);
    ASSERT_EQ(add(serves, "Serves"), kRegistryOk);
    std::unique_ptr<GObject> source(
        registry.createConfigurationSource(kOwner, RWWString(u"port"), kConfigurationSourceCapability));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(askedProviders(), (std::vector<std::string>{"declines", "serves"}));
    EXPECT_EQ(log[1].registeredName, "Serves");
    EXPECT_EQ(log[1].port, u"port");
}

TEST_F(ProviderRegistryTest, CountSupportingLooksInTheListsTheMaskNames) {
    FakeProvider& one = make("one", 1, false);
    FakeProvider& three = make("three", 3, false);
    FakeProvider& mixed = make("mixed", 0x10001, false);
    FakeProvider& source = make("source", 0x10000, false);
    // The first element is spelled as std::pair to fix the element type of the list; the other
    // braces are converted to it.
    for (auto [p, name] : {std::pair{&one, "One"}, {&three, "Three"}, {&mixed, "Mixed"}, {&source, "Source"}})
        ASSERT_EQ(add(*p, name), kRegistryOk);
    const uint32_t before1 = baseChannels;  // nothing else in the lists offers what these masks ask
    // Three of the four sit in the channel list. source has a high bit only and is in the other
    // one.
    ASSERT_EQ(before1, registry.channelEntryCount() - 3);
    EXPECT_EQ(registry.countSupporting(1), 3u);        // one, three, mixed
    EXPECT_EQ(registry.countSupporting(2), 1u);        // three
    EXPECT_EQ(registry.countSupporting(0x10000), 2u);  // mixed, source
    // The mask names both lists, and both are searched. Only mixed has both bits, and it is
    // counted once per list, hence 2; one, three and source each lack a bit.
    EXPECT_EQ(registry.countSupporting(0x10001), 2u);  // mixed in both lists
    // supports(0) is true, but a mask without bits selects no list to count in. createChannel
    // differs here: with mask 0 it does walk the channel list.
    EXPECT_EQ(registry.countSupporting(0), 0u);        // names no list
}

TEST_F(ProviderRegistryTest, FindProviderLooksInTheChannelListFirst) {
    FakeProvider& source = make("source", 0x10000, false);
    ASSERT_EQ(add(source, "Source"), kRegistryOk);
    // The name is in the configuration-source list alone, so the search must go on there when the
    // channel list has no match.
    EXPECT_EQ(registry.findProvider("Source"), &source);
    EXPECT_EQ(registry.findProvider("Missing"), nullptr);
}

// --- Port names -------------------------------------------------------------------------------

TEST(PortNameKind, Table) {
    struct Row {
        const char16_t* name;
        int kind;
    };
    // Two leading backslashes mean a network name; one is not enough. LPT and COM match in either
    // case with a single digit, an optional colon and nothing after it. The other names, apart
    // from FILE:, are told apart by their last character: lpt10: and LPTX: end in a colon and are
    // colon names, lpt10 and LPT1X are not.
    const Row rows[] = {
        {u"\\\\server\\printer", kPortNetwork},
        {u"\\\\", kPortNetwork},
        {u"LPT1:", kPortParallel},
        {u"lpt1", kPortParallel},
        {u"LpT9:", kPortParallel},
        {u"lpt10", kPortOther},
        {u"lpt10:", kPortColonName},
        {u"LPTX:", kPortColonName},
        {u"LPT1X", kPortOther},
        {u"COM2:", kPortSerial},
        {u"com3", kPortSerial},
        {u"FILE:", kPortFile},
        {u"file:", kPortFile},
        {u"NUL:", kPortColonName},
        {u"Ne00:", kPortColonName},
        {u":", kPortColonName},
        {u"MyPrinter", kPortOther},
        {u"\\server", kPortOther},
        {u"", kPortOther},
        {u"d\u00e9j\u00e0:", kPortColonName},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GProviderRegistry::portNameKind(RWWString(r.name)), r.kind) << RWWString(r.name).toAscii();
}

// --- The provider base ------------------------------------------------------------------------

class MaskProvider : public GProvider {
public:
    // Overrides the mask and nothing else, so supports and the stored form tested through it are
    // the base class's.
    explicit MaskProvider(uint32_t caps) : caps(caps) {}
    uint32_t capabilities() const override { return caps; }
    uint32_t caps;
};

TEST(Provider, SupportsAsksForEveryRequestedBit) {
    MaskProvider spooler(3);
    EXPECT_EQ(spooler.supports(1), 1);
    EXPECT_EQ(spooler.supports(2), 1);
    EXPECT_EQ(spooler.supports(3), 1);
    EXPECT_EQ(spooler.supports(4), 0);
    // 5 asks for bits 4 and 1. The provider has 1 but not 4, and a partial match is not enough.
    EXPECT_EQ(spooler.supports(5), 0);
    // No bit is asked for, so none is missing.
    EXPECT_EQ(spooler.supports(0), 1);
}

TEST(Provider, BaseDefaultsAndKind) {
    GProvider base;
    EXPECT_EQ(base.capabilities(), 0u);
    // Null is the declining answer, the one that lets the registry go on to the next provider.
    EXPECT_EQ(base.createChannel(kDevice, "x", 0, RWWString(u"p")), nullptr);
    EXPECT_EQ(base.createChannelAlt(kOwner, "x", 0, RWWString(u"p")), nullptr);
    EXPECT_EQ(base.isA(), classid::GProvider);
    EXPECT_TRUE(base.isKindOf(classid::GProvider));
    EXPECT_TRUE(base.isKindOf(classid::GObject));
    EXPECT_FALSE(base.isKindOf(classid::GSpoolerProvider));
    // copy answers null, so code that copies objects through GObject has to expect that for a
    // provider.
    EXPECT_EQ(base.copy(), nullptr);
}

TEST(Provider, StoredFormIsTheRootAndAVersionWordThatIsNotChecked) {
    MaskProvider provider(3);
    provider.setId(12);
    // Sixteen bytes: the version word starts at 12, so the root's part, with the id at byte 4,
    // takes the first twelve.
    EXPECT_EQ(provider.binaryStoreSize(), 16u);
    RWMemorySink sink;
    RWbostream out(sink);
    provider.saveGuts(out);
    std::vector<uint8_t> bytes = sink.bytes();
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[4], 12);
    EXPECT_EQ(bytes[12], 1);  // the version word

    bytes[12] = 9;  // any version is read
    MaskProvider restored(0);
    RWbistream in(bytes.data(), bytes.size());
    // The changed version must neither fail the stream nor keep the id from being read.
    restored.restoreGuts(in);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(restored.id(), 12u);
}

}  // namespace
