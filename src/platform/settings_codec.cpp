// The record forms of the settings stream. V and I are the version and id
// fields: 16-bit in mode 0 (an id is written as its low 16 bits and read
// back zero-extended), 32-bit in mode 1. A codec string is a 32-bit length
// and that many bytes, no terminator.
//
// Containers: tag, V (1), I, L, children, end byte 0.
//   1 GAttributeComposite, 2 GState, 9 GEnumAttribute,
//   12 GDeviceFontListComposite, 15 MAssociationList, 16 GResourceMappingList.
// Leaves (V is 1 unless stated):
//   110..130 value attribute of value tag - 110: I
//   3   any other value attribute: I, value (i16)
//   4   colour-smart attribute: V, I, six bytes t0r0 t0r1 t1r0 t1r1 t2r0 t2r1
//   5   range attribute: V, I, maximum, minimum, step, value (i16 each)
//   6   display-string attribute: V, I, text, resource id (u16), second text
//   7   string attribute: I, n (u16) = length + 1, the text and a 0
//   8   form-to-tray database: V, I, default code, default form (16-bit),
//       association records (tag 10: V, I, tray, code, form), end byte 0
//   11  custom media size: V, I, paper id (16-bit), name, unit (u16),
//       width, height (32-bit)
//   14  font list (in 12 only): V = 3, the list as an object record
//   17  association (in 15 only): V, I, key (16-bit value of the key),
//       kind (16-bit), then 0 text / 1 value (i16) / 2 selection text /
//       9 the value as an object record
//   18  resource mapping (in 16 only): V, I, external id (u16), internal
//       id (i16), value (32-bit)
#include "platform/settings_codec.h"

#include <unordered_map>
#include <vector>

#include "classlib/cstring.h"
#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "driver/printer_data.h"
#include "fonts/device_font_list.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/color_smart_attribute.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/display_string_attribute.h"
#include "framework/enum_attribute.h"
#include "framework/form_to_tray_association.h"
#include "framework/form_to_tray_database.h"
#include "framework/object_iterator.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/state.h"
#include "platform/os_factory.h"
#include "platform/platform_ids.h"

namespace {

// --- Tags -----------------------------------------------------------------------------------

constexpr uint8_t kEndByte = 0;
constexpr uint8_t kTagAttributeComposite = 1;
constexpr uint8_t kTagState = 2;
constexpr uint8_t kTagValue = 3;
constexpr uint8_t kTagColorSmart = 4;
constexpr uint8_t kTagRange = 5;
constexpr uint8_t kTagDisplayString = 6;
constexpr uint8_t kTagString = 7;
constexpr uint8_t kTagFormToTrayDatabase = 8;
constexpr uint8_t kTagEnum = 9;
constexpr uint8_t kTagFormToTrayAssociation = 10;
constexpr uint8_t kTagCustomMediaSize = 11;
constexpr uint8_t kTagFontListComposite = 12;
constexpr uint8_t kTagFontList = 14;
constexpr uint8_t kTagAssociationList = 15;
constexpr uint8_t kTagMappingList = 16;
constexpr uint8_t kTagAssociation = 17;
constexpr uint8_t kTagMapping = 18;
// Value attributes of 0..20 carry their value in the tag.
constexpr uint8_t kTagSmallValue = 110;
constexpr int16_t kLargestSmallValue = 20;

constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kFontListVersion = 3;

// Association value kinds.
constexpr uint16_t kAssociationText = 0;
constexpr uint16_t kAssociationValue = 1;
constexpr uint16_t kAssociationSelection = 2;
constexpr uint16_t kAssociationObject = 9;

// --- Ids the template and the reading rules name --------------------------------------------

constexpr uint32_t kTemplateRootId = 0;
constexpr uint32_t kOpenGroupId = 1101;
constexpr uint32_t kExtraGroupId = 0x4000005C;
constexpr uint32_t kExtraSeedId = 375;
constexpr uint32_t kExtraTextId = 376;
constexpr uint32_t kExtraValueId = 1121;
constexpr uint32_t kTextSettingsId = 380;
constexpr uint32_t kUserFormSlotId = objectid::kUserFormId;
constexpr uint32_t kAlwaysAcceptedId = 0x40000018;
constexpr uint32_t kTextListId = 314;
constexpr uint32_t kClosedGroupId = 63;
// The job's document and page settings, and the layout (N-up) group.
constexpr uint32_t kDocumentGroupId = 362;
constexpr uint32_t kPageGroupId = 363;
constexpr uint32_t kLayoutGroupId = 329;
// Groups of the settings root that mode 0 always takes from the template.
constexpr uint32_t kTemplateOnlyIds[] = {platform::kDeviceGroup, platform::kJobProfilesGroup, platform::kModulesGroup,
                                         platform::kTemplateOnlyGroup};

// The text settings group 380: two empty texts, a font name, then values.
constexpr uint32_t kTextSettingsNameId = 384;
constexpr uint32_t kTextSettingsEmptyTexts[] = {kTextSettingsNameId, 385};
constexpr uint32_t kTextSettingsFontId = 386;
constexpr const char* kTextSettingsFont = "Arial";
struct IdValue {
    uint32_t id;
    int16_t value;
};
constexpr IdValue kTextSettingsValues[] = {{387, 0}, {388, 0}, {389, 0}, {390, 20}, {392, 0},
                                           {393, 0}, {394, 0}, {396, 0}, {397, 0},  {403, 0},
                                           {398, 0}, {399, 0}, {400, 0}, {1112, 0}};
// A job's choice of one of the printer's named text settings (a watermark),
// the job settings' group 379, and the name it chooses by.
constexpr uint32_t kTextChoiceId = 379;
constexpr uint32_t kTextChoiceNameId = 383;

// --- Writing --------------------------------------------------------------------------------

class Writer {
public:
    Writer(RWvostream& stream, GStreamHolder& holder, bool compact)
        : s_(stream), holder_(holder), compact_(compact) {}

