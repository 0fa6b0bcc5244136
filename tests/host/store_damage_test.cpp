// A printer's store damaged, half-made or written where it cannot be: the
// job is refused with one first line that names the file and the way out,
// or it prints exactly as before; and qvprint's own end (a file-size limit,
// a closed pipe, a dangling link as the output) takes the normal error
// path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ddi.h"
#include "host_test_support.h"
#include "driver_module.h"
#include "printer_ties.h"
#include "support/printer_fixture.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_store_damage_test {

namespace {

using namespace hosttest;

const char* const kModels[] = {"pcl5e-600", "pcl5e-color-600", "pcl5e-manual-duplex-600", "pclxl-600",
                               "pclxl-color-600", "ps-600", "ps-color-600"};

// Three pages reversed, as driver copies with a tray temperature: settings
// of the driver's own, which a DEVMODE the driver drops would lose.
const char kPrivateJob[] = "job \"Private\"\norder reverse\ncopies 2\ntemperature low\n"
                           "page\ntext 300 300 \"Page 1\" size 14\nendpage\n"
                           "page\ntext 300 300 \"Page 2\" size 14\nendpage\n"
                           "page\ntext 300 300 \"Page 3\" size 14\nendpage\n";

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Flips `mask` into the byte `at` of the file on the disk, seal and all.
void flipByte(const fs::path& file, std::size_t at, unsigned char mask) {
    std::string bytes = readFile(file);
    ASSERT_LT(at, bytes.size()) << file;
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class StoreDamage : public ::testing::Test {
protected:
    // qvprint's standard error (the streams go to files).
    Outcome run(const std::string& args) { return qvprint(store.storeOption() + " " + args, "", true); }
    std::string path(const std::string& name) const { return (store.path() / name).string(); }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    fs::path folder(const std::string& printer) const { return store.printers() / printer; }
    Outcome print(const std::string& job, const std::string& printer, const std::string& out) {
        fs::remove(out);
        return run("print " + quoted(job) + " -o " + quoted(out) + " --printer " + quoted(printer));
    }
    // A refusal: status 1, nothing printed, a first line of qvprint's own
    // that names `named`, and the way to make the printer anew.
    void expectRefused(const Outcome& r, const std::string& out, const std::string& named, const std::string& printer) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(fs::exists(out)) << "nothing printed";
        const std::string line = firstLine(r.out);
        EXPECT_EQ(line.rfind("qvprint: ", 0), 0u) << r.out;
        EXPECT_NE(line.find(named), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("printer create " + printer), std::string::npos) << r.out;
    }
    // The engine's store, for the engine calls a test makes itself.
    void useStore() { ASSERT_TRUE(QVEng_SetStoreDirectory(store.printers().c_str())); }

    Store store;
};

// The private marker of a stored DEVMODE (bytes 264 and 265: offset 44 of
// the private part) damaged, stored through the engine or changed on the
// disk: on every model the job is refused naming devmode.bin, never printed
// in order with printer copies and no tray temperature.
TEST_F(StoreDamage, ADevModeWhosePrivateMarkerIsDamagedIsRefusedOnEveryModel) {
    const std::string job = writeJob("private.job", kPrivateJob);
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        ASSERT_EQ(run(std::string("printer create ") + model + " --model " + model).status, 0);
        const fs::path devMode = folder(model) / "devmode.bin";
        const std::string stored = readFile(devMode);
        const std::string out = path(std::string(model) + ".prn");
        ASSERT_EQ(print(job, model, out).status, 0);
        struct Damage {
            const char* what;
            std::function<void()> apply;
        };
        const Damage damages[] = {
            {"marker stored as 51", [&] { changeStoredDevMode(store.printers(), model, [](std::string& b) { b[264] ^= 1; }); }},
            {"marker stored as 50 + 0x4000",
             [&] { changeStoredDevMode(store.printers(), model, [](std::string& b) { b[265] ^= 0x40; }); }},
            {"byte 264 flipped on the disk", [&] { flipByte(devMode, 264, 0x01); }},
            {"byte 265 flipped on the disk", [&] { flipByte(devMode, 265, 0x80); }},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            std::ofstream(devMode, std::ios::binary | std::ios::trunc) << stored;
            d.apply();
            expectRefused(print(job, model, out), out, devMode.string(), model);
        }
    }
}

