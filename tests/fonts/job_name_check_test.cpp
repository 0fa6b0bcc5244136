// The checks of a stored job's name (character map, upper-casing) and the
// UTF-16 to UTF-8 conversion, held against iconv on valid text.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/job_name_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A character map of segments {start, end} from its language word on, in
// little-endian words, with the search parameters a font tool would write.
Bytes cmap(std::initializer_list<std::pair<uint16_t, uint16_t>> segments) {
    // The bytes are ten of header, the end codes, a zero word, then the start codes, and they stop
    // there. Four segments give the words 0, 8, 8, 2, 0, four ends, 0 and four starts: 14 words,
    // or 28 bytes.
    Bytes b;
    // Puts the low byte first and keeps only the low 16 bits of what it is given.
    auto word = [&](uint32_t w) {
        b.push_back(static_cast<uint8_t>(w & 0xFF));
        b.push_back(static_cast<uint8_t>(w >> 8));
    };
    const uint32_t n = static_cast<uint32_t>(segments.size());
    uint32_t power = 1, selector = 0;
    // Finds the largest power of two that is not above the segment count, and its exponent. Three
    // segments give power 2 and selector 1, so the words written are 6, 4, 1 and 2. The list must
    // not be empty, or the last subtraction below would wrap.
    while (power * 2 <= n) {
        power *= 2;
        ++selector;
    }
    word(0);
    word(n * 2);
    word(power * 2);
    word(selector);
    word(n * 2 - power * 2);
    // Ends and starts are two separate arrays, not pairs: segment i has its end at byte 10 + 2i
    // and its start at 12 + 2n + 2i. In the table of four segments below, 'A' to 'Z' is segment 1,
    // with its end at byte 12 and its start at 22.
    for (const auto& s : segments) word(s.second);
    word(0);
    for (const auto& s : segments) word(s.first);
    return b;
}

TEST(JobNameCheck, EdgeCases) {
    const Bytes table = cmap({{'0', '9'}, {'A', 'Z'}, {0x4E00, 0x4E10}, {0xFFFF, 0xFFFF}});
    const uint8_t* t = table.data();
    const std::size_t n = table.size();
    struct NameCase {
        const char* what;
        std::u16string name;
        int covered;
    };
    // Lower-case letters lie in no segment of the table, so they mark the units that must not be
    // looked at: "qrs" after 16 good units does no harm, while 'q' as the 16th does. The name with
    // a 0 inside is built with its length, since a plain literal would be cut at the 0.
    const NameCase names[] = {
        {"empty name", u"", 1},
        {"every unit covered", u"AZ09\u4E10", 1},
        {"a unit between two segments", u"A@", 0},
        {"the last code of a segment", u"Z9\u4E10", 1},
        {"the first code of a segment", u"A0\u4E00", 1},
        {"only 16 units count", u"ABCDEFGHIJKLMNOPqrs", 1},
        {"the 16th unit counts", u"ABCDEFGHIJKLMNOq", 0},
        {"a 0 ends the name", std::u16string(u"AB\0ab", 5), 1},
        {"below every segment", u"\u0001", 0},
        {"above the CJK segment", u"\u4E11", 0},
    };
    for (const NameCase& c : names) EXPECT_EQ(fonts::isNameCoveredByCmap(c.name, t, n), c.covered) << c.what;

    struct CodeCase {
        uint16_t code;
        const uint8_t* table;
        std::size_t length;
        int in;
    };
    // '@' and '[' are the direct neighbours of 'A' and 'Z'. With one byte cut from the end, 'A' is
    // refused although its own segment is still complete, so the whole table must be there before
    // a code is looked up.
    const CodeCase codes[] = {
        {'@', t, n, 0},          {'Z', t, n, 1},       {'[', t, n, 0},        {0xFFFF, t, n, 1},
        {'A', nullptr, 0, 0},    {'A', t, n - 1, 0},   {'A', t, 3, 0},        {'A', t, 0, 0},
    };
    for (const CodeCase& c : codes) EXPECT_EQ(fonts::isCodeInCmap(c.code, c.table, c.length), c.in) << c.code;
    // The second word announces 0xFFFF as twice the segment count in a table of ten bytes. The
    // count has to be held against the length before the arrays are read.
    const Bytes announcesMore = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fonts::isCodeInCmap('A', announcesMore.data(), announcesMore.size()), 0);

    struct Normalize {
        std::u16string in, out;
        int ok;
    };
    // The name is upper-cased even when the answer is 0, and only ASCII letters change. The quote,
    // the tab and the accented letter give 0, while '~' (0x7E) still passes. A tab in the 17th
    // position is not looked at. Unlike in the character map check, a 0 does not end the work.
    const Normalize normal[] = {
        {u"Report1", u"REPORT1", 1},
        // A clean name that needs no upper-casing is good too: the device
        // would otherwise throw it away for a time stamp.
        {u"REPORT1", u"REPORT1", 1},
        {u"12345", u"12345", 1},
        {u"say \"hi\"", u"SAY \"HI\"", 0},
        {u"a\tb", u"A\tB", 0},
        {u"caf\u00e9", u"CAF\u00e9", 0},
        {u"~{}", u"~{}", 1},
        {std::u16string(u"ab\0cd", 5), std::u16string(u"AB\0CD", 5), 1},  // letters after a 0 too
        {u"abcdefghijklmnopqr", u"ABCDEFGHIJKLMNOPqr", 1},                 // 16 positions only
        {u"abcdefghijklmnop\t", u"ABCDEFGHIJKLMNOP\t", 1},
        {u"", u"", 1},
    };
    for (const Normalize& c : normal) {
        // The call changes its argument in place, so it gets a copy and the case keeps its input
        // for the message.
        std::u16string name = c.in;
        EXPECT_EQ(fonts::normalizeJobName(name), c.ok) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(name, c.out);
    }
}

