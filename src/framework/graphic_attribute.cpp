/*
 * Gives the graphics attributes a level of their own in the stored form, consisting of a version
 * word only; comparison goes straight to GObject's equality.
 */
#include "framework/graphic_attribute.h"

#include "framework/fields.h"

QV_DEFINE_KIND(GGraphicAttribute, GEnableable, classid::GGraphicAttribute)

bool GGraphicAttribute::equals(const GObject& other) const { return GObject::equals(other); }

QV_DEFINE_STORED_FIELDS(GGraphicAttribute, GEnableable)

void GGraphicAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kGraphicAttributeVersion);
}

void GGraphicAttribute::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}
