/*
 * Keeps a tray-to-form-and-code table as a list of association objects and answers lookups by
 * walking it. The lookups go through findFirst, which reaches each child with associationAt, and
 * fall back to the two default values when nothing matches. Changes go through assign, which
 * empties the tray's place with removeTray before it appends. That order is what keeps a tray to
 * one association; the list itself checks only the kind of a child, not its tray number.
 */
#include "framework/form_to_tray_database.h"

#include "framework/fields.h"
#include "framework/form_to_tray_association.h"
#include "framework/object_registry.h"

namespace {
// What accept answers: the database is never dispatched.
constexpr uint16_t kDatabaseAcceptStatus = 1;
}  // namespace

GFormToTrayDatabase::AssociationList::~AssociationList() = default;

// The kind test is what lets associationAt cast each child to an association; the base class's own
// rule must hold as well.
bool GFormToTrayDatabase::AssociationList::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GFormToTrayAssociation) && GAttributeComposite::acceptsChild(object);
}

GFormToTrayDatabase::GFormToTrayDatabase() = default;

GFormToTrayDatabase::GFormToTrayDatabase(const uint32_t& id) : GEnableable(id) {}

// Both databases then refer to the same association objects, so a change made to one of these
// through either database shows in both.
GFormToTrayDatabase::GFormToTrayDatabase(const GFormToTrayDatabase& other) = default;

GFormToTrayDatabase& GFormToTrayDatabase::operator=(const GFormToTrayDatabase& other) = default;

GFormToTrayDatabase::~GFormToTrayDatabase() = default;

QV_DEFINE_KIND(GFormToTrayDatabase, GEnableable, classid::GFormToTrayDatabase)
QV_DEFINE_STORED_FIELDS(GFormToTrayDatabase, GEnableable)

GObject* GFormToTrayDatabase::newSpecies() const { return new GFormToTrayDatabase; }

