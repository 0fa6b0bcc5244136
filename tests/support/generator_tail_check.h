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

// `fields(generator)` answers references to the generator's flag, colour
// setting and two resolutions (a std::tie of the four members: the members
// struct is private to the generator's folder, so the test reaches it).
template <class Generator, class Fields>
void expectGeneratorTailLayout(Generator& g, Fields fields) {
    auto [flag, colour, resolutionX, resolutionY] = fields(g);
    flag = -2;
    colour = 1;
    resolutionX = 600;
    resolutionY = 1200;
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
    auto [targetFlag, targetColour, targetResolutionX, targetResolutionY] = fields(target);
    targetResolutionX = 300;
    targetResolutionY = 300;
    targetFlag = 7;
    targetColour = 5;
    RWbistream in(bytes.data(), bytes.size());
    target.restoreGuts(in);
    EXPECT_EQ(targetFlag, 7);
    EXPECT_EQ(targetColour, 5);
    EXPECT_EQ(targetResolutionX, 300);
    EXPECT_EQ(targetResolutionY, 300);
    EXPECT_EQ(target.writeStatus(), 0);
    EXPECT_EQ(target.outputUsable(), 1);
}

}  // namespace qvtest
