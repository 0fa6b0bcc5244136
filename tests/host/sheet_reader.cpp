#include "sheet_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "support/ghostscript_check.h"
#include "support/pclxl_reader.h"
#include "support/print_stream_reader.h"
#include "support/ghostscript_renderer.h"

namespace sheettest {

namespace {

constexpr int kInk = 128;
// In pixels at kDpi; at a finer resolution `k` times as many.
constexpr int kSquare = 24, kGap = 10, kLine = 3;

int factorOf(int dpi) { return std::max(1, dpi / kDpi); }

// A page's squares stand one or two to one (the first is twice as tall);
// its bar is many times longer than thick, also where a page printed very
// small makes it shorter than a square may be.
bool isSquare(const Blob& b, int k) {
    return b.width() < kSquare * k && b.height() < kSquare * k &&
           std::max(b.width(), b.height()) <= 4 * std::min(b.width(), b.height());
}

// Squares of one page stand in a row, a gap apart, centred on one line.
std::vector<std::vector<Blob>> rowsOfSquares(std::vector<Blob> squares, int k) {
    auto cx = [](const Blob& b) { return b.left + b.right; };  // doubled centres
    auto cy = [](const Blob& b) { return b.top + b.bottom; };
    std::sort(squares.begin(), squares.end(),
              [](const Blob& a, const Blob& b) { return a.left + a.top < b.left + b.top; });
    std::vector<std::vector<Blob>> groups;
    for (const Blob& s : squares) {
        auto follows = [&](const Blob& last) {
            return (std::abs(cy(last) - cy(s)) <= 2 * kLine * k && s.left > last.right &&
                    s.left - last.right <= kGap * k) ||
                   (std::abs(cx(last) - cx(s)) <= 2 * kLine * k && s.top > last.bottom &&
                    s.top - last.bottom <= kGap * k);
        };
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return follows(g.back()); });
        if (found == groups.end())
            groups.push_back({s});
        else
            found->push_back(s);
    }
    return groups;
}

// The pages' x axis shown by the first row of two squares or more: from
// its first square (the tall one) to the others. False when none shows it.
bool axisOf(const std::vector<std::vector<Blob>>& groups, Axis& axis) {
    auto cx = [](const Blob& b) { return b.left + b.right; };
    auto cy = [](const Blob& b) { return b.top + b.bottom; };
    for (const auto& g : groups) {
        if (g.size() < 2) continue;
        const bool horizontal = std::abs(cx(g.back()) - cx(g.front())) > std::abs(cy(g.back()) - cy(g.front()));
        auto across = [&](const Blob& b) { return horizontal ? b.height() : b.width(); };
        const Blob& first = across(g.front()) >= across(g.back()) ? g.front() : g.back();
        const Blob& other = &first == &g.front() ? g.back() : g.front();
        axis.x = horizontal ? (cx(other) > cx(first) ? 1 : -1) : 0;
        axis.y = horizontal ? 0 : (cy(other) > cy(first) ? 1 : -1);
        return true;
    }
    return false;
}

}  // namespace

std::string markedPage(int n, int barY, int step) {
    // The first square is twice as tall, centred on the same line: it tells
    // the page's direction.
    std::string page = "page\nrect 600 780 240 480\n";
    for (int i = 1; i < n; ++i) page += "rect " + std::to_string(600 + step * i) + " 900 240 240\n";
    return page + "rect -3000 " + std::to_string(barY) + " 30000 300\nendpage\n";
}

std::vector<Blob> blobsOf(const qvtest::GrayPicture& page) {
    const int w = static_cast<int>(page.width), h = static_cast<int>(page.height);
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<Blob> blobs;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[y * w + x] || page.at(x, y) >= kInk) continue;
            Blob blob{x, y, x, y};
            seen[y * w + x] = 1;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                blob.left = std::min(blob.left, cx);
                blob.right = std::max(blob.right, cx);
                blob.top = std::min(blob.top, cy);
                blob.bottom = std::max(blob.bottom, cy);
                for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}}) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] || page.at(nx, ny) >= kInk)
                        continue;
                    seen[ny * w + nx] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            blobs.push_back(blob);
        }
    return blobs;
}

