#include "framework/enableable.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"

RWCollectableId GEnableable::isA() const { return classid::GEnableable; }

bool GEnableable::isKindOf(RWCollectableId classId) const {
    return classId == classid::GEnableable || classId == classid::GObject;
}

bool GEnableable::equals(const GObject& other) const { return GObject::equals(other); }

uint32_t GEnableable::binaryStoreSize() const {
    return GObject::binaryStoreSize() + sizeof(uint32_t) + sizeof(int32_t);
}

void GEnableable::saveGuts(RWvostream& stream) const {
    GObject::saveGuts(stream);
    stream << framework::kEnableableVersion << enabled_;
}

void GEnableable::saveGuts(RWFile& file) const {
    GObject::saveGuts(file);
    file.Write(framework::kEnableableVersion);
    file.Write(enabled_);
}

void GEnableable::restoreGuts(RWvistream& stream) {
    GObject::restoreGuts(stream);
    uint32_t version = 0;
    stream >> version;
    if (!stream.good() || version != framework::kEnableableVersion) return;
    int32_t flag = 0;
    stream >> flag;
    if (stream.good()) enabled_ = flag;
}

void GEnableable::restoreGuts(RWFile& file) {
    GObject::restoreGuts(file);
    uint32_t version = 0;
    if (!file.Read(version) || version != framework::kEnableableVersion) return;
    int32_t flag = 0;
    if (file.Read(flag)) enabled_ = flag;
}

int32_t GEnableable::assign(const GEnableable& other) {
    if (!differs(other)) return 0;
    setId(other.id());
    setSerialNumber(other.serialNumber());
    enabled_ = other.enabled_;
    return enabled_;
}

uint16_t GEnableable::accept(GPeripheral&) { return 0; }
