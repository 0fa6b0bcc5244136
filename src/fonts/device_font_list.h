// The printer's own fonts: fonts in its ROM, on add-on cartridges, on its
// disk, in flash or on DIMMs, which the page-language generators select by
// command instead of downloading a font when a requested font matches one.
//
// GDeviceFontDescription (class 855): one such font, with the command text
// that selects it and the symbol sets it supports.
//
// GDeviceFontList (class 856): the fonts of one font source, whose object id
// names the source (the printer's resident fonts, or one of the
// mass-storage sources), with the stamp of the list file it was built from
// and two optional look-up tables: font code -> selection text and
// symbol-set code -> selection text.
//
// GDeviceFontListComposite (class 873): the lists of one printer, one per
// source, filed under object id 414 in a page-language generator's
// configuration. At each document start the device brings it up to date
// with the lists stored in the printer data's "AddedFonts" (mergeLists).
//
// Stored forms (after the GObject part):
//   description, version 2: face name, selection string, primary symbol set
//     (32-bit), symbol-set count (32-bit) and the codes as one block of
//     little-endian 32-bit values, weight (16-bit), italic, class nibble,
//     marker, scalable format (32-bit each), height (16-bit), font code
//     (16-bit), location (32-bit). A version-1 record ends after the height
//     (font code and location read as 0); version 0 holds nothing.
//   list, version 3: description count (32-bit), each description as an
//     object record, source stamp (32-bit, from version 2), the font-code
//     map and the symbol-set map as object records, null allowed (from
//     version 3).
//   composite, version 1: the list of lists as a persistent composite
//     record.
// Records are printer data: counts and lengths are bounded by the bytes
// left, and a record that does not arrive whole is refused.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "fonts/fonts_ids.h"
#include "framework/association_list.h"
#include "framework/forwarding_composite.h"
#include "framework/object.h"
#include "framework/object_ptr.h"
#include "framework/persistent_composite.h"

namespace fonts {
inline constexpr uint32_t kDeviceFontDescriptionVersion = 2;
inline constexpr uint32_t kDeviceFontListVersion = 3;
inline constexpr uint32_t kDeviceFontListCompositeVersion = 1;
// Room for symbol-set codes a new description starts with.
inline constexpr uint32_t kSymbolSetInitialCapacity = 64;

// Font locations.
inline constexpr int32_t kLocationRom = 1;
inline constexpr int32_t kLocationDisk = 2;
inline constexpr int32_t kLocationFlash = 3;
inline constexpr int32_t kLocationDimm = 4;
inline constexpr int32_t kLocationMarkedDimm = 7;

// Scalable formats: 0 is a font of one size only.
inline constexpr int32_t kFixedSize = 0;

// Registers the three classes with the class factory.
bool registerDeviceFontListClasses();
}  // namespace fonts

class GDeviceFontDescription : public GObject {
    QV_PERSISTENT(GDeviceFontDescription)
    QV_STORED_FIELDS()
public:
    // Empty strings, no symbol sets (room for 64), everything else 0.
    GDeviceFontDescription();
    // `count` symbol-set codes from `symbolSets` (null with count 0 allowed).
    GDeviceFontDescription(const RWCString& faceName, const RWCString& selectionString, int32_t primarySymbolSet,
                           const uint32_t* symbolSets, uint32_t count, int16_t weight, int32_t italic,
                           int32_t classNibble, int32_t marker, int32_t scalableFormat, int16_t height,
                           uint16_t fontCode, int32_t location);
    // The GObject part (id and serial number) and every field. When memory
    // for the symbol sets runs out the copy has none (isComplete answers
    // false).
    GDeviceFontDescription(const GDeviceFontDescription& other);
    GDeviceFontDescription& operator=(const GDeviceFontDescription& other);
    ~GDeviceFontDescription() override;

    // Same class and id, equal strings and numbers, and the same symbol
    // sets in the same order.
    bool equals(const GObject& other) const override;

    const RWCString& faceName() const { return faceName_; }
    const RWCString& selectionString() const { return selectionString_; }
    int32_t primarySymbolSet() const { return primarySymbolSet_; }
    // The supported symbol-set codes, in order.
    const uint32_t* symbolSets() const { return symbolSets_; }
    uint32_t symbolSetCount() const { return symbolSetCount_; }
    bool hasSymbolSet(uint32_t code) const;
    // Appends a code; false when memory ran out.
    bool addSymbolSet(uint32_t code);
    int16_t weight() const { return weight_; }
    int32_t italic() const { return italic_; }
    int32_t classNibble() const { return classNibble_; }
    int32_t marker() const { return marker_; }
    int32_t scalableFormat() const { return scalableFormat_; }
    int16_t height() const { return height_; }
    uint16_t fontCode() const { return fontCode_; }
    int32_t location() const { return location_; }
    // False for a copy that lost its symbol sets to a memory shortage.
    bool isComplete() const { return complete_; }

private:
    // Makes room for `capacity` codes, keeping the present ones.
    bool reserve(uint32_t capacity);
    // Takes the codes given (a copy); false when memory ran out.
    bool assignSymbolSets(const uint32_t* codes, uint32_t count);

