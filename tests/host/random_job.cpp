#include "random_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>

#include "sheet_model.h"
#include "support/png_gray.h"

namespace randomjob {

namespace {

using qvtest::Area;
using qvtest::DotBox;
using qvtest::Figure;
using qvtest::Point;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDotsPerInch = 600;
constexpr double kPaperMargin = 150;  // the quarter inch between the paper's edges and the imageable area
constexpr double kGap = 160;          // between slots: nothing drawn there

// Lines of text in each script, cut to the room a row gives.
const char* const kLatin[] = {"Hamburgefonstiv gjpqy 0123", "The quick brown fox jumps", "WAVE kerning Tj fi ffl"};
const char* const kGreek[] = {"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03b1\u03b2\u03b3\u03b4\u03b5",
                              "\u03a9\u03c9 \u03a3\u03c3\u03c2 \u03a6\u03c6"};
const char* const kCyrillic[] = {"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451",
                                 "\u0416\u0443\u0440\u043d\u0430\u043b \u042f\u044f"};
const char* const kCjk[] = {"\u4e2d\u6587\u5b57\u9ad4\u6e2c\u8a66", "\u65e5\u672c\u8a9e\u306e\u6587\u5b57"};
const char* const kBeyond[] = {"Math \U0001d400\U0001d401\U0001d402 \U0001d538"};

// The names the PostScript printers print in their own fonts: the stand-in
// names and the faces they stand for.
const char* const kStandIns[] = {"Helvetica",       "Times",           "Courier",          "Arial", "Times New Roman",
                                 "Courier New",     "Liberation Sans", "Liberation Serif", "Liberation Mono"};

const char* const kHatches[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};

// Pattern brushes: sizes (whole ramps of eight, and sizes that cut the
// ramp, whose tiles' rows and columns differ) and depths, 1 bit twice as
// often (its lines print crisp: the way they run is held).
const int kPatternSizes[][2] = {{8, 8}, {16, 16}, {32, 8}, {8, 24}, {64, 64}, {7, 9}, {3, 5}, {48, 20}};
const int kPatternBits[] = {1, 1, 4, 8, 24, 32};
// The share of the hatch slots that draw a pattern instead.
constexpr double kPatternChance = 0.4;
// Mixed into a job's seed for the numbers that choose its patterns: chosen
// so that the jobs of the page oracle's fixed rows, found before jobs drew
// patterns, keep the drawings their rows hold (no hatch of theirs turns
// into a pattern).
constexpr uint32_t kPatternSalt = 2;

// Colours that print apart from one another and from white.
const Colour kColours[] = {{200, 30, 30},  {30, 140, 40}, {20, 60, 200}, {230, 160, 20}, {120, 40, 140},
                           {0, 150, 170},  {90, 90, 90},  {160, 100, 60}, {0, 0, 0},     {250, 200, 40}};

class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    int range(int from, int to) { return std::uniform_int_distribution<int>(from, to)(engine_); }
    // An even number of dots in [from, to]: coordinates halve exactly at 300 dpi.
    double even(double from, double to) { return 2.0 * range(static_cast<int>(from / 2), static_cast<int>(to / 2)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[static_cast<std::size_t>(range(0, static_cast<int>(N) - 1))];
    }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(range(0, static_cast<int>(items.size()) - 1))];
    }
    std::mt19937& engine() { return engine_; }

private:
    std::mt19937 engine_;
};

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// --- Image files ---------------------------------------------------------------------------


// An image of blocks, each one colour: what it holds and its file.
struct BlockImage {
    std::string name;
    int bits = 8;              // 1, 4, 8 or 24
    int columns = 0, rows = 0;  // blocks across and down
    int block = 0;              // source pixels a block's side
    std::vector<Colour> blocks;  // row after row
    int width() const { return columns * block; }
    int height() const { return rows * block; }
};

std::string fileOf(const BlockImage& im) {
    const int w = im.width(), h = im.height();
    auto at = [&](int x, int y) { return im.blocks[static_cast<std::size_t>(y / im.block * im.columns + x / im.block)]; };
    if (im.bits == 1) {
        // A raw PBM: 1 is black.
        std::string out = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 8) {
                uint8_t byte = 0;
                for (int b = 0; b < 8 && x + b < w; ++b)
                    if (at(x + b, y).r == 0) byte |= static_cast<uint8_t>(0x80 >> b);
                out += static_cast<char>(byte);
            }
        return out;
    }
    if (im.bits == 8) {
        std::string out = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out += static_cast<char>(at(x, y).r);
        return out;
    }
    std::vector<uint8_t> rows;
    if (im.bits == 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                const int a = at(x, y).r / 17, b = x + 1 < w ? at(x + 1, y).r / 17 : 0;
                rows.push_back(static_cast<uint8_t>(a << 4 | b));
            }
        return qvtest::pngFile(static_cast<uint32_t>(w), static_cast<uint32_t>(h), false, 4, rows);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = at(x, y);
            rows.insert(rows.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)});
        }
    return qvtest::pngFile(static_cast<uint32_t>(w), static_cast<uint32_t>(h), true, 8, rows);
}

