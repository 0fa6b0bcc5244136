// End to end: image statements reach the printer as PCL raster at their
// place and size, a raster printer prints whole pages as raster, and image
// files that cannot be read end the job before anything is sent. Printed
// by the PCL interpreter (where there is one), images fall where
// rectangles at the same job coordinates do, and keep their tones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/png_gray.h"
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

// The box around a page's ink (pixels darker than mid grey) and how many
// such pixels there are.
struct Ink {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    uint64_t pixels = 0;
};
Ink inkOf(const qvtest::GrayPicture& page) {
    Ink ink;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            if (page.at(x, y) >= 128) continue;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
            ++ink.pixels;
        }
    return ink;
}

// A binary PGM of width x height pixels of one grey level.
std::string flatPgm(int width, int height, uint8_t level) {
    return "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n" +
           std::string(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), static_cast<char>(level));
}

// An 8-bit PNG (grey, or RGB when `channels` is 3) of the pixels, row
// after row.
std::string png(uint32_t width, uint32_t height, int channels, const std::vector<uint8_t>& pixels) {
    return qvtest::pngFile(width, height, channels == 3, 8, pixels);
}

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
        // A sample above the file's maximum is no gray level of it: named
        // with its line, never printed as white.
        {"high.pgm", "P2\n3 2\n100\n0 50 100\n100 101 0\n", "the sample 101 on line 5 is above the file's maximum 100"},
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

// A few bytes may declare a picture of gigabytes: the declared size is
// held against the decoded-size limit before any pixel is read, by the
// same rule for every kind (the bytes of its rows as the player holds
// them: a bit, a byte or three a pixel).
TEST_F(Images, PicturesDeclaringMoreThanTheLimitAreRefusedFromTheirHeaders) {
    ASSERT_EQ(run("printer create office").status, 0);
    auto be16 = [](std::string& s, std::size_t at, uint32_t v) {
        s[at] = static_cast<char>(v >> 8);
        s[at + 1] = static_cast<char>(v);
    };
    // A sound 1 x 1 PNG whose header then claims width x height, its
    // checksum made again.
    auto claimingPng = [&](int channels, uint32_t width, uint32_t height) {
        std::string file = png(1, 1, channels, std::vector<uint8_t>(static_cast<std::size_t>(channels), 0x80));
        for (int i = 0; i < 4; ++i) {
            file[16 + i] = static_cast<char>(width >> (24 - 8 * i));
            file[20 + i] = static_cast<char>(height >> (24 - 8 * i));
        }
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + 12), 17);
        for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        return file;
    };
    // The sample JPEG with its frame header claiming width x height.
    const std::string jpeg = hosttest::readFile(hosttest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg");
    auto claimingJpeg = [&](uint32_t width, uint32_t height) {
        std::string file = jpeg;
        for (std::size_t at = 2; at + 9 < file.size(); ++at) {
            const auto marker = static_cast<uint8_t>(file[at + 1]);
            if (static_cast<uint8_t>(file[at]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
                be16(file, at + 5, height);
                be16(file, at + 7, width);
                break;
            }
        }
        return file;
    };
    const std::string tooLarge = "too large (";
    const struct {
        const char* file;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"huge.png", claimingPng(3, 30000, 30000), "too large (30000 x 30000 pixels take more than 256 MiB decoded)"},
        {"huge-grey.png", claimingPng(1, 20000, 20000), tooLarge},
        {"huge.jpg", claimingJpeg(30000, 30000), tooLarge},
        {"huge.pgm", std::string("P5 30000 30000 255\n") + std::string(100, '\x80'), tooLarge},
        {"huge-plain.pgm", "P2 20000 20000 255\n1 2 3\n", tooLarge},
        // 1 bit a pixel: 32767 x 32767 is 128 MiB, within the limit; the
        // file then lacks its pixels.
        {"wide.pbm", "P1 32767 32767\n1 0 1\n", "the pixels are cut short"},
        // Within the limit on the byte: 9000 x 9000 grey levels is 77 MiB.
        {"big.png", claimingPng(1, 9000, 9000), "damaged PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.bytes);
        write("job.job", std::string("page\nimage 0 0 file ") + c.file + "\nendpage\n");
        fs::remove(at("out.prn"));
        const Outcome printed =
            run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("out.prn").string()));
        EXPECT_NE(printed.status, 0);
        EXPECT_NE(printed.out.find(std::string("image file '") + c.file + "': " + c.reason), std::string::npos)
            << printed.out;
        EXPECT_FALSE(fs::exists(at("out.prn"))) << "nothing is sent";
    }
}

