#include "driver/driver_ids.h"
#include "filters/copy_page_filter.h"

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/printer_settings.h"
#include "filters/spooled_page.h"
#include "framework/association_lookup.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state_command.h"

namespace {

const framework::GClassRegistration kCopyPageFilterClasses[] = {
    {classid::GCopyPageFilter, "GCopyPageFilter", &GCopyPageFilter::createInstance},
};
framework::GClassGroup g_copyPageFilterClasses(kCopyPageFilterClasses);

// Sets the value attribute `id` of the settings to 1 when it is there.
void setToOne(GObject* settings, uint32_t id) {
    if (GValueAttribute* value = framework::findValueAttribute(settings, id)) value->setValue(1);
}

}  // namespace

QV_DEFINE_PERSISTENT(GCopyPageFilter, GSpoolingFilter, classid::GCopyPageFilter)

GCopyPageFilter::GCopyPageFilter()
    : GSpoolingFilter(classid::GCopyPageFilter, filters::kCopyPageExtension, filters::kCopyFontExtension) {}
GCopyPageFilter::GCopyPageFilter(const GCopyPageFilter& other) : GSpoolingFilter(other) {}
GCopyPageFilter::~GCopyPageFilter() = default;

void GCopyPageFilter::clearDocumentFields() {
    copyCount_ = 1;
    startCopies_ = 0;
    secondHalf_ = 0;
    firstHalfSeen_ = 0;
    documentDuplex_ = 0;
    firstHalfEntries_ = 0;
    sideCopies_.clear();
}

bool GCopyPageFilter::takesCompositeInput() const { return !isSpooling() || firstHalfSeen_; }

uint16_t GCopyPageFilter::pageCopies(GCommand& command, bool& changed) const {
    changed = false;
    GValueAttribute* copies = framework::findValueAttribute(command.payload(), driver::kAttrPageCopies);
    if (!copies) return copyCount_;
    const auto value = static_cast<uint16_t>(copies->value());
    if (value > 1) {
        copies->setValue(1);
        changed = true;
    }
    return value;
}

void GCopyPageFilter::noteSheetCopies(uint16_t copies) { sideCopies_.push_back(copies > 1 ? copies : 1); }

void GCopyPageFilter::replaySheets(std::size_t from) {
    // Each sheet as the printer makes it (a page with its own duplex off is
    // a sheet alone, and so is, in a simplex document, a page without its
    // own duplex), its copies in a row, as many as its front page asks. A
    // front with no page on its back gets a blank back where a page in
    // duplex follows it (the sheet's next copy, or the next sheet), so that
    // no page lands on its back, and after its last copy at the end; before
    // a simplex page the printer ends the sheet itself. A simplex document copied so is each
    // page N times in a row, as it always was.
    const std::vector<SheetSpan> sheets = sheetsAsPrinted(documentDuplex_);
    pageCounter_ = 0;
    for (std::size_t k = 0; k < sheets.size(); ++k) {
        const SheetSpan& sheet = sheets[k];
        if (sheet.first < from) continue;
        const uint16_t copies = sheet.first < sideCopies_.size() ? sideCopies_[sheet.first] : 1;
        const bool last = k + 1 == sheets.size();
        const bool simplexNext = !last && !entryInDuplex(sheets[k + 1].first, documentDuplex_);
        for (uint16_t n = 0; n < copies; ++n) {
            replayEntries(sheet.first, sheet.first + sheet.sides, false);
            pageCounter_ += static_cast<uint32_t>(sheet.sides);
            if (sheet.openFront && (copies > 1 || !last) && !(n + 1 == copies && simplexNext))
                appendBlankBack(sheet.first);
        }
    }
}

