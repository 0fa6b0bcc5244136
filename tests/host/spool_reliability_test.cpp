// Jobs whose pages the driver spools to disk (reverse order, driver copies):
// a spooled page that is emptied, removed or damaged while the job runs
// fails the job with its reason instead of printing the job without it; no
// spool file outlives its job, whether the job ends, is ended by a signal
// or is killed outright (the next job removes what a killed one left); a
// spool folder the driver cannot use is named as such; and raw data the
// driver refuses is explained with the statements behind the refusal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "support/ghostscript_renderer.h"
#include "job_player.h"
#include "job_session.h"
#include "printer_command.h"
#include "spool_folder.h"

extern char** environ;

// Its own namespace: the test programs compile their files in batches.
namespace qvt_spool_reliability_test {

namespace {

using namespace hosttest;

// The spool files (regular files) in a folder, sorted by name.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension = "") {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string pagesJob(int pages, const std::string& settings) {
    std::string text = "job \"Spooled\"\n" + settings;
    for (int n = 1; n <= pages; ++n)
        text += "page\ntext 300 300 \"Page " + std::to_string(n) + "\" size 14\nrect 300 600 400 200 gray 40\nendpage\n";
    return text;
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

class SpoolReliability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(binDir().empty()) << "QV_BIN_DIR is set by ctest";
        spoolFolder = store.printers() / "Spool" / "Printers";
        fs::create_directories(spoolFolder);
    }
    std::string path(const std::string& name) const { return (store.path() / name).string(); }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args); }

    Store store;
    fs::path spoolFolder;
};

// --- A spooled page lost or damaged while the job runs --------------------------------------

struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
};

// A reversed job of 30 pages played in-process; before the 11th page is
// handed to the driver, the first page's spool file is damaged. The job
// must fail with the reason, never print 29 pages and report success. The
// same holds when the driver's copies follow the reversal (the error is
// raised upstream of them) and when the whole spool folder goes.
TEST_F(SpoolReliability, APageFileDamagedWhileTheJobRunsFailsTheJobWithTheReason) {
    const Damage removed{"removed", [](const fs::path& f) { fs::remove(f); }};
    const Damage folderRemoved{"folder removed", [](const fs::path& f) { fs::remove_all(f.parent_path()); }};
    const std::vector<Damage> damages = {
        removed,
        {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }},
        {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
        {"overwritten",
         [](const fs::path& f) {
             const std::string size(fs::file_size(f), '\xA5');
             std::ofstream(f, std::ios::binary | std::ios::in) << size;
         }},
    };
    struct Case {
        std::string settings;
        const Damage* damage;
        std::size_t pages;  // undamaged
    };
    const std::string reverse = "order reverse\n", copies = "order reverse\ncopies 2\ntemperature low\n";
    std::vector<Case> cases = {{reverse, nullptr, 30}};
    for (const Damage& d : damages) cases.push_back({reverse, &d, 0});
    cases.push_back({copies, nullptr, 60});
    cases.push_back({copies, &removed, 0});
    cases.push_back({copies, &folderRemoved, 0});
    ASSERT_EQ(printerCommand({"create", "office"}), 0);
    std::string error;
    JobPlayer player;
    ASSERT_TRUE(player.open(binDir() + "/qvdrv.so", error)) << error;
    std::atomic<DWORD> jobIds{1};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + (c.damage ? c.damage->name : "undamaged"));
        job::JobDescription job;
        ASSERT_TRUE(job::parseJob("reverse.job", pagesJob(30, c.settings), job, error)) << error;
        fs::create_directories(spoolFolder);
        const std::string output = path("out.prn");
        fs::remove(output);
        std::size_t at = 0, chunks = 0;
        bool damaged = false;
        auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
            if (++chunks == 11 && c.damage) {
                const std::vector<fs::path> pages = filesIn(spoolFolder, ".rpg");
                if (!pages.empty()) {
                    c.damage->apply(pages.front());
                    damaged = true;
                }
            }
            chunk.clear();
            while (at < job.statements.size()) {
                chunk.push_back(job.statements[at++]);
                if (std::holds_alternative<job::PageEnd>(chunk.back().body)) break;
            }
            return true;
        };
        JobSession session(&player.entries(), jobIds, false, next, &job.statements, job.source, "office", output);
        const JobReport report = session.play();
        if (!c.damage) {
            EXPECT_TRUE(report.ok) << joined(report.messages);
            EXPECT_EQ(PrintStreamReader(readFile(output)).texts(PrintItemKind::Control).size(), c.pages);
        } else {
            ASSERT_TRUE(damaged) << "a spooled page was there to damage";
            EXPECT_FALSE(report.ok) << "a job without one of its pages is no success";
            if (c.damage == &folderRemoved) {
                EXPECT_FALSE(report.messages.empty());
            } else {
                EXPECT_EQ(report.error, ERROR_FILE_CORRUPT);
                EXPECT_TRUE(contains(report.messages, "was emptied, removed or damaged before it was printed"))
                    << joined(report.messages);
            }
            EXPECT_FALSE(fs::exists(output)) << "the output is left as it was";
        }
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u) << "no spool file outlives the job";
    }
    player.close();
}

