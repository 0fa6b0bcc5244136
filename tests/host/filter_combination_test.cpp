// The page filters combined, played through the driver on pcl5e-600,
// pclxl-600 and ps-600 and rendered: the sheets come out in the order
// worked out by hand, every cell holds the page it should, and nothing a
// page draws leaves its cell.
//
// Page n draws n small squares in a row near its top (the first one taller)
// and a bar across its
// foot drawn far wider than the page, which its clip to the page keeps in
// the page's printable area. A rendered side is read back as its pages in
// reading order (the squares' row gives the page's direction, so turned
// sheets read alike), each the count of its squares, "-" for a blank side.
//
// The interpreters take most of the time in starting up, so the streams of
// one language are rendered in one run, one after the other with an all-ink
// sheet between them that tells where each ends. When that run fails, each
// stream is rendered alone, so the failure is put down to its combination.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "support/ghostscript_check.h"
#include "support/ghostscript_renderer.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr int kDpi = 20;
constexpr int kInk = 128;

std::string markedPage(int n) {
    // The first square is twice as tall, centred on the same line: it tells
    // the page's direction.
    std::string page = "page\nrect 600 780 240 480\n";
    for (int i = 1; i < n; ++i) page += "rect " + std::to_string(600 + 480 * i) + " 900 240 240\n";
    return page + "rect -3000 5000 30000 300\nendpage\n";
}

struct Blob {
    int left, top, right, bottom;  // inclusive pixel bounds
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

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

// One side read back: its pages in reading order, and why it is wrong
// when something left its cell.
struct Side {
    std::string pages;
    std::string fault;
    bool turned = false;  // the pages run right to left or upward
};

Side readSide(const qvtest::GrayPicture& page) {
    constexpr int kSquare = 24, kGap = 10, kEdge = 3, kLine = 3;
    std::vector<Blob> squares, bars;
    for (const Blob& b : blobsOf(page)) (b.width() < kSquare && b.height() < kSquare ? squares : bars).push_back(b);
    auto cx = [](const Blob& b) { return b.left + b.right; };  // doubled centres
    auto cy = [](const Blob& b) { return b.top + b.bottom; };
    // Squares of one page stand in a row, a gap apart, centred on one line.
    std::sort(squares.begin(), squares.end(),
              [](const Blob& a, const Blob& b) { return a.left + a.top < b.left + b.top; });
    std::vector<std::vector<Blob>> groups;
    for (const Blob& s : squares) {
        auto follows = [&](const Blob& last) {
            return (std::abs(cy(last) - cy(s)) <= 2 * kLine && s.left > last.right && s.left - last.right <= kGap) ||
                   (std::abs(cx(last) - cx(s)) <= 2 * kLine && s.top > last.bottom && s.top - last.bottom <= kGap);
        };
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return follows(g.back()); });
        if (found == groups.end())
            groups.push_back({s});
        else
            found->push_back(s);
    }
    // The page's x axis: from a row's first square (the tall one) to the
    // others; pages share one direction on a side.
    int ax = 1, ay = 0;
    for (const auto& g : groups) {
        if (g.size() < 2) continue;
        const bool horizontal = std::abs(cx(g.back()) - cx(g.front())) > std::abs(cy(g.back()) - cy(g.front()));
        auto across = [&](const Blob& b) { return horizontal ? b.height() : b.width(); };
        const Blob& first = across(g.front()) >= across(g.back()) ? g.front() : g.back();
        const Blob& other = &first == &g.front() ? g.back() : g.front();
        ax = horizontal ? (cx(other) > cx(first) ? 1 : -1) : 0;
        ay = horizontal ? 0 : (cy(other) > cy(first) ? 1 : -1);
        break;
    }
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
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::abs(a.v - b.v) > 4 * kLine ? a.v < b.v : a.u < b.u;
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
            (bar.left < kEdge || bar.top < kEdge || bar.right >= w - kEdge || bar.bottom >= h - kEdge))
            side.fault = "a page's bar reaches the sheet's edge";
    return side;
}

struct Combination {
    const char* name;
    const char* settings;
    int pages;
    const char* sides;  // the sides in order, separated by spaces
    // The sheets' long side in pixels when the paper matters (0: not
    // checked).
    int sheetHeight = 0;
};

// A4 at the rendering resolution: 297 mm.
constexpr int kA4Height = static_cast<int>(297 / 25.4 * kDpi + 0.5);

