// The checks a stored job's name must pass before the printer sees it, and
// the UTF-16 to UTF-8 conversion of such names.
//
// A name is at most 16 UTF-16 code units. Two checks decide whether the
// printer can print it:
//   - isNameCoveredByCmap: every character lies in a segment of a character
//     map laid out as the segment arrays of a TrueType "cmap" format-4
//     subtable from its language word on: language, segment count times two,
//     search range, entry selector, range shift, the segment end codes, one
//     pad word, the segment start codes (16-bit little-endian words; the
//     arrays after the start codes are not used);
//   - normalizeJobName: the name is upper-cased in place and may hold no
//     character the printer's job-name syntax cannot carry.
// The table is printer configuration, so every read stays inside it: a table
// too short for the segments it announces holds no character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fonts {

// The longest name the checks look at, in code units.
inline constexpr std::size_t kJobNameUnits = 16;

// Results of utf16ToUtf8.
inline constexpr int kConversionDone = 0;
inline constexpr int kTargetTooSmall = 2;
inline constexpr int kSourceInvalid = 3;
// Conversion flags of utf16ToUtf8.
inline constexpr int kConvertStrict = 0;
inline constexpr int kConvertLenient = 1;

// 1 when the code lies in a segment of the table (start <= code <= end of
// the first segment whose end is at or above the code); 0 when the table is
// null, too short, or no segment covers the code.
int isCodeInCmap(uint16_t code, const uint8_t* table, std::size_t tableLength);

// 1 when every unit of the name before its first 0 (at most 16 units) is
// covered by the table; 0 at the first unit that is not. An empty name is
// covered.
int isNameCoveredByCmap(std::u16string_view name, const uint8_t* table, std::size_t tableLength);

// Visits the first 16 positions of the name (a 0 unit is skipped, not an
// end) and turns each letter a-z into its capital in place. Answers 0 when a
// nonzero unit is below 32, above 126 or the double quote, else 1, whether
// or not a letter was changed.
int normalizeJobName(std::u16string& name);

// Converts the UTF-16 units [sourceStart, sourceEnd) into UTF-8 bytes at
// [targetStart, targetEnd). A surrogate pair forms one code point; a high
// surrogate that is the source's last unit is converted as it stands. In
// strict mode a high surrogate followed by anything but a low one, or a lone
// low surrogate, answers kSourceInvalid; in lenient mode such a unit is
// converted as it stands. A zero code point writes one 0 byte and ends the
// conversion. A character that does not fit into what is left of the target
// is not written and answers kTargetTooSmall. Nothing is written outside the
// target.
int utf16ToUtf8(const char16_t* sourceStart, const char16_t* sourceEnd, uint8_t* targetStart, uint8_t* targetEnd,
                int flags);

// The UTF-8 bytes the units need when each is converted on its own: 1 below
// 128, 2 below 2048, 3 for every other unit (each surrogate half counts 3).
std::size_t utf8Length(const char16_t* sourceStart, const char16_t* sourceEnd);

}  // namespace fonts
