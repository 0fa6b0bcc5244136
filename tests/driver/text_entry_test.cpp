// The text entry points with a real device made by the driver server for a
// printer of the default model, whose text output is recorded: where
// DrvTextOut goes in each raster mode and band, what the band pixels hold
// afterwards (compared with the engine's own text drawing), the font
// management query on a surface and the release of the text record of a
// destroyed font.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/ddi_guard.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "platform/platform_ids.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/band_manager.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/realized_brush.h"
#include "winnt/spooler_provider.h"
#include "winnt/text_font_record.h"

namespace {

constexpr ULONG kNotSolid = 0xFFFFFFFF;
constexpr MIX kCopyPen = 0x0D0D;

// A device whose text output and font management are recorded.
class TextDevice : public GDeviceNT {
public:
    using GDeviceNT::GDeviceNT;
    struct TextCall {
        STROBJ* string;
        FONTOBJ* font;
        CLIPOBJ* clip;
        RECTL* extra;
        RECTL* opaque;
        BRUSHOBJ* foreground;
        BRUSHOBJ* opaqueBrush;
        ULONG foregroundColor;
        ULONG opaqueColor;
        POINTL* origin;
        MIX mix;
        // The realisation of a foreground that is not solid, asked of the
        // engine as the device's text output asks for it.
        const void* realized;
    };
    std::vector<TextCall> textCalls;
    BOOL textOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* foreground,
                 BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) override {
        const void* realized =
            foreground && foreground->iSolidColor == 0xFFFFFFFF ? BRUSHOBJ_pvGetRbrush(foreground) : nullptr;
        textCalls.push_back({string, font, clip, extra, opaque, foreground, opaqueBrush,
                             foreground ? foreground->iSolidColor : 0, opaqueBrush ? opaqueBrush->iSolidColor : 0,
                             origin, mix, realized});
        return TRUE;
    }
    struct FontCall {
        FONTOBJ* font;
        ULONG mode, inSize;
        void* input;
        ULONG outSize;
        void* output;
    };
    std::vector<FontCall> fontCalls;
    static constexpr ULONG kFontAnswer = 0x51;
    ULONG fontManagement(FONTOBJ* font, ULONG mode, ULONG inSize, void* input, ULONG outSize,
                         void* output) override {
        fontCalls.push_back({font, mode, inSize, input, outSize, output});
        return kFontAnswer;
    }
};

// The operating-system services, making recording devices.
class TextFactory : public GOSFactoryNT {
public:
    GDevice* createDevice(GPrinterIdentity* identity) override {
        auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity);
        if (!nt) return nullptr;
        return new TextDevice(nt->printer(), nt->deviceName(), nt->driverName(), nt->portName(), nt->engineDevice());
    }
};

// A pixel of a bitmap surface of 1, 8 or 24 bits.
ULONG pixelAt(const SURFOBJ* s, LONG x, LONG y) {
    const auto* row = static_cast<const uint8_t*>(s->pvScan0) + int64_t{y} * s->lDelta;
    switch (s->iBitmapFormat) {
    case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case BMF_8BPP: return row[x];
    default: return row[3 * x] | (ULONG{row[3 * x + 1]} << 8) | (ULONG{row[3 * x + 2]} << 16);
    }
}

// An engine bitmap erased to white, locked while the object lives.
class Bitmap {
public:
    Bitmap(SIZEL size, ULONG format) {
        const LONG bits = GBandManager::bitsOfFormat(format);
        const LONG stride = static_cast<LONG>((int64_t{size.cx} * bits + 31) / 32 * 4);
        handle_ = EngCreateBitmap(size, stride, format, BMF_TOPDOWN, nullptr);
        surface_ = handle_ ? EngLockSurface(reinterpret_cast<HSURF>(handle_)) : nullptr;
        if (surface_) EngEraseSurface(surface_, nullptr, GBandManager::whiteOf(format));
    }
    ~Bitmap() {
        if (surface_) EngUnlockSurface(surface_);
        if (handle_) EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
    }
    SURFOBJ* surface() const { return surface_; }
    HSURF handle() const { return reinterpret_cast<HSURF>(handle_); }

private:
    HBITMAP handle_ = nullptr;
    SURFOBJ* surface_ = nullptr;
};

