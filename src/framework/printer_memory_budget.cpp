#include "framework/printer_memory_budget.h"

uint32_t GPrinterMemoryBudget::consume(uint32_t bytes) {
    // used never passes the limit, so what is left is limit - used.
    used_ = remaining() < bytes ? limit_ : used_ + bytes;
    return remaining();
}

uint32_t GPrinterMemoryBudget::release(uint32_t bytes) {
    used_ = bytes > used_ ? 0 : used_ - bytes;
    return remaining();
}

uint32_t GPrinterMemoryBudget::reset(uint32_t limit) {
    used_ = 0;
    limit_ = limit;
    return limit_;
}

uint32_t GPrinterMemoryBudget::clear() {
    used_ = 0;
    return limit_;
}
