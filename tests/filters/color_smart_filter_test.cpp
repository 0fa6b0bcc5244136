// The colour-smart filter: which graphics get which halftone and colour
// map, a document without choices, attributes a graphic brings along, and
// devices of another colour capability.
#include <functional>
#include <memory>

#include "driver/device.h"
#include "filters/color_smart_filter.h"
#include "framework/class_ids.h"
#include "framework/color_smart_attribute.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphic_composite.h"
#include "graphics/mapped_attribute.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"

#include <gtest/gtest.h>

namespace {

// Each test sends a document start through the filter before anything else, because the filter
// settles there, from the device and the settings state it carries, whether it is active. The
// device answers through its root peripheral's configuration, where the value sits under this key.
// Graphics then go in with a payload bundle, and the tests read the halftone and colour map back
// from the payload of the command that comes out. Capabilities 0 and 1 leave the filter active, 2
// does not.
constexpr uint32_t kColorCapability = 339;

// A device whose printer configuration names its colour capability.
class CapabilityDevice : public GDevice {
public:
    explicit CapabilityDevice(int16_t capability) {
        auto* root = new GPeripheral(0u);
        setRootPeripheral(root);
        root->configuration()->insert(new GValueAttribute(capability, kColorCapability));
    }
};

// All six numbers differ, so a swapped pair or a choice taken from the wrong category shows up as
// a wrong value and cannot pass by chance.
GState* choices() {
    auto* s = new GState(246);
    // Text 11/12, graphics 21/22, photographs 31/32 (colour map / halftone).
    s->insert(new GColorSmartAttribute(objectid::kColorSmartSettings, 11, 12, 21, 22, 31, 32));
    return s;
}

GCommandPtr pass(GPeripheral& filter, GCommand* command) { return GCommandPtr(filter.processCommand(command)); }
// Straight to the filter's own handling: composite graphics (text, graphic
// composites) would otherwise be walked child by child on the way in.
GCommandPtr filtered(GPeripheral& filter, GCommand* command) {
    GCommandPtr in(command);
    return filter.filterCommand(in);
}

void startDocument(GPeripheral& filter, GDevice& device, GState* settings) {
    pass(filter, new GDocumentStart(u"Document", RWCString("user"), u"port", &device, settings, 0));
}

// INT32_MIN stands for no payload, no attribute of that class, or one that is not a mapped
// attribute. It must stay apart from -1, which the filter itself sets when the document has no
// choices.
int32_t valueOf(GCommand& graphic, RWCollectableId classId) {
    auto* found = dynamic_cast<GMappedAttribute*>(graphic.payload() ? graphic.payload()->findByClass(classId) : nullptr);
    return found ? found->settingValue() : INT32_MIN;
}

struct Kind {
    const char* name;
    // Builds a fresh command on each call. The filter adds attributes to the payload, so a graphic
    // shared between rounds would arrive with those of the round before.
    std::function<GCommand*()> make;
    int32_t halftone, colorMap;  // INT32_MIN: left alone
};

GRect16 box() { return GRect16{10, 10, 20, 20}; }

// Halftone comes first here, the other way round from the settings: text is 11/12 in choices() and
// 12, 11 in its row. The bundles start empty, so any value found later was added on the way
// through the filter.
const Kind kKinds[] = {
    {"text", [] { return new GTextGraphic(new GGraphicBundle()); }, 12, 11},
    {"text string",
     [] {
         auto* g = new GTextStringGraphic();
         g->setPayload(new GGraphicBundle());
         return g;
     },
     12, 11},
    {"path",
     [] {
         auto* g = new GPathGraphic();
         g->setPayload(new GGraphicBundle());
         return g;
     },
     22, 21},
    {"graphic composite", [] { return new GGraphicComposite(new GGraphicBundle()); }, 22, 21},
    {"rectangle", [] { return new GRectangleGraphic(box(), new GGraphicBundle()); }, 22, 21},
    {"ellipse", [] { return new GEllipseGraphic(box(), 0, new GGraphicBundle()); }, 22, 21},
    {"raster",
     [] {
         auto* g = new GRasterGraphic();
         g->setPayload(new GGraphicBundle());
         return g;
     },
     32, 31},
    {"pre-scaled raster",
     [] {
         // Unlike the plain raster above, this kind does not get the photograph choices.
         auto* g = new GPreScaledRasterGraphic();
         g->setPayload(new GGraphicBundle());
         return g;
     },
     INT32_MIN, INT32_MIN},
    {"page start", [] { return new GPageStart(new GState(256), 0); }, INT32_MIN, INT32_MIN},
};

TEST(ColorSmartFilter, EachKindOfObjectGetsItsOwnChoices) {
    for (int16_t capability : {0, 1}) {
        CapabilityDevice device(capability);
        GColorSmartFilter filter;
        startDocument(filter, device, choices());
        ASSERT_TRUE(filter.isActive());
        // One document start serves the whole table, so the choices have to hold from one graphic
        // to the next.
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(kind.name);
            GCommandPtr out = filtered(filter, kind.make());
            ASSERT_TRUE(out);
            EXPECT_EQ(valueOf(*out, classid::GHalftone), kind.halftone);
            EXPECT_EQ(valueOf(*out, classid::GColorMap), kind.colorMap);
        }
    }
}

