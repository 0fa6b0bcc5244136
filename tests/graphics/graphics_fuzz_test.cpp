// A bounded randomized run of the graphics layer's fuzz entries (fixed
// seeds, a few thousand cases): random bytes, valid LZW streams damaged by
// bit flips, cuts and splices, and run-length data made of random opcodes.
// Under the sanitizer build it shows that no input reads or writes outside
// a buffer; the entries themselves check their invariants.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz_entries_graphics.h"
#include "graphics/brush.h"
#include "graphics/lzw_codec.h"
#include "graphics/pen.h"
#include "graphics/raster_graphic.h"
#include "runtime/heap.h"
#include "graphics_test_support.h"

#include <gtest/gtest.h>

namespace {

using graphicstest::Bytes;

// Feeds damaged input to the two fuzz entries and to the object reader. The entries have a fixed
// answer of 0, so a broken invariant ends the process instead of failing an expectation. Streams
// made by lzw are the raw material for damage in the decoder case, while the run-length case
// composes its input from a three-byte header and opcodes. Each randomized case seeds its own
// generator with a constant, so its inputs repeat from run to run; adding or removing one draw
// changes the inputs after it.
class GraphicsFuzzTest : public graphicstest::HeapBalanceTest {};

Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The buffer leaves room for input that grows when packed, such as noise, and is then cut to the
// bytes written. Empty input still gets 64 bytes of room.
Bytes lzw(const Bytes& input) {
    GLzwCodec codec;
    Bytes out(input.size() * 2 + 64);
    std::size_t written = 0;
    codec.compress(input.data(), input.size(), out.data(), out.size(), written);
    out.resize(written);
    return out;
}

TEST_F(GraphicsFuzzTest, LzwDecoderTakesAnyBytes) {
    std::mt19937 rng(20261214);
    // Valid streams to damage: noise, runs and text of a few sizes.
    std::vector<Bytes> valid;
    for (std::size_t n : {0u, 1u, 50u, 700u, 5000u}) {
        Bytes runs(n);
        // Runs of 13 equal bytes cycling through 0 to 3, a repetitive counterpart to the noise of
        // the same length.
        for (std::size_t i = 0; i < n; ++i) runs[i] = static_cast<uint8_t>((i / 13) % 4);
        valid.push_back(lzw(randomBytes(rng, n)));
        valid.push_back(lzw(runs));
    }
    for (int i = 0; i < 1500; ++i) {
        Bytes input;
        switch (i % 4) {
        case 0:
            input = randomBytes(rng, rng() % 600);
            break;
        case 1: {  // bit flips
            input = valid[rng() % valid.size()];
            // Makes one to four flips. The test for empty input also keeps the modulo below from
            // dividing by zero.
            for (int k = 0, flips = 1 + static_cast<int>(rng() % 4); k < flips && !input.empty(); ++k) {
                input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            break;
        }
        case 2: {  // cuts
            input = valid[rng() % valid.size()];
            // The new length is below the old one, so a stream that is not empty loses at least
            // one byte.
            input.resize(input.empty() ? 0 : rng() % input.size());
            break;
        }
        default: {  // splices of two streams
            const Bytes& a = valid[rng() % valid.size()];
            const Bytes& b = valid[rng() % valid.size()];
            // Joins a shortened head of one stream to a tail of another, so the decoder meets
            // codes that do not belong to the table it has built. Both picks may be the same
            // stream.
            input.assign(a.begin(), a.begin() + static_cast<long>(a.empty() ? 0 : rng() % a.size()));
            input.insert(input.end(), b.begin() + static_cast<long>(b.empty() ? 0 : rng() % b.size()), b.end());
            break;
        }
        }
        ASSERT_EQ(qvFuzzLzwDecode(input.data(), input.size()), 0) << i;
    }
    // Valid streams themselves, and as compressed bitmap data.
    for (const Bytes& v : valid) {
        EXPECT_EQ(qvFuzzLzwDecode(v.data(), v.size()), 0);
        // Puts the number 16, low byte first in four bytes, ahead of the stream. The entry passes
        // its bytes to expandLzwBitmapData too, and this form is meant for that reader.
        Bytes sized = {0x10, 0, 0, 0};
        sized.insert(sized.end(), v.begin(), v.end());
        EXPECT_EQ(qvFuzzLzwDecode(sized.data(), sized.size()), 0);
    }
}

TEST_F(GraphicsFuzzTest, RunLengthExpanderTakesAnyBytes) {
    std::mt19937 rng(1214);
    for (int i = 0; i < 3000; ++i) {
        // The entry takes the encoding and the row alignment from the first byte and the image
        // size from the next two. Width stays below 20 and height below 12, under the entry's
        // limit of 64, and both can be 0.
        Bytes input = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 20), static_cast<uint8_t>(rng() % 12)};
        if (i % 3 == 0) {
            const Bytes noise = randomBytes(rng, rng() % 200);
            input.insert(input.end(), noise.begin(), noise.end());
        } else {
            // Opcodes: runs, ends of line, moves, literals, the end, cut
            // anywhere.
            const int ops = static_cast<int>(rng() % 30);
            for (int k = 0; k < ops; ++k) {
                switch (rng() % 6) {
                case 0:
                case 1:
                    // A first byte other than 0 is a run length, here 1 to 255, so runs often
                    // reach past the end of a row.
                    input.push_back(static_cast<uint8_t>(1 + rng() % 255));
                    input.push_back(static_cast<uint8_t>(rng()));
                    break;
                case 2:
                    input.insert(input.end(), {0, 0});
                    break;
                case 3:
                    // A move of up to 23 columns and 13 rows can leave an image of at most 19 x
                    // 11.
                    input.insert(input.end(), {0, 2, static_cast<uint8_t>(rng() % 24), static_cast<uint8_t>(rng() % 14)});
                    break;
                case 4: {
                    // Announces 3 to 42 literal pixels. The number of bytes that follow is drawn
                    // separately, from 0 to 47, so the literal may be too short or run on into
                    // what is read as opcodes.
                    const uint8_t n = static_cast<uint8_t>(3 + rng() % 40);
                    input.insert(input.end(), {0, n});
                    const Bytes lit = randomBytes(rng, rng() % 48);
                    input.insert(input.end(), lit.begin(), lit.end());
                    break;
                }
                default:
                    // The end mark may come early, with more opcodes behind it.
                    input.insert(input.end(), {0, 1});
                    break;
                }
            }
            // About one input in four is cut. The three header bytes stay, because the entry
            // returns at once on shorter input, and the size test avoids a modulo by zero.
            if (rng() % 4 == 0 && input.size() > 3) input.resize(3 + rng() % (input.size() - 3));
        }
        ASSERT_EQ(qvFuzzRleExpand(input.data(), input.size()), 0) << i;
    }
}

