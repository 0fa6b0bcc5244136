/*
 * Builds font headers and character data as big-endian byte blocks and writes them to the
 * generator's stream through the XL operators. The two methods that take a string's characters
 * first count what the printer lacks, evict fonts to make room, send a header if the handle's size
 * is 0, then send the missing characters inside one begin/end pair. The handle carries the state
 * from call to call: marks for what was sent, a counter checked against the declared id, and the
 * bytes booked. Counting must come first, because it may release the font and make a new header
 * necessary.
 */
#include "pclxl/xl_font_download.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/scaled_font.h"
#include "fonts/sfnt_writer.h"
#include "fonts/tt_font_file.h"
#include "framework/byte_buffer.h"
#include "pclxl/korval.h"
#include "pclxl/xl_font_records.h"
#include "pclxl/xl_operators.h"
#include "pclxl/xl_ids.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace pclxl {

namespace {

using Bytes = std::vector<uint8_t>;

// FontFormat: the one format of the headers below.
constexpr uint8_t kHeaderFormat = 0;
constexpr uint8_t kScalingTrueType = 1;
constexpr uint8_t kScalingBitmap = 254;
constexpr int32_t kYenCharSet = 17;
constexpr uint16_t kYenCode = 165;
constexpr uint16_t kWideYenCode = 65381;
// 65500 read as a signed 16-bit number, which is -36. A vertical font with exactly this descender
// gets no "VR" segment.
constexpr int16_t kNoDescender = 65500 - 65536;
// The composite-component flag that gives the composite this component's
// metrics.
constexpr uint16_t kUseMyMetrics = 0x0200;

// Memory the printer takes besides the characters: per header and booked
// to the record.
constexpr uint32_t kBitmapHeaderExtra = 658;
constexpr uint32_t kTrueTypeHeaderExtra = 682;
constexpr uint32_t kBookedExtra = 650;

// Galley-character segments.
constexpr uint8_t kGcYen[] = {0x47, 0x43, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0xFF,
                              0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xA5};
constexpr uint8_t kGcWide[] = {0x47, 0x43, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x03,
                               0x00, 0x20, 0x00, 0x7D, 0xFF, 0x65, 0x20, 0x3E, 0x20, 0x3E, 0xFF, 0x65,
                               0xFF, 0x61, 0xFF, 0x9F, 0xFF, 0x65};
constexpr uint8_t kGcNone[] = {0x47, 0x43, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};

// Vertical exclusion ranges after the "VE" segment head: pairs of first and
// last code.
constexpr uint16_t kVeA[] = {0x0000, 0x00FF};
constexpr uint16_t kVeB[] = {0x0000, 0x00A6, 0x00A9, 0x00AF, 0x00B2, 0x00B3, 0x00B5, 0x00B5, 0x00B7, 0x00F6,
                             0x00F8, 0x00FF, 0x20A9, 0x20A9, 0x2195, 0x2195, 0x21B5, 0x21B5, 0x22A0, 0x22A0,
                             0x2550, 0x2551, 0x2554, 0x2554, 0x2557, 0x2557, 0x255A, 0x255A, 0x255D, 0x255D,
                             0x2560, 0x2560, 0x2563, 0x2563, 0x2566, 0x2566, 0x2569, 0x2569, 0x256C, 0x256C,
                             0x2591, 0x2592, 0xFF60, 0xFFDF, 0xFFE7, 0xFFFF};
constexpr uint16_t kVeC[] = {0x0000, 0x00A6, 0x00A9, 0x00AF, 0x00B2, 0x00DF, 0x00E2, 0x00E7, 0x00EB,
                             0x00EB, 0x00EE, 0x00F1, 0x00F4, 0x00F6, 0x00F8, 0x00F8, 0x00FB, 0x00FB,
                             0x00FD, 0x00FF, 0x20A9, 0x20A9, 0xFF60, 0xFFDF, 0xFFE7, 0xFFFF};
constexpr uint16_t kVeD[] = {0x0000, 0x00A1, 0x00A4, 0x00A4, 0x00A6, 0x00A6, 0x00A9, 0x00AF,
                             0x00B2, 0x00B3, 0x00B6, 0x00B6, 0x00B9, 0x00D6, 0x00D8, 0x00F6,
                             0x00F8, 0x00FF, 0x20A9, 0x20A9, 0xFF60, 0xFFDF, 0xFFE7, 0xFFFF};
constexpr uint16_t kVeE[] = {0x0000, 0x00FF, 0x20A9, 0x20A9, 0xFF60, 0xFFDF, 0xFFE7, 0xFFFF};
constexpr uint16_t kVeF[] = {0x0000, 0x007F};

struct Ranges {
    const uint16_t* values;
    // Counts single codes, not pairs: kVeE has 8 codes and so describes 4 ranges.
    uint32_t count;
};
template <uint32_t N>
constexpr Ranges ranges(const uint16_t (&v)[N]) {
    return Ranges{v, N};
}

// The exclusion ranges of a vertical font by character set and encoding
// word; none for a combination that has none.
bool verticalRanges(int32_t charSet, int32_t word, Ranges& out) {
    // Each comma expression assigns out and then yields true, so out stays untouched when the
    // answer is false and the caller leaves the "VE" segment out. Character set 16 and the default
    // case take their ranges whatever the word is.
    switch (charSet) {
        case 17:
            if (word == 17) return out = ranges(kVeA), true;
            if (word == 16) return out = ranges(kVeB), true;
            return false;
        case 23:
            if (word == 23) return out = ranges(kVeF), true;
            if (word == 16) return out = ranges(kVeD), true;
            return false;
        case 18:
        case 19:
            if (word == 16) return out = ranges(kVeC), true;
            if (word == 18 || word == 19) return out = ranges(kVeF), true;
            return false;
        case 20:
        case 21:
        case 22:
            if (word == 16) return out = ranges(kVeE), true;
            if (word >= 20 && word <= 22) return out = ranges(kVeF), true;
            return false;
        case 16: return out = ranges(kVeE), true;
        default: return out = ranges(kVeF), true;
    }
}

void putTag(Bytes& b, char a, char c) {
    b.push_back(static_cast<uint8_t>(a));
    b.push_back(static_cast<uint8_t>(c));
}
// Six bytes, the tag 0xFFFF and a length of 0, that close the segment list of both kinds of
// header. Nothing may be appended after them.
void putNullSegment(Bytes& b) {
    runtime::appendBigEndian16(b, 0xFFFF);
    runtime::appendBigEndian32(b, 0);
}

// Writes exactly 8 bytes ahead of the first segment. The bitmap header's first portion size relies
// on that length, so a field added here must change the portions there too.
void putDescriptor(Bytes& b, uint16_t symbolSet, uint8_t scaling, uint32_t chars) {
    b.push_back(0);  // format
    b.push_back(0);  // orientation
    runtime::appendBigEndian16(b, symbolSet);
    b.push_back(scaling);
    b.push_back(0);  // variety
    runtime::appendBigEndian16(b, chars);
}

// Points into the string's own storage, so the name must stay alive and unchanged until the
// operator has been written.
const uint8_t* nameBytes(const RWCString& name) { return reinterpret_cast<const uint8_t*>(name.data()); }
uint32_t nameLength(const RWCString& name) { return static_cast<uint32_t>(name.length()); }

// BeginFontHeader, the header in portions of the sizes given (the last
// size for whatever remains), EndFontHeader.
void sendHeader(GXLStream* s, const RWCString& name, const uint8_t* data, uint32_t length,
                std::initializer_list<uint32_t> portions) {
    xlBeginFontHeader(s, nameBytes(name), nameLength(name), kHeaderFormat);
    const uint32_t* portion = portions.begin();
    for (uint32_t at = 0; at < length;) {
        // A portion size must be above 0, or the loop would not advance, and at most 65535,
        // because the length is cast to 16 bits below. With the single size 65535, a header of
        // 140000 bytes goes out as 65535, 65535 and 8930.
        const uint32_t n = std::min(length - at, *portion);
        xlReadFontHeader(s, data + at, static_cast<uint16_t>(n));
        at += n;
        // Stops at the last size instead of running off the list, which is how one entry can serve
        // a header of any length.
        if (portion + 1 != portions.end()) ++portion;
    }
    xlEndFontHeader(s);
}

void beginChar(GXLStream* s, const RWCString& name) { xlBeginChar(s, nameBytes(name), nameLength(name)); }

}  // namespace