    bool container(const GObject& object) {
        const uint8_t tag = containerTag(object.typeCode());
        if (!tag) return false;
        byte(tag);
        versionAndId(kRecordVersion, object.id());
        const uint64_t lengthAt = holder_.position();
        u16(0);
        // Every record opened is closed, also when a child ends the walk.
        GOwnedIterator it(const_cast<GObject&>(object).createIterator());
        bool complete = it != nullptr;
        while (complete && it->advance()) {
            GObject* child = it->current();
            complete = child && s_.good() && record(*child);
        }
        it.reset();
        const uint64_t end = holder_.position();
        // A record longer than its 16-bit length fails; its length is left
        // 0, which a reader takes for a damaged record, never for a shorter one.
        const uint64_t length = end >= lengthAt ? end - lengthAt + 2 : UINT64_MAX;
        const bool fits = length <= 0xFFFF;
        if (!holder_.seek(lengthAt)) return false;
        u16(fits ? static_cast<uint16_t>(length) : 0);
        if (!holder_.seek(end)) return false;
        byte(kEndByte);
        return complete && fits && s_.good();
    }

private:
    static uint8_t containerTag(RWCollectableId kind) {
        switch (kind) {
            case classid::GAttributeComposite: return kTagAttributeComposite;
            case classid::GState: return kTagState;
            case classid::GEnumAttribute: return kTagEnum;
            case classid::GDeviceFontListComposite: return kTagFontListComposite;
            case classid::MAssociationList: return kTagAssociationList;
            case classid::GResourceMappingList: return kTagMappingList;
            default: return 0;
        }
    }

    // One child record chosen by its type code; false for a kind the codec
    // cannot write or a length beyond its field.
    bool record(const GObject& child) {
        const RWCollectableId kind = child.typeCode();
        if (containerTag(kind)) return container(child);
        switch (kind) {
            case classid::GRangeAttribute: return range(child);
            case classid::GValueAttribute: return value(child);
            case classid::MPersistentAssociation: return association(child);
            case classid::GCustomMediaSize: return customSize(child);
            case classid::GStringAttribute: return string(child);
            case classid::GDisplayStringAttribute: return displayString(child);
            case classid::GColorSmartAttribute: return colorSmart(child);
            case classid::GDeviceFontList: return fontList(child);
            case classid::GResourceMapping: return mapping(child);
            case classid::GFormToTrayDatabase: return formToTray(child);
            default: return false;
        }
    }

