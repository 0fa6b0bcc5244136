// End to end for drawing: a job's rect and path statements sent by the
// player's drawing sender through the driver's entry points to a device the
// driver server made from a printer of the default model, and the graphics
// that reach the device's chain, with their bundles. The driver runs in
// this process here (its entry points linked in), so a peripheral added to
// the chain's root after the printer sees what the chain gets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "driver/pdev.h"
#include "engine/testing.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/paint.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_operation.h"
#include "job_description.h"
#include "job_player.h"
#include "pipeline/peripheral.h"
#include "platform/platform_ids.h"
#include "support/driver_session.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"

namespace {

// A child of the chain's root after the printer: keeps every graphic it
// passes on, also those that come inside a command composite (a filter
// that held graphics back hands them on together with the command that
// ended the holding).
class GraphicTap : public GPeripheral {
public:
    GraphicTap() : GPeripheral(0x7A7) {}
    std::vector<GCommandPtr> graphics;
    GCommand* processCommand(GCommand* cmd) override {
        keep(cmd);
        return cmd;
    }

private:
    void keep(GCommand* cmd) {
        if (!cmd) return;
        if (cmd->isA() == classid::GCommandComposite) {
            GOwnedIterator it(cmd->createIterator());
            while (it && it->advance()) keep(dynamic_cast<GCommand*>(it->current()));
        } else if (cmd->isKindOf(classid::GGraphic)) {
            graphics.emplace_back(cmd);
        }
    }
};

GRGBColor* colourOf(GGraphicAttribute* attribute) {
    GPaint* paint = nullptr;
    if (auto* brush = dynamic_cast<GBrush*>(attribute)) paint = brush->paint();
    if (auto* pen = dynamic_cast<GPen*>(attribute)) paint = pen->paint();
    auto* colourPaint = dynamic_cast<GColorPaint*>(paint);
    return colourPaint ? dynamic_cast<GRGBColor*>(colourPaint->color()) : nullptr;
}

class JobDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
        ddi_.strokePath = &DrvStrokePath;
        ddi_.fillPath = &DrvFillPath;
    }
    void TearDown() override {
        engine_.close();  // a no-op where the test closed it
        session_.reset();
    }

    // A PDEV the engine made, printing to `file` in the printer's store,
    // with a tap as the last child of its chain's root: it sees what the
    // printer passes on.
    void openTapped(const char* file) {
        ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), (printer_.store() + "/" + file).c_str()), 1);
        surface_ = engine_.open(&devInfo_);
        ASSERT_NE(surface_, nullptr);
        device_ = driver::deviceOfSurface(surface_);
        ASSERT_NE(device_, nullptr);
        tap_ = new GraphicTap;
        device_->rootPeripheral()->insert(tap_);
    }
    void closeTapped() {
        engine_.close();
        QVEng_SetPrinterOutput(printer_.handle(), nullptr);
    }

    GOSFactoryNT factory_;
    qvtest::ModelPrinter printer_;
    std::optional<qvtest::DriverSession> session_;
    DdiEntries ddi_;
    qvtest::EnginePdev engine_{printer_};
    DEVINFO devInfo_{};
    SURFOBJ* surface_ = nullptr;
    GDeviceNT* device_ = nullptr;
    GraphicTap* tap_ = nullptr;
};

