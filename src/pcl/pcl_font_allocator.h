// GPclCharIdAllocator: the PCL 5e generator's map from the 16-bit character
// codes of a text string to the ids its soft fonts download the glyphs
// under.
//
// Codes below firstMapped keep their own value. Every other code gets the
// next id on first use and keeps it until reset: in mode 1 (the printer
// takes 16-bit soft fonts) codes 0 to 127 stay and the others get 0x8000,
// 0x8001, ...; in mode 0 codes 0 to 255 stay and the others get 256, 257,
// .... Changing the mode keeps the ids already given.
//
// The table is made lazily: 256 pages of 256 ids, a page from the code's
// distance above firstMapped, each page made (zeroed, 0 meaning "no id
// yet") the first time one of its codes is asked for. Ids end below
// 0xFFFF, the character code the soft fonts use for glyph 0 and composite
// components: once they are used up, a new code gets 0 (no id), as when
// memory runs out.
#pragma once

#include <cstdint>

#include "fonts/char_id_allocator.h"

namespace pcl {
// The allocator's modes: 1 when the printer takes 16-bit soft fonts.
inline constexpr int32_t kCharIdsWide = 1;
inline constexpr int32_t kCharIdsNarrow = 0;
}  // namespace pcl

class GPclCharIdAllocator : public GCharIdAllocator {
public:
    // Mode 1, firstMapped 128, no table.
    GPclCharIdAllocator();
    GPclCharIdAllocator(const GPclCharIdAllocator&) = delete;
    GPclCharIdAllocator& operator=(const GPclCharIdAllocator&) = delete;
    // Frees every page and the table.
    ~GPclCharIdAllocator() override;

    uint16_t idFor(uint16_t code) override;
    // Frees every page and the table; the next id is 256 again.
    void reset() override;
    // nextId + 1.
    void advance() override;

    // Mode m; firstMapped 128 for mode 1, else 256.
    void setMode(int32_t mode);
    int32_t mode() const { return mode_; }
    uint16_t firstMapped() const { return firstMapped_; }
    // Whether the page (0 to 255) exists, and how many codes have an id.
    bool hasPage(uint32_t page) const;
    uint32_t mappedCount() const;

private:
    void freeTable();

    uint16_t** table_ = nullptr;
    int32_t mode_ = pcl::kCharIdsWide;
    uint16_t firstMapped_ = 128;
};
