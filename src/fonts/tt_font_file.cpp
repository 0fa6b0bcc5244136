/*
 * Answers questions about a TrueType font: table bytes, glyph data, metrics and glyph numbers.
 * Handles share a reference-counted implementation; a handle call takes its lock and passes the
 * request on, and the implementation looks in its table and glyph caches before it asks the font
 * through hooks that here return 0. The implementation's own reading methods do not lock, so they
 * rely on the handle having done so. Free functions parse the raw big-endian tables and check
 * ranges before reading. A gain in saved state raises changeCount_, which is stored with the
 * handle.
 */
#include "fonts/tt_font_file.h"

#include <cstring>
#include <functional>
#include <utility>

#include "fonts/font.h"
#include "fonts/glyph_cache.h"
#include "fonts/tt_table_cache.h"
#include "fonts/ttflpool.h"
#include "framework/byte_buffer.h"
#include "framework/class_ids.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "platform/code_page_converter.h"
#include "platform/os_factory.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace fonts {

namespace {

// A table index is a position in this list, so the order must stay that of the kTable constants; a
// swapped pair would make the caches and the readers fetch the wrong table.
constexpr uint32_t kTags[kTableCount] = {
    makeTag("cmap"), makeTag("head"), makeTag("glyf"), makeTag("loca"), makeTag("maxp"),
    makeTag("mort"), makeTag("name"), makeTag("OS/2"), makeTag("post"), makeTag("cvt "),
    makeTag("edt0"), makeTag("edt1"), makeTag("cryp"), makeTag("fpgm"), makeTag("gdir"),
    makeTag("hdmx"), makeTag("hhea"), makeTag("hmtx"), makeTag("vhea"), makeTag("vmtx"),
    makeTag("kern"), makeTag("LTSH"), makeTag("GSUB"), makeTag("prep"), makeTag("PCLT"),
};

// hasRequiredTables refuses a font in which one of these has length 0.
constexpr uint32_t kRequired[] = {kTableCmap, kTableGlyf, kTableHead, kTableHhea, kTableHmtx,
                                  kTableLoca, kTableMaxp, kTableName, kTablePost, kTableOS2};
// Loaded whole by preload. "glyf" and "loca" are left out and are read when a glyph is asked for.
constexpr uint32_t kPreload[] = {kTableCmap, kTableMaxp, kTableMort, kTableName, kTableOS2,
                                 kTableCvt,  kTableHead, kTableFpgm, kTableHhea, kTableHmtx,
                                 kTableVhea, kTableVmtx, kTableGSUB, kTablePrep};

// Whether `count` bytes at `offset` lie inside `length` (no wrap-around).
inline bool inside(uint32_t length, uint32_t offset, uint32_t count) {
    // Subtracting after the first test cannot wrap. With length 10, offset 8 and count 4 the test
    // is 8 <= 6, which fails; adding offset and count instead could wrap for an offset near 2^32
    // and pass.
    return count <= length && offset <= length - count;
}
// A 16-bit value at `offset` of the table; false when it is not inside.
inline bool at16(const uint8_t* t, uint32_t length, uint32_t offset, uint16_t& v) {
    if (!t || !inside(length, offset, 2)) return false;
    v = runtime::getBigEndian16(t + offset);
    return true;
}

}  // namespace

uint32_t tableTag(uint32_t index) { return index < kTableCount ? kTags[index] : 0; }

// A tag that is not in the list gives kTableCount, an index that readTable, loadTable and
// tableLength turn down.
uint32_t tableIndexOfTag(uint32_t tag) {
    for (uint32_t i = 0; i < kTableCount; ++i)
        if (kTags[i] == tag) return i;
    return kTableCount;
}

// Finds the first segment whose end code is not below the code, then checks its start. The glyph
// comes from adding the delta, or from the glyph array when the segment has a range offset. For
// example code 0x41 with delta 0xFFE3 and no range offset gives 0x41 + 0xFFE3 = 0x10024, cut to 16
// bits 0x24, glyph 36. Damage and unmapped codes both give 0.
uint16_t cmapFormat4Lookup(const uint8_t* cmap, uint32_t length, uint32_t offset, uint16_t code) {
    uint16_t segX2 = 0;
    if (!cmap || !inside(length, offset, 14) || !at16(cmap, length, offset + 6, segX2)) return 0;
    const uint32_t segCount = segX2 / 2u;
    if (segCount == 0) return 0;
    const uint32_t ends = offset + 14;
    // The extra 2 is the pad word between the end codes and the start codes.
    const uint32_t starts = ends + 2u * segCount + 2;
    const uint32_t deltas = starts + 2u * segCount;
    const uint32_t ranges = deltas + 2u * segCount;
    // Every array must lie inside the table (offsets are below 2^32 - 2^19).
    if (!inside(length, offset, 14 + 8u * segCount + 2)) return 0;
    uint32_t seg = 0;
    if (segX2 >= 16) {
        // Halve over the end codes, then finish with the linear scan.
        uint32_t lo = 0, hi = segCount;
        // Segments before lo end below the code, and hi is either the segment count or lies past
        // one that ends at or above it. When the two are one apart, lo is the answer, or the last
        // segment if the code lies beyond them all; the linear scan settles that case.
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (runtime::getBigEndian16(cmap + ends + 2 * (mid - 1)) < code) lo = mid;
            else hi = mid;
        }
        seg = lo;
    }
    while (seg < segCount && runtime::getBigEndian16(cmap + ends + 2 * seg) < code) ++seg;
    if (seg >= segCount) return 0;
    const uint16_t start = runtime::getBigEndian16(cmap + starts + 2 * seg);
    // The code lies in the gap before this segment.
    if (code < start) return 0;
    const uint16_t delta = runtime::getBigEndian16(cmap + deltas + 2 * seg);
    const uint16_t rangeOffset = runtime::getBigEndian16(cmap + ranges + 2 * seg);
    if (rangeOffset == 0) return static_cast<uint16_t>(code + delta);
    // The range offset counts from its own word in the array. With ranges at 100, segment 2, range
    // offset 8 and a code 3 past the start, the glyph is at 100 + 4 + 8 + 6 = 118.
    const uint64_t where = uint64_t(ranges) + 2u * seg + rangeOffset + 2u * uint32_t(code - start);
    if (where + 2 > length) return 0;
    const uint16_t value = runtime::getBigEndian16(cmap + where);
    // 0 in the glyph array means no glyph, so the delta must not turn it into one.
    return value == 0 ? 0 : static_cast<uint16_t>(value + delta);
}

// Looks a one-byte or two-byte code up in a format 2 subtable. The 518 bytes are a 6-byte header
// and 256 two-byte keys, one for each high byte; a key is the byte distance of a subheader from
// the first one.
uint16_t cmapFormat2Lookup(const uint8_t* cmap, uint32_t length, uint32_t offset, uint16_t code) {
    if (!cmap || offset > length || !inside(length, offset, 518)) return 0;
    const uint32_t high = code >> 8;
    const uint16_t key = runtime::getBigEndian16(cmap + offset + 6 + 2 * high);
    // Key 0 marks a byte that is a whole character. Code 0x8140 with a nonzero key for 0x81 looks
    // up 0x40 in that key's subheader; with key 0 it looks up 0x81 itself in the first subheader.
    const uint32_t byte = (key != 0 || high == 0) ? (code & 0xFFu) : high;
    const uint32_t sub = offset + 518 + key;
    if (!inside(length, sub, 8)) return 0;
    const uint16_t firstCode = runtime::getBigEndian16(cmap + sub);
    const uint16_t entryCount = runtime::getBigEndian16(cmap + sub + 2);
    const uint16_t delta = runtime::getBigEndian16(cmap + sub + 4);
    const uint16_t rangeOffset = runtime::getBigEndian16(cmap + sub + 6);
    // A byte below firstCode wraps to a large number, 0x20 - 0x40 becoming 0xFFE0, so the one
    // comparison with entryCount turns down bytes on both sides of the range.
    const uint16_t d = static_cast<uint16_t>(byte - firstCode);
    if (d >= entryCount) return 0;
    // The range offset is counted from its own word, which is 6 bytes into the subheader.
    const uint64_t where = uint64_t(sub) + 6 + rangeOffset + 2u * d;
    if (where + 2 > length) return 0;
    const uint16_t value = runtime::getBigEndian16(cmap + where);
    return value == 0 ? 0 : static_cast<uint16_t>(value + delta);
}

