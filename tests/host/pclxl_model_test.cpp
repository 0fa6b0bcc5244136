// The sample job printed by the qvprint program on a printer of the PCL XL
// model: a PJL job that enters PCL XL, one session with one page per page
// carrying the job's paper, orientation and copies, then the PJL end of
// job. Printed by the PCL XL interpreter (where there is one), the stream
// gives the pages at their size without an error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/pclxl_reader.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"

namespace {

using namespace hosttest;

// Creates the printer "xl" itself, so each call is given a fresh Store. Returns the whole stream,
// PJL included, and stores its path in file when the caller wants to hand it to the interpreter.
// Failures are EXPECTs, because a function returning a string cannot use ASSERT.
std::string printOnPclXl(Store& store, const std::string& jobText, fs::path* file = nullptr) {
    const Outcome made = hosttest::qvprint(store.storeOption() + " printer create xl --model pclxl-600");
    EXPECT_EQ(made.status, 0) << made.out;
    const fs::path jobFile = store.path() / "job.job";
    {
        std::FILE* f = std::fopen(jobFile.string().c_str(), "wb");
        std::fwrite(jobText.data(), 1, jobText.size(), f);
        // Closing flushes the buffered text, which must be on disk before qvprint, a separate
        // program, opens the job.
        std::fclose(f);
    }
    const fs::path out = store.path() / "xl.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(out.string()) + " --printer xl");
    EXPECT_EQ(run.status, 0) << run.out;
    if (file) *file = out;
    return hosttest::readFile(out);
}

// One error to a line for the failure message; empty when the reader met none.
std::string errors(const qvtest::PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

}  // namespace

TEST(PclXlModel, TheSampleJobIsAPjlFramedPclXlSession) {
    Store store;
    const Outcome made = hosttest::qvprint(store.storeOption() + " printer create xl --model pclxl-600");
    ASSERT_EQ(made.status, 0) << made.out;
    const fs::path jobFile = fs::path(qvtest::sourceDir()) / "examples" / "quarterly-report.job";
    const fs::path out = store.path() / "sample.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(out.string()) + " --printer xl");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string stream = hosttest::readFile(out);

    const PrintStreamReader pjl(stream);
    std::vector<std::string> lines;
    // Keeps only the PJL lines, in stream order, so that lines.back() is the last PJL command of
    // the job.
    for (const PrintItem& item : pjl.items())
        if (item.kind == PrintItemKind::Pjl) lines.push_back(item.text);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "@PJL ENTER LANGUAGE=PCLXL"), lines.end());
    // rfind from position 0 can match only at the very start, so this is a prefix test: the line
    // may carry more after EOJ.
    EXPECT_EQ(lines.back().rfind("@PJL EOJ", 0), 0u) << lines.back();

    const std::vector<uint8_t> bytes(stream.begin(), stream.end());
    const qvtest::PclXlReader xl(qvtest::pclXlPart(bytes));
    EXPECT_TRUE(xl.errors().empty()) << errors(xl);
    EXPECT_EQ(xl.sessions(), 1);
    // The number of pages in the example job; the count of rendered pages at the end of this test
    // has to change with it.
    EXPECT_EQ(xl.pages(), 3);
    EXPECT_EQ(xl.protocolClass(), 2);
    EXPECT_EQ(xl.protocolRevision(), 1);
    // On BeginPage, attribute 37 holds the paper's name and 40 the orientation, 0 for portrait and
    // 1 for landscape, as the settings test below shows with both values. The presence of 37 is
    // checked fatally before its text is read.
    for (const qvtest::XlOperator* page : xl.find("BeginPage")) {
        ASSERT_TRUE(page->has(37));
        EXPECT_EQ(page->attribute(37)->text(), "LETTER");
        EXPECT_EQ(page->attribute(40)->number(), 0);
    }
    // Copies are carried by EndPage, in attribute 49; the sample is expected to print one of each
    // page.
    for (const qvtest::XlOperator* end : xl.find("EndPage")) EXPECT_EQ(end->attribute(49)->number(), 1);

    const std::string pcl6 = qvtest::pclInterpreter();
    // Comes after the stream checks on purpose: they have run by now, and a machine without the
    // interpreter leaves out only the rendering.
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const std::string log = (store.path() / "pcl6.log").string();
    const fs::path dir = store.path() / "pages";
    // The directory has to exist before the interpreter writes its numbered pictures there.
    fs::create_directories(dir);
    // %d becomes the page number, starting at 1. At 50 dpi a Letter page is 8.5 * 50 = 425 pixels
    // wide and 11 * 50 = 550 high, the sizes checked below.
    const std::string command = quoted(pcl6) + " -dNOPAUSE -sDEVICE=pnggray -r50 -o " +
                                quoted((dir / "page-%d.png").string()) + " " + quoted(out.string()) + " >" +
                                quoted(log) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << hosttest::readFile(log);
    EXPECT_EQ(hosttest::readFile(log).find("rror"), std::string::npos) << hosttest::readFile(log);
    int pages = 0;
    // Counts up from page-1.png and stops at the first number without a file, so a page missing in
    // the middle also makes the total fall short of 3.
    for (int n = 1; fs::exists(dir / ("page-" + std::to_string(n) + ".png")); ++n) {
        const qvtest::GrayPicture picture = qvtest::readGrayPng((dir / ("page-" + std::to_string(n) + ".png")).string());
        EXPECT_EQ(picture.width, 425u) << "Letter is 8.5 inches wide";
        EXPECT_EQ(picture.height, 550u) << "and 11 inches high";
        ++pages;
    }
    EXPECT_EQ(pages, 3);
}

