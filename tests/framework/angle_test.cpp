/*
 * Checks that GAngle reduces degrees to the range from 0 up to but not including 360, whether
 * constructed or assigned, and that sine and cosine are taken of degrees. Reduction is compared
 * exactly, with infinities and NaN giving 0. The trigonometry allows a small tolerance, except for
 * two exact results at 0 and 90 degrees.
 */
#include "framework/angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kInf = std::numeric_limits<float>::infinity();

// Whole turns are added or removed: -1000 plus three turns is 80, and 5805 less sixteen turns is
// 45.
TEST(GAngle, NormalisesIntoZeroToThreeSixty) {
    struct Case {
        float in, out;
    } cases[] = {
        {0, 0},        {359.5f, 359.5f}, {360, 0},       {720, 0},         {-90, 270},
        {-360, 0},     {-1000, 80},      {1080.5f, 0.5f}, {-0.25f, 359.75f}, {45, 45},
        {5805, 45},    {-5805, 315},     {1e6f, 280},    {-1e7f, 80},      {3.4e38f, std::fmod(3.4e38f, 360.0f)},
        // A tiny negative angle plus a turn rounds to 360, outside the range.
        {-1e-6f, 0},
        // Infinities and NaN have no angle.
        {kInf, 0},     {-kInf, 0},       {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        GAngle constructed{GReal(c.in)};
        // Starts at 123 so that an assignment without effect would be noticed.
        GAngle assigned(GReal(123));
        assigned = GReal(c.in);
        EXPECT_EQ(constructed.degrees().toFloat(), c.out) << c.in;
        EXPECT_EQ(assigned.degrees().toFloat(), c.out) << c.in;
        EXPECT_FALSE(constructed.degrees() < GReal(0)) << c.in;
        EXPECT_TRUE(constructed.degrees() < GReal(360)) << c.in;
    }
}

TEST(GAngle, ZeroIsPlusZeroSoBitComparisonsHold) {
    EXPECT_EQ(GAngle().degrees(), GReal(0));
    // Negative zero, and a negative whole turn below, must not leave a zero with its sign bit set.
    EXPECT_EQ(GAngle(GReal(-0.0f)).degrees(), GReal(0));
    EXPECT_EQ(GAngle(GReal(-360)).degrees(), GReal(0));
    EXPECT_EQ(GAngle(GReal(-270)).degrees(), GReal(90));
    EXPECT_EQ(GAngle(GReal(540)).degrees(), GReal(180));
    EXPECT_EQ(GAngle(GReal(-90)).degrees(), GReal(270));
}

TEST(GAngle, SineAndCosineOfDegrees) {
    struct Case {
        float degrees;
        double sin, cos;
    } cases[] = {{0, 0, 1}, {30, 0.5, 0.8660254}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0},
                 {-45, -0.7071068, 0.7071068}, {400, 0.6427876, 0.7660444}};
    for (const Case& c : cases) {
        GAngle a{GReal(c.degrees)};
        EXPECT_NEAR(a.sin().toFloat(), c.sin, 2e-6) << c.degrees;
        EXPECT_NEAR(a.cos().toFloat(), c.cos, 2e-6) << c.degrees;
    }
    EXPECT_EQ(GAngle().cos(), GReal(1));
    EXPECT_EQ(GAngle(GReal(90)).sin(), GReal(1));
}

}  // namespace
