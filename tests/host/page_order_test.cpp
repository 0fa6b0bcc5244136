// Jobs asking for the driver's page filters, played through qvprint on a
// pcl5e-600 printer: reverse order and the driver's own copies, each page
// told by a black square at a place of its own in the rendered pages; the
// temporary folder holds no spool file after a job, an abort or a failed
// job.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_devmode.h"
#include "support/ghostscript_check.h"
#include "support/pclxl_reader.h"
#include "support/png_gray.h"
#include "support/printer_models.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_order_test {

namespace {

namespace fs = std::filesystem;
using hosttest::Outcome;
using hosttest::quoted;
using hosttest::Store;

// Page n's mark: a square of 300 dots at x = 600 n (600 dpi), and its
// number as text.
std::string markedPage(int n) {
    return "page\ntext 300 300 \"Page " + std::to_string(n) + "\" size 24\nrect " + std::to_string(600 * n) +
           " 900 300 300\nendpage\n";
}

// The page numbers the rendered pages show, by where their square's ink
// lies (the page's origin is a quarter inch in from the sheet's edge); 0
// for a page without one. Rendered at 50 dpi: 12 dots a pixel.
std::vector<int> pageMarks(const std::vector<qvtest::GrayPicture>& pages) {
    constexpr int kScale = 12, kOrigin = 150, kHalfSquare = 150, kSpacing = 600;
    std::vector<int> marks;
    for (const qvtest::GrayPicture& page : pages) {
        long ink = 0, sumX = 0;
        for (uint32_t y = (900 + kOrigin) / kScale + 2; y < (1200 + kOrigin) / kScale - 2 && y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x)
                if (page.at(x, y) < 128) {
                    ++ink;
                    sumX += x;
                }
        if (ink < 100) {
            marks.push_back(0);
            continue;
        }
        const double centre = static_cast<double>(sumX) / ink * kScale;
        marks.push_back(static_cast<int>((centre - kOrigin - kHalfSquare) / kSpacing + 0.5));
    }
    return marks;
}

class PageOrder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0); }

    Outcome print(const std::string& name, const std::string& job) {
        const fs::path jobFile = store.path() / (name + ".job");
        std::ofstream(jobFile) << job;
        stream = store.path() / (name + ".prn");
        return hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                 quoted(stream.string()));
    }
    // What the temporary folder of the store holds.
    std::vector<std::string> spoolFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(store.printers() / "Spool" / "Printers", ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    Store store;
    fs::path stream;
};

TEST_F(PageOrder, ThreePagesAskingForReverseOrderPrintLastFirst) {
    const Outcome run = print("reverse", "job \"Reverse\"\norder reverse\n" + markedPage(1) + markedPage(2) + markedPage(3));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto pages = hosttest::printedPages(pcl6, stream, 50);
    EXPECT_EQ(pageMarks(pages), (std::vector<int>{3, 2, 1}));
    // The text of the spooled pages comes back with its fonts.
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages) EXPECT_LT(page.mean(12, 20, 100, 30), 250.0) << "the page's number is printed";
}

TEST_F(PageOrder, TwoPagesThreeCopiesAtLowTemperatureAreMadeByTheDriver) {
    const Outcome run = print("copies", "job \"Copies\"\ncopies 3\ntemperature low\n" + markedPage(1) + markedPage(2));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
    // Each page asks the printer for one copy; the header names the
    // temperature.
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    std::vector<std::string> copies;
    bool temperature = false;
    for (const auto& item : reader.items()) {
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lX") copies.push_back(item.param);
        if (item.kind == qvtest::PrintItemKind::Pjl && item.text.find("TRAY1TEMP=LOW") != std::string::npos)
            temperature = true;
    }
    EXPECT_EQ(copies, std::vector<std::string>(6, "1"));
    EXPECT_TRUE(temperature);
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    EXPECT_EQ(pageMarks(hosttest::printedPages(pcl6, stream, 50)), (std::vector<int>{1, 1, 1, 2, 2, 2}));
}

TEST_F(PageOrder, WithoutLowTemperatureThePrinterMakesTheCopies) {
    const Outcome run = print("printer-copies", "copies 3\n" + markedPage(1) + markedPage(2));
    ASSERT_EQ(run.status, 0) << run.out;
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    std::vector<std::string> copies;
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lX") copies.push_back(item.param);
    EXPECT_EQ(copies, std::vector<std::string>(2, "3"));
}

