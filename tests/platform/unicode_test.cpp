// Narrow/wide conversions: the ASCII fast path, the multibyte code page
// (UTF-8) and malformed text.
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unicode, NarrowToWide) {
    struct Row {
        std::string narrow;
        std::u16string wide;
    };
    const Row rows[] = {
        {"", u""},
        {"ext.dll", u"ext.dll"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x96\xA8", u"\U0001F5A8"},  // a printer, as a surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // Malformed text gives the empty string.
        {"\xC3", u""},              // cut sequence
        {"ab\xC3(", u""},           // bad continuation
        {"\xC0\xAF", u""},          // overlong
        {"\xED\xA0\x80", u""},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u""},  // past U+10FFFF
        {"\xFF", u""},
        {"\x80", u""},
    };
    for (const Row& r : rows) {
        RWWString wide(u"old");
        EXPECT_EQ(narrowToWide(RWCString(r.narrow), wide), 1);
        EXPECT_EQ(wide.str(), r.wide) << r.narrow;
    }
}

TEST(Unicode, WideToNarrow) {
    struct Row {
        std::u16string wide;
        std::string narrow;
    };
    const Row rows[] = {
        {u"", ""},
        {u"LPT1:", "LPT1:"},
        {std::u16string(u"\x7f\x01", 2), "\x7f\x01"},  // ASCII keeps the low bytes
        {u"caf\u00e9", "caf\xC3\xA9"},                  // above 127: the code page
        {u"\u0080", "\xC2\x80"},
        {u"\uffff", "\xEF\xBF\xBF"},
        {u"\U0001F5A8", "\xF0\x9F\x96\xA8"},
        {std::u16string(1, char16_t(0xD800)), ""},              // unpaired high surrogate
        {std::u16string(1, char16_t(0xDC00)), ""},              // lone low surrogate
        {std::u16string{char16_t(0xD800), u'a'}, ""},
    };
    for (const Row& r : rows) {
        RWCString narrow("old");
        EXPECT_EQ(wideToNarrow(RWWString(r.wide), narrow), 1);
        EXPECT_EQ(narrow.str(), r.narrow);
    }
}

TEST(Unicode, RoundTripAndCopy) {
    const std::u16string text = u"Dru\u0308cker \u65e5\u672c \U0001F5A8 end";
    RWCString narrow;
    RWWString back;
    wideToNarrow(RWWString(text), narrow);
    narrowToWide(narrow, back);
    EXPECT_EQ(back.str(), text);

    RWWString copy(u"x");
    EXPECT_EQ(copyWideString(RWWString(u"module.dll"), copy), 1);
    EXPECT_EQ(copy, RWWString(u"module.dll"));
}

}  // namespace
