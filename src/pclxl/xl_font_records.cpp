#include "pclxl/xl_font_records.h"

#include <cstring>

#include "fonts/device_font_list.h"
#include "fonts/fonts_ids.h"

namespace {

constexpr int32_t kFontTypeBitmap = 1;
constexpr int32_t kFontTypeTrueType = 2;
constexpr int32_t kScalableAnySize = 1;

bool sameFace(const RWCString& a, const RWCString& b) {
    return a.length() == b.length() && std::memcmp(a.data(), b.data(), a.length()) == 0;
}

// The size and rendering a fixed-size download is made for; reals as
// single-precision values.
bool sameRendering(const GTextMetrics& m, const GFontParams& p, const GTextMetrics& em, const GFontParams& ep) {
    return m.emHeight == em.emHeight && p.effectiveItalic == ep.effectiveItalic &&
           p.effectiveWeight == ep.effectiveWeight && m.vertical == em.vertical &&
           p.renderAngle.toFloat() == ep.renderAngle.toFloat() && m.scaleX.toFloat() == em.scaleX.toFloat() &&
           m.scaleY.toFloat() == em.scaleY.toFloat();
}

bool scalablePrinterFont(const GDownloadHandle& handle) {
    const auto* korval = dynamic_cast<const GKorvalDownloadHandle*>(&handle);
    const GKorvalDownloadRecord* record = korval ? korval->korvalRecord() : nullptr;
    const GDeviceFontDescription* description = record ? record->deviceFont() : nullptr;
    return description && description->scalableFormat() == kScalableAnySize;
}

}  // namespace

void GKorvalCharIdAllocator::advance() {
    uint16_t next = static_cast<uint16_t>(nextId() + 1);
    if (next == pclxl::kIdGapStart) next = pclxl::kIdGapEnd;
    setNextId(next);
}

GKorvalDownloadRecord::GKorvalDownloadRecord(GPdlPeripheral* owner) : GDownloadRecord(owner) {}

GKorvalDownloadRecord::~GKorvalDownloadRecord() { delete deviceFont_; }

void GKorvalDownloadRecord::setDeviceFont(const GDeviceFontDescription* description) {
    delete deviceFont_;
    deviceFont_ = description ? new GDeviceFontDescription(*description) : nullptr;
}

GKorvalDownloadHandle::GKorvalDownloadHandle(GPdlPeripheral* owner)
    : GDownloadHandle(new GKorvalDownloadRecord(owner)) {}

GKorvalDownloadHandle::GKorvalDownloadHandle(GKorvalDownloadRecord* record) : GDownloadHandle(record) {}

GKorvalDownloadHandle::~GKorvalDownloadHandle() = default;

GDownloadHandle* GKorvalDownloadHandle::clone() const { return new GKorvalDownloadHandle(korvalRecord()); }

GDownloadHandle* GKorvalDownloadList::findFont(GFont& font) {
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (!metrics || !params || !font.implementation()) return nullptr;
    const int32_t type = font.fontType();
    const bool printerFont = (params->renderFlags & fonts::kRenderPrinterFont) != 0;
    int32_t wanted = fonts::kDownloadBitmap;
    if (printerFont)
        wanted = fonts::kDownloadResident;
    else if (type & kFontTypeTrueType)
        wanted = fonts::kDownloadTrueType;

    for (const Entry* entry = first(); entry; entry = entry->next) {
        GDownloadHandle* handle = entry->handle;
        if (!handle || handle->kind() != wanted) continue;
        const GTextMetrics& em = entry->metrics;
        const GFontParams& ep = entry->params;
        if (!sameFace(em.faceName, metrics->faceName) || em.italic != metrics->italic ||
            em.weight != metrics->weight || em.charSet != metrics->charSet)
            continue;
        bool match = false;
        if (wanted == fonts::kDownloadResident)
            match = scalablePrinterFont(*handle) || sameRendering(*metrics, *params, em, ep);
        else if (wanted == fonts::kDownloadTrueType)
            match = (type & kFontTypeTrueType) && em.vertical == metrics->vertical;
        else
            match = (type & kFontTypeBitmap) && sameRendering(*metrics, *params, em, ep);
        if (!match) continue;
        GDownloadHandle* clone = handle->clone();
        if (!clone) return nullptr;
        delete font.takeDownloadRecord();
        font.setDownloadRecord(clone);
        return clone;
    }
    return nullptr;
}
