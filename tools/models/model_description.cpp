/*
 * Turns the text of a printer model description into a filled Description, or into a one-line
 * reason for refusing it. The text is first cut into tokens, with line ends kept as tokens because
 * they end statements. A recursive reader then gathers one statement at a time, its words plus an
 * optional block of nested nodes, and a dispatcher on the first word checks the arguments and
 * stores them. Helpers return false after writing the error string, so the first failure travels
 * straight up and ends the parse. What was stored before a failure stays in the output, so the
 * result is meaningful only when true is returned.
 */
#include "model_description.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvmodel {

namespace {

// The kind end marks both a line end and the end of the text. Word and text are kept apart so that
// a quoted "12" is never taken for a number.
enum class TokenType { word, text, open, close, end };

struct Token {
    TokenType type;
    std::string text;
    int line;
};

// Units of sizes: the custom-size units of 1/10000 inch and micrometres.
constexpr int32_t kUnitTenThousandthInch = 2;
constexpr int32_t kUnitMicrometre = 3;
constexpr double kTenThousandthsPerInch = 10000.0;
constexpr double kMicrometresPerMillimetre = 1000.0;
// Bounds the recursion of statement(): blocks may be opened at depths 0 to 31, so 32 nested braces
// are accepted and a 33rd is refused.
constexpr int kBlockDepthLimit = 32;

// Meant for one parse per object: tokenize() appends to tokens_ and pos_ only moves forward, and
// neither is ever reset.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool parse(Description& out, std::string& error) {
        if (!tokenize(error)) return false;
        // The last token is the end token that tokenize() adds after the text, and it is never
        // consumed. Stopping in front of it keeps peek() within the vector.
        while (pos_ + 1 < tokens_.size()) {
            if (peek().type == TokenType::end) {
                ++pos_;
                continue;
            }
            // A nested '}' is consumed by statement(), so one that shows up here has no matching
            // '{'.
            if (peek().type == TokenType::close) return fail(peek().line, "unexpected '}'", error);
            std::vector<Token> words;
            std::vector<Node> block;
            bool hasBlock = false;
            if (!statement(words, block, hasBlock, 0, error)) return false;
            if (!topLevel(words, block, hasBlock, out, error)) return false;
        }
        if (out.modelName.empty()) return fail(0, "the description names no model (model-name)", error);
        if (out.resolutions.empty()) return fail(0, "the description gives no resolution", error);
        return true;
    }

