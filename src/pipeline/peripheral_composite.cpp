/*
 * Runs a chain of child objects as one: a command given to the composite goes to the children in
 * list order, and what one returns is the next one's input. A document start rebuilds the set of
 * participating children, and later commands walk that set until a document end or abort empties
 * it. Proxies for configured add-on modules join the child list for that span only. Alongside the
 * children, the composite keeps local states and a local configuration, from which, with the
 * children's configurations, it refills the inherited merged one. Changes to the child list must
 * therefore be followed by a rebuild.
 */
#include "pipeline/peripheral_composite.h"

#include <vector>

#include "classlib/persist.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "framework/string_attribute.h"
#include "graphics/command.h"
#include "graphics/state.h"
#include "pipeline/peripheral_proxy.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/unicode.h"

namespace {

namespace stored = framework::stored;

// The caller owns the returned object; each use here hands it straight on to a counted pointer or
// a setter.
GState* newCompositeState() { return new GState(pipeline::kPeripheralStateId); }

// The composite's own part of the configuration starts as a plain state.
GState* newLocalConfiguration() { return new GState(pipeline::kConfigurationId); }

// Compares the exact class with isA, so an object of a class derived from either one does not stop
// the chain.
bool stopsTheChain(const GCommand* cmd) {
    return cmd->isA() == classid::GNoCommand || cmd->isA() == classid::GErrorCommand;
}

}  // namespace

// --- Construction ----------------------------------------------------------------------

GPeripheralComposite::GPeripheralComposite()
    : localCurrentState_(newCompositeState()), localDefaultState_(newCompositeState()), localConfiguration_(newLocalConfiguration()) {
    refillConfiguration();
}

GPeripheralComposite::GPeripheralComposite(const uint32_t& id)
    : GPeripheralCompositeBase(id),
      localCurrentState_(newCompositeState()),
      localDefaultState_(newCompositeState()),
      localConfiguration_(newLocalConfiguration()) {
    refillConfiguration();
}

GPeripheralComposite::GPeripheralComposite(const RWCString& name, GState* defaultState,
                                           GConfiguration* configuration, const uint32_t& id, uint32_t addOnListId,
                                           int32_t addOnKind, int32_t addOnMode)
    : GPeripheralCompositeBase(name, nullptr, nullptr, id, addOnListId, addOnKind, addOnMode) {
    // The peripheral's constructor cannot reach the composite's own setters:
    // the given settings become the local ones here, so that a rebuild
    // (which refills the merged configuration) never empties the caller's.
    setDefaultState(defaultState ? defaultState : newCompositeState());
    // The current state starts as a deep copy of the default, so that later edits to the current
    // state leave the default as it was.
    GObject* current = localDefaultState_.deepCopyObject();
    setCurrentState(current ? static_cast<GState*>(current) : newCompositeState());
    // Without a given configuration the local part is a plain GState, not a GConfiguration;
    // takeConfiguration answers null for such a part. The part is assigned directly and only the
    // merged configuration is refilled, since no parent can know this object yet.
    localConfiguration_.assign(configuration ? static_cast<GObject*>(configuration) : newLocalConfiguration());
    refillConfiguration();
}

GPeripheralComposite::GPeripheralComposite(const GPeripheralComposite& other)
    : GPeripheralCompositeBase(other),
      localCurrentState_(other.localCurrentState_),
      localDefaultState_(other.localDefaultState_),
      localConfiguration_(other.localConfiguration_),
      activeChildren_(other.activeChildren_) {
    // The copied local part and children are now in place, so the new merged configuration can be
    // filled from them.
    installOwnConfiguration();
}

