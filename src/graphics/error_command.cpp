/*
 * Pairs a handler's status code with the command that failed and takes both to the peripheral's
 * onError. The failed command is held by a counted handle, so copies of the error point to the
 * same object, and equals relies on that identity. In the stored form a flag tells the reader
 * whether a command record follows.
 */
#include "graphics/error_command.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

const framework::GClassRegistration kErrorCommandClasses[] = {
    {classid::GErrorCommand, "GErrorCommand", &GErrorCommand::createInstance},
};
framework::GClassGroup g_errorCommandClasses(kErrorCommandClasses);

}  // namespace

GErrorCommand::GErrorCommand() = default;

GErrorCommand::GErrorCommand(const uint32_t& id) : GCommand(id) {}

GErrorCommand::GErrorCommand(uint16_t code, GCommand* failed, const uint32_t& id)
    : GCommand(id), errorCode_(code), failedCommand_(failed) {}

GErrorCommand::GErrorCommand(const GErrorCommand& other)
    : GCommand(other), errorCode_(other.errorCode_), failedCommand_(other.failedCommand_) {}

GErrorCommand::~GErrorCommand() = default;

QV_DEFINE_PERSISTENT(GErrorCommand, GCommand, classid::GErrorCommand)
QV_DEFINE_STORED_FIELDS(GErrorCommand, GCommand)

bool GErrorCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& error = static_cast<const GErrorCommand&>(other);
    // Pointers are compared, not contents: two errors whose failed commands are equal but separate
    // objects differ, while a copy still matches its source here.
    return errorCode_ == error.errorCode_ && failedCommand_.get() == error.failedCommand_.get();
}

// Version, code and presence flag, then the failed command's record.
void GErrorCommand::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kErrorCommandVersion);
    out.u16(errorCode_);
    // The flag must agree with what follows, since the reader asks for a record on anything but
    // the no-command value.
    if (failedCommand_) {
        out.i32(graphics::kFailedCommandStored);
        out.object(failedCommand_.get());
    } else {
        out.i32(graphics::kNoFailedCommandStored);
    }
}

void GErrorCommand::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kErrorCommandVersion) return;
    uint16_t code = 0;
    int32_t present = 0;
    // Code and flag are both read before a member changes, so a record cut short here leaves the
    // error as it was.
    if (!in.u16(code) || !in.i32(present)) return;
    errorCode_ = code;
    // Dropped before the flag is tested, so an object that held a command ends up with none when
    // none was stored.
    failedCommand_.reset();
    if (present == graphics::kNoFailedCommandStored) return;
    failedCommand_.assign(in.objectAs<GCommand>());
}

uint16_t GErrorCommand::accept(GPeripheral& peripheral) { return peripheral.onError(*this); }

namespace graphics {
bool registerErrorCommandClasses() { return g_errorCommandClasses.registerClasses(&framework::unregisterGroup<g_errorCommandClasses>); }
}  // namespace graphics
