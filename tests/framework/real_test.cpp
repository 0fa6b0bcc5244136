/*
 * Checks a single-precision number type that keeps its exact bit pattern: conversions, operators,
 * the binary, file and text forms, and the mathematical functions built on it. Results are mostly
 * turned back into a float and compared by number, and by bit pattern where signed zeros or NaN
 * matter. The functions are measured against the standard library, exactly or within a tolerance.
 */
#include "framework/real.h"

#include "classlib/bstream.h"
#include "classlib/rwfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <vector>
#include "support/scratch_store.h"

namespace {

// Comparing the resulting floats treats 0 and -0 as equal and NaN as unequal to itself. Tests that
// care about either look at the bits instead.
float f(GReal r) { return r.toFloat(); }
GReal bits(uint32_t b) { return GReal::fromBits(b); }
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---------------------------------------------------------------------------
// Construction, conversion, operators

TEST(GReal, ConstructorsGiveTheExpectedValue) {
    EXPECT_EQ(GReal().bits(), 0u);
    EXPECT_EQ(f(GReal(int32_t{-5})), -5.0f);
    // 2147483647 needs 31 significant bits and a single has 24, so it rounds up to 2^31.
    EXPECT_EQ(f(GReal(int32_t{INT32_MAX})), 2147483648.0f);
    EXPECT_EQ(f(GReal(int16_t{-1})), -1.0f);           // sign-extended
    EXPECT_EQ(f(GReal(uint16_t{0xFFFF})), 65535.0f);   // zero-extended
    EXPECT_EQ(GReal(-0.0f).bits(), 0x80000000u);       // the pattern is kept
    EXPECT_EQ(bits(0x7FC00001).bits(), 0x7FC00001u);   // even a NaN payload
    EXPECT_EQ(bits(0x40490FDB).toFloat(), 3.14159274f);
    EXPECT_EQ(f(GReal(0.1)), 0.1f);
    EXPECT_EQ(f(GReal(double{FLT_MAX})), FLT_MAX);
    EXPECT_EQ(f(GReal(1e300)), kInf);
    EXPECT_EQ(f(GReal(-1e300)), -kInf);
    EXPECT_EQ(f(GReal(std::ldexp(1.0, 128) - std::ldexp(1.0, 104))), FLT_MAX);  // rounds down
    // This value lies halfway between FLT_MAX, which is 2^128 - 2^104, and 2^128. Ties go to the
    // even neighbour, which is past the largest single, so the result is infinity.
    EXPECT_EQ(f(GReal(std::ldexp(1.0, 128) - std::ldexp(1.0, 103))), kInf);    // the tie rounds up
}

TEST(GReal, ToLongTruncatesTowardsZeroAndSaturates) {
    struct Case {
        float in;
        int32_t out;
    } cases[] = {{2.9f, 2}, {-2.9f, -2}, {-0.5f, 0}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {kNaN, 0}};
    // Values beyond the 32-bit range stop at its ends, and NaN gives 0. A plain cast would be
    // undefined for these inputs.
    for (const Case& c : cases) EXPECT_EQ(GReal(c.in).toLong(), c.out) << c.in;
}

TEST(GReal, ArithmeticWorksOnACopyOfTheLeftOperand) {
    GReal a(7.5f), b(-2.0f);
    EXPECT_EQ(f(a + b), 5.5f);
    EXPECT_EQ(f(a - b), 9.5f);
    EXPECT_EQ(f(a * b), -15.0f);
    EXPECT_EQ(f(a / b), -3.75f);
    EXPECT_EQ(f(-a), -7.5f);
    EXPECT_EQ(f(a), 7.5f);
    EXPECT_EQ(f(b), -2.0f);

    // The compound operators change the object itself: 1 + 2 = 3, times 4 = 12, minus 2 = 10,
    // divided by 5 = 2.
    GReal c(1.0f);
    c += GReal(2);
    c *= GReal(4);
    c -= GReal(2);
    c /= GReal(5);
    EXPECT_EQ(f(c), 2.0f);
    EXPECT_EQ(f(GReal(1.5f).addFloat(0.25f)), 1.75f);
    EXPECT_EQ(f(GReal(1.5f).mulLong(-4)), -6.0f);
}

TEST(GReal, EqualityComparesBitPatterns) {
    // This differs from float comparison in both directions: the two zeros are unequal, while a
    // NaN equals another with the same payload.
    EXPECT_FALSE(GReal(0) == GReal(-0.0f));
    EXPECT_TRUE(GReal(0) != GReal(-0.0f));
    EXPECT_TRUE(GReal(3) == GReal(3.0f));
    EXPECT_TRUE(bits(0x7FC00000) == bits(0x7FC00000));
    EXPECT_FALSE(bits(0x7FC00000) == bits(0x7FC00001));
}

TEST(GReal, OrderIsNumeric) {
    EXPECT_TRUE(GReal(-5) < GReal(-2));
    EXPECT_FALSE(GReal(-2) < GReal(-5));
    EXPECT_TRUE(GReal(-2) > GReal(-5));
    // Order and equality follow different rules: neither zero is less than the other, and yet ==
    // says they differ. Code that derives equality from < gets another answer than ==.
    EXPECT_FALSE(GReal(0) < GReal(-0.0f));   // numerically equal
    EXPECT_TRUE(GReal(0) <= GReal(-0.0f));
    EXPECT_TRUE(GReal(-0.0f) >= GReal(0));
    GReal nan(kNaN);
    EXPECT_FALSE(nan < GReal(1));
    EXPECT_FALSE(nan > GReal(1));
    // Both sides have the same bits, so == would hold here, but the ordered comparisons follow the
    // numeric rule for NaN.
    EXPECT_FALSE(nan <= nan);
    EXPECT_FALSE(nan >= nan);
}

TEST(GReal, FloatObjRoundTrip) {
    FLOATOBJ fo;
    FLOATOBJ_SetLong(&fo, 42);
    GReal r = GReal::fromFloatObj(fo);
    EXPECT_EQ(f(r), 42.0f);
    EXPECT_EQ(FLOATOBJ_GetLong(&r.floatObj()), 42);
}

// ---------------------------------------------------------------------------
// Stored and text forms

TEST(GRealStream, BinaryStreamHoldsOneLittleEndianSingle) {
    RWMemorySink sink;
    {
        RWbostream out(sink);
        out << GReal(-1.5f) << bits(0x80000000);
        ASSERT_TRUE(out.good());
    }
    // -1.5 has the pattern 0xBFC00000, written from the lowest byte up; the second value is
    // negative zero, whose sign has to survive.
    std::vector<uint8_t> expected = {0x00, 0x00, 0xC0, 0xBF, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(sink.bytes(), expected);

    RWbistream in(sink.data(), sink.size());
    GReal a, b;
    in >> a >> b;
    ASSERT_TRUE(in.good());
    EXPECT_EQ(f(a), -1.5f);
    EXPECT_EQ(b.bits(), 0x80000000u);
}

TEST(GRealStream, TruncatedInputFailsAndLeavesTheValue) {
    // One byte short of a complete single, so the read has to fail without storing a partly filled
    // value.
    const uint8_t bytes[] = {0x00, 0x00, 0xC0};
    RWbistream in(bytes, sizeof bytes);
    GReal r(7);
    in >> r;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(f(r), 7.0f);
}

TEST(GRealStream, FileHoldsOneLittleEndianSingle) {
    // In the working directory: each build folder runs its tests in its own.
    qvtest::ScratchStore scratch;  // files are named with engine paths
    std::string path = "qv_real_test.bin";
    {
        // The inner block closes the file before it is opened again for reading.
        RWFile file(path.c_str(), "wb");
        ASSERT_TRUE(file.isValid());
        file << GReal(0.75f) << GReal(-2);
        EXPECT_FALSE(file.Error());
    }
    {
        RWFile file(path.c_str(), "rb");
        ASSERT_TRUE(file.isValid());
        unsigned char raw[8];
        ASSERT_TRUE(file.Read(raw, 8));
        // These are 0.75 as 0x3F400000 and -2 as 0xC0000000, lowest byte first.
        const unsigned char expected[] = {0x00, 0x00, 0x40, 0x3F, 0x00, 0x00, 0x00, 0xC0};
        EXPECT_EQ(std::memcmp(raw, expected, 8), 0);
        // The raw read used up all eight bytes, so the typed reads need to start again from the
        // beginning.
        ASSERT_TRUE(file.SeekToBegin());
        GReal a, b, c(5);
        file >> a >> b >> c;  // the third read runs past the end
        EXPECT_EQ(f(a), 0.75f);
        EXPECT_EQ(f(b), -2.0f);
        EXPECT_EQ(f(c), 5.0f);
        EXPECT_TRUE(file.Error());
    }
    std::filesystem::remove(path);
}

TEST(GRealStream, TextFormIsTheFloat) {
    std::ostringstream out;
    out << GReal(2.25f);
    EXPECT_EQ(out.str(), "2.25");
    std::istringstream in("-0.5 x");
    GReal a, b(3);
    in >> a >> b;
    EXPECT_EQ(f(a), -0.5f);
    EXPECT_EQ(f(b), 3.0f);  // unreadable text leaves the value
}

// ---------------------------------------------------------------------------
// Functions

TEST(RealFunctions, AbsTruncAndMinusInt) {
    EXPECT_EQ(f(realAbs(GReal(-3.5f))), 3.5f);
    EXPECT_EQ(realAbs(GReal(-0.0f)).bits(), 0u);
    EXPECT_EQ(f(realAbs(GReal(-kInf))), kInf);

    // The table covers the limits of truncating through an integer: 8388607.5 lies just below
    // 2^23, from where singles have no fraction, while 1e10 and -3e9 do not fit 32 bits and have
    // to come back unchanged.
    struct Case {
        float in, out;
    } truncs[] = {{-2.5f, -2.0f}, {2.5f, 2.0f}, {0.75f, 0.0f}, {-7.0f, -7.0f},
                  {8388607.5f, 8388607.0f}, {1e10f, 1e10f}, {-3e9f, -3e9f}, {kInf, kInf}};
    for (const Case& c : truncs) EXPECT_EQ(f(realTrunc(GReal(c.in))), c.out) << c.in;
    EXPECT_TRUE(std::isnan(f(realTrunc(GReal(kNaN)))));

    EXPECT_EQ(f(realTruncPlusOne(GReal(2.0f))), 3.0f);
    // Truncation comes first, so -2.5 becomes -2 and then -1; rounding down first would give -2.
    EXPECT_EQ(f(realTruncPlusOne(GReal(-2.5f))), -1.0f);
    EXPECT_EQ(f(realMinusInt(GReal(10.5f), 3)), 7.5f);
    EXPECT_EQ(f(realMinusInt(GReal(0), 255)), -255.0f);
}

TEST(RealFunctions, FmodFollowsTheTruncatedQuotient) {
    struct Case {
        float x, y, out;
    } cases[] = {{7, 2, 1}, {-7, 2, -1}, {7, -2, 1}, {7.5f, 2, 1.5f}, {1, 3, 1}, {6, 3, 0}, {5, kInf, 5}};
    // The result takes the sign of x: -7 / 2 is -3.5, truncated to -3, and -7 + 6 = -1. With an
    // infinite divisor the quotient is 0 and x comes back whole.
    for (const Case& c : cases) EXPECT_EQ(f(realFmod(GReal(c.x), GReal(c.y))), c.out) << c.x << " " << c.y;
    // A zero divisor, an infinite x or a NaN on either side has no remainder, so the result is
    // NaN.
    for (auto [x, y] : {std::pair{1.0f, 0.0f}, {kInf, 1.0f}, {-kInf, 1.0f}, {kNaN, 1.0f}, {1.0f, kNaN}})
        EXPECT_TRUE(std::isnan(f(realFmod(GReal(x), GReal(y))))) << x << " " << y;
}

TEST(RealFunctions, FmodOfHugeQuotientsIsExact) {
    // Where x / y no longer fits the integer conversion the remainder is still
    // the exact one, below |y| with the sign of x.
    const float ys[] = {6.2831855f, 3.0f, 360.0f, 1e-20f, 0.1f};
    const float xs[] = {1e10f, -1e10f, 3.4e38f, -1.2345e30f, 8388608.0f * 7.0f, 1e-5f * 16777216.0f};
    for (float y : ys)
        for (float x : xs) {
            // The quotient is computed in double because 3.4e38 / 1e-20 would overflow a single.
            // Pairs below 2^23 are left to the other test.
            if (std::fabs(double{x} / y) < 8388608.0) continue;  // the plain formula's range
            // The library's fmod is exact, which is why the comparison needs no tolerance.
            float want = std::fmod(x, y);
            EXPECT_EQ(f(realFmod(GReal(x), GReal(y))), want) << x << " mod " << y;
        }
}

TEST(RealFunctions, SqrtIsAccurateOverTheWholeRange) {
    EXPECT_EQ(realSqrt(GReal(0)).bits(), 0u);
    EXPECT_EQ(realSqrt(GReal(-0.0f)).bits(), 0x80000000u);
    EXPECT_EQ(f(realSqrt(GReal(4))), 2.0f);
    EXPECT_EQ(f(realSqrt(GReal(kInf))), kInf);
    EXPECT_TRUE(std::isnan(f(realSqrt(GReal(-1)))));
    EXPECT_TRUE(std::isnan(f(realSqrt(GReal(kNaN)))));
    for (float x : {2.0f, 0.5f, 1e-30f, 1e30f, FLT_MAX, FLT_MIN, 1e-45f, 12345.678f}) {
        double want = std::sqrt(double{x});
        // The tolerance is relative because the inputs run from the smallest denormal to FLT_MAX,
        // so no fixed tolerance would suit all the roots.
        EXPECT_NEAR(f(realSqrt(GReal(x))), want, want * 2e-7) << x;
    }
}

TEST(RealFunctions, CosineEdgeCases) {
    const GReal pi = realPi();
    EXPECT_EQ(f(realCos(GReal(0))), 1.0f);
    EXPECT_NEAR(f(realCos(pi)), -1.0f, 1e-6);
    // Cosine is even, and the two results have to agree bit for bit, not just closely.
    EXPECT_EQ(realCos(-pi / GReal(3)), realCos(pi / GReal(3)));
    EXPECT_NEAR(f(realCos(pi / GReal(3))), 0.5f, 1e-6);
    // 7 * pi / 2 is more than a full turn, so the argument has to be reduced before the zero can
    // be hit.
    EXPECT_NEAR(f(realCos(GReal(7) * pi / GReal(2))), 0.0f, 2e-6);
    EXPECT_EQ(f(realSin(realHalfPi())), 1.0f);
    EXPECT_NEAR(f(realSin(pi / GReal(6))), 0.5f, 1e-6);
    EXPECT_NEAR(f(realTan(pi / GReal(4))), 1.0f, 2e-6);
    EXPECT_NEAR(f(realCos(realTwoPi())), 1.0f, 1e-6);
    for (float x : {kInf, -kInf, kNaN}) {
        EXPECT_TRUE(std::isnan(f(realCos(GReal(x))))) << x;
        EXPECT_TRUE(std::isnan(f(realSin(GReal(x))))) << x;
    }
}

TEST(RealFunctions, CosineAndSineTrackTheLibraryOverManyTurns) {
    // The polynomial is good to about 1e-7 per quadrant; the reduction by a
    // single-precision 2*pi adds an error that grows with |x|.
    for (float x = -40.0f; x <= 40.0f; x += 0.0731f) {
        // The allowance grows from 2e-6 at 0 to 6e-6 at 40 turns of the scale, that is at |x| =
        // 40.
        double tolerance = 2e-6 + std::fabs(x) * 1e-7;
        EXPECT_NEAR(f(realCos(GReal(x))), std::cos(double{x}), tolerance) << x;
        EXPECT_NEAR(f(realSin(GReal(x))), std::sin(double{x}), tolerance) << x;
    }
    // Huge arguments stay within [-1, 1].
    for (float x : {1e10f, -3e20f, FLT_MAX}) {
        // At this size the reduction error covers the whole circle, so only the range is checked,
        // not the value.
        float c = f(realCos(GReal(x)));
        EXPECT_TRUE(c >= -1.0f - 1e-6f && c <= 1.0f + 1e-6f) << x << " -> " << c;
    }
}

TEST(RealFunctions, ArcTangentAccuracyTable) {
    // The inputs sit closely on both sides of the tangent of 15 degrees and of 1, and include the
    // tangent of 75 degrees, so a jump between neighbouring ranges would show. Each is also tried
    // with its sign changed.
    const float inputs[] = {0.0f,  1e-6f, 0.1f,  0.2679491f, 0.2679492f, 0.5f,   0.57735f, 0.9999f,
                            1.0f,  1.0001f, 1.5f, 2.0f,     3.7320508f, 10.0f,  57.29f,   100.0f,
                            999.0f, 1000.0f, 1e6f, 1e30f,   FLT_MAX};
    for (float x : inputs)
        for (float sx : {x, -x}) {
            double want = std::atan(double{sx});
            EXPECT_NEAR(f(realAtan(GReal(sx))), want, 3e-7) << sx;
        }
    EXPECT_EQ(realAtan(GReal(0)).bits(), 0u);
    EXPECT_EQ(realAtan(GReal(kInf)), realHalfPi());
    EXPECT_EQ(realAtan(GReal(-kInf)), -realHalfPi());
    EXPECT_TRUE(std::isnan(f(realAtan(GReal(kNaN)))));
}

TEST(RealFunctions, ArcTangentSweepOverPlusMinusAThousand) {
    double worst = 0;
    for (double x = -1000.0; x <= 1000.0; x += 0.37) {
        float xf = static_cast<float>(x);
        // The reference uses the narrowed input, so rounding x to a single is not counted as an
        // error of the function. Keeping only the worst case gives one failure instead of
        // thousands.
        worst = std::max(worst, std::fabs(double{f(realAtan(GReal(xf)))} - std::atan(double{xf})));
    }
    EXPECT_LT(worst, 3e-7);
}

TEST(RealFunctions, DecimalPartsTruncateToFourPlaces) {
    struct Case {
        float in;
        int32_t integer;
        uint32_t fraction;
    } cases[] = {{1.0f, 1, 0},         {-0.5f, 0, 5000},       {0.0625f, 0, 625}, {1.5f, 1, 5000},
                 {-3.25f, 3, 2500},    {12.0f, 12, 0},         {0.00005f, 0, 0},  {0.99999f, 0, 9999},
                 {1e10f, INT32_MAX, 0}, {kNaN, 0, 0},           {-0.0f, 0, 0}};
    // The sign is dropped, so -3.25 gives 3 and 2500. The fraction counts ten-thousandths: 0.0625
    // gives 625, which has to be padded to four digits when printed. 0.99999 stays at 9999 and
    // does not carry into the integer.
    for (const Case& c : cases) {
        GRealDecimal d = realDecimalParts(GReal(c.in));
        EXPECT_EQ(d.integer, c.integer) << c.in;
        EXPECT_EQ(d.fraction, c.fraction) << c.in;
    }
}

}  // namespace
