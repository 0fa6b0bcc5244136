#include "sheet_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "filters/nup_layout.h"

namespace sheets {

namespace {

// The README's papers are their imageable area on the stock printers and
// a quarter inch (at 600 dpi) more on every side.
constexpr double kStockMargin = 150;

struct Size {
    double w = 0, h = 0;
};

// The paper of a page or sheet in its reading frame, at 600 dpi.
Size paperSize(const std::string& paper, bool landscape) {
    int w = 4800, h = 6300;
    imageableArea(paper, w, h);
    Size s{w + 2 * kStockMargin, h + 2 * kStockMargin};
    if (landscape) std::swap(s.w, s.h);
    return s;
}

struct ResolvedPage {
    std::string paper;
    bool landscape = false;
    Binding duplex = Binding::Off;
    int copies = 0;  // the page's own, 0: the job's
};

// One side as the layout filters make it, before the sheet filters.
struct LaidSide {
    Side side;
    Binding duplex = Binding::Off;  // the duplex its (first) page asks for
    int copies = 0;                 // the copies its (first) page asks for, 0: the job's
};

struct Sheet {
    Side front;
    Side back;
    bool duplex = false;
    Binding binding = Binding::Off;
    int copies = 0;  // its front's own copies, 0: the job's
};

// The grid of N pages a side: columns and rows on the sheet as printed,
// and whether the sheet is printed in a landscape frame.
struct Grid {
    int cols = 1, rows = 1;
    bool landscape = false;
};

// The grid for N pages on a sheet of `sheet` size as the document's pages
// stand (`landscape` their frame): C by R cells or R by C (C the whole
// square root of N, R as many rows as N needs), the sheet as it stands or
// turned, whichever gives cells whose width to height (in thousandths) is
// nearest the sheet's own (on a tie, the first of those four in that
// order). The cells are weighed over the sheet less the printer's margins
// as the document's pages stand, the sheet turned or not: a sheet printed
// turned keeps other margins, the choice does not heed them. The turned
// candidates are the portrait frame and the landscape one, whatever the
// document's: the first of them never wins on a portrait sheet, the second
// never on a landscape one.
Grid gridOf(int n, Size sheet, bool landscape, const Margins& m) {
    constexpr int64_t kSpacing = filters::kNupCellSpacing;
    int64_t c = 1;
    while ((c + 1) * (c + 1) <= n) ++c;
    const int64_t r = (n + c - 1) / c;
    const int64_t W = std::lround(sheet.w), H = std::lround(sheet.h);
    const int64_t w = W - std::lround(m.left) - std::lround(m.right), h = H - std::lround(m.top) - std::lround(m.bottom);
    const int64_t num[4] = {(w - (c - 1) * kSpacing) * r, (w - (r - 1) * kSpacing) * c, (h - (c - 1) * kSpacing) * r,
                            (h - (r - 1) * kSpacing) * c};
    const int64_t den[4] = {(h - (r - 1) * kSpacing) * c, (h - (c - 1) * kSpacing) * r, (w - (r - 1) * kSpacing) * c,
                            (w - (c - 1) * kSpacing) * r};
    const Grid candidates[4] = {{int(c), int(r), landscape}, {int(r), int(c), landscape}, {int(c), int(r), false},
                                {int(r), int(c), true}};
    const int64_t target = W * 1000 / H;
    Grid best;
    int64_t nearest = -1;
    for (int i = 0; i < 4; ++i) {
        if (den[i] <= 0 || num[i] < 0) continue;
        const int64_t off = std::llabs(num[i] * 1000 / den[i] - target);
        if (nearest < 0 || off < nearest) {
            best = candidates[i];
            nearest = off;
        }
    }
    return best;
}

Rect fraction(double x, double y, double w, double h, Size sheet) {
    return {x / sheet.w, y / sheet.h, (x + w) / sheet.w, (y + h) / sheet.h};
}

// The imageable area (x, y, w, h) of a page scaled by `scale` about the
// page's own top left corner of it, which stands where the page's turn
// puts it: top left upright, bottom left turned with its top to the left,
// top right turned with its top to the right.
Rect scaledAbout(double x, double y, double w, double h, double scale, int turn, Size sheet) {
    const double sw = w * scale, sh = h * scale;
    const double sx = turn == 270 ? x + w - sw : x;
    const double sy = turn == 90 ? y + h - sh : y;
    return fraction(sx, sy, sw, sh, sheet);
}

// The layout filters' arithmetic: reals of single precision, whose
// integer part is taken towards zero, and offsets of whole dots. A page
// placed by a transform of a whole-dot offset lands where the part that
// offset drops puts it (up to a dot up and left of where exact arithmetic
// would): on a sheet of N-up, and again when margins are emulated, the
// pages landed more than a pixel off up and left now and then.
using Real = float;
Real real(double v) { return static_cast<Real>(v); }
double integerPart(Real v) { return std::trunc(static_cast<double>(v)); }

// A page of `page` paper (as it stands) put whole into the cell (x, y, w,
// h) of a sheet, turned as `turn` says, scaled to fit and centred, then
// scaled by `scale` about its imageable area's own top left corner: where
// its imageable area lands. The page keeps the printer's margins `m` of
// its own frame, turned with it: turned with its top to the left its top
// margin is on the sheet's left, its left one at the bottom; turned with
// its top to the right its top margin is on the right, its left one at the
// top. The page's origin (its imageable area's corner that stands at its
// top left, turned with it) goes to the cell's corner where that corner
// goes, moved into the cell by whole dots: the integer parts of the
// centring plus the scaled margin, as the layout works them out.
Rect fitted(Size page, double x, double y, double w, double h, double scale, Size sheet, int turn, const Margins& m) {
    Margins s = m;
    if (turn == 90) s = {m.top, m.right, m.bottom, m.left};
    if (turn == 270) s = {m.bottom, m.left, m.top, m.right};
    if (turn) std::swap(page.w, page.h);
    const Real cw = real(w), ch = real(h), pw = real(page.w), ph = real(page.h), two = 2;
    const Real kx = cw / pw, ky = ch / ph;
    const Real k = ky < kx ? ky : kx;
    // The margin between the cell's edge and that corner: the right one
    // turned with its top to the right, the bottom one turned to the left.
    const double dx = integerPart((cw - pw * k) / two + real(turn == 270 ? s.right : s.left) * k);
    const double dy = integerPart((ch - ph * k) / two + real(turn == 90 ? s.bottom : s.top) * k);
    const double aw = (page.w - s.left - s.right) * k, ah = (page.h - s.top - s.bottom) * k;
    // The corner the page's origin stands at: top left upright, bottom
    // left turned with its top to the left, top right turned with its top
    // to the right; the area's top left from it.
    const double px = turn == 270 ? x + w - dx - aw : x + dx;
    const double py = turn == 90 ? y + h - dy - ah : y + dy;
    return scaledAbout(px, py, aw, ah, scale, turn, sheet);
}

// Where a page's printable area (pw x ph, its paper pW x pH) lands when it
// is fitted into the printable area (x, y, tw x th) of a sheet of tW x tH:
// scaled by the printable areas' ratio along the axis that binds, then
// moved along the other axis to centre its paper, as far as the printable
// area lets it. The scale given back. (The whole dots of the fitting
// filter's offset: the part it drops of the scaled margin it takes off
// comes back when a page's own offset, that margin, is composed in; a
// page placed at another offset, a cell of N-up, keeps what its own
// scaled offset drops: see the emulated margins in expect().)
Real fitPrintable(double pW, double pH, double pw, double ph, double tW, double tH, double x, double y, double tw,
                  double th, double& outX, double& outY) {
    const auto whole = [](double v) { return std::lround(v); };
    if (whole(tw) * whole(ph) > whole(th) * whole(pw)) {
        const Real s = real(whole(th)) / real(whole(ph));
        outX = x + std::min(std::floor((tW - integerPart(s * real(whole(pW)))) / 2), tw - integerPart(s * real(whole(pw))));
        outY = y;
        return s;
    }
    const Real s = real(whole(tw)) / real(whole(pw));
    outX = x;
    outY = y + std::min(std::floor((tH - integerPart(s * real(whole(pH)))) / 2), th - integerPart(s * real(whole(ph))));
    return s;
}

// The cells of one side of N-up (or a booklet's two halves) over the
// sheet's imageable area (the sheet less the printer's margins `m` as the
// sheet is printed), in the order pages fill them.
// Cells are whole dots, the layout's spacing apart, each keeping the
// layout's inset free on every side for its border (a page a few pixels
// off on a sheet of four otherwise).
std::vector<Rect> gridCells(const Grid& g, const std::string& order, Size sheet, const Margins& m) {
    constexpr int kSpacing = filters::kNupCellSpacing, kInset = filters::kNupCellInset;
    const int sheetW = static_cast<int>(std::lround(sheet.w)), sheetH = static_cast<int>(std::lround(sheet.h));
    const int left = static_cast<int>(std::lround(m.left)), top = static_cast<int>(std::lround(m.top));
    const int across = left + static_cast<int>(std::lround(m.right));
    const int down = top + static_cast<int>(std::lround(m.bottom));
    const double w = (sheetW - (g.cols - 1) * kSpacing - across) / g.cols - 2 * kInset;
    const double h = (sheetH - (g.rows - 1) * kSpacing - down) / g.rows - 2 * kInset;
    const bool columns = order.rfind("columns", 0) == 0;
    const bool rtl = order.find("rtl") != std::string::npos;
    std::vector<Rect> cells;
    for (int i = 0; i < g.cols * g.rows; ++i) {
        int c = columns ? i / g.rows : i % g.cols;
        const int r = columns ? i % g.rows : i / g.cols;
        if (rtl) c = g.cols - 1 - c;
        cells.push_back({left + kInset + c * (w + kSpacing), top + kInset + r * (h + kSpacing), w, h});
    }
    return cells;
}

// The page's imageable size (`page` its paper as it stands, less the
// margins) and where its first mark lands.
void mark(Cell& c, Size page, const Margins& m) {
    c.pageWidth = page.w - m.left - m.right;
    c.pageHeight = page.h - m.top - m.bottom;
    c.place(firstMarkX(page.w > page.h), kFirstMarkY, c.markX, c.markY);
}

Binding swapped(Binding b) {
    return b == Binding::Long ? Binding::Short : b == Binding::Short ? Binding::Long : b;
}

}  // namespace

void Cell::place(double x, double y, double& sideX, double& sideY) const {
    const double u = pageWidth > 0 ? x / pageWidth : 0, v = pageHeight > 0 ? y / pageHeight : 0;
    const double w = area.x1 - area.x0, h = area.y1 - area.y0;
    if (turn == 90) {
        sideX = area.x0 + v * w;
        sideY = area.y1 - u * h;
    } else if (turn == 270) {
        sideX = area.x1 - v * w;
        sideY = area.y0 + u * h;
    } else {
        sideX = area.x0 + u * w;
        sideY = area.y0 + v * h;
    }
}

Rect Cell::place(const Rect& r) const {
    Rect out;
    double ax = 0, ay = 0, bx = 0, by = 0;
    place(r.x0, r.y0, ax, ay);
    place(r.x1, r.y1, bx, by);
    out.x0 = std::min(ax, bx), out.x1 = std::max(ax, bx);
    out.y0 = std::min(ay, by), out.y1 = std::max(ay, by);
    return out;
}

Margins marginsOf(const qvtest::PrinterMargins& printer) {
    using qvtest::PrinterMargins;
    return {PrinterMargins::dots(printer.left), PrinterMargins::dots(printer.top), PrinterMargins::dots(printer.right),
            PrinterMargins::dots(printer.bottom)};
}

double firstMarkX(bool landscape) { return landscape ? 1200 : 500; }

const char* bindingName(Binding b) {
    return b == Binding::Long ? "long" : b == Binding::Short ? "short" : "off";
}

bool imageableArea(const std::string& paper, int& width, int& height) {
    static const struct {
        const char* name;
        int w, h;
    } kPapers[] = {{"Letter", 4800, 6300}, {"Legal", 4800, 8100}, {"Executive", 4050, 6000},
                   {"A4", 4660, 6715},     {"A5", 3196, 4660},    {"B5", 3999, 5770},
                   {"Com10", 2175, 5400},  {"DL", 2298, 4896},    {"C5", 3526, 5109},
                   {"Monarch", 2025, 4200}};
    for (const auto& p : kPapers)
        if (paper == p.name) {
            width = p.w;
            height = p.h;
            return true;
        }
    return false;
}

bool Side::blank() const {
    return std::none_of(cells.begin(), cells.end(), [](const Cell& c) { return c.page > 0; });
}

std::string Side::reading() const {
    std::vector<const Cell*> placed;
    for (const Cell& c : cells)
        if (c.page > 0) placed.push_back(&c);
    std::stable_sort(placed.begin(), placed.end(), [](const Cell* a, const Cell* b) {
        const double ya = (a->cell.y0 + a->cell.y1) / 2, yb = (b->cell.y0 + b->cell.y1) / 2;
        if (std::abs(ya - yb) > 1e-6) return ya < yb;
        return a->cell.x0 < b->cell.x0;
    });
    std::string text;
    for (const Cell* c : placed) text += (text.empty() ? "" : "/") + std::to_string(c->page);
    return text.empty() ? "-" : text;
}

std::vector<const Side*> Expectation::rendered() const {
    std::vector<const Side*> out;
    for (const Side& s : sides)
        for (int i = 0; i < s.copies; ++i) out.push_back(&s);
    return out;
}

std::string Job::statements() const {
    std::string t;
    auto line = [&](const std::string& s) { t += s + "\n"; };
    if (paper != "Letter") line("paper " + paper);
    if (landscape) line("orientation landscape");
    if (duplex != Binding::Off) line(std::string("duplex ") + bindingName(duplex));
    if (copies != 1) line("copies " + std::to_string(copies));
    if (driverCopies) line("temperature low");
    if (reverse) line("order reverse");
    if (backcover) line("backcover on");
    if (!mediatype.empty()) line("mediatype " + mediatype);
    if (manualDuplex) line("manualduplex on");
    if (booklet) line(booklet == 2 ? "booklet mirrored" : "booklet on");
    if (innermost) line("bookletsheets innermost");
    if (scale != 100) line("scale " + std::to_string(scale));
    if (nup != 1 || nupOrder != "rows" || border)
        line("nup " + std::to_string(nup) + (nupOrder != "rows" ? " order " + nupOrder : "") + (border ? " border" : ""));
    if (!fit.empty()) line("fit " + fit + (fitScaled ? " scaled" : ""));
    if (margins != "off") line("emulatemargins " + margins);
    if (!watermark.empty()) line("watermark \"" + watermark + "\"" + (watermarkFirst ? " first" : ""));
    return t;
}

Expectation expect(const Job& job) {
    Expectation e;
    e.watermark = job.watermark;
    e.watermarkFirstPageOnly = job.watermarkFirst;
    if (job.booklet && job.nup > 1) {
        e.refusal = "nup and booklet cannot be combined";
        return e;
    }
    const double scale = job.scale / 100.0;
    // The media printed single-sided, and manual duplex (the printer
    // itself never turns the sheet). Single-sided media take no second
    // pass: every page is a front of its own.
    const bool singleSided = job.mediatype == "Labels" || job.mediatype == "Transparency";
    const bool manual = job.manualDuplex && job.manualDuplexPrinter;
    // The break is taken with the settings in force after the last page:
    // after a last page with its own duplex off it does nothing.
    const bool lastInDuplex = job.pages.empty() || (job.pages.back().duplex < 0 ? job.duplex != Binding::Off
                                                                                 : job.pages.back().duplex != 0);
    const bool twoPasses = manual && job.duplexBreak && !singleSided && lastInDuplex;

    // In the two passes of manual duplex the pages pair in order: a page's
    // own duplex is not heeded.
    std::vector<ResolvedPage> pages;
    for (const PageSpec& p : job.pages)
        pages.push_back({p.paper.empty() ? job.paper : p.paper, p.landscape < 0 ? job.landscape : p.landscape == 1,
                         p.duplex < 0 || twoPasses ? job.duplex : static_cast<Binding>(p.duplex),
                         p.copies > 0 ? p.copies : 0});

    // Under N-up and the booklet a page of the other orientation than the
    // document's is turned a quarter in its cell: its top to the left in a
    // portrait document, to the right in a landscape one.
    auto turnOf = [&](bool landscape) { return landscape == job.landscape ? 0 : job.landscape ? 270 : 90; };
    const Margins margins = marginsOf(job.printerMargins);
    // The document's paper: the job's, or its first page's own (a first
    // page's own settings are the document's from its start). The sheets
    // of N-up and of a booklet are all of it, or of `fit`'s.
    const std::string documentPaper = pages.empty() ? job.paper : pages.front().paper;
    const std::string layoutPaper = job.fit.empty() ? documentPaper : job.fit;

    // The layout filters: the sides.
    std::vector<LaidSide> laid;
    Binding jobBinding = job.duplex;
    if (job.booklet) {
        // As two pages a side, the grid chosen as for N-up (the sheet
        // turned against the document's pages but on the long envelopes);
        // a page of the other orientation turned a quarter in its half (as
        // under N-up).
        const std::string& paper = layoutPaper;
        const Grid g = gridOf(2, paperSize(paper, job.landscape), job.landscape, margins);
        const bool landscape = g.landscape;
        const Size sheet = paperSize(paper, landscape);
        const std::vector<Rect> halves = gridCells(g, "rows", sheet, margins);
        const int n = static_cast<int>(pages.size());
        const int padded = (n + 3) / 4 * 4;
        auto cellOf = [&](int page, const Rect& half) {
            Cell c;
            c.page = page <= n ? page : 0;
            c.cell = fraction(half.x0, half.y0, half.x1, half.y1, sheet);
            if (c.page) {
                const ResolvedPage& p = pages[page - 1];
                c.turn = turnOf(p.landscape);
                c.area = fitted(paperSize(p.paper, p.landscape), half.x0, half.y0, half.x1, half.y1, scale, sheet,
                                c.turn, margins);
                mark(c, paperSize(p.paper, p.landscape), margins);
            }
            return c;
        };
        std::vector<std::pair<Side, Side>> made;
        for (int s = 0; s < padded / 4; ++s) {
            int fl = padded - 2 * s, fr = 1 + 2 * s, bl = 2 + 2 * s, br = padded - 1 - 2 * s;
            if (job.booklet == 2) {
                std::swap(fl, fr);
                std::swap(bl, br);
            }
            Side front, back;
            front.cells = {cellOf(fl, halves[0]), cellOf(fr, halves[1])};
            back.cells = {cellOf(bl, halves[0]), cellOf(br, halves[1])};
            for (Side* side : {&front, &back}) {
                side->paper = paper;
                side->landscape = landscape;
            }
            made.emplace_back(front, back);
        }
        if (job.innermost) std::reverse(made.begin(), made.end());
        // The booklet binds on the document's long edge: the sheet's short
        // one when it is turned against the pages.
        const Binding binding = landscape != job.landscape ? Binding::Short : Binding::Long;
        // A booklet's sheets take the job's copies: its pages' own are not
        // heeded. A one-page booklet is one side: printed single-sided (no
        // second side to fill) it is a sheet alone, no blank sheet after it.
        const bool oneSide = n == 1 && (singleSided || (manual && !twoPasses));
        for (auto& [front, back] : made) {
            laid.push_back({front, binding});
            if (!oneSide) laid.push_back({back, binding});
        }
        jobBinding = binding;
    } else if (job.nup > 1) {
        // Every sheet of the document's paper (or fit's), one grid chosen
        // for it as the document's pages stand (a page's own paper or
        // orientation never changes it: such a page is scaled, or turned
        // and scaled, into its cell).
        const std::string& paper = layoutPaper;
        const Grid g = gridOf(job.nup, paperSize(paper, job.landscape), job.landscape, margins);
        const bool landscape = g.landscape;
        const bool turned = landscape != job.landscape;
        const Size sheet = paperSize(paper, landscape);
        const std::vector<Rect> cells = gridCells(g, job.nupOrder, sheet, margins);
        for (std::size_t first = 0; first < pages.size(); first += job.nup) {
            const ResolvedPage& lead = pages[first];
            LaidSide s;
            s.side.paper = paper;
            s.side.landscape = landscape;
            // Each sheet binds as its first page asks, the edges swapped
            // when the sheet is turned against the pages.
            s.duplex = turned ? swapped(lead.duplex) : lead.duplex;
            s.copies = lead.copies;
            for (std::size_t i = 0; i < cells.size() && first + i < pages.size(); ++i) {
                const ResolvedPage& p = pages[first + i];
                const Rect& r = cells[i];
                Cell c;
                c.page = static_cast<int>(first + i + 1);
                c.cell = fraction(r.x0, r.y0, r.x1, r.y1, sheet);
                c.turn = turnOf(p.landscape);
                c.area =
                    fitted(paperSize(p.paper, p.landscape), r.x0, r.y0, r.x1, r.y1, scale, sheet, c.turn, margins);
                mark(c, paperSize(p.paper, p.landscape), margins);
                s.side.cells.push_back(c);
            }
            laid.push_back(s);
        }
        // The job's binding is its first sheet's.
        if (!laid.empty() && laid.front().duplex != pages.front().duplex) jobBinding = swapped(job.duplex);
    } else {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const ResolvedPage& p = pages[i];
            const std::string paper = job.fit.empty() ? p.paper : job.fit;
            const Size sheet = paperSize(paper, p.landscape);
            const Size own = paperSize(p.paper, p.landscape);
            const Margins& m = margins;
            // The page's printable area (its paper less the printer's
            // margins) and the sheet's.
            const double pw = own.w - m.left - m.right, ph = own.h - m.top - m.bottom;
            const double tw = sheet.w - m.left - m.right, th = sheet.h - m.top - m.bottom;
            Cell c;
            c.page = static_cast<int>(i + 1);
            c.cell = fraction(m.left, m.top, tw, th, sheet);
            if (!job.fit.empty() && job.fitScaled && p.paper != job.fit) {
                // Its printable area fitted into the sheet's.
                double x = 0, y = 0;
                const double k = fitPrintable(own.w, own.h, pw, ph, sheet.w, sheet.h, m.left, m.top, tw, th, x, y);
                c.area = scaledAbout(x, y, pw * k, ph * k, scale, 0, sheet);
            } else if (!job.fit.empty() && p.paper != job.fit) {
                // Its paper centred on another paper at the size the scale
                // gives it, its printable area where the margins put it (at
                // its size, by whole dots: half the papers' difference
                // taken towards zero).
                const auto half = [scale](double d) { return scale == 1 ? std::trunc(d / 2) : d / 2; };
                const double x = half(sheet.w - own.w * scale) + m.left * scale;
                const double y = half(sheet.h - own.h * scale) + m.top * scale;
                c.area = fraction(x, y, pw * scale, ph * scale, sheet);
            } else {
                // At its place on its own paper, scaled about its
                // printable area's top left corner.
                c.area = fraction(m.left, m.top, pw * scale, ph * scale, sheet);
            }
            mark(c, own, m);
            LaidSide s;
            s.side.paper = paper;
            s.side.landscape = p.landscape;
            s.side.cells.push_back(c);
            s.duplex = p.duplex;
            s.copies = p.copies;
            laid.push_back(s);
        }
    }

