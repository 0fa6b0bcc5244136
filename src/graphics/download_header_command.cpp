/*
 * Carries a single number, the header's kind, to the peripheral's onDownloadHeader and through the
 * stored form. The fields are written and read in the same order, version before kind, and a
 * change to one side needs the same change on the other.
 */
#include "graphics/download_header_command.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

namespace {

const framework::GClassRegistration kDownloadHeaderCommandClasses[] = {
    {classid::GDownloadHeaderCommand, "GDownloadHeaderCommand", &GDownloadHeaderCommand::createInstance},
};
// Passed to unregisterGroup as a template argument, so it must be an object with static storage
// duration, not a local.
framework::GClassGroup g_downloadHeaderCommandClasses(kDownloadHeaderCommandClasses);

}  // namespace

GDownloadHeaderCommand::GDownloadHeaderCommand() = default;
GDownloadHeaderCommand::GDownloadHeaderCommand(const uint32_t& id) : GCommand(id) {}
GDownloadHeaderCommand::GDownloadHeaderCommand(int32_t kind, const uint32_t& id) : GCommand(id), kind_(kind) {}
GDownloadHeaderCommand::GDownloadHeaderCommand(const GDownloadHeaderCommand& other)
    : GCommand(other), kind_(other.kind_) {}
GDownloadHeaderCommand::~GDownloadHeaderCommand() = default;

QV_DEFINE_PERSISTENT(GDownloadHeaderCommand, GCommand, classid::GDownloadHeaderCommand)
QV_DEFINE_STORED_FIELDS(GDownloadHeaderCommand, GCommand)

bool GDownloadHeaderCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class ids are compared first, which is what makes the static_cast below valid.
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    return kind_ == static_cast<const GDownloadHeaderCommand&>(other).kind_;
}

void GDownloadHeaderCommand::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kDownloadHeaderVersion);
    out.i32(kind_);
}

void GDownloadHeaderCommand::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // An unknown version ends the read before the kind, which then keeps its value, 0 in a newly
    // made command.
    if (!in.version(version) || version != graphics::kDownloadHeaderVersion) return;
    int32_t kind = 0;
    if (in.i32(kind)) kind_ = kind;
}

uint16_t GDownloadHeaderCommand::accept(GPeripheral& peripheral) { return peripheral.onDownloadHeader(*this); }

namespace graphics {
bool registerDownloadHeaderCommandClasses() {
    return g_downloadHeaderCommandClasses.registerClasses(&framework::unregisterGroup<g_downloadHeaderCommandClasses>);
}
}  // namespace graphics
