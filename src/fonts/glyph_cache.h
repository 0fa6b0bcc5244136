// The glyph cache and its nodes: glyph data that was expensive to get, kept
// for the life of the owner (a TrueType font-file implementation or a bitmap
// font manager), which guards it with its own lock. Nothing is evicted.
//
// GGlyphCacheNode holds two blocks: the glyph's data ("glyf" bytes for a
// TrueType glyph, the bitmap for a bitmap glyph) and its outline record.
// GBitmapGlyphCacheNode adds the bitmap's placement. Blocks come in as
// GByteBuffers, whose bytes the node takes (GByteBuffer::release) before it
// deletes the buffer object; what goes out are views that the caller
// deletes.
//
// GGlyphCache reaches glyph g in two indexings: page g >> 8, position
// g AND 0xFF; a page of 256 node references is made on first use. The cache
// holds its nodes by counted references.
//
// Stored forms (after the root part):
//   node:        version 1; data length (u32) and bytes; outline length
//                (u32) and bytes. A node that knows its glyph has no data
//                (a space) is version 2: the same, then a u32 1.
//   bitmap node: the node's form, then version 1 and originX, originY,
//                width, height (i16 each).
//   cache:       version 1; page count (u16, 256); positions per page
//                (u16, 256); the number of inserts (u32); then per page:
//                present (i32) and, for a present page, per position:
//                present (i32) and the node as an object record. A page
//                is restored when its flag is set, even without nodes.
// Counts other than 256, flags other than 0 or 1, a present node record
// that does not hold a node, and lengths beyond what the carrier still
// holds refuse the record.
#pragma once

#include <cstdint>

#include "fonts/glyph_metrics.h"
#include "framework/object.h"
#include "framework/object_ptr.h"

class GByteBuffer;

namespace fonts {
inline constexpr uint32_t kGlyphPages = 256;
inline constexpr uint32_t kGlyphsPerPage = 256;
inline constexpr uint32_t kGlyphCacheVersion = 1;
inline constexpr uint32_t kGlyphNodeVersion = 1;
inline constexpr uint32_t kEmptyGlyphNodeVersion = 2;
inline constexpr uint32_t kBitmapGlyphNodeVersion = 1;
}  // namespace fonts

class GGlyphCacheNode : public GObject {
    QV_PERSISTENT(GGlyphCacheNode)
    QV_STORED_FIELDS()
public:
    // Both blocks empty.
    GGlyphCacheNode() = default;
    // Takes the bytes of each buffer given (null: none) and deletes the
    // buffer objects. A block whose bytes cannot be had stays empty.
    GGlyphCacheNode(GByteBuffer* data, GByteBuffer* outline);
    // Copies of both blocks (empty when memory ran out).
    GGlyphCacheNode(const GGlyphCacheNode& other);
    GGlyphCacheNode& operator=(const GGlyphCacheNode&) = delete;
    ~GGlyphCacheNode() override;

    // The root parts and the same data bytes; the outlines are not
    // compared.
    bool equals(const GObject& other) const override;

    // --- Operations, in slot order.
    // Takes the other's data when this node has none and the other has
    // some, and the same for the outline; what moved is cleared in the
    // other. Then lets go of the other node (deleted unless someone else
    // holds it).
    virtual void takeOver(GGlyphCacheNode* other);
    // A view of the data, or null when there is none.
    virtual GByteBuffer* dataBlock() const;
    virtual uint32_t dataLength() const;
    virtual GByteBuffer* outlineBlock() const;
    virtual uint32_t outlineLength() const;

    // Whether the glyph is known to have no data (an empty glyph, such as
    // a space), as opposed to a node that holds only an outline or nothing
    // yet. Set on a node without data; data taken over clears it.
    bool emptyGlyph() const { return emptyGlyph_; }
    void markEmptyGlyph() { emptyGlyph_ = dataLength_ == 0; }

private:
    static void take(GByteBuffer* buffer, uint8_t*& bytes, uint32_t& length);
    static bool copyBlock(const uint8_t* from, uint32_t length, uint8_t*& bytes, uint32_t& to);
    void freeBlocks();
    static bool readBlock(GFieldReader& in, uint8_t*& bytes, uint32_t& length);

    uint8_t* data_ = nullptr;
    uint32_t dataLength_ = 0;
    uint8_t* outline_ = nullptr;
    uint32_t outlineLength_ = 0;
    bool emptyGlyph_ = false;
};

class GBitmapGlyphCacheNode : public GGlyphCacheNode {
    QV_PERSISTENT(GBitmapGlyphCacheNode)
    QV_STORED_FIELDS()
public:
    GBitmapGlyphCacheNode() = default;
    // Takes the bitmap (as GGlyphCacheNode does) and the placement; the
    // advance is not kept.
    GBitmapGlyphCacheNode(GByteBuffer* bitmap, const GGlyphMetrics& metrics);
    GBitmapGlyphCacheNode(const GBitmapGlyphCacheNode& other) = default;
    ~GBitmapGlyphCacheNode() override;

    // Equal placements, then the node's equality.
    bool equals(const GObject& other) const override;

    // Copies originX, originY, width and height into the record; its
    // advance is left as it is.
    void metrics(GGlyphMetrics& out) const;

private:
    int16_t originX_ = 0;
    int16_t originY_ = 0;
    int16_t width_ = 0;
    int16_t height_ = 0;
};

class GGlyphCache : public GObject {
    QV_PERSISTENT(GGlyphCache)
    QV_STORED_FIELDS()
public:
    GGlyphCache() = default;
    // Copies of every node (a node or page that cannot be copied is left
    // out); the same number of inserts.
    GGlyphCache(const GGlyphCache& other);
    GGlyphCache& operator=(const GGlyphCache&) = delete;
    // Lets go of every node, then of the pages.
    ~GGlyphCache() override;

    // The root parts; then page by page: a page present on one side only
    // differs; positions agree when both are empty, hold the same node or
    // equal nodes. The number of inserts is not compared.
    bool equals(const GObject& other) const override;

    // Moves every node of the other into a position that is empty here
    // (making pages as needed); where both hold a node the other keeps its
    // own. The number of inserts does not change.
    virtual void takeOver(GGlyphCache& other);

    // An empty position takes the node; otherwise the node there takes over
    // from the new one. Every insert counts. The cache takes the node: it
    // is let go when the glyph is beyond 0xFFFF or memory for its page ran
    // out (then 0; otherwise 1).
    int insert(uint32_t glyph, GGlyphCacheNode* node);
    // The node (borrowed), or null.
    GGlyphCacheNode* find(uint32_t glyph) const;
    uint32_t entries() const { return entryCount_; }
    // Whether the page has been made (for checks).
    bool hasPage(uint32_t page) const { return page < fonts::kGlyphPages && pages_[page] != nullptr; }

private:
    struct Page;
    Page* pageFor(uint32_t page);
    void freePages();

    uint32_t entryCount_ = 0;
    Page* pages_[fonts::kGlyphPages] = {};
};
