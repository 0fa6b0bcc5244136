// Fonts on the printer's mass-storage devices (ROM add-on cartridges, its
// disk, flash memory, DIMMs), described by font-list files on the host.
//
// The printer data names one list file per font source (ten sources, the
// table below) and keeps, in "DisabledMSDs", two bits of state per source
// and, in "MassStorageFonts", whether mass-storage fonts are in use. The
// printer data's rebuild of "AddedFonts" reads the list files with
// GMassStorageFontList and keeps the lists it builds there; printing only
// reads the stored lists.
//
// Font-list file (numbers little-endian, offsets in bytes from the file's
// start):
//   @0 4 not used, @4 4 total size, @8 4 source stamp (newer files have
//   larger stamps), @12 16 not used, @28 4 entry count N, @32 4*N the offset
//   of each entry.
// Entry (28 bytes, then its further codes):
//   @0 4 not used, @4 2 font-name length, @6 4 font-name position, @10 2
//   select-name length, @12 4 select-name position (positions relative to
//   the entry), @16 2 weight, @18 2 italic (nonzero: italic), @20 1 flags
//   (bit 0 marker, bit 2 DIMM font of location 7, bits 4-7 class), @21 1
//   type (bit 7 hidden; 2, 3, 4 the scalable formats 1, 2, 5, any other a
//   font of one size), @22 2 height, @24 2 code count K, @26 2*K the
//   symbol-set codes. Each name is a zero-terminated text within its length.
//
// List files are outside data: the file's real length bounds what is read,
// every offset, position, length and count is checked against the stated
// size (itself no larger than the file), and a file that breaks any of
// these gives no list at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "fonts/device_font_list.h"
#include "fonts/fonts_ids.h"
#include "framework/object_memory.h"

class GDeviceFontList;
class GPrinterData;

namespace fonts {

// One font source: the printer-data value holding its list-file path, the
// id of the font list built from it and the location of its fonts.
struct MassStorageSource {
    const char16_t* pathValue;
    uint32_t listId;
    int32_t location;
};

inline constexpr uint32_t kMassStorageSourceCount = 10;
inline constexpr MassStorageSource kMassStorageSources[kMassStorageSourceCount] = {
    {u"ROMAddOnFonts1", kRomAddOnFontList1, kLocationRom}, {u"ROMAddOnFonts2", kRomAddOnFontList2, kLocationRom},
    {u"DiskFonts1", kDiskFontList1, kLocationDisk},        {u"DiskFonts2", kDiskFontList2, kLocationDisk},
    {u"FlashFonts1", kFlashFontList1, kLocationFlash},     {u"FlashFonts2", kFlashFontList2, kLocationFlash},
    {u"DIMMFonts1", kDimmFontList1, kLocationDimm},        {u"DIMMFonts2", kDimmFontList2, kLocationDimm},
    {u"DIMMFonts3", kDimmFontList3, kLocationDimm},        {u"DIMMFonts4", kDimmFontList4, kLocationDimm},
};
// Sources 0 to 5 are used unless disabled; the DIMM sources 6 to 9 only
// when enabled.
inline constexpr uint32_t kFirstDimmSource = 6;

inline constexpr const char16_t* kDisabledMassStorageValue = u"DisabledMSDs";
inline constexpr const char16_t* kMassStorageFontsValue = u"MassStorageFonts";

// Source states ("DisabledMSDs", two bits per source).
inline constexpr int kSourceUnset = 0;
inline constexpr int kSourceEnabled = 1;
inline constexpr int kSourceDisabled = 2;

// The file's layout.
inline constexpr uint32_t kListHeaderSize = 32;
inline constexpr uint32_t kListMinimumSize = 36;
inline constexpr uint32_t kListTotalSizeAt = 4;
inline constexpr uint32_t kListStampAt = 8;
inline constexpr uint32_t kListCountAt = 28;
inline constexpr uint32_t kListEntrySize = 28;
// The largest list file read at all.
inline constexpr uint32_t kListLargestFile = 16u << 20;

// The state of source n (0 to 9): 1 when its enabled bit is set, plus 2
// when its disabled bit is set; 0 for a source outside the table.
int massStorageDeviceState(GPrinterData* printer, uint32_t source);
// Replaces the two bits of source n by the state, keeping the others, and
// writes "DisabledMSDs" back; 1 when written.
int setMassStorageDeviceState(GPrinterData* printer, uint32_t source, int state);
// "MassStorageFonts" is 1.
int isMassStorageFontsEnabled(GPrinterData* printer);
// Writes 1 when the flag is 1, else 0; 1 when written, 0 when the write
// failed.
int setMassStorageFontsEnabled(GPrinterData* printer, int flag);
// Whether a list file is present: any of sources 0 to 5 names one, or, when
// none does, a DIMM source names one and is not disabled.
bool listFilePresent(GPrinterData* printer);
// When listFilePresent differs from "MassStorageFonts" the value is
// rewritten and the answer is 1, else 0; kFlagNotWritten when the value
// needed rewriting and the write failed.
inline constexpr int kFlagNotWritten = -1;
int refreshMassStorageFontsFlag(GPrinterData* printer);

// The symbol-set code of a code of a list file; 0 for a code it does not
// know.
uint32_t symbolSetOfListCode(uint16_t code);

}  // namespace fonts

// The list file of one font source: its resolved path, the open file and
// the file's bytes.
class GFontListFile : public GHeapObject {
public:
    // Resolves the source's path from the printer data: a value holding no
    // path separator names a file of the driver's folder. A source outside
    // the table has no path.
    GFontListFile(GPrinterData* printer, uint32_t source);
    GFontListFile(const GFontListFile&) = delete;
    GFontListFile& operator=(const GFontListFile&) = delete;
    virtual ~GFontListFile();

    // Closes an open file and opens the path for reading; 1 when a file is
    // open.
    int open();
    // Reads the whole file into memory, dropping what was read before: 1
    // when the file is open, longer than 35 bytes and holds the total size
    // it states (read as that many bytes); else 0 with nothing held.
    int read();
    // The stamp of the file read; 0 when none is held.
    uint32_t stamp() const;
    void close();

    uint32_t source() const { return source_; }
    // The id of the source's font list (0 outside the table).
    uint32_t listId() const;
    const RWWString& path() const { return path_; }
    const uint8_t* bytes() const { return bytes_; }
    uint32_t size() const { return size_; }

protected:
    GPrinterData* printer_;
    uint32_t source_;
    RWWString path_;
    HANDLE file_ = nullptr;
    uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0;
};

class GMassStorageFontList : public GFontListFile {
public:
    using GFontListFile::GFontListFile;

    // A new list (the caller owns it) with the source's list id, one
    // description for each entry that is neither hidden nor without codes,
    // in the file's order, stamped with the file's stamp. Reads the file
    // first when nothing is held. Null when the file cannot be read, breaks
    // its format anywhere, or memory runs out.
    GDeviceFontList* buildList();
};
