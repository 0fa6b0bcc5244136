// End to end: the job's settings reach the driver in the DEVMODE the host
// hands it, a page with settings of its own gets its own paper through a
// PDEV reset, and printers printing in turn in one process each keep their
// own settings (two printers of one model, and printers of two models with
// their own driver names). The print streams are read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_devmode.h"
#include "job_player.h"
#include "printer_command.h"
#include "support/print_stream_reader.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_job_devmode_test {

namespace {

using hosttest::Outcome;
using hosttest::quoted;
using hosttest::Store;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
namespace fs = std::filesystem;

// Keeps the PJL lines as a list of their own, since the tests ask about them by whole line, and
// leaves PCL values and control codes to the reader. A page is counted by its form feed, so the
// count is of printed sides and not of copies.
struct Stream {
    PrintStreamReader reader;
    std::vector<std::string> pjl;
    explicit Stream(const std::string& bytes) : reader(bytes) { pjl = reader.texts(PrintItemKind::Pjl); }
    // Matches the whole line, so a PJL line with anything before or after the wanted text does not
    // count.
    bool hasPjl(const std::string& line) const { return std::find(pjl.begin(), pjl.end(), line) != pjl.end(); }
    std::size_t pages() const { return reader.count(PrintItemKind::Control, "\f"); }
};

// PCL paper codes of the papers used here.
constexpr double kPclLetter = 2;
constexpr double kPclLegal = 3;
constexpr double kPclA4 = 26;

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function.
// After a parse error the test is marked failed but goes on with whatever the parser left in the
// job.
job::JobDescription parse(const std::string& text) {
    job::JobDescription job;
    std::string error;
    EXPECT_TRUE(job::parseJob("test.job", text, job, error)) << error;
    return job;
}

TEST(JobDevMode, SettingsGoIntoThePublicFields) {
    using job::Duplex;
    // Long and short edge are edges of the sheet, while the DEVMODE value is relative to the page
    // as it is read, so landscape swaps the two. Long edge is vertical on a portrait page and
    // horizontal on a landscape one. Simplex has nothing to swap.
    const struct { Duplex duplex; bool landscape; int16_t want; } cases[] = {
        {Duplex::Long, false, devmode::kDuplexVertical},   {Duplex::Long, true, devmode::kDuplexHorizontal},
        {Duplex::Short, false, devmode::kDuplexHorizontal}, {Duplex::Short, true, devmode::kDuplexVertical},
        {Duplex::Off, true, devmode::kSimplex}};
    for (const auto& c : cases) {
        // The orientation before or after the duplex statement: the same.
        for (bool orientationFirst : {true, false}) {
            devmode::Bytes b(devmode::kPublicSize, 0);
            // Fresh for each pass, so a duplex choice from an earlier case cannot reach this one.
            // Both calls of a pass share it: when duplex comes first, the orientation that follows
            // still has to turn the duplex field already written.
            std::optional<Duplex> duplex;
            const job::Body orientation =
                job::SetOrientation{c.landscape ? job::Orientation::Landscape : job::Orientation::Portrait};
            const job::Body twoSided = job::SetDuplex{c.duplex};
            if (orientationFirst) devmode::applySetting(b, orientation, duplex);
            devmode::applySetting(b, twoSided, duplex);
            if (!orientationFirst) devmode::applySetting(b, orientation, duplex);
            EXPECT_EQ(b[devmode::kDuplex], c.want) << static_cast<int>(c.duplex) << c.landscape << orientationFirst;
            EXPECT_EQ(b[devmode::kOrientation], c.landscape ? 2 : 1);
        }
    }
    devmode::Bytes b(devmode::kPublicSize, 0);
    std::optional<job::Duplex> none;
    EXPECT_TRUE(devmode::applySetting(b, job::Paper{"A4", 9}, none));
    EXPECT_TRUE(devmode::applySetting(b, job::Copies{2}, none));
    EXPECT_TRUE(devmode::applySetting(b, job::Resolution{300}, none));
    // The start of a page is no setting, so it is turned down, and the exact check of the field
    // bits below also shows that it marked nothing.
    EXPECT_FALSE(devmode::applySetting(b, job::PageStart{}, none));
    EXPECT_EQ(b[devmode::kPaperSize], 9);
    EXPECT_EQ(b[devmode::kCopies], 2);
    // Put together from two bytes, low byte first, because 300 does not fit in one: 44 + (1 << 8)
    // = 300.
    EXPECT_EQ(b[devmode::kPrintQuality] | (b[devmode::kPrintQuality + 1] << 8), 300);
    // An exact match, not a test for single bits: a field marked without being asked for fails as
    // well. The resolution statement accounts for two of the four bits, print quality and Y
    // resolution.
    EXPECT_EQ(b[devmode::kFields] | (b[devmode::kFields + 1] << 8),
              devmode::kFieldPaperSize | devmode::kFieldCopies | devmode::kFieldPrintQuality |
                  devmode::kFieldYResolution);
    // A buffer that cannot hold the public fields must be refused, not written past its end.
    devmode::Bytes tooShort(100, 0);
    EXPECT_FALSE(devmode::applySetting(tooShort, job::Copies{2}, none));
}

TEST(JobDevModeProgram, AnA4LandscapeTwoCopyLongEdgeJobPrintsSo) {
    Store store;
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0);
    const fs::path jobFile = store.path() / "a4.job";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program is started to read it.
    std::ofstream(jobFile) << "job \"A4\"\npaper A4\norientation landscape\ncopies 2\nduplex long\n"
                              "page\nendpage\npage\nendpage\n";
    const fs::path out = store.path() / "a4.prn";
    const Outcome printed = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(out.string()) + " --printer office");
    ASSERT_EQ(printed.status, 0) << printed.out;
    // Exit status 0 alone is not taken as proof that the settings were used; the program's output
    // must not speak of anything skipped either.
    EXPECT_EQ(printed.out.find("skipped"), std::string::npos) << printed.out;
    const Stream s(hosttest::readFile(out));
    // Two and not four: the copies are asked of the printer with a PCL command, so the pages
    // themselves are in the stream once.
    EXPECT_EQ(s.pages(), 2u);
    EXPECT_TRUE(s.hasPjl("@PJL SET PAPER=A4"));
    EXPECT_TRUE(s.hasPjl("@PJL SET DUPLEX=ON"));
    // This landscape job has the horizontal duplex value in its DEVMODE, as the case table above
    // shows, and must still come out as long-edge binding.
    EXPECT_TRUE(s.hasPjl("@PJL SET BINDING=LONGEDGE"));
    // The paper is selected once for both pages, whereas orientation and copies below are sent
    // once for each page.
    EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({kPclA4}));
    EXPECT_EQ(s.reader.pclValues("&lO"), std::vector<double>({1, 1})) << "landscape";
    EXPECT_EQ(s.reader.pclValues("&lX"), std::vector<double>({2, 2})) << "two copies of every page";
    for (double mode : s.reader.pclValues("&lS")) EXPECT_EQ(mode, 1) << "long edge";
}

