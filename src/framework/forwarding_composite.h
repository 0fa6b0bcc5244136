// GForwardingComposite<Base, List>: the container protocol of the object
// root (insert, prepend, the remove, replace, find, collect and select
// families, clear, asComposite, entries, totalEntries, createIterator and,
// for lists that serve counted children, the ...Ref families) written once
// for every composite, over a held child list.
//
// The held list is one of two kinds:
//
// - GChildVector: the composite keeps its children in a vector of its own
//   and is itself the list: asComposite answers the composite, the walks run
//   here, select hands out what newSelection makes, and the iterator puts a
//   replacement through putChildAt. The persistent composite and the
//   attribute composite are of this kind.
//
// - a list object (a framework object, usually MPersistentComposite or a
//   class derived from it): the composite forwards every operation to the
//   list, and asComposite and createIterator answer the list's, so the
//   pipeline walks the list. The list's own rules (what its restore keeps,
//   what its iterator takes) stay the list's. The command, graphic and
//   peripheral composites are of this kind; a list that stores its
//   children elsewhere (on disk) declares
//       static constexpr bool kServesCountedChildren = true;
//   and the ...Ref families are then forwarded too. Otherwise they keep the
//   root's behaviour, as every in-memory composite does.
//
// Hooks a composite overrides (all optional):
// - acceptsChild: whether insert and prepend take the object (default: any
//   framework object). A composite never takes itself in, whatever its rule
//   says, since it would never end a walk nor be freed; any other object it
//   refuses is let go (deleted unless someone else holds it).
// - childAdded: after insert or prepend put a child in the list.
// - listChanged: after any change through the protocol: a child added, an
//   object handed out by a remove, a replacement put in, a non-empty list
//   cleared.
// For a composite that is its own list (GChildVector):
// - acceptsStoredChild: which stored children a restore keeps (default:
//   what acceptsChild takes);
// - putChildAt: puts a replacement in place of a child (replace families
//   and the iterator's insert); the default takes what acceptsChild takes;
// - newSelection: the empty composite that select fills (default: none, and
//   select answers null).
//
// deepCopy is not forwarded (a copy of the list is no copy of the
// composite): the root's deepCopy makes a newSpecies and inserts deep
// copies of the children through this protocol, and a composite that
// copies otherwise (all or nothing, with parts of its own) overrides it.
//
// Each composite writes its own QV_PERSISTENT/QV_STORED_FIELDS; its fields
// store the list with writeListFields/readListFields (a version word and
// the list) or writeChildren/readChildren, so the stored form of a list is
// the same in every composite of a kind. Helpers for the composites:
// children() (the held list), at(), appendChild, sameChildrenAs and
// equalsAsList (the shared comparison of child lists).
//
//     using GFooBase = GForwardingComposite<GCommand, MKindList<classid::GCommand>>;
//     class GFoo : public GFooBase {
//         QV_PERSISTENT(GFoo)
//         QV_STORED_FIELDS()
//     protected:
//         bool acceptsChild(const GObject& o) const override { return o.isKindOf(classid::GCommand); }
//         void listChanged() override { setChanged(1); }
//     };
//     void GFoo::writeOwnFields(GFieldWriter& out) const { writeListFields(out, kFooVersion); }
//     void GFoo::readOwnFields(GFieldReader& in) { readListFields(in, kFooVersion); }
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/child_vector.h"
#include "framework/fields.h"
#include "framework/object.h"

namespace framework {

// Whether a list object serves counted children (declares
// kServesCountedChildren true).
template <class List, class = void>
struct ServesCountedChildren : std::false_type {};
template <class List>
struct ServesCountedChildren<List, std::void_t<decltype(List::kServesCountedChildren)>>
    : std::bool_constant<List::kServesCountedChildren> {};

}  // namespace framework

template <class Base, class List>
class GForwardingComposite : public Base {
public:
    // True when the composite is its own list (a vector of children).
    static constexpr bool kOwnsVector = std::is_same_v<List, GChildVector>;
    static constexpr bool kForwardsCounted = !kOwnsVector && framework::ServesCountedChildren<List>::value;

    using Base::Base;
    GForwardingComposite() = default;
    // Same base part; the children are shared (a counted reference each).
    GForwardingComposite(const GForwardingComposite& other) = default;
    GForwardingComposite& operator=(const GForwardingComposite& other) = default;
    ~GForwardingComposite() override = default;

    // --- Adding. Null, the composite itself and what acceptsChild refuses
    // are not taken (a refused object is let go, the composite is not).
    void insert(GObject* object) override { add(object, false); }
    void prepend(GObject* object) override { add(object, true); }

