// Fixed numbers of the run time: heap block layout, memory reserve, tables,
// internal error ids and their sources.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// Heap blocks: front guard, size, caller, links, the caller's memory (at
// least kMinimumPayload bytes), rear guard. One engine allocation each.
constexpr uint32_t kFrontGuard = 0xAAAAAAAAu;
constexpr uint32_t kRearGuard = 0x55555555u;
constexpr uint32_t kHeapPoolTag = 0x746b7644u;  // 'Dvkt'
constexpr std::size_t kMinimumPayload = 4;
constexpr std::size_t kRearGuardSize = 4;
constexpr std::size_t kSizeClassCount = 18;
constexpr uint32_t kStatisticSaturated = 0xFFFFFFFFu;

// The exit-callback table grows by this many entries at a time.
constexpr std::size_t kExitTableGrowth = 32;

// Memory reserve and out-of-memory handling.
constexpr std::size_t kMemoryReserveSize = 1024;
constexpr std::size_t kReserveSpinSize = 5120;
// The handler tries this many times to find kReserveSpinSize free bytes
// once the reserve is spent, then gives up.
constexpr int kReserveSpinTries = 16;
// operator new asks the out-of-memory handler at most this many times for
// one request.
constexpr int kMaxOutOfMemoryRounds = 4;

// Leak report: at most this many lines.
constexpr int kMaxLeakReportLines = 1000;

// Internal errors and their severities.
constexpr int kSeverityWarning = 1;
constexpr int kSeverityCritical = 2;
constexpr uint16_t kErrorReserveSpent = 101;
constexpr const char* kReserveErrorSource = "newhndlr";
constexpr int kReserveErrorLine = 449;
// Size of the formatted error message, terminator included.
constexpr std::size_t kErrorMessageSize = 256;

}  // namespace runtime
