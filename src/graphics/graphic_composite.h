// GGraphicComposite: a graphic made of graphics, in order. To the pipeline
// it is a composite (asComposite answers its children), so a peripheral
// handles each child in turn; it reaches no handler itself. Only graphics
// (kind of GGraphic) are taken in; anything else is let go.
//
// GPathGraphic (path_graphic.h) derives from it and shows itself as a leaf.
//
// Stored form (after the graphic part): version 1, then the children as a
// persistent composite record (shared children written once).
#pragma once

#include <cstdint>

#include "framework/persistent_composite.h"
#include "graphics/graphic.h"

class GGraphicComposite : public GGraphic {
public:
    GGraphicComposite();
    explicit GGraphicComposite(GGraphicBundle* bundle, const uint32_t& id = 0);
    // Same id, shared bundle, shared children; a new serial number.
    GGraphicComposite(const GGraphicComposite& other);
    ~GGraphicComposite() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    // A copy whose children are deep copies in turn (the bundle is shared,
    // as every graphic copy shares it). Null when memory ran out.
    GObject* deepCopy() override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, equal command parts and equal children, pairwise in order.
    bool equals(const GObject& other) const override;
    uint32_t binaryStoreSize() const override;
    // Restoring keeps only stored children that are graphics.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;

    // Graphics only (kind of 602); anything else is let go. The composite
    // itself is never taken in.
    void insert(GObject* object) override;
    void prepend(GObject* object) override;
    // Forwarded to the children.
    GObject* remove(const GObject* object) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    int replaceById(uint32_t id, const GObject* replacement) override;
    int replaceByClass(RWCollectableId classId, const GObject* replacement) override;
    int replace(const GObject* object, const GObject* replacement) override;
    int replaceByKind(RWCollectableId classId, const GObject* replacement) override;
    void clear() override;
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
    // The children.
    GObject* asComposite() override;
    uint32_t entries() const override;
    uint32_t totalEntries() const override;
    GObjectIterator* createIterator() override;
    // Every child's makeDataPrivate.
    void makeDataPrivate() override;
    // Reaches no handler: 0.
    uint16_t accept(GPeripheral& peripheral) override;

    // The direct child at the index (borrowed), or null.
    GObject* at(uint32_t index) const { return children_.at(index); }

    static RWCollectable* createInstance();

private:
    class Children : public MPersistentComposite {
    public:
        Children() = default;
        Children(const Children& other) = default;
        // Adds at the end; false (the object untouched) when it cannot.
        bool append(GObject* object) { return children().append(object); }

    protected:
        bool acceptsStoredChild(const GObject& child) const override;
    };

    template <class Out>
    void saveFields(Out& out) const;
    template <class In>
    void restoreFields(In& in);

    Children children_;
};

namespace graphics {
inline constexpr uint32_t kGraphicCompositeVersion = 1;
bool registerGraphicCompositeClasses();
}  // namespace graphics
