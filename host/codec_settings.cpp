/*
 * Reads a tagged settings stream into a tree of records that hold offsets into bytes_, then looks
 * up or changes one setting by group id and setting id. A successful read() has to come first,
 * since the lookups walk root_, which is empty until then. An edit passes from setValue or
 * setText, which encode the new record, through put, which picks the place, to splice, which
 * corrects the enclosing lengths, swaps the bytes and calls read() again because offsets past the
 * edit have moved.
 */
#include "codec_settings.h"

namespace devmode {

namespace {

constexpr std::size_t kSignatureLength = 20;
constexpr char kSignatureByte = 0x73;
// Bounds the recursion of container(), and so that of findGroup and enclosing, which walk the tree
// it built. The root is at depth 0.
constexpr int kMaxDepth = 64;

constexpr uint8_t kEnd = 0;
constexpr uint8_t kComposite = 1;
constexpr uint8_t kState = 2;
constexpr uint8_t kValue = 3;
constexpr uint8_t kColorSmart = 4;
constexpr uint8_t kRange = 5;
constexpr uint8_t kDisplayString = 6;
constexpr uint8_t kString = 7;
constexpr uint8_t kFormToTray = 8;
constexpr uint8_t kEnum = 9;
constexpr uint8_t kCustomSize = 11;
constexpr uint8_t kFontLists = 12;
constexpr uint8_t kAssociations = 15;
constexpr uint8_t kMappings = 16;
constexpr uint8_t kSmallValue = 110;
constexpr int16_t kLargestSmallValue = 20;

// Field sizes of the compact mode.
constexpr std::size_t kTag = 1, kVersion = 2, kId = 2, kLength = 2, kWord = 2;
// 11 bytes: every association has this one size, so leaf() can step over it without reading its
// fields.
constexpr std::size_t kFormToTrayAssociation = kTag + kVersion + kId + 3 * kWord;

// Containers whose children are settings (the others are skipped whole).
bool settingsContainer(uint8_t tag) { return tag == kComposite || tag == kState || tag == kEnum; }
bool anyContainer(uint8_t tag) {
    return settingsContainer(tag) || tag == kFontLists || tag == kAssociations || tag == kMappings;
}
bool valueTag(uint8_t tag) { return tag == kValue || (tag >= kSmallValue && tag <= kSmallValue + kLargestSmallValue); }

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

}  // namespace

bool isCodecStream(const std::string& bytes) {
    if (bytes.size() < kSignatureLength) return false;
    for (std::size_t i = 0; i < kSignatureLength; ++i)
        if (bytes[i] != kSignatureByte) return false;
    return true;
}

// Each byte goes through uint8_t first, or a char of 0x80 and up could sign-extend into the
// result: the bytes AC 03 give 0x03AC, 940. Callers check the range with has() beforehand.
uint16_t CodecSettings::u16(std::size_t at) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes_[at]) | (static_cast<uint8_t>(bytes_[at + 1]) << 8));
}

uint32_t CodecSettings::u32(std::size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }

bool CodecSettings::read() {
    root_ = Record();
    if (!isCodecStream(bytes_)) return false;
    std::size_t at = kSignatureLength;
    // The root has to end exactly at the stream's last byte, so trailing bytes are refused too.
    return container(at, root_, 0) && at == bytes_.size();
}

// On success moves `at` past the container; on failure the whole read fails. An empty root shows
// the arithmetic: its tag is at 20 and L at 25, L is 4 (two bytes of L, the end byte, plus 1), so
// the end byte is at 27 and `end` is 28.
bool CodecSettings::container(std::size_t& at, Record& out, int depth) {
    if (depth > kMaxDepth || !has(at, kTag + kVersion + kId + kLength)) return false;
    out.tag = static_cast<uint8_t>(bytes_[at]);
    if (!anyContainer(out.tag)) return false;
    out.begin = at;
    out.id = u16(at + kTag + kVersion);
    out.lengthAt = at + kTag + kVersion + kId;
    const std::size_t length = u16(out.lengthAt);
    // The least container: its length field and end byte, plus 1.
    if (length < kLength + 2 || !has(out.lengthAt, length - 1)) return false;
    out.end = out.lengthAt + length - 1;
    if (bytes_[out.end - 1] != kEnd) return false;
    at = out.lengthAt + kLength;
    // Other containers keep no children: their length alone carries `at` over them, and only their
    // end byte is checked.
    if (settingsContainer(out.tag)) {
        while (at < out.end - 1) {
            Record child;
            const uint8_t tag = static_cast<uint8_t>(bytes_[at]);
            if (!(anyContainer(tag) ? container(at, child, depth + 1) : leaf(at, child))) return false;
            out.children.push_back(std::move(child));
        }
        // A child is checked against the stream's size, not its parent's, so one running over the
        // parent's end byte shows up here.
        if (at != out.end - 1) return false;
    }
    at = out.end;
    return true;
}