    // Emulated margins, evened out (each pair as its larger one): every
    // sheet as the layout filters made it (a page on its own paper or the
    // fit paper, a sheet of N-up or of a booklet), its printable area as
    // the sheet is printed fitted between them.
    if (job.margins == "scaled" && (margins.left != margins.right || margins.top != margins.bottom)) {
        const Margins& m = margins;
        for (LaidSide& s : laid) {
            const Size media = paperSize(s.side.paper, s.side.landscape);
            const Size& printed = media;
            const double pw = media.w - m.left - m.right, ph = media.h - m.top - m.bottom;
            const double sx = std::max(m.left, m.right), sy = std::max(m.top, m.bottom);
            double x = 0, y = 0;
            const Real k =
                fitPrintable(media.w, media.h, pw, ph, media.w, media.h, sx, sy, media.w - 2 * sx, media.h - 2 * sy, x, y);
            // The filter's offset: the fitted area's corner less the
            // integer part of the scaled margin.
            const double ox = x - integerPart(k * real(m.left)), oy = y - integerPart(k * real(m.top));
            for (Cell& c : s.side.cells) {
                // The page's own offset (where its origin stands, whole
                // dots) is composed in by its integer part scaled: what
                // that drops moves every point of the page.
                const double nx = std::round((c.turn == 270 ? c.area.x1 : c.area.x0) * printed.w);
                const double ny = std::round((c.turn == 90 ? c.area.y1 : c.area.y0) * printed.h);
                const double dropX = static_cast<double>(k) * nx - integerPart(k * real(nx));
                const double dropY = static_cast<double>(k) * ny - integerPart(k * real(ny));
                auto moveX = [&](double u) { return (ox + u * printed.w * k - dropX) / printed.w; };
                auto moveY = [&](double v) { return (oy + v * printed.h * k - dropY) / printed.h; };
                auto move = [&](Rect& r) { r = {moveX(r.x0), moveY(r.y0), moveX(r.x1), moveY(r.y1)}; };
                move(c.cell);
                move(c.area);
                c.markX = moveX(c.markX), c.markY = moveY(c.markY);
            }
        }
    }