// A printer whose font sources name a list file while its stored font lists
// ("AddedFonts") do not restore is refused naming its values file, never
// printed with the faces downloaded in place of the printer's own; a new
// install of the list puts it right.
TEST_F(StoreDamage, LostFontListsOfASetFontSourceAreRefused) {
    ASSERT_EQ(run("printer create disk").status, 0);
    const Outcome installed =
        run("printer fonts disk DiskFonts1 " + quoted(sourceDir() + "/examples/disk-fonts.fls"));
    ASSERT_EQ(installed.status, 0) << installed.out;
    const std::string job = sourceDir() + "/examples/disk-fonts.job";
    const std::string out = path("disk.prn");
    ASSERT_EQ(print(job, "disk", out).status, 0);
    const std::string good = readFile(out);
    const fs::path values = folder("disk") / "printer-data.bin";
    const std::string stored = readFile(values);
    // The values set through the engine, as a configuration tool would.
    auto setValue = [&](const char16_t* name, DWORD type, const std::vector<uint8_t>& bytes) {
        useStore();
        HANDLE h = QVEng_OpenPrinter("disk");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(EngSetPrinterData(h, reinterpret_cast<LPCWSTR>(name), type, bytes.data(),
                                    static_cast<DWORD>(bytes.size())),
                  0u);
        QVEng_ClosePrinter(h);
    };
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"no chunks", [&] { setValue(u"AddedFonts", REG_DWORD, {0, 0, 0, 0}); }},
        {"chunks missing", [&] { setValue(u"AddedFonts", REG_DWORD, {9, 0, 0, 0}); }},
        {"its first chunk garbage", [&] { setValue(u"AddedFonts:0", REG_BINARY, std::vector<uint8_t>(64, 0xA5)); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::ofstream(values, std::ios::binary | std::ios::trunc) << stored;
        d.apply();
        const Outcome r = print(job, "disk", out);
        expectRefused(r, out, values.string(), "disk");
        EXPECT_NE(firstLine(r.out).find("AddedFonts"), std::string::npos) << r.out;
    }
    const Outcome again = run("printer fonts disk DiskFonts1 " + quoted(sourceDir() + "/examples/disk-fonts.fls"));
    ASSERT_EQ(again.status, 0) << again.out;
    ASSERT_EQ(print(job, "disk", out).status, 0);
    EXPECT_EQ(readFile(out), good);
}

