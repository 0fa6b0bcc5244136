/*
 * Describes fonts, gathers the descriptions in lists, and gathers the lists in a composite that
 * finds them by id. A description owns a growable block of symbol set codes and remembers whether
 * copying that block succeeded; a list owns its descriptions, takes in only complete copies, and
 * carries two maps from codes to text. Each class writes its fields in a fixed order behind a
 * version word, and its reader must follow the same order. Memory shortage is reported by return
 * values or a smaller count, so callers have to check them.
 */
#include "fonts/device_font_list.h"

#include <cstring>

#include "framework/association_list.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/persistable_long.h"
#include "framework/persistent_association.h"
#include "framework/string_attribute.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace {

// Ties each class id to the function that creates an empty instance. A further persistent class in
// this code needs its row here to be registered with the group.
const framework::GClassRegistration kDeviceFontListClasses[] = {
    {classid::GDeviceFontDescription, "GDeviceFontDescription", &GDeviceFontDescription::createInstance},
    {classid::GDeviceFontList, "GDeviceFontList", &GDeviceFontList::createInstance},
    {classid::GDeviceFontListComposite, "GDeviceFontListComposite", &GDeviceFontListComposite::createInstance},
};
framework::GClassGroup g_deviceFontListClasses(kDeviceFontListClasses);

// The codes are stored as one block of little-endian 32-bit values.
constexpr uint32_t kCodeBytes = 4;
// Versions of the stored forms that older writers used.
constexpr uint32_t kDescriptionWithoutLocation = 1;
// The first version with the stamp, compared with "<", whereas the constant above is the last
// version without the location, compared with ">".
constexpr uint32_t kListWithStamp = 2;

}  // namespace

namespace fonts {
bool registerDeviceFontListClasses() { return g_deviceFontListClasses.registerClasses(&framework::unregisterGroup<g_deviceFontListClasses>); }
}  // namespace fonts

// --- GDeviceFontDescription ------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GDeviceFontDescription, GObject, classid::GDeviceFontDescription)
QV_DEFINE_STORED_FIELDS(GDeviceFontDescription, GObject)

GDeviceFontDescription::GDeviceFontDescription() { reserve(fonts::kSymbolSetInitialCapacity); }

GDeviceFontDescription::GDeviceFontDescription(const RWCString& faceName, const RWCString& selectionString,
                                               int32_t primarySymbolSet, const uint32_t* symbolSets, uint32_t count,
                                               int16_t weight, int32_t italic, int32_t classNibble, int32_t marker,
                                               int32_t scalableFormat, int16_t height, uint16_t fontCode,
                                               int32_t location)
    : faceName_(faceName),
      selectionString_(selectionString),
      primarySymbolSet_(primarySymbolSet),
      weight_(weight),
      italic_(italic),
      classNibble_(classNibble),
      marker_(marker),
      scalableFormat_(scalableFormat),
      height_(height),
      fontCode_(fontCode),
      location_(location) {
    // A null pointer counts as no codes, whatever count says. A constructor cannot return failure,
    // so complete_ carries it; GDeviceFontList::append drops a copy that is not complete.
    complete_ = assignSymbolSets(symbolSets, symbolSets ? count : 0);
}

GDeviceFontDescription::GDeviceFontDescription(const GDeviceFontDescription& other)
    : GObject(other),
      faceName_(other.faceName_),
      selectionString_(other.selectionString_),
      primarySymbolSet_(other.primarySymbolSet_),
      weight_(other.weight_),
      italic_(other.italic_),
      classNibble_(other.classNibble_),
      marker_(other.marker_),
      scalableFormat_(other.scalableFormat_),
      height_(other.height_),
      fontCode_(other.fontCode_),
      location_(other.location_) {
    // A copy of an incomplete description is itself incomplete, and the test on the left then
    // spares the allocation.
    complete_ = other.complete_ && assignSymbolSets(other.symbolSets_, other.symbolSetCount_);
}

GDeviceFontDescription& GDeviceFontDescription::operator=(const GDeviceFontDescription& other) {
    // Without this test assignSymbolSets would copy the code block onto itself.
    if (this == &other) return *this;
    GObject::operator=(other);
    faceName_ = other.faceName_;
    selectionString_ = other.selectionString_;
    primarySymbolSet_ = other.primarySymbolSet_;
    weight_ = other.weight_;
    italic_ = other.italic_;
    classNibble_ = other.classNibble_;
    marker_ = other.marker_;
    scalableFormat_ = other.scalableFormat_;
    height_ = other.height_;
    fontCode_ = other.fontCode_;
    location_ = other.location_;
    complete_ = other.complete_ && assignSymbolSets(other.symbolSets_, other.symbolSetCount_);
    return *this;
}

