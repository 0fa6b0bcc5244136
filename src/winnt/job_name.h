// The pieces of a stored job's name: the character set of a code page, the
// time stamp, the removal of an application's "Microsoft <App> - " prefix
// from a document title, and the two checks a name must pass before the
// printer sees it.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "engine/ddi.h"

namespace winnt {

// The character-set number of an ANSI code page (0 for any unknown page).
uint16_t characterSetOfCodePage(uint16_t codePage);

// "YYYYMMDDhhmmss" of the local time (14 characters).
std::u16string timeStamp(const ENG_TIME_FIELDS& local);

// The part of a document title after its last '/' and then after its last
// '\'.
std::u16string titleTail(std::u16string_view title);

// Removes everything up to the end of the first match of the pattern
// "Microsoft [A-Z,a-z]+ - " in the text; answers whether it matched.
bool stripApplicationPrefix(std::string& text);

// 1 when each of the name's first 16 characters (up to a 0) lies in the
// character table, else 0. The table is laid out as the segment arrays of a
// format-4 character map, little-endian 16-bit words: a format word, the
// segment count times two, the search range, the entry selector and the
// range shift, the segment end codes, a pad word, the segment start codes.
// A table too short for what it announces holds no character.
int stringInCharacterTable(const std::u16string& name, const RWCString& table);

// Turns the lower-case letters a-z of the first 16 characters into capitals
// in place; 1 when no character is below 32, above 126 or a double quote,
// else 0.
int normalizeJobName(std::u16string& name);

}  // namespace winnt
