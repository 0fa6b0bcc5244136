// The DEVMODE the host hands the driver, as the spooler and the graphics
// engine do: the printer's own DEVMODE from the store (made by `printer
// create` from the model's defaults) with the job's settings written into
// it, as an application's print dialog would write them: the public fields
// for the settings every driver knows (paper, orientation, copies, duplex,
// resolution), and the driver's private settings for its own (reverse
// order, temperature). A printer without a stored DEVMODE gets a public one
// that names only the printer, so the driver's defaults apply (and a job
// asking for a setting of the driver's own is refused).
//
// The private settings: the DEVMODE's private part (from dmSize) holds at
// offset 46 the length of a zlib-compressed settings blob, at 48 the blob's
// room (902 bytes) and the blob from 50; expanded (at most 4096 bytes) it
// is the settings tree as a portable object stream: a text of records
// ":CLASS \[ fields... child records... \]". A composite's fields are
// version, id, serial number, three words and the number of its children;
// a value attribute's (class 763) are version, id, serial number, three
// words and its value. The job's settings of the driver's own are value
// attributes of the document settings (the group with id 362). A printer
// keeping its settings in the settings codec's compact form (setting 940
// of its job profiles at 1) has that stream in the blob instead, and the
// settings are written into it alike (codec_settings.h).
#pragma once

#include "job_description.h"

#include "engine/ddi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devmode {

// Public field offsets and the dmFields bits the host writes.
constexpr std::size_t kDeviceName = 0;
constexpr std::size_t kNameChars = 32;
constexpr std::size_t kSpecVersion = 64;
constexpr std::size_t kSize = 68;
constexpr std::size_t kDriverExtra = 70;
constexpr std::size_t kFields = 72;
constexpr std::size_t kOrientation = 76;
constexpr std::size_t kPaperSize = 78;
constexpr std::size_t kCopies = 86;
constexpr std::size_t kPrintQuality = 90;
constexpr std::size_t kDuplex = 94;
constexpr std::size_t kYResolution = 96;
constexpr std::size_t kPublicSize = 220;
constexpr uint16_t kSpecVersionValue = 0x0401;
constexpr uint32_t kFieldOrientation = 0x1;
constexpr uint32_t kFieldPaperSize = 0x2;
constexpr uint32_t kFieldCopies = 0x100;
constexpr uint32_t kFieldPrintQuality = 0x400;
constexpr uint32_t kFieldDuplex = 0x1000;
constexpr uint32_t kFieldYResolution = 0x2000;
constexpr int16_t kPortrait = 1;
constexpr int16_t kLandscape = 2;
constexpr int16_t kSimplex = 1;
constexpr int16_t kDuplexVertical = 2;    // binding on the page's long edge when upright
constexpr int16_t kDuplexHorizontal = 3;  // binding on the page's short edge when upright
// The largest DEVMODE the host takes from the store.
constexpr std::size_t kLargest = 65536;

using Bytes = std::vector<uint8_t>;

// The printer's stored DEVMODE (its stated size, at most kLargest bytes),
// or a public one naming `deviceName` when the printer has none or the
// stored one is too short for its public fields.
Bytes printerDevMode(HANDLE printer, const std::u16string& deviceName);
// Whether the printer's stored DEVMODE can carry a job's settings to the
// driver: Unreadable when the engine cannot give the printer's spooler
// information (its DEVMODE or driver name file is damaged), Damaged when
// the DEVMODE is shorter than it says or its private part is not the
// driver's form, OtherDriver when that part names another driver than the
// printer's (`driverName`, UTF-8): the driver would keep only its public
// fields. A printer without a stored DEVMODE, or with public fields only,
// Fits.
enum class StoredDevMode { Fits, Unreadable, Damaged, OtherDriver };
StoredDevMode checkStoredDevMode(HANDLE printer, std::string& driverName);
// The same check of DEVMODE bytes (all of the stored file) against a
// driver's name.
StoredDevMode checkDevMode(const Bytes& devMode, const std::string& driverName);
// The size the DEVMODE's public fields give it (dmSize + dmDriverExtra); 0
// when it is too short for them.
std::size_t statedSize(const Bytes& devMode);
// Writes the printer's name into the DEVMODE (32 characters, the last 0).
void setDeviceName(Bytes& devMode, const std::u16string& name);
// Whether the DEVMODE names the printer `name` as setDeviceName writes it
// (its first 31 characters); `named` gets the name it holds (UTF-8, empty
// for a DEVMODE too short for its public fields).
bool namesDevice(const Bytes& devMode, const std::u16string& name, std::string& named);
// Writes a job setting into the public fields; other statements and a
// DEVMODE too short for the public part change nothing. Duplex follows
// the orientation: long-edge binding on a landscape page is the horizontal
// duplex; `duplex` keeps the binding the job asked for (none: the
// DEVMODE's own stays). Answers true when the statement was a setting.
// A setting of the driver's own goes into the private settings; when that
// cannot be done, `error` (when given and still empty) gets the reason and the
// DEVMODE is left as it was.
bool applySetting(Bytes& devMode, const job::Body& setting, std::optional<job::Duplex>& duplex,
                  std::string* error = nullptr);

// The reason a setting of the driver's own answers when the DEVMODE has no
// private settings to hold it.
inline constexpr const char* kNoPrivateSettings =
    "the printer's DEVMODE has no private settings for the job's settings to go into";

// Sets the value attribute `id` of the private document settings (362) to
// `value`, adding it when the settings lack it. False with a reason when
// the DEVMODE has no private settings of the form above, or the changed
// settings no longer fit their room.
bool setDriverSetting(Bytes& devMode, uint32_t id, int16_t value, std::string& why);
// The same in another group of the private settings (the page layout 329).
bool setDriverSetting(Bytes& devMode, uint32_t id, int16_t value, std::string& why, uint32_t groupId);
// Sets the string attribute `id` of a group of the private settings to
// `text` (at most 63 characters, no quote or backslash), adding it when the
// group lacks it. False with a reason as above.
bool setDriverText(Bytes& devMode, uint32_t id, const std::string& text, std::string& why, uint32_t groupId);
// The value of that setting; false when it or the private settings are
// missing.
bool driverSetting(const Bytes& devMode, uint32_t id, int16_t& value);

// A booklet's sheets on the document's paper: with the booklet on in the
// private settings, its paper (280) becomes the driver's paper id of the
// DEVMODE's paper, as a print dialog keeps it. True when nothing needed
// changing or the change went in; false with a reason when the changed
// settings no longer fit their room.
bool followDocumentPaper(Bytes& devMode, std::string& why);

// Asks for a print quality alone (dmPrintQuality without dmYResolution): a
// negative one names the printer's resolutions in order, -4 the first.
void setQuality(Bytes& devMode, int16_t quality);

}  // namespace devmode