BlockImage blockImage(Random& random, int bits, const std::string& name) {
    BlockImage im;
    im.name = name;
    im.bits = bits;
    im.columns = random.range(3, 5);
    im.rows = random.range(2, 4);
    // Blocks large enough to show at the image's own size.
    im.block = 2 * random.range(20, 32);
    for (int i = 0; i < im.columns * im.rows; ++i) {
        Colour c;
        if (bits == 1) {
            const int v = random.chance(0.5) ? 0 : 255;
            c = {v, v, v};
        } else if (bits == 4) {
            const int v = 17 * random.range(0, 15);
            c = {v, v, v};
        } else if (bits == 8) {
            const int v = random.range(0, 255);
            c = {v, v, v};
        } else {
            c = random.pick(kColours);
            c = {std::clamp(c.r + random.range(-20, 20), 0, 255), std::clamp(c.g + random.range(-20, 20), 0, 255),
                 std::clamp(c.b + random.range(-20, 20), 0, 255)};
        }
        im.blocks.push_back(c);
    }
    // Never one colour all over: a mirrored or squashed image must show.
    if (bits == 1) {
        im.blocks[0] = {0, 0, 0};
        im.blocks[1] = {255, 255, 255};
    }
    return im;
}

// --- Pages -----------------------------------------------------------------------------

struct Slot {
    double x, y, w, h;
    bool textRow = false;
    bool acrossEdge = false;  // reaches past the imageable area
    int points = 0;           // a text row's size
};

// A fill: its statement's words and the colour it prints.
struct Fill {
    std::string words;
    Colour colour;
};

Fill randomFill(Random& random, bool allowBlack = true) {
    const int kind = random.range(0, allowBlack ? 2 : 1);
    if (kind == 0) {
        const int percent = 5 * random.range(2, 20);
        const int level = (255 * (100 - percent) + 50) / 100;
        return {" gray " + std::to_string(percent), {level, level, level}};
    }
    if (kind == 1) {
        const Colour c = random.pick(kColours);
        return {" rgb " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b), c};
    }
    return {"", {0, 0, 0}};
}

class PageMaker {
public:
    // `patternSeed` draws which hatch slots take a pattern instead, and
    // which: numbers of their own, so that the job's other drawings are
    // those of the same seed without patterns.
    PageMaker(Random& random, const Options& options, Page& page, std::vector<BlockImage>& images,
              uint32_t patternSeed = 0)
        : random_(random), options_(options), page_(page), images_(images), patterns_(patternSeed) {
        imageable_ = Figure::rect(0, 0, page.width, page.height);
    }

    void make() {
        std::vector<Slot> slots = layOut();
        std::shuffle(slots.begin(), slots.end(), random_.engine());
        // Application PostScript that saves the state around some calls
        // and restores it after them.
        std::size_t saveAt = slots.size(), restoreAt = slots.size();
        if (options_.postScript && slots.size() >= 3 && random_.chance(0.5)) {
            saveAt = static_cast<std::size_t>(random_.range(0, static_cast<int>(slots.size()) - 2));
            restoreAt = static_cast<std::size_t>(random_.range(static_cast<int>(saveAt) + 1, static_cast<int>(slots.size())));
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (i == saveAt) add("passthrough \"/qvSaved save def\\n\"", true, Statement::Role::Save);
            if (i == restoreAt) add("passthrough \"qvSaved restore\\n\"", true, Statement::Role::Restore);
            changeClip();
            draw(slots[i]);
        }
        if (restoreAt == slots.size() && saveAt < slots.size())
            add("passthrough \"qvSaved restore\\n\"", true, Statement::Role::Restore);
    }

    // A stroke of a page written by hand, black, under no clip.
    void stroke(const Stroke& s) {
        const double width = s.pen;
        std::string words = "path move " + at(s.points.front().x, s.points.front().y);
        if (s.bezier) {
            for (std::size_t i = 1; i + 2 < s.points.size(); i += 3)
                words += " bezier " + at(s.points[i].x, s.points[i].y) + " " + at(s.points[i + 1].x, s.points[i + 1].y) +
                         " " + at(s.points[i + 2].x, s.points[i + 2].y);
        } else {
            for (std::size_t i = 1; i < s.points.size(); ++i) words += " line " + at(s.points[i].x, s.points[i].y);
        }
        if (s.closed) words += " close";
        words += " stroke";
        if (width > 0) words += " width " + px(width) + (s.curve ? " join round" : "") + " cap " + s.cap;
        const std::size_t at = add(words);
        if (!s.curve) return lineRegion(at, s.points.front(), s.points.back(), width, s.cap, 0, 0, {});
        DotBox box{s.points.front().x, s.points.front().y, s.points.front().x, s.points.front().y};
        for (const Point& p : s.points)
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
        // Its ink where it runs: a Bezier's control points bound it.
        const double reach = width / 2 + 40;
        Region& r = region(Kind::Curve,
                           Figure::rect(box.x0 - reach, box.y0 - reach, box.width() + 2 * reach, box.height() + 2 * reach),
                           at, "curve");
        r.pen = width * options_.dpi / kDotsPerInch;
        r.slanted = true;
    }

private:
    double em(int points) const { return points * kDotsPerInch / 72.0; }
    // A length of dots in the job's pixels.
    std::string px(double dots) const { return number(dots * options_.dpi / kDotsPerInch); }
    std::string at(double x, double y) const { return px(x) + " " + px(y); }

    std::size_t add(const std::string& text, bool postScriptOnly = false, Statement::Role role = Statement::Role::Drawing) {
        page_.statements.push_back({text, postScriptOnly, role});
        return page_.statements.size() - 1;
    }

    Area shown(Figure figure) const {
        Area a(std::move(figure));
        a.and_(imageable_);
        if (clipSet_) a.and_(clip_);
        return a;
    }

