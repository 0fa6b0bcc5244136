// The watermark filter: the tint of the chosen colour, the description it
// hands the device, and which pages get the graphic from a device that
// draws watermarks; this system's devices draw none.
#include <memory>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/watermark_filter.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_watermark_filter_test {

namespace {

// Drives the watermark filter command by command and checks both what it asks of the device and
// what it hands back. Settings go in with the document start and the media with each page start;
// the graphic is then looked for in the answer to the page end. A recording device counts its
// calls and keeps their arguments, so they can be compared after the document has ended. The tint
// computation is also called directly, once a document start has given the filter its device.
uint32_t rgbOf(const GRGBColor& c) { return (uint32_t{c.red()} << 16) | (uint32_t{c.green()} << 8) | c.blue(); }
// Packs loose channels in the same layout as the overload above, so a whole colour compares as one
// number: 255, 200, 200 becomes 0xFFC8C8.
uint32_t rgbOf(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

constexpr uintptr_t kFont = 0x5107;

// A device that draws watermarks: a font handle, and a rectangle standing
// for the watermark graphic.
class WatermarkDevice : public GDevice {
public:
    // Hands out the value 33 along with the font handle; createWatermarkGraphic expects both back
    // unchanged. With answerFont false the handle is 0, and the filter must then ask for no
    // graphic.
    uintptr_t createWatermarkFont(const GWatermarkDescription& d, const GShortPair& size, int32_t& value) override {
        ++fonts;
        height = d.height;
        mediaWidth = size.width();
        value = 33;
        return answerFont ? kFont : 0;
    }
    GCommand* createWatermarkGraphic(const RWWString& text, uintptr_t font, int32_t value, const GRGBColor& colour,
                                     GMedia*, int32_t) override {
        ++graphics;
        texts.push_back(text);
        EXPECT_EQ(font, kFont);
        EXPECT_EQ(value, 33);
        // The parameter hides the member of the same name, so the member is reached through this.
        this->colour = colour;
        return new GRectangleGraphic(GRect16{1, 2, 3, 4}, new GGraphicBundle());
    }
    // Clears the caller's handle through the reference. The tests require as many releases as
    // graphics.
    void releaseWatermarkFont(uintptr_t& font) override {
        ++releases;
        font = 0;
    }
    bool answerFont = true;
    int fonts = 0, graphics = 0, releases = 0;
    int32_t height = 0, mediaWidth = 0;
    std::vector<RWWString> texts;
    GRGBColor colour;
};

// Nests the watermark attributes in a composite inside the document state. With pages 1 the first
// page is marked, with 0 every page, with 2 no page; none set to 1 turns the watermark off even
// when pages is 0.
GState* watermarkSettings(int16_t pages, int16_t none = 0) {
    auto* s = new GState(246);
    auto* w = new GAttributeComposite(filters::kWatermarkSettings);
    w->insert(new GValueAttribute(none, filters::kWatermarkNone));
    w->insert(new GValueAttribute(pages, filters::kWatermarkPages));
    w->insert(new GStringAttribute("DRAFT", filters::kWatermarkText));
    w->insert(new GValueAttribute(int16_t{36}, filters::kWatermarkPointSize));
    w->insert(new GValueAttribute(int16_t{5}, filters::kWatermarkStyle));  // bold, underlined
    // Red is the only channel given. The expected colour 255, 200, 200 therefore depends on absent
    // green and blue counting as zero, and on the tint level of 200 in the next line.
    w->insert(new GValueAttribute(int16_t{255}, filters::kWatermarkRed));
    w->insert(new GValueAttribute(int16_t{200}, filters::kWatermarkTint));
    s->insert(w);
    return s;
}

GState* pageSettings() {
    auto* s = new GState(256);
    // The two sizes differ in width, 5100 against 4900, so the width check can tell which of them
    // reaches the device.
    s->insert(new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4900, 6400), GShortPair(100, 100), 0, 1, 600,
                         600, driver::kAttrPageMedia));
    return s;
}

GCommandPtr send(GPeripheral& f, GCommand* c) { return GCommandPtr(f.processCommand(c)); }

// The pages of a three-page document that came out with a watermark.
std::vector<bool> marked(GWatermarkFilter& filter, GDevice& device, GState* settings) {
    // The start hands over the device and settings that the later page commands depend on, so it
    // has to come before the first page.
    send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", &device, settings, 0));
    std::vector<bool> out;
    for (int p = 0; p < 3; ++p) {
        send(filter, new GPageStart(pageSettings(), 0));
        send(filter, new GRectangleGraphic(GRect16{10, 10, 20, 20}, new GGraphicBundle()));
        GCommandPtr end = send(filter, new GPageEnd(new GState(256), 0));
        bool withGraphic = false;
        if (end && end->isA() == classid::GCommandComposite) {
            GOwnedIterator it(end->createIterator());
            std::vector<RWCollectableId> kinds;
            while (it && it->advance()) kinds.push_back(it->current()->isA());
            // The match is exact: one rectangle, then the page end. A second graphic, or one
            // placed after the page end, leaves the page counted as unmarked.
            withGraphic = kinds == std::vector<RWCollectableId>{classid::GRectangleGraphic, classid::GPageEnd};
        }
        out.push_back(withGraphic);
    }
    send(filter, new GDocumentEnd(0u));
    return out;
}

