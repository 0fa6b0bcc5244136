/*
 * Holds three 16-bit numbers, each wrapped in a reference-counted value attribute, and copies,
 * compares and stores them as one object. Copying an association copies its attributes too, so
 * that each association has values of its own. A restore gathers the three records in locals and
 * hands them to the members only when all have arrived, so a bad record leaves the old values
 * standing.
 */
#include "framework/form_to_tray_association.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"

namespace {

// The id every attribute of an association carries.
constexpr uint32_t kAttributeId = 0;
// What accept answers: associations are never dispatched.
constexpr uint16_t kAssociationAcceptStatus = 1;

// The counted pointer takes hold of the new attribute at once, so nothing here deletes it by hand.
GCountedPtr makeAttribute(int16_t value) { return GCountedPtr(new GValueAttribute(value, kAttributeId)); }

GCountedPtr copyAttribute(const GCountedPtr& attribute) {
    return GCountedPtr(attribute ? attribute->copy() : nullptr);
}

const GValueAttribute* asValue(const GCountedPtr& attribute) {
    // Gives null for an empty pointer as well as for an object of another class, so callers need a
    // single test.
    return dynamic_cast<const GValueAttribute*>(attribute.get());
}

int16_t valueOf(const GCountedPtr& attribute) {
    const GValueAttribute* value = asValue(attribute);
    // A missing attribute also reads as 0; formAttribute and its siblings tell that apart from a
    // real 0.
    return value ? value->value() : 0;
}

bool agree(const GCountedPtr& a, const GCountedPtr& b) {
    // Two empty pointers agree and an empty one never matches a set one. This also keeps the next
    // line from dereferencing null.
    if (!a || !b) return a.get() == b.get();
    return !a->differs(*b);
}

// One attribute record. An attribute another holder already has is copied,
// so the association keeps values of its own; an empty pointer means the
// record was no value attribute.
GCountedPtr restoreAttribute(GFieldReader& in) {
    GValueAttribute* restored = in.objectAs<GValueAttribute>();
    if (!restored) return GCountedPtr();
    // Zero already counts as held. Only a negative count marks an object without a holder, which
    // the pointer below takes over as it is.
    if (restored->referenceCount() >= 0) return GCountedPtr(restored->copy());
    return GCountedPtr(restored);
}

}  // namespace

GFormToTrayAssociation::GFormToTrayAssociation()
    : form_(makeAttribute(0)), tray_(makeAttribute(0)), code_(makeAttribute(0)) {}

// The arguments (2, 5, 1) give tray 2, form 5 and code 1. The members are initialised form first,
// and since all three share one type, a swapped pair would compile unnoticed.
GFormToTrayAssociation::GFormToTrayAssociation(int16_t tray, int16_t form, int16_t code)
    : form_(makeAttribute(form)), tray_(makeAttribute(tray)), code_(makeAttribute(code)) {}

GFormToTrayAssociation::GFormToTrayAssociation(const GFormToTrayAssociation& other)
    : GEnableable(other),
      form_(copyAttribute(other.form_)),
      tray_(copyAttribute(other.tray_)),
      code_(copyAttribute(other.code_)) {}

GFormToTrayAssociation& GFormToTrayAssociation::operator=(const GFormToTrayAssociation& other) {
    if (this == &other) return *this;
    GEnableable::operator=(other);
    form_ = copyAttribute(other.form_);
    tray_ = copyAttribute(other.tray_);
    code_ = copyAttribute(other.code_);
    return *this;
}

GFormToTrayAssociation::~GFormToTrayAssociation() = default;

QV_DEFINE_PERSISTENT(GFormToTrayAssociation, GEnableable, classid::GFormToTrayAssociation)
QV_DEFINE_STORED_FIELDS(GFormToTrayAssociation, GEnableable)

bool GFormToTrayAssociation::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* association = dynamic_cast<const GFormToTrayAssociation*>(&other);
    return association && agree(form_, association->form_) && agree(tray_, association->tray_) &&
           agree(code_, association->code_);
}

uint16_t GFormToTrayAssociation::accept(GPeripheral&) { return kAssociationAcceptStatus; }

int16_t GFormToTrayAssociation::tray() const { return valueOf(tray_); }
int16_t GFormToTrayAssociation::form() const { return valueOf(form_); }
int16_t GFormToTrayAssociation::code() const { return valueOf(code_); }

const GValueAttribute* GFormToTrayAssociation::formAttribute() const { return asValue(form_); }
const GValueAttribute* GFormToTrayAssociation::trayAttribute() const { return asValue(tray_); }
const GValueAttribute* GFormToTrayAssociation::codeAttribute() const { return asValue(code_); }

// --- Persistence ---

void GFormToTrayAssociation::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kFormToTrayAssociationVersion);
    // readOwnFields must take the records in this same order. All three are value attributes, so
    // its class check would not notice a swap.
    out.object(form_.get());
    out.object(tray_.get());
    out.object(code_.get());
}

void GFormToTrayAssociation::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kFormToTrayAssociationVersion)) return;
    GCountedPtr form = restoreAttribute(in);
    // Each record is read only if the one before it was good. After a bad form record, tray and
    // code stay empty, so the single test of code below stands for all three.
    GCountedPtr tray = form ? restoreAttribute(in) : GCountedPtr();
    GCountedPtr code = tray ? restoreAttribute(in) : GCountedPtr();
    if (!code) {
        // A missing or foreign record: the association is refused whole.
        in.markFailed();
        return;
    }
    // Reached only with all three in hand, so a restore does not mix old and new values.
    form_ = form;
    tray_ = tray;
    code_ = code;
}

namespace framework {

namespace {
// The id in this row has to be the one given to QV_DEFINE_PERSISTENT above.
const GClassRegistration kFormToTrayAssociationClasses[] = {
    {classid::GFormToTrayAssociation, "GFormToTrayAssociation", &GFormToTrayAssociation::createInstance},
};
GClassGroup g_formToTrayAssociationClasses(kFormToTrayAssociationClasses);
}  // namespace

bool registerFormToTrayAssociationClasses() {
    return g_formToTrayAssociationClasses.registerClasses(&unregisterGroup<g_formToTrayAssociationClasses>);
}

}  // namespace framework
