#include "job_description.h"

#include "image_file.h"
#include "spool_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>

#include <sys/stat.h>
#include <zlib.h>

namespace job {

namespace {

namespace fs = std::filesystem;

// The driver's own settings a job may give. Reverse page order is the
// document setting 710; the tray-1 temperature is 907, whose values the
// printer models name 1 "LOW", 2 "NORMAL" and 3 "HIGH" (with "LOW" the
// driver makes a job's copies itself, page by page).
constexpr uint32_t kReverseOrderSetting = 710;
constexpr uint32_t kTemperatureSetting = 907;
constexpr DriverSettingWord kOrderWords[] = {{"normal", 0}, {"reverse", 1}};
constexpr DriverSettingWord kTemperatureWords[] = {{"low", 1}, {"normal", 2}, {"high", 3}};
// A blank back cover (920: 1 fed like the first page) and manual duplex
// (905: 1 the user turns the paper also where the duplex unit could).
constexpr uint32_t kBackCoverSetting = 920;
constexpr uint32_t kManualDuplexSetting = 905;
constexpr DriverSettingWord kOnOffWords[] = {{"off", 0}, {"on", 1}};
// Booklets (279: 1 on, 2 with mirrored pairs for pages read right to
// left) and the order of their sheets (288: 1 the innermost sheet first).
constexpr uint32_t kBookletSetting = 279;
constexpr uint32_t kBookletSheetOrderSetting = 288;
constexpr DriverSettingWord kBookletWords[] = {{"off", 0}, {"on", 1}, {"mirrored", 2}};
constexpr DriverSettingWord kBookletSheetWords[] = {{"outermost", 0}, {"innermost", 1}};
constexpr DriverSettingName kDriverSettings[] = {
    {"order", kReverseOrderSetting, kOrderWords, std::size(kOrderWords)},
    {"temperature", kTemperatureSetting, kTemperatureWords, std::size(kTemperatureWords)},
    {"backcover", kBackCoverSetting, kOnOffWords, std::size(kOnOffWords)},
    {"manualduplex", kManualDuplexSetting, kOnOffWords, std::size(kOnOffWords)},
    {"booklet", kBookletSetting, kBookletWords, std::size(kBookletWords)},
    {"bookletsheets", kBookletSheetOrderSetting, kBookletSheetWords, std::size(kBookletSheetWords)},
};

// The media type of the paper, a name the printer knows (261, the first
// sheet's media type in the job group; every page's unless later sheets
// are asked to differ). Letterhead paper is "Letterhead".
constexpr uint32_t kMediaTypeSetting = 261;
constexpr std::size_t kMaxMediaTypeLength = 32;

// The driver's own settings a job gives as a number: the page scale in
// percent is 269 (100 prints the pages as they are).
constexpr uint32_t kScaleSetting = 269;
struct NumericSettingName {
    const char* keyword;
    uint32_t id;
    const char* what;
    int16_t low, high;
};
constexpr NumericSettingName kNumericSettings[] = {
    {"scale", kScaleSetting, "the page scale in percent", 1, 1000},
};

// N-up: pages per sheet (266), fill order (268) and cell borders (267) in
// the page-layout group.
constexpr uint32_t kPagesPerSheetSetting = 266;
constexpr uint32_t kPageBorderSetting = 267;
constexpr uint32_t kPageOrderSetting = 268;
constexpr int16_t kMaxPagesPerSheet = 16;
// Fit to paper: on (270), scaled into the printable area (271), the paper (272).
constexpr uint32_t kFitToPaperSetting = 270;
constexpr uint32_t kFitToAreaSetting = 271;
constexpr uint32_t kFitPaperSetting = 272;
// Margin emulation: the pages scaled into the printer's own printable area
// (711), or only given the printer's own media (713).
constexpr uint32_t kEmulateMarginsScaledSetting = 711;
constexpr uint32_t kEmulateMarginsMediaSetting = 713;
// A watermark: the job's selection of one of the printer's named
// watermarks, the group 379 of the job settings.
constexpr uint32_t kWatermarkGroup = 379;
constexpr uint32_t kWatermarkChosenSetting = 381;  // 0: the named watermark applies
constexpr uint32_t kWatermarkPagesSetting = 382;   // 0 every page, 1 the first, 2 none
constexpr uint32_t kWatermarkNameSetting = 383;
constexpr int16_t kWatermarkEveryPage = 0;
constexpr int16_t kWatermarkFirstPage = 1;
constexpr int16_t kWatermarkNoPages = 2;
constexpr std::size_t kMaxWatermarkName = 63;
constexpr DriverSettingWord kNupOrderWords[] = {
    {"rows", 0}, {"columns", 1}, {"rows-rtl", 2}, {"columns-rtl", 3}};

const NumericSettingName* numericSettingName(const std::string& keyword) {
    for (const NumericSettingName& d : kNumericSettings)
        if (keyword == d.keyword) return &d;
    return nullptr;
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const DriverSettingName* driverSettingName(const std::string& keyword) {
    for (const DriverSettingName& d : kDriverSettings)
        if (keyword == d.keyword) return &d;
    return nullptr;
}

}  // namespace

// Slips between two names: letters put in, left out, changed or two of
// them swapped, case aside.
std::size_t slips(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& names,
                                      std::size_t most) {
    // A mistyped word is only ever compared with short names, and only so
    // far: a long line of junk costs nothing much.
    constexpr std::size_t kLongestCompared = 64;
    if (word.empty() || word.size() > kLongestCompared) return {};
    const std::string w = lowerCase(word);
    // About one slip in three letters, at least one, at most three.
    const std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 3);
    // (the distance the name is taken at, its slips, the name)
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> near;
    for (const std::string& name : names) {
        if (name.size() > kLongestCompared) continue;
        const std::string n = lowerCase(name);
        const std::size_t slipped = slips(w, n);
        std::size_t distance = slipped;
        // A name the word begins (Helv for Helvetica), or that begins the
        // word (rectangle for rect), is near enough, after the names a few
        // slips away.
        if ((w.size() >= 3 && n.rfind(w, 0) == 0) || (n.size() >= 3 && w.rfind(n, 0) == 0))
            distance = std::min(distance, allowed);
        if (distance <= allowed &&
            std::none_of(near.begin(), near.end(), [&](const auto& e) { return lowerCase(std::get<2>(e)) == n; }))
            near.emplace_back(distance, slipped, name);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < near.size() && i < most; ++i) out.push_back(std::get<2>(near[i]));
    return out;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string didYouMean(const std::string& word, const std::vector<std::string>& names) {
    const std::vector<std::string> near = nearestNames(word, names);
    if (near.empty()) return std::string();
    std::string text;
    for (std::size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    return " (did you mean " + text + "?)";
}

namespace {

struct Token {
    std::string text;
    bool quoted = false;
    // Raw bytes only a passthrough statement takes: a NUL, or bytes that
    // are not UTF-8.
    bool hasNul = false;
    bool notUtf8 = false;
};

// The papers a job may name, with the spooler form numbers of the default
// printer's forms and the driver's own paper ids for them (the ids its
// settings name a paper by: the fit paper, the booklet's paper).
struct PaperName {
    const char* name;
    int16_t form;
    int16_t paperId;
};
constexpr PaperName kPapers[] = {
    {"Letter", 1, 1},   {"Legal", 5, 6},   {"Executive", 7, 17}, {"A4", 9, 23}, {"A5", 11, 21},
    {"B5", 13, 27},     {"Com10", 20, 39}, {"DL", 27, 42},       {"C5", 28, 41}, {"Monarch", 37, 40},
};

constexpr unsigned char kEscape = '\\';
constexpr unsigned char kQuote = '"';
constexpr unsigned char kComment = '#';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool sameWord(const std::string& a, const char* b) { return sameName(a, b); }

// What the first line of a file is when it is UTF-32 or UTF-16 text (with
// or without its byte-order mark), as a refusal names it: "UTF-32
// (little-endian)", "UTF-16 (big-endian) (Notepad's "Unicode")"; else null.
// Four bytes of which three are zeros are UTF-32 (a UTF-16 text would hold
// a null character).
const char* wideTextKind(const std::string& line) {
    if (line.size() < 2) return nullptr;
    auto at = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0x100u; };
    const unsigned b0 = at(0), b1 = at(1), b2 = at(2), b3 = at(3);
    if (line.size() >= 4) {
        if ((b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) || (b0 != 0 && b1 == 0 && b2 == 0 && b3 == 0))
            return "UTF-32 (little-endian)";
        if ((b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) || (b0 == 0 && b1 == 0 && b2 == 0 && b3 != 0))
            return "UTF-32 (big-endian)";
    }
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 != 0 && b1 == 0)) return "UTF-16 (little-endian) (Notepad's \"Unicode\")";
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0)) return "UTF-16 (big-endian) (Notepad's \"Unicode\")";
    return nullptr;
}

