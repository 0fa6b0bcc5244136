// GCommandComposite: a command made of commands, in order. The pipeline
// treats it as a composite (asComposite answers its elements): a
// peripheral processes each element in turn and puts a changed element
// back in its place. Only commands (graphics included) are taken in, and
// never the composite itself; the composite reaches no handler itself.
//
// Stored form (after the command part): version 1, then the elements as a
// persistent composite record (shared elements written once).
#pragma once

#include <cstdint>

#include "framework/forwarding_composite.h"
#include "framework/persistent_composite.h"
#include "graphics/command.h"

// The elements: a persistent composite (stored as one) whose restore keeps
// commands only.
using GCommandCompositeBase = GForwardingComposite<GCommand, MKindList<classid::GCommand>>;

class GCommandComposite : public GCommandCompositeBase {
    QV_PERSISTENT(GCommandComposite)
    QV_STORED_FIELDS()
public:
    GCommandComposite() = default;
    explicit GCommandComposite(const uint32_t& id) : GCommandCompositeBase(id) {}
    GCommandComposite(GObject* payload, const uint32_t& id) : GCommandCompositeBase(payload, id) {}
    // Shares the source's elements.
    GCommandComposite(const GCommandComposite& other) = default;
    ~GCommandComposite() override;

    // Same class, equal command parts and equal element composites.
    bool equals(const GObject& other) const override;
    // Restoring keeps only stored elements that are commands and clears
    // the changed flag.

    // The container protocol is forwarded to the elements (asComposite,
    // createIterator and select answer the element list's). Commands only
    // (kind of 601) are inserted or prepended; anything else is let go. The
    // changed flag is set whenever the elements change: an element added,
    // removed or replaced, a non-empty list cleared.

    // Every element's makeDataPrivate.
    void makeDataPrivate() override;

protected:
    bool acceptsChild(const GObject& object) const override;
    void listChanged() override;
};

namespace graphics {
inline constexpr uint32_t kCommandCompositeVersion = 1;
bool registerCommandCompositeClasses();
}  // namespace graphics
