// GReducingFilter (1112): fewer and smaller solid rectangles for the
// printer. Plain filled rectangles (no pen, a paint that is not a raster
// pattern, no clip or a single-rectangle or page clip, a raster operation)
// are held in a list in drawing order; a later copy fill cuts away what it
// hides of earlier ones, two equal exclusive-or fills cancel where they
// meet, and an exclusive-or fill over a black copy fill becomes a copy fill
// of its own colour there. A piece that meets a held rectangle under no
// such rule ends the merge: the list goes on as it is, with the new
// rectangle's pieces last. The held rectangles are handed on, as new
// rectangle graphics, ahead of any other command, so the page end always
// follows them.
//
// Rectangles overlap when they share more than a strip of one unit; those
// that only touch or meet along one unit stay as they are. A copy fill
// cuts away what it hides of a held rectangle only when that leaves at
// most one piece: any rectangle costs the printer about the same bytes, so
// cutting into two or more would send more than it saves. Such a held
// rectangle stays whole, marked as painted over in part; the fill follows
// it in the list. Only a copy fill is merged with a rectangle so marked
// (an exclusive-or fill over it would be measured against the wrong
// colour): anything else ends the merge there.
//
// At most kReducingLimit rectangles are held; a rectangle arriving beyond
// that follows the held ones unchanged. The list keeps drawing order
// wherever held rectangles share pixels, so it paints the same page as the
// rectangles did as they came.
//
// It is always active and stores nothing of its own beyond the version.
#pragma once

#include <cstdint>
#include <list>

#include "filters/page_filter.h"
#include "framework/object_ptr.h"
#include "graphics/rect16.h"

namespace filters {
inline constexpr int16_t kReducingLimit = 1000;
// The mixes of the two-operand numbering the merge knows.
inline constexpr uint16_t kMixCopy = 13;
inline constexpr uint16_t kMixXor = 7;
// The ternary code of a copy fill.
inline constexpr uint16_t kCopyRop = 0xF0;
}  // namespace filters

class GReducingFilter : public GPageFilter {
    QV_PERSISTENT(GReducingFilter)

public:
    // One held rectangle: half-open device pixels [left, right) x [top,
    // bottom), with what it needs to be drawn again.
    struct Record {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        // 0: clipped to clipRect; 1: the page or no usable clip.
        int32_t clipKind = 1;
        GRect16 clipRect;
        int32_t clipExclusive = 0, clipWinding = 0;
        GObjectPtr brush, pen, fillMode, joint;
        uint16_t mix = 0;
        uint16_t ropCode = 0;
        int32_t ropKind = 0;
        // A later held rectangle paints over part of this one.
        bool covered = false;
    };

    GReducingFilter();
    GReducingFilter(const GReducingFilter& other);
    GReducingFilter& operator=(const GReducingFilter&) = delete;
    ~GReducingFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;

    std::size_t held() const { return list_.size(); }
    uint32_t count() const { return count_; }

    // The mix (1 to 16) of a ternary raster-operation code.
    static uint16_t mixOf(uint16_t rop);

private:
    // Makes the record of a qualifying rectangle; false when it does not
    // qualify.
    static bool makeRecord(GCommand& rectangle, Record& record);
    // Holds the record (true), or leaves the list for flushing (false):
    // false when the list is full, or when the merge met a piece under no
    // rule (the record's pieces are then in the list).
    bool take(Record& record, bool& full);
    bool merge(Record& record);
    void append(const Record& record);
    // The held rectangles as a new composite (followed by `then` when
    // given); the list is empty afterwards. Null without memory.
    GCommandPtr flush(const GCommandPtr& then);
    // The flushed list (and `then`), or an error command for `cmd` when it
    // cannot be made.
    GCommandPtr handOn(const GCommandPtr& then, const GCommandPtr& cmd);

    uint32_t count_ = 0;
    std::list<Record> list_;
};

namespace filters {
bool registerReducingFilterClasses();
}  // namespace filters