// In one process, on one loaded driver module, as the driver server keeps
// devices between jobs.
class InProcessDevMode : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
        // Counted after the driver is open and before anything prints. Tests compare with these
        // numbers at their end, so what counts is the difference and not zero.
        surfaces = QVEng_LiveSurfaces();
        palettes = QVEng_LivePalettes();
    }
    void TearDown() override {
        player.close();
        // The environment belongs to the whole process, so a models folder left set would also
        // apply to the tests that run after this one.
        if (modelsSet) unsetenv("QV_MODELS_DIR");
    }
    std::string output(const std::string& name) const { return (store.path() / name).string(); }
    // Prints the job in this process and reads the result back at once. The output file is named
    // after the printer, so a later job on the same printer replaces it; the returned Stream is
    // built from the bytes read before that. A caller that needs page or reset counts passes a
    // report.
    Stream play(const std::string& text, const std::string& printer, JobReport* report = nullptr) {
        const JobReport r = player.play(parse(text), printer, output(printer + ".prn"));
        std::string messages;
        for (const std::string& m : r.messages) messages += "\n" + m;
        EXPECT_TRUE(r.ok) << printer << messages;
        if (report) *report = r;
        return Stream(hosttest::readFile(output(printer + ".prn")));
    }
    // Makes the printer's own DEVMODE ask for A4 and long-edge duplex.
    void makeA4Duplex(const std::string& name) {
        HANDLE printer = QVEng_OpenPrinter(name.c_str());
        ASSERT_NE(printer, nullptr);
        // Widens the name one char at a time, which is right for ASCII names such as those used
        // here.
        devmode::Bytes dm = devmode::printerDevMode(printer, std::u16string(name.begin(), name.end()));
        // A DEVMODE of just the public size would have no driver part behind the public fields.
        ASSERT_GT(dm.size(), devmode::kPublicSize) << "the printer has the driver's DEVMODE";
        std::optional<job::Duplex> duplex;
        devmode::applySetting(dm, job::Paper{"A4", 9}, duplex);
        devmode::applySetting(dm, job::SetDuplex{job::Duplex::Long}, duplex);
        EXPECT_TRUE(QVEng_SetPrinterDevMode(printer, dm.data(), dm.size()));
        QVEng_ClosePrinter(printer);
    }
    // A variant of the default model with its own driver name and A4 paper.
    void makeVariantModel() {
        std::string model = hosttest::readFile(hosttest::sourceDir() + "/tools/models/pcl5e-600.model");
        // The first pair spells out its type because the loop cannot deduce one from bare braces.
        // Only the first match of each text is replaced, and a text that is not found fails the
        // test instead of giving an unchanged model. The 23 is the driver's own id for A4, the one
        // the booklet test reads back.
        for (auto [from, to] : {std::pair<std::string, std::string>{"driver-name \"QV Printer Driver\"",
                                                                    "driver-name \"QV A4 Printer Driver\""},
                                {"media 259 1", "value 260 23"}}) {
            const std::size_t at = model.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            model.replace(at, from.size(), to);
        }
        const fs::path description = store.path() / "a4.model";
        const fs::path models = store.path() / "models";
        std::ofstream(description) << model;
        // Must exist before the copy, which does not create missing parent folders.
        fs::create_directories(models);
        // The default model beside it, for printers of both.
        fs::copy(hosttest::binDir() + "/models/pcl5e-600", models / "pcl5e-600");
        // The last argument, a4, is the name under which a printer is later created with --model.
        ASSERT_EQ(std::system((quoted(hosttest::binDir() + "/qvmodel") + " " + quoted(description.string()) + " " +
                               quoted(models.string()) + " a4")
                                  .c_str()),
                  0);
        // Needed before a printer of the variant model is created. SetUp has already opened the
        // driver module by now.
        setenv("QV_MODELS_DIR", models.c_str(), 1);
        modelsSet = true;
    }
    void expectA4Duplex(const Stream& s, const std::string& who) {
        EXPECT_TRUE(s.hasPjl("@PJL SET PAPER=A4")) << who;
        EXPECT_TRUE(s.hasPjl("@PJL SET DUPLEX=ON")) << who;
        EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({kPclA4})) << who;
    }
    void expectLetterSimplex(const Stream& s, const std::string& who) {
        EXPECT_TRUE(s.hasPjl("@PJL SET PAPER=LETTER")) << who;
        EXPECT_TRUE(s.hasPjl("@PJL SET DUPLEX=OFF")) << who;
        EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({kPclLetter})) << who;
    }

    // Declared before the player, so it is destroyed after it.
    Store store;
    JobPlayer player;
    int32_t surfaces = 0;
    int32_t palettes = 0;
    bool modelsSet = false;
};

