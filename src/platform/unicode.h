// Conversions between the class library's narrow and wide strings, used for
// module names, entry-point names, port names and printer-data names.
//
// The system's multibyte code page is UTF-8 (as the engine takes narrow text
// everywhere); wide text is UTF-16. Text of ASCII characters only converts
// one to one either way. A conversion that fails (malformed UTF-8, an
// unpaired surrogate) gives the empty string. Each function answers 1.
#pragma once

#include "classlib/cstring.h"
#include "classlib/wstring.h"

// wide := the narrow text converted from the multibyte code page.
int narrowToWide(const RWCString& narrow, RWWString& wide);
// narrow := the low byte of every character when all are below 128, else
// the text converted to the multibyte code page.
int wideToNarrow(const RWWString& wide, RWCString& narrow);
// to := from.
int copyWideString(const RWWString& from, RWWString& to);
