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
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "job_session.h"
#include "printer_command.h"
#include "spool_folder.h"

extern char** environ;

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
// every language, and the same stream as the page printed straight on the
// PCL printers (PostScript's Type 1 charstrings of the spooled page come
// out in other bytes that render the same dots).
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
        if (std::string(model) != "ps-600") {
            EXPECT_TRUE(readFile(path("straight.prn")) == readFile(path("spooled.prn")));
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
