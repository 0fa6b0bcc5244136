// Drawings and images printed through qvprint on a printer of the PCL XL
// model: the stream read back whole by the test-side reader, its paths
// giving back the job's points and its images their pixels; then printed
// by the PCL XL interpreter (where there is one) and held against the PCL
// 5e printer's pages of the same jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/pclxl_images.h"
#include "support/pclxl_reader.h"

namespace {

using namespace hosttest;
using qvtest::PclXlReader;
using qvtest::XlOperator;

// Id under which SetCursor carries its absolute point: number(0) is x and number(1) is y.
constexpr int kPointAttribute = 76;

// Joins the reader's errors one to a line, so that a failed check shows them all at once; an
// error-free reader gives an empty string.
std::string errorsOf(const PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

// A 64 x 32 binary PGM of black and white squares of 8 pixels.
std::string squaresPgm() {
    // The single newline after 255 ends the PGM header; from there on each byte is one pixel, 64 *
    // 32 = 2048 in all.
    std::string out = "P5 64 32 255\n";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) out += static_cast<char>((x / 8 + y / 8) % 2 ? 255 : 0);
    return out;
}

// Must keep the same formula as squaresPgm(), since the image tests compare decoded pixels with
// it. For example (8, 0) gives 1 + 0, odd, so 255, and (8, 8) gives 1 + 1, even, so 0.
int squareGray(int x, int y) { return (x / 8 + y / 8) % 2 ? 255 : 0; }

// Three rectangles and four paths, which is where the minimum counts of 3 RectanglePath and 7
// PaintPath come from. The path points are listed again in PathsGiveBackTheJobsPoints, and the
// rectangles fix the boxes of the interpreter test, so a change here needs both brought along.
const char kDrawingJob[] =
    "job \"Drawing in PCL XL\"\n"
    "page\n"
    "rect 300 300 1200 600 gray 40\n"
    "rect 1800 300 1200 600 gray 70\n"
    "rect 3300 300 600 600\n"
    "path move 300 1200 line 1300 1200 line 1300 1250 line 1900 2100 stroke width 20\n"
    "path move 700 2300 line 1000 3200 line 250 2650 line 1150 2650 line 400 3200 close fill gray 60\n"
    "path move 2500 2400 bezier 3100 2400 3100 3200 2500 3200 close fill gray 40\n"
    "path move 2000 3500 line 3800 3500 stroke width 60 cap round\n"
    "endpage\n";

// The order matters: the pixel test takes images[0] as the squares at their own size and images[1]
// as the stretched ones, and expects four images in all.
const char kImageJob[] =
    "job \"Images in PCL XL\"\n"
    "page\n"
    "image 600 600 file squares.pgm\n"
    "image 1200 600 file squares.pgm size 256 128\n"
    "image 600 1200 file logo.png\n"
    "image 600 2000 file photo.jpg\n"
    "endpage\n";

class PclXlDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The same 600 dpi job can go to either printer; the names "xl" and "p5" are the ones the
        // tests pass on to qvprint and to the bench.
        for (const auto& [name, model] : {std::pair{"xl", "pclxl-600"}, std::pair{"p5", "pcl5e-600"}}) {
            const Outcome made =
                qvprint(store.storeOption() + " printer create " + name + " --model " + std::string(model));
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
            // prints on a printer that was not made.
            ASSERT_EQ(made.status, 0) << made.out;
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a job uses it. The pictures lie beside the jobs that write() makes, which name them
        // without a directory.
        std::ofstream(store.path() / "squares.pgm", std::ios::binary) << squaresPgm();
        fs::copy_file(sourceDir() + "/examples/logo.png", store.path() / "logo.png");
        fs::copy_file(sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg", store.path() / "photo.jpg");
    }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = store.path() / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // The PCL XL part of the job printed on "xl", read whole.
    PclXlReader print(const fs::path& job, fs::path* out = nullptr) {
        // Named after the job's stem, so drawing.job gives drawing-xl.prn, and placed in the store
        // even when the job itself comes from the source tree.
        const fs::path stream = store.path() / (job.stem().string() + "-xl.prn");
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                    quoted(stream.string()) + " --printer xl");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a reader.
        EXPECT_EQ(run.status, 0) << run.out;
        if (out) *out = stream;
        const std::string bytes = readFile(stream);
        PclXlReader reader(qvtest::pclXlPart(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);
        return reader;
    }

    Store store;
};

}  // namespace

