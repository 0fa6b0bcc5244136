/*
 * Pins the engine's local time to a fixed moment, reads each field back, then passes null to
 * return to the system clock, where just ranges can be checked.
 */
#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineClock, SettableAndBackToTheSystemClock) {
    ENG_TIME_FIELDS set{2001, 6, 29, 22, 10, 41, 500, 5};
    QVEng_SetLocalTime(&set);
    ENG_TIME_FIELDS now{};
    EngQueryLocalTime(&now);
    EXPECT_EQ(now.usYear, 2001);
    EXPECT_EQ(now.usMonth, 6);
    EXPECT_EQ(now.usDay, 29);
    EXPECT_EQ(now.usHour, 22);
    EXPECT_EQ(now.usMinute, 10);
    EXPECT_EQ(now.usSecond, 41);
    EXPECT_EQ(now.usMilliseconds, 500);
    EXPECT_EQ(now.usWeekday, 5);
    // Without this reset the query below would still give 2001.
    QVEng_SetLocalTime(nullptr);
    EngQueryLocalTime(&now);
    EXPECT_GE(now.usYear, 2024);
    EXPECT_GE(now.usMonth, 1);
    EXPECT_LE(now.usMonth, 12);
    EXPECT_LE(now.usWeekday, 6);
    EXPECT_LE(now.usMilliseconds, 999);
    EngQueryLocalTime(nullptr);  // harmless
}

}  // namespace