TEST_F(PageOrder, AnAbortedReversedJobLeavesNoSpoolFile) {
    const Outcome run = print("abort", "order reverse\n" + markedPage(1) + markedPage(2) + "abort\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(PageOrder, AJobWhoseSpoolFilesCannotBeWrittenFailsAndLeavesNothing) {
    // The spooler's folder is a file: no spool file can be made in it.
    fs::create_directories(store.printers() / "Spool");
    std::ofstream(store.printers() / "Spool" / "Printers") << "not a folder";
    const Outcome run = print("failed", "order reverse\n" + markedPage(1) + markedPage(2) + markedPage(3));
    EXPECT_NE(run.status, 0) << "a job that lost its pages is no success";
    EXPECT_FALSE(fs::exists(stream)) << "the output keeps no short stream";
    EXPECT_TRUE(fs::is_regular_file(store.printers() / "Spool" / "Printers"));
}

TEST_F(PageOrder, ABackCoverIsABlankLastPageAlsoBeforeTheReversal) {
    const std::string pcl6 = qvtest::pclInterpreter();
    struct Case {
        const char* settings;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {"backcover on\n", {1, 2, 3, 0}},
        // Duplex: page 3 went on a front, so a blank takes its back first.
        {"backcover on\nduplex long\n", {1, 2, 3, 0, 0}},
        // The cover joins the document before it is reversed.
        {"backcover on\norder reverse\n", {0, 3, 2, 1}},
        {"backcover off\n", {1, 2, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const Outcome run = print("cover" + std::to_string(n++), std::string("job \"Cover\"\n") + c.settings +
                                                                     markedPage(1) + markedPage(2) + markedPage(3));
        ASSERT_EQ(run.status, 0) << run.out;
        if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
        EXPECT_EQ(pageMarks(hosttest::printedPages(pcl6, stream, 50)), c.marks);
    }
}

TEST_F(PageOrder, ABreakOutsideManualDuplexIsReportedAndChangesNothing) {
    const Outcome run = print("break", "job \"Break\"\nduplex long\n" + markedPage(1) + markedPage(2) + "duplexbreak\n");
    ASSERT_EQ(run.status, 0) << run.out;
    // Why, and what would make it work.
    EXPECT_NE(run.out.find(":11: duplexbreak has no effect: the job does not ask for manual duplex (give manualduplex "
                           "on and duplex long or short before the first page)\nqvprint: the pages printed as the "
                           "job's duplex setting says\n"),
              std::string::npos)
        << run.out;
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    EXPECT_EQ(pageMarks(hosttest::printedPages(pcl6, stream, 50)), (std::vector<int>{1, 2}));
}

TEST(PageOrderStatements, ABreakComesOnceAfterAPage) {
    for (const char* bad : {"duplexbreak\npage\nendpage\n", "page\nduplexbreak\nendpage\n",
                            "page\nendpage\nduplexbreak\nduplexbreak\n", "page\nendpage\nduplexbreak now\n"}) {
        job::JobDescription j;
        std::string error;
        EXPECT_FALSE(job::parseJob("t", bad, j, error)) << bad;
        EXPECT_NE(error.find("duplexbreak"), std::string::npos) << error;
    }
}

TEST(PageOrderStatements, DriverSettingsAreDocumentSettingsWithKnownWords) {
    job::JobDescription job;
    std::string error;
    ASSERT_TRUE(job::parseJob("t", "order reverse\ntemperature high\npage\nendpage\n", job, error)) << error;
    const auto* order = std::get_if<job::DriverSetting>(&job.statements[0].body);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->id, 710u);
    EXPECT_EQ(order->value, 1);
    EXPECT_TRUE(job::isSetting(job.statements[1].body));
    EXPECT_STREQ(job::keyword(job.statements[1].body), "temperature");
    struct Bad {
        const char* text;
        const char* message;
    };
    for (const Bad& bad : {Bad{"order backwards\n", "order is normal or reverse, not 'backwards'"},
                           Bad{"page\norder reverse\nendpage\n", "order must come before the first page"},
                           Bad{"temperature\n", "temperature"},
                           Bad{"order reverse\norder normal\n", "given twice"}}) {
        job::JobDescription j;
        std::string why;
        EXPECT_FALSE(job::parseJob("t", bad.text, j, why)) << bad.text;
        EXPECT_NE(why.find(bad.message), std::string::npos) << why;
    }
}

TEST(PageOrderStatements, ASettingGoesIntoThePrivateSettingsOfTheStoredDevMode) {
    const fs::path file = fs::path(qvtest::binDir()) / "models" / "pcl5e-600" / "devmode.bin";
    std::ifstream in(file, std::ios::binary);
    devmode::Bytes dm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(dm.size(), devmode::kPublicSize) << file;
    int16_t value = -1;
    ASSERT_TRUE(devmode::driverSetting(dm, 710, value));
    EXPECT_EQ(value, 0) << "the model's default: in order";
    ASSERT_TRUE(devmode::driverSetting(dm, 907, value));
    EXPECT_EQ(value, 0) << "no temperature named";
    std::string why;
    ASSERT_TRUE(devmode::setDriverSetting(dm, 710, 1, why)) << why;
    ASSERT_TRUE(devmode::setDriverSetting(dm, 907, 3, why)) << why;
    ASSERT_TRUE(devmode::setDriverSetting(dm, 907, 1, why)) << why;
    // A setting the settings lack is added beside the others.
    ASSERT_FALSE(devmode::driverSetting(dm, 4242, value));
    ASSERT_TRUE(devmode::setDriverSetting(dm, 4242, -7, why)) << why;
    ASSERT_TRUE(devmode::driverSetting(dm, 4242, value));
    EXPECT_EQ(value, -7);
    ASSERT_TRUE(devmode::driverSetting(dm, 710, value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(devmode::driverSetting(dm, 907, value));
    EXPECT_EQ(value, 1);
    // A DEVMODE without private settings, or with a damaged blob, takes none.
    devmode::Bytes publicOnly(dm.begin(), dm.begin() + devmode::kPublicSize);
    publicOnly[devmode::kDriverExtra] = publicOnly[devmode::kDriverExtra + 1] = 0;
    EXPECT_FALSE(devmode::setDriverSetting(publicOnly, 710, 1, why));
    devmode::Bytes damaged = dm;
    for (std::size_t i = devmode::kPublicSize + 50; i < devmode::kPublicSize + 80; ++i) damaged[i] ^= 0x5A;
    EXPECT_FALSE(devmode::setDriverSetting(damaged, 710, 1, why));
}

// --- Booklets, manual duplex and letterhead ----------------------------------------------

// Page n's mark for pages that a filter turns or lays out: a bar of 150 n
// by 300 dots and nothing else, so the page is told by its ink.
std::string barPage(int n) {
    return "page\nrect 600 900 " + std::to_string(150 * n) + " 300\nendpage\n";
}

// A rendered page as ink: the pixels darker than mid-grey.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> dark;
    template <class Picture>
    static Ink of(const Picture& p) {
        Ink ink;
        ink.width = static_cast<int>(p.width);
        ink.height = static_cast<int>(p.height);
        for (int y = 0; y < ink.height; ++y)
            for (int x = 0; x < ink.width; ++x) ink.dark.push_back(p.at(x, y) < 128);
        return ink;
    }
    // The dark pixels in [x0, x1) x [y0, y1), and the sum of their rows.
    long count(int x0, int y0, int x1, int y1, long* rows = nullptr) const {
        long n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (dark[static_cast<std::size_t>(y) * width + x]) {
                    ++n;
                    if (rows) *rows += y;
                }
        return n;
    }
};

// The marks of pages 1 to k, each printed once, from their ink: the more
// ink, the higher the page; a page without ink is 0.
std::vector<int> marksFromInk(const std::vector<long>& ink) {
    std::vector<long> sorted;
    for (long i : ink)
        if (i > 0) sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> marks;
    for (long i : ink)
        marks.push_back(i > 0 ? static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), i) - sorted.begin()) + 1
                              : 0);
    return marks;
}

