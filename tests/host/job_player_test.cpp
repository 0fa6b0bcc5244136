// End to end: jobs played through qvprint's job player and the driver
// module qvdrv.so on printers made from the printer models, the print
// stream read back. Through the program: the sample job, an aborted job and
// the command's refusals. In-process: a spooler write failing mid-job, the
// engine's call order seen from the host, and two jobs in a row on one
// loaded module.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "job_session.h"
#include "printer_command.h"
#include "printer_ties.h"
#include "support/print_stream_reader.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_job_player_test {

namespace {

// The host tests' store, program runs and print stream reading.
using namespace hosttest;

// What the tests read from a print stream.
struct Stream {
    PrintStreamReader reader;
    std::vector<std::string> pjl;
    std::size_t pages = 0;  // form feeds

    explicit Stream(const std::string& bytes) : reader(bytes) {
        pjl = reader.texts(PrintItemKind::Pjl);
        pages = reader.count(PrintItemKind::Control, "\f");
    }
    bool hasPjl(const std::string& line) const { return std::find(pjl.begin(), pjl.end(), line) != pjl.end(); }
    std::string firstError() const { return reader.errors().empty() ? "" : reader.errors().front(); }
};

std::string sampleJob() { return hosttest::sourceDir() + "/examples/quarterly-report.job"; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The lines qvprint wrote itself (the driver may add its own notes).
std::vector<std::string> qvprintLines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines(text))
        if (line.rfind("qvprint: ", 0) == 0) out.push_back(line.substr(9));
    return out;
}

// Checks the frame every complete job of the default printer has: the
// UEL, the PJL job header with the document's name ending in the language
// switch, then PCL only (starting with the printer reset), one page frame
// per page, the PJL end of job with the same name and a closing UEL.
// Where the first page ends: just after its form feed.
std::size_t firstPageEnd(const std::string& stream) {
    const PrintStreamReader reader(stream);
    for (const PrintItem& item : reader.items())
        if (item.kind == PrintItemKind::Control && item.text == "\f") return item.offset + 1;
    return std::string::npos;
}

void expectCompleteJob(const Stream& s, const std::string& name, std::size_t pages) {
    EXPECT_EQ(s.firstError(), "");
    const std::vector<PrintItem>& items = s.reader.items();
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items.front().kind, PrintItemKind::Uel);
    EXPECT_EQ(items.back().kind, PrintItemKind::Uel);
    ASSERT_GE(s.pjl.size(), 3u);
    EXPECT_EQ(s.pjl.front(), "@PJL JOB NAME=\"" + name + "\"");
    EXPECT_EQ(s.pjl.back(), "@PJL EOJ NAME=\"" + name + "\"");
    std::size_t firstPcl = 0;
    while (firstPcl < items.size() && items[firstPcl].kind != PrintItemKind::Pcl) ++firstPcl;
    ASSERT_LT(firstPcl, items.size());
    ASSERT_GT(firstPcl, 0u);
    EXPECT_EQ(items[firstPcl].text, "E");
    EXPECT_EQ(items[firstPcl - 1].text, "@PJL ENTER LANGUAGE=PCL");
    EXPECT_EQ(s.pages, pages);
    // The page frame sets the print direction on every page; a page
    // transform sets it again with its own rotation.
    EXPECT_GE(s.reader.count(PrintItemKind::Pcl, "&aP"), pages) << "a print direction a page";
    EXPECT_EQ(s.reader.count(PrintItemKind::Pcl, "&lX"), pages) << "one copy count a page";
}

class PrintCommand : public ::testing::Test {
protected:
    void SetUp() override {
    }
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args); }
    std::string output(const char* name) const { return (store.path() / name).string(); }
    std::string writeJob(const char* name, const std::string& text) const {
        const fs::path path = store.path() / name;
        std::ofstream(path) << text;
        return path.string();
    }

    Store store;
};

TEST_F(PrintCommand, TheSampleJobGivesAPjlJobWithOneLetterPortraitPageFrameAPage) {
    ASSERT_EQ(run("printer create office").status, 0);
    const Outcome printed = run("print " + quoted(sampleJob()) + " -o " + quoted(output("sample.prn")));
    ASSERT_EQ(printed.status, 0) << printed.out;
    // Every statement is sent: nothing is said.
    EXPECT_TRUE(qvprintLines(printed.out).empty()) << printed.out;

    const Stream s(hosttest::readFile(output("sample.prn")));
    expectCompleteJob(s, "Quarterly report", 3);
    // The printer's defaults: Letter, portrait, simplex, one copy, 600 dpi.
    EXPECT_TRUE(s.hasPjl("@PJL SET PAPER=LETTER"));
    EXPECT_TRUE(s.hasPjl("@PJL SET DUPLEX=OFF"));
    EXPECT_TRUE(s.hasPjl("@PJL SET RESOLUTION=600"));
    EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({2})) << "Letter, sent once";
    EXPECT_EQ(s.reader.pclValues("&lO"), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(s.reader.pclValues("&lX"), std::vector<double>({1, 1, 1}));
    EXPECT_EQ(s.reader.pclValues("&uD"), std::vector<double>({600}));
    EXPECT_TRUE(s.reader.pclValues("&lS").empty()) << "no duplex command for a simplex job";
}

