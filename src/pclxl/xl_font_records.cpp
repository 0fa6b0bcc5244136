/*
 * Extends the general download handles, records and list with a copied device-font description,
 * character ids that skip a gap, and a test that helps the list find fonts.
 */
#include "pclxl/xl_font_records.h"

#include "fonts/device_font_list.h"
#include "fonts/font_match.h"
#include "fonts/fonts_ids.h"

namespace {

// Answers false for a handle of another type, or one without a record or description.
bool scalablePrinterFont(const GDownloadHandle& handle) {
    const auto* korval = dynamic_cast<const GKorvalDownloadHandle*>(&handle);
    const GKorvalDownloadRecord* record = korval ? korval->korvalRecord() : nullptr;
    const GDeviceFontDescription* description = record ? record->deviceFont() : nullptr;
    return description && description->scalableFormat() == fonts::kScalableAnySize;
}

}  // namespace

// Ids wrap from 65535 to 0, and reaching the gap's start jumps straight to its end.
void GKorvalCharIdAllocator::advance() {
    uint16_t next = static_cast<uint16_t>(nextId() + 1);
    if (next == pclxl::kIdGapStart) next = pclxl::kIdGapEnd;
    setNextId(next);
}

GKorvalDownloadRecord::GKorvalDownloadRecord(GPdlPeripheral* owner) : GDownloadRecord(owner) {}

GKorvalDownloadRecord::~GKorvalDownloadRecord() { delete deviceFont_; }

// The record owns a private copy. Null clears it, and the argument must not be the held copy,
// which is deleted first.
void GKorvalDownloadRecord::setDeviceFont(const GDeviceFontDescription* description) {
    delete deviceFont_;
    deviceFont_ = description ? new GDeviceFontDescription(*description) : nullptr;
}

GKorvalDownloadHandle::GKorvalDownloadHandle(GPdlPeripheral* owner)
    : GDownloadHandle(new GKorvalDownloadRecord(owner)) {}

GKorvalDownloadHandle::GKorvalDownloadHandle(GKorvalDownloadRecord* record) : GDownloadHandle(record) {}

GKorvalDownloadHandle::~GKorvalDownloadHandle() = default;

// The new handle shares this one's record.
GDownloadHandle* GKorvalDownloadHandle::clone() const { return new GKorvalDownloadHandle(korvalRecord()); }

GDownloadHandle* GKorvalDownloadList::findFont(GFont& font) {
    return fonts::findDownloadFor(*this, font, scalablePrinterFont);
}
