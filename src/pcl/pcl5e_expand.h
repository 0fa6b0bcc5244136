// Expanding one command template of the PCL 5e generator with the
// registers it needs, shared by the frame, the GL/2 attributes and the
// vector drawing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "pcl/pcl5e.h"

namespace pcl {

using Registers = std::initializer_list<std::pair<char, int32_t>>;

// Loads the registers given (the others keep their values) and expands the
// template into the generator's byte stream.
inline void putCommand(GPcl5e& g, const char* text, Registers registers = {}) {
    GPclTemplateExpander& expander = g.expander();
    for (const auto& [letter, value] : registers) expander.setRegister(letter, value);
    expander.expand(text);
}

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

}  // namespace pcl
