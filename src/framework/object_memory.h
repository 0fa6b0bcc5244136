// GHeapObject: gives a class the driver heap as its class-level allocator.
// Deriving from it makes `new` of the class take memory from the driver's
// heap and answer null when none is left (never throw), and `delete` give
// it back. Framework objects, counted pointers and iterators derive from
// it; other classes of the driver that are made with new can do the same.
#pragma once

#include <cstddef>

#include "runtime/heap.h"

class GHeapObject {
public:
    static void* operator new(std::size_t size) noexcept { return runtime::operatorNew(size); }
    static void* operator new[](std::size_t size) noexcept { return runtime::operatorNew(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { runtime::operatorDelete(block); }
    static void operator delete[](void* block) noexcept { runtime::operatorDelete(block); }
    static void operator delete(void*, void*) noexcept {}
};