// A printer whose stored defaults ask for A4, landscape, two copies and
// long-edge duplex: a variant of the default model, built with the model
// tool, and a job that names none of these gets them all.
TEST_F(PrintCommand, APrintersStoredDefaultsReachTheStream) {
    std::string model = hosttest::readFile(hosttest::sourceDir() + "/tools/models/pcl5e-600.model");
    ASSERT_FALSE(model.empty());
    struct Change {
        const char* from;
        const char* to;
    };
    const Change changes[] = {
        {"media 259 1", "value 260 23"},  // the paper fixed to A4 instead of the country's
        {"value 253 0 ", "value 253 2 "},  // long-edge duplex
        {"value 265 0 ", "value 265 90 "},  // landscape
        {"value 291 1 ", "value 291 2 "},  // two copies
    };
    for (const Change& c : changes) {
        const std::size_t at = model.find(c.from);
        ASSERT_NE(at, std::string::npos) << "the model no longer says " << c.from;
        model.replace(at, std::string(c.from).size(), c.to);
    }
    const fs::path description = store.path() / "variant.model";
    const fs::path models = store.path() / "models";
    std::ofstream(description) << model;
    fs::create_directories(models);
    ASSERT_EQ(std::system((quoted(hosttest::binDir() + "/qvmodel") + " " + quoted(description.string()) + " " +
                           quoted(models.string()) + " variant")
                              .c_str()),
              0);
    const Outcome created = hosttest::qvprint(store.storeOption() + " printer create v --model variant",
                                              "QV_MODELS_DIR=" + quoted(models.string()));
    ASSERT_EQ(created.status, 0) << created.out;

    const Outcome printed = run("print " + quoted(sampleJob()) + " -o " + quoted(output("variant.prn")));
    ASSERT_EQ(printed.status, 0) << printed.out;
    const Stream s(hosttest::readFile(output("variant.prn")));
    expectCompleteJob(s, "Quarterly report", 3);
    EXPECT_TRUE(s.hasPjl("@PJL SET PAPER=A4"));
    EXPECT_TRUE(s.hasPjl("@PJL SET DUPLEX=ON"));
    EXPECT_TRUE(s.hasPjl("@PJL SET BINDING=LONGEDGE"));
    EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({26})) << "A4";
    EXPECT_EQ(s.reader.pclValues("&lO"), std::vector<double>({1, 1, 1})) << "landscape";
    EXPECT_EQ(s.reader.pclValues("&lX"), std::vector<double>({2, 2, 2})) << "two copies of every page";
    // The duplex mode is the job's (PJL, kept by the PCL reset); a page
    // that names it again names the same binding.
    for (double mode : s.reader.pclValues("&lS")) EXPECT_EQ(mode, 1) << "long edge";
}

TEST_F(PrintCommand, AnAbortedJobEndsWithoutTheJobsNormalEnd) {
    ASSERT_EQ(run("printer create office").status, 0);
    // The abort comes inside the second page: the page is ended, then the
    // job aborted.
    const std::string job = writeJob("stopped.job", "job \"Stopped\"\npage\nendpage\npage\nabort\n");
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(output("stopped.prn")));
    EXPECT_EQ(printed.status, 0) << printed.out;
    EXPECT_EQ(qvprintLines(printed.out),
              std::vector<std::string>({job + ":5: the job ended at its abort statement, as it asks: the print "
                                              "stream ends without the job's normal end"}));
    const Stream s(hosttest::readFile(output("stopped.prn")));
    EXPECT_EQ(s.firstError(), "");
    ASSERT_FALSE(s.pjl.empty());
    EXPECT_EQ(s.pjl.front(), "@PJL JOB NAME=\"Stopped\"");
    for (const std::string& line : s.pjl) EXPECT_EQ(line.find("EOJ"), std::string::npos) << line;
    EXPECT_EQ(s.pages, 2u);
    EXPECT_EQ(s.reader.items().back().kind, PrintItemKind::Control) << "the stream stops after the last page";

    // An abort before the first page prints nothing: the job is refused,
    // as a job without pages is, and makes no output file.
    const std::string early = writeJob("early.job", "job \"Early\"\nabort\n");
    const Outcome none = run("print " + quoted(early) + " -o " + quoted(output("early.prn")));
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_EQ(qvprintLines(none.out),
              std::vector<std::string>({early + ":2: the job ends at its abort statement before its first page: "
                                                "nothing was printed, " +
                                        output("early.prn") + " was left as it was"}));
    EXPECT_FALSE(fs::exists(output("early.prn")));

    // A job without pages prints nothing: it fails and says so, and makes
    // no output file.
    const std::string empty = writeJob("empty.job", "job \"Empty\"\n");
    const Outcome blank = run("print " + quoted(empty) + " -o " + quoted(output("empty.prn")));
    EXPECT_EQ(blank.status, 1) << blank.out;
    EXPECT_EQ(qvprintLines(blank.out),
              std::vector<std::string>({empty + ": the job has no pages: nothing was printed, " + output("empty.prn") +
                                        " was left as it was"}));
    EXPECT_FALSE(fs::exists(output("empty.prn")));
}

