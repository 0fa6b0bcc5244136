#include "filters/emulate_margins_filter.h"

#include <algorithm>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "filters/filter_ids.h"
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

int16_t to16(int32_t v) { return static_cast<int16_t>(v); }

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

GMedia* GEmulateMarginsFilter::findPrinterMedia(const GMedia& page) const {
    GMediaPool* pool = device_ ? device_->printerMediaPool() : nullptr;
    if (!pool) return nullptr;
    const int32_t orientation = page.orientation();
    const uint16_t rx = page.resolutionX(), ry = page.resolutionY();
    if (static_cast<uint16_t>(page.paperId()) < static_cast<uint16_t>(framework::kFirstUserPaperId)) {
        GMedia* found = pool->findMedia(page.paperId(), orientation, rx, ry);
        return found ? new GMedia(*found) : nullptr;
    }
    // A custom size: the printer's margins are those of its model entry,
    // the imageable area grows or shrinks with the page.
    const GMedia* model = pool->findMedia(filters::kCustomSizeMarginsPaperId, orientation, rx, ry);
    if (!model) return nullptr;
    const GShortPair imageable(to16(page.size().width() - model->size().width() + model->imageableSize().width()),
                               to16(page.size().height() - model->size().height() + model->imageableSize().height()));
    return new GMedia(page.name().data(), page.size(), imageable, model->imageableOrigin(), orientation,
                      page.paperId(), rx, ry, page.id(), page.extraCode(), page.alternateName().data(),
                      page.mediaType().data());
}

GTransformAttribute GEmulateMarginsFilter::fitToPrinter(const GMedia& page, const GMedia& printer) const {
    // The printer's margins on a page of this size; with symmetric margins
    // each pair counts as its larger one.
    const int32_t pW = page.size().width(), pH = page.size().height();
    int32_t left = printer.imageableOrigin().x(), top = printer.imageableOrigin().y();
    int32_t right = printer.size().width() - printer.imageableSize().width() - left;
    int32_t bottom = printer.size().height() - printer.imageableSize().height() - top;
    if (symmetricMargins_) {
        left = right = std::max(left, right);
        top = bottom = std::max(top, bottom);
    }
    return filters::fitIntoArea({pW, pH, left, top, pW - right - left, pH - bottom - top}, page);
}

void GEmulateMarginsFilter::matchPrinterMedia(const GMedia& page) {
    if (page.equals(lastPageMedia_)) return;
    lastPageMedia_ = page;
    ++lookups_;
    GMedia* found = findPrinterMedia(page);
    if (!found) {
        printerMedia_ = page;
        transform_ = GTransformAttribute();
        transform_.setOffset(GPoint16{0, 0});
        return;
    }
    printerMedia_ = *found;
    framework::releaseObject(found);
    if (mediaOnly_) return;
    transform_ = fitToPrinter(page, printerMedia_);
}

GMedia GEmulateMarginsFilter::asPrinted(const GMedia& media, GObject& settings) const {
    // An N-up or booklet sheet turned against the document comes as the
    // document's paper with the sheet's orientation beside it: its drawing
    // is laid out on the turned sheet, so the margins are evened and the
    // drawing fitted in that frame, with the printer's margins for the
    // paper turned that way, as for a page of that orientation.
    int16_t degrees = 0;
    if (!framework::findValue(&settings, objectid::kOrientation, degrees)) return media;
    const int32_t orientation = normalizeAngle(degrees);
    if (normalizeAngle(media.orientation()) == orientation) return media;
    GMedia turned(media);
    if (device_) device_->setMediaOrientation(&turned, orientation);
    if (normalizeAngle(turned.orientation()) != orientation) turned = framework::turnedMedia(media, orientation);
    turned.setMediaType(media.mediaType().data());
    return turned;
}

void GEmulateMarginsFilter::pageStart(GCommand& command) {
    // A page that names no media keeps what it has.
    if (!mediaIn(command.payload())) return;
    command.makeDataPrivate();
    GObject* settings = command.payload();
    GMedia* media = mediaIn(settings);
    if (!settings || !media) return;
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
    // Not scaling, it tells its scale even after a layout's answer (see
    // the scale filter).
    if (!settingIsOne(documentAttributes, filters::kEmulateMarginsScaled) || !page) return {one, one};
    if (word && *word == filters::kLayoutScaleQuery) return {GReal(), GReal()};
    // The scaling mode always evens the margins out.
    symmetricMargins_ = 1;
    // The page as its page start will reach this stage: under N-up the
    // sheet the layout hands on (its paper, its orientation beside it),
    // the same for every page of the sheet, the first page of the
    // document too. The question comes before that page start and changes
    // nothing the filter places with.
    const GMedia printed = asPrinted(*page, *pageAttributes);
    GMedia* found = findPrinterMedia(printed);
    if (!found) return {one, one};
    const GTransformAttribute fitted = fitToPrinter(printed, *found);
    framework::releaseObject(found);
    return {fitted.scale().x(), fitted.scale().y()};
}

namespace filters {
bool registerEmulateMarginsFilterClasses() {
    return g_emulateMarginsFilterClasses.registerClasses(&framework::unregisterGroup<g_emulateMarginsFilterClasses>);
}
}  // namespace filters
