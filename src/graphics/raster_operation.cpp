/*
 * Keeps a raster-operation code together with the kind that says how to read it, as a graphics
 * attribute that can be compared, stored, restored and handed to a peripheral. The writer and the
 * reader must agree on the order version, code, kind, since nothing in the stream labels the
 * values.
 */
#include "graphics/raster_operation.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

GRasterOperation::GRasterOperation() = default;

GRasterOperation::GRasterOperation(uint16_t code, int32_t kind, const uint32_t& id)
    : GGraphicAttribute(id), code_(code), kind_(kind) {}

GRasterOperation::~GRasterOperation() = default;

QV_DEFINE_PERSISTENT(GRasterOperation, GGraphicAttribute, classid::GRasterOperation)
QV_DEFINE_STORED_FIELDS(GRasterOperation, GGraphicAttribute)

bool GRasterOperation::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* rop = dynamic_cast<const GRasterOperation*>(&other);
    // Comparing isA() as well as casting keeps an object of a derived class from equalling a plain
    // one with the same values.
    return rop && other.isA() == isA() && rop->code_ == code_ && rop->kind_ == kind_;
}

RWCollectableId GRasterOperation::typeCode() const { return graphics::kRasterOperationFamily; }

void GRasterOperation::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kRasterOperationVersion);
    out.u16(code_);
    out.i32(kind_);
}

void GRasterOperation::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // An unreadable or different version leaves both fields as they were; in a default-constructed
    // object that is code 0 and kind 2.
    if (!in.version(version) || version != graphics::kRasterOperationVersion) return;
    uint16_t code = 0;
    int32_t kind = 0;
    // Both or neither.
    if (!in.u16(code) || !in.i32(kind)) return;
    code_ = code;
    kind_ = kind;
}

uint16_t GRasterOperation::accept(GPeripheral& peripheral) { return peripheral.onRasterOperation(*this); }

namespace graphics {

namespace {
const framework::GClassRegistration kRasterOperationClasses[] = {
    {classid::GRasterOperation, "GRasterOperation", &GRasterOperation::createInstance},
};
framework::GClassGroup g_rasterOperationClasses(kRasterOperationClasses);
}  // namespace

bool registerRasterOperationClasses() { return g_rasterOperationClasses.registerClasses(&framework::unregisterGroup<g_rasterOperationClasses>); }

}  // namespace graphics
