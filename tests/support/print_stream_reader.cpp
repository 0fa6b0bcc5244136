/*
 * Splits a print stream into a flat list of items (UEL, PJL lines, PCL commands, text, control
 * bytes, GL/2 instructions, raw data) and notes problems as messages with their offset instead of
 * giving up. read() clears the state and then loops, handing the current position to the reader of
 * the current mode. The readers move the position on and switch modes themselves: a UEL leads to
 * PJL, ENTER LANGUAGE to PCL or raw data, and the %B and %A commands into and out of GL/2. The
 * GL/2 readers also share a pen position, a plotting mode and a label terminator, which carry over
 * from one instruction to the next. The lookups at the end search the items of the last read().
 */
#include "support/print_stream_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvtest {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kUel = "\x1b%-12345X";

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Plain ASCII arithmetic, so the result does not depend on the locale; bytes outside a-z come back
// as they are.
char upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); }

std::string upperText(std::string_view s) {
    std::string out;
    for (char c : s) out += upper(static_cast<uint8_t>(c));
    return out;
}

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string(s.substr(a, b - a));
}

// PCL commands followed by as many data bytes as their value says:
// parameterized character, group character, parameter character.
struct DataCommand {
    char parameterized;
    char group;
    char parameter;
};
// The bytes after these commands may hold anything, an escape included, so a data command missing
// from the table would have its data read as text and commands. Parameter characters stand here in
// upper case because readEscape raises the one it found before it asks.
constexpr DataCommand kDataCommands[] = {
    {'*', 'b', 'W'},  // transfer raster data by row
    {'*', 'b', 'V'},  // transfer raster data by plane
    {'*', 'c', 'W'},  // user-defined pattern
    {'(', 's', 'W'},  // character descriptor and data
    {')', 's', 'W'},  // font header
    {'(', 'f', 'W'},  // symbol set definition
    {'&', 'p', 'X'},  // transparent print data
    {'*', 'v', 'W'},  // configure image data
    {'*', 'o', 'W'},  // driver configuration
    {'&', 'a', 'W'},  // define logical page
    {'&', 'n', 'W'},  // alphanumeric id
    {'&', 'b', 'W'},  // configuration (I/O)
    {'*', 'm', 'W'},  // download dither matrix
    {'*', 'l', 'W'},  // colour lookup tables
    {'*', 'i', 'W'},  // viewing illuminant
    {'*', 'g', 'W'},  // configure raster data
};

// A sequence without a group character comes with group 0, which matches no entry, so it carries
// no data.
bool carriesData(char parameterized, char group, char parameter) {
    for (const DataCommand& d : kDataCommands) {
        if (d.parameterized == parameterized && d.group == group && d.parameter == parameter) return true;
    }
    return false;
}

}  // namespace

