// GDownloadList: the fonts a page-language generator has downloaded to the
// printer during a job, in the order they were added, each with its
// download handle and copies of the font's text metrics and rendering
// attributes, so that a font realised anew can be matched to an earlier
// download (findFont, the generator's match) and the least recently used
// download can be evicted when printer memory runs short.
//
// The generator owns the list (GPdlPeripheral::setDownloadList) and deletes
// it at the end of a job or with a new generator state; a copied generator
// starts without one. Destroying the list marks every record removed, so
// font implementations that still hold a handle know that the download is
// gone.
#pragma once

#include <cstdint>

#include "fonts/font.h"
#include "framework/object_memory.h"

class GDownloadHandle;
class GPdlPeripheral;

namespace fonts {
// Bytes kept free beyond the budget's reserve before a new download.
inline constexpr uint32_t kDownloadHeadroomBytes = 1682;
}  // namespace fonts

class GDownloadList : public GHeapObject {
public:
    // One download: the handle (owned) and the font's metrics and
    // attributes when it was added.
    struct Entry : public GHeapObject {
        Entry* next = nullptr;
        GDownloadHandle* handle = nullptr;
        GTextMetrics metrics;
        GFontParams params;
    };

    GDownloadList() = default;
    GDownloadList(const GDownloadList&) = delete;
    GDownloadList& operator=(const GDownloadList&) = delete;
    // Marks every entry's record removed and deletes the handles.
    virtual ~GDownloadList();

    // --- Operations, in slot order.
    // The printer memory all entries take.
    virtual uint32_t totalSize() const;
    // The generator's match of a realised font to an entry: a new handle on
    // its record (clone), or null. Null here.
    virtual GDownloadHandle* findFont(GFont& font);
    // Appends an entry with copies of the metrics and attributes; the list
    // takes the handle (and deletes it when no entry can be made: 0).
    virtual int add(const GTextMetrics& metrics, const GFontParams& params, GDownloadHandle* handle);
    // Releases the entry of kind 2 or 3 with bytes whose stamp is the
    // smallest (unsigned; the earlier entry on a tie; the stamp with every
    // bit set never); answers the bytes it took, 0 when there is none. The
    // entry stays in the list with no bytes.
    virtual uint32_t evictOne();
    // release on every entry's handle, in list order.
    virtual void releaseAll();

    // --- Non-virtual members.
    // The number of entries.
    uint32_t entries() const { return count_; }
    // The first entry (borrowed), for the generators' matches.
    const Entry* first() const { return head_; }
    // Before a new download: evicts one font after another while the
    // owner's free printer memory is below its reserve (in kilobytes) x 1024
    // plus 1682 bytes, until nothing is left to evict. Answers the bytes
    // given back.
    uint32_t makeRoom(const GPdlPeripheral& owner);

private:
    Entry* head_ = nullptr;
    Entry* tail_ = nullptr;
    uint32_t count_ = 0;
};
