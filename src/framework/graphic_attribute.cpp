#include "framework/graphic_attribute.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"

RWCollectableId GGraphicAttribute::isA() const { return classid::GGraphicAttribute; }

bool GGraphicAttribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GGraphicAttribute || GEnableable::isKindOf(classId);
}

bool GGraphicAttribute::equals(const GObject& other) const { return GObject::equals(other); }

uint32_t GGraphicAttribute::binaryStoreSize() const {
    return GEnableable::binaryStoreSize() + sizeof(uint32_t);
}

void GGraphicAttribute::saveGuts(RWvostream& stream) const {
    GEnableable::saveGuts(stream);
    stream << framework::kGraphicAttributeVersion;
}

void GGraphicAttribute::saveGuts(RWFile& file) const {
    GEnableable::saveGuts(file);
    file.Write(framework::kGraphicAttributeVersion);
}

void GGraphicAttribute::restoreGuts(RWvistream& stream) {
    GEnableable::restoreGuts(stream);
    uint32_t version = 0;
    stream >> version;
}

void GGraphicAttribute::restoreGuts(RWFile& file) {
    GEnableable::restoreGuts(file);
    uint32_t version = 0;
    file.Read(version);
}
