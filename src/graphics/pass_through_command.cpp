/*
 * Manages the byte buffer of a pass-through command, which is either borrowed or owned, and its
 * stored form. ownsData_ decides whether freeData() releases the buffer; it becomes 1 only
 * together with a non-null buffer from the runtime heap and a length above 0. A command starts out
 * borrowing when built from a caller's pointer, and owning once copyData() succeeds or its bytes
 * are read from a stream. accept() hands the whole command to the peripheral.
 */
#include "graphics/pass_through_command.h"

#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

namespace {

const framework::GClassRegistration kPassThroughCommandClasses[] = {
    {classid::GPassThroughCommand, "GPassThroughCommand", &GPassThroughCommand::createInstance},
};
framework::GClassGroup g_passThroughCommandClasses(kPassThroughCommandClasses);

// A private copy of the bytes on the driver's heap, or null.
uint8_t* duplicate(const uint8_t* bytes, uint16_t length) {
    // Both callers rule out a null source and a length of 0 beforehand.
    auto* copy = static_cast<uint8_t*>(runtime::malloc(length));
    if (copy) std::memcpy(copy, bytes, length);
    return copy;
}

}  // namespace

GPassThroughCommand::GPassThroughCommand() = default;

// ownsData_ keeps its default of 0, so the destructor leaves the caller's bytes alone. They must
// stay valid until copyData() succeeds or the command is gone.
GPassThroughCommand::GPassThroughCommand(const uint8_t* data, uint16_t length, uint16_t targetClassId,
                                         const uint32_t& id)
    : GCommand(id), data_(data), length_(length), targetClassId_(targetClassId) {}

GPassThroughCommand::GPassThroughCommand(const GPassThroughCommand& other)
    : GCommand(other), data_(other.data_), length_(other.length_), targetClassId_(other.targetClassId_) {
    if (!other.ownsData_ || !other.data_ || other.length_ == 0) return;
    // The source frees its bytes when it goes: the copy keeps its own.
    uint8_t* copy = duplicate(other.data_, other.length_);
    if (copy) {
        data_ = copy;
        ownsData_ = 1;
    } else {
        // The initializer list had already taken the source's pointer. It is cleared here because
        // the source will free those bytes, and the length goes to 0 with it.
        data_ = nullptr;
        length_ = 0;
    }
}

GPassThroughCommand::~GPassThroughCommand() { freeData(); }

// Leaves length_ as it is; a caller that goes on using the command has to reset it, as
// readOwnFields does.
void GPassThroughCommand::freeData() {
    if (ownsData_) runtime::free(const_cast<uint8_t*>(data_));
    data_ = nullptr;
    ownsData_ = 0;
}

QV_DEFINE_PERSISTENT(GPassThroughCommand, GCommand, classid::GPassThroughCommand)
QV_DEFINE_STORED_FIELDS(GPassThroughCommand, GCommand)

bool GPassThroughCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& pass = static_cast<const GPassThroughCommand&>(other);
    // Ownership counts: a command made private differs from a borrowing one with the same bytes.
    // Equal lengths are also what lets memcmp below use one length for both buffers.
    if (length_ != pass.length_ || targetClassId_ != pass.targetClassId_ || ownsData_ != pass.ownsData_)
        return false;
    if (data_ == pass.data_) return true;
    if (!data_ || !pass.data_) return false;
    return std::memcmp(data_, pass.data_, length_) == 0;
}

int GPassThroughCommand::copyData() {
    if (ownsData_) return 1;
    if (!data_ || length_ == 0) {
        // Nothing borrowed: nothing to copy.
        return 1;
    }
    uint8_t* copy = duplicate(data_, length_);
    if (!copy) return 0;
    data_ = copy;
    ownsData_ = 1;
    return 1;
}

// The result of copyData() is dropped, so a failed allocation is not reported here and the bytes
// remain borrowed.
void GPassThroughCommand::makeDataPrivate() { copyData(); }

void GPassThroughCommand::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kPassThroughVersion);
    // With a null buffer and length_ 12, a length of 0 is written and no bytes follow; the target
    // class id is still stored.
    const uint16_t length = storedLength();
    out.u16(length);
    out.u16(targetClassId_);
    if (length) out.bytes(data_, length);
}

void GPassThroughCommand::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kPassThroughVersion) return;
    uint16_t length = 0;
    uint16_t target = 0;
    if (!in.u16(length) || !in.u16(target)) return;
    // Old bytes are released only after both header fields have arrived, so a record cut short
    // before this point leaves the command unchanged. A failure further down leaves it empty, with
    // the new target.
    freeData();
    length_ = 0;
    targetClassId_ = target;
    if (length == 0) return;
    if (!in.canHold(length)) {
        in.markFailed();
        return;
    }
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(length));
    if (!bytes) {
        // The bytes cannot be skipped safely on every carrier: the record
        // is refused rather than read out of step.
        in.markFailed();
        return;
    }
    if (!in.bytes(bytes, length)) {
        runtime::free(bytes);
        return;
    }
    // The members are set only once the bytes are complete, so a failed read never leaves a buffer
    // that is half filled.
    data_ = bytes;
    length_ = length;
    ownsData_ = 1;
}

uint16_t GPassThroughCommand::accept(GPeripheral& peripheral) { return peripheral.onPassThrough(*this); }

namespace graphics {
bool registerPassThroughCommandClasses() {
    return g_passThroughCommandClasses.registerClasses(&framework::unregisterGroup<g_passThroughCommandClasses>);
}
}  // namespace graphics
