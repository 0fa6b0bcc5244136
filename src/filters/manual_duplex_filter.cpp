#include "filters/manual_duplex_filter.h"

#include <algorithm>
#include <vector>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/letterhead_filter.h"
#include "filters/printer_settings.h"
#include "filters/spooled_page.h"
#include "framework/bin.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/paper_handling_device.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value_attribute.h"
#include "graphics/no_command.h"
#include "graphics/document_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/pipeline_ids.h"

namespace {

const framework::GClassRegistration kManualDuplexFilterClasses[] = {
    {classid::GManualDuplexFilter, "GManualDuplexFilter", &GManualDuplexFilter::createInstance},
};
framework::GClassGroup g_manualDuplexFilterClasses(kManualDuplexFilterClasses);

// The duplex setting's value for a binding on the short edge.
constexpr int16_t kShortEdge = 1;

// Calls visit(child) for each child of the object, in order, until it
// answers true; answers whether one did.
template <class Visit>
bool anyChild(GObject* object, Visit visit) {
    if (!object) return false;
    GOwnedIterator it(object->createIterator());
    if (!it) return false;
    while (it->advance())
        if (GObject* child = it->current(); child && visit(child)) return true;
    return false;
}

}  // namespace

namespace filters {

bool printsSingleSided(const GMedia& media) {
    return media.mediaType() == kTransparencyMediaType || media.mediaType() == kLabelsMediaType;
}

ManualDuplexDecision decideManualDuplex(GObject* settings, GObject* printer) {
    const int16_t pathOption = printerValueOr(printer, driver::setting::kPrintOnBackSide, 0);
    const int16_t duplexUnit = printerValueOr(printer, driver::setting::kDuplexUnit, 1);
    GObject* papers = findPrinterSetting(printer, kDuplexPapers);
    // Without a media the paper is one the duplex unit does not list.
    auto* media = dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
    const bool ok = !media || !printsSingleSided(*media);
    const bool listed = media && anyChild(papers, [&](GObject* child) {
                            auto* paper = dynamic_cast<GValueAttribute*>(child);
                            return paper && paper->value() == media->paperId();
                        });
    const bool papersListed = anyChild(papers, [](GObject*) { return true; });
    int16_t choice = 0;
    const bool manualChosen = framework::findValue(settings, kManualDuplexChoice, choice) && choice == 1;

    ManualDuplexDecision d;
    if (pathOption != 0) {
        if (duplexUnit == 0) {
            d.manual = d.clearDuplex = ok;
        } else if (papers) {
            d.manual = listed ? manualChosen && ok : ok && papersListed;
            d.clearDuplex = d.manual || !ok;
        }
    } else if (duplexUnit != 1) {
        d.clearDuplex = true;
    } else if (papers) {
        d.clearDuplex = !(listed && ok);
    }
    return d;
}

void manualDuplexPassOrders(bool trayFound, int32_t binKind, int32_t paperPathOption, int32_t& firstPass,
                            int32_t& secondPass) {
    if (paperPathOption == 3) paperPathOption = binKind;
    if (binKind == paperPathOption)
        secondPass = binKind == 1 ? 1 : 0;
    else
        secondPass = binKind == 1 ? 2 : 3;
    firstPass = secondPass ^ ((trayFound ? 1 : 0) == binKind ? 2 : 3);
}

}  // namespace filters

QV_DEFINE_PERSISTENT(GManualDuplexFilter, GSpoolingFilter, classid::GManualDuplexFilter)
QV_DEFINE_STORED_FIELDS(GManualDuplexFilter, GSpoolingFilter)

GManualDuplexFilter::GManualDuplexFilter() : GManualDuplexFilter(0, classid::GManualDuplexFilter) {}
GManualDuplexFilter::GManualDuplexFilter(int16_t mode, const uint32_t&)
    : GSpoolingFilter(classid::GManualDuplexFilter, filters::kManualDuplexPageExtension,
                      filters::kManualDuplexFontExtension),
      mode_(mode) {}
GManualDuplexFilter::GManualDuplexFilter(const GManualDuplexFilter& other)
    : GSpoolingFilter(other), mode_(other.mode_) {}
GManualDuplexFilter::~GManualDuplexFilter() = default;