// The backslash is written as hex too, so that a \x in the result can only come from an escaped
// byte. ESC followed by E, for example, gives \x1BE.
std::string printable(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

void PrintStreamReader::read(std::string_view stream) {
    in_ = stream;
    pos_ = 0;
    // A stream is taken as PCL until a UEL says otherwise; a job that starts with PJL gets there
    // through its leading UEL.
    mode_ = Mode::Pcl;
    // 3 is ETX, the label terminator GL/2 starts with; DT changes it, and IN and DF bring it back.
    labelTerminator_ = 3;
    relativePlot_ = false;
    penX_ = penY_ = 0;
    items_.clear();
    errors_.clear();
    while (pos_ < in_.size()) {
        const std::size_t before = pos_;
        const Mode modeBefore = mode_;
        switch (mode_) {
        case Mode::Pjl: readPjl(); break;
        case Mode::Raw: readRaw(); break;
        case Mode::Pcl: readPcl(); break;
        case Mode::Gl2: readGl2(); break;
        }
        // A change of mode without a move counts as progress: at a UEL, readPcl only switches to
        // PJL and leaves the bytes for readPjl. Only when position and mode both stand still is a
        // byte skipped, which keeps the loop finite.
        if (pos_ == before && mode_ == modeBefore) {  // never stall on a byte no reader takes
            error(pos_, "byte not understood: " + printable(in_.substr(pos_, 1)));
            ++pos_;
        }
    }
    // The view is dropped because the caller's bytes need not outlive this call; the items hold
    // copies of what they took.
    in_ = {};
}

void PrintStreamReader::error(std::size_t at, const std::string& what) {
    errors_.push_back("offset " + std::to_string(at) + ": " + what);
}

bool PrintStreamReader::atUel() const { return in_.substr(pos_, kUel.size()) == kUel; }

// Takes one UEL or one PJL line a call and stays in PJL mode, so several lines, or several UELs in
// a row, come out as separate items.
void PrintStreamReader::readPjl() {
    if (atUel()) {
        PrintItem item;
        item.kind = PrintItemKind::Uel;
        item.text = std::string(kUel);
        item.offset = pos_;
        items_.push_back(item);
        pos_ += kUel.size();
        return;
    }
    if (upperText(in_.substr(pos_, 4)) != "@PJL") {
        // Anything else after a UEL is the printer's default language.
        mode_ = Mode::Pcl;
        return;
    }
    PrintItem item;
    item.kind = PrintItemKind::Pjl;
    item.offset = pos_;
    std::size_t lf = in_.find('\n', pos_);
    std::size_t end = lf == std::string_view::npos ? in_.size() : lf;
    std::size_t textEnd = end;
    if (textEnd > pos_ && in_[textEnd - 1] == '\r') --textEnd;
    item.text = std::string(in_.substr(pos_, textEnd - pos_));
    // The line end is kept apart from the text, as it was written. For "@PJL EOJ" with CR LF at
    // offset 0, lf is 9 and textEnd 8, so the data are the 10 - 8 = 2 bytes CR LF; a last line
    // without LF keeps at most its CR.
    std::string_view lineEnd = in_.substr(textEnd, (lf == std::string_view::npos ? end : end + 1) - textEnd);
    item.data.assign(lineEnd.begin(), lineEnd.end());
    if (lf == std::string_view::npos) {
        item.truncated = true;
        error(pos_, "PJL line without line end");
    }
    pos_ = lf == std::string_view::npos ? in_.size() : lf + 1;

    // The text holds at least the four characters "@PJL" matched above, so substr(4) stays within
    // it.
    std::string command = upperText(trim(std::string_view(item.text).substr(4)));
    if (command.rfind("ENTER", 0) == 0 && command.find("LANGUAGE") != std::string::npos) {
        std::size_t eq = command.find('=');
        std::string language = eq == std::string::npos ? "" : trim(std::string_view(command).substr(eq + 1));
        // The whole name has to match: "PCL" goes to the PCL reader, while "PCLXL", "POSTSCRIPT"
        // or an empty name make everything up to the next UEL one raw item.
        mode_ = language == "PCL" ? Mode::Pcl : Mode::Raw;
        if (language.empty()) error(item.offset, "ENTER LANGUAGE without a language");
    }
    items_.push_back(std::move(item));
}

// Languages that are not parsed here are kept byte for byte. The search for the next UEL is the
// only look inside, so those same bytes within the data would end the item early.
void PrintStreamReader::readRaw() {
    if (atUel()) {
        mode_ = Mode::Pjl;
        return;
    }
    // The position is not at a UEL here, so the item holds at least one byte; without a further
    // UEL it runs to the end of the stream.
    std::size_t next = in_.find(kUel, pos_);
    if (next == std::string_view::npos) next = in_.size();
    PrintItem item;
    item.kind = PrintItemKind::Raw;
    item.offset = pos_;
    item.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(next));
    items_.push_back(std::move(item));
    pos_ = next;
}

// Each control byte becomes an item of its own, while a run of bytes from 0x20 up, high bytes
// included, becomes one text item.
void PrintStreamReader::readPcl() {
    if (atUel()) {
        mode_ = Mode::Pjl;
        return;
    }
    uint8_t c = static_cast<uint8_t>(in_[pos_]);
    if (c == kEsc) {
        readEscape();
        return;
    }
    PrintItem item;
    item.offset = pos_;
    if (c < 0x20) {
        item.kind = PrintItemKind::Control;
        item.text = std::string(1, static_cast<char>(c));
        ++pos_;
    } else {
        item.kind = PrintItemKind::Text;
        std::size_t end = pos_;
        while (end < in_.size() && static_cast<uint8_t>(in_[end]) >= 0x20) ++end;
        item.text = std::string(in_.substr(pos_, end - pos_));
        pos_ = end;
    }
    items_.push_back(std::move(item));
}