// Worked out by hand: sheet filters act on the sheets the layout filters
// made (last sheet first, each front then back; copies of whole sheets; a
// back cover of its own); a duplex document of an odd number of sides is
// padded to whole sheets where its sheets are reordered or repeated.
const Combination kCombinations[] = {
    {"reverse", "order reverse", 3, "3 2 1"},
    {"driver-copies", "copies 2\ntemperature low", 2, "1 1 2 2"},
    {"printer-copies", "copies 2", 2, "1 1 2 2"},
    {"duplex", "duplex long", 3, "1 2 3"},
    {"nup2", "nup 2", 3, "1/2 3"},
    {"nup4", "nup 4", 5, "1/2/3/4 5"},
    {"scale", "scale 50", 2, "1 2"},
    {"fit", "paper Legal\nfit A4 scaled", 2, "1 2", kA4Height},
    {"margins", "emulatemargins scaled", 2, "1 2"},
    {"booklet", "booklet on", 4, "4/1 2/3"},
    {"backcover", "backcover on", 2, "1 2 -"},
    {"letterhead", "duplex long\nmediatype Letterhead", 3, "- 3 2 1"},
    // Pairs.
    {"reverse-driver-copies", "order reverse\ncopies 2\ntemperature low", 3, "3 3 2 2 1 1"},
    {"reverse-printer-copies", "order reverse\ncopies 2", 2, "2 2 1 1"},
    {"reverse-duplex", "order reverse\nduplex long", 3, "3 - 1 2"},
    {"reverse-nup2", "order reverse\nnup 2", 5, "5 3/4 1/2"},
    {"reverse-nup4", "order reverse\nnup 4", 6, "5/6 1/2/3/4"},
    {"reverse-scale", "order reverse\nscale 50", 2, "2 1"},
    {"reverse-fit", "order reverse\npaper Legal\nfit A4 scaled", 2, "2 1", kA4Height},
    {"reverse-margins", "order reverse\nemulatemargins scaled", 2, "2 1"},
    {"reverse-booklet", "order reverse\nbooklet on", 8, "6/3 4/5 8/1 2/7"},
    {"reverse-backcover", "order reverse\nbackcover on", 2, "- 2 1"},
    {"driver-copies-duplex", "copies 2\ntemperature low\nduplex long", 3, "1 2 1 2 3 - 3 -"},
    {"driver-copies-nup4", "copies 2\ntemperature low\nnup 4", 6, "1/2/3/4 1/2/3/4 5/6 5/6"},
    {"driver-copies-booklet", "copies 2\ntemperature low\nbooklet on", 4, "4/1 2/3 4/1 2/3"},
    {"driver-copies-backcover", "copies 2\ntemperature low\nbackcover on", 2, "1 1 2 2 - -"},
    {"driver-copies-fit", "copies 2\ntemperature low\npaper Legal\nfit A4 scaled", 1, "1 1", kA4Height},
    {"printer-copies-nup4", "copies 2\nnup 4", 5, "1/2/3/4 1/2/3/4 5 5"},
    {"nup2-duplex", "nup 2\nduplex long", 5, "1/2 3/4 5"},
    {"nup4-backcover", "nup 4\nbackcover on", 5, "1/2/3/4 5 -"},
    {"nup2-scale", "nup 2\nscale 50", 3, "1/2 3"},
    {"nup2-fit", "nup 2\npaper Legal\nfit A4 scaled", 3, "1/2 3", kA4Height},
    {"nup2-margins", "nup 2\nemulatemargins scaled", 3, "1/2 3"},
    {"backcover-duplex", "backcover on\nduplex long", 3, "1 2 3 - -"},
    {"letterhead-driver-copies", "duplex long\nmediatype Letterhead\ncopies 2\ntemperature low", 3,
     "- 3 - 3 2 1 2 1"},
    {"letterhead-nup2", "duplex long\nmediatype Letterhead\nnup 2", 5, "- 5 3/4 1/2"},
    // Triples.
    {"reverse-driver-copies-nup4", "order reverse\ncopies 2\ntemperature low\nnup 4", 6,
     "5/6 5/6 1/2/3/4 1/2/3/4"},
    {"reverse-nup2-duplex", "order reverse\nnup 2\nduplex long", 5, "5 - 1/2 3/4"},
    {"reverse-backcover-duplex", "order reverse\nbackcover on\nduplex long", 3, "- - 3 - 1 2"},
    {"reverse-nup2-fit", "order reverse\nnup 2\npaper Legal\nfit A4 scaled", 3, "3 1/2", kA4Height},
    // The reversed booklet's sides reach the copies as pages gathered from
    // two page stores.
    {"reverse-driver-copies-booklet", "order reverse\ncopies 2\ntemperature low\nbooklet on", 4,
     "4/1 2/3 4/1 2/3"},
    // Sides ending in a pad blank (made from page 1's settings) are
    // printed once each.
    {"driver-copies-booklet-padded", "copies 2\ntemperature low\nbooklet on", 5, "1 2 1 2 3 4/5 3 4/5"},
};

