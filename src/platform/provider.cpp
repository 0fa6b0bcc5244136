/*
 * Gives a provider its defaults: no capabilities and null from both factory calls, so a subclass
 * overrides capabilities() along with the factory it serves.
 */
#include "platform/provider.h"

#include "framework/fields.h"
#include "platform/platform_ids.h"

QV_DEFINE_KIND(GProvider, GObject, classid::GProvider)
QV_DEFINE_STORED_FIELDS(GProvider, GObject)

void GProvider::writeOwnFields(GFieldWriter& out) const { out.version(platform::kProviderVersion); }

void GProvider::readOwnFields(GFieldReader& in) { in.ignoredVersion(); }

GObject* GProvider::createChannelAlt(GPrinterData*, const char*, uint32_t, const RWWString&) { return nullptr; }

GOutputChannel* GProvider::createChannel(GDevice*, const char*, uint32_t, const RWWString&) { return nullptr; }

uint32_t GProvider::capabilities() const { return 0; }

int GProvider::supports(uint32_t bits) const {
    const uint32_t offered = capabilities();
    // A bit not offered changes the OR: offered 0x3 with bits 0x4 gives 0x7, so 0.
    return (bits | offered) == offered ? 1 : 0;
}