private:
    // --- Tokens -----------------------------------------------------------------------------

    bool tokenize(std::string& error) {
        int line = 1;
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '\n') {
                // The token carries the number of the line it ends, so the counter moves on
                // afterwards.
                tokens_.push_back({TokenType::end, "", line});
                ++line;
                ++i;
            } else if (c == '#') {
                while (i < text_.size() && text_[i] != '\n') ++i;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Every blank other than the line end, '\v' and '\f' too: a
                // word stops at them, so a word must never start at one.
                ++i;
            } else if (c == '{') {
                tokens_.push_back({TokenType::open, "{", line});
                ++i;
            } else if (c == '}') {
                tokens_.push_back({TokenType::close, "}", line});
                ++i;
            } else if (c == '"') {
                std::string value;
                ++i;
                bool closed = false;
                while (i < text_.size()) {
                    char d = text_[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d == '\n') break;
                    if (d == '\\' && i < text_.size()) d = text_[i++];
                    value += d;
                }
                if (!closed) return fail(line, "a text is not closed", error);
                tokens_.push_back({TokenType::text, value, line});
            } else {
                std::string word;
                // Braces, quotes and '#' end a word without needing a blank, so group 5{ gives the
                // words group and 5 and then an open brace. The cast is needed because isspace is
                // undefined for negative char values, which UTF-8 bytes can be.
                while (i < text_.size() && !std::isspace(static_cast<unsigned char>(text_[i])) &&
                       text_[i] != '{' && text_[i] != '}' && text_[i] != '"' && text_[i] != '#')
                    word += text_[i++];
                tokens_.push_back({TokenType::word, word, line});
            }
        }
        // Closes a last line that has no line break and gives even an empty text one token, so
        // peek() is valid from the start.
        tokens_.push_back({TokenType::end, "", line});
        return true;
    }

    // The reference stays valid for the whole parse because tokens_ no longer changes after
    // tokenize().
    const Token& peek() const { return tokens_[pos_]; }

    // One statement: its words up to the end of the line, and its block
    // when it has one.
    bool statement(std::vector<Token>& words, std::vector<Node>& block, bool& hasBlock, int depth,
                   std::string& error) {
        const int line = peek().line;
        while (peek().type == TokenType::word || peek().type == TokenType::text) words.push_back(tokens_[pos_++]);
        // Also catches a line that begins with '{'. Later code relies on this check when it reads
        // the first word without testing for an empty vector.
        if (words.empty()) return fail(line, "a statement must start with a word", error);
        // The brace must stand on the same line as the words. After a line break the words are
        // already a complete statement without a block.
        if (peek().type == TokenType::open) {
            if (depth >= kBlockDepthLimit) return fail(line, "blocks nest too deep", error);
            ++pos_;
            hasBlock = true;
            for (;;) {
                const Token& t = peek();
                if (t.type == TokenType::close) {
                    ++pos_;
                    break;
                }
                if (t.type == TokenType::end) {
                    // Other end tokens inside a block are just line breaks and are skipped; the
                    // last one means the text ran out. The error names the line where the block's
                    // statement began, not the last line of the text.
                    if (pos_ + 1 >= tokens_.size()) return fail(line, "a block is not closed", error);
                    ++pos_;
                    continue;
                }
                std::vector<Token> innerWords;
                std::vector<Node> innerBlock;
                bool innerHasBlock = false;
                // The inner call stops in front of its line end or '}', and this loop consumes
                // that token. This is what lets { value 1 2 } stand on one line.
                if (!statement(innerWords, innerBlock, innerHasBlock, depth + 1, error)) return false;
                Node node;
                if (!makeNode(innerWords, std::move(innerBlock), innerHasBlock, node, error)) return false;
                block.push_back(std::move(node));
            }
        }
        // A '}' is left for the enclosing block, or for parse() to refuse at the top level.
        // Anything else after a block, as in { } extra, is an error.
        const Token& after = peek();
        if (after.type != TokenType::end && after.type != TokenType::close)
            return fail(after.line, "unexpected '" + after.text + "'", error);
        return true;
    }

    // Sorts the words after the first into numbers and words, which loses how the two kinds were
    // interleaved. For example, range 7 -10 10 1 0 gives kind range, numbers 7, -10, 10, 1, 0 and
    // id 7; the id stays in numbers as the first element.
    bool makeNode(const std::vector<Token>& words, std::vector<Node> block, bool hasBlock, Node& node,
                  std::string& error) {
        node.kind = words[0].text;
        node.line = words[0].line;
        node.children = std::move(block);
        for (std::size_t i = 1; i < words.size(); ++i) {
            int64_t number = 0;
            if (words[i].type == TokenType::word && toNumber(words[i].text, number)) {
                node.numbers.push_back(number);
            } else {
                node.words.push_back(words[i].text);
            }
        }
        // The id is the first number of every node kind that has one.
        if (!node.numbers.empty()) {
            // Only the first number is limited to 32 unsigned bits, since it is narrowed into id.
            // The others may be negative or larger. A node without numbers keeps id 0.
            if (node.numbers[0] < 0 || node.numbers[0] > int64_t{UINT32_MAX})
                return fail(node.line, "an id must lie in 0..4294967295", error);
            node.id = static_cast<uint32_t>(node.numbers[0]);
        }
        (void)hasBlock;
        return true;
    }

    // --- Top-level statements -----------------------------------------------------------------

    bool topLevel(const std::vector<Token>& w, std::vector<Node>& block, bool hasBlock, Description& out,
                  std::string& error) {
        const std::string& kind = w[0].text;
        const int line = w[0].line;
        // Compares the block the statement came with to the one its kind calls for, and writes the
        // error itself on a mismatch.
        auto needBlock = [&](bool wanted) {
            if (wanted == hasBlock) return true;
            return fail(line, wanted ? "'" + kind + "' needs a block" : "'" + kind + "' takes no block", error);
        };
        if (kind == "chain" || kind == "printer" || kind == "printer-state") {
            if (!needBlock(true) || !count(w, 1, error)) return false;
            // The nodes are appended, so several blocks of the same kind add up in the order
            // given.
            auto& target = kind == "chain" ? out.chain : kind == "printer" ? out.printer : out.printerState;
            target.insert(target.end(), block.begin(), block.end());
            return true;
        }
        if (kind == "language" || kind == "job-control") {
            if (!needBlock(true) || !count(w, 3, error) || !isText(w[2], error)) return false;
            Generator& g = kind == "language" ? out.language : out.jobControl;
            // A filled kind doubles as the mark that this generator was already given, which is
            // why the output must start out empty. The kind word is stored without being compared
            // to the known generators.
            if (!g.kind.empty()) return fail(line, "'" + kind + "' is given twice", error);
            g.kind = w[1].text;
            g.name = w[2].text;
            g.nodes = std::move(block);
            return true;
        }
        // From here on no statement takes a block. An unknown statement with a block is therefore
        // reported as taking none, before its name is looked at.
        if (!needBlock(false)) return false;
        if (kind == "filter") {
            if (w.size() == 4 && w[2].text == "mode") {
                int64_t mode = 0;
                if (!isText(w[1], error) || !number(w[3], 0, 0x7FFF, mode, error)) return false;
                if (w[1].text != kManualDuplexFilterName)
                    return fail(line, "filter \"" + w[1].text + "\" has no mode", error);
                // The mode is kept by class name beside the ordered list, so filters itself still
                // holds one name per filter. The range check up to 0x7FFF makes the cast to 16
                // bits lossless.
                out.filterModes[w[1].text] = static_cast<int16_t>(mode);
            } else if (!count(w, 2, error) || !isText(w[1], error)) {
                return false;
            }
            // Class names must be unique, since filterModes is keyed by them.
            for (const std::string& name : out.filters)
                if (name == w[1].text) return fail(line, "filter \"" + name + "\" is given twice", error);
            out.filters.push_back(w[1].text);
            return true;
        }
        if (kind == "model-name" || kind == "driver-name" || kind == "port") {
            if (!count(w, 2, error) || !isText(w[1], error)) return false;
            (kind == "model-name" ? out.modelName : kind == "driver-name" ? out.driverName : out.port) = w[1].text;
            return true;
        }
        if (kind == "resolution") {
            int64_t x = 0, y = 0;
            // The limits keep both values within uint16_t and rule out a resolution of zero.
            // Repeated statements append, so their order decides which one comes first.
            if (!count(w, 3, error) || !number(w[1], 1, 4800, x, error) || !number(w[2], 1, 4800, y, error))
                return false;
            out.resolutions.emplace_back(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
            return true;
        }
        if (kind == "margins") {
            if (!count(w, 5, error)) return false;
            for (int i = 0; i < 4; ++i) {
                int64_t m = 0;
                if (!number(w[1 + i], 0, 100000, m, error)) return false;
                out.margins[i] = static_cast<uint32_t>(m);
            }
            return true;
        }
        if (kind == "form") {
            Form form;
            int64_t n = 0, width = 0, height = 0;
            if (!count(w, 5, error) || !number(w[1], 1, 0xFFFF, n, error) || !isText(w[2], error) ||
                !number(w[3], 1, INT32_MAX, width, error) || !number(w[4], 1, INT32_MAX, height, error))
                return false;
            // With two forms stored, the next must be number 3. Form N is thus found at index N -
            // 1.
            if (n != static_cast<int64_t>(out.forms.size()) + 1)
                return fail(line, "forms must be numbered 1, 2, 3... in order", error);
            form.number = static_cast<uint32_t>(n);
            form.name = w[2].text;
            form.width = static_cast<int32_t>(width);
            form.height = static_cast<int32_t>(height);
            out.forms.push_back(form);
            return true;
        }
        if (kind == "paper") return paper(w, out, error);
        if (kind == "custom-minimum" || kind == "custom-maximum") {
            Size size;
            if (!count(w, 3, error) || !sizePair(w[1], w[2], size, error)) return false;
            if (kind == "custom-minimum") {
                out.customMinimum = size;
                // The flag tells a bound that was given from the zeros of a default Size. A later
                // statement of the same kind replaces the earlier one.
                out.hasCustomMinimum = true;
            } else {
                out.customMaximum = size;
                out.hasCustomMaximum = true;
            }
            return true;
        }
        if (kind == "source") return source(w, out, error);
        if (kind == "duplex-papers") {
            // Several statements add up, and one without ids adds nothing. The ids are not looked
            // up among the papers, so this line may come before the paper statements.
            for (std::size_t i = 1; i < w.size(); ++i) {
                int64_t id = 0;
                if (!number(w[i], 1, 0x3FFF, id, error)) return false;
                out.duplexPapers.push_back(static_cast<int16_t>(id));
            }
            return true;
        }
        if (kind == "printer-data") {
            // Four words are the least allowed, so the path always holds at least one id.
            if (w.size() < 4 || !isText(w[1], error) || w[2].text != "printer")
                return fail(line, "use: printer-data \"NAME\" printer ID...", error);
            PrinterDataValue value;
            value.name = w[1].text;
            for (std::size_t i = 3; i < w.size(); ++i) {
                int64_t id = 0;
                if (!number(w[i], 0, UINT32_MAX, id, error)) return false;
                value.path.push_back(static_cast<uint32_t>(id));
            }
            out.printerData.push_back(value);
            return true;
        }
        return fail(line, "unknown statement '" + kind + "'", error);
    }

    // paper ID "NAME" form N size W H pcl "TEMPLATE" CODE pjl "NAME"
    bool paper(const std::vector<Token>& w, Description& out, std::string& error) {
        const int line = w[0].line;
        // The keywords sit at fixed positions: form at 3, size at 5, pcl at 8 and pjl at 11, with
        // their values in between. The word count is tested first, so the indexing below stays in
        // range.
        if (w.size() != 13 || w[3].text != "form" || w[5].text != "size" || w[8].text != "pcl" ||
            w[11].text != "pjl")
            return fail(line, "use: paper ID \"NAME\" form N size W H pcl \"TEMPLATE\" CODE pjl \"NAME\"", error);
        Paper p;
        int64_t id = 0, form = 0, code = 0;
        Size size;
        if (!number(w[1], 1, 0x3FFF, id, error) || !isText(w[2], error) || !number(w[4], 1, 0xFFFF, form, error) ||
            !sizePair(w[6], w[7], size, error) || !isText(w[9], error) || !number(w[10], 0, 0x7FFF, code, error) ||
            !isText(w[12], error))
            return false;
        p.id = static_cast<int16_t>(id);
        p.name = w[2].text;
        p.form = static_cast<uint16_t>(form);
        p.unit = size.unit;
        p.width = size.width;
        p.height = size.height;
        p.pclTemplate = w[9].text;
        p.pclCode = static_cast<int16_t>(code);
        p.pjlName = w[12].text;
        p.line = line;
        // Neither the id nor the form may repeat, so either one identifies a single paper. Names
        // and PCL codes may be shared. Whether form N was declared is not tested here.
        for (const Paper& other : out.papers)
            if (other.id == p.id || other.form == p.form)
                return fail(line, "paper id and form must be used once", error);
        out.papers.push_back(p);
        return true;
    }

    // source ID "NAME" os N pcl N [tray CAPACITY]
    bool source(const std::vector<Token>& w, Description& out, std::string& error) {
        const int line = w[0].line;
        // Seven words describe a plain source and nine a tray. The length test before w[7] keeps a
        // seven-word statement from being read past its end.
        if ((w.size() != 7 && w.size() != 9) || w[3].text != "os" || w[5].text != "pcl" ||
            (w.size() == 9 && w[7].text != "tray"))
            return fail(line, "use: source ID \"NAME\" os N pcl N [tray CAPACITY]", error);
        Source s;
        // A source without the tray part keeps the capacity -1, which no tray can have because a
        // given capacity starts at 1.
        int64_t id = 0, os = 0, pcl = 0, capacity = -1;
        if (!number(w[1], 1, 0x7FFF, id, error) || !isText(w[2], error) || !number(w[4], 1, 0xFFFF, os, error) ||
            !number(w[6], 0, 0x7FFF, pcl, error))
            return false;
        if (w.size() == 9 && !number(w[8], 1, INT32_MAX, capacity, error)) return false;
        s.id = static_cast<int16_t>(id);
        s.name = w[2].text;
        s.osNumber = static_cast<uint16_t>(os);
        s.pclCode = static_cast<int16_t>(pcl);
        s.isTray = w.size() == 9;
        s.capacity = static_cast<int32_t>(capacity);
        for (const Source& other : out.sources)
            if (other.id == s.id || other.osNumber == s.osNumber)
                return fail(line, "source id and os number must be used once", error);
        out.sources.push_back(s);
        return true;
    }

    // --- Values -------------------------------------------------------------------------------

    static bool toNumber(const std::string& text, int64_t& value) {
        // Needed because strtoll stops at the start of an empty string, which is also its end, so
        // the test below would take it for a complete number.
        if (text.empty()) return false;
        errno = 0;
        char* end = nullptr;
        // Base 0 follows the C prefixes: 0x1F is 31 and 010 is octal 8, not 10.
        const long long v = std::strtoll(text.c_str(), &end, 0);
        // The whole word must be used up, so 12a is no number, and errno catches values beyond the
        // range of long long.
        if (errno != 0 || end != text.c_str() + text.size()) return false;
        value = v;
        return true;
    }

    // Both limits are inclusive. The value may already be overwritten when the range check fails,
    // so callers use it only after true. Callers pass limits that fit the type they later cast to.
    bool number(const Token& t, int64_t minimum, int64_t maximum, int64_t& value, std::string& error) const {
        if (t.type != TokenType::word || !toNumber(t.text, value) || value < minimum || value > maximum)
            return fail(t.line,
                        "'" + t.text + "' must be a number from " + std::to_string(minimum) + " to " +
                            std::to_string(maximum),
                        error);
        return true;
    }

    // A length with its unit: "8.5in" (kept in 1/10000 inch) or "210mm"
    // (kept in micrometres). Both lengths of a size take the same unit.
    bool length(const Token& t, int32_t& unit, uint32_t& value, std::string& error) const {
        const std::string& s = t.text;
        double scale = 0;
        std::string digits;
        // Requiring more than two characters refuses a bare unit and guarantees that digits is not
        // empty.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "in") == 0) {
            unit = kUnitTenThousandthInch;
            scale = kTenThousandthsPerInch;
        } else if (s.size() > 2 && s.compare(s.size() - 2, 2, "mm") == 0) {
            unit = kUnitMicrometre;
            scale = kMicrometresPerMillimetre;
        } else {
            return fail(t.line, "'" + s + "' must be a length in in or mm", error);
        }
        digits = s.substr(0, s.size() - 2);
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(digits.c_str(), &end);
        // Written as !(v > 0) so that NaN, which strtod accepts as a word, is refused along with
        // zero and negatives. The cap of 1.0e8 units, 10000 inches or 100000 mm, also stops
        // infinity and keeps the result within uint32_t.
        if (errno != 0 || end != digits.c_str() + digits.size() || !(v > 0) || v * scale > 1.0e8)
            return fail(t.line, "'" + s + "' must be a positive length", error);
        // 8.5in becomes 85000 and 210mm becomes 210000. Rounding is needed because a decimal
        // fraction may lie just below its exact value in binary, and truncation would then lose
        // one unit.
        value = static_cast<uint32_t>(std::lround(v * scale));
        return true;
    }

    // A Size holds one unit for both lengths, so a mix such as 8.5in by 279mm is refused rather
    // than converted. Width and height are written before that test, so a failed call can leave
    // the size partly filled.
    bool sizePair(const Token& a, const Token& b, Size& size, std::string& error) const {
        int32_t unitA = 0, unitB = 0;
        if (!length(a, unitA, size.width, error) || !length(b, unitB, size.height, error)) return false;
        if (unitA != unitB) return fail(a.line, "both lengths of a size must take the same unit", error);
        size.unit = unitA;
        return true;
    }

    bool isText(const Token& t, std::string& error) const {
        if (t.type == TokenType::text) return true;
        return fail(t.line, "'" + t.text + "' must be a quoted text", error);
    }

    // The expected number n includes the statement's own keyword, hence n - 1 in the message:
    // margins passes 5 and the user reads 4 arguments.
    bool count(const std::vector<Token>& w, std::size_t n, std::string& error) const {
        if (w.size() == n) return true;
        return fail(w[0].line, "'" + w[0].text + "' takes " + std::to_string(n - 1) + " argument(s)", error);
    }

    // Returns false in every case, so a caller can report and leave in a single return statement.
    static bool fail(int line, const std::string& reason, std::string& error) {
        error = line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
        return false;
    }

    // Held by reference and not copied, so the string must outlive the parser.
    const std::string& text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

}  // namespace

bool parseDescription(const std::string& text, Description& out, std::string& error) {
    // The reset matters because lists are appended to and the check for repeated generators reads
    // the old kind; leftovers from an earlier call would mix in or cause a false error.
    out = Description();
    Parser parser(text);
    return parser.parse(out, error);
}

bool readDescription(const std::string& path, Description& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    // Here the output is left untouched, whereas a text that fails to parse has already reset it.
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // Binary mode passes carriage returns through, and the tokenizer skips them as blanks outside
    // quotes. An empty file yields an empty string, which is then refused for lacking a model
    // name.
    text << in.rdbuf();
    if (!parseDescription(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace qvmodel
