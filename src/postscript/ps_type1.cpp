#include "postscript/ps_type1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/tt_font_file.h"
#include "framework/byte_buffer.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_fonts.h"
#include "postscript/ps_text.h"
#include "postscript/pslib_document.h"
#include "runtime/byte_order.h"

namespace postscript {
namespace type1 {

const char kType1Procedures[] = R"PS(/t1hex (0123456789ABCDEF) def
/t1nm {dup 1000 lt {1000 add 4 string cvs 1 3 getinterval} {12 string cvs} ifelse} bd
/t1cat {exch dup length 2 index length add string dup dup 4 2 roll copy length 4 -1 roll putinterval} bd
/T1InitFont {/t1id exch def /t1sub exch def /t1upem exch def
 (DDL) t1id t1nm t1cat t1sub t1nm t1cat cvn /t1name exch def} bd
/GInitEncoding {256 array 0 1 255 {1 index exch 3 string dup 0 71 put
 dup 1 t1hex 4 index -4 bitshift get put dup 2 t1hex 4 index 15 and get put cvn put} for} bd
/DefineNewType1Font {T1InitFont 10 dict begin /FontName t1name def /FontType 1 def /PaintType 0 def
 /FontMatrix [1 t1upem div 0 0 1 t1upem div 0 0] def /FontBBox {0 0 0 0} def
 /Encoding GInitEncoding def currentdict end currentfile eexec} bd
/t1mF {findfont dup length dict copy dup /FID undef definefont pop} bd
)PS";

namespace {

// Charstring commands.
constexpr uint8_t kHsbw = 13, kEscape = 12, kSbw = 7, kClosePath = 9, kEndChar = 14;
constexpr uint8_t kRLineTo = 5, kHLineTo = 6, kVLineTo = 7, kRRCurveTo = 8;
constexpr uint8_t kRMoveTo = 21, kHMoveTo = 22, kVMoveTo = 4;

// Curve record types of the outline records.
constexpr uint16_t kLineRecord = 1;
constexpr uint16_t kCubicBit = 0x80;
constexpr uint16_t kQuadraticRecord = 2;

constexpr size_t kRecordHeader = 10;
constexpr size_t kPolygonHeader = 16;

// Limits on what one glyph may grow to: points in all its contours, and
// glyphs visited while resolving its components.
constexpr size_t kMaxPoints = 0xFFFF;
constexpr uint32_t kMaxVisits = 1024;

constexpr uint16_t encryptStep(uint8_t& byte, uint16_t r) {
    const uint8_t c = static_cast<uint8_t>(byte ^ (r >> 8));
    byte = c;
    return static_cast<uint16_t>((c + r) * 52845u + 22719u);
}

struct Point {
    int32_t x = 0, y = 0;
};

// Reads a 16.16 point; its integer part.
Point pointAt(const uint8_t* at) {
    return {static_cast<int32_t>(runtime::getLittleEndian32(at)) >> 16,
            static_cast<int32_t>(runtime::getLittleEndian32(at + 4)) >> 16};
}

class CharString {
public:
    explicit CharString(std::vector<uint8_t>& out) : out_(out) {}
    void numbers(std::initializer_list<int32_t> values) {
        for (int32_t v : values) appendNumber(out_, v);
    }
    void command(uint8_t c) { out_.push_back(c); }
    void moveTo(Point to) {
        const int32_t dx = to.x - at_.x, dy = to.y - at_.y;
        if (dx == 0) {
            numbers({dy});
            command(kVMoveTo);
        } else if (dy == 0) {
            numbers({dx});
            command(kHMoveTo);
        } else {
            numbers({dx, dy});
            command(kRMoveTo);
        }
        at_ = to;
    }
    void lineTo(Point to) {
        const int32_t dx = to.x - at_.x, dy = to.y - at_.y;
        if (dx == 0) {
            numbers({dy});
            command(kVLineTo);
        } else if (dy == 0) {
            numbers({dx});
            command(kHLineTo);
        } else {
            numbers({dx, dy});
            command(kRLineTo);
        }
        at_ = to;
    }
    void curveTo(Point c1, Point c2, Point to) {
        numbers({c1.x - at_.x, c1.y - at_.y, c2.x - c1.x, c2.y - c1.y, to.x - c2.x, to.y - c2.y});
        command(kRRCurveTo);
        at_ = to;
    }
    // TrueType's quadratic spline B1 ... Bn (Bn on the curve) from the
    // current point: one cubic per control point, ending at the midpoint
    // of it and the next control point, the last at Bn.
    void splineTo(const std::vector<Point>& b) {
        if (b.size() == 1) {
            lineTo(b[0]);
            return;
        }
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            const Point p = at_;
            const Point e = i + 2 == b.size() ? b[i + 1] : Point{(b[i].x + b[i + 1].x) >> 1, (b[i].y + b[i + 1].y) >> 1};
            const Point c1{(2 * b[i].x + p.x) / 3, (2 * b[i].y + p.y) / 3};
            const Point c2{(2 * b[i].x + e.x) / 3, (2 * b[i].y + e.y) / 3};
            curveTo(c1, c2, e);
        }
    }
    void setCurrent(Point p) { at_ = p; }

private:
    std::vector<uint8_t>& out_;
    Point at_;
};

}  // namespace

