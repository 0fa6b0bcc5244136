/*
 * Keeps glyph bytes by glyph number and stores them as object records. An insert hands a node to a
 * page made on demand; when the position is taken, the node already there pulls over just the
 * blocks it lacks. A lookup lends the node, and its blocks are seen through views over the node's
 * own memory. Each node owns its two blocks through runtime::malloc and runtime::free, while pages
 * hold nodes by count, so a node can outlive the cache that held it. Restoring a cache or a node
 * first drops what it held, so a record that breaks off leaves only the part read so far.
 */
#include "fonts/glyph_cache.h"

#include <cstring>

#include "fonts/tt_table_cache.h"
#include "framework/byte_buffer.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/heap.h"

// --- GGlyphCacheNode -------------------------------------------------------------------

GGlyphCacheNode::GGlyphCacheNode(GByteBuffer* data, GByteBuffer* outline) {
    // From here the blocks belong to the node and are freed with runtime::free, so a buffer passed
    // in must give up a block from that same heap.
    take(data, data_, dataLength_);
    take(outline, outline_, outlineLength_);
}

GGlyphCacheNode::GGlyphCacheNode(const GGlyphCacheNode& other) : GObject(other), emptyGlyph_(other.emptyGlyph_) {
    // A failed copy is not reported: the block stays null with length 0, and the new node then
    // looks like one that never had those bytes. The empty mark is copied apart from the blocks.
    copyBlock(other.data_, other.dataLength_, data_, dataLength_);
    copyBlock(other.outline_, other.outlineLength_, outline_, outlineLength_);
}

GGlyphCacheNode::~GGlyphCacheNode() { freeBlocks(); }

QV_DEFINE_PERSISTENT(GGlyphCacheNode, GObject, classid::GGlyphCacheNode)
QV_DEFINE_STORED_FIELDS(GGlyphCacheNode, GObject)

void GGlyphCacheNode::take(GByteBuffer* buffer, uint8_t*& bytes, uint32_t& length) {
    if (!buffer) return;
    // The length is read while the buffer still has its bytes, because release gives them up and
    // the buffer object is deleted right after.
    const uint32_t size = buffer->length();
    uint8_t* block = buffer->release();
    delete buffer;
    // Pointer and length are set together or not at all, so a buffer without bytes leaves the
    // member at null and 0.
    if (!block) return;
    bytes = block;
    length = size;
}

bool GGlyphCacheNode::copyBlock(const uint8_t* from, uint32_t length, uint8_t*& bytes, uint32_t& to) {
    // Nothing to copy counts as success; false means only that memory ran out. The outputs are
    // written after the copy is complete, so on failure they keep their earlier values.
    if (!from || length == 0) return true;
    auto* block = static_cast<uint8_t*>(runtime::malloc(length));
    if (!block) return false;
    std::memcpy(block, from, length);
    bytes = block;
    to = length;
    return true;
}

void GGlyphCacheNode::freeBlocks() {
    if (data_) runtime::free(data_);
    if (outline_) runtime::free(outline_);
    // Clearing the members makes a second call harmless and lets readOwnFields refill the node, as
    // readBlock overwrites the pointers without freeing them.
    data_ = outline_ = nullptr;
    dataLength_ = outlineLength_ = 0;
    emptyGlyph_ = false;
}

bool GGlyphCacheNode::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* node = dynamic_cast<const GGlyphCacheNode*>(&other);
    // The class ids must match exactly, so a plain node and a bitmap node differ even when their
    // data bytes are the same.
    if (!node || other.isA() != isA() || !GObject::equals(other)) return false;
    // The lengths are compared first, which lets the memcmp below use one length for both blocks.
    // An empty glyph also differs from a node whose data was never fetched.
    if (dataLength_ != node->dataLength_ || emptyGlyph_ != node->emptyGlyph_) return false;
    if (data_ == node->data_) return true;
    if (!data_ || !node->data_) return false;
    return std::memcmp(data_, node->data_, dataLength_) == 0;
}

