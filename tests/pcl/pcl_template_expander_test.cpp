/*
 * Runs templates through the expander and compares the bytes that come out. A template mixes plain
 * text with "#" hexadecimal bytes and "%" elements, whose formulas work in reverse Polish order on
 * registers A to H. The tables send their rows through checkCase, which expands each row into a
 * stream and then into a plain buffer and expects the same bytes from both. The remaining tests
 * cover the stack limit, repeated expansion, defaults, base 32 numbers, short buffers, random
 * templates and output read back by a separate parser.
 */
#include "pcl/pcl_template_expander.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pcl/pcl_stream.h"
#include "support/print_stream_reader.h"

using namespace std::string_literals;

namespace {

using Registers = std::vector<std::pair<char, int32_t>>;

// What one run gave. The flag and the bytes are kept apart because a failed run still delivers the
// text before the fault: "ab%f+%A0cd" gives the bytes "ab", a count of 2 and failed set to true.
struct Expansion {
    std::string bytes;
    int32_t count = 0;
    bool failed = false;
};

// Expands into a small stream (so the expansion crosses buffer boundaries)
// and answers what reached the sink.
Expansion expandToStream(GPclTemplateExpander& x, const char* text) {
    GPclMemorySink sink;
    // Seven bytes is shorter than many results, so elements get split between deliveries.
    // "LT1,18.75,1" has 11 bytes: "LT1,18." goes out when the eighth byte arrives, and "75,1"
    // waits for the flush.
    GPclStream* stream = pclStreamCreate(7, &sink, nullptr);
    x.setStream(stream);
    x.setTemplate(text);
    Expansion e;
    e.count = x.expand();
    e.failed = x.failed();
    // Has to come before the destroy call, which drops whatever is still buffered; without it the
    // tail of nearly any result would be missing from the sink.
    pclStreamFlush(stream);
    pclStreamDestroy(stream);
    // The stream no longer exists, so the expander must let go of its pointer: checkCase goes on
    // using the same expander for buffer mode.
    x.setStream(nullptr);
    e.bytes.assign(sink.bytes().begin(), sink.bytes().end());
    return e;
}

Expansion expandToBuffer(GPclTemplateExpander& x, const char* text, int32_t capacity) {
    // Exactly as long as the capacity the expander is told, so that a memory checker can notice a
    // write even one byte too far.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    x.setTemplate(text);
    Expansion e;
    e.count = x.expandToBuffer(buffer.data(), capacity);
    e.failed = x.failed();
    // Takes only the part that count reports as filled. The rest of the vector still holds its
    // initial zeros, which would otherwise look like output.
    e.bytes.assign(buffer.begin(), buffer.begin() + e.count);
    return e;
}

struct Case {
    // Only the pointer is kept, so the text has to outlive the Case. The table rows use string
    // literals; the stack test passes a temporary, which lives until the end of the full
    // statement.
    const char* text;
    // Registers left out keep their initial 0. In "LT1,%fA25*B/%F2,1" with A = 3 and B = 4, the
    // formula pushes 3 and 25, multiplies them to 75, pushes 4 and divides to 18.75, which "%F2"
    // writes with two decimals.
    Registers registers;
    // A std::string because output may contain zero bytes, as "%0" does. A row that expects one
    // needs the s suffix on its literal; a plain literal would be cut off at the first zero byte.
    std::string expected;
    // True for a malformed template, where expected holds just the output before the fault.
    // "x%fI%A0y" gives "x": the formula names a register after H, and the final y is never
    // written.
    bool failed = false;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it, a failing row would be printed as the raw bytes of the struct instead of its
// template.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << qvtest::printable(c.text) << '"'; }

// Both modes run on one expander, one after the other, so the second run also shows that nothing
// carries over from the first. Values left on the formula stack, a branch being skipped or an
// earlier failure must not affect the next expansion.
void checkCase(const Case& c, int base32 = 0) {
    GPclTemplateExpander x;
    x.setBase32(base32);
    for (const auto& [letter, value] : c.registers) x.setRegister(letter, value);
    Expansion s = expandToStream(x, c.text);
    EXPECT_EQ(qvtest::printable(s.bytes), qvtest::printable(c.expected));
    // Holds for failing rows as well: the count covers the bytes written before the fault, not
    // zero or an error code.
    EXPECT_EQ(s.count, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(s.failed, c.failed);
    // Larger than any result expected in the tables, so a failure here can't come from lack of
    // room and the flag can be compared with the same value as in stream mode.
    Expansion b = expandToBuffer(x, c.text, 1024);
    EXPECT_EQ(qvtest::printable(b.bytes), qvtest::printable(c.expected));
    EXPECT_EQ(b.failed, c.failed);
    // Formulas work on copies of the register values; an expansion must leave the registers as the
    // caller set them, since callers repeat templates and change only some of them.
    for (const auto& [letter, value] : c.registers) EXPECT_EQ(x.registerValue(letter), value);
    // EXPECT_EQ on two char pointers compares addresses, not text. The expander therefore has to
    // hand back the very pointer it was given.
    EXPECT_EQ(x.templateText(), c.text);
}

class TemplateLanguage : public ::testing::TestWithParam<Case> {};
// Conditions nest, and a skipped branch has to pair up the inner "%i" and "%E". In
// "%i0%sa%i1%sb%ec%Ed%ee%Ef" the outer condition is 0, so everything up to the outer "%e" is
// skipped, including the inner "%e" and "%E", and only "ef" is written.
TEST_P(TemplateLanguage, ExpandsToTheStatedBytes) { checkCase(GetParam()); }

// The worked examples, the edge cases and the rest of the language.
INSTANTIATE_TEST_SUITE_P(
    Elements, TemplateLanguage,
    ::testing::Values(
        // Worked examples.
        Case{"#1B&l%fA%A0O", {{'A', 1}}, "\x1b\x26\x6c\x31\x4f"},
        Case{"LT1,%fA25*B/%F2,1", {{'A', 3}, {'B', 4}}, "LT1,18.75,1"},
        Case{"SC%fE%A0,%fA 20000/%F7,%fF%A0,-%fB 20000/%F7,2", {{'E', 0}, {'A', 5000}, {'F', 0}, {'B', 5000}},
             "SC0,0.2500,0,-0.2500,2"},
        Case{"PE=<%fA%G0%fB%G0;", {{'A', 100}, {'B', -3}}, "PE=<\x47\xC2\xC6;"},
        Case{"%fC%I2", {{'C', 300}}, "\x01\x2C"},
        Case{"%fE%H1", {{'E', 300}}, "\x2C"},
        // Plain text, hexadecimal escapes, "%%" and "%0".
        Case{"", {}, ""},
        Case{"PCL text, with no escapes.", {}, "PCL text, with no escapes."},
        Case{"%%", {}, "%"},
        Case{"%0", {}, "\0"s},
        Case{"#00", {}, "\0"s},
        Case{"#1b", {}, "\x1b"},
        Case{"#1B", {}, "\x1b"},
        Case{"#G1", {}, "\x01"},
        Case{"#0C#ff", {}, "\x0c\xff"},
        Case{"%-12345X", {}, "%-12345X"},  // a "%" that opens no element is a byte
        Case{"50%", {}, "50%"},
        Case{"%x", {}, "%x"},
        // Format "F".
        Case{"%f12%F0", {}, "12."},
        Case{"%f1 4/%F7", {}, "0.2500"},
        Case{"%f0.99999%F2", {}, "0.99"},
        Case{"%f0 1-4/%F2", {}, "-0.25"},
        Case{"%f0 5-2/%F1", {}, "-2.5"},
        Case{"%f7 2/%F4", {}, "3.5000"},
        Case{"%f1 1000/%F3", {}, "0.001"},
        // Format "A".
        Case{"%f123%A1", {}, "123"},
        Case{"%f5%A3", {}, "005"},
        Case{"%f0 5-%A3", {}, "0-5"},
        Case{"%f0 5-%A0", {}, "-5"},
        Case{"%f5%A8", {}, ""},
        Case{"%f5%A9", {}, ""},
        Case{"%fA%A0", {{'A', INT32_MIN}}, "-2147483648"},
        // Format "G".
        Case{"%f0%G0", {}, "\xBF"},
        Case{"%f31%G0", {}, "\xFD"},
        Case{"%f32%G0", {}, "\x3F\xC0"},
        Case{"%f0 1-%G0", {}, "\xC2"},
        Case{"%f1 2/%G1", {}, "\xC1"},
        // Formats "I", "H" and other letters.
        Case{"%fA%I0", {{'A', 0x102030}}, "\x00\x10\x20\x30"s},
        Case{"%fA%H0", {{'A', 0x102030}}, "\x30\x20\x10\x00"s},
        Case{"%fA%I3", {{'A', 0x102030}}, "\x10\x20\x30"},
        Case{"%fA%I5", {{'A', 0x102030}}, ""},
        Case{"%fA%Q2", {{'A', 0x102030}}, "\x30\x20"},
        Case{"%f0 1-%I2", {}, "\xFF\xFF"},
        // Conditions.
        Case{"%i0%sx%ey%E", {}, "y"},
        Case{"%i1%sx%ey%E", {}, "x"},
        Case{"%i0%sx%Emore", {}, ""},
        Case{"%i1%sx%Emore", {}, "xmore"},
        Case{"%i1%sa%i0%sb%ec%Ed%ee%Ef", {}, "acdf"},
        Case{"%i0%sa%i1%sb%ec%Ed%ee%Ef", {}, "ef"},
        Case{"%i0%s%%e%ey%E", {}, "y"},
        Case{"a%eb%Ec", {}, "ac"},
        Case{"%iA%A0:%eno%E", {{'A', 3}}, "3:"},
        Case{"%iA%A0:%eno%E", {{'A', 0}}, "0no"},
        Case{"%iA 2/%s<%e>=%E", {{'A', 1}}, ">="},  // 0.5 is 0 as an integer
        // The direct form.
        Case{"%A%A0", {{'A', 7}}, "7"},
        Case{"%12%A3", {}, "012"},
        Case{"%B%F2", {{'B', 3}}, "3.00"},
        Case{"%A%s1", {{'A', 0x41}}, "A"},  // no silent format here: little-endian
        Case{"%H%G0", {{'H', 1}}, "\xC1"},
        // Operators, literals and separators.
        Case{"%fAB<%A0%fAB>%A0%fAB=%A0", {{'A', 1}, {'B', 2}}, "100"},
        Case{"%fAB=%A0", {{'A', 2}, {'B', 2}}, "1"},
        Case{"%f0!%A0%f5!%A0", {}, "10"},
        Case{"%f7 2/i%F1", {}, "3.0"},
        Case{"%f0 7-2/i%F1", {}, "-3.0"},
        Case{"%f1.5 2*%A0", {}, "3"},
        Case{"%f20000%A0", {}, "20000"},
        Case{"%f1 2%A0%f%A0", {}, "21"},  // values left on the stack stay for the next formula
        // Division by zero yields 0.
        Case{"%fA0/%A0", {{'A', 5}}, "0"},
        Case{"%f1 0/%F2", {}, "0.00"},
        Case{"%f0 0/%G0", {}, "\xBF"}));

// A malformed template expands to nothing more and reports failure.
INSTANTIATE_TEST_SUITE_P(
    Malformed, TemplateLanguage,
    ::testing::Values(Case{"ab%f+%A0cd", {}, "ab", true},           // pop from the empty stack
                      Case{"%f%A0", {}, "", true},                  // nothing to pop at the closing "%"
                      Case{"%f1 2+%A0%f+%A0x", {}, "3", true},      // the second formula starts empty
                      Case{"%f!%A0", {}, "", true},
                      Case{"%fi%A0", {}, "", true},
                      Case{"x%fI%A0y", {}, "x", true},              // register after H
                      Case{"%Z%A0", {}, "", true},
                      Case{"%fA", {}, "", true},                    // no closing "%"
                      Case{"a%fA 1+", {}, "a", true},
                      Case{"%fA%", {}, "", true},                   // no format
                      Case{"%fA%A", {}, "", true},                  // no digit
                      Case{"%fA%Ax", {}, "", true},
                      Case{"%fA%5", {}, "", true},                  // no format letter
                      Case{"%A", {}, "", true},
                      Case{"%A%", {}, "", true},
                      Case{"%12", {}, "", true},
                      Case{"#1", {}, "", true},                     // escape cut short
                      Case{"a#", {}, "a", true}));

// Every template of the PCL 5e generator that takes only registers, with
// register values chosen for the case and the bytes the command means.
INSTANTIATE_TEST_SUITE_P(
    GeneratorTemplates, TemplateLanguage,
    ::testing::Values(
        // Job and page frame.
        Case{"#1BE#1B*l1R#1B&u%fA%A0D#1B*t%fA%A0R", {{'A', 600}}, "\033E\033*l1R\033&u600D\033*t600R"},
        Case{"#1BE#1B&u%fA%A0D#1B*t%fA%A0R", {{'A', 300}}, "\033E\033&u300D\033*t300R"},
        Case{"#1B*o%fA%A0M", {{'A', 2}}, "\033*o2M"},
        Case{"#1B&b%fA%A0F", {{'A', 1}}, "\033&b1F"},
        Case{"#1B&l%fA%A0O", {{'A', 3}}, "\033&l3O"},
        Case{"#1B&l%fA%A0S", {{'A', 2}}, "\033&l2S"},
        Case{"#1B&l%fA%A0H", {{'A', 7}}, "\033&l7H"},
        Case{"#1B&l%fA%A0M", {{'A', 3}}, "\033&l3M"},
        Case{"#1B&n%fA%A0Wd", {{'A', 6}}, "\033&n6Wd"},
        Case{"#1B&a0P", {}, "\033&a0P"},
        Case{"#1B&l101A", {}, "\033&l101A"},
        // Custom size: (A * 720 + C - 1) / C decipoints, rounded up.
        Case{"#1B&f%fA720*C+1-C/%A0i%fB720*D+1-D/%A0J", {{'A', 1001}, {'B', 1000}, {'C', 600}, {'D', 600}},
             "\033&f1202i1200J"},
        Case{"#1B&f%fB%A0f%fA%A0G#1B&l%fC%A0u%fD%A0Z", {{'A', 100}, {'B', 200}, {'C', -12}, {'D', 30}},
             "\033&f200f100G\033&l-12u30Z"},
        Case{"#1B&l0u0Z", {}, "\033&l0u0Z"},
        Case{"#1B&l0E", {}, "\033&l0E"},
        Case{"#1B*pR", {}, "\033*pR"},
        Case{"#1B&a10W%fF%I2%fG%I2%fA%I1#00%fB720*D/%I2%fC720*E/%I2#1B&l0E#1B&a0L",
             {{'F', 100}, {'G', 50}, {'A', 0}, {'B', 5100}, {'D', 600}, {'C', 6600}, {'E', 600}},
             "\033&a10W\x00\x64\x00\x32\x00\x00\x17\xE8\x1E\xF0\033&l0E\033&a0L"s},
        Case{"#1B*c%fA720*C+1-C/%A0x%fB720*D+1-D/%A0Y", {{'A', 1001}, {'B', 1000}, {'C', 600}, {'D', 600}},
             "\033*c1202x1200Y"},
        Case{"#1B*c0T#1B&l1C#1B&l17E", {}, "\033*c0T\033&l1C\033&l17E"},
        Case{"#1B*c0T", {}, "\033*c0T"},
        Case{"#1B&l-%fA%A0Z", {{'A', 5}}, "\033&l-5Z"},
        Case{"#1B&l%fA%A0X#0C", {{'A', 2}}, "\033&l2X\x0c"},
        // GL/2 frame and attributes.
        Case{"#1B%%B", {}, "\033%B"},
        Case{"#1B%%0A", {}, "\033%0A"},
        Case{"SC0,%f1016A/1 10000/+%F6,0,-%f1016B/1 10000/+%F6,2", {{'A', 600}, {'B', 600}},
             "SC0,1.6934,0,-1.6934,2"},
        Case{"SC0,%f1016A/1 10000/+%F6,0,-%f1016B/1 10000/+%F6,2", {{'A', 300}, {'B', 300}},
             "SC0,3.3867,0,-3.3867,2"},
        Case{"WUAC%fC%A0,%fD%A0SP1PP1PW0TD1IW", {{'C', 17}, {'D', 4}}, "WUAC17,4SP1PP1PW0TD1IW"},
        Case{"WUAC%fC%A0,%fD%A0SP1PW0TD1IW", {{'C', 1}, {'D', 4}}, "WUAC1,4SP1PW0TD1IW"},
        Case{"MC1,%fA%A0", {{'A', 252}}, "MC1,252"},
        Case{"TR%fB%A0", {{'B', 0}}, "TR0"},
        Case{"IW%fC1-%A0,%fD1-%A0,%fE%A0,%fF%A0", {{'C', 1}, {'D', 1}, {'E', 4999}, {'F', 6599}},
             "IW0,0,4999,6599"},
        Case{"#1B*l%fA%A0O", {{'A', 252}}, "\033*l252O"},
        Case{"#1B*v%f1B-%A0N", {{'B', 1}}, "\033*v0N"},
        Case{"#1B*v%f1C-%A0O", {{'C', 0}}, "\033*v1O"},
        Case{"#1B&p%fE%A0S", {{'E', 2}}, "\033&p2S"},
        Case{"PW%fA24/1 1000/+%F3", {{'A', 2}}, "PW0.084"},
        Case{"PW%fA24/1 1000/+%F3", {{'A', 13}}, "PW0.542"},
        Case{"RO%fA%A0", {{'A', 90}}, "RO90"},
        Case{",%fA%A0", {{'A', 5}}, ",5"},
        Case{"LA1,%fA%A0", {{'A', 4}}, "LA1,4"},
        Case{"LA2,%fA%A0", {{'A', 6}}, "LA2,6"},
        Case{"LA2,1,3,%fA%A0", {{'A', 10}}, "LA2,1,3,10"},
        Case{"#1B*p%fA%A0x%fB%A0Y", {{'A', 100}, {'B', 200}}, "\033*p100x200Y"},
        Case{"#1B*p%fA%A0X", {{'A', 100}}, "\033*p100X"},
        Case{"#1B*p%fA%A0Y", {{'A', 200}}, "\033*p200Y"},
        Case{"#1B&a%fA%A0P", {{'A', 90}}, "\033&a90P"},
        // GL/2 drawing.
        Case{"PU%fA%A0,%fB%A0", {{'A', 10}, {'B', 20}}, "PU10,20"},
        Case{"PD%fA%A0,%fB%A0", {{'A', 10}, {'B', -20}}, "PD10,-20"},
        Case{"PD%fA%A0,%fB%A0PD", {{'A', 10}, {'B', 20}}, "PD10,20PD"},
        Case{"%fA%A0,%fB%A0,", {{'A', 10}, {'B', 20}}, "10,20,"},
        Case{"%fA%A0,%fB%A0", {{'A', 10}, {'B', 20}}, "10,20"},
        Case{"FP%fA%A0", {{'A', 1}}, "FP1"},
        Case{"%fA%G0%fB%G0", {{'A', 1}, {'B', -1}}, "\xC1\xC2"},
        Case{"%fA%G0%fB%G0;", {{'A', 1}, {'B', -1}}, "\xC1\xC2;"},
        Case{"PE%fC%G0%f0%G0%f0%G0%fD%G0%f0C-%G0%f0%G0%f0%G0%f0D-%G0;", {{'C', 10}, {'D', 20}},
             "PE\xD3\xBF\xBF\xE7\xD4\xBF\xBF\xE8;"},
        Case{"PU%fA%A0,%fB%A0RQ%fC%A0,%fD%A0", {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}}, "PU1,2RQ3,4"},
        Case{"PU%fA%A0,%fB%A0RR%fC%A0,%fD%A0", {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}}, "PU1,2RR3,4"},
        Case{"IWPU%fA%A0,%fB%A0RQ%fC%A0,%fD%A0", {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}}, "IWPU1,2RQ3,4"},
        Case{"IWPU%fA%A0,%fB%A0RR%fC%A0,%fD%A0", {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}}, "IWPU1,2RR3,4"},
        Case{"PU%fA%A0,%fB%A0RR%fC%A0,%f190D/%F1", {{'A', 0}, {'B', 5}, {'C', 100}, {'D', 100}},
             "PU0,5RR100,1.9"},
        Case{"PU%fA%A0,%fB%A0RR%fC%A0,%f190D/%F1", {{'A', 0}, {'B', 5}, {'C', 100}, {'D', 0}},
             "PU0,5RR100,0.0"},  // a zero scale divides to 0
        Case{"PU%fAE+%A0,%fB%A0", {{'A', 100}, {'B', 200}, {'E', 10}}, "PU110,200"},
        Case{"PD%fCE-%A0,%fB%A0AA%fCE-%A0,%fBF+%A0,90PD%fC%A0,%fDF-%A0AA%fCE-%A0,%fDF-%A0,90PD%fAE+%A0,%fD%A0"
             "AA%fAE+%A0,%fDF-%A0,90PD%fA%A0,%fBF+%A0AA%fAE+%A0,%fBF+%A0,90PD%fCE-%A0,%fB%A0",
             {{'A', 100}, {'B', 200}, {'C', 300}, {'D', 400}, {'E', 10}, {'F', 10}},
             "PD290,200AA290,210,90PD300,390AA290,390,90PD110,400AA110,390,90PD100,210AA110,210,90PD290,200"},
        Case{"PD%fCE-%A0,%fB%A0BZ%fCE0.46*-%A0,%fB%A0,%fC%A0,%fBF0.46*+%A0,%fC%A0,%fBF+%A0PD%fC%A0,%fDF-%A0"
             "BZ%fC%A0,%fDF0.46*-%A0,%fCE0.46*-%A0,%fD%A0,%fCE-%A0,%fD%A0PD%fAE+%A0,%fD%A0BZ%fAE0.46*+%A0,"
             "%fD%A0,%fA%A0,%fDF0.46*-%A0,%fA%A0,%fDF-%A0PD%fA%A0,%fBF+%A0BZ%fA%A0,%fBF0.46*+%A0,"
             "%fAE0.46*+%A0,%fB%A0,%fAE+%A0,%fB%A0PD%fCE-%A0,%fB%A0",
             {{'A', 100}, {'B', 200}, {'C', 300}, {'D', 400}, {'E', 10}, {'F', 30}},
             "PD290,200BZ295,200,300,213,300,230PD300,370BZ300,386,295,400,290,400PD110,400"
             "BZ104,400,100,386,100,370PD100,230BZ100,213,104,200,110,200PD290,200"},
        // Raster, palettes and patterns.
        Case{"#1B&p%fA%A0i6c%fA%A0S#1B*v6W%fB%I1", {{'A', 3}, {'B', 2}}, "\033&p3i6c3S\033*v6W\x02"},
        Case{"#03#08#08#08#08", {}, "\x03\x08\x08\x08\x08"},
        Case{"#01#01#08#08#08", {}, "\x01\x01\x08\x08\x08"},
        Case{"#01#04#08#08#08", {}, "\x01\x04\x08\x08\x08"},
        Case{"#01#08#08#08#08", {}, "\x01\x08\x08\x08\x08"},
        Case{"#1B*o3W#06#04%fC%I1#1B*t%fD%A0J", {{'C', 1}, {'D', 3}}, "\033*o3W\x06\x04\x01\033*t3J"},
        Case{"#1B*t%f720D*A/%F1h%f720E*A/%F1V#1B*r%fB%A0s%fC%A0t3A",
             {{'A', 600}, {'D', 600}, {'E', 300}, {'B', 100}, {'C', 50}}, "\033*t720.0h360.0V\033*r100s50t3A"},
        Case{"#1B*r%fB%A0s%fC%A0t1A", {{'B', 100}, {'C', 50}}, "\033*r100s50t1A"},
        Case{"#1B*r%fB%A0s1A", {{'B', 100}}, "\033*r100s1A"},
        Case{"#1B*b%fA%A0W", {{'A', 123}}, "\033*b123W"},
        Case{"#1B*b2M", {}, "\033*b2M"},
        Case{"#1B*b3M", {}, "\033*b3M"},
        Case{"#1B*b5M", {}, "\033*b5M"},
        Case{"#1B*rC", {}, "\033*rC"},
        Case{"#1B*r0F", {}, "\033*r0F"},
        Case{"#1B*v6W", {}, "\033*v6W"},
        Case{"#1B&b1M", {}, "\033&b1M"},
        Case{"#1b*c%fA%A0G#1b*c%fBE*7+8/iC*8+%A0W#01#00%fE%H1#00%fC%I2%fB%I2",
             {{'A', 5}, {'B', 10}, {'E', 8}, {'C', 3}}, "\033*c5G\033*c38W\x01\x00\x08\x00\x00\x03\x00\x0a"s},
        Case{"#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fD%I2",
             {{'A', 1}, {'B', 16}, {'C', 16}, {'D', 600}},
             "\033*c1G\033*c44W\x14\x00\x01\x00\x00\x10\x00\x10\x02\x58\x02\x58"s},
        // Pens, brushes and colours.
        Case{"#1B*c%fA%A0G#1B*v4T", {{'A', 7}}, "\033*c7G\033*v4T"},
        Case{"#1B*v0T", {}, "\033*v0T"},
        Case{"#1B*v1T", {}, "\033*v1T"},
        Case{"#1B*v0O#1B*v1O#1B*v0N#1B*v1N", {}, "\033*v0O\033*v1O\033*v0N\033*v1N"},
        Case{"SV22,%fA%A0", {{'A', 7}}, "SV22,7"},
        Case{"SV1,%fA%A0", {{'A', 100}}, "SV1,100"},
        Case{"SP%fE%A0", {{'E', 1}}, "SP1"},
        Case{"FT%fE%A0", {{'E', 22}}, "FT22"},
        Case{",%fA%A0CF2", {{'A', 7}}, ",7CF2"},
        Case{"PC%fD%A0,%fA%A0,%fB%A0,%fC%A0", {{'D', 1}, {'A', 255}, {'B', 128}, {'C', 0}}, "PC1,255,128,0"},
        Case{"#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I", {{'A', 255}, {'B', 0}, {'C', 0}, {'D', 2}}, "\033*v255a0b0c2I"},
        Case{"#1B*v0T#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I#1B*v%fD%A0S", {{'A', 255}, {'B', 0}, {'C', 0}, {'D', 2}},
             "\033*v0T\033*v255a0b0c2I\033*v2S"},
        // Text and fonts: heights in quarter points, pitch from the width.
        Case{"#1B(%fA%A0X", {{'A', 1001}}, "\033(1001X"},
        Case{"#1B&c%fA%A0T", {{'A', 0}}, "\033&c0T"},
        Case{"#1B*c%fA%A0d2F", {{'A', 1005}}, "\033*c1005d2F"},
        Case{"#1B*c%fA%A0D", {{'A', 1001}}, "\033*c1001D"},
        Case{"#1B*c%fA%A0E", {{'A', 65}}, "\033*c65E"},
        Case{"#1B)s%fA%A0W", {{'A', 68}}, "\033)s68W"},
        Case{"#1B(s%fA%A0W", {{'A', 16400}}, "\033(s16400W"},
        Case{"#1B(s1p%f25 2/A+25/i25*100/%F2V", {{'A', 1200}}, "\033(s1p12.00V"},
        Case{"#1B(s1p%f25 2/A+25/i25*100/%F2V", {{'A', 1213}}, "\033(s1p12.25V"},
        Case{"#1B(s0p%fAB/%F2h%f25 2/C+25/i25*100/%F2V", {{'A', 600}, {'B', 60}, {'C', 1200}},
             "\033(s0p10.00h12.00V"},
        Case{"#1B(s0p%fAB/%F2h%f25 2/C+25/i25*100/%F2V", {{'A', 600}, {'B', 0}, {'C', 1200}},
             "\033(s0p0.00h12.00V"},  // average width 0: no division by zero
        Case{"#1B(s%f12000 25 2/A+25/i25*/%F2h%f25 2/A+25/i25*100/%F2V", {{'A', 1200}}, "\033(s10.00h12.00V"},
        Case{"#1B(s%f12000 25 2/A+25/i25*/%F2h%f25 2/A+25/i25*100/%F2V", {{'A', 0}}, "\033(s0.00h0.00V"},
        Case{"#1B&n%fD1+%A0W%0", {{'D', 5}}, "\033&n6W\0"s},
        Case{"#1B&n%fD1+%A0W#01", {{'D', 5}}, "\033&n6W\x01"},
        Case{"#1B&n%fD1+%A0W#02", {{'D', 5}}, "\033&n6W\x02"},
        Case{"SD4,%f25 2/A+25/i25*100/%F2", {{'A', 1200}}, "SD4,12.00"},
        Case{"FI%fA%A0", {{'A', 1001}}, "FI1001"},
        Case{"DI%fA%A0,%fB%A0", {{'A', 0}, {'B', 2}}, "DI0,2"},
        Case{"%fA%A0", {{'A', -42}}, "-42"},
        Case{"#1B*l1R", {}, "\033*l1R"},
        // The replacements of "#HEIGHT" and "#WIDTH"/"#PITCH" in printer-font selection strings.
        Case{"%f25 2/A+25/i25*100/%F2", {{'A', 1000}}, "10.00"},
        Case{"%f12000 25 2/A+25/i25*/%F2", {{'A', 1000}}, "12.00"}));