// A font object of a face of the engine's list.
class Font {
public:
    Font(const char* face, ULONG ppem) {
        QVEngFontSpec spec{};
        spec.fullName = face;
        spec.ppemX = spec.ppemY = ppem;
        font_ = QVEng_CreateFont(&spec);
    }
    ~Font() { QVEng_DeleteFont(font_); }
    FONTOBJ* get() const { return font_; }

private:
    FONTOBJ* font_ = nullptr;
};

class String {
public:
    String(FONTOBJ* font, const std::u16string& text, POINTL origin, ULONG batch = 0)
        : string_(QVEng_CreateString(font, reinterpret_cast<const WCHAR*>(text.c_str()),
                                     static_cast<ULONG>(text.size()), origin, batch, 0)) {}
    ~String() { QVEng_DeleteString(string_); }
    STROBJ* get() const { return string_; }

private:
    STROBJ* string_ = nullptr;
};

void throwingProbe(ULONG, bool) { throw 1; }

class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
        surfaces_ = QVEng_LiveSurfaces();
        ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), (printer_.store() + "/job.prn").c_str()), 1);
    }
    void TearDown() override {
        close();
        driver::setFaultProbe(nullptr);
        QVEng_SetPrinterOutput(printer_.handle(), nullptr);
        session_.reset();
        EXPECT_EQ(QVEng_LiveSurfaces(), surfaces_);
        EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
    }

    // A PDEV in the raster mode with its surface locked, as the engine
    // makes them; the palette follows the raster mode.
    void open(int rasterMode) {
        pdev_ = engine_.enable();
        ASSERT_NE(pdev_, nullptr);
        device_ = dynamic_cast<TextDevice*>(engine_.device());
        ASSERT_NE(device_, nullptr);
        // The device may be the spare of an earlier PDEV.
        device_->textCalls.clear();
        device_->fontCalls.clear();
        device_->setRasterMode(rasterMode);
        DEVINFO info{};
        ASSERT_EQ(device_->fillDevInfo(info), 1);
        surface_ = engine_.complete();
        ASSERT_NE(surface_, nullptr);
    }
    void close() {
        engine_.close();
        surface_ = nullptr;
        pdev_ = nullptr;
        device_ = nullptr;
    }
    GBandManager& band() { return device_->bandManager(); }
    // Bands of our own size and format over the page.
    void bands(SIZEL page, ULONG format) { band().setUp(device_, printer_.device(), page, format, 0); }
    SURFOBJ* bandSurface() { return band().lockedSurface(); }

    TextFactory factory_;
    qvtest::ModelPrinter printer_;
    std::optional<qvtest::DriverSession> session_;
    int32_t surfaces_ = 0;
    qvtest::EnginePdev engine_{printer_};
    DHPDEV pdev_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    TextDevice* device_ = nullptr;
};

// Not text, but the same band set-up: a solid paint on a band at half the
// device's resolution fills the clip scaled once, and without a clip the
// whole band.
TEST_F(TextEntryTest, PaintOnAScaledBandFillsTheClipScaledOnce) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterGraphics));
    bands(SIZEL{800, 600}, BMF_8BPP);
    POINTL origin{};
    band().nextBand(&origin, 0.5f, 0.5f);
    ASSERT_EQ(band().isScaled(), 1);
    SURFOBJ* b = bandSurface();
    ASSERT_NE(b, nullptr);
    const LONG bandWidth = band().bandRect().right;
    ASSERT_EQ(bandWidth, 400);
    auto at = [&](LONG x, LONG y) { return static_cast<uint8_t*>(b->pvScan0)[y * b->lDelta + x]; };
    BRUSHOBJ black{0, nullptr, 0};
    CLIPOBJ* clip = EngCreateClip();
    ASSERT_NE(clip, nullptr);
    clip->iDComplexity = DC_RECT;
    clip->iFComplexity = FC_RECT;
    clip->rclBounds = RECTL{100, 100, 300, 200};
    ASSERT_TRUE(driver::bandPaint(*device_, b, clip, &black, nullptr, kCopyPen));
    EXPECT_EQ(at(60, 60), 0) << "inside the clip, halved";
    EXPECT_EQ(at(40, 40), 255);
    EXPECT_EQ(at(160, 60), 255);
    // The whole page: every pixel of the band, the right end too.
    clip->iDComplexity = DC_TRIVIAL;
    clip->rclBounds = RECTL{0, 0, 800, 600};
    ASSERT_TRUE(driver::bandPaint(*device_, b, clip, &black, nullptr, kCopyPen));
    EXPECT_EQ(at(bandWidth - 1, 10), 0);
    EXPECT_EQ(at(10, 10), 0);
    EngDeleteClip(clip);
}

