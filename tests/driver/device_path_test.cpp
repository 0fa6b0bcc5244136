// The device's path brackets: paths collected between begin and end, nested
// sub-paths, clips made from them, and the saved clips with the line
// attributes they bring back into the path bundle.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/object_ptr.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/path_graphic.h"

namespace {

using namespace driver;

// A device whose inner brackets close their figures, and which counts the
// outermost bracket ends.
class ClosingDevice : public GDevice {
public:
    int ended = 0;
    // The answer 1 shows only on nested paths. The tests find the outermost path still open after
    // its end, although this override gives the same answer for every call.
    int closesFigure(const uint8_t*, uint32_t) override { return 1; }
    void pathEnded(const uint8_t*, uint32_t) override { ++ended; }
};

const uint8_t kInfo[4] = {2, 0, 1, 1};

TEST(DevicePathTest, AnUnconsumedPathIsContinuedByTheNextBracket) {
    ClosingDevice device;
    // beginPath() answers the depth it has reached, 1 for the outermost bracket, and endPath()
    // answers the depth that is left, so 0 below means no bracket is open.
    EXPECT_EQ(device.beginPath(), 1);
    GPathGraphic* path = device.currentPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(device.endPath(kInfo, sizeof kInfo), 0);
    EXPECT_EQ(device.ended, 1);
    // Ending the bracket does not give the path up. It stays current until something such as
    // clipToPath() consumes it, which is why the next begin hands out the same pointer.
    EXPECT_EQ(device.currentPath(), path);
    EXPECT_EQ(path->isClosed(), 0) << "only inner brackets close";
    EXPECT_EQ(device.beginPath(), 1);
    EXPECT_EQ(device.currentPath(), path) << "the same path goes on";
    EXPECT_EQ(device.endPath(nullptr, 0), 0);
}

TEST(DevicePathTest, NestedBracketsBecomeClosedSubPathsOfTheEnclosingPath) {
    ClosingDevice device;
    device.beginPath();
    // The pointer has to be kept before the second begin, because currentPath() names the
    // innermost open path from then on.
    GPathGraphic* outer = device.currentPath();
    EXPECT_EQ(device.beginPath(), 2);
    GPathGraphic* inner = device.currentPath();
    ASSERT_NE(inner, outer);
    EXPECT_EQ(device.endPath(kInfo, sizeof kInfo), 1);
    EXPECT_EQ(device.currentPath(), outer);
    // The inner path became an entry of the outer one when its bracket ended. The assertion stops
    // the test before at(0) is read from an empty path.
    ASSERT_EQ(outer->entries(), 1u);
    EXPECT_EQ(outer->at(0), inner);
    EXPECT_EQ(inner->isClosed(), 1);
    EXPECT_EQ(device.ended, 0) << "only the outermost end reports";
    EXPECT_EQ(device.endPath(kInfo, sizeof kInfo), 0);
    EXPECT_EQ(device.ended, 1);
    EXPECT_EQ(outer->isClosed(), 0);
    // An end without a bracket changes nothing.
    EXPECT_EQ(device.endPath(kInfo, sizeof kInfo), 0);
}

TEST(DevicePathTest, ClipToPathConsumesThePathOrClipsToThePage) {
    const struct {
        int fillMode, mode;
        int32_t exclusive, winding;
    } cases[] = {
        {kPathFillAlternate, kClipToPathInside, 0, 0},
        {2, kClipToPathInside, 0, 1},
        {2, kClipToPathOutside, 1, 0},
    };
    // The winding flag depends on both values: fill mode 2 gives 1 with the inside mode but 0 with
    // the outside mode, where the exclusive flag is set instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fillMode * 10 + c.mode);
        // Each case needs a fresh device, since clipToPath() uses up the path and leaves its clip
        // behind.
        GDevice device;
        device.beginPath();
        device.endPath(nullptr, 0);
        EXPECT_EQ(device.clipToPath(c.fillMode, c.mode), 1);
        EXPECT_EQ(device.currentPath(), nullptr) << "consumed";
        auto* clip = dynamic_cast<GClipToPath*>(device.pathClip());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->id(), graphics::kClipId);
        EXPECT_EQ(clip->isExclusive(), c.exclusive);
        EXPECT_EQ(clip->isWinding(), c.winding);
        ASSERT_NE(clip->path(), nullptr);
        GGraphicAttribute* inBundle = device.pathBundle()->clip();
        ASSERT_NE(inBundle, nullptr);
        // The two clips are different objects with equal contents, so the check compares the
        // pointers first and the values after that.
        EXPECT_NE(inBundle, device.pathClip()) << "the bundle holds its own copy";
        EXPECT_TRUE(inBundle->equals(*clip));
    }
    GDevice device;
    // With no path collected the call still answers 1, but it leaves no path clip and puts a page
    // clip into the bundle.
    EXPECT_EQ(device.clipToPath(2, kClipToPathInside), 1);
    EXPECT_EQ(device.pathClip(), nullptr);
    auto* page = dynamic_cast<GClipToPage*>(device.pathBundle()->clip());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->id(), graphics::kClipId);
    // A mode outside the known range, here 4 and -1, is answered with 0.
    EXPECT_EQ(device.clipToPath(2, 4), 0);
    EXPECT_EQ(device.clipToPath(2, -1), 0);
}