// --- Spool files of jobs that did not end ------------------------------------------------------

// Starts qvprint on a long reversed job and waits until it spools.
pid_t startSpoolingJob(const std::string& storeDir, const std::string& jobFile, const std::string& output,
                       const fs::path& folder) {
    const std::string program = binDir() + "/qvprint";
    std::vector<std::string> words = {program, "--store", storeDir, "print", jobFile, "-o", output};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid && i < 20000 && filesIn(folder, ".rpg").size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return pid;
}

TEST_F(SpoolReliability, AJobEndedBySigtermOrSigintLeavesNoSpoolFile) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("long.job", pagesJob(4000, "order reverse\n"));
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = startSpoolingJob(store.printers().string(), job, path("out.prn"), spoolFolder);
        ASSERT_GT(pid, 0);
        ASSERT_GE(filesIn(spoolFolder, ".rpg").size(), 3u) << "the job spools";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the process ends by the signal";
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u) << "its spool files went with it";
    }
}

// kill -9 leaves the files; the next job on the machine removes them, and
// only them: a file of a live process and files of other names stay.
TEST_F(SpoolReliability, SpoolFilesOfAKilledJobAreRemovedByTheNextJob) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("long.job", pagesJob(4000, "order reverse\n"));
    const pid_t pid = startSpoolingJob(store.printers().string(), job, path("out.prn"), spoolFolder);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::size_t left = filesIn(spoolFolder).size();
    ASSERT_GE(left, 3u) << "a killed process cannot clean up";
    for (const fs::path& f : filesIn(spoolFolder))
        EXPECT_EQ(spool::ownerOf(f.filename().c_str()), pid) << f << " names its owner";

    // Files that are not a dead job's.
    const std::string live = "1f-p" + std::to_string(getpid()) + "-ABCDEFGH.rpg";
    const std::vector<std::string> kept = {live, "notes.txt", "1f-p" + std::to_string(pid) + "-ABCDEFGH.txt",
                                           "1f-" + std::to_string(pid) + "-ABCDEFGH.rpg"};
    for (const std::string& name : kept) std::ofstream(spoolFolder / name) << "x";

    const std::string small = writeJob("small.job", pagesJob(1, ""));
    const Outcome next = run("print " + quoted(small) + " -o " + quoted(path("small.prn")));
    ASSERT_EQ(next.status, 0) << next.out;
    std::vector<std::string> names;
    for (const fs::path& f : filesIn(spoolFolder)) names.push_back(f.filename().string());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// The names a sweep takes for spool files, and those it leaves alone.
