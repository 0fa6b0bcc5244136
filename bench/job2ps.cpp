// job2ps: turns a job description into a PostScript document that draws the
// same marks at the same places, so that other PostScript-fed drivers can be
// given exactly the page qvprint prints. The job is read by the host's own
// reader (job_description.cpp), so both sides see the same statements.
//
//   job2ps JOB [-o FILE] [--origin X Y]
//
// Coordinates are device pixels of the job's resolution from the top left of
// the imageable area. The printer model keeps a quarter inch on every side, so
// the origin is a quarter inch in from the top left edge of the (possibly
// landscape) page unless --origin gives it in pixels. Drawing is clipped to
// the imageable area, as the host clips to the page surface.
//
//   rect        filled rectangle of the gray level
//   path fill   even-odd fill (the host's alternate fill)
//   path stroke one-pixel line
//   image       PBM/PGM, PNG or JPEG image (colour where the file is), one
//               image pixel a device pixel, top left at X Y
//   text        shown in the Ghostscript font most like the DejaVu face
//               qvprint prints it in (Helvetica for DejaVu Sans, Courier for
//               DejaVu Sans Mono, Times for DejaVu Serif, with their bold and
//               slanted styles), at the same size, its first character's
//               origin on the baseline at X Y, in black; Latin-1 characters
//               as themselves, others as '?'. An unknown font is refused
//               with qvprint's message.
#include "image_file.h"
#include "job_description.h"
#include "job_fonts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kMicronsPerInch = 25400.0;
constexpr int32_t kDefaultResolution = 600;
constexpr int kGrayLevels = 255;  // the host rounds a percentage to one of 256 levels

// Paper sizes in micrometres by the spooler form number the job names them
// with (portrait width and height).
struct PaperSize { int16_t form; int32_t width, height; };
constexpr PaperSize kPaperSizes[] = {
    {1, 215900, 279400},  {5, 215900, 355600},  {7, 184150, 266700},  {9, 210000, 297000},
    {11, 148000, 210000}, {13, 182000, 257000}, {20, 104775, 241300}, {27, 110000, 220000},
    {28, 162000, 229000}, {37, 98425, 190500},
};
constexpr int16_t kLetterForm = 1;

struct PageSetup {
    int16_t form = kLetterForm;
    job::Orientation orientation = job::Orientation::Portrait;
    int32_t copies = 1;
    job::Duplex duplex = job::Duplex::Off;
};

struct Options {
    std::string jobPath;
    std::string outPath;
    bool originGiven = false;
    long originX = 0, originY = 0;
};

// Output with error tracking: every write is checked once at the end.
class Out {
public:
    explicit Out(std::FILE* f) : f_(f) {}
    void put(const std::string& s) { write(s.data(), s.size()); }
    void write(const void* p, std::size_t n) {
        if (n && std::fwrite(p, 1, n, f_) != n) failed_ = true;
    }
    bool failed() const { return failed_ || std::ferror(f_); }

private:
    std::FILE* f_;
    bool failed_ = false;
};

