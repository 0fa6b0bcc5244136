// The engine's own renderer on bitmap surfaces: fills through FreeType's
// outline rasterizer, wide lines through its stroker, cosmetic lines and
// the raster operations by hand.
#include "engine/ddi.h"
#include "engine/testing.h"
#include "clip_region.h"
#include "drawing_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr ULONG kNotSolid = 0xFFFFFFFF;
constexpr int kCoverageInside = 128;  // a pixel at least half covered is drawn
constexpr int kFixToSixSix = 4;       // 28.4 to 26.6
// A wide line's coordinates name pixel centres: a line along y = 450 is
// centred on row 450, the square from 449.5 to 450.5. The rasterizer's row
// 450 runs from 450 to 451, so a stroke's outline moves by just under half
// a pixel (7/16, leaving room for the stroker's own rounding) before it is
// filled: a line n pixels wide then covers n rows, odd widths as well as
// even ones, and an edge that falls between two pixels goes to the one
// right of or below it. The shift is a sixty-fourth more than 7/16, off
// the sixteenths of a pixel the path's points lie on: at 7/16 exactly, a
// line a pixel wide at 9/16 of a pixel had both edges across the middles
// of two rows, each row half covered, and neither was drawn (a page drawn
// scaled lost such lines); now one of the two is.
constexpr FT_Pos kStrokeCentreShift = 29;  // 26.6: 7/16 of a pixel and a 64th

// --- Pixels ---------------------------------------------------------------------------------

int bitsOf(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

struct Target {
    SURFOBJ* so = nullptr;
    int bits = 0;
    LONG width = 0, height = 0;

    bool valid() const { return so && bits && so->pvScan0 && width > 0 && height > 0; }
    uint8_t* row(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + static_cast<intptr_t>(y) * so->lDelta; }
    ULONG mask() const { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }

    ULONG get(LONG x, LONG y) const {
        const uint8_t* r = row(y);
        switch (bits) {
        case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
        case 8: return r[x];
        case 16: return static_cast<ULONG>(r[2 * x] | (r[2 * x + 1] << 8));
        case 24: return static_cast<ULONG>(r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16));
        default: return static_cast<ULONG>(r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16)) |
                        (static_cast<ULONG>(r[4 * x + 3]) << 24);
        }
    }
    void set(LONG x, LONG y, ULONG v) const {
        uint8_t* r = row(y);
        v &= mask();
        switch (bits) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            r[x >> 3] = v ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
            break;
        }
        case 4:
            r[x >> 1] = (x & 1) ? static_cast<uint8_t>((r[x >> 1] & 0xF0) | v)
                                : static_cast<uint8_t>((r[x >> 1] & 0x0F) | (v << 4));
            break;
        case 8: r[x] = static_cast<uint8_t>(v); break;
        case 16:
            r[2 * x] = static_cast<uint8_t>(v);
            r[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            break;
        case 24:
            r[3 * x] = static_cast<uint8_t>(v);
            r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            break;
        default:
            for (int i = 0; i < 4; ++i) r[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
    }
};

bool targetOf(SURFOBJ* pso, Target& t) {
    if (!pso) return false;
    t.so = pso;
    t.bits = bitsOf(pso->iBitmapFormat);
    t.width = pso->sizlBitmap.cx;
    t.height = pso->sizlBitmap.cy;
    return t.valid();
}

// A binary raster operation (1-16) of pen P over destination D.
ULONG rop2(ULONG code, ULONG p, ULONG d) {
    switch (code) {
    case 1: return 0;
    case 2: return ~(p | d);
    case 3: return ~p & d;
    case 4: return ~p;
    case 5: return p & ~d;
    case 6: return ~d;
    case 7: return p ^ d;
    case 8: return ~(p & d);
    case 9: return p & d;
    case 10: return ~(p ^ d);
    case 11: return d;
    case 12: return ~p | d;
    case 13: return p;
    case 14: return p | ~d;
    case 15: return p | d;
    case 16: return 0xFFFFFFFF;
    default: return p;
    }
}

// --- Halftone -------------------------------------------------------------------------------

// A 1-bit surface's index 0 is black and 1 white. Colours drawn into one
// (a translation into RGB or BGR values, or a direct-colour source without
// a translation) are halftoned: an ordered dither of their grey level over
// this 8 x 8 cell of thresholds, so a grey prints as the share of white
// dots its level asks for while black stays black and white stays white.
constexpr int kDitherSize = 8;
constexpr uint8_t kDitherCell[kDitherSize][kDitherSize] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr int kWhiteLevel = 255;
constexpr int kHalfLevel = 128;

// How the values a drawing call reads are meant: indices of the target's
// colours, or colours in one of the two byte orders.
enum class Values { Indices, Rgb, Bgr };

// Through a table, the translation's target type says what it gives.
// Without one the source's own values go through: colours only from a
// direct-colour source (24 or 32 bits, blue first unless the translation
// says otherwise).
Values valuesOf(XLATEOBJ* xlate, int sourceBits) {
    const bool table = xlate && xlate->pulXlate;
    if (!table && sourceBits < 24) return Values::Indices;
    if (xlate && xlate->iDstType == PAL_RGB) return Values::Rgb;
    if (xlate && xlate->iDstType == PAL_BGR) return Values::Bgr;
    return table ? Values::Indices : Values::Bgr;
}