TEST_F(TextEntryTest, OnAPageOfThreeBandsTheDeviceGetsTheGlyphsOnceAndEveryBandTheOpaqueRectangleAndBars) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterGraphics));
    // The device's own rules make one band of a page in this raster mode;
    // a page cut into three is what the routing must still cope with.
    bands(SIZEL{400, 480}, BMF_8BPP);
    ASSERT_EQ(band().isMultiBand(), 1);
    ASSERT_EQ(band().bandCount(), 3u);
    ASSERT_EQ(band().bandHeight(), 160);
    char16_t title[] = u"Text";
    ASSERT_TRUE(DrvStartDoc(surface_, title, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    Font font("DejaVu Sans", 32);
    ASSERT_NE(font.get(), nullptr);

    const RECTL opaquePage{20, 100, 120, 400};
    // An underline crossing from the first band into the second.
    const RECTL barPage{30, 150, 110, 170};
    constexpr ULONG kOpaque = 128;
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(surface_, &origin));
    int bandIndex = 0;
    while (origin.x != -1 || origin.y != -1) {
        ++bandIndex;
        ASSERT_LE(bandIndex, 3);
        ASSERT_EQ(band().isScaled(), 0);
        // What the engine replays: every call moved to the band's origin.
        String text(font.get(), u"Band", POINTL{30, 130 - origin.y});
        RECTL opaque{opaquePage.left, opaquePage.top - origin.y, opaquePage.right, opaquePage.bottom - origin.y};
        RECTL bars[2] = {{barPage.left, barPage.top - origin.y, barPage.right, barPage.bottom - origin.y}, {}};
        BRUSHOBJ fore{0, nullptr, 0}, back{kOpaque, nullptr, 0};
        EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), nullptr, bars, &opaque, &fore, &back, nullptr,
                               kCopyPen));
        EXPECT_EQ(device_->textCalls.size(), 1u) << "band " << bandIndex;
        // The band holds the parts of the opaque rectangle and the bar in
        // it (graphics are rasterised: the device got the glyphs alone),
        // and nothing else.
        SURFOBJ* b = bandSurface();
        ASSERT_NE(b, nullptr);
        int wrong = 0, painted = 0;
        for (LONG y = 0; y < band().bandHeight(); ++y) {
            for (LONG x = 0; x < 400; ++x) {
                const LONG pageY = y + origin.y;
                const bool inside = x >= opaquePage.left && x < opaquePage.right && pageY >= opaquePage.top &&
                                    pageY < opaquePage.bottom;
                const bool onBar =
                    x >= barPage.left && x < barPage.right && pageY >= barPage.top && pageY < barPage.bottom;
                const ULONG v = pixelAt(b, x, y);
                painted += v == kOpaque;
                wrong += v != (onBar ? 0u : inside ? kOpaque : 255u);
            }
        }
        EXPECT_EQ(wrong, 0) << "band " << bandIndex;
        EXPECT_EQ(painted, bandIndex == 1 ? 100 * 60 - 80 * 10 : bandIndex == 2 ? 100 * 160 - 80 * 10 : 100 * 80)
            << "band " << bandIndex;
        ASSERT_TRUE(DrvNextBand(surface_, &origin));
    }
    EXPECT_EQ(bandIndex, 3);
    ASSERT_EQ(device_->textCalls.size(), 1u);
    EXPECT_EQ(device_->textCalls[0].opaque, nullptr) << "the device gets no opaque rectangle";
    EXPECT_EQ(device_->textCalls[0].extra, nullptr) << "nor the bars";
    ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

