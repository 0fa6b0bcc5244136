#include "filters/filters_classes.h"

#include "filters/color_smart_filter.h"
#include "filters/copy_page_filter.h"
#include "filters/hook_filters.h"
#include "filters/reducing_filter.h"
#include "filters/reverse_filter.h"
#include "filters/watermark_filter.h"

namespace filters {

bool registerFilterClasses() {
    return registerReverseFilterClasses() && registerCopyPageFilterClasses() &&
           registerColorSmartFilterClasses() &&
           registerReducingFilterClasses() &&
           registerWatermarkFilterClasses() &&
           registerHookFilterClasses();
}

}  // namespace filters