bool GManualDuplexFilter::equals(const GObject& other) const {
    return GSpoolingFilter::equals(other) && static_cast<const GManualDuplexFilter&>(other).mode_ == mode_;
}

void GManualDuplexFilter::writeOwnFields(GFieldWriter& out) const { out.i16(mode_); }

void GManualDuplexFilter::readOwnFields(GFieldReader& in) {
    if (restoredVersion() != filters::kFilterVersion) return;
    int16_t mode = 0;
    if (in.i16(mode)) mode_ = mode;
}

bool GManualDuplexFilter::closesInputStores() const { return true; }

void GManualDuplexFilter::clearDocumentFields() {
    watchingPages_ = false;
    firstPageSettings_.reset();
    outputBin_ = 0;
    manualDuplexTray_ = 0;
    paperPathOption_ = 0;
    firstPassOrder_ = 0;
    secondPassOrder_ = 0;
    trayFeedSetting_ = -1;
    firstPaperSource_ = 0;
    firstHalfDone_ = false;
    passEntries_ = 0;
    sheetBindings_.clear();
}

void GManualDuplexFilter::noteBinding(GObject* settings) {
    // A page's own duplex is not heeded in the two passes, but a sheet laid
    // out for N-up tells the binding its turn gives it that way.
    int16_t binding = 0;
    if (!framework::findValue(settings, driver::kAttrDuplex, binding) || binding == 0) binding = duplexMode_;
    sheetBindings_.push_back(binding);
}

int16_t GManualDuplexFilter::sheetBinding(uint32_t position) const {
    const std::size_t front = position & ~1u;
    return front < sheetBindings_.size() ? sheetBindings_[front] : duplexMode_;
}

uint16_t GManualDuplexFilter::onDocumentStart(GDocumentStart& command) {
    GObject* settings = command.payload();
    if (!settings) return 0;
    duplexMode_ = framework::valueOr(settings, driver::kAttrDuplex, 0);
    GDevice* owner = command.device();
    GObject* printer = filters::printerConfigurationOf(owner);
    if (duplexMode_ == 0) {
        // A page of labels or transparencies that asks for duplex of its
        // own prints single-sided too.
        auto* media = dynamic_cast<GMedia*>(settings->findById(driver::kAttrPageMedia));
        if (media && filters::printsSingleSided(*media))
            watchPages();
        else
            deactivate();
        return 0;
    }
    const filters::ManualDuplexDecision decision = filters::decideManualDuplex(settings, printer);
    if (decision.clearDuplex)
        if (GValueAttribute* duplex = framework::findValueAttribute(settings, driver::kAttrDuplex)) duplex->setValue(0);
    if (!decision.manual) {
        // The printer is told simplex: so is it for a page's own duplex.
        if (decision.clearDuplex)
            watchPages();
        else
            deactivate();
        return 0;
    }
    clearDocumentFields();
    paperPathOption_ = filters::printerValueOr(printer, driver::setting::kPrintOnBackSide, 0);
    outputBin_ = framework::valueOr(settings, pipeline::setting::kOutputBin, 0);
    return spoolDocument(command, true);
}

void GManualDuplexFilter::watchPages() {
    clearDocumentFields();
    watchingPages_ = true;
    activate();
}

bool GManualDuplexFilter::takesCompositeInput() const {
    return !watchingPages_ && GSpoolingFilter::takesCompositeInput();
}

void GManualDuplexFilter::keepSimplex(GCommand& start) const {
    GValueAttribute* duplex = framework::findValueAttribute(start.payload(), driver::kAttrDuplex);
    if (!duplex || duplex->value() == 0) return;
    duplex->setValue(0);
    start.setChanged(1);
}

GCommandPtr GManualDuplexFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GPageStart && isSpooling() && !watchingPages_) noteBinding(cmd->payload());
    if (kind == classid::GPageStart && (watchingPages_ || isSpooling())) keepSimplex(*cmd);
    if (watchingPages_ && kind == classid::GManualDuplexFirstHalf) {
        // No manual duplex here: the break goes no further, and the
        // device, finding the filter idle, says it did nothing.
        watchingPages_ = false;
        deactivate();
        static_cast<GManualDuplexFirstHalf&>(*cmd).setIgnored();
        auto* none = new GNoCommand(0u);
        return none ? GCommandPtr(none) : cmd;
    }
    if (watchingPages_ && (kind == classid::GDocumentEnd || kind == classid::GJobAbort)) watchingPages_ = false;
    GCommandPtr out = GSpoolingFilter::filterCommand(cmd);
    // A document watched, not spooled, goes on from its start.
    if (kind == classid::GDocumentStart && watchingPages_) return cmd;
    return out;
}