TEST(DevicePathTest, RestoreBringsBackTheSavedClipAndLineAttributes) {
    GDevice device;
    // Cap 2 and join 0 differ from the values 1 and 1 set after the save, so the restore is
    // visible in both.
    device.setCapStyle(2);
    device.setJoinStyle(0);
    device.setMiterLimit(GReal(int32_t{4}));
    device.beginPath();
    device.endPath(nullptr, 0);
    device.clipToPath(2, kClipToPathInside);
    ASSERT_NE(device.pathClip(), nullptr);
    // The save takes the line attributes along with the clip, so they must be set before this
    // call.
    EXPECT_EQ(device.clipToPath(0, kClipSave), 1);

    device.setCapStyle(1);
    device.setJoinStyle(1);
    device.clipToPath(2, kClipToPathInside);  // no path: clip to the page
    EXPECT_EQ(device.pathClip(), nullptr);

    EXPECT_EQ(device.clipToPath(0, kClipRestore), 1);
    EXPECT_EQ(device.capStyle(), 2);
    EXPECT_EQ(device.joinStyle(), 0);
    ASSERT_NE(dynamic_cast<GClipToPath*>(device.pathClip()), nullptr);
    GGraphicBundle* bundle = device.pathBundle();
    auto* cap = dynamic_cast<GCap*>(bundle->cap());
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->style(), 2);
    EXPECT_NE(dynamic_cast<GMiterJoint*>(bundle->joint()), nullptr) << "join style 0 is a miter join";
    EXPECT_TRUE(bundle->clip()->equals(*device.pathClip()));

    // Nothing saved any more: the clip goes and the page is the clip.
    device.restoreClip();
    EXPECT_EQ(device.pathClip(), nullptr);
    EXPECT_NE(dynamic_cast<GClipToPage*>(device.pathBundle()->clip()), nullptr);
    // With no saved record the restore changes the clip alone; the join style stays as the earlier
    // restore left it.
    EXPECT_NE(dynamic_cast<GMiterJoint*>(device.pathBundle()->joint()), nullptr) << "still a miter join";
}

TEST(DevicePathTest, ABundleThatGraphicsHoldIsNotChangedUnderThem) {
    GDevice device;
    // With nothing saved this puts a page clip into the bundle, which gives the test a known clip
    // to compare with later.
    device.restoreClip();
    // The handle holds a counted reference, so the bundle is now shared and the device has to
    // switch to another one before it changes the clip.
    GCountedHandle<GGraphicBundle> held(device.pathBundle());
    GGraphicAttribute* heldClip = held->clip();
    ASSERT_NE(dynamic_cast<GClipToPage*>(heldClip), nullptr);
    device.beginPath();
    device.endPath(nullptr, 0);
    device.clipToPath(2, kClipToPathInside);
    EXPECT_NE(device.pathBundle(), held.get());
    EXPECT_EQ(held->clip(), heldClip) << "the shared bundle keeps its clip";
    EXPECT_NE(dynamic_cast<GClipToPath*>(device.pathBundle()->clip()), nullptr);
}

TEST(DevicePathTest, JobSetUpForgetsPathsAndSavedClips) {
    GDevice device;
    device.beginPath();
    // Two begins without an end leave the depth at 2, so the job set-up has open brackets to drop.
    device.beginPath();
    device.clipToPath(0, kClipSave);
    device.setCapStyle(2);
    device.loadJobSettings();
    EXPECT_EQ(device.pathDepth(), 0);
    EXPECT_EQ(device.currentPath(), nullptr);
    EXPECT_EQ(device.capStyle(), 0);
    EXPECT_EQ(device.joinStyle(), 1);
    device.restoreClip();  // the saved record is gone
    EXPECT_EQ(device.capStyle(), 0);
}

}  // namespace