TEST(TemplateExpander, HundredValuesFitTheStackAndTheHundredAndFirstFails) {
    std::string hundred = "%f";
    // The space ends each number; without it the digits would run together into one long literal
    // and push a single value.
    for (int i = 0; i < 100; ++i) hundred += "1 ";
    // "%A0" pops one value and leaves 99 on the stack when the template ends. checkCase expands it
    // twice, so the second run would overflow unless each expansion starts with an empty stack.
    checkCase(Case{(hundred + "%A0").c_str(), {}, "1"});
    // The push that has no room ends the expansion before "%A0" is reached, so no digit is written
    // at all.
    checkCase(Case{(hundred + "1%A0").c_str(), {}, "", true});
}

TEST(TemplateExpander, RepeatsTheSameTemplateWithNewRegisters) {
    GPclTemplateExpander x;
    GPclMemorySink sink;
    GPclStream* stream = pclStreamCreate(pcl::kGeneratorStreamSize, &sink, nullptr);
    x.setStream(stream);
    x.setTemplate("PU%fA%A0,%fB%A0;");
    x.setRegister('A', 1);
    x.setRegister('B', 2);
    EXPECT_EQ(x.expand(), 6);
    // Only A changes. The template and B = 2 stay set from before, so a call without arguments now
    // writes "PU-30,2;", which is 8 bytes.
    x.setRegister('A', -30);
    EXPECT_EQ(x.expand(), 8);
    // Repeats the size of the latest expansion; a running sum would be 14 by now.
    EXPECT_EQ(x.count(), 8);
    // The text given here is expanded for this call in place of the one set earlier. "#1B" becomes
    // one escape byte, which makes 4 bytes with "*rC".
    EXPECT_EQ(x.expand("#1B*rC"), 4);
    pclStreamFlush(stream);
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), "PU1,2;PU-30,2;\033*rC");
    // The stream's total is the running sum that count is not: 6 + 8 + 4. The flush before it does
    // not reset it.
    EXPECT_EQ(pclStreamDestroy(stream), 18u);
}