// Channels that carry the hue go to 255 and the others take the level: 9, 9, 0 at 100 gives 255,
// 255, 100. For red the level stops at 232 even when 255 is asked for. Black has no hue and
// becomes a grey of the level, and so does red when the device prints text in black.
TEST(WatermarkFilter, TintsThePureHueOfTheColour) {
    struct Case {
        uint8_t r, g, b;
        int16_t level;
        bool black;
        uint8_t er, eg, eb;
    };
    const Case cases[] = {
        {255, 0, 0, 200, false, 255, 200, 200}, {255, 0, 0, 255, false, 255, 232, 232},
        {9, 9, 0, 100, false, 255, 255, 100},   {0, 9, 0, 100, false, 100, 255, 100},
        {0, 9, 9, 100, false, 100, 255, 255},   {0, 0, 9, 100, false, 100, 100, 255},
        {9, 0, 9, 100, false, 255, 100, 255},   {0, 0, 0, 100, false, 100, 100, 100},
        {9, 9, 9, 255, false, 255, 255, 255},   {255, 0, 0, 120, true, 120, 120, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << c.level);
        WatermarkDevice device;
        // Set before the document start, so the device already has this choice when the filter
        // first receives it.
        device.setPrintTextInBlack(c.black);
        GWatermarkFilter filter;
        send(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", &device, new GState(246), 0));
        const GRGBColor tint = filter.tintColour(c.r, c.g, c.b, c.level);
        EXPECT_EQ(rgbOf(tint), rgbOf(c.er, c.eg, c.eb));
        EXPECT_EQ(tint.alpha(), 255);
    }
}

TEST(WatermarkFilter, FirstPageEveryPageOrNone) {
    struct Case {
        const char* name;
        int16_t pages, none;
        std::vector<bool> expected;
        bool active;
    };
    const Case cases[] = {
        {"first page", 1, 0, {true, false, false}, true},
        {"every page", 0, 0, {true, true, true}, true},
        {"pages 2: off", 2, 0, {false, false, false}, false},
        {"no watermark chosen", 0, 1, {false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the filter, so it is destroyed after it; the filter is given this
        // device's address at the document start.
        WatermarkDevice device;
        GWatermarkFilter filter;
        EXPECT_EQ(marked(filter, device, watermarkSettings(c.pages, c.none)), c.expected);
        EXPECT_EQ(filter.isActive() != 0, c.active);
        // An inactive filter has asked for no graphic, so texts is empty and front() below would
        // be undefined.
        if (!c.active) continue;
        // The font is asked for once per page that gets a graphic and let go
        // after each.
        EXPECT_EQ(device.graphics, c.pages == 0 ? 3 : 1);
        EXPECT_EQ(device.releases, device.graphics);
        EXPECT_EQ(device.texts.front(), RWWString(u"DRAFT"));
        // Worked out from left to right: 600 * 36 is 21600, and divided by -72 that is -300.
        // Dividing first would lose the fraction.
        EXPECT_EQ(device.height, 600 * 36 / -72) << "character height in device units";
        EXPECT_EQ(device.mediaWidth, 5100);
        EXPECT_EQ(rgbOf(device.colour), rgbOf(255, 200, 200));
        // Style 5 has to come out as bold and underlined but not italic. The description is read
        // after the document end, so it must outlast the document.
        EXPECT_EQ(filter.description().weight, 700);
        EXPECT_EQ(filter.description().underline, 1);
        EXPECT_EQ(filter.description().italic, 0);
    }
}

TEST(WatermarkFilter, ADeviceWithoutWatermarksLeavesPagesAlone) {
    // The drawing devices of this system answer no font.
    GDevice plain;
    GWatermarkFilter filter;
    EXPECT_EQ(marked(filter, plain, watermarkSettings(0)), (std::vector<bool>{false, false, false}));
    // Overrides the drawing calls but answers font handle 0, so unlike the plain device it can
    // also show that no graphic was requested.
    WatermarkDevice noFont;
    noFont.answerFont = false;
    GWatermarkFilter second;
    EXPECT_EQ(marked(second, noFont, watermarkSettings(0)), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(noFont.graphics, 0);
}

}  // namespace

}  // namespace qvt_watermark_filter_test
