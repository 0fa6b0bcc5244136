/*
 * Puts several pages of a document on one sheet by choosing a grid of cells from the page count
 * and the paper, then scaling, turning and clipping each page into its cell. The layout is made at
 * the document start, or earlier if a scale or page-attribute query comes first, and prepared_
 * keeps it from being read again. A page start picks the cell for pageIndex_ and sets transform_,
 * which the transforms of later drawing commands are combined with; a page end moves the index on.
 * Inner page starts and ends of a sheet become null commands, and a partly filled sheet is closed
 * before the document end or the manual-duplex break.
 */
#include "driver/driver_ids.h"
#include "filters/nup_filter.h"

#include <algorithm>
#include <cstdlib>

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/nup_layout.h"
#include "framework/framework_ids.h"
#include "framework/media_pool.h"
#include "filters/transform_placement.h"
#include "framework/class_ids.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/null_command.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/state_command.h"

namespace {

const framework::GClassRegistration kNupFilterClasses[] = {
    {classid::GNupFilter, "GNupFilter", &GNupFilter::createInstance},
};
framework::GClassGroup g_nupFilterClasses(kNupFilterClasses);

// Has to change whenever the fields in writeOwnFields change: readOwnFields takes no fields from
// data with another version, and the fields carry no tags of their own.
constexpr uint32_t kNupVersion = 3;
constexpr int16_t kDefaultMargin = 120;
constexpr int32_t kDefaultSpacing = filters::kNupCellSpacing;
constexpr int16_t kDefaultPagesPerSheet = 2;
// Cells keep dots free on each side, for the border.
constexpr int16_t kCellInset = filters::kNupCellInset;
// Side ratios are kept as whole thousandths, so a sheet of 600 by 800 has the ratio 750.
constexpr int32_t kRatioUnit = 1000;
constexpr int16_t kBorderWidth = 2;
constexpr uint16_t kCopyPen = 240;  // the pattern copied onto the page
constexpr int32_t kFullCircle = 360;
constexpr int32_t kHalfCircle = 180;
constexpr int32_t kTurned = 90;

// Keeps the low 16 bits, so a value outside the 16-bit range wraps instead of being held at the
// limit: 40000 becomes -25536.
int16_t to16(int32_t v) { return static_cast<int16_t>(v); }

// Reals are compared by their single-precision bit patterns taken as
// signed integers, which orders non-negative values and puts every
// negative value below 0.
bool realLess(const GReal& a, const GReal& b) {
    // Two negative values compare in reverse order, since the larger magnitude has the larger bit
    // pattern. At most one side may be negative for the answer to be right.
    return static_cast<int32_t>(a.bits()) < static_cast<int32_t>(b.bits());
}

GTransformAttribute identity() { return GTransformAttribute(); }

// A transform a command carries places the page on a sheet of its own (the
// scale filter's, before this stage): a page at its full size sits at its
// printable area's origin `origin` there. In a cell the page's drawing
// goes through that transform, back from that sheet to the page, and into
// the cell: p -> cell(own(p) - origin). The cell's transform outside the
// page's own would scale and move the cells themselves.
GTransformAttribute intoCell(const GTransformAttribute& cell, const GTransformAttribute& own, GPoint16 origin) {
    // What the own transform moves the page by, beyond its normal place at the printable origin; a
    // page left at that origin gives 0, 0 and lands exactly where the cell puts it.
    const int32_t dx = own.offset().x - origin.x, dy = own.offset().y - origin.y;
    // The cell's quarter turns take the page's x axis to the sheet's -y
    // (90), -x (180) or +y (270).
    int32_t rx = dx, ry = dy;
    // The shift was measured along the page's axes, so it is turned with the cell before it is
    // added. With the cell at 90 degrees and a scale of 0.5, a shift of (10, 40) becomes (40, -10)
    // and moves the offset by (20, -5).
    switch (normalizeAngle(cell.rotation())) {
        case 90: rx = dy; ry = -dx; break;
        case 180: rx = -dx; ry = -dy; break;
        case 270: rx = -dy; ry = dx; break;
        default: break;
    }
    const GRealPoint n = cell.scale();
    const GPoint16 offset{to16(cell.offset().x + (GReal(rx) * n.x()).toLong()),
                          to16(cell.offset().y + (GReal(ry) * n.y()).toLong())};
    // Rotations add and scales multiply. Pairing x with x and y with y holds for a quarter turn
    // too, because placePage gives one scale for both axes.
    return GTransformAttribute(to16(cell.rotation() + own.rotation()), offset,
                               GRealPoint(n.x() * own.scale().x(), n.y() * own.scale().y()));
}

}  // namespace