Side readSide(const qvtest::GrayPicture& page, int dpi) {
    const int k = factorOf(dpi);
    const int edge = 3 * k;
    std::vector<Blob> squares, bars;
    for (const Blob& b : blobsOf(page)) (isSquare(b, k) ? squares : bars).push_back(b);
    auto cx = [](const Blob& b) { return b.left + b.right; };  // doubled centres
    auto cy = [](const Blob& b) { return b.top + b.bottom; };
    const std::vector<std::vector<Blob>> groups = rowsOfSquares(squares, k);
    // The page's x axis; pages share one direction on a side.
    Axis axis;
    axisOf(groups, axis);
    const int ax = axis.x, ay = axis.y;
    // Reading order: rows of pages along the page's y axis, then along x.
    const int bx = -ay, by = ax;
    struct Placed {
        int u, v;
        std::size_t count;
    };
    std::vector<Placed> placed;
    for (const auto& g : groups) {
        const int x = cx(g.front()), y = cy(g.front());
        placed.push_back({x * ax + y * ay, x * bx + y * by, g.size()});
    }
    std::sort(placed.begin(), placed.end(), [k](const Placed& a, const Placed& b) {
        return std::abs(a.v - b.v) > 4 * kLine * k ? a.v < b.v : a.u < b.u;
    });
    Side side;
    side.turned = ax + ay < 0;
    for (const Placed& p : placed) side.pages += (side.pages.empty() ? "" : "/") + std::to_string(p.count);
    if (side.pages.empty()) side.pages = "-";
    // Each page's bar stays in its page: one bar a page, and on a sheet of
    // cells none reaches the sheet's edge. (A page alone on its sheet may
    // reach it: PCL XL and PostScript clip a page to the whole sheet.)
    if (bars.size() != groups.size())
        side.fault = std::to_string(bars.size()) + " bars for " + std::to_string(groups.size()) + " pages";
    const int w = static_cast<int>(page.width), h = static_cast<int>(page.height);
    for (const Blob& bar : bars)
        if (groups.size() > 1 &&
            (bar.left < edge || bar.top < edge || bar.right >= w - edge || bar.bottom >= h - edge))
            side.fault = "a page's bar reaches the sheet's edge";
    return side;
}


std::vector<FoundPage> readPages(const qvtest::GrayPicture& page, Axis axis, std::string& fault, Axis* axisSeen,
                                 int dpi) {
    const int k = factorOf(dpi);
    // Lines around cells (N-up's border) are wide and tall, or, where a
    // side of one comes apart from the rest in rendering, one pixel thin:
    // no page's (a page's bar is three pixels or more).
    std::vector<Blob> squares, bars;
    for (const Blob& b : blobsOf(page))
        if (isSquare(b, k))
            squares.push_back(b);
        else if (std::min(b.width(), b.height()) < kSquare * k && std::min(b.width(), b.height()) > 1)
            bars.push_back(b);
    const std::vector<std::vector<Blob>> groups = rowsOfSquares(squares, k);
    Axis seen;
    if (axisSeen && axisOf(groups, seen)) *axisSeen = seen;
    // Pixel bounds into the reading frame: u along the pages' x axis, v
    // along their y axis (the x axis turned a quarter clockwise).
    const double w = page.width, h = page.height;
    struct Box {
        double u0, v0, u1, v1;
    };
    auto frame = [&](const Blob& b) {
        const double l = b.left, t = b.top, r = b.right + 1.0, bo = b.bottom + 1.0;
        if (axis.x == 1) return Box{l / w, t / h, r / w, bo / h};
        if (axis.x == -1) return Box{(w - r) / w, (h - bo) / h, (w - l) / w, (h - t) / h};
        if (axis.y == 1) return Box{t / h, (w - r) / w, bo / h, (w - l) / w};
        return Box{(h - bo) / h, l / w, (h - t) / h, r / w};
    };
    std::vector<FoundPage> found;
    for (const auto& g : groups) {
        FoundPage p;
        p.number = static_cast<int>(g.size());
        Box first = frame(g.front());
        p.x0 = first.u0, p.y0 = first.v0, p.x1 = first.u1, p.y1 = first.v1;
        for (const Blob& s : g) {
            const Box b = frame(s);
            if (b.u0 < first.u0) first = b;
            p.x0 = std::min(p.x0, b.u0), p.y0 = std::min(p.y0, b.v0);
            p.x1 = std::max(p.x1, b.u1), p.y1 = std::max(p.y1, b.v1);
        }
        p.squareX = first.u0;
        p.squareY = first.v0;
        found.push_back(p);
    }
    // Each bar belongs to the page whose first square stands above it,
    // within its width, nearest.
    for (const Blob& bar : bars) {
        const Box b = frame(bar);
        FoundPage* owner = nullptr;
        for (FoundPage& p : found)
            if (!p.hasBar && p.squareX >= b.u0 - 0.01 && p.squareX <= b.u1 && p.squareY < b.v0 &&
                (!owner || p.squareY > owner->squareY))
                owner = &p;
        if (!owner) {
            fault = "a bar of no page";
            continue;
        }
        owner->hasBar = true;
        owner->barX0 = b.u0;
        owner->barX1 = b.u1;
        owner->x0 = std::min(owner->x0, b.u0), owner->y0 = std::min(owner->y0, b.v0);
        owner->x1 = std::max(owner->x1, b.u1), owner->y1 = std::max(owner->y1, b.v1);
    }
    return found;
}

