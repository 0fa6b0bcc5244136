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

namespace {
// The little-endian word `index` of the table, or false past its end.
bool tableWord(const RWCString& table, std::size_t index, uint16_t& word) {
    const std::size_t at = index * 2;
    if (at + 1 >= table.length() || at + 1 < at) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    word = runtime::getLittleEndian16(bytes + at);
    return true;
}
}  // namespace

int stringInCharacterTable(const std::u16string& name, const RWCString& table) {
    uint16_t segmentsTimesTwo = 0;
    if (!tableWord(table, 1, segmentsTimesTwo)) return 0;
    const std::size_t segments = segmentsTimesTwo / 2;
    const std::size_t endsAt = kCharacterTableHeaderWords;
    const std::size_t startsAt = endsAt + segments + kCharacterTablePadWords;
    uint16_t last = 0;
    if (segments == 0 || !tableWord(table, startsAt + segments - 1, last)) return 0;
    for (std::size_t i = 0; i < name.size() && i < kJobNameLength && name[i] != 0; ++i) {
        const char16_t c = name[i];
        bool found = false;
        // Every segment is visited: a table whose segments are out of order
        // still answers what it holds.
        for (std::size_t s = 0; s < segments && !found; ++s) {
            uint16_t end = 0, start = 0;
            tableWord(table, endsAt + s, end);
            tableWord(table, startsAt + s, start);
            found = start <= c && c <= end;
        }
        if (!found) return 0;
    }
    return 1;
}

int normalizeJobName(std::u16string& name) {
    int ok = 1;
    for (std::size_t i = 0; i < name.size() && i < kJobNameLength; ++i) {
        char16_t& c = name[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c < kFirstNamePrintable || c > kLastNamePrintable || c == kNameQuote) ok = 0;
    }
    return ok;
}

}  // namespace winnt