// Handles one fixed layout of "mort". The bytes that describe the layout must match the constants
// below, and any difference returns the glyph as it came. After them come a pair count at 68 and,
// from 76, pairs of glyph and replacement.
uint16_t mortSubstitution(const uint8_t* mort, uint32_t length, uint16_t glyph) {
    static const uint8_t kHead[12] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
    // Bytes 16-55: the feature counts and the three feature entries.
    static const uint8_t kFeatures[40] = {
        0x00, 0x03, 0x00, 0x01,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE,
        0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static const uint8_t kCoverage[6] = {0x80, 0x04, 0x00, 0x00, 0x00, 0x01};
    static const uint8_t kLookup[4] = {0x00, 0x06, 0x00, 0x04};
    // 77 bytes cover every fixed position read before the pair count is checked against the
    // length.
    if (!mort || length < 77) return glyph;
    if (std::memcmp(mort, kHead, 12) != 0) return glyph;
    if (std::memcmp(mort + 16, kFeatures, 40) != 0) return glyph;
    if (std::memcmp(mort + 58, kCoverage, 6) != 0) return glyph;
    if (std::memcmp(mort + 64, kLookup, 4) != 0) return glyph;
    const uint32_t pairs = runtime::getBigEndian16(mort + 68);
    if (76u + 4u * pairs > length) return glyph;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t* p = mort + 76 + 4 * i;
        if (runtime::getBigEndian16(p) == glyph) return runtime::getBigEndian16(p + 2);
    }
    return glyph;
}

// Follows the first "vert" feature to its lookups and replaces the glyph by the first subtable
// that covers it. Only single substitution is handled; a broken offset, another lookup type or an
// unknown subtable format ends the search with the glyph unchanged.
uint16_t gsubVerticalSubstitution(const uint8_t* gsub, uint32_t length, uint16_t glyph) {
    if (!gsub || length < 10) return glyph;
    const uint32_t version = runtime::getBigEndian32(gsub);
    if (version != 0x00010000u && version != 0x00001000u) return glyph;
    const uint32_t features = runtime::getBigEndian16(gsub + 6);
    const uint32_t lookups = runtime::getBigEndian16(gsub + 8);
    uint16_t featureCount = 0;
    if (!at16(gsub, length, features, featureCount)) return glyph;
    // A feature record has 6 bytes, a four-byte tag and a two-byte offset.
    if (!inside(length, features + 2, 6u * featureCount)) return glyph;
    uint32_t feature = 0;
    bool found = false;
    for (uint32_t i = 0; i < featureCount && !found; ++i) {
        const uint8_t* r = gsub + features + 2 + 6 * i;
        if (runtime::getBigEndian32(r) == makeTag("vert")) {
            // Offsets in this table count from the structure that holds them: a feature from the
            // feature list, a lookup from the lookup list, a subtable from its lookup and a
            // coverage table from its subtable.
            feature = features + runtime::getBigEndian16(r + 4);
            found = true;
        }
    }
    if (!found) return glyph;
    uint16_t indexCount = 0;
    if (!at16(gsub, length, feature + 2, indexCount) || !inside(length, feature + 4, 2u * indexCount)) return glyph;
    uint16_t lookupCount = 0;
    if (!at16(gsub, length, lookups, lookupCount) || !inside(length, lookups + 2, 2u * lookupCount)) return glyph;
    for (uint32_t k = 0; k < indexCount; ++k) {
        const uint16_t li = runtime::getBigEndian16(gsub + feature + 4 + 2 * k);
        if (li >= lookupCount) return glyph;
        const uint32_t lookup = lookups + runtime::getBigEndian16(gsub + lookups + 2 + 2 * li);
        if (!inside(length, lookup, 6)) return glyph;
        if (runtime::getBigEndian16(gsub + lookup) != 1) return glyph;
        const uint32_t subCount = runtime::getBigEndian16(gsub + lookup + 4);
        if (!inside(length, lookup + 6, 2u * subCount)) return glyph;
        for (uint32_t s = 0; s < subCount; ++s) {
            const uint32_t sub = lookup + runtime::getBigEndian16(gsub + lookup + 6 + 2 * s);
            if (!inside(length, sub, 6)) return glyph;
            const uint16_t format = runtime::getBigEndian16(gsub + sub);
            const uint32_t coverage = sub + runtime::getBigEndian16(gsub + sub + 2);
            uint16_t count = 0;
            // Format 2 carries a list of replacements, which must lie inside the table before an
            // index into it is used; format 1 has a single delta in the same place.
            if (format == 2) {
                count = runtime::getBigEndian16(gsub + sub + 4);
                if (!inside(length, sub + 6, 2u * count)) return glyph;
            } else if (format != 1) {
                return glyph;
            }
            uint16_t coverageFormat = 0, n = 0;
            if (!at16(gsub, length, coverage, coverageFormat) || !at16(gsub, length, coverage + 2, n)) return glyph;
            bool match = false;
            uint32_t index = 0;
            // The position of the glyph in the coverage table is its index into the replacements.
            // A list gives the position directly.
            if (coverageFormat == 1) {
                if (!inside(length, coverage + 4, 2u * n)) return glyph;
                for (uint32_t i = 0; i < n && !match; ++i)
                    if (runtime::getBigEndian16(gsub + coverage + 4 + 2 * i) == glyph) match = true, index = i;
            } else if (coverageFormat == 2) {
                if (!inside(length, coverage + 4, 6u * n)) return glyph;
                for (uint32_t i = 0; i < n && !match; ++i) {
                    const uint8_t* r = gsub + coverage + 4 + 6 * i;
                    if (runtime::getBigEndian16(r) <= glyph && glyph <= runtime::getBigEndian16(r + 2)) {
                        match = true;
                        // In a range the index runs on from the range's first one: glyph 12 in the
                        // range 10 to 20 that starts at index 5 gets index 7.
                        index = uint32_t(glyph - runtime::getBigEndian16(r)) + runtime::getBigEndian16(r + 4);
                    }
                }
            } else {
                // An unknown coverage format passes over this subtable alone, where damage ends
                // the whole search.
                continue;
            }
            if (!match) continue;
            // The sum is cut to 16 bits, so a delta of 0xFFFF means one glyph lower.
            if (format == 1) return static_cast<uint16_t>(glyph + runtime::getBigEndian16(gsub + sub + 4));
            if (index >= count) return glyph;
            return runtime::getBigEndian16(gsub + sub + 6 + 2 * index);
        }
    }
    return glyph;
}

// Steps over one component record of a composite glyph. Flags and glyph number take 4 bytes, the
// arguments 4 or 2, and a transformation 8, 4, 2 or none. Flags 0x0021, word arguments with more
// to follow, give a size of 8. The position and the outputs change only when the whole record lies
// inside the data.
bool nextComponent(const uint8_t* data, uint32_t length, uint32_t& at, uint16_t& component, bool& more) {
    if (!data || !inside(length, at, 4)) return false;
    const uint16_t flags = runtime::getBigEndian16(data + at);
    uint32_t size = 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0080) size += 8;
    else if (flags & 0x0040) size += 4;
    else if (flags & 0x0008) size += 2;
    if (!inside(length, at, size)) return false;
    component = runtime::getBigEndian16(data + at + 2);
    more = (flags & 0x0020) != 0;
    at += size;
    return true;
}

// Lists the components of a glyph, or just counts them when out is null. The result is the full
// number even when it is larger than capacity, 0 for a glyph that is not composite and -1 when a
// record is cut short. The loop ends because a record takes at least 6 bytes of a limited length.
int32_t compositeComponents(const uint8_t* data, uint32_t length, uint16_t* out, uint32_t capacity) {
    if (!data || length < 2 || static_cast<int16_t>(runtime::getBigEndian16(data)) >= 0) return 0;
    // The first record follows the contour count and the four bounding box values, five 16-bit
    // words.
    uint32_t at = 10, count = 0;
    bool more = true;
    while (more) {
        uint16_t component = 0;
        if (!nextComponent(data, length, at, component, more)) return -1;
        if (out && count < capacity) out[count] = component;
        ++count;
    }
    return static_cast<int32_t>(count);
}

}  // namespace fonts

using namespace fonts;

