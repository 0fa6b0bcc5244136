/*
 * Turns the text of a watermark list into records and back, puts one record's settings into a
 * DEVMODE, and quotes names for messages. parseList cuts the text into lines and each line at its
 * tabs, takes the first field as the name and hands the others to parseSetting, whose reason it
 * passes on with the line number. listText writes the form parseList reads. Nothing is kept
 * between calls; results and reasons go back through the reference parameters.
 */
#include "watermark_list.h"

#include <cerrno>
#include <cstdlib>

namespace watermarks {

namespace {

constexpr uint32_t kLargestId = 65535;

// The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 text, would be
// negative and count as a control character.
bool hasControl(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// One setting "ID=NUMBER" or "ID=\"TEXT\""; false with the reason.
bool parseSetting(const std::string& field, Setting& setting, std::string& why) {
    const std::size_t eq = field.find('=');
    const std::string id = field.substr(0, eq == std::string::npos ? field.size() : eq);
    // The length is checked before std::stoul runs, so five digits at most reach it and it cannot
    // throw. "00385" passes as 385; "0" and "65536" are refused.
    if (eq == std::string::npos || id.empty() || id.size() > 5 ||
        id.find_first_not_of("0123456789") != std::string::npos || std::stoul(id) == 0 ||
        std::stoul(id) > kLargestId) {
        why = "a setting that is not ID=VALUE";
        return false;
    }
    setting = Setting{};
    setting.id = static_cast<uint32_t>(std::stoul(id));
    const std::string value = field.substr(eq + 1);
    if (!value.empty() && value.front() == '"') {
        // A lone quote is both front and back, hence the least size of 2. Quotes inside the text
        // are kept as they are, with no escapes.
        if (value.size() < 2 || value.back() != '"' || value.size() - 2 > kLongestText) {
            why = "setting " + id + ": a text that is not quoted or is longer than " + std::to_string(kLongestText) +
                  " bytes";
            return false;
        }
        setting.isText = true;
        setting.text = value.substr(1, value.size() - 2);
        return true;
    }
    // Six characters just hold "-32768". A misplaced minus, as in "1-2" or "-", passes here, but
    // strtol then stops early and *end refuses it.
    if (value.empty() || value.size() > 6 || value.find_first_not_of("-0123456789", 0) != std::string::npos) {
        why = "setting " + id + ": a value that is not a number";
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (errno || *end || number < INT16_MIN || number > INT16_MAX) {
        why = "setting " + id + ": a value that is not a number from -32768 to 32767";
        return false;
    }
    setting.value = static_cast<int16_t>(number);
    return true;
}

}  // namespace

bool parseList(const std::string& text, std::vector<Watermark>& list, std::string& error) {
    list.clear();
    error.clear();
    std::size_t start = 0, lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before empty lines are skipped, so the number in an error is the line's place in
        // the text.
        ++lineNumber;
        if (line.empty()) continue;
        // Clearing the list keeps a caller from using the watermarks read before the bad line.
        auto fail = [&](const std::string& why) {
            list.clear();
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (list.size() >= kMostWatermarks)
            return fail("more than " + std::to_string(kMostWatermarks) + " watermarks");
        Watermark w;
        std::size_t field = 0;
        // Ends only after the field with no tab behind it. A trailing tab thus gives an empty last
        // field, which parseSetting refuses.
        for (std::size_t at = 0;; ++field) {
            const std::size_t tab = line.find('\t', at);
            const std::string part = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            // This also refuses lines ending in CR LF, since the CR stays in the last field.
            if (hasControl(part)) return fail("a control character");
            if (field == 0) {
                if (part.empty() || part.size() > kLongestName)
                    return fail("a name of 1 to " + std::to_string(kLongestName) + " bytes is needed");
                w.name = part;
            } else {
                if (w.settings.size() >= kMostSettings)
                    return fail("more than " + std::to_string(kMostSettings) + " settings");
                Setting s;
                std::string why;
                if (!parseSetting(part, s, why)) return fail(why);
                w.settings.push_back(std::move(s));
            }
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        list.push_back(std::move(w));
    }
    return true;
}

// Checks nothing: a tab or newline in a name or text would split it when read back.
std::string listText(const std::vector<Watermark>& list) {
    std::string text;
    for (const Watermark& w : list) {
        text += w.name;
        for (const Setting& s : w.settings)
            text += "\t" + std::to_string(s.id) + "=" + (s.isText ? "\"" + s.text + "\"" : std::to_string(s.value));
        text += '\n';
    }
    return text;
}

// Settings go in one by one, so after a failure devMode may already hold the earlier ones.
bool describe(devmode::Bytes& devMode, const Watermark& watermark, std::string& why) {
    for (const Setting& s : watermark.settings) {
        std::string reason;
        const bool set = s.isText ? devmode::setDriverText(devMode, s.id, s.text, reason, kSettingsGroup)
                                  : devmode::setDriverSetting(devMode, s.id, s.value, reason, kSettingsGroup);
        if (!set) {
            why = "watermark: the description of \"" + watermark.name + "\" (its setting " + std::to_string(s.id) +
                  ") cannot go into the job's settings: " + reason;
            return false;
        }
    }
    return true;
}

// Fourteen names give twelve quoted and " and 2 more"; an empty list gives an empty string.
std::string quotedNames(const std::vector<Watermark>& list) {
    std::string names;
    for (std::size_t i = 0; i < list.size() && i < kQuotedNames; ++i)
        names += (i == 0 ? "\"" : ", \"") + list[i].name + "\"";
    if (list.size() > kQuotedNames) names += " and " + std::to_string(list.size() - kQuotedNames) + " more";
    return names;
}

}  // namespace watermarks
