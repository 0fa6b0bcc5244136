// GCharIdAllocator: maps the character codes a page-language generator
// downloads to the ids it downloads them under. The generator owns it and
// deletes it; a copied generator starts without one.
//
// Only what the generator base needs is here for now; the font-download
// code gives it its mapping when it is written.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GCharIdAllocator : public GHeapObject {
public:
    GCharIdAllocator() = default;
    GCharIdAllocator(const GCharIdAllocator&) = delete;
    GCharIdAllocator& operator=(const GCharIdAllocator&) = delete;
    virtual ~GCharIdAllocator();

    // The number of codes that have an id.
    virtual uint32_t entries() const;
};
