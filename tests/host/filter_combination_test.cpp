// The page filters combined, played through the driver on pcl5e-600,
// pclxl-600 and ps-600 and rendered: the sheets come out in the order
// worked out by hand, every cell holds the page it should, and nothing a
// page draws leaves its cell. A rendered side reads as its pages in
// reading order (the squares' row gives the page's direction, so turned
// sheets read alike), each the count of its squares, "-" for a blank side
// (sheet_reader.h).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "sheet_reader.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using sheettest::kDpi;
using sheettest::markedPage;
using sheettest::readSide;
using sheettest::Side;

struct Combination {
    const char* name;
    const char* settings;
    int pages;
    const char* sides;  // the sides in order, separated by spaces
    // The sheets' long side in pixels when the paper matters (0: not
    // checked).
    int sheetHeight = 0;
};

// A4 at the rendering resolution: 297 mm.
constexpr int kA4Height = static_cast<int>(297 / 25.4 * kDpi + 0.5);

// Worked out by hand: sheet filters act on the sheets the layout filters
// made (last sheet first, each front then back; copies of whole sheets; a
// back cover of its own); a duplex document of an odd number of sides is
// padded to whole sheets where its sheets are reordered or repeated.
const Combination kCombinations[] = {
    {"reverse", "order reverse", 3, "3 2 1"},
    {"driver-copies", "copies 2\ntemperature low", 2, "1 1 2 2"},
    {"printer-copies", "copies 2", 2, "1 1 2 2"},
    {"duplex", "duplex long", 3, "1 2 3"},
    {"nup2", "nup 2", 3, "1/2 3"},
    {"nup4", "nup 4", 5, "1/2/3/4 5"},
    {"scale", "scale 50", 2, "1 2"},
    {"fit", "paper Legal\nfit A4 scaled", 2, "1 2", kA4Height},
    {"margins", "emulatemargins scaled", 2, "1 2"},
    {"booklet", "booklet on", 4, "4/1 2/3"},
    {"backcover", "backcover on", 2, "1 2 -"},
    {"letterhead", "duplex long\nmediatype Letterhead", 3, "- 3 2 1"},
    // Pairs.
    {"reverse-driver-copies", "order reverse\ncopies 2\ntemperature low", 3, "3 3 2 2 1 1"},
    {"reverse-printer-copies", "order reverse\ncopies 2", 2, "2 2 1 1"},
    {"reverse-duplex", "order reverse\nduplex long", 3, "3 - 1 2"},
    {"reverse-nup2", "order reverse\nnup 2", 5, "5 3/4 1/2"},
    {"reverse-nup4", "order reverse\nnup 4", 6, "5/6 1/2/3/4"},
    {"reverse-scale", "order reverse\nscale 50", 2, "2 1"},
    {"reverse-fit", "order reverse\npaper Legal\nfit A4 scaled", 2, "2 1", kA4Height},
    {"reverse-margins", "order reverse\nemulatemargins scaled", 2, "2 1"},
    {"reverse-booklet", "order reverse\nbooklet on", 8, "6/3 4/5 8/1 2/7"},
    {"reverse-backcover", "order reverse\nbackcover on", 2, "- 2 1"},
    {"driver-copies-duplex", "copies 2\ntemperature low\nduplex long", 3, "1 2 1 2 3 - 3 -"},
    {"driver-copies-nup4", "copies 2\ntemperature low\nnup 4", 6, "1/2/3/4 1/2/3/4 5/6 5/6"},
    {"driver-copies-booklet", "copies 2\ntemperature low\nbooklet on", 4, "4/1 2/3 4/1 2/3"},
    {"driver-copies-backcover", "copies 2\ntemperature low\nbackcover on", 2, "1 1 2 2 - -"},
    {"driver-copies-fit", "copies 2\ntemperature low\npaper Legal\nfit A4 scaled", 1, "1 1", kA4Height},
    {"printer-copies-nup4", "copies 2\nnup 4", 5, "1/2/3/4 1/2/3/4 5 5"},
    {"nup2-duplex", "nup 2\nduplex long", 5, "1/2 3/4 5"},
    {"nup4-backcover", "nup 4\nbackcover on", 5, "1/2/3/4 5 -"},
    {"nup2-scale", "nup 2\nscale 50", 3, "1/2 3"},
    {"nup2-fit", "nup 2\npaper Legal\nfit A4 scaled", 3, "1/2 3", kA4Height},
    {"nup2-margins", "nup 2\nemulatemargins scaled", 3, "1/2 3"},
    {"backcover-duplex", "backcover on\nduplex long", 3, "1 2 3 - -"},
    {"letterhead-driver-copies", "duplex long\nmediatype Letterhead\ncopies 2\ntemperature low", 3,
     "- 3 - 3 2 1 2 1"},
    {"letterhead-nup2", "duplex long\nmediatype Letterhead\nnup 2", 5, "- 5 3/4 1/2"},
    // Triples.
    {"reverse-driver-copies-nup4", "order reverse\ncopies 2\ntemperature low\nnup 4", 6,
     "5/6 5/6 1/2/3/4 1/2/3/4"},
    {"reverse-nup2-duplex", "order reverse\nnup 2\nduplex long", 5, "5 - 1/2 3/4"},
    {"reverse-backcover-duplex", "order reverse\nbackcover on\nduplex long", 3, "- - 3 - 1 2"},
    {"reverse-nup2-fit", "order reverse\nnup 2\npaper Legal\nfit A4 scaled", 3, "3 1/2", kA4Height},
    // The reversed booklet's sides reach the copies as pages gathered from
    // two page stores.
    {"reverse-driver-copies-booklet", "order reverse\ncopies 2\ntemperature low\nbooklet on", 4,
     "4/1 2/3 4/1 2/3"},
    // Sides ending in a pad blank (made from page 1's settings) are
    // printed once each.
    {"driver-copies-booklet-padded", "copies 2\ntemperature low\nbooklet on", 5, "1 2 1 2 3 4/5 3 4/5"},
};

