#include "fonts/char_id_allocator.h"

GCharIdAllocator::~GCharIdAllocator() = default;

uint32_t GCharIdAllocator::entries() const { return 0; }