namespace filters {

// Rounds down: 8 gives 2 and 9 gives 3. The loop works in 32 bits because the last square tried
// can exceed 16 bits, such as 182 * 182 = 33124 for n = 32767.
int16_t integerSquareRoot(int16_t n) {
    if (n < 1) return 0;
    int32_t b = 0;
    while ((b + 1) * (b + 1) <= n) ++b;
    return static_cast<int16_t>(b);
}

// Returns -1 when no entry is usable. On a tie the earlier entry stays, because only a smaller
// distance replaces it; computeGrid meets this with four pages, where two columns by two rows
// gives the same ratio whichever way round it is counted.
int closestRatioIndex(const int32_t* ratios, const bool* usable, int count, int32_t target) {
    int best = -1;
    int64_t bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        if (!usable[i]) continue;
        const int64_t distance = std::llabs(int64_t{ratios[i]} - target);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A printer that does the page layout itself rules out both n-up and booklet here. Without a
// device, the settings alone decide, and a missing layout group still leaves the booklet setting
// to count.
bool layoutFollows(GObject* settings, GDevice* device) {
    if (!settings || (device && device->printerDoesPageLayout())) return false;
    int16_t pages = 1;
    GObject* layout = settings->findById(driver::kLayoutGroup);
    const bool nup = layout && framework::findValue(layout, driver::kAttrPagesPerSide, pages) && pages > 1;
    return nup || framework::valueOr(settings, filters::kBooklet, 0) != 0;
}

// The orientation has to be normalized by the caller: without a device it is compared as it stands
// with the media's normalized angle. The media is changed in place.
void turnSheet(GDevice* device, GMedia& media, int32_t orientation) {
    if (device)
        device->setMediaOrientation(&media, orientation);
    else if (normalizeAngle(media.orientation()) != orientation)
        media = framework::turnedOnPrinter(nullptr, media, orientation);
}

}  // namespace filters

// --- GPagePlacement ---------------------------------------------------------------------

GPagePlacement::GPagePlacement(int32_t angle_, GPoint16 origin_, int16_t width_, int16_t height_, int32_t turn_)
    : angle(normalizeAngle(angle_)), origin(origin_), width(width_), height(height_), turn(normalizeAngle(turn_)) {
    // The corner is where the page's own origin lands after the turn, and a quarter turn swaps the
    // extents. For origin (100, 200), width 300, height 500 and turn 90, the corner is (100, 700)
    // and the extents are 500 by 300.
    switch (turn) {
        case 0:
            corner = origin;
            extentWidth = width;
            extentHeight = height;
            break;
        case 90:
            corner = GPoint16{origin.x, to16(origin.y + height)};
            extentWidth = height;
            extentHeight = width;
            break;
        case 180:
            corner = GPoint16{to16(origin.x + width), to16(origin.y + height)};
            extentWidth = width;
            extentHeight = height;
            break;
        case 270:
            corner = GPoint16{to16(origin.x + width), origin.y};
            extentWidth = height;
            extentHeight = width;
            break;
        default:
            break;
    }
}

bool GPagePlacement::equals(const GPagePlacement& other) const {
    return angle == other.angle && origin == other.origin && width == other.width && height == other.height;
}

// Fits the page whole into this cell without distorting it, centred, and returns the transform for
// its drawing. The two turns are added first, and for 90 or 270 the page's sides and margins trade
// places so that they can be compared with the cell's.
GTransformAttribute GPagePlacement::placePage(const GPagePlacement& page) const {
    const int32_t t = normalizeAngle(turn + page.turn);
    const bool across = t == 90 || t == 270;
    const int32_t pw = across ? page.height : page.width;
    const int32_t ph = across ? page.width : page.height;
    const int32_t px = across ? page.origin.y : page.origin.x;
    const int32_t py = across ? page.origin.x : page.origin.y;
    // A page or a cell without area cannot be fitted: it stays as it is.
    if (pw <= 0 || ph <= 0 || width <= 0 || height <= 0) return identity();
    // Fitting is worked out for quarter turns; any other angle gives the turn at the cell's origin
    // in full size.
    if (t % kTurned != 0) return GTransformAttribute(to16(t), origin, GRealPoint(GReal(int32_t{1}), GReal(int32_t{1})));

    // A turned page is drawn from another corner of the cell: the far y side for 90, both far
    // sides for 180, the far x side for 270.
    GPoint16 anchor = origin;
    if (t == 90) anchor.y = to16(origin.y + height);
    if (t == 180) anchor = GPoint16{to16(origin.x + width), to16(origin.y + height)};
    if (t == 270) anchor.x = to16(origin.x + width);

    const GReal sx = GReal(int32_t{width}) / GReal(pw);
    const GReal sy = GReal(int32_t{height}) / GReal(ph);
    // The smaller ratio makes both sides fit. A 600 by 1000 page in a 300 by 600 cell has the
    // ratios 0.5 and 0.6, so it is scaled by 0.5 to 300 by 500.
    const GReal s = realLess(sy, sx) ? sy : sx;
    const GReal two(int32_t{2});
    // Half the room left over centres the page, and its scaled margin is added because drawing
    // coordinates start at the printable origin, not at the paper's edge. In the same case, with a
    // page origin of (50, 50), dx is 0 + 25 and dy is 50 + 25; a cell at (10, 20) then gives the
    // offset (35, 95) for an unturned page.
    const int32_t dx = ((GReal(int32_t{width}) - GReal(pw) * s) / two + GReal(px) * s).toLong();
    const int32_t dy = ((GReal(int32_t{height}) - GReal(ph) * s) / two + GReal(py) * s).toLong();
    // The shift has to lead into the cell from the chosen corner, so it is subtracted on an axis
    // where the anchor lies on the far side.
    anchor.x = to16(anchor.x + (t == 0 || t == 90 ? dx : -dx));
    anchor.y = to16(anchor.y + (t == 0 || t == 270 ? dy : -dy));
    return GTransformAttribute(to16(t), anchor, GRealPoint(s, s));
}

// --- GNupFilter -------------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GNupFilter, GPageFilter, classid::GNupFilter)
QV_DEFINE_STORED_FIELDS(GNupFilter, GPeripheral)

GNupFilter::GNupFilter() : GPageFilter(classid::GNupFilter) {}

GNupFilter::GNupFilter(const RWCString& name, GState* defaultState, GConfiguration* configuration,
                       const uint32_t& id, GDevice* device)
    : device_(device) {
    // The peripheral part as a named stage: name, states, configuration, id.
    GPeripheral named(name, defaultState, configuration, id);
    // Assigns the peripheral part alone, so the layout members keep their initial values until
    // prepareLayout fills them.
    GPeripheral::operator=(named);
    setId(id);
}

GNupFilter::GNupFilter(const GNupFilter& other)
    : GPageFilter(other),
      prepared_(other.prepared_),
      leftMargin_(other.leftMargin_),
      rightMargin_(other.rightMargin_),
      topMargin_(other.topMargin_),
      bottomMargin_(other.bottomMargin_),
      rowSpacing_(other.rowSpacing_),
      columnSpacing_(other.columnSpacing_),
      pagesPerSheet_(other.pagesPerSheet_),
      order_(other.order_),
      scale_(other.scale_),
      pageIndex_(other.pageIndex_),
      rows_(other.rows_),
      columns_(other.columns_),
      sheetOrientation_(other.sheetOrientation_),
      transform_(other.transform_),
      documentOrientation_(other.documentOrientation_),
      pageOrientation_(other.pageOrientation_),
      border_(other.border_),
      pageMedia_(other.pageMedia_),
      sheetMedia_(other.sheetMedia_),
      documentMedia_(other.documentMedia_),
      fitPaper_(other.fitPaper_),
      jobDuplex_(other.jobDuplex_),
      toldDuplex_(other.toldDuplex_),
      cells_(other.cells_),
      device_(other.device_),
      layout_(other.layout_) {
    std::copy(std::begin(other.ratios_), std::end(other.ratios_), std::begin(ratios_));
}

GNupFilter::~GNupFilter() = default;

// The order and widths of the fields must match readOwnFields. The grid, the cells and the current
// transform are left out because prepareLayout and pageStart work them out again.
void GNupFilter::writeOwnFields(GFieldWriter& out) const {
    out.version(kNupVersion);
    out.i16(leftMargin_);
    out.i16(rightMargin_);
    out.i16(topMargin_);
    out.i16(bottomMargin_);
    out.i32(rowSpacing_);
    out.i32(columnSpacing_);
    out.i16(pagesPerSheet_);
    out.i16(order_);
    out.i16(to16(documentOrientation_));
    out.i16(to16(pageOrientation_));
    out.i32(border_);
    out.object(&pageMedia_);
    out.object(&sheetMedia_);
}

void GNupFilter::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // Leaves before any member is changed, so data of another version keeps this object's present
    // values.
    if (!in.version(version) || version != kNupVersion) return;
    // The angles are stored in 16 bits but kept in wider members, so they are read into locals and
    // normalized afterwards.
    int16_t documentOrientation = 0, pageOrientation = 0;
    in.i16(leftMargin_);
    in.i16(rightMargin_);
    in.i16(topMargin_);
    in.i16(bottomMargin_);
    in.i32(rowSpacing_);
    in.i32(columnSpacing_);
    in.i16(pagesPerSheet_);
    in.i16(order_);
    in.i16(documentOrientation);
    in.i16(pageOrientation);
    in.i32(border_);
    documentOrientation_ = normalizeAngle(documentOrientation);
    pageOrientation_ = normalizeAngle(pageOrientation);
    in.object(&pageMedia_);
    in.object(&sheetMedia_);
    // Everything derived from the stored values is dropped, and prepared_ = 0 makes the next
    // document start or query lay out afresh.
    scale_ = GReal();
    pageIndex_ = rows_ = columns_ = 0;
    sheetOrientation_ = 0;
    transform_ = identity();
    cells_.clear();
    prepared_ = 0;
}

