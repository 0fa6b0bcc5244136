// The page oracle's CI slice and its long run (page_oracle.h says what the
// oracle holds). The slice: the stock group and a configuration of a kind
// the seed picks (sliceKinds()), on a job of a portrait and a landscape
// page seeded from the commit (QV_PAGE_SEED repeats one). The long run:
// every configuration for QV_PAGE_SECONDS, as tools/page-check runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "page_oracle.h"
#include "printer_generator.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_test {

using namespace pageoracle;

namespace {

// The kinds a slice job's every page holds whole: a fill, a hatch, a
// straight line of a pen of 2 pixels and more, a curve of a black or wide
// pen, a text line and an image, none of them application PostScript.
bool holdsEveryKind(const randomjob::Job& job) {
    return std::all_of(job.pages.begin(), job.pages.end(), [](const randomjob::Page& page) {
        const auto has = [&](Kind kind, auto fits) {
            return std::any_of(page.regions.begin(), page.regions.end(), [&](const Region& r) {
                return r.kind == kind && !r.postScriptOnly && !r.clipped && fits(r);
            });
        };
        const auto any = [](const Region&) { return true; };
        // A grey pen a few dots wide is not held (it meets the halftone's
        // cells as it runs): a page whose curves were all such pens held
        // none of them, and a slice of two pages fell under the curves'
        // floor by its job alone. A black pen or a wide one is held.
        const auto heldCurve = [](const Region& r) {
            return std::max({r.colour.r, r.colour.g, r.colour.b}) <= 25 || r.pen >= 2 * kTolerances.thinGreyPen;
        };
        return has(Kind::Fill, [](const Region& r) { return r.whole; }) && has(Kind::Hatch, any) &&
               has(Kind::Line, [](const Region& r) { return r.pen >= 2 && r.length >= 300; }) &&
               has(Kind::Curve, heldCurve) && has(Kind::Text, [](const Region& r) { return r.whole && !r.boxes; }) &&
               has(Kind::Image, [](const Region& r) { return r.whole; });
    });
}

// A job for the slice: each page holds every kind, and every printer reads
// it (PCL 5e's pages on A5 and JIS B5, which the PCL interpreter lacks,
// are not read on the stock printers: a slice of such a job read none of
// PCL 5e's pages under a layout, its text below the floor), but where the
// configuration names the papers its slice takes (its printers read them).
bool sliceJob(const Configuration& c, const randomjob::Job& job) {
    return holdsEveryKind(job) &&
           (!c.slicePapers.empty() || std::none_of(job.pages.begin(), job.pages.end(), [](const randomjob::Page& page) {
                return page.paper == "A5" || page.paper == "B5";
            }));
}

// The slice's seed: QV_PAGE_SEED, else the commit's, its remainder by the
// kinds' count the commit's number's (commits counted from the first), so
// that successive commits meet the kinds in turn.
uint32_t sliceSeed() {
    const uint32_t seed = hosttest::commitSeed("QV_PAGE_SEED");
    if (std::getenv("QV_PAGE_SEED")) return seed;
    uint32_t number = 0;
    const std::string command = "git -C " + hosttest::quoted(hosttest::sourceDir()) + " rev-list --count HEAD 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[32] = {};
        if (fgets(buffer, sizeof buffer, pipe)) number = static_cast<uint32_t>(std::strtoul(buffer, nullptr, 10));
        pclose(pipe);
    }
    const uint32_t kinds = static_cast<uint32_t>(sliceKinds().size());
    return (seed / 2) / kinds * kinds + number % kinds;
}

// The least share of each kind's regions (on each printer) the slice holds
// of those it draws (all but those a clip or an edge cuts away whole and
// application PostScript on the printers that do not take it). The
// slice's jobs of 16 seeds held at least fills 0.62, hatches 0.79, lines
// 0.66, curves 0.61 (thin grey pens are not held), text 0.81 and images
// 0.74; the floors lie about a tenth under. A reading that held fewer (a
// skip grown, a check left out) fails here first.
struct Floor {
    Kind kind;
    double share;
};
const Floor kFloors[] = {
    {Kind::Fill, 0.5}, {Kind::Hatch, 0.65}, {Kind::Line, 0.5}, {Kind::Curve, 0.45}, {Kind::Text, 0.7}, {Kind::Image, 0.6},
};

