#include "runtime/heap.h"

#include "engine/ddi.h"

namespace runtime {

void* malloc(std::size_t size) {
    return EngAllocMem(0, static_cast<ULONG>(size ? size : 4), 0x746b7644);
}

void free(void* block) { EngFreeMem(block); }

void* operatorNew(std::size_t size) noexcept { return runtime::malloc(size); }
void operatorDelete(void* block) noexcept { runtime::free(block); }

}  // namespace runtime
