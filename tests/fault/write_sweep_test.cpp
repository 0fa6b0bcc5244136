// The write sweep over random jobs: on printers of each page language, in
// colour, printing pages as raster and with plug-in modules that add raw
// strings to the document, seeded random jobs (pens, brushes, hatches and
// pattern brushes of every depth, clips, text, images, raw data; some
// spooled by a page filter) are played with each write of their stream
// failing, once and from it on. Every run must have an entry point answer
// the failure, the one in progress when the write failed; what was written
// is a beginning of the whole stream and nothing is left behind. Each
// failed write is told the handler it came in (write_probe.h), and the
// sweep prints how many failures came in each kind of handler and how many
// of those were lost.
//
// CI plays a few jobs a printer, seeded from the commit (QV_SWEEP_SEED
// repeats a seed); QV_SWEEP_JOBS=N plays N a printer, and tools/fault-
// sweeps runs it long, writing each run that lost its failure as a job
// file that repeats it (QV_SWEEP_REPEAT=FILE plays one such file).
//
// What it does not vary: the stream's buffer size (the generators' own,
// fixed), failures other than a failed write (short writes, a full disk
// answer the same way), the job's resolution, and faces beyond a few
// families.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "printer_command.h"
#include "sweep_jobs.h"

namespace qvt_write_sweep_test {

using faulttest::FaultSweep;
using faulttest::kSanitized;
using faulttest::WriteFault;
using faulttest::WriteTally;

struct SweepPrinter {
    const char* name;
    const char* model;
    bool raster = false;   // its pages printed as raster
    bool modules = false;  // two plug-in modules add raw strings to each document
};

const SweepPrinter kPrinters[] = {
    {"pcl5e", "pcl5e-600"},
    {"pcl5e-colour", "pcl5e-color-600"},
    {"pcl5e-raster", "pcl5e-600", true},
    {"pcl5e-modules", "pcl5e-600", false, true},
    {"pclxl", "pclxl-600"},
    {"pclxl-colour", "pclxl-color-600"},
    {"pclxl-raster", "pclxl-600", true},
    {"pclxl-modules", "pclxl-600", false, true},
    {"ps", "ps-600"},
    {"ps-colour", "ps-color-600"},
    {"ps-raster", "ps-600", true},
};

// Random jobs a printer in CI, and the paddings each is tried with before
// it is swept: every write of each failed twice (once, and from it on).
// A job has some 5 to 30 writes and a run of it takes some 10 to 50 ms (ten
// times that in the sanitizer build); a printer printing pages as raster
// renders each page whole in every run, which under the sanitizers costs
// some 10 s a job: there the fixed rows below stand for them.
constexpr int kCiJobs = kSanitized ? 1 : 3;
constexpr int kCiRasterJobs = kSanitized ? 0 : 2;
constexpr uint64_t kAims = kSanitized ? 2 : 6;

// The kinds of handler that write a few bytes between drawings (a pen's,
// a brush's, a clip's, a colour map's, a halftone's, the settings'): the
// stream's buffer seldom fills in them, and a sweep of whole jobs fails few
// writes there (22 of 1,430 runs in a clip, 18 in a pen, 6 in a brush).
// Each printer drawing vectors (but those with plug-in modules, whose
// short jobs are for the modules' strings) sweeps focus jobs of other
// paddings, their writes in these kinds alone, until each kind has taken
// its failures (its random jobs' among them). The focus jobs take turns
// among the shapes the kinds still short need, each looked at kFocusProbes
// times at most: dense pages (pens, brushes, clips, raster operations),
// drawings changing their kind of object at every one (colour maps and
// halftones), and sheets of N-up whose small pages' fills change their
// fill rule (settings). A kind none of whose writes came in its shape's
// first jobs is left: it writes nothing in that language (PCL 5e's clip
// and raster operation handlers only mark what the next drawing sends,
// its fill rule goes with each fill, and neither PCL 5e nor PostScript
// writes a colour map or a halftone; only a colour printer gets those).
// Each kind's failures on a printer are set so that the slice's printers
// give it over a hundred: pens, brushes, clips and raster operations 30
// on each of four to six printers, colour maps and halftones 100 on the
// one that writes them (PCL XL in colour), the settings 25 on each of the
// six (PCL 5e's cells' transforms, PCL XL's and PostScript's fill rules
// and transforms). The sweep's closing lines count them, by language.
struct FocusKind {
    faulttest::HandlerKind kind;
    uint64_t runs;
};
const FocusKind kFocusKinds[] = {
    {faulttest::HandlerKind::Pen, kSanitized ? 2u : 30u},
    {faulttest::HandlerKind::Brush, kSanitized ? 2u : 30u},
    {faulttest::HandlerKind::Clip, kSanitized ? 2u : 30u},
    {faulttest::HandlerKind::RasterOperation, kSanitized ? 2u : 30u},
    {faulttest::HandlerKind::ColorMap, kSanitized ? 2u : 100u},
    {faulttest::HandlerKind::Halftone, kSanitized ? 2u : 100u},
    {faulttest::HandlerKind::Settings, kSanitized ? 2u : 25u},
};
constexpr uint64_t kFocusProbes = kSanitized ? 6 : 60;
// A dense shape's first jobs; the other shapes' are half as many.
constexpr uint64_t kGiveUp = kSanitized ? 3 : 20;

// The page language of a printer of the sweep, as the closing lines name it.
std::string languageOf(const SweepPrinter& p) {
    const std::string& language = qvtest::model::traitsOf(p.model).language;
    return language == "pcl5e" ? "PCL 5e" : language == "pclxl" ? "PCL XL" : language == "postscript" ? "PostScript" : language;
}

// Every sweep's figures, printed once at the end: in all and by language.
WriteTally& allSweeps() {
    static WriteTally total;
    return total;
}
std::map<std::string, WriteTally>& sweepsByLanguage() {
    static std::map<std::string, WriteTally> languages;
    return languages;
}

class WriteSweepTotals : public ::testing::Environment {
public:
    void TearDown() override {
        if (!allSweeps().jobs) return;
        std::printf("[ writes   ] all write sweeps:\n%s", allSweeps().table().c_str());
        std::printf("[ writes   ] failures in the kinds of handler sought:\n");
        for (const FocusKind& focus : kFocusKinds) {
            const int k = static_cast<int>(focus.kind);
            std::string line = std::string(faulttest::kindName(focus.kind)) + " " + std::to_string(allSweeps().landed[k]);
            std::string by, none;
            for (const auto& [language, tally] : sweepsByLanguage())
                (tally.landed[k] ? by : none) += std::string((tally.landed[k] ? by : none).empty() ? "" : ", ") +
                                                  language + (tally.landed[k] ? " " + std::to_string(tally.landed[k]) : "");
            if (!by.empty()) line += " (" + by + ")";
            if (!none.empty()) line += "; none came on " + none;
            std::printf("[ writes   ]   %s\n", line.c_str());
        }
    }
};
[[maybe_unused]] const auto* const kTotals = ::testing::AddGlobalTestEnvironment(new WriteSweepTotals);

class WriteSweep : public FaultSweep {
protected:
    // Makes the printer and the fixture's jobs print on it.
    void makePrinter(const SweepPrinter& p) {
        printer = p.name;
        if (!p.raster && !p.modules) {
            ASSERT_EQ(printerCommand({"create", printer, "--model", p.model}), 0);
            return;
        }
        const std::string why = qvtest::createModelPrinter(
            store.path(), store.printers(), printer, p.raster ? qvtest::model::rasterPages : qvtest::model::twoTestModules,
            p.model);
        ASSERT_EQ(why, "");
        if (p.modules) {
            const std::filesystem::path built = qvtest::testModule("driver_extension_full.so");
            ASSERT_TRUE(std::filesystem::exists(built)) << built;
            std::filesystem::create_directories(store.moduleDirectory());
            for (const char* file : qvtest::model::kTestModuleFiles)
                std::filesystem::copy_file(built, store.moduleDirectory() / file,
                                           std::filesystem::copy_options::overwrite_existing);
        }
    }

