// GPrinterMemoryBudget: the running account of printer memory that a
// page-language generator keeps for what it downloads during a job (fonts
// and other resources): bytes counted as used against a limit, and a reserve
// in kilobytes that the generators keep free. All counts and comparisons are
// unsigned; used never passes the limit.
#pragma once

#include <cstdint>

namespace framework {
inline constexpr uint32_t kDefaultPrinterMemoryLimit = 0x100000;  // 1 MiB
inline constexpr uint16_t kDefaultReserveKilobytes = 1;
}  // namespace framework

class GPrinterMemoryBudget {
public:
    GPrinterMemoryBudget() = default;
    explicit GPrinterMemoryBudget(uint32_t limit) : limit_(limit) {}
    GPrinterMemoryBudget(const GPrinterMemoryBudget&) = default;
    GPrinterMemoryBudget& operator=(const GPrinterMemoryBudget&) = default;
    friend bool operator==(const GPrinterMemoryBudget&, const GPrinterMemoryBudget&) = default;

    // Counts the bytes as used; a request larger than what is left uses up
    // all of it. Answers what is left.
    uint32_t consume(uint32_t bytes);
    // Gives the bytes back; more than is used leaves nothing used. Answers
    // what is left.
    uint32_t release(uint32_t bytes);
    // Nothing used, the new limit; answers the limit.
    uint32_t reset(uint32_t limit);
    // Nothing used; answers the limit.
    uint32_t clear();
    // What is left, 0 when more than the limit is counted as used.
    uint32_t remaining() const { return used_ > limit_ ? 0 : limit_ - used_; }
    uint32_t limit() const { return limit_; }
    uint32_t used() const { return used_; }

    void setReserveKilobytes(uint16_t kilobytes) { reserve_ = kilobytes; }
    // The reserve a job asks for, held against the limit set for the job:
    // a negative reserve, or one at or above the printer's whole memory,
    // would leave no room for any download (each new one would evict every
    // other and still not fit), so it counts as the default.
    void setReserveWithinLimit(int32_t kilobytes);
    uint16_t reserveKilobytes() const { return reserve_; }

private:
    uint32_t used_ = 0;
    uint32_t limit_ = framework::kDefaultPrinterMemoryLimit;
    uint16_t reserve_ = framework::kDefaultReserveKilobytes;
};
