/*
 * Holds the state of one font download and charges its bytes to the owning generator's
 * printer-memory budget. addBytes charges them as they are added; release gives the sum back and
 * empties the record for another download. The handle count tells GDownloadHandle when to delete
 * the record.
 */
#include "fonts/download_record.h"

#include "pipeline/pdl_peripheral.h"

namespace {
constexpr uint16_t kHandlesFull = 0xFFFF;
}  // namespace

GDownloadRecord::GDownloadRecord(GPdlPeripheral* owner) : owner_(owner) {}

GDownloadRecord::~GDownloadRecord() = default;

void GDownloadRecord::markRemoved() { state_ = 0; }

void GDownloadRecord::setKind(int32_t kind) { kind_ = kind; }

void GDownloadRecord::addBytes(uint32_t bytes) {
    size_ += bytes;
    if (owner_) owner_->consumePrinterMemory(bytes);
}

void GDownloadRecord::setTag(int32_t tag) { tag_ = tag; }

void GDownloadRecord::release() {
    // Bytes are given back only once: after addBytes(500) and addBytes(300), the first release
    // returns 800 and a second one stops here.
    if (size_ == 0) return;
    if (owner_) {
        if (kind_ != fonts::kDownloadResident) owner_->removeFont(name_);
        owner_->releasePrinterMemory(size_);
    }
    clearDownload();
}

void GDownloadRecord::clearDownload() {
    size_ = 0;
    counter_ = 0;
    sentChars_.clear();
}

void GDownloadRecord::setId(int16_t id) { id_ = id; }

void GDownloadRecord::addCounter(int16_t n) { counter_ = static_cast<int16_t>(counter_ + n); }

void GDownloadRecord::setStamp(uint32_t stamp) { stamp_ = stamp; }

void GDownloadRecord::setWordB(int32_t word) { wordB_ = word; }

bool GDownloadRecord::markChar(uint32_t code) { return sentChars_.set(code); }

void GDownloadRecord::unmarkChar(uint32_t code) { sentChars_.unset(code); }

int32_t GDownloadRecord::kind() const { return kind_; }
uint32_t GDownloadRecord::size() const { return size_; }
int32_t GDownloadRecord::state() const { return state_; }
int32_t GDownloadRecord::tag() const { return tag_; }
uint32_t GDownloadRecord::stamp() const { return stamp_; }
int16_t GDownloadRecord::id() const { return id_; }
int16_t GDownloadRecord::counter() const { return counter_; }
int32_t GDownloadRecord::wordB() const { return wordB_; }

int GDownloadRecord::hasChar(uint32_t code) const { return sentChars_.test(code); }

int GDownloadRecord::forEachChar(CharVisitor visitor, void* userData) const {
    if (!visitor) return 0;
    return sentChars_.forEach(visitor, userData);
}

bool GDownloadRecord::addHandle() {
    // One handle more than 65535 would wrap the 16-bit count to 0, and the record could be deleted
    // while handles still point to it.
    if (refCount_ == kHandlesFull) {
        pinned_ = true;
        return false;
    }
    ++refCount_;
    return true;
}

bool GDownloadRecord::dropHandle() {
    // Once pinned, the count no longer covers every handle, so it can't tell which one is last.
    // The test for 0 keeps the decrement from wrapping to 65535.
    if (pinned_ || refCount_ == 0) return false;
    return --refCount_ == 0;
}
