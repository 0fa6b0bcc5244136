// The text and data encodings of the PostScript output: TBCP quoting for
// 8-bit channels, ASCII85 and ASCIIHex data, the number formats of the
// emitters, packed operator names and safe string literals. Plain functions
// that append to a string; the output context strings them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace postscript {

// True for the nine bytes a TBCP channel treats as control codes.
bool tbcpQuoted(uint8_t byte);
// Appends `count` bytes with each control byte written as 0x01 and the byte
// XOR 0x40; every other byte passes unchanged.
void appendTbcp(const uint8_t* data, size_t count, std::string& out);

// ASCII85 that may arrive in pieces: up to three bytes wait for a full
// group between calls.
struct Ascii85Encoder {
    uint32_t pending = 0;
    uint32_t value = 0;
    // Encodes whole groups ("z" for four zero bytes); a line break CR LF
    // follows a group once 65 or more characters were written by this call.
    void write(const uint8_t* data, size_t count, std::string& out);
    // Writes the waiting bytes as a final partial group (never "z").
    void finish(std::string& out);
};

// Upper-case hex, two digits a byte, no line breaks.
void appendHex(const uint8_t* data, size_t count, std::string& out);
// Hex with CR LF after every 78 digits; `column` is the number of digits on
// the current line on entry and is updated on return.
void appendHexLines(const uint8_t* data, size_t count, uint32_t& column, std::string& out);
// "<", each 16-bit value as four digits (CR LF after every 76 digits), "> ".
void appendHexWords(const uint16_t* values, size_t count, std::string& out);

// Decimal and one blank.
void appendInt(int32_t value, std::string& out);
// Compact real: sign, integer part (32-bit), and when there is one a point
// and four truncated decimals; "0" when both are zero; one blank.
void appendReal(double value, std::string& out);
// The same with a sign column (blank or "-") and no integer digits when the
// integer part is 0.
void appendRealPadded(double value, std::string& out);

// An operator name of one to four characters packed first character in the
// lowest byte.
constexpr uint32_t op(const char* name) {
    uint32_t code = 0;
    for (int i = 0; i < 4 && name[i] != 0; ++i) code |= uint32_t(uint8_t(name[i])) << (8 * i);
    return code;
}
// Writes the packed name, then CR LF when `newline`, else one blank.
void appendOperator(uint32_t code, bool newline, std::string& out);

// A PostScript string literal "(...)" of `text`: backslash and both
// parentheses escaped, bytes outside the printable range written as a
// backslash and three octal digits.
void appendStringLiteral(const std::string& text, std::string& out);

// A document name made safe for a DSC comment line: control characters and
// DEL become blanks and the text keeps to `limit` bytes.
std::string commentText(const std::string& text, size_t limit = 200);

// A DSC text value (the title) that no reader takes for something else: a
// value beginning with "(" is read as a PostScript string, and "(atend)" as
// the keyword, so such a text goes as a string literal of itself, kept to
// `limit` bytes and cut between characters. Other text is unchanged.
std::string dscTextValue(const std::string& text, size_t limit = 240);

}  // namespace postscript

namespace postscript {

// Application PostScript passed through inside the driver's job. In binary
// mode it goes out TBCP-quoted, which already keeps every control byte from
// acting on the channel. In ASCII mode the bytes go out as they are, except
// what would end the job's framing early: the escape byte of a universal
// exit ("ESC%-12345X", which would end the PJL job) is dropped, leaving a
// PostScript comment, and with control-D framing the end-of-job byte 0x04
// is dropped. A universal exit split over two calls is recognised: bytes
// that may begin one wait for the next call or for finish.
struct PassThroughFilter {
    bool binary = false;
    bool controlD = false;
    uint32_t held = 0;  // bytes of a possible universal exit kept back
    // The application's last byte was not a line end: the driver's next
    // token would fuse with it, or fall into a comment the data left open.
    bool openLine = false;

    void write(const uint8_t* data, size_t count, std::string& out);
    // Notes the last byte of application data that went another way (TBCP,
    // or straight to the channel in raw mode).
    void noteLastByte(uint8_t last);
    // Writes what is kept back, and a line end when the data did not end
    // in one.
    void finish(std::string& out);
};

}  // namespace postscript

namespace postscript {

// A block of image, pattern or font data in the job's data encoding: 8-bit
// bytes with TBCP quoting in binary mode, else ASCII85 or ASCIIHex.
struct DataBlock {
    bool binary = false;
    bool ascii85 = false;
    bool inData = false;
    Ascii85Encoder a85;

    // Outside binary mode: CR LF and, when `open`, the opening delimiter.
    void begin(bool open, std::string& out);
    void write(const uint8_t* data, size_t count, std::string& out);
    // When `close`: the final ASCII85 group and "~>", or ">", or in binary
    // mode with run-length data (compression 1) its end-of-data byte 0x80.
    // Then CR LF.
    void end(int32_t compression, bool close, std::string& out);
};

}  // namespace postscript
