// The PostScript encodings against their edge cases and against decoders
// that are not ours (Python's base64 for ASCII85, the test-side TBCP undo).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "postscript/pslib_encode.h"
#include "support/ghostscript_check.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pslib_encode_test {

using namespace postscript;

namespace {

// Takes ints so that values above 0x7F can be listed without a cast at each call. The string grows
// by one character per value, so a zero byte counts like any other and does not end it.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += char(b);
    return out;
}

// Borrows the string's own storage: the pointer holds only while the string lives unchanged. The
// length travels separately, because the data may contain zero bytes.
const uint8_t* raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string tbcp(const std::string& in) {
    std::string out;
    appendTbcp(raw(in), in.size(), out);
    return out;
}

// Encodes the list in one write. finish() is what brings out a last group of fewer than four
// bytes, so without it a85({0xFF}) would miss its two characters. The "<~" and "~>" marks are not
// part of this result.
std::string a85(std::initializer_list<int> list) {
    const std::string in = bytes(list);
    Ascii85Encoder encoder;
    std::string out;
    encoder.write(raw(in), in.size(), out);
    encoder.finish(out);
    return out;
}

std::string real(double v) {
    std::string out;
    appendReal(v, out);
    return out;
}

// The counterpart of real() for the form that keeps a column for the sign: 12 gives " 12 " here
// and "12 " there.
std::string padded(double v) {
    std::string out;
    appendRealPadded(v, out);
    return out;
}

// The system's Python first: it starts much faster than a version shim.
std::string python3() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a small Python program on `input` and answers what it printed.
std::string python(const std::string& program, const std::string& input) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qva85XXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::filesystem::path in = std::filesystem::path(dir) / "in";
    const std::filesystem::path script = std::filesystem::path(dir) / "check.py";
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before Python opens it; the same holds for the script below.
    std::ofstream(in, std::ios::binary).write(input.data(), std::streamsize(input.size()));
    std::ofstream(script) << program;
    std::string out;
    // Standard error joins standard output, so a Python traceback ends up in the returned text and
    // from there in the test's failure message.
    const std::string command = "'" + python3() + "' '" + script.string() + "' '" + in.string() + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    // pclose has already waited for the child, so nothing reads the two files any more when the
    // directory goes.
    std::filesystem::remove_all(dir);
    return out;
}

