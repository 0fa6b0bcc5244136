// The driver's reader of TrueType font files.
//
// GTTFontFileImp is the implementation shared by every handle on one font
// file: its lock, the table and glyph caches, and the header values once
// read. It does not know where the bytes come from: a platform subclass
// answers how long a table is, reads a table or part of it, and renders
// outlines (the base answers 0 to all of them). GTTFontFile is the handle
// each user holds; every handle operation takes the implementation's lock
// for its whole run, platform calls included.
//
// Font files are untrusted: every read stays inside its table (range tests
// that cannot wrap), composite walks are bounded by the glyph's data and a
// nesting limit, and damaged values answer 0 ("no glyph").
//
// Stored forms (after the root part), little-endian:
//   implementation: version 1; changeCount, key (u32); indexToLocFormat
//     (u8); two reserved groups (i32 flag, three u16); glyphCount,
//     typoDescender, hMetricCount, vMetricCount (i32 flag and a 16-bit
//     value each); the table cache and the glyph cache as object
//     references (nil when absent).
//   handle: version 1; the implementation's key and changeCount (u32).
#pragma once

#include <cstdint>

#include "framework/object.h"
#include "platform/semaphore.h"

class GByteBuffer;
class GTTTableCache;
class GGlyphCache;
class GTTFontPool;
struct GTextMetrics;

namespace fonts {

// The fixed table index: callers and the table cache name tables by it.
enum TTTable : uint32_t {
    kTableCmap = 0, kTableHead, kTableGlyf, kTableLoca, kTableMaxp, kTableMort, kTableName, kTableOS2,
    kTablePost, kTableCvt, kTableEdt0, kTableEdt1, kTableCryp, kTableFpgm, kTableGdir, kTableHdmx,
    kTableHhea, kTableHmtx, kTableVhea, kTableVmtx, kTableKern, kTableLTSH, kTableGSUB, kTablePrep,
    kTablePCLT,
};
inline constexpr uint32_t kTableCount = 25;
// Tables this size or larger are never cached whole.
inline constexpr uint32_t kWholeTableLimit = 250000;
inline constexpr uint32_t kTTFontFileVersion = 1;
inline constexpr uint32_t kTTFontFileImpVersion = 1;
// How deep composite glyphs may nest before the walk gives up.
inline constexpr uint32_t kMaxComponentDepth = 16;
// How many glyphs one preparation may visit, components included.
inline constexpr uint32_t kComponentVisitLimit = 4096;

// The tag of a table index as a big-endian 32-bit value (0 beyond the list).
uint32_t tableTag(uint32_t index);
// The table index of a tag, or kTableCount when it is not in the list.
uint32_t tableIndexOfTag(uint32_t tag);
// The tag given as four characters in file order.
constexpr uint32_t makeTag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// The chosen "cmap" subtable.
struct CmapSelection {
    int32_t found = 0;
    uint16_t format = 0;
    uint32_t offset = 0;
    uint16_t platformId = 0;
    uint16_t encodingId = 0;
};

// Lookups inside a "cmap" subtable, a "mort" table and a "GSUB" table, given
// as whole tables. Every read stays inside the table; anything that would
// leave it answers 0 (for the substitutions: the glyph unchanged).
uint16_t cmapFormat4Lookup(const uint8_t* cmap, uint32_t length, uint32_t offset, uint16_t code);
uint16_t cmapFormat2Lookup(const uint8_t* cmap, uint32_t length, uint32_t offset, uint16_t code);
uint16_t mortSubstitution(const uint8_t* mort, uint32_t length, uint16_t glyph);
uint16_t gsubVerticalSubstitution(const uint8_t* gsub, uint32_t length, uint16_t glyph);

// Steps through a composite glyph's component records: `at` starts at 10
// and moves past each record. False when the record does not lie inside
// the data. `more` tells whether another record follows.
bool nextComponent(const uint8_t* data, uint32_t length, uint32_t& at, uint16_t& component, bool& more);
// The components of a glyph's data into `out` (up to `capacity`); the
// count of components, 0 for a simple or empty glyph, -1 for damaged data.
int32_t compositeComponents(const uint8_t* data, uint32_t length, uint16_t* out, uint32_t capacity);

}  // namespace fonts

class GTTFontFileImp : public GObject {
    QV_KIND(GTTFontFileImp)
    QV_STORED_FIELDS()
public:
    GTTFontFileImp();
    explicit GTTFontFileImp(uint32_t key);
    GTTFontFileImp(const GTTFontFileImp&) = delete;
    GTTFontFileImp& operator=(const GTTFontFileImp&) = delete;
    ~GTTFontFileImp() override;

    bool equals(const GObject& other) const override;

