// The scaled font view: pass-through values, scaled metrics, and glyphs
// scaled by pixel replication, compared with a sampling scaler written
// here; factors of 0, shrinking to nothing and sizes that must not wrap.
#include "fonts/scaled_font.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/download_handle.h"
#include "framework/byte_buffer.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_scaled_font_test {

namespace {

// A bitmap font whose one glyph is given by the test.
class FixedGlyphFont : public GBitmapFont {
public:
    explicit FixedGlyphFont(const GTextMetrics& metrics)
        : GBitmapFont(new GBitmapFontImp(nullptr, metrics, GFontParams{}), nullptr, 0) {}
    uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap) override {
        lastCode = code;
        lastCharSet = charSet;
        metrics = placement;
        bitmap = nullptr;
        if (!hasBitmap) return 0;
        auto* block = static_cast<uint8_t*>(runtime::malloc(bits.size() ? bits.size() : 1));
        if (!bits.empty()) std::memcpy(block, bits.data(), bits.size());
        bitmap = new GByteBuffer(block, static_cast<uint32_t>(bits.size()), true);
        return static_cast<uint32_t>(bits.size());
    }
    GGlyphMetrics placement;
    std::vector<uint8_t> bits;
    bool hasBitmap = true;
    uint16_t lastCode = 0;
    int32_t lastCharSet = 0;
};

GTextMetrics sampleMetrics() {
    GTextMetrics m;
    m.resolutionX = 300;
    m.resolutionY = 600;
    m.ascent = 41;
    m.internalLeading = 7;
    m.externalLeading = 3;
    m.emHeight = 50;
    m.averageCharWidth = 21;
    m.maxCharWidth = 55;
    m.firstChar = 32;
    m.lastChar = 126;
    m.faceName = RWCString("Sample");
    return m;
}

uint32_t rowBytes(int w) { return static_cast<uint32_t>((w + 31) / 32 * 4); }

bool pixel(const uint8_t* bits, uint32_t row, int x, int y) { return (bits[y * row + x / 8] >> (7 - x % 8)) & 1; }

