// Streams made with the PCL XL writers, read back by the test-side reader
// and printed by the PCL interpreter (where there is one): a stream stored
// under its name, found by ExecStream and removed, image rows in the stream
// writer's run-length form, and the ternary operation text goes with for
// each binary mix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pclxl/korval.h"
#include "pclxl/xl_operators.h"
#include "support/print_bench.h"
#include "support/pclxl_images.h"
#include "support/pclxl_reader.h"
#include "support/scratch_store.h"
#include "xl_written.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_xl_interpreter_test {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace pclxl;

// Dots an inch of the jobs below, and of their renders.
constexpr uint16_t kUnits = 600;
constexpr int kRenderDpi = 50;
constexpr int kDotsAPixel = kUnits / kRenderDpi;
constexpr uint8_t kLetter = 0;

std::string errorsOf(const qvtest::PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

constexpr auto written = &qvtest::xlWritten;

// A whole job: the header line, a session at 600 dots an inch and its data
// source around what `body` writes.
Bytes job(const std::function<void(GXLStream*)>& body) {
    return written([&](GXLStream* s) {
        xlWriteStreamHeader(s, 2, 1, "", 0);
        xlBeginSession(s, kUnits, kUnits, 0, 3);
        xlOpenDataSource(s, 0, 1);
        body(s);
        xlCloseDataSource(s);
        xlEndSession(s);
    });
}

// A Letter page in grey with no pen, around what `body` draws.
void page(GXLStream* s, const std::function<void(GXLStream*)>& body) {
    xlBeginPage(s, 0, kLetter, nullptr, 0, -1);
    xlSetColorSpace(s, kColorSpaceGray);
    xlSourceNull(s, 1, 0);
    body(s);
    xlEndPage(s, 1);
}

void fill(GXLStream* s, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    xlNewPath(s);
    xlBox<int16_t>(s, op::kRectanglePath, left, top, right, bottom);
    xlPaintPath(s);
}

// The job's pages as the interpreter prints them at 50 dpi (PJL enters the
// language); none, with `error` saying why, when it fails (or is missing).
std::vector<qvtest::GrayPicture> printed(const Bytes& xl, std::string& error) {
    const std::unique_ptr<qvtest::PageRenderer> renderer = qvtest::pclRenderer();
    qvtest::ScratchStore scratch;
    const std::filesystem::path file = std::filesystem::path(scratch.path()) / "job.prn";
    {
        std::ofstream out(file, std::ios::binary);
        out << "\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n";
        out.write(reinterpret_cast<const char*>(xl.data()), static_cast<std::streamsize>(xl.size()));
        out << "\x1b%-12345X";
    }
    return renderer->render(file, kRenderDpi, error);
}

// The mean grey of the rendered pixels of the box given in dots.
double meanOf(const qvtest::GrayPicture& page, int left, int top, int right, int bottom) {
    return page.mean(static_cast<uint32_t>(left / kDotsAPixel), static_cast<uint32_t>(top / kDotsAPixel),
                     static_cast<uint32_t>(right / kDotsAPixel), static_cast<uint32_t>(bottom / kDotsAPixel));
}

}  // namespace

