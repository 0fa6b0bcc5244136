#include "filters/booklet_filter.h"

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/manual_duplex_filter.h"
#include "filters/printer_settings.h"
#include "filters/nup_filter.h"
#include "filters/scale_page_filter.h"
#include "filters/spooled_page.h"
#include "framework/attribute_composite.h"
#include "framework/child_vector.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/job_abort.h"
#include "graphics/no_command.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pipeline/command_composite_on_disk.h"

namespace {

const framework::GClassRegistration kBookletFilterClasses[] = {
    {classid::GBookletFilter, "GBookletFilter", &GBookletFilter::createInstance},
};
framework::GClassGroup g_bookletFilterClasses(kBookletFilterClasses);

GMedia* mediaOf(GObject* settings) {
    return dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
}

// Puts a value attribute into the settings, in place of one with that id.
void putValue(GObject& settings, int16_t value, uint32_t id) {
    if (GValueAttribute* found = framework::findValueAttribute(&settings, id)) {
        found->setValue(value);
        return;
    }
    if (auto* attribute = new GValueAttribute(value, id)) settings.insert(attribute);
}

// The paper of a page: its tray (258) and media-type name.
struct PagePaper {
    int16_t source = 0;
    RWCString mediaType;
};

PagePaper paperOf(GObject* settings) {
    PagePaper paper;
    framework::findValue(settings, driver::kAttrFirstTray, paper.source);
    if (GMedia* media = mediaOf(settings)) paper.mediaType = media->mediaType();
    return paper;
}

// Gives the page start the paper where it differs; answers whether it
// changed anything. A page without a tray or a media keeps what it has.
bool setPaper(GObject* settings, int16_t source, const RWCString& mediaType) {
    bool changed = false;
    if (GValueAttribute* tray = framework::findValueAttribute(settings, driver::kAttrFirstTray);
        tray && tray->value() != source) {
        tray->setValue(source);
        changed = true;
    }
    if (GMedia* media = mediaOf(settings); media && !(media->mediaType() == mediaType)) {
        media->setMediaType(mediaType.data());
        changed = true;
    }
    return changed;
}

// The booklet's sheet media in the document's orientation `w`: the sheet
// paper (281) itself when it has that orientation; otherwise the paper's
// geometry, turned when the two orientations are a quarter turn apart.
GMedia* sheetMedia(const GMedia& paper, int32_t w) {
    const int32_t u = paper.orientation();
    if (u == w) return new GMedia(paper);
    GShortPair size = paper.size();
    GShortPair imageable = paper.imageableSize();
    GShortPair origin = paper.imageableOrigin();
    if ((u - w) % 180 != 0) {
        size = GShortPair(size.height(), size.width());
        imageable = GShortPair(imageable.height(), imageable.width());
        origin = GShortPair(origin.y(), origin.x());
    }
    return new GMedia(nullptr, size, imageable, origin, u, paper.paperId(), paper.resolutionX(), paper.resolutionY(),
                      driver::kAttrPageMedia);
}

}  // namespace

QV_DEFINE_PERSISTENT(GBookletFilter, GSpoolingFilter, classid::GBookletFilter)

GBookletFilter::GBookletFilter()
    : GSpoolingFilter(classid::GBookletFilter, filters::kBookletPageExtension, filters::kBookletFontExtension) {}
GBookletFilter::GBookletFilter(const GBookletFilter& other) : GSpoolingFilter(other) {}
GBookletFilter::~GBookletFilter() = default;

void GBookletFilter::clearDocumentFields() {
    firstPageSettings_.reset();
    documentCopies_ = 0;
    twoUpStage_.reset();
    documentSettings_.reset();
}

void GBookletFilter::reset() {
    GSpoolingFilter::reset();
    firstHalfSeen_ = 0;
}

uint32_t GBookletFilter::layoutFlags() { return layoutFlagsValue_; }

GNupFilter* GBookletFilter::twoUpStage() {
    if (!twoUpStage_) {
        auto* state = new GState(0u);
        auto* configuration = new GConfiguration();
        if (!state || !configuration) {
            delete state;
            delete configuration;
            return nullptr;
        }
        twoUpStage_.reset(new GNupFilter(filters::kBookletStageName, state, configuration, classid::GNupFilter,
                                         device()));
    }
    return twoUpStage_.get();
}

