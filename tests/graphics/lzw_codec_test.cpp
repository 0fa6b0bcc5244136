// The bit streams and the LZW codec: bit order, flushing and failing
// streams; streams built by hand from the code format (end, widen, reset,
// the string about to be made); the codes the compressor writes around the
// width and reset boundaries; round trips of random and structured data of
// many sizes; and damaged streams, which must end with 0.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/lzw_codec.h"
#include "graphics_test_support.h"
#include "support/lzw_bitmap.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;
using graphics::kLzwEndCode;
using graphics::kLzwResetCode;
using graphics::kLzwWidenCode;

// Two views of the code format are played against the codec here. pack() turns a hand-written list
// of codes into bytes for the decoder, and parse() turns the compressor's bytes back into codes,
// so that each direction can be judged without relying on the other. compress() and decompress()
// wrap the codec with a new instance and cut the output to the bytes written, even when the run
// fails. The format they share starts at 9 bits, with 256 as end, 257 as widen, 258 as reset, and
// strings numbered from 259.
class LzwTest : public HeapBalanceTest {};

// Codes packed most significant bit first, each with its width; the last
// byte padded with 0 bits.
struct Code {
    // For the special codes too, the width is the one in force before the code acts: a widening
    // from 9 to 10 bits is written {257, 9}, and the next code has width 10.
    uint32_t value;
    int width;
};

// Nothing here interprets a code, so the caller gives the width that every widening or reset leads
// to, and can also build streams that break the format.
Bytes pack(const std::vector<Code>& codes) {
    Bytes out;
    uint32_t current = 0;
    int used = 0;
    for (const Code& c : codes) {
        for (int bit = c.width - 1; bit >= 0; --bit) {
            current = (current << 1) | ((c.value >> bit) & 1u);
            if (++used == 8) {
                out.push_back(static_cast<uint8_t>(current));
                current = 0;
                used = 0;
            }
        }
    }
    // The bits left over move up to the top of the byte. Five 9-bit codes are 45 bits: five full
    // bytes and 5 bits, which shift left by 3.
    if (used) out.push_back(static_cast<uint8_t>(current << (8 - used)));
    return out;
}

// Fits streams whose width never changes. A 257 among the values would need wider codes after it,
// unless the decoder is meant to fail at the 257 itself.
std::vector<Code> nine(std::initializer_list<uint32_t> values) {
    std::vector<Code> codes;
    for (uint32_t v : values) codes.push_back({v, 9});
    return codes;
}

// Reads a compressed stream the way the format defines it, following the
// width and reset codes, and lists every code with the width it had.
std::vector<Code> parse(const Bytes& stream) {
    std::vector<Code> codes;
    std::size_t bit = 0;
    int width = 9;
    // A code is read only when all its bits are there, so the padding at the end, shorter than a
    // code, is not taken for one. Bit 9 of the stream, for example, is byte 1 shifted right by 6.
    auto read = [&](uint32_t& v) {
        if (bit + static_cast<std::size_t>(width) > stream.size() * 8) return false;
        v = 0;
        for (int i = 0; i < width; ++i, ++bit) v = (v << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1u);
        return true;
    };
    uint32_t v = 0;
    while (read(v)) {
        // Listed before the width changes, so a widen or reset code carries the width it was
        // itself written with.
        codes.push_back({v, width});
        if (v == kLzwEndCode) break;
        if (v == kLzwWidenCode) ++width;
        if (v == kLzwResetCode) width = 9;
    }
    return codes;
}

// Answers the bytes written, and the codec's own verdict through `result` when the caller passes
// one.
Bytes compress(const Bytes& input, int* result = nullptr) {
    GLzwCodec codec;
    // A data code has at most 15 bits and stands for at least one input byte, so two bytes for
    // each input byte suffice; the 64 more leave room for the end code when the input is tiny or
    // empty.
    Bytes out(input.size() * 2 + 64);
    std::size_t written = 0;
    const int ok = codec.compress(input.data(), input.size(), out.data(), out.size(), written);
    if (result) *result = ok;
    out.resize(written);
    return out;
}

