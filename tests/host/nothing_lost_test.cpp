// What a job must never lose, tried as a hostile user would: the job's
// settings when the printer's stored settings are missing or damaged, the
// output file when jobs fail, are killed, collide on one file or name the
// job or a store file, and the store when several qvprint processes create
// printers and print at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/ddi.h"
#include "host_test_support.h"
#include "support/tt_fixture_font.h"

namespace {

using namespace hosttest;

std::vector<std::string> qvprintLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("qvprint: ", 0) == 0) out.push_back(line.substr(9));
        start = end + 1;
    }
    return out;
}

class NothingLost : public ::testing::Test {
protected:
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args); }
    std::string path(const std::string& name) const { return (store.path() / name).string(); }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    std::vector<std::string> pjl(const std::string& file) const {
        return PrintStreamReader(readFile(file)).texts(qvtest::PrintItemKind::Pjl);
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void editDevMode(const std::string& printer, const std::function<void(std::string&)>& change) {
        changeStoredDevMode(store.printers(), printer, change);
    }
    // The printer-data values of a printer with the value `name` changed
    // (through the engine, as a configuration tool would store it).
    void setValue(const std::string& printer, const char16_t* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(QVEng_SetStoreDirectory(store.printers().c_str()));
        HANDLE h = QVEng_OpenPrinter(printer.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(EngSetPrinterData(h, reinterpret_cast<LPCWSTR>(name), REG_BINARY, bytes.data(),
                                    static_cast<DWORD>(bytes.size())),
                  0u);
        QVEng_ClosePrinter(h);
    }

    Store store;
};

// A4 long-edge duplex with copies: a printer that cannot give its stored
// settings groups refuses the job with one line, and never prints it
// with the printer's defaults (Letter, simplex).
TEST_F(NothingLost, AJobsSettingsAreNeverTradedForThePrintersDefaults) {
    const std::string job =
        writeJob("settings.job", "job \"Settings\"\npaper A4\nduplex long\ncopies 3\npage\nrect 1 1 9 9\nendpage\n");
    ASSERT_EQ(run("printer create good").status, 0);
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(path("good.prn")) + " --printer good");
    ASSERT_EQ(printed.status, 0) << printed.out;
    ASSERT_TRUE(has(pjl(path("good.prn")), "@PJL SET PAPER=A4"));
    ASSERT_TRUE(has(pjl(path("good.prn")), "@PJL SET DUPLEX=ON"));

    struct Case {
        std::string what;
        std::function<void(const std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"group 365 cannot be restored", [&](const std::string& p) { setValue(p, u"365", {1, 2, 3, 4}); }},
        {"group 366 cannot be restored", [&](const std::string& p) { setValue(p, u"366", {0xFF}); }},
        {"group 368 is no group", [&](const std::string& p) { setValue(p, u"368", std::vector<uint8_t>(64, 0)); }},
        {"no printer-data file", [&](const std::string& p) { fs::remove(store.printers() / p / "printer-data.bin"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printer = "p" + std::to_string(++n);
        ASSERT_EQ(run("printer create " + printer).status, 0);
        c.damage(printer);
        const std::string out = path(printer + ".prn");
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(out) + " --printer " + printer);
        EXPECT_NE(r.status, 0) << "never printed with other settings than the job's";
        // What is wrong, then how to make the printer anew.
        const std::vector<std::string> said = qvprintLines(r.out);
        ASSERT_EQ(said.size(), 2u) << r.out;
        EXPECT_NE(said[0].find("printer '" + printer + "'"), std::string::npos) << said[0];
        EXPECT_EQ(said[1].rfind("make it anew: ", 0), 0u) << said[1];
        if (fs::exists(out)) {
            const std::vector<std::string> lines = pjl(out);
            EXPECT_FALSE(has(lines, "@PJL SET PAPER=LETTER")) << "a Letter page for an A4 job";
        }
    }
}

// A stored DEVMODE whose private part the driver would not take (a byte of
// its model name flipped, the driver's name in printer-info.txt cut, a
// damaged header or private marker, a file shorter than it says), stored
// through the engine or changed on the disk, or spooler information the
// engine cannot read stops a job with settings of the driver's own: one
// line naming the file and how to make the printer anew, never a stream
// printed forward with printer copies and no tray temperature.
TEST_F(NothingLost, AStoredDevModeTheDriverWouldDropIsRefusedNamingTheFile) {
    const std::string job = writeJob("private.job", "job \"Private\"\norder reverse\ncopies 2\ntemperature low\n"
                                                    "page\nrect 1 1 9 9\nendpage\npage\nendpage\n");
    struct Case {
        std::string what, file;
        std::function<void(const fs::path&)> damage;
    };
    auto edit = [&](const fs::path& file, const std::function<void(std::string&)>& change) {
        editDevMode(file.parent_path().filename().string(), change);
    };
    // A byte flipped on the disk, seal and all.
    auto flip = [](const fs::path& file, std::size_t at) {
        std::string bytes = readFile(file);
        bytes[at] ^= 0x01;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const std::vector<Case> cases = {
        {"model name flipped", "devmode.bin",
         [&](const fs::path& f) { edit(f / "devmode.bin", [](std::string& b) { b[220 + 4 + 3] ^= 0x20; }); }},
        {"private marker flipped", "devmode.bin",
         [&](const fs::path& f) { edit(f / "devmode.bin", [](std::string& b) { b[220 + 44] ^= 0x01; }); }},
        {"private marker's high byte flipped", "devmode.bin",
         [&](const fs::path& f) { edit(f / "devmode.bin", [](std::string& b) { b[220 + 45] ^= 0x40; }); }},
        {"private marker flipped on the disk", "devmode.bin", [&](const fs::path& f) { flip(f / "devmode.bin", 264); }},
        {"copies flipped on the disk", "devmode.bin", [&](const fs::path& f) { flip(f / "devmode.bin", 86); }},
        {"a value flipped on the disk", "printer-data.bin",
         [&](const fs::path& f) { flip(f / "printer-data.bin", 100); }},
        {"a stored command text flipped on the disk", "data-file.bin",
         [&](const fs::path& f) { flip(f / "data-file.bin", fs::file_size(f / "data-file.bin") / 2); }},
        {"driver name cut", "printer-info.txt",
         [&](const fs::path& f) { std::ofstream(f / "printer-info.txt", std::ios::trunc) << "driver=QV Printer Driv"; }},
        {"spooler information unreadable", "printer-info.txt",
         [&](const fs::path& f) { std::ofstream(f / "printer-info.txt", std::ios::trunc) << "driver=QV\x01\nport=FILE:\n"; }},
        {"private header damaged", "devmode.bin",
         [&](const fs::path& f) { edit(f / "devmode.bin", [](std::string& b) { b[220 + 42] = 9; }); }},
        {"shorter than it says", "devmode.bin",
         [&](const fs::path& f) { edit(f / "devmode.bin", [](std::string& b) { b.resize(600); }); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printer = "d" + std::to_string(++n);
        ASSERT_EQ(run("printer create " + printer).status, 0);
        c.damage(store.printers() / printer);
        const std::string out = path(printer + ".prn");
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(out) + " --printer " + printer);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(fs::exists(out)) << "nothing printed";
        const std::vector<std::string> said = qvprintLines(r.out);
        ASSERT_FALSE(said.empty()) << r.out;
        const std::string all = r.out;
        EXPECT_EQ(all.rfind("qvprint: ", 0), 0u) << "the first line is qvprint's own: " << all;
        EXPECT_NE(said[0].find((store.printers() / printer / c.file).string()), std::string::npos) << all;
        EXPECT_NE(all.find("printer create " + printer), std::string::npos) << all;
        EXPECT_EQ(all.find("no private settings"), std::string::npos) << all;
    }
}

// Two jobs on one output file at once: each writes a file of its own, so
// the output holds one whole stream, never a mix.
TEST_F(NothingLost, JobsWritingOneOutputAtOnceLeaveOneWholeStream) {
    ASSERT_EQ(run("printer create office").status, 0);
    std::string pages;
    for (int i = 0; i < 40; ++i) pages += "page\nrect 10 10 3000 3000\ntext 100 400 \"Page\" font \"Helvetica\" size 12\nendpage\n";
    const std::string a = writeJob("a.job", "job \"First\"\n" + pages);
    const std::string b = writeJob("b.job", "job \"Second\"\n" + pages);
    const std::string out = path("shared.prn");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Outcome ra, rb;
        std::thread one([&] { ra = run("print " + quoted(a) + " -o " + quoted(out)); });
        std::thread two([&] { rb = run("print " + quoted(b) + " -o " + quoted(out)); });
        one.join();
        two.join();
        EXPECT_EQ(ra.status, 0) << ra.out;
        EXPECT_EQ(rb.status, 0) << rb.out;
        const PrintStreamReader stream(readFile(out));
        EXPECT_TRUE(stream.errors().empty()) << stream.errors().front();
        const std::vector<std::string> lines = stream.texts(qvtest::PrintItemKind::Pjl);
        ASSERT_FALSE(lines.empty());
        const bool first = lines.front() == "@PJL JOB NAME=\"First\"";
        EXPECT_TRUE(first || lines.front() == "@PJL JOB NAME=\"Second\"") << lines.front();
        EXPECT_EQ(lines.back(), first ? "@PJL EOJ NAME=\"First\"" : "@PJL EOJ NAME=\"Second\"");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 1) << "one job in the file";
        EXPECT_EQ(stream.count(qvtest::PrintItemKind::Control, "\f"), 40u);
    }
    // No file of a job is left beside the output.
    for (const auto& entry : fs::directory_iterator(store.path()))
        EXPECT_EQ(entry.path().filename().string().find("qvprint-"), std::string::npos) << entry.path();
}

// A job killed while it writes leaves the old output as it was.
TEST_F(NothingLost, AKilledJobLeavesTheOldOutput) {
    ASSERT_EQ(run("printer create office").status, 0);
    std::string pages;
    for (int i = 0; i < 20000; ++i) pages += "page\nrect 10 10 3000 3000\nendpage\n";
    const std::string job = writeJob("long.job", "job \"Long\"\n" + pages);
    const std::string out = path("kept.prn");
    const std::string old(5000, 'k');
    std::ofstream(out) << old;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string program = binDir() + "/qvprint";
        const std::string storeDir = store.printers().string();
        execl(program.c_str(), program.c_str(), "--store", storeDir.c_str(), "print", job.c_str(), "-o", out.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once the driver has written a good part of the stream.
    bool writing = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(store.path(), ec)) {
            const bool started = fs::file_size(entry.path(), ec) > 20000 && entry.path() != out;
            if (!ec && started && entry.path().filename().string().find("kept.prn") != std::string::npos)
                writing = true;
        }
        if (!writing && readFile(out).size() > 20000) writing = true;  // written in place
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the job did not start writing";
    EXPECT_EQ(readFile(out), old) << "the old output is whole";
}

// The files beside the output that hold a job's stream until it takes
// the output's place.
std::vector<fs::path> streamFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".qvprint-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// Runs qvprint with `words` in a child process of its own; its id.
pid_t startQvprint(const std::vector<std::string>& words) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string program = binDir() + "/qvprint";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

bool waitFor(const std::function<bool()>& ready, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A job stopped by a signal removes the file its stream was written to;
// one killed outright leaves it, and the next job writing into that folder
// removes it (its process is gone). The old output stays as it was.
TEST_F(NothingLost, AStoppedOrKilledJobLeavesNoStreamFileForLong) {
    ASSERT_EQ(run("printer create office").status, 0);
    std::string pages;
    for (int i = 0; i < 20000; ++i) pages += "page\nrect 10 10 3000 3000\nendpage\n";
    const std::string job = writeJob("long.job", "job \"Long\"\n" + pages);
    const std::string small = writeJob("small.job", "job \"Small\"\npage\nrect 1 1 9 9\nendpage\n");
    const fs::path folder = store.path() / "out";
    fs::create_directories(folder);
    const std::string out = (folder / "kept.prn").string();
    const std::string old(5000, 'k');
    std::ofstream(out) << old;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t child = startQvprint({"--store", store.printers().string(), "print", job, "-o", out});
        ASSERT_GT(child, 0);
        const bool writing = waitFor([&] {
            const std::vector<fs::path> files = streamFiles(folder);
            std::error_code ec;
            return !files.empty() && fs::file_size(files[0], ec) > 20000;
        });
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(writing) << "the job did not start writing";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readFile(out), old);
        if (signal == SIGKILL) {
            EXPECT_EQ(streamFiles(folder).size(), 1u) << "a job killed outright cannot clean up";
            const std::string other = (folder / "other.prn").string();
            const Outcome next = run("print " + quoted(small) + " -o " + quoted(other));
            EXPECT_EQ(next.status, 0) << next.out;
        }
        EXPECT_TRUE(streamFiles(folder).empty()) << streamFiles(folder).front();
    }
}

// A read-only output is refused and left as it was; a symbolic link is
// followed: its target (a file elsewhere, a device) takes the stream and
// the link stays a link.
TEST_F(NothingLost, AReadOnlyOutputIsRefusedAndALinksTargetIsWritten) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("small.job", "job \"Small\"\npage\nrect 1 1 9 9\nendpage\n");
    const fs::path readOnly = store.path() / "read-only.prn";
    std::ofstream(readOnly) << "keep";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Outcome refused = run("print " + quoted(job) + " -o " + quoted(readOnly.string()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(readOnly.string() + " is read-only"), std::string::npos) << refused.out;
    EXPECT_EQ(readFile(readOnly), "keep");
    EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    fs::create_directories(store.path() / "elsewhere");
    const fs::path target = store.path() / "elsewhere" / "target.prn";
    std::ofstream(target) << "old";
    const fs::path link = store.path() / "link.prn";
    fs::create_symlink(target, link);
    const fs::path deviceLink = store.path() / "null.prn";
    fs::create_symlink("/dev/null", deviceLink);
    for (const fs::path& l : {link, deviceLink}) {
        SCOPED_TRACE(l.string());
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(l.string()));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(l)) << "the link stays";
    }
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(readFile(target).rfind("\x1b%-12345X", 0), 0u) << "the target holds the stream";
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(streamFiles(store.path()).empty());
    EXPECT_TRUE(streamFiles(store.path() / "elsewhere").empty());
}

