// The encodings of printer-font text: which re-encoding a character set's
// printer fonts get (through the character set's symbol-set number), the
// glyph names of each, and the string literals printer-font names are
// written in.
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "fonts/symbol_set_of_code.h"
#include "postscript/ps_fonts.h"

namespace postscript {

namespace {

// A null-terminated array and a string literal as one null-terminated
// array, made at compile time.
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> joined(const std::array<char, A>& a, const char (&b)[B]) {
    // Both inputs end in a null, and the result keeps one, hence A + B - 1. With A = 4 (three
    // characters and the null) and B = 3, the result has 6 elements: five characters and the null.
    std::array<char, A + B - 1> out{};
    // The condition i + 1 < A stops before the null of a, which would otherwise cut the joined
    // text short for anyone reading it as a C string.
    for (std::size_t i = 0; i + 1 < A; ++i) out[i] = a[i];
    // Writing starts at A - 1, the place where the null of a would have stood, and runs through
    // the null of b, which ends the whole. Since the result is itself an array of this kind, it
    // can be joined again, as kLatinFirstHalf is.
    for (std::size_t i = 0; i < B; ++i) out[A - 1 + i] = b[i];
    return out;
}

// The names of codes 0 to 29, the same in every table.
constexpr auto kControlCodes = std::to_array(
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n"
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n"
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n");

// The names of codes 0 to 128 in the four Latin tables: the control codes,
// ASCII and the Euro sign.
constexpr auto kLatinFirstHalf = joined(kControlCodes,
    "/.notdef /.notdef /space /exclam /quotedbl /numbersign /dollar /percent /ampersand /quotesingle\r\n"
    "/parenleft /parenright /asterisk /plus /comma /hyphen /period /slash /zero /one /two /three\r\n"
    "/four /five /six /seven /eight /nine /colon /semicolon /less /equal /greater /question /at /A\r\n"
    "/B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X /Y /Z /bracketleft\r\n"
    "/backslash /bracketright /asciicircum /underscore /grave /a /b /c /d /e /f /g /h /i /j /k /l /m\r\n"
    "/n /o /p /q /r /s /t /u /v /w /x /y /z /braceleft /bar /braceright /asciitilde /.notdef /Euro\r\n");

// 0: Windows Latin 1 with the Euro sign.
constexpr auto kMappings0 = joined(kLatinFirstHalf,
    "/.notdef /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl /circumflex\r\n"
    "/perthousand /Scaron /guilsinglleft /OE /.notdef /Zcaron /.notdef /.notdef /quoteleft\r\n"
    "/quoteright /quotedblleft /quotedblright /bullet /endash /emdash /tilde /trademark /scaron\r\n"
    "/guilsinglright /oe /.notdef /zcaron /Ydieresis /space /exclamdown /cent /sterling /currency\r\n"
    "/yen /brokenbar /section /dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen\r\n"
    "/registered /macron /degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph\r\n"
    "/periodcentered /cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf\r\n"
    "/threequarters /questiondown /Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE\r\n"
    "/Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis /Eth\r\n"
    "/Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply /Oslash /Ugrave /Uacute\r\n"
    "/Ucircumflex /Udieresis /Yacute /Thorn /germandbls /agrave /aacute /acircumflex /atilde\r\n"
    "/adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis /igrave /iacute\r\n"
    "/icircumflex /idieresis /eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide\r\n"
    "/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis\r\n");

// 1: Central European.
constexpr auto kMappings1 = joined(kLatinFirstHalf,
    "/.notdef /quotesinglbase /.notdef /quotedblbase /ellipsis /dagger /daggerdbl /.notdef\r\n"
    "/perthousand /Scaron /guilsinglleft /Sacute /Tcaron /Zcaron /Zacute /.notdef /quoteleft\r\n"
    "/quoteright /quotedblleft /quotedblright /bullet /endash /emdash /.notdef /trademark /scaron\r\n"
    "/guilsinglright /sacute /tcaron /zcaron /zacute /space /caron /breve /Lslash /currency /Aogonek\r\n"
    "/brokenbar /section /dieresis /copyright /Scedilla /guillemotleft /logicalnot /hyphen\r\n"
    "/registered /Zdotaccent /degree /plusminus /ogonek /lslash /acute /mu /paragraph\r\n"
    "/periodcentered /cedilla /aogonek /scedilla /guillemotright /Lcaron /hungarumlaut /lcaron\r\n"
    "/zdotaccent /Racute /Aacute /Acircumflex /Abreve /Adieresis /Lacute /Cacute /Ccedilla /Ccaron\r\n"
    "/Eacute /Eogonek /Edieresis /Ecaron /Iacute /Icircumflex /Dcaron /Dcroat /Nacute /Ncaron\r\n"
    "/Oacute /Ocircumflex /Ohungarumlaut /Odieresis /multiply /Rcaron /Uring /Uacute /Uhungarumlaut\r\n"
    "/Udieresis /Yacute /Tcommaaccent /germandbls /racute /aacute /acircumflex /abreve /adieresis\r\n"
    "/lacute /cacute /ccedilla /ccaron /eacute /eogonek /edieresis /ecaron /iacute /icircumflex\r\n"
    "/dcaron /dcroat /nacute /ncaron /oacute /ocircumflex /ohungarumlaut /odieresis /divide /rcaron\r\n"
    "/uring /uacute /uhungarumlaut /udieresis /yacute /tcommaaccent /dotaccent\r\n");

// 2: Turkish.
constexpr auto kMappings2 = joined(kLatinFirstHalf,
    "/.notdef /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl /circumflex\r\n"
    "/perthousand /Scaron /guilsinglleft /OE /.notdef /.notdef /.notdef /.notdef /quoteleft\r\n"
    "/quoteright /quotedblleft /quotedblright /bullet /endash /emdash /tilde /trademark /scaron\r\n"
    "/guilsinglright /oe /.notdef /.notdef /Ydieresis /space /exclamdown /cent /sterling /currency\r\n"
    "/yen /brokenbar /section /dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen\r\n"
    "/registered /macron /degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph\r\n"
    "/periodcentered /cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf\r\n"
    "/threequarters /questiondown /Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE\r\n"
    "/Ccedilla /Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis\r\n"
    "/Gbreve /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply /Oslash /Ugrave\r\n"
    "/Uacute /Ucircumflex /Udieresis /Idotaccent /Scedilla /germandbls /agrave /aacute /acircumflex\r\n"
    "/atilde /adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis /igrave /iacute\r\n"
    "/icircumflex /idieresis /gbreve /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide\r\n"
    "/oslash /ugrave /uacute /ucircumflex /udieresis /dotlessi /scedilla /ydieresis\r\n");

// 3: Baltic.
constexpr auto kMappings3 = joined(kLatinFirstHalf,
    "/.notdef /quotesinglbase /.notdef /quotedblbase /ellipsis /dagger /daggerdbl /.notdef\r\n"
    "/perthousand /.notdef /guilsinglleft /.notdef /dieresis /caron /cedilla /.notdef /quoteleft\r\n"
    "/quoteright /quotedblleft /quotedblright /bullet /endash /emdash /.notdef /trademark /.notdef\r\n"
    "/guilsinglright /.notdef /macron /ogonek /.notdef /space /.notdef /cent /sterling /currency\r\n"
    "/.notdef /brokenbar /section /Oslash /copyright /Rcommaaccent /guillemotleft /logicalnot\r\n"
    "/hyphen /registered /AE /degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph\r\n"
    "/periodcentered /oslash /onesuperior /rcommaaccent /guillemotright /onequarter /onehalf\r\n"
    "/threequarters /ae /Aogonek /Iogonek /Amacron /Cacute /Adieresis /Aring /Eogonek /Emacron\r\n"
    "/Ccaron /Eacute /Zacute /Edotaccent /Gcommaaccent /Kcommaaccent /Imacron /Lcommaaccent /Scaron\r\n"
    "/Nacute /Ncommaaccent /Oacute /Omacron /Otilde /Odieresis /multiply /Uogonek /Lslash /Sacute\r\n"
    "/Umacron /Udieresis /Zdotaccent /Zcaron /germandbls /aogonek /iogonek /amacron /cacute\r\n"
    "/adieresis /aring /eogonek /emacron /ccaron /eacute /zacute /edotaccent /gcommaaccent\r\n"
    "/kcommaaccent /imacron /lcommaaccent /scaron /nacute /ncommaaccent /oacute /omacron /otilde\r\n"
    "/odieresis /divide /uogonek /lslash /sacute /umacron /udieresis /zdotaccent /zcaron /dotaccent\r\n");

// 4: Symbol.
constexpr auto kMappings4 = joined(kControlCodes,
    "/.notdef /.notdef /space /exclam /universal /numbersign /existential /percent /ampersand\r\n"
    "/suchthat /parenleft /parenright /asteriskmath /plus /comma /minus /period /slash /zero /one\r\n"
    "/two /three /four /five /six /seven /eight /nine /colon /semicolon /less /equal /greater\r\n"
    "/question /congruent /Alpha /Beta /Chi /Delta /Epsilon /Phi /Gamma /Eta /Iota /theta1 /Kappa\r\n"
    "/Lambda /Mu /Nu /Omicron /Pi /Theta /Rho /Sigma /Tau /Upsilon /sigma1 /Omega /Xi /Psi /Zeta\r\n"
    "/bracketleft /therefore /bracketright /perpendicular /underscore /radicalex /alpha /beta /chi\r\n"
    "/delta /epsilon /phi /gamma /eta /iota /phi1 /kappa /lambda /mu /nu /omicron /pi /theta /rho\r\n"
    "/sigma /tau /upsilon /omega1 /omega /xi /psi /zeta /braceleft /bar /braceright /similar\r\n"
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n"
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n"
    "/.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef /.notdef\r\n"
    "/.notdef /.notdef /.notdef /Euro /Upsilon1 /minute /lessequal /fraction /infinity /florin /club\r\n"
    "/diamond /heart /spade /arrowboth /arrowleft /arrowup /arrowright /arrowdown /degree /plusminus\r\n"
    "/second /greaterequal /multiply /proportional /partialdiff /bullet /divide /notequal\r\n"
    "/equivalence /approxequal /ellipsis /arrowvertex /arrowhorizex /carriagereturn /aleph /Ifraktur\r\n"
    "/Rfraktur /weierstrass /circlemultiply /circleplus /emptyset /intersection /union\r\n"
    "/propersuperset /reflexsuperset /notsubset /propersubset /reflexsubset /element /notelement\r\n"
    "/angle /gradient /registerserif /copyrightserif /trademarkserif /product /radical /dotmath\r\n"
    "/logicalnot /logicaland /logicalor /arrowdblboth /arrowdblleft /arrowdblup /arrowdblright\r\n"
    "/arrowdbldown /lozenge /angleleft /registersans /copyrightsans /trademarksans /summation\r\n"
    "/parenlefttp /parenleftex /parenleftbt /bracketlefttp /bracketleftex /bracketleftbt\r\n"
    "/bracelefttp /braceleftmid /braceleftbt /braceex /.notdef /angleright /integral /integraltp\r\n"
    "/integralex /integralbt /parenrighttp /parenrightex /parenrightbt /bracketrighttp\r\n"
    "/bracketrightex /bracketrightbt /bracerighttp /bracerightmid /bracerightbt /.notdef\r\n");
// The Unicode characters of the Windows Latin 1 codes.
constexpr char16_t kWindowsLatin1[256] = {
0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B,
0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023,
0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, 0x20AC, 0x0081, 0x201A, 0x0192,
0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB,
0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3,
0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB,
0x00FC, 0x00FD, 0x00FE, 0x00FF};

}  // namespace

// Gives the glyph names of one encoding as text, in code order: the position of a name in the list
// is its character code. The Euro sign is thus the name at 128 in the Latin tables but at 160 in
// entry 4. The pointer is to static, null-terminated data, so the caller neither frees it nor
// tests it for null.
const char* mappingsNames(int entry) {
    switch (entry) {
        case 0: return kMappings0.data();
        case 1: return kMappings1.data();
        case 2: return kMappings2.data();
        case 3: return kMappings3.data();
        case 4: return kMappings4.data();
        // Entry 5 ends up here as well as numbers out of range: neither has names, and an empty
        // string can be appended without a special case.
        default: return "";
    }
}

uint16_t symbolSetOf(int32_t charSet) { return fonts::symbolSetOfCodeType(charSet); }

// Chooses the re-encoding for a character set; the answer is an entry number for mappingsNames and
// mappingsLine. The case values below are symbol-set numbers, not character sets, and the numbers
// returned must stay in step with the switch in mappingsNames.
int mappingsEntryOf(int32_t charSet) {
    // Tested ahead of the symbol-set lookup, so these three character sets get the entry without
    // names whatever symbol set they have.
    if (charSet >= 53 && charSet <= 55) return 5;
    switch (symbolSetOf(charSet)) {
        // A character set whose symbol set is 293 gets entry 1, the Central European names; 180
        // leads to the Turkish, 620 to the Baltic and 621 to the Symbol names in the same way.
        case 293: return 1;
        case 180: return 2;
        case 620: return 3;
        case 621: return 4;
        // A symbol set without a table of its own falls back to Windows Latin 1. The caller cannot
        // tell this from a character set that really is Latin 1, since both answer 0.
        default: return 0;
    }
}

// Builds the PostScript that stores one encoding in the printer: an array of names is put at index
// entry of the array called mappings. That array must already be defined in the job when the line
// is run, or the printer raises an error.
std::string mappingsLine(int entry) {
    // An entry outside the table yields no text at all, so nothing malformed reaches the job.
    if (entry < 0 || entry >= kMappingsEntries) return std::string();
    std::string out = "mappings " + std::to_string(entry) + " [";
    // Entry 5 skips the names and the line break before them, which leaves an empty array on a
    // single line: mappings 5 [] put. For the others the names start on a line of their own, and
    // since each table ends in a line break, the closing bracket does too.
    if (entry != 5) {
        out += "\r\n";
        out += mappingsNames(entry);
    }
    out += "] put\r\n";
    return out;
}

std::string allMappingsLines() {
    std::string out;
    // The loop runs to the same bound that mappingsLine checks, so no entry comes back empty for
    // being out of range. Each piece ends in its own line break and needs no separator.
    for (int entry = 0; entry < kMappingsEntries; ++entry) out += mappingsLine(entry);
    return out;
}

// A byte cannot exceed the 256 elements of the table, so no range check is needed. Only part of
// the range 0x80 to 0x9F differs from the code itself: 0x80 gives 0x20AC, the Euro sign, while
// 0x81 stays 0x0081.
char16_t windowsLatin1Char(uint8_t code) { return kWindowsLatin1[code]; }

// Writes bytes as a PostScript string in parentheses, using printable ASCII only, so that the
// literal reads back as the same bytes whatever they are. The three bytes A(b become (A\(b), and
// an empty input becomes (). The length comes from the std::string, so a zero byte inside does not
// end the text: it is written as \000.
std::string stringLiteral(const std::string& bytes) {
    std::string out = "(";
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative: it would pass the test for values
        // below 0x20 and be printed as a long sign-extended octal number. As an unsigned value it
        // is 233 and comes out as \351.
        const auto b = static_cast<unsigned char>(c);
        // A backslash starts an escape and a parenthesis opens or closes a level, so each gets a
        // backslash in front. Balanced parentheses could stand bare in PostScript, but escaping
        // them singly avoids having to look for the partner.
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b > 0x7E) {
            // The longest escape is a backslash and three digits, \377 for byte 255, which with
            // the null takes 5 of the 8 characters.
            char octal[8];
            // The three digits are needed because the printer reads up to three octal digits after
            // a backslash. Byte 5 followed by the character 1 is written \0051; without the
            // padding it would be \51, which is a single closing parenthesis. Line ends go this
            // way as well: a bare carriage return inside a string would be read as a line feed,
            // while \015 is kept.
            std::snprintf(octal, sizeof octal, "\\%03o", b);
            out += octal;
        } else {
            out += c;
        }
    }
    out += ')';
    return out;
}

}  // namespace postscript
