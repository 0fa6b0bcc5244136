// GDeviceFontListComposite: the composite of the printer-resident font
// lists of a printer, filed under object id 414 in a generator's
// configuration. A page-language generator holds it and searches it when
// the device asks which printer font can stand in for a font.
//
// Only the composite itself is here for now: the font lists it holds (and
// their descriptions, stored forms and merging) come with the font code.
// Until then it keeps any objects as its lists.
#pragma once

#include <cstdint>

#include "fonts/fonts_ids.h"
#include "framework/persistent_composite.h"

class GDeviceFontListComposite : public MPersistentComposite {
    QV_PERSISTENT(GDeviceFontListComposite)
public:
    // Empty, id 414.
    GDeviceFontListComposite();
    GDeviceFontListComposite(const GDeviceFontListComposite& other) = default;
    GDeviceFontListComposite& operator=(const GDeviceFontListComposite& other) = default;
    ~GDeviceFontListComposite() override;

    // Adds the list (a counted reference is taken; null is ignored).
    void addList(GObject* list);
    // The list with that id, nested composites searched too (borrowed), or
    // null.
    GObject* findListById(uint32_t id);
    // The list with that id taken out (for the caller to delete), or null.
    GObject* removeListById(uint32_t id);
    // The number of lists held.
    uint32_t listCount() const;
};