TEST(ColorSmartFilter, ADocumentWithoutChoicesGetsMinusOneEverywhere) {
    CapabilityDevice device(1);
    GColorSmartFilter filter;
    startDocument(filter, device, new GState(246));
    ASSERT_TRUE(filter.isActive());
    EXPECT_EQ(filter.enabled(), 1);
    for (const Kind& kind : kKinds) {
        // Kinds the filter leaves alone would give INT32_MIN here and not -1.
        if (kind.halftone == INT32_MIN) continue;
        SCOPED_TRACE(kind.name);
        GCommandPtr out = filtered(filter, kind.make());
        EXPECT_EQ(valueOf(*out, classid::GHalftone), -1);
        EXPECT_EQ(valueOf(*out, classid::GColorMap), -1);
    }
}

TEST(ColorSmartFilter, AHalftoneTheGraphicBringsStaysAndTheColourMapIsAdded) {
    CapabilityDevice device(0);
    GColorSmartFilter filter;
    startDocument(filter, device, choices());
    auto* bundle = new GGraphicBundle();
    // 77 is none of the six choices, so finding it shows that the graphic's own halftone was kept;
    // the filter would have set 22.
    bundle->insert(new GHalftone(77, 0u));
    GCommandPtr out = pass(filter, new GRectangleGraphic(box(), bundle));
    EXPECT_EQ(valueOf(*out, classid::GHalftone), 77);
    EXPECT_EQ(valueOf(*out, classid::GColorMap), 21);
}

TEST(ColorSmartFilter, ADeviceOfAnotherColourCapabilityTurnsTheFilterOff) {
    CapabilityDevice device(2);
    GColorSmartFilter filter;
    startDocument(filter, device, choices());
    EXPECT_FALSE(filter.isActive());
    GCommandPtr out = pass(filter, new GRectangleGraphic(box(), new GGraphicBundle()));
    // The settings do hold 22 and 21 for a rectangle, so their absence comes from the device's
    // capability alone.
    EXPECT_EQ(valueOf(*out, classid::GHalftone), INT32_MIN);
    EXPECT_EQ(valueOf(*out, classid::GColorMap), INT32_MIN);
    // A reset for the next job makes it look again.
    filter.reset();
    CapabilityDevice colour(1);
    startDocument(filter, colour, choices());
    EXPECT_TRUE(filter.isActive());
}

TEST(ColorSmartFilter, StoresTheEnabledFlagAndACopyStartsCleared) {
    GColorSmartFilter on("ColorSmart", nullptr, nullptr, classid::GColorSmartFilter, 1);
    EXPECT_EQ(on.enabled(), 1);
    // A plain peripheral built from the filter gives the size of the base part, so the 6 bytes are
    // what the filter adds of its own.
    EXPECT_EQ(on.binaryStoreSize(), GPeripheral(on).binaryStoreSize() + 6);
    std::unique_ptr<GObject> copy(on.copy());
    EXPECT_EQ(static_cast<GColorSmartFilter*>(copy.get())->enabled(), 0);
}

}  // namespace