// The seed corpora of the fuzz targets (fuzz/corpus/<target>),
// replayed through their entries. ctest names the source folder.
TEST_F(GraphicsFuzzTest, SeedCorporaReplay) {
    const char* source = std::getenv("QV_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "QV_SOURCE_DIR is not set";
    const std::filesystem::path corpus = std::filesystem::path(source) / "fuzz" / "corpus";
    struct Target {
        const char* folder;
        int (*entry)(const uint8_t*, size_t);
    } targets[] = {{"lzw_decode", &qvFuzzLzwDecode}, {"rle_expand", &qvFuzzRleExpand}};
    for (const Target& t : targets) {
        std::size_t seeds = 0;
        for (const auto& file : std::filesystem::directory_iterator(corpus / t.folder)) {
            std::ifstream in(file.path(), std::ios::binary);
            // The empty braces stand for the end-of-stream iterator, so the whole file is read.
            const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0) << file.path();
            ++seeds;
        }
        // An empty folder has to fail, or the replay would pass without having run a seed.
        EXPECT_GT(seeds, 0u) << t.folder;
    }
}

// Reads every row of a restored bitmap in every mode.
void readAll(const GBitmap& b) {
    // One buffer serves the five modes. The extra byte keeps the vector from being empty when the
    // span needs no bytes.
    std::vector<uint8_t> row(b.bytesForSpan(0, b.width()) + 1);
    for (uint32_t y = 0; y < b.height(); ++y) {
        for (int mode = 0; mode <= 4; ++mode) b.readSpan(row.data(), 0, b.width(), y, mode);
    }
    GBitmap reduced;
    b.reduceToPalette(reduced);
}

TEST_F(GraphicsFuzzTest, DamagedStoredBitmapsPaintsAndRasterGraphics) {
    // Three 24-bit pixels take 9 bytes, padded to 12 by the alignment of 4; two rows make 24.
    auto* pixels = static_cast<uint8_t*>(runtime::malloc(24));
    for (int i = 0; i < 24; ++i) pixels[i] = static_cast<uint8_t>(i * 11);
    GBitmap bitmap(1, pixels, 24, 4, 0, 0, 3, 2, 24, 1, 0, 0, nullptr, 1);
    GHatchPattern hatch(4, GRGBColor(0, 0, 0, 255), GRGBColor(255, 255, 255, 255));
    GRasterPaint paint(hatch, 1, 0);
    GObjectPtr records[] = {
        GObjectPtr(new GRasterGraphic(bitmap, nullptr, GRect16{0, 0, 3, 2}, GRect16{0, 0, 30, 20}, hatch)),
        GObjectPtr(new GPen(2, new GRasterPaint(paint), 160)),
        GObjectPtr(new GBrush(new GRasterPaint(paint), 154)),
        GObjectPtr(bitmap.copy()),
    };
    std::mt19937 rng(42);
    for (const GObjectPtr& record : records) {
        for (graphicstest::Carrier carrier : {graphicstest::Carrier::file, graphicstest::Carrier::binary}) {
            const Bytes whole = graphicstest::storeObject(carrier, record.get());
            for (int i = 0; i < 400; ++i) {
                // Starts from the whole record again, so damage does not add up from one try to
                // the next.
                Bytes bytes = whole;
                for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
                    // One write in three is 0xFF, which drives sizes, counts and ids towards
                    // extreme values more often than noise would.
                    bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
                }
                GObjectPtr back(dynamic_cast<GObject*>(graphicstest::restoreObject(carrier, bytes)));
                // Refusing a damaged record is a valid outcome.
                if (!back.get()) continue;
                // The answer is not used, since damage may or may not change a compared field; the
                // call just has to get through whatever was restored.
                back->equals(*record);
                GObjectPtr copy(back->copy());
                // Goes by the class that came back, not by the record's, as the damage may have
                // hit the stored class.
                if (auto* g = dynamic_cast<GRasterGraphic*>(back.get())) {
                    readAll(g->bitmap());
                    readAll(g->mask());
                } else if (auto* b = dynamic_cast<GBitmap*>(back.get())) {
                    readAll(*b);
                } else if (auto* pen = dynamic_cast<GPen*>(back.get())) {
                    // The restored paint may be null or of another class, so it is cast before its
                    // bitmap is read.
                    if (auto* p = dynamic_cast<GRasterPaint*>(pen->paint())) readAll(p->bitmap());
                } else if (auto* brush = dynamic_cast<GBrush*>(back.get())) {
                    if (auto* p = dynamic_cast<GRasterPaint*>(brush->paint())) readAll(p->bitmap());
                }
            }
        }
    }
}

}  // namespace
