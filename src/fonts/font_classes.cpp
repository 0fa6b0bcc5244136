#include "fonts/font_classes.h"

#include "fonts/text_string.h"

namespace fonts {

void registerFontClasses() { registerTextStringClasses(); }

}  // namespace fonts
