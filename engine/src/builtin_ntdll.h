// The engine's built-in "ntdll.dll" image: native file and string routines
// over POSIX, found by name like the exports of a loaded image.
#pragma once

// Answers the routine named `name`, or null when the image has none.
void* qveng_builtin_ntdll_proc(const char* name);