TEST_F(TextEntryTest, TheDeviceGetsTheEnginesBrushesOrColoursTranslatedOutOfTheRasterSurface) {
    Font font("DejaVu Sans", 32);
    ASSERT_NE(font.get(), nullptr);
    for (int mode : {driver::kRasterNone, driver::kRasterGraphics}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(open(mode));
        String text(font.get(), u"Colours", POINTL{100, 200});
        CLIPOBJ* clip = EngCreateClip();
        RECTL extra[2] = {{100, 205, 300, 208}, {0, 0, 0, 0}};
        RECTL opaque{90, 150, 320, 215};
        POINTL brushOrigin{3, 4};
        BRUSHOBJ fore{1, nullptr, 0}, back{200, nullptr, 0}, pattern{kNotSolid, nullptr, 0};
        EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), clip, extra, &opaque, &fore, &back, &brushOrigin,
                               0x0D06));
        EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), clip, nullptr, nullptr, &pattern, nullptr,
                               &brushOrigin, kCopyPen));
        ASSERT_EQ(device_->textCalls.size(), 2u);
        const TextDevice::TextCall& c = device_->textCalls[0];
        EXPECT_EQ(c.string, text.get());
        EXPECT_EQ(c.font, font.get());
        EXPECT_EQ(c.clip, clip);
        EXPECT_EQ(c.origin, &brushOrigin);
        EXPECT_EQ(c.mix, MIX{0x0D06});
        if (mode == driver::kRasterNone) {
            EXPECT_EQ(c.extra, extra);
            EXPECT_EQ(c.opaque, &opaque);
            EXPECT_EQ(c.foreground, &fore);
            EXPECT_EQ(c.opaqueBrush, &back);
        } else {
            EXPECT_EQ(c.extra, nullptr);
            EXPECT_EQ(c.opaque, nullptr);
            ASSERT_NE(c.foreground, nullptr);
            ASSERT_NE(c.opaqueBrush, nullptr);
            EXPECT_NE(c.foreground, &fore) << "a substitute brush";
            EXPECT_NE(c.opaqueBrush, &back);
            EXPECT_EQ(c.foregroundColor, device_->translateColor(1));
            EXPECT_EQ(c.opaqueColor, device_->translateColor(200));
            EXPECT_NE(c.foregroundColor, 1u) << "a colour, not the surface's value";
            EXPECT_NE(c.opaqueColor, 200u);
        }
        // A brush that is not solid stays so; a missing one stays missing.
        EXPECT_EQ(device_->textCalls[1].foregroundColor, kNotSolid);
        EXPECT_EQ(device_->textCalls[1].opaqueBrush, nullptr);
        EXPECT_EQ(fore.iSolidColor, 1u) << "the engine's brushes are left as they were";
        EXPECT_EQ(back.iSolidColor, 200u);
        EngDeleteClip(clip);
        close();
    }
}

