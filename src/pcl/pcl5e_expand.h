// Expanding one command template of the PCL 5e generator with the
// registers it needs, shared by the frame, the GL/2 attributes and the
// vector drawing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "graphics/rect16.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl_ids.h"

namespace pcl {

using Registers = std::initializer_list<std::pair<char, int32_t>>;

// Loads the registers given (the others keep their values) and expands the
// template into the generator's byte stream. A template that does not
// expand fails the command.
inline void putCommand(GPcl5e& g, const char* text, Registers registers = {}) {
    GPclTemplateExpander& expander = g.expander();
    for (const auto& [letter, value] : registers) expander.setRegister(letter, value);
    expander.expand(text);
    if (expander.failed()) g.keepFailure(kStatusBadTemplate);
}

// The same for a template the printer's configuration gives (a page-size
// command, a printer font's selection): its bytes go to the stream only
// when it expands whole, so a malformed one sends nothing (never the
// beginning of a command) and fails the command. False when it failed.
bool putConfiguredCommand(GPcl5e& g, const char* text, Registers registers = {});

using graphics::saturate16;
using graphics::saturate32;

}  // namespace pcl
