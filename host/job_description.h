// Job descriptions: the small text format that `qvprint print` plays through
// the driver. One statement a line, `#` starts a comment, words are separated
// by blanks, texts are quoted ("..." with the escapes \" \\ \n \t \xHH) and
// hold UTF-8 (the bytes of passthrough may be any bytes). The reader checks
// everything it is given (placement, numbers and their ranges, texts, sizes)
// and stops at the first fault with a message "JOB:LINE: ..."; every list it
// builds is bounded.
//
//   job "Name"                      document name (at most once, before the first page)
//   paper NAME | orientation portrait|landscape | copies N | duplex off|long|short
//                                   before the first page, or right after "page"
//                                   (before the page's first drawing) for that page
//   resolution DPI                  before the first page
//   order normal|reverse | temperature low|normal|high
//                                   settings of the driver's own, before the
//                                   first page (see driverSettingNames)
//   scale PERCENT                   the page scale (1 to 1000; 100 as they are), before the first page
//   nup N [order ORDER] [border]    N pages on each sheet (1 to 16), ORDER rows|columns|rows-rtl|
//                                   columns-rtl, cell borders; before the first page
//   fit Letter|A4 [scaled]          pages of other papers printed on that paper, centred (scaled: fitted
//                                   into its printable area); before the first page
//   page ... endpage                one page
//   rect X Y W H [gray PERCENT | rgb R G B] [hatch STYLE | pattern W H BITS]
//   path move X Y {line X Y | bezier X1 Y1 X2 Y2 X3 Y3 | move X Y | close} stroke|fill [gray PERCENT | rgb R G B]
//        then for stroke: [width W] [dash L1 L2 ...] [cap round|square|flat] [join round|bevel|miter] [miter N]
//                         [pattern W H BITS]
//        for fill: [hatch STYLE | pattern W H BITS] [winding]
//                                   STYLE: horizontal vertical fdiagonal bdiagonal cross diagcross
//                                   pattern: a brush of a W x H picture at BITS (1, 4, 8, 24, 32)
//                                   bits a pixel, tiled (see Pattern)
//   clip rect X Y W H [X Y W H ...] | clip path move X Y ... close [winding] | clip page
//                                   clips the page's later drawing (until the next clip or the page's end)
//                                   rgb: a colour of red, green and blue levels, 0 to 255 each (on a
//                                   monochrome printer it prints as the grey of its lightness)
//   text X Y "TEXT" [font "NAME"] [size POINTS] [rgb R G B]
//   image X Y file PATH [size W H] [mirror x|y|xy]  PATH relative to the job's folder; drawn at
//                                   the file's size in pixels, or stretched to W x H
//   passthrough "BYTES"             raw printer data at its place in the page (\xHH: any byte)
//   abort                           the last statement: ends the job with ED_ABORTDOC
//   duplexbreak                     after the last page, once: the manual-duplex break
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace job {

// Bounds of what a description may hold.
constexpr std::uintmax_t kMaxFileBytes = 64u * 1024 * 1024;
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
constexpr std::size_t kMaxTextBytes = 4096;
constexpr std::size_t kMaxStatements = 1000000;
constexpr std::size_t kMaxPages = 100000;
constexpr std::size_t kMaxPathSegments = 16384;
constexpr int32_t kMaxCoordinate = 1000000;  // device pixels, either sign
constexpr int32_t kMaxCopies = 32767;  // the most a DEVMODE holds
constexpr int32_t kMaxResolution = 32767;
// The dots to the inch of a job without a resolution statement, as the models
// print it.
constexpr int32_t kDefaultDotsPerInch = 600;
constexpr int32_t kMaxGrayPercent = 100;
constexpr int32_t kMaxPointSize = 1000;
constexpr int32_t kDefaultPointSize = 12;
constexpr int32_t kBlackPercent = 100;
constexpr int32_t kMaxColorLevel = 255;
constexpr int32_t kMaxImageSide = 32767;  // pixels
constexpr int32_t kMaxImageLevel = 65535;  // PGM maxval
// The most a picture may take decoded (rows as the player holds them):
// more than a Legal page at 600 dpi in colour, twice over. Checked against
// the sizes a file declares before anything is decoded.
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;
constexpr int32_t kMaxPenWidth = 10000;    // device pixels
constexpr std::size_t kMaxDashes = 16;
constexpr int32_t kMaxDash = 32767;
constexpr int32_t kMaxMiterLimit = 100;
constexpr int32_t kDefaultMiterLimit = 10;
constexpr std::size_t kMaxClipRectangles = 1000;
constexpr int32_t kMaxPatternSide = 1024;  // pixels

enum class Orientation { Portrait, Landscape };
enum class Duplex { Off, Long, Short };
enum class Paint { Stroke, Fill };
enum class Cap { Round, Square, Flat };
enum class Join { Round, Bevel, Miter };
// The engine's hatch styles, in its order; None: a solid brush.
enum class Hatch { None = -1, Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };
// A pattern brush, as an application makes one from a bitmap: a picture of
// `width` x `height` pixels at `bits` bits a pixel (1, 4 and 8 through a
// colour table, 24 and 32 as colours) tiled over what is painted. Its
// pixels are a diagonal ramp from the paint's colour to white, repeating
// every eight pixels (two steps at 1 bit a pixel). Width 0: no pattern.
struct Pattern {
    int32_t width = 0, height = 0, bits = 0;
    bool set() const { return width > 0; }
};
// How an image is turned on its way to the page.
enum class Mirror { None, X, Y, XY };

struct JobName { std::string name; };
// `form` is the spooler form number the DEVMODE names the paper by.
struct Paper { std::string name; int16_t form = 0; };
struct SetOrientation { Orientation value = Orientation::Portrait; };
// `count` is the number as written, held within 32 bits; `written` the
// number as the job writes it, for messages.
struct Copies {
    int32_t count = 1;
    std::string written = {};
};
struct SetDuplex { Duplex value = Duplex::Off; };
struct Resolution { int32_t dpi = 0; };
// A document setting of the driver's own, which an application sets in the
// DEVMODE's private settings: the statement's keyword, the setting's id and
// the value the statement's word stands for.
inline constexpr uint32_t kDocumentSettingsGroup = 362;
inline constexpr uint32_t kPageLayoutGroup = 329;
struct DriverSetting {
    const char* keyword = "";
    uint32_t id = 0;
    int16_t value = 0;
    // The group of the private settings that holds it: the document's.
    uint32_t group = kDocumentSettingsGroup;
    // A text setting (a string attribute) instead of a value: its text.
    bool isText = false;
    std::string text = {};
};
// The job group of the private settings: the media type of the paper
// (261, a text) among others.
inline constexpr uint32_t kJobSettingsGroup = 364;
// A colour given with `rgb` in place of a gray level: red, green and blue
// levels (0 none, 255 full).
struct Rgb {
    bool set = false;
    uint8_t red = 0, green = 0, blue = 0;
};
struct PageStart {};
struct PageEnd {};
struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0, gray = kBlackPercent;
    Hatch hatch = Hatch::None;  // hatch lines in the gray level (or colour), on white
    Pattern pattern;            // or a pattern brush of the gray level (or colour)
    Rgb rgb;                    // when set, the colour instead of the gray level
};
struct PathSegment {
    enum class Op { Move, Line, Bezier, Close } op = Op::Move;
    int32_t points[6] = {};  // x y pairs: one for move and line, three for bezier
};
// The pen of a stroke. Width 0 is the engine's one-pixel cosmetic pen; its
// dashes are in the device's style units. A wider pen is a geometric pen
// whose dashes, caps, joins and miter limit are in pixels.
struct Pen {
    int32_t width = 0;
    std::vector<int32_t> dashes;
    Cap cap = Cap::Round;
    Join join = Join::Round;
    int32_t miterLimit = kDefaultMiterLimit;
};
struct Path {
    std::vector<PathSegment> segments;
    Paint paint = Paint::Stroke;
    int32_t gray = kBlackPercent;
    Rgb rgb;                    // when set, the colour instead of the gray level
    Pen pen;                    // strokes
    Hatch hatch = Hatch::None;  // fills
    Pattern pattern;            // the fill's or the stroke's pattern brush
    bool winding = false;       // fills: winding rule, else alternate (even-odd)
    // A fill also outlined (`fill ... stroke ...`): one call that fills the
    // figure and strokes it with `pen` in this colour.
    struct Outline {
        bool on = false;
        int32_t gray = kBlackPercent;
        Rgb rgb;
        Pattern pattern;
    } outline;
};
// The clip of the page's later drawing: the page, rectangles (x y width
// height each), or the region inside a path.
struct Clip {
    enum class Kind { Page, Rectangles, Path } kind = Kind::Page;
    std::vector<std::array<int32_t, 4>> rectangles;
    std::vector<PathSegment> segments;
    bool winding = false;
};
struct Text {
    int32_t x = 0, y = 0;
    std::string text;
    std::string font;
    int32_t size = kDefaultPointSize;
    Rgb rgb;  // when set, the text's colour (else black)
};
// `width` and `height` come from the image file's header (readJobFile).
// `drawWidth` and `drawHeight` are the size it is drawn at (0: the file's).
struct Image {
    int32_t x = 0, y = 0;
    std::string file;
    int32_t width = 0, height = 0;
    int32_t drawWidth = 0, drawHeight = 0;
    Mirror mirror = Mirror::None;
};
// Raw bytes for the printer, sent with the PASSTHROUGH escape.
struct PassThrough { std::string bytes; };
struct Abort {};
// Between the two passes of a manual-duplex document: the manual-duplex
// break escape, after which the printer gets the other pass.
struct DuplexBreak {};