// The two pages of each sheet side, left then right: a side printed across
// a portrait picture has its left page at the bottom.
std::vector<int> twoUpMarks(const std::vector<Ink>& sides) {
    std::vector<long> ink;
    for (const Ink& s : sides) {
        if (s.width > s.height) {
            ink.push_back(s.count(0, 0, s.width / 2, s.height));
            ink.push_back(s.count(s.width / 2, 0, s.width, s.height));
        } else {
            ink.push_back(s.count(0, s.height / 2, s.width, s.height));
            ink.push_back(s.count(0, 0, s.width, s.height / 2));
        }
    }
    return marksFromInk(ink);
}

// Each page's mark, and whether it is turned by half a turn (its ink in
// the lower half of the sheet).
std::vector<int> pageMarksByInk(const std::vector<Ink>& pages, std::vector<bool>* turned = nullptr) {
    std::vector<long> ink;
    for (const Ink& p : pages) {
        long rows = 0;
        ink.push_back(p.count(0, 0, p.width, p.height, &rows));
        if (turned) turned->push_back(ink.back() > 0 && rows / ink.back() > p.height / 2);
    }
    return marksFromInk(ink);
}

std::vector<Ink> inkOf(const std::vector<qvtest::GrayPicture>& pages) {
    std::vector<Ink> out;
    for (const auto& p : pages) out.push_back(Ink::of(p));
    return out;
}