// The conversion's answer and the bytes it wrote into a target of
// `capacity` bytes; bytes past what it wrote stay 0xFF (a byte
// UTF-8 never uses).
std::pair<int, Bytes> convert(const std::u16string& text, std::size_t capacity, int flags) {
    // Eight spare bytes behind the target show a write past its end without damage to other
    // memory.
    Bytes target(capacity + 8, 0xFF);
    const int result = fonts::utf16ToUtf8(text.data(), text.data() + text.size(), target.data(),
                                          target.data() + capacity, flags);
    for (std::size_t i = capacity; i < target.size(); ++i) EXPECT_EQ(target[i], 0xFF) << "written past the target";
    // The conversion reports no length, so the first untouched 0xFF marks the end of the output. A
    // zero byte that was written still counts, as the case "zero ends" needs.
    std::size_t used = 0;
    while (used < capacity && target[used] != 0xFF) ++used;
    target.resize(used);
    return {result, target};
}

TEST(JobNameCheck, Utf16ToUtf8Cases) {
    struct Case {
        const char* what;
        std::u16string source;
        std::size_t capacity;
        int flags;
        int result;
        Bytes bytes;
    };
    // Answer 2 means no room and 3 a surrogate without its partner under strict flags. What was
    // written before the failure stays, but a character is written whole or not at all. A high
    // surrogate as the very last unit passes even when strict. Some literals are split because the
    // 'A' after \xD800 would otherwise be read as one more hex digit.
    const Case cases[] = {
        {"two bytes", u"\u00e9", 8, 0, 0, {0xC3, 0xA9}},
        {"one, two, three bytes", u"A\u07FF\u0800", 8, 0, 0, {0x41, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {"a pair: four bytes", u"\U0001F600", 8, 0, 0, {0xF0, 0x9F, 0x98, 0x80}},
        {"high then A, strict", u"\xD800" u"A", 8, 0, 3, {}},
        {"high then A, lenient", u"\xD800" u"A", 8, 1, 0, {0xED, 0xA0, 0x80, 0x41}},
        {"lone low, strict", u"A\xDC00", 8, 0, 3, {0x41}},
        {"lone low, lenient", u"\xDC00", 8, 1, 0, {0xED, 0xB0, 0x80}},
        {"lone high last: three bytes", u"A\xD800", 8, 0, 0, {0x41, 0xED, 0xA0, 0x80}},
        {"zero ends", std::u16string(u"A\0B", 3), 8, 0, 0, {0x41, 0x00}},
        {"no room for the second byte", u"A\u00e9", 2, 0, 2, {0x41}},
        {"no room for a pair", u"\U0001F600", 3, 0, 2, {}},
        {"exactly full", u"\u00e9\u00e9", 4, 0, 0, {0xC3, 0xA9, 0xC3, 0xA9}},
        {"no target", u"A", 0, 0, 2, {}},
        {"empty source", u"", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto [result, bytes] = convert(c.source, c.capacity, c.flags);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
    // The caller's positions stay: the same call again gives the same.
    const std::u16string text = u"\u00e9";
    uint8_t out[4] = {};
    const char16_t* start = text.data();
    uint8_t* target = out;
    EXPECT_EQ(fonts::utf16ToUtf8(start, start + 1, target, target + 4, 0), 0);
    EXPECT_EQ(start, text.data());
    EXPECT_EQ(target, out);
}

TEST(JobNameCheck, Utf8Length) {
    const std::u16string text = u"A\u007F\u0080\u07FF\u0800\uFFFF\U0001F600";
    // Each half of a pair counts as three bytes, so the pair adds 6 where the conversion writes 4.
    // The sum is 18 for a text that converts to 16 bytes: with pairs, the length is an upper
    // bound.
    EXPECT_EQ(fonts::utf8Length(text.data(), text.data() + text.size()), 1u + 1 + 2 + 2 + 3 + 3 + 3 + 3);
    EXPECT_EQ(fonts::utf8Length(text.data(), text.data()), 0u);
}

// iconv's UTF-8 for valid UTF-16 text.
Bytes iconvUtf8(const std::u16string& text) {
    // The byte order is named so that a leading U+FEFF, which the random text can contain, stays
    // text and is not taken as a byte order mark.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in;
    for (char16_t u : text) {
        in.push_back(static_cast<char>(u & 0xFF));
        in.push_back(static_cast<char>(u >> 8));
    }
    // A unit needs three bytes at most, so four for each is always enough room.
    Bytes out(text.size() * 4 + 4);
    char* inp = in.data();
    auto* outp = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return {};
    // iconv moved the pointers and lowered the counts as it went, so what is left of the room
    // gives the length written.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(JobNameCheck, Utf16ToUtf8AgreesWithIconvOnValidText) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(54);
    // Units from every range of the forms, pairs made whole, no zeros.
    auto unit = [&]() -> std::u16string {
        // The cases reach up to 0x7F, 0x7FF, 0xD7FF and 0xFFFF, and the last makes a pair. Zero is
        // left out because the conversion stops there while iconv would go on.
        switch (random() % 5) {
        case 0: return std::u16string(1, static_cast<char16_t>(1 + random() % 0x7F));
        case 1: return std::u16string(1, static_cast<char16_t>(0x80 + random() % 0x780));
        case 2: return std::u16string(1, static_cast<char16_t>(0x800 + random() % (0xD800 - 0x800)));
        case 3: return std::u16string(1, static_cast<char16_t>(0xE000 + random() % 0x2000));
        default: {
            const char16_t high = static_cast<char16_t>(0xD800 + random() % 0x400);
            const char16_t low = static_cast<char16_t>(0xDC00 + random() % 0x400);
            return std::u16string{high, low};
        }
        }
    };
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += unit();
        const Bytes expected = iconvUtf8(text);
        ASSERT_FALSE(expected.empty());
        // The target has exactly the size of the expected bytes, so success also shows that no
        // spare room is asked for.
        const auto [result, bytes] = convert(text, expected.size(), fonts::kConvertStrict);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(bytes, expected);
        // One byte less never fits, and never writes past the target.
        EXPECT_EQ(convert(text, expected.size() - 1, fonts::kConvertStrict).first, fonts::kTargetTooSmall);
        // Units without pairs need what utf8Length says.
        bool pairs = false;
        // Surrogates appear here only as whole pairs, and utf8Length counts those as 6 bytes and
        // not 4, so texts with one are left out of the comparison.
        for (char16_t u : text) pairs = pairs || (u >= 0xD800 && u <= 0xDFFF);
        if (!pairs) {
            EXPECT_EQ(fonts::utf8Length(text.data(), text.data() + text.size()), expected.size());
        }
    }
}

}  // namespace