    // The job of a printer's sweep: the first, third, ... of one page of
    // tiny drawings (dense), the second, fourth, ... spooled; the printers
    // with plug-in modules (whose strings come with the document and each
    // page) get short jobs.
    static faulttest::SweepJobShape shapeFor(const SweepPrinter& p, int j) {
        faulttest::SweepJobShape shape = shapeFor(p, j % 2 == 1);
        shape.dense = j % 2 == 0 && !p.raster && !p.modules;
        if (p.modules) {
            shape.drawings = 20;
            shape.pages = 1;
        }
        return shape;
    }
    static faulttest::SweepJobShape shapeFor(const SweepPrinter& p, bool spooled) {
        faulttest::SweepJobShape shape;
        const std::string& language = qvtest::model::traitsOf(p.model).language;
        shape.postScript = language == "postscript";
        shape.passThrough = !spooled && !p.raster && language != "pclxl";
        shape.spooled = spooled;
        shape.raster = p.raster;
        return shape;
    }

    // Where the job's writes come, without failing any.
    std::vector<faulttest::WriteSite> sitesOf(const job::JobDescription& job) {
        faulttest::WriteProbe probe;
        probe.arm(WriteFault::None, 0, true);
        const faulttest::Played run = play(job);
        EXPECT_TRUE(run.report.ok) << (run.report.messages.empty() ? run.openError : run.report.messages[0]);
        return probe.sites();
    }

