// The scan-line pipeline: which stages the builder puts in the chain, and
// images pulled through it, decoded back and compared with the pixels a
// nearest-neighbour resampling, the crop and the dither give.
#include "graphics/raster_pipeline.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <typeinfo>

#include <gtest/gtest.h>

#include "engine/testing.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/palette_table.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_stages.h"
#include "raster_test_support.h"
#include "runtime/heap.h"

using namespace rastertest;

namespace {

// A bitmap over its own copy of the rows (top-down, rows of `stride`
// bytes with no padding).
GBitmap makeBitmap(const Bytes& data, int16_t width, int16_t height, uint8_t bits, GPaletteTable* palette = nullptr,
                   int32_t order = graphics::kColorOrderRGB) {
    // The block comes from the runtime heap and goes to the bitmap, so the caller's bytes may
    // disappear at once. A block that is not given back shows up in the live block count the
    // fixture compares.
    auto* copy = static_cast<uint8_t*>(runtime::malloc(data.size()));
    std::memcpy(copy, data.data(), data.size());
    return GBitmap(1, copy, static_cast<uint32_t>(data.size()), 1, 0, 0, width, height, bits, 1, order,
                   graphics::kCompressionNone, palette, 0);
}

// A gray image whose pixel (x, y) is distinct enough to see a wrong pick.
Bytes grayImage(int w, int h) {
    Bytes b(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Neighbours differ by 7 across and by 29 down, modulo 251. As 251 is prime, a value comes
        // back within a row only after 251 pixels, so in the images used here a wrong column
        // cannot pass for the right one.
        for (int x = 0; x < w; ++x) b[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>((x * 7 + y * 29) % 251);
    }
    return b;
}

// Nearest neighbour as the pipeline defines it: down, output row k takes
// source row floor(k S / D); across, 24-bit output pixel j takes source
// pixel floor(j S / D) as the rows do, and at the other depths source pixel
// k stands for the output pixels from floor(k step) to floor((k + 1) step),
// step = D / S in 16.16 rounded up.
uint32_t sourceRowFor(uint32_t k, uint32_t s, uint32_t d) { return static_cast<uint32_t>(uint64_t{k} * s / d); }
// The two rules really differ. From 13 to 29 pixels, output pixel 2 takes source pixel floor(26 /
// 29) = 0 by the row rule, but at 8 bits the step is 146196, source pixel 1 starts at 146196 >> 16
// = 2, and so output pixel 2 takes source pixel 1.
uint32_t sourceColumnFor(uint32_t j, uint32_t s, uint32_t d, uint32_t bits) {
    if (bits == 24) return sourceRowFor(j, s, d);
    // Adding s - 1 rounds the step up, which lets the last source pixel end exactly at the row's
    // end. From 3 to 4 the step is 87382, and three steps shifted down give 4; rounded down to
    // 87381 they would give 3. The source width s must not be zero.
    const uint64_t step = (uint64_t{d} * 65536 + s - 1) / s;
    // The search moves on while the next source pixel starts at or before j, so a pixel whose
    // range is empty is passed over. From 4 to 2 the step is 32768, and outputs 0 and 1 take
    // source pixels 1 and 3, where 24-bit output takes 0 and 2. The bound on k + 1 keeps the
    // result at the last source pixel.
    uint32_t k = 0;
    while (k + 1 < s && ((uint64_t{k} + 1) * step >> 16) <= j) ++k;
    return k;
}

// Pixel values of an image of `bits` bits (1, 4, 8 or 24: 24 as one
// value of three bytes).
uint32_t pixelOf(const Bytes& row, uint32_t x, uint32_t bits) {
    if (bits == 24) return (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
    if (bits == 8) return row[x];
    // Pixels are packed from the high bits down: in the byte 0x0F the 4-bit pixel 0 is 0 and pixel
    // 1 is 15. The shift reads a single byte, which is enough because 1 and 4 divide 8 and a pixel
    // cannot straddle two bytes.
    const uint32_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Below 8 bits the value is ORed in, so the row has to start as zeros and a pixel may be set only
// once; expectedRows makes a fresh zeroed row for that reason. At 8 and 24 bits the bytes are
// simply overwritten.
void setPixel(Bytes& row, uint32_t x, uint32_t bits, uint32_t v) {
    if (bits == 24) {
        row[3 * x] = static_cast<uint8_t>(v >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(v);
    } else if (bits == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else {
        const uint32_t bit = x * bits;
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - bits - bit % 8)));
    }
}

// The rows an image gives scaled to the destination and cut to `crop`
// (device pixels).
std::vector<Bytes> expectedRows(const std::vector<Bytes>& source, uint32_t sw, uint32_t sh, uint32_t bits,
                                GRect16 dest, GRect16 crop) {
    // Scaling is worked out over the whole destination, and the crop only selects from the result.
    // The crop has to lie inside the destination, or the row and column numbers below leave the
    // source. The destination's width and height must not be zero.
    const uint32_t dw = static_cast<uint32_t>(dest.right - dest.left);
    const uint32_t dh = static_cast<uint32_t>(dest.bottom - dest.top);
    std::vector<Bytes> out;
    for (int y = crop.top; y < crop.bottom; ++y) {
        // With a destination from 5 to 25 and nine source rows, device row 9 is output row 4 and
        // takes source row floor(4 * 9 / 20) = 1.
        const uint32_t k = static_cast<uint32_t>(y - dest.top);
        const Bytes& src = source[sourceRowFor(k, sh, dh)];
        const uint32_t cw = static_cast<uint32_t>(crop.right - crop.left);
        // Packing starts again at the crop's left edge, whatever bit that edge had in the scaled
        // row. A 1-bit crop from 3 to 41 has 38 pixels, takes 5 bytes and leaves the last two bits
        // zero.
        Bytes row((uint64_t{bits} * cw + 7) / 8, 0);
        for (uint32_t x = 0; x < cw; ++x) {
            // The column is counted from the destination's left edge and not from the crop's;
            // otherwise a clipped image would be sampled as if it had been scaled to the clip.
            const uint32_t j = static_cast<uint32_t>(crop.left - dest.left) + x;
            setPixel(row, x, bits, pixelOf(src, sourceColumnFor(j, sw, dw, bits), bits));
        }
        out.push_back(row);
    }
    return out;
}

// Every row a pipeline with a PackBits encoder gives, decoded and expanded
// by its repeat counts.
std::vector<Bytes> pullDecoded(GRasterPipeline& pipeline, std::size_t rowBytes, uint32_t* fetches = nullptr) {
    // The optional count reports fetches and not image rows: one fetch may stand for several rows,
    // and the returned list holds a copy for each of them.
    std::vector<Bytes> rows;
    auto fetched = fetchAll(pipeline);
    if (fetches) *fetches = static_cast<uint32_t>(fetched.size());
    for (const Fetched& f : fetched) {
        Bytes row = unpackBits(f.data.data(), f.data.size());
        // Decoded rows are brought to exactly rowBytes, with zeros added or surplus bytes dropped,
        // so the comparison is between pixel bytes and not between decoded lengths.
        row.resize(rowBytes, 0);
        // A repeat count of 0 is taken as one row.
        for (int t = 0; t < (f.row.repeat ? f.row.repeat : 1); ++t) rows.push_back(row);
    }
    return rows;
}

// Stages are told apart by their dynamic type. A class that is not listed gives a question mark,
// which is what the dither test expects for its RowFeeder at the head of the chain.
const char* stageName(GScanlineSource* s) {
    if (dynamic_cast<GBitmapSource*>(s)) return "source";
    if (dynamic_cast<GPlaceStage*>(s)) return "place";
    if (dynamic_cast<GScaleStage*>(s)) return "scale";
    if (dynamic_cast<GClipStage*>(s)) return "clip";
    if (dynamic_cast<GDitherStage*>(s)) return "dither";
    if (dynamic_cast<GScanlineEncoder*>(s)) return "encoder";
    return "?";
}

std::string stagesOf(const GRasterPipeline& p) {
    std::string names;
    for (uint32_t i = 0; i < p.stageCount(); ++i) names += std::string(i ? "," : "") + stageName(p.stage(i));
    return names;
}

// A last stage that cannot work.
class Refusing : public GScanlineSource {
public:
    // A start that returns 0 is a refusal, and the builder then ends the chain before this stage.
    int start() override { return 0; }

protected:
    uint16_t produceRow(uint8_t*, GScanlineRow&) override { return 0; }
};

const uint8_t kFlat128[] = {128};
// A pixel is set when its gray is at least the threshold, so 255 lets only full white through and
// 1 stops only full black. Both ends of the comparison are therefore met, and a strict comparison
// in place of it would lose the white pixels under 255.
const uint8_t kBayer2[] = {64, 192, 255, 1};

// The count is taken before the test body and compared after it, when the body's locals are
// already destroyed. Bitmaps, palettes and pipelines held by locals must have given back their
// runtime heap blocks by then.
class RasterPipelineTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = runtime::liveBlockCount(); }
    void TearDown() override { EXPECT_EQ(runtime::liveBlockCount(), live_) << "driver heap blocks leaked"; }
    std::size_t live_ = 0;
};

}  // namespace