TEST(XlInterpreter, AStreamIsStoredUnderItsNameFoundByExecStreamAndGoneOnceRemoved) {
    const uint8_t name[] = {'B', 'o', 'x'};
    // The stored stream: a header line of its own, then a black box.
    const Bytes box = written([](GXLStream* s) {
        xlWriteStreamHeader(s, 2, 1, "", 0);
        xlSourceGray(s, 0, uint8_t{0});
        fill(s, 600, 600, 1800, 1200);
    });
    // Defined in two portions.
    const auto define = [&](GXLStream* s) {
        const uint32_t half = static_cast<uint32_t>(box.size() / 2);
        xlBeginStream(s, name, 3);
        xlReadStream(s, box.data(), half);
        xlReadStream(s, box.data() + half, static_cast<uint32_t>(box.size()) - half);
        xlEndStream(s);
    };
    // Defined, the page drawn, the stream removed.
    const Bytes removed = job([&](GXLStream* s) {
        define(s);
        page(s, [&](GXLStream* s) {
            xlSourceGray(s, 0, uint8_t{0});
            fill(s, 600, 600, 1800, 1200);
            xlRemoveStream(s, name, 3);
        });
    });
    // Run on the page.
    const Bytes run = job([&](GXLStream* s) {
        define(s);
        page(s, [&](GXLStream* s) { xlExecStream(s, name, 3); });
    });
    // Removed on one page, run on the next.
    const Bytes runAfterRemoval = job([&](GXLStream* s) {
        define(s);
        page(s, [&](GXLStream* s) { xlRemoveStream(s, name, 3); });
        page(s, [&](GXLStream* s) { xlExecStream(s, name, 3); });
    });
    for (const Bytes* xl : {&removed, &run, &runAfterRemoval}) {
        const qvtest::PclXlReader reader(*xl);
        EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);
        Bytes defined;
        for (const qvtest::XlOperator* read : reader.find("ReadStream"))
            defined.insert(defined.end(), read->data.begin(), read->data.end());
        EXPECT_EQ(defined, box);
        for (const char* op : {"BeginStream", "ExecStream", "RemoveStream"})
            for (const qvtest::XlOperator* named : reader.find(op))
                EXPECT_EQ(named->attribute(attr::kStreamName)->text(), "Box") << op;
    }

    std::string error;
    const std::vector<qvtest::GrayPicture> pages = printed(removed, error);
    if (qvtest::pclInterpreter().empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    // The interpreter takes the definition and the removal.
    ASSERT_EQ(pages.size(), 1u) << error;
    EXPECT_LT(meanOf(pages[0], 700, 700, 1700, 1100), 40);
    // ExecStream finds the stream by its name and reads it: the interpreter
    // runs only streams whose header line names the interpreter's own
    // class, which this system's header line does not, and says so.
    EXPECT_TRUE(printed(run, error).empty());
    EXPECT_NE(error.find("ExecStream"), std::string::npos) << error;
    EXPECT_EQ(error.find("StreamUndefined"), std::string::npos) << error;
    // Once removed the stream is gone.
    EXPECT_TRUE(printed(runAfterRemoval, error).empty());
    EXPECT_NE(error.find("StreamUndefined"), std::string::npos) << error;
    EXPECT_NE(error.find("ExecStream"), std::string::npos) << error;
}

TEST(XlInterpreter, ImageRowsInTheRunLengthFormPrintAsTheirPixels) {
    // Grey images 9 to 12 pixels wide: each row's run-length form ends in
    // 3, 2, 1 and no bytes of padding. A row starts with a run of black,
    // goes on in alternating greys (literals) and ends in a run of two.
    constexpr int kHeight = 4, kPixel = 60;  // a pixel 60 dots square
    const auto value = [](int x, int y, int width) -> uint8_t {
        if (x < 4) return 0;
        if (x >= width - 2) return 64;
        return (x + y) % 2 ? 255 : 128;
    };
    const int widths[] = {9, 10, 11, 12};
    const auto left = [](std::size_t image) { return static_cast<int>(300 + image * 900); };
    constexpr int kTop = 300;
    const Bytes xl = job([&](GXLStream* s) {
        page(s, [&](GXLStream* s) {
            for (std::size_t i = 0; i < std::size(widths); ++i) {
                const int width = widths[i];
                Bytes block;
                for (int y = 0; y < kHeight; ++y) {
                    Bytes row;
                    for (int x = 0; x < width; ++x) row.push_back(value(x, y, width));
                    Bytes packed(xlRunLengthCount(row.data(), static_cast<uint32_t>(row.size())));
                    ASSERT_EQ(xlRunLength(row.data(), static_cast<uint32_t>(row.size()), packed.data(), 0),
                              packed.size());
                    block.insert(block.end(), packed.begin(), packed.end());
                }
                xlSetCursor<int16_t>(s, static_cast<int16_t>(left(i)), kTop);
                xlBeginImage(s, kColorMappingDirect, 2, static_cast<uint16_t>(width), kHeight,
                             static_cast<uint16_t>(width * kPixel), kHeight * kPixel);
                xlReadImage(s, 0, kHeight, 1);
                xlDataLength(s, static_cast<uint32_t>(block.size()));
                xlRawBytes(s, block.data(), static_cast<uint32_t>(block.size()));
                xlEndImage(s);
            }
        });
    });
    const qvtest::PclXlReader reader(xl);
    EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);
    const std::vector<qvtest::XlImage> images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), std::size(widths));
    for (std::size_t i = 0; i < images.size(); ++i) {
        ASSERT_TRUE(images[i].errors.empty()) << images[i].errors.front();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < widths[i]; ++x) EXPECT_EQ(images[i].gray(x, y), value(x, y, widths[i]));
    }

    std::string error;
    const std::vector<qvtest::GrayPicture> pages = printed(xl, error);
    if (qvtest::pclInterpreter().empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_EQ(pages.size(), 1u) << error;
    for (std::size_t i = 0; i < std::size(widths); ++i) {
        SCOPED_TRACE("width " + std::to_string(widths[i]));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < widths[i]; ++x) {
                const int px = left(i) + x * kPixel, py = kTop + y * kPixel;
                EXPECT_NEAR(meanOf(pages[0], px + 12, py + 12, px + kPixel - 12, py + kPixel - 12),
                            value(x, y, widths[i]), 12)
                    << x << "," << y;
            }
    }
}

