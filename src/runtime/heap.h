// The driver's own heap. Provisional interface; the guarded heap replaces the
// bodies without changing these names.
#pragma once

#include <cstddef>

namespace runtime {

void* malloc(std::size_t size);
void free(void* block);

// Allocation for the driver's objects: null on failure, never throws.
void* operatorNew(std::size_t size) noexcept;
void operatorDelete(void* block) noexcept;

}  // namespace runtime