    template <class T>
    static const T* as(const GObject& o) {
        return dynamic_cast<const T*>(&o);
    }

    bool range(const GObject& o) {
        const auto* r = as<GRangeAttribute>(o);
        if (!r) return false;
        byte(kTagRange);
        versionAndId(kRecordVersion, r->id());
        i16(r->maximum());
        i16(r->minimum());
        i16(r->step());
        i16(r->value());
        return true;
    }

    bool value(const GObject& o) {
        const auto* v = as<GValueAttribute>(o);
        if (!v) return false;
        if (v->value() >= 0 && v->value() <= kLargestSmallValue) {
            byte(static_cast<uint8_t>(kTagSmallValue + v->value()));
            id(v->id());
        } else {
            byte(kTagValue);
            id(v->id());
            i16(v->value());
        }
        return true;
    }

    bool association(const GObject& o) {
        const auto* a = as<MPersistentAssociation>(o);
        const auto* key = a ? dynamic_cast<const GValueAttribute*>(a->key()) : nullptr;
        if (!key || !a->value()) return false;
        const GObject* v = a->value();
        byte(kTagAssociation);
        versionAndId(kRecordVersion, a->id());
        i16(key->value());
        if (v->isA() == classid::GStringAttribute) {
            u16(kAssociationText);
            text(static_cast<const GStringAttribute*>(v)->value());
        } else if (v->isA() == classid::GValueAttribute) {
            u16(kAssociationValue);
            i16(static_cast<const GValueAttribute*>(v)->value());
        } else if (v->isA() == classid::GSelectionString) {
            u16(kAssociationSelection);
            text(static_cast<const GSelectionString*>(v)->string());
        } else {
            u16(kAssociationObject);
            recursiveSaveOn(s_, v);
        }
        return true;
    }

    bool customSize(const GObject& o) {
        const auto* c = as<GCustomMediaSize>(o);
        if (!c) return false;
        uint32_t width = 0, height = 0;
        c->rawSize(width, height);
        byte(kTagCustomMediaSize);
        versionAndId(kRecordVersion, c->id());
        i16(c->paperId());
        text(c->name());
        u16(static_cast<uint16_t>(c->unit()));
        u32(width);
        u32(height);
        return true;
    }

    bool string(const GObject& o) {
        const auto* t = as<GStringAttribute>(o);
        if (!t) return false;
        const std::size_t length = t->value().length();
        // n counts the terminator and must fit its 16 bits.
        if (length >= 0xFFFF) return false;
        byte(kTagString);
        id(t->id());
        u16(static_cast<uint16_t>(length + 1));
        if (length) s_.put(t->value().data(), length);
        byte(0);
        return true;
    }

    bool displayString(const GObject& o) {
        const auto* d = as<GDisplayStringAttribute>(o);
        if (!d) return false;
        byte(kTagDisplayString);
        versionAndId(kRecordVersion, d->id());
        text(d->displayString().text());
        u16(d->displayString().resourceId());
        text(d->displayString().secondText());
        return true;
    }

    bool colorSmart(const GObject& o) {
        const auto* c = as<GColorSmartAttribute>(o);
        if (!c) return false;
        byte(kTagColorSmart);
        versionAndId(kRecordVersion, c->id());
        for (int type = 0; type < framework::kColorSmartObjectTypes; ++type) {
            for (int row = 0; row < framework::kColorSmartRows; ++row) {
                uint8_t setting = 0;
                c->setting(type, row, setting);
                byte(setting);
            }
        }
        return true;
    }

    bool fontList(const GObject& o) {
        byte(kTagFontList);
        version(kFontListVersion);
        recursiveSaveOn(s_, &o);
        return true;
    }

    bool mapping(const GObject& o) {
        const auto* m = as<GResourceMapping>(o);
        if (!m) return false;
        byte(kTagMapping);
        versionAndId(kRecordVersion, m->id());
        u16(m->externalId());
        i16(m->internalId());
        u32(m->value());
        return true;
    }

