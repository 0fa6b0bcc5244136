/*
 * Keeps the printer-side identity of a downloaded font: either one PCL number for the whole font
 * or one for each block of 256 ids, plus a flag for each block whose header has been sent. Numbers
 * come from one process-wide counter and are taken only when first asked for. Handles hold no font
 * state here; they forward to the record, and answer 0 or do nothing when there is none. Releasing
 * a record deletes its fonts from the printer, gives the memory back and then clears the download.
 */
#include "pcl/pcl_font_record.h"

#include "fonts/device_font_list.h"
#include "fonts/font.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_soft_font.h"
#include "pipeline/pdl_peripheral.h"

namespace pcl {

std::atomic<uint32_t> fontNumberCounter{kFontNumberStart};

uint32_t takeFontNumber() {
    // The counter itself only grows; the number is folded into the range
    // PCL knows, so that a long-lived process never sends an invalid one.
    constexpr uint32_t kRange = kFontNumberLast - kFontNumberStart;
    // fetch_add answers the value before the addition, so the 1 is added again to get this
    // caller's own count; concurrent callers get different counts.
    const uint32_t taken = fontNumberCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // The first count, kFontNumberStart + 1, maps to itself; after kFontNumberLast the numbers
    // start over at kFontNumberStart + 1.
    return kFontNumberStart + 1 + (taken - kFontNumberStart - 1) % kRange;
}

}  // namespace pcl

namespace {
// Id 0x8123 belongs to block 0x81, so ids sharing a high byte share a font number and a header.
uint32_t blockOf(uint16_t id) { return (static_cast<uint32_t>(id) >> 8) & 0xFF; }
}  // namespace

GPclFontRecord::GPclFontRecord(GPdlPeripheral* owner) : GDownloadRecord(owner) {}

GPclFontRecord::~GPclFontRecord() { delete deviceFont_; }

void GPclFontRecord::release() {
    if (size() == 0) return;
    // Resident fonts were not downloaded, so nothing is deleted from the printer for them.
    if (owner() && kind() != fonts::kDownloadResident) {
        auto* generator = dynamic_cast<GPcl5e*>(owner());
        // A whole-font number takes precedence: the blocks are visited only when none was taken.
        if (pclFontNumber_ != 0) {
            if (generator) pcl::pcl5eDeleteFont(*generator, pclFontNumber_);
            pclFontNumber_ = 0;
        } else {
            for (Block& b : blocks_) {
                if (b.fontNumber == 0) continue;
                if (generator) pcl::pcl5eDeleteFont(*generator, b.fontNumber);
                b.headerSent = 0;
            }
        }
    }
    if (owner()) owner()->releasePrinterMemory(size());
    clearDownload();
}

void GPclFontRecord::markBlockFont() { blockFont_ = 1; }

void GPclFontRecord::markBlockHeader(uint16_t id) { blocks_[blockOf(id)].headerSent = 1; }

uint32_t GPclFontRecord::pclFontNumber() {
    if (pclFontNumber_ == 0) pclFontNumber_ = pcl::takeFontNumber();
    return pclFontNumber_;
}

uint32_t GPclFontRecord::blockFontNumber(uint16_t id) {
    Block& b = blocks_[blockOf(id)];
    if (b.fontNumber == 0) b.fontNumber = pcl::takeFontNumber();
    return b.fontNumber;
}

int GPclFontRecord::resetFontNumbers() {
    pcl::fontNumberCounter.store(pcl::kFontNumberStart);
    return 1;
}

uint32_t GPclFontRecord::blockHeaderSent(uint16_t id) const { return blocks_[blockOf(id)].headerSent; }

// The record owns a copy, which the destructor deletes; null leaves it without a description.
void GPclFontRecord::setDeviceFont(const GDeviceFontDescription* description) {
    delete deviceFont_;
    deviceFont_ = description ? new GDeviceFontDescription(*description) : nullptr;
}

// --- GPclFontHandle ---------------------------------------------------------------------------

GPclFontHandle::GPclFontHandle(GPdlPeripheral* owner) : GDownloadHandle(new GPclFontRecord(owner)) {}

GPclFontHandle::GPclFontHandle(GPclFontRecord* record) : GDownloadHandle(record) {}

GPclFontHandle::~GPclFontHandle() = default;

// The clone points at the same record, so font numbers and header flags are shared between the two
// handles.
GDownloadHandle* GPclFontHandle::clone() const { return new GPclFontHandle(pclRecord()); }

void GPclFontHandle::release() {
    if (GPclFontRecord* r = pclRecord()) r->release();
}

void GPclFontHandle::markBlockFont() {
    if (GPclFontRecord* r = pclRecord()) r->markBlockFont();
}

void GPclFontHandle::markBlockHeader(uint16_t id) {
    if (GPclFontRecord* r = pclRecord()) r->markBlockHeader(id);
}

uint32_t GPclFontHandle::pclFontNumber() {
    GPclFontRecord* r = pclRecord();
    return r ? r->pclFontNumber() : 0;
}

uint32_t GPclFontHandle::blockFontNumber(uint16_t id) {
    GPclFontRecord* r = pclRecord();
    return r ? r->blockFontNumber(id) : 0;
}

int GPclFontHandle::resetFontNumbers() {
    GPclFontRecord* r = pclRecord();
    return r ? r->resetFontNumbers() : 0;
}

uint32_t GPclFontHandle::blockHeaderSent(uint16_t id) const {
    const GPclFontRecord* r = pclRecord();
    return r ? r->blockHeaderSent(id) : 0;
}

// Null when the font has no download or one of another handle type.
GPclFontHandle* pclHandleOf(const GFont& font) { return dynamic_cast<GPclFontHandle*>(font.downloadRecord()); }