void appendNumber(std::vector<uint8_t>& out, int32_t v) {
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        out.push_back(static_cast<uint8_t>(247 + (v - 108) / 256));
        out.push_back(static_cast<uint8_t>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        out.push_back(static_cast<uint8_t>(251 + (-v - 108) / 256));
        out.push_back(static_cast<uint8_t>((-v - 108) % 256));
    } else {
        const uint32_t u = static_cast<uint32_t>(v);
        out.push_back(255);
        runtime::appendBigEndian32(out, u);
    }
}

void encrypt(uint8_t* bytes, size_t count, uint16_t key) {
    uint16_t r = key;
    for (size_t i = 0; i < count; ++i) r = encryptStep(bytes[i], r);
}

bool charStringOf(const uint8_t* record, size_t length, int32_t sideBearing, int32_t advance,
                  std::vector<uint8_t>& out) {
    out.assign(kLeadBytes, 0);
    CharString cs(out);
    cs.numbers({sideBearing, 0, advance, 0});
    cs.command(kEscape);
    cs.command(kSbw);
    cs.setCurrent({sideBearing, 0});
    if (!record || length < kRecordHeader) {
        out.clear();
        return false;
    }
    std::vector<Point> points;
    size_t at = kRecordHeader;
    while (at < length) {
        if (length - at < kPolygonHeader) break;
        const uint32_t size = runtime::getLittleEndian32(record + at);
        if (size < kPolygonHeader || size > length - at) break;
        const size_t end = at + size;
        cs.moveTo(pointAt(record + at + 8));
        size_t p = at + kPolygonHeader;
        while (p < end) {
            if (end - p < 4) break;
            const uint16_t type = runtime::getLittleEndian16(record + p);
            const uint16_t n = runtime::getLittleEndian16(record + p + 2);
            p += 4;
            if (size_t{n} * 8 > end - p) break;
            points.resize(n);
            for (uint16_t i = 0; i < n; ++i) points[i] = pointAt(record + p + size_t{i} * 8);
            p += size_t{n} * 8;
            if (type == kLineRecord) {
                for (const Point& q : points) cs.lineTo(q);
            } else if (type & kCubicBit) {
                for (size_t i = 0; i + 3 <= points.size(); i += 3) cs.curveTo(points[i], points[i + 1], points[i + 2]);
            } else if (!points.empty()) {
                cs.splineTo(points);
            }
        }
        if (p != end) break;
        cs.command(kClosePath);
        at = end;
    }
    if (at != length) {
        out.clear();
        return false;
    }
    cs.command(kEndChar);
    return true;
}