// The grey level (0 black to 255 white) of a colour, by its luminance.
int greyOf(ULONG colour, Values order) {
    const ULONG low = colour & 0xFF, green = (colour >> 8) & 0xFF, high = (colour >> 16) & 0xFF;
    const ULONG red = order == Values::Rgb ? low : high, blue = order == Values::Rgb ? high : low;
    return static_cast<int>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

// The dot of the dither at device pixel (x, y), the cell anchored at
// `origin`: 1 (white) where the level passes the cell's threshold.
ULONG ditherDot(int level, LONG x, LONG y, POINTL origin) {
    const int64_t dx = int64_t{x} - origin.x, dy = int64_t{y} - origin.y;
    const auto px = static_cast<int>(((dx % kDitherSize) + kDitherSize) % kDitherSize);
    const auto py = static_cast<int>(((dy % kDitherSize) + kDitherSize) % kDitherSize);
    return level * kHalfLevel > (2 * kDitherCell[py][px] + 1) * kWhiteLevel ? 1u : 0u;
}

// A value as a 1-bit target takes it: indices as they are, colours
// dithered (or, without halftoning, the nearer of black and white).
ULONG oneBitValue(ULONG value, Values order, bool halftone, LONG x, LONG y, POINTL origin) {
    if (order == Values::Indices) return value;
    const int level = greyOf(value, order);
    if (!halftone) return level >= kHalfLevel ? 1u : 0u;
    return ditherDot(level, x, y, origin);
}

// --- Clip -----------------------------------------------------------------------------------

// The pieces of the surface a call may touch.
engine::RegionIndex regionOf(const Target& t, CLIPOBJ* pco) {
    const RECTL whole{0, 0, t.width, t.height};
    std::vector<RECTL> out;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        out.push_back(whole);
        return engine::RegionIndex(std::move(out));
    }
    for (RECTL r : engine::clipRectangles(pco)) {
        r.left = std::max(r.left, whole.left);
        r.top = std::max(r.top, whole.top);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        if (r.left < r.right && r.top < r.bottom) out.push_back(r);
    }
    return engine::RegionIndex(std::move(out));
}

// --- Brushes --------------------------------------------------------------------------------

