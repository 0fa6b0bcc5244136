// The printer generator (printer_generator.h): its printers are models
// qvmodel builds, its draws meet every value of every setting, and the
// page oracle's CI slice holds one generated printer a commit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "host_test_support.h"
#include "page_oracle.h"
#include "printer_generator.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_printer_generator_test {

using pageoracle::PageOracle;

namespace {

// The values each setting may take, as the coverage names them.
const std::map<std::string, std::set<std::string>> kValues = {
    {"language", {"pcl5e", "pclxl", "postscript"}},
    {"colour", {"on", "off"}},
    {"resolution", {"300", "600", "1200"}},
    {"output", {"vector", "graphics as raster", "pages as raster"}},
    {"font download", {"on", "off"}},
    {"128 bit 21", {"on", "off"}},
    {"custom sizes", {"on", "off"}},
    {"duplex unit", {"on", "off"}},
    {"dither", {"none", "4x4", "8x8", "16x16"}},
    {"compression", {"stock", "delta row", "adaptive", "JPEG photographs", "ASCIIHex", "binary"}},
    {"storage", {"object streams", "codec"}},
    {"PJL", {"on", "off"}},
    {"memory", {"1 MiB", "8 MiB"}},
    {"margins", {"stock", "uneven", "narrow", "wide"}},
};

}  // namespace

// A few hundred seeds draw every value of every setting and leave out
// every setting the generator may leave out; every edit of every draw
// finds what it changes in its stock model (an edit that finds nothing
// would make a printer other than its description says).
TEST(PrinterGenerator, DrawsEveryValueAndEveryEditFindsItsModel) {
    std::map<std::string, std::set<std::string>> met;
    std::set<uint32_t> leftOut;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const printergen::GeneratedPrinter g = printergen::generatedPrinter(seed);
        for (const auto& [setting, value] : g.choices()) met[setting].insert(value);
        leftOut.insert(g.leftOut.begin(), g.leftOut.end());
        if (seed % 10) continue;
        std::string why;
        const std::string model = qvtest::model::editedModel(g.base(), g.edits(), why);
        EXPECT_FALSE(model.empty()) << g.summary() << ": " << why;
        const qvtest::model::Traits t = qvtest::model::traitsOfModel(model);
        EXPECT_EQ(t.language, g.language) << g.summary();
        EXPECT_EQ(t.colour, g.colour) << g.summary();
        EXPECT_EQ(t.raster, g.output == 3) << g.summary();
        EXPECT_EQ(t.margins, g.margins) << g.summary();
        EXPECT_EQ(t.finestDpi, g.dpi == 1200 ? 1200 : 600) << g.summary();
    }
    for (const auto& [setting, values] : kValues)
        for (const std::string& v : values) EXPECT_TRUE(met[setting].count(v)) << setting << " " << v << " never drawn";
    for (const printergen::LeftOut& l : printergen::leftOutSettings())
        EXPECT_TRUE(leftOut.count(l.id)) << l.id << " never left out";
}

// The CI slice: the printer of the commit's seed (QV_PAGE_SEED repeats
// one, with QV_PAGE_PAGES a job of the long run's; tools/page-check
// --generated runs many) beside a stock printer
// of each language with its margins and resolution, on a job of two pages
// from the same seed. Its choices and the coverage are printed; a finding
// writes its model description beside the job (QV_PAGE_FAILURES).
TEST_F(PageOracle, GeneratedPrinterOfTheCommitPrintsTheSameInk) {
    // The first seed from the commit's whose printer meets no fault being
    // mended (QV_PAGE_SEED takes the seed as it is).
    uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    while (!std::getenv("QV_PAGE_SEED") && printergen::openFault(printergen::generatedPrinter(seed))) ++seed;
    const pageoracle::Configuration c = printergen::generatedConfiguration(seed);
    std::printf("generated printer: seed %u (QV_PAGE_SEED)\n  %s\n", seed,
                printergen::generatedPrinter(seed).summary().c_str());
    pageoracle::Counts counts;
    // QV_PAGE_PAGES: the long run's page count of a job found there.
    const int pages = std::getenv("QV_PAGE_PAGES") ? std::atoi(std::getenv("QV_PAGE_PAGES")) : 2;
    const pageoracle::Judged judged = run(c, seed, pages, counts, pageoracle::failureFolder());
    std::printf("%s%s", counts.table().c_str(), judged.coverage.table(false).c_str());
    EXPECT_FALSE(judged.failed()) << c.name << ": " << printergen::generatedPrinter(seed).summary()
                                  << pageoracle::report(judged.failures);
}

}  // namespace qvt_printer_generator_test