namespace {
constexpr const char* kFileLockSource = "ttftfile";
// Used by GTTFontFile::readOwnFields to turn a stored key and change count into an implementation.
// Without a finder, a handle that is read back has none.
GTTFontFile::ImplementationFinder g_finder = nullptr;

// Preference lists of platform-3 encoding ids per encoding code.
struct Preference {
    // Best id first; count tells how many of the two are meant, so a 0 in an unused place is not
    // taken for id 0.
    uint8_t ids[2];
    uint8_t count;
};
// For the double-byte codes the subtable in the text's own character set comes first and id 1
// second. Codes without a case, 16 among them, ask for id 1 alone.
Preference preferenceFor(uint16_t encoding) {
    switch (encoding) {
    case 3: return {{0, 0}, 1};
    case 17: return {{2, 1}, 2};
    case 18: case 19: return {{3, 1}, 2};
    case 20: case 21: return {{5, 1}, 2};
    case 22: return {{6, 1}, 2};
    case 23: return {{4, 1}, 2};
    default: return {{1, 0}, 1};
    }
}

// An owning buffer over a fresh block (null when memory ran out).
GByteBuffer* newBlock(uint32_t length) {
    // A length of 0 still asks for one byte, so a null block can only mean that memory ran out.
    void* block = runtime::malloc(length ? length : 1);
    if (!block) return nullptr;
    GByteBuffer* b = new GByteBuffer(block, length, true);
    if (!b) runtime::free(block);
    return b;
}
}  // namespace

// --- Implementation ------------------------------------------------------------------

QV_DEFINE_KIND(GTTFontFileImp, GObject, classid::GTTFontFileImp)
QV_DEFINE_STORED_FIELDS(GTTFontFileImp, GObject)

GTTFontFileImp::GTTFontFileImp() : GTTFontFileImp(0) {}

GTTFontFileImp::GTTFontFileImp(uint32_t key) : key_(key) {
    if (GOSFactory* factory = GOSFactory::instance()) factory->createLockOnce(lock_);
}

// The next pointer is read before its node is freed. The nodes come from runtime::malloc, so they
// go back through runtime::free and not delete.
GTTFontFileImp::~GTTFontFileImp() {
    delete tableCache_;
    delete glyphCache_;
    lock_.destroy();
    while (attachedDevices_) {
        DeviceNode* next = attachedDevices_->next;
        runtime::free(attachedDevices_);
        attachedDevices_ = next;
    }
}

void GTTFontFileImp::acquire() {
    // held_ is set after the lock is taken and cleared before it is let go, so it is written only
    // by the thread that holds the lock.
    platform::acquireLock(lock_, kFileLockSource, __LINE__);
    held_ = 1;
}

void GTTFontFileImp::release() {
    held_ = 0;
    platform::releaseLock(lock_, kFileLockSource, __LINE__);
}

void GTTFontFileImp::addReference() {
    acquire();
    ++refCount_;
    release();
}

// Tells the caller that it dropped the last reference. The object is not deleted here because the
// lock being released is a part of it.
bool GTTFontFileImp::dropReference() {
    acquire();
    const bool last = --refCount_ <= 0;
    release();
    return last;
}

// A device is listed once however often it is attached, so one detach removes it. The list has no
// lock of its own; attachDevice holds the implementation's while it calls this.
void GTTFontFileImp::recordDevice(uint32_t device) {
    if (isAttached(device)) return;
    auto* node = static_cast<DeviceNode*>(runtime::malloc(sizeof(DeviceNode)));
    if (!node) return;
    node->id = device;
    node->next = attachedDevices_;
    attachedDevices_ = node;
}

void GTTFontFileImp::detachDevice(uint32_t device) {
    // Walks the links instead of the nodes, so removing the first node needs no case of its own.
    for (DeviceNode** at = &attachedDevices_; *at; at = &(*at)->next) {
        if ((*at)->id == device) {
            DeviceNode* gone = *at;
            *at = gone->next;
            runtime::free(gone);
            return;
        }
    }
}

bool GTTFontFileImp::isAttached(uint32_t device) const {
    for (DeviceNode* n = attachedDevices_; n; n = n->next)
        if (n->id == device) return true;
    return false;
}

// The order here is the stored format and must stay the same as in readOwnFields. References,
// attached devices and the preloaded mark belong to the running program and are not written.
void GTTFontFileImp::writeOwnFields(GFieldWriter& out) const {
    out.version(kTTFontFileImpVersion);
    out.u32(changeCount_);
    out.u32(key_);
    out.u8(indexToLocFormat_);
    for (const Reserved* r : {&reserved1_, &reserved2_}) {
        out.i32(r->flag);
        for (uint16_t v : r->v) out.u16(v);
    }
    out.i32(glyphCountKnown_);
    out.u16(glyphCount_);
    out.i32(typoDescenderKnown_);
    out.i16(typoDescender_);
    out.i32(hMetricCountKnown_);
    out.u16(hMetricCount_);
    out.i32(vMetricCountKnown_);
    out.u16(vMetricCount_);
    out.nestedObject(tableCache_);
    out.nestedObject(glyphCache_);
}

// Collects all values and both caches in locals and changes the object at the end, so a damaged
// record leaves it untouched.
void GTTFontFileImp::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(kTTFontFileImpVersion)) return;
    uint32_t changeCount = 0, key = 0;
    uint8_t ilf = 255;
    Reserved r1, r2;
    int32_t k[4] = {0, 0, 0, 0};
    uint16_t v[4] = {0, 0, 0, 0};
    int16_t descender = 0;
    bool ok = in.u32(changeCount) && in.u32(key) && in.u8(ilf);
    for (Reserved* r : {&r1, &r2}) {
        ok = ok && in.i32(r->flag);
        for (uint16_t& x : r->v) ok = ok && in.u16(x);
    }
    ok = ok && in.i32(k[0]) && in.u16(v[0]) && in.i32(k[1]) && in.i16(descender) && in.i32(k[2]) && in.u16(v[2]) &&
         in.i32(k[3]) && in.u16(v[3]);
    if (!ok) return;
    // A null object can be a valid answer, as a cache is written even when there is none, so the
    // reader's state and not the pointer tells failure. Whatever was made up to then is deleted.
    GTTTableCache* tables = in.objectAs<GTTTableCache>();
    if (!in.good()) {
        delete tables;
        return;
    }
    GGlyphCache* glyphs = in.objectAs<GGlyphCache>();
    if (!in.good()) {
        delete tables;
        delete glyphs;
        return;
    }
    changeCount_ = changeCount;
    key_ = key;
    indexToLocFormat_ = ilf;
    reserved1_ = r1;
    reserved2_ = r2;
    glyphCountKnown_ = k[0], glyphCount_ = v[0];
    typoDescenderKnown_ = k[1], typoDescender_ = descender;
    hMetricCountKnown_ = k[2], hMetricCount_ = v[2];
    vMetricCountKnown_ = k[3], vMetricCount_ = v[3];
    // From here on nothing can fail, so the old caches can go.
    delete tableCache_;
    tableCache_ = tables;
    delete glyphCache_;
    glyphCache_ = glyphs;
}

// Compares what was learned from the font, including both caches. Key, change count, references
// and devices are not compared here, so two implementations reached by different ways can still be
// equal.
bool GTTFontFileImp::equals(const GObject& other) const {
    if (!GObject::equals(other)) return false;
    const auto* o = dynamic_cast<const GTTFontFileImp*>(&other);
    if (!o) return false;
    auto sameReserved = [](const Reserved& a, const Reserved& b) {
        return a.flag == b.flag && a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
    };
    if (indexToLocFormat_ != o->indexToLocFormat_ || !sameReserved(reserved1_, o->reserved1_) ||
        !sameReserved(reserved2_, o->reserved2_) || glyphCountKnown_ != o->glyphCountKnown_ ||
        glyphCount_ != o->glyphCount_ || typoDescenderKnown_ != o->typoDescenderKnown_ ||
        typoDescender_ != o->typoDescender_ || hMetricCountKnown_ != o->hMetricCountKnown_ ||
        hMetricCount_ != o->hMetricCount_ || vMetricCountKnown_ != o->vMetricCountKnown_ ||
        vMetricCount_ != o->vMetricCount_)
        return false;
    auto match = [](const GObject* a, const GObject* b) {
        if (a == b) return true;
        if (!a || !b) return false;
        return a->isEqual(b);
    };
    return match(tableCache_, o->tableCache_) && match(glyphCache_, o->glyphCache_);
}