    // Sweeps `jobs` random jobs on the printer, half of them spooled. Each
    // is first played whole with `kAims` paddings, and swept with the one
    // whose writes come in the kinds of handler the sweep has reached
    // least so far.
    // The kinds of handler few writes come in are then sought (focus), but
    // in the seeds swept again.
    WriteTally sweepRandomJobs(const SweepPrinter& p, int index, int jobs) {
        return sweepRandomJobs(p, index, jobs, faulttest::commitSeed("QV_SWEEP_SEED"), true);
    }
    WriteTally sweepRandomJobs(const SweepPrinter& p, int index, int jobs, unsigned seed, bool seek = false) {
        std::printf("[ writes   ] printer %s: %d jobs of seed %u (QV_SWEEP_SEED; QV_SWEEP_JOBS=N plays N)\n", p.name,
                    jobs, seed);
        WriteTally tally;
        for (int j = 0; j < jobs; ++j) {
            const uint64_t jobSeed = (uint64_t{seed} << 20) ^ (uint64_t(index) << 12) ^ uint64_t(j);
            const faulttest::SweepJobShape shape = shapeFor(p, j);
            uint64_t best = 0;
            double bestScore = -1;
            for (uint64_t padding = 0; padding < kAims; ++padding) {
                std::set<int> reached;
                for (const faulttest::WriteSite& site : sitesOf(jobOf(faulttest::sweepJob(jobSeed, shape, padding))))
                    reached.insert(static_cast<int>(site.kind));
                double score = 0;
                for (const int kind : reached) score += 1.0 / double(1 + tally.landed[kind]);
                if (score > bestScore) {
                    bestScore = score;
                    best = padding;
                }
            }
            const std::string text = faulttest::sweepJob(jobSeed, shape, best);
            SCOPED_TRACE("job of seed " + std::to_string(jobSeed) + ", padding " + std::to_string(best) +
                         (shape.spooled ? ", spooled" : "") + (shape.dense ? ", dense" : ""));
            tally.add(sweepWrites(jobOf(text), std::string(p.name) + "-" + std::to_string(jobSeed)));
            if (HasFatalFailure()) break;
        }
        if (seek && !HasFatalFailure()) focus(p, index, seed, tally);
        allSweeps().add(tally);
        sweepsByLanguage()[languageOf(p)].add(tally);
        return tally;
    }

