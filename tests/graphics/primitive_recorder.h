// A peripheral that logs which typed handler each graphic and attribute
// reached ("rectangle#7" names the handler and the object's id) and answers
// a status the test chooses. Shared by the tests of the graphic primitives,
// the clips and the stroke attributes.
#pragma once

#include <string>
#include <vector>

#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/fill_mode.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "pipeline/peripheral.h"

namespace graphicstest {

class PrimitiveRecorder : public GPeripheral {
public:
    std::vector<std::string> log;
    uint16_t status = 0;

#define QV_RECORD(handler, Type, name)                      \
    uint16_t handler(Type& object) override {               \
        log.push_back(name "#" + std::to_string(object.id())); \
        return status;                                      \
    }
    // Attribute handlers clear the pending mark, as a generator's do.
#define QV_RECORD_ATTRIBUTE(handler, Type, name)             \
    uint16_t handler(Type& object) override {                \
        object.disable();                                    \
        log.push_back(name "#" + std::to_string(object.id())); \
        return status;                                       \
    }
    QV_RECORD(onPath, GPathGraphic, "path")
    QV_RECORD(onRectangle, GRectangleGraphic, "rectangle")
    QV_RECORD(onEllipse, GEllipseGraphic, "ellipse")
    QV_RECORD(onPolygon, GPolygonGraphic, "polygon")
    QV_RECORD(onPolyLine, GPolyLineGraphic, "polyline")
    QV_RECORD(onPolyLineTo, GPolyLineToGraphic, "polylineto")
    QV_RECORD(onPolyBezier, GPolyBezierGraphic, "polybezier")
    QV_RECORD(onPolyBezierTo, GPolyBezierToGraphic, "polybezierto")
    QV_RECORD_ATTRIBUTE(onClipToPage, GClipToPage, "clipToPage")
    QV_RECORD_ATTRIBUTE(onClipToPath, GClipToPath, "clipToPath")
    QV_RECORD_ATTRIBUTE(onClipToRectangle, GClipToRectangle, "clipToRectangle")
    QV_RECORD_ATTRIBUTE(onClipToSingleRectangle, GClipToSingleRectangle, "clipToSingleRectangle")
    QV_RECORD_ATTRIBUTE(onCap, GCap, "cap")
    QV_RECORD_ATTRIBUTE(onJoint, GJoint, "joint")
    QV_RECORD_ATTRIBUTE(onMiterJoint, GMiterJoint, "miterJoint")
    QV_RECORD_ATTRIBUTE(onFillMode, GFillMode, "fillMode")
    QV_RECORD_ATTRIBUTE(onRasterOperation, GRasterOperation, "rasterOperation")
#undef QV_RECORD
#undef QV_RECORD_ATTRIBUTE
};

}  // namespace graphicstest