// 8 x 8 hatch rows, first pixel in the high bit, 1 = line.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Division and remainder rounding down, for pixels left of or above the
// brush origin.
LONG floorDiv(LONG a, LONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
LONG floorMod(LONG a, LONG b) { return a - floorDiv(a, b) * b; }

// The dot of a grey hatch line at the brush-relative pixel (dx, dy) of a
// 1-bit target: 1 (white) where the level passes the threshold. The lines
// are one pixel wide and eight apart, each a row, a column or a diagonal
// of the 8 x 8 dither cell laid over the page, and that row or diagonal's
// eight thresholds would be every dot of every line: a light grey passing
// none of them printed no line at all. Instead each line is dithered along
// its own length: the thresholds of the 64 levels in bit-reversed order
// (each run of 64 pixels takes every level once, the lower ones spread
// evenly), each line starting 37 places on from the one before, so that
// the dots of neighbouring lines do not line up. A line keeps its grey.
ULONG hatchLineDot(int level, int style, LONG dx, LONG dy) {
    const LONG px = floorMod(dx, 8), py = floorMod(dy, 8);
    LONG along = dy, line = 0;
    const bool horizontal = style == HS_HORIZONTAL || (style == HS_CROSS && py == 4);
    if (horizontal) {
        along = dx;
        line = floorDiv(dy, 8);
    } else if (style == HS_VERTICAL || style == HS_CROSS) {
        line = floorDiv(dx, 8);
    } else if (style == HS_FDIAGONAL || (style == HS_DIAGCROSS && px == py)) {
        line = floorDiv(dx - dy, 8);
    } else {
        line = floorDiv(dx + dy, 8);
    }
    const auto place = static_cast<unsigned>(floorMod(along + 37 * line, 64));
    unsigned threshold = 0;
    for (int bit = 0; bit < 6; ++bit) threshold |= ((place >> bit) & 1u) << (5 - bit);
    return level * kHalfLevel > static_cast<int>(2 * threshold + 1) * kWhiteLevel ? 1u : 0u;
}

// The colour a brush gives at a pixel.
class Paint {
public:
    Paint(BRUSHOBJ* pbo, POINTL* origin, const Target& target) {
        if (origin) origin_ = *origin;
        oneBit_ = target.bits == 1;
        if (!pbo) return;
        if (pbo->iSolidColor != kNotSolid) {
            solid_ = pbo->iSolidColor;
            return;
        }
        ULONG hatch = 0;
        HSURF pattern = nullptr;
        XLATEOBJ* xlate = nullptr;
        if (!QVEng_BrushInfo(pbo, &hatch, &pattern, &xlate)) return;
        xlate_ = xlate;
        if (hatch < HS_DDI_MAX) {
            hatch_ = static_cast<int>(hatch);
            values_ = valuesOf(xlate_, 1);  // the hatch's two indices
            return;
        }
        if (pattern && (pattern_ = EngLockSurface(pattern)) != nullptr) {
            if (!targetOf(pattern_, patternTarget_)) {
                EngUnlockSurface(pattern_);
                pattern_ = nullptr;
            } else {
                values_ = valuesOf(xlate_, patternTarget_.bits);
                try {
                    if (oneBit_ && values_ != Values::Indices) ditherPattern();
                } catch (...) {
                    EngUnlockSurface(pattern_);
                    throw;
                }
            }
        }
    }
    ~Paint() {
        if (pattern_) EngUnlockSurface(pattern_);
    }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

    // The value the brush puts at a pixel of the target: a brush of colours
    // is halftoned into a 1-bit target, the dither anchored at the brush
    // origin (so the pieces of one drawing, in bands or not, join).
    ULONG at(LONG x, LONG y) const {
        if (!dots_.empty()) return dots_[static_cast<std::size_t>(floorMod(y - origin_.y, dotsHeight_)) * dotsWidth_ +
                                         static_cast<std::size_t>(floorMod(x - origin_.x, dotsWidth_))];
        const ULONG value = raw(x, y);
        if (!oneBit_) return value;
        if (hatch_ >= 0 && values_ != Values::Indices && onLine(x, y))
            return hatchLineDot(greyOf(value, values_), hatch_, x - origin_.x, y - origin_.y);
        return oneBitValue(value, values_, true, x, y, origin_);
    }

private:
    // Whether the hatch has a line at the pixel.
    bool onLine(LONG x, LONG y) const {
        const LONG px = floorMod(x - origin_.x, 8), py = floorMod(y - origin_.y, 8);
        return (kHatchRows[hatch_][py] >> (7 - px)) & 1;
    }

    ULONG raw(LONG x, LONG y) const {
        if (hatch_ >= 0) {
            const bool line = onLine(x, y);
            // The brush's translation names the line colour first, then the
            // background; without one the lines are black on white.
            return XLATEOBJ_iXlate(xlate_, line ? 0 : 1) | (xlate_ ? 0 : (line ? 0 : 0xFFFFFF));
        }
        if (pattern_) {
            const LONG w = patternTarget_.width, h = patternTarget_.height;
            const LONG px = ((x - origin_.x) % w + w) % w, py = ((y - origin_.y) % h + h) % h;
            return XLATEOBJ_iXlate(xlate_, patternTarget_.get(px, py));
        }
        return solid_;
    }

    // A pattern of colours into a 1-bit target, dithered once as a whole:
    // each dot as the cell's threshold at it takes its grey, then the dots
    // nearest their thresholds turned until the tile holds as many white
    // dots as its greys add up to. Dot by dot alone, a pattern whose greys
    // repeat with the cell's period (a ramp along its diagonals, eight
    // dots long) met the same thresholds with the same greys everywhere:
    // its dark pixels fell on high thresholds and the whole printed a
    // third lighter than its pixels' mean (or darker, the other way round).
    // A tile of one grey keeps the plain dither (the turning would move a
    // dot of a solid grey's cell at most). The dithered tile spans whole
    // cells where that stays small (its sides the least common multiples
    // of the pattern's and the cell's), so it is the plain dither with a
    // few dots turned; a larger one spans the pattern's own tile, the
    // cell laid from its corner. Anchored at the brush origin as the
    // pattern is: the bands of one drawing join.
    void ditherPattern() {
        const LONG w = patternTarget_.width, h = patternTarget_.height;
        std::vector<uint8_t> greys(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        bool one = true;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const auto grey = static_cast<uint8_t>(
                    greyOf(XLATEOBJ_iXlate(xlate_, patternTarget_.get(x, y)), values_));
                greys[static_cast<std::size_t>(y) * w + x] = grey;
                one = one && grey == greys[0];
            }
        if (one) return;
        const auto whole = [](LONG side) {
            LONG a = side, b = kDitherSize;
            while (b) {
                const LONG r = a % b;
                a = b;
                b = r;
            }
            const LONG multiple = side / a * kDitherSize;
            return multiple <= kMaxDitheredSide ? multiple : side;
        };
        const LONG width = whole(w), height = whole(h);
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<uint8_t> dots(count);
        // How far each dot's grey lies from its threshold (in the units of
        // ditherDot's comparison), the sign saying which way it went.
        std::vector<int32_t> margins(count);
        uint64_t sum = 0, white = 0;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const int grey = greys[static_cast<std::size_t>(y % h) * w + x % w];
                const int threshold = kDitherCell[y % kDitherSize][x % kDitherSize];
                const int margin = grey * kHalfLevel - (2 * threshold + 1) * kWhiteLevel;
                // Black and white pixels keep their dots.
                margins[i] = grey == 0 || grey == kWhiteLevel ? kKept : margin;
                dots[i] = margin > 0 ? 1 : 0;
                sum += static_cast<uint64_t>(grey);
                white += dots[i];
            }
        const uint64_t want = (sum + kWhiteLevel / 2) / kWhiteLevel;
        if (white != want) {
            // The dots that may turn: white ones (but for white pixels) when
            // there are too many, black ones (but for black pixels) when too
            // few; those nearest their thresholds first, ties spread evenly
            // over the tile.
            const bool darken = white > want;
            uint64_t need = darken ? white - want : want - white;
            const auto keyOf = [&](std::size_t i) -> int32_t {
                const int32_t m = margins[i];
                if (m == kKept || dots[i] != (darken ? 1 : 0)) return -1;
                return darken ? m : -m;
            };
            std::vector<uint64_t> histogram(kMarginSpan + 1, 0);
            for (std::size_t i = 0; i < count; ++i)
                if (const int32_t key = keyOf(i); key >= 0) ++histogram[static_cast<std::size_t>(key)];
            std::size_t cut = 0;
            uint64_t below = 0;
            while (cut < histogram.size() && below + histogram[cut] < need) below += histogram[cut++];
            const uint64_t tied = cut < histogram.size() ? histogram[cut] : 0, fromTied = need - below;
            uint64_t seen = 0;
            for (std::size_t i = 0; i < count && need; ++i) {
                const int32_t key = keyOf(i);
                if (key < 0 || static_cast<std::size_t>(key) > cut) continue;
                if (static_cast<std::size_t>(key) == cut) {
                    const uint64_t j = seen++;
                    if ((j + 1) * fromTied / tied == j * fromTied / tied) continue;
                }
                dots[i] ^= 1;
                --need;
            }
        }
        dots_ = std::move(dots);
        dotsWidth_ = width;
        dotsHeight_ = height;
    }

    // The largest side of a tile dithered over whole cells.
    static constexpr LONG kMaxDitheredSide = 1024;
    // The largest size of a margin (ditherDot's comparison, either way),
    // and the mark of a dot that never turns.
    static constexpr int32_t kMarginSpan = (2 * (kDitherSize * kDitherSize - 1) + 1) * kWhiteLevel;
    static constexpr int32_t kKept = std::numeric_limits<int32_t>::min();

    std::vector<uint8_t> dots_;  // the dithered tile, when there is one
    LONG dotsWidth_ = 0, dotsHeight_ = 0;
    POINTL origin_{0, 0};
    bool oneBit_ = false;
    Values values_ = Values::Indices;
    ULONG solid_ = 0;
    int hatch_ = -1;
    XLATEOBJ* xlate_ = nullptr;
    SURFOBJ* pattern_ = nullptr;
    Target patternTarget_;
};

// Puts one pixel of the paint through the mix, inside the region.
void plot(const Target& t, const engine::RegionIndex& region, const Paint& paint, ULONG mix, LONG x, LONG y) {
    if (region.contains(x, y)) t.set(x, y, rop2(mix & 0xFF, paint.at(x, y), t.get(x, y)));
}

