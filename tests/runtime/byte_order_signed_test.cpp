// The signed big-endian read that font outlines use for coordinates and
// offsets.
#include "runtime/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteOrderSigned, BigEndianReadsTwosComplement) {
    struct Case {
        uint8_t bytes[2];
        int16_t value;
    };
    const Case cases[] = {{{0x00, 0x00}, 0},       {{0x00, 0x01}, 1},       {{0x7F, 0xFF}, 32767},
                          {{0x80, 0x00}, -32768},  {{0xFF, 0xFF}, -1},      {{0xFE, 0x0C}, -500}};
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::getBigEndian16Signed(c.bytes), c.value);
        EXPECT_EQ(runtime::getBigEndian16(c.bytes), static_cast<uint16_t>(c.value));
    }
}

}  // namespace