    // The focus kinds' failures on a printer drawing vectors (kFocusKinds):
    // focus jobs looked at in turn, each write of theirs in a kind still
    // short of its failures failed (once, and from it on), until none is.
    void focus(const SweepPrinter& p, int index, unsigned seed, WriteTally& tally) {
        if (p.raster) return;  // its pages go as raster: no pen, brush or clip is sent
        // Its jobs are short, for the modules' strings: the plain printer of
        // its language takes the focus.
        if (p.modules) return;
        using faulttest::HandlerKind;
        // The shape of its first random job: dense, but on the printers
        // with plug-in modules (short jobs).
        const faulttest::SweepJobShape dense = shapeFor(p, 0);
        faulttest::SweepJobShape objects = dense, settings = dense;
        objects.objectKinds = true;
        settings.settings = true;
        // The shapes, and the kinds each is made for.
        // A kind none of whose writes came in its shape's first `giveUp`
        // jobs is left: some of a dense job's every 20 bring a pen or a
        // brush where the language writes one, most objects jobs a colour
        // map on a colour printer, one settings job in three a transform
        // on PCL 5e.
        struct Aim {
            const faulttest::SweepJobShape* shape;
            std::vector<HandlerKind> kinds;
            uint64_t giveUp;
            uint64_t tried = 0;
        };
        Aim aims[] = {
            {&dense, {HandlerKind::Pen, HandlerKind::Brush, HandlerKind::Clip, HandlerKind::RasterOperation}, kGiveUp},
            {&objects, {HandlerKind::ColorMap, HandlerKind::Halftone}, kGiveUp / 2},
            {&settings, {HandlerKind::Settings}, kGiveUp / 2},
        };
        std::array<bool, faulttest::kHandlerKinds> seen{}, left{};
        std::array<uint64_t, faulttest::kHandlerKinds> wanted{};
        for (const FocusKind& f : kFocusKinds) wanted[static_cast<int>(f.kind)] = f.runs;
        const auto shortOf = [&](HandlerKind kind, uint64_t planned) {
            const int k = static_cast<int>(kind);
            return !left[k] && tally.landed[k] + 2 * planned < wanted[k];
        };
        uint64_t probes = 0;
        for (;; ++probes) {
            // The shapes the kinds still short need, in turn, each looked at
            // kFocusProbes times at most.
            std::vector<Aim*> open;
            for (Aim& aim : aims) {
                if (aim.tried == aim.giveUp)
                    for (const HandlerKind kind : aim.kinds) left[static_cast<int>(kind)] = !seen[static_cast<int>(kind)];
                if (aim.tried < kFocusProbes &&
                    std::any_of(aim.kinds.begin(), aim.kinds.end(), [&](HandlerKind k) { return shortOf(k, 0); }))
                    open.push_back(&aim);
            }
            if (open.empty()) break;
            Aim& aim = *open[probes % open.size()];
            ++aim.tried;
            const faulttest::SweepJobShape& shape = *aim.shape;
            const uint64_t jobSeed = (uint64_t{seed} << 20) ^ (uint64_t(index) << 12) ^ (0x800 + probes);
            const job::JobDescription job = jobOf(faulttest::sweepJob(jobSeed, shape, probes + 1));
            std::vector<uint64_t> writes;
            std::array<uint64_t, faulttest::kHandlerKinds> planned{};
            const std::vector<faulttest::WriteSite> sites = sitesOf(job);
            for (std::size_t n = 1; n <= sites.size(); ++n) {
                const int kind = static_cast<int>(sites[n - 1].kind);
                seen[kind] = true;
                if (!shortOf(sites[n - 1].kind, planned[kind])) continue;
                ++planned[kind];
                writes.push_back(n);
            }
            if (writes.empty()) continue;
            SCOPED_TRACE("focus job of seed " + std::to_string(jobSeed) + ", padding " + std::to_string(probes + 1) +
                         (shape.objectKinds ? ", object kinds" : shape.settings ? ", settings" : ""));
            tally.add(sweepWrites(job, std::string(p.name) + "-" + std::to_string(jobSeed), &writes));
            if (HasFatalFailure()) return;
        }
        std::string taken;
        for (const FocusKind& f : kFocusKinds)
            taken += std::string(taken.empty() ? "" : ", ") + faulttest::kindName(f.kind) + " " +
                     std::to_string(tally.landed[static_cast<int>(f.kind)]) +
                     (left[static_cast<int>(f.kind)] ? " (none came)" : "");
        std::printf("[ writes   ] printer %s: %s failures (%llu focus jobs looked at for them)\n", p.name, taken.c_str(),
                    static_cast<unsigned long long>(probes));
    }
};

class WriteSweepOnPrinter : public WriteSweep, public ::testing::WithParamInterface<int> {};

TEST_P(WriteSweepOnPrinter, NoWriteFailureOfARandomJobIsLost) {
    const SweepPrinter& p = kPrinters[GetParam()];
    int jobs = p.raster ? kCiRasterJobs : kCiJobs;
    if (const char* asked = std::getenv("QV_SWEEP_JOBS")) jobs = std::max(1, std::atoi(asked));
    if (jobs == 0) GTEST_SKIP() << "pages printed as raster are swept in the normal build (QV_SWEEP_JOBS=N sweeps N)";
    ASSERT_NO_FATAL_FAILURE(makePrinter(p));
    expectNoneLost(sweepRandomJobs(p, GetParam(), jobs));
}

std::string printerName(const ::testing::TestParamInfo<int>& info) {
    std::string name = kPrinters[info.param].name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Printers, WriteSweepOnPrinter,
                         ::testing::Range(0, static_cast<int>(std::size(kPrinters))), printerName);

// Failures the sweep found, held as fixed rows: on a printer, each write of
// a small job that comes in a kind of handler during an entry point fails,
// once and from it on, and is answered by that call.
struct FixedRow {
    const char* printer;
    const char* job;
    faulttest::HandlerKind kind;
    const char* entry;
    const char* why;
};

const FixedRow kFixedRows[] = {
    // The plug-in modules' data of a page's start goes after the stream's
    // buffer is flushed: a failed flush was left for the next drawing.
    {"pclxl-modules", "page\nrect 300 300 600 600\nendpage\npage\nrect 300 300 600 600\nendpage\n",
     faulttest::HandlerKind::PassThrough, "StartPage", "a module's page data"},
    // A raster page's last band ends the page in DrvNextBand, whose
    // answer was success whatever the page's output came to.
    {"pcl5e-raster", "resolution 300\npaper A5\npage\nrect 300 300 600 600 gray 40\nendpage\n",
     faulttest::HandlerKind::PageFrame, "NextBand", "the page's end after its last band"},
    {"pclxl-raster", "resolution 300\npaper A5\npage\nrect 300 300 600 600 gray 40\nendpage\n",
     faulttest::HandlerKind::PageFrame, "NextBand", "the page's end after its last band"},
    {"ps-raster", "resolution 300\npaper A5\npage\nrect 300 300 600 600 gray 40\nendpage\n",
     faulttest::HandlerKind::PageFrame, "NextBand", "the page's end after its last band"},
};

TEST_F(WriteSweep, FailuresFoundBeforeAreAnsweredByTheirCall) {
    for (const FixedRow& row : kFixedRows) {
        SCOPED_TRACE(std::string(row.printer) + ": " + row.why);
        const SweepPrinter* found = nullptr;
        for (const SweepPrinter& p : kPrinters)
            if (std::string(row.printer) == p.name) found = &p;
        ASSERT_NE(found, nullptr);
        ASSERT_NO_FATAL_FAILURE(makePrinter(*found));
        const job::JobDescription job = jobOf(row.job);
        const std::vector<faulttest::WriteSite> sites = sitesOf(job);
        faulttest::Played whole;
        const faulttest::WholeStream stream = playWhole(job, whole);
        int tried = 0;
        for (std::size_t n = 1; n <= sites.size(); ++n) {
            if (sites[n - 1].kind != row.kind || sites[n - 1].entry != row.entry) continue;
            for (const WriteFault fault : {WriteFault::Once, WriteFault::FromOn}) {
                SCOPED_TRACE("write " + std::to_string(n) + (fault == WriteFault::Once ? "" : " on"));
                faulttest::WriteProbe probe;
                probe.arm(fault, n);
                const faulttest::Played run = play(job);
                ASSERT_TRUE(probe.failed());
                std::string finding;
                EXPECT_TRUE(checkWriteRun(run, stream, probe.site(), finding)) << finding;
                ++tried;
            }
        }
        EXPECT_GT(tried, 0) << "no write of the job came in the " << faulttest::kindName(row.kind)
                            << " handler during Drv" << row.entry;
    }
}

// Seeds whose random jobs lost a failure before, swept again whole: the
// job, its padding and the write that showed it come from the seed.
struct FixedSeed {
    const char* printer;
    unsigned seed;
    int jobs;
    const char* why;
};

const FixedSeed kFixedSeeds[] = {
    // A shape's figure (a rectangle under a wide pen, shifted half a dot
    // and its graphics state restored at its end) ended after its call
    // had taken the write status: a failed write there was answered by
    // the next call (write 11 of job 318605625430018).
    {"ps-colour", 303846002u, 3, "a rectangle's figure end"},
};

TEST_F(WriteSweep, SeedsThatFoundFailuresBeforeLoseNone) {
    for (const FixedSeed& row : kFixedSeeds) {
        SCOPED_TRACE(std::string(row.printer) + ": " + row.why);
        int index = -1;
        for (std::size_t i = 0; i < std::size(kPrinters); ++i)
            if (std::string(row.printer) == kPrinters[i].name) index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        ASSERT_NO_FATAL_FAILURE(makePrinter(kPrinters[index]));
        expectNoneLost(sweepRandomJobs(kPrinters[index], index, row.jobs, row.seed));
    }
}

// One run written out by a sweep (QV_SWEEP_REPEAT=FILE): its first line
// names the printer and the write that failed.
TEST_F(WriteSweep, ARunWrittenOutRepeats) {
    const char* file = std::getenv("QV_SWEEP_REPEAT");
    if (!file || !*file) GTEST_SKIP() << "QV_SWEEP_REPEAT names no job file written out by a write sweep";
    std::ifstream in(file);
    std::string head;
    std::getline(in, head);
    std::istringstream words(head);
    std::string hash, tag, printerWord, name, writeWord, mode;
    uint64_t n = 0;
    words >> hash >> tag >> printerWord >> name >> writeWord >> n >> mode;
    ASSERT_EQ(tag, "write-sweep") << "not a job a write sweep wrote: " << head;
    const SweepPrinter* found = nullptr;
    for (const SweepPrinter& p : kPrinters)
        if (name == p.name) found = &p;
    ASSERT_NE(found, nullptr) << "no printer of the sweep is named " << name;
    ASSERT_NO_FATAL_FAILURE(makePrinter(*found));
    std::stringstream text;
    text << in.rdbuf();
    const job::JobDescription job = jobOf(text.str());
    faulttest::WriteProbe probe;
    faulttest::Played whole;
    const faulttest::WholeStream stream = playWhole(job, whole);
    ASSERT_TRUE(whole.report.ok);
    probe.arm(mode == "from" ? WriteFault::FromOn : WriteFault::Once, n);
    const faulttest::Played run = play(job);
    ASSERT_TRUE(probe.failed()) << "the run has fewer than " << n << " writes";
    const faulttest::WriteSite site = probe.site();
    std::printf("[ writes   ] the write came %s\n", faulttest::describeSite(site).c_str());
    std::string finding;
    EXPECT_TRUE(checkWriteRun(run, stream, site, finding)) << finding;
}

}  // namespace qvt_write_sweep_test