// Graphics rasterised on a 1-bit surface: a grey or a colour comes as the
// engine's halftone brush of it (a pattern of that one colour), and the
// device gets that colour as a solid brush. A hatch is handed on, and the
// device realises it itself while it draws the text; outside the text a
// realisation is the band's (none).
TEST_F(TextEntryTest, TheDeviceGetsTheColourOfAHalftoneBrushAndRealisesAnyOtherBrushItself) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterGraphics));
    char16_t title[] = u"Brushes";
    ASSERT_TRUE(DrvStartDoc(surface_, title, 1));
    ASSERT_TRUE(DrvStartPage(surface_));
    ASSERT_EQ(surface_->iBitmapFormat, ULONG{BMF_1BPP});
    Font font("DejaVu Sans", 32);
    String text(font.get(), u"Grey", POINTL{100, 200});
    Bitmap pixel(SIZEL{1, 1}, BMF_24BPP);
    ASSERT_NE(pixel.surface(), nullptr);
    auto* bgr = static_cast<uint8_t*>(pixel.surface()->pvScan0);
    bgr[0] = 0x30, bgr[1] = 0x60, bgr[2] = 0x90;  // 0x906030
    XLATEOBJ colours{0, XO_TRIVIAL, PAL_BGR, PAL_BGR, 0, nullptr};
    BRUSHOBJ* halftone = QVEng_CreateBrush(kNotSolid, HS_DDI_MAX, pixel.handle(), &colours, surface_, DrvRealizeBrush);
    ULONG lines[2] = {0x000000, 0xFFFFFF};
    XLATEOBJ hatchColours{0, XO_TABLE, PAL_INDEXED, PAL_BGR, 2, lines};
    BRUSHOBJ* hatch = QVEng_CreateBrush(kNotSolid, HS_CROSS, nullptr, &hatchColours, surface_, DrvRealizeBrush);
    BRUSHOBJ* band = QVEng_CreateBrush(kNotSolid, HS_CROSS, nullptr, &hatchColours, surface_, DrvRealizeBrush);
    ASSERT_NE(halftone, nullptr);
    ASSERT_NE(hatch, nullptr);
    ASSERT_NE(band, nullptr);

    EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), nullptr, nullptr, nullptr, halftone, nullptr, nullptr,
                           kCopyPen));
    EXPECT_TRUE(
        DrvTextOut(surface_, text.get(), font.get(), nullptr, nullptr, nullptr, hatch, nullptr, nullptr, kCopyPen));
    ASSERT_EQ(device_->textCalls.size(), 2u);
    EXPECT_NE(device_->textCalls[0].foreground, halftone) << "a solid substitute";
    EXPECT_EQ(device_->textCalls[0].foregroundColor, 0x906030u);
    EXPECT_EQ(device_->textCalls[1].foreground, hatch);
    const GRealizedBrush* record = GRealizedBrush::fromBlock(device_->textCalls[1].realized);
    ASSERT_NE(record, nullptr) << "realised for the device";
    EXPECT_EQ(record->kind(), HS_CROSS);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(band), nullptr) << "a realisation for the band realises nothing";

    QVEng_DeleteBrush(halftone);
    QVEng_DeleteBrush(hatch);
    QVEng_DeleteBrush(band);
    ASSERT_TRUE(DrvEndDoc(surface_, 0));
}

// On a scaled band a text beyond the glyph bitmaps' em goes as its glyphs'
// outlines filled in the band: an H at 20,000 pixels to the em (its glyph
// mask at the device's resolution would be 1.4 GB) on a band at a
// twentieth prints as the engine prints an H of 1,000 pixels to the em.
TEST_F(TextEntryTest, AHugeTextOnAScaledBandIsFilledFromItsOutlines) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterAll));
    band().setUp(device_, printer_.device(), SIZEL{20000, 20000}, BMF_8BPP, 1);
    POINTL origin{};
    band().nextBand(&origin, 0.05f, 0.05f);
    ASSERT_EQ(band().isScaled(), 1);
    ASSERT_NE(bandSurface(), nullptr);
    ASSERT_EQ(band().bandRect().right, 1000);
    ASSERT_EQ(band().bandRect().bottom, 1000);
    Font huge("DejaVu Sans", 20000), reference("DejaVu Sans", 1000);
    ASSERT_NE(huge.get(), nullptr);
    ASSERT_NE(reference.get(), nullptr);
    String text(huge.get(), u"H", POINTL{1000, 16000});
    BRUSHOBJ fore{0, nullptr, 0};
    EXPECT_TRUE(
        DrvTextOut(surface_, text.get(), huge.get(), nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopyPen));
    Bitmap expected(SIZEL{1000, 1000}, BMF_8BPP);
    String small(reference.get(), u"H", POINTL{50, 800});
    ASSERT_TRUE(EngTextOut(expected.surface(), small.get(), reference.get(), nullptr, nullptr, nullptr, &fore, nullptr,
                           nullptr, kCopyPen));
    long ink = 0, inkExpected = 0, differ = 0;
    for (LONG y = 0; y < 1000; ++y)
        for (LONG x = 0; x < 1000; ++x) {
            const bool got = pixelAt(bandSurface(), x, y) == 0, want = pixelAt(expected.surface(), x, y) == 0;
            ink += got;
            inkExpected += want;
            differ += got != want;
        }
    EXPECT_GT(inkExpected, 150000);
    // The edges of the H run some 4,000 pixels: the bitmap's rounding may
    // move a pixel along a few of them.
    EXPECT_LT(differ, 800);
    EXPECT_NEAR(double(ink), double(inkExpected), 0.01 * double(inkExpected));
    EXPECT_TRUE(device_->textCalls.empty());
}

