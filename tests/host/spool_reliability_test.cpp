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
#include <sys/inotify.h>
#include <sys/resource.h>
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
#include "support/printer_models.h"
#include "job_player.h"
#include "job_session.h"
#include "printer_command.h"
#include "printer_generator.h"
#include "spool_folder.h"
#include "winnt/dev_mode.h"
#include "winnt/winnt_ids.h"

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
// handed to the driver, the pack file that holds the first ten pages is
// damaged. The job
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
                const std::vector<fs::path> pages = filesIn(spoolFolder, ".spk");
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

// An output that became impossible to replace while the job ran (made
// append-only meanwhile): the job fails saying so, the output keeps what
// it held, and the stream's file beside it goes too (it was left there).
// Needs chattr on the test's file system (skipped without).
TEST_F(SpoolReliability, AnOutputThatCannotBeReplacedAtTheEndLeavesNoStreamFile) {
    ASSERT_EQ(printerCommand({"create", "office"}), 0);
    const fs::path folder = store.path() / "out";
    fs::create_directories(folder);
    const fs::path output = folder / "log.prn";
    std::ofstream(output) << "old";
    auto chattr = [&](const char* flags) {
        return std::system(("chattr " + std::string(flags) + " " + quoted(output.string()) + " 2>/dev/null").c_str()) ==
               0;
    };
    if (!chattr("+a") || !chattr("-a")) GTEST_SKIP() << "chattr is not available here";
    struct Cleared {
        std::function<bool(const char*)> clear;
        ~Cleared() { clear("-a"); }
    } cleared{chattr};
    std::string error;
    JobPlayer player;
    ASSERT_TRUE(player.open(binDir() + "/qvdrv.so", error)) << error;
    std::atomic<DWORD> jobIds{1};
    job::JobDescription job;
    ASSERT_TRUE(job::parseJob("three.job", pagesJob(3, ""), job, error)) << error;
    std::size_t at = 0, chunks = 0;
    auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
        if (++chunks == 2) chattr("+a");
        chunk.clear();
        while (at < job.statements.size()) {
            chunk.push_back(job.statements[at++]);
            if (std::holds_alternative<job::PageEnd>(chunk.back().body)) break;
        }
        return true;
    };
    JobSession session(&player.entries(), jobIds, false, next, &job.statements, job.source, "office",
                       output.string());
    const JobReport report = session.play();
    player.close();
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(contains(report.messages, "nothing was printed")) << joined(report.messages);
    EXPECT_EQ(readFile(output), "old");
    EXPECT_EQ(filesIn(folder), std::vector<fs::path>{output}) << "no stream file is left beside the output";
}

// --- Spool files of jobs that did not end ------------------------------------------------------

// Bytes a pack holds once a few pages are spooled into it.
constexpr std::uintmax_t kSpoolingBytes = 16 * 1024;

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
    // Pages are kept in a pack file: a few of them in it.
    const auto spooling = [&folder] {
        std::error_code ec;
        for (const fs::path& pack : filesIn(folder, ".spk"))
            if (fs::file_size(pack, ec) >= kSpoolingBytes && !ec) return true;
        return false;
    };
    for (int i = 0; pid && i < 20000 && !spooling(); ++i)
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
        ASSERT_EQ(filesIn(spoolFolder, ".spk").size(), 1u) << "the job spools";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the process ends by the signal";
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u) << "its spool files went with it";
    }
}

// Runs qvprint with `words` under a limit of `files` open files (`hard`,
// when given, the hard limit above it; the only descriptors it starts with
// are its standard ones), its standard error into `errors`; answers its
// exit status (-1 when it did not exit).
int qvprintWithOpenFiles(const std::vector<std::string>& words, rlim_t files, const fs::path& errors,
                         rlim_t hard = 0) {
    const pid_t child = startQvprintChild(words, errors, [files, hard] {
        for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) close(fd);
        const struct rlimit limit {files, hard ? hard : files};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    });
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A long reversed job with the driver's copies, under the limits of open
// files a desktop login has and lower: it prints whole. Each spooled page
// kept its file open to the job's end, and the pages past the limit were
// left out with exit status 0.
TEST_F(SpoolReliability, ALongSpooledJobPrintsWholeUnderALowLimitOfOpenFiles) {
    constexpr int kPages = 150;
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("long.job", pagesJob(kPages, "order reverse\ncopies 2\ntemperature low\n"));
    const std::string out = path("out.prn");
    const fs::path errors = store.path() / "errors.txt";
    for (rlim_t files : {64, 32}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(files));
        fs::remove(out);
        const int status =
            qvprintWithOpenFiles({"--store", store.printers().string(), "print", job, "-o", out}, files, errors);
        const std::string said = readFile(errors);
        EXPECT_EQ(status, 0) << said.substr(0, 400);
        EXPECT_EQ(said.substr(0, 400), "");
        EXPECT_EQ(PrintStreamReader(readFile(out)).texts(PrintItemKind::Control).size(), 2u * kPages);
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u);
    }
}

