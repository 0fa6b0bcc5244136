#include "pcl/pcl_font_list.h"

#include <cstring>

#include "fonts/device_font_list.h"
#include "fonts/download_handle.h"
#include "pcl/pcl_font_record.h"

namespace {

// Font types (bits) and the scalable format that fits every size.
constexpr int32_t kFontTypeBitmap = 1;
constexpr int32_t kFontTypeTrueType = 2;
constexpr int32_t kScalableAnySize = 1;

bool sameFace(const RWCString& a, const RWCString& b) {
    return a.length() == b.length() && std::memcmp(a.data(), b.data(), a.length()) == 0;
}

// The size and the rendering a fixed-size font is made for.
bool sameRendering(const GTextMetrics& m, const GFontParams& p, const GTextMetrics& em, const GFontParams& ep) {
    return m.emHeight == em.emHeight && p.effectiveItalic == ep.effectiveItalic &&
           p.effectiveWeight == ep.effectiveWeight && m.vertical == em.vertical && p.renderAngle == ep.renderAngle &&
           m.scaleX == em.scaleX && m.scaleY == em.scaleY;
}

bool residentFontIsScalable(GDownloadHandle& handle) {
    auto* pcl = dynamic_cast<GPclFontHandle*>(&handle);
    const GPclFontRecord* record = pcl ? pcl->pclRecord() : nullptr;
    const GDeviceFontDescription* description = record ? record->deviceFont() : nullptr;
    return description && description->scalableFormat() == kScalableAnySize;
}

}  // namespace

GPclDownloadList::~GPclDownloadList() = default;

GDownloadHandle* GPclDownloadList::findFont(GFont& font) {
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    // Without an implementation there is nothing to attach a handle to.
    if (!metrics || !params || !font.implementation()) return nullptr;
    const int32_t type = font.fontType();
    int32_t wanted = fonts::kDownloadBitmap;
    if (params->renderFlags & fonts::kRenderPrinterFont)
        wanted = fonts::kDownloadResident;
    else if (type & kFontTypeTrueType)
        wanted = fonts::kDownloadTrueType;

    for (const Entry* entry = first(); entry; entry = entry->next) {
        GDownloadHandle* handle = entry->handle;
        if (!handle || handle->kind() != wanted) continue;
        const GTextMetrics& em = entry->metrics;
        const GFontParams& ep = entry->params;
        if (!sameFace(em.faceName, metrics->faceName) || em.italic != metrics->italic || em.weight != metrics->weight ||
            em.charSet != metrics->charSet)
            continue;
        bool match = false;
        if (wanted == fonts::kDownloadResident)
            match = residentFontIsScalable(*handle) || sameRendering(*metrics, *params, em, ep);
        else if (wanted == fonts::kDownloadTrueType)
            match = em.vertical == metrics->vertical;
        else
            match = (type & kFontTypeBitmap) && sameRendering(*metrics, *params, em, ep);
        if (!match) continue;
        GDownloadHandle* clone = handle->clone();
        if (!clone) return nullptr;
        // The implementation owns its handle: one it held before is its to
        // delete now.
        delete font.takeDownloadRecord();
        font.setDownloadRecord(clone);
        return clone;
    }
    return nullptr;
}