    // --- Removing: the first match among the children (the very object, the
    // id, the class) is unlinked and handed out, the child itself when the
    // list held its last reference, else a copy; else a child's own answer;
    // null at the end.
    GObject* remove(const GObject* object) override {
        if (!object && kOwnsVector) return nullptr;
        return removeFirst([object](const GObject& c) { return &c == object; },
                           [object](GObject& o) { return o.remove(object); });
    }
    GObject* removeById(uint32_t id) override {
        return removeFirst([id](const GObject& c) { return c.id() == id; },
                           [id](GObject& o) { return o.removeById(id); });
    }
    GObject* removeByClass(RWCollectableId classId) override {
        return removeFirst([classId](const GObject& c) { return c.isA() == classId; },
                           [classId](GObject& o) { return o.removeByClass(classId); });
    }

    // --- Replacing: the first match is replaced in place by a deep copy of
    // the replacement (1); else a child's own answer; 0 when nothing matched
    // or the copy was not taken.
    int replaceById(uint32_t id, const GObject* r) override {
        return replaceFirst(r, [id](const GObject& c) { return c.id() == id; },
                            [id, r](GObject& o) { return o.replaceById(id, r); });
    }
    int replaceByClass(RWCollectableId classId, const GObject* r) override {
        return replaceFirst(r, [classId](const GObject& c) { return c.isA() == classId; },
                            [classId, r](GObject& o) { return o.replaceByClass(classId, r); });
    }
    int replace(const GObject* object, const GObject* r) override {
        if (!object && kOwnsVector) return 0;
        return replaceFirst(r, [object](const GObject& c) { return &c == object; },
                            [object, r](GObject& o) { return o.replace(object, r); });
    }
    int replaceByKind(RWCollectableId classId, const GObject* r) override {
        return replaceFirst(r, [classId](const GObject& c) { return c.isKindOf(classId); },
                            [classId, r](GObject& o) { return o.replaceByKind(classId, r); });
    }

    // Releases every child (a vector's capacity becomes 64).
    void clear() override {
        const bool hadChildren = entries() != 0;
        if constexpr (kOwnsVector)
            list_.clear(framework::kChildVectorResetCapacity);
        else
            list_.clear();
        if (hadChildren) listChanged();
    }

    // --- Searches, depth first and pre-order; the composite never tests
    // itself. Borrowed pointers. findEqual matches by equals.
    GObject* findById(uint32_t id) override {
        return findMatch([id](const GObject& c) { return c.id() == id; }, [id](GObject& o) { return o.findById(id); });
    }
    GObject* findByClass(RWCollectableId classId) override {
        return findMatch([classId](const GObject& c) { return c.isA() == classId; },
                         [classId](GObject& o) { return o.findByClass(classId); });
    }
    GObject* findEqual(const GObject& object) override {
        return findMatch([&object](const GObject& c) { return c.equals(object); },
                         [&object](GObject& o) { return o.findEqual(object); });
    }
    GObject* findByKind(RWCollectableId classId) override {
        return findMatch([classId](const GObject& c) { return c.isKindOf(classId); },
                         [classId](GObject& o) { return o.findByKind(classId); });
    }

    // Every child collects its matches into the composite given.
    GObject* collectByClass(RWCollectableId classId, GObject* composite) override {
        return collectInto(composite, [classId](GObject& o, GObject* into) { return o.collectByClass(classId, into); });
    }
    GObject* collectById(uint32_t id, GObject* composite) override {
        return collectInto(composite, [id](GObject& o, GObject* into) { return o.collectById(id, into); });
    }
    GObject* collectByKind(RWCollectableId classId, GObject* composite) override {
        return collectInto(composite, [classId](GObject& o, GObject* into) { return o.collectByKind(classId, into); });
    }

    // A new composite holding the matches (owned by the caller), or null
    // when nothing matches.
    GObject* selectById(uint32_t id) override {
        return selectInto([id](GObject& o, GObject* into) { return o.collectById(id, into); },
                          [id](GObject& o) { return o.selectById(id); });
    }
    GObject* selectByClass(RWCollectableId classId) override {
        return selectInto([classId](GObject& o, GObject* into) { return o.collectByClass(classId, into); },
                          [classId](GObject& o) { return o.selectByClass(classId); });
    }
    GObject* selectByKind(RWCollectableId classId) override {
        return selectInto([classId](GObject& o, GObject* into) { return o.collectByKind(classId, into); },
                          [classId](GObject& o) { return o.selectByKind(classId); });
    }