// Imports base64 instead of only starting the interpreter, since the decoding script needs that
// module. A missing interpreter gives a nonzero status as well, and the test is then skipped.
bool havePython() { return std::system((python3() + " -c 'import base64' >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

TEST(PostScriptEncode, TbcpQuotesTheNineControlBytesOnly) {
    // A quoted byte becomes 0x01 followed by the byte XOR 0x40: 0x04 gives 0x44, and 0x1B gives
    // 0x5B.
    EXPECT_EQ(tbcp(bytes({0x04})), bytes({0x01, 0x44}));
    EXPECT_EQ(tbcp(bytes({0x1B})), bytes({0x01, 0x5B}));
    EXPECT_EQ(tbcp(bytes({0x02, 0x7F, 0x00, 0x80})), bytes({0x02, 0x7F, 0x00, 0x80}));
    // The count and the list below work together: nine listed bytes are quoted and the total is
    // nine, so no tenth byte can be.
    int quoted = 0;
    for (int b = 0; b < 256; ++b) quoted += tbcpQuoted(uint8_t(b)) ? 1 : 0;
    EXPECT_EQ(quoted, 9);
    for (int b : {0x01, 0x03, 0x04, 0x05, 0x11, 0x13, 0x14, 0x1B, 0x1C}) EXPECT_TRUE(tbcpQuoted(uint8_t(b))) << b;
}

TEST(PostScriptEncode, TbcpOfEveryByteIsUndoneAndCarriesNoControlByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    // Two runs of all 256 values also put 0xFF directly before 0x00 at the seam. With nine quoted
    // bytes in a run, 512 bytes become 530.
    const std::string quoted = tbcp(all + all);
    EXPECT_EQ(qvtest::untbcp(quoted), all + all);
    for (size_t i = 0; i < quoted.size(); ++i) {
        // The prefix 0x01 is itself one of the nine, so it is stepped over together with the byte
        // it introduces. What is left stands unprefixed and must not be a control byte.
        if (quoted[i] == 0x01) {
            ++i;
            continue;
        }
        EXPECT_FALSE(tbcpQuoted(uint8_t(quoted[i]))) << i;
    }
}

TEST(PostScriptEncode, Ascii85EdgeCases) {
    EXPECT_EQ(a85({0, 0, 0, 0}), "z");
    // The group is one big-endian number written as five base-85 digits counted from "!". The
    // value 1 has digits 0 0 0 0 1, hence four "!" and then the next character, a double quote.
    EXPECT_EQ(a85({0, 0, 0, 1}), "!!!!\"");
    // A lone byte is filled up with zeros to 0xFF000000, whose first two digits are both 81, the
    // letter r. Only those two are written: n bytes give n + 1 characters.
    EXPECT_EQ(a85({0xFF}), "rr");
    EXPECT_EQ(a85({0, 0}), "!!!");  // a partial zero group is never "z"
    EXPECT_EQ(a85({0xFF, 0xFF, 0xFF, 0xFF}), "s8W-!");
    // A block in two calls continues the waiting group.
    Ascii85Encoder encoder;
    std::string out;
    const std::string first = bytes({0, 0}), second = bytes({0, 1});
    encoder.write(raw(first), first.size(), out);
    // Two bytes do not fill a group, so they wait in the encoder and nothing is written yet.
    EXPECT_EQ(out, "");
    encoder.write(raw(second), second.size(), out);
    encoder.finish(out);
    EXPECT_EQ(out, "!!!!\"");
}

TEST(PostScriptEncode, Ascii85BreaksLinesAfterTheGroupReachingSixtyFive) {
    // The fill byte must not be zero: a zero group would shrink to a single "z" and the count of
    // 65 would be off.
    std::string in(4 * 13, '\x55');  // 13 groups of five characters: 65
    Ascii85Encoder encoder;
    std::string out;
    encoder.write(raw(in), in.size(), out);
    // 65 characters and a line end make 67. finish() has not run, so the break must come from
    // write() itself. The assertion stops the test first, because substr(65) throws on a shorter
    // string.
    ASSERT_EQ(out.size(), 67u);
    EXPECT_EQ(out.substr(65), "\r\n");
}

TEST(PostScriptEncode, Ascii85OfRandomChunkedDataDecodesWithAnIndependentDecoder) {
    if (!havePython()) GTEST_SKIP() << "python3 with base64 is not installed";
    // The fixed seed makes each run produce the same data, so a failure can be repeated.
    std::mt19937 random(47);
    std::string blocks, expect;
    static const char* hex = "0123456789abcdef";
    for (int round = 0; round < 8; ++round) {
        std::string input(size_t(random() % 5000 + 1), '\0');
        // A good quarter of the bytes are zero, so roughly one group in 256 is all zero and takes
        // the "z" path amid ordinary groups.
        for (char& c : input) c = char(random() % 4 == 0 ? 0 : random());
        Ascii85Encoder encoder;
        std::string encoded = "<~";
        for (size_t at = 0; at < input.size();) {
            // Chunks run from 0 to 69 bytes, cut to what is left. They often end inside a group of
            // four, which makes the encoder carry bytes over, and an empty write must change
            // nothing.
            const size_t chunk = std::min<size_t>(input.size() - at, random() % 70);
            encoder.write(raw(input) + at, chunk, encoded);
            at += chunk;
        }
        encoder.finish(encoded);
        // The encoder breaks its lines with "\r\n", so "\n----\n" cannot occur inside a block even
        // though "-" is a valid digit. The separator after the last block leaves an empty piece,
        // which the script drops with [:-1].
        blocks += encoded + "~>\n----\n";
        // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. Lowercase digits and
        // the newline after each round match what Python's hex() and print produce.
        for (unsigned char c : input) (expect += hex[c >> 4]) += hex[c & 15];
        expect += '\n';
    }
    const std::string decoded = python(
        "import base64,sys\n"
        "for block in open(sys.argv[1],'rb').read().split(b'\\n----\\n')[:-1]:\n"
        "    print(base64.a85decode(block,adobe=True).hex())\n",
        blocks);
    // Compared as a plain condition, so a mismatch prints 300 characters and not two whole hex
    // dumps.
    EXPECT_TRUE(decoded == expect) << decoded.substr(0, 300);
}

TEST(PostScriptEncode, RealFormats) {
    struct Case {
        double value;
        const char* compact;
        const char* withSign;
    };
    // Whole values carry no fraction; others get four digits and no zero before the point. 0.00005
    // is too small for four digits and comes out as a plain 0. The padded form puts a blank where
    // the minus sign would stand.
    const Case cases[] = {
        {0, "0 ", " 0 "},
        {-3.25, "-3.2500 ", "-3.2500 "},
        {12, "12 ", " 12 "},
        {0.00005, "0 ", " 0 "},
        {0.5, ".5000 ", " .5000 "},
        {2.25, "2.2500 ", " 2.2500 "},
        {1.5, "1.5000 ", " 1.5000 "},
        {-0.25, "-.2500 ", "-.2500 "},
        {0.0625, ".0625 ", " .0625 "},
        {40000.5, "40000.5000 ", " 40000.5000 "},  // beyond 16 bits
        {-70000, "-70000 ", "-70000 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(real(c.value), c.compact) << c.value;
        EXPECT_EQ(padded(c.value), c.withSign) << c.value;
    }
    // Values too large for a 32-bit integer stop at its maximum.
    EXPECT_EQ(real(1e12), "2147483647 ");
}

TEST(PostScriptEncode, HexWriters) {
    std::string forty(40, '\xAB');
    std::string out;
    uint32_t column = 0;
    // 40 bytes make 80 digits. The line breaks after 78 of them, so the total is 82 and two digits
    // stand on the new line, which is the column handed back.
    appendHexLines(raw(forty), forty.size(), column, out);
    ASSERT_EQ(out.size(), 82u);
    EXPECT_EQ(out.substr(76, 4), "AB\r\n");
    EXPECT_EQ(out.substr(80), "AB");
    EXPECT_EQ(column, 2u);
    // A continued string keeps its column across calls.
    std::string more;
    std::string thirtyEight(38, '\x01');
    // Starts at column 2, and 38 bytes add 76 digits. That reaches 78 exactly, so the text ends in
    // a break and the column returns to 0.
    appendHexLines(raw(thirtyEight), thirtyEight.size(), column, more);
    EXPECT_EQ(more.substr(more.size() - 2), "\r\n");
    EXPECT_EQ(column, 0u);

    std::string words;
    const uint16_t values[] = {0x0102, 0xFFEE};
    appendHexWords(values, 2, words);
    EXPECT_EQ(words, "<0102FFEE> ");
    // Twenty words are 80 digits. The "<" takes the first column, so 19 words fill the line up to
    // 77, where the break is expected.
    std::vector<uint16_t> many(20, 0xA5A5);
    words.clear();
    appendHexWords(many.data(), many.size(), words);
    EXPECT_EQ(words.find("\r\n"), 77u);
}

TEST(PostScriptEncode, OperatorsAndNumbers) {
    std::string out;
    appendOperator(op("AE"), false, out);
    appendOperator(op("P"), true, out);
    appendOperator(op("XYS"), false, out);
    appendOperator(op("abcd"), false, out);
    appendOperator(0, false, out);
    appendInt(-12, out);
    // Operator 0 gives one zero byte and a blank. The zero is added as a character, because inside
    // the literal it would end the string.
    EXPECT_EQ(out, std::string("AE P\r\nXYS abcd ") + '\0' + " -12 ");
    // The first letter sits in the low byte: "A" is 0x41 and "E" is 0x45.
    EXPECT_EQ(op("AE"), 0x4541u);
}

TEST(PostScriptEncode, StringLiteralsAndCommentTextAreSafe) {
    std::string out;
    appendStringLiteral("Plain (glossy) \\ x\r\xE9", out);
    // Parentheses and the backslash get a backslash; control and high bytes become three octal
    // digits, as 0xE9 becomes \351.
    EXPECT_EQ(out, "(Plain \\(glossy\\) \\\\ x\\015\\351)");
    // Line ends, DEL and tab each turn into one blank, so the text stays on its comment line and
    // its "%%EOF" cannot start a line of its own. Longer text is cut at 200 characters.
    EXPECT_EQ(commentText("Report\r\n%%EOF\x7F\tend"), "Report  %%EOF  end");
    EXPECT_EQ(commentText(std::string(500, 'x')).size(), 200u);
}

TEST(PostScriptEncode, StringLiteralReadsBackInGhostscript) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    std::string name;
    appendStringLiteral("a)b(c\\d\x01)", name);
    // Ghostscript compares the generated literal with one escaped by hand. If they differ, it
    // executes an undefined name, and that error makes the run fail.
    const qvtest::GhostscriptRun run =
        qvtest::runGhostscript(name + " (a\\)b\\(c\\\\d\\001\\)) eq { } { /failed-literal-check cvx exec } ifelse\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
}

TEST(PostScriptEncode, PassThroughCannotEndTheJobsFraming) {
    struct Case {
        bool binary;
        bool controlD;
        std::vector<std::string> pieces;
        std::string expect;
    };
    const std::string uel = "\x1B%-12345X";
    // In plain mode the exit sequence loses its escape byte and the rest stays as text; in binary
    // mode the escape is kept but quoted. Control-D is dropped or quoted only with controlD set.
    // finish() adds a line end unless the output already closes with "\r" or "\n".
    const Case cases[] = {
        {false, false, {"1 2 add\n"}, "1 2 add\n"},
        {false, false, {"a" + uel + "@PJL EOJ\n"}, "a%-12345X@PJL EOJ\n"},
        {false, false, {"a\x1B%-123", "45X b"}, "a%-12345X b\r\n"},        // split over two calls
        {false, false, {"a\x1B%-12x\x1B"}, "a\x1B%-12x\x1B\r\n"},          // not an exit: kept, tail at finish
        {false, false, {"\x1B\x1B%-12345X"}, "\x1B%-12345X\r\n"},          // the second escape begins the exit
        {false, true, {"a\x04 b"}, "a b\r\n"},
        {false, false, {"a\x04 b"}, "a\x04 b\r\n"},
        {true, true, {"a\x04" + uel}, std::string("a\x01\x44\x01\x5B%-12345X\r\n")},
        // A comment ends only at a line end: blanks after it leave it open.
        {false, false, {"fill % note "}, "fill % note \r\n"},
        {false, false, {"fill % note\t"}, "fill % note\t\r\n"},
        {true, false, {"fill % note "}, "fill % note \r\n"},
        {false, false, {"fill % note\r"}, "fill % note\r"},
    };
    for (const Case& c : cases) {
        // A new filter for each case, since an unfinished escape sequence is held between writes
        // and would leak into the next case.
        PassThroughFilter filter;
        filter.binary = c.binary;
        filter.controlD = c.controlD;
        std::string out;
        for (const std::string& piece : c.pieces) filter.write(raw(piece), piece.size(), out);
        filter.finish(out);
        EXPECT_EQ(out, c.expect) << qvtest::untbcp(c.pieces.front());
    }
}

TEST(PostScriptEncode, DataBlocksInEachEncoding) {
    const std::string bytesIn = bytes({0x00, 0x04, 0xFF, 0x1B, 0x41});
    struct Case {
        bool binary;
        bool ascii85;
        bool open;
        int compression;
        std::string expect;
    };
    // Only the hex form depends on open, which decides whether "<" is written. With both flags
    // set, binary wins over ASCII85. The binary cases pass explicit lengths because their text
    // starts with a zero byte; with compression 1 the data closes with 0x80, the end mark of
    // run-length data.
    const Case cases[] = {
        {false, false, true, 0, "\r\n<0004FF1B41>\r\n"},
        {false, false, false, 0, "\r\n0004FF1B41>\r\n"},
        {false, true, true, 0, "\r\n<~!!N<@5l~>\r\n"},
        {true, false, true, 1, std::string("\0\x01\x44\xFF\x01\x5B\x41\x80\r\n", 10)},
        {true, true, true, 0, std::string("\0\x01\x44\xFF\x01\x5B\x41\r\n", 9)},
    };
    for (const Case& c : cases) {
        DataBlock block;
        block.binary = c.binary;
        block.ascii85 = c.ascii85;
        std::string out;
        block.begin(c.open, out);
        EXPECT_TRUE(block.inData);
        // The cut after two bytes falls inside the first ASCII85 group of four, so the block has
        // to carry its encoder state from one write to the next.
        block.write(raw(bytesIn), 2, out);
        block.write(raw(bytesIn) + 2, 3, out);
        block.end(c.compression, true, out);
        EXPECT_FALSE(block.inData);
        EXPECT_EQ(out, c.expect) << c.binary << c.ascii85;
    }
}

}  // namespace qvt_pslib_encode_test
