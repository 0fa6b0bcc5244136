/*
 * Builds and cleans the text pieces of a job name: a time stamp, a title without its folders and a
 * title without its application prefix. The functions are independent and keep no state; both
 * forms of stripApplicationPrefix share one template, so narrow and wide titles follow the same
 * rule.
 */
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
    // snprintf answers the length it wanted, not what it stored, so the copy also stops at the 31
    // characters the buffer holds.
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) stamp.push_back(static_cast<char16_t>(text[i]));
    return stamp;
}

std::u16string titleTail(std::u16string_view title) {
    std::size_t slash = title.rfind(u'/');
    if (slash != std::u16string_view::npos) title.remove_prefix(slash + 1);
    // Searched in what the first cut left: "a\b/c\d" becomes "c\d" and then "d".
    std::size_t backslash = title.rfind(u'\\');
    if (backslash != std::u16string_view::npos) title.remove_prefix(backslash + 1);
    return std::u16string(title);
}

namespace {

template <class Char>
bool isNameLetter(Char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ',';
}

// Whether the ASCII text stands in `text` at `at`.
template <class Char>
bool standsAt(const std::basic_string<Char>& text, std::size_t at, const char* ascii) {
    const std::size_t n = std::strlen(ascii);
    // The position is checked first; otherwise the unsigned subtraction would wrap.
    if (at > text.size() || text.size() - at < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (text[at + i] != static_cast<Char>(static_cast<unsigned char>(ascii[i]))) return false;
    return true;
}

template <class Char>
bool stripPrefix(std::basic_string<Char>& text) {
    const std::size_t headLength = std::strlen(kApplicationPrefixHead);
    const std::size_t tailLength = std::strlen(kApplicationPrefixTail);
    // The letter run cannot hold the tail's first character (a space), so
    // the longest run is the only one that can be followed by the tail.
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (!standsAt(text, start, kApplicationPrefixHead)) continue;
        std::size_t end = start + headLength;
        while (end < text.size() && isNameLetter(text[end])) ++end;
        // An empty run is no match, and the search goes on from the next start.
        if (end == start + headLength) continue;
        if (standsAt(text, end, kApplicationPrefixTail)) {
            // Text ahead of the match goes too: "Re Microsoft Word - Plan" becomes "Plan".
            text.erase(0, end + tailLength);
            return true;
        }
    }
    return false;
}

}  // namespace

bool stripApplicationPrefix(std::string& text) { return stripPrefix(text); }
bool stripApplicationPrefix(std::u16string& text) { return stripPrefix(text); }

}  // namespace winnt
