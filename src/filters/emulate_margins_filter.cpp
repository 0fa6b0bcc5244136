#include "filters/emulate_margins_filter.h"

#include <algorithm>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
#include "filters/nup_filter.h"
#include "filters/transform_placement.h"
#include "framework/class_ids.h"
#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/media_pool.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state.h"

namespace {

const framework::GClassRegistration kEmulateMarginsFilterClasses[] = {
    {classid::GEmulateMarginsFilter, "GEmulateMarginsFilter", &GEmulateMarginsFilter::createInstance},
};
framework::GClassGroup g_emulateMarginsFilterClasses(kEmulateMarginsFilterClasses);

bool settingIsOne(GObject* settings, uint32_t id) {
    int16_t value = 0;
    return settings && framework::findValue(settings, id, value) && value == 1;
}

GMedia* mediaIn(GObject* settings) {
    return dynamic_cast<GMedia*>(settings ? settings->findById(driver::kAttrPageMedia) : nullptr);
}

}  // namespace

QV_DEFINE_PERSISTENT(GEmulateMarginsFilter, GPageFilter, classid::GEmulateMarginsFilter)
QV_DEFINE_STORED_FIELDS(GEmulateMarginsFilter, GPageFilter)

GEmulateMarginsFilter::GEmulateMarginsFilter()
    : GPageFilter(classid::GEmulateMarginsFilter), layoutFlagsValue_(filters::kEmulateMarginsIdleFlags) {}
GEmulateMarginsFilter::GEmulateMarginsFilter(const GEmulateMarginsFilter& other)
    : GPageFilter(other),
      layoutFlagsValue_(other.layoutFlagsValue_),
      mediaOnly_(other.mediaOnly_),
      transform_(other.transform_),
      lastPageMedia_(other.lastPageMedia_),
      printerMedia_(other.printerMedia_),
      symmetricMargins_(other.symmetricMargins_),
      device_(other.device_),
      lookups_(other.lookups_) {}
GEmulateMarginsFilter::~GEmulateMarginsFilter() = default;

// Nothing follows the peripheral part's version word; a restored filter
// starts in the scaling mode with nothing worked out.
void GEmulateMarginsFilter::writeOwnFields(GFieldWriter&) const {}

void GEmulateMarginsFilter::readOwnFields(GFieldReader&) {
    mediaOnly_ = 0;
    transform_ = GTransformAttribute();
    lastPageMedia_ = GMedia();
    printerMedia_ = GMedia();
}

void GEmulateMarginsFilter::prepareDocument(GCommand& command) {
    if (auto* start = dynamic_cast<GDocumentStart*>(&command)) device_ = start->device();
    mediaOnly_ = 0;
    transform_ = GTransformAttribute();
    lastPageMedia_ = GMedia();
    printerMedia_ = GMedia();
    GObject* settings = command.payload();
    if (settingIsOne(settings, filters::kEmulateMarginsScaled)) {
        layoutFlagsValue_ = filters::kEmulateMarginsLayoutFlags;
        symmetricMargins_ = 1;
        activate();
    } else if (settingIsOne(settings, filters::kEmulateMarginsMediaOnly)) {
        layoutFlagsValue_ = filters::kEmulateMarginsLayoutFlags;
        mediaOnly_ = 1;
        activate();
    } else {
        layoutFlagsValue_ = 0;
        deactivate();
    }
}

std::optional<GMedia> GEmulateMarginsFilter::findPrinterMedia(const GMedia& page) const {
    GMediaPool* pool = device_ ? device_->printerMediaPool() : nullptr;
    if (!pool) return std::nullopt;
    return pool->printerMediaFor(page, page.orientation());
}

GTransformAttribute GEmulateMarginsFilter::fitToPrinter(const GMedia& page, const GMedia& printer) const {
    // The printer's margins on a page of this size; with symmetric margins
    // each pair counts as its larger one.
    const int32_t pW = page.size().width(), pH = page.size().height();
    framework::MediaMargins m = printer.margins();
    if (symmetricMargins_) {
        m.left = m.right = std::max(m.left, m.right);
        m.top = m.bottom = std::max(m.top, m.bottom);
    }
    return filters::fitIntoArea({pW, pH, m.left, m.top, pW - m.right - m.left, pH - m.bottom - m.top}, page);
}

void GEmulateMarginsFilter::matchPrinterMedia(const GMedia& page) {
    if (page.equals(lastPageMedia_)) return;
    lastPageMedia_ = page;
    ++lookups_;
    const std::optional<GMedia> found = findPrinterMedia(page);
    if (!found) {
        printerMedia_ = page;
        transform_ = GTransformAttribute();
        transform_.setOffset(GPoint16{0, 0});
        return;
    }
    printerMedia_ = *found;
    if (mediaOnly_) return;
    transform_ = fitToPrinter(page, printerMedia_);
}

