#include "graphics/null_command.h"

#include "framework/object_registry.h"

namespace {
const framework::GClassRegistration kClasses[] = {
    {classid::GNullCommand, "GNullCommand", &GNullCommand::createInstance},
};
framework::GClassGroup g_classes(kClasses);
}  // namespace

GNullCommand::GNullCommand() = default;
GNullCommand::GNullCommand(const uint32_t& id) : GCommand(id) {}
GNullCommand::GNullCommand(GObject* payload, const uint32_t& id) : GCommand(payload, id) {}
GNullCommand::GNullCommand(const GNullCommand& other) : GCommand(other) {}
GNullCommand::~GNullCommand() = default;

GObject* GNullCommand::newSpecies() const { return new GNullCommand; }
GObject* GNullCommand::copy() const { return new GNullCommand(*this); }
RWCollectableId GNullCommand::isA() const { return classid::GNullCommand; }

bool GNullCommand::isKindOf(RWCollectableId classId) const {
    return classId == classid::GNullCommand || GCommand::isKindOf(classId);
}

bool GNullCommand::equals(const GObject& other) const { return other.isA() == isA() && GCommand::equals(other); }

RWCollectable* GNullCommand::createInstance() { return new GNullCommand; }

namespace graphics {
bool registerNullCommandClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }
}  // namespace graphics