std::string eightPages() {
    std::string pages;
    for (int n = 1; n <= 8; ++n) pages += barPage(n);
    return pages;
}

TEST_F(PageOrder, AnEightPageBookletPrintsTwoDuplexSheetsOfTwoUpPagesInImpositionOrder) {
    const std::string pcl6 = qvtest::pclInterpreter();
    const std::vector<int> imposed = {8, 1, 2, 7, 6, 3, 4, 5};
    const Outcome run = print("booklet", "job \"Booklet\"\nbooklet on\n" + eightPages());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
    const std::string text = hosttest::readFile(stream);
    EXPECT_NE(text.find("@PJL SET DUPLEX=ON"), std::string::npos);
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto sides = inkOf(hosttest::printedPages(pcl6, stream, 100));
    ASSERT_EQ(sides.size(), 4u);
    EXPECT_EQ(twoUpMarks(sides), imposed);

    // The innermost sheet first, and mirrored pairs.
    ASSERT_EQ(print("inner", "booklet mirrored\nbookletsheets innermost\n" + eightPages()).status, 0);
    EXPECT_EQ(twoUpMarks(inkOf(hosttest::printedPages(pcl6, stream, 100))),
              (std::vector<int>{3, 6, 5, 4, 1, 8, 7, 2}));
    // Five pages: three blanks opposite pages 3, 2 and 1.
    std::string five;
    for (int n = 1; n <= 5; ++n) five += barPage(n);
    ASSERT_EQ(print("five", "booklet on\n" + five).status, 0);
    EXPECT_EQ(twoUpMarks(inkOf(hosttest::printedPages(pcl6, stream, 100))), (std::vector<int>{0, 1, 2, 0, 0, 3, 4, 5}));
}

TEST_F(PageOrder, TheSameBookletOnPclXlAndPostScriptPrintersGivesTheSameSheets) {
    const std::vector<int> imposed = {8, 1, 2, 7, 6, 3, 4, 5};
    for (const char* model : {"pclxl-600", "ps-600"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create " + model + " --model " + model).status, 0);
        const fs::path jobFile = store.path() / "booklet.job";
        std::ofstream(jobFile) << "booklet on\n" + eightPages();
        stream = store.path() / (std::string(model) + ".prn");
        const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(stream.string()) + " --printer " + model);
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<Ink> sides;
        if (qvtest::model::traitsOf(model).language == "postscript") {
            if (qvtest::ghostscript().empty()) {
                std::printf("[ skipped  ] %s's sheets: Ghostscript is not installed\n", model);
                continue;
            }
            const qvtest::GhostscriptRun gs = qvtest::runGhostscript(qvtest::postscriptOfStream(hosttest::readFile(stream)), 100);
            EXPECT_TRUE(gs.clean()) << gs.output;
            for (const auto& page : gs.pages) sides.push_back(Ink::of(page));
        } else {
            const std::string pcl6 = qvtest::pclInterpreter();
            if (pcl6.empty()) {
                std::printf("[ skipped  ] %s's sheets: %s\n", model, qvtest::kNoPclInterpreter);
                continue;
            }
            sides = inkOf(hosttest::printedPages(pcl6, stream, 100));
        }
        ASSERT_EQ(sides.size(), 4u);
        EXPECT_EQ(twoUpMarks(sides), imposed);
    }
}

