// Throughput of the raster encoders and of the scan-line pipeline on whole
// 600-dpi Letter pages (5100 x 6600 pixels). Each benchmark reports the
// input rate (bytes_per_second, the page's unencoded rows) and the bytes
// the page encodes to (out_bytes) with the ratio to its input.
//
// Pages:
//   text      1-bit rows: lines of small glyph-like marks with white space
//   lineart   1-bit rows: rules, frames and diagonal strokes
//   photo     8-bit gray rows: smooth gradients with fine noise
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "entry/layer_startups.h"
#include "graphics/bitmap.h"
#include "graphics/dither_matrix.h"
#include "graphics/palette_table.h"
#include "graphics/jpeg_encoder.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace {

// Width and height have to stay within int16_t, since the rectangles and bitmaps below narrow them
// to it.
constexpr int kPageWidth = 5100;   // 8.5 in at 600 dpi
constexpr int kPageHeight = 6600;  // 11 in at 600 dpi

enum class PageKind { text, lineArt, photo };

// Rows lie top to bottom in data, each rowBytes long and starting on a whole byte. In 1-bit pages
// a set bit is black; 8-bit pages hold one gray byte a pixel.
struct Page {
    int width = kPageWidth;
    int height = kPageHeight;
    uint8_t bits = 1;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> data;
};

