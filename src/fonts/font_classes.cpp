#include "fonts/font_classes.h"

#include "fonts/font_metrics.h"
#include "fonts/text_string.h"

namespace fonts {

bool registerFontClasses() { return registerTextStringClasses() && registerFontMetricsClasses(); }

}  // namespace fonts
