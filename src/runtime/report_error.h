// The internal-error reporter. Until the operating-system services take it
// over (they install their own reporter with setErrorReporter), the built-in
// one formats the message for the debug sink and, for severity 2, asks the
// driver server to free memory. Callers always go on after a report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

using ErrorReporter = void (*)(int severity, uint16_t errorId, const char* sourceFile, int line,
                               const char* text);

// Installs a reporter (null puts the built-in one back); answers the previous
// one (null when the built-in one was in place).
ErrorReporter setErrorReporter(ErrorReporter reporter);

void reportError(int severity, uint16_t errorId, const char* sourceFile, int line,
                 const char* text);

// The built-in reporter.
void defaultReportError(int severity, uint16_t errorId, const char* sourceFile, int line,
                        const char* text);

// The message the built-in reporter writes, into buffer[0..size).
void formatErrorMessage(int severity, uint16_t errorId, char* buffer, std::size_t size);

}  // namespace runtime
