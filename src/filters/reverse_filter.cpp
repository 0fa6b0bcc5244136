#include "driver/driver_ids.h"
#include "filters/reverse_filter.h"

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/printer_settings.h"
#include "filters/spooled_page.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state_command.h"

#include <algorithm>
#include <vector>

namespace {

const framework::GClassRegistration kReverseFilterClasses[] = {
    {classid::GReverseFilter, "GReverseFilter", &GReverseFilter::createInstance},
};
framework::GClassGroup g_reverseFilterClasses(kReverseFilterClasses);

// The media-type name of the settings' media (259), when it has one.
bool mediaTypeOf(GObject* settings, RWCString& type) {
    auto* media = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
    if (!media || media->mediaType().isNull()) return false;
    type = media->mediaType();
    return true;
}

}  // namespace

QV_DEFINE_PERSISTENT(GReverseFilter, GSpoolingFilter, classid::GReverseFilter)

GReverseFilter::GReverseFilter()
    : GSpoolingFilter(classid::GReverseFilter, filters::kReversePageExtension, filters::kReverseFontExtension) {}
GReverseFilter::GReverseFilter(const GReverseFilter& other) : GSpoolingFilter(other) {}
GReverseFilter::~GReverseFilter() = default;
bool GReverseFilter::closesInputStores() const { return true; }

void GReverseFilter::clearDocumentFields() {
    letterheadDuplex_ = 0;
    letterheadSheetsForward_ = 0;
    duplexSheets_ = 0;
    lastPageSettings_.reset();
    blankSettings_.reset();
    lastPaperSource_ = 0;
    blankBefore_ = 0;
    openFront_ = false;
    lastMediaType_ = RWCString();
    secondPass_ = 0;
}

bool GReverseFilter::takesCompositeInput() const { return !isSpooling() || secondPass_; }

uint16_t GReverseFilter::onDocumentStart(GDocumentStart& command) {
    GObject* settings = command.payload();
    if (!settings) return 0;
    int16_t order = 0;
    GObject* printer = filters::printerConfigurationOf(command.device());
    RWCString type;
    const bool letterhead = filters::printerValueOr(printer, filters::kLetterheadAvailable, 0) != 0 &&
                            mediaTypeOf(settings, type) && type == filters::kLetterheadMediaType &&
                            framework::valueOr(settings, driver::kAttrDuplex, 0) != 0 &&
                            framework::valueOr(settings, filters::kManualDuplexChoice, 0) == 0;
    // 3 is the letterhead filter's, for letterhead only.
    if (!framework::findValue(settings, filters::kReverseOrder, order) ||
        !(order == filters::kReversed || (order == filters::kReversedLetterheadSheets && letterhead))) {
        deactivate();
        return 0;
    }
    clearDocumentFields();
    if (const uint16_t status = spoolDocument(command, true)) return status;
    letterheadDuplex_ = letterhead;
    letterheadSheetsForward_ = order == filters::kReversedLetterheadSheets;
    duplexSheets_ = !letterheadDuplex_ && framework::valueOr(settings, driver::kAttrDuplex, 0) != 0;
    return 0;
}

uint16_t GReverseFilter::onPageStart(GPageStart& command) {
    lock_.take();
    GObject* settings = command.payload();
    // On letterhead: whether this page would land on the back of the page
    // before (the sheets as the printer makes them, a page's own duplex
    // off counted: such a page is a sheet alone).
    const bool backSide = openFront_;
    int16_t ownDuplex = 1;
    const bool simplex = framework::findValue(settings, driver::kAttrDuplex, ownDuplex) && ownDuplex == 0;
    // A blank is the back of a page's sheet: it takes that page's settings
    // (its paper, tray and media type): the page before this one's for a
    // blank before this one.
    GObjectPtr before = letterheadDuplex_ ? lastPageSettings_ : GObjectPtr();
    if (letterheadDuplex_ && settings) lastPageSettings_ = GObjectPtr(settings->deepCopy());
    RWCString type;
    if (mediaTypeOf(settings, type)) {
        if (backSide && letterheadDuplex_ && !(type == filters::kLetterheadMediaType) && !(type == lastMediaType_))
            blankBefore_ = 1;
        lastMediaType_ = type;
    }
    int16_t source = 0;
    if (framework::findValue(settings, driver::kAttrFirstTray, source)) {
        if (backSide && letterheadDuplex_ && source != lastPaperSource_) blankBefore_ = 1;
        lastPaperSource_ = source;
    }
    if (blankBefore_) blankSettings_ = before;
    openFront_ = !simplex && (blankBefore_ || !openFront_);
    ++pageCounter_;
    return spoolPage(command, pageCounter_);
}

