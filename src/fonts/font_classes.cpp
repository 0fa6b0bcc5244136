/*
 * Registers the classes of the fonts layer group by group through one && chain, so the first group
 * that fails ends the chain, leaves the later groups unregistered and makes the call answer false.
 */
#include "fonts/font_classes.h"

#include "fonts/bitmap_font.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/device_font_list.h"
#include "fonts/font_metrics.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/tt_table_cache.h"

namespace fonts {

bool registerFontClasses() {
    return registerTextStringClasses() && registerFontMetricsClasses() && registerFontCacheClasses() &&
           registerTrueTypeFileClasses() && registerDeviceFontListClasses() && registerTrueTypeFileNTClasses() &&
           registerBitmapFontManagerClasses() && registerBitmapFontClasses();
}

}  // namespace fonts
