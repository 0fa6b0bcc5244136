// Text in a mirrored engine font prints mirrored, rendered by the page
// language's interpreter: as the engine's glyph images (printers whose
// capability 127 lacks bit 20, and PCL 5e whatever it says, also where its
// size rule, capability 128 bit 21, would send a large size as an outline)
// or as an outline the printer scales mirrored (PCL XL and PostScript
// printers with bit 20). Each mirrored line's ink is the upright line's,
// mirrored; a mirrored face never borrows the glyphs the same face sent
// unmirrored.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/testing.h"
#include "entry/entry_points.h"
#include "fonts/font_repository_nt.h"
#include "fonts/ttflplnt.h"
#include "support/print_bench.h"
#include "support/driver_session.h"
#include "support/ghostscript_renderer.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/text_font_record.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_mirrored_text_test {

namespace {

namespace fs = std::filesystem;

// An engine font object over DejaVu Sans, 100 pixels to the em, mirrored
// across the face's x axis, its y axis, both or neither.
class MirroredFont {
public:
    MirroredFont(bool mirrorX, bool mirrorY) {
        QVEngFontSpec spec{};
        spec.path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        spec.ppemX = spec.ppemY = 100;
        spec.mirrorX = mirrorX ? 1 : 0;
        spec.mirrorY = mirrorY ? 1 : 0;
        font = QVEng_CreateFont(&spec);
    }
    ~MirroredFont() {
        if (!font) return;
        releaseFontObject(font->iUniq);
        GTextFontRecord::release(font);
        QVEng_DeleteFont(font);
    }
    MirroredFont(const MirroredFont&) = delete;
    MirroredFont& operator=(const MirroredFont&) = delete;
    FONTOBJ* font = nullptr;
};

// One line of the page: "Type" (no letter of it its own mirror) from its origin (600-dpi device dots), in
// the page's quarter of its own.
struct Line {
    bool mirrorX, mirrorY;
    POINTL origin;
};
constexpr Line kLines[] = {{false, false, {600, 600}},
                           {true, false, {3000, 600}},
                           {false, true, {600, 1800}},
                           {true, true, {3000, 1800}}};

// The text capabilities of the models, and the same with bit 20 (mirrored
// fonts); the models' scaled-text capabilities, and the same with bit 21
// (the size rule: outlines over 10 points, bitmaps below; the lines' 100
// dots to the em are 12 points).
constexpr const char* kTextCapabilities = "capabilities 127 32 4 7 8 9 10 11 12 13 19";
constexpr const char* kScaledTextCapabilities = "capabilities 128 32 7 8 9";

// The ink of a picture's part: the box of its dots darker than mid-grey.
struct Ink {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;  // [left, right) x [top, bottom)
    std::vector<uint8_t> dots;                          // 1 for ink, row after row within the box
    uint32_t width() const { return right - left; }
    uint32_t height() const { return bottom - top; }
    bool at(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < int64_t{width()} && y < int64_t{height()} &&
               dots[static_cast<std::size_t>(y) * width() + static_cast<std::size_t>(x)];
    }
};

Ink inkOf(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Ink ink;
    ink.left = x1;
    ink.top = y1;
    for (uint32_t y = y0; y < y1 && y < page.height; ++y)
        for (uint32_t x = x0; x < x1 && x < page.width; ++x)
            if (page.at(x, y) < 128) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    if (ink.right <= ink.left || ink.bottom <= ink.top) return Ink{};
    ink.dots.assign(static_cast<std::size_t>(ink.width()) * ink.height(), 0);
    for (uint32_t y = ink.top; y < ink.bottom; ++y)
        for (uint32_t x = ink.left; x < ink.right; ++x)
            ink.dots[static_cast<std::size_t>(y - ink.top) * ink.width() + (x - ink.left)] = page.at(x, y) < 128;
    return ink;
}

// The share of `line`'s ink dots with no ink of `upright`, mirrored as the
// line is, within a dot of them (and the other way round); 1 when the
// boxes differ by more than two dots in either size.
double mismatch(const Ink& upright, const Ink& line, bool mirrorX, bool mirrorY) {
    if (upright.dots.empty() || line.dots.empty()) return 1;
    if (std::abs(int64_t{upright.width()} - int64_t{line.width()}) > 2 ||
        std::abs(int64_t{upright.height()} - int64_t{line.height()}) > 2)
        return 1;
    auto mirrored = [&](const Ink& ink, int64_t x, int64_t y, bool flipX, bool flipY) {
        return ink.at(flipX ? int64_t{ink.width()} - 1 - x : x, flipY ? int64_t{ink.height()} - 1 - y : y);
    };
    uint64_t ink = 0, unmatched = 0;
    auto count = [&](const Ink& from, const Ink& to, bool flipX, bool flipY) {
        for (uint32_t y = 0; y < from.height(); ++y)
            for (uint32_t x = 0; x < from.width(); ++x) {
                if (!from.at(x, y)) continue;
                ++ink;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = mirrored(to, int64_t{x} + dx, int64_t{y} + dy, flipX, flipY);
                unmatched += near ? 0 : 1;
            }
    };
    count(line, upright, mirrorX, mirrorY);
    count(upright, line, mirrorX, mirrorY);
    return ink ? static_cast<double>(unmatched) / static_cast<double>(ink) : 1;
}

class MirroredTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        ASSERT_NE(GTTFontPool::instance(), nullptr);
    }
    void TearDown() override { GTTFontPool::destroySingleton(); }

    // The page of the four lines printed on a printer of the model (with
    // bit 20, and the size rule, when asked), rendered at 150 dpi; empty
    // when the interpreter is missing (`skipped` says why).
    qvtest::GrayPicture print(const std::string& base, bool bit20, bool sizeRule, std::string& skipped) {
        const bool postScript = qvtest::model::traitsOf(base).language == "postscript";
        std::unique_ptr<qvtest::PageRenderer> renderer =
            postScript ? std::unique_ptr<qvtest::PageRenderer>(new qvtest::GhostscriptRenderer(1))
                       : qvtest::pclRenderer();
        skipped = renderer->unavailable();
        if (!skipped.empty()) return {};
        std::string error;
        qvmodel::Description description;
        const std::string from = std::string(kTextCapabilities) + "\n        " + kScaledTextCapabilities;
        const std::string to = std::string(kTextCapabilities) + (bit20 ? " 20" : "") + "\n        " +
                               kScaledTextCapabilities + (sizeRule ? " 21" : "");
        EXPECT_TRUE(qvtest::readModelVariant(description, from, to, error, base)) << error;
        GOSFactoryNT factory;
        qvtest::ModelPrinter printer("Mirrors", description);
        EXPECT_TRUE(printer.ok()) << printer.error();
        if (!printer.ok()) return {};
        const fs::path out = fs::path(printer.store()) / "mirrors.prn";
        std::optional<qvtest::DriverSession> session;
        session.emplace();
        EXPECT_EQ(QVEng_SetPrinterOutput(printer.handle(), out.c_str()), 1);
        {
            qvtest::EnginePdev engine(printer);
            SURFOBJ* surface = engine.open();
            GDeviceNT* device = engine.device();
            EXPECT_TRUE(surface && device);
            if (!surface || !device) return {};
            EXPECT_TRUE(DrvStartDoc(surface, nullptr, 1));
            EXPECT_TRUE(DrvStartPage(surface));
            for (const Line& line : kLines) {
                MirroredFont face(line.mirrorX, line.mirrorY);
                EXPECT_NE(face.font, nullptr);
                STROBJ* string = QVEng_CreateString(face.font, u"Type", 4, line.origin, 0, 0);
                BRUSHOBJ black{0x000000, nullptr, 0};
                EXPECT_EQ(device->textOut(string, face.font, nullptr, nullptr, nullptr, &black, nullptr, nullptr,
                                          0x0D0D),
                          1);
                QVEng_DeleteString(string);
            }
            EXPECT_TRUE(DrvSendPage(surface));
            EXPECT_TRUE(DrvEndDoc(surface, 0));
        }
        QVEng_SetPrinterOutput(printer.handle(), nullptr);
        session.reset();
        const std::vector<qvtest::GrayPicture> pages = renderer->render(out, 150, error);
        EXPECT_EQ(pages.size(), 1u) << error;
        return pages.empty() ? qvtest::GrayPicture{} : pages[0];
    }
};

