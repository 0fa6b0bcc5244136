// The cost of complex clip paths: a star of N points (spikes between two
// radii, no crossings; past a few thousand points its tips are thinner
// than a pixel and fall apart into pieces) and a path of N points crossing
// itself at every turn, each clipping one fill of a Letter page at 600 dpi.
//
//   BM_ClipRegion/N           the engine's region of the star path alone
//   BM_ClipTextJob/PRINTER/LAYOUT/LINES
//                             lines of 36-point text under a clip path of
//                             two curved figures (LINES 1: one line on one
//                             page; 12: two pages of six), through qvprint
//                             on a printer printing pages as raster (0 PCL
//                             5e, 1 PCL XL, 2 PostScript) or drawing
//                             vectors (3 PCL 5e), the page as it is (layout
//                             0), two a sheet (1), at 70 % (2) or in a
//                             booklet (3)
//   BM_ClipJob/LANG/SHAPE/N   the whole job through qvprint on a printer of
//                             the language (0 PCL 5e, 1 PCL XL, 2 PostScript;
//                             shape 0 the star, 1 the crossing path):
//                             peak_MB is qvprint's peak memory (its maximum
//                             resident set), stream_MB what it wrote
//
// The goal: time about linear in N, peak memory under 100 MB at 16,000
// points in every language; text under a clip path as fast on a scaled
// page printed as raster as on the page as it is (its cost the rows the
// clip's edges cross, not the clip's pieces times the text's pixels). BM_ClipJob needs qvprint built beside this
// program (the build's bin folder); it runs first, while this program is
// small: a child's peak counts what it had of this program's memory
// before it started qvprint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "qvprint_runs.h"

namespace {

namespace fs = std::filesystem;

struct Point {
    int x, y;
};

std::vector<Point> star(int n) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n, r = i % 2 ? 1800 : 2400;
        points.push_back(Point{static_cast<int>(std::lround(2550 + r * std::cos(a))),
                               static_cast<int>(std::lround(3300 + r * std::sin(a)))});
    }
    return points;
}

// A walk of steps up to 600 pixels each way inside the page.
std::vector<Point> crossing(int n) {
    std::vector<Point> points;
    uint32_t seed = 94;
    int x = 2550, y = 3300;
    auto step = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % 1201) - 600;
    };
    for (int i = 0; i < n; ++i) {
        x = std::min(4900, std::max(200, x + step()));
        y = std::min(6400, std::max(200, y + step()));
        points.push_back(Point{x, y});
    }
    return points;
}

// A scratch folder with the three printers and the jobs, made once.
qvbench::ScratchPrinters& scratch() {
    static qvbench::ScratchPrinters s("qv-clip-bench", std::string(QV_BENCH_BIN_DIR) + "/qvprint",
                                      {"pcl5e-600", "pclxl-600", "ps-600"});
    return s;
}

// The same printers printing pages as raster (named MODEL-raster), from
// models changed here; made once. False when they could not be made.
bool rasterPrinters() {
    static const bool made = [] {
        qvbench::ScratchPrinters& s = scratch();
        if (!s.ready()) return false;
        const std::string qvprint = std::string(QV_BENCH_BIN_DIR) + "/qvprint";
        const fs::path models = s.dir() / "models";
        for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600"}) {
            std::ifstream in(std::string(QV_BENCH_SOURCE_DIR) + "/tools/models/" + model + ".model");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t at = text.find("value 255 1 ");
            if (at == std::string::npos) return false;
            text.replace(at, 12, "value 255 3 ");
            const std::string name = std::string(model) + "-raster";
            const fs::path file = s.dir() / (name + ".model");
            std::ofstream(file) << text;
            if (qvbench::runProgram({std::string(QV_BENCH_BIN_DIR) + "/qvmodel", file.string(), models.string(), name})
                    .status != 0)
                return false;
            setenv("QV_MODELS_DIR", models.c_str(), 1);
            const int status =
                qvbench::runProgram({qvprint, "--store", s.store(), "printer", "create", name, "--model", name}).status;
            unsetenv("QV_MODELS_DIR");
            if (status != 0) return false;
        }
        return true;
    }();
    return made;
}

