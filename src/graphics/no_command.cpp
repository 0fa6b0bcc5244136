/*
 * Implements a command that keeps no payload, by overriding both the check on a payload and the
 * sharing of one, and lists its class id and creator function in a class group for registration.
 */
#include "graphics/no_command.h"

#include "framework/object_registry.h"

namespace {
const framework::GClassRegistration kNoCommandClasses[] = {
    {classid::GNoCommand, "GNoCommand", &GNoCommand::createInstance},
};
framework::GClassGroup g_noCommandClasses(kNoCommandClasses);
}  // namespace

GNoCommand::GNoCommand() = default;
GNoCommand::GNoCommand(const uint32_t& id) : GCommand(id) {}
GNoCommand::GNoCommand(const GNoCommand& other) : GCommand(other) {}
GNoCommand::~GNoCommand() = default;

QV_DEFINE_PERSISTENT(GNoCommand, GCommand, classid::GNoCommand)

bool GNoCommand::equals(const GObject& other) const { return other.isA() == isA() && GCommand::equals(other); }

// Null passes, so a request to hold nothing is not a refusal.
bool GNoCommand::acceptsPayload(const GObject* p) const { return p == nullptr; }

void GNoCommand::sharePayload(GObjectPtr& p) { p.reset(); }

namespace graphics {
bool registerNoCommandClasses() { return g_noCommandClasses.registerClasses(&framework::unregisterGroup<g_noCommandClasses>); }
}  // namespace graphics
