// End to end for the models' reducing filter: a page whose later solid
// fills hide earlier ones, printed through qvprint on the default model and
// on the same model without the reducing filter. The printer gets fewer
// fills and prints the same pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_test_support.h"
#include "support/print_bench.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Outcome;
using hosttest::quoted;
using hosttest::Store;

// The model's chain without its reducing filter.
bool withoutReducing(std::string& model) {
    const std::string line = "filter \"GReducingFilter\"\n";
    const std::size_t at = model.find(line);
    if (at == std::string::npos) return false;
    model.erase(at, line.size());
    return true;
}

class PageFills : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome made = hosttest::qvprint(store.storeOption() + " printer create reducing");
        ASSERT_EQ(made.status, 0) << made.out;
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "plain", withoutReducing), "");
    }
    fs::path print(const std::string& job, const std::string& printer) {
        const fs::path jobFile = store.path() / "fills.job";
        std::ofstream(jobFile) << job;
        const fs::path stream = store.path() / (printer + ".prn");
        const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                              quoted(stream.string()) + " --printer " + printer);
        EXPECT_EQ(run.status, 0) << run.out;
        return stream;
    }
    static std::size_t fills(const fs::path& stream) {
        return hosttest::PrintStreamReader(hosttest::readFile(stream)).count(qvtest::PrintItemKind::Gl2, "RR");
    }

    // The two streams print the same pixels, and the box (in 600-dpi pixels)
    // holds ink.
    static void expectSamePixels(const fs::path& plain, const fs::path& reduced, int left, int top, int right,
                                 int bottom) {
        const auto renderer = qvtest::pclRenderer();
        if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
        std::string error;
        const auto a = renderer->render(plain, 600, error);
        ASSERT_EQ(error, "");
        const auto b = renderer->render(reduced, 600, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(a[0].width, b[0].width);
        ASSERT_EQ(a[0].height, b[0].height);
        EXPECT_TRUE(a[0].pixels == b[0].pixels) << "the same pixels, dot for dot";
        // Not a blank page: the fills are there.
        EXPECT_LT(b[0].mean(left, top, right, bottom), 200.0);
    }

    Store store;
};

TEST_F(PageFills, HiddenFillsAreNotSentAndThePagePrintsTheSame) {
    // A background painted three times over, table cells of which the
    // middle one is painted again lighter, a highlight painted over by a
    // larger white box, a rule that a later fill covers in part, and after
    // some text a square painted twice.
    const std::string job =
        "job \"Fills\"\n"
        "page\n"
        "rect 300 300 3000 500 gray 10\n"
        "rect 300 300 3000 500 gray 20\n"
        "rect 300 300 3000 500 gray 5\n"
        "rect 400 1000 800 300 gray 50\n"
        "rect 1200 1000 800 300 gray 50\n"
        "rect 2000 1000 800 300 gray 50\n"
        "rect 1200 1000 800 300 gray 25\n"
        "rect 500 1500 1000 200\n"
        "rect 450 1450 1100 300 gray 0\n"
        "rect 300 2100 3000 60\n"
        "rect 1000 2000 600 300 gray 75\n"
        "text 400 2700 \"after the fills\"\n"
        "rect 300 3000 1000 1000 gray 30\n"
        "rect 300 3000 1000 1000 gray 60\n"
        "endpage\n";
    const fs::path reduced = print(job, "reducing");
    const fs::path plain = print(job, "plain");
    EXPECT_EQ(fills(plain), 13u) << "every rect statement is a fill without the reducing filter";
    // The background once, the three cells (the middle one once), the
    // white box alone, the rule kept whole under the later fill (cut in
    // two it would send one fill more) and that fill, and the square once.
    EXPECT_EQ(fills(reduced), 8u);
    expectSamePixels(plain, reduced, 400, 3100, 1200, 3900);
}

TEST_F(PageFills, ATableOverItsBackgroundSendsNoMoreFillsThanItDraws) {
    // A shaded background and a grid of white cells inside it: cutting the
    // background around every cell would send several fills for each. (The
    // pixels the filter's output paints are held against the input's in
    // the filter's own tests.)
    std::string job = "job \"Table\"\npage\nrect 300 300 2700 1900 gray 60\n";
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 5; ++column)
            job += "rect " + std::to_string(400 + 500 * column) + " " + std::to_string(400 + 400 * row) +
                   " 450 350 gray 0\n";
    job += "endpage\n";
    const fs::path reduced = print(job, "reducing");
    const fs::path plain = print(job, "plain");
    EXPECT_EQ(fills(plain), 21u);
    EXPECT_EQ(fills(reduced), 21u);
    EXPECT_LE(std::filesystem::file_size(reduced), std::filesystem::file_size(plain));
}

}  // namespace