void span(const Target& t, const engine::RegionIndex& region, const Paint& paint, ULONG mix, LONG y, LONG x0,
          LONG x1) {
    region.row(y, x0, x1, [&](LONG a, LONG b) {
        for (LONG x = a; x < b; ++x) t.set(x, y, rop2(mix & 0xFF, paint.at(x, y), t.get(x, y)));
    });
}

// --- Outlines -------------------------------------------------------------------------------

struct Polyline {
    std::vector<POINTFIX> points;
    bool closed = false;
};

// The path's figures with curves flattened.
std::vector<Polyline> figuresOf(PATHOBJ* ppo) {
    std::vector<Polyline> figures;
    if (!ppo) return figures;
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        if (!pd.count || !pd.pptfx) continue;
        if ((pd.flags & PD_BEGINSUBPATH) || figures.empty()) figures.emplace_back();
        Polyline& f = figures.back();
        ULONG i = 0;
        if (pd.flags & PD_BEZIERS) {
            if (f.points.empty()) f.points.push_back(pd.pptfx[i++]);
            for (; i + 3 <= pd.count; i += 3) engine::flattenBezier(f.points.back(), pd.pptfx + i, f.points);
        } else {
            f.points.insert(f.points.end(), pd.pptfx, pd.pptfx + pd.count);
        }
        if (pd.flags & PD_CLOSEFIGURE) f.closed = true;
    } while (more);
    return figures;
}

FT_Library library() {
    static std::once_flag once;
    static FT_Library lib = nullptr;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    });
    return lib;
}

// A FreeType outline of line figures (points in 26.6), closed or not.
struct Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline{};

    bool build(const std::vector<Polyline>& figures) {
        for (const Polyline& f : figures) {
            if (f.points.empty()) continue;
            for (const POINTFIX& p : f.points) {
                points.push_back(FT_Vector{static_cast<FT_Pos>(p.x) * kFixToSixSix, static_cast<FT_Pos>(p.y) * kFixToSixSix});
                tags.push_back(FT_CURVE_TAG_ON);
            }
            if (points.size() > 32767) return false;
            contours.push_back(static_cast<short>(points.size() - 1));
        }
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(contours.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = contours.data();
        outline.flags = FT_OUTLINE_NONE;
        return true;
    }
};

// How often the outline rasterizer gave up on a box and it was halved, and
// how often a box it gave up on at the narrowest went to the run rasterizer
// instead (QVEng_OutlineRasterizerCounts).
std::atomic<uint64_t> g_outlineHalvings{0};
std::atomic<uint64_t> g_outlineRunFallbacks{0};

// The outline's contours as closed polylines in 28.4 for the run
// rasterizer, its y mirrored back (the outline is mirrored for FreeType's
// rasterizer, whose y runs up), curves cut into kCurvePieces lines. False
// when a point lies beyond what a POINTFIX holds.
constexpr int kCurvePieces = 16;
bool outlineFigures(const FT_Outline& outline, std::vector<std::vector<POINTFIX>>& figures) {
    struct Walk {
        std::vector<std::vector<POINTFIX>>* figures;
        FT_Vector at{};
        bool fits = true;
        void add(FT_Pos x, FT_Pos y) {
            // 26.6 to 28.4, y mirrored back; floor as the shift does.
            const int64_t fx = x >> 2, fy = (-y) >> 2;
            if (fx < INT32_MIN || fx > INT32_MAX || fy < INT32_MIN || fy > INT32_MAX) fits = false;
            figures->back().push_back(POINTFIX{static_cast<FIX>(fx), static_cast<FIX>(fy)});
        }
        static int move(const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            w->figures->emplace_back();
            w->add(to->x, to->y);
            w->at = *to;
            return 0;
        }
        static int line(const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            w->add(to->x, to->y);
            w->at = *to;
            return 0;
        }
        static int conic(const FT_Vector* c, const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            const double x0 = w->at.x, y0 = w->at.y;
            for (int i = 1; i <= kCurvePieces; ++i) {
                const double t = double(i) / kCurvePieces, u = 1 - t;
                w->add(std::llround(u * u * x0 + 2 * u * t * c->x + t * t * to->x),
                       std::llround(u * u * y0 + 2 * u * t * c->y + t * t * to->y));
            }
            w->at = *to;
            return 0;
        }
        static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* w = static_cast<Walk*>(user);
            const double x0 = w->at.x, y0 = w->at.y;
            for (int i = 1; i <= kCurvePieces; ++i) {
                const double t = double(i) / kCurvePieces, u = 1 - t;
                w->add(std::llround(u * u * u * x0 + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x),
                       std::llround(u * u * u * y0 + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y));
            }
            w->at = *to;
            return 0;
        }
    };
    Walk walk{&figures};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Walk::move;
    funcs.line_to = &Walk::line;
    funcs.conic_to = &Walk::conic;
    funcs.cubic_to = &Walk::cubic;
    FT_Outline copy = outline;
    if (FT_Outline_Decompose(&copy, &funcs, &walk) != 0) return false;
    return walk.fits;
}

