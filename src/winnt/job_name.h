// The pieces of a stored job's name: the character set of a code page, the
// time stamp and the removal of an application's "Microsoft <App> - " prefix
// from a document title. The checks a name must pass before the printer
// sees it are the fonts layer's (fonts/job_name_check.h).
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
bool stripApplicationPrefix(std::u16string& text);

}  // namespace winnt