    bool formToTray(const GObject& o) {
        const auto* d = as<GFormToTrayDatabase>(o);
        if (!d) return false;
        byte(kTagFormToTrayDatabase);
        versionAndId(kRecordVersion, d->id());
        i16(d->defaultCode());
        i16(d->defaultForm());
        const GAttributeComposite& list = d->associations();
        for (uint32_t i = 0; i < list.entries(); ++i) {
            const auto* a = dynamic_cast<const GFormToTrayAssociation*>(list.at(i));
            if (!a) continue;
            byte(kTagFormToTrayAssociation);
            versionAndId(kRecordVersion, a->id());
            i16(a->tray());
            i16(a->code());
            i16(a->form());
        }
        byte(kEndByte);
        return true;
    }

    // --- Fields.
    void byte(uint8_t b) { s_ << static_cast<unsigned char>(b); }
    void u16(uint16_t v) { s_ << static_cast<unsigned short>(v); }
    void i16(int16_t v) { s_ << static_cast<short>(v); }
    void u32(uint32_t v) { s_ << static_cast<unsigned>(v); }
    void version(uint32_t v) { compact_ ? u16(static_cast<uint16_t>(v)) : u32(v); }
    void id(uint32_t v) { compact_ ? u16(static_cast<uint16_t>(v & 0xFFFF)) : u32(v); }
    void versionAndId(uint32_t v, uint32_t i) {
        version(v);
        id(i);
    }
    void text(const RWCString& t) {
        if (t.length() > UINT32_MAX) {
            s_.setFail();
            return;
        }
        u32(static_cast<uint32_t>(t.length()));
        if (t.length()) s_.put(t.data(), t.length());
    }

    RWvostream& s_;
    GStreamHolder& holder_;
    bool compact_;
};

// --- Reading --------------------------------------------------------------------------------

// What the template holds under one node: type code by id, and whether the
// stream supplied that id.
class IdTable {
public:
    struct Entry {
        RWCollectableId typeCode = 0;
        bool known = false;
        bool seen = false;
    };

    void add(uint32_t id, RWCollectableId typeCode) {
        Entry& e = entries_[id];
        e.typeCode = typeCode;
        e.known = true;
        e.seen = false;
    }
    bool holds(uint32_t id, RWCollectableId typeCode) const {
        auto it = entries_.find(id);
        return it != entries_.end() && it->second.known && it->second.typeCode == typeCode;
    }
    bool knows(uint32_t id) const {
        auto it = entries_.find(id);
        return it != entries_.end() && it->second.known;
    }
    void markSeen(uint32_t id) { entries_[id].seen = true; }
    bool seen(uint32_t id) const {
        auto it = entries_.find(id);
        return it != entries_.end() && it->second.seen;
    }

private:
    std::unordered_map<uint32_t, Entry> entries_;
};

class Reader {
public:
    // Positions come from the stream itself, so a holder that cannot tell
    // them never misleads a skip.
    Reader(RWvistream& stream, bool compact) : s_(stream), compact_(compact) {}

    GObject* top(GAttributeComposite& templateRoot) {
        uint8_t tag = 0;
        if (!byte(tag)) return nullptr;
        switch (tag) {
            case kTagFontListComposite: return fontListComposite();
            case kTagMappingList: return mappingList();
            case kTagAssociationList: return associationList();
            default: return subtree(tag, templateRoot, 0);
        }
    }

private:
    // A settings subtree checked against the template node below `parent`
    // with the record's id.
    GObject* subtree(uint8_t tag, GObject& parent, int depth) {
        uint32_t version = 0, recordId = 0;
        if (!versionAndId(version, recordId)) return nullptr;
        const uint64_t lengthAt = s_.tell();
        uint16_t length = 0;
        if (!u16(length)) return nullptr;
        if (depth >= platform::kCodecMaxDepth) return nullptr;
        GObject* node = parent.findById(recordId);
        if (!node) return nullptr;

        IdTable table;
        forEachChild(*node, [&](GObject& child) {
            if (compact_ && recordId == platform::kSettingsRoot && isTemplateOnly(child.id())) return;
            table.add(child.id(), child.typeCode());
        });

        GObject* result = nullptr;
        switch (tag) {
            case kTagAttributeComposite: result = new GAttributeComposite(recordId); break;
            case kTagState: result = new GState(recordId); break;
            case kTagEnum: result = new GEnumAttribute(recordId); break;
            default: return nullptr;
        }
        if (!result) return nullptr;

        // The record ends right after its end byte.
        const uint64_t end = lengthAt + length - 1;
        uint8_t childTag = 0;
        while (byte(childTag) && childTag != kEndByte) {
            GObject* child = this->child(childTag, *node, depth);
            if (!child) {
                // The rest of this record cannot be understood: skip it. An
                // end behind the reader is damage that fails the record; a
                // stream that ends first ends every open record.
                if (s_.good() && end < s_.tell()) {
                    framework::releaseObject(result);
                    return nullptr;
                }
                skipTo(end);
                break;
            }
            const uint32_t childId = child->id();
            if (accepts(recordId, *child, table)) {
                result->insert(child);
                table.markSeen(childId);
            } else {
                framework::releaseObject(child);
            }
        }

        // Every setting the stream did not supply comes from the template.
        forEachChild(*node, [&](GObject& child) {
            const uint32_t id = child.id();
            if (table.seen(id) || id == kTextSettingsId || id == kUserFormSlotId) return;
            if (GObject* copy = child.deepCopy()) result->insert(copy);
        });
        return result;
    }