// A font-list file of `entries` faces, written from the format.
void writeFontList(const fs::path& file, int entries, const std::string& prefix) {
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import font_list_writer as w; "
                               "open(sys.argv[2], \"wb\").write(w.list_file([w.entry_bytes(\"" + prefix +
                               " %d\" % i, \"F%d\" % i, [101]) for i in range(int(sys.argv[3]))], stamp=5))";
    ASSERT_EQ(std::system(("python3 -c " + quoted(script) + " " + quoted(sourceDir() + "/tests/fonts") + " " +
                           quoted(file.string()) + " " + std::to_string(entries))
                              .c_str()),
              0);
}

// The text printer-data value `name` of the printer; empty when it has none.
std::u16string storedText(const fs::path& store, const std::string& printer, const char16_t* name) {
    QVEng_SetStoreDirectory(store.c_str());
    HANDLE h = QVEng_OpenPrinter(printer.c_str());
    if (!h) return u"(no printer)";
    std::vector<uint8_t> bytes(4096);
    DWORD type = 0, needed = 0;
    std::u16string text;
    if (EngGetPrinterData(h, reinterpret_cast<LPCWSTR>(name), &type, bytes.data(), static_cast<DWORD>(bytes.size()),
                          &needed) == 0)
        for (DWORD i = 0; i + 1 < needed && (bytes[i] || bytes[i + 1]); i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
    QVEng_ClosePrinter(h);
    return text;
}

// Two installs on one printer at once both land: the second waits for the
// first's lock on the printer's folder and works on the values it wrote.
TEST_F(NothingLost, FontInstallsAtOnceOnOnePrinterBothLand) {
    ASSERT_EQ(run("printer create office").status, 0);
    const fs::path one = store.path() / "one.fls", two = store.path() / "two.fls";
    writeFontList(one, 16000, "One");
    writeFontList(two, 8000, "Two");
    Outcome first, second;
    std::thread a([&] { first = run("printer fonts office DiskFonts1 " + quoted(one.string())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::thread b([&] { second = run("printer fonts office DiskFonts2 " + quoted(two.string())); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(storedText(store.printers(), "office", u"DiskFonts1"), u"\\SystemRoot\\office\\DiskFonts1.fls");
    EXPECT_EQ(storedText(store.printers(), "office", u"DiskFonts2"), u"\\SystemRoot\\office\\DiskFonts2.fls");
    // A third install over both still counts each list whole.
    const Outcome again = run("printer fonts office DiskFonts2 " + quoted(two.string()));
    EXPECT_EQ(again.out, "DiskFonts2: 8000 fonts (list 421)\n");
}

// An install killed on its way (the installer, or qvprint by SIGTERM, which
// stops its installer with it) is reported and leaves the printer's lists
// as they were: the next install of another source does not take the
// killed one's list up.
TEST_F(NothingLost, AKilledFontInstallIsReportedAndLeavesTheListsAsTheyWere) {
    ASSERT_EQ(run("printer create office").status, 0);
    const fs::path big = store.path() / "big.fls", small = store.path() / "small.fls";
    writeFontList(big, 32000, "Big");
    writeFontList(small, 10, "Small");
    const fs::path folder = store.printers() / "office";
    // The installer's process: the one whose command line names this store.
    auto installer = [&]() -> pid_t {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process may end between the listing and the read (the read
            // then fails with ESRCH): it is not the installer we wait for.
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::string line;
            try {
                line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (const std::exception&) {
                continue;
            }
            std::replace(line.begin(), line.end(), '\0', ' ');
            if (line.find("qvmodel fonts " + store.printers().string()) != std::string::npos) return std::stoi(name);
        }
        return 0;
    };
    for (const bool killQvprint : {false, true}) {
        SCOPED_TRACE(killQvprint ? "qvprint stopped by SIGTERM" : "installer killed");
        const fs::path said = store.path() / "said.txt";
        const pid_t child = fork();
        if (child == 0) {
            const std::string program = binDir() + "/qvprint";
            const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDERR_FILENO);
            execl(program.c_str(), program.c_str(), "--store", store.printers().c_str(), "printer", "fonts", "office",
                  "DiskFonts1", big.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        pid_t tool = 0;
        ASSERT_TRUE(waitFor([&] { return (tool = installer()) != 0 && fs::exists(folder / "DiskFonts1.fls"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(killQvprint ? child : tool, killQvprint ? SIGTERM : SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string message = readFile(said);
        if (killQvprint) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            EXPECT_TRUE(waitFor([&] { return installer() == 0; }, 10)) << "the installer is stopped with qvprint";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        EXPECT_NE(message.find("was not installed"), std::string::npos) << message;
        EXPECT_NE(message.find(killQvprint ? "signal 15" : "signal 9"), std::string::npos) << message;
        EXPECT_NE(message.find("as they were"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(folder / "DiskFonts1.fls"));
        EXPECT_FALSE(fs::exists(folder / "DiskFonts1.fls.previous"));
        EXPECT_FALSE(fs::exists(folder / "DiskFonts1.fls.installing"));
        EXPECT_EQ(storedText(store.printers(), "office", u"DiskFonts1"), u"");
    }
    const Outcome next = run("printer fonts office DiskFonts2 " + quoted(small.string()));
    EXPECT_EQ(next.out, "DiskFonts2: 10 fonts (list 421)\n");
    EXPECT_FALSE(fs::exists(folder / "DiskFonts1.fls"));
}

// An output that is the job file or a file of the printer store (under any
// name) is refused before anything is written; both stay as they were.
TEST_F(NothingLost, AnOutputThatIsTheJobOrAStoreFileIsRefused) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("one.job", "job \"One\"\npage\nendpage\n");
    const std::string jobText = readFile(job);
    const fs::path values = store.printers() / "office" / "printer-data.bin";
    const fs::path dataFile = store.printers() / "office" / "data-file.bin";
    const std::string valuesBytes = readFile(values), dataBytes = readFile(dataFile);
    fs::create_symlink(job, path("job-link.prn"));
    fs::create_hard_link(dataFile, path("data-link.prn"));
    fs::create_symlink(store.printers(), path("store-link"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {job, "is the job file"},
        {path("job-link.prn"), "is the job file"},
        {values.string(), "is a file of the printer store"},
        {path("data-link.prn"), "is a file of the printer store"},
        // A new file in the store, named like a printer, in a printer's
        // folder or the spool folder, by the store's name or a link to it.
        {(store.printers() / "laser").string(), "lies in the printer store"},
        {(store.printers() / "office" / "out.prn").string(), "lies in the printer store"},
        {(store.printers() / "Spool" / "Printers" / "out.prn").string(), "lies in the printer store"},
        {path("store-link") + "/laser", "lies in the printer store"},
    };
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target);
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(target));
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> said = qvprintLines(r.out);
        ASSERT_EQ(said.size(), 1u) << r.out;
        EXPECT_NE(said[0].find(reason), std::string::npos) << said[0];
        EXPECT_EQ(readFile(job), jobText);
        EXPECT_EQ(readFile(values), valuesBytes);
        EXPECT_EQ(readFile(dataFile), dataBytes);
    }
    EXPECT_FALSE(fs::exists(store.printers() / "laser")) << "nothing was made in the store";
    EXPECT_FALSE(fs::exists(store.printers() / "office" / "out.prn"));
    // A printer of the name the output would have taken is made as any.
    const Outcome made = run("printer create laser");
    EXPECT_EQ(made.status, 0) << made.out;
    // The printer still prints.
    const Outcome fine = run("print " + quoted(job) + " -o " + quoted(path("fine.prn")) + " --printer office");
    EXPECT_EQ(fine.status, 0) << fine.out;
}

// An output whose attributes keep its name to it (append-only, immutable),
// or in a folder that is append-only, cannot be replaced by the stream:
// the job is refused before anything is written, and nothing is left
// beside it (the stream's file was left, said in words, until a later job
// swept it). Needs chattr on the test's file system (skipped without).
TEST_F(NothingLost, AnOutputThatCannotBeReplacedIsRefusedLeavingNothing) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("one.job", "job \"One\"\npage\nrect 1 1 9 9\nendpage\n");
    const fs::path folder = store.path() / "out";
    fs::create_directories(folder / "kept");
    const fs::path appendOnly = folder / "log.prn", immutable = folder / "fixed.prn";
    std::ofstream(appendOnly) << "old";
    std::ofstream(immutable) << "old";
    auto chattr = [](const std::string& flags, const fs::path& p) {
        return std::system(("chattr " + flags + " " + quoted(p.string()) + " 2>/dev/null").c_str()) == 0;
    };
    // The attributes go again however the test ends: the scratch folder is
    // removed after it.
    struct Cleared {
        std::function<void()> clear;
        ~Cleared() { clear(); }
    } cleared{[&] {
        chattr("-a", appendOnly);
        chattr("-i", immutable);
        chattr("-a", folder / "kept");
    }};
    if (!chattr("+a", appendOnly) || !chattr("+i", immutable) || !chattr("+a", folder / "kept"))
        GTEST_SKIP() << "chattr is not available here (not root, or the file system has no such attributes)";
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {appendOnly, "is append-only"},
        {immutable, "is immutable"},
        {folder / "kept" / "new.prn", "is append-only"},
    };
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target.string());
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(target.string()));
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> said = qvprintLines(r.out);
        ASSERT_EQ(said.size(), 1u) << r.out;
        EXPECT_NE(said[0].find(reason), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("nothing was printed"), std::string::npos) << said[0];
        EXPECT_TRUE(streamFiles(folder).empty());
        EXPECT_TRUE(streamFiles(folder / "kept").empty());
    }
    EXPECT_EQ(readFile(appendOnly), "old");
    EXPECT_EQ(readFile(immutable), "old");
    EXPECT_FALSE(fs::exists(folder / "kept" / "new.prn"));
}

// A font the job's text is printed from (a user's own, in the fontconfig
// folder of a home of the test's own), by its name or a link, and the
// driver module qvprint runs (a copy of qvprint and the module, so that a
// slip harms no other test), are refused as the output and left as they
// were.
TEST_F(NothingLost, AnOutputThatIsAFontOfTheJobOrTheDriverIsRefused) {
    const fontfixture::Bytes sans = fontfixture::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (sans.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_EQ(run("printer create office").status, 0);
    const fs::path home = store.path() / "home";
    const fs::path fonts = home / ".local" / "share" / "fonts";
    fs::create_directories(fonts);
    const std::string environment = "HOME=" + quoted(home.string()) + " XDG_DATA_HOME=" +
                                    quoted((home / ".local" / "share").string()) + " XDG_CACHE_HOME=" +
                                    quoted((home / ".cache").string());
    fontfixture::FontBuilder font = fontfixture::FontBuilder::parse(sans);
    font.table("name", fontfixture::nameTable(u"Own Output", u"Book", u"Own Output"));
    const fontfixture::Bytes built = font.build();
    const fs::path face = fonts / "OwnOutput.ttf";
    std::ofstream(face, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.data()), static_cast<std::streamsize>(built.size()));
    const std::string faceBytes = readFile(face);
    fs::create_symlink(face, path("face-link.prn"));
    const std::string job = writeJob("own.job", "job \"Own\"\npage\ntext 100 300 \"Hello\" font \"own output\" size 24\n"
                                                "endpage\n");
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " print " + quoted(job) + " -o " + quoted(path("own.prn")),
                                environment)
                  .status,
              0);
    for (const std::string& target : {face.string(), path("face-link.prn")}) {
        SCOPED_TRACE(target);
        const Outcome r = hosttest::qvprint(store.storeOption() + " print " + quoted(job) + " -o " + quoted(target),
                                            environment);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> said = qvprintLines(r.out);
        ASSERT_FALSE(said.empty()) << r.out;
        EXPECT_EQ(said[0], job + ":3: text: the file of the font \"own output\" (" + face.string() +
                               ") is the output file " + target + ": nothing was printed, " + target +
                               " was left as it was");
        EXPECT_EQ(readFile(face), faceBytes);
    }
    // The driver module beside a copy of qvprint.
    const fs::path bin = store.path() / "bin";
    fs::create_directories(bin);
    for (const char* file : {"qvprint", "qvdrv.so"})
        fs::copy_file(fs::path(qvtest::binDir()) / file, bin / file);
    const std::string module = readFile(bin / "qvdrv.so");
    const std::string command = quoted((bin / "qvprint").string()) + " " + store.storeOption() + " print " +
                                quoted(job) + " -o " + quoted((bin / "qvdrv.so").string()) + " 2>&1";
    std::string out;
    int status = -1;
    if (FILE* pipe = popen((environment + " " + command).c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("the driver module " + (bin / "qvdrv.so").string() + " qvprint runs is the output file"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile(bin / "qvdrv.so"), module);
}

// An existing output is replaced by a job that printed with its
// permissions, owner and group (root may give any; another user keeps his
// own); a job that prints nothing (only an abort, or an abort before its
// first page) or whose output is one of its images (by its name, a
// symbolic link or a hard link) is refused and leaves the file as it was,
// its bytes and its permissions.
TEST_F(NothingLost, AnExistingOutputTakesNothingButAWholeStreamAndKeepsItsPermissions) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string logo = readFile(sourceDir() + "/examples/logo.png");
    ASSERT_FALSE(logo.empty());
    std::ofstream(path("logo.png"), std::ios::binary) << logo;
    const std::string drawing = writeJob("draw.job", "job \"Draw\"\npage\nrect 100 100 600 600\nendpage\n");
    const std::string image = writeJob("image.job", "job \"Logo\"\npage\nimage 10 10 file logo.png\nendpage\n");
    const std::string onlyAbort = writeJob("abort.job", "abort\n");
    const std::string earlyAbort = writeJob("early.job", "job \"Early\"\ncopies 2\nabort\n");
    fs::create_symlink("logo.png", path("logo-link.png"));
    fs::create_hard_link(path("logo.png"), path("logo-hard.png"));
    // Root may give the file any owner and group; another user his own.
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 1234 : geteuid();
    const gid_t group = root ? 5678 : getegid();
    struct Case {
        const char* what;
        std::string job;
        std::string output;  // "" for a file of its own
        fs::perms mode;
        bool printed;
        std::string said;  // the refusal's first line holds it
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const std::vector<Case> cases = {
        {"a private file", drawing, "", rw, true, ""},
        {"a file its group may read", drawing, "", rw | fs::perms::group_read, true, ""},
        {"a file everyone may write", drawing, "", rw | fs::perms::group_read | fs::perms::group_write |
                                                      fs::perms::others_read | fs::perms::others_write,
         true, ""},
        {"a job that is only an abort", onlyAbort, "", rw, false,
         onlyAbort + ":1: the job ends at its abort statement before its first page: nothing was printed"},
        {"an abort before the first page", earlyAbort, "", rw | fs::perms::group_read, false,
         earlyAbort + ":3: the job ends at its abort statement before its first page: nothing was printed"},
        {"the job's image", image, path("logo.png"), rw | fs::perms::group_read | fs::perms::others_read, false,
         image + ":3: image file 'logo.png' is the output file " + path("logo.png") + ": nothing was printed"},
        {"a symbolic link to the job's image", image, path("logo-link.png"), rw, false,
         "image file 'logo.png' is the output file " + path("logo-link.png")},
        {"a hard link to the job's image", image, path("logo-hard.png"), rw, false,
         "image file 'logo.png' is the output file " + path("logo-hard.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = c.output.empty() ? path("old.prn") : c.output;
        if (c.output.empty()) std::ofstream(out, std::ios::trunc) << "the old stream";
        const std::string before = readFile(out);
        ASSERT_EQ(chown(out.c_str(), owner, group), 0) << std::strerror(errno);
        fs::permissions(out, c.mode);
        const Outcome r = run("print " + quoted(c.job) + " -o " + quoted(out));
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.mode)) << "the output keeps its permissions";
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        if (c.printed) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(readFile(out).rfind("\x1b%-12345X", 0), 0u) << "the output holds the stream";
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            const std::vector<std::string> said = qvprintLines(r.out);
            const std::string first = said.empty() ? std::string() : said[0];
            EXPECT_NE(first.find(c.said), std::string::npos) << r.out;
            EXPECT_NE(first.find("was left as it was"), std::string::npos) << r.out;
            EXPECT_EQ(readFile(out), before);
        }
        EXPECT_TRUE(streamFiles(store.path()).empty());
    }
    EXPECT_EQ(readFile(path("logo.png")), logo);
}

// Several runs creating one printer at once: exactly one makes it, the
// others fail saying it exists, and the printer made is whole.
TEST_F(NothingLost, PrinterCreateRacingForOneNameMakesOnePrinter) {
    constexpr int kRuns = 6;
    const std::string job = writeJob("one.job", "job \"One\"\npage\nendpage\n");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "race" + std::to_string(round);
        std::vector<Outcome> outcomes(kRuns);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] { outcomes[i] = run("printer create " + name); });
        for (std::thread& t : runs) t.join();
        int made = 0;
        for (const Outcome& o : outcomes) {
            if (o.status == 0) {
                ++made;
            } else {
                EXPECT_EQ(qvprintLines(o.out), std::vector<std::string>({"a printer named '" + name +
                                                                          "' exists already"}))
                    << o.out;
            }
        }
        EXPECT_EQ(made, 1);
        const Outcome printed =
            run("print " + quoted(job) + " -o " + quoted(path(name + ".prn")) + " --printer " + name);
        EXPECT_EQ(printed.status, 0) << printed.out;
    }
}

// Several qvprint processes printing on the printers of one store at once,
// each job as it prints alone.
TEST_F(NothingLost, SeveralProcessesPrintOnOneStore) {
    ASSERT_EQ(run("printer create alpha").status, 0);
    ASSERT_EQ(run("printer create beta").status, 0);
    const std::string sample = sourceDir() + "/examples/quarterly-report.job";
    const std::string second = writeJob("second.job", "job \"Second\"\npaper A4\nduplex long\ncopies 2\n"
                                                      "page\nrect 100 100 500 500\nendpage\npage\nendpage\n");
    const std::vector<std::pair<std::string, std::string>> jobs = {{sample, "alpha"}, {second, "beta"}};
    std::vector<std::string> alone;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const std::string out = path("alone-" + std::to_string(j) + ".prn");
        ASSERT_EQ(run("print " + quoted(jobs[j].first) + " -o " + quoted(out) + " --printer " + jobs[j].second).status,
                  0);
        alone.push_back(readFile(out));
    }
    constexpr int kProcesses = 6;
    std::vector<Outcome> outcomes(kProcesses);
    std::vector<std::thread> runs;
    for (int i = 0; i < kProcesses; ++i) {
        runs.emplace_back([&, i] {
            const auto& [job, printer] = jobs[i % jobs.size()];
            outcomes[i] = run("print " + quoted(job) + " -o " + quoted(path("both-" + std::to_string(i) + ".prn")) +
                              " --printer " + printer);
        });
    }
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kProcesses; ++i) {
        SCOPED_TRACE("process " + std::to_string(i));
        EXPECT_EQ(outcomes[i].status, 0) << outcomes[i].out;
        EXPECT_EQ(streamDifference(readFile(path("both-" + std::to_string(i) + ".prn")), alone[i % jobs.size()]), "");
    }
}

