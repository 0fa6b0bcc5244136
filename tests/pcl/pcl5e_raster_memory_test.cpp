// Raster drawing with the engine's allocation failing at the Nth
// allocation, N over every allocation the drawing makes: the drawing either
// absorbs the failure and sends the whole raster, or answers the
// out-of-memory status having sent a beginning of it. Never other rows
// (undithered, uncomplemented, inverted) or none at all with success.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_composite.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/lzw_codec.h"
#include "graphics/palette_table.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"
#include "pcl5e_test_support.h"
#include "runtime/heap.h"

namespace {

// A generator on a started Letter page at 600 dpi, with a 4 by 4 dither
// matrix, in the given colour mode.
struct RasterRig {
    explicit RasterRig(int32_t colorMode) {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        pcl5etest::configureGenerator(g, {}, false);
        pcl5etest::startLetterPage(g, channel);
        matrix = pcl5etest::rampMatrix();
        pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
        pcl::pcl5eMembers(g).colorMode = colorMode;
        g.flushStream();
        from = channel.bytes().size();
    }
    // The bytes sent since the set-up (what a job abort would flush).
    std::string sent() {
        g.flushStream();
        const auto& bytes = channel.bytes();
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    }

    pcl5etest::RecordingChannel channel;
    GPcl5e g;
    std::unique_ptr<GDitherMatrix> matrix;
    std::size_t from = 0;
};

std::vector<uint8_t> levels(int width, int height, int channels) {
    std::vector<uint8_t> data;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * channels; ++x) data.push_back(static_cast<uint8_t>((x * 7 + y * 31) & 0xFF));
        while (data.size() % 4) data.push_back(0);  // rows of four-byte multiples
    }
    return data;
}

// Rows of four-byte multiples, as `levels` makes them.
GBitmap plainBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height, uint8_t bits,
                    GPaletteTable* palette) {
    return pcl5etest::copiedBitmap(data, width, height, bits, palette, 4);
}

GBitmap compressedBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height, uint8_t bits) {
    std::vector<uint8_t> stream(data.size() * 2 + 64);
    std::size_t written = 0;
    GLzwCodec codec;
    EXPECT_EQ(codec.compress(data.data(), data.size(), stream.data(), stream.size(), written), 1);
    auto* packed = static_cast<uint8_t*>(runtime::malloc(written + 4));
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<uint8_t>(data.size() >> (8 * i));
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(written), packed + 4);
    return GBitmap(1, packed, static_cast<uint32_t>(written + 4), 4, 0, 0, width, height, bits, 1,
                   graphics::kColorOrderRGB, graphics::kCompressionLzw, nullptr, 0);
}

GPaletteTable* fourColours() {
    auto* table = new GPaletteTable(nullptr, 0);
    const uint8_t v[4][3] = {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {250, 250, 250}};
    for (const auto& c : v) table->append(GRGBColor(c[0], c[1], c[2], graphics::kOpaque));
    return table;
}

TEST(RasterMemory, AnAllocationFailingAnywhereFailsTheDrawingOrLeavesItWhole) {
    const int16_t w = 24, h = 6;
    struct Case {
        const char* name;
        int32_t colorMode;
        GBitmap bitmap;
        GRect16 destination;
    };
    const Case cases[] = {
        // Grey levels without a palette: the monochrome path lends them 256
        // greys before dithering; the grey path downloads them.
        {"grey levels, monochrome", pcl::kColorModeMonochrome, plainBitmap(levels(w, h, 1), w, h, 8, nullptr),
         GRect16{600, 600, 600 + w, 600 + h}},
        {"grey levels, grey", pcl::kColorModeGray, plainBitmap(levels(w, h, 1), w, h, 8, nullptr),
         GRect16{600, 600, 600 + w, 600 + h}},
        // A palette the monochrome path complements; enlarged, so that the
        // scale stage holds rows.
        {"indexed, monochrome, enlarged", pcl::kColorModeMonochrome,
         plainBitmap(levels(w, h, 1), w, h, 8, fourColours()), GRect16{600, 600, 600 + 2 * w, 600 + 3 * h}},
        {"compressed colour", pcl::kColorModeColor, compressedBitmap(levels(w, h, 3), w, h, 24),
         GRect16{600, 600, 600 + w, 600 + h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bitmap.isNull());
        pcl::GPcl5eRaster raster;
        raster.bitmap = c.bitmap;
        raster.source = GRect16{0, 0, w, h};
        raster.destination = c.destination;

        std::string whole;
        uint64_t count = 0;
        {
            RasterRig rig(c.colorMode);
            const uint64_t before = QVEng_AllocationCalls();
            ASSERT_EQ(pcl::pcl5eDrawRaster(rig.g, raster), 0);
            count = QVEng_AllocationCalls() - before;
            whole = rig.sent();
        }
        ASSERT_GT(count, 0u);
        ASSERT_NE(whole.find("\033*rC"), std::string::npos);
        int failed = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            RasterRig rig(c.colorMode);
            const int64_t live = QVEng_LiveAllocations();
            QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
            const uint16_t status = pcl::pcl5eDrawRaster(rig.g, raster);
            QVEng_FailAllocationAfter(0, 0);
            EXPECT_EQ(QVEng_LiveAllocations(), live) << "the drawing gives every block back";
            const std::string sent = rig.sent();
            if (status == 0) {
                EXPECT_EQ(sent, whole) << "a drawing that succeeded sent the whole raster";
                continue;
            }
            ++failed;
            EXPECT_EQ(status, pcl::kStatusNoMemory);
            EXPECT_LT(sent.size(), whole.size());
            EXPECT_EQ(sent, whole.substr(0, sent.size())) << "what was sent is a beginning of the raster";
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