TEST(XlInterpreter, TextGoesUnderTheOperationThatPaintsItsMixAsTheEngineDoes) {
    GKorval generator;
    // Copy pen, the mix of text, paints the pen where the glyph is: S or P.
    const uint16_t expected[16] = {0xCC, 0x01, 0x02, 0x03, 0x54, 0xDD, 0x56, 0x57,
                                   0xA8, 0xA9, 0xAA, 0xAB, 0xFC, 0xFD, 0xFA, 0x33};
    for (uint16_t mix = 1; mix <= 16; ++mix) EXPECT_EQ(generator.rop2ToRop3(mix), expected[mix - 1]) << mix;
    EXPECT_EQ(generator.rop2ToRop3(17), 0xCC) << "taken modulo 16";
    EXPECT_EQ(generator.rop2ToRop3(0), 0x33) << "taken modulo 16";

    // Each mix's truth table printed: a row a mix, a cell for each pen
    // (black, white) over each page (white, black). The interpreter paints
    // a fill as it paints a glyph (the source black where the shape is); the
    // pen and page are opaque, as the generator sends them for text. The
    // engine's mix m gives, white being 1, bit (2 pen + page) of m - 1.
    struct Cell {
        int pen, page;
    };
    const Cell cells[] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const auto cellLeft = [](std::size_t c) { return static_cast<int16_t>(300 + c * 300); };
    const auto rowTop = [](uint16_t mix) { return static_cast<int16_t>(300 + (mix - 1) * 150); };
    const Bytes xl = job([&](GXLStream* s) {
        page(s, [&](GXLStream* s) {
            xlSetPatternTxMode(s, kTxOpaque);
            xlSetSourceTxMode(s, kTxOpaque);
            xlSourceGray(s, 0, uint8_t{0});
            for (uint16_t mix = 1; mix <= 16; ++mix)
                for (std::size_t c = 0; c < std::size(cells); ++c)
                    if (cells[c].page == 0)
                        fill(s, cellLeft(c), rowTop(mix), static_cast<int16_t>(cellLeft(c) + 200),
                             static_cast<int16_t>(rowTop(mix) + 100));
            for (uint16_t mix = 1; mix <= 16; ++mix) {
                xlSetROP(s, static_cast<uint8_t>(generator.rop2ToRop3(mix)));
                for (std::size_t c = 0; c < std::size(cells); ++c) {
                    xlSourceGray(s, 0, uint8_t(cells[c].pen ? 255 : 0));
                    fill(s, cellLeft(c), rowTop(mix), static_cast<int16_t>(cellLeft(c) + 200),
                         static_cast<int16_t>(rowTop(mix) + 100));
                }
            }
        });
    });
    const qvtest::PclXlReader reader(xl);
    EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);

    std::string error;
    const std::vector<qvtest::GrayPicture> pages = printed(xl, error);
    if (qvtest::pclInterpreter().empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_EQ(pages.size(), 1u) << error;
    for (uint16_t mix = 1; mix <= 16; ++mix)
        for (std::size_t c = 0; c < std::size(cells); ++c) {
            const int white = ((mix - 1) >> (2 * cells[c].pen + cells[c].page)) & 1;
            const double grey = meanOf(pages[0], cellLeft(c) + 24, rowTop(mix) + 24, cellLeft(c) + 176,
                                       rowTop(mix) + 76);
            if (white)
                EXPECT_GT(grey, 215) << "mix " << mix << ", pen " << cells[c].pen << ", page " << cells[c].page;
            else
                EXPECT_LT(grey, 40) << "mix " << mix << ", pen " << cells[c].pen << ", page " << cells[c].page;
        }
}

}  // namespace qvt_xl_interpreter_test
