/*
 * Defines the abort command, which differs from a plain GCommand in its class id and in the
 * handler it reaches.
 */
#include "graphics/job_abort.h"

#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

namespace {
const framework::GClassRegistration kJobAbortClasses[] = {
    {classid::GJobAbort, "GJobAbort", &GJobAbort::createInstance},
};
framework::GClassGroup g_jobAbortClasses(kJobAbortClasses);
}  // namespace

GJobAbort::GJobAbort() = default;
GJobAbort::GJobAbort(const uint32_t& id) : GCommand(id) {}
GJobAbort::GJobAbort(const GJobAbort& other) : GCommand(other) {}
GJobAbort::~GJobAbort() = default;

QV_DEFINE_PERSISTENT(GJobAbort, GCommand, classid::GJobAbort)

bool GJobAbort::equals(const GObject& other) const { return other.isA() == isA() && GCommand::equals(other); }

// The command passes itself and returns the peripheral's answer unchanged, so the choice of
// handler rests on this override and not on a class test in the peripheral.
uint16_t GJobAbort::accept(GPeripheral& peripheral) { return peripheral.onJobAbort(*this); }

namespace graphics {
bool registerJobAbortClasses() { return g_jobAbortClasses.registerClasses(&framework::unregisterGroup<g_jobAbortClasses>); }
}  // namespace graphics