void GNupFilter::reset() {
    GPeripheral::reset();
    resetLayout();
}

// Goes back to one page a sheet with no layout made. The device is forgotten too; prepareDocument
// takes it again from the next document start, before the layout is read.
int GNupFilter::resetLayout() {
    leftMargin_ = rightMargin_ = topMargin_ = bottomMargin_ = kDefaultMargin;
    rowSpacing_ = columnSpacing_ = kDefaultSpacing;
    pagesPerSheet_ = 1;
    order_ = 0;
    scale_ = GReal();
    rows_ = columns_ = 0;
    sheetOrientation_ = 0;
    transform_ = identity();
    documentOrientation_ = pageOrientation_ = 0;
    border_ = 0;
    pageMedia_ = sheetMedia_ = documentMedia_ = GMedia();
    device_ = nullptr;
    cells_.clear();
    pageIndex_ = 0;
    jobDuplex_ = toldDuplex_ = 0;
    lastEndSettings_.reset();
    prepared_ = 0;
    return 0;
}

// These values give way to the paper's own margins when prepareLayout handles a document that
// names its media and asks for more than one page a sheet.
void GNupFilter::setMargins(int16_t left, int16_t right, int16_t top, int16_t bottom) {
    leftMargin_ = left;
    rightMargin_ = right;
    topMargin_ = top;
    bottomMargin_ = bottom;
}