using Body = std::variant<JobName, Paper, SetOrientation, Copies, SetDuplex, Resolution, PageStart, PageEnd, Rect,
                          Path, Text, Image, Abort, PassThrough, Clip, DriverSetting,
                          DuplexBreak>;

struct Statement {
    std::size_t line = 0;
    Body body;
};

// The statement's keyword ("job", "paper", ..., "abort").
const char* keyword(const Body& body);
// The driver's own settings a job may give, one a statement: the keyword,
// the setting's id, and each word with the value it stands for.
struct DriverSettingWord {
    const char* word;
    int16_t value;
};
struct DriverSettingName {
    const char* keyword;
    uint32_t id;
    const DriverSettingWord* words;
    std::size_t wordCount;
};
const DriverSettingName* driverSettingNames(std::size_t& count);
// A document or page setting (paper, orientation, copies, duplex,
// resolution, and the driver's own).
bool isSetting(const Body& body);
// A drawing statement (rect, path, text, image); raw data (passthrough) and
// clips are not, though they too belong to a page.
bool isDrawing(const Body& body);
// Whether a document setting makes the driver's page filters hold the
// pages back (reverse order, booklet, manual duplex, letterhead) or lay
// them out themselves (N-up, a scale, fit scaled, margin emulation): raw
// data cannot keep its place among such pages.
bool holdsPagesBack(const DriverSetting& setting);

