// The PCL 5e generator's font downloads.
//
// fontNumberCounter: the PCL font numbers of soft fonts, one process-wide
// counter shared by every generator (generators of different jobs run at
// the same time). A number is taken in one atomic step; the first is 1001.
// Numbers keep growing for the life of the process and are never reset by
// a job; after 32767, the highest font number PCL knows, they start again
// at 1001.
//
// GPclFontRecord: one download (GDownloadRecord) with the PCL font numbers
// it lives under in the printer: one number for a whole font (TrueType and
// bitmap soft fonts), or one number per block of 256 download ids (the
// block fonts that print text as bitmaps), each block with a flag telling
// whether its header was sent. A printer-resident font (kind 1) keeps a
// copy of the printer's description of the font.
//
// GPclFontHandle: a counted handle on such a record, as the generator's
// download list and the font's shared implementation hold them.
#pragma once

#include <atomic>
#include <cstdint>

#include "fonts/download_handle.h"
#include "fonts/download_record.h"

class GFont;

class GDeviceFontDescription;
class GPdlPeripheral;

namespace pcl {
// The number before the first one taken.
inline constexpr uint32_t kFontNumberStart = 1000;
// The highest PCL font number.
inline constexpr uint32_t kFontNumberLast = 32767;
inline constexpr uint32_t kFontBlocks = 256;

extern std::atomic<uint32_t> fontNumberCounter;
// Takes the next font number (one atomic step).
uint32_t takeFontNumber();
}  // namespace pcl

class GPclFontRecord : public GDownloadRecord {
public:
    struct Block {
        uint32_t fontNumber = 0;
        uint32_t headerSent = 0;
    };

    // No font numbers, not a block font.
    explicit GPclFontRecord(GPdlPeripheral* owner = nullptr);
    ~GPclFontRecord() override;

    // Nothing without bytes. Otherwise, when there is an owner and the kind
    // is not 1 (printer-resident): the whole font is deleted in the printer
    // and its number given up, or else every numbered block font is deleted
    // (the numbers stay, the header flags clear). Then the owner gets the
    // bytes back, and size, counter and the sent codes are cleared. The
    // owner's removeFont is not asked: the deletion by number takes its
    // place.
    void release() override;

    // --- Operations added for PCL.
    virtual void markBlockFont();
    // The header flag of the id's block (bits 8 to 15).
    virtual void markBlockHeader(uint16_t id);
    // The whole-font number, taken on first request.
    virtual uint32_t pclFontNumber();
    // The number of the id's block font, taken on first request.
    virtual uint32_t blockFontNumber(uint16_t id);
    // Sets the process-wide counter back to 1000; answers 1. Only for a
    // process where no generator holds numbers any more.
    virtual int resetFontNumbers();
    virtual uint32_t blockHeaderSent(uint16_t id) const;

    // --- Non-virtual members.
    uint32_t blockFont() const { return blockFont_; }
    // The whole-font number without taking one (0 while none).
    uint32_t heldFontNumber() const { return pclFontNumber_; }
    const Block& block(uint32_t index) const { return blocks_[index & 0xFF]; }
    // The printer's description of a resident font (a copy; null for soft
    // fonts or when memory ran out).
    const GDeviceFontDescription* deviceFont() const { return deviceFont_; }
    void setDeviceFont(const GDeviceFontDescription* description);

private:
    uint32_t pclFontNumber_ = 0;
    Block blocks_[pcl::kFontBlocks];
    uint32_t blockFont_ = 0;
    GDeviceFontDescription* deviceFont_ = nullptr;
};

class GPclFontHandle : public GDownloadHandle {
public:
    // A new record owned by the generator (no record when memory ran out).
    explicit GPclFontHandle(GPdlPeripheral* owner);
    // One more handle on the record.
    explicit GPclFontHandle(GPclFontRecord* record);
    ~GPclFontHandle() override;

    // A new GPclFontHandle on the same record (null when memory ran out).
    GDownloadHandle* clone() const override;
    void release() override;

    // --- Forwarded to the record (failure values without one).
    virtual void markBlockFont();
    virtual void markBlockHeader(uint16_t id);
    virtual uint32_t pclFontNumber();
    virtual uint32_t blockFontNumber(uint16_t id);
    virtual int resetFontNumbers();
    virtual uint32_t blockHeaderSent(uint16_t id) const;

    GPclFontRecord* pclRecord() const { return static_cast<GPclFontRecord*>(record()); }
};

// The PCL handle of a font's download record, or null.
GPclFontHandle* pclHandleOf(const GFont& font);
