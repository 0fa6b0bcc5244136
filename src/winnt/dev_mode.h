// GDevMode and GDevModeNT: the user's settings of one device in the form the
// spooler and the graphics engine exchange them, a 1172-byte DEVMODE made of
// the 220-byte public part and a 952-byte private part:
//
//   220 total size (1172)       222 private header size (46)
//   224 model name (32 narrow)  256 private option flags
//   260 time bias (minutes)     262 private version (4)
//   264 private marker (50)     266 blob length
//   268 blob capacity (902)     270 the settings blob (zlib)
//
// The private part starts where dmSize says; the layout above is that of a
// DEVMODE with dmSize 220. The settings blob is the settings tree written
// into a 4096-byte stream (the compact settings codec when the printer
// configuration asks for it, else the stored-object format) and
// compressed.
//
// DEVMODEs from applications and spool files are untrusted: GDevModeView
// reads a public field only when it lies inside dmSize, a private field only
// inside dmDriverExtra, and the blob only when it lies wholly inside the
// private part, and never past the bytes given. Settings decoded from a blob
// never carry the groups the printer data keeps (365, 366, 368).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object_memory.h"

class GAttributeComposite;
class GDeviceSettingsNT;
class GPrinterData;
class GSettingsCodec;

namespace winnt::devmode {
// Public part.
inline constexpr std::size_t kDeviceName = 0;       // 32 wide characters
inline constexpr std::size_t kNameChars = 32;
inline constexpr std::size_t kSpecVersion = 64;
inline constexpr std::size_t kDriverVersion = 66;
inline constexpr std::size_t kSize = 68;
inline constexpr std::size_t kDriverExtra = 70;
inline constexpr std::size_t kFields = 72;
inline constexpr std::size_t kOrientation = 76;
inline constexpr std::size_t kPaperSize = 78;
inline constexpr std::size_t kPaperLength = 80;
inline constexpr std::size_t kPaperWidth = 82;
inline constexpr std::size_t kScale = 84;
inline constexpr std::size_t kCopies = 86;
inline constexpr std::size_t kDefaultSource = 88;
inline constexpr std::size_t kPrintQuality = 90;
inline constexpr std::size_t kColor = 92;
inline constexpr std::size_t kDuplex = 94;
inline constexpr std::size_t kYResolution = 96;
inline constexpr std::size_t kTTOption = 98;
inline constexpr std::size_t kCollate = 100;
inline constexpr std::size_t kFormName = 102;       // 32 wide characters
inline constexpr std::size_t kLogPixels = 166;
inline constexpr std::size_t kClearedFrom = 168;    // fields from here to 219 are written 0
inline constexpr std::size_t kICMMethod = 188;
inline constexpr std::size_t kICMIntent = 192;
inline constexpr std::size_t kPublicSize = 220;
// Private part, from its start (dmSize).
inline constexpr std::size_t kTotalSizeField = 0;
inline constexpr std::size_t kHeaderSizeField = 2;
inline constexpr std::size_t kModelName = 4;        // 32 narrow characters
inline constexpr std::size_t kModelNameBytes = 32;
inline constexpr std::size_t kOptionFlags = 36;
inline constexpr std::size_t kTimeBias = 40;
inline constexpr std::size_t kPrivateVersion = 42;
inline constexpr std::size_t kPrivateMarker = 44;
inline constexpr std::size_t kBlobLength = 46;
inline constexpr std::size_t kBlobCapacityField = 48;
inline constexpr std::size_t kBlob = 50;
inline constexpr std::size_t kPrivateHeaderSize = 46;
inline constexpr std::size_t kBlobCapacity = 902;
inline constexpr std::size_t kBlobAreaSize = 906;
inline constexpr std::size_t kPrivateSize = kPrivateHeaderSize + kBlobAreaSize;  // 952
inline constexpr std::size_t kTotalSize = kPublicSize + kPrivateSize;             // 1172
// Values this driver writes.
inline constexpr uint16_t kSpecVersionNT = 0x0401;
inline constexpr uint16_t kDriverVersionValue = 24;
inline constexpr uint16_t kPrivateVersionValue = 4;
inline constexpr uint16_t kPrivateMarkerValue = 50;
// Oldest DEVMODE that is read at all.
inline constexpr uint16_t kOldestSpecVersion = 778;
inline constexpr uint16_t kSmallestSize = 68;
inline constexpr uint16_t kCollateSpecVersion = 0x0400;
// The settings stream before compression, and the expansion limit.
inline constexpr std::size_t kSettingsStreamSize = 4096;
// Room for settings put through the codec on their way out of an older
// blob: not bound by the blob.
inline constexpr std::size_t kConversionStreamSize = 64 * 1024;

// dmFields bits.
inline constexpr uint32_t kFieldOrientation = 0x1;
inline constexpr uint32_t kFieldPaperSize = 0x2;
inline constexpr uint32_t kFieldPaperLength = 0x4;
inline constexpr uint32_t kFieldPaperWidth = 0x8;
inline constexpr uint32_t kFieldScale = 0x10;
inline constexpr uint32_t kFieldCopies = 0x100;
inline constexpr uint32_t kFieldDefaultSource = 0x200;
inline constexpr uint32_t kFieldPrintQuality = 0x400;
inline constexpr uint32_t kFieldColor = 0x800;
inline constexpr uint32_t kFieldDuplex = 0x1000;
inline constexpr uint32_t kFieldYResolution = 0x2000;
inline constexpr uint32_t kFieldCollate = 0x8000;
inline constexpr uint32_t kFieldFormName = 0x10000;
// The bits that go with dmICMMethod and dmICMIntent in this driver.
inline constexpr uint32_t kFieldICMMethod = 0x02000000;
inline constexpr uint32_t kFieldICMIntent = 0x04000000;

// Public values.
inline constexpr int16_t kPortrait = 1;
inline constexpr int16_t kLandscape = 2;
inline constexpr int16_t kSimplex = 1;
inline constexpr int16_t kDuplexVertical = 2;
inline constexpr int16_t kDuplexHorizontal = 3;
inline constexpr int16_t kColorMonochrome = 1;
inline constexpr int16_t kColorColor = 2;
inline constexpr int16_t kLetterForm = 1;
inline constexpr int16_t kUserForm = 256;
inline constexpr int16_t kFormSource = 15;
inline constexpr int16_t kFullScale = 100;

// Private option flags.
inline constexpr uint32_t kOptionMonochrome = 0x80;
inline constexpr uint32_t kOptionPublicOnlyA = 0x100;
inline constexpr uint32_t kOptionPublicOnlyB = 0x40000;

// Validation errors.
inline constexpr uint32_t kErrorOrientation = 0x1;
inline constexpr uint32_t kErrorPaperSize = 0x2;
inline constexpr uint32_t kErrorPaperLength = 0x4;
inline constexpr uint32_t kErrorPaperWidth = 0x8;
inline constexpr uint32_t kErrorCopies = 0x100;
inline constexpr uint32_t kErrorSource = 0x200;
inline constexpr uint32_t kErrorColor = 0x800;
inline constexpr uint32_t kErrorDuplex = 0x1000;
inline constexpr uint32_t kErrorQuality = 0x2400;
inline constexpr uint32_t kErrorCollate = 0x8000;
inline constexpr uint32_t kErrorFormName = 0x10000;

// Blob decoding flags: bit 1 an older format, bit 4 LZW instead of zlib.
inline constexpr int kDecodeOlder = 0x1;
inline constexpr int kDecodeLzw = 0x4;
}  // namespace winnt::devmode