// Decodes into a buffer of `capacity` bytes; the bytes written come back
// in `out`.
int decompress(const Bytes& stream, Bytes& out, std::size_t capacity) {
    GLzwCodec codec;
    out.assign(capacity, 0);
    std::size_t written = 0;
    const int ok = codec.decompress(stream.data(), stream.size(), out.data(), out.size(), written);
    // Cut on failure as well, so a test can look at what was decoded before the run stopped.
    out.resize(written);
    return ok;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// --- Bit streams -----------------------------------------------------------------------------------

TEST_F(LzwTest, BitWriterPacksMostSignificantFirstAndPadsTheLastByte) {
    uint8_t buffer[4] = {};
    GMemoryByteOutput out(buffer, sizeof buffer);
    {
        GBitWriter writer(&out);
        EXPECT_EQ(writer.writeBit(1), 1);
        EXPECT_EQ(writer.writeBits(0x5, 3), 1);    // 101
        EXPECT_EQ(writer.writeBits(0x3FF, 10), 1);  // ten ones
        // 1 + 3 + 10 bits are 14: one full byte has gone out, and 6 bits wait in the writer.
        EXPECT_EQ(out.written(), 1u);
    }  // the destructor flushes the partial byte
    ASSERT_EQ(out.written(), 2u);
    EXPECT_EQ(buffer[0], 0xDF);  // 1101 1111
    EXPECT_EQ(buffer[1], 0xFC);  // 1111 11 + 00
}

TEST_F(LzwTest, BitWriterStopsAtAFullStreamAndWithoutOneWritesNothing) {
    uint8_t buffer[1] = {};
    GMemoryByteOutput out(buffer, sizeof buffer);
    GBitWriter writer(&out);
    EXPECT_EQ(writer.writeBits(0xAB, 8), 1);
    // The eighth bit completes a byte that has no room. The failure then sticks: the single bit
    // after it is refused although it would complete no byte.
    EXPECT_EQ(writer.writeBits(0xCD, 8), 0);
    EXPECT_EQ(writer.writeBit(1), 0);
    EXPECT_EQ(writer.flush(), 0);  // the stream failed
    EXPECT_EQ(writer.flush(), 1);  // detached: nothing more to put
    EXPECT_EQ(buffer[0], 0xAB);

    // With no stream the bits are dropped and every call reports success.
    GBitWriter nowhere(nullptr);
    EXPECT_EQ(nowhere.writeBits(0xFFFF, 16), 1);
    EXPECT_EQ(nowhere.flush(), 1);

    uint8_t one[1] = {};
    GMemoryByteOutput full(one, 1);
    GBitWriter partial(&full);
    partial.writeBits(0xFF, 8);
    // This ninth bit only waits in the writer, so the lack of room shows first at the flush.
    partial.writeBit(1);
    EXPECT_EQ(partial.flush(), 0);  // the padded byte has no room
}

TEST_F(LzwTest, BitReaderReadsMostSignificantFirstAndFailsAtTheEnd) {
    const uint8_t data[] = {0xA5, 0x0F};
    GMemoryByteInput in(data, sizeof data);
    GBitReader reader(&in);
    int bit = -1;
    EXPECT_EQ(reader.readBit(bit), 1);
    EXPECT_EQ(bit, 1);
    uint32_t value = 0;
    EXPECT_EQ(reader.readBits(value, 7), 1);
    // 0xA5 is 1 0100101: after the first bit, the other seven are 0x25.
    EXPECT_EQ(value, 0x25u);
    EXPECT_EQ(reader.readBits(value, 8), 1);
    EXPECT_EQ(value, 0x0Fu);
    // Both bytes are used up. The failure stays with the reader, so ok() and the next readBit()
    // answer 0 too.
    EXPECT_EQ(reader.readBits(value, 1), 0);
    EXPECT_EQ(reader.ok(), 0);
    EXPECT_EQ(reader.readBit(bit), 0);
}

// --- What the compressor writes --------------------------------------------------------------------

TEST_F(LzwTest, KnownStreams) {
    int ok = 0;
    // Empty input gives the end code twice: 256 and 256 in 9 bits each are 18 bits, padded to
    // three bytes.
    EXPECT_EQ(compress({}, &ok), (Bytes{0x80, 0x40, 0x00}));
    EXPECT_EQ(ok, 1);
    const Bytes abababa = text("ABABABA");
    const Bytes stream = compress(abababa, &ok);
    EXPECT_EQ(ok, 1);
    // A, B, AB, ABA: writing 65 makes 259 = AB, 66 makes 260 = BA, and 259 makes 261 = ABA, which
    // is used at once as the very next code.
    EXPECT_EQ(stream, pack(nine({65, 66, 259, 261, 256})));
    // The same stream as plain bytes, so that an error in pack() cannot hide one in the
    // compressor.
    EXPECT_EQ(stream, (Bytes{0x20, 0x90, 0xA0, 0x70, 0x58, 0x00}));
    EXPECT_EQ(compress(text("A")), pack(nine({65, 256})));
}

// Data in which nearly every byte makes a new string.
Bytes noise(std::size_t n, uint32_t seed) {
    // The standard fixes the numbers mt19937 gives for a seed, so the data, and the codes counted
    // from them, are the same on every run.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

TEST_F(LzwTest, WidthGrowsAfterCode511AndTheDictionaryStartsOverAfter0x7FFF) {
    const Bytes input = noise(120000, 7);
    const Bytes stream = compress(input);
    const std::vector<Code> codes = parse(stream);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back().value, kLzwEndCode);

    // Data codes written before each special code, and the widths.
    std::size_t dataCodes = 0;
    // Both lists hold the number of data codes since the start or the last reset, which is also
    // the number of strings made by then.
    std::vector<std::size_t> widenAfter;
    std::vector<std::size_t> resetAfter;
    std::size_t sinceReset = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const Code& c = codes[i];
        if (c.value == kLzwWidenCode) {
            widenAfter.push_back(sinceReset);
        } else if (c.value == kLzwResetCode) {
            EXPECT_EQ(c.width, 15);
            resetAfter.push_back(sinceReset);
            sinceReset = 0;
            // Must stop the test here, since the next line reads the code after the reset.
            ASSERT_LT(i + 1, codes.size());
            EXPECT_EQ(codes[i + 1].width, 9);
        } else if (c.value != kLzwEndCode) {
            ++dataCodes;
            ++sinceReset;
        }
    }
    ASSERT_GE(resetAfter.size(), 1u);
    // Each data code but the last assigns one string: 259..511 are 253
    // strings; 0x7FFF is the 32509th.
    EXPECT_EQ(resetAfter[0], 0x7FFFu - 259u + 1u);
    // Six widenings lead from 9 to 15 bits; the seventh can only come after a reset, so the input
    // must be long enough to fill the dictionary once and then make 253 more strings.
    ASSERT_GE(widenAfter.size(), 7u);
    // Each count is the highest code of the width less 258: 511 - 258 = 253, 1023 - 258 = 765 =
    // 512 + 253, and so on up to 16383 - 258 = 16125.
    const std::size_t expected[] = {253, 512 + 253, 1536 + 253, 3584 + 253, 7680 + 253, 15872 + 253};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(widenAfter[k], expected[k]) << k;
    EXPECT_EQ(widenAfter[6], 253u);  // the first widening after the reset
    // Data codes take places 0 to 252, so the first widen code is at 253, still in 9 bits, and the
    // code after it has 10.
    EXPECT_EQ(codes[253].width, 9);
    EXPECT_EQ(codes[253].value, kLzwWidenCode);
    EXPECT_EQ(codes[254].width, 10);

    Bytes back;
    EXPECT_EQ(decompress(stream, back, input.size()), 1);
    EXPECT_EQ(back, input);
}