// A glyph of w by h pixels in rows of whole words (the width given is the
// stored row width in pixels).
void randomGlyph(FixedGlyphFont& font, int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    const uint32_t row = rowBytes(w);
    font.bits.assign(row * static_cast<uint32_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (gen() % 2) font.bits[y * row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    font.placement = GGlyphMetrics{-3, 17, static_cast<int16_t>(w), static_cast<int16_t>(h), 9};
}

// Each target pixel takes the source pixel whose block covers it: target
// column X lies in the block of source column j exactly when
// j * s <= X < (j + 1) * s holds for the truncated edges, that is
// j = ceil((X + 1) / s) - 1.
std::vector<uint8_t> sampled(const FixedGlyphFont& font, double sx, double sy, int& W, int& H) {
    const int w = font.placement.width, h = font.placement.height;
    W = static_cast<int>(w * sx);
    H = static_cast<int>(h * sy);
    const uint32_t row = rowBytes(W), source = rowBytes(w);
    std::vector<uint8_t> out(row * static_cast<uint32_t>(H), 0);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const int j = static_cast<int>(std::ceil((X + 1) / sx)) - 1;
            const int i = static_cast<int>(std::ceil((Y + 1) / sy)) - 1;
            if (j < w && i < h && pixel(font.bits.data(), source, j, i))
                out[Y * row + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
        }
    return out;
}

TEST(ScaledFont, GlyphsMatchASamplingScaler) {
    const struct {
        float sx, sy;
        int w, h;
    } cases[] = {{2, 1, 32, 9}, {1.5f, 1.5f, 20, 11}, {0.5f, 2, 64, 7}, {3, 0.75f, 32, 16},
                 {1, 2.5f, 32, 5}, {0.25f, 0.5f, 96, 12}, {1.25f, 1, 40, 3}};
    for (const auto& c : cases) {
        FixedGlyphFont font(sampleMetrics());
        randomGlyph(font, c.w, c.h, static_cast<unsigned>(c.w * 31 + c.h));
        GScaledFont view(&font, GReal(c.sx), GReal(c.sy));
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        const uint32_t size = view.glyph(65, 3, m, bitmap);
        std::unique_ptr<GByteBuffer> hold(bitmap);
        EXPECT_EQ(font.lastCode, 65);
        EXPECT_EQ(font.lastCharSet, 3);
        int W = 0, H = 0;
        const std::vector<uint8_t> expected = sampled(font, c.sx, c.sy, W, H);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(size, expected.size()) << c.sx << "x" << c.sy;
        ASSERT_EQ(bitmap->length(), expected.size());
        EXPECT_EQ(std::vector<uint8_t>(bitmap->data(), bitmap->data() + bitmap->length()), expected)
            << c.sx << "x" << c.sy;
        const GGlyphMetrics want{static_cast<int16_t>(-3 * c.sx), static_cast<int16_t>(17 * c.sy),
                                 static_cast<int16_t>((W + 31) / 32 * 32), static_cast<int16_t>(H), 9};
        EXPECT_EQ(m, want) << c.sx << "x" << c.sy;
    }
}

TEST(ScaledFont, EdgeCases) {
    FixedGlyphFont font(sampleMetrics());
    randomGlyph(font, 32, 6, 5);
    // Factors 0 and 0 are 1 and 1: the font's own glyph and metrics.
    {
        GScaledFont view(&font, GReal(int32_t{0}), GReal(int32_t{0}));
        EXPECT_EQ(view.scaleX().toFloat(), 1.0f);
        EXPECT_EQ(view.scaleY().toFloat(), 1.0f);
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        EXPECT_EQ(view.glyph(1, 0, m, bitmap), font.bits.size());
        std::unique_ptr<GByteBuffer> hold(bitmap);
        EXPECT_EQ(m, font.placement);
        EXPECT_EQ(std::vector<uint8_t>(bitmap->data(), bitmap->data() + bitmap->length()), font.bits);
        GTextMetrics t;
        EXPECT_EQ(view.textMetrics(t), 1);
        EXPECT_TRUE(t == sampleMetrics());
        EXPECT_EQ(view.emHeight(), 50);
    }
    // 2 across, 1 down: widths double, heights stay.
    {
        GScaledFont view(&font, GReal(int32_t{2}), GReal(int32_t{1}));
        GTextMetrics t;
        view.textMetrics(t);
        EXPECT_EQ(t.averageCharWidth, 42);
        EXPECT_EQ(t.maxCharWidth, 110);
        EXPECT_EQ(t.ascent, 41);
        EXPECT_EQ(t.emHeight, 50);
        EXPECT_EQ(view.emHeight(), 50);
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        view.glyph(1, 0, m, bitmap);
        delete bitmap;
        EXPECT_EQ(m.width, 64);
        EXPECT_EQ(m.height, 6);
    }
    // Vertical scaling: ascent, the leadings and the em height.
    {
        GScaledFont view(&font, GReal(int32_t{1}), GReal(1.5f));
        GTextMetrics t;
        view.textMetrics(t);
        EXPECT_EQ(std::vector<int>({t.ascent, t.internalLeading, t.externalLeading, t.emHeight}),
                  std::vector<int>({61, 10, 4, 75}));
        EXPECT_EQ(view.emHeight(), 75);
        EXPECT_EQ(t.averageCharWidth, 21);
    }
    // A 1-pixel-wide glyph at 0.5: nothing left, a buffer without data.
    {
        FixedGlyphFont thin(sampleMetrics());
        thin.bits = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
        thin.placement = GGlyphMetrics{0, 2, 1, 2, 1};
        GScaledFont view(&thin, GReal(0.5f), GReal(int32_t{1}));
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        EXPECT_EQ(view.glyph(1, 0, m, bitmap), 0u);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->length(), 0u);
        EXPECT_EQ(bitmap->data(), nullptr);
        delete bitmap;
        EXPECT_EQ(m.width, 0);
    }
    // Width 20 at 1.5: 30 pixels in the bitmap, 32 in the metrics.
    {
        FixedGlyphFont wide(sampleMetrics());
        wide.placement = GGlyphMetrics{0, 1, 20, 1, 20};
        wide.bits = {0xFF, 0xFF, 0xF0, 0};
        GScaledFont view(&wide, GReal(1.5f), GReal(int32_t{1}));
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        EXPECT_EQ(view.glyph(1, 0, m, bitmap), 4u);
        std::unique_ptr<GByteBuffer> hold(bitmap);
        EXPECT_EQ(m.width, 32);
        EXPECT_EQ(std::vector<uint8_t>(bitmap->data(), bitmap->data() + 4),
                  std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFC}));
    }
    // No bitmap from the font: 0, no buffer, metrics still scaled.
    {
        font.hasBitmap = false;
        GScaledFont view(&font, GReal(int32_t{2}), GReal(int32_t{2}));
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        EXPECT_EQ(view.glyph(1, 0, m, bitmap), 0u);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(m.height, 12);
        font.hasBitmap = true;
    }
}