TEST_F(TextEntryTest, ADrawingCallOffTheDeviceSurfaceOrWithoutABandIsNotDrawn) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterAll));
    Font font("DejaVu Sans", 32);
    String text(font.get(), u"x", POINTL{10, 40});
    BRUSHOBJ fore{0, nullptr, 0};
    SURFOBJ bitmap = *surface_;
    bitmap.iType = STYPE_BITMAP;
    EXPECT_FALSE(DrvTextOut(&bitmap, text.get(), font.get(), nullptr, nullptr, nullptr, &fore, nullptr, nullptr,
                            kCopyPen));
    // Text is rasterised, but no band bitmap is there before a page.
    EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), nullptr, nullptr, nullptr, &fore, nullptr, nullptr,
                           kCopyPen));
    EXPECT_TRUE(device_->textCalls.empty());
    driver::setFaultProbe(throwingProbe);
    EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), nullptr, nullptr, nullptr, &fore, nullptr, nullptr,
                           kCopyPen))
        << "a fault once the device was found drops the call";
    driver::setFaultProbe(nullptr);
}

// Text rasterised into an unscaled band: the engine's drawing, with text in
// black leaving white text white whatever the band's format.
TEST_F(TextEntryTest, TextInBlackKeepsWhiteTextWhiteOnEveryBandFormat) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterAll));
    Font font("DejaVu Sans", 40);
    ASSERT_NE(font.get(), nullptr);
    struct Case {
        ULONG format;
        ULONG foreground;
        ULONG opaque;
        int black;
        ULONG drawn;  // the ink the band must show
    } cases[] = {
        {BMF_1BPP, 1, 0, 1, 1},
        {BMF_1BPP, 0, 1, 1, 0},
        {BMF_8BPP, 255, 100, 1, 255},
        {BMF_8BPP, 150, 100, 1, 0},
        {BMF_8BPP, 150, 100, 0, 150},
        {BMF_24BPP, 0xFFFFFF, 0x808080, 1, 0xFFFFFF},
        {BMF_24BPP, 0x3366CC, 0x808080, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.foreground << " black " << c.black);
        device_->setPrintTextInBlack(c.black);
        bands(SIZEL{320, 480}, c.format);
        POINTL origin{};
        band().nextBand(&origin, 1.0f, 1.0f);
        ASSERT_NE(bandSurface(), nullptr);
        String text(font.get(), u"White", POINTL{20, 60});
        RECTL opaque{10, 10, 250, 80};
        RECTL extra[2] = {{20, 66, 200, 70}, {0, 0, 0, 0}};
        BRUSHOBJ fore{c.foreground, nullptr, 0}, back{c.opaque, nullptr, 0};
        EXPECT_TRUE(DrvTextOut(surface_, text.get(), font.get(), nullptr, extra, &opaque, &fore, &back, nullptr,
                               kCopyPen));
        EXPECT_EQ(fore.iSolidColor, c.foreground) << "put back";

        Bitmap expected(SIZEL{320, band().bandHeight()}, c.format);
        ASSERT_NE(expected.surface(), nullptr);
        BRUSHOBJ ink{c.drawn, nullptr, 0};
        ASSERT_TRUE(EngTextOut(expected.surface(), text.get(), font.get(), nullptr, extra, &opaque, &ink, &back,
                               nullptr, kCopyPen));
        int differ = 0, inked = 0;
        for (LONG y = 0; y < band().bandHeight(); ++y)
            for (LONG x = 0; x < 320; ++x) {
                differ += pixelAt(bandSurface(), x, y) != pixelAt(expected.surface(), x, y);
                inked += x >= 20 && x < 250 && y >= 10 && y < 80 && pixelAt(bandSurface(), x, y) == c.drawn;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(inked, 200) << "the glyphs are there in their colour";
    }
    EXPECT_TRUE(device_->textCalls.empty());
}