std::pair<GReal, GReal> GBookletFilter::scaleFactors(GState* documentAttributes, GState* pageAttributes,
                                                     int32_t pageNumber, uint32_t* word) {
    (void)documentAttributes;
    const std::pair<GReal, GReal> none{GReal(), GReal()};
    if ((word && *word == filters::kLayoutScaleQuery) || !documentSettings_) return none;
    GNupFilter* stage = twoUpStage();
    if (!stage) return none;
    const std::pair<GReal, GReal> factors =
        stage->scaleFactors(dynamic_cast<GState*>(documentSettings_.get()), pageAttributes, pageNumber, word);
    if (word) *word = filters::kLayoutScaleQuery;
    return factors;
}

// --- Commands --------------------------------------------------------------------------------

GCommandPtr GBookletFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    // Outside a booklet being spooled (after a manual-duplex break) the
    // rest of the document goes on as it comes.
    if (!isSpooling() && kind != classid::GDocumentStart && kind != classid::GJobAbort) return cmd;
    // A break that no manual duplex takes (labels or transparencies, which
    // print single-sided, or a printer without the paper path) ends no pass
    // and goes no further (the booklet still holds the document's start):
    // taken as the end of a first pass, the booklet went on before the
    // document's end and its pages were lost.
    if (kind == classid::GManualDuplexFirstHalf && !takesBreak_) {
        static_cast<GManualDuplexFirstHalf&>(*cmd).setIgnored();
        auto* none = new GNoCommand(0u);
        return none ? GCommandPtr(none) : errorFor(filters::kSpoolFailed, cmd);
    }
    if (cmd->isKindOf(classid::GGraphic) || cmd->isKindOf(classid::GPassThroughCommand)) {
        if (!spoolIntoPage(*cmd)) return errorFor(filters::kSpoolFailed, cmd);
    } else {
        if (kind == classid::GDocumentStart) firstHalfSeen_ = 0;
        if (kind == classid::GManualDuplexFirstHalf) firstHalfSeen_ = 1;
        const uint16_t status = cmd->accept(*this);
        if (status) return errorFor(status, cmd);
    }
    return answerFor(kind, cmd);
}

void GBookletFilter::changeDocumentSettings(GObject& settings) {
    // Two pages a sheet, in rows, without borders, for the two-up stage.
    if (auto* layout = new GAttributeComposite(driver::kLayoutGroup)) {
        layout->insert(new GValueAttribute(2, driver::kAttrPagesPerSide));
        layout->insert(new GValueAttribute(0, filters::kPageOrder));
        layout->insert(new GValueAttribute(0, filters::kPageBorder));
        settings.insert(layout);
    }
    putValue(settings, filters::kBookletDuplex, driver::kAttrDuplex);
    GMedia* document = mediaOf(&settings);
    auto* paper = dynamic_cast<GMedia*>(settings.findById(filters::kBookletMedia));
    // Fitting to another paper (the fit filter, after this one) puts the
    // booklet's sheets on that paper.
    if (auto* fitted = dynamic_cast<GMedia*>(settings.findById(driver::kAttrFitMedia));
        fitted && framework::valueOr(&settings, driver::kAttrFitToPaper, 0) == 1)
        paper = fitted;
    if (!document || !paper) return;
    const int32_t w = framework::valueOr(&settings, objectid::kOrientation, static_cast<int16_t>(paper->orientation()));
    GMedia* sheet = sheetMedia(*paper, w);
    if (!sheet) return;
    sheet->setMediaType(document->mediaType().data());
    sheet->setId(driver::kAttrPageMedia);
    settings.insert(sheet);
}

