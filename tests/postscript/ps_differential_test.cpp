// The differential check between page languages: jobs of rectangles,
// paths, grey fills and PNG, PBM and JPEG images printed through qvprint on
// a PostScript printer (the ps-600 model) and on the PCL 5e printer it was
// made from; the PostScript pages rendered by Ghostscript, the PCL pages by
// the PCL interpreter, and the pages held against each other region by
// region: marks at the same places, in the same tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/differential_check.h"
#include "support/png_gray.h"
#include "support/ghostscript_check.h"
#include "support/ghostscript_renderer.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// Both interpreters render at the printers' 600 dpi and average every 6 x 6
// dots into one pixel, so that halftoned greys compare as greys.
constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;

std::unique_ptr<qvtest::PageRenderer> pclRenderer() {
    const std::string pcl6 = qvtest::pclInterpreter();
    return std::make_unique<qvtest::CommandRenderer>(
        "pcl6 averaged", pcl6, "-dNOPAUSE -sDEVICE=pnggray -dDownScaleFactor=" + std::to_string(kAveraged),
        pcl6.empty() ? "no PCL interpreter (tools/pcl6 of the shared folder) on this machine" : "");
}

// Greys average to tones a little darker or lighter where one halftone
// differs from the other: ink is what is darker than light grey.
qvtest::Tolerance tolerance() {
    qvtest::Tolerance t;
    t.inkLevel = 235;
    t.region = 16;
    t.reach = 1;
    return t;
}

// A job text without its text statements (text on PostScript printers
// comes with the font download).
std::string withoutText(const std::string& job) {
    std::istringstream in(job);
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind("text ", 0) != 0) out += line + "\n";
    return out;
}

// Blocks of the pages whose mean grey differs by more than `apart`: the
// same marks in other tones.
std::vector<std::string> tonesApart(const std::vector<qvtest::GrayPicture>& a,
                                    const std::vector<qvtest::GrayPicture>& b, int block = 32, int apart = 24) {
    std::vector<std::string> found;
    if (a.size() != b.size()) return {"page counts differ"};
    for (size_t n = 0; n < a.size(); ++n) {
        const uint32_t w = std::min(a[n].width, b[n].width), h = std::min(a[n].height, b[n].height);
        for (uint32_t top = 0; top + block <= h; top += block)
            for (uint32_t left = 0; left + block <= w; left += block) {
                long sa = 0, sb = 0;
                for (uint32_t y = top; y < top + block; ++y)
                    for (uint32_t x = left; x < left + block; ++x) {
                        sa += a[n].at(x, y);
                        sb += b[n].at(x, y);
                    }
                const long ma = sa / (block * block), mb = sb / (block * block);
                if (std::labs(ma - mb) > apart && found.size() < 12)
                    found.push_back("page " + std::to_string(n + 1) + ": block at " + std::to_string(left) + "," +
                                    std::to_string(top) + ": grey " + std::to_string(ma) + " against " +
                                    std::to_string(mb));
            }
    }
    return found;
}

class PageLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        gs_ = std::make_unique<qvtest::GhostscriptRenderer>(kAveraged);
        pcl_ = pclRenderer();
        for (const auto* renderer : {gs_.get(), pcl_.get()})
            if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const auto& [name, model] : {std::pair{"pcl", "pcl5e-600"}, std::pair{"ps", "ps-600"}}) {
            const qvtest::ProgramRun made = qvtest::runQvprint("--store " + shellQuoted(store_.store().string()) +
                                                               " printer create " + name + " --model " + model);
            ASSERT_EQ(made.status, 0) << made.out;
        }
        for (const char* file : {"logo.png", "checker.pbm"})
            fs::copy_file(qvtest::sourceDir() + "/examples/" + file, fs::path(store_.path()) / file);
        fs::copy_file(qvtest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg",
                      fs::path(store_.path()) / "photo.jpg");
    }

    // Where the job's PostScript pages differ from its PCL 5e pages.
    std::vector<std::string> differences(const std::string& name, const std::string& text) {
        const fs::path job = fs::path(store_.path()) / (name + ".job");
        std::ofstream(job) << text;
        const qvtest::DifferentialCheck onPs(store_.path(), store_.store(), *gs_, kRenderDpi);
        const qvtest::DifferentialCheck onPcl(store_.path(), store_.store(), *pcl_, kRenderDpi);
        const qvtest::RenderedJob ps = onPs.print(job.string(), "ps");
        const qvtest::RenderedJob pcl = onPcl.print(job.string(), "pcl");
        if (!ps.error.empty()) return {"ps: " + ps.error};
        if (!pcl.error.empty()) return {"pcl: " + pcl.error};
        std::vector<std::string> found = qvtest::comparePages(pcl.pages, ps.pages, tolerance());
        for (const std::string& d : tonesApart(pcl.pages, ps.pages)) found.push_back(d);
        return found;
    }

    static void expectAlike(const std::vector<std::string>& found) {
        std::string all;
        for (const std::string& d : found) all += d + "\n";
        EXPECT_TRUE(found.empty()) << all;
    }

    qvtest::ScratchStore store_{"printers"};
    std::unique_ptr<qvtest::PageRenderer> gs_, pcl_;
};

}  // namespace

TEST_F(PageLanguages, RectanglesPathsGreyFillsAndImagesPrintAlike) {
    expectAlike(differences("shapes",
                            "job \"Shapes\"\npage\n"
                            "rect 300 300 4200 300 gray 20\n"
                            "rect 300 800 900 900\n"
                            "rect 1400 800 900 900 gray 60\n"
                            "rect 2500 800 900 900 gray 30\n"
                            "path move 300 2000 line 4500 2000 stroke width 12\n"
                            "path move 300 2300 bezier 1500 2000 2700 2600 3900 2300 stroke width 20\n"
                            "path move 700 2700 line 1000 3600 line 250 3050 line 1150 3050 line 400 3600 close fill "
                            "gray 60\n"
                            "path move 2000 2700 line 2800 2700 line 2400 3400 close fill gray 50\n"
                            "image 300 3900 file logo.png\n"
                            "image 1300 3900 file checker.pbm\n"
                            "image 2000 3900 file photo.jpg size 1200 900\n"
                            "image 300 4600 file logo.png size 1200 600\n"
                            "endpage\n"));
}

// The sample job without its text: the drawings alone.
TEST_F(PageLanguages, TheSampleJobPrintsAlikeButForItsText) {
    const std::string sample = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/quarterly-report.job");
    ASSERT_FALSE(sample.empty());
    expectAlike(differences("sample", withoutText(sample)));
}

// The whole sample job: its text in DejaVu Sans and DejaVu Sans Mono goes
// out as Type 42 fonts and prints where the PCL 5e soft fonts print it.
TEST_F(PageLanguages, TheSampleJobPrintsAlikeWithItsText) {
    const std::string sample = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/quarterly-report.job");
    ASSERT_FALSE(sample.empty());
    expectAlike(differences("sample-text", sample));
}

// Text in sizes, with Latin-1 letters and the Euro sign (a glyph past the
// first sub-font), and the same font again on a later page.
TEST_F(PageLanguages, TextRunsPrintAlike) {
    expectAlike(differences("text",
                            "job \"Text\"\npage\n"
                            "text 300 400 \"Grüße, Señor: 12,50 \u20ac\" font \"Helvetica\" size 24\n"
                            "text 300 900 \"Courier at ten points\" font \"Courier\" size 10\n"
                            "text 300 1400 \"ÀÉÎÕÜ àéîõü ÿ ß\" font \"Helvetica\" size 48\n"
                            "endpage\npage\n"
                            "text 300 400 \"Second page, same face\" font \"Helvetica\" size 24\n"
                            "endpage\n"));
}