    // Takes over the other's cached tables and glyphs and copies its header
    // values; key, changeCount, refCount and the attached devices stay.
    virtual void assign(GTTFontFileImp& other);

    // Platform operations; the base answers 0 to each.
    virtual int32_t underlineMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness);
    virtual int32_t strikeOutMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness);
    // The length on success with `out` set to a new buffer (the caller's).
    virtual uint32_t loadWholeTable(void* fontObject, uint32_t tag, GByteBuffer** out, uint32_t length);
    // `length` on success, 0 on failure.
    virtual uint32_t readTableBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                                    uint32_t length);
    // The table's length, 0 when absent.
    virtual uint32_t tableLengthByTag(void* fontObject, uint32_t tag);
    virtual int32_t allowsTableCaching();
    virtual uint32_t glyphOutline(void* fontObject, int32_t cache, uint32_t glyphOrCode, uint16_t code,
                                  GByteBuffer** out, uint32_t word1, uint32_t word2, const GTextMetrics& metrics);
    virtual uint32_t glyphOutlineSize(void* fontObject, uint16_t glyph, uint16_t code, uint32_t word,
                                      const GTextMetrics& metrics);

    // The glyph's "glyf" data (0 for an empty glyph or a failure); `out`
    // gets a buffer the caller deletes (a view when the bytes are cached).
    virtual uint32_t glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out);
    // Offset of the glyph's data inside "glyf", 0 on failure.
    virtual uint32_t glyphOffset(void* fontObject, uint16_t glyph);
    virtual fonts::CmapSelection selectCmapSubtable(const uint8_t* cmap, uint32_t length, uint16_t encoding);

    uint32_t key() const { return key_; }
    uint32_t changeCount() const { return changeCount_; }
    int16_t refCount() const { return refCount_; }
    GTTTableCache* tableCache() const { return tableCache_; }
    GGlyphCache* glyphCache() const { return glyphCache_; }
    uint8_t indexToLocFormat() const { return indexToLocFormat_; }
    bool isAttached(uint32_t device) const;
    // Records an attached device once (memory running out records
    // nothing); the caller holds the lock.
    void recordDevice(uint32_t device);
    // Forgets an attached device (its share was saved); the caller holds
    // the lock.
    void detachDevice(uint32_t device);
    // The implementation's lock cell: the pool takes it after its own.
    GLockCell& lockCell() { return lock_; }
    // One more holder, under the lock (a handle, or the pool's cache).
    void addReference();
    // One holder less, under the lock; true when it was the last (the caller
    // then deletes the implementation, after the lock is let go).
    bool dropReference();

protected:
    // For a platform's glyphOutline: the glyph's cached outline block as a
    // view the caller deletes, null when none is cached; and an owned copy
    // of a fresh outline record kept as the glyph's outline block (a glyph
    // whose node has an outline keeps its own). The caller holds the lock.
    GByteBuffer* cachedOutline(uint16_t glyph) const;
    void keepOutline(uint16_t glyph, const GByteBuffer& outline);

private:
    friend class GTTFontFile;
    friend class GTTFontPool;

    struct Reserved {
        int32_t flag = 0;
        uint16_t v[3] = {0, 0, 0};
    };
    struct DeviceNode {
        uint32_t id;
        DeviceNode* next;
    };

    // Table access under the lock (the handle's operations).
    uint32_t readTable(void* fontObject, uint32_t index, uint32_t offset, int32_t cache, void* destination,
                       uint32_t length);
    uint32_t loadTable(void* fontObject, uint32_t index, int32_t cache, GByteBuffer** out);
    uint32_t tableLength(void* fontObject, uint32_t index);
    bool readU16(void* fontObject, uint32_t index, uint32_t offset, int32_t cache, uint16_t& value);
    bool ensureIndexToLocFormat(void* fontObject);
    bool locaPair(void* fontObject, uint16_t glyph, uint32_t& start, uint32_t& end);
    bool remembered(void* fontObject, int32_t& known, uint16_t& value, uint32_t table, uint32_t offset);
    int32_t metrics(void* fontObject, bool vertical, uint16_t glyph, uint16_t* advance, int16_t* bearing);
    uint16_t glyphIndex(void* fontObject, bool vertical, uint16_t code, uint16_t encoding);
    int32_t prepareGlyph(void* fontObject, uint16_t glyph, uint16_t code, uint16_t encoding, uint32_t option,
                         const GTextMetrics& metrics, uint32_t depth, const uint16_t* chain);
    bool ensureTableCache();
    bool ensureGlyphCache();
    void storeTable(uint32_t index, GByteBuffer* buffer);
    // `empty`: the glyph is known to have no data (see GGlyphCacheNode).
    int32_t storeGlyph(uint16_t glyph, GByteBuffer* data, GByteBuffer* outline, bool empty = false);
    void acquire();
    void release();

    GLockCell lock_;
    int32_t held_ = 0;
    uint32_t changeCount_ = 0;
    uint32_t key_ = 0;
    DeviceNode* attachedDevices_ = nullptr;
    uint8_t indexToLocFormat_ = 255;
    Reserved reserved1_;
    Reserved reserved2_;
    int32_t glyphCountKnown_ = 0;
    uint16_t glyphCount_ = 0;
    int32_t typoDescenderKnown_ = 0;
    int16_t typoDescender_ = 0;
    int32_t hMetricCountKnown_ = 0;
    uint16_t hMetricCount_ = 0;
    int32_t vMetricCountKnown_ = 0;
    uint16_t vMetricCount_ = 0;
    int16_t refCount_ = 0;
    int32_t preloaded_ = 0;
    uint32_t walkBudget_ = 0;
    GTTTableCache* tableCache_ = nullptr;
    GGlyphCache* glyphCache_ = nullptr;
};

