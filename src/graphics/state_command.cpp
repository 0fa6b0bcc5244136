/*
 * Builds the two page boundary commands on a common base whose constructors pass the payload
 * through pagePayload, so a command built without a state still gets a GState filed under the page
 * sub-state id. The base also narrows what may become the payload and relabels it. The two
 * subclasses add only constructors and the peripheral callback their accept picks. A class table
 * offers both to the registry once registerStateCommandClasses is called.
 */
#include "graphics/state_command.h"

#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/peripheral.h"

namespace {

// Only the two page commands are listed; GStateCommand is declared with QV_KIND, not
// QV_PERSISTENT, and has no entry.
const framework::GClassRegistration kStateCommandClasses[] = {
    {classid::GPageStart, "GPageStart", &GPageStart::createInstance},
    {classid::GPageEnd, "GPageEnd", &GPageEnd::createInstance},
};
framework::GClassGroup g_stateCommandClasses(kStateCommandClasses);

// The payload a state command starts with: the given state relabelled, or
// a new empty one.
GState* pagePayload(GState* given) {
    GState* state = given ? given : new GState(graphics::kPageStateId);
    // A given state is renumbered in place, so the caller's object itself changes id. The test
    // covers a new that yields null.
    if (state) state->setId(graphics::kPageStateId);
    return state;
}

}  // namespace

// --- GStateCommand -------------------------------------------------------------------

GStateCommand::GStateCommand(const uint32_t& id) : GCommand(id) { adoptPayload(pagePayload(nullptr)); }

GStateCommand::GStateCommand(GState* payload, const uint32_t& id) : GCommand(id) {
    adoptPayload(pagePayload(payload));
}

// A copy does not go through pagePayload: its payload is left to GCommand's copy constructor.
GStateCommand::GStateCommand(const GStateCommand& other) : GCommand(other) {}

GStateCommand::~GStateCommand() = default;

QV_DEFINE_KIND(GStateCommand, GCommand, classid::GStateCommand)

bool GStateCommand::equals(const GObject& other) const {
    // The class test keeps a page start from equalling a page end with the same payload.
    return other.isA() == isA() && GCommand::equals(other);
}

bool GStateCommand::acceptsPayload(const GObject* p) const { return p && p->isKindOf(classid::GState); }

void GStateCommand::preparePayload(GObject& p) { p.setId(graphics::kPageStateId); }

// --- GPageStart ----------------------------------------------------------------------

GPageStart::GPageStart() = default;
GPageStart::GPageStart(const uint32_t& id) : GStateCommand(id) {}
GPageStart::GPageStart(GState* attributes, const uint32_t& id) : GStateCommand(attributes, id) {}
GPageStart::GPageStart(const GPageStart& other) : GStateCommand(other) {}
GPageStart::~GPageStart() = default;

QV_DEFINE_PERSISTENT(GPageStart, GStateCommand, classid::GPageStart)

uint16_t GPageStart::accept(GPeripheral& peripheral) { return peripheral.onPageStart(*this); }

// --- GPageEnd ------------------------------------------------------------------------

GPageEnd::GPageEnd() = default;
GPageEnd::GPageEnd(const uint32_t& id) : GStateCommand(id) {}
GPageEnd::GPageEnd(GState* attributes, const uint32_t& id) : GStateCommand(attributes, id) {}
GPageEnd::GPageEnd(const GPageEnd& other) : GStateCommand(other) {}
GPageEnd::~GPageEnd() = default;

QV_DEFINE_PERSISTENT(GPageEnd, GStateCommand, classid::GPageEnd)

uint16_t GPageEnd::accept(GPeripheral& peripheral) { return peripheral.onPageEnd(*this); }

namespace graphics {
bool registerStateCommandClasses() { return g_stateCommandClasses.registerClasses(&framework::unregisterGroup<g_stateCommandClasses>); }
}  // namespace graphics