// --- Outlines from glyf -------------------------------------------------------------------

namespace {

struct GlyfPoint {
    int32_t x = 0, y = 0;
    bool on = false;
};

// The points of a glyph and where each contour ends (one past its last
// point).
struct Shape {
    std::vector<GlyfPoint> points;
    std::vector<size_t> ends;
};

bool readSimple(const uint8_t* d, size_t n, Shape& out) {
    const int16_t contours = runtime::getBigEndian16Signed(d);
    size_t at = kRecordHeader;
    if (contours == 0) return true;
    if (n - at < size_t(contours) * 2 + 2) return false;
    const size_t base = out.points.size();
    std::vector<size_t> ends(static_cast<size_t>(contours));
    size_t last = 0;
    for (int16_t c = 0; c < contours; ++c) {
        const size_t e = size_t{runtime::getBigEndian16(d + at)} + 1;
        at += 2;
        if (c > 0 && e <= last) return false;
        ends[size_t(c)] = e;
        last = e;
    }
    const size_t count = last;
    if (base + count > kMaxPoints) return false;
    const size_t instructions = runtime::getBigEndian16(d + at);
    at += 2;
    if (n - at < instructions) return false;
    at += instructions;
    std::vector<uint8_t> flags;
    flags.reserve(count);
    while (flags.size() < count) {
        if (at >= n) return false;
        const uint8_t f = d[at++];
        flags.push_back(f);
        if (f & 0x08) {
            if (at >= n) return false;
            for (uint8_t r = d[at++]; r > 0 && flags.size() < count; --r) flags.push_back(f);
        }
    }
    std::vector<GlyfPoint> points(count);
    // The coordinates: x for every point, then y; each a short value with
    // its sign in a flag, the same as the last, or a signed word.
    auto coordinates = [&](uint8_t shortBit, uint8_t sameBit, bool isX) {
        int32_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t f = flags[i];
            if (f & shortBit) {
                if (at >= n) return false;
                const int32_t v = d[at++];
                value += (f & sameBit) ? v : -v;
            } else if (!(f & sameBit)) {
                if (n - at < 2) return false;
                value += runtime::getBigEndian16Signed(d + at);
                at += 2;
            }
            (isX ? points[i].x : points[i].y) = value;
            points[i].on = (f & 0x01) != 0;
        }
        return true;
    };
    if (!coordinates(0x02, 0x10, true) || !coordinates(0x04, 0x20, false)) return false;
    out.points.insert(out.points.end(), points.begin(), points.end());
    for (size_t e : ends) out.ends.push_back(base + e);
    return true;
}

class Resolver {
public:
    explicit Resolver(GlyphSource& source) : source_(source) {}