TEST_F(PrintCommand, RefusalsSayWhyInOneLine) {
    const std::string good = writeJob("good.job", "page\nendpage\n");
    const std::string bad = writeJob("bad.job", "page\nrect 0 0 0 1\nendpage\n");
    const std::string badLater = writeJob("bad-later.job", "page\nrect 0 0 1 1\nendpage\npage\nbogus\nendpage\n");
    const std::string out = quoted(output("out.prn"));
    struct Case {
        std::string args;
        std::string reason;
        int status = 1;  // 2: a command line qvprint does not understand
    };
    // With an empty store: its full path, and the way to another store.
    const std::vector<Case> empty = {
        {"print " + quoted(good) + " -o " + out,
         "no printer in the store " + store.printers().string() +
             " (make one with: qvprint printer create NAME, or name the store that has yours with qvprint --store "
             "DIR print ...)"},
        {"print " + quoted(good) + " -o " + out + " --printer office",
         "no printer 'office' in the store " + store.printers().string() +
             " (make one with: qvprint printer create NAME, or name the store that has it with qvprint --store DIR "
             "print ...)"},
    };
    // With one printer, "office".
    const std::vector<Case> one = {
        {"print", "'print' needs a job description (qvprint print JOB -o FILE) (see qvprint --help)", 2},
        {"print " + quoted(good), "'print' needs an output file: -o FILE (see qvprint --help)", 2},
        {"print " + quoted(good) + " -o", "-o needs one output file (see qvprint --help)", 2},
        {"print " + quoted(good) + " -o " + out + " -o " + out, "-o needs one output file", 2},
        {"print " + quoted(good) + " -o " + out + " --output=" + out, "-o needs one output file", 2},
        {"print " + quoted(good) + " -o " + out + " --printer", "--printer needs one printer name", 2},
        {"print " + quoted(good) + " -o " + out + " --printer=", "--printer needs one printer name", 2},
        {"print " + quoted(good) + " -o " + out + " --printer=office --printer office",
         "--printer needs one printer name", 2},
        {"print " + quoted(good) + " -o " + out + " --colour", "unknown option '--colour' (see qvprint --help)", 2},
        {"print " + quoted(good) + " -o " + out + " --printers=office", "unknown option '--printers=office'", 2},
        {"print " + quoted(good) + " " + quoted(good) + " -o " + out, "unexpected argument", 2},
        {"print " + quoted(output("missing.job")) + " -o " + out, output("missing.job") + ": no such job file"},
        {"print " + quoted(bad) + " -o " + out, bad + ":2: rect: a width 0 is out of range (1 to 1000000)"},
        // A fault on a later page stops the job before anything is sent.
        {"print " + quoted(badLater) + " -o " + out, badLater + ":5: unknown statement 'bogus'"},
        {"print " + quoted(good) + " -o " + out + " --printer nobody", "no printer 'nobody' in the store"},
        {"print " + quoted(good) + " -o " + out + " --printer a/b", "'a/b' is not a valid printer name"},
        {"print " + quoted(good) + " -o " + quoted(output("no/such/folder/out.prn")), "cannot create the output file"},
    };
    // With two printers.
    const std::vector<Case> two = {
        {"print " + quoted(good) + " -o " + out,
         "the store " + store.printers().string() +
             " holds 2 printers (office, second): choose one with --printer NAME"},
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args);
            const Outcome r = run(c.args);
            EXPECT_EQ(r.status, c.status);
            const std::vector<std::string> said = lines(r.out);
            ASSERT_FALSE(said.empty());
            EXPECT_EQ(said.back().rfind("qvprint: ", 0), 0u) << r.out;
            EXPECT_NE(said.back().find(c.reason), std::string::npos) << r.out;
            EXPECT_EQ(qvprintLines(r.out).size(), 1u) << r.out;
        }
    };
    check(empty);
    ASSERT_EQ(run("printer create office").status, 0);
    check(one);
    EXPECT_FALSE(fs::exists(output("out.prn"))) << "nothing was printed";
    ASSERT_EQ(run("printer create second").status, 0);
    check(two);
    // A printer whose data file is damaged (a printer made before its files
    // were tied to it, the damage sealed as if stored so): the driver
    // refuses the PDEV; the user is told which printer, which file and how
    // to make it anew, and nothing in the store changes.
    const fs::path secondFolder = store.printers() / "second";
    dropStoredValue(secondFolder / "printer-data.bin", kPrinterTiesValue);
    asEarlierPrinter(secondFolder, true);
    fs::resize_file(secondFolder / "data-file.bin", 40);
    ASSERT_EQ(QVEng_SealStoredFile((secondFolder / "data-file.bin").c_str(), 0), 1);
    const std::string damagedData = hosttest::readFile(secondFolder / "data-file.bin");
    const std::string remake = "make it anew: remove the folder " + secondFolder.string() +
                               ", then run: qvprint --store " + store.printers().string() + " printer create second";
    const Outcome refused = run("print " + quoted(good) + " -o " + out + " --printer second");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(qvprintLines(refused.out),
              std::vector<std::string>({"the printer 'second' cannot be used: its data file " +
                                            (secondFolder / "data-file.bin").string() +
                                            " is damaged (the driver cannot read it)",
                                        remake}));
    EXPECT_FALSE(fs::exists(output("out.prn"))) << "a refused printer leaves no output file";
    EXPECT_EQ(hosttest::readFile(secondFolder / "data-file.bin"), damagedData) << "the store is not changed";
    // A damaged or empty printer-data file: the printer is named as damaged,
    // not as missing.
    const std::string values = hosttest::readFile(secondFolder / "printer-data.bin");
    for (const std::string& bad : {std::string(), values.substr(0, values.size() / 2)}) {
        std::ofstream(secondFolder / "printer-data.bin", std::ios::binary | std::ios::trunc) << bad;
        const Outcome damaged = run("print " + quoted(good) + " -o " + out + " --printer second");
        EXPECT_EQ(damaged.status, 1);
        EXPECT_EQ(qvprintLines(damaged.out),
                  std::vector<std::string>({"the printer 'second' cannot be used: its printer-data file " +
                                                (secondFolder / "printer-data.bin").string() +
                                                " is damaged or cannot be read",
                                            remake}));
        EXPECT_EQ(hosttest::readFile(secondFolder / "printer-data.bin"), bad) << "the store is not changed";
    }
    // A folder given as the job file is named as a folder.
    const Outcome folderJob = run("print " + quoted(store.path().string()) + " -o " + out + " --printer office");
    EXPECT_EQ(folderJob.status, 1);
    EXPECT_EQ(qvprintLines(folderJob.out),
              std::vector<std::string>({store.path().string() + ": is a directory, not a job file"}));

    // Naming a working one prints; the help names the command.
    const Outcome help = run("--help");
    EXPECT_NE(help.out.find("print JOB -o FILE [--printer NAME]"), std::string::npos);

    const Outcome chosen = run("print " + quoted(good) + " -o " + out + " --printer office");
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    expectCompleteJob(Stream(hosttest::readFile(output("out.prn"))), "Untitled", 1);
}