// Asks for no settings at all, so paper and duplex in the output can only come from the printer's
// own defaults.
const char* const kPlainJob = "job \"plain\"\npage\nendpage\n";

TEST_F(InProcessDevMode, APageAskingForLegalInALetterJobGetsItsOwnPaper) {
    ASSERT_EQ(printerCommand({"create", "office"}), 0);
    JobReport report;
    const Stream s = play("job \"mixed\"\npaper Letter\npage\nendpage\npage\npaper Legal\nendpage\npage\nendpage\n",
                          "office", &report);
    EXPECT_EQ(report.pagesSent, 3u);
    // The first page already has the job's Letter. The second needs a reset to Legal, and the
    // third, which names no paper, needs one back to Letter.
    EXPECT_EQ(report.pdevResets, 2u) << "to Legal and back";
    EXPECT_EQ(s.pages(), 3u);
    EXPECT_EQ(s.reader.pclValues("&lA"), std::vector<double>({kPclLetter, kPclLegal, kPclLetter}));
    // One document: one job header and one end.
    EXPECT_EQ(s.reader.count(PrintItemKind::Pcl, "E"), 1u);
    EXPECT_TRUE(s.hasPjl("@PJL EOJ NAME=\"mixed\""));
    // A PDEV reset replaces the device in mid-document; neither the two resets nor the end of the
    // job may leave a surface or palette alive.
    EXPECT_EQ(QVEng_LiveSurfaces(), surfaces);
    EXPECT_EQ(QVEng_LivePalettes(), palettes);
}