// Calls `inside` (y, x from, x to) for the runs of device pixels at least
// half covered by the outline, rows from clipTop to clipBottom and columns
// from clipLeft to clipRight. False when some of them could not be found
// (nothing of that part drawn): the caller's drawing failed.
template <class Inside>
bool rasterize(FT_Outline& outline, bool evenOdd, LONG clipLeft, LONG clipTop, LONG clipRight, LONG clipBottom,
               Inside&& inside) {
    if (outline.n_points == 0) return true;
    FT_Library lib = library();
    if (!lib) return false;
    if (evenOdd) outline.flags |= FT_OUTLINE_EVEN_ODD_FILL;
    // The rasterizer's y runs up; ours runs down: mirror and mirror back.
    for (short i = 0; i < outline.n_points; ++i) outline.points[i].y = -outline.points[i].y;
    outline.flags |= FT_OUTLINE_REVERSE_FILL;
    // Runs are kept until the rasterizer has drawn the whole box: one that
    // gives up part way must not hand any on twice.
    struct Run {
        LONG y, x0, x1;
    };
    struct Collect {
        std::vector<Run> runs;
        static void run(int y, int count, const FT_Span* spans, void* user) {
            auto* c = static_cast<Collect*>(user);
            for (int i = 0; i < count; ++i) {
                if (spans[i].coverage < kCoverageInside) continue;
                // Row y (counted up) covers device row -y-1.
                c->runs.push_back({static_cast<LONG>(-y - 1), static_cast<LONG>(spans[i].x),
                                   static_cast<LONG>(spans[i].x + spans[i].len)});
            }
        }
    };
    Collect collect;
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &Collect::run;
    params.user = &collect;
    // The outline's figures for the run rasterizer, made once when needed.
    std::vector<std::vector<POINTFIX>> figures;
    bool figuresMade = false, figuresFit = false;
    // The rasterizer works in a pool of its own: an edge running nearly
    // along a row across a wide figure can fill it even one row at a time,
    // and the rasterizer then gives up (a whole fill or clip lost).
    // Narrower columns of the box take fewer of its cells: the box is
    // halved across until each part renders. A column it still gives up on
    // (an outline reaching beyond what it takes) goes to the engine's run
    // rasterizer, which fills take: the same rule of half-covered pixels,
    // the curves cut into lines.
    std::function<bool(LONG, LONG)> render = [&](LONG left, LONG right) -> bool {
        collect.runs.clear();
        params.clip_box = FT_BBox{left, -clipBottom, right, -clipTop};
        if (FT_Outline_Render(lib, &outline, &params) == 0) {
            for (const Run& r : collect.runs) inside(r.y, r.x0, r.x1);
            return true;
        }
        if (right - left > 8) {
            ++g_outlineHalvings;
            const LONG middle = left + (right - left) / 2;
            const bool first = render(left, middle);
            return render(middle, right) && first;
        }
        ++g_outlineRunFallbacks;
        if (!figuresMade) {
            figuresMade = true;
            figuresFit = outlineFigures(outline, figures);
        }
        if (!figuresFit) return false;
        const engine::RegionStatus status = engine::pathRuns(
            figures, evenOdd, RECTL{left, clipTop, right, clipBottom},
            [&](LONG y, const std::vector<std::pair<LONG, LONG>>& runs) {
                for (const auto& [x0, x1] : runs) inside(y, x0, x1);
                return true;
            });
        return status == engine::RegionStatus::Made;
    };
    return render(clipLeft, clipRight);
}

// Renders a FreeType outline with the paint: pixels at least half covered.
bool renderOutline(FT_Outline& outline, bool evenOdd, const Target& t, const engine::RegionIndex& region,
                   const Paint& paint, ULONG mix) {
    if (region.empty()) return true;
    // Only the rows and columns the clip leaves: a driver drawing a page in
    // bands draws a figure once for each rectangle of a clip, and the
    // whole surface each time cost the square of the clip's size.
    const RECTL& b = region.bounds();
    return rasterize(outline, evenOdd, std::max<LONG>(b.left, 0), std::max<LONG>(b.top, 0), std::min(b.right, t.width),
              std::min(b.bottom, t.height),
              [&](LONG y, LONG x0, LONG x1) { span(t, region, paint, mix, y, x0, x1); });
}

// A fill's pixels, as the outline rasterizer takes them, found row by row
// (the rasterizer walked every edge whole for each band of its own, and a
// driver drawing in bands fills a figure once for each rectangle of a
// clip): only the rows and columns the clip leaves.
bool fill(const Target& t, const std::vector<Polyline>& figures, const engine::RegionIndex& region, const Paint& paint,
          ULONG mix, bool evenOdd) {
    if (region.empty()) return true;
    std::vector<std::vector<POINTFIX>> points;
    for (const Polyline& f : figures) points.push_back(f.points);
    const RECTL& b = region.bounds();
    const RECTL window{std::max<LONG>(b.left, 0), std::max<LONG>(b.top, 0), std::min(b.right, t.width),
                       std::min(b.bottom, t.height)};
    return engine::pathRuns(points, evenOdd, window, [&](LONG y, const std::vector<std::pair<LONG, LONG>>& runs) {
               for (const auto& [x0, x1] : runs) span(t, region, paint, mix, y, x0, x1);
               return true;
           }) == engine::RegionStatus::Made;
}

// --- Lines ----------------------------------------------------------------------------------

