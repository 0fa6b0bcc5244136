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
