// GGraphicComposite: a graphic made of graphics, in order. To the pipeline
// it is a composite (asComposite answers its children), so a peripheral
// handles each child in turn; it reaches no handler itself. Only graphics
// (kind of GGraphic) are taken in, and never the composite itself;
// anything else is let go.
//
// GPathGraphic (path_graphic.h) derives from it and shows itself as a leaf.
//
// Stored form (after the graphic part): version 1, then the children as a
// persistent composite record (shared children written once).
#pragma once

#include <cstdint>

#include "framework/forwarding_composite.h"
#include "framework/persistent_composite.h"
#include "graphics/graphic.h"

// The children: a persistent composite (stored as one) whose restore keeps
// graphics only.
using GGraphicCompositeBase = GForwardingComposite<GGraphic, MKindList<classid::GGraphic>>;

class GGraphicComposite : public GGraphicCompositeBase {
    QV_PERSISTENT(GGraphicComposite)
    QV_STORED_FIELDS()
public:
    GGraphicComposite() = default;
    explicit GGraphicComposite(GGraphicBundle* bundle, const uint32_t& id = 0)
        : GGraphicCompositeBase(bundle, id) {}
    // Same id, shared bundle, shared children; a new serial number.
    GGraphicComposite(const GGraphicComposite& other);
    ~GGraphicComposite() override;

    // A copy whose children are deep copies in turn (the bundle is shared,
    // as every graphic copy shares it). Null when memory ran out.
    GObject* deepCopy() override;
    // Same class, equal command parts and equal children, pairwise in order.
    bool equals(const GObject& other) const override;
    // Restoring keeps only stored children that are graphics.

    // The container protocol is forwarded to the children (asComposite,
    // createIterator and select answer the child list's). Graphics only
    // (kind of 602) are inserted or prepended; anything else is let go.

    // Every child's makeDataPrivate.
    void makeDataPrivate() override;
    // Reaches no handler: 0.
    uint16_t accept(GPeripheral& peripheral) override;

protected:
    bool acceptsChild(const GObject& object) const override;
};

namespace graphics {
inline constexpr uint32_t kGraphicCompositeVersion = 1;
bool registerGraphicCompositeClasses();
}  // namespace graphics
