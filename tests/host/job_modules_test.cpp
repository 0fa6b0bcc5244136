// End to end for the plug-in modules' hooks in the models' chains: a
// printer whose settings name two plug-in modules (the scripted test
// module, installed twice in the store's driver folder) prints a job in
// reverse order through qvprint. Each module answers every page event
// with its text and the event's number ("M512"); the first hook sits ahead
// of the reverse-order filter, the second behind it, so all four events'
// data must stand inside each reversed page, in its place: the page-start
// events' after the page's start, the page-end events' before its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Outcome;
using hosttest::quoted;

using qvtest::model::twoTestModules;
const auto& kModuleFiles = qvtest::model::kTestModuleFiles;

// One printed page of a PCL 5e stream: its bytes and its rectangle fills.
// The job draws only rectangles (no font or image data), so a form feed
// byte is a page's end; the modules' bytes go to the printer as they are,
// in whatever mode the page is in, so they are looked for in the bytes.
struct Page {
    std::string bytes;
    std::size_t fills = 0;
};

std::vector<Page> pagesOf(const std::string& stream) {
    std::vector<Page> pages;
    std::size_t from = stream.find("\x1b" "E");
    for (std::size_t ff; from != std::string::npos && (ff = stream.find('\f', from)) != std::string::npos; from = ff + 1) {
        Page page;
        page.bytes = stream.substr(from, ff - from);
        for (std::size_t at = page.bytes.find("RR"); at != std::string::npos; at = page.bytes.find("RR", at + 2))
            ++page.fills;
        pages.push_back(page);
    }
    return pages;
}

// A page of `n` separate squares.
std::string squares(int n) {
    std::string page = "page\n";
    for (int i = 0; i < n; ++i) page += "rect " + std::to_string(300 + 500 * i) + " 300 300 300\n";
    return page + "endpage\n";
}

TEST(JobModules, TheModulesDataStandsInsideEachReversedPage) {
    const fs::path built = qvtest::testModule("driver_extension_full.so");
    if (!fs::exists(built)) GTEST_SKIP() << "the scripted test module was not built: " << built;
    hosttest::Store store;
    ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "modules", twoTestModules), "");
    fs::create_directories(store.moduleDirectory());
    for (const char* file : kModuleFiles)
        fs::copy_file(built, store.moduleDirectory() / file, fs::copy_options::overwrite_existing);

    const fs::path job = store.path() / "modules.job";
    std::ofstream(job) << "job \"Modules\"\norder reverse\n" << squares(1) << squares(2) << squares(3);
    const fs::path out = store.path() / "modules.prn";
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                          quoted(out.string()) + " --printer modules");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<Page> pages = pagesOf(hosttest::readFile(out));
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("printed page " + std::to_string(p + 1));
        // Reversed: the page of three squares first.
        EXPECT_EQ(pages[p].fills, 3 - p);
        // Both modules' answers to each event of both hooks, once. Each hook
        // puts its data next to the page's start or end, so the second
        // hook's (2048, 4096) stands nearer to it than the first's.
        const std::string& text = pages[p].bytes;
        std::vector<std::size_t> at;
        for (const char* event : {"M2048M2048", "M512M512", "M1024M1024", "M4096M4096"}) {
            at.push_back(text.find(event));
            EXPECT_NE(at.back(), std::string::npos) << event;
            if (at.back() != std::string::npos) {
                EXPECT_EQ(text.find(event, at.back() + 1), std::string::npos) << event << " once";
            }
        }
        EXPECT_LT(at[0], at[1]);
        EXPECT_LT(at[1], at[2]);
        EXPECT_LT(at[2], at[3]);
    }
}

}  // namespace
