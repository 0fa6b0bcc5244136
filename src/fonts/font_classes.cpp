#include "fonts/font_classes.h"

#include "fonts/font_metrics.h"
#include "fonts/text_string.h"

namespace fonts {

void registerFontClasses() {
    registerTextStringClasses();
    registerFontMetricsClasses();
}

}  // namespace fonts
