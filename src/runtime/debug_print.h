// The run time's two debug sinks.
#pragma once

namespace runtime {

// Writes to the engine's debug output with an empty prefix.
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The heap's and the file layer's sink: it discards everything.
void kmDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace runtime