void GManualDuplexFilter::computePassOrders() {
    GObject* pool =
        filters::findPrinterSetting(filters::printerConfigurationOf(device()), driver::setting::kPaperHandlingPool);
    const bool trayFound = anyChild(pool, [&](GObject* child) {
        auto* unit = dynamic_cast<GPaperHandlingDevice*>(child);
        if (!unit || unit->kind() != framework::kInputDevice || !unit->isInstalled()) return false;
        return anyChild(unit, [&](GObject* t) {
            auto* tray = dynamic_cast<GTray*>(t);
            if (!tray || tray->sourceId() != manualDuplexTray_) return false;
            trayFeedSetting_ = tray->capacity();
            return true;
        });
    });
    int32_t binKind = 0;
    anyChild(pool, [&](GObject* child) {
        auto* unit = dynamic_cast<GPaperHandlingDevice*>(child);
        if (!unit || unit->kind() != framework::kOutputDevice || !unit->isInstalled()) return false;
        return anyChild(unit, [&](GObject* b) {
            auto* bin = dynamic_cast<GBin*>(b);
            if (!bin || bin->number() != outputBin_) return false;
            binKind = bin->binKind() == 1 ? 1 : 2;
            return true;
        });
    });
    if (paperPathOption_ == 3) paperPathOption_ = binKind;
    filters::manualDuplexPassOrders(trayFound, binKind, paperPathOption_, firstPassOrder_, secondPassOrder_);
}

void GManualDuplexFilter::noteFirstPage(GObject* settings) {
    firstPageSettings_ = settings ? GObjectPtr(settings->deepCopy()) : GObjectPtr();
    firstPaperSource_ = framework::valueOr(settings, driver::kAttrFirstTray, 0);
    manualDuplexTray_ = mode_ != 0 ? mode_ : firstPaperSource_;
    computePassOrders();
}

void GManualDuplexFilter::treatSide(GObject* settings, uint32_t position) {
    if (static_cast<uint32_t>(secondPassOrder_ >> 1) == (position & 1)) {
        if (GValueAttribute* tray = framework::findValueAttribute(settings, driver::kAttrFirstTray))
            tray->setValue(manualDuplexTray_);
    } else if (sheetBinding(position) != kShortEdge) {
        // Bound on its long edge, the stack turned over stands the other
        // side upside down.
        filters::turnPageHalfway(settings);
    }
}

uint16_t GManualDuplexFilter::onPageStart(GPageStart& command) {
    lock_.take();
    if (pageCounter_ == 0) noteFirstPage(command.payload());
    const uint16_t status = spoolPage(command, pageCounter_);
    lock_.release();
    return status;
}

uint16_t GManualDuplexFilter::onPageEnd(GPageEnd& command) {
    lock_.take();
    const uint16_t status = storePage(command);
    ++pageCounter_;
    lock_.release();
    return status;
}

void GManualDuplexFilter::takeInputPage(const GCommandPtr& page) {
    if (!isSpooling() || !page) return;
    const filters::SpooledPageStart start(page);
    if (pageCounter_ == 0) noteFirstPage(start.start ? start.start->payload() : nullptr);
    noteBinding(start.start ? start.start->payload() : nullptr);
    appendEntry(page);
    ++pageCounter_;
}