TEST(PclXlModel, PaperOrientationAndCopiesReachThePages) {
    Store store;
    fs::path file;
    // Paper and copies stand before the first page and hold for the whole job, while the
    // orientation stands inside the second page and must change that page alone.
    const std::string stream = printOnPclXl(store,
                                            "job \"settings\"\n"
                                            "paper A4\n"
                                            "copies 2\n"
                                            "page\n"
                                            "rect 100 100 200 200 gray 50\n"
                                            "endpage\n"
                                            "page\n"
                                            "orientation landscape\n"
                                            "rect 100 100 200 200 gray 50\n"
                                            "endpage\n",
                                            &file);
    const std::vector<uint8_t> bytes(stream.begin(), stream.end());
    const qvtest::PclXlReader xl(qvtest::pclXlPart(bytes));
    EXPECT_TRUE(xl.errors().empty()) << errors(xl);
    const auto pages = xl.find("BeginPage");
    // Both pages are indexed below, so a wrong count ends the test here.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->attribute(37)->text(), "A4");
    EXPECT_EQ(pages[0]->attribute(40)->number(), 0);
    EXPECT_EQ(pages[1]->attribute(40)->number(), 1);
    // The job's two copies must be in the EndPage of both pages, not just the first.
    for (const qvtest::XlOperator* end : xl.find("EndPage")) EXPECT_EQ(end->attribute(49)->number(), 2);

    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto printed = hosttest::printedPages(pcl6, file, 50);
    // Two copies of each page, all on A4 sheets (8.27 by 11.69 inches at
    // 50 dpi); the landscape page is turned on its sheet.
    ASSERT_EQ(printed.size(), 4u);
    // 8.27 * 50 = 413.5 and 11.69 * 50 = 584.5, of which the whole part is expected. The landscape
    // page has the same width and height as the portrait one, so the sheet itself is not turned.
    for (const qvtest::GrayPicture& sheet : printed) {
        EXPECT_EQ(sheet.width, 413u);
        EXPECT_EQ(sheet.height, 584u);
    }
}

// A page's own duplex setting goes in its BeginPage, as PCL 5e sends it
// for that page; pages that keep the job's setting (given by PJL) say
// nothing of their own.
TEST(PclXlModel, APagesOwnDuplexSettingGoesInItsBeginPage) {
    constexpr int kSimplexPageMode = 52, kDuplexPageMode = 53;
    // Doubles, because they are compared directly with what number() reads from the attribute.
    constexpr double kVerticalBinding = 1, kHorizontalBinding = 0;
    struct Case {
        const char* what;
        const char* job;
        // One entry per page in order; the length of the list is also the expected number of
        // pages.
        std::vector<std::pair<int, double>> pages;  // the attribute given (0: none) and its value
    };
    // The third page of the first case checks that a page's own setting ends with that page: after
    // the long-edge page, the next one again carries neither attribute.
    const Case cases[] = {
        {"simplex job, a long-edge page",
         "job \"d\"\npage\nendpage\npage\nduplex long\nendpage\npage\nendpage\n",
         {{0, 0}, {kDuplexPageMode, kVerticalBinding}, {0, 0}}},
        {"simplex job, a short-edge page", "job \"d\"\npage\nendpage\npage\nduplex short\nendpage\n",
         {{0, 0}, {kDuplexPageMode, kHorizontalBinding}}},
        {"long-edge job, a simplex page", "job \"d\"\nduplex long\npage\nendpage\npage\nduplex off\nendpage\n",
         {{0, 0}, {kSimplexPageMode, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for every case, since printOnPclXl() creates a printer named "xl" each time.
        Store store;
        const std::string stream = printOnPclXl(store, c.job);
        const std::vector<uint8_t> bytes(stream.begin(), stream.end());
        const qvtest::PclXlReader xl(qvtest::pclXlPart(bytes));
        EXPECT_TRUE(xl.errors().empty()) << errors(xl);
        const std::vector<const qvtest::XlOperator*> pages = xl.find("BeginPage");
        ASSERT_EQ(pages.size(), c.pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const auto [id, value] = c.pages[i];
            // Comparing has() with the expected id tests absence as well as presence: with id 0
            // both attributes must be missing, and with one expected the other must not be there.
            EXPECT_EQ(pages[i]->has(kDuplexPageMode), id == kDuplexPageMode);
            EXPECT_EQ(pages[i]->has(kSimplexPageMode), id == kSimplexPageMode);
            // For id 0 the value in the table is only a filler and there is no attribute to read,
            // so nothing is compared.
            if (id) {
                EXPECT_EQ(pages[i]->attribute(id)->number(), value);
            }
        }
    }
}
