// A page-language generator that logs the pen, brush, raster and paint
// handlers it is called on ("pen#160"), and, from its pen and brush
// handlers, hands itself to the paint as a real generator does.
#pragma once

#include <string>
#include <vector>

#include "graphics/brush.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/raster_graphic.h"
#include "pipeline/pdl_peripheral.h"

namespace graphicstest {

// Each handler appends its name and the object's id to log and returns status, unless a paint
// supplies the result. A test sets status before dispatching, then reads back the order of calls
// and the returned value. Pens and brushes go through attribute, which follows their paint into a
// second dispatch that lands in one of the paint handlers here. The paint's entry therefore comes
// after that of its pen or brush, as in pen#160 and then colorPaintAsPen#4.
class PaintRecorder : public GPdlPeripheral {
public:
    std::vector<std::string> log;
    uint16_t status = 0;

    uint16_t onPen(GPen& pen) override { return attribute("pen", pen, pen.paint(), true); }
    uint16_t onNoPen(GNoPen& pen) override { return attribute("noPen", pen, pen.paint(), true); }
    uint16_t onDashedPen(GDashedPen& pen) override { return attribute("dashedPen", pen, pen.paint(), true); }
    uint16_t onBrush(GBrush& brush) override { return attribute("brush", brush, brush.paint(), false); }
    uint16_t onNoBrush(GNoBrush& brush) override { return attribute("noBrush", brush, brush.paint(), false); }
    uint16_t onRaster(GRasterGraphic& graphic) override { return note("raster", graphic); }
    uint16_t onRasterPaintAsPen(GRasterPaint& paint) override { return note("rasterPaintAsPen", paint); }
    uint16_t onColorPaintAsPen(GColorPaint& paint) override { return note("colorPaintAsPen", paint); }
    uint16_t onRasterPaintAsBrush(GRasterPaint& paint) override { return note("rasterPaintAsBrush", paint); }
    uint16_t onColorPaintAsBrush(GColorPaint& paint) override { return note("colorPaintAsBrush", paint); }

private:
    uint16_t note(const char* name, const GObject& object) {
        log.push_back(std::string(name) + "#" + std::to_string(object.id()));
        return status;
    }
    uint16_t attribute(const char* name, GEnableable& attribute, GPaint* paint, bool asPen) {
        // Handling an attribute also switches it off; the dispatch test relies on this when it
        // checks isEnabled after accept.
        attribute.disable();
        note(name, attribute);
        // With a paint, the result is whatever its accept returns. Without one, the log gets a
        // single entry and status goes back to the caller.
        if (paint) return asPen ? paint->acceptAsPen(*this) : paint->acceptAsBrush(*this);
        return status;
    }
};

}  // namespace graphicstest
