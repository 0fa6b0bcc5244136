/*
 * Encodes bytes, numbers, operator names and text in the forms a PostScript job needs, appending
 * to a string the caller owns. The free functions keep no state of their own; Ascii85Encoder,
 * PassThroughFilter and DataBlock carry unfinished input from one write to the next, so their
 * finish or end call must follow the last write. DataBlock picks between quoted binary, base-85
 * and hex, and leaves the encoding to the other functions. PassThroughFilter alters application
 * data that would break the job's framing.
 */
#include "postscript/pslib_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/byte_order.h"

namespace postscript {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void appendHexByte(uint8_t byte, std::string& out) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// Base-85 digits of a group, most significant first.
void base85(uint32_t value, char digits[5]) {
    // Each remainder is the lowest digit still left, so the array fills from the back. Adding 33
    // puts the digits 0 to 84 on the printable characters from ! to u.
    for (int i = 4; i >= 0; --i) {
        digits[i] = char(value % 85 + 33);
        value /= 85;
    }
}

// Integer part and four truncated decimals of a magnitude; the integer part
// saturates at the 32-bit range.
void splitReal(double magnitude, int64_t& whole, int32_t& fraction) {
    // Written as a negated comparison so that NaN, which compares false with everything, lands
    // here too. NaN becomes 0, while infinity and large values become 2147483647; without this the
    // cast below would be undefined.
    if (!(magnitude < double(std::numeric_limits<int32_t>::max()))) {
        whole = std::isnan(magnitude) ? 0 : std::numeric_limits<int32_t>::max();
        fraction = 0;
        return;
    }
    whole = int64_t(magnitude);
    // Truncates instead of rounding: 3.14159 gives 3 and 1415. The limit below keeps the fraction
    // to four digits should the product round up to 10000.
    fraction = int32_t((magnitude - double(whole)) * 10000.0);
    if (fraction > 9999) fraction = 9999;
}

void appendFraction(int32_t fraction, std::string& out) {
    char text[8];
    // The leading zeros carry the place value: a fraction of 25 means 0.0025 and must print as
    // .0025.
    std::snprintf(text, sizeof text, ".%04d", int(fraction));
    out += text;
}

}  // namespace

bool tbcpQuoted(uint8_t byte) {
    switch (byte) {
        case 0x01: case 0x03: case 0x04: case 0x05: case 0x11:
        case 0x13: case 0x14: case 0x1B: case 0x1C:
            return true;
        default:
            return false;
    }
}

void appendTbcp(const uint8_t* data, size_t count, std::string& out) {
    for (size_t i = 0; i < count; ++i) {
        if (tbcpQuoted(data[i])) {
            out += char(0x01);
            // The reader undoes the same XOR after the 0x01 mark, so 0x04 travels as 0x01 0x44.
            // Output can be up to twice as long as the input.
            out += char(data[i] ^ 0x40);
        } else {
            out += char(data[i]);
        }
    }
}

// Collects four bytes into a big-endian value and writes it as five digits: the bytes of "Man "
// make 0x4D616E20, which gives 9jqo^. Four zero bytes shorten to z. A group left incomplete stays
// in value and pending for the next call, so the caller may cut the data anywhere.
void Ascii85Encoder::write(const uint8_t* data, size_t count, std::string& out) {
    size_t line = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value << 8 | data[i];
        if (++pending < 4) continue;
        if (value == 0) {
            out += 'z';
            ++line;
        } else {
            char digits[5];
            base85(value, digits);
            out.append(digits, 5);
            line += 5;
        }
        pending = 0;
        value = 0;
        // Lines break only between groups, so a line can run a few characters past 65.
        if (line >= 65) {
            out += "\r\n";
            line = 0;
        }
    }
}

void Ascii85Encoder::finish(std::string& out) {
    if (pending > 0) {
        char digits[5];
        // Pads the one to three left-over bytes with zeros on the right and keeps one digit more
        // than there were bytes, which tells the decoder how many are real. A single zero byte
        // becomes !!, since z stands only for a full group.
        base85(value << (8 * (4 - pending)), digits);
        out.append(digits, pending + 1);
    }
    pending = 0;
    value = 0;
}