Page makePage(PageKind kind) {
    Page page;
    page.bits = kind == PageKind::photo ? 8 : 1;
    // Rounds up to whole bytes: a 1-bit row is (5100 + 7) / 8 = 638 bytes, its last 4 bits unused,
    // and an 8-bit row is 5100 bytes.
    page.rowBytes = (uint32_t{page.bits} * page.width + 7) / 8;
    // The zero fill matters: setBlack only ORs bits in, so pixels it never touches stay white.
    page.data.assign(std::size_t{page.rowBytes} * page.height, 0);
    // A fixed seed gives the same marks and noise on each run, so sizes and times can be compared
    // between runs.
    std::mt19937 rng(42);
    auto setBlack = [&](int x, int y) {
        // The leftmost pixel is the high bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1
        // of the row.
        page.data[std::size_t(y) * page.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    switch (kind) {
        case PageKind::text: {
            // 1-inch margins, 12-point lines (100 rows) with 60-row glyph
            // bands; glyphs 30 to 45 pixels wide with 10-pixel gaps and
            // word spaces.
            std::uniform_int_distribution<int> glyphWidth(30, 45), pattern(0, 255);
            // Lines start at rows 600 to 5800, 53 in all, so the last one ends above the bottom
            // margin.
            for (int line = 600; line + 100 < page.height - 600; line += 100) {
                int x = 600;
                // A glyph starts at column 4449 at the latest, so even one 45 pixels wide ends at
                // 4493, inside the right margin at 4500.
                while (x < page.width - 650) {
                    const int w = glyphWidth(rng);
                    // One number decides both things: a multiple of 7 is a word space, otherwise
                    // the low four bits switch the strokes on. Shape 5 draws stem and bowl; shape
                    // 16 has none of the four bits and leaves a blank glyph.
                    const int shape = pattern(rng);
                    if (shape % 7 == 0) {
                        x += 40;  // a word space
                        continue;
                    }
                    for (int y = 0; y < 60; ++y) {
                        for (int dx = 0; dx < w; ++dx) {
                            // Strokes: a vertical stem, a bowl, a bar.
                            const bool stem = dx < 7 && (shape & 1);
                            const bool bar = (y > 28 && y < 35) && (shape & 2);
                            const bool bowl = (y < 6 || y > 54) && dx > 5 && dx < w - 5 && (shape & 4);
                            const bool side = dx > w - 8 && (shape & 8);
                            if (stem || bar || bowl || side) setBlack(x + dx, line + y);
                        }
                    }
                    x += w + 10;
                }
            }
            break;
        }
        case PageKind::lineArt:
            for (int y = 300; y < page.height - 300; ++y) {
                for (int x = 300; x < page.width - 300; ++x) {
                    const bool rule = (y % 400) < 4;
                    const bool frame = (x % 850) < 3;
                    // Adding 6600 keeps the left side of % positive: x - y goes down to 300 - 6299
                    // = -5999. A negative remainder would also be below 3 and would blacken large
                    // areas instead of thin strokes.
                    const bool diagonal = ((x + y) % 1200) < 3 || ((x - y + 6600) % 1700) < 3;
                    if (rule || frame || diagonal) setBlack(x, y);
                }
            }
            break;
        case PageKind::photo: {
            std::uniform_int_distribution<int> noise(-6, 6);
            for (int y = 0; y < page.height; ++y) {
                uint8_t* row = page.data.data() + std::size_t(y) * page.rowBytes;
                for (int x = 0; x < page.width; ++x) {
                    // The gradients repeat three times across and three times down the page. The
                    // base runs from 68 to 186, so with the noise a pixel lies between 62 and 192
                    // and the clamp does not alter it; it would matter if the amplitudes were
                    // raised.
                    const int base = 128 + static_cast<int>(90.0 * ((x % 1700) / 1700.0 - 0.5)) +
                                     static_cast<int>(30.0 * ((y % 2200) / 2200.0 - 0.5));
                    row[x] = static_cast<uint8_t>(std::clamp(base + noise(rng), 0, 255));
                }
            }
            break;
        }
    }
    return page;
}

// The first call builds all three pages, whichever kind it asks for. Callers fetch the page before
// their timing loop, so this work is not measured. The references stay valid until the program
// ends.
const Page& pageOf(PageKind kind) {
    static const Page text = makePage(PageKind::text);
    static const Page lineArt = makePage(PageKind::lineArt);
    static const Page photo = makePage(PageKind::photo);
    return kind == PageKind::text ? text : kind == PageKind::lineArt ? lineArt : photo;
}

// Delivers the page's rows as a first stage would.
class PageFeeder : public GScanlineSource {
public:
    // Keeps only a reference, so the page must outlive the feeder. The row counter is never set
    // back: a feeder delivers its page once, and each pass needs a new one.
    explicit PageFeeder(const Page& page) : page_(page) {}
    uint32_t rowBufferSize() const override { return page_.rowBytes; }
    using GScanlineSource::bounds;
    GRect16 bounds(GRect16& rect) const override {
        return rect = GRect16{0, 0, static_cast<int16_t>(page_.width), static_cast<int16_t>(page_.height)};
    }
    uint8_t bitsPerPixel() const override { return page_.bits; }

protected:
    // Returns 0 both for a row and past the last one; in the second case buffer and row are left
    // as they came. The buffer must hold at least rowBytes bytes.
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override {
        if (next_ >= page_.height) return 0;
        std::memcpy(buffer, page_.data.data() + std::size_t(next_) * page_.rowBytes, page_.rowBytes);
        row.index = static_cast<uint16_t>(next_++);
        row.length = page_.rowBytes;
        row.repeat = 1;
        row.covered = 1;
        return 0;
    }

private:
    const Page& page_;
    int next_ = 0;
};

enum class Method { uncompressed, packBits, deltaRow, adaptive, jpeg };

// The caller gets a new encoder on each call. The null at the end is reached only by a value
// outside the enumeration.
GScanlineEncoder* makeEncoder(Method m) {
    switch (m) {
        case Method::uncompressed: return new GUncompressedEncoder(1, 0);
        case Method::packBits: return new GTiffEncoder(1, 0);
        case Method::deltaRow: return new GDeltaRowEncoder(1, 0, 1);
        case Method::adaptive: return new GAdaptiveEncoder(1, 0);
        case Method::jpeg: return new GJpegEncoder(1, 0);
    }
    return nullptr;
}

// Fetches every row of a stage; answers the bytes delivered.
uint64_t drain(GScanlineSource& stage, std::vector<uint8_t>& buffer) {
    uint64_t total = 0;
    GScanlineRow row;
    for (;;) {
        if (stage.fetchRow(buffer.data(), static_cast<uint32_t>(buffer.size()), row) != 0) break;
        // Both fields must be 0 to end the loop. A row with no bytes that still covers page rows
        // adds nothing to the total, and fetching goes on.
        if (row.length == 0 && row.covered == 0) break;
        total += row.length;
    }
    return total;
}

// The rate counts the input of all iterations, while out_bytes and ratio describe one pass. A
// ratio of 0.25 means the page shrank to a quarter.
void report(benchmark::State& state, uint64_t inputBytes, uint64_t outputBytes) {
    state.SetBytesProcessed(static_cast<int64_t>(inputBytes) * state.iterations());
    state.counters["out_bytes"] = static_cast<double>(outputBytes);
    state.counters["ratio"] = inputBytes ? static_cast<double>(outputBytes) / static_cast<double>(inputBytes) : 0;
}

void encodePage(benchmark::State& state, PageKind kind, Method method) {
    const Page& page = pageOf(kind);
    const uint64_t input = page.data.size();
    // Twice the raw page, allocated once outside the loop so that its cost is not timed; empty for
    // the other methods.
    std::vector<uint8_t> jpegOut(method == Method::jpeg ? page.data.size() * 2 : 0);
    uint64_t output = 0;
    for (auto _ : state) {
        // Feeder and encoder are made anew in each pass, so their setup is part of the measured
        // time. The encoder is deleted at the end of the body, before the feeder it reads from
        // goes away.
        PageFeeder feeder(page);
        GScanlineEncoder* encoder = makeEncoder(method);
        encoder->setUpstream(&feeder);
        if (!encoder->start()) {
            state.SkipWithError("the encoder did not start");
            delete encoder;
            break;
        }
        // The cast holds because makeEncoder returns a GJpegEncoder for exactly this method.
        if (method == Method::jpeg) {
            static_cast<GJpegEncoder*>(encoder)->setOutputBuffer(jpegOut.data(),
                                                                  static_cast<uint32_t>(jpegOut.size()));
        }
        std::vector<uint8_t> buffer(encoder->rowBufferSize() + 1);
        output = drain(*encoder, buffer);
        // Keeps the compiler from treating the encoded bytes as unused and dropping work.
        benchmark::DoNotOptimize(buffer.data());
        delete encoder;
    }
    report(state, input, output);
}

// A 300-dpi gray photo scaled to the full 600-dpi page, dithered with an
// 8 x 8 ordered matrix and encoded with method 5, as the PCL generator
// prints an image; and a 600-dpi 1-bit text page placed and encoded.
void pipelinePhotoPage(benchmark::State& state) {
    const int sw = kPageWidth / 2, sh = kPageHeight / 2;
    std::vector<uint8_t> pixels(std::size_t(sw) * sh);
    for (int y = 0; y < sh; ++y) {
        // Diagonal ramps that wrap at 256: the last pixel gives 637 + 549 = 1186, stored as 162.
        for (int x = 0; x < sw; ++x) pixels[std::size_t(y) * sw + x] = static_cast<uint8_t>((x / 4 + y / 6) % 256);
    }
    auto* data = static_cast<uint8_t*>(runtime::malloc(pixels.size()));
    std::memcpy(data, pixels.data(), pixels.size());
    const GBitmap bitmap(1, data, static_cast<uint32_t>(pixels.size()), 1, 0, 0, static_cast<int16_t>(sw),
                         static_cast<int16_t>(sh), 8, 1, graphics::kColorOrderRGB, graphics::kCompressionNone,
                         nullptr, 0);
    uint8_t cells[64];
    static const uint8_t bayer[8] = {0, 32, 8, 40, 2, 34, 10, 42};
    for (int r = 0; r < 8; ++r) {
        // Spreads one row of eight values over the matrix. The 64 cells get 64 different
        // thresholds, from 2 to 254 in steps of 4; for r = 1, c = 1 it is 4 * ((32 + 48) % 64) + 2
        // = 66.
        for (int c = 0; c < 8; ++c) cells[r * 8 + c] = static_cast<uint8_t>(4 * ((bayer[c] + bayer[r] / 2 * 3) % 64) + 2);
    }
    const GDitherMatrix matrix(8, 8, cells, 600, 0u);
    const uint64_t input = pixels.size();
    uint64_t output = 0;
    for (auto _ : state) {
        // The spec holds a pointer to this rectangle, so it is declared ahead of the pipeline and
        // outlives it.
        GRect16 dest{0, 0, kPageWidth, kPageHeight};
        GRasterPipelineSpec spec;
        spec.source = GRect16{0, 0, static_cast<int16_t>(sw), static_cast<int16_t>(sh)};
        spec.destination = &dest;
        spec.bitmap = bitmap;
        spec.mode = graphics::kRasterModeGray;
        spec.policy = graphics::kResampleAlways;
        spec.matrix = &matrix;
        spec.last = new GAdaptiveEncoder(1, 0);
        GRasterPipeline pipeline(spec);
        // With a stage missing, the pass would do less work and its time would mislead, so the
        // benchmark stops with an error instead.
        if (pipeline.stageCount() != 4) {
            state.SkipWithError("the pipeline was not built whole");
            break;
        }
        std::vector<uint8_t> buffer(pipeline.rowBufferSize() + 1);
        output = drain(pipeline, buffer);
    }
    // Input here is the 300-dpi source, 2550 x 3300 = 8,415,000 bytes, not the four times larger
    // page it is scaled to. Keep that in mind when comparing rates with encodePage.
    report(state, input, output);
}

void pipelineTextPage(benchmark::State& state) {
    const Page& page = pageOf(PageKind::text);
    auto* data = static_cast<uint8_t*>(runtime::malloc(page.data.size()));
    std::memcpy(data, page.data.data(), page.data.size());
    auto* palette = new GPaletteTable();
    const GBitmap bitmap(1, data, static_cast<uint32_t>(page.data.size()), 1, 0, 0, kPageWidth, kPageHeight, 1, 1,
                         graphics::kColorOrderRGB, graphics::kCompressionNone, palette, 0);
    uint64_t output = 0;
    for (auto _ : state) {
        GRect16 dest{0, 0, kPageWidth, kPageHeight};
        GRasterPipelineSpec spec;
        // Source and destination are the same full page, so the text is placed one to one, without
        // scaling.
        spec.source = dest;
        spec.destination = &dest;
        spec.bitmap = bitmap;
        spec.mode = graphics::kRasterModeGray;
        spec.policy = graphics::kResampleReduceOnly;
        spec.force = 1;
        spec.last = new GAdaptiveEncoder(1, 0);
        GRasterPipeline pipeline(spec);
        std::vector<uint8_t> buffer(pipeline.rowBufferSize() + 1);
        output = drain(pipeline, buffer);
    }
    report(state, page.data.size(), output);
}

}  // namespace

BENCHMARK_CAPTURE(encodePage, text_method0, PageKind::text, Method::uncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, text_method2, PageKind::text, Method::packBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, text_method3, PageKind::text, Method::deltaRow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, text_method5, PageKind::text, Method::adaptive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, lineart_method0, PageKind::lineArt, Method::uncompressed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, lineart_method2, PageKind::lineArt, Method::packBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, lineart_method3, PageKind::lineArt, Method::deltaRow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, lineart_method5, PageKind::lineArt, Method::adaptive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, photo_method0, PageKind::photo, Method::uncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, photo_method2, PageKind::photo, Method::packBits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, photo_method3, PageKind::photo, Method::deltaRow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodePage, photo_method5, PageKind::photo, Method::adaptive)->Unit(benchmark::kMillisecond);
// JPEG runs on the gray photo only; the 1-bit pages have no such case.
BENCHMARK_CAPTURE(encodePage, photo_jpeg, PageKind::photo, Method::jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(pipelinePhotoPage)->Unit(benchmark::kMillisecond);
BENCHMARK(pipelineTextPage)->Unit(benchmark::kMillisecond);

// The driver's objects live on the driver heap, which the run time starts.
int main(int argc, char** argv) {
    // Has to come before the benchmarks run, since they allocate through runtime::malloc and
    // create driver objects.
    if (!driver::startLayers()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (runtime::runtimeRunning()) runtime::stopRuntime();
    return 0;
}