// Where the first byte that is no part of a UTF-8 character stands in
// `text`; npos when all of it is UTF-8.
std::size_t firstNonUtf8(const std::string& text) {
    std::u16string ignored;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        for (std::size_t k = 1; k <= 4 && i + k <= text.size() && !length; ++k)
            if (utf8ToUtf16(text.substr(i, k), ignored)) length = k;
        if (!length) return i;
        i += length;
    }
    return std::string::npos;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the statements of one description, line by line.
class Parser {
public:
    // Statements go to `sink` when one is given, else into the job.
    Parser(const std::string& source, JobDescription& job, std::string& error, StatementSink* sink = nullptr)
        : source_(source), job_(job), error_(error), sink_(sink) {}

    bool run(const std::string& text);
    // The same a line at a time (without its line feed), then finish().
    bool line(std::string line);
    bool finish();

private:
    bool fail(const std::string& what) {
        error_ = source_ + ":" + std::to_string(line_) + ": " + what;
        return false;
    }
    bool tokenize(const std::string& line, std::vector<Token>& tokens);
    bool statement(std::vector<Token>& tokens);
    bool add(Body body);

    // Word access with messages naming what is missing.
    bool word(std::size_t i, const char* what, std::string& out);
    // A number past `low` or `high` is refused, or with `saturate` taken as
    // that bound.
    bool number(std::size_t i, const char* what, int32_t low, int32_t high, int32_t& out, bool saturate = false);
    bool text(std::size_t i, const char* what, std::string& out);
    bool noMore(std::size_t i);

    bool setting(const std::string& key);
    bool mediaType();
    bool layoutsCombine();
    bool watermark();
    bool rect();
    bool path();
    bool textStatement();
    bool image();
    bool clip();
    // Path operations from word i on (i is left at the first other word).
    bool segments(std::size_t& i, std::vector<PathSegment>& out);
    bool hatchStyle(std::size_t i, Hatch& out);
    bool pattern(std::size_t i, Pattern& out);
    // rgb R G B at word i (the word rgb itself).
    bool rgbColor(std::size_t i, Rgb& out);

    const std::string& source_;
    JobDescription& job_;
    std::string& error_;
    StatementSink* sink_ = nullptr;
    std::size_t statementCount_ = 0;
    std::size_t line_ = 0;
    std::vector<Token> tokens_;
    // The first byte of the line being read that is no part of a UTF-8
    // character (-1: none, or not looked for).
    int badByte_ = -1;

    // Where we are: before the first page, in a page (before or after its
    // first drawing), between pages, after abort.
    bool inPage_ = false;
    bool pageDrawn_ = false;
    bool anyPage_ = false;
    std::size_t pageLine_ = 0;
    std::size_t abortLine_ = 0;
    // The job's dots to the inch, which its coordinates and sizes count:
    // its resolution statement's, else the models' own.
    int32_t dotsPerInch_ = kDefaultDotsPerInch;
    std::size_t breakLine_ = 0;  // the duplexbreak
    // Where the document asked for N-up (more than one page a sheet) and
    // for a booklet: the two cannot be combined.
    std::size_t nupLine_ = 0;
    std::size_t bookletLine_ = 0;
    std::size_t jobLine_ = 0;
    // Lines where each setting was given in the current scope (the document
    // before the first page, or the current page).
    std::vector<std::pair<std::string, std::size_t>> settingsSeen_;
};

bool Parser::run(const std::string& text) {
    job_ = JobDescription{};
    job_.source = source_;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!line(text.substr(start, end - start))) return false;
        start = end + 1;
    }
    return finish();
}

