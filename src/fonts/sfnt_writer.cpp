/*
 * Loads and reads a TrueType font's tables, and lays chosen tables out as an sfnt. SfntTables
 * keeps each loaded buffer until it is destroyed; its lookups read only what load() fetched
 * earlier and answer 0 otherwise. SfntWriter collects tables through add(), after which size(),
 * offsetOf() and write() each walk the sorted list and must follow the same layout rules. Adding
 * another table enlarges the directory and moves the data, so sizes and offsets hold only once the
 * last table is in.
 */
#include "fonts/sfnt_writer.h"

#include <cstring>

#include "fonts/bitmap_font.h"
#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"

namespace fonts {

namespace {

constexpr uint32_t kSfntVersion = 0x00010000;
constexpr uint32_t kOffsetTableSize = 12;
constexpr uint32_t kDirectoryEntrySize = 16;
constexpr uint16_t kSpace = 32;
// "hhea": the count of long metrics; "cmap": its subtable records.
constexpr uint32_t kHheaLongMetrics = 34;
constexpr uint32_t kCmapRecords = 4;
constexpr uint32_t kCmapRecordSize = 8;
// A format 0 subtable's glyph array follows its 6-byte header.
constexpr uint32_t kFormat0Glyphs = 6;

}  // namespace

// The sum wraps modulo 2^32. The five bytes 00 01 00 00 80 give 0x00010000 + 0x80000000 =
// 0x80010000.
uint32_t sfntTableChecksum(const uint8_t* data, uint32_t length) {
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; length - i >= 4; i += 4) sum += runtime::getBigEndian32(data + i);
    if (i < length) {
        // The last word is padded with zeros.
        uint8_t last[4] = {};
        std::memcpy(last, data + i, length - i);
        sum += runtime::getBigEndian32(last);
    }
    return sum;
}

SfntTables::~SfntTables() {
    for (GByteBuffer* b : loaded_) delete b;
}

const GByteBuffer* SfntTables::load(uint32_t index) {
    if (index >= kTableCount) return nullptr;
    if (loaded_[index]) return loaded_[index];
    GByteBuffer* out = nullptr;
    const uint32_t n = font_.loadTable(index, 1, &out);
    // A buffer may come back even when the load counts as failed, so it is deleted here. The slot
    // stays null, and a later call tries again.
    if (n == 0 || !out || out->length() == 0) {
        delete out;
        return nullptr;
    }
    loaded_[index] = out;
    return out;
}

const GByteBuffer* SfntTables::table(uint32_t index) const { return index < kTableCount ? loaded_[index] : nullptr; }

uint16_t SfntTables::word(uint32_t index, uint32_t at) const {
    const GByteBuffer* b = table(index);
    return b ? runtime::getBigEndian16At(b->data(), b->length(), at) : 0;
}

uint16_t SfntTables::spaceGlyph() const {
    const GByteBuffer* cmap = table(kTableCmap);
    if (!cmap) return 0;
    const uint8_t* d = cmap->data();
    const uint32_t length = cmap->length();
    const uint32_t count = word(kTableCmap, 2);
    uint32_t chosen = 0;
    bool found = false;
    // The second pass runs only when the first finds nothing, so a (3,1) record wins over a (1,0)
    // record wherever they stand.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const uint32_t platform = pass == 0 ? 3 : 1, encoding = pass == 0 ? 1 : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t rec = kCmapRecords + kCmapRecordSize * i;
            // The record count comes from the font and may exceed the table. With 20 bytes, the
            // records at 4 and 12 fit and the one at 20 ends the search.
            if (rec + kCmapRecordSize > length) break;
            if (word(kTableCmap, rec) == platform && word(kTableCmap, rec + 2) == encoding) {
                chosen = runtime::getBigEndian32(d + rec + 4);
                found = true;
                break;
            }
        }
    }
    // The subtable offset is also font data and has to lie inside the table before anything is
    // read from it.
    if (!found || chosen >= length) return 0;
    const uint32_t format = word(kTableCmap, chosen);
    if (format == 4) return cmapFormat4Lookup(d, length, chosen, kSpace);
    if (format == 0 && chosen + kFormat0Glyphs + kSpace < length) return d[chosen + kFormat0Glyphs + kSpace];
    return 0;
}