TEST_F(PclXlDrawing, PathsGiveBackTheJobsPoints) {
    const PclXlReader xl = print(write("drawing.job", kDrawingJob));
    EXPECT_EQ(xl.pages(), 1);
    EXPECT_GE(xl.count("RectanglePath"), 3u);
    EXPECT_GE(xl.count("PaintPath"), 7u);
    // Every point list read back: the cursor, then the relative runs.
    std::vector<std::pair<int, int>> points;
    // The current point in absolute coordinates; it has to survive from one operator to the next,
    // because the relative runs start where the last one ended.
    int x = 0, y = 0;
    for (const XlOperator& op : xl.operators()) {
        if (op.name == "SetCursor") {
            x = static_cast<int>(op.attribute(kPointAttribute)->number(0));
            y = static_cast<int>(op.attribute(kPointAttribute)->number(1));
            points.emplace_back(x, y);
        } else if (op.name == "LineRelPath") {
            // Each delta counts from the point before it: from (300, 1200), deltas (1000, 0) and
            // (0, 50) give (1300, 1200) and (1300, 1250).
            for (auto [dx, dy] : qvtest::relativePoints(op)) points.emplace_back(x += dx, y += dy);
        } else if (op.name == "BezierRelPath") {
            const auto rel = qvtest::relativePoints(op);
            // Points come in threes, two controls and an end, all relative to the start of their
            // segment, so x and y move only after the third. From (2500, 2400), deltas (600, 0),
            // (600, 800) and (0, 800) give (3100, 2400), (3100, 3200) and (2500, 3200).
            for (std::size_t i = 0; i + 2 < rel.size(); i += 3) {
                for (std::size_t k = 0; k < 3; ++k) points.emplace_back(x + rel[i + k].first, y + rel[i + k].second);
                x = points.back().first;
                y = points.back().second;
            }
        }
    }
    auto has = [&](int px, int py) {
        return std::find(points.begin(), points.end(), std::pair<int, int>{px, py}) != points.end();
    };
    // Points of the four path lines only: rectangles go as RectanglePath, which the loop above
    // does not collect.
    for (auto [px, py] : std::vector<std::pair<int, int>>{{300, 1200},
                                                          {1300, 1200},
                                                          {1300, 1250},
                                                          {1900, 2100},
                                                          {700, 2300},
                                                          {1000, 3200},
                                                          {250, 2650},
                                                          {1150, 2650},
                                                          {400, 3200},
                                                          {2500, 2400},
                                                          {3100, 2400},
                                                          {3100, 3200},
                                                          {2500, 3200},
                                                          {2000, 3500},
                                                          {3800, 3500}})
        EXPECT_TRUE(has(px, py)) << px << "," << py;
}

TEST_F(PclXlDrawing, ImagesDecodeToTheirPixels) {
    const PclXlReader xl = print(write("images.job", kImageJob));
    EXPECT_EQ(xl.pages(), 1);
    const auto images = qvtest::decodeImages(xl);
    // Fatal, since the images are taken by index further down.
    ASSERT_EQ(images.size(), 4u);
    for (const qvtest::XlImage& image : images) {
        // The message is evaluated only when the check fails, so front() is called only when there
        // is an error to show.
        EXPECT_TRUE(image.errors.empty()) << image.errors.front();
        EXPECT_EQ(static_cast<int>(image.rows.size()), image.height);
        EXPECT_TRUE(image.modes.size() >= 1);
    }
    // Black and white squares at their size come back pixel for pixel.
    const qvtest::XlImage& squares = images[0];
    // The size is settled fatally before the loop reads 64 x 32 pixels from the image.
    ASSERT_EQ(squares.width, 64);
    ASSERT_EQ(squares.height, 32);
    EXPECT_EQ(squares.x, 600);
    EXPECT_EQ(squares.y, 600);
    for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 64; ++px) ASSERT_EQ(squares.gray(px, py), squareGray(px, py)) << px << "," << py;
    // Stretched four times, every dot is its source pixel's.
    const qvtest::XlImage& stretched = images[1];
    EXPECT_EQ(stretched.destinationWidth, 256);
    EXPECT_EQ(stretched.destinationHeight, 128);
    // Runs over the pixels sent, whatever their number, and scales back to the source. If 256
    // columns were sent, column 37 would map to 37 * 64 / 256 = 9, in the second square.
    for (int py = 0; py < stretched.height; ++py)
        for (int px = 0; px < stretched.width; ++px)
            ASSERT_EQ(stretched.gray(px, py), squareGray(px * 64 / stretched.width, py * 32 / stretched.height))
                << px << "," << py;
}