std::string num(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    // Trim trailing zeros for a compact stream.
    std::string s(buffer);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::string grayOf(int32_t percent) {
    percent = std::clamp(percent, 0, job::kMaxGrayPercent);
    const int level = (kGrayLevels * (job::kMaxGrayPercent - percent) + job::kMaxGrayPercent / 2) / job::kMaxGrayPercent;
    return num(static_cast<double>(level) / kGrayLevels);
}

// The Ghostscript font standing in for a face of the engine's DejaVu list.
std::string psFontOf(const std::string& face) {
    const auto has = [&face](const char* word) { return face.find(word) != std::string::npos; };
    const bool bold = has("Bold"), slanted = has("Oblique") || has("Italic");
    if (has("Serif"))
        return bold ? (slanted ? "Times-BoldItalic" : "Times-Bold") : (slanted ? "Times-Italic" : "Times-Roman");
    const std::string base = has("Mono") ? "Courier" : has("Condensed") ? "Helvetica-Narrow" : "Helvetica";
    const std::string style = std::string(bold ? "Bold" : "") + (slanted ? "Oblique" : "");
    return style.empty() ? base : base + "-" + style;
}

// A PostScript string of the UTF-8 text in ISO Latin-1 (characters beyond
// it become '?'), with the delimiters and high bytes escaped.
std::string psString(const std::string& utf8) {
    std::u16string units;
    job::utf8ToUtf16(utf8, units);  // the reader took only UTF-8
    std::string out = "(";
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00) ++i;  // a surrogate pair: beyond Latin-1
        if (c > 0xFF || (c >= 0xD800 && c < 0xE000)) c = '?';
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

const PaperSize& paperOf(int16_t form) {
    for (const PaperSize& p : kPaperSizes)
        if (p.form == form) return p;
    return kPaperSizes[0];
}

// A PBM/PGM reader that streams 8-bit gray rows (0 black, 255 white). The
// header was checked by the job reader; every read here is bounded anyway.
class GrayImage {
public:
    ~GrayImage() {
        if (f_) std::fclose(f_);
    }
    bool open(const std::string& path, std::string& why) {
        f_ = std::fopen(path.c_str(), "rb");
        if (!f_) {
            why = std::strerror(errno);
            return false;
        }
        if (std::fgetc(f_) != 'P') return bad(why);
        const int kind = std::fgetc(f_);
        if (kind != '1' && kind != '2' && kind != '4' && kind != '5') return bad(why);
        gray_ = kind == '2' || kind == '5';
        raw_ = kind == '4' || kind == '5';
        if (!number(width_) || !number(height_)) return bad(why);
        if (gray_ && !number(maxval_)) return bad(why);
        if (width_ < 1 || width_ > job::kMaxImageSide || height_ < 1 || height_ > job::kMaxImageSide || maxval_ < 1 ||
            maxval_ > job::kMaxImageLevel)
            return bad(why);
        // One white space byte ends the header of the raw forms.
        if (raw_ && !std::isspace(std::fgetc(f_))) return bad(why);
        return true;
    }
    long width() const { return width_; }
    long height() const { return height_; }

    // The next row into `row` (width bytes).
    bool readRow(std::vector<unsigned char>& row) {
        row.resize(static_cast<std::size_t>(width_));
        if (raw_ && !gray_) {
            std::vector<unsigned char> bits(static_cast<std::size_t>((width_ + 7) / 8));
            if (std::fread(bits.data(), 1, bits.size(), f_) != bits.size()) return false;
            for (long x = 0; x < width_; ++x) row[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            return true;
        }
        if (raw_) {
            const std::size_t sample = maxval_ > 255 ? 2 : 1;
            std::vector<unsigned char> bytes(static_cast<std::size_t>(width_) * sample);
            if (std::fread(bytes.data(), 1, bytes.size(), f_) != bytes.size()) return false;
            for (long x = 0; x < width_; ++x) {
                const long v = sample == 2 ? (bytes[2 * x] << 8 | bytes[2 * x + 1]) : bytes[x];
                row[x] = scale(v);
            }
            return true;
        }
        for (long x = 0; x < width_; ++x) {
            long v = 0;
            if (gray_) {
                if (!number(v)) return false;
                row[x] = scale(v);
            } else {
                // Plain PBM digits may stand without blanks between them.
                int c;
                do c = nextChar(); while (c != EOF && c != '0' && c != '1');
                if (c == EOF) return false;
                row[x] = c == '1' ? 0 : 255;
            }
        }
        return true;
    }

private:
    static bool bad(std::string& why) {
        why = "not a sound PBM or PGM image";
        return false;
    }
    // The next byte, comments skipped (they run to the end of the line).
    int nextChar() {
        int c = std::fgetc(f_);
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(f_);
        }
        return c;
    }
    bool number(long& v) {
        int c;
        do c = nextChar(); while (c != EOF && std::isspace(c));
        if (c < '0' || c > '9') return false;
        v = 0;
        while (c >= '0' && c <= '9') {
            if (v <= job::kMaxImageLevel) v = v * 10 + (c - '0');
            c = std::fgetc(f_);
        }
        // The byte after the number is a separator, part of the header or a
        // plain image's data; for the raw forms it ends the header.
        if (c != EOF) std::ungetc(c, f_);
        return true;
    }
    unsigned char scale(long v) const {
        v = std::clamp(v, 0L, maxval_);
        return static_cast<unsigned char>((v * 255 + maxval_ / 2) / maxval_);
    }

    std::FILE* f_ = nullptr;
    bool gray_ = false, raw_ = false;
    long width_ = 0, height_ = 0, maxval_ = 1;
};

class Converter {
public:
    Converter(const job::JobDescription& job, const Options& options, Out& out)
        : job_(job), options_(options), out_(out) {}

    bool run(std::string& error) {
        for (const job::Statement& s : job_.statements)
            if (const auto* r = std::get_if<job::Resolution>(&s.body)) dpi_ = r->dpi;
        // The fonts the text statements use, as qvprint finds them.
        if (!jobfont::checkFonts(job_.source, job_.statements, error)) return false;
        for (const job::Statement& s : job_.statements)
            if (const auto* t = std::get_if<job::Text>(&s.body)) usedFonts_.insert(psFontOf(jobfont::faceFor(t->font)));
        prolog();
        PageSetup document;
        PageSetup page;
        bool inPage = false;
        bool pageStarted = false;  // the page's set-up was written
        int pageNumber = 0;
        for (const job::Statement& s : job_.statements) {
            const job::Body& b = s.body;
            PageSetup& target = inPage ? page : document;
            if (const auto* p = std::get_if<job::Paper>(&b)) {
                target.form = p->form;
            } else if (const auto* o = std::get_if<job::SetOrientation>(&b)) {
                target.orientation = o->value;
            } else if (const auto* c = std::get_if<job::Copies>(&b)) {
                target.copies = c->count;
            } else if (const auto* d = std::get_if<job::SetDuplex>(&b)) {
                target.duplex = d->value;
            } else if (std::holds_alternative<job::PageStart>(b)) {
                inPage = true;
                pageStarted = false;
                page = document;
                ++pageNumber;
            } else if (std::holds_alternative<job::PageEnd>(b)) {
                if (!pageStarted) startPage(page, pageNumber);
                out_.put("restore showpage\n");
                inPage = false;
            } else if (std::holds_alternative<job::Abort>(b)) {
                // The host ends an open page before it aborts; the peers get
                // the same pages.
                if (inPage) {
                    if (!pageStarted) startPage(page, pageNumber);
                    out_.put("restore showpage\n");
                }
                break;
            } else if (job::isDrawing(b)) {
                if (!pageStarted) {
                    startPage(page, pageNumber);
                    pageStarted = true;
                }
                if (!drawing(s, error)) return false;
            }
        }
        out_.put("%%Trailer\n%%EOF\n");
        return true;
    }

private:
    void prolog() {
        out_.put("%!PS-Adobe-3.0\n%%Creator: job2ps\n%%Pages: " + std::to_string(job_.pageCount) + "\n");
        const std::string name = job_.documentName();
        if (!name.empty()) {
            std::string title;
            for (unsigned char c : name) title += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
            out_.put("%%Title: " + title + "\n");
        }
        out_.put("%%EndComments\n%%BeginProlog\n"
                 "/F { eofill } bind def\n"
                 "/S { stroke } bind def\n"
                 "/m { moveto } bind def\n"
                 "/l { lineto } bind def\n"
                 "/c { curveto } bind def\n"
                 "/h { closepath } bind def\n"
                 "/g { setgray } bind def\n"
                 "/R { rectfill } bind def\n"
                 // SIZE FONT TF: the font at SIZE pixels, upright in the
                 // page's y-down space.
                 "/TF { findfont exch [ exch 0 0 2 index neg 0 0 ] makefont setfont } bind def\n");
        // Each font the job uses, in ISO Latin-1, defined once for the
        // whole document (a definition inside a page's save would go at
        // its restore).
        for (const std::string& name : usedFonts_)
            out_.put("/" + name + " findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } "
                     "forall /Encoding ISOLatin1Encoding def currentdict end /QV-" + name + " exch definefont pop\n");
        out_.put("%%EndProlog\n");
    }

    void startPage(const PageSetup& setup, int number) {
        const PaperSize& paper = paperOf(setup.form);
        const double s = kPointsPerInch / dpi_;
        const double widthPt = paper.width * kPointsPerInch / kMicronsPerInch;
        const double heightPt = paper.height * kPointsPerInch / kMicronsPerInch;
        const bool landscape = setup.orientation == job::Orientation::Landscape;
        // The page as the job sees it, in pixels.
        const double pageW = std::round((landscape ? paper.height : paper.width) * dpi_ / kMicronsPerInch);
        const double pageH = std::round((landscape ? paper.width : paper.height) * dpi_ / kMicronsPerInch);
        const long quarterInch = dpi_ / 4;
        const long ox = options_.originGiven ? options_.originX : quarterInch;
        const long oy = options_.originGiven ? options_.originY : quarterInch;
        std::string text = "%%Page: " + std::to_string(number) + " " + std::to_string(number) + "\n";
        text += "<< /PageSize [" + num(widthPt) + " " + num(heightPt) + "]";
        if (setup.copies > 1) text += " /NumCopies " + std::to_string(setup.copies);
        // Long and short name the paper's edge the sheet turns over, whatever
        // the orientation, as the medium's Tumble does.
        if (setup.duplex != job::Duplex::Off)
            text += std::string(" /Duplex true /Tumble ") + (setup.duplex == job::Duplex::Short ? "true" : "false");
        // Each page in its own save level, so the interpreter's memory does
        // not grow with the pages.
        text += " >> setpagedevice\nsave\n";
        // Device pixels, y down from the top left of the job's page; a
        // landscape page's top edge is the paper's left edge.
        if (landscape)
            text += "[0 " + num(s) + " " + num(s) + " 0 0 0] concat\n";
        else
            text += "[" + num(s) + " 0 0 " + num(-s) + " 0 " + num(heightPt) + "] concat\n";
        text += std::to_string(ox) + " " + std::to_string(oy) + " translate\n";
        text += "0 0 " + num(pageW - 2.0 * ox) + " " + num(pageH - 2.0 * oy) + " rectclip\n";
        text += "1 setlinewidth 0 setlinejoin 0 setlinecap\n";
        out_.put(text);
        gray_.clear();
        font_.clear();
    }

    void setGray(int32_t percent) {
        const std::string g = grayOf(percent);
        if (g == gray_) return;
        gray_ = g;
        out_.put(g + " g\n");
    }

    bool drawing(const job::Statement& s, std::string& error) {
        if (const auto* r = std::get_if<job::Rect>(&s.body)) {
            setGray(r->gray);
            out_.put(std::to_string(r->x) + " " + std::to_string(r->y) + " " + std::to_string(r->width) + " " +
                     std::to_string(r->height) + " R\n");
        } else if (const auto* p = std::get_if<job::Path>(&s.body)) {
            setGray(p->gray);
            std::string text;
            for (const job::PathSegment& seg : p->segments) {
                const int32_t* v = seg.points;
                switch (seg.op) {
                case job::PathSegment::Op::Move: text += std::to_string(v[0]) + " " + std::to_string(v[1]) + " m "; break;
                case job::PathSegment::Op::Line: text += std::to_string(v[0]) + " " + std::to_string(v[1]) + " l "; break;
                case job::PathSegment::Op::Bezier:
                    for (int i = 0; i < 6; ++i) text += std::to_string(v[i]) + " ";
                    text += "c ";
                    break;
                case job::PathSegment::Op::Close: text += "h "; break;
                }
            }
            if (p->paint == job::Paint::Fill && p->outline.on) {
                // Filled, then outlined in the pen's gray.
                out_.put(text + "gsave F grestore\n");
                setGray(p->outline.gray);
                out_.put("S\n");
                return true;
            }
            text += p->paint == job::Paint::Fill ? "F\n" : "S\n";
            out_.put(text);
        } else if (const auto* i = std::get_if<job::Image>(&s.body)) {
            return image(s.line, *i, error);
        } else if (const auto* t = std::get_if<job::Text>(&s.body)) {
            setGray(job::kBlackPercent);
            const std::string font =
                num(t->size * static_cast<double>(dpi_) / kPointsPerInch) + " /QV-" + psFontOf(jobfont::faceFor(t->font));
            if (font != font_) {
                font_ = font;
                out_.put(font + " TF\n");
            }
            out_.put(std::to_string(t->x) + " " + std::to_string(t->y) + " m " + psString(t->text) + " show\n");
        }
        return true;
    }

    bool image(std::size_t line, const job::Image& im, std::string& error) {
        const std::string where = job_.source + ":" + std::to_string(line) + ": image file '" + im.file + "': ";
        if (!isNetpbm(im.file)) return decodedImage(im, where, error);
        GrayImage reader;
        std::string why;
        if (!reader.open(im.file, why)) {
            error = where + why;
            return false;
        }
        imageHead(im, reader.width(), reader.height(), false);
        std::vector<unsigned char> row;
        for (long y = 0; y < reader.height(); ++y) {
            if (!reader.readRow(row)) {
                error = where + "the pixels are cut short";
                return false;
            }
            out_.write(row.data(), row.size());
        }
        imageTail();
        return true;
    }

    static bool isNetpbm(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return true;  // the PBM/PGM reader says why
        const int p = std::fgetc(f), kind = std::fgetc(f);
        std::fclose(f);
        return p == 'P' && (kind == '1' || kind == '2' || kind == '4' || kind == '5');
    }

    // A PNG or JPEG picture, decoded by the host's own reader: the same
    // pixels qvprint prints, in colour where the file is.
    bool decodedImage(const job::Image& im, const std::string& where, std::string& error) {
        image::Pixels pixels;
        std::string why;
        if (!image::load(im.file, pixels, why)) {
            error = where + why;
            return false;
        }
        const bool colour = pixels.bits == 24;
        imageHead(im, pixels.width, pixels.height, colour);
        std::vector<unsigned char> row(static_cast<std::size_t>(pixels.width) * (colour ? 3 : 1));
        for (int32_t y = 0; y < pixels.height; ++y) {
            const uint8_t* from = pixels.data.data() + std::size_t(pixels.stride) * y;
            if (colour) {
                // The rows hold blue, green, red.
                for (int32_t x = 0; x < pixels.width; ++x) {
                    row[3 * x] = from[3 * x + 2];
                    row[3 * x + 1] = from[3 * x + 1];
                    row[3 * x + 2] = from[3 * x];
                }
            } else if (pixels.bits == 8) {
                std::memcpy(row.data(), from, row.size());
            } else {
                for (int32_t x = 0; x < pixels.width; ++x) row[x] = (from[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            }
            out_.write(row.data(), row.size());
        }
        imageTail();
        return true;
    }

    // Binary samples straight after the operator; the image ends when the
    // data source has given width x height samples.
    void imageHead(const job::Image& im, long width, long height, bool colour) {
        const std::string w = std::to_string(width), h = std::to_string(height);
        out_.put("gsave " + std::to_string(im.x) + " " + std::to_string(im.y) + " translate " + w + " " + h +
                 " scale\n" + (colour ? "/DeviceRGB" : "/DeviceGray") +
                 " setcolorspace\n<< /ImageType 1 /Width " + w + " /Height " + h +
                 " /BitsPerComponent 8 /Decode [" + (colour ? "0 1 0 1 0 1" : "0 1") + "] /ImageMatrix [" + w +
                 " 0 0 " + h + " 0 0] /DataSource currentfile >> image\n");
    }

    void imageTail() {
        out_.put("\ngrestore\n");
        gray_.clear();
    }

    const job::JobDescription& job_;
    const Options& options_;
    Out& out_;
    int32_t dpi_ = kDefaultResolution;
    std::string gray_;  // the gray last set on the page
    std::string font_;  // the font and size last set on the page
    std::set<std::string> usedFonts_;
};

int usage(const char* why) {
    if (why) std::fprintf(stderr, "job2ps: %s\n", why);
    std::fprintf(stderr, "usage: job2ps JOB [-o FILE] [--origin X Y]\n"
                         "  writes the job as a PostScript document (to standard output without -o);\n"
                         "  --origin: the imageable area's top left in pixels (default: a quarter inch)\n");
    return 2;
}

bool parseLong(const char* s, long& v) {
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s, &end, 10);
    return end != s && *end == '\0' && errno == 0 && v >= 0 && v <= job::kMaxCoordinate;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o") {
            if (i + 1 >= argc) return usage("-o needs a file");
            options.outPath = argv[++i];
        } else if (a == "--origin") {
            if (i + 2 >= argc || !parseLong(argv[i + 1], options.originX) || !parseLong(argv[i + 2], options.originY))
                return usage("--origin needs two pixel counts");
            options.originGiven = true;
            i += 2;
        } else if (a == "-h" || a == "--help") {
            usage(nullptr);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option '" + a + "'").c_str());
        } else if (options.jobPath.empty()) {
            options.jobPath = a;
        } else {
            return usage(("unexpected argument '" + a + "'").c_str());
        }
    }
    if (options.jobPath.empty()) return usage("no job given");

    job::JobDescription job;
    std::string error;
    if (!job::readJobFile(options.jobPath, job, error)) {
        std::fprintf(stderr, "job2ps: %s\n", error.c_str());
        return 1;
    }
    std::FILE* f = options.outPath.empty() ? stdout : std::fopen(options.outPath.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "job2ps: cannot create %s: %s\n", options.outPath.c_str(), std::strerror(errno));
        return 1;
    }
    Out out(f);
    Converter converter(job, options, out);
    const bool ok = converter.run(error);
    const bool writeFailed = out.failed();
    const bool closeFailed = f != stdout ? std::fclose(f) != 0 : std::fflush(f) != 0;
    if (!ok || writeFailed || closeFailed) {
        if (!ok) std::fprintf(stderr, "job2ps: %s\n", error.c_str());
        else std::fprintf(stderr, "job2ps: cannot write %s\n", options.outPath.empty() ? "the output" : options.outPath.c_str());
        // No half-written document is left behind to be taken for a whole one.
        if (!options.outPath.empty()) std::remove(options.outPath.c_str());
        return 1;
    }
    return 0;
}