class FilterCombination : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(printer.create({kModels, kModels + 3}), "");
        if (const std::string why = printer.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // Prints the job text on `model` through qvprint; false (and a
    // failure) when the job failed.
    bool play(const std::string& name, const std::string& text, const std::string& model, const fs::path& stream) {
        const auto run = printer.play(name, text, model, stream);
        if (run.status != 0) ADD_FAILURE() << name << " on " << model << ": " << run.out;
        return run.status == 0;
    }

    // The sides read back, as the combinations write them.
    static std::string read(const Combination& c, const std::string& model,
                            const std::vector<qvtest::GrayPicture>& pages) {
        std::string read;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (c.sheetHeight) {
                EXPECT_NEAR(static_cast<int>(std::max(pages[i].height, pages[i].width)), c.sheetHeight, 1)
                    << model << ", side " << i + 1;
            }
            const Side side = readSide(pages[i]);
            EXPECT_EQ(side.fault, "") << model << ", side " << i + 1;
            read += (read.empty() ? "" : " ") + side.pages;
        }
        return read;
    }

    static constexpr const char* kModels[] = {"pcl5e-600", "pclxl-600", "ps-600"};
    sheettest::SheetPrinter printer;
    const hosttest::Store& store = printer.store();
};

TEST_F(FilterCombination, EveryCombinationPrintsTheSheetsWorkedOutByHandInEveryLanguage) {
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        std::vector<fs::path> streams;
        std::vector<const Combination*> printed;
        for (const Combination& c : kCombinations) {
            std::string text = "job \"" + std::string(c.name) + "\"\n" + c.settings + "\n";
            for (int n = 1; n <= c.pages; ++n) text += markedPage(n);
            const fs::path stream = store.path() / (std::string(c.name) + "-" + model + ".prn");
            if (!play(c.name, text, model, stream)) continue;
            streams.push_back(stream);
            printed.push_back(&c);
        }
        std::vector<std::string> errors;
        const auto sides = printer.renderAll(model, streams, errors);
        for (std::size_t i = 0; i < printed.size(); ++i) {
            SCOPED_TRACE(printed[i]->name);
            EXPECT_EQ(errors[i], "");
            EXPECT_EQ(read(*printed[i], model, sides[i]), printed[i]->sides);
        }
    }
}

