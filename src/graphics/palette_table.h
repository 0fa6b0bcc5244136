// GPaletteTable: the colour table of a palettised bitmap, an ordered list
// of colours the table owns (GRGBColor in practice). The default table
// holds white (entry 0) and black (entry 1).
//
// Stored form after the root part: version 1, entry count (u32), then each
// entry as an object record. A count the carrier cannot hold, or an entry
// that is not a colour, refuses the record.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/object.h"
#include "framework/object_ptr.h"
#include "graphics/color.h"

namespace graphics {
inline constexpr uint32_t kPaletteTableVersion = 1;
inline constexpr std::size_t kPaletteInitialRoom = 64;
bool registerPaletteTableClasses();
}  // namespace graphics

class GPaletteTable : public GObject {
    QV_PERSISTENT(GPaletteTable)
    QV_STORED_FIELDS()
public:
    // White, then black.
    GPaletteTable();
    // A copy of each colour, in order (null entries are skipped).
    GPaletteTable(const GColor* const* colours, std::size_t count);
    // Copies of every entry.
    GPaletteTable(const GPaletteTable& other);
    GPaletteTable& operator=(const GPaletteTable& other);
    ~GPaletteTable() override;

    // Same class, id and entry count, and every entry equal to the entry
    // at the same index.
    bool equals(const GObject& other) const override;

    uint32_t entries() const override { return static_cast<uint32_t>(colours_.size()); }
    // The colour at the index, still owned by the table; null (and an index
    // error reported) at or past the count.
    GColor* entry(uint32_t index) const;
    // Appends a copy of the colour; false when memory ran out.
    bool append(const GColor& colour);
    // Takes the colour over (null is refused); false when it could not.
    bool adopt(GColor* colour);
    void removeAll() { colours_.clear(); }
    // 1 when every entry has red = green = blue (an empty table too).
    int isGray() const;

private:
    void copyEntries(const GPaletteTable& other);

    std::vector<GCountedHandle<GColor>> colours_;
};