    static bool isTemplateOnly(uint32_t id) {
        for (uint32_t only : kTemplateOnlyIds)
            if (id == only) return true;
        return false;
    }

    static bool accepts(uint32_t recordId, const GObject& child, const IdTable& table) {
        if (recordId == kClosedGroupId) return false;
        // Deviation: a job's document or page settings, or its layout, may
        // hold a value the printer's defaults leave out (a setting whose
        // absence means its default: the scale, the fit, the booklet, the
        // order of pages, the pages a sheet...). Kept to the letter, the
        // template drops it, and a job printed through a printer that keeps
        // its settings in this form lost its scale, its booklet or its N-up
        // without a word. A plain value of an id the template does not know
        // is kept there; one of an id it knows under another type is still
        // dropped.
        if ((recordId == kDocumentGroupId || recordId == kPageGroupId || recordId == kLayoutGroupId) &&
            child.typeCode() == classid::GValueAttribute && !table.knows(child.id()))
            return true;
        return table.holds(child.id(), child.typeCode()) || child.id() == kAlwaysAcceptedId ||
               ((recordId == platform::kUserMediaTypes || recordId == kTextListId) &&
                child.typeCode() == classid::GStringAttribute) ||
               recordId == kOpenGroupId || child.id() == kOpenGroupId;
    }

    template <class F>
    static void forEachChild(GObject& node, F f) {
        GOwnedIterator it(node.createIterator());
        if (!it) return;
        while (it->advance())
            if (GObject* child = it->current()) f(*child);
    }

    GObject* child(uint8_t tag, GObject& node, int depth) {
        if (tag >= kTagSmallValue && tag <= kTagSmallValue + kLargestSmallValue) {
            uint32_t i = 0;
            if (!id(i)) return nullptr;
            return new GValueAttribute(static_cast<int16_t>(tag - kTagSmallValue), i);
        }
        switch (tag) {
            case kTagAttributeComposite:
            case kTagState:
            case kTagEnum: return subtree(tag, node, depth + 1);
            case kTagValue: return value();
            case kTagColorSmart: return colorSmart();
            case kTagRange: return range();
            case kTagDisplayString: return displayString();
            case kTagString: return string();
            case kTagFormToTrayDatabase: return formToTray();
            case kTagCustomMediaSize: return customSize();
            default: return nullptr;
        }
    }

    GObject* value() {
        uint32_t i = 0;
        int16_t v = 0;
        if (!id(i) || !i16(v)) return nullptr;
        return new GValueAttribute(v, i);
    }

    GObject* colorSmart() {
        uint32_t v = 0, i = 0;
        if (!versionAndId(v, i) || v != kRecordVersion) return nullptr;
        uint8_t b[6] = {};
        for (uint8_t& x : b)
            if (!byte(x)) return nullptr;
        return new GColorSmartAttribute(i, b[0], b[1], b[2], b[3], b[4], b[5]);
    }