TEST_F(FilterCombination, AManualDuplexJobWithoutABreakPrintsWholeInOrder) {
    ASSERT_EQ(printer.create({"pcl5e-manual-duplex-600"}), "");
    const fs::path job = store.path() / "no-break.job";
    std::ofstream(job) << "duplex long\nmanualduplex on\n" << markedPage(2) << markedPage(3) << markedPage(4);
    const fs::path stream = store.path() / "no-break.prn";
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer pcl5e-manual-duplex-600");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> errors;
    const std::vector<qvtest::GrayPicture> pages = printer.renderAll("pcl5e-manual-duplex-600", {stream}, errors)[0];
    ASSERT_EQ(errors[0], "");
    std::string read;
    for (const auto& page : pages) {
        const Side side = readSide(page);
        read += (read.empty() ? "" : " ") + side.pages + (side.turned ? " turned" : "");
    }
    EXPECT_EQ(read, "2 3 4");
    // None of them from the manual feed (PCL source 2).
    const hosttest::PrintStreamReader reader(hosttest::readFile(stream));
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Pcl && item.text == "&lH") {
            EXPECT_NE(item.param, "2");
        }
}

TEST_F(FilterCombination, PclTextOnASheetOfMixedPapersTakesEachPagesScale) {
    // Two pages on a sheet, a Letter and a Legal page: the Legal page is
    // scaled down further, so its text is selected smaller; the A5 page of
    // the next sheet larger.
    const fs::path job = store.path() / "mixed.job";
    std::ofstream(job) << "nup 2\n";
    for (const char* paper : {"Letter", "Legal", "A5"})
        std::ofstream(job, std::ios::app) << "page\npaper " << paper << "\ntext 300 600 \"" << paper
                                          << " page\" size 24\nendpage\n";
    const fs::path stream = store.path() / "mixed.prn";
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted(stream.string()) + " --printer pcl5e-600");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string text = hosttest::readFile(stream);
    const std::regex height("\x1b\\(s1p([0-9.]+)V");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), height); it != std::sregex_iterator(); ++it)
        heights.push_back(std::stod((*it)[1].str()));
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_LT(heights[1], heights[0]);
    EXPECT_GT(heights[2], heights[0]);
}

TEST_F(FilterCombination, NupWithABookletIsRefusedWithAReason) {
    const fs::path job = store.path() / "nup-booklet.job";
    std::ofstream(job) << "nup 2\nbooklet on\n" << markedPage(1);
    const auto run = hosttest::qvprint(store.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                                       hosttest::quoted((store.path() / "out.prn").string()) + " --printer pcl5e-600");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("nup and booklet cannot be combined"), std::string::npos) << run.out;
}

TEST(FilterStatements, PairsThatCannotPrintAreRefusedWithTheOtherLine) {
    struct Bad {
        const char* job;
        const char* reason;
    };
    for (const Bad& bad : {Bad{"nup 2\nbooklet on\npage\nendpage\n", "(nup on line 1)"},
                           Bad{"booklet mirrored\nnup 4 border\npage\nendpage\n", "(booklet on line 1)"},
                           Bad{"page\nendpage\nduplexbreak\npage\nendpage\n", "page after duplexbreak (line 3)"}}) {
        job::JobDescription j;
        std::string error;
        EXPECT_FALSE(job::parseJob("t", bad.job, j, error)) << bad.job;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    }
    // One page a sheet is no N-up, and a booklet turned off no booklet.
    for (const char* good : {"nup 1\nbooklet on\npage\nendpage\n", "booklet off\nnup 2\npage\nendpage\n"}) {
        job::JobDescription j;
        std::string error;
        EXPECT_TRUE(job::parseJob("t", good, j, error)) << error;
    }
}

}  // namespace