// A printer folder left half-made (an earlier create stopped after it had
// copied the model's files) is named as such by a job and by a create,
// with the way out; a create stopped at any moment now leaves no printer
// folder but a whole one, and a create after it makes the printer.
TEST_F(StoreDamage, AnInterruptedCreateLeavesNoHalfMadePrinter) {
    const std::string job = writeJob("private.job", kPrivateJob);
    const std::string out = path("half.prn");
    ASSERT_EQ(run("printer create whole").status, 0);
    fs::create_directories(folder("half"));
    for (const char* file : {"data-file.bin", "printer-data.bin", "watermarks.txt"})
        fs::copy_file(folder("whole") / file, folder("half") / file);
    Outcome r = print(job, "half", out);
    expectRefused(r, out, "half-made", "half");
    EXPECT_NE(firstLine(r.out).find("devmode.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("private settings"), std::string::npos) << r.out;
    r = run("printer create half");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("exists already, half-made"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("remove the folder " + folder("half").string()), std::string::npos) << r.out;

    // Creates stopped by SIGKILL, SIGTERM and SIGINT a little later each
    // time.
    std::mt19937 random(hosttest::commitSeed("QV_CREATE_STOP_SEED"));
    const int signals[] = {SIGKILL, SIGTERM, SIGINT};
    int whole = 0, none = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const std::string name = "stopped" + std::to_string(attempt);
        const int signal = signals[attempt % 3];
        const auto delay = std::chrono::microseconds(random() % 40000);
        SCOPED_TRACE(name + ": signal " + std::to_string(signal) + " after " + std::to_string(delay.count()) + " us");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const std::string program = binDir() + "/qvprint";
            execl(program.c_str(), program.c_str(), "--store", store.printers().c_str(), "printer", "create",
                  name.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(delay);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        if (fs::exists(folder(name))) {
            ++whole;
            for (const char* file : {"data-file.bin", "printer-data.bin", "watermarks.txt", "printer-info.txt",
                                     "forms.txt", "devmode.bin"})
                EXPECT_TRUE(fs::exists(folder(name) / file)) << file;
            EXPECT_EQ(print(job, name, out).status, 0);
            // A create killed after it moved the printer into its place
            // leaves its hidden folder empty beside it: the next create of
            // the printer takes it away and says the printer exists.
            r = run("printer create " + name);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("exists already"), std::string::npos) << r.out;
            continue;
        }
        ++none;
        r = print(job, name, out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(firstLine(r.out).rfind("qvprint: ", 0), 0u) << r.out;
        r = run("printer create " + name);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(print(job, name, out).status, 0);
    }
    std::printf("[ stopped  ] %d creates stopped: %d left a whole printer, %d none\n", whole + none, whole, none);
    // No half-made folder is left: each hidden one was taken away by the
    // create that followed.
    for (const auto& entry : fs::directory_iterator(store.printers()))
        EXPECT_EQ(entry.path().filename().string().find(".qvprint-create-"), std::string::npos) << entry.path();
}

// A printer folder that a create killed outright left in its hidden place
// is named by a job, and the next create takes it away and makes the
// printer.
TEST_F(StoreDamage, AHiddenHalfMadePrinterIsNamedAndTakenAwayByTheNextCreate) {
    const std::string job = writeJob("private.job", kPrivateJob);
    const std::string out = path("left.prn");
    ASSERT_EQ(run("printer create whole").status, 0);
    // The folder of a process that is gone (the id of a child that ended).
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path left = store.printers() / (".left.qvprint-create-p" + std::to_string(gone) + "-Abc123");
    fs::create_directories(left / "left");
    fs::copy_file(folder("whole") / "data-file.bin", left / "left" / "data-file.bin");
    Outcome r = print(job, "left", out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(firstLine(r.out).find("half-made in " + left.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("printer create left"), std::string::npos) << r.out;
    r = run("printer create left");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("removed " + left.string()), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(print(job, "left", out).status, 0);
}

// A create killed after it moved the printer into its place leaves its
// hidden folder, empty, beside the printer: the next create of the printer
// takes it away though it stops at "exists already". One stopped by SIGTERM
// right after it made its hidden folder (the signal sent by strace as the
// folder's mkdir returns) takes the folder away and makes no printer.
TEST_F(StoreDamage, AHiddenFolderOfAStoppedCreateIsNeverLeftForGood) {
    ASSERT_EQ(run("printer create office").status, 0);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path left = store.printers() / (".office.qvprint-create-p" + std::to_string(gone) + "-Xyz789");
    fs::create_directories(left);
    const Outcome again = run("printer create office");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("a printer named 'office' exists already"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(left));

    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing is not allowed)";
    const std::string traced = "strace -qq -o /dev/null -e trace=mkdir -e inject=mkdir:signal=SIGTERM:when=1 " +
                               quoted(binDir() + "/qvprint") + " " + store.storeOption() + " printer create stopped";
    const int status = std::system((traced + " >/dev/null 2>&1").c_str());
    EXPECT_NE(status, 0);
    EXPECT_FALSE(fs::exists(folder("stopped")));
    for (const auto& entry : fs::directory_iterator(store.printers()))
        EXPECT_EQ(entry.path().filename().string().find(".qvprint-create-"), std::string::npos) << entry.path();
    ASSERT_EQ(run("printer create stopped").status, 0);
}

// A stored DEVMODE removed or emptied, with a job of settings of the
// driver's own: the printer is named as damaged, with its file and the way
// out.
TEST_F(StoreDamage, ARemovedOrEmptiedDevModeIsNamedAsPrinterDamage) {
    const std::string job = writeJob("private.job", kPrivateJob);
    const std::string out = path("dm.prn");
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "emptied");
        const std::string printer = removed ? "removed" : "emptied";
        ASSERT_EQ(run("printer create " + printer).status, 0);
        const fs::path devMode = folder(printer) / "devmode.bin";
        if (removed) fs::remove(devMode);
        else std::ofstream(devMode, std::ios::trunc).flush();
        const Outcome r = print(job, printer, out);
        expectRefused(r, out, devMode.string(), printer);
        EXPECT_NE(firstLine(r.out).find(removed ? "is missing" : "is empty"), std::string::npos) << r.out;
        EXPECT_NE(firstLine(r.out).find("damaged"), std::string::npos) << r.out;
    }
}

// One bit of a stored command text of the data file flipped on the disk
// ("ESC&l2A" read as "ESC&m2A") is found by the file's seal: the job is
// refused naming data-file.bin. So is a flipped byte of every other stored
// file.
TEST_F(StoreDamage, AFlippedBitOfAStoredFileIsFoundByItsSeal) {
    const std::string job = writeJob("private.job", kPrivateJob);
    const std::string out = path("seal.prn");
    ASSERT_EQ(run("printer create office").status, 0);
    const fs::path dataFile = folder("office") / "data-file.bin";
    const std::string bytes = readFile(dataFile);
    // The escape character is kept as "#1B" in the stored text.
    const std::size_t at = bytes.find("#1B&l2A");
    ASSERT_NE(at, std::string::npos) << "the model's data file holds the command text";
    for (const std::string file :
         {"data-file.bin", "printer-data.bin", "devmode.bin", "printer-info.txt", "forms.txt"}) {
        SCOPED_TRACE(file);
        const fs::path damaged = folder("office") / file;
        const std::string before = readFile(damaged);
        if (file == "data-file.bin") flipByte(damaged, at + 4, 'l' ^ 'm');
        else flipByte(damaged, before.size() / 3, 0x04);
        expectRefused(print(job, "office", out), out, damaged.string(), "office");
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << before;
    }
    EXPECT_EQ(print(job, "office", out).status, 0);
}

// Printers an earlier qvprint made print as they did, byte for byte: one
// made before the store's files were sealed (no seal on any file, its
// values file of version 1, and nothing that ties its files to it), one
// sealed before its files were tied to it, and one whose values named it
// and its model but whose files carried no identity of it (its watermark
// names without a seal, as they were kept then).
TEST_F(StoreDamage, APrinterMadeBeforeFilesWereSealedPrintsAsBefore) {
    const std::string job = writeJob("private.job", kPrivateJob);
    for (const char* printer : {"sealed", "old", "untied", "previous"})
        ASSERT_EQ(run(std::string("printer create ") + printer).status, 0);
    dropStoredValue(folder("untied") / "printer-data.bin", kPrinterTiesValue);
    dropStoredValue(folder("old") / "printer-data.bin", kPrinterTiesValue);
    asEarlierPrinter(folder("old"), false);
    asEarlierPrinter(folder("untied"), true);
    asEarlierPrinter(folder("previous"), true);
    for (const char* file : kStoredFiles) {
        SCOPED_TRACE(file);
        EXPECT_EQ(QVEng_CheckStoredFile((folder("old") / file).c_str()), QVENG_STORED_UNSEALED);
        const bool names = std::string(file) == "watermarks.txt";
        EXPECT_EQ(QVEng_CheckStoredFile((folder("previous") / file).c_str()),
                  names ? QVENG_STORED_UNSEALED : QVENG_STORED_SEALED);
    }
    ASSERT_EQ(print(job, "sealed", path("sealed.prn")).status, 0);
    for (const char* earlier : {"old", "untied", "previous"}) {
        SCOPED_TRACE(earlier);
        const Outcome old = print(job, earlier, path("old.prn"));
        ASSERT_EQ(old.status, 0) << old.out;
        EXPECT_EQ(readFile(path("old.prn")), readFile(path("sealed.prn")));
        // Its watermarks by name, as before.
        const std::string marked = writeJob("marked.job", std::string("watermark \"Draft\"\n") + kPrivateJob);
        const Outcome named = print(marked, earlier, path("old.prn"));
        EXPECT_EQ(named.status, 0) << named.out;
    }
    // Another printer's DEVMODE is told by the printer it names there too.
    fs::copy_file(folder("sealed") / "devmode.bin", folder("untied") / "devmode.bin",
                  fs::copy_options::overwrite_existing);
    const Outcome stranger = print(job, "untied", path("old.prn"));
    expectRefused(stranger, path("old.prn"), (folder("untied") / "devmode.bin").string(), "untied");
    EXPECT_NE(firstLine(stranger.out).find("belongs to the printer 'sealed'"), std::string::npos) << stranger.out;
    // A version-2 values file without its seal is one cut short: refused.
    const fs::path values = folder("sealed") / "printer-data.bin";
    std::string cut, identity;
    ASSERT_EQ(QVEng_ReadStoredFile(values.c_str(), 64u << 20, cut, identity), QVENG_STORED_SEALED);
    std::ofstream(values, std::ios::binary | std::ios::trunc) << cut;
    expectRefused(print(job, "sealed", path("sealed.prn")), path("sealed.prn"), values.string(), "sealed");
}

// A printer made with its files sealed takes none of them without a seal
// (the case: a DEVMODE asking for landscape and three copies with
// its seal cut off), and none of another printer's (its DEVMODE, of the
// same model or another; its values; its data file): each is refused with
// a first line naming the file and the way to make the printer anew, its
// model named. Put right, the printer prints as before.
TEST_F(StoreDamage, AStoredFileWithoutItsSealOrOfAnotherPrinterIsRefused) {
    const std::string job = writeJob("plain.job", "job \"Plain\"\npage\nrect 100 100 600 600\nendpage\n");
    const std::string out = path("office.prn");
    for (const char* printer : {"office", "twin"}) ASSERT_EQ(run(std::string("printer create ") + printer).status, 0);
    ASSERT_EQ(run("printer create ps --model ps-600").status, 0);
    ASSERT_EQ(run("printer create xl --model pclxl-color-600").status, 0);
    ASSERT_EQ(print(job, "office", out).status, 0);
    const std::string before = readFile(out);
    // The seal cut off a file: 8 bytes of a binary one, a text one's last
    // line.
    auto cutSeal = [&](const std::string& file) {
        return [this, file] {
            const fs::path f = folder("office") / file;
            std::string bytes, identity;
            ASSERT_EQ(QVEng_ReadStoredFile(f.c_str(), 64u << 20, bytes, identity), QVENG_STORED_SEALED);
            std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
            ASSERT_EQ(QVEng_CheckStoredFile(f.c_str()), QVENG_STORED_UNSEALED);
        };
    };
    auto copyFrom = [&](const std::string& other, const std::string& file) {
        return [this, other, file] {
            fs::copy_file(folder(other) / file, folder("office") / file, fs::copy_options::overwrite_existing);
        };
    };
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> apply;
        std::string said;
    };
    const std::string noSeal = "has no seal, though the printer's files are sealed";
    const std::vector<Case> cases = {
        {"a landscape DEVMODE of three copies without its seal", "devmode.bin",
         [&] {
             std::string bytes, identity;
             QVEng_ReadStoredFile((folder("office") / "devmode.bin").c_str(), QVENG_MAX_DEVMODE, bytes, identity);
             bytes[76] = 2;  // dmOrientation: landscape
             bytes[86] = 3;  // dmCopies
             std::ofstream(folder("office") / "devmode.bin", std::ios::binary | std::ios::trunc) << bytes;
         },
         noSeal},
        {"the data file without its seal", "data-file.bin", cutSeal("data-file.bin"), noSeal},
        {"the spooler information without its seal", "printer-info.txt", cutSeal("printer-info.txt"), noSeal},
        {"the forms without their seal", "forms.txt", cutSeal("forms.txt"), noSeal},
        {"the watermarks without their seal", "watermarks.txt", cutSeal("watermarks.txt"), noSeal},
        {"the DEVMODE of a printer of the same model", "devmode.bin", copyFrom("twin", "devmode.bin"),
         "belongs to the printer 'twin'"},
        {"the DEVMODE of a PostScript printer", "devmode.bin", copyFrom("ps", "devmode.bin"),
         "belongs to the printer 'ps'"},
        {"the values of a colour PCL XL printer", "printer-data.bin", copyFrom("xl", "printer-data.bin"),
         "belongs to the printer 'xl'"},
        {"the data file of a PostScript printer", "data-file.bin", copyFrom("ps", "data-file.bin"),
         "is not the one it was made with from the model pcl5e-600"},
        {"the data file of a colour PCL XL printer", "data-file.bin", copyFrom("xl", "data-file.bin"),
         "is not the one it was made with from the model pcl5e-600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder("office") / c.file;
        const std::string kept = readFile(file);
        c.apply();
        const Outcome r = print(job, "office", out);
        expectRefused(r, out, file.string(), "office");
        EXPECT_NE(firstLine(r.out).find(c.said), std::string::npos) << r.out;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
    }
    // The printer's own files print as before; a create of the model the
    // advice names makes the printer anew.
    ASSERT_EQ(print(job, "office", out).status, 0);
    EXPECT_EQ(readFile(out), before);
    fs::copy_file(folder("ps") / "data-file.bin", folder("office") / "data-file.bin",
                  fs::copy_options::overwrite_existing);
    const Outcome refused = print(job, "office", out);
    EXPECT_NE(refused.out.find("printer create office --model pcl5e-600"), std::string::npos) << refused.out;
    fs::remove_all(folder("office"));
    ASSERT_EQ(run("printer create office --model pcl5e-600").status, 0);
    ASSERT_EQ(print(job, "office", out).status, 0);
}

// Files of another printer named like this one (in another store), or the
// model's own, put beside this printer's files: each carries another
// printer's identity in its seal, or none, and the job is refused naming
// it, never printed in the other printer's language or colours.
TEST_F(StoreDamage, FilesOfAnotherPrinterOfTheSameNameOrOfTheModelAreRefused) {
    const std::string job = writeJob("plain.job", "job \"Plain\"\npage\nrect 100 100 600 600 gray 50\nendpage\n");
    const std::string out = path("office.prn");
    const fs::path elsewhere = store.path() / "elsewhere";
    const fs::path colour = store.path() / "colour";
    ASSERT_EQ(run("printer create office --model pcl5e-600").status, 0);
    for (const auto& [other, model] : {std::pair(elsewhere, "ps-600"), std::pair(colour, "pcl5e-color-600")}) {
        const Outcome made = qvprint("--store " + quoted(other.string()) + " printer create office --model " + model, "", true);
        ASSERT_EQ(made.status, 0) << made.out;
    }
    ASSERT_EQ(print(job, "office", out).status, 0);
    const std::string before = readFile(out);
    const fs::path model = qvtest::builtModelFolder();
    struct Case {
        const char* what;
        fs::path printer;                                  // the printer whose folder gets the files
        std::vector<std::pair<fs::path, std::string>> put;  // each file from its folder
        std::string named;                                 // the file the refusal names
        std::string said;
    };
    const std::string another = "was made for another printer than its other files";
    const std::vector<Case> cases = {
        {"the model's values beside a PostScript printer's data file", folder("office"),
         {{model, "printer-data.bin"}, {elsewhere / "office", "data-file.bin"}}, "printer-data.bin",
         "is not tied to it, though its other files are"},
        {"the values and data file of a PostScript printer named alike", folder("office"),
         {{elsewhere / "office", "printer-data.bin"}, {elsewhere / "office", "data-file.bin"}}, "printer-data.bin",
         another},
        {"the DEVMODE of a monochrome printer named alike, into a colour one", colour / "office",
         {{folder("office"), "devmode.bin"}}, "devmode.bin", another},
        {"the forms of a printer named alike", folder("office"), {{elsewhere / "office", "forms.txt"}}, "forms.txt",
         another},
        {"the watermarks of a printer named alike", folder("office"), {{elsewhere / "office", "watermarks.txt"}},
         "watermarks.txt", another},
        {"the model's data file", folder("office"), {{model, "data-file.bin"}}, "data-file.bin",
         "is not tied to it, though its other files are"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<fs::path, std::string>> kept;
        for (const auto& [from, file] : c.put) {
            kept.emplace_back(c.printer / file, readFile(c.printer / file));
            fs::copy_file(from / file, c.printer / file, fs::copy_options::overwrite_existing);
        }
        const std::string storeOption = "--store " + quoted(c.printer.parent_path().string());
        fs::remove(out);
        const Outcome r = qvprint(storeOption + " print " + quoted(job) + " -o " + quoted(out) + " --printer office", "", true);
        expectRefused(r, out, (c.printer / c.named).string(), "office");
        EXPECT_NE(firstLine(r.out).find(c.said), std::string::npos) << r.out;
        for (const auto& [file, bytes] : kept) std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const Outcome again = qvprint(storeOption + " print " + quoted(job) + " -o " + quoted(out) + " --printer office", "", true);
        EXPECT_EQ(again.status, 0) << again.out;
    }
    ASSERT_EQ(print(job, "office", out).status, 0);
    EXPECT_EQ(readFile(out), before) << "its own files print as before";
}

// A FIFO, a folder or a device in place of a stored file, or a file larger
// than any of its kind (a sparse one), is refused at once naming the file:
// nothing waits for a writer that never comes, nothing reads gigabytes.
TEST_F(StoreDamage, AStoredFileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    const std::string job = writeJob("marked.job", "job \"Marked\"\nwatermark \"Draft\"\npage\nrect 100 100 600 600\nendpage\n");
    const std::string out = path("office.prn");
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_EQ(print(job, "office", out).status, 0);
    const std::string notFile = "is not a regular file";
    const std::string tooLarge = "is larger than such a file can be";
    struct Case {
        std::string file;
        std::function<void(const fs::path&)> put;
        std::string said;
    };
    auto fifo = [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0) << f; };
    auto sparse = [](std::uintmax_t size) {
        return [size](const fs::path& f) {
            std::ofstream(f, std::ios::binary) << "Draft\n";
            fs::resize_file(f, size);
        };
    };
    std::vector<Case> cases;
    for (const char* file : kStoredFiles) cases.push_back({file, fifo, notFile});
    cases.push_back({"data-file.bin", [](const fs::path& f) { fs::create_directory(f); }, notFile});
    cases.push_back({"devmode.bin", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, notFile});
    cases.push_back({"data-file.bin", sparse(3ull << 30), tooLarge});
    cases.push_back({"watermarks.txt", sparse(300ull << 20), tooLarge});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.said);
        const fs::path file = folder("office") / c.file;
        const std::string kept = readFile(file);
        fs::remove(file);
        c.put(file);
        fs::remove(out);
        const auto start = std::chrono::steady_clock::now();
        // A job that waited on the FIFO would be stopped here, and fail.
        const Outcome r = qvprint(store.storeOption() + " print " + quoted(job) + " -o " + quoted(out) +
                                      " --printer office",
                                  "timeout -s KILL 60", true);
        expectRefused(r, out, file.string(), "office");
        EXPECT_NE(firstLine(r.out).find(c.said), std::string::npos) << r.out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        fs::remove_all(file);
        std::ofstream(file, std::ios::binary) << kept;
    }
    ASSERT_EQ(print(job, "office", out).status, 0);
}