// The declared count is capped but the block count is not. Codes 32 to 255 give count 224, one
// block and flag 0; codes 0 to 65535 give count 1024, 256 blocks and flag 1. A last code below the
// first counts as one character, so count is never 0 and can serve as the id of a header that was
// sent.
FontBlocks fontBlocks(const GTextMetrics& m) {
    FontBlocks b;
    const uint32_t n = m.lastChar >= m.firstChar ? uint32_t{m.lastChar} - m.firstChar + 1 : 1;
    b.count = n > kMaxDeclaredChars ? kMaxDeclaredChars : n;
    if (n > 255) {
        b.flag = 1;
        b.blocks = (uint32_t{m.lastChar} - m.firstChar) / 256 + 1;
    }
    return b;
}

void GKorvalFontDownload::makeRoom(uint64_t estimate) {
    GDownloadList* list = g_.downloadList();
    // Ends when enough memory is free, when there is no list, or when nothing more can be evicted.
    // The estimate may therefore still be unmet on return, and the callers send all the same.
    while (uint64_t{g_.printerMemory().remaining()} < estimate && list && list->evictOne() != 0) {
    }
}

// An id that occurs twice in the string and is not sent yet counts twice, so the result is an
// upper bound on the characters to send.
uint32_t GKorvalFontDownload::unsent(GKorvalDownloadHandle& handle, const uint16_t* ids, uint32_t count) {
    auto missing = [&] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!handle.hasChar(ids[i])) ++n;
        return n;
    };
    uint32_t n = missing();
    if (n == 0) return 0;
    const int32_t declared = handle.id();
    // With 224 characters declared and a counter of 220, five more make 225 and the font is
    // released; four more would still fit. The ids are counted again because the release changes
    // what the handle holds. An id of 0 or less skips this test.
    if (declared > 0 && uint32_t(handle.counter()) + n > uint32_t(declared)) {
        handle.release();
        n = missing();
    }
    return n;
}