// --- Decoding streams built from the format --------------------------------------------------------

TEST_F(LzwTest, DecodesHandBuiltStreams) {
    struct Case {
        const char* name;
        std::vector<Code> codes;
        std::string expected;
    };
    // In "string being made", 259 arrives before it is assigned and means the previous string plus
    // its own first byte: A, then AA. In "widened" the 257 does not break the chain, so 66 still
    // makes 259 = AB. In "reset" the numbering starts again, so 259 is CC after the C, not the
    // earlier AB.
    const std::vector<Case> cases = {
        {"empty", nine({256}), ""},
        {"abababa", nine({65, 66, 259, 261, 256}), "ABABABA"},
        {"string being made", nine({65, 259, 256}), "AAA"},
        {"widened", {{65, 9}, {257, 9}, {66, 10}, {259, 10}, {256, 10}}, "ABAB"},
        {"reset", {{65, 9}, {66, 9}, {258, 9}, {67, 9}, {259, 9}, {256, 9}}, "ABCCC"},
        {"reset after widening", {{65, 9}, {257, 9}, {258, 10}, {66, 9}, {256, 9}}, "AB"},
        {"data after the end", {{65, 9}, {256, 9}, {66, 9}}, "A"},
    };
    for (const Case& c : cases) {
        Bytes out;
        // 64 bytes are more than any case needs, so the end code ends the run and not a full
        // buffer.
        EXPECT_EQ(decompress(pack(c.codes), out, 64), 1) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.name;
    }
}

