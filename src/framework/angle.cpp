#include "framework/angle.h"

namespace {

// Beyond this many turns the angle is reduced by one remainder first instead
// of turn by turn, so huge values cost no more than small ones.
constexpr int32_t kTurnsStepped = 16;

GReal fullTurn() { return GReal::fromBits(real_bits::k360); }
GReal halfTurn() { return GReal::fromBits(real_bits::k180); }

GReal radians(GReal degrees) { return degrees * realPi() / halfTurn(); }

}  // namespace

GAngle::GAngle(GReal degrees) : degrees_(normalize(degrees)) {}

GAngle& GAngle::operator=(GReal degrees) {
    degrees_ = normalize(degrees);
    return *this;
}

GReal GAngle::sin() const { return realSin(radians(degrees_)); }

GReal GAngle::cos() const { return realCos(radians(degrees_)); }

GReal GAngle::normalize(GReal degrees) {
    const GReal zero;
    if (!realIsFinite(degrees)) return zero;
    const GReal turn = fullTurn();
    GReal value = degrees;
    if (!(realAbs(value) < turn * GReal(kTurnsStepped))) value = realFmod(value, turn);
    while (!(value < turn)) value -= turn;
    while (value < zero) value += turn;
    // A tiny negative angle plus one turn rounds up to a full turn.
    if (!(value < turn)) value = zero;
    // -0 is the angle 0; callers compare with 0 by bit pattern.
    if (value == -zero) value = zero;
    return value;
}