// --- TrueType ------------------------------------------------------------------------------

bool GKorvalFontDownload::sendTrueTypeHeader(GTTFont& font, GKorvalDownloadHandle& handle) {
    GKorvalDownloadRecord* record = handle.korvalRecord();
    // Id 0 records the failure, and sendTrueTypeChars returns at once for such a handle. Every
    // path to this point lies before the first operator is written, so a failed header leaves
    // nothing in the stream.
    auto fail = [&] {
        handle.setId(0);
        handle.setStamp(g_.nextFontUseSerial());
        return false;
    };
    if (!record) return fail();
    uint16_t glyphs = 0;
    if (font.tableLength(fonts::kTableHead) == 0 || font.tableLength(fonts::kTableMaxp) == 0 ||
        font.tableLength(fonts::kTableHhea) == 0 || font.tableLength(fonts::kTableHmtx) == 0 ||
        font.glyphCount(&glyphs) == 0)
        return fail();
    const bool vertical = font.isVertical() != 0;
    int16_t descender = 0;
    if (vertical && font.typoDescender(&descender) == 0) return fail();
    // Set before any glyph goes out, because sendGlyph reads it from the record to choose between
    // class 1 and class 2.
    if (vertical && font.tableLength(fonts::kTableVhea) != 0 && font.tableLength(fonts::kTableVmtx) != 0)
        record->setVerticalMetrics(1);

    fonts::SfntTables tables(font);
    fonts::SfntWriter gt;
    for (uint32_t index : {fonts::kTableCvt, fonts::kTableFpgm, fonts::kTableGdir, fonts::kTableHead,
                           fonts::kTableMaxp, fonts::kTablePrep}) {
        // This table goes into the directory with no data and is not loaded from the font.
        if (index == fonts::kTableGdir) {
            gt.add(fonts::tableTag(index), nullptr, 0);
            continue;
        }
        const GByteBuffer* table = tables.load(index);
        if (!table) {
            // Only these two tables are indispensable here; a missing cvt, fpgm or prep table is
            // simply left out of the segment. The hhea and hmtx tables were required above but are
            // not sent, since each character carries its own metrics.
            if (index == fonts::kTableHead || index == fonts::kTableMaxp) return fail();
            continue;
        }
        gt.add(fonts::tableTag(index), table->data(), table->length());
    }
    const uint64_t gtSize = gt.size();
    if (gtSize > 0x7FFFFFFF) return fail();

    const GTextMetrics* metrics = font.textMetrics();
    if (!metrics) return fail();
    const FontBlocks blocks = fontBlocks(*metrics);
    const int32_t word = handle.wordB();
    Bytes b;
    putDescriptor(b, symbolSetFor(word), kScalingTrueType, blocks.count);
    putTag(b, 'G', 'T');
    runtime::appendBigEndian32(b, static_cast<uint32_t>(gtSize));
    // The offset is kept rather than a pointer, because the resize may move the buffer. The writer
    // then fills exactly the gtSize bytes announced in the segment's length field.
    const size_t at = b.size();
    b.resize(at + static_cast<size_t>(gtSize));
    gt.write(b.data() + at);
    const int32_t charSet = font.charSet();
    // Exactly one of the three "GC" segments is appended. The encoding word matters only for
    // character set 17; every other set gets kGcNone.
    if (charSet == kYenCharSet && (word == 17 || word == 2))
        b.insert(b.end(), std::begin(kGcYen), std::end(kGcYen));
    else if (charSet == kYenCharSet && word == 16)
        b.insert(b.end(), std::begin(kGcWide), std::end(kGcWide));
    else
        b.insert(b.end(), std::begin(kGcNone), std::end(kGcNone));
    if (vertical) {
        Ranges r{};
        if (verticalRanges(charSet, word, r)) {
            putTag(b, 'V', 'E');
            // The length covers the 16-bit range count and the codes after it. The 8 codes of kVeE
            // give a length of 18 and a range count of 4.
            runtime::appendBigEndian32(b, 2 + r.count * 2);
            runtime::appendBigEndian16(b, r.count / 2);
            for (uint32_t i = 0; i < r.count; ++i) runtime::appendBigEndian16(b, r.values[i]);
        }
        if (descender != kNoDescender) {
            putTag(b, 'V', 'R');
            runtime::appendBigEndian32(b, 4);
            runtime::appendBigEndian16(b, 0);
            runtime::appendBigEndian16(b, static_cast<uint16_t>(descender));
        }
    }
    putNullSegment(b);

    // Counted in units of 4 bytes, so each block adds 1024 bytes and each glyph 4. With no
    // reserve, one block, flag 0 and 1000 glyphs this is 1256 units, or 5024 bytes.
    const uint64_t reserveChars =
        (uint64_t{g_.printerMemory().reserveKilobytes()} + blocks.blocks + blocks.flag) * 256 + glyphs;
    makeRoom(reserveChars * 4 + b.size() + kTrueTypeHeaderExtra);
    sendHeader(g_.stream(), handle.name(), b.data(), static_cast<uint32_t>(b.size()), {kHeaderPortion});
    // Booking makes the handle's size non-zero, which tells later calls that the header is already
    // with the printer.
    handle.addBytes(static_cast<uint32_t>(b.size() + 6 + reserveChars * 4 + kBookedExtra));
    handle.setId(static_cast<int16_t>(blocks.count));
    handle.setStamp(g_.nextFontUseSerial());
    return true;
}