// The defaults are set first, so a missing layout group, or a printer that lays pages out itself,
// ends as one page a sheet and prepareLayout turns the filter off. Values are taken unchecked; a
// page order outside 0 to 3 later leaves buildCells without cells.
void GNupFilter::readLayoutSettings(GObject* settings) {
    GObject* layout = settings ? settings->findById(driver::kLayoutGroup) : nullptr;
    order_ = 0;
    border_ = 0;
    pagesPerSheet_ = 1;
    if (!layout || (device_ && device_->printerDoesPageLayout())) return;
    int16_t value = 0;
    if (framework::findValue(layout, driver::kAttrPagesPerSide, value)) pagesPerSheet_ = value;
    if (framework::findValue(layout, filters::kPageOrder, value)) order_ = value;
    if (framework::findValue(layout, filters::kPageBorder, value)) border_ = value;
}

// Must follow every change of the sheet's paper or orientation, since the grid and the cell sizes
// are computed from these four members.
void GNupFilter::takeSheetMargins() {
    GShortPair far;
    sheetMedia_.rightBottomMargins(far);
    leftMargin_ = sheetMedia_.imageableOrigin().x();
    topMargin_ = sheetMedia_.imageableOrigin().y();
    rightMargin_ = far.x();
    bottomMargin_ = far.y();
}

// Without usable media it returns early, and the orientation and sheet stay as they were.
// Otherwise documentMedia_ is kept as the paper put on each sheet start, while sheetMedia_ is the
// working copy that prepareLayout may turn.
void GNupFilter::readDocumentMedia(GObject* settings) {
    auto* media = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
    // Fitting to another paper (the fit filter, after this one) puts the
    // sheets on that paper: each page is fitted whole into its cell here.
    int16_t fit = 0;
    auto* fitted = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrFitMedia) : nullptr);
    fitPaper_ = fitted && framework::findValue(settings, driver::kAttrFitToPaper, fit) && fit == 1;
    if (fitPaper_) media = fitted;
    if (!media) return;
    int16_t orientation = 0;
    if (framework::findValue(settings, objectid::kOrientation, orientation))
        documentOrientation_ = normalizeAngle(orientation);
    documentMedia_ = *media;
    // The fit paper takes the place of the page media, so it gets that attribute's id and is
    // turned to the document's orientation before its size and margins are used.
    if (fitPaper_) {
        documentMedia_.setId(driver::kAttrPageMedia);
        filters::turnSheet(device_, documentMedia_, documentOrientation_);
    }
    sheetMedia_ = documentMedia_;
    takeSheetMargins();
}

// Picks the grid whose cells come closest in shape to the sheet, so that pages fill them best. The
// column count is the rounded-down root of the page count and the row count is rounded up: 6 pages
// give 2 by 3, and 5 pages also give 2 by 3 with one cell left over.
void GNupFilter::computeGrid() {
    const int32_t n = pagesPerSheet_;
    const int32_t c = filters::integerSquareRoot(pagesPerSheet_);
    const int32_t r = c > 0 ? n / c + (n % c ? 1 : 0) : 0;
    const int32_t W = sheetMedia_.size().width(), H = sheetMedia_.size().height();
    int32_t availW = to16(W - leftMargin_ - rightMargin_);
    int32_t availH = to16(H - topMargin_ - bottomMargin_);
    const int32_t cs = columnSpacing_, rs = rowSpacing_;

    // The four candidates: the sheet kept or turned, C columns by R rows or
    // R columns by C rows; each gives the ratio of its cells' sides.
    const int64_t num[4] = {int64_t{availW - (c - 1) * cs} * r, int64_t{availW - (r - 1) * cs} * c,
                            int64_t{availH - (c - 1) * cs} * r, int64_t{availH - (r - 1) * cs} * c};
    // Numerator and denominator are cell width and height, cross-multiplied to avoid dividing
    // early. For 2 pages on 600 by 800 with no margins or spacing, the ratios are 1500, 375, 2666
    // and 666 against the sheet's 750; the last is nearest, so the sheet is turned with 2 columns
    // and 1 row.
    const int64_t den[4] = {int64_t{availH - (r - 1) * rs} * c, int64_t{availH - (c - 1) * rs} * r,
                            int64_t{availW - (r - 1) * rs} * c, int64_t{availW - (c - 1) * rs} * r};
    bool usable[4];
    for (int i = 0; i < 4; ++i) {
        // A candidate whose margins and spacing use up the paper is left out here, which also
        // keeps the division below from meeting a zero.
        usable[i] = den[i] > 0 && num[i] >= 0 && c > 0 && H > 0;
        const int64_t ratio = usable[i] ? num[i] * kRatioUnit / den[i] : 0;
        ratios_[i] = static_cast<int32_t>(std::clamp<int64_t>(ratio, INT32_MIN, INT32_MAX));
    }
    const int32_t sheetRatio = H > 0 ? static_cast<int32_t>(int64_t{W} * kRatioUnit / H) : 0;
    const int chosen = filters::closestRatioIndex(ratios_, usable, 4, sheetRatio);
    layout_ = chosen < 0 ? 0 : chosen;
    switch (layout_) {
        case 0:
            // Kept sheets use just the two basic orientations: 180 becomes 0 and 270 becomes 90.
            sheetOrientation_ = documentOrientation_ % kHalfCircle;
            columns_ = to16(c);
            rows_ = to16(r);
            break;
        case 1:
            sheetOrientation_ = documentOrientation_ % kHalfCircle;
            columns_ = to16(r);
            rows_ = to16(c);
            break;
        case 2:
            sheetOrientation_ = 0;
            std::swap(availW, availH);
            columns_ = to16(c);
            rows_ = to16(r);
            break;
        default:
            sheetOrientation_ = kTurned;
            std::swap(availW, availH);
            columns_ = to16(r);
            rows_ = to16(c);
            break;
    }
    availH -= (rows_ - 1) * rs;
    availW -= (columns_ - 1) * cs;
    // No usable grid (no area, no pages): the pages keep their size.
    GReal s(int32_t{1});
    // A cell relatively wider than the sheet is limited by its height, any other by its width. In
    // the example of 2 pages on 600 by 800, 666 is not above 750, so the scale is 800 / 2 / 600,
    // about 0.67.
    if (chosen >= 0 && rows_ > 0 && columns_ > 0 && W > 0 && H > 0) {
        s = ratios_[layout_] > sheetRatio ? GReal(availH) / GReal(int32_t{rows_}) / GReal(H)
                                          : GReal(availW) / GReal(int32_t{columns_}) / GReal(W);
        if (realLess(s, GReal())) s = GReal();
    }
    scale_ = s;
    transform_.setScale(GRealPoint(s, s));
}