TEST_F(PclXlDrawing, TheInterpreterPrintsThemAsThePcl5ePrinterDoes) {
    const std::unique_ptr<qvtest::PageRenderer> renderer = qvtest::pclRenderer();
    // An empty reason means the renderer can run; otherwise the test is skipped before anything is
    // printed.
    if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
    // Compared as greys: 6 x 6 dots averaged into one pixel.
    const auto averaged = qvtest::averagedPclRenderer(6);
    qvtest::Tolerance tolerance;
    tolerance.inkLevel = 200;
    tolerance.region = 16;
    tolerance.reach = 1;
    qvtest::PrintBench check(store, 1);
    const qvtest::PrintBench::Options by = qvtest::PrintBench::renderedBy(*averaged, 600);
    for (const auto& [name, text] : {std::pair{"drawing.job", kDrawingJob}, std::pair{"images.job", kImageJob}}) {
        SCOPED_TRACE(name);
        const fs::path job = write(name, text);
        const qvtest::RenderedJob xl = check.print(job, "xl", by);
        ASSERT_EQ(xl.error, "");
        ASSERT_EQ(xl.pages.size(), 1u);
        std::string all;
        // Gathers the differences into one string, so that a failure lists them all instead of the
        // first.
        for (const std::string& d : check.differences(job, {"p5", "xl"}, tolerance, by)) all += d + "\n";
        EXPECT_EQ(all, "");
    }
    // The same tones: the grey rectangles' means (in pixels of 6 x 6 dots).
    const qvtest::RenderedJob xl = check.print(store.path() / "drawing.job", "xl", by);
    const qvtest::RenderedJob p5 = check.print(store.path() / "drawing.job", "p5", by);
    ASSERT_EQ(xl.pages.size(), 1u);
    ASSERT_EQ(p5.pages.size(), 1u);
    struct Box {
        uint32_t x0, y0, x1, y1;
    };
    // Each box lies 10 pixels inside its rectangle, which keeps the edges out of the mean. The
    // first rectangle covers dots 300 to 1500 across and 300 to 900 down, at 6 dots a pixel 50 to
    // 250 and 50 to 150, hence 60 to 240 and 60 to 140.
    for (const Box& b : {Box{60, 60, 240, 140}, Box{310, 60, 490, 140}, Box{560, 60, 640, 140}}) {
        const double a = xl.pages[0].mean(b.x0, b.y0, b.x1, b.y1);
        const double c = p5.pages[0].mean(b.x0, b.y0, b.x1, b.y1);
        EXPECT_NEAR(a, c, 10) << "box at " << b.x0 << "," << b.y0;
        // Two blank pages would agree with each other too, so the tone must also be clearly darker
        // than paper.
        EXPECT_LT(a, 230) << "the box is painted";
    }
}

TEST_F(PclXlDrawing, TheExamplesAreReadWholeAndPrintWithoutAnError) {
    const std::string pcl6 = qvtest::pclInterpreter();
    for (const char* example : {"drawing.job", "images.job", "quarterly-report.job"}) {
        SCOPED_TRACE(example);
        fs::path stream;
        const PclXlReader xl = print(fs::path(sourceDir()) / "examples" / example, &stream);
        EXPECT_GE(xl.pages(), 1);
        EXPECT_GE(xl.count("PaintPath"), 1u);
        for (const qvtest::XlImage& image : qvtest::decodeImages(xl))
            EXPECT_TRUE(image.errors.empty()) << image.errors.front();
        // Without an interpreter the stream checks above still count for every example; only the
        // printing is left out.
        if (pcl6.empty()) continue;
        const std::string log = (store.path() / "pcl6.log").string();
        // The log's redirection comes before 2>&1, so both output streams end up in the log. The
        // bbox device reports bounding boxes instead of drawing pages, which is enough to run the
        // whole stream.
        const std::string command = quoted(pcl6) + " -dNOPAUSE -sDEVICE=bbox -o /dev/null " +
                                    quoted(stream.string()) + " >" + quoted(log) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // Matches both "Error" and "error", to catch a problem reported in the log even when the
        // exit status is 0.
        EXPECT_EQ(readFile(log).find("rror"), std::string::npos) << readFile(log);
    }
}
