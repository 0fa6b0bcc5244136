// Large text through qvprint in each language: the time, the peak memory
// of qvprint (its maximum resident set) and the stream it writes.
//
//   BM_LargeText/LANG/JOB   LANG 0 PCL 5e, 1 PCL XL, 2 PostScript; JOB:
//     0  four pages of one line of 300 distinct CJK characters in Droid Sans
//        Fallback at 1,000 points
//     1  160 distinct Latin characters in DejaVu Sans at 1,000 points
//     2  the same at 300 points
//     3  20 capitals in Noto Mono made bold (the family has no bold face)
//        at 1,000 points
//     4  160 distinct characters in Noto Mono made bold at 1,000 points
//     5  a line of 4,000 characters in Noto Mono made bold at 1,000 points
//     6  160 distinct characters in Noto Mono made bold at 120 points (an
//        em of 1,000 dots)
//     7  1,365 distinct CJK characters in Droid Sans Fallback made bold at
//        122 points (an em of 1,016 dots, just below the size from which
//        every face's glyphs go as outlines): on PCL 5e, whose printer
//        does not embolden, the bold glyphs are drawn by the driver
//
//   BM_TextChecks/LANG/PART  the 20-page text page of the benchmark pages
//     (bench/pages/text-20.job, 2,320 lines of text): PART 0 the whole job
//     through qvprint on LANG's printer; 1 qvprint's checking pass over the
//     job with its text checks (every character of every text looked up in
//     its face and its face's file read as the driver reads it), in this
//     process; 2 the same pass without the text checks. The checks' share
//     of the job is (1 - 2) / 0.
//
// The goal: peak_MB within 100 in every language, the bold jobs in a
// second and a stream of kilobytes; the text checks a small share of the
// 20 pages (under a tenth). The jobs of a face that is not
// installed are skipped. `QV_BENCH_QVPRINT` names another qvprint to
// measure (a build of an earlier version, with its own printers made by
// it); `QV_BENCH_SECONDS` (default 600) is how long a job may run before
// it is stopped and reported as such.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvprint_runs.h"

#include "job_description.h"
#include "job_fonts.h"

namespace {

namespace fs = std::filesystem;

const char* const kPrinters[] = {"pcl5e-600", "pclxl-600", "ps-600"};

std::string qvprint() {
    if (const char* other = std::getenv("QV_BENCH_QVPRINT")) return other;
    return std::string(QV_BENCH_BIN_DIR) + "/qvprint";
}

int secondsAllowed() {
    const char* set = std::getenv("QV_BENCH_SECONDS");
    const int seconds = set ? std::atoi(set) : 600;
    return seconds > 0 ? seconds : 600;
}

// UTF-8 of a code point below 0x10000.
std::string utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// 160 distinct characters: printable ASCII without the quote and the
// backslash, then Latin-1 letters and signs.
std::string latin() {
    std::string s;
    int n = 0;
    for (uint32_t c = 0x21; c < 0x7F && n < 160; ++c)
        if (c != '"' && c != '\\') s += utf8(c), ++n;
    for (uint32_t c = 0xA1; n < 160; ++c) s += utf8(c), ++n;
    return s;
}

std::string jobText(int job) {
    auto line = [](const std::string& text, const char* font, int size) {
        return "page\ntext 0 1000 \"" + text + "\" font \"" + font + "\" size " + std::to_string(size) + "\nendpage\n";
    };
    switch (job) {
        case 0: {
            std::string cjk;
            for (uint32_t i = 0; i < 300; ++i) cjk += utf8(0x4E00 + 3 * i);
            std::string pages;
            for (int p = 0; p < 4; ++p) pages += line(cjk, "Droid Sans Fallback", 1000);
            return pages;
        }
        case 1: return line(latin(), "DejaVu Sans", 1000);
        case 2: return line(latin(), "DejaVu Sans", 300);
        case 3: return line("ABCDEFGHIJKLMNOPQRST", "Noto Mono Bold", 1000);
        case 4: return line(latin(), "Noto Mono Bold", 1000);
        case 5: {
            std::string text;
            while (text.size() < 4000) text += "The quick brown fox jumps over the lazy dog. ";
            text.resize(4000);
            return line(text, "Noto Mono Bold", 1000);
        }
        case 6: return line(latin(), "Noto Mono Bold", 120);
        default: {
            std::string cjk;
            for (uint32_t i = 0; i < 1365; ++i) cjk += utf8(0x4E00 + 3 * i);
            return line(cjk, "Droid Sans Fallback Bold", 122);
        }
    }
}

// A scratch folder with the three printers, made once.
qvbench::ScratchPrinters& scratch() {
    static qvbench::ScratchPrinters s("qv-text-bench", qvprint(), {kPrinters[0], kPrinters[1], kPrinters[2]});
    return s;
}

bool installed(const char* face) {
    const std::string command = std::string("fc-list 2>/dev/null | grep -qi '") + face + "'";
    return std::system(command.c_str()) == 0;
}

void BM_LargeText(benchmark::State& state) {
    qvbench::ScratchPrinters& s = scratch();
    if (!s.ready()) {
        state.SkipWithError("no qvprint or no printers (build qvprint beside this program)");
        return;
    }
    const int language = static_cast<int>(state.range(0)), job = static_cast<int>(state.range(1));
    const char* face = job == 0 || job == 7 ? "Droid Sans Fallback" : job <= 2 ? "DejaVu Sans" : "Noto Mono";
    if (!installed(face)) {
        state.SkipWithError("the face is not installed");
        return;
    }
    const fs::path file = s.dir() / ("large-" + std::to_string(job) + ".job");
    if (!fs::exists(file)) std::ofstream(file) << jobText(job);
    const fs::path stream = s.dir() / "out.prn";
    double peak = 0;
    bool stopped = false;
    for (auto _ : state) {
        std::error_code gone;
        fs::remove(stream, gone);  // a run stopped before it wrote shows no stream
        const qvbench::ProgramRun r = s.print(file, stream, kPrinters[language], secondsAllowed());
        stopped = stopped || r.stopped;
        if (r.status != 0 && !r.stopped) state.SkipWithError("qvprint failed");
        peak = std::max(peak, r.peakMB);
    }
    std::error_code ignored;
    state.counters["peak_MB"] = peak;
    state.counters["stream_MB"] = static_cast<double>(fs::file_size(stream, ignored)) / (1024.0 * 1024.0);
    state.counters["stopped"] = stopped ? 1 : 0;
}
BENCHMARK(BM_LargeText)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The 20 pages of text, whole or the checking pass alone (see above).
void BM_TextChecks(benchmark::State& state) {
    const int language = static_cast<int>(state.range(0)), part = static_cast<int>(state.range(1));
    const fs::path job = fs::path(QV_BENCH_SOURCE_DIR) / "bench" / "pages" / "text-20.job";
    if (part == 0) {
        qvbench::ScratchPrinters& s = scratch();
        if (!s.ready()) {
            state.SkipWithError("no qvprint or no printers (build qvprint beside this program)");
            return;
        }
        const fs::path stream = s.dir() / "text-20.prn";
        for (auto _ : state)
            if (s.print(job, stream, kPrinters[language], secondsAllowed()).status != 0)
                state.SkipWithError("qvprint failed");
        return;
    }
    for (auto _ : state) {
        job::JobSummary summary;
        jobfont::FontCheck check(job.string(), part == 1);
        std::string error;
        if (!job::checkJobFile(job.string(), summary, &check, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(check.warnings().size());
    }
}
BENCHMARK(BM_TextChecks)
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
