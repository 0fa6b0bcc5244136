#include "graphics/download_header_command.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GDownloadHeaderCommand, "GDownloadHeaderCommand", &GDownloadHeaderCommand::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

GDownloadHeaderCommand::GDownloadHeaderCommand() = default;
GDownloadHeaderCommand::GDownloadHeaderCommand(const uint32_t& id) : GCommand(id) {}
GDownloadHeaderCommand::GDownloadHeaderCommand(int32_t kind, const uint32_t& id) : GCommand(id), kind_(kind) {}
GDownloadHeaderCommand::GDownloadHeaderCommand(const GDownloadHeaderCommand& other)
    : GCommand(other), kind_(other.kind_) {}
GDownloadHeaderCommand::~GDownloadHeaderCommand() = default;

GObject* GDownloadHeaderCommand::newSpecies() const { return new GDownloadHeaderCommand; }
GObject* GDownloadHeaderCommand::copy() const { return new GDownloadHeaderCommand(*this); }
RWCollectableId GDownloadHeaderCommand::isA() const { return classid::GDownloadHeaderCommand; }

bool GDownloadHeaderCommand::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDownloadHeaderCommand || GCommand::isKindOf(classId);
}

bool GDownloadHeaderCommand::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    return kind_ == static_cast<const GDownloadHeaderCommand&>(other).kind_;
}

uint32_t GDownloadHeaderCommand::binaryStoreSize() const {
    return GCommand::binaryStoreSize() + sizeof(uint32_t) + sizeof(int32_t);
}

template <class Out>
void GDownloadHeaderCommand::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kDownloadHeaderVersion);
    stored::putI32(out, kind_);
}

template <class In>
void GDownloadHeaderCommand::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kDownloadHeaderVersion) return;
    int32_t kind = 0;
    if (stored::getI32(in, kind)) kind_ = kind;
}

void GDownloadHeaderCommand::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GDownloadHeaderCommand::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GDownloadHeaderCommand::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GDownloadHeaderCommand::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
}

uint16_t GDownloadHeaderCommand::accept(GPeripheral& peripheral) { return peripheral.onDownloadHeader(*this); }

RWCollectable* GDownloadHeaderCommand::createInstance() { return new GDownloadHeaderCommand; }

namespace graphics {
bool registerDownloadHeaderCommandClasses() {
    return g_classes.registerClasses(&framework::unregisterGroup<g_classes>);
}
}  // namespace graphics