// A stream that cannot be written whole is never reported as printed: one
// line names the file and the system's reason, and the status is 1.
TEST_F(PrintCommand, AnOutputThatCannotBeWrittenWholeFailsWithTheFileAndTheReason) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("one.job", "job \"One\"\npage\nendpage\n");
    if (fs::exists("/dev/full")) {
        const Outcome full = run("print " + quoted(job) + " -o /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(qvprintLines(full.out),
                  std::vector<std::string>({"cannot write the print stream to /dev/full: No space left on device "
                                            "(the job was aborted; nothing was written)"}))
            << full.out;
    }
    // A folder cannot be the output.
    fs::create_directories(store.path() / "folder.prn");
    const Outcome folder = run("print " + quoted(job) + " -o " + quoted(output("folder.prn")));
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(qvprintLines(folder.out),
              std::vector<std::string>({"cannot create the output file " + output("folder.prn") + ": Is a directory"}));
    // A file that exists is replaced by a whole stream.
    std::ofstream(output("old.prn")) << std::string(10000, 'x');
    const Outcome replaced = run("print " + quoted(job) + " -o " + quoted(output("old.prn")));
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    expectCompleteJob(Stream(hosttest::readFile(output("old.prn"))), "One", 1);
}

// The player in this process, with a printer "office" of the default model
// in a fresh store.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(printerCommand({"create", "office"}), 0);
        std::string error;
        ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
        ASSERT_TRUE(job::readJobFile(sampleJob(), sample, error)) << error;
        surfaces = QVEng_LiveSurfaces();
        palettes = QVEng_LivePalettes();
    }
    void TearDown() override {
        QVEng_FailWriteAfter(0, 0);
        player.close();
    }
    std::string output(const char* name) const { return (store.path() / name).string(); }
    void expectNothingLeft() {
        EXPECT_EQ(QVEng_LiveSurfaces(), surfaces) << "every surface is deleted";
        EXPECT_EQ(QVEng_LivePalettes(), palettes) << "every palette is deleted";
        EXPECT_EQ(QVEng_LiveDrawingObjects(), 0) << "every path and clip the player made is deleted";
        EXPECT_EQ(QVEng_LiveFonts(), 0) << "every font object the player made is deleted";
    }

    Store store;
    JobPlayer player;
    job::JobDescription sample;
    int32_t surfaces = 0;
    int32_t palettes = 0;
    std::atomic<DWORD> jobIds{1};
};