    bool load(uint16_t glyph, Shape& out) {
        if (path_.size() > fonts::kMaxComponentDepth) return false;
        if (std::find(path_.begin(), path_.end(), glyph) != path_.end()) return false;
        if (++visits_ > kMaxVisits) return false;
        std::vector<uint8_t> data;
        if (!source_.glyphData(glyph, data)) return false;
        if (data.empty()) return true;
        if (data.size() < kRecordHeader) return false;
        if (runtime::getBigEndian16Signed(data.data()) >= 0) return readSimple(data.data(), data.size(), out);
        path_.push_back(glyph);
        const bool ok = composite(data.data(), data.size(), out);
        path_.pop_back();
        return ok;
    }

private:
    bool composite(const uint8_t* d, size_t n, Shape& out) {
        size_t at = kRecordHeader;
        bool more = true;
        while (more) {
            if (n - at < 4) return false;
            const uint16_t flags = runtime::getBigEndian16(d + at);
            const uint16_t component = runtime::getBigEndian16(d + at + 2);
            at += 4;
            const bool words = flags & 0x0001, xy = flags & 0x0002;
            int32_t arg1 = 0, arg2 = 0;
            if (words) {
                if (n - at < 4) return false;
                arg1 = xy ? runtime::getBigEndian16Signed(d + at) : runtime::getBigEndian16(d + at);
                arg2 = xy ? runtime::getBigEndian16Signed(d + at + 2) : runtime::getBigEndian16(d + at + 2);
                at += 4;
            } else {
                if (n - at < 2) return false;
                arg1 = xy ? int32_t(static_cast<int8_t>(d[at])) : d[at];
                arg2 = xy ? int32_t(static_cast<int8_t>(d[at + 1])) : d[at + 1];
                at += 2;
            }
            // The transform in 2.14 fixed point: x' = a x + c y, y' = b x + d y.
            int32_t a = 1 << 14, b = 0, c = 0, e = 1 << 14;
            if (flags & 0x0008) {
                if (n - at < 2) return false;
                a = e = runtime::getBigEndian16Signed(d + at);
                at += 2;
            } else if (flags & 0x0040) {
                if (n - at < 4) return false;
                a = runtime::getBigEndian16Signed(d + at);
                e = runtime::getBigEndian16Signed(d + at + 2);
                at += 4;
            } else if (flags & 0x0080) {
                if (n - at < 8) return false;
                a = runtime::getBigEndian16Signed(d + at);
                b = runtime::getBigEndian16Signed(d + at + 2);
                c = runtime::getBigEndian16Signed(d + at + 4);
                e = runtime::getBigEndian16Signed(d + at + 6);
                at += 8;
            }
            more = (flags & 0x0020) != 0;

            Shape part;
            if (!load(component, part)) return false;
            auto apply = [&](int64_t x, int64_t y, int32_t& ox, int32_t& oy) {
                ox = static_cast<int32_t>((a * x + c * y + 8192) >> 14);
                oy = static_cast<int32_t>((b * x + e * y + 8192) >> 14);
            };
            for (GlyfPoint& p : part.points) apply(p.x, p.y, p.x, p.y);
            int32_t dx = 0, dy = 0;
            if (xy) {
                dx = arg1;
                dy = arg2;
                if (flags & 0x0800) apply(arg1, arg2, dx, dy);
            } else {
                // The component placed so that its point arg2 falls on
                // point arg1 of what is already assembled.
                if (size_t(arg1) >= out.points.size() || size_t(arg2) >= part.points.size()) return false;
                dx = out.points[size_t(arg1)].x - part.points[size_t(arg2)].x;
                dy = out.points[size_t(arg1)].y - part.points[size_t(arg2)].y;
            }
            const size_t base = out.points.size();
            if (base + part.points.size() > kMaxPoints) return false;
            for (GlyfPoint p : part.points) {
                p.x += dx;
                p.y += dy;
                out.points.push_back(p);
            }
            for (size_t end : part.ends) out.ends.push_back(base + end);
        }
        return true;
    }

    GlyphSource& source_;
    std::vector<uint16_t> path_;
    uint32_t visits_ = 0;
};

void putPoint(std::vector<uint8_t>& out, int32_t x, int32_t y) {
    const size_t at = out.size();
    out.resize(at + 8);
    x = std::clamp(x, -32768, 32767);
    y = std::clamp(y, -32768, 32767);
    runtime::putLittleEndian32(out.data() + at, static_cast<uint32_t>(x) << 16);
    runtime::putLittleEndian32(out.data() + at + 4, static_cast<uint32_t>(y) << 16);
}

// Opens a curve record; its count is filled in by closeCurve.
size_t openCurve(std::vector<uint8_t>& out, uint16_t type) {
    const size_t at = out.size();
    out.resize(at + 4);
    runtime::putLittleEndian16(out.data() + at, type);
    return at;
}
void closeCurve(std::vector<uint8_t>& out, size_t at) {
    runtime::putLittleEndian16(out.data() + at + 2, static_cast<uint16_t>((out.size() - at - 4) / 8));
}