GMedia GEmulateMarginsFilter::asPrinted(const GMedia& media, GObject& settings) const {
    // Deviation: the page's media is matched turned to its page start's
    // orientation, not as it comes. An N-up or booklet sheet turned
    // against the document comes as the document's paper with the sheet's
    // orientation beside it: its drawing is laid out on the turned sheet,
    // so the margins are evened and the drawing fitted in that frame, with
    // the printer's margins for the paper turned that way, as for a page
    // of that orientation. Fitted in the document's frame, the drawing
    // reached past the printed bottom margin. The sheet is turned as the
    // N-up stage turned it to lay its pages out: its printable area is the
    // one the drawing was laid out in.
    int16_t degrees = 0;
    if (!framework::findValue(&settings, objectid::kOrientation, degrees)) return media;
    GMedia turned(media);
    filters::turnSheet(device_, turned, normalizeAngle(degrees));
    return turned;
}

void GEmulateMarginsFilter::pageStart(GCommand& command) {
    // A page that names no media keeps what it has.
    if (!mediaIn(command.payload())) return;
    command.makeDataPrivate();
    GObject* settings = command.payload();
    GMedia* media = mediaIn(settings);
    if (!settings || !media) return;
    // Deviation: the scaling mode matches the page as it is printed, turned
    // to its orientation (see asPrinted), not its media as it comes; the
    // media-only mode, which moves nothing, takes the media as it comes.
    const GMedia page = mediaOnly_ ? GMedia(*media) : asPrinted(*media, *settings);
    framework::releaseObject(settings->remove(media));
    // Changed in place: a page kept on disk gets it written back.
    command.setChanged(1);
    matchPrinterMedia(page);
    if (auto* printer = new GMedia(printerMedia_)) {
        printer->setId(driver::kAttrPageMedia);
        settings->insert(printer);
    }
    if (mediaOnly_ && filters::carriedTransform(command)) return;
    const GTransformAttribute pageTransform = filters::takePageTransform(command, lastPageMedia_);
    settings->insert(new GTransformAttribute(mediaOnly_ ? pageTransform
                                                        : GTransformAttribute::composed(transform_, pageTransform)));
}

GCommandPtr GEmulateMarginsFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart) {
        prepareDocument(*cmd);
    } else if (kind == classid::GPageStart) {
        pageStart(*cmd);
    } else if (kind == classid::GDocumentEnd) {
        layoutFlagsValue_ = filters::kEmulateMarginsIdleFlags;
    } else if (!mediaOnly_) {
        filters::composeCarriedTransform(*cmd, transform_, filters::FilterTransformSide::outside);
    }
    return cmd;
}

std::pair<GReal, GReal> GEmulateMarginsFilter::scaleFactors(GState* documentAttributes, GState* pageAttributes,
                                                            int32_t, uint32_t* word) {
    const GReal one(int32_t{1});
    GMedia* page = mediaIn(pageAttributes);
    // Deviation: not scaling, the filter answers a layout's question with
    // (1, 1) (see filters::kLayoutScaleQuery).
    if (!settingIsOne(documentAttributes, filters::kEmulateMarginsScaled) || !page) return {one, one};
    if (word && *word == filters::kLayoutScaleQuery) return {GReal(), GReal()};
    // The scaling mode always evens the margins out.
    symmetricMargins_ = 1;
    // Deviation: the answer is worked out aside, not by matching the
    // page's media (which sets the printer media and transform in force):
    // the question comes before the page start reaches this stage, and
    // under N-up in the middle of a sheet, where matching changed the
    // transform in force and placed the sheet's later pages by their own
    // paper's margins. It is worked out for the page as its page start
    // will reach this stage: under N-up the sheet the layout hands on (its
    // paper, its orientation beside it), the same for every page of the
    // sheet, the first page of the document too.
    const GMedia printed = asPrinted(*page, *pageAttributes);
    const std::optional<GMedia> found = findPrinterMedia(printed);
    if (!found) return {one, one};
    const GTransformAttribute fitted = fitToPrinter(printed, *found);
    return {fitted.scale().x(), fitted.scale().y()};
}

namespace filters {
bool registerEmulateMarginsFilterClasses() {
    return g_emulateMarginsFilterClasses.registerClasses(&framework::unregisterGroup<g_emulateMarginsFilterClasses>);
}
}  // namespace filters
