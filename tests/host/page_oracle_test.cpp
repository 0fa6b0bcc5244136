// The page oracle's CI slice and its long run (page_oracle.h says what the
// oracle holds). The slice: the stock group, one configuration of pages
// printed as they are and one of a layout on a job seeded from the commit
// (QV_PAGE_SEED repeats one). The long run: every configuration for
// QV_PAGE_SECONDS, as tools/page-check runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_test {

using namespace pageoracle;

// The CI slice: the stock group, one configuration of pages printed as
// they are and one of a layout (the seed picks them) on a random job
// seeded from the commit.
TEST_F(PageOracle, SeededRandomJobsPrintTheSameInkEverywhere) {
    const uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    const std::vector<Configuration>& all = configurations();
    std::vector<const Configuration*> runs = {&all[0]};
    if (const char* only = std::getenv("QV_PAGE_CONFIGURATION")) {
        runs.clear();
        for (const Configuration& c : all)
            if (std::regex_search(c.name, std::regex(only))) runs.push_back(&c);
    } else {
        // One configuration of those that print pages as they are and one
        // of the layouts' (every one of them runs long, in
        // tools/page-check).
        std::vector<const Configuration*> plain, laid;
        for (const Configuration& c : all)
            if (&c != &all[0]) (c.layout ? laid : plain).push_back(&c);
        runs.push_back(plain[seed % plain.size()]);
        runs.push_back(laid[seed / 7 % laid.size()]);
    }
    Counts counts;
    Judged all_;
    // QV_PAGE_CONFIGURATION with QV_PAGE_SEED repeats a job of the long
    // run (its page count too).
    const int pages = std::getenv("QV_PAGE_CONFIGURATION") ? 2 + static_cast<int>(seed % 3) : 2;
    for (const Configuration* c : runs) {
        Judged judged = run(*c, seed, pages, counts, failureFolder());
        all_.failures.insert(all_.failures.end(), judged.failures.begin(), judged.failures.end());
        all_.coverage.add(judged.coverage);
    }
    std::printf("page oracle: seed %u (QV_PAGE_SEED)\n%s%s", seed, counts.table().c_str(),
                all_.coverage.table(false).c_str());
    EXPECT_FALSE(all_.failed()) << "seed " << seed << report(all_.failures);
}

// The long run (tools/page-check): every configuration in turn, a new
// seed each time, for QV_PAGE_SECONDS; each failing job written into
// QV_PAGE_FAILURES.
TEST_F(PageOracle, LongRun) {
    const char* seconds = std::getenv("QV_PAGE_SECONDS");
    if (!seconds) GTEST_SKIP() << "tools/page-check runs this";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    const fs::path out = failureFolder().empty() ? fs::path("page-failures") : failureFolder();
    fs::create_directories(out);
    std::vector<const Configuration*> chosen;
    for (const Configuration& c : configurations())
        if (!std::getenv("QV_PAGE_CONFIGURATION") || std::regex_search(c.name, std::regex(std::getenv("QV_PAGE_CONFIGURATION"))))
            chosen.push_back(&c);
    Counts counts;
    randomjob::Coverage coverage;
    std::size_t jobs = 0, failed = 0, known = 0;
    std::vector<Failure> unknown;
    const uint32_t first = seed;
    while (std::chrono::steady_clock::now() < end && !chosen.empty()) {
        const Configuration& c = *chosen[jobs % chosen.size()];
        const int pages = 2 + static_cast<int>(seed % 3);
        const Judged judged = run(c, seed, pages, counts, out, true);
        coverage.add(judged.coverage);
        ++jobs;
        if (judged.failed()) {
            ++failed;
            for (const Failure& f : judged.failures)
                if (!f.known) unknown.push_back(f);
            std::printf("FAILED %s seed %u:%s\n", c.name.c_str(), seed, report(judged.failures, 5).c_str());
        } else if (knownCount(judged.failures)) {
            ++known;
        }
        std::fflush(stdout);
        ++seed;
    }
    std::printf("page-check: seeds %u to %u, %zu jobs, %zu failed, %zu more met only known faults; written to %s\n%s%s",
                first, seed - 1, jobs, failed, known, out.string().c_str(), counts.table().c_str(),
                coverage.table(true).c_str());
    EXPECT_EQ(failed, 0u) << report(unknown);
}

}  // namespace qvt_page_oracle_test