bool Parser::line(std::string line) {
    ++line_;
    // A byte-order mark (as Windows editors save UTF-8) before the first
    // line is no part of its statement.
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (line_ == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, sizeof kByteOrderMark - 1);
    // A file saved in another encoding than UTF-8 shows at its start: name
    // it, rather than the control characters its bytes make.
    if (line_ == 1) {
        if (const char* other = wideTextKind(line))
            return fail(std::string("the job file is ") + other + ": save it as UTF-8");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A file whose lines end in CR alone is one line to us; a stray CR in a
    // later line is a control character like another.
    if (line_ == 1 && line.find('\r') != std::string::npos)
        return fail("the lines end in a carriage return alone (as old Mac editors saved them): save the file "
                    "with LF or CR LF line ends");
    if (line.size() > kMaxLineBytes) return fail("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    tokens_.clear();
    if (!tokenize(line, tokens_)) return false;
    if (tokens_.empty()) return true;
    // A text that is not UTF-8: the file's own bytes, or only the bytes its
    // escapes make.
    badByte_ = -1;
    if (std::any_of(tokens_.begin(), tokens_.end(), [](const Token& t) { return t.notUtf8; })) {
        const std::size_t at = firstNonUtf8(line);
        if (at != std::string::npos) badByte_ = static_cast<unsigned char>(line[at]);
    }
    return statement(tokens_);
}

bool Parser::finish() {
    if (inPage_) {
        line_ = pageLine_;
        return fail("the page started here has no endpage");
    }
    return true;
}

bool Parser::tokenize(const std::string& line, std::vector<Token>& tokens) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c == kComment) break;
        if (c < kFirstPrintable || c == kDelete) return fail("control character in the line");
        Token token;
        if (c == kQuote) {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const unsigned char d = static_cast<unsigned char>(line[i]);
                if (d == kQuote) {
                    closed = true;
                    ++i;
                    break;
                }
                if (d < kFirstPrintable && d != '\t') return fail("control character in a text");
                if (d == kEscape) {
                    if (i + 1 >= n) break;
                    const char e = line[i + 1];
                    if (e == '"' || e == '\\') {
                        token.text += e;
                        i += 2;
                    } else if (e == 'n') {
                        token.text += '\n';
                        i += 2;
                    } else if (e == 't') {
                        token.text += '\t';
                        i += 2;
                    } else if (e == 'x') {
                        const int hi = i + 2 < n ? hexDigit(line[i + 2]) : -1;
                        const int lo = i + 3 < n ? hexDigit(line[i + 3]) : -1;
                        if (hi < 0 || lo < 0) return fail("\\x needs two hexadecimal digits");
                        if (hi == 0 && lo == 0) token.hasNul = true;
                        token.text += static_cast<char>(hi * 16 + lo);
                        i += 4;
                    } else {
                        return fail(std::string("unknown escape \\") + e + " in a text");
                    }
                } else {
                    token.text += static_cast<char>(d);
                    ++i;
                }
                if (token.text.size() > kMaxTextBytes)
                    return fail("text longer than " + std::to_string(kMaxTextBytes) + " bytes");
            }
            if (!closed) return fail("text without its closing quote");
            std::u16string ignored;
            if (!token.hasNul && !utf8ToUtf16(token.text, ignored)) token.notUtf8 = true;
            if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != kComment)
                return fail("a blank must follow a closing quote");
        } else {
            while (i < n) {
                const unsigned char d = static_cast<unsigned char>(line[i]);
                if (d == ' ' || d == '\t') break;
                if (d < kFirstPrintable || d == kDelete) return fail("control character in the line");
                if (d == kQuote) return fail("a quote inside a word");
                token.text += static_cast<char>(d);
                ++i;
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}


namespace {

// What a number a job gives counts: most count nothing in particular;
// coordinates and lengths on the page count the job's dots, a text's size
// points.
enum class Unit { None, Dots, Points };

Unit unitOf(const std::string& what) {
    static const char* const dots[] = {"x", "y", "a width", "a height", "an x coordinate", "a y coordinate",
                                       "a pen width in pixels"};
    for (const char* d : dots)
        if (what == d) return Unit::Dots;
    return what == "a size in points" ? Unit::Points : Unit::None;
}

// For a number written with a unit ("1in", "10mm", "2.5cm", "12pt", "100px")
// where a length counts dots or points: what it counts, and the whole
// number to write instead where the unit is known ("" for another word).
std::string unitMessage(const std::string& what, const std::string& token, int32_t dotsPerInch) {
    // A percentage written with its sign ("gray 50%", "scale 70%"): the
    // number alone.
    if (what.find("in percent") != std::string::npos && token.size() > 1 && token.back() == '%') {
        const std::string number = token.substr(0, token.size() - 1);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        const bool decimal = std::all_of(number.begin(), number.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
        });
        if (decimal && end && !*end && std::abs(value) < 1e9)
            return what + " must be a whole number, without '%', not '" + token + "': write " +
                   std::to_string(std::lround(value));
        return std::string();
    }
    const Unit unit = unitOf(what);
    if (unit == Unit::None) return std::string();
    // A decimal number, then letters.
    std::size_t p = 0;
    if (p < token.size() && (token[p] == '-' || token[p] == '+')) ++p;
    const std::size_t digitsStart = p;
    while (p < token.size() && ((token[p] >= '0' && token[p] <= '9') || token[p] == '.')) ++p;
    if (p == digitsStart || p == token.size()) return std::string();
    std::string suffix = token.substr(p);
    for (char& c : suffix) {
        if (!std::isalpha(static_cast<unsigned char>(c))) return std::string();
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    char* end = nullptr;
    const std::string number = token.substr(0, p);
    const double value = std::strtod(number.c_str(), &end);
    if (!end || *end) return std::string();
    // Inches in each unit; dots are the job's own.
    const struct {
        const char* name;
        double inches;
    } units[] = {{"in", 1},        {"inch", 1},       {"inches", 1}, {"mm", 1 / 25.4},
                 {"cm", 1 / 2.54}, {"pt", 1.0 / 72}, {"px", 0},     {"dots", 0}};
    const double perInch = unit == Unit::Dots ? dotsPerInch : 72;
    std::string written;
    for (const auto& u : units) {
        if (suffix != u.name) continue;
        const double converted = u.inches == 0 ? (unit == Unit::Dots ? value : value * 72 / dotsPerInch)
                                               : value * u.inches * perInch;
        if (std::abs(converted) < 1e9) written = std::to_string(std::lround(converted));
    }
    const std::string counted = unit == Unit::Dots
                                    ? "a whole number of dots (" + std::to_string(dotsPerInch) +
                                          " to the inch at the job's resolution)"
                                    : std::string("a whole number");
    return what + " must be " + counted + ", not '" + token + "'" + (written.empty() ? "" : ": write " + written);
}

}  // namespace

bool Parser::word(std::size_t i, const char* what, std::string& out) {
    const std::string& key = tokens_[0].text;
    if (i >= tokens_.size()) return fail(key + " needs " + what);
    if (tokens_[i].quoted) return fail(key + ": " + what + " is a word, not a quoted text");
    out = tokens_[i].text;
    return true;
}

bool Parser::number(std::size_t i, const char* what, int32_t low, int32_t high, int32_t& out, bool saturate) {
    const std::string& key = tokens_[0].text;
    if (i >= tokens_.size()) return fail(key + " needs " + what);
    const std::string& t = tokens_[i].text;
    std::size_t p = 0;
    bool negative = false;
    if (!tokens_[i].quoted && p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
    int64_t value = 0;
    bool digits = p < t.size() && !tokens_[i].quoted;
    for (; digits && p < t.size(); ++p) {
        if (t[p] < '0' || t[p] > '9') {
            digits = false;
            break;
        }
        // Past the bounds is past the bounds: stop growing.
        if (value <= INT32_MAX) value = value * 10 + (t[p] - '0');
    }
    if (!digits) {
        if (!tokens_[i].quoted)
            if (const std::string unit = unitMessage(what, t, dotsPerInch_); !unit.empty()) return fail(key + ": " + unit);
        return fail(key + ": " + what + " must be a whole number, not '" + t + "'");
    }
    if (negative) value = -value;
    if (saturate) value = std::clamp<int64_t>(value, low, high);
    if (value < low || value > high)
        return fail(key + ": " + what + " " + t + " is out of range (" + std::to_string(low) + " to " +
                    std::to_string(high) + ")");
    out = static_cast<int32_t>(value);
    return true;
}

bool Parser::text(std::size_t i, const char* what, std::string& out) {
    const std::string& key = tokens_[0].text;
    if (i >= tokens_.size()) return fail(key + " needs " + what);
    if (!tokens_[i].quoted) {
        // A word already in single quotes ('Hello') is shown as it is.
        const std::string& t = tokens_[i].text;
        const bool singleQuoted = !t.empty() && (t.front() == '\'' || t.back() == '\'');
        return fail(key + ": " + what + " must be in double quotes, not " + (singleQuoted ? t : "'" + t + "'"));
    }
    out = tokens_[i].text;
    return true;
}

bool Parser::noMore(std::size_t i) {
    if (i < tokens_.size()) return fail(tokens_[0].text + ": unexpected '" + tokens_[i].text + "'");
    return true;
}

bool Parser::add(Body body) {
    if (statementCount_ >= kMaxStatements)
        return fail("more than " + std::to_string(kMaxStatements) + " statements");
    ++statementCount_;
    if (sink_) return sink_->take(Statement{line_, std::move(body)}, error_);
    job_.statements.push_back(Statement{line_, std::move(body)});
    return true;
}

bool Parser::statement(std::vector<Token>& tokens) {
    // Keywords are taken in any case ("Page", "orientation Landscape"); the
    // words the job names things with (an image's file, a media type) are
    // kept as written.
    if (!tokens[0].quoted) tokens[0].text = lowerCase(tokens[0].text);
    // Texts are UTF-8 without NULs, except the bytes of raw data.
    if (tokens[0].quoted || tokens[0].text != "passthrough") {
        for (const Token& token : tokens) {
            if (token.hasNul) return fail("a text cannot hold \\x00");
            if (!token.notUtf8) continue;
            if (badByte_ < 0) return fail("text that is not UTF-8: its \\x escapes make no UTF-8 character");
            static constexpr char kDigits[] = "0123456789ABCDEF";
            return fail(std::string("text that is not UTF-8 (the byte 0x") + kDigits[badByte_ >> 4] +
                        kDigits[badByte_ & 0xF] +
                        "): the file looks saved as Latin-1 or Windows-1252 (Windows' \"ANSI\"); save it as "
                        "UTF-8");
        }
    }
    if (tokens[0].quoted) return fail("a statement starts with a keyword, not a quoted text");
    const std::string key = tokens[0].text;
    if (abortLine_) return fail("nothing may follow abort (line " + std::to_string(abortLine_) + ")");

    if (key == "job") {
        if (anyPage_) return fail("job must come before the first page");
        if (jobLine_) return fail("the job is named twice (first on line " + std::to_string(jobLine_) + ")");
        JobName name;
        if (!text(1, "the document name", name.name) || !noMore(2)) return false;
        jobLine_ = line_;
        return add(std::move(name));
    }
    if (key == "paper" || key == "orientation" || key == "copies" || key == "duplex" || key == "resolution" ||
        driverSettingName(key) || numericSettingName(key) || key == "nup" || key == "fit" ||
        key == "emulatemargins" || key == "watermark" || key == "mediatype")
        return setting(key);
    if (key == "page") {
        if (inPage_) return fail("page inside a page (the page of line " + std::to_string(pageLine_) + " has no endpage)");
        if (!noMore(1)) return false;
        // The break shares out the pages before it between the two passes:
        // a page after it would belong to neither.
        if (breakLine_)
            return fail("page after duplexbreak (line " + std::to_string(breakLine_) +
                        "): the break follows the document's last page");
        if (job_.pageCount >= kMaxPages) return fail("more than " + std::to_string(kMaxPages) + " pages");
        ++job_.pageCount;
        inPage_ = true;
        anyPage_ = true;
        pageDrawn_ = false;
        pageLine_ = line_;
        settingsSeen_.clear();
        return add(PageStart{});
    }
    if (key == "endpage") {
        if (!inPage_) return fail("endpage without a page");
        if (!noMore(1)) return false;
        inPage_ = false;
        settingsSeen_.clear();
        return add(PageEnd{});
    }
    if (key == "abort") {
        if (!noMore(1)) return false;
        abortLine_ = line_;
        inPage_ = false;  // the abort ends an open page
        return add(Abort{});
    }
    if (key == "duplexbreak") {
        if (!noMore(1)) return false;
        if (inPage_ || !anyPage_) return fail("duplexbreak comes after the last page");
        if (breakLine_) return fail("a second duplexbreak (the first on line " + std::to_string(breakLine_) + ")");
        breakLine_ = line_;
        return add(DuplexBreak{});
    }
    if (key == "passthrough") {
        if (!inPage_) return fail("passthrough outside a page");
        PassThrough raw;
        if (!text(1, "the bytes", raw.bytes) || !noMore(2)) return false;
        if (raw.bytes.empty()) return fail("passthrough: no bytes");
        // It comes between the page's drawings: settings must precede it.
        pageDrawn_ = true;
        return add(std::move(raw));
    }
    if (key == "rect" || key == "path" || key == "text" || key == "image" || key == "clip") {
        if (!inPage_) return fail(key + " outside a page");
        pageDrawn_ = true;
        if (key == "clip") return clip();
        if (key == "rect") return rect();
        if (key == "path") return path();
        if (key == "text") return textStatement();
        return image();
    }
    static const std::vector<std::string> statements = [] {
        std::vector<std::string> all = {"job",  "paper", "orientation", "copies", "duplex", "resolution",
                                        "page", "endpage", "abort",     "duplexbreak", "passthrough", "rect",
                                        "path", "text",  "image",       "clip",   "nup",    "fit",
                                        "emulatemargins", "watermark", "mediatype"};
        for (const DriverSettingName& d : kDriverSettings) all.emplace_back(d.keyword);
        for (const NumericSettingName& d : kNumericSettings) all.emplace_back(d.keyword);
        return all;
    }();
    return fail("unknown statement '" + key + "'" + didYouMean(key, statements));
}

bool Parser::setting(const std::string& key) {
    const DriverSettingName* own = driverSettingName(key);
    const NumericSettingName* numeric = numericSettingName(key);
    if ((key == "resolution" || own || numeric || key == "nup" || key == "fit" || key == "emulatemargins" ||
         key == "watermark" || key == "mediatype") &&
        anyPage_)
        return fail(key + " must come before the first page");
    if (anyPage_ && !inPage_) return fail(key + " between pages: give it right after page, for that page");
    if (inPage_ && pageDrawn_) return fail(key + " after drawing: give it right after page");
    for (const auto& [name, line] : settingsSeen_) {
        if (name == key)
            return fail(key + " given twice for the " + (inPage_ ? "page" : "document") + " (first on line " +
                        std::to_string(line) + ")");
    }
    settingsSeen_.emplace_back(key, line_);

    std::string value;
    if (key == "paper") {
        if (!word(1, "a paper name", value) || !noMore(2)) return false;
        for (const PaperName& p : kPapers) {
            if (sameWord(value, p.name)) return add(Paper{p.name, p.form});
        }
        std::string known;
        for (const PaperName& p : kPapers) known += std::string(known.empty() ? "" : ", ") + p.name;
        return fail("unknown paper '" + value + "' (known: " + known + ")");
    }
    if (key == "orientation") {
        if (!word(1, "portrait or landscape", value) || !noMore(2)) return false;
        if (sameWord(value, "portrait")) return add(SetOrientation{Orientation::Portrait});
        if (sameWord(value, "landscape")) return add(SetOrientation{Orientation::Landscape});
        return fail("orientation is portrait or landscape, not '" + value + "'" +
                    didYouMean(value, {"portrait", "landscape"}));
    }
    if (key == "duplex") {
        if (!word(1, "off, long or short", value) || !noMore(2)) return false;
        if (sameWord(value, "off")) return add(SetDuplex{Duplex::Off});
        if (sameWord(value, "long")) return add(SetDuplex{Duplex::Long});
        if (sameWord(value, "short")) return add(SetDuplex{Duplex::Short});
        return fail("duplex is off, long or short, not '" + value + "'" + didYouMean(value, {"off", "long", "short"}));
    }
    if (own) {
        std::string words;
        for (std::size_t i = 0; i < own->wordCount; ++i)
            words += std::string(i == 0 ? "" : i + 1 == own->wordCount ? " or " : ", ") + own->words[i].word;
        if (!word(1, words.c_str(), value) || !noMore(2)) return false;
        for (std::size_t i = 0; i < own->wordCount; ++i) {
            if (!sameWord(value, own->words[i].word)) continue;
            if (own->id == kBookletSetting && own->words[i].value != 0) {
                bookletLine_ = line_;
                if (!layoutsCombine()) return false;
            }
            return add(DriverSetting{own->keyword, own->id, own->words[i].value});
        }
        std::vector<std::string> names;
        for (std::size_t i = 0; i < own->wordCount; ++i) names.emplace_back(own->words[i].word);
        return fail(key + " is " + words + ", not '" + value + "'" + didYouMean(value, names));
    }
    if (key == "mediatype") return mediaType();
    int32_t n = 0;
    if (key == "fit") {
        // Fit to paper: 270 on, the paper's form in 272, and 271 to scale
        // the pages into its printable area rather than only centre them.
        std::string paper;
        if (!word(1, "a paper name", paper)) return false;
        // The setting names the driver's paper id, not the spooler's form.
        const PaperName* found = nullptr;
        for (const PaperName& p : kPapers)
            if ((std::string(p.name) == "Letter" || std::string(p.name) == "A4") && sameWord(paper, p.name)) found = &p;
        if (!found) return fail("fit takes Letter or A4, not '" + paper + "'" + didYouMean(paper, {"Letter", "A4"}));
        int16_t area = 0;
        if (tokens_.size() > 2) {
            if (!sameWord(tokens_[2].text, "scaled") || !noMore(3)) return fail("fit takes a paper name, then scaled");
            area = 1;
        }
        return add(DriverSetting{"fit", kFitToPaperSetting, 1}) &&
               add(DriverSetting{"fit", kFitPaperSetting, found->paperId}) &&
               add(DriverSetting{"fit", kFitToAreaSetting, area});
    }
    if (key == "emulatemargins") {
        if (!word(1, "scaled, media or off", value) || !noMore(2)) return false;
        if (!sameWord(value, "scaled") && !sameWord(value, "media") && !sameWord(value, "off"))
            return fail("emulatemargins is scaled, media or off, not '" + value + "'" +
                        didYouMean(value, {"scaled", "media", "off"}));
        return add(DriverSetting{"emulatemargins", kEmulateMarginsScaledSetting,
                                 static_cast<int16_t>(sameWord(value, "scaled") ? 1 : 0)}) &&
               add(DriverSetting{"emulatemargins", kEmulateMarginsMediaSetting,
                                 static_cast<int16_t>(sameWord(value, "media") ? 1 : 0)});
    }
    if (key == "nup") {
        if (!number(1, "the number of pages on each sheet", 1, kMaxPagesPerSheet, n)) return false;
        int16_t order = 0, border = 0;
        for (std::size_t i = 2; i < tokens_.size(); ++i) {
            if (sameWord(tokens_[i].text, "border") && !border) {
                border = 1;
            } else if (sameWord(tokens_[i].text, "order") && i + 1 < tokens_.size()) {
                const std::string& name = tokens_[++i].text;
                const auto* found = std::find_if(std::begin(kNupOrderWords), std::end(kNupOrderWords),
                                                 [&](const DriverSettingWord& w) { return sameWord(name, w.word); });
                if (found == std::end(kNupOrderWords))
                    return fail("nup order is rows, columns, rows-rtl or columns-rtl, not '" + name + "'" +
                                didYouMean(name, {"rows", "columns", "rows-rtl", "columns-rtl"}));
                order = found->value;
            } else {
                return fail("nup takes N, then order ORDER and border, not '" + tokens_[i].text + "'");
            }
        }
        if (n > 1) nupLine_ = line_;
        if (!layoutsCombine()) return false;
        return add(DriverSetting{"nup", kPagesPerSheetSetting, static_cast<int16_t>(n), kPageLayoutGroup}) &&
               add(DriverSetting{"nup", kPageOrderSetting, order, kPageLayoutGroup}) &&
               add(DriverSetting{"nup", kPageBorderSetting, border, kPageLayoutGroup});
    }
    if (key == "watermark") return watermark();
    if (numeric) {
        if (!number(1, numeric->what, numeric->low, numeric->high, n) || !noMore(2)) return false;
        return add(DriverSetting{numeric->keyword, numeric->id, static_cast<int16_t>(n)});
    }
    if (key == "copies") {
        // The range is the printer's: the driver says it when the job is
        // played, and a count outside it is refused there, naming it as
        // written, however large.
        if (!number(1, "the number of copies", INT32_MIN + 1, INT32_MAX, n, true) || !noMore(2)) return false;
        return add(Copies{n, tokens_[1].text});
    }
    if (!number(1, "the resolution in dots per inch", 1, kMaxResolution, n) || !noMore(2)) return false;
    dotsPerInch_ = n;
    return add(Resolution{n});
}

// A booklet lays its pages out two a side in its own order; N-up cells
// inside a booklet's pages are not made, so the pair is refused rather
// than printed without the N-up.
bool Parser::layoutsCombine() {
    if (!nupLine_ || !bookletLine_) return true;
    const std::size_t other = line_ == nupLine_ ? bookletLine_ : nupLine_;
    return fail(std::string("nup and booklet cannot be combined: a booklet already prints two pages a side (") +
                (line_ == nupLine_ ? "booklet" : "nup") + " on line " + std::to_string(other) + ")");
}

bool Parser::mediaType() {
    std::string name;
    if (!word(1, "a media type name", name) || !noMore(2)) return false;
    if (name.size() > kMaxMediaTypeLength)
        return fail("mediatype: a name of at most " + std::to_string(kMaxMediaTypeLength) + " characters");
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return fail("mediatype: '" + name + "' is not a name of letters, digits, '-' and '_'");
    }
    DriverSetting type{"mediatype", kMediaTypeSetting, 0, kJobSettingsGroup};
    type.isText = true;
    type.text = name;
    return add(std::move(type));
}


// watermark NAME [first] | watermark off: one of the printer's named
// watermarks on every page (or the first only), chosen in the job's
// watermark selection (379): 381 0 applies the named one, 382 the pages (0
// every page, 1 the first; 2 none) and 383 its name.
bool Parser::watermark() {
    if (tokens_.size() > 1 && !tokens_[1].quoted && sameWord(tokens_[1].text, "off")) {
        if (!noMore(2)) return false;
        return add(DriverSetting{"watermark", kWatermarkChosenSetting, 1, kWatermarkGroup}) &&
               add(DriverSetting{"watermark", kWatermarkPagesSetting, kWatermarkNoPages, kWatermarkGroup});
    }
    std::string name;
    if (!text(1, "the quoted name of one of the printer's watermarks, or off", name)) return false;
    if (name.empty() || name.size() > kMaxWatermarkName) return fail("watermark: a name of 1 to " +
                                                                     std::to_string(kMaxWatermarkName) + " characters");
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '-' && c != '_' && c != '.')
            return fail("watermark: the name '" + name + "' has characters other than letters, digits, spaces, '-', '_' and '.'");
    int16_t pages = kWatermarkEveryPage;
    if (tokens_.size() > 2) {
        if (!sameWord(tokens_[2].text, "first") || tokens_[2].quoted || !noMore(3))
            return fail("watermark takes a name, then first (for the first page only)");
        pages = kWatermarkFirstPage;
    }
    DriverSetting named{"watermark", kWatermarkNameSetting, 0, kWatermarkGroup};
    named.isText = true;
    named.text = name;
    return add(DriverSetting{"watermark", kWatermarkChosenSetting, 0, kWatermarkGroup}) &&
           add(DriverSetting{"watermark", kWatermarkPagesSetting, pages, kWatermarkGroup}) && add(std::move(named));
}

