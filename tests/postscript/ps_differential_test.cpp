// The differential check between page languages: jobs of rectangles,
// paths, grey fills, PNG, PBM and JPEG images and text printed through
// qvprint on a PostScript printer (the ps-600 model) and on the PCL 5e
// printer it was made from; the PostScript pages rendered by Ghostscript,
// the PCL pages by the PCL interpreter, and the pages held against each
// other region by region: marks at the same places, in the same tones.
//
// Text on ps-600 prints in the printer's own fonts (the Liberation faces the
// PCL printer downloads stand for Helvetica, Times and Courier there), so
// its glyphs differ in shape and only their places are held against the
// PCL page. Variants of ps-600 download the Liberation faces instead: as Type 1
// or Type 42 fonts (without the printer fonts standing in for them) and as
// Type 3 fonts (text as bitmaps); their glyphs are the PCL page's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/print_bench.h"
#include "support/png_gray.h"
#include "support/ghostscript_check.h"
#include "support/ghostscript_renderer.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// Both interpreters render as the other page tests do. Greys average to
// tones a little darker or lighter where one halftone differs from the
// other: ink is what is darker than light grey.
constexpr int kRenderDpi = qvtest::kAveragedRenderDpi;
constexpr int kAveraged = qvtest::kAveragedDots;
qvtest::Tolerance tolerance() { return qvtest::averagedPageTolerance(); }

// Text in other faces than the PCL page's: ink in the same places, as far
// as glyphs of two faces of the same widths agree (the tones of a block of
// text may differ by twice as much as a drawing's).
constexpr int kFaceTones = 48;
qvtest::Tolerance faceTolerance() { return qvtest::otherFaceTolerance(tolerance()); }

// ps-600 without printer fonts standing in for the Liberation faces: they
// download as Type 1 fonts.
bool withoutStandIns(std::string& model) {
    std::string out;
    std::istringstream in(model);
    std::string line;
    bool removed = false;
    while (std::getline(in, line)) {
        if (line.find("font \"Liberation ") != std::string::npos) {
            removed = true;
            continue;
        }
        out += line + "\n";
    }
    model = out;
    return removed;
}

// The same asking for Type 42 fonts.
bool type42WithoutStandIns(std::string& model) {
    const std::string from = "value 570 1\n";
    const std::size_t at = model.find(from);
    if (at == std::string::npos || !withoutStandIns(model)) return false;
    model.replace(model.find(from), from.size(), "value 570 0\n");
    return true;
}

