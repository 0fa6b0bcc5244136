// Colours: GColor, the abstract colour, and GRGBColor, red, green, blue and
// alpha bytes (callers write 255 as the alpha of an opaque colour).
//
// GRGBColor arithmetic works on red, green and blue, modulo 256, and every
// result is opaque (alpha 255). Dividing by a zero byte leaves that
// component as it is.
//
// Stored forms: GColor after the root part: version 1 (read and ignored);
// GRGBColor after that: version 1, then red, green, blue, alpha (a byte
// each).
#pragma once

#include <cstdint>

#include "framework/object.h"

namespace graphics {
inline constexpr uint32_t kColorVersion = 1;
inline constexpr uint32_t kRGBColorVersion = 1;
inline constexpr uint8_t kOpaque = 255;
bool registerColorClasses();
}  // namespace graphics

class GRGBColor;

class GColor : public GObject {
    QV_KIND(GColor)
    QV_STORED_FIELDS()
public:
    GColor() = default;
    GColor(const GColor& other) = default;
    GColor& operator=(const GColor& other) = default;

    // Abstract here: nothing, 0, null.
    virtual void setAlpha(uint8_t alpha);
    virtual uint8_t alpha() const;
    // Builds a GRGBColor copy of the colour in the caller's storage (at
    // least sizeof(GRGBColor) bytes, suitably aligned); the caller destroys
    // it. Null here.
    virtual GRGBColor* toRGB(void* storage) const;
};

class GRGBColor : public GColor {
    QV_PERSISTENT(GRGBColor)
    QV_STORED_FIELDS()
public:
    // All four bytes 0, alpha included.
    GRGBColor() = default;
    GRGBColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // Id, serial number and the four bytes.
    GRGBColor(const GRGBColor& other) = default;
    GRGBColor& operator=(const GRGBColor& other);

    // Same class and the same four bytes; the id is not compared.
    bool equals(const GObject& other) const override;

    void setAlpha(uint8_t alpha) override { alpha_ = alpha; }
    uint8_t alpha() const override { return alpha_; }
    GRGBColor* toRGB(void* storage) const override;

    uint8_t red() const { return red_; }
    uint8_t green() const { return green_; }
    uint8_t blue() const { return blue_; }

    GRGBColor& operator+=(const GRGBColor& other);
    GRGBColor& operator-=(const GRGBColor& other);
    GRGBColor& operator*=(const GRGBColor& other);
    GRGBColor& operator/=(const GRGBColor& other);
    GRGBColor& operator+=(uint8_t value);
    GRGBColor& operator-=(uint8_t value);
    GRGBColor& operator*=(uint8_t value);
    GRGBColor& operator/=(uint8_t value);

    friend GRGBColor operator+(const GRGBColor& a, const GRGBColor& b) { return GRGBColor(a) += b; }
    friend GRGBColor operator-(const GRGBColor& a, const GRGBColor& b) { return GRGBColor(a) -= b; }
    friend GRGBColor operator*(const GRGBColor& a, const GRGBColor& b) { return GRGBColor(a) *= b; }
    friend GRGBColor operator/(const GRGBColor& a, const GRGBColor& b) { return GRGBColor(a) /= b; }
    friend GRGBColor operator+(const GRGBColor& a, uint8_t v) { return GRGBColor(a) += v; }
    friend GRGBColor operator-(const GRGBColor& a, uint8_t v) { return GRGBColor(a) -= v; }
    friend GRGBColor operator*(const GRGBColor& a, uint8_t v) { return GRGBColor(a) *= v; }
    friend GRGBColor operator/(const GRGBColor& a, uint8_t v) { return GRGBColor(a) /= v; }
    friend GRGBColor operator+(uint8_t v, const GRGBColor& a) { return GRGBColor(v, v, v, graphics::kOpaque) += a; }
    friend GRGBColor operator-(uint8_t v, const GRGBColor& a) { return GRGBColor(v, v, v, graphics::kOpaque) -= a; }
    friend GRGBColor operator*(uint8_t v, const GRGBColor& a) { return GRGBColor(v, v, v, graphics::kOpaque) *= a; }
    friend GRGBColor operator/(uint8_t v, const GRGBColor& a) { return GRGBColor(v, v, v, graphics::kOpaque) /= a; }

private:
    template <class Op>
    GRGBColor& apply(uint8_t r, uint8_t g, uint8_t b, Op op);

    uint8_t red_ = 0;
    uint8_t green_ = 0;
    uint8_t blue_ = 0;
    uint8_t alpha_ = 0;
};

namespace graphics {
// A colour's red, green and blue bytes through its RGB form; false, with
// `rgb` untouched, for no colour or one without an RGB form.
bool rgbBytes(const GColor* colour, uint8_t (&rgb)[3]);
}  // namespace graphics
