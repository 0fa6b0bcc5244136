#include "job_devmode.h"

#include "codec_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zlib.h>

namespace devmode {

namespace {

constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kLargestPrinterInfo = 1024 * 1024;

uint16_t get16(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void put16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const Bytes& b, std::size_t at) { return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16); }
void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void setField(Bytes& b, std::size_t at, int16_t value, uint32_t bit) {
    put16(b, at, static_cast<uint16_t>(value));
    put32(b, kFields, get32(b, kFields) | bit);
}

Bytes publicDevMode(const std::u16string& deviceName) {
    Bytes b(kPublicSize, 0);
    put16(b, kSpecVersion, kSpecVersionValue);
    put16(b, kSize, static_cast<uint16_t>(kPublicSize));
    setDeviceName(b, deviceName);
    return b;
}

int16_t duplexValue(job::Duplex duplex, bool landscape) {
    switch (duplex) {
    case job::Duplex::Long: return landscape ? kDuplexHorizontal : kDuplexVertical;
    case job::Duplex::Short: return landscape ? kDuplexVertical : kDuplexHorizontal;
    default: return kSimplex;
    }
}

// --- The driver's private settings -----------------------------------------------------------

// Offsets in the private part (from dmSize) and the bounds of its blob.
constexpr std::size_t kBlobLengthField = 46;
constexpr std::size_t kBlobRoomField = 48;
constexpr std::size_t kBlobStart = 50;
constexpr std::size_t kBlobRoom = 902;
constexpr std::size_t kExpandedLimit = 4096;
constexpr uint32_t kDocumentSettings = 362;
constexpr const char* kValueClass = ":763";
// A string attribute's record: the value attribute's fields with the text's
// length in place of the value, then the quoted text.
constexpr const char* kTextClass = ":776";
// A record's fields: the id is the second, a composite's child count and
// a value attribute's value the seventh.
constexpr std::size_t kIdField = 1;
constexpr std::size_t kLastField = 6;
constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kTextField = 7;
constexpr std::size_t kLongestText = 63;
constexpr int kMaxDepth = 64;

struct Token {
    std::size_t begin = 0, end = 0;
};

struct Record {
    std::size_t classToken = 0;
    std::vector<std::size_t> fields;  // token indices
    std::vector<Record> children;
    std::size_t closeToken = 0;
};

class SettingsText {
public:
    explicit SettingsText(std::string text) : text_(std::move(text)) {}

    // Splits the text into tokens and reads its one record; false when it
    // is not an object stream of records.
    bool read() {
        if (!tokenize()) return false;
        std::size_t at = 0;
        return record(at, root_, 0) && at == tokens_.size();
    }
    std::string token(std::size_t index) const {
        return text_.substr(tokens_[index].begin, tokens_[index].end - tokens_[index].begin);
    }
    // The composite record with that id whose stated child count is right.
    Record* group(uint32_t id) { return findGroup(root_, std::to_string(id)); }
    // The value attribute with that id among the group's children.
    const Record* valueIn(const Record& group, uint32_t id) const {
        for (const Record& child : group.children)
            if (isValue(child) && token(child.fields[kIdField]) == std::to_string(id)) return &child;
        return nullptr;
    }
    // The string attribute with that id among the group's children.
    const Record* textIn(const Record& group, uint32_t id) const {
        for (const Record& child : group.children)
            if (isText(child) && token(child.fields[kIdField]) == std::to_string(id)) return &child;
        return nullptr;
    }
    // Any string attribute of the tree.
    const Record* anyTextIn(const Record& r) const {
        if (isText(r)) return &r;
        for (const Record& child : r.children)
            if (const Record* found = anyTextIn(child)) return found;
        return nullptr;
    }
    const Record& root() const { return root_; }
    const Record* anyValueIn(const Record& group) const {
        for (const Record& child : group.children)
            if (isValue(child)) return &child;
        return nullptr;
    }
    // Replacements, applied from the end of the text.
    void replace(std::size_t begin, std::size_t end, std::string with) {
        edits_.push_back({begin, end, std::move(with)});
    }
    // A token that touches its neighbour ("11\\x" is the tokens 11 and
    // \\x) is set apart from it, so that the new text does not run into
    // the neighbour and read back as one token with it.
    void replaceToken(std::size_t index, std::string with) {
        const Token& t = tokens_[index];
        if (t.begin > 0 && !space(text_[t.begin - 1])) with.insert(0, "\n");
        if (t.end < text_.size() && !space(text_[t.end])) with += "\n";
        replace(t.begin, t.end, std::move(with));
    }
    const Token& at(std::size_t index) const { return tokens_[index]; }
    std::string result() {
        // From the end; where a record is added right where the token that
        // follows it starts (nothing between them), the token is replaced
        // first, so that the addition goes in before it and is not cut.
        std::sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
            return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
        });
        std::string out = text_;
        for (const Edit& e : edits_) out.replace(e.begin, e.end - e.begin, e.with);
        return out;
    }