    GObject* range() {
        uint32_t v = 0, i = 0;
        if (!versionAndId(v, i) || v != kRecordVersion) return nullptr;
        int16_t maximum = 0, minimum = 0, step = 0, value = 0;
        if (!i16(maximum) || !i16(minimum) || !i16(step) || !i16(value)) return nullptr;
        return new GRangeAttribute(minimum, maximum, step, value, i);
    }

    GObject* displayString() {
        uint32_t v = 0, i = 0;
        if (!versionAndId(v, i) || v != kRecordVersion) return nullptr;
        RWCString first, second;
        uint16_t resourceId = 0;
        if (!text(first) || !u16(resourceId) || !text(second)) return nullptr;
        return new GDisplayStringAttribute(i, resourceId, first.data(), second.data());
    }

    GObject* string() {
        uint32_t i = 0;
        uint16_t n = 0;
        if (!id(i) || !u16(n)) return nullptr;
        RWCString value;
        if (n >= 1) {
            if (!bytes(value, n - 1u)) return nullptr;
            uint8_t terminator = 0;
            if (!byte(terminator)) return nullptr;
        }
        return new GStringAttribute(value, i);
    }

    GObject* formToTray() {
        uint32_t v = 0, i = 0;
        if (!versionAndId(v, i) || v != kRecordVersion) return nullptr;
        // The stored defaults are read and not applied: the database keeps its own.
        int16_t defaultCode = 0, defaultForm = 0;
        if (!i16(defaultCode) || !i16(defaultForm)) return nullptr;
        auto* database = new GFormToTrayDatabase(i);
        if (!database) return nullptr;
        uint8_t tag = 0;
        while (byte(tag) && tag != kEndByte) {
            uint32_t av = 0, ai = 0;
            int16_t tray = 0, code = 0, form = 0;
            if (!versionAndId(av, ai) || !i16(tray) || !i16(code) || !i16(form)) break;
            if (av == kRecordVersion) database->assign(tray, form, code);
        }
        if (!s_.good()) {
            framework::releaseObject(database);
            return nullptr;
        }
        return database;
    }

    GObject* customSize() {
        uint32_t v = 0, i = 0;
        if (!versionAndId(v, i) || v != kRecordVersion) return nullptr;
        int16_t paperId = 0;
        RWCString name;
        uint16_t unit = 0;
        uint32_t width = 0, height = 0;
        if (!i16(paperId) || !text(name) || !u16(unit) || !u32(width) || !u32(height)) return nullptr;
        auto* size = new GCustomMediaSize(paperId, name.data(), unit, 0, 0);
        if (!size) return nullptr;
        size->setExtent(width, height);
        size->setId(i);
        return size;
    }

    // --- Top containers: their L is read and not used; children run to the
    // end byte.

    GObject* fontListComposite() {
        uint32_t v = 0, i = 0;
        uint16_t length = 0;
        if (!versionAndId(v, i)) return nullptr;
        if (v != kRecordVersion) return nullptr;
        if (!u16(length)) return nullptr;
        auto* lists = new GDeviceFontListComposite;
        if (!lists) return nullptr;
        uint8_t tag = 0;
        while (byte(tag) && tag != kEndByte) {
            uint32_t listVersion = 0;
            if (!version(listVersion)) break;
            if (listVersion != kFontListVersion) continue;
            // Only a font list may come out of the object record.
            RWCollectable* read = recursiveRestoreFrom(s_, nullptr, [](const RWCollectable& c) {
                const auto* o = dynamic_cast<const GObject*>(&c);
                return o && o->typeCode() == classid::GDeviceFontList;
            });
            auto* list = dynamic_cast<GObject*>(read);
            if (!list) {
                delete read;
                break;
            }
            lists->addList(list);
        }
        return lists;
    }

    GObject* mappingList() {
        uint32_t v = 0, i = 0;
        uint16_t length = 0;
        if (!versionAndId(v, i)) return nullptr;
        if (v != kRecordVersion) return nullptr;
        if (!u16(length)) return nullptr;
        auto* list = new GResourceMappingList(i);
        if (!list) return nullptr;
        uint8_t tag = 0;
        while (byte(tag) && tag != kEndByte) {
            uint32_t mv = 0, mi = 0;
            if (!versionAndId(mv, mi)) break;
            if (mv != kRecordVersion) continue;
            uint16_t external = 0;
            int16_t internal = 0;
            uint32_t value = 0;
            if (!u16(external) || !i16(internal) || !u32(value)) break;
            auto* mapping = new GResourceMapping(value, external, internal, 0);
            if (mapping && !list->insertUnique(mapping)) delete mapping;
        }
        return list;
    }

