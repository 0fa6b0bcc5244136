/*
 * Keeps a printer's settings in two forms, an attribute tree and a DEVMODE buffer whose private
 * part carries the tree again as a compressed stream. Bytes from outside are read through
 * GDevModeView, which checks offsets against the sizes given. mergeFrom() decodes the stream into
 * the tree, lays the public fields over it and ends in refresh(), which writes both parts of the
 * buffer from the tree. The model name must be in the buffer, by attach(), before a foreign
 * DEVMODE is compared with it. GDevModeNT adds loading from the spooler and forms chosen by name.
 */
#include "winnt/dev_mode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "driver/driver_ids.h"
#include "driver/printer_data.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/child_vector.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/form_to_tray_database.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_iterator.h"
#include "framework/persistent_association.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/lzw_codec.h"
#include "platform/os_factory.h"
#include "platform/settings_codec.h"
#include "platform/unicode.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"
#include "winnt/device_settings_nt.h"
#include "winnt/stream_compressor.h"
#include "winnt/winnt_ids.h"

using namespace winnt::devmode;

namespace {

// Settings ids the conversions use.
constexpr uint32_t kColorOn = 294;
constexpr uint32_t kQuality = 902;
// Printer configuration.
constexpr uint32_t kOrientationList = 205;
constexpr uint32_t kQualityTable = 903;
constexpr uint32_t kSourceNames = 193;
constexpr uint32_t kFormSizeUnchecked = 915;
constexpr uint32_t kDuplexRange = 203;
constexpr uint32_t kTurnedOrientations = 929;
using driver::kUserPaperId;
// The groups the printer data keeps; 283 is never written to a blob.
constexpr uint32_t kStoredGroups[] = {platform::kDeviceGroup, platform::kJobProfilesGroup, platform::kModulesGroup};

void putS16(uint8_t* p, int16_t v) { runtime::putLittleEndian16(p, static_cast<uint16_t>(v)); }
int16_t getS16(const uint8_t* p) { return static_cast<int16_t>(runtime::getLittleEndian16(p)); }

// Changes the presence bit alone. The field's value stays in the buffer when the bit is cleared,
// so a reader has to ask for the bit before it trusts the value.
void setField(uint8_t* dm, uint32_t bit, bool on) {
    uint32_t fields = runtime::getLittleEndian32(dm + kFields);
    fields = on ? (fields | bit) : (fields & ~bit);
    runtime::putLittleEndian32(dm + kFields, fields);
}

// At most kNameChars - 1 units are copied into a cleared field, so the text ends in a zero and a
// longer name is cut. The clearing also removes what is left of a longer earlier name, which would
// otherwise count in the byte comparison of equals().
void putWide(uint8_t* at, const RWWString& text) {
    std::memset(at, 0, kNameChars * 2);
    const std::size_t n = std::min(text.length(), kNameChars - 1);
    for (std::size_t i = 0; i < n; ++i) runtime::putLittleEndian16(at + 2 * i, static_cast<uint16_t>(text.data()[i]));
}

using framework::findValue;
using framework::findValueAttribute;

// Sets a value setting; a missing one is made in `group` (when there is one).
void putValue(GAttributeComposite* settings, uint32_t id, int16_t value, uint32_t group) {
    // An attribute that is already there is changed in place, wherever in the tree it sits;
    // `group` matters only for one that has to be made.
    if (GValueAttribute* v = findValueAttribute(settings, id)) {
        v->setValue(value);
        return;
    }
    // A group that is missing, or that is not a composite, is replaced by the root of the
    // settings. The tree takes over the new attribute.
    GObject* home = group ? framework::findSetting(settings, group) : settings;
    if (!home || !home->asComposite()) home = settings;
    if (home) home->insert(new GValueAttribute(value, id));
}

template <class Visit>
void forEachChild(GObject* composite, Visit visit) {
    // Null and objects without children are visited zero times, so callers pass what findSetting()
    // gives without testing it. The visitor answers false to end the walk; a null child is passed
    // over and does not end it.
    if (!composite || !composite->asComposite()) return;
    GOwnedIterator iterator(composite->createIterator());
    if (!iterator) return;
    while (iterator->advance()) {
        GObject* child = iterator->current();
        if (child && !visit(*child)) break;
    }
}

bool inOrientationList(GObject* configuration, int16_t value) {
    // A list that is present but has no entry of this value refuses it, and an empty list refuses
    // every value. Entries without a readable value are passed over.
    GObject* list = framework::findSetting(configuration, kOrientationList);
    if (!list) return true;  // a printer that lists none turns every way
    bool found = false;
    forEachChild(list, [&](GObject& entry) {
        int16_t v = 0;
        if (framework::settingValue(&entry, v) && v == value) found = true;
        return !found;
    });
    return found;
}

// The user media types (701) of the settings stand for the sources from
// 0x4132 on, in their order.
constexpr uint32_t kMediaTypeName = 261;

GStringAttribute* userMediaType(GAttributeComposite* settings, uint16_t source) {
    if (source < driver::kFirstUserMediaSource) return nullptr;
    const uint32_t wanted = source - driver::kFirstUserMediaSource;
    uint32_t n = 0;
    GStringAttribute* found = nullptr;
    forEachChild(framework::findSetting(settings, platform::kUserMediaTypes), [&](GObject& entry) {
        // The position counts each child, whether it is a string or not: source 0x4134 less 0x4132
        // is 2, the third entry. When that entry is not a string the answer is null, not the next
        // string.
        if (n++ == wanted) {
            found = dynamic_cast<GStringAttribute*>(&entry);
            return false;
        }
        return true;
    });
    return found;
}

// The reverse of userMediaType(). The first entry of that name decides when several carry it, and
// `source` is left untouched when none does.
bool userMediaSource(GAttributeComposite* settings, const RWCString& name, uint16_t& source) {
    if (name.length() == 0) return false;
    uint32_t n = 0;
    bool found = false;
    forEachChild(framework::findSetting(settings, platform::kUserMediaTypes), [&](GObject& entry) {
        auto* text = dynamic_cast<GStringAttribute*>(&entry);
        if (text && text->value() == name) {
            source = static_cast<uint16_t>(driver::kFirstUserMediaSource + n);
            found = true;
        }
        // Counted for children that are not strings too, so that the number made here leads
        // userMediaType() back to the same entry.
        ++n;
        return !found;
    });
    return found;
}

// --- The quality table ---------------------------------------------------------------------
// Each entry holds x (323), y (324), mode (325) and quality (902) among
// further settings attributes: those before the quality must agree with the
// settings for the entry to fit them; those after it are what choosing the
// entry writes into the settings.

bool isResolutionPart(uint32_t id) { return id == objectid::kResolutionX || id == objectid::kResolutionY || id == objectid::kResolutionMode; }

// 1 when the settings hold an equal value or string attribute of that id;
// attributes of other kinds are not compared.
bool agreesWithSettings(GObject& attribute, GAttributeComposite* settings) {
    // An attribute the settings lack, or hold as another kind, counts as a disagreement: the casts
    // below then give null.
    GObject* mine = settings ? framework::findSetting(settings, attribute.id()) : nullptr;
    if (auto* v = dynamic_cast<GValueAttribute*>(&attribute)) {
        auto* other = dynamic_cast<GValueAttribute*>(mine);
        return other && other->value() == v->value();
    }
    if (auto* t = dynamic_cast<GStringAttribute*>(&attribute)) {
        auto* other = dynamic_cast<GStringAttribute*>(mine);
        return other && other->value() == t->value();
    }
    return true;
}

// Updates only what the settings already hold in the same kind. An id they lack is not added, so
// choosing a quality entry cannot make the tree grow.
void writeIntoSettings(GObject& attribute, GAttributeComposite* settings) {
    GObject* mine = settings ? framework::findSetting(settings, attribute.id()) : nullptr;
    if (auto* v = dynamic_cast<GValueAttribute*>(&attribute)) {
        if (auto* other = dynamic_cast<GValueAttribute*>(mine)) other->setValue(v->value());
    } else if (auto* t = dynamic_cast<GStringAttribute*>(&attribute)) {
        if (auto* other = dynamic_cast<GStringAttribute*>(mine)) other->setValue(t->value());
    }
}

// The flags tell an attribute that is missing from one whose value is 0. An entry that names no
// mode has mode 1.
struct QualityEntry {
    int16_t x = 0, y = 0, mode = 1, quality = 0;
    bool hasX = false, hasY = false, hasQuality = false;
    bool agrees = true;  // the attributes before the quality agree with the settings
};

// The walk ends at the quality, so the order of an entry's children carries meaning: x and y must
// come before it to be seen. An entry of 323 = 600, 324 = 600, 294 = 1, 902 = -3, 298 = 0 is
// compared with the settings on 294 alone; 298 is left for writeLaterAttributes().
QualityEntry readQualityEntry(GObject& entry, GAttributeComposite* settings) {
    QualityEntry e;
    forEachChild(&entry, [&](GObject& attribute) {
        const uint32_t id = attribute.id();
        auto* v = dynamic_cast<GValueAttribute*>(&attribute);
        if (id == kQuality && v) {
            e.quality = v->value();
            e.hasQuality = true;
            return false;
        }
        if (id == objectid::kResolutionX && v) e.x = v->value(), e.hasX = true;
        else if (id == objectid::kResolutionY && v) e.y = v->value(), e.hasY = true;
        else if (id == objectid::kResolutionMode && v) e.mode = v->value();
        else if (!isResolutionPart(id) && !agreesWithSettings(attribute, settings)) e.agrees = false;
        return true;
    });
    return e;
}

// Writes the attributes after the entry's quality into the settings.
void writeLaterAttributes(GObject& entry, GAttributeComposite* settings) {
    bool after = false;
    forEachChild(&entry, [&](GObject& attribute) {
        // Tested before the flag is raised, so the quality attribute itself is not written, only
        // what follows it.
        if (after && !isResolutionPart(attribute.id())) writeIntoSettings(attribute, settings);
        if (attribute.id() == kQuality) after = true;
        return true;
    });
}

// --- Source names ------------------------------------------------------------------------------

// The name the settings' source names (193) give the internal source id.
bool nameOfSource(GAttributeComposite* settings, int16_t internal, RWCString& name) {
    if (!settings) return false;
    bool found = false;
    // Each source name is an association with the internal id as key and the text as value. A
    // child of another shape is skipped, and the first match ends the walk.
    forEachChild(framework::findSetting(settings, kSourceNames), [&](GObject& child) {
        auto* association = dynamic_cast<MPersistentAssociation*>(&child);
        auto* key = association ? dynamic_cast<GValueAttribute*>(association->key()) : nullptr;
        auto* text = association ? dynamic_cast<GStringAttribute*>(association->value()) : nullptr;
        if (key && text && key->value() == internal) {
            name = text->value();
            found = true;
        }
        return !found;
    });
    return found;
}

// The reverse of nameOfSource() over the same associations. An empty name is refused at once, so
// it cannot match a source whose name is empty. When two sources share a name the first one is
// taken.
bool sourceOfName(GAttributeComposite* settings, const RWCString& name, int16_t& internal) {
    if (!settings || name.length() == 0) return false;
    bool found = false;
    forEachChild(framework::findSetting(settings, kSourceNames), [&](GObject& child) {
        auto* association = dynamic_cast<MPersistentAssociation*>(&child);
        auto* key = association ? dynamic_cast<GValueAttribute*>(association->key()) : nullptr;
        auto* text = association ? dynamic_cast<GStringAttribute*>(association->value()) : nullptr;
        if (key && text && text->value() == name) {
            internal = key->value();
            found = true;
        }
        return !found;
    });
    return found;
}

// Ownership does not move: when this answers null for an object that exists, the caller still
// holds the object and has to release it, as readSettingsStream() does.
GAttributeComposite* asGroup(GObject* object) {
    return object && object->isKindOf(classid::GAttributeComposite) ? static_cast<GAttributeComposite*>(object)
                                                                      : nullptr;
}

}  // namespace

