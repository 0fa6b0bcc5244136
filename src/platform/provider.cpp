#include "platform/provider.h"

#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "platform/platform_ids.h"

RWCollectableId GProvider::isA() const { return classid::GProvider; }

bool GProvider::isKindOf(RWCollectableId classId) const {
    return classId == classid::GProvider || GObject::isKindOf(classId);
}

uint32_t GProvider::binaryStoreSize() const { return GObject::binaryStoreSize() + sizeof(uint32_t); }

void GProvider::saveGuts(RWvostream& stream) const {
    GObject::saveGuts(stream);
    rwSaveVersion(stream, platform::kProviderVersion);
}

void GProvider::saveGuts(RWFile& file) const {
    GObject::saveGuts(file);
    rwSaveVersion(file, platform::kProviderVersion);
}

void GProvider::restoreGuts(RWvistream& stream) {
    GObject::restoreGuts(stream);
    uint32_t version = 0;
    rwRestoreVersion(stream, version);
}

void GProvider::restoreGuts(RWFile& file) {
    GObject::restoreGuts(file);
    uint32_t version = 0;
    rwRestoreVersion(file, version);
}

GObject* GProvider::createChannelAlt(GPrinterData*, const char*, uint32_t, const RWWString&) { return nullptr; }

GOutputChannel* GProvider::createChannel(GDevice*, const char*, uint32_t, const RWWString&) { return nullptr; }

uint32_t GProvider::capabilities() const { return 0; }

int GProvider::supports(uint32_t bits) const {
    const uint32_t offered = capabilities();
    return (bits | offered) == offered ? 1 : 0;
}
