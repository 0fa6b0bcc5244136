// The one byte-order header: each form against bytes written out by hand,
// so the two orders can never be swapped or a byte lost unnoticed.
#include "runtime/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Five bytes give two overlapping four-byte windows, at b and b + 1. They cannot both be 4-byte
// aligned, so the readers have to work at any address.
TEST(ByteOrder, ReadsBothOrders) {
    const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0xFE};
    EXPECT_EQ(runtime::getBigEndian16(b), 0x1234u);
    EXPECT_EQ(runtime::getLittleEndian16(b), 0x3412u);
    EXPECT_EQ(runtime::getBigEndian32(b), 0x12345678u);
    EXPECT_EQ(runtime::getLittleEndian32(b), 0x78563412u);
    // High bytes stay unsigned.
    EXPECT_EQ(runtime::getBigEndian32(b + 1), 0x345678FEu);
    // Little-endian puts the last byte, 0xFE, in bits 24 to 31, so this is the read whose result
    // has its top bit set.
    EXPECT_EQ(runtime::getLittleEndian32(b + 1), 0xFE785634u);
}

TEST(ByteOrder, WritesBothOrdersAndOnlyTheirBytes) {
    struct Case {
        std::string name;
        // The 16-bit writers take a uint32_t too, so one pointer type fits all four and a row can
        // pass a value wider than its field: 0x1234ABCD written as 16 bits keeps only the low
        // half, AB CD.
        void (*put)(uint8_t*, uint32_t);
        uint32_t value;
        Bytes expected;
    };
    const Case cases[] = {
        {"big 16", runtime::putBigEndian16, 0xABCD, {0xAB, 0xCD, 0xEE, 0xEE, 0xEE}},
        {"little 16", runtime::putLittleEndian16, 0xABCD, {0xCD, 0xAB, 0xEE, 0xEE, 0xEE}},
        {"big 16 of a wider value", runtime::putBigEndian16, 0x1234ABCD, {0xAB, 0xCD, 0xEE, 0xEE, 0xEE}},
        {"big 32", runtime::putBigEndian32, 0x01020304, {0x01, 0x02, 0x03, 0x04, 0xEE}},
        {"little 32", runtime::putLittleEndian32, 0x01020304, {0x04, 0x03, 0x02, 0x01, 0xEE}},
    };
    for (const Case& c : cases) {
        // The 0xEE fill marks bytes a writer must leave alone. A 16-bit writer that stored four
        // bytes would change the third and fourth.
        Bytes out(5, 0xEE);
        c.put(out.data(), c.value);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ByteOrder, AppendsInOrder) {
    Bytes out;
    runtime::appendBigEndian16(out, 0x0102);
    runtime::appendLittleEndian16(out, 0x0304);
    runtime::appendBigEndian32(out, 0x05060708);
    runtime::appendLittleEndian32(out, 0x090A0B0C);
    // Each call adds at the end and keeps what is there, so the order of calls shows in the
    // result: little-endian 0x0304 follows 01 02 as 04 03.
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x04, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0C, 0x0B, 0x0A, 0x09}));
}

TEST(ByteOrder, ReadsWrittenValuesBack) {
    // The values sit on both sides of each byte and sign edge, such as 0xFF and 0x100. A round
    // trip alone would miss a reader and writer that are swapped alike; the fixed bytes in the
    // tests above catch that.
    for (uint32_t v : {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
        uint8_t b[2];
        runtime::putBigEndian16(b, v);
        EXPECT_EQ(runtime::getBigEndian16(b), v);
        runtime::putLittleEndian16(b, v);
        EXPECT_EQ(runtime::getLittleEndian16(b), v);
    }
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000000u, 0x00FF00FFu, 0xDEADBEEFu}) {
        uint8_t b[4];
        runtime::putBigEndian32(b, v);
        EXPECT_EQ(runtime::getBigEndian32(b), v);
        runtime::putLittleEndian32(b, v);
        EXPECT_EQ(runtime::getLittleEndian32(b), v);
    }
}

TEST(ByteOrder, TheBoundedReadAnswersZeroOutsideTheBlock) {
    const uint8_t b[] = {0x12, 0x34, 0x56};
    // A read needs two bytes, so in a block of 3 the last offset that answers is 1, which covers
    // bytes 1 and 2.
    EXPECT_EQ(runtime::getBigEndian16At(b, 3, 0), 0x1234u);
    EXPECT_EQ(runtime::getBigEndian16At(b, 3, 1), 0x3456u);
    EXPECT_EQ(runtime::getBigEndian16At(b, 3, 2), 0u) << "one byte left";
    EXPECT_EQ(runtime::getBigEndian16At(b, 3, 3), 0u);
    // SIZE_MAX + 2 wraps to 1, which would pass a bounds check written as offset + 2 <= size.
    EXPECT_EQ(runtime::getBigEndian16At(b, 3, SIZE_MAX), 0u) << "no wrap-around";
    EXPECT_EQ(runtime::getBigEndian16At(nullptr, 3, 0), 0u);
}

// The signed big-endian read that font outlines use for coordinates and
// offsets.
TEST(ByteOrder, SignedBigEndianReadsTwosComplement) {
    struct Case {
        uint8_t bytes[2];
        int16_t value;
    };
    // The last row by hand: 0xFE0C is 65036, and 65036 - 65536 = -500.
    const Case cases[] = {{{0x00, 0x00}, 0},       {{0x00, 0x01}, 1},       {{0x7F, 0xFF}, 32767},
                          {{0x80, 0x00}, -32768},  {{0xFF, 0xFF}, -1},      {{0xFE, 0x0C}, -500}};
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::getBigEndian16Signed(c.bytes), c.value);
        // The unsigned read of the same bytes must give the same 16 bits, so -500 is compared as
        // 65036.
        EXPECT_EQ(runtime::getBigEndian16(c.bytes), static_cast<uint16_t>(c.value));
    }
}

}  // namespace