// Serves both PCL and GL/2 mode, since an escape sequence is what leads out of GL/2. Each way out
// of this method sets the position itself; the shared assignment at the end is reached only after
// a complete sequence.
void PrintStreamReader::readEscape() {
    const std::size_t start = pos_;
    if (atUel()) {
        PrintItem item;
        item.kind = PrintItemKind::Uel;
        item.text = std::string(kUel);
        item.offset = pos_;
        items_.push_back(item);
        pos_ += kUel.size();
        mode_ = Mode::Pjl;
        return;
    }
    if (pos_ + 1 >= in_.size()) {
        error(pos_, "escape character at the end of the stream");
        pos_ = in_.size();
        return;
    }
    const uint8_t c = static_cast<uint8_t>(in_[pos_ + 1]);
    // A two-character escape: the second character alone is the item's text, and the item gets no
    // values. ESC E becomes "E".
    if (c >= 0x30 && c <= 0x7e) {
        PrintItem item;
        item.kind = PrintItemKind::Pcl;
        item.text = std::string(1, static_cast<char>(c));
        item.offset = start;
        items_.push_back(item);
        pos_ += 2;
        if (c == 'E') mode_ = Mode::Pcl;  // a reset also leaves GL/2
        return;
    }
    // Only the escape is taken, as a control item, so the byte after it is read afresh by the
    // reader of the current mode.
    if (c < 0x21 || c > 0x2f) {
        error(pos_, "escape followed by " + printable(in_.substr(pos_ + 1, 1)));
        PrintItem item;
        item.kind = PrintItemKind::Control;
        item.text = std::string(1, kEsc);
        item.offset = start;
        items_.push_back(item);
        ++pos_;
        return;
    }

    // The group character may be absent: ESC%0B has none, so its text becomes "%B" with the
    // parameter "0".
    std::size_t p = pos_ + 2;
    char group = 0;
    if (p < in_.size() && static_cast<uint8_t>(in_[p]) >= 0x60 && static_cast<uint8_t>(in_[p]) <= 0x7e) {
        group = in_[p];
        ++p;
    }
    // One turn for each parameter of a combined sequence; a lower-case end character means another
    // follows with the same first two characters. ESC&l1o2A at offset 0 gives "&lO" with 1 at
    // offset 0 and "&lA" with 2 at offset 5.
    for (bool first = true;; first = false) {
        const std::size_t valueStart = p;
        if (p < in_.size() && (in_[p] == '+' || in_[p] == '-')) ++p;
        while (p < in_.size() && isDigit(static_cast<uint8_t>(in_[p]))) ++p;
        if (p < in_.size() && in_[p] == '.') {
            ++p;
            while (p < in_.size() && isDigit(static_cast<uint8_t>(in_[p]))) ++p;
        }
        std::string param(in_.substr(valueStart, p - valueStart));
        // Parameters completed in earlier turns are already in the items and stay there; only the
        // unfinished one is lost.
        if (p >= in_.size()) {
            error(start, "escape sequence cut short: " + printable(in_.substr(start)));
            pos_ = in_.size();
            return;
        }
        const uint8_t term = static_cast<uint8_t>(in_[p]);
        const bool more = term >= 0x60 && term <= 0x7e;
        if (!more && !(term >= 0x40 && term <= 0x5e)) {
            error(start, "escape sequence without parameter character: " +
                             printable(in_.substr(start, p + 1 - start)));
            pos_ = p;  // the stray byte is read again as text
            return;
        }
        ++p;
        PrintItem item;
        item.kind = PrintItemKind::Pcl;
        item.offset = first ? start : valueStart;
        item.text = std::string(1, static_cast<char>(c));
        if (group) item.text += group;
        // Raised to upper case so that a command has the same text whether it stands inside a
        // combined sequence or ends it; lookups rely on that.
        item.text += upper(term);
        // Kept as written beside the numeric value, since a sign tells a relative move from an
        // absolute one: "+0" and "0" are both 0 as numbers.
        item.param = param;
        double value = 0;
        // An empty parameter or a lone sign or point counts as 0.
        if (!param.empty() && param != "+" && param != "-" && param != ".") value = std::strtod(param.c_str(), nullptr);
        item.values.push_back(value);
        if (carriesData(static_cast<char>(c), group, upper(term))) {
            if (value < 0) error(start, "negative data count in " + item.text);
            // A fraction is cut off and a negative count takes nothing, so reading goes on right
            // after the parameter character.
            std::size_t want = value > 0 ? static_cast<std::size_t>(value) : 0;
            std::size_t have = in_.size() - p;
            // Limited to what is left of the stream: a command that announces 100 bytes with 40
            // left keeps those 40 and is marked truncated.
            std::size_t take = want < have ? want : have;
            item.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(p),
                             in_.begin() + static_cast<std::ptrdiff_t>(p + take));
            // The data are stepped over before the next turn, so a combined sequence goes on after
            // them.
            p += take;
            if (take < want) {
                item.truncated = true;
                error(start, item.text + " announces " + std::to_string(want) + " data bytes, the stream holds " +
                                 std::to_string(take));
            }
        }
        // The parameter's value does not matter for the switch; it stays in the item for whoever
        // needs it.
        if (item.text == "%B") mode_ = Mode::Gl2;
        if (item.text == "%A") mode_ = Mode::Pcl;
        items_.push_back(std::move(item));
        if (!more) break;
    }
    pos_ = p;
}

