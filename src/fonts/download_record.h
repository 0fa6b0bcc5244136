// GDownloadRecord: one font that a page-language generator downloaded to
// the printer: the generator that owns it (and keeps the printer-memory
// budget), the name the font was downloaded under, its kind, the printer
// memory it takes, the characters already sent, a use stamp and a few words
// the generator gives its own meaning.
//
// A record lives as long as a GDownloadHandle on it (download_handle.h):
// typically one in the generator's download list and one attached to the
// font's shared implementation. Releasing a record turns it back into "not
// downloaded" without destroying it, so the generator can download the font
// again into the same record.
//
// Kinds (set by the generators): 1 a printer-resident font (nothing was
// downloaded, so releasing never asks the printer to remove it), 2 a bitmap
// font, 3 a TrueType font, 4 a Type 42 font. Only kinds 2 and 3 are evicted
// when printer memory runs short; other kinds are released like them.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "fonts/sparse_bit_set.h"
#include "framework/object_memory.h"

class GPdlPeripheral;

namespace fonts {
inline constexpr int32_t kDownloadResident = 1;
inline constexpr int32_t kDownloadBitmap = 2;
inline constexpr int32_t kDownloadTrueType = 3;
inline constexpr int32_t kDownloadType42 = 4;
// A stamp that eviction never takes.
inline constexpr uint32_t kNeverEvictedStamp = 0xFFFFFFFF;
}  // namespace fonts

class GDownloadRecord : public GHeapObject {
public:
    using CharVisitor = GSparseBitSet::Visitor;

    // State 1 (valid), id -1, no bytes, no characters, kind 0.
    explicit GDownloadRecord(GPdlPeripheral* owner = nullptr);
    GDownloadRecord(const GDownloadRecord&) = delete;
    GDownloadRecord& operator=(const GDownloadRecord&) = delete;
    virtual ~GDownloadRecord();

    // --- Operations, in slot order.
    // State 0: the list that held the record is gone, so is the download.
    virtual void markRemoved();
    virtual void setKind(int32_t kind);
    // Counts the bytes to the record and charges them to the owner's
    // printer-memory budget.
    virtual void addBytes(uint32_t bytes);
    virtual void setTag(int32_t tag);
    // Nothing without bytes. Otherwise the owner removes the font from the
    // printer (not for a resident font) and gets the bytes back; size,
    // counter and the sent characters are cleared. Name, id and kind stay.
    virtual void release();
    virtual void setId(int16_t id);
    virtual void addCounter(int16_t n);
    virtual void setStamp(uint32_t stamp);
    virtual void setWordB(int32_t word);
    // Notes the code as sent; false when memory ran out.
    virtual bool markChar(uint32_t code);
    virtual void unmarkChar(uint32_t code);
    virtual int32_t kind() const;
    virtual uint32_t size() const;
    virtual int32_t state() const;
    virtual int32_t tag() const;
    virtual uint32_t stamp() const;
    virtual int16_t id() const;
    virtual int16_t counter() const;
    virtual int32_t wordB() const;
    virtual int hasChar(uint32_t code) const;
    // The visitor for every sent code in ascending order; the last call's
    // answer, 0 when there is none.
    virtual int forEachChar(CharVisitor visitor, void* userData) const;

    // --- Non-virtual members.
    RWCString& name() { return name_; }
    const RWCString& name() const { return name_; }
    GPdlPeripheral* owner() const { return owner_; }
    uint16_t handles() const { return refCount_; }
    // The font file the downloaded glyphs come from (fonts::fontFileIdentity
    // of the font that made the download; 0 unknown): a font of another
    // file never shares the download, whatever its name.
    uint64_t sourceFile() const { return sourceFile_; }
    void setSourceFile(uint64_t identity) { sourceFile_ = identity; }

protected:
    // The end of every release: no bytes, counter 0, no characters sent.
    void clearDownload();

private:
    friend class GDownloadHandle;
    // One more handle; false when the count is full (the record then stays
    // for good rather than be deleted under a handle).
    bool addHandle();
    // One handle less; true when that was the last one.
    bool dropHandle();

    GPdlPeripheral* owner_;
    RWCString name_;
    int32_t tag_ = 0;
    int32_t state_ = 1;
    int16_t id_ = -1;
    int16_t counter_ = 0;
    uint32_t size_ = 0;
    uint32_t stamp_ = 0;
    int32_t kind_ = 0;
    int32_t wordB_ = 0;
    GSparseBitSet sentChars_;
    uint16_t refCount_ = 0;
    bool pinned_ = false;
    uint64_t sourceFile_ = 0;
};
