// GCharIdAllocator: maps the 16-bit character codes a page-language
// generator prints to the 16-bit ids it downloads their glyphs under.
// Codes of the three ranges 0x0000-0x00FF, 0x2000-0x20FF and 0xFF00-0xFFFF
// keep their own value; every other code gets the next free id on first
// use and keeps it until reset. Ids start at 256; each generator's subclass
// says in `advance` which id comes next.
//
// The table is built lazily: 254 pages of 256 ids, each made (zeroed, 0
// meaning "no id yet") the first time one of its codes is asked for. The
// generator owns its allocator and deletes it; a copied generator starts
// without one.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GCharIdAllocator : public GHeapObject {
public:
    // The first id handed out, and again after reset.
    static constexpr uint16_t kFirstId = 256;

    GCharIdAllocator() = default;
    GCharIdAllocator(const GCharIdAllocator&) = delete;
    GCharIdAllocator& operator=(const GCharIdAllocator&) = delete;
    // Frees every page and the table.
    virtual ~GCharIdAllocator();

    // The code itself for the identity ranges; otherwise the code's id,
    // assigning nextId (and calling advance) on the code's first use.
    // 0 when memory for the table or the page ran out.
    virtual uint16_t idFor(uint16_t code);
    // Forgets every assignment: frees the pages and the table, and the next
    // id is 256 again.
    virtual void reset();
    // Moves nextId to the next id the page language can use. The base has
    // no page language and leaves it where it is.
    virtual void advance();

    // True for the codes that are their own id.
    static bool keepsOwnCode(uint16_t code);

    uint16_t nextId() const { return nextId_; }
    // The number of codes that have an id.
    uint32_t entries() const;
    // Whether the page of a remapped code exists (for tests and checks).
    bool hasPageFor(uint16_t code) const;

protected:
    void setNextId(uint16_t id) { nextId_ = id; }

private:
    uint16_t* pageFor(uint16_t code, bool create);

    uint16_t** pageTable_ = nullptr;
    uint16_t nextId_ = kFirstId;
};