// " (did you mean ...?)" for an option mistyped (grey for gray); nothing
// for one of `options` itself (given twice, or where it does not belong).
std::string slipOf(const std::string& option, const std::vector<std::string>& options) {
    if (std::any_of(options.begin(), options.end(), [&](const std::string& o) { return sameName(o, option); }))
        return std::string();
    return didYouMean(option, options);
}

bool Parser::rect() {
    Rect r;
    if (!number(1, "x", -kMaxCoordinate, kMaxCoordinate, r.x) || !number(2, "y", -kMaxCoordinate, kMaxCoordinate, r.y) ||
        !number(3, "a width", 1, kMaxCoordinate, r.width) || !number(4, "a height", 1, kMaxCoordinate, r.height))
        return false;
    std::size_t i = 5;
    bool graySeen = false, hatchSeen = false;
    while (i < tokens_.size()) {
        std::string option;
        if (!word(i, "an option", option)) return false;
        if (sameWord(option, "gray") && !graySeen) {
            if (!number(i + 1, "a gray level in percent", 0, kMaxGrayPercent, r.gray)) return false;
            graySeen = true;
            i += 2;
        } else if (sameWord(option, "rgb") && !graySeen) {
            if (!rgbColor(i, r.rgb)) return false;
            graySeen = true;
            i += 4;
        } else if (sameWord(option, "hatch") && !hatchSeen) {
            if (!hatchStyle(i + 1, r.hatch)) return false;
            hatchSeen = true;
            i += 2;
        } else if (option == "pattern" && !hatchSeen) {
            if (!pattern(i + 1, r.pattern)) return false;
            hatchSeen = true;
            i += 4;
        } else if ((option == "hatch" || option == "pattern") && hatchSeen) {
            return fail("rect: a hatch and a pattern are two brushes for one fill: give one");
        } else {
            return fail("rect: unexpected '" + option + "'" + slipOf(option, {"gray", "rgb", "hatch", "pattern"}));
        }
    }
    return add(std::move(r));
}