uint16_t GCopyPageFilter::onDocumentStart(GDocumentStart& command) {
    GObject* settings = command.payload();
    if (!settings) return 0;
    GDevice* owner = command.device();
    GObject* printer = filters::printerConfigurationOf(owner);
    int16_t temperature = 0, copies = 0, jobCopies = 0;
    const bool acts =
        framework::findValue(settings, filters::kTemperature, temperature) &&
        framework::findAssociatedString(filters::kTemperatureMap, printer, temperature) ==
            filters::kDriverCopiesTemperature &&
        framework::findValue(settings, driver::kAttrCopies, copies) &&
        framework::findValue(settings, driver::kAttrDocumentCopies, jobCopies) && static_cast<uint16_t>(copies) > 1 &&
        copies != jobCopies;
    if (!acts) {
        deactivate();
        return 0;
    }
    copyCount_ = static_cast<uint16_t>(copies);
    setToOne(settings, driver::kAttrCopies);
    setToOne(settings, driver::kAttrPageCopies);
    const int16_t duplex = framework::valueOr(settings, driver::kAttrDuplex, 0);
    const uint16_t status = spoolDocument(command, false);
    documentDuplex_ = status == 0 ? duplex : 0;
    sideCopies_.clear();
    return status;
}

uint16_t GCopyPageFilter::onPageStart(GPageStart& command) {
    lock_.take();
    ++pageCounter_;
    auto takeCopies = [](GSpoolingFilter& self, GPageStart& start) {
        auto& filter = static_cast<GCopyPageFilter&>(self);
        GValueAttribute* copies = framework::findValueAttribute(start.payload(), driver::kAttrPageCopies);
        filter.startCopies_ = copies ? static_cast<uint16_t>(copies->value()) : 0;
        if (copies && static_cast<uint16_t>(copies->value()) > 1) {
            filter.copyCount_ = static_cast<uint16_t>(copies->value());
            copies->setValue(1);
        }
    };
    const uint16_t status = spoolPage(command, pageCounter_, takeCopies);
    lock_.release();
    return status;
}

uint16_t GCopyPageFilter::onPageEnd(GPageEnd& command) {
    lock_.take();
    bool changed = false;
    const uint16_t atEnd = pageCopies(command, changed);
    // A sheet is printed as often as its first page asks: a side gathered
    // from several pages (N-up) ends with its last page's end.
    const uint16_t copies = startCopies_ ? startCopies_ : atEnd;
    startCopies_ = 0;
    const uint16_t status = storePage(command);
    if (status == 0) noteSheetCopies(copies);
    lock_.release();
    return status;
}

uint16_t GCopyPageFilter::onDocumentEnd(GDocumentEnd& command) {
    if (secondHalf_) renewDocument();
    if (hasDocument()) {
        replaySheets(secondHalf_ ? firstHalfEntries_ : 0);
        finishDocument(command);
    }
    sideCopies_.clear();
    documentDuplex_ = 0;
    firstHalfEntries_ = 0;
    secondHalf_ = 0;
    firstHalfSeen_ = 0;
    copyCount_ = 1;
    return 0;
}

uint16_t GCopyPageFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    if (!hasDocument()) return 0;
    replaySheets(0);
    // The entries stay: the document end hands on those that follow.
    firstHalfEntries_ = entryCount();
    appendToDocument(command);
    secondHalf_ = 1;
    return 0;
}

void GCopyPageFilter::noteInputEnd(RWCollectableId kind) {
    if (kind == classid::GManualDuplexFirstHalf) firstHalfSeen_ = 1;
}

void GCopyPageFilter::takeInputPage(const GCommandPtr& page) {
    if (!isSpooling() || !page) return;
    // A sheet is printed as often as its first page asks: a side gathered
    // from several pages (N-up) starts with its first page's start and ends
    // with its last page's end.
    const uint16_t fromStart = filters::pageStartCopies(page);
    uint16_t copies = copyCount_;
    for (RWCollectableId kind : {classid::GPageStart, classid::GPageEnd}) {
        filters::SpooledCommand spooled(page, kind);
        if (!spooled.command) continue;
        bool changed = false;
        copies = pageCopies(*spooled.command, changed);
        if (changed) spooled.writeBack();
    }
    if (fromStart) copies = fromStart;
    // Every copies value in the page asks for one: left so, a later page's
    // settings inside a gathered side, or a booklet's pad blank made from
    // page 1's, would have the printer repeat the side.
    filters::setPageCopies(page, 1);
    ++pageCounter_;
    appendEntry(page);
    noteSheetCopies(copies);
}

namespace filters {
bool registerCopyPageFilterClasses() { return g_copyPageFilterClasses.registerClasses(&framework::unregisterGroup<g_copyPageFilterClasses>); }
}  // namespace filters
