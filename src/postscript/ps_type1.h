// TrueType fonts downloaded as Type 1 fonts that the generator builds
// itself: each glyph's outline becomes a charstring without hints (the
// side bearing and advance from hmtx, then the contours as moves, lines
// and curves, TrueType's quadratic splines raised to cubics), encrypted,
// and sent in an eexec section. A font goes out as sub-fonts of 256
// glyphs: glyph g is code g % 256 of sub-font g / 256, named /Gxx with the
// code in two upper-case hex digits, as the Type 42 download numbers them.
//
// The outline of a glyph travels in the outline-record format the font
// files share: a 10-byte header (em height, left, right, top, bottom, 16
// bits each), then one polygon per contour (its size in bytes, a type word,
// its start point) with curve records (a 16-bit type, a 16-bit point
// count, the points): type 1 straight lines, a type with bit 0x80 cubic
// Béziers in groups of three, any other a quadratic B-spline whose last
// point is on the curve. Points are two 16.16 values, little-endian, in
// font units with y up; their integer parts are used. The records are
// built here from the font's own glyf data, in exact font units.
//
// Font files are untrusted: every glyph is read inside its length, a
// composite's components are followed to a bounded depth and number, and a
// component that contains itself makes the glyph fail (it prints blank).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GPostScript;
class GPSDownloadRecord;
class GPslibContext;
class GTTFont;

namespace postscript {
namespace type1 {

// The initial keys of the two encryptions.
inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharStringKey = 4330;
// Random bytes that open every charstring and every eexec section.
inline constexpr uint32_t kLeadBytes = 4;

// Appends v in the charstring number encoding (1, 2 or 5 bytes).
void appendNumber(std::vector<uint8_t>& out, int32_t v);
// Encrypts the bytes in place, starting from `key`.
void encrypt(uint8_t* bytes, size_t count, uint16_t key);

// The plaintext charstring (with its lead bytes) of an outline record,
// placed with the side bearing and advance: sbw, the contours, endchar.
// False, with `out` empty, when the record is damaged.
bool charStringOf(const uint8_t* record, size_t length, int32_t sideBearing, int32_t advance,
                  std::vector<uint8_t>& out);

// Where the glyph data comes from.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The glyf bytes of the glyph (none for a glyph without outline); false
    // when they cannot be read.
    virtual bool glyphData(uint16_t glyph, std::vector<uint8_t>& out) = 0;
};

// The outline record of a glyph from its glyf data (composites resolved);
// a glyph without outline gives a record without contours. False for
// damaged data, a cycle among components, or nesting or numbers past the
// limits.
bool outlineOf(GlyphSource& source, uint16_t glyph, std::vector<uint8_t>& record);

// The procedures the download calls on (inside the standard procset).
extern const char kType1Procedures[];

}  // namespace type1

// The procedures, once per job (the header sends them when they are not
// in the job yet). Sent before application data, so that a save level of
// the application's does not take them away from the fonts sent later.
void sendType1Procedures(GPostScript& g, GPslibContext& ps);
// Whether the font's outlines can go as an outline font (Type 1 or Type
// 42): its units per em lie between 16 and 16384.
bool type1CanCarry(GTTFont& font);
// The Type 1 procedures (once per job) and, once per record and sub-font,
// the font dictionary with its encrypted Private part and an empty
// CharStrings but .notdef. False when the font cannot be sent.
bool sendType1Header(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, uint32_t sub);
// The charstrings of the glyphs the record does not hold yet, one eexec
// section per sub-font, each sub-font's header first. A glyph is marked
// sent once written (or found damaged). False when the data of a glyph
// could not be had at all: that glyph is not marked sent.
bool sendType1Glyphs(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, const uint16_t* glyphs,
                     uint32_t count);

}  // namespace postscript
