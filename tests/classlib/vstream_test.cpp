// Virtual streams: exact byte forms of the binary and portable text streams,
// round trips, and what damaged input gets.
#include "classlib/bstream.h"
#include "classlib/cstring.h"
#include "classlib/pstream.h"
#include "classlib/wstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the writer on a binary stream over a memory sink and hands back the bytes collected. The
// good() check is an EXPECT, so a failed write is reported and the bytes are still compared by the
// caller.
Bytes binaryOf(const std::function<void(RWvostream&)>& write) {
    RWMemorySink sink;
    RWbostream s(sink);
    write(s);
    EXPECT_TRUE(s.good());
    return sink.bytes();
}

// The portable twin of binaryOf. The bytes are copied by range, not as a C string, so a zero byte
// in the output would not cut the text short.
std::string textOf(const std::function<void(RWvostream&)>& write) {
    RWMemorySink sink;
    RWpostream s(sink);
    write(s);
    EXPECT_TRUE(s.good());
    Bytes b = sink.bytes();
    return std::string(b.begin(), b.end());
}

// One value and the two forms it must take. The same writer is run once per form, so it must not
// change anything it captures.
struct ValueCase {
    const char* name;
    std::function<void(RWvostream&)> write;
    Bytes binary;
    std::string text;
};

