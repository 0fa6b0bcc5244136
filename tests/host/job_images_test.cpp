// End to end: image statements reach the printer as PCL raster at their
// place and size, a raster printer prints whole pages as raster, and image
// files that cannot be read end the job before anything is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_stream_reader.h"

namespace {

using hosttest::Outcome;
using hosttest::quoted;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
namespace fs = std::filesystem;

class Images : public ::testing::Test {
protected:
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args); }
    fs::path at(const char* name) const { return store.path() / name; }
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    hosttest::Store store;
};

// A 40 x 3 plain PBM whose left half is black.
std::string checker() {
    std::string text = "P1\n40 3\n";
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 40; ++x) text += x < 20 ? "1 " : "0 ";
        text += "\n";
    }
    return text;
}

TEST_F(Images, AnImageIsARasterAtItsPlaceAndSize) {
    ASSERT_EQ(run("printer create office").status, 0);
    write("pic.pbm", checker());
    write("gray.pgm", std::string("P5 16 2 255\n") + std::string(32, '\x80'));
    write("job.job",
          "page\nimage 600 1000 file pic.pbm\nimage 1200 2000 file gray.pgm\n"
          "image 1800 3000 file pic.pbm size 80 6\nendpage\n");
    const Outcome printed = run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("out.prn").string()));
    ASSERT_EQ(printed.status, 0) << printed.out;
    const PrintStreamReader s(hosttest::readFile(at("out.prn")));
    EXPECT_TRUE(s.errors().empty());
    // Three rasters of the images' widths, the last stretched to its size.
    EXPECT_EQ(s.pclValues("*rS"), std::vector<double>({40, 16, 80}));
    EXPECT_EQ(s.count(PrintItemKind::Pcl, "*rA"), 3u);
    EXPECT_EQ(s.count(PrintItemKind::Pcl, "*rC") + s.count(PrintItemKind::Pcl, "*rB"), 3u);
    // Each starts at its place (the page frame's origin is the imageable
    // area's top left, 150 pixels down the page).
    const std::vector<double> xs = s.pclValues("*pX"), ys = s.pclValues("*pY");
    EXPECT_NE(std::find(xs.begin(), xs.end(), 600.0), xs.end());
    EXPECT_NE(std::find(ys.begin(), ys.end(), 1150.0), ys.end());
    EXPECT_NE(std::find(xs.begin(), xs.end(), 1200.0), xs.end());
    EXPECT_NE(std::find(ys.begin(), ys.end(), 2150.0), ys.end());
    EXPECT_NE(std::find(xs.begin(), xs.end(), 1800.0), xs.end());
    EXPECT_NE(std::find(ys.begin(), ys.end(), 3150.0), ys.end());
}

TEST_F(Images, DamagedImagesEndTheJobBeforeAnythingIsSent) {
    ASSERT_EQ(run("printer create office").status, 0);
    // A sound PNG header with its data cut off, and a JPEG start marker
    // followed by nothing sound.
    const std::string pngHead("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x00\x00\x00\x00", 29);
    const struct {
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cut.png", pngHead, "damaged PNG"},
        {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "damaged JPEG"},
        {"odd.pbm", "P1\n4 2\n1 0 1 0\n1 0\n", "the pixels are cut short"},
        {"text.png", "just text", "not a PBM, PGM, PNG or JPEG image"},
    };
    // A sound JPEG reads; the same cut short in its scan data does not.
    const std::string jpeg = hosttest::readFile(hosttest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    write("whole.jpg", jpeg);
    write("job.job", "page\nimage 0 0 file whole.jpg\nendpage\n");
    EXPECT_EQ(run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("out.prn").string())).status, 0);
    write("short.jpg", jpeg.substr(0, jpeg.size() - 20));
    write("job.job", "page\nimage 0 0 file short.jpg\nendpage\n");
    fs::remove(at("out.prn"));
    const Outcome cut = run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("out.prn").string()));
    EXPECT_NE(cut.status, 0);
    EXPECT_NE(cut.out.find("image file 'short.jpg': damaged JPEG"), std::string::npos) << cut.out;
    EXPECT_FALSE(fs::exists(at("out.prn")));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.bytes);
        write("job.job", std::string("page\nimage 0 0 file ") + c.file + "\nendpage\n");
        fs::remove(at("out.prn"));
        const Outcome printed =
            run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("out.prn").string()));
        EXPECT_NE(printed.status, 0);
        EXPECT_NE(printed.out.find(std::string("image file '") + c.file + "'"), std::string::npos) << printed.out;
        EXPECT_NE(printed.out.find(c.reason), std::string::npos) << printed.out;
        EXPECT_FALSE(fs::exists(at("out.prn"))) << "nothing is sent";
    }
}