// A bounded look at a DEVMODE given as bytes.
class GDevModeView {
public:
    GDevModeView(const void* bytes, std::size_t size);
    // The DEVMODE the engine hands over: its extent is what it says
    // (dmSize + dmDriverExtra); null gives an empty view.
    static GDevModeView fromEngine(const DEVMODEW* devMode);

    // The fixed header (up to dmFields) is there.
    bool valid() const { return valid_; }
    const uint8_t* bytes() const { return bytes_; }
    // Bytes of the DEVMODE that may be read: public and private.
    std::size_t extent() const { return privateEnd_; }
    uint16_t specVersion() const { return specVersion_; }
    uint16_t size() const { return dmSize_; }
    uint16_t driverExtra() const { return driverExtra_; }
    // dmFields, without the bits of fields that lie outside dmSize.
    uint32_t fields() const { return fields_; }
    bool has(uint32_t bit) const { return (fields_ & bit) != 0; }

    // A public field; `fallback` when it lies outside dmSize.
    int16_t field(std::size_t offset, int16_t fallback = 0) const;
    uint32_t field32(std::size_t offset, uint32_t fallback = 0) const;
    bool hasField(std::size_t offset, std::size_t width) const { return offset + width <= publicEnd_; }
    RWWString wideText(std::size_t offset) const;

