#include "framework/locale_info.h"

#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kClasses[] = {
    {classid::GLocaleInfo, "GLocaleInfo", &GLocaleInfo::createInstance},
};
framework::GClassGroup g_classes(kClasses);

// The fields as read, kept apart until all of them arrived.
struct LocaleFields {
    uint32_t numbers[GLocaleInfo::numberCount] = {};
    RWCString texts[GLocaleInfo::textCount];
};

}  // namespace

GLocaleInfo::GLocaleInfo() { setDefaults(); }

GLocaleInfo::GLocaleInfo(const uint32_t& id) : GObject(id) { setDefaults(); }

GLocaleInfo& GLocaleInfo::operator=(const GLocaleInfo& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    for (std::size_t i = 0; i < numberCount; ++i) numbers_[i] = other.numbers_[i];
    for (std::size_t i = 0; i < textCount; ++i) texts_[i] = other.texts_[i];
    return *this;
}

GLocaleInfo::~GLocaleInfo() = default;

void GLocaleInfo::setDefaults() {
    for (std::size_t i = 0; i < numberCount; ++i) numbers_[i] = framework::kLocaleDefaultNumbers[i];
    for (std::size_t i = 0; i < textCount; ++i) texts_[i] = RWCString(framework::kLocaleDefaultTexts[i]);
}

const RWCString& GLocaleInfo::text(Text field) const {
    static const RWCString empty;
    return field < textCount ? texts_[field] : empty;
}

void GLocaleInfo::setText(Text field, const char* value) {
    if (field < textCount) texts_[field] = RWCString(value);
}

GObject* GLocaleInfo::newSpecies() const { return new GLocaleInfo; }

GObject* GLocaleInfo::copy() const { return new GLocaleInfo(*this); }

RWCollectableId GLocaleInfo::isA() const { return classid::GLocaleInfo; }

bool GLocaleInfo::isKindOf(RWCollectableId classId) const {
    return classId == classid::GLocaleInfo || GObject::isKindOf(classId);
}

bool GLocaleInfo::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* locale = dynamic_cast<const GLocaleInfo*>(&other);
    if (!locale) return false;
    for (std::size_t i = 0; i < numberCount; ++i)
        if (numbers_[i] != locale->numbers_[i]) return false;
    for (std::size_t i = 0; i < textCount; ++i)
        if (!(texts_[i] == locale->texts_[i])) return false;
    return true;
}

uint32_t GLocaleInfo::binaryStoreSize() const {
    // Version word, the numbers and one length word per text.
    uint32_t size = GObject::binaryStoreSize() + sizeof(uint32_t) * (1 + numberCount + textCount);
    for (const RWCString& t : texts_) size += static_cast<uint32_t>(t.length());
    return size;
}

void GLocaleInfo::saveGuts(RWvostream& stream) const {
    GObject::saveGuts(stream);
    rwSaveVersion(stream, framework::kLocaleInfoVersion);
    for (uint32_t n : numbers_) stream << n;
    for (const RWCString& t : texts_) stream << t;
}

void GLocaleInfo::saveGuts(RWFile& file) const {
    GObject::saveGuts(file);
    rwSaveVersion(file, framework::kLocaleInfoVersion);
    for (uint32_t n : numbers_) file.Write(n);
    for (const RWCString& t : texts_) file.Write(t);
}

void GLocaleInfo::restoreGuts(RWvistream& stream) {
    GObject::restoreGuts(stream);
    uint32_t version = 0;
    if (!rwRestoreVersion(stream, version) || version != framework::kLocaleInfoVersion) return;
    LocaleFields read;
    for (uint32_t& n : read.numbers) stream >> n;
    for (RWCString& t : read.texts) {
        if (!stream.good()) break;
        stream >> t;
    }
    if (!stream.good()) return;
    for (std::size_t i = 0; i < numberCount; ++i) numbers_[i] = read.numbers[i];
    for (std::size_t i = 0; i < textCount; ++i) texts_[i] = std::move(read.texts[i]);
}

void GLocaleInfo::restoreGuts(RWFile& file) {
    GObject::restoreGuts(file);
    uint32_t version = 0;
    if (!rwRestoreVersion(file, version) || version != framework::kLocaleInfoVersion) return;
    LocaleFields read;
    for (uint32_t& n : read.numbers)
        if (!file.Read(n)) return;
    for (RWCString& t : read.texts)
        if (!file.Read(t)) return;
    for (std::size_t i = 0; i < numberCount; ++i) numbers_[i] = read.numbers[i];
    for (std::size_t i = 0; i < textCount; ++i) texts_[i] = std::move(read.texts[i]);
}

RWCollectable* GLocaleInfo::createInstance() { return new GLocaleInfo; }

namespace framework {

bool registerLocaleInfoClasses() { return g_classes.registerClasses(&unregisterGroup<g_classes>); }

}  // namespace framework