    Region& region(Kind kind, Figure figure, std::size_t statement, const std::string& what) {
        Region r;
        r.kind = kind;
        r.allowed = shown(figure);
        r.area = shown(std::move(figure));
        r.statement = statement;
        r.what = what;
        r.clipped = clipSet_;
        r.underClipPath = clipSet_ && clipIsPath_;
        r.path = page_.statements[statement].text.rfind("path ", 0) == 0;
        page_.regions.push_back(std::move(r));
        return page_.regions.back();
    }

    std::vector<Slot> layOut() {
        std::vector<Slot> slots;
        const double right = page_.width - 120, bottom = page_.height - 120;
        double y = 120 + random_.even(0, 200);
        while (true) {
            if (random_.chance(0.35)) {
                const int points = random_.pick({8, 10, 12, 14, 18, 24, 30, 36});
                const double h = 2 * std::ceil(em(points) * 1.9 / 2);
                if (y + h > bottom) break;
                slots.push_back({120, y, right - 120, h, true, false, points});
                y += h + kGap;
                continue;
            }
            const double h = random_.even(400, 900);
            if (y + h > bottom) {
                // Now and then a last row that reaches past the bottom edge.
                if (y + 300 < page_.height && random_.chance(0.3))
                    slots.push_back({random_.even(120, std::max(120.0, right - 1400)), y, random_.even(500, 1200),
                                     page_.height - y + 300, false, true, 0});
                break;
            }
            double x = 120 + random_.even(0, 200);
            while (true) {
                const double w = random_.even(500, 1400);
                if (x + w > right) {
                    if (x + 400 < page_.width && random_.chance(0.15))
                        slots.push_back({x, y, page_.width - x + 300, h, false, true, 0});
                    break;
                }
                slots.push_back({x, y, w, h, false, false, 0});
                x += w + kGap;
            }
            y += h + kGap;
        }
        return slots;
    }

    // Now and then a clip set, changed or cleared before the next call.
    void changeClip() {
        if (clipSet_ && random_.chance(0.2)) {
            add("clip page", false, Statement::Role::Clip);
            clipSet_ = false;
            return;
        }
        if (!random_.chance(0.15)) return;
        if (random_.chance(0.55)) {
            // One to three rectangles, each in a band of its own.
            const int count = random_.range(1, 3);
            const double band = page_.height / count;
            std::vector<DotBox> boxes;
            std::string words = "clip rect";
            for (int i = 0; i < count; ++i) {
                const double w = random_.even(page_.width * 0.4, page_.width * 0.95);
                const double h = random_.even(band * 0.4, band * 0.95);
                const double x = random_.even(-200, page_.width - w + 200);
                const double y = random_.even(i * band, (i + 1) * band - h);
                boxes.push_back({x, y, x + w, y + h});
                words += " " + at(x, y) + " " + px(w) + " " + px(h);
            }
            clip_ = Figure::rects(boxes);
            clipIsPath_ = false;
            add(words, false, Statement::Role::Clip);
        } else {
            const double side = std::min(page_.width, page_.height);
            const std::vector<Point> points = randomPolygon(
                {random_.even(page_.width * 0.2, page_.width * 0.8), random_.even(page_.height * 0.2, page_.height * 0.8)},
                random_.even(side * 0.35, side * 0.6), random_.range(3, 7), random_.chance(0.25));
            const bool winding = random_.chance(0.5);
            clip_ = Figure::polygon(points, winding);
            clipIsPath_ = true;
            add("clip path" + figureWords(points) + (winding ? " winding" : ""), false, Statement::Role::Clip);
        }
        clipSet_ = true;
    }

    // A polygon about a centre, its corners spread round it (a star's
    // joined to every other one, crossing itself).
    std::vector<Point> randomPolygon(Point centre, double radius, int corners, bool star) {
        if (star) corners = random_.chance(0.5) ? 5 : 7;
        const double step = 2 * kPi / corners, start = std::uniform_real_distribution<double>(0, step)(random_.engine());
        std::vector<Point> points;
        const int skip = star ? 2 : 1;
        for (int i = 0, k = 0; i < corners; ++i, k = (k + skip) % corners) {
            const double angle = start + k * step + std::uniform_real_distribution<double>(-0.25, 0.25)(random_.engine()) * step;
            const double r = radius * (star ? 1.0 : std::uniform_real_distribution<double>(0.75, 1.0)(random_.engine()));
            points.push_back({2 * std::round((centre.x + r * std::cos(angle)) / 2),
                              2 * std::round((centre.y + r * std::sin(angle)) / 2)});
        }
        return points;
    }

    std::string figureWords(const std::vector<Point>& points) const {
        std::string words = " move " + at(points[0].x, points[0].y);
        for (std::size_t i = 1; i < points.size(); ++i) words += " line " + at(points[i].x, points[i].y);
        return words + " close";
    }

    void draw(const Slot& s) {
        if (s.textRow) return text(s);
        if (s.acrossEdge) return fillRect(s);
        int kind = random_.range(0, options_.postScript ? 9 : 8);
        switch (kind) {
            case 0: case 1: return fillRect(s);
            case 2: return fillPath(s);
            case 3: return hatch(s);
            case 4: return hatchOverFill(s);
            case 5: return line(s);
            case 6: return curve(s);
            case 7: case 8: return image(s);
            default: return postScriptRect(s);
        }
    }