// Moves the cached tables and glyphs of the other implementation over and copies the remembered
// values. Key, change count, references and devices of this one stay as they are. The test for
// itself matters because a cache would otherwise be told to take over from itself.
void GTTFontFileImp::assign(GTTFontFileImp& other) {
    if (&other == this) return;
    if (other.tableCache_ && ensureTableCache()) tableCache_->takeOver(*other.tableCache_);
    if (other.glyphCache_ && ensureGlyphCache()) glyphCache_->takeOver(*other.glyphCache_);
    indexToLocFormat_ = other.indexToLocFormat_;
    reserved1_ = other.reserved1_;
    reserved2_ = other.reserved2_;
    glyphCountKnown_ = other.glyphCountKnown_, glyphCount_ = other.glyphCount_;
    typoDescenderKnown_ = other.typoDescenderKnown_, typoDescender_ = other.typoDescender_;
    hMetricCountKnown_ = other.hMetricCountKnown_, hMetricCount_ = other.hMetricCount_;
    vMetricCountKnown_ = other.vMetricCountKnown_, vMetricCount_ = other.vMetricCount_;
}

// These hooks answer 0, which means no data. With them readTable fails unless the table is cached,
// and loadTable reports a table that is not cached as missing.
int32_t GTTFontFileImp::underlineMetrics(void*, int32_t, int32_t*, int32_t*) { return 0; }
int32_t GTTFontFileImp::strikeOutMetrics(void*, int32_t, int32_t*, int32_t*) { return 0; }
uint32_t GTTFontFileImp::loadWholeTable(void*, uint32_t, GByteBuffer**, uint32_t) { return 0; }
uint32_t GTTFontFileImp::readTableBytes(void*, uint32_t, uint32_t, void*, uint32_t) { return 0; }
uint32_t GTTFontFileImp::tableLengthByTag(void*, uint32_t) { return 0; }
int32_t GTTFontFileImp::allowsTableCaching() { return 0; }
uint32_t GTTFontFileImp::glyphOutline(void*, int32_t, uint32_t, uint16_t, GByteBuffer**, uint32_t, uint32_t,
                                      const GTextMetrics&) {
    return 0;
}
uint32_t GTTFontFileImp::glyphOutlineSize(void*, uint16_t, uint16_t, uint32_t, const GTextMetrics&) { return 0; }

// The cache is made on first use, so the other methods test the pointer before they look into it.
bool GTTFontFileImp::ensureTableCache() {
    if (!tableCache_) tableCache_ = new GTTTableCache();
    return tableCache_ != nullptr;
}

bool GTTFontFileImp::ensureGlyphCache() {
    if (!glyphCache_) glyphCache_ = new GGlyphCache();
    return glyphCache_ != nullptr;
}

// Takes ownership of the buffer on every path. A null buffer records that the font lacks the
// table, which loadTable and tableLength then answer without asking the font.
void GTTFontFileImp::storeTable(uint32_t index, GByteBuffer* buffer) {
    if (!ensureTableCache()) {
        delete buffer;
        return;
    }
    const uint32_t before = tableCache_->entries();
    tableCache_->put(index, buffer);
    // Putting a table in place of one already there does not raise the number of entries, so it
    // does not count as a change.
    if (tableCache_->entries() > before) ++changeCount_;
}

// Takes ownership of both buffers, either of which may be null, also when it fails. The result is
// that of the cache's insert, or 0 without memory.
int32_t GTTFontFileImp::storeGlyph(uint16_t glyph, GByteBuffer* data, GByteBuffer* outline, bool empty) {
    if (!ensureGlyphCache()) {
        delete data;
        delete outline;
        return 0;
    }
    // Only what the cache gains counts as a change: a glyph asked for again
    // (an empty one, an outline kept once more) leaves the cache, and the
    // files that hold it, as they are.
    const GGlyphCacheNode* present = glyphCache_->find(glyph);
    // This is worked out before the node is made, because the node deletes the buffer objects
    // whose lengths are read here. An outline for a glyph that so far had data alone is a gain;
    // the same outline a second time is not.
    const bool gains = !present || (present->dataLength() == 0 && data && data->length() != 0) ||
                       (present->outlineLength() == 0 && outline && outline->length() != 0) ||
                       (empty && present->dataLength() == 0 && !present->emptyGlyph());
    // The node takes the buffers' bytes and deletes the buffer objects.
    GGlyphCacheNode* node = new GGlyphCacheNode(data, outline);
    if (!node) {
        delete data;
        delete outline;
        return 0;
    }
    if (empty) node->markEmptyGlyph();
    const int32_t r = glyphCache_->insert(glyph, node);
    if (r && gains) ++changeCount_;
    return r;
}

GByteBuffer* GTTFontFileImp::cachedOutline(uint16_t glyph) const {
    GGlyphCacheNode* node = glyphCache_ ? glyphCache_->find(glyph) : nullptr;
    return node && node->outlineLength() != 0 ? node->outlineBlock() : nullptr;
}

void GTTFontFileImp::keepOutline(uint16_t glyph, const GByteBuffer& outline) {
    // An empty outline is not kept, since cachedOutline treats length 0 as no outline.
    if (outline.length() == 0) return;
    // The copy is made now: the caller keeps its record.
    GByteBuffer view(outline.data(), outline.length(), false);
    if (GByteBuffer* copy = view.newOwningBuffer()) storeGlyph(glyph, nullptr, copy);
}

// Tries three sources in turn: the cached table, the whole table loaded into the cache, and a
// direct read of the range. The answer is all or nothing, the full length or 0, so callers compare
// it with what they asked for.
uint32_t GTTFontFileImp::readTable(void* fontObject, uint32_t index, uint32_t offset, int32_t cache,
                                   void* destination, uint32_t length) {
    if (index >= kTableCount || !destination) return 0;
    const uint32_t tag = kTags[index];
    // A cached table that is missing or does not hold the range does not end the call; the font is
    // asked next.
    if (tableCache_ && tableCache_->isPresent(index)) {
        GByteBuffer* view = tableCache_->get(index);
        if (view) {
            const bool fits = length != 0 && inside(view->length(), offset, length);
            if (fits) GByteBuffer::copyBytes(view->data() + offset, destination, length);
            delete view;
            if (fits) return length;
        }
    }
    if (cache && allowsTableCaching()) {
        const uint32_t whole = tableLengthByTag(fontObject, tag);
        if (whole == 0) {
            storeTable(index, nullptr);
            return 0;
        }
        if (!inside(whole, offset, length)) return 0;
        // A table at or above the limit is not held whole; just the wanted range is read from the
        // font below.
        if (whole < kWholeTableLimit) {
            GByteBuffer* buffer = nullptr;
            const uint32_t got = loadWholeTable(fontObject, tag, &buffer, whole);
            if (got != whole || !buffer || buffer->length() < whole) {
                delete buffer;
                return 0;
            }
            // The bytes are copied out before storeTable, which takes the buffer and may delete
            // it.
            GByteBuffer::copyBytes(buffer->data() + offset, destination, length);
            storeTable(index, buffer);
            return length;
        }
    }
    return readTableBytes(fontObject, tag, offset, destination, length) == length ? length : 0;
}

// Gives the whole table in a buffer the caller must delete. A result of 0 comes with a null buffer
// after a failure or when the cache says the table is missing, and with an empty buffer when the
// font has just reported length 0. Callers therefore test both the result and the pointer.
uint32_t GTTFontFileImp::loadTable(void* fontObject, uint32_t index, int32_t cache, GByteBuffer** out) {
    if (!out) return 0;
    *out = nullptr;
    if (index >= kTableCount) return 0;
    if (tableCache_ && tableCache_->isPresent(index)) {
        GByteBuffer* view = tableCache_->get(index);
        if (!view || view->length() == 0) {
            delete view;
            return 0;
        }
        *out = view;
        return view->length();
    }
    const uint32_t tag = kTags[index];
    const bool caching = cache && allowsTableCaching();
    const uint32_t whole = tableLengthByTag(fontObject, tag);
    if (whole == 0) {
        if (caching) storeTable(index, nullptr);
        *out = new GByteBuffer(nullptr, 0, false);
        return 0;
    }
    GByteBuffer* buffer = nullptr;
    const uint32_t got = loadWholeTable(fontObject, tag, &buffer, whole);
    // A short load counts as a failure, so a partial table never reaches the cache.
    if (got != whole || !buffer || buffer->length() < whole) {
        delete buffer;
        return 0;
    }
    if (caching && whole < kWholeTableLimit) {
        // The cache takes the bytes (copying borrowed ones); the caller gets
        // a view of the cached table.
        storeTable(index, buffer);
        // The buffer belongs to the cache now and must not be used again, so the table is asked
        // for anew and its length checked.
        GByteBuffer* cached = tableCache_ ? tableCache_->get(index) : nullptr;
        if (!cached || cached->length() != whole) {
            delete cached;
            return 0;
        }
        *out = cached;
        return whole;
    }
    *out = buffer;
    return whole;
}

