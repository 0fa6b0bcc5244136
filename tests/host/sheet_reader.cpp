#include "sheet_reader.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "support/ghostscript_check.h"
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

bool isSeparator(const qvtest::GrayPicture& side) {
    return side.mean(0, 0, side.width, side.height) < 40.0;
}

std::string SheetPrinter::unavailable() const {
    if (!pcl_ || !gs_) return "not set up";
    if (std::string why = pcl_->unavailable(); !why.empty()) return why;
    return gs_->unavailable();
}

std::string SheetPrinter::create(const std::vector<std::string>& models) {
    pcl_ = qvtest::pclRenderer();
    gs_ = std::make_unique<qvtest::GhostscriptRenderer>(1);
    for (const std::string& model : models) {
        const auto made = hosttest::qvprint(store_.storeOption() + " printer create " + model + " --model " + model);
        if (made.status != 0) return made.out;
    }
    return "";
}

const qvtest::PageRenderer& SheetPrinter::rendererOf(const std::string& model) {
    return model.rfind("ps-", 0) == 0 ? *gs_ : *pcl_;
}

SheetPrinter::Run SheetPrinter::play(const std::string& name, const std::string& text, const std::string& model,
                                     const fs::path& stream) {
    const fs::path job = store_.path() / (name + ".job");
    std::ofstream(job) << text;
    const auto run = hosttest::qvprint(store_.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer " + model);
    return {run.status, run.out};
}

// The interpreters take most of the time in starting up, so the streams of
// one language are rendered in one run, one after the other with an all-ink
// sheet between them that tells where each ends. When that run fails, each
// stream is rendered alone, so the failure is put down to its stream.
std::vector<std::vector<qvtest::GrayPicture>> SheetPrinter::renderAll(const std::string& model,
                                                                      const std::vector<fs::path>& streams,
                                                                      std::vector<std::string>& errors, int dpi) {
    errors.assign(streams.size(), "");
    std::vector<std::vector<qvtest::GrayPicture>> sides(streams.size());
    const qvtest::PageRenderer& renderer = rendererOf(model);
    const bool postscript = &renderer == gs_.get();
    const fs::path separator = store_.path() / (model + "-separator.prn");
    if (!fs::exists(separator)) play("separator", "page\nrect -100 -100 20000 20000\nendpage\n", model, separator);
    const std::string mark = hosttest::readFile(separator);
    std::string batch;
    for (const fs::path& stream : streams) {
        const std::string text = hosttest::readFile(stream);
        batch += postscript ? qvtest::postscriptOfStream(text) + qvtest::postscriptOfStream(mark) : text + mark;
    }
    const fs::path batchFile = store_.path() / (model + "-all.prn");
    std::ofstream(batchFile, std::ios::binary) << batch;
    std::string error;
    const std::vector<qvtest::GrayPicture> pages = renderer.render(batchFile, dpi, error);
    std::size_t at = 0;
    for (const qvtest::GrayPicture& page : pages) {
        if (at >= streams.size()) break;
        if (isSeparator(page)) ++at;
        else sides[at].push_back(page);
    }
    if (error.empty() && at == streams.size() && !pages.empty() && isSeparator(pages.back())) return sides;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        sides[i] = renderer.render(streams[i], dpi, error);
        if (!error.empty()) {
            errors[i] = "the interpreter failed: " + error;
            sides[i].clear();
            error.clear();
        }
    }
    return sides;
}

}  // namespace sheettest