TEST(SpoolFileNames, OnlySpoolFilesNameTheirOwner) {
    const struct {
        const char* name;
        long owner;
    } cases[] = {
        {"1a-p4242-0AZ9QW3E.rpg", 4242}, {"ffffffff-p1-ABCDEFGH.rft", 1}, {"3-p77-ABCDEFGH.pg", 77},
        {"3-p77-ABCDEFGH.fnt", 77},      {"3-p77-ABCDEFGH.cpg", 77},     {"3-p77-ABCDEFGH.dft", 77},
        {"3-p77-ABCDEFG.rpg", 0},        {"3-p77-abcdefgh.rpg", 0},      {"3-p77-ABCDEFGH.rpgx", 0},
        {"3-77-ABCDEFGH.rpg", 0},        {"123456789-p7-ABCDEFGH.rpg", 0}, {"3-p-ABCDEFGH.rpg", 0},
        {"3-p0-ABCDEFGH.rpg", 0},        {"x3-p7-ABCDEFGH.rpg", 0},      {"3-p7-ABCDEFGH.txt", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(spool::ownerOf(c.name), c.owner) << c.name;
}

// --- A spool folder the driver cannot use -------------------------------------------------

TEST_F(SpoolReliability, ASpoolFolderThatIsAFileIsNamedAsSuch) {
    ASSERT_EQ(run("printer create office").status, 0);
    fs::remove_all(spoolFolder);
    std::ofstream(spoolFolder) << "not a folder";
    const std::string job = writeJob("reverse.job", pagesJob(3, "order reverse\n"));
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("out.prn")));
    EXPECT_EQ(printed.status, 1);
    EXPECT_NE(printed.out.find("the spool folder " + spoolFolder.string() + " is not a folder"), std::string::npos)
        << printed.out;
    EXPECT_FALSE(fs::exists(path("out.prn")));
}

// A spool folder on a disk with too little room (a small memory disk
// mounted on it, where that is allowed) is named with the full disk, not
// only the driver's error number.
TEST_F(SpoolReliability, ASpoolFolderOnAFullDiskIsNamedAsSuch) {
    ASSERT_EQ(run("printer create office").status, 0);
    if (std::system(("mount -t tmpfs -o size=96k tmpfs " + quoted(spoolFolder.string()) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no memory disk can be mounted here";
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount " + quoted(at.string()) + " 2>/dev/null").c_str()); }
    } unmount{spoolFolder};
    std::string pages;
    for (int n = 0; n < 40; ++n) {
        pages += "page\n";
        for (int k = 0; k < 40; ++k)
            pages += "text " + std::to_string(100 + k) + " " + std::to_string(200 + 50 * k) + " \"Page " +
                     std::to_string(n) + " line " + std::to_string(k) + " of the spooled job\" size 10\n";
        pages += "endpage\n";
    }
    const std::string job = writeJob("reverse.job", "job \"Full\"\norder reverse\n" + pages);
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("out.prn")));
    EXPECT_EQ(printed.status, 1);
    EXPECT_NE(printed.out.find("the disk that holds the spool folder " + spoolFolder.string()), std::string::npos)
        << printed.out;
    EXPECT_FALSE(fs::exists(path("out.prn")));
    EXPECT_TRUE(filesIn(spoolFolder).empty());
}

// --- Spooled pages print as they were drawn ------------------------------------------------

// A spooled page set in two faces keeps both fonts' files whole (past the
// 64 KB the file is written through): the job prints without a word on
// every language, and the same stream as the page printed straight (the
// PostScript printer's Type 1 fonts of the spooled page included: the
// face keeps the glyphs and widths it had).
TEST_F(SpoolReliability, ASpooledPageInTwoFacesPrintsAsThePagePrintedStraight) {
    const std::string body =
        "page\ntext 0 180 \"Second page\" size 24\ntext 2900 400 \"Cut gjpq\" font \"Times\" size 24\nendpage\n";
    const std::string straight = writeJob("straight.job", body);
    const std::string spooled = writeJob("spooled.job", "order reverse\n" + body);
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(run(std::string("printer create ") + model + " --model " + model).status, 0);
        const std::string printer = std::string(" --printer ") + model;
        const Outcome a = run("print " + quoted(straight) + " -o " + quoted(path("straight.prn")) + printer);
        const Outcome b = run("print " + quoted(spooled) + " -o " + quoted(path("spooled.prn")) + printer);
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(b.status, 0) << b.out;
        EXPECT_EQ(b.out, "");
        EXPECT_TRUE(readFile(path("straight.prn")) == readFile(path("spooled.prn")));
    }
}