// A booklet prints on the job's paper, whichever of the two statements
// comes first, and on a printer whose own DEVMODE asks for A4 on A4: its
// own paper setting follows the document's, as a print dialog keeps it.
// The paper of the job's header and of every page start, read back.
TEST_F(InProcessDevMode, ABookletPrintsOnTheJobsPaper) {
    ASSERT_EQ(printerCommand({"create", "office"}), 0);
    ASSERT_EQ(printerCommand({"create", "a4duplex"}), 0);
    makeA4Duplex("a4duplex");
    constexpr double kPclA5 = 25;
    const struct {
        const char* printer;
        const char* settings;
        const char* pjl;
        double pcl;
    } cases[] = {
        {"office", "paper A4\nbooklet on\n", "A4", kPclA4},
        {"office", "booklet mirrored\npaper A5\n", "A5", kPclA5},
        {"office", "booklet on\nbookletsheets innermost\npaper Legal\n", "LEGAL", kPclLegal},
        {"office", "booklet on\n", "LETTER", kPclLetter},
        {"a4duplex", "booklet on\n", "A4", kPclA4},
        {"a4duplex", "booklet on\npaper Letter\n", "LETTER", kPclLetter},
    };
    for (const auto& c : cases) {
        std::string text = std::string("job \"booklet\"\n") + c.settings;
        // Five pages are enough to need a second sheet: a booklet sheet takes four, so five pages
        // fill up to eight, which is two sheets or four printed sides.
        for (int page = 0; page < 5; ++page) text += "page\nrect 100 100 200 200\nendpage\n";
        // Through the program: it spools the pages the booklet holds back
        // in the store's spool folder.
        const std::string which = std::string(c.printer) + ": " + c.settings;
        const fs::path jobFile = store.path() / "booklet.job", out = store.path() / "booklet.prn";
        std::ofstream(jobFile) << text;
        const Outcome printed = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) +
                                                  " -o " + quoted(out.string()) + " --printer " + c.printer);
        ASSERT_EQ(printed.status, 0) << which << printed.out;
        const Stream s(hosttest::readFile(out));
        EXPECT_TRUE(s.hasPjl(std::string("@PJL SET PAPER=") + c.pjl)) << which;
        const std::vector<double> sizes = s.reader.pclValues("&lA");
        // Without this the loop below would pass on a stream that selects no paper at all.
        ASSERT_FALSE(sizes.empty()) << which;
        for (double size : sizes) EXPECT_EQ(size, c.pcl) << which;
        EXPECT_EQ(s.pages(), 4u) << which << ": two sheets, both sides";
    }
    // Without a booklet the booklet's paper is left as the printer keeps it.
    HANDLE printer = QVEng_OpenPrinter("office");
    ASSERT_NE(printer, nullptr);
    devmode::Bytes dm = devmode::printerDevMode(printer, u"office");
    // The DEVMODE is held in dm itself, so the printer can be closed before it is changed.
    QVEng_ClosePrinter(printer);
    std::optional<job::Duplex> duplex;
    ASSERT_TRUE(devmode::applySetting(dm, job::Paper{"A4", 9}, duplex));
    int16_t before = 0, after = 0;
    // Setting 280 is the booklet's paper in the driver's part. The public paper has just become
    // A4, yet this one still has the model's value.
    ASSERT_TRUE(devmode::driverSetting(dm, 280, before));
    std::string why;
    const devmode::Bytes unchanged = dm;
    EXPECT_TRUE(devmode::followDocumentPaper(dm, why)) << why;
    EXPECT_EQ(dm, unchanged);
    // Setting 279 turns the booklet on, and from here the same call has work to do: 280 goes from
    // 1 to 23. The public field says 9 for the same A4, so the paper is translated between two
    // numberings and not copied.
    ASSERT_TRUE(devmode::applySetting(dm, job::DriverSetting{"booklet", 279, 1}, duplex));
    EXPECT_TRUE(devmode::followDocumentPaper(dm, why)) << why;
    ASSERT_TRUE(devmode::driverSetting(dm, 280, after));
    EXPECT_EQ(before, 1) << "Letter, the model's";
    EXPECT_EQ(after, 23) << "A4, the driver's paper id for it";
}

