// GCommandComposite: a command made of commands, in order. The pipeline
// treats it as a composite (asComposite answers its elements): a
// peripheral processes each element in turn and puts a changed element
// back in its place. Only commands (graphics included) are taken in; the
// composite reaches no handler itself.
//
// Stored form (after the command part): version 1, then the elements as a
// persistent composite record (shared elements written once).
#pragma once

#include <cstdint>

#include "framework/persistent_composite.h"
#include "graphics/command.h"

class GCommandComposite : public GCommand {
public:
    GCommandComposite();
    explicit GCommandComposite(const uint32_t& id);
    GCommandComposite(GObject* payload, const uint32_t& id);
    // Shares the source's elements.
    GCommandComposite(const GCommandComposite& other);
    ~GCommandComposite() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, equal command parts and equal element composites.
    bool equals(const GObject& other) const override;
    uint32_t binaryStoreSize() const override;
    // Restoring keeps only stored elements that are commands and clears
    // the changed flag.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;

    // Commands only (kind of 601); anything else is let go. Sets changed.
    void insert(GObject* object) override;
    void prepend(GObject* object) override;
    // Forwarded to the elements; changed is set when something went.
    GObject* remove(const GObject* object) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    int replaceById(uint32_t id, const GObject* replacement) override;
    int replaceByClass(RWCollectableId classId, const GObject* replacement) override;
    int replace(const GObject* object, const GObject* replacement) override;
    int replaceByKind(RWCollectableId classId, const GObject* replacement) override;
    void clear() override;
    // Forwarded to the elements.
    GObject* findById(uint32_t id) override;
    GObject* findByClass(RWCollectableId classId) override;
    GObject* findEqual(const GObject& object) override;
    GObject* findByKind(RWCollectableId classId) override;
    GObject* collectByClass(RWCollectableId classId, GObject* composite) override;
    GObject* collectById(uint32_t id, GObject* composite) override;
    GObject* collectByKind(RWCollectableId classId, GObject* composite) override;
    GObject* selectById(uint32_t id) override;
    GObject* selectByClass(RWCollectableId classId) override;
    GObject* selectByKind(RWCollectableId classId) override;
    // The elements.
    GObject* asComposite() override;
    uint32_t entries() const override;
    uint32_t totalEntries() const override;
    // Over the elements in order; its insert replaces the current element.
    GObjectIterator* createIterator() override;
    // Every element's makeDataPrivate.
    void makeDataPrivate() override;

    static RWCollectable* createInstance();

private:
    // The element list: a persistent composite (stored as one) whose
    // restore keeps commands only.
    class Elements : public MPersistentComposite {
    public:
        Elements() = default;
        Elements(const Elements& other) = default;

    protected:
        bool acceptsStoredChild(const GObject& child) const override;
    };

    template <class Out>
    void saveFields(Out& out) const;
    template <class In>
    void restoreFields(In& in);

    Elements elements_;
};

namespace graphics {
inline constexpr uint32_t kCommandCompositeVersion = 1;
bool registerCommandCompositeClasses();
}  // namespace graphics