// --- GDevModeView ---------------------------------------------------------------------------

GDevModeView::GDevModeView(const void* bytes, std::size_t size) : bytes_(static_cast<const uint8_t*>(bytes)) {
    // The bytes up to the end of the fields word are read below, so anything shorter stays
    // invalid, and the readers then answer their fallbacks.
    if (!bytes_ || size < kFields + 4) return;
    given_ = size;
    specVersion_ = runtime::getLittleEndian16(bytes_ + kSpecVersion);
    dmSize_ = runtime::getLittleEndian16(bytes_ + kSize);
    driverExtra_ = runtime::getLittleEndian16(bytes_ + kDriverExtra);
    if (dmSize_ < kFields + 4) return;
    publicEnd_ = std::min<std::size_t>(dmSize_, size);
    // The readable private part ends where the DEVMODE says or where the bytes given end,
    // whichever comes first. With dmSize 220, driverExtra 1000 and 700 bytes given it ends at 700,
    // which leaves 480 private bytes. The sum is made in size_t because two 16-bit sizes can
    // exceed 65535.
    privateEnd_ = std::min<std::size_t>(std::size_t{dmSize_} + driverExtra_, size);
    fields_ = runtime::getLittleEndian32(bytes_ + kFields);
    // A field that dmSize leaves out is absent, whatever its bit says.
    const struct { uint32_t bit; std::size_t end; } ends[] = {
        {kFieldOrientation, kOrientation + 2}, {kFieldPaperSize, kPaperSize + 2},
        {kFieldPaperLength, kPaperLength + 2}, {kFieldPaperWidth, kPaperWidth + 2},
        {kFieldScale, kScale + 2},             {kFieldCopies, kCopies + 2},
        {kFieldDefaultSource, kDefaultSource + 2}, {kFieldPrintQuality, kPrintQuality + 2},
        {kFieldColor, kColor + 2},             {kFieldDuplex, kDuplex + 2},
        {kFieldYResolution, kYResolution + 2}, {kFieldCollate, kCollate + 2},
        {kFieldFormName, kFormName + kNameChars * 2}, {kFieldICMMethod, kICMMethod + 4},
        {kFieldICMIntent, kICMIntent + 4}};
    // The end of the field is compared, not its start, so a field that lies only partly inside
    // loses its bit as well. Code that asks has() need not look at the size again.
    for (const auto& e : ends)
        if (e.end > publicEnd_) fields_ &= ~e.bit;
    valid_ = true;
}

// No length comes with the pointer, so the extent is taken from the DEVMODE's own size words. The
// caller must pass memory at least that large, and never less than reaches the end of the fields
// word.
GDevModeView GDevModeView::fromEngine(const DEVMODEW* devMode) {
    if (!devMode) return GDevModeView(nullptr, 0);
    const auto* p = reinterpret_cast<const uint8_t*>(devMode);
    const std::size_t extent = std::size_t{runtime::getLittleEndian16(p + kSize)} + runtime::getLittleEndian16(p + kDriverExtra);
    return GDevModeView(p, std::max<std::size_t>(extent, kFields + 4));
}

int16_t GDevModeView::field(std::size_t offset, int16_t fallback) const {
    return valid_ && hasField(offset, 2) ? getS16(bytes_ + offset) : fallback;
}

uint32_t GDevModeView::field32(std::size_t offset, uint32_t fallback) const {
    return valid_ && hasField(offset, 4) ? runtime::getLittleEndian32(bytes_ + offset) : fallback;
}

RWWString GDevModeView::wideText(std::size_t offset) const {
    std::u16string text;
    if (!valid_) return RWWString();
    // Ends at the first zero, after kNameChars units or where the public part ends, so a name
    // without a terminator is read without running into the next field.
    for (std::size_t i = 0; i < kNameChars && hasField(offset + 2 * i, 2); ++i) {
        const char16_t c = static_cast<char16_t>(runtime::getLittleEndian16(bytes_ + offset + 2 * i));
        if (!c) break;
        text.push_back(c);
    }
    return RWWString(text);
}

// Private offsets count from the DEVMODE's own dmSize, not from kPublicSize, so a shorter public
// part moves them along. Both the declared size and the bytes present must cover the value: with
// dmSize 220, driverExtra 100 and 300 bytes given, 16 bytes at offset 70 are declared (86 of 100)
// but end at 306, and are refused.
bool GDevModeView::hasPrivate(std::size_t offset, std::size_t width) const {
    return valid_ && offset + width <= driverExtra_ && std::size_t{dmSize_} + offset + width <= privateEnd_;
}

uint16_t GDevModeView::private16(std::size_t offset, uint16_t fallback) const {
    return hasPrivate(offset, 2) ? runtime::getLittleEndian16(bytes_ + dmSize_ + offset) : fallback;
}

uint32_t GDevModeView::private32(std::size_t offset, uint32_t fallback) const {
    return hasPrivate(offset, 4) ? runtime::getLittleEndian32(bytes_ + dmSize_ + offset) : fallback;
}

const uint8_t* GDevModeView::modelName() const {
    return hasPrivate(kModelName, kModelNameBytes) ? bytes_ + dmSize_ + kModelName : nullptr;
}

// An empty blob, one longer than kBlobCapacity and one that is not wholly present all answer null
// with length 0, so callers need to test only the pointer. The pointer leads into the viewed bytes
// and lasts as long as they do.
const uint8_t* GDevModeView::blob(std::size_t& length) const {
    length = private16(kBlobLength);
    if (length == 0 || length > kBlobCapacity || !hasPrivate(kBlob, length)) {
        length = 0;
        return nullptr;
    }
    return bytes_ + dmSize_ + kBlob;
}

// --- GDevMode: life --------------------------------------------------------------------------

GDevMode::GDevMode(GPrinterData& data) : data_(&data), codec_(new GSettingsCodec) {
    writePrivateHeader();
    // With capacity 0 the buffer does not pass isNtCompatible() until setDefaults() writes
    // kBlobCapacity or a DEVMODE that has it is copied in.
    runtime::putLittleEndian16(buffer_ + kPublicSize + kBlobCapacityField, 0);
}

// The codec and the settings tree belong to one object each, because the destructor releases them,
// so the copy gets a new codec and a deep copy of the tree. The printer data is shared and not
// owned.
GDevMode::GDevMode(const GDevMode& other)
    : GHeapObject(other), data_(other.data_), accepted_(other.accepted_), blobFormat_(other.blobFormat_),
      codec_(new GSettingsCodec) {
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    if (other.settings_) settings_ = asGroup(other.settings_->deepCopy());
}

GDevMode::~GDevMode() {
    framework::releaseObject(settings_);
    delete codec_;
}

// Writes the values that isCompatible() and isNtCompatible() look for. The blob capacity is not
// among them: the constructor and setDefaults() write that field themselves.
void GDevMode::writePrivateHeader() {
    uint8_t* p = buffer_ + kPublicSize;
    runtime::putLittleEndian16(p + kTotalSizeField, static_cast<uint16_t>(kTotalSize));
    runtime::putLittleEndian16(p + kHeaderSizeField, static_cast<uint16_t>(kPrivateHeaderSize));
    runtime::putLittleEndian16(p + kPrivateVersion, kPrivateVersionValue);
    runtime::putLittleEndian16(p + kPrivateMarker, kPrivateMarkerValue);
}