// A short spooler write ends the job: the driver reports it as the job
// cancelled.
constexpr ULONG kErrorCancelled = 1223;
// After the device aborted, the closing calls answer "aborted".
constexpr ULONG kErrorPrintCancelled = 1906;

TEST_F(InProcess, AWriteFailingMidJobEndsItWithTheMappedError) {
    // The whole job, then the same job with the spooler refusing bytes past
    // the first page's form feed: the second page's end fails.
    JobReport whole = player.play(sample, "office", output("whole.prn"));
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.drawingsSent, 15u) << "five rectangles, four paths, an image and five texts";
    const std::string stream = hosttest::readFile(output("whole.prn"));
    // Past the first page's form feed (font data may hold the byte too).
    const std::size_t pageEnd = firstPageEnd(stream);
    ASSERT_NE(pageEnd, std::string::npos);

    QVEng_FailWriteAfter(pageEnd, 0);
    // What the failed job wrote is kept to be looked at.
    player.setKeepFailedStreams(true);
    const JobReport cut = player.play(sample, "office", output("cut.prn"));
    QVEng_FailWriteAfter(0, 0);
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.aborted) << "the job is ended with ED_ABORTDOC";
    EXPECT_EQ(cut.failedCall, "SendPage");
    EXPECT_EQ(cut.error, kErrorCancelled);
    EXPECT_EQ(cut.pagesSent, 1u);
    // The spooler's write failed: the user is told the file and the
    // system's reason (an injected fault is an I/O error), in one line.
    EXPECT_EQ(cut.outputError, EIO);
    EXPECT_EQ(cut.messages, std::vector<std::string>({"cannot write the print stream to " + output("cut.prn") +
                                                      ": Input/output error (the job was aborted; the file holds "
                                                      "the " + std::to_string(pageEnd) +
                                                      " bytes written before)"}));
    // What was written stays: the first page as the whole job had it, but
    // for the fonts' numbers.
    const std::string cutStream = hosttest::readFile(output("cut.prn"));
    EXPECT_EQ(cutStream.size(), pageEnd);
    EXPECT_EQ(hosttest::streamDifference(cutStream, stream.substr(0, pageEnd)), "");
    expectNothingLeft();

    // Every write refused: the first page already fails.
    QVEng_FailWriteAfter(0, 1);
    const JobReport none = player.play(sample, "office", output("none.prn"));
    QVEng_FailWriteAfter(0, 0);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, kErrorCancelled);
    EXPECT_EQ(none.pagesSent, 0u);
    expectNothingLeft();

    // The device recovers for the next job.
    const JobReport again = player.play(sample, "office", output("again.prn"));
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output("again.prn")), stream), "");
    expectNothingLeft();
}

