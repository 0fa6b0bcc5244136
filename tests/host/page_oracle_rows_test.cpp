// The page oracle's fixed rows: jobs of faults the long runs found (a
// configuration, a seed and the statements a shrunk job keeps), held
// since their mends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_rows_test {

namespace {

using namespace pageoracle;

// Faults found by the long runs, once mended: a configuration and a seed.
struct Row {
    const char* configuration;
    uint32_t seed;
    int pages;
    const char* kept = nullptr;  // the statements a shrunk job keeps (Shrunk::text), none: all
};
// Each row met faults the known list passes over while they are open: once
// mended (their lines removed there), the rows hold the mend.
const Row kRows[] = {
    // PostScript hatches see-through over a fill; PCL XL's JIS B5 on Letter;
    // slanted lines wider on PCL XL; application PostScript cut by the
    // driver's clip.
    {"stock", 1, 2},
    // PCL 5e: fills after text cut by a clip lost, the label leaking.
    {"stock", 3, 2},
    // Manual duplex: the second pass's images lost.
    {"manual duplex long", 4, 2},
    // Fit to Letter: a Legal page's image below Letter's height cut on
    // PCL XL (the sheet's area taken from the page's origin).
    {"fit Letter", 1944458288, 4},
    // The same on PostScript: a Legal page's image wholly below Letter's
    // height lost.
    {"fit Letter", 2518071092, 4},
    // Application PostScript after a clip path, cut by it on every
    // PostScript configuration.
    {"PostScript settings", 6, 2},
    // PostScript: grey images on a page printed at half its size dithered
    // at the page's size and shrunk by the printer, black and white.
    {"scale 50", 1011, 2},
    // PCL XL: the image of a landscape page centred by fit on Letter lost
    // its left column (cut to a page-sized box from the page's corner).
    {"fit Letter", 1029, 2},
    // PostScript colour raster page: application PostScript painted over
    // by the page's raster.
    {"colour raster", 6, 2},
    // PCL XL colour raster page: a page-sized box from the page's corner
    // (moved by the printable area's) cut a fill at the right edge.
    {"colour raster", 2128956796, 3},
    // PCL 5e: a pen on a page printed smaller narrowed to whole dots.
    {"scale 80", 2, 4},
    // PostScript: a grey image on a page printed larger dithered at the
    // page's size and enlarged by the printer, lighter in a thin strip.
    {"fit A4 scaled", 7257, 2},
    // Every language: a clip path with an edge nearly along a row across a
    // wide figure clipped all drawing under it away (the engine's
    // rasterizer gave the figure up).
    {"fit Letter", 8906, 1},
    // PostScript as Type 3 bitmaps: text in a face made bold by the engine,
    // then in the face as it is, printed bold again (the bold glyphs
    // reused).
    {"PostScript settings", 8544, 2},
    // PCL XL and PostScript pens on pages printed smaller, their lines'
    // edges off the printer's dots: narrowed as on the printer's own grid
    // (PostScript: a wide line along an axis a dot narrow, a pen under 2
    // dots kept as it was and inked a dot wider; PCL XL: a 3-dot pen cut
    // to the one-dot line, a dashed one of 1.7 dots inked 3 dots wide), and
    // PCL XL's pen of one unit on a page of 300 dpi (two dots) sent as its
    // one-dot line.
    {"nup 2", 7283, 4},
    {"nup 2", 7203, 3},
    {"nup 4 columns", 7268, 4},
    {"nup 6 rows-rtl", 7189, 3},
    {"300 dpi", 7120, 3},
    {"scale 50", 7046, 4},
    // The printer that prints pages as raster: a page of a smaller paper
    // printed larger lost all past its own size (the band clipped there),
    // and a booklet's page, drawn at its own size and shrunk as a bitmap,
    // lost its thin line.
    {"fit A4 scaled", 12014, 4},
    {"booklet", 14063, 4},
    // The printers that print pages as raster: a grey or coloured hatch of
    // rows or falling lines printed nothing, its one-dot lines on the
    // dither's white rows (issue 92; the job shrunk to its hatch).
    {"stock", 21000, 2, "2:0,1"},
};

class PageOracleRows : public PageOracle {
protected:
    void fixedRows(std::size_t part, std::size_t parts);
};

}  // namespace

// The fixed rows, as three tests (the host tests' shards share them out).
void PageOracleRows::fixedRows(std::size_t part, std::size_t parts) {
    Counts counts;
    Judged all_;
    for (std::size_t i = part; i < std::size(kRows); i += parts) {
        const Row& row = kRows[i];
        const Configuration* c = configurationNamed(row.configuration);
        ASSERT_NE(c, nullptr) << row.configuration;
        Judged judged = run(*c, row.seed, row.pages, counts, failureFolder(), false, row.kept);
        all_.failures.insert(all_.failures.end(), judged.failures.begin(), judged.failures.end());
        all_.coverage.add(judged.coverage);
    }
    std::printf("page oracle rows:\n%s", all_.coverage.table(false).c_str());
    EXPECT_FALSE(all_.failed()) << report(all_.failures);
}

TEST_F(PageOracleRows, FixedRows) { fixedRows(0, 3); }
TEST_F(PageOracleRows, FixedRowsSecondThird) { fixedRows(1, 3); }
TEST_F(PageOracleRows, FixedRowsLastThird) { fixedRows(2, 3); }

}  // namespace qvt_page_oracle_rows_test