// The model name field is cleared to its full width first, because the comparisons cover
// kModelNameBytes - 1 bytes and not just the text: a leftover of a longer name would make the same
// model look different. Copying at most that many bytes keeps the last one zero.
int GDevMode::attach(GPrinterData& data) {
    data_ = &data;
    RWCString model;
    wideToNarrow(data.modelName(), model);
    uint8_t* name = buffer_ + kPublicSize + kModelName;
    std::memset(name, 0, kModelNameBytes);
    std::memcpy(name, model.data(), std::min<std::size_t>(model.length(), kModelNameBytes - 1));
    putWide(buffer_ + kDeviceName, data.deviceName());
    return 1;
}

// Hands the tree to the caller, who must release it. The object forgets it, so the destructor does
// not release it a second time, and refresh() without an argument answers 0 until there are
// settings again.
GAttributeComposite* GDevMode::takeSettings() {
    GAttributeComposite* s = settings_;
    settings_ = nullptr;
    return s;
}

uint32_t GDevMode::optionFlags() const { return runtime::getLittleEndian32(buffer_ + kPublicSize + kOptionFlags); }
int16_t GDevMode::timeBias() const { return getS16(buffer_ + kPublicSize + kTimeBias); }
int16_t GDevMode::publicField(std::size_t offset) const {
    return offset + 2 <= kPublicSize ? getS16(buffer_ + offset) : 0;
}

RWWString GDevMode::deviceName() const { return GDevModeView(buffer_, sizeof buffer_).wideText(kDeviceName); }

RWWString GDevMode::modelName() const {
    const uint8_t* name = buffer_ + kPublicSize + kModelName;
    // The length is counted within the field, because the name may fill it without a terminator.
    std::size_t n = 0;
    while (n < kModelNameBytes && name[n]) ++n;
    RWWString wide;
    narrowToWide(RWCString(reinterpret_cast<const char*>(name), n), wide);
    return wide;
}

int GDevMode::xResolution() const { return framework::valueOr(settings_, objectid::kResolutionX, 0); }
int GDevMode::yResolution() const { return framework::valueOr(settings_, objectid::kResolutionY, 0); }

// Copies the whole DEVMODE or nothing. The last byte of the model name is forced to zero in the
// copy only, so a receiver can read the name as a C string whatever the buffer holds there.
int GDevMode::copyTo(uint8_t* out, std::size_t capacity) const {
    if (!out || capacity < kTotalSize) return 0;
    std::memcpy(out, buffer_, kTotalSize);
    out[kPublicSize + kModelName + kModelNameBytes - 1] = 0;
    return 1;
}

// Takes over the bytes alone. The settings tree of this object stays as it was, and the next
// refresh() writes the buffer from that tree again.
int GDevMode::copyFrom(const GDevMode& other) {
    std::memcpy(buffer_, other.buffer_, sizeof buffer_);
    buffer_[kPublicSize + kModelName + kModelNameBytes - 1] = 0;
    return 1;
}

// --- Comparisons --------------------------------------------------------------------------

int GDevMode::isCompatible(const GDevModeView& dm) {
    if (!dm.valid() || dm.driverExtra() < kPrivateHeaderSize) return 0;
    const uint8_t* name = dm.modelName();
    // The fixed width is compared, padding included, so a model whose name merely begins with the
    // other's does not match.
    if (!name || std::memcmp(name, buffer_ + kPublicSize + kModelName, kModelNameBytes - 1) != 0) return 0;
    // With the codec's blob format the model name and the least private size are enough. For the
    // other formats the private header must agree field by field, since a different layout would
    // put the blob elsewhere.
    if (blobFormat() == 1) return 1;
    return dm.private16(kTotalSizeField) == kTotalSize && dm.private16(kHeaderSizeField) == kPrivateHeaderSize &&
                   dm.private16(kPrivateVersion) == kPrivateVersionValue &&
                   dm.private16(kPrivateMarker) == kPrivateMarkerValue &&
                   dm.private16(kBlobCapacityField) == kBlobCapacity
               ? 1
               : 0;
}

// Equality is byte for byte over the public and private parts, so bytes no reader looks at count
// as well. The size tests come first because memcmp() reads kTotalSize bytes from the other
// DEVMODE.
int GDevMode::equals(const GDevModeView& dm) const {
    if (!dm.valid() || dm.size() != kPublicSize || dm.driverExtra() != kPrivateSize) return 0;
    if (dm.extent() < kTotalSize) return 0;
    return std::memcmp(dm.bytes(), buffer_, kTotalSize) == 0 ? 1 : 0;
}

int GDevMode::blobFormat() {
    // A negative value means the format has not been looked up yet. The answer is kept after the
    // first call, and a printer without the setting has format 0. Only format 1 selects the
    // codec's compact stream; any other uses the portable one.
    if (blobFormat_ < 0) {
        blobFormat_ = 0;
        GObject* templ = framework::findSetting(data_->printerConfiguration(), platform::kSettingsTemplate);
        GObject* profiles = templ ? templ->findById(platform::kJobProfilesGroup) : nullptr;
        int16_t value = 0;
        if (profiles && findValue(profiles, platform::kSettingsBlobFormat, value)) blobFormat_ = value;
    }
    return blobFormat_;
}

// --- The blob ----------------------------------------------------------------------------

std::size_t GDevMode::writeSettingsStream(GAttributeComposite* settings, std::vector<uint8_t>& stream, bool compact) {
    if (!settings) return 0;
    // The stream writes into the vector's present memory and does not enlarge it, so the size the
    // caller gave the vector is the limit for the settings. Each failure answers 0, as does a
    // stream nothing was written to.
    GMemoryOutputStreamHolder holder(stream.data(), stream.size(),
                                     compact ? platform::kStreamBinary : platform::kStreamPortable);
    RWvostream* out = holder.outputStream();
    if (!out || !out->good()) return 0;
    bool written = true;
    if (compact)
        written = codec_ && codec_->write(settings, *out, holder, GSettingsCodec::kCompactMode) != 0;
    else
        recursiveSaveOn(*out, settings);
    // Flushed before the state and the position are read: a write that fails only when the last
    // bytes go out would otherwise pass unnoticed, and the count could be too small.
    out->flush();
    if (!written || !out->good()) return 0;
    const auto used = static_cast<std::size_t>(holder.position());
    return used <= stream.size() ? used : 0;
}

// The tree handed back belongs to the caller. `codec` must match the way the stream was written,
// since it picks both the stream kind and the reader.
GAttributeComposite* GDevMode::readSettingsStream(const uint8_t* bytes, std::size_t length, bool codec) {
    if (!bytes || length == 0) return nullptr;
    GObject* object = nullptr;
    {
        GMemoryInputStreamHolder holder(bytes, length, codec ? platform::kStreamBinary : platform::kStreamPortable);
        RWvistream* in = holder.inputStream();
        if (!in || !in->good()) return nullptr;
        if (codec)
            object = codec_ ? codec_->read(*in, holder, data_, GSettingsCodec::kCompactMode) : nullptr;
        else
            object = restoreObjectAs<GAttributeComposite>(*in);
    }
    GAttributeComposite* settings = asGroup(object);
    if (!settings) {
        // Something was read but is not a settings group; nobody else holds it, so it is released
        // here.
        framework::releaseObject(object);
        return nullptr;
    }
    dropStoredGroups(settings);
    return settings;
}

// `dm` must have room for the whole DEVMODE, as the blob goes to its fixed place behind
// kPublicSize. The stream is built in a work buffer first and then compressed with kBlobCapacity
// as the limit. The answer is the length for the 16-bit blob length field, and 0 means there is no
// blob to use; the length field itself is left to the caller.
uint16_t GDevMode::encodeSettingsBlob(uint8_t* dm, GAttributeComposite* settings) {
    if (!dm || !settings) return 0;
    std::vector<uint8_t> stream(kSettingsStreamSize);
    const std::size_t used = writeSettingsStream(settings, stream, blobFormat() == 1);
    if (used == 0) return 0;
    GStreamCompressor compressor;
    std::size_t written = 0;
    if (!compressor.compress(stream.data(), used, dm + kPublicSize + kBlob, kBlobCapacity, written)) return 0;
    return static_cast<uint16_t>(written);
}

GAttributeComposite* GDevMode::decodeSettingsBlob(const GDevModeView& dm, int flags) {
    std::size_t length = 0;
    const uint8_t* blob = dm.blob(length);
    // A blob whose first byte is zero is treated like a missing one and is not expanded.
    if (!blob || !blob[0]) return nullptr;
    // Expansion is bounded by the decode buffer: more fails.
    std::vector<uint8_t> expanded(kSettingsStreamSize);
    std::size_t produced = 0;
    if (flags & kDecodeLzw) {
        GLzwCodec lzw;
        if (!lzw.decompress(blob, length, expanded.data(), expanded.size(), produced)) return nullptr;
    } else {
        GStreamCompressor compressor;
        if (!compressor.decompress(blob, length, expanded.data(), expanded.size(), produced)) return nullptr;
    }
    // The two flags are independent: kDecodeLzw picks the expander above, while kDecodeOlder
    // forces the portable stream even for a printer whose blob format is 1.
    return readSettingsStream(expanded.data(), produced, blobFormat() == 1 && !(flags & kDecodeOlder));
}

