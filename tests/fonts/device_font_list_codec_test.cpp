// The printer's font lists through the settings codec: a composite of real
// font lists is written as font-list records in both modes and read back
// whole.
#include <gtest/gtest.h>

#include <memory>

#include "../framework/settings_codec_support.h"
#include "fonts/device_font_list.h"

using namespace codectest;

namespace {

TEST(DeviceFontListCodecTest, FontListsGoThroughTheSettingsCodecInBothModes) {
    GSettingsCodec codec;
    TestPrinter printer;
    GDeviceFontListComposite lists;
    // addList takes the raw pointer over and nothing here deletes it. The pointer stays in use as
    // the yardstick for the list that is read back.
    auto* resident = new GDeviceFontList(415);
    const uint32_t sets[] = {4, 5};
    ASSERT_TRUE(resident->append(GDeviceFontDescription("Univers", "#1B(s1p#HEIGHTv0s0b4148T", 4, sets, 2, 400, 0, 0,
                                                          0, 1, 0, 4148, fonts::kLocationRom)));
    ASSERT_TRUE(resident->mapSymbolSetTo(4, "#1B(19U"));
    lists.addList(resident);
    // This list has no fonts and no maps, so its id and the stamp 7 are what the codec has to
    // bring back.
    auto* disk = new GDeviceFontList(420);
    disk->setSourceStamp(7);
    lists.addList(disk);
    for (int mode : {kMode0, kMode1}) {
        SCOPED_TRACE(mode);
        int32_t result = 0;
        const Bytes bytes = encode(codec, &lists, mode, &result);
        ASSERT_FALSE(bytes.empty());
        // The decoded object goes back through releaseObject instead of delete. With the deleter
        // in the unique_ptr this also happens when an ASSERT leaves the test early, and once for
        // each mode.
        std::unique_ptr<GObject, void (*)(GObject*)> back(decode(codec, bytes, &printer, mode),
                                                          [](GObject* p) { framework::releaseObject(p); });
        ASSERT_NE(back, nullptr);
        auto* read = dynamic_cast<GDeviceFontListComposite*>(back.get());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->listCount(), 2u);
        GDeviceFontList* list = read->fontListById(415);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->equals(*resident));
        ASSERT_NE(list->mapSymbolSet(4), nullptr);
        ASSERT_NE(read->fontListById(420), nullptr);
        // The lookup is by id, so this check does not depend on the order of the lists.
        EXPECT_EQ(read->fontListById(420)->sourceStamp(), 7u);
        EXPECT_TRUE(read->equals(lists));
    }
}

}  // namespace