// Separators between instructions are dropped without an item. Escapes go to readEscape, which
// changes the mode on %A or a reset.
void PrintStreamReader::readGl2() {
    if (atUel()) {
        mode_ = Mode::Pjl;
        return;
    }
    uint8_t c = static_cast<uint8_t>(in_[pos_]);
    if (c == kEsc) {
        readEscape();
    } else if (isLetter(c)) {
        readGl2Instruction();
    } else if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
    } else {
        error(pos_, "unexpected byte in GL/2: " + printable(in_.substr(pos_, 1)));
        ++pos_;
    }
}

// Moves the position only on success, so a caller can try something else at the same place. At
// least one digit is needed: "5." and ".5" are numbers, "-" and "." are not.
bool PrintStreamReader::readNumber(double* value, std::string* textOut) {
    std::size_t p = pos_;
    if (p < in_.size() && (in_[p] == '+' || in_[p] == '-')) ++p;
    std::size_t digits = 0;
    while (p < in_.size() && isDigit(static_cast<uint8_t>(in_[p]))) ++p, ++digits;
    if (p < in_.size() && in_[p] == '.') {
        ++p;
        while (p < in_.size() && isDigit(static_cast<uint8_t>(in_[p]))) ++p, ++digits;
    }
    if (digits == 0) return false;
    std::string text(in_.substr(pos_, p - pos_));
    *value = std::strtod(text.c_str(), nullptr);
    if (textOut) *textOut = text;
    pos_ = p;
    return true;
}

// Reads parameters until something that is neither separator, number nor quoted string. A
// semicolon is taken along; a letter or an escape is left, so in "PU10,20PD30,40;" the PU ends at
// the P of PD.
void PrintStreamReader::readGl2Numbers(PrintItem& item) {
    for (;;) {
        while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == ',' || in_[pos_] == '\t' ||
                                     in_[pos_] == '\r' || in_[pos_] == '\n')) {
            ++pos_;
        }
        if (pos_ >= in_.size()) return;
        double v = 0;
        if (readNumber(&v, nullptr)) {
            item.values.push_back(v);
        } else if (in_[pos_] == '"') {
            std::size_t close = in_.find('"', pos_ + 1);
            if (close == std::string_view::npos) {
                item.truncated = true;
                error(item.offset, item.text + ": string without closing quote");
                close = in_.size();
            }
            // The quoted bytes go into the item's data without their quotes, and may include
            // semicolons and letters that would otherwise end the instruction.
            item.data.insert(item.data.end(), in_.begin() + static_cast<std::ptrdiff_t>(pos_ + 1),
                             in_.begin() + static_cast<std::ptrdiff_t>(close));
            pos_ = close < in_.size() ? close + 1 : close;
        } else {
            if (in_[pos_] == ';') ++pos_;
            return;
        }
    }
}

