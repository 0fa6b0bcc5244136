// GCodePageConverter: conversion between the code pages of the printer's
// character sets and UTF-16. The driver uses one instance, made on first use
// through the operating-system services (GOSFactory::createCodePageConverter)
// and deleted at unload. This base converts nothing: every operation
// answers 0; the platform layer's converter maps each character-set kind to
// its code page.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GCodePageConverter : public GHeapObject {
public:
    GCodePageConverter() = default;
    GCodePageConverter(const GCodePageConverter&) = delete;
    GCodePageConverter& operator=(const GCodePageConverter&) = delete;

    // The one UTF-16 unit for a code of the kind's code page.
    virtual char16_t toUnicodeChar(uint16_t code, uint16_t kind);
    // Converts `count` bytes of the kind's code page into `destination`;
    // answers the converter's result (0: nothing converted).
    virtual int32_t toUnicode(char16_t* destination, const char* source, uint16_t kind, uint32_t count);
    // The kind's code for a UTF-16 unit: one byte, or two with the lead
    // byte in the high half; 0 when there is none.
    virtual uint16_t fromUnicodeChar(char16_t character, uint16_t kind);
    // Converts `count` UTF-16 units into `destination` in the kind's code
    // page; answers the converter's result (0: nothing converted).
    virtual int32_t fromUnicode(char* destination, const char16_t* source, uint16_t kind, uint32_t count);
    virtual ~GCodePageConverter();

    // The driver's converter, made through the operating-system services on
    // first use (under the module's lock); null while there is no factory or
    // when the factory made none.
    static GCodePageConverter* instance();
    // Deletes the instance and the module's lock (the exit callback at
    // unload; tests call it too).
    static void destroyInstance();
};
