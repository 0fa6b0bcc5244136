// Pens: how a graphic is stroked. GPen carries a width in device dots and a
// paint shared through a counted pointer (null: no paint); GNoPen draws
// nothing; GDashedPen adds dash lengths (an array it owns), their count and
// the dash offset. All three share the type code 201, so any pen replaces
// any other in a bundle.
//
// Stored forms after the graphics attribute part:
//   GPen        version 1, width (i16), the paint as an object record
//   GNoPen      then version 1 (read and ignored)
//   GDashedPen  then version 1, offset (i16), count (u32), count lengths
//               (i16 each); a count the carrier cannot hold refuses the
//               record
// Another version leaves the fields as they are.
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"
#include "framework/object_ptr.h"
#include "graphics/paint.h"

namespace graphics {
inline constexpr uint32_t kPenVersion = 1;
inline constexpr uint32_t kNoPenVersion = 1;
inline constexpr uint32_t kDashedPenVersion = 1;
bool registerPenClasses();

// A printer centres a line on its path, and a path's coordinates fall on
// the corners of dots: a line an odd number of dots wide (3 and up) lies on
// the boundary between two rows and inks a dot wider than the graphics
// engine draws it on a raster page. The move, along one axis of the page
// transform (`scale` dots a page unit), in page units, that puts such a
// line on the engine's dots: half a dot; 0 when the pen needs none there.
double oddPenHalfDot(int32_t width, double scale);

// The graphics engine inks the dots whose centres a line covers; PostScript
// and PCL XL printers ink every dot a line touches: a dot more along each
// of a row's two ends of a slanted line, which makes a diagonal the square
// root of 2 of the printer's dots wider. The printers image at
// kPrinterDotsPerInch whatever the job's resolution (a job of 300 dpi is
// drawn in units of two of their dots), so their dots are what a line
// gains. `dotsPerUnit`: the printer's dots a page unit (the page
// transform's scale times kPrinterDotsPerInch over the job's resolution).
inline constexpr double kPrinterDotsPerInch = 600;
double printerDotsPerUnit(double scale, double jobDotsPerInch);
// The width, in page units, that such a printer inks as wide as the engine
// inks a line of `width`. On a page whose units are whole dots of the
// printer (its lines' edges on the corners of dots): the square root of 2
// of its dots less, at least 1.25 of them (a thinner line is the
// interpreters' one-dot line); `width` itself when under 2 of them. A line
// along the axes keeps its width: its edges lie on the corners of dots
// (see oddPenHalfDot), and narrowed they fall inside the same dots. On a
// page scaled by a fraction of a dot a unit (N-up, scale, fit, booklet) a
// line's edges fall anywhere on the dots and every line inks what it
// touches, a dot more along the axes and 1.41 across a diagonal: 1.21
// dots less, at least 1.05 of them; a pen whose narrowest line would ink
// further from the engine's (as a ratio) than the one-dot line goes as
// that, 0; a pen of a dot and less as it is (the one-dot line already).
double touchingPrinterPenWidth(int32_t width, double dotsPerUnit);
// The same in whole units (PCL XL takes no other), 0 for the one-dot line.
// On whole dots: pens under 2 dots of one unit and less go as 0, wider ones
// the whole units of the narrowing less (so that a line along the axes
// keeps its width), at least 1. Off them: the nearest whole units, at least
// a dot (a PCL XL line of a dot inks what it touches), or 0 as above.
int32_t touchingPrinterWholePenWidth(int32_t width, double dotsPerUnit);
}  // namespace graphics

class GPen : public GGraphicAttribute {
    QV_PERSISTENT(GPen)
    QV_STORED_FIELDS()
public:
    // Width 1, no paint, id 0.
    GPen();
    // Shares the paint (null: none).
    GPen(int16_t width, GPaint* paint, const uint32_t& id = 0);
    // Same id, serial number, flag and width; the paint shared.
    GPen(const GPen& other) = default;
    ~GPen() override;

    // The same object; or the same class, id and width and either no paint
    // on both sides or equal paints.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onPen and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    virtual int16_t setWidth(int16_t width);
    // Shares the new paint and lets go of the old one.
    virtual void setPaint(GPaint* paint);
    virtual int16_t width() const { return width_; }
    // The paint, still held by the pen, or null.
    virtual GPaint* paint() const { return paint_.get(); }

protected:
    int16_t width_ = 1;
    GCountedHandle<GPaint> paint_;
};

class GNoPen : public GPen {
    QV_PERSISTENT(GNoPen)
    QV_STORED_FIELDS()
public:
    // Width 0, no paint, id 0.
    GNoPen();
    explicit GNoPen(const uint32_t& id);
    GNoPen(const GNoPen& other) = default;

    // Same class, the pen's equality, and no paint.
    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
};

class GDashedPen : public GPen {
    QV_PERSISTENT(GDashedPen)
    QV_STORED_FIELDS()
public:
    // Width 0, no paint, no dashes, offset 0.
    GDashedPen();
    // Takes the dash array over (from the driver heap); a null array makes
    // the count 0.
    GDashedPen(int16_t* dashes, uint32_t count, int16_t width, GPaint* paint, int16_t offset, const uint32_t& id = 0);
    // An own copy of the lengths (none when memory ran out: copy() then
    // answers null).
    GDashedPen(const GDashedPen& other);
    GDashedPen& operator=(const GDashedPen&) = delete;
    ~GDashedPen() override;

    // Same class, the pen's equality, the same count and offset and the
    // same lengths one by one.
    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;

    const int16_t* dashes() const { return dashes_; }
    uint32_t dashCount() const { return count_; }
    int16_t dashOffset() const { return offset_; }

private:
    int16_t* dashes_ = nullptr;
    uint32_t count_ = 0;
    int16_t offset_ = 0;
};
