/*
 * Implements the colour base class and its RGB form: byte arithmetic, storing and restoring, and
 * conversion into memory the caller supplies. The arithmetic operators all pass a small byte
 * function to the apply template, which also sets the alpha. Code that holds a colour of unknown
 * class goes through rgbBytes, which relies on the virtual toRGB and copies the bytes out of a
 * temporary.
 */
#include "graphics/color.h"

#include <new>

#include "framework/fields.h"
#include "framework/object_registry.h"

// --- GColor ----------------------------------------------------------------------------------------

QV_DEFINE_KIND(GColor, GObject, classid::GColor)
QV_DEFINE_STORED_FIELDS(GColor, GObject)

void GColor::setAlpha(uint8_t) {}
uint8_t GColor::alpha() const { return 0; }
GRGBColor* GColor::toRGB(void*) const { return nullptr; }

void GColor::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kColorVersion); }

void GColor::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // The value is not tested, but the word must still be read so that the input stands at the
    // derived class's part.
    in.version(version);
}

// --- GRGBColor -------------------------------------------------------------------------------------

GRGBColor::GRGBColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

GRGBColor& GRGBColor::operator=(const GRGBColor& other) {
    if (this == &other) return *this;
    GColor::operator=(other);
    red_ = other.red_;
    green_ = other.green_;
    blue_ = other.blue_;
    alpha_ = other.alpha_;
    return *this;
}

QV_DEFINE_PERSISTENT(GRGBColor, GColor, classid::GRGBColor)
QV_DEFINE_STORED_FIELDS(GRGBColor, GColor)

bool GRGBColor::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* c = dynamic_cast<const GRGBColor*>(&other);
    // The cast alone would also accept a class derived from GRGBColor; comparing isA() demands the
    // same class on both sides.
    return c && other.isA() == isA() && c->red_ == red_ && c->green_ == green_ && c->blue_ == blue_ &&
           c->alpha_ == alpha_;
}

GRGBColor* GRGBColor::toRGB(void* storage) const {
    if (!storage) return nullptr;
    // Placement new allocates nothing, so the result must be ended by a destructor call and never
    // by delete.
    return ::new (storage) GRGBColor(*this);
}

template <class Op>
GRGBColor& GRGBColor::apply(uint8_t r, uint8_t g, uint8_t b, Op op) {
    // The operands arrive by value, so `c += c` still works although the members change one after
    // another.
    red_ = op(red_, r);
    green_ = op(green_, g);
    blue_ = op(blue_, b);
    alpha_ = graphics::kOpaque;
    return *this;
}

namespace {
// The sum is formed as int and cut to its low byte: 200 + 100 = 300 gives 44.
uint8_t add(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); }
// Wraps below zero: 10 - 20 gives 246.
uint8_t subtract(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - b); }
uint8_t multiply(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b); }
// A zero divisor leaves the component as it is.
uint8_t divide(uint8_t a, uint8_t b) { return b ? static_cast<uint8_t>(a / b) : a; }
}  // namespace

GRGBColor& GRGBColor::operator+=(const GRGBColor& o) { return apply(o.red_, o.green_, o.blue_, add); }
GRGBColor& GRGBColor::operator-=(const GRGBColor& o) { return apply(o.red_, o.green_, o.blue_, subtract); }
GRGBColor& GRGBColor::operator*=(const GRGBColor& o) { return apply(o.red_, o.green_, o.blue_, multiply); }
GRGBColor& GRGBColor::operator/=(const GRGBColor& o) { return apply(o.red_, o.green_, o.blue_, divide); }
GRGBColor& GRGBColor::operator+=(uint8_t v) { return apply(v, v, v, add); }
GRGBColor& GRGBColor::operator-=(uint8_t v) { return apply(v, v, v, subtract); }
GRGBColor& GRGBColor::operator*=(uint8_t v) { return apply(v, v, v, multiply); }
GRGBColor& GRGBColor::operator/=(uint8_t v) { return apply(v, v, v, divide); }

void GRGBColor::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kRGBColorVersion);
    out.u8(red_);
    out.u8(green_);
    out.u8(blue_);
    out.u8(alpha_);
}

void GRGBColor::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // Another version leaves the colour as it was, with the bytes that follow unread.
    if (!in.version(version) || version != graphics::kRGBColorVersion) return;
    // Collected here first, so input that ends early cannot leave a half-restored colour.
    uint8_t bytes[4] = {};
    for (uint8_t& b : bytes) {
        if (!in.u8(b)) return;
    }
    red_ = bytes[0];
    green_ = bytes[1];
    blue_ = bytes[2];
    alpha_ = bytes[3];
}

namespace graphics {

namespace {
const framework::GClassRegistration kColorClasses[] = {
    {classid::GRGBColor, "GRGBColor", &GRGBColor::createInstance},
};
framework::GClassGroup g_colorClasses(kColorClasses);
}  // namespace

// g_colorClasses can be a template argument because it has static storage duration.
bool registerColorClasses() { return g_colorClasses.registerClasses(&framework::unregisterGroup<g_colorClasses>); }

}  // namespace graphics

namespace graphics {

bool rgbBytes(const GColor* colour, uint8_t (&rgb)[3]) {
    if (!colour) return false;
    // Stack memory with the size and alignment toRGB asks for, which spares a heap allocation.
    alignas(GRGBColor) unsigned char storage[sizeof(GRGBColor)];
    GRGBColor* converted = colour->toRGB(storage);
    if (!converted) return false;
    rgb[0] = converted->red();
    rgb[1] = converted->green();
    rgb[2] = converted->blue();
    // The storage is a plain byte array, so nothing else would run the destructor; the bytes must
    // be read before this.
    converted->~GRGBColor();
    return true;
}

}  // namespace graphics