private:
    struct Edit {
        std::size_t begin, end;
        std::string with;
    };

    bool isText(const Record& r) const {
        return token(r.classToken) == kTextClass && r.fields.size() == kFieldCount + 1 && r.children.empty() &&
               text_[tokens_[r.fields[kTextField]].begin] == '"';
    }
    bool isValue(const Record& r) const {
        return token(r.classToken) == kValueClass && r.fields.size() == kFieldCount && r.children.empty();
    }
    static bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0'; }
    static bool ends(char c) { return space(c) || c == '\\' || c == '"' || c == ':'; }

    bool tokenize() {
        std::size_t i = 0;
        while (i < text_.size()) {
            if (space(text_[i])) {
                ++i;
                continue;
            }
            const std::size_t begin = i;
            if (text_.compare(i, 2, "\\[") == 0 || text_.compare(i, 2, "\\]") == 0) {
                i += 2;
            } else if (text_[i] == '"') {
                for (++i; i < text_.size() && text_[i] != '"'; ++i)
                    if (text_[i] == '\\') ++i;
                if (i >= text_.size()) return false;
                ++i;
            } else {
                for (++i; i < text_.size() && !ends(text_[i]); ++i) {
                }
            }
            tokens_.push_back({begin, i});
        }
        return !tokens_.empty();
    }
    bool is(std::size_t index, const char* text) const { return index < tokens_.size() && token(index) == text; }
    bool startsRecord(std::size_t index) const { return text_[tokens_[index].begin] == ':'; }
    bool record(std::size_t& at, Record& out, int depth) {
        if (depth > kMaxDepth || at >= tokens_.size() || !startsRecord(at)) return false;
        out.classToken = at++;
        if (!is(at, "\\[")) return false;
        ++at;
        while (at < tokens_.size() && !is(at, "\\]")) {
            if (startsRecord(at)) {
                out.children.emplace_back();
                if (!record(at, out.children.back(), depth + 1)) return false;
            } else {
                out.fields.push_back(at++);
            }
        }
        if (at >= tokens_.size()) return false;
        out.closeToken = at++;
        return true;
    }
    Record* findGroup(Record& r, const std::string& id) {
        if (r.fields.size() >= kFieldCount && token(r.fields[kIdField]) == id &&
            token(r.fields[kLastField]) == std::to_string(r.children.size()))
            return &r;
        for (Record& child : r.children)
            if (Record* found = findGroup(child, id)) return found;
        return nullptr;
    }

    std::string text_;
    std::vector<Token> tokens_;
    std::vector<Edit> edits_;
    Record root_;
};

// Where the private part's blob starts, its room and its length; false when
// the DEVMODE has none.
bool privateBlob(const Bytes& b, std::size_t& start, std::size_t& room, std::size_t& length) {
    if (b.size() < kPublicSize) return false;
    const std::size_t privateStart = get16(b, kSize);
    const std::size_t privateEnd = std::min<std::size_t>(b.size(), privateStart + get16(b, kDriverExtra));
    if (privateStart < kPublicSize || privateStart + kBlobStart > privateEnd) return false;
    start = privateStart + kBlobStart;
    room = std::min<std::size_t>({kBlobRoom, get16(b, privateStart + kBlobRoomField), privateEnd - start});
    length = get16(b, privateStart + kBlobLengthField);
    return length > 0 && length <= room;
}

