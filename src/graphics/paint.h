// Paints: what pens and brushes put on the page. A GColorPaint is a solid
// colour it owns; a GRasterPaint is a pattern, a bitmap held by a
// GRasterPaintImp that several paints share through the implementation's
// own share count. A page-language generator asks a paint to accept it as
// a pen source or as a brush source, which reaches one of its four paint
// handlers.
//
// Stored forms, after the root part:
//   GPaint          version 1 (read and ignored)
//   GColorPaint     then version 1, the colour as an object record
//   GRasterPaint    then version 1, the implementation as an object record,
//                   hatch flag (i32), generated flag (i32)
//   GRasterPaintImp version 1, the bitmap as a whole object record, tag (i16)
// Paints stored with one shared implementation come back sharing one, its
// share count the number of paints restored with it.
#pragma once

#include <cstdint>

#include "framework/object.h"
#include "framework/object_ptr.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"

class GPdlPeripheral;

namespace graphics {
inline constexpr uint32_t kPaintVersion = 1;
inline constexpr uint32_t kColorPaintVersion = 1;
inline constexpr uint32_t kRasterPaintVersion = 1;
inline constexpr uint32_t kRasterPaintImpVersion = 1;
bool registerPaintClasses();
}  // namespace graphics

class GPaint : public GObject {
    QV_KIND(GPaint)
    QV_STORED_FIELDS()
public:
    GPaint() = default;
    GPaint(const GPaint& other) = default;

    // Abstract here: 0.
    virtual uint16_t acceptAsPen(GPdlPeripheral& generator);
    virtual uint16_t acceptAsBrush(GPdlPeripheral& generator);
};

class GColorPaint : public GPaint {
    QV_PERSISTENT(GColorPaint)
    QV_STORED_FIELDS()
public:
    // No colour.
    GColorPaint() = default;
    // Takes the colour over (null: none).
    explicit GColorPaint(GColor* colour);
    // Same id and serial number, an own copy of the colour.
    GColorPaint(const GColorPaint& other);
    ~GColorPaint() override;

    // The same object; otherwise the same class and id, and, when both
    // hold a colour, equal colours (a paint without a colour equals any
    // colour paint of its id).
    bool equals(const GObject& other) const override;
    // onColorPaintAsPen / onColorPaintAsBrush and their status.
    uint16_t acceptAsPen(GPdlPeripheral& generator) override;
    uint16_t acceptAsBrush(GPdlPeripheral& generator) override;

    // Drops the present colour and takes the new one over.
    virtual void setColor(GColor* colour);
    // The colour, still owned by the paint, or null.
    virtual GColor* color() const { return colour_.get(); }

private:
    GCountedHandle<GColor> colour_;
};

class GRasterPaintImp : public GObject {
    QV_PERSISTENT(GRasterPaintImp)
    QV_STORED_FIELDS()
public:
    // An empty bitmap, tag 0, share count 1.
    GRasterPaintImp() = default;
    // Shares the bitmap's implementation; tag 0, share count 1.
    explicit GRasterPaintImp(const GBitmap& bitmap);
    // The bitmap handle and the tag; share count 1.
    GRasterPaintImp(const GRasterPaintImp& other);
    ~GRasterPaintImp() override;

    // Same class, tag and equal bitmaps.
    bool equals(const GObject& other) const override;

    // A copy of the bitmap handle.
    virtual GBitmap bitmap() const { return bitmap_; }

    int16_t tag() const { return tag_; }
    void setTag(int16_t tag) { tag_ = tag; }
    int16_t shareCount() const { return shares_; }

private:
    friend class GRasterPaint;

    GBitmap bitmap_;
    int16_t tag_ = 0;
    int16_t shares_ = 1;
};

class GRasterPaint : public GPaint {
    QV_PERSISTENT(GRasterPaint)
    QV_STORED_FIELDS()
public:
    // No implementation, both flags 0.
    GRasterPaint() = default;
    // A new implementation over a copy of the bitmap handle; the hatch flag
    // is `hatch`, the generated flag `hatch | generated`.
    GRasterPaint(const GBitmap& bitmap, int32_t hatch, int32_t generated);
    // Same id and serial number, the implementation shared, both flags.
    GRasterPaint(const GRasterPaint& other);
    // Gives up this paint's share.
    ~GRasterPaint() override;

    // The same object; otherwise the same class and either both without an
    // implementation or equal implementations. Ids and flags are not
    // compared.
    bool equals(const GObject& other) const override;
    // onRasterPaintAsPen / onRasterPaintAsBrush and their status.
    uint16_t acceptAsPen(GPdlPeripheral& generator) override;
    uint16_t acceptAsBrush(GPdlPeripheral& generator) override;

    // The implementation's tag, 0 without one.
    virtual int16_t tag() const;
    // The implementation's bitmap; without an implementation one holding
    // an empty bitmap is made first.
    virtual GBitmap bitmap();
    virtual int32_t hatchFlag() const { return hatch_; }
    virtual int32_t generatedFlag() const { return generated_; }
    // Sets the implementation's tag; nothing without one.
    virtual void setTag(int16_t tag);

    const GRasterPaintImp* implementation() const { return imp_.get(); }

private:
    // Holds the implementation and counts this paint in its share count.
    void take(GRasterPaintImp* imp);

    // The share count says how many paints share the implementation; its
    // lifetime rides on the object's own reference count, so a damaged
    // stream that also hands it to another holder cannot free it twice.
    GCountedHandle<GRasterPaintImp> imp_;
    int32_t hatch_ = 0;
    int32_t generated_ = 0;
};
