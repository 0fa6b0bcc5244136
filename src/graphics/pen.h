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

// --- The pen rule ----------------------------------------------------------------------
//
// How wide PostScript and PCL XL pens are sent, so that their lines print
// as wide as the graphics engine draws them on a raster page (and as PCL 5e
// prints them). Stated here once: the generators' notes (ps_vector.cpp,
// xl_paint.cpp, xl_vector.cpp) refer to its steps.
//
// The stroke rules. The graphics engine inks the dots whose centres a line
// covers: a line of w dots is w dots across whichever way it runs. PCL 5e
// gets its pens as they are (GL/2 widths in hundredths of a dot): its lines
// print as the engine's within the dots' rounding. PostScript and PCL XL are
// taken to follow their interpreters' rule: every device dot a line's
// outline touches is inked, at the resolution the printer images the job
// at (printerDotsPerInch). That is the resolution the job's stream asks
// the printer for (a PostScript stream's HWResolution; a PCL XL stream's
// page units, UnitsPerMeasure, and the job header's RESOLUTION) where it
// is finer than kPrinterDotsPerInch: a printer offering 1200 dpi images a
// 1200-dpi job at 1200. A coarser job is taken to image at
// kPrinterDotsPerInch, the resolution the models' printers image at: a job
// of 300 dpi is drawn in units of two such dots. A touched dot adds to a
// line what part of a dot its edges cut: along the axes nothing when the
// edges lie on the corners of dots, a dot when they fall anywhere; across
// a diagonal kTouchedDiagonalExcess (the square root of 2) of a dot.
//
// The rule, in the printer's dots (printerDotsPerUnit of them a page unit):
// 1. On a page whose unit is a whole number of the printer's dots
//    (onPrinterDots: a page at its own size, at 300, 600 or 1200 dpi) a
//    pen of 2 dots and more goes kTouchedDiagonalExcess narrower, at least
//    kNarrowestOnDots: its diagonals print as the engine's. A line along
//    the axes keeps its width: narrowed, its edges fall inside the same
//    dots. A pen an odd number of dots wide, from 3 up, is moved half a dot
//    (oddPenHalfDot): centred on a path on the corners of dots its edges
//    would lie mid-dot and ink a dot more.
// 2. On a page scaled by a fraction of a dot a unit (N-up, scale, fit,
//    booklet) a line's edges fall anywhere, and every line inks a dot more
//    along the axes and 1.41 across a diagonal: the pen goes
//    kTouchedExcessOffDots (1.21, halfway: neither prints more than a fifth
//    of a dot off the engine's on average) narrower, at least
//    kNarrowestOffDots. A pen whose narrowest line would ink further from
//    the engine's (as a ratio, kThinLineInk) than the printers' one-dot
//    line goes as that line: pens of 1 to about 1.5 dots print a dot wide
//    (0.7 across a diagonal), those up to 2.3 dots 2.1 to 2.5 dots wide;
//    the printers ink nothing between.
// 3. Thin pens go as they are (the cosmetic pen, a pen under 2 dots on
//    whole dots, of a dot and less off them): the printers' one-dot line,
//    which inks a dot per step along its longer axis, 0.7 of a dot across
//    a diagonal, where the engine inks about a dot: thin slanted lines
//    print thinner than on a raster page. Any wider width would ink a line
//    along the axes two dots wide, twice the engine's, the commoner and
//    more visible case.
// 4. PCL XL takes whole units only (touchingPrinterWholePenWidth), 0 for
//    the one-dot line; PostScript takes the fractions. On whole dots the
//    narrowing is whole units (a dot where 1.41 is wanted), so that lines
//    along the axes keep their width: for most widths the interpreter's
//    rounding of the edges makes up the rest, but diagonals of 4- and 7-dot
//    pens (the printer's dots) stay up to 1.4 dots wider than the engine's.
//    A pen of one unit of a dot is the one-dot line; one unit of two dots (a
//    300-dpi page's) goes as it is: its edges on the corners of dots, it
//    inks those two. Off whole dots: the nearest whole units to the width of
//    step 2, at least a dot (kNarrowestWholeOffDots: a PCL XL line of a
//    dot already inks what it touches), or the one-dot line as in step 2:
//    units of a fraction of a dot round to the nearest, up to half a unit
//    off.
//
// 5. The cosmetic pen, width 0, is the engine's one-pixel line: a dot of
//    the job's resolution (cosmeticPenDots of the printer's) whatever a
//    layout's scale does to the page. Where that is a dot of the printer's
//    or less (jobs of 600 dpi and finer) it goes as the printers' one-dot
//    line at every scale, 0; a coarser job's (two of the printer's dots at
//    300 dpi) goes as a pen of that many dots would on the same page
//    (PostScript), or as the nearest whole units to its dot (PCL XL).
//    Scaled with the page as a pen of a unit is, it printed two dots wide
//    on a page printed larger.
//
// The rule's dots are the printer's own, so a pen prints the engine's
// width at any resolution the printer images at: at 1200 dpi a pen of 6
// of the job's dots goes 4.59 (PCL XL: 5) and inks 6 of the printer's,
// as a 3-dot pen does at 600. A printer that images a 300-dpi job at 300
// dots an inch (as a 300-dpi job's stream asks), not at 600, inks its own
// dots, twice the rule's: diagonals about 1.4 dots (of 600 dpi) wider than
// the engine's, lines along the axes up to a dot wider, the one-dot line
// two dots wide. The tests render each job at the resolution this rule
// takes its printer to image at.
inline constexpr double kPrinterDotsPerInch = 600;
inline constexpr double kTouchedDiagonalExcess = 1.4142135623730951;
inline constexpr double kNarrowestOnDots = 1.25;
inline constexpr double kTouchedExcessOffDots = (1 + kTouchedDiagonalExcess) / 2;
inline constexpr double kNarrowestOffDots = 1.05;
inline constexpr double kNarrowestWholeOffDots = 0.999;
inline constexpr double kThinLineInk = 0.95;

// The resolution the printer images a job of `jobDotsPerInch` at: the
// job's where it is finer than kPrinterDotsPerInch, else that (also when
// the job's is not known, 0).
double printerDotsPerInch(double jobDotsPerInch);
// The printer's dots a page unit: the page transform's `scale` times
// printerDotsPerInch over the job's resolution (`scale` when that is not
// known).
double printerDotsPerUnit(double scale, double jobDotsPerInch);
// Whether a page unit is a whole number of the printer's dots (step 1).
bool onPrinterDots(double dotsPerUnit);
// Step 1's half-dot move along one axis of the page transform (`scale`
// dots a page unit), in page units; 0 when the pen needs none there.
double oddPenHalfDot(int32_t width, double scale);
// The PostScript width, in page units, of a pen of `width` (steps 1 to 3).
double touchingPrinterPenWidth(int32_t width, double dotsPerUnit);
// The PCL XL width in whole units, 0 for the one-dot line (step 4).
int32_t touchingPrinterWholePenWidth(int32_t width, double dotsPerUnit);
// The printer's dots of the cosmetic pen's line (step 5): one dot of a job
// of `jobDotsPerInch` (1 when that is not known).
double cosmeticPenDots(double jobDotsPerInch);
// The cosmetic pen's PostScript width in page units, 0 for the one-dot
// line, and its PCL XL width in whole units (step 5), on a page of
// `dotsPerUnit` of the printer's dots a unit.
double touchingPrinterCosmeticPenWidth(double dotsPerUnit, double jobDotsPerInch);
int32_t touchingPrinterCosmeticWholePenWidth(double dotsPerUnit, double jobDotsPerInch);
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