GPeripheralComposite& GPeripheralComposite::operator=(const GPeripheralComposite& other) {
    if (this == &other || !differs(other)) return *this;
    // Has to come before the base assignment: after it children() is the other composite's list,
    // and the old children could no longer be reached to drop their pointer to this one.
    forgetAsParent();
    GPeripheralCompositeBase::operator=(other);
    localCurrentState_ = other.localCurrentState_;
    localDefaultState_ = other.localDefaultState_;
    localConfiguration_ = other.localConfiguration_;
    activeChildren_ = other.activeChildren_;
    installOwnConfiguration();
    return *this;
}

GPeripheralComposite::~GPeripheralComposite() { forgetAsParent(); }

// Children keep plain back pointers to their parents, so this must run while the list still names
// them: before the list is emptied, replaced or destroyed.
void GPeripheralComposite::forgetAsParent() {
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (GPeripheral* child = childAt(i)) child->removeParent(this);
}

void GPeripheralComposite::installOwnConfiguration() {
    quietRebuild_ = true;
    // The qualified call is deliberate. The override in this class would store the empty object as
    // localConfiguration_ and lose the composite's own settings, whereas the base version replaces
    // the merged object. The flag around it lets the refill happen but keeps the parents from
    // being told.
    GPeripheral::setConfiguration(new GConfiguration(pipeline::kConfigurationId));
    quietRebuild_ = false;
}

// --- Root operations -------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GPeripheralComposite, GPeripheralCompositeBase, classid::GPeripheralComposite)

bool GPeripheralComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto* composite = dynamic_cast<const GPeripheralComposite*>(&other);
    if (!composite || !GPeripheral::equals(other)) return false;
    // The held states and configuration are compared by address, not by content. A deep copy,
    // which holds copies of its own, is therefore not equal to its source even when all the values
    // match.
    return localCurrentState_.get() == composite->localCurrentState_.get() &&
           localDefaultState_.get() == composite->localDefaultState_.get() &&
           localConfiguration_.get() == composite->localConfiguration_.get() &&
           activeChildren_.equals(composite->activeChildren_) && children().equals(composite->children());
}

GObject* GPeripheralComposite::deepCopy() {
    auto* result = dynamic_cast<GPeripheralComposite*>(GPeripheral::deepCopy());
    if (!result) return nullptr;
    // A part that yields no copy leaves whatever the base copy put in the result, rather than
    // storing null.
    if (GObject* state = localCurrentState_.deepCopyObject()) result->localCurrentState_.assign(state);
    if (GObject* state = localDefaultState_.deepCopyObject()) result->localDefaultState_.assign(state);
    if (GObject* configuration = localConfiguration_.deepCopyObject())
        result->localConfiguration_.assign(configuration);
    result->activeChildren_.clear();
    // The result must start without children before the copies go in, or the source's children
    // would sit beside their own copies. clear also makes those children forget the result as a
    // parent.
    result->clear();
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GPeripheral* child = childAt(i);
        auto* childCopy = child ? asPeripheral(child->deepCopy()) : nullptr;
        // A child that cannot be copied is left out, so the copy may have fewer children than its
        // source; the order of the rest is kept.
        if (!childCopy) continue;
        // The copy's parent is the new composite, not this one.
        childCopy->removeParent(this);
        result->insert(childCopy);
    }
    // Each insert has already rebuilt, but with no children none has run. This call then makes the
    // merged configuration match the local part assigned above.
    result->refillConfiguration();
    return result;
}

// --- Persistence -------------------------------------------------------------------------

// The carrier operations are written here rather than generated: both
// directions run inside the peripheral's stored form scope, and a restore
// ends with a rebuild.
uint32_t GPeripheralComposite::binaryStoreSize() const {
    // The counting writer runs the same writeOwnFields as a real save, so the size follows by
    // itself when a field is added or removed there.
    GFieldWriter counter = GFieldWriter::counter();
    writeOwnFields(counter);
    return GPeripheral::binaryStoreSize() + static_cast<uint32_t>(counter.written());
}

template <class Carrier>
void GPeripheralComposite::saveThrough(Carrier& carrier) const {
    StoredFormScope scope(StoredFormScope::saving);
    GPeripheral::saveGuts(carrier);
    GFieldWriter out(carrier);
    writeOwnFields(out);
}