// Writes the glyph first and then recurses into its components, all within the one character
// bracket that charOpen tracks across the recursion. The result is the sum of the character bytes
// written, and 0 when the glyph could not be had. The mark lies above 0xFFFF, so it cannot collide
// with the 16-bit ids under which the string's characters are marked.
uint32_t GKorvalFontDownload::sendGlyph(GTTFont& font, GKorvalDownloadHandle& handle, uint16_t glyph, uint16_t code,
                                        uint32_t depth, bool& charOpen) {
    // Marked first: a composite naming this glyph again ends here.
    handle.markChar(glyph + kGlyphMark);
    GByteBuffer* data = nullptr;
    // A glyph whose data cannot be had for want of memory is not sent
    // empty: the output stops.
    const uint32_t failedBefore = runtime::failedAllocations();
    font.glyphData(1, glyph, &data);
    if (g_.stopIfAllocationFailed(failedBefore, kStatusNoMemory)) {
        delete data;
        handle.unmarkChar(glyph + kGlyphMark);
        return 0;
    }
    // No data and no engine font object: a replayed page that kept too
    // little of the face. The glyph is not sent empty in its place (glyph
    // 0, sent with every font whether a string uses it or not, excepted).
    // With the font object, no data is a damaged font file, whose glyph
    // goes empty as before.
    if (!data && !font.systemFont() && glyph != 0) {
        handle.unmarkChar(glyph + kGlyphMark);
        glyphsMissing_ = true;
        return 0;
    }
    uint32_t n = data ? data->length() : 0;
    const GKorvalDownloadRecord* record = handle.korvalRecord();
    const bool classTwo = font.isVertical() == 1 && record && record->verticalMetrics() == 1;
    const uint32_t head = classTwo ? 12 : 10;
    // The character's size field is 16 bits.
    if (n > 0xFFFF - head) n = 0;
    uint16_t advance = 0;
    int16_t bearing = 0;
    font.horizontalMetrics(glyph, &advance, &bearing);
    Bytes b;
    b.push_back(1);  // format
    b.push_back(classTwo ? 2 : 1);
    // The size leaves out the format and class bytes. A glyph of 100 bytes in class 1 has a size
    // of 108 and occupies 110 bytes in all.
    runtime::appendBigEndian16(b, n + head - 2);
    runtime::appendBigEndian16(b, static_cast<uint16_t>(bearing));
    runtime::appendBigEndian16(b, advance);
    if (classTwo) {
        uint16_t vAdvance = 0;
        int16_t top = 0;
        font.verticalMetrics(glyph, &vAdvance, &top);
        runtime::appendBigEndian16(b, static_cast<uint16_t>(top));
    }
    runtime::appendBigEndian16(b, glyph);
    if (n) b.insert(b.end(), data->data(), data->data() + n);
    delete data;

    // The components of a composite, as far as their records lie inside the
    // data. The printer gets no "hmtx": a component flagged to lend the
    // composite its metrics would place the composite by metrics the printer
    // does not have. The flag is dropped, so the composite's own metrics in
    // the header above (which a font gives equal to that component's) place
    // it.
    std::vector<uint16_t> components;
    // Points into b, which must not grow until the component walk is done. The walk edits the copy
    // about to be sent, not the font's own data.
    uint8_t* glyphBytes = b.data() + head;
    // A TrueType glyph starts with a 10-byte header whose first 16-bit number, the contour count,
    // is negative for a composite. At the depth limit the glyph is still sent, but its components
    // are not followed.
    if (n >= 10 && static_cast<int16_t>(runtime::getBigEndian16(glyphBytes)) < 0 &&
        depth < fonts::kMaxComponentDepth) {
        uint32_t at = 10;
        bool more = true;
        uint16_t component = 0;
        for (uint32_t flags = at;
             more && components.size() < 256 && fonts::nextComponent(glyphBytes, n, at, component, more); flags = at) {
            // The variable flags holds the start of the current component record, because
            // nextComponent has already moved at to the next one. Flags of 0x0226 become 0x0026.
            runtime::putBigEndian16(glyphBytes + flags,
                                    runtime::getBigEndian16(glyphBytes + flags) & ~kUseMyMetrics);
            components.push_back(component);
        }
    }

    GXLStream* s = g_.stream();
    if (!charOpen) {
        beginChar(s, handle.name());
        charOpen = true;
    }
    xlReadChar(s, code, b.data(), static_cast<uint32_t>(b.size()));
    uint32_t bytes = static_cast<uint32_t>(b.size());
    for (uint16_t c : components) {
        // Skips components sent earlier for another glyph, and also those still being sent further
        // up the recursion, since the mark is set on entry.
        if (handle.hasChar(c + kGlyphMark)) continue;
        bytes += sendGlyph(font, handle, c, kComponentCode, depth + 1, charOpen);
    }
    return bytes;
}