    GObject* associationList() {
        uint32_t v = 0, i = 0;
        uint16_t length = 0;
        if (!versionAndId(v, i)) return nullptr;
        if (v != kRecordVersion) return nullptr;
        if (!u16(length)) return nullptr;
        auto* list = new MAssociationList(i);
        if (!list) return nullptr;
        uint8_t tag = 0;
        while (byte(tag) && tag != kEndByte) {
            uint32_t av = 0, ai = 0;
            if (!versionAndId(av, ai)) break;
            if (av != kRecordVersion) continue;
            int16_t key = 0;
            uint16_t kind = 0;
            if (!i16(key) || !u16(kind)) break;
            GObject* value = associationValue(kind, key);
            if (!value) break;
            auto* keyObject = new GValueAttribute(key, 0);
            auto* association = keyObject ? new MPersistentAssociation(keyObject, value, 0) : nullptr;
            if (!association) {
                delete keyObject;
                framework::releaseObject(value);
                break;
            }
            list->insert(association);
        }
        return list;
    }

    GObject* associationValue(uint16_t kind, int16_t key) {
        RWCString t;
        int16_t v = 0;
        switch (kind) {
            case kAssociationText: return text(t) ? new GStringAttribute(t, 0) : nullptr;
            case kAssociationValue: return i16(v) ? new GValueAttribute(v, 0) : nullptr;
            case kAssociationSelection: return text(t) ? new GSelectionString(t.data(), key, 0) : nullptr;
            default: {
                RWCollectable* read = recursiveRestoreFrom(s_, nullptr, [](const RWCollectable& c) {
                    return dynamic_cast<const GObject*>(&c) != nullptr;
                });
                auto* object = dynamic_cast<GObject*>(read);
                if (!object) delete read;
                return object;
            }
        }
    }

    // --- Fields: false once the stream ended or failed.
    bool byte(uint8_t& b) {
        unsigned char c = 0;
        s_ >> c;
        b = c;
        return s_.good();
    }
    bool u16(uint16_t& v) {
        unsigned short x = 0;
        s_ >> x;
        v = x;
        return s_.good();
    }
    bool i16(int16_t& v) {
        short x = 0;
        s_ >> x;
        v = x;
        return s_.good();
    }
    bool u32(uint32_t& v) {
        unsigned x = 0;
        s_ >> x;
        v = x;
        return s_.good();
    }
    bool version(uint32_t& v) {
        if (!compact_) return u32(v);
        uint16_t x = 0;
        const bool ok = u16(x);
        v = x;
        return ok;
    }
    bool id(uint32_t& v) { return version(v); }
    bool versionAndId(uint32_t& v, uint32_t& i) { return version(v) && id(i); }
    // `count` raw bytes; never more than the stream can still hold.
    bool bytes(RWCString& out, uint32_t count) {
        if (!s_.canHold(count)) {
            s_.setFail();
            return false;
        }
        std::vector<char> buffer(count);
        if (count) s_.get(buffer.data(), count);
        if (!s_.good()) return false;
        out = RWCString(buffer.data(), count);
        return true;
    }
    bool text(RWCString& out) {
        uint32_t length = 0;
        return u32(length) && bytes(out, length);
    }
    // Reads and drops bytes up to the position (the stream fails when it
    // ends first).
    void skipTo(uint64_t position) {
        char scratch[256];
        while (s_.good()) {
            const uint64_t here = s_.tell();
            if (here >= position) return;
            const uint64_t n = position - here < sizeof scratch ? position - here : sizeof scratch;
            s_.get(scratch, static_cast<std::size_t>(n));
        }
    }

    RWvistream& s_;
    bool compact_;
};

}  // namespace

GSettingsCodec::~GSettingsCodec() = default;

