#include "filters/filters_classes.h"

#include "filters/copy_page_filter.h"
#include "filters/fit_to_size_filter.h"
#include "filters/nup_filter.h"
#include "filters/reverse_filter.h"
#include "filters/scale_page_filter.h"

namespace filters {

bool registerFilterClasses() {
    return registerReverseFilterClasses() && registerCopyPageFilterClasses() &&
           registerScalePageFilterClasses() && registerNupFilterClasses() &&
           registerFitToSizeFilterClasses();
}

}  // namespace filters