// The engine's order from the host side: a call out of order answers its
// failure value and leaves the last error alone; after a failure that
// aborts the device only the closing calls pass.
// A call refused for its order fails with an error that says so, never
// with none: out of order the general failure, on an aborted device the
// one of a cancelled print.
TEST_F(InProcess, CallsOutOfOrderAnswerTheirFailureValuesWithTheOrderError) {
    const DdiEntries& ddi = player.entries();
    auto resetPDEV = reinterpret_cast<PFN_DrvResetPDEV>(player.module().entry(INDEX_DrvResetPDEV));
    ASSERT_NE(resetPDEV, nullptr);
    HANDLE printer = QVEng_OpenPrinter("office");
    ASSERT_NE(printer, nullptr);
    ASSERT_TRUE(QVEng_SetPrinterOutput(printer, output("order.prn").c_str()));
    HDEV hdev = QVEng_PrinterDevice(printer);
    char16_t port[] = u"FILE:";
    char16_t name[] = u"office";
    char16_t title[] = u"Order";
    constexpr ULONG kNoError = 0;
    constexpr ULONG kWrongOrder = 31;
    // Runs a call with the last error cleared; answers its result, and the
    // error it left in `error`.
    ULONG error = 0;
    auto call = [&](auto f) {
        EngSetLastError(kNoError);
        auto result = f();
        error = EngGetLastError();
        return result;
    };

    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    DHPDEV pdev = ddi.enablePDEV(nullptr, port, 0, nullptr, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo),
                                 sizeof devInfo, &devInfo, hdev, name, printer);
    ASSERT_NE(pdev, nullptr);
    QVEng_SetDevicePdev(hdev, pdev);
    EXPECT_EQ(call([&] { return ddi.enableSurface(pdev); }), nullptr) << "no surface before CompletePDEV";
    EXPECT_EQ(error, kWrongOrder);
    ddi.completePDEV(pdev, hdev);
    HSURF surface = ddi.enableSurface(pdev);
    ASSERT_NE(surface, nullptr);
    SURFOBJ* pso = EngLockSurface(surface);
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(pso->dhpdev, pdev);

    // Before the document.
    EXPECT_FALSE(call([&] { return ddi.startPage(pso); }));
    EXPECT_EQ(error, kWrongOrder);
    EXPECT_FALSE(call([&] { return ddi.sendPage(pso); }));
    EXPECT_EQ(error, kWrongOrder);
    EXPECT_FALSE(call([&] { return resetPDEV(pdev, pdev); })) << "no reset once the surface is enabled";

    // In the document, out of the page order.
    ASSERT_TRUE(call([&] { return ddi.startDoc(pso, title, 7); }));
    EXPECT_FALSE(call([&] { return ddi.sendPage(pso); })) << "no page is open";
    EXPECT_EQ(error, kWrongOrder);
    EXPECT_FALSE(call([&] { return ddi.startDoc(pso, title, 8); })) << "a document is open";
    EXPECT_EQ(error, kWrongOrder);
    ASSERT_TRUE(call([&] { return ddi.startPage(pso); }));
    EXPECT_EQ(error, kNoError);
    EXPECT_FALSE(call([&] { return ddi.startPage(pso); })) << "the page is open";
    EXPECT_EQ(error, kWrongOrder);

    // The page end cannot be written: the device aborts.
    QVEng_FailWriteAfter(0, 1);
    EXPECT_FALSE(call([&] { return ddi.sendPage(pso); }));
    EXPECT_EQ(error, kErrorCancelled);
    QVEng_FailWriteAfter(0, 0);
    // Only the closing calls pass now: a new page or document is refused
    // as aborted, and a page end answers "aborted".
    EXPECT_FALSE(call([&] { return ddi.startPage(pso); }));
    EXPECT_EQ(error, kErrorPrintCancelled);
    EXPECT_FALSE(call([&] { return ddi.startDoc(pso, title, 9); }));
    EXPECT_EQ(error, kErrorPrintCancelled);
    EXPECT_FALSE(call([&] { return ddi.sendPage(pso); }));
    EXPECT_EQ(error, kErrorPrintCancelled);
    EXPECT_TRUE(call([&] { return ddi.endDoc(pso, ED_ABORTDOC); }));
    EngUnlockSurface(pso);
    ddi.disableSurface(pdev);
    ddi.disablePDEV(pdev);
    QVEng_SetDevicePdev(hdev, nullptr);
    QVEng_SetPrinterOutput(printer, nullptr);
    QVEng_ClosePrinter(printer);
    expectNothingLeft();
    const std::string written = hosttest::readFile(output("order.prn"));
    EXPECT_EQ(written.find("EOJ"), std::string::npos) << "no end of job after the abort";

    // The recycled device starts clean: the next job is complete.
    const JobReport next = player.play(sample, "office", output("next.prn"));
    EXPECT_TRUE(next.ok);
    expectCompleteJob(Stream(hosttest::readFile(output("next.prn"))), "Quarterly report", 3);
    expectNothingLeft();
}

// A job the driver stopped after its stream began, on an output written
// directly (standard output, a pipe, a device): what went out is said, not
// an output "left as it was".
TEST_F(InProcess, AJobStoppedAfterItsStartWentOutSaysHowMuchWent) {
    const uint64_t before = QVEng_AllocationCalls();
    ASSERT_TRUE(player.play(sample, "office", "/dev/null").ok);
    const uint64_t count = QVEng_AllocationCalls() - before;
    const std::regex said(R"(.*: the job stopped at page [0-9]+: .*; nothing was printed whole: the first ([0-9]+) )"
                          R"(bytes of the stream went to /dev/null \(the job's start, without its end\))");
    bool seen = false;
    for (uint64_t n = count * 3 / 4; n > count / 4 && !seen; n -= count / 16 + 1) {
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 1);
        const JobReport r = player.play(sample, "office", "/dev/null");
        QVEng_FailAllocationAfter(0, 0);
        std::smatch m;
        if (r.ok || r.messages.empty() || !std::regex_match(r.messages[0], m, said)) continue;
        EXPECT_GT(std::stoull(m[1].str()), 0u);
        EXPECT_EQ(r.messages[0].find("left as it was"), std::string::npos);
        seen = true;
    }
    EXPECT_TRUE(seen) << "no allocation failed after the stream began";
    expectNothingLeft();
}

