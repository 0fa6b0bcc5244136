/*
 * Decodes the soft fonts in a print stream into plain structs and lists what is malformed as text,
 * so a test can look at both. collectSoftFonts walks the stream's items, tracks the font id and
 * character code in effect, and gives header blocks to decodeSoftFontHeader and gathered character
 * blocks to decodeSoftFontChar. The header decoder passes a "GT" segment to readGt, which checks
 * the table data with trueTypeChecksum. The decoders read through a Cursor that writes into the
 * result's own error list, and the collector copies those errors with the font and character in
 * front.
 */
#include "support/soft_font_reader.h"

#include <cstdio>

#include "runtime/byte_order.h"

namespace qvtest {

namespace {

// Big-endian reads that report a field past the end instead of reading it.
class Cursor {
public:
    // Holds references only, so the block and the error list must outlive the cursor.
    Cursor(const std::vector<uint8_t>& b, std::vector<std::string>& errors) : b_(b), errors_(errors) {}
    // Subtracting after the first test avoids a wrap that at + n could have. With 10 bytes, 4
    // bytes at 8 fail because only 2 are left.
    bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // A field past the end reads as 0 and adds an error, so a decoder can carry on without testing
    // each read.
    uint32_t u8(std::size_t at) { return need(at, 1) ? b_[at] : 0; }
    uint32_t u16(std::size_t at) { return need(at, 2) ? runtime::getBigEndian16(b_.data() + at) : 0; }
    uint32_t u32(std::size_t at) { return need(at, 4) ? runtime::getBigEndian32(b_.data() + at) : 0; }
    bool need(std::size_t at, std::size_t n) {
        if (has(at, n)) return true;
        char text[80];
        std::snprintf(text, sizeof text, "%zu bytes at %zu past the end (%zu)", n, at, b_.size());
        errors_.push_back(text);
        return false;
    }

private:
    const std::vector<uint8_t>& b_;
    std::vector<std::string>& errors_;
};

// The arguments go in as long, so a format may use only long conversions such as %ld and %lx.
// Unused arguments are ignored, and text beyond 159 characters is cut.
std::string fmt(const char* format, long a, long b = 0, long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Table offsets count from the start of d, the segment's data, not from the start of the font
// header.
void readGt(const std::vector<uint8_t>& d, SoftFontHeader& h) {
    Cursor c(d, h.errors);
    h.hasGt = true;
    if (!c.need(0, 12)) return;
    h.gtVersion = c.u32(0);
    h.numTables = static_cast<uint16_t>(c.u16(4));
    h.searchRange = static_cast<uint16_t>(c.u16(6));
    h.entrySelector = static_cast<uint16_t>(c.u16(8));
    h.rangeShift = static_cast<uint16_t>(c.u16(10));
    if (h.gtVersion != 0x10000) h.errors.push_back(fmt("GT version %lx", h.gtVersion));
    // The search fields follow from the table count.
    uint32_t power = 1, log = 0;
    while (power * 2 <= h.numTables) power *= 2, ++log;
    // For 10 tables the loop stops at power 8 and log 3, so the fields must be 128, 3 and 160 -
    // 128 = 32. With no tables it leaves power at 1, which is cleared so that all three are
    // expected to be 0.
    if (h.numTables == 0) power = 0;
    if (h.searchRange != power * 16 || h.entrySelector != log || h.rangeShift != h.numTables * 16 - power * 16)
        h.errors.push_back(fmt("GT search fields %ld %ld %ld do not fit the count", h.searchRange, h.entrySelector,
                               h.rangeShift));
    const std::size_t dataStart = 12 + 16 * std::size_t(h.numTables);
    // Covers the whole directory at once; the tag below is read straight from d and relies on
    // this.
    if (!c.need(12, 16 * std::size_t(h.numTables))) return;
    std::string previous;
    for (uint32_t i = 0; i < h.numTables; ++i) {
        const std::size_t at = 12 + 16 * i;
        GtTable t;
        t.tag.assign(reinterpret_cast<const char*>(&d[at]), 4);
        t.checksum = c.u32(at + 4);
        t.offset = c.u32(at + 8);
        t.length = c.u32(at + 12);
        // The order is strict, so a tag that appears twice is reported as well.
        if (!previous.empty() && !(previous < t.tag)) h.errors.push_back("GT tags not in ascending order at " + t.tag);
        previous = t.tag;
        // An entry with neither offset nor length is kept as a table without data and skips the
        // range test, which an offset of 0 would fail.
        if (t.offset == 0 && t.length == 0) {
            if (t.checksum != 0) h.errors.push_back("GT empty entry with a checksum: " + t.tag);
            h.tables.push_back(t);
            continue;
        }
        // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. The cast comes before the
        // addition so that, with a 64-bit size_t, a length near 2^32 does not wrap to a small one.
        const std::size_t padded = (std::size_t(t.length) + 3) & ~std::size_t(3);
        // Uses has rather than need because the message here also names the tag. The entry is
        // still listed, with its data left empty, and the walk goes on.
        if (t.offset < dataStart || t.offset % 4 != 0 || !c.has(t.offset, padded)) {
            h.errors.push_back(fmt("GT table at %ld length %ld outside the segment (%ld)", t.offset, t.length,
                                   long(d.size())) + " " + t.tag);
            h.tables.push_back(t);
            continue;
        }
        t.data.assign(d.begin() + t.offset, d.begin() + t.offset + t.length);
        for (std::size_t p = t.length; p < padded; ++p)
            if (d[t.offset + p] != 0) h.errors.push_back("GT padding not zero after " + t.tag);
        if (trueTypeChecksum(&d[t.offset], t.length) != t.checksum)
            h.errors.push_back(fmt("GT checksum %lx, data sums to %lx", t.checksum,
                                   trueTypeChecksum(&d[t.offset], t.length)) + " " + t.tag);
        h.tables.push_back(t);
    }
}

}  // namespace

// The sum wraps modulo 2^32. The bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
uint32_t trueTypeChecksum(const uint8_t* data, std::size_t length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Gives the first match, or null when there is none. The pointer goes into the segments vector, so
// it lasts only while the header lives and that vector is unchanged.
const SoftFontSegment* SoftFontHeader::segment(const std::string& id) const {
    for (const SoftFontSegment& s : segments)
        if (s.id == id) return &s;
    return nullptr;
}

const GtTable* SoftFontHeader::table(const std::string& tag) const {
    for (const GtTable& t : tables)
        if (t.tag == tag) return &t;
    return nullptr;
}

SoftFontHeader decodeSoftFontHeader(const std::vector<uint8_t>& b) {
    SoftFontHeader h;
    Cursor c(b, h.errors);
    // Every fixed field down to the name lies in these 64 bytes, and the name loop indexes b
    // directly. A shorter block gives a header of zeros with one error.
    if (!c.need(0, 64)) return h;
    h.descriptorSize = static_cast<uint16_t>(c.u16(0));
    h.format = static_cast<uint8_t>(c.u8(2));
    h.fontType = static_cast<uint8_t>(c.u8(3));
    h.style = static_cast<uint16_t>(c.u8(4) << 8 | c.u8(23));
    h.baseline = static_cast<uint16_t>(c.u16(6));
    h.cellWidth = static_cast<uint16_t>(c.u16(8));
    h.cellHeight = static_cast<uint16_t>(c.u16(10));
    h.orientation = static_cast<uint8_t>(c.u8(12));
    h.spacing = static_cast<uint8_t>(c.u8(13));
    h.symbolSet = static_cast<uint16_t>(c.u16(14));
    h.pitch = static_cast<uint16_t>(c.u16(16));
    h.height = static_cast<uint16_t>(c.u16(18));
    h.xHeight = static_cast<uint16_t>(c.u16(20));
    // The cast to int8_t brings back the sign: a byte of 0xFD becomes -3.
    h.widthType = static_cast<int8_t>(c.u8(22));
    h.strokeWeight = static_cast<int8_t>(c.u8(24));
    h.typeface = static_cast<uint16_t>(c.u8(26) << 8 | c.u8(25));
    h.serifStyle = static_cast<uint8_t>(c.u8(27));
    h.quality = static_cast<uint8_t>(c.u8(28));
    h.placement = static_cast<int8_t>(c.u8(29));
    h.underlinePosition = static_cast<int8_t>(c.u8(30));
    h.underlineThickness = static_cast<uint8_t>(c.u8(31));
    h.textHeight = static_cast<uint16_t>(c.u16(32));
    h.textWidth = static_cast<uint16_t>(c.u16(34));
    h.firstCode = static_cast<uint16_t>(c.u16(36));
    h.lastCode = static_cast<uint16_t>(c.u16(38));
    h.capHeight = static_cast<uint16_t>(c.u16(42));
    h.fontNumber = c.u32(44);
    // A name that fills all 16 bytes has no zero byte, so the loop also stops at 64.
    for (std::size_t i = 48; i < 64 && b[i] != 0; ++i) h.name.push_back(static_cast<char>(b[i]));

    // This format returns before the segment walk and the checksum, so checksumOk stays false for
    // it even when nothing is wrong.
    if (h.format == 20) {
        // Resolution-specified bitmap: the descriptor is the whole header.
        if (h.descriptorSize < 68) h.errors.push_back(fmt("format 20 descriptor of %ld bytes", h.descriptorSize));
        h.resolutionX = static_cast<uint16_t>(c.u16(64));
        h.resolutionY = static_cast<uint16_t>(c.u16(66));
        if (b.size() < h.descriptorSize) h.errors.push_back("header shorter than its descriptor");
        return h;
    }
    if (h.format != 15 && h.format != 16) {
        h.errors.push_back(fmt("header format %ld", h.format));
        return h;
    }
    if (h.descriptorSize < 72) h.errors.push_back(fmt("descriptor of %ld bytes", h.descriptorSize));
    h.scaleFactor = static_cast<uint16_t>(c.u16(64));
    h.masterUnderlinePosition = static_cast<int16_t>(c.u16(66));
    h.masterUnderlineThickness = static_cast<uint16_t>(c.u16(68));
    h.scalingTechnology = static_cast<uint8_t>(c.u8(70));
    h.variety = static_cast<uint8_t>(c.u8(71));

    // Segments: identifier, size (16-bit in format 15, 32-bit in format 16),
    // data; the null segment ends the walk.
    const std::size_t sizeBytes = h.format == 16 ? 4 : 2;
    // Starts at the size the header states, so a descriptor longer than 72 bytes is stepped over.
    std::size_t at = h.descriptorSize;
    while (true) {
        // A header without a null segment ends here with an error, keeping the segments read so
        // far and leaving the checksum untested.
        if (!c.need(at, 2 + sizeBytes)) return h;
        SoftFontSegment s;
        s.id.assign(reinterpret_cast<const char*>(&b[at]), 2);
        const uint32_t size = sizeBytes == 4 ? c.u32(at + 2) : c.u16(at + 2);
        at += 2 + sizeBytes;
        // The null segment is not added to segments. A nonzero size is reported but not stepped
        // over, so at stays just behind the size field.
        if (s.id == "\xFF\xFF") {
            h.nullSegment = true;
            if (size != 0) h.errors.push_back(fmt("null segment of size %ld", size));
            break;
        }
        if (!c.need(at, size)) return h;
        s.data.assign(b.begin() + at, b.begin() + at + size);
        at += size;
        // Must come before the push_back below, which moves the data out of s.
        if (s.id == "GT") readGt(s.data, h);
        h.segments.push_back(std::move(s));
    }
    // Reserved byte and checksum: bytes 64 onwards sum to a multiple of 256.
    if (b.size() != at + 2) {
        h.errors.push_back(fmt("%ld bytes after the null segment, 2 expected", long(b.size()) - long(at)));
        return h;
    }
    if (b[at] != 0) h.errors.push_back("reserved byte not zero");
    uint32_t sum = 0;
    // The sum takes in the checksum byte itself: if the bytes before it add up to 1000, it must be
    // 24 to reach 1024, which is 4 * 256.
    for (std::size_t i = 64; i < b.size(); ++i) sum += b[i];
    h.checksumOk = sum % 256 == 0;
    if (!h.checksumOk) h.errors.push_back(fmt("header checksum: bytes from 64 sum to %ld", sum));
    return h;
}

SoftFontChar decodeSoftFontChar(const std::vector<std::vector<uint8_t>>& blocks) {
    SoftFontChar ch;
    if (blocks.empty()) {
        ch.errors.push_back("no block");
        return ch;
    }
    const std::vector<uint8_t>& b = blocks[0];
    Cursor c(b, ch.errors);
    if (!c.need(0, 4)) return ch;
    ch.format = static_cast<uint8_t>(c.u8(0));
    ch.continuation = static_cast<uint8_t>(c.u8(1));
    ch.descriptorSize = static_cast<uint8_t>(c.u8(2));
    ch.charClass = static_cast<uint8_t>(c.u8(3));
    if (ch.continuation != 0) ch.errors.push_back("first block is a continuation");
    // The character's data after the first block's descriptor, with the
    // data of every continuation block (format, 1, data) joined on.
    std::vector<uint8_t> all(b);
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::vector<uint8_t>& k = blocks[i];
        // A block that does not fit is reported and left out; the ones after it are still joined.
        if (k.size() < 2 || k[0] != ch.format || k[1] != 1) {
            ch.errors.push_back(fmt("block %ld is not a continuation", long(i)));
            continue;
        }
        all.insert(all.end(), k.begin() + 2, k.end());
    }
    // The first block stays whole at the front of all, so the offsets below are offsets in that
    // block.
    Cursor a(all, ch.errors);
    if (ch.format == 4) {
        if (ch.descriptorSize != 14) ch.errors.push_back(fmt("bitmap descriptor size %ld", ch.descriptorSize));
        if (ch.charClass != 1) ch.errors.push_back(fmt("bitmap class %ld (uncompressed expected)", ch.charClass));
        if (!a.need(0, 16)) return ch;
        ch.orientation = static_cast<uint8_t>(a.u8(4));
        ch.leftOffset = static_cast<int16_t>(a.u16(6));
        ch.topOffset = static_cast<int16_t>(a.u16(8));
        ch.width = static_cast<uint16_t>(a.u16(10));
        ch.height = static_cast<uint16_t>(a.u16(12));
        ch.deltaX = static_cast<int16_t>(a.u16(14));
        // Rows are padded to whole bytes: a bitmap 10 wide and 12 high needs 2 * 12 = 24 bytes.
        const std::size_t expected = std::size_t((ch.width + 7) / 8) * ch.height;
        if (all.size() - 16 != expected)
            ch.errors.push_back(fmt("bitmap of %ld bytes, %ld x %ld needs %ld", long(all.size() - 16), ch.width,
                                    ch.height) + fmt(" (%ld)", long(expected)));
        // Takes what was sent even when the size is wrong, so check errors before indexing by
        // width and height.
        ch.bitmap.assign(all.begin() + 16, all.end());
        return ch;
    }
    if (ch.format == 15) {
        if (ch.descriptorSize != 2) ch.errors.push_back(fmt("TrueType descriptor size %ld", ch.descriptorSize));
        if (ch.charClass != 15) ch.errors.push_back(fmt("TrueType class %ld", ch.charClass));
        if (!a.need(0, 8)) return ch;
        ch.dataSize = static_cast<uint16_t>(a.u16(4));
        ch.glyphIndex = static_cast<uint16_t>(a.u16(6));
        // Size counts the glyph index, the glyph data and the two trailing
        // bytes (reserved, checksum).
        if (ch.dataSize < 4 || all.size() != 4 + std::size_t(ch.dataSize) + 2) {
            ch.errors.push_back(fmt("character data size %ld in a character of %ld bytes", ch.dataSize,
                                    long(all.size())));
            return ch;
        }
        // The length test above makes dataSize cover itself, the glyph index and the glyph data.
        // With dataSize 24 the character has 30 bytes, and the glyph data is the 20 bytes from 8
        // to 27.
        ch.glyphData.assign(all.begin() + 8, all.end() - 2);
        if (all[all.size() - 2] != 0) ch.errors.push_back("reserved byte not zero");
        uint32_t sum = 0;
        // Starts at the size field; the four bytes before it are outside the checksum.
        for (std::size_t i = 4; i < all.size(); ++i) sum += all[i];
        ch.checksumOk = sum % 256 == 0;
        if (!ch.checksumOk) ch.errors.push_back(fmt("character checksum: sum %ld", sum));
        return ch;
    }
    ch.errors.push_back(fmt("character format %ld", ch.format));
    return ch;
}

StreamSoftFonts collectSoftFonts(const PrintStreamReader& reader) {
    StreamSoftFonts out;
    uint32_t fontId = 0;
    bool haveFont = false;
    uint32_t code = 0;
    bool haveCode = false;
    // The blocks of the character being read, until the next command.
    std::vector<std::vector<uint8_t>> blocks;
    // Decodes the gathered blocks under the id and code in effect when it is called, and does
    // nothing when there are none. The blocks are dropped even after an error, so they cannot run
    // into the next character.
    auto finishChar = [&]() {
        if (blocks.empty()) return;
        if (!haveFont || !haveCode) {
            out.errors.push_back("character data without a font id or code");
        } else {
            SoftFontChar ch = decodeSoftFontChar(blocks);
            for (const std::string& e : ch.errors) out.errors.push_back(fmt("font %ld char %ld: ", fontId, code) + e);
            // Indexing creates the font when no header came first; its hasHeader then stays false.
            out.fonts[fontId].chars.emplace_back(code, std::move(ch));
        }
        blocks.clear();
    };
    for (const PrintItem& item : reader.items()) {
        // Items of other kinds are passed over without ending the character being gathered.
        if (item.kind != PrintItemKind::Pcl) continue;
        const double value = item.values.empty() ? 0 : item.values[0];
        if (item.text == "(sW") {
            // The second byte marks a continuation; a block too short to have one starts a new
            // character.
            const bool continuation = item.data.size() >= 2 && item.data[1] == 1;
            if (!continuation) finishChar();
            blocks.push_back(item.data);
            continue;
        }
        // Has to run before "*cD" or "*cE" changes the id or code that the gathered blocks belong
        // to.
        finishChar();
        if (item.text == "*cD") {
            fontId = static_cast<uint32_t>(value);
            haveFont = true;
        } else if (item.text == "*cE") {
            code = static_cast<uint32_t>(value);
            haveCode = true;
        } else if (item.text == "*cF") {
            // Only the value 2 deletes here. The id is listed even when no such font is held, and
            // it stays in effect afterwards.
            if (value == 2 && haveFont) {
                out.deleted.push_back(fontId);
                if (auto held = out.fonts.find(fontId); held != out.fonts.end()) {
                    out.sent[fontId] = std::move(held->second);
                    out.fonts.erase(held);
                }
            }
        } else if (item.text == ")sW") {
            if (!haveFont) {
                out.errors.push_back("font header without a font id");
                continue;
            }
            StreamSoftFont& f = out.fonts[fontId];
            // A new header for an id in use starts the font afresh, so characters sent under the
            // old header do not mix with the new ones.
            f = StreamSoftFont();
            f.hasHeader = true;
            f.header = decodeSoftFontHeader(item.data);
            for (const std::string& e : f.header.errors) out.errors.push_back(fmt("font %ld header: ", fontId) + e);
        }
    }
    // The last character has no command after it to end it.
    finishChar();
    // A font still held replaces an earlier deleted one with the same id, so sent keeps the
    // latest.
    for (const auto& [id, font] : out.fonts) out.sent[id] = font;
    return out;
}

}  // namespace qvtest
