/*
 * Files each provider under a name in linked lists chosen by its capability mask, then walks the
 * matching list to create an object, stopping at the first provider that makes one. Both lists
 * share one set of names, so registration checks the two before adding anything. Entries hold bare
 * provider pointers, so a provider must be unregistered before it is destroyed, or a later walk
 * calls through a dangling pointer. The exit callback goes through the same singleton and frees
 * entries only.
 */
#include "platform/provider_registry.h"

#include "framework/object_memory.h"
#include "platform/provider.h"
#include "platform/unicode.h"
#include "runtime/runtime.h"

using namespace platform;

// A node of one list. A provider standing in both lists has two nodes, since one pair of links can
// serve only one list.
struct GProviderRegistry::Entry : public GHeapObject {
    Entry(const char* entryName, GProvider* entryProvider) : name(entryName), provider(entryProvider) {}
    RWCString name;
    GProvider* provider;
    Entry* previous = nullptr;
    Entry* next = nullptr;
};

namespace {


void clearRegistry() { GProviderRegistry::instance().clear(); }

// Port-name prefixes and their shapes.
constexpr char kNetworkPrefix = '\\';
constexpr char kPortSuffix = ':';
constexpr const char* kParallelPrefix = "lpt";
constexpr const char* kSerialPrefix = "com";
constexpr const char* kFilePort = "file:";
constexpr std::size_t kDevicePrefixLength = 3;
constexpr std::size_t kDevicePortLength = 4;            // "LPT1"
constexpr std::size_t kDevicePortWithColonLength = 5;   // "LPT1:"

// "LPTn", "LPTn:" (any case) for the given prefix.
bool isNumberedPort(const RWCString& name, const char* prefix) {
    const std::size_t n = name.length();
    // The length test comes first so that the indexed reads stay inside the name. "LPT1" has 4
    // characters and "LPT1:" has 5; "LPT10" also has 5 but does not end in a colon, so it is no
    // match.
    if (n != kDevicePortLength && !(n == kDevicePortWithColonLength && name[n - 1] == kPortSuffix)) return false;
    if (name.subString(0, kDevicePrefixLength).compareTo(prefix, RWCString::ignoreCase) != 0) return false;
    const char digit = name[kDevicePrefixLength];
    return digit >= '0' && digit <= '9';
}

}  // namespace

GProviderRegistry& GProviderRegistry::instance() {
    static GProviderRegistry registry;
    return registry;
}

uint16_t GProviderRegistry::registerProvider(GProvider* provider, const char* name, void*) {
    if (!provider || !name) return kRegistryRefused;
    const RWCString key(name);
    if (contains(channels_, key) || contains(configurationSources_, key)) return kRegistryRefused;
    const bool offersChannels = (provider->capabilities() & kChannelCapabilityMask) != 0;
    const bool offersSources = (provider->capabilities() & kConfigurationCapabilityMask) != 0;
    Entry* channelEntry = offersChannels ? new Entry(name, provider) : nullptr;
    Entry* sourceEntry = offersSources ? new Entry(name, provider) : nullptr;
    // Both entries are made before either is linked, so running out of memory for one leaves the
    // two lists as they were.
    if ((offersChannels && !channelEntry) || (offersSources && !sourceEntry)) {
        delete channelEntry;
        delete sourceEntry;
        return kRegistryRefused;
    }
    if (channelEntry) append(channels_, channelEntry);
    if (sourceEntry) append(configurationSources_, sourceEntry);
    return kRegistryOk;
}

uint16_t GProviderRegistry::unregisterProvider(const char* name) {
    if (!name) return kRegistryOk;
    const RWCString key(name);
    // Registration refuses duplicates, so a name has at most one entry per list and one find in
    // each is enough.
    for (List* list : {&channels_, &configurationSources_}) {
        if (Entry* entry = find(*list, key)) {
            // Unlinking must come before the delete, because it reads the entry's neighbours.
            unlink(*list, entry);
            delete entry;
        }
    }
    return kRegistryOk;
}

