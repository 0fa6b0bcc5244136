// The static-initialiser table: run in order by startRuntime at driver
// enable. Each function builds its file-static objects or registers classes
// and registers, with runtime::atexit, the exit callback that undoes it
// (those run at driver disable, the last registered first). A function may
// run again after the run time was stopped and started again.
//
// To add one: declare the function below (or include its header) and add one
// line to the table, in the order the services depend on each other.
#include "framework/locale_info.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/binary_data.h"
#include "framework/enum_attribute.h"
#include "framework/configuration.h"
#include "framework/capabilities.h"
#include "framework/resource_mapping.h"
#include "framework/object_registry.h"
#include "framework/persistable_long.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/pmd_version_info.h"
#include "framework/range_attribute.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "framework/custom_media_size.h"
#include "framework/form_to_tray_association.h"
#include "framework/form_to_tray_database.h"
#include "framework/margin_pool.h"
#include "framework/bin.h"
#include "framework/display_string.h"
#include "framework/display_string_attribute.h"
#include "framework/color_smart_attribute.h"
#include "framework/option_composite.h"
#include "framework/paper_handling_device.h"
#include "framework/tray.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "fonts/font_classes.h"
#include "graphics/graphics_classes.h"
#include "graphics/transform_attribute.h"
#include "pcl/pjl.h"
#include "pcl/pcl5e.h"
#include "pipeline/peripheral_composite.h"
#include "platform/dynamic_library.h"
#include "platform/provider_registry.h"
#include "runtime/km_file.h"
#include "runtime/runtime.h"
#include "winnt/spooler_provider.h"

// Declarations of the registration functions of the other layers.
// (e.g.  namespace framework { void registerObjectClasses(); })

namespace runtime {

const Initializer kInitializers[] = {
    nullptr,  // the first slot stays empty
    runtime::startFileLayer,  // native file routines of the engine's ntdll image
    framework::startObjectFramework,  // opens the class factory: before every class registration
    framework::registerPersistentCompositeClasses,  // MPersistentComposite: what select hands out
    framework::registerPersistentAssociationClasses,
    framework::registerAssociationListClasses,
    framework::registerBinaryDataClasses,
    framework::registerSelectionStringClasses,
    framework::registerPersistableLongClasses,
    framework::registerPMDVersionInfoClasses,
    framework::registerAttributeCompositeClasses,
    framework::registerValueAttributeClasses,
    framework::registerValue32AttributeClasses,
    framework::registerStringAttributeClasses,
    framework::registerRangeAttributeClasses,
    framework::registerEnumAttributeClasses,
    graphics::registerGraphicsClasses,  // states, graphic bundles and commands
    graphics::registerTransformAttributeClasses,  // GTransformAttribute
    pipeline::registerPeripheralChainClasses,  // GPeripheralComposite, GPrinter, GPeripheralProxy
    pcl::registerPcl5eClasses,  // GPcl5e
    platform::registerDynamicLibraryClasses,  // GDynamicLibrary
    platform::startProviderRegistry,  // empties the provider lists at driver disable
    framework::registerLocaleInfoClasses,
    framework::registerConfigurationClasses,
    framework::registerCapabilitiesClasses,
    framework::registerResourceMappingClasses,
    framework::registerMediaClasses,  // GMedia
    framework::registerMediaPoolClasses,  // GMediaPool
    framework::registerCustomMediaSizeClasses,  // GCustomMediaSize
    framework::registerFormToTrayAssociationClasses,  // GFormToTrayAssociation
    framework::registerFormToTrayDatabaseClasses,  // GFormToTrayDatabase
    framework::registerMarginPoolClasses,  // GMarginPool
    framework::registerDisplayStringClasses,  // GDisplayString
    framework::registerDisplayStringAttributeClasses,  // GDisplayStringAttribute
    framework::registerColorSmartAttributeClasses,  // GColorSmartAttribute
    framework::registerOptionCompositeClasses,  // GOptMediaComposite, GBookletComposite
    framework::registerTrayClasses,  // GTray
    framework::registerBinClasses,  // GBin
    framework::registerPaperHandlingDeviceClasses,  // GPaperHandlingDevice
    winnt::registerSpoolerProviderClasses,  // GSpoolerProvider
    pcl::registerPjlClasses,  // GPJL
    fonts::registerFontClasses,  // text strings, advances, font metrics
    // Add one line per registration function here, e.g.
    // framework::registerObjectClasses,
};

const std::size_t kInitializerCount = sizeof(kInitializers) / sizeof(kInitializers[0]);

}  // namespace runtime