void appendHex(const uint8_t* data, size_t count, std::string& out) {
    for (size_t i = 0; i < count; ++i) appendHexByte(data[i], out);
}

void appendHexLines(const uint8_t* data, size_t count, uint32_t& column, std::string& out) {
    for (size_t i = 0; i < count; ++i) {
        appendHexByte(data[i], out);
        column += 2;
        // A line holds 78 digits, or 39 bytes. The column belongs to the caller, so a later call
        // can go on in the middle of a line.
        if (column >= 78) {
            out += "\r\n";
            column = 0;
        }
    }
}

void appendHexWords(const uint16_t* values, size_t count, std::string& out) {
    out += '<';
    uint32_t column = 0;
    for (size_t i = 0; i < count; ++i) {
        // The high byte is written first whatever the machine's byte order: 0x12AB becomes 12AB. A
        // line breaks after 19 words, or 76 digits.
        uint8_t word[2];
        runtime::putBigEndian16(word, values[i]);
        appendHex(word, 2, out);
        column += 4;
        if (column >= 76) {
            out += "\r\n";
            column = 0;
        }
    }
    out += "> ";
}

void appendInt(int32_t value, std::string& out) {
    out += std::to_string(value);
    out += ' ';
}

// Leaves out what PostScript does not need: 12.0 becomes 12, 0.5 becomes .5000 and -2.25 becomes
// -2.2500. Zero has neither part, so it needs the explicit 0 below to leave a number at all.
void appendReal(double value, std::string& out) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    int64_t whole;
    int32_t fraction;
    splitReal(value, whole, fraction);
    if (whole != 0) out += std::to_string(whole);
    if (fraction != 0) appendFraction(fraction, out);
    if (whole == 0 && fraction == 0) out += '0';
    out += ' ';
}

void appendRealPadded(double value, std::string& out) {
    // The sign position is always filled, with a blank for values that are not negative, so 3 and
    // -3 take the same width.
    out += value < 0 ? '-' : ' ';
    int64_t whole;
    int32_t fraction;
    splitReal(std::fabs(value), whole, fraction);
    if (fraction == 0) {
        out += std::to_string(whole);
    } else {
        if (whole != 0) out += std::to_string(whole);
        appendFraction(fraction, out);
    }
    out += ' ';
}

void appendOperator(uint32_t code, bool newline, std::string& out) {
    // The operator's characters, first in the low byte; as many as reach
    // its highest nonzero byte (one at least).
    uint8_t name[4];
    runtime::putLittleEndian32(name, code);
    // Code 0x5341 unpacks to A, S, 0, 0, so two characters are written.
    const int length = name[3] != 0 ? 4 : name[2] != 0 ? 3 : name[1] != 0 ? 2 : 1;
    out.append(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
    out += newline ? "\r\n" : " ";
}

void appendStringLiteral(const std::string& text, std::string& out) {
    out += '(';
    for (unsigned char c : text) {
        if (c == '\\' || c == '(' || c == ')') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char octal[6];
            // Three octal digits are written even for small values, so that a digit following in
            // the text is not read as part of the escape: byte 0x07 becomes \007.
            std::snprintf(octal, sizeof octal, "\\%03o", unsigned(c));
            out += octal;
        } else {
            out += char(c);
        }
    }
    out += ')';
}

std::string commentText(const std::string& text, size_t limit) {
    // With a limit of 3, the bytes 61 62 C3 A9 are first cut before A9. That is a continuation
    // byte, so the cut moves back to 2 and the whole character is dropped.
    size_t cut = std::min(limit, text.size());
    // A cut inside a UTF-8 sequence would leave half a character.
    if (cut < text.size())
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string clean = text.substr(0, cut);
    for (char& c : clean) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A line end in the text would close the comment and let the rest be read as program text,
        // so control characters become blanks.
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return clean;
}