TEST(VStreamForms, EachValueHasItsStoredForm) {
    const std::vector<ValueCase> cases = {
        {"char", [](RWvostream& s) { s << 'A'; }, {0x41}, "A"},
        {"unsigned char", [](RWvostream& s) { s << static_cast<unsigned char>(0xFF); }, {0xFF}, "\\xff"},
        {"short", [](RWvostream& s) { s << static_cast<short>(-2); }, {0xFE, 0xFF}, "-2\n"},
        {"unsigned short", [](RWvostream& s) { s << static_cast<unsigned short>(0x888F); }, {0x8F, 0x88}, "34959\n"},
        {"int", [](RWvostream& s) { s << 0x12345678; }, {0x78, 0x56, 0x34, 0x12}, "305419896\n"},
        {"unsigned", [](RWvostream& s) { s << 4000000000u; }, {0x00, 0x28, 0x6B, 0xEE}, "4000000000\n"},
        // long is 4 bytes in every stored form, whatever the host's long is.
        {"long", [](RWvostream& s) { s << -1L; }, {0xFF, 0xFF, 0xFF, 0xFF}, "-1\n"},
        {"unsigned long", [](RWvostream& s) { s << 1UL; }, {0x01, 0x00, 0x00, 0x00}, "1\n"},
        {"float", [](RWvostream& s) { s << 1.0f; }, {0x00, 0x00, 0x80, 0x3F}, "1\n"},
        {"narrow string", [](RWvostream& s) { s << RWCString("a b"); },
         {3, 0, 0, 0, 3, 0, 0, 0, 'a', ' ', 'b'}, "3\n\"a\\x20b\""},
        {"empty string", [](RWvostream& s) { s << RWCString(); }, {0, 0, 0, 0, 0, 0, 0, 0}, "0\n\"\""},
        {"wide string", [](RWvostream& s) { s << RWWString(u"A\u20AC"); },
         {2, 0, 0, 0, 0x41, 0x00, 0xAC, 0x20}, "2\n65\n8364\n"},
        {"byte array", [](RWvostream& s) { const unsigned char a[] = {1, 200}; s.put(a, 2); }, {1, 200}, "1\n200\n"},
        {"short array", [](RWvostream& s) { const short a[] = {-1, 2}; s.put(a, 2); },
         {0xFF, 0xFF, 0x02, 0x00}, "-1\n2\n"},
        {"record markers", [](RWvostream& s) { s << ':' << '{' << '}' << '@'; }, {':', '{', '}', '@'}, ":\\[\\]@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(binaryOf(c.write), c.binary);
        EXPECT_EQ(textOf(c.write), c.text);
    }
}

TEST(VStreamForms, PortableEscapesOfControls) {
    EXPECT_EQ(textOf([](RWvostream& s) {
                  // The string is built from a literal and would stop at a zero byte, which is why
                  // '\0' goes out separately on the next line. The char 0x80 is negative where
                  // char is signed and must still come out as \x80.
                  for (char c : std::string("\b\t\n\f\r\"\\{}")) s << c;
                  s << '\0' << static_cast<char>(0x7F) << static_cast<char>(0x80);
              }),
              "\\b\\t\\n\\f\\r\\\"\\\\\\[\\]\\x00\\x7f\\x80");
}

TEST(VStreamForms, PortableWrapsBeforeColumn80AndNumbersKeepTheCount) {
    // 79 plain chars, then a 4-column escape: it goes on a new line.
    std::string text = textOf([](RWvostream& s) {
        for (int i = 0; i < 79; ++i) s << 'a';
        s << 7;  // numbers do not move the column
        s << ' ';
    });
    // The first line feed belongs to the number, the second to the wrap. The column still counts
    // 79 after the 7, and 79 + 4 is more than 80, so the escape is moved down although the number
    // had already ended its line.
    EXPECT_EQ(text, std::string(79, 'a') + "7\n" + "\n\\x20");

    // A string of 200 escapes never has a line of more than 80 columns.
    std::string longText = textOf([](RWvostream& s) { s << RWCString(std::string(200, ' ')); });
    // Starts at the opening quote, so the line holding the count, "200", is left out of the
    // measuring.
    std::size_t start = longText.find('"');
    std::size_t line = 0;
    for (std::size_t i = start; i < longText.size(); ++i) {
        if (longText[i] == '\n') {
            line = 0;
        } else {
            // At this point the variable holds the characters already on the line. The 80th
            // character sees 79 and passes, an 81st would see 80 and fail; the line feed itself is
            // not counted.
            ASSERT_LT(line, 80u) << "at " << i;
            ++line;
        }
    }
}

// Everything written reads back the same on both forms.
// `optionalTail`: bytes at the end that a reader may do without (the line
// feed after the last number of a portable stream).
template <class Out, class In>
void roundTripAll(std::size_t optionalTail) {
    // All 256 byte values, so the string holds zeros, quotes, backslashes, braces and line feeds,
    // which the portable form has to escape.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::u16string wide = u"x\u00E9\uFFFF";
    RWMemorySink sink;
    {
        Out s(sink);
        // Mostly limits of each type: the lowest short and int, the highest unsigned values, and a
        // float small enough to need an exponent in decimal text.
        s << 'q' << static_cast<short>(-32768) << static_cast<unsigned short>(65535) << INT32_MIN << UINT32_MAX
          << -5L << 0xFFFFFFFFUL << 3.25f << -1.0e-30f << RWCString(all) << RWWString(wide) << '}';
        // put stores the elements without a count, so the reader must know that there are three.
        const int ints[] = {1, -2, 3};
        s.put(ints, 3);
        ASSERT_TRUE(s.good());
    }
    Bytes b = sink.bytes();
    In s(b.data(), b.size());
    char c = 0, close = 0;
    short sh = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    float f1 = 0, f2 = 0;
    RWCString str;
    RWWString w;
    int ints[3] = {};
    // The stored form has no type marks for these values, so the reads must follow the order of
    // the writes exactly.
    s >> c >> sh >> us >> i >> u >> l >> ul >> f1 >> f2 >> str >> w >> close;
    s.get(ints, 3);
    ASSERT_TRUE(s.good());
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(sh, -32768);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(u, UINT32_MAX);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(ul, 0xFFFFFFFFUL);
    EXPECT_EQ(f1, 3.25f);
    EXPECT_EQ(f2, -1.0e-30f);
    EXPECT_EQ(str.str(), all);
    EXPECT_EQ(w.str(), wide);
    EXPECT_EQ(close, '}');
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(s.remaining(), 0u);

    // Every truncation of the stream ends in a failed stream, never a crash.
    for (std::size_t cut = 0; cut + optionalTail < b.size(); ++cut) {
        // Reads from the full buffer but with a shorter length, so a reader that ignored its
        // length would find valid data and wrongly succeed.
        In t(b.data(), cut);
        RWCString ts;
        RWWString tw;
        int ti[3];
        t >> c >> sh >> us >> i >> u >> l >> ul >> f1 >> f2 >> ts >> tw >> close;
        t.get(ti, 3);
        EXPECT_FALSE(t.good()) << "cut at " << cut;
    }
}

TEST(VStreamRoundTrip, Binary) { roundTripAll<RWbostream, RWbistream>(0); }
// The stream ends in "3\n" and the number is complete without the line feed, hence a tail of 1. In
// the binary form the last byte is part of the int, hence 0 above.
TEST(VStreamRoundTrip, Portable) { roundTripAll<RWpostream, RWpistream>(1); }

TEST(VStreamOutput, FixedBufferFullMakesTheStreamNotGood) {
    // Six bytes hold one 4-byte int and leave two, so the second int cannot fit but a single char
    // still can.
    uint8_t buffer[6];
    RWbostream s(buffer, sizeof buffer);
    s << 1;
    EXPECT_TRUE(s.good());
    s << 2;  // needs 4, only 2 left
    EXPECT_FALSE(s.good());
    s.clear();
    EXPECT_TRUE(s.good());
    s << 'x';  // sticky nothing: after clear the stream goes on where it was
    EXPECT_TRUE(s.good());
}

TEST(VStreamOutput, SeekBackPatchesALength) {
    RWMemorySink sink;
    RWbostream s(sink);
    // A 4-byte placeholder for the length, filled in once the end is known.
    s << 0u;
    s << RWCString("abc");
    // 4 bytes of placeholder, two 4-byte counts and 3 characters make 15.
    uint64_t end = s.tell();
    ASSERT_TRUE(s.seekTo(0));
    // Overwrites the placeholder in place. Seeking back to the end afterwards is needed, or the
    // 'z' would land on the string's first count.
    s << static_cast<unsigned>(end);
    ASSERT_TRUE(s.seekTo(end));
    s << 'z';
    EXPECT_TRUE(s.good());
    Bytes b = sink.bytes();
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[0], 15);
    EXPECT_EQ(b[15], 'z');
    EXPECT_FALSE(s.seekTo(100));  // past the written end
    EXPECT_FALSE(s.good());
}

