#include "framework/real.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"

#include <bit>
#include <istream>
#include <ostream>

namespace {

// Coefficients of the cosine polynomial in s = e^2 (after the leading 1).
constexpr uint32_t kCosC1 = 0xBF000000;  // -0.5
constexpr uint32_t kCosC2 = 0x3D2AAAA3;  //  0.0416666
constexpr uint32_t kCosC3 = 0xBAB6099C;  // -0.00138884
constexpr uint32_t kCosC4 = 0x37CFB40B;  //  2.47602e-5
constexpr uint32_t kCosC5 = 0xB48BDCE7;  // -2.60515e-7

// Arc tangent: arguments above tan(pi/12) are moved down by pi/6 with
// atan(v) = pi/6 + atan((v*sqrt3 - 1) / (v + sqrt3)); the odd series up to
// v^13 is then good to single precision.
constexpr uint32_t kSqrt3 = 0x3FDDB3D7;
constexpr uint32_t kPiOver6 = 0x3F060A92;
constexpr uint32_t kTanPiOver12 = 0x3E8930A3;
constexpr int32_t kAtanSeriesTerms = 7;  // v, v^3, ..., v^13
constexpr int32_t kAtanFirstOddDenominator = 1;

constexpr int32_t kSqrtNewtonSteps = 20;
constexpr int32_t kSqrtScaleStep = 4;   // x is scaled by powers of 4 ...
constexpr int32_t kSqrtRootStep = 2;    // ... so the root moves by powers of 2

constexpr int32_t kDecimalPlacesScale = 10000;
constexpr uint32_t kMaxDecimalFraction = 9999;

// Quadrants of the reduced cosine argument.
constexpr int32_t kQuadrantMask = 3;

GReal nan() { return GReal::fromBits(real_bits::kQuietNaN); }
GReal plusInfinity() { return GReal::fromBits(real_bits::kPlusInfinity); }

bool isZero(GReal x) { return !(x < GReal()) && !(x > GReal()) && !realIsNaN(x); }
bool signBit(GReal x) { return (x.bits() & real_bits::kSignBit) != 0; }

// Exact remainder of |x| by |y| with x's sign, by binary long division: every
// subtraction is of two values within a factor of two, so none rounds.
GReal exactRemainder(GReal x, GReal y) {
    const GReal two(2);
    GReal divisor = realAbs(y);
    GReal rest = realAbs(x);
    GReal step = divisor;
    while (!(step > rest / two)) step *= two;
    while (!(step < divisor)) {
        if (!(rest < step)) rest -= step;
        step /= two;
    }
    return signBit(x) ? -rest : rest;
}

}  // namespace

// ---------------------------------------------------------------------------
// GReal

GReal::GReal(double v) {
    // Doubles from half an ulp above the largest single upwards round to
    // infinity; the conversion itself is only defined inside the range.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    float f;
    if (v >= kOverflow)
        f = std::bit_cast<float>(real_bits::kPlusInfinity);
    else if (v <= -kOverflow)
        f = std::bit_cast<float>(real_bits::kMinusInfinity);
    else
        f = static_cast<float>(v);
    FLOATOBJ_SetFloat(&value_, f);
}

GReal GReal::fromBits(uint32_t bits) {
    GReal r;
    FLOATOBJ_SetFloat(&r.value_, std::bit_cast<float>(bits));
    return r;
}

uint32_t GReal::bits() const { return std::bit_cast<uint32_t>(FLOATOBJ_GetFloat(&value_)); }

GReal GReal::fromFloatObj(const FLOATOBJ& f) {
    GReal r;
    r.value_ = f;
    return r;
}

GReal GReal::operator+(const GReal& r) const {
    GReal result(*this);
    FLOATOBJ_Add(&result.value_, &r.value_);
    return result;
}

GReal GReal::operator-(const GReal& r) const {
    GReal result(*this);
    FLOATOBJ_Sub(&result.value_, &r.value_);
    return result;
}

GReal GReal::operator*(const GReal& r) const {
    GReal result(*this);
    FLOATOBJ_Mul(&result.value_, &r.value_);
    return result;
}

GReal GReal::operator/(const GReal& r) const {
    GReal result(*this);
    FLOATOBJ_Div(&result.value_, &r.value_);
    return result;
}

GReal GReal::operator-() const {
    GReal result(*this);
    FLOATOBJ_Neg(&result.value_);
    return result;
}

GReal& GReal::operator+=(const GReal& r) {
    FLOATOBJ_Add(&value_, &r.value_);
    return *this;
}

GReal& GReal::operator-=(const GReal& r) {
    FLOATOBJ_Sub(&value_, &r.value_);
    return *this;
}

GReal& GReal::operator*=(const GReal& r) {
    FLOATOBJ_Mul(&value_, &r.value_);
    return *this;
}

GReal& GReal::operator/=(const GReal& r) {
    FLOATOBJ_Div(&value_, &r.value_);
    return *this;
}

GReal& GReal::addFloat(float f) {
    FLOATOBJ_AddFloat(&value_, f);
    return *this;
}

GReal& GReal::mulLong(int32_t l) {
    FLOATOBJ_MulLong(&value_, l);
    return *this;
}

// ---------------------------------------------------------------------------
// Stored and text forms

RWvostream& operator<<(RWvostream& s, const GReal& r) { return s.put(r.toFloat()); }

RWvistream& operator>>(RWvistream& s, GReal& r) {
    float f = 0;
    s.get(f);
    if (s.good()) r = GReal(f);
    return s;
}

RWFile& operator<<(RWFile& f, const GReal& r) {
    (void)f.Write(r.toFloat());  // the file's error flag keeps a failure
    return f;
}