void BM_ClipJob(benchmark::State& state) {
    static const char* const kPrinters[] = {"pcl5e-600", "pclxl-600", "ps-600"};
    qvbench::ScratchPrinters& s = scratch();
    if (!s.ready()) {
        state.SkipWithError("no qvprint or no printers (build qvprint beside this program)");
        return;
    }
    const int language = static_cast<int>(state.range(0)), shape = static_cast<int>(state.range(1));
    const int n = static_cast<int>(state.range(2));
    const std::vector<Point> points = shape == 0 ? star(n) : crossing(n);
    const fs::path job = s.dir() / ("job-" + std::to_string(shape) + "-" + std::to_string(n) + ".job");
    if (!fs::exists(job)) {
        std::ofstream out(job);
        out << "page\nclip path move " << points[0].x << " " << points[0].y;
        for (std::size_t i = 1; i < points.size(); ++i) out << " line " << points[i].x << " " << points[i].y;
        out << " close\nrect 100 100 4900 6400 gray 50\nendpage\n";
    }
    const fs::path stream = s.dir() / "out.prn";
    double peak = 0;
    for (auto _ : state) {
        const qvbench::ProgramRun r = s.print(job, stream, kPrinters[language]);
        if (r.status != 0) state.SkipWithError("qvprint failed");
        peak = std::max(peak, r.peakMB);
    }
    std::error_code ignored;
    state.counters["peak_MB"] = peak;
    state.counters["stream_MB"] = static_cast<double>(fs::file_size(stream, ignored)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ClipJob)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1000, 2000, 4000, 8000, 16000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClipTextJob(benchmark::State& state) {
    static const char* const kPrinters[] = {"pcl5e-600-raster", "pclxl-600-raster", "ps-600-raster", "pcl5e-600"};
    static const char* const kLayouts[] = {"", "nup 2\n", "scale 70\n", "booklet on\n"};
    qvbench::ScratchPrinters& s = scratch();
    if (!rasterPrinters()) {
        state.SkipWithError("no qvprint, qvmodel or printers (build them beside this program)");
        return;
    }
    const int printer = static_cast<int>(state.range(0)), layout = static_cast<int>(state.range(1));
    const int lines = static_cast<int>(state.range(2));
    const fs::path job = s.dir() / ("text-" + std::to_string(layout) + "-" + std::to_string(lines) + ".job");
    if (!fs::exists(job)) {
        std::ofstream out(job);
        out << "job \"Clipped text\"\n" << kLayouts[layout];
        const int pages = lines > 1 ? 2 : 1;
        for (int page = 0; page < pages; ++page) {
            out << "page\nclip path move 300 300 bezier 1300 -200 2300 800 3000 300 line 3000 5500 line 300 5500 close "
                   "move 3200 300 bezier 3800 100 4200 600 4500 300 line 4500 5500 line 3200 5500 close\n";
            for (int line = 0; line < lines / pages; ++line)
                out << "text 400 " << 900 + 700 * line << " \"The quick brown fox jumps over\" size 36\n";
            out << "endpage\n";
        }
    }
    const fs::path stream = s.dir() / "text.prn";
    for (auto _ : state) {
        const qvbench::ProgramRun r = s.print(job, stream, kPrinters[printer]);
        if (r.status != 0) state.SkipWithError("qvprint failed");
    }
}
BENCHMARK(BM_ClipTextJob)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}, {1, 12}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClipRegion(benchmark::State& state) {
    const std::vector<Point> points = star(static_cast<int>(state.range(0)));
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{points[0].x * 16, points[0].y * 16});
    for (std::size_t i = 1; i < points.size(); ++i) {
        POINTFIX p{points[i].x * 16, points[i].y * 16};
        PATHOBJ_bPolyLineTo(ppo, &p, 1);
    }
    PATHOBJ_bCloseFigure(ppo);
    const RECTL page{0, 0, 5100, 6600};
    ULONG rectangles = 0;
    for (auto _ : state) {
        CLIPOBJ* pco = EngCreateClip();
        if (QVEng_SetClipPathWithin(pco, ppo, FALSE, &page, 0) != 1) state.SkipWithError("no region");
        rectangles = CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
        EngDeleteClip(pco);
    }
    EngDeletePath(ppo);
    state.counters["rectangles"] = rectangles;
}
BENCHMARK(BM_ClipRegion)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
