// GCodePageConverterNT: code-page conversion through the engine. Each
// character-set kind has its Windows code page (4 -> 1252, 5 -> 1250,
// 6 -> 1254, 7 -> 1253, 8 -> 1255, 9 -> 1256, 12 -> 1257, 14 -> 1251,
// 15 -> 874, 17 -> 932, 18 and 19 -> 936, 20 and 21 -> 949, 22 -> 1361,
// 23 -> 950); any other kind has none.
#pragma once

#include <cstdint>

#include "platform/code_page_converter.h"

class GCodePageConverterNT : public GCodePageConverter {
public:
    // The code page of a character-set kind, 0 when it has none.
    static uint32_t codePageOf(uint16_t kind);

    // The one byte in the kind's code page (code page 0, the system's, for
    // a kind without one) as one UTF-16 unit; 0 when it does not convert.
    char16_t toUnicodeChar(uint16_t code, uint16_t kind) override;
    // 0 for a kind without code page; else converts `count` bytes into a
    // target of 2 x count + 1 bytes and answers the engine's result (bytes
    // written, or -1).
    int32_t toUnicode(char16_t* destination, const char* source, uint16_t kind, uint32_t count) override;
    // The code of one UTF-16 unit (code page 0 for a kind without one): one
    // byte, or two with the first byte high; 0 when it does not convert.
    uint16_t fromUnicodeChar(char16_t character, uint16_t kind) override;
    // 0 for a kind without code page; else converts `count` units (2 x count
    // bytes) into a target of 2 x count bytes, which `destination` must
    // hold, and answers the engine's result.
    int32_t fromUnicode(char* destination, const char16_t* source, uint16_t kind, uint32_t count) override;
};