void GKorvalFontDownload::sendInitialGlyphs(GTTFont& font, GKorvalDownloadHandle& handle) {
    bool open = false;
    uint32_t bytes = sendGlyph(font, handle, 0, kComponentCode, 0, open);
    if (font.charSet() == kYenCharSet) {
        const int32_t word = handle.wordB();
        // Words 17 and 2 look up code 165 under encoding 17, and word 16 looks up 65381 under
        // encoding 16. Any other word gives code 0, and no currency sign is sent.
        const uint16_t code = word == 17 || word == 2 ? kYenCode : word == 16 ? kWideYenCode : 0;
        const int32_t lookUp = word == 16 ? 16 : 17;
        const uint16_t glyph = code ? font.glyphIndex(code, lookUp) : 0;
        if (glyph != 0) {
            // Marked under its code as well, so a string that uses this id later does not send it
            // again.
            handle.markChar(code);
            bytes += sendGlyph(font, handle, glyph, code, 0, open);
        }
    }
    if (open) xlEndChar(g_.stream());
    if (bytes) handle.addBytes(bytes);
}

void GKorvalFontDownload::sendTrueTypeChars(GTTFont& font, GKorvalDownloadHandle& handle, const uint16_t* codes,
                                            const uint16_t* ids, uint32_t count, int32_t encoding) {
    // Passes over a font whose header failed, so it is not tried again for each string. A new
    // handle therefore needs a non-zero id to get its header sent.
    if (handle.id() == 0) return;
    const uint32_t n = unsent(handle, ids, count);
    if (n == 0) return;
    makeRoom(uint64_t{n} * kTrueTypeCharEstimate);
    // Tested after unsent, which may have released the font.
    if (handle.size() == 0) {
        if (!sendTrueTypeHeader(font, handle)) return;
        sendInitialGlyphs(font, handle);
    }
    bool open = false;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Also skips a second occurrence within this string, since the first one set the mark.
        if (handle.hasChar(ids[i])) continue;
        handle.addCounter(1);
        handle.markChar(ids[i]);
        const uint16_t glyph = font.glyphIndex(codes[i], encoding);
        // A character without a glyph in the font stays marked and counted, so it is not looked up
        // again, and nothing is sent for it.
        if (glyph == 0) continue;
        const bool missingBefore = glyphsMissing_;
        bytes += sendGlyph(font, handle, glyph, ids[i], 0, open);
        // The character (or a component of it) could not be had: not
        // taken as sent.
        if (glyphsMissing_ && !missingBefore) handle.unmarkChar(ids[i]);
    }
    if (open) xlEndChar(g_.stream());
    if (bytes) handle.addBytes(bytes);
}