TEST_F(PageOrder, ManualDuplexPrintsOnePassThenTheOtherAfterTheBreak) {
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create manual --model pcl5e-manual-duplex-600").status, 0);
    std::string five;
    for (int n = 1; n <= 5; ++n) five += barPage(n);
    const fs::path jobFile = store.path() / "manual.job";
    std::ofstream(jobFile) << "job \"Two passes\"\nduplex long\nmanualduplex on\n" + five + "duplexbreak\n";
    stream = store.path() / "manual.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(stream.string()) + " --printer manual");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("no effect"), std::string::npos) << run.out;
    // The user is told when and how to turn the paper.
    EXPECT_EQ(run.out, "qvprint: " + jobFile.string() +
                           ":19: manual duplex: when the printer asks for paper in the manual feed, put the sheets "
                           "it printed there, printed side down\n"
                           "qvprint: the even pages print first; take them from the output bin as they lie, without "
                           "turning the stack around: the odd pages print on their backs\n");
    EXPECT_TRUE(spoolFiles().empty());
    // The printer turns no sheet itself.
    const std::string bytes = hosttest::readFile(stream);
    EXPECT_NE(bytes.find("@PJL SET DUPLEX=OFF"), std::string::npos);
    // Between the passes the panel tells the user what to do: the first
    // pass's last sheet, the language left, the operator message, PCL
    // entered again and set up anew, then the second pass's first page.
    const std::string message = "\x1B%-12345X@PJL OPMSG DISPLAY = \"PUT PRINTED STACK IN MANUAL FEED, PRINTED SIDE "
                                "DOWN\"\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1B" "E\x1B*l1R\x1B&u600D\x1B*t600R";
    const std::size_t at = bytes.find(message);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find("OPMSG"), bytes.rfind("OPMSG"));
    const std::size_t firstPassEnd = bytes.rfind('\f', at), secondPassEnd = bytes.find('\f', at);
    ASSERT_NE(firstPassEnd, std::string::npos);
    ASSERT_NE(secondPassEnd, std::string::npos);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\f'), 3);
    EXPECT_EQ(bytes.find("\x1B%-12345X", firstPassEnd), at);
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    std::vector<bool> turned;
    // The manual feed is one of the printer's trays: the even pages first,
    // last first after a blank that pads them to an even count, turned by
    // half a turn; after the break the odd pages, the first of them from
    // the manual feed (PCL source 2), which takes one sheet, the others
    // from the first page's own source (automatic selection, 7).
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50)), &turned),
              (std::vector<int>{0, 4, 2, 1, 3, 5}));
    EXPECT_EQ(turned, (std::vector<bool>{false, true, true, false, false, false}));
    std::vector<std::string> sources;
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lH") sources.push_back(item.param);
    EXPECT_EQ(sources, (std::vector<std::string>{"7", "2", "7"}));

    // Text of the second pass still finds the soft fonts downloaded in the
    // first: they are made permanent before the break and deleted at the
    // job's end. The same line on both pages prints the same ink.
    const std::string same = "page\ntext 300 300 \"Same text on every side\" size 24\nendpage\n";
    const fs::path textJob = store.path() / "text.job";
    std::ofstream(textJob) << "job \"Text\"\nduplex long\nmanualduplex on\n" + same + same + "duplexbreak\n";
    const fs::path textStream = store.path() / "text.prn";
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " print " + quoted(textJob.string()) + " -o " +
                                quoted(textStream.string()) + " --printer manual")
                  .status,
              0);
    const std::string text = hosttest::readFile(textStream);
    const std::size_t kept = text.find("d5F"), panel = text.find("OPMSG"), deleted = text.find("d2F");
    EXPECT_LT(kept, panel);
    EXPECT_NE(deleted, std::string::npos);
    EXPECT_LT(panel, deleted);
    std::vector<long> textInk;
    for (const auto& page : hosttest::printedPages(pcl6, textStream, 50)) {
        const Ink ink = Ink::of(page);
        textInk.push_back(ink.count(0, 0, ink.width, ink.height));
    }
    ASSERT_EQ(textInk.size(), 2u);
    EXPECT_GT(textInk[0], 0);
    EXPECT_NEAR(textInk[1], textInk[0], textInk[0] / 20);

    // The same job on a printer without the manual-duplex option: the
    // duplex unit prints it, the break has no effect.
    stream = store.path() / "unit.prn";
    const Outcome unit = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                           quoted(stream.string()) + " --printer office");
    ASSERT_EQ(unit.status, 0) << unit.out;
    EXPECT_NE(unit.out.find("duplexbreak has no effect: the printer 'office' cannot print manual duplex"),
              std::string::npos)
        << unit.out;
    EXPECT_NE(unit.out.find("qvprint printer create NAME --model pcl5e-manual-duplex-600"), std::string::npos)
        << unit.out;
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50))), (std::vector<int>{1, 2, 3, 4, 5}));

    // Transparencies print single-sided: the break does nothing, and says
    // why. A booklet on them took the break for the end of its first pass
    // and lost its pages (exit 1).
    const fs::path slidesJob = store.path() / "slides.job";
    std::ofstream(slidesJob) << "job \"Slides\"\nduplex long\nmanualduplex on\nmediatype Transparency\nbooklet on\n" +
                                    same + same + "duplexbreak\n";
    stream = store.path() / "slides.prn";
    const Outcome slides = hosttest::qvprint(store.storeOption() + " print " + quoted(slidesJob.string()) + " -o " +
                                             quoted(stream.string()) + " --printer manual");
    ASSERT_EQ(slides.status, 0) << slides.out;
    EXPECT_NE(slides.out.find("duplexbreak has no effect: the media type Transparency prints single-sided"),
              std::string::npos)
        << slides.out;
    // Not "as the job's duplex setting says": they print one-sided whatever it says.
    EXPECT_EQ(slides.out.find("duplex setting"), std::string::npos) << slides.out;
    std::size_t inked = 0;
    for (const auto& page : hosttest::printedPages(pcl6, stream, 50)) {
        const Ink ink = Ink::of(page);
        if (ink.count(0, 0, ink.width, ink.height) > 0) ++inked;
    }
    EXPECT_EQ(inked, 2u);
}

