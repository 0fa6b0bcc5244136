// GNupFilter (1101): prints N consecutive pages of a document on one sheet.
// It lays a grid of cells on the sheet (turning the sheet when the cells
// then fit the pages better), scales every page uniformly into its cell and
// centres it there, and can draw a thin border around each cell.
//
// It moves nothing itself: every page start is followed by a null command
// whose graphics bundle holds the page's placement and a clip to the part
// of the page's printable area inside its cell, and a transform another
// command carries gets the placement composed inside it (and the clip
// made again for it). The page starts and ends inside a sheet become null
// commands, so the stages downstream see one page per sheet; the first
// page start of a sheet carries the sheet's orientation and media: the
// document's paper, or the paper the document is fitted to, whatever paper
// its pages are of. A clip to the
// page becomes a clip to the page's printable area cut at its cell (a
// rectangle clip is cut there too), so a page scaled past its cell never
// reaches into another's; a sheet turned against the document swaps the
// duplex binding edge, in the document's start for the first sheet and in
// the page start of a sheet whose first page asks a duplex of its own.
//
// Stored form after the peripheral part: version 3, the four margins
// (left, right, top, bottom), the row and column spacing, the pages per
// sheet, the fill order, the document and page orientations, the border
// flag, then the page and sheet media as object records.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/nup_layout.h"
#include "filters/page_filter.h"
#include "framework/object_ptr.h"
#include "framework/media.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GDevice;
class GMedia;

// Where a rectangle lies on a sheet and how it is turned: a cell of the
// grid (angle and turn 0) or a page (its printable origin, its size and its
// turn against the document).
class GPagePlacement {
public:
    GPagePlacement() = default;
    GPagePlacement(int32_t angle, GPoint16 origin, int16_t width, int16_t height, int32_t turn);
    virtual ~GPagePlacement() = default;
    GPagePlacement(const GPagePlacement&) = default;
    GPagePlacement& operator=(const GPagePlacement&) = default;

    // Same angle, origin and size.
    virtual bool equals(const GPagePlacement& other) const;

    // The transform that puts `page` into this cell: turned by the sum of
    // the two turns, scaled uniformly to fit and centred. A cell or page
    // without area gives the identity transform.
    GTransformAttribute placePage(const GPagePlacement& page) const;

    int32_t angle = 0;
    GPoint16 origin;
    int16_t width = 0;
    int16_t height = 0;
    int32_t turn = 0;
    // The corner the turned rectangle starts at, and its turned extent.
    GPoint16 corner;
    int16_t extentWidth = 0;
    int16_t extentHeight = 0;
};

class GNupFilter : public GPageFilter {
    QV_PERSISTENT(GNupFilter)
    QV_STORED_FIELDS()

public:
    // Margins 120, spacings 30, two pages a sheet, order 0, no layout.
    GNupFilter();
    // The same, with a name, a default state, a configuration, an id and the
    // device (the booklet's private two-up stage).
    GNupFilter(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
               GDevice* device);
    GNupFilter(const GNupFilter& other);
    GNupFilter& operator=(const GNupFilter&) = delete;
    ~GNupFilter() override;

    GCommandPtr filterCommand(GCommandPtr& cmd) override;
    void reset() override;
    int allowsMonochromeSurface() const override { return 1; }
    std::pair<GReal, GReal> scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber,
                                         uint32_t* word) override;
    // A page's settings become its sheet's: the sheet's orientation and
    // paper, as the sheet's page start carries them on.
    GState* pageAttributesPassedOn(GState* documentAttributes, GState* pageAttributes, int32_t pageNumber) override;
    uint32_t layoutFlags() override;

    // Back to no layout: one page a sheet, default margins and media.
    virtual int resetLayout();
    // Pages a sheet, fill order and border from the settings' group 329
    // (one page a sheet without it, or when the printer lays pages out).
    virtual void readLayoutSettings(GObject* settings);
    // The document's media (259) and orientation (265) become the sheet's.
    virtual void readDocumentMedia(GObject* settings);
    // Reads the settings and computes the grid and the cells; one page a
    // sheet turns the filter off.
    virtual void prepareLayout(GObject* settings);

    // The grid for the sheet media as the document gives it: rows,
    // columns, the sheet's orientation and the scale.
    void computeGrid();
    // The cells of the (turned) sheet in fill order.
    void buildCells();
    int16_t cellWidth() const;
    int16_t cellHeight() const;
    void setMargins(int16_t left, int16_t right, int16_t top, int16_t bottom);
    void setRowSpacing(int16_t spacing) { rowSpacing_ = spacing; }
    void setColumnSpacing(int16_t spacing) { columnSpacing_ = spacing; }
    void setSheetMedia(const GMedia& media) { sheetMedia_ = media; }

    int16_t pagesPerSheet() const { return pagesPerSheet_; }
    int16_t order() const { return order_; }
    int16_t rows() const { return rows_; }
    int16_t columns() const { return columns_; }
    int32_t sheetOrientation() const { return sheetOrientation_; }
    int32_t documentOrientation() const { return documentOrientation_; }
    GReal scale() const { return scale_; }
    int32_t chosenLayout() const { return layout_; }
    int32_t layoutRatio(int layout) const { return ratios_[layout & 3]; }
    const std::vector<GPagePlacement>& cells() const { return cells_; }
    int16_t pageIndex() const { return pageIndex_; }
    int32_t prepared() const { return prepared_; }
    const GTransformAttribute& transform() const { return transform_; }
    const GMedia& sheetMedia() const { return sheetMedia_; }