struct JobDescription {
    std::string source;                 // the name used in messages
    std::vector<Statement> statements;  // in file order
    std::size_t pageCount = 0;

    // The document name: the job statement's, else empty.
    std::string documentName() const;
};

// Takes statements one at a time as a reader finds them. False stops the
// reading with `error` as the reason.
class StatementSink {
public:
    virtual ~StatementSink() = default;
    virtual bool take(Statement&& statement, std::string& error) = 0;
};

// What a job asks that only its printer can refuse, noted while the whole
// job is read so that the refusal comes before anything is sent: the first
// raw data, and the pages' own copies furthest below and above one.
struct PrinterAsks {
    std::size_t firstPassThrough = 0;  // its line (0: none)
    std::optional<Statement> fewestPageCopies, mostPageCopies;
    bool inPages = false;  // a page was seen: later copies are a page's
    // Takes the statements in file order.
    void note(const Statement& s);
};

// The file a pass read and what it read of it: the file (device and inode),
// its size and time of change before it was read, and the bytes read (their
// count and crc32).
struct FileStamp {
    bool set = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
    uint64_t bytes = 0;
    uint32_t crc = 0;
    // Takes the file's device, inode, size and time of change; false when
    // it cannot be told.
    bool takeFile(const std::string& path);
    // Whether the file at `path` is still the one taken, unchanged.
    bool sameFile(const std::string& path) const;
};