// Spacing between columns and the outer margins are taken off before the division, and the border
// inset on both sides after it. A sheet 1000 wide with margins of 50, spacing 20 and 2 columns
// gives 880 / 2 = 440 less the two insets. It reads sheetMedia_, so the sheet must already be
// turned.
int16_t GNupFilter::cellWidth() const {
    if (columns_ <= 0) return 0;
    const int32_t W = sheetMedia_.size().width();
    return to16((W + (1 - columns_) * columnSpacing_ - rightMargin_ - leftMargin_) / columns_ - 2 * kCellInset);
}

int16_t GNupFilter::cellHeight() const {
    if (rows_ <= 0) return 0;
    const int32_t H = sheetMedia_.size().height();
    return to16((H + (1 - rows_) * rowSpacing_ - bottomMargin_ - topMargin_) / rows_ - 2 * kCellInset);
}

// The order of cells_ is the order in which pages fill the sheet: 0 goes along the rows from the
// left, 1 down the columns from the left, 2 along the rows from the right, 3 down the columns from
// the right. For order 3 with 2 columns, the whole right column is filled before the left one.
void GNupFilter::buildCells() {
    cells_.clear();
    // With no cells, cellFor returns null and pages keep their size and place.
    if (rows_ <= 0 || columns_ <= 0 || order_ < 0 || order_ > 3) return;
    const int16_t w = cellWidth(), h = cellHeight();
    auto cell = [&](int32_t i, int32_t j) {
        const GPoint16 at{to16(j * (w + columnSpacing_) + leftMargin_ + kCellInset),
                          to16(i * (h + rowSpacing_) + topMargin_ + kCellInset)};
        cells_.emplace_back(0, at, w, h, 0);
    };
    cells_.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_));
    if (order_ == 0 || order_ == 2) {
        for (int32_t i = 0; i < rows_; ++i)
            for (int32_t k = 0; k < columns_; ++k) cell(i, order_ == 0 ? k : columns_ - 1 - k);
    } else {
        for (int32_t k = 0; k < columns_; ++k)
            for (int32_t i = 0; i < rows_; ++i) cell(i, order_ == 1 ? k : columns_ - 1 - k);
    }
}

// The steps depend on each other: the grid needs the paper's size and margins, the grid decides
// the sheet's orientation, turning changes size and margins, and the cells are measured on the
// turned sheet.
void GNupFilter::prepareLayout(GObject* settings) {
    readLayoutSettings(settings);
    if (pagesPerSheet_ <= 1) {
        // One page a sheet (or none asked for): nothing to lay out.
        deactivate();
    } else {
        activate();
        readDocumentMedia(settings);
        computeGrid();
        if (normalizeAngle(sheetMedia_.orientation()) != sheetOrientation_) {
            filters::turnSheet(device_, sheetMedia_, sheetOrientation_);
            takeSheetMargins();
        }
        buildCells();
    }
    // Set on both paths, so a one-page layout is not read again either. It holds until resetLayout
    // or readOwnFields clears it.
    prepared_ = 1;
}

// Indexes run on past one sheet: with 4 pages a sheet, index 5 gives cell 1. The pointer leads
// into cells_ and is no longer valid once the cells are rebuilt or cleared.
const GPagePlacement* GNupFilter::cellFor(int32_t index) const {
    if (pagesPerSheet_ <= 0) return nullptr;
    const std::size_t at = static_cast<std::size_t>(index % pagesPerSheet_);
    return at < cells_.size() ? &cells_[at] : nullptr;
}

// Describes the whole paper, with the printable origin as its origin, as placePage expects. The
// turn is relative to the document: a page at 0 in a document at 90 gives 0 - 90 + 360 = 270.
GPagePlacement GNupFilter::pagePlacement(const GMedia& media, int32_t orientation) const {
    const GPoint16 origin{media.imageableOrigin().x(), media.imageableOrigin().y()};
    return GPagePlacement(0, origin, media.size().width(), media.size().height(),
                          orientation - documentOrientation_ + kFullCircle);
}

