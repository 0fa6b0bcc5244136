/*
 * Chains the registration functions of the individual filters into one call, so start-up code gets
 * a single result for the whole layer.
 */
#include "filters/filters_classes.h"

#include "filters/back_cover_filter.h"
#include "filters/booklet_filter.h"
#include "filters/color_smart_filter.h"
#include "filters/copy_page_filter.h"
#include "filters/emulate_margins_filter.h"
#include "filters/fit_to_size_filter.h"
#include "filters/hook_filters.h"
#include "filters/letterhead_filter.h"
#include "filters/manual_duplex_filter.h"
#include "filters/nup_filter.h"
#include "filters/reducing_filter.h"
#include "filters/reverse_filter.h"
#include "filters/scale_page_filter.h"
#include "filters/watermark_filter.h"

namespace filters {

// True only if every group registered; a false result does not say which one failed.
bool registerFilterClasses() {
    // The calls run left to right and stop at the first false: if registerNupFilterClasses fails,
    // the six before it have already run and registerFitToSizeFilterClasses and those after it are
    // not called.
    return registerReverseFilterClasses() && registerCopyPageFilterClasses() &&
           registerLetterheadFilterClasses() && registerBackCoverFilterClasses() &&
           registerManualDuplexFilterClasses() && registerScalePageFilterClasses() && registerNupFilterClasses() &&
           registerFitToSizeFilterClasses() && registerColorSmartFilterClasses() && registerReducingFilterClasses() &&
           registerWatermarkFilterClasses() && registerHookFilterClasses() &&
           registerEmulateMarginsFilterClasses() && registerBookletFilterClasses();
}

}  // namespace filters