namespace {

constexpr const char* kHatchNames[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};

}  // namespace

bool Parser::hatchStyle(std::size_t i, Hatch& out) {
    std::string name;
    if (!word(i, "a hatch style", name)) return false;
    for (std::size_t k = 0; k < std::size(kHatchNames); ++k) {
        if (sameWord(name, kHatchNames[k])) {
            out = static_cast<Hatch>(k);
            return true;
        }
    }
    return fail(tokens_[0].text + ": unknown hatch style '" + name + "'" +
                didYouMean(name, std::vector<std::string>(std::begin(kHatchNames), std::end(kHatchNames))) +
                " (horizontal, vertical, fdiagonal, bdiagonal, cross, diagcross)");
}

bool Parser::pattern(std::size_t i, Pattern& out) {
    if (!number(i, "a pattern width in pixels", 1, kMaxPatternSide, out.width) ||
        !number(i + 1, "a pattern height in pixels", 1, kMaxPatternSide, out.height) ||
        !number(i + 2, "bits a pixel", 1, 32, out.bits))
        return false;
    if (out.bits != 1 && out.bits != 4 && out.bits != 8 && out.bits != 24 && out.bits != 32)
        return fail(tokens_[0].text + ": a pattern has 1, 4, 8, 24 or 32 bits a pixel, not " +
                    std::to_string(out.bits));
    return true;
}

bool Parser::rgbColor(std::size_t i, Rgb& out) {
    int32_t levels[3] = {};
    if (!number(i + 1, "a red level", 0, kMaxColorLevel, levels[0]) ||
        !number(i + 2, "a green level", 0, kMaxColorLevel, levels[1]) ||
        !number(i + 3, "a blue level", 0, kMaxColorLevel, levels[2]))
        return false;
    out = Rgb{true, static_cast<uint8_t>(levels[0]), static_cast<uint8_t>(levels[1]), static_cast<uint8_t>(levels[2])};
    return true;
}

bool Parser::segments(std::size_t& i, std::vector<PathSegment>& out) {
    const std::string& key = tokens_[0].text;
    bool haveCurrent = false;
    while (i < tokens_.size() && !tokens_[i].quoted) {
        const std::string& op = tokens_[i].text;
        PathSegment s;
        int count = 0;
        if (sameWord(op, "move")) {
            s.op = PathSegment::Op::Move;
            count = 2;
        } else if (sameWord(op, "line")) {
            s.op = PathSegment::Op::Line;
            count = 2;
        } else if (sameWord(op, "bezier")) {
            s.op = PathSegment::Op::Bezier;
            count = 6;
        } else if (sameWord(op, "close")) {
            s.op = PathSegment::Op::Close;
        } else {
            break;
        }
        if (s.op != PathSegment::Op::Move && !haveCurrent)
            return fail(key + ": " + op + " before the first move");
        for (int k = 0; k < count; ++k) {
            if (!number(i + 1 + k, k % 2 ? "a y coordinate" : "an x coordinate", -kMaxCoordinate, kMaxCoordinate,
                        s.points[k]))
                return false;
        }
        if (out.size() >= kMaxPathSegments)
            return fail(key + ": more than " + std::to_string(kMaxPathSegments) + " operations");
        out.push_back(s);
        haveCurrent = true;
        i += 1 + count;
    }
    return true;
}