TEST_F(PageOrder, ManualDuplexInReverseOrderReversesBothPassesSoTheyStillPair) {
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create manual --model pcl5e-manual-duplex-600").status, 0);
    std::string five;
    for (int n = 1; n <= 5; ++n) five += barPage(n);
    const fs::path jobFile = store.path() / "manual-reverse.job";
    std::ofstream(jobFile) << "duplex long\nmanualduplex on\norder reverse\n" + five + "duplexbreak\n";
    stream = store.path() / "manual-reverse.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(stream.string()) + " --printer manual");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    // In order the passes are [- 4 2] and [1 3 5]: each reversed, the
    // sheets still pair (2 with 1, 4 with 3, the blank with 5), the last
    // sheet first. The first sheet of the second pass still comes from the
    // manual feed (2).
    std::vector<bool> turned;
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50)), &turned),
              (std::vector<int>{2, 4, 0, 5, 3, 1}));
    EXPECT_EQ(turned, (std::vector<bool>{true, true, false, false, false, false}));
    std::vector<std::string> sources;
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lH") sources.push_back(item.param);
    EXPECT_EQ(sources, (std::vector<std::string>{"7", "2", "7"}));
}

TEST_F(PageOrder, ALetterheadJobPrintsTurnedPagesLastFirstWithABackCover) {
    const Outcome run = print("letterhead", "job \"Letters\"\nduplex long\nmediatype Letterhead\nbackcover on\n" +
                                                barPage(1) + barPage(2) + barPage(3));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(spoolFiles().empty());
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    std::vector<bool> turned;
    // Three pages, a blank and the cover make five; the reversal closes the
    // last sheet with one more blank: the blank, the cover, the blank, 3, 2, 1.
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50)), &turned),
              (std::vector<int>{0, 0, 0, 3, 2, 1}));
    EXPECT_EQ(turned, (std::vector<bool>{false, false, false, true, true, true}));
    // Plain paper: neither turned nor reversed.
    ASSERT_EQ(print("plain", "duplex long\nmediatype Plain\n" + barPage(1) + barPage(2)).status, 0);
    turned.clear();
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50)), &turned), (std::vector<int>{1, 2}));
    EXPECT_EQ(turned, (std::vector<bool>{false, false}));
}