// What a checking pass keeps of a job: the statements before the first page
// (the document's name and settings) and the number of pages.
struct JobSummary {
    std::string source;
    std::vector<Statement> header;
    std::size_t pageCount = 0;
    PrinterAsks asks;
    // The sizes of the image files read (by full name; a bounded number).
    std::map<std::string, std::pair<int32_t, int32_t>> imageSizes;
    // The job's image files by device and inode (one entry for a file
    // however many names and links lead to it), each named as a message
    // names it: "JOB:LINE: image file 'NAME'" of its first statement.
    std::map<std::pair<uint64_t, uint64_t>, std::string> imageFiles;
    // The file the pass checked, and its bytes.
    FileStamp stamp;
};

// Why a job file that changed while qvprint read it (an editor saved it, a
// program wrote it) is not printed from it.
std::string changedJobFile(const std::string& path);

// Why a job prints nothing, in a refusal's words, or "" when it prints:
// it has no page, or its abort statement comes before its first page.
// `header`: the job's statements before its first page; `hasPage`: whether
// it has one. `output` names the output file ("-": standard output), which
// is left as it was.
std::string printsNothing(const std::string& source, const std::vector<Statement>& header, bool hasPage,
                          const std::string& output);

// Why a job that is not a regular file (standard input, a pipe, a device)
// is refused, and what to do instead.
inline constexpr const char* kJobNotAFile =
    "not a regular file: qvprint reads a job twice (it checks the whole job before it sends anything, then "
    "plays it a page at a time), so the job must be a file; save it to a file first and print that";

// Reads a description from `text`; `source` names it in messages. On a
// fault answers false with "SOURCE:LINE: what" in `error`.
bool parseJob(const std::string& source, const std::string& text, JobDescription& job, std::string& error);
// Reads the file `path` (at most kMaxFileBytes). Image files are found
// beside it and must be PBM or PGM (plain or raw), PNG or JPEG images that
// decode whole.
bool readJobFile(const std::string& path, JobDescription& job, std::string& error);

// Checks the file `path` as readJobFile does, with the same messages, but
// keeps only the summary: its memory does not grow with the number of
// pages. Every statement is shown to `observer` (when given) in file order.
bool checkJobFile(const std::string& path, JobSummary& summary, StatementSink* observer, std::string& error);

// Reads a job file a page at a time, so that playing a long job takes the
// memory of one page. The statements are those readJobFile gives (image
// files resolved); a fault stops the reading with readJobFile's message.
class JobReader {
public:
    JobReader();
    ~JobReader();
    JobReader(const JobReader&) = delete;
    JobReader& operator=(const JobReader&) = delete;

    // `checked`: the summary of the file's checking pass, whose image sizes
    // are taken rather than reading those files again. With it, the reader
    // reads only what that pass checked: the same file, unchanged (else
    // open, or the next that finds the change, fails with
    // changedJobFile's message).
    bool open(const std::string& path, std::string& error, const JobSummary* checked = nullptr);
    // The next statements, up to and including the next page's end or the
    // abort (the statements before the first page come with the first
    // page); empty once the job has been read. False with the message on a
    // fault.
    bool next(std::vector<Statement>& chunk, std::string& error);
    // The file being read (empty before a successful open).
    std::string path() const;
    // What the checking pass given to open() noted (nothing without one).
    const PrinterAsks& asks() const;
    // The image files that pass found (none without one).
    const std::map<std::pair<uint64_t, uint64_t>, std::string>& imageFiles() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Checks the image file `path` (image_file.h) and answers its size in
// pixels. False with a reason for a file that cannot be taken.
bool readImageHeader(const std::string& path, int32_t& width, int32_t& height, std::string& why);

// UTF-8 to UTF-16; false for malformed UTF-8 (overlong forms, surrogates,
// values past U+10FFFF, cut sequences).
bool utf8ToUtf16(const std::string& in, std::u16string& out);

// The names of `names` nearest to a mistyped `word` (case does not matter):
// those a few typing slips away, or that begin with it, nearest first, at
// most `most`.
std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& names,
                                      std::size_t most = 3);
// The driver's paper id of a paper a job may name, by its spooler form
// number (`Paper::form`); false for a form no job names.
bool paperIdForForm(int16_t form, int16_t& paperId);
// Whether two names are the same, case aside (ASCII letters).
bool sameName(const std::string& a, const std::string& b);
// " (did you mean A or B?)" of the nearest names, or "" when none is near.
std::string didYouMean(const std::string& word, const std::vector<std::string>& names);

}  // namespace job