TEST(TemplateExpander, DefaultsAndRegisterLetters) {
    GPclTemplateExpander x;
    EXPECT_EQ(x.templateText(), nullptr);
    EXPECT_EQ(x.base32(), 0);
    EXPECT_EQ(x.count(), 0);
    // There is no stream here either, so an expander on which nothing has been set must return 0
    // without touching one.
    EXPECT_EQ(x.expand(), 0);  // no template: nothing
    for (char r = 'A'; r <= 'H'; ++r) EXPECT_EQ(x.registerValue(r), 0);
    x.setRegister('I', 5);     // no such register: ignored
    // An unknown letter reads as 0, the same as an unset register, so the return value alone can't
    // tell a caller that the letter was refused.
    EXPECT_EQ(x.registerValue('I'), 0);
    x.setRegister('H', -9);
    EXPECT_EQ(x.registerValue('H'), -9);
}

// "%G" writes the number form of the HP-GL/2 PE command: the magnitude doubled, plus 1 for a
// negative value, cut into digits with the lowest first. Digits before the last start at 63. With
// base 32 a digit holds 5 bits and the last one starts at 95, which keeps every byte below 128; in
// base 64 it holds 6 bits and the last one starts at 191.
TEST(TemplateExpander, Base32EncodedNumbers) {
    // 100 -> w 200: 200 mod 32 = 8 (byte 71), then 6 + 95; -3 -> w 7: 7 + 95.
    checkCase(Case{"%fA%G0%fB%G0", {{'A', 100}, {'B', -3}}, "\x47\x65\x66"}, 1);
    // 31 doubles to 62, which is 30 + 1 * 32, so it takes two bytes: 30 + 63 = 93 and 1 + 95 = 96.
    // In base 64 the same value fits in one byte. The 0 is a last digit on its own, 95.
    checkCase(Case{"%f31%G0%f0%G0", {}, "\x5D\x60\x5F"}, 1);
}

