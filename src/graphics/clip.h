// The clips: which part of the page a graphic may mark. GClip is their
// base; all four share one type code, so a bundle holds one clip (under id
// 177) and any clip replaces any other.
//
//   GClipToPage             the whole page (default id 177)   onClipToPage
//   GClipToPath             inside or outside a path          onClipToPath
//   GClipToRectangle        a list of rectangles              onClipToRectangle
//   GClipToSingleRectangle  one rectangle                     onClipToSingleRectangle
//
// Flags: winding 1 nonzero, 0 even-odd; exclusive 0 keeps the inside, 1
// keeps the outside; 2 means not set for both. Constructors take the
// exclusive flag before the winding flag; the stored form keeps the
// winding flag first.
//
// Stored form after the graphics attribute part: version 1, winding flag,
// exclusive flag (i32 each); then each class's own part, led by its own
// version word 1:
//   page:             nothing more
//   path:             the path as an object record (nil when none)
//   rectangle list:   count (u32), then left, top, right, bottom (i16
//                     each) per rectangle
//   single rectangle: left, top, right, bottom (i16 each)
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"
#include "framework/object_ptr.h"
#include "graphics/graphics_ids.h"
#include "graphics/rect16.h"

class GPathGraphic;

class GClip : public GGraphicAttribute {
    QV_KIND(GClip)
    QV_STORED_FIELDS()
public:
    // Both flags 2, id 0.
    GClip();
    GClip(int32_t exclusive, int32_t winding, const uint32_t& id);
    GClip(const GClip& other) = default;
    ~GClip() override;

    // Same id and both flags; the classes add their class test.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;

    // 1 with the clip's bounding rectangle written to `rect`, or 0 (and
    // `rect` untouched) when the clip has none. None in the base.
    virtual int boundingRectangle(GRect16& rect) const;

    int32_t isWinding() const { return winding_; }
    int32_t isExclusive() const { return exclusive_; }

private:
    int32_t winding_ = 2;
    int32_t exclusive_ = 2;
};

class GClipToPage : public GClip {
    QV_PERSISTENT(GClipToPage)
    QV_STORED_FIELDS()
public:
    // Exclusive 0, winding 1.
    explicit GClipToPage(const uint32_t& id = graphics::kClipId);
    GClipToPage(const GClipToPage& other) = default;
    ~GClipToPage() override;

    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
};

class GClipToPath : public GClip {
    QV_KIND(GClipToPath)
    // A restored path replaces the present one; a stored object of another
    // class is refused and leaves no path.
    QV_STORED_FIELDS()
public:
    // No path, flags 2 and 2, id 0.
    GClipToPath();
    // Takes the path (one the caller made with new becomes the clip's).
    GClipToPath(GPathGraphic* path, int32_t exclusive, int32_t winding, const uint32_t& id = 0);
    // Same flags, id and serial number, and its own deep copy of the path.
    GClipToPath(const GClipToPath& other);
    GClipToPath& operator=(const GClipToPath&) = delete;
    ~GClipToPath() override;

    GObject* newSpecies() const override;
    // Null when the source's path could not be copied.
    GObject* copy() const override;
    static RWCollectable* createInstance();
    // Same class, the clip's equality, and equal paths or none on both.
    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
    // The path's bounds, or 0 without a path.
    int boundingRectangle(GRect16& rect) const override;

    // Still the clip's, or null.
    GPathGraphic* path() const { return path_.get(); }

private:
    GCountedHandle<GPathGraphic> path_;
};

class GClipToRectangle : public GClip {
    QV_KIND(GClipToRectangle)
    // The restored rectangles are appended to the present list.
    QV_STORED_FIELDS()
public:
    // Empty list, flags 2 and 2, id 0.
    GClipToRectangle();
    // A list of the one rectangle.
    GClipToRectangle(const GRect16& rect, int32_t exclusive, int32_t winding, const uint32_t& id = 0);
    // A copy of the `count` rectangles at `rects`.
    GClipToRectangle(const GRect16* rects, uint32_t count, int32_t exclusive, int32_t winding,
                     const uint32_t& id = 0);
    // Its own copy of the list (empty, and copy() null, when memory ran out).
    GClipToRectangle(const GClipToRectangle& other);
    GClipToRectangle& operator=(const GClipToRectangle&) = delete;
    ~GClipToRectangle() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    static RWCollectable* createInstance();
    // Same class, the clip's equality and the same rectangles in order.
    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
    // The union of the rectangles; 0 for an empty list.
    int boundingRectangle(GRect16& rect) const override;

    uint32_t count() const { return count_; }
    // The rectangle at the index; all zeros at or beyond the count.
    GRect16 rectangle(uint32_t index) const;

private:
    // Appends `n` rectangles; false (list unchanged) when memory ran out.
    bool append(const GRect16* rects, uint32_t n);

    GRect16* rects_ = nullptr;
    uint32_t count_ = 0;
};

class GClipToSingleRectangle : public GClip {
    QV_PERSISTENT(GClipToSingleRectangle)
    QV_STORED_FIELDS()
public:
    // Rectangle all 0, flags 2 and 2, id 0.
    GClipToSingleRectangle();
    GClipToSingleRectangle(const GRect16& rect, int32_t exclusive, int32_t winding, const uint32_t& id = 0);
    GClipToSingleRectangle(const GClipToSingleRectangle& other) = default;
    ~GClipToSingleRectangle() override;

    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
    // Its rectangle, always.
    int boundingRectangle(GRect16& rect) const override;

    GRect16 rectangle() const { return rect_; }

private:
    GRect16 rect_;
};

namespace graphics {
inline constexpr uint32_t kClipVersion = 1;
inline constexpr uint32_t kClipToPageVersion = 1;
inline constexpr uint32_t kClipToPathVersion = 1;
inline constexpr uint32_t kClipToRectangleVersion = 1;
inline constexpr uint32_t kClipToSingleRectangleVersion = 1;
// Flag values of a clip.
inline constexpr int32_t kClipFlagUnset = 2;
inline constexpr int32_t kClipInclusive = 0;
inline constexpr int32_t kClipExclusive = 1;
inline constexpr int32_t kClipEvenOdd = 0;
inline constexpr int32_t kClipWinding = 1;

// The overlap of two rectangles; all zeros when they do not overlap
// (left not less than right, or top not less than bottom).
GRect16 intersection(const GRect16& a, const GRect16& b);

bool registerClipClasses();
}  // namespace graphics
