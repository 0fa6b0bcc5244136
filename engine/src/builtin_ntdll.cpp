#include "builtin_ntdll.h"

void* qveng_builtin_ntdll_proc(const char* /*name*/) { return nullptr; }
