// The test-side print-stream reader, checked on hand-written streams.
#include "support/print_stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl/pcl_stream.h"
#include "pcl/pcl_template_expander.h"

using namespace std::string_literals;
using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;

namespace {

// Feeds hand-written print streams to a reader and compares the list of items it returns, each
// with a kind, a key text, numbers and raw data bytes. Every test builds its reader from a
// complete string, then queries it through the item list, by kind and key, or through the error
// list. The streams move between PJL lines, PCL escapes, GL/2 instructions and raw data of another
// language, so the tests also fix where one mode ends and the next begins. Polyline data is
// checked against elements worked out by hand and by a round trip through the template expander.
// The last groups cover damaged input and the pen position after each GL/2 instruction.
std::string bytesOf(const PrintItem& item) { return item.dataText(); }

TEST(PrintStreamReader, PjlFramesAPclJob) {
    const std::string stream =
        "\033%-12345X@PJL JOB NAME=\"report\"\r\n@PJL SET RESOLUTION=600\r\n"
        "@PJL ENTER LANGUAGE=PCL\r\n"
        "\033E\033&l1o2a0E"
        "\033%-12345X@PJL EOJ NAME=\"report\"\r\n\033%-12345X";
    PrintStreamReader r(stream);
    EXPECT_TRUE(r.errors().empty());
    std::vector<std::pair<PrintItemKind, std::string>> got;
    for (const PrintItem& i : r.items()) got.emplace_back(i.kind, i.text);
    std::vector<std::pair<PrintItemKind, std::string>> want = {
        {PrintItemKind::Uel, "\033%-12345X"},
        {PrintItemKind::Pjl, "@PJL JOB NAME=\"report\""},
        {PrintItemKind::Pjl, "@PJL SET RESOLUTION=600"},
        {PrintItemKind::Pjl, "@PJL ENTER LANGUAGE=PCL"},
        {PrintItemKind::Pcl, "E"},
        {PrintItemKind::Pcl, "&lO"},
        {PrintItemKind::Pcl, "&lA"},
        {PrintItemKind::Pcl, "&lE"},
        {PrintItemKind::Uel, "\033%-12345X"},
        {PrintItemKind::Pjl, "@PJL EOJ NAME=\"report\""},
        {PrintItemKind::Uel, "\033%-12345X"},
    };
    EXPECT_EQ(got, want);
    // The line end is kept as the item's data and not in its text, so a lookup by text works alike
    // for CR LF and for a lone LF.
    EXPECT_EQ(bytesOf(r.items()[1]), "\r\n");
    EXPECT_EQ(r.pclValues("&lA"), std::vector<double>{2});
    // A combined sequence keeps its prefix in every item; offsets point at
    // the escape for the first item and at each value for the others.
    EXPECT_EQ(r.items()[5].offset, stream.find("\033&l1o"));
    EXPECT_EQ(r.items()[6].offset, stream.find("2a"));
}

TEST(PrintStreamReader, PjlLineEndsAndOtherLanguages) {
    // The blanks around "=" in the ENTER LANGUAGE line must not hide the language change,
    // otherwise the bytes after it would be split into PCL items.
    PrintStreamReader r("\033%-12345X@PJL COMMENT lf only\n@PJL ENTER LANGUAGE = PCLXL\r\n"
                        ") QV-PCL XL;2;0;Comment\n\xC0\x01\033%-12345X@PJL EOJ\r\n"s);
    auto pjl = r.find(PrintItemKind::Pjl, "@PJL COMMENT lf only");
    ASSERT_EQ(pjl.size(), 1u);
    EXPECT_EQ(bytesOf(*pjl[0]), "\n");
    auto raw = r.find(PrintItemKind::Raw, "");
    // Everything up to the next UEL is one raw item, with its line feed and binary bytes inside it
    // and not split off.
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(bytesOf(*raw[0]), ") QV-PCL XL;2;0;Comment\n\xC0\x01");
    EXPECT_EQ(r.count(PrintItemKind::Pjl, "@PJL EOJ"), 1u);
    EXPECT_TRUE(r.errors().empty());
}

// Expected result for one stream: `keys` covers every PCL item, while `values` and `params` cover
// just those items that carry a value, so the lists can differ in length.
struct EscapeCase {
    std::string stream;
    std::vector<std::string> keys;
    std::vector<double> values;
    std::vector<std::string> params;
};

TEST(PrintStreamReader, ParameterizedSequences) {
    // The parameter keeps its spelling while the value is parsed: "+10" gives 10, "12.50" gives
    // 12.5 and ".5" gives 0.5. A sequence with no number, such as ESC *rC, still counts as value 0
    // with an empty parameter. Two-character escapes such as ESC E have a key but no value at all.
    const EscapeCase cases[] = {
        {"\033*p+10x-5Y", {"*pX", "*pY"}, {10, -5}, {"+10", "-5"}},
        {"\033(s1p12.50v0s3b4148T", {"(sP", "(sV", "(sS", "(sB", "(sT"}, {1, 12.5, 0, 3, 4148},
         {"1", "12.50", "0", "3", "4148"}},
        {"\033(8U\033(1001X", {"(U", "(X"}, {8, 1001}, {"8", "1001"}},
        {"\033*rC\033*pR", {"*rC", "*pR"}, {0, 0}, {"", ""}},
        {"\033&l-5Z\033*t.5R", {"&lZ", "*tR"}, {-5, 0.5}, {"-5", ".5"}},
        {"\033E\0339\033Y", {"E", "9", "Y"}, {}, {}},
        {"\033(3@", {"(@"}, {3}, {"3"}},
    };
    for (const EscapeCase& c : cases) {
        PrintStreamReader r(c.stream);
        EXPECT_TRUE(r.errors().empty()) << qvtest::printable(c.stream);
        EXPECT_EQ(r.texts(PrintItemKind::Pcl), c.keys) << qvtest::printable(c.stream);
        std::vector<double> values;
        std::vector<std::string> params;
        for (const PrintItem& i : r.items()) {
            // Skipping items without values is what lets the row with ESC E, ESC 9 and ESC Y
            // expect three keys but empty value lists.
            if (i.kind == PrintItemKind::Pcl && !i.values.empty()) {
                values.push_back(i.values[0]);
                params.push_back(i.param);
            }
        }
        EXPECT_EQ(values, c.values) << qvtest::printable(c.stream);
        EXPECT_EQ(params, c.params) << qvtest::printable(c.stream);
    }
}

TEST(PrintStreamReader, DataCarryingCommandsTakeTheirBytes) {
    // The count before the final letter says how many following bytes belong to the command. The
    // first row announces 5 and supplies ESC, 0, 1, 2 and "W", so a reader that went on parsing
    // inside the data would see a false command. Rows with zero bytes need the `s` suffix, as a
    // plain literal would end at the first one.
    struct Case {
        std::string stream;
        std::string key;
        std::string data;
    } cases[] = {
        {"\033*b5W\033\0\x01\x02W"s, "*bW", "\033\0\x01\x02W"s},
        {"\033(s3WABC", "(sW", "ABC"},
        {"\033)s4W\0\x44\x14\x00"s, ")sW", "\0\x44\x14\x00"s},
        {"\033&p2X\x07\033", "&pX", "\x07\033"},
        {"\033*c2W\xFF\x00"s, "*cW", "\xFF\x00"s},
        {"\033*v6W\x00\x01\x08\x08\x08\x08"s, "*vW", "\x00\x01\x08\x08\x08\x08"s},
        {"\033*o3W\x06\x04\x01", "*oW", "\x06\x04\x01"},
        {"\033&a10W0123456789", "&aW", "0123456789"},
        {"\033&n6Wdplain", "&nW", "dplain"},
        {"\033*b0W", "*bW", ""},
    };
    for (const Case& c : cases) {
        PrintStreamReader r(c.stream);
        EXPECT_TRUE(r.errors().empty()) << qvtest::printable(c.stream);
        auto found = r.find(PrintItemKind::Pcl, c.key);
        ASSERT_EQ(found.size(), 1u) << qvtest::printable(c.stream);
        // Both sides go through `printable`, so a mismatch in binary data shows up readably in the
        // failure message.
        EXPECT_EQ(qvtest::printable(bytesOf(*found[0])), qvtest::printable(c.data));
        // One item in total proves that no data byte leaked out as text or as a further command.
        EXPECT_EQ(r.items().size(), 1u) << qvtest::printable(c.stream);
    }
    // A combined sequence with data continues after the data.
    PrintStreamReader r("\033*b2m3Wxyz\033*b1w!0M"s);
    EXPECT_EQ(r.texts(PrintItemKind::Pcl), (std::vector<std::string>{"*bM", "*bW", "*bW", "*bM"}));
    EXPECT_EQ(bytesOf(*r.find(PrintItemKind::Pcl, "*bW")[0]), "xyz");
    EXPECT_EQ(bytesOf(*r.find(PrintItemKind::Pcl, "*bW")[1]), "!");
    EXPECT_TRUE(r.errors().empty());
}

TEST(PrintStreamReader, TextAndControlBytes) {
    // The byte 3 after ESC &p1X is data of that command, so it appears neither as a control item
    // nor at the start of the text "World".
    PrintStreamReader r("Hello\r\n\033&p1X\x03World\f"s);
    std::vector<std::pair<PrintItemKind, std::string>> got;
    for (const PrintItem& i : r.items()) got.emplace_back(i.kind, i.text);
    std::vector<std::pair<PrintItemKind, std::string>> want = {
        {PrintItemKind::Text, "Hello"},   {PrintItemKind::Control, "\r"}, {PrintItemKind::Control, "\n"},
        {PrintItemKind::Pcl, "&pX"},      {PrintItemKind::Text, "World"}, {PrintItemKind::Control, "\f"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(bytesOf(r.items()[3]), "\x03");
}

TEST(PrintStreamReader, Gl2Instructions) {
    // The stream mixes the ways an instruction can end: a semicolon, the next mnemonic directly
    // after a number, or the label terminator. Labels end at byte 3 until DT names another
    // character.
    PrintStreamReader r(
        "\033%1BIN;SP1PU10,20PD30,40;LBHello\x03PM0;PM2;FP;EP;"
        "WUAC17,4SP1PP1PW0TD1IW SC0,1.6934,0,-1.6934,2;PD10-20 30 ,40"
        "DT*,1;LBab\x03z*SM+CO\"note\"\033%0A\033&l1X"s);
    // The streamed message is evaluated just when the check fails, so `errors()[0]` is not touched
    // while the list is empty.
    EXPECT_TRUE(r.errors().empty()) << r.errors()[0];
    EXPECT_EQ(r.texts(PrintItemKind::Gl2),
              (std::vector<std::string>{"IN", "SP", "PU", "PD", "LB", "PM", "PM", "FP", "EP", "WU", "AC", "SP", "PP",
                                        "PW", "TD", "IW", "SC", "PD", "DT", "LB", "SM", "CO"}));
    EXPECT_EQ(r.texts(PrintItemKind::Pcl), (std::vector<std::string>{"%B", "%A", "&lX"}));
    auto pd = r.find(PrintItemKind::Gl2, "PD");
    EXPECT_EQ(pd[0]->values, (std::vector<double>{30, 40}));
    // A sign or a blank separates numbers as a comma does: "10-20 30 ,40" is 10, -20, 30, 40, and
    // the blank before the comma adds no empty value.
    EXPECT_EQ(pd[1]->values, (std::vector<double>{10, -20, 30, 40}));
    EXPECT_EQ(r.find(PrintItemKind::Gl2, "AC")[0]->values, (std::vector<double>{17, 4}));
    EXPECT_EQ(r.find(PrintItemKind::Gl2, "SC")[0]->values, (std::vector<double>{0, 1.6934, 0, -1.6934, 2}));
    auto lb = r.find(PrintItemKind::Gl2, "LB");
    EXPECT_EQ(bytesOf(*lb[0]), "Hello");
    EXPECT_EQ(bytesOf(*lb[1]), "ab\x03z");  // after DT the terminator is "*"
    EXPECT_EQ(bytesOf(*r.find(PrintItemKind::Gl2, "SM")[0]), "+");
    EXPECT_EQ(bytesOf(*r.find(PrintItemKind::Gl2, "CO")[0]), "note");
    EXPECT_TRUE(r.find(PrintItemKind::Gl2, "EP")[0]->values.empty());
}

TEST(PrintStreamReader, Gl2EndsAtResetAndAtUel) {
    // "PU" occurs twice on purpose: before ESC E it is an instruction with two numbers, after it
    // the same letters are plain text that runs up to the UEL.
    PrintStreamReader reset("\033%0BPU1,2\033EPU\033%-12345X@PJL EOJ\r\n"s);
    std::vector<PrintItemKind> kinds;
    for (const PrintItem& i : reset.items()) kinds.push_back(i.kind);
    EXPECT_EQ(kinds, (std::vector<PrintItemKind>{PrintItemKind::Pcl, PrintItemKind::Gl2, PrintItemKind::Pcl,
                                                 PrintItemKind::Text, PrintItemKind::Uel, PrintItemKind::Pjl}));
    EXPECT_EQ(reset.items()[3].text, "PU");  // after ESC E, text again
}

// One encoded polyline and the elements it must give, in stream order; the test itself adds the
// mnemonic in front and the closing semicolon.
struct PeCase {
    std::string encoded;  // the bytes between "PE" and ";"
    std::vector<qvtest::PeElement> elements;
};

TEST(PrintStreamReader, DecodesPolylineEncoding) {
    // Builds an expected coordinate element: `x` and `y` are the numbers as encoded, `endX` and
    // `endY` the pen position afterwards. For a relative move of (1, -1) from (100, -3) these are
    // (1, -1) and (101, -4).
    auto point = [](double x, double y, bool absolute, bool penUp, double endX, double endY) {
        qvtest::PeElement e;
        e.x = x;
        e.y = y;
        e.absolute = absolute;
        e.penUp = penUp;
        e.endX = endX;
        e.endY = endY;
        return e;
    };
    // A pen selection does not move the pen, so its end position is that of the move before it,
    // (100, -3).
    qvtest::PeElement pen;
    pen.penSelect = true;
    pen.pen = 1;
    pen.endX = 100;
    pen.endY = -3;
    // A number n is sent as 2n, or 2|n| + 1 when negative, with the lowest digit first and the
    // last digit marked by a higher byte range. In base 64, 100 becomes 200 = 8 + 3 * 64, sent as
    // 63 + 8 = 0x47 and 191 + 3 = 0xC2; -3 becomes 7, sent as 191 + 7 = 0xC6. "=" and "<" hold for
    // the next pair alone, which is why the move after the pen selection is relative with the pen
    // down.
    const PeCase cases[] = {
        // The worked example: absolute pen-up move to (100, -3).
        {"=<\x47\xC2\xC6", {point(100, -3, true, true, 100, -3)}},
        // Relative moves follow the pen; ":" selects a pen.
        {"=<\x47\xC2\xC6:\xC1\xC1\xC2<\xBF\xC3",
         {point(100, -3, true, true, 100, -3), pen, point(1, -1, false, false, 101, -4),
          point(0, 2, false, true, 101, -2)}},
        // Base 32 ("7"): 100 and -3.
        {"7=\x47\x65\x66", {point(100, -3, true, false, 100, -3)}},
        // Three fraction bits (">" then 3): 12/8 and -19/8.
        {">\xC5\xD7\xE6", {point(1.5, -2.375, false, false, 1.5, -2.375)}},
        // Multi-digit numbers: 32 and -1000 (w 2001 = 17 + 31 * 64).
        {"=\x3F\xC0\x50\xDE", {point(32, -1000, true, false, 32, -1000)}},
    };
    for (const PeCase& c : cases) {
        PrintStreamReader r("\033%1BPE" + c.encoded + ";\033%0A");
        EXPECT_TRUE(r.errors().empty()) << qvtest::printable(c.encoded) << ": " << r.errors()[0];
        auto pe = r.find(PrintItemKind::Gl2, "PE");
        ASSERT_EQ(pe.size(), 1u);
        // The sizes must agree before the loop indexes both lists with the same `i`.
        ASSERT_EQ(pe[0]->pe.size(), c.elements.size()) << qvtest::printable(c.encoded);
        for (size_t i = 0; i < c.elements.size(); ++i) {
            const qvtest::PeElement& g = pe[0]->pe[i];
            const qvtest::PeElement& w = c.elements[i];
            EXPECT_EQ(g.penSelect, w.penSelect);
            EXPECT_EQ(g.pen, w.pen);
            EXPECT_DOUBLE_EQ(g.x, w.x);
            EXPECT_DOUBLE_EQ(g.y, w.y);
            EXPECT_EQ(g.absolute, w.absolute);
            EXPECT_EQ(g.penUp, w.penUp);
            EXPECT_DOUBLE_EQ(g.endX, w.endX) << qvtest::printable(c.encoded) << " #" << i;
            EXPECT_DOUBLE_EQ(g.endY, w.endY) << qvtest::printable(c.encoded) << " #" << i;
        }
    }
}

// Numbers encoded by the template expander decode to the same numbers, in
// both bases and with fraction bits.
TEST(PrintStreamReader, PolylineEncodingRoundTrip) {
    // The values lie around the points where a number gains a digit: 31 is sent as 62 and fits one
    // base-64 digit, while 32 is sent as 64 and needs two. Both signs and numbers of several
    // digits are included.
    const int32_t values[] = {0, 1, -1, 31, 32, -32, 63, 64, 1000, -1000, 123456, -1048576, 8000000};
    for (int base32 = 0; base32 <= 1; ++base32) {
        for (int32_t a : values) {
            for (int32_t b : {5, -77}) {
                GPclTemplateExpander x;
                x.setBase32(base32);
                x.setRegister('A', a);
                x.setRegister('B', b);
                GPclMemorySink sink;
                GPclStream* stream = pclStreamCreate(64, &sink, nullptr);
                x.setStream(stream);
                // The template writes A and B as an absolute pair without fraction bits, then ">"
                // with 3, then A/8 and B/8 with three fraction bits. Dividing by 8 needs exactly
                // those three bits, so nothing is rounded: 31/8 is 3.875. The two templates differ
                // in the "7" that selects base 32.
                x.expand(base32 ? "#1B%%1BPE7=%fA%G0%fB%G0>%f3%G0%fA 8/%G3%fB 8/%G3;" :
                                  "#1B%%1BPE=%fA%G0%fB%G0>%f3%G0%fA 8/%G3%fB 8/%G3;");
                // The flush has to come before `sink.bytes()` is read, since the stream may still
                // be holding output.
                pclStreamFlush(stream);
                pclStreamDestroy(stream);
                PrintStreamReader r(sink.bytes());
                ASSERT_TRUE(r.errors().empty()) << a << " " << r.errors()[0];
                auto pe = r.find(PrintItemKind::Gl2, "PE");
                ASSERT_EQ(pe.size(), 1u);
                ASSERT_EQ(pe[0]->pe.size(), 2u);
                EXPECT_EQ(pe[0]->pe[0].x, a);
                EXPECT_EQ(pe[0]->pe[0].y, b);
                EXPECT_DOUBLE_EQ(pe[0]->pe[1].x, a / 8.0) << a << " base32 " << base32;
                EXPECT_DOUBLE_EQ(pe[0]->pe[1].y, b / 8.0);
                // "=" applied to the first pair only, so the second is relative and adds to it:
                // for a = 1000 the pen ends at 1000 + 125 = 1125.
                EXPECT_DOUBLE_EQ(pe[0]->pe[1].endX, a + a / 8.0);
            }
        }
    }
}

TEST(PrintStreamReader, FindsValuesAcrossAJob) {
    PrintStreamReader r("\033E\033&l2a0O\033&l26A\033&l1X\f\033&l3a1X\f"s);
    // Values come in stream order and repeats are kept, whether the command stood alone or inside
    // a combined sequence.
    EXPECT_EQ(r.pclValues("&lA"), (std::vector<double>{2, 26, 3}));
    EXPECT_EQ(r.pclValues("&lX"), (std::vector<double>{1, 1}));
    EXPECT_EQ(r.count(PrintItemKind::Control, "\f"), 2u);
    EXPECT_TRUE(r.pclValues("*rA").empty());
}

// Damaged streams: a clear error for each, no crash, no read past the end.
TEST(PrintStreamReader, ReportsDamagedStreams) {
    // A damaged stream and a fragment of the message it must cause. The 0x47 in the polyline rows
    // is a digit that announces another one, so the number stays unfinished with or without a
    // semicolon, whereas 0xC1 is a complete x with no y behind it.
    struct Case {
        std::string stream;
        const char* error;
    } cases[] = {
        {"\033*b10Wabc", "announces 10 data bytes, the stream holds 3"},
        {"\033&l1\x01", "without parameter character"},
        {"\033&l", "cut short"},
        {"\033", "at the end"},
        {"\033\x01", "escape followed by"},
        {"\033*b-4W", "negative data count"},
        {"\033%1BLBno end", "label without terminator"},
        {"\033%1BPE\x47\xC2", "closing semicolon"},
        {"\033%1BPE\x47", "cut short"},
        {"\033%1BPE\x47;", "cut short"},
        {"\033%1BPE\xC1;", "x coordinate but no y"},
        {"\033%1BP1", "mnemonic of one letter"},
        {"\033%-12345X@PJL no line end", "without line end"},
    };
    for (const Case& c : cases) {
        PrintStreamReader r(c.stream);
        // Stops this test when no error was reported, because the message further down reads
        // `errors()[0]`.
        ASSERT_FALSE(r.errors().empty()) << qvtest::printable(c.stream);
        bool found = false;
        // One kind of damage may raise several errors, so the expected fragment may be in
        // whichever of them.
        for (const std::string& e : r.errors()) found = found || e.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << qvtest::printable(c.stream) << " -> " << r.errors()[0];
    }
    // A command whose data is cut off still yields an item: it holds the 3 bytes present out of
    // the 10 announced and is marked as truncated.
    PrintStreamReader truncated("\033*b10Wabc");
    ASSERT_EQ(truncated.items().size(), 1u);
    EXPECT_TRUE(truncated.items()[0].truncated);
    EXPECT_EQ(bytesOf(truncated.items()[0]), "abc");
}

}  // namespace

namespace {

// The pen is followed through moves, curves and arcs.
TEST(PrintStreamReader, FollowsTheGl2Pen) {
    // PD and PA without coordinates leave the pen where it is, and BZ ends at its last point (30,
    // 40). AA turns 90 degrees about (30, 50) from there, with radius 10, and ends at (40, 50). PR
    // adds (5, 5), and BR takes its last pair relative to its start: (45, 55) + (3, 3) = (48, 58).
    const std::string stream = "\033%0BPU10,20PDBZ11,21,12,22,30,40AA30,50,90PR5,5PA;BR1,1,2,2,3,3\033%0A";
    PrintStreamReader r(stream);
    EXPECT_TRUE(r.errors().empty());
    // The pen position expected after the instruction has run, not before it.
    struct Want {
        const char* mnemonic;
        double x, y;
    };
    const Want want[] = {{"PU", 10, 20}, {"PD", 10, 20}, {"BZ", 30, 40}, {"AA", 40, 50},
                         {"PR", 45, 55}, {"PA", 45, 55}, {"BR", 48, 58}};
    std::vector<const PrintItem*> gl2;
    for (const PrintItem& item : r.items())
        if (item.kind == PrintItemKind::Gl2) gl2.push_back(&item);
    // The sequences that enter and leave GL/2 are PCL items, so they are filtered out and don't
    // count here.
    ASSERT_EQ(gl2.size(), std::size(want));
    for (std::size_t i = 0; i < gl2.size(); ++i) {
        EXPECT_EQ(gl2[i]->text, want[i].mnemonic);
        // The tolerance leaves room for rounding in the arc's end point.
        EXPECT_NEAR(gl2[i]->penX, want[i].x, 1e-9) << want[i].mnemonic;
        EXPECT_NEAR(gl2[i]->penY, want[i].y, 1e-9) << want[i].mnemonic;
    }
}

}  // namespace