TEST_F(JobDrawing, RectanglesAndPathsReachTheChainWithTheirBundles) {
    const std::string text =
        "job \"Drawing\"\n"
        "page\n"
        "rect 100 200 300 50 gray 50\n"
        "path move 10 10 line 400 10 stroke\n"
        "path move 0 0 bezier 10 0 20 10 20 20 line 0 20 close fill gray 25\n"
        "text 10 10 \"not sent\"\n"
        "endpage\n";
    job::JobDescription job;
    std::string error;
    ASSERT_TRUE(job::parseJob("drawing.job", text, job, error)) << error;

    ASSERT_NO_FATAL_FAILURE(openTapped("drawing.prn"));
    SURFOBJ* surface = surface_;
    HSURF hsurf = engine_.hsurf();
    GraphicTap* tap = tap_;
    const DEVINFO& devInfo = devInfo_;

    DrawingTarget target;
    target.surface = surface;
    target.colorFormat = devInfo.iDitherFormat;
    ASSERT_EQ(QVEng_SurfaceInfo(hsurf, nullptr, nullptr, &target.hooks, nullptr), 1);
    EXPECT_EQ(target.colorFormat, ULONG{BMF_24BPP}) << "the default model prints vectors";
    char16_t title[] = u"Drawing";
    ASSERT_TRUE(DrvStartDoc(surface, title, 1));
    std::vector<std::string> calls;
    for (const job::Statement& s : job.statements) {
        if (std::holds_alternative<job::PageStart>(s.body)) {
            ASSERT_TRUE(DrvStartPage(surface));
        } else if (std::holds_alternative<job::PageEnd>(s.body)) {
            ASSERT_TRUE(DrvSendPage(surface));
        } else if (job::isDrawing(s.body)) {
            std::string call;
            EXPECT_EQ(sendDrawing(ddi_, target, s.body, call), TRUE) << s.line;
            if (!call.empty()) calls.push_back(call);
        }
    }
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"FillPath", "StrokePath", "FillPath"}));
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);

    ASSERT_EQ(tap->graphics.size(), 3u);
    // The rectangle: a rectangle graphic, a 50 % gray brush, no pen, the
    // page clip, alternate fill, copy-pen raster operation.
    auto* rect = static_cast<GGraphic*>(tap->graphics[0].get());
    EXPECT_EQ(rect->isA(), classid::GRectangleGraphic);
    EXPECT_EQ(rect->boundingBox(), (GRect16{100, 200, 400, 250}));
    GGraphicBundle* bundle = rect->bundle();
    ASSERT_NE(bundle, nullptr);
    GRGBColor* gray = colourOf(bundle->brush());
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->red(), 128);
    EXPECT_EQ(gray->green(), 128);
    ASSERT_NE(bundle->pen(), nullptr);
    EXPECT_EQ(bundle->pen()->isA(), classid::GNoPen);
    ASSERT_NE(bundle->clip(), nullptr);
    EXPECT_EQ(bundle->clip()->isA(), classid::GClipToPage);
    auto* fill = dynamic_cast<GFillMode*>(bundle->fillMode());
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->mode(), graphics::kFillAlternate);
    auto* rop = dynamic_cast<GRasterOperation*>(bundle->rasterOperation());
    ASSERT_NE(rop, nullptr);
    EXPECT_EQ(rop->code(), 0xF0F0);

    // The stroke: a path of one open figure, the cosmetic black pen (width
    // 0, the printer's thinnest line), round joint and cap, no brush, no
    // fill mode.
    auto* stroke = dynamic_cast<GPathGraphic*>(tap->graphics[1].get());
    ASSERT_NE(stroke, nullptr);
    ASSERT_EQ(stroke->entries(), 1u);
    auto* figure = dynamic_cast<GPathGraphic*>(stroke->at(0));
    ASSERT_NE(figure, nullptr);
    EXPECT_FALSE(figure->isClosed());
    auto* line = dynamic_cast<GPolyLineGraphic*>(figure->at(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->arcStart(), (GPoint16{10, 10}));
    EXPECT_EQ(*line->point(0), (GPoint16{400, 10}));
    bundle = stroke->bundle();
    auto* pen = dynamic_cast<GPen*>(bundle->pen());
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->isA(), classid::GPen);
    EXPECT_EQ(pen->width(), 0);
    GRGBColor* black = colourOf(pen);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->red() + black->green() + black->blue(), 0);
    EXPECT_EQ(bundle->brush()->isA(), classid::GNoBrush);
    auto* joint = dynamic_cast<GJoint*>(bundle->joint());
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->style(), graphics::kJoinRound);
    auto* cap = dynamic_cast<GCap*>(bundle->cap());
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->style(), graphics::kCapRound);
    EXPECT_EQ(bundle->fillMode(), nullptr);

    // The filled path: a closed figure of a curve then a line, a light gray
    // brush.
    auto* filled = dynamic_cast<GPathGraphic*>(tap->graphics[2].get());
    ASSERT_NE(filled, nullptr);
    ASSERT_EQ(filled->entries(), 1u);
    figure = dynamic_cast<GPathGraphic*>(filled->at(0));
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(figure->isClosed());
    ASSERT_EQ(figure->entries(), 2u);
    EXPECT_EQ(figure->at(0)->isA(), classid::GPolyBezierGraphic);
    EXPECT_EQ(figure->at(1)->isA(), classid::GPolyLineToGraphic);
    GRGBColor* light = colourOf(filled->bundle()->brush());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->red(), 191);

    closeTapped();
}