    // Private fields, from the private part's start.
    bool hasPrivate(std::size_t offset, std::size_t width) const;
    uint16_t private16(std::size_t offset, uint16_t fallback = 0) const;
    uint32_t private32(std::size_t offset, uint32_t fallback = 0) const;
    // The 32 bytes of the model name (null when not there).
    const uint8_t* modelName() const;
    // The blob, or null when its length is 0, above the capacity or not
    // inside the private part.
    const uint8_t* blob(std::size_t& length) const;

private:
    const uint8_t* bytes_ = nullptr;
    std::size_t given_ = 0;
    std::size_t publicEnd_ = 0;
    std::size_t privateEnd_ = 0;
    uint16_t specVersion_ = 0;
    uint16_t dmSize_ = 0;
    uint16_t driverExtra_ = 0;
    uint32_t fields_ = 0;
    bool valid_ = false;
};

class GDevMode : public GHeapObject {
public:
    explicit GDevMode(GPrinterData& data);
    GDevMode(const GDevMode& other);
    GDevMode& operator=(const GDevMode&) = delete;
    virtual ~GDevMode();

    // Takes the printer data's model and device names; keeps the printer data.
    int attach(GPrinterData& data);
    // The DEVMODE into `out` (at least size() bytes, or publicSize() with
    // the public-only flags); 0 without `out` or when it is too small.
    virtual int copyTo(uint8_t* out, std::size_t capacity) const;
    // Merges a DEVMODE handed in: its private settings when it is one of
    // this driver's, then its public fields; 0 for an empty view, else 1.
    int mergeFrom(const GDevModeView& devMode);
    int copyFrom(const GDevMode& other);
    // Writes `settings` (a deep copy is kept; null: the current settings)
    // into the public fields and the blob; 0 when the blob did not fit.
    int refresh(GAttributeComposite* settings = nullptr);
    virtual void settingsToDevMode(GAttributeComposite* settings, uint8_t* devMode);
    virtual void devModeToSettings(const GDevModeView& devMode, GAttributeComposite* settings);

    RWWString deviceName() const;
    RWWString modelName() const;
    virtual int isSpoolerDevMode() const { return 0; }
    int isCompatible(const GDevModeView& devMode);
    const uint8_t* buffer() const { return buffer_; }
    uint8_t* buffer() { return buffer_; }
    GAttributeComposite* settings() const { return settings_; }
    // Hands the settings over (the object keeps none).
    GAttributeComposite* takeSettings();
    static std::size_t totalSize() { return winnt::devmode::kTotalSize; }
    static std::size_t publicSize() { return winnt::devmode::kPublicSize; }
    static std::size_t privateHeaderSize() { return winnt::devmode::kPrivateHeaderSize; }
    static std::size_t blobAreaSize() { return winnt::devmode::kBlobAreaSize; }
    std::size_t size() const { return totalSize(); }
    int acceptedFromPrinter() const { return accepted_; }
    int xResolution() const;
    int yResolution() const;

    // Blob length written (0: failure).
    uint16_t encodeSettingsBlob(uint8_t* buffer, GAttributeComposite* settings);
    // Settings (caller owns) or null.
    GAttributeComposite* decodeSettingsBlob(const GDevModeView& devMode, int flags);
    // The settings of a blob in one of the older forms (zlib, then LZW),
    // brought into the current settings form; null when there are none.
    GAttributeComposite* decodeOlderSettings(const GDevModeView& devMode);

