#include "framework/selection_string.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

GSelectionString::GSelectionString() = default;

GSelectionString::GSelectionString(const char* text, int16_t code, const uint32_t& id)
    : GObject(id), code_(code), text_(text) {}

GSelectionString::~GSelectionString() = default;

GObject* GSelectionString::newSpecies() const { return new GSelectionString; }

GObject* GSelectionString::copy() const { return new GSelectionString(*this); }

RWCollectableId GSelectionString::isA() const { return classid::GSelectionString; }

bool GSelectionString::isKindOf(RWCollectableId classId) const {
    return classId == classid::GSelectionString || GObject::isKindOf(classId);
}

bool GSelectionString::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* selection = dynamic_cast<const GSelectionString*>(&other);
    return selection && selection->code_ == code_ && selection->text_ == text_;
}

uint32_t GSelectionString::binaryStoreSize() const {
    const uint64_t size = uint64_t(GObject::binaryStoreSize()) + sizeof(uint32_t) + text_.binaryStoreSize() +
                          sizeof(int16_t);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void GSelectionString::save(Out& out) const {
    GObject::saveGuts(out);
    framework::stored::putVersion(out, framework::kSelectionStringVersion);
    framework::stored::putString(out, text_);
    framework::stored::putI16(out, code_);
}

template <class In>
void GSelectionString::restore(In& in) {
    namespace stored = framework::stored;
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kSelectionStringVersion) return;
    RWCString text;
    int16_t code = 0;
    if (!stored::getString(in, text) || !stored::getI16(in, code)) return;
    text_ = text;
    code_ = code;
}

void GSelectionString::saveGuts(RWvostream& stream) const { save(stream); }
void GSelectionString::saveGuts(RWFile& file) const { save(file); }
void GSelectionString::restoreGuts(RWvistream& stream) { restore(stream); }
void GSelectionString::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GSelectionString::createInstance() { return new GSelectionString; }

namespace framework {

namespace {
const GClassRegistration kSelectionStringClasses[] = {
    {classid::GSelectionString, "GSelectionString", &GSelectionString::createInstance},
};
GClassGroup g_selectionStringClasses(kSelectionStringClasses);
}  // namespace

bool registerSelectionStringClasses() {
    return g_selectionStringClasses.registerClasses(&unregisterGroup<g_selectionStringClasses>);
}

}  // namespace framework
