// GPathGraphic: a path. The outer path carries the drawing call's bundle;
// it holds its sub-paths as nested paths (built without a bundle), and a
// sub-path holds its segments as point-list graphics in drawing order. The
// closed flag of a sub-path says that the figure is closed after its last
// segment.
//
// To the container protocol a path is a leaf (asComposite answers null, its
// iterator stands on nothing), so it travels through the pipeline whole and
// reaches onPath; the generators walk its parts through at() and entries().
//
// Stored form (after the graphic composite part): version 1, closed flag
// (32-bit int).
#pragma once

#include <cstdint>

#include "graphics/graphic_composite.h"
#include "graphics/rect16.h"

class GPathGraphic : public GGraphicComposite {
    QV_PERSISTENT(GPathGraphic)
    QV_STORED_FIELDS()
public:
    GPathGraphic();
    // Empty and not closed.
    explicit GPathGraphic(GGraphicBundle* bundle, const uint32_t& id = 0);
    // Same id and closed flag; bundle and parts shared.
    GPathGraphic(const GPathGraphic& other);
    ~GPathGraphic() override;

    // Same class, same closed flag, and the composite comparison.
    bool equals(const GObject& other) const override;

    // A leaf to the container protocol: null, and an iterator over nothing.
    GObject* asComposite() override;
    GObjectIterator* createIterator() override;
    // The peripheral's onPath and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    void setClosed() { closed_ = 1; }
    int32_t isClosed() const { return closed_; }
    // The union of the bounding boxes of the point-list parts and of the
    // bounds of the nested paths, in order; other parts are skipped. All
    // zeros when there is no such part.
    GRect16 bounds();
    GRect16 boundingBox() override { return bounds(); }

private:
    int32_t closed_ = 0;
};

namespace graphics {
inline constexpr uint32_t kPathGraphicVersion = 1;
bool registerPathGraphicClasses();
// The smallest rectangle holding both (least left and top, greatest right
// and bottom).
GRect16 unionOf(const GRect16& a, const GRect16& b);
}  // namespace graphics
