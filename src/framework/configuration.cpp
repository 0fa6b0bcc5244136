/*
 * Provides a composite that turns away a direct child equal to one it already holds, and a
 * registration entry through which it is made by class id. Insertion scans the children first and
 * leaves the actual adding to the base class. The stored part adds a single version word to the
 * base's.
 */
#include "framework/configuration.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kConfigurationClasses[] = {
    {classid::GConfiguration, "GConfiguration", &GConfiguration::createInstance},
};
framework::GClassGroup g_configurationClasses(kConfigurationClasses);

}  // namespace

GConfiguration::~GConfiguration() = default;

QV_DEFINE_PERSISTENT(GConfiguration, MPersistentComposite, classid::GConfiguration)
QV_DEFINE_STORED_FIELDS(GConfiguration, MPersistentComposite)

void GConfiguration::insert(GObject* object) {
    if (!object) return;
    // The caller gives the object up: if a child equals it, it is released here and the pointer
    // must not be used afterwards.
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

void GConfiguration::writeOwnFields(GFieldWriter& out) const { out.version(framework::kConfigurationVersion); }

void GConfiguration::readOwnFields(GFieldReader& in) { in.ignoredVersion(); }

namespace framework {

bool registerConfigurationClasses() { return g_configurationClasses.registerClasses(&unregisterGroup<g_configurationClasses>); }

}  // namespace framework