std::string contentImage() {
    // 6 x 3 cells: grey blocks of 2 x 2 top left and 2 x 1 bottom right.
    std::string pgm = "P2\n6 3\n255\n";
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool grey = (x < 2 && y < 2) || (x >= 4 && y == 2);
            pgm += std::string(x ? " " : "") + (grey ? "150" : "255");
        }
        pgm += "\n";
    }
    return pgm;
}

namespace {

// The text line every content page carries, and its statement's tail.
constexpr const char* kText = "QVPRINT";
constexpr const char* kTextStyle = " font \"DejaVu Sans Bold\" size 36 rgb 150 150 150";

int whole(double v) { return static_cast<int>(std::lround(v)); }

std::string rectOf(const sheets::Rect& r) {
    return std::to_string(whole(r.x0)) + " " + std::to_string(whole(r.y0)) + " " + std::to_string(whole(r.x1 - r.x0)) +
           " " + std::to_string(whole(r.y1 - r.y0));
}

// The recipe's places: fractions of the page's width and height, each
// element kept within 0.87 of them (whole at 110%) and far enough from the
// next that a page in a sixth of a sheet keeps them apart.
constexpr double kFillTop = 0.40, kFillBottom = 0.47;
constexpr double kClipTop = 0.52, kClipBottom = 0.55;
constexpr double kBarTop = 0.60, kBarBottom = 0.65;
constexpr double kImageTop = 0.70, kImageBottom = 0.87;
constexpr double kTextX = 0.52, kTextBaseline = 0.84;

sheets::Rect rounded(double x0, double y0, double x1, double y1) {
    return {static_cast<double>(whole(x0)), static_cast<double>(whole(y0)), static_cast<double>(whole(x1)),
            static_cast<double>(whole(y1))};
}

}  // namespace

std::vector<Element> pageContent(double w, double h, bool landscape, const TextBox& text) {
    const double mx = sheets::firstMarkX(landscape), my = sheets::kFirstMarkY;
    const double tx = whole(kTextX * w), ty = whole(kTextBaseline * h);
    return {
        {"first square", Ink::Black, {mx, my, mx + 240, my + 480}},
        {"bar", Ink::Black, rounded(0.10 * w, kBarTop * h, 0.85 * w, kBarBottom * h)},
        {"colour fill", Ink::Grey, rounded(0.10 * w, kFillTop * h, 0.34 * w, kFillBottom * h)},
        {"hatch", Ink::Grey, rounded(0.42 * w, kFillTop * h, 0.66 * w, kFillBottom * h), false, false, 0.2},
        {"clipped bar", Ink::Grey, rounded(0, kClipTop * h, w, kClipBottom * h), true},
        {"image", Ink::Grey, rounded(0.10 * w, kImageTop * h, 0.46 * w, kImageBottom * h), false, true, 0.1},
        {"text", Ink::Grey, {tx + text.left, ty + text.top, tx + text.right, ty + text.bottom}, false, false, 0.15},
    };
}

