/*
 * Works out the printable rectangle of a custom paper size in dots. The two entry points that take
 * settings look up the orientation, and one of them the resolutions, then both end in
 * computeImageableArea. That function fetches the margins, converts sheet and margins to dots,
 * turns the sheet if needed and subtracts. Values travel as 64-bit numbers and are clamped where
 * they enter a narrower type, so an outsized setting ends at a limit instead of wrapping.
 */
#include "framework/imageable_area.h"

#include <utility>

#include "framework/custom_media_size.h"
#include "framework/framework_ids.h"
#include "framework/margin_pool.h"
#include "framework/media.h"
#include "framework/range_attribute.h"
#include "framework/short_pair.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"

namespace {

using framework::kFullTurn;
using framework::kQuarterTurn;
constexpr int32_t kLargestDots = 0x7fff;
constexpr int32_t kSmallestDots = -0x8000;

// Left, top, right, bottom in one unit.
struct Margins {
    // Starts at zero, so each early return in marginsFor before the sides are filled means no
    // margins.
    uint32_t side[framework::kMarginSidesPerGroup] = {};
    int32_t unit = framework::kUnitTenThousandthInch;
};

// The value of the setting with that id in the tree (depth first): the
// value of a value, 32-bit value or range attribute. False when there is
// none.
bool readSetting(GObject* tree, uint32_t id, int64_t& value) {
    // On false, value is left untouched; callers rely on this to preset a default and ignore the
    // answer.
    GObject* found = tree ? tree->findById(id) : nullptr;
    if (!found) return false;
    if (const auto* attribute = dynamic_cast<const GValueAttribute*>(found)) {
        value = attribute->value();
        return true;
    }
    if (const auto* attribute = dynamic_cast<const GValue32Attribute*>(found)) {
        value = attribute->value();
        return true;
    }
    if (const auto* attribute = dynamic_cast<const GRangeAttribute*>(found)) {
        value = attribute->value();
        return true;
    }
    // A node that has the id but is none of the three attribute types counts as missing.
    return false;
}

uint32_t toLength(int64_t value) {
    if (value < 0) return 0;
    return value > INT64_C(0xFFFFFFFF) ? UINT32_MAX : static_cast<uint32_t>(value);
}

uint16_t toResolution(int64_t value) {
    if (value < 0) return 0;
    return value > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(value);
}

// The lower limit matters too: margins wider than the sheet make the imageable size negative.
int16_t toDots(int64_t value) {
    if (value > kLargestDots) return static_cast<int16_t>(kLargestDots);
    if (value < kSmallestDots) return static_cast<int16_t>(kSmallestDots);
    return static_cast<int16_t>(value);
}

// The margins of the orientation: from the margin pool when the
// configuration has one (nothing for an orientation it has no group for),
// else from the margin group when all four sides are there.
Margins marginsFor(GObject* configuration, int32_t orientation) {
    Margins margins;
    if (!configuration) return margins;
    // Once a pool is found the margin group is not consulted, even if the pool has no record or no
    // group for the orientation.
    if (auto* pool = dynamic_cast<GMarginPool*>(configuration->findById(objectid::kMarginPool))) {
        margins.unit = framework::kUnitMicrometre;
        const uint32_t* record = pool->record(0);
        if (!record || orientation < 0 || orientation >= kFullTurn || orientation % kQuarterTurn != 0)
            return margins;
        // The groups follow each other by quarter turns: 270 degrees is group 3, which starts 3 *
        // 4 = 12 values into the record.
        const uint32_t* group = record + std::size_t(orientation / kQuarterTurn) * framework::kMarginSidesPerGroup;
        for (std::size_t i = 0; i < framework::kMarginSidesPerGroup; ++i) margins.side[i] = group[i];
        return margins;
    }
    GObject* group = configuration->findById(objectid::kMarginGroup);
    if (!group) return margins;
    const uint32_t ids[framework::kMarginSidesPerGroup] = {objectid::kMarginLeft, objectid::kMarginTop,
                                                           objectid::kMarginRight, objectid::kMarginBottom};
    // The sides are collected here first, so that one missing side leaves all four margins at zero
    // rather than a mix.
    int64_t values[framework::kMarginSidesPerGroup] = {};
    for (std::size_t i = 0; i < framework::kMarginSidesPerGroup; ++i)
        if (!readSetting(group, ids[i], values[i])) return margins;
    for (std::size_t i = 0; i < framework::kMarginSidesPerGroup; ++i) margins.side[i] = toLength(values[i]);
    return margins;
}

int32_t orientationOf(GObject* settings) {
    int64_t value = 0;
    if (!readSetting(settings, objectid::kOrientation, value)) return framework::kDefaultSettingsOrientation;
    // The angle is passed on unchecked. One such as 45 finds no group in a margin pool and leaves
    // the sheet unturned.
    return static_cast<int32_t>(value);
}

}  // namespace