// One contour of TrueType points as a polygon: the start on the curve
// (the last point when the first is off it, or their midpoint when both
// are), runs of points on the curve as lines, each run of points off it
// with the point on the curve that ends it as a quadratic spline. The line
// back to the start is left to closepath; a spline back to it is written.
void writeContour(std::vector<uint8_t>& out, const GlyfPoint* pts, size_t n) {
    if (n < 2) return;
    size_t first = 0;
    GlyfPoint start = pts[0];
    size_t count = n;  // points after the start, the start itself last
    if (!pts[0].on) {
        if (pts[n - 1].on) {
            start = pts[n - 1];
            first = n - 1;
        } else {
            start = {(pts[0].x + pts[n - 1].x) >> 1, (pts[0].y + pts[n - 1].y) >> 1, true};
            first = n - 1;
            count = n + 1;
        }
    }
    const size_t polygon = out.size();
    out.resize(polygon + 8);
    runtime::putLittleEndian32(out.data() + polygon + 4, 0);
    putPoint(out, start.x, start.y);
    // The sequence after the start: pts[first + 1], ... wrapping round,
    // and the start again at the end.
    auto at = [&](size_t k) -> GlyfPoint {
        if (k + 1 == count) return start;
        return pts[(first + 1 + k) % n];
    };
    size_t record = 0;
    uint16_t open = 0;
    for (size_t k = 0; k < count; ++k) {
        const GlyfPoint p = at(k);
        const bool last = k + 1 == count;
        const uint16_t type = p.on && open != kQuadraticRecord ? kLineRecord : kQuadraticRecord;
        if (last && p.on && open != kQuadraticRecord) break;  // closepath draws it
        if (open != type) {
            if (open) closeCurve(out, record);
            record = openCurve(out, type);
            open = type;
        }
        putPoint(out, p.x, p.y);
        if (type == kQuadraticRecord && p.on) {
            closeCurve(out, record);
            open = 0;
        }
    }
    if (open) closeCurve(out, record);
    runtime::putLittleEndian32(out.data() + polygon, static_cast<uint32_t>(out.size() - polygon));
}

}  // namespace

bool outlineOf(GlyphSource& source, uint16_t glyph, std::vector<uint8_t>& record) {
    record.assign(kRecordHeader, 0);
    Shape shape;
    Resolver resolver(source);
    if (!resolver.load(glyph, shape)) {
        record.clear();
        return false;
    }
    if (!shape.points.empty()) {
        int32_t left = shape.points[0].x, right = left, bottom = shape.points[0].y, top = bottom;
        for (const GlyfPoint& p : shape.points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            bottom = std::min(bottom, p.y);
            top = std::max(top, p.y);
        }
        runtime::putLittleEndian16(record.data() + 2, static_cast<uint16_t>(left));
        runtime::putLittleEndian16(record.data() + 4, static_cast<uint16_t>(right));
        runtime::putLittleEndian16(record.data() + 6, static_cast<uint16_t>(top));
        runtime::putLittleEndian16(record.data() + 8, static_cast<uint16_t>(bottom));
    }
    size_t from = 0;
    for (size_t end : shape.ends) {
        if (end > shape.points.size() || end < from) break;
        writeContour(record, shape.points.data() + from, end - from);
        from = end;
    }
    return true;
}

}  // namespace type1

// --- The download -------------------------------------------------------------------------

namespace {

using type1::kLeadBytes;

std::string format(const char* pattern, long a = 0, long b = 0, long c = 0, long d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, a, b, c, d);
    return line;
}

// Lead bytes: any four serve.
constexpr std::array<uint8_t, kLeadBytes> kLead = {0x51, 0x56, 0x31, 0x54};

// The charstring of .notdef, already encrypted: an empty glyph of width 0
// (lead bytes, 0 0 hsbw, endchar).
constexpr std::array<uint8_t, 8> encryptedNotdef() {
    std::array<uint8_t, 8> b = {kLead[0], kLead[1], kLead[2], kLead[3], 139, 139, type1::kHsbw, type1::kEndChar};
    uint16_t r = type1::kCharStringKey;
    for (uint8_t& byte : b) r = type1::encryptStep(byte, r);
    return b;
}
constexpr std::array<uint8_t, 8> kNotdef = encryptedNotdef();