GDeviceFontDescription::~GDeviceFontDescription() { runtime::free(symbolSets_); }

// Only grows, never shrinks. The old block is freed after the new one is filled, so a failed
// allocation leaves codes, count and capacity as they were.
bool GDeviceFontDescription::reserve(uint32_t capacity) {
    if (capacity <= symbolSetCapacity_) return true;
    auto* codes = static_cast<uint32_t*>(runtime::malloc(static_cast<std::size_t>(capacity) * sizeof(uint32_t)));
    if (!codes) return false;
    if (symbolSetCount_) std::memcpy(codes, symbolSets_, symbolSetCount_ * sizeof(uint32_t));
    runtime::free(symbolSets_);
    symbolSets_ = codes;
    symbolSetCapacity_ = capacity;
    return true;
}

// Replaces the whole set; on failure the set is left empty. The codes must not lie in this
// object's own block, because reserve may free that block before they are copied.
bool GDeviceFontDescription::assignSymbolSets(const uint32_t* codes, uint32_t count) {
    // Zeroed before reserve, which then does not bother to move the old codes into a new block.
    symbolSetCount_ = 0;
    const uint32_t wanted = count > fonts::kSymbolSetInitialCapacity ? count : fonts::kSymbolSetInitialCapacity;
    if (!reserve(wanted)) return false;
    if (count) std::memcpy(symbolSets_, codes, static_cast<std::size_t>(count) * sizeof(uint32_t));
    symbolSetCount_ = count;
    return true;
}

// Appends without looking for duplicates; hasSymbolSet is there for callers who care. Doubling
// keeps the number of reallocations low.
bool GDeviceFontDescription::addSymbolSet(uint32_t code) {
    if (symbolSetCount_ == symbolSetCapacity_) {
        // Doubling a larger capacity would wrap: 0x80000000 times 2 becomes 0, reserve would
        // accept that without growing, and the store below would run past the block.
        if (symbolSetCapacity_ > UINT32_MAX / 2) return false;
        const uint32_t doubled = symbolSetCapacity_ ? symbolSetCapacity_ * 2 : fonts::kSymbolSetInitialCapacity;
        if (!reserve(doubled)) return false;
    }
    symbolSets_[symbolSetCount_++] = code;
    return true;
}

bool GDeviceFontDescription::hasSymbolSet(uint32_t code) const {
    for (uint32_t i = 0; i < symbolSetCount_; ++i)
        if (symbolSets_[i] == code) return true;
    return false;
}

// Symbol sets are compared in stored order, so the sets {1, 2} and {2, 1} make two descriptions
// differ. The completeness flag and the spare capacity play no part.
bool GDeviceFontDescription::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* d = dynamic_cast<const GDeviceFontDescription*>(&other);
    if (!d) return false;
    if (!(faceName_ == d->faceName_) || !(selectionString_ == d->selectionString_)) return false;
    if (primarySymbolSet_ != d->primarySymbolSet_ || weight_ != d->weight_ || italic_ != d->italic_ ||
        classNibble_ != d->classNibble_ || marker_ != d->marker_ || scalableFormat_ != d->scalableFormat_ ||
        height_ != d->height_ || fontCode_ != d->fontCode_ || location_ != d->location_)
        return false;
    if (symbolSetCount_ != d->symbolSetCount_) return false;
    return symbolSetCount_ == 0 ||
           std::memcmp(symbolSets_, d->symbolSets_, static_cast<std::size_t>(symbolSetCount_) * sizeof(uint32_t)) == 0;
}