    void fillRect(const Slot& s) {
        const Fill f = randomFill(random_);
        const std::size_t at = add("rect " + this->at(s.x, s.y) + " " + px(s.w) + " " + px(s.h) + f.words);
        Region& r = region(Kind::Fill, Figure::rect(s.x, s.y, s.w, s.h), at, "rectangle");
        r.colour = f.colour;
        // Shown whole, its edges say where the page landed.
        r.whole = shownWhole({s.x, s.y, s.x + s.w, s.y + s.h});
        if (r.whole) r.blocks = {{{s.x, s.y, s.x + s.w, s.y + s.h}, f.colour}};
    }

    // A polygon within the slot, filled (even-odd or winding), perhaps
    // outlined by a pen of its own.
    void fillPath(const Slot& s) {
        const double radius = std::min(s.w, s.h) / 2 - 20;
        const std::vector<Point> points =
            randomPolygon({s.x + s.w / 2, s.y + s.h / 2}, radius, random_.range(3, 7), random_.chance(0.35));
        const bool winding = random_.chance(0.5);
        const Fill f = randomFill(random_);
        std::string words = "path" + figureWords(points) + " fill" + f.words + (winding ? " winding" : "");
        double pen = 0;
        if (random_.chance(0.4)) {
            pen = random_.even(2, 30);
            words += " stroke width " + px(pen) + " join round" + randomFill(random_).words;
        }
        const std::size_t at = add(words);
        Region& r = region(Kind::Fill, Figure::polygon(points, winding), at, "path fill");
        r.colour = f.colour;
        r.inset = pen / 2;
        r.allowed = shown(Figure::rect(s.x, s.y, s.w, s.h));
    }

    std::string hatchWords(const std::string& style, Colour& colour) {
        const Fill f = random_.chance(0.5) ? Fill{"", {0, 0, 0}} : randomFill(random_, false);
        colour = f.colour;
        return " hatch " + style + f.words;
    }

    void hatch(const Slot& s) {
        const std::string style = random_.pick(kHatches);
        Colour colour;
        const std::string words = hatchWords(style, colour);
        const bool asRect = random_.chance(0.7);
        if (patterns_.chance(kPatternChance)) return pattern(s, asRect);
        if (asRect) {
            const std::size_t at = add("rect " + this->at(s.x, s.y) + " " + px(s.w) + " " + px(s.h) + words);
            Region& r = region(Kind::Hatch, Figure::rect(s.x, s.y, s.w, s.h), at, "hatch " + style);
            r.colour = colour;
            r.hatch = style;
            return;
        }
        const std::vector<Point> points =
            randomPolygon({s.x + s.w / 2, s.y + s.h / 2}, std::min(s.w, s.h) / 2 - 20, random_.range(3, 6), false);
        const std::size_t at = add("path" + figureWords(points) + " fill" + words);
        Region& r = region(Kind::Hatch, Figure::polygon(points), at, "hatched path " + style);
        r.colour = colour;
        r.hatch = style;
    }

    // A pattern brush of a size and depth over a rectangle or a polygon:
    // a fill of its tile's share of the colour.
    void pattern(const Slot& s, bool asRect) {
        const Fill f = randomFill(patterns_);
        const auto& size = patterns_.pick(kPatternSizes);
        const int bits = patterns_.pick(kPatternBits);
        const std::string brush = std::to_string(size[0]) + " " + std::to_string(size[1]) + " " + std::to_string(bits);
        const std::string words = f.words + " pattern " + brush;
        Region* r = nullptr;
        if (asRect) {
            const std::size_t at = add("rect " + this->at(s.x, s.y) + " " + px(s.w) + " " + px(s.h) + words);
            r = &region(Kind::Fill, Figure::rect(s.x, s.y, s.w, s.h), at, "pattern " + brush);
        } else {
            // The polygon the hatch would have drawn, of the job's own
            // numbers: what follows draws the same.
            const std::vector<Point> points =
                randomPolygon({s.x + s.w / 2, s.y + s.h / 2}, std::min(s.w, s.h) / 2 - 20, random_.range(3, 6), false);
            const std::size_t at = add("path" + figureWords(points) + " fill" + words);
            r = &region(Kind::Fill, Figure::polygon(points), at, "pattern " + brush + " in a path");
        }
        r->colour = f.colour;
        r->pattern = brush;
        r->share = patternShare(size[0], size[1], bits);
    }

    // A fill, then a hatch over its right part: the hatch's lines on white.
    void hatchOverFill(const Slot& s) {
        const Fill f = randomFill(random_);
        const double split = random_.even(s.w * 0.3, s.w * 0.6);
        const std::size_t first = add("rect " + at(s.x, s.y) + " " + px(s.w) + " " + px(s.h) + f.words);
        region(Kind::Fill, Figure::rect(s.x, s.y, split, s.h), first, "fill under a hatch").colour = f.colour;
        page_.regions.back().allowed = shown(Figure::rect(s.x, s.y, s.w, s.h));
        const std::string style = random_.pick(kHatches);
        Colour colour;
        const std::string words = hatchWords(style, colour);
        const std::size_t second = add("rect " + at(s.x + split, s.y) + " " + px(s.w - split) + " " + px(s.h) + words);
        Region& r = region(Kind::Hatch, Figure::rect(s.x + split, s.y, s.w - split, s.h), second,
                           "hatch " + style + " over a fill");
        r.colour = colour;
        r.hatch = style;
    }

