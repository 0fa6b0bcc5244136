/*
 * Hands out the fixed build numbers, date and time through references supplied by the caller.
 */
#include "framework/build_version.h"

void getBuildVersion(uint32_t& first, uint32_t& second) {
    first = framework::kBuildVersionFirst;
    second = framework::kBuildVersionSecond;
}

void buildDate(RWCString& date) { date = RWCString(framework::kBuildDate); }

void buildTime(RWCString& time) { time = RWCString(framework::kBuildTime); }