int32_t GSettingsCodec::write(const GObject* object, RWvostream& stream, GStreamHolder& position, int mode) {
    if (mode != kCompactMode && mode != kFullMode) return 0;
    // The mode lives in this call only: one codec serves several threads.
    const bool compact = mode == kCompactMode;
    for (int i = 0; i < platform::kCodecSignatureLength; ++i)
        stream << static_cast<unsigned char>(platform::kCodecSignatureByte);
    if (!object) return stream.good() ? 1 : 0;
    Writer writer(stream, position, compact);
    const bool written = writer.container(*object);
    return written && stream.good() ? 1 : 0;
}

GObject* GSettingsCodec::read(RWvistream& stream, GStreamHolder&, GPrinterData* printer, int mode) {
    if (mode != kCompactMode && mode != kFullMode) return nullptr;
    const bool compact = mode == kCompactMode;
    for (int i = 0; i < platform::kCodecSignatureLength; ++i) {
        unsigned char c = 0;
        stream >> c;
        if (!stream.good() || c != platform::kCodecSignatureByte) return nullptr;
    }
    GAttributeComposite* templateRoot = buildTemplate(printer);
    if (!templateRoot) return nullptr;
    Reader reader(stream, compact);
    GObject* result = reader.top(*templateRoot);
    framework::releaseObject(templateRoot);
    return result;
}

namespace {

// The text settings with their defaults into `group`: the name (an empty
// text with the id `nameId`), the text, the font name and the values. With
// `missingOnly`, only those the group lacks.
void addTextSettings(GObject& group, uint32_t nameId, bool missingOnly = false) {
    auto add = [&](uint32_t id, GObject* setting) {
        if (missingOnly && group.findById(id)) {
            framework::releaseObject(setting);
            return;
        }
        if (setting) group.insert(setting);
    };
    add(nameId, new GStringAttribute("", nameId));
    for (uint32_t id : kTextSettingsEmptyTexts)
        if (id != kTextSettingsNameId) add(id, new GStringAttribute("", id));
    add(kTextSettingsFontId, new GStringAttribute(kTextSettingsFont, kTextSettingsFontId));
    for (const IdValue& v : kTextSettingsValues) add(v.id, new GValueAttribute(v.value, v.id));
}

}  // namespace

GAttributeComposite* GSettingsCodec::buildTemplate(GPrinterData* printer) {
    auto* root = new GAttributeComposite(kTemplateRootId);
    if (!root) return nullptr;
    if (printer)
        if (GAttributeComposite* defaults = printer->buildDefaultSettings()) root->insert(defaults);
    root->insert(new GAttributeComposite(kOpenGroupId));

    GObject* seed = printer && printer->printerConfiguration() ? printer->printerConfiguration()->findById(kExtraSeedId)
                                                                : nullptr;
    if (seed) {
        auto* extra = new GAttributeComposite(kExtraGroupId);
        GObject* copy = seed->deepCopy();
        if (extra && copy) {
            copy->setId(0);
            copy->insert(new GStringAttribute("", kExtraTextId));
            copy->insert(new GValueAttribute(0, kExtraValueId));
            extra->insert(copy);
            root->insert(extra);
        } else {
            framework::releaseObject(copy);
            framework::releaseObject(extra);
        }
    }

    if (GObject* profiles = root->findById(platform::kJobProfileList)) {
        if (auto* text = new GAttributeComposite(kTextSettingsId)) {
            addTextSettings(*text, kTextSettingsNameId);
            profiles->insert(text);
        }
    }
    // Deviation: the job's choice of named text settings (379) also holds
    // the name it chooses (383) and a copy of the chosen settings (385 on),
    // as a print dialog fills them in, each with the default a stream that
    // lacks it reads back. The choice of the printer's defaults holds the
    // choice alone, and the reader keeps only what its template holds: a
    // job's watermark read back from the compact form lost its name and its
    // description and reached the device as none.
    if (GObject* choice = root->findById(kTextChoiceId)) addTextSettings(*choice, kTextChoiceNameId, true);
    if (GObject* forms = root->findById(platform::kUserForms))
        forms->insert(new GCustomMediaSize(0, "", 0, 0, 0, kUserFormSlotId));
    return root;
}