    // --- Counted handles: forwarded to a list that serves counted children;
    // otherwise the root's answers.
    void insertRef(const GObjectPtr& handle) override {
        if constexpr (kForwardsCounted)
            addRef(handle, false);
        else
            Base::insertRef(handle);
    }
    void prependRef(const GObjectPtr& handle) override {
        if constexpr (kForwardsCounted)
            addRef(handle, true);
        else
            Base::prependRef(handle);
    }
    GObjectPtr removeRef(const GObject* object) override {
        if constexpr (kForwardsCounted)
            return removedRef(list_.removeRef(object));
        else
            return Base::removeRef(object);
    }
    GObjectPtr removeRefById(uint32_t id) override {
        if constexpr (kForwardsCounted)
            return removedRef(list_.removeRefById(id));
        else
            return Base::removeRefById(id);
    }
    GObjectPtr removeRefByClass(RWCollectableId classId) override {
        if constexpr (kForwardsCounted)
            return removedRef(list_.removeRefByClass(classId));
        else
            return Base::removeRefByClass(classId);
    }
    int replaceRefById(uint32_t id, const GObjectPtr& handle) override {
        if constexpr (kForwardsCounted)
            return replaced(list_.replaceRefById(id, handle));
        else
            return Base::replaceRefById(id, handle);
    }
    int replaceRefByClass(RWCollectableId classId, const GObjectPtr& handle) override {
        if constexpr (kForwardsCounted)
            return replaced(list_.replaceRefByClass(classId, handle));
        else
            return Base::replaceRefByClass(classId, handle);
    }
    GObjectPtr findRefById(uint32_t id) override {
        if constexpr (kForwardsCounted)
            return list_.findRefById(id);
        else
            return Base::findRefById(id);
    }
    GObjectPtr findRefByClass(RWCollectableId classId) override {
        if constexpr (kForwardsCounted)
            return list_.findRefByClass(classId);
        else
            return Base::findRefByClass(classId);
    }
    GObjectPtr findRefEqual(const GObject& object) override {
        if constexpr (kForwardsCounted)
            return list_.findRefEqual(object);
        else
            return Base::findRefEqual(object);
    }

    // --- The list as a composite.
    // The composite itself, or the list object it holds.
    GObject* asComposite() override {
        if constexpr (kOwnsVector)
            return this;
        else
            return &list_;
    }
    // Direct children.
    uint32_t entries() const override {
        if constexpr (kOwnsVector)
            return list_.count();
        else
            return list_.entries();
    }
    // 1 plus the totalEntries of every child.
    uint32_t totalEntries() const override {
        if constexpr (kOwnsVector)
            return framework::totalEntriesOf(list_);
        else
            return list_.totalEntries();
    }
    // Over the direct children in order; the iterator's insert puts an
    // object in place of the current child (through putChildAt, or under the
    // list object's rules).
    GObjectIterator* createIterator() override {
        if constexpr (kOwnsVector)
            return new MPersistentCompositeIterator(*this, list_, &GForwardingComposite::replaceThrough);
        else
            return list_.createIterator();
    }

    // The direct child at the index (borrowed), or null.
    GObject* at(uint32_t index) const { return list_.at(index); }

protected:
    // --- Hooks (see the head of this file).
    virtual bool acceptsChild(const GObject&) const { return true; }
    virtual void childAdded(GObject&) {}
    virtual void listChanged() {}
    virtual bool acceptsStoredChild(const GObject& child) const { return acceptsChild(child); }
    virtual GObject* newSelection() const { return nullptr; }
    // Puts the object in place of the child at the index when acceptsChild
    // takes it; otherwise, or for a bad index, the object is let go (never
    // the composite itself, which is refused without more).
    virtual bool putChildAt(uint32_t index, GObject* object) {
        if (!object || object == this) return false;
        bool put = false;
        if constexpr (kOwnsVector) put = acceptsChild(*object) && list_.replaceAt(index, object);
        if (!put) framework::releaseObject(object);
        return put;
    }

    // The held list.
    List& children() { return list_; }
    const List& children() const { return list_; }

    // Appends an object acceptsChild took; a failure lets it go.
    bool appendChild(GObject* object) {
        if (!object) return false;
        if (!listAdd(object, false)) return false;
        addedChild(*object);
        return true;
    }

    // The same children, pairwise in order: a vector's children do not
    // differ (a null child never matches); list objects have equal counts
    // and are equal.
    bool sameChildrenAs(const GForwardingComposite& other) const {
        if constexpr (kOwnsVector)
            return framework::sameChildren(list_, other.list_);
        else
            return list_.entries() == other.list_.entries() && list_.equals(other.list_);
    }

    // Same class, same id and the same children: the equality of a
    // composite that is nothing but its list.
    bool equalsAsList(const GObject& other) const {
        if (this == &other) return true;
        if (other.isA() != this->isA() || other.id() != this->id()) return false;
        const auto* composite = dynamic_cast<const GForwardingComposite*>(&other);
        return composite && sameChildrenAs(*composite);
    }