    RWCString faceName_;
    RWCString selectionString_;
    int32_t primarySymbolSet_ = 0;
    uint32_t* symbolSets_ = nullptr;
    uint32_t symbolSetCount_ = 0;
    uint32_t symbolSetCapacity_ = 0;
    int16_t weight_ = 0;
    int32_t italic_ = 0;
    int32_t classNibble_ = 0;
    int32_t marker_ = 0;
    int32_t scalableFormat_ = 0;
    int16_t height_ = 0;
    uint16_t fontCode_ = 0;
    int32_t location_ = 0;
    bool complete_ = true;
};

class GDeviceFontList : public GObject {
    QV_PERSISTENT(GDeviceFontList)
    QV_STORED_FIELDS()
public:
    // Answers nonzero for the description looked for.
    using Predicate = int (*)(const GDeviceFontDescription& description, void* userData);

    // No descriptions, stamp 0, no maps.
    GDeviceFontList() = default;
    explicit GDeviceFontList(const uint32_t& listId) : GObject(listId) {}
    // Id and serial number, copies of the descriptions and the stamp, and
    // association lists of its own for both maps sharing their entries.
    GDeviceFontList(const GDeviceFontList& other);
    GDeviceFontList& operator=(const GDeviceFontList& other);
    ~GDeviceFontList() override;

    // A copy whose maps are deep copies too.
    GObject* deepCopy() override;
    // Same class and id, equal descriptions in order, the same stamp and
    // equal maps (two missing maps agree).
    bool equals(const GObject& other) const override;

    // The first description the predicate answers nonzero for, lent
    // through `found` (1); 0, with `found` untouched, when none does.
    virtual int findDescription(Predicate predicate, void* userData, const GDeviceFontDescription** found) const;

    // The text the font-code map gives for the code, or null when there is
    // no map or no such entry (or its value is no string).
    const RWCString* mapFontCode(uint16_t code) const;
    // The same through the symbol-set map.
    const RWCString* mapSymbolSet(uint32_t code) const;

    // Appends a copy; false when memory ran out.
    bool append(const GDeviceFontDescription& description);
    uint32_t descriptionCount() const { return count_; }
    // The description at the index (lent), or null.
    const GDeviceFontDescription* descriptionAt(uint32_t index) const {
        return index < count_ ? items_[index] : nullptr;
    }
    // Drops every description.
    void clearDescriptions();

    uint32_t sourceStamp() const { return sourceStamp_; }
    void setSourceStamp(uint32_t stamp) { sourceStamp_ = stamp; }

    // The maps (lent; null when missing). The setters take a counted
    // reference (null removes the map).
    MAssociationList* fontCodeMap() const { return fontCodeMap_.get(); }
    MAssociationList* symbolSetMap() const { return symbolSetMap_.get(); }
    void setFontCodeMap(MAssociationList* map);
    void setSymbolSetMap(MAssociationList* map);
    // Adds an entry key -> text to the map, making the map first; false when
    // memory ran out.
    bool mapFontCodeTo(uint16_t code, const RWCString& text);
    bool mapSymbolSetTo(uint32_t code, const RWCString& text);

private:
    bool grow();
    bool copyFrom(const GDeviceFontList& other);

    GDeviceFontDescription** items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t sourceStamp_ = 0;
    GCountedHandle<MAssociationList> fontCodeMap_;
    GCountedHandle<MAssociationList> symbolSetMap_;
};

using GDeviceFontListCompositeBase = GForwardingComposite<GObject, MPersistentComposite>;

class GDeviceFontListComposite : public GDeviceFontListCompositeBase {
    QV_PERSISTENT(GDeviceFontListComposite)
    QV_STORED_FIELDS()
public:
    // Empty, id 414.
    GDeviceFontListComposite();
    // The same id, a new serial number, the lists shared.
    GDeviceFontListComposite(const GDeviceFontListComposite& other);
    GDeviceFontListComposite& operator=(const GDeviceFontListComposite& other);
    ~GDeviceFontListComposite() override;

    // Same class and id, and equal lists in order.
    bool equals(const GObject& other) const override;

    // Adds the list at the end (a counted reference is taken; null is
    // ignored).
    void addList(GObject* list);
    // The direct list with that id (lent), or null.
    GObject* findListById(uint32_t id);
    // The font list with that id (lent), or null.
    GDeviceFontList* fontListById(uint32_t id);
    // The list with that id taken out (for the caller to delete), or null.
    GObject* removeListById(uint32_t id);
    // The number of lists held.
    uint32_t listCount() const { return entries(); }
    // The list at the index, when it is a font list (lent).
    GDeviceFontList* fontListAt(uint32_t index) const;
    // For each list of `other`, in order: a deep copy replaces the list of
    // the same id here, or goes in front when there is none. `other` is
    // left as it was.
    void mergeLists(GDeviceFontListComposite& other);
    // The same for a composite its caller lets go of afterwards: a list that
    // goes in front is taken out of `other` rather than copied (copying a
    // list of 64,000 descriptions cost as much as restoring it).
    void mergeListsTaking(GDeviceFontListComposite& other);
};
