// GEmulateMarginsFilter (1108): lets a document laid out for one set of
// page margins print on a printer whose unprintable borders differ. Every
// page gets the printer's own description of its paper (the printer's
// media pool entry of the same paper id, or for a custom size the pool's
// model entry 17384 stretched to the page's size), so downstream stages use
// the printer's real imageable area. With setting 711 at 1 the page image
// is also scaled and moved so that the document's printable area lands
// inside the printer's, whose margins count as the larger of each opposite
// pair; with 713 at 1 only the media changes and the image stays where the
// document put it.
//
// It moves nothing itself: each page start carries the filter's transform
// composed outside the page's own, and a transform another command carries
// gets the filter's composed outside it (scaling mode only). The printer
// media and transform are worked out once per page media: consecutive
// pages on one media reuse them. Under N-up or a booklet the pages it sees
// are the sheets: in the scaling mode a sheet is fitted as it is printed
// (turned to its page start's orientation), and every page drawn on it
// goes through that one transform.
//
// Layout flags: 42 while it acts in a document, 0x8000 between documents,
// 0 after a document start that turned it off.
#pragma once

#include <cstdint>

#include "filters/page_filter.h"
#include "framework/media.h"
#include "graphics/transform_attribute.h"

class GDevice;

class GEmulateMarginsFilter : public GPageFilter {
    QV_PERSISTENT(GEmulateMarginsFilter)
    QV_STORED_FIELDS()

public:
    GEmulateMarginsFilter();
    GEmulateMarginsFilter(const GEmulateMarginsFilter& other);
    GEmulateMarginsFilter& operator=(const GEmulateMarginsFilter&) = delete;
    ~GEmulateMarginsFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    int allowsMonochromeSurface() const override { return 1; }
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    uint32_t layoutFlags() override { return layoutFlagsValue_; }

    // Reads the mode of the document; activates the filter or turns it off
    // for the document.
    void prepareDocument(GCommand& command);
    // Finds the printer's media for the page media `page` and, in the
    // scaling mode, the transform that fits the page into it. Nothing is
    // done when `page` is the media of the last call.
    void matchPrinterMedia(const GMedia& page);

    // For the tests: the media and transform the last page got, and the
    // number of pool look-ups made.
    const GMedia& printerMedia() const { return printerMedia_; }
    const GMedia& lastPageMedia() const { return lastPageMedia_; }
    const GTransformAttribute& transform() const { return transform_; }
    int32_t mediaOnly() const { return mediaOnly_; }
    uint32_t lookups() const { return lookups_; }
    void setDevice(GDevice* device) { device_ = device; }

private:
    void pageStart(GCommand& command);
    // The printer's own media for `page`, or null: a new object, the
    // caller's.
    GMedia* findPrinterMedia(const GMedia& page) const;
    // The transform that fits the printable area of `page` between the
    // margins of `printer`, the printer's media of that paper.
    GTransformAttribute fitToPrinter(const GMedia& page, const GMedia& printer) const;
    // The page's media as it is printed: turned to the orientation its
    // page start gives, when that differs from the media's own.
    GMedia asPrinted(const GMedia& media, GObject& settings) const;

    uint32_t layoutFlagsValue_;
    int32_t mediaOnly_ = 0;
    GTransformAttribute transform_;
    GMedia lastPageMedia_;
    GMedia printerMedia_;
    int32_t symmetricMargins_ = 0;
    GDevice* device_ = nullptr;
    uint32_t lookups_ = 0;
};

namespace filters {
bool registerEmulateMarginsFilterClasses();
}  // namespace filters