GAttributeComposite* GDevMode::decodeOlderSettings(const GDevModeView& dm) {
    // The portable stream is tried with the usual compression first and with LZW only when that
    // gives no settings.
    GAttributeComposite* older = decodeSettingsBlob(dm, kDecodeOlder);
    if (!older) older = decodeSettingsBlob(dm, kDecodeOlder | kDecodeLzw);
    if (!older) return nullptr;
    // The older forms lack groups and settings the current one has (the
    // job group among them): written with the codec and read back against
    // the printer's defaults, the settings are complete again. Settings the
    // codec cannot write give nothing: the caller keeps what it has rather
    // than a tree the device would read in the wrong places.
    std::vector<uint8_t> stream(kConversionStreamSize);
    const std::size_t used = writeSettingsStream(older, stream, true);
    GAttributeComposite* current = used ? readSettingsStream(stream.data(), used, true) : nullptr;
    // The layout the older forms kept with the document has a group of its
    // own now.
    if (current) GPrinterData::copyLayoutSettings(older, current);
    // Released only now, after its layout settings were copied out. The tree that is returned was
    // read from the stream and belongs to the caller.
    framework::releaseObject(older);
    return current;
}

void GDevMode::dropStoredGroups(GAttributeComposite* settings) {
    if (!settings) return;
    // Each id is removed until none is left, since a tree may hold a group more than once. A
    // removed group belongs to this code and is released.
    for (uint32_t id : kStoredGroups)
        while (GObject* g = settings->removeById(id)) framework::releaseObject(g);
}

// --- Writing and merging -----------------------------------------------------------------

int GDevMode::refresh(GAttributeComposite* settings) {
    // The object's own tree may be passed in and is then used as it is. Any other tree is copied,
    // and the copy is made before the old tree is released, so a failed copy leaves the object
    // with the settings it had.
    if (settings && settings != settings_) {
        GAttributeComposite* copy = asGroup(settings->deepCopy());
        if (!copy) return 0;
        framework::releaseObject(settings_);
        settings_ = copy;
    }
    if (!settings_) return 0;
    // This must come before the blob is encoded: finding the quality for a resolution can write
    // further attributes into the tree, and the blob has to contain them.
    settingsToDevMode(settings_, buffer_);
    writePrivateHeader();
    const uint16_t length = encodeSettingsBlob(buffer_, settings_);
    runtime::putLittleEndian16(buffer_ + kPublicSize + kBlobLength, length);
    // Length and bytes agree: without a blob both are zero, and no part of an earlier blob stays
    // behind. The public fields have been updated even when the answer is 0.
    if (!length) std::memset(buffer_ + kPublicSize + kBlob, 0, kBlobCapacity);
    return length ? 1 : 0;
}

int GDevMode::mergeFrom(const GDevModeView& dm) {
    if (!dm.valid()) return 0;
    GAttributeComposite* decoded = nullptr;
    // The check guards the private part alone. A DEVMODE of another model or layout still brings
    // in its public fields further down.
    if (isCompatible(dm)) {
        uint8_t* p = buffer_ + kPublicSize;
        runtime::putLittleEndian32(p + kOptionFlags, dm.private32(kOptionFlags));
        runtime::putLittleEndian16(p + kTimeBias, dm.private16(kTimeBias));
        decoded = decodeSettingsBlob(dm, 0);
        // Deviation: the older forms are looked for in the blob handed in,
        // not in this object's own, which was written in the current form
        // and holds nothing older: an older DEVMODE's settings come in only
        // this way.
        if (!decoded) decoded = decodeOlderSettings(dm);
    }
    if (decoded) {
        // The old tree is given up only once a new one has been decoded; an unreadable blob leaves
        // the present settings as the base for the public fields.
        framework::releaseObject(settings_);
        settings_ = decoded;
    }
    // Applied after the blob, so the public fields win: an application may change them and leave
    // the private part as it was. With 1 copy in the blob and 3 in the public field, the tree ends
    // with 3, and refresh() then writes 3 into both parts.
    if (settings_) devModeToSettings(dm, settings_);
    refresh();
    return 1;
}

// --- Settings to public fields --------------------------------------------------------------

void GDevMode::settingsToDevMode(GAttributeComposite* s, uint8_t* dm) {
    GObject* printer = data_->printerConfiguration();
    int16_t v = 0;
    // Orientation.
    // Deviation: a printer whose settings leave the orientation out has
    // its default, portrait (0), in the DEVMODE, where the field would be
    // cleared: a DEVMODE without it brings no orientation into the next
    // page's settings, and a page after a landscape one printed landscape
    // on such a printer (the page settings keep the last page's).
    if (!findValue(s, objectid::kOrientation, v)) v = 0;
    // The half turn has no place in the public field: 0 and 180 both become portrait.
    // devModeToSettings() gets it back from the orientation its tree holds.
    if (v == 0 || v == 180) putS16(dm + kOrientation, kPortrait);
    else if (v == 90 || v == 270) putS16(dm + kOrientation, kLandscape);
    setField(dm, kFieldOrientation, true);
    // Paper.
    uint16_t form = 0;
    // Both bits are cleared first and set again for a user paper only, so that a change from a
    // user paper to a listed one does not leave the old measures in force.
    setField(dm, kFieldPaperWidth, false);
    setField(dm, kFieldPaperLength, false);
    if (findValue(s, driver::kAttrPaperId, v) && data_->formForPaperId(v, form)) {
        putS16(dm + kPaperSize, static_cast<int16_t>(form));
        setField(dm, kFieldPaperSize, true);
        if (v == kUserPaperId) {
            int16_t w = 0, h = 0;
            if (findValue(s, driver::kAttrUserPaperWidth, w)) {
                putS16(dm + kPaperWidth, w);
                setField(dm, kFieldPaperWidth, true);
            }
            if (findValue(s, driver::kAttrUserPaperHeight, h)) {
                putS16(dm + kPaperLength, h);
                setField(dm, kFieldPaperLength, true);
            }
        }
    } else {
        setField(dm, kFieldPaperSize, false);
    }
    // Copies.
    if (findValue(s, driver::kAttrCopies, v)) {
        putS16(dm + kCopies, v);
        setField(dm, kFieldCopies, true);
    } else {
        setField(dm, kFieldCopies, false);
    }
    // Source: the tray through the operating-system tray map; a tray it
    // does not know leaves the field as it is.
    if (findValue(s, driver::kAttrFirstTray, v)) {
        auto* trays = dynamic_cast<GResourceMappingList*>(data_->osTrayMap());
        if (const GResourceMapping* m = trays ? trays->findByInternalId(v) : nullptr) {
            putS16(dm + kDefaultSource, static_cast<int16_t>(m->externalId()));
            setField(dm, kFieldDefaultSource, true);
        }
    }
    // A user media type chosen by name is a source of its own.
    uint16_t mediaSource = 0;
    if (auto* type = dynamic_cast<GStringAttribute*>(framework::findSetting(s, kMediaTypeName));
        type && sourceForName(s, type->value(), mediaSource)) {
        // Written after the tray, so a media type that names a source replaces the tray's number.
        putS16(dm + kDefaultSource, static_cast<int16_t>(mediaSource));
        setField(dm, kFieldDefaultSource, true);
    }
    // Resolution.
    int16_t x = 0, y = 0;
    if (findValue(s, objectid::kResolutionX, x) && findValue(s, objectid::kResolutionY, y)) {
        int16_t quality = 0;
        // A quality below 1 in the settings means the resolution was chosen by quality: the print
        // quality field gets the quality code and the y resolution bit is cleared. Otherwise it
        // gets x and both bits are set. So 600 x 600 goes out either as a code such as -3 alone or
        // as 600 and 600, the two forms devModeToSettings() takes in.
        if (findValue(s, kQuality, v) && v < 1) {
            if (qualityForResolution(s, x, y, quality)) {
                putS16(dm + kPrintQuality, quality);
                putS16(dm + kYResolution, y);
                setField(dm, kFieldPrintQuality, true);
                setField(dm, kFieldYResolution, false);
            }
        } else {
            putS16(dm + kPrintQuality, x);
            putS16(dm + kYResolution, y);
            setField(dm, kFieldPrintQuality, true);
            setField(dm, kFieldYResolution, true);
        }
    } else {
        setField(dm, kFieldPrintQuality, false);
        setField(dm, kFieldYResolution, false);
    }
    // Colour.
    if (framework::valueOr(s, kColorOn, 0) != 0) {
        // Surface colours 1 and 3 go out as monochrome and the others as colour. The value is
        // written in each case, but the bit is set only for output options 0 and 1.
        if (findValue(s, driver::kAttrSurfaceColor, v)) {
            putS16(dm + kColor, (v == 3 || v == 1) ? kColorMonochrome : kColorColor);
            const uint16_t option = data_->outputOption();
            setField(dm, kFieldColor, option == 0 || option == 1);
        } else {
            setField(dm, kFieldColor, false);
        }
    } else {
        putS16(dm + kColor, kColorColor);
        setField(dm, kFieldColor, true);
    }
    // Colour matching.
    int16_t icm = 0;
    if (!findValue(s, 298, icm)) {
        setField(dm, kFieldICMMethod, false);
    } else if (icm != 1) {
        setField(dm, kFieldICMMethod, true);
        runtime::putLittleEndian32(dm + kICMMethod, 1);
    } else {
        setField(dm, kFieldICMMethod, true);
        int16_t method = 0;
        if (!findValue(s, 350, method) || method == 0) runtime::putLittleEndian32(dm + kICMMethod, 1);
        else if (method >= 1 && method <= 3) {
            runtime::putLittleEndian32(dm + kICMMethod, 2);
            runtime::putLittleEndian32(dm + kICMIntent, 2);
        } else {
            setField(dm, kFieldICMMethod, false);
        }
        // The intent is looked at after the method and can take the method bit back: when 351 is
        // missing or outside 0 to 3, the method is withdrawn although it was set above.
        int16_t intent = 0;
        if (findValue(s, 351, intent)) {
            setField(dm, kFieldICMIntent, true);
            // Settings 0, 1, 2 and 3 become intents 2, 1, 3 and 4. devModeToSettings() holds the
            // reverse (2, 1, 3, 4 to 0, 1, 2, 3), and the two must be changed together or a
            // setting will not survive a round trip.
            static const uint32_t intents[] = {2, 1, 3, 4};
            if (intent >= 0 && intent <= 3) runtime::putLittleEndian32(dm + kICMIntent, intents[intent]);
            else setField(dm, kFieldICMMethod, false);
        } else {
            setField(dm, kFieldICMMethod, false);
        }
    }
    // Duplex: the binding edge follows the sheet, the public value the page.
    const bool portrait = getS16(dm + kOrientation) == kPortrait;
    v = framework::valueOr(s, driver::kAttrDuplex, 0);
    if (v == 1) putS16(dm + kDuplex, portrait ? kDuplexHorizontal : kDuplexVertical);
    else if (v == 2) putS16(dm + kDuplex, portrait ? kDuplexVertical : kDuplexHorizontal);
    else putS16(dm + kDuplex, kSimplex);
    setField(dm, kFieldDuplex, true);
    // Collate.
    int16_t collate = 0;
    // The printer must be able to collate and the settings must hold a request. Failing either,
    // the value is cleared along with the bit, so an old request does not linger in the buffer.
    if (framework::valueOr(printer, driver::setting::kCollate, 0) != 0 &&
        findValue(s, driver::kAttrCollateRequest, collate)) {
        setField(dm, kFieldCollate, true);
        putS16(dm + kCollate, collate == 1 ? 1 : 0);
    } else {
        setField(dm, kFieldCollate, false);
        putS16(dm + kCollate, 0);
    }
}

