// GProviderRegistry: the driver's one registry of named providers. It keeps
// two lists in registration order: the channel list (providers offering a
// bit among the low 16 of their capability mask) and the configuration-
// source list (providers offering a bit above them); a provider may stand
// in both. Each entry owns a copy of its name, never the provider.
//
// The registry is changed only while the driver is enabled or disabled, so
// lookups take no lock. Its lists are emptied by an exit callback of the
// run time (startProviderRegistry registers it).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "platform/platform_ids.h"

class GDevice;
class GObject;
class GOutputChannel;
class GPrinterData;
class GProvider;

class GProviderRegistry {
public:
    static GProviderRegistry& instance();

    // 0 registered; 1 refused: a null provider or name, a name already in
    // either list (compared exactly), or no memory for the entries. The
    // reserved argument is not read.
    uint16_t registerProvider(GProvider* provider, const char* name, void* reserved = nullptr);
    // Unlinks and frees the entries of that name in both lists (not the
    // provider). Answers 0.
    uint16_t unregisterProvider(const char* name);

    // Asks, in registration order, every provider of the channel list that
    // offers all bits of the mask; the first channel made is answered (the
    // caller owns it), null when none.
    GOutputChannel* createChannel(GDevice* device, const RWWString& portName, uint32_t mask);
    // The same walk over the configuration-source list.
    GObject* createConfigurationSource(GPrinterData* owner, const RWWString& name, uint32_t mask);
    // Providers whose supports(mask) is nonzero: those of the channel list
    // when the mask has a low-16 bit, plus those of the configuration-source
    // list when it has a higher bit.
    uint32_t countSupporting(uint32_t mask) const;
    // The provider of the first entry of that name, channel list first.
    GProvider* findProvider(const char* name) const;

    // The kind of a port name (platform::kPort*): 5 "\\server\printer",
    // 3 "LPTn"/"LPTn:", 4 "COMn"/"COMn:", 2 "FILE:", 1 any other name
    // ending in ':', else 0. Letters compare without regard to case.
    static int portNameKind(const RWWString& portName);

    // Frees every entry of both lists.
    void clear();
    // Entries of each list, for tests.
    uint32_t channelEntryCount() const;
    uint32_t configurationEntryCount() const;

private:
    struct Entry;
    struct List {
        Entry* first = nullptr;
        Entry* last = nullptr;
    };

    GProviderRegistry() = default;
    static bool contains(const List& list, const RWCString& name);
    static Entry* find(const List& list, const RWCString& name);
    static void append(List& list, Entry* entry);
    static void unlink(List& list, Entry* entry);
    static void freeAll(List& list);
    static uint32_t count(const List& list);

    List channels_;
    List configurationSources_;
};

namespace platform {
// The platform layer's start-up step for the registry: registers the exit
// callback that empties it at driver disable. Answers false when that
// callback cannot be registered.
bool startProviderRegistry();
}  // namespace platform