constexpr char kZeroLine[] = "0000000000000000000000000000000000000000000000000000000000000000\r\n";
constexpr size_t kHexLine = 64;

void appendText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The eexec-encrypted text of a section's plaintext, in lines of 64 hex
// digits, then the zeros that end it and cleartomark.
std::string eexecSection(std::vector<uint8_t> plain) {
    type1::encrypt(plain.data(), plain.size(), type1::kEexecKey);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(plain.size() * 2 + plain.size() / 16 + 8 * sizeof kZeroLine + 16);
    size_t column = 0;
    for (uint8_t b : plain) {
        out += digits[b >> 4];
        out += digits[b & 15];
        column += 2;
        if (column == kHexLine) {
            out += "\r\n";
            column = 0;
        }
    }
    if (column) out += "\r\n";
    for (int i = 0; i < 8; ++i) out += kZeroLine;
    out += "cleartomark\r\n";
    return out;
}

// The font's units per em from head; 0 when it has none worth using.
uint32_t unitsPerEmOf(GTTFont& font) {
    uint8_t b[2] = {};
    if (font.readTable(fonts::kTableHead, 18, 0, b, 2) != 2) return 0;
    const uint32_t units = runtime::getBigEndian16(b);
    return units >= 16 && units <= 16384 ? units : 0;
}

class FontGlyphs : public type1::GlyphSource {
public:
    explicit FontGlyphs(GTTFont& font) : font_(font) {}
    bool glyphData(uint16_t glyph, std::vector<uint8_t>& out) override {
        out.clear();
        GByteBuffer* data = nullptr;
        const uint32_t length = font_.glyphData(0, glyph, &data);
        // No data without the engine's font object: a replayed page that
        // kept too little of the face.
        if (!data && !font_.systemFont()) {
            missing_ = true;
            return false;
        }
        // Deviation: with it, no data is a damaged font file, whose glyph
        // goes as an empty one with its width (as PCL 5e and PCL XL send
        // an empty character), not left out: the line after it keeps its
        // place where the glyphs' own widths set it.
        if (data && length && data->data() && data->length() >= length) out.assign(data->data(), data->data() + length);
        delete data;
        return true;
    }
    // Whether a glyph asked for (a component included) could not be had
    // at all, as opposed to data that was had and is damaged, or the data
    // of a damaged font file.
    bool missing() const { return missing_; }
    void clearMissing() { missing_ = false; }

private:
    GTTFont& font_;
    bool missing_ = false;
};

}  // namespace

void sendType1Procedures(GPostScript& g, GPslibContext& ps) {
    // Made in global VM, so the fonts made with them may hold them.
    std::string text = "currentglobal true setglobal\r\n";
    text += procsetTable()[kProcsetStandard].name;
    text += " begin\r\n";
    text += type1::kType1Procedures;
    text += "\r\n end setglobal\r\n";
    ps.writeString(text);
    postScriptMembers(g).t1PrologSent = 1;
}

bool type1CanCarry(GTTFont& font) { return unitsPerEmOf(font) != 0; }