    // A straight line: across, down or slanted, of a pen of any width,
    // dashed or not, with its caps.
    void line(const Slot& s) {
        Point a, b;
        const int direction = random_.range(0, 3);
        if (direction == 0) {
            const double y = random_.even(s.y + 80, s.y + s.h - 80);
            a = {s.x + 60, y};
            b = {s.x + s.w - 60, y};
        } else if (direction == 1) {
            const double x = random_.even(s.x + 80, s.x + s.w - 80);
            a = {x, s.y + 60};
            b = {x, s.y + s.h - 60};
        } else {
            const double side = std::min(s.w, s.h) - 160;
            a = {s.x + 80, s.y + 80};
            b = {a.x + side, a.y + side};
            if (direction == 3) std::swap(a.y, b.y);
        }
        static const int kWidths[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 20, 30, 44, 60};
        double width = kWidths[random_.range(0, static_cast<int>(std::size(kWidths)) - 1)] * kDotsPerInch / options_.dpi;
        const Fill f = random_.chance(0.6) ? Fill{"", {0, 0, 0}} : randomFill(random_, false);
        const bool cosmetic = width == 0;
        std::string cap = random_.pick({"flat", "square", "round"});
        std::string words = "path move " + at(a.x, a.y) + " line " + at(b.x, b.y) + " stroke";
        if (!cosmetic) words += " width " + px(width);
        double dash = 0, gap = 0;
        if (!cosmetic && width >= 2 && random_.chance(0.35)) {
            // A wide pen's dashes (3 widths at least) may pass 200 dots.
            dash = random_.even(std::max(40.0, 3 * width), std::max(200.0, 3 * width));
            gap = random_.even(std::max(40.0, 2 * width), std::max(160.0, 2 * width));
            words += " dash " + px(dash) + " " + px(gap);
            cap = "flat";
        }
        if (!cosmetic) words += " cap " + cap;
        words += f.words;
        if (cosmetic && random_.chance(0.3)) {
            // The thin pen's dashes are in the device's style units: a curve
            // whose ink is held to the other printers'.
            words += " dash 6 2";
            const std::size_t at = add(words);
            Region& r = region(Kind::Curve, linePolygon(a, b, 4, 0), at, "dashed thin line");
            r.colour = f.colour;
            r.slanted = direction >= 2;
            r.allowed = shown(linePolygon(a, b, 8, 8));
            return;
        }
        lineRegion(add(words), a, b, width, cap, dash, gap, f.colour);
    }

    // A straight line the statement `at` draws from `a` to `b` (dots): its
    // region, of a pen `width` dots wide (0: the thinnest line), its caps
    // and its dashes.
    void lineRegion(std::size_t at, Point a, Point b, double width, const std::string& cap, double dash, double gap,
                    const Colour& colour) {
        const bool cosmetic = width == 0;
        const double half = cosmetic ? kDotsPerInch / options_.dpi / 2 : width / 2;
        const double extension = cap == "flat" ? 0 : half;
        Region& r = region(Kind::Line, linePolygon(a, b, half, extension), at,
                           (cosmetic ? std::string("thin") : px(width) + "-pixel") + " line");
        r.colour = colour;
        r.width = cosmetic ? 0 : width;
        r.pen = cosmetic ? 0 : width * options_.dpi / kDotsPerInch;
        r.slanted = a.x != b.x && a.y != b.y;
        r.from = a;
        r.to = b;
        // A dashed line ending where its next dash would start ends in a
        // dash of no length: PCL XL's interpreter inks it as a flat cap's
        // edge turned the way the device's rows run, a sliver as long as
        // the pen is wide (seen on landscape pages, where it stands off
        // the line's end). Allowed within a pen's width of the end.
        const double period = dash + gap;
        const double phase = period > 0 ? std::fmod(std::hypot(b.x - a.x, b.y - a.y), period) : period;
        const bool emptyLastDash = period > 0 && (phase < 2 || phase > period - 2);
        r.allowed = shown(linePolygon(a, b, half + 2, (emptyLastDash ? half : extension) + 2));
        // The ink the clip shows (its dashes from its start), as a length
        // of the full pen's width: a clip that cuts the line along its
        // length leaves part of its width. Also the ends of dashes there,
        // and the caps when both ends show.
        const double total = std::hypot(b.x - a.x, b.y - a.y);
        Area clipOnly(imageable_);
        if (clipSet_) clipOnly.and_(clip_);
        const int steps = static_cast<int>(total);
        const int across = std::max(1, static_cast<int>(2 * half));
        const double nx = -(b.y - a.y) / total, ny = (b.x - a.x) / total;
        bool inked = false;
        for (int i = 0; i < steps; ++i) {
            const double along = (i + 0.5) * total / steps;
            const double t = along / total;
            const Point centre{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            const bool dashed = dash <= 0 || std::fmod(along, dash + gap) < dash;
            int shown = 0;
            for (int k = 0; k < across && dashed; ++k) {
                const double off = (k + 0.5) / across * 2 * half - half;
                if (clipOnly.holds({centre.x + off * nx, centre.y + off * ny}, 0)) ++shown;
            }
            r.length += total / steps * shown / across;
            if (shown > 0 && shown < across) r.cutAlong += total / steps;
            const bool shows = shown > 0;
            if (shows != inked && i > 0) ++r.dashEnds;
            inked = shows;
        }
        r.steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / total;
        const double w = cosmetic ? 0 : width;
        // Each end's cap where the clip shows it whole; one the clip's edge
        // runs near may show in part.
        const double piece = cap == "flat" ? 0 : cap == "square" ? w * w / 2 : kPi * w * w / 8;
        for (const Point& end : {a, b}) {
            if (clipOnly.holds(end, half + 4)) r.capArea += piece;
            else if (clipOnly.holds(end, -(half + 4))) r.capDoubt += piece;
        }
    }

    // The body of a line from a to b, `half` its half width, extended by
    // `extension` past both ends.
    static Figure linePolygon(Point a, Point b, double half, double extension) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        const double nx = -uy * half, ny = ux * half;
        const Point s{a.x - ux * extension, a.y - uy * extension}, e{b.x + ux * extension, b.y + uy * extension};
        return Figure::polygon({{s.x + nx, s.y + ny}, {e.x + nx, e.y + ny}, {e.x - nx, e.y - ny}, {s.x - nx, s.y - ny}});
    }

