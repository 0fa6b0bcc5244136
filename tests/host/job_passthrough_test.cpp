// Raw printer data in a job: the passthrough statement is read where the
// format allows it, and the qvprint program hands its bytes to the driver
// with the PASSTHROUGH escape, so they reach the print stream at their
// place among the page's drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "host_test_support.h"
#include "job_description.h"
#include "support/print_stream_reader.h"

namespace {

// The host tests' store, program runs and print stream reading.
using namespace hosttest;

TEST(JobPassThrough, TheStatementIsReadInsidePagesOnly) {
    const struct {
        const char* text;
        const char* error;  // part of the message; null when the job is sound
    } cases[] = {
        {"page\npassthrough \"\\x1b&f1Y\"\nendpage\n", nullptr},
        {"page\nrect 0 0 1 1\npassthrough \"abc\"\nrect 0 0 1 1\nendpage\n", nullptr},
        {"passthrough \"abc\"\npage\nendpage\n", "passthrough outside a page"},
        {"page\npassthrough abc\nendpage\n", "must be in double quotes"},
        {"page\npassthrough \"\"\nendpage\n", "passthrough: no bytes"},
        {"page\npassthrough \"a\" \"b\"\nendpage\n", "unexpected"},
        {"page\npassthrough \"a\"\ncopies 2\nendpage\n", "after drawing"},
        {"page\ntext 0 0 \"a\\x00\"\nendpage\n", "cannot hold \\x00"},
        {"page\ntext 0 0 \"\\xff\"\nendpage\n", "not UTF-8"},
    };
    for (const auto& c : cases) {
        job::JobDescription job;
        std::string error;
        const bool ok = job::parseJob("t.job", c.text, job, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.text << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
    job::JobDescription job;
    std::string error;
    ASSERT_TRUE(job::parseJob("t.job", "page\npassthrough \"\\x1b\\x00\\xffE\"\nendpage\n", job, error)) << error;
    const auto* raw = std::get_if<job::PassThrough>(&job.statements[1].body);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->bytes, std::string("\x1b\0\xff" "E", 4));
    EXPECT_STREQ(job::keyword(job.statements[1].body), "passthrough");
    EXPECT_FALSE(job::isDrawing(job.statements[1].body));
}

TEST(JobPassThrough, RawDataReachesTheStreamAmongThePagesDrawing) {
    Store store;
    ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create office").status, 0);
    const fs::path jobFile = store.path() / "raw.job";
    {
        std::ofstream out(jobFile);
        out << "job \"Raw data\"\n"
               "page\n"
               "passthrough \"\\x1b&f7777Y\"\n"       // a PCL macro id, before the page's drawing
               "rect 100 100 50 50\n"
               "passthrough \"CO\\\"RAW-TWO\\\";\"\n"  // a GL/2 comment, between the rectangles
               "rect 300 300 50 50\n"
               "endpage\n"
               "page\n"
               "rect 10 10 5 5\n"
               "passthrough \"CO\\\"RAW-THREE\\\";\"\n"
               "endpage\n";
    }
    const fs::path printed = store.path() / "raw.prn";
    const Outcome run =
        hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " + quoted(printed.string()));
    ASSERT_EQ(run.status, 0) << run.out;
    const PrintStreamReader reader(hosttest::readFile(printed));
    EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();

    // The stream's items of interest, page by page, in order.
    std::vector<std::vector<std::string>> pages(1);
    for (const PrintItem& item : reader.items()) {
        if (item.kind == PrintItemKind::Control && item.text == "\f") pages.emplace_back();
        if (item.kind == PrintItemKind::Pcl && item.text == "&fY")
            pages.back().push_back("macro " + item.param);
        if (item.kind == PrintItemKind::Gl2 && item.text == "RR")
            pages.back().push_back("rect " + std::to_string(static_cast<int>(item.values.at(0))));
        if (item.kind == PrintItemKind::Gl2 && item.text == "CO") pages.back().push_back("comment " + item.dataText());
    }
    const std::vector<std::vector<std::string>> expected = {
        {"macro 7777", "rect 50", "comment RAW-TWO", "rect 50"},
        {"rect 5", "comment RAW-THREE"},
        {},
    };
    EXPECT_EQ(pages, expected);
}

}  // namespace