// A long spooled job makes a few files in the spool folder, not one a
// page: its pages go into a pack file, made and deleted once (a page file
// each made the file system delete 100,000 files at the end of a
// 100,000-page booklet, a discard each on a disk mounted with them). The
// folder's own record of what was made and deleted in it counts them.
TEST_F(SpoolReliability, ALongSpooledJobMakesAFewSpoolFilesNotOneAPage) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string out = path("out.prn");
    // The files made in the folder while the job prints.
    const auto filesMade = [&](int pages, const char* settings) {
        const std::string job = writeJob("long.job", pagesJob(pages, settings));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, spoolFolder.c_str(), IN_CREATE | IN_DELETE), 0);
        const Outcome printed = run("print " + quoted(job) + " -o " + quoted(out));
        std::size_t made = 0, deleted = 0;
        bool overflow = false;
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                made += (event->mask & IN_CREATE) != 0;
                deleted += (event->mask & IN_DELETE) != 0;
                overflow = overflow || (event->mask & IN_Q_OVERFLOW) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        close(watch);
        EXPECT_EQ(printed.status, 0) << printed.out;
        EXPECT_FALSE(overflow);
        EXPECT_EQ(deleted, made) << "every file it made goes";
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u);
        return made;
    };
    for (const char* settings : {"booklet on\n", "order reverse\ncopies 2\ntemperature low\n"}) {
        SCOPED_TRACE(settings);
        // A pack, and a font file for each page that brings glyphs no page
        // before it had ("Page 1" to "Page 10"): as many for 300 pages as
        // for 150.
        const std::size_t shorter = filesMade(150, settings), longer = filesMade(300, settings);
        EXPECT_GE(shorter, 1u) << "the job spools";
        EXPECT_LE(shorter, 11u);
        EXPECT_EQ(longer, shorter) << "no file a page";
    }
}

// A limit of open files below what any job needs is named before a file
// is opened: an open that failed for it called the printer's files
// damaged (with advice to remove the printer), or a font unknown. A soft
// limit the hard one lets rise is raised, and the job prints.
TEST_F(SpoolReliability, ALimitOfOpenFilesTooLowForAnyJobIsNamedAtOnce) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("short.job", pagesJob(20, "order reverse\n"));
    const std::string out = path("out.prn");
    const fs::path errors = store.path() / "errors.txt";
    const struct {
        rlim_t soft, hard;
        bool prints;
    } cases[] = {{6, 6, false}, {7, 7, false}, {12, 12, false}, {19, 19, false}, {8, 64, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ulimit -Sn " + std::to_string(c.soft) + " -Hn " + std::to_string(c.hard));
        std::ofstream(out, std::ios::binary) << "before";
        const int status =
            qvprintWithOpenFiles({"--store", store.printers().string(), "print", job, "-o", out}, c.soft, errors, c.hard);
        const std::string said = readFile(errors);
        if (c.prints) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(PrintStreamReader(readFile(out)).texts(PrintItemKind::Control).size(), 20u);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(said, "qvprint: too few files may be open at once: a job needs 20, the limit is " +
                                std::to_string(c.soft) + " (raise it with: ulimit -n 20)\n");
            EXPECT_TRUE(readFile(out) == "before") << "the output is left as it was";
        }
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u);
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
    ASSERT_EQ(filesIn(spoolFolder, ".spk").size(), 1u) << "a killed process cannot clean up";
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
        {"0-p77-ABCDEFGH.spk", 77},      {"0-p77-ABCDEFGH.spkx", 0},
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
// job and one seeded random job (its seed from the commit) run here on the
// six models; tools/spool-check runs seeds for as long as it is given
// (QV_SPOOL_CHECK_SEED, QV_SPOOL_CHECK_JOBS) and writes each failing job
// into QV_SPOOL_CHECK_FAILURES. Manual duplex (which spools every page) is
// held to the straight pages on its own model, its backs turned where the
// binding turns them, the fixed job here and the random ones in the
// script's runs.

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
    // Most pages agree to the dot: no need to look for a near one.
    if (a.pixels == b.pixels) return true;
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

