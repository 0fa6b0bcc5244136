/*
 * Keeps one process-wide function pointer, stored and loaded atomically, null until a source is
 * set.
 */
#include "winnt/procset_source.h"

#include <atomic>

namespace winnt {

namespace {
std::atomic<ProcsetNameSource> g_source{nullptr};
}  // namespace

void setProcsetNameSource(ProcsetNameSource source) { g_source.store(source); }
ProcsetNameSource procsetNameSource() { return g_source.load(); }

}  // namespace winnt