// On a band at half the device's resolution the glyphs are drawn at the
// device's resolution into a mask that is transferred into the band: each
// band pixel is the device pixel at twice its coordinates of the engine's
// own text drawing, whether the string has a position array or only runs.
TEST_F(TextEntryTest, TheGlyphMaskOfAScaledBandGivesTheEnginesTextPixels) {
    ASSERT_NO_FATAL_FAILURE(open(driver::kRasterAll));
    struct Case {
        const char* name;
        ULONG format;
        const char* face;
        bool positions;
        ULONG batch;
        LONG baseline;  // near the band's top the text box starts above it
        bool opaque;
        ULONG foreground;
        ULONG opaqueColor;
    } cases[] = {
        {"positions, 1 bit", BMF_1BPP, "DejaVu Sans", true, 0, 120, false, 0, 0},
        {"runs of 3, 1 bit", BMF_1BPP, "DejaVu Sans", false, 3, 120, false, 0, 0},
        {"positions, 8 bits, opaque", BMF_8BPP, "DejaVu Sans", true, 0, 120, true, 60, 200},
        {"runs of 2, 8 bits, opaque", BMF_8BPP, "DejaVu Serif", false, 2, 120, true, 60, 200},
        {"fixed pitch, positions", BMF_8BPP, "DejaVu Sans Mono", true, 0, 120, false, 0, 0},
        {"fixed pitch, runs", BMF_8BPP, "DejaVu Sans Mono", false, 0, 120, false, 0, 0},
        {"above the band, positions", BMF_8BPP, "DejaVu Sans", true, 0, 20, false, 0, 0},
        {"above the band, runs", BMF_1BPP, "DejaVu Sans", false, 4, 20, false, 0, 0},
        {"24 bits", BMF_24BPP, "DejaVu Sans", true, 0, 120, true, 0x204080, 0xC0C0C0},
    };
    constexpr LONG kPageWidth = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bands(SIZEL{kPageWidth, 1200}, c.format);
        POINTL origin{};
        band().nextBand(&origin, 0.5f, 0.5f);
        ASSERT_EQ(band().isScaled(), 1);
        ASSERT_NE(bandSurface(), nullptr);
        const LONG bandWidth = band().bandRect().right, bandHeight = band().bandRect().bottom;
        ASSERT_EQ(bandWidth, kPageWidth / 2);

        Font font(c.face, 48);
        ASSERT_NE(font.get(), nullptr);
        String text(font.get(), u"Quick fox", POINTL{100, c.baseline}, c.batch);
        STROBJ* s = text.get();
        ASSERT_NE(s, nullptr);
        if (c.face == std::string("DejaVu Sans Mono")) {
            EXPECT_NE(s->ulCharInc, 0u);
        }
        // A box on even device pixels, so that halving it is exact.
        s->rclBkGround = RECTL{96, c.baseline - 64, 400, c.baseline + 24};
        const RECTL box = s->rclBkGround;
        std::vector<POINTL> kept;
        for (ULONG i = 0; i < s->cGlyphs; ++i) kept.push_back(s->pgp[i].ptl);
        GLYPHPOS* positions = s->pgp;
        if (!c.positions) s->pgp = nullptr;  // the engine hands out runs only
        RECTL extra[3] = {{100, c.baseline + 6, 380, c.baseline + 10}, {120, c.baseline - 30, 124, c.baseline - 10},
                          {0, 0, 0, 0}};
        RECTL opaque{90, c.baseline - 70, 410, c.baseline + 30};
        BRUSHOBJ fore{c.foreground, nullptr, 0}, back{c.opaqueColor, nullptr, 0};
        EXPECT_TRUE(DrvTextOut(surface_, s, font.get(), nullptr, extra, c.opaque ? &opaque : nullptr, &fore,
                               c.opaque ? &back : nullptr, nullptr, kCopyPen));
        // The string and brush are as the engine made them.
        EXPECT_EQ(fore.iSolidColor, c.foreground);
        EXPECT_EQ(s->rclBkGround.left, box.left);
        EXPECT_EQ(s->rclBkGround.top, box.top);
        EXPECT_EQ(s->pgp, c.positions ? positions : nullptr);
        for (ULONG i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(positions[i].ptl.x, kept[i].x) << i;
            EXPECT_EQ(positions[i].ptl.y, kept[i].y) << i;
        }
        s->pgp = positions;

        // The engine's own drawing at the device's resolution.
        Bitmap expected(SIZEL{kPageWidth, 2 * bandHeight}, c.format);
        ASSERT_NE(expected.surface(), nullptr);
        ASSERT_TRUE(EngTextOut(expected.surface(), s, font.get(), nullptr, extra, c.opaque ? &opaque : nullptr,
                               &fore, c.opaque ? &back : nullptr, nullptr, kCopyPen));
        int differ = 0, inked = 0;
        const ULONG white = GBandManager::whiteOf(c.format);
        for (LONG y = 0; y < bandHeight; ++y)
            for (LONG x = 0; x < bandWidth; ++x) {
                const ULONG v = pixelAt(bandSurface(), x, y);
                differ += v != pixelAt(expected.surface(), 2 * x, 2 * y);
                inked += v == c.foreground && v != white;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(inked, 100);
        band().deleteBandBitmap();
    }
    EXPECT_TRUE(device_->textCalls.empty());
}