std::string contentPage(int n, double w, double h, bool landscape, const std::string& own, bool grey) {
    const std::vector<Element> e = pageContent(w, h, landscape, TextBox());
    const int mx = whole(sheets::firstMarkX(landscape)), my = whole(sheets::kFirstMarkY);
    std::string page = "page\n" + own + "rect " + rectOf(e[0].box) + "\n";
    for (int i = 1; i < (n - 1) % 9 + 1; ++i)
        page += "rect " + std::to_string(mx + 420 * i) + " " + std::to_string(my + 120) + " 240 240\n";
    const sheets::Rect& clip = e[4].box;
    page += "rect " + rectOf(e[1].box) + "\n";
    if (!grey) return page + "endpage\n";
    page += "rect " + rectOf(e[2].box) + " rgb 60 170 220\n";
    page += "rect " + rectOf(e[3].box) + " gray 60 hatch cross\n";
    page += "rect -3000 " + std::to_string(whole(clip.y0)) + " 30000 " + std::to_string(whole(clip.y1 - clip.y0)) +
            " gray 40\n";
    const sheets::Rect& image = e[5].box;
    page += "image " + std::to_string(whole(image.x0)) + " " + std::to_string(whole(image.y0)) + " file " +
            kContentImage + " size " + std::to_string(whole(image.x1 - image.x0)) + " " +
            std::to_string(whole(image.y1 - image.y0)) + "\n";
    page += "text " + std::to_string(whole(kTextX * w)) + " " + std::to_string(whole(kTextBaseline * h)) + " \"" +
            kText + "\"" + kTextStyle + "\n";
    return page + "endpage\n";
}

std::string textProbePage() {
    return "page\ntext " + std::to_string(whole(kTextProbeX)) + " " + std::to_string(whole(kTextProbeY)) + " \"" +
           kText + "\"" + kTextStyle + "\nendpage\n";
}

void Frame::box(const sheets::Rect& r, double& left, double& top, double& right, double& bottom) const {
    const double w = picture->width, h = picture->height;
    auto at = [&](double u, double v, double& px, double& py) {
        if (x == 1) px = u * w, py = v * h;
        else if (x == -1) px = w - u * w, py = h - v * h;
        else if (y == 1) px = w - v * w, py = u * h;
        else px = v * w, py = h - u * h;
    };
    double ax, ay, bx, by;
    at(r.x0, r.y0, ax, ay);
    at(r.x1, r.y1, bx, by);
    left = std::min(ax, bx), right = std::max(ax, bx);
    top = std::min(ay, by), bottom = std::max(ay, by);
}

namespace {

constexpr int kGreyInk = 235;

// The bounding box of an element's ink (pixels darker than `limit`): the
// ink in the core box and what joins it (eight ways) in the search box
// around it, so that a neighbour in the search box apart from the element
// is left out. Pixel bounds, right and bottom exclusive; false when the
// core holds no ink. `count` the pixels found.
bool inkBox(const qvtest::GrayPicture& p, int cx0, int cy0, int cx1, int cy1, int x0, int y0, int x1, int y1,
            int limit, int& l, int& t, int& r, int& b, int& count) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(p.width)), y1 = std::min(y1, static_cast<int>(p.height));
    cx0 = std::max(cx0, x0), cy0 = std::max(cy0, y0), cx1 = std::min(cx1, x1), cy1 = std::min(cy1, y1);
    l = x1, t = y1, r = x0, b = y0, count = 0;
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0;
    std::vector<char> seen(static_cast<std::size_t>(w) * (y1 - y0), 0);
    std::vector<std::pair<int, int>> stack;
    auto take = [&](int x, int y) {
        if (x < x0 || y < y0 || x >= x1 || y >= y1) return;
        char& s = seen[static_cast<std::size_t>(y - y0) * w + (x - x0)];
        if (s || p.at(x, y) >= limit) return;
        s = 1;
        stack.emplace_back(x, y);
    };
    for (int y = cy0; y < cy1; ++y)
        for (int x = cx0; x < cx1; ++x) take(x, y);
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        ++count;
        l = std::min(l, x), r = std::max(r, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) take(x + dx, y + dy);
    }
    return count > 0;
}

double meanOf(const qvtest::GrayPicture& p, double x0, double y0, double x1, double y1) {
    const int l = std::max(0, static_cast<int>(std::lround(x0))), t = std::max(0, static_cast<int>(std::lround(y0)));
    const int r = std::min(static_cast<int>(p.width), static_cast<int>(std::lround(x1)));
    const int b = std::min(static_cast<int>(p.height), static_cast<int>(std::lround(y1)));
    if (r <= l || b <= t) return 255;
    double sum = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) sum += p.at(x, y);
    return sum / ((r - l) * (b - t));
}