    // A version word, then the list (writeChildren).
    void writeListFields(GFieldWriter& out, uint32_t version) const {
        out.version(version);
        writeChildren(out);
    }
    // Reads what writeListFields wrote; false, with the list untouched, when
    // the version word is missing or another one.
    bool readListFields(GFieldReader& in, uint32_t version) {
        uint32_t stored = 0;
        if (!in.version(stored) || stored != version) return false;
        readChildren(in);
        return true;
    }

    // The stored form of the list: a vector's count and child records, or the
    // list object's record (shared-reference tracked). A restored vector keeps
    // what acceptsStoredChild takes; a list object restores under its own rules.
    void writeChildren(GFieldWriter& out) const {
        if constexpr (kOwnsVector)
            framework::saveChildren(out, list_);
        else
            out.object(&list_);
    }
    void readChildren(GFieldReader& in) {
        if constexpr (kOwnsVector)
            framework::restoreChildren(in, list_, [this](const GObject& child) { return acceptsStoredChild(child); });
        else
            in.object(&list_);
    }

private:
    // The walks over a vector of one's own, or the question put to the list
    // object (`ask` applied to the list forwards the very operation).
    template <class Match, class Ask>
    GObject* removeFirst(Match match, Ask ask) {
        if constexpr (kOwnsVector)
            return removed(framework::removeFromChildren(list_, match, ask));
        else
            return removed(ask(list_));
    }
    template <class Match, class Ask>
    int replaceFirst(const GObject* replacement, Match match, Ask ask) {
        if constexpr (kOwnsVector) {
            if (!replacement) return 0;
            return replaced(framework::replaceInChildren(
                list_, match, ask, [this, replacement](uint32_t index) { return replaceWith(index, replacement); }));
        } else {
            return replaced(ask(list_));
        }
    }
    template <class Match, class Ask>
    GObject* findMatch(Match match, Ask ask) {
        if constexpr (kOwnsVector)
            return framework::findInChildren(list_, match, ask);
        else
            return ask(list_);
    }
    template <class Collect>
    GObject* collectInto(GObject* composite, Collect collect) {
        if constexpr (kOwnsVector)
            return framework::collectFromChildren(list_, composite, collect);
        else
            return collect(list_, composite);
    }
    template <class Collect, class Ask>
    GObject* selectInto(Collect collect, Ask ask) {
        if constexpr (kOwnsVector) {
            GObject* selection = newSelection();
            return selection ? framework::keepWhenFilled(collectInto(selection, collect)) : nullptr;
        } else {
            return ask(list_);
        }
    }

    void add(GObject* object, bool atFront) {
        // A composite inside itself would never end a walk (nor be freed).
        if (!object || object == this) return;
        if (!acceptsChild(*object)) {
            framework::releaseObject(object);
            return;
        }
        if (listAdd(object, atFront)) addedChild(*object);
    }
    // The same rules for a child given as a counted handle (the caller keeps
    // its handle to what is refused).
    void addRef(const GObjectPtr& handle, bool atFront) {
        GObject* object = handle.get();
        if (!object || object == this || !acceptsChild(*object)) return;
        const uint32_t before = list_.entries();
        if (atFront)
            list_.prependRef(handle);
        else
            list_.insertRef(handle);
        if (list_.entries() != before) addedChild(*object);
    }
    // Puts the object in the list; false, with the object let go, when the
    // list does not take it.
    bool listAdd(GObject* object, bool atFront) {
        if constexpr (kOwnsVector) {
            if (atFront ? list_.prepend(object) : list_.append(object)) return true;
            framework::releaseObject(object);
            return false;
        } else {
            const uint32_t before = list_.entries();
            if (atFront)
                list_.prepend(object);
            else
                list_.insert(object);
            return list_.entries() != before;
        }
    }
    void addedChild(GObject& child) {
        childAdded(child);
        listChanged();
    }
    GObject* removed(GObject* object) {
        if (object) listChanged();
        return object;
    }
    GObjectPtr removedRef(GObjectPtr handle) {
        if (handle.get()) listChanged();
        return handle;
    }
    int replaced(int count) {
        if (count) listChanged();
        return count;
    }
    int replaceWith(uint32_t index, const GObject* replacement) {
        GObject* copied = const_cast<GObject*>(replacement)->deepCopy();
        if (!copied) return 0;
        return putChildAt(index, copied) ? 1 : 0;
    }
    static bool replaceThrough(GObject& composite, uint32_t index, GObject* object) {
        return static_cast<GForwardingComposite&>(composite).putChildAt(index, object);
    }

    List list_;
};