void GGlyphCacheNode::takeOver(GGlyphCacheNode* other) {
    if (!other || other == this) return;
    // The handle lets go of the other node on leaving the method, after the moves below. A node
    // handed to itself returned earlier, since its blocks would otherwise be moved onto
    // themselves.
    GCountedHandle<GGlyphCacheNode> letGo(other);
    if (dataLength_ == 0 && other->dataLength_ != 0) {
        // A block may exist with length 0, so the old pointer is freed before it is replaced.
        if (data_) runtime::free(data_);
        data_ = other->data_;
        dataLength_ = other->dataLength_;
        // The other node must forget the block, or its destructor would free bytes that this node
        // now owns.
        other->data_ = nullptr;
        other->dataLength_ = 0;
        emptyGlyph_ = false;
    } else if (dataLength_ == 0 && other->emptyGlyph_) {
        // Neither node has data here, but the other knows that the glyph is empty; that knowledge
        // is kept so the glyph does not count as never fetched.
        emptyGlyph_ = true;
    }
    // The outline is decided apart from the data: a node with data but no outline keeps its data
    // and still gains the outline.
    if (outlineLength_ == 0 && other->outlineLength_ != 0) {
        if (outline_) runtime::free(outline_);
        outline_ = other->outline_;
        outlineLength_ = other->outlineLength_;
        other->outline_ = nullptr;
        other->outlineLength_ = 0;
    }
}

GByteBuffer* GGlyphCacheNode::dataBlock() const {
    // The false makes the buffer a view that does not own the bytes. It is valid only while the
    // block lives; a later insert for the same glyph does not disturb it, because takeOver
    // replaces a block only when its length is 0.
    return data_ && dataLength_ ? new GByteBuffer(data_, dataLength_, false) : nullptr;
}

uint32_t GGlyphCacheNode::dataLength() const { return dataLength_; }

GByteBuffer* GGlyphCacheNode::outlineBlock() const {
    return outline_ && outlineLength_ ? new GByteBuffer(outline_, outlineLength_, false) : nullptr;
}

uint32_t GGlyphCacheNode::outlineLength() const { return outlineLength_; }

void GGlyphCacheNode::writeOwnFields(GFieldWriter& out) const {
    // Nodes that do not know their glyph empty keep the first form.
    // Deviation: a node that knows its glyph is empty (a space) is stored
    // as version 2 with a closing mark 1, where the stored node has one
    // form: without the mark a replayed page took the empty glyph for one
    // never fetched, and its text failed for want of a glyph the face
    // cannot give again.
    const bool empty = emptyGlyph_ && dataLength_ == 0;
    out.version(empty ? fonts::kEmptyGlyphNodeVersion : fonts::kGlyphNodeVersion);
    out.u32(dataLength_);
    if (dataLength_) out.bytes(data_, dataLength_);
    out.u32(outlineLength_);
    if (outlineLength_) out.bytes(outline_, outlineLength_);
    if (empty) out.u32(1);
}

bool GGlyphCacheNode::readBlock(GFieldReader& in, uint8_t*& bytes, uint32_t& length) {
    uint32_t size = 0;
    if (!in.u32(size)) return false;
    // The length comes from the record, so it is checked against what the carrier still holds
    // before memory is asked for; a damaged length cannot cause a huge allocation.
    if (!in.canHold(size)) {
        in.markFailed();
        return false;
    }
    // A stored length of 0 is valid and leaves the pointer null, which is how an absent block is
    // restored.
    if (size == 0) return true;
    auto* block = static_cast<uint8_t*>(runtime::malloc(size));
    if (!block) {
        in.markFailed();
        return false;
    }
    if (!in.bytes(block, size)) {
        runtime::free(block);
        return false;
    }
    bytes = block;
    length = size;
    return true;
}

void GGlyphCacheNode::readOwnFields(GFieldReader& in) {
    // This also clears the empty mark, so a version 1 record restores a node that is not marked
    // empty.
    freeBlocks();
    uint32_t version = 0;
    if (!in.version(version) || (version != fonts::kGlyphNodeVersion && version != fonts::kEmptyGlyphNodeVersion))
        return;
    if (!readBlock(in, data_, dataLength_)) return;
    if (!readBlock(in, outline_, outlineLength_)) return;
    if (version == fonts::kEmptyGlyphNodeVersion) {
        // Only a node without data is written with the mark, and only as 1.
        uint32_t mark = 0;
        if (!in.u32(mark)) return;
        if (mark != 1 || dataLength_ != 0) {
            in.markFailed();
            return;
        }
        emptyGlyph_ = true;
    }
}

// --- GBitmapGlyphCacheNode -------------------------------------------------------------

GBitmapGlyphCacheNode::GBitmapGlyphCacheNode(GByteBuffer* bitmap, const GGlyphMetrics& metrics)
    : GGlyphCacheNode(bitmap, nullptr),
      originX_(metrics.originX),
      originY_(metrics.originY),
      width_(metrics.width),
      height_(metrics.height) {}

GBitmapGlyphCacheNode::~GBitmapGlyphCacheNode() = default;

QV_DEFINE_PERSISTENT(GBitmapGlyphCacheNode, GGlyphCacheNode, classid::GBitmapGlyphCacheNode)
QV_DEFINE_STORED_FIELDS(GBitmapGlyphCacheNode, GGlyphCacheNode)