// glyphData uses this to check a glyph's range, so a cached "glyf" answers without the font.
uint32_t GTTFontFileImp::tableLength(void* fontObject, uint32_t index) {
    if (index >= kTableCount) return 0;
    if (tableCache_ && tableCache_->isPresent(index)) {
        GByteBuffer* view = tableCache_->get(index);
        const uint32_t length = view ? view->length() : 0;
        delete view;
        return length;
    }
    return tableLengthByTag(fontObject, kTags[index]);
}

bool GTTFontFileImp::readU16(void* fontObject, uint32_t index, uint32_t offset, int32_t cache, uint16_t& value) {
    uint8_t b[2];
    if (readTable(fontObject, index, offset, cache, b, 2) != 2) return false;
    value = runtime::getBigEndian16(b);
    return true;
}

// Reads a 16-bit value from the font once and keeps it. The value and its flag change together and
// only after a successful read, so a failure is tried again next time. The change count goes up
// because both are saved with the implementation.
bool GTTFontFileImp::remembered(void* fontObject, int32_t& known, uint16_t& value, uint32_t table,
                                uint32_t offset) {
    if (known) return true;
    uint16_t v = 0;
    if (!readU16(fontObject, table, offset, 0, v)) return false;
    value = v;
    known = 1;
    ++changeCount_;
    return true;
}

bool GTTFontFileImp::ensureIndexToLocFormat(void* fontObject) {
    // 255 stands for not read yet; the value itself is the 16-bit word at byte 50 of "head".
    if (indexToLocFormat_ != 255) return true;
    uint16_t v = 0;
    if (!readU16(fontObject, kTableHead, 50, 0, v)) return false;
    indexToLocFormat_ = static_cast<uint8_t>(v & 0xFF);
    // Saved with the implementation: a font database compares change counts
    // to know whether a file it wrote still holds it as it is.
    ++changeCount_;
    return true;
}

// Reads the glyph's "loca" entry and the one after it, which is where its data ends. In the short
// format offsets are stored halved: glyph 3 reads 4 bytes at 6, and the values 0x10 and 0x18 mean
// bytes 32 to 48 of "glyf".
bool GTTFontFileImp::locaPair(void* fontObject, uint16_t glyph, uint32_t& start, uint32_t& end) {
    if (!ensureIndexToLocFormat(fontObject)) return false;
    // Deviation: a format other than 0 (short offsets) or 1 (long) is a
    // damaged "head", and no glyph of the face can be had (printed blank,
    // as a damaged glyph is), where reading "loca" as short offsets handed
    // out slices of other glyphs' data as glyphs.
    if (indexToLocFormat_ > 1) return false;
    uint8_t b[8];
    if (indexToLocFormat_ == 1) {
        if (readTable(fontObject, kTableLoca, uint32_t(glyph) * 4, 1, b, 8) != 8) return false;
        start = runtime::getBigEndian32(b);
        end = runtime::getBigEndian32(b + 4);
    } else {
        if (readTable(fontObject, kTableLoca, uint32_t(glyph) * 2, 1, b, 4) != 4) return false;
        start = uint32_t(runtime::getBigEndian16(b)) * 2;
        end = uint32_t(runtime::getBigEndian16(b + 2)) * 2;
    }
    return true;
}

// Gives the bytes of one glyph from the glyph cache or through "loca" and "glyf". An empty glyph
// and a failure both return 0; an empty glyph comes with an empty buffer, a failure with null.
// prepareGlyph depends on that difference.
uint32_t GTTFontFileImp::glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out) {
    if (!out) return 0;
    *out = nullptr;
    if (glyphCache_) {
        if (GGlyphCacheNode* node = glyphCache_->find(glyph)) {
            // A node may hold an outline without data. It is then neither a hit nor an empty
            // glyph, and the data is fetched below.
            if (node->dataLength() != 0) {
                GByteBuffer* view = node->dataBlock();
                if (view) {
                    *out = view;
                    return view->length();
                }
            } else if (node->emptyGlyph()) {
                // Known empty (a space): answered without the font file,
                // which a replayed page no longer has.
                *out = new GByteBuffer(nullptr, 0, false);
                return 0;
            }
        }
    }
    uint32_t start = 0, end = 0;
    if (!locaPair(fontObject, glyph, start, end)) return 0;
    // Equal offsets mean a glyph without data, such as a space. An end before the start is treated
    // the same way, so the subtraction cannot wrap.
    const uint32_t length = end >= start ? end - start : 0;
    if (length == 0) {
        *out = new GByteBuffer(nullptr, 0, false);
        if (cache) storeGlyph(glyph, nullptr, nullptr, true);
        return 0;
    }
    // The pair comes from the font file: a range that "glyf" does not hold
    // fails before a block of its length (up to 4 GB) is asked for.
    if (!inside(tableLength(fontObject, kTableGlyf), start, length)) return 0;
    GByteBuffer* buffer = newBlock(length);
    if (!buffer) return 0;
    if (readTable(fontObject, kTableGlyf, start, 1, const_cast<uint8_t*>(buffer->data()), length) != length) {
        delete buffer;
        return 0;
    }
    if (cache) {
        // The cache takes the buffer, so the caller is given a block from the node instead. If the
        // glyph cannot be found there with its full length, the call fails.
        storeGlyph(glyph, buffer, nullptr);
        GGlyphCacheNode* node = glyphCache_ ? glyphCache_->find(glyph) : nullptr;
        GByteBuffer* view = node ? node->dataBlock() : nullptr;
        if (!view || view->length() != length) {
            delete view;
            return 0;
        }
        *out = view;
        return length;
    }
    *out = buffer;
    return length;
}

// 0 stands for a failure as well as for a glyph at the very start of "glyf".
uint32_t GTTFontFileImp::glyphOffset(void* fontObject, uint16_t glyph) {
    uint32_t start = 0, end = 0;
    return locaPair(fontObject, glyph, start, end) ? start : 0;
}

// Chooses among the platform 3 subtables. The first usable one is taken whatever its id, and a
// later one replaces it only if its id ranks higher for the encoding. For encoding 17, which
// prefers 2 and then 1, the ids 0, 1, 2 in that order are each taken in turn and 2 stays.
CmapSelection GTTFontFileImp::selectCmapSubtable(const uint8_t* cmap, uint32_t length, uint16_t encoding) {
    CmapSelection s;
    if (!cmap || length < 4) return s;
    const Preference pref = preferenceFor(encoding);
    const uint32_t count = runtime::getBigEndian16(cmap + 2);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = 4 + 8 * i;
        // The record count comes from the font, so the loop stops at the end of the table even if
        // more records are announced.
        if (!inside(length, rec, 8)) break;
        if (runtime::getBigEndian16(cmap + rec) != 3) continue;
        const uint16_t id = runtime::getBigEndian16(cmap + rec + 2);
        const uint32_t offset = runtime::getBigEndian32(cmap + rec + 4);
        bool take = !s.found;
        if (!take) {
            for (uint8_t p = 0; p < pref.count; ++p) {
                // The preferences are in falling order, so once the current id is reached the new
                // one cannot rank higher.
                if (pref.ids[p] == s.encodingId) break;
                if (pref.ids[p] == id) {
                    take = true;
                    break;
                }
            }
        }
        if (!take) continue;
        // A subtable that does not start inside the table cannot be used.
        if (!inside(length, offset, 2)) continue;
        s.found = 1;
        s.format = runtime::getBigEndian16(cmap + offset);
        s.offset = offset;
        s.platformId = 3;
        s.encodingId = id;
        // Nothing can rank above the first preference, so the remaining records are not read.
        if (id == pref.ids[0]) break;
    }
    return s;
}