// --- Public fields to settings ----------------------------------------------------------------

void GDevMode::devModeToSettings(const GDevModeView& dm, GAttributeComposite* s) {
    if (!dm.valid() || !s) return;
    GObject* printer = data_->printerConfiguration();
    const bool turned = framework::valueOr(printer, kTurnedOrientations, 0) != 0;
    // Orientation.
    if (dm.has(kFieldOrientation)) {
        const int16_t current = framework::valueOr(s, objectid::kOrientation, 0);
        const int16_t o = dm.field(kOrientation);
        int16_t want = -1, plain = -1;
        if (o == kPortrait) {
            plain = 0;
            // A page already in the turned half (180 or 270) stays there when portrait and
            // landscape change places: from 270, portrait gives 180. With 929 set, a page at 90
            // goes to 180 instead of 0, and one at 0 goes to 270 instead of 90.
            want = (current == 180 || current == 270 || (turned && current == 90)) ? 180 : 0;
        } else if (o == kLandscape) {
            plain = 90;
            want = (current == 180 || current == 270 || (turned && current == 0)) ? 270 : 90;
        }
        // The turned angle is tried first and the plain one when the printer does not list it. If
        // neither is listed, or the field is not portrait or landscape, the orientation stays as
        // it is.
        if (want >= 0) {
            if (inOrientationList(printer, want))
                putValue(s, objectid::kOrientation, want, driver::kDocumentGroup);
            else if (inOrientationList(printer, plain))
                putValue(s, objectid::kOrientation, plain, driver::kDocumentGroup);
        }
    }
    // Source.
    if (dm.has(kFieldDefaultSource)) {
        auto* trays = dynamic_cast<GResourceMappingList*>(data_->osTrayMap());
        // Taken as unsigned, because source numbers are compared as 16-bit unsigned values and one
        // above 0x7FFF would turn negative otherwise.
        const auto number = static_cast<uint16_t>(dm.field(kDefaultSource));
        // A number the tray map knows is a tray and is not looked up as a media type. A number
        // neither of them knows changes nothing.
        if (const GResourceMapping* m = trays ? trays->findByExternalId(number) : nullptr) {
            putValue(s, driver::kAttrFirstTray, m->internalId(), driver::kJobGroup);
        } else if (RWCString typeName; sourceName(s, number, typeName)) {
            // No tray: the source names a media type.
            if (auto* name = dynamic_cast<GStringAttribute*>(framework::findSetting(s, kMediaTypeName)))
                name->setValue(typeName);
        }
    }
    // Resolution.
    const int16_t quality = dm.field(kPrintQuality);
    // A negative quality is complete by itself, while a positive one is only the x resolution and
    // needs y beside it. A positive value without the y bit is therefore ignored.
    if (dm.has(kFieldPrintQuality) && (dm.has(kFieldYResolution) || quality < 0)) {
        int16_t x = framework::valueOr(s, objectid::kResolutionX, 0),
                y = framework::valueOr(s, objectid::kResolutionY, 0);
        int16_t mode = framework::valueOr(s, objectid::kResolutionMode, 1);
        bool found = true;
        if (quality < 0) {
            // Besides x, y and mode, the matching table entry may write its own attributes into
            // the settings. When no entry matches, the resolution is left alone.
            found = resolutionForQuality(s, quality, x, y, mode) != 0;
        } else {
            const int16_t currentX = x, currentY = y;
            const int16_t yr = dm.field(kYResolution);
            // Both values must be positive before they are cast to unsigned, and the printer must
            // support the pair as a whole. Otherwise x and y keep the current resolution.
            if (quality > 0 && yr > 0 &&
                data_->isResolutionSupported(static_cast<uint16_t>(quality), static_cast<uint16_t>(yr))) {
                x = quality;
                y = yr;
            }
            // The quality that goes with the resolution (with the current
            // one when the new one has none).
            if (framework::findSetting(s, kQuality)) {
                int16_t q = 0;
                if (qualityForResolution(s, x, y, q) || qualityForResolution(s, currentX, currentY, q))
                    putValue(s, kQuality, q, objectid::kResolutionGroup);
            }
        }
        if (found) {
            putValue(s, objectid::kResolutionX, x, objectid::kResolutionGroup);
            putValue(s, objectid::kResolutionY, y, objectid::kResolutionGroup);
            // The listed entries of that resolution: their modes and dither keys.
            struct Listed {
                int16_t mode;
                bool hasKey;
                int16_t key;
            };
            // Gathered once for both checks below. The mode has to be settled first, because a
            // dither key counts as listed only together with the mode finally chosen.
            std::vector<Listed> listed;
            forEachChild(framework::findSetting(printer, driver::setting::kResolutionList), [&](GObject& entry) {
                int16_t ex = 0, ey = 0, key = 0;
                if (findValue(&entry, objectid::kResolutionX, ex) && findValue(&entry, objectid::kResolutionY, ey) &&
                    ex == x && ey == y) {
                    const bool hasKey = findValue(&entry, driver::kAttrDitherKeyB, key);
                    listed.push_back(Listed{framework::valueOr(&entry, objectid::kResolutionMode, 1), hasKey, key});
                }
                return true;
            });
            // A mode none of them has becomes the last one's.
            const bool modeListed =
                std::any_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.mode == mode; });
            if (framework::findSetting(s, objectid::kResolutionMode) && !modeListed) {
                // With listed modes 1 and 2 and a current mode of 4, the mode becomes 2. A
                // resolution without list entries gets mode 1.
                mode = listed.empty() ? 1 : listed.back().mode;
                putValue(s, objectid::kResolutionMode, mode, objectid::kResolutionGroup);
            }
            // A dither key no entry of that mode has becomes the key of the
            // last entry that names one (0 when none does).
            int16_t key = 0;
            if (findValue(s, driver::kAttrDitherKeyB, key)) {
                const bool keyListed = std::any_of(listed.begin(), listed.end(), [&](const Listed& l) {
                    return l.mode == mode && l.hasKey && l.key == key;
                });
                // With mode 2, entries of mode 1 with key 5 and mode 2 with key 7, a current key
                // of 5 is not listed for mode 2 and becomes 7. The replacement is taken from the
                // last entry with a key, whatever its mode.
                if (!keyListed) {
                    int16_t last = 0;
                    for (const Listed& l : listed)
                        if (l.hasKey) last = l.key;
                    putValue(s, driver::kAttrDitherKeyB, last, objectid::kResolutionGroup);
                }
            }
        }
    }
    // Paper.
    if (dm.has(kFieldPaperSize)) {
        int16_t paper = 0;
        // A form the printer has no paper for gives the default paper, so the setting still names
        // a paper the printer data knows.
        if (!data_->paperIdForForm(static_cast<uint16_t>(dm.field(kPaperSize)), paper)) paper = data_->defaultPaperId();
        putValue(s, driver::kAttrPaperId, paper, driver::kDocumentGroup);
        if (paper == kUserPaperId && dm.has(kFieldPaperWidth)) {
            int32_t w = dm.field(kPaperWidth), h = dm.field(kPaperLength);
            // Read after the resolution above has been written, so the bounds belong to the
            // resolution now in force.
            const UserPaperBounds bounds =
                userPaperBounds(framework::valueOr(s, objectid::kResolutionX, 600),
                                framework::valueOr(s, objectid::kResolutionY, 600));
            // Raised to the least first and cut to the most second, so if the bounds ever cross
            // the most wins; std::clamp() would have no defined result there. With bounds of 762
            // and 2159, a width of 500 becomes 762 and one of 3000 becomes 2159.
            w = std::min(std::max(w, bounds.leastWidth), bounds.mostWidth);
            h = std::min(std::max(h, bounds.leastLength), bounds.mostLength);
            // The settings hold 16-bit signed values, so the 32-bit result is limited once more
            // before the cast, which would otherwise turn a large size negative.
            putValue(s, driver::kAttrUserPaperWidth, static_cast<int16_t>(std::clamp<int32_t>(w, 0, INT16_MAX)), 0);
            putValue(s, driver::kAttrUserPaperHeight, static_cast<int16_t>(std::clamp<int32_t>(h, 0, INT16_MAX)), 0);
        }
    }
    // Copies.
    if (dm.has(kFieldCopies)) {
        // Brought into the printer's range: never no copies, a negative
        // count or more than the printer makes.
        int16_t copies = dm.field(kCopies);
        auto* range = dynamic_cast<GRangeAttribute*>(framework::findSetting(printer, driver::kAttrCopiesRange));
        const int16_t least = range ? std::max<int16_t>(range->minimum(), 1) : 1;
        // A maximum below the least is not used, because std::clamp() needs its bounds in order.
        // With a range of 1 to 99, a count of 0 or -5 becomes 1 and 250 becomes 99.
        const int16_t most = range && range->maximum() >= least ? range->maximum() : INT16_MAX;
        copies = std::clamp(copies, least, most);
        putValue(s, driver::kAttrCopies, copies, driver::kJobGroup);
    }
    // Colour.
    int16_t colorMode = 0;
    if (framework::valueOr(s, kColorOn, 0) == 1 && findValue(s, driver::kAttrSurfaceColor, colorMode) &&
        dm.has(kFieldColor)) {
        const uint16_t option = data_->outputOption();
        const int16_t c = dm.field(kColor);
        if (c == kColorMonochrome)
            putValue(s, driver::kAttrSurfaceColor, option == 2 ? 3 : 1, 0);
        else if (c == kColorColor)
            putValue(s, driver::kAttrSurfaceColor, option == 1 ? 0 : (option != 0 ? 3 : 1), 0);
    }
    // Colour matching.
    if (framework::valueOr(s, 298, 0) == 1) {
        if (dm.has(kFieldICMMethod) && framework::findSetting(s, 350)) {
            const uint32_t m = dm.field32(kICMMethod);
            // Methods 2, 3 and 4 share the one setting 1, which goes out again as method 2, so the
            // difference between them does not survive a round trip.
            putValue(s, 350, (m >= 2 && m <= 4) ? 1 : 0, 0);
        }
        if (dm.has(kFieldICMIntent) && framework::findSetting(s, 351)) {
            const uint32_t i = dm.field32(kICMIntent);
            putValue(s, 351, i == 1 ? 1 : i == 2 ? 0 : i == 3 ? 2 : i == 4 ? 3 : 0, 0);
        }
    }
    // Duplex.
    if (dm.has(kFieldDuplex)) {
        // The orientation is taken from the tree, which already holds what this DEVMODE asked for.
        // With the older orientation a request that changes both at once would bind at the wrong
        // edge.
        const int16_t o = framework::valueOr(s, objectid::kOrientation, 0);
        const bool upright = o == 0 || o == 180;
        const int16_t d = dm.field(kDuplex);
        int16_t value = 0;
        if (d == kDuplexVertical) value = upright ? 2 : 1;
        else if (d == kDuplexHorizontal) value = upright ? 1 : 2;
        // Simplex and any value that is not a duplex one end up as 0.
        putValue(s, driver::kAttrDuplex, value, driver::kDocumentGroup);
    }
    // Collate.
    if (dm.has(kFieldCollate)) {
        const int16_t c = dm.field(kCollate);
        if (c == 1)
            putValue(s, driver::kAttrCollateRequest,
                     framework::valueOr(printer, driver::setting::kCollate, 0) != 0 ? 1 : 0, driver::kJobGroup);
        else if (c == 0)
            putValue(s, driver::kAttrCollateRequest, 0, driver::kJobGroup);
    } else {
        // A DEVMODE without the collate bit switches collation off, where the other absent fields
        // leave their settings alone. With the bit set, a value other than 0 or 1 changes nothing.
        putValue(s, driver::kAttrCollateRequest, 0, driver::kJobGroup);
    }
}