TEST_F(Images, ARasterPrinterPrintsWholePagesOfTheSampleJobAsRaster) {
    ASSERT_NO_FATAL_FAILURE(hosttest::createRasterPrinter(store));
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

// An image (bit-block transfer), a stretched image (stretched transfer)
// and a rectangle (GL/2 vectors) at the same job coordinates print at the
// same place, upright and turned; also at the imageable area's far corner.
TEST_F(Images, ImagesAndRectanglesAtTheSameJobCoordinatesPrintInTheSamePlace) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_EQ(run("printer create office").status, 0);
    write("square.pgm", flatPgm(300, 300, 0));
    write("small.pgm", flatPgm(30, 30, 0));
    struct Case {
        const char* orientation;
        int farX, farY;  // 300 dots in from the imageable area's far corner
    };
    const Case cases[] = {{"portrait", 4500, 6000}, {"landscape", 6000, 4500}};
    std::vector<Ink> firsts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string at600 = "600 1000 ", far = std::to_string(c.farX) + " " + std::to_string(c.farY) + " ";
        write("job.job", std::string("orientation ") + c.orientation + "\n" +
                             "page\nrect " + at600 + "300 300 gray 100\nrect " + far + "300 300 gray 100\nendpage\n" +
                             "page\nimage " + at600 + "file square.pgm\nimage " + far + "file square.pgm\nendpage\n" +
                             "page\nimage " + at600 + "file small.pgm size 300 300\nimage " + far +
                             "file small.pgm size 300 300\nendpage\n");
        const fs::path out = at((std::string(c.orientation) + ".prn").c_str());
        const Outcome printed = run("print " + quoted(at("job.job").string()) + " -o " + quoted(out.string()));
        ASSERT_EQ(printed.status, 0) << printed.out;
        // At 300 dpi a pixel is two of the printer's dots.
        const std::vector<qvtest::GrayPicture> pages = hosttest::printedPages(pcl6, out, 300);
        ASSERT_EQ(pages.size(), 3u);
        const Ink rects = inkOf(pages[0]);
        const uint64_t square = 150 * 150;
        EXPECT_NEAR(static_cast<double>(rects.pixels), 2.0 * square, 0.03 * square);
        for (std::size_t i = 1; i < pages.size(); ++i) {
            SCOPED_TRACE(i == 1 ? "images" : "stretched images");
            const Ink images = inkOf(pages[i]);
            EXPECT_NEAR(images.left, rects.left, 1);
            EXPECT_NEAR(images.top, rects.top, 1);
            EXPECT_NEAR(images.right, rects.right, 1);
            EXPECT_NEAR(images.bottom, rects.bottom, 1);
            EXPECT_NEAR(static_cast<double>(images.pixels), static_cast<double>(rects.pixels), 0.03 * square);
        }
        firsts.push_back(rects);
    }
    ASSERT_EQ(firsts.size(), 2u);
    // Upright, the job's pixels count from the imageable corner, a quarter
    // inch (75 pixels here) in from the sheet's.
    EXPECT_NEAR(firsts[0].left, (150 + 600) / 2, 1);
    EXPECT_NEAR(firsts[0].top, (150 + 1000) / 2, 1);
    EXPECT_NEAR(firsts[0].right, (150 + 4800) / 2, 1);
    EXPECT_NEAR(firsts[0].bottom, (150 + 6300) / 2, 1);
    // Turned, the page prints across the sheet.
    EXPECT_NE(firsts[1].left, firsts[0].left);
}

// Grey levels of an 8-bit image and the colours of a 24-bit one print in
// their tones on the monochrome printer (dithered, seen dot for dot) and on
// the colour printer.
TEST_F(Images, GreyAndColourImagesPrintInTheirTonesOnBothModels) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_EQ(run("printer create colour --model pcl5e-color-600").status, 0);
    // Five stripes of 80 pixels each.
    constexpr uint32_t kStripe = 80, kWidth = 5 * kStripe, kHeight = 160;
    const uint8_t levels[5] = {0, 64, 128, 192, 255};
    const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}};
    std::vector<uint8_t> grey, rgb;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            grey.push_back(levels[x / kStripe]);
            for (int k = 0; k < 3; ++k) rgb.push_back(colours[x / kStripe][k]);
        }
    write("grey.png", png(kWidth, kHeight, 1, grey));
    write("colour.png", png(kWidth, kHeight, 3, rgb));
    write("job.job", "page\nimage 600 600 file grey.png\nimage 600 1200 file colour.png\nendpage\n");
    // The grey each colour prints in on the monochrome printer: its
    // luminance.
    const int luminance[5] = {76, 150, 29, 128, 255};
    // "office" is of the default model, the monochrome PCL 5e one.
    for (const auto& [printer, model] : {std::pair{"office", "pcl5e-600"}, std::pair{"colour", "pcl5e-color-600"}}) {
        SCOPED_TRACE(printer);
        const bool colour = qvtest::model::traitsOf(model).colour;
        const fs::path out = at((std::string(printer) + ".prn").c_str());
        const Outcome printed = run("print " + quoted(at("job.job").string()) + " -o " + quoted(out.string()) +
                                    " --printer " + printer);
        ASSERT_EQ(printed.status, 0) << printed.out;
        const std::vector<qvtest::GrayPicture> pages = hosttest::printedPages(pcl6, out, 600, colour);
        ASSERT_EQ(pages.size(), 1u);
        const qvtest::GrayPicture& page = pages[0];
        ASSERT_FALSE(page.empty());
        // The mean of a channel over a stripe, 10 dots in from its edges;
        // the images start 150 dots further in on the sheet.
        auto stripe = [&](uint32_t top, uint32_t i, uint32_t channel) {
            double sum = 0;
            uint64_t count = 0;
            const uint32_t x0 = 750 + i * kStripe + 10, y0 = top + 10;
            for (uint32_t y = y0; y < top + kHeight - 10 && y < page.height; ++y)
                for (uint32_t x = x0; x < x0 + kStripe - 20 && x < page.width; ++x, ++count)
                    sum += page.at(x, y, page.channels == 3 ? channel : 0);
            return count ? sum / static_cast<double>(count) : -1;
        };
        for (uint32_t i = 0; i < 5; ++i) {
            SCOPED_TRACE("stripe " + std::to_string(i));
            for (uint32_t k = 0; k < page.channels; ++k) {
                EXPECT_NEAR(stripe(750, i, k), levels[i], 12) << "grey image";
                EXPECT_NEAR(stripe(1350, i, k), colour ? colours[i][k] : luminance[i], 12) << "colour image";
            }
        }
    }
}

}  // namespace
