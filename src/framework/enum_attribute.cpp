/*
 * Keeps an ordered set of child objects of one class, together with a borrowed pointer to the one
 * that is selected. Children arrive through insert, putChildAt or a restore, and are screened
 * against the class that the first of them fixed. Operations that may drop or swap a child end by
 * checking that the selection is still in the list, so selection_ is not left pointing at an
 * object that has gone. A restore brings the children back first, and only then can the stored
 * selection be matched against them.
 */
#include "framework/enum_attribute.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

GEnumAttribute::GEnumAttribute() = default;

GEnumAttribute::GEnumAttribute(const uint32_t& id) : GAttributeComposite(id) {}

GEnumAttribute::GEnumAttribute(const GEnumAttribute& other)
    : GAttributeComposite(other), selection_(other.selection_), choiceClass_(other.choiceClass_) {
    // The choices are shared, so the selection is one of the copy's choices
    // too, unless the copy could not share them.
    keepSelectionAmongChoices();
}

GEnumAttribute& GEnumAttribute::operator=(const GEnumAttribute& other) {
    if (this == &other) return *this;
    // The children must be replaced before the copied selection is looked up among them below.
    GAttributeComposite::operator=(other);
    selection_ = other.selection_;
    choiceClass_ = other.choiceClass_;
    keepSelectionAmongChoices();
    return *this;
}

GEnumAttribute::~GEnumAttribute() = default;

QV_DEFINE_KIND(GEnumAttribute, GAttributeComposite, classid::GEnumAttribute)
QV_DEFINE_STORED_FIELDS(GEnumAttribute, GAttributeComposite)

GObject* GEnumAttribute::newSpecies() const { return new GEnumAttribute; }

GObject* GEnumAttribute::copy() const {
    auto* result = new GEnumAttribute(*this);
    // A count that differs means some choices did not make it into the copy, so the partial copy
    // is deleted and null is answered.
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* GEnumAttribute::createInstance() { return new GEnumAttribute; }

bool GEnumAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* enumeration = dynamic_cast<const GEnumAttribute*>(&other);
    if (!enumeration || !GAttributeComposite::equals(other)) return false;
    // Without selections the choice class still counts: an attribute that held choices and was
    // cleared keeps their class, and so differs from a fresh one with class 0.
    if (!selection_ && !enumeration->selection_) return choiceClass_ == enumeration->choiceClass_;
    if (!selection_ || !enumeration->selection_) return false;
    return selection_->equals(*enumeration->selection_) && choiceClass_ == enumeration->choiceClass_;
}

// --- Choices ---

bool GEnumAttribute::acceptsChild(const GObject& object) const {
    if (!GAttributeComposite::acceptsChild(object)) return false;
    // Class 0 means that no choice has fixed the class yet. After that the match is exact, so a
    // derived class with an id of its own is refused.
    return choiceClass_ == 0 || object.isA() == choiceClass_;
}

bool GEnumAttribute::acceptsStoredChild(const GObject& child) const {
    // The choice class is stored after the choices: the first choice read
    // stands for it.
    if (!GAttributeComposite::acceptsChild(child)) return false;
    // The override above is bypassed because choiceClass_ may still hold the class from before the
    // restore. The first child read has nothing to be compared with and passes.
    const GObject* first = children().isEmpty() ? nullptr : children().at(0);
    return !first || child.isA() == first->isA();
}

void GEnumAttribute::keepSelectionAmongChoices() {
    if (selection_ && children().indexOf(selection_) >= 0) return;
    // A null selection also ends up here, so a set that has choices comes out with its first one
    // selected.
    selection_ = children().isEmpty() ? nullptr : children().at(0);
}

void GEnumAttribute::insert(GObject* object) {
    if (!object || object == this) return;
    // A refused object does not fix the choice class: only a choice does.
    if (!acceptsChild(*object)) {
        // The object may be gone after this, so a caller must not use it after insert unless it
        // holds a reference of its own.
        framework::releaseObject(object);
        return;
    }
    // A duplicate is not released as a refused object is, because the list still holds it.
    if (children().indexOf(object) >= 0) return;
    // The class and the selection are touched only after the append succeeded, so a failed one
    // changes neither.
    if (!appendChild(object)) return;
    if (choiceClass_ == 0) choiceClass_ = object->isA();
    if (!selection_) selection_ = object;
}

bool GEnumAttribute::putChildAt(uint32_t index, GObject* object) {
    if (!object) return false;
    GObject* old = children().at(index);
    // This test has to come before the duplicate check, which would refuse a child put back in its
    // own place.
    if (old == object) return true;
    // A choice appears once.
    if (children().indexOf(object) >= 0) return false;
    const bool wasSelected = old && old == selection_;
    if (!GAttributeComposite::putChildAt(index, object)) return false;
    if (choiceClass_ == 0) choiceClass_ = object->isA();
    // The selection follows the slot: with choices A, B, C and B selected, putting D at index 1
    // selects D. Without this line the fallback would select A.
    if (wasSelected) selection_ = object;
    keepSelectionAmongChoices();
    return true;
}