// A one-pixel line from a to b (28.4, rounded to pixels), the last pixel
// left out so joined lines do not mix twice.
void cosmeticLine(const Target& t, const engine::RegionIndex& region, const Paint& paint, ULONG mix, POINTFIX a,
                  POINTFIX b, bool last) {
    LONG x0 = (a.x + 8) >> 4, y0 = (a.y + 8) >> 4, x1 = (b.x + 8) >> 4, y1 = (b.y + 8) >> 4;
    const LONG dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const LONG sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    LONG err = dx + dy;
    for (;;) {
        const bool end = x0 == x1 && y0 == y1;
        if (!end || last) plot(t, region, paint, mix, x0, y0);
        if (end) break;
        const LONG e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Cuts the figures into the dashes of a style (lengths in pixels; the
// first a dash, or a gap with a start gap).
std::vector<Polyline> dashed(const std::vector<Polyline>& figures, const std::vector<double>& style, bool startGap) {
    double total = 0;
    for (double s : style) total += s;
    if (style.empty() || total <= 0) return figures;
    std::vector<Polyline> out;
    for (const Polyline& f : figures) {
        std::vector<POINTFIX> pts = f.points;
        if (f.closed && pts.size() > 1) pts.push_back(pts.front());
        std::size_t index = 0;
        double left = style[0];
        bool on = !startGap;
        Polyline current;
        if (on && !pts.empty()) current.points.push_back(pts.front());
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            double ax = pts[i].x, ay = pts[i].y;
            const double bx = pts[i + 1].x, by = pts[i + 1].y;
            double length = std::hypot(bx - ax, by - ay) / 16.0;
            while (length > 0) {
                const double step = std::min(left, length);
                const double t = step / length;
                ax += (bx - ax) * t;
                ay += (by - ay) * t;
                length -= step;
                left -= step;
                const POINTFIX here{static_cast<FIX>(std::lround(ax)), static_cast<FIX>(std::lround(ay))};
                if (on) current.points.push_back(here);
                if (left <= 0) {
                    if (on && current.points.size() > 1) out.push_back(current);
                    current.points.clear();
                    on = !on;
                    index = (index + 1) % style.size();
                    left = style[index] > 0 ? style[index] : 1;
                    if (on) current.points.push_back(here);
                }
            }
        }
        if (on && current.points.size() > 1) out.push_back(current);
    }
    return out;
}

bool strokeGeometric(const Target& t, const std::vector<Polyline>& figures, const engine::RegionIndex& region,
                     const Paint& paint, ULONG mix, const LINEATTRS& line) {
    FT_Library lib = library();
    if (!lib) return false;
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(lib, &stroker) != 0) return false;
    const double width = std::max(1.0f, line.elWidth.e);
    FT_Stroker_LineCap cap = FT_STROKER_LINECAP_BUTT;
    if (line.iEndCap == ENDCAP_ROUND) cap = FT_STROKER_LINECAP_ROUND;
    else if (line.iEndCap == ENDCAP_SQUARE) cap = FT_STROKER_LINECAP_SQUARE;
    FT_Stroker_LineJoin join = FT_STROKER_LINEJOIN_ROUND;
    if (line.iJoin == JOIN_BEVEL) join = FT_STROKER_LINEJOIN_BEVEL;
    else if (line.iJoin == JOIN_MITER) join = FT_STROKER_LINEJOIN_MITER_FIXED;
    const FT_Fixed limit = static_cast<FT_Fixed>(std::max(1.0f, line.eMiterLimit) * 65536.0f);
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(width * 32.0), cap, join, limit);
    bool ok = true;
    for (const Polyline& f : figures) {
        if (f.points.size() < 2) continue;
        Outline o;
        if (!o.build({f})) {
            ok = false;
            break;
        }
        if (!f.closed) {
            // An open contour: the stroker caps its ends.
            o.outline.n_contours = 1;
        }
        // A figure of one point (a dash cut to a point, a line of no length) has no
        // direction to stroke or cap it by: FreeType's stroker fails on it
        // (it crashed), and it draws nothing.
        const bool length = std::any_of(o.points.begin() + 1, o.points.end(), [&](const FT_Vector& v) {
            return v.x != o.points[0].x || v.y != o.points[0].y;
        });
        if (!length) continue;
        FT_Stroker_Rewind(stroker);
        if (FT_Stroker_BeginSubPath(stroker, &o.points[0], f.closed ? 0 : 1) != 0) continue;
        for (std::size_t i = 1; i < o.points.size(); ++i)
            if (o.points[i].x != o.points[i - 1].x || o.points[i].y != o.points[i - 1].y)
                FT_Stroker_LineTo(stroker, &o.points[i]);
        FT_Stroker_EndSubPath(stroker);
        FT_UInt points = 0, contours = 0;
        if (FT_Stroker_GetCounts(stroker, &points, &contours) != 0 || points == 0) continue;
        std::vector<FT_Vector> vp(points);
        std::vector<char> vt(points);
        std::vector<short> vc(contours);
        FT_Outline out{};
        out.points = vp.data();
        out.tags = vt.data();
        out.contours = vc.data();
        out.n_points = 0;
        out.n_contours = 0;
        FT_Stroker_Export(stroker, &out);
        for (short i = 0; i < out.n_points; ++i) {
            out.points[i].x += kStrokeCentreShift;
            out.points[i].y += kStrokeCentreShift;
        }
        // A part the rasterizers could not draw fails the stroke (the rest
        // is still drawn).
        if (!renderOutline(out, false, t, region, paint, mix)) ok = false;
    }
    FT_Stroker_Done(stroker);
    return ok;
}

bool stroke(const Target& t, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* origin, LINEATTRS* pla, MIX mix) {
    Paint paint(pbo, origin, t);
    const engine::RegionIndex region = regionOf(t, pco);
    std::vector<Polyline> figures = figuresOf(ppo);
    LINEATTRS line{};
    if (pla) line = *pla;
    const bool geometric = (line.fl & LA_GEOMETRIC) != 0;
    std::vector<double> style;
    if (line.fl & LA_ALTERNATE) {
        style = {1.0, 1.0};
    } else if (line.pstyle && line.cstyle) {
        // A cosmetic style counts in style units, which the device's style
        // step turns into pixels; a geometric one in pixels.
        const double unit = geometric ? 1.0 : engine::styleUnitPixels(t.so);
        for (ULONG i = 0; i < line.cstyle && i < 1024; ++i)
            style.push_back(geometric ? static_cast<double>(line.pstyle[i].e)
                                      : static_cast<double>(line.pstyle[i].l) * unit);
    }
    const bool styled = !style.empty();
    if (styled) figures = dashed(figures, style, (line.fl & LA_STARTGAP) != 0);
    if (geometric) return strokeGeometric(t, figures, region, paint, mix, line);
    for (const Polyline& f : figures) {
        std::vector<POINTFIX> pts = f.points;
        if (f.closed && pts.size() > 1) pts.push_back(pts.front());
        if (pts.size() == 1) cosmeticLine(t, region, paint, mix, pts[0], pts[0], true);
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            cosmeticLine(t, region, paint, mix, pts[i], pts[i + 1], !styled && !f.closed && i + 2 == pts.size());
    }
    return true;
}

}  // namespace

namespace engine {

ULONG patternColour(BRUSHOBJ* pbo) {
    ULONG hatch = 0;
    HSURF pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    if (!pbo || !QVEng_BrushInfo(pbo, &hatch, &pattern, &xlate) || hatch < HS_DDI_MAX || !pattern) return kNotSolid;
    SURFOBJ* bits = EngLockSurface(pattern);
    if (!bits) return kNotSolid;
    Target t;
    ULONG colour = kNotSolid;
    const Values values = targetOf(bits, t) ? valuesOf(xlate, t.bits) : Values::Indices;
    if (values != Values::Indices) {
        bool one = true;
        for (LONG y = 0; one && y < t.height; ++y) {
            for (LONG x = 0; one && x < t.width; ++x) {
                const ULONG value = XLATEOBJ_iXlate(xlate, t.get(x, y)) & 0xFFFFFF;
                if (colour == kNotSolid) colour = value;
                one = value == colour;
            }
        }
        if (!one) colour = kNotSolid;
        // Red in the high byte, as a colour goes between engine and driver.
        if (colour != kNotSolid && values == Values::Rgb)
            colour = (colour & 0x00FF00) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
    }
    EngUnlockSurface(bits);
    return colour;
}

}  // namespace engine