// Reads the mnemonic, then its parameters in the form that instruction uses, and last updates the
// pen, so that the item records where the pen stands after it.
void PrintStreamReader::readGl2Instruction() {
    PrintItem item;
    item.kind = PrintItemKind::Gl2;
    item.offset = pos_;
    // Only the one letter is skipped, so the next byte may start a proper instruction.
    if (pos_ + 1 >= in_.size() || !isLetter(static_cast<uint8_t>(in_[pos_ + 1]))) {
        error(pos_, "GL/2 mnemonic of one letter: " + printable(in_.substr(pos_, 2)));
        ++pos_;
        return;
    }
    item.text = {upper(static_cast<uint8_t>(in_[pos_])), upper(static_cast<uint8_t>(in_[pos_ + 1]))};
    pos_ += 2;

    if (item.text == "LB") {
        // A label runs to the current terminator, not to a semicolon, since its text may hold any
        // other byte. The terminator is taken but not stored.
        std::size_t end = in_.find(static_cast<char>(labelTerminator_), pos_);
        if (end == std::string_view::npos) {
            item.truncated = true;
            error(item.offset, "label without terminator");
            end = in_.size();
        }
        item.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(end));
        pos_ = end < in_.size() ? end + 1 : end;
    } else if (item.text == "DT" || item.text == "SM") {
        // The parameter is one character taken as it is, even a digit or a letter, so the number
        // reader would misread it. A semicolon or an escape here means that none was given.
        if (pos_ < in_.size() && in_[pos_] != ';' && in_[pos_] != kEsc) {
            item.data.push_back(static_cast<uint8_t>(in_[pos_]));
            ++pos_;
        }
        if (item.text == "DT") {
            if (pos_ < in_.size() && in_[pos_] == ',') {
                ++pos_;
                double mode = 0;
                if (readNumber(&mode, nullptr)) item.values.push_back(mode);
            }
            // DT without a character restores ETX; otherwise its character ends the labels that
            // follow.
            labelTerminator_ = item.data.empty() ? 3 : item.data[0];
        }
        if (pos_ < in_.size() && in_[pos_] == ';') ++pos_;
    } else if (item.text == "PE") {
        readPe(item);
    } else {
        readGl2Numbers(item);
    }

    // Follow the pen through the moves whose coordinates are plain numbers.
    if (item.text == "IN") {
        relativePlot_ = false;
        penX_ = penY_ = 0;
        labelTerminator_ = 3;
    } else if (item.text == "DF") {
        labelTerminator_ = 3;
    } else if (item.text == "PA") {
        relativePlot_ = false;
    } else if (item.text == "PR") {
        relativePlot_ = true;
    }
    if (item.text == "PA" || item.text == "PR" || item.text == "PU" || item.text == "PD") {
        // The plotting mode was set just above, so coordinates given with PA or PR already follow
        // it. From 100,100, PR10,0,0,20 goes to 110,100 and then to 110,120. A last value without
        // a partner is ignored.
        for (std::size_t i = 0; i + 1 < item.values.size(); i += 2) {
            if (relativePlot_) {
                penX_ += item.values[i];
                penY_ += item.values[i + 1];
            } else {
                penX_ = item.values[i];
                penY_ = item.values[i + 1];
            }
        }
    } else if (item.text == "BZ" || item.text == "BR") {
        // Three points a curve; the pen ends on the last one.
        const bool relative = item.text == "BR" || relativePlot_;
        // Six values a curve; an incomplete last group does not move the pen.
        for (std::size_t i = 0; i + 5 < item.values.size(); i += 6) {
            if (relative) {
                // The three points are all relative to the curve's start, so only the last is
                // added, not their sum: from 100,100, BR0,10,10,20,30,20 ends at 130,120.
                penX_ += item.values[i + 4];
                penY_ += item.values[i + 5];
            } else {
                penX_ = item.values[i + 4];
                penY_ = item.values[i + 5];
            }
        }
    } else if ((item.text == "AA" || item.text == "AR") && item.values.size() >= 3) {
        // The pen turns about the centre by the sweep, from +x towards +y.
        double cx = item.values[0];
        double cy = item.values[1];
        // AR gives its centre relative to the pen, AA in absolute coordinates.
        if (item.text == "AR") {
            cx += penX_;
            cy += penY_;
        }
        // The sweep is in degrees. With the pen at 100,0 and the centre at 0,0, a sweep of 90
        // brings the pen to 0,100, up to rounding.
        const double turn = item.values[2] * 3.14159265358979323846 / 180.0;
        const double dx = penX_ - cx;
        const double dy = penY_ - cy;
        penX_ = cx + dx * std::cos(turn) - dy * std::sin(turn);
        penY_ = cy + dx * std::sin(turn) + dy * std::cos(turn);
    }
    item.penX = penX_;
    item.penY = penY_;
    items_.push_back(std::move(item));
}