sheets::Rect intersect(const sheets::Rect& a, const sheets::Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

namespace {

void paintWhite(qvtest::GrayPicture& picture, double l, double t, double r, double b) {
    const int x0 = std::max(0, static_cast<int>(std::floor(l)));
    const int y0 = std::max(0, static_cast<int>(std::floor(t)));
    const int x1 = std::min(static_cast<int>(picture.width), static_cast<int>(std::ceil(r)));
    const int y1 = std::min(static_cast<int>(picture.height), static_cast<int>(std::ceil(b)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * picture.channels] = 255;
}

}  // namespace

void paintOverEdges(qvtest::GrayPicture& picture, const Frame& frame, const sheets::Rect& box, double toleranceX,
                    double toleranceY) {
    double tl, tt, tr, tb;
    frame.box({0, 0, toleranceX, toleranceY}, tl, tt, tr, tb);
    const double dx = tr - tl + 1, dy = tb - tt + 1;
    double l, t, r, b;
    frame.box(box, l, t, r, b);
    paintWhite(picture, l - dx, t - dy, r + dx, t + dy);
    paintWhite(picture, l - dx, b - dy, r + dx, b + dy);
    paintWhite(picture, l - dx, t - dy, l + dx, b + dy);
    paintWhite(picture, r - dx, t - dy, r + dx, b + dy);
}

void paintOverContent(qvtest::GrayPicture& picture, const Frame& frame, const sheets::Cell& cell,
                      const std::vector<Element>& elements, double toleranceX, double toleranceY) {
    double tl, tt, tr, tb;
    frame.box({0, 0, toleranceX, toleranceY}, tl, tt, tr, tb);
    const double tolX = tr - tl + 1, tolY = tb - tt + 1;
    for (const Element& e : elements) {
        if (e.ink != Ink::Grey) continue;
        const sheets::Rect shown =
            intersect(e.drawnWide ? cell.place({0, e.box.y0, cell.pageWidth, e.box.y1}) : cell.place(e.box), cell.cell);
        if (shown.x1 <= shown.x0 || shown.y1 <= shown.y0) continue;
        double l, t, r, b;
        frame.box(shown, l, t, r, b);
        paintWhite(picture, l - tolX, t - tolY, r + tolX, b + tolY);
    }
}

std::string contentFault(const Frame& frame, const sheets::Cell& cell, const std::vector<Element>& elements,
                         double toleranceX, double toleranceY, bool alone, Coverage* coverage) {
    Coverage none;
    Coverage& counted = coverage ? *coverage : none;
    const qvtest::GrayPicture& picture = *frame.picture;
    const std::string page = "page " + std::to_string(cell.page) + ": ";
    // The tolerances as pixels of the picture (across and down the frame).
    double tl, tt, tr, tb;
    frame.box({0, 0, toleranceX, toleranceY}, tl, tt, tr, tb);
    const double tolX = tr - tl + 1, tolY = tb - tt + 1;
    for (const Element& e : elements) {
        sheets::Rect want = cell.place(e.box);
        if (e.drawnWide) {
            // Across the page, as far as its imageable area reaches.
            sheets::Rect across = cell.place({0, e.box.y0, cell.pageWidth, e.box.y1});
            want = across;
        }
        // What its cell shows of it (a page alone may also keep what lies
        // between the sheet's printable area and its edge).
        const sheets::Rect shown = intersect(want, cell.cell);
        const sheets::Rect reach = alone ? intersect(want, {0, 0, 1, 1}) : shown;
        if (shown.x1 <= shown.x0 || shown.y1 <= shown.y0) {
            ++counted.notHeld["outside its cell"];
            continue;
        }
        double l, t, r, b;
        frame.box(shown, l, t, r, b);
        double rl, rt, rr, rb;
        frame.box(reach, rl, rt, rr, rb);
        // Too small to read, or mostly cut away: not held (a drawn-wide
        // element is held across wherever it shows).
        double fl, ft, fr, fb;
        frame.box(want, fl, ft, fr, fb);
        if (r - l < 3 || b - t < 3) {
            ++counted.notHeld["under 3 pixels"];
            continue;
        }
        if (!e.drawnWide && ((r - l) < 0.6 * (fr - fl) || (b - t) < 0.6 * (fb - ft))) {
            ++counted.notHeld["mostly cut away"];
            continue;
        }
        const int limit = e.ink == Ink::Black ? 128 : kGreyInk;
        int il, it, ir, ib, count;
        // The core: the part of its box it must cover whatever the
        // tolerance (a pixel in from its edges).
        const int cx0 = static_cast<int>(std::ceil(l + 1)), cy0 = static_cast<int>(std::ceil(t + 1));
        const int cx1 = std::max(cx0 + 1, static_cast<int>(std::floor(r - 1)));
        const int cy1 = std::max(cy0 + 1, static_cast<int>(std::floor(b - 1)));
        if (!inkBox(picture, cx0, cy0, cx1, cy1, static_cast<int>(std::floor(std::min(l, rl) - tolX)),
                    static_cast<int>(std::floor(std::min(t, rt) - tolY)),
                    static_cast<int>(std::ceil(std::max(r, rr) + tolX)),
                    static_cast<int>(std::ceil(std::max(b, rb) + tolY)), limit, il, it, ir, ib, count))
            return page + "its " + e.name + " is lost";
        if (e.drawnWide && count > 0) {
            // Its thickness read away from its ends, where the line N-up
            // draws around a cell may join it.
            const bool alongX = r - l >= b - t;
            int sl, st, sr, sb, inner;
            const bool found =
                alongX ? inkBox(picture, static_cast<int>(l + tolX + 1), cy0, static_cast<int>(r - tolX - 1), cy1,
                                static_cast<int>(l + tolX + 1), static_cast<int>(std::floor(t - tolY)),
                                static_cast<int>(r - tolX - 1), static_cast<int>(std::ceil(b + tolY)), limit, sl, st,
                                sr, sb, inner)
                       : inkBox(picture, cx0, static_cast<int>(t + tolY + 1), cx1, static_cast<int>(b - tolY - 1),
                                static_cast<int>(std::floor(l - tolX)), static_cast<int>(t + tolY + 1),
                                static_cast<int>(std::ceil(r + tolX)), static_cast<int>(b - tolY - 1), limit, sl, st,
                                sr, sb, inner);
            if (found && alongX) it = st, ib = sb;
            if (found && !alongX) il = sl, ir = sr;
        }
        auto near = [](double got, double a, double b, double tol) {
            return got >= std::min(a, b) - tol && got <= std::max(a, b) + tol;
        };
        if (!near(il, l, rl, tolX) || !near(ir, r, rr, tolX) || !near(it, t, rt, tolY) || !near(ib, b, rb, tolY)) {
            char text[200];
            std::snprintf(text, sizeof text, "its %s stands at %d,%d-%d,%d, not %.0f,%.0f-%.0f,%.0f (pixels)", e.name,
                          il, it, ir, ib, l, t, r, b);
            return page + text;
        }
        const double share = static_cast<double>(count) / ((ir - il) * (ib - it));
        if (share < e.share) return page + "its " + e.name + " is not whole";
        if (e.image && r - l >= 12 && b - t >= 6 && shown.x0 == want.x0 && shown.x1 == want.x1 &&
            shown.y0 == want.y0 && shown.y1 == want.y1) {
            // Its blocks: grey top left and bottom right, paper elsewhere.
            const double cw = (e.box.x1 - e.box.x0) / 6, ch = (e.box.y1 - e.box.y0) / 3;
            struct Part {
                double x0, y0, x1, y1;
                bool grey;
            };
            for (const Part& part : {Part{0.3, 0.3, 1.7, 1.7, true}, Part{3.3, 0.3, 5.7, 1.7, false},
                                     Part{4.3, 2.2, 5.7, 2.8, true}, Part{0.3, 2.2, 3.7, 2.8, false}}) {
                double pl, pt, pr, pb;
                frame.box(cell.place({e.box.x0 + part.x0 * cw, e.box.y0 + part.y0 * ch, e.box.x0 + part.x1 * cw,
                                      e.box.y0 + part.y1 * ch}),
                          pl, pt, pr, pb);
                const double mean = meanOf(picture, pl, pt, pr, pb);
                if (part.grey ? mean > 215 : mean < 240) return page + "its image is not upright and whole";
            }
        }
        ++counted.held[e.name];
    }
    return "";
}

namespace {

// The papers of the README's table as the page languages name them: PCL's
// page size code, the name PJL (and a PCL XL MediaSize text) gives, and
// PCL XL's media size enumeration (-1 where it has none).
struct PaperCodes {
    const char* name;
    int pcl;
    const char* pjl;
    int xl;
};
constexpr PaperCodes kPaperCodes[] = {
    {"Letter", 2, "LETTER", 0}, {"Legal", 3, "LEGAL", 1},  {"Executive", 1, "EXECUTIVE", 3},
    {"A4", 26, "A4", 2},        {"A5", 25, "A5", -1},      {"B5", 45, "JISB5", 11},
    {"Com10", 81, "COM10", 6},  {"DL", 90, "DL", 9},       {"C5", 91, "C5", 8},
    {"Monarch", 80, "MONARCH", 7},
};

// The paper of a size in points, either way round (within a point).
std::string paperOfSize(double a, double b) {
    for (const PaperCodes& p : kPaperCodes) {
        int w = 0, h = 0;
        sheets::imageableArea(p.name, w, h);
        // The paper is a quarter inch larger than its imageable area on
        // every side; 600 dots to the inch, 72 points.
        const double pw = (w + 300) * 72.0 / 600, ph = (h + 300) * 72.0 / 600;
        if ((std::abs(a - pw) <= 1 && std::abs(b - ph) <= 1) || (std::abs(a - ph) <= 1 && std::abs(b - pw) <= 1))
            return p.name;
    }
    char text[64];
    std::snprintf(text, sizeof text, "[%.1f x %.1f points]", a, b);
    return text;
}

std::string paperOfName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const PaperCodes& p : kPaperCodes)
        if (upper == p.pjl) return p.name;
    return "[" + name + "]";
}

}  // namespace