bool Parser::path() {
    Path p;
    std::size_t i = 1;
    if (!segments(i, p.segments)) return false;
    if (i >= tokens_.size()) return fail("path must end with stroke or fill");
    std::string op;
    if (!word(i, "a path operation", op)) return false;
    if (!sameWord(op, "stroke") && !sameWord(op, "fill"))
        return fail("path: unknown operation '" + op + "' (move, line, bezier, close, stroke, fill)");
    if (p.segments.empty()) return fail("path has no move");
    p.paint = sameWord(op, "stroke") ? Paint::Stroke : Paint::Fill;
    bool stroke = p.paint == Paint::Stroke;
    ++i;
    std::vector<std::string> seen;
    while (i < tokens_.size()) {
        std::string option;
        if (!word(i, "an option", option)) return false;
        if (!stroke && sameWord(option, "stroke")) {
            // The fill's options end; the outline's pen and colour follow.
            p.outline.on = true;
            stroke = true;
            seen.clear();
            ++i;
            continue;
        }
        if (std::find(seen.begin(), seen.end(), lowerCase(option)) != seen.end())
            return fail("path: " + option + " given twice");
        if ((sameWord(option, "gray") || sameWord(option, "rgb")) &&
            std::find(seen.begin(), seen.end(), sameWord(option, "gray") ? "rgb" : "gray") != seen.end())
            return fail("path: gray and rgb are two colours for one path: give one");
        if ((sameWord(option, "hatch") || sameWord(option, "pattern")) &&
            std::find(seen.begin(), seen.end(), sameWord(option, "hatch") ? "pattern" : "hatch") != seen.end())
            return fail("path: a hatch and a pattern are two brushes for one fill: give one");
        seen.push_back(lowerCase(option));
        if (sameWord(option, "gray")) {
            if (!number(i + 1, "a gray level in percent", 0, kMaxGrayPercent, p.outline.on ? p.outline.gray : p.gray))
                return false;
            i += 2;
        } else if (sameWord(option, "rgb")) {
            if (!rgbColor(i, p.outline.on ? p.outline.rgb : p.rgb)) return false;
            i += 4;
        } else if (stroke && sameWord(option, "width")) {
            if (!number(i + 1, "a pen width in pixels", 0, kMaxPenWidth, p.pen.width)) return false;
            i += 2;
        } else if (stroke && sameWord(option, "dash")) {
            ++i;
            while (i < tokens_.size() && !tokens_[i].quoted && !tokens_[i].text.empty() &&
                   std::isdigit(static_cast<unsigned char>(tokens_[i].text[0]))) {
                int32_t length = 0;
                if (p.pen.dashes.size() >= kMaxDashes)
                    return fail("path: more than " + std::to_string(kMaxDashes) + " dash lengths");
                if (!number(i, "a dash length", 1, kMaxDash, length)) return false;
                p.pen.dashes.push_back(length);
                ++i;
            }
            if (p.pen.dashes.size() < 2) return fail("path: dash needs at least two lengths (dash, gap, ...)");
        } else if (stroke && sameWord(option, "cap")) {
            std::string v;
            if (!word(i + 1, "round, square or flat", v)) return false;
            if (sameWord(v, "round")) p.pen.cap = Cap::Round;
            else if (sameWord(v, "square")) p.pen.cap = Cap::Square;
            else if (sameWord(v, "flat")) p.pen.cap = Cap::Flat;
            else return fail("path: cap is round, square or flat, not '" + v + "'" +
                             didYouMean(v, {"round", "square", "flat"}));
            i += 2;
        } else if (stroke && sameWord(option, "join")) {
            std::string v;
            if (!word(i + 1, "round, bevel or miter", v)) return false;
            if (sameWord(v, "round")) p.pen.join = Join::Round;
            else if (sameWord(v, "bevel")) p.pen.join = Join::Bevel;
            else if (sameWord(v, "miter")) p.pen.join = Join::Miter;
            else return fail("path: join is round, bevel or miter, not '" + v + "'" +
                             didYouMean(v, {"round", "bevel", "miter"}));
            i += 2;
        } else if (stroke && sameWord(option, "miter")) {
            if (!number(i + 1, "a miter limit", 1, kMaxMiterLimit, p.pen.miterLimit)) return false;
            i += 2;
        } else if (!stroke && sameWord(option, "hatch")) {
            if (!hatchStyle(i + 1, p.hatch)) return false;
            i += 2;
        } else if (sameWord(option, "pattern")) {
            if (!pattern(i + 1, p.outline.on ? p.outline.pattern : p.pattern)) return false;
            i += 4;
        } else if (!stroke && sameWord(option, "winding")) {
            p.winding = true;
            ++i;
        } else {
            return fail("path: unexpected '" + option + "'" +
                        slipOf(option, {"gray", "rgb", "width", "dash", "cap", "join", "miter", "hatch", "pattern",
                                        "winding", "stroke"}));
        }
    }
    return add(std::move(p));
}

bool Parser::clip() {
    Clip c;
    std::string kind;
    if (!word(1, "rect, path or page", kind)) return false;
    std::size_t i = 2;
    if (sameWord(kind, "page")) {
        if (!noMore(2)) return false;
    } else if (sameWord(kind, "rect")) {
        c.kind = Clip::Kind::Rectangles;
        do {
            if (c.rectangles.size() >= kMaxClipRectangles)
                return fail("clip: more than " + std::to_string(kMaxClipRectangles) + " rectangles");
            std::array<int32_t, 4> r{};
            if (!number(i, "x", -kMaxCoordinate, kMaxCoordinate, r[0]) ||
                !number(i + 1, "y", -kMaxCoordinate, kMaxCoordinate, r[1]) ||
                !number(i + 2, "a width", 1, kMaxCoordinate, r[2]) ||
                !number(i + 3, "a height", 1, kMaxCoordinate, r[3]))
                return false;
            c.rectangles.push_back(r);
            i += 4;
        } while (i < tokens_.size());
    } else if (sameWord(kind, "path")) {
        c.kind = Clip::Kind::Path;
        if (!segments(i, c.segments)) return false;
        if (c.segments.empty()) return fail("clip: the path has no move");
        if (i < tokens_.size() && !tokens_[i].quoted && sameWord(tokens_[i].text, "winding")) {
            c.winding = true;
            ++i;
        }
        if (i < tokens_.size())
            return fail("clip: unexpected '" + tokens_[i].text + "' (move, line, bezier, close, then winding)");
    } else {
        return fail("clip is rect, path or page, not '" + kind + "'" + didYouMean(kind, {"rect", "path", "page"}));
    }
    return add(std::move(c));
}

bool Parser::textStatement() {
    Text t;
    if (!number(1, "x", -kMaxCoordinate, kMaxCoordinate, t.x) || !number(2, "y", -kMaxCoordinate, kMaxCoordinate, t.y) ||
        !text(3, "the text", t.text))
        return false;
    std::size_t i = 4;
    bool fontSeen = false, sizeSeen = false, colorSeen = false;
    while (i < tokens_.size()) {
        std::string option;
        if (!word(i, "an option", option)) return false;
        if (sameWord(option, "rgb") && !colorSeen) {
            if (!rgbColor(i, t.rgb)) return false;
            colorSeen = true;
            i += 4;
            continue;
        }
        if (sameWord(option, "font") && !fontSeen) {
            if (!text(i + 1, "a font name", t.font)) return false;
            if (t.font.empty()) return fail("text: the font name is empty");
            fontSeen = true;
        } else if (sameWord(option, "size") && !sizeSeen) {
            if (!number(i + 1, "a size in points", 1, kMaxPointSize, t.size)) return false;
            sizeSeen = true;
        } else {
            const std::string slip = slipOf(option, {"font", "size", "rgb"});
            return fail("text: unexpected '" + option + "'" +
                        (slip.empty() ? " (font \"NAME\", size N and rgb R G B, once each)" : slip));
        }
        i += 2;
    }
    return add(std::move(t));
}