bool GBitmapGlyphCacheNode::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* node = dynamic_cast<const GBitmapGlyphCacheNode*>(&other);
    if (!node) return false;
    // The cheap placement fields come first; the base comparison then checks the class id and the
    // bitmap bytes.
    return originX_ == node->originX_ && originY_ == node->originY_ && width_ == node->width_ &&
           height_ == node->height_ && GGlyphCacheNode::equals(other);
}

void GBitmapGlyphCacheNode::metrics(GGlyphMetrics& out) const {
    out.originX = originX_;
    out.originY = originY_;
    out.width = width_;
    out.height = height_;
}

void GBitmapGlyphCacheNode::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kBitmapGlyphNodeVersion);
    out.i16(originX_);
    out.i16(originY_);
    out.i16(width_);
    out.i16(height_);
}

void GBitmapGlyphCacheNode::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kBitmapGlyphNodeVersion) return;
    int16_t v[4] = {};
    // The four values go into a local array first, so a record that ends early leaves the
    // placement as it was instead of half replaced. Their order must match writeOwnFields.
    for (int16_t& value : v) {
        if (!in.i16(value)) return;
    }
    originX_ = v[0];
    originY_ = v[1];
    width_ = v[2];
    height_ = v[3];
}

// --- GGlyphCache -----------------------------------------------------------------------

struct GGlyphCache::Page : public GHeapObject {
    GCountedHandle<GGlyphCacheNode> nodes[fonts::kGlyphsPerPage];
};

GGlyphCache::GGlyphCache(const GGlyphCache& other) : GObject(other), entryCount_(other.entryCount_) {
    for (uint32_t p = 0; p < fonts::kGlyphPages; ++p) {
        const Page* from = other.pages_[p];
        if (!from) continue;
        Page* to = pageFor(p);
        if (!to) continue;
        for (uint32_t i = 0; i < fonts::kGlyphsPerPage; ++i) {
            // copy is called through the node's own class, so a bitmap node keeps its placement in
            // the copy. When no node comes back, the position stays empty.
            if (GGlyphCacheNode* node = from->nodes[i].get())
                to->nodes[i].assign(dynamic_cast<GGlyphCacheNode*>(node->copy()));
        }
    }
}

GGlyphCache::~GGlyphCache() { freePages(); }

QV_DEFINE_PERSISTENT(GGlyphCache, GObject, classid::GGlyphCache)
QV_DEFINE_STORED_FIELDS(GGlyphCache, GObject)

void GGlyphCache::freePages() {
    for (Page*& page : pages_) {
        // Deleting a page drops its 256 references; a node that someone else still holds survives.
        // The null afterwards matters, as pageFor and find take any non-null pointer for a live
        // page.
        delete page;
        page = nullptr;
    }
}

GGlyphCache::Page* GGlyphCache::pageFor(uint32_t page) {
    if (page >= fonts::kGlyphPages) return nullptr;
    if (!pages_[page]) pages_[page] = new Page;
    return pages_[page];
}

bool GGlyphCache::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GObject::equals(other)) return false;
    // The cast is sound because the class ids were found equal above.
    const auto& cache = static_cast<const GGlyphCache&>(other);
    for (uint32_t p = 0; p < fonts::kGlyphPages; ++p) {
        const Page* a = pages_[p];
        const Page* b = cache.pages_[p];
        // Pages are not shared between caches, so equal pointers here mean that both pages are
        // absent.
        if (a == b) continue;
        if (!a || !b) return false;
        for (uint32_t i = 0; i < fonts::kGlyphsPerPage; ++i) {
            const GGlyphCacheNode* x = a->nodes[i].get();
            const GGlyphCacheNode* y = b->nodes[i].get();
            if (x == y) continue;
            if (!x || !y || !x->equals(*y)) return false;
        }
    }
    return true;
}

void GGlyphCache::takeOver(GGlyphCache& other) {
    if (&other == this) return;
    for (uint32_t p = 0; p < fonts::kGlyphPages; ++p) {
        Page* from = other.pages_[p];
        if (!from) continue;
        Page* to = pageFor(p);
        if (!to) continue;
        for (uint32_t i = 0; i < fonts::kGlyphsPerPage; ++i) {
            // Unlike insert, this does not merge two nodes for one glyph: an outline present only
            // in the other cache's node stays there.
            if (!from->nodes[i] || to->nodes[i]) continue;
            // The reference itself moves, so the other cache's position becomes empty while its
            // page stays made.
            to->nodes[i] = static_cast<GCountedHandle<GGlyphCacheNode>&&>(from->nodes[i]);
        }
    }
}

