// GFitToSizeFilter (1103): prints a document made for one paper on
// another. Every page whose media differs from the output media the
// document names (setting 270 at 1, the media 273) gets that media, turned
// to the page's orientation, and its image is either scaled into the output
// media's printable area (setting 271 nonzero) or only centred on the
// output paper (a page the scale filter made larger or smaller is centred
// at that size), cut at its printable area. Under N-up or a booklet the
// sheets are already on the output paper and the filter leaves them. It
// moves nothing itself: each such page start carries the
// filter's transform composed outside the page's own, and a transform
// another command carries gets the filter's composed outside it.
//
// Stored form after the peripheral part: version 1, then the output media
// as an object record.
#pragma once

#include <cstdint>

#include "filters/page_filter.h"
#include "framework/media.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GDevice;

class GFitToSizeFilter : public GPageFilter {
    QV_PERSISTENT(GFitToSizeFilter)
    QV_STORED_FIELDS()

public:
    GFitToSizeFilter();
    GFitToSizeFilter(const GFitToSizeFilter& other);
    GFitToSizeFilter& operator=(const GFitToSizeFilter&) = delete;
    ~GFitToSizeFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    int allowsMonochromeSurface() const override { return 1; }
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    uint32_t layoutFlags() override;

    // Reads the output media and the fitting mode; activates the filter or
    // turns it off for the document.
    void prepareDocument(GCommand& command);
    // The transform that puts a page of media `page` on the output media
    // `target` (already turned to the page's orientation): centred, and
    // with fitToArea scaled into the printable area. Media without a
    // printable area give the identity transform. `placed` is the page's
    // own transform: a page it scales is centred at that size.
    GTransformAttribute fitTransform(const GMedia& target, const GMedia& page,
                                     const GTransformAttribute& placed = GTransformAttribute()) const;

    void setFitToArea(int32_t fit) { fitToArea_ = fit; }
    const GMedia& targetMedia() const { return targetMedia_; }
    const GTransformAttribute& transform() const { return transform_; }

private:
    void pageStart(GCommand& command);

    GTransformAttribute transform_;
    GMedia pageMedia_;
    GMedia targetMedia_;
    int32_t fitToArea_ = 0;
    GDevice* device_ = nullptr;
    // N-up or the booklet put the pages on sheets of the output paper.
    bool sheetsLaidOut_ = false;
    // The page's drawing is cut to clipArea_ (page coordinates): the part
    // of it on the output paper's printable area.
    bool cut_ = false;
    GRect16 clipArea_;
};

namespace filters {
bool registerFitToSizeFilterClasses();
}  // namespace filters
