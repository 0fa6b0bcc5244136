// GState: a set of graphics attributes holding at most one attribute for
// each pair of type code and id, that takes over the attributes of another
// state while marking what changed. Peripherals keep their settings in
// states, commands carry states as payloads, and every graphic carries one
// (its GGraphicBundle).
//
// The enabled flag of each attribute is its pending mark: assign sets it on
// every attribute it adds or replaces, a peripheral's dispatch sends the
// marked ones to its typed handlers, and the handler that acts on one
// clears it.
//
// Sharing: a state holds its children by counted references. Merged
// attributes are shared with the state they came from, never copied; copy
// shares the children, deepCopy copies them. An attribute that insert
// turns away (because an equal one is present) is let go through a counted
// reference: it dies only when nobody else holds it.
//
// Stored form: the attribute composite's, then version 1 (read and
// ignored).
#pragma once

#include <cstdint>

#include "framework/attribute_composite.h"

class GState : public GAttributeComposite {
    QV_PERSISTENT(GState)
    QV_STORED_FIELDS()
public:
    // Empty, id 0 or the id given.
    GState();
    explicit GState(const uint32_t& id);
    // Same id, serial number and enabled flag; shares every child.
    GState(const GState& other);
    GState& operator=(const GState& other);
    // Drops the state's reference on every child.
    ~GState() override;

    // Files an attribute the caller hands over:
    // - a child with the same type code and id that is the attribute itself:
    //   nothing changes;
    // - one that equals it: the attribute is let go, the state is unchanged;
    // - one that differs: the attribute takes its place at the same position
    //   (the old child is released);
    // - none: the attribute is appended (only enableable objects are taken).
    // No enabled flag is changed.
    void insert(GObject* attribute) override;

    // Merges another state into this one. A state of another type code or
    // id is filed whole as one child (pending when it is taken in).
    // Otherwise each child of the other is merged: a plain GState child
    // with the same key merges recursively, a child that differs from the
    // present one replaces it, a new child is appended; each replaced or
    // added child is marked pending. The other keeps its children (now
    // shared) and this state's own flag is untouched. Answers 0.
    int32_t assign(const GEnableable& other) override;
    int32_t assign(const GEnableable* other);
    // Merges one attribute (or a whole state) into this state: the name
    // the page-language generators use for assign.
    int32_t merge(GEnableable* attribute) { return assign(attribute); }

    // The index of the first child with the type code and id, or -1.
    int64_t indexOfKey(RWCollectableId typeCode, uint32_t id) const;
};

namespace graphics {
bool registerStateClasses();
}
