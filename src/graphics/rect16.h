// GRect16: a rectangle in device pixels, four signed 16-bit values (left,
// top, right, bottom), as every coordinate a graphic keeps.
#pragma once

#include <cstdint>

struct GRect16 {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;

    friend bool operator==(const GRect16& a, const GRect16& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const GRect16& a, const GRect16& b) { return !(a == b); }
};

namespace graphics {

// A value saturated to the signed 16-bit range.
inline int16_t saturate16(int64_t value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}

// A value saturated to the signed 32-bit range.
inline int32_t saturate32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace graphics