TEST_F(PageOrder, LetterheadOnAPaperThePrinterDoesNotTurnPrintsAsItComes) {
    // The stock printer's duplex unit takes no envelope: the job goes
    // single-sided, and its letterhead pages upright and in order, as the
    // same job without duplex.
    const Outcome run = print("envelope", "paper Com10\nmediatype Letterhead\nduplex long\n" + barPage(1) + barPage(2) +
                                              barPage(3));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string printed = hosttest::readFile(stream);
    EXPECT_NE(printed.find("@PJL SET DUPLEX=OFF"), std::string::npos);
    std::vector<std::string> orientations;
    const hosttest::PrintStreamReader reader(printed);
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lO") orientations.push_back(item.param);
    EXPECT_EQ(orientations, (std::vector<std::string>{"0", "0", "0"}));
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    std::vector<bool> turned;
    EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50)), &turned), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(turned, (std::vector<bool>{false, false, false}));
}

TEST_F(PageOrder, AReversedDuplexJobKeepsTheSheetsAPagesOwnDuplexMakes) {
    // In order: [1/2] [3] [4/-]; page 3 alone on its sheet. Reversed by
    // those sheets: page 3 is told simplex, so the printer starts a sheet
    // for it after page 4 (no blank back is sent there, as none is when the
    // pages print in order). The driver's copies repeat the same sheets,
    // each in a row (page 1's copy never lands on page 3's back, nor page 3
    // on page 4's; each copy of page 4 gets a blank back).
    const std::string pageThree = "page\nduplex off\nrect 600 900 450 300\nendpage\n";
    struct Case {
        const char* name;
        const char* statements;
        std::vector<int> sides;
    };
    const Case cases[] = {
        {"own-duplex", "order reverse\n", {4, 3, 1, 2}},
        // Pages 1 2 1 2 3 3 4 - 4 -: each page's two copies rank its ink
        // twice (ranks 1, 3, 5, 7).
        {"own-duplex-copies", "copies 2\ntemperature low\n", {1, 3, 1, 3, 5, 5, 7, 0, 7, 0}},
    };
    const std::string pcl6 = qvtest::pclInterpreter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = print(c.name, std::string("duplex long\n") + c.statements + barPage(1) + barPage(2) +
                                              pageThree + barPage(4));
        ASSERT_EQ(run.status, 0) << run.out;
        // Each side's duplex as the printer is told it: page 3's sides
        // simplex, the others long-edge duplex.
        std::string told, now = "1";
        const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
        for (const auto& item : reader.items()) {
            if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lS") now = item.param;
            if (item.kind == qvtest::PrintItemKind::Control && item.text == "\f") told += now;
        }
        EXPECT_EQ(told, c.sides.size() == 4 ? "1011" : "1111001111");
        if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
        EXPECT_EQ(pageMarksByInk(inkOf(hosttest::printedPages(pcl6, stream, 50))), c.sides);
    }
}

// A page scaled under N-up is scaled within its own cell: the scale moves
// no cell. Each quarter of the sheet holds its page's bar alone.
TEST_F(PageOrder, ScaledPagesUnderNupStayInTheirOwnCells) {
    const std::string pcl6 = qvtest::pclInterpreter();
    for (const char* scale : {"50", "200"}) {
        SCOPED_TRACE(scale);
        std::string pages;
        for (int n = 1; n <= 4; ++n) pages += barPage(n);
        const Outcome run = print(std::string("nup-scale") + scale, "nup 4\nscale " + std::string(scale) + "\n" + pages);
        ASSERT_EQ(run.status, 0) << run.out;
        if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
        const auto sides = inkOf(hosttest::printedPages(pcl6, stream, 50));
        ASSERT_EQ(sides.size(), 1u);
        const Ink& s = sides[0];
        const int w = s.width / 2, h = s.height / 2;
        EXPECT_EQ(marksFromInk({s.count(0, 0, w, h), s.count(w, 0, s.width, h), s.count(0, h, w, s.height),
                                s.count(w, h, s.width, s.height)}),
                  (std::vector<int>{1, 2, 3, 4}));
    }
}