// Turns a character code into a glyph in up to four steps: accept a glyph index as it is, choose a
// "cmap" subtable, bring the code into the form that subtable is keyed by, and look it up.
// Vertical text then passes the glyph through "mort" or "GSUB". 0 means no glyph.
uint16_t GTTFontFileImp::glyphIndex(void* fontObject, bool vertical, uint16_t code, uint16_t encoding) {
    uint32_t x = code;
    // In encoding 1 the code is a glyph index and is returned when it is below the glyph count at
    // byte 4 of "maxp". A larger one goes on as a character code, and without a readable "maxp"
    // the code is returned unchecked.
    if (encoding == 1) {
        GByteBuffer* maxp = nullptr;
        const uint32_t n = loadTable(fontObject, kTableMaxp, 1, &maxp);
        const bool ok = maxp && n >= 6 && maxp->length() >= 6;
        const uint16_t glyphs = ok ? runtime::getBigEndian16(maxp->data() + 4) : 0;
        delete maxp;
        if (!ok) return code;
        if (code < glyphs) return code;
    }
    GByteBuffer* os2 = nullptr;
    GByteBuffer* cmap = nullptr;
    loadTable(fontObject, kTableOS2, 1, &os2);
    loadTable(fontObject, kTableCmap, 1, &cmap);
    uint16_t glyph = 0;
    bool selected = false;
    if (os2 && cmap && os2->length() != 0 && cmap->length() != 0) {
        const CmapSelection s = selectCmapSubtable(cmap->data(), cmap->length(), encoding);
        selected = s.found != 0;
        bool usable = s.found != 0;
        uint16_t first = 0, last = 0;
        // A table shorter than the fields it needs gives no glyph.
        if (usable && os2->length() >= 68) {
            first = runtime::getBigEndian16(os2->data() + 64);
            last = runtime::getBigEndian16(os2->data() + 66);
        } else {
            usable = false;
        }
        // The top four bits of the font's first character show where a symbol font keeps its
        // codes. With a first character of 0xF020, code 0x41 becomes 0xF041 below.
        const uint32_t f = first & 0xF000u;
        GCodePageConverter* converter = nullptr;
        if (usable) {
            if (s.encodingId == 0) {
                if (f != 0) {
                    if (x < 256) x |= f;
                } else if (last >= 256 && encoding != 16) {
                    // The font's characters start low but reach past one byte, so the code is
                    // converted to Unicode first. When the last character is below 256 the code is
                    // looked up unchanged.
                    converter = GCodePageConverter::instance();
                    x = converter ? converter->toUnicodeChar(static_cast<uint16_t>(x), encoding) : 0;
                }
            } else if (s.encodingId == 1) {
                // Codes in encodings 16 and 3 are looked up in this subtable as they are.
                if (encoding == 16 || encoding == 3) {
                } else if (f == 0xF000u) {
                    // The subtable has the id for Unicode, but the font keeps its characters from
                    // 0xF000 up, so one-byte codes are moved there instead of being converted.
                    if (x < 256) x |= 0xF000u;
                } else {
                    converter = GCodePageConverter::instance();
                    x = converter ? converter->toUnicodeChar(static_cast<uint16_t>(x), encoding) : 0;
                }
            } else if (encoding == 16) {
                uint16_t kind = 0;
                // The subtable is keyed by a double-byte character set while the text is Unicode,
                // so the code is converted into that set. The pairs are those of preferenceFor
                // read backwards. Text in another encoding skips this and is looked up
                // unconverted.
                switch (s.encodingId) {
                case 2: kind = 17; break;
                case 3: kind = 18; break;
                case 4: kind = 23; break;
                case 5: kind = 21; break;
                case 6: kind = 22; break;
                default: usable = false; break;
                }
                if (usable) {
                    converter = GCodePageConverter::instance();
                    x = converter ? converter->fromUnicodeChar(static_cast<char16_t>(x), kind) : 0;
                }
            }
        }
        if (usable) {
            const uint16_t c = static_cast<uint16_t>(x);
            // A subtable in a format other than 4 or 2 leaves glyph 0.
            if (s.format == 4) glyph = cmapFormat4Lookup(cmap->data(), cmap->length(), s.offset, c);
            else if (s.format == 2) glyph = cmapFormat2Lookup(cmap->data(), cmap->length(), s.offset, c);
        }
    }
    const bool lookedUp = os2 && cmap && os2->length() != 0 && cmap->length() != 0 && selected;
    delete os2;
    delete cmap;
    // Without the tables, or without a subtable for the encoding, there is
    // no glyph to substitute either.
    if (!lookedUp || !vertical) return glyph;
    GByteBuffer* table = nullptr;
    // "GSUB" is consulted only if "mort" is missing or empty. A "mort" whose layout
    // mortSubstitution does not know still ends the search here with the glyph unchanged.
    if (loadTable(fontObject, kTableMort, 1, &table) != 0 && table) {
        glyph = mortSubstitution(table->data(), table->length(), glyph);
        delete table;
        return glyph;
    }
    // A missing table can come back as an empty buffer, which has to be deleted before the pointer
    // is used again.
    delete table;
    table = nullptr;
    if (loadTable(fontObject, kTableGSUB, 1, &table) != 0 && table)
        glyph = gsubVerticalSubstitution(table->data(), table->length(), glyph);
    delete table;
    return glyph;
}

// Reads advance and bearing for either direction; the two differ only in tables and remembered
// fields. The references let remembered fill in the fields themselves. Both outputs are optional
// and are written after both reads succeed.
int32_t GTTFontFileImp::metrics(void* fontObject, bool vertical, uint16_t glyph, uint16_t* advance,
                                int16_t* bearing) {
    int32_t& known = vertical ? vMetricCountKnown_ : hMetricCountKnown_;
    uint16_t& count = vertical ? vMetricCount_ : hMetricCount_;
    // Byte 34 of either header table holds the number of long metrics, the entries that have an
    // advance as well as a bearing.
    if (!remembered(fontObject, known, count, vertical ? kTableVhea : kTableHhea, 34)) return 0;
    const uint32_t m = count;
    if (m == 0) return 0;  // no long metrics: nothing to read from
    const uint32_t table = vertical ? kTableVmtx : kTableHmtx;
    const uint32_t g = glyph;
    uint16_t a = 0, b = 0;
    // Glyphs from m on share the last advance and have just a bearing after the long metrics. With
    // m = 3, glyph 1 reads at 4 and 6; glyph 5 reads its advance at 8 and its bearing at (3 + 5) *
    // 2 = 16, the third bearing after the 12 bytes of long metrics.
    if (!readU16(fontObject, table, g < m ? g * 4 : m * 4 - 4, 1, a)) return 0;
    if (!readU16(fontObject, table, g < m ? g * 4 + 2 : (m + g) * 2, 0, b)) return 0;
    if (advance) *advance = a;
    if (bearing) *bearing = static_cast<int16_t>(b);
    return 1;
}

// Brings a glyph and, depth first, all its components into the glyph cache, then asks for the
// outline of the outermost glyph. chain lists the ancestors and holds depth entries. One glyph
// that cannot be had makes the whole preparation fail.
int32_t GTTFontFileImp::prepareGlyph(void* fontObject, uint16_t glyph, uint16_t code, uint16_t encoding,
                                     uint32_t option, const GTextMetrics& metrics, uint32_t depth,
                                     const uint16_t* chain) {
    // A component that appears among its own ancestors, or nesting deeper
    // than any sane font, fails instead of recursing.
    for (uint32_t i = 0; i < depth; ++i)
        if (chain[i] == glyph) return 0;
    // This test also keeps the write to path[depth] below inside its array.
    if (depth >= kMaxComponentDepth) return 0;
    // Shared components can still multiply the work of a deep tree: one
    // preparation visits a bounded number of glyphs.
    if (depth == 0) walkBudget_ = kComponentVisitLimit;
    // The budget is a field, so all branches of the tree draw on the same one. The
    // implementation's lock keeps two preparations from sharing it.
    if (walkBudget_ == 0) return 0;
    --walkBudget_;
    GByteBuffer* data = nullptr;
    const uint32_t length = glyphData(fontObject, 1, glyph, &data);
    // Null means failure. An empty glyph has an empty buffer, passes the next test as a simple
    // glyph and is accepted.
    if (!data) return 0;
    // A negative contour count marks a composite glyph.
    if (length >= 2 && data->length() >= length && static_cast<int16_t>(runtime::getBigEndian16(data->data())) < 0) {
        uint16_t path[kMaxComponentDepth + 1];
        // Each level copies its ancestors and adds itself, so sibling components do not see each
        // other and one component may be used twice in a glyph.
        for (uint32_t i = 0; i < depth; ++i) path[i] = chain[i];
        path[depth] = glyph;
        uint32_t at = 10;
        bool more = true;
        while (more) {
            uint16_t component = 0;
            // The glyph cache never evicts, so the data stays valid while the
            // components are prepared.
            if (!nextComponent(data->data(), length, at, component, more) ||
                !prepareGlyph(fontObject, component, code, encoding, option, metrics, depth + 1, path)) {
                delete data;
                return 0;
            }
        }
    }
    delete data;
    // Components need their data alone, and encoding 0 asks for no outline; preload uses that to
    // fetch glyph data and nothing more.
    if (depth > 0 || encoding == 0) return 1;
    // For these options the outline is asked for by glyph number, for the others by character
    // code.
    const bool byGlyph = option == 1 || (option >= 16 && option <= 23);
    GByteBuffer* outline = nullptr;
    glyphOutline(fontObject, 1, byGlyph ? glyph : code, code, &outline, 0, option, metrics);
    const int32_t ok = outline ? 1 : 0;
    // The buffer merely shows that an outline could be had, so it is deleted and success is
    // returned.
    delete outline;
    return ok;
}

