// Long spooled jobs through qvprint: the pages a filter holds back live in
// one spool file each until the document's end.
//
//   BM_LongJob/MODE/PAGES     PAGES pages (a grey band, a line of Times at
//                             24 points, a filled triangle) on ps-600:
//                             mode 0 a booklet, 1 in reverse order, 2 as
//                             given (nothing spooled), 3 a booklet whose
//                             printer store (and so its spool folder) is
//                             on a tmpfs (/dev/shm; skipped without one).
//                             Counters: cpu_s is qvprint's user and
//                             system time, us_per_page its wall time a
//                             page and cpu_us_per_page its processor time
//                             a page (both flat when the job is linear),
//                             waits_per_page the times a page it waited
//                             on something other than the processor (its
//                             voluntary context switches), peak_MB its
//                             peak memory, spool_MB the most its spool
//                             folder held
//   BM_OpenFilesLimit/LIMIT   3,000 pages reversed with two driver copies
//                             ("temperature low") on pcl5e-600 under a
//                             limit of LIMIT open files (ulimit -n):
//                             status 0 and the whole stream (stream_MB;
//                             whole 1: the bytes of the job printed
//                             without a limit), or status 1
//
// The goal: a booklet's time a page the same at 10,000 and 100,000 pages;
// the 3,000-page job whole under every limit from 64. Where a long job's
// spool files have reached the disk before the job ends, deleting them
// costs the file system's time per file (a discard each, on a file system
// mounted with one), which shows in us_per_page and waits_per_page and
// not in cpu_us_per_page; mode 3 is mode 0 without the disk, so the gap
// between them is the file system's. Needs qvprint built beside this
// program.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qvprint_runs.h"

namespace {

namespace fs = std::filesystem;

std::string qvprint() { return std::string(QV_BENCH_BIN_DIR) + "/qvprint"; }

struct Run {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMB = 0;
    double spoolMB = 0;  // the most the watched folder held
    double waits = 0;    // voluntary context switches
};

// Runs qvprint with `words` (its output thrown away) under a limit of
// `openFiles` open files (0: as it is), watching the size of `spool`.
Run runQvprint(const std::vector<std::string>& words, rlim_t openFiles = 0, const fs::path& spool = {}) {
    std::vector<std::string> all{qvprint()};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
        if (openFiles) {
            const struct rlimit limit {openFiles, openFiles};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return run;
    std::atomic<bool> done{false};
    std::uintmax_t most = 0;
    std::thread watch([&] {
        while (!done && !spool.empty()) {
            std::uintmax_t bytes = 0;
            std::error_code ec;
            for (fs::directory_iterator it(spool, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code gone;
                const std::uintmax_t size = it->file_size(gone);
                if (!gone) bytes += size;
            }
            most = std::max(most, bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        run.waits = static_cast<double>(usage.ru_nvcsw);
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    watch.join();
    run.spoolMB = static_cast<double>(most) / (1024.0 * 1024.0);
    return run;
}

// The job of `pages` pages with the settings, written once into the
// scratch folder.
fs::path longJob(const fs::path& dir, const std::string& name, const std::string& settings, int pages) {
    const fs::path file = dir / (name + "-" + std::to_string(pages) + ".job");
    if (fs::exists(file)) return file;
    std::ofstream out(file);
    out << "job \"Long\"\n" << settings;
    for (int n = 1; n <= pages; ++n)
        out << "page\nrect 0 100 2000 400 gray 50\ntext 100 800 \"Page " << n
            << " of a long job\" font \"Times\" size 24\n"
               "path move 100 1000 line 600 1000 line 350 1400 close fill gray 30\nendpage\n";
    return file;
}

qvbench::ScratchPrinters& scratch() {
    static qvbench::ScratchPrinters s("qv-spool-bench", qvprint(), {"ps-600", "pcl5e-600"});
    return s;
}

// The same printers in a folder on a tmpfs; null when /dev/shm is none.
qvbench::ScratchPrinters* scratchOnTmpfs() {
    static qvbench::ScratchPrinters* s = [] () -> qvbench::ScratchPrinters* {
        struct statfs about {};
        if (statfs("/dev/shm", &about) != 0 || about.f_type != TMPFS_MAGIC) return nullptr;
        static qvbench::ScratchPrinters onTmpfs("qv-spool-bench", qvprint(), {"ps-600"}, "/dev/shm");
        return &onTmpfs;
    }();
    return s;
}

fs::path spoolFolder(const qvbench::ScratchPrinters& s) { return fs::path(s.store()) / "Spool" / "Printers"; }

void BM_LongJob(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const int pages = static_cast<int>(state.range(1));
    qvbench::ScratchPrinters* where = mode == 3 ? scratchOnTmpfs() : &scratch();
    if (!where) {
        state.SkipWithError("no tmpfs at /dev/shm");
        return;
    }
    qvbench::ScratchPrinters& s = *where;
    if (!s.ready()) {
        state.SkipWithError("no qvprint or no printers (build qvprint beside this program)");
        return;
    }
    static const char* const kModes[] = {"booklet on\n", "order reverse\n", "", "booklet on\n"};
    static const char* const kNames[] = {"booklet", "reverse", "given", "booklet"};
    const fs::path job = longJob(s.dir(), kNames[mode], kModes[mode], pages);
    const fs::path stream = s.dir() / "out.ps";
    Run last;
    for (auto _ : state) {
        last = runQvprint({"--store", s.store(), "print", job.string(), "-o", stream.string(), "--printer", "ps-600"},
                          0, spoolFolder(s));
        if (last.status != 0) state.SkipWithError("qvprint failed");
        state.SetIterationTime(last.wallSeconds);
    }
    state.counters["cpu_s"] = last.cpuSeconds;
    state.counters["us_per_page"] = last.wallSeconds * 1e6 / pages;
    state.counters["cpu_us_per_page"] = last.cpuSeconds * 1e6 / pages;
    state.counters["waits_per_page"] = last.waits / pages;
    state.counters["peak_MB"] = last.peakMB;
    state.counters["spool_MB"] = last.spoolMB;
}
BENCHMARK(BM_LongJob)
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 40000, 100000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_OpenFilesLimit(benchmark::State& state) {
    qvbench::ScratchPrinters& s = scratch();
    if (!s.ready()) {
        state.SkipWithError("no qvprint or no printers (build qvprint beside this program)");
        return;
    }
    constexpr int kPages = 3000;
    const fs::path job = longJob(s.dir(), "copies", "order reverse\ncopies 2\ntemperature low\n", kPages);
    const fs::path stream = s.dir() / "out.prn";
    Run last;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(stream, ignored);
        last = runQvprint({"--store", s.store(), "print", job.string(), "-o", stream.string(), "--printer", "pcl5e-600"},
                          static_cast<rlim_t>(state.range(0)));
        state.SetIterationTime(last.wallSeconds);
    }
    // The stream of the job printed without a limit, once: a job printed
    // whole under a limit writes the same bytes.
    static const std::string whole = [&] {
        const fs::path reference = s.dir() / "reference.prn";
        runQvprint({"--store", s.store(), "print", job.string(), "-o", reference.string(), "--printer", "pcl5e-600"});
        std::ifstream in(reference, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::ifstream in(stream, std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(in), {});
    state.counters["status"] = last.status;
    state.counters["stream_MB"] = static_cast<double>(written.size()) / (1024.0 * 1024.0);
    state.counters["whole"] = !whole.empty() && written == whole ? 1 : 0;
    state.counters["peak_MB"] = last.peakMB;
}
BENCHMARK(BM_OpenFilesLimit)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