// The private settings expanded, in either stored form.
bool expandBlob(const Bytes& b, std::string& bytes) {
    std::size_t start = 0, room = 0, length = 0;
    if (!privateBlob(b, start, room, length)) return false;
    std::vector<uint8_t> out(kExpandedLimit);
    uLongf produced = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &produced, b.data() + start, static_cast<uLong>(length)) != Z_OK) return false;
    bytes.assign(reinterpret_cast<const char*>(out.data()), produced);
    return !bytes.empty();
}

// The private settings as object-stream text.
bool expandSettings(const Bytes& b, std::string& text) { return expandBlob(b, text) && text[0] == ':'; }

// The private settings in the compact tagged form (a printer keeping its
// settings so), read.
bool expandCodec(const Bytes& b, std::optional<CodecSettings>& codec) {
    std::string bytes;
    if (!expandBlob(b, bytes) || !isCodecStream(bytes)) return false;
    codec.emplace(std::move(bytes));
    return codec->read();
}

// Adds an attribute of `sample`'s class to `group`, after its last child:
// `sample`'s fields with the id, the last field and (for a string
// attribute, when `text` is given) the text replaced.
void appendLike(SettingsText& settings, const Record& group, const Record& sample, uint32_t id,
                const std::string& last, const std::string* text = nullptr) {
    std::string added = settings.token(sample.classToken) + "\n\\[";
    for (std::size_t i = 0; i < sample.fields.size(); ++i) {
        const std::string field = i == kIdField             ? std::to_string(id)
                                  : i == kLastField         ? last
                                  : i == kTextField && text ? *text
                                                            : settings.token(sample.fields[i]);
        added += (i == 0 ? "" : "\n") + field;
    }
    added += "\n\\]";
    const std::size_t after = settings.at(group.children.back().closeToken).end;
    settings.replace(after, after, added);
    settings.replaceToken(group.fields[kLastField], std::to_string(group.children.size() + 1));
}

// Packs the changed settings text back into the DEVMODE; false with a
// reason when it no longer fits.
bool storeSettings(Bytes& b, const std::string& changed, std::string& why);

}  // namespace

void setDeviceName(Bytes& b, const std::u16string& name) {
    if (b.size() < kDeviceName + kNameChars * 2) return;
    std::fill(b.begin() + kDeviceName, b.begin() + kDeviceName + kNameChars * 2, 0);
    const std::size_t n = std::min(name.size(), kNameChars - 1);
    for (std::size_t i = 0; i < n; ++i) put16(b, kDeviceName + 2 * i, static_cast<uint16_t>(name[i]));
}