// Per kind, the regions held and those drawn, over every configuration.
std::map<Kind, std::pair<long, long>> heldAndDrawn(const randomjob::Coverage& coverage) {
    std::map<Kind, std::pair<long, long>> out;
    for (const auto& [name, tallies] : coverage.byConfiguration)
        for (int k = 0; k < randomjob::kKinds; ++k) {
            const randomjob::Coverage::Tally& t = tallies[static_cast<std::size_t>(k)];
            auto& [held, drawn] = out[static_cast<Kind>(k)];
            held += t.held;
            drawn += t.held + t.notHeldCount();
            // Not drawn there: cut away whole by a clip or the page's or
            // sheet's edge, application PostScript on another language.
            for (const randomjob::Skip away :
                 {randomjob::Skip::NothingShown, randomjob::Skip::OffTheSheet, randomjob::Skip::NotOnThisPrinter})
                if (const auto n = t.notHeld.find(away); n != t.notHeld.end()) drawn -= n->second;
        }
    return out;
}

}  // namespace

// The CI slice: the stock group (every language, mono and colour, pages as
// raster) and a configuration of the kind the seed picks (sliceKinds():
// a resolution, margins, a layout, manual duplex...), each on a job of a
// portrait page and a landscape one (of the seed's one orientation on a
// layout that takes one): each language meets each orientation, on its
// own and in the kind's configuration. The job is the first from the
// seed whose every page holds each kind of region whole, so that a fault
// of any kind in any language meets a region it shows on; and each kind's
// regions held, against those drawn, are held to a floor.
// QV_PAGE_SEED repeats a slice; with QV_PAGE_CONFIGURATION, a job of the
// long run (its page count too) on the configurations named.
TEST_F(PageOracle, SeededRandomJobsPrintTheSameInkEverywhere) {
    const uint32_t seed = sliceSeed();
    const std::vector<Configuration>& all = configurations();
    Counts counts;
    Judged all_;
    const auto add = [&](const Judged& judged) {
        all_.failures.insert(all_.failures.end(), judged.failures.begin(), judged.failures.end());
        all_.coverage.add(judged.coverage);
    };
    if (const char* only = std::getenv("QV_PAGE_CONFIGURATION")) {
        for (const Configuration& c : all)
            if (std::regex_search(c.name, std::regex(only)))
                add(run(c, seed, 2 + static_cast<int>(seed % 3), counts, failureFolder()));
        std::printf("page oracle: seed %u (QV_PAGE_SEED)\n%s%s", seed, counts.table().c_str(),
                    all_.coverage.table(false).c_str());
        EXPECT_FALSE(all_.failed()) << "seed " << seed << report(all_.failures);
        return;
    }
    const std::vector<const Configuration*> runs = {configurationNamed("stock"), &sliceConfigurationOf(seed)};
    std::string seeds;
    for (const Configuration* c : runs) {
        ASSERT_NE(c, nullptr);
        // A layout of one orientation a job turns no page in its cell: its
        // job takes the seed's.
        const std::vector<bool> orientations =
            c->layout && c->oneOrientation ? std::vector<bool>() : std::vector<bool>{false, true};
        uint32_t s = seed;
        while (s != seed + 5000 && !sliceJob(*c, jobOf(*c, s, 2, c->slicePapers, false, orientations))) ++s;
        seeds += "  " + c->name + ": seed " + std::to_string(s) + "\n";
        add(run(*c, s, 2, counts, failureFolder(), false, nullptr, orientations, c->slicePapers));
    }
    std::printf("page oracle: seed %u (QV_PAGE_SEED), kind \"%s\"\n%s%s%s", seed, sliceKindOf(seed).name.c_str(),
                seeds.c_str(), counts.table().c_str(), all_.coverage.table(false).c_str());
    EXPECT_FALSE(all_.failed()) << "seed " << seed << report(all_.failures);
    const auto shares = heldAndDrawn(all_.coverage);
    for (const Floor& floor : kFloors) {
        const auto& [held, drawn] = shares.at(floor.kind);
        EXPECT_GT(drawn, 0) << randomjob::kindName(floor.kind) << ": the slice drew none";
        const double share = drawn ? static_cast<double>(held) / drawn : 0;
        std::printf("  %s: %ld of %ld regions held (%.2f, floor %.2f)\n", randomjob::kindName(floor.kind), held, drawn,
                    share, floor.share);
        EXPECT_GE(share, floor.share) << randomjob::kindName(floor.kind) << ": " << held << " of " << drawn
                                      << " regions held";
    }
}

