// A reader of print streams for tests, written from the public formats: PJL
// (Universal Exit Language and "@PJL" lines), PCL 5e escape sequences and
// GL/2. It splits a stream into items that tests query; it knows nothing
// of how the driver produces the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

enum class PrintItemKind {
    Uel,      // ESC %-12345X
    Pjl,      // one "@PJL" line; text without its line end, data = the line end
    Pcl,      // one PCL escape sequence (a combined sequence gives one item each)
    Text,     // a run of bytes of 0x20 and above outside escape sequences (PCL mode)
    Control,  // one control byte outside escape sequences (PCL mode), e.g. FF
    Gl2,      // one GL/2 instruction
    Raw,      // bytes of another page language (after ENTER LANGUAGE), up to the next UEL
};

// One coordinate pair or pen selection of a GL/2 PE instruction.
struct PeElement {
    bool penSelect = false;  // ":" pen: `pen` holds the number, no coordinates
    int pen = 0;
    double x = 0;            // as encoded (relative unless `absolute`)
    double y = 0;
    bool absolute = false;   // "=" flag
    bool penUp = false;      // "<" flag
    double endX = 0;         // pen position after the move
    double endY = 0;
};

struct PrintItem {
    PrintItemKind kind = PrintItemKind::Text;
    // Pjl: the line. Pcl: the parameterized character, the group character
    // (if any) and the parameter character in upper case, e.g. "&lA", "(sW",
    // "(X", "%B"; a two-character sequence gives its second character, e.g.
    // "E". Gl2: the mnemonic in upper case. Text/Control: the bytes.
    std::string text;
    // Pcl: the one value (0 when none was given). Gl2: the numeric parameters;
    // for PE the coordinates as decoded, x and y in turn.
    std::vector<double> values;
    // Pcl: the value exactly as sent ("", "+5", "-0.25"): a sign makes a
    // cursor position relative.
    std::string param;
    // Pcl: the bytes a data-carrying command carries. Gl2: LB label text,
    // quoted strings, the DT/SM character. Raw: the bytes.
    std::vector<uint8_t> data;
    std::vector<PeElement> pe;  // Gl2 "PE" only
    // Gl2: the pen position after the instruction, followed through the
    // absolute and relative moves (PA, PR, PU, PD, PE), Bezier curves (BZ)
    // and arcs (AA, AR).
    double penX = 0;
    double penY = 0;
    std::size_t offset = 0;     // where the item starts in the stream
    bool truncated = false;     // data or instruction cut short by the stream's end

    std::string dataText() const { return std::string(data.begin(), data.end()); }
};

class PrintStreamReader {
public:
    PrintStreamReader() = default;
    explicit PrintStreamReader(std::string_view stream) { read(stream); }
    explicit PrintStreamReader(const std::vector<uint8_t>& stream) {
        read(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    }

    // Splits `stream` (replacing what was read before).
    void read(std::string_view stream);

    const std::vector<PrintItem>& items() const { return items_; }
    // Problems found: malformed escapes, truncated data, unknown bytes; each
    // with its offset. Empty for a well-formed stream.
    const std::vector<std::string>& errors() const { return errors_; }

    // Every item of that kind with that text (e.g. Pcl "&lA", Gl2 "PE").
    std::vector<const PrintItem*> find(PrintItemKind kind, std::string_view text) const;
    // The first value of every PCL item with that key, in order: pclValues("&lA").
    std::vector<double> pclValues(std::string_view key) const;
    // Number of items of that kind and text.
    std::size_t count(PrintItemKind kind, std::string_view text) const;
    // Items of one kind, texts only: the sequence of PCL keys or GL/2 mnemonics.
    std::vector<std::string> texts(PrintItemKind kind) const;

private:
    enum class Mode { Pcl, Gl2, Pjl, Raw };

    void readPjl();
    void readRaw();
    void readPcl();
    void readGl2();
    bool atUel() const;
    void readEscape();
    void readGl2Instruction();
    void readGl2Numbers(PrintItem& item);
    void readPe(PrintItem& item);
    bool readNumber(double* value, std::string* textOut);
    void error(std::size_t at, const std::string& what);

    std::string_view in_;
    std::size_t pos_ = 0;
    Mode mode_ = Mode::Pcl;
    uint8_t labelTerminator_ = 3;
    bool relativePlot_ = false;
    double penX_ = 0;
    double penY_ = 0;
    std::vector<PrintItem> items_;
    std::vector<std::string> errors_;
};

// Escapes a byte string for messages: printable bytes as they are, others as \xHH.
std::string printable(std::string_view bytes);

}  // namespace qvtest