std::string dscTextValue(const std::string& text, size_t limit) {
    const size_t first = text.find_first_not_of(" \t");
    // Only a value whose first character past blanks and tabs is a parenthesis is rewritten, since
    // it would read as a string literal; other text is returned as it is, without applying the
    // limit.
    if (first == std::string::npos || text[first] != '(') return text;
    auto escaped = [](char c) { return c == '(' || c == ')' || c == '\\'; };
    // The literal's two parentheses, and each byte with its escape.
    size_t length = 2, cut = 0;
    while (cut < text.size()) {
        const size_t bytes = escaped(text[cut]) ? 2 : 1;
        // The limit counts output bytes, parentheses and escapes included. For the text (a and a
        // limit of 4, the escaped parenthesis fills the 4 and the letter is left out.
        if (length + bytes > limit) break;
        length += bytes;
        ++cut;
    }
    // A cut inside a UTF-8 sequence would leave half a character.
    if (cut < text.size())
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out = "(";
    for (size_t i = 0; i < cut; ++i) {
        if (escaped(text[i])) out += '\\';
        out += text[i];
    }
    return out + ")";
}

}  // namespace postscript

namespace postscript {

namespace {
constexpr char kUniversalExit[] = "\x1B%-12345X";
constexpr uint32_t kUniversalExitLength = sizeof kUniversalExit - 1;
}  // namespace

void PassThroughFilter::noteLastByte(uint8_t last) {
    // Only a line end closes the line: data ending in a comment and a
    // blank would otherwise take the driver's next operator into the
    // comment.
    openLine = !(last == '\r' || last == '\n');
}

void PassThroughFilter::write(const uint8_t* data, size_t count, std::string& out) {
    if (count > 0) noteLastByte(data[count - 1]);
    if (binary) {
        appendTbcp(data, count, out);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const char c = char(data[i]);
        // held is the number of sequence bytes matched so far, and it lasts across calls, so a
        // universal exit split between two pieces is still found. For ESC % - A, three bytes are
        // held; the A does not match, so they are written first and the A after them. Starting
        // again from zero is enough, because ESC occurs only at the start of the sequence.
        if (held > 0 && c != kUniversalExit[held]) {
            // Not a universal exit after all: what was kept goes out, and
            // this byte may begin a new one.
            out.append(kUniversalExit, held);
            held = 0;
        }
        if (c == kUniversalExit[held]) {
            if (++held == kUniversalExitLength) {
                // A complete sequence goes out without its ESC. What remains starts with a percent
                // sign, which PostScript reads as a comment.
                out.append(kUniversalExit + 1, kUniversalExitLength - 1);
                held = 0;
            }
            continue;
        }
        if (controlD && c == '\x04') continue;
        out += c;
    }
}

void PassThroughFilter::finish(std::string& out) {
    // A prefix still held at the end of the data never became an exit, so it is written unchanged.
    out.append(kUniversalExit, held);
    held = 0;
    if (openLine) out += "\r\n";
    openLine = false;
}

}  // namespace postscript

namespace postscript {

void DataBlock::begin(bool open, std::string& out) {
    // Quoted binary data gets no opening delimiter, so only the two text encodings start on a new
    // line and, if asked, with <~ or <.
    if (!binary) {
        out += "\r\n";
        if (open) out += ascii85 ? "<~" : "<";
    }
    inData = true;
}

void DataBlock::write(const uint8_t* data, size_t count, std::string& out) {
    if (binary)
        appendTbcp(data, count, out);
    else if (ascii85)
        a85.write(data, count, out);
    else
        appendHex(data, count, out);
}

void DataBlock::end(int32_t compression, bool close, std::string& out) {
    if (close) {
        if (!binary && ascii85) {
            // The last partial group must be written before the ~> that ends the data. Without
            // close it stays pending in the encoder.
            a85.finish(out);
            out += "~>";
        } else if (!binary) {
            out += '>';
        } else if (compression == 1) {
            // 0x80 is the length byte 128, which marks the end of data for PostScript's
            // RunLengthDecode filter. It is not one of the quoted bytes, so it can be written
            // directly.
            out += '\x80';
        }
    }
    out += "\r\n";
    inData = false;
}

}  // namespace postscript
