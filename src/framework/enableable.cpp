/*
 * Implements the enabled flag shared by the derived classes: its storage, its copying and a
 * default dispatch that does nothing.
 */
#include "framework/enableable.h"

#include "framework/fields.h"

QV_DEFINE_KIND(GEnableable, GObject, classid::GEnableable)

bool GEnableable::equals(const GObject& other) const { return GObject::equals(other); }

QV_DEFINE_STORED_FIELDS(GEnableable, GObject)

void GEnableable::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kEnableableVersion);
    out.i32(enabled_);
}

void GEnableable::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != framework::kEnableableVersion) return;
    int32_t flag = 0;
    if (in.i32(flag)) enabled_ = flag;
}

int32_t GEnableable::assign(const GEnableable& other) {
    // An answer of 0 does not prove that nothing was copied: taking over a disabled attribute also
    // answers 0, its flag.
    if (!differs(other)) return 0;
    setId(other.id());
    setSerialNumber(other.serialNumber());
    enabled_ = other.enabled_;
    return enabled_;
}

uint16_t GEnableable::accept(GPeripheral&) { return 0; }
