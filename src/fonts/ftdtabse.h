// The font database: the per-device registry of the font implementations
// that saved font handles refer to. So far the driver-wide font-id counter
// with its lock, and the two calls the font handle makes when it is saved
// and restored.
#pragma once

#include <cstdint>

#include "runtime/lock.h"

class GFontImp;

class GFontDatabase {
public:
    // Creates the driver-wide lock when it does not exist yet.
    static void createLock();
    // Deletes the lock and clears its cell.
    static void destroyLock();
    // The lock's cell (empty outside driver enable and disable).
    static runtime::LockCell* lock();

    // The counter's value, after which it grows by one: 0, 1, 2, ... in
    // call order across every device of the driver. Under the lock while it
    // exists.
    static uint32_t nextFontId();

    // Keeps the implementation under its font id unless the id is present
    // (one more holder when kept); answers 1. The database does not keep
    // implementations yet: nothing is kept.
    int add(GFontImp* implementation);
    // The implementation kept under the id when its glyph generation is at
    // least the one given, with one more holder; null otherwise (always,
    // until the database keeps implementations).
    GFontImp* find(uint32_t fontId, uint32_t generation);
};
