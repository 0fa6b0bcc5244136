// The characters a printer-resident font can print in the symbol set text
// selects it with, told from the symbol sets its description lists. A
// generator hands this to the device as the font's coverage table, so text
// holding a character that symbol set lacks goes to a downloaded font
// instead of printing as the printer's stand-in for a missing character
// (text goes to the printer in one symbol set: a font that also has a
// Greek set still prints "?" for Greek in text selected in Latin 1).
//
// The table is in the form the device reads coverage tables: 16-bit words,
// word 0 the table's length in words, word 2 twice the segment count,
// words 3 to 5 the binary-search fields, then the segments' end codes, a
// pad word and their start codes, segments in ascending order.
//
// A symbol set is read through its code page: every byte from 0x20 up that
// the code page turns into a character. Only single-byte character sets
// are told this way; a symbol set that has no code page (symbol and
// dingbat sets, Unicode) or a two-byte one gives no table, and the font is
// taken to cover what it is asked for, as before.
#pragma once

#include <cstdint>

class GDeviceFontDescription;

namespace fonts {

class SymbolSetCoverage {
public:
    SymbolSetCoverage() = default;
    ~SymbolSetCoverage();
    // A copy starts without a table: it is remade when asked for.
    SymbolSetCoverage(const SymbolSetCoverage&) {}
    SymbolSetCoverage& operator=(const SymbolSetCoverage&) { return *this; }

    // The coverage table of the description's font selected in the
    // character set `charSet`, valid until the next call or the end of this
    // object; null when the description lacks that set, when the set does
    // not tell it (see above), or when memory ran out.
    const uint16_t* tableFor(const GDeviceFontDescription& description, uint32_t charSet);

private:
    void clear();

    uint16_t* table_ = nullptr;
};

}  // namespace fonts