// The table pins how policy, force, clip and matrix select the stages. Policy 2 weighs the
// source's bits against the destination's pixels: 100 * 100 * 8 is 80000, which is not above 300 *
// 300 = 90000, so nothing is resampled, but it is above 250 * 250 = 62500, so that case is scaled
// and dithered. An unchanged size gives a place stage where policy 1 or force asks for one, and
// policy 7 adds nothing even when forced.
TEST_F(RasterPipelineTest, TheBuilderChoosesItsStages) {
    const GBitmap bitmap = makeBitmap(grayImage(100, 100), 100, 100, 8);
    GDitherMatrix matrix(1, 1, kFlat128, 600, 0u);
    GDitherMatrix empty;
    GClipToSingleRectangle cutting(GRect16{0, 0, 60, 100}, 0, 1);
    GClipToSingleRectangle whole(GRect16{-10, -10, 300, 300}, 0, 1);
    // This is the rectangle of the cutting clip with the exclusive argument set to 1: the builder
    // has to drop the clip and leave the destination whole.
    GClipToSingleRectangle outside(GRect16{0, 0, 60, 100}, 1, 1);
    struct Case {
        const char* name;
        int policy;
        GRect16 dest;
        const GClip* clip;
        const GDitherMatrix* matrix;
        int force;
        const char* stages;
        GRect16 destAfter;
    } cases[] = {
        {"reduce only, enlarging", 0, {0, 0, 200, 200}, nullptr, &matrix, 0, "source,encoder", {0, 0, 200, 200}},
        {"reduce only, reducing", 0, {0, 0, 50, 50}, nullptr, &matrix, 0, "source,scale,encoder", {0, 0, 50, 50}},
        {"reduce only, a clip that cuts", 0, {0, 0, 100, 100}, &cutting, &matrix, 0, "source,scale,clip,encoder",
         {0, 0, 60, 100}},
        {"reduce only, forced, same size", 0, {0, 0, 100, 100}, nullptr, &matrix, 1, "source,place,encoder",
         {0, 0, 100, 100}},
        {"when smaller: 80000 is not above 90000", 2, {0, 0, 300, 300}, nullptr, &matrix, 0, "source,encoder",
         {0, 0, 300, 300}},
        {"when smaller: 250 x 250", 2, {0, 0, 250, 250}, nullptr, &matrix, 0, "source,scale,dither,encoder",
         {0, 0, 250, 250}},
        {"always, same size with a cutting clip", 1, {0, 0, 100, 100}, &cutting, &matrix, 0,
         "source,place,clip,dither,encoder", {0, 0, 60, 100}},
        {"always: a clip that cuts nothing is dropped", 1, {0, 0, 100, 100}, &whole, &matrix, 0,
         "source,place,dither,encoder", {0, 0, 100, 100}},
        {"always: an exclusive clip is dropped, the destination stays", 1, {0, 0, 100, 100}, &outside, &matrix, 0,
         "source,place,dither,encoder", {0, 0, 100, 100}},
        {"always: without a matrix no dithering", 1, {0, 0, 50, 50}, nullptr, nullptr, 0, "source,scale,encoder",
         {0, 0, 50, 50}},
        {"always: a matrix without cells", 1, {0, 0, 50, 50}, nullptr, &empty, 0, "source,scale,encoder",
         {0, 0, 50, 50}},
        {"other policy", 7, {0, 0, 50, 50}, nullptr, &matrix, 1, "source,encoder", {0, 0, 50, 50}},
    };
    for (const Case& c : cases) {
        // The builder writes the clipped rectangle back through spec.destination, so it works on a
        // copy and the table stays as it was.
        GRect16 dest = c.dest;
        GRasterPipelineSpec spec;
        spec.source = GRect16{0, 0, 100, 100};
        spec.destination = &dest;
        spec.clip = c.clip;
        spec.bitmap = bitmap;
        spec.mode = graphics::kRasterModeGray;
        spec.policy = c.policy;
        spec.matrix = c.matrix;
        // The pipeline takes the encoder over and clears spec.last, as checked below, so there is
        // nothing for the test to delete.
        spec.last = new GTiffEncoder(1, 0);
        spec.force = c.force;
        GRasterPipeline pipeline(spec);
        EXPECT_EQ(stagesOf(pipeline), c.stages) << c.name;
        EXPECT_EQ(dest, c.destAfter) << c.name;
        EXPECT_EQ(spec.last, nullptr);
        // A shorter chain can be a decision or a shortage of memory, and lacksMemory has to tell
        // the two apart: here it was a decision.
        EXPECT_FALSE(pipeline.lacksMemory()) << c.name << ": stages left out by choice";
    }
    // An encoder that cannot start is left out: the chain ends before it.
    GRect16 dest{0, 0, 100, 100};
    GRasterPipelineSpec spec;
    spec.source = GRect16{0, 0, 100, 100};
    spec.destination = &dest;
    // The bitmap is twice as wide as the source rectangle. Policy 9 asks for no resampling, like
    // policy 7 above, so the refusing stage is the only one that could follow the source.
    spec.bitmap = makeBitmap(Bytes(2 * 100 * 100), 200, 100, 8);
    spec.policy = 9;
    spec.last = new Refusing;
    GRasterPipeline pipeline(spec);
    EXPECT_EQ(stagesOf(pipeline), "source");
    EXPECT_FALSE(pipeline.lacksMemory());
}