// The watermark list damaged where its seal cannot tell (sealed again with
// the printer's identity): the job naming a watermark is refused naming the
// list and its line, never read without bounds.
TEST_F(StoreDamage, ADamagedWatermarkListIsNamedWithItsLine) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("marked.job", "job \"Marked\"\nwatermark \"Draft\"\npage\nendpage\n");
    const std::string out = path("office.prn");
    const fs::path list = folder("office") / "watermarks.txt";
    std::string bytes, identity;
    ASSERT_EQ(QVEng_ReadStoredFile(list.c_str(), 1u << 20, bytes, identity), QVENG_STORED_SEALED);
    std::ofstream(list, std::ios::binary | std::ios::trunc) << bytes << "Secret\t385=\"open\n";
    useStore();
    HANDLE printer = QVEng_OpenPrinter("office");
    ASSERT_NE(printer, nullptr);
    ASSERT_EQ(QVEng_TieStoredFile(printer, list.c_str(), 1), 1);
    QVEng_ClosePrinter(printer);
    const Outcome r = print(job, "office", out);
    expectRefused(r, out, list.string(), "office");
    EXPECT_NE(firstLine(r.out).find("is damaged (line 4: setting 385: a text that is not quoted"), std::string::npos)
        << r.out;
}

// The stored settings damaged where their seal cannot tell (stored through
// the engine): the class library's diagnostics follow qvprint's own line.
TEST_F(StoreDamage, QvprintsOwnLineComesBeforeTheDriversDiagnostics) {
    const std::string job = writeJob("private.job", kPrivateJob);
    const std::string out = path("diag.prn");
    ASSERT_EQ(run("printer create office").status, 0);
    useStore();
    HANDLE h = QVEng_OpenPrinter("office");
    ASSERT_NE(h, nullptr);
    // The first chunk of the settings group 366 with its class numbers
    // damaged: a record the class library cannot make.
    std::vector<uint8_t> chunk(248);
    DWORD type = 0, needed = 0;
    ASSERT_EQ(EngGetPrinterData(h, reinterpret_cast<LPCWSTR>(u"366:0"), &type, chunk.data(),
                                static_cast<DWORD>(chunk.size()), &needed),
              0u);
    chunk.resize(needed);
    for (std::size_t i = 2; i < 24 && i < chunk.size(); ++i) chunk[i] ^= 0x01;
    ASSERT_EQ(EngSetPrinterData(h, reinterpret_cast<LPCWSTR>(u"366:0"), type, chunk.data(),
                                static_cast<DWORD>(chunk.size())),
              0u);
    QVEng_ClosePrinter(h);
    const Outcome r = print(job, "office", out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("qvprint: the printer 'office'", 0), 0u) << r.out;
}