// The order of these calls is the stored layout. Changing it, or adding a field, calls for a new
// version number and a matching branch in readOwnFields.
void GDeviceFontDescription::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kDeviceFontDescriptionVersion);
    out.string(faceName_);
    out.string(selectionString_);
    out.i32(primarySymbolSet_);
    out.u32(symbolSetCount_);
    if (out.counting()) {
        // The counting pass needs only the size, which must equal what the loop below writes:
        // three codes give 12 bytes either way.
        out.skip(static_cast<uint64_t>(symbolSetCount_) * kCodeBytes);
    } else {
        uint8_t le[kCodeBytes];
        // Written code by code so that no block of the whole size is needed.
        for (uint32_t i = 0; i < symbolSetCount_; ++i) {
            // Shifting makes the bytes independent of the machine's byte order: 0x00000115 goes
            // out as 15 01 00 00, which getLittleEndian32 puts together again on reading.
            for (uint32_t b = 0; b < kCodeBytes; ++b) le[b] = static_cast<uint8_t>(symbolSets_[i] >> (8 * b));
            out.bytes(le, kCodeBytes);
        }
    }
    out.i16(weight_);
    out.i32(italic_);
    out.i32(classNibble_);
    out.i32(marker_);
    out.i32(scalableFormat_);
    out.i16(height_);
    out.u16(fontCode_);
    out.i32(location_);
}

// A version of 0 leaves the object untouched and is not marked as a failure here; a version above
// the known one is.
void GDeviceFontDescription::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version == 0) return;
    if (version > fonts::kDeviceFontDescriptionVersion) {
        // A layout this reader does not know: nothing after the version word
        // can be placed.
        in.markFailed();
        return;
    }
    // Every field is read before any is used: a record that ends early
    // changes nothing.
    RWCString face, selection;
    // The zeros matter for version 1 records, which end after the height: font code and location
    // then become 0 instead of keeping the object's earlier values.
    int32_t primary = 0, italic = 0, classNibble = 0, marker = 0, format = 0, location = 0;
    uint32_t count = 0;
    int16_t weight = 0, height = 0;
    uint16_t fontCode = 0;
    if (!in.string(face) || !in.string(selection) || !in.i32(primary) || !in.u32(count)) return;
    // Checked before allocating, so that a damaged count cannot ask for a huge block. The product
    // is taken in 64 bits, because a count of 0x40000000 times 4 would be 0 in 32 bits and pass.
    if (!in.canHold(static_cast<uint64_t>(count) * kCodeBytes)) {
        in.markFailed();
        return;
    }
    // At least one code's room, so that an empty set still has its block.
    auto* codes = static_cast<uint32_t*>(
        runtime::malloc(static_cast<std::size_t>(count ? count : 1) * sizeof(uint32_t)));
    if (!codes) {
        in.markFailed();
        return;
    }
    bool arrived = true;
    for (uint32_t i = 0; i < count && arrived; ++i) {
        uint8_t le[kCodeBytes] = {};
        arrived = in.bytes(le, kCodeBytes);
        codes[i] = runtime::getLittleEndian32(le);
    }
    // The short circuit stops at the first field that does not arrive, and the fields are read
    // from left to right in the order writeOwnFields put them.
    arrived = arrived && in.i16(weight) && in.i32(italic) && in.i32(classNibble) && in.i32(marker) &&
              in.i32(format) && in.i16(height);
    if (arrived && version > kDescriptionWithoutLocation) arrived = in.u16(fontCode) && in.i32(location);
    if (!arrived) {
        // The block still belongs to this function, as the object takes it over only once the
        // whole record has arrived.
        runtime::free(codes);
        return;
    }
    faceName_ = face;
    selectionString_ = selection;
    primarySymbolSet_ = primary;
    runtime::free(symbolSets_);
    symbolSets_ = codes;
    symbolSetCount_ = count;
    // Must match the size allocated above, not the usual initial capacity: addSymbolSet relies on
    // it to know when the block is full.
    symbolSetCapacity_ = count ? count : 1;
    weight_ = weight;
    italic_ = italic;
    classNibble_ = classNibble;
    marker_ = marker;
    scalableFormat_ = format;
    height_ = height;
    fontCode_ = fontCode;
    location_ = location;
    // The block now holds every code of the record, so the description is complete even if it was
    // not before.
    complete_ = true;
}

// --- GDeviceFontList --------------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GDeviceFontList, GObject, classid::GDeviceFontList)
QV_DEFINE_STORED_FIELDS(GDeviceFontList, GObject)

