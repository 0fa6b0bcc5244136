// The fuzz entry of the TrueType reader: runs the reader's operations over
// arbitrary bytes taken as a font file. It must end cleanly on any input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fonts/font.h"
#include "fonts/tt_font_file_nt.h"
#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"
#include "support/tt_fixture_font.h"

int qvFuzzTrueType(const uint8_t* data, size_t size);

int qvFuzzTrueType(const uint8_t* data, size_t size) {
    if (!data && size) return 0;
    fontfixture::Bytes bytes(data, data + size);
    // The first byte picks a collection member and whether tables are cached.
    const uint32_t member = size ? (data[0] & 1u) : 0;
    auto* imp = new MemoryFontFile(bytes, member);
    if (!imp) return 0;
    imp->caching = (size > 1 && (data[1] & 1u)) ? 0 : 1;
    GTTFontFile file(imp, nullptr);
    void* fontObject = &bytes;

    file.hasRequiredTables(fontObject);
    for (uint32_t t = 0; t < 25; ++t) {
        GByteBuffer* table = nullptr;
        file.loadTable(fontObject, t, 1, &table);
        delete table;
        uint8_t b[16];
        const uint32_t length = file.tableLength(fontObject, t);
        file.readTable(fontObject, t, length > 8 ? length - 8 : 0, 1, b, 8);
    }
    int16_t x0, y0, x1, y1, descender;
    file.fontBoundingBox(fontObject, &x0, &y0, &x1, &y1);
    file.typoDescender(fontObject, &descender);
    uint16_t glyphs = 0;
    file.glyphCount(fontObject, &glyphs);
    const uint32_t limit = glyphs < 96 ? glyphs + 2u : 96u;
    GTextMetrics metrics;
    for (uint32_t g = 0; g < limit; ++g) {
        uint16_t advance = 0;
        int16_t bearing = 0;
        file.horizontalMetrics(fontObject, uint16_t(g), &advance, &bearing);
        file.verticalMetrics(fontObject, uint16_t(g), &advance, &bearing);
        file.glyphOffset(fontObject, uint16_t(g));
        file.prepareGlyph(fontObject, uint16_t(g), uint16_t(g), 1, 1, metrics);
    }
    static const uint16_t kEncodings[] = {1, 3, 16, 17, 23};
    static const uint16_t kCodes[] = {0, 0x20, 0x41, 0x45, 0xA5, 0x141, 0x3001, 0x8140, 0x9F50, 0xF041, 0xFFFF};
    for (uint16_t e : kEncodings)
        for (uint16_t c : kCodes) {
            file.glyphIndex(fontObject, 0, c, e);
            file.glyphIndex(fontObject, 1, c, e);
        }
    file.preload(fontObject, 17);
    // The identity of the file, of each member of a collection too.
    fonts::fileIdentityOf(data, static_cast<uint32_t>(size), 0);
    if (size >= 12 && std::memcmp(data, "ttcf", 4) == 0)
        for (uint32_t i = 0; i < 4 && 12 + 4 * (i + 1) <= size; ++i)
            fonts::fileIdentityOf(data, static_cast<uint32_t>(size), runtime::getBigEndian32(data + 12 + 4 * i));
    return 0;
}
