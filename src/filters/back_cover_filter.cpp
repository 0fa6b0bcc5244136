#include "driver/driver_ids.h"
#include "filters/back_cover_filter.h"

#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/printer_settings.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/string_attribute.h"
#include "framework/child_vector.h"
#include "framework/value_attribute.h"
#include "graphics/command_composite.h"
#include "graphics/document_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"

namespace {

const framework::GClassRegistration kBackCoverFilterClasses[] = {
    {classid::GBackCoverFilter, "GBackCoverFilter", &GBackCoverFilter::createInstance},
};
framework::GClassGroup g_backCoverFilterClasses(kBackCoverFilterClasses);

GMedia* mediaOf(GObject* settings) {
    return dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
}

// A page start over a deep copy of the settings (none: no settings).
GPageStart* pageStartFrom(GObject* settings) {
    GObjectPtr copy(settings ? settings->deepCopy() : nullptr);
    return new GPageStart(dynamic_cast<GState*>(copy.get()), 0);
}

}  // namespace

QV_DEFINE_PERSISTENT(GBackCoverFilter, GPageFilter, classid::GBackCoverFilter)

GBackCoverFilter::GBackCoverFilter() : GPageFilter(classid::GBackCoverFilter) {}
GBackCoverFilter::GBackCoverFilter(const GBackCoverFilter& other) : GPageFilter(other) {}
GBackCoverFilter::~GBackCoverFilter() = default;

uint16_t GBackCoverFilter::onDocumentStart(GDocumentStart& command) {
    GObject* settings = command.payload();
    GDevice* owner = command.device();
    GObject* printer = filters::printerConfigurationOf(owner);
    if (printer) manualDuplexOption_ = filters::printerValueOr(printer, driver::setting::kPrintOnBackSide, 0) != 0;
    coverMode_ = framework::valueOr(settings, filters::kBackCoverMode, 0);
    hasCoverSource_ = false;
    hasCoverMediaType_ = false;
    coverMediaType_ = RWCString();
    if (coverMode_ == 2) {
        auto* type = dynamic_cast<GStringAttribute*>(settings ? settings->findById(filters::kBackCoverMediaType)
                                                             : nullptr);
        if (framework::findValue(settings, filters::kBackCoverSource, coverSource_) && type) {
            coverMediaType_ = type->value();
            hasCoverSource_ = hasCoverMediaType_ = true;
        } else {
            coverMode_ = 0;
        }
    }
    if (coverMode_ == 0) {
        deactivate();
        return 0;
    }
    duplexMode_ = framework::valueOr(settings, driver::kAttrDuplex, 0);
    // The copies every page asks of the printer unless it asks its own:
    // the job's, or one when the printer repeats the whole document.
    documentCopies_ = framework::valueOr(settings, driver::kAttrDocumentCopies, 1) > 1
                          ? 1
                          : framework::valueOr(settings, driver::kAttrCopies, 1);
    // Read before the manual-duplex filter downstream clears the duplex
    // setting for a printer that cannot turn the sheet. Media the printer
    // prints single-sided (labels, transparencies): the chain further on
    // makes every sheet simplex, so the cover is a sheet of its own with no
    // blank back put before it.
    manualDuplex_ = false;
    if (duplexMode_ != 0) {
        const filters::ManualDuplexDecision decision = filters::decideManualDuplex(settings, printer);
        if (decision.clearDuplex && !decision.manual) duplexMode_ = 0;
        manualDuplex_ = decision.manual;
    }
    pageCount_ = 0;
    lastPaperId_ = 0;
    sideCounter_ = 0;
    pairedSides_ = 0;
    lastPaperSource_ = 0;
    lastMediaType_ = RWCString();
    lastPageSettings_.reset();
    activate();
    return 0;
}

void GBackCoverFilter::startPage(GObject* settings) {
    ++sideCounter_;
    ++pageCount_;
    lastPageSettings_ = GObjectPtr(settings);
    GMedia* media = mediaOf(settings);
    int16_t source = 0;
    const bool hasSource = framework::findValue(settings, driver::kAttrFirstTray, source);
    if (sideCounter_ == 1 && coverMode_ == 1) {
        if (hasSource) {
            coverSource_ = source;
            hasCoverSource_ = true;
        }
        if (media) {
            coverMediaType_ = media->mediaType();
            hasCoverMediaType_ = true;
        }
    }
    // A change of paper, media type or tray starts a new sheet: the page
    // goes on a front, and the sides are counted from there.
    if (media) {
        if (media->paperId() != lastPaperId_) {
            sideCounter_ |= 1;
            lastPaperId_ = media->paperId();
        }
        if (!(media->mediaType() == lastMediaType_)) {
            lastMediaType_ = media->mediaType();
            sideCounter_ |= 1;
        }
    }
    if (hasSource && source != lastPaperSource_) {
        sideCounter_ |= 1;
        lastPaperSource_ = source;
    }
    // A page with its own duplex off is a sheet alone: nothing lands on its
    // back, and the next page starts a sheet.
    int16_t own = 1;
    const bool simplex = framework::findValue(settings, driver::kAttrDuplex, own) && own == 0;
    if (simplex && (sideCounter_ & 1)) ++sideCounter_;
    ++pairedSides_;
    if (simplex && (pairedSides_ & 1)) ++pairedSides_;
}