// --- Handle ----------------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GTTFontFile, GObject, classid::GTTFontFile)
QV_DEFINE_STORED_FIELDS(GTTFontFile, GObject)

// Opens a handle operation: fails with `failure` on a handle without an
// implementation, otherwise holds the implementation's lock to the end of
// the scope.
#define QV_TT_LOCKED(failure)            \
    GTTFontFileImp* imp = implementation_; \
    if (!imp) return failure;            \
    imp->acquire();                      \
    struct Unlock {                      \
        GTTFontFileImp* i;               \
        ~Unlock() { i->release(); }      \
    } unlock{imp}

GTTFontFile::GTTFontFile(GTTFontFileImp* implementation, GTTFontPool* pool)
    : implementation_(implementation), pool_(pool) {
    // Each handle counts as one reference, which its destructor gives back.
    if (implementation_) implementation_->addReference();
}

GTTFontFile::GTTFontFile(const GTTFontFile& other)
    : GObject(other), implementation_(other.implementation_), pool_(other.pool_),
      savedKey_(other.savedKey_), savedChangeCount_(other.savedChangeCount_) {
    // A copy shares the implementation and needs a reference of its own; without it the first of
    // the two handles to go could delete the implementation under the other.
    if (implementation_) implementation_->addReference();
}

GTTFontFile::~GTTFontFile() {
    GTTFontFileImp* imp = implementation_;
    if (!imp) return;
    implementation_ = nullptr;
    // A pooled handle lets the pool settle the reference: it takes its own
    // lock before the implementation's, the one order every pool path uses.
    if (pool_ && pool_ == GTTFontPool::instance()) {
        pool_->releaseHandle(imp);
        return;
    }
    // Without a pool the reference is dropped under the implementation's
    // lock, which is let go before the implementation can go.
    if (imp->dropReference()) delete imp;
}

void GTTFontFile::setImplementationFinder(ImplementationFinder finder) { g_finder = finder; }

// Handles are equal when they share an implementation or when their implementations compare equal.
// The shared case must return before the locks are taken, as the code below would take the same
// lock twice.
bool GTTFontFile::isEqual(const RWCollectable* other) const {
    if (other == this) return true;
    const auto* o = dynamic_cast<const GTTFontFile*>(other);
    if (!o || o->isA() != isA() || !GObject::equals(*o)) return false;
    if (implementation_ == o->implementation_) return true;
    if (!implementation_ || !o->implementation_) return false;
    // Both locks in one order whoever asks: two threads comparing a pair
    // the other way round would otherwise each hold one and wait for the
    // other for ever.
    GTTFontFileImp* first = implementation_;
    GTTFontFileImp* second = o->implementation_;
    // std::less orders any two pointers, which the plain < operator does not promise for unrelated
    // objects.
    if (std::less<GTTFontFileImp*>()(second, first)) std::swap(first, second);
    first->acquire();
    second->acquire();
    const bool same = implementation_->isEqual(o->implementation_);
    second->release();
    first->release();
    return same;
}

void GTTFontFile::writeOwnFields(GFieldWriter& out) const {
    out.version(kTTFontFileVersion);
    // A counting pass needs the size alone, so it writes two zeros of the same width and leaves
    // the lock alone.
    if (implementation_ && !out.counting()) {
        implementation_->acquire();
        out.u32(implementation_->key_);
        out.u32(implementation_->changeCount_);
        implementation_->release();
    } else if (implementation_) {
        out.u32(0);
        out.u32(0);
    } else {
        // A handle restored without an implementation keeps what it read.
        out.u32(savedKey_);
        out.u32(savedChangeCount_);
    }
}

// Replaces the implementation by the one the finder gives for the stored key and change count. If
// the record cannot be read, the handle keeps what it had.
void GTTFontFile::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(kTTFontFileVersion)) return;
    uint32_t key = 0, changeCount = 0;
    if (!in.u32(key) || !in.u32(changeCount)) return;
    savedKey_ = key;
    savedChangeCount_ = changeCount;
    // The old implementation has to go back to the pool it came from, and pool_ is about to
    // change.
    GTTFontPool* previousPool = pool_;
    pool_ = GTTFontPool::instance();
    GTTFontFileImp* found = g_finder ? g_finder(key, changeCount) : nullptr;
    // The old reference is dropped after the finder has run, so if it returns the same
    // implementation, that one is not deleted in between.
    if (implementation_) {
        GTTFontFileImp* imp = implementation_;
        implementation_ = nullptr;
        if (previousPool && previousPool == pool_)
            previousPool->releaseHandle(imp);
        else if (imp->dropReference())
            delete imp;
    }
    // No reference is added here, yet the destructor will drop one, so the finder must hand over
    // an implementation already counted for this handle.
    implementation_ = found;
}

// Asks the font for the lengths directly, so the result does not depend on what is cached.
int32_t GTTFontFile::hasRequiredTables(void* fontObject) {
    QV_TT_LOCKED(0);
    for (uint32_t index : kRequired)
        if (imp->tableLengthByTag(fontObject, kTags[index]) == 0) return 0;
    return 1;
}

uint32_t GTTFontFile::readTable(void* fontObject, uint32_t index, uint32_t offset, int32_t cache,
                                void* destination, uint32_t length) {
    QV_TT_LOCKED(0);
    return imp->readTable(fontObject, index, offset, cache, destination, length);
}

uint32_t GTTFontFile::loadTable(void* fontObject, uint32_t index, int32_t cache, GByteBuffer** out) {
    // Cleared before the lock macro, which returns at once on a handle without an implementation;
    // the caller must not be left with an old pointer then.
    if (out) *out = nullptr;
    QV_TT_LOCKED(0);
    return imp->loadTable(fontObject, index, cache, out);
}

uint32_t GTTFontFile::tableLength(void* fontObject, uint32_t index) {
    QV_TT_LOCKED(0);
    return imp->tableLength(fontObject, index);
}

// The box is four signed 16-bit values from byte 36 of "head". Success returns 8, the number of
// bytes read, and each output may be null.
int32_t GTTFontFile::fontBoundingBox(void* fontObject, int16_t* xMin, int16_t* yMin, int16_t* xMax,
                                     int16_t* yMax) {
    QV_TT_LOCKED(0);
    uint8_t b[8];
    if (imp->readTable(fontObject, kTableHead, 36, 0, b, 8) != 8) return 0;
    if (xMin) *xMin = static_cast<int16_t>(runtime::getBigEndian16(b));
    if (yMin) *yMin = static_cast<int16_t>(runtime::getBigEndian16(b + 2));
    if (xMax) *xMax = static_cast<int16_t>(runtime::getBigEndian16(b + 4));
    if (yMax) *yMax = static_cast<int16_t>(runtime::getBigEndian16(b + 6));
    return 8;
}

int32_t GTTFontFile::glyphCount(void* fontObject, uint16_t* count) {
    QV_TT_LOCKED(0);
    // remembered works directly on the implementation's fields, so one read of "maxp" serves all
    // handles that share it.
    if (!imp->remembered(fontObject, imp->glyphCountKnown_, imp->glyphCount_, kTableMaxp, 4)) return 0;
    if (count) *count = imp->glyphCount_;
    return 1;
}