// Copies reach the stream within the printer's range (1 to 999): a stored
// DEVMODE with none or a negative count, and a job asking 32767.
TEST_F(NothingLost, CopiesReachTheStreamWithinThePrintersRange) {
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_GE(readFile(store.printers() / "office" / "devmode.bin").size(), 220u);
    auto storeCopies = [&](int16_t copies) {
        editDevMode("office", [&](std::string& bytes) {
            bytes[86] = static_cast<char>(copies & 0xFF);
            bytes[87] = static_cast<char>((copies >> 8) & 0xFF);
            bytes[73] = static_cast<char>(bytes[73] | 0x01);  // dmFields: DM_COPIES
        });
    };
    const std::string plain = writeJob("plain.job", "job \"Plain\"\npage\nendpage\n");
    const struct { int16_t stored; std::string job; double copies; } cases[] = {
        {0, plain, 1}, {-5, plain, 1}, {3, plain, 3}, {32767, plain, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored copies " + std::to_string(c.stored) + ", " + c.job);
        storeCopies(c.stored);
        const std::string out = path("copies.prn");
        const Outcome r = run("print " + quoted(c.job) + " -o " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.out;
        const PrintStreamReader stream(readFile(out));
        bool seen = false;
        for (const qvtest::PrintItem& item : stream.items()) {
            if (item.kind != qvtest::PrintItemKind::Pcl || item.text != "&lX") continue;
            ASSERT_EQ(item.values.size(), 1u);
            EXPECT_EQ(item.values[0], c.copies);
            seen = true;
        }
        EXPECT_TRUE(seen);
    }
}

// A resolution the printer cannot print at stops the job before anything
// is sent, naming the resolutions it offers: marks placed in pixels of one
// resolution would come out at the wrong size at another.
TEST_F(NothingLost, AResolutionThePrinterLacksStopsTheJobNamingTheOffered) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string out = path("res.prn");
    for (const int dpi : {301, 1200, 150}) {
        SCOPED_TRACE(dpi);
        const std::string job =
            writeJob("res.job", "job \"Res\"\nresolution " + std::to_string(dpi) + "\npage\nrect 1 1 9 9\nendpage\n");
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(out));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(qvprintLines(r.out),
                  std::vector<std::string>({job + ":2: resolution " + std::to_string(dpi) +
                                            ": the printer 'office' offers 600 and 300 dpi (it would print at 600 "
                                            "dpi); nothing was printed"}))
            << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
    for (const int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        const std::string job =
            writeJob("res.job", "job \"Res\"\nresolution " + std::to_string(dpi) + "\npage\nrect 1 1 9 9\nendpage\n");
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(out));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(pjl(out), "@PJL SET RESOLUTION=" + std::to_string(dpi)));
    }
}

}  // namespace
