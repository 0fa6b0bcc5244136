// Jobs asking for the driver's page filters, played through qvprint on a
// pcl5e-600 printer: reverse order and the driver's own copies, each page
// told by a black square at a place of its own in the rendered pages; the
// temporary folder holds no spool file after a job, an abort or a failed
// job.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "job_devmode.h"
#include "support/png_gray.h"

#include <gtest/gtest.h>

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
    if (pcl6.empty()) GTEST_SKIP() << "no PCL interpreter (tools/pcl6 of the shared folder) on this machine";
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
    if (pcl6.empty()) GTEST_SKIP() << "no PCL interpreter (tools/pcl6 of the shared folder) on this machine";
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

}  // namespace