class GTTFontFile : public GObject {
    QV_PERSISTENT(GTTFontFile)
    QV_STORED_FIELDS()
public:
    // Finds a pooled implementation by key whose changeCount is at least the
    // given one, with a reference taken for the caller; null when none.
    using ImplementationFinder = GTTFontFileImp* (*)(uint32_t key, uint32_t changeCount);

    GTTFontFile() = default;
    // A handle on the implementation (which gains one reference).
    GTTFontFile(GTTFontFileImp* implementation, GTTFontPool* pool);
    GTTFontFile(const GTTFontFile& other);
    GTTFontFile& operator=(const GTTFontFile&) = delete;
    ~GTTFontFile() override;

    bool isEqual(const RWCollectable* other) const override;

    // The pool installs the look-up that restoring handles use; without one
    // a restored handle has no implementation.
    static void setImplementationFinder(ImplementationFinder finder);

    GTTFontFileImp* implementation() const { return implementation_; }
    GTTFontPool* pool() const { return pool_; }

    // Every operation fails cleanly (0, null) on a handle without an
    // implementation.
    int32_t hasRequiredTables(void* fontObject);
    uint32_t readTable(void* fontObject, uint32_t index, uint32_t offset, int32_t cache, void* destination,
                       uint32_t length);
    uint32_t loadTable(void* fontObject, uint32_t index, int32_t cache, GByteBuffer** out);
    uint32_t tableLength(void* fontObject, uint32_t index);
    int32_t fontBoundingBox(void* fontObject, int16_t* xMin, int16_t* yMin, int16_t* xMax, int16_t* yMax);
    int32_t glyphCount(void* fontObject, uint16_t* count);
    int32_t typoDescender(void* fontObject, int16_t* descender);
    int32_t horizontalMetrics(void* fontObject, uint16_t glyph, uint16_t* advance, int16_t* bearing);
    int32_t verticalMetrics(void* fontObject, uint16_t glyph, uint16_t* advance, int16_t* bearing);
    uint16_t glyphIndex(void* fontObject, int32_t vertical, uint16_t code, uint16_t encoding);
    uint32_t glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out);
    uint32_t glyphOffset(void* fontObject, uint16_t glyph);
    uint32_t glyphOutline(void* fontObject, int32_t cache, uint16_t glyph, uint16_t code, GByteBuffer** out,
                          uint32_t word1, uint32_t word2, const GTextMetrics& metrics);
    uint32_t glyphOutlineSize(void* fontObject, uint16_t glyph, uint16_t code, uint32_t word,
                              const GTextMetrics& metrics);
    int32_t underlineMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness);
    int32_t strikeOutMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness);
    int32_t prepareGlyph(void* fontObject, uint16_t glyph, uint16_t code, uint16_t encoding, uint32_t option,
                         const GTextMetrics& metrics);
    // The glyph cache takes the bytes of the given buffers (copying borrowed
    // ones) and deletes the buffer objects.
    void cacheGlyph(uint16_t glyph, GByteBuffer* data, GByteBuffer* outline);
    int32_t cachedGlyphOutline(uint16_t glyph, GByteBuffer** out);
    int32_t preload(void* fontObject, int32_t charSet);
    int32_t attachDevice(const uint32_t* device);

private:
    GTTFontFileImp* implementation_ = nullptr;
    GTTFontPool* pool_ = nullptr;
    // The key and changeCount a restored handle read (kept for saving again
    // when no implementation was found).
    uint32_t savedKey_ = 0;
    uint32_t savedChangeCount_ = 0;
};

namespace fonts {
bool registerTrueTypeFileClasses();
}  // namespace fonts