uint16_t GBookletFilter::onDocumentStart(GDocumentStart& command) {
    GObject* settings = command.payload();
    if (!settings) return 0;
    GDevice* owner = command.device();
    const int16_t mode = framework::valueOr(settings, filters::kBooklet, 0);
    if (mode == 0 || (owner && owner->printerDoesPageLayout())) {
        clearDocumentFields();
        deactivate();
        return 0;
    }
    bookletMode_ = mode;
    if (bookletMode_ > 0) layoutFlagsValue_ = filters::kBookletLayoutFlags;
    sheetOrder_ = framework::valueOr(settings, filters::kBookletSheetOrder, 0);
    clearDocumentFields();
    firstSource_ = secondSource_ = 0;
    firstMediaType_ = secondMediaType_ = RWCString();

    // The settings are taken out while they are changed and put back after.
    GObjectPtr hold(settings);
    command.releasePayload();
    changeDocumentSettings(*settings);
    takesBreak_ = filters::decideManualDuplex(settings, filters::printerConfigurationOf(owner)).manual;
    documentSettings_ = GObjectPtr(settings->deepCopy());
    command.setPayload(settings);
    if (!documentSettings_) {
        resetFilter();
        return filters::kSpoolFailed;
    }
    return spoolDocument(command, true);
}

// A booklet is printed as often as the document asks (its first page's
// copies, which are the document's from its start): each of its sheets
// holds pages from both ends of the document, and a page's own copies
// would repeat one sheet of the booklet alone.
void GBookletFilter::askDocumentCopies(GObject* settings) {
    GValueAttribute* copies = framework::findValueAttribute(settings, driver::kAttrPageCopies);
    if (!copies) return;
    if (pageCounter_ <= 1 && documentCopies_ == 0) documentCopies_ = copies->value();
    if (documentCopies_ > 0) copies->setValue(documentCopies_);
}

uint16_t GBookletFilter::onPageStart(GPageStart& command) {
    lock_.take();
    ++pageCounter_;
    if (GObject* settings = command.payload()) {
        // Every sheet of the booklet binds as the document does (the
        // two-up stage turns the sheet and its binding edge with it): a
        // page's own duplex setting would undo that on the page.
        if (GObject* own = settings->findById(driver::kAttrDuplex)) framework::releaseObject(settings->remove(own));
        askDocumentCopies(settings);
        if (pageCounter_ == 1) firstPageSettings_ = GObjectPtr(settings->deepCopy());
    }
    return spoolPage(command, pageCounter_);
}

uint16_t GBookletFilter::onPageEnd(GPageEnd& command) {
    askDocumentCopies(command.payload());
    const uint16_t status = storePage(command);
    lock_.release();
    return status;
}

uint16_t GBookletFilter::onDocumentEnd(GDocumentEnd& command) { return finishBooklet(command); }
uint16_t GBookletFilter::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) { return finishBooklet(command); }

GCommandPtr GBookletFilter::page(int64_t position) const {
    if (position < 1 || static_cast<uint64_t>(position) > entryCount()) return GCommandPtr();
    return entryAt(static_cast<std::size_t>(position - 1));
}

void GBookletFilter::insertPair(const GCommandPtr& left, const GCommandPtr& right) {
    if (left) appendToDocument(*left);
    if (right) appendToDocument(*right);
}

void GBookletFilter::imposeOutermostFirst() {
    const int64_t pages = pageCounter_;
    for (int64_t i = 0; i < pages / 2; ++i) {
        GCommandPtr front = page(i + 1);
        GCommandPtr back = page(pages - i);
        if (i < 3) matchCoverMedia(static_cast<int>(i), front, back);
        const bool backFirst = (i % 2 == 0) == (bookletMode_ != filters::kBookletMirrored);
        if (backFirst)
            insertPair(back, front);
        else
            insertPair(front, back);
    }
}

void GBookletFilter::imposeInnermostFirst() {
    const int64_t pages = pageCounter_;
    const int64_t sheets = pages / 4;
    if (sheets == 0) {
        imposeOutermostFirst();
        return;
    }
    for (int64_t j = 0; j < sheets; ++j) {
        GCommandPtr a = page(pages / 2 - 1 - 2 * j);
        GCommandPtr b = page(pages / 2 + 2 + 2 * j);
        GCommandPtr c = page(pages / 2 - 2 * j);
        GCommandPtr d = page(pages / 2 + 1 + 2 * j);
        if (j == sheets - 1) {
            matchCoverMedia(0, page(1), page(pages));
            if (matchCoverMedia(1, page(2), page(pages - 1)) && sheets > 1)
                matchCoverMedia(2, page(3), page(pages - 2));
        }
        if (bookletMode_ != filters::kBookletMirrored) {
            insertPair(b, a);
            insertPair(c, d);
        } else {
            insertPair(a, b);
            insertPair(d, c);
        }
    }
}

