/*
 * Fills, resets and stores the plain-value state of the PCL 5e generator. The configuration lookup
 * can come back null, so readFrom tests the record before setFrom touches a flag. The other
 * functions clear a font selection, derive a copied generator's members, and save or restore the
 * stored fields, whose order must stay the same in both.
 */
#include "pcl/pcl5e_settings.h"

#include "driver/driver_ids.h"
#include "framework/capabilities.h"
#include "framework/class_ids.h"
#include "framework/object.h"

const GCapabilities* findPcl5eCapabilityRecord(GObject* configuration) {
    if (configuration == nullptr) return nullptr;
    GObject* group = configuration->findById(driver::kCapabilityRecords);
    if (group == nullptr) return nullptr;
    GObject* record = group->findById(driver::kCapPrinterFeatures);
    // The class id has to match first, because the static_cast below checks nothing itself.
    if (record == nullptr || record->isA() != classid::GCapabilities) return nullptr;
    return static_cast<const GCapabilities*>(record);
}

void GPcl5eCapabilityFlags::setFrom(const GCapabilities& record) {
    capFontDownload = record.hasCapability(driver::kCapBitFontDownload);
    capPixelPlacement = record.hasCapability(driver::kCapBitPixelPlacement);
    capLogicalOps = record.hasCapability(driver::kCapBitLogicalOps);
    capCustomSwap = record.hasCapability(driver::kCapBitCustomSwap);
    capCustomEdge = record.hasCapability(driver::kCapBitCustomEdge);
    capQuickRectangle = record.hasCapability(driver::kCapBitQuickRectangle);
    capCustomNative = record.hasCapability(driver::kCapBitCustomNative);
    capCustomSize = record.hasCapability(driver::kCapBitCustomSize);
    // Inverted bit: a record with no bits set turns this flag on, while without a record it keeps
    // its default 0.
    capDuplexCommand = record.hasCapability(driver::kCapBitNoDuplexCommand) ? 0 : 1;
}

bool GPcl5eCapabilityFlags::readFrom(GObject* configuration) {
    const GCapabilities* record = findPcl5eCapabilityRecord(configuration);
    if (record == nullptr) return false;
    setFrom(*record);
    return true;
}

void GPcl5eFontState::clearSelection() {
    name = RWCString();
    number = 0;
    size = GReal(0);
    symbolSet = 0;
    // Must run before the two scale entries are set to 1, or it would wipe them.
    for (GReal& r : reals) r = GReal(0);
    // The horizontal and vertical scale of a plain selection.
    reals[3] = GReal(1);
    reals[4] = GReal(1);
    flags[0] = 0;
    flags[1] = 0;
}

GPcl5eMembers GPcl5eMembers::copiedFrom(const GPcl5eMembers& source) {
    // Copying comes first, so a member added to the struct is carried over unless it is reset
    // below.
    GPcl5eMembers copy = source;
    copy.media = nullptr;
    copy.rasterPresentationPending = -1;
    copy.hpglFillSelected = 0;
    copy.pclFillSelected = 0;
    copy.fontState = GPcl5eFontState();
    copy.hasBrushColor = 0;
    copy.patternCache.clear();
    // Without a stream, the copied penMark, penX and penY no longer count as a known position.
    copy.penStream = nullptr;
    return copy;
}

void GPcl5eStoredFields::save(GFieldWriter& out) const {
    out.i16(currentPattern);
    out.u16(writeStatus);
    out.i32(outputUsable);
    out.u16(resolutionX);
    out.u16(resolutionY);
    out.i32(colorMode);
    out.i32(colorCapability);
}

bool GPcl5eStoredFields::restore(GFieldReader& in) {
    GPcl5eStoredFields read;
    // The chain stops at the first failed read, leaving later fields at their defaults in the
    // local only.
    const bool ok = in.i16(read.currentPattern) && in.u16(read.writeStatus) && in.i32(read.outputUsable) &&
                    in.u16(read.resolutionX) && in.u16(read.resolutionY) && in.i32(read.colorMode) &&
                    in.i32(read.colorCapability);
    if (!ok) {
        in.markFailed();
        return false;
    }
    *this = read;
    return true;
}