// Moves a command's own transform into the current cell and cuts its drawing there. A command
// without a transform is not moved, but its clip is worked out from placement_, the last transform
// passed on, because that one is still in force.
void GNupFilter::applyToPayload(GCommand& command) {
    GObject* payload = command.payload();
    if (!payload) return;
    const GPoint16 origin{pageMedia_.imageableOrigin().x(), pageMedia_.imageableOrigin().y()};
    bool placed = false;
    if (GTransformAttribute* own = filters::carriedTransform(command)) {
        // Starts from transform_, the cell's plain placement, each time, so the transforms of
        // successive commands do not pile up.
        placement_ = intoCell(transform_, *own, origin);
        own->setRotation(placement_.rotation());
        own->setOffset(placement_.offset());
        own->setScale(placement_.scale());
        own->setEnabled(1);
        command.setChanged(1);
        placed = true;
    }
    // A clip to the page would reach the whole sheet: the page's printable
    // area is clipped instead, and cut at its cell, since a page scaled
    // past its cell must not reach into another's.
    const GRect16 area{0, 0, pageMedia_.imageableSize().width(), pageMedia_.imageableSize().height()};
    const GPagePlacement* cell = cellFor(pageIndex_);
    const double scale = placement_.scale().x().toFloat();
    // Without a cell there is nothing to cut against, so the page's printable area alone limits
    // the drawing.
    if (!cell) {
        filters::clipCommandTo(command, area, false, scale);
        return;
    }
    // A transform that moves the page comes with the clip it needs.
    filters::clipCommandTo(command, filters::areaWithin(placement_, cellArea(*cell), area), placed, scale);
}

GRect16 GNupFilter::cellArea(const GPagePlacement& cell) const {
    return GRect16{cell.origin.x, cell.origin.y, to16(cell.origin.x + cell.width), to16(cell.origin.y + cell.height)};
}

namespace {

// The other binding edge (short 1, long 2); simplex stays simplex.
int16_t otherEdge(int16_t duplex) { return duplex == 0 ? duplex : duplex == 1 ? 2 : 1; }

}  // namespace

// The device is taken first because prepareLayout asks it whether the printer lays pages out and
// turns the sheet through it. If a query has already made the layout, that layout is kept.
void GNupFilter::prepareDocument(GCommand& command) {
    if (auto* start = dynamic_cast<GDocumentStart*>(&command)) device_ = start->device();
    if (!prepared_) prepareLayout(command.payload());
    GObject* settings = command.payload();
    GValueAttribute* duplex = settings ? framework::findValueAttribute(settings, driver::kAttrDuplex) : nullptr;
    // Keeps both what the job asked for and what the printer is told; tellSheetBinding needs the
    // two. A job with duplex 2 whose sheet is turned against its pages is told 1, while one
    // without the setting counts as 0.
    jobDuplex_ = toldDuplex_ = duplex ? duplex->value() : 0;
    if (!isActive() || sheetOrientation_ == documentOrientation_ || !duplex) return;
    // The binding edge follows the turned sheet: the job's is its first
    // sheet's.
    toldDuplex_ = otherEdge(jobDuplex_);
    duplex->setValue(toldDuplex_);
}

void GNupFilter::tellSheetBinding(GObject& settings) const {
    // A sheet whose first page asks a duplex of its own tells the printer
    // that binding, the edges swapped when the sheet is turned against the
    // document's pages, as the job's start tells it for the first sheet.
    // Only a sheet that differs from the job's start says so.
    GValueAttribute* own = framework::findValueAttribute(&settings, driver::kAttrDuplex);
    // A page without a duplex of its own follows the job. On a turned sheet in a job with duplex
    // 2, told as 1, a page asking for 1 is changed to 2, and a page asking for nothing gives 1,
    // which matches what was told, so nothing is added.
    const int16_t asked = own ? own->value() : jobDuplex_;
    const int16_t binding = sheetOrientation_ == documentOrientation_ ? asked : otherEdge(asked);
    if (own)
        own->setValue(binding);
    else if (binding != toldDuplex_)
        settings.insert(new GValueAttribute(binding, driver::kAttrDuplex));
}

// Replaces the page's orientation and media by the sheet's. The old entries are removed before the
// new ones go in, so a lookup by id cannot find the page's values. pageStart and
// pageAttributesPassedOn share it and so describe the sheet alike.
void GNupFilter::putSheet(GObject& settings, const GMedia& page) const {
    for (uint32_t id : {objectid::kOrientation, driver::kAttrPageMedia})
        if (GObject* own = settings.findById(id)) framework::releaseObject(settings.remove(own));
    settings.insert(new GValueAttribute(to16(sheetOrientation_), objectid::kOrientation));
    if (auto* sheet = new GMedia(documentMedia_)) {
        // The sheet is of the media type of its first page.
        if (page.mediaType() != sheet->mediaType()) sheet->setMediaType(page.mediaType().data());
        sheet->setId(driver::kAttrPageMedia);
        settings.insert(sheet);
    }
}

