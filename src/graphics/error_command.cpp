#include "graphics/error_command.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GErrorCommand, "GErrorCommand", &GErrorCommand::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

GErrorCommand::GErrorCommand() = default;

GErrorCommand::GErrorCommand(const uint32_t& id) : GCommand(id) {}

GErrorCommand::GErrorCommand(uint16_t code, GCommand* failed, const uint32_t& id)
    : GCommand(id), errorCode_(code), failedCommand_(failed) {}

GErrorCommand::GErrorCommand(const GErrorCommand& other)
    : GCommand(other), errorCode_(other.errorCode_), failedCommand_(other.failedCommand_) {}

GErrorCommand::~GErrorCommand() = default;

GObject* GErrorCommand::newSpecies() const { return new GErrorCommand; }

GObject* GErrorCommand::copy() const { return new GErrorCommand(*this); }

RWCollectableId GErrorCommand::isA() const { return classid::GErrorCommand; }

bool GErrorCommand::isKindOf(RWCollectableId classId) const {
    return classId == classid::GErrorCommand || GCommand::isKindOf(classId);
}

bool GErrorCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& error = static_cast<const GErrorCommand&>(other);
    return errorCode_ == error.errorCode_ && failedCommand_.get() == error.failedCommand_.get();
}

uint32_t GErrorCommand::binaryStoreSize() const {
    // Version, code and presence flag, then the failed command's record.
    constexpr uint32_t kOwnFields = sizeof(uint32_t) + sizeof(uint16_t) + sizeof(int32_t);
    return GCommand::binaryStoreSize() + kOwnFields +
           (failedCommand_ ? recursiveStoreSize(failedCommand_.get()) : 0);
}

template <class Out>
void GErrorCommand::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kErrorCommandVersion);
    stored::putU16(out, errorCode_);
    if (failedCommand_) {
        stored::putI32(out, graphics::kFailedCommandStored);
        recursiveSaveOn(out, failedCommand_.get());
    } else {
        stored::putI32(out, graphics::kNoFailedCommandStored);
    }
}

template <class In>
void GErrorCommand::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kErrorCommandVersion) return;
    uint16_t code = 0;
    int32_t present = 0;
    if (!stored::getU16(in, code) || !stored::getI32(in, present)) return;
    errorCode_ = code;
    failedCommand_.reset();
    if (present == graphics::kNoFailedCommandStored) return;
    failedCommand_.assign(restoreObjectAs<GCommand>(in));
}

void GErrorCommand::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GErrorCommand::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GErrorCommand::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GErrorCommand::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
}

uint16_t GErrorCommand::accept(GPeripheral& peripheral) { return peripheral.onError(*this); }

RWCollectable* GErrorCommand::createInstance() { return new GErrorCommand; }

namespace graphics {
bool registerErrorCommandClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }
}  // namespace graphics
