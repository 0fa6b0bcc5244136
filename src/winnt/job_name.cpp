#include "winnt/job_name.h"

#include <cstdio>
#include <cstring>

#include "runtime/byte_order.h"
#include "winnt/winnt_ids.h"

namespace winnt {

uint16_t characterSetOfCodePage(uint16_t codePage) {
    for (const CodePageCharacterSet& entry : kCodePageCharacterSets)
        if (entry.codePage == codePage) return entry.characterSet;
    return 0;
}

std::u16string timeStamp(const ENG_TIME_FIELDS& local) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", local.usYear, local.usMonth,
                          local.usDay, local.usHour, local.usMinute, local.usSecond);
    std::u16string stamp;
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) stamp.push_back(static_cast<char16_t>(text[i]));
    return stamp;
}

std::u16string titleTail(std::u16string_view title) {
    std::size_t slash = title.rfind(u'/');
    if (slash != std::u16string_view::npos) title.remove_prefix(slash + 1);
    std::size_t backslash = title.rfind(u'\\');
    if (backslash != std::u16string_view::npos) title.remove_prefix(backslash + 1);
    return std::u16string(title);
}

namespace {
bool isNameLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ','; }
}  // namespace

bool stripApplicationPrefix(std::string& text) {
    const std::size_t headLength = std::strlen(kApplicationPrefixHead);
    const std::size_t tailLength = std::strlen(kApplicationPrefixTail);
    // The letter run cannot hold the tail's first character (a space), so
    // the longest run is the only one that can be followed by the tail.
    for (std::size_t start = text.find(kApplicationPrefixHead); start != std::string::npos;
         start = text.find(kApplicationPrefixHead, start + 1)) {
        std::size_t end = start + headLength;
        while (end < text.size() && isNameLetter(text[end])) ++end;
        if (end == start + headLength) continue;
        if (text.compare(end, tailLength, kApplicationPrefixTail) == 0) {
            text.erase(0, end + tailLength);
            return true;
        }
    }
    return false;
}

}  // namespace winnt