TEST(VStreamOutput, StreamWithoutACarrierFails) {
    RWvostream out;
    out << 1;
    EXPECT_FALSE(out.good());
    RWvistream in;
    // Starts at 7 so that the zero expected below can only come from the failed read.
    int v = 7;
    in >> v;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(v, 0);
}

struct BadInput {
    const char* name;
    bool portable;
    std::string bytes;
};

// Damaged data: each case reads one string and then an int, and must fail
// without allocating what a corrupt length asks for.
TEST(VStreamInput, DamagedStringsFail) {
    // The binary rows give std::string an explicit length, because their zero bytes would
    // otherwise end the literal. A binary string has two counts in front, which is what lets them
    // disagree.
    const std::vector<BadInput> cases = {
        {"huge length", false, std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", 8)},
        {"lengths disagree", false, std::string("\x02\0\0\0\x03\0\0\0abc", 11)},
        {"block cut short", false, std::string("\x04\0\0\0\x04\0\0\0ab", 10)},
        {"portable huge length", true, "4000000000\n\"ab\""},
        {"portable unquoted", true, "2\nab"},
        {"portable too short", true, "3\n\"ab\""},
        {"portable too long", true, "1\n\"ab\""},
        {"portable bad escape", true, "1\n\"\\q\""},
        {"portable bad hex", true, "1\n\"\\xg0\""},
        {"portable negative length", true, "-1\n\"\""},
        {"portable no digits", true, "-\n\"\""},
        {"portable overflow", true, "99999999999999999999999\n\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both targets start with other values, so the checks at the end show that a failed read
        // empties the string and zeroes the int, and that the failure carries over to the second
        // read.
        RWCString str("keep");
        int after = 5;
        if (c.portable) {
            RWpistream s(c.bytes.data(), c.bytes.size());
            s >> str >> after;
            EXPECT_FALSE(s.good());
        } else {
            RWbistream s(c.bytes.data(), c.bytes.size());
            s >> str >> after;
            EXPECT_FALSE(s.good());
        }
        EXPECT_TRUE(str.isNull());
        EXPECT_EQ(after, 0);
    }
}

TEST(VStreamInput, PortableNumbersOutOfRangeFail) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Both limits of a short and the first value beyond each. A number followed by a letter is
    // refused as a whole, not read as 12; a leading plus is accepted.
    const std::vector<Case> shorts = {{"32767\n", true}, {"-32768\n", true}, {"32768\n", false},
                                      {"-32769\n", false}, {"12a\n", false}, {"+5\n", true}};
    for (const auto& c : shorts) {
        RWpistream s(c.text.data(), c.text.size());
        short v = 1;
        s >> v;
        EXPECT_EQ(s.good(), c.ok) << c.text;
    }
    std::string neg = "-1\n";
    RWpistream s(neg.data(), neg.size());
    unsigned u = 1;
    // A negative number must fail here and not wrap round to a large unsigned value.
    s >> u;
    EXPECT_FALSE(s.good());
}

TEST(VStreamInput, RemainingBoundsCounts) {
    Bytes b = binaryOf([](RWvostream& s) { s << 1 << 2; });
    RWbistream s(b.data(), b.size());
    EXPECT_EQ(s.remaining(), 8u);
    int v;
    s >> v;
    EXPECT_EQ(s.remaining(), 4u);
    EXPECT_EQ(s.tell(), 4u);
}

// A source that cannot tell how much is left still reads strings, and
// still refuses lengths no stored string has.
class UnsizedSource : public RWByteSource {
public:
    explicit UnsizedSource(Bytes b) : bytes_(std::move(b)) {}
    // Gives at most what is left and returns 0 once everything is used. The position never passes
    // the size, so the subtraction cannot wrap.
    std::size_t read(void* p, std::size_t n) override {
        std::size_t take = std::min(n, bytes_.size() - at_);
        std::memcpy(p, bytes_.data() + at_, take);
        at_ += take;
        return take;
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

TEST(VStreamInput, SourceWithoutARemainingCount) {
    UnsizedSource ok(binaryOf([](RWvostream& s) { s << RWCString("abc"); }));
    RWbistream s1(ok);
    EXPECT_EQ(s1.remaining(), RWByteSource::unknownRemaining);
    RWCString str;
    s1 >> str;
    EXPECT_TRUE(s1.good());
    EXPECT_EQ(str, "abc");

    // A length with all bits set. With no remaining count to compare it with, the stream has to
    // refuse it by itself.
    UnsizedSource huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    RWbistream s2(huge);
    s2 >> str;
    EXPECT_FALSE(s2.good());
    // The string still held "abc" from the first stream, so being null shows that the failed read
    // cleared it.
    EXPECT_TRUE(str.isNull());
}

TEST(Strings, NarrowOperations) {
    RWCString s("Hello World");
    EXPECT_EQ(s.index("world", 0, RWCString::ignoreCase), 6u);
    EXPECT_EQ(s.index("world"), RWCString::npos);
    EXPECT_EQ(s.compareTo("HELLO WORLD", RWCString::ignoreCase), 0);
    EXPECT_LT(s.compareTo("Hello Worle"), 0);
    EXPECT_EQ(s.subString(6).str(), "World");
    // A start past the end gives a null string and not an error.
    EXPECT_TRUE(s.subString(50).isNull());
    // The copy is changed and the original checked after it, so the two must not share a buffer
    // that is written in place.
    RWCString t = s;
    t.toUpper();
    EXPECT_EQ(t, "HELLO WORLD");
    EXPECT_EQ(s, "Hello World");
    // One 4-byte length and 11 characters. The virtual streams store two counts, so this is not
    // the size a string takes there.
    EXPECT_EQ(s.binaryStoreSize(), 15u);
}

TEST(Strings, WideOperations) {
    RWWString w = RWWString::fromAscii("ab\xC3");
    EXPECT_EQ(w.str(), u"ab?");
    EXPECT_EQ(RWWString(u"x\u00E9").toAscii(), "x?");
    // A 4-byte length and three characters of 2 bytes each.
    EXPECT_EQ(w.binaryStoreSize(), 10u);
    EXPECT_EQ(w.index(u"b"), 1u);
}

}  // namespace