int32_t GTTFontFile::typoDescender(void* fontObject, int16_t* descender) {
    QV_TT_LOCKED(0);
    // remembered handles unsigned values, so the signed field goes through a copy and back. A
    // stored 0xFF38 comes out as -200. If the value is already known, the copy simply returns it.
    uint16_t v = static_cast<uint16_t>(imp->typoDescender_);
    if (!imp->remembered(fontObject, imp->typoDescenderKnown_, v, kTableOS2, 70)) return 0;
    imp->typoDescender_ = static_cast<int16_t>(v);
    if (descender) *descender = imp->typoDescender_;
    return 1;
}

int32_t GTTFontFile::horizontalMetrics(void* fontObject, uint16_t glyph, uint16_t* advance, int16_t* bearing) {
    QV_TT_LOCKED(0);
    return imp->metrics(fontObject, false, glyph, advance, bearing);
}

int32_t GTTFontFile::verticalMetrics(void* fontObject, uint16_t glyph, uint16_t* advance, int16_t* bearing) {
    QV_TT_LOCKED(0);
    return imp->metrics(fontObject, true, glyph, advance, bearing);
}

uint16_t GTTFontFile::glyphIndex(void* fontObject, int32_t vertical, uint16_t code, uint16_t encoding) {
    QV_TT_LOCKED(0);
    return imp->glyphIndex(fontObject, vertical != 0, code, encoding);
}

uint32_t GTTFontFile::glyphData(void* fontObject, int32_t cache, uint16_t glyph, GByteBuffer** out) {
    // As in loadTable, the output must be null even if the lock macro returns early.
    if (out) *out = nullptr;
    QV_TT_LOCKED(0);
    return imp->glyphData(fontObject, cache, glyph, out);
}

uint32_t GTTFontFile::glyphOffset(void* fontObject, uint16_t glyph) {
    QV_TT_LOCKED(0);
    return imp->glyphOffset(fontObject, glyph);
}

uint32_t GTTFontFile::glyphOutline(void* fontObject, int32_t cache, uint16_t glyph, uint16_t code,
                                   GByteBuffer** out, uint32_t word1, uint32_t word2, const GTextMetrics& metrics) {
    if (!out) return 0;
    *out = nullptr;
    QV_TT_LOCKED(0);
    // The cache is searched by glyph alone; code, both words and metrics play no part once an
    // outline is kept.
    if (GByteBuffer* view = imp->cachedOutline(glyph)) {
        *out = view;
        return view->length();
    }
    GByteBuffer* buffer = nullptr;
    const uint32_t length = imp->glyphOutline(fontObject, cache, glyph, code, &buffer, word1, word2, metrics);
    if (!buffer) return 0;
    // Storing hands the buffer to the cache, so the caller gets a block from the node. Without
    // caching, or for length 0, the buffer goes to the caller directly.
    if (cache && length != 0) {
        imp->storeGlyph(glyph, nullptr, buffer);
        GGlyphCacheNode* node = imp->glyphCache_ ? imp->glyphCache_->find(glyph) : nullptr;
        *out = node ? node->outlineBlock() : nullptr;
        return *out ? (*out)->length() : 0;
    }
    *out = buffer;
    return length;
}

uint32_t GTTFontFile::glyphOutlineSize(void* fontObject, uint16_t glyph, uint16_t code, uint32_t word,
                                       const GTextMetrics& metrics) {
    QV_TT_LOCKED(0);
    return imp->glyphOutlineSize(fontObject, glyph, code, word, metrics);
}

int32_t GTTFontFile::underlineMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness) {
    QV_TT_LOCKED(0);
    return imp->underlineMetrics(fontObject, emHeight, position, thickness);
}

int32_t GTTFontFile::strikeOutMetrics(void* fontObject, int32_t emHeight, int32_t* position, int32_t* thickness) {
    QV_TT_LOCKED(0);
    return imp->strikeOutMetrics(fontObject, emHeight, position, thickness);
}

// Starts the recursion at depth 0, where there are no ancestors to list and the visit budget is
// set anew.
int32_t GTTFontFile::prepareGlyph(void* fontObject, uint16_t glyph, uint16_t code, uint16_t encoding,
                                  uint32_t option, const GTextMetrics& metrics) {
    QV_TT_LOCKED(0);
    return imp->prepareGlyph(fontObject, glyph, code, encoding, option, metrics, 0, nullptr);
}

// Takes ownership of both buffers even on a handle without an implementation. The lock macro would
// return there without deleting them, so it is not used.
void GTTFontFile::cacheGlyph(uint16_t glyph, GByteBuffer* data, GByteBuffer* outline) {
    GTTFontFileImp* imp = implementation_;
    if (!imp) {
        delete data;
        delete outline;
        return;
    }
    imp->acquire();
    imp->storeGlyph(glyph, data, outline);
    imp->release();
}

// Looks in the cache alone and never asks the font, so 0 just means that no outline is kept.
int32_t GTTFontFile::cachedGlyphOutline(uint16_t glyph, GByteBuffer** out) {
    if (!out) return 0;
    *out = nullptr;
    QV_TT_LOCKED(0);
    GGlyphCacheNode* node = imp->glyphCache_ ? imp->glyphCache_->find(glyph) : nullptr;
    if (!node || node->outlineLength() == 0) return 0;
    *out = node->outlineBlock();
    return *out ? 1 : 0;
}

// Fills the table cache once per implementation, whichever handle asks first. It calls storeTable
// itself, so neither allowsTableCaching nor the size limit of readTable applies to these tables.
int32_t GTTFontFile::preload(void* fontObject, int32_t charSet) {
    QV_TT_LOCKED(0);
    if (imp->preloaded_) return 1;
    for (uint32_t index : kPreload) {
        if (imp->tableCache_ && imp->tableCache_->isPresent(index)) continue;
        const uint32_t length = imp->tableLengthByTag(fontObject, kTags[index]);
        if (length == 0) {
            // The missing table is recorded as well, so later requests for it need not reach the
            // font.
            imp->storeTable(index, nullptr);
            continue;
        }
        GByteBuffer* buffer = nullptr;
        if (imp->loadWholeTable(fontObject, kTags[index], &buffer, length) == length && buffer &&
            buffer->length() >= length) {
            imp->storeTable(index, buffer);
        } else {
            // A table that did not load whole is left out of the cache, and later calls will ask
            // the font for it.
            delete buffer;
        }
    }
    GTextMetrics none;
    // Encoding 0 makes this fetch the data of glyph 0 and its components without an outline. The
    // result is ignored: preloading is a help and not a condition.
    imp->prepareGlyph(fontObject, 0, 0, 0, 0, none, 0, nullptr);
    if (charSet == 17) {
        // The glyph has to be looked up with encoding 17, but it is prepared with 0, again for its
        // data alone.
        const uint16_t g = imp->glyphIndex(fontObject, false, 0xA5, 17);
        imp->prepareGlyph(fontObject, g, 0xA5, 0, 0, none, 0, nullptr);
    }
    imp->preloaded_ = 1;
    return 1;
}

int32_t GTTFontFile::attachDevice(const uint32_t* device) {
    GTTFontFileImp* imp = implementation_;
    if (!imp || !device) return 0;
    // A pooled implementation is attached under the pool lock (then its
    // own), so a save running for the device sees the same attachments
    // while it counts and while it writes; it also enters the pool's keyed
    // cache, so the device's share can be saved with its font database.
    if (pool_ && pool_ == GTTFontPool::instance()) return pool_->attachDevice(imp, *device);
    // Without the pool nobody else guards the device list, so the implementation's own lock is
    // held around the change.
    imp->acquire();
    imp->recordDevice(*device);
    imp->release();
    return 1;
}

#undef QV_TT_LOCKED

// --- Registration ----------------------------------------------------------------------

namespace fonts {
namespace {
// Registers the handle class, the one stored as an object of its own here; it writes the key of
// its implementation and not the implementation itself.
const framework::GClassRegistration kTtFontFileClasses[] = {
    {classid::GTTFontFile, "GTTFontFile", &GTTFontFile::createInstance},
};
framework::GClassGroup g_ttFontFileClasses(kTtFontFileClasses);
}  // namespace

bool registerTrueTypeFileClasses() { return g_ttFontFileClasses.registerClasses(&framework::unregisterGroup<g_ttFontFileClasses>); }
}  // namespace fonts
