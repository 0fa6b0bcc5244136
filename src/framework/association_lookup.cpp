/*
 * Maps a setting value to a printer code or command text by finding an association list by id in
 * the configuration and asking it for the key. The number and text look-ups all pass through
 * associatedObject and differ in which class of associated object they accept. Whatever is missing
 * on the way ends as 0, null or an empty string.
 */
#include "framework/association_lookup.h"

#include "framework/association_list.h"
#include "framework/framework_ids.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"

namespace {

// The associated object of the key in the list with that id, borrowed.
GObject* associatedObject(uint32_t listId, GObject* configuration, int key) {
    if (!configuration) return nullptr;
    GObject* found = configuration->findById(listId);
    // Only the one object findById answers is considered; if it is not a list, the look-up ends
    // here and does not search on for another with the same id.
    if (!found || !found->isKindOf(classid::MAssociationList)) return nullptr;
    auto* list = dynamic_cast<MAssociationList*>(found);
    if (!list) return nullptr;
    // The key is the setting value taken as 16 bits.
    const GValueAttribute lookupKey(static_cast<int16_t>(key), 0u);
    // A key of 65535 is searched as -1 and 65539 as 3, so keys that differ only above the low 16
    // bits find the same entry.
    return list->findValue(lookupKey);
}

}  // namespace

namespace framework {

bool findAssociatedValue(uint32_t listId, GObject* configuration, int key, uint16_t& value) {
    // Cleared first, so every false return leaves 0 behind; the overload without the output
    // parameter relies on this and ignores the result.
    value = 0;
    GObject* object = associatedObject(listId, configuration, key);
    if (!object || !object->isKindOf(classid::GValueAttribute)) return false;
    const auto* attribute = dynamic_cast<const GValueAttribute*>(object);
    if (!attribute) return false;
    // Negative values wrap: -1 comes out as 65535.
    value = static_cast<uint16_t>(attribute->value());
    return true;
}

uint16_t findAssociatedValue(uint32_t listId, GObject* configuration, int key) {
    uint16_t value = 0;
    findAssociatedValue(listId, configuration, key, value);
    return value;
}

uint16_t findAssociatedValue(uint32_t listId, const GCountedPtr& configuration, int key) {
    return findAssociatedValue(listId, configuration.get(), key);
}

GObject* findAssociatedEntry(uint32_t listId, GObject* configuration, int key) {
    GObject* value = associatedObject(listId, configuration, key);
    // The value may still be null here, so namesSelection has to accept null.
    return namesSelection(value) ? value : nullptr;
}

RWCString findAssociatedString(uint32_t listId, GObject* configuration, int key) {
    GObject* value = findAssociatedEntry(listId, configuration, key);
    if (!value) return RWCString();
    // An entry that is neither of these two classes falls through to the empty string.
    if (const auto* attribute = dynamic_cast<const GStringAttribute*>(value)) return attribute->value();
    if (const auto* selection = dynamic_cast<const GSelectionString*>(value)) return selection->string();
    return RWCString();
}

RWCString findAssociatedString(uint32_t listId, const GCountedPtr& configuration, int key) {
    return findAssociatedString(listId, configuration.get(), key);
}

}  // namespace framework

uint16_t lookupHalftoneCode(const GCountedPtr& configuration, int value) {
    return framework::findAssociatedValue(objectid::kHalftoneCodeList, configuration, value);
}

uint16_t lookupColorMapCode(const GCountedPtr& configuration, int value) {
    return framework::findAssociatedValue(objectid::kColorMapCodeList, configuration, value);
}
