#include "driver/driver_ids.h"
#include "filters/fit_to_size_filter.h"

#include <algorithm>
#include <climits>


#include "driver/device.h"
#include "filters/filter_ids.h"
#include "filters/nup_filter.h"
#include "framework/framework_ids.h"
#include "filters/transform_placement.h"
#include "framework/class_ids.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/state.h"

namespace {

const framework::GClassRegistration kFitToSizeFilterClasses[] = {
    {classid::GFitToSizeFilter, "GFitToSizeFilter", &GFitToSizeFilter::createInstance},
};
framework::GClassGroup g_fitToSizeFilterClasses(kFitToSizeFilterClasses);

GMedia* mediaIn(GObject* settings, uint32_t id) {
    return dynamic_cast<GMedia*>(settings ? settings->findById(id) : nullptr);
}

// The output media a document asks for: 270 at 1 and a media under 273.
GMedia* askedTarget(GObject* settings) {
    int16_t fit = 0;
    if (!settings || !framework::findValue(settings, driver::kAttrFitToPaper, fit) || fit != 1) return nullptr;
    return mediaIn(settings, driver::kAttrFitMedia);
}

}  // namespace

QV_DEFINE_PERSISTENT(GFitToSizeFilter, GPageFilter, classid::GFitToSizeFilter)
QV_DEFINE_STORED_FIELDS(GFitToSizeFilter, GPageFilter)

GFitToSizeFilter::GFitToSizeFilter() : GPageFilter(classid::GFitToSizeFilter) {}
GFitToSizeFilter::GFitToSizeFilter(const GFitToSizeFilter& other)
    : GPageFilter(other),
      transform_(other.transform_),
      pageMedia_(other.pageMedia_),
      targetMedia_(other.targetMedia_),
      fitToArea_(other.fitToArea_),
      device_(other.device_) {}
GFitToSizeFilter::~GFitToSizeFilter() = default;

// The peripheral part's version word (1) is written by the base; the
// output media follows it.
void GFitToSizeFilter::writeOwnFields(GFieldWriter& out) const { out.object(&targetMedia_); }

void GFitToSizeFilter::readOwnFields(GFieldReader& in) {
    in.object(&targetMedia_);
    transform_ = GTransformAttribute();
    pageMedia_ = GMedia();
}

GTransformAttribute GFitToSizeFilter::fitTransform(const GMedia& t, const GMedia& p,
                                                  const GTransformAttribute& page) const {
    if (fitToArea_) {
        return filters::fitIntoArea({t.size().width(), t.size().height(), t.imageableOrigin().x(),
                                     t.imageableOrigin().y(), t.imageableSize().width(), t.imageableSize().height()},
                                    p);
    }
    // Centred only: the page keeps its size and moves by half the
    // difference of the two sheets. A page the scale filter made larger or
    // smaller is centred at that size, not at its own: centring the
    // unscaled page and then scaling it about its corner would put a
    // smaller page off centre, and a page from a longer paper partly off
    // the sheet.
    // The sums in 32 bits: a page enlarged ten times is centred tens of
    // thousands of dots before the sheet's corner (what reaches past the
    // sheet is cut at its printable area, pageStart).
    GTransformAttribute result;
    const int64_t tox = t.imageableOrigin().x(), toy = t.imageableOrigin().y();
    const int64_t pox = p.imageableOrigin().x(), poy = p.imageableOrigin().y();
    const GReal sx = page.scale().x(), sy = page.scale().y();
    auto part = [](GReal s, int64_t v) { return int64_t{(s * GReal(static_cast<int32_t>(v))).toLong()}; };
    auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    result.setOffset(GPoint32{to32((t.size().width() - part(sx, p.size().width())) / 2 - tox + part(sx, pox)),
                              to32((t.size().height() - part(sy, p.size().height())) / 2 - toy + part(sy, poy))});
    return result;
}

void GFitToSizeFilter::prepareDocument(GCommand& command) {
    transform_ = GTransformAttribute();
    pageMedia_ = targetMedia_ = GMedia();
    if (auto* start = dynamic_cast<GDocumentStart*>(&command)) device_ = start->device();
    GObject* settings = command.payload();
    GMedia* target = askedTarget(settings);
    if (!target) {
        deactivate();
        return;
    }
    targetMedia_ = *target;
    targetMedia_.setId(driver::kAttrPageMedia);
    // The document's media becomes the fit paper, of the media type the
    // document asked for: the filters downstream (letterhead) and the
    // printer's media type read it there, as each page's own keeps its type.
    RWCString mediaType;
    if (GMedia* old = mediaIn(settings, driver::kAttrPageMedia)) mediaType = old->mediaType();
    if (GObject* old = settings->findById(driver::kAttrPageMedia)) framework::releaseObject(settings->remove(old));
    if (auto* copy = new GMedia(targetMedia_)) {
        if (!mediaType.isNull()) copy->setMediaType(mediaType.data());
        settings->insert(copy);
    }
    int16_t area = 0;
    fitToArea_ = framework::findValue(settings, driver::kAttrFitCompanion, area) ? area : 0;
    // N-up and the booklet put every page whole into its cell or half of a
    // sheet of the output paper (they take it from these settings): the
    // pages reach this filter as sheets already on that paper.
    sheetsLaidOut_ = filters::layoutFollows(settings, device_);
    activate();
}

