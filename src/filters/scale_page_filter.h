// GScalePageFilter (1104): prints every page of a document scaled by the
// percentage of its setting 269 and, for two-sided printing with setting
// 983 at 0, centres the scaled printable area so that front and back
// line up. It moves nothing itself: every page start carries the filter's
// transform (composed inside a transform it already has) and is followed
// by a null command whose graphics bundle holds that transform; a
// transform another command carries gets the filter's composed inside it.
//
// A page grown past the sheet's printable area is cut there (its clips to
// the page become that part of it), unless N-up or the booklet lays it out
// and cuts it at its cell (filters::layoutFollows), or the fit filter puts
// it on another paper and cuts it there.
//
// The filter acts for a document whose scale is not exactly 1; once it has
// acted it reports the layout flag 10 for good.
#pragma once

#include <cstdint>

#include "filters/page_filter.h"
#include "framework/media.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GDevice;

class GScalePageFilter : public GPageFilter {
    QV_PERSISTENT(GScalePageFilter)

public:
    GScalePageFilter();
    GScalePageFilter(const GScalePageFilter& other);
    GScalePageFilter& operator=(const GScalePageFilter&) = delete;
    ~GScalePageFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    int allowsMonochromeSurface() const override { return 1; }
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    uint32_t layoutFlags() override;

    // Reads the document's scale and re-centring; activates the filter or
    // turns it off for the document. `device`: the document's, which may
    // lay the pages out in the printer.
    void prepareDocument(GObject* settings, GDevice* device = nullptr);
    // With duplex on, 983 at 0 and a media in the settings: the transform's
    // scale shrinks so that the printable area fits the page less its
    // larger margin on both sides, and the area is centred. Answers 1 when
    // it changed the transform.
    static int centreForDuplex(GTransformAttribute& transform, GObject* settings);

    const GTransformAttribute& transform() const { return transform_; }
    GReal scale() const { return scale_; }
    int32_t acted() const { return acted_; }

private:
    GTransformAttribute transform_;
    GReal scale_;
    int32_t acted_ = 0;
    GPoint32 offset_;
    // N-up or the booklet lays the pages out after this filter: it cuts
    // each page at its cell.
    bool layoutFollows_ = false;
    // The paper the document is fitted to, when it is.
    bool fits_ = false;
    GMedia fitPaper_;
    int32_t documentOrientation_ = 0;
    // The page's drawing is cut to clipArea_ (page coordinates): the part
    // of it the scaled page puts on the sheet's printable area.
    bool cut_ = false;
    GRect16 clipArea_;
};

namespace filters {
bool registerScalePageFilterClasses();
}  // namespace filters
