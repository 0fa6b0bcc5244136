// GWatermarkDescription: what the watermark filter asks a device to build a
// watermark font and graphic from. The filter fills it from the document's
// watermark settings; the device only reads it.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "graphics/color.h"

struct GWatermarkDescription {
    RWWString text;
    int32_t textLength = 0;
    RWWString faceName;
    // Character height in device units, negative (computed from the page's
    // horizontal resolution and the point size).
    int32_t height = 0;
    int32_t value392 = 0;
    int32_t value387 = 1;
    int32_t fixedValue = 4;
    int32_t words[3] = {0, 0, 0};
    int32_t weight = 400;
    int32_t italic = 0, underline = 0, strikeOut = 0;
    int16_t pointSize = 0;
    GRGBColor colour;
    int16_t tintLevel = 0;
    int32_t value396 = 0, value397 = 0, value393 = 0, value394 = 0;
};