// The slice's kinds, listed: every configuration of the long run but the
// stock group (which every slice prints) is of one of them, and any 20
// successive seeds meet each. Cheap: nothing is printed.
TEST(PageOracleSlice, TwentySuccessiveSeedsMeetEveryKind) {
    std::vector<std::string> kinds = {
        "raster pages",
        "uneven margins",
        "papers and envelopes",
        "PostScript settings and printer memory",
        "300 dpi",
        "1200 dpi",
        "manual duplex",
        "N-up and scale",
        "fit",
        "booklet",
        "application PostScript under a layout",
        "pages turned in their cells",
        "N-up with fit",
        "emulated margins under a turning N-up",
    };
    // The printers the generator draws are no kind of the rotation: every
    // commit prints a job on its own generated printer
    // (PageOracle.GeneratedPrinterOfTheCommitPrintsTheSameInk).
    std::vector<std::string> named;
    for (const SliceKind& k : sliceKinds()) {
        named.push_back(k.name);
        EXPECT_FALSE(k.configurations.empty()) << k.name;
    }
    EXPECT_EQ(named, kinds);
    for (const Configuration& c : configurations())
        EXPECT_TRUE(!c.kind.empty() || &c == configurationNamed("stock")) << c.name << " is of no kind the slice meets";
    const uint32_t from = sliceSeed();
    std::map<std::string, std::vector<std::string>> met;
    for (uint32_t seed = from; seed != from + 20; ++seed)
        met[sliceKindOf(seed).name].push_back(std::to_string(seed) + " " + sliceConfigurationOf(seed).name);
    std::printf("the slice's kinds over seeds %u to %u:\n", from, from + 19);
    for (const std::string& kind : kinds) {
        std::string seeds;
        for (const std::string& s : met[kind]) seeds += (seeds.empty() ? "" : ", ") + s;
        std::printf("  %s: %s\n", kind.c_str(), seeds.c_str());
        EXPECT_FALSE(met[kind].empty()) << kind << ": no seed of 20 picks it";
    }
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
    // Printers drawn by the printer generator: every other job, or every
    // job (QV_PAGE_GENERATED=only), unless the configurations named leave
    // them out.
    const char* generatedMode = std::getenv("QV_PAGE_GENERATED");
    const bool onlyGenerated = generatedMode && std::string(generatedMode) == "only";
    const bool withGenerated = onlyGenerated || !std::getenv("QV_PAGE_CONFIGURATION") ||
                               std::regex_search("generated", std::regex(std::getenv("QV_PAGE_CONFIGURATION")));
    if (onlyGenerated) chosen.clear();
    printergen::Coverage printers;
    std::map<std::string, long> passedOver;
    Counts counts;
    randomjob::Coverage coverage;
    std::size_t jobs = 0, failed = 0, known = 0;
    std::vector<Failure> unknown;
    const uint32_t first = seed;
    while (std::chrono::steady_clock::now() < end && (!chosen.empty() || withGenerated)) {
        Configuration generated;
        if (withGenerated && (chosen.empty() || jobs % 2 == 1)) {
            // A printer meeting a fault being mended is passed over (and
            // counted) unless QV_PAGE_ALL holds every fault.
            const printergen::GeneratedPrinter g = printergen::generatedPrinter(seed);
            if (const char* open = printergen::openFault(g); open && !std::getenv("QV_PAGE_ALL")) {
                ++passedOver[open];
                ++seed;
                continue;
            }
            generated = printergen::generatedConfiguration(seed);
            printers.add(g);
        }
        const Configuration& c = generated.printers.empty() ? *chosen[jobs / (withGenerated ? 2 : 1) % chosen.size()] : generated;
        const int pages = 2 + static_cast<int>(seed % 3);
        const Judged judged = run(c, seed, pages, counts, out, true);
        coverage.add(judged.coverage);
        ++jobs;
        if (judged.failed()) {
            ++failed;
            for (const Failure& f : judged.failures)
                if (!f.known) unknown.push_back(f);
            std::printf("FAILED %s seed %u:%s\n", c.name.c_str(), seed, report(judged.failures, 5).c_str());
            if (!generated.printers.empty()) std::printf("  %s\n", printergen::generatedPrinter(seed).summary().c_str());
        } else if (knownCount(judged.failures)) {
            ++known;
        }
        std::fflush(stdout);
        ++seed;
    }
    std::printf("page-check: seeds %u to %u, %zu jobs, %zu failed, %zu more met only known faults; written to %s\n%s%s",
                first, seed - 1, jobs, failed, known, out.string().c_str(), counts.table().c_str(),
                coverage.table(true).c_str());
    if (printers.printers()) std::printf("%s%s", printers.table().c_str(), printergen::kNotDrawn);
    for (const auto& [fault, n] : passedOver)
        std::printf("generated printers passed over: %ld meeting a fault being mended: %s\n", n, fault.c_str());
    EXPECT_EQ(failed, 0u) << report(unknown);
}

}  // namespace qvt_page_oracle_test