bool Parser::image() {
    Image im;
    if (!number(1, "x", -kMaxCoordinate, kMaxCoordinate, im.x) || !number(2, "y", -kMaxCoordinate, kMaxCoordinate, im.y))
        return false;
    std::string f;
    if (!word(3, "the word file", f)) return false;
    if (!sameWord(f, "file")) return fail("image: expected file, not '" + f + "'" + didYouMean(f, {"file"}));
    if (4 >= tokens_.size()) return fail("image needs a file name");
    im.file = tokens_[4].text;
    if (im.file.empty()) return fail("image: the file name is empty");
    std::size_t i = 5;
    if (i < tokens_.size() && !tokens_[i].quoted && sameWord(tokens_[i].text, "size")) {
        if (!number(i + 1, "a width", 1, kMaxImageSide, im.drawWidth) ||
            !number(i + 2, "a height", 1, kMaxImageSide, im.drawHeight))
            return false;
        i += 3;
    }
    if (i < tokens_.size() && !tokens_[i].quoted && sameWord(tokens_[i].text, "mirror")) {
        std::string how;
        if (!word(i + 1, "x, y or xy", how)) return false;
        if (sameWord(how, "x")) im.mirror = Mirror::X;
        else if (sameWord(how, "y")) im.mirror = Mirror::Y;
        else if (sameWord(how, "xy")) im.mirror = Mirror::XY;
        else return fail("image: mirror is x, y or xy, not '" + how + "'");
        i += 2;
    }
    if (!noMore(i)) return false;
    return add(std::move(im));
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

bool paperIdForForm(int16_t form, int16_t& paperId) {
    for (const PaperName& p : kPapers)
        if (p.form == form) {
            paperId = p.paperId;
            return true;
        }
    return false;
}

const char* keyword(const Body& body) {
    return std::visit(Overloaded{
                          [](const JobName&) { return "job"; },
                          [](const Paper&) { return "paper"; },
                          [](const SetOrientation&) { return "orientation"; },
                          [](const Copies&) { return "copies"; },
                          [](const SetDuplex&) { return "duplex"; },
                          [](const Resolution&) { return "resolution"; },
                          [](const PageStart&) { return "page"; },
                          [](const PageEnd&) { return "endpage"; },
                          [](const Rect&) { return "rect"; },
                          [](const Path&) { return "path"; },
                          [](const Text&) { return "text"; },
                          [](const Image&) { return "image"; },
                          [](const Abort&) { return "abort"; },
                          [](const PassThrough&) { return "passthrough"; },
                          [](const Clip&) { return "clip"; },
                          [](const DriverSetting& d) { return d.keyword; },
                          [](const DuplexBreak&) { return "duplexbreak"; },
                      },
                      body);
}

const DriverSettingName* driverSettingNames(std::size_t& count) {
    count = std::size(kDriverSettings);
    return kDriverSettings;
}

bool isSetting(const Body& body) {
    return std::holds_alternative<Paper>(body) || std::holds_alternative<SetOrientation>(body) ||
           std::holds_alternative<Copies>(body) || std::holds_alternative<SetDuplex>(body) ||
           std::holds_alternative<Resolution>(body) || std::holds_alternative<DriverSetting>(body);
}

bool holdsPagesBack(const DriverSetting& setting) {
    static const char* const kSpooling[] = {"order", "booklet", "manualduplex", "temperature", "mediatype"};
    for (const char* keyword : kSpooling)
        if (std::strcmp(setting.keyword, keyword) == 0) return true;
    const std::string keyword = setting.keyword;
    if (keyword == "nup") return setting.id == kPagesPerSheetSetting && setting.value > 1;
    if (keyword == "scale") return setting.id == kScaleSetting && setting.value != 100;
    if (keyword == "fit") return setting.id == kFitToAreaSetting && setting.value != 0;
    if (keyword == "emulatemargins")
        return (setting.id == kEmulateMarginsScaledSetting || setting.id == kEmulateMarginsMediaSetting) &&
               setting.value != 0;
    return false;
}

bool isDrawing(const Body& body) {
    return std::holds_alternative<Rect>(body) || std::holds_alternative<Path>(body) ||
           std::holds_alternative<Text>(body) || std::holds_alternative<Image>(body);
}

void PrinterAsks::note(const Statement& s) {
    if (std::holds_alternative<PageStart>(s.body)) inPages = true;
    if (std::holds_alternative<PassThrough>(s.body) && !firstPassThrough) firstPassThrough = s.line;
    const auto* copies = std::get_if<Copies>(&s.body);
    if (!copies || !inPages) return;
    if (!fewestPageCopies || copies->count < std::get<Copies>(fewestPageCopies->body).count) fewestPageCopies = s;
    if (!mostPageCopies || copies->count > std::get<Copies>(mostPageCopies->body).count) mostPageCopies = s;
}

std::string JobDescription::documentName() const {
    for (const Statement& s : statements) {
        if (const auto* name = std::get_if<JobName>(&s.body)) return name->name;
    }
    return std::string();
}

bool parseJob(const std::string& source, const std::string& text, JobDescription& job, std::string& error) {
    Parser parser(source, job, error);
    return parser.run(text);
}

namespace {

// Opens the job file `path` for reading, after checking that it is a
// regular file of at most kMaxFileBytes.
bool openJobFile(const std::string& path, std::ifstream& in, std::string& error) {
    std::error_code ec;
    const fs::path file(path);
    if (!fs::is_regular_file(file, ec)) {
        // Say what is there instead, so a folder is not taken for a typo.
        const fs::file_status status = fs::status(file, ec);
        if (fs::is_directory(status)) {
            error = path + ": is a directory, not a job file";
        } else if (fs::exists(status)) {
            error = path + ": " + kJobNotAFile;
        } else {
            error = path + ": no such job file";
        }
        return false;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxFileBytes) {
        error = path + ": " + (ec ? "cannot read the job file" : "job file larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return false;
    }
    errno = 0;
    in.open(file, std::ios::binary);
    if (!in) {
        // Out of descriptors the file is there and whole: the limit is named.
        const int reason = errno;
        error = path + ": cannot read the job file" + (reason ? ": " + spool::whyNotOpened(reason) : std::string());
        return false;
    }
    return true;
}

// The bytes a pass read of the job file: their count and crc32.
struct ReadCount {
    std::uintmax_t bytes = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
};

// Reads the next line of `in` into `line` (without its line feed), keeping
// count of the bytes read; false at the end of the file.
bool nextLine(std::istream& in, std::string& line, ReadCount& read) {
    if (!std::getline(in, line)) return false;
    const bool lineFeed = !in.eof();
    read.bytes += line.size() + (lineFeed ? 1 : 0);
    // A line is at most the file's limit, far below what one call takes.
    read.crc = crc32(read.crc, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
    if (lineFeed) read.crc = crc32(read.crc, reinterpret_cast<const Bytef*>("\n"), 1);
    return true;
}

// After the last line: false with the message when the file could not be
// read to its end or grew past the limit while being read.
bool readToEnd(const std::string& path, const std::istream& in, std::uintmax_t bytesRead, std::string& error) {
    if (in.bad()) {
        error = path + ": cannot read the job file";
        return false;
    }
    if (bytesRead > kMaxFileBytes) {
        error = path + ": job file larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    return true;
}

// What reading an image file's header gave, kept so that a file a job
// names many times is read once.
struct ImageHeader {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;
    std::string why;
};
// At most this many files are remembered (a job naming more reads the rest
// each time).
constexpr std::size_t kMaxRememberedImages = 256;

// Image files are found beside the job: the statement's file becomes the
// file's full name, with the size from its header. False with the message
// when the file is missing or not a sound image.
bool resolveImage(const std::string& path, Statement& s, std::string& error,
                  std::map<std::string, ImageHeader>* seen = nullptr) {
    auto* image = std::get_if<Image>(&s.body);
    if (!image) return true;
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    fs::path resolved = fs::path(image->file).is_absolute() ? fs::path(image->file) : folder / image->file;
    if (!fs::is_regular_file(resolved, ec)) {
        const fs::file_status status = fs::status(resolved, ec);
        // A missing file is named as it was looked for: beside the job, not
        // in the current folder. A Windows path separator is a name's
        // character here.
        std::string missing = " not found (looked for " + resolved.string() + ")";
        if (image->file.find('\\') != std::string::npos)
            missing += ": separate folders with '/', not '\\'";
        error = path + ":" + std::to_string(s.line) + ": image file '" + image->file + "'" +
                (fs::is_directory(status) ? ": is a folder, not an image file"
                 : fs::exists(status)     ? ": is not a regular file"
                                          : missing);
        return false;
    }
    ImageHeader header;
    const auto known = seen ? seen->find(resolved.string()) : std::map<std::string, ImageHeader>::iterator{};
    if (seen && known != seen->end()) {
        header = known->second;
    } else {
        header.ok = readImageHeader(resolved.string(), header.width, header.height, header.why);
        if (seen && seen->size() < kMaxRememberedImages) seen->emplace(resolved.string(), header);
    }
    if (!header.ok) {
        error = path + ":" + std::to_string(s.line) + ": image file '" + image->file + "': " + header.why;
        return false;
    }
    image->width = header.width;
    image->height = header.height;
    image->file = resolved.string();
    return true;
}

// Reads every line of the open file through the parser, counting them into
// `read`.
bool parseFile(const std::string& path, std::istream& in, Parser& parser, std::string& error, ReadCount& read) {
    std::string line;
    while (nextLine(in, line, read)) {
        if (read.bytes > kMaxFileBytes) break;
        if (!parser.line(std::move(line))) return false;
    }
    if (!readToEnd(path, in, read.bytes, error)) return false;
    return parser.finish();
}

}  // namespace

bool readJobFile(const std::string& path, JobDescription& job, std::string& error) {
    std::ifstream in;
    if (!openJobFile(path, in, error)) return false;
    job = JobDescription{};
    job.source = path;
    Parser parser(path, job, error);
    ReadCount read;
    if (!parseFile(path, in, parser, error, read)) return false;
    // A missing image fails the job now, not when its page is drawn.
    for (Statement& s : job.statements)
        if (!resolveImage(path, s, error)) return false;
    return true;
}

bool FileStamp::takeFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    size = static_cast<uint64_t>(st.st_size);
    changedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    changedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    set = true;
    return true;
}

bool FileStamp::sameFile(const std::string& path) const {
    FileStamp now;
    return now.takeFile(path) && now.device == device && now.inode == inode && now.size == size &&
           now.changedSeconds == changedSeconds && now.changedNanoseconds == changedNanoseconds;
}

std::string printsNothing(const std::string& source, const std::vector<Statement>& header, bool hasPage,
                          const std::string& output) {
    const std::string left = output == "-" ? std::string() : ", " + output + " was left as it was";
    for (const Statement& s : header)
        if (std::holds_alternative<Abort>(s.body))
            return (source.empty() ? "line " + std::to_string(s.line) : source + ":" + std::to_string(s.line)) +
                   ": the job ends at its abort statement before its first page: nothing was printed" + left;
    if (!hasPage) return (source.empty() ? std::string() : source + ": ") + "the job has no pages: nothing was printed" + left;
    return std::string();
}

std::string changedJobFile(const std::string& path) {
    return path + ": the job file changed while qvprint read it (an editor saved it or a program wrote it "
                  "meanwhile): it is not printed from a file other than the one checked; print it again once it is "
                  "written";
}

bool checkJobFile(const std::string& path, JobSummary& summary, StatementSink* observer, std::string& error) {
    summary = JobSummary{};
    // The file as it is before it is read: a pass that plays it later reads
    // it only while it is the same.
    const bool stamped = summary.stamp.takeFile(path);
    std::ifstream in;
    if (!openJobFile(path, in, error)) return false;
    summary.source = path;
    // Keeps the statements before the first page, counts the pages, shows
    // each statement to the observer, and remembers the first image fault,
    // which counts only when the text itself is sound (as when the whole
    // file is read first).
    class Checker : public StatementSink {
    public:
        Checker(const std::string& path, JobSummary& summary, StatementSink* observer)
            : path_(path), summary_(summary), observer_(observer) {}
        bool take(Statement&& s, std::string& error) override {
            if (imageError_.empty()) {
                const auto* image = std::get_if<Image>(&s.body);
                const std::string named = image ? image->file : std::string();
                if (resolveImage(path_, s, imageError_, &seen_) && image) noteImage(image->file, named, s.line);
            }
            summary_.asks.note(s);
            if (std::holds_alternative<PageStart>(s.body)) {
                ++summary_.pageCount;
                inBody_ = true;
            }
            if (const auto* text = std::get_if<Text>(&s.body)) summary_.fontFamilies.emplace(text->font, s.line);
            if (observer_ && !observer_->take(Statement(s), error)) return false;
            if (!inBody_) summary_.header.push_back(std::move(s));
            return true;
        }
        const std::string& imageError() const { return imageError_; }
        void keepSizes() {
            for (const auto& [file, header] : seen_)
                if (header.ok) summary_.imageSizes.emplace(file, std::make_pair(header.width, header.height));
        }

    private:
        // The image file found at `file` (named `named` on line `line`), by
        // device and inode.
        void noteImage(const std::string& file, const std::string& named, std::size_t line) {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) return;
            summary_.imageFiles.emplace(
                std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)),
                path_ + ":" + std::to_string(line) + ": image file '" + named + "'");
        }

        const std::string& path_;
        JobSummary& summary_;
        StatementSink* observer_;
        bool inBody_ = false;
        std::string imageError_;
        std::map<std::string, ImageHeader> seen_;
    };
    Checker checker(path, summary, observer);
    JobDescription unused;
    Parser parser(path, unused, error, &checker);
    ReadCount read;
    const bool parsed = parseFile(path, in, parser, error, read);
    // A file written while it was checked holds no one job: whatever the
    // pass found, the file is named as changed.
    if (!stamped || !summary.stamp.sameFile(path) || (parsed && read.bytes != summary.stamp.size)) {
        error = changedJobFile(path);
        return false;
    }
    if (!parsed) return false;
    if (!checker.imageError().empty()) {
        error = checker.imageError();
        return false;
    }
    checker.keepSizes();
    summary.stamp.bytes = read.bytes;
    summary.stamp.crc = static_cast<uint32_t>(read.crc);
    return true;
}

