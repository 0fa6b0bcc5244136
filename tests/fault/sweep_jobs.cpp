#include "sweep_jobs.h"

#include <algorithm>
#include <random>
#include <vector>

#include "host_test_support.h"

namespace faulttest {

namespace {

class Draw {
public:
    explicit Draw(uint64_t seed, bool small = false) : random_(seed) {
        // Within a Letter or A4 page at 600 dpi, inside the margins; an A5
        // page at 300 dpi.
        if (small) right = 1600, bottom = 2200;
    }

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <typename T, std::size_t N>
    const T& oneOf(const T (&items)[N]) {
        return items[between(0, static_cast<int>(N) - 1)];
    }

    static constexpr int kLeft = 200, kTop = 200;
    int right = 4700, bottom = 6200;

private:
    std::mt19937_64 random_;
};

constexpr int kLeft = Draw::kLeft, kTop = Draw::kTop;

std::string number(int n) { return std::to_string(n); }

std::string point(Draw& d) { return number(d.between(kLeft, d.right)) + " " + number(d.between(kTop, d.bottom)); }

// A point near another: the drawings stay small, so that a page holds many
// of them (and many changes of pen, brush and clip) for few bytes.
std::string near(Draw& d, int& x, int& y) {
    x = std::clamp(x + d.between(-300, 300), kLeft, d.right);
    y = std::clamp(y + d.between(-300, 300), kTop, d.bottom);
    return number(x) + " " + number(y);
}

std::string colour(Draw& d, bool always = false) {
    if (d.chance(35)) return " rgb " + number(d.between(0, 255)) + " " + number(d.between(0, 255)) + " " +
                             number(d.between(0, 255));
    if (always || d.chance(80)) return " gray " + number(d.between(0, 100));
    return "";
}

const char* const kHatches[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};

// Pattern brushes: small ones of each depth often; now and then the large
// ones a brush record or a pattern download may not hold (24 bits 160 x
// 160, 32 bits 16 x 16, 8 bits 256 x 256).
std::string pattern(Draw& d) {
    static const char* const kSmall[] = {"8 8 1",  "16 16 1", "32 8 1",  "8 8 4",  "16 16 4", "8 8 8",   "16 16 8",
                                         "8 8 24", "16 16 24", "8 8 32", "16 16 32", "7 9 24", "3 5 8",   "48 20 32"};
    static const char* const kLarge[] = {"160 160 24", "256 256 8", "64 64 32", "100 40 24"};
    return std::string(" pattern ") + (d.chance(12) ? d.oneOf(kLarge) : d.oneOf(kSmall));
}

// A brush: a grey or colour, a hatch, or a pattern.
std::string brush(Draw& d) {
    std::string text = colour(d);
    const int pick = d.between(1, 100);
    if (pick <= 30) text += std::string(" hatch ") + d.oneOf(kHatches);
    else if (pick <= 50) text += pattern(d);
    return text;
}

std::string pen(Draw& d) {
    std::string text = colour(d);
    if (d.chance(75)) text += " width " + number(d.chance(20) ? 0 : d.between(1, 60));
    if (d.chance(35)) {
        text += " dash";
        for (int i = d.between(2, 4); i > 0; --i) text += " " + number(d.between(1, 90));
    }
    if (d.chance(50)) text += std::string(" cap ") + d.oneOf({"round", "square", "flat"});
    if (d.chance(50)) text += std::string(" join ") + d.oneOf({"round", "bevel", "miter"});
    if (d.chance(20)) text += " miter " + number(d.between(1, 30));
    if (d.chance(10)) text += pattern(d);
    return text;
}

std::string figure(Draw& d, bool closed) {
    int x = d.between(kLeft, d.right), y = d.between(kTop, d.bottom);
    std::string text = "move " + number(x) + " " + number(y);
    for (int i = d.between(1, 4); i > 0; --i) {
        if (d.chance(25)) {
            text += " bezier " + near(d, x, y);
            text += " " + near(d, x, y);
            text += " " + near(d, x, y);
        } else {
            text += " line " + near(d, x, y);
        }
    }
    if (closed || d.chance(30)) text += " close";
    return text;
}

std::string rect(Draw& d, int largest) {
    const int x = d.between(kLeft, d.right - 20), y = d.between(kTop, d.bottom - 20);
    return "rect " + number(x) + " " + number(y) + " " + number(d.between(1, std::min(largest, d.right - x))) + " " +
           number(d.between(1, std::min(largest, d.bottom - y)));
}

std::string words(Draw& d) {
    static const char* const kWords[] = {"write", "fault", "sweep", "pen",  "brush", "Quarterly",
                                         "\xc3\xa9t\xc3\xa9", "na\xc3\xafve", "0123", "lost?", "stream"};
    std::string text = d.oneOf(kWords);
    for (int i = d.between(0, 3); i > 0; --i) text += std::string(" ") + d.oneOf(kWords);
    return text;
}

std::string text(Draw& d) {
    static const char* const kFaces[] = {"Helvetica", "Times", "Courier", "DejaVu Sans"};
    std::string line = "text " + point(d) + " \"" + words(d) + "\"";
    if (d.chance(70)) line += std::string(" font \"") + d.oneOf(kFaces) + "\"";
    if (d.chance(70)) line += " size " + number(d.between(5, 30));
    if (d.chance(30)) line += " rgb " + number(d.between(0, 255)) + " " + number(d.between(0, 255)) + " " +
                              number(d.between(0, 255));
    return line;
}

// Small images (the examples' pictures of 1, 8 and 24 bits), mostly
// stretched small, named by their full paths (without a double quote) so
// that the job repeats from any folder.
std::string image(Draw& d) {
    static const char* const kFiles[] = {"checker.pbm", "logo.png", "photo.jpg"};
    std::string line =
        "image " + point(d) + " file \"" + hosttest::sourceDir() + "/examples/" + d.oneOf(kFiles) + "\"";
    line += " size " + number(d.between(8, 160)) + " " + number(d.between(8, 160));
    if (d.chance(25)) line += std::string(" mirror ") + d.oneOf({"x", "y", "xy"});
    return line;
}

std::string clip(Draw& d) {
    const int pick = d.between(1, 100);
    if (pick <= 50) {
        std::string line = "clip rect";
        for (int i = d.between(1, 4); i > 0; --i) line += " " + rect(d, 2500).substr(5);
        return line;
    }
    if (pick <= 60) return "clip path " + figure(d, true) + (d.chance(30) ? " winding" : "");
    return "clip page";
}

std::string passThrough(Draw& d, bool postScript) {
    if (postScript) return d.chance(50) ? "passthrough \"% a comment\\n\"" : "passthrough \"gsave grestore\\n\"";
    return d.chance(50) ? "passthrough \"\\x1b&f0S\\x1b&f1S\"" : "passthrough \"CO\\\"sweep\\\";\"";
}

std::string drawing(Draw& d, const SweepJobShape& shape) {
    const int pick = d.between(1, 100);
    if (pick <= 25) return rect(d, 600) + brush(d);
    if (pick <= 50) return "path " + figure(d, false) + " stroke" + pen(d);
    if (pick <= 62) {
        std::string line = "path " + figure(d, true) + " fill" + brush(d) + (d.chance(30) ? " winding" : "");
        if (d.chance(30)) line += " stroke" + pen(d);
        return line;
    }
    if (pick <= 75) return clip(d);
    if (pick <= 85) return text(d);
    if (pick <= 93) return image(d);
    if (shape.passThrough && pick <= 95) return passThrough(d, shape.postScript);
    return rect(d, 200) + colour(d, true);
}

// A tiny drawing that changes what the handlers keep: the pen, the brush,
// the clip, the raster operation (an image between fills), the kind of
// object (text, graphics, image: the colour map and halftone of each).
std::string denseDrawing(Draw& d, const SweepJobShape& shape, int& x, int& y) {
    x = x >= d.right - 100 ? kLeft : x + d.between(20, 90);
    if (x == kLeft) y = y >= d.bottom - 100 ? kTop : y + 100;
    const std::string at = number(x) + " " + number(y);
    const int pick = d.between(1, 100);
    if (pick <= 28) {
        std::string line = "rect " + at + " " + number(d.between(1, 30)) + " " + number(d.between(1, 30)) + colour(d, true);
        if (d.chance(30)) line += std::string(" hatch ") + d.oneOf(kHatches);
        else if (d.chance(20)) line += std::string(" pattern ") + d.oneOf({"8 8 1", "8 8 4", "8 8 8", "8 8 24", "4 4 32"});
        return line;
    }
    if (pick <= 56) {
        std::string line = "path move " + at + " line " + number(x + d.between(5, 60)) + " " + number(y + d.between(-30, 30));
        if (d.chance(30)) line += " line " + number(x + d.between(5, 60)) + " " + number(y + d.between(-30, 30));
        line += " stroke" + colour(d, true) + " width " + number(d.chance(20) ? 0 : d.between(1, 12));
        if (d.chance(30)) line += " dash " + number(d.between(1, 9)) + " " + number(d.between(1, 9));
        if (d.chance(50)) line += std::string(" cap ") + d.oneOf({"round", "square", "flat"});
        if (d.chance(50)) line += std::string(" join ") + d.oneOf({"round", "bevel", "miter"});
        return line;
    }
    if (pick <= 66) {
        // A clip path's region is many rectangles, under each of which
        // PCL 5e draws every later drawing again: a few, seldom.
        if (d.chance(30)) return "clip page";
        if (d.chance(3))
            return "clip path move " + at + " line " + number(x + 40) + " " + number(y + 5) + " line " + number(x + 10) +
                   " " + number(y + 30) + " close";
        return "clip rect " + number(x - 50) + " " + number(y - 50) + " " + number(d.between(50, 600)) + " " +
               number(d.between(50, 600));
    }
    if (pick <= 76) {
        static const char* const kFiles[] = {"checker.pbm", "logo.png", "photo.jpg"};
        return "image " + at + " file \"" + hosttest::sourceDir() + "/examples/" + d.oneOf(kFiles) + "\" size " +
               number(d.between(2, 12)) + " " + number(d.between(2, 12));
    }
    if (pick <= 86) {
        static const char* const kLetters[] = {"a", "b", "Q", "7", "\xc3\xa9", "ab"};
        return "text " + at + " \"" + d.oneOf(kLetters) + "\" size " + number(d.between(6, 14)) +
               (d.chance(30) ? " rgb " + number(d.between(0, 255)) + " 0 0" : "");
    }
    if (pick <= 90 && shape.passThrough && d.chance(10)) return passThrough(d, shape.postScript);
    return "path move " + at + " line " + number(x + 40) + " " + number(y) + " line " + number(x + 20) + " " +
           number(y + 35) + " close fill" + colour(d, true) + (d.chance(30) ? std::string(" hatch ") + d.oneOf(kHatches) : "");
}

// A tiny drawing of the kind of object `kind` says (0 text, 1 graphics,
// 2 image), in turn: each changes the object kind of the one before.
std::string objectDrawing(Draw& d, int kind, int& x, int& y) {
    x = x >= d.right - 100 ? kLeft : x + d.between(20, 60);
    if (x == kLeft) y = y >= d.bottom - 100 ? kTop : y + 60;
    const std::string at = number(x) + " " + number(y);
    if (kind == 0) return "text " + at + " \"" + d.oneOf({"a", "Q", "7"}) + "\" size " + number(d.between(6, 10));
    if (kind == 1) return "rect " + at + " " + number(d.between(2, 20)) + " " + number(d.between(2, 20)) + colour(d, true);
    static const char* const kFiles[] = {"checker.pbm", "logo.png", "photo.jpg"};
    return "image " + at + " file \"" + hosttest::sourceDir() + "/examples/" + d.oneOf(kFiles) + "\" size " +
           number(d.between(2, 8)) + " " + number(d.between(2, 8));
}

// A small fill of the fill rule `winding` says, now and then a stroke.
std::string ruleDrawing(Draw& d, bool winding, int& x, int& y) {
    x = x >= d.right - 200 ? kLeft : x + d.between(40, 120);
    if (x == kLeft) y = y >= d.bottom - 200 ? kTop : y + 150;
    std::string line = "path move " + number(x) + " " + number(y) + " line " + number(x + d.between(10, 80)) + " " +
                       number(y + d.between(-40, 40)) + " line " + number(x + d.between(5, 60)) + " " +
                       number(y + d.between(20, 90)) + " close fill" + colour(d, true) + (winding ? " winding" : "");
    if (d.chance(20)) line += " stroke width " + number(d.between(1, 8));
    return line;
}

// Small rectangles a job's first page starts with, drawn from the
// padding's own numbers: the same job with another padding has the
// buffer's edges fall elsewhere in what follows.
std::string paddingRects(uint64_t padding, bool small) {
    Draw pad(padding * 0x9E3779B97F4A7C15ull + 1, small);
    std::string out;
    for (int i = padding ? pad.between(1, 120) : 0; i > 0; --i) out += rect(pad, 40) + colour(pad, true) + "\n";
    return out;
}

}  // namespace

std::string sweepJob(uint64_t seed, const SweepJobShape& shape, uint64_t padding) {
    Draw d(seed, shape.raster);
    std::string job = "job \"Sweep " + number(static_cast<int>(seed % 1000000)) + "\"\n";
    if (shape.settings) {
        // Sheets of N-up whose first page fills most of the stream's buffer
        // (the page end empties it) and whose other pages hold a fill each,
        // of the other fill rule than the one before: where the buffer
        // fills, among the small pages, the cells' transforms (PCL 5e's
        // only settings bytes) and the fill rules take a good share of the
        // bytes. The first pages grow from sheet to sheet, so that the
        // buffer's end falls among the small pages in every language.
        const int perSheet = d.oneOf({9, 12, 16});
        job += "nup " + number(perSheet) + "\n";
        const int sheets = 4, first = d.between(100, 160);
        bool winding = false;
        for (int sheet = 0; sheet < sheets; ++sheet)
            for (int p = 0; p < perSheet; ++p) {
                job += "page\n";
                if (sheet == 0 && p == 0) job += paddingRects(padding, false);
                int x = kLeft, y = kTop;
                const int drawings = p == 0 ? first + 60 * sheet : 1;
                for (int i = 0; i < drawings; ++i) {
                    winding = !winding;
                    job += ruleDrawing(d, winding, x, y) + "\n";
                }
                job += "endpage\n";
            }
        return job;
    }
    if (shape.raster) job += "resolution 300\npaper A5\n";
    else if (d.chance(30)) job += std::string("paper ") + d.oneOf({"A4", "Letter"}) + "\n";
    if (d.chance(20)) job += "orientation landscape\n";
    if (shape.spooled) {
        const int pick = d.between(1, 3);
        if (pick == 1) job += "order reverse\ncopies 2\ntemperature low\n";
        else if (pick == 2) job += std::string("nup ") + d.oneOf({"2", "4"}) + (d.chance(50) ? " border" : "") + "\n";
        else job += "booklet on\n";
    } else if (d.chance(15)) {
        job += "copies 2\n";
    }
    const int pages = shape.pages ? shape.pages : shape.raster || shape.dense ? 1 : d.between(1, 2);
    for (int p = 0; p < pages; ++p) {
        job += "page\n";
        if (p == 0) job += paddingRects(padding, shape.raster);
        if (shape.objectKinds) {
            int x = kLeft, y = kTop;
            for (int i = d.between(200, 700); i > 0; --i) job += objectDrawing(d, i % 3, x, y) + "\n";
        } else if (shape.dense) {
            int x = kLeft, y = kTop;
            for (int i = d.between(200, 700); i > 0; --i) job += denseDrawing(d, shape, x, y) + "\n";
        } else {
            for (int i = d.between(10, shape.drawings); i > 0; --i) job += drawing(d, shape) + "\n";
        }
        job += "endpage\n";
    }
    return job;
}

}  // namespace faulttest