// Takes the page's orientation and paper out of its settings, works out transform_ from them and
// the cell, and passes on either the sheet's start or a null command in its place. A page that
// names no orientation uses the document's, and one that names no paper uses the paper of the page
// before.
GCommandPtr GNupFilter::pageStart(const GCommandPtr& cmd) {
    GObject* settings = cmd->payload();
    int16_t orientation = 0;
    pageOrientation_ = documentOrientation_;
    if (settings && framework::findValue(settings, objectid::kOrientation, orientation)) {
        pageOrientation_ = normalizeAngle(orientation);
        framework::releaseObject(settings->remove(settings->findById(objectid::kOrientation)));
    }
    if (auto* media = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr)) {
        // Every sheet is of the document's paper (or the fit paper): a page
        // of another paper is scaled whole into its cell like any other,
        // and the printer is never asked for a paper the job did not name
        // for its sheets.
        pageMedia_ = *media;
        framework::releaseObject(settings->remove(media));
        // The size and margins must match the way the page is turned before pagePlacement reads
        // them.
        filters::turnSheet(device_, pageMedia_, pageOrientation_);
    }
    const GPagePlacement* cell = cellFor(pageIndex_);
    transform_ = cell ? cell->placePage(pagePlacement(pageMedia_, pageOrientation_)) : identity();
    placement_ = transform_;

    GCommandPtr kept = cmd;
    // The index returns to 0 at each full sheet, so this is true for the first page of a sheet.
    // pagesPerSheet_ must not be 0 here.
    if (pageIndex_ % pagesPerSheet_ == 0) {
        if (pageMedia_.mediaType() != documentMedia_.mediaType())
            documentMedia_.setMediaType(pageMedia_.mediaType().data());
        if (settings) {
            tellSheetBinding(*settings);
            putSheet(*settings, pageMedia_);
        }
        cmd->makeDataPrivate();
    } else {
        // A second real page start would begin a new sheet, so the later pages of a sheet send
        // their settings on in a null command.
        auto* swallowed = new GNullCommand(0u);
        if (!swallowed) return cmd;
        if (settings) swallowed->setPayload(settings);
        kept = GCommandPtr(swallowed);
    }
    // The cell's transform takes the place of one carried by the page start. Just the sheet's real
    // start gets it as an attribute; for the swallowed ones it goes on through followedByTransform
    // below.
    if (GObject* carried = kept->payload()) {
        if (GObject* own = carried->findByClass(classid::GTransformAttribute))
            framework::releaseObject(carried->remove(own));
        if (kept.get() == cmd.get()) carried->insert(new GTransformAttribute(transform_));
    }
    // The page is cut at its cell from its start: drawing that carries no
    // clip of its own is cut by the one in force.
    const GRect16 area = filters::printableAreaOf(pageMedia_, pageOrientation_);
    GRect16 clip = area;
    if (cell) clip = filters::areaWithin(transform_, cellArea(*cell), area);
    GCommandPtr result = filters::followedByTransform(kept, transform_, &clip);
    return result ? result : kept;
}

// Puts the graphics state back to the sheet after a page: full size, no turn, and a clip that is
// no longer the cell's. The result is the border rectangle, or a null command carrying the state
// when no border is asked for or there is no cell.
GCommand* GNupFilter::makeCellEndCommand(const GPagePlacement* cell) const {
    const int16_t ox = sheetMedia_.imageableOrigin().x(), oy = sheetMedia_.imageableOrigin().y();
    const int16_t W = sheetMedia_.size().width(), H = sheetMedia_.size().height();
    auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
    if (!bundle) return nullptr;
    bundle->insert(new GTransformAttribute(0, GPoint16{ox, oy}, GRealPoint(GReal(int32_t{1}), GReal(int32_t{1}))));
    // Coordinates count from the printable origin, so the whole paper starts at negative values:
    // with origin (50, 50) and a sheet of 1000 by 1400, the clip is (-50, -50, 950, 1350).
    bundle->setClip(new GClipToSingleRectangle(GRect16{to16(-ox), to16(-oy), to16(W - ox), to16(H - oy)}, 0, 0,
                                               graphics::kClipId));
    bundle->setFillMode(new GFillMode(0));
    bundle->setRasterOperation(new GRasterOperation(kCopyPen, 0));
    bundle->setBrush(new GNoBrush(0u));
    if (border_ && cell) {
        bundle->setPen(new GPen(kBorderWidth, new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque))));
        // The frame lies one dot outside the cell, in the strip kept free by the inset, so it does
        // not cover the page. A 200 by 300 cell at (100, 100) with sheet origin (50, 50) gives
        // (49, 49, 251, 351).
        const GRect16 frame{to16(cell->origin.x - ox - 1), to16(cell->origin.y - oy - 1),
                            to16(cell->origin.x + cell->width - ox + 1), to16(cell->origin.y + cell->height - oy + 1)};
        auto* rectangle = new GRectangleGraphic(frame, bundle);
        // The bundle is handed to the rectangle or the carrier; where neither could be made it has
        // to be released here.
        if (!rectangle) framework::releaseObject(bundle);
        return rectangle;
    }
    bundle->setPen(new GNoPen(0u));
    auto* carrier = new GNullCommand(0u);
    if (!carrier) {
        framework::releaseObject(bundle);
        return nullptr;
    }
    carrier->setPayload(bundle);
    return carrier;
}