GCommandPtr GBackCoverFilter::endDocument(GCommandPtr& end) {
    GObjectPtr last = std::move(lastPageSettings_);
    lastPageSettings_.reset();
    if (!last) return end;
    auto* pages = new GCommandComposite(0u);
    if (!pages) return end;
    GCommandPtr hold(pages);
    GObjectPtr cover(last->deepCopy());
    if (!cover) return end;
    // Manual duplex in two passes pairs the pages by their places alone
    // (first and second, third and fourth...), whatever their papers: a
    // cover after an odd count of pages needs a blank before it, or it
    // would print on the last page's back. (Deviation: the
    // printer-with-manual-duplex rule above gives no blank; that rule holds
    // for a document printed in one pass.)
    const bool atBreak = end->isA() == classid::GManualDuplexFirstHalf;
    const bool onAFront = atBreak ? (pageCount_ & 1) != 0 : (sideCounter_ & 1) != 0;
    if (onAFront && duplexMode_ != 0 && (manualDuplexOption_ == 0 || atBreak)) {
        GPageStart* blank = pageStartFrom(last.get());
        // Where the driver's copies take this blank for the front of the
        // cover's sheet (a last page on other paper than the page before
        // it, which the printer puts on a sheet of its own), the sheet is
        // printed as often as the blank asks: the document's copies, as the
        // cover's (with the last page's own, the cover was printed once).
        if (GValueAttribute* copies = framework::findValueAttribute(blank ? blank->payload() : nullptr,
                                                                     driver::kAttrPageCopies);
            copies && documentCopies_ > 0)
            copies->setValue(documentCopies_);
        // There (the last page the back of the sheet before it as the
        // driver pairs the pages, on a front only by its paper) it is also
        // told the document's duplex, as the cover is: with the last page's
        // own it told the cover's sheet a binding not the document's.
        if (!atBreak && (pairedSides_ & 1) == 0 && blank)
            if (auto* state = dynamic_cast<GState*>(blank->payload()))
                framework::releaseObject(state->removeById(driver::kAttrDuplex));
        pages->insert(blank);
        pages->insert(new GPageEnd(0u));
    }
    if (GMedia* media = mediaOf(cover.get()); media && hasCoverMediaType_)
        media->setMediaType(coverMediaType_.data());
    if (auto* state = dynamic_cast<GState*>(cover.get()); state && hasCoverSource_)
        state->insert(new GValueAttribute(coverSource_, driver::kAttrFirstTray));
    // The cover is the document's, printed as often and in the duplex the
    // document asks: not as the last page asked for itself.
    if (auto* state = dynamic_cast<GState*>(cover.get())) framework::releaseObject(state->removeById(driver::kAttrDuplex));
    if (GValueAttribute* copies = framework::findValueAttribute(cover.get(), driver::kAttrPageCopies);
        copies && documentCopies_ > 0)
        copies->setValue(documentCopies_);
    pages->insert(new GPageStart(dynamic_cast<GState*>(cover.get()), 0));
    pages->insert(new GPageEnd(0u));
    pages->insert(end.get());
    return hold;
}

GCommandPtr GBackCoverFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const auto kind = cmd->isA();
    if (kind == classid::GDocumentStart) {
        cmd->accept(*this);
        return cmd;
    }
    if (!isActive()) return cmd;
    if (kind == classid::GPageStart)
        startPage(cmd->payload());
    else if (kind == classid::GDocumentEnd)
        return endDocument(cmd);
    else if (kind == classid::GManualDuplexFirstHalf && manualDuplex_)
        // The cover is the last sheet of the two passes: it goes in before
        // the break, where the pages they share out end (at the document's
        // end it would print after the second pass, a sheet of neither).
        // The document end then finds no page to add a cover after.
        return endDocument(cmd);
    else if (kind == classid::GJobAbort)
        lastPageSettings_.reset();
    return cmd;
}

namespace filters {
bool registerBackCoverFilterClasses() { return g_backCoverFilterClasses.registerClasses(&framework::unregisterGroup<g_backCoverFilterClasses>); }
}  // namespace filters