// --- Bitmaps -------------------------------------------------------------------------------

void GKorvalFontDownload::sendBitmapHeader(GScaledFont& font, GKorvalDownloadHandle& handle) {
    GTextMetrics metrics;
    if (!font.textMetrics(metrics)) return;
    const FontBlocks blocks = fontBlocks(metrics);
    Bytes b;
    putDescriptor(b, symbolSetFor(handle.wordB()), kScalingBitmap, blocks.count);
    putTag(b, 'B', 'R');
    runtime::appendBigEndian32(b, 4);
    runtime::appendBigEndian16(b, static_cast<uint16_t>(font.resolutionX()));
    runtime::appendBigEndian16(b, static_cast<uint16_t>(font.resolutionY()));
    putNullSegment(b);
    // The same reserve as for TrueType, but in bytes and without a share for glyphs. With no
    // reserve, one block and flag 0 it is 1024, and with the 24 header bytes and the extra 650 the
    // record is booked at 1698.
    const uint64_t reserve = (uint64_t{g_.printerMemory().reserveKilobytes()} + blocks.blocks + blocks.flag) * 1024;
    makeRoom(reserve + kBitmapHeaderExtra);
    // Descriptor, resolution segment and null segment each in a portion of
    // its own.
    sendHeader(g_.stream(), handle.name(), b.data(), static_cast<uint32_t>(b.size()), {8, 10, 6});
    handle.addBytes(static_cast<uint32_t>(b.size() + reserve + kBookedExtra));
    handle.setId(static_cast<int16_t>(blocks.count));
    handle.setStamp(g_.nextFontUseSerial());
}