namespace {

// An association list of its own holding the other's associations.
MAssociationList* sharedCopy(const MAssociationList* map) { return map ? new MAssociationList(*map) : nullptr; }

// Null means either that there was no map or that copying failed; GDeviceFontList::deepCopy tells
// the two apart by looking at the source.
MAssociationList* deepCopyOf(MAssociationList* map) {
    return map ? dynamic_cast<MAssociationList*>(map->deepCopy()) : nullptr;
}

// Two missing maps are equal, but a missing map and an empty one are not.
bool sameMaps(const MAssociationList* a, const MAssociationList* b) {
    if (!a || !b) return a == b;
    return a->equals(*b);
}

// The text returned lies inside the map's own value, so it is good only while that entry stays.
// Null stands for no map, no entry, or a value that is not a string attribute.
const RWCString* mapText(MAssociationList* map, const GObject& key) {
    if (!map) return nullptr;
    const auto* text = dynamic_cast<const GStringAttribute*>(map->findValue(key));
    return text ? &text->value() : nullptr;
}

// Makes the map on first use. The answer tells whether the code now maps to this text, so adding
// the same pair twice still succeeds, while a code that kept a different text gives false.
bool addText(GCountedHandle<MAssociationList>& map, uint32_t code, const RWCString& text) {
    auto* key = new GPersistableULong(code);
    auto* value = new GStringAttribute(text, 0u);
    auto* association = key && value ? new MPersistentAssociation(key, value) : nullptr;
    // Without an association nobody has taken over key and value, so they are deleted here; later
    // failures delete only the association, which holds both.
    if (!association) {
        delete key;
        delete value;
        return false;
    }
    if (!map) {
        auto* made = new MAssociationList;
        if (!made) {
            delete association;
            return false;
        }
        map.assign(made);
    }
    map->insert(association);
    // The list lets go of what it cannot take: look the entry up again.
    const RWCString* stored = mapText(map.get(), GPersistableULong(code));
    return stored && *stored == text;
}

// A map record: an association list of its own (a shared one restored
// earlier is copied), or null.
MAssociationList* restoreMap(GFieldReader& in) {
    // With a list object of its own, text added here later through addText is not inserted into a
    // map that something else holds as well.
    auto* map = in.objectAs<MAssociationList>();
    if (map && map->referenceCount() >= 0) return sharedCopy(map);
    return map;
}

}  // namespace

// The result of copyFrom is lost here, so a shortage of memory shows only as a smaller count of
// descriptions.
GDeviceFontList::GDeviceFontList(const GDeviceFontList& other) : GObject(other) { copyFrom(other); }

GDeviceFontList& GDeviceFontList::operator=(const GDeviceFontList& other) {
    // Needed for more than speed: copyFrom clears this list first and would leave nothing to copy
    // from.
    if (this == &other) return *this;
    GObject::operator=(other);
    copyFrom(other);
    return *this;
}

GDeviceFontList::~GDeviceFontList() {
    clearDescriptions();
    runtime::free(items_);
}

// Descriptions are duplicated, whereas the maps become new lists holding the same associations.
// Answers false when a description was left out, and still copies the rest.
bool GDeviceFontList::copyFrom(const GDeviceFontList& other) {
    clearDescriptions();
    bool whole = true;
    // append stands on the left so that it runs for each description even after one has failed.
    for (uint32_t i = 0; i < other.count_; ++i) whole = append(*other.items_[i]) && whole;
    sourceStamp_ = other.sourceStamp_;
    fontCodeMap_.assign(sharedCopy(other.fontCodeMap_.get()));
    symbolSetMap_.assign(sharedCopy(other.symbolSetMap_.get()));
    return whole;
}

// Keeps the pointer block and its capacity, so the list can be refilled without allocating again.
void GDeviceFontList::clearDescriptions() {
    for (uint32_t i = 0; i < count_; ++i) delete items_[i];
    count_ = 0;
}

