#include "platform/code_page_converter.h"

#include <atomic>

#include "platform/os_factory.h"
#include "platform/semaphore.h"
#include "runtime/runtime.h"

namespace {

// Source name of this module in error reports.
constexpr const char* kSource = "unicode";

GLockCell g_lock;
std::atomic<GCodePageConverter*> g_instance{nullptr};
// Whether the exit callback that deletes the instance is registered in the
// current run of the run time.
std::atomic<bool> g_exitRegistered{false};

void deleteAtUnload() { GCodePageConverter::destroyInstance(); }

}  // namespace

GCodePageConverter::~GCodePageConverter() = default;

char16_t GCodePageConverter::toUnicodeChar(uint16_t, uint16_t) { return 0; }

int32_t GCodePageConverter::toUnicode(char16_t*, const char*, uint16_t, uint32_t) { return 0; }

uint16_t GCodePageConverter::fromUnicodeChar(char16_t, uint16_t) { return 0; }

int32_t GCodePageConverter::fromUnicode(char*, const char16_t*, uint16_t, uint32_t) { return 0; }

GCodePageConverter* GCodePageConverter::instance() {
    if (GCodePageConverter* existing = g_instance.load(std::memory_order_acquire)) return existing;
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) return nullptr;
    if (g_lock.isEmpty()) factory->createLockOnce(g_lock);
    platform::GLockHolder hold(g_lock, kSource, __LINE__);
    // The exit callback also destroys the lock, which exists from now on
    // even when the instance cannot be made (no memory).
    if (!g_exitRegistered.load() && runtime::atexit(&deleteAtUnload) == 0) g_exitRegistered = true;
    if (!g_instance.load(std::memory_order_acquire)) {
        if (GCodePageConverter* made = factory->createCodePageConverter()) {
            // Deletes any instance recorded before (there is none while the
            // cell was empty; kept for the pattern's sake).
            delete g_instance.exchange(made, std::memory_order_acq_rel);
        }
    }
    return g_instance.load(std::memory_order_acquire);
}

void GCodePageConverter::destroyInstance() {
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
    g_lock.destroy();
    g_exitRegistered = false;
}