    void adjustColor();
    void adjustCollate();
    virtual uint16_t specVersion() const { return 0; }
    static uint16_t driverVersion() { return winnt::devmode::kDriverVersionValue; }
    // 1 when every checked field is sound; the failures' bits in `errors`.
    int validate(const GDevModeView& devMode, int checkAll, uint32_t& errors);
    // 1 when the DEVMODE has the same sizes and bytes as this one.
    int equals(const GDevModeView& devMode) const;
    void setDefaults();
    int resolutionForQuality(GAttributeComposite* settings, int16_t quality, int16_t& x, int16_t& y, int16_t& mode);
    // The sizes a user paper may have (tenths of a millimetre) at a
    // resolution: the media pool's smallest and largest custom sizes.
    struct UserPaperBounds {
        int32_t leastWidth = 0;
        int32_t leastLength = 0;
        int32_t mostWidth = INT16_MAX;
        int32_t mostLength = INT16_MAX;
    };
    UserPaperBounds userPaperBounds(int xdpi, int ydpi) const;
    int qualityForResolution(GAttributeComposite* settings, int16_t x, int16_t y, int16_t& quality);
    // The name of the external source number: through the source map and
    // the settings' source names (193), or else the user media type (701)
    // at the source's place; 1 when found.
    int sourceName(GAttributeComposite* settings, uint16_t sourceNumber, RWCString& name);
    // The external source number of a source name (193, through the source
    // map) or of a user media type (701); 1 when found.
    int sourceForName(GAttributeComposite* settings, const RWCString& name, uint16_t& sourceNumber);

    uint32_t optionFlags() const;
    int16_t timeBias() const;
    int16_t publicField(std::size_t offset) const;

protected:
    int blobFormat();
    void writePrivateHeader();
    // Settings decoded from a blob lose the printer data's own groups.
    static void dropStoredGroups(GAttributeComposite* settings);
    // The settings into `stream` with the codec (compact) or as a stored
    // object: the bytes used, 0 when they did not fit or failed.
    std::size_t writeSettingsStream(GAttributeComposite* settings, std::vector<uint8_t>& stream, bool compact);
    // Settings read back from such a stream (caller owns), without the
    // printer data's own groups; null when they cannot be read.
    GAttributeComposite* readSettingsStream(const uint8_t* bytes, std::size_t length, bool codec);

    GPrinterData* data_;
    uint8_t buffer_[winnt::devmode::kTotalSize] = {};
    int accepted_ = 0;
    int blobFormat_ = -1;
    GSettingsCodec* codec_ = nullptr;
    GAttributeComposite* settings_ = nullptr;
};

// The NT device's DEVMODE: the spooler's printer DEVMODE and its forms.
class GDevModeNT : public GDevMode {
public:
    GDevModeNT(GDeviceSettingsNT& owner, GPrinterData& data, HANDLE printer);
    GDevModeNT(const GDevModeNT& other) = default;

    int copyTo(uint8_t* out, std::size_t capacity) const override;
    void settingsToDevMode(GAttributeComposite* settings, uint8_t* devMode) override;
    void devModeToSettings(const GDevModeView& devMode, GAttributeComposite* settings) override;
    int isSpoolerDevMode() const override { return 1; }
    uint16_t specVersion() const override { return winnt::devmode::kSpecVersionNT; }

    // Takes over the spooler's DEVMODE of the printer when it is one of this
    // driver's current layout; answers 1 then.
    int loadFromPrinter(HANDLE printer);
    static int isNtCompatible(const GDevModeView& devMode);
    // The 1-based number of the spooler form with that name (0: none).
    uint32_t findSpoolerForm(const RWWString& name) const;
    // With the form of that name in `formIndex` (1-based), whether it fits
    // at that resolution and orientation (`check` 0: no size check); 0 when
    // no form has the name.
    int findSpoolerForm(const RWWString& name, uint32_t& formIndex, int xdpi, int ydpi, int orientation,
                        int check) const;
    // The same at this DEVMODE's resolution and orientation.
    int findSpoolerFormForDevMode(const RWWString& name, uint32_t& formIndex, int check) const;

private:
    GDeviceSettingsNT* owner_;
};