int GGlyphCache::insert(uint32_t glyph, GGlyphCacheNode* node) {
    // The handle is made before the checks so that a refused node is let go on each early return
    // instead of leaking.
    GCountedHandle<GGlyphCacheNode> held(node);
    if (!node || glyph > 0xFFFF) return 0;
    // The high byte picks the page and the low byte the position: glyph 0x1234 goes to page 0x12,
    // position 0x34.
    Page* page = pageFor(glyph >> 8);
    if (!page) return 0;
    // Refused nodes have returned by now, so they are not counted. A merge is counted, which means
    // the number can exceed that of the nodes held.
    ++entryCount_;
    GCountedHandle<GGlyphCacheNode>& slot = page->nodes[glyph & 0xFF];
    if (!slot) {
        slot = static_cast<GCountedHandle<GGlyphCacheNode>&&>(held);
        return 1;
    }
    // The present node takes what it lacks; the new one goes with the last
    // reference to it.
    slot->takeOver(held.get());
    return 1;
}

GGlyphCacheNode* GGlyphCache::find(uint32_t glyph) const {
    if (glyph > 0xFFFF) return nullptr;
    const Page* page = pages_[glyph >> 8];
    return page ? page->nodes[glyph & 0xFF].get() : nullptr;
}

void GGlyphCache::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kGlyphCacheVersion);
    out.u16(static_cast<uint16_t>(fonts::kGlyphPages));
    out.u16(static_cast<uint16_t>(fonts::kGlyphsPerPage));
    out.u32(entryCount_);
    for (const Page* page : pages_) {
        // Each of the 256 pages gets a flag, present or not, so the reader needs no page numbers.
        // A page without nodes is written as its flag and 256 zeros.
        out.i32(page ? 1 : 0);
        if (!page) continue;
        for (const auto& node : page->nodes) {
            out.i32(node ? 1 : 0);
            if (node) out.object(node.get());
        }
    }
}

void GGlyphCache::readOwnFields(GFieldReader& in) {
    freePages();
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kGlyphCacheVersion) return;
    uint16_t pages = 0;
    uint16_t perPage = 0;
    uint32_t entries = 0;
    if (!in.u16(pages) || !in.u16(perPage) || !in.u32(entries)) return;
    if (pages != fonts::kGlyphPages || perPage != fonts::kGlyphsPerPage) {
        in.markFailed();
        return;
    }
    // The stored number is taken as it is, since merged inserts make it impossible to check
    // against the nodes that follow.
    entryCount_ = entries;
    for (uint32_t p = 0; p < fonts::kGlyphPages; ++p) {
        int32_t pagePresent = 0;
        if (!in.i32(pagePresent)) return;
        if (pagePresent == 0) continue;
        // The page is made when its flag says so, even when it holds no
        // node (the nodes may have moved to another cache), so that the
        // restored cache equals the one saved.
        Page* page = pagePresent == 1 ? pageFor(p) : nullptr;
        if (!page) {
            in.markFailed();
            return;
        }
        for (uint32_t i = 0; i < fonts::kGlyphsPerPage; ++i) {
            int32_t present = 0;
            if (!in.i32(present)) return;
            if (present == 0) continue;
            GGlyphCacheNode* node = present == 1 ? in.objectAs<GGlyphCacheNode>() : nullptr;
            // A restored node may also be referred to again later in the
            // same stream: the counted reference keeps every holder safe.
            GCountedHandle<GGlyphCacheNode> held(node);
            if (!node) {
                in.markFailed();
                return;
            }
            page->nodes[i] = static_cast<GCountedHandle<GGlyphCacheNode>&&>(held);
        }
    }
}

// --- Registration ----------------------------------------------------------------------

namespace fonts {

namespace {
const framework::GClassRegistration kGlyphCacheClasses[] = {
    {classid::GGlyphCache, "GGlyphCache", &GGlyphCache::createInstance},
    {classid::GGlyphCacheNode, "GGlyphCacheNode", &GGlyphCacheNode::createInstance},
    {classid::GBitmapGlyphCacheNode, "GBitmapGlyphCacheNode", &GBitmapGlyphCacheNode::createInstance},
    {classid::GTTTableCache, "GTTTableCache", &GTTTableCache::createInstance},
};
framework::GClassGroup g_glyphCacheClasses(kGlyphCacheClasses);
}  // namespace

// The unregister function is bound to this one group at compile time, so it can be handed over as
// a plain function pointer.
bool registerFontCacheClasses() { return g_glyphCacheClasses.registerClasses(&framework::unregisterGroup<g_glyphCacheClasses>); }

}  // namespace fonts