template <class Carrier>
void GPeripheralComposite::restoreThrough(Carrier& carrier) {
    StoredFormScope scope(StoredFormScope::restoring);
    GPeripheral::restoreGuts(carrier);
    GFieldReader in(carrier);
    readOwnFields(in);
    // readOwnFields changes the children and the local part without refilling anything, so the
    // merged configuration is brought up to date here, once everything has been read.
    rebuildStates(this);
}

void GPeripheralComposite::saveGuts(RWvostream& stream) const { saveThrough(stream); }
void GPeripheralComposite::saveGuts(RWFile& file) const { saveThrough(file); }
void GPeripheralComposite::restoreGuts(RWvistream& stream) { restoreThrough(stream); }
void GPeripheralComposite::restoreGuts(RWFile& file) { restoreThrough(file); }

void GPeripheralComposite::writeOwnFields(GFieldWriter& out) const {
    // The order here is the stored layout and must match readOwnFields: version and children, then
    // current state, default state and configuration. A change of layout needs a new version
    // number, since the reader turns down any version but its own.
    writeListFields(out, pipeline::kCompositeVersion);
    out.object(localCurrentState_.get());
    out.object(localDefaultState_.get());
    out.object(localConfiguration_.get());
}

namespace {
// Reads a held object's record (framework objects only, as a counted
// pointer restores them) into a counted pointer.
GCountedPtr readHeld(GFieldReader& in) {
    // Holding the object at once means that one the caller turns down is let go with this pointer,
    // with no release call needed.
    GCountedPtr held;
    held.assign(in.objectAs<GObject>());
    return held;
}
}  // namespace

void GPeripheralComposite::readOwnFields(GFieldReader& in) {
    activeChildren_.clear();
    uint32_t version = 0;
    // With an unreadable or different version the children and the local parts stay as they were
    // before the restore; only the active list has been emptied by then.
    if (!in.version(version) || version != pipeline::kCompositeVersion) return;
    // Done before readChildren, which brings in the restored list; the children held until now
    // would otherwise keep this composite as a parent.
    forgetAsParent();
    readChildren(in);
    // Only peripherals are children.
    MPersistentComposite& list = children();
    // The index moves on only when an entry is kept, because a removal shifts the next entry into
    // its place. With a peripheral, a state and a peripheral, the state goes at index 1 and the
    // last entry is then tested at index 1 as well. The list's own remove is used, since this
    // class's remove refuses anything that is not a peripheral.
    for (uint32_t i = 0; i < list.entries();) {
        if (childAt(i)) {
            ++i;
            continue;
        }
        framework::releaseObject(list.remove(list.at(i)));
    }
    // Each record is read only while the reader is still good. After a failure the remaining parts
    // keep their earlier values instead of becoming null.
    if (in.good()) {
        GCountedPtr state = readHeld(in);
        // localCurrentState() casts without a check, so only a GState may be stored here; an
        // object of another class is dropped and the old state stays. The default state below
        // follows the same rule.
        if (dynamic_cast<GState*>(state.get())) localCurrentState_ = state;
    }
    if (in.good()) {
        GCountedPtr state = readHeld(in);
        if (dynamic_cast<GState*>(state.get())) localDefaultState_ = state;
    }
    if (in.good()) {
        GCountedPtr configuration = readHeld(in);
        // Any object is accepted, not just a GConfiguration, because the local part may be a plain
        // state.
        if (configuration) localConfiguration_ = configuration;
    }
    adoptRestoredChildren();
}

void GPeripheralComposite::adoptRestoredChildren() {
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GPeripheral* child = childAt(i);
        if (!child) continue;
        bool known = false;
        // Looks for this composite among the child's parents first, so that a child already
        // registered, or listed twice, does not get the same parent a second time.
        for (uint32_t p = 0; p < child->parentCount() && !known; ++p) known = child->parentAt(p) == this;
        if (!known) child->addParent(this);
    }
}