// --- JobReader ---------------------------------------------------------------------------

struct JobReader::State {
    // Hands the parser's statements to the chunk being filled.
    class Collector : public StatementSink {
    public:
        explicit Collector(const std::string& path) : path_(path) {}
        bool take(Statement&& s, std::string& error) override {
            if (!resolveImage(path_, s, error, &seen_)) return false;
            chunk->push_back(std::move(s));
            return true;
        }
        std::vector<Statement>* chunk = nullptr;
        void remember(const std::string& file, int32_t width, int32_t height) {
            if (seen_.size() < kMaxRememberedImages) seen_.emplace(file, ImageHeader{true, width, height, {}});
        }

    private:
        const std::string& path_;
        std::map<std::string, ImageHeader> seen_;
    };

    explicit State(const std::string& file)
        : path(file), collector(path), parser(path, unused, parseError, &collector) {}

    std::string path;
    std::ifstream in;
    std::string parseError;
    JobDescription unused;
    Collector collector;
    Parser parser;
    PrinterAsks asks;
    std::map<std::pair<uint64_t, uint64_t>, std::string> imageFiles;
    std::map<std::string, std::size_t> fontFamilies;
    // What the checking pass read (unset without one), and what this pass
    // has read so far.
    FileStamp checked;
    ReadCount read;
    bool finished = false;
};

JobReader::JobReader() = default;
JobReader::~JobReader() = default;

bool JobReader::open(const std::string& path, std::string& error, const JobSummary* checked) {
    state_.reset();
    auto state = std::make_unique<State>(path);
    if (checked) {
        for (const auto& [file, size] : checked->imageSizes)
            state->collector.remember(file, size.first, size.second);
        state->asks = checked->asks;
        state->imageFiles = checked->imageFiles;
        state->fontFamilies = checked->fontFamilies;
        state->checked = checked->stamp;
        // Replaced (an editor saves a new file in its place) or written
        // since it was checked: it is not the job that was checked.
        if (state->checked.set && !state->checked.sameFile(path)) {
            error = changedJobFile(path);
            return false;
        }
    }
    if (!openJobFile(path, state->in, error)) return false;
    state_ = std::move(state);
    return true;
}

std::string JobReader::path() const { return state_ ? state_->path : std::string(); }

const PrinterAsks& JobReader::asks() const {
    static const PrinterAsks none;
    return state_ ? state_->asks : none;
}

const std::map<std::pair<uint64_t, uint64_t>, std::string>& JobReader::imageFiles() const {
    static const std::map<std::pair<uint64_t, uint64_t>, std::string> none;
    return state_ ? state_->imageFiles : none;
}

const std::map<std::string, std::size_t>& JobReader::fontFamilies() const {
    static const std::map<std::string, std::size_t> none;
    return state_ ? state_->fontFamilies : none;
}

bool JobReader::next(std::vector<Statement>& chunk, std::string& error) {
    chunk.clear();
    if (!state_) {
        error = "no job file is open";
        return false;
    }
    State& st = *state_;
    if (st.finished) return true;
    st.collector.chunk = &chunk;
    // A fault in a file that changed since its check is the change.
    auto fault = [&](std::string message) {
        st.finished = true;
        error = st.checked.set && !st.checked.sameFile(st.path) ? changedJobFile(st.path) : std::move(message);
        return false;
    };
    std::string line;
    while (nextLine(st.in, line, st.read)) {
        if (st.read.bytes > kMaxFileBytes) break;
        if (!st.parser.line(std::move(line))) return fault(st.parseError);
        if (!chunk.empty() && (std::holds_alternative<PageEnd>(chunk.back().body) ||
                               std::holds_alternative<Abort>(chunk.back().body)))
            return true;
    }
    st.finished = true;
    std::string unread;
    if (!readToEnd(st.path, st.in, st.read.bytes, unread)) return fault(unread);
    if (!st.parser.finish()) return fault(st.parseError);
    // Every byte read is one the check read: else the pages played came
    // from another file than the one checked.
    if (st.checked.set && (st.read.bytes != st.checked.bytes || static_cast<uint32_t>(st.read.crc) != st.checked.crc)) {
        chunk.clear();
        error = changedJobFile(st.path);
        return false;
    }
    return true;
}

bool readImageHeader(const std::string& path, int32_t& width, int32_t& height, std::string& why) {
    // The whole file is checked: a damaged one fails the job before
    // anything is sent.
    return image::check(path, width, height, why);
}

bool utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (n - i <= static_cast<std::size_t>(extra)) return false;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Shortest form only, no surrogates, nothing past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + extra;
    }
    return true;
}

}  // namespace job