TEST(TemplateExpander, BufferModeNeverWritesPastCapacity) {
    GPclTemplateExpander x;
    // Plain text is cut at the capacity rather than refused as a whole, so the caller gets the
    // first 3 bytes and has to look at failed to learn that more was due.
    Expansion e = expandToBuffer(x, "abcdef", 3);
    EXPECT_EQ(e.bytes, "abc");
    EXPECT_TRUE(e.failed);
    // A number goes in whole or not at all.
    x.setRegister('A', 1234);
    // After "ab" only 2 bytes are free and "1234" needs 4. Writing "12" would produce a valid but
    // wrong number, so none of its digits may appear.
    e = expandToBuffer(x, "ab%fA%A0", 4);
    EXPECT_EQ(e.bytes, "ab");
    EXPECT_TRUE(e.failed);
    // An exact fit is a success: 2 bytes of text and 4 digits use up all 6, and no room is needed
    // for a terminating zero.
    e = expandToBuffer(x, "ab%fA%A0", 6);
    EXPECT_EQ(e.bytes, "ab1234");
    EXPECT_FALSE(e.failed);
    // The template is still the one set by the helper, so there is text to write. With a null
    // buffer the stated capacity of 100 counts for nothing.
    EXPECT_EQ(x.expandToBuffer(nullptr, 100), 0);
    EXPECT_TRUE(x.failed());   // no buffer: the first byte does not fit...
    x.setTemplate("");
    EXPECT_EQ(x.expandToBuffer(nullptr, 0), 0);
    EXPECT_FALSE(x.failed());  // ...but an empty template needs no room
}

