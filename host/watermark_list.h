// A printer's named watermarks as its folder keeps them (watermarks.txt),
// written by `printer create` from the model: one watermark a line, its name
// and then, each after a tab, the settings of its description as the model
// gives them (ID=NUMBER for a value, ID="TEXT" for a text: 385 its text, 386
// its face, 390 its size in points, 398 to 400 its colour, 403 its tint...).
// A printer made before the descriptions were kept has names alone. The
// file is one of the printer's stored files, sealed, and read as untrusted
// input: bounded in size, in settings and in what a message quotes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job_devmode.h"

namespace watermarks {

// The file in the printer's folder.
inline constexpr const char* kFile = "watermarks.txt";
// The largest list read (a model of some hundred watermarks stays below it).
inline constexpr std::size_t kLargestList = 256 * 1024;
// The most watermarks, and the most settings of one.
inline constexpr std::size_t kMostWatermarks = 1024;
inline constexpr std::size_t kMostSettings = 64;
// The longest name (a job's watermark statement takes no more) and text.
inline constexpr std::size_t kLongestName = 63;
inline constexpr std::size_t kLongestText = 255;
// The most names a message quotes.
inline constexpr std::size_t kQuotedNames = 12;

struct Setting {
    uint32_t id = 0;
    bool isText = false;
    int16_t value = 0;
    std::string text;
};

struct Watermark {
    std::string name;
    std::vector<Setting> settings;
};

// Reads the list; false with "line N: what is wrong" for a line that is not
// a watermark's (empty lines are passed over).
bool parseList(const std::string& text, std::vector<Watermark>& list, std::string& error);
// The list's text, one line a watermark, as parseList reads it.
std::string listText(const std::vector<Watermark>& list);
// The group of a job's watermark settings in the DEVMODE: the choice (381
// to 383) and the chosen watermark's description (385 on).
inline constexpr uint32_t kSettingsGroup = 379;

// Writes the watermark's description into the DEVMODE's watermark
// settings, as a print dialog fills them when a named watermark is chosen;
// false with the reason (naming the watermark and the setting) when one
// cannot go in.
bool describe(devmode::Bytes& devMode, const Watermark& watermark, std::string& why);

// The names for a message: "\"Draft\", \"Copy\"", at most kQuotedNames of
// them, then how many more there are.
std::string quotedNames(const std::vector<Watermark>& list);

}  // namespace watermarks
