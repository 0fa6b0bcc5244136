// GPeripheralComposite: a peripheral that owns an ordered list of child
// peripherals and passes every command through them in turn, each child
// receiving what the previous one returned. The root of a device's chain is
// one (the page filters in order, the printer last); the printer, the PJL
// writer and the page-language generators are composites too.
//
// The children that take part in a document are frozen at its start: those
// still active after handling the document start make up the active list,
// which every later command of the document walks, and which is emptied at
// the document's end or abort. A child that deactivates itself at document
// start is skipped for the whole document.
//
// Add-on peripherals: when the add-on mode is not 2, the modules named by
// the string attributes of the configuration list `addOnListId` are loaded
// at every document start, each through a GPeripheralProxy, and run ahead
// of the other children until the document ends or is aborted.
//
// Configuration: the composite's own part (localConfiguration) and the
// configurations of all its children make up the merged configuration,
// which is what `configuration()` answers. rebuildStates refills it and
// tells the parents, so a change reaches the root.
//
// Stored form (after the peripheral part): version 1; the children (a
// persistent composite record); the local current state, the local default
// state and the local configuration (object records). The active list is
// not stored.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/counted_ptr.h"
#include "framework/forwarding_composite.h"
#include "framework/persistent_composite.h"
#include "pipeline/peripheral.h"

using GPeripheralCompositeBase = GForwardingComposite<GPeripheral, MPersistentComposite>;

class GPeripheralComposite : public GPeripheralCompositeBase {
    QV_PERSISTENT(GPeripheralComposite)
    QV_STORED_FIELDS()
public:
    // Empty local states (ids 243, 243, 198), no children.
    GPeripheralComposite();
    explicit GPeripheralComposite(const uint32_t& id);
    // The peripheral's full form. A given default state and configuration
    // become the composite's own (local) ones, as the composite's
    // setDefaultState and setConfiguration make them.
    GPeripheralComposite(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                         const uint32_t& id, uint32_t addOnListId = pipeline::kDefaultAddOnListId,
                         int32_t addOnKind = pipeline::kDefaultAddOnKind,
                         int32_t addOnMode = pipeline::kDefaultAddOnMode);
    // Shares the local states and the children of both lists. The copy gets
    // a merged configuration of its own (with the same content), so that a
    // change of the copy's children never rewrites the source's.
    GPeripheralComposite(const GPeripheralComposite& other);
    GPeripheralComposite& operator=(const GPeripheralComposite& other);
    // Every child forgets this composite as a parent.
    ~GPeripheralComposite() override;

    // Same class, peripheral equality, the same local state objects, equal
    // active lists and equal child lists.
    bool equals(const GObject& other) const override;
    // Private deep copies of the peripheral part and the local states; the
    // copy's children are deep copies of these, inserted in order.
    GObject* deepCopy() override;
    // The stored form is saved and restored inside the peripheral's stored
    // form scope, and a restore ends with a rebuild.

    // --- Children. Only peripherals (kind of 760) enter, never the
    // composite itself; anything else offered is let go. insert appends the
    // child, registers this as its parent and rebuilds. The replace, find,
    // collect and select families, asComposite, entries, totalEntries and
    // createIterator are forwarded to the child list.
    // Does nothing (children are only appended).
    void prepend(GObject* child) override;
    // Unlinks the child, deregisters this as its parent and rebuilds;
    // answers the object the list hands out (the child, or a copy while
    // others hold it), which the caller deletes. Null when absent.
    GObject* remove(const GObject* child) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    // Every child forgets this parent, then the list is emptied (no rebuild).
    void clear() override;

    // --- Peripheral operations.
    // A document start (or a composite holding one) loads the add-ons and
    // goes to every active child, whatever they answer, freezing the active
    // list; any other command goes through the active list and stops at a
    // GNoCommand or GErrorCommand. A document end or abort then drops the
    // add-ons and empties the active list. Nothing is merged or dispatched
    // here.
    GCommand* processCommand(GCommand* cmd) override;
    // The state (id 243) becomes both the inherited and the local one.
    void setDefaultState(GState* s) override;
    int setCurrentState(GState* s) override;
    // The composite's own part of the configuration; then rebuilds.
    void setConfiguration(GConfiguration* c) override;
    GState* takeDefaultState() override;
    GState* takeCurrentState() override;
    // Takes the local configuration (itself, or a copy while others hold
    // it; null when it is not a configuration) and installs a new one.
    GConfiguration* takeConfiguration() override;
    // The children first, then this composite from its local default state.
    void reset() override;
    // Refills the merged configuration, then tells the parents.
    void rebuildStates(GPeripheral* changed) override;
    // 1 when every child (active or not) answers 1.
    int allowsMonochromeSurface() const override;
    // The product of the active children's factors; once the product is
    // (0, 0) no further child is asked.
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    // The OR of the active children's flags.
    uint32_t layoutFlags() override;

    // --- Non-virtual members.
    // Loads the add-on peripherals named in the configuration (nothing in
    // add-on mode 2): each module whose add-on could be made is put, through
    // a proxy, ahead of the children there were, in the list's order.
    void loadAddOns();
    // Removes (and deletes) every add-on proxy among the children; nothing
    // in add-on mode 2. The active list is left alone.
    void removeAddOns();
    // The child at the index, borrowed, or null.
    GPeripheral* childAt(uint32_t index) const;
    uint32_t childCount() const;
    // The frozen list of the current document.
    uint32_t activeChildCount() const;
    GPeripheral* activeChildAt(uint32_t index) const;
    GState* localCurrentState() const;
    GState* localDefaultState() const;
    GObject* localConfiguration() const;

protected:
    bool acceptsChild(const GObject& object) const override;
    // Registers this as the child's parent and rebuilds.
    void childAdded(GObject& child) override;
    // Empties the merged configuration and fills it from the local part and
    // the children's configurations (the first two steps of a rebuild).
    void refillConfiguration();
    // Gives the composite a merged configuration object of its own, filled
    // anew, without telling the parents.
    void installOwnConfiguration();
    // Removes every child of class 779, restarting after each removal.
    void removeProxies();
    // Registers this as a parent of every child that does not know it yet
    // (after a restore, whose parents read as null while they are restored).
    void adoptRestoredChildren();

private:
    template <class Carrier>
    void saveThrough(Carrier& carrier) const;
    template <class Carrier>
    void restoreThrough(Carrier& carrier);
    void forgetAsParent();
    GObject* afterRemoval(GObject* removed);

    GCountedPtr localCurrentState_;
    GCountedPtr localDefaultState_;
    GCountedPtr localConfiguration_;
    MPersistentComposite activeChildren_;
    // Set while the composite gives itself a configuration of its own from
    // a constructor: the parents are not asked to rebuild then.
    bool quietRebuild_ = false;
};

namespace pipeline {
// Registers GPeripheralComposite, GPrinter and GPeripheralProxy with the
// class factory (an initialiser of the run time).
bool registerPeripheralChainClasses();
}  // namespace pipeline