// The pipeline built and run with the engine's allocation failing at any
// one point: either it says that it went without memory, or it has all
// its stages and delivers the very rows of a build without failures. A
// stage left out for want of memory would deliver other rows.
TEST_F(RasterPipelineTest, AStageWithoutMemoryIsReportedNeverLeftOutSilently) {
    // The bitmap built below receives this palette, and the test does not delete it.
    auto* colours = new GPaletteTable(nullptr, 0);
    for (int i = 0; i < 16; ++i)
        colours->append(GRGBColor(static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
                                  static_cast<uint8_t>(i * 8), graphics::kOpaque));
    Bytes pixels = grayImage(40, 30);
    // The image is 8 bits deep but the palette has 16 entries, so the indices are brought into the
    // range 0 to 15.
    for (uint8_t& p : pixels) p %= 16;
    const GBitmap bitmap = makeBitmap(pixels, 40, 30, 8, colours);
    GDitherMatrix matrix(2, 2, kBayer2, 600, 0u);
    // This clip cuts both destinations: 80 x 45 becomes {10, 0, 70, 40} and 30 x 20 becomes {10,
    // 0, 30, 20}. Both chains therefore need a clip stage, whose loss would change the rows.
    GClipToSingleRectangle cutting(GRect16{10, 0, 70, 40}, 0, 1);
    struct Case {
        const char* name;
        int mode;
        int policy;
        GRect16 destination;
        bool adaptive;
    };
    const Case cases[] = {
        {"complemented palette, enlarged, clipped, dithered", graphics::kRasterModeGrayComplemented,
         graphics::kResampleAlways, {0, 0, 80, 45}, false},
        {"reduced and clipped, adaptive blocks", graphics::kRasterModeRGB, graphics::kResampleReduceOnly,
         {0, 0, 30, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination comes in by reference because the builder changes it, and the caller
        // compares the changed rectangle later.
        auto build = [&](GRect16& dest) {
            GRasterPipelineSpec spec;
            spec.source = GRect16{0, 0, 40, 30};
            spec.destination = &dest;
            spec.clip = &cutting;
            spec.bitmap = bitmap;
            spec.mode = c.mode;
            spec.policy = c.policy;
            spec.matrix = &matrix;
            if (c.adaptive) spec.last = new GAdaptiveEncoder(1, 0);
            else spec.last = new GTiffEncoder(1, 0);
            // With allocation made to fail, this new can give null instead of throwing. The
            // constructor has then not run and has not taken the encoder over, so it still belongs
            // to this function.
            auto* pipeline = new GRasterPipeline(spec);
            if (!pipeline) delete spec.last;  // taken over only by a pipeline made
            return pipeline;
        };
        // The encoded bytes are kept as they are, without decoding, so a later comparison demands
        // the same output byte for byte.
        auto rowsOf = [](GRasterPipeline& p) {
            std::vector<Bytes> rows;
            for (const Fetched& f : fetchAll(p)) rows.push_back(f.data);
            return rows;
        };
        GRect16 dest = c.destination;
        // The first build runs without failures and counts its allocation calls; the loop below
        // then lets the failure fall on each of them in turn. The count is read before any row is
        // pulled, so it covers the build alone.
        const uint64_t before = QVEng_AllocationCalls();
        std::unique_ptr<GRasterPipeline> whole(build(dest));
        const uint64_t count = QVEng_AllocationCalls() - before;
        ASSERT_FALSE(whole->lacksMemory());
        const std::string stages = stagesOf(*whole);
        const std::vector<Bytes> rows = rowsOf(*whole);
        ASSERT_FALSE(rows.empty());
        int reported = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            GRect16 d = c.destination;
            // The failure is armed just before the build and reset straight after it, so pulling
            // the rows and the test's own work run with allocation restored.
            QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
            std::unique_ptr<GRasterPipeline> p(build(d));
            QVEng_FailAllocationAfter(0, 0);
            if (!p) {
                ++reported;  // not even the pipeline
                continue;
            }
            if (p->lacksMemory()) {
                ++reported;
                continue;
            }
            // A pipeline that does not report a shortage has to match the undisturbed one in its
            // stages, its clipped rectangle and its encoded rows.
            EXPECT_EQ(stagesOf(*p), stages);
            EXPECT_EQ(d, dest);
            EXPECT_EQ(rowsOf(*p), rows);
        }
        // Without this check the test would also pass if the injected failures never reached the
        // builder.
        EXPECT_GT(reported, 0);
    }
}

// Output row k takes source row floor(k * 4 / 10) in the first case: rows 0 to 2 take row 0, rows
// 3 and 4 take row 1, rows 5 to 7 take row 2, and rows 8 and 9 take row 3. That gives the repeats
// 3, 2, 3, 2. One fetch stands for at most 255 rows, so a single row stretched to 600 arrives as
// 255 + 255 + 90.
TEST_F(RasterPipelineTest, EnlargingStandsRowsForSeveralOutputRows) {
    struct Case {
        int16_t sourceRows, destRows;
        std::vector<int> repeats;
    } cases[] = {
        {4, 10, {3, 2, 3, 2}},
        {1, 600, {255, 255, 90}},
        {3, 3, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> rows;
        for (int y = 0; y < c.sourceRows; ++y) rows.push_back(Bytes(2, static_cast<uint8_t>(y)));
        // All pixels of a row carry the row's number and the width stays 2, so only the vertical
        // scaling is at work.
        auto* feeder = new RowFeeder(rows, GRect16{0, 0, 2, c.sourceRows}, 8);
        GRasterPipeline pipeline(feeder, new GScaleStage(GRect16{0, 0, 2, c.destRows}), nullptr, nullptr, nullptr,
                                 nullptr);
        auto fetched = fetchAll(pipeline);
        std::vector<int> repeats;
        uint32_t index = 0;
        for (const Fetched& f : fetched) {
            repeats.push_back(f.row.repeat);
            // A row's index is the number of output rows before it and not the number of fetches:
            // in the first case the indices are 0, 3, 5 and 8.
            EXPECT_EQ(f.row.index, index);
            index += f.row.repeat;
        }
        EXPECT_EQ(repeats, c.repeats) << c.sourceRows << " to " << c.destRows;
    }
}

// Images through source, resampling, clip and a PackBits encoder, decoded
// back, against the expected pixels. Enlarging across needs rows wider than
// the source's (the scale stage's row size); a clip under the place stage
// needs its top rows skipped there; every chain ends at its bottom.
TEST_F(RasterPipelineTest, ScaledAndClippedImagesArriveAsExpected) {
    struct Case {
        const char* name;
        uint8_t bits;
        int16_t sw, sh;
        GRect16 dest;
        GRect16 clip;  // empty: none
        int policy;
        int force;
        int mode;
    } cases[] = {
        {"8-bit enlarged", 8, 13, 9, {0, 0, 29, 20}, {}, 0, 1, 0},
        {"8-bit reduced", 8, 13, 9, {0, 0, 7, 4}, {}, 0, 0, 0},
        {"8-bit same size clipped", 8, 13, 9, {0, 0, 13, 9}, {3, 2, 11, 7}, 0, 0, 0},
        {"8-bit enlarged and clipped", 8, 13, 9, {5, 5, 34, 25}, {8, 9, 30, 21}, 0, 1, 0},
        {"8-bit reduced and clipped", 8, 40, 30, {0, 0, 17, 11}, {2, 3, 15, 9}, 0, 0, 0},
        {"1-bit enlarged and clipped at bit offsets", 1, 21, 7, {0, 0, 50, 15}, {3, 1, 41, 13}, 0, 1, 0},
        {"1-bit reduced", 1, 37, 11, {0, 0, 19, 6}, {}, 0, 0, 0},
        {"4-bit enlarged and clipped", 4, 9, 6, {0, 0, 19, 13}, {1, 2, 18, 12}, 0, 1, 0},
        {"24-bit RGB enlarged and clipped", 24, 7, 5, {0, 0, 16, 11}, {2, 1, 14, 10}, 0, 1, 3},
        {"24-bit RGB reduced", 24, 17, 12, {0, 0, 6, 5}, {}, 0, 0, 3},
        // Across as down: 3 -> 4 repeats the first pixel, 4 -> 2 keeps
        // pixels 0 and 2.
        {"24-bit RGB a third wider", 24, 3, 2, {0, 0, 4, 2}, {}, 0, 1, 3},
        {"24-bit RGB halved", 24, 4, 2, {0, 0, 2, 1}, {}, 0, 0, 3},
        // Policy 1 places a same-size image, clips and dithers it; a 1-bit
        // black and white image dithers to itself.
        {"1-bit placed, clipped and dithered", 1, 30, 12, {0, 0, 30, 12}, {5, 3, 27, 10}, 1, 0, 0},
    };
    GDitherMatrix flat(1, 1, kFlat128, 600, 0u);
    for (const Case& c : cases) {
        const uint32_t rowBytes = (uint32_t{c.bits} * c.sw + 7) / 8;
        Bytes data(std::size_t{rowBytes} * c.sh);
        // The bytes are filled without regard to pixels, so the unused bits at the end of a packed
        // row hold data too. A 1-bit row of 21 pixels has three of them, and a stage that read
        // past the width could bring them into the image.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 37 + i / 7) % 256);
        std::vector<Bytes> sourceRows;
        for (int y = 0; y < c.sh; ++y) {
            sourceRows.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                                    data.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
        }
        GPaletteTable* palette = nullptr;
        if (c.bits <= 8) {
            palette = new GPaletteTable(nullptr, 0);
            // The levels rise evenly from black to white: 0 and 255 at 1 bit, steps of 17 at 4
            // bits, and the index itself at 8 bits. 24-bit images have no palette and keep the
            // null pointer.
            for (uint32_t i = 0; i < (1u << c.bits); ++i) {
                const auto v = static_cast<uint8_t>(i * 255 / ((1u << c.bits) - 1));
                palette->append(GRGBColor(v, v, v, 255));
            }
        }
        GClipToSingleRectangle clip(c.clip, 0, 1);
        // A case that leaves its clip as {} has equal left and right edges, which stands for no
        // clip; the clip object made from it is then not passed on.
        const bool clipped = c.clip.right > c.clip.left;
        GRect16 dest = c.dest;
        GRasterPipelineSpec spec;
        spec.source = GRect16{0, 0, c.sw, c.sh};
        spec.destination = &dest;
        spec.clip = clipped ? &clip : nullptr;
        spec.bitmap = makeBitmap(data, c.sw, c.sh, c.bits, palette);
        spec.mode = c.mode;
        spec.policy = c.policy;
        spec.force = c.force;
        // Every case passes the matrix, but only the policy 1 case dithers. There index 0 has gray
        // 0, which is below 128 and gives 0, and index 1 has gray 255 and gives 1, so the expected
        // rows need no dithering of their own.
        spec.matrix = &flat;
        spec.last = new GTiffEncoder(1, 0);
        GRasterPipeline pipeline(spec);
        // The builder has to write this same rectangle back into dest and report it as its bounds.
        // The expected rows still need c.dest, because the scale follows from the uncut
        // destination.
        const GRect16 crop = clipped ? c.clip : c.dest;
        EXPECT_EQ(dest, crop) << c.name;
        EXPECT_EQ(pipeline.bounds(), crop) << c.name;
        const uint32_t cw = static_cast<uint32_t>(crop.right - crop.left);
        const auto rows = pullDecoded(pipeline, (uint64_t{c.bits} * cw + 7) / 8);
        const auto expected = expectedRows(sourceRows, static_cast<uint32_t>(c.sw), static_cast<uint32_t>(c.sh),
                                           c.bits, c.dest, crop);
        ASSERT_FALSE(expected.empty()) << c.name;
        // Comparing the counts first separates a missing or surplus row from wrong pixels in the
        // comparison that follows.
        EXPECT_EQ(rows.size(), expected.size()) << c.name << " (" << stagesOf(pipeline) << ")";
        EXPECT_EQ(rows, expected) << c.name << " (" << stagesOf(pipeline) << ")";
    }
}

TEST_F(RasterPipelineTest, DitheringComparesGraysWithTheTiledMatrix) {
    // 2 x 2 thresholds; the image starts at (3, 5), so the tiles start at
    // column 1, row 1.
    GDitherMatrix matrix(2, 2, kBayer2, 600, 0u);
    const int w = 11, h = 6;
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes row(w);
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((x * 40 + y * 13) % 256);
        rows.push_back(row);
    }
    // The repeats add up to 8, which is why the rectangle is h + 2 rows high while the feeder
    // holds only h = 6 rows.
    std::vector<uint8_t> repeats = {1, 3, 1, 1, 1, 1};  // row 1 stands for three rows
    auto* feeder = new RowFeeder(rows, GRect16{3, 5, 3 + w, 5 + h + 2}, 8, repeats);
    auto* dither = new GDitherStage(GRect16{3, 5, 3 + w, 5 + h + 2}, &matrix, nullptr);
    GRasterPipeline pipeline(feeder, dither, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(stagesOf(pipeline), "?,dither");
    EXPECT_EQ(pipeline.bitsPerPixel(), 1);
    ASSERT_NE(pipeline.palette(), nullptr);
    EXPECT_EQ(pipeline.palette()->entries(), 2u);
    auto fetched = fetchAll(pipeline);
    // Six source rows come out as eight fetches: the three output rows that row 1 stands for meet
    // different matrix rows, so they cannot share one dithered row.
    ASSERT_EQ(fetched.size(), 8u);
    std::size_t source = 0;
    int left = repeats[0];
    for (std::size_t k = 0; k < fetched.size(); ++k) {
        EXPECT_EQ(fetched[k].row.index, k);
        EXPECT_EQ(fetched[k].row.repeat, 1);
        Bytes expected((w + 7) / 8, 0);
        for (int x = 0; x < w; ++x) {
            // The phase comes from the device position. For the first pixel, row 5 % 2 = 1 and
            // column 3 % 2 = 1 select the last cell, whose threshold is 1.
            const uint8_t threshold = kBayer2[((5 + k) % 2) * 2 + (3 + x) % 2];
            // The leftmost pixel is the high bit of its byte; the bits after the eleventh pixel
            // stay zero.
            if (rows[source][x] >= threshold) expected[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        EXPECT_EQ(fetched[k].data, expected) << "row " << k;
        // The counter moves to the next source row once the repeats of the present one are used
        // up: output row 0 takes source row 0, rows 1 to 3 take row 1, and row 4 takes row 2. The
        // bound stops it from reading a repeat count after the last row.
        if (--left == 0 && ++source < rows.size()) left = repeats[source];
    }

    // Palette images take the gray of each entry: a 4-bit image whose
    // entries 0 to 15 are dark to light in reverse order.
    auto* palette = new GPaletteTable(nullptr, 0);
    // Entry i has gray 255 - 17 * i, so entry 7 gives 136 and entry 8 gives 119, one on each side
    // of the threshold 128. Comparing the indices themselves in place of the grays would give
    // another pattern.
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<uint8_t>(255 - i * 17);
        palette->append(GRGBColor(v, v, v, 255));
    }
    const Bytes nibbles = {0x0F, 0x7E, 0x81};  // values 0,15,7,14,8,1
    GDitherMatrix flat(1, 1, kFlat128, 600, 0u);
    GRect16 dest{0, 0, 6, 1};
    GRasterPipelineSpec spec;
    spec.source = GRect16{0, 0, 6, 1};
    spec.destination = &dest;
    spec.bitmap = makeBitmap(nibbles, 6, 1, 4, palette);
    spec.policy = graphics::kResampleAlways;
    spec.matrix = &flat;
    spec.last = new GUncompressedEncoder(1, 0);
    GRasterPipeline four(spec);
    EXPECT_EQ(stagesOf(four), "source,place,dither,encoder");
    auto out = fetchAll(four);
    ASSERT_EQ(out.size(), 1u);
    // Grays 255, 0, 136, 17, 119, 238 against 128: 1 0 1 0 0 1.
    EXPECT_EQ(out[0].data, (Bytes{0xA4}));
}

TEST_F(RasterPipelineTest, DitheringHoldsForEveryMatrixWidthRowWidthAndPhase) {
    // Matrix widths that divide a byte, do not, and the widest; rows that
    // end inside a byte and ones much longer than the matrix; tiles that
    // start in any column and row.
    // Rows with a palette take each entry's gray: here dark to light
    // reversed (the inverted levels of a source), or in no order.
    enum { kNone, kReversed, kScrambled };
    // A row feeder that also offers a palette, so that the dither stage has to look up the gray of
    // each 8-bit index. The table has 256 entries, one for each index a row can hold, and the
    // feeder's handle keeps it alive while the stage uses it.
    class PaletteFeeder : public RowFeeder {
    public:
        PaletteFeeder(std::vector<Bytes> rows, GRect16 bounds, int kind) : RowFeeder(std::move(rows), bounds, 8) {
            palette_ = GCountedHandle<GPaletteTable>(new GPaletteTable(nullptr, 0));
            for (int i = 0; i < 256; ++i) {
                const uint8_t v = entry(i, kind);
                palette_->append(GRGBColor(v, v, v, 255));
            }
        }
        GPaletteTable* palette() const override { return palette_.get(); }
        // The palette and the expected pixels both use this function, so they cannot drift apart.
        // The scrambled order is a permutation, because 7 is odd and has no factor in common with
        // 256: index 0 gives 3, index 36 gives 255 and index 37 gives 6. Rows without a palette
        // use the index as the gray.
        static uint8_t entry(int i, int kind) {
            return static_cast<uint8_t>(kind == kReversed ? 255 - i : kind == kScrambled ? (i * 7 + 3) % 256 : i);
        }

    private:
        GCountedHandle<GPaletteTable> palette_;
    };
    // The position sets the phase of the tiles: left 65 with 64 columns starts in column 1, and
    // top 9 with 5 rows starts in row 4. The 63-column case starts in its last column, and the 7 x
    // 7 case has a single pixel, which falls on the last cell.
    struct Case {
        uint8_t mw, mh;
        int w, left, top;
        int palette;
    } cases[] = {
        {1, 1, 8, 0, 0, kNone},           {2, 2, 11, 3, 5, kNone},       {3, 2, 70, 1, 0, kScrambled},
        {5, 3, 33, 7, 2, kReversed},      {8, 1, 64, 4, 0, kNone},       {12, 4, 101, 13, 3, kReversed},
        {63, 2, 200, 62, 1, kScrambled},  {64, 5, 257, 65, 9, kReversed}, {7, 7, 1, 6, 6, kNone},
        {16, 16, 4200, 300, 600, kNone},  {9, 2, 47, 0, 0, kReversed},   {16, 3, 190, 5, 1, kScrambled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mw << "x" << c.mh << " matrix, " << c.w << " wide at " << c.left
                                          << "," << c.top);
        Bytes cells(std::size_t{c.mw} * c.mh);
        // The factor 97 is odd, so the first 256 cells are all different and a threshold taken
        // from the wrong cell is likely to show. Zero can occur among them, and every gray reaches
        // it.
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>((i * 97 + 31) % 256);
        GDitherMatrix matrix(c.mw, c.mh, cells.data(), 600, 0u);
        // Two rows more than the matrix is high make the tiling wrap downwards as well, so its
        // starting rows are used a second time.
        const int h = c.mh + 2;
        std::vector<Bytes> rows;
        for (int y = 0; y < h; ++y) {
            Bytes row(static_cast<std::size_t>(c.w));
            for (int x = 0; x < c.w; ++x) row[x] = static_cast<uint8_t>((x * 37 + y * 101) % 256);
            rows.push_back(row);
        }
        const GRect16 place{static_cast<int16_t>(c.left), static_cast<int16_t>(c.top),
                            static_cast<int16_t>(c.left + c.w), static_cast<int16_t>(c.top + h)};
        GScanlineSource* feeder = c.palette != kNone ? new PaletteFeeder(rows, place, c.palette) : new RowFeeder(rows, place, 8);
        auto* dither = new GDitherStage(place, &matrix, nullptr);
        GRasterPipeline pipeline(feeder, dither, nullptr, nullptr, nullptr, nullptr);
        const auto fetched = fetchAll(pipeline);
        ASSERT_EQ(fetched.size(), rows.size());
        for (std::size_t k = 0; k < fetched.size(); ++k) {
            Bytes expected((static_cast<std::size_t>(c.w) + 7) / 8, 0);
            for (int x = 0; x < c.w; ++x) {
                const uint8_t threshold = cells[((c.top + k) % c.mh) * c.mw + (c.left + x) % c.mw];
                const uint8_t v = PaletteFeeder::entry(rows[k][x], c.palette);
                // The expected gray goes through defaultGray too, so the test need not assume that
                // three equal components give back exactly that value.
                const uint8_t gray = defaultGray(v, v, v);
                if (gray >= threshold) expected[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
            EXPECT_EQ(fetched[k].data, expected) << "row " << k;
        }
    }
}

TEST_F(RasterPipelineTest, MatricesTheDitherStageCannotTileAreRefused) {
    // Both matrices are built from these 65 cells, so only the width separates the refused one
    // from the widest one that is accepted.
    Bytes wide(65, 1);
    GDitherMatrix tooWide(65, 1, wide.data(), 600, 0u);
    GDitherMatrix widest(64, 1, wide.data(), 600, 0u);
    GDitherMatrix none;
    struct Case {
        const char* name;
        const GDitherMatrix* matrix;
        uint8_t bits;
        int starts;
    } cases[] = {
        {"65 columns", &tooWide, 8, 0},  {"64 columns", &widest, 8, 1}, {"no cells", &none, 8, 0},
        {"no matrix", nullptr, 8, 0},    {"24-bit rows", &widest, 24, 0}, {"1-bit rows", &widest, 1, 1},
    };
    for (const Case& c : cases) {
        // The row has 300 bytes because 100 pixels at 24 bits need that many; the smaller depths
        // use only the beginning of it.
        RowFeeder feeder({Bytes(300, 0x80)}, GRect16{0, 0, 100, 1}, c.bits);
        GDitherStage stage(GRect16{0, 0, 100, 1}, c.matrix, nullptr);
        // The upstream has to be set before start, which decides by the depth of the incoming rows
        // as well as by the matrix.
        stage.setUpstream(&feeder);
        EXPECT_EQ(stage.start(), c.starts) << c.name;
    }
}

TEST_F(RasterPipelineTest, TheBitmapSourceDeliversEachMode) {
    // A 24-bit image stored red, green, blue: one row of two pixels.
    const Bytes rgb = {10, 20, 30, 200, 100, 50};
    const uint8_t g0 = defaultGray(10, 20, 30), g1 = defaultGray(200, 100, 50);
    // Modes 0, 1 and 4 reduce a colour pixel to one gray byte, complemented in modes 1 and 4.
    // Modes 2 and 3 keep three bytes: mode 3 in the stored order, mode 2 reversed, so that 10, 20,
    // 30 becomes 30, 20, 10.
    struct Case {
        int mode;
        uint8_t bits;
        Bytes row;
    } cases[] = {
        {0, 8, {g0, g1}},
        {1, 8, {static_cast<uint8_t>(~g0), static_cast<uint8_t>(~g1)}},
        {2, 24, {30, 20, 10, 50, 100, 200}},
        {3, 24, {10, 20, 30, 200, 100, 50}},
        {4, 8, {static_cast<uint8_t>(~g0), static_cast<uint8_t>(~g1)}},
    };
    const GBitmap colour = makeBitmap(rgb, 2, 1, 24);
    for (const Case& c : cases) {
        GBitmapSource source(c.mode, GRect16{0, 0, 2, 1}, colour);
        EXPECT_EQ(source.bitsPerPixel(), c.bits) << c.mode;
        EXPECT_EQ(source.palette(), nullptr);
        auto rows = fetchAll(source);
        ASSERT_EQ(rows.size(), 1u) << c.mode;
        EXPECT_EQ(rows[0].data, c.row) << c.mode;
    }
    // Palette images: mode 1 complements the palette, mode 4 the bytes.
    auto* palette = new GPaletteTable(nullptr, 0);
    palette->append(GRGBColor(0, 10, 250, 255));
    palette->append(GRGBColor(255, 255, 255, 255));
    const GBitmap indexed = makeBitmap(Bytes{0x01, 0x00, 0x01}, 3, 1, 8, palette);
    {
        GBitmapSource source(1, GRect16{0, 0, 3, 1}, indexed);
        ASSERT_NE(source.palette(), nullptr);
        // Mode 1 needs a palette of its own, since complementing the bitmap's table would change
        // the colours for its other users. The first entry 0, 10, 250 becomes 255, 245, 5 and the
        // indices stay as they are.
        ASSERT_NE(source.palette(), indexed.palette());
        auto* first = dynamic_cast<GRGBColor*>(source.palette()->entry(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->red(), 255);
        EXPECT_EQ(first->green(), 245);
        EXPECT_EQ(first->blue(), 5);
        EXPECT_EQ(fetchAll(source)[0].data, (Bytes{1, 0, 1}));
    }
    {
        GBitmapSource source(4, GRect16{0, 0, 3, 1}, indexed);
        EXPECT_EQ(source.palette(), indexed.palette());
        EXPECT_EQ(fetchAll(source)[0].data, (Bytes{0xFE, 0xFF, 0xFE}));
    }
    // Skips stop at the bottom; rectangles outside the bitmap are clamped.
    const GBitmap tall = makeBitmap(grayImage(4, 10), 4, 10, 8);
    // The rectangle is clamped to columns 0 to 4 and keeps rows 2 to 8, which makes six rows.
    // Skipping two leaves four, and the first of them has index 2 because skipped rows count.
    GBitmapSource source(0, GRect16{-5, 2, 99, 8}, tall);
    EXPECT_EQ(source.bounds(), (GRect16{0, 2, 4, 8}));
    source.skipRows(2);
    auto rows = fetchAll(source);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].row.index, 2);
    source.skipRows(100);
    EXPECT_TRUE(fetchAll(source).empty());
}

TEST_F(RasterPipelineTest, StagesReportTheEndOfTheImage) {
    // A scale stage whose upstream ends early ends too; a clip stage ends
    // at its bottom even when rows keep coming.
    std::vector<Bytes> rows(3, Bytes(4, 9));
    RowFeeder feeder(rows, GRect16{0, 0, 4, 6}, 8);  // says 6 rows, has 3
    GScaleStage scale(GRect16{0, 0, 8, 12});
    scale.setUpstream(&feeder);
    ASSERT_EQ(scale.start(), 1);
    // Scaling 6 rows to 12 makes each source row stand for two, so the three rows that really
    // arrive give 6. The missing ones are not made up.
    uint32_t stood = 0;
    for (const Fetched& f : fetchAll(scale)) stood += f.row.repeat;
    EXPECT_EQ(stood, 6u);
    GScanlineRow row;
    Bytes buffer(scale.rowBufferSize());
    // A fetch after the end still returns 0, the same value as a successful one; the zero length
    // is what marks the end.
    EXPECT_EQ(scale.fetchRow(buffer.data(), scale.rowBufferSize(), row), 0);
    EXPECT_EQ(row.length, 0u);

    std::vector<Bytes> many(10, Bytes(4, 1));
    RowFeeder more(many, GRect16{0, 0, 4, 10}, 8, {1, 1, 1, 4, 1, 1, 1, 1, 1, 1});
    GClipToSingleRectangle clip(GRect16{0, 1, 4, 5}, 0, 1);
    GClipStage stage(&clip);
    stage.setUpstream(&more);
    ASSERT_EQ(stage.start(), 1);
    std::vector<std::pair<int, int>> got;
    // The clip leaves rows 1 to 4, and indices are counted anew from its top. The fourth source
    // row would cover rows 3 to 6, but the bottom at 5 leaves two of them, hence index 2 with
    // repeat 2.
    for (const Fetched& f : fetchAll(stage)) got.emplace_back(f.row.index, f.row.repeat);
    // Rows 1 and 2, then row 3 standing for rows 3 to 6 cut at the bottom.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}}));
    // The row above the clip has to be passed over by a skip in the feeder and not fetched and
    // thrown away.
    EXPECT_EQ(more.skipped, 1u);

    // A place stage before a clip stage passes the clip's skip on.
    RowFeeder placed(many, GRect16{0, 0, 4, 10}, 8);
    // This chain is put together by hand from the source down: each stage has its upstream set and
    // is started before the next one is attached to it.
    GPlaceStage place(GRect16{0, 0, 4, 10});
    place.setUpstream(&placed);
    ASSERT_EQ(place.start(), 1);
    GClipStage below(&clip);
    below.setUpstream(&place);
    ASSERT_EQ(below.start(), 1);
    EXPECT_EQ(fetchAll(below).size(), 4u);
    EXPECT_EQ(placed.skipped, 1u);
    // Ten rows are on offer and the clip is four high, so a count of 4 shows that the rows under
    // the clip were not read either.
    EXPECT_EQ(placed.fetched, 4u) << "no row above the clip was read";
}

TEST_F(RasterPipelineTest, AFetchIntoASmallerBufferWritesNothing) {
    GRect16 dest{0, 0, 300, 10};
    GRasterPipelineSpec spec;
    spec.source = GRect16{0, 0, 30, 10};
    spec.destination = &dest;
    spec.bitmap = makeBitmap(grayImage(30, 10), 30, 10, 8);
    spec.policy = graphics::kResampleReduceOnly;
    // Reduce-only does not scale an enlargement by itself, so force is needed to get a scale stage
    // whose rows are wider than the source's 30 pixels.
    spec.force = 1;
    spec.last = new GUncompressedEncoder(1, 0);
    GRasterPipeline pipeline(spec);
    EXPECT_EQ(stagesOf(pipeline), "source,scale,encoder");
    EXPECT_GE(pipeline.rowBufferSize(), 300u) << "rows as wide as the destination";
    // The buffer is filled with a known byte, so that anything written by the refused fetch can be
    // seen afterwards.
    Bytes buffer(pipeline.rowBufferSize(), 0xAB);
    GScanlineRow row;
    // The size given is one byte less than a row of 300 pixels at 8 bits needs, while the real
    // buffer is large enough, so a stray write would land in the buffer and be found.
    EXPECT_EQ(pipeline.fetchRow(buffer.data(), 299, row), graphics::kFetchBufferTooSmall);
    EXPECT_EQ(buffer, Bytes(pipeline.rowBufferSize(), 0xAB));
    // The refusal must not end or damage the pipeline: the same call with the full size has to
    // deliver a row.
    EXPECT_EQ(pipeline.fetchRow(buffer.data(), pipeline.rowBufferSize(), row), 0);
    EXPECT_EQ(row.length, 300u);
}