StreamPapers papersOf(const qvtest::PrinterSpec& printer, const std::string& stream) {
    StreamPapers papers;
    static const std::regex pjl("@PJL SET PAPER=([A-Za-z0-9]+)");
    std::smatch m;
    if (std::regex_search(stream, m, pjl)) papers.pjl = paperOfName(m[1]);
    if (printer.pclXl()) {
        constexpr int kMediaSize = 37, kCustomMediaSize = 47, kCustomMediaSizeUnits = 48;
        const qvtest::PclXlReader xl(qvtest::pclXlPart(std::vector<uint8_t>(stream.begin(), stream.end())));
        if (!xl.errors().empty()) papers.fault = "PCL XL: " + xl.errors().front();
        for (const qvtest::XlOperator* page : xl.find("BeginPage")) {
            if (const qvtest::XlValue* size = page->attribute(kMediaSize)) {
                if (size->shape == qvtest::XlShape::Array) {
                    papers.pages.push_back(paperOfName(size->text()));
                    continue;
                }
                const int code = static_cast<int>(size->number());
                std::string name = "[MediaSize " + std::to_string(code) + "]";
                for (const PaperCodes& p : kPaperCodes)
                    if (p.xl == code) name = p.name;
                papers.pages.push_back(name);
            } else if (const qvtest::XlValue* custom = page->attribute(kCustomMediaSize)) {
                // Units: 0 inches, 1 millimetres, 2 tenths of a millimetre.
                const qvtest::XlValue* units = page->attribute(kCustomMediaSizeUnits);
                const int unit = units ? static_cast<int>(units->number()) : 0;
                const double points = unit == 0 ? 72 : unit == 1 ? 72 / 25.4 : 72 / 254.0;
                papers.pages.push_back(paperOfSize(custom->number(0) * points, custom->number(1) * points));
            } else {
                papers.pages.push_back("[no MediaSize]");
            }
        }
    } else if (printer.pcl5e()) {
        const qvtest::PrintStreamReader reader(stream);
        std::string now = "[no page size]";
        for (const auto& item : reader.items()) {
            if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lA") {
                const int code = std::atoi(item.param.c_str());
                now = "[&l" + item.param + "A]";
                for (const PaperCodes& p : kPaperCodes)
                    if (p.pcl == code) now = p.name;
            }
            if (item.kind == qvtest::PrintItemKind::Control && item.text == "\f") papers.pages.push_back(now);
        }
    } else {
        // The setup's PageSize, then each page's own from its page setup
        // on: a page's paper is the one in force when the next page (or
        // the trailer) begins.
        static const std::regex setting("/PageSize \\[([0-9.]+) ([0-9.]+)\\]|%%Page: |%%Trailer");
        std::string now = "[no PageSize]";
        bool inPage = false;
        for (auto it = std::sregex_iterator(stream.begin(), stream.end(), setting); it != std::sregex_iterator(); ++it) {
            const std::smatch& found = *it;
            if (found[1].matched) {
                now = paperOfSize(std::stod(found.str(1)), std::stod(found.str(2)));
                continue;
            }
            if (inPage) papers.pages.push_back(now);
            inPage = found.str(0) == "%%Page: ";
        }
        if (inPage) papers.pages.push_back(now);
    }
    return papers;
}