// --- Children --------------------------------------------------------------------------

GPeripheral* GPeripheralComposite::childAt(uint32_t index) const {
    // Answers null both past the end and for an entry that is not a peripheral, which is why the
    // loops in this class test the result before using it.
    return index < children().entries() ? asPeripheral(children().at(index)) : nullptr;
}

uint32_t GPeripheralComposite::childCount() const { return children().entries(); }

uint32_t GPeripheralComposite::activeChildCount() const { return activeChildren_.entries(); }

GPeripheral* GPeripheralComposite::activeChildAt(uint32_t index) const {
    return index < activeChildren_.entries() ? asPeripheral(activeChildren_.at(index)) : nullptr;
}

// The unchecked cast relies on the setters, reset and readOwnFields putting nothing but a GState
// in this pointer.
GState* GPeripheralComposite::localCurrentState() const { return static_cast<GState*>(localCurrentState_.get()); }

GState* GPeripheralComposite::localDefaultState() const { return static_cast<GState*>(localDefaultState_.get()); }

// Typed as GObject because the local part can be a GState or a GConfiguration; callers must check
// which one they have.
GObject* GPeripheralComposite::localConfiguration() const { return localConfiguration_.get(); }

bool GPeripheralComposite::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GPeripheral) && dynamic_cast<const GPeripheral*>(&object) != nullptr;
}

void GPeripheralComposite::childAdded(GObject& child) {
    if (GPeripheral* peripheral = asPeripheral(&child)) peripheral->addParent(this);
    // The rebuild walks the child list, so the child has to be in it by now for its configuration
    // to be merged.
    rebuildStates(this);
}

// loadAddOns still needs to put proxies in front; it calls prepend on the child list itself and
// does the parent registration and the rebuild on its own.
void GPeripheralComposite::prepend(GObject*) {}

GObject* GPeripheralComposite::afterRemoval(GObject* removed) {
    if (!removed) return nullptr;
    // A copy handed out while others hold the child carries the child's
    // parent list: it forgets this composite too.
    if (GPeripheral* peripheral = asPeripheral(removed)) peripheral->removeParent(this);
    // Runs after the list has let the child go, so that the refilled configuration no longer
    // includes the child's part.
    rebuildStates(this);
    return removed;
}

// Matches by address, not by equality. Only the child list changes: a child removed during a
// document stays in the active list, and keeps receiving commands while it is active, until that
// list is emptied.
GObject* GPeripheralComposite::remove(const GObject* child) {
    if (!child || !child->isKindOf(classid::GPeripheral)) return nullptr;
    for (uint32_t i = 0; i < children().entries(); ++i) {
        if (children().at(i) != child) continue;
        // The child itself forgets this parent even when a copy is handed
        // out, so that nobody keeps a pointer to a composite that may go.
        if (GPeripheral* original = childAt(i)) original->removeParent(this);
        return afterRemoval(children().remove(child));
    }
    return nullptr;
}

GObject* GPeripheralComposite::removeById(uint32_t id) {
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GObject* child = children().at(i);
        // A direct child goes through remove, which also makes the original forget this parent
        // when the list hands out a copy. The list's own search below is asked only when no direct
        // child has the id.
        if (child && child->id() == id) return remove(child);
    }
    GObject* removed = children().removeById(id);
    // Only a removed peripheral needs the parent and rebuild steps; any other object goes back to
    // the caller as it is.
    if (removed && removed->isKindOf(classid::GPeripheral)) return afterRemoval(removed);
    return removed;
}

GObject* GPeripheralComposite::removeByClass(RWCollectableId classId) {
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GObject* child = children().at(i);
        // Takes the first child of exactly this class and leaves further ones in place, so a
        // caller who wants them all has to repeat the call.
        if (child && child->isA() == classId) return remove(child);
    }
    GObject* removed = children().removeByClass(classId);
    if (removed && removed->isKindOf(classid::GPeripheral)) return afterRemoval(removed);
    return removed;
}

