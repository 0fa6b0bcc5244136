#include "entry/layer_startups.h"

#include "driver/font_database_reload.h"
#include "filters/filters_classes.h"
#include "fonts/font_classes.h"
#include "framework/framework_classes.h"
#include "graphics/graphics_classes.h"
#include "pcl/pcl_classes.h"
#include "pclxl/pclxl_classes.h"
#include "pipeline/pipeline_classes.h"
#include "platform/platform_classes.h"
#include "postscript/postscript_classes.h"
#include "runtime/km_file.h"
#include "winnt/winnt_classes.h"

#include <iterator>

namespace driver {

// To add a layer: give it one function that starts or registers all it has
// (framework_classes.h is the model) and add one line here, in the order of
// the layers.
const runtime::Initializer kLayerStartups[] = {
    nullptr,  // the first slot stays empty
    runtime::startFileLayer,  // native file routines of the engine's ntdll image
    framework::registerFrameworkClasses,  // opens the class factory: before every class registration
    platform::registerPlatformClasses,
    graphics::registerGraphicsClasses,
    fonts::registerFontClasses,  // text strings, advances, font metrics
    pipeline::registerPipelineClasses,
    driver::installFontDatabaseReloader,  // replayed pages reload their fonts
    filters::registerFilterClasses,
    winnt::registerWinntClasses,
    pcl::registerPclClasses,
    pclxl::registerPclXlClasses,
    postscript::registerPostScriptClasses,
};

const std::size_t kLayerStartupCount = std::size(kLayerStartups);

int startLayers() { return runtime::startRuntime(kLayerStartups, kLayerStartupCount); }

}  // namespace driver