// PE: flags ":" (pen), "<" (pen up), ">" (fraction bits), "=" (absolute),
// "7" (base 32), then signed numbers in base 64 (digits 63-126, last digit
// 191-254) or base 32 (63-94, last 95-126), least significant digit first,
// with the sign in the lowest bit; up to ";".
void PrintStreamReader::readPe(PrintItem& item) {
    // The base and the fraction bits hold until the end of this instruction, while the absolute
    // and pen-up flags are used up by the next coordinate pair. The next PE starts again from
    // these defaults.
    bool base32 = false;
    bool nextAbsolute = false;
    bool nextPenUp = false;
    int fractionBits = 0;
    bool haveX = false;
    double pendingX = 0;

    // Decodes one number at pos_; false when it is cut short.
    auto number = [&](int64_t* out) -> bool {
        const uint64_t radix = base32 ? 32 : 64;
        uint64_t w = 0;
        uint64_t scale = 1;
        int digits = 0;
        while (pos_ < in_.size()) {
            uint8_t b = static_cast<uint8_t>(in_[pos_]);
            bool terminal;
            uint64_t digit;
            // The base has to be checked with the range, since bytes 95 to 126 are further digits
            // in base 64 but last digits in base 32. The flag characters and the semicolon lie
            // below 63 and so cannot be taken for digits.
            if (!base32 && b >= 63 && b <= 126) {
                terminal = false;
                digit = b - 63u;
            } else if (!base32 && b >= 191 && b <= 254) {
                terminal = true;
                digit = b - 191u;
            } else if (base32 && b >= 63 && b <= 94) {
                terminal = false;
                digit = b - 63u;
            } else if (base32 && b >= 95 && b <= 126) {
                terminal = true;
                digit = b - 95u;
            } else {
                // The offending byte is not taken: the loop below meets it again, so a semicolon
                // here still ends the instruction.
                error(pos_, "PE number cut short by " + printable(in_.substr(pos_, 1)));
                return false;
            }
            ++pos_;
            // Digits past the twelfth are still read, up to the terminal one, but add nothing.
            if (digits < 12) w += digit * scale;
            scale *= radix;
            ++digits;
            // In base 64, the bytes 71 and 194 are the digits 8 and 3, the second terminal: w = 8
            // + 3 * 64 = 200, whose lowest bit is clear, so the number is 200 / 2 = 100. With w =
            // 201 it would be -100.
            if (terminal) {
                *out = (w & 1) ? -static_cast<int64_t>(w >> 1) : static_cast<int64_t>(w >> 1);
                return true;
            }
        }
        item.truncated = true;
        error(item.offset, "PE number cut short by the end of the stream");
        return false;
    };

    while (pos_ < in_.size()) {
        uint8_t b = static_cast<uint8_t>(in_[pos_]);
        if (b == ';') {
            ++pos_;
            // The lone x is dropped; it has not moved the pen.
            if (haveX) error(item.offset, "PE with an x coordinate but no y");
            return;
        }
        // The escape is left for readGl2, and the instruction counts as cut short.
        if (b == static_cast<uint8_t>(kEsc)) break;
        int64_t v = 0;
        if (b == ':' || b == '>') {
            ++pos_;
            // After a broken number the flag has no effect, and reading resumes at the byte that
            // stopped it.
            if (!number(&v)) continue;
            if (b == ':') {
                PeElement e;
                e.penSelect = true;
                e.pen = static_cast<int>(v);
                // Choosing a pen does not move it, so the element carries the current position; it
                // adds nothing to the item's values.
                e.endX = penX_;
                e.endY = penY_;
                item.pe.push_back(e);
            } else {
                fractionBits = static_cast<int>(v);
                // The count becomes a shift below, which is undefined for a negative value; after
                // an error the numbers are read as whole ones.
                if (fractionBits < 0 || fractionBits > 26) {
                    error(pos_, "PE fraction bits out of range");
                    fractionBits = 0;
                }
            }
        } else if (b == '<') {
            nextPenUp = true;
            ++pos_;
        } else if (b == '=') {
            nextAbsolute = true;
            ++pos_;
        } else if (b == '7') {
            base32 = true;
            ++pos_;
        } else if ((b >= 63 && b <= 126) || (!base32 && b >= 191 && b <= 254)) {
            if (!number(&v)) continue;
            // The number counts steps of 1 / 2^fractionBits: with 2 fraction bits, 10 stands for
            // 10 / 4 = 2.5.
            double coordinate = static_cast<double>(v) / static_cast<double>(int64_t{1} << fractionBits);
            // Coordinates come in pairs, so the first number waits until the second makes it a
            // move.
            if (!haveX) {
                pendingX = coordinate;
                haveX = true;
                continue;
            }
            haveX = false;
            PeElement e;
            e.x = pendingX;
            e.y = coordinate;
            e.absolute = nextAbsolute;
            e.penUp = nextPenUp;
            // Without "=" a pair is relative even after PA; the plotting mode of the other
            // instructions plays no part here.
            if (e.absolute) {
                penX_ = e.x;
                penY_ = e.y;
            } else {
                penX_ += e.x;
                penY_ += e.y;
            }
            e.endX = penX_;
            e.endY = penY_;
            item.pe.push_back(e);
            // The values are the coordinates as given, not the positions reached. The pen is
            // already moved here, and readGl2Instruction does not follow PE again.
            item.values.push_back(e.x);
            item.values.push_back(e.y);
            nextAbsolute = nextPenUp = false;
        } else {
            // Spaces and control bytes between elements are skipped silently; other unexpected
            // bytes are reported, and reading goes on behind them.
            if (b > ' ') error(pos_, "unexpected byte in PE: " + printable(in_.substr(pos_, 1)));
            ++pos_;
        }
    }
    // Reached at the end of the stream or at an escape; what was decoded so far stays in the item.
    item.truncated = true;
    error(item.offset, "PE without its closing semicolon");
}

// The text must match exactly, with PCL keys in the form readEscape builds, such as "&lO". The
// pointers lead into the reader's own items, so they are no longer valid after the next read().
std::vector<const PrintItem*> PrintStreamReader::find(PrintItemKind kind, std::string_view text) const {
    std::vector<const PrintItem*> out;
    for (const PrintItem& item : items_) {
        if (item.kind == kind && item.text == text) out.push_back(&item);
    }
    return out;
}

std::vector<double> PrintStreamReader::pclValues(std::string_view key) const {
    std::vector<double> out;
    for (const PrintItem* item : find(PrintItemKind::Pcl, key)) {
        // Two-character escapes have no values and count as 0, so the result has one entry for
        // each matching command, in stream order.
        out.push_back(item->values.empty() ? 0 : item->values[0]);
    }
    return out;
}

std::size_t PrintStreamReader::count(PrintItemKind kind, std::string_view text) const {
    return find(kind, text).size();
}

std::vector<std::string> PrintStreamReader::texts(PrintItemKind kind) const {
    std::vector<std::string> out;
    for (const PrintItem& item : items_) {
        if (item.kind == kind) out.push_back(item.text);
    }
    return out;
}

}  // namespace qvtest