uint16_t GReverseFilter::onPageEnd(GPageEnd& command) {
    // The blank goes before the page in the list: once reversed, it prints
    // after it.
    if (blankBefore_ && blankSettings_) appendBlank(blankSettings_.get());
    const uint16_t status = storePage(command);
    blankBefore_ = 0;
    blankSettings_.reset();
    lock_.release();
    return status;
}

uint16_t GReverseFilter::endOfSpooling(GCommand& end) {
    if (hasDocument()) {
        lastPageSettings_.reset();
        if (letterheadDuplex_) {
            replayLetterheadSheets();
        } else if (duplexSheets_) {
            replaySheetsBackward();
        } else {
            replayEntries(0, pageCounter_, true);
        }
        finishDocument(end);
    }
    blankBefore_ = 0;
    return 0;
}

void GReverseFilter::replaySheetsBackward() {
    // The sheets as the printer would print the pages in order, last sheet
    // first. A front left alone gets a blank back when a page in duplex
    // follows it (it would land there); before a simplex page the printer
    // ends the sheet itself, as it does when the pages print in order. So
    // a back with nothing on it (the blank a back cover puts behind the
    // last page) goes only where a page in duplex follows: the paper is the
    // same, and the sheets read as those of any other reversed job.
    const std::vector<SheetSpan> sheets = sheetsAsPrinted();
    for (std::size_t n = sheets.size(); n-- > 0;) {
        const SheetSpan& sheet = sheets[n];
        const bool dropBack = sheet.sides == 2 && n != 0 && !entryInDuplex(sheets[n - 1].first) &&
                              entryIsBlank(sheet.first + 1);
        replayEntries(sheet.first, sheet.first + (dropBack ? 1 : sheet.sides), false);
        if (sheet.openFront && n != 0 && entryInDuplex(sheets[n - 1].first)) appendBlankBack(sheet.first);
    }
}

void GReverseFilter::replayLetterheadSheets() {
    // The sheets as the printer makes them, a page's own duplex counted.
    // Letterhead prints each sheet's back before its front: the back starts
    // the sheet for the printer, so it asks its front's copies (a sheet is
    // printed as often as its first page asks) and binding. A front with
    // no back gets a blank one, made from that page's settings (its paper,
    // tray and media type), printed first: without it the front would
    // print on the back of the letterhead. A page printed single-sided is
    // a sheet alone, with no blank.
    const std::vector<SheetSpan> sheets = sheetsAsPrinted();
    for (const SheetSpan& sheet : sheets)
        if (sheet.sides == 2) {
            filters::askFrontsCopies(entryAt(sheet.first), entryAt(sheet.first + 1));
            filters::askFrontsDuplex(entryAt(sheet.first), entryAt(sheet.first + 1));
        }
    auto replaySheet = [this](const SheetSpan& sheet) {
        if (sheet.openFront) appendBlankBack(sheet.first);
        replayEntries(sheet.first, sheet.first + sheet.sides, true);
    };
    // The user's reverse on letterhead: the sheets first sheet first; else
    // last sheet first.
    if (letterheadSheetsForward_)
        for (const SheetSpan& sheet : sheets) replaySheet(sheet);
    else
        for (std::size_t n = sheets.size(); n-- > 0;) replaySheet(sheets[n]);
}

void GReverseFilter::replayPassBackward() {
    const std::size_t count = entryCount();
    std::vector<int16_t> trays(count, 0);
    std::vector<char> has(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const filters::SpooledPageStart start(entryAt(i));
        has[i] = start.start && framework::findValue(start.start->payload(), driver::kAttrFirstTray, trays[i]);
    }
    // The page printed at place i is the one that stood at count - 1 - i.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t moved = count - 1 - i;
        if (!has[i] || !has[moved] || trays[i] == trays[moved]) continue;
        filters::SpooledPageStart start(entryAt(moved));
        if (GValueAttribute* tray = framework::findValueAttribute(start.start->payload(), driver::kAttrFirstTray)) {
            tray->setValue(trays[i]);
            start.writeBack();
        }
    }
    replayEntries(0, count, true);
}

uint16_t GReverseFilter::onDocumentEnd(GDocumentEnd& command) {
    if (!secondPass_) return endOfSpooling(command);
    renewDocument();
    replayPassBackward();
    finishDocument(command);
    secondPass_ = 0;
    return 0;
}

uint16_t GReverseFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    if (!hasDocument() || letterheadDuplex_) return endOfSpooling(command);
    replayPassBackward();
    appendToDocument(command);
    dropEntries();
    secondPass_ = 1;
    return 0;
}

// What is not a page, outside a page, is more than a spooled document: the
// filter stands aside and the composite goes on as it came.
void GReverseFilter::takeInputOther(const GCommandPtr&) { resetFilter(); }

namespace filters {
bool registerReverseFilterClasses() { return g_reverseFilterClasses.registerClasses(&framework::unregisterGroup<g_reverseFilterClasses>); }
}  // namespace filters
