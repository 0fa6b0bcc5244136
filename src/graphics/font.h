// The font handle lives with the fonts layer; graphics that carry a font
// include it from here.
#pragma once

#include "fonts/font.h"
