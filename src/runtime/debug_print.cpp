/*
 * Passes one sink's variable arguments to EngDebugPrint as a va_list; the other sink ignores its
 * arguments, though callers still evaluate them.
 */
#include "runtime/debug_print.h"

#include "engine/ddi.h"

#include <cstdarg>

namespace runtime {

void debugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngDebugPrint("", format, args);
    va_end(args);
}

void kmDebugPrint(const char* /*format*/, ...) {}

}  // namespace runtime
