/*
 * Works out how text is to be realised: the length and direction of transformed vectors, the code
 * page a font file implies, the character set and encoding that follow from it, and whether
 * bitmaps are used. The functions keep no state and share only the constant tables here. A lookup
 * that finds nothing gives a fixed fallback value. chooseFontRealization stands apart: it runs
 * ordered rules over one input record, and later rules may overturn earlier ones.
 */
#include "winnt/font_realization.h"

#include <cstdlib>

#include "fonts/tt_font_file_nt.h"
#include "runtime/byte_order.h"

namespace winnt {

namespace {

// tan((k + 0.5) degrees) x 65536, rounded down, k = 0..89.
constexpr uint32_t kHalfDegreeTangents[90] = {
    571,    1716,   2861,   4008,   5157,   6310,   7466,   8627,    9794,    10966,   12146,   13333,  14528,
    15733,  16948,  18174,  19412,  20663,  21928,  23207,  24502,   25815,   27145,   28495,   29866,  31259,
    32675,  34115,  35583,  37078,  38603,  40160,  41751,  43377,   45041,   46746,   48494,   50287,  52129,
    54023,  55973,  57981,  60052,  62191,  64402,  66689,  69060,   71519,   74074,   76732,   79501,  82390,
    85408,  88566,  91878,  95355,  99014,  102870, 106945, 111258,  115834,  120702,  125893,  131444, 137399,
    143805, 150722, 158217, 166372, 175283, 185067, 195866, 207853,  221245,  236315,  253408,  272977, 295613,
    322119, 353600, 391627, 438511, 497795, 575202, 680617, 832713,  1071504, 1501021, 2502718, 7509681};

constexpr int64_t kAngleFieldLimit = 0x7FFF;

// Windows-platform language ids that imply a code page.
struct LanguageCodePage {
    uint16_t language;
    uint32_t codePage;
};
constexpr LanguageCodePage kLanguageCodePages[] = {
    {0x0411, 932}, {0x0404, 950}, {0x0C04, 950}, {0x0804, 936}, {0x1004, 936}, {0x0412, 949}};

struct CodePageCharset {
    uint32_t codePage;
    uint16_t charSet;
};
constexpr CodePageCharset kCodePageCharsets[] = {
    {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},  {1250, 238}, {1251, 204},
    {1252, 0},   {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1361, 130}};

struct CharsetEncoding {
    uint16_t charSet;
    int32_t encoding;
};
constexpr CharsetEncoding kCharsetEncodings[] = {
    {0, 4},    {2, 3},    {128, 17}, {129, 21}, {130, 22}, {136, 23}, {161, 7}, {162, 6},
    {177, 8},  {178, 9},  {186, 12}, {204, 14}, {222, 15}, {238, 5}};
// This character set is missing from kCharsetEncodings because the number alone does not settle
// its encoding: charsetToEncoding picks 18 or 19 from the family name.
constexpr uint16_t kGbCharSet = 134;
constexpr int32_t kEncodingGb2312 = 18;
constexpr int32_t kEncodingGbk = 19;

constexpr uint32_t kTagName = 0x6E616D65;  // "name"
constexpr uint32_t kPlatformWindows = 3;
constexpr uint32_t kNameHeader = 6;
constexpr uint32_t kNameRecord = 12;

// The code page of the "name" table of the face at `fontOffset`, or 0.
uint32_t codePageOfFace(const uint8_t* file, uint32_t size, uint32_t fontOffset) {
    uint32_t at = 0;
    const int32_t length = fonts::findTrueTypeTable(file, size, fontOffset, kTagName, &at);
    if (length < static_cast<int32_t>(kNameHeader)) return 0;
    const uint32_t tableLength = static_cast<uint32_t>(length);
    const uint8_t* table = file + at;
    const uint32_t format = runtime::getBigEndian16(table), count = runtime::getBigEndian16(table + 2), strings = runtime::getBigEndian16(table + 4);
    if (format != 0 || count == 0) return 0;
    const uint64_t records = kNameHeader + uint64_t{kNameRecord} * count;
    // Three records end at 6 + 3 x 12 = 42, so the strings may not start before 42 nor past the
    // table's end. Together the two tests prove that the records lie inside the table, which is
    // why the loop needs no bound check of its own.
    if (strings < records || strings > tableLength) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = table + kNameHeader + kNameRecord * i;
        if (runtime::getBigEndian16(r) != kPlatformWindows) continue;
        const uint16_t language = runtime::getBigEndian16(r + 4);
        for (const LanguageCodePage& entry : kLanguageCodePages)
            if (entry.language == language) return entry.codePage;
    }
    return 0;
}

bool isDigit(char16_t c, char16_t digit) { return c == digit || c == char16_t(u'\xFF10' + (digit - u'0')); }

// "GB2312" in single-byte letters, or full-width G and B; the digits in
// either form.
bool namesGb2312(const char16_t* name) {
    if (!name) return false;
    for (const char16_t* p = name; *p; ++p) {
        const bool narrow = p[0] == u'G' && p[1] == u'B';
        const bool wide = p[0] == u'\xFF27' && p[1] == u'\xFF22';
        if (!narrow && !wide) continue;
        // The digit tests run left to right and stop at the first mismatch, so a name that ends
        // early is read no further than its terminating zero.
        const char16_t* d = p + 2;
        if (isDigit(d[0], u'2') && isDigit(d[1], u'3') && isDigit(d[2], u'1') && isDigit(d[3], u'2')) return true;
    }
    return false;
}

}  // namespace