void GPeripheralComposite::clear() {
    // The children must be told first; once the list is empty there is nothing left to walk.
    forgetAsParent();
    children().clear();
}

// --- The pipeline ----------------------------------------------------------------------

GCommand* GPeripheralComposite::processCommand(GCommand* cmd) {
    if (!cmd) return nullptr;
    if (cmd->findByClass(classid::GDocumentStart)) {
        // The list of the previous document goes first, so that no child is
        // shared with it while the add-ons are put in place.
        activeChildren_.clear();
        loadAddOns();
        // Unlike the loop for later commands, this one does not stop at a GNoCommand or
        // GErrorCommand, only when a child returns null. With children A, B and C, if B returns
        // null while still active, C is never asked and the active list is A and B.
        for (uint32_t i = 0; i < children().entries() && cmd; ++i) {
            GPeripheral* child = childAt(i);
            if (!child) continue;
            // Holds the child while it works, since handling a command may lead to its removal
            // from the list.
            GObjectPtr hold(child);
            if (child->isActive()) cmd = child->processCommand(cmd);
            // Asked again after the call, because handling the document start may have changed the
            // answer. This second answer decides whether the child sees the rest of the document.
            if (child->isActive()) activeChildren_.insert(child);
        }
        return cmd;
    }
    // Whether the command ends the document is asked before the children
    // may replace it (a failed end comes back as an error command).
    const bool ending = cmd->findByClass(classid::GDocumentEnd) || cmd->findByClass(classid::GJobAbort);
    GCommand* stopped = nullptr;
    for (uint32_t i = 0; i < activeChildren_.entries(); ++i) {
        GPeripheral* child = activeChildAt(i);
        // Being in the active list is not enough: a child that turns inactive in mid-document is
        // skipped from then on.
        if (!child || !child->isActive()) continue;
        GObjectPtr hold(child);
        cmd = child->processCommand(cmd);
        // A null means the child kept the command, so there is nothing to pass on and the caller
        // gets null. The clean-up for an ending document below still runs.
        if (!cmd) break;
        if (stopsTheChain(cmd)) {
            stopped = cmd;
            break;
        }
    }
    if (ending) {
        // Deviation: the add-ons go at a document end or abort that a child
        // failed (or kept back) too: left in place, the next document
        // loaded them again and ran each twice.
        // Emptied first: a proxy still held by the active list would be
        // handed out as a copy.
        activeChildren_.clear();
        removeAddOns();
    }
    return stopped ? stopped : cmd;
}

void GPeripheralComposite::loadAddOns() {
    if (addOnMode() == pipeline::kAddOnModeNone) return;
    // Add-ons live from a document start to its end or abort: any still
    // here are an earlier document's (its end never came this way), and
    // loaded again beside them each would run twice.
    removeProxies();
    // Read after removeProxies, whose rebuilds refill this object. As it is the merged
    // configuration, the list of names may come from the local part or from a child's.
    GConfiguration* merged = configuration();
    GObject* list = merged ? merged->findById(addOnListId()) : nullptr;
    if (!list) return;
    // The names are copied out first, so that nothing below depends on the list, which belongs to
    // a configuration that the final rebuild empties and refills. Entries that are not string
    // attributes are passed over.
    std::vector<RWCString> names;
    if (GOwnedIterator it{list->createIterator()}) {
        while (it->advance())
            if (auto* name = dynamic_cast<GStringAttribute*>(it->current())) names.push_back(name->value());
    }
    std::vector<GPeripheralProxy*> made;
    for (const RWCString& name : names) {
        RWWString module;
        narrowToWide(name, module);
        auto* proxy = new GPeripheralProxy(module, addOnKind(), addOnMode());
        if (!proxy) continue;
        // Only a proxy that really has an add-on joins the chain; one without is deleted here, as
        // nothing else owns it yet.
        if (proxy->hasAddOn())
            made.push_back(proxy);
        else
            delete proxy;
    }
    if (made.empty()) return;
    // The add-ons run ahead of the children there were, in the list's order.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        GPeripheralProxy* proxy = *it;
        // The entry count shows whether the list took the proxy; one that was not taken must not
        // get this composite as a parent.
        const uint32_t before = children().entries();
        children().prepend(proxy);
        if (children().entries() != before) proxy->addParent(this);
    }
    // One rebuild serves all the proxies, since prepending on the list itself does not go through
    // childAdded.
    rebuildStates(this);
}