bool GBookletFilter::matchCoverMedia(int n, const GCommandPtr& front, const GCommandPtr& back) {
    bool changed = firstSource_ != secondSource_ || !(firstMediaType_ == secondMediaType_);
    if (front && front->isA() == classid::GCommandCompositeOnDisk) {
        filters::SpooledPageStart start(front);
        GObject* settings = start.start ? start.start->payload() : nullptr;
        if (settings) {
            const PagePaper paper = paperOf(settings);
            if (n == 0) {
                firstSource_ = secondSource_ = paper.source;
                firstMediaType_ = secondMediaType_ = paper.mediaType;
            } else if (n == 1) {
                changed = paper.source != firstSource_ || !(paper.mediaType == firstMediaType_);
                secondSource_ = paper.source;
                secondMediaType_ = paper.mediaType;
                if (setPaper(settings, firstSource_, firstMediaType_)) start.writeBack();
            } else if (changed && setPaper(settings, secondSource_, secondMediaType_)) {
                start.writeBack();
            }
        }
        auto* store = static_cast<GCommandCompositeOnDisk*>(front.get());
        if (!store->hasError()) store->close();
    }
    if (back) {
        filters::SpooledPageStart start(back);
        GObject* settings = start.start ? start.start->payload() : nullptr;
        const bool outer = n < 2;
        if (settings && setPaper(settings, outer ? firstSource_ : secondSource_,
                                 outer ? firstMediaType_ : secondMediaType_))
            start.writeBack();
        if (back->isA() == classid::GCommandCompositeOnDisk) {
            auto* store = static_cast<GCommandCompositeOnDisk*>(back.get());
            if (!store->hasError()) store->close();
        }
    }
    return changed;
}

uint16_t GBookletFilter::finishBooklet(GCommand& end) {
    if (!documentComposite()) return 0;
    // Blank pages made from the first page's settings fill the last sheet,
    // four pages a sheet: two pages print as the booklet's cover, the first
    // on the front's right half and the second on the back's left. A single
    // page needs one side only (its blank back is left out).
    const uint32_t drawn = pageCounter_;
    while (pageCounter_ % 4 != 0 && !(drawn == 1 && pageCounter_ == 2))
        if (!appendBlank(firstPageSettings_.get())) break;
    firstPageSettings_.reset();
    if (sheetOrder_ == filters::kBookletInnermostFirst)
        imposeInnermostFirst();
    else
        imposeOutermostFirst();
    appendToDocument(end);

    GCommand* document = documentComposite();
    uint16_t status = 0;
    // A scaled page grows or shrinks within its half: the pages are scaled
    // before the two-up stage places them (which cuts each at its half),
    // and the scale leaves the document's settings, so the scale filter
    // after this one does not scale the imposed sides as wholes.
    auto* start = dynamic_cast<GDocumentStart*>(document->findByClass(classid::GDocumentStart));
    GObject* startSettings = start ? start->payload() : nullptr;
    if (startSettings && startSettings->findById(driver::kAttrScaling)) {
        GScalePageFilter scaling;
        GCommandPtr result(scaling.processCommand(document));
        if (result && result->isA() == classid::GErrorCommand) {
            status = static_cast<GErrorCommand*>(result.get())->errorCode();
            if (status == 0) status = filters::kSpoolFailed;
        }
        framework::releaseObject(startSettings->removeById(driver::kAttrScaling));
    }
    if (GNupFilter* stage = status ? nullptr : twoUpStage()) {
        GCommandPtr result(stage->processCommand(document));
        if (result && result->isA() == classid::GErrorCommand) {
            status = static_cast<GErrorCommand*>(result.get())->errorCode();
            if (status == 0) status = filters::kSpoolFailed;
        }
    }
    twoUpStage_.reset();
    if (status == 0) {
        // The pages are laid out: no stage downstream lays them out again.
        if (startSettings) framework::releaseObject(startSettings->removeById(driver::kLayoutGroup));
    }
    endSpooling();
    return status;
}

namespace filters {
bool registerBookletFilterClasses() { return g_bookletFilterClasses.registerClasses(&framework::unregisterGroup<g_bookletFilterClasses>); }
}  // namespace filters