TEST_F(InProcess, AJobReadAPageAtATimeGivesTheStreamOfTheWholeDescription) {
    const JobReport whole = player.play(sample, "office", output("whole.prn"));
    job::JobReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(sampleJob(), error)) << error;
    const JobReport paged = player.play(reader, "office", output("paged.prn"));
    ASSERT_TRUE(whole.ok);
    ASSERT_TRUE(paged.ok);
    EXPECT_EQ(paged.pagesSent, whole.pagesSent);
    EXPECT_EQ(paged.drawingsSent, whole.drawingsSent);
    EXPECT_EQ(paged.messages, whole.messages);
    // Played on the device the first job left: only the fonts' numbers
    // differ.
    EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output("paged.prn")),
                                         hosttest::readFile(output("whole.prn"))),
              "");
    expectNothingLeft();
}

// A file that turns out faulty while it is played (it changed after its
// check) ends the job there, as a failed call does, with the reader's
// message; a fault in the first page stops it before anything is sent.
TEST_F(InProcess, AFaultFoundWhilePlayingEndsTheJobWithTheReadersMessage) {
    const std::string file = output("changed.job");
    struct Case {
        std::string text;
        std::size_t pagesSent;
        bool output;  // a stream was made
        std::string message;
    };
    const Case cases[] = {
        {"page\nrect 0 0 10 10\nendpage\npage\nbogus\nendpage\n", 1, true, ":5: unknown statement 'bogus'"},
        {"page\nbogus\nendpage\n", 0, false, ":2: unknown statement 'bogus'"},
        // A font that went from the engine's list since the check.
        {"page\ntext 0 100 \"a\" font \"Courier\"\nendpage\npage\ntext 0 100 \"b\" font \"Nowhere Sans\"\nendpage\n", 1,
         true, ":5: text: the font \"Nowhere Sans\" is not known; qvprint fonts lists "},
    };
    // What a started job wrote is kept, to see that it was ended.
    player.setKeepFailedStreams(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        std::filesystem::remove(output("changed.prn"));
        job::JobReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(file, error)) << error;
        const JobReport report = player.play(reader, "office", output("changed.prn"));
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.pagesSent, c.pagesSent);
        ASSERT_FALSE(report.messages.empty());
        EXPECT_EQ(report.messages.front().rfind(file + c.message, 0), 0u) << report.messages.front();
        EXPECT_EQ(std::filesystem::exists(output("changed.prn")), c.output);
        EXPECT_EQ(report.aborted, c.output) << "a started job ends aborted";
        expectNothingLeft();
    }
}