// Makes room for one more pointer: capacity goes 0, 8, 16, 32 and so on. On failure the list is
// unchanged.
bool GDeviceFontList::grow() {
    if (count_ < capacity_) return true;
    if (capacity_ > UINT32_MAX / 2) return false;
    const uint32_t capacity = capacity_ ? capacity_ * 2 : 8;
    auto* items = static_cast<GDeviceFontDescription**>(
        runtime::malloc(static_cast<std::size_t>(capacity) * sizeof(GDeviceFontDescription*)));
    if (!items) return false;
    if (count_) std::memcpy(items, items_, count_ * sizeof(GDeviceFontDescription*));
    runtime::free(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
}

// Stores a copy, so the caller keeps the argument. An incomplete copy is refused, since it would
// lack symbol sets the original has and hasSymbolSet would answer wrongly for it.
bool GDeviceFontList::append(const GDeviceFontDescription& description) {
    if (!grow()) return false;
    auto* copy = new GDeviceFontDescription(description);
    if (!copy) return false;
    if (!copy->isComplete()) {
        delete copy;
        return false;
    }
    items_[count_++] = copy;
    return true;
}

// Gives a whole copy or null, never a partial one. The copy constructor shares the maps'
// associations, so both maps are then replaced by deep copies.
GObject* GDeviceFontList::deepCopy() {
    auto* copy = new GDeviceFontList(*this);
    if (!copy) return nullptr;
    copy->fontCodeMap_.assign(deepCopyOf(fontCodeMap_.get()));
    copy->symbolSetMap_.assign(deepCopyOf(symbolSetMap_.get()));
    // The negations compare only whether each map is present. If one of five descriptions could
    // not be copied, the counts 4 and 5 differ and the copy is given up.
    if (copy->count_ != count_ || !fontCodeMap_ != !copy->fontCodeMap_ || !symbolSetMap_ != !copy->symbolSetMap_) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Descriptions are compared pair by pair in list order, so the same ones in another order make the
// lists unequal; so does a different stamp.
bool GDeviceFontList::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* list = dynamic_cast<const GDeviceFontList*>(&other);
    if (!list || list->count_ != count_ || list->sourceStamp_ != sourceStamp_) return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (!items_[i]->equals(*list->items_[i])) return false;
    return sameMaps(fontCodeMap_.get(), list->fontCodeMap_.get()) &&
           sameMaps(symbolSetMap_.get(), list->symbolSetMap_.get());
}

// Answers with the first match in list order. The description handed out still belongs to the list
// and dies when the list is cleared, assigned to or read anew; on 0, found is left as it was.
int GDeviceFontList::findDescription(Predicate predicate, void* userData,
                                     const GDeviceFontDescription** found) const {
    if (!predicate) return 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (predicate(*items_[i], userData)) {
            if (found) *found = items_[i];
            return 1;
        }
    }
    return 0;
}

// The 16-bit code is widened to the same 32-bit key class that addText stores, so entries made by
// mapFontCodeTo are found.
const RWCString* GDeviceFontList::mapFontCode(uint16_t code) const {
    return mapText(fontCodeMap_.get(), GPersistableULong(code));
}

const RWCString* GDeviceFontList::mapSymbolSet(uint32_t code) const {
    return mapText(symbolSetMap_.get(), GPersistableULong(code));
}

// The handle holds the map given, not a copy; null leaves the list without one, and lookups then
// find nothing.
void GDeviceFontList::setFontCodeMap(MAssociationList* map) { fontCodeMap_.assign(map); }

void GDeviceFontList::setSymbolSetMap(MAssociationList* map) { symbolSetMap_.assign(map); }

bool GDeviceFontList::mapFontCodeTo(uint16_t code, const RWCString& text) {
    return addText(fontCodeMap_, code, text);
}

bool GDeviceFontList::mapSymbolSetTo(uint32_t code, const RWCString& text) {
    return addText(symbolSetMap_, code, text);
}

// Absent maps are still written, as null objects, because the reader expects both records in the
// current version.
void GDeviceFontList::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kDeviceFontListVersion);
    out.u32(count_);
    for (uint32_t i = 0; i < count_; ++i) out.object(items_[i]);
    out.u32(sourceStamp_);
    out.object(fontCodeMap_.get());
    out.object(symbolSetMap_.get());
}

void GDeviceFontList::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version == 0) return;
    if (version > fonts::kDeviceFontListVersion) {
        in.markFailed();
        return;
    }
    // From here on the old contents are gone, so unlike a description, a list whose record turns
    // out damaged keeps whatever was read before the damage. The resets also supply the values for
    // older versions that lack the stamp or the maps.
    clearDescriptions();
    sourceStamp_ = 0;
    fontCodeMap_.reset();
    symbolSetMap_.reset();
    uint32_t count = 0;
    if (!in.u32(count)) return;
    // Each description record takes several bytes; a count beyond the bytes
    // left is damage.
    if (!in.canHold(count)) {
        in.markFailed();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!grow()) {
            in.markFailed();
            return;
        }
        // Restored in place, so that the description lives as long as the
        // list and never leaves a dangling entry in the restore's table of
        // shared objects.
        auto* description = new GDeviceFontDescription;
        if (!description) {
            in.markFailed();
            return;
        }
        // Entered in the list before it is restored, so that the list frees it even when its
        // record fails.
        items_[count_++] = description;
        // The record must restore into the very object handed in; any other result fails the read.
        if (in.object(description) != description || !in.good()) {
            in.markFailed();
            return;
        }
    }
    if (version < kListWithStamp) return;
    uint32_t stamp = 0;
    if (!in.u32(stamp)) return;
    sourceStamp_ = stamp;
    // Versions that have the stamp but are older than the current one end here, and both maps stay
    // absent.
    if (version < fonts::kDeviceFontListVersion) return;
    fontCodeMap_.assign(restoreMap(in));
    // After a failure the position in the data means nothing, so the second map is not attempted.
    if (!in.good()) return;
    symbolSetMap_.assign(restoreMap(in));
}

