/*
 * Sends internal errors to one replaceable reporter kept in an atomic pointer, falling back to the
 * built-in one while that is null. The built-in path formats into a stack buffer, prints it and,
 * for critical errors, calls the memory reclaim hook.
 */
#include "runtime/report_error.h"

#include "runtime/debug_print.h"
#include "runtime/memory_reserve.h"
#include "runtime/runtime_ids.h"

#include <atomic>
#include <cstdio>

namespace runtime {

namespace {
std::atomic<ErrorReporter> g_reporter{nullptr};
}  // namespace

ErrorReporter setErrorReporter(ErrorReporter reporter) { return g_reporter.exchange(reporter); }

void formatErrorMessage(int severity, uint16_t errorId, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    if (severity == kSeverityCritical) {
        std::snprintf(buffer, size,
                      "There has been a critical error and the printer driver cannot continue.  "
                      "Save your work, and exit the current application.  (Error id = %u)",
                      static_cast<unsigned>(errorId));
    } else {
        std::snprintf(buffer, size, "Error id = %u  (No error string table, yet...)",
                      static_cast<unsigned>(errorId));
    }
}

void defaultReportError(int severity, uint16_t errorId, const char* /*sourceFile*/, int /*line*/,
                        const char* /*text*/) {
    char message[kErrorMessageSize];
    formatErrorMessage(severity, errorId, message, sizeof message);
    kmDebugPrint("%s", message);
    // The answer is dropped here; outOfMemoryHandler asks for the reclaim again after its report
    // and takes the result from that call.
    if (severity == kSeverityCritical) reclaimDriverServerMemory();
}

void reportError(int severity, uint16_t errorId, const char* sourceFile, int line,
                 const char* text) {
    // Loaded once, so a reporter removed meanwhile cannot become null between the test and the
    // call.
    ErrorReporter reporter = g_reporter.load();
    (reporter ? reporter : defaultReportError)(severity, errorId, sourceFile, line, text);
}

}  // namespace runtime
