// The typed handlers of a peripheral, listed once, in slot order. Each
// entry is X(handler, Class, Kind, Generators): the handler takes a Class&
// and answers a status. Kind says what the object is and how the base
// handler acts:
//
//   graphic    a graphic; the base answers 0
//   command    a command; the base answers 0
//   job        a job boundary; the base moves the job state (peripheral.cpp)
//   attribute  a settings attribute; a handler that acts on it clears its
//              pending mark; the base answers 0
//   language   a generator or job-control writer given as an attribute;
//              the base answers 0
//
// Generators says which page-language generators (GPcl5e, GKorval,
// GPostScript) override the handler: `every` one of them, declared for all
// by QV_GENERATOR_HANDLER_OVERRIDES below; `own` none or some, each
// declaring its own override by hand.
//
// The list is expanded where the handlers are declared (peripheral.h),
// defined (peripheral.cpp), recorded (the tests' recording peripheral) and
// overridden by the generators, so that a new handler is added here only.
#pragma once

#define QV_PERIPHERAL_HANDLERS(X)                                     \
    X(onArc, GGraphic, graphic, every)                                \
    X(onChord, GGraphic, graphic, every)                              \
    X(onEllipse, GEllipseGraphic, graphic, every)                     \
    X(onEndScanLines, GGraphic, graphic, every)                       \
    X(onPath, GPathGraphic, graphic, every)                           \
    X(onPie, GGraphic, graphic, every)                                \
    X(onPolyBezier, GPolyBezierGraphic, graphic, every)               \
    X(onPolyBezierTo, GPolyBezierToGraphic, graphic, every)           \
    X(onPolyLine, GPolyLineGraphic, graphic, every)                   \
    X(onPolyLineTo, GPolyLineToGraphic, graphic, every)               \
    X(onPolygon, GPolygonGraphic, graphic, every)                     \
    X(onRectangle, GRectangleGraphic, graphic, every)                 \
    X(onRaster, GRasterGraphic, graphic, every)                       \
    X(onRoundRectangle, GGraphic, graphic, every)                     \
    X(onScanLine, GGraphic, graphic, every)                           \
    X(onStartScanLines, GGraphic, graphic, every)                     \
    X(onTextString, GTextStringGraphic, graphic, every)               \
    X(onDownloadFace, GDownloadFace, command, own)                    \
    X(onDocumentStart, GDocumentStart, job, every)                    \
    X(onDocumentEnd, GDocumentEnd, job, every)                        \
    X(onManualDuplexFirstHalf, GManualDuplexFirstHalf, command, own)  \
    X(onPageStart, GPageStart, job, every)                            \
    X(onPageEnd, GPageEnd, job, every)                                \
    X(onJobAbort, GJobAbort, job, every)                              \
    X(onError, GErrorCommand, command, own)                           \
    X(onPassThrough, GPassThroughCommand, command, every)             \
    X(onDownloadHeader, GDownloadHeaderCommand, command, own)         \
    X(onText, GTextGraphic, graphic, own)                             \
    X(onReserved, GObject, command, own)                              \
    X(onBrush, GBrush, attribute, every)                              \
    X(onCap, GCap, attribute, every)                                  \
    X(onClipToPage, GClipToPage, attribute, every)                    \
    X(onClipToPath, GClipToPath, attribute, every)                    \
    X(onClipToRectangle, GClipToRectangle, attribute, every)          \
    X(onClipToSingleRectangle, GClipToSingleRectangle, attribute, every)\
    X(onColorMap, GColorMap, attribute, every)                        \
    X(onDashedPen, GDashedPen, attribute, every)                      \
    X(onFillMode, GFillMode, attribute, every)                        \
    X(onHalftone, GHalftone, attribute, every)                        \
    X(onJoint, GJoint, attribute, every)                              \
    X(onMiterJoint, GMiterJoint, attribute, every)                    \
    X(onNoBrush, GNoBrush, attribute, every)                          \
    X(onNoPen, GNoPen, attribute, every)                              \
    X(onPen, GPen, attribute, every)                                  \
    X(onRasterOperation, GRasterOperation, attribute, every)          \
    X(onValueAttribute, GValueAttribute, attribute, every)            \
    X(onStringAttribute, GStringAttribute, attribute, every)          \
    X(onEnumAttribute, GEnumAttribute, attribute, every)              \
    X(onRangeAttribute, GRangeAttribute, attribute, every)            \
    X(onKorval, GKorval, language, own)                               \
    X(onPcl5e, GPcl5e, language, own)                                 \
    X(onPostScript, GPostScript, language, own)                       \
    X(onPJL, GPJL, language, own)                                     \
    X(onMedia, GMedia, attribute, own)                                \
    X(onTray, GTray, attribute, own)                                  \
    X(onTransformAttribute, GTransformAttribute, attribute, every)

// The number of handlers in the list.
#define QV_PERIPHERAL_HANDLER_ONE(handler, Class, Kind, Generators) +1
namespace pipeline {
inline constexpr int kPeripheralHandlerCount = 0 QV_PERIPHERAL_HANDLERS(QV_PERIPHERAL_HANDLER_ONE);
}  // namespace pipeline
#undef QV_PERIPHERAL_HANDLER_ONE

// The overrides every page-language generator declares, in one line of its
// class: the handlers the list marks `every` and the paints' second
// dispatch (GPdlPeripheral's, pipeline/pdl_peripheral.h). What each does is
// told where the generator declares them.
#define QV_GENERATOR_OVERRIDE_every(handler, Class) [[nodiscard]] uint16_t handler(Class& object) override;
#define QV_GENERATOR_OVERRIDE_own(handler, Class)
#define QV_GENERATOR_OVERRIDE(handler, Class, Kind, Generators) QV_GENERATOR_OVERRIDE_##Generators(handler, Class)
#define QV_GENERATOR_HANDLER_OVERRIDES                          \
    QV_PERIPHERAL_HANDLERS(QV_GENERATOR_OVERRIDE)               \
    [[nodiscard]] uint16_t onColorPaintAsPen(GColorPaint& paint) override;    \
    [[nodiscard]] uint16_t onRasterPaintAsPen(GRasterPaint& paint) override;  \
    [[nodiscard]] uint16_t onColorPaintAsBrush(GColorPaint& paint) override;  \
    [[nodiscard]] uint16_t onRasterPaintAsBrush(GRasterPaint& paint) override;