// Random templates over the language's characters, with extreme registers:
// no crash, no access outside the buffers, and both modes agree.
TEST(TemplateExpander, RandomTemplatesNeverMisbehave) {
    // Repeated characters raise their odds. The many "%" signs, with the doubled "#", "f" and "i",
    // make elements, escapes and conditions common enough to go beyond plain text.
    static const char kAlphabet[] = "%%%%%%##ffiiEeAABCHIZs0123456789..+-*/<=>! GFQ;";
    // The largest and smallest 32-bit values strain negation, doubling and conversion back to
    // integers, while 0 leads to divisions by zero.
    const int32_t extremes[] = {0, 1, -1, 7, 255, 65536, -100000, INT32_MAX, INT32_MIN};
    // The seed is fixed and the C++ standard defines the sequence of this generator, so each run
    // tries the same templates and a failure can be repeated.
    std::mt19937 random(20240611u);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string text;
        int length = static_cast<int>(random() % 48);
        // The "- 1" leaves out the literal's terminating zero. No zero byte can get into text this
        // way, so c_str() passes on the whole template.
        for (int i = 0; i < length; ++i) text += kAlphabet[random() % (sizeof kAlphabet - 1)];
        GPclTemplateExpander x;
        x.setBase32(static_cast<int32_t>(random() % 2));
        for (char r = 'A'; r <= 'H'; ++r) x.setRegister(r, extremes[random() % std::size(extremes)]);

        Expansion s = expandToStream(x, text.c_str());
        // Must hold for malformed templates too: whatever was counted was also delivered, even
        // when the expansion stopped halfway.
        ASSERT_EQ(s.count, static_cast<int32_t>(s.bytes.size())) << text;
        // Ranges from 0 to 63, so some buffers can take nothing, some cut the output short and
        // some have room to spare.
        int32_t capacity = static_cast<int32_t>(random() % 64);
        Expansion b = expandToBuffer(x, text.c_str(), capacity);
        ASSERT_LE(b.count, capacity) << text;
        // Whether or not the buffer run failed, its bytes must be the beginning of the stream
        // output. A buffer result longer than the stream's would also make compare return nonzero.
        ASSERT_EQ(s.bytes.compare(0, b.bytes.size(), b.bytes), 0) << text;
        // The check goes one way only. A buffer run that succeeds proves that the template is well
        // formed, so the stream run must have succeeded too; a buffer run may fail just for lack
        // of room while the stream run goes through.
        if (!b.failed) {
            ASSERT_EQ(b.bytes, s.bytes) << text;
            ASSERT_FALSE(s.failed) << text;
        }
    }
}