void GPeripheralComposite::removeAddOns() {
    if (addOnMode() == pipeline::kAddOnModeNone) return;
    removeProxies();
}

// Each proxy goes through remove, so it forgets its parent and the configuration is rebuilt every
// time. The search starts over because a removal shifts the indexes. Any child of exactly the
// proxy class goes, whether or not loadAddOns put it there.
void GPeripheralComposite::removeProxies() {
    for (;;) {
        GObject* proxy = nullptr;
        for (uint32_t i = 0; i < children().entries() && !proxy; ++i)
            if (children().at(i) && children().at(i)->isA() == classid::GPeripheralProxy) proxy = children().at(i);
        if (!proxy) return;
        framework::releaseObject(remove(proxy));
    }
}

// --- States and configuration ---------------------------------------------------------

void GPeripheralComposite::setDefaultState(GState* s) {
    if (!s) s = newCompositeState();
    if (!s) return;
    // The id is written into the caller's own object, which the local pointer and the inherited
    // part are then both given.
    s->setId(pipeline::kPeripheralStateId);
    localDefaultState_.assign(s);
    GPeripheral::setDefaultState(s);
}

int GPeripheralComposite::setCurrentState(GState* s) {
    if (!s) s = newCompositeState();
    if (s) {
        s->setId(pipeline::kPeripheralStateId);
        localCurrentState_.assign(s);
    }
    // The result is the base class's answer, passed on unchanged.
    return GPeripheral::setCurrentState(s);
}

void GPeripheralComposite::setConfiguration(GConfiguration* c) {
    if (!c) c = new GConfiguration(pipeline::kConfigurationId);
    // The inherited setter is not called: the inherited configuration is the merged one, and the
    // given object is only one part of it.
    if (c) localConfiguration_.assign(c);
    rebuildStates(this);
}

GState* GPeripheralComposite::takeDefaultState() { return GPeripheral::takeDefaultState(); }

GState* GPeripheralComposite::takeCurrentState() { return GPeripheral::takeCurrentState(); }

GConfiguration* GPeripheralComposite::takeConfiguration() {
    // The replacement goes in and the rebuild runs before the old part is handed out, so the
    // merged configuration no longer contains what the caller receives.
    GObject* previous = localConfiguration_.exchange(new GConfiguration(pipeline::kConfigurationId));
    rebuildStates(this);
    auto* configuration = dynamic_cast<GConfiguration*>(previous);
    // A part that is not a GConfiguration, such as the plain state a new composite starts with, is
    // not returned, so it has to be released here.
    if (!configuration) framework::releaseObject(previous);
    return configuration;
}

void GPeripheralComposite::reset() {
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (GPeripheral* child = childAt(i)) child->reset();
    // Calls the base version directly, as the local default is the source here and does not need
    // to be stored again.
    if (auto* state = dynamic_cast<GState*>(localDefaultState_.get())) GPeripheral::setDefaultState(state);
    // A copy is used so that changes to the current state after the reset do not reach the
    // default.
    GObject* fresh = localDefaultState_.deepCopyObject();
    localCurrentState_.assign(fresh ? fresh : newCompositeState());
    GPeripheral::reset();
}