TEST_F(MirroredTextTest, AMirroredLineIsTheUprightLineMirrored) {
    const struct {
        const char* model;
        bool bit20;
        bool sizeRule;
    } printers[] = {{"pcl5e-600", true, false}, {"pcl5e-600", true, true}, {"pclxl-600", false, false},
                    {"pclxl-600", true, false}, {"ps-600", false, false}, {"ps-600", true, false}};
    for (const auto& p : printers) {
        SCOPED_TRACE(std::string(p.model) + (p.bit20 ? " with mirrored fonts" : "") +
                     (p.sizeRule ? " and the size rule" : ""));
        std::string skipped;
        const qvtest::GrayPicture page = print(p.model, p.bit20, p.sizeRule, skipped);
        if (!skipped.empty()) {
            std::printf("[ skipped  ] %s: %s\n", p.model, skipped.c_str());
            continue;
        }
        ASSERT_FALSE(page.empty());
        // Each line has a quarter of the page: split between the columns
        // (3000 and 600 dots across, the mirrored ones running left) and
        // the rows (600 and 1800 dots down, the mirrored ones hanging).
        const uint32_t across = page.width / 2, down = (150 + 1200) / 4;
        const Ink upright = inkOf(page, 0, 0, across, down);
        ASSERT_GT(upright.dots.size(), 0u);
        const Ink lines[] = {inkOf(page, across, 0, page.width, down), inkOf(page, 0, down, across, page.height),
                             inkOf(page, across, down, page.width, page.height)};
        for (int i = 0; i < 3; ++i) {
            const Line& line = kLines[i + 1];
            SCOPED_TRACE(std::string(line.mirrorX ? "across" : "") + (line.mirrorY ? " down" : ""));
            EXPECT_LT(mismatch(upright, lines[i], line.mirrorX, line.mirrorY), 0.1);
            // Unmirrored, the line would not be its own mirror image.
            EXPECT_GT(mismatch(upright, lines[i], false, false), 0.2);
        }
    }
}

}  // namespace

}  // namespace qvt_mirrored_text_test
