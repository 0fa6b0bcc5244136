#include "graphics/pass_through_command.h"

#include <cstring>

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GPassThroughCommand, "GPassThroughCommand", &GPassThroughCommand::createInstance},
};
framework::GClassGroup g_classes(kClasses);

// A private copy of the bytes on the driver's heap, or null.
uint8_t* duplicate(const uint8_t* bytes, uint16_t length) {
    auto* copy = static_cast<uint8_t*>(runtime::malloc(length));
    if (copy) std::memcpy(copy, bytes, length);
    return copy;
}

void putBytes(RWFile& f, const uint8_t* bytes, uint16_t n) { f.Write(bytes, n); }
void putBytes(RWvostream& s, const uint8_t* bytes, uint16_t n) { s.put(bytes, n); }
bool getBytes(RWFile& f, uint8_t* bytes, uint16_t n) { return f.Read(bytes, n); }
bool getBytes(RWvistream& s, uint8_t* bytes, uint16_t n) {
    s.get(bytes, n);
    return s.good();
}

}  // namespace

GPassThroughCommand::GPassThroughCommand() = default;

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
        data_ = nullptr;
        length_ = 0;
    }
}

GPassThroughCommand::~GPassThroughCommand() { freeData(); }

void GPassThroughCommand::freeData() {
    if (ownsData_) runtime::free(const_cast<uint8_t*>(data_));
    data_ = nullptr;
    ownsData_ = 0;
}

GObject* GPassThroughCommand::newSpecies() const { return new GPassThroughCommand; }
GObject* GPassThroughCommand::copy() const { return new GPassThroughCommand(*this); }
RWCollectableId GPassThroughCommand::isA() const { return classid::GPassThroughCommand; }

bool GPassThroughCommand::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPassThroughCommand || GCommand::isKindOf(classId);
}

bool GPassThroughCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& pass = static_cast<const GPassThroughCommand&>(other);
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

void GPassThroughCommand::makeDataPrivate() { copyData(); }

uint32_t GPassThroughCommand::binaryStoreSize() const {
    return GCommand::binaryStoreSize() + sizeof(uint32_t) + 2 * sizeof(uint16_t) + storedLength();
}

template <class Out>
void GPassThroughCommand::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kPassThroughVersion);
    const uint16_t length = storedLength();
    stored::putU16(out, length);
    stored::putU16(out, targetClassId_);
    if (length) putBytes(out, data_, length);
}

template <class In>
void GPassThroughCommand::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kPassThroughVersion) return;
    uint16_t length = 0;
    uint16_t target = 0;
    if (!stored::getU16(in, length) || !stored::getU16(in, target)) return;
    freeData();
    length_ = 0;
    targetClassId_ = target;
    if (length == 0) return;
    if (!stored::canHold(in, length)) {
        stored::markFailed(in);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(length));
    if (!bytes) {
        // The bytes cannot be skipped safely on every carrier: the record
        // is refused rather than read out of step.
        stored::markFailed(in);
        return;
    }
    if (!getBytes(in, bytes, length)) {
        runtime::free(bytes);
        return;
    }
    data_ = bytes;
    length_ = length;
    ownsData_ = 1;
}

void GPassThroughCommand::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GPassThroughCommand::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GPassThroughCommand::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GPassThroughCommand::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
}

uint16_t GPassThroughCommand::accept(GPeripheral& peripheral) { return peripheral.onPassThrough(*this); }

RWCollectable* GPassThroughCommand::createInstance() { return new GPassThroughCommand; }

namespace graphics {
bool registerPassThroughCommandClasses() {
    return g_classes.registerClasses(&framework::unregisterGroup<g_classes>);
}
}  // namespace graphics