private:
    void takeSheetMargins();
    void prepareDocument(GCommand& command);
    // The binding a sheet's first page start tells the printer.
    void tellSheetBinding(GObject& settings) const;
    // The sheet's orientation and paper put in place of the page's (whose
    // media is `page`) in a sheet's page start settings.
    void putSheet(GObject& settings, const GMedia& page) const;
    GCommandPtr pageStart(const GCommandPtr& cmd);
    GCommandPtr pageEnd(const GCommandPtr& cmd);
    GCommandPtr closeSheet(const GCommandPtr& cmd);
    void applyToPayload(GCommand& command);
    const GPagePlacement* cellFor(int32_t pageIndex) const;
    // A cell's rectangle on the sheet.
    GRect16 cellArea(const GPagePlacement& cell) const;
    GPagePlacement pagePlacement(const GMedia& media, int32_t orientation) const;
    GCommand* makeCellEndCommand(const GPagePlacement* cell) const;

    int32_t prepared_ = 0;
    int16_t leftMargin_ = 120, rightMargin_ = 120, topMargin_ = 120, bottomMargin_ = 120;
    int32_t rowSpacing_ = filters::kNupCellSpacing;
    int32_t columnSpacing_ = filters::kNupCellSpacing;
    int16_t pagesPerSheet_ = 2;
    int16_t order_ = 0;
    GReal scale_;
    int16_t pageIndex_ = 0;
    int16_t rows_ = 0;
    int16_t columns_ = 0;
    int32_t sheetOrientation_ = 0;
    GTransformAttribute transform_;
    // Where the current page's drawing lands: its cell's placement, with
    // a transform the page carries (a scaled page's) composed into it.
    GTransformAttribute placement_;
    int32_t documentOrientation_ = 0;
    int32_t pageOrientation_ = 0;
    int32_t border_ = 0;
    GMedia pageMedia_;
    GMedia sheetMedia_;
    GMedia documentMedia_;
    // The sheets are on the paper the document fits its pages to.
    bool fitPaper_ = false;
    // The document's duplex as the job asked it, and as its start tells
    // the printer (its first sheet's binding).
    int16_t jobDuplex_ = 0;
    int16_t toldDuplex_ = 0;
    std::vector<GPagePlacement> cells_;
    GDevice* device_ = nullptr;
    // The settings of the latest page end swallowed inside the sheet.
    GObjectPtr lastEndSettings_;
    // What the last grid choice found (for callers that show it).
    int32_t layout_ = 0;
    int32_t ratios_[4] = {0, 0, 0, 0};
};

namespace filters {
// Whether N-up or the booklet lays the document's pages out on sheets
// after the scale and fit filters (the document's N-up settings, group
// 329, ask two or more pages a sheet side, or its booklet setting is on):
// each page goes whole into its cell (a half sheet for the booklet), is
// cut there, and reaches the fit filter as a sheet already on the output
// paper. Not when the printer lays the pages out itself.
bool layoutFollows(GObject* settings, GDevice* device);
// `media` turned in place to `orientation` as the printer measures a
// turned sheet (GDevice::setMediaOrientation); without a device to ask,
// its margins turn with the paper. Every layout filter turns a sheet so.
void turnSheet(GDevice* device, GMedia& media, int32_t orientation);
// The largest b with b * b <= n (0 for n below 1).
int16_t integerSquareRoot(int16_t n);
// The index of the ratio closest to the target (the first on a tie);
// entries marked unusable are skipped; -1 when none is usable.
int closestRatioIndex(const int32_t* ratios, const bool* usable, int count, int32_t target);
bool registerNupFilterClasses();
}  // namespace filters
