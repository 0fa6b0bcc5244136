/*
 * Counts bytes against a limit, stopping at 0 and at the limit instead of wrapping.
 */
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

void GPrinterMemoryBudget::setReserveWithinLimit(int32_t kilobytes) {
    // With the default limit of 0x100000 bytes, 1023 is kept, while 1024 comes to exactly the
    // limit and falls back to 1.
    const bool fits = kilobytes >= 0 && kilobytes <= 0xFFFF && static_cast<uint64_t>(kilobytes) * 1024u < limit_;
    reserve_ = fits ? static_cast<uint16_t>(kilobytes) : framework::kDefaultReserveKilobytes;
}