// --- Resolutions and qualities ---------------------------------------------------------------

int GDevMode::resolutionForQuality(GAttributeComposite* settings, int16_t quality, int16_t& x, int16_t& y,
                                   int16_t& mode) {
    // A printer with a quality table is judged by the table alone: when no entry fits, the answer
    // is 0 and the resolution list is not tried. The outputs are changed only when an entry is
    // found.
    if (GObject* table = framework::findSetting(data_->printerConfiguration(), kQualityTable)) {
        bool found = false;
        forEachChild(table, [&](GObject& entry) {
            const QualityEntry e = readQualityEntry(entry, settings);
            if (!e.hasQuality || e.quality != quality || !e.agrees || !e.hasX || !e.hasY) return true;
            // The entry's own settings come with its quality.
            writeLaterAttributes(entry, settings);
            x = e.x;
            y = e.y;
            mode = e.mode;
            found = true;
            return false;
        });
        return found ? 1 : 0;
    }
    if (quality >= 0 || quality < -4) return 0;
    // -4 the first entry, -1 the fourth (or the last there is).
    const int wanted = quality + 4;
    int index = 0;
    bool found = false;
    forEachChild(
        framework::findSetting(data_->printerConfiguration(), driver::setting::kResolutionList), [&](GObject& entry) {
            int16_t ex = 0, ey = 0;
            if (!findValue(&entry, objectid::kResolutionX, ex) || !findValue(&entry, objectid::kResolutionY, ey))
                return true;
            x = ex;
            y = ey;
            mode = framework::valueOr(&entry, objectid::kResolutionMode, 1);
            found = true;
            // The outputs are overwritten at each entry until the wanted one. For -3 `wanted` is
            // 1: the first entry (0 < 1) goes on and the second (1 < 1) stops. A shorter list
            // simply leaves its last entry, and entries without x or y are not counted.
            return index++ < wanted;
        });
    return found ? 1 : 0;
}

// This is not a pure lookup: when the resolution is found only in entries that disagree with the
// settings, the chosen entry's later attributes are written into them. `quality` is untouched when
// the answer is 0.
int GDevMode::qualityForResolution(GAttributeComposite* settings, int16_t x, int16_t y, int16_t& quality) {
    bool found = false;
    if (GObject* table = framework::findSetting(data_->printerConfiguration(), kQualityTable)) {
        // The first entry of that resolution that agrees with the settings;
        // else the last of that resolution, whose own settings are taken.
        GObject* nearest = nullptr;
        int16_t nearestQuality = 0;
        forEachChild(table, [&](GObject& entry) {
            const QualityEntry e = readQualityEntry(entry, settings);
            if (!e.hasX || !e.hasY || !e.hasQuality || e.x != x || e.y != y) return true;
            if (e.agrees) {
                quality = e.quality;
                found = true;
                return false;
            }
            // Overwritten by each further entry that disagrees, so the last one remains; an entry
            // that agrees ends the walk before this is used.
            nearest = &entry;
            nearestQuality = e.quality;
            return true;
        });
        if (!found && nearest) {
            writeLaterAttributes(*nearest, settings);
            quality = nearestQuality;
            found = true;
        }
        return found ? 1 : 0;
    }
    // Without a table the quality comes from the resolution list. Entries of that resolution which
    // carry no quality are passed over, and the first that has one is taken.
    forEachChild(framework::findSetting(data_->printerConfiguration(), driver::setting::kResolutionList), [&](GObject& entry) {
        int16_t ex = 0, ey = 0, q = 0;
        if (findValue(&entry, objectid::kResolutionX, ex) && findValue(&entry, objectid::kResolutionY, ey) && ex == x && ey == y &&
            findValue(&entry, kQuality, q)) {
            quality = q;
            found = true;
        }
        return !found;
    });
    return found ? 1 : 0;
}

// --- Source names ------------------------------------------------------------------------------

int GDevMode::sourceName(GAttributeComposite* settings, uint16_t sourceNumber, RWCString& name) {
    // Once the source map knows the number its answer is final: if the settings have no name for
    // that source the result is 0, and the user media types are not tried.
    if (auto* sources = dynamic_cast<GResourceMappingList*>(data_->sourceMap()))
        if (const GResourceMapping* m = sources->findByExternalId(sourceNumber))
            return nameOfSource(settings, m->internalId(), name) ? 1 : 0;
    // Sources the map lacks stand for the user media types.
    if (GStringAttribute* type = userMediaType(settings, sourceNumber)) {
        name = type->value();
        return 1;
    }
    return 0;
}

int GDevMode::sourceForName(GAttributeComposite* settings, const RWCString& name, uint16_t& sourceNumber) {
    int16_t internal = 0;
    // The reverse way: name to internal id by the settings' source names, then to the external
    // number by the source map. If either step fails, the name is looked for among the user media
    // types.
    if (sourceOfName(settings, name, internal))
        if (auto* sources = dynamic_cast<GResourceMappingList*>(data_->sourceMap()))
            if (const GResourceMapping* m = sources->findByInternalId(internal)) {
                sourceNumber = m->externalId();
                return 1;
            }
    return userMediaSource(settings, name, sourceNumber) ? 1 : 0;
}