TEST_F(LzwTest, DamagedStreamsEndWithAFailure) {
    struct Case {
        const char* name;
        std::vector<Code> codes;
    };
    // Widths 9 to 15 each get a widen code. The first six are legal and reach 15 bits; the seventh
    // asks for 16 and must fail, although a well-formed end code follows.
    std::vector<Code> sevenWidenings = {{65, 9}};
    for (int w = 9; w < 16; ++w) sevenWidenings.push_back({257, w});
    sevenWidenings.push_back({256, 16});
    // After 65 and 66 the string 259 exists and 260 is the next to be made, so 300 is out of
    // reach. A reset forgets the previous string as well, which is why 259 right after 258 fails
    // like a 259 at the very start.
    const std::vector<Case> cases = {
        {"no data", {}},
        {"cut before the end code", nine({65, 66, 259})},
        {"code beyond the next string", nine({65, 66, 300, 256})},
        {"next string without a previous string", nine({259, 256})},
        {"first code a string", nine({260, 256})},
        {"first code after a reset a string", nine({65, 258, 259, 256})},
        {"first code a widening", nine({257, 256})},
        {"widened past 15 bits", sevenWidenings},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decompress(pack(c.codes), out, 64), 0) << c.name;
    }
    // A stream cut anywhere before its end code.
    const Bytes input = noise(3000, 3);
    const Bytes stream = compress(input);
    // The last two bytes are 16 bits with at most 7 of padding, so leaving them out takes at least
    // 9 bits of the end code. Cuts of 0 and 1 bytes do not hold even one whole code.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 2}) {
        Bytes out;
        // The buffer has room for the whole input, so the failure comes from the missing end code.
        EXPECT_EQ(decompress(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), out, input.size()), 0)
            << cut;
    }
}

TEST_F(LzwTest, AFullOutputBufferEndsTheRunWithAFailure) {
    const Bytes input = noise(2000, 5);
    const Bytes stream = compress(input);
    Bytes out;
    // One byte short: the run fails, yet the bytes that fitted are written and counted.
    EXPECT_EQ(decompress(stream, out, input.size() - 1), 0);
    EXPECT_EQ(out.size(), input.size() - 1);
    EXPECT_EQ(Bytes(input.begin(), input.end() - 1), out);

    GLzwCodec codec;
    // One byte less than the stream needs. The compressor must report the failure and keep its
    // count within the buffer.
    Bytes small(stream.size() - 1);
    std::size_t written = 0;
    EXPECT_EQ(codec.compress(input.data(), input.size(), small.data(), small.size(), written), 0);
    EXPECT_LE(written, small.size());
}