GObject* GEnumAttribute::remove(const GObject* object) {
    GObject* removed = GAttributeComposite::remove(object);
    // Runs on the shortened list: with A, B, C and B selected, removing B selects A, while
    // removing C leaves B selected.
    keepSelectionAmongChoices();
    return removed;
}

GObject* GEnumAttribute::removeById(uint32_t id) {
    GObject* found = findById(id);
    // Going through remove, here and in removeByClass, repairs the selection as well.
    return found ? remove(found) : nullptr;
}

GObject* GEnumAttribute::removeByClass(RWCollectableId classId) {
    GObject* found = findByClass(classId);
    return found ? remove(found) : nullptr;
}

void GEnumAttribute::clear() {
    GAttributeComposite::clear();
    // Since choiceClass_ is kept, an emptied set still refuses objects of another class.
    selection_ = nullptr;
}

GObject* GEnumAttribute::deepCopy() {
    GObject* result = GAttributeComposite::deepCopy();
    auto* copy = dynamic_cast<GEnumAttribute*>(result);
    // A position carries over to the copy where a pointer cannot: the choice at index 2 here
    // matches the copy's child 2. The index is negative when nothing is selected, and the step
    // below is skipped.
    const int64_t selected = children().indexOf(selection_);
    // Choices are copied one for one, in order, unless a copy failed.
    if (copy && selected >= 0 && copy->entries() == entries())
        copy->select(copy->children().at(static_cast<uint32_t>(selected)));
    return result;
}

int32_t GEnumAttribute::assign(const GEnableable&) { return 0; }

uint16_t GEnumAttribute::accept(GPeripheral& peripheral) {
    const uint16_t status = peripheral.onEnumAttribute(*this);
    // The flag is cleared whatever status the peripheral answered.
    disable();
    return status;
}

GObject* GEnumAttribute::select(const GObject* object) {
    const int64_t index = children().indexOf(object);
    if (index < 0) return nullptr;
    // Stores the list's own non-const pointer, since the argument is const.
    selection_ = children().at(static_cast<uint32_t>(index));
    return selection_;
}

GObject* GEnumAttribute::selectNext() {
    const int64_t index = children().indexOf(selection_);
    // There is no wrap-around: with 3 choices and index 2, 3 < 3 is false and the last stays
    // selected. The sign is tested first because -1 cast to unsigned plus 1 gives 0, which would
    // jump to the first choice.
    if (index >= 0 && static_cast<uint32_t>(index) + 1 < children().count())
        selection_ = children().at(static_cast<uint32_t>(index) + 1);
    return selection_;
}

GObject* GEnumAttribute::selectPrevious() {
    const int64_t index = children().indexOf(selection_);
    if (index > 0) selection_ = children().at(static_cast<uint32_t>(index) - 1);
    return selection_;
}

// --- Persistence ---

void GEnumAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kEnumAttributeVersion);
    out.nestedObject(selection_);
    out.u16(choiceClass_);
}

void GEnumAttribute::readOwnFields(GFieldReader& in) {
    // The choices were restored just before; the old selection is no
    // longer among them.
    selection_ = nullptr;
    // With another version nothing more is read: the selection falls back to the first choice, and
    // the class comes from the children or, if there are none, stays as it was.
    if (in.expectVersion(framework::kEnumAttributeVersion)) {
        // Only a choice can be the selection; the reader refuses anything
        // else (a fresh object is deleted, never kept half-owned).
        const GChildVector& choices = children();
        selection_ = dynamic_cast<GObject*>(in.object(nullptr, [&choices](const RWCollectable& candidate) {
            return choices.indexOf(dynamic_cast<const GObject*>(&candidate)) >= 0;
        }));
        uint16_t choiceClass = 0;
        if (in.u16(choiceClass)) choiceClass_ = choiceClass;
    }
    // The children outrank the stored word, which therefore matters only for an empty set.
    if (!children().isEmpty()) choiceClass_ = children().at(0)->isA();
    keepSelectionAmongChoices();
}

namespace framework {

namespace {
const GClassRegistration kEnumAttributeClasses[] = {
    {classid::GEnumAttribute, "GEnumAttribute", &GEnumAttribute::createInstance},
};
// Needs static storage, because unregisterGroup takes this object as a template argument.
GClassGroup g_enumAttributeClasses(kEnumAttributeClasses);
}  // namespace

bool registerEnumAttributeClasses() {
    return g_enumAttributeClasses.registerClasses(&unregisterGroup<g_enumAttributeClasses>);
}

}  // namespace framework
