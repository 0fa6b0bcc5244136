/*
 * Registers the classes of the graphics layer by running one function per group from a table. Each
 * function lives beside the classes it registers and answers whether it succeeded.
 * runtime::runInitialisers takes the table and its length, and its answer becomes the result of
 * the whole step.
 */
#include "graphics/graphics_classes.h"

#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/command_composite.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/download_face.h"
#include "graphics/download_header_command.h"
#include "graphics/error_command.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphic_composite.h"
#include "graphics/job_abort.h"
#include "graphics/mapped_attribute.h"
#include "graphics/no_command.h"
#include "graphics/null_command.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/pass_through_command.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "runtime/runtime.h"

#include <iterator>

namespace graphics {

namespace {

// A new group of classes needs its header included above and an entry here, or this step will not
// register it. The states stand first, ahead of the bundles derived from them, and the graphic
// composite stands ahead of the path graphic derived from it.
const runtime::Initializer kSteps[] = {
    registerStateClasses,
    registerGraphicBundleClasses,
    registerCommandCompositeClasses,
    registerErrorCommandClasses,
    registerDocumentCommandClasses,
    registerStateCommandClasses,
    registerJobAbortClasses,
    registerNoCommandClasses,
    registerNullCommandClasses,
    registerPassThroughCommandClasses,
    registerDownloadHeaderCommandClasses,
    registerDownloadFaceClasses,
    registerGraphicCompositeClasses,
    registerPathGraphicClasses,
    registerPointListGraphicClasses,
    registerClipClasses,
    registerCapJoinClasses,
    registerFillModeClasses,
    registerRasterOperationClasses,
    registerTransformAttributeClasses,
    registerColorClasses,
    registerPaletteTableClasses,
    registerBitmapClasses,
    registerPaintClasses,
    registerPenClasses,
    registerBrushClasses,
    registerRasterGraphicClasses,
    registerDitherMatrixClasses,
    registerMappedAttributeClasses,
    registerTextGraphicClasses,
};

}  // namespace

// std::size takes the length from the table, so adding an entry needs no other change. If
// registerClipClasses, the sixteenth of the thirty, answers false, the result is false.
bool registerGraphicsClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace graphics