// A side that is ink all over: the mark between two streams of a batch.
bool isSeparator(const qvtest::GrayPicture& side) {
    return side.mean(0, 0, side.width, side.height) < 40.0;
}

class FilterCombination : public ::testing::Test {
protected:
    void SetUp() override {
        pcl_ = qvtest::pclRenderer();
        gs_ = std::make_unique<qvtest::GhostscriptRenderer>(1);
        if (const std::string why = pcl_->unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (const std::string why = gs_->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const char* model : kModels) {
            const auto made = hosttest::qvprint(store.storeOption() + " printer create " + model + " --model " + model);
            ASSERT_EQ(made.status, 0) << made.out;
        }
    }

    const qvtest::PageRenderer& rendererOf(const std::string& model) const {
        return model == std::string("ps-600") ? *gs_ : *pcl_;
    }

    // Prints the job text on `model` through qvprint; false (and a
    // failure) when the job failed.
    bool play(const std::string& name, const std::string& text, const std::string& model, const fs::path& stream) {
        const fs::path job = store.path() / (name + ".job");
        std::ofstream(job) << text;
        const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                           hosttest::quoted(stream.string()) + " --printer " + model);
        if (run.status != 0) ADD_FAILURE() << name << " on " << model << ": " << run.out;
        return run.status == 0;
    }

    // The sides of each stream, read back; a stream that could not be
    // rendered reads "" with a failure.
    std::vector<std::vector<qvtest::GrayPicture>> renderAll(const std::string& model,
                                                            const std::vector<fs::path>& streams,
                                                            const fs::path& separator) {
        std::vector<std::vector<qvtest::GrayPicture>> sides(streams.size());
        const qvtest::PageRenderer& renderer = rendererOf(model);
        const bool postscript = &renderer == gs_.get();
        const std::string mark = hosttest::readFile(separator);
        std::string batch;
        for (const fs::path& stream : streams) {
            const std::string text = hosttest::readFile(stream);
            batch += postscript ? qvtest::postscriptOfStream(text) + qvtest::postscriptOfStream(mark) : text + mark;
        }
        const fs::path batchFile = store.path() / (model + "-all.prn");
        std::ofstream(batchFile, std::ios::binary) << batch;
        std::string error;
        const std::vector<qvtest::GrayPicture> pages = renderer.render(batchFile, kDpi, error);
        std::size_t at = 0;
        for (const qvtest::GrayPicture& page : pages) {
            if (at >= streams.size()) break;
            if (isSeparator(page)) ++at;
            else sides[at].push_back(page);
        }
        if (error.empty() && at == streams.size() && pages.size() > 0 && isSeparator(pages.back())) return sides;
        // One by one, to tell which stream the interpreter stopped on.
        for (std::size_t i = 0; i < streams.size(); ++i) {
            sides[i] = renderer.render(streams[i], kDpi, error);
            if (!error.empty()) {
                ADD_FAILURE() << streams[i].filename().string() << ": the interpreter failed: " << error;
                sides[i].clear();
                error.clear();
            }
        }
        return sides;
    }

    // The sides read back, as the combinations write them.
    static std::string read(const Combination& c, const std::string& model,
                            const std::vector<qvtest::GrayPicture>& pages) {
        std::string read;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (c.sheetHeight) {
                EXPECT_NEAR(static_cast<int>(std::max(pages[i].height, pages[i].width)), c.sheetHeight, 1)
                    << model << ", side " << i + 1;
            }
            const Side side = readSide(pages[i]);
            EXPECT_EQ(side.fault, "") << model << ", side " << i + 1;
            read += (read.empty() ? "" : " ") + side.pages;
        }
        return read;
    }

    static constexpr const char* kModels[] = {"pcl5e-600", "pclxl-600", "ps-600"};
    hosttest::Store store;
    std::unique_ptr<qvtest::PageRenderer> pcl_, gs_;
};