// --- Spooled pages render as the pages printed straight ---------------------------------------
//
// The check: a job printed straight and the same job printed so that the
// driver spools its pages (reverse order, driver copies),
// each stream rendered at 300 dpi by the interpreter of its language; every
// page the spooled job prints is one of the straight job's pages to within
// a dot (no ink of one page without ink of the other at most one dot away),
// and every straight page comes out. Text in every installed face and the
// three stand-in names, in Latin, Greek, Cyrillic, CJK and characters beyond
// 16 bits, bold and italic asked, beside vectors, images and clips. A fixed
// job and one seeded random job run here; tools/spool-check runs seeds for
// as long as it is given (QV_SPOOL_CHECK_SEED, QV_SPOOL_CHECK_JOBS) and
// writes each failing job into QV_SPOOL_CHECK_FAILURES. Manual duplex
// (which spools every page) is held to the straight pages on its own model,
// its backs turned where the binding turns them.

constexpr int kCheckDpi = 300;

const char* const kSpoolCheckModels[] = {"pcl5e-600", "pcl5e-color-600", "pclxl-600",
                                         "pclxl-color-600", "ps-600", "ps-color-600"};

// Lines in each script; the last beyond 16 bits.
const char* const kScriptSamples[] = {
    "Hamburgefonstiv gjpqy 0123",
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03b1\u03b2\u03b3\u03b4\u03b5",
    "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451",
    "\u4e2d\u6587\u5b57\u9ad4\u6e2c\u8a66",
    "Math \U0001d400\U0001d401\U0001d402 \U0001d538",
};

// The faces text statements may name (qvprint lists them for a name it
// does not know), and the stand-in names.
std::vector<std::string> installedFamilies(const Store& store) {
    const fs::path job = store.path() / "families.job";
    std::ofstream(job) << "page\ntext 1 1 \"x\" font \"No Such Face 0\"\nendpage\n";
    const Outcome o = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                              quoted((store.path() / "families.prn").string()));
    std::vector<std::string> families = {"Helvetica", "Times", "Courier", "Helvetica Bold", "Times Italic",
                                         "Courier Bold Italic", "DejaVu Sans Bold", "DejaVu Serif Italic"};
    const std::size_t from = o.out.find("the fonts are: ");
    if (from == std::string::npos) return families;
    std::size_t at = from;
    while ((at = o.out.find('"', at)) != std::string::npos) {
        const std::size_t end = o.out.find('"', at + 1);
        if (end == std::string::npos) break;
        const std::string name = o.out.substr(at + 1, end - at - 1);
        if (std::find(families.begin(), families.end(), name) == families.end()) families.push_back(name);
        at = end + 1;
    }
    return families;
}

// The pages of a job: `pages` pages, each with a few lines of text in
// faces and scripts from the seed, and now and then a drawing, an image or
// a clip around the text.
std::string randomJobPages(uint32_t seed, const std::vector<std::string>& families, int pages) {
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::string text;
    for (int p = 0; p < pages; ++p) {
        text += "page\n";
        const std::size_t lines = 2 + pick(4);
        for (std::size_t l = 0; l < lines; ++l) {
            const int y = 300 + static_cast<int>(l) * 600 + static_cast<int>(pick(200));
            switch (pick(8)) {
                case 0: text += "rect 200 " + std::to_string(y - 200) + " 1800 300 gray 30\n"; break;
                case 1: text += "path move 200 " + std::to_string(y + 40) + " line 3000 " + std::to_string(y + 40) +
                                " stroke width 6\n"; break;
                case 2: text += "image 3000 " + std::to_string(y) + " file logo.png\n"; break;
                case 3: text += "clip rect 150 " + std::to_string(y - 250) + " 2000 330\n"; break;
                default: break;
            }
            text += "text " + std::to_string(200 + pick(400)) + " " + std::to_string(y) + " \"" +
                    kScriptSamples[pick(std::size(kScriptSamples))] + "\" font \"" + families[pick(families.size())] +
                    "\" size " + std::to_string(10 + pick(20)) + "\n";
        }
        text += "clip page\nendpage\n";
    }
    return text;
}