// ps-600 printing text as bitmaps.
bool textAsBitmaps(std::string& model) {
    const std::string from = "value 293 0 ";
    const std::size_t at = model.find(from);
    if (at == std::string::npos) return false;
    model.replace(at, from.size(), "value 293 1 ");
    return true;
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
        pcl_ = qvtest::averagedPclRenderer(kAveraged);
        for (const auto* renderer : {gs_.get(), pcl_.get()})
            if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const auto& [name, model] : {std::pair{"pcl", "pcl5e-600"}, std::pair{"ps", "ps-600"}}) {
            const qvtest::ProgramRun made = qvtest::runQvprint("--store " + shellQuoted(store_.store().string()) +
                                                               " printer create " + name + " --model " + model);
            ASSERT_EQ(made.status, 0) << made.out;
        }
        for (const auto& [name, edit] :
             {std::pair<const char*, qvtest::ModelEdit>{"ps1", withoutStandIns},
              {"ps42", type42WithoutStandIns},
              {"ps3", textAsBitmaps}}) {
            const std::string why =
                qvtest::createModelPrinter(store_.path(), store_.store(), name, edit, "ps-600");
            ASSERT_EQ(why, "") << why;
        }
        for (const char* file : {"logo.png", "checker.pbm"})
            fs::copy_file(qvtest::sourceDir() + "/examples/" + file, fs::path(store_.path()) / file);
        fs::copy_file(qvtest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg",
                      fs::path(store_.path()) / "photo.jpg");
    }

    // Where the job's PostScript pages (printed on `printer`) differ from
    // its PCL 5e pages; `stream` gets the PostScript print stream.
    std::vector<std::string> differences(const std::string& name, const std::string& text,
                                         const std::string& printer = "ps",
                                         const qvtest::Tolerance& within = tolerance(),
                                         std::string* stream = nullptr, int tonesAllowed = 24) {
        const fs::path job = fs::path(store_.path()) / (name + ".job");
        std::ofstream(job) << text;
        qvtest::PrintBench bench(store_, 1);
        const qvtest::RenderedJob ps = bench.print(job, printer, qvtest::PrintBench::renderedBy(*gs_, kRenderDpi));
        if (stream) *stream = qvtest::readWholeFile(ps.stream);
        const qvtest::RenderedJob pcl = bench.print(job, "pcl", qvtest::PrintBench::renderedBy(*pcl_, kRenderDpi));
        if (!ps.error.empty()) return {"ps: " + ps.error};
        if (!pcl.error.empty()) return {"pcl: " + pcl.error};
        std::vector<std::string> found = qvtest::comparePages(pcl.pages, ps.pages, within);
        for (const std::string& d : tonesApart(pcl.pages, ps.pages, 32, tonesAllowed)) found.push_back(d);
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

// The whole sample job: its text in Liberation Sans and Liberation Mono prints
// in the printer's Helvetica and Courier where the PCL 5e soft fonts print
// it, and, downloaded as Type 1 and as Type 42 fonts, alike.
TEST_F(PageLanguages, TheSampleJobPrintsAlikeWithItsText) {
    const std::string sample = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/quarterly-report.job");
    ASSERT_FALSE(sample.empty());
    std::string stream;
    expectAlike(differences("sample-text", sample, "ps", faceTolerance(), &stream, kFaceTones));
    EXPECT_EQ(stream.find("fontstring"), std::string::npos) << "a font was downloaded";
    EXPECT_NE(stream.find("(Helvetica000) DF"), std::string::npos);
    expectAlike(differences("sample-text", sample, "ps1", tolerance(), &stream));
    EXPECT_NE(stream.find("eexec"), std::string::npos);
    expectAlike(differences("sample-text", sample, "ps42", tolerance(), &stream));
    EXPECT_NE(stream.find("/fontstring"), std::string::npos);
}

// Text in sizes, with Latin-1 letters and the Euro sign, and the same font
// again on a later page: in the printer's fonts (nothing downloaded), as
// Type 1, Type 42 and Type 3 fonts.
TEST_F(PageLanguages, TextRunsPrintAlike) {
    const std::string job =
        "job \"Text\"\npage\n"
        "text 300 400 \"Grüße, Señor: 12,50 \u20ac\" font \"Helvetica\" size 24\n"
        "text 300 900 \"Courier at ten points\" font \"Courier\" size 10\n"
        "text 300 1400 \"ÀÉÎÕÜ àéîõü ÿ ß\" font \"Helvetica\" size 48\n"
        "text 300 1900 \"Times, Łódź\" font \"Times\" size 30\n"
        "endpage\npage\n"
        "text 300 400 \"Second page, same face\" font \"Helvetica\" size 24\n"
        "endpage\n";
    std::string stream;
    expectAlike(differences("text", job, "ps", faceTolerance(), &stream, kFaceTones));
    for (const char* download : {"fontstring", "DefineNewFont /F"})
        EXPECT_EQ(stream.find(download), std::string::npos) << download;
    for (const char* selected : {"(Helvetica000) DF", "(Courier000) DF", "(Times-Roman001) DF", "mappings 0 [", "mappings 1 ["})
        EXPECT_NE(stream.find(selected), std::string::npos) << selected;
    expectAlike(differences("text", job, "ps1", tolerance(), &stream));
    EXPECT_NE(stream.find("eexec"), std::string::npos);
    expectAlike(differences("text", job, "ps42", tolerance(), &stream));
    EXPECT_NE(stream.find("/fontstring"), std::string::npos);
    expectAlike(differences("text", job, "ps3", tolerance(), &stream));
    EXPECT_NE(stream.find("] AddImg"), std::string::npos);
}

// The fonts example: its Latin lines in the printer's fonts, re-encoded for
// Windows Latin 1 and Central Europe, its Greek line and its condensed face
// downloaded, all where the PCL 5e page prints them.
TEST_F(PageLanguages, TheFontsExamplePrintsAlike) {
    const std::string job = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/postscript-fonts.job");
    ASSERT_FALSE(job.empty());
    std::string stream;
    expectAlike(differences("fonts", job, "ps", faceTolerance(), &stream, kFaceTones));
    for (const char* expected : {"(Helvetica000) DF", "(Times-Roman000) DF", "(Courier000) DF",
                                 "(Helvetica001) DF", "mappings 1 [", "eexec"})
        EXPECT_NE(stream.find(expected), std::string::npos) << expected;
}

// Two Type 42 fonts that the printer's memory (1 MiB, the model's device
// memory setting) cannot hold together: each evicts the other, and the
// first prints again on the third page after it is sent again.
TEST_F(PageLanguages, AFontEvictedForRoomPrintsAgainAfterItIsSentAgain) {
    const std::string why = qvtest::createModelPrinter(
        store_.path(), store_.store(), "psmem",
        [](std::string& model) {
            const std::string from = "value 307 800";
            const std::size_t at = model.find(from);
            if (at == std::string::npos || !type42WithoutStandIns(model)) return false;
            model.replace(model.find(from), from.size(), "value 307 100");
            return true;
        },
        "ps-600");
    ASSERT_EQ(why, "") << why;
    const std::string job =
        "job \"Eviction\"\npage\n"
        "text 300 400 \"Sans on the first page\" font \"DejaVu Sans\" size 24\n"
        "endpage\npage\n"
        "text 300 400 \"Bold on the second page\" font \"DejaVu Sans Bold\" size 24\n"
        "endpage\npage\n"
        "text 300 400 \"Sans again on the third\" font \"DejaVu Sans\" size 24\n"
        "endpage\n";
    std::string stream;
    expectAlike(differences("evicted", job, "psmem", tolerance(), &stream));
    const std::size_t first = stream.find("/fontstring001 [");
    const std::size_t deleted = stream.find("/F001000 undefinefont");
    const std::size_t again = stream.find("/fontstring001 [", first + 1);
    ASSERT_NE(again, std::string::npos) << "the first font was not sent again";
    EXPECT_LT(first, deleted);
    EXPECT_LT(deleted, again);
    EXPECT_LT(stream.find("%%Page: 3 3"), again);
}