void GPeripheralComposite::refillConfiguration() {
    GConfiguration* merged = configuration();
    if (!merged) return;
    merged->clear();
    // The local part goes in first, then the children's in list order. The comparison with merged,
    // here and below, keeps the configuration from being inserted into itself.
    if (GObject* local = localConfiguration_.get(); local && local != merged) merged->insert(local);
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GPeripheral* child = childAt(i);
        GConfiguration* configuration = child ? child->configuration() : nullptr;
        if (configuration && configuration != merged) merged->insert(configuration);
    }
}

void GPeripheralComposite::rebuildStates(GPeripheral*) {
    refillConfiguration();
    // Passes itself on, not the child that changed, so a parent hears of its own direct child.
    // While quietRebuild_ is set the refill above still happens and only this step is left out.
    if (!quietRebuild_) GPeripheral::rebuildStates(this);
}

int GPeripheralComposite::allowsMonochromeSurface() const {
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (GPeripheral* child = childAt(i); child && !child->allowsMonochromeSurface()) return 0;
    // A composite without children also gets here and answers 1.
    return 1;
}

std::pair<GReal, GReal> GPeripheralComposite::scaleFactors(GState* documentAttributes, GState* pageAttributes,
                                                           int32_t pageNumber, uint32_t* word) {
    const GReal zero(int32_t{0});
    // Starts at one for each axis, which is also the answer without active children. Factors of
    // (0.5, 0.5) and then (2, 1) give (1, 0.5).
    std::pair<GReal, GReal> product{GReal(int32_t{1}), GReal(int32_t{1})};
    // Each child is asked about the page as the children before it hand it
    // on (an N-up sheet after the N-up stage), as its page start reaches it.
    GState* page = pageAttributes;
    GObjectPtr passedOn;
    for (uint32_t i = 0; i < children().entries(); ++i) {
        // Both factors must be zero to stop: after (0, 1) the second one can still change, so the
        // next child is asked.
        if (product.first == zero && product.second == zero) break;
        GPeripheral* child = childAt(i);
        if (!child || !child->isActive()) continue;
        const std::pair<GReal, GReal> factors = child->scaleFactors(documentAttributes, page, pageNumber, word);
        product.first = product.first * factors.first;
        product.second = product.second * factors.second;
        if (GState* next = child->pageAttributesPassedOn(documentAttributes, page, pageNumber)) {
            // page is a plain pointer, so the state it names is held by passedOn, declared outside
            // the loop to last into the next pass. The previous one is let go only after the child
            // has answered from it. A null answer leaves the page as it was.
            passedOn = GObjectPtr(next);
            page = next;
        }
    }
    return product;
}

uint32_t GPeripheralComposite::layoutFlags() {
    uint32_t flags = 0;
    // Inactive children add nothing, and without active ones the result is 0. Flags of 1 and 4
    // from two children combine to 5.
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (GPeripheral* child = childAt(i); child && child->isActive()) flags |= child->layoutFlags();
    return flags;
}

// --- Registration -------------------------------------------------------------------------

namespace {
const framework::GClassRegistration kChainClasses[] = {
    {classid::GPeripheralComposite, "GPeripheralComposite", &GPeripheralComposite::createInstance},
    {classid::GPrinter, "GPrinter", &GPrinter::createInstance},
    {classid::GPeripheralProxy, "GPeripheralProxy", &GPeripheralProxy::createInstance},
};
// Kept at namespace scope because it is used as a template argument below, which requires an
// object with static storage duration.
framework::GClassGroup g_chainClasses(kChainClasses);
}  // namespace

namespace pipeline {

bool registerPeripheralChainClasses() {
    // The second argument is an instance of unregisterGroup made for this very group, so the
    // registration is given its matching undo function.
    return g_chainClasses.registerClasses(&framework::unregisterGroup<g_chainClasses>);
}

}  // namespace pipeline
