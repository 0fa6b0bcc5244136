// The typed handlers of a peripheral, listed once, in slot order. Each
// entry is X(handler, Class, Kind): the handler takes a Class& and answers
// a status. Kind says what the object is and how the base handler acts:
//
//   graphic    a graphic; the base answers 0
//   command    a command; the base answers 0
//   job        a job boundary; the base moves the job state (peripheral.cpp)
//   attribute  a settings attribute; a handler that acts on it clears its
//              pending mark; the base answers 0
//   language   a generator or job-control writer given as an attribute;
//              the base answers 0
//
// The list is expanded where the handlers are declared (peripheral.h),
// defined (peripheral.cpp) and recorded (the tests' recording peripheral),
// so that a new handler is added here only.
#pragma once

#define QV_PERIPHERAL_HANDLERS(X)                                 \
    X(onArc, GGraphic, graphic)                                   \
    X(onChord, GGraphic, graphic)                                 \
    X(onEllipse, GEllipseGraphic, graphic)                        \
    X(onEndScanLines, GGraphic, graphic)                          \
    X(onPath, GPathGraphic, graphic)                              \
    X(onPie, GGraphic, graphic)                                   \
    X(onPolyBezier, GPolyBezierGraphic, graphic)                  \
    X(onPolyBezierTo, GPolyBezierToGraphic, graphic)              \
    X(onPolyLine, GPolyLineGraphic, graphic)                      \
    X(onPolyLineTo, GPolyLineToGraphic, graphic)                  \
    X(onPolygon, GPolygonGraphic, graphic)                        \
    X(onRectangle, GRectangleGraphic, graphic)                    \
    X(onRaster, GRasterGraphic, graphic)                          \
    X(onRoundRectangle, GGraphic, graphic)                        \
    X(onScanLine, GGraphic, graphic)                              \
    X(onStartScanLines, GGraphic, graphic)                        \
    X(onTextString, GTextStringGraphic, graphic)                  \
    X(onDownloadFace, GDownloadFace, command)                     \
    X(onDocumentStart, GDocumentStart, job)                       \
    X(onDocumentEnd, GDocumentEnd, job)                           \
    X(onManualDuplexFirstHalf, GManualDuplexFirstHalf, command)   \
    X(onPageStart, GPageStart, job)                               \
    X(onPageEnd, GPageEnd, job)                                   \
    X(onJobAbort, GJobAbort, job)                                 \
    X(onError, GErrorCommand, command)                            \
    X(onPassThrough, GPassThroughCommand, command)                \
    X(onDownloadHeader, GDownloadHeaderCommand, command)          \
    X(onText, GTextGraphic, graphic)                              \
    X(onReserved, GObject, command)                               \
    X(onBrush, GBrush, attribute)                                 \
    X(onCap, GCap, attribute)                                     \
    X(onClipToPage, GClipToPage, attribute)                       \
    X(onClipToPath, GClipToPath, attribute)                       \
    X(onClipToRectangle, GClipToRectangle, attribute)             \
    X(onClipToSingleRectangle, GClipToSingleRectangle, attribute) \
    X(onColorMap, GColorMap, attribute)                           \
    X(onDashedPen, GDashedPen, attribute)                         \
    X(onFillMode, GFillMode, attribute)                           \
    X(onHalftone, GHalftone, attribute)                           \
    X(onJoint, GJoint, attribute)                                 \
    X(onMiterJoint, GMiterJoint, attribute)                       \
    X(onNoBrush, GNoBrush, attribute)                             \
    X(onNoPen, GNoPen, attribute)                                 \
    X(onPen, GPen, attribute)                                     \
    X(onRasterOperation, GRasterOperation, attribute)             \
    X(onValueAttribute, GValueAttribute, attribute)               \
    X(onStringAttribute, GStringAttribute, attribute)             \
    X(onEnumAttribute, GEnumAttribute, attribute)                 \
    X(onRangeAttribute, GRangeAttribute, attribute)               \
    X(onKorval, GKorval, language)                                \
    X(onPcl5e, GPcl5e, language)                                  \
    X(onPostScript, GPostScript, language)                        \
    X(onPJL, GPJL, language)                                      \
    X(onMedia, GMedia, attribute)                                 \
    X(onTray, GTray, attribute)                                   \
    X(onTransformAttribute, GTransformAttribute, attribute)

// The number of handlers in the list.
#define QV_PERIPHERAL_HANDLER_ONE(handler, Class, Kind) +1
namespace pipeline {
inline constexpr int kPeripheralHandlerCount = 0 QV_PERIPHERAL_HANDLERS(QV_PERIPHERAL_HANDLER_ONE);
}  // namespace pipeline
#undef QV_PERIPHERAL_HANDLER_ONE
