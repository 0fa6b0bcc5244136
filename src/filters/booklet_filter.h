// GBookletFilter (1105): prints a document as a saddle-stitched booklet:
// sheets printed on both sides with two pages a side which, folded in the
// middle and stacked, give the pages in reading order.
//
// It acts on a document whose settings ask for a booklet (279: 1, or 2 for
// the mirrored pair order) unless the printer lays pages out itself. It
// changes the document's settings for the stages downstream: two pages a
// sheet (group 329), duplex on every page (253 = 2), and the booklet's
// sheet paper (281) as the document's media. It spools every page (".pg"
// page files, ".fnt" font files) with its graphics and pass-through data,
// and at the document end pads the document to a multiple of four pages
// (a one-page document to two) with blank pages made from the first page's
// settings, puts the pages into booklet order in pairs (the outermost sheet
// first, or with 288 = 1 the innermost), feeds the outer sheet from the
// first page's tray and media type and the next sheet's front from the
// second page's, and runs the whole document through a private N-up stage
// ("Booklet::NupFilter") that places each pair side by side. The stages
// downstream receive the finished document in the document end's place,
// without the group 329, so nothing lays it out again.
//
// A manual-duplex break ends the booklet the same way; the document end
// that follows it passes unchanged.
//
// Stored form: the filter's version word only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "classlib/cstring.h"
#include "filters/spooling_filter.h"
#include "framework/object_ptr.h"

class GNupFilter;

class GBookletFilter : public GSpoolingFilter {
    QV_PERSISTENT(GBookletFilter)

public:
    GBookletFilter();
    // The peripheral part only: the copy starts idle.
    GBookletFilter(const GBookletFilter& other);
    ~GBookletFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    void reset() override;
    int allowsMonochromeSurface() const override { return 1; }
    // What the two-up stage answers for the booklet's document settings,
    // after which the kind value is 3; (0, 0) for a kind value of 3 or
    // outside a booklet document.
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    // 62 from the first booklet document on.
    uint32_t layoutFlags() override;

    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    [[nodiscard]] uint16_t onDocumentEnd(GDocumentEnd& command) override;
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
    [[nodiscard]] uint16_t onPageStart(GPageStart& command) override;
    [[nodiscard]] uint16_t onPageEnd(GPageEnd& command) override;

    // The private two-up stage, made when there is none.
    GNupFilter* twoUpStage();
    // The pairs into the document composite, outermost or innermost sheet
    // first.
    void imposeOutermostFirst();
    void imposeInnermostFirst();
    // The cover pass for pair `n` (0 to 2) of the outer sheets: answers
    // whether the second page's paper differs from the first page's.
    bool matchCoverMedia(int n, const GCommandPtr& front, const GCommandPtr& back);

    int16_t bookletMode() const { return bookletMode_; }
    int16_t sheetOrder() const { return sheetOrder_; }
    GObject* documentSettings() const { return documentSettings_.get(); }

protected:
    void clearDocumentFields() override;
    // A booklet takes no document apart: an upstream document goes the
    // peripheral's road.
    bool takesCompositeInput() const override { return false; }

private:
    uint16_t finishBooklet(GCommand& end);
    void insertPair(const GCommandPtr& left, const GCommandPtr& right);
    void changeDocumentSettings(GObject& settings);
    // Sets a page's own copies (in its start's or end's settings) to the
    // document's.
    void askDocumentCopies(GObject* settings);
    // The entry at a position counted from 1 (null outside the list).
    GCommandPtr page(int64_t position) const;

    GObjectPtr firstPageSettings_;
    int32_t firstHalfSeen_ = 0;
    int16_t bookletMode_ = 0;
    int16_t sheetOrder_ = 0;
    int16_t documentCopies_ = 0;  // the first page's copies (0: not seen yet)
    // The document goes on to manual duplex: a break ends its first pass.
    bool takesBreak_ = false;
    std::unique_ptr<GNupFilter> twoUpStage_;
    GObjectPtr documentSettings_;
    uint32_t layoutFlagsValue_ = 0;
    int16_t firstSource_ = 0;
    int16_t secondSource_ = 0;
    RWCString firstMediaType_;
    RWCString secondMediaType_;
};

namespace filters {
bool registerBookletFilterClasses();
}  // namespace filters
