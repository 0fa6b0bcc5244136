#include "framework/display_string.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

GDisplayString::GDisplayString(uint16_t resourceId, const char* text, const char* secondText)
    : resourceId_(resourceId), text_(text), secondText_(secondText) {}

GDisplayString::~GDisplayString() = default;

GObject* GDisplayString::newSpecies() const { return new GDisplayString; }

GObject* GDisplayString::copy() const { return new GDisplayString(*this); }

RWCollectableId GDisplayString::isA() const { return classid::GDisplayString; }

bool GDisplayString::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDisplayString || GObject::isKindOf(classId);
}

bool GDisplayString::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* display = dynamic_cast<const GDisplayString*>(&other);
    return display && display->resourceId_ == resourceId_ && display->text_ == text_ &&
           display->secondText_ == secondText_;
}

uint32_t GDisplayString::binaryStoreSize() const {
    const uint64_t size = uint64_t(GObject::binaryStoreSize()) + sizeof(uint32_t) + text_.binaryStoreSize() +
                          secondText_.binaryStoreSize() + sizeof(uint16_t);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void GDisplayString::save(Out& out) const {
    namespace stored = framework::stored;
    GObject::saveGuts(out);
    stored::putVersion(out, framework::kDisplayStringVersion);
    stored::putString(out, secondText_);
    stored::putString(out, text_);
    stored::putU16(out, resourceId_);
}

template <class In>
void GDisplayString::restore(In& in) {
    namespace stored = framework::stored;
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kDisplayStringVersion) return;
    RWCString second, text;
    uint16_t resourceId = 0;
    if (!stored::getString(in, second) || !stored::getString(in, text) || !stored::getU16(in, resourceId)) return;
    secondText_ = second;
    text_ = text;
    resourceId_ = resourceId;
}

void GDisplayString::saveGuts(RWvostream& stream) const { save(stream); }
void GDisplayString::saveGuts(RWFile& file) const { save(file); }
void GDisplayString::restoreGuts(RWvistream& stream) { restore(stream); }
void GDisplayString::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GDisplayString::createInstance() { return new GDisplayString; }

namespace framework {

namespace {
const GClassRegistration kDisplayStringClasses[] = {
    {classid::GDisplayString, "GDisplayString", &GDisplayString::createInstance},
};
GClassGroup g_displayStringClasses(kDisplayStringClasses);
}  // namespace

bool registerDisplayStringClasses() {
    return g_displayStringClasses.registerClasses(&unregisterGroup<g_displayStringClasses>);
}

}  // namespace framework