// --- Round trips -----------------------------------------------------------------------------------

TEST_F(LzwTest, RoundTripsRandomAndStructuredDataOfManySizes) {
    // Includes the smallest inputs and sizes on either side of 256 and 512, as well as lengths
    // that need wider codes when the data are noise.
    const std::size_t sizes[] = {0, 1, 2, 3, 7, 255, 256, 257, 511, 512, 1000, 4096, 20000, 70000};
    std::vector<std::pair<std::string, Bytes (*)(std::size_t)>> kinds = {
        {"noise", [](std::size_t n) { return noise(n, static_cast<uint32_t>(n)); }},
        {"zeros", [](std::size_t n) { return Bytes(n, 0); }},
        {"ramp", [](std::size_t n) {
             Bytes b(n);
             for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
             return b;
         }},
        {"runs", [](std::size_t n) {
             Bytes b(n);
             // Every third stretch of 37 bytes is 0xFF; the others hold a value that steps up
             // every 91 bytes. Bytes 0 to 36 are 0xFF, 37 to 90 are 0, and 91 to 110 are 1.
             for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 37) % 3 == 0 ? 0xFF : i / 91);
             return b;
         }},
        {"words", [](std::size_t n) {
             static const char* words[] = {"raster ", "paint ", "brush ", "pen ", "bitmap ", "palette "};
             std::mt19937 rng(11);
             Bytes b;
             while (b.size() < n) {
                 const char* w = words[rng() % 6];
                 b.insert(b.end(), w, w + std::char_traits<char>::length(w));
             }
             // The loop adds whole words and may run past n, so the last word can be cut short.
             b.resize(n);
             return b;
         }},
    };
    GLzwCodec codec;  // one codec runs one compression or decompression after another
    for (const auto& [name, make] : kinds) {
        for (std::size_t n : sizes) {
            const Bytes input = make(n);
            Bytes stream(input.size() * 2 + 64);
            std::size_t written = 0;
            ASSERT_EQ(codec.compress(input.data(), input.size(), stream.data(), stream.size(), written), 1)
                << name << " " << n;
            stream.resize(written);
            // One byte more than needed: a decoder that writes too much shows up in the
            // comparison, and the buffer is not empty even when n is 0.
            Bytes back(input.size() + 1);
            std::size_t got = 0;
            ASSERT_EQ(codec.decompress(stream.data(), stream.size(), back.data(), back.size(), got), 1)
                << name << " " << n;
            back.resize(got);
            EXPECT_EQ(back, input) << name << " " << n;
        }
    }
}

TEST_F(LzwTest, LongRunsAcrossSeveralResets) {
    // Zeros make ever longer strings; noise in between forces resets.
    Bytes input = noise(150000, 21);
    // In a run of zeros each new string is one byte longer than the last, so 300000 zeros take
    // only some 775 codes (1 + 2 + ... + 774 = 299925). The resets have to come from the noise
    // around them.
    input.insert(input.begin() + 40000, 300000, 0);
    const Bytes stream = compress(input);
    std::size_t resets = 0;
    for (const Code& c : parse(stream)) resets += c.value == kLzwResetCode;
    EXPECT_GE(resets, 2u);
    Bytes back;
    EXPECT_EQ(decompress(stream, back, input.size()), 1);
    EXPECT_EQ(back, input);
}