// Finds where a leaf ends from its tag alone, as leaves carry no total length. An unknown tag
// therefore fails the read: there is no telling where the next record starts.
bool CodecSettings::leaf(std::size_t& at, Record& out) {
    out.tag = static_cast<uint8_t>(bytes_[at]);
    out.begin = at;
    // The codec's text: a 32-bit length and its bytes.
    const auto text = [&](std::size_t& p) {
        if (!has(p, 4)) return false;
        const std::size_t n = u32(p);
        if (!has(p + 4, n)) return false;
        p += 4 + n;
        return true;
    };
    std::size_t p = at + kTag;
    const std::size_t versioned = kTag + kVersion;
    if (valueTag(out.tag) || out.tag == kString) {
        if (!has(p, kId)) return false;
        out.id = u16(p);
        p += kId;
        if (out.tag == kValue) p += kWord;
        if (out.tag == kString) {
            if (!has(p, kWord)) return false;
            p += kWord + u16(p);
        }
    } else {
        if (!has(at, versioned + kId)) return false;
        out.id = u16(at + versioned);
        p = at + versioned + kId;
        switch (out.tag) {
        case kColorSmart: p += 6; break;
        case kRange: p += 4 * kWord; break;
        case kDisplayString:
            if (!text(p)) return false;
            p += kWord;
            if (!text(p)) return false;
            break;
        case kFormToTray:
            p += 2 * kWord;
            for (;;) {
                if (!has(p, 1)) return false;
                if (bytes_[p] == kEnd) {
                    ++p;
                    break;
                }
                p += kFormToTrayAssociation;
            }
            break;
        case kCustomSize:
            p += kWord;
            if (!text(p)) return false;
            p += kWord + 8;
            break;
        default: return false;
        }
    }
    // Fixed-size steps above move p unchecked; this test catches them. Reads on the way are
    // guarded by has(), which also fails once p is past the end.
    if (p > bytes_.size()) return false;
    out.end = p;
    at = p;
    return true;
}

// Ids are 16-bit in the stream, so only the low half of `id` is compared: 0x103AC finds group 940.
// A container is tried before its children.
const CodecSettings::Record* CodecSettings::findGroup(const Record& r, uint32_t id) const {
    if (settingsContainer(r.tag) && r.id == (id & 0xFFFF)) return &r;
    for (const Record& child : r.children)
        if (const Record* found = findGroup(child, id)) return found;
    return nullptr;
}

bool CodecSettings::value(uint32_t group, uint32_t id, int16_t& out) const {
    const Record* g = findGroup(root_, group);
    if (!g) return false;
    for (const Record& child : g->children)
        if (valueTag(child.tag) && child.id == (id & 0xFFFF)) {
            // A kValue leaf holds its value after tag and id, at begin + 3; a small one is its own
            // tag, so 115 reads as 5.
            out = child.tag == kValue ? static_cast<int16_t>(u16(child.begin + kTag + kId))
                                      : static_cast<int16_t>(child.tag - kSmallValue);
            return true;
        }
    return false;
}

// Collects the containers whose bytes surround `at`. Both comparisons are strict: a container that
// ends at `at` or begins there is a neighbour, and its length must stay as it is.
void CodecSettings::enclosing(const Record& r, std::size_t at, std::vector<const Record*>& out) const {
    if (r.lengthAt && r.begin < at && at < r.end) out.push_back(&r);
    for (const Record& child : r.children) enclosing(child, at, out);
}

// Replacing the 3-byte value 5 by the 5-byte value 300 makes delta 2, and the L of the group and
// of each container around it grows by 2. Lengths are patched in a copy, so one that no longer
// fits 16 bits returns with bytes_ unchanged.
bool CodecSettings::splice(std::size_t begin, std::size_t end, const std::string& with, std::string& why) {
    std::vector<const Record*> holders;
    enclosing(root_, end, holders);
    const long delta = static_cast<long>(with.size()) - static_cast<long>(end - begin);
    std::string changed = bytes_;
    for (const Record* r : holders) {
        const long length = static_cast<long>(u16(r->lengthAt)) + delta;
        if (length < static_cast<long>(kLength + 2) || length > 0xFFFF) {
            why = "the job's settings do not fit the DEVMODE's private settings";
            return false;
        }
        changed[r->lengthAt] = static_cast<char>(length & 0xFF);
        changed[r->lengthAt + 1] = static_cast<char>(length >> 8);
    }
    changed.replace(begin, end - begin, with);
    bytes_ = std::move(changed);
    if (!read()) {
        why = "the printer's DEVMODE holds private settings that cannot be read";
        return false;
    }
    return true;
}

// `text` keeps the two kinds apart: a string is never replaced by a value of the same id. Both
// value forms count as one kind, so a small value can give way to a long one.
bool CodecSettings::put(uint32_t group, uint32_t id, bool text, const std::string& record, std::string& why) {
    const Record* g = findGroup(root_, group);
    if (!g) {
        why = "the printer's DEVMODE holds no settings group " + std::to_string(group);
        return false;
    }
    for (const Record& child : g->children)
        if ((text ? child.tag == kString : valueTag(child.tag)) && child.id == (id & 0xFFFF))
            return splice(child.begin, child.end, record, why);
    // Added after the group's last child, before its end byte.
    return splice(g->end - 1, g->end - 1, record, why);
}

// Values 0 to 20 take the short form, 5 becoming tag 115 and the id; others, negatives included,
// are written as 16 bits, -1 as FFFF.
bool CodecSettings::setValue(uint32_t group, uint32_t id, int16_t value, std::string& why) {
    std::string record;
    if (value >= 0 && value <= kLargestSmallValue) {
        record += static_cast<char>(kSmallValue + value);
        put16(record, static_cast<uint16_t>(id));
    } else {
        record += static_cast<char>(kValue);
        put16(record, static_cast<uint16_t>(id));
        put16(record, static_cast<uint16_t>(value));
    }
    return put(group, id, false, record, why);
}

bool CodecSettings::setText(uint32_t group, uint32_t id, const std::string& text, std::string& why) {
    // The stored length counts the terminator, so 65534 characters are the most its 16 bits can
    // state.
    if (text.size() >= 0xFFFF) {
        why = "the text is too long for a setting";
        return false;
    }
    std::string record(1, static_cast<char>(kString));
    put16(record, static_cast<uint16_t>(id));
    put16(record, static_cast<uint16_t>(text.size() + 1));
    record += text;
    record += '\0';
    return put(group, id, true, record, why);
}

}  // namespace devmode