namespace {

// The driver's private part, as the driver writes it and takes it back: its
// header at the start of the part (from dmSize), the model name (the
// driver's name in UTF-8, at most 31 bytes, then zeros) among it.
constexpr std::size_t kDriverPublicSize = 220;
constexpr std::size_t kDriverPrivateSize = 952;
constexpr std::size_t kPrivateTotalField = 0;
constexpr std::size_t kPrivateHeaderField = 2;
constexpr std::size_t kModelNameField = 4;
constexpr std::size_t kModelNameBytes = 32;
constexpr std::size_t kPrivateVersionField = 42;
constexpr std::size_t kPrivateMarkerField = 44;
constexpr uint16_t kPrivateHeaderSize = 46;
constexpr uint16_t kPrivateVersion = 4;
constexpr uint16_t kPrivateMarker = 50;

std::string utf8Of(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The printer's spooler information: its driver's name and its stored
// DEVMODE (the bytes the engine holds for it, none when it has none).
// False when the engine cannot give it.
bool readPrinterInfo(HANDLE printer, std::u16string& driver, Bytes& devMode, bool& hasDevMode) {
    hasDevMode = false;
    devMode.clear();
    DWORD needed = 0;
    EngGetPrinter(printer, kPrinterInfoLevel, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || needed > kLargestPrinterInfo) return false;
    std::vector<uint64_t> buffer((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* start = reinterpret_cast<BYTE*>(buffer.data());
    if (!EngGetPrinter(printer, kPrinterInfoLevel, start, needed, &needed)) return false;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    auto inside = [&](const void* at) {
        const auto* b = static_cast<const BYTE*>(at);
        return b >= start && b < start + needed;
    };
    if (info->pDriverName && inside(info->pDriverName)) {
        const auto* end = reinterpret_cast<const char16_t*>(start + needed);
        for (const char16_t* c = reinterpret_cast<const char16_t*>(info->pDriverName); c < end && *c; ++c) driver += *c;
    }
    const auto* dm = reinterpret_cast<const uint8_t*>(info->pDevMode);
    if (!dm || !inside(dm)) return true;
    // The DEVMODE ends where the strings after it start.
    const uint8_t* dmEnd = start + needed;
    for (const WCHAR* s : {info->pPrinterName, info->pPortName, info->pDriverName, info->pServerName}) {
        const auto* b = reinterpret_cast<const uint8_t*>(s);
        if (s && inside(s) && b > dm && b < dmEnd) dmEnd = b;
    }
    devMode.assign(dm, dmEnd);
    hasDevMode = true;
    return true;
}

}  // namespace

std::size_t statedSize(const Bytes& b) {
    if (b.size() < kPublicSize) return 0;
    return std::size_t{get16(b, kSize)} + get16(b, kDriverExtra);
}

Bytes printerDevMode(HANDLE printer, const std::u16string& deviceName) {
    std::u16string driver;
    Bytes stored;
    bool has = false;
    if (!readPrinterInfo(printer, driver, stored, has) || !has) return publicDevMode(deviceName);
    const std::size_t available = stored.size();
    if (available < kPublicSize) return publicDevMode(deviceName);
    const std::size_t stated = std::size_t{get16(stored, kSize)} + get16(stored, kDriverExtra);
    if (get16(stored, kSize) < kPublicSize || stated > available || stated > kLargest) return publicDevMode(deviceName);
    stored.resize(stated);
    return stored;
}

bool namesDevice(const Bytes& b, const std::u16string& name, std::string& named) {
    std::u16string stored;
    if (b.size() >= kDeviceName + kNameChars * 2)
        for (std::size_t i = 0; i < kNameChars; ++i) {
            const uint16_t c = get16(b, kDeviceName + 2 * i);
            if (c == 0) break;
            stored.push_back(static_cast<char16_t>(c));
        }
    named = utf8Of(stored);
    return stored == name.substr(0, kNameChars - 1);
}

StoredDevMode checkStoredDevMode(HANDLE printer, std::string& driverName) {
    std::u16string driver;
    Bytes dm;
    bool has = false;
    driverName.clear();
    if (!readPrinterInfo(printer, driver, dm, has)) return StoredDevMode::Unreadable;
    driverName = utf8Of(driver);
    if (!has) return StoredDevMode::Fits;
    return checkDevMode(dm, driverName);
}

StoredDevMode checkDevMode(const Bytes& dm, const std::string& driverName) {
    // A DEVMODE too short for its public part, or shorter than it says,
    // is damaged.
    if (dm.size() < kPublicSize || get16(dm, kSize) < kPublicSize) return StoredDevMode::Damaged;
    const std::size_t size = get16(dm, kSize), extra = get16(dm, kDriverExtra);
    if (size + extra > dm.size()) return StoredDevMode::Damaged;
    if (extra == 0) return StoredDevMode::Fits;  // public fields only: the driver's defaults for the rest
    // The driver keeps the private part only when it is its own form and
    // names the printer's driver; else it would print the job with its
    // public fields alone, without a word.
    auto private16 = [&](std::size_t at) { return get16(dm, size + at); };
    if (size != kDriverPublicSize || extra != kDriverPrivateSize || get16(dm, kSpecVersion) != kSpecVersionValue ||
        private16(kPrivateTotalField) != kDriverPublicSize + kDriverPrivateSize ||
        private16(kPrivateHeaderField) != kPrivateHeaderSize || private16(kPrivateVersionField) != kPrivateVersion ||
        private16(kPrivateMarkerField) != kPrivateMarker || private16(kBlobRoomField) != kBlobRoom)
        return StoredDevMode::Damaged;
    uint8_t expected[kModelNameBytes] = {};
    std::memcpy(expected, driverName.data(), std::min(driverName.size(), kModelNameBytes - 1));
    if (std::memcmp(expected, dm.data() + size + kModelNameField, kModelNameBytes - 1) != 0)
        return StoredDevMode::OtherDriver;
    return StoredDevMode::Fits;
}

bool driverSetting(const Bytes& b, uint32_t id, int16_t& value) {
    if (std::optional<CodecSettings> codec; expandCodec(b, codec)) return codec->value(kDocumentSettings, id, value);
    std::string text;
    if (!expandSettings(b, text)) return false;
    SettingsText settings(std::move(text));
    Record* group = settings.read() ? settings.group(kDocumentSettings) : nullptr;
    const Record* found = group ? settings.valueIn(*group, id) : nullptr;
    if (!found) return false;
    value = static_cast<int16_t>(std::strtol(settings.token(found->fields[kLastField]).c_str(), nullptr, 10));
    return true;
}

bool setDriverSetting(Bytes& b, uint32_t id, int16_t value, std::string& why) {
    return setDriverSetting(b, id, value, why, kDocumentSettings);
}

bool setDriverSetting(Bytes& b, uint32_t id, int16_t value, std::string& why, uint32_t groupId) {
    if (std::optional<CodecSettings> codec; expandCodec(b, codec))
        return codec->setValue(groupId, id, value, why) && storeSettings(b, codec->bytes(), why);
    std::string text;
    if (!expandSettings(b, text)) {
        why = kNoPrivateSettings;
        return false;
    }
    SettingsText settings(std::move(text));
    Record* group = settings.read() ? settings.group(groupId) : nullptr;
    const Record* sample = group ? settings.anyValueIn(*group) : nullptr;
    if (!group || !sample) {
        why = "the printer's DEVMODE holds no document settings";
        return false;
    }
    if (const Record* found = settings.valueIn(*group, id)) {
        settings.replaceToken(found->fields[kLastField], std::to_string(value));
    } else {
        // A value attribute like the group's others, after its last child.
        appendLike(settings, *group, *sample, id, std::to_string(value));
    }
    return storeSettings(b, settings.result(), why);
}

bool setDriverText(Bytes& b, uint32_t id, const std::string& value, std::string& why, uint32_t groupId) {
    // The text goes into the settings' text form as it is: nothing there
    // may end or escape its quotes.
    if (value.size() > kLongestText ||
        std::any_of(value.begin(), value.end(), [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
        why = "the text \"" + value + "\" cannot be a setting (at most " + std::to_string(kLongestText) +
              " characters, no quote, backslash or control character)";
        return false;
    }
    if (std::optional<CodecSettings> codec; expandCodec(b, codec))
        return codec->setText(groupId, id, value, why) && storeSettings(b, codec->bytes(), why);
    std::string text;
    if (!expandSettings(b, text)) {
        why = kNoPrivateSettings;
        return false;
    }
    SettingsText settings(std::move(text));
    Record* group = settings.read() ? settings.group(groupId) : nullptr;
    const Record* sample = group ? settings.anyTextIn(settings.root()) : nullptr;
    if (!group || group->children.empty() || !sample) {
        why = "the printer's DEVMODE holds no settings group " + std::to_string(groupId);
        return false;
    }
    const std::string quoted = "\"" + value + "\"";
    if (const Record* found = settings.textIn(*group, id)) {
        settings.replaceToken(found->fields[kLastField], std::to_string(value.size()));
        settings.replaceToken(found->fields[kTextField], quoted);
    } else {
        // A string attribute like the settings' others, after the group's
        // last child.
        appendLike(settings, *group, *sample, id, std::to_string(value.size()), &quoted);
    }
    return storeSettings(b, settings.result(), why);
}

namespace {

bool storeSettings(Bytes& b, const std::string& changed, std::string& why) {
    std::size_t start = 0, room = 0, length = 0;
    privateBlob(b, start, room, length);
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(changed.size())));
    uLongf packedLength = static_cast<uLongf>(packed.size());
    if (changed.size() > kExpandedLimit ||
        compress2(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(changed.data()),
                  static_cast<uLong>(changed.size()), Z_BEST_COMPRESSION) != Z_OK ||
        packedLength > room) {
        why = "the job's settings do not fit the DEVMODE's private settings";
        return false;
    }
    std::memset(b.data() + start, 0, room);
    std::memcpy(b.data() + start, packed.data(), packedLength);
    put16(b, get16(b, kSize) + kBlobLengthField, static_cast<uint16_t>(packedLength));
    return true;
}

}  // namespace

bool applySetting(Bytes& b, const job::Body& setting, std::optional<job::Duplex>& duplex, std::string* error) {
    if (b.size() < kPublicSize) return false;
    const bool landscape = (get32(b, kFields) & kFieldOrientation) && get16(b, kOrientation) == kLandscape;
    if (const auto* paper = std::get_if<job::Paper>(&setting)) {
        setField(b, kPaperSize, paper->form, kFieldPaperSize);
    } else if (const auto* o = std::get_if<job::SetOrientation>(&setting)) {
        const bool turned = o->value == job::Orientation::Landscape;
        setField(b, kOrientation, turned ? kLandscape : kPortrait, kFieldOrientation);
        // The binding edge the job asked for stays with the sheet.
        if (duplex) setField(b, kDuplex, duplexValue(*duplex, turned), kFieldDuplex);
    } else if (const auto* c = std::get_if<job::Copies>(&setting)) {
        // The DEVMODE's field holds 1 to 32767; a count outside the
        // printer's range is refused before any page is sent.
        setField(b, kCopies, static_cast<int16_t>(std::clamp<int32_t>(c->count, 1, job::kMaxCopies)), kFieldCopies);
    } else if (const auto* d = std::get_if<job::SetDuplex>(&setting)) {
        duplex = d->value;
        setField(b, kDuplex, duplexValue(d->value, landscape), kFieldDuplex);
    } else if (const auto* r = std::get_if<job::Resolution>(&setting)) {
        setField(b, kPrintQuality, static_cast<int16_t>(r->dpi), kFieldPrintQuality);
        setField(b, kYResolution, static_cast<int16_t>(r->dpi), kFieldYResolution);
    } else if (const auto* own = std::get_if<job::DriverSetting>(&setting)) {
        std::string why;
        const bool set = own->isText ? setDriverText(b, own->id, own->text, why, own->group)
                                     : setDriverSetting(b, own->id, own->value, why, own->group);
        // The first setting that cannot go in is the one named.
        if (!set && error && error->empty())
            *error = std::string(own->keyword) + ": " + why;
    } else {
        return false;
    }
    return true;
}

bool followDocumentPaper(Bytes& b, std::string& why) {
    // The booklet on (279) and its sheets' paper (280, a paper id): a print
    // dialog sets the second from the document's paper whenever that
    // changes, as no job statement picks another.
    constexpr uint32_t kBookletSetting = 279, kBookletPaperSetting = 280;
    int16_t booklet = 0, paperId = 0;
    if (b.size() < kPublicSize || !(get32(b, kFields) & kFieldPaperSize)) return true;
    if (!driverSetting(b, kBookletSetting, booklet) || booklet == 0) return true;
    if (!job::paperIdForForm(static_cast<int16_t>(get16(b, kPaperSize)), paperId)) return true;
    int16_t now = 0;
    if (driverSetting(b, kBookletPaperSetting, now) && now == paperId) return true;
    return setDriverSetting(b, kBookletPaperSetting, paperId, why);
}

void setQuality(Bytes& b, int16_t quality) {
    if (b.size() < kPublicSize) return;
    setField(b, kPrintQuality, quality, kFieldPrintQuality);
    put32(b, kFields, get32(b, kFields) & ~kFieldYResolution);
}

}  // namespace devmode