void GFitToSizeFilter::pageStart(GCommand& command) {
    transform_ = GTransformAttribute();
    cut_ = false;
    if (sheetsLaidOut_) return;
    GObject* settings = command.payload();
    GMedia* media = mediaIn(settings, driver::kAttrPageMedia);
    // A page that names no media keeps what it has.
    if (!media) return;
    pageMedia_ = *media;
    auto* output = new GMedia(targetMedia_);
    if (!output) return;
    GObjectPtr holdOutput(output);  // freed here when the page keeps its media
    int16_t orientation = 0;
    framework::findValue(settings, objectid::kOrientation, orientation);
    filters::turnSheet(device_, *output, normalizeAngle(orientation));
    output->setMediaType(pageMedia_.mediaType().data());
    output->setId(driver::kAttrPageMedia);
    // Deviation: a page already on the fit paper stays as it is, whatever
    // its media type and orientation: it is compared with the fit paper
    // turned its way, not as the document stands. (Compared with the type,
    // a page of labels on the fit paper was taken for another paper and
    // centred, off its place when scaled; compared unturned, so was a
    // landscape page of a portrait document, centred at the size the scale
    // gave it, since a centred page is centred at its scaled size here.)
    if (filters::samePaper(pageMedia_, *output)) return;
    const GTransformAttribute page = filters::takePageTransform(command, pageMedia_);
    transform_ = fitTransform(*output, pageMedia_, page);
    const GTransformAttribute placed = GTransformAttribute::composed(transform_, page);
    // What reaches past the output paper's printable area is cut there.
    const GRect16 area = filters::printableAreaOf(pageMedia_, normalizeAngle(orientation));
    const GRect16 sheetArea{output->imageableOrigin().x(), output->imageableOrigin().y(),
                            static_cast<int16_t>(output->imageableOrigin().x() + output->imageableSize().width()),
                            static_cast<int16_t>(output->imageableOrigin().y() + output->imageableSize().height())};
    clipArea_ = filters::areaWithin(placed, sheetArea, area);
    cut_ = clipArea_ != area;
    framework::releaseObject(settings->remove(media));
    settings->insert(output);
    settings->insert(new GTransformAttribute(placed));
    command.setChanged(1);
}

GCommandPtr GFitToSizeFilter::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind == classid::GDocumentStart) {
        prepareDocument(*cmd);
    } else if (kind == classid::GPageStart) {
        pageStart(*cmd);
        // The page is cut at the output paper's printable area from its
        // start: drawing that carries no clip of its own is cut by the one
        // in force.
        if (cut_) {
            if (GTransformAttribute* placed = filters::carriedTransform(*cmd)) {
                GCommandPtr result = filters::followedByTransform(cmd, *placed, &clipArea_);
                if (result) return result;
            }
        }
    } else {
        filters::composeCarriedTransform(*cmd, transform_, filters::FilterTransformSide::outside);
        if (cut_) filters::clipCommandTo(*cmd, clipArea_, false, transform_.scale().x().toFloat());
    }
    return cmd;
}

std::pair<GReal, GReal> GFitToSizeFilter::scaleFactors(GState* documentAttributes, GState* pageAttributes, int32_t,
                                                       uint32_t* word) {
    const GReal one(int32_t{1});
    GMedia* target = askedTarget(documentAttributes);
    GMedia* page = mediaIn(pageAttributes, driver::kAttrPageMedia);
    // Deviation: a page this filter leaves as it is, and a sheet N-up or
    // the booklet laid out on the output paper, answer (1, 1) whatever the
    // question (see filters::kLayoutScaleQuery).
    if (!target || !page || filters::layoutFollows(documentAttributes, device_)) return {one, one};
    GMedia turned(*target);
    turned.setId(driver::kAttrPageMedia);
    if (page->equals(turned)) return {one, one};
    if (word && *word == filters::kLayoutScaleQuery) return {GReal(), GReal()};
    int16_t orientation = 0;
    framework::findValue(pageAttributes, objectid::kOrientation, orientation);
    filters::turnSheet(device_, turned, normalizeAngle(orientation));
    const GTransformAttribute t = fitTransform(turned, *page, GTransformAttribute());
    return {t.scale().x(), t.scale().y()};
}

uint32_t GFitToSizeFilter::layoutFlags() { return fitToArea_ ? filters::kScalingLayoutFlags : 0; }

namespace filters {
bool registerFitToSizeFilterClasses() { return g_fitToSizeFilterClasses.registerClasses(&framework::unregisterGroup<g_fitToSizeFilterClasses>); }
}  // namespace filters
