#include "graphics/raster_operation.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {
namespace stored = framework::stored;
// Version word, code and kind.
constexpr uint32_t kStoredFieldsSize = 4 + 2 + 4;
}  // namespace

GRasterOperation::GRasterOperation() = default;

GRasterOperation::GRasterOperation(uint16_t code, int32_t kind, const uint32_t& id)
    : GGraphicAttribute(id), code_(code), kind_(kind) {}

GRasterOperation::~GRasterOperation() = default;

GObject* GRasterOperation::newSpecies() const { return new GRasterOperation; }
GObject* GRasterOperation::copy() const { return new GRasterOperation(*this); }
RWCollectableId GRasterOperation::isA() const { return classid::GRasterOperation; }

bool GRasterOperation::isKindOf(RWCollectableId classId) const {
    return classId == classid::GRasterOperation || GGraphicAttribute::isKindOf(classId);
}

bool GRasterOperation::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* rop = dynamic_cast<const GRasterOperation*>(&other);
    return rop && other.isA() == isA() && rop->code_ == code_ && rop->kind_ == kind_;
}

RWCollectableId GRasterOperation::typeCode() const { return graphics::kRasterOperationFamily; }

uint32_t GRasterOperation::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + kStoredFieldsSize; }

void GRasterOperation::saveGuts(RWvostream& stream) const {
    GGraphicAttribute::saveGuts(stream);
    stored::putVersion(stream, graphics::kRasterOperationVersion);
    stored::putU16(stream, code_);
    stored::putI32(stream, kind_);
}

void GRasterOperation::saveGuts(RWFile& file) const {
    GGraphicAttribute::saveGuts(file);
    stored::putVersion(file, graphics::kRasterOperationVersion);
    stored::putU16(file, code_);
    stored::putI32(file, kind_);
}

template <class In>
void GRasterOperation::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kRasterOperationVersion) return;
    uint16_t code = 0;
    int32_t kind = 0;
    // Both or neither.
    if (!stored::getU16(in, code) || !stored::getI32(in, kind)) return;
    code_ = code;
    kind_ = kind;
}

void GRasterOperation::restoreGuts(RWvistream& stream) {
    GGraphicAttribute::restoreGuts(stream);
    restoreFields(stream);
}

void GRasterOperation::restoreGuts(RWFile& file) {
    GGraphicAttribute::restoreGuts(file);
    restoreFields(file);
}

uint16_t GRasterOperation::accept(GPeripheral& peripheral) { return peripheral.onRasterOperation(*this); }

RWCollectable* GRasterOperation::createInstance() { return new GRasterOperation; }

namespace graphics {

namespace {
const framework::GClassRegistration kClasses[] = {
    {classid::GRasterOperation, "GRasterOperation", &GRasterOperation::createInstance},
};
framework::GClassGroup g_classes(kClasses);
}  // namespace

bool registerRasterOperationClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

}  // namespace graphics