bool sendType1Header(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, uint32_t sub) {
    GPslibContext* ps = g.context();
    if (!ps) return false;
    if (!postScriptMembers(g).t1PrologSent) sendType1Procedures(g, *ps);
    if (record.subFontSent(sub)) return true;
    const uint32_t units = unitsPerEmOf(font);
    if (units == 0) return false;
    record.markSubFont(sub);

    std::vector<uint8_t> plain(kLead.begin(), kLead.end());
    appendText(plain,
               "dup/Private 8 dict dup begin/RD{string currentfile exch readstring pop}def/ND{\r\n"
               "def}def/NP{put}def/BlueValues[-250 0 2200 2200]def/MinFeature{16 16}def\r\n"
               "/password 5839 def\r\n"
               "/Subrs 43 array def\r\n"
               "2 index/CharStrings 256 dict dup begin\r\n"
               "/.notdef 8 RD ");
    plain.insert(plain.end(), kNotdef.begin(), kNotdef.end());
    appendText(plain,
               " ND end end put put dup/FontName get exch definefont pop mark currentfile\r\n"
               "closefile ");
    const std::string section = eexecSection(std::move(plain));
    psMakeRoom(g, section.size() + 768, &record);
    const int32_t id = record.fontId();
    std::string out = format("\r\n\r\ngvB %ld %ld %ld DefineNewType1Font\r\n", long(units), long(sub), long(id));
    out += section;
    out += format("/F%03ld%03ld /DDL%03ld%03ld t1mF \r\ngvE\r\n", long(id), long(sub), long(id), long(sub));
    ps->writeString(out);
    record.addBytes(static_cast<uint32_t>(out.size()));
    return true;
}

bool sendType1Glyphs(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, const uint16_t* glyphs,
                     uint32_t count) {
    GPslibContext* ps = g.context();
    if (!ps || !glyphs) return true;
    bool all = true;
    std::vector<uint16_t> fresh;
    for (uint32_t i = 0; i < count; ++i)
        if (!record.hasChar(glyphs[i]) && std::find(fresh.begin(), fresh.end(), glyphs[i]) == fresh.end())
            fresh.push_back(glyphs[i]);
    // Sub-font by sub-font, in glyph order.
    std::sort(fresh.begin(), fresh.end());
    FontGlyphs source(font);
    const int32_t id = record.fontId();
    for (size_t first = 0; first < fresh.size();) {
        const uint32_t sub = fresh[first] >> 8;
        size_t end = first;
        while (end < fresh.size() && (fresh[end] >> 8) == sub) ++end;
        if (!sendType1Header(g, font, record, sub)) {
            first = end;
            continue;
        }
        std::vector<uint8_t> plain(kLead.begin(), kLead.end());
        appendText(plain, format("/DDL%03ld%03ld findfont dup /Private get begin /CharStrings get begin\r\n", long(id), long(sub)));
        std::vector<uint8_t> outline, charString;
        size_t entries = 0;
        for (size_t k = first; k < end; ++k) {
            const uint16_t glyph = fresh[k];
            uint16_t advance = 0;
            int16_t bearing = 0;
            source.clearMissing();
            const bool measured = font.horizontalMetrics(glyph, &advance, &bearing) != 0;
            const bool outlined = measured && type1::outlineOf(source, glyph, outline);
            if (measured && !outlined && source.missing()) {
                // The glyph's data cannot be had (not even as an empty
                // glyph): it is not marked sent, and the caller fails the
                // text rather than print a blank in its place.
                all = false;
                continue;
            }
            // A glyph whose metrics or outline are damaged is marked sent
            // and left out, as the interpreter would draw nothing of it.
            record.markChar(glyph);
            if (!outlined) continue;
            if (!type1::charStringOf(outline.data(), outline.size(), bearing, advance, charString)) continue;
            type1::encrypt(charString.data(), charString.size(), type1::kCharStringKey);
            appendText(plain, format("/G%02lX %ld RD ", long(glyph & 0xFF), long(charString.size())));
            plain.insert(plain.end(), charString.begin(), charString.end());
            appendText(plain, " ND\r\n");
            ++entries;
        }
        first = end;
        if (entries == 0) continue;
        appendText(plain, "end end mark currentfile closefile ");
        // The glyphs' strings are made in global VM, as their font is.
        std::string out = "gvB currentfile eexec\r\n" + eexecSection(std::move(plain)) + "gvE\r\n";
        psMakeRoom(g, out.size(), &record);
        ps->writeString(out);
        record.addBytes(static_cast<uint32_t>(out.size()));
    }
    return all;
}

}  // namespace postscript
