// Raster graphics: the retained form of a bitmap drawing call. A source
// bitmap, the part of it to draw (source rectangle, pixels), the device
// rectangle to draw it into (destination), a mask bitmap that is carried,
// copied, compared and stored but drawn by nobody, and the drawing call's
// bundle. Right and bottom edges are exclusive. GPreScaledRasterGraphic is
// the same graphic whose source already has the destination's size.
//
// Stored form after the graphic part: version 1; the source bitmap as a
// whole object record; source left, top, right, bottom, destination left,
// top, right, bottom (i16 each); the mask bitmap as a whole object record.
// Another version leaves the fields as constructed.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/graphic.h"
#include "graphics/rect16.h"

class GClip;
class GGraphicBundle;

namespace graphics {
inline constexpr uint32_t kRasterGraphicVersion = 1;
bool registerRasterGraphicClasses();
}  // namespace graphics

class GRasterGraphic : public GGraphic {
    QV_PERSISTENT(GRasterGraphic)
    QV_STORED_FIELDS()
public:
    GRasterGraphic();
    // All fields from the arguments; the bundle's id becomes 244.
    GRasterGraphic(const GBitmap& bitmap, GGraphicBundle* bundle, const GRect16& source, const GRect16& destination,
                   const GBitmap& mask);
    GRasterGraphic(const GBitmap& bitmap, const GRect16& source, const GRect16& destination, const GBitmap& mask,
                   GGraphicBundle* bundle, const uint32_t& id);
    // Shares both bitmaps' implementations and the bundle.
    GRasterGraphic(const GRasterGraphic& other);
    ~GRasterGraphic() override;

    // Same class, equal command parts, equal bitmaps, rectangles and masks.
    bool equals(const GObject& other) const override;
    // The source bitmap's pixels become private; the mask is left alone.
    void makeDataPrivate() override;
    // The peripheral's onRaster and its status.
    uint16_t accept(GPeripheral& peripheral) override;
    GRect16 boundingBox() override { return destination_; }

    // 0; 1 for a pre-scaled graphic.
    virtual int32_t isPreScaled() const;

    GBitmap bitmap() const { return bitmap_; }
    GBitmap mask() const { return mask_; }
    GRect16 sourceRect() const { return source_; }
    GRect16 destinationRect() const { return destination_; }

    // The part of the source to draw and where, for the visible part of the
    // destination under the clip (null: no clip). Answers 1 when `outDest`
    // is exactly the visible part, or no cut was needed; 0 when rounding
    // made it larger. An empty or inverted rectangle, or nothing visible,
    // gives two zero rectangles and 1.
    int clipRects(const GClip* clip, GRect16& outSource, GRect16& outDest) const;

private:
    GBitmap bitmap_;
    GRect16 source_;
    GRect16 destination_;
    GBitmap mask_;
};

class GPreScaledRasterGraphic : public GRasterGraphic {
    QV_PERSISTENT(GPreScaledRasterGraphic)
public:
    GPreScaledRasterGraphic() = default;
    GPreScaledRasterGraphic(const GBitmap& bitmap, GGraphicBundle* bundle, const GRect16& source,
                            const GRect16& destination, const GBitmap& mask);
    GPreScaledRasterGraphic(const GBitmap& bitmap, const GRect16& source, const GRect16& destination,
                            const GBitmap& mask, GGraphicBundle* bundle, const uint32_t& id);
    GPreScaledRasterGraphic(const GPreScaledRasterGraphic& other) = default;

    int32_t isPreScaled() const override;
};