uint16_t SfntTables::advanceWidth(uint16_t glyph) const {
    const uint32_t longMetrics = word(kTableHhea, kHheaLongMetrics);
    if (longMetrics == 0) return 0;
    // A long metric takes 4 bytes and begins with the advance width. With 3 long metrics, glyph 10
    // uses entry 2, read at byte 8.
    const uint32_t entry = glyph < longMetrics ? glyph : longMetrics - 1;
    return word(kTableHmtx, 4 * entry);
}

bool SfntWriter::add(uint32_t tag, const uint8_t* data, uint32_t length) {
    if (count_ == kCapacity) return false;
    // Kept in tag order: the directory is searched by tag.
    uint32_t at = count_;
    // Larger tags move up one place to make room. The comparison is strict, so equal tags keep the
    // order in which they were added, and offsetOf() finds the first of them.
    while (at > 0 && tables_[at - 1].tag > tag) {
        tables_[at] = tables_[at - 1];
        --at;
    }
    // Null data forces the length to 0, so the layout reserves no space for it and write() never
    // copies from it.
    tables_[at] = Table{tag, data, data ? length : 0};
    ++count_;
    return true;
}

uint64_t SfntWriter::size() const {
    // Two tables of 5 and 8 bytes need 12 + 32 + 8 + 8 = 60 bytes, with their data at 44 and 52.
    uint64_t total = kOffsetTableSize + uint64_t(kDirectoryEntrySize) * count_;
    for (uint32_t i = 0; i < count_; ++i) total += sfntPadded(tables_[i].length);
    return total;
}

uint32_t SfntWriter::offsetOf(uint32_t tag) const {
    uint64_t at = kOffsetTableSize + uint64_t(kDirectoryEntrySize) * count_;
    for (uint32_t i = 0; i < count_; ++i) {
        // Data starts behind the directory at the earliest, so 0 is free to mean that there is
        // none.
        if (tables_[i].tag == tag) return tables_[i].length ? static_cast<uint32_t>(at) : 0;
        at += sfntPadded(tables_[i].length);
    }
    return 0;
}

void SfntWriter::write(uint8_t* out) const {
    const uint64_t total = size();
    // The padding between tables and the directory fields of empty tables are not written later;
    // they rely on this fill.
    std::memset(out, 0, static_cast<std::size_t>(total));
    runtime::putBigEndian32(out, kSfntVersion);
    // searchRange, entrySelector and rangeShift: the largest power of two
    // not above the table count, for a binary search of the directory.
    uint32_t power = 1, log = 0;
    while (power * 2 <= count_) power *= 2, ++log;
    // For 10 tables the four fields are 10, 128, 3 and 32.
    runtime::putBigEndian16(out + 4, count_);
    runtime::putBigEndian16(out + 6, kDirectoryEntrySize * power);
    runtime::putBigEndian16(out + 8, log);
    runtime::putBigEndian16(out + 10, kDirectoryEntrySize * count_ - kDirectoryEntrySize * power);
    uint32_t entry = kOffsetTableSize;
    uint32_t dataAt = kOffsetTableSize + kDirectoryEntrySize * count_;
    for (uint32_t i = 0; i < count_; ++i) {
        const Table& t = tables_[i];
        runtime::putBigEndian32(out + entry, t.tag);
        // An empty table keeps its zero fields and leaves dataAt where it is, as offsetOf()
        // expects.
        if (t.length) {
            std::memcpy(out + dataAt, t.data, t.length);
            runtime::putBigEndian32(out + entry + 4, sfntTableChecksum(out + dataAt, t.length));
            runtime::putBigEndian32(out + entry + 8, dataAt);
            runtime::putBigEndian32(out + entry + 12, t.length);
            dataAt += sfntPadded(t.length);
        }
        entry += kDirectoryEntrySize;
    }
}

}  // namespace fonts