// The model that prints manual duplex.
constexpr const char* kManualDuplexModel = "pcl5e-manual-duplex-600";

class SpooledText : public SpoolReliability {
protected:
    void SetUp() override {
        SpoolReliability::SetUp();
        pcl_ = qvtest::pclRenderer();
        averaged_ = qvtest::averagedPclRenderer(kManualDuplexDots);
        if (const std::string why = pcl_->unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (const std::string why = gs_.unavailable(); !why.empty()) GTEST_SKIP() << why;
        fs::copy_file(sourceDir() + "/examples/logo.png", store.path() / "logo.png",
                      fs::copy_options::overwrite_existing);
    }
    const qvtest::PageRenderer& rendererOf(const std::string& model) const {
        return postScript(model) ? static_cast<const qvtest::PageRenderer&>(gs_) : *pcl_;
    }
    static bool postScript(const std::string& model) {
        return printergen::traitsOfPrinter(model).language == "postscript";
    }
    void ensurePrinter(const std::string& model) {
        if (std::find(made_.begin(), made_.end(), model) != made_.end()) return;
        if (printergen::generatedSpec(model)) {
            ASSERT_EQ(printergen::makeGenerated(model, store.path(), store.printers()), "");
        } else {
            const Outcome o = run("printer create " + model + " --model " + model);
            ASSERT_EQ(o.status, 0) << o.out;
        }
        made_.push_back(model);
    }
    // Prints and renders the job; "" or why not. qvprint is to say
    // nothing, or what `said` holds when given.
    // Manual duplex pages are rendered at the printer's resolution and
    // averaged down to the check's: at a lower one the interpreter takes
    // one dot of four from a halftoned image, another one once the page is
    // turned, and a back's image would print darker or lighter than the
    // same image on a page printed straight.
    std::string printed(const std::string& model, const std::string& name, const std::string& job,
                        std::vector<qvtest::GrayPicture>& pages, const std::string* said = nullptr,
                        int dpi = kCheckDpi) {
        const std::string file = writeJob(name + ".job", job);
        const std::string stream = path(name + "-" + model + ".prn");
        const Outcome o = run("print " + quoted(file) + " -o " + quoted(stream) + " --printer " + model);
        if (o.status != 0 || (said ? o.out.find(*said) == std::string::npos : !o.out.empty()))
            return "qvprint: " + o.out;
        std::string error;
        if (printergen::traitsOfPrinter(model).manualDuplex)
            pages = averaged_->render(stream, dpi * kManualDuplexDots, error);
        else if (averagePostScript_ && postScript(model))
            pages = gsAveraged_.render(stream, dpi * kManualDuplexDots, error);
        else
            pages = rendererOf(model).render(stream, dpi, error);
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

    // The differences of the job printed with manual duplex and the break
    // from the pages printed straight, in each binding given: first the
    // backs (the even pages, last first, after a blank when the count is
    // odd; turned by half a turn in long-edge binding, where the stack fed
    // again would stand them upside down), then the fronts in order.
    std::vector<std::string> checkManualDuplex(const std::string& pages, const std::vector<std::string>& bindings) {
        const std::string model = kManualDuplexModel;
        ensurePrinter(model);
        std::vector<qvtest::GrayPicture> straight;
        const std::string why = printed(model, "straight", "job \"Check\"\n" + pages, straight);
        if (!why.empty()) return {model + " straight: " + why};
        if (straight.empty()) return {};
        qvtest::GrayPicture empty = straight[0];
        std::fill(empty.pixels.begin(), empty.pixels.end(), uint8_t{255});
        const std::string asked = "take them from the output bin as they lie";
        std::vector<std::string> found;
        for (const std::string& binding : bindings) {
            const std::string lead = model + " manual duplex " + binding + ": ";
            std::vector<qvtest::GrayPicture> expected;
            if (straight.size() % 2) expected.push_back(empty);
            for (std::size_t k = straight.size() / 2 * 2; k >= 2; k -= 2)
                expected.push_back(binding == "long" ? turned(straight[k - 1]) : straight[k - 1]);
            for (std::size_t k = 1; k <= straight.size(); k += 2) expected.push_back(straight[k - 1]);
            std::vector<qvtest::GrayPicture> got;
            const std::string failed = printed(model, "manual",
                                               "job \"Check\"\nduplex " + binding + "\nmanualduplex on\n" + pages +
                                                   "duplexbreak\n",
                                               got, &asked);
            if (!failed.empty()) {
                found.push_back(lead + failed);
                continue;
            }
            if (got.size() != expected.size()) {
                found.push_back(lead + std::to_string(got.size()) + " pages printed, " +
                                std::to_string(expected.size()) + " expected");
                continue;
            }
            for (std::size_t i = 0; i < got.size(); ++i)
                if (!alikeWithinADot(got[i], expected[i]))
                    found.push_back(lead + "page " + std::to_string(i + 1) + " is not the page expected there");
        }
        return found;
    }

    static constexpr int kManualDuplexDots = 2;
    std::unique_ptr<qvtest::PageRenderer> pcl_, averaged_;
    qvtest::GhostscriptRenderer gs_{1};
    // PostScript pages rendered at the printer's resolution and averaged
    // down to the check's, when set.
    qvtest::GhostscriptRenderer gsAveraged_{kManualDuplexDots};
    bool averagePostScript_ = false;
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
    // the monochrome PostScript model here, on every model in
    // tools/spool-check's runs.
    for (const char* model : kSpoolCheckModels) {
        SCOPED_TRACE(model);
        const qvtest::model::Traits& traits = qvtest::model::traitsOf(model);
        const bool everyWay = traits.language == "postscript" && !traits.colour;
        const unsigned ways = std::getenv("QV_SPOOL_CHECK_JOBS") || everyWay ? kAllWays : kReverse;
        for (const std::string& d : check(model, pages, ways)) ADD_FAILURE() << d;
    }
}

// A PostScript printer whose job asks for printer fonts only is sent its
// TrueType faces as Type 3 bitmap fonts: a replayed page, which has no
// engine font object to render them from, keeps the glyphs' bitmaps with
// the face and prints them as the page printed straight does (reversed and
// as driver copies), rendered at 600 dpi and averaged down. Greek in
// Helvetica (a printer font that cannot show it) goes in the face behind
// it, as bitmaps too.
TEST_F(SpooledText, TrueTypeTextSentAsBitmapsPrintsAlikeStraightAndSpooled) {
    const std::string model = "ps-600";
    ensurePrinter(model);
    // The printer's own settings ask for printer fonts only.
    const std::size_t at = winnt::devmode::kPublicSize + winnt::devmode::kOptionFlags;
    hosttest::changeStoredDevMode(store.printers(), model, [&](std::string& bytes) {
        ASSERT_GE(bytes.size(), at + 4);
        bytes[at + 3] = static_cast<char>(static_cast<uint8_t>(bytes[at + 3]) | (winnt::kFlagDeviceFontsOnly >> 24));
    });
    const std::string pages =
        "page\n"
        "text 300 300 \"DejaVu Sans gjpq \u03b1\u03b2\u03b3\" font \"DejaVu Sans\" size 14\n"
        "text 300 600 \"Helvetica Greek \u03b4\u03b5\" font \"Helvetica\" size 14\n"
        "text 300 900 \"Serif Bold \u0436\u0435\" font \"DejaVu Serif Bold\" size 18\n"
        "endpage\n";
    averagePostScript_ = true;
    for (const std::string& d : check(model, pages, kAllWays)) ADD_FAILURE() << d;
    // The faces went as bitmaps: no outline font was sent.
    const std::string stream = readFile(path("straight-" + model + ".prn"));
    EXPECT_NE(stream.find("] AddImg"), std::string::npos);
    EXPECT_EQ(stream.find("eexec"), std::string::npos);
}

// A PCL 5e printer that takes no universal font downloads prints TrueType
// text in block fonts of glyph bitmaps the driver renders. Where it also
// swaps outlines for bitmaps at small sizes (bit 21 of record 128), the
// faces stay TrueType and only the generator turns them into bitmaps: a
// replayed page, which has no engine font object to render them from,
// keeps them with the face and prints as the page printed straight does
// (reversed and as driver copies), on the printer of either bit alone too.
TEST_F(SpooledText, BlockFontTextPrintsAlikeStraightAndSpooled) {
    const qvtest::ModelEdit noDownload = qvtest::model::noFontDownload;
    const qvtest::ModelEdit outlineSwap = qvtest::model::bitmapsForSmallText;
    const std::pair<const char*, std::vector<qvtest::ModelEdit>> printers[] = {
        {"pcl5e-blocks-swapped", {noDownload, outlineSwap}},
        {"pcl5e-blocks", {noDownload}},
        {"pcl5e-swapped", {outlineSwap}}};
    const std::string pages =
        "page\n"
        "text 300 400 \"Hello\" font \"DejaVu Sans\" size 12\n"
        "text 300 800 \"Serif \u0436\u0435 \u03b1\u03b2\" font \"DejaVu Serif\" size 24\n"
        "clip rect 250 1150 2000 60\n"
        "text 300 1200 \"Clipped gjpq\" font \"DejaVu Sans Bold\" size 40\n"
        "clip page\n"
        "endpage\n";
    for (const auto& [name, edits] : printers) {
        SCOPED_TRACE(name);
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), name,
                                             [&edits](std::string& m) {
                                                 for (const qvtest::ModelEdit& e : edits)
                                                     if (!e(m)) return false;
                                                 return true;
                                             }),
                  "");
        made_.push_back(name);
        for (const std::string& d : check(name, pages, kAllWays)) ADD_FAILURE() << d;
    }
}