    // A curve or a line with corners, or an outline (a closed figure, an
    // upright rectangle's among them: the shape a page language may draw
    // as a rectangle), dashed or not: ink along it, held to the other
    // printers'.
    void curve(const Slot& s) {
        const double pen = random_.chance(0.3) ? 0 : random_.even(2, 16);
        const Point a{s.x + 100, s.y + s.h - 100}, d{s.x + s.w - 100, s.y + 100};
        Point b{random_.even(s.x + 100, s.x + s.w - 100), random_.even(s.y + 100, s.y + s.h - 100)};
        Point c{random_.even(s.x + 100, s.x + s.w - 100), random_.even(s.y + 100, s.y + s.h - 100)};
        const bool bezier = random_.chance(0.5);
        // Whether it is an outline, and of what, is drawn from its own
        // numbers, not the job's sequence: the jobs of the fixed rows keep
        // every other drawing.
        std::minstd_rand own(static_cast<uint32_t>(a.x * 7919 + b.x * 104729 + b.y * 1299709 + c.x * 15485863 + c.y + pen));
        const int form = static_cast<int>(own() % 6);  // 0-2 open, 3 closed, 4 a rectangle, 5 a dashed rectangle
        if (form >= 4) b = {a.x, d.y}, c = d;
        std::string words = "path move " + at(a.x, a.y);
        if (form >= 4)
            words += " line " + at(b.x, b.y) + " line " + at(c.x, c.y) + " line " + at(d.x, a.y);
        else if (bezier)
            words += " bezier " + at(b.x, b.y) + " " + at(c.x, c.y) + " " + at(d.x, d.y);
        else
            words += " line " + at(b.x, b.y) + " line " + at(c.x, c.y) + " line " + at(d.x, d.y);
        if (form >= 3) words += " close";
        words += " stroke";
        if (pen > 0) words += " width " + px(pen) + " join " + random_.pick({"round", "bevel"}) + " cap round";
        if (form == 5 && pen >= 2) words += " dash " + px(std::max(40.0, 3 * pen)) + " " + px(std::max(40.0, 2 * pen));
        const Fill f = random_.chance(0.6) ? Fill{"", {0, 0, 0}} : randomFill(random_, false);
        const std::size_t at = add(words + f.words);
        Region& r = region(Kind::Curve, Figure::rect(s.x, s.y, s.w, s.h), at, "curve");
        r.colour = f.colour;
        r.pen = pen * options_.dpi / kDotsPerInch;
        r.slanted = form < 4;  // a rectangle's sides run along the page
    }

    void image(const Slot& s) {
        const BlockImage& im = images_[static_cast<std::size_t>(random_.range(0, static_cast<int>(images_.size()) - 1))];
        const double own = kDotsPerInch / options_.dpi;  // dots a source pixel at its own size
        double w = im.width() * own, h = im.height() * own;
        bool sized = random_.chance(0.7) || w > s.w || h > s.h;
        if (sized) {
            w = random_.even(std::min(s.w, 300.0), s.w);
            h = random_.even(std::min(s.h, 240.0), s.h);
        }
        const std::string mirror = random_.pick({"", "", " mirror x", " mirror y", " mirror xy"});
        const double x = random_.even(s.x, s.x + s.w - w), y = random_.even(s.y, s.y + s.h - h);
        const std::size_t at = add("image " + this->at(x, y) + " file " + im.name +
                                   (sized ? " size " + px(w) + " " + px(h) : std::string()) + mirror);
        const bool flipX = mirror.find('x') != std::string::npos, flipY = mirror.find('y') != std::string::npos;
        const double bw = w / im.columns, bh = h / im.rows;
        // A source pixel's edge may land a printer dot either way.
        const double inset = std::max(8.0, 1.5 * w / im.width());
        Region whole;
        whole.blocks.reserve(static_cast<std::size_t>(im.rows * im.columns));
        for (int row = 0; row < im.rows; ++row)
            for (int column = 0; column < im.columns; ++column) {
                const int cx = flipX ? im.columns - 1 - column : column, cy = flipY ? im.rows - 1 - row : row;
                Region& r = region(Kind::Fill, Figure::rect(x + cx * bw, y + cy * bh, bw, bh), at,
                                   "block " + std::to_string(column) + "," + std::to_string(row) + " of the " +
                                       std::to_string(im.bits) + "-bit image");
                r.colour = im.blocks[static_cast<std::size_t>(row * im.columns + column)];
                r.inset = inset;
                whole.blocks.push_back({{x + cx * bw, y + cy * bh, x + (cx + 1) * bw, y + (cy + 1) * bh}, r.colour});
            }
        // The image as a whole, where a clip or the page's edge cuts none
        // of it: its place, read by its blocks' edges.
        Region& r = region(Kind::Image, Figure::rect(x, y, w, h), at, "the " + std::to_string(im.bits) + "-bit image");
        r.blocks = std::move(whole.blocks);
        r.whole = shownWhole({x, y, x + w, y + h});
    }

