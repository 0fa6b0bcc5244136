// GPclPatternCache: the PCL user-defined patterns a PCL 5e generator has
// downloaded. 256 slots; slot s is pattern id s + 1. A grey entry stands
// for every grey level in [low, high): the levels that dither to exactly
// the same pattern, so any of them reuses the download. Raster-paint
// patterns are never looked up again. Slots are handed out in turn; after
// 256 downloads the oldest slot and its id are reused with new content.
//
// The cache lives with the generator's job members: a reset or a new
// generator starts it empty, and a printer reset at document start empties
// it too (the printer forgets its temporary patterns then).
#pragma once

#include <cstdint>

class GPcl5e;
class GRasterPaint;

namespace pcl {

inline constexpr int32_t kPatternSlots = 256;
// Entry kinds.
inline constexpr int32_t kPatternFree = 0;
inline constexpr int32_t kPatternGray = 1;
inline constexpr int32_t kPatternRaster = 2;
// A one-bit pattern in colour modes whose 1 bits print in the pen's colour
// (a hatch at the printer's own resolution).
inline constexpr int32_t kPatternUncoloured = 3;

class GPclPatternCache {
public:
    struct Entry {
        int32_t kind = kPatternFree;
        uint8_t palette = 0;
        // The grey range [low, high); high is 256 for a range that takes
        // white in, so that a level of 255 is found again too.
        int16_t low = 0;
        int16_t high = 0;
        // A hatch's tile (its lines start the tile).
        bool hatch = false;
    };

    // The pattern id of the first grey entry whose range holds the level,
    // or 0.
    int16_t findGray(uint8_t gray) const;
    // The next slot in turn, marked free until setEntry fills it.
    int32_t allocate();
    // Fills a slot (nothing for a slot outside the cache).
    void setEntry(int32_t slot, int32_t kind, uint8_t palette, int16_t low, int16_t high);
    // The palette an id was made under; 0 for an id outside the cache.
    uint8_t paletteOf(int16_t id) const;
    // Whether the pattern `id` prints its 1 bits in pen 1's colour.
    bool isUncoloured(int16_t id) const;
    // Whether the pattern `id` is a hatch's.
    bool isHatch(int16_t id) const;
    // Downloads the paint's tile through the generator as the pattern of
    // the next slot (kind raster, under the palette the download selected)
    // and answers its id; the language active before is active again.
    // Raster patterns are never looked up: every call downloads. 0 when
    // nothing could be sent; the slot stays free then.
    int16_t rasterPattern(GPcl5e& owner, GRasterPaint& paint);
    // Every slot free again.
    void clear();

    uint16_t usedCount() const { return used_; }
    uint16_t nextSlot() const { return next_; }
    const Entry& entry(int32_t slot) const { return entries_[slot & (kPatternSlots - 1)]; }

private:
    Entry entries_[kPatternSlots];
    uint16_t used_ = 0;
    uint16_t next_ = 0;
};

}  // namespace pcl