// Whether every ink dot of `a` has ink of `b` at most a dot away, and the
// other way round.
bool alikeWithinADot(const qvtest::GrayPicture& a, const qvtest::GrayPicture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
    auto covered = [](const qvtest::GrayPicture& from, const qvtest::GrayPicture& in) {
        for (uint32_t y = 0; y < from.height; ++y)
            for (uint32_t x = 0; x < from.width; ++x) {
                if (from.at(x, y) >= 128 || in.at(x, y) < 128) continue;
                bool near = false;
                for (uint32_t yy = y ? y - 1 : 0; yy <= y + 1 && yy < in.height && !near; ++yy)
                    for (uint32_t xx = x ? x - 1 : 0; xx <= x + 1 && xx < in.width && !near; ++xx)
                        near = in.at(xx, yy) < 128;
                if (!near) return false;
            }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

bool blank(const qvtest::GrayPicture& page) {
    return std::all_of(page.pixels.begin(), page.pixels.end(), [](uint8_t v) { return v >= 128; });
}

class SpooledText : public SpoolReliability {
protected:
    void SetUp() override {
        SpoolReliability::SetUp();
        pcl_ = qvtest::pclRenderer();
        if (const std::string why = pcl_->unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (const std::string why = gs_.unavailable(); !why.empty()) GTEST_SKIP() << why;
        fs::copy_file(sourceDir() + "/examples/logo.png", store.path() / "logo.png",
                      fs::copy_options::overwrite_existing);
    }
    const qvtest::PageRenderer& rendererOf(const std::string& model) const {
        return model.rfind("ps-", 0) == 0 ? static_cast<const qvtest::PageRenderer&>(gs_) : *pcl_;
    }
    void ensurePrinter(const std::string& model) {
        if (std::find(made_.begin(), made_.end(), model) != made_.end()) return;
        const Outcome o = run("printer create " + model + " --model " + model);
        ASSERT_EQ(o.status, 0) << o.out;
        made_.push_back(model);
    }
    // Prints and renders the job; "" or why not. qvprint is to say
    // nothing, or what `said` holds when given.
    std::string printed(const std::string& model, const std::string& name, const std::string& job,
                        std::vector<qvtest::GrayPicture>& pages, const std::string* said = nullptr) {
        const std::string file = writeJob(name + ".job", job);
        const std::string stream = path(name + "-" + model + ".prn");
        const Outcome o = run("print " + quoted(file) + " -o " + quoted(stream) + " --printer " + model);
        if (o.status != 0 || (said ? o.out.find(*said) == std::string::npos : !o.out.empty()))
            return "qvprint: " + o.out;
        std::string error;
        pages = rendererOf(model).render(stream, kCheckDpi, error);
        return error;
    }
    // The differences of the job printed each spooling way from the job
    // printed straight, on `model`; none when all agree.
    enum Ways : unsigned { kReverse = 1, kCopies = 2, kAllWays = 3 };
    std::vector<std::string> check(const std::string& model, const std::string& pages, unsigned asked) {
        std::vector<std::string> found;
        ensurePrinter(model);
        std::vector<qvtest::GrayPicture> straight;
        const std::string why = printed(model, "straight", "job \"Check\"\n" + pages, straight);
        if (!why.empty()) return {model + " straight: " + why};
        struct Way {
            const char* name;
            std::string settings;
            std::size_t copies;
        };
        std::vector<Way> ways;
        if (asked & kReverse) ways.push_back({"order reverse", "order reverse\n", 1});
        if (asked & kCopies) ways.push_back({"driver copies", "copies 2\ntemperature low\n", 2});
        for (const Way& way : ways) {
            std::vector<qvtest::GrayPicture> spooled;
            const std::string failed = printed(model, "spooled", "job \"Check\"\n" + way.settings + pages, spooled);
            const std::string lead = model + " " + way.name + ": ";
            if (!failed.empty()) {
                found.push_back(lead + failed);
                continue;
            }
            std::vector<std::size_t> seen(straight.size(), 0);
            for (std::size_t i = 0; i < spooled.size(); ++i) {
                bool matched = false;
                for (std::size_t k = 0; k < straight.size() && !matched; ++k)
                    if (alikeWithinADot(spooled[i], straight[k])) matched = true, ++seen[k];
                if (!matched)
                    found.push_back(lead + "page " + std::to_string(i + 1) + " is none of the straight pages");
            }
            for (std::size_t k = 0; k < straight.size(); ++k)
                if (seen[k] < way.copies && !blank(straight[k]))
                    found.push_back(lead + "straight page " + std::to_string(k + 1) + " printed " +
                                    std::to_string(seen[k]) + " times");
        }
        return found;
    }

    std::unique_ptr<qvtest::PageRenderer> pcl_;
    qvtest::GhostscriptRenderer gs_{1};
    std::vector<std::string> made_;
};

// The fixed job: each script in the stand-in names (a printer font of the
// PostScript printers that shows Latin but not the other scripts), a face
// of each kind, CJK, bold and italic asked, beside a fill, a line, an
// image and a clip; a second page in the same faces.
TEST_F(SpooledText, SpooledPagesRenderAsThePagesPrintedStraightOnEveryModel) {
    const std::string pages =
        "page\n"
        "text 300 300 \"Helvetica Latin gjpqy\" font \"Helvetica\" size 14\n"
        "text 300 600 \"Helvetica Greek: \u03b1\u03b2\u03b3\u03b4\u03b5\" font \"Helvetica\" size 14\n"
        "text 300 900 \"DejaVu Sans: a b\" font \"DejaVu Sans\" size 14\n"
        "text 300 1200 \"Courier Greek \u03a9\u03c9\" font \"Courier\" size 14\n"
        "text 300 1500 \"Courier Latin line\" font \"Courier\" size 14\n"
        "rect 250 1700 2000 300 gray 30\n"
        "text 300 1900 \"Times Bold \u0421\u044a\u0435\u0448\u044c\" font \"Times Bold\" size 16\n"
        "image 3000 300 file logo.png\n"
        "clip rect 250 2100 1200 300\n"
        "text 300 2300 \"Clipped Serif Italic line\" font \"DejaVu Serif Italic\" size 24\n"
        "clip page\n"
        "path move 300 2500 line 3000 2500 stroke width 4\n"
        "text 300 2800 \"\u4e2d\u6587\u5b57\u9ad4\" font \"Droid Sans Fallback\" size 16\n"
        "text 300 3100 \"Math \U0001d400\U0001d401 \U0001d538\" font \"DejaVu Sans\" size 16\n"
        "endpage\n"
        "page\n"
        "text 300 300 \"Second page\" font \"Helvetica\" size 14\n"
        "text 300 600 \"Courier Latin line\" font \"Courier\" size 14\n"
        "text 300 900 \"Liberation Mono \u03b1\u03b2\" font \"Liberation Mono\" size 14\n"
        "endpage\n";
    // Reverse order on every model; driver copies (the same replay) on
    // ps-600 here, on every model in tools/spool-check's runs.
    for (const char* model : kSpoolCheckModels) {
        SCOPED_TRACE(model);
        const std::string m = model;
        const unsigned ways = std::getenv("QV_SPOOL_CHECK_JOBS") || m == "ps-600" ? kAllWays : kReverse;
        for (const std::string& d : check(model, pages, ways)) ADD_FAILURE() << d;
    }
}

// Seeded random jobs in every installed face: one seed here, on one
// model, reversed; tools/spool-check runs many, every way on all six.
TEST_F(SpooledText, SeededRandomJobsRenderAsPrintedStraight) {
    const std::vector<std::string> families = installedFamilies(store);
    const char* seedText = std::getenv("QV_SPOOL_CHECK_SEED");
    const char* jobsText = std::getenv("QV_SPOOL_CHECK_JOBS");
    const char* failures = std::getenv("QV_SPOOL_CHECK_FAILURES");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 75;
    const uint32_t jobs = jobsText ? static_cast<uint32_t>(std::strtoul(jobsText, nullptr, 10)) : 1;
    std::vector<std::string> models = {"ps-color-600"};
    if (jobsText) models.assign(std::begin(kSpoolCheckModels), std::end(kSpoolCheckModels));
    const unsigned ways = jobsText ? kAllWays : kReverse;
    for (uint32_t n = 0; n < jobs; ++n) {
        const uint32_t jobSeed = seed + n;
        const std::string pages = randomJobPages(jobSeed, families, 2);
        for (const std::string& model : models) {
            const std::vector<std::string> found = check(model, pages, ways);
            for (const std::string& d : found) ADD_FAILURE() << "seed " << jobSeed << ": " << d;
            if (!found.empty() && failures) {
                fs::create_directories(failures);
                std::ofstream(fs::path(failures) / ("seed-" + std::to_string(jobSeed) + "-" + model + ".job"))
                    << "job \"Check\"\n" << pages;
            }
        }
    }
}

// A page turned by half a turn (as the paper is turned between the two
// passes of manual duplex).
qvtest::GrayPicture turned(const qvtest::GrayPicture& page) {
    qvtest::GrayPicture out = page;
    const std::size_t n = static_cast<std::size_t>(page.width) * page.height, c = page.channels;
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(page.pixels.begin() + static_cast<std::ptrdiff_t>(i * c), c,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * c));
    return out;
}

// Manual duplex spools every page and prints them in two passes. Without
// the break the job prints as given; with it, first the backs (the even
// pages, last first, after a blank when the count is odd), then the fronts
// in order. With long-edge binding the backs are turned by half a turn so
// that they stand the right way up once the stack is fed again; with
// short-edge binding the turn of the paper itself does that, and the
// backs print as drawn. Every page is held to the page printed straight,
// turned where the pass turns it.
TEST_F(SpooledText, ManualDuplexPassesRenderAsThePagesPrintedStraightTurnedWhereTheBindingNeedsIt) {
    const std::string model = "pcl5e-manual-duplex-600";
    const std::string pages =
        "page\n"
        "text 300 300 \"Front one gjpq\" font \"Helvetica\" size 14\n"
        "image 3000 300 file logo.png\n"
        "text 300 1900 \"Times Bold \u0421\u044a\u0435\u0448\u044c\" font \"Times Bold\" size 16\n"
        "endpage\n"
        "page\n"
        "text 300 600 \"Back one Greek \u03b1\u03b2\u03b3\" font \"DejaVu Sans\" size 14\n"
        "rect 250 1700 2000 300 gray 30\n"
        "clip rect 250 2100 1200 300\n"
        "text 300 2300 \"Clipped Serif Italic line\" font \"DejaVu Serif Italic\" size 24\n"
        "clip page\n"
        "endpage\n"
        "page\n"
        "text 300 2800 \"Front two \u4e2d\u6587\" font \"Droid Sans Fallback\" size 16\n"
        "endpage\n";
    // The image prints on a front only: the printer turns a back's image
    // with the page (the same raster data, the page turned), and the
    // interpreter's halftone of a turned image is not the turned halftone
    // of the image, so a turned image cannot be compared dot for dot.
    ensurePrinter(model);
    std::vector<qvtest::GrayPicture> straight;
    ASSERT_EQ(printed(model, "straight", "job \"Check\"\n" + pages, straight), "");
    ASSERT_EQ(straight.size(), 3u);
    qvtest::GrayPicture empty = straight[0];
    std::fill(empty.pixels.begin(), empty.pixels.end(), uint8_t{255});
    const std::string asked = "take the printed sheets from the output bin";
    // Without the break: the straight job's stream, byte for byte.
    std::vector<qvtest::GrayPicture> unused;
    ASSERT_EQ(printed(model, "unbroken", "job \"Check\"\nmanualduplex on\n" + pages, unused), "");
    EXPECT_TRUE(readFile(path("unbroken-" + model + ".prn")) == readFile(path("straight-" + model + ".prn")))
        << "manual duplex without the break prints the job as given";
    // With it: three pages in long-edge binding (a blank, the back turned,
    // the fronts), the first two in short-edge binding (the back as drawn).
    const std::string firstTwo = pages.substr(0, pages.find("endpage\n", pages.find("Back one")) + 8);
    const struct {
        const char* binding;
        std::string pages;
        std::vector<qvtest::GrayPicture> expected;
    } cases[] = {
        {"long", pages, {empty, turned(straight[1]), straight[0], straight[2]}},
        {"short", firstTwo, {straight[1], straight[0]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binding);
        const std::string job =
            "job \"Check\"\nduplex " + std::string(c.binding) + "\nmanualduplex on\n" + c.pages + "duplexbreak\n";
        std::vector<qvtest::GrayPicture> got;
        ASSERT_EQ(printed(model, "manual", job, got, &asked), "");
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(alikeWithinADot(got[i], c.expected[i])) << "page " << i + 1;
    }
}

// --- Raw data the driver refuses ------------------------------------------------------------

TEST_F(SpoolReliability, RawDataRefusedWhileTheDriverSpoolsIsExplained) {
    const struct {
        const char* model;
        const char* settings;
        const char* statements;
    } cases[] = {
        {"pcl5e-600", "order reverse\n", "line 2 (order)"},
        {"pcl5e-600", "copies 3\ntemperature low\n", "line 3 (temperature)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.settings);
        const std::string name = std::string("p") + std::to_string(&c - cases);
        ASSERT_EQ(run("printer create " + name + " --model " + c.model).status, 0);
        const std::string job = writeJob("raw.job", std::string("job \"Raw\"\n") + c.settings +
                                                        "page\nrect 1 1 9 9\npassthrough \"CO\\\"RAW\\\";\"\nendpage\n");
        const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("raw.prn")) + " --printer " + name);
        EXPECT_EQ(printed.status, 1);
        EXPECT_NE(printed.out.find("passthrough: the driver takes no raw data while its page filters hold the "
                                   "document's pages back"),
                  std::string::npos)
            << printed.out;
        EXPECT_NE(printed.out.find(c.statements), std::string::npos) << printed.out;
        EXPECT_EQ(printed.out.find("error 0"), std::string::npos) << printed.out;
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u);
    }
}

// A printer whose model takes no raw data at all (a PCL XL printer without
// the PassThrough value) says so, naming the printer and the statement.
TEST_F(SpoolReliability, APrinterThatTakesNoRawDataSaysSo) {
    ASSERT_EQ(run("printer create xl --model pclxl-600").status, 0);
    const std::string job = writeJob("raw.job", "job \"Raw\"\npage\nrect 1 1 9 9\npassthrough \"RAW\"\nendpage\n");
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("raw.prn")) + " --printer xl");
    EXPECT_EQ(printed.status, 1);
    EXPECT_NE(printed.out.find(".job:4: passthrough: the printer 'xl' takes no raw data"), std::string::npos)
        << printed.out;
    EXPECT_EQ(printed.out.find("error 0"), std::string::npos) << printed.out;
}

}  // namespace

}  // namespace qvt_spool_reliability_test