GOutputChannel* GProviderRegistry::createChannel(GDevice* device, const RWWString& portName, uint32_t mask) {
    for (Entry* e = channels_.first; e; e = e->next) {
        // Every requested bit must be offered: mask 0x3 against capabilities 0x1 leaves 0x1, so
        // the provider is passed over. A mask of 0 passes every entry. The test reads
        // capabilities() directly, so overriding supports() alone does not change who is asked.
        if ((mask & e->provider->capabilities()) != mask) continue;
        // A null answer is not final; the walk goes on to the next provider. The provider is
        // handed the name it was registered under.
        if (GOutputChannel* channel = e->provider->createChannel(device, e->name.data(), mask, portName))
            return channel;
    }
    return nullptr;
}

GObject* GProviderRegistry::createConfigurationSource(GPrinterData* owner, const RWWString& name, uint32_t mask) {
    for (Entry* e = configurationSources_.first; e; e = e->next) {
        if ((mask & e->provider->capabilities()) != mask) continue;
        if (GObject* source = e->provider->createChannelAlt(owner, e->name.data(), mask, name)) return source;
    }
    return nullptr;
}

uint32_t GProviderRegistry::countSupporting(uint32_t mask) const {
    uint32_t n = 0;
    // A mask with bits in both halves, such as 0x10001, walks both lists, so a provider that
    // stands in both and supports it counts twice. A mask of 0 walks neither and gives 0.
    if (mask & kChannelCapabilityMask)
        for (Entry* e = channels_.first; e; e = e->next) n += e->provider->supports(mask) ? 1 : 0;
    if (mask & kConfigurationCapabilityMask)
        for (Entry* e = configurationSources_.first; e; e = e->next) n += e->provider->supports(mask) ? 1 : 0;
    return n;
}

GProvider* GProviderRegistry::findProvider(const char* name) const {
    if (!name) return nullptr;
    const RWCString key(name);
    if (Entry* e = find(channels_, key)) return e->provider;
    if (Entry* e = find(configurationSources_, key)) return e->provider;
    return nullptr;
}

int GProviderRegistry::portNameKind(const RWWString& portName) {
    RWCString name;
    wideToNarrow(portName, name);
    const std::size_t n = name.length();
    if (n >= 2 && name[0] == kNetworkPrefix && name[1] == kNetworkPrefix) return kPortNetwork;
    if (isNumberedPort(name, kParallelPrefix)) return kPortParallel;
    if (isNumberedPort(name, kSerialPrefix)) return kPortSerial;
    if (name.compareTo(kFilePort, RWCString::ignoreCase) == 0) return kPortFile;
    // This test must stay behind the numbered-port and file tests, since "LPT1:" and "FILE:" also
    // end in a colon and would be taken here.
    if (n > 0 && name[n - 1] == kPortSuffix) return kPortColonName;
    return kPortOther;
}

void GProviderRegistry::clear() {
    freeAll(channels_);
    freeAll(configurationSources_);
}

uint32_t GProviderRegistry::channelEntryCount() const { return count(channels_); }

uint32_t GProviderRegistry::configurationEntryCount() const { return count(configurationSources_); }

bool GProviderRegistry::contains(const List& list, const RWCString& name) { return find(list, name) != nullptr; }

GProviderRegistry::Entry* GProviderRegistry::find(const List& list, const RWCString& name) {
    for (Entry* e = list.first; e; e = e->next)
        if (e->name == name) return e;
    return nullptr;
}

void GProviderRegistry::append(List& list, Entry* entry) {
    // Adding at the tail keeps registration order, which decides who is asked first.
    entry->previous = list.last;
    entry->next = nullptr;
    if (list.last)
        list.last->next = entry;
    else
        list.first = entry;
    list.last = entry;
}

void GProviderRegistry::unlink(List& list, Entry* entry) {
    // A missing neighbour means the entry stands at that end, so the list's own pointer moves
    // instead. For a sole entry both ends become null.
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        list.first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        list.last = entry->previous;
    entry->previous = entry->next = nullptr;
}

void GProviderRegistry::freeAll(List& list) {
    Entry* e = list.first;
    while (e) {
        // The link is read before the delete, as the entry is gone afterwards.
        Entry* next = e->next;
        delete e;
        e = next;
    }
    list.first = list.last = nullptr;
}

uint32_t GProviderRegistry::count(const List& list) {
    uint32_t n = 0;
    for (Entry* e = list.first; e; e = e->next) ++n;
    return n;
}

namespace platform {

bool startProviderRegistry() { return runtime::atexit(&clearRegistry) == 0; }

}  // namespace platform