extern "C" void QVEng_OutlineRasterizerCounts(uint64_t* halvings, uint64_t* runFallbacks) {
    if (halvings) *halvings = g_outlineHalvings.load();
    if (runFallbacks) *runFallbacks = g_outlineRunFallbacks.load();
}

extern "C" BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    Target t;
    if (!targetOf(pso, t)) return FALSE;
    RECTL r = prcl ? *prcl : RECTL{0, 0, t.width, t.height};
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min(r.right, t.width);
    r.bottom = std::min(r.bottom, t.height);
    if (r.left >= r.right || r.top >= r.bottom) return TRUE;
    // The first row pixel by pixel; the others copy its whole bytes and set
    // only the pixels that share a byte with the outside (a band of a page
    // printed large is erased every band: tens of megabytes).
    for (LONG x = r.left; x < r.right; ++x) t.set(x, r.top, iColor);
    const int64_t wholeFrom = (int64_t{r.left} * t.bits + 7) / 8, wholeTo = int64_t{r.right} * t.bits / 8;
    for (LONG y = r.top + 1; y < r.bottom; ++y) {
        if (wholeTo <= wholeFrom) {
            for (LONG x = r.left; x < r.right; ++x) t.set(x, y, iColor);
            continue;
        }
        std::memcpy(t.row(y) + wholeFrom, t.row(r.top) + wholeFrom, static_cast<std::size_t>(wholeTo - wholeFrom));
        for (LONG x = r.left; x < r.right && int64_t{x} * t.bits < wholeFrom * 8; ++x) t.set(x, y, iColor);
        for (LONG x = r.right - 1; x >= r.left && (int64_t{x} + 1) * t.bits > wholeTo * 8; --x) t.set(x, y, iColor);
    }
    engine::markChanged(pso);
    return TRUE;
}

