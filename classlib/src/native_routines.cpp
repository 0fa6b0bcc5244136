/*
 * Loads a system image, looks up the file and string routines the library calls, and keeps the
 * pointers in one shared table. load() and unload() replace or empty that table under g_loading,
 * while routinesOnUse() fills it on first need and otherwise just reads g_filled without the lock.
 * A separate counter tallies the too-many-open-files statuses passed to it.
 */
#include "classlib/native_routines.h"

#include <atomic>
#include <mutex>

namespace rwnative {

namespace {

Routines g_routines;
// Whether g_routines is filled; set after the fields are written.
std::atomic<bool> g_filled{false};
// Serialises loading and unloading.
std::mutex g_loading;
std::atomic<uint32_t> g_handleShortages{0};

template <class Fn>
bool find(HANDLE image, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(EngFindImageProcAddress(image, name));
    return slot != nullptr;
}

void unloadLocked() {
    // The flag goes down first, so a thread that calls routinesOnUse() from here on waits for
    // g_loading instead of taking the table while it is emptied.
    g_filled.store(false, std::memory_order_release);
    if (g_routines.image) EngUnloadImage(g_routines.image);
    g_routines = Routines();
}

// The new table is looked up whole before it takes the old one's place, so
// a start-up that loads it again never leaves a caller an empty table.
bool loadLocked(const WCHAR* imageName) {
    Routines fresh;
    fresh.image = EngLoadImage(imageName);
    const HANDLE image = fresh.image;
    const bool all = image && find(image, fresh.ZwCreateFile, "ZwCreateFile") && find(image, fresh.ZwClose, "ZwClose") &&
                     find(image, fresh.ZwReadFile, "ZwReadFile") && find(image, fresh.ZwWriteFile, "ZwWriteFile") &&
                     find(image, fresh.ZwQueryInformationFile, "ZwQueryInformationFile") &&
                     find(image, fresh.ZwSetInformationFile, "ZwSetInformationFile") &&
                     find(image, fresh.RtlAnsiStringToUnicodeString, "RtlAnsiStringToUnicodeString") &&
                     find(image, fresh.RtlFreeUnicodeString, "RtlFreeUnicodeString") &&
                     find(image, fresh.RtlInitAnsiString, "RtlInitAnsiString") &&
                     find(image, fresh.RtlInitUnicodeString, "RtlInitUnicodeString") &&
                     find(image, fresh.RtlConvertLongToLargeInteger, "RtlConvertLongToLargeInteger") &&
                     find(image, fresh.RtlLargeIntegerAdd, "RtlLargeIntegerAdd") &&
                     find(image, fresh.RtlLargeIntegerSubtract, "RtlLargeIntegerSubtract");
    if (!all) {
        // If the image is the one already in g_routines, unloadLocked() below unloads it, and
        // doing so here too would release it twice. A failed reload leaves an empty table, not the
        // old one.
        if (image && image != g_routines.image) EngUnloadImage(image);
        unloadLocked();
        return false;
    }
    const HANDLE old = g_routines.image;
    g_routines = fresh;
    // Pairs with the acquire in routinesOnUse(): a thread that sees true also sees the pointers
    // written above.
    g_filled.store(true, std::memory_order_release);
    if (old && old != image) EngUnloadImage(old);
    return true;
}

}  // namespace

bool load(const WCHAR* imageName) {
    std::lock_guard<std::mutex> lock(g_loading);
    return loadLocked(imageName);
}

void unload() {
    std::lock_guard<std::mutex> lock(g_loading);
    unloadLocked();
}

const Routines& routines() { return g_routines; }

const Routines& routinesOnUse() {
    if (!g_filled.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_loading);
        // Checked again, as another thread may have loaded the table while this one waited. After
        // a failed load the flag stays false, so the next call tries again.
        if (!g_filled.load(std::memory_order_relaxed)) loadLocked(u"ntdll.dll");
    }
    return g_routines;
}

uint32_t handleShortages() { return g_handleShortages.load(std::memory_order_relaxed); }

void noteOpenStatus(NTSTATUS status) {
    if (status == STATUS_TOO_MANY_OPENED_FILES) g_handleShortages.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace rwnative
