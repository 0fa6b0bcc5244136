// GShortPair: two signed 16-bit values, a width and a height or an x and a
// y, in device dots. The media keep their sheet size, imageable size and
// imageable origin in them.
#pragma once

#include <cstdint>

class GShortPair {
public:
    constexpr GShortPair() = default;
    constexpr GShortPair(int16_t first, int16_t second) : first_(first), second_(second) {}
    constexpr GShortPair(const GShortPair& other) = default;
    constexpr GShortPair& operator=(const GShortPair& other) = default;

    constexpr int16_t x() const { return first_; }
    constexpr int16_t y() const { return second_; }
    constexpr int16_t width() const { return first_; }
    constexpr int16_t height() const { return second_; }
    constexpr void set(int16_t first, int16_t second) {
        first_ = first;
        second_ = second;
    }

    friend constexpr bool operator==(const GShortPair& a, const GShortPair& b) {
        return a.first_ == b.first_ && a.second_ == b.second_;
    }

private:
    int16_t first_ = 0;
    int16_t second_ = 0;
};