bool engine::fillPathAt(SURFOBJ* pso, PATHOBJ* ppo, POINTL offset, CLIPOBJ* pco, BRUSHOBJ* pbo,
                        POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    Target t;
    if (!targetOf(pso, t) || !ppo) return false;
    engine::markChanged(pso);
    try {
        Paint paint(pbo, pptlBrushOrg, t);
        std::vector<Polyline> figures = figuresOf(ppo);
        const int64_t dx = int64_t{offset.x} * 16, dy = int64_t{offset.y} * 16;
        for (Polyline& f : figures) {
            f.closed = true;  // a fill closes every figure
            if (!dx && !dy) continue;
            for (POINTFIX& p : f.points) {
                const int64_t x = p.x + dx, y = p.y + dy;
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return true;
                p = POINTFIX{static_cast<FIX>(x), static_cast<FIX>(y)};
            }
        }
        return fill(t, figures, regionOf(t, pco), paint, mix, !(flOptions & FP_WINDINGMODE));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

extern "C" BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                            FLONG flOptions) {
    return engine::fillPathAt(pso, ppo, POINTL{0, 0}, pco, pbo, pptlBrushOrg, mix, flOptions) ? TRUE : FALSE;
}

extern "C" BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* /*pxo*/, BRUSHOBJ* pbo,
                              POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    Target t;
    if (!targetOf(pso, t) || !ppo) return FALSE;
    engine::markChanged(pso);
    try {
        return stroke(t, ppo, pco, pbo, pptlBrushOrg, plineattrs, mix) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

extern "C" BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                     LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                     FLONG flOptions) {
    if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
    return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

extern "C" BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    Target t;
    if (!targetOf(pso, t)) return FALSE;
    engine::markChanged(pso);
    try {
        Paint paint(pbo, pptlBrushOrg, t);
        const engine::RegionIndex region = regionOf(t, pco);
        // Each rectangle painted whole, those that overlap as often as they do.
        for (const RECTL& r : region.rectangles())
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) t.set(x, y, rop2(mix & 0xFF, paint.at(x, y), t.get(x, y)));
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

namespace {

// The ternary raster operation of pattern, source and destination, bit by
// bit over a pixel value.
ULONG rop3(uint8_t code, ULONG p, ULONG s, ULONG d) {
    ULONG result = 0;
    for (int index = 0; index < 8; ++index) {
        if (!((code >> index) & 1)) continue;
        const ULONG pp = (index & 4) ? p : ~p;
        const ULONG ss = (index & 2) ? s : ~s;
        const ULONG dd = (index & 1) ? d : ~d;
        result |= pp & ss & dd;
    }
    return result;
}

}  // namespace

extern "C" BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) {
    Target t, source, mask;
    if (!targetOf(psoTrg, t) || !prclTrg) return FALSE;
    SURFOBJ expanded;
    std::vector<uint8_t> expandedPixels;
    if (psoSrc && (psoSrc->iBitmapFormat == BMF_4RLE || psoSrc->iBitmapFormat == BMF_8RLE)) {
        if (!engine::expandRunLength(psoSrc, expanded, expandedPixels)) return FALSE;
        psoSrc = &expanded;
    }
    engine::markChanged(psoTrg);
    const bool hasSource = psoSrc != nullptr;
    if (hasSource && !targetOf(psoSrc, source)) return FALSE;
    const bool hasMask = psoMask != nullptr;
    if (hasMask && (!targetOf(psoMask, mask) || mask.bits != 1)) return FALSE;
    try {
        Paint paint(pbo, pptlBrush, t);
        const engine::RegionIndex region = regionOf(t, pco);
        const POINTL from = pptlSrc ? *pptlSrc : POINTL{0, 0};
        const POINTL maskFrom = pptlMask ? *pptlMask : POINTL{0, 0};
        const RECTL& clipped = region.bounds();
        const LONG top = std::max({prclTrg->top, LONG{0}, clipped.top});
        const LONG bottom = std::min({prclTrg->bottom, t.height, clipped.bottom});
        const LONG left = std::max<LONG>(prclTrg->left, 0), right = std::min(prclTrg->right, t.width);
        // Colours of the source are halftoned into a 1-bit target, the dither
        // anchored at the target's origin.
        const Values sourceValues = hasSource && t.bits == 1 ? valuesOf(pxlo, source.bits) : Values::Indices;
        const uint8_t foreground = static_cast<uint8_t>(rop4 & 0xFF);
        const uint8_t background = static_cast<uint8_t>((rop4 >> 8) & 0xFF);
        // Only the clip's runs of each row are walked: a clip of many
        // rectangles costs the pixels it lets through, not the target's.
        for (LONG y = top; y < bottom; ++y) {
            region.spans(y, left, right, [&](LONG runStart, LONG runEnd) {
                for (LONG x = runStart; x < runEnd; ++x) {
                    ULONG s = 0;
                    if (hasSource) {
                        const LONG sx = from.x + (x - prclTrg->left), sy = from.y + (y - prclTrg->top);
                        // Source pixels outside the source are left alone.
                        if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
                        s = XLATEOBJ_iXlate(pxlo, source.get(sx, sy));
                        if (sourceValues != Values::Indices) s = oneBitValue(s, sourceValues, true, x, y, POINTL{0, 0});
                    }
                    uint8_t code = foreground;
                    if (hasMask) {
                        const LONG mx = maskFrom.x + (x - prclTrg->left), my = maskFrom.y + (y - prclTrg->top);
                        const bool set = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height && mask.get(mx, my);
                        code = set ? foreground : background;
                    }
                    t.set(x, y, rop3(code, paint.at(x, y), s, t.get(x, y)));
                }
            });
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

extern "C" BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            POINTL* pptlSrc) {
    if (!psoSrc) return FALSE;
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

extern "C" BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* /*psoMask*/, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                              POINTL* /*pptlMask*/, ULONG iMode) {
    Target t, source;
    SURFOBJ expanded;
    std::vector<uint8_t> expandedPixels;
    if (psoSrc && (psoSrc->iBitmapFormat == BMF_4RLE || psoSrc->iBitmapFormat == BMF_8RLE)) {
        if (!engine::expandRunLength(psoSrc, expanded, expandedPixels)) return FALSE;
        psoSrc = &expanded;
    }
    if (!targetOf(psoDest, t) || !targetOf(psoSrc, source) || !prclDest || !prclSrc) return FALSE;
    engine::markChanged(psoDest);
    // A destination given right to left or bottom to top turns the
    // source over on that axis: the rectangle itself is the ordered one.
    const bool flipX = prclDest->right < prclDest->left, flipY = prclDest->bottom < prclDest->top;
    const LONG destLeft = std::min(prclDest->left, prclDest->right), destRight = std::max(prclDest->left, prclDest->right);
    const LONG destTop = std::min(prclDest->top, prclDest->bottom), destBottom = std::max(prclDest->top, prclDest->bottom);
    const LONG dw = destRight - destLeft, dh = destBottom - destTop;
    const LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
    try {
        const engine::RegionIndex region = regionOf(t, pco);
        // Colours into a 1-bit target: halftoned in the halftone mode (the
        // dither anchored at the halftone origin), else the nearer of black
        // and white.
        const Values values = t.bits == 1 ? valuesOf(pxlo, source.bits) : Values::Indices;
        const bool halftone = iMode == HALFTONE;
        const POINTL halftoneOrigin = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
        const RECTL& clipped = region.bounds();
        const LONG top = std::max({destTop, LONG{0}, clipped.top});
        const LONG bottom = std::min({destBottom, t.height, clipped.bottom});
        const LONG left = std::max<LONG>(destLeft, 0), right = std::min(destRight, t.width);
        for (LONG y = top; y < bottom; ++y) {
            const LONG along = flipY ? destBottom - 1 - y : y - destTop;
            const LONG sy = prclSrc->top + static_cast<LONG>(int64_t(along) * sh / dh);
            if (sy < 0 || sy >= source.height) continue;
            region.spans(y, left, right, [&](LONG runStart, LONG runEnd) {
                for (LONG x = runStart; x < runEnd; ++x) {
                    const LONG across = flipX ? destRight - 1 - x : x - destLeft;
                    const LONG sx = prclSrc->left + static_cast<LONG>(int64_t(across) * sw / dw);
                    if (sx < 0 || sx >= source.width) continue;
                    const ULONG v = XLATEOBJ_iXlate(pxlo, source.get(sx, sy));
                    t.set(x, y, oneBitValue(v, values, halftone, x, y, halftoneOrigin));
                }
            });
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// The region inside a path, as the engine makes a clip path a clip region:
// the pixels a fill of the path draws (at least half covered), rows alike
// joined into rectangles; only what lies within the bounds, when given.
extern "C" int QVEng_SetClipPathWithin(CLIPOBJ* pco, PATHOBJ* ppo, BOOL winding, const RECTL* bounds, ULONG limit) {
    if (!pco || !ppo) return 0;
    try {
        std::vector<std::vector<POINTFIX>> figures;
        for (Polyline& f : figuresOf(ppo)) figures.push_back(std::move(f.points));
        const LONG far = std::numeric_limits<LONG>::max();
        const RECTL window = bounds ? *bounds : RECTL{-far, -far, far, far};
        std::vector<RECTL> rects;
        switch (engine::pathRegion(figures, !winding, window, limit, rects)) {
        case engine::RegionStatus::Made: break;
        case engine::RegionStatus::TooComplex: return -1;
        case engine::RegionStatus::OutOfRange: return 0;
        }
        return engine::setClipRegion(pco, std::move(rects)) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

extern "C" int QVEng_SetClipPath(CLIPOBJ* pco, PATHOBJ* ppo, BOOL winding) {
    return QVEng_SetClipPathWithin(pco, ppo, winding, nullptr, 0) == 1 ? 1 : 0;
}