TEST_F(Images, ARasterPrinterPrintsWholePagesOfTheSampleJobAsRaster) {
    std::string model = hosttest::readFile(hosttest::sourceDir() + "/tools/models/pcl5e-600.model");
    const std::string vector = "value 255 1 ";
    const std::size_t where = model.find(vector);
    ASSERT_NE(where, std::string::npos);
    model.replace(where, vector.size(), "value 255 3 ");
    std::ofstream(at("raster.model")) << model;
    fs::create_directories(at("models"));
    ASSERT_EQ(std::system((quoted(hosttest::binDir() + "/qvmodel") + " " + quoted(at("raster.model").string()) + " " +
                           quoted(at("models").string()) + " raster")
                              .c_str()),
              0);
    const Outcome created = hosttest::qvprint(store.storeOption() + " printer create r --model raster",
                                              "QV_MODELS_DIR=" + quoted(at("models").string()));
    ASSERT_EQ(created.status, 0) << created.out;
    const Outcome printed = run("print " + quoted(hosttest::sourceDir() + "/examples/quarterly-report.job") +
                                " -o " + quoted(at("r.prn").string()) + " --printer r");
    ASSERT_EQ(printed.status, 0) << printed.out;
    const PrintStreamReader s(hosttest::readFile(at("r.prn")));
    EXPECT_TRUE(s.errors().empty());
    EXPECT_EQ(s.count(PrintItemKind::Control, "\f"), 3u);
    // Every band of every page goes out as a raster of the imageable width
    // (4800 dots at 600 dpi), blank bands too: the bands stack from the
    // imageable top (150 dots down the page), each starting where the one
    // before ended, and together they are the imageable height (6300
    // rows). Letter at 600 dpi makes three bands of 2096 rows and a last
    // one of 12.
    struct Band {
        double x = -1, y = -1;
        double width = 0;
        int rows = 0;
    };
    std::vector<Band> bands;
    double x = -1, y = -1;
    bool open = false;
    for (const qvtest::PrintItem& item : s.items()) {
        if (item.kind != PrintItemKind::Pcl) continue;
        if (item.text == "*pX") x = item.values[0];
        if (item.text == "*pY") y = item.values[0];
        if (item.text == "*rS") bands.push_back(Band{x, y, item.values[0], 0});
        if (item.text == "*rA") open = true;
        if (item.text == "*bW" && open && !bands.empty()) ++bands.back().rows;
        if (item.text == "*rC") open = false;
    }
    ASSERT_EQ(bands.size(), 12u);
    EXPECT_EQ(s.count(PrintItemKind::Pcl, "*rA"), 12u);
    for (std::size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        double top = 150;
        for (std::size_t i = 0; i < 4; ++i) {
            const Band& b = bands[page * 4 + i];
            EXPECT_EQ(b.x, 0);
            EXPECT_EQ(b.y, top) << "band " << i;
            EXPECT_EQ(b.width, 4800);
            EXPECT_EQ(b.rows, i < 3 ? 2096 : 12) << "band " << i;
            top += b.rows;
        }
        EXPECT_EQ(top, 150 + 6300);
    }
}

}  // namespace