TEST_F(JobDrawing, BlitsReachTheChainAsRastersAndCopiesOntoBitmapsEraseThem) {
    ddi_.bitBlt = &DrvBitBlt;
    ASSERT_NO_FATAL_FAILURE(openTapped("blits.prn"));
    SURFOBJ* surface = surface_;
    HSURF hsurf = engine_.hsurf();
    GDeviceNT* device = device_;
    GraphicTap* tap = tap_;
    const DEVINFO& devInfo = devInfo_;
    char16_t title[] = u"Blits";
    ASSERT_TRUE(DrvStartDoc(surface, title, 1));
    ASSERT_TRUE(DrvStartPage(surface));

    // An image statement: a bitmap blitted to its place at its size.
    image::Pixels pixels;
    pixels.width = 20;
    pixels.height = 3;
    pixels.bits = 8;
    pixels.stride = 20;
    pixels.data.assign(60, 0x80);
    const std::map<std::string, image::Pixels> images = {{"pic", pixels}};
    DrawingTarget target;
    target.surface = surface;
    target.colorFormat = devInfo.iDitherFormat;
    target.images = &images;
    ASSERT_EQ(QVEng_SurfaceInfo(hsurf, nullptr, nullptr, &target.hooks, nullptr), 1);
    job::Image statement;
    statement.x = 300;
    statement.y = 400;
    statement.file = "pic";
    std::string call;
    EXPECT_EQ(sendDrawing(ddi_, target, statement, call), TRUE);
    EXPECT_EQ(call, "BitBlt");

    // A stretch and a copy from an engine bitmap onto the device surface.
    HSURF bits = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
    ASSERT_TRUE(EngAssociateSurface(bits, printer_.device(), 0));
    SURFOBJ* bitmap = EngLockSurface(bits);
    ASSERT_NE(bitmap, nullptr);
    RECTL to{100, 100, 116, 108}, from{0, 0, 8, 4};
    EXPECT_TRUE(DrvStretchBlt(surface, bitmap, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr,
                              HALFTONE));
    RECTL copy{10, 10, 18, 14};
    POINTL origin{0, 0};
    EXPECT_TRUE(DrvCopyBits(surface, bitmap, nullptr, nullptr, &copy, &origin));

    ASSERT_EQ(tap->graphics.size(), 3u);
    auto* blitted = dynamic_cast<GRasterGraphic*>(tap->graphics[0].get());
    ASSERT_NE(blitted, nullptr);
    EXPECT_EQ(blitted->destinationRect(), (GRect16{300, 400, 320, 403}));
    EXPECT_EQ(blitted->sourceRect(), (GRect16{0, 0, 20, 3}));
    EXPECT_EQ(blitted->bitmap().bitsPerPixel(), 8u);
    auto* stretched = dynamic_cast<GRasterGraphic*>(tap->graphics[1].get());
    ASSERT_NE(stretched, nullptr);
    EXPECT_EQ(stretched->destinationRect(), (GRect16{100, 100, 116, 108}));
    auto* copied = dynamic_cast<GRasterGraphic*>(tap->graphics[2].get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->destinationRect(), (GRect16{10, 10, 18, 14}));

    // A pattern fill under a clip of stacked rectangles that the device
    // cannot clip to: the clip's outline filled with the winding rule and
    // the mix of the two ROP bytes (0x5050: mix 5 both ways).
    device->setExtCapsFull(0);
    CLIPOBJ* stacked = EngCreateClip();
    const RECTL rows[] = {{0, 0, 40, 10}, {10, 10, 30, 20}};
    ASSERT_EQ(QVEng_SetClipRectangles(stacked, rows, 2), 1);
    RECTL fillTarget{0, 0, 40, 20};
    BRUSHOBJ solid{0, nullptr, 0};
    EXPECT_TRUE(DrvBitBlt(surface, nullptr, nullptr, stacked, nullptr, &fillTarget, nullptr, nullptr, &solid,
                          nullptr, 0x5050));
    EngDeleteClip(stacked);
    ASSERT_EQ(tap->graphics.size(), 4u);
    auto* outlineFill = static_cast<GGraphic*>(tap->graphics[3].get());
    EXPECT_EQ(outlineFill->isA(), classid::GPathGraphic);
    auto* winding = dynamic_cast<GFillMode*>(outlineFill->bundle()->fillMode());
    ASSERT_NE(winding, nullptr);
    EXPECT_EQ(winding->mode(), graphics::kFillWinding);
    auto* mixed = dynamic_cast<GRasterOperation*>(outlineFill->bundle()->rasterOperation());
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->code(), 0x5050);
    device->setExtCapsFull(1);

    // A copy onto the device's own bitmap erases the destination to white.
    std::memset(bitmap->pvBits, 0, bitmap->cjBits);
    RECTL part{2, 1, 4, 2};
    EXPECT_TRUE(DrvCopyBits(bitmap, surface, nullptr, nullptr, &part, &origin));
    const auto* row = static_cast<const uint8_t*>(bitmap->pvScan0) + bitmap->lDelta;
    EXPECT_EQ(row[3 * 2], 0xFF);
    EXPECT_EQ(row[3 * 3 + 2], 0xFF);
    EXPECT_EQ(row[3 * 4], 0x00);
    EXPECT_EQ(static_cast<const uint8_t*>(bitmap->pvScan0)[3 * 2], 0x00);
    EXPECT_EQ(tap->graphics.size(), 4u) << "nothing for the device";

    ASSERT_TRUE(DrvSendPage(surface));
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    EngUnlockSurface(bitmap);
    EngDeleteSurface(bits);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
    closeTapped();
}

TEST(JobDrawingColours, GrayLevelsInEachColourFormat) {
    const struct { int32_t percent; ULONG format; ULONG colour; } cases[] = {
        {100, BMF_24BPP, 0x000000}, {0, BMF_24BPP, 0xFFFFFF}, {50, BMF_24BPP, 0x808080}, {25, BMF_24BPP, 0xBFBFBF},
        {100, BMF_8BPP, 0}, {50, BMF_8BPP, 128}, {0, BMF_8BPP, 255},
        {100, BMF_1BPP, 0}, {60, BMF_1BPP, 0}, {50, BMF_1BPP, 1}, {0, BMF_1BPP, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(grayColor(c.percent, c.format), c.colour) << c.percent << " " << c.format;
}

}  // namespace