    // Whether the clip in force and the imageable area show all of a box
    // (looked at every 16 dots or less, across and down).
    bool shownWhole(const DotBox& box) const {
        Area clipOnly(imageable_);
        if (clipSet_) clipOnly.and_(clip_);
        const int across = static_cast<int>(std::ceil(box.width() / 16)), down = static_cast<int>(std::ceil(box.height() / 16));
        for (int j = 0; j <= down; ++j)
            for (int i = 0; i <= across; ++i)
                if (!clipOnly.holds({box.x0 + box.width() * i / across, box.y0 + box.height() * j / down}, 0))
                    return false;
        return true;
    }

    // Application PostScript: a rectangle filled in the page's default
    // coordinates (points from the paper's bottom left corner).
    void postScriptRect(const Slot& s) {
        const Fill f = randomFill(random_);
        const double toPoints = 72.0 / kDotsPerInch;
        const double paperHeight = page_.paperHeight;
        char words[200];
        std::snprintf(words, sizeof words,
                      "passthrough \"gsave %.4f %.4f %.4f setrgbcolor %.2f %.2f %.2f %.2f rectfill grestore\\n\"",
                      f.colour.r / 255.0, f.colour.g / 255.0, f.colour.b / 255.0, (s.x + kPaperMargin) * toPoints,
                      (paperHeight - kPaperMargin - s.y - s.h) * toPoints, s.w * toPoints, s.h * toPoints);
        const std::size_t at = add(words, true);
        Region& r = region(Kind::Fill, Figure::rect(s.x, s.y, s.w, s.h), at, "application PostScript fill");
        r.colour = f.colour;
        r.postScriptOnly = true;
        // Application PostScript is not clipped by the driver's clip.
        r.area = Area(Figure::rect(s.x, s.y, s.w, s.h));
        r.area.and_(imageable_);
        r.allowed = r.area;
    }

    void text(const Slot& s) {
        const int points = s.points;
        const double size = em(points);
        std::string family = options_.families.empty() ? "DejaVu Sans" : random_.pick(options_.families);
        const int script = random_.range(0, 9);
        std::string sample;
        double perCharacter = 0.95;
        if (script <= 3) sample = random_.pick(kLatin);
        else if (script <= 5) sample = random_.pick(kGreek);
        else if (script <= 7) sample = random_.pick(kCyrillic);
        else if (script == 8) {
            sample = random_.pick(kCjk);
            family = random_.chance(0.7) ? "Droid Sans Fallback" : "Droid Sans Fallback Bold";
            perCharacter = 1.1;
        } else {
            sample = random_.pick(kBeyond);
            family = "DejaVu Sans";
        }
        // Characters (not bytes) that fit the row's width.
        std::vector<std::string> characters;
        for (std::size_t i = 0; i < sample.size();) {
            std::size_t n = 1;
            const unsigned char c = static_cast<unsigned char>(sample[i]);
            if (c >= 0xF0) n = 4;
            else if (c >= 0xE0) n = 3;
            else if (c >= 0xC0) n = 2;
            characters.push_back(sample.substr(i, n));
            i += n;
        }
        // A face without Latin letters (the CJK fallback face) prints a
        // box an em wide for each.
        if (family.rfind("Droid Sans Fallback", 0) == 0) perCharacter = 1.1;
        const double x = random_.even(s.x, s.x + 300);
        const std::size_t fit = static_cast<std::size_t>(std::max(1.0, (s.x + s.w - x) / (size * perCharacter)));
        if (characters.size() > fit) characters.resize(fit);
        std::string shown;
        for (const std::string& c : characters) shown += c;
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        if (shown.empty()) shown = "x";
        const double baseline = 2 * std::round((s.y + size * 1.3) / 2);
        std::string words = "text " + at(x, baseline) + " \"" + shown + "\" font \"" + family + "\" size " +
                            std::to_string(points);
        Colour colour;
        if (random_.chance(0.25)) {
            colour = random_.pick(kColours);
            words += " rgb " + std::to_string(colour.r) + " " + std::to_string(colour.g) + " " + std::to_string(colour.b);
        }
        const std::size_t at = add(words);
        const double width = characters.size() * size * perCharacter;
        const Figure box = Figure::rect(x - 0.15 * size, baseline - 1.3 * size, width + 0.3 * size, 1.85 * size);
        Region& r = region(Kind::Text, box, at, "text in " + family);
        r.colour = colour;
        r.family = family;
        r.em = size;
        r.boxes = (family.rfind("Droid Sans Fallback", 0) == 0 && script != 8) ||
                  (family.rfind("DejaVuMathTeXGyre", 0) == 0 && script >= 6 && script <= 7);
        Area clipOnly(imageable_);
        if (clipSet_) clipOnly.and_(clip_);
        const DotBox b = box.bounds();
        r.whole = clipOnly.holds({b.x0, b.y0}, 0) && clipOnly.holds({b.x1, b.y0}, 0) &&
                  clipOnly.holds({b.x0, b.y1}, 0) && clipOnly.holds({b.x1, b.y1}, 0) &&
                  (!clipSet_ || clip_.polygons().size() == 1);
    }