void Coverage::add(const Coverage& other) {
    for (const auto& [k, n] : other.held) held[k] += n;
    for (const auto& [k, n] : other.notHeld) notHeld[k] += n;
    for (const auto& [k, n] : other.known) known[k] += n;
}

std::string Coverage::summary() const {
    auto words = [](const char* what, const std::map<std::string, std::size_t>& counts) {
        std::size_t total = 0;
        std::string parts;
        for (const auto& [k, n] : counts) {
            total += n;
            parts += (parts.empty() ? "" : ", ") + k + " " + std::to_string(n);
        }
        return std::string(what) + " " + std::to_string(total) + (parts.empty() ? "" : " (" + parts + ")");
    };
    return words("regions held", held) + ", " + words("not held", notHeld) + ", " + words("known", known);
}

bool isSeparator(const qvtest::GrayPicture& side) {
    return side.mean(0, 0, side.width, side.height) < 40.0;
}

SheetPrinter::SheetPrinter(int averaged) : averaged_(averaged), bench_(store_, averaged) {
    std::ofstream(store_.path() / kContentImage) << contentImage();
}

std::string SheetPrinter::unavailable() const {
    if (std::string why = bench_.unavailable(); !why.empty()) return why;
    return bench_.unavailable(qvtest::stockPrinter("ps-600"));
}