TEST(ScaledFont, UnscaledValuesPassThrough) {
    FixedGlyphFont font(sampleMetrics());
    GDownloadHandle* record = new GDownloadHandle;
    font.setDownloadRecord(record);
    font.implementation()->params().renderAngle = GReal(int32_t{90});
    GScaledFont view(&font, GReal(int32_t{3}), GReal(int32_t{4}));
    EXPECT_EQ(view.downloadRecord(), record);
    EXPECT_EQ(view.resolutionX(), 300);
    EXPECT_EQ(view.resolutionY(), 600);
    EXPECT_EQ(view.firstChar(), 32);
    EXPECT_EQ(view.lastChar(), 126);
    EXPECT_EQ(view.faceName(), RWCString("Sample"));
    GReal angle;
    EXPECT_EQ(view.renderAngle(angle).toFloat(), 90.0f);
    GScaledFont none(nullptr, GReal(int32_t{2}), GReal(int32_t{2}));
    GTextMetrics t;
    EXPECT_EQ(none.textMetrics(t), 0);
    EXPECT_EQ(none.emHeight(), 0);
    GGlyphMetrics m;
    GByteBuffer* bitmap = nullptr;
    EXPECT_EQ(none.glyph(1, 0, m, bitmap), 0u);
}

// Huge factors and damaged placements never wrap a size or read past the
// font's bitmap.
TEST(ScaledFont, SizesNeverWrap) {
    FixedGlyphFont font(sampleMetrics());
    randomGlyph(font, 32, 6, 9);
    const struct {
        float sx, sy;
    } huge[] = {{1e6f, 1}, {1, 1e9f}, {3e38f, 3e38f}, {-2, 1}, {70000, 70000}};
    for (const auto& c : huge) {
        GScaledFont view(&font, GReal(c.sx), GReal(c.sy));
        GTextMetrics t;
        view.textMetrics(t);
        EXPECT_GE(view.emHeight(), c.sy > 0 ? 50 : INT16_MIN);
        GGlyphMetrics m;
        GByteBuffer* bitmap = nullptr;
        const uint32_t size = view.glyph(1, 0, m, bitmap);
        std::unique_ptr<GByteBuffer> hold(bitmap);
        EXPECT_EQ(size, 0u) << c.sx << "x" << c.sy;
        EXPECT_GE(m.width, 0);
        EXPECT_EQ(m.width % 32, 0);
    }
    // A placement claiming more rows than the bitmap holds.
    font.placement.height = 300;
    GScaledFont view(&font, GReal(int32_t{2}), GReal(int32_t{1}));
    GGlyphMetrics m;
    GByteBuffer* bitmap = nullptr;
    const uint32_t size = view.glyph(1, 0, m, bitmap);
    std::unique_ptr<GByteBuffer> hold(bitmap);
    EXPECT_EQ(size, 8u * 300);
    for (uint32_t i = 8 * 6; i < size; ++i) ASSERT_EQ(bitmap->data()[i], 0) << i;
}

}  // namespace

}  // namespace qvt_scaled_font_test
