/*
 * Computes sines, angles and elliptic arcs in integers only, from two tables with linear steps
 * between their entries. ellipseArc turns two points into angles with fixedAngle and passes them
 * to arcToBezier, which places the curve points with fixedSine and fixedCosine. Intermediate
 * products are mostly 64-bit, and results are clamped to 16 bits when a point is made.
 */
#include "graphics/fixed_arc.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/graphics_ids.h"

namespace graphics {

namespace {

// 65536 times the sine of each whole degree from 0 to 90, fraction
// dropped, except eight entries one higher (38, 45, 47, 55, 68, 75, 79 and
// 84); the entry of 90 degrees is stored as 0 and read as 65536.
constexpr uint16_t kSineTable[91] = {
    0,     1143,  2287,  3429,  4571,  5711,  6850,  7986,  9120,  10252, 11380, 12504, 13625, 14742,
    15854, 16961, 18064, 19160, 20251, 21336, 22414, 23486, 24550, 25606, 26655, 27696, 28729, 29752,
    30767, 31772, 32768, 33753, 34728, 35693, 36647, 37589, 38521, 39440, 40348, 41243, 42125, 42995,
    43852, 44695, 45525, 46341, 47142, 47930, 48702, 49460, 50203, 50931, 51643, 52339, 53019, 53684,
    54331, 54963, 55577, 56175, 56755, 57319, 57864, 58393, 58903, 59395, 59870, 60326, 60764, 61183,
    61583, 61965, 62328, 62672, 62997, 63303, 63589, 63856, 64103, 64332, 64540, 64729, 64898, 65047,
    65177, 65286, 65376, 65446, 65496, 65526, 0};
constexpr int32_t kFullSine = 65536;
constexpr int32_t kLastTableStep = 89;

// 100 times the arc tangent of 0, 0.01, ..., 1.00 in degrees, fraction
// dropped (hundredths of a degree).
constexpr int16_t kAtanTable[101] = {
    0,    57,   114,  171,  229,  286,  343,  400,  457,  514,  571,  627,  684,  740,  796,  853,  909,
    964,  1020, 1075, 1130, 1185, 1240, 1295, 1349, 1403, 1457, 1510, 1564, 1617, 1669, 1722, 1774, 1826,
    1877, 1929, 1979, 2030, 2080, 2130, 2180, 2229, 2278, 2326, 2374, 2422, 2470, 2517, 2564, 2610, 2656,
    2702, 2747, 2792, 2836, 2881, 2924, 2968, 3011, 3054, 3096, 3138, 3179, 3221, 3261, 3302, 3342, 3382,
    3421, 3460, 3499, 3537, 3575, 3612, 3650, 3686, 3723, 3759, 3795, 3830, 3865, 3900, 3935, 3969, 4003,
    4036, 4069, 4102, 4134, 4166, 4198, 4230, 4261, 4292, 4322, 4353, 4383, 4412, 4442, 4471, 4500};

int32_t reduceAngle(int64_t tenths) {
    // The remainder takes the sign of the dividend, so -100 stays -100 and needs one turn added to
    // become 3500.
    int64_t a = tenths % kTenthsPerTurn;
    if (a < 0) a += kTenthsPerTurn;
    return static_cast<int32_t>(a);
}

GPoint16 point16(int64_t x, int64_t y) { return GPoint16{saturate16(x), saturate16(y)}; }

}  // namespace

int32_t fixedSine(int32_t tenths) {
    int32_t a = reduceAngle(tenths);
    const int32_t quadrant = a / kTenthsQuarter;
    // Each quadrant is folded back onto 0 to 900, both ends included; the sign is put back at the
    // end.
    if (quadrant == 1) a = kTenthsHalf - a;
    else if (quadrant == 2) a = a - kTenthsHalf;
    else if (quadrant == 3) a = kTenthsPerTurn - a;
    const int32_t d = a / 10;
    const int32_t f = a % 10;
    int32_t s0 = kSineTable[d];
    int32_t s1 = 0;
    if (d >= kLastTableStep) {
        s1 = kFullSine;
        // A 16-bit entry cannot hold 65536, so the 0 at 90 degrees is replaced here. Angle 0 has d
        // = 0, never enters this branch and keeps its true 0.
        if (s0 == 0) s0 = kFullSine;
    } else {
        s1 = kSineTable[d + 1];
    }
    // Halving brings the table's 65536 down to 32768 for 1.0. For 305 tenths: 32768 + 5 * 985 / 10
    // = 33260, halved 16630.
    const int32_t value = (s0 + f * (s1 - s0) / 10) / 2;
    return quadrant >= 2 ? -value : value;
}

// The quarter turn is added in 64 bits, so an angle near the int32 limit does not overflow.
int32_t fixedCosine(int32_t tenths) { return fixedSine(reduceAngle(static_cast<int64_t>(tenths) + kTenthsQuarter)); }

int32_t fixedAngle(int32_t x, int32_t y) {
    const int64_t c = -static_cast<int64_t>(y);
    if (x == 0) return c < 0 ? kTenthsThreeQuarters : c > 0 ? kTenthsQuarter : 0;
    if (c == 0) return x > 0 ? 0 : kTenthsHalf;
    const int64_t a = std::llabs(static_cast<long long>(x));
    const int64_t b = std::llabs(static_cast<long long>(c));
    // Smaller over larger side, in thousandths, keeps the ratio within the table's 0 to 1. For (3,
    // -1): e = 333, f = 33, r = 3, so 1826 + 51 * 3 / 10 = 1841 and the angle is 184 tenths.
    const int64_t e = std::min(a, b) * 1000 / std::max(a, b);
    const int64_t f = (e + 5) / 10;
    const int64_t r = e - 10 * f;
    int64_t value = kAtanTable[f];
    if (r > 0) value += (kAtanTable[f + 1] - kAtanTable[f]) * r / 10;
    else if (r < 0) value += (kAtanTable[f] - kAtanTable[f - 1]) * r / 10;
    int64_t angle = value / 10;
    // The ratio was taken the other way up, so the complement is needed: (1, -3) gives 900 - 184 =
    // 716.
    if (a < b) angle = kTenthsQuarter - angle;
    if (x > 0 && c > 0) {
        // first quadrant as it is
    } else if (x < 0 && c > 0) {
        angle = kTenthsHalf - angle;
    } else if (x < 0 && c < 0) {
        angle = kTenthsHalf + angle;
    } else {
        angle = kTenthsPerTurn - angle;
    }
    // A tiny angle below the x axis can round to a full turn: (1000, 1) gives 3600 - 0, which
    // becomes 0.
    return reduceAngle(angle);
}

int arcToBezier(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end, GPoint16* points,
                   int capacity) {
    int64_t sweep = static_cast<int64_t>(end) - start;
    if (sweep < 0) sweep += kTenthsPerTurn;
    // Rounded up: a sweep of 901 takes two pieces, a full turn four and so 13 points. Equal angles
    // take none and yield one point.
    const int64_t pieces = (sweep + kTenthsQuarter - 1) / kTenthsQuarter;
    if (!points || capacity < 1 || pieces > (capacity - 1) / 3) return 0;
    // With no pieces the step is 1, which avoids dividing by zero.
    const int32_t step = pieces == 0 ? 1 : static_cast<int32_t>(sweep / pieces);
    // k / 5000 is 4/3 of the tangent of a quarter of the step.
    const int64_t k = static_cast<int64_t>(fixedSine(step / 4)) * 20000 / fixedCosine(step / 4) / 3;
    const int64_t lx = static_cast<int64_t>(rx) * k / kBezierFactorScale;
    const int64_t ly = static_cast<int64_t>(ry) * k / kBezierFactorScale;

    auto at = [&](int32_t angle) {
        return point16(cx + static_cast<int64_t>(rx) * fixedCosine(angle) / kSineDivisor,
                       cy - static_cast<int64_t>(ry) * fixedSine(angle) / kSineDivisor);
    };
    int n = 0;
    int32_t a = end;
    GPoint16 from = at(a);
    points[n++] = from;
    for (int64_t i = 0; i < pieces; ++i) {
        const int32_t next = reduceAngle(static_cast<int64_t>(a) - step);
        const GPoint16 to = at(next);
        // The handles lie along the tangents, forward from the old end and back from the new one,
        // in the direction of falling angles.
        points[n++] = point16(from.x + fixedSine(a) * lx / kSineDivisor, from.y + fixedCosine(a) * ly / kSineDivisor);
        points[n++] = point16(to.x - lx * fixedSine(next) / kSineDivisor, to.y - ly * fixedCosine(next) / kSineDivisor);
        points[n++] = to;
        from = to;
        a = next;
    }
    return n;
}

int ellipseArc(const GRect16& box, GPoint16 p, GPoint16 q, int32_t direction, GPoint16* points, int capacity) {
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t cy = (box.top + box.bottom) / 2;
    const int32_t rx = (box.right - box.left) / 2;
    const int32_t ry = (box.bottom - box.top) / 2;
    // The angle of a point seen from the centre, the ellipse stretched to
    // a circle first.
    auto angleOf = [&](GPoint16 point) {
        int64_t vx = static_cast<int64_t>(point.x) - cx;
        int64_t vy = static_cast<int64_t>(point.y) - cy;
        // The shorter axis is scaled up to the longer: with radii 200 and 100, a vy of -50 becomes
        // -100. The tests for 0 guard the divisions.
        if (ry < rx && ry != 0) vy = vy * rx / ry;
        else if (rx != 0) vx = vx * ry / rx;
        return fixedAngle(saturate32(vx), saturate32(vy));
    };
    const int32_t first = angleOf(direction != 0 ? q : p);
    int32_t second = angleOf(direction != 0 ? p : q);
    // Equal points would give a sweep of 0; the added turn makes it 3600. Different points at the
    // same angle still yield a single point.
    if (p == q) second = first + kTenthsPerTurn;
    const int n = arcToBezier(cx, cy, rx, ry, first, second, points, capacity);
    // arcToBezier runs from the end angle back, here from p to q, so the points are turned round
    // to start at q.
    if (direction == 1) std::reverse(points, points + n);
    return n;
}

}  // namespace graphics