    Random& random_;
    const Options& options_;
    Page& page_;
    std::vector<BlockImage>& images_;
    Random patterns_;
    Figure imageable_;
    Figure clip_;
    bool clipSet_ = false, clipIsPath_ = false;
};

}  // namespace

const char* kindName(Kind kind) {
    static const char* const kNames[kKinds] = {"fill", "hatch", "line", "curve", "text", "image"};
    return kNames[static_cast<int>(kind)];
}

const std::vector<std::string>& papers() {
    static const std::vector<std::string> all = {"Letter", "Legal", "Executive", "A4", "A5",
                                                 "B5",     "Com10", "DL",        "C5", "Monarch"};
    return all;
}

double patternShare(int width, int height, int bits) {
    if (width <= 0 || height <= 0) return 0;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int step = (x + y) % 8;
            sum += bits == 1 ? (step < 4 ? 1.0 : 0.0) : 1 - step / 7.0;
        }
    return sum / (width * height);
}

bool printerFace(const std::string& family) {
    for (const char* name : kStandIns) {
        const std::string n = name;
        if (family == n || family.rfind(n + " ", 0) == 0) {
            // "Times New Roman" is a name of its own, not "Times" with a style.
            if (n == "Times" && family.rfind("Times New Roman", 0) == 0) continue;
            if (n == "Courier" && family.rfind("Courier New", 0) == 0) continue;
            return true;
        }
    }
    return false;
}

Job generate(uint32_t seed, const Options& options) {
    Random random(seed);
    Job job;
    job.dpi = options.dpi;
    job.landscape = options.orientation == 1 && options.landscapePages.empty();
    std::vector<BlockImage> images;
    for (int bits : {1, 4, 8, 24})
        images.push_back(blockImage(random, bits,
                                    options.imagePrefix + "-" + std::to_string(bits) +
                                        (bits == 1 ? ".pbm" : bits == 8 ? ".pgm" : ".png")));
    if (options.imageFiles)
        for (const BlockImage& im : images) job.images.push_back({im.name, fileOf(im)});
    const std::vector<std::string>& choices = options.papers.empty() ? papers() : options.papers;
    for (int n = 0; n < options.pages; ++n) {
        Page page;
        page.paper = random.pick(choices);
        page.landscape = options.orientation < 0 ? random.chance(0.5) : options.orientation == 1;
        if (!options.landscapePages.empty())
            page.landscape = options.landscapePages[static_cast<std::size_t>(n) % options.landscapePages.size()];
        int w = 0, h = 0;
        sheets::imageableArea(page.paper, w, h);
        if (page.landscape) std::swap(w, h);
        page.paperHeight = h + 2 * kPaperMargin;
        page.width = w - options.extraRight;
        page.height = h - options.extraBottom;
        page.statements.push_back({"paper " + page.paper, false, Statement::Role::Setting});
        if ((options.orientation < 0 || !options.landscapePages.empty()) && page.landscape)
            page.statements.push_back({"orientation landscape", false, Statement::Role::Setting});
        PageMaker(random, options, page, images, (seed ^ kPatternSalt) * 0x9E3779B9u + static_cast<uint32_t>(n) + 1).make();
        job.pages.push_back(std::move(page));
    }
    return job;
}

Job handMade(const Options& options, const std::string& paper, const std::vector<Stroke>& strokes) {
    Random random(0);
    Job job;
    job.dpi = options.dpi;
    Page page;
    page.paper = paper;
    int w = 0, h = 0;
    sheets::imageableArea(paper, w, h);
    page.paperHeight = h + 2 * kPaperMargin;
    page.width = w - options.extraRight;
    page.height = h - options.extraBottom;
    page.statements.push_back({"paper " + page.paper, false, Statement::Role::Setting});
    std::vector<BlockImage> images;
    PageMaker maker(random, options, page, images);
    for (const Stroke& s : strokes) maker.stroke(s);
    job.pages.push_back(std::move(page));
    return job;
}

Job Job::keeping(const std::vector<std::size_t>& pageIndices,
                 const std::vector<std::vector<std::size_t>>& statements) const {
    Job out = *this;
    out.pages.clear();
    for (std::size_t k = 0; k < pageIndices.size(); ++k) {
        const Page& from = pages[pageIndices[k]];
        Page page = from;
        page.statements.clear();
        page.regions.clear();
        std::vector<long> at(from.statements.size(), -1);
        for (std::size_t i : statements[k]) {
            at[i] = static_cast<long>(page.statements.size());
            page.statements.push_back(from.statements[i]);
        }
        for (const Region& r : from.regions)
            if (at[r.statement] >= 0) {
                page.regions.push_back(r);
                page.regions.back().statement = static_cast<std::size_t>(at[r.statement]);
            }
        out.pages.push_back(std::move(page));
    }
    return out;
}

std::string Job::text(const std::string& head, bool postScript) const {
    std::string out = "job \"Random\"\n" + head;
    if (dpi != 600) out += "resolution " + std::to_string(dpi) + "\n";
    if (landscape) out += "orientation landscape\n";
    for (const Page& page : pages) {
        out += "page\n";
        for (const Statement& s : page.statements)
            if (postScript || !s.postScriptOnly) out += s.text + "\n";
        out += "endpage\n";
    }
    return out;
}

}  // namespace randomjob
