/*
 * Keeps downloaded fonts in a singly linked list, oldest addition first, and frees printer memory
 * by releasing them. add passes ownership of a handle to the list, and makeRoom calls evictOne
 * repeatedly until the owner's budget has enough left. A released entry stays linked, so the entry
 * count does not fall.
 */
#include "fonts/download_list.h"

#include "fonts/download_handle.h"
#include "pipeline/pdl_peripheral.h"

GDownloadList::~GDownloadList() {
    Entry* entry = head_;
    while (entry) {
        Entry* next = entry->next;
        if (entry->handle) {
            // Has to come before the delete: other handles may keep the record alive, and they
            // read state 0 from here on.
            entry->handle->markRemoved();
            delete entry->handle;
        }
        delete entry;
        entry = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}

uint32_t GDownloadList::totalSize() const {
    uint32_t total = 0;
    for (const Entry* entry = head_; entry; entry = entry->next) {
        if (entry->handle) total += entry->handle->size();
    }
    return total;
}

GDownloadHandle* GDownloadList::findFont(GFont&) { return nullptr; }

int GDownloadList::add(const GTextMetrics& metrics, const GFontParams& params, GDownloadHandle* handle) {
    auto* entry = new Entry;
    if (!entry) {
        // The caller has already given the handle up, so it would leak if it were not deleted
        // here.
        delete handle;
        return 0;
    }
    entry->handle = handle;
    entry->metrics = metrics;
    entry->params = params;
    if (tail_)
        tail_->next = entry;
    else
        head_ = entry;
    tail_ = entry;
    ++count_;
    return 1;
}

uint32_t GDownloadList::evictOne() {
    Entry* victim = nullptr;
    uint32_t smallest = fonts::kNeverEvictedStamp;
    // With stamps 9, 4 and 4 the second entry is chosen: 4 < 9 replaces the first, and 4 < 4 fails
    // for the third.
    for (Entry* entry = head_; entry; entry = entry->next) {
        GDownloadHandle* handle = entry->handle;
        if (!handle) continue;
        const int32_t kind = handle->kind();
        if (kind != fonts::kDownloadBitmap && kind != fonts::kDownloadTrueType) continue;
        // An entry without bytes would make evictOne answer 0, which makeRoom takes as nothing
        // left to evict.
        if (handle->size() == 0) continue;
        // Strictly smaller: the earlier entry wins a tie, and the stamp with
        // every bit set is never below the start value.
        if (handle->stamp() < smallest) {
            smallest = handle->stamp();
            victim = entry;
        }
    }
    if (!victim) return 0;
    // Read before release, which clears the record's size.
    const uint32_t bytes = victim->handle->size();
    victim->handle->release();
    return bytes;
}

void GDownloadList::releaseAll() {
    for (Entry* entry = head_; entry; entry = entry->next) {
        if (entry->handle) entry->handle->release();
    }
}

uint32_t GDownloadList::makeRoom(const GPdlPeripheral& owner) {
    const GPrinterMemoryBudget& budget = owner.printerMemory();
    // A reserve of 100 kilobytes gives 102400 + 1682 = 104082 bytes. The product is 64-bit because
    // 4194304 kilobytes would wrap to 0 in 32 bits.
    const uint64_t wanted =
        static_cast<uint64_t>(budget.reserveKilobytes()) * 1024u + fonts::kDownloadHeadroomBytes;
    uint64_t freed = 0;
    // Each eviction empties one entry, so the entries bound the loop even
    // when a generator's release keeps a record's bytes.
    for (uint32_t round = 0; round < count_ && budget.remaining() < wanted; ++round) {
        const uint32_t bytes = evictOne();
        if (bytes == 0) break;
        freed += bytes;
    }
    return freed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(freed);
}
