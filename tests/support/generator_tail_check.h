// The stored part the PCL XL and PostScript generators keep after the
// generator base, checked byte for byte: version 1, the generator's flag,
// the write status and usable flag, the resolutions and the colour setting.
// A stored part of another version leaves the generator's own as it was.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/vstream.h"

namespace qvtest {

// `fields(generator)` answers references to the generator's flag and colour
// setting (a std::tie of the two members); `members(generator)` answers
// its members struct (through the generator's folder-private header).
template <class Generator, class Fields, class Members>
void expectGeneratorTailLayout(Generator& g, Fields fields, Members members) {
    auto [flag, colour] = fields(g);
    flag = -2;
    colour = 1;
    members(g).resolutionX = 600;
    members(g).resolutionY = 1200;
    g.setWriteState(0x0121, 0);
    RWMemorySink all;
    RWMemorySink base;
    {
        RWbostream out(all);
        g.saveGuts(out);
    }
    {
        RWbostream out(base);
        g.GPdlPeripheral::saveGuts(out);
    }
    std::vector<uint8_t> bytes = all.bytes();
    const std::vector<uint8_t> baseBytes = base.bytes();
    ASSERT_EQ(bytes.size(), baseBytes.size() + 20);
    EXPECT_TRUE(std::equal(baseBytes.begin(), baseBytes.end(), bytes.begin()));
    const std::vector<uint8_t> own(bytes.begin() + static_cast<std::ptrdiff_t>(baseBytes.size()), bytes.end());
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0xFE, 0xFF, 0x21, 0x01, 0, 0, 0, 0,
                                           0x58, 0x02, 0xB0, 0x04, 1, 0, 0, 0};
    EXPECT_EQ(own, expected);

    bytes[baseBytes.size()] = 2;
    Generator target;
    auto [targetFlag, targetColour] = fields(target);
    targetFlag = 7;
    targetColour = 5;
    RWbistream in(bytes.data(), bytes.size());
    target.restoreGuts(in);
    EXPECT_EQ(targetFlag, 7);
    EXPECT_EQ(targetColour, 5);
    EXPECT_EQ(target.writeStatus(), 0);
    EXPECT_EQ(target.outputUsable(), 1);
}

// The same, for a generator whose members struct is public.
template <class Generator, class Fields>
void expectGeneratorTailLayout(Generator& g, Fields fields) {
    expectGeneratorTailLayout(g, fields, [](Generator& x) -> auto& { return x.members(); });
}

}  // namespace qvtest