// Seeded random jobs in every installed face: here one job of one page,
// its seed drawn from the commit (QV_SPOOL_CHECK_SEED repeats one),
// reversed on each of the six models and on the printer the printer
// generator draws from the seed; tools/spool-check runs many jobs of two
// pages, every way on all of them and in manual duplex in both bindings.
TEST_F(SpooledText, SeededRandomJobsRenderAsPrintedStraight) {
    const std::vector<std::string> families = installedFamilies(store);
    const char* jobsText = std::getenv("QV_SPOOL_CHECK_JOBS");
    const char* failures = std::getenv("QV_SPOOL_CHECK_FAILURES");
    const uint32_t seed = hosttest::commitSeed("QV_SPOOL_CHECK_SEED");
    const uint32_t jobs = jobsText ? static_cast<uint32_t>(std::strtoul(jobsText, nullptr, 10)) : 1;
    const unsigned ways = jobsText ? kAllWays : kReverse;
    std::printf("spooled text: seed %u (QV_SPOOL_CHECK_SEED)\n", seed);
    for (uint32_t n = 0; n < jobs; ++n) {
        const uint32_t jobSeed = seed + n;
        const std::string pages = randomJobPages(jobSeed, families, jobsText ? 2 : 1);
        auto keep = [&](const std::string& model, const std::vector<std::string>& found) {
            for (const std::string& d : found) ADD_FAILURE() << "seed " << jobSeed << ": " << d;
            if (!found.empty() && failures) {
                fs::create_directories(failures);
                // The manual-duplex job as the check printed it (also in
                // short-edge binding); the others as printed straight.
                const bool manual = printergen::traitsOfPrinter(model).manualDuplex;
                std::ofstream(fs::path(failures) / ("seed-" + std::to_string(jobSeed) + "-" + model + ".job"))
                    << "job \"Check\"\n"
                    << (manual ? "duplex long\nmanualduplex on\n" : "") << pages << (manual ? "duplexbreak\n" : "");
            }
        };
        for (const char* model : kSpoolCheckModels) keep(model, check(model, pages, ways));
        // Beside them, the printer the printer generator draws from the
        // job's seed (the next seed's where it meets a fault being mended).
        uint32_t printerSeed = jobSeed;
        while (printergen::openFault(printergen::generatedPrinter(printerSeed))) ++printerSeed;
        const printergen::GeneratedPrinter generated = printergen::generatedPrinter(printerSeed);
        std::printf("  %s\n", generated.summary().c_str());
        const std::vector<std::string> found = check(generated.name(), pages, ways);
        keep(generated.name(), found);
        if (!found.empty() && failures)
            std::ofstream(fs::path(failures) / (generated.name() + ".model")) << generated.description();
        if (jobsText) keep(kManualDuplexModel, checkManualDuplex(pages, {"long", "short"}));
    }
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
    const std::string pages =
        "page\n"
        "text 300 300 \"Front one gjpq\" font \"Helvetica\" size 14\n"
        "image 3000 300 file logo.png\n"
        "text 300 1900 \"Times Bold \u0421\u044a\u0435\u0448\u044c\" font \"Times Bold\" size 16\n"
        "endpage\n"
        "page\n"
        "text 300 600 \"Back one Greek \u03b1\u03b2\u03b3\" font \"DejaVu Sans\" size 14\n"
        "rect 250 1700 2000 300 gray 30\n"
        "image 3000 300 file logo.png\n"
        "clip rect 250 2100 1200 300\n"
        "text 300 2300 \"Clipped Serif Italic line\" font \"DejaVu Serif Italic\" size 24\n"
        "clip page\n"
        "endpage\n"
        "page\n"
        "text 300 2800 \"Front two \u4e2d\u6587\" font \"Droid Sans Fallback\" size 16\n"
        "endpage\n";
    // With the break: three pages in long-edge binding (a blank, the back
    // turned, the fronts), the first two in short-edge binding (the back as
    // drawn).
    for (const std::string& d : checkManualDuplex(pages, {"long"})) ADD_FAILURE() << d;
    // Without it: the straight job's stream (which the check printed),
    // byte for byte.
    const std::string stream = kManualDuplexModel + std::string(".prn");
    ASSERT_EQ(run("print " + quoted(writeJob("unbroken.job", "job \"Check\"\nmanualduplex on\n" + pages)) + " -o " +
                  quoted(path("unbroken-" + stream)) + " --printer " + kManualDuplexModel)
                  .status,
              0);
    EXPECT_TRUE(readFile(path("unbroken-" + stream)) == readFile(path("straight-" + stream)))
        << "manual duplex without the break prints the job as given";
    const std::string firstTwo = pages.substr(0, pages.find("endpage\n", pages.find("Back one")) + 8);
    for (const std::string& d : checkManualDuplex(firstTwo, {"short"})) ADD_FAILURE() << d;
}

