// Engine-internal helpers shared by the image, file and printer services:
// UTF-16/UTF-8 conversion, the printer store's directory and the mapping of
// Windows-style paths onto it (rules in engine/testing.h).
#pragma once

#include <string>

// UTF-16 (NUL-terminated) to UTF-8. False for a null pointer or an unpaired
// surrogate.
bool qveng_utf16_to_utf8(const char16_t* text, std::string& out);
// UTF-8 to UTF-16. False for malformed UTF-8.
bool qveng_utf8_to_utf16(const std::string& text, std::u16string& out);

// The store directory, without a trailing '/'.
std::string qveng_store_directory();

// Maps a Windows-style path onto the store. False when refused.
bool qveng_map_path(const char16_t* path, std::string& out);
// The store-relative part of a Windows-style path ("spool/drivers/x.dll"),
// components joined with '/'. False when refused.
bool qveng_relative_path(const char16_t* path, std::string& out);
