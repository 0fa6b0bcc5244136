#include "framework/configuration.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

const framework::GClassRegistration kClasses[] = {
    {classid::GConfiguration, "GConfiguration", &GConfiguration::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

GConfiguration::~GConfiguration() = default;

GObject* GConfiguration::newSpecies() const { return new GConfiguration; }

GObject* GConfiguration::copy() const { return new GConfiguration(*this); }

RWCollectableId GConfiguration::isA() const { return classid::GConfiguration; }

bool GConfiguration::isKindOf(RWCollectableId classId) const {
    return classId == classid::GConfiguration || MPersistentComposite::isKindOf(classId);
}

void GConfiguration::insert(GObject* object) {
    if (!object) return;
    if (object->isA() != classid::GConfiguration) {
        for (uint32_t i = 0; i < children().count(); ++i) {
            const GObject* child = children().at(i);
            if (child && object->equals(*child)) {
                framework::releaseObject(object);
                return;
            }
        }
    }
    MPersistentComposite::insert(object);
}

uint32_t GConfiguration::binaryStoreSize() const {
    return MPersistentComposite::binaryStoreSize() + sizeof(uint32_t);
}

void GConfiguration::saveGuts(RWvostream& stream) const {
    MPersistentComposite::saveGuts(stream);
    framework::stored::putVersion(stream, framework::kConfigurationVersion);
}

void GConfiguration::saveGuts(RWFile& file) const {
    MPersistentComposite::saveGuts(file);
    framework::stored::putVersion(file, framework::kConfigurationVersion);
}

void GConfiguration::restoreGuts(RWvistream& stream) {
    MPersistentComposite::restoreGuts(stream);
    uint32_t version = 0;
    framework::stored::getVersion(stream, version);  // read and ignored
}

void GConfiguration::restoreGuts(RWFile& file) {
    MPersistentComposite::restoreGuts(file);
    uint32_t version = 0;
    framework::stored::getVersion(file, version);  // read and ignored
}

RWCollectable* GConfiguration::createInstance() { return new GConfiguration; }

namespace framework {

bool registerConfigurationClasses() { return g_classes.registerClasses(&unregisterGroup<g_classes>); }

}  // namespace framework
