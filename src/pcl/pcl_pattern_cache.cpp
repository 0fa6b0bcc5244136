/*
 * Keeps pattern slots as a ring and maps slot s to id s + 1, which leaves 0 free to mean no
 * pattern. allocate() wipes the slot it hands out, and setEntry() must then describe it before a
 * lookup can match it. rasterPattern() runs both around a download through the generator.
 */
#include "pcl/pcl_pattern_cache.h"

#include "graphics/paint.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_raster.h"

namespace pcl {

int16_t GPclPatternCache::findGray(uint8_t gray) const {
    for (uint16_t s = 0; s < used_; ++s) {
        const Entry& e = entries_[s];
        if (e.kind == kPatternGray && e.low <= gray && gray < e.high) return static_cast<int16_t>(s + 1);
    }
    return 0;
}

int32_t GPclPatternCache::allocate() {
    const uint16_t slot = next_;
    entries_[slot] = Entry{};
    // After slot 255 this wraps to 0 while used_ stays at 256, so findGray() still scans the whole
    // ring.
    next_ = static_cast<uint16_t>((slot + 1) % kPatternSlots);
    if (slot + 1 > used_) used_ = static_cast<uint16_t>(slot + 1);
    return slot;
}

void GPclPatternCache::setEntry(int32_t slot, int32_t kind, uint8_t palette, int16_t low, int16_t high) {
    if (slot < 0 || slot >= kPatternSlots) return;
    entries_[slot] = Entry{kind, palette, low, high};
}

uint8_t GPclPatternCache::paletteOf(int16_t id) const {
    if (id < 1 || id > kPatternSlots) return 0;
    return entries_[id - 1].palette;
}

bool GPclPatternCache::isUncoloured(int16_t id) const {
    return id >= 1 && id <= kPatternSlots && entries_[id - 1].kind == kPatternUncoloured;
}

bool GPclPatternCache::isHatch(int16_t id) const {
    return id >= 1 && id <= kPatternSlots && entries_[id - 1].kind != kPatternFree && entries_[id - 1].hatch;
}

int16_t GPclPatternCache::rasterPattern(GPcl5e& owner, GRasterPaint& paint) {
    const bool wasInHpgl = pcl5eMembers(owner).inHpgl != 0;
    const int32_t slot = allocate();
    const int16_t id = static_cast<int16_t>(slot + 1);
    uint8_t palette = 0;
    const int32_t sent = owner.drawRasterPattern(paint, id, palette);
    // On failure next_ has already moved on, so the wiped slot stays free until its turn comes
    // round again.
    if (sent) {
        setEntry(slot, sent == kSentUncoloured ? kPatternUncoloured : kPatternRaster, palette, 0, 0);
        // Must follow setEntry(), which rebuilds the entry and so clears the flag.
        entries_[slot].hatch = paint.hatchFlag() != 0;
    }
    if (wasInHpgl) pcl5eEnterHpgl(owner, 0);
    return sent ? id : 0;
}

void GPclPatternCache::clear() { *this = GPclPatternCache(); }

}  // namespace pcl