TEST_F(FilterCombination, EveryCombinationPrintsTheSheetsWorkedOutByHandInEveryLanguage) {
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const fs::path separator = store.path() / (std::string(model) + "-separator.prn");
        ASSERT_TRUE(play("separator", "page\nrect -100 -100 20000 20000\nendpage\n", model, separator));
        std::vector<fs::path> streams;
        std::vector<const Combination*> printed;
        for (const Combination& c : kCombinations) {
            std::string text = "job \"" + std::string(c.name) + "\"\n" + c.settings + "\n";
            for (int n = 1; n <= c.pages; ++n) text += markedPage(n);
            const fs::path stream = store.path() / (std::string(c.name) + "-" + model + ".prn");
            if (!play(c.name, text, model, stream)) continue;
            streams.push_back(stream);
            printed.push_back(&c);
        }
        const auto sides = renderAll(model, streams, separator);
        for (std::size_t i = 0; i < printed.size(); ++i) {
            SCOPED_TRACE(printed[i]->name);
            EXPECT_EQ(read(*printed[i], model, sides[i]), printed[i]->sides);
        }
    }
}

TEST_F(FilterCombination, AManualDuplexJobWithoutABreakPrintsWholeInOrder) {
    const auto made = hosttest::qvprint(store.storeOption() + " printer create manual --model pcl5e-manual-duplex-600");
    ASSERT_EQ(made.status, 0) << made.out;
    const fs::path job = store.path() / "no-break.job";
    std::ofstream(job) << "duplex long\nmanualduplex on\n" << markedPage(2) << markedPage(3) << markedPage(4);
    const fs::path stream = store.path() / "no-break.prn";
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer manual");
    ASSERT_EQ(run.status, 0) << run.out;
    std::string error;
    const std::vector<qvtest::GrayPicture> pages = pcl_->render(stream, kDpi, error);
    ASSERT_EQ(error, "");
    std::string read;
    for (const auto& page : pages) {
        const Side side = readSide(page);
        read += (read.empty() ? "" : " ") + side.pages + (side.turned ? " turned" : "");
    }
    EXPECT_EQ(read, "2 3 4");
    // None of them from the manual feed (PCL source 2).
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lH") {
            EXPECT_NE(item.param, "2");
        }
}

TEST_F(FilterCombination, PclTextOnASheetOfMixedPapersTakesEachPagesScale) {
    // Two pages on a sheet, a Letter and a Legal page: the Legal page is
    // scaled down further, so its text is selected smaller; the A5 page of
    // the next sheet larger.
    const fs::path job = store.path() / "mixed.job";
    std::ofstream(job) << "nup 2\n";
    for (const char* paper : {"Letter", "Legal", "A5"})
        std::ofstream(job, std::ios::app) << "page\npaper " << paper << "\ntext 300 600 \"" << paper
                                          << " page\" size 24\nendpage\n";
    const fs::path stream = store.path() / "mixed.prn";
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer pcl5e-600");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string text = hosttest::readFile(stream);
    const std::regex height("\x1b\\(s1p([0-9.]+)V");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), height); it != std::sregex_iterator(); ++it)
        heights.push_back(std::stod((*it)[1].str()));
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_LT(heights[1], heights[0]);
    EXPECT_GT(heights[2], heights[0]);
}

TEST_F(FilterCombination, NupWithABookletIsRefusedWithAReason) {
    const fs::path job = store.path() / "nup-booklet.job";
    std::ofstream(job) << "nup 2\nbooklet on\n" << markedPage(1);
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted((store.path() / "out.prn").string()) + " --printer pcl5e-600");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("nup and booklet cannot be combined"), std::string::npos) << run.out;
}

TEST(FilterStatements, PairsThatCannotPrintAreRefusedWithTheOtherLine) {
    struct Bad {
        const char* job;
        const char* reason;
    };
    for (const Bad& bad : {Bad{"nup 2\nbooklet on\npage\nendpage\n", "(nup on line 1)"},
                           Bad{"booklet mirrored\nnup 4 border\npage\nendpage\n", "(booklet on line 1)"},
                           Bad{"page\nendpage\nduplexbreak\npage\nendpage\n", "page after duplexbreak (line 3)"}}) {
        job::JobDescription j;
        std::string error;
        EXPECT_FALSE(job::parseJob("t", bad.job, j, error)) << bad.job;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    }
    // One page a sheet is no N-up, and a booklet turned off no booklet.
    for (const char* good : {"nup 1\nbooklet on\npage\nendpage\n", "booklet off\nnup 2\npage\nendpage\n"}) {
        job::JobDescription j;
        std::string error;
        EXPECT_TRUE(job::parseJob("t", good, j, error)) << error;
    }
}

}  // namespace