void GKorvalFontDownload::sendBitmapChars(GScaledFont& font, GKorvalDownloadHandle& handle, const uint16_t* codes,
                                          const uint16_t* ids, uint32_t count) {
    const uint32_t n = unsent(handle, ids, count);
    if (n == 0) return;
    // The estimate per character is a one-bit square of the em height, with the row bytes rounded
    // down: a height of 100 gives 100 * 12 = 1200 bytes. A height of 0 or less estimates nothing.
    const int64_t em = font.emHeight() > 0 ? font.emHeight() : 0;
    makeRoom(uint64_t(em * (em / 8)) * n);
    if (handle.size() == 0) sendBitmapHeader(font, handle);
    const int32_t word = handle.wordB();
    bool open = false;
    uint32_t bytes = 0;
    GXLStream* s = g_.stream();
    for (uint32_t i = 0; i < count; ++i) {
        if (handle.hasChar(ids[i])) continue;
        handle.addCounter(1);
        GGlyphMetrics g;
        GByteBuffer* bitmap = nullptr;
        const uint32_t size = font.glyph(codes[i], word, g, bitmap);
        // An empty result alone does not mean failure. If the font object holds the glyph, it goes
        // out below with width and height 0, as a space does.
        if ((!bitmap || size == 0) && !(font.font() && font.font()->glyphHeld(codes[i]))) {
            // Not an empty glyph but one that cannot be had.
            delete bitmap;
            glyphsMissing_ = true;
            continue;
        }
        // Rows arrive padded to 32 bits, which keeps them whole bytes.
        const uint32_t rowBytes = g.width > 0 ? (uint32_t(g.width) + 7) / 8 : 0;
        // A bitmap 32 wide and 20 high has 4 bytes a row and 80 in all, which makes a 90-byte
        // character with the 10 bytes written before the rows.
        const uint32_t data = g.height > 0 ? rowBytes * uint32_t(g.height) : 0;
        Bytes b;
        b.push_back(0);  // format
        b.push_back(0);  // class
        runtime::appendBigEndian16(b, static_cast<uint16_t>(g.originX));
        runtime::appendBigEndian16(b, static_cast<uint16_t>(g.originY));
        // Width, height and rows go together or not at all, so the printer is never told of more
        // rows than follow. A bitmap longer than needed is cut to data bytes.
        const bool whole = bitmap && size != 0 && data != 0 && bitmap->length() >= data && data <= 0xFFFF;
        runtime::appendBigEndian16(b, whole ? static_cast<uint16_t>(g.width) : 0);
        runtime::appendBigEndian16(b, whole ? static_cast<uint16_t>(g.height) : 0);
        if (whole) b.insert(b.end(), bitmap->data(), bitmap->data() + data);
        delete bitmap;
        if (!open) {
            beginChar(s, handle.name());
            open = true;
        }
        xlReadChar(s, ids[i], b.data(), static_cast<uint32_t>(b.size()));
        // Marked only after the write, so a character skipped above as missing stays unmarked and
        // is tried again with the next string.
        handle.markChar(ids[i]);
        bytes += static_cast<uint32_t>(b.size());
    }
    if (open) xlEndChar(s);
    if (bytes) handle.addBytes(bytes);
}

}  // namespace pclxl
