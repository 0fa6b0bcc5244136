// The sample job printed by the qvprint program on the default (vector-mode)
// printer: each rect and path statement of the job is found in the print
// stream as GL/2 at the place the job gives (the job's pixels are the GL/2
// user units the page set-up scales to).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "support/print_stream_reader.h"

namespace {

// The host tests' store, program runs and print stream reading.
using namespace hosttest;

// The GL/2 instructions of each page, in order (pages end with a form feed).
std::vector<std::vector<const PrintItem*>> gl2ByPage(const PrintStreamReader& reader) {
    std::vector<std::vector<const PrintItem*>> pages(1);
    for (const PrintItem& item : reader.items()) {
        if (item.kind == PrintItemKind::Control && item.text == "\f") pages.emplace_back();
        if (item.kind == PrintItemKind::Gl2) pages.back().push_back(&item);
    }
    pages.pop_back();  // after the last page's form feed
    return pages;
}

// Whether the page draws a filled rectangle of that size with the pen on
// (x, y).
bool hasFilledRectangle(const std::vector<const PrintItem*>& page, int x, int y, int width, int height) {
    // The pen on the corner (however it got there), then the fill.
    for (const PrintItem* fill : page) {
        if (fill->text == "RR" && fill->penX == x && fill->penY == y && fill->values.size() >= 2 &&
            fill->values[0] == width && fill->values[1] == height)
            return true;
    }
    return false;
}

// The points the page's polyline-encoded moves reach, in order.
std::vector<std::pair<double, double>> peEnds(const std::vector<const PrintItem*>& page) {
    std::vector<std::pair<double, double>> ends;
    for (const PrintItem* item : page)
        if (item->text == "PE")
            for (const auto& e : item->pe)
                if (!e.penSelect) ends.emplace_back(e.endX, e.endY);
    return ends;
}

bool reaches(const std::vector<std::pair<double, double>>& ends, std::vector<std::pair<double, double>> points) {
    for (std::size_t start = 0; start + points.size() <= ends.size(); ++start)
        if (std::equal(points.begin(), points.end(), ends.begin() + static_cast<std::ptrdiff_t>(start))) return true;
    return false;
}

TEST(JobVectors, TheSampleJobsRectanglesAndPathsAreGl2AtTheirPlaces) {
    Store store;
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0);
    const fs::path jobFile = fs::path(qvtest::sourceDir()) / "examples" / "quarterly-report.job";
    const fs::path out = store.path() / "sample.prn";
    const Outcome printed =
        hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " + quoted(out.string()));
    ASSERT_EQ(printed.status, 0) << printed.out;
    const PrintStreamReader reader(hosttest::readFile(out));
    const auto pages = gl2ByPage(reader);
    ASSERT_EQ(pages.size(), 3u);

    // Every rect statement of the job, page by page.
    std::string error;
    job::JobDescription job;
    ASSERT_TRUE(job::parseJob(jobFile.string(), hosttest::readFile(jobFile), job, error)) << error;
    std::size_t page = 0, rectangles = 0;
    for (const job::Statement& s : job.statements) {
        if (std::holds_alternative<job::PageEnd>(s.body)) ++page;
        if (const auto* r = std::get_if<job::Rect>(&s.body)) {
            ASSERT_LT(page, pages.size());
            EXPECT_TRUE(hasFilledRectangle(pages[page], r->x, r->y, r->width, r->height))
                << "rect on line " << s.line;
            ++rectangles;
        }
    }
    EXPECT_EQ(rectangles, 5u);

    // The lines and the filled triangle reach their points; the curve ends
    // where the job's Bezier ends.
    EXPECT_TRUE(reaches(peEnds(pages[0]), {{300, 1400}, {4500, 1400}})) << "the rule under the title";
    EXPECT_TRUE(reaches(peEnds(pages[1]), {{600, 4500}, {4200, 4500}})) << "the chart's axis";
    EXPECT_TRUE(reaches(peEnds(pages[2]), {{2000, 2000}, {2800, 2000}, {2400, 2700}})) << "the triangle";
    bool curve = false;
    for (const PrintItem* item : pages[2])
        if ((item->text == "BZ" || item->text == "BR") && item->penX == 3900 && item->penY == 1200) curve = true;
    EXPECT_TRUE(curve) << "the Bezier on page 3 ends at (3900, 1200)";
}

}  // namespace
