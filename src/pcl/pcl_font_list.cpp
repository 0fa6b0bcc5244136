/*
 * Finds a reusable download by giving the shared search a test for scalable printer fonts.
 */
#include "pcl/pcl_font_list.h"

#include "fonts/device_font_list.h"
#include "fonts/download_handle.h"
#include "fonts/font_match.h"
#include "pcl/pcl_font_record.h"

namespace {

// A handle of another type, a missing record or a record without a description counts as not
// scalable.
bool residentFontIsScalable(const GDownloadHandle& handle) {
    const auto* pcl = dynamic_cast<const GPclFontHandle*>(&handle);
    const GPclFontRecord* record = pcl ? pcl->pclRecord() : nullptr;
    const GDeviceFontDescription* description = record ? record->deviceFont() : nullptr;
    return description && description->scalableFormat() == fonts::kScalableAnySize;
}

}  // namespace

GPclDownloadList::~GPclDownloadList() = default;

GDownloadHandle* GPclDownloadList::findFont(GFont& font) {
    return fonts::findDownloadFor(*this, font, residentFontIsScalable);
}