// --- Defaults, colour and collation ------------------------------------------------------------

void GDevMode::setDefaults() {
    uint8_t* dm = buffer_;
    GObject* printer = data_->printerConfiguration();
    putWide(dm + kDeviceName, data_->deviceName());
    runtime::putLittleEndian16(dm + kSpecVersion, specVersion());
    runtime::putLittleEndian16(dm + kDriverVersion, driverVersion());
    runtime::putLittleEndian16(dm + kSize, static_cast<uint16_t>(kPublicSize));
    runtime::putLittleEndian16(dm + kDriverExtra, static_cast<uint16_t>(kPrivateSize));
    putS16(dm + kPaperSize, kLetterForm);
    putS16(dm + kPaperLength, 0);
    putS16(dm + kPaperWidth, 0);
    putWide(dm + kFormName, RWWString(u"Letter"));
    setField(dm, kFieldFormName, true);
    putS16(dm + kCollate, 0);
    putS16(dm + kScale, kFullScale);
    putS16(dm + kTTOption, 0);
    putS16(dm + kLogPixels, 0);
    std::memset(dm + kClearedFrom, 0, kPublicSize - kClearedFrom);
    if (framework::valueOr(printer, 298, 0) == 1) {
        setField(dm, kFieldICMMethod, true);
        setField(dm, kFieldICMIntent, true);
    }
    if (framework::valueOr(printer, kColorOn, 0) != 0 && data_->outputOption() != 1) {
        putS16(dm + kColor, kColorMonochrome);
        setField(dm, kFieldColor, false);
    } else {
        putS16(dm + kColor, kColorColor);
        setField(dm, kFieldColor, true);
    }
    putS16(dm + kDuplex, kSimplex);
    setField(dm, kFieldDuplex, true);
    uint8_t* p = dm + kPublicSize;
    // Wipes the whole private part, so what belongs there has to be written after this: the
    // header, the model name by attach(), and the blob capacity. The blob length stays 0 until
    // refresh() encodes the settings.
    std::memset(p, 0, kPrivateSize);
    writePrivateHeader();
    attach(*data_);
    runtime::putLittleEndian16(p + kBlobCapacityField, static_cast<uint16_t>(kBlobCapacity));
    runtime::putLittleEndian16(p + kBlobLength, 0);
    adjustColor();
}

void GDevMode::adjustColor() {
    // Works one way only: it can turn colour into monochrome but not back. It needs the option
    // flag, a colour value in the buffer and output option 0 or 2, and leaves the buffer unchanged
    // otherwise.
    if (!(optionFlags() & kOptionMonochrome) || getS16(buffer_ + kColor) != kColorColor) return;
    const uint16_t option = data_->outputOption();
    if (option != 0 && option != 2) return;
    putS16(buffer_ + kColor, kColorMonochrome);
    setField(buffer_, kFieldColor, true);
}

void GDevMode::adjustCollate() {
    const uint16_t version = runtime::getLittleEndian16(buffer_ + kSpecVersion);
    // The collate field is touched only in a DEVMODE of the two versions named here whose public
    // part has the full size.
    if ((version != kCollateSpecVersion && version != kSpecVersionNT) || runtime::getLittleEndian16(buffer_ + kSize) < kPublicSize) return;
    if (framework::valueOr(data_->printerConfiguration(), driver::setting::kCollate, 0) != 0) {
        setField(buffer_, kFieldCollate, true);
        const int16_t c = getS16(buffer_ + kCollate);
        // A value that is neither 0 nor 1 is read as a wish to collate; a printer that cannot
        // collate gets 0 in the branch below.
        if (c != 0 && c != 1) putS16(buffer_ + kCollate, 1);
    } else {
        setField(buffer_, kFieldCollate, false);
        putS16(buffer_ + kCollate, 0);
    }
}

// The sizes a user paper may have, in tenths of a millimetre: between the
// media pool's smallest and largest custom sizes at that resolution (a
// bound the pool lacks does not limit).
GDevMode::UserPaperBounds GDevMode::userPaperBounds(int xdpi, int ydpi) const {
    UserPaperBounds b;
    GMediaPool* pool = data_->printerMediaPool();
    if (!pool) return b;
    // Limited to 1 and above because both values divide below, and to INT16_MAX so that the cast
    // to 16 bits loses nothing.
    const auto rx = static_cast<uint16_t>(std::clamp(xdpi, 1, static_cast<int>(INT16_MAX)));
    const auto ry = static_cast<uint16_t>(std::clamp(ydpi, 1, static_cast<int>(INT16_MAX)));
    if (GMedia* least = pool->findMedia(driver::kSmallestCustomPaperId, 0, rx, ry)) {
        // An inch is 254 tenths of a millimetre, so dots x 254 / dpi gives tenths: 5100 dots at
        // 600 dpi are 5100 x 254 / 600 = 2159. The product is made before the division to keep the
        // precision.
        b.leastWidth = least->size().width() * 254 / rx;
        b.leastLength = least->size().height() * 254 / ry;
    }
    if (GMedia* most = pool->findMedia(driver::kLargestCustomPaperId, 0, rx, ry)) {
        b.mostWidth = most->size().width() * 254 / rx;
        b.mostLength = most->size().height() * 254 / ry;
    }
    return b;
}

// --- Validation ------------------------------------------------------------------------------

int GDevMode::validate(const GDevModeView& dm, int checkAll, uint32_t& errors) {
    errors = 0;
    // An answer of 0 with no error bit set means the DEVMODE as a whole was refused as unreadable,
    // too old or too short, before any field was looked at.
    if (!dm.valid() || dm.specVersion() < kOldestSpecVersion || dm.size() < kSmallestSize) return 0;
    GObject* printer = data_->printerConfiguration();
    // Records the error and tells whether to stop. With checkAll at 1 the checks go on and gather
    // all their bits; otherwise the first failure ends the call. It stands last in each condition,
    // so it runs only when the check before it has failed.
    auto fail = [&](uint32_t bit) {
        errors |= bit;
        return checkAll != 1;
    };
    if (dm.has(kFieldOrientation)) {
        const int16_t o = dm.field(kOrientation);
        if (o != kPortrait && o != kLandscape && fail(kErrorOrientation)) return 0;
    }
    if (dm.has(kFieldPrintQuality)) {
        const int16_t q = dm.field(kPrintQuality);
        int16_t x = 0, y = 0, mode = 0;
        // A positive quality with the y bit is checked as a pair of resolutions. Anything else is
        // treated as a quality code and must lead to a resolution.
        const bool ok = (q > 0 && dm.has(kFieldYResolution))
                            ? data_->isResolutionSupported(static_cast<uint16_t>(q),
                                                           static_cast<uint16_t>(dm.field(kYResolution))) != 0
                            : resolutionForQuality(settings_, q, x, y, mode) != 0;
        if (!ok && fail(kErrorQuality)) return 0;
    }
    if (dm.has(kFieldPaperWidth) || dm.has(kFieldPaperLength)) {
        // Width with the custom sizes' widths and length with their lengths,
        // at the resolution the DEVMODE asks for (else the settings').
        int xdpi = framework::valueOr(settings_, objectid::kResolutionX, 600);
        int ydpi = framework::valueOr(settings_, objectid::kResolutionY, 600);
        if (dm.has(kFieldPrintQuality) && dm.has(kFieldYResolution) && dm.field(kPrintQuality) > 0 &&
            dm.field(kYResolution) > 0) {
            xdpi = dm.field(kPrintQuality);
            ydpi = dm.field(kYResolution);
        }
        const UserPaperBounds bounds = userPaperBounds(xdpi, ydpi);
        const int16_t w = dm.field(kPaperWidth), l = dm.field(kPaperLength);
        // Sizes outside the bounds are refused here, whereas devModeToSettings() brings them
        // inside. Width and length are checked each under its own bit.
        if (dm.has(kFieldPaperWidth) && (w < bounds.leastWidth || w > bounds.mostWidth) && fail(kErrorPaperWidth))
            return 0;
        if (dm.has(kFieldPaperLength) && (l < bounds.leastLength || l > bounds.mostLength) &&
            fail(kErrorPaperLength))
            return 0;
    }
    if (dm.has(kFieldPaperSize)) {
        const int32_t orientation = dm.field(kOrientation, kPortrait) == kLandscape ? 90 : 0;
        const auto q = static_cast<uint16_t>(dm.field(kPrintQuality));
        const auto yr = static_cast<uint16_t>(dm.field(kYResolution));
        const auto form = static_cast<uint16_t>(dm.field(kPaperSize));
        int ok = data_->isFormAvailable(orientation, q, yr, 1, form);
        // Only printers with this setting get a second try, which differs in the fourth argument
        // alone.
        if (!ok && framework::valueOr(printer, driver::setting::kForcedFitToPaper, 0) != 0)
            ok = data_->isFormAvailable(orientation, q, yr, 0, form);
        if (!ok && fail(kErrorPaperSize)) return 0;
    }
    if (dm.has(kFieldDefaultSource)) {
        const auto source = static_cast<uint16_t>(dm.field(kDefaultSource));
        // Every model carries the database, most of them empty: only one
        // that assigns a form to a tray makes the form source the one to
        // choose.
        auto* database = dynamic_cast<GFormToTrayDatabase*>(
            framework::findSetting(printer, driver::setting::kFormToTrayDatabase));
        const bool assignments = database && database->hasAssignments();
        // The two kinds of source exclude each other: with assignments only the form source passes
        // and each tray number fails; without them the form source fails and a tray must be
        // available or at least known.
        const bool ok = source == kFormSource
                            ? assignments
                            : !assignments && (data_->isSourceAvailable(source) || data_->isSourceKnown(source));
        if (!ok && fail(kErrorSource)) return 0;
    }
    if (dm.has(kFieldCopies)) {
        auto* range = dynamic_cast<GRangeAttribute*>(framework::findSetting(printer, driver::kAttrCopiesRange));
        // A printer without a copies range accepts any count.
        if (range && !range->contains(dm.field(kCopies)) && fail(kErrorCopies)) return 0;
    }
    if (dm.has(kFieldColor)) {
        const int16_t c = dm.field(kColor);
        if (c != kColorMonochrome && c != kColorColor && fail(kErrorColor)) return 0;
    }
    if (dm.has(kFieldDuplex)) {
        const int16_t d = dm.field(kDuplex);
        // The setting the value stands for must be one the printer offers.
        const int16_t setting = d == kSimplex ? 0 : 1;
        auto* range = dynamic_cast<GRangeAttribute*>(framework::findSetting(printer, kDuplexRange));
        const bool ok = d >= kSimplex && d <= kDuplexHorizontal && (!range || range->contains(setting));
        if (!ok && fail(kErrorDuplex)) return 0;
    }
    if (dm.size() > 219 && (dm.specVersion() == kCollateSpecVersion || dm.specVersion() == kSpecVersionNT)) {
        if (dm.has(kFieldCollate)) {
            const int16_t c = dm.field(kCollate);
            const bool ok = c == 0 || (c == 1 && framework::valueOr(printer, driver::setting::kCollate, 0) != 0);
            if (!ok && fail(kErrorCollate)) return 0;
        }
        // No form name is accepted by name.
        if (dm.has(kFieldFormName)) {
            // Ends the check even when checkAll is 1; the bits gathered before it stay in
            // `errors`.
            errors |= kErrorFormName;
            return 0;
        }
    }
    return errors ? 0 : 1;
}