// The README's handling of the stack between the passes of manual duplex,
// tried on paper: the first pass's sheets, taken from the output bin and
// put in the manual feed "as they lie, printed side down, without turning
// the stack around", take the fronts on their blank sides, each behind its
// own back and the right way up for the binding, in long-edge and
// short-edge binding, for an odd and an even count of pages.
//
// The paper path is that of the printers the manual-duplex model stands
// for: a feed prints the side of the sheet facing up, the page's top on
// the edge that goes in first, and the manual feed takes the top sheet of
// its stack first; a sheet leaves the printer printed side down on top of
// the output bin, the edge that went in first now pointing back at the
// user (a half turn about the axis across the paper path).
TEST_F(SpooledText, TheReadmesManualDuplexHandlingPutsEachBackBehindItsFrontUpright) {
    // Where a sheet's own axes point in the room (x to the right, y into
    // the printer, z up): each is one of the room's axes or its opposite.
    struct Axis {
        int x, y, z;
        bool operator==(const Axis& o) const { return x == o.x && y == o.y && z == o.z; }
        Axis operator-() const { return {-x, -y, -z}; }
        int dot(const Axis& o) const { return x * o.x + y * o.y + z * o.z; }
    };
    struct Side {
        bool printed = false;
        int page = 0;     // 0: printed blank
        Axis up, right;  // the page's top and right in the sheet's own axes
    };
    struct Sheet {
        Axis ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
        Side side[2];  // facing the sheet's own z, and away from it
        Axis own(const Axis& room) const { return {room.dot(ex), room.dot(ey), room.dot(ez)}; }
        Side& up() { return side[ez.z == 1 ? 0 : 1]; }
        Side& down() { return side[ez.z == 1 ? 1 : 0]; }
        // Printed on the side facing up, then out into the output bin.
        std::string print(int page, bool turned) {
            Side& s = up();
            if (s.printed) return "page " + std::to_string(page) + " printed over page " + std::to_string(s.page);
            s = {true, page, own(turned ? Axis{0, -1, 0} : Axis{0, 1, 0}), own(turned ? Axis{-1, 0, 0} : Axis{1, 0, 0})};
            for (Axis* a : {&ex, &ey, &ez}) *a = {a->x, -a->y, -a->z};
            return "";
        }
    };
    // The box around a page's ink, and the same box on the page turned by
    // half a turn: each page of the job has its own (a bar lower on each).
    struct Box {
        long left = -1, top = -1, right = -1, bottom = -1;
        bool near(const Box& o) const {
            return std::abs(left - o.left) <= 2 && std::abs(top - o.top) <= 2 && std::abs(right - o.right) <= 2 &&
                   std::abs(bottom - o.bottom) <= 2;
        }
    };
    auto inkBox = [](const qvtest::GrayPicture& page, bool turnedPage) {
        Box b;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x) {
                if (page.at(x, y) >= 128) continue;
                if (b.left < 0 || long(x) < b.left) b.left = x;
                if (b.top < 0) b.top = y;
                b.right = std::max(b.right, long(x));
                b.bottom = y;
            }
        if (turnedPage && b.left >= 0)
            b = {long(page.width) - 1 - b.right, long(page.height) - 1 - b.bottom, long(page.width) - 1 - b.left,
                 long(page.height) - 1 - b.top};
        return b;
    };
    constexpr int kPaperDpi = 75;
    const struct {
        const char* binding;
        int count;
    } cases[] = {{"long", 3}, {"short", 4}};
    for (const auto& c : cases) {
        const std::string binding = c.binding;
        const int count = c.count;
        SCOPED_TRACE(binding + " " + std::to_string(count) + " pages");
        std::string pages;
        for (int n = 1; n <= count; ++n)
            pages += "page\ntext 300 600 \"Page " + std::to_string(n) + "\" size 40\nrect 300 " +
                     std::to_string(900 + 150 * n) + " 600 100\nendpage\n";
        ensurePrinter(kManualDuplexModel);
        std::vector<qvtest::GrayPicture> straight, got;
        // Coarse pages tell the pages apart well enough.
        ASSERT_EQ(printed(kManualDuplexModel, "straight", "job \"Paper\"\n" + pages, straight, nullptr, kPaperDpi),
                  "");
        ASSERT_EQ(straight.size(), std::size_t(count));
        std::vector<Box> upright, upsideDown;
        for (const qvtest::GrayPicture& page : straight) {
            upright.push_back(inkBox(page, false));
            upsideDown.push_back(inkBox(page, true));
        }
        const std::string said = "take them from the output bin as they lie";
        ASSERT_EQ(printed(kManualDuplexModel, "manual",
                          "job \"Paper\"\nduplex " + binding + "\nmanualduplex on\n" + pages +
                              "duplexbreak\n",
                          got, &said, kPaperDpi),
                  "");
        // The pages of the first pass: those ended before the panel
        // message.
        std::size_t firstPass = 0;
        bool message = false;
        const PrintStreamReader reader(readFile(path("manual-" + std::string(kManualDuplexModel) + ".prn")));
        for (const PrintItem& item : reader.items()) {
            if (item.kind == PrintItemKind::Pjl && item.text.find("OPMSG") != std::string::npos) message = true;
            if (!message && item.kind == PrintItemKind::Control && item.text == "\f") ++firstPass;
        }
        ASSERT_TRUE(message);
        ASSERT_LE(firstPass, got.size());
        std::vector<Sheet> tray(got.size()), outputBin, manualFeed;
        std::size_t fresh = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Which page this is, and whether it prints turned.
            int page = -1;
            bool turnedPage = false;
            const Box box = inkBox(got[i], false);
            if (box.left < 0) page = 0;
            for (std::size_t k = 0; k < straight.size() && page < 0; ++k) {
                if (box.near(upright[k])) page = int(k) + 1;
                else if (box.near(upsideDown[k])) page = int(k) + 1, turnedPage = true;
            }
            ASSERT_GE(page, 0) << "printed page " << i + 1 << " is none of the job's pages";
            if (i == firstPass) {
                // As the README says: the stack as it lies, printed side
                // down, into the manual feed.
                for (Sheet& sheet : outputBin) EXPECT_FALSE(sheet.up().printed) << "a printed side faces up";
                manualFeed.swap(outputBin);
            }
            Sheet sheet;
            if (i < firstPass) {
                sheet = tray[fresh++];
            } else {
                ASSERT_FALSE(manualFeed.empty()) << "the second pass prints more sheets than the first";
                sheet = manualFeed.back();
                manualFeed.pop_back();
            }
            const std::string fault = sheet.print(page, turnedPage);
            EXPECT_EQ(fault, "");
            outputBin.push_back(sheet);
        }
        EXPECT_TRUE(manualFeed.empty()) << "sheets of the first pass left in the manual feed";
        // The finished stack, read in the order printed: sheet j holds
        // page 2j + 1 and, behind it, page 2j + 2 (or nothing), the
        // back upright once the sheet is turned about its binding edge
        // (portrait pages: the long edge is the page's upright one).
        ASSERT_EQ(outputBin.size(), std::size_t(count + 1) / 2);
        for (std::size_t j = 0; j < outputBin.size(); ++j) {
            SCOPED_TRACE("sheet " + std::to_string(j + 1));
            const Sheet& sheet = outputBin[j];
            const int frontPage = int(2 * j + 1), backPage = frontPage + 1 <= count ? frontPage + 1 : 0;
            const Side* front = nullptr;
            const Side* behind = nullptr;
            for (int s = 0; s < 2; ++s)
                if (sheet.side[s].page == frontPage) front = &sheet.side[s], behind = &sheet.side[1 - s];
            ASSERT_NE(front, nullptr) << "page " << frontPage << " is on no sheet's side where expected";
            ASSERT_TRUE(behind->printed);
            EXPECT_EQ(behind->page, backPage);
            if (backPage == 0) continue;
            const bool longEdge = binding == "long";
            EXPECT_TRUE(behind->up == (longEdge ? front->up : -front->up)) << "the back stands upside down";
            EXPECT_TRUE(behind->right == (longEdge ? -front->right : front->right));
            // Every front faces the same way in the stack.
            EXPECT_TRUE(front->up == (outputBin[0].side[0].page == 1 ? outputBin[0].side[0].up
                                                                      : outputBin[0].side[1].up));
        }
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
        // The layouts hold the pages too: the job's line is named, not the
        // printer's stored settings.
        {"pcl5e-600", "nup 4\n", "line 2 (nup)"},
        {"pcl5e-600", "nup 2 order columns\norder reverse\n", "line 2 (nup), line 3 (order)"},
        {"pcl5e-600", "scale 50\n", "line 2 (scale)"},
        {"pcl5e-600", "fit A4 scaled\n", "line 2 (fit)"},
        {"pcl5e-600", "emulatemargins media\n", "line 2 (emulatemargins)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.settings);
        const std::string name = std::string("p") + std::to_string(&c - cases);
        ASSERT_EQ(run("printer create " + name + " --model " + c.model).status, 0);
        const std::string job = writeJob("raw.job", std::string("job \"Raw\"\n") + c.settings +
                                                        "page\nrect 1 1 9 9\npassthrough \"CO\\\"RAW\\\";\"\nendpage\n");
        const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("raw.prn")) + " --printer " + name);
        EXPECT_EQ(printed.status, 1);
        EXPECT_NE(printed.out.find("passthrough: no raw data in a job whose pages the driver holds back or lays out ("),
                  std::string::npos)
            << printed.out;
        EXPECT_NE(printed.out.find(std::string("(") + c.statements + ")"), std::string::npos) << printed.out;
        EXPECT_EQ(printed.out.find("stored settings"), std::string::npos) << printed.out;
        EXPECT_EQ(printed.out.find("error 0"), std::string::npos) << printed.out;
        EXPECT_EQ(filesIn(spoolFolder).size(), 0u);
    }
}

// A printer whose model takes no raw data at all (a PCL XL printer without
// the PassThrough value) says so, naming the printer and the statement;
// data in another language is refused the same way, without a warning of
// its language before the refusal.
TEST_F(SpoolReliability, APrinterThatTakesNoRawDataSaysSo) {
    ASSERT_EQ(run("printer create xl --model pclxl-600").status, 0);
    for (const char* data : {"RAW", "\\x1b&f1Y", "gsave 0 setgray grestore"}) {
        SCOPED_TRACE(data);
        const std::string job = writeJob(
            "raw.job", std::string("job \"Raw\"\npage\nrect 1 1 9 9\npassthrough \"") + data + "\"\nendpage\n");
        const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("raw.prn")) + " --printer xl");
        EXPECT_EQ(printed.status, 1);
        EXPECT_NE(printed.out.find(".job:4: passthrough: the printer 'xl' takes no raw data"), std::string::npos)
            << printed.out;
        EXPECT_EQ(printed.out.find("error 0"), std::string::npos) << printed.out;
        EXPECT_EQ(printed.out.find("warning"), std::string::npos) << printed.out;
    }
}

}  // namespace

}  // namespace qvt_spool_reliability_test
