// The PCL symbol set value a font downloaded for text of one code type (the
// engine's character set of the text) is declared in: every page language
// that sends soft fonts or re-encodes printer fonts declares the same one.
#pragma once

#include <cstdint>

namespace fonts {

// 0 for a code type no symbol set stands for.
uint16_t symbolSetOfCodeType(int32_t codeType);

}  // namespace fonts