TEST_F(LzwTest, CompressedBitmapDataCarryTheirExpandedSize) {
    const Bytes pixels = noise(5000, 9);
    // The size stands in front of the stream: 0x1388 is 5000, lowest byte first.
    Bytes data = {0x88, 0x13, 0x00, 0x00};  // 5000, little-endian
    const Bytes stream = compress(pixels);
    data.insert(data.end(), stream.begin(), stream.end());

    uint32_t size = 0;
    uint8_t* expanded = graphics::expandLzwBitmapData(data.data(), data.size(), 1u << 20, size);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(Bytes(expanded, expanded + size), pixels);
    // The expanded block belongs to the caller and goes back through runtime::free.
    runtime::free(expanded);

    struct Bad {
        const char* name;
        Bytes data;
        uint32_t maxSize;
    };
    Bytes longer = data;
    // Only the stated size changes; the stream still expands to 5000 bytes. The size has to match
    // exactly, so one byte too many and one too few are both refused.
    longer[0] = 0x89;  // 5001 stated
    Bytes shorter = data;
    shorter[0] = 0x87;  // 4999 stated
    // "short" lacks half of the size field, "zero size" is refused although a valid empty stream
    // follows, and "above the bound" states 5000 where 4999 is the limit.
    const std::vector<Bad> bad = {
        {"short", {0x88, 0x13}, 1u << 20},
        {"zero size", {0, 0, 0, 0, 0x80, 0x40, 0x00}, 1u << 20},
        {"above the bound", data, 4999},
        {"stream shorter than stated", longer, 1u << 20},
        {"stream longer than stated", shorter, 1u << 20},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(graphics::expandLzwBitmapData(b.data.data(), b.data.size(), b.maxSize, size), nullptr) << b.name;
        // `size` held 5000 after the good call, so this shows that a failure sets it back to 0.
        EXPECT_EQ(size, 0u) << b.name;
    }
}

// A compressed bitmap expands to its own rows whatever its layout: each
// row holds every plane at the stride of its samples, padded to the
// bitmap's row alignment. Reckoned from the delivered depth (24 bits for
// 16- and 32-bit pixels, 4 for three 1-bit planes) they never expanded.
TEST_F(LzwTest, ACompressedBitmapOfAnyLayoutExpandsToItsRows) {
    struct Case {
        const char* name;
        uint8_t bits;
        uint8_t planes;
        uint8_t alignment;
    };
    const Case cases[] = {
        {"8-bit", 8, 1, 4}, {"16-bit", 16, 1, 4}, {"24-bit", 24, 1, 4},
        {"32-bit", 32, 1, 4}, {"three 1-bit planes", 1, 3, 4}, {"8-bit, rows of 2", 8, 1, 2},
    };
    constexpr int16_t kWidth = 13;
    constexpr int16_t kHeight = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits are rounded up to bytes, then bytes to the alignment. 13 pixels of 24 bits are 39
        // bytes, stride 40; of 1 bit, 2 bytes, stride 4; of 8 bits at alignment 2, 13 bytes,
        // stride 14.
        const uint32_t rowBytes = (uint32_t{c.bits} * kWidth + 7) / 8;
        const uint32_t stride = (rowBytes + c.alignment - 1) / c.alignment * c.alignment;
        // The stride is that of one plane, so three 1-bit planes take 3 * 4 = 12 bytes a row and
        // 60 for the five rows.
        Bytes rows(size_t{stride} * c.planes * kHeight);
        // Padding bytes get values too, so the comparison at the end covers them. Neighbouring
        // bytes differ, so data shifted by a few bytes would not match.
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + 3);
        const GBitmap compressed = qvtest::lzwBitmap(rows, kWidth, kHeight, static_cast<uint32_t>(rows.size()),
                                                     c.bits, c.planes, c.alignment);
        ASSERT_FALSE(compressed.isNull());
        bool lacksMemory = false;
        const GBitmap expanded = graphics::expandedBitmap(compressed, &lacksMemory);
        EXPECT_FALSE(lacksMemory);
        ASSERT_FALSE(expanded.isCompressed());
        EXPECT_EQ(expanded.bitsPerSample(), c.bits);
        EXPECT_EQ(expanded.planes(), c.planes);
        EXPECT_EQ(expanded.stride(), stride);
        // Checked before the bytes are compared, so that a wrong size ends the test with a plain
        // message.
        ASSERT_EQ(expanded.dataSize(), rows.size());
        EXPECT_EQ(Bytes(expanded.data(), expanded.data() + expanded.dataSize()), rows);
    }
}

}  // namespace