TEST_F(InProcessDevMode, TwoPrintersOfOneModelInTurnKeepTheirOwnSettings) {
    ASSERT_EQ(printerCommand({"create", "a4duplex"}), 0);
    ASSERT_EQ(printerCommand({"create", "letter"}), 0);
    makeA4Duplex("a4duplex");
    // The second round is the real check: each printer prints again after the other has used the
    // same loaded driver, with its DEVMODE not set anew.
    for (int round = 0; round < 2; ++round) {
        expectA4Duplex(play(kPlainJob, "a4duplex"), "a4duplex " + std::to_string(round));
        expectLetterSimplex(play(kPlainJob, "letter"), "letter " + std::to_string(round));
    }
    EXPECT_EQ(QVEng_LiveSurfaces(), surfaces);
}

TEST_F(InProcessDevMode, PrintersOfTwoModelsInTurnKeepTheirOwnSettings) {
    // Comes first, since it makes the a4 model and points the process at the folder that holds it.
    makeVariantModel();
    ASSERT_EQ(printerCommand({"create", "european", "--model", "a4"}), 0);
    ASSERT_EQ(printerCommand({"create", "american"}), 0);
    for (int round = 0; round < 2; ++round) {
        // This printer's A4 comes from its model and not from a changed DEVMODE, and it was not
        // given duplex, so only the paper is checked.
        const Stream e = play(kPlainJob, "european");
        EXPECT_TRUE(e.hasPjl("@PJL SET PAPER=A4")) << round;
        EXPECT_EQ(e.reader.pclValues("&lA"), std::vector<double>({kPclA4})) << round;
        expectLetterSimplex(play(kPlainJob, "american"), "american " + std::to_string(round));
        // A job's own settings on the other model's printer.
        const Stream d = play("job \"d\"\nduplex long\npage\nendpage\n", "american");
        // The duplex belongs to this job alone: in the next round the plain job on the same
        // printer must be simplex again.
        EXPECT_TRUE(d.hasPjl("@PJL SET DUPLEX=ON")) << round;
    }
}

}  // namespace

}  // namespace qvt_job_devmode_test