TEST_F(TextEntryTest, FontManagementOnTheDeviceSurfaceReachesTheDevice) {
    ULONG escape = 513;
    char out[8] = {};
    Font font("DejaVu Sans", 20);
    for (int mode : {driver::kRasterNone, driver::kRasterGraphics, driver::kRasterAll}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(open(mode));
        EXPECT_EQ(DrvFontManagement(surface_, font.get(), QUERYESCSUPPORT, 4, &escape, sizeof out, out),
                  TextDevice::kFontAnswer);
        ASSERT_EQ(device_->fontCalls.size(), 1u);
        const TextDevice::FontCall& call = device_->fontCalls[0];
        EXPECT_EQ(call.font, font.get());
        EXPECT_EQ(call.mode, ULONG{QUERYESCSUPPORT});
        EXPECT_EQ(call.inSize, 4u);
        EXPECT_EQ(call.input, &escape);
        EXPECT_EQ(call.outSize, sizeof out);
        EXPECT_EQ(call.output, out);
        SURFOBJ bitmap = *surface_;
        bitmap.iType = STYPE_BITMAP;
        EXPECT_EQ(DrvFontManagement(&bitmap, font.get(), QUERYESCSUPPORT, 4, &escape, 0, nullptr), 0u);
        driver::setFaultProbe(throwingProbe);
        EXPECT_EQ(DrvFontManagement(surface_, font.get(), QUERYESCSUPPORT, 4, &escape, 0, nullptr), 0u);
        driver::setFaultProbe(nullptr);
        EXPECT_EQ(device_->fontCalls.size(), 1u);
        close();
    }
}

TEST_F(TextEntryTest, DestroyFontFreesTheTextRecordAndClearsTheConsumerPointer) {
    Font font("DejaVu Sans", 20);
    ASSERT_NE(font.get(), nullptr);
    GTextFontRecord* record = GTextFontRecord::attach(font.get(), true);
    ASSERT_NE(record, nullptr);
    const uint16_t coverage[] = {10, 0, 2, 2, 0, 0, 0x7E, 0, 0x20, 0};
    ASSERT_EQ(record->keepCoverage(coverage), 1);
    ASSERT_EQ(font.get()->pvConsumer, record);
    DrvDestroyFont(font.get());
    EXPECT_EQ(font.get()->pvConsumer, nullptr);
    DrvDestroyFont(font.get());  // nothing left to free
    EXPECT_EQ(font.get()->pvConsumer, nullptr);
}

}  // namespace