RWFile& operator>>(RWFile& f, GReal& r) {
    float v = 0;
    if (f.Read(v)) r = GReal(v);
    return f;
}

std::ostream& operator<<(std::ostream& s, const GReal& r) { return s << r.toFloat(); }

std::istream& operator>>(std::istream& s, GReal& r) {
    float f = 0;
    if (s >> f) r = GReal(f);
    return s;
}

// ---------------------------------------------------------------------------
// Functions on reals

GReal realHalfPi() { return GReal::fromBits(real_bits::kHalfPi); }
GReal realPi() { return GReal::fromBits(real_bits::kPi); }
GReal realTwoPi() { return GReal::fromBits(real_bits::kTwoPi); }

bool realIsFinite(GReal x) {
    return x < plusInfinity() && x > GReal::fromBits(real_bits::kMinusInfinity);
}

// A NaN is the one value that is not numerically equal to itself.
bool realIsNaN(GReal x) { return !(x <= x); }

GReal realAbs(GReal x) { return signBit(x) ? -x : x; }

GReal realTrunc(GReal x) {
    if (!(realAbs(x) < GReal::fromBits(real_bits::kIntegralLimit))) return x;
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, FLOATOBJ_GetLong(&x.floatObj()));
    return GReal::fromFloatObj(f);
}

GReal realTruncPlusOne(GReal x) { return realTrunc(x) + GReal(1); }

GReal realFmod(GReal x, GReal y) {
    if (!realIsFinite(x) || realIsNaN(y) || isZero(y)) return nan();
    if (!realIsFinite(y)) return x;
    GReal quotient = x / y;
    if (realAbs(quotient) < GReal::fromBits(real_bits::kIntegralLimit))
        return x - realTrunc(quotient) * y;
    return exactRemainder(x, y);
}

GReal realMinusInt(GReal x, uint8_t n) { return x - GReal(static_cast<int32_t>(n)); }

GReal realSqrt(GReal x) {
    if (realIsNaN(x) || isZero(x)) return x;
    if (x < GReal()) return nan();
    if (!realIsFinite(x)) return x;

    // Newton's iteration from x / 2 only converges in 20 steps for x near 1,
    // so scale x into [1, 4) by powers of 4 (exact) and scale the root back.
    const GReal one(1);
    const GReal four(kSqrtScaleStep);
    const GReal two(kSqrtRootStep);
    GReal m = x;
    GReal scale = one;
    while (!(m < four)) {
        m /= four;
        scale *= two;
    }
    while (m < one) {
        m *= four;
        scale /= two;
    }
    GReal g = m / two;
    for (int32_t i = 0; i < kSqrtNewtonSteps; ++i) g = (g + m / g) / two;
    return g * scale;
}

GReal realCos(GReal x) {
    if (!realIsFinite(x)) return nan();
    const GReal halfPi = realHalfPi();
    const GReal one(1);

    GReal a = realAbs(realFmod(x, realTwoPi()));
    GReal u = a / halfPi;
    int32_t q = u.toLong();
    GReal t = u - GReal(q);
    // a rounds to 2*pi at most, where q can come out as 4: quadrant 0 again.
    int32_t quadrant = q & kQuadrantMask;
    GReal e = (quadrant == 0 || quadrant == 2) ? t * halfPi : (one - t) * halfPi;

    GReal s = e * e;
    GReal c = GReal::fromBits(kCosC5);
    c = GReal::fromBits(kCosC4) + s * c;
    c = GReal::fromBits(kCosC3) + s * c;
    c = GReal::fromBits(kCosC2) + s * c;
    c = GReal::fromBits(kCosC1) + s * c;
    c = one + s * c;
    return (quadrant == 1 || quadrant == 2) ? -c : c;
}

GReal realSin(GReal x) { return realCos(x - realHalfPi()); }

GReal realTan(GReal x) { return realSin(x) / realCos(x); }

GReal realAtan(GReal x) {
    if (realIsNaN(x)) return x;
    const GReal one(1);
    bool negative = x < GReal();
    GReal v = realAbs(x);

    bool inverted = v > one;
    if (inverted) v = one / v;  // atan(v) = pi/2 - atan(1/v)

    bool shifted = v > GReal::fromBits(kTanPiOver12);
    if (shifted) {
        const GReal sqrt3 = GReal::fromBits(kSqrt3);
        v = (v * sqrt3 - one) / (v + sqrt3);
    }

    // v - v^3/3 + v^5/5 - ... by Horner's rule from the last term.
    GReal z = v * v;
    GReal sum;
    int32_t denominator = kAtanFirstOddDenominator + 2 * (kAtanSeriesTerms - 1);
    for (int32_t i = kAtanSeriesTerms - 1; i >= 0; --i, denominator -= 2) {
        GReal term = one / GReal(denominator);
        if (i % 2) term = -term;
        sum = term + z * sum;
    }
    GReal result = v * sum;

    if (shifted) result += GReal::fromBits(kPiOver6);
    if (inverted) result = realHalfPi() - result;
    return negative ? -result : result;
}

GRealDecimal realDecimalParts(GReal x) {
    GReal v = realAbs(x);
    GRealDecimal parts;
    parts.integer = v.toLong();
    parts.fraction = 0;
    if (!(v < GReal::fromBits(real_bits::kIntegralLimit))) return parts;  // no fraction left
    int32_t fraction = ((v - GReal(parts.integer)) * GReal(kDecimalPlacesScale)).toLong();
    if (fraction < 0) fraction = 0;
    parts.fraction = static_cast<uint32_t>(fraction) > kMaxDecimalFraction ? kMaxDecimalFraction
                                                                             : static_cast<uint32_t>(fraction);
    return parts;
}