std::string SheetPrinter::create(const std::vector<std::string>& models) {
    for (const std::string& model : models)
        if (std::string why = make(qvtest::stockPrinter(model)); !why.empty()) return why;
    return "";
}

std::string SheetPrinter::make(const qvtest::PrinterSpec& printer) { return bench_.make(printer); }

SheetPrinter::Run SheetPrinter::play(const std::string& name, const std::string& text, const std::string& printer,
                                     const fs::path& stream) {
    const fs::path job = store_.path() / (name + ".job");
    std::ofstream(job) << text;
    const auto run = hosttest::qvprint(store_.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer " + printer);
    return {run.status, run.out};
}

// The interpreters take most of the time in starting up, so the streams of
// one language are rendered in one run, one after the other with an all-ink
// sheet between them that tells where each ends. When that run fails, each
// stream is rendered alone, so the failure is put down to its stream.
std::vector<std::vector<qvtest::GrayPicture>> SheetPrinter::renderAll(const qvtest::PrinterSpec& printer,
                                                                      const std::vector<fs::path>& streams,
                                                                      std::vector<std::string>& errors, int dpi) {
    errors.assign(streams.size(), "");
    std::vector<std::vector<qvtest::GrayPicture>> sides(streams.size());
    const qvtest::PageRenderer& renderer = bench_.rendererOf(printer);
    const bool postscript = printer.postScript();
    const fs::path separator = store_.path() / (printer.name + "-separator.prn");
    if (!fs::exists(separator))
        play("separator", "page\nrect -100 -100 20000 20000\nendpage\n", printer.name, separator);
    const std::string mark = hosttest::readFile(separator);
    std::string batch;
    for (const fs::path& stream : streams) {
        const std::string text = hosttest::readFile(stream);
        batch += postscript ? qvtest::postscriptOfStream(text) + qvtest::postscriptOfStream(mark) : text + mark;
    }
    const fs::path batchFile = store_.path() / (printer.name + "-all.prn");
    std::ofstream(batchFile, std::ios::binary) << batch;
    std::string error;
    const std::vector<qvtest::GrayPicture> pages = renderer.render(batchFile, dpi * averaged_, error);
    std::size_t at = 0;
    for (const qvtest::GrayPicture& page : pages) {
        if (at >= streams.size()) break;
        if (isSeparator(page)) ++at;
        else sides[at].push_back(page);
    }
    if (error.empty() && at == streams.size() && !pages.empty() && isSeparator(pages.back())) return sides;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        sides[i] = renderer.render(streams[i], dpi * averaged_, error);
        if (!error.empty()) {
            errors[i] = "the interpreter failed: " + error;
            sides[i].clear();
            error.clear();
        }
    }
    return sides;
}

}  // namespace sheettest