void GManualDuplexFilter::replay(int32_t order, bool secondPass, std::size_t limit) {
    const std::size_t count = std::min<std::size_t>(limit, entryCount());
    std::vector<std::size_t> positions;
    for (std::size_t p = order < 2 ? 1 : 2; p <= count; p += 2) positions.push_back(p);
    if (order & 1) std::reverse(positions.begin(), positions.end());
    bool first = true;
    const GCommand* checked = nullptr;
    for (std::size_t p : positions) {
        const GCommandPtr& page = entryAt(p - 1);
        if (!page) continue;
        if (secondPass && trayFeedSetting_ == 1) {
            if (!first) manualDuplexTray_ = firstPaperSource_;
            filters::SpooledPageStart start(page);
            if (GValueAttribute* tray = start.start ? framework::findValueAttribute(start.start->payload(),
                                                                                      driver::kAttrFirstTray)
                                                    : nullptr) {
                tray->setValue(manualDuplexTray_);
                start.writeBack();
            }
        }
        first = false;
        // Each pass checks its pages as every replay does: a page damaged
        // since it was spooled stops the document with the reason.
        if (!replayWholePage(page, checked)) return;
    }
}

uint16_t GManualDuplexFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    if (!hasDocument()) return 0;
    // The pages' sides are treated now. The blank pad is the back of the
    // last page's sheet: it takes that page's settings as they came (its
    // paper and tray; the first page's, as first made, put an A4 blank
    // behind a last page of Legal).
    const auto pages = static_cast<uint32_t>(std::min<std::size_t>(pageCounter_, entryCount()));
    GObjectPtr padSettings;
    if ((pageCounter_ & 1) && pages > 0) {
        const filters::SpooledPageStart last(entryAt(pages - 1));
        if (GObject* settings = last.start ? last.start->payload() : nullptr)
            padSettings = GObjectPtr(settings->deepCopy());
    }
    if (!padSettings && firstPageSettings_) padSettings = firstPageSettings_;
    for (uint32_t position = 0; position < pages; ++position) {
        filters::SpooledPageStart start(entryAt(position));
        if (!start.start) continue;
        treatSide(start.start->payload(), position);
        start.writeBack();
    }
    // The backs print in the first pass, their fronts in the second: each
    // back asks its front's copies, or the two passes would not pair (a
    // sheet is printed as often as its first page asks).
    for (uint32_t position = 1; position < pages; position += 2)
        filters::askFrontsCopies(entryAt(position - 1), entryAt(position));
    if (pageCounter_ & 1) appendBlank(padSettings.get());
    firstPageSettings_.reset();
    passEntries_ = static_cast<uint32_t>(std::min<std::size_t>(pageCounter_, entryCount()));
    replay(firstPassOrder_, false, passEntries_);
    // The printer is told at the break, on its panel, what to do with the
    // first pass: the document end's message (below) comes only after the
    // second pass, when the user has had to turn the paper already, and
    // only when the second pass has no tray of its own. This message is
    // sent in every mode, as an operator message that waits for the user.
    if (!command.payload()) command.setPayload(new GState(0u));
    if (auto* settings = dynamic_cast<GState*>(command.payload())) {
        settings->insert(new GValueAttribute(1, filters::kPanelMessageKind));
        settings->insert(new GStringAttribute(filters::kManualDuplexTurnMessage, filters::kPanelMessageText));
    }
    appendToDocument(command);
    forgetDevice();
    firstHalfDone_ = true;
    return 0;
}

uint16_t GManualDuplexFilter::onDocumentEnd(GDocumentEnd& command) {
    if (!firstHalfDone_) {
        // No break came: one pass of everything, nothing held back.
        if (hasDocument()) {
            replayEntries(0, pageCounter_, false);
            finishDocument(command);
        }
        clearDocumentFields();
        return 0;
    }
    renewDocument();
    replay(secondPassOrder_, true, passEntries_);
    // Pages after the break print after the second pass, as they came.
    replayEntries(passEntries_, entryCount(), false);
    if (mode_ == 0) {
        if (!command.payload()) command.setPayload(new GState(0u));
        if (auto* settings = dynamic_cast<GState*>(command.payload())) {
            settings->insert(new GValueAttribute(1, filters::kPanelMessageKind));
            settings->insert(new GStringAttribute(filters::kManualDuplexPanelMessage, filters::kPanelMessageText));
        }
    }
    finishDocument(command);
    clearDocumentFields();
    return 0;
}

namespace filters {
bool registerManualDuplexFilterClasses() { return g_manualDuplexFilterClasses.registerClasses(&framework::unregisterGroup<g_manualDuplexFilterClasses>); }
}  // namespace filters
