// GReal: the driver's real number, a thin value over the engine's
// floating-point object. Code inside the graphics engine may not use the
// processor's floating-point unit freely, so every operation goes through the
// FLOATOBJ_* services and every function beyond + - * / is built from them.
#pragma once

#include "engine/ddi.h"

#include <cstdint>
#include <iosfwd>

class RWFile;
class RWvistream;
class RWvostream;

// Single-precision bit patterns of the constants the real-number functions use.
namespace real_bits {
inline constexpr uint32_t kHalfPi = 0x3FC90FDB;   // 1.5707964
inline constexpr uint32_t kPi = 0x40490FDB;       // 3.1415927
inline constexpr uint32_t kTwoPi = 0x40C90FDB;    // 6.2831855
inline constexpr uint32_t k180 = 0x43340000;
inline constexpr uint32_t k360 = 0x43B40000;
inline constexpr uint32_t kPlusZero = 0x00000000;
inline constexpr uint32_t kMinusZero = 0x80000000;
inline constexpr uint32_t kPlusInfinity = 0x7F800000;
inline constexpr uint32_t kMinusInfinity = 0xFF800000;
inline constexpr uint32_t kQuietNaN = 0x7FC00000;
inline constexpr uint32_t kSignBit = 0x80000000;
// 2^23: every single-precision value of this magnitude or more is an integer.
inline constexpr uint32_t kIntegralLimit = 0x4B000000;
}  // namespace real_bits

class GReal {
public:
    GReal() { FLOATOBJ_SetLong(&value_, 0); }
    GReal(int32_t v) { FLOATOBJ_SetLong(&value_, v); }
    GReal(int16_t v) { FLOATOBJ_SetLong(&value_, v); }   // sign-extended
    GReal(uint16_t v) { FLOATOBJ_SetLong(&value_, v); }  // zero-extended
    // A single-precision value; its bit pattern is kept as it is.
    GReal(float v) { FLOATOBJ_SetFloat(&value_, v); }
    // A double rounded to single precision (beyond the single range: infinity).
    GReal(double v);
    GReal(const GReal& other) = default;
    GReal& operator=(const GReal& other) = default;
    ~GReal() {}

    // From / to the 32-bit IEEE single-precision pattern.
    static GReal fromBits(uint32_t bits);
    uint32_t bits() const;
    float toFloat() const { return FLOATOBJ_GetFloat(&value_); }
    // Integer part, truncated towards zero; saturates, NaN gives 0.
    int32_t toLong() const { return FLOATOBJ_GetLong(&value_); }

    static GReal fromFloatObj(const FLOATOBJ& f);
    const FLOATOBJ& floatObj() const { return value_; }

    GReal operator+(const GReal& r) const;
    GReal operator-(const GReal& r) const;
    GReal operator*(const GReal& r) const;
    GReal operator/(const GReal& r) const;
    GReal operator-() const;
    GReal& operator+=(const GReal& r);
    GReal& operator-=(const GReal& r);
    GReal& operator*=(const GReal& r);
    GReal& operator/=(const GReal& r);

    // The engine's mixed operations, for code written against them.
    GReal& addFloat(float f);
    GReal& mulLong(int32_t l);

    // Equal single-precision bit patterns: +0 and -0 differ, a NaN equals
    // the same NaN pattern.
    bool operator==(const GReal& r) const { return bits() == r.bits(); }
    bool operator!=(const GReal& r) const { return !(*this == r); }
    // Numeric order (every comparison with a NaN is false).
    bool operator<(const GReal& r) const { return FLOATOBJ_LessThan(&value_, &r.value_) != 0; }
    bool operator>(const GReal& r) const { return FLOATOBJ_GreaterThan(&value_, &r.value_) != 0; }
    bool operator<=(const GReal& r) const { return *this < r || FLOATOBJ_Equal(&value_, &r.value_); }
    bool operator>=(const GReal& r) const { return *this > r || FLOATOBJ_Equal(&value_, &r.value_); }

private:
    FLOATOBJ value_;
};

// Stored form: one 4-byte IEEE single. A failed read leaves the value as it
// was (the stream or file reports the failure).
RWvostream& operator<<(RWvostream& s, const GReal& r);
RWvistream& operator>>(RWvistream& s, GReal& r);
RWFile& operator<<(RWFile& f, const GReal& r);
RWFile& operator>>(RWFile& f, GReal& r);
// Text form: the value as a float.
std::ostream& operator<<(std::ostream& s, const GReal& r);
std::istream& operator>>(std::istream& s, GReal& r);

GReal realHalfPi();
GReal realPi();
GReal realTwoPi();

// Neither infinite nor NaN.
bool realIsFinite(GReal x);
bool realIsNaN(GReal x);

// |x|; -0 gives +0.
GReal realAbs(GReal x);
// Integer part of x; values of 2^23 and more (already integers), infinities
// and NaN come back unchanged.
GReal realTrunc(GReal x);
GReal realTruncPlusOne(GReal x);
// x - trunc(x / y) * y. Where the quotient is too large for that formula the
// remainder is reduced exactly instead, so the result keeps x's sign and stays
// below |y| for every finite x. NaN for infinite x, y = 0 or a NaN; x for
// infinite y.
GReal realFmod(GReal x, GReal y);
GReal realMinusInt(GReal x, uint8_t n);
// Newton's iteration on x scaled into [1, 4); sqrt(+-0) = +-0, NaN below 0.
GReal realSqrt(GReal x);
// Trigonometry in radians; NaN for infinite or NaN arguments.
GReal realCos(GReal x);
GReal realSin(GReal x);
GReal realTan(GReal x);
// Arc tangent in radians, in [-pi/2, pi/2] (+-pi/2 only for +-infinity).
GReal realAtan(GReal x);

// Decimal parts of |x| for the drivers' number texts: the integer part
// (saturated to 32 bits) and four decimal places, truncated.
struct GRealDecimal {
    int32_t integer;
    uint32_t fraction;  // 0..9999
};
GRealDecimal realDecimalParts(GReal x);