// A font list whose stored form would pass what a stored object may take
// is refused with that reason, and the printer keeps its lists.
TEST_F(StoreDamage, AFontListTooLargeToStoreIsRefusedSayingSo) {
    ASSERT_EQ(run("printer create office").status, 0);
    // 30,000 faces with names of some 200 characters: about 14 MiB stored.
    const fs::path list = store.path() / "long.fls";
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import font_list_writer as w; "
        "open(sys.argv[2], \"wb\").write(w.list_file([w.entry_bytes(\"Face %d \" % i + \"x\" * 200, "
        "\"F%d \" % i + \"y\" * 200, [101]) for i in range(30000)], stamp=5))";
    ASSERT_EQ(std::system(("python3 -c " + quoted(script) + " " + quoted(sourceDir() + "/tests/fonts") + " " +
                           quoted(list.string()))
                              .c_str()),
              0);
    const std::string values = readFile(folder("office") / "printer-data.bin");
    const Outcome r = run("printer fonts office DiskFonts1 " + quoted(list.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("30000 fonts"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("at most 16 MiB"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(folder("office") / "printer-data.bin"), values) << "the printer's values are kept";
    EXPECT_FALSE(fs::exists(folder("office") / "DiskFonts1.fls"));
}

// Runs qvprint with `words`, its standard error into `errors`, under a
// file-size limit (0: none) and with its standard output the pipe's write
// end when `pipeOut` is given; answers its wait status.
pid_t startQvprint(const std::vector<std::string>& words, const fs::path& errors, rlim_t sizeLimit, int pipeOut,
                   int pipeIn = -1) {
    return startQvprintChild(words, errors, [&] {
        if (pipeOut >= 0) dup2(pipeOut, STDOUT_FILENO);
        // Only the reader holds the pipe's read end.
        if (pipeIn >= 0) close(pipeIn);
        if (sizeLimit) {
            const struct rlimit limit {sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
}

// A stream past the file-size limit, or into a pipe its reader closed,
// ends the job with status 1 and the reason (not by the signal), removes
// its spool files and its hidden output, and leaves the old output.
TEST_F(StoreDamage, AFileSizeLimitOrAClosedPipeEndsTheJobWithItsReason) {
    ASSERT_EQ(run("printer create office").status, 0);
    fs::copy_file(sourceDir() + "/examples/photo.jpg", store.path() / "photo.jpg");
    // Some 1.5 MB of stream; spooled (reversed), some 400 KB a page.
    std::string pages;
    for (int n = 1; n <= 40; ++n)
        pages += "page\nimage 300 600 file photo.jpg size 1000 1000\ntext 300 300 \"Page " + std::to_string(n) +
                 "\" size 14\nendpage\n";
    const std::string job = writeJob("long.job", "job \"Long\"\n" + pages);
    const std::string spooled = writeJob("spooled.job", "job \"Spooled\"\norder reverse\n" + pages);
    const fs::path spool = store.printers() / "Spool" / "Printers";
    const fs::path errors = store.path() / "errors.txt";
    auto leftovers = [&] {
        std::vector<std::string> found;
        for (const fs::path& dir : {spool, store.path()})
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.is_regular_file() && (dir == spool || entry.path().filename().string()[0] == '.'))
                    found.push_back(entry.path().string());
        return found;
    };
    // The file-size limit: 200 KiB, met by the stream and by a spool file.
    const std::string out = path("limited.prn");
    std::ofstream(out) << "old";
    int status = 0;
    for (const auto& [file, reason] : {std::pair{job, std::string(std::strerror(EFBIG))},
                                       std::pair{spooled, std::string("file-size limit")}}) {
        SCOPED_TRACE(file);
        const pid_t child =
            startQvprint({"--store", store.printers().string(), "print", file, "-o", out}, errors, 200 * 1024, -1);
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        const std::string said = readFile(errors);
        EXPECT_EQ(said.rfind("qvprint: ", 0), 0u) << said;
        // The first line names the limit, not a full disk.
        EXPECT_NE(firstLine(said).find(reason), std::string::npos) << said;
        EXPECT_EQ(firstLine(said).find("the disk may be full"), std::string::npos) << said;
        EXPECT_EQ(readFile(out), "old");
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }

    // Standard output into a pipe whose reader stops after 1000 bytes.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child =
        startQvprint({"--store", store.printers().string(), "print", spooled, "-o", "-"}, errors, 0, ends[1], ends[0]);
    close(ends[1]);
    char buffer[1000];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(ends[0], buffer + got, sizeof buffer - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(ends[0]);
    waitpid(child, &status, 0);
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string piped = readFile(errors);
    EXPECT_EQ(piped.rfind("qvprint: ", 0), 0u) << piped;
    EXPECT_NE(piped.find(std::strerror(EPIPE)), std::string::npos) << piped;
    // The reader took the stream's start: the message says so, not that
    // nothing went out.
    EXPECT_NE(piped.find("bytes of the stream went to standard output"), std::string::npos) << piped;
    EXPECT_EQ(piped.find("left as it was"), std::string::npos) << piped;
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// A symbolic link given as the output stays a link: a dangling one has its
// target made in the target's folder; one into a folder that does not
// exist is refused, and nothing is made.
TEST_F(StoreDamage, ADanglingLinkAsTheOutputHasItsTargetWritten) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("one.job", "job \"One\"\npage\nrect 1 1 9 9\nendpage\n");
    const fs::path dir = store.path() / "out";
    fs::create_directories(dir / "sub");
    fs::create_symlink("missing.prn", dir / "l5");
    fs::create_symlink("../sub/target.prn", dir / "sub" / "l7");
    fs::create_symlink("nofolder/x.prn", dir / "l6");
    for (const auto& [link, target] : {std::pair{dir / "l5", dir / "missing.prn"},
                                       std::pair{dir / "sub" / "l7", dir / "sub" / "target.prn"}}) {
        SCOPED_TRACE(link.string());
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(link.string()));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(readFile(target).rfind("\x1b%-12345X", 0), 0u) << "the target holds the stream";
    }
    const Outcome refused = run("print " + quoted(job) + " -o " + quoted((dir / "l6").string()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("does not exist"), std::string::npos) << refused.out;
    EXPECT_TRUE(fs::is_symlink(dir / "l6"));
    EXPECT_FALSE(fs::exists(dir / "nofolder"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".qvprint-"), std::string::npos) << entry.path();
}

// A process out of descriptors: qvprint under a limit of 20 open files
// (the least it runs under) with the descriptors 3 to K taken by the
// process that started it, for every K that leaves it able to start. Each
// job prints, or says it ran out of descriptors, naming the limit: it
// never calls the store's files, the printer's or the fonts damaged,
// missing or unknown, nor tells the user to make the printer anew.
TEST_F(StoreDamage, RunningOutOfDescriptorsIsNeverCalledDamage) {
    for (const char* model : {"pcl5e-600", "ps-600"})
        ASSERT_EQ(run(std::string("printer create ") + model + " --model " + model).status, 0);
    const std::string job = writeJob("few.job", "job \"Few\"\nwatermark \"Draft\"\norder reverse\npage\n"
                                                "text 300 300 \"Page 1\" font \"Helvetica\"\nendpage\npage\n"
                                                "text 300 300 \"Page 2\"\nendpage\n");
    constexpr int kLimit = 20;
    const fs::path errors = store.path() / "errors.txt";
    int printed = 0, refused = 0, sanitizerMet = 0;
    for (const char* model : {"pcl5e-600", "ps-600"}) {
        for (int taken = STDERR_FILENO; taken < kLimit; ++taken) {
            SCOPED_TRACE(std::string(model) + ", descriptors 3 to " + std::to_string(taken) + " taken");
            const std::string out = path("few.prn");
            fs::remove(out);
            const pid_t child = startQvprintChild(
                {"--store", store.printers().string(), "print", job, "-o", out, "--printer", model}, errors, [taken] {
                    for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) close(fd);
                    const struct rlimit limit {kLimit, kLimit};
                    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
                    for (int fd = STDERR_FILENO + 1; fd <= taken; ++fd)
                        if (open("/dev/null", O_RDONLY) != fd) _exit(126);
                });
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // The loader itself could not open qvprint's libraries: qvprint
            // never ran, and fewer descriptors will not make it run.
            const std::string all = readFile(errors);
            if (WEXITSTATUS(status) == 127) break;
            // A sanitizer's run time met the limit, not qvprint: it could
            // not open its own files, or (the undefined-behaviour checker)
            // could not make the pipe it tests memory through, and so took
            // a sound object for one without its type. Not qvprint's answer.
            if (all.find("Sanitizer") != std::string::npos ||
                all.find("<memory cannot be printed>") != std::string::npos) {
                ++sanitizerMet;
                continue;
            }
            ASSERT_NE(WEXITSTATUS(status), 126);
            std::string said;
            std::istringstream lines(all);
            // Fontconfig's own lines aside.
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("qvprint: ", 0) == 0) said += line + "\n";
            if (WEXITSTATUS(status) == 0) {
                ++printed;
                EXPECT_TRUE(fs::exists(out));
                continue;
            }
            ++refused;
            EXPECT_EQ(WEXITSTATUS(status), 1) << said;
            EXPECT_NE(firstLine(said).find("ulimit -n"), std::string::npos) << said;
            for (const char* wrong : {"damaged", "missing", "not known", "not installed", "no printer", "make it anew",
                                      "remove the folder"})
                EXPECT_EQ(said.find(wrong), std::string::npos) << said;
        }
    }
    // Both happened: the limit was met, and a job with descriptors enough
    // printed. Under the sanitizers some runs are theirs, never all.
    EXPECT_GT(printed, 0);
    EXPECT_GT(refused, 0) << sanitizerMet << " runs met the limit in the sanitizer's run time";
}

// The driver module opened with every descriptor taken: the module is not
// said to be unusable, the limit is named.
TEST_F(StoreDamage, ADriverModuleThatCannotBeOpenedForWantOfDescriptorsSaysSo) {
    // Loaded under a name of its own: an earlier test of this process may
    // hold qvdrv.so loaded, and the loader answers a name it holds without
    // opening a file.
    const fs::path link = store.path() / "qvdrv-unloaded.so";
    fs::create_symlink(binDir() + "/qvdrv.so", link);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        DriverModule module;
        std::string error;
        const bool loaded = module.load(link.string(), error);
        const std::string said = loaded ? "loaded" : error;
        _exit(write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_NE(said.find("cannot load the driver module"), std::string::npos) << said;
    EXPECT_NE(said.find("ulimit -n"), std::string::npos) << said;
}

}  // namespace

}  // namespace qvt_store_damage_test