// Only the number of associations is compared, not their contents. Deleting the incomplete copy
// drops its own references and leaves this database's children in place.
GObject* GFormToTrayDatabase::copy() const {
    auto* result = new GFormToTrayDatabase(*this);
    // A copy that could not share every association is no copy.
    if (result && result->associations_.entries() != associations_.entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* GFormToTrayDatabase::createInstance() { return new GFormToTrayDatabase; }

// The class must be exactly the same, so a derived object is unequal even with the same content.
// The two defaults are not compared.
bool GFormToTrayDatabase::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* database = dynamic_cast<const GFormToTrayDatabase*>(&other);
    return database && associations_.equals(database->associations_);
}

uint16_t GFormToTrayDatabase::accept(GPeripheral&) { return kDatabaseAcceptStatus; }

// --- Queries ---

GFormToTrayAssociation* GFormToTrayDatabase::associationAt(uint32_t index) const {
    return dynamic_cast<GFormToTrayAssociation*>(associations_.at(index));
}

// A linear walk that skips null children and stops at the first match, so with duplicates the
// earliest inserted one wins.
template <class Match>
GFormToTrayAssociation* GFormToTrayDatabase::findFirst(Match match) const {
    const uint32_t count = associations_.entries();
    for (uint32_t i = 0; i < count; ++i) {
        GFormToTrayAssociation* association = associationAt(i);
        if (association && match(*association)) return association;
    }
    return nullptr;
}

GFormToTrayAssociation* GFormToTrayDatabase::findByTray(int16_t tray) const {
    return findFirst([tray](const GFormToTrayAssociation& a) { return a.tray() == tray; });
}

GFormToTrayAssociation* GFormToTrayDatabase::findByForm(int16_t form) const {
    return findFirst([form](const GFormToTrayAssociation& a) { return a.form() == form; });
}

GFormToTrayAssociation* GFormToTrayDatabase::findByCode(int16_t code) const {
    return findFirst([code](const GFormToTrayAssociation& a) { return a.code() == code; });
}

int GFormToTrayDatabase::hasTray(int16_t tray) const { return findByTray(tray) ? 1 : 0; }

// A tray reset to the defaults and a tray without an association both answer 0 here; hasTray tells
// them apart.
int16_t GFormToTrayDatabase::formForTray(int16_t tray) const {
    const GFormToTrayAssociation* association = findByTray(tray);
    return association ? association->form() : defaultForm_;
}

int16_t GFormToTrayDatabase::codeForTray(int16_t tray) const {
    const GFormToTrayAssociation* association = findByTray(tray);
    return association ? association->code() : defaultCode_;
}

// Insertion order decides when a form is in several trays. After assign(1, 5, 100) and assign(2,
// 5, 200) form 5 gives 100; repeating the first call moves tray 1 to the end, and form 5 then
// gives 200.
int16_t GFormToTrayDatabase::codeForForm(int16_t form) const {
    const GFormToTrayAssociation* association = findByForm(form);
    return association ? association->code() : defaultCode_;
}

int16_t GFormToTrayDatabase::formForCode(int16_t code) const {
    const GFormToTrayAssociation* association = findByCode(code);
    return association ? association->form() : defaultForm_;
}

int16_t GFormToTrayDatabase::firstAssignedForm() const {
    const int16_t none = defaultForm_;
    const GFormToTrayAssociation* association =
        findFirst([none](const GFormToTrayAssociation& a) { return a.form() != none; });
    return association ? association->form() : defaultForm_;
}

// Searched separately from firstAssignedForm, so the two answers may come from different trays:
// with (form 0, code 20) then (form 7, code 11913) they are form 7 and code 20.
int16_t GFormToTrayDatabase::firstAssignedCode() const {
    const int16_t none = defaultCode_;
    const GFormToTrayAssociation* association =
        findFirst([none](const GFormToTrayAssociation& a) { return a.code() != none; });
    return association ? association->code() : defaultCode_;
}

int GFormToTrayDatabase::containsForm(int16_t form) const { return findByForm(form) ? 1 : 0; }

int GFormToTrayDatabase::containsCode(int16_t code) const { return findByCode(code) ? 1 : 0; }

// Both values must be in the same association: with (5, 100) and (6, 200), asking for 5 and 200
// gives 0.
int GFormToTrayDatabase::containsFormAndCode(int16_t form, int16_t code) const {
    return findFirst([form, code](const GFormToTrayAssociation& a) { return a.form() == form && a.code() == code; })
               ? 1
               : 0;
}

int GFormToTrayDatabase::hasAssignments() const {
    const int16_t form = defaultForm_;
    const int16_t code = defaultCode_;
    return findFirst([form, code](const GFormToTrayAssociation& a) { return a.form() != form || a.code() != code; })
               ? 1
               : 0;
}

// --- Changes ---

bool GFormToTrayDatabase::assign(int16_t tray, int16_t form, int16_t code) {
    // Each pass deletes one association, so the loop also clears duplicates and ends once the tray
    // has none.
    while (removeTray(tray)) {
    }
    auto* association = new GFormToTrayAssociation(tray, form, code);
    // An association that could not make its attributes is no association.
    if (!association || !association->formAttribute() || !association->trayAttribute() ||
        !association->codeAttribute()) {
        delete association;
        return false;
    }
    // insert returns nothing, so a grown count is the only sign that the list took the object. A
    // refused one has already been let go by the list and must not be deleted here.
    const uint32_t before = associations_.entries();
    associations_.insert(association);
    return associations_.entries() > before;
}

// Leaves an explicit association holding the defaults, at the end of the order; hasTray then
// answers 1, while hasAssignments ignores it.
bool GFormToTrayDatabase::resetTray(int16_t tray) { return assign(tray, defaultForm_, defaultCode_); }

int GFormToTrayDatabase::removeTray(int16_t tray) {
    GFormToTrayAssociation* association = findByTray(tray);
    if (!association) return 0;
    // What remove hands out is the association itself, or a copy while
    // someone else still holds it: either way it is the caller's to delete.
    delete associations_.remove(association);
    return 1;
}

void GFormToTrayDatabase::clear() { associations_.clear(); }

void GFormToTrayDatabase::trayIds(std::vector<int16_t>& ids) const {
    const uint32_t count = associations_.entries();
    for (uint32_t i = 0; i < count; ++i) {
        const GFormToTrayAssociation* association = associationAt(i);
        if (!association) continue;
        // Existing entries in the vector stay. Starting from capacity 0, the first tray reserves
        // room for at least 64, and the next reserve comes only when that is full.
        if (ids.size() == ids.capacity()) ids.reserve(ids.capacity() + framework::kTrayIdGrowth);
        ids.push_back(association->tray());
    }
}

// --- Persistence ---

void GFormToTrayDatabase::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kFormToTrayDatabaseVersion);
    out.embedded(associations_);
}

void GFormToTrayDatabase::readOwnFields(GFieldReader& in) {
    // With an unexpected version the associations are left as they were and nothing more is read
    // here.
    if (!in.expectVersion(framework::kFormToTrayDatabaseVersion)) return;
    in.embedded(associations_);
}

namespace framework {

namespace {
const GClassRegistration kFormToTrayDatabaseClasses[] = {
    {classid::GFormToTrayDatabase, "GFormToTrayDatabase", &GFormToTrayDatabase::createInstance},
};
GClassGroup g_formToTrayDatabaseClasses(kFormToTrayDatabaseClasses);
}  // namespace

bool registerFormToTrayDatabaseClasses() {
    return g_formToTrayDatabaseClasses.registerClasses(&unregisterGroup<g_formToTrayDatabaseClasses>);
}

}  // namespace framework
