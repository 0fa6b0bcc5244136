// The PCL XL generator's font bookkeeping: the ids its soft fonts download
// characters under, its download records and handles, and its list of
// downloads with the match of a newly realised font to an earlier one.
//
// GKorvalCharIdAllocator: ids run from 256 to 0x1FFF and then from 0x2100
// on: the codes 0x2000 to 0x20FF keep their own value (the base's identity
// range), so no id may take one of them.
//
// GKorvalDownloadRecord: adds whether a vertical TrueType font went out with
// its vertical metrics (its characters then carry the top side bearing,
// class 2) and, for a printer-resident font, a copy of the printer's
// description of it.
//
// GKorvalDownloadList::findFont is the shared match of fonts/font_match.h,
// a kind-1 download's printer font being scalable when its record's
// description has format 1.
#pragma once

#include <cstdint>

#include "fonts/char_id_allocator.h"
#include "fonts/download_handle.h"
#include "fonts/download_list.h"
#include "fonts/download_record.h"

class GDeviceFontDescription;

namespace pclxl {
// The first id after the gap the identity range 0x2000-0x20FF leaves.
inline constexpr uint16_t kIdGapStart = 0x2000;
inline constexpr uint16_t kIdGapEnd = 0x2100;
}  // namespace pclxl

class GKorvalCharIdAllocator : public GCharIdAllocator {
public:
    void advance() override;
};

class GKorvalDownloadRecord : public GDownloadRecord {
public:
    explicit GKorvalDownloadRecord(GPdlPeripheral* owner = nullptr);
    ~GKorvalDownloadRecord() override;

    uint32_t verticalMetrics() const { return verticalMetrics_; }
    void setVerticalMetrics(uint32_t value) { verticalMetrics_ = value; }
    // The printer's description of a resident font (a copy), or null.
    const GDeviceFontDescription* deviceFont() const { return deviceFont_; }
    void setDeviceFont(const GDeviceFontDescription* description);

private:
    uint32_t verticalMetrics_ = 0;
    GDeviceFontDescription* deviceFont_ = nullptr;
};

class GKorvalDownloadHandle : public GDownloadHandle {
public:
    // A new record owned by the generator (no record when memory ran out).
    explicit GKorvalDownloadHandle(GPdlPeripheral* owner);
    // One more handle on the record.
    explicit GKorvalDownloadHandle(GKorvalDownloadRecord* record);
    ~GKorvalDownloadHandle() override;

    GDownloadHandle* clone() const override;
    GKorvalDownloadRecord* korvalRecord() const { return static_cast<GKorvalDownloadRecord*>(record()); }
};

class GKorvalDownloadList : public GDownloadList {
public:
    GDownloadHandle* findFont(GFont& font) override;
};