// What a filter makes of the document's duplex is what every page prints
// with: no page start undoes it. PJL tells the job's duplex and binding;
// PCL 5e's ESC&l#S, where sent, says the same, and no PCL XL BeginPage
// says otherwise.
TEST_F(PageOrder, EveryPageKeepsTheDuplexAFilterGaveTheDocument) {
    // The printers and their models ("office" is the fixture's): what a
    // job asks of a printer is read from its model, not its name.
    const std::pair<const char*, const char*> printers[] = {
        {"office", "pcl5e-600"}, {"manual", "pcl5e-manual-duplex-600"}, {"xl", "pclxl-600"}};
    for (const auto& [name, model] : printers) {
        if (std::string(name) == "office") continue;
        ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create " + name + " --model " + model).status, 0);
    }
    const auto traitsOf = [&](const std::string& printer) -> const qvtest::model::Traits& {
        for (const auto& [name, model] : printers)
            if (printer == name) return qvtest::model::traitsOf(model);
        return qvtest::model::traitsOf("");
    };
    struct Case {
        const char* settings;
        const char* printer;
        const char* pjl;      // in the PJL header
        const char* command;  // the only ESC&l#S value a PCL 5e page may send
    };
    const Case cases[] = {
        {"nup 2\nduplex long\n", "office", "BINDING=SHORTEDGE", "2"},
        {"booklet on\n", "office", "BINDING=SHORTEDGE", "2"},
        {"duplex long\nmediatype Labels\n", "office", "DUPLEX=OFF", "0"},
        {"duplex long\nmanualduplex on\n", "manual", "DUPLEX=OFF", "0"},
        {"nup 2\nduplex long\n", "xl", "BINDING=SHORTEDGE", nullptr},
        {"duplex long\nmediatype Labels\n", "xl", "DUPLEX=OFF", nullptr},
        // Page 2 asks for another binding on the back of page 1: a sheet
        // keeps its front's binding, in both languages.
        {"duplex long\n", "xl", "BINDING=LONGEDGE", nullptr},
        {"duplex long\n", "office", "BINDING=LONGEDGE", "1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + ": " + c.settings);
        std::string pages;
        for (int p = 1; p <= 4; ++p)
            pages += p == 2 && std::string(c.settings) == "duplex long\n" ? "page\nduplex short\nendpage\n" : barPage(p);
        const fs::path jobFile = store.path() / ("binding" + std::to_string(n) + ".job");
        std::ofstream(jobFile) << std::string(c.settings) + pages +
                                      (traitsOf(c.printer).manualDuplex ? "duplexbreak\n" : "");
        stream = store.path() / ("binding" + std::to_string(n++) + ".prn");
        const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(stream.string()) + " --printer " + c.printer);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string text = hosttest::readFile(stream);
        EXPECT_NE(text.find(c.pjl), std::string::npos);
        if (c.command) {
            const hosttest::PrintStreamReader reader(text);
            for (const auto& item : reader.items()) {
                if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lS") {
                    EXPECT_EQ(item.param, c.command);
                }
            }
        } else {
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            const qvtest::PclXlReader xl(qvtest::pclXlPart(bytes));
            for (const qvtest::XlOperator* page : xl.find("BeginPage")) {
                EXPECT_FALSE(page->has(53)) << "a page's own DuplexPageMode";
                EXPECT_FALSE(page->has(52)) << "a page's own SimplexPageMode";
            }
        }
    }
}

TEST(PageOrderStatements, BookletAndMediaTypeStatements) {
    job::JobDescription job;
    std::string error;
    ASSERT_TRUE(job::parseJob("t", "booklet mirrored\nbookletsheets innermost\nmediatype Letterhead\npage\nendpage\n", job,
                              error))
        << error;
    const auto* booklet = std::get_if<job::DriverSetting>(&job.statements[0].body);
    ASSERT_NE(booklet, nullptr);
    EXPECT_EQ(booklet->id, 279u);
    EXPECT_EQ(booklet->value, 2);
    const auto* sheets = std::get_if<job::DriverSetting>(&job.statements[1].body);
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->id, 288u);
    EXPECT_EQ(sheets->value, 1);
    const auto* type = std::get_if<job::DriverSetting>(&job.statements[2].body);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id, 261u);
    EXPECT_TRUE(type->isText);
    EXPECT_EQ(type->text, "Letterhead");
    EXPECT_TRUE(job::isSetting(job.statements[2].body));
    EXPECT_STREQ(job::keyword(job.statements[2].body), "mediatype");
    for (const char* bad : {"mediatype \"Letter head\"\n", "mediatype Letter\\\"head\n", "mediatype\n",
                            "page\nendpage\nmediatype Plain\n", "booklet sideways\n",
                            "mediatype AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"}) {
        job::JobDescription j;
        std::string why;
        EXPECT_FALSE(job::parseJob("t", bad, j, why)) << bad;
    }
}

}  // namespace

}  // namespace qvt_page_order_test