// What the expander writes reads back through the independent stream reader.
TEST(TemplateExpander, PageFrameReadsBack) {
    GPclTemplateExpander x;
    GPclMemorySink sink;
    GPclStream* stream = pclStreamCreate(pcl::kGeneratorStreamSize, &sink, nullptr);
    x.setStream(stream);
    x.setRegister('A', 600);
    x.expand("#1BE#1B*l1R#1B&u%fA%A0D#1B*t%fA%A0R");
    // A is reused for unrelated values from here on, so each assignment has to stand directly
    // before the expansion that reads it: 600 was the resolution, 1 is the orientation.
    x.setRegister('A', 1);
    x.expand("#1B&l%fA%A0O");
    // "%%" writes a single "%", giving the PCL command that switches to HP-GL/2. The PE command
    // has to come between this and "%0A", which returns to PCL, or the reader would not take it as
    // HP-GL/2.
    x.expand("#1B%%B");
    x.setRegister('A', 100);
    x.setRegister('B', -3);
    // "=" marks the coordinates as absolute and "<" lifts the pen for the move. 100 becomes the
    // bytes 0x47 0xC2 and -3 becomes 0xC6, which the reader has to decode back to the same pair.
    x.expand("PE=<%fA%G0%fB%G0;");
    x.expand("#1B%%0A");
    x.setRegister('A', 2);
    x.expand("#1B&l%fA%A0X#0C");
    // The whole page is shorter than what the sink may have seen so far, since bytes wait in the
    // buffer; they must go out before destroying the stream drops them.
    pclStreamFlush(stream);
    pclStreamDestroy(stream);

    qvtest::PrintStreamReader reader(sink.bytes());
    EXPECT_TRUE(reader.errors().empty());
    // The reader lists commands without their numbers, so "*l1R" appears as "*lR" and "%0A" as
    // "%A". The values are checked separately below, and the PE command is absent because it is
    // not a PCL item.
    EXPECT_EQ(reader.texts(qvtest::PrintItemKind::Pcl),
              (std::vector<std::string>{"E", "*lR", "&uD", "*tR", "&lO", "%B", "%A", "&lX"}));
    EXPECT_EQ(reader.pclValues("&uD"), std::vector<double>{600});
    EXPECT_EQ(reader.pclValues("&lX"), std::vector<double>{2});
    auto pe = reader.find(qvtest::PrintItemKind::Gl2, "PE");
    ASSERT_EQ(pe.size(), 1u);
    // One coordinate pair is expected. Had the encoded digits been split wrongly, the reader would
    // have found a different number of points or other values.
    ASSERT_EQ(pe[0]->pe.size(), 1u);
    EXPECT_EQ(pe[0]->pe[0].x, 100);
    EXPECT_EQ(pe[0]->pe[0].y, -3);
    EXPECT_TRUE(pe[0]->pe[0].absolute);
    EXPECT_TRUE(pe[0]->pe[0].penUp);
    // The form feed from "#0C" is a control byte of its own and not part of the "&l2X" before it,
    // so it is counted here rather than in the PCL list.
    EXPECT_EQ(reader.count(qvtest::PrintItemKind::Control, "\x0c"), 1u);
}

}  // namespace
