/*
 * Runs the registration of the framework's classes as one ordered table of start-up steps.
 * registerFrameworkClasses hands the table to the run time's initialiser runner and passes its
 * answer on, so the sequence lives in the data and not in code. The first entry opens the class
 * factory, and the register functions after it add their groups to that factory, which is why the
 * order of the table matters.
 */
#include "framework/framework_classes.h"

#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/binary_data.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/color_smart_attribute.h"
#include "framework/display_string.h"
#include "framework/display_string_attribute.h"
#include "framework/option_composite.h"
#include "framework/enum_attribute.h"
#include "framework/form_to_tray_association.h"
#include "framework/form_to_tray_database.h"
#include "framework/locale_info.h"
#include "framework/margin_pool.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_registry.h"
#include "framework/paper_handling_device.h"
#include "framework/persistable_long.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/persistent_composite_on_disk.h"
#include "framework/pmd_version_info.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "runtime/runtime.h"

#include <iterator>

namespace framework {

namespace {

// To add a group, include its header and list its register function after startObjectFramework.
// Listed before it, a group would meet a closed factory, where a registration such as
// registerLocaleInfoClasses does nothing and its classes stay unknown.
const runtime::Initializer kSteps[] = {
    startObjectFramework,  // opens the class factory: before every class registration
    registerPersistentCompositeClasses,  // MPersistentComposite: what select hands out
    registerPersistentAssociationClasses,
    registerAssociationListClasses,
    registerBinaryDataClasses,
    registerSelectionStringClasses,
    registerPersistableLongClasses,
    registerPMDVersionInfoClasses,
    registerAttributeCompositeClasses,
    registerValueAttributeClasses,
    registerValue32AttributeClasses,
    registerStringAttributeClasses,
    registerRangeAttributeClasses,
    registerEnumAttributeClasses,
    registerLocaleInfoClasses,
    registerConfigurationClasses,
    registerCapabilitiesClasses,
    registerResourceMappingClasses,
    registerMediaClasses,
    registerMediaPoolClasses,
    registerCustomMediaSizeClasses,
    registerFormToTrayAssociationClasses,
    registerFormToTrayDatabaseClasses,
    registerMarginPoolClasses,
    registerDisplayStringClasses,
    registerDisplayStringAttributeClasses,
    registerColorSmartAttributeClasses,
    registerOptionCompositeClasses,
    registerTrayClasses,
    registerBinClasses,
    registerPaperHandlingDeviceClasses,
    registerOnDiskStoreClasses,
};

}  // namespace

// std::size takes the count from the array itself, so adding or removing a step needs no second
// edit here.
bool registerFrameworkClasses() { return runtime::runInitialisers(kSteps, std::size(kSteps)); }

}  // namespace framework