uint32_t vectorLength(int32_t x, int32_t y) {
    const uint64_t ax = static_cast<uint64_t>(std::llabs(int64_t{x}));
    const uint64_t ay = static_cast<uint64_t>(std::llabs(int64_t{y}));
    if (ax == 0) return static_cast<uint32_t>(ay);
    if (ay == 0) return static_cast<uint32_t>(ax);
    const uint64_t square = ax * ax + ay * ay;  // below 2^63
    // Integer square root by bisection, then the smallest r with r^2 >= s.
    uint64_t lo = 0, hi = 0xC0000000u;  // hi^2 > 2^63
    // hi keeps hi^2 >= square and everything below lo fails it, so they meet at the rounded-up
    // root: (3, 4) gives 5 and (1, 1) gives 2. mid stays below 0xC0000000, so its square fits 64
    // bits.
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (mid * mid >= square)
            hi = mid;
        else
            lo = mid + 1;
    }
    return static_cast<uint32_t>(lo);
}

int32_t vectorAngle(int32_t x, int32_t y) {
    int64_t sx = x, sy = y;
    while (std::llabs(sx) > kAngleFieldLimit || std::llabs(sy) > kAngleFieldLimit) {
        sx /= 2;
        sy /= 2;
    }
    const int64_t c = std::llabs(sx), e = std::llabs(sy);
    int32_t angle = 0;
    if (c == 0)
        angle = 0;
    else if (e == 0)
        angle = 90;
    else {
        // The tangent in 1/65536 units; the number of table entries below it is the angle rounded
        // to a whole degree. For (1, 1) the ratio is 65536, above the 45 entries up to 64402, so
        // the angle is 45.
        const uint64_t ratio = static_cast<uint64_t>(c) * 65536u / static_cast<uint64_t>(e);
        uint32_t lo = 0, hi = 90;  // entries below the ratio
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (kHalfDegreeTangents[mid] < ratio)
                lo = mid + 1;
            else
                hi = mid;
        }
        angle = static_cast<int32_t>(lo);
    }
    // The angle so far belongs to the quadrant where both components are positive; the signs now
    // place it: (1, -1) gives 135, (-1, -1) 225 and (-1, 1) 315. The last case keeps a rounded 0
    // from becoming 360.
    if (sx >= 0 && sy >= 0) return angle;
    if (sx >= 0) return 180 - angle;
    if (sy <= 0) return angle + 180;
    return angle == 0 ? 0 : 360 - angle;
}

uint16_t codePageToCharset(uint32_t codePage) {
    for (const CodePageCharset& entry : kCodePageCharsets)
        if (entry.codePage == codePage) return entry.charSet;
    return kUnknownCharSet;
}

int32_t charsetToEncoding(uint32_t charSet, const char16_t* familyName) {
    if (charSet == kGbCharSet) {
        if (familyName && familyName[0] == u'@') ++familyName;
        return namesGb2312(familyName) ? kEncodingGb2312 : kEncodingGbk;
    }
    for (const CharsetEncoding& entry : kCharsetEncodings)
        if (entry.charSet == charSet) return entry.encoding;
    return 0;
}

bool isSingleByteEncoding(int32_t encoding) {
    return (encoding >= 4 && encoding <= 9) || encoding == 12 || encoding == 14 || encoding == 15;
}

uint32_t codePageFromNameTable(const uint8_t* file, uint32_t size) {
    if (!file || size < 4) return 0;
    if (runtime::getBigEndian32(file) != 0x74746366) return codePageOfFace(file, size, 0);  // "ttcf"
    if (size < 12) return 0;
    const uint32_t members = runtime::getBigEndian32(file + 8);
    // The member offsets follow a 12-byte header, so two members need 20 bytes. The sum is taken
    // in 64 bits because a large count times 4 would wrap in 32 and pass.
    if (uint64_t{12} + uint64_t{4} * members > size) return 0;
    for (uint32_t i = 0; i < members; ++i) {
        const uint32_t cp = codePageOfFace(file, size, runtime::getBigEndian32(file + 12 + 4 * i));
        if (cp) return cp;
    }
    return 0;
}