    // Sides into sheets: a duplex side takes the next duplex side on its
    // back; a simplex side, or a duplex one with no duplex side after it,
    // has a sheet of its own (a duplex sheet's missing back is blank).
    std::vector<Sheet> sheetList;
    for (std::size_t i = 0; i < laid.size(); ++i) {
        Sheet sheet;
        sheet.front = laid[i].side;
        sheet.copies = laid[i].copies;
        const bool duplex = laid[i].duplex != Binding::Off && !singleSided && !(manual && !twoPasses);
        if (duplex) {
            sheet.duplex = true;
            sheet.binding = laid[i].duplex;
            if (i + 1 < laid.size() && laid[i + 1].duplex != Binding::Off) {
                sheet.back = laid[++i].side;
            } else {
                sheet.back.paper = sheet.front.paper;
                sheet.back.landscape = sheet.front.landscape;
            }
        }
        sheetList.push_back(sheet);
    }
    // The binding the sheets need, before the printer is told simplex.
    const Binding sheetBinding = jobBinding;
    if (singleSided || manual) jobBinding = Binding::Off;

    // The sheet filters. Letterhead paper in duplex is printed last sheet
    // first, each sheet's back before its front, every page half a turn
    // round: the order below is the user's, the letterhead printing order
    // is made at the end.
    const bool letterhead = job.mediatype == "Letterhead" && jobBinding != Binding::Off;
    if (job.backcover) {
        Sheet cover;
        // On the paper of the last side printed.
        cover.front.paper = cover.back.paper = laid.empty() ? job.paper : laid.back().side.paper;
        cover.front.landscape = cover.back.landscape = !laid.empty() && laid.back().side.landscape;
        // In two passes of manual duplex too: the cover is a sheet of its
        // own, its back blank.
        cover.duplex = jobBinding != Binding::Off || twoPasses;
        cover.binding = twoPasses ? sheetBinding : jobBinding;
        sheetList.push_back(cover);
    }
    if (job.reverse) std::reverse(sheetList.begin(), sheetList.end());
    // Copies: each sheet as many as its first page asks (its front's, the
    // first cell's: its own copies, or the job's), made by the driver sheet
    // by sheet with `temperature low`, else by the printer.
    const bool driverCopies = job.copies > 1 && job.driverCopies;
    if (driverCopies) {
        std::vector<Sheet> copied;
        for (const Sheet& s : sheetList)
            for (int i = 0; i < (s.copies ? s.copies : job.copies); ++i) copied.push_back(s);
        sheetList = std::move(copied);
    } else {
        e.printerCopies = job.copies;
    }