// The cell's closing command goes before the page end and is made before the index moves on, since
// it needs the cell of the page just finished. With 4 pages a sheet, three ends are swallowed and
// the fourth ends the sheet.
GCommandPtr GNupFilter::pageEnd(const GCommandPtr& cmd) {
    auto* result = new GCommandComposite(0u);
    if (!result) return cmd;
    GCommandPtr hold(result);
    if (GCommand* cellEnd = makeCellEndCommand(cellFor(pageIndex_))) result->insert(cellEnd);
    ++pageIndex_;
    if (pageIndex_ >= pagesPerSheet_) {
        // An index of 0 means that no sheet is open, which is what closeSheet tests.
        pageIndex_ = 0;
        lastEndSettings_.reset();
        result->insert(cmd.get());
    } else {
        auto* swallowed = new GNullCommand(0u);
        if (swallowed) {
            if (GObject* settings = cmd->payload()) swallowed->setPayload(settings);
            result->insert(swallowed);
        }
        // A sheet the document leaves partly filled ends with these
        // settings: the stages after this one (the driver's copies) read
        // the page copies the page end asks of the printer.
        lastEndSettings_ = GObjectPtr(cmd->payload());
    }
    return hold;
}

// With 5 pages at 4 a sheet, the fifth leaves the index at 1, so a page end is sent ahead of the
// command. With the index at 0 the last sheet is already closed, and the command passes on alone.
GCommandPtr GNupFilter::closeSheet(const GCommandPtr& cmd) {
    if (pageIndex_ == 0) {
        applyToPayload(*cmd);
        return cmd;
    }
    // A sheet partly filled is closed before the document (or its first
    // half) ends.
    pageIndex_ = 0;
    auto* result = new GCommandComposite(0u);
    auto* end = new GPageEnd(0u);
    if (!result || !end) {
        delete result;
        delete end;
        return cmd;
    }
    GCommandPtr hold(result);
    // The added page end gets a copy of the settings, because the swallowed page end already
    // carries the original ones.
    if (lastEndSettings_)
        if (GObject* copy = lastEndSettings_->deepCopy()) end->setPayload(copy);
    lastEndSettings_.reset();
    cmd->makeDataPrivate();
    result->insert(end);
    result->insert(cmd.get());
    return hold;
}

// Structural commands have their own handlers, and whatever else comes is treated as drawing for
// the current cell. The document start has to come before any page, since it makes the layout if
// no query has.
GCommandPtr GNupFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart) {
        prepareDocument(*cmd);
        if (isActive()) applyToPayload(*cmd);
        return cmd;
    }
    if (kind == classid::GPageStart) return pageStart(cmd);
    if (kind == classid::GPageEnd) return pageEnd(cmd);
    if (kind == classid::GDocumentEnd || kind == classid::GManualDuplexFirstHalf) return closeSheet(cmd);
    applyToPayload(*cmd);
    return cmd;
}

// Tells the scale a page will get without touching the state of the page in progress: media and
// orientation are local copies. It may come before the document start, in which case it makes the
// layout itself from the document attributes.
std::pair<GReal, GReal> GNupFilter::scaleFactors(GState* documentAttributes, GState* pageAttributes,
                                                 int32_t pageNumber, uint32_t* word) {
    if (!prepared_) prepareLayout(documentAttributes);
    const GReal one(int32_t{1});
    // Laying nothing out, it tells its scale even after a layout's answer
    // (see filters::kLayoutScaleQuery).
    if (pagesPerSheet_ <= 1) return {one, one};
    if (word && *word == filters::kLayoutScaleQuery) return {GReal(), GReal()};
    int16_t orientation = static_cast<int16_t>(documentOrientation_);
    GMedia media = pageMedia_;
    if (pageAttributes) {
        framework::findValue(pageAttributes, objectid::kOrientation, orientation);
        if (auto* given = dynamic_cast<GMedia*>(pageAttributes->findById(driver::kAttrPageMedia))) media = *given;
    }
    // The same turn and placement as in pageStart, so the answer agrees with the scale used when
    // the page is printed.
    filters::turnSheet(device_, media, normalizeAngle(orientation));
    // Page numbers count from 0 and wrap from sheet to sheet; a negative one is answered for the
    // first cell.
    const GPagePlacement* cell = cellFor(pageNumber < 0 ? 0 : pageNumber);
    if (!cell) return {one, one};
    const GTransformAttribute placed = cell->placePage(pagePlacement(media, normalizeAngle(orientation)));
    return {placed.scale().x(), placed.scale().y()};
}

// Returns a copy that describes the sheet instead of the page, leaving the given attributes
// unchanged. The result is null when nothing is laid out, when no page attributes are given or
// when the copy is not a GState.
GState* GNupFilter::pageAttributesPassedOn(GState* documentAttributes, GState* pageAttributes, int32_t) {
    if (!prepared_) prepareLayout(documentAttributes);
    if (pagesPerSheet_ <= 1 || !pageAttributes) return nullptr;
    auto* sheet = dynamic_cast<GState*>(pageAttributes->deepCopy());
    if (!sheet) return nullptr;
    const auto* media = dynamic_cast<GMedia*>(pageAttributes->findById(driver::kAttrPageMedia));
    putSheet(*sheet, media ? *media : pageMedia_);
    return sheet;
}

// A count of 1 or less lays nothing out, so it reports no layout either.
uint32_t GNupFilter::layoutFlags() { return prepared_ && pagesPerSheet_ > 1 ? filters::kNupLayoutFlags : 0; }

namespace filters {
bool registerNupFilterClasses() { return g_nupFilterClasses.registerClasses(&framework::unregisterGroup<g_nupFilterClasses>); }
}  // namespace filters