GMedia* computeImageableArea(const GCustomMediaSize& size, GObject* configuration, uint16_t resolutionX,
                             uint16_t resolutionY, int32_t orientation) {
    using framework::kMarginBottom;
    using framework::kMarginLeft;
    using framework::kMarginRight;
    using framework::kMarginTop;

    const Margins margins = marginsFor(configuration, orientation);

    uint32_t paperWidth = 0, paperHeight = 0;
    size.sizeInDots(resolutionX, resolutionY, paperWidth, paperHeight);
    // The exchange is made on dot counts, after the conversion, so the two resolutions keep their
    // axes. A sheet of 5100 by 6600 dots becomes 6600 by 5100.
    if (orientation == kQuarterTurn || orientation == 3 * kQuarterTurn) std::swap(paperWidth, paperHeight);

    const uint32_t left = GCustomMediaSize::lengthInDots(margins.side[kMarginLeft], margins.unit, resolutionX);
    const uint32_t top = GCustomMediaSize::lengthInDots(margins.side[kMarginTop], margins.unit, resolutionY);
    const uint32_t right = GCustomMediaSize::lengthInDots(margins.side[kMarginRight], margins.unit, resolutionX);
    const uint32_t bottom = GCustomMediaSize::lengthInDots(margins.side[kMarginBottom], margins.unit, resolutionY);

    const GShortPair paper(toDots(paperWidth), toDots(paperHeight));
    const GShortPair origin(toDots(left), toDots(top));
    // Measured from the clamped sheet, so the area agrees with the size stored beside it: a
    // 40000-dot side is held as 32767, and margins of 100 dots on both ends leave 32567.
    const GShortPair imageable(toDots(int64_t(paper.width()) - origin.x() - toDots(right)),
                               toDots(int64_t(paper.height()) - origin.y() - toDots(bottom)));

    return new GMedia(size.name().data(), paper, imageable, origin, orientation, size.paperId(), resolutionX,
                      resolutionY, objectid::kImageableAreaMedia, 0, nullptr, nullptr);
}

GMedia* computeImageableAreaFromSettings(const GCustomMediaSize& size, GObject* settings, GObject* configuration) {
    // Each direction keeps its own default: settings that hold only a horizontal resolution of
    // 1200 give 1200 by 600.
    int64_t resolutionX = framework::kDefaultSettingsResolution;
    int64_t resolutionY = framework::kDefaultSettingsResolution;
    // The resolutions are looked up inside their group, not in the whole tree, so nodes with the
    // same ids elsewhere in the settings are not picked up.
    if (GObject* group = settings ? settings->findById(objectid::kResolutionGroup) : nullptr) {
        readSetting(group, objectid::kResolutionX, resolutionX);
        readSetting(group, objectid::kResolutionY, resolutionY);
    }
    return computeImageableArea(size, configuration, toResolution(resolutionX), toResolution(resolutionY),
                                orientationOf(settings));
}

GMedia* computeImageableAreaAt(const GCustomMediaSize& size, GObject* settings, GObject* configuration,
                               uint16_t resolutionX, uint16_t resolutionY) {
    return computeImageableArea(size, configuration, resolutionX, resolutionY, orientationOf(settings));
}
