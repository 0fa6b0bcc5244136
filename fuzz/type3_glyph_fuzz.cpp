// Fuzz target: the Type 3 glyph writer over bitmap glyphs whose metrics and
// data need not agree (glyph bitmaps come from the engine and from stored
// fonts), and the string literals printer-font names are written in (names
// come from the printer's font lists). Input: the glyph's metrics (five
// big-endian 16-bit values: origin x and y, width, height, advance), then
// the bytes, used both as the bitmap and as a font name.
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "postscript/ps_fonts.h"
#include "runtime/byte_order.h"

namespace {

int16_t word(const uint8_t* at) { return static_cast<int16_t>(runtime::getBigEndian16(at)); }

// Undoes the escapes of a string literal; false when it is not one.
bool unescape(const std::string& literal, std::string& out) {
    if (literal.size() < 2 || literal.front() != '(' || literal.back() != ')') return false;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        const char c = literal[i];
        if (c < 0x20 || c > 0x7E || c == '(' || c == ')') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 2 >= literal.size()) return false;
        const char next = literal[i + 1];
        if (next == '\\' || next == '(' || next == ')') {
            out += next;
            ++i;
            continue;
        }
        if (i + 4 >= literal.size()) return false;
        int value = 0;
        for (int k = 1; k <= 3; ++k) {
            const char d = literal[i + size_t(k)];
            if (d < '0' || d > '7') return false;
            value = value * 8 + (d - '0');
        }
        out += static_cast<char>(value);
        i += 3;
    }
    return true;
}

}  // namespace

QV_FUZZ_TARGET(type3_glyph) {
    if (size < 10) return 0;
    GGlyphMetrics g;
    g.originX = word(data);
    g.originY = word(data + 2);
    g.width = word(data + 4);
    g.height = word(data + 6);
    g.advance = word(data + 8);
    // Keep the text a glyph may make small enough to check quickly.
    if (g.width > 512 || g.height > 512) return 0;
    const uint8_t* bitmap = data + 10;
    const size_t length = size - 10;
    const std::string text = postscript::type3GlyphText("AddImg", 7, 65, g, bitmap, length, 1);
    // The line, then as many rows of hex as the glyph has (none when the
    // bitmap is short), each of its whole bytes.
    const size_t lineEnd = text.find("AddImg\r\n");
    if (lineEnd == std::string::npos) std::abort();
    size_t rows = 0;
    for (size_t at = lineEnd + 8; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) std::abort();
        if (end == at) break;
        if ((end - at) != 2 * ((size_t(g.width) + 7) / 8)) std::abort();
        ++rows;
        at = end + 2;
    }
    if (rows != 0 && rows != size_t(g.height)) std::abort();

    const std::string name(reinterpret_cast<const char*>(bitmap), length);
    std::string back;
    if (!unescape(postscript::stringLiteral(name), back) || back != name) std::abort();
    return 0;
}
