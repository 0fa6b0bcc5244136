// The printer's data values through the engine: DWORD, string and binary
// values of one spooler printer. Binary values are split into chunks of at
// most 248 bytes named "<name>:<index>", with the number of chunks stored
// as a DWORD under the name itself; a size that is a multiple of 248 ends
// with an empty chunk.
//
// Without a printer handle nothing is written and every read answers its
// default or failure.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"

namespace winnt {

// REG_DWORD of 4 bytes. 1 when the engine stored it, else 0.
int32_t setPrinterDataDword(HANDLE printer, const RWWString& name, uint32_t value);
// REG_SZ of 2 bytes per character, without a terminating zero. 1 or 0.
int32_t setPrinterDataString(HANDLE printer, const RWWString& name, const RWWString& text);
// The count, then each chunk in order; the first failure stops and answers
// 0 (a failing count answers the count's result). 1 when all were stored.
int32_t setPrinterDataBlob(HANDLE printer, const RWWString& name, const void* data, uint32_t size);

// The stored REG_DWORD of 4 bytes, else the default.
uint32_t printerDataDword(HANDLE printer, const RWWString& name, uint32_t defaultValue);
// The stored REG_SZ text (up to its first zero), else the default.
RWWString printerDataString(HANDLE printer, const RWWString& name, const RWWString& defaultText);
// Reads a binary value. No chunk count: 0. No buffer or size 0: total :=
// 248 x count, 1. A buffer smaller than that: total := 248 x count, 0.
// Otherwise every chunk must be REG_BINARY and fit the rest of the buffer:
// total := the bytes read, 1; else 0.
int32_t printerDataBlob(HANDLE printer, const RWWString& name, void* buffer, uint32_t size, uint32_t& total);

// The name of chunk `index` of a binary value.
RWWString chunkName(const RWWString& name, uint32_t index);

}  // namespace winnt
