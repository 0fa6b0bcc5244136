// Look-ups of association lists in a configuration: a 16-bit setting value
// is mapped to the page-language code or command text the configuration
// holds for it. The list is found depth first by its id; its keys are value
// attributes with id 0.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/counted_ptr.h"
#include "framework/object.h"

namespace objectid {
// Association lists of a generator's configuration.
inline constexpr uint32_t kHalftoneCodeList = 533;   // halftone value -> printer code
inline constexpr uint32_t kColorMapCodeList = 537;   // colour-map value -> printer code
}  // namespace objectid

namespace framework {

// The value associated with the key in the list with that id: the 16-bit
// value of the associated value attribute. 0 when the configuration, the
// list or the key is missing, or when the associated object holds no value.
uint16_t findAssociatedValue(uint32_t listId, const GCountedPtr& configuration, int key);
uint16_t findAssociatedValue(uint32_t listId, GObject* configuration, int key);
// The same where 0 is a value like any other: false when there is no
// associated value (`value` then 0).
bool findAssociatedValue(uint32_t listId, GObject* configuration, int key, uint16_t& value);
// The associated object itself (borrowed); null when anything is missing,
// and for a selection string whose code names no printer selection (the
// page-language generators take it as no entry).
GObject* findAssociatedEntry(uint32_t listId, GObject* configuration, int key);
// The associated text (of a string attribute or a selection string); empty
// when anything is missing, and for a selection string whose code names no
// printer selection.
RWCString findAssociatedString(uint32_t listId, const GCountedPtr& configuration, int key);
RWCString findAssociatedString(uint32_t listId, GObject* configuration, int key);

}  // namespace framework

// The printer codes of a halftone and of a colour map (lists 533 and 537).
uint16_t lookupHalftoneCode(const GCountedPtr& configuration, int value);
uint16_t lookupColorMapCode(const GCountedPtr& configuration, int value);