// A job file changed between the pass that checks it and the pass that
// plays it (an editor saving it, a program writing it), before the play or
// while it plays: the job fails naming the change, and the output keeps
// what it held. Never a job printed from a file other than the one checked
// with success, nor an empty stream for a job the check found pages in.
TEST_F(InProcess, AJobFileChangedWhileItPrintsFailsAndLeavesTheOutput) {
    const std::string file = output("changing.job");
    // Pages longer than what a file stream reads ahead: what follows the
    // first page is read from the file after the change.
    const std::string padding = "# " + std::string(20000, 'x') + "\n";
    const std::string text = "job \"Changing\"\npage\n" + padding + "rect 0 0 100 100\nendpage\npage\n" + padding +
                             "rect 0 0 200 200\nendpage\npage\n" + padding + "endpage\n";
    // The first page's end, where a play pass stands after its first page.
    const std::size_t afterFirstPage = text.find("endpage\n") + 8;
    struct Case {
        const char* what;
        bool beforePlay;  // the change comes before the play pass opens the file, else after its first page
        std::function<void()> change;
    };
    // The same file (its inode) with other bytes.
    const auto writeInPlace = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const Case cases[] = {
        {"emptied", true, [&] { writeInPlace(""); }},
        {"saved anew by an editor", true,
         [&] {
             std::ofstream(file + ".new") << "job \"Other\"\npage\nrect 0 0 300 300\nendpage\n";
             fs::rename(file + ".new", file);
         }},
        {"written in place at its length", false,
         [&] {
             std::string other = text;
             other.replace(other.find("200 200"), 7, "250 250");
             writeInPlace(other);
         }},
        {"cut after its first page", false, [&] { fs::resize_file(file, afterFirstPage); }},
        {"a page added", false, [&] { std::ofstream(file, std::ios::app) << "page\nrect 0 0 9 9\nendpage\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const std::string out = output("changing.prn");
        std::ofstream(out, std::ios::trunc) << "the old stream";
        job::JobSummary summary;
        std::string error;
        ASSERT_TRUE(job::checkJobFile(file, summary, nullptr, error)) << error;
        ASSERT_EQ(summary.pageCount, 3u);
        if (c.beforePlay) c.change();
        job::JobReader reader;
        JobReport report;
        if (!reader.open(file, error, &summary)) {
            report.messages.push_back(error);
        } else {
            std::size_t chunks = 0;
            auto next = [&](std::vector<job::Statement>& chunk, std::string& why) {
                if (++chunks == 2 && !c.beforePlay) c.change();
                return reader.next(chunk, why);
            };
            JobSession session(&player.entries(), jobIds, false, next, nullptr, file, "office", out);
            report = session.play();
        }
        EXPECT_FALSE(report.ok);
        const std::string first = report.messages.empty() ? std::string() : report.messages.front();
        EXPECT_EQ(first.rfind(file + ": the job file changed while qvprint read it", 0), 0u) << first;
        EXPECT_EQ(hosttest::readFile(out), "the old stream");
        expectNothingLeft();
    }
}

// A job with no page, or whose abort comes before its first page, is
// refused by the player too, and its output is not made.
TEST_F(InProcess, AJobThatPrintsNothingIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"job \"Empty\"\ncopies 2\n", "t.job: the job has no pages: nothing was printed"},
        {"abort\n", "t.job:1: the job ends at its abort statement before its first page: nothing was printed"},
        {"job \"Early\"\nabort\n", "t.job:2: the job ends at its abort statement before its first page"},
    };
    for (const auto& [text, said] : cases) {
        SCOPED_TRACE(text);
        job::JobDescription job;
        std::string error;
        ASSERT_TRUE(job::parseJob("t.job", text, job, error)) << error;
        const JobReport report = player.play(job, "office", output("nothing.prn"));
        EXPECT_FALSE(report.ok);
        ASSERT_FALSE(report.messages.empty());
        EXPECT_EQ(report.messages.front().rfind(said, 0), 0u) << report.messages.front();
        EXPECT_FALSE(fs::exists(output("nothing.prn")));
        expectNothingLeft();
    }
}

TEST_F(InProcess, TwoJobsInARowOnTheKeptDeviceGiveTwoCompleteEqualStreams) {
    const JobReport first = player.play(sample, "office", output("first.prn"));
    const JobReport second = player.play(sample, "office", output("second.prn"));
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.pagesSent, 3u);
    EXPECT_EQ(second.pagesSent, 3u);
    const Stream a(hosttest::readFile(output("first.prn")));
    const Stream b(hosttest::readFile(output("second.prn")));
    expectCompleteJob(a, "Quarterly report", 3);
    expectCompleteJob(b, "Quarterly report", 3);
    EXPECT_EQ(hosttest::streamDifference(hosttest::readFile(output("first.prn")),
                                         hosttest::readFile(output("second.prn"))),
              "");
    expectNothingLeft();
}

}  // namespace

namespace {

// A printer that rasterises everything and journals its pages: the driver
// marks its surface for banding, and the player plays every page band by
// band (the last band ends the page, no SendPage).
TEST_F(InProcess, ARasterPrinterGetsEveryPagePlayedBandByBand) {
    std::string model = hosttest::readFile(hosttest::sourceDir() + "/tools/models/pcl5e-600.model");
    const std::string vector = "value 255 1 ";
    const std::size_t at = model.find(vector);
    ASSERT_NE(at, std::string::npos) << "the model no longer says " << vector;
    model.replace(at, vector.size(), "value 255 3 ");
    const fs::path description = store.path() / "raster.model";
    const fs::path models = store.path() / "models";
    std::ofstream(description) << model;
    fs::create_directories(models);
    ASSERT_EQ(std::system((quoted(hosttest::binDir() + "/qvmodel") + " " + quoted(description.string()) + " " +
                           quoted(models.string()) + " raster")
                              .c_str()),
              0);
    setenv("QV_MODELS_DIR", models.string().c_str(), 1);
    const int created = printerCommand({"create", "raster", "--model", "raster"});
    unsetenv("QV_MODELS_DIR");
    ASSERT_EQ(created, 0);

    const JobReport report = player.play(sample, "raster", output("raster.prn"));
    ASSERT_TRUE(report.ok) << (report.messages.empty() ? "" : report.messages.front());
    EXPECT_EQ(report.pagesSent, 3u);
    // Fifteen drawings (the image and the texts included), each replayed in
    // every band of its page (four bands of a Letter page at 600 dpi).
    EXPECT_EQ(report.drawingsSent, 15u * 4u);
    const Stream s(hosttest::readFile(output("raster.prn")));
    expectCompleteJob(s, "Quarterly report", 3);
    expectNothingLeft();
}

}  // namespace

}  // namespace qvt_job_player_test
