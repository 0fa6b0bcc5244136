// The engine's clock: the system's local time, or a time the host or a test
// set so that job names, temporary names and random seeds are repeatable.
#include "engine/ddi.h"
#include "engine/testing.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace {
std::mutex g_clockMutex;
bool g_clockSet = false;
ENG_TIME_FIELDS g_clock{};
}  // namespace

extern "C" void EngQueryLocalTime(PENG_TIME_FIELDS ptf) {
    if (!ptf) return;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_clockSet) {
            *ptf = g_clock;
            return;
        }
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    ptf->usYear = static_cast<USHORT>(local.tm_year + 1900);
    ptf->usMonth = static_cast<USHORT>(local.tm_mon + 1);
    ptf->usDay = static_cast<USHORT>(local.tm_mday);
    ptf->usHour = static_cast<USHORT>(local.tm_hour);
    ptf->usMinute = static_cast<USHORT>(local.tm_min);
    ptf->usSecond = static_cast<USHORT>(local.tm_sec);
    ptf->usMilliseconds = static_cast<USHORT>(millis);
    ptf->usWeekday = static_cast<USHORT>(local.tm_wday);
}

extern "C" void QVEng_SetLocalTime(const ENG_TIME_FIELDS* fields) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clockSet = fields != nullptr;
    if (fields) g_clock = *fields;
}