FontChoice chooseFontRealization(const FontChoiceInput& in) {
    FontChoice out;
    const int32_t k = in.kind;
    // 1. Whether a printer font stands in; the render flags.
    int32_t c = 0;
    // c is 1 while a printer font stands in. Kinds 0 to 15 ask their font entry, 17 and 19 start
    // with one regardless, and the rest, such as 16 and 18, do not.
    if (k >= 0 && k < 16)
        c = in.entryUsable == 1 ? 1 : 0;
    else if (k == 17 || k == 19)
        c = 1;
    uint32_t flags = k == 17 ? kRenderPrinterFont : kRenderDownload;
    int32_t b = in.bitmapRequest ? 1 : 0;

    // 3. The capabilities; a printer without the record allows rotation,
    // simulated styles and mirroring, and wants no scaled bitmaps.
    auto has127 = [&](int bit) { return in.haveCapabilities ? in.cap127[bit] : (bit == 10 || bit == 11 || bit == 19 || bit == 20); };
    auto has128 = [&](int bit) { return in.haveCapabilities && in.cap128[bit]; };
    out.flagsWord = kFlagsWordStart;
    if (in.haveCapabilities && !(has128(8) && has128(9) && has128(7) && !has128(23)))
        out.flagsWord |= kFlagsWordScaled;

    // 4. Mirrored text.
    const bool mirrored = in.mirrorX || in.mirrorY;
    if ((!has127(20) || !in.languageMirrors) && mirrored) b = 1;

    // 5. The download option keeps the font from being replaced.
    if (in.downloadOption == 1) {
        if (c == 1) {
            c = 0;
            flags = kRenderDownload;
        }
    } else if (c == 1) {
        flags = kRenderPrinterFont;
    }

    // 6. The extra marker.
    if (in.entryAnswer & 0x80) flags |= kRenderMarker;
    if (has127(22) && !(flags & kRenderPrinterFont)) flags |= kRenderMarker;

    // 7. Glyph-index text beyond the first 256 glyphs.
    if (k == 18 && in.trueType && c == 0 && in.lastChar > 255 && in.have136 && !in.cap136Bit0) b = 1;

    // 8. What the printer cannot do with the outline.
    int32_t s = has128(21) ? 1 : 0;
    if (c == 0) {
        const bool rotated = in.escapementAngle != 0;
        if ((rotated && !has127(19)) || (in.simItalic && !has127(11)) || (in.simBold && !has127(10)) ||
            (flags & kRenderMarker)) {
            b = 1;
            // A nonzero s lets the size rule further down decide b afresh. On a PostScript printer
            // overrideActive takes the place of s when a needed ability is missing or the marker
            // is set.
            if (in.postScript) s = in.overrideActive;
        }
        if (s == 0 && rotated && (in.simBold || in.simItalic)) b = 1;
    }

    // 9. Vertical writing.
    bool skipSymbolRule = false;
    if (in.vertical) {
        // Clearing s keeps the size rule from undoing this bitmap choice.
        s = 0;
        b = 1;
    }

    // 10. Small sizes print as bitmaps.
    // Deviation: mirrored text keeps its bitmaps at every size where the
    // page language cannot mirror an outline: the rule's outline of a
    // large size would print the text unmirrored there.
    const bool mirrorsAsBitmaps = mirrored && !in.languageMirrors;
    if (s && c == 0) {
        // At 600 dots per inch 10 points are 6000 / 72 = 83 and 50 points are 416. An em height of
        // 84 to 416 therefore counts as small only in download mode 1.
        const auto p10 = static_cast<int16_t>(in.resolutionY * 10 / 72);
        const auto p50 = static_cast<int16_t>(in.resolutionY * 50 / 72);
        const bool small = p10 >= in.emHeight || (in.downloadMode == 1 && p50 >= in.emHeight);
        if (!in.symbol) {
            // This assigns b rather than adding to it, so it discards what earlier rules asked
            // for, a bitmap request included; it must stay behind them.
            b = small || mirrorsAsBitmaps ? 1 : 0;
            skipSymbolRule = true;
        } else {
            b = 1;
        }
    }

    // 11. Symbol fonts under Hebrew and Arabic systems of the old version.
    if (!skipSymbolRule && in.symbol && in.osMajor == 4 && (in.ansiCodePage == 1255 || in.ansiCodePage == 1256))
        b = 1;

    // 12. The bitmap case.
    out.usable = c;
    // Bit 0x40 of the answer holds on to a printer font even against a raster font or a bitmap
    // request. Otherwise a TrueType font loses the printer-font flag, while usable still reports
    // c.
    if ((b || in.rasterFont) && !(c == 1 && (in.entryAnswer & 0x40))) {
        if (in.trueType) flags = (flags & ~kRenderPrinterFont) | kRenderDownload;
        out.bitmap = true;
    }
    out.renderFlags = flags;
    return out;
}

}  // namespace winnt
