// The driver's build version: two 32-bit words, each a major.minor pair in
// its high and low halves, which the PCL XL generator prints in its stream
// header. The build date and time beside them are fixed texts (not the
// compiler's), kept for completeness; nothing in the driver reads them.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"

namespace framework {
inline constexpr uint32_t kBuildVersionFirst = 0x00040002;   // 4.2
inline constexpr uint32_t kBuildVersionSecond = 0x00010008;  // 1.8
inline constexpr const char* kBuildDate = "Jun 29 2001";
inline constexpr const char* kBuildTime = "22:10:41";
}  // namespace framework

void getBuildVersion(uint32_t& first, uint32_t& second);
void buildDate(RWCString& date);
void buildTime(RWCString& time);
