// GEnumAttribute: a setting with a set of choices (its children, all of one
// class) and a selected choice. The media pool derives from it.
#pragma once

#include <cstdint>

#include "framework/attribute_composite.h"

namespace framework {
inline constexpr uint32_t kEnumAttributeVersion = 1;
bool registerEnumAttributeClasses();
}  // namespace framework

class GEnumAttribute : public GAttributeComposite {
    QV_KIND(GEnumAttribute)
    // The composite's form, then the version word, the selection as an
    // object record (a back reference to the choice already written, or the
    // nil record) and the choice class.
    // Choices must all be of one class; a stored selection is kept only when
    // it is one of the restored choices, else the first choice is selected.
    // A stored choice class that disagrees with the choices gives way to the
    // choices' class.
    QV_STORED_FIELDS()
public:
    // No choices, no selection, choice class 0.
    GEnumAttribute();
    explicit GEnumAttribute(const uint32_t& id);
    // The composite's copy (choices shared), the same selected choice and
    // choice class.
    GEnumAttribute(const GEnumAttribute& other);
    GEnumAttribute& operator=(const GEnumAttribute& other);
    ~GEnumAttribute() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    // The composite's equality and: with no selection on either side equal
    // choice classes; a selection on one side only never; selections on
    // both sides equal and equal choice classes.
    bool equals(const GObject& other) const override;

    // Null is ignored. The first choice fixes the choice class; an object
    // of another class, or one that is not enableable, is let go. An object
    // that already is a choice is not inserted again. The first choice
    // inserted while nothing is selected becomes the selection.
    void insert(GObject* object) override;
    // As the composite; when the selected choice goes, the first remaining
    // choice becomes the selection (none when no choice remains).
    GObject* remove(const GObject* object) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    // No choices and no selection; the choice class stays.
    void clear() override;
    // The composite's deep copy, selecting the copy of the selected choice
    // (a copied settings tree keeps the user's choice).
    GObject* deepCopy() override;
    // Does nothing.
    int32_t assign(const GEnableable& other) override;
    using GAttributeComposite::assign;
    // The peripheral's onEnumAttribute, then the enabled flag is cleared.
    uint16_t accept(GPeripheral& peripheral) override;

    // Selects the very object when it is one of the choices and answers it;
    // null (selection unchanged) otherwise.
    GObject* select(const GObject* object);
    // The choice after (before) the selected one; nothing changes on the
    // last (first) choice or when the selection is not a choice. Answer the
    // selection.
    GObject* selectNext();
    GObject* selectPrevious();
    // The selected choice (borrowed), or null.
    GObject* selection() const { return selection_; }
    RWCollectableId choiceClass() const { return choiceClass_; }

    static RWCollectable* createInstance();

protected:
    bool acceptsChild(const GObject& object) const override;
    bool acceptsStoredChild(const GObject& child) const override;
    bool putChildAt(uint32_t index, GObject* object) override;

private:
    // Keeps the selection one of the choices: when it is not, the first
    // choice (or none) is selected.
    void keepSelectionAmongChoices();

    GObject* selection_ = nullptr;
    RWCollectableId choiceClass_ = 0;
};