    // Printed sides.
    auto emit = [&](Side side, const Sheet& sheet, bool turned) {
        side.binding = manual ? Binding::Off : sheet.duplex ? sheet.binding : Binding::Off;
        side.turned = turned;
        side.copies = driverCopies ? 1 : sheet.copies ? sheet.copies : job.copies;
        e.sides.push_back(std::move(side));
    };
    if (twoPasses) {
        // The backs first, last sheet first, then the fronts in order. The
        // stack goes back into the manual feed as it lies, printed side
        // down: turning a sheet over its short edge stands its back upright
        // already, over its long edge the back must be printed half a turn
        // round (a sheet turned against its pages for N-up, and a
        // booklet bind on the sheet's short edge).
        for (auto s = sheetList.rbegin(); s != sheetList.rend(); ++s)
            emit(s->back, *s, s->binding == Binding::Long);
        for (const Sheet& s : sheetList) emit(s.front, s, false);
    } else if (letterhead) {
        for (auto s = sheetList.rbegin(); s != sheetList.rend(); ++s) {
            if (s->duplex) emit(s->back, *s, true);
            emit(s->front, *s, true);
        }
    } else {
        // A duplex sheet's back with no page on it is printed blank where a
        // page in duplex follows (it would land there); before a simplex
        // sheet the printer starts a new sheet itself.
        for (std::size_t k = 0; k < sheetList.size(); ++k) {
            const Sheet& s = sheetList[k];
            emit(s.front, s, false);
            const bool duplexNext = k + 1 == sheetList.size() || sheetList[k + 1].duplex;
            if (s.duplex && (!s.back.blank() || duplexNext)) emit(s.back, s, false);
        }
        // A blank back ends the job: it may be left out.
        if (!sheetList.empty() && sheetList.back().duplex && e.sides.back().blank())
            e.sides.back().trailingBack = true;
    }
    e.jobBinding = jobBinding;
    e.jobPaper = layoutPaper;
    return e;
}

}  // namespace sheets
