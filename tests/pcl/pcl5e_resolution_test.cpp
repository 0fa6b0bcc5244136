// The PCL 5e generator's settings attributes (value, string, enum and
// range), which send nothing, reach the generator once: their pending
// marks are cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/enum_attribute.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/clip.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/raster_test_support.h"
#include "graphics/state.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_paint.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"
#include "support/print_stream_reader.h"
#include "pcl5e_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_resolution_test {

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;

// --- Settings attributes --------------------------------------------------------------------

// Counts the settings attributes that reach it.
class CountingPcl5e : public GPcl5e {
public:
    uint16_t onValueAttribute(GValueAttribute& a) override {
        ++values;
        return GPcl5e::onValueAttribute(a);
    }
    uint16_t onStringAttribute(GStringAttribute& a) override {
        ++strings;
        return GPcl5e::onStringAttribute(a);
    }
    uint16_t onEnumAttribute(GEnumAttribute& a) override {
        ++enums;
        return GPcl5e::onEnumAttribute(a);
    }
    uint16_t onRangeAttribute(GRangeAttribute& a) override {
        ++ranges;
        return GPcl5e::onRangeAttribute(a);
    }
    int values = 0, strings = 0, enums = 0, ranges = 0;
};

TEST(Pcl5eSettingsAttributes, ReachTheGeneratorOnceNotWithEveryLaterCommand) {
    pcl5etest::RecordingChannel channel;
    channel.open(RWWString(u"doc"));
    CountingPcl5e g;
    pcl5etest::configureGenerator(g, {}, true);
    ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(g, channel));
    GState* state = g.stateFor(graphics::kGraphicsStateId);
    auto* value = new GValueAttribute(7, 9001u);
    auto* text = new GStringAttribute("x", 9002u);
    auto* choice = new GEnumAttribute();
    choice->setId(9003u);
    auto* range = new GRangeAttribute(0, 10, 1, 5, 9004u);
    for (GObject* a : std::initializer_list<GObject*>{value, text, choice, range}) state->insert(a);
    g.flushStream();
    const std::size_t before = channel.bytes().size();
    // Each command of the page hands the generator what is pending in its
    // graphics state.
    for (int command = 0; command < 3; ++command) g.dispatchAttributes(static_cast<int>(graphics::kGraphicsStateId));
    EXPECT_EQ(g.values, 1);
    EXPECT_EQ(g.strings, 1);
    EXPECT_EQ(g.enums, 1);
    EXPECT_EQ(g.ranges, 1);
    for (GEnableable* a : std::initializer_list<GEnableable*>{value, text, choice, range}) EXPECT_FALSE(a->isEnabled());
    g.flushStream();
    EXPECT_EQ(channel.bytes().size(), before);  // nothing sent for them
}

}  // namespace

}  // namespace qvt_pcl5e_resolution_test