// --- GDeviceFontListComposite -----------------------------------------------------------------

QV_DEFINE_PERSISTENT(GDeviceFontListComposite, GDeviceFontListCompositeBase, classid::GDeviceFontListComposite)
QV_DEFINE_STORED_FIELDS(GDeviceFontListComposite, GDeviceFontListCompositeBase)

GDeviceFontListComposite::GDeviceFontListComposite()
    : GDeviceFontListCompositeBase(fonts::kDeviceFontListCompositeId) {}

GDeviceFontListComposite::GDeviceFontListComposite(const GDeviceFontListComposite& other)
    : GDeviceFontListCompositeBase(other) {
    // Done after the base part is copied, so the copy ends up with a newly assigned serial number.
    assignSerialNumber();
}

GDeviceFontListComposite& GDeviceFontListComposite::operator=(const GDeviceFontListComposite& other) {
    if (this == &other) return *this;
    GDeviceFontListCompositeBase::operator=(other);
    assignSerialNumber();
    return *this;
}

GDeviceFontListComposite::~GDeviceFontListComposite() = default;

bool GDeviceFontListComposite::equals(const GObject& other) const { return equalsAsList(other); }

// Ignores null but does not check for an id already present; with two lists of one id, the lookups
// by id see only the one that stands first.
void GDeviceFontListComposite::addList(GObject* list) {
    if (list) insert(list);
}

GObject* GDeviceFontListComposite::findListById(uint32_t id) {
    for (uint32_t i = 0; i < entries(); ++i) {
        GObject* list = at(i);
        if (list && list->id() == id) return list;
    }
    return nullptr;
}

// Null also when the first object with this id is not a GDeviceFontList, even if a later one with
// the same id is.
GDeviceFontList* GDeviceFontListComposite::fontListById(uint32_t id) {
    return dynamic_cast<GDeviceFontList*>(findListById(id));
}

// The list leaves the composite and is handed to the caller; null when no list has the id.
GObject* GDeviceFontListComposite::removeListById(uint32_t id) {
    GObject* list = findListById(id);
    return list ? remove(list) : nullptr;
}

GDeviceFontList* GDeviceFontListComposite::fontListAt(uint32_t index) const {
    return dynamic_cast<GDeviceFontList*>(at(index));
}

// Lists whose id is known here replace the present ones, the others come in as deep copies, and
// the other composite keeps its lists. Each new list goes to the front, so new lists A and B end
// up as B, A. One that cannot be copied is skipped without notice.
void GDeviceFontListComposite::mergeLists(GDeviceFontListComposite& other) {
    if (&other == this) return;
    for (uint32_t i = 0; i < other.entries(); ++i) {
        GObject* list = other.at(i);
        if (!list) continue;
        if (findListById(list->id())) {
            replaceById(list->id(), list);
        } else if (GObject* copy = list->deepCopy()) {
            prepend(copy);
        }
    }
}

// Like mergeLists, but lists with a new id are moved instead of copied. If the other composite
// holds ids 7, 9 and 11 and 9 is known here, 7 and 11 move over and it is left with 9 alone.
void GDeviceFontListComposite::mergeListsTaking(GDeviceFontListComposite& other) {
    if (&other == this) return;
    for (uint32_t i = 0; i < other.entries();) {
        GObject* list = other.at(i);
        if (!list) {
            ++i;
            continue;
        }
        if (findListById(list->id())) {
            replaceById(list->id(), list);
            ++i;
        } else if (GObject* taken = other.remove(list)) {
            prepend(taken);
        } else {
            // Nothing was removed, so the index must move on or the loop would never end.
            ++i;
        }
    }
}

void GDeviceFontListComposite::writeOwnFields(GFieldWriter& out) const {
    writeListFields(out, fonts::kDeviceFontListCompositeVersion);
}

// Hands over the same version constant as writeOwnFields; the two must change together.
void GDeviceFontListComposite::readOwnFields(GFieldReader& in) {
    readListFields(in, fonts::kDeviceFontListCompositeVersion);
}