// --- GDevModeNT ----------------------------------------------------------------------------

GDevModeNT::GDevModeNT(GDeviceSettingsNT& owner, GPrinterData& data, HANDLE printer)
    : GDevMode(data), owner_(&owner) {
    // Puts the model name into the buffer, which loadFromPrinter() compares with the spooler's
    // DEVMODE. Called later, the comparison would be made against a name that is not there yet.
    attach(data);
    if (printer && loadFromPrinter(printer)) {
        const GDevModeView view(buffer_, sizeof buffer_);
        // The loaded bytes are already in the buffer, so the tree is decoded from there. If
        // neither the current nor an older form can be read, the object has public fields but no
        // settings.
        settings_ = decodeSettingsBlob(view, 0);
        if (!settings_) settings_ = decodeOlderSettings(view);
        adjustColor();
    } else {
        setDefaults();
    }
}

// Stricter than isCompatible(): version and sizes must be exactly this layout's, and all
// kTotalSize bytes must be present, because loadFromPrinter() copies that many in one go. The
// model name is left to the caller.
int GDevModeNT::isNtCompatible(const GDevModeView& dm) {
    return dm.valid() && dm.specVersion() == kSpecVersionNT && dm.size() == kPublicSize &&
                   dm.driverExtra() == kPrivateSize && dm.extent() >= kTotalSize &&
                   dm.private16(kTotalSizeField) == kTotalSize &&
                   dm.private16(kHeaderSizeField) == kPrivateHeaderSize &&
                   dm.private16(kPrivateVersion) == kPrivateVersionValue &&
                   dm.private16(kBlobCapacityField) == kBlobCapacity
               ? 1
               : 0;
}

int GDevModeNT::loadFromPrinter(HANDLE printer) {
    DWORD needed = 0;
    // The first call has no buffer and is made only to learn the size needed, so its answer is not
    // looked at; the size is judged below.
    EngGetPrinter(printer, 2, nullptr, 0, &needed);
    constexpr DWORD kLargest = 1024 * 1024;
    // A size too small for the fixed record, which includes 0 after a failed query, is refused,
    // and so is one above 1 MiB, before any memory is taken.
    if (needed < sizeof(PRINTER_INFO_2W) || needed > kLargest) return 0;
    auto* block = static_cast<uint8_t*>(runtime::malloc(needed));
    if (!block) return 0;
    int taken = 0;
    if (EngGetPrinter(printer, 2, block, needed, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block);
        const auto* dm = reinterpret_cast<const uint8_t*>(info->pDevMode);
        // The DEVMODE must lie inside the record the engine filled.
        if (dm && dm >= block && dm + kFields + 4 <= block + needed) {
            // The view ends where the spooler's block ends, so a DEVMODE that declares more than
            // is there fails the extent check instead of being read past the block.
            const GDevModeView view(dm, static_cast<std::size_t>(block + needed - dm));
            if (isNtCompatible(view) && view.modelName() &&
                std::memcmp(view.modelName(), buffer_ + kPublicSize + kModelName, kModelNameBytes - 1) == 0) {
                std::memcpy(buffer_, dm, kTotalSize);
                buffer_[kPublicSize + kModelName + kModelNameBytes - 1] = 0;
                accepted_ = 1;
                taken = 1;
            }
        }
    }
    // Reached on each path once the block exists. The DEVMODE was copied into the buffer, so
    // nothing points into the block any more.
    runtime::free(block);
    return taken;
}

int GDevModeNT::copyTo(uint8_t* out, std::size_t capacity) const {
    if (!out) return 0;
    // With either flag the receiver gets the public part alone. The private size is set to 0 in
    // the copy, so a reader does not look for private data behind it, and the room needed shrinks
    // to kPublicSize.
    if (optionFlags() & (kOptionPublicOnlyA | kOptionPublicOnlyB)) {
        if (capacity < kPublicSize) return 0;
        std::memcpy(out, buffer_, kPublicSize);
        runtime::putLittleEndian16(out + kSize, static_cast<uint16_t>(kPublicSize));
        runtime::putLittleEndian16(out + kDriverExtra, 0);
        return 1;
    }
    return GDevMode::copyTo(out, capacity);
}

// Form numbers count from 1, so that 0 can mean there is no such form: the third form in the
// spooler's list is 3. Names must match exactly.
uint32_t GDevModeNT::findSpoolerForm(const RWWString& name) const {
    const std::vector<GSpoolerForm> forms = owner_->spoolerForms();
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (forms[i].name.str() == name.str()) return static_cast<uint32_t>(i + 1);
    return 0;
}

int GDevModeNT::findSpoolerForm(const RWWString& name, uint32_t& formIndex, int xdpi, int ydpi, int orientation,
                                int check) const {
    const std::vector<GSpoolerForm> forms = owner_->spoolerForms();
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].name.str() != name.str()) continue;
        // Set as soon as the name matches, before the form is tested, so the caller has the number
        // even when the answer is 0. The first form of that name decides; without one `formIndex`
        // is not written.
        formIndex = static_cast<uint32_t>(i + 1);
        return owner_->formFits(forms[i], xdpi, ydpi, orientation, check);
    }
    return 0;
}

int GDevModeNT::findSpoolerFormForDevMode(const RWWString& name, uint32_t& formIndex, int check) const {
    const int orientation = getS16(buffer_ + kOrientation) == kLandscape ? 90 : 0;
    return findSpoolerForm(name, formIndex, xResolution(), yResolution(), orientation, check);
}

void GDevModeNT::settingsToDevMode(GAttributeComposite* s, uint8_t* dm) {
    // The base class goes first, because the default source it writes decides below whether a form
    // name belongs in the DEVMODE.
    GDevMode::settingsToDevMode(s, dm);
    int16_t paper = 0;
    uint16_t form = 0;
    const std::vector<GSpoolerForm> forms = owner_->spoolerForms();
    // The form number counts from 1 and must lie within the spooler's list before it is used as an
    // index: with 5 forms, 1 to 5 pass and 5 reads forms[4].
    if (getS16(dm + kDefaultSource) == kFormSource && findValue(s, driver::kAttrPaperId, paper) &&
        data_->formForPaperId(paper, form) && form >= 1 && form <= forms.size()) {
        putWide(dm + kFormName, forms[form - 1].name);
        setField(dm, kFieldFormName, true);
    } else {
        // The old name may remain in the buffer, but without the bit it does not count.
        setField(dm, kFieldFormName, false);
    }
}

void GDevModeNT::devModeToSettings(const GDevModeView& dm, GAttributeComposite* s) {
    // The base class sets the paper from the paper size field first; a form name given with the
    // form source then replaces that choice.
    GDevMode::devModeToSettings(dm, s);
    if (dm.field(kDefaultSource) == kFormSource && dm.has(kFieldFormName)) {
        // A printer that takes any size (915) has its forms looked up
        // without the size check.
        int16_t paper = 0;
        uint32_t form = 0;
        const int check = framework::valueOr(data_->printerConfiguration(), kFormSizeUnchecked, 0) == 0 ? 1 : 0;
        // The paper lookup runs only when the form was found and fits, so `form` then holds a real
        // number. If either step fails, the default paper is used.
        if (!findSpoolerFormForDevMode(dm.wideText(kFormName), form, check) ||
            !data_->paperIdForForm(static_cast<uint16_t>(form), paper))
            paper = data_->defaultPaperId();
        putValue(s, driver::kAttrPaperId, paper, driver::kDocumentGroup);
    }
}
