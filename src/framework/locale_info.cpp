/*
 * Keeps regional settings in two fixed arrays, one of numbers and one of texts, and fills,
 * compares, copies and stores them by walking both in field order. The default constructor and the
 * one taking an id fill in the defaults, so a new record is complete before stored fields are read
 * into it. The enum order in the header also fixes the stored layout and the default tables, so a
 * field cannot be moved in one place alone.
 */
#include "framework/locale_info.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kLocaleInfoClasses[] = {
    {classid::GLocaleInfo, "GLocaleInfo", &GLocaleInfo::createInstance},
};
framework::GClassGroup g_localeInfoClasses(kLocaleInfoClasses);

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
    // A static, because the caller gets a reference that must outlive this call when the field is
    // out of range.
    static const RWCString empty;
    return field < textCount ? texts_[field] : empty;
}

void GLocaleInfo::setText(Text field, const char* value) {
    if (field < textCount) texts_[field] = RWCString(value);
}

QV_DEFINE_PERSISTENT(GLocaleInfo, GObject, classid::GLocaleInfo)
QV_DEFINE_STORED_FIELDS(GLocaleInfo, GObject)

bool GLocaleInfo::equals(const GObject& other) const {
    if (this == &other) return true;
    // Comparing the class ids first keeps an object of a derived class with its own id from
    // equalling a plain record.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* locale = dynamic_cast<const GLocaleInfo*>(&other);
    if (!locale) return false;
    for (std::size_t i = 0; i < numberCount; ++i)
        if (numbers_[i] != locale->numbers_[i]) return false;
    for (std::size_t i = 0; i < textCount; ++i)
        if (!(texts_[i] == locale->texts_[i])) return false;
    return true;
}

void GLocaleInfo::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kLocaleInfoVersion);
    // readOwnFields takes the fields in this same order, numbers before texts; change both
    // together and raise the version.
    for (uint32_t n : numbers_) out.u32(n);
    for (const RWCString& t : texts_) out.string(t);
}

void GLocaleInfo::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kLocaleInfoVersion)) return;
    LocaleFields read;
    for (uint32_t& n : read.numbers)
        if (!in.u32(n)) return;
    for (RWCString& t : read.texts)
        if (!in.string(t)) return;
    // Reached only when every field arrived. The texts can be moved because the temporary record
    // is discarded right after.
    for (std::size_t i = 0; i < numberCount; ++i) numbers_[i] = read.numbers[i];
    for (std::size_t i = 0; i < textCount; ++i) texts_[i] = std::move(read.texts[i]);
}

namespace framework {

// The callback is made for this very group object, so the exit removes the same classes that were
// registered here.
bool registerLocaleInfoClasses() { return g_localeInfoClasses.registerClasses(&unregisterGroup<g_localeInfoClasses>); }

}  // namespace framework
